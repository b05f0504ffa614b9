// The VCL surface in real GTK 4 windows under a private Xvfb display: the scroll bar clicked with
// xdotool, the focus kept by a popup, and copy and paste with other programs through xclip.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "OutsideTools.hpp"
#include "VclDisplay.hpp"

#ifdef QDV_HAVE_GTK
#include "Quadrivon.Clipboard.hpp"
#include "Quadrivon.Platform.Clipboard.hpp"
#include "Quadrivon.GridView.hpp"
#include "Quadrivon.Platform.Ui.Gtk.hpp"
#include "Quadrivon.ScrollBar.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace VclGtkOutsideTestFile {

// The toolkit layer's Vcl, even where a file compiled before this one (unity build) uses namespace
// Quadrivon, whose Vcl would make the name ambiguous.
namespace Vcl = ::Vcl;

using namespace OutsideTest;
namespace P = Quadrivon::Platform;

namespace {

// One display and one GTK for the whole program.
bool DisplayReady(std::string& AWhy) {
  const bool started = SharedDisplay(AWhy);
  // GTK is probed once, on the first call, and the answer holds for the rest of the process.
  // Without a display the probe is not reached at all, because the condition stops at started.
  static const bool gtk = started && P::TGtkUiBackend::Available();
  if (started) AWhy = "GTK could not open the Xvfb display";
  return gtk;
}

bool HaveXTools() { return HaveProgram("/usr/bin/xdotool") && HaveProgram("/usr/bin/xclip"); }

// SetUp installs a fresh GTK backend for each test and TearDown takes it away again. A skipped
// SetUp leaves Backend null, which is how TearDown knows there is nothing to undo, since
// GoogleTest calls it after a skip too.
class VclGtk : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!DisplayReady(why)) GTEST_SKIP() << why;
    if (!HaveXTools()) GTEST_SKIP() << "xdotool or xclip is not installed";
    Backend = std::make_shared<P::TGtkUiBackend>();
    P::SetUiBackend(Backend);
  }
  void TearDown() override {
    if (!Backend) return;
    // The form goes while the backend is still installed, then the loop runs once more for what
    // closing the window queued, and only then is the backend detached.
    Form.reset();
    Backend->ProcessMessages();
    P::SetUiBackend(nullptr);
  }
  void Pump() { Backend->ProcessMessages(); }
  // Returns whether the condition held before the time ran out. Tests also pass a condition that
  // is false throughout: that makes a plain wait of AMs milliseconds during which events are still
  // handled.
  bool PumpUntil(const std::function<bool()>& ACondition, int AMs = 50000) {  // a hang guard
    return Backend->PumpUntil(ACondition, AMs);
  }
  // Runs an outside program to its end while our loop keeps serving the display.
  int Run(const std::vector<std::string>& AArgs, const std::string& AOut = "") {
    // Blocking here instead of pumping could hang both sides: xclip -o waits for this process, as
    // the clipboard's owner, to hand over the data, and a window search with --sync waits for the
    // window to appear.
    return WaitPumping(SpawnProgram(AArgs, AOut), [this] { Pump(); });
  }
  // Gives the X id of the window with this title, or an empty string when xdotool fails. With
  // --sync xdotool waits until a window matches, so callers may ask straight after Show.
  std::string WindowId(const std::string& ATitle) {
    TTempFolder folder;
    const std::string out = folder / "id.txt";
    if (Run({"xdotool", "search", "--sync", "--name", ATitle}, out) != 0) return {};
    std::string id = ReadText(out);
    // xdotool prints one id a line; the first is taken. Without a line break find gives npos and
    // the whole text is kept.
    return id.substr(0, id.find('\n'));
  }

  std::shared_ptr<P::TGtkUiBackend> Backend;
  std::unique_ptr<Vcl::TForm> Form;
};

}  // namespace

