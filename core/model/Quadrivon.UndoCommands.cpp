/*
 * Carries out undoable edits on a sheet: cells, merges, sizes, drawings, slicer selections and
 * pivot filters. A command stores a workbook pointer and a sheet index and looks its target up
 * again on every run, so a missing sheet, drawing, slicer or pivot table turns the run into a
 * no-op. Some commands get the old and new state from the caller; merge, resize and delete
 * commands record during Execute what Undo needs, so Execute has to come first. Drawing and merge
 * positions are plain indices, which hold only if commands are undone in reverse order. Chart,
 * slicer and pivot changes finish with a refresh, through a replaceable hook when one is set.
 */
#include "Quadrivon.UndoCommands.hpp"

#include <algorithm>
#include <utility>

#include "Quadrivon.Chart.Data.hpp"
#include "Quadrivon.Pivot.Engine.hpp"

namespace Quadrivon {

namespace {

// The function-local static is built on first use, so a hook can be installed even from another
// file's static initialiser. The reference returned is the one shared slot, which is how the
// setter below can assign through it.
TPivotRefreshHook& PivotRefreshHook() {
  static TPivotRefreshHook hook;
  return hook;
}

TChartRefreshHook& ChartRefreshHook() {
  static TChartRefreshHook hook;
  return hook;
}

// A refresh that would overwrite foreign cells changes nothing; the command still records the
// new filter or selection, and the next refresh that fits shows it.
void RefreshPivot(TWorkbook& AWorkbook, TWorksheet& ASheet, TPivotTable& APivot) {
  if (const TPivotRefreshHook& hook = PivotRefreshHook()) hook(AWorkbook, ASheet, APivot);
  else TPivotEngine::Refresh(&AWorkbook, &ASheet, &APivot);
}

}  // namespace

// Passing an empty hook brings the built-in engine refresh back, because RefreshPivot tests the
// slot on each call.
void SetPivotRefreshHook(TPivotRefreshHook AHook) { PivotRefreshHook() = std::move(AHook); }
void SetChartRefreshHook(TChartRefreshHook AHook) { ChartRefreshHook() = std::move(AHook); }

// ---- common ----

TWorksheet* TSheetUndoCommand::Sheet() const noexcept { return FWorkbook ? FWorkbook->GetSheet(FSheetIndex) : nullptr; }

// Returns null when the sheet is missing, so callers check one pointer for both cases. The index
// is a position in the drawing list: it names the same drawing only while the list is in the order
// it had when the command was made.
TSheetDrawing* TSheetUndoCommand::DrawingAt(int32_t AIndex) const noexcept {
  const TWorksheet* sheet = Sheet();
  return sheet ? sheet->Drawings().GetItem(AIndex) : nullptr;
}

// The drawing, slicer and pivot commands call this after they have changed something, and skip it
// when their target was not found. The cell, merge and size commands do not call it.
void TSheetUndoCommand::MarkModified() const {
  if (FWorkbook) FWorkbook->MarkModified();
}

// ---- cells ----

TCellEditCommand::TCellEditCommand(TWorkbook* AWorkbook, int32_t ASheetIndex, const TCellAddress& AAddress,
                                   const TCell& AOldCell, const TCell& ANewCell)
    : TSheetUndoCommand(AWorkbook, ASheetIndex), FAddress(AAddress), FOldCell(AOldCell), FNewCell(ANewCell) {}

// Writes the whole stored cell, not a difference, so a redo gives the same result whatever the
// cell holds by then.
void TCellEditCommand::Execute() {
  if (TWorksheet* sheet = Sheet()) sheet->SetCell(FAddress, FNewCell);
}

void TCellEditCommand::Undo() {
  if (TWorksheet* sheet = Sheet()) sheet->SetCell(FAddress, FOldCell);
}

std::u16string TCellEditCommand::Description() const { return u"Edit cell " + FAddress.ToA1(); }

TMultiCellEditCommand::TMultiCellEditCommand(TWorkbook* AWorkbook, int32_t ASheetIndex,
                                             std::vector<TCellSnapshot> AOldCells, std::vector<TCellSnapshot> ANewCells,
                                             std::u16string_view ADesc)
    : TSheetUndoCommand(AWorkbook, ASheetIndex),
      FOldCells(std::move(AOldCells)),
      FNewCells(std::move(ANewCells)),
      FDesc(ADesc) {}

// Snapshots go in list order, so if an address is listed twice the later entry wins.
void TMultiCellEditCommand::Execute() {
  if (TWorksheet* sheet = Sheet())
    for (const TCellSnapshot& s : FNewCells) sheet->SetCell(s.Address, s.Cell);
}

// Runs forward too, not in reverse: for an address listed twice in the old cells, the last
// snapshot is the one that remains.
void TMultiCellEditCommand::Undo() {
  if (TWorksheet* sheet = Sheet())
    for (const TCellSnapshot& s : FOldCells) sheet->SetCell(s.Address, s.Cell);
}

// The two lists come separately from the caller and need not cover the same addresses. Both are
// reported so that a cell found in just one of them still counts as changed.
void TMultiCellEditCommand::CollectChangedCells(TChangedCells& AChange) const {
  for (const TCellSnapshot& s : FNewCells) AChange.Add(FSheetIndex, s.Address);
  for (const TCellSnapshot& s : FOldCells) AChange.Add(FSheetIndex, s.Address);
}

// ---- merges ----

std::vector<TCellAddress> ValuesAMergeDiscards(const TWorksheet& ASheet, const TCellRange& ARange) {
  // The top-left test below needs StartCol and StartRow to be the smaller corner, whichever way
  // the range was dragged.
  const TCellRange r = ARange.Normalize();
  std::vector<TCellAddress> cells;
  ASheet.ForEachCellInRange(r, [&](const TCellAddress& AAt, const TCell& ACell) {
    // The top-left cell keeps its value in a merge, and cells that hold only formatting have no
    // value to lose. Neither is listed.
    if (ACell.Value.Kind != cvkEmpty && !(AAt.Col == r.StartCol && AAt.Row == r.StartRow)) cells.push_back(AAt);
  });
  // Sorting by row, then column, makes the result independent of the order in which the sheet
  // visits its cells. For A1:B2 filled with values the list is B1, A2, B2.
  std::sort(cells.begin(), cells.end(), [](const TCellAddress& A, const TCellAddress& B) {
    return A.Row != B.Row ? A.Row < B.Row : A.Col < B.Col;
  });
  return cells;
}

// The range is normalised once here, so merging, the later search for that same merge and the
// unmerge lookup all work from identical corners.
TMergeCommand::TMergeCommand(TWorkbook* AWorkbook, int32_t ASheetIndex, const TCellRange& ARange, bool AMerging)
    : TSheetUndoCommand(AWorkbook, ASheetIndex), FRange(ARange.Normalize()), FMerging(AMerging) {}

void TMergeCommand::Execute() { FMerging ? Merge() : Unmerge(); }

// Each direction has its own inverse: RemoveMerged relies on FDiscarded from Merge,
// PutUnmergedBack on FRemoved and FRemovedIndex from Unmerge.
void TMergeCommand::Undo() { FMerging ? RemoveMerged() : PutUnmergedBack(); }

std::u16string TMergeCommand::Description() const { return FMerging ? u"Merge cells" : u"Unmerge cells"; }

// FDiscarded is filled by Merge, so this reports nothing before the first Execute and nothing for
// an unmerge, which alters no cell values.
void TMergeCommand::CollectChangedCells(TChangedCells& AChange) const {
  for (const TCellSnapshot& s : FDiscarded) AChange.Add(FSheetIndex, s.Address);
}

void TMergeCommand::Merge() {
  // A redo collects the values afresh; without the clear, each redo would append the same
  // snapshots again.
  FDiscarded.clear();
  TWorksheet* sheet = Sheet();
  if (!sheet) return;
  // The address list is complete before the loop starts, so emptying cells cannot disturb the walk
  // over the sheet.
  for (const TCellAddress& at : ValuesAMergeDiscards(*sheet, FRange)) {
    const TCell before = sheet->GetCell(at);
    // The cell loses its content but keeps its style and format override, so formatting under the
    // merged area survives. The full original goes into FDiscarded for Undo.
    TCell emptied = TCell::CreateEmpty();
    emptied.StyleIndex = before.StyleIndex;
    emptied.FormatOverride = before.FormatOverride;
    emptied.HasFormatOverride = before.HasFormatOverride;
    FDiscarded.push_back({at, before});
    sheet->SetCell(at, emptied);
  }
  sheet->MergeRange(FRange);
}

void TMergeCommand::RemoveMerged() const {
  TWorksheet* sheet = Sheet();
  if (!sheet) return;
  // The merge appended last; an older merge that holds the same top-left cell stays.
  const TMergedRange merged = TMergedRange::Create(FRange.StartCol, FRange.StartRow, FRange.EndCol, FRange.EndRow);
  const std::vector<TMergedRange>& items = sheet->Merges().Items();
  // Counts down with an unsigned index: the test reads i before lowering it, so three items are
  // visited as 2, 1, 0 and an empty list is never entered. The loop stops right after the removal,
  // as the positions behind it have shifted.
  for (std::size_t i = items.size(); i-- > 0;)
    if (items[i] == merged) {
      sheet->Merges().RemoveAt(static_cast<int32_t>(i));
      break;
    }
  // The values return even if no equal merge was found above.
  for (const TCellSnapshot& s : FDiscarded) sheet->SetCell(s.Address, s.Cell);
}

void TMergeCommand::Unmerge() {
  // Reset first, so that if no merge is found now, Undo does not put back one remembered from an
  // earlier run.
  FRemovedIndex = -1;
  TWorksheet* sheet = Sheet();
  if (!sheet) return;
  // Only the top-left cell of the range is looked up. With a merge on A1:C3 and a range of B2, the
  // whole of A1:C3 is removed, which is why FRemoved stores the merge itself and not FRange.
  FRemovedIndex = sheet->Merges().FindContaining(FRange.StartCol, FRange.StartRow);
  if (FRemovedIndex < 0) return;
  FRemoved = sheet->Merges().GetItem(FRemovedIndex);
  sheet->Merges().RemoveAt(FRemovedIndex);
}

void TMergeCommand::PutUnmergedBack() const {
  TWorksheet* sheet = Sheet();
  if (!sheet || FRemovedIndex < 0) return;
  // The list is copied, completed and rebuilt, because Add alone would not put the merge back at
  // its old position. It must be a copy: Clear empties the list that Items refers to.
  std::vector<TMergedRange> items = sheet->Merges().Items();
  // Clamped so the insert stays within the list: with a stored index of 5 and 3 merges left, the
  // merge goes to the end.
  const auto at = std::min<std::size_t>(static_cast<std::size_t>(FRemovedIndex), items.size());
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), FRemoved);
  sheet->Merges().Clear();
  for (const TMergedRange& m : items) sheet->Merges().Add(m);
}

