// Argument records, the evaluation context, function names and the core dispatcher.

#include "Quadrivon.Formula.Builtins.hpp"
#include "Quadrivon.Formula.Compat.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "Quadrivon.Formula.Builtins.Internal.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

// A block's values row by row, shared by the copies of an argument. A view (FViewSheet set)
// has none: it reads the sheet's rectangle OriginCol/OriginRow + RowCount x ColCount in place.
struct TFormulaArg::TBlock {
  std::vector<TCellValue> Cells;
};

namespace Builtins {

TSpillCellCursor::TSpillCellCursor(const TWorksheet& ASheet, const TCellRange& ARect) : FRect(ARect) {
  ASheet.Spills().CollectMeeting(ARect, FSpills);  // row by row of their anchors
  if (FSpills.empty()) return;
  FRow = ARect.StartRow;
  FCol = ARect.StartCol;
  FIndex = 0;
  Activate();
  Settle();
}

void TSpillCellCursor::Activate() {
  std::erase_if(FActive, [this](const TSpillRange* s) { return s->EndRow < FRow; });
  for (; FPending < FSpills.size() && FSpills[FPending]->AnchorRow <= FRow; ++FPending) {
    const TSpillRange* s = FSpills[FPending];
    if (s->EndRow < FRow) continue;
    const auto at = std::upper_bound(FActive.begin(), FActive.end(), s, [](const TSpillRange* A, const TSpillRange* B) {
      return A->AnchorCol != B->AnchorCol ? A->AnchorCol < B->AnchorCol : A->AnchorRow < B->AnchorRow;
    });
    FActive.insert(at, s);
  }
}

int32_t TSpillCellCursor::SameValueCols(int32_t ALastCol) const noexcept {
  const TSpillRange& s = *FSpill;
  const int32_t last = std::min({s.EndCol, FRect.EndCol, ALastCol});
  if (last <= FCol) return 1;
  // A legacy block repeats a single column across, and shows "#N/A" past a smaller result.
  const bool constant = s.Repeats && (s.ValueCols == 1 || FCol - s.AnchorCol >= s.ValueCols ||
                                      (s.ValueRows != 1 && FRow - s.AnchorRow >= s.ValueRows));
  return constant ? last - FCol + 1 : 1;
}

int32_t TSpillCellCursor::SameRows(int32_t ALastRow) const noexcept {
  int64_t last = std::min(ALastRow, FRect.EndRow);
  if (FPending < FSpills.size())  // the next spill begins below
    last = std::min<int64_t>(last, FSpills[FPending]->AnchorRow - 1);
  for (const TSpillRange* s : FActive) {
    // A legacy block repeats its one row of result, or "#N/A" below a taller one; the anchor's
    // row holds the anchor, a cell of its own.
    const bool repeats = s->Repeats && s->AnchorRow < FRow && (s->ValueRows == 1 || FRow - s->AnchorRow >= s->ValueRows);
    if (!repeats) return 1;
    last = std::min<int64_t>(last, s->EndRow);
  }
  return static_cast<int32_t>(std::max<int64_t>(last - FRow + 1, 1));
}

void TSpillCellCursor::MoveToRow(int32_t ARow) {
  if (ARow < FRow) {  // back: the spills are taken up again from the first
    FActive.clear();
    FPending = 0;
  }
  FRow = ARow;
  FCol = FRect.StartCol;
  FIndex = 0;
  Activate();
  Settle();
}

void TSpillCellCursor::Skip(int32_t ACols) {
  FCol += ACols;
  Settle();
}

void TSpillCellCursor::Settle() {
  FSpill = nullptr;
  while (FRow <= FRect.EndRow) {
    // The spills of the row from FIndex on, in column order.
    for (; FIndex < FActive.size(); ++FIndex) {
      const TSpillRange& s = *FActive[FIndex];
      const int32_t last = std::min(s.EndCol, FRect.EndCol);
      FCol = std::max({FCol, s.AnchorCol, FRect.StartCol});
      if (FCol == s.AnchorCol && FRow == s.AnchorRow) ++FCol;  // an anchor shows its own result
      if (FCol <= last) {
        FSpill = &s;
        return;
      }
    }
    // The next row any spill covers.
    int64_t next = int64_t{FRect.EndRow} + 1;
    if (FPending < FSpills.size()) next = std::min<int64_t>(next, FSpills[FPending]->AnchorRow);
    if (std::any_of(FActive.begin(), FActive.end(), [this](const TSpillRange* s) { return s->EndRow > FRow; }))
      next = std::min<int64_t>(next, int64_t{FRow} + 1);
    FRow = static_cast<int32_t>(next);
    FCol = FRect.StartCol;
    FIndex = 0;
    if (FRow <= FRect.EndRow) Activate();
  }
}

namespace {

// The binary order of magnitude [ALow, AHigh) holding the non-negative AValue, whose doubles are
// the multiples of 2^AUnitExponent; below the smallest normal number, the subnormal ones.
void BinadeOf(double AValue, double& ALow, double& AHigh, int& AUnitExponent) noexcept {
  if (AValue < std::numeric_limits<double>::min()) {
    ALow = 0.0;
    AHigh = std::numeric_limits<double>::min();
    AUnitExponent = std::numeric_limits<double>::min_exponent - std::numeric_limits<double>::digits;  // -1074
    return;
  }
  int exponent = 0;
  std::frexp(AValue, &exponent);  // AValue in [2^(exponent-1), 2^exponent)
  ALow = std::ldexp(1.0, exponent - 1);
  AHigh = std::ldexp(1.0, exponent);
  AUnitExponent = exponent - std::numeric_limits<double>::digits;
}

}  // namespace

// Within a binade [L, H) whose doubles are the multiples of u, a sum s in it and an exact s + v
// in [L, H] round to the multiple of u nearest s + v, ties to the even one: s moves by the same
// multiple of u at each addition, once s is even where a tie can occur, that is once s is itself
// the result of such a rounding. So two real additions that stay strictly inside the binade
// (the second starting from such a result) give the step; the sums then follow it as long as
// they stay strictly inside, which keeps each exact s + v within [L, H]. A sum below 0 is
// mirrored. A step of 0 (a value too small to move the sum) ends the work at once.
double AddRepeated(double ASum, double AValue, int64_t ACount) noexcept {
  while (ACount > 0) {
    if (!std::isfinite(ASum) || !std::isfinite(AValue) || ACount < 3) {
      ASum += AValue;
      --ACount;
      continue;
    }
    const double first = ASum + AValue, second = first + AValue;
    if (std::bit_cast<uint64_t>(first) == std::bit_cast<uint64_t>(ASum)) return ASum;  // the value does not move it
    const bool mirrored = std::signbit(first);
    const double s = mirrored ? -first : first, t = mirrored ? -second : second;
    double low = 0, high = 0;
    int unit = 0;
    BinadeOf(std::fabs(ASum), low, high, unit);
    bool inside = !std::signbit(ASum) == !mirrored && std::fabs(ASum) >= low && s > low && s < high && t > low &&
                  t < high;
    if (!inside) {
      ASum = first;
      --ACount;
      continue;
    }
    // Counted in units of the binade: exact, as every number here is a multiple of 2^unit
    // below 2^54 of them.
    // The top binade's upper bound is 2^1024, infinite as a double: a normal binade spans twice
    // its lower bound, which is finite.
    const auto from = static_cast<int64_t>(std::ldexp(s, -unit));
    const auto step = static_cast<int64_t>(std::ldexp(t, -unit)) - from;
    const auto lowUnits = static_cast<int64_t>(std::ldexp(low, -unit));
    const int64_t highUnits = low > 0 ? 2 * lowUnits : static_cast<int64_t>(std::ldexp(high, -unit));
    int64_t steps = ACount - 1;  // additions after the first
    if (step > 0)
      steps = std::min(steps, (highUnits - 1 - from) / step);
    else if (step < 0)
      steps = std::min(steps, (from - lowUnits - 1) / -step);
    const double reached = std::ldexp(static_cast<double>(from + steps * step), unit);
    ASum = mirrored ? -reached : reached;
    ACount -= 1 + steps;
  }
  return ASum;
}

namespace {

// The exponent of the lowest set bit of a finite non-zero AValue: it is a multiple of 2^that.
int LowestBitExponent(double AValue) noexcept {
  int exponent = 0;
  const double fraction = std::frexp(std::fabs(AValue), &exponent);
  const auto mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
  return exponent - 53 + std::countr_zero(mantissa);
}

// Where every number met (the sum, the values, each sum on the way) is a multiple of one power of
// two 2^e below 2^53 of them, every addition is exact: a row moves the sum by its exact total.
// Adds as many rows as keep every partial sum exactly so (at least one, when any); 0 when the
// numbers do not allow it.
int64_t AddExactRows(double& ASum, std::span<const TRowNumber> ARow, int64_t ATimes) noexcept {
  using TBig = __int128;
  constexpr TBig Limit = TBig(1) << 53;
  int e = std::numeric_limits<int>::max();
  bool allNegativeZeros = true;
  for (const TRowNumber& n : ARow) {
    if (!std::isfinite(n.Value)) return 0;
    if (n.Value != 0.0) e = std::min(e, LowestBitExponent(n.Value));
    allNegativeZeros = allNegativeZeros && n.Value == 0.0 && std::signbit(n.Value);
  }
  if (!std::isfinite(ASum)) return 0;
  if (ASum != 0.0) e = std::min(e, LowestBitExponent(ASum));
  if (e == std::numeric_limits<int>::max()) {  // zeros only: +0 unless -0 meets only -0
    ASum = std::signbit(ASum) && allNegativeZeros ? -0.0 : 0.0;
    return ATimes;
  }
  auto units = [&](double AValue, TBig& AUnits) {
    const double scaled = std::ldexp(AValue, -e);
    if (!(std::fabs(scaled) < 0x1p53)) return false;
    AUnits = static_cast<TBig>(static_cast<int64_t>(scaled));
    return true;
  };
  TBig start = 0, offset = 0, lowest = 0, highest = 0;
  if (!units(ASum, start)) return 0;
  for (const TRowNumber& n : ARow) {
    TBig value = 0;
    if (!units(n.Value, value)) return 0;
    offset += value * n.Count;  // partial sums of a run lie between its ends
    lowest = std::min(lowest, offset);
    highest = std::max(highest, offset);
  }
  if (start + highest >= Limit || start + lowest <= -Limit) return 0;
  // Row j (from 0) reaches start + j * total + [lowest, highest].
  const TBig total = offset;
  TBig rows = ATimes;
  if (total > 0) rows = std::min(rows, (Limit - 1 - start - highest) / total + 1);
  else if (total < 0) rows = std::min(rows, (start + lowest + Limit - 1) / -total + 1);
  const TBig reached = start + rows * total;
  ASum = reached == 0 ? 0.0 : std::ldexp(static_cast<double>(static_cast<int64_t>(reached)), e);
  return static_cast<int64_t>(rows);
}

}  // namespace

namespace {

// A sum or product taken row after row: a row that leaves it as it was, or brings it back to
// where it was a row before, settles every row after it at once.
class TRowSteps {
 public:
  // ANext is what one more row made of ACurrent, ARowsLeft rows being left before it: true, with
  // the state after all of them in AResult, once they are settled.
  bool Settled(double ACurrent, double ANext, int64_t ARowsLeft, double& AResult) {
    if (std::bit_cast<uint64_t>(ANext) == std::bit_cast<uint64_t>(ACurrent)) {  // a fixed point
      AResult = ACurrent;
      return true;
    }
    if (FHasBefore && std::bit_cast<uint64_t>(ANext) == std::bit_cast<uint64_t>(FBefore)) {  // a cycle of two
      AResult = (ARowsLeft - 1) % 2 == 0 ? ANext : ACurrent;
      return true;
    }
    Note(ACurrent);
    return false;
  }
  // ACurrent was followed by one row, seen otherwise.
  void Note(double ACurrent) noexcept {
    FBefore = ACurrent;
    FHasBefore = true;
  }
  void Forget() noexcept { FHasBefore = false; }

