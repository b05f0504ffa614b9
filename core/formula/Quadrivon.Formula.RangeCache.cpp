#include "Quadrivon.Formula.RangeCache.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Quadrivon.Formula.Budget.hpp"
#include "Quadrivon.Formula.Builtins.Internal.hpp"
#include "Quadrivon.FormatSettings.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.TextLocale.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

namespace {

// The order every comparison of texts follows (the operators, COUNTIF's criteria, the lookups),
// over texts already case-folded.
bool TextOrderLess(std::u16string_view A, std::u16string_view B) { return CompareTextOrder(A, B) < 0; }

// An index watches a version per column it reads; wider blocks are not worth watching.
constexpr int32_t MaxWatchedColumns = 64;

struct TRect {
  const TWorksheet* Sheet = nullptr;
  int32_t Col1 = 0, Row1 = 0, Col2 = 0, Row2 = 0;
  bool operator==(const TRect&) const = default;
};

TRect RectOf(const TFormulaArg& AView) {
  return {AView.ViewSheet(), AView.OriginCol, AView.OriginRow, AView.OriginCol + AView.ColCount - 1,
          AView.OriginRow + AView.RowCount - 1};
}

bool IsCacheableView(const TFormulaArg& AArg) {
  return AArg.IsRange && AArg.IsView() && AArg.OverriddenCells().empty() && AArg.RowCount > 0 && AArg.ColCount > 0 &&
         AArg.ColCount <= MaxWatchedColumns;
}

void Mix(std::size_t& AHash, uint64_t AValue) noexcept {
  AHash ^= static_cast<std::size_t>(AValue + 0x9E3779B97F4A7C15ull + (AHash << 6) + (AHash >> 2));
}

void MixRect(std::size_t& AHash, const TRect& A) noexcept {
  Mix(AHash, reinterpret_cast<uintptr_t>(A.Sheet));
  Mix(AHash, (static_cast<uint64_t>(static_cast<uint32_t>(A.Col1)) << 32) | static_cast<uint32_t>(A.Row1));
  Mix(AHash, (static_cast<uint64_t>(static_cast<uint32_t>(A.Col2)) << 32) | static_cast<uint32_t>(A.Row2));
}

struct TPairKey {
  TRect A, B;  // B: a second range read together with A (SUMIFS targets), else empty
  bool operator==(const TPairKey&) const = default;
};

struct TPairKeyHash {
  std::size_t operator()(const TPairKey& AKey) const noexcept {
    std::size_t h = 0;
    MixRect(h, AKey.A);
    MixRect(h, AKey.B);
    return h;
  }
};

// -0 and 0 are one key, as == compares them.
double KeyNumber(double AValue) noexcept { return AValue == 0.0 ? 0.0 : AValue; }

// A hash map from numbers (never NaN; -0 stored as 0) to values, open-addressed in one array, so
// a probe is one cache miss where a node-based map takes two or three.
template <class TValue>
class TNumberMap {
 public:
  std::size_t size() const noexcept { return FCount; }
  std::size_t capacity() const noexcept { return FSlots.size(); }
  void reserve(std::size_t ACount) {
    std::size_t n = 16;
    while (n * 3 < ACount * 4) n *= 2;  // at most 3/4 full
    if (n > FSlots.size()) Rehash(n);
  }
  // The value of the key, default-made when new; true in the second member when it was.
  std::pair<TValue*, bool> try_emplace(double AKey) {
    if ((FCount + 1) * 4 > FSlots.size() * 3) Rehash(FSlots.empty() ? 16 : FSlots.size() * 2);
    TSlot& slot = FSlots[IndexOf(AKey)];
    if (slot.Used) return {&slot.Value, false};
    slot.Used = true;
    slot.Key = AKey;
    ++FCount;
    return {&slot.Value, true};
  }
  TValue* find(double AKey) noexcept {
    if (FSlots.empty()) return nullptr;
    TSlot& slot = FSlots[IndexOf(AKey)];
    return slot.Used ? &slot.Value : nullptr;
  }
  template <class F>
  void ForEach(F&& AVisit) {
    for (TSlot& slot : FSlots)
      if (slot.Used) AVisit(slot.Key, slot.Value);
  }
  const TValue* find(double AKey) const noexcept {
    if (FSlots.empty()) return nullptr;
    const TSlot& slot = FSlots[IndexOf(AKey)];
    return slot.Used ? &slot.Value : nullptr;
  }

 private:
  struct TSlot {
    double Key = 0.0;
    bool Used = false;
    TValue Value{};
  };
  static std::size_t Hash(double AKey) noexcept {
    uint64_t bits;
    std::memcpy(&bits, &AKey, sizeof bits);
    bits ^= bits >> 33;
    bits *= 0xFF51AFD7ED558CCDull;
    bits ^= bits >> 33;
    return static_cast<std::size_t>(bits);
  }
  // The key's slot, or the free one where it would go.
  std::size_t IndexOf(double AKey) const noexcept {
    const std::size_t mask = FSlots.size() - 1;
    for (std::size_t i = Hash(AKey) & mask;; i = (i + 1) & mask)
      if (!FSlots[i].Used || FSlots[i].Key == AKey) return i;
  }
  void Rehash(std::size_t ASlots) {
    std::vector<TSlot> old(ASlots);
    old.swap(FSlots);
    for (TSlot& slot : old)
      if (slot.Used) {
        TSlot& to = FSlots[IndexOf(slot.Key)];
        to.Used = true;
        to.Key = slot.Key;
        to.Value = std::move(slot.Value);
      }
  }
  std::vector<TSlot> FSlots;
  std::size_t FCount = 0;
};

bool IsAsciiText(std::u16string_view AText) noexcept {
  return std::all_of(AText.begin(), AText.end(), [](char16_t ACh) { return ACh < 0x80; });
}

bool HasWildcard(std::u16string_view AText) noexcept {
  return AText.find_first_of(u"*?~") != std::u16string_view::npos;
}

// What a sheet's cells were when an index read them.
struct TSheetStamp {
  uint64_t StoreId = 0;
  uint64_t Version = 0;
  uint64_t Spills = 0;
};

TSheetStamp StampOf(const TWorksheet* ASheet) noexcept {
  if (!ASheet) return {};
  return {ASheet->Cells().Id(), ASheet->Cells().Version(), ASheet->Spills().Version()};
}

// True while no column of the rectangle changed since the stamp.
bool StillValid(const TRect& ARect, const TSheetStamp& AStamp) noexcept {
  if (!ARect.Sheet) return true;
  const TCellStore& cells = ARect.Sheet->Cells();
  if (cells.Id() != AStamp.StoreId || ARect.Sheet->Spills().Version() != AStamp.Spills) return false;
  if (cells.Version() == AStamp.Version) return true;
  for (int32_t c = ARect.Col1; c <= ARect.Col2; ++c)
    if (cells.ColumnVersion(c) > AStamp.Version) return false;
  return true;
}

struct TBuilt {
  TSheetStamp A, B;
  int64_t Cells = 0;      // entries it holds, as the budget counts them
  uint64_t LastUse = 0;  // the cache's clock when it last answered
};

// First position of each key of a one-row or one-column range.
struct TExactIndex : TBuilt {
  TNumberMap<int32_t> Numbers;  // -1: the key is gone from the range
  // While the range holds nothing but numbers, empty cells and errors: the number at each
  // position (NaN where there is none), so that a few changed cells are brought in one by one.
  std::vector<double> Keys;
  bool Patchable = false;
  std::unordered_map<std::u16string, int32_t> AsciiTexts;   // lower-cased
  std::vector<std::pair<int32_t, TSharedText>> OtherTexts;  // fold beyond ASCII: compared one by one
  int32_t FirstTrue = -1, FirstFalse = -1;
};

// The cells that read as numbers, sorted by (number, position); empty cells read as 0.
struct TSortedIndex : TBuilt {
  std::vector<std::pair<double, int32_t>> Items;
  int32_t LastEmpty = -1;
  // 1 (-1) when the range is numbers in ascending (descending) order from its first cell, with
  // only empty cells after them; 0 otherwise. A binary search of such a range finds what the
  // sorted items do.
  int8_t Order = 0;
};

// The cells of a criteria range by the number they hold, with the totals of their targets. A
// group keeps its cells' positions, so a few changed cells are brought in by recomputing the
// groups they leave and join, in the scan's order.
struct TCriteriaGroup {
  TCriteriaTotals Totals;
  std::vector<int32_t> Positions;  // ascending
};

struct TCriteriaIndex : TBuilt {
  bool Supported = true;
  TNumberMap<TCriteriaGroup> Groups;
};

// The values of a range in order, for the order comparisons of criteria ("<"&x): its numbers and
// its case-folded texts each sorted with their counts (a legacy block's run counted at once), and
// how many cells hold TRUE and FALSE. Empty cells and errors match no order comparison.
template <class TKey>
struct TCountedKeys {
  std::vector<std::pair<TKey, int64_t>> Items;  // sorted, distinct keys
  std::vector<int64_t> Before;                  // cells before each item; the total at the end

