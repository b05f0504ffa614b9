// Descriptive statistics: spread, shape, order statistics, ranks, frequencies and the conditional
// averages and extremes.
//
// The numbers of the arguments are read the way the mainstream programs read them: in a block (a
// range or an array) only numbers count, while a value typed as an argument converts (a boolean,
// a number written as text) and any other text is "#VALUE!". The "A" variants (STDEVA, MAXA, ...)
// also count the booleans of a block as 1 and 0 and its texts as 0. Empty cells never count, and
// an error value met anywhere is the result.

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <unordered_map>
#include <vector>

#include "Quadrivon.Formula.Builtins.Internal.hpp"
#include "Quadrivon.LargeBlocks.hpp"

namespace Quadrivon::Builtins {

namespace {

enum TCollectMode : uint8_t {
  cmNumbers,  // numbers of blocks only
  cmAll,      // booleans and texts of blocks too
};

// Appends the numbers of the arguments AFrom..ATo - 1 to ANumbers; an error is the result.
std::optional<TCellValue> Collect(const TFunctionCall& C, int32_t AFrom, int32_t ATo, TCollectMode AMode,
                                  std::vector<double>& ANumbers) {
  std::optional<TCellValue> error;
  // Room for every cell of the blocks (up to a bound) at once: a million numbers then land in one
  // block written front to back, not in a vector that grows by copies into fresh memory.
  int64_t cells = 0;
  for (int32_t i = AFrom; i < std::min(ATo, C.Count()); ++i) cells += C.Arg(i).CellCount();
  if (cells >= (int64_t{1} << 16))
    ReserveLarge(ANumbers, ANumbers.size() + static_cast<std::size_t>(std::min(cells, MaxArrayCells)));
  for (int32_t i = AFrom; i < std::min(ATo, C.Count()) && !error; ++i) {
    const TFormulaArg& arg = C.Arg(i);
    if (arg.IsLambda) return ErrorValue(ceValue);
    if (!arg.IsRange && !arg.HasOrigin) {
      double x = 0.0;
      if (arg.Scalar.Kind == cvkError) error = arg.Scalar;
      else if (arg.Scalar.Kind == cvkEmpty) continue;
      else if (TryValueToNumber(arg.Scalar, x, C.DateSystem())) ANumbers.push_back(x);
      else error = ErrorValue(ceValue);
      continue;
    }
    // A reference to one cell reads like a block of one cell. A legacy block's repeated value
    // comes as a run: more numbers than MaxKeptNumbers are refused before they are kept.
    Builtins::ForEachNonEmptyRun(AsRangeArg(arg), [&](int32_t, int32_t, const TCellValue& AValue, int64_t ACount) {
      double x = 0.0;
      switch (AValue.Kind) {
        case cvkNumber: x = AValue.Number; break;
        case cvkError: error = AValue; return false;
        case cvkBoolean:
          if (AMode != cmAll) return true;
          x = AValue.BooleanValue ? 1.0 : 0.0;
          break;
        case cvkText:
          if (AMode != cmAll) return true;
          break;
        default: return true;
      }
      if (static_cast<int64_t>(ANumbers.size()) + ACount > MaxKeptNumbers) error = ErrorValue(ceNum);
      else ANumbers.insert(ANumbers.end(), static_cast<std::size_t>(ACount), x);
      return !error;
    });
  }
  return error;
}

std::optional<TCellValue> CollectAll(const TFunctionCall& C, TCollectMode AMode, std::vector<double>& ANumbers) {
  return Collect(C, 0, C.Count(), AMode, ANumbers);
}

double Mean(const std::vector<double>& AValues) {
  double sum = 0.0;
  for (double x : AValues) sum += x;
  return sum / static_cast<double>(AValues.size());
}

// Sum of squared deviations from the mean (two passes, for accuracy).
double SquaredDeviations(const std::vector<double>& AValues, double AMean) {
  double squares = 0.0;
  for (double x : AValues) squares += (x - AMean) * (x - AMean);
  return squares;
}

// ---- spread ----

// VAR, STDEV and their variants: sample (divides by n - 1) or population, square root or not.
template <TCollectMode Mode, bool Sample, bool Root>
TCellValue Spread(const TFunctionCall& C) {
  std::vector<double> v;
  if (auto e = CollectAll(C, Mode, v)) return *e;
  const std::size_t n = v.size();
  if (n == 0 || (Sample && n < 2)) return ErrorValue(ceDiv0);
  const double variance = SquaredDeviations(v, Mean(v)) / static_cast<double>(Sample ? n - 1 : n);
  return NumberValue(Root ? std::sqrt(variance) : variance);
}

TCellValue AverageA(const TFunctionCall& C) {
  std::vector<double> v;
  if (auto e = CollectAll(C, cmAll, v)) return *e;
  return v.empty() ? ErrorValue(ceDiv0) : NumberValue(Mean(v));
}

template <bool Largest>
TCellValue ExtremeA(const TFunctionCall& C) {
  std::vector<double> v;
  if (auto e = CollectAll(C, cmAll, v)) return *e;
  if (v.empty()) return NumberValue(0.0);
  return NumberValue(Largest ? *std::max_element(v.begin(), v.end()) : *std::min_element(v.begin(), v.end()));
}

TCellValue AveDev(const TFunctionCall& C) {
  std::vector<double> v;
  if (auto e = CollectAll(C, cmNumbers, v)) return *e;
  if (v.empty()) return ErrorValue(ceNum);
  const double m = Mean(v);
  double sum = 0.0;
  for (double x : v) sum += std::fabs(x - m);
  return NumberValue(sum / static_cast<double>(v.size()));
}

TCellValue DevSq(const TFunctionCall& C) {
  std::vector<double> v;
  if (auto e = CollectAll(C, cmNumbers, v)) return *e;
  if (v.empty()) return ErrorValue(ceNum);
  return NumberValue(SquaredDeviations(v, Mean(v)));
}

TCellValue Kurt(const TFunctionCall& C) {
  std::vector<double> v;
  if (auto e = CollectAll(C, cmNumbers, v)) return *e;
  const double n = static_cast<double>(v.size());
  if (n < 4.0) return ErrorValue(ceDiv0);
  const double m = Mean(v), s2 = SquaredDeviations(v, m) / (n - 1.0);
  if (s2 == 0.0) return ErrorValue(ceDiv0);
  double sum = 0.0;
  for (double x : v) {
    const double d = (x - m) * (x - m) / s2;
    sum += d * d;
  }
  return NumberValue(n * (n + 1.0) / ((n - 1.0) * (n - 2.0) * (n - 3.0)) * sum -
                     3.0 * (n - 1.0) * (n - 1.0) / ((n - 2.0) * (n - 3.0)));
}

// SKEW (sample) and SKEW.P (population).
template <bool Sample>
TCellValue Skew(const TFunctionCall& C) {
  std::vector<double> v;
  if (auto e = CollectAll(C, cmNumbers, v)) return *e;
  const double n = static_cast<double>(v.size());
  if (n < 3.0) return ErrorValue(ceDiv0);
  const double m = Mean(v), s = std::sqrt(SquaredDeviations(v, m) / (Sample ? n - 1.0 : n));
  if (s == 0.0) return ErrorValue(ceDiv0);
  double sum = 0.0;
  for (double x : v) {
    const double d = (x - m) / s;
    sum += d * d * d;
  }
  return NumberValue(Sample ? n / ((n - 1.0) * (n - 2.0)) * sum : sum / n);
}

TCellValue GeoMean(const TFunctionCall& C) {
  std::vector<double> v;
  if (auto e = CollectAll(C, cmNumbers, v)) return *e;
  if (v.empty()) return ErrorValue(ceNum);
  double product = 1.0, logs = 0.0;
  for (double x : v) {
    if (x <= 0.0) return ErrorValue(ceNum);
    product *= x;
    logs += std::log(x);
  }
  const double n = static_cast<double>(v.size());
  // The product is exact enough while it stays a normal double; beyond, the logarithms serve.
  if (std::isnormal(product)) return NumberValue(std::pow(product, 1.0 / n));
  return NumberValue(std::exp(logs / n));
}

TCellValue HarMean(const TFunctionCall& C) {
  std::vector<double> v;
  if (auto e = CollectAll(C, cmNumbers, v)) return *e;
  if (v.empty()) return ErrorValue(ceNum);
  double sum = 0.0;
  for (double x : v) {
    if (x <= 0.0) return ErrorValue(ceNum);
    sum += 1.0 / x;
  }
  return NumberValue(static_cast<double>(v.size()) / sum);
}

// ---- order statistics ----

TCellValue Median(const TFunctionCall& C) {
  std::vector<double> v;
  if (auto e = CollectAll(C, cmNumbers, v)) return *e;
  if (v.empty()) return ErrorValue(ceNum);
  const std::size_t half = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(half), v.end());
  const double upper = v[half];
  if (v.size() % 2 == 1) return NumberValue(upper);
  const double lower = *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(half));
  return NumberValue(lower + (upper - lower) / 2.0);
}

