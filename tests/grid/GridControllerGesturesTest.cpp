// Scripted mouse gestures, drags and key tables through the grid controller's calls, with undo
// round trips compared on full workbook dumps.

#include "GridControllerSupport.hpp"
#include "Quadrivon.Grid.DrawingPaint.hpp"
#include "Quadrivon.UiTheme.hpp"

using namespace Quadrivon;
using QdvTest::DumpWorkbook;

namespace {

// Adds helpers for fill handles, drawings and keys to the shared controller fixture. They read the
// controller's current state, so call them after the selection or drawing they refer to has been
// set up.
class GridGestures : public QdvTest::GridControllerFixture {
 protected:
  // Takes the middle of the handle as it stands for the current selection. EXPECT is used because
  // the ASSERT macros of GoogleTest work only in functions that return void.
  float FillHandleX() {
    TGridRect r;
    EXPECT_TRUE(Ctl->GetFillHandleRect(r));
    return (r.Left + r.Right) / 2;
  }
  float FillHandleY() {
    TGridRect r;
    EXPECT_TRUE(Ctl->GetFillHandleRect(r));
    return (r.Top + r.Bottom) / 2;
  }
  // Puts the drawing straight into the sheet, which leaves no undo step. The sheet's collection
  // takes ownership, and the returned pointer is only borrowed.
  TSheetDrawing* AddPicture(int32_t AFromCol, int32_t AFromRow, int32_t AToCol, int32_t AToRow) {
    auto d = std::make_unique<TSheetDrawing>();
    d->Kind = sdkUnknown;
    d->Anchor.FromCol = AFromCol;
    d->Anchor.FromRow = AFromRow;
    d->Anchor.ToCol = AToCol;
    d->Anchor.ToRow = AToRow;
    const int32_t index = Sheet().Drawings().Add(std::move(d));
    return Sheet().Drawings().GetItem(index);
  }
  // Works the rectangle out from the anchor on each call, so a call during a drag already shows
  // the anchor that the drag has written.
  TGridRect RectOf(const TSheetDrawing* D) { return ResolveDrawingRect(D->Anchor, Ctl->Viewport(), &Sheet()); }
  void Key(uint16_t AKey, int32_t AKeys = 0) { Ctl->KeyDown(AKey, AKeys); }
};

}  // namespace

// ---- selection gestures ----

TEST_F(GridGestures, ClickShiftClickAndCtrlClickToggles) {
  // Column comes before row in these helpers: (2, 2) is B2 and (4, 5) is D5.
  Click(2, 2);
  EXPECT_EQ("B2", Ranges());
  Click(4, 5, Shift);
  EXPECT_EQ("B2:D5", Ranges());
  EXPECT_EQ("B2", Active());
  Click(1, 1);
  Click(2, 2, Ctrl);
  EXPECT_EQ("A1 B2", Ranges());
  EXPECT_EQ("B2", Active());
  // A second Ctrl-click on a cell that is already a range of its own takes that range out, and A1
  // remains.
  Click(2, 2, Ctrl);
  EXPECT_EQ("A1", Ranges());
  // The only range toggled off stays selected.
  Click(2, 2);
  Click(2, 2, Ctrl);
  EXPECT_EQ("B2", Ranges());
}

TEST_F(GridGestures, CtrlDragShowsAPendingRangeAndADragBackToTheStartStillCounts) {
  Click(1, 1);
  Ctl->MouseDown(CellX(2), CellY(2), Ctrl);
  Ctl->MouseMove(CellX(4), CellY(4), Ctrl);
  // Until the release, the Ctrl block lives apart from the committed ranges, which is why Ranges()
  // still reports A1 alone.
  ASSERT_TRUE(Ctl->Selection().HasPendingRange());
  EXPECT_EQ(TCellRange::Create(2, 2, 4, 4), Ctl->Selection().GetPendingRange().Normalize());
  EXPECT_EQ("A1", Ranges());
  Ctl->MouseUp(CellX(4), CellY(4), Ctrl);
  EXPECT_EQ("A1 B2:D4", Ranges());
  EXPECT_FALSE(Ctl->Selection().HasPendingRange());
  Click(2, 2);
  Ctl->MouseDown(CellX(2), CellY(2), Ctrl);
  Ctl->MouseMove(CellX(4), CellY(4), Ctrl);
  // Coming back to B2 doesn't turn the gesture into a Ctrl-click again. A click would toggle B2,
  // whereas this drag adds it a second time.
  Ctl->MouseMove(CellX(2), CellY(2), Ctrl);
  Ctl->MouseUp(CellX(2), CellY(2), Ctrl);
  EXPECT_EQ("B2 B2", Ranges());
}

TEST_F(GridGestures, HeaderSelectionWithShiftAndDragging) {
  Click(4, 7);
  // Shift on a row header extends from the active cell's row, 7, to the pressed row, 10, and
  // leaves D7 active.
  Ctl->MouseDown(RowHeaderX(), CellY(10), Shift);
  Ctl->MouseUp(RowHeaderX(), CellY(10), Shift);
  EXPECT_EQ("7:10", Ranges());
  EXPECT_EQ("D7", Active());
  Ctl->MouseDown(RowHeaderX(), CellY(5), 0);
  Ctl->MouseMove(RowHeaderX(), CellY(9), 0);
  // The drag overshoots to row 9 and returns to 7, so the range has to shrink again instead of
  // keeping its largest extent.
  Ctl->MouseMove(RowHeaderX(), CellY(7), 0);
  Ctl->MouseUp(RowHeaderX(), CellY(7), 0);
  EXPECT_EQ("5:7", Ranges());
  // The navigation cell sits at the moving end of the drag, row 7, and not at row 5 where the
  // press was.
  EXPECT_EQ(1, Ctl->NavCol());
  EXPECT_EQ(7, Ctl->NavRow());
  // Columns by their header band, Ctrl adding a second block.
  Ctl->MouseDown(CellX(2), HeaderBandY(), Ctrl);
  Ctl->MouseMove(CellX(3), HeaderBandY(), Ctrl);
  Ctl->MouseUp(CellX(3), HeaderBandY(), Ctrl);
  EXPECT_EQ("5:7 B:C", Ranges());
}

