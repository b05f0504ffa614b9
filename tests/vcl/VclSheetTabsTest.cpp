// The VCL sheet tab strip and its splitter on the headless backend: tabs, overflow, the arrow
// repeat on the virtual clock, clicks, the wheel, painting, and the splitter's drag.

#include <gtest/gtest.h>

#include <memory>

#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Quadrivon.SheetTabs.hpp"
#include "Quadrivon.UiTheme.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace VclSheetTabsTestFile {

namespace Vcl = ::Vcl;
namespace P = Quadrivon::Platform;
using Quadrivon::TWorkbook;
using Quadrivon::Vcl::TQuadrivonSheetTabs;
using Quadrivon::Vcl::TQuadrivonTabSplitter;
using Quadrivon::Vcl::TSheetTab;

// Puts the sheet tab strip on a 400 by 80 form in a headless window, links it to a workbook of
// three sheets and writes the strip's events as words into one string. The tests press, drag and
// turn the wheel through the window or call the strip directly, then read scroll positions, bounds
// and painted pixels. Repeat timing is stepped with the backend's clock, so no test waits in real
// time. The backend has to be installed before the form is made, and changes made to the workbook
// directly reach the strip through RefreshTabs.
class VclSheetTabs : public ::testing::Test {
 protected:
  void SetUp() override {
    Backend = std::make_shared<P::THeadlessUiBackend>();
    P::SetUiBackend(Backend);
    Form = std::make_unique<Vcl::TForm>(nullptr);
    Form->SetFormBounds(0, 0, 400, 80);
    Tabs = new TQuadrivonSheetTabs(Form.get());
    Tabs->SetParent(Form.get());
    Book.NewWorkbook();
    Book.AddSheet(u"Sheet2");
    Book.AddSheet(u"Sheet3");
    Tabs->Link(&Book);
    Form->Show();
    // Attached after linking and showing, so Events starts empty whatever those steps raise.
    Tabs->OnSheetTabClick = [this](Vcl::TComponent*, int32_t AIndex) {
      Events += "click" + std::to_string(AIndex) + " ";
    };
    Tabs->OnSheetChanged = [this](Vcl::TComponent*) { Events += "changed "; };
    Tabs->OnNewSheet = [this](Vcl::TComponent*) { Events += "new "; };
  }
  void TearDown() override {
    // The form's window belongs to the backend's world, so the form goes first. A test may already
    // have reset it; a second reset does nothing.
    Form.reset();
    P::SetUiBackend(nullptr);
  }
  // The cast holds because SetUp installs the headless backend before the form gets its window.
  P::THeadlessUiWindow* Window() { return static_cast<P::THeadlessUiWindow*>(Form->Window()); }
  // Mouse input takes window coordinates, so the control's middle is converted. The point is a
  // snapshot: it no longer fits once the control has moved.
  Vcl::TPoint Centre(Vcl::TControl* AControl) {
    return AControl->ClientToWindow({AControl->Width() / 2, AControl->Height() / 2});
  }
  void Click(Vcl::TControl* AControl) {
    const Vcl::TPoint at = Centre(AControl);
    Window()->MouseDown(P::umbLeft, at.X, at.Y);
    Window()->MouseUp(P::umbLeft, at.X, at.Y);
  }
  // Adds 17 sheets, SheetE ('A' + 4) to SheetU ('A' + 20). The letters keep the names apart from
  // Sheet2 and Sheet3, and the three sheets of SetUp become 20.
  void Overflow() {
    for (int i = 4; i <= 20; ++i) Book.AddSheet(u"Sheet" + std::u16string(1, static_cast<char16_t>(u'A' + i)));
    Tabs->RefreshTabs();
  }

  std::shared_ptr<P::THeadlessUiBackend> Backend;
  std::unique_ptr<Vcl::TForm> Form;
  // Owned by Form through the constructor's argument: never delete it here, and don't use it after
  // Form is reset.
  TQuadrivonSheetTabs* Tabs = nullptr;
  // Destroyed before Form by member order, but TearDown has freed the form by then, so the linked
  // strip doesn't outlive its workbook.
  TWorkbook Book;
  std::string Events;
};

}  // namespace VclSheetTabsTestFile