  void Finish() {
    std::sort(Items.begin(), Items.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < Items.size(); ++i) {
      if (kept > 0 && !(Items[kept - 1].first < Items[i].first)) Items[kept - 1].second += Items[i].second;
      else if (kept++ != i) Items[kept - 1] = std::move(Items[i]);
    }
    Items.resize(kept);
    Before.assign(kept + 1, 0);
    for (std::size_t i = 0; i < kept; ++i) Before[i + 1] = Before[i] + Items[i].second;
  }
  // The cells that stand below the key (with AEqual, or equal to it) or above it.
  template <class TProbe>
  int64_t Count(const TProbe& AKey, bool ABelow, bool AEqual) const {
    const auto less = [](const auto& A, const auto& B) { return A.first < B; };
    const std::size_t lower = static_cast<std::size_t>(std::lower_bound(Items.begin(), Items.end(), AKey, less) - Items.begin());
    std::size_t upper = lower;
    if (upper < Items.size() && !(AKey < Items[upper].first)) ++upper;  // the key itself
    const int64_t total = Before.back();
    if (ABelow) return AEqual ? Before[upper] : Before[lower];
    return AEqual ? total - Before[lower] : total - Before[upper];
  }
};

struct TOrderIndex : TBuilt {
  bool Supported = true;  // false when a cell holds NaN, which stands in no order
  TCountedKeys<double> Numbers;
  TCountedKeys<TCriterion::TOrderedText> Texts;
  int64_t Trues = 0, Falses = 0;
};

// Running totals of one column from a fixed first row: Sums[i] covers rows First..First+i.
struct TRunningSum {
  const TWorksheet* Sheet = nullptr;
  int32_t Col = 0;
  int32_t First = 0;
  std::vector<double> Sums;  // valid rows: Sums.size()
  int32_t ErrorRow = 0;      // 0: no error met within the valid rows and the one after
  TCellValue Error;
  // The column as the sums last saw it: changes after this version are unaccounted for.
  uint64_t StoreId = 0;
  uint64_t SeenVersion = 0;
  uint64_t SeenSpills = 0;

  void TruncateFrom(int32_t ARow) {
    if (ARow < First) ARow = First;
    if (static_cast<std::size_t>(ARow - First) < Sums.size()) Sums.resize(static_cast<std::size_t>(ARow - First));
    if (ErrorRow >= ARow) ErrorRow = 0;
  }
};

struct TSheetState {
  std::unordered_map<int32_t, std::vector<uint32_t>> RunningByColumn;
};

constexpr auto NoPatch = [](auto&) { return false; };

// The indexes of one kind by range (or pair of ranges). Consecutive calls mostly ask for the
// range asked for last, which is found without hashing. The ranges asked for without an index:
// the second ask builds one.
template <class TIndex>
struct TIndexMap {
  std::unordered_map<TPairKey, TIndex, TPairKeyHash> Map;
  TPairKey LastKey;
  TIndex* Last = nullptr;  // node pointers of the map stay valid
  std::unordered_set<TPairKey, TPairKeyHash> Asked;

  // True the first time the key is asked for (then remembered).
  bool FirstAsk(const TPairKey& AKey) {
    constexpr std::size_t MaxAsked = std::size_t{1} << 16;
    if (Asked.size() >= MaxAsked) Asked.clear();
    return Asked.insert(AKey).second;
  }
};

// ---- indexes of a whole column, with the rows of their entries ----

constexpr uint32_t NoKey = std::numeric_limits<uint32_t>::max();

// The key of a column's index (rows play no part).
TRect ColumnRectOf(const TFormulaArg& AView) { return {AView.ViewSheet(), AView.OriginCol, 0, AView.OriginCol, 0}; }

// The view of a one-column range's whole column, as far as its sheet is used.
TFormulaArg ColumnViewOf(const TFormulaArg& AView) {
  return TFormulaArg::FromSheetRange(*AView.ViewSheet(), AView.OriginSheetIndex,
                                     TCellRange::Create(AView.OriginCol, 1, AView.OriginCol, MaxRows));
}

// AVisit(sheet row, value) for each non-empty cell of a column view, top down (a legacy block's
// run cell by cell); false from it stops.
template <class F>
void ForEachColumnValue(const TFormulaArg& AColumn, F&& AVisit) {
  Builtins::ForEachNonEmptyRun(AColumn, [&](int32_t ARow, int32_t, const TCellValue& AValue, int64_t ACount) {
    for (int64_t i = 0; i < ACount; ++i)
      if (!AVisit(static_cast<int32_t>(AColumn.OriginRow + ARow + i), AValue)) return false;
    return true;
  });
}

// The cells of a column grouped by key id: the rows of key k are Rows[Start[k], Start[k + 1]),
// ascending. AKeyed holds (key id, row) in row order.
struct TRowsByKey {
  std::vector<uint32_t> Start;
  std::vector<int32_t> Rows;

