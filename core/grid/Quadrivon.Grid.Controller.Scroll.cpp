// Scroll extents, scrolling, bringing cells into view, auto-scroll while dragging, auto-fit.

#include <algorithm>
#include <cmath>

#include "Quadrivon.Grid.AutoRowHeight.hpp"
#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"

namespace Quadrivon {

namespace {

// Least time between two steps of AutoScrollTowardPointer, so that scrolling speed does not follow
// the rate at which the method is called.
constexpr int32_t AutoScrollIntervalMs = 60;
constexpr float AutoScrollEdgePx = 4.0f;

// Both ends count, so 5 to 24 gives 20. An empty or reversed range still gives 1, which keeps the
// page and margin sums below from reaching zero.
int32_t VisibleCount(int32_t AStart, int32_t AEnd) noexcept { return std::max(1, AEnd - AStart + 1); }

}  // namespace

// ---- extents ----

int32_t TGridController::ContentExtentRow(const TWorksheet* ASheet) {
  // The last row holding data or touched by a drawing's anchor, so a picture below the last used
  // cell can still be scrolled to. The result lies between 1 and MaxRows, and is 1 without a
  // sheet.
  if (!ASheet) return 1;
  int32_t ext = std::max(1, ASheet->UsedMaxRow());
  const TSheetDrawingList& drawings = ASheet->Drawings();
  for (int32_t i = 0; i < drawings.Count(); ++i)
    if (const TSheetDrawing* d = drawings.GetItem(i)) ext = std::max({ext, d->Anchor.FromRow, d->Anchor.ToRow});
  return std::min(ext, MaxRows);
}

int32_t TGridController::ContentExtentCol(const TWorksheet* ASheet) {
  if (!ASheet) return 1;
  int32_t ext = std::max(1, ASheet->UsedMaxCol());
  const TSheetDrawingList& drawings = ASheet->Drawings();
  for (int32_t i = 0; i < drawings.Count(); ++i)
    if (const TSheetDrawing* d = drawings.GetItem(i)) ext = std::max({ext, d->Anchor.FromCol, d->Anchor.ToCol});
  return std::min(ext, MaxColumns);
}

// Returns the active sheet's state, making an empty one if it has none, or null without a sheet.
// FindSheetViewState prunes dead entries first, so the emplace below cannot collide with a stale
// entry for a reused address.
TSheetViewState* TGridController::EnsureSheetViewState() {
  TWorksheet* sheet = ActiveSheet();
  if (!sheet) return nullptr;
  if (TSheetViewState* state = FindSheetViewState(sheet)) return state;
  TViewEntry entry;
  entry.Serial = sheet->Serial();
  entry.State = std::make_unique<TSheetViewState>();
  // Taken before the entry is moved into the map. The move hands over the unique_ptr but not the
  // object's address, so the pointer stays good.
  TSheetViewState* state = entry.State.get();
  FSheetViews.emplace(sheet, std::move(entry));
  return state;
}

// Number of rows the scroll range covers. It is stored in the sheet's state and does not shrink
// when content is deleted or the window gets smaller, so the scroll range does not jump back under
// the user.
int32_t TGridController::GetScrollExtentRow() {
  const TVisibleRange vr = GetScrollableVisibleRange();
  const int64_t visible = VisibleCount(vr.StartRow, vr.EndRow);
  const int64_t margin = std::max<int64_t>(5, visible / 8);
  const int64_t content = ContentExtentRow(ActiveSheet());
  // The first term lets the last content row become the top row, the other two leave spare rows
  // after short content. With 40 rows visible the margin is 5: content of 100 gives max(139, 105,
  // 45) = 139, content of 1 gives max(40, 6, 45) = 45.
  int64_t ext = std::max({content + visible - 1, content + margin, visible + margin});
  if (TSheetViewState* state = EnsureSheetViewState()) {
    ext = std::max<int64_t>(state->ScrollExtentRow, std::min<int64_t>(ext, MaxRows));
    state->ScrollExtentRow = static_cast<int32_t>(ext);
  }
  return static_cast<int32_t>(std::clamp<int64_t>(ext, 1, MaxRows));
}

// Same rule as GetScrollExtentRow, applied to columns: the stored extent can grow up to MaxColumns
// and is not reduced here.
int32_t TGridController::GetScrollExtentCol() {
  const TVisibleRange vr = GetScrollableVisibleRange();
  const int64_t visible = VisibleCount(vr.StartCol, vr.EndCol);
  const int64_t margin = std::max<int64_t>(5, visible / 8);
  const int64_t content = ContentExtentCol(ActiveSheet());
  int64_t ext = std::max({content + visible - 1, content + margin, visible + margin});
  if (TSheetViewState* state = EnsureSheetViewState()) {
    ext = std::max<int64_t>(state->ScrollExtentCol, std::min<int64_t>(ext, MaxColumns));
    state->ScrollExtentCol = static_cast<int32_t>(ext);
  }
  return static_cast<int32_t>(std::clamp<int64_t>(ext, 1, MaxColumns));
}

// Reading the extents also updates them in the sheet's state. Call this before ClampScroll
// whenever the sheet, its content or its extents may have changed, or the clamp works with old
// limits.
void TGridController::ApplyScrollLimits() { FViewport.SetScrollLimits(GetScrollExtentCol(), GetScrollExtentRow()); }

// Extends the range past its present end, by at least one row even if ABy is zero or negative.
// From 139, a growth of 3 gives 142; at MaxRows nothing more is added.
void TGridController::GrowScrollExtentRow(int32_t ABy) {
  // Read first because this call brings the stored extent up to date, so the growth starts from
  // the real limit and not from an older, smaller one.
  const int64_t cur = GetScrollExtentRow();
  if (TSheetViewState* state = EnsureSheetViewState())
    state->ScrollExtentRow = static_cast<int32_t>(
        std::min<int64_t>(MaxRows, std::max<int64_t>(state->ScrollExtentRow, cur + std::max(1, ABy))));
  ApplyScrollLimits();
}

void TGridController::GrowScrollExtentCol(int32_t ABy) {
  const int64_t cur = GetScrollExtentCol();
  if (TSheetViewState* state = EnsureSheetViewState())
    state->ScrollExtentCol = static_cast<int32_t>(
        std::min<int64_t>(MaxColumns, std::max<int64_t>(state->ScrollExtentCol, cur + std::max(1, ABy))));
  ApplyScrollLimits();
}

// Makes room for the given cell to stand at the top left of the pane: row 200 with 40 rows visible
// raises the extent to 239. Zero for a column or row leaves that axis as it is, and an extent that
// is already larger is kept.
void TGridController::RaiseScrollExtentTo(int32_t ACol, int32_t ARow) {
  const TVisibleRange vr = GetScrollableVisibleRange();
  const int64_t rows = VisibleCount(vr.StartRow, vr.EndRow), cols = VisibleCount(vr.StartCol, vr.EndCol);
  if (TSheetViewState* state = EnsureSheetViewState()) {
    if (ARow > 0)
      state->ScrollExtentRow = static_cast<int32_t>(std::max<int64_t>(
          state->ScrollExtentRow, std::min<int64_t>(MaxRows, std::max<int64_t>(ARow + rows - 1, ARow))));
    if (ACol > 0)
      state->ScrollExtentCol = static_cast<int32_t>(std::max<int64_t>(
          state->ScrollExtentCol, std::min<int64_t>(MaxColumns, std::max<int64_t>(ACol + cols - 1, ACol))));
  }
  ApplyScrollLimits();
}

// ---- scrolling ----

void TGridController::ScrollBy(float ADeltaX, float ADeltaY) {
  // A NaN or infinite delta would stay in the scroll offset and spoil each later sum made with it.
  if (!std::isfinite(ADeltaX) || !std::isfinite(ADeltaY)) return;
  const TWorksheet* sheet = ActiveSheet();
  ApplyScrollLimits();
  const float oldX = FViewport.FScrollX, oldY = FViewport.FScrollY;
  FViewport.FScrollX += ADeltaX;
  FViewport.FScrollY += ADeltaY;
  FViewport.ClampScroll(sheet);
  // A forward move that gained half a pixel or less is taken as stopped by the limit. The extent
  // grows by three rows and the move is repeated from the old offset, so scrolling can go on past
  // the content until MaxRows.
  if (ADeltaY > 0 && FViewport.FScrollY - oldY <= 0.5f) {
    GrowScrollExtentRow(3);
    FViewport.FScrollY = oldY + ADeltaY;
    FViewport.ClampScroll(sheet);
  }
  if (ADeltaX > 0 && FViewport.FScrollX - oldX <= 0.5f) {
    GrowScrollExtentCol(3);
    FViewport.FScrollX = oldX + ADeltaX;
    FViewport.ClampScroll(sheet);
  }
}

// Moves by a number of rows or columns, counted from the first visible ones of the scrollable
// pane. Sizes are measured before either axis moves, so both steps rest on the same view.
void TGridController::ScrollViewportByPage(int32_t ADeltaRows, int32_t ADeltaCols) {
  const TWorksheet* sheet = ActiveSheet();
  if (!sheet) return;
  const TVisibleRange vr = GetScrollableVisibleRange();
  const int32_t rows = VisibleCount(vr.StartRow, vr.EndRow), cols = VisibleCount(vr.StartCol, vr.EndCol);
  if (ADeltaRows != 0) {
    // The sum is made in 64 bits, so a very large delta cannot overflow before it is capped at
    // MaxRows.
    const int64_t target = std::min<int64_t>(int64_t(vr.StartRow) + ADeltaRows, MaxRows);
    // The first row below the frozen ones is the lowest possible target. With two frozen rows,
    // paging far up stops at row 3.
    const int32_t top = static_cast<int32_t>(std::max<int64_t>(TGridViewport::FrozenRowCount(sheet) + 1, target));
    // Paging forward may pass the present extent, so it is raised before the closing ClampScroll,
    // which could otherwise pull the view back. With the top at 41 and 40 rows visible, row 80 is
    // the one passed on. Paging back needs no more room.
    if (ADeltaRows > 0)
      RaiseScrollExtentTo(0, static_cast<int32_t>(std::min<int64_t>(int64_t(top) + rows - 1, MaxRows)));
    FViewport.FScrollY = FViewport.ScrollYForTopRow(top, sheet);
  }
  if (ADeltaCols != 0) {
    const int64_t target = std::min<int64_t>(int64_t(vr.StartCol) + ADeltaCols, MaxColumns);
    const int32_t left = static_cast<int32_t>(std::max<int64_t>(TGridViewport::FrozenColCount(sheet) + 1, target));
    if (ADeltaCols > 0)
      RaiseScrollExtentTo(static_cast<int32_t>(std::min<int64_t>(int64_t(left) + cols - 1, MaxColumns)), 0);
    FViewport.FScrollX = FViewport.ScrollXForLeftCol(left, sheet);
  }
  FViewport.ClampScroll(sheet);
}

// Scrolls by the least amount that shows the cell, and leaves an axis alone when the cell already
// fits there. The cell is clamped into the sheet first.
void TGridController::EnsureCellVisible(int32_t ACol, int32_t ARow) {
  const TWorksheet* sheet = ActiveSheet();
  if (!sheet) return;
  const int32_t c = std::clamp(ACol, 1, MaxColumns), r = std::clamp(ARow, 1, MaxRows);
  // Must come before the offsets are set, since the closing ClampScroll would cut an offset that
  // lies beyond the old limits.
  RaiseScrollExtentTo(c, r);
  const int32_t frozenRows = TGridViewport::FrozenRowCount(sheet), frozenCols = TGridViewport::FrozenColCount(sheet);
  const float splitY = FViewport.GetSplitY(sheet), splitX = FViewport.GetSplitX(sheet);
  const float viewH = FViewport.GetScrollableViewHeight(sheet), viewW = FViewport.GetScrollableViewWidth(sheet);
  // Frozen rows do not scroll, so a cell in one needs no vertical move. The column test below
  // follows the same rule.
  if (r > frozenRows) {
    const float top = FViewport.GetRowTop(r, sheet);
    const float h = static_cast<float>(FViewport.GetRowHeight(r, sheet));
    // A row above the pane is put at its top, while one that sticks out below is put at its
    // bottom. With a row offset of 1000, a view height of 400 and a row height of 20, the new
    // offset is 620.
    if (top < splitY) FViewport.FScrollY = FViewport.ScrollYForTopRow(r, sheet);
    else if (top + h > splitY + viewH)
      FViewport.FScrollY = std::max(0.0f, FViewport.ScrollYForTopRow(r, sheet) - viewH + h);
  }
  if (c > frozenCols) {
    const float left = FViewport.GetColLeft(c, sheet);
    const float w = static_cast<float>(FViewport.GetColWidth(c, sheet));
    const float right = left + w;
    // Left to right works like the rows. Right to left, columns run leftward from splitX and a
    // larger offset moves them to the right, so the correction is the distance by which the cell
    // sticks out. A right edge at 830 with splitX at 800 takes 30 off the offset.
    if (!TGridViewport::SheetRightToLeft(sheet)) {
      if (left < splitX) FViewport.FScrollX = FViewport.ScrollXForLeftCol(c, sheet);
      else if (right > splitX + viewW)
        FViewport.FScrollX = std::max(0.0f, FViewport.ScrollXForLeftCol(c, sheet) - viewW + w);
    } else if (right > splitX + 1) {
      FViewport.FScrollX -= right - splitX;
    } else if (const float farX = FViewport.PaneFarX(sheet); left < farX - 1) {
      FViewport.FScrollX += farX - left;
    }
  }
  FViewport.ClampScroll(sheet);
}

// Follows the keyboard position, which can differ from the active cell, for instance after
// ExtendSelectionTo. EnsureSelectionVisible follows the active cell itself.
void TGridController::EnsureNavVisible() {
  int32_t c = 0, r = 0;
  NavOrActive(c, r);
  EnsureCellVisible(c, r);
}

void TGridController::EnsureSelectionVisible() { EnsureCellVisible(FSelection.ActiveCol(), FSelection.ActiveRow()); }

// Moves a point outside the scrollable pane to the nearest pixel inside it, so that a hit test
// made with it meets a scrollable cell and not a header or a frozen one.
void TGridController::ClampPointerToScrollablePane(float& AX, float& AY) const {
  const TWorksheet* sheet = ActiveSheet();
  if (!sheet) return;
  const float splitY = FViewport.GetSplitY(sheet), splitX = FViewport.GetSplitX(sheet);
  const float viewH = FViewport.GetScrollableViewHeight(sheet), viewW = FViewport.GetScrollableViewWidth(sheet);
  // The upper bound is held at splitY or more because std::clamp needs ordered bounds. With splitY
  // 60 and no height left, the bound would be 59 and becomes 60.
  AY = std::clamp(AY, splitY, std::max(splitY, splitY + viewH - 1));
  if (!TGridViewport::SheetRightToLeft(sheet)) {
    AX = std::clamp(AX, splitX, std::max(splitX, splitX + viewW - 1));
    return;
  }
  const float farX = FViewport.PaneFarX(sheet);
  if (AX < farX) AX = farX;
  if (AX > splitX - 1) AX = std::max(farX, splitX - 1);
}

// Makes at most one step of a row and a column per call and returns whether the view moved, so the
// caller has to call it again while the drag lasts. A call that comes too soon after the last step
// also returns false.
bool TGridController::AutoScrollTowardPointer(float AX, float AY) {
  const TWorksheet* sheet = ActiveSheet();
  if (!sheet || !std::isfinite(AX) || !std::isfinite(AY)) return false;
  // Dragging over column headers scrolls sideways only, and over row headers up and down only.
  // Other drags can use both axes.
  const bool vertical = FHeaderSelectKind != hskCols, horizontal = FHeaderSelectKind != hskRows;
  const float splitY = FViewport.GetSplitY(sheet), splitX = FViewport.GetSplitX(sheet);
  const float viewH = FViewport.GetScrollableViewHeight(sheet), viewW = FViewport.GetScrollableViewWidth(sheet);
  const bool rtl = TGridViewport::SheetRightToLeft(sheet);
  // The far edge of the pane, right-to-left its left edge.
  const float dataLeft = FViewport.PaneFarX(sheet);

  int32_t dirY = 0, dirX = 0;
  const float bottom = splitY + viewH;
  const int32_t firstRow = FViewport.RowAtY(splitY, sheet),
                lastRow = FViewport.RowAtY(std::max(splitY, bottom - 1), sheet);
  if (vertical) {
    if (AY >= bottom - AutoScrollEdgePx) dirY = 1;
    else if (AY < splitY + AutoScrollEdgePx) dirY = -1;
    else if (firstRow < lastRow) {
      const int32_t row = FViewport.RowAtY(AY, sheet);
      dirY = row >= lastRow ? 1 : row <= firstRow ? -1 : 0;
    }
  }
  int32_t firstCol = 0, lastCol = 0;
  if (!rtl) {
    const float right = splitX + viewW;
    firstCol = FViewport.ColAtX(splitX, sheet);
    lastCol = FViewport.ColAtX(std::max(splitX, right - 1), sheet);
    if (horizontal) {
      if (AX >= right - AutoScrollEdgePx) dirX = 1;
      else if (AX < splitX + AutoScrollEdgePx) dirX = -1;
      else if (firstCol < lastCol) {
        const int32_t col = FViewport.ColAtX(AX, sheet);
        dirX = col >= lastCol ? 1 : col <= firstCol ? -1 : 0;
      }
    }
  } else {
    firstCol = FViewport.ColAtX(std::max(dataLeft, splitX - 1), sheet);
    lastCol = FViewport.ColAtX(dataLeft, sheet);
    if (horizontal) {
      // Right to left, the left edge leads to higher columns, so dirX is 1 there. The sign stands
      // for the column order and not for the side of the screen.
      if (AX < dataLeft + AutoScrollEdgePx) dirX = 1;
      else if (AX >= splitX - AutoScrollEdgePx) dirX = -1;
      else if (firstCol < lastCol) {
        const int32_t col = FViewport.ColAtX(AX, sheet);
        dirX = col >= lastCol ? 1 : col <= firstCol ? -1 : 0;
      }
    }
  }
  if (dirX == 0 && dirY == 0) return false;

  const uint64_t now = NowTick();
  // A tick of zero means that no step has been made yet, so the first step is not delayed.
  if (FLastAutoScrollTick != 0 && now - FLastAutoScrollTick < AutoScrollIntervalMs) return false;
  const float oldX = FViewport.FScrollX, oldY = FViewport.FScrollY;
  ApplyScrollLimits();
  // One step is the size of the row about to come into view. A height below one pixel is replaced
  // by 20, as the step would otherwise not move the view.
  auto rowStep = [&](int32_t ARow) {
    const float h = static_cast<float>(FViewport.GetRowHeight(ARow, sheet));
    return h < 1 ? 20.0f : h;
  };
  auto colStep = [&](int32_t ACol) {
    const float w = static_cast<float>(FViewport.GetColWidth(ACol, sheet));
    return w < 1 ? 64.0f : w;
  };
  const int32_t nextRow = SkipHiddenRow(std::min(lastRow + 1, MaxRows), 1);
  if (dirY > 0) FViewport.FScrollY += rowStep(nextRow);
  // At the first row, firstRow - 1 is 0, which SkipHiddenRow clamps to 1, and the offset itself
  // stops at 0.
  if (dirY < 0) FViewport.FScrollY = std::max(0.0f, FViewport.FScrollY - rowStep(SkipHiddenRow(firstRow - 1, -1)));
  if (dirX > 0) FViewport.FScrollX += colStep(SkipHiddenCol(std::min(lastCol + 1, MaxColumns), 1));
  if (dirX < 0) FViewport.FScrollX = std::max(0.0f, FViewport.FScrollX - colStep(SkipHiddenCol(firstCol - 1, -1)));
  FViewport.ClampScroll(sheet);
  // As in ScrollBy, a step stopped by the limit extends the range, here by one row, and is tried
  // again from the old offset.
  if (dirY > 0 && FViewport.FScrollY - oldY <= 0.5f) {
    GrowScrollExtentRow(1);
    FViewport.FScrollY = oldY + rowStep(nextRow);
    FViewport.ClampScroll(sheet);
  }
  if (dirX > 0 && FViewport.FScrollX - oldX <= 0.5f) {
    GrowScrollExtentCol(1);
    FViewport.FScrollX = oldX + 64.0f;
    FViewport.ClampScroll(sheet);
  }
  const bool scrolled = std::fabs(FViewport.FScrollX - oldX) > 0.5f || std::fabs(FViewport.FScrollY - oldY) > 0.5f;
  // The time is kept only after a real move. A clock reading of 0 is stored as 1, because 0 stands
  // for no step yet.
  if (scrolled) FLastAutoScrollTick = now == 0 ? 1 : now;
  return scrolled;
}

// ---- auto-fit ----

int32_t TGridController::AutoFitColumn(int32_t ACol) {
  TWorksheet* sheet = ActiveSheet();
  if (!sheet || !FWorkbook || ACol < 1 || ACol > MaxColumns) return 0;
  std::vector<int32_t> cols;
  if (HeaderIndexSelectedForMove(false, ACol)) {
    for (const TCellRange& r : FSelection.GetAllRanges()) {
      // A selection of the entire sheet is passed over, so it does not lead to measuring each
      // column up to MaxColumns. ACol alone is then fitted.
      if (!TGridSelection::IsEntireColumnRange(r) || TGridSelection::IsEntireSheetRange(r)) continue;
      for (int32_t c = std::max(1, r.StartCol); c <= std::min(r.EndCol, MaxColumns); ++c) cols.push_back(c);
    }
    // Selected ranges can overlap: B:D with C:E would list C and D twice. Sorting brings equal
    // numbers together for std::unique and puts the lowest column first for the return value.
    std::sort(cols.begin(), cols.end());
    cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
  }
  if (cols.empty()) cols.push_back(ACol);
  const int32_t sheetIndex = ActiveSheetIndex();
  const int32_t dpi = FViewport.EffectiveDPI();
  std::vector<int32_t> changed;
  std::vector<double> oldWidths, newWidths;
  for (int32_t c : cols) {
    const double oldW = sheet->Sizing().GetColWidthChars(c);
    const double newW = TGridAutoRowHeight::ComputeColContentWidthChars(sheet, FWorkbook, c, dpi);
    // Differences below 0.05 are not worth an undo step. Written as a negated test, it also skips
    // a width that came out as NaN.
    if (!(std::fabs(newW - oldW) >= 0.05)) continue;
    bool allow = true;
    // The handler can refuse a single column, and the others are still fitted. It is asked before
    // anything has changed.
    if (FOnBeforeColResize) FOnBeforeColResize(this, sheetIndex, c, oldW, allow);
    if (!allow) continue;
    changed.push_back(c);
    oldWidths.push_back(oldW);
    newWidths.push_back(newW);
  }
  if (changed.empty()) return 0;
  // All columns go into one command, so a single undo brings back all the old widths. The three
  // lists run in parallel, and index i means the same column in each.
  FWorkbook->UndoManager().ExecuteCommand(
      std::make_shared<TColResizeCommand>(FWorkbook, sheetIndex, changed, oldWidths, newWidths));
  if (FOnColResized)
    for (size_t i = 0; i < changed.size(); ++i) FOnColResized(this, sheetIndex, changed[i], oldWidths[i], newWidths[i]);
  return changed.front();
}

// Works like AutoFitColumn but for the given row alone, whatever is selected. Returns false when
// the height is near enough already or a handler refuses.
bool TGridController::AutoFitRow(int32_t ARow) {
  TWorksheet* sheet = ActiveSheet();
  if (!sheet || !FWorkbook || ARow < 1 || ARow > MaxRows) return false;
  const int32_t sheetIndex = ActiveSheetIndex();
  const double oldH = sheet->Sizing().GetRowHeightPt(ARow);
  const double newH = TGridAutoRowHeight::ComputeRowContentHeightPt(sheet, FWorkbook, ARow, FViewport.EffectiveDPI());
  if (!(std::fabs(newH - oldH) >= 0.05)) return false;
  bool allow = true;
  if (FOnBeforeRowResize) FOnBeforeRowResize(this, sheetIndex, ARow, oldH, allow);
  if (!allow) return false;
  FWorkbook->UndoManager().ExecuteCommand(std::make_shared<TRowResizeCommand>(FWorkbook, sheetIndex, ARow, oldH, newH));
  if (FOnRowResized) FOnRowResized(this, sheetIndex, ARow, oldH, newH);
  return true;
}

// Refreshes the height directly on the sheet, with no undo command and no resize events of its
// own. Returns true if the height moved by more than 0.01 points.
bool TGridController::AdjustAutoRowHeightForRow(int32_t ARow, bool AAllowShrink) {
  TWorksheet* sheet = ActiveSheet();
  if (!FAutoRowHeight || !sheet || ARow < 1 || ARow > MaxRows) return false;
  const double oldH = sheet->Sizing().GetRowHeightPt(ARow);
  TGridAutoRowHeight::RefreshRow(sheet, FWorkbook, ARow, FViewport.EffectiveDPI(), AAllowShrink);
  if (!(std::fabs(sheet->Sizing().GetRowHeightPt(ARow) - oldH) > 0.01)) return false;
  // This does not scroll: it moves the active cell if its row or column is hidden.
  EnsureActiveVisible();
  return true;
}

bool TGridController::AdjustAutoRowHeightForEditCell(const TRichTextRuns& AEditRuns, bool AAllowShrink) {
  TWorksheet* sheet = ActiveSheet();
  // The edited cell must be on the sheet now shown, because the height is read from and written to
  // the active sheet.
  if (!FAutoRowHeight || !sheet || !IsEditing() || sheet != FEditSheet) return false;
  const double oldH = sheet->Sizing().GetRowHeightPt(FEditRow);
  // Measures with the runs passed in for the edited cell, so the row can follow the typing before
  // the text is committed.
  TGridAutoRowHeight::RefreshRowEditing(sheet, FWorkbook, FEditRow, FEditCol, FViewport.EffectiveDPI(), AEditRuns,
                                        AAllowShrink);
  if (!(std::fabs(sheet->Sizing().GetRowHeightPt(FEditRow) - oldH) > 0.01)) return false;
  EnsureActiveVisible();
  return true;
}

}  // namespace Quadrivon
