// The drag modes: the fill handle, moving a block of whole rows or columns by its header, and
// moving or resizing a drawing or dragging a chart's legend. Each ends in one undo command; a
// cancelled drag puts back what it changed live and records nothing.

#include <algorithm>
#include <cmath>

#include "Quadrivon.Fill.hpp"
#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.Grid.DrawingPaint.hpp"
#include "Quadrivon.Structure.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"

namespace Quadrivon {

namespace {

constexpr int32_t KeyShift = 1;
constexpr int32_t KeyCtrl = 2;
// Measured in pixels on each axis separately: a pointer that has moved 3 across and 3 down is
// still a click, and 4 on either axis starts the move.
constexpr float HeaderDragThresholdPx = 4.0f;
constexpr float MinDrawingSizePx = 24.0f;

// Selects ARange while holding the active cell at (AC, AR) if that cell lies inside it. Otherwise
// the active cell falls back to the top-left of ASource, so it does not end up outside the range
// being selected.
void SelectKeepingActive(TGridSelection& ASel, const TCellRange& ARange, const TCellRange& ASource, int32_t AC,
                         int32_t AR) {
  const TCellRange s = ASource.Normalize();
  if (ARange.Normalize().Contains(AC, AR)) ASel.SetActiveRange(ARange, AC, AR);
  else ASel.SetActiveRange(ARange, s.StartCol, s.StartRow);
}

}  // namespace

// ---- fill handle ----

void TGridController::BeginFillDrag(bool ACopyOnly) {
  TCellRange source;
  if (!FillHandleSourceRange(source) || !CanEditCell(source.StartCol, source.StartRow)) return;
  // Must run before the selection is collapsed to the source below. A snapshot that is already
  // valid is kept, because it holds the selection from before the press, which is what a cancel
  // restores.
  if (!FSnapshot.Valid) TakeSnapshot();
  FFillDragging = true;
  FFillSource = source;
  FFillCopyOnly = ACopyOnly;
  FAddingSelection = false;
  FHeaderSelectKind = hskNone;
  FSelection.ClearPendingRange();
  const int32_t ac = FSelection.ActiveCol(), ar = FSelection.ActiveRow();
  SelectKeepingActive(FSelection, source, source, ac, ar);
  FNavCol = FSelection.ActiveCol();
  FNavRow = FSelection.ActiveRow();
}

// Recomputes the destination from the fixed source at each move, so nothing accumulates between
// calls. The selection itself holds the current destination, and EndFillDrag reads it back from
// there.
void TGridController::UpdateFillDrag(float AX, float AY, int32_t AKeys) {
  const TWorksheet* sheet = ActiveSheet();
  if (!FFillDragging || !sheet || !std::isfinite(AX) || !std::isfinite(AY)) return;
  // Overwrites the value given to BeginFillDrag, so the Ctrl state at the latest move decides
  // between copying and filling at release.
  FFillCopyOnly = (AKeys & KeyCtrl) != 0;
  AutoScrollTowardPointer(AX, AY);
  // The cell is looked up after the auto-scroll call, so any scrolling it did is already taken
  // into account. The lower bound of 1 keeps a pointer over the headers on the first column or
  // row.
  const int32_t c = std::max(1, FViewport.ColAtX(AX, sheet)), r = std::max(1, FViewport.RowAtY(AY, sheet));
  const TCellRange dest = QuadrivonComputeFillDest(FFillSource, c, r);
  SelectKeepingActive(FSelection, dest, FFillSource, FSelection.ActiveCol(), FSelection.ActiveRow());
}

// Finishes the drag either way. A commit with no sheet or workbook takes the cancel path at the
// bottom, since there is nothing to fill.
void TGridController::EndFillDrag(bool ACommit) {
  if (!FFillDragging) return;
  // Read before anything below changes the selection, because the destination is stored nowhere
  // else. The active cell is saved for the same reason.
  const TCellRange dest = FSelection.GetRange();
  const int32_t ac = FSelection.ActiveCol(), ar = FSelection.ActiveRow();
  FFillDragging = false;
  FMouseDown = false;
  TWorksheet* sheet = ActiveSheet();
  if (ACommit && sheet && FWorkbook) {
    FSnapshot.Valid = false;
    // No direction means there is nothing to fill: the selection returns to the source and no undo
    // command is made.
    if (QuadrivonFillDirectionOf(FFillSource, dest) == mfdNone) {
      SelectKeepingActive(FSelection, FFillSource, FFillSource, ac, ar);
      return;
    }
    // Checked before the fill is applied, so a refused fill leaves the cells as they were and only
    // the selection goes back to the source.
    if (QuadrivonFillCutsArrayFormula(*sheet, FFillSource, dest)) {
      SelectKeepingActive(FSelection, FFillSource, FFillSource, ac, ar);
      if (FOnRefused) FOnRefused(this, ArrayPartRefusalMessage);
      return;
    }
    QuadrivonApplyFill(FWorkbook, ActiveSheetIndex(), sheet, FFillSource, dest, FFillCopyOnly, u"Fill");
    SelectKeepingActive(FSelection, dest, FFillSource, ac, ar);
    FNavCol = FSelection.ActiveCol();
    FNavRow = FSelection.ActiveRow();
    return;
  }
  // Cancelled: the selection from before the press, all of its ranges, comes back.
  if (FSnapshot.Valid) RestoreSnapshot();
  else SelectKeepingActive(FSelection, FFillSource, FFillSource, ac, ar);
}

// ---- header block move ----

bool TGridController::HeaderIndexSelectedForMove(bool AIsRows, int32_t AIndex) const {
  for (const TCellRange& r : FSelection.GetAllRanges()) {
    if (TGridSelection::IsEntireSheetRange(r)) continue;
    if (AIsRows && TGridSelection::IsEntireRowRange(r) && AIndex >= r.StartRow && AIndex <= r.EndRow) return true;
    if (!AIsRows && TGridSelection::IsEntireColumnRange(r) && AIndex >= r.StartCol && AIndex <= r.EndCol) return true;
  }
  return false;
}

// Reduces the selection to one block of whole rows or columns. It fails if any range is the entire
// sheet or of another kind, or if there is a gap. Rows 5-7 and 2-4 sort to 2-4, 5-7; 5 is not
// beyond 4 + 1, so the block starts at 2 with a count of 6. Rows 2-4 and 6-7 fail because 6 > 5.
// On failure the outputs are not to be used, though ACount is 0.
bool TGridController::TryGetHeaderMoveBlock(bool AIsRows, int32_t& AStart, int32_t& ACount) const {
  AStart = 1;
  ACount = 0;
  const std::vector<TCellRange> ranges = FSelection.GetAllRanges();
  if (ranges.empty()) return false;
  // Ranges are intervals: the union is contiguous when, sorted by start, each begins no later
  // than one past the end reached so far.
  std::vector<std::pair<int32_t, int32_t>> spans;
  for (const TCellRange& r : ranges) {
    if (TGridSelection::IsEntireSheetRange(r)) return false;
    if (AIsRows ? !TGridSelection::IsEntireRowRange(r) : !TGridSelection::IsEntireColumnRange(r)) return false;
    spans.emplace_back(AIsRows ? r.StartRow : r.StartCol, AIsRows ? r.EndRow : r.EndCol);
  }
  std::sort(spans.begin(), spans.end());
  int64_t end = spans.front().second;
  for (size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].first > end + 1) return false;
    // The maximum matters when one range lies inside another: after 2-9, the range 3-4 must not
    // pull the end back to 4.
    end = std::max<int64_t>(end, spans[i].second);
  }
  AStart = spans.front().first;
  ACount = static_cast<int32_t>(end - AStart + 1);
  return true;
}

