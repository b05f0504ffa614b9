// The filters of a sheet: its own and each table's, each over its own range with its own
// criteria and the rows it hides. Rows stay one sheet-wide property: a row is hidden while any
// filter hides it, and a filter shows a row only when no other one hides it.

#include "Quadrivon.Worksheet.hpp"

#include <algorithm>

namespace Quadrivon {

// Visits the sheet's own filter first, then the tables' in list order, leaving out those not
// switched on. A visitor cannot stop the walk, so callers looking for one hit gather it in a flag.
void TWorksheet::ForEachFilter(const std::function<void(TSheetAutoFilter&)>& AVisit) {
  if (FAutoFilter->IsEnabled()) AVisit(*FAutoFilter);
  for (const auto& table : FTables->Items())
    if (table->Filter().IsEnabled()) AVisit(table->Filter());
}

void TWorksheet::ForEachFilter(const std::function<void(const TSheetAutoFilter&)>& AVisit) const {
  const_cast<TWorksheet*>(this)->ForEachFilter([&](TSheetAutoFilter& AFilter) { AVisit(AFilter); });
}

TSheetAutoFilter* TWorksheet::FilterWithButtonAt(int32_t ACol, int32_t ARow) {
  if (FAutoFilter->HasButton(ACol, ARow)) return FAutoFilter.get();
  for (const auto& table : FTables->Items())
    if (table->Filter().HasButton(ACol, ARow)) return &table->Filter();
  return nullptr;
}

const TSheetAutoFilter* TWorksheet::FilterWithButtonAt(int32_t ACol, int32_t ARow) const {
  return const_cast<TWorksheet*>(this)->FilterWithButtonAt(ACol, ARow);
}

TSheetAutoFilter& TWorksheet::EnableFilter(const TCellRange& ARange) {
  // A range that belongs to a table switches on that table's filter over the table's own filter
  // range, not over ARange.
  if (TSheetTable* table = FTables->FindFilterTable(ARange)) {
    table->Filter().Enable(table->FilterRange());
    return table->Filter();
  }
  FAutoFilter->Enable(ARange);
  return *FAutoFilter;
}

bool TWorksheet::IsRowFiltered(int32_t ARow) const {
  bool filtered = false;
  ForEachFilter([&](const TSheetAutoFilter& AFilter) {
    const TCellRange range = AFilter.Range().Normalize();
    // The first row of the range holds the buttons and is never filtered: with rows 1 to 10, only
    // rows 2 to 10 can answer true, and only under criteria.
    if (!filtered && ARow > range.StartRow && ARow <= range.EndRow) filtered = AFilter.HasCriteria();
  });
  return filtered;
}

bool TWorksheet::HasFilterCriteria() const {
  bool any = false;
  ForEachFilter([&](const TSheetAutoFilter& AFilter) { any = any || AFilter.HasCriteria(); });
  return any;
}

std::vector<int32_t> TWorksheet::FilterHiddenRowsIn(const TCellRange& ARange) const {
  const TCellRange range = ARange.Normalize();
  std::vector<int32_t> rows;
  ForEachFilter([&](const TSheetAutoFilter& AFilter) {
    // A row a filter has recorded but that the sizing no longer hides, say after it was shown by
    // hand, is left out.
    for (const int32_t row : AFilter.HiddenRows())
      if (row >= range.StartRow && row <= range.EndRow && FSizing->IsRowHidden(row)) rows.push_back(row);
  });
  // Two filters can hide the same row, and RangesFiltersShow needs the rows ascending and without
  // repeats.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

std::vector<TCellRange> TWorksheet::RangesFiltersShow(const TCellRange& ARange) const {
  const TCellRange range = ARange.Normalize();
  std::vector<TCellRange> shown;
  // Cuts the range at its hidden rows: rows 1 to 10 with 4, 5 and 8 hidden give 1 to 3, 6 to 7 and
  // 9 to 10. With all rows hidden the list is empty.
  int32_t from = range.StartRow;
  for (const int32_t row : FilterHiddenRowsIn(range)) {
    if (row > from) shown.push_back(TCellRange::Create(range.StartCol, from, range.EndCol, row - 1));
    from = row + 1;
  }
  if (from <= range.EndRow) shown.push_back(TCellRange::Create(range.StartCol, from, range.EndCol, range.EndRow));
  return shown;
}

std::vector<TCellRange> TWorksheet::RangesFiltersShow(const std::vector<TCellRange>& ARanges) const {
  std::vector<TCellRange> shown;
  for (const TCellRange& range : ARanges) {
    const std::vector<TCellRange> parts = RangesFiltersShow(range);
    shown.insert(shown.end(), parts.begin(), parts.end());
  }
  return shown;
}

// AExcept is compared by address, so it must point at the sheet's or a table's own filter, not at
// a copy; null leaves none out.
bool TWorksheet::RowHiddenByOtherFilter(int32_t ARow, const TSheetAutoFilter* AExcept) const {
  bool hidden = false;
  ForEachFilter(
      [&](const TSheetAutoFilter& AFilter) { hidden = hidden || (&AFilter != AExcept && AFilter.HidesRow(ARow)); });
  return hidden;
}

void TWorksheet::AdoptFilterHiddenRows(const TQuadrivonStyleSheet* AStyleSheet) {
  ForEachFilter([&](TSheetAutoFilter& AFilter) { AFilter.AdoptHiddenRows(*this, *FSizing, AStyleSheet); });
}

bool TWorksheet::ClearFilters() {
  // Read before Disable, which would change the answer. The sheet's filter is switched off
  // altogether and counts even without criteria; a table's filter loses its criteria but stays on.
  bool cleared = FAutoFilter->IsEnabled();
  FAutoFilter->Disable(this);
  for (const auto& table : FTables->Items()) {
    TSheetAutoFilter& filter = table->Filter();
    if (!filter.HasCriteria()) continue;
    filter.ClearCriteria(this);
    cleared = true;
  }
  return cleared;
}

void TWorksheet::HandSheetFilterToTable() {
  if (!FAutoFilter->IsEnabled()) return;
  TSheetTable* table = FTables->FindFilterTable(FAutoFilter->Range());
  // Criteria the table already has win: the sheet's filter then stays where it is.
  if (!table || table->Filter().HasCriteria()) return;
  TSheetAutoFilter& own = table->Filter();
  // Copied before the sheet's filter is cleared, or its criteria would be lost, then fitted to the
  // table's own filter range.
  own = *FAutoFilter;
  own.Follow(table->FilterRange());
  FAutoFilter->Clear();
}

}  // namespace Quadrivon
