/*
 * Refills pivot caches from their sources, writes pivot output into sheet cells, and answers
 * lookups straight from the cached records. Refresh passes slicer selections to the caches,
 * refills the pivot's cache, has BuildPivotOutput compute the output in memory, and touches the
 * sheet only once the size and overlap checks have passed. What one refresh leaves behind, such as
 * the last body, filter area and header row count, is stored on the pivot; the next refresh uses
 * it to know its own cells, and ResolveFilterTarget to find the filter cells.
 */
#include "Quadrivon.Pivot.Engine.hpp"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "Quadrivon.Pivot.Compute.hpp"
#include "Quadrivon.Pivot.Layout.hpp"
#include "Quadrivon.Pivot.Olap.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

namespace {

// ---- multiple consolidation ----

// "Sheet!A1:C5" or "'My sheet'!A1:C5"; without a sheet the cache's source sheet.
TWorksheet* ConsolidationSheet(const TWorkbook& ABook, std::u16string_view AEntry, std::u16string_view ADefault,
                               std::u16string_view& AAddress) {
  const std::size_t bang = AEntry.find(u'!');
  // Without a '!' the whole entry is the address and the default sheet stands. AAddress is a view
  // into AEntry, so the entry must outlive it.
  std::u16string_view sheet = ADefault;
  AAddress = AEntry;
  if (bang != std::u16string_view::npos) {
    sheet = AEntry.substr(0, bang);
    AAddress = AEntry.substr(bang + 1);
    // The size check keeps size() - 2 from wrapping around. 'My sheet' with its quotes has 10
    // characters, and the 8 between them are kept.
    if (sheet.size() >= 2 && sheet.front() == u'\'') sheet = sheet.substr(1, sheet.size() - 2);
  }
  return ABook.FindSheet(sheet);
}

// The range limited to the cells the sheet has used: beyond them every cell is empty, and a
// whole-sheet range would otherwise mean billions of records.
bool ConsolidationRange(const TWorksheet& ASheet, std::u16string_view AAddress, TCellRange& AOut) {
  // Absolute references are parsed like relative ones: $A$1:$C$5 becomes A1:C5.
  std::u16string plain;
  for (char16_t c : AAddress)
    if (c != u'$') plain.push_back(c);
  const TCellRange r = TCellRange::FromA1(plain);
  if (r.StartCol < 1 || r.StartRow < 1 || r.EndCol > MaxColumns || r.EndRow > MaxRows) return false;
  // The end is clipped to the used cells but never moved before the start. On a sheet used up to
  // D10, B2:Z100 becomes B2:D10, while F20:H30 shrinks to the single cell F20 and so yields no
  // records.
  AOut = {r.StartCol, r.StartRow, std::min(r.EndCol, std::max(r.StartCol, ASheet.UsedMaxCol())),
          std::min(r.EndRow, std::max(r.StartRow, ASheet.UsedMaxRow()))};
  return true;
}

// The first row and first column of each range are labels, and every other cell becomes one record
// with its two labels. A1:C3 gives four records, for B2, C2, B3 and C3. Empty cells inside the
// clipped range give records too.
void RebuildConsolidationCache(const TWorkbook& ABook, TPivotCache& ACache) {
  std::vector<TPivotRecord> rows;
  const TTextArray& entries = ACache.MultiRanges();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::u16string_view address;
    const TWorksheet* sheet = ConsolidationSheet(ABook, entries[i], ACache.SourceSheet(), address);
    TCellRange r;
    if (!sheet || !ConsolidationRange(*sheet, address, r)) continue;
    // Numbered by position in the list, so a skipped entry leaves a gap and the later ranges keep
    // their numbers.
    const TCellValue page = TCellValue::FromText(u"Range" + IntToText(static_cast<int64_t>(i) + 1));
    for (int32_t row = r.StartRow + 1; row <= r.EndRow; ++row)
      for (int32_t col = r.StartCol + 1; col <= r.EndCol; ++col)
        rows.push_back({page, sheet->GetEffectiveValue(r.StartCol, row), sheet->GetEffectiveValue(col, r.StartRow),
                        sheet->GetEffectiveValue(col, row)});
  }
  // The names must stay in the order of the four values pushed above, because a field's index is
  // also its position in the record.
  ACache.SetFieldNames({u"Page", u"Row", u"Column", u"Value"});
  ACache.SetRows(std::move(rows));
}