// ---- sizes ----

TColResizeCommand::TColResizeCommand(TWorkbook* AWorkbook, int32_t ASheetIndex, int32_t ACol, double AOldWidth,
                                     double ANewWidth)
    : TSheetUndoCommand(AWorkbook, ASheetIndex), FCols{ACol}, FOldWidths{AOldWidth}, FNewWidths{ANewWidth} {}

TColResizeCommand::TColResizeCommand(TWorkbook* AWorkbook, int32_t ASheetIndex, const std::vector<int32_t>& ACols,
                                     const std::vector<double>& AOldWidths, const std::vector<double>& ANewWidths)
    : TSheetUndoCommand(AWorkbook, ASheetIndex), FCols(ACols), FOldWidths(AOldWidths), FNewWidths(ANewWidths) {}

// The three lists come from the caller and may differ in length; the shortest decides. With 3
// columns, 3 old widths and 2 new ones, just the first 2 columns are handled.
std::size_t TColResizeCommand::PositionCount() const noexcept {
  return std::min({FCols.size(), FOldWidths.size(), FNewWidths.size()});
}

void TColResizeCommand::Execute() {
  TWorksheet* sheet = Sheet();
  if (!sheet) return;
  TRowColSizing& sizing = sheet->Sizing();
  const std::size_t n = PositionCount();
  // Looked at before any width changes, so a column listed twice is judged by its first state.
  FWasDefault.assign(n, false);
  // A column counts as default only if it has no stored width and the caller's old width matches
  // what the sheet shows. If the sheet shows 10 but the old width given is 12, Undo must store 12
  // explicitly.
  for (std::size_t i = 0; i < n; ++i)
    FWasDefault[i] = sizing.ColWidths().count(FCols[i]) == 0 && sizing.GetColWidthChars(FCols[i]) == FOldWidths[i];
  for (std::size_t i = 0; i < n; ++i) sizing.SetColWidthChars(FCols[i], FNewWidths[i]);
}

