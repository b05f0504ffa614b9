#pragma once
// One sheet of a workbook: its cells, its view flags and every collection placed on it (merged
// ranges, spills, sizes, tables, pivot tables, slicers, drawings, validations, conditional
// formats, comments, the auto-filter, hyperlinks, page setup and the saved view). It answers what
// a cell holds, looks like and shows, and carries out the structural edits of rows and columns by
// shifting every part in a fixed order. Formulas are rewritten by the workbook after such an edit.
//
// Only addresses inside the sheet (columns 1..16384, rows 1..1048576) are ever stored: writes to
// any other address are ignored, and cells pushed past the last row or column are dropped.
// Hyperlinks belong to their cells and follow them through every structural edit.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Quadrivon.AutoFilter.hpp"
#include "Quadrivon.Cell.hpp"
#include "Quadrivon.CellStore.hpp"
#include "Quadrivon.Comments.hpp"
#include "Quadrivon.ConditionalFormat.hpp"
#include "Quadrivon.DataValidation.hpp"
#include "Quadrivon.DateSerial.hpp"
#include "Quadrivon.Drawing.hpp"
#include "Quadrivon.KeptParts.hpp"
#include "Quadrivon.MergedCells.hpp"
#include "Quadrivon.PageSetup.hpp"
#include "Quadrivon.Pivot.hpp"
#include "Quadrivon.RowColSizing.hpp"
#include "Quadrivon.SheetTable.hpp"
#include "Quadrivon.SheetView.hpp"
#include "Quadrivon.Slicer.hpp"
#include "Quadrivon.Spill.hpp"
#include "Quadrivon.StyleSheet.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {

// The attributes of a protection element as a file wrote them (name, value), in file order: the
// options of a sheet or workbook protection, a password hash among them. A hash is opaque text,
// kept as read and never recomputed, so a protected file stays protected with its own password.
using TProtectionOptions = std::vector<std::pair<std::u16string, std::u16string>>;

// A defined name that holds only for one sheet; its workbook-wide twin of the same text, if any,
// is a different name. Name keeps the spelling it was defined with.
// The marks a defined name of a macro carries in a spreadsheet file ("macro", "function",
// "vbProcedure", "xlm", "functionGroupId", "shortcutKey"), attributes as read.
using TNameMarks = std::vector<std::pair<std::u16string, std::u16string>>;

struct TLocalDefinedName {
  std::u16string Name;
  std::u16string Formula;  // with its leading "="
  bool Hidden = false;
  TNameMarks Marks = {};
  friend bool operator==(const TLocalDefinedName&, const TLocalDefinedName&) = default;
};

// What a chart sheet's file part says beyond its chart. A chart sheet's page elements are kept
// as read (PageXml) and written back while the sheet's page setup still reads as it did then
// (PageKey, opaque to the model); a page setup changed since is written from the model.
struct TChartSheetSettings {
  bool ZoomToFit = false;  // the chart fills the window, whatever the zoom
  std::string PageXml;
  std::string PageKey;
  bool PageLost = false;  // the page elements as read could not be kept: a save writes the model's
  friend bool operator==(const TChartSheetSettings&, const TChartSheetSettings&) = default;
};

// Raised after every cell write, also when nothing changed. Sender is the sheet.
using TWorksheetChangeEvent =
    std::function<void(TObject* Sender, const TCellAddress& AAddress, const TCell& AOldCell, const TCell& ANewCell)>;
// Formula results written to the sheet, told together: the smallest range holding every result
// written and how many writes there were. Sender is the sheet. A handler must not throw.
using TWorksheetResultsChangeEvent =
    std::function<void(TObject* Sender, const TCellRange& ARange, std::size_t AWrites)>;

class TWorksheet : public TObject, public IAutoFilterSheet, public IPivotSourceSheet {
 public:
  explicit TWorksheet(std::u16string_view AName);
  TWorksheet(const TWorksheet&) = delete;
  TWorksheet& operator=(const TWorksheet&) = delete;

  // Unique for the life of the process: never shared by two sheets, also when a new sheet is
  // allocated where a freed one lived, so that whoever keys data by sheet can tell them apart.
  uint64_t Serial() const noexcept { return FSerial; }