TEST_F(GridGestures, PressesOnHiddenRowsOrCellsDoNothing) {
  Click(2, 2);
  Sheet().Sizing().SetRowHeightPt(4, 0.1);
  Sheet().Sizing().SetRowHidden(4, true);
  Sheet().Sizing().SetColHidden(5, true);
  // A hidden row has no height: RowAtY never lands on it, so the primitive is driven directly.
  Ctl->MouseDown(CellX(3), CellY(3), 0);
  Ctl->MouseUp(CellX(3), CellY(3), 0);
  EXPECT_EQ("C3", Ranges());
  const TGridHitTest hit = Ctl->HitTest(CellX(6), CellY(6));
  EXPECT_EQ(6, hit.Col);  // hidden column 5 takes no pixels
}

TEST_F(GridGestures, EmptyHeaderBandPressThenDragIntoCellsExtendsFromTheActiveCell) {
  Click(2, 2);
  Ctl->Viewport().FColHeaderTop = 6;  // an empty band above the captions, no column groups
  // y = 2 lies in the 6 pixel band above the captions. The press starts a gesture without
  // selecting column C, so the move extends from B2.
  Ctl->MouseDown(CellX(3), 2, 0);
  EXPECT_TRUE(Ctl->MouseIsDown());
  Ctl->MouseMove(CellX(4), CellY(5), 0);
  Ctl->MouseUp(CellX(4), CellY(5), 0);
  EXPECT_EQ("B2:D5", Ranges());
}

// ---- resizing ----

TEST_F(GridGestures, LiveColumnResizeEndsInOneUndoStep) {
  const std::string start = DumpWorkbook(Book);
  const double startWidth = Sheet().Sizing().GetColWidthChars(3);
  double oldW = 0, newW = 0;
  int32_t events = 0;
  // Counts the calls as well as the widths, because the event must fire once for the gesture and
  // not for each mouse move.
  Ctl->SetOnColResized([&](TObject*, int32_t, int32_t, double AOld, double ANew) {
    oldW = AOld;
    newW = ANew;
    ++events;
  });
  // Both are read before the drag, since the column's edge moves along with the pointer.
  const float x = ColRightX(3), y = HeaderBandY();
  Ctl->MouseDown(x, y, 0);
  ASSERT_TRUE(Ctl->IsResizing());
  Ctl->MouseMove(x + 20, y, 0);
  Ctl->MouseMove(x + 35, y, 0);
  EXPECT_GT(Sheet().Sizing().GetColWidthChars(3), startWidth);  // live
  // The guide follows the edge of the column as already resized, so the two positions must agree
  // at any point of the drag.
  EXPECT_FLOAT_EQ(ColRightX(3), Ctl->ResizeGuidePos());
  Ctl->MouseUp(x + 35, y, 0);
  EXPECT_FALSE(Ctl->IsResizing());
  EXPECT_EQ(1, events);
  EXPECT_EQ(startWidth, oldW);
  EXPECT_EQ(Sheet().Sizing().GetColWidthChars(3), newW);
  // Leaves the workbook in its undone state. The second drag depends on that: x is the column's
  // edge again, and start still describes the book.
  ExpectUndoRestores(start);
  // A pointer that ends where it began records nothing.
  Book.UndoManager().Clear();
  Ctl->MouseDown(x, y, 0);
  Ctl->MouseMove(x + 30, y, 0);
  Ctl->MouseMove(x, y, 0);
  Ctl->MouseUp(x, y, 0);
  EXPECT_EQ(1, events);
  // The undo list was emptied before this drag, so any entry would have to come from a resize that
  // ended at its starting width.
  EXPECT_FALSE(Book.UndoManager().CanUndo());
  EXPECT_EQ(start, DumpWorkbook(Book));
}

TEST_F(GridGestures, RowResizeCancelledByEscOrALostCapturePutsTheRowBack) {
  const std::string start = DumpWorkbook(Book);
  const float y = RowBottomY(2), x = RowHeaderX();
  Ctl->MouseDown(x, y, 0);
  Ctl->MouseMove(x, y + 40, 0);
  // 40 pixels are 30 pt at 96 dpi. They come on top of the old height, which takes the row past 40
  // pt.
  EXPECT_GT(Sheet().Sizing().GetRowHeightPt(2), 40);
  Key(TGridController::VK_ESCAPE);
  EXPECT_FALSE(Ctl->IsResizing());
  // After Esc the button is still down, so a release follows at the dragged position. It must not
  // apply the height again.
  Ctl->MouseUp(x, y + 40, 0);
  EXPECT_EQ(start, DumpWorkbook(Book));
  Ctl->MouseDown(x, y, 0);
  Ctl->MouseMove(x, y + 40, 0);
  // A lost capture brings no release, so the cancel itself has to put back the height that was
  // changed live.
  Ctl->CancelMouseGesture();
  EXPECT_EQ(start, DumpWorkbook(Book));
  EXPECT_FALSE(Book.UndoManager().CanUndo());
  // Vetoed at the press: no gesture at all.
  Ctl->SetOnBeforeRowResize([](TObject*, int32_t, int32_t, double, bool& Allow) { Allow = false; });
  // A vetoed press must not turn into a row selection either, hence the check that the mouse isn't
  // held.
  Ctl->MouseDown(x, y, 0);
  EXPECT_FALSE(Ctl->IsResizing());
  EXPECT_FALSE(Ctl->MouseIsDown());
}

TEST_F(GridGestures, RightToLeftResizeFromTheLeadingEdgeWidensLeftwards) {
  Sheet().SetRightToLeft(true);
  const TGridRect before = Ctl->GetCellRect(2, 1);
  const float y = HeaderBandY();
  // On a right-to-left sheet a column's trailing edge is its left one. A press one pixel inside it
  // has to pick column 2, not its neighbour on the left.
  Ctl->MouseDown(before.Left + 1, y, 0);
  ASSERT_EQ(rkCol, Ctl->ResizeKind());
  ASSERT_EQ(2, Ctl->ResizeIndex());
  Ctl->MouseMove(before.Left - 30, y, 0);
  const TGridRect after = Ctl->GetCellRect(2, 1);
  // The right edge is fixed here, so moving the pointer left makes the column wider, and the guide
  // marks the left edge.
  EXPECT_EQ(before.Right, after.Right);
  EXPECT_GT(after.Width(), before.Width());
  EXPECT_FLOAT_EQ(after.Left, Ctl->ResizeGuidePos());
  Ctl->MouseUp(before.Left - 30, y, 0);
}

