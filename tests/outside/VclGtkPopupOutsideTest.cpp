// Popups of the grid view in real GTK 4 windows under a private Xvfb display, driven with xdotool
// and read back from the X server: the completion list opens under the cell editor, a hint over a
// cell lets the next click through to the grid, and the font bar's font box drops its list with a
// click and applies the font chosen with the mouse or the keys.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "OutsideTools.hpp"
#include "VclDisplay.hpp"

#ifdef QDV_HAVE_GTK
#include "Quadrivon.GridView.hpp"
#include "Quadrivon.Platform.Ui.Gtk.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace VclGtkPopupOutsideTestFile {

// The toolkit layer's Vcl, even where a file compiled before this one (unity build) uses namespace
// Quadrivon, whose Vcl would make the name ambiguous.
namespace Vcl = ::Vcl;

using namespace OutsideTest;
namespace P = Quadrivon::Platform;
using Quadrivon::Vcl::TQuadrivonGridView;

namespace {

bool GtkReady(std::string& AWhy) {
  const bool started = SharedDisplay(AWhy);
  static const bool gtk = started && P::TGtkUiBackend::Available();
  if (started && !gtk) AWhy = "GTK could not open the Xvfb display";
  return gtk;
}

class VclGtkPopups : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!GtkReady(why)) GTEST_SKIP() << why;
    if (!HaveProgram("/usr/bin/xdotool")) GTEST_SKIP() << "xdotool is not installed";
    Backend = std::make_shared<P::TGtkUiBackend>();
    P::SetUiBackend(Backend);
    Sheet = Book.SheetCount() > 0 ? Book.GetSheet(0) : Book.AddSheet(u"Sheet1");
    Form = std::make_unique<Vcl::TForm>(nullptr);
    Title = "qdv-popups-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    Form->Window()->SetTitle(std::u16string(Title.begin(), Title.end()));
    Form->SetFormBounds(0, 0, 640, 420);
    View = new TQuadrivonGridView(Form.get());
    View->SetParent(Form.get());
    View->SetAlign(Vcl::alClient);
  }
  void TearDown() override {
    if (!Backend) return;
    Form.reset();
    Backend->ProcessMessages();
    P::SetUiBackend(nullptr);
  }
  // Shows the form with the view focused; the window's X id for xdotool.
  void ShowView() {
    View->SetWorkbook(&Book);
    Form->Show();
    View->SetFocus();
    TTempFolder folder;
    ASSERT_EQ(Run({"xdotool", "search", "--sync", "--name", Title}, folder / "id.txt"), 0);
    Id = ReadText(folder / "id.txt");
    Id = Id.substr(0, Id.find('\n'));
    ASSERT_FALSE(Id.empty());
    ASSERT_TRUE(PumpUntil([&] { return Form->Window()->Focused(); }));
    ASSERT_TRUE(P::TGtkUiBackend::ScreenOrigin(Form->Window(), FormOrigin));
  }
  bool PumpUntil(const std::function<bool()>& ACondition, int AMs = 50000) {  // a hang guard
    return Backend->PumpUntil(ACondition, AMs);
  }
  void Settle(int AMs = 200) {
    PumpUntil([] { return false; }, AMs);
  }
  int Run(const std::vector<std::string>& AArgs, const std::string& AOut = "") {
    return WaitPumping(SpawnProgram(AArgs, AOut), [this] { Backend->ProcessMessages(); });
  }
  // A click at a point of the form's window, moving the pointer there first.
  void ClickAt(Vcl::TPoint AInForm) {
    ASSERT_EQ(Run({"xdotool", "mousemove", "--window", Id, std::to_string(AInForm.X), std::to_string(AInForm.Y),
                   "click", "1"}),
              0);
  }
  Vcl::TPoint InForm(const Vcl::TControl* AControl, Vcl::TPoint AClient) const {
    return AControl->ClientToWindow(AClient);
  }
  Vcl::TPoint CellCentre(int32_t ACol, int32_t ARow) const {
    const Quadrivon::TGridRect r = View->Controller()->GetCellRect(ACol, ARow);
    return InForm(View, {static_cast<int32_t>((r.Left + r.Right) / 2) + View->GridClientRect().Left,
                         static_cast<int32_t>((r.Top + r.Bottom) / 2) + View->GridClientRect().Top});
  }
  P::TUiPoint OriginOf(Vcl::TForm* APopup) const {
    P::TUiPoint at{-1, -1};
    P::TGtkUiBackend::ScreenOrigin(APopup->Window(), at);
    return at;
  }
  // What the X server shows at a point of the screen.
  uint32_t Shown(int32_t AX, int32_t AY) const { return P::TGtkUiBackend::ScreenPixel(AX, AY); }

  std::shared_ptr<P::TGtkUiBackend> Backend;
  Quadrivon::TWorkbook Book;
  Quadrivon::TWorksheet* Sheet = nullptr;
  std::unique_ptr<Vcl::TForm> Form;
  TQuadrivonGridView* View = nullptr;
  std::string Title, Id;
  P::TUiPoint FormOrigin;
};

