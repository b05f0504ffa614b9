/*
 * Derives a table's header, data, totals and filter areas from its range and flags, and keeps its
 * filter in step with them. The setters for the range, the header row, the totals row and the
 * filter buttons all end in SyncFilter, which clears, enables or moves the filter. The list owns
 * its tables, and its searches return the first match in list order. When rows or columns are
 * shifted or moved, the list adjusts each filter before it assigns the table's new range.
 */
#include "Quadrivon.SheetTable.hpp"

#include <algorithm>

#include "Quadrivon.RowColSizing.hpp"

namespace Quadrivon {

TSheetTable::TSheetTable(std::u16string_view AName, const TCellRange& ARef)
    : FName(AName), FDisplayName(AName), FRef(ARef.Normalize()) {
  // The flags start with a header row and filter buttons shown, so a new table gets its filter
  // here.
  SyncFilter();
}

void TSheetTable::SetRef(const TCellRange& AValue) {
  FRef = AValue;
  SyncFilter();
}

void TSheetTable::SetHasHeaderRow(bool AValue) {
  FHasHeaderRow = AValue;
  SyncFilter();
}

void TSheetTable::SetHasTotalsRow(bool AValue) {
  FHasTotalsRow = AValue;
  SyncFilter();
}

void TSheetTable::SetShowAutoFilter(bool AValue) {
  FShowAutoFilter = AValue;
  SyncFilter();
}

TCellRange TSheetTable::FilterRange() const noexcept {
  TCellRange r = FRef.Normalize();
  // Rows 1 to 10 with a totals row give 1 to 9. A range of one row keeps it, as the end would
  // otherwise fall above the start.
  if (FHasTotalsRow && r.EndRow > r.StartRow) --r.EndRow;
  return r;
}

void TSheetTable::SyncFilter() {
  // A filter that is already on follows the new range instead of being enabled afresh; without
  // buttons or a header row it is cleared.
  if (!FShowAutoFilter || !FHasHeaderRow) FFilter.Clear();
  else if (!FFilter.IsEnabled()) FFilter.Enable(FilterRange());
  else FFilter.Follow(FilterRange());
}

int32_t TSheetTable::ColumnCount() const noexcept { return FRef.Normalize().Width(); }

int32_t TSheetTable::ColumnIndex(std::u16string_view AName) const noexcept {
  // With duplicate names the leftmost column is found.
  for (std::size_t i = 0; i < FColumnNames.size(); ++i)
    if (SameTextAscii(FColumnNames[i], AName)) return static_cast<int32_t>(i);
  return -1;
}

TCellRange TSheetTable::DataRange() const noexcept {
  const TCellRange r = FRef.Normalize();
  // For rows 5 to 10 with header and totals, top is 6 and bottom 9. For a header alone in row 5,
  // top is 6 and bottom 5, and the max below raises bottom to 6.
  const int32_t top = FHasHeaderRow ? r.StartRow + 1 : r.StartRow;
  int32_t bottom = r.EndRow;
  if (FHasTotalsRow && r.EndRow > top) --bottom;
  return {r.StartCol, top, r.EndCol, std::max(top, bottom)};
}

TCellRange TSheetTable::ColumnDataRange(std::u16string_view AColumnName) const noexcept {
  TCellRange data = DataRange();
  const int32_t index = ColumnIndex(AColumnName);
  // The end row is one above the start, so a loop over the rows runs zero times.
  if (index < 0) return {data.StartCol, data.StartRow, data.StartCol, data.StartRow - 1};
  // The index counts from the table's first column: index 2 in a table starting at column 3 gives
  // column 5.
  data.StartCol += index;
  data.EndCol = data.StartCol;
  return data;
}

int32_t TSheetTable::HeaderRow() const noexcept { return FHasHeaderRow ? FRef.Normalize().StartRow : 0; }

bool TSheetTable::IsHeaderRow(int32_t ARow) const noexcept {
  return FHasHeaderRow && ARow == FRef.Normalize().StartRow;
}

bool TSheetTable::IsTotalsRow(int32_t ARow) const noexcept { return FHasTotalsRow && ARow == FRef.Normalize().EndRow; }

int32_t TSheetTable::DataBandIndex(int32_t ARow) const noexcept {
  const TCellRange data = DataRange();
  if (ARow < data.StartRow || ARow > data.EndRow) return -1;
  // With data in rows 6 to 9, row 6 gives 0 and row 8 gives 2.
  return ARow - data.StartRow;
}

// ---- TSheetTableList ----

int32_t TSheetTableList::Add(std::unique_ptr<TSheetTable> ATable) {
  FItems.push_back(std::move(ATable));
  return Count() - 1;
}

void TSheetTableList::Delete(int32_t AIndex) {
  if (AIndex < 0 || AIndex >= Count()) return;
  FItems.erase(FItems.begin() + AIndex);
}

TSheetTable* TSheetTableList::GetItem(int32_t AIndex) const noexcept {
  if (AIndex < 0 || AIndex >= Count()) return nullptr;
  return FItems[static_cast<std::size_t>(AIndex)].get();
}

TSheetTable* TSheetTableList::FindByName(std::u16string_view AName) const noexcept {
  // Both names of a table are tested before the next table, so an earlier table's display name
  // wins over a later table's name.
  for (const auto& table : FItems)
    if (SameTextAscii(table->Name(), AName) || SameTextAscii(table->DisplayName(), AName)) return table.get();
  return nullptr;
}

TSheetTable* TSheetTableList::FindContaining(int32_t ACol, int32_t ARow) const noexcept {
  for (const auto& table : FItems)
    if (table->Contains(ACol, ARow)) return table.get();
  return nullptr;
}

TSheetTable* TSheetTableList::FindFilterTable(const TCellRange& ARange) const noexcept {
  const TCellRange r = ARange.Normalize();
  for (const auto& table : FItems) {
    const TCellRange ref = table->Ref().Normalize();
    // The columns need only overlap: a table over columns 2 to 4 matches a range over 4 to 6.
    if (table->ShowAutoFilter() && table->HasHeaderRow() && ref.StartRow == r.StartRow && ref.EndCol >= r.StartCol &&
        ref.StartCol <= r.EndCol)
      return table.get();
  }
  return nullptr;
}

// Each table's filter moves with it first, so that its column filters follow their columns; the
// table's new range then settles the filter's.
void TSheetTableList::Shift(TShiftAxis AAxis, int32_t AAt, int32_t ADelta) {
  if (ADelta == 0) return;
  // Runs backwards, so that erasing a table does not change the indexes still to be visited.
  for (std::size_t i = FItems.size(); i-- > 0;) {
    TSheetTable& table = *FItems[i];
    // A copy for ShiftRangeRule to change; the table keeps its old range until SetRef below. A
    // false result means nothing of the range is left, and the table goes with its filter.
    TCellRange ref = table.Ref();
    if (!ShiftRangeRule(ref, AAxis, AAt, ADelta)) {
      FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (AAxis == saRows) table.Filter().ShiftRows(AAt, ADelta);
    else table.Filter().ShiftColumns(AAt, ADelta);
    table.SetRef(ref);
  }
}

void TSheetTableList::Move(TShiftAxis AAxis, int32_t AStart, int32_t ACount, int32_t AFinalStart) {
  // A move that changes nothing returns before any filter or range is touched.
  if (!IsEffectiveMove(AStart, ACount, AFinalStart)) return;
  for (auto& table : FItems) {
    // The filter moves before SetRef, in the same order as in Shift, so that its column filters go
    // with their columns.
    if (AAxis == saRows) table->Filter().MoveRows(AStart, ACount, AFinalStart);
    else table->Filter().MoveColumns(AStart, ACount, AFinalStart);
    table->SetRef(MoveRangeRule(table->Ref(), AAxis, AStart, ACount, AFinalStart));
  }
}

void TSheetTableList::ShiftRows(int32_t AStartRow, int32_t ADelta) { Shift(saRows, AStartRow, ADelta); }
void TSheetTableList::ShiftColumns(int32_t AStartCol, int32_t ADelta) { Shift(saColumns, AStartCol, ADelta); }
void TSheetTableList::MoveRows(int32_t AStartRow, int32_t ACount, int32_t AFinalStart) {
  Move(saRows, AStartRow, ACount, AFinalStart);
}
void TSheetTableList::MoveColumns(int32_t AStartCol, int32_t ACount, int32_t AFinalStart) {
  Move(saColumns, AStartCol, ACount, AFinalStart);
}

}  // namespace Quadrivon