void TColResizeCommand::Undo() {
  TWorksheet* sheet = Sheet();
  if (!sheet) return;
  TRowColSizing& sizing = sheet->Sizing();
  for (std::size_t i = 0; i < PositionCount(); ++i) {
    // Clearing leaves the column following the default width again, where writing the old number
    // would pin it. The size check covers an Undo without a prior Execute, when FWasDefault is
    // still empty.
    if (i < FWasDefault.size() && FWasDefault[i]) sizing.ClearColWidth(FCols[i]);
    else sizing.SetColWidthChars(FCols[i], FOldWidths[i]);
  }
}

std::u16string TColResizeCommand::Description() const {
  return FCols.size() < 2 ? u"Resize column" : u"Resize columns";
}

TRowResizeCommand::TRowResizeCommand(TWorkbook* AWorkbook, int32_t ASheetIndex, int32_t ARow, double AOldHeight,
                                     double ANewHeight)
    : TSheetUndoCommand(AWorkbook, ASheetIndex), FRow(ARow), FOldHeight(AOldHeight), FNewHeight(ANewHeight) {}

void TRowResizeCommand::Execute() {
  TWorksheet* sheet = Sheet();
  if (!sheet) return;
  TRowColSizing& sizing = sheet->Sizing();
  // Read before the new height is set, since setting it makes the row custom and the answer would
  // be lost.
  FWasDefault = !sizing.HasCustomRowHeight(FRow) && sizing.GetRowHeightPt(FRow) == FOldHeight;
  sizing.SetRowHeightPt(FRow, FNewHeight);
}