TEST_F(VclGtk, ScrollBarClickedWithXdotoolStepsAndRepeats) {
  Form = std::make_unique<Vcl::TForm>(nullptr);
  // The process id in the title keeps the search from finding a window of another run.
  const std::string title = "qdv-scroll-" + std::to_string(getpid());
  Form->Caption = std::u16string(title.begin(), title.end());
  Form->Window()->SetTitle(Form->Caption);
  Form->SetFormBounds(0, 0, 300, 40);
  auto* bar = new Quadrivon::Vcl::TQuadrivonScrollBar(Form.get());
  bar->SetParent(Form.get());
  bar->SetBounds(0, 0, 300, 20);
  bar->SetPageSize(10);
  Form->Show();
  const std::string id = WindowId(title);
  ASSERT_FALSE(id.empty());
  // The middle of the bar must show the track's colour before the click, so that the click does
  // not reach a window that is not painted yet.
  ASSERT_TRUE(PumpUntil([&] { return P::TGtkUiBackend::WindowPixel(Form->Window(), 150, 10) == 0xF0F0F0u; }));
  // x 295 is 5 pixels from the right end of the 300 pixel bar and y 10 is half its height, so the
  // click hits the end button and moves the position from 0 to 1.
  ASSERT_EQ(Run({"xdotool", "mousemove", "--window", id, "295", "10", "click", "1"}), 0);
  ASSERT_TRUE(PumpUntil([&] { return bar->Position() == 1; }));
  // Held: the first repeat after 400 ms, then every 50 ms.
  ASSERT_EQ(Run({"xdotool", "mousemove", "--window", id, "295", "10", "mousedown", "1"}), 0);
  // Held for about 700 ms, the button has its first repeat at 400 ms and room for some six more at
  // 50 ms. The press itself brings the position to 2, so the 4 asked for below needs just two
  // repeats and leaves room for a slow machine.
  PumpUntil([] { return false; }, 700);
  ASSERT_EQ(Run({"xdotool", "mouseup", "1"}), 0);
  PumpUntil([] { return false; }, 100);
  EXPECT_GE(bar->Position(), 4);
  // The bar starts at the window's left edge, so a place along the bar is also the window's x. A
  // colour other than the track's there shows that the thumb was painted at its new position.
  const int32_t mid = bar->ThumbStart() + bar->ThumbLength() / 2;
  ASSERT_TRUE(PumpUntil([&] { return P::TGtkUiBackend::WindowPixel(Form->Window(), mid, 10) != 0xF0F0F0u; }));
  EXPECT_TRUE(P::TGtkUiBackend::SaveWindowPng(Form->Window(), "vcl-scrollbar-gtk.png"));  // kept as an artefact
  EXPECT_TRUE(std::filesystem::exists("vcl-scrollbar-gtk.png"));
}

TEST_F(VclGtk, PopupLeavesTheFocusOnTheEditor) {
  Form = std::make_unique<Vcl::TForm>(nullptr);
  const std::string title = "qdv-focus-" + std::to_string(getpid());
  Form->Window()->SetTitle(std::u16string(title.begin(), title.end()));
  Form->SetFormBounds(0, 0, 200, 100);
  auto* editor = new Vcl::TCustomControl(Form.get());
  editor->TabStop = true;
  editor->SetParent(Form.get());
  editor->SetBounds(0, 0, 200, 100);
  Form->Show();
  ASSERT_FALSE(WindowId(title).empty());
  ASSERT_TRUE(PumpUntil([&] { return Form->Window()->Focused(); }));
  // The starting state is checked first; without it the same check at the end would say nothing
  // about the popup.
  ASSERT_EQ(Vcl::FocusedControl(), editor);
  auto* popup = new Vcl::TForm(editor, Vcl::fsPopup);
  popup->SetFormBounds(10, 10, 80, 40);
  popup->ShowNoActivate();
  // A focus change that should not happen cannot be waited for, so the loop runs for a fixed time
  // in which a wrong one would arrive.
  PumpUntil([] { return false; }, 300);
  EXPECT_TRUE(Form->Window()->Focused());
  EXPECT_EQ(Vcl::ActiveForm(), Form.get());
  EXPECT_EQ(Vcl::FocusedControl(), editor);
}

