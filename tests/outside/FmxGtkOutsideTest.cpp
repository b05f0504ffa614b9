// The FireMonkey class layer in a real GTK 4 window under a private Xvfb display: what the X
// server shows matches the same form painted headless, and input sent through the X server with
// xdotool (typed non-ASCII text through the input method, Tab, a click, the wheel) reaches the
// controls as virtual keys, KeyChars and mouse events; the page setup dialog closes with Escape.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "OutsideTools.hpp"
#include "VclDisplay.hpp"

#ifdef QDV_HAVE_GTK
#include "FMX.Edit.hpp"
#include "FMX.Forms.hpp"
#include "FMX.ListBox.hpp"
#include "FMX.Objects.hpp"
#include "FMX.StdCtrls.hpp"
#include "Quadrivon.GridView.Fmx.hpp"
#include "Quadrivon.Print.Fmx.hpp"
#include "Quadrivon.Platform.Ui.Gtk.hpp"
#include "Quadrivon.RichMiniBar.Fmx.hpp"
#include "Quadrivon.Spreadsheet.Fmx.hpp"
#endif

namespace FmxGtkOutsideTestFile {

#ifdef QDV_HAVE_GTK

using namespace OutsideTest;
namespace P = Quadrivon::Platform;

namespace {

bool DisplayReady(std::string& AWhy) {
  const bool started = SharedDisplay(AWhy);
  static const bool gtk = started && P::TGtkUiBackend::Available();
  if (started) AWhy = "GTK could not open the Xvfb display";
  return gtk;
}

class FmxGtk : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!DisplayReady(why)) GTEST_SKIP() << why;
    if (!HaveProgram("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool is not installed";
    Backend = std::make_shared<P::TGtkUiBackend>();
    P::SetUiBackend(Backend);
  }
  void TearDown() override {
    if (!Backend) return;
    Form.reset();
    Backend->ProcessMessages();
    P::SetUiBackend(nullptr);
  }
  int Run(const std::vector<std::string>& AArgs, const std::string& AOut = "") {
    return WaitPumping(SpawnProgram(AArgs, AOut), [this] { Backend->ProcessMessages(); });
  }
  bool PumpUntil(const std::function<bool()>& ACondition, int AMs = 50000) {  // a hang guard
    return Backend->PumpUntil(ACondition, AMs);
  }
  std::shared_ptr<P::TGtkUiBackend> Backend;
  std::unique_ptr<Fmx::TForm> Form;
};

}  // namespace

