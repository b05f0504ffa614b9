// The grid view on the headless backend: layout and scroll bars, invalidation, painting through
// TVclGridCanvas, mouse, wheel and keys translated to the controller, and in-place editing with
// point mode and data validation.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>

#include "GridViewFixture.hpp"
#include "Quadrivon.Clipboard.hpp"
#include "Quadrivon.GridView.hpp"
#include "Quadrivon.Grid.SheetRenderer.hpp"
#include "Quadrivon.Platform.Clipboard.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Quadrivon.VclCanvas.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"
#include "Vcl.Dialogs.hpp"

namespace VclGridViewTestFile {

using namespace Quadrivon;
using Quadrivon::Vcl::TQuadrivonGridView;
namespace P = Quadrivon::Platform;

namespace {

// Adds nothing to the shared fixture and only gives these tests their own suite name. View, Sheet,
// Form, Backend and the helpers Window, Click, CellCentre and CellText come from the base class.
class VclGridView : public QdvTest::GridViewFixture {};

}  // namespace

// The view is 424 by 344 pixels. The vertical bar takes 24 of the width and the horizontal bar 22
// of the height, which leaves 400 by 322 for the grid.
TEST_F(VclGridView, GridAreaLeavesRoomForTheBarsWhichDoNotScaleWithDpi) {
  EXPECT_EQ(View->GridClientRect().Right, 400);
  EXPECT_EQ(View->GridClientRect().Bottom, 322);
  EXPECT_FLOAT_EQ(C().Viewport().FClientWidth, 400.0f);
  // Hiding the vertical bar gives its 24 pixels back to the width, while the height still gives up
  // 22 for the horizontal bar.
  View->SetShowVertScrollBar(false);
  EXPECT_EQ(View->GridClientRect().Right, 424);
  EXPECT_EQ(View->GridClientRect().Bottom, 322);
  EXPECT_FALSE(View->VertScrollBar()->Visible());
  // A width of zero is raised to one, so the width alone cannot remove the header band; the
  // sheet's ShowHeaders setting does that.
  View->SetRowHeaderWidth(0);
  EXPECT_EQ(View->RowHeaderWidth(), 1);
  // A sheet without headers has no header bands whatever the widths say.
  Sheet->SetShowHeaders(false);
  // The viewport takes the header setting over in this call, so the band sizes are read after it.
  View->SyncViewSettings();
  EXPECT_EQ(C().Viewport().FHeaderWidth, 0.0f);
  EXPECT_EQ(C().Viewport().FHeaderHeight, 0.0f);
}

TEST_F(VclGridView, ScrollBarsFollowTheViewportAndAGrowRequestOfZeroGrowsByOne) {
  // Writing the scroll offset directly goes past the view, so SyncViewSettings has to follow
  // before the bar's numbers mean anything.
  C().Viewport().FScrollY = C().Viewport().ScrollYForTopRow(90, Sheet);
  View->SyncViewSettings();
  const TVisibleRange vis = C().GetScrollableVisibleRange();
  auto* bar = View->VertScrollBar();
  EXPECT_EQ(bar->Min(), 1);
  EXPECT_EQ(bar->Max(), C().GetScrollExtentRow());
  // Both ends of the visible range are inclusive, hence the + 1.
  EXPECT_EQ(bar->PageSize(), vis.EndRow - vis.StartRow + 1);
  // The position is the first visible row, but capped so that a whole page still fits below it:
  // with Max 100 and a page of 30 the cap is 71.
  EXPECT_EQ(bar->Position(), std::min(bar->Max() - bar->PageSize() + 1, vis.StartRow));
  const int32_t before = C().GetScrollExtentRow();
  // A request for zero more rows still adds one, and the bar's Max follows the extent at once,
  // without another sync.
  bar->OnGrowRequest(bar, 0);
  EXPECT_EQ(C().GetScrollExtentRow(), before + 1);
  EXPECT_EQ(bar->Max(), before + 1);
  // Moving the bar scrolls the sheet and tells the owner.
  int viewportChanges = 0;
  // The handler is set before the offset is reset and synced, so the count of one covers those
  // steps too. A sync that raised the event besides the bar's own move would fail here.
  View->OnViewportChanged = [&](::Vcl::TComponent*) { ++viewportChanges; };
  C().Viewport().FScrollY = 0;
  View->SyncViewSettings();
  bar->SetPosition(5);
  EXPECT_EQ(bar->Position(), 5);
  EXPECT_EQ(C().GetScrollableVisibleRange().StartRow, 5);
  EXPECT_EQ(viewportChanges, 1);
}

// The height adds up as 22 for the header, 580 for 29 rows of 20 and 22 for the horizontal bar.
// The partly visible row counts towards the page, which makes it 30.
TEST_F(VclGridView, ScrollBarPositionForExtent100With30RowsVisibleFromRow90) {
  // 29 whole rows of 20 px and a part of the next below a 22 px header: a page of 30.
  View->SetBounds(0, 0, 424, 22 + 580 + 22);
  // Content down to row 71 gives an extent of 71 + 30 - 1 = 100 rows.
  Sheet->SetCellValue(TCellAddress::Create(1, 71), TCellValue::FromNumber(1));
  // Row 90 at the top lies past the last position the bar allows, so the cap decides the result
  // and not the scroll offset.
  C().Viewport().FScrollY = C().Viewport().ScrollYForTopRow(90, Sheet);
  View->SyncViewSettings();
  auto* bar = View->VertScrollBar();
  // The expected 100 and 71 below both build on a page of 30, so the test stops here if the page
  // differs.
  ASSERT_EQ(bar->PageSize(), 30);
  EXPECT_EQ(bar->Max(), 100);
  // The position is the smaller of 71 and the first visible row. With that row at 71 or later, the
  // result has to be 71.
  EXPECT_GE(C().GetScrollableVisibleRange().StartRow, 71);
  EXPECT_EQ(bar->Position(), 71);  // never past Max - PageSize + 1
}

// A negative delta scrolls down by a quarter pixel per unit, and the fraction is dropped rather
// than rounded: 119 / 4 = 29.75 gives 29, and 3 / 4 = 0.75 gives no movement.
TEST_F(VclGridView, WheelScrollsAQuarterPixelPerUnitTruncated) {
  struct {
    int32_t Delta;
    float Pixels;
  } cases[] = {{-120, 30.0f}, {-119, 29.0f}, {-4, 1.0f}, {-3, 0.0f}};
  for (const auto& c : cases) {
    // Each case starts from the top again, otherwise the distances would add up.
    C().Viewport().FScrollY = 0;
    Window()->MouseWheel(c.Delta, 100, 100);
    EXPECT_FLOAT_EQ(C().Viewport().FScrollY, c.Pixels) << c.Delta;
  }
}

// With the bar on the left the grid area starts at x = 24, so mouse positions in the window must
// have 24 taken off before they are matched to cells.
TEST_F(VclGridView, RightToLeftSheetPutsTheVerticalBarLeftAndShiftsClicks) {
  Sheet->SetRightToLeft(true);
  View->SyncViewSettings();
  EXPECT_EQ(View->GridClientRect().Left, 24);
  EXPECT_EQ(View->VertScrollBar()->Left(), 0);
  // The hit test works in grid coordinates: window x 30 less the bar's 24 is 6. The click below
  // uses 30 and must reach the same cell.
  const TGridHitTest expected = C().HitTest(6, 100);
  // A hit on a header would carry no cell to compare with, so the test needs a real cell at this
  // point.
  ASSERT_EQ(expected.Area, haCell);
  Window()->MouseDown(P::umbLeft, 30, 100);
  Window()->MouseUp(P::umbLeft, 30, 100);
  EXPECT_EQ(C().Selection().ActiveCol(), expected.Col);
  EXPECT_EQ(C().Selection().ActiveRow(), expected.Row);
}

// The selection moves from A1 to B2. The repainted rectangle covers both cells, is stretched to
// the left and top edges so that it takes in the header bands, and runs 6 pixels past B2, rounded
// up to whole pixels.
TEST_F(VclGridView, SelectionChangesInvalidateTheUnionOfBothCellsWidenedAndStretched) {
  // Starts from an empty rectangle, so that what is read later comes from the click alone.
  View->ClearInvalidated();
  int selectionChanges = 0;
  View->OnSelectionChanged = [&](::Vcl::TComponent*) { ++selectionChanges; };
  Click(2, 2);
  // One click may raise the event more than once, so the test asks for at least one.
  EXPECT_GE(selectionChanges, 1);
  const TGridRect b2 = C().GetCellRect(2, 2);
  const ::Vcl::TRect r = View->InvalidatedRect();
  EXPECT_EQ(r.Left, 0);
  EXPECT_EQ(r.Top, 0);
  EXPECT_EQ(r.Right, static_cast<int32_t>(std::ceil(b2.Right + 6)));
  EXPECT_EQ(r.Bottom, static_cast<int32_t>(std::ceil(b2.Bottom + 6)));
  // A whole column repaints the grid area.
  View->ClearInvalidated();
  C().Selection().SetActiveRange(TGridSelection::EntireColumnRange(3, 3), 3, 1);
  // The selection being left is the whole of column C. Although the click lands on one cell, the
  // old range makes the repaint cover the complete grid area.
  Click(4, 4);
  EXPECT_EQ(View->InvalidatedRect().Right, View->GridClientRect().Right);
  EXPECT_EQ(View->InvalidatedRect().Bottom, View->GridClientRect().Bottom);
}

// BeginUpdate holds back the repaint but not the bookkeeping: the address of the changed cell is
// known at once, while the invalidated rectangle stays empty until EndUpdate.
TEST_F(VclGridView, ChangesDuringAnUpdateRepaintOnceAtTheEnd) {
  View->ClearInvalidated();
  View->BeginUpdate();
  Sheet->SetCellValue(TCellAddress::Create(3, 3), TCellValue::FromNumber(5));
  EXPECT_TRUE(View->InvalidatedRect().Right == 0);
  EXPECT_TRUE(View->HasLastCellChange());
  EXPECT_EQ(View->LastChangeAddress(), TCellAddress::Create(3, 3));
  View->EndUpdate();
  // The end of the update repaints the whole grid area and not just C3, the one cell that changed.
  EXPECT_EQ(View->InvalidatedRect().Right, View->GridClientRect().Right);
  EXPECT_EQ(View->InvalidatedRect().Bottom, View->GridClientRect().Bottom);
}

// Renders the same state a second time into a bitmap and compares it with the window pixel by
// pixel. The bitmap is 400 by 322, the grid area without the bars, so the bars stay out of the
// comparison.
TEST_F(VclGridView, PaintIsTheSheetRendererThroughTheVclCanvas) {
  Sheet->SetCellValue(TCellAddress::Create(1, 1), TCellValue::FromText(u"Hello"));
  Sheet->SetCellValue(TCellAddress::Create(2, 3), TCellValue::FromNumber(42));
  Click(2, 3);
  // Update paints at once, so the window's pixels are current before they are read.
  Form->Invalidate();
  Window()->Update();
  ::Vcl::TBitmap expected(400, 322);
  {
    // The canvas lives in a block of its own and is gone before the bitmap's pixels are read.
    Quadrivon::Vcl::TVclGridCanvas canvas(&expected.Canvas(), 96, true, 0, 0);
    TGridRenderer::RenderSheet(&C(), &canvas, TGridRect::Create(0, 0, 400, 322));
  }
  int64_t differing = 0, ink = 0;
  for (int32_t y = 0; y < 322; ++y)
    for (int32_t x = 0; x < 400; ++x) {
      // Each comparison yields 0 or 1, so the sums count pixels.
      differing += Window()->PixelColor(x, y) != expected.Pixel(x, y);
      ink += expected.Pixel(x, y) != 0xFFFFFF;
    }
  // Two blank pictures would match as well. Asking for more than 1000 pixels that are not white
  // shows that something was drawn.
  EXPECT_GT(ink, 1000);
  EXPECT_EQ(differing, 0);
}

// A typed character opens the editor in enter mode and becomes its first text. Enter then writes
// the cell and moves one row down.
TEST_F(VclGridView, TypingStartsAnEnterEditAndEnterCommitsOneUndoStep) {
  int starts = 0, commits = 0, changes = 0;
  View->OnEditStart = [&](::Vcl::TComponent*) { ++starts; };
  View->OnEditCommit = [&](::Vcl::TComponent*) { ++commits; };
  View->OnCellChanged = [&](::Vcl::TComponent*) { ++changes; };
  Window()->TypeText(u"7");
  ASSERT_TRUE(View->IsEditingNow());
  EXPECT_EQ(C().EditMode(), emEnter);
  EXPECT_EQ(View->GetEditPlainText(), u"7");
  // The first character must not be selected, otherwise the 5 typed next would replace the 7
  // instead of following it.
  EXPECT_EQ(View->Editor()->SelLength(), 0);
  Window()->TypeText(u"5");
  Window()->KeyDown(::Vcl::VK_RETURN);
  EXPECT_FALSE(View->IsEditingNow());
  EXPECT_EQ(CellText(1, 1), u"75");
  EXPECT_EQ(C().Selection().ActiveRow(), 2);
  // Two characters were typed, yet start, commit and cell change are each raised once for the
  // whole edit.
  EXPECT_EQ((std::tuple{starts, commits, changes}), (std::tuple{1, 1, 1}));
  // One Ctrl+Z empties A1 although A2 is active by now, so the entry is a single undo step that
  // does not depend on the selection.
  Window()->KeyDown('Z', P::usCtrl);
  EXPECT_EQ(CellText(1, 1), u"");
}

// F2 loads the formula text and not its result, 3. Escape must end the edit in the view and in the
// edit state behind it, which is why both are asked.
TEST_F(VclGridView, F2ShowsTheFormulaAndEscapeCancels) {
  Sheet->SetCellValue(TCellAddress::Create(1, 1), TCellValue::FromFormula(u"=1+2"));
  Window()->KeyDown(::Vcl::VK_F2);
  ASSERT_TRUE(View->IsEditingNow());
  EXPECT_EQ(C().EditMode(), emEdit);
  EXPECT_EQ(View->GetEditPlainText(), u"=1+2");
  int cancels = 0;
  View->OnEditCancel = [&](::Vcl::TComponent*) { ++cancels; };
  Window()->KeyDown(::Vcl::VK_ESCAPE);
  EXPECT_FALSE(View->IsEditingNow());
  EXPECT_FALSE(C().IsEditing());
  EXPECT_EQ(cancels, 1);
}

// Enter with Alt adds a line feed, while Enter alone commits. The emoji is two UTF-16 units, and
// one Backspace has to remove both, as half a pair is not valid text.
TEST_F(VclGridView, AltEnterInsertsALineFeedAndSurrogatePairsStayWhole) {
  Window()->TypeText(u"a");
  Window()->KeyDown(::Vcl::VK_RETURN, P::usAlt);
  Window()->TypeText(u"b\U0001F600");
  EXPECT_EQ(View->GetEditPlainText(), u"a\nb\U0001F600");
  Window()->KeyDown(::Vcl::VK_BACK);
  EXPECT_EQ(View->GetEditPlainText(), u"a\nb");
  Window()->KeyDown(::Vcl::VK_RETURN);
  // The line feed is kept in the stored cell text, not just in the editor.
  EXPECT_EQ(Sheet->GetCellAt(1, 1).Value.Text, u"a\nb");
}

// While a formula is open where a reference can stand, the arrows choose cells instead of ending
// the edit. The first Up starts from the edited cell B5 and writes B4.
TEST_F(VclGridView, ArrowKeysPointAtCellsWhileTypingAFormula) {
  Click(2, 5);
  Window()->TypeText(u"=SUM(");
  Window()->KeyDown(::Vcl::VK_UP);
  EXPECT_EQ(View->GetEditPlainText(), u"=SUM(B4");
  // A further arrow replaces the reference just written, so B4 becomes B3 and no second one is
  // added.
  Window()->KeyDown(::Vcl::VK_UP);
  EXPECT_EQ(View->GetEditPlainText(), u"=SUM(B3");
  // Shift keeps B3 as the anchor and moves the other end to B2. The range is written from its
  // upper cell down, as B2:B3.
  Window()->KeyDown(::Vcl::VK_UP, P::usShift);
  EXPECT_EQ(View->GetEditPlainText(), u"=SUM(B2:B3");
  // The closing bracket ends point mode, and after the plus a new reference may begin. It starts
  // from B5 again and not from the last pointed cell, so Up gives B4.
  Window()->TypeText(u")+");
  EXPECT_FALSE(C().IsPointMode());
  Window()->KeyDown(::Vcl::VK_UP);
  EXPECT_EQ(View->GetEditPlainText(), u"=SUM(B2:B3)+B4");
  Window()->KeyDown(::Vcl::VK_RETURN);
  EXPECT_EQ(std::u16string(Sheet->GetCellAt(2, 5).Value.Formula), u"=SUM(B2:B3)+B4");
}

// The rule covers A1 alone. Left at its default, the error style refuses a value outside the list,
// the warning style asks the user, and a handler can decide in place of the box.
TEST_F(VclGridView, ListValidationRefusesOrAsksByErrorStyle) {
  TDataValidationRule rule;
  rule.Ranges.push_back(TCellRange::Create(1, 1, 1, 1));
  rule.ValidationType = dvtList;
  rule.Formula1 = u"\"A,B\"";
  rule.ShowErrorMessage = true;
  rule.Error = u"Pick A or B.";
  Sheet->Validations().AddRule(rule);
  Window()->TypeText(u"C");
  Window()->KeyDown(::Vcl::VK_RETURN);
  ASSERT_EQ(Backend->DialogTexts().size(), 1u);
  EXPECT_EQ(Backend->DialogTexts()[0], u"Pick A or B.");
  // A refused value stays in the editor for correction and the cell remains empty. Escape then
  // leaves that edit so the next part starts afresh.
  EXPECT_TRUE(View->IsEditingNow());
  EXPECT_TRUE(C().IsEditing());
  EXPECT_EQ(CellText(1, 1), u"");
  Window()->KeyDown(::Vcl::VK_ESCAPE);

  // Takes the first rule away, so that the next entry is judged by the warning rule alone.
  Sheet->Validations().Clear();
  rule.ErrorStyle = dvesWarning;
  Sheet->Validations().AddRule(rule);
  // The answer is queued before Enter, because the box opens and is answered while that key is
  // being handled.
  Backend->PushMessageDialogAnswer(0);  // Yes
  Window()->TypeText(u"C");
  Window()->KeyDown(::Vcl::VK_RETURN);
  EXPECT_FALSE(C().IsEditing());
  EXPECT_EQ(CellText(1, 1), u"C");

  // A handler that decides keeps the box away.
  C().Selection().SetActiveRange(TCellRange::Create(1, 1, 1, 1), 1, 1);
  // AHandled keeps the box away and AAccept lets the value through, so D is stored although the
  // list does not contain it.
  View->OnDataValidation = [](::Vcl::TComponent*, int32_t, int32_t, const std::u16string&, const TDataValidationRule&,
                              const std::u16string&, const std::u16string&, TDataValidationErrorStyle, bool& AAccept,
                              bool& AHandled) {
    AAccept = true;
    AHandled = true;
  };
  // Earlier parts have already shown boxes, so the test compares with the count taken here instead
  // of with zero.
  const size_t boxes = Backend->DialogTexts().size();
  Window()->TypeText(u"D");
  Window()->KeyDown(::Vcl::VK_RETURN);
  EXPECT_EQ(CellText(1, 1), u"D");
  EXPECT_EQ(Backend->DialogTexts().size(), boxes);
}

// Three things can stop an edit: the view's ReadOnly flag, sheet protection over a locked cell,
// and the OnBeforeEdit handler. Each is lifted before the next is tried, so that a refusal has one
// cause.
TEST_F(VclGridView, ReadOnlyViewsAndLockedCellsOfProtectedSheetsDoNotEdit) {
  View->ReadOnly = true;
  Window()->TypeText(u"1");
  EXPECT_FALSE(C().IsEditing());
  View->ReadOnly = false;
  Sheet->SetProtected(true);  // every cell is locked by default
  Window()->TypeText(u"1");
  EXPECT_FALSE(C().IsEditing());
  Sheet->SetProtected(false);
  bool asked = false;
  View->OnBeforeEdit = [&](::Vcl::TComponent*, int32_t, int32_t, bool& AAllowed) {
    asked = true;
    AAllowed = false;
  };
  Window()->TypeText(u"1");
  // Shows that the attempt reached the handler, so the refusal is the handler's own.
  EXPECT_TRUE(asked);
  EXPECT_FALSE(C().IsEditing());
}

// Two presses with no time between them count as a double click. The event comes at once, but the
// editor opens only when a posted message is handled.
TEST_F(VclGridView, DoubleClickOpensTheEditorThroughThePostedMessage) {
  Sheet->SetCellValue(TCellAddress::Create(2, 2), TCellValue::FromNumber(12));
  int dbl = 0;
  // Adds one only if sheet index, column and row are those of B2, so a double click reported for
  // another cell would leave the count at zero.
  View->OnCellDblClick = [&](::Vcl::TComponent*, int32_t ASheet, int32_t ACol, int32_t ARow, ::Vcl::TMouseButton,
                             ::Vcl::TShiftState) { dbl += ASheet == 0 && ACol == 2 && ARow == 2; };
  const auto p = CellCentre(2, 2);
  Window()->MouseDown(P::umbLeft, p.X, p.Y);
  Window()->MouseUp(P::umbLeft, p.X, p.Y);
  Window()->MouseDown(P::umbLeft, p.X, p.Y);
  Window()->MouseUp(P::umbLeft, p.X, p.Y);
  EXPECT_EQ(dbl, 1);
  EXPECT_FALSE(View->IsEditingNow());  // not before the message arrives
  Backend->ProcessAll();
  ASSERT_TRUE(View->IsEditingNow());
  EXPECT_EQ(View->GetEditPlainText(), u"12");
  // The two characters of 12 are selected, so the 9 typed next replaces them and the cell ends up
  // as 9 instead of 129.
  EXPECT_EQ(View->Editor()->SelLength(), 2);
  // A click elsewhere (clear of the font bar under the editor) commits.
  Window()->TypeText(u"9");
  // Lets a second pass, so that the next press is not paired with the earlier clicks.
  Backend->AdvanceClock(1000);
  Click(4, 10);
  EXPECT_EQ(CellText(2, 2), u"9");
  EXPECT_EQ(C().Selection().ActiveCol(), 4);
}

TEST_F(VclGridView, CompletionOffersSumFirstAndEnterInsertsItWithoutTakingTheFocus) {
  Window()->TypeText(u"=SU");
  auto& popup = View->FormulaAssist();
  ASSERT_TRUE(popup.Visible());
  // Held by reference, so the check after the next letter reads the narrowed list.
  const auto& items = popup.List()->Items;
  EXPECT_LE(items.size(), 12u);
  EXPECT_NE(std::find(items.begin(), items.end(), u"SUM"), items.end());
  // The list is sorted; one more letter puts SUM first and selected.
  Window()->TypeText(u"M");
  ASSERT_TRUE(popup.Visible());
  EXPECT_EQ(items[static_cast<size_t>(popup.List()->ItemIndex())], u"SUM");
  EXPECT_TRUE(View->Editor()->Focused());
  // With the list open, Enter takes the selected name and adds the opening bracket. The edit goes
  // on instead of being committed.
  Window()->KeyDown(::Vcl::VK_RETURN);
  EXPECT_EQ(View->GetEditPlainText(), u"=SUM(");
  EXPECT_FALSE(popup.Visible());
  EXPECT_TRUE(View->IsEditingNow());
  // The editor has to keep the focus throughout, since the keys that follow must still reach it.
  EXPECT_TRUE(View->Editor()->Focused());
  Window()->TypeText(u"1,2)");
  Window()->KeyDown(::Vcl::VK_ESCAPE);
  EXPECT_FALSE(View->IsEditingNow());
}

// Near the form's bottom the list opens above the editor, inside the form.
TEST_F(VclGridView, CompletionNearTheBottomOpensAboveTheEditor) {
  // Editor and list both move between the two parts, so the positions are measured anew at each
  // call, in screen coordinates.
  const auto editorAt = [&] { return View->Editor()->ClientToScreen({0, 0}).Y; };
  const auto listAt = [&] { return View->FormulaAssist().Form()->Top(); };
  Window()->TypeText(u"=SU");
  ASSERT_TRUE(View->FormulaAssist().Visible());
  EXPECT_GE(listAt(), editorAt() + View->Editor()->Height());  // room below: under the editor
  // The first Escape closes the list and the second cancels the edit.
  Window()->KeyDown(::Vcl::VK_ESCAPE);
  Window()->KeyDown(::Vcl::VK_ESCAPE);
  // The last row of the visible range may be cut off by the edge, so the row before it is used.
  const int32_t lastRow = C().GetScrollableVisibleRange().EndRow - 1;
  Click(2, lastRow);
  Window()->TypeText(u"=SU");
  ASSERT_TRUE(View->FormulaAssist().Visible());
  const int32_t formBottom = Form->ClientToScreen({0, 0}).Y + Form->ClientHeight();
  EXPECT_LE(listAt() + View->FormulaAssist().Form()->Height(), editorAt());
  EXPECT_LE(listAt() + View->FormulaAssist().Form()->Height(), formBottom);
}

// The copy is made before the sheet is protected. The refused paste shows one message, leaves C3
// empty and raises no change event.
TEST_F(VclGridView, PasteOntoALockedCellIsRefusedWithAMessage) {
  Sheet->SetCellValue(TCellAddress::Create(1, 1), TCellValue::FromText(u"copied"));
  Window()->KeyDown('C', P::usCtrl);
  Sheet->SetProtected(true);
  Click(3, 3);
  int changes = 0;
  View->OnCellChanged = [&](::Vcl::TComponent*) { ++changes; };
  Window()->KeyDown('V', P::usCtrl);
  ASSERT_EQ(Backend->DialogTexts().size(), 1u);
  EXPECT_EQ(Backend->DialogTexts()[0], Quadrivon::Vcl::TQuadrivonClipboard::ProtectedMessage);
  EXPECT_EQ(Sheet->GetCellAt(3, 3).Value.Kind, cvkEmpty);
  EXPECT_EQ(changes, 0);
  // The refusal leaves the clipboard as it was, so the same key works once the protection is off.
  Sheet->SetProtected(false);
  Window()->KeyDown('V', P::usCtrl);
  EXPECT_EQ(CellText(3, 3), u"copied");
  EXPECT_EQ(changes, 1);
}

// Row outlines widen the row header and column outlines make the column header taller. Automatic
// width is switched off so that the base stays at 40.
TEST_F(VclGridView, HeaderBandsGrowByTheOutlineGuttersAndScaleWithDpi) {
  View->SetAutoRowHeaderWidth(false);
  const float width = C().Viewport().FHeaderWidth, height = C().Viewport().FHeaderHeight;
  EXPECT_EQ(width, 40.0f);
  EXPECT_EQ(height, 22.0f);
  Sheet->Sizing().SetRowOutlineLevel(2, 1);
  Sheet->Sizing().SetColOutlineLevel(2, 1);
  View->SyncViewSettings();
  const int32_t rowGutter = Sheet->Sizing().OutlineGutterPixels(96);
  const int32_t colGutter = Sheet->Sizing().OutlineColGutterPixels(96);
  ASSERT_GT(rowGutter, 0);
  ASSERT_GT(colGutter, 0);
  EXPECT_EQ(C().Viewport().FHeaderWidth, width + static_cast<float>(rowGutter));
  EXPECT_EQ(C().Viewport().FHeaderHeight, height + static_cast<float>(colGutter));
  // The column header itself starts below its gutter, so its top equals the gutter's height.
  EXPECT_EQ(C().Viewport().FColHeaderTop, static_cast<float>(colGutter));
  // At 192 DPI the bands double; the scroll bars keep their pixel sizes.
  Window()->SetPixelsPerInch(192);
  View->SyncViewSettings();
  // The base of 22 doubles to 44, and the gutter is asked for at 192 DPI instead of being doubled
  // here.
  EXPECT_EQ(C().Viewport().FHeaderHeight, 44.0f + static_cast<float>(Sheet->Sizing().OutlineColGutterPixels(192)));
  EXPECT_EQ(View->VertScrollBar()->Width(), 24);
  EXPECT_EQ(View->HorzScrollBar()->Height(), 22);
}

// Paints, scrolls and types into a view without any area, then tries the longest cell text. Much
// of the test is that these calls return at all.
TEST_F(VclGridView, BadSizesAndInputStayDefined) {
  View->SetBounds(0, 0, 0, 0);
  EXPECT_EQ(View->GridClientRect().Right, 0);
  Window()->Update();
  Window()->MouseWheel(-120000, 0, 0);
  Window()->TypeText(u"\xDC00x");  // a lone low surrogate is dropped
  // Whether the remaining x opens an edit is left open. If it does, the lone surrogate must not be
  // in the text.
  if (View->IsEditingNow()) {
    EXPECT_EQ(View->GetEditPlainText().find(u'\xDC00'), std::u16string::npos);
  }
  View->SetBounds(0, 0, 424, 344);
  View->CancelInplaceEdit();
  Sheet->SetCellValue(TCellAddress::Create(1, 1), TCellValue::FromText(std::u16string(32767, u'x')));
  Window()->KeyDown(::Vcl::VK_F2);
  ASSERT_TRUE(View->IsEditingNow());
  // Without this key the y would replace the selected text and the length limit would not be
  // reached.
  Window()->KeyDown(::Vcl::VK_END);  // F2 selected everything
  Window()->TypeText(u"y");          // past the longest cell text: refused
  EXPECT_EQ(View->GetEditPlainText().size(), 32767u);
  Form->Invalidate();
  Window()->Update();
}

// The pointer rests at y = 320, just inside the area's lower edge at 322. From there time drives
// the scrolling, so the test moves the clock and not the mouse.
TEST_F(VclGridView, DraggingPastTheBottomEdgeAutoScrollsAndExtendsTheSelection) {
  const auto p = CellCentre(2, 2);
  Window()->MouseDown(P::umbLeft, p.X, p.Y);
  Window()->MouseMove(p.X, 320, P::usLeft);  // at the bottom edge of the grid area
  int viewportChanges = 0;
  // Set after the mouse move, so the count holds only what the timer causes.
  View->OnViewportChanged = [&](::Vcl::TComponent*) { ++viewportChanges; };
  Backend->AdvanceClock(600);
  EXPECT_GT(C().Viewport().FScrollY, 0.0f);
  EXPECT_GT(viewportChanges, 0);
  // Normalize puts the corners in order, so StartRow is the upper row whichever way the drag went.
  const TCellRange sel = C().Selection().GetAllRanges().front().Normalize();
  EXPECT_EQ(sel.StartRow, 2);
  EXPECT_GT(sel.EndRow, C().GetScrollableVisibleRange().StartRow);
  Window()->MouseUp(P::umbLeft, p.X, 320);
  // After the release another 600 ms must leave the offset unchanged, which shows that the
  // scrolling has stopped.
  const float stopped = C().Viewport().FScrollY;
  Backend->AdvanceClock(600);
  EXPECT_EQ(C().Viewport().FScrollY, stopped);
}

TEST_F(VclGridView, EditorCopiesAndPastesPlainTextAndUndoesItsOwnSteps) {
  Window()->TypeText(u"abc");
  // The arguments are start and length, so this selects ab.
  View->Editor()->SetSelection(0, 2);
  Window()->KeyDown('C', P::usCtrl);
  std::u16string copied;
  ASSERT_TRUE(Quadrivon::Platform::Clipboard().TryGetText(copied));
  EXPECT_EQ(copied, u"ab");
  Window()->KeyDown(::Vcl::VK_END);
  Quadrivon::Platform::Clipboard().SetText(u"x\r\ny");
  Window()->KeyDown('V', P::usCtrl);
  // The pasted CR LF pair becomes a single line feed. The paste is one undo step, so one undo
  // returns to abc and one redo brings it back.
  EXPECT_EQ(View->GetEditPlainText(), u"abcx\ny");
  EXPECT_TRUE(View->TryInplaceUndo());
  EXPECT_EQ(View->GetEditPlainText(), u"abc");
  EXPECT_TRUE(View->TryInplaceRedo());
  EXPECT_EQ(View->GetEditPlainText(), u"abcx\ny");
}

// The text has a single line, so there is no line above or below to go to. From position 3 of 6,
// Shift+Up selects the first three characters and Shift+Down the last three, and the edit stays
// open.
TEST_F(VclGridView, ShiftUpAndShiftDownSelectTowardsTheEndsOfTheText) {
  Sheet->SetCellValue(TCellAddress::Create(1, 1), TCellValue::FromText(u"abcdef"));
  Window()->KeyDown(::Vcl::VK_F2);
  struct {
    uint16_t Key;
    int32_t Start, Length;
  } cases[] = {{::Vcl::VK_UP, 0, 3}, {::Vcl::VK_DOWN, 3, 3}};
  for (const auto& c : cases) {
    View->Editor()->SetSelection(3, 0);
    Window()->KeyDown(c.Key, P::usShift);
    EXPECT_TRUE(View->IsEditingNow());
    EXPECT_EQ(View->Editor()->SelStart(), c.Start) << c.Key;
    EXPECT_EQ(View->Editor()->SelLength(), c.Length) << c.Key;
  }
}

}  // namespace VclGridViewTestFile