constexpr uint32_t Highlight = 0xD77800;  // a list's selected row

}  // namespace

TEST_F(VclGtkPopups, TheCompletionListOpensUnderTheCellEditor) {
  ShowView();
  // Away from the window's corner, so that a list thrown to the screen's corner cannot pass.
  ClickAt(CellCentre(3, 4));
  ASSERT_TRUE(PumpUntil([&] { return View->Controller()->Selection().ActiveRow() == 4; }));
  ASSERT_EQ(Run({"xdotool", "type", "--delay", "40", "=SU"}), 0);
  auto& assist = View->FormulaAssist();
  ASSERT_TRUE(PumpUntil([&] { return View->IsEditingNow() && assist.Visible(); }));
  EXPECT_TRUE(Form->Window()->Focused());
  const Vcl::TPoint editor = InForm(View->Editor(), {0, 0});
  const int32_t x =
      FormOrigin.X + editor.X + std::max(2, static_cast<int32_t>(std::lround(View->Editor()->Width() * 0.05)));
  const int32_t y = FormOrigin.Y + editor.Y + View->Editor()->Height() + 2;
  ASSERT_TRUE(PumpUntil([&] { return OriginOf(assist.Form()).X == x && OriginOf(assist.Form()).Y == y; }))
      << OriginOf(assist.Form()).X << "," << OriginOf(assist.Form()).Y << " instead of " << x << "," << y;
  // The X server shows the list there, its first row selected.
  const int32_t row = assist.List()->ItemHeight;
  EXPECT_TRUE(PumpUntil([&] { return Shown(x + 100, y + row / 2) == Highlight; }));
  EXPECT_TRUE(PumpUntil([&] { return Shown(x + 100, y + row + row / 2) == 0xFFFFFFu; }));
  EXPECT_TRUE(P::TGtkUiBackend::SaveScreenPng("vcl-completion-gtk.png"));  // kept as an artefact
  // Down and Enter from the editor's window choose the second name.
  const std::u16string second = assist.List()->Items.at(1);
  ASSERT_EQ(Run({"xdotool", "key", "Down", "Return"}), 0);
  ASSERT_TRUE(PumpUntil([&] { return !assist.Visible(); }));
  EXPECT_EQ(View->GetEditPlainText(), u"=" + second + u"(");
}

