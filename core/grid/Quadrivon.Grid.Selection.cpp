/*
 * Keeps the state of one selection: a list of ranges, the index of the primary one, the active
 * cell and a pending range with its flag. SetActive and SetActiveRange start the list afresh,
 * while the other gestures go through AddRange, ReplacePrimary or RemoveRangeAt, which also drop
 * the pending range. Ranges may be stored with their start after their end, so the getters
 * normalize them on the way out. The active cell is held apart from the list and serves as the
 * anchor for extending, as the key for finding the primary range, and as the answer of GetRange
 * when the list is empty.
 */
#include "Quadrivon.Grid.Selection.hpp"

#include <algorithm>

namespace Quadrivon {

TGridSelection::TGridSelection() { SetActive(1, 1); }

void TGridSelection::Assign(const TGridSelection* ASource) {
  if (ASource == nullptr || ASource == this) return;
  FRanges = ASource->FRanges;
  FActiveCol = ASource->FActiveCol;
  FActiveRow = ASource->FActiveRow;
  FPrimaryIndex = ASource->FPrimaryIndex;
  FPendingRange = ASource->FPendingRange;
  FHasPendingRange = ASource->FHasPendingRange;
}

bool TGridSelection::SameAs(const TGridSelection* AOther) const {
  if (AOther == nullptr) return false;
  // The sizes are compared first because the loop below indexes both lists with the same i.
  if (FRanges.size() != AOther->FRanges.size() || FActiveCol != AOther->FActiveCol ||
      FActiveRow != AOther->FActiveRow || FHasPendingRange != AOther->FHasPendingRange)
    return false;
  // Clearing the pending range only lowers its flag and leaves old coordinates behind, so they
  // count only while the flag is up.
  if (FHasPendingRange && FPendingRange.Normalize() != AOther->FPendingRange.Normalize()) return false;
  for (size_t i = 0; i < FRanges.size(); ++i)
    if (FRanges[i].Normalize() != AOther->FRanges[i].Normalize()) return false;
  return true;
}

// The primary index may now point past the list; GetRangeAt catches that and answers with the
// active cell.
void TGridSelection::Clear() { FRanges.clear(); }

bool TGridSelection::Contains(int32_t ACol, int32_t ARow) const {
  return std::any_of(FRanges.begin(), FRanges.end(), [&](const TCellRange& R) { return R.Contains(ACol, ARow); });
}

TCellRange TGridSelection::GetRange() const { return GetRangeAt(FPrimaryIndex); }

TCellRange TGridSelection::GetRangeAt(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= RangeCount()) return {FActiveCol, FActiveRow, FActiveCol, FActiveRow};
  return FRanges[static_cast<size_t>(AIndex)].Normalize();
}

std::vector<TCellRange> TGridSelection::GetAllRanges() const {
  std::vector<TCellRange> result;
  result.reserve(FRanges.size());
  for (const TCellRange& r : FRanges) result.push_back(r.Normalize());
  return result;
}

bool TGridSelection::IsSingleCell() const {
  if (FRanges.size() != 1) return false;
  const TCellRange r = FRanges.front().Normalize();
  return r.StartCol == r.EndCol && r.StartRow == r.EndRow;
}

// ---- Class-level helpers ----

TCellRange TGridSelection::EntireRowRange(int32_t AStartRow, int32_t AEndRow) noexcept {
  return {1, std::min(AStartRow, AEndRow), MaxColumns, std::max(AStartRow, AEndRow)};
}

TCellRange TGridSelection::EntireColumnRange(int32_t AStartCol, int32_t AEndCol) noexcept {
  return {std::min(AStartCol, AEndCol), 1, std::max(AStartCol, AEndCol), MaxRows};
}

// Open-ended comparisons: a range that reaches past the sheet's limits counts as whole rows too.
bool TGridSelection::IsEntireRowRange(const TCellRange& R) noexcept {
  const TCellRange r = R.Normalize();
  return r.StartCol <= 1 && r.EndCol >= MaxColumns;
}

bool TGridSelection::IsEntireColumnRange(const TCellRange& R) noexcept {
  const TCellRange r = R.Normalize();
  return r.StartRow <= 1 && r.EndRow >= MaxRows;
}

bool TGridSelection::IsEntireSheetRange(const TCellRange& R) noexcept {
  return IsEntireRowRange(R) && IsEntireColumnRange(R);
}