 private:
  double FBefore = 0.0;
  bool FHasBefore = false;
};

}  // namespace

// Rows are added exactly while the numbers allow (integers, above all); then binade by binade:
// while every partial sum of a row stays strictly inside the binary order of magnitude of the
// sum, each addition rounds to a multiple of its unit u, and adding v to s = m * u gives
// m + round(v / u) units, but for a tie, which goes to the even one and so depends only on the
// parity of m. A row thus moves m by D(parity of m): by an even D for ever after, or, by odd D0
// and D1 in turns, by D0 + D1 every two rows. Two rows simulated give the period and the range
// of the partial sums within it; the sum then jumps over the periods that keep that range inside
// the binade. Rows that cross a binade are added one by one, a fixed point or a cycle of two
// ending the work at once; past MaxCellByCellWalk cells added so, ETooManyCells.
double AddRowRepeated(double ASum, std::span<const TRowNumber> ARow, int64_t ATimes) {
  int64_t cells = 0;
  for (const TRowNumber& n : ARow) cells += n.Count;
  auto addRow = [&](double AStart) {
    for (const TRowNumber& n : ARow) AStart = AddRepeated(AStart, n.Value, n.Count);
    return AStart;
  };
  int64_t work = 0;
  auto spend = [&](int64_t ACells) {
    if ((work += ACells) > MaxCellByCellWalk) throw ETooManyCells();
  };
  TRowSteps steps;
  while (ATimes > 0) {
    if (const int64_t rows = AddExactRows(ASum, ARow, ATimes); rows > 0) {
      ATimes -= rows;
      steps.Forget();
      continue;
    }
    if (ATimes >= 3 && std::isfinite(ASum) && ASum != 0.0) {
      double low = 0, high = 0;
      int unit = 0;
      BinadeOf(std::fabs(ASum), low, high, unit);
      const bool negative = std::signbit(ASum);
      const auto lowUnits = static_cast<int64_t>(std::ldexp(low, -unit));
      const int64_t highUnits = low > 0 ? 2 * lowUnits : static_cast<int64_t>(std::ldexp(high, -unit));
      auto unitsOf = [&](double AValue) { return static_cast<int64_t>(std::ldexp(std::fabs(AValue), -unit)); };
      // One row from AStart: its end, and whether every partial sum stayed strictly inside the
      // binade, with their range in units from AFrom.
      auto row = [&](double AStart, int64_t AFrom, double& AEnd, int64_t& ALowest, int64_t& AHighest) {
        spend(cells);
        ALowest = AHighest = unitsOf(AStart) - AFrom;
        double s = AStart;
        bool inside = true;
        for (const TRowNumber& n : ARow) {
          s = AddRepeated(s, n.Value, n.Count);
          inside = inside && std::isfinite(s) && std::signbit(s) == negative && std::fabs(s) > low && std::fabs(s) < high;
          if (!inside) continue;
          const int64_t at = unitsOf(s) - AFrom;
          ALowest = std::min(ALowest, at);
          AHighest = std::max(AHighest, at);
        }
        AEnd = s;
        return inside;
      };
      const int64_t m = unitsOf(ASum);
      double end = 0.0, second = 0.0;
      int64_t lowest = 0, highest = 0, lowest2 = 0, highest2 = 0;
      if (!row(ASum, m, end, lowest, highest)) {
        steps.Note(ASum);
        ASum = end;
        --ATimes;
        continue;
      }
      int64_t delta = unitsOf(end) - m, period = 1;
      if (delta % 2 != 0) {
        const bool inside = row(end, m, second, lowest2, highest2);
        if (!inside || (unitsOf(second) - unitsOf(end)) % 2 == 0) {  // the parity settles after one row
          steps.Note(ASum);
          ASum = end;
          --ATimes;
          continue;
        }
        lowest = std::min(lowest, lowest2);
        highest = std::max(highest, highest2);
        delta = unitsOf(second) - m;
        period = 2;
      }
      int64_t periods = ATimes / period;
      if (delta > 0) periods = std::min(periods, (highUnits - 1 - m - highest) / delta + 1);
      else if (delta < 0) periods = std::min(periods, (m + lowest - lowUnits - 1) / -delta + 1);
      if (periods >= 1) {
        const double reached = std::ldexp(static_cast<double>(m + periods * delta), unit);
        ASum = negative ? -reached : reached;
        ATimes -= periods * period;
        steps.Forget();
        continue;
      }
    }
    spend(cells);
    const double next = addRow(ASum);
    if (double settled = 0.0; steps.Settled(ASum, next, ATimes, settled)) return settled;
    ASum = next;
    --ATimes;
  }
  return ASum;
}

namespace {

using TWide = unsigned __int128;
constexpr int64_t MantissaLow = int64_t{1} << 52, MantissaHigh = int64_t{1} << 53;

// The magnitude of a normal double as AMantissa * 2^AExponent, AMantissa in [2^52, 2^53).
void SplitNormal(double AValue, int64_t& AMantissa, int& AExponent) noexcept {
  int exponent = 0;
  const double fraction = std::frexp(std::fabs(AValue), &exponent);
  AMantissa = static_cast<int64_t>(std::ldexp(fraction, 53));
  AExponent = exponent - 53;
}

// AMantissa * AFactor / 2^AShift rounded to an integer, ties to the even one: the mantissa a
// product takes where it stays on its multiplicand's grid.
int64_t RoundedProduct(int64_t AMantissa, int64_t AFactor, int AShift) noexcept {
  const TWide product = TWide(static_cast<uint64_t>(AMantissa)) * static_cast<uint64_t>(AFactor);
  const TWide whole = product >> AShift, rest = product & ((TWide(1) << AShift) - 1), half = TWide(1) << (AShift - 1);
  return static_cast<int64_t>(whole + (rest > half || (rest == half && (whole & 1) != 0) ? 1 : 0));
}

// The work (a multiplication or a probe of a jump costs one) after which the rest of a run's
// product is taken as a power: some milliseconds.
constexpr int64_t MaxProductWork = int64_t{1} << 22;

}  // namespace

// A product m * 2^q (m the mantissa) times a factor of [0.5, 2) whose result stays in the binary
// order of magnitude of m, strictly inside it, is round(m * c) * 2^q, c the factor: the mantissa
// moves by g(m) = round(m * c) - m, which changes monotonically as m moves. So while g keeps its
// value k the mantissas step by k: the last step with the same k is found by doubling, then
// halving (exact integer arithmetic), and the product jumps there. A factor near 1 moves the
// mantissa by the same k for many steps. Where k changes at almost every step, jumps are tried
// ever more rarely; where the product then neither settles nor leaves the range of doubles within
// the bound of work, the rest of the run is AProduct * AFactor^ACount by std::pow, within an ulp
// or two of the true power, which the one-by-one product does not keep either.
double MultiplyRepeated(double AProduct, double AFactor, int64_t ACount) noexcept {
  int64_t work = 0, plain = 0, backoff = 1;
  const double size = std::fabs(AFactor);
  const bool jumps = std::isnormal(AFactor) && size >= 0.5 && size < 2.0;
  int64_t factor = 0;
  int factorExponent = 0;
  if (jumps) SplitNormal(AFactor, factor, factorExponent);
  const int shift = -factorExponent;  // 52 or 53
  while (ACount > 0) {
    if (std::isnan(AProduct)) return AProduct;
    const double once = AProduct * AFactor, twice = once * AFactor;
    if (std::bit_cast<uint64_t>(twice) == std::bit_cast<uint64_t>(AProduct))  // back where it was: a cycle of 1 or 2
      return ACount % 2 == 0 ? AProduct : once;
    if (work > MaxProductWork) return AProduct * std::pow(AFactor, static_cast<double>(ACount));
    ++work;
    if (plain > 0) {
      --plain;
    } else if (jumps && ACount >= 3 && std::isnormal(AProduct)) {
      int64_t m = 0;
      int exponent = 0;
      SplitNormal(AProduct, m, exponent);
      const int64_t k = RoundedProduct(m, factor, shift) - m;
      // t steps of k from m: each moves the mantissa by k and stays strictly inside the binade.
      auto holds = [&](int64_t t) {
        const int64_t last = m + (t - 1) * k, reached = last + k;
        ++work;
        return reached > MantissaLow && reached < MantissaHigh && RoundedProduct(last, factor, shift) - last == k;
      };
      if (k != 0 && holds(1)) {
        // Doubling first: where k changes at once, that costs one probe more than a step.
        const int64_t most = std::min<int64_t>(ACount, MantissaHigh / (k < 0 ? -k : k) + 1);
        int64_t lo = 1, hi = most;
        while (lo < most) {
          const int64_t next = std::min(most, 2 * lo);
          if (!holds(next)) {
            hi = next - 1;
            break;
          }
          lo = next;
        }
        while (lo < hi) {
          const int64_t mid = lo + (hi - lo + 1) / 2;
          if (holds(mid)) lo = mid;
          else hi = mid - 1;
        }
        // After a jump of one step, a while of plain steps before the next try, longer each time.
        if (lo > 1) {
          backoff = 1;
        } else {
          plain = backoff;
          backoff = std::min<int64_t>(2 * backoff, 1 << 12);
        }
        const double magnitude = std::ldexp(static_cast<double>(m + lo * k), exponent);
        const bool negative = std::signbit(AProduct) != (std::signbit(AFactor) && lo % 2 == 1);
        AProduct = negative ? -magnitude : magnitude;
        ACount -= lo;
        continue;
      }
      plain = backoff;
      backoff = std::min<int64_t>(2 * backoff, 1 << 12);
    }
    AProduct = once;
    --ACount;
  }
  return AProduct;
}

double MultiplyRowRepeated(double AProduct, std::span<const TRowNumber> ARow, int64_t ATimes) noexcept {
  auto multiplyRow = [&](double AStart) {
    for (const TRowNumber& n : ARow) AStart = MultiplyRepeated(AStart, n.Value, n.Count);
    return AStart;
  };
  int64_t cells = 0, work = 0;
  for (const TRowNumber& n : ARow) cells += n.Count;
  TRowSteps steps;
  while (ATimes > 0) {
    if (std::isnan(AProduct)) return AProduct;
    if ((work += cells) > MaxProductWork) return AProduct * std::pow(multiplyRow(1.0), static_cast<double>(ATimes));
    const double next = multiplyRow(AProduct);
    if (double settled = 0.0; steps.Settled(AProduct, next, ATimes, settled)) return settled;
    AProduct = next;
    --ATimes;
  }
  return AProduct;
}

}  // namespace Builtins