TEST_F(FmxGtk, TheXServerShowsTheHeadlessPictureAndInputArrivesThroughIt) {
  constexpr int32_t W = 320, H = 200;
  Form = std::make_unique<Fmx::TForm>(nullptr);
  const std::string title = "qdv-fmx-" + std::to_string(getpid());
  Form->SetCaption(std::u16string(title.begin(), title.end()));
  Form->SetClientSize(W, H);
  Form->Fill.Color = 0xFFF4F4F4;
  auto* panel = new Fmx::TRectangle(Form.get());
  panel->SetBounds(10, 10, 140, 80);
  panel->Fill().Color = 0xFF3366CC;
  panel->Stroke().Color = 0xFF102040;
  panel->SetXRadius(12);
  panel->SetYRadius(12);
  panel->SetCorners(Fmx::CornerBit(Fmx::TCorner::TopLeft) | Fmx::CornerBit(Fmx::TCorner::BottomRight));
  panel->SetParent(Form.get());
  auto* label = new Fmx::TLabel(Form.get());
  label->SetBounds(160, 10, 150, 30);
  label->TextSettings().Font.Family = u"Arial";
  label->TextSettings().Font.Size = 16;
  label->SetText(u"Grüße 日本");
  label->SetParent(Form.get());
  auto* edit = new Fmx::TEdit(Form.get());
  edit->SetBounds(10, 110, 200, 26);
  edit->SetParent(Form.get());
  auto* button = new Fmx::TButton(Form.get());
  button->SetBounds(220, 110, 90, 26);
  button->SetText(u"Press");
  button->SetParent(Form.get());
  int clicks = 0;
  button->OnClick = [&](Fmx::TObject*) { ++clicks; };
  int32_t wheel = 0;
  panel->OnMouseWheel = [&](Fmx::TObject*, Fmx::TShiftState, int32_t ADelta, bool& AHandled) {
    wheel += ADelta;
    AHandled = true;
  };
  Form->Show();
  ASSERT_TRUE(PumpUntil([&] { return Form->Window()->Focused(); }));
  EXPECT_TRUE(edit->IsFocused());
  PumpUntil([] { return false; }, 300);

  // What the X server shows against the same form painted headless.
  P::TUiPoint origin;
  ASSERT_TRUE(P::TGtkUiBackend::ScreenOrigin(Form->Window(), origin));
  cairo_surface_t* headless = cairo_image_surface_create(CAIRO_FORMAT_RGB24, W, H);
  cairo_t* cr = cairo_create(headless);
  Form->PaintTo(cr, 1);
  cairo_destroy(cr);
  cairo_surface_flush(headless);
  const unsigned char* data = cairo_image_surface_get_data(headless);
  const int stride = cairo_image_surface_get_stride(headless);
  int64_t differing = 0;
  for (int32_t y = 0; y < H; ++y) {
    for (int32_t x = 0; x < W; ++x) {
      const uint32_t want = reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xFFFFFF;  // 0x00RRGGBB
      const uint32_t shown = P::TGtkUiBackend::ScreenPixel(origin.X + x, origin.Y + y);          // 0x00BBGGRR
      const uint32_t shownRgb = ((shown & 0xFF) << 16) | (shown & 0xFF00) | ((shown >> 16) & 0xFF);
      for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>((want >> shift) & 0xFF) - static_cast<int>((shownRgb >> shift) & 0xFF)) > 8) {
          ++differing;
          break;
        }
    }
  }
  cairo_surface_destroy(headless);
  EXPECT_LE(differing, W * H / 200) << "pixels that differ from the headless picture";
  // The panel's square corner and its rounded one, as the X server shows them.
  EXPECT_EQ(P::TGtkUiBackend::ScreenPixel(origin.X + 140, origin.Y + 12), 0xCC6633u);
  EXPECT_EQ(P::TGtkUiBackend::ScreenPixel(origin.X + 148, origin.Y + 88), 0xF4F4F4u);

  // Typing through the X server: non-ASCII text comes through the input method as KeyChars.
  ASSERT_EQ(Run({"xdotool", "type", "--delay", "30", "héllo"}), 0);
  ASSERT_TRUE(PumpUntil([&] { return edit->Text() == u"héllo"; })) << "typed text did not arrive";
  // The keypad's Home (Num Lock off) is Home.
  ASSERT_EQ(Run({"xdotool", "key", "BackSpace", "KP_Home", "X", "Tab"}), 0);
  ASSERT_TRUE(PumpUntil([&] { return button->IsFocused(); }));
  EXPECT_EQ(edit->Text(), u"Xhéll");
  ASSERT_EQ(Run({"xdotool", "key", "space"}), 0);
  ASSERT_TRUE(PumpUntil([&] { return clicks == 1; }));
  // A click and the wheel at places of the window.
  const std::string bx = std::to_string(origin.X + 260), by = std::to_string(origin.Y + 122);
  ASSERT_EQ(Run({"xdotool", "mousemove", bx, by, "click", "1"}), 0);
  ASSERT_TRUE(PumpUntil([&] { return clicks == 2; }));
  const std::string px = std::to_string(origin.X + 60), py = std::to_string(origin.Y + 50);
  ASSERT_EQ(Run({"xdotool", "mousemove", px, py, "click", "5"}), 0);
  ASSERT_TRUE(PumpUntil([&] { return wheel < 0; }));
}