TEST_F(VclGtkPopups, AHintOverACellLetsTheNextClickThroughToTheGrid) {
  Sheet->SetHyperlink(2, 2, u"https://example.com/a-long-enough-target");
  ShowView();
  const Vcl::TPoint link = CellCentre(2, 2);
  ASSERT_EQ(Run({"xdotool", "mousemove", "--window", Id, std::to_string(link.X), std::to_string(link.Y)}), 0);
  ASSERT_TRUE(PumpUntil([&] { return View->HintWindow() && View->HintWindow()->Showing(); }))
      << "hover " << std::string(View->HoverHint().begin(), View->HoverHint().end()) << " cursor "
      << Vcl::MouseCursorPos().X << "," << Vcl::MouseCursorPos().Y << " link " << link.X << "," << link.Y;
  Vcl::TForm* hint = View->HintWindow();
  // Beside the pointer, not under it, and shown by the X server there.
  const P::TUiPoint at = OriginOf(hint);
  EXPECT_GT(at.X, FormOrigin.X + link.X);
  EXPECT_GT(at.Y, FormOrigin.Y + link.Y);
  EXPECT_LT(at.Y, FormOrigin.Y + link.Y + 40);
  const bool shown = PumpUntil([&] { return Shown(at.X + 2, at.Y + hint->Height() / 2) == 0xE1FFFFu; });
  EXPECT_TRUE(P::TGtkUiBackend::SaveScreenPng("vcl-hint-gtk.png"));  // kept as an artefact
  ASSERT_TRUE(shown) << std::hex << Shown(at.X + 2, at.Y + hint->Height() / 2) << std::dec << " at " << at.X << ","
                     << at.Y << " size " << hint->Width() << "x" << hint->Height();
  // The click lands on the hint: the grid takes it and selects the cell under it.
  const Vcl::TPoint through{at.X - FormOrigin.X + 6, at.Y - FormOrigin.Y + hint->Height() / 2};
  int32_t col = -1, row = -1;
  for (int32_t c = 1; c <= 12 && col < 0; ++c)
    for (int32_t r = 1; r <= 30 && col < 0; ++r) {
      const Vcl::TPoint centre = CellCentre(c, r);
      const Quadrivon::TGridRect cell = View->Controller()->GetCellRect(c, r);
      if (std::abs(through.X - centre.X) * 2 < cell.Right - cell.Left - 1 &&
          std::abs(through.Y - centre.Y) * 2 < cell.Bottom - cell.Top - 1) {
        col = c;
        row = r;
      }
    }
  ASSERT_GT(col, 0) << "no cell under the hint's middle";
  ASSERT_FALSE(col == 2 && row == 2);
  ClickAt(through);
  EXPECT_TRUE(PumpUntil([&] {
    return View->Controller()->Selection().ActiveCol() == col && View->Controller()->Selection().ActiveRow() == row;
  }));
  // The window shrinks to a pixel while the hint shows, and grows back.
  ASSERT_EQ(Run({"xdotool", "mousemove", "--window", Id, std::to_string(link.X), std::to_string(link.Y + 1)}), 0);
  PumpUntil([&] { return View->HintWindow()->Showing(); });
  ASSERT_EQ(Run({"xdotool", "windowsize", Id, "1", "1"}), 0);
  Settle(300);
  ASSERT_EQ(Run({"xdotool", "windowsize", Id, "640", "420"}), 0);
  Settle(300);
  EXPECT_TRUE(Form->Window()->Visible());
  ClickAt(CellCentre(4, 6));
  EXPECT_TRUE(PumpUntil([&] { return View->Controller()->Selection().ActiveRow() == 6; }));
}

TEST_F(VclGtkPopups, TheFontBoxOpensWithAClickAndTheChosenFontApplies) {
  ShowView();
  ClickAt(CellCentre(2, 4));
  ASSERT_TRUE(PumpUntil([&] { return View->Controller()->Selection().ActiveRow() == 4; }));
  ASSERT_EQ(Run({"xdotool", "type", "--delay", "40", "ab"}), 0);
  ASSERT_TRUE(PumpUntil([&] { return View->IsEditingNow() && View->MiniBar()->Visible(); }));
  Vcl::TComboBox* box = View->MiniBar()->FontCombo();
  ASSERT_NE(box, nullptr);
  Settle();
  ClickAt(InForm(box, {box->Width() / 2, box->Height() / 2}));
  ASSERT_TRUE(PumpUntil([&] { return box->DroppedDown(); }));
  Vcl::TForm* drop = box->DropDownForm();
  const Vcl::TPoint under = InForm(box, {0, box->Height()});
  ASSERT_TRUE(PumpUntil([&] {
    const P::TUiPoint at = OriginOf(drop);
    return at.X == FormOrigin.X + under.X && at.Y == FormOrigin.Y + under.Y;
  }));
  const int32_t row = box->DropDownList()->ItemHeight;
  const int32_t georgia =
      static_cast<int32_t>(std::find(box->Items.begin(), box->Items.end(), u"Georgia") - box->Items.begin());
  ASSERT_LT(georgia, static_cast<int32_t>(box->Items.size()));
  const P::TUiPoint at = OriginOf(drop);
  // The X server shows the list with the box's font selected.
  const int32_t clear = drop->Width() - 4;  // clear of the item's text
  EXPECT_TRUE(PumpUntil([&] { return Shown(at.X + clear, at.Y + 1 + row / 2) == Highlight; }));
  EXPECT_TRUE(PumpUntil([&] { return Shown(at.X + clear, at.Y + 1 + row + row / 2) == 0xFFFFFFu; }));
  EXPECT_TRUE(P::TGtkUiBackend::SaveScreenPng("vcl-fontbox-gtk.png"));  // kept as an artefact
  EXPECT_TRUE(Form->Window()->Focused());
  ClickAt({at.X - FormOrigin.X + 20, at.Y - FormOrigin.Y + 1 + georgia * row + row / 2});
  ASSERT_TRUE(PumpUntil([&] { return !box->DroppedDown(); }));
  EXPECT_EQ(box->Text(), u"Georgia");
  EXPECT_EQ(View->Editor()->FontAtCaret().Name, u"Georgia");
  EXPECT_TRUE(View->IsEditingNow());
  EXPECT_TRUE(View->Editor()->Focused());
  // Opened again, the keys of the editor's window move in the list and Enter chooses.
  ClickAt(InForm(box, {box->Width() / 2, box->Height() / 2}));
  ASSERT_TRUE(PumpUntil([&] { return box->DroppedDown(); }));
  ASSERT_EQ(Run({"xdotool", "key", "Down", "Return"}), 0);
  ASSERT_TRUE(PumpUntil([&] { return !box->DroppedDown(); }));
  const std::u16string next = box->Items.at(static_cast<size_t>(georgia) + 1);
  EXPECT_EQ(box->Text(), next);
  EXPECT_EQ(View->Editor()->FontAtCaret().Name, next);
  EXPECT_EQ(View->GetEditPlainText(), u"ab");
}