// The values that occur most often (at least twice), in the order of their first occurrence.
std::vector<double> Modes(const std::vector<double>& AValues) {
  std::unordered_map<double, std::size_t> counts;
  std::size_t best = 1;
  for (double x : AValues) best = std::max(best, ++counts[x]);
  std::vector<double> modes;
  if (best < 2) return modes;
  for (double x : AValues) {
    auto it = counts.find(x);
    if (it != counts.end() && it->second == best) {
      modes.push_back(x);
      counts.erase(it);  // once each
    }
  }
  return modes;
}

// MODE and its relatives take no number typed as text among their arguments. The arguments are
// checked left to right: the first that fails (a text given directly, an error) is the result.
std::optional<TCellValue> CollectModeNumbers(const TFunctionCall& C, std::vector<double>& ANumbers) {
  for (int32_t i = 0; i < C.Count(); ++i) {
    const TFormulaArg& arg = C.Arg(i);
    if (!arg.IsRange && !arg.HasOrigin && arg.Scalar.Kind == cvkText) return ErrorValue(ceValue);
    if (auto e = Collect(C, i, i + 1, cmNumbers, ANumbers)) return e;
  }
  return std::nullopt;
}

TCellValue Mode(const TFunctionCall& C) {
  std::vector<double> v;
  if (auto e = CollectModeNumbers(C, v)) return *e;
  const std::vector<double> modes = Modes(v);
  return modes.empty() ? ErrorValue(ceNA) : NumberValue(modes.front());
}