// The drop-down list of a combo box is a popup of the form's window: it opens with a click sent
// through the X server, takes a click on an item, and takes the form's keys while it shows.
TEST_F(FmxGtk, AComboBoxListOpensAsAPopupAndTakesClicksAndKeys) {
  Form = std::make_unique<Fmx::TForm>(nullptr);
  const std::string title = "qdv-fmxcombo-" + std::to_string(getpid());
  Form->SetCaption(std::u16string(title.begin(), title.end()));
  Form->SetClientSize(300, 220);
  auto* combo = new Fmx::TComboBox(Form.get());
  combo->SetBounds(20, 20, 160, 24);
  combo->Items = {u"Calibri", u"Arial", u"Georgia", u"Cambria"};
  combo->SetParent(Form.get());
  Form->Show();
  ASSERT_TRUE(PumpUntil([&] { return Form->Window()->Focused(); }));
  PumpUntil([] { return false; }, 200);
  P::TUiPoint origin;
  ASSERT_TRUE(P::TGtkUiBackend::ScreenOrigin(Form->Window(), origin));
  const auto click = [&](float AX, float AY) {
    return Run({"xdotool", "mousemove", std::to_string(origin.X + static_cast<int>(AX)),
                std::to_string(origin.Y + static_cast<int>(AY)), "click", "1"});
  };
  ASSERT_EQ(click(60, 32), 0);
  ASSERT_TRUE(PumpUntil([&] { return combo->DroppedDown(); }));
  PumpUntil([] { return false; }, 200);
  const float itemHeight = combo->DropDownList()->ItemHeight;
  ASSERT_EQ(click(60, 44 + 1 + itemHeight * 2.5f), 0);  // the third item
  ASSERT_TRUE(PumpUntil([&] { return combo->ItemIndex() == 2; }));
  EXPECT_FALSE(combo->DroppedDown());
  ASSERT_EQ(click(60, 32), 0);
  ASSERT_TRUE(PumpUntil([&] { return combo->DroppedDown(); }));
  ASSERT_EQ(Run({"xdotool", "key", "Down", "Return"}), 0);
  ASSERT_TRUE(PumpUntil([&] { return combo->ItemIndex() == 3; }));
  EXPECT_FALSE(combo->DroppedDown());
  EXPECT_TRUE(Form->Window()->Focused());
  // Dropped again under the pointer, the list takes a click on a row the pointer came to rest on
  // (the press stays the list's, not the form's underneath).
  ASSERT_EQ(click(60, 32), 0);
  ASSERT_TRUE(PumpUntil([&] { return combo->DroppedDown(); }));
  PumpUntil([] { return false; }, 200);
  ASSERT_EQ(Run({"xdotool", "mousemove", std::to_string(origin.X + 60),
                 std::to_string(origin.Y + static_cast<int>(44 + 1 + itemHeight * 1.5f))}),
            0);
  PumpUntil([] { return false; }, 300);
  ASSERT_EQ(Run({"xdotool", "click", "1"}), 0);
  ASSERT_TRUE(PumpUntil([&] { return combo->ItemIndex() == 1; })) << "chose " << combo->ItemIndex();
  EXPECT_FALSE(combo->DroppedDown());
}

// The spreadsheet control's mini bar: its font list is a drop-down list that opens with a click
// sent through the X server, and the family picked there applies to the text being edited, which
// stays open in the cell.
TEST_F(FmxGtk, TheMiniBarsFontListOpensAsAListAndAPickApplies) {
  Form = std::make_unique<Fmx::TForm>(nullptr);
  const std::string title = "qdv-fmxminibar-" + std::to_string(getpid());
  Form->SetCaption(std::u16string(title.begin(), title.end()));
  Form->SetClientSize(640, 420);
  auto* control = new Quadrivon::Fmx::TFmxQuadrivon(Form.get());
  control->SetParent(Form.get());
  control->SetBounds(0, 0, 640, 420);
  Form->Show();
  ASSERT_TRUE(PumpUntil([&] { return Form->Window()->Focused(); }));
  Quadrivon::Fmx::TFmxQuadrivonGridView* view = control->GridView();
  view->SetFocus();
  control->SelectCell(2, 6);
  PumpUntil([] { return false; }, 200);
  ASSERT_EQ(Run({"xdotool", "type", "--delay", "40", "ab"}), 0);
  ASSERT_TRUE(PumpUntil([&] { return view->IsEditingNow() && view->MiniBar()->Visible(); }));
  Fmx::TComboBox* box = view->MiniBar()->FontCombo();
  PumpUntil([] { return false; }, 200);
  P::TUiPoint origin;
  ASSERT_TRUE(P::TGtkUiBackend::ScreenOrigin(Form->Window(), origin));
  const auto click = [&](Fmx::TPointF AAt) {
    return Run({"xdotool", "mousemove", std::to_string(origin.X + static_cast<int>(AAt.X)),
                std::to_string(origin.Y + static_cast<int>(AAt.Y)), "click", "1"});
  };
  ASSERT_EQ(click(box->LocalToAbsolute({box->Width() / 2, box->Height() / 2})), 0);
  ASSERT_TRUE(PumpUntil([&] { return box->DroppedDown(); })) << "the font list did not open";
  EXPECT_TRUE(view->IsEditingNow());
  EXPECT_EQ(box->DropDownList()->Items, box->Items);
  PumpUntil([] { return false; }, 200);
  const auto georgia = std::find(box->Items.begin(), box->Items.end(), u"Georgia") - box->Items.begin();
  ASSERT_LT(georgia, static_cast<std::ptrdiff_t>(box->Items.size()));
  const float row = box->DropDownList()->ItemHeight;
  const Fmx::TPointF under = box->LocalToAbsolute({20, box->Height()});
  ASSERT_EQ(click({under.X, under.Y + 1 + row * (static_cast<float>(georgia) + 0.5f)}), 0);
  ASSERT_TRUE(PumpUntil([&] { return !box->DroppedDown(); }));
  EXPECT_EQ(box->Selected(), u"Georgia");
  EXPECT_EQ(view->RichEdit()->FontAtCaret().Name, u"Georgia");
  EXPECT_TRUE(view->IsEditingNow());
  EXPECT_EQ(view->GetEditPlainText(), u"ab");
}

