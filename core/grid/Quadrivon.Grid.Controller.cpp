/*
 * Keeps a separate view for each sheet, with its selection, scroll offsets, panes and keyboard
 * position, and swaps it with the live selection and viewport when the active sheet changes.
 * SyncToActiveSheet drives this: it ends running gestures, saves the bound sheet's view, binds the
 * new sheet and loads its view. States are keyed by sheet pointer and checked against a serial, so
 * a sheet that was removed cannot lend its view to another. The capture and restore methods carry
 * the same states to and from the views saved in the workbook. Selection, hidden cell, snapshot
 * and geometry helpers complete the base that scrolling and input build on.
 */
#include "Quadrivon.Grid.Controller.hpp"

#include <algorithm>
#include <chrono>

#include "Quadrivon.Grid.Layout.hpp"
#include "Quadrivon.Workbook.hpp"

namespace Quadrivon {

// The workbook is not owned: it has to outlive its use here or be replaced through SetWorkbook.
TGridController::TGridController(TWorkbook* AWorkbook) : FWorkbook(AWorkbook) {}

TGridController::~TGridController() = default;

// Starts each sheet at A1. Views saved in the new workbook are not read here, which takes a call
// to RestoreSheetViewsFromWorkbook.
void TGridController::SetWorkbook(TWorkbook* AWorkbook) {
  FWorkbook = AWorkbook;
  ResetSheetViews();
}

// ---- sheets and their views ----

TWorksheet* TGridController::ActiveSheet() const noexcept {
  if (!FWorkbook || FWorkbook->SheetCount() == 0) return nullptr;
  // A workbook with sheets but no active one gets its first sheet made active, so this getter can
  // change the workbook even though it is const.
  if (!FWorkbook->ActiveSheet()) FWorkbook->SetActiveSheetIndex(0);
  return FWorkbook->ActiveSheet();
}

int32_t TGridController::ActiveSheetIndex() const noexcept {
  // ActiveSheet runs first because it may choose the active sheet whose index is then read. The
  // result is -1 when there is no sheet.
  return ActiveSheet() ? FWorkbook->ActiveSheetIndex() : -1;
}

// ASheet may point to freed memory, so it is compared but not dereferenced; the serial is read
// through the workbook's own pointer. The address alone is not proof, since a new sheet can be
// given the same one.
bool TGridController::SheetIsAlive(const TWorksheet* ASheet, uint64_t ASerial) const noexcept {
  if (!ASheet || !FWorkbook) return false;
  for (const auto& sheet : FWorkbook->Sheets())
    if (sheet.get() == ASheet) return sheet->Serial() == ASerial;
  return false;
}

// A state whose sheet left the workbook goes with it; a sheet allocated where a freed one lived
// has another serial and so never finds the old state.
void TGridController::PruneSheetViews() {
  for (auto it = FSheetViews.begin(); it != FSheetViews.end();)
    it = SheetIsAlive(it->first, it->second.Serial) ? std::next(it) : FSheetViews.erase(it);
  if (FBoundSheet && !SheetIsAlive(FBoundSheet, FBoundSerial)) {
    FBoundSheet = nullptr;
    FBoundSerial = 0;
    // Tells SyncToActiveSheet that the live selection belonged to a sheet that is gone, so it
    // loads the next sheet's view instead of keeping what is on screen.
    FBoundLost = true;
  }
  if (FEditState == esEditing && !SheetIsAlive(FEditSheet, FEditSerial)) CancelEdit();
}

// Returns null if the sheet has no state. The lookup prunes first, so it can also cancel an edit
// or unbind a lost sheet. The pointer holds until the entry is erased.
TSheetViewState* TGridController::FindSheetViewState(const TWorksheet* ASheet) {
  PruneSheetViews();
  const auto it = FSheetViews.find(ASheet);
  return it == FSheetViews.end() ? nullptr : it->second.State.get();
}

int32_t TGridController::SheetViewCount() noexcept {
  PruneSheetViews();
  return static_cast<int32_t>(FSheetViews.size());
}

// Records which sheet the live selection and viewport belong to. It neither saves nor loads a
// view, so callers do that around it in the right order.
void TGridController::BindSheet(TWorksheet* ASheet) noexcept {
  FBoundSheet = ASheet;
  FBoundSerial = ASheet ? ASheet->Serial() : 0;
}

// Copies the live view into the bound sheet's state. The scroll extents are left alone, as they
// are kept in the state itself and have no live copy to take over.
void TGridController::SaveBoundSheetView() {
  if (!FBoundSheet || !SheetIsAlive(FBoundSheet, FBoundSerial)) return;
  TViewEntry& entry = FSheetViews[FBoundSheet];
  if (!entry.State) entry.State = std::make_unique<TSheetViewState>();
  entry.Serial = FBoundSerial;
  entry.State->Selection.Assign(&FSelection);
  entry.State->ScrollX = FViewport.FScrollX;
  entry.State->ScrollY = FViewport.FScrollY;
  entry.State->Panes = FViewport.FPanes;
  entry.State->NavCol = FNavCol;
  entry.State->NavRow = FNavRow;
}

void TGridController::ResetToA1() {
  FSelection.SetActive(1, 1);
  FViewport.FScrollX = 0.0f;
  FViewport.FScrollY = 0.0f;
  FViewport.FPanes = {};
  FNavCol = 1;
  FNavRow = 1;
}

// Ends whatever the user had under way, and is safe to run when nothing is. Changes shown live are
// taken back by the cancel calls.
void TGridController::CleanUpGestureState() {
  FSelection.ClearPendingRange();
  FAddingSelection = false;
  FHeaderSelectKind = hskNone;
  FMouseDown = false;
  // A drag of the sheet that is left ends without a command; its live changes are undone.
  if (FFillDragging) FFillDragging = false;
  // Comes before ClearDrawingSelection, which resets the selected drawing and the drag mode.
  if (IsDrawingDragging()) CancelDrawingDrag();
  if (IsResizing()) CancelResize();
  FHeaderDragMode = hdmNone;
  // A snapshot taken on the sheet being left must not be put back on the next one by
  // RestoreSnapshot.
  FSnapshot.Valid = false;
  ClearDrawingSelection();
  FPointMode = false;
  FPointDragging = false;
  if (IsEditing()) CancelEdit();
}

// Expects ASheet to be the active sheet already, since the limits and the clamp below work on that
// one. A null sheet or one without a state starts at A1.
void TGridController::LoadSheetView(TWorksheet* ASheet) {
  TSheetViewState* state = ASheet ? FindSheetViewState(ASheet) : nullptr;
  if (!state) {
    ResetToA1();
  } else {
    FSelection.Assign(&state->Selection);
    FViewport.FScrollX = state->ScrollX;
    FViewport.FScrollY = state->ScrollY;
    FViewport.FPanes = state->Panes;
    FNavCol = state->NavCol;
    FNavRow = state->NavRow;
  }
  // Up to here the viewport still has the previous sheet's limits. Clamping before this call could
  // cut the offset just loaded.
  ApplyScrollLimits();
  FViewport.ClampScroll(ActiveSheet());
  CleanUpGestureState();
}

// Call this after the active sheet may have changed. Nothing is reloaded if the bound sheet is
// still the active one.
void TGridController::SyncToActiveSheet() {
  TWorksheet* sheet = ActiveSheet();
  // Has to run before the comparison: if the bound sheet was freed and the new one got its
  // address, the pointers would match. Pruning has then already cleared FBoundSheet.
  PruneSheetViews();
  if (sheet && sheet == FBoundSheet) return;
  if (FBoundSheet) {
    // Drags and edits belong to the sheet being left: end them before its view is saved.
    CleanUpGestureState();
    SaveBoundSheetView();
    BindSheet(sheet);
    LoadSheetView(sheet);
    return;
  }
  BindSheet(sheet);
  // The old sheet is gone, so there is nothing to save, but its leftover selection must still be
  // replaced.
  if (FBoundLost) {
    FBoundLost = false;
    LoadSheetView(sheet);
    return;
  }
  // The first binding keeps what the front end set.
  if (IsEditing() && !SheetIsAlive(FEditSheet, FEditSerial)) CancelEdit();
}

// With FBoundLost cleared, the next SyncToActiveSheet counts as a first binding and keeps whatever
// selection and scroll were set in between.
void TGridController::ResetSheetViews() {
  FSheetViews.clear();
  BindSheet(nullptr);
  FBoundLost = false;
  ResetToA1();
  CleanUpGestureState();
}

// Drops the sheet's view without saving it. Gestures are ended while the sheet is still bound, and
// FBoundLost makes the next SyncToActiveSheet load a view afresh.
void TGridController::ForgetSheet(TWorksheet* ASheet) {
  if (!ASheet) return;
  if (ASheet == FBoundSheet) {
    CleanUpGestureState();
    BindSheet(nullptr);
    FBoundLost = true;
  }
  if (FEditSheet == ASheet && IsEditing()) CancelEdit();
  FSheetViews.erase(ASheet);
}

void TGridController::SetClientSize(float AWidth, float AHeight) { FViewport.SetClientSize(AWidth, AHeight); }

// Finds the first cell a given pane of a stored view would show. It works on a copy of the
// viewport, so the view on screen does not move. Returns false if no cell results.
bool TGridController::TopLeftFromState(const TSheetViewState& AState, const TWorksheet* ASheet, bool ALeadCols,
                                       bool ALeadRows, int32_t& ACol, int32_t& ARow) const {
  TGridViewport vp = FViewport;
  // Clamped by the sheet's own extents (the applied limits belong to the shown sheet).
  vp.SetScrollLimits(AState.ScrollExtentCol, AState.ScrollExtentRow);
  vp.FScrollX = AState.ScrollX;
  vp.FScrollY = AState.ScrollY;
  vp.FPanes = AState.Panes;
  vp.ActivatePane(ALeadCols, ALeadRows, ASheet);
  vp.ClampScroll(ASheet);
  const TVisibleRange vr = vp.GetScrollableVisibleRange(ASheet);
  ACol = vr.StartCol;
  ARow = vr.StartRow;
  return ACol > 0 && ARow > 0;
}

namespace {

// The first index tells whether the leading rows are active, the second whether the leading
// columns are: [1][0] is the top right pane.
constexpr std::u16string_view PaneNames[2][2] = {{u"bottomRight", u"bottomLeft"}, {u"topRight", u"topLeft"}};

}  // namespace

// Starts from the split already saved and overwrites a field only if it was given before or now
// differs from the default. A sheet that was not touched thus keeps its omitted fields omitted. If
// the leading pane starts at A1 and the other at A20, the rows differ and the cell is written.
TSheetSplit TGridController::SplitFromState(const TSheetViewState& AState, const TWorksheet& ASheet, int32_t ALeft,
                                            int32_t ATop) const {
  TSheetSplit split = ASheet.SavedView().Split();
  int32_t col = 0, row = 0;
  if (TopLeftFromState(AState, &ASheet, false, false, col, row) &&
      (split.TopLeftCol > 0 || col != ALeft || row != ATop)) {
    split.TopLeftCol = col;
    split.TopLeftRow = row;
  }
  TGridViewport vp = FViewport;
  vp.FPanes = AState.Panes;
  const std::u16string_view active = PaneNames[vp.ActiveLeadRows(&ASheet)][vp.ActiveLeadCols(&ASheet)];
  if (!split.ActivePane.empty() || active != PaneNames[1][1]) split.ActivePane = active;
  return split;
}

void TGridController::CaptureSheetViewsToWorkbook() {
  if (!FWorkbook) return;
  PruneSheetViews();
  // The bound sheet's latest selection and scroll exist only in the live objects until this copies
  // them into its state, which the loop then reads.
  SaveBoundSheetView();
  for (int32_t i = 0; i < FWorkbook->SheetCount(); ++i) {
    TWorksheet* sheet = FWorkbook->GetSheet(i);
    const auto it = FSheetViews.find(sheet);
    // A sheet without a state was not viewed, so its saved view stays as it is.
    if (it == FSheetViews.end()) continue;
    const TSheetViewState& state = *it->second.State;
    std::vector<TCellRange> ranges = state.Selection.GetAllRanges();
    const int32_t ac = state.Selection.ActiveCol(), ar = state.Selection.ActiveRow();
    if (ranges.empty()) ranges.push_back(TCellRange::Create(ac, ar, ac, ar));
    int32_t left = 0, top = 0;
    // Zeros mean that no first cell is known, and ApplySavedViewToState answers them with a scroll
    // offset of 0.
    if (!TopLeftFromState(state, sheet, true, true, left, top)) left = top = 0;
    const bool split = FViewport.HasSplit(sheet);
    sheet->SavedView().AssignFrom(ranges, ac, ar, left, top, i == FWorkbook->ActiveSheetIndex());
    if (split) sheet->SavedView().SetSplit(SplitFromState(state, *sheet, left, top));
  }
}

// Values come from the saved view and may lie outside the grid, so the active cell is clamped and
// the first cells are capped at the last column and row.
void TGridController::ApplySavedViewToState(const TWorksheet& ASheet, TSheetViewState& AState) const {
  const TSheetSavedView& view = ASheet.SavedView();
  const int32_t ac = std::clamp(view.ActiveCol(), 1, MaxColumns), ar = std::clamp(view.ActiveRow(), 1, MaxRows);
  const std::vector<TCellRange>& ranges = view.SelectionRanges();
  if (ranges.empty()) {
    AState.Selection.SetActive(ac, ar);
  } else {
    AState.Selection.SetActiveRange(ranges[0], ac, ar);
    for (size_t i = 1; i < ranges.size(); ++i) AState.Selection.AddRange(ranges[i]);
  }
  AState.NavCol = ac;
  AState.NavRow = ar;
  // Both parts must be given. A column without a row counts as no position, and the view starts at
  // the top left.
  const bool topLeft = view.TopLeftCol() > 0 && view.TopLeftRow() > 0;
  const int32_t left = topLeft ? std::min(view.TopLeftCol(), MaxColumns) : 1;
  const int32_t top = topLeft ? std::min(view.TopLeftRow(), MaxRows) : 1;
  AState.ScrollX = topLeft ? FViewport.ScrollXForLeftCol(left, &ASheet) : 0.0f;
  AState.ScrollY = topLeft ? FViewport.ScrollYForTopRow(top, &ASheet) : 0.0f;
  AState.Panes = {};
  if (!FViewport.HasSplit(&ASheet)) return;
  // A split: the view's first cell is the top left pane's, the split's that of the pane across
  // both bars (the leading pane's when the file gives none); the named pane is active.
  const TSheetSplit& split = view.Split();
  const bool given = split.TopLeftCol > 0 && split.TopLeftRow > 0;
  AState.Panes.OtherScrollX =
      FViewport.ScrollXForLeftCol(given ? std::min(split.TopLeftCol, MaxColumns) : left, &ASheet);
  AState.Panes.OtherScrollY = FViewport.ScrollYForTopRow(given ? std::min(split.TopLeftRow, MaxRows) : top, &ASheet);
  // The offsets set so far describe the leading pane as the active one. Only from this known start
  // can ActivatePane switch to the pane that was named.
  AState.Panes.LeadCols = AState.Panes.LeadRows = true;
  TGridViewport vp = FViewport;
  vp.FScrollX = AState.ScrollX;
  vp.FScrollY = AState.ScrollY;
  vp.FPanes = AState.Panes;
  const std::u16string_view active = split.ActivePane.empty() ? PaneNames[1][1] : std::u16string_view(split.ActivePane);
  // The name is read by its ends: bottomLeft gives leading columns but not leading rows. A name
  // that fits neither test ends up as the bottom right pane.
  vp.ActivatePane(active.ends_with(u"Left"), active.starts_with(u"top"), &ASheet);
  AState.ScrollX = vp.FScrollX;
  AState.ScrollY = vp.FScrollY;
  AState.Panes = vp.FPanes;
}

// Replaces all views held in memory with those saved in the workbook; the current ones are not
// saved first.
void TGridController::RestoreSheetViewsFromWorkbook() {
  FSheetViews.clear();
  BindSheet(nullptr);
  FBoundLost = false;
  if (!FWorkbook) return;
  for (const auto& sheet : FWorkbook->Sheets()) {
    // A sheet with neither a saved view nor a split gets no entry, and LoadSheetView will start it
    // at A1.
    if (!sheet->SavedView().HasView() && !FViewport.HasSplit(sheet.get())) continue;
    TViewEntry entry;
    entry.Serial = sheet->Serial();
    entry.State = std::make_unique<TSheetViewState>();
    ApplySavedViewToState(*sheet, *entry.State);
    FSheetViews.emplace(sheet.get(), std::move(entry));
  }
  TWorksheet* sheet = ActiveSheet();
  // Binding here lets the next SyncToActiveSheet see that this sheet is already loaded.
  BindSheet(sheet);
  if (!sheet) return;
  LoadSheetView(sheet);
  const TSheetSavedView& view = sheet->SavedView();
  // A saved first cell is respected even if the active cell lies outside the view. Without one,
  // the view scrolls to the active cell.
  if (view.HasView() && view.TopLeftCol() >= 1 && view.TopLeftRow() >= 1) FViewport.ClampScroll(sheet);
  else EnsureSelectionVisible();
}

// ---- selection primitives ----

TCellRange TGridController::ExpandRangeForMerges(const TCellRange& ARange) const {
  const TCellRange r = ARange.Normalize();
  const TWorksheet* sheet = ActiveSheet();
  if (!sheet || sheet->Merges().Count() == 0) return r;
  return sheet->Merges().ExpandRange(r);
}

// Turns a cell inside a merge into the merge's anchor: with B2:D4 merged, C3 becomes B2. Other
// cells stay unchanged.
void TGridController::ResolveMergeAnchor(int32_t& ACol, int32_t& ARow) const {
  const TWorksheet* sheet = ActiveSheet();
  if (!sheet) return;
  int32_t c = ACol, r = ARow;
  if (sheet->Merges().FindAnchor(ACol, ARow, c, r)) {
    ACol = c;
    ARow = r;
  }
}

void TGridController::SetSelectionRangeExpanded(const TCellRange& ARange, int32_t AActiveCol, int32_t AActiveRow) {
  FSelection.SetActiveRange(ExpandRangeForMerges(ARange), AActiveCol, AActiveRow);
}

void TGridController::SelectRange(const TCellRange& ARange) {
  const TCellRange r = ARange.Normalize();
  // A range that leaves the grid is ignored as a whole, not cut to fit, and the old selection
  // remains.
  if (r.StartCol < 1 || r.StartRow < 1 || r.EndCol > MaxColumns || r.EndRow > MaxRows) return;
  ClearDrawingSelection();
  SetSelectionRangeExpanded(r, r.StartCol, r.StartRow);
  FNavCol = r.StartCol;
  FNavRow = r.StartRow;
}

// Staying on the same cell needs no permission, so the handler is not called for it. Without a
// handler the change is allowed.
bool TGridController::AllowActiveCellChange(int32_t ACol, int32_t ARow) {
  if (ACol == FSelection.ActiveCol() && ARow == FSelection.ActiveRow()) return true;
  bool allow = true;
  if (FOnActiveCellChanging) FOnActiveCellChanging(this, ACol, ARow, allow);
  return allow;
}

bool TGridController::CanEditCell(int32_t ACol, int32_t ARow) const {
  const TWorksheet* sheet = ActiveSheet();
  if (!sheet) return true;
  if (sheet->IsChartSheet()) return false;  // it holds its chart and no cells
  // A legacy array formula changes as a whole, through its own cell: no other cell of its block
  // takes an edit of its own.
  if (TCellRange block;
      sheet->FindArrayFormulaBlock(ACol, ARow, block) && (block.StartCol != ACol || block.StartRow != ARow))
    return false;
  if (!sheet->Protected()) return true;
  // The locked flag counts only on a protected sheet. The workbook is not null here, because
  // ActiveSheet returns null without one.
  return !sheet->ResolveFormat(TCellAddress::Create(ACol, ARow), &FWorkbook->StyleSheet()).Locked;
}

namespace {

// Walks from AIndex in the direction of ADir while IsHidden holds; at an edge the walk turns back.
// Gives up after ALimit probes with the index reached.
template <class THidden>
int32_t SkipHidden(int32_t AIndex, int32_t ADir, int32_t ALimit, THidden IsHidden) {
  int32_t i = std::clamp(AIndex, 1, ALimit);
  if (ADir == 0) return i;
  int32_t step = ADir > 0 ? 1 : -1;
  // With a limit of 10 and 9 and 10 hidden, a walk forward from 9 reaches 10, turns back there and
  // ends at 8. The probe limit ends the loop if everything is hidden, and the result is then a
  // hidden index.
  for (int32_t probes = 0; IsHidden(i) && probes < ALimit; ++probes) {
    i += step;
    if (i < 1) {
      i = 1;
      step = 1;
    } else if (i > ALimit) {
      i = ALimit;
      step = -1;
    }
  }
  return i;
}

}  // namespace

int32_t TGridController::SkipHiddenCol(int32_t ACol, int32_t ADir) const {
  const TWorksheet* sheet = ActiveSheet();
  if (!sheet) return std::clamp(ACol, 1, MaxColumns);
  const TRowColSizing& sizing = sheet->Sizing();
  // With nothing hidden there is no walk, but the index is still clamped, so callers may pass 0 or
  // one past the end.
  if (sizing.HiddenCols().empty()) return std::clamp(ACol, 1, MaxColumns);
  return SkipHidden(ACol, ADir, MaxColumns, [&](int32_t C) { return sizing.IsColHidden(C); });
}

int32_t TGridController::SkipHiddenRow(int32_t ARow, int32_t ADir) const {
  const TWorksheet* sheet = ActiveSheet();
  if (!sheet) return std::clamp(ARow, 1, MaxRows);
  const TRowColSizing& sizing = sheet->Sizing();
  if (!sizing.AnyRowHidden()) return std::clamp(ARow, 1, MaxRows);
  return SkipHidden(ARow, ADir, MaxRows, [&](int32_t R) { return sizing.IsRowHidden(R); });
}

// Makes the cell active after moving it off hidden columns and rows and onto its merge's anchor. A
// refusal by the handler leaves selection and keyboard position as they were.
void TGridController::SelectMergedCell(int32_t ACol, int32_t ARow) {
  const TWorksheet* sheet = ActiveSheet();
  int32_t c = std::clamp(ACol, 1, MaxColumns), r = std::clamp(ARow, 1, MaxRows);
  if (sheet) {
    c = SkipHiddenCol(c, 1);
    r = SkipHiddenRow(r, 1);
  }
  ResolveMergeAnchor(c, r);
  // The anchor of a merge can itself be hidden although the cell asked for was visible, so the
  // walk is repeated from the anchor.
  if (sheet && (sheet->Sizing().IsColHidden(c) || sheet->Sizing().IsRowHidden(r))) {
    c = SkipHiddenCol(c, 1);
    r = SkipHiddenRow(r, 1);
    ResolveMergeAnchor(c, r);
  }
  if (!AllowActiveCellChange(c, r)) return;
  int32_t spanCols = 1, spanRows = 1;
  // A merge is selected as a whole with its anchor active: a span of 3 columns and 2 rows at B2
  // gives B2:D3.
  if (sheet && sheet->GetMergeSpan(c, r, spanCols, spanRows) && (spanCols > 1 || spanRows > 1))
    FSelection.SetActiveRange(TCellRange::Create(c, r, c + spanCols - 1, r + spanRows - 1), c, r);
  else FSelection.SetActive(c, r);
  FNavCol = c;
  FNavRow = r;
}

// Widens the primary range to the cell, then to the full size of merges it cuts through. The
// keyboard position is not moved and no handler is asked.
void TGridController::ExtendSelectionTo(int32_t ACol, int32_t ARow) {
  int32_t c = std::clamp(ACol, 1, MaxColumns), r = std::clamp(ARow, 1, MaxRows);
  ResolveMergeAnchor(c, r);
  FSelection.ExtendPrimaryTo(c, r);
  FSelection.ReplacePrimaryRange(ExpandRangeForMerges(FSelection.GetRange()));
}

// Visible means not hidden here, not scrolled into view. If the active cell is hidden,
// SelectMergedCell picks the next one, which a handler can still refuse.
void TGridController::EnsureActiveVisible() {
  const TWorksheet* sheet = ActiveSheet();
  if (!sheet) return;
  const int32_t c = FSelection.ActiveCol(), r = FSelection.ActiveRow();
  if (!sheet->Sizing().IsColHidden(c) && !sheet->Sizing().IsRowHidden(r)) return;
  SelectMergedCell(SkipHiddenCol(c, 1), SkipHiddenRow(r, 1));
}

void TGridController::ClearDrawingSelection() noexcept {
  FSelectedDrawingIndex = -1;
  FSelectedChartElement = cekNone;
  FDrawingDragMode = ddmNone;
  FDrawingResizeHandle = drhNone;
}

// Each axis falls back on its own: a keyboard column or row below 1 counts as unset and the active
// cell's is used.
void TGridController::NavOrActive(int32_t& ACol, int32_t& ARow) const noexcept {
  ACol = FNavCol >= 1 ? FNavCol : FSelection.ActiveCol();
  ARow = FNavRow >= 1 ? FNavRow : FSelection.ActiveRow();
}

void TGridController::TakeSnapshot() {
  FSnapshot.Valid = true;
  FSnapshot.Selection.Assign(&FSelection);
  FSnapshot.NavCol = FNavCol;
  FSnapshot.NavRow = FNavRow;
}

void TGridController::RestoreSnapshot() {
  if (!FSnapshot.Valid) return;
  FSelection.Assign(&FSnapshot.Selection);
  FNavCol = FSnapshot.NavCol;
  FNavRow = FSnapshot.NavRow;
  // A snapshot serves once, so a second restore without a new TakeSnapshot changes nothing.
  FSnapshot.Valid = false;
}

uint64_t TGridController::NowTick() const {
  // A supplied source replaces the clock. The default is the steady clock in milliseconds, so
  // changing the system time does not upset the intervals measured in AutoScrollTowardPointer.
  if (FTickSource) return FTickSource();
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// ---- geometry ----

TGridRect TGridController::GetCellRect(int32_t ACol, int32_t ARow) const {
  return FViewport.GetCellRect(ACol, ARow, ActiveSheet());
}

TGridRect TGridController::GetMergedCellRect(int32_t ACol, int32_t ARow) const {
  const TWorksheet* sheet = ActiveSheet();
  if (!sheet) return {};
  int32_t spanCols = 1, spanRows = 1;
  if (sheet->GetMergeSpan(ACol, ARow, spanCols, spanRows))
    return TGridLayoutEngine::GetMergedRect(ACol, ARow, spanCols, spanRows, sheet, FViewport);
  return FViewport.GetCellRect(ACol, ARow, sheet);
}

// A single cell grows to its merge. Larger ranges are built from their corner cells alone, so a
// whole column costs no more than a small block.
TGridRect TGridController::GetRangeBounds(const TCellRange& ARange) const {
  const TCellRange r = ARange.Normalize();
  if (r.StartCol == r.EndCol && r.StartRow == r.EndRow) return GetMergedCellRect(r.StartCol, r.StartRow);
  return GetCellRect(r.StartCol, r.StartRow)
      .Union(GetCellRect(r.EndCol, r.StartRow))
      .Union(GetCellRect(r.StartCol, r.EndRow))
      .Union(GetCellRect(r.EndCol, r.EndRow));
}

TGridRect TGridController::GetSelectionBounds(const TGridSelection* ASel) const {
  if (!ASel || !ASel->HasSelection()) return {};
  bool first = true;
  TGridRect bounds;
  auto add = [&](const TCellRange& R) {
    const TGridRect b = GetRangeBounds(R);
    // The first rectangle is taken as it is. Joining it with the empty start value could stretch
    // the bounds towards the origin.
    bounds = first ? b : bounds.Union(b);
    first = false;
  };
  for (const TCellRange& r : ASel->GetAllRanges()) add(r);
  // The range still being dragged is included, so the bounds also cover what is not yet part of
  // the selection.
  if (ASel->HasPendingRange()) add(ASel->GetPendingRange());
  return bounds;
}

TVisibleRange TGridController::GetVisibleRange() const { return FViewport.GetVisibleRange(ActiveSheet()); }

TVisibleRange TGridController::GetScrollableVisibleRange() const {
  return FViewport.GetScrollableVisibleRange(ActiveSheet());
}

}  // namespace Quadrivon