TFormulaArg ScalarResult(const TCellValue& AValue) { return TFormulaArg::FromScalar(AValue); }

TFormulaArg ColumnArray(const std::vector<double>& AValues) {
  if (AValues.size() > static_cast<std::size_t>(MaxRows)) return ScalarResult(ErrorValue(ceNum));
  std::vector<TCellValue> cells;
  cells.reserve(AValues.size());
  for (double x : AValues) cells.push_back(NumberValue(x));
  return TFormulaArg::FromRange(std::move(cells), static_cast<int32_t>(AValues.size()), 1);
}

TFormulaArg ModeMult(const TFunctionCall& C) {
  std::vector<double> v;
  if (auto e = CollectModeNumbers(C, v)) return ScalarResult(*e);
  const std::vector<double> modes = Modes(v);
  if (modes.empty()) return ScalarResult(ErrorValue(ceNA));
  return ColumnArray(modes);
}

// The numbers of the first argument in their order; false with AError set when it holds an error.
bool NumberList(const TFunctionCall& C, std::vector<double>& AList, TCellValue& AError) {
  if (auto e = Collect(C, 0, 1, cmNumbers, AList)) {
    AError = *e;
    return false;
  }
  return true;
}

// The list of the first argument, sorted; false with AError set when it holds an error.
bool SortedList(const TFunctionCall& C, std::vector<double>& AList, TCellValue& AError) {
  if (!NumberList(C, AList, AError)) return false;
  std::sort(AList.begin(), AList.end());
  return true;
}