// Arms a move without starting it. The mode stays pending until UpdateHeaderReorder sees enough
// movement, so a release before that moves nothing. On a protected sheet it returns with no state
// changed.
void TGridController::BeginHeaderReorderPending(bool AIsRows, int32_t AStart, int32_t ACount, float AX, float AY) {
  const TWorksheet* sheet = ActiveSheet();
  if (sheet && sheet->Protected()) return;
  if (!FSnapshot.Valid) TakeSnapshot();
  FHeaderDragMode = hdmPending;
  FHeaderDragIsRows = AIsRows;
  FHeaderDragStart = AStart;
  FHeaderDragCount = ACount;
  // The drop position starts at the block's own first index, so the guide has a defined place
  // before the first real move.
  FHeaderDragDestBefore = AStart;
  FHeaderDragGuidePos = GuidePosForDropBefore(AIsRows, AStart);
  FHeaderDragDownX = AX;
  FHeaderDragDownY = AY;
  FHeaderSelectKind = hskNone;
  FAddingSelection = false;
  FSelection.ClearPendingRange();
  FMouseDown = true;
}

void TGridController::UpdateHeaderReorder(float AX, float AY) {
  if (FHeaderDragMode == hdmNone || !std::isfinite(AX) || !std::isfinite(AY)) return;
  if (FHeaderDragMode == hdmPending) {
    if (std::fabs(AX - FHeaderDragDownX) < HeaderDragThresholdPx &&
        std::fabs(AY - FHeaderDragDownY) < HeaderDragThresholdPx)
      return;
    // One-way switch: once the move has started, bringing the pointer back near the press point
    // does not return it to pending.
    FHeaderDragMode = hdmReorder;
  }
  FHeaderDragDestBefore = DropBeforeFromPos(FHeaderDragIsRows, AX, AY);
  FHeaderDragGuidePos = GuidePosForDropBefore(FHeaderDragIsRows, FHeaderDragDestBefore);
}

