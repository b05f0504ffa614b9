// Dynamic-array functions: UNIQUE, SORT, SORTBY, TRANSPOSE, stacking, TAKE and DROP, EXPAND, CHOOSEROWS and CHOOSECOLS,
// RANDARRAY, wrapping.
//
// Every function takes its array argument as a block (a single value is a 1 x 1 block) and
// returns a new block. A result larger than MaxArrayCells is "#NUM!" before anything is built (and
// the evaluator tells it); an empty result is "#VALUE!".

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "Quadrivon.Formula.Builtins.IdMap.hpp"
#include "Quadrivon.Formula.Builtins.Internal.hpp"
#include "Quadrivon.LargeBlocks.hpp"
#include "Quadrivon.TextLocale.hpp"

namespace Quadrivon::Builtins {

namespace {

// Error values in their customary order (#NULL!, #DIV/0!, #VALUE!, #REF!, #NAME?, #NUM!, #N/A).
int ErrorRank(TCellErrorCode ACode) noexcept {
  switch (ACode) {
    case ceNull: return 0;
    case ceDiv0: return 1;
    case ceValue: return 2;
    case ceRef: return 3;
    case ceName: return 4;
    case ceNum: return 5;
    case ceNA: return 6;
    default: return 7 + static_cast<int>(ACode);
  }
}

// Numbers, then texts, then logical values, then errors; empty cells come last in either order.
int KindRank(const TCellValue& AValue) noexcept {
  switch (AValue.Kind) {
    case cvkNumber: return 0;
    case cvkText: return 1;
    case cvkBoolean: return 2;
    case cvkError: return 3;
    default: return 4;
  }
}

}  // namespace

std::u16string DistinctValueKey(const TCellValue& AValue) {
  switch (AValue.Kind) {
    case cvkText: return u"T" + LocaleLowerCase(AValue.Text.View());
    case cvkNumber: {
      const double x = AValue.Number == 0.0 ? 0.0 : AValue.Number;  // -0 is 0
      std::u16string key(1 + sizeof(double) / sizeof(char16_t), u'N');
      std::memcpy(key.data() + 1, &x, sizeof(double));
      return key;
    }
    case cvkBoolean: return AValue.BooleanValue ? u"B1" : u"B0";
    case cvkError: return u"E" + std::u16string(1, static_cast<char16_t>(AValue.ErrorCode));
    default: return u"";
  }
}

int CompareSortValues(const TCellValue& A, const TCellValue& B) {
  const int ka = KindRank(A), kb = KindRank(B);
  if (ka != kb) return ka < kb ? -1 : 1;
  switch (A.Kind) {
    case cvkNumber: return A.Number < B.Number ? -1 : (A.Number > B.Number ? 1 : 0);
    case cvkText: return CompareTextOrder(A.Text.View(), B.Text.View());
    case cvkBoolean: return static_cast<int>(A.BooleanValue) - static_cast<int>(B.BooleanValue);
    case cvkError: return ErrorRank(A.ErrorCode) - ErrorRank(B.ErrorCode);
    default: return 0;
  }
}

// A key that orders as the number does (-0 as 0); false for NaN, which has no place in the order.
bool OrderedKey(double AValue, uint64_t& AKey) noexcept {
  if (std::isnan(AValue)) return false;
  const double x = AValue == 0.0 ? 0.0 : AValue;
  uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof bits);
  AKey = bits >> 63 ? ~bits : bits | (uint64_t{1} << 63);
  return true;
}