void TRowResizeCommand::Undo() {
  TWorksheet* sheet = Sheet();
  if (!sheet) return;
  TRowColSizing& sizing = sheet->Sizing();
  if (!FWasDefault) return sizing.SetRowHeightPt(FRow, FOldHeight);
  // The height the row showed was its automatic one (or the default, which stores nothing).
  sizing.ClearRowHeight(FRow);
  // Set as an automatic height, after the custom one is cleared, so the row looks as before
  // without becoming custom.
  sizing.SetAutoRowHeightPt(FRow, FOldHeight);
}

// ---- drawings ----

TDrawingAnchorCommand::TDrawingAnchorCommand(TWorkbook* AWorkbook, int32_t ASheetIndex, int32_t ADrawingIndex,
                                             const TDrawingAnchor& AOldAnchor, const TDrawingAnchor& ANewAnchor,
                                             bool AWasResize)
    : TSheetUndoCommand(AWorkbook, ASheetIndex),
      FDrawingIndex(ADrawingIndex),
      FOldAnchor(AOldAnchor),
      FNewAnchor(ANewAnchor),
      FWasResize(AWasResize) {}

// The anchor to write is a parameter, so the same body serves the old and the new one.
void TDrawingAnchorCommand::Apply(const TDrawingAnchor& AAnchor) const {
  TSheetDrawing* drawing = DrawingAt(FDrawingIndex);
  if (!drawing) return;
  drawing->Anchor = AAnchor;
  MarkModified();
}

TDrawingDeleteCommand::TDrawingDeleteCommand(TWorkbook* AWorkbook, int32_t ASheetIndex, int32_t ADrawingIndex)
    : TSheetUndoCommand(AWorkbook, ASheetIndex), FDrawingIndex(ADrawingIndex) {}