// ---- fill handle ----

TEST_F(GridGestures, FillDragShowsTheDestinationAndEscRestoresEverything) {
  Put(1, 1, 1);
  Put(1, 2, 2);
  Click(3, 3);
  // Builds a second range with Ctrl, because a cancelled fill must bring back the whole selection
  // and not just the source of the fill.
  Ctl->MouseDown(CellX(1), CellY(1), Ctrl);
  Ctl->MouseMove(CellX(1), CellY(2), Ctrl);
  Ctl->MouseUp(CellX(1), CellY(2), Ctrl);
  ASSERT_EQ("C3 A1:A2", Ranges());
  const std::string start = DumpWorkbook(Book);
  Ctl->MouseDown(FillHandleX(), FillHandleY(), 0);
  ASSERT_TRUE(Ctl->IsFillDragging());
  // From the press on, the selection shows only the fill source, and it grows with the pointer to
  // preview the destination. C3 is set aside for a possible cancel.
  EXPECT_EQ("A1:A2", Ranges());
  Ctl->MouseMove(CellX(1), CellY(6), 0);
  EXPECT_EQ("A1:A6", Ranges());
  Key(TGridController::VK_ESCAPE);
  EXPECT_FALSE(Ctl->IsFillDragging());
  // The late release must find no fill in progress, otherwise A3:A6 would be written after all.
  Ctl->MouseUp(CellX(1), CellY(6), 0);
  EXPECT_EQ("C3 A1:A2", Ranges());
  EXPECT_EQ(start, DumpWorkbook(Book));
  EXPECT_FALSE(Book.UndoManager().CanUndo());
}

TEST_F(GridGestures, FillDragReleasedFillsTheSeriesInOneUndoStep) {
  Put(1, 1, 1);
  Put(1, 2, 2);
  Click(1, 1);
  Click(1, 2, Shift);
  const std::string start = DumpWorkbook(Book);
  Ctl->MouseDown(FillHandleX(), FillHandleY(), 0);
  Ctl->MouseMove(CellX(1), CellY(6), 0);
  Ctl->MouseUp(CellX(1), CellY(6), 0);
  EXPECT_EQ("A1:A6", Ranges());
  EXPECT_EQ("A1", Active());
  // The source 1, 2 has a step of 1, so the sixth cell becomes 6.
  EXPECT_EQ(6, Sheet().GetStoredValue(TCellAddress::Create(1, 6)).Number);
  ExpectUndoRestores(start);
  // Ctrl held at the release copies, even without Ctrl at the press.
  Ctl->Selection().SetActiveRange(TCellRange::Create(1, 1, 1, 2), 1, 1);
  Ctl->MouseDown(FillHandleX(), FillHandleY(), 0);
  Ctl->MouseMove(CellX(1), CellY(4), Ctrl);
  Ctl->MouseUp(CellX(1), CellY(4), Ctrl);
  // Copying repeats the pattern 1, 2, so A3 holds 1 where the series would have put 3.
  EXPECT_EQ(1, Sheet().GetStoredValue(TCellAddress::Create(1, 3)).Number);
  // Released inside the source: nothing changes.
  Book.UndoManager().Clear();
  Ctl->Selection().SetActiveRange(TCellRange::Create(1, 1, 1, 2), 1, 1);
  Ctl->MouseDown(FillHandleX(), FillHandleY(), 0);
  Ctl->MouseMove(CellX(1), CellY(1), 0);
  Ctl->MouseUp(CellX(1), CellY(1), 0);
  EXPECT_EQ("A1:A2", Ranges());
  EXPECT_FALSE(Book.UndoManager().CanUndo());
}

TEST_F(GridGestures, FillDragCancelledByALostCapture) {
  Put(1, 1, 1);
  Click(1, 1);
  const std::string start = DumpWorkbook(Book);
  Ctl->MouseDown(FillHandleX(), FillHandleY(), 0);
  Ctl->MouseMove(CellX(3), CellY(1), 0);
  Ctl->CancelMouseGesture();
  // The preview had grown to A1:C1. The cancel takes it back to the source, and the release that
  // follows finds nothing to finish.
  EXPECT_EQ("A1", Ranges());
  EXPECT_FALSE(Ctl->MouseIsDown());
  Ctl->MouseUp(CellX(3), CellY(1), 0);
  EXPECT_EQ(start, DumpWorkbook(Book));
}