namespace {

// The cells a function call may still read one at a time (CellAt) from blocks of more than
// MaxCellByCellWalk cells: a few are a lookup's, more a walk over such a block, which ends in
// ETooManyCells. Unbounded outside the dispatcher's calls.
constexpr int64_t MaxHugeBlockReads = int64_t{1} << 20;
thread_local int64_t HugeBlockReadsLeft = std::numeric_limits<int64_t>::max();

// The budget of one call, the caller's own put back after it (a function may call others).
class THugeBlockReadsScope {
 public:
  THugeBlockReadsScope() noexcept : FOuter(HugeBlockReadsLeft) { HugeBlockReadsLeft = MaxHugeBlockReads; }
  ~THugeBlockReadsScope() { HugeBlockReadsLeft = FOuter; }
  THugeBlockReadsScope(const THugeBlockReadsScope&) = delete;
  THugeBlockReadsScope& operator=(const THugeBlockReadsScope&) = delete;

 private:
  int64_t FOuter;
};

}  // namespace

// ---- TFormulaArg ----

TFormulaArg TFormulaArg::FromScalar(const TCellValue& AValue) {
  TFormulaArg a;
  a.Scalar = AValue;
  return a;
}

TFormulaArg TFormulaArg::FromScalar(TCellValue&& AValue) noexcept {
  TFormulaArg a;
  a.Scalar = std::move(AValue);
  return a;
}