// With a used area of 8 columns and 20 rows, column B comes back as B1:B20. Row 50, which lies
// below the used rows, comes back as A50:H50: the end is never set before the start, so the result
// still holds at least one cell.
TCellRange TGridSelection::ClampToUsed(const TCellRange& R, int32_t AUsedMaxCol, int32_t AUsedMaxRow) noexcept {
  TCellRange r = R.Normalize();
  // Used bounds past the sheet's limits would otherwise stretch a whole row or column beyond them.
  const int32_t usedCol = std::clamp(AUsedMaxCol, 1, MaxColumns);
  // A used bound of 0 is raised to 1, so a whole column on an empty sheet shrinks to its first
  // cell.
  const int32_t usedRow = std::clamp(AUsedMaxRow, 1, MaxRows);
  const bool wholeRows = IsEntireRowRange(r), wholeCols = IsEntireColumnRange(r);
  if (wholeCols || r.EndRow > usedRow) r.EndRow = std::max(r.StartRow, usedRow);
  if (wholeRows || r.EndCol > usedCol) r.EndCol = std::max(r.StartCol, usedCol);
  return r;
}

std::u16string TGridSelection::FormatRangeA1(const TCellRange& R) {
  const TCellRange r = R.Normalize();
  // Must be tested first: the whole sheet also passes the row test and would otherwise read as a
  // span of rows.
  if (IsEntireSheetRange(r)) return u"A1:" + ColToLetters(MaxColumns) + IntToText(MaxRows);
  if (IsEntireRowRange(r)) return IntToText(r.StartRow) + u":" + IntToText(r.EndRow);
  if (IsEntireColumnRange(r)) return ColToLetters(r.StartCol) + u":" + ColToLetters(r.EndCol);
  return r.ToA1();
}

// ---- Changing the selection ----

void TGridSelection::SetActive(int32_t ACol, int32_t ARow) {
  FRanges.assign(1, TCellRange{ACol, ARow, ACol, ARow});
  FPrimaryIndex = 0;
  FActiveCol = ACol;
  FActiveRow = ARow;
  FHasPendingRange = false;
}

void TGridSelection::SetActiveRange(const TCellRange& R, int32_t AActiveCol, int32_t AActiveRow) {
  const TCellRange r = R.Normalize();
  FRanges.assign(1, r);
  FPrimaryIndex = 0;
  // An active cell outside the range is replaced by the top-left corner, both coordinates
  // together.
  const bool inside = r.Contains(AActiveCol, AActiveRow);
  FActiveCol = inside ? AActiveCol : r.StartCol;
  FActiveRow = inside ? AActiveRow : r.StartRow;
  FHasPendingRange = false;
}

void TGridSelection::ExtendPrimaryTo(int32_t ACol, int32_t ARow) {
  if (FRanges.empty()) return SetActive(ACol, ARow);
  // The active cell is the fixed corner. With C3 active, extending to A1 stores columns 3 to 1 and
  // rows 3 to 1.
  ReplacePrimary({FActiveCol, FActiveRow, ACol, ARow});
}

void TGridSelection::ReplacePrimaryRange(const TCellRange& R) {
  const TCellRange r = R.Normalize();
  if (FRanges.empty()) return SetActiveRange(r, r.StartCol, r.StartRow);
  // This has to come before the active cell moves, because ReplacePrimary finds the range to
  // overwrite by the old active cell.
  ReplacePrimary(r);
  if (!r.Contains(FActiveCol, FActiveRow)) SetActivePosition(r.StartCol, r.StartRow);
}

// The new range becomes primary but the active cell stays where it was; the toggles move it
// themselves afterwards.
void TGridSelection::AddRange(const TCellRange& R) {
  FRanges.push_back(R.Normalize());
  FPrimaryIndex = RangeCount() - 1;
  FHasPendingRange = false;
}

void TGridSelection::ToggleCell(int32_t ACol, int32_t ARow) {
  // Searching from the end picks the newest of overlapping ranges. The whole range goes, not just
  // the cell: toggling B2 inside A1:C3 drops all of A1:C3.
  const int32_t index = FindLast([&](const TCellRange& R) { return R.Contains(ACol, ARow); });
  if (index < 0) {
    AddRange({ACol, ARow, ACol, ARow});
    return SetActivePosition(ACol, ARow);
  }
  // The last range can never be toggled away: the cell is selected again on its own.
  if (!RemoveRangeAt(index)) return SetActive(ACol, ARow);
  const TCellRange primary = GetRange();
  // The active cell goes to the end corner here, whereas the row and column toggles use the start
  // corner.
  SetActivePosition(primary.EndCol, primary.EndRow);
}

void TGridSelection::SelectEntireRow(int32_t ARow) {
  const int32_t row = std::max(1, ARow);
  SetActiveRange(EntireRowRange(row, row), 1, row);
}