// The number OrderedKey gave AKey for.
double NumberOfKey(uint64_t AKey) noexcept {
  const uint64_t bits = AKey >> 63 ? AKey & ~(uint64_t{1} << 63) : ~AKey;
  double x = 0.0;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// Sorts by key, keeping lines of equal keys in their order: byte by byte from the least
// significant, skipping the bytes every key shares. Linear in the lines, where a comparison sort
// of a million lines costs twenty comparisons each.
void SortKeyedLines(std::vector<TKeyedLine>& AItems) {
  const std::size_t n = AItems.size();
  if (n < 2) return;
  std::vector<std::size_t> counts(8 * 256, 0);
  for (const TKeyedLine& item : AItems)
    for (int b = 0; b < 8; ++b) ++counts[static_cast<std::size_t>(b) * 256 + ((item.Key >> (8 * b)) & 255)];
  std::vector<TKeyedLine> other;
  ReserveLarge(other, n);
  other.resize(n);
  for (int b = 0; b < 8; ++b) {
    std::size_t* count = counts.data() + static_cast<std::size_t>(b) * 256;
    if (count[(AItems.front().Key >> (8 * b)) & 255] == n) continue;
    std::size_t offset = 0;
    for (int d = 0; d < 256; ++d) {
      const std::size_t c = count[d];
      count[d] = offset;
      offset += c;
    }
    for (const TKeyedLine& item : AItems) other[count[(item.Key >> (8 * b)) & 255]++] = item;
    AItems.swap(other);
  }
}

bool OmittedArg(const TFunctionCall& C, int32_t AIndex) {
  if (!C.Has(AIndex)) return true;
  const TFormulaArg& a = C.Arg(AIndex);
  return !a.IsRange && !a.IsLambda && !a.HasOrigin && a.Scalar.Kind == cvkEmpty;
}

std::vector<TCellValue> ReadCells(const TFormulaArg& AArg) {
  std::vector<TCellValue> cells;
  if (!AArg.IsRange) {
    cells.push_back(AArg.Scalar);
    return cells;
  }
  // Written once, front to back: the empty cells before each stored value, then the value. The
  // copy's cells count as read, the empty ones too; a view's walk counts its values once more.
  const auto count = static_cast<std::size_t>(AArg.CellCount());
  if (AArg.IsView()) TFormulaBudget::ChargeCurrent(static_cast<int64_t>(count));
  ReserveLarge(cells, count);
  const auto cols = static_cast<std::size_t>(AArg.ColCount);
  // A sheet walk hands over a value of its own (not const), which is moved rather than copied.
  Builtins::ForEachNonEmpty(AArg, [&](int32_t ARow, int32_t ACol, auto&& AValue) {
    const std::size_t index = static_cast<std::size_t>(ARow) * cols + static_cast<std::size_t>(ACol);
    if (index >= count) return true;
    if (index < cells.size()) {
      cells[index] = std::move(AValue);
      return true;
    }
    cells.resize(index);
    cells.push_back(std::move(AValue));
    return true;
  });
  cells.resize(count);
  return cells;
}

bool ReadGrid(const TFormulaArg& AArg, TGrid& AGrid) {
  if (AArg.IsLambda) return false;
  AGrid.Rows = AArg.IsRange ? AArg.RowCount : 1;
  AGrid.Cols = AArg.IsRange ? AArg.ColCount : 1;
  if (ArrayTooLarge(AGrid.Rows, AGrid.Cols)) return false;
  AGrid.Cells = ReadCells(AArg);
  return true;
}

namespace {

// A count of lines (negative: from the end) read as a whole number, kept far from overflow.
int64_t LineCount(const TFunctionCall& C, int32_t AIndex, int64_t ADefault) {
  return OmittedArg(C, AIndex) ? ADefault
                               : std::clamp<int64_t>(C.Integer(AIndex, 0), -(int64_t{1} << 40), int64_t{1} << 40);
}

// A result without a cell is the empty array, "#CALC!".
TFormulaArg Result(std::vector<TCellValue> ACells, int64_t ARows, int64_t ACols) {
  if (ARows <= 0 || ACols <= 0) return ErrorArg(ceCalc);
  return TFormulaArg::FromRange(std::move(ACells), static_cast<int32_t>(ARows), static_cast<int32_t>(ACols));
}

// The rows (or with AByCol the columns) of AGrid in the order AIndexes gives.
TFormulaArg PickLines(const TGrid& AGrid, const std::vector<int32_t>& AIndexes, bool AByCol) {
  const int64_t lines = static_cast<int64_t>(AIndexes.size());
  const int64_t rows = AByCol ? AGrid.Rows : lines, cols = AByCol ? lines : AGrid.Cols;
  if (ArrayTooLarge(rows, cols)) return ErrorArg(ceNum);
  std::vector<TCellValue> cells;
  cells.reserve(static_cast<std::size_t>(rows * cols));
  for (int64_t r = 0; r < rows; ++r)
    for (int64_t c = 0; c < cols; ++c)
      cells.push_back(AByCol ? AGrid.At(static_cast<int32_t>(r), AIndexes[static_cast<std::size_t>(c)])
                             : AGrid.At(AIndexes[static_cast<std::size_t>(r)], static_cast<int32_t>(c)));
  return Result(std::move(cells), rows, cols);
}

// The grid's lines (rows, or with AByCol columns) in the order AOrder gives, which holds each
// line once: the cells are moved, not copied, into the result. The lines are read in an order
// known ahead, so each is fetched from memory a few lines before it is needed.
TFormulaArg PermuteLines(TGrid& AGrid, const std::vector<int32_t>& AOrder, bool AByCol) {
  if (ArrayTooLarge(AGrid.Rows, AGrid.Cols)) return ErrorArg(ceNum);
  constexpr std::size_t Ahead = 16;
  const std::size_t lines = AOrder.size(), cols = static_cast<std::size_t>(AGrid.Cols);
  std::vector<TCellValue>& cells = AGrid.Cells;
  std::vector<TCellValue> result;
  ReserveLarge(result, cells.size());
  if (!AByCol) {
    for (std::size_t i = 0; i < lines; ++i) {
      if (i + Ahead < lines) Prefetch(cells.data() + static_cast<std::size_t>(AOrder[i + Ahead]) * cols);
      const std::size_t from = static_cast<std::size_t>(AOrder[i]) * cols;
      for (std::size_t k = 0; k < cols; ++k) result.push_back(std::move(cells[from + k]));
    }
  } else {
    const auto rows = static_cast<std::size_t>(AGrid.Rows);
    for (std::size_t r = 0; r < rows; ++r)
      for (std::size_t c = 0; c < lines; ++c)
        result.push_back(std::move(cells[r * cols + static_cast<std::size_t>(AOrder[c])]));
  }
  return Result(std::move(result), AGrid.Rows, AGrid.Cols);
}

// The grid's lines that AKept names, in increasing order: moved to the front of the grid's own
// cells, which are then cut to them.
TFormulaArg KeepLines(TGrid& AGrid, const std::vector<int32_t>& AKept, bool AByCol) {
  const std::size_t kept = AKept.size(), cols = static_cast<std::size_t>(AGrid.Cols);
  if (AByCol ? ArrayTooLarge(AGrid.Rows, static_cast<int64_t>(kept)) : ArrayTooLarge(static_cast<int64_t>(kept), AGrid.Cols))
    return ErrorArg(ceNum);
  std::vector<TCellValue>& cells = AGrid.Cells;
  if (!AByCol) {
    // Row AKept[i] is at or after row i: read before anything overwrites it.
    for (std::size_t i = 0; i < kept; ++i) {
      const auto from = static_cast<std::size_t>(AKept[i]);
      if (from != i)
        for (std::size_t k = 0; k < cols; ++k) cells[i * cols + k] = std::move(cells[from * cols + k]);
    }
    cells.resize(kept * cols);
    return Result(std::move(cells), static_cast<int64_t>(kept), AGrid.Cols);
  }
  // Row by row, the kept columns close up; a cell only ever moves towards the front.
  const auto rows = static_cast<std::size_t>(AGrid.Rows);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t i = 0; i < kept; ++i) {
      const std::size_t to = r * kept + i, from = r * cols + static_cast<std::size_t>(AKept[i]);
      if (to != from) cells[to] = std::move(cells[from]);
    }
  cells.resize(rows * kept);
  return Result(std::move(cells), AGrid.Rows, static_cast<int64_t>(kept));
}

// ---- UNIQUE ----

TFormulaArg Unique(const TFunctionCall& C) {
  TGrid grid;
  if (!ReadGrid(C.Arg(0), grid)) return ErrorArg(ceNum);
  const bool byCol = C.Number(1) != 0.0, exactlyOnce = C.Number(2) != 0.0;
  const int32_t lines = byCol ? grid.Cols : grid.Rows, length = byCol ? grid.Rows : grid.Cols;
  std::unordered_map<std::u16string, int32_t> first;  // key -> index into order
  std::vector<int32_t> order, counts;
  auto count = [&](int32_t ALine, uint32_t AIndex, bool AAdded) {
    if (AAdded) {
      order.push_back(ALine);
      counts.push_back(1);
    } else {
      ++counts[AIndex];
    }
  };
  // Lines of one number each (the usual case) are told apart by the number's bits, -0 as 0:
  // what their text keys would compare.
  bool numbers = length == 1;
  for (int32_t i = 0; numbers && i < lines; ++i) numbers = (byCol ? grid.At(0, i) : grid.At(i, 0)).Kind == cvkNumber;
  if (numbers) {
    TIdMap firstNumber(static_cast<std::size_t>(lines));
    for (int32_t i = 0; i < lines; ++i) {
      const double number = (byCol ? grid.At(0, i) : grid.At(i, 0)).Number;
      const double x = number == 0.0 ? 0.0 : number;
      uint64_t bits = 0;
      std::memcpy(&bits, &x, sizeof bits);
      bool added = false;
      const uint32_t index = firstNumber.FindOrAdd(bits, static_cast<uint32_t>(order.size()), added);
      count(i, index, added);
    }
  } else {
    // Lines of one text each: a text shared by many cells (a column of repeated words) is
    // looked up by where its characters lie, and its key is built only the first time.
    TIdMap sharedText;
    for (int32_t i = 0; i < lines; ++i) {
      const TCellValue& single = byCol ? grid.At(0, i) : grid.At(i, 0);
      const bool text = length == 1 && single.Kind == cvkText;
      const auto where = text ? static_cast<uint64_t>(reinterpret_cast<std::uintptr_t>(single.Text.data())) : 0;
      if (text) {
        const uint32_t known = sharedText.Find(where);
        if (known != TIdMap::None) {
          count(i, known, false);
          continue;
        }
      }
      std::u16string key;
      for (int32_t k = 0; k < length; ++k) {
        key += DistinctValueKey(byCol ? grid.At(k, i) : grid.At(i, k));
        key.push_back(u'\x01');
      }
      const auto [it, added] = first.try_emplace(std::move(key), static_cast<int32_t>(order.size()));
      count(i, static_cast<uint32_t>(it->second), added);
      bool stored = false;
      if (text) sharedText.FindOrAdd(where, static_cast<uint32_t>(it->second), stored);
    }
  }
  std::vector<int32_t> kept;
  for (std::size_t i = 0; i < order.size(); ++i)
    if (!exactlyOnce || counts[i] == 1) kept.push_back(order[i]);
  if (kept.empty()) return ErrorArg(ceCalc);
  return KeepLines(grid, kept, byCol);
}

// ---- SORT and SORTBY ----

// One key of a sort: the values of the lines to order, and the direction.
struct TSortKey {
  std::vector<TCellValue> Values;     // one per line, when the key owns them
  const TCellValue* First = nullptr;  // else line i's value is First[i * Stride] (a column of the grid)
  std::size_t Stride = 1;
  bool Descending = false;
  const TCellValue& At(int32_t ALine) const {
    return First ? First[static_cast<std::size_t>(ALine) * Stride] : Values[static_cast<std::size_t>(ALine)];
  }
};

// One key of numbers only (the usual case): the lines ordered by (number, line), which is the
// stable order, on a compact array (descending by the negated numbers).
bool SortedOrderOfNumbers(int32_t ALines, const std::vector<TSortKey>& AKeys, std::vector<int32_t>& AOrder) {
  if (AKeys.size() != 1) return false;
  const TSortKey& key = AKeys.front();
  std::vector<TKeyedLine> keyed;
  ReserveLarge(keyed, static_cast<std::size_t>(ALines));
  bool ordered = true;
  for (int32_t i = 0; i < ALines && ordered; ++i) {
    const TCellValue& v = key.At(i);
    if (v.Kind != cvkNumber) return false;
    uint64_t k = 0;
    ordered = OrderedKey(key.Descending ? -v.Number : v.Number, k);
    keyed.push_back({k, i});
  }
  if (ordered) {
    SortKeyedLines(keyed);
    for (int32_t i = 0; i < ALines; ++i) AOrder[static_cast<std::size_t>(i)] = keyed[static_cast<std::size_t>(i)].Line;
    return true;
  }
  keyed = std::vector<TKeyedLine>();
  std::vector<std::pair<double, int32_t>> items;
  ReserveLarge(items, static_cast<std::size_t>(ALines));
  items.resize(static_cast<std::size_t>(ALines));
  for (int32_t i = 0; i < ALines; ++i) {
    const TCellValue& v = key.At(i);
    if (v.Kind != cvkNumber) return false;
    items[static_cast<std::size_t>(i)] = {key.Descending ? -v.Number : v.Number, i};
  }
  std::sort(items.begin(), items.end(), [](const auto& A, const auto& B) {
    return A.first < B.first || (!(B.first < A.first) && A.second < B.second);
  });
  for (int32_t i = 0; i < ALines; ++i) AOrder[static_cast<std::size_t>(i)] = items[static_cast<std::size_t>(i)].second;
  return true;
}

// Where each line's value of a key stands in SORT's ascending order: values comparing equal
// ("a" and "A") share a rank, empty cells get EmptyRank. The distinct values are ordered once
// (texts by their collation keys), so a million lines over a thousand texts cost a thousand
// collation keys and integer comparisons, and never a collation per comparison.
constexpr uint32_t EmptyRank = UINT32_MAX;

std::vector<uint32_t> KeyRanks(int32_t ALines, const TSortKey& AKey) {
  std::vector<uint32_t> ranks;
  AssignLarge(ranks, static_cast<std::size_t>(ALines), EmptyRank);
  // Numbers, which come first, are ranked by sorting them with their lines.
  std::vector<std::pair<double, int32_t>> numbers;
  // Every other value: once per distinct value, the lines holding an index into distinct for now.
  struct TDistinct {
    const TCellValue* Value;
    std::string Collation;  // texts only
  };
  std::vector<TDistinct> distinct;
  ReserveLarge(numbers, static_cast<std::size_t>(ALines));  // only what is written is ever touched
  std::unordered_map<std::u16string_view, uint32_t> texts;
  // A text shared by many cells is found by where its characters lie before hashing them.
  TIdMap sharedTexts;
  uint32_t others[2 + 256];  // booleans, then errors by code
  std::fill(std::begin(others), std::end(others), EmptyRank);
  for (int32_t i = 0; i < ALines; ++i) {
    const TCellValue& v = AKey.At(i);
    uint32_t* slot = nullptr;
    switch (v.Kind) {
      case cvkEmpty: continue;
      case cvkNumber: numbers.emplace_back(v.Number == 0.0 ? 0.0 : v.Number, i); continue;
      case cvkText: {
        const auto where = static_cast<uint64_t>(reinterpret_cast<std::uintptr_t>(v.Text.data()));
        if (const uint32_t known = sharedTexts.Find(where); known != TIdMap::None) {
          ranks[static_cast<std::size_t>(i)] = known;
          continue;
        }
        slot = &texts.try_emplace(v.Text.View(), EmptyRank).first->second;
        if (*slot == EmptyRank) {
          *slot = static_cast<uint32_t>(distinct.size());
          distinct.push_back({&v, TextOrderKey(v.Text.View())});
        }
        bool added = false;
        sharedTexts.FindOrAdd(where, *slot, added);
        ranks[static_cast<std::size_t>(i)] = *slot;
        continue;
      }
      case cvkBoolean: slot = &others[v.BooleanValue ? 1 : 0]; break;
      case cvkError: slot = &others[2 + static_cast<uint8_t>(v.ErrorCode)]; break;
      default: slot = &others[2 + 255]; break;  // no other kind reaches a sort key
    }
    if (*slot == EmptyRank) {
      *slot = static_cast<uint32_t>(distinct.size());
      distinct.push_back({&v, v.Kind == cvkText ? TextOrderKey(v.Text.View()) : std::string()});
    }
    ranks[static_cast<std::size_t>(i)] = *slot;
  }
  // Numbers sort by their keys while none is NaN (numbers equal exactly when their keys are).
  bool ordered = true;
  std::vector<TKeyedLine> keyed;
  ReserveLarge(keyed, numbers.size());
  for (std::size_t k = 0; k < numbers.size() && ordered; ++k) {
    uint64_t key = 0;
    ordered = OrderedKey(numbers[k].first, key);
    keyed.push_back({key, numbers[k].second});
  }
  if (ordered) {
    SortKeyedLines(keyed);
    for (std::size_t k = 0; k < numbers.size(); ++k) numbers[k] = {NumberOfKey(keyed[k].Key), keyed[k].Line};
  } else {
    std::sort(numbers.begin(), numbers.end());
  }
  // The numbers' ranks are written last: until then a rank that is not EmptyRank is an index
  // into distinct.
  uint32_t numberRanks = 0;
  for (std::size_t k = 0; k < numbers.size(); ++k)
    if (k == 0 || numbers[k - 1].first != numbers[k].first) ++numberRanks;
  auto rankNumbers = [&] {
    uint32_t rank = 0;
    for (std::size_t k = 0; k < numbers.size(); ++k) {
      if (k > 0 && numbers[k - 1].first != numbers[k].first) ++rank;
      ranks[static_cast<std::size_t>(numbers[k].second)] = rank;
    }
  };
  if (distinct.empty()) {
    rankNumbers();
    return ranks;
  }
  uint32_t rank = numberRanks;
  auto compare = [](const TDistinct& A, const TDistinct& B) {
    if (A.Value->Kind == cvkText && B.Value->Kind == cvkText) return A.Collation.compare(B.Collation);
    return CompareSortValues(*A.Value, *B.Value);
  };
  std::vector<uint32_t> order(distinct.size());
  for (uint32_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&](uint32_t A, uint32_t B) { return compare(distinct[A], distinct[B]) < 0; });
  std::vector<uint32_t> rankOf(distinct.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k > 0 && compare(distinct[order[k - 1]], distinct[order[k]]) != 0) ++rank;
    rankOf[order[k]] = rank;
  }
  for (uint32_t& r : ranks)
    if (r != EmptyRank) r = rankOf[r];
  rankNumbers();
  return ranks;
}