// Turns a pointer position into the index the block would be dropped in front of, switching at the
// middle of the cell. For a column with left 100 and width 60, x = 129 gives that column and x =
// 130 the next one. In a right-to-left sheet the next column lies to the left, so the test is
// mirrored.
int32_t TGridController::DropBeforeFromPos(bool AIsRows, float AX, float AY) const {
  const TWorksheet* sheet = ActiveSheet();
  if (!sheet) return 1;
  if (!AIsRows) {
    int32_t c = std::max(1, FViewport.ColAtX(AX, sheet));
    const float left = FViewport.GetColLeft(c, sheet), width = float(FViewport.GetColWidth(c, sheet));
    const bool rtl = TGridViewport::SheetRightToLeft(sheet);
    // A column of zero width has no middle, so it does not advance the index.
    if (width > 0 && (rtl ? AX <= left + width / 2 : AX >= left + width / 2)) ++c;
    // MaxColumns + 1 is a valid result and means after the last column; GuidePosForDropBefore
    // handles that value separately.
    return std::clamp(c, 1, MaxColumns + 1);
  }
  int32_t r = std::max(1, FViewport.RowAtY(AY, sheet));
  const float top = FViewport.GetRowTop(r, sheet), height = float(FViewport.GetRowHeight(r, sheet));
  if (height > 0 && AY >= top + height / 2) ++r;
  return std::clamp(r, 1, MaxRows + 1);
}

float TGridController::GuidePosForDropBefore(bool AIsRows, int32_t ADestBefore) const {
  const TWorksheet* sheet = ActiveSheet();
  if (!sheet) return 0.0f;
  if (!AIsRows) {
    const bool rtl = TGridViewport::SheetRightToLeft(sheet);
    if (ADestBefore < 2) return FViewport.DataLeft(sheet);
    // Index MaxColumns + 1 has no column of its own, so the last column is measured and its far
    // edge is used: right normally, left in a right-to-left sheet.
    const int32_t c = std::min(ADestBefore, MaxColumns);
    const float left = FViewport.GetColLeft(c, sheet), width = float(FViewport.GetColWidth(c, sheet));
    if (ADestBefore <= MaxColumns) return rtl ? left + width : left;
    return rtl ? left : left + width;
  }
  if (ADestBefore < 2) return FViewport.FHeaderHeight;
  const int32_t r = std::min(ADestBefore, MaxRows);
  const float top = FViewport.GetRowTop(r, sheet);
  return ADestBefore <= MaxRows ? top : top + float(FViewport.GetRowHeight(r, sheet));
}