  // ---- cells ----
  // A cell that is not stored is an empty cell under its row's or column's style (InheritedStyle),
  // so that whoever writes a value into it by changing what GetCell gave keeps that format.
  TCell GetCell(const TCellAddress& AAddress) const;
  TCell GetCellAt(int32_t ACol, int32_t ARow) const { return GetCell(TCellAddress::Create(ACol, ARow)); }
  // The style index of a cell that is not stored: its row's when the row has a format of its own
  // (TRowColSizing::RowFormats), else its column's.
  int32_t InheritedStyle(int32_t ACol, int32_t ARow) const noexcept;
  // Stores a non-empty cell, removes an empty one, raises the used bounds and OnChange. A cell that
  // holds nothing but its row's or column's style counts as empty: writing back what GetCell gave for a
  // cell that is not stored leaves it so. An address outside the sheet is ignored (nothing stored,
  // no event).
  void SetCell(const TCellAddress& AAddress, const TCell& ACell);
  void ClearCell(const TCellAddress& AAddress) { SetCell(AAddress, TCell::CreateEmpty()); }
  // A value without a formula, rich text or own format, under a style index: SetCell with such a
  // cell, as imports write nearly every cell, without building one unless OnChange is set; an
  // empty value under the row's or column's style so removes the cell.
  // SetCellText shares a short text that repeats before allocating it.
  void SetCellValue(const TCellAddress& AAddress, const TCellValue& AValue, int32_t AStyleIndex = 0);
  void SetCellText(const TCellAddress& AAddress, std::u16string_view AText, int32_t AStyleIndex = 0);
  // Gives the formula stored at the address its cached result: SetCell with a copy of the cell
  // holding the result, events included, without rebuilding and storing the cell. False, with
  // nothing written and no event, when no formula is stored there.
  // AEntry, when given, is what Cells().Find gives for the address (and is still valid), so it is
  // not looked up again.
  bool SetCachedResult(const TCellAddress& AAddress, const TCellValue& AResult, TCellStore::TEntryPtr AEntry = nullptr);
  // SetCachedResult in two halves (see TCellStore::PlaceCachedResult), only for a sheet that does
  // not raise result changes one by one (RaisesResultChanges is false): NoteCachedResults records,
  // as one by one, what PlaceCachedResult put in place for the formulas at the rows of one column,
  // and tells OnResultsChange of them.
  void NoteCachedResults(int32_t ACol, std::span<const int32_t> ARows);
  void PlaceCachedResult(const TCellStore::TEntry& AEntry, const TCellValue& AResult) {
    FCells.PlaceCachedResult(AEntry, AResult);
  }
  bool HasCell(const TCellAddress& AAddress) const noexcept;
  static std::u16string CellKey(const TCellAddress& AAddress) { return AAddress.ToKey(); }
  // The stored value (a formula cell gives its formula); empty when nothing is stored.
  TCellValue GetStoredValue(const TCellAddress& AAddress) const;
  TCellValue GetStoredValue(int32_t ACol, int32_t ARow) const override {
    return GetStoredValue(TCellAddress::Create(ACol, ARow));
  }
  // A formula's cached result (empty without one), a spilled value for an empty cell, else the value.
  TCellValue GetEffectiveValue(const TCellAddress& AAddress) const;
  TCellValue GetEffectiveValue(int32_t ACol, int32_t ARow) const override {
    return GetEffectiveValue(TCellAddress::Create(ACol, ARow));
  }
  int32_t LastUsedRow() const override;
  // The format the cell is drawn with, conditional formats applied. AStyleSheet may be null.
  TCellFormat ResolveFormat(const TCellAddress& AAddress, const TQuadrivonStyleSheet* AStyleSheet) const;
  // The text the cell shows.
  std::u16string GetDisplayText(const TCellAddress& AAddress, const TQuadrivonStyleSheet* AStyleSheet) const;
  std::u16string GetDisplayText(int32_t ACol, int32_t ARow, const TQuadrivonStyleSheet* AStyleSheet) const override {
    return GetDisplayText(TCellAddress::Create(ACol, ARow), AStyleSheet);
  }