// The line order: stable, by the keys in turn; empty cells last in either direction.
std::vector<int32_t> SortedOrder(int32_t ALines, const std::vector<TSortKey>& AKeys) {
  std::vector<int32_t> order;
  AssignLarge(order, static_cast<std::size_t>(ALines), 0);
  if (SortedOrderOfNumbers(ALines, AKeys, order)) return order;
  std::vector<std::vector<uint32_t>> ranks;
  // The keys' ranks folded into one number, most significant key first, while it fits: each key
  // has its distinct ranks and the empty cells' as one more, last in either direction.
  std::vector<TKeyedLine> combined;
  AssignLarge(combined, AKeys.size() > 1 ? static_cast<std::size_t>(ALines) : 0, TKeyedLine{0, 0});
  for (std::size_t i = 0; i < combined.size(); ++i) combined[i] = {0, static_cast<int32_t>(i)};
  bool fits = AKeys.size() > 1;
  uint64_t span = 1;
  for (const TSortKey& key : AKeys) {
    ranks.push_back(KeyRanks(ALines, key));
    uint32_t count = 0;
    for (uint32_t r : ranks.back())
      if (r != EmptyRank) count = std::max(count, r + 1);
    const uint64_t base = uint64_t{count} + 1;
    fits = fits && span <= (uint64_t{1} << 62) / base;
    if (fits) {
      span *= base;
      for (std::size_t i = 0; i < combined.size(); ++i) {
        const uint32_t r = ranks.back()[i];
        combined[i].Key = combined[i].Key * base + (r == EmptyRank ? count : key.Descending ? count - 1 - r : r);
      }
    }
    if (key.Descending)  // descending: the ranks reversed, empty cells still last
      for (uint32_t& r : ranks.back())
        if (r != EmptyRank) r = EmptyRank - 1 - r;
  }
  if (fits) {
    // The lines by combined rank, equal ones in line order: the stable order.
    SortKeyedLines(combined);
    for (int32_t i = 0; i < ALines; ++i)
      order[static_cast<std::size_t>(i)] = combined[static_cast<std::size_t>(i)].Line;
    return order;
  }
  if (ranks.size() == 1) {
    // The lines by rank, equal ones in line order: the stable order.
    std::vector<TKeyedLine> items;
    ReserveLarge(items, static_cast<std::size_t>(ALines));
    for (int32_t i = 0; i < ALines; ++i) items.push_back({ranks[0][static_cast<std::size_t>(i)], i});
    SortKeyedLines(items);
    for (int32_t i = 0; i < ALines; ++i) order[static_cast<std::size_t>(i)] = items[static_cast<std::size_t>(i)].Line;
    return order;
  }
  for (int32_t i = 0; i < ALines; ++i) order[static_cast<std::size_t>(i)] = i;
  std::stable_sort(order.begin(), order.end(), [&](int32_t A, int32_t B) {
    for (const std::vector<uint32_t>& key : ranks) {
      const uint32_t a = key[static_cast<std::size_t>(A)], b = key[static_cast<std::size_t>(B)];
      if (a != b) return a < b;
    }
    return false;
  });
  return order;
}