// ---- refresh ----

bool Fail(std::u16string* AError, const TPivotTable& APivot, std::u16string_view AReason) {
  // Returns false so that a caller can report and leave in one statement; a null AError just drops
  // the message.
  if (AError) *AError = u"Cannot refresh the pivot table \"" + APivot.Name() + u"\": " + std::u16string(AReason);
  return false;
}

// The cells a refresh may overwrite and must clear first: those of the last output. A table
// read from a file that did not record its output owns what its cache and settings lay out at
// its destination; that is where its cells were written, so the first refresh after such a load
// is not refused over its own old cells.
struct TOwnedArea {
  TCellRange Body;
  TCellRange Filters;  // all zero: none

  bool Contains(const TCellAddress& A) const {
    return Body.ContainsAddress(A) || (Filters.StartCol >= 1 && Filters.ContainsAddress(A));
  }
};

// With no recorded output the owned area equals the new output, so FindForeignCell then finds
// nothing to object to.
TOwnedArea OwnedArea(const TPivotTable& APivot, const TPivotOutput& AOut) {
  if (!APivot.HasLastOutput()) return {AOut.Body, AOut.FilterArea};
  return {APivot.LastBody(), APivot.LastFilterArea()};
}

// The first cell, row by row, that holds a value the new output would cover without owning it.
bool FindForeignCell(const TWorksheet& ASheet, const TOwnedArea& AOwned, const TPivotOutput& AOut,
                     TCellAddress& AFound) {
  bool found = false;
  for (const TCellRange& area : {AOut.Body, AOut.FilterArea}) {
    if (area.StartCol < 1 || found) continue;
    // The callback cannot end the walk, so once a cell is found the remaining ones are passed
    // over. Stored cells with an empty value, such as ones that carry only a format, do not block
    // a refresh.
    ASheet.ForEachCellInRange(area, [&](const TCellAddress& A, const TCell& C) {
      if (found || C.Value.IsEmpty() || AOwned.Contains(A)) return;
      AFound = A;
      found = true;
    });
  }
  return found;
}

void ClearOwnCells(TWorksheet& ASheet, const TOwnedArea& AOwned) {
  // Addresses are gathered first so that no cell is cleared while the sheet is still walking its
  // cells.
  std::vector<TCellAddress> stored;
  for (const TCellRange& area : {AOwned.Body, AOwned.Filters})
    if (area.StartCol >= 1 && area.StartRow >= 1)
      ASheet.ForEachCellInRange(area, [&](const TCellAddress& A, const TCell&) { stored.push_back(A); });
  for (const TCellAddress& a : stored) ASheet.ClearCell(a);
}

void WriteOutput(TWorksheet& ASheet, const TPivotOutput& AOut) {
  for (const TPivotOutputCell& c : AOut.Cells) {
    TCell cell;
    cell.Value = c.Value;
    // A plain label gets no format override at all. FormatIndex is the ordinal of a value field in
    // ValueFormats, and -1 means no number format.
    if (c.Indent > 0 || c.FormatIndex >= 0) {
      cell.HasFormatOverride = true;
      cell.FormatOverride.Alignment.Indent = c.Indent;
      if (c.FormatIndex >= 0)
        cell.FormatOverride.NumberFormat = AOut.ValueFormats[static_cast<std::size_t>(c.FormatIndex)];
    }
    ASheet.SetCell(c.Address, cell);
  }
}

// Checking the body is enough: the filter block lies above it and is two columns wide, and a body
// laid out with value fields has at least one label column and one value column.
bool FitsOnSheet(const TPivotOutput& AOut) { return AOut.Body.EndCol <= MaxColumns && AOut.Body.EndRow <= MaxRows; }

// ---- lookups ----