  void Make(const std::vector<std::pair<uint32_t, int32_t>>& AKeyed, uint32_t AKeys) {
    Start.assign(std::size_t{AKeys} + 1, 0);
    for (const auto& [key, row] : AKeyed) ++Start[key + 1];
    for (std::size_t k = 0; k < AKeys; ++k) Start[k + 1] += Start[k];
    Rows.resize(AKeyed.size());
    std::vector<uint32_t> next(Start.begin(), Start.end() - 1);
    for (const auto& [key, row] : AKeyed) Rows[next[key]++] = row;
  }
  // The key's rows before AFirst and up to ALast, as counts from the start of its rows.
  std::pair<uint32_t, uint32_t> Within(uint32_t AKey, int32_t AFirst, int32_t ALast, int64_t& ASteps) const {
    const auto begin = Rows.begin() + Start[AKey], end = Rows.begin() + Start[AKey + 1];
    ASteps += 2 * std::bit_width(static_cast<std::size_t>(end - begin));
    const auto lo = std::lower_bound(begin, end, AFirst), hi = std::upper_bound(lo, end, ALast);
    return {static_cast<uint32_t>(lo - begin), static_cast<uint32_t>(hi - begin)};
  }
};

// Exact lookups over parts of a column: the rows of each key.
struct TColumnExact : TBuilt {
  TNumberMap<uint32_t> Numbers;
  std::unordered_map<std::u16string, uint32_t> AsciiTexts;  // lower-cased
  uint32_t FalseKey = NoKey, TrueKey = NoKey;
  TRowsByKey ByKey;
  std::vector<std::pair<int32_t, TSharedText>> OtherTexts;  // fold beyond ASCII, by row: compared one by one
};

int64_t BuildColumnExact(const TFormulaArg& AColumn, TColumnExact& AIndex) {
  std::vector<std::pair<uint32_t, int32_t>> keyed;
  uint32_t keys = 0;
  ForEachColumnValue(AColumn, [&](int32_t ARow, const TCellValue& AValue) {
    switch (AValue.Kind) {
      case cvkNumber:
        if (!std::isnan(AValue.Number)) {
          auto [slot, added] = AIndex.Numbers.try_emplace(KeyNumber(AValue.Number));
          if (added) *slot = keys++;
          keyed.emplace_back(*slot, ARow);
        }
        break;
      case cvkBoolean: {
        uint32_t& key = AValue.BooleanValue ? AIndex.TrueKey : AIndex.FalseKey;
        if (key == NoKey) key = keys++;
        keyed.emplace_back(key, ARow);
        break;
      }
      case cvkText:
        if (IsAsciiText(AValue.Text.View())) {
          auto [it, added] = AIndex.AsciiTexts.try_emplace(AsciiLowerCase(AValue.Text.View()), keys);
          if (added) ++keys;
          keyed.emplace_back(it->second, ARow);
        } else {
          AIndex.OtherTexts.emplace_back(ARow, AValue.Text);
        }
        break;
      default: break;
    }
    return true;
  });
  AIndex.ByKey.Make(keyed, keys);
  return static_cast<int64_t>(keyed.size() + AIndex.OtherTexts.size()) + 2 * keys;
}

// The first row within [AFirst, ALast] holding AKey as exact lookups compare; -1 for none.
int32_t FirstRowIn(const TColumnExact& AIndex, const TCellValue& AKey, int32_t AFirst, int32_t ALast,
                   int64_t& ASteps) {
  auto first = [&](uint32_t AId) {
    if (AId == NoKey) return -1;
    const auto [lo, hi] = AIndex.ByKey.Within(AId, AFirst, ALast, ASteps);
    return lo < hi ? AIndex.ByKey.Rows[AIndex.ByKey.Start[AId] + lo] : -1;
  };
  if (AKey.Kind == cvkBoolean) return first(AKey.BooleanValue ? AIndex.TrueKey : AIndex.FalseKey);
  if (AKey.Kind == cvkText) {
    const auto found = AIndex.AsciiTexts.find(AsciiLowerCase(AKey.Text.View()));
    int32_t row = found == AIndex.AsciiTexts.end() ? -1 : first(found->second);
    const auto& others = AIndex.OtherTexts;
    auto it = std::lower_bound(others.begin(), others.end(), AFirst,
                               [](const auto& AItem, int32_t ARow) { return AItem.first < ARow; });
    for (; it != others.end() && it->first <= ALast && (row < 0 || it->first < row); ++it) {
      ++ASteps;
      if (SameTextIgnoringCase(it->second.View(), AKey.Text.View())) {
        row = it->first;
        break;
      }
    }
    return row;
  }
  const double x = AKey.Kind == cvkNumber ? AKey.Number : 0.0;
  const uint32_t* id = std::isnan(x) ? nullptr : AIndex.Numbers.find(KeyNumber(x));
  return id ? first(*id) : -1;
}

// Criteria totals over parts of a column: the rows of each group, and with targets the totals of
// each group's first k rows (added in row order, as the scan adds; adding stops at an error).
struct TColumnCriteria : TBuilt {
  TNumberMap<uint32_t> Groups;
  TRowsByKey ByGroup;
  bool Targets = false;
  std::vector<double> Sums;       // group g after k rows: at ByGroup.Start[g] + g + k
  std::vector<int64_t> Numbers;   // alike
  std::vector<uint32_t> FirstError;  // per group: the rows before its first error target; NoKey for none
  std::vector<TCellValue> Errors;
};

int64_t BuildColumnCriteria(const TFormulaArg& ACriteria, const TFormulaArg* ATarget, TDateSystem ADates,
                            TColumnCriteria& AIndex) {
  std::vector<std::pair<uint32_t, int32_t>> keyed;
  uint32_t groups = 0;
  ForEachColumnValue(ACriteria, [&](int32_t ARow, const TCellValue& AValue) {
    double x = 0.0;
    if (!CriterionNumberOf(AValue, x, ADates) || std::isnan(x)) return true;
    auto [slot, added] = AIndex.Groups.try_emplace(KeyNumber(x));
    if (added) *slot = groups++;
    keyed.emplace_back(*slot, ARow);
    return true;
  });
  AIndex.ByGroup.Make(keyed, groups);
  int64_t entries = static_cast<int64_t>(keyed.size()) + 2 * groups;
  if (!ATarget) return entries;
  // The targets that count (numbers and errors) by row.
  struct TTarget {
    int32_t Row = 0;
    bool Error = false;
    double Number = 0.0;
  };
  std::vector<TTarget> targets;
  ForEachColumnValue(*ATarget, [&](int32_t ARow, const TCellValue& AValue) {
    if (AValue.Kind == cvkNumber || AValue.Kind == cvkError)
      targets.push_back({ARow, AValue.Kind == cvkError, AValue.Number});
    return true;
  });
  AIndex.Targets = true;
  const std::vector<uint32_t>& start = AIndex.ByGroup.Start;
  AIndex.Sums.assign(keyed.size() + groups, 0.0);
  AIndex.Numbers.assign(keyed.size() + groups, 0);
  AIndex.FirstError.assign(groups, NoKey);
  AIndex.Errors.resize(groups);
  for (uint32_t g = 0; g < groups; ++g) {
    const std::size_t base = start[g] + g;
    const uint32_t rows = start[g + 1] - start[g];
    for (uint32_t k = 0; k < rows; ++k) {
      double sum = AIndex.Sums[base + k];
      int64_t numbers = AIndex.Numbers[base + k];
      const int32_t row = AIndex.ByGroup.Rows[start[g] + k];
      const auto target = std::lower_bound(targets.begin(), targets.end(), row,
                                           [](const TTarget& A, int32_t ARow) { return A.Row < ARow; });
      if (AIndex.FirstError[g] == NoKey && target != targets.end() && target->Row == row) {
        if (target->Error) {
          AIndex.FirstError[g] = k;
          AIndex.Errors[g] = ATarget->CellAtIndex(row - ATarget->OriginRow);
        } else {
          sum += target->Number;
          ++numbers;
        }
      }
      AIndex.Sums[base + k + 1] = sum;
      AIndex.Numbers[base + k + 1] = numbers;
    }
  }
  return entries + 3 * static_cast<int64_t>(keyed.size() + groups);
}

// The totals of the cells within [AFirst, ALast] equal to ACriterion; false where the running
// totals would not add to the scan's bits (matching rows before AFirst).
bool TotalsIn(const TColumnCriteria& AIndex, double ACriterion, int32_t AFirst, int32_t ALast, int64_t& ASteps,
              TCriteriaTotals& AOut) {
  AOut = TCriteriaTotals();
  const uint32_t* group = std::isnan(ACriterion) ? nullptr : AIndex.Groups.find(KeyNumber(ACriterion));
  if (!group) return true;
  const auto [lo, hi] = AIndex.ByGroup.Within(*group, AFirst, ALast, ASteps);
  if (AIndex.Targets && lo > 0 && hi > lo) return false;
  AOut.Matches = hi - lo;
  if (!AIndex.Targets || hi == lo) return true;
  const std::size_t at = AIndex.ByGroup.Start[*group] + *group + hi;
  AOut.Sum = AIndex.Sums[at];
  AOut.Numbers = AIndex.Numbers[at];
  if (AIndex.FirstError[*group] < hi) {
    AOut.HasError = true;
    AOut.Error = AIndex.Errors[*group];
  }
  return true;
}

// Order comparisons over parts of a column: each cell's rank (numbers, then case-folded texts,
// then FALSE and TRUE, each in their order) in row order, and blocks of 2^k cells each sorted, so
// the cells of any run of rows below or above a rank are counted in O(log^2 n).
struct TColumnOrder : TBuilt {
  bool Supported = true;          // false when a cell holds NaN, which stands in no order
  std::vector<int32_t> Rows;      // of the ranked cells (empty cells and errors have no rank)
  std::vector<double> Numbers;    // distinct, ascending: ranks 0..
  std::vector<std::u16string> Texts;  // distinct, in the order of texts (TextOrderLess): the ranks after the numbers
  // Levels[0]: the ranks in row order; Levels[k] for k >= FirstSortedLevel: each aligned block of
  // 2^k ranks sorted. The levels between are not kept: their blocks are counted in Levels[0].
  std::vector<std::vector<int32_t>> Levels;
  static constexpr std::size_t FirstSortedLevel = 4;

  int32_t FalseRank() const noexcept { return static_cast<int32_t>(Numbers.size() + Texts.size()); }
  // The ranked cells at [AFrom, ATo) whose ranks lie in [ALow, AHigh).
  int64_t Count(std::size_t AFrom, std::size_t ATo, int32_t ALow, int32_t AHigh, int64_t& ASteps) const {
    if (ALow >= AHigh) return 0;
    int64_t count = 0;
    auto block = [&](std::size_t ALevel, std::size_t AStart) {
      const std::size_t size = std::size_t{1} << ALevel;
      if (ALevel == 0 || ALevel < FirstSortedLevel) {
        ASteps += static_cast<int64_t>(size);
        for (std::size_t i = AStart; i < AStart + size; ++i) count += Levels[0][i] >= ALow && Levels[0][i] < AHigh;
        return;
      }
      const auto begin = Levels[ALevel].begin() + static_cast<std::ptrdiff_t>(AStart);
      const auto end = begin + static_cast<std::ptrdiff_t>(size);
      ASteps += 2 * static_cast<int64_t>(ALevel);
      count += std::lower_bound(begin, end, AHigh) - std::lower_bound(begin, end, ALow);
    };
    for (std::size_t k = 0; AFrom < ATo; ++k) {
      const std::size_t size = std::size_t{1} << k;
      if ((AFrom >> k) & 1) {
        block(k, AFrom);
        AFrom += size;
      }
      if (AFrom < ATo && ((ATo >> k) & 1)) {
        ATo -= size;
        block(k, ATo);
      }
    }
    return count;
  }
};

int64_t BuildColumnOrder(const TFormulaArg& AColumn, TColumnOrder& AIndex) {
  enum : uint8_t { Number, Text, False, True };
  std::vector<uint8_t> kinds;
  std::vector<double> numbers;           // per ranked cell (0 for others)
  std::vector<std::u16string> folded;    // per text cell
  ForEachColumnValue(AColumn, [&](int32_t ARow, const TCellValue& AValue) {
    switch (AValue.Kind) {
      case cvkNumber:
        if (std::isnan(AValue.Number)) return AIndex.Supported = false;
        kinds.push_back(Number);
        numbers.push_back(KeyNumber(AValue.Number));
        break;
      case cvkBoolean:
        kinds.push_back(AValue.BooleanValue ? True : False);
        numbers.push_back(0.0);
        break;
      case cvkText:
        kinds.push_back(Text);
        numbers.push_back(0.0);
        folded.push_back(TCriterion::FoldText(AValue.Text.View()));
        break;
      default: return true;
    }
    AIndex.Rows.push_back(ARow);
    return true;
  });
  if (!AIndex.Supported) return 1;
  for (std::size_t i = 0; i < kinds.size(); ++i)
    if (kinds[i] == Number) AIndex.Numbers.push_back(numbers[i]);
  std::sort(AIndex.Numbers.begin(), AIndex.Numbers.end());
  AIndex.Numbers.erase(std::unique(AIndex.Numbers.begin(), AIndex.Numbers.end()), AIndex.Numbers.end());
  AIndex.Texts = folded;
  std::sort(AIndex.Texts.begin(), AIndex.Texts.end(), TextOrderLess);
  AIndex.Texts.erase(std::unique(AIndex.Texts.begin(), AIndex.Texts.end()), AIndex.Texts.end());
  const std::size_t n = kinds.size();
  const auto textsFrom = static_cast<int32_t>(AIndex.Numbers.size());
  std::vector<int32_t> ranks(n);
  for (std::size_t i = 0, text = 0; i < n; ++i) {
    switch (kinds[i]) {
      case Number:
        ranks[i] = static_cast<int32_t>(std::lower_bound(AIndex.Numbers.begin(), AIndex.Numbers.end(), numbers[i]) -
                                        AIndex.Numbers.begin());
        break;
      case Text:
        ranks[i] = textsFrom + static_cast<int32_t>(std::lower_bound(AIndex.Texts.begin(), AIndex.Texts.end(),
                                                                     folded[text++], TextOrderLess) -
                                                    AIndex.Texts.begin());
        break;
      default: ranks[i] = AIndex.FalseRank() + (kinds[i] == True ? 1 : 0);
    }
  }
  const std::size_t levels = n == 0 ? 1 : static_cast<std::size_t>(std::bit_width(n));
  AIndex.Levels.resize(levels);
  int64_t entries = static_cast<int64_t>(2 * n + AIndex.Numbers.size() + AIndex.Texts.size());
  for (std::size_t k = TColumnOrder::FirstSortedLevel; k < levels; ++k) {
    std::vector<int32_t>& level = AIndex.Levels[k];
    const std::size_t size = std::size_t{1} << k;
    if (k == TColumnOrder::FirstSortedLevel) {
      level = ranks;
      for (std::size_t start = 0; start < n; start += size)
        std::sort(level.begin() + static_cast<std::ptrdiff_t>(start),
                  level.begin() + static_cast<std::ptrdiff_t>(std::min(start + size, n)));
    } else {
      const std::vector<int32_t>& below = AIndex.Levels[k - 1];
      level.resize(n);
      for (std::size_t start = 0; start < n; start += size) {
        const auto at = [&](std::size_t AIndexOf) { return static_cast<std::ptrdiff_t>(std::min(AIndexOf, n)); };
        std::merge(below.begin() + at(start), below.begin() + at(start + size / 2), below.begin() + at(start + size / 2),
                   below.begin() + at(start + size), level.begin() + at(start));
      }
    }
    entries += static_cast<int64_t>(n);
  }
  AIndex.Levels[0] = std::move(ranks);
  return entries;
}

// The ranked cells within [AFirst, ALast] that the order comparison matches.
int64_t OrderCountIn(const TColumnOrder& AIndex, const TCriterion::TOrder& AOrder, int32_t AFirst, int32_t ALast,
                     int64_t& ASteps) {
  const auto from = static_cast<std::size_t>(std::lower_bound(AIndex.Rows.begin(), AIndex.Rows.end(), AFirst) -
                                             AIndex.Rows.begin());
  const auto to = static_cast<std::size_t>(std::upper_bound(AIndex.Rows.begin(), AIndex.Rows.end(), ALast) -
                                           AIndex.Rows.begin());
  ASteps += 2 * std::bit_width(AIndex.Rows.size());
  // The ranks of the keys below the probe, and of those not above it, within [ABase, ABase + ASize).
  auto count = [&](int32_t ABase, int32_t ALower, int32_t AUpper, int32_t ASize) {
    const int32_t low = AOrder.Below ? 0 : AOrder.Equal ? ALower : AUpper;
    const int32_t high = AOrder.Below ? (AOrder.Equal ? AUpper : ALower) : ASize;
    return AIndex.Count(from, to, ABase + low, ABase + high, ASteps);
  };
  switch (AOrder.Kind) {
    case cvkNumber: {
      const auto& keys = AIndex.Numbers;
      const double x = KeyNumber(AOrder.Number);
      const auto lower = static_cast<int32_t>(std::lower_bound(keys.begin(), keys.end(), x) - keys.begin());
      const auto upper = static_cast<int32_t>(std::upper_bound(keys.begin(), keys.end(), x) - keys.begin());
      return count(0, lower, upper, static_cast<int32_t>(keys.size()));
    }
    case cvkText: {
      const auto& keys = AIndex.Texts;
      const auto lower = std::lower_bound(keys.begin(), keys.end(), AOrder.Folded, TextOrderLess);
      auto upper = lower;
      if (upper != keys.end() && !TextOrderLess(AOrder.Folded, *upper)) ++upper;
      return count(static_cast<int32_t>(AIndex.Numbers.size()), static_cast<int32_t>(lower - keys.begin()),
                   static_cast<int32_t>(upper - keys.begin()), static_cast<int32_t>(keys.size()));
    }
    case cvkBoolean: {
      const auto holds = [&](double AValue) {
        return AOrder.Below ? AValue < AOrder.Number || (AOrder.Equal && AValue == AOrder.Number)
                            : AValue > AOrder.Number || (AOrder.Equal && AValue == AOrder.Number);
      };
      const int32_t rank = AIndex.FalseRank();
      return (holds(0.0) ? AIndex.Count(from, to, rank, rank + 1, ASteps) : 0) +
             (holds(1.0) ? AIndex.Count(from, to, rank + 1, rank + 2, ASteps) : 0);
    }
    default: return 0;
  }
}

// The entries the indexes of all caches that share one budget hold.
struct TEntryShare {
  std::atomic<int64_t> Used{0};
};

std::atomic<int64_t> GEntryBudget{0};

}  // namespace