  // The stored cells, row by row and left to right within a row; read-only.
  const TCellStore& Cells() const noexcept { return FCells; }
  int32_t CellCount() const noexcept { return static_cast<int32_t>(FCells.Count()); }
  // The A1 keys of the stored cells, in the order above.
  std::vector<std::u16string> CellKeys() const;
  void ForEachCell(const std::function<void(const TCellAddress& AAddress, const TCell& ACell)>& AVisit) const;
  // Visits only the stored cells inside the range, however large the range.
  void ForEachCellInRange(const TCellRange& ARange,
                          const std::function<void(const TCellAddress& AAddress, const TCell& ACell)>& AVisit) const;
  // For loaders and undo: empty the store or write one cell without a change event. Used bounds
  // are kept by ClearCells and raised by StoreCellQuietly; addresses outside the sheet are ignored.
  void ClearCells() { FCells.Clear(); }
  void StoreCellQuietly(const TCellAddress& AAddress, const TCell& ACell);
  // StoreCellQuietly for a cell without an own format (see TCellStore::PutStyled).
  void StoreStyledCellQuietly(const TCellAddress& AAddress, const TCell& ACell);
  // StoreCellQuietly with a cell as SetCellValue takes it; a text is kept as given, not pooled.
  void StoreValueQuietly(const TCellAddress& AAddress, const TCellValue& AValue, int32_t AStyleIndex);
  // StoreValueQuietly for every value of a batch whose cells all come after the stored ones, in
  // one step (see TCellStore::AppendBatch); false, with nothing stored, when they do not.
  bool AppendCellsQuietly(TCellStore::TBatch& ABatch);

  int32_t UsedMaxCol() const noexcept { return FUsedMaxCol; }
  int32_t UsedMaxRow() const noexcept { return FUsedMaxRow; }
  void UpdateUsedBounds(const TCellAddress& AAddress) noexcept { ExpandUsedBounds(AAddress.Col, AAddress.Row); }
  void ExpandUsedBounds(int32_t ACol, int32_t ARow) noexcept;
  void RecalcUsedBounds() noexcept;

  // ---- hyperlinks (targets are stored, not interpreted) ----
  void SetHyperlink(int32_t ACol, int32_t ARow, std::u16string_view ATarget);
  bool FindHyperlink(int32_t ACol, int32_t ARow, std::u16string& ATarget) const;
  void ClearHyperlink(int32_t ACol, int32_t ARow);
  // (A1 key, target) pairs, row by row.
  std::vector<std::pair<std::u16string, std::u16string>> Hyperlinks() const;
  // The text shown when the pointer rests on a link; an empty text for none. A link cleared or
  // given another target loses its text; a cell without a link takes none.
  void SetHyperlinkTip(int32_t ACol, int32_t ARow, std::u16string_view ATip);
  std::u16string HyperlinkTip(int32_t ACol, int32_t ARow) const;
  std::vector<std::pair<std::u16string, std::u16string>> HyperlinkTips() const;
  int32_t HyperlinkCount() const noexcept { return static_cast<int32_t>(FHyperlinks.size()); }

