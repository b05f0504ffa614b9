#pragma once
// Pivot caches (records taken from a source, with the slicer selections that apply to them)
// and pivot tables (which cache fields go where, how they aggregate, group and filter, and
// where the last output lies on the sheet). The workbook owns the caches; every worksheet owns
// a list of pivot tables that refer to caches by id.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Quadrivon.RowColSizing.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {

enum TPivotCacheSourceKind : uint8_t { pcsWorksheet = 0, pcsMultiConsolidation = 1, pcsOlap = 2, pcsExternal = 3 };
enum TPivotAgg : uint8_t {
  paSum = 0,
  paCount,
  paCountNums,
  paAverage,
  paMin,
  paMax,
  paProduct,
  paStdDev,
  paStdDevp,
  paVar,
  paVarp
};
enum TPivotShowAs : uint8_t {
  psaNormal = 0,
  psaPercentOfGrand,
  psaPercentOfRow,
  psaPercentOfCol,
  psaPercentOf,
  psaDifferenceFrom,
  psaRunningTotal,
  psaIndex,
  psaRank
};
enum TPivotFieldRole : uint8_t { pfrUnused = 0, pfrFilter, pfrRow, pfrColumn, pfrValue };
enum TPivotDateGroup : uint8_t { pdgNone = 0, pdgYears, pdgQuarters, pdgMonths, pdgDays, pdgHours, pdgMinutes };
enum TPivotLayoutForm : uint8_t { plfCompact = 0, plfOutline, plfTabular };

using TTextArray = std::vector<std::u16string>;
// Field index -> item texts; ordered so that enumeration (saving, copying) is deterministic.
using TPivotItemSelections = std::map<int32_t, TTextArray>;

struct TPivotFieldRef {
  int32_t CacheFieldIndex = 0;  // at or beyond the cache's field count: a calculated field
  TPivotFieldRole Role = pfrUnused;
  TPivotAgg Agg = paSum;
  TPivotShowAs ShowAs = psaNormal;
  std::u16string CustomName;
  std::u16string NumberFormat;

  static TPivotFieldRef Create(int32_t AField, TPivotFieldRole ARole, TPivotAgg AAgg) {
    TPivotFieldRef r;
    r.CacheFieldIndex = AField;
    r.Role = ARole;
    r.Agg = AAgg;
    return r;
  }
};

struct TPivotCalcField {
  std::u16string Name;
  std::u16string Formula;
};

struct TPivotCalcItem {
  int32_t FieldIndex = 0;
  std::u16string Name;
  std::u16string Formula;
};

struct TPivotGroupDef {
  int32_t FieldIndex = 0;
  TPivotDateGroup DateGroup = pdgNone;
  double NumStart = 0.0;
  double NumEnd = 0.0;  // kept, but does not bound the bins
  double NumBy = 0.0;   // <= 0: no numeric grouping
  std::vector<TTextArray> ManualItems;
  TTextArray GroupNames;
};

using TPivotRecord = std::vector<TCellValue>;

// Attributes of a pivot table's definition, of its style information or of one of its fields as a
// file gave them (name, value, in the file's order): the layout flags, sort orders and captions
// that no model field holds, so that a save writes them back. What the model holds itself
// (names, roles, grand totals, the layout form once changed) wins over them.
using TPivotKeptAttributes = std::vector<std::pair<std::string, std::string>>;

struct TPivotKeptDefinition {
  TPivotKeptAttributes Table;
  // The layout form Table spells; once the table's own form differs, its attributes are written anew.
  TPivotLayoutForm Form = plfCompact;
  TPivotKeptAttributes Style;                      // of the style information
  std::map<int32_t, TPivotKeptAttributes> Fields;  // by cache field index
  bool empty() const noexcept { return Table.empty() && Style.empty() && Fields.empty(); }
};

class TPivotCache {
 public:
  explicit TPivotCache(int32_t AId) : FId(AId) {}

  void ClearData();
  void SetFieldNames(const TTextArray& ANames) { FFieldNames = ANames; }
  void SetFieldNumberFormats(const TTextArray& AFormats) { FFieldNumberFormats = AFormats; }
  int32_t FieldIndex(std::u16string_view AName) const;
  int32_t FieldCount() const { return static_cast<int32_t>(FFieldNames.size()); }
  std::u16string FieldNumberFormat(int32_t AIndex) const;

  void SetSlicerFilter(int32_t AField, const TTextArray& AItems) { FSlicerFilters[AField] = AItems; }
  void ClearSlicerFilter(int32_t AField) { FSlicerFilters.erase(AField); }
  void ClearAllSlicerFilters() { FSlicerFilters.clear(); }
  const TPivotItemSelections& SlicerFilters() const { return FSlicerFilters; }
  bool RowPassesSlicers(const TPivotRecord& ARow) const;