// FDrawing is filled only while the drawing is off the sheet, so a second Execute in a row does
// nothing. If Extract finds no drawing it stays null, the workbook is not marked and Undo has
// nothing to insert.
void TDrawingDeleteCommand::Execute() {
  TWorksheet* sheet = Sheet();
  if (FDrawing || !sheet) return;
  FDrawing = sheet->Drawings().Extract(FDrawingIndex);
  if (FDrawing) MarkModified();
}

void TDrawingDeleteCommand::Undo() {
  TWorksheet* sheet = Sheet();
  if (!FDrawing || !sheet) return;
  // Going back to the old position, not the end, keeps the stacking order and keeps indices held
  // by other commands pointing at the right drawings.
  sheet->Drawings().Insert(FDrawingIndex, std::move(FDrawing));
  MarkModified();
}

// FDrawing must be declared before FOwned in the class: members initialise in declaration order,
// and once ADrawing is moved from, get() returns null.
TDrawingAddCommand::TDrawingAddCommand(TWorkbook* AWorkbook, int32_t ASheetIndex,
                                       std::unique_ptr<TSheetDrawing> ADrawing)
    : TSheetUndoCommand(AWorkbook, ASheetIndex), FDrawing(ADrawing.get()), FOwned(std::move(ADrawing)) {}

void TDrawingAddCommand::Execute() {
  TWorksheet* sheet = Sheet();
  if (!FOwned || !sheet) return;
  // The first run appends and remembers the position; a redo inserts there again, so later
  // commands that stored this index still match.
  if (FDrawingIndex >= 0) sheet->Drawings().Insert(FDrawingIndex, std::move(FOwned));
  else FDrawingIndex = sheet->Drawings().Add(std::move(FOwned));
  MarkModified();
}

void TDrawingAddCommand::Undo() {
  TWorksheet* sheet = Sheet();
  if (FOwned || !FDrawing || !sheet) return;
  TSheetDrawingList& list = sheet->Drawings();
  // The remembered position is tried first, then the whole list is searched, in case the drawing
  // has moved. FDrawing is only compared, never dereferenced, so this holds even if the drawing no
  // longer exists; then nothing is changed.
  int32_t index = list.GetItem(FDrawingIndex) == FDrawing ? FDrawingIndex : -1;
  for (int32_t i = 0; index < 0 && i < list.Count(); ++i)
    if (list.GetItem(i) == FDrawing) index = i;
  if (index < 0) return;
  FOwned = list.Extract(index);
  MarkModified();
}

TDrawingTitleCommand::TDrawingTitleCommand(TWorkbook* AWorkbook, int32_t ASheetIndex, int32_t ADrawingIndex,
                                           std::u16string_view AOldTitle, std::u16string_view ANewTitle,
                                           std::u16string_view AOldName, std::u16string_view ANewName)
    : TSheetUndoCommand(AWorkbook, ASheetIndex),
      FDrawingIndex(ADrawingIndex),
      FOldTitle(AOldTitle),
      FNewTitle(ANewTitle),
      FOldName(AOldName),
      FNewName(ANewName) {
  // The title's formula and auto flag are read from the live drawing, so the command has to be
  // created before the title is changed.
  if (const TSheetDrawing* drawing = DrawingAt(FDrawingIndex))
    FOld = {drawing->ChartTitleFormula, drawing->ChartTitleAuto};
  // A pure rename keeps the title's source. A new title text gets a default source instead, so the
  // former formula does not stay attached to it: "Sales" to "Sales" keeps it, "Sales" to "Costs"
  // drops it, and Undo writes it back.
  FNew = FOldTitle == FNewTitle ? FOld : TTitleSource{};
}

void TDrawingTitleCommand::Apply(const std::u16string& ATitle, const std::u16string& AName,
                                 const TTitleSource& ASource) const {
  TSheetDrawing* drawing = DrawingAt(FDrawingIndex);
  if (!drawing) return;
  drawing->Title = ATitle;
  drawing->Name = AName;
  drawing->ChartTitleFormula = ASource.Formula;
  drawing->ChartTitleAuto = ASource.Auto;
  MarkModified();
}