TEST_F(VclGtk, CopiedCellsReadBackWithXclipAndAPictureFromXclipPastes) {
  using Quadrivon::TCellAddress;
  Quadrivon::TWorkbook book;
  Quadrivon::TWorksheet* sheet = book.AddSheet(u"Data");
  Quadrivon::TCell cell;
  cell.Value = Quadrivon::TCellValue::FromNumber(1.5);
  sheet->SetCell(TCellAddress::Create(1, 1), cell);
  cell.Value = Quadrivon::TCellValue::FromText(u"a&b");
  sheet->SetCell(TCellAddress::Create(2, 1), cell);
  Quadrivon::TGridSelection selection;
  selection.SetActiveRange(Quadrivon::TCellRange::Create(1, 1, 2, 1), 1, 1);
  // The clipboard class keeps its state in statics, which outlive a test, so the copy starts from
  // a cleared one.
  Quadrivon::Vcl::TQuadrivonClipboard::ClearInternal();
  ASSERT_TRUE(Quadrivon::Vcl::TQuadrivonClipboard::CopySelection(&book, sheet, &selection, &book.StyleSheet()));
  TTempFolder folder;
  ASSERT_EQ(Run({"xclip", "-o", "-selection", "clipboard"}, folder / "text.txt"), 0);
  // Two cells of one row are joined by a tab, and the ampersand stays as it is in the plain text.
  EXPECT_EQ(ReadText(folder / "text.txt"), "1.5\ta&b");
  ASSERT_EQ(Run({"xclip", "-o", "-selection", "clipboard", "-t", "text/html"}, folder / "html.txt"), 0);
  const std::u16string& html = Quadrivon::Vcl::TQuadrivonClipboard::LastHtml();
  // The UTF-16 text is narrowed unit by unit, which matches the bytes xclip wrote only while the
  // HTML is ASCII. Cells with other characters would need a real conversion to UTF-8 here.
  EXPECT_EQ(ReadText(folder / "html.txt"), std::string(html.begin(), html.end()));

  // Another program copies a picture: it replaces our copy and pastes as a picture.
  const std::string png = folder / "picture.png";
  {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 30, 12);
    cairo_surface_write_to_png(surface, png.c_str());
    cairo_surface_destroy(surface);
  }
  // With -quiet xclip stays in the foreground, so this pid is the clipboard's owner. It is not
  // started through Run, which would wait for an end that does not come.
  const pid_t owner = SpawnProgram({"xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i", png});
  ASSERT_GT(owner, 0);
  ASSERT_TRUE(PumpUntil([] { return P::Clipboard().HasFormat(P::ClipboardFormatPng); }));
  Quadrivon::TGridSelection target;
  target.SetActive(4, 2);
  EXPECT_TRUE(Quadrivon::Vcl::TQuadrivonClipboard::PasteToSelection(&book, sheet, &target, Quadrivon::pmAll));
  // The owner is stopped only after the paste, since X clipboard data is fetched from the owning
  // program on request. waitpid then reaps the child.
  kill(owner, SIGTERM);
  waitpid(owner, nullptr, 0);
  ASSERT_EQ(sheet->Drawings().Count(), 1);
  const Quadrivon::TSheetDrawing* picture = sheet->Drawings().GetItem(0);
  EXPECT_EQ(picture->Name, u"Picture 1");
  // At 96 dpi a pixel is 914400 / 96 = 9525 EMU, so 30 pixels give 285750 and 12 pixels give
  // 114300.
  EXPECT_EQ(picture->Anchor.ExtCxEmu, 30 * 9525);
  EXPECT_EQ(picture->Anchor.ExtCyEmu, 12 * 9525);
  EXPECT_FALSE(Quadrivon::Vcl::TQuadrivonClipboard::HasInternalClip());
}