  int32_t Id() const { return FId; }
  void SetId(int32_t AValue) { FId = AValue; }
  TPivotCacheSourceKind SourceKind() const { return FSourceKind; }
  void SetSourceKind(TPivotCacheSourceKind AValue) { FSourceKind = AValue; }
  const std::u16string& SourceSheet() const { return FSourceSheet; }
  void SetSourceSheet(std::u16string_view AValue) { FSourceSheet = AValue; }
  const TCellRange& SourceRange() const { return FSourceRange; }
  void SetSourceRange(const TCellRange& AValue) { FSourceRange = AValue; }
  const TTextArray& MultiRanges() const { return FMultiRanges; }
  void SetMultiRanges(const TTextArray& AValue) { FMultiRanges = AValue; }
  const std::u16string& ConnectionId() const { return FConnectionId; }
  void SetConnectionId(std::u16string_view AValue) { FConnectionId = AValue; }
  const TTextArray& FieldNames() const { return FFieldNames; }
  const TTextArray& FieldNumberFormats() const { return FFieldNumberFormats; }
  const std::vector<TPivotRecord>& Rows() const { return FRows; }
  void SetRows(std::vector<TPivotRecord> AValue) { FRows = std::move(AValue); }

 private:
  int32_t FId;
  TPivotCacheSourceKind FSourceKind = pcsWorksheet;
  std::u16string FSourceSheet;
  TCellRange FSourceRange{1, 1, 1, 1};
  TTextArray FMultiRanges;
  std::u16string FConnectionId;
  TTextArray FFieldNames;
  TTextArray FFieldNumberFormats;
  std::vector<TPivotRecord> FRows;
  TPivotItemSelections FSlicerFilters;
};

class TPivotCacheList {
 public:
  void Clear();
  int32_t Add(std::unique_ptr<TPivotCache> ACache);
  TPivotCache* AddNew();
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TPivotCache* GetItem(int32_t AIndex) const { return FItems[static_cast<std::size_t>(AIndex)].get(); }
  TPivotCache* FindById(int32_t AId) const;
  int32_t NextId() const { return FNextId; }

 private:
  std::vector<std::unique_ptr<TPivotCache>> FItems;
  int32_t FNextId = 1;
};

class TPivotTable {
 public:
  TPivotTable(std::u16string_view AName, int32_t ACacheId, const TCellAddress& ADest)
      : FName(AName), FCacheId(ACacheId), FDest(ADest), FLastBody{ADest.Col, ADest.Row, ADest.Col, ADest.Row} {}

  void ClearLayout() { FFields.clear(); }
  void AddField(const TPivotFieldRef& ARef) { FFields.push_back(ARef); }
  void SetFilterSelection(int32_t AField, const TTextArray& AItems) { FFilterSelections[AField] = AItems; }
  void ClearFilterSelection(int32_t AField) { FFilterSelections.erase(AField); }
  std::vector<TPivotFieldRef> FieldsFor(TPivotFieldRole ARole) const;
  bool ContainsDest(int32_t ACol, int32_t ARow) const { return FLastBody.Contains(ACol, ARow); }
  // False once a structural deletion took the destination cell away; the table keeps its
  // definition but has nowhere to write until a new destination is set.
  bool HasPlacement() const { return FDest.IsValid(); }

  // Structural changes of the sheet. The destination and the last output follow the same
  // arithmetic as cells: indexes for the destination, ranges for the output.
  void ShiftAxis(TShiftAxis AAxis, int32_t AStart, int32_t ADelta);
  void MoveAxis(TShiftAxis AAxis, int32_t AStart, int32_t ACount, int32_t AFinalStart);

  const std::u16string& Name() const { return FName; }
  void SetName(std::u16string_view AValue) { FName = AValue; }
  int32_t CacheId() const { return FCacheId; }
  void SetCacheId(int32_t AValue) { FCacheId = AValue; }
  const TCellAddress& Dest() const { return FDest; }
  void SetDest(const TCellAddress& AValue) { FDest = AValue; }
  const std::vector<TPivotFieldRef>& Fields() const { return FFields; }
  std::vector<TPivotCalcField>& CalcFields() { return FCalcFields; }
  const std::vector<TPivotCalcField>& CalcFields() const { return FCalcFields; }
  std::vector<TPivotCalcItem>& CalcItems() { return FCalcItems; }
  const std::vector<TPivotCalcItem>& CalcItems() const { return FCalcItems; }
  std::vector<TPivotGroupDef>& Groups() { return FGroups; }
  const std::vector<TPivotGroupDef>& Groups() const { return FGroups; }
  const TPivotItemSelections& FilterSelections() const { return FFilterSelections; }
  bool RowGrandTotals() const { return FRowGrandTotals; }
  void SetRowGrandTotals(bool AValue) { FRowGrandTotals = AValue; }
  bool ColGrandTotals() const { return FColGrandTotals; }
  void SetColGrandTotals(bool AValue) { FColGrandTotals = AValue; }
  TPivotLayoutForm LayoutForm() const { return FLayoutForm; }
  void SetLayoutForm(TPivotLayoutForm AValue) { FLayoutForm = AValue; }
  const std::u16string& StyleName() const { return FStyleName; }
  void SetStyleName(std::u16string_view AValue) { FStyleName = AValue; }
  int32_t HeaderRowCount() const { return FHeaderRowCount; }
  void SetHeaderRowCount(int32_t AValue) { FHeaderRowCount = AValue; }
  int32_t SortFieldIndex() const { return FSortFieldIndex; }
  void SetSortFieldIndex(int32_t AValue) { FSortFieldIndex = AValue; }
  int32_t SortValueOrdinal() const { return FSortValueOrdinal; }
  void SetSortValueOrdinal(int32_t AValue) { FSortValueOrdinal = AValue; }
  bool SortAscending() const { return FSortAscending; }
  void SetSortAscending(bool AValue) { FSortAscending = AValue; }
  // What a file said of the table that no other field holds; empty for a table made here.
  const TPivotKeptDefinition& Kept() const { return FKept; }
  void SetKept(TPivotKeptDefinition AValue) { FKept = std::move(AValue); }
  const TCellRange& LastBody() const { return FLastBody; }
  void SetLastBody(const TCellRange& AValue) {
    FLastBody = AValue;
    FLastOutputKnown = true;
  }
  // False for a table read from a file that did not record where its output lies: its cells may
  // be on the sheet, but which they are is only known again after the next refresh. Not the same
  // as an empty LastBody, which owns no cells at all.
  bool HasLastOutput() const { return FLastOutputKnown; }
  void SetLastOutputUnknown() {
    FLastBody = TCellRange{};
    FLastFilterArea = TCellRange{};
    FLastOutputKnown = false;
  }
  const TTextArray& LastValueFields() const { return FLastValueFields; }
  void SetLastValueFields(const TTextArray& AValue) { FLastValueFields = AValue; }
  // The page-filter cells of the last output; all zero when none were written (set by the engine).
  const TCellRange& LastFilterArea() const { return FLastFilterArea; }
  void SetLastFilterArea(const TCellRange& AValue) { FLastFilterArea = AValue; }