namespace VclSheetTabsTestFile {

using namespace VclSheetTabsTestFile;

TEST_F(VclSheetTabs, TabsThatFitLeaveTheArrowsDisabledAndNoMoreButton) {
  EXPECT_EQ(Tabs->Height(), 26);
  EXPECT_EQ(Tabs->Top(), 80 - 26);
  EXPECT_FALSE(Tabs->MoreButton()->Visible());
  EXPECT_EQ(Tabs->ScrollPos(), 0);
  EXPECT_EQ(Tabs->PrevGlyphColor(), 0xC0C0C0u);
  EXPECT_EQ(Tabs->NextGlyphColor(), 0xC0C0C0u);
  // "‹" then "›" at the left, "+" at the right before 0 pixels of padding.
  EXPECT_EQ(Tabs->PrevButton()->Left(), 0);
  EXPECT_EQ(Tabs->NextButton()->Left(), Tabs->PrevButton()->Width());
  EXPECT_EQ(Tabs->NewButton()->Left() + Tabs->NewButton()->Width(), Tabs->Width());
  TSheetTab* first = Tabs->TabOfSheet(0);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->Active);
  EXPECT_EQ(first->Left(), 2);
  // The first tab starts at 2 and a gap of 6 follows it, so the second starts at 2 + width + 6.
  EXPECT_EQ(Tabs->TabOfSheet(1)->Left(), first->Width() + 8);
  EXPECT_FALSE(Tabs->TabOfSheet(1)->Active);
  EXPECT_TRUE(Tabs->TabOfSheet(2)->ShowDivider);
}

TEST_F(VclSheetTabs, OverflowShowsTheMoreButtonWhichPagesAndWraps) {
  Overflow();
  ASSERT_GT(Tabs->MaxScroll(), 0);
  EXPECT_TRUE(Tabs->MoreButton()->Visible());
  EXPECT_EQ(Tabs->MoreButton()->Left() + Tabs->MoreButton()->Width(), Tabs->NewButton()->Left());
  EXPECT_EQ(Tabs->NextGlyphColor(), 0x000000u);
  int pages = 0;
  // The cap of 50 ends the loop if clicks stop advancing; the check after it then fails instead of
  // the test hanging.
  while (Tabs->ScrollPos() < Tabs->MaxScroll() && pages < 50) {
    const int32_t before = Tabs->ScrollPos();
    Click(Tabs->MoreButton());
    // A page is at least 220 pixels, or all that is left: with 150 to go, the step must be 150.
    EXPECT_GE(Tabs->ScrollPos() - before, std::min(220, Tabs->MaxScroll() - before));
    ++pages;
  }
  EXPECT_EQ(Tabs->ScrollPos(), Tabs->MaxScroll());
  EXPECT_EQ(Tabs->NextGlyphColor(), 0xC0C0C0u);
  Click(Tabs->MoreButton());
  EXPECT_EQ(Tabs->ScrollPos(), 0);
  EXPECT_EQ(Tabs->Content()->Left(), 0);
}

TEST_F(VclSheetTabs, HoldingAnArrowRepeatsAfter350AndThenEvery50Milliseconds) {
  Overflow();
  const Vcl::TPoint next = Centre(Tabs->NextButton());
  Window()->MouseDown(P::umbLeft, next.X, next.Y);
  // The press scrolls one step of 100 at once; the timer adds only the repeats. The content panel
  // moves left by the scroll position.
  EXPECT_EQ(Tabs->ScrollPos(), 100);
  EXPECT_EQ(Tabs->Content()->Left(), -100);
  // 349 and then 1 millisecond bracket the delay, so a repeat that comes early fails as well as
  // one that comes late.
  Backend->AdvanceClock(349);
  EXPECT_EQ(Tabs->ScrollPos(), 100);
  Backend->AdvanceClock(1);  // 350 ms
  EXPECT_EQ(Tabs->ScrollPos(), std::min(200, Tabs->MaxScroll()));
  Backend->AdvanceClock(50);  // 400 ms
  EXPECT_EQ(Tabs->ScrollPos(), std::min(300, Tabs->MaxScroll()));
  Window()->MouseUp(P::umbLeft, next.X, next.Y);
  const int32_t released = Tabs->ScrollPos();
  EXPECT_FALSE(Tabs->ScrollTimer()->Enabled());
  // 500 milliseconds would hold ten more repeats if the release had left the timer running.
  Backend->AdvanceClock(500);
  EXPECT_EQ(Tabs->ScrollPos(), released);

  // Held to the end the repeat stops by itself; "‹" at the start does nothing.
  Window()->MouseDown(P::umbLeft, next.X, next.Y);
  // Time for 194 repeats (one at 350 ms, 193 more at 50 ms each), so the end is reached with the
  // button still down and the timer has to stop without a release.
  Backend->AdvanceClock(10000);
  EXPECT_EQ(Tabs->ScrollPos(), Tabs->MaxScroll());
  EXPECT_FALSE(Tabs->ScrollTimer()->Enabled());
  Window()->MouseUp(P::umbLeft, next.X, next.Y);
  Tabs->MoreButtonClick();  // back to 0
  const Vcl::TPoint prev = Centre(Tabs->PrevButton());
  Window()->MouseDown(P::umbLeft, prev.X, prev.Y);
  EXPECT_EQ(Tabs->ScrollPos(), 0);
  EXPECT_FALSE(Tabs->ScrollTimer()->Enabled());
  Window()->MouseUp(P::umbLeft, prev.X, prev.Y);
}