void TGridSelection::SelectEntireColumn(int32_t ACol) {
  const int32_t col = std::max(1, ACol);
  SetActiveRange(EntireColumnRange(col, col), col, 1);
}

void TGridSelection::SelectEntireSheet() { SetActiveRange({1, 1, MaxColumns, MaxRows}, 1, 1); }

void TGridSelection::ToggleEntireRow(int32_t ARow) {
  if (ARow < 1) return;
  // Only a range of exactly this one row is removed; a block of rows around it stays.
  const int32_t index =
      FindLast([ARow](const TCellRange& R) { return IsEntireRowRange(R) && R.StartRow == ARow && R.EndRow == ARow; });
  if (index < 0) {
    AddRange(EntireRowRange(ARow, ARow));
    return SetActivePosition(1, ARow);
  }
  // When the only range was this row, the list is now empty, so the row is selected again.
  if (!RemoveRangeAt(index)) return SelectEntireRow(ARow);
  const TCellRange primary = GetRange();
  SetActivePosition(primary.StartCol, primary.StartRow);
}

void TGridSelection::ToggleEntireColumn(int32_t ACol) {
  if (ACol < 1) return;
  // As with rows, a block of several columns that includes this one does not match.
  const int32_t index = FindLast(
      [ACol](const TCellRange& R) { return IsEntireColumnRange(R) && R.StartCol == ACol && R.EndCol == ACol; });
  if (index < 0) {
    AddRange(EntireColumnRange(ACol, ACol));
    return SetActivePosition(ACol, 1);
  }
  if (!RemoveRangeAt(index)) return SelectEntireColumn(ACol);
  const TCellRange primary = GetRange();
  SetActivePosition(primary.StartCol, primary.StartRow);
}

void TGridSelection::ExtendToEntireRows(int32_t ARow) {
  if (ARow < 1) return;
  if (FRanges.empty()) return SelectEntireRow(ARow);
  // With the active cell in row 5, extending to row 2 gives rows 2 to 5, and the active cell
  // remains inside as one end of the span.
  ReplacePrimary(EntireRowRange(FActiveRow, ARow));
}

void TGridSelection::ExtendToEntireColumns(int32_t ACol) {
  if (ACol < 1) return;
  if (FRanges.empty()) return SelectEntireColumn(ACol);
  ReplacePrimary(EntireColumnRange(FActiveCol, ACol));
}

// Nothing checks that the cell lies in a range; if it lies in none, RechoosePrimary falls back to
// the first range.
void TGridSelection::SetActivePosition(int32_t ACol, int32_t ARow) noexcept {
  FActiveCol = ACol;
  FActiveRow = ARow;
}

void TGridSelection::SetPendingRange(const TCellRange& R) noexcept {
  FPendingRange = R;
  FHasPendingRange = true;
}

// ---- Internals ----

void TGridSelection::RechoosePrimary() noexcept {
  // Takes the first range that holds the active cell, unlike FindLast, which takes the newest
  // match.
  const auto it = std::find_if(FRanges.begin(), FRanges.end(),
                               [this](const TCellRange& R) { return R.Contains(FActiveCol, FActiveRow); });
  FPrimaryIndex = it == FRanges.end() ? 0 : static_cast<int32_t>(it - FRanges.begin());
}

template <class TMatch>
int32_t TGridSelection::FindLast(TMatch AMatch) const {
  // The predicate receives a normalized copy, so the toggles can compare starts and ends directly.
  for (int32_t i = RangeCount() - 1; i >= 0; --i)
    if (AMatch(FRanges[static_cast<size_t>(i)].Normalize())) return i;
  return -1;
}

bool TGridSelection::RemoveRangeAt(int32_t AIndex) {
  // AIndex must be a valid position, which the toggles ensure by testing FindLast's result for -1
  // first.
  FRanges.erase(FRanges.begin() + AIndex);
  FHasPendingRange = false;
  if (FRanges.empty()) return false;
  // With three ranges and the last one primary, removing the first turns index 2 into 1, still the
  // same range.
  FPrimaryIndex = std::min(FPrimaryIndex, RangeCount() - 1);
  return true;
}

void TGridSelection::ReplacePrimary(const TCellRange& R) {
  // The list must not be empty, as the primary is indexed right after; each caller deals with an
  // empty list beforehand.
  RechoosePrimary();
  FRanges[static_cast<size_t>(FPrimaryIndex)] = R;
  FHasPendingRange = false;
}

}  // namespace Quadrivon