// A sort order argument value: 1 ascending, -1 descending; anything else fails.
bool ReadOrder(const TCellValue& AValue, TDateSystem ADates, bool& ADescending, TCellValue& AError) {
  double x = 0.0;
  if (AValue.Kind == cvkError) {
    AError = AValue;
    return false;
  }
  if (!TryValueToNumber(AValue, x, ADates) || (x != 1.0 && x != -1.0)) {
    AError = ErrorValue(ceValue);
    return false;
  }
  ADescending = x < 0.0;
  return true;
}

TFormulaArg Sort(const TFunctionCall& C) {
  TGrid grid;
  if (!ReadGrid(C.Arg(0), grid)) return ErrorArg(ceNum);
  const bool byCol = C.Number(3) != 0.0;
  const int32_t lines = byCol ? grid.Cols : grid.Rows, length = byCol ? grid.Rows : grid.Cols;
  // Sort indexes and orders may be arrays: one key per index, an order per key or one for all.
  std::vector<TCellValue> indexes = OmittedArg(C, 1) ? std::vector<TCellValue>{NumberValue(1.0)} : ReadCells(C.Arg(1));
  std::vector<TCellValue> orders = OmittedArg(C, 2) ? std::vector<TCellValue>{NumberValue(1.0)} : ReadCells(C.Arg(2));
  if (indexes.empty() || indexes.size() > 256 || (orders.size() != 1 && orders.size() != indexes.size()))
    return ErrorArg(ceValue);
  std::vector<TSortKey> keys;
  for (std::size_t k = 0; k < indexes.size(); ++k) {
    if (indexes[k].Kind == cvkError) return TFormulaArg::FromScalar(indexes[k]);
    double x = 0.0;
    if (!TryValueToNumber(indexes[k], x, C.DateSystem())) return ErrorArg(ceValue);
    const int64_t index = TruncToInt64(x);
    if (index < 1 || index > length) return ErrorArg(ceValue);
    TSortKey key;
    TCellValue error;
    if (!ReadOrder(orders[orders.size() == 1 ? 0 : k], C.DateSystem(), key.Descending, error))
      return TFormulaArg::FromScalar(error);
    // The key reads the grid's column (or row) in place.
    const int32_t at = static_cast<int32_t>(index - 1);
    key.First = byCol ? &grid.At(at, 0) : &grid.At(0, at);
    key.Stride = byCol ? 1 : static_cast<std::size_t>(grid.Cols);
    keys.push_back(std::move(key));
  }
  const std::vector<int32_t> order = SortedOrder(lines, keys);
  keys.clear();  // they point into the grid, whose cells now move into the result
  return PermuteLines(grid, order, byCol);
}