// The page setup dialog, run modally as the control runs it: a key sent through the X server
// changes its orientation, Escape then closes it as Cancel. The X server shows no window of that
// title any more and the page setup keeps what it had.
TEST_F(FmxGtk, EscapeClosesThePageSetupDialogAndNothingIsApplied) {
  Quadrivon::TWorksheet sheet(u"Sheet1");
  Quadrivon::TPageSetup& setup = sheet.PageSetup();
  setup.SetScalePercent(80);
  const Quadrivon::Frontend::TPageSetupFields before = Quadrivon::Frontend::LoadPageSetupFields(setup);
  ASSERT_EQ(before.OrientationIndex, 0);
  auto dialog = std::make_unique<Quadrivon::Fmx::TFmxPageSetupForm>(nullptr, &setup);
  dialog->SetFocused(dialog->FOrientation);
  TTempFolder folder;
  const uint64_t started = Backend->NowMs();
  const pid_t search =
      SpawnProgram({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Page Setup$"}, folder / "id.txt");
  ASSERT_GT(search, 0);
  bool found = false;
  pid_t keys = -1;
  // Runs inside the dialog's modal loop: the orientation list, given the focus, takes Down and
  // picks "Landscape"; Escape cancels. A dialog never found, or still open 15 s on, is ended here
  // with another result.
  const uint32_t timer = Backend->StartTimer(100, [&] {
    if (Backend->NowMs() - started > 15000) dialog->SetModalResult(Fmx::mrAbort);
    int status = 0;
    if (found || waitpid(search, &status, WNOHANG) != search) return;
    found = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const std::string id = ReadText(folder / "id.txt");
    keys = SpawnProgram(
        {"xdotool", "windowfocus", "--sync", id.substr(0, id.find('\n')), "key", "--delay", "150", "Down", "Escape"});
  });
  const int32_t result = dialog->ShowModal();
  Backend->StopTimer(timer);
  if (!found) {
    kill(search, SIGKILL);
    waitpid(search, nullptr, 0);
  }
  ASSERT_TRUE(found) << "no window titled Page Setup showed";
  ASSERT_GT(keys, 0);
  EXPECT_EQ(WaitPumping(keys, [&] { Backend->ProcessMessages(); }), 0);
  EXPECT_EQ(result, Fmx::mrCancel) << "Escape did not close the dialog";
  EXPECT_EQ(dialog->ReadFields().OrientationIndex, 1) << "the keys did not reach the dialog";
  PumpUntil([] { return false; }, 300);
  // Exit status 1: no visible window has the title.
  EXPECT_EQ(Run({"xdotool", "search", "--onlyvisible", "--name", "^Page Setup$"}), 1);
  EXPECT_EQ(Quadrivon::Frontend::LoadPageSetupFields(setup), before);
  EXPECT_EQ(setup.Orientation(), Quadrivon::poPortrait);
}

#else
TEST(FmxGtk, NeedsGtk4) { GTEST_SKIP() << "built without GTK 4 (libgtk-4-dev)"; }
#endif

}  // namespace FmxGtkOutsideTestFile