 private:
  std::u16string FName;
  int32_t FCacheId;
  TCellAddress FDest;
  std::vector<TPivotFieldRef> FFields;
  std::vector<TPivotCalcField> FCalcFields;
  std::vector<TPivotCalcItem> FCalcItems;
  std::vector<TPivotGroupDef> FGroups;
  TPivotItemSelections FFilterSelections;
  bool FRowGrandTotals = true;
  bool FColGrandTotals = true;
  TPivotLayoutForm FLayoutForm = plfCompact;
  std::u16string FStyleName = u"PivotStyleMedium2";
  int32_t FHeaderRowCount = 1;
  int32_t FSortFieldIndex = -1;
  int32_t FSortValueOrdinal = -1;
  bool FSortAscending = true;
  TPivotKeptDefinition FKept;
  TCellRange FLastBody;
  TTextArray FLastValueFields;
  TCellRange FLastFilterArea;
  bool FLastOutputKnown = true;
};

class TSheetPivotTableList {
 public:
  void Clear() { FItems.clear(); }
  int32_t Add(std::unique_ptr<TPivotTable> ATable);
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TPivotTable* GetItem(int32_t AIndex) const { return FItems[static_cast<std::size_t>(AIndex)].get(); }
  void Delete(int32_t AIndex);  // indexes outside 0 .. Count-1 are ignored
  TPivotTable* FindByName(std::u16string_view AName) const;
  TPivotTable* FindContaining(int32_t ACol, int32_t ARow) const;

  void ShiftRows(int32_t AStartRow, int32_t ADelta);
  void ShiftColumns(int32_t AStartCol, int32_t ADelta);
  void MoveRows(int32_t AStartRow, int32_t ACount, int32_t AFinalStart);
  void MoveColumns(int32_t AStartCol, int32_t ACount, int32_t AFinalStart);

 private:
  std::vector<std::unique_ptr<TPivotTable>> FItems;
};

// ---- Reading a worksheet source. ----
// What the cache rebuild needs of a worksheet; the worksheet implements it.
class IPivotSourceSheet {
 public:
  virtual ~IPivotSourceSheet() = default;
  // The stored value of a cell (a formula cell gives its formula), empty for a missing cell.
  virtual TCellValue GetStoredValue(int32_t ACol, int32_t ARow) const = 0;
  // The value a cell shows: a formula's result, else the stored value.
  virtual TCellValue GetEffectiveValue(int32_t ACol, int32_t ARow) const = 0;
  // The last row that may show a value; every row below it is empty.
  virtual int32_t LastUsedRow() const { return MaxRows; }
};

// What the cache rebuild needs of a workbook; the workbook implements it.
class IPivotSourceBook {
 public:
  virtual ~IPivotSourceBook() = default;
  // The sheet of that name (compared ignoring ASCII case), null when there is none.
  virtual const IPivotSourceSheet* FindSourceSheet(std::u16string_view AName) const = 0;
};

// Refills a worksheet-sourced cache: field names from the header row ("Field" + n for an empty
// header), one record per further row; a source of whole columns stops at the sheet's last used
// row. A missing sheet or an unusable range leaves the cache with
// no fields and no records; it never falls back to another sheet. Field number formats are kept.
void RebuildWorksheetCache(const IPivotSourceBook* ABook, TPivotCache& ACache);

}  // namespace Quadrivon