  // The block of the legacy array formula that fills the cell (its own cell or one its result
  // shows in; see TArrayFormulaArea), recalculated or not. False for any other cell.
  bool FindArrayFormulaBlock(int32_t ACol, int32_t ARow, TCellRange& ABlock) const;
  // True when inserting (ADelta > 0) or deleting (ADelta < 0) rows (ARows) or columns at AStart
  // would cut through a legacy array formula's block: an insertion inside it below or right of its
  // first row or column, a deletion of part of it. Such a shift is refused; one that moves or
  // deletes a whole block is not.
  bool ShiftCutsArrayFormula(bool ARows, int32_t AStart, int32_t ADelta) const;
  // True when ARange holds part of a legacy array formula's block but not the whole of it, so
  // that clearing, pasting over or sorting the range would change part of the block.
  bool RangeCutsArrayFormula(const TCellRange& ARange) const;
  // The same for a write of the cells at AAddresses (in any order, repeats allowed): true when
  // they hold some cells of a block but not all of them.
  bool CellsCutArrayFormula(const std::vector<TCellAddress>& AAddresses) const;
  // True when moving ACount rows (ARows) or columns from AStart to before ADestBefore would
  // take part of a block away from the rest or land inside one, so that its cells would no
  // longer lie side by side.
  bool MoveCutsArrayFormula(bool ARows, int32_t AStart, int32_t ACount, int32_t ADestBefore) const;
  // True when putting the rows of AData in a new order (its row AData.StartRow + I takes the
  // cells of row ASourceRows[I]), as a sort does, would change part of a block: AData holds part
  // of one, or a block inside it would have rows moved. A block whose rows all stay is kept.
  bool RowOrderCutsArrayFormula(const TCellRange& AData, const std::vector<int32_t>& ASourceRows) const;
  // True when inserting ACount rows (ARows) or columns before AStart would push a cell that holds
  // a value or formula, or part of a block, past the sheet's last row or column.
  bool InsertPushesContentOff(bool ARows, int32_t AStart, int32_t ACount) const;
  // True when that insert would push a merged range, a hyperlink or a validation range wholly
  // among the lines that leave the sheet past its last row or column (a merge that only reaches
  // them counts too: it would no longer fit). Validation ranges that only reach them end at the
  // sheet's edge instead.
  bool InsertPushesPartsOff(bool ARows, int32_t AStart, int32_t ACount) const;
  // The blocks that share a cell with ARange, top to bottom; each is cut at the sheet's edge.
  // The range checks read the sheet's index of blocks (TCellStore::ArrayBlocks), one step per
  // block that begins within the tallest block's height of the range's rows, whatever else the
  // sheet holds.
  std::vector<TCellRange> ArrayFormulaBlocks(const TCellRange& ARange) const;

  // ---- merges ----
  void MergeRange(const TCellRange& ARange);
  void UnmergeAt(int32_t ACol, int32_t ARow);
  bool GetMergeSpan(int32_t ACol, int32_t ARow, int32_t& ASpanCols, int32_t& ASpanRows) const;

  // ---- others ----
  void AutoFitColumns(const TQuadrivonStyleSheet* AStyleSheet, double AMinWidth, double AMaxWidth);
  void RefreshTableColumnNames();
  bool IsVisible() const noexcept { return FVisibility == svVisible; }

  // ---- structural edits (cells and parts; formulas are the workbook's job) ----
  void InsertRows(int32_t AStartRow, int32_t ACount);
  void DeleteRows(int32_t AStartRow, int32_t ACount);
  void InsertColumns(int32_t AStartCol, int32_t ACount);
  void DeleteColumns(int32_t AStartCol, int32_t ACount);
  // False when nothing moved: refused by NormalizeMoveDest or not inside the sheet.
  bool MoveRows(int32_t AStartRow, int32_t ACount, int32_t ADestBefore);
  bool MoveColumns(int32_t AStartCol, int32_t ACount, int32_t ADestBefore);
  void AdjustFormulas(std::u16string_view ATargetSheet, bool AOnTargetSheet, bool AIsRows, int32_t AStart,
                      int32_t ADelta);
  void AdjustFormulasForMove(std::u16string_view ATargetSheet, bool AOnTargetSheet, bool AIsRows, int32_t AStart,
                             int32_t ACount, int32_t AFinalStart);
  void PropagateTableInsert(bool AIsRows, int32_t AStart, int32_t ACount);
  // Every reference to sheet AOldName outside the cells (validations, conditional formats, chart
  // series, kept rules, extension entries and form controls, links to a place in the workbook,
  // the sheet's own names) names ANewName afterwards (see RenameSheetInFormula); true when any changed. The
  // cells' formulas are the caller's, who may want to know each one that changes.
  bool RenameSheetInParts(std::u16string_view AOldName, std::u16string_view ANewName);
  // The formulas outside the cells through ARewrite: the bounds of validations, the formulas of
  // conditional formats, chart series and kept parts (kept rules, extension entries, form
  // controls' links); true when any changed. Links and the sheet's own names are not among them.
  bool RewriteFormulasInParts(const TFormulaRewriter& ARewrite);
  // The cell half of a structural edit alone: no part moves and no event is raised; cached
  // results are cleared as by the full edit. Undo uses it to take an edit's cell moves back.
  void ShiftCellsOnly(bool AIsRows, int32_t AStart, int32_t ADelta);
  void MoveCellsOnly(bool AIsRows, int32_t AStart, int32_t ACount, int32_t AFinalStart);