// Another program copies a BMP picture only: it arrives as a bitmap and pastes as a PNG picture.
TEST_F(VclGtk, ABitmapFromXclipPastesAsAPicture) {
  Quadrivon::TWorkbook book;
  Quadrivon::TWorksheet* sheet = book.AddSheet(u"Data");
  TTempFolder folder;
  const std::string bmp = folder / "picture.bmp";
  {
    // 5 × 3 pixels of 24 bits, rows padded to 16 bytes.
    std::string file = "BM";
    // Appends the low ABytes bytes of the value, lowest first, as BMP wants them: put(24, 2)
    // writes 18 00 in hex.
    const auto put = [&](uint32_t AValue, int ABytes) {
      for (int i = 0; i < ABytes; ++i) file += static_cast<char>((AValue >> (8 * i)) & 0xFF);
    };
    // The file size: 14 bytes of file header, 40 of info header and 3 rows of 16 bytes, 102 in
    // all. A row's 5 × 3 = 15 bytes are padded to a multiple of 4.
    put(14 + 40 + 3 * 16, 4);
    put(0, 4);
    // The pixels start right after both headers, at byte 54.
    put(14 + 40, 4);
    // The info header opens with its own size, then the width and the height.
    for (uint32_t v : {40u, 5u, 3u}) put(v, 4);
    put(1, 2);
    put(24, 2);
    // The six last fields are zero: no compression, an image size that may stay 0 for uncompressed
    // pixels, two resolutions and two colour counts. With the 16 bytes before them they fill the
    // 40 byte header.
    for (int i = 0; i < 6; ++i) put(0, 4);
    file.append(3 * 16, '\x40');
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before xclip opens it.
    std::ofstream(bmp, std::ios::binary) << file;
  }
  const pid_t owner = SpawnProgram({"xclip", "-quiet", "-selection", "clipboard", "-t", "image/bmp", "-i", bmp});
  ASSERT_GT(owner, 0);
  ASSERT_TRUE(PumpUntil([] { return P::Clipboard().HasFormat(P::ClipboardFormatDib); }));
  EXPECT_TRUE(Quadrivon::Vcl::TryPasteClipboardImage(&book, sheet, 2, 2));
  kill(owner, SIGTERM);
  waitpid(owner, nullptr, 0);
  ASSERT_EQ(sheet->Drawings().Count(), 1);
  const Quadrivon::TSheetDrawing* picture = sheet->Drawings().GetItem(0);
  EXPECT_EQ(picture->Anchor.ExtCxEmu, 5 * 9525);
  EXPECT_EQ(picture->Anchor.ExtCyEmu, 3 * 9525);
  EXPECT_EQ(picture->ContentType(), u"image/png");
}