TEST_F(VclSheetTabs, ClicksActivateSheetsAndScrollTheirTabIntoView) {
  Click(Tabs->TabOfSheet(2));
  EXPECT_EQ(Book.ActiveSheetIndex(), 2);
  // The string checks the order too: the tab click is raised before the change.
  EXPECT_EQ(Events, "click2 changed ");
  EXPECT_TRUE(Tabs->TabOfSheet(2)->Active);
  Click(Tabs->TabOfSheet(2));  // the active tab raises both again
  EXPECT_EQ(Events, "click2 changed click2 changed ");
  Click(Tabs->NewButton());
  EXPECT_EQ(Events, "click2 changed click2 changed new ");
  EXPECT_EQ(Book.SheetCount(), 3);  // the strip adds nothing itself

  Overflow();
  Book.SetActiveSheetIndex(Book.SheetCount() - 1);
  Tabs->RefreshTabs();
  TSheetTab* last = Tabs->TabOfSheet(Book.SheetCount() - 1);
  // The tab's right edge meets the viewport's. A tab at 1900, 60 wide, in a viewport of 300 would
  // need a scroll position of 1660.
  EXPECT_EQ(last->Left() + last->Width() - Tabs->ScrollPos(), Tabs->Viewport()->Width());
}

TEST_F(VclSheetTabs, TheWheelScrollsOnlyWhenTheTabsOverflow) {
  EXPECT_FALSE(Tabs->DoMouseWheel(0, 120, {}));
  Overflow();
  // Paging moves away from 0 first, so that scrolling 30 pixels back isn't cut short at the start.
  Tabs->MoreButtonClick();
  const int32_t at = Tabs->ScrollPos();
  EXPECT_TRUE(Tabs->DoMouseWheel(0, 120, {}));
  EXPECT_EQ(Tabs->ScrollPos(), at - 30);
  const Vcl::TPoint over = Centre(Tabs->Viewport());
  Window()->MouseWheel(-240, over.X, over.Y);  // over the tabs: the strip takes it
  // One notch of 120 moves 30 pixels. Two notches the other way add 60 to at - 30, which gives at
  // + 30.
  EXPECT_EQ(Tabs->ScrollPos(), at + 30);
}

TEST_F(VclSheetTabs, HiddenSheetsRightToLeftAndAmpersands) {
  Book.GetSheet(1)->SetVisibility(Quadrivon::svHidden);
  Tabs->RefreshTabs();
  // A hidden sheet has no tab, yet the others keep their workbook indexes: sheet 2 is still asked
  // for as 2 and moves up into second place.
  EXPECT_EQ(Tabs->TabOfSheet(1), nullptr);
  EXPECT_EQ(Tabs->TabOfSheet(2)->Left(), Tabs->TabOfSheet(0)->Width() + 8);
  Tabs->SetShowHiddenSheets(true);
  ASSERT_NE(Tabs->TabOfSheet(1), nullptr);
  EXPECT_TRUE(Tabs->TabOfSheet(1)->Hidden);

  Book.GetSheet(0)->SetRightToLeft(true);
  Tabs->RefreshTabs();
  EXPECT_GT(Tabs->TabOfSheet(0)->Left(), Tabs->TabOfSheet(2)->Left());

  Book.GetSheet(2)->SetName(u"R&D");
  Tabs->RefreshTabs();
  // The VCL commonly reads an ampersand in a caption as a shortcut mark; here it has to come
  // through as typed.
  EXPECT_EQ(Tabs->TabOfSheet(2)->FittedCaption(), u"R&D");
  Book.GetSheet(2)->SetName(std::u16string(200, u'W'));
  Tabs->RefreshTabs();
  EXPECT_GT(Tabs->TabOfSheet(2)->Width(), 1000);  // no maximum width
}