  // Whether a shift starting at AStart, or a move of ACount from AStart before ADestBefore, changes
  // the sheet at all; the workbook asks before it rewrites formulas.
  static bool IsShiftInsideSheet(bool AIsRows, int32_t AStart) noexcept;
  static bool ResolveMove(bool AIsRows, int32_t AStart, int32_t ACount, int32_t ADestBefore,
                          int32_t& AFinalStart) noexcept;

  // ---- parts ----
  TMergedCellList& Merges() noexcept { return *FMerges; }
  const TMergedCellList& Merges() const noexcept { return *FMerges; }
  TSpillMap& Spills() noexcept { return *FSpills; }
  const TSpillMap& Spills() const noexcept { return *FSpills; }
  TRowColSizing& Sizing() noexcept override { return *FSizing; }
  const TRowColSizing& Sizing() const noexcept { return *FSizing; }
  TSheetTableList& Tables() noexcept { return *FTables; }
  const TSheetTableList& Tables() const noexcept { return *FTables; }
  TSheetPivotTableList& PivotTables() noexcept { return *FPivotTables; }
  const TSheetPivotTableList& PivotTables() const noexcept { return *FPivotTables; }
  TSheetSlicerList& Slicers() noexcept { return *FSlicers; }
  const TSheetSlicerList& Slicers() const noexcept { return *FSlicers; }
  TSheetDrawingList& Drawings() noexcept { return *FDrawings; }
  const TSheetDrawingList& Drawings() const noexcept { return *FDrawings; }
  TDataValidationList& Validations() noexcept { return *FValidations; }
  const TDataValidationList& Validations() const noexcept { return *FValidations; }
  TConditionalFormatList& ConditionalFormats() noexcept { return *FConditionalFormats; }
  const TConditionalFormatList& ConditionalFormats() const noexcept { return *FConditionalFormats; }
  TCellCommentList& Comments() noexcept { return *FComments; }
  const TCellCommentList& Comments() const noexcept { return *FComments; }
  // The sheet's own filter; each table owns another (TSheetTable::Filter).
  TSheetAutoFilter& AutoFilter() noexcept { return *FAutoFilter; }
  const TSheetAutoFilter& AutoFilter() const noexcept { return *FAutoFilter; }