// Keys and wheel steps that scroll the grid view move the window's picture and paint only the
// uncovered band: what the X server shows after each is what it shows after a full repaint.
TEST_F(VclGtk, AScrolledGridViewShowsWhatAFullRepaintShows) {
  Quadrivon::TWorkbook book;
  Quadrivon::TWorksheet* sheet = book.SheetCount() > 0 ? book.GetSheet(0) : book.AddSheet(u"Sheet1");
  // Cells next to each other in a row or column differ in their letter, so a picture moved by one
  // row or column too many shows up in the comparison.
  for (int32_t row = 1; row <= 80; ++row)
    for (int32_t col = 1; col <= 20; ++col)
      sheet->SetCellValue(Quadrivon::TCellAddress::Create(col, row),
                          Quadrivon::TCellValue::FromText(u"r" + std::u16string(1, u'a' + (row + col) % 26)));
  // Columns 2 to 3, rows 12 to 16: a merged cell that scrolling can cut through, while the frozen
  // first row has to stay where it is.
  sheet->MergeRange(Quadrivon::TCellRange::Create(2, 12, 3, 16));
  sheet->SetFrozenRows(1);
  // The view goes before the workbook it shows.
  struct TCloseForm {
    // Form belongs to the fixture and would outlive the local book until TearDown. This guard is
    // declared after the book, so it is destroyed first, also when an ASSERT leaves the test
    // early.
    std::unique_ptr<Vcl::TForm>& F;
    ~TCloseForm() { F.reset(); }
  } close{Form};
  Form = std::make_unique<Vcl::TForm>(nullptr);
  const std::string title = "qdv-gridscroll-" + std::to_string(getpid());
  Form->Caption = std::u16string(title.begin(), title.end());
  Form->Window()->SetTitle(Form->Caption);
  Form->SetFormBounds(0, 0, 420, 300);
  auto* view = new Quadrivon::Vcl::TQuadrivonGridView(Form.get());
  view->SetParent(Form.get());
  view->SetAlign(Vcl::alClient);
  view->SetWorkbook(&book);
  Form->Show();
  view->SetFocus();
  const std::string id = WindowId(title);
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(PumpUntil([&] { return Form->Window()->Focused(); }));
  PumpUntil([] { return false; }, 300);
  P::TUiPoint origin;
  ASSERT_TRUE(P::TGtkUiBackend::ScreenOrigin(Form->Window(), origin));
  TTempFolder folder;
  // The window's pixels as the X server shows them.
  auto shown = [&](const std::string& AName) {
    // A failed screenshot or load gives an empty vector, which the size checks in the loop below
    // turn into a test failure.
    std::vector<uint32_t> pixels;
    const std::string path = folder / AName;
    if (!P::TGtkUiBackend::SaveScreenPng(path)) return pixels;
    cairo_surface_t* screen = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(screen) == CAIRO_STATUS_SUCCESS) {
      const unsigned char* data = cairo_image_surface_get_data(screen);
      const int stride = cairo_image_surface_get_stride(screen);
      // The stride counts bytes, so the row is found before the cast and the column, in whole
      // pixels, after it. The mask drops the top byte, which holds no colour. The window has to
      // lie wholly on the screen, as its full 420 × 300 pixels are read.
      for (int32_t y = 0; y < 300; ++y)
        for (int32_t x = 0; x < 420; ++x)
          pixels.push_back(reinterpret_cast<const uint32_t*>(data + (origin.Y + y) * stride)[origin.X + x] & 0xFFFFFF);
    }
    cairo_surface_destroy(screen);
    return pixels;
  };
  int32_t scrolls = 0;
  // "wheel" and "wheel up" are steps of the wheel over the grid's middle.
  ASSERT_EQ(Run({"xdotool", "mousemove", std::to_string(origin.X + 210), std::to_string(origin.Y + 150)}), 0);
  // Next and Prior are X's names for Page Down and Page Up. A Down or Right that keeps the active
  // cell in view need not scroll, so the scrolls are counted rather than assumed.
  for (const std::string key :
       {"Next",  "Down",  "Down",  "Down",     "Down",  "Down",     "Down",     "Down",     "Down",  "Down",
        "Down",  "Down",  "Down",  "Right",    "Right", "Right",    "Right",    "Right",    "Right", "Prior",
        "wheel", "wheel", "wheel", "wheel up", "wheel", "wheel up", "wheel up", "wheel up", "wheel"}) {
    const Quadrivon::TGridViewOffsets before = Quadrivon::TGridViewOffsets::Of(view->Controller()->Viewport());
    // Read before the input is sent; afterwards the new frame could already have been counted and
    // the wait below would hang.
    const uint64_t frames = Backend->KeyFrames();
    // X reports the wheel as mouse buttons: 5 is a step down, 4 a step up.
    if (key.starts_with("wheel")) ASSERT_EQ(Run({"xdotool", "click", key == "wheel" ? "5" : "4"}), 0);
    else ASSERT_EQ(Run({"xdotool", "key", key}), 0);
    ASSERT_TRUE(PumpUntil([&] { return Backend->KeyFrames() > frames; })) << key;
    PumpUntil([] { return false; }, 60);
    scrolls += Quadrivon::TGridViewOffsets::Of(view->Controller()->Viewport()) != before;
    const std::vector<uint32_t> afterKey = shown("key.png");
    // The first shot holds what the step itself painted. Now everything is marked and painted
    // anew, and the second shot is the reference for it.
    Form->Invalidate();
    Form->Window()->Update();
    PumpUntil([] { return false; }, 120);
    const std::vector<uint32_t> full = shown("full.png");
    // Checked before the pixels are compared: two empty shots would otherwise count as equal.
    ASSERT_EQ(afterKey.size(), 420u * 300u);
    ASSERT_EQ(full.size(), afterKey.size());
    int64_t differing = 0;
    for (size_t i = 0; i < full.size(); ++i) differing += afterKey[i] != full[i];
    EXPECT_EQ(differing, 0) << key << " after " << scrolls << " scrolls";
  }
  // Without real scrolls the shots would match trivially, so enough of the steps must have moved
  // the view.
  EXPECT_GE(scrolls, 10);
}