// The value at the 0-based position AK of the list as sorted, found by selection (the list is
// reordered): one value asked of a million needs no full sort.
double Select(std::vector<double>& AList, std::size_t AK) {
  std::nth_element(AList.begin(), AList.begin() + static_cast<std::ptrdiff_t>(AK), AList.end());
  return AList[AK];
}

// LARGE and SMALL: a fractional k counts up to the next whole position.
template <bool Largest>
TCellValue KthValue(const TFunctionCall& C) {
  std::vector<double> v;
  TCellValue error;
  if (!NumberList(C, v, error)) return error;
  const double k = std::ceil(C.Number(1));
  if (k < 1.0 || k > static_cast<double>(v.size())) return ErrorValue(ceNum);
  const std::size_t i = static_cast<std::size_t>(k) - 1;
  return NumberValue(Select(v, Largest ? v.size() - 1 - i : i));
}

// The value at the 0-based fractional position ARank of the list as sorted: the two values
// around it by selection (the list is reordered), interpolated.
double Interpolate(std::vector<double>& AList, double ARank) {
  const double whole = std::floor(ARank);
  const std::size_t k = static_cast<std::size_t>(whole);
  if (k + 1 >= AList.size()) return *std::max_element(AList.begin(), AList.end());
  const double low = Select(AList, k);
  const double high = *std::min_element(AList.begin() + static_cast<std::ptrdiff_t>(k) + 1, AList.end());
  return low + (ARank - whole) * (high - low);
}

std::optional<double> PercentileInc(std::vector<double>& AList, double AP) {
  if (AList.empty() || AP < 0.0 || AP > 1.0) return std::nullopt;
  return Interpolate(AList, AP * static_cast<double>(AList.size() - 1));
}

std::optional<double> PercentileExc(std::vector<double>& AList, double AP) {
  const double n = static_cast<double>(AList.size());
  if (AList.empty() || AP <= 0.0 || AP >= 1.0) return std::nullopt;
  const double rank = AP * (n + 1.0);
  if (rank < 1.0 || rank > n) return std::nullopt;
  return Interpolate(AList, rank - 1.0);
}

template <bool Exclusive>
TCellValue Percentile(const TFunctionCall& C) {
  std::vector<double> v;
  TCellValue error;
  if (!NumberList(C, v, error)) return error;
  const auto r = Exclusive ? PercentileExc(v, C.Number(1)) : PercentileInc(v, C.Number(1));
  return r ? NumberValue(*r) : ErrorValue(ceNum);
}

template <bool Exclusive>
TCellValue Quartile(const TFunctionCall& C) {
  std::vector<double> v;
  TCellValue error;
  if (!NumberList(C, v, error)) return error;
  const double q = std::trunc(C.Number(1));
  if (Exclusive ? (q < 1.0 || q > 3.0) : (q < 0.0 || q > 4.0)) return ErrorValue(ceNum);
  const auto r = Exclusive ? PercentileExc(v, q / 4.0) : PercentileInc(v, q / 4.0);
  return r ? NumberValue(*r) : ErrorValue(ceNum);
}

// APercent cut (not rounded) to ADigits decimals; a quotient a hair below a whole number of units
// (0.29 * 1000 = 289.99999999999997) counts as that number.
double CutDigits(double AValue, int64_t ADigits) {
  const double scale = std::pow(10.0, static_cast<double>(ADigits));
  double units = AValue * scale;
  const double nearest = std::round(units);
  if (std::fabs(units - nearest) <= 1e-9 * std::max(1.0, std::fabs(units))) units = nearest;
  return std::floor(units) / scale;
}