TFormulaArg TFormulaArg::FromRange(std::vector<TCellValue> ACells, int32_t ARows, int32_t ACols) {
  TFormulaArg a;
  a.IsRange = true;
  a.RowCount = std::max(ARows, 0);
  a.ColCount = std::max(ACols, 0);
  // Building an array is work, whether the array is kept or thrown away.
  TFormulaBudget::ChargeCurrent(static_cast<int64_t>(ACells.size()) * TFormulaBudget::BuiltCellWork);
  auto block = std::make_shared<TBlock>();
  block->Cells = std::move(ACells);
  a.FBlock = std::move(block);
  return a;
}

TFormulaArg TFormulaArg::FromLambda(std::shared_ptr<ILambdaClosure> AClosure) {
  TFormulaArg a;
  a.IsLambda = true;
  a.Lambda = std::move(AClosure);
  return a;
}

TFormulaArg TFormulaArg::FromSheetRange(const TWorksheet& ASheet, int32_t ASheetIndex, const TCellRange& ARange) {
  const TCellRange r = ARange.Normalize();
  const int32_t c1 = std::max(r.StartCol, 1), r1 = std::max(r.StartRow, 1);
  const int32_t c2 = std::min(r.EndCol, MaxColumns), r2 = std::min(r.EndRow, MaxRows);
  TFormulaArg a;
  a.IsRange = true;
  a.RowCount = std::max(r2 - r1 + 1, 0);
  a.ColCount = std::max(c2 - c1 + 1, 0);
  a.OriginCol = c1;
  a.OriginRow = r1;
  a.OriginSheetIndex = ASheetIndex;
  a.HasOrigin = true;
  a.FViewSheet = &ASheet;
  return a;
}