TEST_F(GridGestures, DragsThatWouldChangePartOfAnArrayAreRefusedAndSaySo) {
  for (int32_t r = 1; r <= 10; ++r) Put(1, r, r);
  TCell array;
  array.Value = TCellValue::FromFormula(u"=A1:A2*10");
  // The formula sits in C4 and its array covers two rows and two columns, so a change to column C
  // alone or row 5 alone would split it.
  array.ArrayArea = {2, 2};
  Sheet().SetCell(TCellAddress::Create(3, 4), array);  // C4:D5
  std::vector<std::u16string> told;
  // Copies each message into a string, because a string view doesn't own the text it points to.
  Ctl->SetOnRefused([&](TObject*, std::u16string_view AMessage) { told.emplace_back(AMessage); });
  const std::string start = DumpWorkbook(Book);
  // A fill from column B into column C only.
  Click(2, 4);
  Click(2, 5, Shift);
  // Filling B4:B5 to the right would overwrite C4:C5 but leave D4:D5. The controller refuses at
  // the end of the drag and puts the source selection back.
  Ctl->MouseDown(FillHandleX(), FillHandleY(), 0);
  Ctl->MouseMove(CellX(3), CellY(5), 0);
  Ctl->MouseUp(CellX(3), CellY(5), 0);
  EXPECT_EQ("B4:B5", Ranges());
  // Row 5 dragged below row 8.
  Ctl->MouseDown(RowHeaderX(), CellY(5), 0);
  // The first press and release only select row 5. Moving rows needs a second press on a header
  // that is already selected.
  Ctl->MouseUp(RowHeaderX(), CellY(5), 0);
  Ctl->MouseDown(RowHeaderX(), CellY(5), 0);
  // Just below the top of row 9 means "insert before row 9", which is the gap after row 8.
  const float top9 = Ctl->GetCellRect(1, 9).Top;
  Ctl->MouseMove(RowHeaderX(), top9 + 2, 0);
  Ctl->MouseUp(RowHeaderX(), top9 + 2, 0);
  EXPECT_EQ(
      (std::vector<std::u16string>{std::u16string(ArrayPartRefusalMessage), std::u16string(ArrayPartRefusalMessage)}),
      told);
  EXPECT_EQ(start, DumpWorkbook(Book));
  EXPECT_FALSE(Book.UndoManager().CanUndo());
  // Both rows of the block move together.
  Click(1, 4);
  Ctl->MouseDown(RowHeaderX(), CellY(4), 0);
  Ctl->MouseMove(RowHeaderX(), CellY(5), 0);
  Ctl->MouseUp(RowHeaderX(), CellY(5), 0);
  // top9 can be used again because both refused drags left the sheet and its row positions
  // unchanged.
  Ctl->MouseDown(RowHeaderX(), CellY(4), 0);
  Ctl->MouseMove(RowHeaderX(), top9 + 2, 0);
  Ctl->MouseUp(RowHeaderX(), top9 + 2, 0);
  EXPECT_EQ(2u, told.size());
  // Two rows taken out from above row 9 land at 9 - 2 = 7, so the array now starts in C7 with its
  // size intact.
  EXPECT_EQ((TArrayFormulaArea{2, 2}), Sheet().GetCellAt(3, 7).ArrayArea);
  ExpectUndoRestores(start);
}

// ---- header block move ----

TEST_F(GridGestures, MovingRows3To4BeforeRow8ThenUndo) {
  for (int32_t r = 1; r <= 10; ++r) Put(1, r, r);
  Ctl->MouseDown(RowHeaderX(), CellY(3), 0);
  Ctl->MouseMove(RowHeaderX(), CellY(4), 0);
  Ctl->MouseUp(RowHeaderX(), CellY(4), 0);
  ASSERT_EQ("3:4", Ranges());
  const std::string start = DumpWorkbook(Book);
  const float x = RowHeaderX();
  Ctl->MouseDown(x, CellY(3), 0);
  // The press only arms the move. Reordering begins once the pointer has travelled far enough, so
  // a plain click on a header moves nothing.
  EXPECT_TRUE(Ctl->IsHeaderDragging());
  EXPECT_FALSE(Ctl->IsHeaderReordering());
  const float top8 = Ctl->GetCellRect(1, 8).Top;
  Ctl->MouseMove(x, top8 + 2, 0);
  EXPECT_TRUE(Ctl->IsHeaderReordering());
  // The pointer is 2 pixels into row 8, so the block goes in front of it and the guide snaps to
  // that row's top edge.
  EXPECT_EQ(8, Ctl->HeaderDragDestBefore());
  EXPECT_FLOAT_EQ(top8, Ctl->HeaderDragGuidePos());
  Ctl->MouseUp(x, top8 + 2, 0);
  // Taking out rows 3 and 4 moves rows 5 to 7 up to 3 to 5, so the block ends at 6:7. The old
  // value 3 is then in A6, and 5 is in A3.
  EXPECT_EQ("6:7", Ranges());
  EXPECT_EQ(1, Ctl->NavCol());
  EXPECT_EQ(6, Ctl->NavRow());
  EXPECT_EQ(3, Sheet().GetStoredValue(TCellAddress::Create(1, 6)).Number);
  EXPECT_EQ(5, Sheet().GetStoredValue(TCellAddress::Create(1, 3)).Number);
  ExpectUndoRestores(start);
}

TEST_F(GridGestures, HeaderMovesThatGoNowhereOrStayUnder4PixelsChangeNothing) {
  Ctl->Selection().SetActiveRange(TGridSelection::EntireRowRange(3, 4), 1, 3);
  const std::string start = DumpWorkbook(Book);
  // Before row 4 is inside the block and before row 5 is directly behind it. Either way the order
  // stays the same, and no undo step may appear.
  for (int32_t dest : {4, 5}) {
    Ctl->MouseDown(RowHeaderX(), CellY(3), 0);
    Ctl->MouseMove(RowHeaderX(), Ctl->GetCellRect(1, dest).Top + 1, 0);
    Ctl->MouseUp(RowHeaderX(), Ctl->GetCellRect(1, dest).Top + 1, 0);
    EXPECT_EQ("3:4", Ranges()) << dest;
  }
  Ctl->MouseDown(RowHeaderX(), CellY(3), 0);
  // 3 pixels on each axis stay under the threshold, so this counts as a click. The block 3:4 must
  // stay selected all the same.
  Ctl->MouseMove(RowHeaderX() + 3, CellY(3) + 3, 0);
  Ctl->MouseUp(RowHeaderX() + 3, CellY(3) + 3, 0);
  EXPECT_EQ("3:4", Ranges());
  EXPECT_EQ(start, DumpWorkbook(Book));
  EXPECT_FALSE(Book.UndoManager().CanUndo());
  // Esc while moving.
  Ctl->MouseDown(RowHeaderX(), CellY(3), 0);
  Ctl->MouseMove(RowHeaderX(), CellY(9), 0);
  Key(TGridController::VK_ESCAPE);
  EXPECT_FALSE(Ctl->IsHeaderDragging());
  // The release after Esc falls on row 9, where a move still in progress would have dropped the
  // block.
  Ctl->MouseUp(RowHeaderX(), CellY(9), 0);
  EXPECT_EQ(start, DumpWorkbook(Book));
}