struct TRangeQueryCache::TImpl {
  explicit TImpl(std::shared_ptr<TEntryShare> AShare) : Share(std::move(AShare)) {}
  ~TImpl() { Share->Used.fetch_sub(Held, std::memory_order_relaxed); }
  TImpl(const TImpl&) = delete;
  TImpl& operator=(const TImpl&) = delete;

  std::shared_ptr<TEntryShare> Share;
  std::unordered_map<const TWorksheet*, TSheetState> Sheets;
  TIndexMap<TExactIndex> Exact;
  TIndexMap<TSortedIndex> Sorted;
  TIndexMap<TCriteriaIndex> Criteria;
  TIndexMap<TOrderIndex> Ordered;
  TIndexMap<TColumnExact> ColumnExact;
  TIndexMap<TColumnCriteria> ColumnCriteria;
  TIndexMap<TColumnOrder> ColumnOrder;
  std::unordered_map<TPairKey, uint32_t, TPairKeyHash> RunningIds;
  std::vector<TRunningSum> Running;
  int64_t Held = 0;    // entries of this cache's indexes, counted in Share too
  uint64_t Clock = 0;  // ticks at each answer, for the least recently used
  int64_t Built = 0, Dropped = 0;
  // Texts read as numbers depend on them: on the regional settings, and dates on the date system.
  uint64_t SettingsGeneration = FormatSettingsGeneration();
  TDateSystem Dates = ds1900;
  // The sheet of the last write noted and its state: results are written sheet by sheet.
  const TWorksheet* LastSheet = nullptr;
  TSheetState* LastState = nullptr;
  // And the running sums of the last column written there: results are written column by column.
  int32_t LastCol = -1;
  const std::vector<uint32_t>* LastColumnSums = nullptr;

  template <class F>
  void ForEachMap(F&& AVisit) {
    AVisit(Exact);
    AVisit(Sorted);
    AVisit(Criteria);
    AVisit(Ordered);
    AVisit(ColumnExact);
    AVisit(ColumnCriteria);
    AVisit(ColumnOrder);
  }

  void Release(int64_t AEntries) noexcept {
    Held -= AEntries;
    Share->Used.fetch_sub(AEntries, std::memory_order_relaxed);
  }
  void Hold(int64_t AEntries) noexcept {
    Held += AEntries;
    Share->Used.fetch_add(AEntries, std::memory_order_relaxed);
  }

  void DropAll() noexcept {
    ForEachMap([](auto& AMap) {
      AMap.Map.clear();
      AMap.Asked.clear();
      AMap.Last = nullptr;
    });
    Release(Held);
    Sheets.clear();
    RunningIds.clear();
    Running.clear();
    LastSheet = nullptr;
    LastState = nullptr;
    LastCol = -1;
    LastColumnSums = nullptr;
  }

  template <class TIndex>
  void Erase(TIndexMap<TIndex>& AMap, typename decltype(TIndexMap<TIndex>::Map)::iterator AAt) noexcept {
    Release(AAt->second.Cells);
    if (AMap.Last == &AAt->second) AMap.Last = nullptr;
    AMap.Map.erase(AAt);
  }

  // Drops this cache's least recently used index; false when it holds none.
  bool DropLeastRecent() noexcept {
    uint64_t oldest = std::numeric_limits<uint64_t>::max();
    ForEachMap([&](auto& AMap) {
      for (const auto& entry : AMap.Map) oldest = std::min(oldest, entry.second.LastUse);
    });
    bool dropped = false;
    ForEachMap([&](auto& AMap) {
      if (dropped) return;
      // Erasing ends the walk: the iterator is gone with the entry.
      for (auto it = AMap.Map.begin(); it != AMap.Map.end(); ++it)
        if (it->second.LastUse == oldest) {
          Erase(AMap, it);
          dropped = true;
          break;
        }
    });
    Dropped += dropped;
    return dropped;
  }

  // The index of the key when it is built and still right (APatch(index) may bring a stale one
  // up to date and say so); null otherwise, a stale one dropped.
  template <class TIndex, class FPatch>
  TIndex* Find(TIndexMap<TIndex>& AMap, const TPairKey& AKey, FPatch&& APatch) {
    TIndex* index = AMap.Last;
    if (!index || !(AMap.LastKey == AKey)) {
      const auto it = AMap.Map.find(AKey);
      if (it == AMap.Map.end()) return nullptr;
      index = &it->second;
      AMap.LastKey = AKey;
      AMap.Last = index;
    }
    if (!StillValid(AKey.A, index->A) || !StillValid(AKey.B, index->B)) {
      if (!APatch(*index)) {
        Erase(AMap, AMap.Map.find(AKey));
        return nullptr;
      }
      index->A = StampOf(AKey.A.Sheet);
      index->B = StampOf(AKey.B.Sheet);
    }
    index->LastUse = ++Clock;
    return index;
  }

