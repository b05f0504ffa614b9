/*
 * Holds the records behind pivot tables and the pivots placed on a sheet, and reads records from a
 * worksheet range. A pivot keeps three positions, its destination, last body and last page-filter
 * area, which have to follow when rows or columns are inserted, deleted or moved; the sheet's list
 * passes each such change to all its pivots. A rebuild empties the cache before filling in names
 * and records, so a source that cannot be found leaves no old records behind.
 */
#include "Quadrivon.Pivot.hpp"

#include <algorithm>

namespace Quadrivon {

namespace {
int32_t& AxisIndex(TCellAddress& A, TShiftAxis AAxis) { return AAxis == saRows ? A.Row : A.Col; }

bool ItemListContains(const TTextArray& AItems, std::u16string_view AText) {
  return std::any_of(AItems.begin(), AItems.end(),
                     [&](const std::u16string& AItem) { return SameTextAscii(AItem, AText); });
}
}  // namespace

// ---- TPivotCache ----

void TPivotCache::ClearData() {
  FRows.clear();
  FFieldNames.clear();
  FFieldNumberFormats.clear();
}

int32_t TPivotCache::FieldIndex(std::u16string_view AName) const {
  for (std::size_t i = 0; i < FFieldNames.size(); ++i)
    if (SameTextAscii(FFieldNames[i], AName)) return static_cast<int32_t>(i);
  return -1;
}

std::u16string TPivotCache::FieldNumberFormat(int32_t AIndex) const {
  if (AIndex < 0 || static_cast<std::size_t>(AIndex) >= FFieldNumberFormats.size()) return {};
  return FFieldNumberFormats[static_cast<std::size_t>(AIndex)];
}

// Filters on different fields must all pass, while one matching item is enough within a field:
// with {East, West} on field 0 and {2024} on field 2, a row needs East or West and also 2024. A
// filter with no items, or on a field the row lacks, is ignored.
bool TPivotCache::RowPassesSlicers(const TPivotRecord& ARow) const {
  for (const auto& [field, items] : FSlicerFilters) {
    if (field < 0 || static_cast<std::size_t>(field) >= ARow.size() || items.empty()) continue;
    if (!ItemListContains(items, ARow[static_cast<std::size_t>(field)].ToDisplayString())) return false;
  }
  return true;
}

// ---- TPivotCacheList ----

void TPivotCacheList::Clear() {
  FItems.clear();
  FNextId = 1;
}

int32_t TPivotCacheList::Add(std::unique_ptr<TPivotCache> ACache) {
  if (!ACache) return -1;
  // Keeps AddNew from handing out an id already taken: adding a cache with id 7 while the next id
  // is 3 makes the next one 8.
  if (ACache->Id() >= FNextId) FNextId = ACache->Id() + 1;
  FItems.push_back(std::move(ACache));
  return Count() - 1;
}

TPivotCache* TPivotCacheList::AddNew() {
  FItems.push_back(std::make_unique<TPivotCache>(FNextId++));
  return FItems.back().get();
}

TPivotCache* TPivotCacheList::FindById(int32_t AId) const {
  for (const auto& c : FItems)
    if (c->Id() == AId) return c.get();
  return nullptr;
}

// ---- TPivotTable ----

std::vector<TPivotFieldRef> TPivotTable::FieldsFor(TPivotFieldRole ARole) const {
  std::vector<TPivotFieldRef> out;
  for (const auto& f : FFields)
    if (f.Role == ARole) out.push_back(f);
  return out;
}

void TPivotTable::ShiftAxis(TShiftAxis AAxis, int32_t AStart, int32_t ADelta) {
  if (ADelta == 0) return;
  // The destination shifts first because the body may fall back on it below. It is reset when the
  // rule reports that its row or column is gone.
  if (HasPlacement() && !ShiftIndexRule(AxisIndex(FDest, AAxis), AStart, ADelta)) FDest = TCellAddress{};
  // Output cells that survived a deletion stay covered, so that the next refresh clears them.
  // An unrecorded output stays unrecorded: the next refresh works out its cells from the layout.
  if (HasLastOutput()) {
    // The rule works on a copy, so a failed shift leaves no half-changed range. With nothing left
    // of the body, the destination cell alone stands in for it, and without a destination the
    // record is cleared.
    TCellRange body = FLastBody;
    if (ShiftRangeRule(body, AAxis, AStart, ADelta)) FLastBody = body;
    else if (HasPlacement()) FLastBody = TCellRange{FDest.Col, FDest.Row, FDest.Col, FDest.Row};
    else FLastBody = TCellRange{};
  }
  TCellRange filters = FLastFilterArea;
  if (FLastFilterArea.StartCol >= 1)
    FLastFilterArea = ShiftRangeRule(filters, AAxis, AStart, ADelta) ? filters : TCellRange{};
}

void TPivotTable::MoveAxis(TShiftAxis AAxis, int32_t AStart, int32_t ACount, int32_t AFinalStart) {
  if (!IsEffectiveMove(AStart, ACount, AFinalStart)) return;
  if (HasPlacement()) {
    int32_t& index = AxisIndex(FDest, AAxis);
    index = MoveIndexRule(index, AStart, ACount, AFinalStart);
  }
  if (FLastBody.StartCol >= 1 && FLastBody.StartRow >= 1)
    FLastBody = MoveRangeRule(FLastBody, AAxis, AStart, ACount, AFinalStart);
  if (FLastFilterArea.StartCol >= 1 && FLastFilterArea.StartRow >= 1)
    FLastFilterArea = MoveRangeRule(FLastFilterArea, AAxis, AStart, ACount, AFinalStart);
}

// ---- TSheetPivotTableList ----

int32_t TSheetPivotTableList::Add(std::unique_ptr<TPivotTable> ATable) {
  if (!ATable) return -1;
  FItems.push_back(std::move(ATable));
  return Count() - 1;
}

void TSheetPivotTableList::Delete(int32_t AIndex) {
  if (AIndex < 0 || AIndex >= Count()) return;
  FItems.erase(FItems.begin() + AIndex);
}

TPivotTable* TSheetPivotTableList::FindByName(std::u16string_view AName) const {
  for (const auto& t : FItems)
    if (SameTextAscii(t->Name(), AName)) return t.get();
  return nullptr;
}

TPivotTable* TSheetPivotTableList::FindContaining(int32_t ACol, int32_t ARow) const {
  for (const auto& t : FItems)
    if (t->ContainsDest(ACol, ARow)) return t.get();
  return nullptr;
}

void TSheetPivotTableList::ShiftRows(int32_t AStartRow, int32_t ADelta) {
  for (auto& t : FItems) t->ShiftAxis(saRows, AStartRow, ADelta);
}

void TSheetPivotTableList::ShiftColumns(int32_t AStartCol, int32_t ADelta) {
  for (auto& t : FItems) t->ShiftAxis(saColumns, AStartCol, ADelta);
}

void TSheetPivotTableList::MoveRows(int32_t AStartRow, int32_t ACount, int32_t AFinalStart) {
  for (auto& t : FItems) t->MoveAxis(saRows, AStartRow, ACount, AFinalStart);
}

void TSheetPivotTableList::MoveColumns(int32_t AStartCol, int32_t ACount, int32_t AFinalStart) {
  for (auto& t : FItems) t->MoveAxis(saColumns, AStartCol, ACount, AFinalStart);
}

// ---- Worksheet source ----

namespace {
// The source range limited to the sheet; false when nothing of it lies on the sheet.
bool UsableSourceRange(const TCellRange& ARange, TCellRange& AOut) {
  // Normalizing first lets the tests assume that start comes before end. Columns 0 to 3 and rows 0
  // to 5 are cut to columns 1 to 3 and rows 1 to 5.
  TCellRange r = ARange.Normalize();
  if (r.EndCol < 1 || r.EndRow < 1 || r.StartCol > MaxColumns || r.StartRow > MaxRows) return false;
  AOut = {std::max(r.StartCol, 1), std::max(r.StartRow, 1), std::min(r.EndCol, MaxColumns),
          std::min(r.EndRow, MaxRows)};
  return true;
}

TTextArray ReadHeaderNames(const IPivotSourceSheet& ASheet, const TCellRange& R) {
  TTextArray names;
  for (int32_t c = R.StartCol; c <= R.EndCol; ++c) {
    std::u16string name = ASheet.GetStoredValue(c, R.StartRow).ToDisplayString();
    // Numbered by position in the range, not on the sheet: in a range starting at column 3, a
    // blank heading in column 5 becomes Field3.
    if (name.empty()) name = u"Field" + IntToText(c - R.StartCol + 1);
    names.push_back(std::move(name));
  }
  return names;
}
}  // namespace

void RebuildWorksheetCache(const IPivotSourceBook* ABook, TPivotCache& ACache) {
  // Copied by value because ClearData empties the formats too; putting them back lets them outlast
  // a rebuild, even one that finds no source.
  TTextArray formats = ACache.FieldNumberFormats();
  ACache.ClearData();
  ACache.SetFieldNumberFormats(formats);
  const IPivotSourceSheet* sheet = ABook ? ABook->FindSourceSheet(ACache.SourceSheet()) : nullptr;
  TCellRange r;
  if (!sheet || !UsableSourceRange(ACache.SourceRange(), r)) return;
  ACache.SetFieldNames(ReadHeaderNames(*sheet, r));
  std::vector<TPivotRecord> rows;
  // Whole columns stop at the last used row: the million empty rows below would only be blank
  // records. A range with an end row of its own is read as given.
  const int32_t lastRow =
      r.EndRow == MaxRows ? std::min(r.EndRow, std::max(r.StartRow, sheet->LastUsedRow())) : r.EndRow;
  // Starts below the heading row. With whole columns from row 1 and a last used row of 20, rows 2
  // to 20 give 19 records; if the used rows end above such a range, the loop does not run.
  for (int32_t row = r.StartRow + 1; row <= lastRow; ++row) {
    TPivotRecord rec;
    rec.reserve(static_cast<std::size_t>(r.EndCol - r.StartCol + 1));
    // One value per column, so a value's index in the record equals its field index, as
    // RowPassesSlicers expects.
    for (int32_t c = r.StartCol; c <= r.EndCol; ++c) rec.push_back(sheet->GetEffectiveValue(c, row));
    rows.push_back(std::move(rec));
  }
  ACache.SetRows(std::move(rows));
}

}  // namespace Quadrivon