TEST_F(VclSheetTabs, TheActiveTabPaintsItsBodyAccentAndACaptionThatContrasts) {
  Quadrivon::TQuadrivonUiTheme theme;
  theme.SetTabActive(0x000000);
  // VCL colours are 0x00BBGGRR, so this is red.
  theme.SetTabAccent(0x0000FF);
  Tabs->ApplyTheme(&theme);
  Form->UpdateWindow();
  TSheetTab* active = Tabs->TabOfSheet(0);
  // The bar covers rows Height - 4 and Height - 3, so the first sample hits its lower row, and 20
  // pixels across is past the inset of 16.
  const Vcl::TPoint origin = active->ClientToWindow({0, 0});
  // The accent bar: 2 px high, 2 px above the bottom, 16 px in from each side at 96 DPI.
  EXPECT_EQ(Window()->PixelColor(origin.X + 20, origin.Y + active->Height() - 3), 0x0000FFu);
  EXPECT_EQ(Window()->PixelColor(origin.X + 5, origin.Y + 2), 0x000000u);  // the body
  // One pure white pixel is enough; blended glyph edges don't count. The bottom 6 rows, where the
  // accent bar lies, are left out.
  bool white = false;
  for (int32_t x = 0; x < active->Width() && !white; ++x)
    for (int32_t y = 0; y < active->Height() - 6 && !white; ++y)
      white = Window()->PixelColor(origin.X + x, origin.Y + y) == 0xFFFFFFu;
  EXPECT_TRUE(white);  // a white caption on the black body
  EXPECT_EQ(Tabs->Color, theme.TabBarBackground());
}

TEST_F(VclSheetTabs, TheSplitterDragsTheStripBetweenItsLimits) {
  Tabs->SetAlign(Vcl::alNone);
  auto* bottom = new Vcl::TPanel(Form.get());
  bottom->BevelOuter = Vcl::bvNone;
  bottom->SetParent(Form.get());
  bottom->SetBounds(0, 40, 400, 26);
  Tabs->SetParent(bottom);
  Tabs->SetAlign(Vcl::alLeft);
  Tabs->SetBounds(0, 0, 200, 26);
  auto* splitter = new TQuadrivonTabSplitter(Form.get());
  splitter->SetParent(bottom);
  splitter->SetAlign(Vcl::alLeft);
  splitter->ResizeControl = Tabs;
  int moved = 0;
  splitter->OnMoved = [&](Vcl::TComponent*) { ++moved; };
  // Both controls are aligned left, so this layout puts the splitter right after the strip's 200
  // pixels.
  bottom->AlignControls();
  ASSERT_EQ(splitter->Left(), 200);

  const Vcl::TPoint grip = Centre(splitter);
  Window()->MouseDown(P::umbLeft, grip.X, grip.Y);
  EXPECT_TRUE(splitter->Dragging());
  Window()->MouseMove(grip.X, grip.Y);
  EXPECT_EQ(moved, 0);  // no change, no event
  Window()->MouseMove(grip.X - 1000, grip.Y);
  // 200 - 1000 would be negative; the width stops at 80. The other way it stops at 342, which
  // leaves 48 pixels beside the splitter's 10.
  EXPECT_EQ(Tabs->Width(), 80);
  Window()->MouseMove(grip.X + 1000, grip.Y);
  EXPECT_EQ(Tabs->Width(), 400 - 10 - 48);
  EXPECT_EQ(moved, 2);
  Window()->MouseUp(P::umbLeft, grip.X + 1000, grip.Y);
  EXPECT_FALSE(splitter->Dragging());
  EXPECT_FALSE(splitter->ParentLocked());

  // A lost capture ends the drag as a release does.
  const Vcl::TPoint again = Centre(splitter);
  // The grip is taken afresh because the first drag moved the splitter.
  Window()->MouseDown(P::umbLeft, again.X, again.Y);
  EXPECT_TRUE(splitter->ParentLocked());
  Tabs->SetMouseCapture(true);  // another control takes the mouse
  EXPECT_FALSE(splitter->Dragging());
  EXPECT_FALSE(splitter->ParentLocked());
}

TEST_F(VclSheetTabs, TearingDownWhileTheRepeatRuns) {
  Overflow();
  const Vcl::TPoint next = Centre(Tabs->NextButton());
  Window()->MouseDown(P::umbLeft, next.X, next.Y);
  ASSERT_TRUE(Tabs->ScrollTimer()->Enabled());
  // The button is still down and the repeat is running. The strip is freed here, so only Backend
  // may be used afterwards.
  Form.reset();
  Backend->AdvanceClock(1000);
  EXPECT_EQ(Backend->ActiveTimerCount(), 0u);
}

}  // namespace VclSheetTabsTestFile
