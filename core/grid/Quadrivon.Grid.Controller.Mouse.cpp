// Mouse gestures: press, move and release for selections, header selections, column and row
// resizing and slicer clicks, with the dispatch to the drag modes.

#include <algorithm>
#include <cmath>

#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"

namespace Quadrivon {

namespace {

// AKeys is a bit mask, so both modifiers can be set at once: a value of 3 means Shift and Ctrl
// together. The cell and header presses then take the Ctrl branch, because they test it first.
constexpr int32_t MouseShiftBit = 1;
constexpr int32_t MouseCtrlBit = 2;

}  // namespace

// A resize keeps its sheet across several mouse events, and the sheet may go away in between. The
// pointer is therefore checked together with the serial taken at the press, and callers must
// handle null.
TWorksheet* TGridController::DragSheet() const noexcept {
  return SheetIsAlive(FDragSheet, FDragSerial) ? FDragSheet : nullptr;
}

// Starts a gesture by choosing a mode from what lies under the pointer. MouseMove and MouseUp
// don't repeat that choice: they follow the state set here. Branches that finish their work within
// the press clear FMouseDown, so later moves don't drag a selection.
void TGridController::MouseDown(float AX, float AY, int32_t AKeys) {
  if (!std::isfinite(AX) || !std::isfinite(AY)) return;
  // A press while another gesture still runs (its release was lost) ends that one first.
  if (FMouseDown || IsResizing() || IsFillDragging() || IsDrawingDragging() || IsHeaderDragging()) CancelMouseGesture();
  // Taken before the press changes anything, because CancelMouseGesture restores from it.
  TakeSnapshot();
  FMouseDown = true;
  FSelectionDragged = false;
  FHeaderSelectKind = hskNone;
  FLastAutoScrollTick = 0;
  // A press in another pane of a split window makes that pane the active one.
  if (const TWorksheet* sheet = ActiveSheet()) {
    bool cols = false, rows = false;
    FViewport.PaneAt(AX, AY, sheet, cols, rows);
    FViewport.ActivatePane(cols, rows, sheet);
  }
  // The hit test comes after the pane switch, so the handlers below work with the pressed pane
  // already active.
  const TGridHitTest hit = HitTest(AX, AY);
  switch (hit.Area) {
    case haRowOutline:
      ToggleRowOutlineAt(AX, AY);
      FMouseDown = false;
      break;
    case haRowOutlineLevel:
      ShowRowOutlineLevelAt(AX, AY);
      FMouseDown = false;
      break;
    case haColOutline:
      ToggleColOutlineAt(AX, AY);
      FMouseDown = false;
      break;
    case haColOutlineLevel:
      ShowColOutlineLevelAt(AX, AY);
      FMouseDown = false;
      break;
    case haColResize: StartColResize(hit.Col, AX); break;
    case haRowResize: StartRowResize(hit.Row, AY); break;
    case haSelectAll:
      ClearDrawingSelection();
      FAddingSelection = false;
      FSelection.SelectEntireSheet();
      FNavCol = FNavRow = 1;
      FMouseDown = false;
      break;
    case haFillHandle:
      ClearDrawingSelection();
      BeginFillDrag((AKeys & MouseCtrlBit) != 0);
      // BeginFillDrag may decline to start. Without this reset, the next move would fall through
      // to dragging a cell selection.
      if (!FFillDragging) FMouseDown = false;
      break;
    case haSlicer: SlicerPress(hit.SlicerIndex, hit.SlicerItemIndex); break;
    case haDrawing:
    case haDrawingResize: DrawingPress(hit, AX, AY); break;
    case haRowHeader: HeaderPress(true, hit.Row, AKeys, AX, AY); break;
    case haColHeader: HeaderPress(false, hit.Col, AKeys, AX, AY); break;
    case haCell: CellPress(hit.Col, hit.Row, AKeys); break;
    case haNone: break;
  }
  // A press that is already complete has nothing left to cancel. A header drag keeps its snapshot
  // even when FMouseDown is off, since it can still be cancelled.
  if (!FMouseDown && !IsHeaderDragging()) FSnapshot.Valid = false;
}

// Records what the later moves need: start position, start size and the edge that stays put.
// FMouseDown stays set on success and is cleared when there is no sheet or the handler refuses.
void TGridController::StartColResize(int32_t ACol, float AX) {
  TWorksheet* sheet = ActiveSheet();
  if (!sheet) {
    FMouseDown = false;
    return;
  }
  const double width = sheet->Sizing().GetColWidthChars(ACol);
  bool allow = true;
  // The handler can veto the resize through allow. It runs before any resize state is written, so
  // a refusal leaves nothing to undo.
  if (FOnBeforeColResize) FOnBeforeColResize(this, ActiveSheetIndex(), ACol, width, allow);
  if (!allow) {
    FMouseDown = false;
    return;
  }
  FDragSheet = sheet;
  FDragSerial = sheet->Serial();
  FResizeKind = rkCol;
  FResizeIndex = ACol;
  FResizeStartPos = AX;
  FResizeStartSize = FResizePreviewSize = width;
  // Remembers whether the column had its own width, so that restoring can remove the entry instead
  // of storing the default as a custom width.
  FResizeStartWasCustom = sheet->Sizing().ColWidths().count(ACol) != 0;
  const float left = FViewport.GetColLeft(ACol, sheet), right = left + float(FViewport.GetColWidth(ACol, sheet));
  // In a right-to-left sheet the nearer edge decides which one moves. With edges at 100 and 180
  // and a press at 102, the distances are 2 and 78, so the left edge moves and 180 becomes the
  // fixed edge.
  FResizeRtlLeadingEdge = TGridViewport::SheetRightToLeft(sheet) && std::fabs(AX - left) <= std::fabs(AX - right);
  FResizeFixedEdge = FResizeRtlLeadingEdge ? right : left;
  FResizeGuidePos = FResizeRtlLeadingEdge ? left : right;
}

void TGridController::StartRowResize(int32_t ARow, float AY) {
  TWorksheet* sheet = ActiveSheet();
  if (!sheet) {
    FMouseDown = false;
    return;
  }
  const double height = sheet->Sizing().GetRowHeightPt(ARow);
  bool allow = true;
  if (FOnBeforeRowResize) FOnBeforeRowResize(this, ActiveSheetIndex(), ARow, height, allow);
  if (!allow) {
    FMouseDown = false;
    return;
  }
  FDragSheet = sheet;
  FDragSerial = sheet->Serial();
  FResizeKind = rkRow;
  FResizeIndex = ARow;
  FResizeStartPos = AY;
  FResizeStartSize = FResizePreviewSize = height;
  FResizeStartWasCustom = sheet->Sizing().HasCustomRowHeight(ARow);
  FResizeRtlLeadingEdge = false;
  FResizeFixedEdge = FViewport.GetRowTop(ARow, sheet);
  FResizeGuidePos = FResizeFixedEdge + float(FViewport.GetRowHeight(ARow, sheet));
}

// A plain press on an already selected header may become a move of the whole block; otherwise it
// selects. Ctrl starts an added range, Shift extends the present one, and no modifier replaces it.
void TGridController::HeaderPress(bool AIsRows, int32_t AIndex, int32_t AKeys, float AX, float AY) {
  ClearDrawingSelection();
  const TWorksheet* sheet = ActiveSheet();
  if (sheet && (AIsRows ? sheet->Sizing().IsRowHidden(AIndex) : sheet->Sizing().IsColHidden(AIndex))) {
    FMouseDown = false;
    return;
  }
  const bool shift = (AKeys & MouseShiftBit) != 0, ctrl = (AKeys & MouseCtrlBit) != 0;
  int32_t start = 0, count = 0;
  if (FAllowDragMove && !shift && !ctrl && !(sheet && sheet->Protected()) &&
      HeaderIndexSelectedForMove(AIsRows, AIndex) && TryGetHeaderMoveBlock(AIsRows, start, count)) {
    BeginHeaderReorderPending(AIsRows, start, count, AX, AY);
    return;
  }
  // The active cell is the first one of the pressed row or column: row header 5 gives column 1,
  // row 5.
  const int32_t c = AIsRows ? 1 : AIndex, r = AIsRows ? AIndex : 1;
  FHeaderSelectKind = AIsRows ? hskRows : hskCols;
  FAddStartCol = c;
  FAddStartRow = r;
  const TCellRange whole =
      AIsRows ? TGridSelection::EntireRowRange(AIndex, AIndex) : TGridSelection::EntireColumnRange(AIndex, AIndex);
  if (ctrl) {
    // The range is merely pending here. Whether it is added or toggled is settled on release, when
    // it is known if the pointer moved.
    FAddingSelection = true;
    FSelection.SetPendingRange(whole);
    FSelection.SetActivePosition(c, r);
  } else if (shift) {
    if (AIsRows) FSelection.ExtendToEntireRows(AIndex);
    else FSelection.ExtendToEntireColumns(AIndex);
    FSelection.ReplacePrimaryRange(ExpandRangeForMerges(FSelection.GetRange()));
  } else {
    FAddingSelection = false;
    SetSelectionRangeExpanded(whole, c, r);
  }
  FNavCol = c;
  FNavRow = r;
}

// A press on a hidden column or row ends the gesture. Otherwise the navigation cell is updated in
// all three branches, as later moves and the release read it.
void TGridController::CellPress(int32_t ACol, int32_t ARow, int32_t AKeys) {
  ClearDrawingSelection();
  const TWorksheet* sheet = ActiveSheet();
  if (sheet && (sheet->Sizing().IsColHidden(ACol) || sheet->Sizing().IsRowHidden(ARow))) {
    FMouseDown = false;
    return;
  }
  int32_t c = ACol, r = ARow;
  if ((AKeys & MouseCtrlBit) != 0) {
    // The anchor is resolved to the merge's own cell, as in DragCellSelection, so moving about
    // inside one merged cell doesn't count as a drag.
    ResolveMergeAnchor(c, r);
    FAddingSelection = true;
    FAddStartCol = c;
    FAddStartRow = r;
    FSelection.SetActivePosition(c, r);
    FNavCol = c;
    FNavRow = r;
  } else if ((AKeys & MouseShiftBit) != 0) {
    FNavCol = c;
    FNavRow = r;
    ExtendSelectionTo(c, r);
  } else {
    FAddingSelection = false;
    FNavCol = c;
    FNavRow = r;
    SelectMergedCell(c, r);
  }
}

void TGridController::SlicerPress(int32_t ASlicer, int32_t AItem) {
  ClearDrawingSelection();
  FAddingSelection = false;
  // A slicer click is complete on press, so no drag may follow, even when the checks below return
  // early.
  FMouseDown = false;
  TWorksheet* sheet = ActiveSheet();
  if (!sheet || !FWorkbook || ASlicer < 0 || ASlicer >= sheet->Slicers().Count() || AItem < 0) return;
  TSheetSlicer* slicer = sheet->Slicers().GetItem(ASlicer);
  if (!slicer || !FSlicerHooks.UniqueItems) return;
  const std::vector<std::u16string> items = FSlicerHooks.UniqueItems(FWorkbook, *slicer);
  if (AItem >= static_cast<int32_t>(items.size())) return;
  const std::vector<std::u16string> oldSel = slicer->Selected();
  // The toggle is applied just to read the resulting selection and is then reverted. The command
  // receives both states and makes the actual change, which keeps it undoable.
  slicer->ToggleItem(items[static_cast<size_t>(AItem)]);
  const std::vector<std::u16string> newSel = slicer->Selected();
  slicer->SetSelected(oldSel);
  // The command applies the selection and refreshes the connected pivot tables, also when the
  // history is off (the manager then only runs it).
  FWorkbook->UndoManager().ExecuteCommand(
      std::make_shared<TSlicerSelectionCommand>(FWorkbook, ActiveSheetIndex(), slicer->Name(), oldSel, newSel));
}

// The special modes are tested before the selection drags because FMouseDown is also set while a
// resize runs. Without this order, resizing a column would drag a cell selection too.
void TGridController::MouseMove(float AX, float AY, int32_t AKeys) {
  if (!std::isfinite(AX) || !std::isfinite(AY)) return;
  if (IsHeaderDragging()) return UpdateHeaderReorder(AX, AY);
  if (FFillDragging) return UpdateFillDrag(AX, AY, AKeys);
  if (IsDrawingDragging()) return UpdateDrawingDrag(AX, AY, AKeys);
  if (FResizeKind == rkCol) return UpdateColResize(AX);
  if (FResizeKind == rkRow) return UpdateRowResize(AY);
  if (!FMouseDown) return;
  if (FHeaderSelectKind == hskRows) return DragHeaderSelection(true, AX, AY);
  if (FHeaderSelectKind == hskCols) return DragHeaderSelection(false, AX, AY);
  DragCellSelection(AX, AY);
}

void TGridController::DragHeaderSelection(bool AIsRows, float AX, float AY) {
  AutoScrollTowardPointer(AX, AY);
  // Clamping follows the scroll, so the index is looked up from a position inside the scrollable
  // pane.
  ClampPointerToScrollablePane(AX, AY);
  const TWorksheet* sheet = ActiveSheet();
  if (!sheet) return;
  const int32_t index = AIsRows ? FViewport.RowAtY(AY, sheet) : FViewport.ColAtX(AX, sheet);
  if (AIsRows ? sheet->Sizing().IsRowHidden(index) : sheet->Sizing().IsColHidden(index)) return;
  const int32_t start = AIsRows ? FAddStartRow : FAddStartCol;
  // Once set, this stays set for the gesture. Ctrl-pressing row 4, dragging to 7 and coming back
  // to 4 still adds row 4 on release instead of toggling it.
  if (index != start) FSelectionDragged = true;
  // The pointer may be on either side of the start: starting at 5 and moving to 2 gives 2 to 5,
  // while the active cell stays at 5.
  const TCellRange whole = AIsRows ? TGridSelection::EntireRowRange(std::min(start, index), std::max(start, index))
                                   : TGridSelection::EntireColumnRange(std::min(start, index), std::max(start, index));
  FNavCol = AIsRows ? 1 : index;
  FNavRow = AIsRows ? index : 1;
  if (!FAddingSelection) SetSelectionRangeExpanded(whole, AIsRows ? 1 : start, AIsRows ? start : 1);
  else if (FSelectionDragged) FSelection.SetPendingRange(ExpandRangeForMerges(whole));
}

void TGridController::DragCellSelection(float AX, float AY) {
  const TWorksheet* sheet = ActiveSheet();
  if (!sheet) return;
  AutoScrollTowardPointer(AX, AY);
  ClampPointerToScrollablePane(AX, AY);
  int32_t c = std::max(1, FViewport.ColAtX(AX, sheet)), r = std::max(1, FViewport.RowAtY(AY, sheet));
  // Over a hidden column or row the last selection is kept until the pointer reaches a visible
  // cell.
  if (sheet->Sizing().IsColHidden(c) || sheet->Sizing().IsRowHidden(r)) return;
  ResolveMergeAnchor(c, r);
  FNavCol = c;
  FNavRow = r;
  if (!FAddingSelection) return ExtendSelectionTo(c, r);
  if (c != FAddStartCol || r != FAddStartRow) FSelectionDragged = true;
  // No pending range is shown until the pointer has left the start cell, so a plain Ctrl click
  // remains a toggle.
  if (FSelectionDragged)
    FSelection.SetPendingRange(ExpandRangeForMerges(TCellRange::Create(FAddStartCol, FAddStartRow, c, r)));
}

// Turns a Ctrl gesture into its final form: a click without movement toggles the cell, row or
// column, while a drag adds the range from the start to the last navigation cell. It relies on
// FHeaderSelectKind, so MouseUp resets that afterwards.
void TGridController::SettleAddedRange() {
  if (FHeaderSelectKind == hskRows) {
    if (!FSelectionDragged) FSelection.ToggleEntireRow(FAddStartRow);
    else FSelection.AddRange(ExpandRangeForMerges(TGridSelection::EntireRowRange(FAddStartRow, FNavRow)));
  } else if (FHeaderSelectKind == hskCols) {
    if (!FSelectionDragged) FSelection.ToggleEntireColumn(FAddStartCol);
    else FSelection.AddRange(ExpandRangeForMerges(TGridSelection::EntireColumnRange(FAddStartCol, FNavCol)));
  } else if (!FSelectionDragged) {
    FSelection.ToggleCell(FAddStartCol, FAddStartRow);
  } else {
    FSelection.AddRange(ExpandRangeForMerges(TCellRange::Create(FAddStartCol, FAddStartRow, FNavCol, FNavRow)));
  }
}

void TGridController::MouseUp(float /*AX*/, float /*AY*/, int32_t /*AKeys*/) {
  // A completed gesture must not be rolled back by a later cancel.
  FSnapshot.Valid = false;
  FPointDragging = false;
  if (IsHeaderDragging()) return EndHeaderReorder(true);
  if (FFillDragging) return EndFillDrag(true);
  if (IsDrawingDragging()) {
    EndDrawingDrag();
    FMouseDown = false;
    return;
  }
  // FMouseDown is required too, so a release without a running press adds nothing.
  if (FAddingSelection && FMouseDown) {
    SettleAddedRange();
    FSelection.ClearPendingRange();
    FAddingSelection = false;
  }
  FHeaderSelectKind = hskNone;
  FMouseDown = false;
  if (IsResizing()) EndResize();
}

// Ends whichever mode is running, then restores the snapshot and clears the selection state.
// MouseDown also calls this when an earlier release was lost.
void TGridController::CancelMouseGesture() {
  FPointDragging = false;
  if (IsHeaderDragging()) CancelHeaderReorder();
  if (FFillDragging) CancelFillDrag();
  if (IsDrawingDragging()) CancelDrawingDrag();
  if (IsResizing()) CancelResize();
  RestoreSnapshot();
  FSelection.ClearPendingRange();
  FAddingSelection = false;
  FHeaderSelectKind = hskNone;
  FMouseDown = false;
}

// ---- resizing ----

void TGridController::UpdateColResize(float AX) {
  TWorksheet* sheet = DragSheet();
  if (!sheet || FResizeKind != rkCol || !std::isfinite(AX)) return;
  double delta = double(AX) - FResizeStartPos;
  // When the left edge moves, dragging to the left makes the column wider, so the sign is turned
  // round.
  if (TGridViewport::SheetRightToLeft(sheet) && FResizeRtlLeadingEdge) delta = -delta;
  const int32_t dpi = FViewport.EffectiveDPI();
  const double digit = std::max(1.0, sheet->Sizing().MaxDigitWidth());
  // A column holds at most 255 characters.
  const double width = std::clamp(FResizeStartSize + delta * 96.0 / (digit * dpi), 1.0, 255.0);
  FResizePreviewSize = width;
  const float px = float(sheet->Sizing().ColWidthToPixels(width, dpi));
  FResizeGuidePos = FResizeRtlLeadingEdge ? FResizeFixedEdge - px : FResizeFixedEdge + px;
  // Live mode writes straight to the sheet, without an undo step. EndResize later replaces these
  // writes with a single command.
  if (FLiveRowColResize) sheet->Sizing().SetColWidthChars(FResizeIndex, width);
}

void TGridController::UpdateRowResize(float AY) {
  TWorksheet* sheet = DragSheet();
  if (!sheet || FResizeKind != rkRow || !std::isfinite(AY)) return;
  const int32_t dpi = FViewport.EffectiveDPI();
  // A row is at most 409 points high.
  const double height = std::clamp(FResizeStartSize + (double(AY) - FResizeStartPos) * 72.0 / dpi, 1.0, 409.0);
  FResizePreviewSize = height;
  FResizeGuidePos = FResizeFixedEdge + float(TRowColSizing::RowHeightToPixels(height, dpi));
  if (FLiveRowColResize) sheet->Sizing().SetRowHeightPt(FResizeIndex, height);
}

// Back to the size at the press, custom or not, as if the drag never happened.
void TGridController::RestoreResizeStartSize(TWorksheet& ASheet) {
  TRowColSizing& sizing = ASheet.Sizing();
  if (FResizeKind == rkCol) {
    if (FResizeStartWasCustom) sizing.SetColWidthChars(FResizeIndex, FResizeStartSize);
    else sizing.ClearColWidth(FResizeIndex);
  } else if (FResizeKind == rkRow) {
    if (FResizeStartWasCustom) {
      sizing.SetRowHeightPt(FResizeIndex, FResizeStartSize);
    } else {
      sizing.ClearRowHeight(FResizeIndex);
      // Clearing may leave a height other than the one at the press. That height is then put back
      // as an automatic one, so the row doesn't become custom.
      if (sizing.GetRowHeightPt(FResizeIndex) != FResizeStartSize)
        sizing.SetAutoRowHeightPt(FResizeIndex, FResizeStartSize);
    }
  }
}

void TGridController::EndResize() {
  TWorksheet* sheet = DragSheet();
  if (sheet && IsResizing()) {
    const bool isCol = FResizeKind == rkCol;
    const double start = FResizeStartSize;
    const double final = FLiveRowColResize ? (isCol ? sheet->Sizing().GetColWidthChars(FResizeIndex)
                                                    : sheet->Sizing().GetRowHeightPt(FResizeIndex))
                                           : FResizePreviewSize;
    // A difference this small is rounding noise and creates no undo step.
    if (std::fabs(final - start) > 1e-9) {
      const int32_t sheetIndex = FWorkbook ? FWorkbook->IndexOfSheet(sheet) : -1;
      // The live writes are taken back first, so the command runs from the starting size, just as
      // in preview mode.
      if (FLiveRowColResize) RestoreResizeStartSize(*sheet);
      if (FWorkbook && sheetIndex >= 0) {
        IUndoCommandPtr command;
        if (isCol) command = std::make_shared<TColResizeCommand>(FWorkbook, sheetIndex, FResizeIndex, start, final);
        else command = std::make_shared<TRowResizeCommand>(FWorkbook, sheetIndex, FResizeIndex, start, final);
        FWorkbook->UndoManager().ExecuteCommand(command);
      } else if (isCol) {
        sheet->Sizing().SetColWidthChars(FResizeIndex, final);
      } else {
        sheet->Sizing().SetRowHeightPt(FResizeIndex, final);
      }
      // Handlers run after the new size is applied, but before the resize state is reset.
      if (isCol && FOnColResized) FOnColResized(this, sheetIndex, FResizeIndex, start, final);
      if (!isCol && FOnRowResized) FOnRowResized(this, sheetIndex, FResizeIndex, start, final);
    } else if (FLiveRowColResize) {
      // A drag that returns to its start may still have stored a custom size. Restoring removes it
      // where there was none before.
      RestoreResizeStartSize(*sheet);
    }
  }
  // Reset even when the sheet is gone, since otherwise IsResizing would keep later moves in resize
  // mode.
  FResizeKind = rkNone;
  FResizeIndex = 0;
  FResizeRtlLeadingEdge = false;
  FResizeFixedEdge = 0.0f;
  FResizePreviewSize = 0.0;
  FResizeGuidePos = 0.0f;
}

void TGridController::CancelResize() {
  // Without live mode nothing was written to the sheet, so dropping the preview state is enough.
  if (TWorksheet* sheet = DragSheet(); sheet && IsResizing() && FLiveRowColResize) RestoreResizeStartSize(*sheet);
  FResizeKind = rkNone;
  FResizeIndex = 0;
  FResizeRtlLeadingEdge = false;
  FResizeFixedEdge = 0.0f;
  FResizePreviewSize = 0.0;
  FResizeGuidePos = 0.0f;
  FMouseDown = false;
}

}  // namespace Quadrivon