  // A new index of the key: ABuild(index) fills it and returns its entries, at most AEstimate.
  // Null when the budget has no room for AEstimate entries even with this cache's other indexes
  // dropped (least recently used first).
  template <class TIndex, class FBuild>
  TIndex* Build(TIndexMap<TIndex>& AMap, const TPairKey& AKey, int64_t AEstimate, FBuild&& ABuild) {
    if (const auto it = AMap.Map.find(AKey); it != AMap.Map.end()) Erase(AMap, it);
    const int64_t limit = EntryBudget();
    if (AEstimate > limit) return nullptr;
    while (Share->Used.load(std::memory_order_relaxed) + AEstimate > limit)
      if (!DropLeastRecent()) return nullptr;
    Hold(AEstimate);
    TIndex made;
    int64_t entries = AEstimate;
    try {
      entries = std::min(ABuild(made), AEstimate);
    } catch (...) {
      Release(AEstimate);
      throw;
    }
    Release(AEstimate - entries);
    made.A = StampOf(AKey.A.Sheet);
    made.B = StampOf(AKey.B.Sheet);
    made.Cells = entries;
    made.LastUse = ++Clock;
    const auto [it, added] = AMap.Map.try_emplace(AKey, std::move(made));
    AMap.LastKey = AKey;
    AMap.Last = &it->second;
    ++Built;
    return &it->second;
  }

  TRunningSum& RunningFor(const TRect& AColumnFromFirst) {
    const TPairKey key{AColumnFromFirst, TRect{}};
    auto [it, added] = RunningIds.try_emplace(key, static_cast<uint32_t>(Running.size()));
    if (added) {
      TRunningSum sum;
      sum.Sheet = AColumnFromFirst.Sheet;
      sum.Col = AColumnFromFirst.Col1;
      sum.First = AColumnFromFirst.Row1;
      Running.push_back(std::move(sum));
      Sheets[AColumnFromFirst.Sheet].RunningByColumn[AColumnFromFirst.Col1].push_back(it->second);
      LastSheet = nullptr;
    }
    return Running[it->second];
  }
};

namespace {

void BuildExact(const TFormulaArg& AView, TExactIndex& AIndex) {
  AIndex.Numbers.reserve(static_cast<std::size_t>(std::min<int64_t>(AView.CellCount(), 1 << 16)));
  AIndex.Patchable = true;
  AIndex.Keys.assign(static_cast<std::size_t>(AView.CellCount()), std::numeric_limits<double>::quiet_NaN());
  // In runs: a legacy block's repeated value is looked at once, its first cell the one found.
  Builtins::ForEachNonEmptyRun(AView, [&](int32_t ARow, int32_t ACol, const TCellValue& AValue, int64_t ACount) {
    const auto position = static_cast<int32_t>(int64_t{ARow} * AView.ColCount + ACol);  // one row or one column
    switch (AValue.Kind) {
      case cvkNumber:
        if (!std::isnan(AValue.Number)) {
          auto [slot, added] = AIndex.Numbers.try_emplace(KeyNumber(AValue.Number));
          if (added) *slot = position;
          std::fill_n(AIndex.Keys.begin() + position, ACount, KeyNumber(AValue.Number));
        }
        break;
      case cvkBoolean: {
        AIndex.Patchable = false;
        int32_t& first = AValue.BooleanValue ? AIndex.FirstTrue : AIndex.FirstFalse;
        if (first < 0) first = position;
        break;
      }
      case cvkText:
        AIndex.Patchable = false;
        if (IsAsciiText(AValue.Text.View()))
          AIndex.AsciiTexts.try_emplace(AsciiLowerCase(AValue.Text.View()), position);
        else AIndex.OtherTexts.emplace_back(position, AValue.Text);
        break;
      default: break;
    }
    return true;
  });
  if (!AIndex.Patchable) AIndex.Keys = {};
}

// The cells of ARect written since AStamp, as row-major positions within it (ascending, once
// each); false when the store no longer knows them all (or the spills or the store changed).
bool PositionsWrittenSince(const TRect& ARect, const TSheetStamp& AStamp, std::vector<int32_t>& APositions) {
  if (!ARect.Sheet) return true;
  const TCellStore& cells = ARect.Sheet->Cells();
  if (cells.Id() != AStamp.StoreId || ARect.Sheet->Spills().Version() != AStamp.Spills) return false;
  const int32_t width = ARect.Col2 - ARect.Col1 + 1;
  std::vector<int32_t> rows;
  for (int32_t c = ARect.Col1; c <= ARect.Col2; ++c) {
    rows.clear();
    if (!cells.RowsWrittenSince(c, AStamp.Version, rows)) return false;
    for (int32_t r : rows)
      if (r >= ARect.Row1 && r <= ARect.Row2) APositions.push_back((r - ARect.Row1) * width + (c - ARect.Col1));
  }
  std::sort(APositions.begin(), APositions.end());
  APositions.erase(std::unique(APositions.begin(), APositions.end()), APositions.end());
  return true;
}

// Brings a stale exact index of numbers up to date with the few cells written since it was built:
// each key the changed cells held or hold now gets its first position again. False when it must
// be built again (a text or a boolean came in, or too many cells changed to be worth it).
bool PatchExact(const TFormulaArg& AView, const TPairKey& AKey, TExactIndex& AIndex) {
  if (!AIndex.Patchable) return false;
  std::vector<int32_t> changed;
  if (!PositionsWrittenSince(AKey.A, AIndex.A, changed) || changed.size() > AIndex.Keys.size() / 16 + 8) return false;
  const double none = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> touched;
  for (int32_t position : changed) {
    const TCellValue value = AView.CellAtIndex(position);
    if (value.Kind == cvkText || value.Kind == cvkBoolean) return false;
    const double key = value.Kind == cvkNumber && !std::isnan(value.Number) ? KeyNumber(value.Number) : none;
    double& held = AIndex.Keys[static_cast<std::size_t>(position)];
    if (!std::isnan(held)) touched.push_back(held);
    if (!std::isnan(key)) touched.push_back(key);
    held = key;
  }
  std::sort(touched.begin(), touched.end());
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  const std::vector<double>& keys = AIndex.Keys;
  for (double key : touched) {
    const int32_t* slot = AIndex.Numbers.find(key);
    int32_t first = slot ? *slot : -1;
    if (first < 0 || keys[static_cast<std::size_t>(first)] == key) {
      // No cell left alone holds the key before its first position (none at all when it had
      // none): only a changed cell can now come first.
      for (int32_t position : changed) {
        if (first >= 0 && position >= first) break;
        if (keys[static_cast<std::size_t>(position)] == key) {
          first = position;
          break;
        }
      }
    } else {
      // The first cell holding it changed: the next one may be anywhere after it, or a changed
      // cell before it.
      const std::size_t from = static_cast<std::size_t>(std::min(first, changed.front()));
      first = -1;
      for (std::size_t i = from; i < keys.size(); ++i)
        if (keys[i] == key) {
          first = static_cast<int32_t>(i);
          break;
        }
    }
    if (slot || first >= 0) *AIndex.Numbers.try_emplace(key).first = first;
  }
  return true;
}

void BuildOrder(const TFormulaArg& AView, TOrderIndex& AIndex) {
  Builtins::ForEachNonEmptyRun(AView, [&](int32_t, int32_t, const TCellValue& AValue, int64_t ACount) {
    switch (AValue.Kind) {
      case cvkNumber:
        if (std::isnan(AValue.Number)) AIndex.Supported = false;
        else AIndex.Numbers.Items.emplace_back(KeyNumber(AValue.Number), ACount);
        break;
      case cvkBoolean: (AValue.BooleanValue ? AIndex.Trues : AIndex.Falses) += ACount; break;
      case cvkText: AIndex.Texts.Items.emplace_back(TCriterion::FoldText(AValue.Text.View()), ACount); break;
      default: break;
    }
    return AIndex.Supported;
  });
  AIndex.Numbers.Finish();
  AIndex.Texts.Finish();
}

void BuildSorted(const TFormulaArg& AView, TDateSystem ADates, TSortedIndex& AIndex) {
  std::vector<int32_t> stored;
  bool ascending = true, descending = true, packed = true;
  double previous = 0.0;
  Builtins::ForEachNonEmpty(AView, [&](int32_t ARow, int32_t ACol, const TCellValue& AValue) {
    const int32_t position = ARow + ACol;
    if (AValue.Kind != cvkNumber || position != static_cast<int32_t>(stored.size())) packed = false;
    else if (!stored.empty()) {
      ascending = ascending && previous <= AValue.Number;
      descending = descending && previous >= AValue.Number;
    }
    previous = AValue.Number;
    stored.push_back(position);
    double x = 0.0;
    if (TryValueToNumber(AValue, x, ADates) && !std::isnan(x)) AIndex.Items.emplace_back(x, position);
    return true;
  });
  std::sort(AIndex.Items.begin(), AIndex.Items.end(), [](const auto& A, const auto& B) {
    return A.first < B.first || (A.first == B.first && A.second < B.second);
  });
  int32_t last = static_cast<int32_t>(AView.CellCount()) - 1;
  for (auto it = stored.rbegin(); it != stored.rend() && *it == last; ++it) --last;
  AIndex.LastEmpty = last;
  AIndex.Order = !packed || stored.empty() ? 0 : ascending ? 1 : descending ? -1 : 0;
}

void BuildCriteria(const TFormulaArg& ACriteria, const TFormulaArg* ATarget, TDateSystem ADates,
                   TCriteriaIndex& AIndex) {
  // The targets' kinds and numbers read in one walk, not cell by cell (an error is fetched when a
  // group meets it).
  struct TTarget {
    double Number = 0.0;
    TCellValueKind Kind = cvkEmpty;
  };
  std::vector<TTarget> targets;
  if (ATarget) {
    targets.resize(static_cast<std::size_t>(ATarget->CellCount()));
    Builtins::ForEachNonEmptyRun(*ATarget, [&](int32_t ARow, int32_t ACol, const TCellValue& AValue, int64_t ACount) {
      const auto at = static_cast<std::ptrdiff_t>(int64_t{ARow} * ATarget->ColCount + ACol);
      std::fill_n(targets.begin() + at, ACount, TTarget{AValue.Number, AValue.Kind});
      return true;
    });
  }
  // The group of a value; null for one that equals no number criterion (only numbers and texts
  // that read as numbers can).
  auto groupOf = [&](const TCellValue& AValue) -> TCriteriaGroup* {
    double x = 0.0;
    if (!CriterionNumberOf(AValue, x, ADates) || std::isnan(x)) return nullptr;
    return &*AIndex.Groups.try_emplace(KeyNumber(x)).first;
  };
  auto add = [&](TCriteriaGroup& AEntry, int64_t AFirst, int64_t ACount) {
    TCriteriaTotals& group = AEntry.Totals;
    for (int64_t index = AFirst; index < AFirst + ACount; ++index) {
      AEntry.Positions.push_back(static_cast<int32_t>(index));
      ++group.Matches;
      if (!ATarget) continue;
      const TTarget& target = targets[static_cast<std::size_t>(index)];
      if (target.Kind == cvkNumber && !group.HasError) {
        group.Sum += target.Number;
        ++group.Numbers;
      } else if (target.Kind == cvkError && !group.HasError) {
        group.HasError = true;
        group.Error = ATarget->CellAtIndex(index);
      }
    }
  };
  // The criteria in runs, a legacy block's repeated rows as one: each value is read as a number once.
  const int64_t cols = ACriteria.ColCount;
  std::vector<TCriteriaGroup*> rowGroups;
  Builtins::ForEachNonEmptyRun(
      ACriteria,
      [&](int32_t ARow, int32_t ACol, const TCellValue& AValue, int64_t ACount) {
        if (TCriteriaGroup* entry = groupOf(AValue)) add(*entry, int64_t{ARow} * cols + ACol, ACount);
        return true;
      },
      [&](int32_t ARow, int32_t ARows, std::span<const Builtins::TRowRun> ARuns) {
        // The groups made first, then found: making one may move the others.
        rowGroups.clear();
        for (const Builtins::TRowRun& run : ARuns) rowGroups.push_back(groupOf(run.Value));
        double x = 0.0;
        for (std::size_t j = 0; j < ARuns.size(); ++j)
          if (rowGroups[j] && CriterionNumberOf(ARuns[j].Value, x, ADates))
            rowGroups[j] = AIndex.Groups.find(KeyNumber(x));
        for (int64_t r = ARow; r < int64_t{ARow} + ARows; ++r)
          for (std::size_t j = 0; j < ARuns.size(); ++j)
            if (rowGroups[j]) add(*rowGroups[j], r * cols + ARuns[j].Col, ARuns[j].Count);
        return true;
      });
}

// The totals of a group from its positions, added as BuildCriteria adds them.
void RecountGroup(const TFormulaArg* ATarget, TCriteriaGroup& AGroup) {
  TCriteriaTotals totals;
  totals.Matches = static_cast<int64_t>(AGroup.Positions.size());
  if (ATarget)
    for (int32_t position : AGroup.Positions) {
      if (totals.HasError) break;
      const TCellValue target = ATarget->CellAtIndex(position);
      if (target.Kind == cvkNumber) {
        totals.Sum += target.Number;
        ++totals.Numbers;
      } else if (target.Kind == cvkError) {
        totals.HasError = true;
        totals.Error = target;
      }
    }
  AGroup.Totals = std::move(totals);
}

// Brings a stale criteria index up to date when the cell stores still know every cell written
// since it was built; false when it must be built again.
bool PatchCriteria(const TFormulaArg& ACriteria, const TFormulaArg* ATarget, TDateSystem ADates, const TPairKey& AKey,
                   TCriteriaIndex& AIndex) {
  if (!AIndex.Supported) return false;
  std::vector<int32_t> changed;
  if (!PositionsWrittenSince(AKey.A, AIndex.A, changed) ||
      (ATarget && !PositionsWrittenSince(AKey.B, AIndex.B, changed)))
    return false;
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  std::vector<double> touched;  // keys of the groups to recount
  for (int32_t position : changed) {
    double newKey = std::numeric_limits<double>::quiet_NaN();
    const TCellValue value = ACriteria.CellAtIndex(position);
    if (double x = 0.0; CriterionNumberOf(value, x, ADates) && !std::isnan(x)) newKey = KeyNumber(x);
    double oldKey = std::numeric_limits<double>::quiet_NaN();
    AIndex.Groups.ForEach([&](double AGroupKey, TCriteriaGroup& AGroup) {
      if (std::binary_search(AGroup.Positions.begin(), AGroup.Positions.end(), position)) oldKey = AGroupKey;
    });
    if (!std::isnan(oldKey)) touched.push_back(oldKey);
    if (!std::isnan(newKey)) touched.push_back(newKey);
    if (oldKey == newKey) continue;
    if (!std::isnan(oldKey)) {
      std::vector<int32_t>& from = AIndex.Groups.find(oldKey)->Positions;
      from.erase(std::lower_bound(from.begin(), from.end(), position));
    }
    if (!std::isnan(newKey)) {
      std::vector<int32_t>& to = AIndex.Groups.try_emplace(newKey).first->Positions;
      to.insert(std::lower_bound(to.begin(), to.end(), position), position);
    }
  }
  std::sort(touched.begin(), touched.end());
  touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
  for (double key : touched) RecountGroup(ATarget, *AIndex.Groups.find(key));
  return true;
}

// The first row of the column written since ASince; 0 when the store no longer knows (every row
// may have changed), INT32_MAX when none was.
int32_t FirstRowWrittenSince(const TCellStore& ACells, int32_t ACol, uint64_t ASince) {
  std::vector<int32_t> rows;
  if (!ACells.RowsWrittenSince(ACol, ASince, rows)) return 0;
  return rows.empty() ? std::numeric_limits<int32_t>::max() : *std::min_element(rows.begin(), rows.end());
}

// Extends the running totals to ALastRow, in the order and with the additions of SUM's walk.
void ExtendRunning(TRunningSum& ASum, int32_t ALastRow) {
  double running = ASum.Sums.empty() ? 0.0 : ASum.Sums.back();
  const int32_t from = ASum.First + static_cast<int32_t>(ASum.Sums.size());
  const TCellRange rest = TCellRange::Create(ASum.Col, from, ASum.Col, ALastRow);
  Builtins::WalkSheetValues(*ASum.Sheet, rest, [&](int32_t ARow, int32_t, const TCellValue& AValue) {
    const std::size_t index = static_cast<std::size_t>(from - ASum.First + ARow);
    ASum.Sums.resize(index, running);
    if (AValue.Kind == cvkError) {
      ASum.ErrorRow = from + ARow;
      ASum.Error = AValue;
      return false;
    }
    if (AValue.Kind == cvkNumber) running += AValue.Number;
    ASum.Sums.push_back(running);
    return true;
  });
  if (ASum.ErrorRow == 0) ASum.Sums.resize(static_cast<std::size_t>(ALastRow - ASum.First + 1), running);
}

}  // namespace