TEST_F(GridGestures, SplitRowSelectionsStartAnOrdinaryRowSelection) {
  Ctl->Selection().SetActiveRange(TGridSelection::EntireRowRange(2, 3), 1, 2);
  Ctl->Selection().AddRange(TGridSelection::EntireRowRange(5, 6));
  int32_t start = 0, count = 0;
  // Row 4 is missing between the two ranges, so there is no single block to move, and the press
  // below selects row 2 alone.
  EXPECT_FALSE(Ctl->TryGetHeaderMoveBlock(true, start, count));
  Ctl->MouseDown(RowHeaderX(), CellY(2), 0);
  EXPECT_FALSE(Ctl->IsHeaderDragging());
  Ctl->MouseUp(RowHeaderX(), CellY(2), 0);
  EXPECT_EQ("2:2", Ranges());
  // Overlapping blocks are one block.
  Ctl->Selection().SetActiveRange(TGridSelection::EntireRowRange(2, 5), 1, 2);
  Ctl->Selection().AddRange(TGridSelection::EntireRowRange(4, 7));
  EXPECT_TRUE(Ctl->TryGetHeaderMoveBlock(true, start, count));
  // 2:5 and 4:7 share rows 4 and 5. Their union is 2:7, which makes 6 rows and not the 8 that
  // adding the ranges would give.
  EXPECT_EQ(2, start);
  EXPECT_EQ(6, count);
}

// ---- drawings ----

TEST_F(GridGestures, DrawingResizeStopsAtTheMinimumSizeAndIsOneUndoStep) {
  TSheetDrawing* d = AddPicture(2, 2, 5, 8);
  Click(8, 8);
  // Selecting the drawing is not an edit and must leave the undo list empty.
  Ctl->MouseDown(CellX(3), CellY(4), 0);
  Ctl->MouseUp(CellX(3), CellY(4), 0);
  ASSERT_EQ(0, Ctl->SelectedDrawingIndex());
  EXPECT_FALSE(Book.UndoManager().CanUndo());
  const std::string start = DumpWorkbook(Book);
  const TGridRect r = RectOf(d);
  // Presses exactly on the bottom right corner of the drawing that was just selected, which has to
  // be taken as the south-east handle and not as a move.
  Ctl->MouseDown(r.Right, r.Bottom, 0);
  ASSERT_TRUE(Ctl->IsDrawingDragging());
  EXPECT_EQ(drhSE, Ctl->DrawingResizeHandle());
  // The pointer goes far beyond the opposite corner. The size stops at 24 by 24 with the left edge
  // in place, so the drawing never flips over.
  Ctl->MouseMove(r.Left - 100, r.Top - 100, 0);
  const TGridRect small = RectOf(d);
  EXPECT_NEAR(24, small.Width(), 0.01);
  EXPECT_NEAR(24, small.Height(), 0.01);
  EXPECT_NEAR(r.Left, small.Left, 0.01);
  Ctl->MouseUp(r.Left - 100, r.Top - 100, 0);
  EXPECT_FALSE(Ctl->IsDrawingDragging());
  EXPECT_EQ(0, Ctl->SelectedDrawingIndex());
  ExpectUndoRestores(start);
}

TEST_F(GridGestures, DraggingTheLeftHandlePastTheRightEdgeLeavesTheMinimumAtTheRightSide) {
  TSheetDrawing* d = AddPicture(2, 2, 5, 8);
  Ctl->SetSelectedDrawingIndex(0);
  const TGridRect r = RectOf(d);
  const float midY = (r.Top + r.Bottom) / 2;
  Ctl->MouseDown(r.Left, midY, 0);
  ASSERT_EQ(drhW, Ctl->DrawingResizeHandle());
  // The left edge follows the pointer even past the old right edge. With the width held at 24, the
  // right edge is pushed to r.Right + 74.
  Ctl->MouseMove(r.Right + 50, midY, 0);
  const TGridRect after = RectOf(d);
  EXPECT_NEAR(24, after.Width(), 0.01);
  EXPECT_NEAR(r.Right + 50, after.Left, 0.01);
  Ctl->MouseUp(r.Right + 50, midY, 0);
}

TEST_F(GridGestures, ShiftKeepsTheAspectOfTheRectangleAtThePress) {
  const TGridRect start = TGridRect::Create(100, 100, 300, 200);
  // The start is 200 by 100, a ratio of 2. Moving 60 across is 30 percent and 10 down is 10
  // percent. The larger change wins, so the width is 260 and the height 130, not 110.
  const TGridRect corner = TGridController::ResizeRectByHandle(start, drhSE, 60, 10, true);
  EXPECT_FLOAT_EQ(corner.Width() / corner.Height(), 2.0f);
  EXPECT_FLOAT_EQ(260, corner.Width());
  EXPECT_FLOAT_EQ(100, corner.Left);
  // Dragging the top left corner keeps the bottom right one fixed at (300, 200).
  const TGridRect nw = TGridController::ResizeRectByHandle(start, drhNW, -10, -40, true);
  EXPECT_FLOAT_EQ(300, nw.Right);
  EXPECT_FLOAT_EQ(200, nw.Bottom);
  EXPECT_FLOAT_EQ(nw.Width() / nw.Height(), 2.0f);
  // A side handle has no vertical movement of its own. The width grows to 300, so the height
  // becomes 150, spread evenly around the old middle at y = 150.
  const TGridRect side = TGridController::ResizeRectByHandle(start, drhE, 100, 0, true);
  EXPECT_FLOAT_EQ(150, side.Height());
  EXPECT_FLOAT_EQ(150, (side.Top + side.Bottom) / 2);
  // Without Shift each axis simply takes its own offset: 300 + 60 and 200 + 10.
  const TGridRect free = TGridController::ResizeRectByHandle(start, drhSE, 60, 10, false);
  EXPECT_EQ(TGridRect::Create(100, 100, 360, 210), free);
  // Through the mouse: a corner drag with Shift keeps the ratio of the drawing at the press.
  TSheetDrawing* d = AddPicture(2, 2, 6, 4);
  Ctl->SetSelectedDrawingIndex(0);
  const TGridRect r = RectOf(d);
  Ctl->MouseDown(r.Right, r.Bottom, 0);
  // Moves almost sideways, so the height can only keep the ratio by following the width.
  Ctl->MouseMove(r.Right + 64, r.Bottom + 3, Shift);
  const TGridRect after = RectOf(d);
  EXPECT_NEAR(r.Width() / r.Height(), after.Width() / after.Height(), 0.02);
  Ctl->MouseUp(r.Right + 64, r.Bottom + 3, Shift);
}