TFormulaArg TFormulaArg::FromSheetRange(const TWorksheet& ASheet, int32_t ASheetIndex, const TCellRange& ARange,
                                        std::vector<TCellOverride> AOverrides) {
  TFormulaArg a = FromSheetRange(ASheet, ASheetIndex, ARange);
  if (!AOverrides.empty()) a.FOverrides = std::make_shared<const std::vector<TCellOverride>>(std::move(AOverrides));
  return a;
}

bool TFormulaArg::IsView() const noexcept { return FViewSheet != nullptr; }
const TWorksheet* TFormulaArg::ViewSheet() const noexcept { return FViewSheet; }
std::span<const TCellOverride> TFormulaArg::OverriddenCells() const noexcept {
  return FOverrides ? std::span<const TCellOverride>(*FOverrides) : std::span<const TCellOverride>();
}

TFormulaArg TFormulaArg::WithOverriddenCells(std::vector<TCellOverride> AOverrides) const {
  TFormulaArg view = *this;
  if (!FViewSheet || AOverrides.empty()) return view;
  // Merged by key; of two for one cell, the new one.
  std::vector<TCellOverride> merged;
  merged.reserve(AOverrides.size() + OverriddenCells().size());
  auto kept = OverriddenCells().begin();
  for (TCellOverride& cell : AOverrides) {
    for (; kept != OverriddenCells().end() && kept->Key < cell.Key; ++kept) merged.push_back(*kept);
    if (kept != OverriddenCells().end() && kept->Key == cell.Key) ++kept;
    merged.push_back(std::move(cell));
  }
  merged.insert(merged.end(), kept, OverriddenCells().end());
  view.FOverrides = std::make_shared<const std::vector<TCellOverride>>(std::move(merged));
  return view;
}

int64_t TFormulaArg::CellCount() const noexcept { return IsRange ? static_cast<int64_t>(RowCount) * ColCount : 0; }

std::vector<TCellValue> TFormulaArg::Cells() const {
  if (FViewSheet) {
    if (CellCount() > Builtins::MaxCellsOutOfRuns) throw ETooManyCells();
    return Builtins::ReadCells(*this);
  }
  if (!FBlock) return {};
  TFormulaBudget::ChargeCurrent(static_cast<int64_t>(FBlock->Cells.size()));
  return FBlock->Cells;
}

TCellValue TFormulaArg::First() const {
  if (!IsRange) return Scalar;
  return CellCount() > 0 ? CellAt(0, 0) : TCellValue();
}

TCellValue TFormulaArg::CellAt(int32_t ARow, int32_t ACol) const {
  if (!IsRange) return Scalar;
  if (ARow < 0 || ARow >= RowCount || ACol < 0 || ACol >= ColCount) return TCellValue::FromError(ceRef);
  TFormulaBudget::ChargeCurrent(1);
  if (FViewSheet) {
    if (CellCount() > Builtins::MaxCellByCellWalk && --HugeBlockReadsLeft < 0) throw ETooManyCells();
    if (FOverrides) {
      const uint64_t key = TCellAddress::Create(OriginCol + ACol, OriginRow + ARow).Packed();
      const auto it = std::lower_bound(FOverrides->begin(), FOverrides->end(), key,
                                       [](const TCellOverride& A, uint64_t AKey) { return A.Key < AKey; });
      if (it != FOverrides->end() && it->Key == key) return it->Value;
    }
    return FViewSheet->GetEffectiveValue(OriginCol + ACol, OriginRow + ARow);
  }
  if (!FBlock) return TCellValue::FromError(ceRef);
  const std::size_t index =
      static_cast<std::size_t>(ARow) * static_cast<std::size_t>(ColCount) + static_cast<std::size_t>(ACol);
  return index < FBlock->Cells.size() ? FBlock->Cells[index] : TCellValue::FromError(ceRef);
}

TCellValue TFormulaArg::CellAtIndex(int64_t AIndex) const {
  if (!IsRange) return Scalar;
  if (AIndex < 0 || AIndex >= CellCount()) return TCellValue::FromError(ceRef);
  return CellAt(static_cast<int32_t>(AIndex / ColCount), static_cast<int32_t>(AIndex % ColCount));
}