void TRangeQueryCache::SetEntryBudget(int64_t AEntries) noexcept { GEntryBudget.store(AEntries); }

int64_t TRangeQueryCache::EntryBudget() noexcept {
  const int64_t set = GEntryBudget.load(std::memory_order_relaxed);
  return set > 0 ? set : DefaultEntryBudget;
}

TRangeQueryCache::TRangeQueryCache() : FImpl(std::make_unique<TImpl>(std::make_shared<TEntryShare>())) {}
TRangeQueryCache::TRangeQueryCache(const TRangeQueryCache* AShareWith)
    : FImpl(std::make_unique<TImpl>(AShareWith ? AShareWith->FImpl->Share : std::make_shared<TEntryShare>())) {}
TRangeQueryCache::~TRangeQueryCache() = default;

template <class F>
bool TRangeQueryCache::Guarded(F&& AAnswer) {
  try {
    return AAnswer();
  } catch (const ETooManyCells&) {
    throw;  // the formula's budget: it answers "#NUM!"
  } catch (const std::bad_alloc&) {
    FImpl->DropAll();
    return false;
  }
}

void TRangeQueryCache::NoteCellWritten(const TWorksheet* ASheet, int32_t ACol, int32_t ARow,
                                       uint64_t AColumnVersionBefore) {
  if (!ASheet || FImpl->Running.empty()) return;
  if (FImpl->LastSheet != ASheet) {
    auto sheet = FImpl->Sheets.find(ASheet);
    FImpl->LastSheet = ASheet;
    FImpl->LastState = sheet == FImpl->Sheets.end() ? nullptr : &sheet->second;
    FImpl->LastCol = -1;
  }
  if (!FImpl->LastState) return;
  if (FImpl->LastCol != ACol) {
    auto found = FImpl->LastState->RunningByColumn.find(ACol);
    FImpl->LastCol = ACol;
    FImpl->LastColumnSums = found == FImpl->LastState->RunningByColumn.end() ? nullptr : &found->second;
  }
  if (!FImpl->LastColumnSums) return;
  const TCellStore& cells = ASheet->Cells();
  for (uint32_t id : *FImpl->LastColumnSums) {
    TRunningSum& sum = FImpl->Running[id];
    // Changes the sums did not see came first: they are cut back to the first of those the
    // store still knows, or start over.
    int32_t from = ARow;
    if (sum.StoreId != cells.Id()) from = sum.First;
    else if (AColumnVersionBefore > sum.SeenVersion)
      from = std::min(from, FirstRowWrittenSince(cells, ACol, sum.SeenVersion));
    sum.TruncateFrom(from);
    if (sum.StoreId == cells.Id()) sum.SeenVersion = cells.ColumnVersion(ACol);
  }
}