// PERCENTRANK, PERCENTRANK.INC and PERCENTRANK.EXC (array, x, [significance]).
template <bool Exclusive>
TCellValue PercentRank(const TFunctionCall& C) {
  std::vector<double> v;
  TCellValue error;
  if (!SortedList(C, v, error)) return error;
  if (C.Has(2) && !C.HasNumber(2) && C.Value(2).Kind != cvkEmpty) return ErrorValue(ceValue);
  const int64_t digits = C.HasNumber(2) ? TruncToInt64(C.Number(2)) : 3;
  if (digits < 1) return ErrorValue(ceNum);
  const double x = C.Number(1);
  if (v.empty() || x < v.front() || x > v.back()) return ErrorValue(ceNA);
  const double n = static_cast<double>(v.size());
  const std::size_t less = static_cast<std::size_t>(std::lower_bound(v.begin(), v.end(), x) - v.begin());
  // The 0-based position of x among the sorted values, interpolated between neighbours.
  double position = static_cast<double>(less);
  if (v[less] != x) position = static_cast<double>(less - 1) + (x - v[less - 1]) / (v[less] - v[less - 1]);
  double rank;
  if (Exclusive) rank = (position + 1.0) / (n + 1.0);
  else if (v.size() == 1) rank = 1.0;
  else rank = position / (n - 1.0);
  return NumberValue(CutDigits(rank, std::min<int64_t>(digits, 15)));
}

TCellValue TrimMean(const TFunctionCall& C) {
  std::vector<double> v;
  TCellValue error;
  if (!SortedList(C, v, error)) return error;
  const double percent = C.Number(1);
  if (percent < 0.0 || percent >= 1.0 || v.empty()) return ErrorValue(ceNum);
  // The values dropped are rounded down to an even count, half from each end.
  const std::size_t each = static_cast<std::size_t>(std::floor(static_cast<double>(v.size()) * percent / 2.0));
  double sum = 0.0;
  for (std::size_t i = each; i < v.size() - each; ++i) sum += v[i];
  return NumberValue(sum / static_cast<double>(v.size() - 2 * each));
}

// RANK.AVG (number, ref, [order]): ties share the mean of their positions.
TCellValue RankAvg(const TFunctionCall& C) {
  std::vector<double> v;
  if (auto e = Collect(C, 1, 2, cmNumbers, v)) return *e;
  const double x = C.Number(0);
  const bool ascending = C.Number(2) != 0.0;
  double before = 0.0, equal = 0.0;
  for (double y : v) {
    before += ascending ? y < x : y > x;
    equal += y == x;
  }
  if (equal == 0.0) return ErrorValue(ceNA);
  return NumberValue(before + (equal + 1.0) / 2.0);
}

// FREQUENCY (data, bins): a column with the count of each bin (values above the next smaller bin
// up to the bin) in the bins' own order, and one more for the values above every bin.
TFormulaArg Frequency(const TFunctionCall& C) {
  std::vector<double> data, bins;
  if (auto e = Collect(C, 0, 1, cmNumbers, data)) return ScalarResult(*e);
  if (auto e = Collect(C, 1, 2, cmNumbers, bins)) return ScalarResult(*e);
  std::vector<std::size_t> order(bins.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t A, std::size_t B) { return bins[A] < bins[B]; });
  std::vector<double> sorted(bins.size());
  for (std::size_t i = 0; i < order.size(); ++i) sorted[i] = bins[order[i]];
  std::vector<double> counts(bins.size() + 1, 0.0);
  for (double x : data) {
    const std::size_t k = static_cast<std::size_t>(std::lower_bound(sorted.begin(), sorted.end(), x) - sorted.begin());
    counts[k < order.size() ? order[k] : bins.size()] += 1.0;
  }
  return ColumnArray(counts);
}

// ---- conditional averages and extremes ----