TFormulaArg SortBy(const TFunctionCall& C) {
  TGrid grid;
  if (!ReadGrid(C.Arg(0), grid)) return ErrorArg(ceNum);
  // The by arrays are all rows (sorting columns) or all columns (sorting rows).
  std::vector<TSortKey> keys;
  int byCol = -1;
  for (int32_t i = 1; i < C.Count(); i += 2) {
    const TFormulaArg& by = C.Arg(i);
    if (by.IsLambda) return ErrorArg(ceValue);
    const int32_t rows = by.IsRange ? by.RowCount : 1, cols = by.IsRange ? by.ColCount : 1;
    int thisByCol;
    if (cols == 1 && rows == grid.Rows && !(rows == 1 && byCol == 1)) thisByCol = 0;
    else if (rows == 1 && cols == grid.Cols) thisByCol = 1;
    else return ErrorArg(ceValue);
    if (byCol >= 0 && thisByCol != byCol) return ErrorArg(ceValue);
    byCol = thisByCol;
    TSortKey key;
    key.Values = ReadCells(by);
    if (!OmittedArg(C, i + 1)) {
      TCellValue error;
      if (!ReadOrder(C.Arg(i + 1).First(), C.DateSystem(), key.Descending, error))
        return TFormulaArg::FromScalar(error);
    }
    keys.push_back(std::move(key));
  }
  const bool sortCols = byCol == 1;
  const std::vector<int32_t> order = SortedOrder(sortCols ? grid.Cols : grid.Rows, keys);
  return PermuteLines(grid, order, sortCols);
}