// Ends a pending or running move. The mode is cleared up front, after its value is saved in
// moving, so every exit below leaves the drag finished.
void TGridController::EndHeaderReorder(bool ACommit) {
  if (FHeaderDragMode == hdmNone) return;
  FMouseDown = false;
  TWorksheet* sheet = ActiveSheet();
  const bool moving = FHeaderDragMode == hdmReorder;
  FHeaderDragMode = hdmNone;
  if (!ACommit) {
    // Relies on the snapshot that BeginHeaderReorderPending made sure of before it set the mode.
    RestoreSnapshot();
    return;
  }
  FSnapshot.Valid = false;
  int32_t finalStart = 0;
  // finalStart is filled in by NormalizeMoveDest and is where the block sits after the move. It
  // can differ from the drop index, which counts positions before the block is taken out. A false
  // result ends the drag with no command.
  if (!moving || !FWorkbook || !sheet ||
      !NormalizeMoveDest(FHeaderDragStart, FHeaderDragCount, FHeaderDragDestBefore, finalStart))
    return;
  // Tested before the command runs, so a refusal leaves both the sheet and the undo history alone.
  if (sheet->MoveCutsArrayFormula(FHeaderDragIsRows, FHeaderDragStart, FHeaderDragCount, FHeaderDragDestBefore)) {
    if (FOnRefused) FOnRefused(this, ArrayPartRefusalMessage);
    return;
  }
  FWorkbook->UndoManager().ExecuteCommand(std::make_shared<TRowColMoveCommand>(
      FWorkbook, ActiveSheetIndex(), FHeaderDragIsRows, FHeaderDragStart, FHeaderDragCount, FHeaderDragDestBefore));
  // The selection follows the block to its new place. Moving 3 rows to finalStart 5 selects rows 5
  // to 7.
  const int32_t last = finalStart + FHeaderDragCount - 1;
  if (FHeaderDragIsRows) {
    FSelection.SetActiveRange(TGridSelection::EntireRowRange(finalStart, std::min(last, MaxRows)), 1, finalStart);
    FNavCol = 1;
    FNavRow = finalStart;
  } else {
    FSelection.SetActiveRange(TGridSelection::EntireColumnRange(finalStart, std::min(last, MaxColumns)), finalStart, 1);
    FNavCol = finalStart;
    FNavRow = 1;
  }
  EnsureSelectionVisible();
}

// ---- drawings ----

TSheetDrawing* TGridController::SelectedDrawing() const noexcept {
  const TWorksheet* sheet = DragSheet();
  if (!sheet) sheet = ActiveSheet();
  return sheet ? sheet->Drawings().GetItem(FSelectedDrawingIndex) : nullptr;
}

// Selects the pressed drawing and picks the drag mode, saving the anchor and legend position that
// updates start from and a cancel restores.
void TGridController::DrawingPress(const TGridHitTest& AHit, float AX, float AY) {
  TWorksheet* sheet = ActiveSheet();
  const bool same = AHit.DrawingIndex == FSelectedDrawingIndex;
  FSelectedDrawingIndex = AHit.DrawingIndex;
  // The first press on a drawing selects the chart as a whole. A part such as the legend or title
  // can be picked only by a further press on the same drawing, so a legend drag needs the drawing
  // selected beforehand.
  if (AHit.Area == haDrawingResize || !same) FSelectedChartElement = cekChart;
  else FSelectedChartElement = AHit.ChartElement == cekNone ? cekChart : AHit.ChartElement;
  FDrawingDragStartX = AX;
  FDrawingDragStartY = AY;
  FAddingSelection = false;
  FHeaderSelectKind = hskNone;
  FSelection.ClearPendingRange();
  FSelection.SetActive(FSelection.ActiveCol(), FSelection.ActiveRow());
  FDragSheet = sheet;
  FDragSerial = sheet ? sheet->Serial() : 0;
  const TSheetDrawing* d = sheet ? sheet->Drawings().GetItem(FSelectedDrawingIndex) : nullptr;
  FDrawingDragStartAnchor = d ? d->Anchor : TDrawingAnchor::Empty();
  FLegendPosStart = d ? d->LegendPos : clpBottom;
  FDrawingResizeHandle = drhNone;
  if (AHit.Area == haDrawingResize) {
    FDrawingDragMode = ddmResize;
    FSelectedChartElement = cekChart;
    FDrawingResizeHandle = AHit.ResizeHandle == drhNone ? drhSE : AHit.ResizeHandle;
  } else if (FSelectedChartElement == cekLegend) {
    FDrawingDragMode = ddmLegendPos;
  } else if (FSelectedChartElement == cekTitle || FSelectedChartElement == cekValueAxis ||
             FSelectedChartElement == cekCategoryAxis) {
    FDrawingDragMode = ddmNone;
    // Titles and axes can be selected but not dragged, so the press ends here and later moves find
    // no drag mode.
    FMouseDown = false;
  } else {
    FDrawingDragMode = ddmMove;
  }
}