TDrawingLegendCommand::TDrawingLegendCommand(TWorkbook* AWorkbook, int32_t ASheetIndex, int32_t ADrawingIndex,
                                             TSheetChartLegendPos AOldPos, TSheetChartLegendPos ANewPos, bool AOldShow,
                                             bool ANewShow)
    : TSheetUndoCommand(AWorkbook, ASheetIndex),
      FDrawingIndex(ADrawingIndex),
      FOldPos(AOldPos),
      FNewPos(ANewPos),
      FOldShow(AOldShow),
      FNewShow(ANewShow) {}

// Position and visibility are always written together, so undoing a hide also restores where the
// legend stood.
void TDrawingLegendCommand::Apply(TSheetChartLegendPos APos, bool AShow) const {
  TSheetDrawing* drawing = DrawingAt(FDrawingIndex);
  if (!drawing) return;
  drawing->LegendPos = APos;
  drawing->ShowLegend = AShow;
  MarkModified();
}

TDrawingChartCommand::TDrawingChartCommand(TWorkbook* AWorkbook, int32_t ASheetIndex, int32_t ADrawingIndex,
                                           TSheetChartType AOldType, TSheetChartType ANewType, bool AOldIs3D,
                                           bool ANewIs3D, bool AOldStacked, bool ANewStacked,
                                           const std::vector<TSheetChartSeries>& AOldSeries,
                                           const std::vector<TSheetChartSeries>& ANewSeries,
                                           std::optional<std::vector<TSheetChartSubplot>> AOldSubplots,
                                           std::optional<std::vector<TSheetChartSubplot>> ANewSubplots)
    : TSheetUndoCommand(AWorkbook, ASheetIndex),
      FDrawingIndex(ADrawingIndex),
      FOldType(AOldType),
      FNewType(ANewType),
      FOldIs3D(AOldIs3D),
      FNewIs3D(ANewIs3D),
      FOldStacked(AOldStacked),
      FNewStacked(ANewStacked),
      FOldSeries(AOldSeries),
      FNewSeries(ANewSeries) {
  const TSheetDrawing* drawing = DrawingAt(FDrawingIndex);
  // A subplot argument left out means the drawing's subplots as they are now, so the command must
  // be built before they change. An empty list is different: it is taken literally and sets no
  // subplots.
  const std::vector<TSheetChartSubplot> current = drawing ? drawing->Subplots() : std::vector<TSheetChartSubplot>();
  FOldSubplots = AOldSubplots ? std::move(*AOldSubplots) : current;
  FNewSubplots = ANewSubplots ? std::move(*ANewSubplots) : current;
}

void TDrawingChartCommand::Apply(TSheetChartType AType, bool AIs3D, bool AStacked,
                                 const std::vector<TSheetChartSeries>& ASeries,
                                 const std::vector<TSheetChartSubplot>& ASubplots) const {
  TSheetDrawing* drawing = DrawingAt(FDrawingIndex);
  if (!drawing) return;
  drawing->ChartType = AType;
  drawing->ChartIs3D = AIs3D;
  drawing->Stacked = AStacked;
  drawing->SetSeries(ASeries);
  drawing->SetSubplots(ASubplots);
  // The refresh comes last so that it sees the new type, series and subplots together. FWorkbook
  // is not null here, because DrawingAt could not have found a drawing without it.
  if (const TChartRefreshHook& hook = ChartRefreshHook()) hook(*drawing, *FWorkbook);
  else RefreshDrawingCharts(drawing, FWorkbook);
  MarkModified();
}

// ---- slicers and pivot tables ----

TSlicerSelectionCommand::TSlicerSelectionCommand(TWorkbook* AWorkbook, int32_t ASheetIndex,
                                                 std::u16string_view ASlicerName,
                                                 const std::vector<std::u16string>& AOldSelected,
                                                 const std::vector<std::u16string>& ANewSelected)
    : TSheetUndoCommand(AWorkbook, ASheetIndex),
      FSlicerName(ASlicerName),
      FOldSelected(AOldSelected),
      FNewSelected(ANewSelected) {}