// ---- reshaping ----

TFormulaArg Transpose(const TFunctionCall& C) {
  TGrid grid;
  if (!ReadGrid(C.Arg(0), grid)) return ErrorArg(ceNum);
  std::vector<TCellValue> cells;
  cells.reserve(grid.Cells.size());
  for (int32_t c = 0; c < grid.Cols; ++c)
    for (int32_t r = 0; r < grid.Rows; ++r) cells.push_back(grid.At(r, c));
  return Result(std::move(cells), grid.Cols, grid.Rows);
}

template <bool Vertical>
TFormulaArg Stack(const TFunctionCall& C) {
  int64_t rows = 0, cols = 0;
  for (const TFormulaArg& a : C.Args()) {
    if (a.IsLambda) return ErrorArg(ceValue);
    const int64_t r = a.IsRange ? a.RowCount : 1, c = a.IsRange ? a.ColCount : 1;
    if (Vertical) {
      rows += r;
      cols = std::max(cols, c);
    } else {
      rows = std::max(rows, r);
      cols += c;
    }
    if (ArrayTooLarge(rows, cols)) return ErrorArg(ceNum);
  }
  std::vector<TCellValue> cells(static_cast<std::size_t>(rows * cols), ErrorValue(ceNA));
  int64_t offset = 0;
  for (const TFormulaArg& a : C.Args()) {
    const std::vector<TCellValue> part = ReadCells(a);
    const int64_t r = a.IsRange ? a.RowCount : 1, c = a.IsRange ? a.ColCount : 1;
    for (int64_t i = 0; i < r; ++i)
      for (int64_t k = 0; k < c; ++k) {
        const int64_t row = Vertical ? offset + i : i, col = Vertical ? k : offset + k;
        cells[static_cast<std::size_t>(row * cols + col)] = part[static_cast<std::size_t>(i * c + k)];
      }
    offset += Vertical ? r : c;
  }
  return Result(std::move(cells), rows, cols);
}

// TOROW and TOCOL: ignore 0 keeps every cell, 1 skips empty cells, 2 errors, 3 both.
template <bool ToColumn>
TFormulaArg Flatten(const TFunctionCall& C) {
  TGrid grid;
  if (!ReadGrid(C.Arg(0), grid)) return ErrorArg(ceNum);
  const int64_t ignore = OmittedArg(C, 1) ? 0 : C.Integer(1, 0);
  if (ignore < 0 || ignore > 3) return ErrorArg(ceValue);
  const bool byColumn = C.Number(2) != 0.0;
  std::vector<TCellValue> cells;
  cells.reserve(grid.Cells.size());
  const int32_t outer = byColumn ? grid.Cols : grid.Rows, inner = byColumn ? grid.Rows : grid.Cols;
  for (int32_t i = 0; i < outer; ++i)
    for (int32_t k = 0; k < inner; ++k) {
      const TCellValue& v = byColumn ? grid.At(k, i) : grid.At(i, k);
      if ((ignore & 1) && v.Kind == cvkEmpty) continue;
      if ((ignore & 2) && v.Kind == cvkError) continue;
      cells.push_back(v);
    }
  const int64_t n = static_cast<int64_t>(cells.size());
  return ToColumn ? Result(std::move(cells), n, 1) : Result(std::move(cells), 1, n);
}