TEST_F(GridGestures, MovedDrawingBecomesTwoCellAnchoredAndEscPutsItBack) {
  TSheetDrawing* d = AddPicture(2, 2, 4, 4);
  d->Anchor.Kind = dakOneCell;
  // A one-cell anchor takes its size from these extents, here 128 by 40 pixels, and not from the
  // To cell.
  d->Anchor.ExtCxEmu = PixelsToEmu(128, 96);
  d->Anchor.ExtCyEmu = PixelsToEmu(40, 96);
  const std::string start = DumpWorkbook(Book);
  const TGridRect r = RectOf(d);
  Ctl->MouseDown(r.Left + 10, r.Top + 10, 0);
  // 64 by 20 pixels is one default column and one default row, so the From cell goes from B2 to
  // C3. The anchor is rewritten during the drag, before any release.
  Ctl->MouseMove(r.Left + 10 + 64, r.Top + 10 + 20, 0);
  EXPECT_EQ(dakTwoCell, d->Anchor.Kind);
  EXPECT_EQ(3, d->Anchor.FromCol);
  EXPECT_EQ(3, d->Anchor.FromRow);
  Key(TGridController::VK_ESCAPE);
  // Compares the full dump, so the anchor kind and its extents have to come back along with the
  // position.
  EXPECT_EQ(start, DumpWorkbook(Book));
  EXPECT_EQ(0, Ctl->SelectedDrawingIndex());
  // Delivers the release that is still due after Esc, so that the next press starts a new gesture.
  Ctl->MouseUp(0, 0, 0);
  Ctl->MouseDown(r.Left + 10, r.Top + 10, 0);
  Ctl->MouseMove(r.Left + 10 + 64, r.Top + 10 + 20, 0);
  Ctl->MouseUp(r.Left + 10 + 64, r.Top + 10 + 20, 0);
  ExpectUndoRestores(start);
}

TEST_F(GridGestures, DeleteAndEscOnChartElementsAndPictures) {
  TSheetDrawing* chart = AddPicture(2, 2, 6, 10);
  chart->Kind = sdkChart;
  chart->Title = u"Sales";
  chart->ShowLegend = true;
  const std::string start = DumpWorkbook(Book);
  Ctl->SetSelectedDrawingIndex(0);
  Ctl->SetSelectedChartElement(cekLegend);
  // Delete acts on the selected element: here it hides the legend and keeps the chart. It also
  // clears the drawing selection, which is why each round selects the drawing again.
  Key(TGridController::VK_DELETE);
  EXPECT_FALSE(chart->ShowLegend);
  EXPECT_EQ(-1, Ctl->SelectedDrawingIndex());
  ExpectUndoRestores(start);
  Ctl->SetSelectedDrawingIndex(0);
  Ctl->SetSelectedChartElement(cekTitle);
  // Esc goes outwards one level at a time, from the title to the whole chart and from there to no
  // selection.
  Key(TGridController::VK_ESCAPE);
  EXPECT_EQ(cekChart, Ctl->SelectedChartElement());
  Key(TGridController::VK_ESCAPE);
  EXPECT_EQ(-1, Ctl->SelectedDrawingIndex());
  Ctl->SetSelectedDrawingIndex(0);
  Ctl->SetSelectedChartElement(cekTitle);
  Key(TGridController::VK_DELETE);
  EXPECT_EQ(u"", chart->Title);
  ExpectUndoRestores(start);
  Ctl->SetSelectedDrawingIndex(0);
  Ctl->SetSelectedChartElement(cekChart);
  Key(TGridController::VK_DELETE);
  // With the chart element selected, Delete removes the whole drawing. From here on only the
  // collection is checked, because the drawing behind the chart pointer may be gone.
  EXPECT_EQ(0, Sheet().Drawings().Count());
  ExpectUndoRestores(start);
}

TEST_F(GridGestures, ApplyRectToAnchorOnRightToLeftSheets) {
  Sheet().SetRightToLeft(true);
  TDrawingAnchor a = TDrawingAnchor::Empty();
  // On a right-to-left sheet column B lies to the right of column D, so the rectangle runs from
  // D's left side to B's right side.
  const TGridRect b3 = Ctl->GetCellRect(2, 3), d5 = Ctl->GetCellRect(4, 5);
  Ctl->ApplyRectToAnchor(a, TGridRect::Create(d5.Left + 4, b3.Top + 2, b3.Right - 4, d5.Top + 2));
  EXPECT_EQ(2, a.FromCol);
  EXPECT_EQ(3, a.FromRow);
  EXPECT_EQ(4, a.ToCol);
  EXPECT_EQ(5, a.ToRow);
  // The From corner is the top right one here, and its column offset is measured leftwards from
  // B's right edge, giving 4 pixels.
  EXPECT_EQ(PixelsToEmu(4, 96), a.FromColOffEmu);
  EXPECT_EQ(PixelsToEmu(2, 96), a.FromRowOffEmu);
}

// ---- keyboard ----