const TPivotFieldRef* FindDataField(const std::vector<TPivotFieldRef>& AValues, const TPivotCache& ACache,
                                    std::u16string_view AName) {
  // Each value field is tried by its shown name, its source name and its source name behind each
  // prefix before the next field is looked at. For a source field Sales, "sum of sales" matches.
  // The result points into AValues, which must outlive it.
  static const char16_t* const prefixes[] = {u"Sum of ", u"Count of ", u"Average of ", u"Max of ", u"Min of "};
  for (const TPivotFieldRef& f : AValues) {
    // False for an index past the cache's own fields, which is where the layout places calculated
    // fields; those can be matched by custom name only.
    const bool cacheField = f.CacheFieldIndex >= 0 && f.CacheFieldIndex < ACache.FieldCount();
    const std::u16string fieldName =
        cacheField ? ACache.FieldNames()[static_cast<std::size_t>(f.CacheFieldIndex)] : std::u16string();
    const std::u16string& name = f.CustomName.empty() ? fieldName : f.CustomName;
    if (!name.empty() && SameTextAscii(name, AName)) return &f;
    if (!cacheField) continue;
    if (SameTextAscii(fieldName, AName)) return &f;
    for (const char16_t* p : prefixes)
      if (SameTextAscii(p + fieldName, AName)) return &f;
  }
  // With a single value field, any non-empty name that matched nothing still selects it.
  return AValues.size() == 1 && !AName.empty() ? &AValues[0] : nullptr;
}

struct TItemCondition {
  int32_t Field;
  std::u16string Item;
};

bool PassesConditions(const TPivotTable& APivot, const TPivotRecord& ARecord,
                      const std::vector<TItemCondition>& AConditions) {
  for (const TItemCondition& c : AConditions) {
    // A record too short to hold the field is treated as having an empty value there.
    const TCellValue value =
        static_cast<std::size_t>(c.Field) < ARecord.size() ? ARecord[static_cast<std::size_t>(c.Field)] : TCellValue();
    // Captions are compared after grouping, so a caller names an item the way the pivot shows it.
    // An empty condition list accepts every record.
    if (!SameTextAscii(PivotItemCaption(PivotGroupedValue(APivot, c.Field, value)), c.Item)) return false;
  }
  return true;
}

const TPivotTable* PivotAt(const TWorksheet& ASheet, const TCellAddress& ARef) {
  const TSheetPivotTableList& list = ASheet.PivotTables();
  if (const TPivotTable* p = list.FindContaining(ARef.Col, ARef.Row)) return p;
  for (int32_t i = 0; i < list.Count(); ++i)
    if (list.GetItem(i)->Dest() == ARef) return list.GetItem(i);
  return nullptr;
}

}  // namespace

// The workbook is const but the cache it hands out is not: even a pure lookup replaces the cache's
// records.
void TPivotEngine::RebuildCache(const TWorkbook* AWorkbook, TPivotCache* ACache) {
  if (!AWorkbook || !ACache) return;
  switch (ACache->SourceKind()) {
    case pcsWorksheet: RebuildWorksheetCache(AWorkbook, *ACache); break;
    case pcsMultiConsolidation: RebuildConsolidationCache(*AWorkbook, *ACache); break;
    default:
      if (const TOlapConnection* conn = AWorkbook->Connections().FindById(ACache->ConnectionId()))
        TPivotOlap::MaterializeCache(conn, ACache);
      break;
  }
}

void TPivotEngine::ApplySlicerFilters(const TWorkbook* AWorkbook, const TWorksheet* ASheet) {
  if (!AWorkbook || !ASheet) return;
  // Clearing is a separate first pass, once per cache. Done inside the second loop it would wipe
  // what an earlier slicer on the same cache had just set; left out, the selection of a slicer
  // since moved to another field would linger.
  std::set<int32_t> seen;
  for (const auto& sheet : AWorkbook->Sheets())
    for (const auto& slicer : sheet->Slicers().Items())
      if (seen.insert(slicer->CacheId()).second)
        if (TPivotCache* cache = AWorkbook->PivotCaches().FindById(slicer->CacheId())) cache->ClearAllSlicerFilters();
  for (const auto& sheet : AWorkbook->Sheets())
    for (const auto& slicer : sheet->Slicers().Items()) {
      TPivotCache* cache = AWorkbook->PivotCaches().FindById(slicer->CacheId());
      if (!cache) continue;
      // An empty selection means no restriction. When two slicers share a cache and a field, the
      // later one decides.
      if (slicer->Selected().empty()) cache->ClearSlicerFilter(slicer->FieldIndex());
      else cache->SetSlicerFilter(slicer->FieldIndex(), slicer->Selected());
    }
}