enum TConditional : uint8_t { ccAverage, ccMax, ccMin };

// AVERAGEIFS, MAXIFS, MINIFS (target, range1, criterion1, ...): every range of the target's shape.
template <TConditional Kind>
TCellValue Conditional(const TFunctionCall& C) {
  if (C.Count() % 2 == 0) return ErrorValue(ceValue);
  const TFormulaArg target = AsRangeArg(C.Arg(0));
  std::vector<TCriteriaPair> pairs;
  for (int32_t i = 1; i + 1 < C.Count(); i += 2) {
    TFormulaArg range = AsRangeArg(C.Arg(i));
    if (range.RowCount != target.RowCount || range.ColCount != target.ColCount) return ErrorValue(ceValue);
    pairs.push_back({std::move(range), TCriterion(C.Value(i + 1), C.DateSystem())});
  }
  if (pairs.size() == 1 && SameView(pairs[0].Range, target)) {  // MAXIFS(A:A,A:A,">0")
    const TOwnMatches m = MatchOwnCells(pairs[0], true);
    if (m.Error) return *m.Error;
    if (Kind == ccAverage) return m.Numbers ? NumberValue(m.Sum / static_cast<double>(m.Numbers)) : ErrorValue(ceDiv0);
    return NumberValue(m.Numbers ? (Kind == ccMax ? m.Max : m.Min) : 0.0);
  }
  double sum = 0.0, best = 0.0;
  int64_t count = 0;
  std::optional<TCellValue> error;
  // Only number cells of the target can contribute: walk its stored cells, a legacy block's
  // repeated value as one run (its repeated rows read once), split where the criteria ranges'
  // values change.
  auto counts = [](const TCellValue& AValue) { return AValue.Kind == cvkNumber || AValue.Kind == cvkError; };
  auto visit = [&](int64_t AIndex, int64_t ACount, const TCellValue& AValue) {
    if (!counts(AValue)) return true;
    return ForEachMatchingPart(pairs, nullptr, AIndex, ACount, [&](int64_t, int64_t ACells) {
      if (AValue.Kind == cvkError) {
        error = AValue;
        return false;
      }
      const double x = AValue.Number;
      if (count == 0) best = x;
      else best = Kind == ccMax ? std::max(best, x) : std::min(best, x);
      sum = AddRepeated(sum, x, ACells);
      count += ACells;
      return true;
    });
  };
  const int64_t cols = target.ColCount;
  Builtins::ForEachNonEmptyRun(
      target,
      [&](int32_t ARow, int32_t ACol, const TCellValue& AValue, int64_t ACount) {
        return visit(int64_t{ARow} * cols + ACol, ACount, AValue);
      },
      [&](int32_t ARow, int32_t ARows, std::span<const TRowRun> ARuns) {
        return ReplayRows(ARow, ARows, ARuns, cols, counts, visit);
      });
  if (error) return *error;
  if (Kind == ccAverage) return count ? NumberValue(sum / static_cast<double>(count)) : ErrorValue(ceDiv0);
  return NumberValue(count ? best : 0.0);
}

constexpr uint32_t N1 = NumArgs(1);