  // ---- filters: the sheet's own and each table's ----
  // Calls AVisit with every filter that is on: the sheet's, then the tables' in list order.
  void ForEachFilter(const std::function<void(TSheetAutoFilter&)>& AVisit);
  void ForEachFilter(const std::function<void(const TSheetAutoFilter&)>& AVisit) const;
  // The filter whose header cell (ACol, ARow) shows a button; null when none.
  const TSheetAutoFilter* FilterWithButtonAt(int32_t ACol, int32_t ARow) const;
  TSheetAutoFilter* FilterWithButtonAt(int32_t ACol, int32_t ARow);
  // The filter a new filter over ARange is: a table's own when ARange sits on its header row,
  // otherwise the sheet's. Switches it on over its range with no criteria and returns it.
  TSheetAutoFilter& EnableFilter(const TCellRange& ARange);
  // A hidden row that a filter with a criterion covers was hidden by that filter; other hidden
  // rows were hidden by hand.
  bool IsRowFiltered(int32_t ARow) const;
  // Some filter of the sheet has a criterion.
  bool HasFilterCriteria() const;
  // The rows of ARange that a filter hides (and that are hidden), ascending: rows hidden by hand
  // are not among them. Costs the rows the filters hide, not the range's height.
  std::vector<int32_t> FilterHiddenRowsIn(const TCellRange& ARange) const;
  // What a command over ARange acts on when a filter hides some of its rows: ARange cut into the
  // blocks of consecutive rows the filters show, top to bottom; ARange alone when no filter hides
  // a row of it, nothing when every row is hidden by one.
  std::vector<TCellRange> RangesFiltersShow(const TCellRange& ARange) const;
  std::vector<TCellRange> RangesFiltersShow(const std::vector<TCellRange>& ARanges) const;
  bool RowHiddenByOtherFilter(int32_t ARow, const TSheetAutoFilter* AExcept) const override;
  // After a file is read: each filter with criteria takes the hidden rows it covers as its own.
  void AdoptFilterHiddenRows(const TQuadrivonStyleSheet* AStyleSheet);
  // Switches the sheet's own filter off and drops every table's criteria, showing the rows they
  // hid. False when no filter was on with a criterion and the sheet's was off.
  bool ClearFilters();
  // A sheet filter sitting on a table's header (as files written before tables kept their own
  // filters hold it) becomes that table's, unless the table has criteria of its own.
  void HandSheetFilterToTable();
  TPageSetup& PageSetup() noexcept { return *FPageSetup; }
  const TPageSetup& PageSetup() const noexcept { return *FPageSetup; }
  TSheetSavedView& SavedView() noexcept { return *FSavedView; }
  const TSheetSavedView& SavedView() const noexcept { return *FSavedView; }