bool TPivotEngine::Refresh(TWorkbook* AWorkbook, TWorksheet* ASheet, TPivotTable* APivot, std::u16string* AError) {
  if (!AWorkbook || !ASheet || !APivot) return false;
  // Must precede BuildPivotOutput, which drops the records the slicers reject. Slicer filters stay
  // applied even if a later check fails the refresh, and so do the records RebuildCache loads.
  ApplySlicerFilters(AWorkbook, ASheet);
  TPivotCache* cache = AWorkbook->PivotCaches().FindById(APivot->CacheId());
  if (!cache) return Fail(AError, *APivot, u"its pivot cache does not exist.");
  if (!APivot->HasPlacement()) return Fail(AError, *APivot, u"it has no destination cell.");
  RebuildCache(AWorkbook, cache);
  const TPivotOutput out = BuildPivotOutput(*APivot, *cache);
  if (!FitsOnSheet(out)) return Fail(AError, *APivot, u"its output does not fit on the sheet.");
  const TOwnedArea owned = OwnedArea(*APivot, out);
  TCellAddress foreign;
  if (FindForeignCell(*ASheet, owned, out, foreign))
    return Fail(AError, *APivot,
                u"its output would overwrite cell " + foreign.ToA1() + u", which is not part of the pivot table.");
  // Old cells go first, since the two areas usually overlap and clearing afterwards would erase
  // new output. If the last output had 20 rows and the new one has 12, this removes the 8 left
  // over.
  ClearOwnCells(*ASheet, owned);
  WriteOutput(*ASheet, out);
  APivot->SetLastBody(out.Body);
  APivot->SetLastFilterArea(out.FilterArea);
  // Without value fields the output is the bare destination cell with nothing in it, so there are
  // no captions, header rows or look to apply.
  if (APivot->FieldsFor(pfrValue).empty()) {
    SyncPivotCharts(AWorkbook, ASheet, APivot);
    return true;
  }
  APivot->SetLastValueFields(out.ValueCaptions);
  APivot->SetHeaderRowCount(out.HeaderRows);
  ApplyVisualStyle(AWorkbook, ASheet, APivot);
  SyncPivotCharts(AWorkbook, ASheet, APivot);
  AWorkbook->MarkModified();
  return true;
}

void TPivotEngine::CollectFieldItems(const TWorkbook* AWorkbook, const TPivotTable* APivot, int32_t AFieldIndex,
                                     TTextArray& AItems) {
  AItems.clear();
  TPivotCache* cache = AWorkbook && APivot ? AWorkbook->PivotCaches().FindById(APivot->CacheId()) : nullptr;
  if (!cache || AFieldIndex < 0) return;
  RebuildCache(AWorkbook, cache);
  std::unordered_set<std::u16string> seen;
  for (const TPivotRecord& rec : cache->Rows()) {
    // Slicers narrow the list but page filters do not, so the items a filter currently excludes
    // can still be offered.
    if (static_cast<std::size_t>(AFieldIndex) >= rec.size() || !cache->RowPassesSlicers(rec)) continue;
    std::u16string caption =
        PivotItemCaption(PivotGroupedValue(*APivot, AFieldIndex, rec[static_cast<std::size_t>(AFieldIndex)]));
    if (seen.insert(AsciiLowerCase(caption)).second) AItems.push_back(std::move(caption));
  }
  std::sort(AItems.begin(), AItems.end());
}