TEST_F(VclGtkPopups, APopupWhoseOwnerIsDestroyedWhileItShowsGoesWithIt) {
  ShowView();
  auto popup = std::make_unique<Vcl::TForm>(nullptr, Vcl::fsPopup);
  popup->SetPopupParent(Form.get());
  popup->Color = 0x0000FF;
  popup->SetFormBounds(40, 60, 80, 30);
  popup->ShowNoActivate();
  ASSERT_TRUE(PumpUntil([&] { return Shown(FormOrigin.X + 60, FormOrigin.Y + 75) == 0x0000FFu; }));
  Form.reset();
  Settle(300);
  EXPECT_FALSE(popup->Window()->Visible());
  EXPECT_NE(Shown(FormOrigin.X + 60, FormOrigin.Y + 75), 0x0000FFu);
  popup->ShowNoActivate();  // nothing to float over
  Settle(100);
  EXPECT_FALSE(popup->Window()->Visible());
  popup.reset();
  Backend->ProcessMessages();
}

// The backend paints what was marked, rectangle by rectangle, not the area around them all, and
// the X server shows the new pixels.
TEST_F(VclGtkPopups, OnlyTheMarkedRectanglesArePainted) {
  struct TRecorder final : P::TUiPaintOnlyEvents {
    std::vector<P::TUiRect> Paints;
    uint32_t Colour = 0x00FF00;  // 0x00BBGGRR
    void UiPaint(cairo_t* ACr, const P::TUiRect& ADirty) override {
      Paints.push_back(ADirty);
      cairo_set_source_rgb(ACr, (Colour & 0xFF) / 255.0, ((Colour >> 8) & 0xFF) / 255.0, (Colour >> 16) / 255.0);
      cairo_paint(ACr);
    }
  } recorder;
  std::unique_ptr<P::IUiWindow> window = Backend->CreateWindow(P::uwkToplevel, &recorder, nullptr);
  window->SetBounds(0, 0, 500, 400);
  window->Show(true);
  ASSERT_TRUE(PumpUntil([&] { return !recorder.Paints.empty(); }));
  P::TUiPoint origin;
  ASSERT_TRUE(PumpUntil([&] { return P::TGtkUiBackend::ScreenOrigin(window.get(), origin); }));
  ASSERT_TRUE(PumpUntil([&] { return Shown(origin.X + 250, origin.Y + 200) == 0x00FF00u; }));
  recorder.Paints.clear();
  recorder.Colour = 0x0000FF;
  const P::TUiRect a{10, 10, 30, 20}, b{400, 300, 420, 330};
  window->Invalidate(&a);
  window->Invalidate(&b);
  ASSERT_TRUE(PumpUntil([&] { return recorder.Paints.size() >= 2; }));
  Settle(100);
  ASSERT_EQ(recorder.Paints.size(), 2u);
  for (const P::TUiRect& r : recorder.Paints) EXPECT_LE(r.Width() * r.Height(), 30 * 20);
  EXPECT_TRUE(PumpUntil([&] { return Shown(origin.X + 15, origin.Y + 15) == 0x0000FFu; }));
  EXPECT_TRUE(PumpUntil([&] { return Shown(origin.X + 410, origin.Y + 320) == 0x0000FFu; }));
  EXPECT_EQ(Shown(origin.X + 250, origin.Y + 200), 0x00FF00u);  // not painted again
  window.reset();
}

#else
TEST(VclGtkPopups, NeedsGtk4) { GTEST_SKIP() << "built without GTK 4 (libgtk-4-dev)"; }
#endif

}  // namespace VclGtkPopupOutsideTestFile