TEST_F(GridGestures, CtrlDownWalksBlocksAndStopsAtTheLastVisibleRow) {
  for (int32_t r : {1, 2, 3, 4, 5, 9, 10}) Put(1, r, r);
  Click(1, 1);
  std::vector<int32_t> stops;
  for (int i = 0; i < 4; ++i) {
    Key(TGridController::VK_DOWN, Ctrl);
    stops.push_back(Ctl->Selection().ActiveRow());
  }
  // From A1 the jumps reach the end of the first block, the start of the next, its end, and then
  // the bottom of the sheet, as nothing more follows.
  EXPECT_EQ((std::vector<int32_t>{5, 9, 10, MaxRows}), stops);
  Sheet().Sizing().SetRowHidden(MaxRows, true);
  Ctl->SelectMergedCell(1, 10);
  Key(TGridController::VK_DOWN, Ctrl);
  // With the last row hidden, the jump has to stop one row earlier, on a row that can be seen.
  EXPECT_EQ(MaxRows - 1, Ctl->Selection().ActiveRow());
  // Going up, the stops mirror the way down: the near edge of each block, then its far edge.
  Key(TGridController::VK_UP, Ctrl);
  EXPECT_EQ(10, Ctl->Selection().ActiveRow());
  Key(TGridController::VK_UP, Ctrl);
  EXPECT_EQ(9, Ctl->Selection().ActiveRow());
  Key(TGridController::VK_UP, Ctrl);
  EXPECT_EQ(5, Ctl->Selection().ActiveRow());
  Key(TGridController::VK_UP, Ctrl);
  EXPECT_EQ(1, Ctl->Selection().ActiveRow());
}

TEST_F(GridGestures, CtrlArrowWithHiddenRowsMergesSpillsAndRightToLeft) {
  for (int32_t r = 3; r <= 8; ++r) Put(2, r, r);
  Sheet().ClearCell(TCellAddress::Create(2, 5));
  Put(2, 5, 0);
  // From an empty cell above a block: its first cell.
  Ctl->SelectMergedCell(2, 1);
  Key(TGridController::VK_DOWN, Ctrl);
  EXPECT_EQ("B3", Active());
  // A hidden empty row inside a block does not break it ...
  Sheet().ClearCell(TCellAddress::Create(2, 5));
  Sheet().Sizing().SetRowHidden(5, true);
  // Starts from B3. Row 5 is now empty but hidden, so it is passed over, and the run from 3 to 8
  // counts as unbroken.
  Key(TGridController::VK_DOWN, Ctrl);
  EXPECT_EQ("B8", Active());
  // ... a hidden row with content stops the jump at the visible row before it.
  Put(2, 5, 5);
  Ctl->SelectMergedCell(2, 3);
  Key(TGridController::VK_DOWN, Ctrl);
  EXPECT_EQ("B4", Active());
  // Spilled values count as content.
  Sheet().Sizing().SetRowHidden(5, false);
  Sheet().SetCell(TCellAddress::Create(4, 1), [] {
    TCell c;
    c.Value = TCellValue::FromFormula(u"=SEQUENCE(5)");
    return c;
  }());
  // Enters the spill by hand: column 4, row 1, five rows by one column. Only D1 holds a cell of
  // its own, so D2:D5 count as filled through this record alone.
  Sheet().Spills().SetSpill(4, 1, 5, 1,
                            {TCellValue::FromNumber(1), TCellValue::FromNumber(2), TCellValue::FromNumber(3),
                             TCellValue::FromNumber(4), TCellValue::FromNumber(5)});
  Ctl->SelectMergedCell(4, 1);
  Key(TGridController::VK_DOWN, Ctrl);
  EXPECT_EQ("D5", Active());
  // Right to left: Ctrl+Right goes toward lower column numbers.
  for (int32_t c = 2; c <= 6; ++c) Put(c, 20, c);
  Sheet().SetRightToLeft(true);
  Ctl->SelectMergedCell(6, 20);
  Key(TGridController::VK_RIGHT, Ctrl);
  // The values fill columns 2 to 6. To the right on screen means towards column 2 here, so the
  // jump ends in B20.
  EXPECT_EQ("B20", Active());
  Key(TGridController::VK_LEFT, Ctrl);
  EXPECT_EQ("F20", Active());
}

TEST_F(GridGestures, ArrowsLeaveAMergedAreaInOneStep) {
  Sheet().MergeRange(TCellRange::Create(2, 2, 3, 4));
  Click(3, 3);
  EXPECT_EQ("B2:C4", Ranges());
  Key(TGridController::VK_DOWN);
  // The step starts from the edge of the merged area B2:C4, so one press leaves it. Moving from
  // row 2 to 3 would stay inside the same merge.
  EXPECT_EQ("B5", Active());
  Click(3, 4);
  Key(TGridController::VK_RIGHT);
  // The click was on C4, but the step leaves from the merge's first row and ends in D2, not D4.
  EXPECT_EQ("D2", Active());
  Click(3, 4);
  Key(TGridController::VK_UP);
  EXPECT_EQ("B1", Active());
  Key(TGridController::VK_DOWN, Shift);
  // Extending by one row touches the merge, and the range then grows to take in all of it.
  EXPECT_EQ("B1:C4", Ranges());
}

TEST_F(GridGestures, HomeEndAndFrozenPanes) {
  // H2 and C40 set the used area: column 8 is the last one with content, and row 40 the last row.
  Put(8, 2, 1);
  Put(3, 40, 1);
  Ctl->SelectMergedCell(4, 3);
  Key(TGridController::VK_END);
  // End goes to the last used column of the sheet, even though row 3 itself is empty.
  EXPECT_EQ("H3", Active());
  Ctl->SelectMergedCell(4, 3);
  Key(TGridController::VK_END, Ctrl);
  // Ctrl+End stays in its column and goes down to the last used row.
  EXPECT_EQ("D40", Active());
  Ctl->SelectMergedCell(20, 60);
  Key(TGridController::VK_END, Ctrl);
  // T60 already lies below the used area, and Ctrl+End doesn't jump back up from there.
  EXPECT_EQ("T60", Active());
  Sheet().SetFrozenCols(2);
  Key(TGridController::VK_HOME);
  // With two frozen columns, Home stops at C, the first column that scrolls. With a frozen row as
  // well, Ctrl+Home stops at C2.
  EXPECT_EQ("C60", Active());
  Sheet().SetFrozenRows(1);
  Key(TGridController::VK_HOME, Ctrl);
  EXPECT_EQ("C2", Active());
  Key(TGridController::VK_HOME, Ctrl | Shift);
  EXPECT_EQ("C2", Active());
  Ctl->SelectMergedCell(5, 5);
  Key(TGridController::VK_HOME, Shift);
  // Shift+Home extends the range to the left and leaves E5 as the active cell.
  EXPECT_EQ("C5:E5", Ranges());
  EXPECT_EQ("E5", Active());
}