bool TPivotEngine::ResolveFilterTarget(const TWorksheet* ASheet, int32_t ACol, int32_t ARow, TPivotTable*& APivot,
                                       int32_t& AFieldIndex, int32_t& AValueOrdinal) {
  APivot = nullptr;
  AFieldIndex = -1;
  AValueOrdinal = -1;
  if (!ASheet) return false;
  const TSheetPivotTableList& list = ASheet->PivotTables();
  for (int32_t i = 0; i < list.Count(); ++i) {
    TPivotTable* p = list.GetItem(i);
    const TCellRange& body = p->LastBody();
    if (!p->HasLastOutput() || body.Width() < 1 || body.Height() < 1) continue;
    const std::vector<TPivotFieldRef> filters = p->FieldsFor(pfrFilter), rows = p->FieldsFor(pfrRow),
                                      cols = p->FieldsFor(pfrColumn);
    const int32_t count = static_cast<int32_t>(filters.size());
    // Mirrors the placement in WriteFilters and must change with it. With the body at row 6 and
    // two filters, top is 6 - 2 - 1 = 3: the filters are in rows 3 and 4, and row 5 stays blank.
    const int32_t top = body.StartRow - count - 1;
    int32_t field = -1;
    // Page filters react in their selection column, the first row field in the last header row,
    // and the first column field in the top row. With the body at row 6 and 3 header rows, the row
    // field's cell is in row 6 + 3 - 1 = 8.
    if (count > 0 && top >= 1 && ACol == body.StartCol + 1 && ARow >= top && ARow < top + count)
      field = filters[static_cast<std::size_t>(ARow - top)].CacheFieldIndex;
    else if (!rows.empty() && ACol == body.StartCol && ARow == body.StartRow + std::max(1, p->HeaderRowCount()) - 1)
      field = rows[0].CacheFieldIndex;
    else if (!cols.empty() && ACol == body.StartCol + 1 && ARow == body.StartRow) field = cols[0].CacheFieldIndex;
    else continue;
    APivot = p;
    AFieldIndex = field;
    return true;
  }
  return false;
}

bool TPivotEngine::IsFilterHeaderCell(const TWorksheet* ASheet, int32_t ACol, int32_t ARow) {
  TPivotTable* pivot = nullptr;
  int32_t field = -1, ordinal = -1;
  return ResolveFilterTarget(ASheet, ACol, ARow, pivot, field, ordinal);
}

TCellValue TPivotEngine::GetPivotData(const TWorkbook* AWorkbook, const TWorksheet* ASheet,
                                      std::u16string_view ADataField, const TCellAddress& APivotRef,
                                      const TTextArray& AFieldItems) {
  const TPivotTable* pivot = AWorkbook && ASheet ? PivotAt(*ASheet, APivotRef) : nullptr;
  if (!pivot) return TCellValue::FromError(ceRef);
  TPivotCache* cache = AWorkbook->PivotCaches().FindById(pivot->CacheId());
  if (!cache) return TCellValue::FromError(ceNA);
  RebuildCache(AWorkbook, cache);
  const std::vector<TPivotFieldRef> values = pivot->FieldsFor(pfrValue);
  const TPivotFieldRef* field = FindDataField(values, *cache, ADataField);
  if (!field) return TCellValue::FromError(ceRef);
  std::vector<TItemCondition> conditions;
  // Steps through name and item pairs. A trailing name without an item is ignored, and so is a
  // pair whose field the cache does not know.
  for (std::size_t i = 0; i + 1 < AFieldItems.size(); i += 2) {
    const int32_t index = cache->FieldIndex(AFieldItems[i]);
    if (index >= 0) conditions.push_back({index, AFieldItems[i + 1]});
  }
  std::vector<double> nums;
  int32_t countAll = 0;
  for (const TPivotRecord& rec : cache->Rows()) {
    // The same slicer and page filter tests as in the layout's accumulation, so the answer follows
    // the filters the pivot itself uses.
    if (!cache->RowPassesSlicers(rec) || !PivotRowPassesFilters(*pivot, rec) ||
        !PassesConditions(*pivot, rec, conditions))
      continue;
    // Counts every matching record, while nums takes just those readable as numbers: for 10, a
    // text and 20 the aggregate receives a count of 3 and two numbers.
    ++countAll;
    double x = 0.0;
    const std::size_t at = static_cast<std::size_t>(field->CacheFieldIndex);
    if (field->CacheFieldIndex >= 0 && field->CacheFieldIndex < cache->FieldCount() && at < rec.size() &&
        PivotValueAsNumber(rec[at], x))
      nums.push_back(x);
  }
  return TCellValue::FromNumber(PivotAggregate(nums, field->Agg, countAll));
}

}  // namespace Quadrivon