constexpr TFunctionSpec StatisticsTable[] = {
    {u"STDEV", 1, Unlimited, 0, fnfNone, Spread<cmNumbers, true, true>},
    {u"STDEV.S", 1, Unlimited, 0, fnfNewer, Spread<cmNumbers, true, true>},
    {u"STDEVP", 1, Unlimited, 0, fnfNone, Spread<cmNumbers, false, true>},
    {u"STDEV.P", 1, Unlimited, 0, fnfNewer, Spread<cmNumbers, false, true>},
    {u"STDEVA", 1, Unlimited, 0, fnfNone, Spread<cmAll, true, true>},
    {u"STDEVPA", 1, Unlimited, 0, fnfNone, Spread<cmAll, false, true>},
    {u"VAR", 1, Unlimited, 0, fnfNone, Spread<cmNumbers, true, false>},
    {u"VAR.S", 1, Unlimited, 0, fnfNewer, Spread<cmNumbers, true, false>},
    {u"VARP", 1, Unlimited, 0, fnfNone, Spread<cmNumbers, false, false>},
    {u"VAR.P", 1, Unlimited, 0, fnfNewer, Spread<cmNumbers, false, false>},
    {u"VARA", 1, Unlimited, 0, fnfNone, Spread<cmAll, true, false>},
    {u"VARPA", 1, Unlimited, 0, fnfNone, Spread<cmAll, false, false>},
    {u"MEDIAN", 1, Unlimited, 0, fnfNone, Median},
    {u"MODE", 1, Unlimited, 0, fnfNone, Mode},
    {u"MODE.SNGL", 1, Unlimited, 0, fnfNewer, Mode},
    {u"MODE.MULT", 1, Unlimited, 0, fnfNewer, nullptr, ModeMult},
    {u"GEOMEAN", 1, Unlimited, 0, fnfNone, GeoMean},
    {u"HARMEAN", 1, Unlimited, 0, fnfNone, HarMean},
    {u"AVEDEV", 1, Unlimited, 0, fnfNone, AveDev},
    {u"DEVSQ", 1, Unlimited, 0, fnfNone, DevSq},
    {u"KURT", 1, Unlimited, 0, fnfNone, Kurt},
    {u"SKEW", 1, Unlimited, 0, fnfNone, Skew<true>},
    {u"SKEW.P", 1, Unlimited, 0, fnfNewer, Skew<false>},
    {u"LARGE", 2, 2, N1, fnfNone, KthValue<true>},
    {u"SMALL", 2, 2, N1, fnfNone, KthValue<false>},
    {u"PERCENTILE", 2, 2, N1, fnfNone, Percentile<false>},
    {u"PERCENTILE.INC", 2, 2, N1, fnfNewer, Percentile<false>},
    {u"PERCENTILE.EXC", 2, 2, N1, fnfNewer, Percentile<true>},
    {u"QUARTILE", 2, 2, N1, fnfNone, Quartile<false>},
    {u"QUARTILE.INC", 2, 2, N1, fnfNewer, Quartile<false>},
    {u"QUARTILE.EXC", 2, 2, N1, fnfNewer, Quartile<true>},
    {u"PERCENTRANK", 2, 3, NumArgs(1, 2), fnfNone, PercentRank<false>},
    {u"PERCENTRANK.INC", 2, 3, NumArgs(1, 2), fnfNewer, PercentRank<false>},
    {u"PERCENTRANK.EXC", 2, 3, NumArgs(1, 2), fnfNewer, PercentRank<true>},
    {u"FREQUENCY", 2, 2, 0, fnfNone, nullptr, Frequency},
    {u"AVERAGEA", 1, Unlimited, 0, fnfNone, AverageA},
    {u"MAXA", 1, Unlimited, 0, fnfNone, ExtremeA<true>},
    {u"MINA", 1, Unlimited, 0, fnfNone, ExtremeA<false>},
    {u"AVERAGEIFS", 3, Unlimited, 0, fnfNone, Conditional<ccAverage>, nullptr, 0, EvenArgsFrom2},
    {u"MAXIFS", 3, Unlimited, 0, fnfNewer, Conditional<ccMax>, nullptr, 0, EvenArgsFrom2},
    {u"MINIFS", 3, Unlimited, 0, fnfNewer, Conditional<ccMin>, nullptr, 0, EvenArgsFrom2},
    {u"TRIMMEAN", 2, 2, N1, fnfNone, TrimMean},
    {u"RANK.AVG", 2, 3, NumArgs(0, 2), fnfNewer, RankAvg},
};

}  // namespace

std::span<const TFunctionSpec> StatisticsFunctions() noexcept { return StatisticsTable; }

}  // namespace Quadrivon::Builtins
