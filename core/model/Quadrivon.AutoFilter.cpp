/*
 * Keeps the autofilter of a sheet: its range with the header row, the criteria per column, and the
 * rows it has hidden itself with the reason for each. The column setters change criteria only;
 * Apply then hides or shows the rows. Text criteria are prepared once by PrepareFilters and tested
 * by PassesPrepared, whereas kept criteria are carried along unevaluated and only the rows they
 * hid are remembered. RestoreState brings back no hidden rows, so AdoptHiddenRows or Apply has to
 * follow it. Shifts and moves carry range, criteria and hidden rows along.
 */
#include "Quadrivon.AutoFilter.hpp"

#include <algorithm>
#include <unordered_set>

#include "Quadrivon.SheetTable.hpp"
#include "Quadrivon.TextLocale.hpp"

namespace Quadrivon {

// A column filter with its texts normalized once, so that a pass over many rows formats each
// cell once and compares ordinally.
struct TSheetAutoFilter::TPreparedFilter {
  int32_t Col = 0;
  bool MatchCase = false;
  std::u16string Contains;
  std::unordered_set<std::u16string> Values;
};

namespace {
std::u16string NormalizeText(std::u16string_view AText, bool AMatchCase) {
  return AMatchCase ? std::u16string(AText) : LocaleLowerCase(AText);
}

// Rows and columns count from 1, so a range starting at 0 is no place for a filter, and Enable and
// RestoreState leave the filter off.
bool StartsOnSheet(const TCellRange& R) noexcept { return R.StartCol >= 1 && R.StartRow >= 1; }

// A column that keeps no criterion but hides its button.
TAutoFilterColumn HiddenButtonOnly(int32_t ACol) { return {ACol, false, {}, {}, false, false, true, {}}; }
}  // namespace

// The first attribute with exactly this name wins. One that is present but empty gives the empty
// text, not ADefault.
std::u16string TKeptFilterElement::Attr(std::u16string_view AName, std::u16string_view ADefault) const {
  for (const auto& [name, value] : Attributes)
    if (name == AName) return value;
  return std::u16string(ADefault);
}

// Forgets state without touching the sheet, so rows hidden so far stay hidden. FRange keeps its
// last value.
void TSheetAutoFilter::Clear() {
  FColumns.clear();
  FHidden.clear();
  FActive = false;
  FForeignCriteria = false;
}

void TSheetAutoFilter::Enable(const TCellRange& ARange) {
  FRange = ARange.Normalize();
  FColumns.clear();
  FHidden.clear();
  FForeignCriteria = false;
  FActive = StartsOnSheet(FRange);
}

// Keeps the row loops on the sheet when the range reaches beyond its last row.
int32_t TSheetAutoFilter::LastDataRow() const noexcept { return std::min(FRange.EndRow, MaxRows); }

void TSheetAutoFilter::Disable(IAutoFilterSheet* ASheet) {
  // Must come before Clear, because showing the rows again needs FActive and FRange.
  ClearCriteria(ASheet);
  Clear();
}

void TSheetAutoFilter::ShowOwnRows(IAutoFilterSheet* ASheet) {
  FHidden.clear();
  if (!ASheet || !FActive) return;
  TRowColSizing& sizing = ASheet->Sizing();
  // Covers every data row, not just those in FHidden, so rows hidden by hand reappear as well.
  // Only rows another filter hides stay hidden.
  for (int32_t row = HeaderRow() + 1; row <= LastDataRow(); ++row)
    sizing.SetRowHidden(row, ASheet->RowHiddenByOtherFilter(row, this));
}

void TSheetAutoFilter::ClearCriteria(IAutoFilterSheet* ASheet) {
  ShowOwnRows(ASheet);
  FForeignCriteria = false;
  for (auto it = FColumns.begin(); it != FColumns.end();) {
    if (!it->second.HiddenButton) {
      // erase returns the next entry, so this branch must not advance the iterator again.
      it = FColumns.erase(it);
      continue;
    }
    it->second = HiddenButtonOnly(it->first);
    ++it;
  }
}

bool TSheetAutoFilter::IsFilterHeaderCell(int32_t ACol, int32_t ARow) const noexcept {
  return FActive && ARow == HeaderRow() && ACol >= FRange.StartCol && ACol <= FRange.EndCol;
}

bool TSheetAutoFilter::ColumnHasFilter(int32_t ACol) const noexcept {
  auto it = FColumns.find(ACol);
  return it != FColumns.end() && it->second.Active;
}

bool TSheetAutoFilter::IsButtonHidden(int32_t ACol) const noexcept {
  auto it = FColumns.find(ACol);
  return it != FColumns.end() && it->second.HiddenButton;
}

bool TSheetAutoFilter::HasButton(int32_t ACol, int32_t ARow) const noexcept {
  return IsFilterHeaderCell(ACol, ARow) && !IsButtonHidden(ACol);
}

void TSheetAutoFilter::SetButtonHidden(int32_t ACol, bool AHidden) {
  auto it = FColumns.find(ACol);
  if (it != FColumns.end()) it->second.HiddenButton = AHidden;
  else if (AHidden) FColumns[ACol] = HiddenButtonOnly(ACol);
}

void TSheetAutoFilter::ClearColumn(int32_t ACol) {
  auto it = FColumns.find(ACol);
  if (it == FColumns.end()) return;
  if (it->second.HiddenButton) it->second = HiddenButtonOnly(ACol);
  else FColumns.erase(it);
}

// Criteria on columns outside the range do not count, though they stay stored.
bool TSheetAutoFilter::HasCriteria() const noexcept {
  if (!FActive) return false;
  if (FForeignCriteria) return true;
  for (const auto& [col, f] : FColumns)
    if (f.Active && col >= FRange.StartCol && col <= FRange.EndCol) return true;
  return false;
}

bool TSheetAutoFilter::HasKeptCriteria() const noexcept {
  if (!FActive) return false;
  if (FForeignCriteria) return true;
  for (const auto& [col, f] : FColumns)
    if (f.Active && !f.Kept.empty() && col >= FRange.StartCol && col <= FRange.EndCol) return true;
  return false;
}

void TSheetAutoFilter::AdoptHiddenRows(const IAutoFilterSheet& ASheet, const TRowColSizing& ASizing,
                                       const TQuadrivonStyleSheet* AStyleSheet) {
  FHidden.clear();
  if (!HasCriteria()) return;
  // What a kept criterion hid cannot be recomputed here, so while one exists every hidden data row
  // is put down to it.
  const uint8_t kept = HasKeptCriteria() ? HiddenKept : 0;
  const std::vector<TPreparedFilter> filters = PrepareFilters();
  const auto& hidden = ASizing.HiddenRows();
  for (auto it = hidden.upper_bound(HeaderRow()); it != hidden.end() && it->first <= LastDataRow(); ++it) {
    if (!it->second) continue;
    const bool fails = !filters.empty() && !PassesPrepared(filters, ASheet, AStyleSheet, it->first);
    // A row gets an entry only if there is a reason for it. With rows 3 and 4 hidden and only row
    // 3 failing, row 3 alone is adopted and row 4 counts as hidden by hand; with a kept criterion
    // both are adopted, row 3 with both flags.
    if (const uint8_t why = (fails ? HiddenComputed : 0) | kept) FHidden[it->first] = why;
  }
}

std::vector<int32_t> TSheetAutoFilter::HiddenRows() const {
  std::vector<int32_t> rows;
  rows.reserve(FHidden.size());
  for (const auto& entry : FHidden) rows.push_back(entry.first);
  return rows;
}

void TSheetAutoFilter::SetColumnValues(int32_t ACol, const std::vector<std::u16string>& AValues, bool AMatchCase) {
  // Replaces the whole entry, so an earlier criterion of any kind is gone, but the hidden button
  // is carried over. With an empty AValues no text matches and Apply hides every data row.
  FColumns[ACol] = TAutoFilterColumn{ACol, true, AValues, {}, AMatchCase, false, IsButtonHidden(ACol), {}};
}

void TSheetAutoFilter::SetColumnContains(int32_t ACol, std::u16string_view AContains, bool AMatchCase) {
  FColumns[ACol] =
      TAutoFilterColumn{ACol, true, {}, std::u16string(AContains), AMatchCase, false, IsButtonHidden(ACol), {}};
}

void TSheetAutoFilter::SetColumnKept(int32_t ACol, const TKeptFilterCriterion& ACriterion) {
  FColumns[ACol] = TAutoFilterColumn{ACol, true, {}, {}, false, false, IsButtonHidden(ACol), ACriterion};
}

std::vector<TSheetAutoFilter::TPreparedFilter> TSheetAutoFilter::PrepareFilters() const {
  std::vector<TPreparedFilter> out;
  for (const auto& [col, f] : FColumns) {
    if (!f.Active || !f.Kept.empty() || col < FRange.StartCol || col > FRange.EndCol) continue;
    TPreparedFilter p;
    p.Col = col;
    p.MatchCase = f.MatchCase;
    p.Contains = NormalizeText(f.Contains, f.MatchCase);
    // A contains text takes precedence over the value list; PassesPrepared makes the same choice.
    if (f.Contains.empty())
      for (const auto& v : f.Values) p.Values.insert(NormalizeText(v, f.MatchCase));
    out.push_back(std::move(p));
  }
  return out;
}

bool TSheetAutoFilter::PassesPrepared(const std::vector<TPreparedFilter>& AFilters, const IAutoFilterSheet& ASheet,
                                      const TQuadrivonStyleSheet* AStyleSheet, int32_t ARow) const {
  for (const auto& f : AFilters) {
    const std::u16string t = NormalizeText(ASheet.GetDisplayText(f.Col, ARow, AStyleSheet), f.MatchCase);
    // Values must match the whole text, Contains any part of it: without MatchCase, "AB" becomes
    // "ab" and accepts "Cable". A row has to pass every column.
    const bool pass = f.Contains.empty() ? f.Values.count(t) != 0 : t.find(f.Contains) != std::u16string::npos;
    if (!pass) return false;
  }
  return true;
}

bool TSheetAutoFilter::RowPasses(const IAutoFilterSheet* ASheet, const TQuadrivonStyleSheet* AStyleSheet,
                                 int32_t ARow) const {
  // The header and rows outside the range always pass. Kept criteria are not consulted, and the
  // filters are prepared anew on each call, so Apply prepares them once for its whole loop
  // instead.
  if (!FActive || !ASheet || ARow <= HeaderRow() || ARow > FRange.EndRow) return true;
  return PassesPrepared(PrepareFilters(), *ASheet, AStyleSheet, ARow);
}

void TSheetAutoFilter::Apply(IAutoFilterSheet* ASheet, const TQuadrivonStyleSheet* AStyleSheet) {
  if (!ASheet || !FActive) return;
  const std::vector<TPreparedFilter> filters = PrepareFilters();
  // The rows kept criteria hid stay theirs while such a criterion is left.
  std::map<int32_t, uint8_t> hidden;
  if (HasKeptCriteria())
    for (const auto& [row, why] : FHidden)
      if (why & HiddenKept) hidden.emplace_hint(hidden.end(), row, HiddenKept);
  TRowColSizing& sizing = ASheet->Sizing();
  for (int32_t row = HeaderRow() + 1; row <= LastDataRow(); ++row) {
    if (!filters.empty() && !PassesPrepared(filters, *ASheet, AStyleSheet, row)) hidden[row] |= HiddenComputed;
    // Sets every data row, so rows that pass again reappear unless another filter hides them.
    // Passing this leaves out the filter's own earlier result.
    sizing.SetRowHidden(row, hidden.count(row) != 0 || ASheet->RowHiddenByOtherFilter(row, this));
  }
  FHidden = std::move(hidden);
}

void TSheetAutoFilter::CollectUniqueValues(const IAutoFilterSheet* ASheet, const TQuadrivonStyleSheet* AStyleSheet,
                                           int32_t ACol, std::vector<std::u16string>& AValues) const {
  AValues.clear();
  if (!ASheet || !FActive) return;
  std::unordered_set<std::u16string> seen;
  for (int32_t row = HeaderRow() + 1; row <= LastDataRow(); ++row) {
    std::u16string t = ASheet->GetDisplayText(ACol, row, AStyleSheet);
    // Texts differing only in case count once, in the spelling met first: "Oslo" then "OSLO" lists
    // "Oslo".
    if (seen.insert(LocaleLowerCase(t)).second) AValues.push_back(std::move(t));
  }
  // Stable, so texts the collation deems equal keep the order in which they were met.
  std::stable_sort(AValues.begin(), AValues.end(),
                   [](const std::u16string& A, const std::u16string& B) { return CompareTextOrder(A, B) < 0; });
}

TCellRange TSheetAutoFilter::DataSortRange(const TSheetTableList* ATables) const {
  TCellRange r = FRange.Normalize();
  if (!ATables) return r;
  for (const auto& t : ATables->Items()) {
    const TCellRange ref = t->Ref().Normalize();
    if (t->HeaderRow() != r.StartRow || ref.EndCol < r.StartCol || ref.StartCol > r.EndCol) continue;
    // Keeps the totals row out of the sort: rows 1 to 10 with totals in row 10 give 1 to 9. The
    // header row stays in the range.
    if (t->HasTotalsRow() && r.EndRow >= ref.EndRow) r.EndRow = ref.EndRow - 1;
    break;
  }
  return r;
}

void TSheetAutoFilter::SyncToTables(const TSheetTableList* ATables) {
  if (!FActive || !ATables) return;
  for (const auto& t : ATables->Items()) {
    const TCellRange ref = t->Ref().Normalize();
    if (!t->ShowAutoFilter() || t->HeaderRow() != HeaderRow() || ref.EndCol < FRange.StartCol ||
        ref.StartCol > FRange.EndCol)
      continue;
    FRange = ref;
    // The guard keeps a one-row table from ending above its header.
    if (t->HasTotalsRow() && ref.EndRow > ref.StartRow) FRange.EndRow = ref.EndRow - 1;
    return;
  }
}

void TSheetAutoFilter::CopyState(bool& AActive, TCellRange& ARange, std::vector<TAutoFilterColumn>& AColumns) const {
  AActive = FActive;
  ARange = FRange;
  AColumns.clear();
  for (const auto& [col, f] : FColumns) AColumns.push_back(f);
}

void TSheetAutoFilter::RestoreState(bool AActive, const TCellRange& ARange,
                                    const std::vector<TAutoFilterColumn>& AColumns) {
  Clear();
  if (!AActive) return;
  FRange = ARange.Normalize();
  FActive = StartsOnSheet(FRange);
  if (!FActive) return;
  for (const auto& f : AColumns)
    if (f.Active || !f.Values.empty() || !f.Contains.empty() || !f.Kept.empty() || f.HiddenButton) FColumns[f.Col] = f;
}

// Re-keys the column filters through AMapIndex(col, newCol) -> kept; filters whose column went
// away or now lies outside the range are dropped.
template <class TMapIndex>
void TSheetAutoFilter::RekeyColumns(TMapIndex AMapIndex) {
  // The entries are rebuilt from a copy because renumbering in place could overwrite one not yet
  // moved, as when columns 2 and 3 swap.
  std::map<int32_t, TAutoFilterColumn> old;
  old.swap(FColumns);
  for (auto& [col, f] : old) {
    int32_t k = col;
    if (!AMapIndex(k) || k < FRange.StartCol || k > FRange.EndCol) continue;
    // Col must equal the map key, since RestoreState files entries by Col.
    f.Col = k;
    FColumns.insert_or_assign(k, std::move(f));
  }
}

void TSheetAutoFilter::ShiftRows(int32_t AStartRow, int32_t ADelta) {
  if (!FActive || ADelta == 0) return;
  TCellRange r = FRange;
  if (ShiftRangeRule(r, saRows, AStartRow, ADelta) && r.EndRow >= r.StartRow) {
    FRange = r;
    // Moves the ownership marks with their rows; otherwise Apply would keep the wrong rows hidden
    // for a kept criterion.
    ShiftMapKeys(FHidden, AStartRow, ADelta);
  } else {
    Clear();
  }
}

void TSheetAutoFilter::ShiftColumns(int32_t AStartCol, int32_t ADelta) {
  if (!FActive || ADelta == 0) return;
  TCellRange r = FRange;
  if (!ShiftRangeRule(r, saColumns, AStartCol, ADelta) || r.EndCol < r.StartCol) {
    Clear();
    return;
  }
  // Must precede RekeyColumns, which drops columns by comparing them with the new range.
  FRange = r;
  RekeyColumns([&](int32_t& ACol) { return ShiftIndexRule(ACol, AStartCol, ADelta); });
}

void TSheetAutoFilter::MoveRows(int32_t AStartRow, int32_t ACount, int32_t AFinalStart) {
  if (!FActive || !IsEffectiveMove(AStartRow, ACount, AFinalStart)) return;
  FRange = MoveRangeRule(FRange, saRows, AStartRow, ACount, AFinalStart);
  MoveMapKeys(FHidden, AStartRow, ACount, AFinalStart);
}

void TSheetAutoFilter::MoveColumns(int32_t AStartCol, int32_t ACount, int32_t AFinalStart) {
  if (!FActive || !IsEffectiveMove(AStartCol, ACount, AFinalStart)) return;
  FRange = MoveRangeRule(FRange, saColumns, AStartCol, ACount, AFinalStart);
  RekeyColumns([&](int32_t& ACol) {
    ACol = MoveIndexRule(ACol, AStartCol, ACount, AFinalStart);
    return true;
  });
}

}  // namespace Quadrivon