void TSlicerSelectionCommand::Apply(const std::vector<std::u16string>& AItems) const {
  TWorksheet* sheet = Sheet();
  TSheetSlicer* slicer = sheet ? sheet->Slicers().FindByName(FSlicerName) : nullptr;
  if (!slicer) return;
  // The selection is stored before the loop, so the pivot refreshes below run with the new one in
  // place.
  slicer->SetSelected(AItems);
  // A slicer may drive pivot tables on other sheets: its own sheet is searched first.
  const int32_t count = FWorkbook->SheetCount();
  for (const std::u16string& name : slicer->PivotNames()) {
    // The value -1 stands for the slicer's own sheet, which is then skipped when its real index
    // comes up. With three sheets and the slicer on sheet 1, the order is 1, 0, 2.
    for (int32_t k = -1; k < count; ++k) {
      if (k == FSheetIndex) continue;
      TWorksheet* host = k < 0 ? sheet : FWorkbook->GetSheet(k);
      if (TPivotTable* pivot = host->PivotTables().FindByName(name)) {
        RefreshPivot(*FWorkbook, *host, *pivot);
        // Only the first pivot table with this name is refreshed; a name found on no sheet is
        // passed over.
        break;
      }
    }
  }
  MarkModified();
}

TPivotFilterCommand::TPivotFilterCommand(TWorkbook* AWorkbook, int32_t ASheetIndex, std::u16string_view APivotName,
                                         int32_t AFieldIndex, bool AOldHasFilter, bool ANewHasFilter,
                                         const std::vector<std::u16string>& AOldItems,
                                         const std::vector<std::u16string>& ANewItems, int32_t AOldSortField,
                                         int32_t ANewSortField, int32_t AOldSortValue, int32_t ANewSortValue,
                                         bool AOldSortAsc, bool ANewSortAsc)
    : TSheetUndoCommand(AWorkbook, ASheetIndex),
      FPivotName(APivotName),
      FFieldIndex(AFieldIndex),
      FOldHasFilter(AOldHasFilter),
      FNewHasFilter(ANewHasFilter),
      FOldItems(AOldItems),
      FNewItems(ANewItems),
      FOldSortField(AOldSortField),
      FNewSortField(ANewSortField),
      FOldSortValue(AOldSortValue),
      FNewSortValue(ANewSortValue),
      FOldSortAsc(AOldSortAsc),
      FNewSortAsc(ANewSortAsc) {}

void TPivotFilterCommand::Execute() { Apply(FNewHasFilter, FNewItems, FNewSortField, FNewSortValue, FNewSortAsc); }

void TPivotFilterCommand::Undo() { Apply(FOldHasFilter, FOldItems, FOldSortField, FOldSortValue, FOldSortAsc); }

std::u16string TPivotFilterCommand::Description() const {
  return FOldHasFilter == FNewHasFilter && FOldItems.size() == FNewItems.size() ? u"Pivot sort" : u"Pivot filter";
}

void TPivotFilterCommand::Apply(bool AHasFilter, const std::vector<std::u16string>& AItems, int32_t ASortField,
                                int32_t ASortValue, bool ASortAsc) const {
  TWorksheet* sheet = Sheet();
  TPivotTable* pivot = sheet ? sheet->PivotTables().FindByName(FPivotName) : nullptr;
  if (!pivot) return;
  // A negative field index means that only the sort changes, and the filters are left alone.
  if (FFieldIndex >= 0) {
    // No filter and a filter with an empty item list are separate states, so the flag decides, not
    // the size of the list.
    if (AHasFilter) pivot->SetFilterSelection(FFieldIndex, AItems);
    else pivot->ClearFilterSelection(FFieldIndex);
  }
  pivot->SetSortFieldIndex(ASortField);
  pivot->SetSortValueOrdinal(ASortValue);
  pivot->SetSortAscending(ASortAsc);
  // One refresh after filter and sort are both set, so the table is not laid out from a
  // half-applied state.
  RefreshPivot(*FWorkbook, *sheet, *pivot);
  MarkModified();
}

}  // namespace Quadrivon