TEST_F(GridGestures, EnterAndTabCollapseASelectionToTheNextCell) {
  Click(2, 2);
  Click(4, 4, Shift);
  // Keys start from the navigation cell, the corner the Shift-click moved.
  Ctl->MoveActive(0, 1, false);  // Enter, moving down
  EXPECT_EQ("D5", Ranges());
  Click(2, 2);
  Click(4, 4, Shift);
  // The flip turns a step in reading order into a column step. On this left-to-right sheet it
  // stays 1, so D4 goes to E4.
  Ctl->MoveActive(Ctl->RtlFlipColDelta(1), 0, false);  // Tab
  EXPECT_EQ("E4", Ranges());
  Ctl->SelectMergedCell(3, 1);
  Ctl->MoveActive(0, -1, false);  // Shift+Enter at the top edge
  // A step over the top edge is cut off at row 1 instead of wrapping or failing.
  EXPECT_EQ("C1", Ranges());
  Ctl->MoveActive(-1, 0, false);  // Shift+Tab
  EXPECT_EQ("B1", Ranges());
}

TEST_F(GridGestures, KeysWhileTheMouseHoldsAGestureAreIgnored) {
  Put(1, 1, 1);
  Click(1, 1);
  Ctl->MouseDown(FillHandleX(), FillHandleY(), 0);
  Ctl->MouseMove(CellX(1), CellY(4), 0);
  Key(TGridController::VK_DOWN);
  Key(TGridController::VK_DELETE);
  EXPECT_TRUE(Ctl->IsFillDragging());
  EXPECT_EQ("A1:A4", Ranges());
  Ctl->MouseUp(CellX(1), CellY(4), 0);
  // Had Delete got through, the source A1 would be empty. The 1 in A4 shows that it survived and
  // that a single number is copied, not counted up.
  EXPECT_EQ(1, Sheet().GetStoredValue(TCellAddress::Create(1, 4)).Number);
}

TEST_F(GridGestures, RowResizeOfAnAutomaticHeightUndoesToTheAutomaticHeight) {
  // Sets an automatic height, which HasCustomRowHeight doesn't count as custom.
  Sheet().Sizing().SetAutoRowHeightPt(2, 30);
  const std::string start = DumpWorkbook(Book);
  const float y = RowBottomY(2), x = RowHeaderX();
  Ctl->MouseDown(x, y, 0);
  Ctl->MouseMove(x, y + 20, 0);
  Ctl->MouseUp(x, y + 20, 0);
  EXPECT_TRUE(Sheet().Sizing().HasCustomRowHeight(2));
  // 20 pixels are 15 pt at 96 dpi, so 30 becomes 45.
  EXPECT_NEAR(45, Sheet().Sizing().GetRowHeightPt(2), 0.01);
  ExpectUndoRestores(start);
  // Undo has to clear the custom flag too. Writing 30 back as a custom height would look the same
  // but would stop the row from being automatic.
  EXPECT_FALSE(Sheet().Sizing().HasCustomRowHeight(2));
  EXPECT_NEAR(30, Sheet().Sizing().GetRowHeightPt(2), 0.01);
}

TEST_F(GridGestures, SlicerItemClickIsOneUndoStepThroughTheHooks) {
  Sheet().Slicers().Add(std::make_unique<TSheetSlicer>(u"Region", skSlicer, 1, 0, TCellAddress::Create(4, 2)));
  // The controller gets the slicer's position, hits and items from these hooks, so simple
  // stand-alone geometry is enough here.
  TGridSlicerHooks hooks;
  hooks.ResolveRect = [](const TSheetSlicer&, const TGridViewport& AView, const TWorksheet& ASheet) {
    return TGridRect::Create(AView.GetColLeft(4, &ASheet), AView.GetRowTop(2, &ASheet), AView.GetColLeft(7, &ASheet),
                             AView.GetRowTop(10, &ASheet));
  };
  // The top 24 pixels are the caption: a hit there returns true with item -1. Below it, each item
  // is 20 pixels high. A point outside the rectangle returns false.
  hooks.HitTest = [](const TSheetSlicer&, const TGridRect& ARect, float AX, float AY, int32_t& AItem) {
    AItem = -1;
    if (!(AX >= ARect.Left && AX <= ARect.Right && AY >= ARect.Top && AY <= ARect.Bottom)) return false;
    if (AY >= ARect.Top + 24) AItem = static_cast<int32_t>((AY - ARect.Top - 24) / 20);
    return true;
  };
  hooks.UniqueItems = [](TWorkbook*, const TSheetSlicer&) { return std::vector<std::u16string>{u"East", u"West"}; };
  Ctl->SetSlicerHooks(hooks);
  const std::string start = DumpWorkbook(Book);
  const float x = CellX(5), top = Ctl->GetCellRect(4, 2).Top;
  EXPECT_EQ(haSlicer, Ctl->HitTest(x, top + 5).Area);
  EXPECT_EQ(-1, Ctl->HitTest(x, top + 5).SlicerItemIndex);
  // (49 - 24) / 20 rounds down to 1, so the press hits "West", the second item.
  Ctl->MouseDown(x, top + 24 + 25, 0);  // the second item
  // The item is applied by the press itself, with no gesture held open, so the release after it
  // has nothing to do.
  EXPECT_FALSE(Ctl->MouseIsDown());
  Ctl->MouseUp(x, top + 24 + 25, 0);
  EXPECT_EQ((std::vector<std::u16string>{u"West"}), Sheet().Slicers().GetItem(0)->Selected());
  ExpectUndoRestores(start);
  // An item row past the list changes nothing.
  Book.UndoManager().Clear();
  // 105 / 20 gives item 5, but the list has only two entries. The index must be checked against
  // the list before it is used.
  Ctl->MouseDown(x, top + 24 + 105, 0);
  Ctl->MouseUp(x, top + 24 + 105, 0);
  EXPECT_FALSE(Book.UndoManager().CanUndo());
}