TFormulaArg TFormulaArg::Slice(int32_t ARow, int32_t ACol, int32_t ARows, int32_t ACols) const {
  if (!IsRange) return *this;
  const int32_t r1 = std::clamp(ARow, 0, RowCount), c1 = std::clamp(ACol, 0, ColCount);
  const int32_t rows = std::clamp(ARows, 0, RowCount - r1), cols = std::clamp(ACols, 0, ColCount - c1);
  if (IsView()) {
    TFormulaArg part = *this;
    part.FullRowCount = part.FullColCount = 0;
    part.OriginCol += c1;
    part.OriginRow += r1;
    part.RowCount = rows;
    part.ColCount = cols;
    return part;
  }
  std::vector<TCellValue> cells;
  cells.reserve(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols));
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) cells.push_back(CellAt(r1 + r, c1 + c));
  TFormulaArg part = FromRange(std::move(cells), rows, cols);
  if (HasOrigin) {
    part.HasOrigin = true;
    part.OriginSheetIndex = OriginSheetIndex;
    part.OriginCol = OriginCol + c1;
    part.OriginRow = OriginRow + r1;
  }
  return part;
}

bool TFormulaArg::ForEachNonEmpty(TCellVisitor AVisit) const {
  if (!IsRange) return Scalar.Kind == cvkEmpty || AVisit(0, 0, Scalar);
  if (RowCount == 0 || ColCount == 0) return true;
  if (FViewSheet)
    return Builtins::WalkSheetValues(
        *FViewSheet, TCellRange::Create(OriginCol, OriginRow, OriginCol + ColCount - 1, OriginRow + RowCount - 1),
        AVisit, OverriddenCells());
  if (!FBlock) return true;
  const std::vector<TCellValue>& cells = FBlock->Cells;
  const std::size_t n = std::min(cells.size(), static_cast<std::size_t>(CellCount()));
  TFormulaBudget* const budget = TFormulaBudget::Current();
  for (std::size_t i = 0; i < n; ++i) {
    if (budget) budget->Charge(1);
    if (cells[i].Kind != cvkEmpty && !AVisit(static_cast<int32_t>(i / static_cast<std::size_t>(ColCount)),
                                             static_cast<int32_t>(i % static_cast<std::size_t>(ColCount)), cells[i]))
      return false;
  }
  return true;
}

bool TFormulaArg::ForEachCell(TCellVisitor AVisit) const {
  if (!IsRange) return AVisit(0, 0, Scalar);
  if ((!FBlock && !FViewSheet) || RowCount == 0 || ColCount == 0) return true;
  if (FViewSheet) {
    if (CellCount() > Builtins::MaxCellByCellWalk) throw ETooManyCells();
    // The stored cells in order, with the gaps between them visited as empty cells.
    const TCellValue empty;
    int64_t nextIndex = 0;
    TFormulaBudget* const budget = TFormulaBudget::Current();
    auto fillTo = [&](int64_t AIndex) {
      for (; nextIndex < AIndex; ++nextIndex) {
        if (budget) budget->Charge(1);
        if (!AVisit(static_cast<int32_t>(nextIndex / ColCount), static_cast<int32_t>(nextIndex % ColCount), empty))
          return false;
      }
      return true;
    };
    const bool finished = ForEachNonEmpty([&](int32_t ARow, int32_t ACol, const TCellValue& AValue) {
      const int64_t index = static_cast<int64_t>(ARow) * ColCount + ACol;
      if (!fillTo(index)) return false;
      nextIndex = index + 1;
      return AVisit(ARow, ACol, AValue);
    });
    return finished && fillTo(CellCount());
  }
  const int64_t n = CellCount();
  for (int64_t i = 0; i < n; ++i)
    if (!AVisit(static_cast<int32_t>(i / ColCount), static_cast<int32_t>(i % ColCount), CellAtIndex(i))) return false;
  return true;
}

// ---- context ----

const TWorksheet* TFormulaContext::SourceSheet(const TFormulaArg& AArg) const noexcept {
  if (const TWorksheet* view = AArg.ViewSheet()) return view;
  if (!AArg.HasOrigin) return nullptr;
  if (AArg.OriginSheetIndex == SheetIndex && Sheet) return Sheet;
  return Workbook ? Workbook->GetSheet(AArg.OriginSheetIndex) : nullptr;
}

TDateSystem TFormulaContext::DateSystem() const noexcept { return Workbook ? Workbook->DateSystem() : ds1900; }

// ---- shared routines ----

bool TryArgNumber(const TFormulaArg& AArg, double& AResult, TDateSystem ADates) noexcept {
  try {
    return TryValueToNumber(AArg.First(), AResult, ADates);
  } catch (...) {
    AResult = 0.0;
    return false;
  }
}

TFormulaArg AsRangeArg(const TFormulaArg& AArg) {
  if (AArg.IsRange) return AArg;
  return TFormulaArg::FromRange({AArg.Scalar}, 1, 1);
}

std::vector<TCellValue> FlattenArgs(std::span<const TFormulaArg> AArgs) {
  std::vector<TCellValue> values;
  for (const TFormulaArg& arg : AArgs)
    arg.ForEachCell([&](int32_t, int32_t, const TCellValue& AValue) {
      values.push_back(AValue);
      return true;
    });
  return values;
}

// ---- names ----

std::u16string CanonicalFunctionName(std::u16string_view AName) {
  std::u16string name;
  name.reserve(AName.size());
  for (char16_t c : TrimBlanks(AName))
    if (c != u'$') name.push_back(AsciiUpper(c));
  name.erase(0, FunctionPrefixLength(name));
  return name;
}