void TRangeQueryCache::Clear() noexcept { FImpl->DropAll(); }

void TRangeQueryCache::Trim() noexcept {
  int64_t cells = 0;
  for (const TRunningSum& sum : FImpl->Running) cells += static_cast<int64_t>(sum.Sums.size());
  if (cells > EntryBudget()) FImpl->DropAll();
}

int64_t TRangeQueryCache::Entries() const noexcept { return FImpl->Held; }
int64_t TRangeQueryCache::SharedEntries() const noexcept { return FImpl->Share->Used.load(); }
int64_t TRangeQueryCache::IndexesBuilt() const noexcept { return FImpl->Built; }
int64_t TRangeQueryCache::IndexesDropped() const noexcept { return FImpl->Dropped; }

std::size_t TRangeQueryCache::MemoryBytes() const noexcept {
  std::size_t bytes = sizeof(TImpl);
  for (const auto& [key, index] : FImpl->Exact.Map)
    bytes += 64 + index.Numbers.capacity() * 16 + index.Keys.capacity() * sizeof(double) +
             index.AsciiTexts.size() * 48 + index.OtherTexts.capacity() * 24;
  for (const auto& [key, index] : FImpl->Sorted.Map) bytes += 64 + index.Items.capacity() * 16;
  for (const auto& [key, index] : FImpl->Ordered.Map) {
    bytes += 64 + index.Numbers.Items.capacity() * 16 + index.Texts.Items.capacity() * 40 +
             (index.Numbers.Before.capacity() + index.Texts.Before.capacity()) * sizeof(int64_t);
    for (const auto& item : index.Texts.Items) bytes += item.first.capacity() * sizeof(char16_t);
  }
  for (const auto& [key, index] : FImpl->Criteria.Map) {
    const std::size_t cells =
        static_cast<std::size_t>(key.A.Row2 - key.A.Row1 + 1) * static_cast<std::size_t>(key.A.Col2 - key.A.Col1 + 1);
    bytes += 64 + index.Groups.capacity() * (16 + sizeof(TCriteriaGroup)) + cells * sizeof(int32_t);
  }
  const auto rowsBytes = [](const TRowsByKey& A) {
    return A.Start.capacity() * sizeof(uint32_t) + A.Rows.capacity() * sizeof(int32_t);
  };
  for (const auto& [key, index] : FImpl->ColumnExact.Map)
    bytes += 64 + index.Numbers.capacity() * 16 + index.AsciiTexts.size() * 56 + index.OtherTexts.capacity() * 24 +
             rowsBytes(index.ByKey);
  for (const auto& [key, index] : FImpl->ColumnCriteria.Map)
    bytes += 64 + index.Groups.capacity() * 16 + rowsBytes(index.ByGroup) +
             index.Sums.capacity() * sizeof(double) + index.Numbers.capacity() * sizeof(int64_t) +
             index.FirstError.capacity() * sizeof(uint32_t) + index.Errors.capacity() * sizeof(TCellValue);
  for (const auto& [key, index] : FImpl->ColumnOrder.Map) {
    bytes += 64 + index.Rows.capacity() * sizeof(int32_t) + index.Numbers.capacity() * sizeof(double) +
             index.Texts.capacity() * 32;
    for (const auto& level : index.Levels) bytes += level.capacity() * sizeof(int32_t);
  }
  for (const TRunningSum& sum : FImpl->Running) bytes += sizeof(TRunningSum) + sum.Sums.capacity() * sizeof(double);
  return bytes;
}

void TRangeQueryCache::FollowSettings() {
  if (FImpl->SettingsGeneration == FormatSettingsGeneration()) return;
  FImpl->DropAll();
  FImpl->SettingsGeneration = FormatSettingsGeneration();
}

void TRangeQueryCache::FollowSettings(TDateSystem ADates) {
  if (FImpl->SettingsGeneration == FormatSettingsGeneration() && FImpl->Dates == ADates) return;
  FImpl->DropAll();
  FImpl->SettingsGeneration = FormatSettingsGeneration();
  FImpl->Dates = ADates;
}

bool TRangeQueryCache::TryColumnSum(const TFormulaArg& AView, TCellValue& AResult) {
  return Guarded([&] {
    FollowSettings();
    if (!IsCacheableView(AView) || AView.ColCount != 1) return false;
    const TRect rect = RectOf(AView);
    TRunningSum& sum = FImpl->RunningFor(TRect{rect.Sheet, rect.Col1, rect.Row1, rect.Col1, rect.Row1});
    const TCellStore& cells = rect.Sheet->Cells();
    const uint64_t spills = rect.Sheet->Spills().Version();
    if (sum.StoreId != cells.Id() || sum.SeenSpills != spills) {
      sum.TruncateFrom(sum.First);
      sum.StoreId = cells.Id();
      sum.SeenSpills = spills;
    } else if (cells.ColumnVersion(sum.Col) > sum.SeenVersion) {
      sum.TruncateFrom(FirstRowWrittenSince(cells, sum.Col, sum.SeenVersion));
    }
    sum.SeenVersion = cells.ColumnVersion(sum.Col);
    const std::size_t rows = static_cast<std::size_t>(rect.Row2 - rect.Row1 + 1);
    if (sum.ErrorRow == 0 && sum.Sums.size() < rows) ExtendRunning(sum, rect.Row2);
    if (sum.ErrorRow != 0 && sum.ErrorRow <= rect.Row2) AResult = sum.Error;
    else AResult = TCellValue::FromNumber(sum.Sums[rows - 1]);
    TFormulaBudget::ChargeCurrent(1);
    return true;
  });
}

namespace {

// The steps of a binary search over ACount items.
int64_t SearchSteps(int64_t ACount) noexcept { return 1 + std::bit_width(static_cast<uint64_t>(ACount)); }

// Whether a one-column view may be answered from a new index of its whole column: the column
// was asked for before, with these rows or others.
template <class TColumnIndex>
bool MayIndexColumn(TIndexMap<TColumnIndex>& AColumns, const TPairKey& AColumn) {
  return !AColumns.FirstAsk(AColumn);
}

}  // namespace

bool TRangeQueryCache::TryExactPosition(const TFormulaArg& AView, const TCellValue& AKey, bool AWildcards,
                                        int32_t& APosition) {
  return Guarded([&] {
    FollowSettings();
    if (!IsCacheableView(AView) || (AView.RowCount != 1 && AView.ColCount != 1)) return false;
    if (AKey.Kind == cvkText && (!IsAsciiText(AKey.Text.View()) || (AWildcards && HasWildcard(AKey.Text.View()))))
      return false;
    if (AKey.Kind != cvkEmpty && AKey.Kind != cvkNumber && AKey.Kind != cvkBoolean && AKey.Kind != cvkText)
      return false;
    TImpl& impl = *FImpl;
    const TPairKey key{RectOf(AView), TRect{}};
    TExactIndex* index = impl.Find(impl.Exact, key, [&](TExactIndex& A) { return PatchExact(AView, key, A); });
    if (!index && AView.ColCount == 1) {
      const TPairKey column{ColumnRectOf(AView), TRect{}};
      TColumnExact* whole = impl.Find(impl.ColumnExact, column, NoPatch);
      if (!whole && MayIndexColumn(impl.ColumnExact, column)) {
        const TFormulaArg view = ColumnViewOf(AView);
        whole = impl.Build(impl.ColumnExact, column, 3 * view.CellCount() + 8,
                           [&](TColumnExact& A) { return BuildColumnExact(view, A); });
      }
      if (whole) {
        int64_t steps = 1;
        const int32_t last = AView.OriginRow + AView.RowCount - 1;
        const int32_t row = FirstRowIn(*whole, AKey, AView.OriginRow, last, steps);
        TFormulaBudget::ChargeCurrent(steps);
        APosition = row < 0 ? -1 : row - AView.OriginRow;
        return true;
      }
    }
    if (!index && !impl.Exact.FirstAsk(key))
      index = impl.Build(impl.Exact, key, AView.CellCount(), [&](TExactIndex& A) {
        BuildExact(AView, A);
        return AView.CellCount();
      });
    if (!index) return false;
    TFormulaBudget::ChargeCurrent(SearchSteps(AView.CellCount()));
    APosition = -1;
    if (AKey.Kind == cvkBoolean) {
      APosition = AKey.BooleanValue ? index->FirstTrue : index->FirstFalse;
    } else if (AKey.Kind == cvkText) {
      if (auto found = index->AsciiTexts.find(AsciiLowerCase(AKey.Text.View())); found != index->AsciiTexts.end())
        APosition = found->second;
      for (const auto& [position, text] : index->OtherTexts) {
        if (APosition >= 0 && position > APosition) break;
        if (SameTextIgnoringCase(text.View(), AKey.Text.View())) {
          APosition = position;
          break;
        }
      }
    } else {
      const double x = AKey.Kind == cvkNumber ? AKey.Number : 0.0;
      if (const int32_t* found = std::isnan(x) ? nullptr : index->Numbers.find(KeyNumber(x))) APosition = *found;
    }
    return true;
  });
}