// Applies the pointer offset to the edges the handle owns, then optionally restores the starting
// proportions. The result may be inverted if an edge was pulled past its opposite;
// ApplyRectToAnchor imposes the minimum size afterwards.
TGridRect TGridController::ResizeRectByHandle(const TGridRect& AStart, TDrawingResizeHandle AHandle, float ADX,
                                              float ADY, bool AKeepAspect) noexcept {
  TGridRect r = AStart;
  switch (AHandle) {
    case drhNW:
      r.Left += ADX;
      r.Top += ADY;
      break;
    case drhN: r.Top += ADY; break;
    case drhNE:
      r.Right += ADX;
      r.Top += ADY;
      break;
    case drhE: r.Right += ADX; break;
    case drhSE:
      r.Right += ADX;
      r.Bottom += ADY;
      break;
    case drhS: r.Bottom += ADY; break;
    case drhSW:
      r.Left += ADX;
      r.Bottom += ADY;
      break;
    case drhW: r.Left += ADX; break;
    case drhNone:
      r.Right += ADX;
      r.Bottom += ADY;
      break;
  }
  const float w0 = AStart.Width(), h0 = AStart.Height();
  // The proportions need a usable starting size to divide by. Writing the tests as negated
  // comparisons also turns away NaN.
  if (!AKeepAspect || !(w0 >= 1) || !(h0 >= 1)) return r;
  float w = r.Width(), h = r.Height();
  switch (AHandle) {
    case drhNW:
    case drhNE:
    case drhSE:
    case drhSW: {
      const float sx = w / w0, sy = h / h0;
      // The axis with the larger relative change sets the scale, with ties going to the width.
      // From 200 x 100, dragging drhSE by (100, 10) gives sx = 1.5 and sy = 1.1, so s = 1.5 and
      // the result is 300 x 150. The corner opposite the handle stays fixed.
      const float s = std::fabs(sy - 1) <= std::fabs(sx - 1) ? sx : sy;
      w = w0 * s;
      h = h0 * s;
      if (AHandle == drhNW) {
        r.Left = AStart.Right - w;
        r.Top = AStart.Bottom - h;
      }
      if (AHandle == drhNE) {
        r.Right = AStart.Left + w;
        r.Top = AStart.Bottom - h;
      }
      if (AHandle == drhSE) {
        r.Right = AStart.Left + w;
        r.Bottom = AStart.Top + h;
      }
      if (AHandle == drhSW) {
        r.Left = AStart.Right - w;
        r.Bottom = AStart.Top + h;
      }
      break;
    }
    case drhN:
    case drhS: {
      // An edge handle changes one dimension and derives the other, growing it evenly about the
      // centre. From 200 x 100, pulling drhS down by 50 gives a height of 150 and a width of 300,
      // 50 more on each side.
      w = h * (w0 / h0);
      const float cx = (AStart.Left + AStart.Right) / 2;
      r.Left = cx - w / 2;
      r.Right = cx + w / 2;
      break;
    }
    case drhE:
    case drhW: {
      h = w / (w0 / h0);
      const float cy = (AStart.Top + AStart.Bottom) / 2;
      r.Top = cy - h / 2;
      r.Bottom = cy + h / 2;
      break;
    }
    case drhNone: break;
  }
  return r;
}