std::span<const std::u16string_view> DynamicArraySpillFunctionNames() noexcept {
  static constexpr std::array<std::u16string_view, 30> names = {
      u"FILTER",          u"SEQUENCE",   u"UNIQUE",     u"SORT",      u"SORTBY",     u"TRANSPOSE",     u"HSTACK",
      u"VSTACK",          u"TOROW",      u"TOCOL",      u"TAKE",      u"DROP",       u"EXPAND",        u"CHOOSEROWS",
      u"CHOOSECOLS",      u"RANDARRAY",  u"WRAPROWS",   u"WRAPCOLS",  u"GROUPBY",    u"PIVOTBY",       u"STOCKHISTORY",
      u"FILTERXML",       u"IMPORTHTML", u"IMPORTDATA", u"IMPORTXML", u"IMPORTFEED", u"GOOGLEFINANCE", u"IMPORTRANGE",
      u"ARRAY_CONSTRAIN", u"QUERY"};
  return names;
}

bool IsDynamicArraySpillFunction(std::u16string_view AName) {
  // The canonical name (as CanonicalFunctionName makes it) built in place: asked of every formula
  // a file holds, and the longest prefix and name together are far shorter than the buffer.
  std::array<char16_t, 48> buffer;
  std::size_t size = 0;
  for (char16_t c : TrimBlanks(AName)) {
    if (c == u'$') continue;
    if (size == buffer.size()) return false;
    buffer[size++] = AsciiUpper(c);
  }
  std::u16string_view name(buffer.data(), size);
  name.remove_prefix(FunctionPrefixLength(name));
  const auto names = DynamicArraySpillFunctionNames();
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool IsDynamicArraySpillFormulaText(std::u16string_view AFormula) {
  std::u16string_view text = TrimBlanks(AFormula);
  while (!text.empty() && (text[0] == u'+' || text[0] == u'=' || text[0] == u'@')) text.remove_prefix(1);
  const std::size_t paren = text.find(u'(');
  if (paren != std::u16string_view::npos) text = text.substr(0, paren);
  return IsDynamicArraySpillFunction(text);
}

// ---- dispatch ----

namespace Builtins {

int64_t TruncToInt64(double AValue) noexcept {
  if (std::isnan(AValue)) return 0;
  if (AValue >= 9.2e18) return std::numeric_limits<int64_t>::max();
  if (AValue <= -9.2e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(AValue);
}

bool ReadStrictNumber(const TFunctionCall& C, int32_t AIndex, double& AResult, TCellValue& AError) {
  const TCellValue v = C.Value(AIndex);
  AResult = 0.0;
  switch (v.Kind) {
    case cvkEmpty: return true;
    case cvkNumber: AResult = v.Number; return true;
    case cvkText:
      if (TryTextToNumber(v.ToDisplayString(), AResult, C.DateSystem())) return true;
      break;
    case cvkError: AError = v; return false;
    default: break;
  }
  AError = ErrorValue(ceValue);
  return false;
}

TCellValue TFunctionCall::Value(int32_t AIndex) const { return Has(AIndex) ? Arg(AIndex).First() : TCellValue(); }

std::u16string TFunctionCall::Text(int32_t AIndex) const { return Value(AIndex).ToDisplayString(); }

int64_t TFunctionCall::Integer(int32_t AIndex, int64_t ADefault) const noexcept {
  return HasNumber(AIndex) ? TruncToInt64(FNumbers[AIndex]) : ADefault;
}

// A sheet column (or row) where one number is wanted is read at the evaluating cell's row (or
// column), as formulas written before dynamic arrays expect: =GAMMA(D:D) in row 28 reads D28, and
// a column beside the cell's rows gives "#VALUE!". Wider blocks, blocks without origin and calls
// outside a cell take the first value (the top-left of what an array formula would compute).
TCellValue TFunctionCall::ScalarOf(const TFormulaArg& AArg) const {
  if (!AArg.IsRange || !AArg.HasOrigin || AArg.CellCount() <= 1 || FContext.EvalRow < 1 || FContext.EvalCol < 1)
    return AArg.First();
  const int32_t row = FContext.EvalRow - AArg.OriginRow, col = FContext.EvalCol - AArg.OriginCol;
  const bool rowInside = row >= 0 && row < AArg.RowCount, colInside = col >= 0 && col < AArg.ColCount;
  if (AArg.ColCount == 1) return rowInside ? AArg.CellAt(row, 0) : ErrorValue(ceValue);
  if (AArg.RowCount == 1) return colInside ? AArg.CellAt(0, col) : ErrorValue(ceValue);
  return AArg.First();
}

bool TFunctionCall::CoerceNumbers(const TFunctionSpec& ASpec, TCellValue& AError) noexcept {
  const int32_t n = std::min(Count(), MaxCoercedArgs);
  if (ASpec.Flags & fnfOmittedIsDefault)
    for (int32_t i = std::max<int32_t>(ASpec.MinArgs, 0); i < n; ++i) {
      const TFormulaArg& a = Arg(i);
      if (!a.IsRange && !a.IsLambda && !a.HasOrigin && a.Scalar.Kind == cvkEmpty) FOmitted |= uint32_t{1} << i;
    }
  // Arguments are checked from left to right, and the first one that fails decides the error:
  // an error value in a single-value argument before a number that does not convert is the
  // result ("REPT(NA(),"x")" is "#N/A"). The body still decides what such a value means when
  // every number converts (ISERROR, IFNA and the like take it as a value).
  auto fail = [&](int32_t AIndex, TCellValue AFailure) {
    for (int32_t j = 0; j < AIndex; ++j) {
      const TFormulaArg& a = Arg(j);
      if ((FOmitted >> j & 1u) || a.IsLambda || (a.IsRange && (ASpec.ValueArgs >> j & 1u) == 0)) continue;
      if (TCellValue v = a.IsRange ? ScalarOf(a) : a.Scalar; v.Kind == cvkError) {
        AError = std::move(v);
        return false;
      }
    }
    AError = std::move(AFailure);
    return false;
  };
  for (int32_t i = 0; i < n; ++i) {
    if ((ASpec.NumberArgs >> i & 1u) == 0 || (FOmitted >> i & 1u)) continue;
    const TCellValue v = ScalarOf(Arg(i));
    if (v.Kind == cvkError) return fail(i, v);
    if (TryValueToNumber(v, FNumbers[i], FDateSystem)) {
      FConverted |= uint32_t{1} << i;
    } else if (i < ASpec.MinArgs || (v.Kind == cvkText && !Arg(i).IsLambda)) {
      // A text that reads as no number is refused where a number is wanted, also in an
      // optional argument ("LOG(100,A1)" with a word in A1).
      return fail(i, ErrorValue(ceValue));
    }
  }
  return true;
}

namespace {

// Every family's table in the dispatcher's order; a name listed twice keeps its first row.
const std::unordered_map<std::u16string_view, const TFunctionSpec*>& FunctionIndex() {
  static const auto index = [] {
    std::unordered_map<std::u16string_view, const TFunctionSpec*> map;
    for (auto table : AllFunctionTables())
      for (const TFunctionSpec& entry : table) map.emplace(entry.Name, &entry);
    return map;
  }();
  return index;
}

}  // namespace
}  // namespace Builtins

TCellValue EvaluateFunction(std::u16string_view AName, std::span<const TFormulaArg> AArgs,
                            const TFormulaContext& AContext) {
  return EvaluateCanonicalFunction(CanonicalFunctionName(AName), AArgs, AContext);
}

const Builtins::TFunctionSpec* FindCoreFunction(std::u16string_view ACanonicalName) noexcept {
  using namespace Builtins;
  const auto& index = FunctionIndex();
  const auto found = index.find(ACanonicalName);
  return found == index.end() ? nullptr : found->second;
}

TCellValue EvaluateCoreFunction(const Builtins::TFunctionSpec* AFunction, std::span<const TFormulaArg> AArgs,
                                const TFormulaContext& AContext) {
  using namespace Builtins;
  if (!AFunction) return ErrorValue(ceName);
  const TFunctionSpec& entry = *AFunction;
  if (static_cast<int32_t>(AArgs.size()) < entry.MinArgs) return ErrorValue(ceValue);
  try {
    const THugeBlockReadsScope reads;
    TEvalContext own;
    TFunctionCall call(AArgs, AContext, AContext.Eval ? *AContext.Eval : own);
    TCellValue error;
    if (!call.CoerceNumbers(entry, error)) return error;
    if (!entry.Body) return entry.ArrayBody ? FiniteOrNum(entry.ArrayBody(call).First()) : ErrorValue(ceName);
    return FiniteOrNum(entry.Body(call));
  } catch (const ETooManyCells&) {
    return ErrorValue(ceNum);
  } catch (const std::bad_alloc&) {
    TFormulaBudget::NoteOutOfMemoryNow();
    return ErrorValue(ceNum);
  }
}

uint32_t SingleValueArgMask(const Builtins::TFunctionSpec* AFunction) noexcept {
  if (!AFunction || AFunction->ArrayBody) return 0;
  return AFunction->NumberArgs | AFunction->ValueArgs;
}

std::u16string_view FileFunctionPrefixOf(std::u16string_view ACanonicalName) {
  if (ACanonicalName == u"FILTER" || ACanonicalName == u"SORT") return u"_xlfn._xlws.";
  if (const Builtins::TFunctionSpec* f = FindCoreFunction(ACanonicalName))
    return (f->Flags & Builtins::fnfNewer) ? u"_xlfn." : u"";
  // The forms the evaluator computes itself, outside the tables.
  static const std::unordered_set<std::u16string_view> forms = {u"LET",       u"LAMBDA",   u"MAP",        u"BYROW",
                                                                u"BYCOL",     u"REDUCE",   u"SCAN",       u"MAKEARRAY",
                                                                u"ISOMITTED", u"SEQUENCE", u"ANCHORARRAY"};
  if (forms.count(ACanonicalName)) return u"_xlfn.";
  return FileFunctionPrefix(ACanonicalName);
}

bool IsBuiltinFunctionName(std::u16string_view AName) noexcept { return FindCoreFunction(AName) != nullptr; }

uint32_t FunctionValueArgMask(const Builtins::TFunctionSpec* AFunction) noexcept {
  return AFunction ? AFunction->FunctionArgs : 0;
}

int32_t FunctionMinArgs(const Builtins::TFunctionSpec* AFunction) noexcept {
  return AFunction ? AFunction->MinArgs : 0;
}

int32_t FunctionMaxArgs(const Builtins::TFunctionSpec* AFunction) noexcept {
  return AFunction ? AFunction->MaxArgs : -1;
}

bool FunctionReturnsArray(const Builtins::TFunctionSpec* AFunction) noexcept {
  return AFunction && AFunction->ArrayBody;
}

TFormulaArg EvaluateCoreFunctionArray(const Builtins::TFunctionSpec* AFunction, std::span<const TFormulaArg> AArgs,
                                      const TFormulaContext& AContext) {
  using namespace Builtins;
  if (!AFunction || !AFunction->ArrayBody)
    return TFormulaArg::FromScalar(EvaluateCoreFunction(AFunction, AArgs, AContext));
  const TFunctionSpec& entry = *AFunction;
  if (static_cast<int32_t>(AArgs.size()) < entry.MinArgs) return TFormulaArg::FromScalar(ErrorValue(ceValue));
  try {
    const THugeBlockReadsScope reads;
    TEvalContext own;
    TFunctionCall call(AArgs, AContext, AContext.Eval ? *AContext.Eval : own);
    TCellValue error;
    if (!call.CoerceNumbers(entry, error)) return TFormulaArg::FromScalar(error);
    return entry.ArrayBody(call);
  } catch (const ETooManyCells&) {
    return TFormulaArg::FromScalar(ErrorValue(ceNum));
  } catch (const std::bad_alloc&) {
    TFormulaBudget::NoteOutOfMemoryNow();
    return TFormulaArg::FromScalar(ErrorValue(ceNum));
  }
}

TCellValue EvaluateCanonicalFunction(std::u16string_view ACanonicalName, std::span<const TFormulaArg> AArgs,
                                     const TFormulaContext& AContext) {
  return EvaluateCoreFunction(FindCoreFunction(ACanonicalName), AArgs, AContext);
}

}  // namespace Quadrivon