// The first ACount lines (from the end when negative), cut to ALines: [AFrom, AFrom + ATaken).
void TakeRange(int64_t ACount, int32_t ALines, int32_t& AFrom, int32_t& ATaken) {
  const int64_t n = std::min<int64_t>(ACount < 0 ? -ACount : ACount, ALines);
  ATaken = static_cast<int32_t>(n);
  AFrom = ACount < 0 ? ALines - ATaken : 0;
}

TFormulaArg Slice(const TGrid& AGrid, int32_t ARow, int32_t ARows, int32_t ACol, int32_t ACols) {
  std::vector<int32_t> lines(static_cast<std::size_t>(ARows));
  for (int32_t i = 0; i < ARows; ++i) lines[static_cast<std::size_t>(i)] = ARow + i;
  TGrid cut;
  cut.Rows = AGrid.Rows;
  cut.Cols = ACols;
  cut.Cells.reserve(static_cast<std::size_t>(AGrid.Rows) * static_cast<std::size_t>(ACols));
  for (int32_t r = 0; r < AGrid.Rows; ++r)
    for (int32_t c = 0; c < ACols; ++c) cut.Cells.push_back(AGrid.At(r, ACol + c));
  return PickLines(cut, lines, false);
}

TFormulaArg Take(const TFunctionCall& C) {
  TGrid grid;
  if (!ReadGrid(C.Arg(0), grid)) return ErrorArg(ceNum);
  const bool allRows = OmittedArg(C, 1), allCols = OmittedArg(C, 2);
  if (allRows && allCols) return ErrorArg(ceValue);
  const int64_t rows = LineCount(C, 1, grid.Rows), cols = LineCount(C, 2, grid.Cols);
  // Taking no line leaves the empty array.
  if (rows == 0 || cols == 0) return ErrorArg(ceCalc);
  int32_t r0, nr, c0, nc;
  TakeRange(rows, grid.Rows, r0, nr);
  TakeRange(cols, grid.Cols, c0, nc);
  if (nr == 0 || nc == 0) return ErrorArg(ceCalc);
  return Slice(grid, r0, nr, c0, nc);
}

TFormulaArg Drop(const TFunctionCall& C) {
  TGrid grid;
  if (!ReadGrid(C.Arg(0), grid)) return ErrorArg(ceNum);
  const int64_t rows = LineCount(C, 1, 0), cols = LineCount(C, 2, 0);
  // Dropping n lines keeps the other |lines| - n, from the other end.
  auto keep = [](int64_t ADrop, int32_t ALines, int32_t& AFrom, int32_t& ACount) {
    const int64_t n = std::min<int64_t>(ADrop < 0 ? -ADrop : ADrop, ALines);
    ACount = static_cast<int32_t>(ALines - n);
    AFrom = ADrop > 0 ? static_cast<int32_t>(n) : 0;
  };
  int32_t r0, nr, c0, nc;
  keep(rows, grid.Rows, r0, nr);
  keep(cols, grid.Cols, c0, nc);
  if (nr == 0 || nc == 0) return ErrorArg(ceCalc);  // everything dropped: the empty array
  return Slice(grid, r0, nr, c0, nc);
}

TFormulaArg Expand(const TFunctionCall& C) {
  const TFormulaArg& array = C.Arg(0);
  if (array.IsLambda) return ErrorArg(ceValue);
  const int64_t arrayRows = array.IsRange ? array.RowCount : 1, arrayCols = array.IsRange ? array.ColCount : 1;
  const int64_t rows = OmittedArg(C, 1) ? arrayRows : C.Integer(1, 0);
  const int64_t cols = OmittedArg(C, 2) ? arrayCols : C.Integer(2, 0);
  if (rows < arrayRows || cols < arrayCols) return ErrorArg(ceValue);
  if (ArrayTooLarge(rows, cols)) return ErrorArg(ceNum);
  const TCellValue pad = OmittedArg(C, 3) ? ErrorValue(ceNA) : C.Arg(3).First();
  std::vector<TCellValue> cells(static_cast<std::size_t>(rows * cols), pad);
  const std::vector<TCellValue> part = ReadCells(array);
  for (int64_t r = 0; r < arrayRows; ++r)
    for (int64_t c = 0; c < arrayCols; ++c)
      cells[static_cast<std::size_t>(r * cols + c)] = part[static_cast<std::size_t>(r * arrayCols + c)];
  return Result(std::move(cells), rows, cols);
}

template <bool Columns>
TFormulaArg ChooseLines(const TFunctionCall& C) {
  TGrid grid;
  if (!ReadGrid(C.Arg(0), grid)) return ErrorArg(ceNum);
  const int32_t lines = Columns ? grid.Cols : grid.Rows;
  std::vector<int32_t> chosen;
  for (int32_t i = 1; i < C.Count(); ++i) {
    if (C.Arg(i).IsLambda) return ErrorArg(ceValue);
    if (ArrayTooLarge(C.Arg(i).CellCount(), 1)) return ErrorArg(ceNum);
    for (const TCellValue& v : ReadCells(C.Arg(i))) {
      if (v.Kind == cvkError) return TFormulaArg::FromScalar(v);
      double x = 0.0;
      if (!TryValueToNumber(v, x, C.DateSystem())) return ErrorArg(ceValue);
      const int64_t n = TruncToInt64(x);
      if (n == 0 || n > lines || n < -static_cast<int64_t>(lines)) return ErrorArg(ceValue);
      chosen.push_back(static_cast<int32_t>(n > 0 ? n - 1 : lines + n));
      if (ArrayTooLarge(static_cast<int64_t>(chosen.size()), 1)) return ErrorArg(ceNum);
    }
  }
  return PickLines(grid, chosen, Columns);
}