// Converts a point to a cell plus an offset into it in EMU, the unit anchors store. Without a
// sheet the outputs are cell (1, 1) with zero offsets.
void TGridController::PointToCellOffset(float AX, float AY, int32_t& ACol, int32_t& ARow, int64_t& AColOffEmu,
                                        int64_t& ARowOffEmu) const {
  const TWorksheet* sheet = DragSheet();
  if (!sheet) sheet = ActiveSheet();
  ACol = ARow = 1;
  AColOffEmu = ARowOffEmu = 0;
  if (!sheet) return;
  const int32_t dpi = DrawingPaintDPI();
  ACol = std::max(1, FViewport.ColAtX(AX, sheet));
  ARow = std::max(1, FViewport.RowAtY(AY, sheet));
  const float left = FViewport.GetColLeft(ACol, sheet);
  // Column offsets run from the column's leading edge, which is the right one in a right-to-left
  // sheet. With left 100, width 60 and x = 110, the offset is 10 normally and 50 right-to-left.
  const float colOff =
      TGridViewport::SheetRightToLeft(sheet) ? left + float(FViewport.GetColWidth(ACol, sheet)) - AX : AX - left;
  AColOffEmu = std::max<int64_t>(0, PixelsToEmu(colOff, dpi));
  ARowOffEmu = std::max<int64_t>(0, PixelsToEmu(AY - FViewport.GetRowTop(ARow, sheet), dpi));
}

void TGridController::ApplyRectToAnchor(TDrawingAnchor& AAnchor, const TGridRect& ARect) const {
  TGridRect r = ARect;
  // The left and top edges hold and the opposite ones give way: Left 100 with Right 90 becomes
  // Right 124.
  r.Right = std::max(r.Right, r.Left + MinDrawingSizePx);
  r.Bottom = std::max(r.Bottom, r.Top + MinDrawingSizePx);
  const TWorksheet* sheet = DragSheet();
  if (!sheet) sheet = ActiveSheet();
  const bool rtl = TGridViewport::SheetRightToLeft(sheet);
  // From takes the leading edge, so left and right swap roles in a right-to-left sheet, matching
  // the way PointToCellOffset measures.
  PointToCellOffset(rtl ? r.Right : r.Left, r.Top, AAnchor.FromCol, AAnchor.FromRow, AAnchor.FromColOffEmu,
                    AAnchor.FromRowOffEmu);
  PointToCellOffset(rtl ? r.Left : r.Right, r.Bottom, AAnchor.ToCol, AAnchor.ToRow, AAnchor.ToColOffEmu,
                    AAnchor.ToRowOffEmu);
  const int64_t minEmu = PixelsToEmu(MinDrawingSizePx, DrawingPaintDPI());
  // If To still lands before From after conversion to cells, it is placed in From's column at the
  // minimum size beyond From's offset. Rows get the same treatment below.
  if (AAnchor.ToCol < AAnchor.FromCol ||
      (AAnchor.ToCol == AAnchor.FromCol && AAnchor.ToColOffEmu < AAnchor.FromColOffEmu)) {
    AAnchor.ToCol = AAnchor.FromCol;
    AAnchor.ToColOffEmu = AAnchor.FromColOffEmu + minEmu;
  }
  if (AAnchor.ToRow < AAnchor.FromRow ||
      (AAnchor.ToRow == AAnchor.FromRow && AAnchor.ToRowOffEmu < AAnchor.FromRowOffEmu)) {
    AAnchor.ToRow = AAnchor.FromRow;
    AAnchor.ToRowOffEmu = AAnchor.FromRowOffEmu + minEmu;
  }
}