  // ---- view properties: plain stores, no range check, no event ----
  const std::u16string& Name() const noexcept { return FName; }
  void SetName(std::u16string_view AValue) {
    if (!FOnRenamed) {
      FName = AValue;
      return;
    }
    const std::u16string old = std::exchange(FName, std::u16string(AValue));
    FOnRenamed(old);
  }
  bool ShowGridLines() const noexcept { return FShowGridLines; }
  void SetShowGridLines(bool AValue) noexcept { FShowGridLines = AValue; }
  bool ShowHeaders() const noexcept { return FShowHeaders; }
  void SetShowHeaders(bool AValue) noexcept { FShowHeaders = AValue; }
  bool ShowFormulas() const noexcept { return FShowFormulas; }
  void SetShowFormulas(bool AValue) noexcept { FShowFormulas = AValue; }
  bool ShowZeros() const noexcept { return FShowZeros; }
  void SetShowZeros(bool AValue) noexcept { FShowZeros = AValue; }
  // The date system the sheet shows dates in; its workbook keeps it in step with its own.
  TDateSystem DateSystem() const noexcept { return FDateSystem; }
  void SetDateSystem(TDateSystem AValue) noexcept { FDateSystem = AValue; }
  bool R1C1() const noexcept { return FR1C1; }
  void SetR1C1(bool AValue) noexcept { FR1C1 = AValue; }
  int32_t FrozenRows() const noexcept { return FFrozenRows; }
  void SetFrozenRows(int32_t AValue) noexcept { FFrozenRows = AValue; }
  int32_t FrozenCols() const noexcept { return FFrozenCols; }
  void SetFrozenCols(int32_t AValue) noexcept { FFrozenCols = AValue; }
  int32_t Zoom() const noexcept { return FZoom; }  // per cent
  void SetZoom(int32_t AValue) noexcept { FZoom = AValue; }
  bool RightToLeft() const noexcept { return FRightToLeft; }
  void SetRightToLeft(bool AValue) noexcept { FRightToLeft = AValue; }
  bool Protected() const noexcept { return FProtected; }
  void SetProtected(bool AValue) noexcept { FProtected = AValue; }
  // The colour of the sheet's tab, when it has one of its own.
  bool HasTabColor() const noexcept { return FHasTabColor; }
  const TColorRef& TabColor() const noexcept { return FTabColor; }
  void SetTabColor(const TColorRef& AColor) noexcept {
    FTabColor = AColor;
    FHasTabColor = true;
  }
  void ClearTabColor() noexcept { FHasTabColor = false; }
  // A chart sheet: a sheet that holds one chart and no cells, saved as such where the format has them.
  bool IsChartSheet() const noexcept { return FChartSheet; }
  void SetChartSheet(bool AValue) noexcept { FChartSheet = AValue; }
  // A macro sheet of the old macro language: its cells hold what the file stored, and its
  // formulas (of that language) are not computed.
  bool IsMacroSheet() const noexcept { return FMacroSheet; }
  void SetMacroSheet(bool AValue) noexcept { FMacroSheet = AValue; }
  TChartSheetSettings& ChartSheetSettings() noexcept { return FChartSheetSettings; }
  const TChartSheetSettings& ChartSheetSettings() const noexcept { return FChartSheetSettings; }
  // The sheet's package parts that no model holds, for a save to write back.
  // False where the sheet's file said its conditional formats are not computed: they are kept
  // and saved as they are, and no cell shows them.
  bool FormatConditionsCalculated() const noexcept { return FFormatConditionsCalculated; }
  void SetFormatConditionsCalculated(bool AValue) noexcept { FFormatConditionsCalculated = AValue; }
  TKeptParts& KeptParts() noexcept { return FKeptParts; }
  const TKeptParts& KeptParts() const noexcept { return FKeptParts; }
  // What the protection allows and its password hash (every attribute but "sheet").
  const TProtectionOptions& ProtectionOptions() const noexcept { return FProtectionOptions; }
  void SetProtectionOptions(TProtectionOptions AValue) { FProtectionOptions = std::move(AValue); }
  // Names local to this sheet, by TWorkbook::NormalizeName key; the workbook resolves them first
  // for formulas of this sheet.
  std::map<std::u16string, TLocalDefinedName>& LocalNames() noexcept { return FLocalNames; }
  const std::map<std::u16string, TLocalDefinedName>& LocalNames() const noexcept { return FLocalNames; }
  TSheetVisibility Visibility() const noexcept { return FVisibility; }
  void SetVisibility(TSheetVisibility AValue) noexcept { FVisibility = AValue; }
  const TWorksheetChangeEvent& OnChange() const noexcept { return FOnChange; }
  void SetOnChange(TWorksheetChangeEvent AHandler) { FOnChange = std::move(AHandler); }
  // Where formula results go (SetCachedResult, NoteCachedResults). While it is set they raise no
  // OnChange: each result is told alone, or, inside a result batch, all of them once when the
  // outermost batch ends. A recalculation of thousands of formulas so reaches a view as one
  // change, and a view never takes a new result for an edit of the row. Without it, results
  // raise OnChange one by one.
  const TWorksheetResultsChangeEvent& OnResultsChange() const noexcept { return FOnResultsChange; }
  void SetOnResultsChange(TWorksheetResultsChangeEvent AHandler) { FOnResultsChange = std::move(AHandler); }
  // Values a formula spilled into the area, or took out of it, told as results are; nothing
  // without a results handler.
  void NoteSpilledResults(const TCellRange& AArea) {
    if (FOnResultsChange) NoteResultWrites(AArea.Normalize(), 1);
  }
  // Opens and closes a result batch; batches nest. Closing the outermost tells OnResultsChange of
  // what the batch collected, when anything was written. Closing without an open batch does nothing.
  void BeginResultBatch() noexcept { ++FResultBatchDepth; }
  void EndResultBatch();
  bool InResultBatch() const noexcept { return FResultBatchDepth > 0; }
  // True when results must be told to OnChange one at a time (a change handler without a results
  // handler): the writer then cannot place results without events.
  bool RaisesResultChanges() const noexcept { return FOnChange && !FOnResultsChange; }
  // Told of the same changes as OnChange, without the old and new cells, so a listener that only
  // needs to know that something changed (the workbook's modified flag) costs no cell copies.
  // The handler is told how many changes it hears of at once.
  void SetOnModified(std::function<void(std::size_t AChanges)> AHandler) { FOnModified = std::move(AHandler); }
  // Called after each SetName with the name before it: the workbook keeps its sheets' names indexed.
  void SetOnRenamed(std::function<void(std::u16string_view AOldName)> AHandler) { FOnRenamed = std::move(AHandler); }