namespace {

// The sorted copy of a one-row or one-column view, on its second ask; null before, or without room.
template <class TImplOf>
TSortedIndex* SortedIndexOf(TImplOf& AImpl, const TFormulaArg& AView, TDateSystem ADates) {
  const TPairKey key{RectOf(AView), TRect{}};
  if (TSortedIndex* index = AImpl.Find(AImpl.Sorted, key, NoPatch)) return index;
  if (AImpl.Sorted.FirstAsk(key)) return nullptr;
  return AImpl.Build(AImpl.Sorted, key, AView.CellCount(), [&](TSortedIndex& A) {
    BuildSorted(AView, ADates, A);
    return AView.CellCount();
  });
}

}  // namespace

bool TRangeQueryCache::TryApproximatePosition(const TFormulaArg& AView, double AKey, bool AAscending,
                                              TDateSystem ADates, int32_t& APosition) {
  return Guarded([&] {
    FollowSettings(ADates);
    if (!IsCacheableView(AView) || (AView.RowCount != 1 && AView.ColCount != 1)) return false;
    const TSortedIndex* index = SortedIndexOf(*FImpl, AView, ADates);
    if (!index) return false;
    TFormulaBudget::ChargeCurrent(2 * SearchSteps(static_cast<int64_t>(index->Items.size())));
    APosition = -1;
    if (std::isnan(AKey)) return true;
    const auto& items = index->Items;
    auto byNumber = [](const std::pair<double, int32_t>& AItem, double AX) { return AItem.first < AX; };
    auto numberBefore = [](double AX, const std::pair<double, int32_t>& AItem) { return AX < AItem.first; };
    bool found = false;
    double best = 0.0;
    if (AAscending) {
      auto after = std::upper_bound(items.begin(), items.end(), AKey, numberBefore);
      if (after != items.begin()) {
        found = true;
        best = std::prev(after)->first;
        APosition = std::prev(after)->second;
      }
    } else {
      auto first = std::lower_bound(items.begin(), items.end(), AKey, byNumber);
      if (first != items.end()) {
        found = true;
        best = first->first;
        APosition = std::prev(std::upper_bound(first, items.end(), best, numberBefore))->second;
      }
    }
    // Empty cells read as 0 and compete like any 0.
    if (index->LastEmpty >= 0 && (AAscending ? 0.0 <= AKey : 0.0 >= AKey)) {
      if (!found || (AAscending ? 0.0 > best : 0.0 < best)) APosition = index->LastEmpty;
      else if (best == 0.0) APosition = std::max(APosition, index->LastEmpty);
    }
    return true;
  });
}

bool TRangeQueryCache::TryOrderedPosition(const TFormulaArg& AView, double AKey, bool AAscending, TDateSystem ADates,
                                          int32_t& APosition) {
  return Guarded([&] {
    FollowSettings(ADates);
    if (!IsCacheableView(AView) || (AView.RowCount != 1 && AView.ColCount != 1)) return false;
    const TSortedIndex* index = SortedIndexOf(*FImpl, AView, ADates);
    if (!index || index->Order != (AAscending ? 1 : -1)) return false;
    TFormulaBudget::ChargeCurrent(2 * SearchSteps(static_cast<int64_t>(index->Items.size())));
    APosition = -1;
    if (std::isnan(AKey)) return true;
    const auto& items = index->Items;  // by value, then position
    auto numberBefore = [](double AX, const std::pair<double, int32_t>& AItem) { return AX < AItem.first; };
    auto byNumber = [](const std::pair<double, int32_t>& AItem, double AX) { return AItem.first < AX; };
    if (AAscending) {
      // The last of the largest values not above the key.
      const auto after = std::upper_bound(items.begin(), items.end(), AKey, numberBefore);
      if (after != items.begin()) APosition = std::prev(after)->second;
    } else {
      // The last position of the smallest values not below the key: in a descending range the
      // equal values sit together, and the last of them is the last in the sorted items.
      const auto first = std::lower_bound(items.begin(), items.end(), AKey, byNumber);
      if (first != items.end())
        APosition = std::prev(std::upper_bound(first, items.end(), first->first, numberBefore))->second;
    }
    return true;
  });
}

bool TRangeQueryCache::TryCriteriaTotals(const TFormulaArg& ACriteria, const TFormulaArg* ATarget, double ACriterion,
                                         TDateSystem ADates, TCriteriaTotals& AOut) {
  return Guarded([&] {
    FollowSettings(ADates);
    if (!IsCacheableView(ACriteria) || (ATarget && !IsCacheableView(*ATarget))) return false;
    if (ATarget && ATarget->CellCount() != ACriteria.CellCount()) return false;
    TImpl& impl = *FImpl;
    const TPairKey key{RectOf(ACriteria), ATarget ? RectOf(*ATarget) : TRect{}};
    TCriteriaIndex* index = impl.Find(impl.Criteria, key, [&](TCriteriaIndex& A) {
      return PatchCriteria(ACriteria, ATarget, ADates, key, A);
    });
    // A criteria column and a target column side by side, row for row: one index of the two
    // whole columns answers them from any first row to any last.
    if (!index && ACriteria.ColCount == 1 &&
        (!ATarget || (ATarget->ColCount == 1 && ATarget->OriginRow == ACriteria.OriginRow))) {
      const TPairKey columns{ColumnRectOf(ACriteria), ATarget ? ColumnRectOf(*ATarget) : TRect{}};
      TColumnCriteria* whole = impl.Find(impl.ColumnCriteria, columns, NoPatch);
      if (!whole && MayIndexColumn(impl.ColumnCriteria, columns)) {
        const TFormulaArg view = ColumnViewOf(ACriteria);
        const TFormulaArg targets = ATarget ? ColumnViewOf(*ATarget) : TFormulaArg();
        whole = impl.Build(impl.ColumnCriteria, columns, (ATarget ? 6 : 2) * view.CellCount() + 8,
                           [&](TColumnCriteria& A) {
                             return BuildColumnCriteria(view, ATarget ? &targets : nullptr, ADates, A);
                           });
      }
      int64_t steps = 1;
      const int32_t last = ACriteria.OriginRow + ACriteria.RowCount - 1;
      if (whole && TotalsIn(*whole, ACriterion, ACriteria.OriginRow, last, steps, AOut)) {
        TFormulaBudget::ChargeCurrent(steps);
        return true;
      }
    }
    if (!index && !impl.Criteria.FirstAsk(key)) {
      const int64_t cells = ACriteria.CellCount() * (ATarget ? 2 : 1);
      index = impl.Build(impl.Criteria, key, cells, [&](TCriteriaIndex& A) {
        BuildCriteria(ACriteria, ATarget, ADates, A);
        return cells;
      });
    }
    if (!index || !index->Supported) return false;
    TFormulaBudget::ChargeCurrent(SearchSteps(1));
    const TCriteriaGroup* found = std::isnan(ACriterion) ? nullptr : index->Groups.find(KeyNumber(ACriterion));
    AOut = found ? found->Totals : TCriteriaTotals();
    return true;
  });
}

bool TRangeQueryCache::TryOrderedCount(const TFormulaArg& ARange, const TCriterion& ACriterion, int64_t& ACount) {
  return Guarded([&] {
    FollowSettings();
    TCriterion::TOrder order;
    if (!ACriterion.OrderComparison(order) || !IsCacheableView(ARange)) return false;
    TImpl& impl = *FImpl;
    const TPairKey key{RectOf(ARange), TRect{}};
    TOrderIndex* index = impl.Find(impl.Ordered, key, NoPatch);
    if (!index && ARange.ColCount == 1) {
      const TPairKey column{ColumnRectOf(ARange), TRect{}};
      TColumnOrder* whole = impl.Find(impl.ColumnOrder, column, NoPatch);
      if (!whole && MayIndexColumn(impl.ColumnOrder, column)) {
        const TFormulaArg view = ColumnViewOf(ARange);
        const int64_t cells = view.CellCount();
        whole = impl.Build(impl.ColumnOrder, column, cells * (2 + std::bit_width(static_cast<uint64_t>(cells))) + 8,
                           [&](TColumnOrder& A) { return BuildColumnOrder(view, A); });
      }
      if (whole && whole->Supported) {
        int64_t steps = 1;
        ACount = OrderCountIn(*whole, order, ARange.OriginRow, ARange.OriginRow + ARange.RowCount - 1, steps);
        TFormulaBudget::ChargeCurrent(steps);
        return true;
      }
    }
    if (!index && !impl.Ordered.FirstAsk(key))
      index = impl.Build(impl.Ordered, key, ARange.CellCount(), [&](TOrderIndex& A) {
        BuildOrder(ARange, A);
        return ARange.CellCount();
      });
    if (!index || !index->Supported) return false;
    TFormulaBudget::ChargeCurrent(2 * SearchSteps(static_cast<int64_t>(index->Numbers.Items.size() +
                                                                       index->Texts.Items.size())));
    switch (order.Kind) {
      case cvkNumber: ACount = index->Numbers.Count(KeyNumber(order.Number), order.Below, order.Equal); break;
      case cvkText: ACount = index->Texts.Count(order.Folded, order.Below, order.Equal); break;
      case cvkBoolean: {
        const auto holds = [&](double AValue) {
          return order.Below ? AValue < order.Number || (order.Equal && AValue == order.Number)
                             : AValue > order.Number || (order.Equal && AValue == order.Number);
        };
        ACount = (holds(0.0) ? index->Falses : 0) + (holds(1.0) ? index->Trues : 0);
        break;
      }
      default: ACount = 0;
    }
    return true;
  });
}

}  // namespace Quadrivon