// Changes the drawing live, without an undo command. Each call works from the anchor saved at the
// press, not from the last result, so rounding in the cell conversion does not build up over a
// drag.
void TGridController::UpdateDrawingDrag(float AX, float AY, int32_t AKeys) {
  TWorksheet* sheet = DragSheet();
  TSheetDrawing* d = SelectedDrawing();
  if (!sheet || !d || FDrawingDragMode == ddmNone || !std::isfinite(AX) || !std::isfinite(AY)) return;
  const TGridRect start = ResolveDrawingRect(FDrawingDragStartAnchor, FViewport, sheet);
  if (FDrawingDragMode == ddmLegendPos) {
    // The legend goes to the side the pointer lies on, seen from the drawing's centre, and the
    // longer distance wins. A pointer 30 left and 20 below gives clpLeft; a tie counts as
    // horizontal.
    const float dx = AX - (start.Left + start.Right) / 2, dy = AY - (start.Top + start.Bottom) / 2;
    if (std::fabs(dx) >= std::fabs(dy)) d->LegendPos = dx < 0 ? clpLeft : clpRight;
    else d->LegendPos = dy < 0 ? clpTop : clpBottom;
    return;
  }
  const float dx = AX - FDrawingDragStartX, dy = AY - FDrawingDragStartY;
  // Back where the press was: the anchor as it was (not re-read from the rectangle, which could
  // change its kind or round its offsets).
  if (dx == 0 && dy == 0) {
    d->Anchor = FDrawingDragStartAnchor;
    return;
  }
  const TGridRect moved = FDrawingDragMode == ddmMove
                              ? TGridRect::Create(start.Left + dx, start.Top + dy, start.Right + dx, start.Bottom + dy)
                              : ResizeRectByHandle(start, FDrawingResizeHandle, dx, dy, (AKeys & KeyShift) != 0);
  TDrawingAnchor anchor = FDrawingDragStartAnchor;
  // ApplyRectToAnchor writes both a From and a To cell, so the anchor has to be of the two-cell
  // kind whatever it was at the start.
  anchor.Kind = dakTwoCell;
  ApplyRectToAnchor(anchor, moved);
  d->Anchor = anchor;
}

// Turns the live change into one undo command. FDrawingDragChanged ends up true only if a command
// was executed, so a press without a net change reports false.
void TGridController::EndDrawingDrag() {
  if (FDrawingDragMode == ddmNone) return;
  TWorksheet* sheet = DragSheet();
  const int32_t sheetIndex = FWorkbook && sheet ? FWorkbook->IndexOfSheet(sheet) : -1;
  // Saved before the reset, because the choice of command and its resize flag still depend on it.
  const TDrawingDragMode mode = FDrawingDragMode;
  FDrawingDragMode = ddmNone;
  FDrawingResizeHandle = drhNone;
  FDrawingDragChanged = false;
  TSheetDrawing* d = sheet ? sheet->Drawings().GetItem(FSelectedDrawingIndex) : nullptr;
  if (!d) return;
  if (mode == ddmLegendPos) {
    if (d->LegendPos == FLegendPosStart) return;
    if (!FWorkbook || sheetIndex < 0) return;
    const TSheetChartLegendPos newPos = d->LegendPos;
    // The old value goes back first, so the command runs from the state before the drag and makes
    // the change itself. The anchor branch below does the same.
    d->LegendPos = FLegendPosStart;
    FWorkbook->UndoManager().ExecuteCommand(std::make_shared<TDrawingLegendCommand>(
        FWorkbook, sheetIndex, FSelectedDrawingIndex, FLegendPosStart, newPos, true, true));
    FDrawingDragChanged = true;
    return;
  }
  if (d->Anchor == FDrawingDragStartAnchor) return;
  if (!FWorkbook || sheetIndex < 0) return;
  const TDrawingAnchor newAnchor = d->Anchor;
  d->Anchor = FDrawingDragStartAnchor;
  FWorkbook->UndoManager().ExecuteCommand(std::make_shared<TDrawingAnchorCommand>(
      FWorkbook, sheetIndex, FSelectedDrawingIndex, FDrawingDragStartAnchor, newAnchor, mode == ddmResize));
  FDrawingDragChanged = true;
}

// Restores just the one property the current mode could have changed. The mode has to be cleared
// after that test, since it decides which property to put back.
void TGridController::CancelDrawingDrag() {
  if (FDrawingDragMode == ddmNone) return;
  if (TSheetDrawing* d = SelectedDrawing()) {
    if (FDrawingDragMode == ddmLegendPos) d->LegendPos = FLegendPosStart;
    else d->Anchor = FDrawingDragStartAnchor;
  }
  FDrawingDragMode = ddmNone;
  FDrawingResizeHandle = drhNone;
  FMouseDown = false;
}

}  // namespace Quadrivon