 private:
  // AWrites results written within the range.
  void NoteResultWrites(const TCellRange& AWritten, std::size_t AWrites);
  void RaiseValueChange(const TCellAddress& AAddress, const std::optional<TCell>& AOld, const TCellValue& AValue,
                        int32_t AStyleIndex);
  void Shift(TShiftAxis AAxis, int32_t AStart, int32_t ADelta);
  void ShiftParts(TShiftAxis AAxis, int32_t AStart, int32_t ADelta);
  void MoveParts(TShiftAxis AAxis, int32_t AStart, int32_t ACount, int32_t AFinalStart);
  bool Move(TShiftAxis AAxis, int32_t AStart, int32_t ACount, int32_t ADestBefore);
  TCellFormat BaseFormat(TCellStore::TEntryPtr AEntry, const TQuadrivonStyleSheet* AStyleSheet) const;
  // BaseFormat's number format code, without copying the format.
  const std::u16string& BaseNumberFormat(TCellStore::TEntryPtr AEntry, const TQuadrivonStyleSheet* AStyleSheet) const;
  void ApplyConditionalFormats(const TCellAddress& AAddress, TCellFormat& AFormat) const;
  double AutoFitWidth(const TCellAddress& AAddress, const TQuadrivonStyleSheet* AStyleSheet) const;
  void CopyTableSource(bool AIsRows, const TCellRange& AData, int32_t ATarget, int32_t ASource);

  std::u16string FName;
  uint64_t FSerial;
  // Created in this order and freed in the reverse order.
  TCellStore FCells;
  TCell FChangedCell;  // the new cell of SetCellValue's and SetCellText's OnChange
  bool FChangedCellInUse = false;
  std::unique_ptr<TMergedCellList> FMerges;
  std::unique_ptr<TSpillMap> FSpills;
  std::unique_ptr<TRowColSizing> FSizing;
  std::unique_ptr<TSheetTableList> FTables;
  std::unique_ptr<TSheetPivotTableList> FPivotTables;
  std::unique_ptr<TSheetSlicerList> FSlicers;
  std::unique_ptr<TSheetDrawingList> FDrawings;
  std::unique_ptr<TDataValidationList> FValidations;
  std::unique_ptr<TConditionalFormatList> FConditionalFormats;
  std::unique_ptr<TCellCommentList> FComments;
  std::unique_ptr<TSheetAutoFilter> FAutoFilter;
  std::map<uint64_t, std::u16string> FHyperlinks;     // by TCellAddress::Packed
  std::map<uint64_t, std::u16string> FHyperlinkTips;  // likewise; only cells with a link
  std::unique_ptr<TPageSetup> FPageSetup;
  std::unique_ptr<TSheetSavedView> FSavedView;
  int32_t FUsedMaxCol = 1;
  int32_t FUsedMaxRow = 1;
  bool FShowGridLines = true;
  bool FShowHeaders = true;
  bool FShowFormulas = false;
  bool FShowZeros = true;
  TDateSystem FDateSystem = ds1900;
  bool FR1C1 = false;
  int32_t FFrozenRows = 0;
  int32_t FFrozenCols = 0;
  int32_t FZoom = 100;
  bool FRightToLeft = false;
  bool FProtected = false;
  bool FHasTabColor = false;
  TColorRef FTabColor;
  bool FChartSheet = false;
  bool FMacroSheet = false;
  TChartSheetSettings FChartSheetSettings;
  TKeptParts FKeptParts;
  bool FFormatConditionsCalculated = true;
  TProtectionOptions FProtectionOptions;
  std::map<std::u16string, TLocalDefinedName> FLocalNames;
  TSheetVisibility FVisibility = svVisible;
  TWorksheetChangeEvent FOnChange;
  TWorksheetResultsChangeEvent FOnResultsChange;
  int32_t FResultBatchDepth = 0;
  TCellRange FBatchRange;  // the results of the open batch; empty while FBatchWrites is 0
  std::size_t FBatchWrites = 0;
  std::function<void(std::size_t AChanges)> FOnModified;
  std::function<void(std::u16string_view AOldName)> FOnRenamed;
};

}  // namespace Quadrivon