// The X server moves the scrolled picture itself; a popup floating over the grid covers part of
// what it moves. Wheel steps and keys under it: the screen shows what a full repaint shows, the
// popup's own picture unharmed, and the grid's pixels beside and under it.
TEST_F(VclGtk, AGridViewScrolledUnderAPopupShowsWhatAFullRepaintShows) {
  Quadrivon::TWorkbook book;
  Quadrivon::TWorksheet* sheet = book.SheetCount() > 0 ? book.GetSheet(0) : book.AddSheet(u"Sheet1");
  // The numbers are unique, as the column stays below 100: row 12, column 3 holds 1203. Rows left
  // in the wrong place are therefore seen.
  for (int32_t row = 1; row <= 120; ++row)
    for (int32_t col = 1; col <= 12; ++col)
      sheet->SetCellValue(Quadrivon::TCellAddress::Create(col, row),
                          Quadrivon::TCellValue::FromNumber(row * 100 + col));
  struct TCloseForm {
    // As in the test above, the form must go before the local book that its view shows.
    std::unique_ptr<Vcl::TForm>& F;
    ~TCloseForm() { F.reset(); }
  } close{Form};
  Form = std::make_unique<Vcl::TForm>(nullptr);
  const std::string title = "qdv-popupscroll-" + std::to_string(getpid());
  Form->Window()->SetTitle(std::u16string(title.begin(), title.end()));
  Form->SetFormBounds(0, 0, 400, 300);
  auto* view = new Quadrivon::Vcl::TQuadrivonGridView(Form.get());
  view->SetParent(Form.get());
  view->SetAlign(Vcl::alClient);
  view->SetWorkbook(&book);
  Form->Show();
  view->SetFocus();
  ASSERT_FALSE(WindowId(title).empty());
  ASSERT_TRUE(PumpUntil([&] { return Form->Window()->Focused(); }));
  // A plain orange popup over the grid's middle, taking no input.
  struct TPlain final : P::TUiPaintOnlyEvents {
    void UiPaint(cairo_t* ACr, const P::TUiRect&) override {
      cairo_set_source_rgb(ACr, 1, 0.5, 0);
      cairo_paint(ACr);
    }
  } plain;
  // Declared after the form's guard and after plain, the popup is destroyed before both the window
  // it floats over and the object that paints it.
  std::unique_ptr<P::IUiWindow> popup = Backend->CreateWindow(P::uwkPopup, &plain, Form->Window());
  popup->SetInputTransparent(true);
  const P::TUiRect form = Form->Window()->Bounds();
  // The popup's bounds are offset by the form's, and it covers x 120 to 260 and y 90 to 170 of the
  // form.
  popup->SetBounds(form.Left + 120, form.Top + 90, 140, 80);
  popup->Show(false);
  PumpUntil([] { return false; }, 300);
  P::TUiPoint origin;
  ASSERT_TRUE(P::TGtkUiBackend::ScreenOrigin(Form->Window(), origin));
  // The popup's middle is 120 + 70 = 190 and 90 + 40 = 130. ScreenPixel has blue in the high byte
  // and red in the low one, so orange reads 0x0080FF here.
  ASSERT_EQ(P::TGtkUiBackend::ScreenPixel(origin.X + 190, origin.Y + 130), 0x0080FFu) << "the popup does not show";
  TTempFolder folder;
  auto shown = [&] {
    std::vector<uint32_t> pixels;
    const std::string path = folder / "screen.png";
    if (!P::TGtkUiBackend::SaveScreenPng(path)) return pixels;
    cairo_surface_t* screen = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(screen) == CAIRO_STATUS_SUCCESS) {
      const unsigned char* data = cairo_image_surface_get_data(screen);
      const int stride = cairo_image_surface_get_stride(screen);
      for (int32_t y = 0; y < 300; ++y)
        for (int32_t x = 0; x < 400; ++x)
          pixels.push_back(reinterpret_cast<const uint32_t*>(data + (origin.Y + y) * stride)[origin.X + x] & 0xFFFFFF);
    }
    cairo_surface_destroy(screen);
    return pixels;
  };
  // At 60, 250 the pointer is left of the popup and below it, so the wheel steps go to the grid.
  ASSERT_EQ(Run({"xdotool", "mousemove", std::to_string(origin.X + 60), std::to_string(origin.Y + 250)}), 0);
  int32_t scrolls = 0;
  for (const std::string key : {"wheel", "wheel", "wheel", "wheel up", "Next", "wheel", "Prior", "wheel"}) {
    const Quadrivon::TGridViewOffsets before = Quadrivon::TGridViewOffsets::Of(view->Controller()->Viewport());
    const uint64_t frames = Backend->KeyFrames();
    if (key.starts_with("wheel")) ASSERT_EQ(Run({"xdotool", "click", key == "wheel" ? "5" : "4"}), 0);
    else ASSERT_EQ(Run({"xdotool", "key", key}), 0);
    ASSERT_TRUE(PumpUntil([&] { return Backend->KeyFrames() > frames; })) << key;
    PumpUntil([] { return false; }, 60);
    scrolls += Quadrivon::TGridViewOffsets::Of(view->Controller()->Viewport()) != before;
    const std::vector<uint32_t> afterKey = shown();
    Form->Invalidate();
    Form->Window()->Update();
    // The popup is a window of its own, which repainting the form does not cover, so it is marked
    // as well to make the reference complete.
    popup->Invalidate(nullptr);
    PumpUntil([] { return false; }, 120);
    const std::vector<uint32_t> full = shown();
    ASSERT_EQ(afterKey.size(), 400u * 300u);
    ASSERT_EQ(full.size(), afterKey.size());
    int64_t differing = 0;
    for (size_t i = 0; i < full.size(); ++i) differing += afterKey[i] != full[i];
    EXPECT_EQ(differing, 0) << key << " after " << scrolls << " scrolls";
    // The shot is stored row by row, 400 pixels each, so this is the popup's middle again, taken
    // before the full repaint.
    EXPECT_EQ(afterKey[130 * 400 + 190], 0xFF8000u) << key;  // 0xRRGGBB here
  }
  EXPECT_GE(scrolls, 6);
}

#else
// Keeps the suite visible as skipped in a build without GTK, where the tests above are not
// compiled.
TEST(VclGtk, NeedsGtk4) { GTEST_SKIP() << "built without GTK 4 (libgtk-4-dev)"; }
#endif

}  // namespace VclGtkOutsideTestFile