// ---- random numbers and wrapping ----

TFormulaArg RandArray(const TFunctionCall& C) {
  const int64_t rows = OmittedArg(C, 0) ? 1 : C.Integer(0, 1), cols = OmittedArg(C, 1) ? 1 : C.Integer(1, 1);
  const double low = OmittedArg(C, 2) ? 0.0 : C.Number(2, 0.0), high = OmittedArg(C, 3) ? 1.0 : C.Number(3, 1.0);
  const bool whole = C.Number(4) != 0.0;
  if (rows < 1 || cols < 1 || low > high) return ErrorArg(ceValue);
  if (whole && (low != std::trunc(low) || high != std::trunc(high) || std::fabs(low) > 9e15 || std::fabs(high) > 9e15))
    return ErrorArg(ceValue);
  if (ArrayTooLarge(rows, cols)) return ErrorArg(ceNum);
  std::vector<TCellValue> cells;
  cells.reserve(static_cast<std::size_t>(rows * cols));
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int64_t> integers(whole ? static_cast<int64_t>(low) : 0,
                                                  whole ? static_cast<int64_t>(high) : 0);
  std::mt19937_64& random = C.Eval().Random();
  for (int64_t i = 0; i < rows * cols; ++i)
    cells.push_back(NumberValue(whole ? static_cast<double>(integers(random)) : low + unit(random) * (high - low)));
  return Result(std::move(cells), rows, cols);
}

// WRAPROWS and WRAPCOLS: a row or a column cut into lines of ACount values, the last padded.
template <bool IntoColumns>
TFormulaArg Wrap(const TFunctionCall& C) {
  TGrid grid;
  if (!ReadGrid(C.Arg(0), grid)) return ErrorArg(ceNum);
  if (grid.Rows != 1 && grid.Cols != 1) return ErrorArg(ceValue);
  const int64_t count = C.Integer(1, 0);
  if (count < 1) return ErrorArg(ceNum);
  if (ArrayTooLarge(count, 1)) return ErrorArg(ceNum);
  const int64_t n = static_cast<int64_t>(grid.Cells.size()), per = count;
  const int64_t lines = (n + per - 1) / per;
  const int64_t rows = IntoColumns ? per : lines, cols = IntoColumns ? lines : per;
  if (ArrayTooLarge(rows, cols)) return ErrorArg(ceNum);
  const TCellValue pad = OmittedArg(C, 2) ? ErrorValue(ceNA) : C.Arg(2).First();
  std::vector<TCellValue> cells(static_cast<std::size_t>(rows * cols), pad);
  for (int64_t i = 0; i < n; ++i) {
    const int64_t line = i / per, pos = i % per;
    const int64_t r = IntoColumns ? pos : line, c = IntoColumns ? line : pos;
    cells[static_cast<std::size_t>(r * cols + c)] = grid.Cells[static_cast<std::size_t>(i)];
  }
  return Result(std::move(cells), rows, cols);
}

constexpr TFunctionSpec DynamicArrayTable[] = {
    {u"UNIQUE", 1, 3, NumArgs(1, 2), fnfOmittedIsDefault | fnfNewer, nullptr, Unique},
    {u"SORT", 1, 4, NumArgs(3), fnfOmittedIsDefault, nullptr, Sort},
    {u"SORTBY", 2, Unlimited, 0, fnfOmittedIsDefault | fnfNewer, nullptr, SortBy},
    {u"TRANSPOSE", 1, 1, 0, fnfNone, nullptr, Transpose},
    {u"HSTACK", 1, Unlimited, 0, fnfNewer, nullptr, Stack<false>},
    {u"VSTACK", 1, Unlimited, 0, fnfNewer, nullptr, Stack<true>},
    {u"TOROW", 1, 3, NumArgs(1, 2), fnfOmittedIsDefault | fnfNewer, nullptr, Flatten<false>},
    {u"TOCOL", 1, 3, NumArgs(1, 2), fnfOmittedIsDefault | fnfNewer, nullptr, Flatten<true>},
    {u"TAKE", 2, 3, NumArgs(1, 2), fnfOmittedIsDefault | fnfNewer, nullptr, Take},
    {u"DROP", 2, 3, NumArgs(1, 2), fnfOmittedIsDefault | fnfNewer, nullptr, Drop},
    {u"EXPAND", 2, 4, NumArgs(1, 2), fnfOmittedIsDefault | fnfNewer, nullptr, Expand},
    {u"CHOOSEROWS", 2, Unlimited, 0, fnfNewer, nullptr, ChooseLines<false>},
    {u"CHOOSECOLS", 2, Unlimited, 0, fnfNewer, nullptr, ChooseLines<true>},
    {u"RANDARRAY", 0, 5, NumArgs(0, 1, 2, 3, 4), fnfVolatile | fnfOmittedIsDefault | fnfNewer, nullptr, RandArray},
    {u"WRAPROWS", 2, 3, NumArgs(1), fnfOmittedIsDefault | fnfNewer, nullptr, Wrap<false>},
    {u"WRAPCOLS", 2, 3, NumArgs(1), fnfOmittedIsDefault | fnfNewer, nullptr, Wrap<true>},
};

}  // namespace

std::span<const TFunctionSpec> DynamicArrayFunctions() noexcept { return DynamicArrayTable; }

}  // namespace Quadrivon::Builtins
