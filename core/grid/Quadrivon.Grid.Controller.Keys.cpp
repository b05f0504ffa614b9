// Keyboard navigation, Delete, in-place editing and point mode.

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "Quadrivon.Formula.Assist.hpp"
#include "Quadrivon.FormatSettings.hpp"
#include "Quadrivon.Formula.Builtins.hpp"
#include "Quadrivon.Formula.Compat.hpp"
#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"

namespace Quadrivon {

namespace {

// Bits of the AKeys argument of KeyDown; they add up, so 3 means Shift and Ctrl together.
constexpr int32_t KeysShiftBit = 1;
constexpr int32_t KeysCtrlBit = 2;
constexpr int32_t KeyAlt = 4;

int32_t Sign(int32_t A) noexcept { return A > 0 ? 1 : A < 0 ? -1 : 0; }

bool RunsHaveText(const TRichTextRuns& ARuns) noexcept {
  return std::any_of(ARuns.begin(), ARuns.end(), [](const TRichTextRun& R) { return !R.Text.empty(); });
}

// Formatting alone does not count, so Ctrl+arrow passes over a cell that is merely coloured. Rich
// text counts only if one of its runs has characters.
bool EntryHasNavContent(const TCellStore::TEntry& AEntry) noexcept {
  if (AEntry.ValueKind() != cvkEmpty) return true;
  const TCellStore::TSideRecord* side = AEntry.Side();
  return side && RunsHaveText(side->RichText());
}

// The edge searches need ascending lists without duplicates: WalkRun compares distances between
// values with distances between positions, and a repeated value would break that.
void SortUnique(std::vector<int32_t>& AList) {
  std::sort(AList.begin(), AList.end());
  AList.erase(std::unique(AList.begin(), AList.end()), AList.end());
}

}  // namespace

// ---- navigation content ----

bool TGridController::CellHasNavContent(int32_t ACol, int32_t ARow) const {
  const TWorksheet* sheet = ActiveSheet();
  if (!sheet) return false;
  if (TCellStore::TEntryPtr e = sheet->Cells().Find(TCellAddress::Create(ACol, ARow).Packed()))
    if (EntryHasNavContent(*e)) return true;
  // A cell filled by a spilled array may have no stored entry of its own. The lists below draw on
  // the same two sources, and the edge searches rely on both giving the same answer.
  return sheet->Spills().IsSpillChild(ACol, ARow);
}

// The result refers into FNavColumnCache, so it holds only until the next call, which may refill
// it for another column.
const std::vector<int32_t>& TGridController::NavRowsInColumn(int32_t ACol) const {
  const TWorksheet* sheet = ActiveSheet();
  TNavColumnCache& cache = FNavColumnCache;
  if (!sheet) {
    cache = {};
    return cache.Rows;
  }
  const TCellStore& cells = sheet->Cells();
  // The stored rows are reused while store, column and column version all match; an edit that
  // raises only another column's version leaves them valid.
  if (cache.StoreId != cells.Id() || cache.Col != ACol || cache.Version != cells.ColumnVersion(ACol)) {
    cache.StoreId = cells.Id();
    cache.Col = ACol;
    cache.Version = cells.ColumnVersion(ACol);
    cache.Rows.clear();
    // Visited in row order, so the list comes out sorted.
    cells.ForEachInRange(TCellRange::Create(ACol, 1, ACol, MaxRows), [&](const TCellStore::TEntry& E) {
      if (EntryHasNavContent(E)) cache.Rows.push_back(E.Address().Row);
    });
  }
  // Spilled arrays are not stored cells and change without touching the column: asked each time.
  std::vector<int32_t> spilled;
  sheet->Spills().CollectNavRowsInColumn(ACol, spilled);
  if (spilled.empty()) return cache.Rows;
  // Merged is kept apart from Rows so that spilled rows never enter the cached list: Rows 2, 5
  // with spilled 3, 4 gives Merged 2, 3, 4, 5 and leaves Rows as it was.
  cache.Merged = cache.Rows;
  cache.Merged.insert(cache.Merged.end(), spilled.begin(), spilled.end());
  SortUnique(cache.Merged);
  return cache.Merged;
}

// Unlike the rows of a column, this list is not cached; it is collected anew at each call.
std::vector<int32_t> TGridController::NavColsInRow(int32_t ARow) const {
  std::vector<int32_t> cols;
  const TWorksheet* sheet = ActiveSheet();
  if (!sheet) return cols;
  sheet->Cells().ForEachInRange(TCellRange::Create(1, ARow, MaxColumns, ARow), [&](const TCellStore::TEntry& E) {
    if (EntryHasNavContent(E)) cols.push_back(E.Address().Col);
  });
  sheet->Spills().CollectNavColsInRow(ARow, cols);
  SortUnique(cols);
  return cols;
}

// One step of Ctrl+arrow navigation: hidden rows and columns are stepped over; false at the
// sheet's edge.
bool TGridController::AdvanceNavCell(int32_t& ACol, int32_t& ARow, int32_t ADC, int32_t ADR) const {
  // Widened to 64 bits so that adding the step cannot overflow before the range check.
  int64_t c = int64_t(ACol) + ADC, r = int64_t(ARow) + ADR;
  if (c < 1 || c > MaxColumns || r < 1 || r > MaxRows) return false;
  if (const TWorksheet* sheet = ActiveSheet()) {
    const TRowColSizing& sizing = sheet->Sizing();
    if (ADC != 0 && !sizing.HiddenCols().empty())
      while (sizing.IsColHidden(static_cast<int32_t>(c))) {
        // Moves on one index at a time whatever the size of the first step. With columns 4 and 5
        // hidden, a step of 1 from column 3 goes 4, 5, 6 and ends at 6.
        c += Sign(ADC);
        if (c < 1 || c > MaxColumns) return false;
      }
    if (ADR != 0 && sizing.AnyRowHidden())
      while (sizing.IsRowHidden(static_cast<int32_t>(r))) {
        r += Sign(ADR);
        if (r < 1 || r > MaxRows) return false;
      }
  }
  // Written only on success; when false is returned the caller's position is unchanged.
  ACol = static_cast<int32_t>(c);
  ARow = static_cast<int32_t>(r);
  return true;
}

namespace {

// The end of the run of listed indexes that starts at position APos and steps by one navigation
// step in direction ADir. AStepTo(From, To) tells whether one step from From lands on To; with no
// hidden indexes (AContiguous) a step is +-1 and the run's end is found by binary search.
template <class TStep>
int32_t WalkRun(const std::vector<int32_t>& AList, size_t APos, int32_t ADir, bool AContiguous, TStep AStepTo) {
  // In a sorted list without duplicates, value distance equals position distance exactly as long
  // as there is no gap, so the test can be halved. In 2, 3, 4, 8 from position 0: mid = 2 gives 4
  // - 2 = 2, kept; mid = 3 gives 8 - 2 = 6, not 3; the run ends at 4.
  if (AContiguous) {
    if (ADir > 0) {
      size_t lo = APos, hi = AList.size() - 1;  // AList[lo] is in the run
      while (lo < hi) {
        // Rounded up: with hi = lo + 1, rounding down would give mid = lo, and lo = mid would loop
        // forever.
        const size_t mid = lo + (hi - lo + 1) / 2;
        if (int64_t(AList[mid]) - AList[APos] == int64_t(mid - APos)) lo = mid;
        else hi = mid - 1;
      }
      return AList[lo];
    }
    size_t lo = 0, hi = APos;  // AList[hi] is in the run
    while (lo < hi) {
      // Rounded down for the mirrored reason, since here hi = mid has to shrink the span. In 1, 5,
      // 6, 7 from position 3: mid = 1 fits (7 - 5 = 2), mid = 0 does not, and the run starts at 5.
      const size_t mid = lo + (hi - lo) / 2;
      if (int64_t(AList[APos]) - AList[mid] == int64_t(APos - mid)) hi = mid;
      else lo = mid + 1;
    }
    return AList[hi];
  }
  // With hidden indexes a jump in the numbers may still be a single step, so each neighbour is
  // asked for in turn.
  size_t i = APos;
  if (ADir > 0) {
    while (i + 1 < AList.size() && AStepTo(AList[i], AList[i + 1])) ++i;
  } else {
    while (i > 0 && AStepTo(AList[i], AList[i - 1])) --i;
  }
  return AList[i];
}

}  // namespace

// Where Ctrl+up or Ctrl+down ends in a column. From inside a filled run it goes to the run's end,
// otherwise to the next filled row, and failing that to the sheet's edge. AList must be the list
// of this same column, and only the sign of ADir counts.
int32_t TGridController::NavEdgeRowInColumn(const std::vector<int32_t>& AList, int32_t ACol, int32_t ARow,
                                            int32_t ADir) const {
  const int32_t s = ADir > 0 ? 1 : -1;
  const int32_t edge = s < 1 ? SkipHiddenRow(1, 1) : SkipHiddenRow(MaxRows, -1);
  int32_t c = ACol, next = ARow;
  if (!AdvanceNavCell(c, next, 0, s)) return edge;
  // With rows 2, 3 and 7 filled, going down from 3 finds row 4 empty and jumps to 7; from 7
  // nothing follows, so the edge is returned.
  if (!CellHasNavContent(ACol, ARow) || !CellHasNavContent(ACol, next)) {
    if (s > 0) {
      const auto it = std::upper_bound(AList.begin(), AList.end(), ARow);
      return it == AList.end() ? edge : *it;
    }
    const auto it = std::lower_bound(AList.begin(), AList.end(), ARow);
    return it == AList.begin() ? edge : *std::prev(it);
  }
  const auto it = std::lower_bound(AList.begin(), AList.end(), ARow);
  // Guards the position handed to WalkRun: a start row that is not listed has no run to follow, so
  // the cell stays put.
  if (it == AList.end() || *it != ARow) return ARow;
  const TWorksheet* sheet = ActiveSheet();
  // A single hidden row anywhere in the sheet rules out the binary search, which takes neighbours
  // to differ by exactly 1.
  const bool contiguous = !sheet || !sheet->Sizing().AnyRowHidden();
  return WalkRun(AList, size_t(it - AList.begin()), s, contiguous, [&](int32_t AFrom, int32_t ATo) {
    // Rows count as neighbours when one navigation step leads from one to the other: with row 4
    // hidden, a step from 3 lands on 5 and the run goes on.
    int32_t cc = ACol, r = AFrom;
    return AdvanceNavCell(cc, r, 0, Sign(ATo - AFrom)) && r == ATo;
  });
}

// The counterpart of NavEdgeRowInColumn along a row. With columns 1, 2, 3 and 6 filled, going left
// from 6 finds column 5 empty, and the last listed column before 6 is 3.
int32_t TGridController::NavEdgeColInRow(const std::vector<int32_t>& AList, int32_t ACol, int32_t ARow,
                                         int32_t ADir) const {
  const int32_t s = ADir > 0 ? 1 : -1;
  const int32_t edge = s < 1 ? SkipHiddenCol(1, 1) : SkipHiddenCol(MaxColumns, -1);
  int32_t next = ACol, r = ARow;
  if (!AdvanceNavCell(next, r, s, 0)) return edge;
  if (!CellHasNavContent(ACol, ARow) || !CellHasNavContent(next, ARow)) {
    if (s > 0) {
      const auto it = std::upper_bound(AList.begin(), AList.end(), ACol);
      return it == AList.end() ? edge : *it;
    }
    const auto it = std::lower_bound(AList.begin(), AList.end(), ACol);
    return it == AList.begin() ? edge : *std::prev(it);
  }
  const auto it = std::lower_bound(AList.begin(), AList.end(), ACol);
  if (it == AList.end() || *it != ACol) return ACol;
  const TWorksheet* sheet = ActiveSheet();
  const bool contiguous = !sheet || sheet->Sizing().HiddenCols().empty();
  return WalkRun(AList, size_t(it - AList.begin()), s, contiguous, [&](int32_t AFrom, int32_t ATo) {
    int32_t c = AFrom, rr = ARow;
    return AdvanceNavCell(c, rr, Sign(ATo - AFrom), 0) && c == ATo;
  });
}

// ---- moving ----

int32_t TGridController::RtlFlipColDelta(int32_t ADeltaCol) const {
  // Arrow keys speak of screen directions while columns count from the sheet's start side: in a
  // right-to-left sheet Left (-1) becomes +1.
  return TGridViewport::SheetRightToLeft(ActiveSheet()) ? -ADeltaCol : ADeltaCol;
}

void TGridController::MoveActive(int32_t ADeltaCol, int32_t ADeltaRow, bool AExtend) {
  const TWorksheet* sheet = ActiveSheet();
  // Bounding the steps to the sheet's size keeps the later sums small; a huge step simply ends at
  // the edge.
  const int32_t dc = std::clamp(ADeltaCol, -MaxColumns, MaxColumns), dr = std::clamp(ADeltaRow, -MaxRows, MaxRows);
  int32_t c0 = 0, r0 = 0;
  NavOrActive(c0, r0);
  int64_t c = c0, r = r0;
  int32_t ac = c0, ar = r0, spanCols = 1, spanRows = 1;
  ResolveMergeAnchor(ac, ar);
  // A step out of a merge is counted from its borders, or it would land inside and select the same
  // merge again. From anywhere in B2:D4 (anchor 2, 2, span 3 by 3) Down goes to row 2 + 3 = 5 and
  // Right to column 5. Rows take precedence when both deltas are set.
  if (!AExtend && sheet && sheet->GetMergeSpan(ac, ar, spanCols, spanRows) && (spanCols > 1 || spanRows > 1) &&
      (dr != 0 || dc != 0)) {
    if (dr < 0) r = int64_t(ar) + dr;
    else if (dr > 0) r = int64_t(ar) + spanRows;
    else if (dc < 0) c = int64_t(ac) + dc;
    else c = int64_t(ac) + spanCols;
  } else {
    // When extending, or outside a merge, the step counts from the navigation cell itself, so
    // Shift+arrow can stop at a cell within a merge.
    c += dc;
    r += dr;
  }
  int32_t nc = static_cast<int32_t>(std::clamp<int64_t>(c, 1, MaxColumns));
  int32_t nr = static_cast<int32_t>(std::clamp<int64_t>(r, 1, MaxRows));
  if (sheet) {
    if (dc != 0) nc = SkipHiddenCol(nc, dc);
    if (dr != 0) nr = SkipHiddenRow(nr, dr);
    // The axis that did not move may also stand on a hidden column or row; it is moved off it,
    // forwards unless the step went backwards.
    if (sheet->Sizing().IsColHidden(nc)) nc = SkipHiddenCol(nc, dc < 0 ? -1 : 1);
    if (sheet->Sizing().IsRowHidden(nr)) nr = SkipHiddenRow(nr, dr < 0 ? -1 : 1);
  }
  FNavCol = nc;
  FNavRow = nr;
  if (AExtend) ExtendSelectionTo(nc, nr);
  else SelectMergedCell(nc, nr);
}

// Jumps along one axis only: a row delta wins over a column delta, and the size of either is
// ignored.
void TGridController::MoveActiveToDataEdge(int32_t ADeltaCol, int32_t ADeltaRow, bool AExtend) {
  int32_t c = 0, r = 0;
  NavOrActive(c, r);
  c = std::clamp(c, 1, MaxColumns);
  r = std::clamp(r, 1, MaxRows);
  if (!ActiveSheet() || (ADeltaCol == 0 && ADeltaRow == 0)) return;
  // The cached list is used up within this very call, before anything can refill it.
  if (ADeltaRow != 0) r = NavEdgeRowInColumn(NavRowsInColumn(c), c, r, ADeltaRow);
  else c = NavEdgeColInRow(NavColsInRow(r), c, r, ADeltaCol);
  FNavCol = c;
  FNavRow = r;
  if (AExtend) ExtendSelectionTo(c, r);
  else SelectMergedCell(c, r);
}

// With Shift the moving end of the selection is brought into view, without it the new selection.
// Callers may pass positions outside the sheet; they are clamped here.
void TGridController::CommonMoveTo(int32_t ACol, int32_t ARow, bool AShift) {
  ClearDrawingSelection();
  FNavCol = std::clamp(ACol, 1, MaxColumns);
  FNavRow = std::clamp(ARow, 1, MaxRows);
  if (AShift) {
    ExtendSelectionTo(FNavCol, FNavRow);
    EnsureNavVisible();
  } else {
    SelectMergedCell(FNavCol, FNavRow);
    EnsureSelectionVisible();
  }
}

void TGridController::KeyDown(uint16_t AKey, int32_t AKeys) {
  const bool shift = (AKeys & KeysShiftBit) != 0, ctrl = (AKeys & KeysCtrlBit) != 0, alt = (AKeys & KeyAlt) != 0;
  if (AKey == VK_ESCAPE) {
    // Each Esc takes back one thing, a running gesture before the drawing selection. With a
    // chart's title selected, the first press goes back to the whole chart and the second drops
    // the selection.
    if (IsHeaderDragging()) return CancelHeaderReorder();
    if (FFillDragging) return CancelFillDrag();
    if (IsDrawingDragging() || IsResizing() || FMouseDown) return CancelMouseGesture();
    if (FSelectedDrawingIndex >= 0) {
      if (FSelectedChartElement != cekNone && FSelectedChartElement != cekChart) FSelectedChartElement = cekChart;
      else ClearDrawingSelection();
    }
    return;
  }
  // A key that arrives while the mouse holds a gesture would fight it: only Esc is taken then.
  if (FMouseDown || IsResizing() || FFillDragging || IsDrawingDragging() || IsHeaderDragging()) return;
  const TWorksheet* sheet = ActiveSheet();
  int32_t c = 0, r = 0;
  NavOrActive(c, r);
  auto arrow = [&](int32_t ADC, int32_t ADR) {
    // Dropped first, because a drawing that stayed selected would still be the target of the next
    // Delete.
    ClearDrawingSelection();
    if (ctrl) MoveActiveToDataEdge(ADC, ADR, shift);
    else MoveActive(ADC, ADR, shift);
    if (shift) EnsureNavVisible();
    else EnsureSelectionVisible();
  };
  const TVisibleRange vr = GetScrollableVisibleRange();
  // One less than the number of rows shown, so that pages overlap: rows 10 to 40 give a page of
  // 30. At least 1, so that paging still moves when a single row fits.
  const int32_t pageRows = std::max(1, vr.EndRow - vr.StartRow), pageCols = std::max(1, vr.EndCol - vr.StartCol);
  switch (AKey) {
    case VK_LEFT: return arrow(RtlFlipColDelta(-1), 0);
    case VK_RIGHT: return arrow(RtlFlipColDelta(1), 0);
    case VK_UP: return arrow(0, -1);
    case VK_DOWN: return arrow(0, 1);
    case VK_NEXT:
    case VK_PRIOR: {
      const int32_t sign = AKey == VK_NEXT ? 1 : -1;
      int64_t nc = c, nr = r;
      // Alt turns paging sideways. The view is scrolled by the same distance as the cell moves,
      // before CommonMoveTo makes sure the cell is in view.
      if (!alt) {
        nr += int64_t(sign) * pageRows;
        ScrollViewportByPage(sign * pageRows, 0);
      } else {
        const int32_t d = RtlFlipColDelta(sign * pageCols);
        nc += d;
        ScrollViewportByPage(0, d);
      }
      return CommonMoveTo(static_cast<int32_t>(std::clamp<int64_t>(nc, 1, MaxColumns)),
                          static_cast<int32_t>(std::clamp<int64_t>(nr, 1, MaxRows)), shift);
    }
    case VK_HOME:
      // Home stops at the first column that is not frozen: with 2 frozen columns that is column 3.
      // With Ctrl the row follows the same rule.
      c = sheet ? std::max(1, TGridViewport::FrozenColCount(sheet) + 1) : 1;
      if (ctrl) r = sheet ? std::max(1, TGridViewport::FrozenRowCount(sheet) + 1) : 1;
      return CommonMoveTo(c, r, shift);
    case VK_END:
      if (!sheet) return;
      // The maximum keeps End from moving backwards: at column 12 with the used range ending at 9,
      // the column stays 12.
      if (!ctrl) c = std::max(c, sheet->UsedMaxCol());
      else r = std::max(r, sheet->UsedMaxRow());
      return CommonMoveTo(c, r, shift);
    case VK_DELETE: DeleteSelected(); return;
    case u'A':
      if (ctrl && !alt && !shift) SelectUsedRangeOrSheet();
      return;
    default: return;
  }
}

// ---- Delete ----

bool TGridController::DeleteSelectedDrawing(TWorksheet* ASheet) {
  // The selected index may no longer name a drawing; then the selection is merely dropped and
  // false is returned.
  TSheetDrawing* d = ASheet->Drawings().GetItem(FSelectedDrawingIndex);
  const int32_t sheetIndex = ActiveSheetIndex();
  if (!d || !FWorkbook) {
    ClearDrawingSelection();
    return false;
  }
  TUndoManager& undo = FWorkbook->UndoManager();
  // Delete acts on the selected part of a chart: a title is emptied, a shown legend is hidden. In
  // the other cases the whole drawing goes. Each runs through the undo manager.
  if (d->Kind == sdkChart && FSelectedChartElement == cekTitle && !d->Title.empty()) {
    undo.ExecuteCommand(std::make_shared<TDrawingTitleCommand>(FWorkbook, sheetIndex, FSelectedDrawingIndex, d->Title,
                                                               u"", d->Name, d->Name));
  } else if (d->Kind == sdkChart && FSelectedChartElement == cekLegend && d->ShowLegend) {
    undo.ExecuteCommand(std::make_shared<TDrawingLegendCommand>(FWorkbook, sheetIndex, FSelectedDrawingIndex,
                                                                d->LegendPos, d->LegendPos, true, false));
  } else {
    undo.ExecuteCommand(std::make_shared<TDrawingDeleteCommand>(FWorkbook, sheetIndex, FSelectedDrawingIndex));
  }
  // The stored index must not outlive the command, as after a deletion it could name another
  // drawing.
  ClearDrawingSelection();
  return true;
}

// A selected drawing takes precedence over the cells. Nothing is deleted while a cell is being
// edited.
bool TGridController::DeleteSelected() {
  TWorksheet* sheet = ActiveSheet();
  if (!sheet || IsEditing()) return false;
  if (FSelectedDrawingIndex >= 0) return DeleteSelectedDrawing(sheet);
  return ClearSelectedCells();
}

// ---- select all ----

void TGridController::SelectUsedRangeOrSheet() {
  const TWorksheet* sheet = ActiveSheet();
  if (!sheet) return;
  ClearDrawingSelection();
  // The lower bound of 1 keeps the range valid when the sheet reports no used column or row.
  const TCellRange used = TCellRange::Create(1, 1, std::clamp(sheet->UsedMaxCol(), 1, MaxColumns),
                                             std::clamp(sheet->UsedMaxRow(), 1, MaxRows));
  const TCellRange whole = TCellRange::Create(1, 1, MaxColumns, MaxRows);
  const TCellRange current = FSelection.RangeCount() == 1 ? FSelection.GetRange().Normalize() : TCellRange{};
  // Repeated presses widen the selection: with A1:F20 in use, the first selects A1:F20 and the
  // second the whole sheet, where it stays. A sheet without stored cells goes straight to the
  // whole.
  const TCellRange target = sheet->Cells().Count() == 0 || current == used || current == whole ? whole : used;
  if (current == target) return;
  int32_t col = FSelection.ActiveCol(), row = FSelection.ActiveRow();
  // The active cell stays where it is if the new range holds it, and otherwise moves to the
  // range's first cell. The view is not scrolled here.
  if (!target.Contains(col, row)) {
    col = target.StartCol;
    row = target.StartRow;
  }
  FSelection.SetActiveRange(target, col, row);
  FNavCol = col;
  FNavRow = row;
}

// All or nothing: the ranges are first only read into snapshots, and a single cell that may not be
// edited makes the call return false with no cell changed.
bool TGridController::ClearSelectedCells() {
  TWorksheet* sheet = ActiveSheet();
  if (!sheet || !FWorkbook) return false;
  std::vector<TCellRange> ranges = FSelection.GetAllRanges();
  if (ranges.empty()) ranges.push_back(FSelection.GetRange());
  ranges = sheet->RangesFiltersShow(ranges);  // a filter's hidden rows keep their contents
  const TCellStore& cells = sheet->Cells();
  std::vector<TCellSnapshot> oldCells, newCells;
  std::unordered_set<uint64_t> seen;
  bool locked = false;
  for (const TCellRange& range : ranges) {
    const TCellRange r = range.Normalize();
    int64_t stored = 0;
    cells.ForEachInRange(r, [&](const TCellStore::TEntry& E) {
      // Counted ahead of the early returns, so that cells already seen in an overlapping range
      // still count towards this range's total.
      ++stored;
      // Cells shared by overlapping ranges are taken once, so the undo step holds one snapshot for
      // each. The return only skips the current cell; once locked is set, the rest of the walk
      // passes through here without effect.
      if (locked || !seen.insert(E.Key()).second) return;
      const TCellAddress a = E.Address();
      if (!CanEditCell(a.Col, a.Row)) {
        locked = true;
        return;
      }
      // A legacy array formula is cleared only with the whole of its block.
      if (TCellRange block; sheet->FindArrayFormulaBlock(a.Col, a.Row, block) &&
                            !(r.Contains(block.StartCol, block.StartRow) && r.Contains(block.EndCol, block.EndRow))) {
        // The block has to lie within this one range: clearing A1:A3 of an array in A1:A5 refuses
        // the whole deletion.
        locked = true;
        return;
      }
      TCell cell = cells.ToCell(E);
      TCell cleared = cell;
      // Once the value is gone the cell must not remain the owner of an array block.
      cleared.ArrayArea = TArrayFormulaArea();
      // Delete clears what the cell holds and keeps how it looks.
      cleared.Value = TCellValue::Empty();
      cleared.RichText.clear();
      cleared.ClearCachedResult();
      // A cell that holds only formatting comes out unchanged and is kept out of the undo step.
      if (cleared == cell) return;
      oldCells.push_back({a, std::move(cell)});
      newCells.push_back({a, std::move(cleared)});
    });
    if (locked) break;
    // On a protected sheet the empty cells of the range count too: the first one is probed.
    const int64_t area = int64_t(r.EndCol - r.StartCol + 1) * (r.EndRow - r.StartRow + 1);
    // Fewer stored cells than the area means that at least one position is empty. The scan goes
    // row by row and stops at the first such position.
    if (sheet->Protected() && stored < area) {
      for (int32_t row = r.StartRow; row <= r.EndRow && row <= MaxRows; ++row) {
        bool found = false;
        for (int32_t col = r.StartCol; col <= r.EndCol && col <= MaxColumns; ++col)
          if (!cells.Contains(TCellAddress::Create(col, row).Packed())) {
            locked = !CanEditCell(col, row);
            found = true;
            break;
          }
        if (found) break;
      }
      if (locked) break;
    }
  }
  // With nothing to clear, no command is run, so no empty step lands in the undo history.
  if (locked || oldCells.empty()) return false;
  // One command for all ranges, so a single undo brings everything back.
  FWorkbook->UndoManager().ExecuteCommand(std::make_shared<TMultiCellEditCommand>(
      FWorkbook, ActiveSheetIndex(), std::move(oldCells), std::move(newCells), u"Clear contents"));
  return true;
}

// ---- editing ----

void TGridController::StartEdit(TGridEditMode AMode) {
  // If the active cell may not be edited, this returns silently with the edit state untouched;
  // IsEditing tells the caller whether an edit began.
  TWorksheet* sheet = ActiveSheet();
  const int32_t c = FSelection.ActiveCol(), r = FSelection.ActiveRow();
  if (!CanEditCell(c, r)) return;
  FEditState = esEditing;
  FEditMode = AMode;
  FEditCol = c;
  FEditRow = r;
  FEditSheet = sheet;
  // Kept beside the pointer because a new sheet could be created at the address of a deleted one;
  // the serial tells them apart.
  FEditSerial = sheet ? sheet->Serial() : 0;
  FPointMode = false;
  FPointDragging = false;
}

// Ends the edit without writing to the cell. CommitEdit also calls it after storing the text, so
// it serves as the common clean-up.
void TGridController::CancelEdit() {
  FEditState = esNone;
  FEditMode = emNoEdit;
  FPointMode = false;
  FPointDragging = false;
  FEditSheet = nullptr;
  FEditSerial = 0;
}

TCellValue TGridController::ValueFromEditText(std::u16string_view AText, TDateSystem ADates) {
  std::u16string ignored;
  return ValueFromEditText(AText, ADates, ignored);
}

// The readings are tried from the most specific to the least: empty, formula, number typed with
// its marks, plain number, and text as the last resort. AFormat is cleared first so that no format
// from an earlier call remains.
TCellValue TGridController::ValueFromEditText(std::u16string_view AText, TDateSystem ADates, std::u16string& AFormat) {
  AFormat.clear();
  // Committing an emptied editor empties the cell; an empty text would still count as content.
  if (AText.empty()) return TCellValue::Empty();
  if (!AText.empty() && AText.front() == u'=') return TCellValue::FromFormula(AText);
  double number = 0.0;
  if (TryReadTypedEntry(AText, number, AFormat, FormatSettings(), ADates)) return TCellValue::FromNumber(number);
  // A number that is not finite is not stored as one; the entry then stays text.
  if (TryTextToNumber(AText, number, ADates) && std::isfinite(number)) return TCellValue::FromNumber(number);
  return TCellValue::FromText(AText);
}

void TGridController::SetEditTextValue(const TWorksheet& ASheet, const TQuadrivonStyleSheet* AStyles,
                                       const TCellAddress& AAddress, std::u16string_view AText, TCell& ACell) {
  std::u16string typedFormat;
  ACell.Value = ValueFromEditText(AText, ASheet.DateSystem(), typedFormat);
  // A number typed with its marks ("12%", "$1,200", a date) shows as typed in a cell still
  // showing General; a cell given a format of its own keeps it.
  if (typedFormat.empty()) return;
  // The resolved format is asked for, not just the cell's own override, so a format coming from
  // elsewhere is respected too.
  const TCellFormat format = ASheet.ResolveFormat(AAddress, AStyles);
  if (!format.NumberFormat.empty() && !SameTextAscii(format.NumberFormat, u"General")) return;
  if (!ACell.HasFormatOverride) {
    // A new override starts as a copy of the cell's style, because it stands for the whole format:
    // from a blank one the cell would lose its font, fill and the rest along with the number
    // format.
    ACell.FormatOverride = AStyles ? AStyles->GetCellXf(ACell.StyleIndex) : TCellFormat::Default();
    ACell.HasFormatOverride = true;
  }
  ACell.FormatOverride.NumberFormat = typedFormat;
}

// A block of several cells accepts only a new formula in its first cell. For a block B2:B5, "=A1"
// in B2 is allowed, while "5" or an empty text in B2, or anything in B3, is refused. A block of
// one cell can be changed freely.
bool TGridController::ChangesPartOfArray(const TWorksheet& ASheet, const TCellAddress& AAddress,
                                         std::u16string_view AText) {
  TCellRange block;
  if (!ASheet.FindArrayFormulaBlock(AAddress.Col, AAddress.Row, block)) return false;
  if (block.StartCol == block.EndCol && block.StartRow == block.EndRow) return false;
  const bool own = block.StartCol == AAddress.Col && block.StartRow == AAddress.Row;
  return !own || AText.empty() || AText.front() != u'=';
}

namespace {

// How many parentheses the formula leaves open at its end, outside text, quoted sheet names and
// brackets; 0 as well when a parenthesis closes one never opened (that formula is not mended).
int32_t OpenParenthesesAtEnd(std::u16string_view AFormula) {
  // For =SUM(A1,IF(B1>0,")",2 the two opening parentheses count, the one inside the quotes is
  // skipped, and the result is 2.
  int32_t open = 0, brackets = 0;
  for (std::size_t i = 0; i < AFormula.size(); ++i) {
    const char16_t c = AFormula[i];
    if (c == u'"' || c == u'\'') {
      // A doubled quote stands for itself; the text ends at the next single one.
      for (++i; i < AFormula.size(); ++i) {
        if (AFormula[i] != c) continue;
        if (i + 1 < AFormula.size() && AFormula[i + 1] == c) ++i;
        else break;
      }
      if (i >= AFormula.size()) return 0;  // text left open: not ours to guess
      continue;
    }
    // Names in brackets may contain parentheses of their own, as in Table1[Cost (net)]; they are
    // not counted while a bracket is open.
    if (c == u'[') ++brackets;
    else if (c == u']' && brackets > 0) --brackets;
    else if (brackets == 0 && c == u'(') ++open;
    else if (brackets == 0 && c == u')' && --open < 0) return 0;
  }
  // With a bracket still open, an added parenthesis would end up inside it, so nothing is to be
  // added.
  return brackets == 0 ? open : 0;
}

}  // namespace

std::u16string TGridController::CommittedFormulaText(const TWorksheet& ASheet, const TCellAddress& AAddress,
                                                     std::u16string_view AText) {
  // The text is turned into A1 form first, relative to the edited cell, and the parentheses are
  // counted on the result.
  std::u16string text = ASheet.R1C1() ? FormulaFromR1C1(AText, AAddress.Col, AAddress.Row) : std::u16string(AText);
  const int32_t open = OpenParenthesesAtEnd(text);
  // "=SUM(A1:A3" gets one closing parenthesis. If the additions would push the text beyond the
  // limit, it is left as typed.
  if (open > 0 && text.size() + static_cast<std::size_t>(open) <= MaxCellTextLength)
    text.append(static_cast<std::size_t>(open), u')');
  return text;
}

bool TGridController::CommitEdit(std::u16string_view AText) { return CommitEdit(AText, {}, false); }

// False has two meanings: with the sheet gone or changed the edit has been cancelled, while after
// too long a text or a refused array change it goes on. IsEditing tells them apart.
bool TGridController::CommitEdit(std::u16string_view AText, const TRichTextRuns& ARuns, bool AHasRich) {
  TWorksheet* sheet = ActiveSheet();
  if (!sheet || !IsEditing()) return false;
  // The cell belongs to the sheet the edit began on; when that sheet went or is no longer shown,
  // writing the text into whatever sheet is active now would hit the wrong cell.
  if (sheet != FEditSheet || sheet->Serial() != FEditSerial) {
    CancelEdit();
    return false;
  }
  size_t length = AText.size();
  if (AHasRich) {
    length = 0;
    for (const TRichTextRun& run : ARuns) length += run.Text.size();
    // Text and runs are stored separately and may differ in length, so the longer of the two has
    // to fit.
    length = std::max(length, AText.size());
  }
  if (length > MaxCellTextLength) return false;
  const TCellAddress address = TCellAddress::Create(FEditCol, FEditRow);
  const TCell oldCell = sheet->GetCell(address);
  TCell newCell = oldCell;
  // Refused, the edit going on.
  if (ChangesPartOfArray(*sheet, address, AText)) return false;
  // A formula typed into the first cell of an array block keeps the block's area; any other
  // content ends it.
  if (AText.empty() || AText.front() != u'=') newCell.ArrayArea = TArrayFormulaArea();
  // Formulas come first, even when runs are supplied: a formula cell carries no rich text.
  if (!AText.empty() && AText.front() == u'=') {
    newCell.Value = TCellValue::FromFormula(CommittedFormulaText(*sheet, address, AText));
    newCell.RichText.clear();
  } else if (!AHasRich) {
    SetEditTextValue(*sheet, FWorkbook ? &FWorkbook->StyleSheet() : nullptr, address, AText, newCell);
    newCell.RichText.clear();
  } else {
    // Rich entries skip number reading, so "12" with formatted runs stays text.
    newCell.Value = TCellValue::FromText(AText);
    newCell.RichText = ARuns;
  }
  // The copied cell still carries the result of its former content, which must not show beside the
  // new one.
  newCell.ClearCachedResult();
  // Without a workbook there is no undo manager, so the cell is written directly.
  if (FWorkbook)
    FWorkbook->UndoManager().ExecuteCommand(
        std::make_shared<TCellEditCommand>(FWorkbook, ActiveSheetIndex(), address, oldCell, newCell));
  else sheet->SetCell(address, newCell);
  CancelEdit();
  return true;
}

// ---- point mode ----

bool TGridController::PressPicksReference(std::u16string_view AText, int32_t ACaret) const {
  // Decides whether a click during an edit picks a reference: it does when one is already being
  // picked, or when the caret stands where the formula can take one.
  if (!IsEditing()) return false;
  return IsPointMode() || TFormulaAssist::CaretAllowsPointing(AText, ACaret);
}

bool TGridController::PointPress(int32_t ACol, int32_t ARow, bool AExtend) {
  if (!IsEditing()) return false;
  // Read before BeginPointMode switches point mode on. The returned value tells the caller whether
  // this press replaces the reference picked before or starts the first one.
  const bool replaces = IsPointMode();
  if (replaces && AExtend) UpdatePointMode(ACol, ARow);
  else BeginPointMode(ACol, ARow);
  FPointDragging = true;
  return replaces;
}

// True only if the reference really changed. Moving about inside one merged cell resolves to the
// same anchor, so the caller is not told to redo the text.
bool TGridController::PointDragTo(int32_t ACol, int32_t ARow) {
  if (!IsPointDragging()) return false;
  const int32_t endCol = FPointEndCol, endRow = FPointEndRow;
  UpdatePointMode(ACol, ARow);
  return endCol != FPointEndCol || endRow != FPointEndRow;
}

// Start and end both take the anchor of the cell, so a fresh reference names a single cell.
void TGridController::BeginPointMode(int32_t ACol, int32_t ARow) {
  if (!IsEditing()) return;
  int32_t c = std::clamp(ACol, 1, MaxColumns), r = std::clamp(ARow, 1, MaxRows);
  ResolveMergeAnchor(c, r);
  FPointMode = true;
  FPointStartCol = FPointEndCol = c;
  FPointStartRow = FPointEndRow = r;
}

// Moves the end only; the start stays where the press put it, for a drag as well as for an
// extending press.
void TGridController::UpdatePointMode(int32_t ACol, int32_t ARow) {
  if (!FPointMode) return;
  int32_t c = std::clamp(ACol, 1, MaxColumns), r = std::clamp(ARow, 1, MaxRows);
  ResolveMergeAnchor(c, r);
  FPointEndCol = c;
  FPointEndRow = r;
}

std::u16string TGridController::PointRefA1() const {
  return TCellRange::Create(FPointStartCol, FPointStartRow, FPointEndCol, FPointEndRow).ToA1();
}

std::u16string TGridController::PointRef() const {
  std::u16string ref = PointRefA1();
  // The conversion works on formulas, so "=" is put in front and cut off again. It is relative to
  // the edited cell: pointing at A1 while editing B2 gives R[-1]C[-1].
  if (FEditSheet && FEditSheet->R1C1()) ref = FormulaToR1C1(u"=" + ref, FEditCol, FEditRow).substr(1);
  return ref;
}

}  // namespace Quadrivon
