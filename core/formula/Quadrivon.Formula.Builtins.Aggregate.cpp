// Aggregates, conditional aggregates, ranking, SUBTOTAL and SUMPRODUCT.
//
// Blocks are read in place: the walks visit only the cells a sheet stores wherever empty cells
// cannot change the result. An error value met among the numbers an aggregate reads is its result.

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "Quadrivon.Formula.Builtins.Internal.hpp"
#include "Quadrivon.Formula.RangeCache.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon::Builtins {

namespace {

// Running statistics of the numbers an aggregate reads. The variance comes from sums of
// deviations from the first number, which keeps it accurate without a division per number.
struct TNumberStats {
  int64_t Count = 0;
  double Sum = 0.0;
  double Product = 1.0;
  double Min = 0.0;
  double Max = 0.0;
  double Shift = 0.0;
  double ShiftedSum = 0.0;
  double ShiftedSquares = 0.0;

  void Add(double X) noexcept {
    if (Count == 0) Min = Max = Shift = X;
    Min = X < Min ? X : Min;
    Max = X > Max ? X : Max;
    ++Count;
    Sum += X;
    Product *= X;
    const double d = X - Shift;
    ShiftedSum += d;
    ShiftedSquares += d * d;
  }
  // Add ACount times over, to the same bits.
  void AddRun(double X, int64_t ACount) noexcept {
    if (Count == 0) {
      Add(X);
      --ACount;
    }
    if (ACount <= 0) return;
    Min = X < Min ? X : Min;
    Max = X > Max ? X : Max;
    Count += ACount;
    Sum = AddRepeated(Sum, X, ACount);
    if (KeepProduct) Product = MultiplyRepeated(Product, X, ACount);
    const double d = X - Shift;
    ShiftedSum = AddRepeated(ShiftedSum, d, ACount);
    ShiftedSquares = AddRepeated(ShiftedSquares, d * d, ACount);
  }
  // Rows of numbers, ARows times over, as AddRun adds each in the walk's order.
  void AddRows(std::span<const TRowNumber> ARow, int64_t ARows) {
    if (ARow.empty() || ARows <= 0) return;
    if (Count == 0) {
      for (const TRowNumber& n : ARow) AddRun(n.Value, n.Count);
      --ARows;
    }
    if (ARows == 0) return;
    std::vector<TRowNumber> shifted, squares;
    for (const TRowNumber& n : ARow) {
      Min = n.Value < Min ? n.Value : Min;
      Max = n.Value > Max ? n.Value : Max;
      Count += n.Count * ARows;
      const double d = n.Value - Shift;
      shifted.push_back({d, n.Count});
      squares.push_back({d * d, n.Count});
    }
    Sum = AddRowRepeated(Sum, ARow, ARows);
    if (KeepProduct) Product = MultiplyRowRepeated(Product, ARow, ARows);
    ShiftedSum = AddRowRepeated(ShiftedSum, shifted, ARows);
    ShiftedSquares = AddRowRepeated(ShiftedSquares, squares, ARows);
  }
  // Only PRODUCT needs the product: a long run of a factor near 1 costs a step per cell.
  bool KeepProduct = false;
  TCellValue Average() const noexcept {
    return Count ? NumberValue(Sum / static_cast<double>(Count)) : ErrorValue(ceDiv0);
  }
  // Sample (ASample) or population variance; "#DIV/0!" without enough numbers.
  TCellValue Variance(bool ASample) const noexcept {
    const int64_t n = ASample ? Count - 1 : Count;
    if (n <= 0) return ErrorValue(ceDiv0);
    const double squares = ShiftedSquares - ShiftedSum * ShiftedSum / static_cast<double>(Count);
    return NumberValue(std::max(squares, 0.0) / static_cast<double>(n));
  }
  TCellValue Deviation(bool ASample) const noexcept {
    TCellValue v = Variance(ASample);
    if (v.Kind == cvkNumber) v.Number = std::sqrt(v.Number);
    return v;
  }
};

// Only what SUM needs, so that its walk over a million cells stays light.
struct TSumStats {
  int64_t Count = 0;
  double Sum = 0.0;
  void Add(double X) noexcept {
    ++Count;
    Sum += X;
  }
  void AddRun(double X, int64_t ACount) noexcept {
    Count += ACount;
    Sum = AddRepeated(Sum, X, ACount);
  }
  void AddRows(std::span<const TRowNumber> ARow, int64_t ARows) {
    for (const TRowNumber& n : ARow) Count += n.Count * ARows;
    Sum = AddRowRepeated(Sum, ARow, ARows);
  }
};

// The rows of a block's sheet that SUBTOTAL leaves out.
enum TSkippedRows : uint8_t {
  srNone,
  srFiltered,  // the rows a filter with a criterion hides
  srHidden     // every hidden row
};

// A hidden row counts as filtered only inside the data rows of a filter (the sheet's or a
// table's) that has a criterion; rows hidden by hand (also inside a table or a filter range
// without criteria) stay in.
bool RowSkipped(const TWorksheet& ASheet, int32_t ARow, TSkippedRows ASkip) {
  if (ASkip == srNone || !ASheet.Sizing().IsRowHidden(ARow)) return false;
  return ASkip == srHidden || ASheet.IsRowFiltered(ARow);
}

// The sheet whose rows ASkip leaves out of the block; null when it leaves out none there.
const TWorksheet* SkippingSheet(const TFunctionCall& ACall, const TFormulaArg& AArg, TSkippedRows ASkip) {
  const TWorksheet* sheet = ASkip != srNone ? ACall.Context().SourceSheet(AArg) : nullptr;
  if (!sheet || !sheet->Sizing().AnyRowHidden()) return nullptr;
  return ASkip == srHidden || sheet->HasFilterCriteria() ? sheet : nullptr;
}

// Calls AVisit(first row, rows) for the stretches of rows from ARow on (ARows of them, relative
// to the block at AOriginRow) that ASkip keeps on ASheet; every stretch when ASheet is null.
template <class F>
bool ForEachVisibleStretch(const TWorksheet* ASheet, TSkippedRows ASkip, int32_t AOriginRow, int32_t ARow,
                           int32_t ARows, F&& AVisit) {
  if (!ASheet) return AVisit(ARow, ARows);
  for (int32_t r = ARow, end = ARow + ARows; r < end;) {
    if (RowSkipped(*ASheet, AOriginRow + r, ASkip)) {
      ++r;
      continue;
    }
    int32_t last = r;
    while (last + 1 < end && !RowSkipped(*ASheet, AOriginRow + last + 1, ASkip)) ++last;
    if (!AVisit(r, last - r + 1)) return false;
    r = last + 1;
  }
  return true;
}

// Feeds the numbers of the arguments from AFrom on into AStats: numbers of blocks, and scalar
// arguments that convert (a number typed as text, a boolean). The first error value, or a scalar
// text that is no number, ends the walk as the result. Cells of the rows ASkip names on the
// block's sheet are left out.
template <class TStats>
std::optional<TCellValue> CollectNumbers(const TFunctionCall& ACall, int32_t AFrom, TStats& AStats,
                                         TSkippedRows ASkip = srNone) {
  std::optional<TCellValue> error;
  for (int32_t i = AFrom; i < ACall.Count() && !error; ++i) {
    const TFormulaArg& arg = ACall.Arg(i);
    if (arg.IsLambda) continue;
    if (!arg.IsRange && arg.HasOrigin) {  // a reference to one cell: only a number counts
      if (arg.Scalar.Kind == cvkNumber) AStats.Add(arg.Scalar.Number);
      else if (arg.Scalar.Kind == cvkError) error = arg.Scalar;
      continue;
    }
    if (!arg.IsRange) {
      double x = 0.0;
      if (arg.Scalar.Kind == cvkError) error = arg.Scalar;
      else if (arg.Scalar.Kind == cvkEmpty) continue;
      else if (TryValueToNumber(arg.Scalar, x, ACall.DateSystem())) AStats.Add(x);
      else error = ErrorValue(ceValue);
      continue;
    }
    const TWorksheet* sheet = SkippingSheet(ACall, arg, ASkip);
    // A legacy block's repeated value comes as one run, added as often as it repeats, and its
    // repeated rows as one row added as often.
    std::vector<TRowNumber> numbers;
    Builtins::ForEachNonEmptyRun(
        arg,
        [&](int32_t ARow, int32_t ACol, const TCellValue& AValue, int64_t ACount) {
          if (AValue.Kind != cvkNumber && AValue.Kind != cvkError) return true;
          auto take = [&](int32_t, int64_t ACells) {
            if (AValue.Kind == cvkError) error = AValue;
            else AStats.AddRun(AValue.Number, ACells);
            return !error;
          };
          if (!sheet) return take(ARow, ACount);
          return ForEachRowOfRun(ARow, ACol, ACount, arg.ColCount, [&](int32_t ARunRow, int64_t ACells) {
            return RowSkipped(*sheet, arg.OriginRow + ARunRow, ASkip) || take(ARunRow, ACells);
          });
        },
        [&](int32_t ARow, int32_t ARows, std::span<const TRowRun> ARuns) {
          numbers.clear();
          for (const TRowRun& run : ARuns) {
            if (run.Value.Kind == cvkError) error = run.Value;
            if (error) break;
            if (run.Value.Kind == cvkNumber) numbers.push_back({run.Value.Number, run.Count});
          }
          return ForEachVisibleStretch(sheet, ASkip, arg.OriginRow, ARow, ARows, [&](int32_t, int32_t AStretch) {
            if (!error) AStats.AddRows(numbers, AStretch);
            return !error;
          });
        });
  }
  return error;
}

// Counts of values for COUNT, COUNTA and COUNTBLANK.
struct TValueCounts {
  int64_t Numbers = 0;
  int64_t NonEmpty = 0;
  int64_t Blank = 0;  // empty cells and empty texts
};

TValueCounts CountValues(const TFunctionCall& ACall, int32_t AFrom, TSkippedRows ASkip = srNone) {
  TValueCounts counts;
  for (int32_t i = AFrom; i < ACall.Count(); ++i) {
    const TFormulaArg& arg = ACall.Arg(i);
    if (!arg.IsRange) {
      double x = 0.0;
      const TCellValue& v = arg.Scalar;
      // A typed boolean or number text counts as a number; in a referenced cell only a number does.
      counts.Numbers += v.Kind == cvkNumber ||
                        (!arg.HasOrigin &&
                         (v.Kind == cvkBoolean || (v.Kind == cvkText && TryValueToNumber(v, x, ACall.DateSystem()))));
      counts.NonEmpty += v.Kind != cvkEmpty;
      counts.Blank += v.Kind == cvkEmpty || (v.Kind == cvkText && v.Text.empty());
      continue;
    }
    const TWorksheet* sheet = SkippingSheet(ACall, arg, ASkip);
    int64_t visible = arg.ReferenceCellCount(), seen = 0;
    if (sheet)
      for (int32_t r = 0; r < arg.RowCount; ++r)
        visible -= RowSkipped(*sheet, arg.OriginRow + r, ASkip) ? arg.ColCount : 0;
    auto take = [&](const TCellValue& AValue, int64_t ACells) {
      seen += ACells;
      counts.Numbers += AValue.Kind == cvkNumber ? ACells : 0;
      counts.Blank += AValue.Kind == cvkText && AValue.Text.empty() ? ACells : 0;
      return true;
    };
    Builtins::ForEachNonEmptyRun(
        arg,
        [&](int32_t ARow, int32_t ACol, const TCellValue& AValue, int64_t ACount) {
          if (!sheet) return take(AValue, ACount);
          return ForEachRowOfRun(ARow, ACol, ACount, arg.ColCount, [&](int32_t ARunRow, int64_t ACells) {
            return RowSkipped(*sheet, arg.OriginRow + ARunRow, ASkip) || take(AValue, ACells);
          });
        },
        [&](int32_t ARow, int32_t ARows, std::span<const TRowRun> ARuns) {
          return ForEachVisibleStretch(sheet, ASkip, arg.OriginRow, ARow, ARows, [&](int32_t, int32_t AStretch) {
            for (const TRowRun& run : ARuns) take(run.Value, int64_t{run.Count} * AStretch);
            return true;
          });
        });
    counts.NonEmpty += seen;
    counts.Blank += visible - seen;
  }
  return counts;
}

TCellValue Sum(const TFunctionCall& C) {
  // Running sums (=SUM($A$1:A9) filled down) share one list of totals per column and first row.
  TCellValue cached;
  if (C.Count() == 1 && C.Context().RangeCache && C.Context().RangeCache->TryColumnSum(C.Arg(0), cached)) return cached;
  TSumStats s;
  if (auto error = CollectNumbers(C, 0, s)) return *error;
  return NumberValue(s.Sum);
}

TCellValue Average(const TFunctionCall& C) {
  TNumberStats s;
  if (auto error = CollectNumbers(C, 0, s)) return *error;
  return s.Average();
}

TCellValue Min(const TFunctionCall& C) {
  TNumberStats s;
  if (auto error = CollectNumbers(C, 0, s)) return *error;
  return NumberValue(s.Min);
}

TCellValue Max(const TFunctionCall& C) {
  TNumberStats s;
  if (auto error = CollectNumbers(C, 0, s)) return *error;
  return NumberValue(s.Max);
}

TCellValue Product(const TFunctionCall& C) {
  TNumberStats s;
  s.KeepProduct = true;
  if (auto error = CollectNumbers(C, 0, s)) return *error;
  return NumberValue(s.Count ? s.Product : 0.0);
}

TCellValue Count(const TFunctionCall& C) { return NumberValue(static_cast<double>(CountValues(C, 0).Numbers)); }
TCellValue CountA(const TFunctionCall& C) { return NumberValue(static_cast<double>(CountValues(C, 0).NonEmpty)); }
TCellValue CountBlank(const TFunctionCall& C) { return NumberValue(static_cast<double>(CountValues(C, 0).Blank)); }

// ---- criteria ----

// Visits, in ascending order, the runs of row-major indexes below ALimit at which all pairs
// match: AOnMatch(index, count, value of the first pair's run there). The walk runs over the
// stored cells of the first pair whose criterion no empty cell satisfies, so a sparse
// whole-column range costs what it holds; the other pairs are read over each matching run of it,
// a legacy block's repeated values tested once per run.
template <class F>
void ForEachMatch(const std::vector<TCriteriaPair>& APairs, int64_t ALimit, F&& AOnMatch) {
  std::size_t driver = 0;
  while (driver < APairs.size() && APairs[driver].Criterion.MatchesEmpty()) ++driver;
  const bool sparse = driver < APairs.size();
  const TCriteriaPair& lead = APairs[sparse ? driver : 0];
  auto visit = [&](int64_t AIndex, int64_t ACount, const TCellValue& AValue) {
    if (AIndex >= ALimit) return false;
    const int64_t n = std::min(ACount, ALimit - AIndex);
    if (!lead.Criterion.Matches(AValue)) return n == ACount;
    return ForEachMatchingPart(APairs, &lead, AIndex, n,
                               [&](int64_t AAt, int64_t ACells) { return AOnMatch(AAt, ACells, AValue); }) &&
           n == ACount;
  };
  if (sparse) {
    const int64_t cols = lead.Range.ColCount;
    ForEachNonEmptyRun(
        lead.Range,
        [&](int32_t ARow, int32_t ACol, const TCellValue& AValue, int64_t ACount) {
          return visit(int64_t{ARow} * cols + ACol, ACount, AValue);
        },
        [&](int32_t ARow, int32_t ARows, std::span<const TRowRun> ARuns) {
          // A block's repeated rows: the lead's criterion tested once per run of the row.
          return ReplayRows(
              ARow, ARows, ARuns, cols, [&](const TCellValue& AValue) { return lead.Criterion.Matches(AValue); },
              visit);
        });
  } else {
    ForEachValueRunIn(lead.Range, 0, std::min(ALimit, lead.Range.CellCount()), visit);
  }
}

// Sum (and count) of the number cells of ATarget at the indexes where every pair matches; an
// error cell there is the result.
struct TConditionalSum {
  double Sum = 0.0;
  int64_t Count = 0;
  std::optional<TCellValue> Error;
};

TConditionalSum SumWhere(const std::vector<TCriteriaPair>& APairs, const TFormulaArg& ATarget, int64_t ALimit,
                         bool ATargetIsLead) {
  TConditionalSum result;
  auto take = [&](int64_t, int64_t ACount, const TCellValue& AValue) {
    if (AValue.Kind == cvkNumber) {
      result.Sum = AddRepeated(result.Sum, AValue.Number, ACount);
      result.Count += ACount;
    } else if (AValue.Kind == cvkError) {
      result.Error = AValue;
    }
    return !result.Error;
  };
  ForEachMatch(APairs, ALimit, [&](int64_t AIndex, int64_t ACount, const TCellValue& ALeadValue) {
    if (ATargetIsLead) return take(AIndex, ACount, ALeadValue);
    return ForEachValueRunIn(ATarget, AIndex, ACount, take);
  });
  return result;
}

}  // namespace

bool SameView(const TFormulaArg& A, const TFormulaArg& B) noexcept {
  const std::span<const TCellOverride> a = A.OverriddenCells(), b = B.OverriddenCells();
  return A.IsView() && A.ViewSheet() == B.ViewSheet() && A.OriginCol == B.OriginCol && A.OriginRow == B.OriginRow &&
         A.RowCount == B.RowCount && A.ColCount == B.ColCount &&
         std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TCellOverride& X, const TCellOverride& Y) {
           return X.Key == Y.Key && SameRunValue(X.Value, Y.Value);
         });
}

TOwnMatches MatchOwnCells(const TCriteriaPair& APair, bool AErrorsEnd) {
  TOwnMatches result;
  auto number = [&](double X, int64_t ACount) {
    result.Min = result.Numbers == 0 || X < result.Min ? X : result.Min;
    result.Max = result.Numbers == 0 || X > result.Max ? X : result.Max;
    result.Numbers += ACount;
  };
  // ACount cells showing AValue; false once an error ends the walk.
  auto take = [&](const TCellValue& AValue, int64_t ACount) {
    result.NonEmpty += ACount;
    if (!APair.Criterion.Matches(AValue)) return true;
    result.Matches += ACount;
    if (AValue.Kind == cvkError && AErrorsEnd) result.Error = AValue;
    if (AValue.Kind != cvkNumber) return !result.Error;
    number(AValue.Number, ACount);
    result.Sum = AddRepeated(result.Sum, AValue.Number, ACount);
    return true;
  };
  std::vector<TRowNumber> numbers;
  ForEachNonEmptyRun(
      APair.Range, [&](int32_t, int32_t, const TCellValue& AValue, int64_t ACount) { return take(AValue, ACount); },
      [&](int32_t, int32_t ARows, std::span<const TRowRun> ARuns) {
        // The matching numbers of a row are added row after row, in their order; the rest counted.
        numbers.clear();
        for (const TRowRun& run : ARuns) {
          const int64_t cells = int64_t{run.Count} * ARows;
          if (run.Value.Kind != cvkNumber || !APair.Criterion.Matches(run.Value)) {
            if (!take(run.Value, cells)) return false;
            continue;
          }
          numbers.push_back({run.Value.Number, run.Count});
          result.NonEmpty += cells;
          result.Matches += cells;
          number(run.Value.Number, cells);
        }
        if (!numbers.empty()) result.Sum = AddRowRepeated(result.Sum, numbers, ARows);
        return true;
      });
  return result;
}

namespace {

// One criteria range compared with a number: the totals of its group in the range's index.
bool TryIndexedCriteria(const TFunctionCall& C, const TFormulaArg& ACriteria, int32_t ACriterionArg,
                        const TFormulaArg* ATarget, TCriteriaTotals& ATotals) {
  TRangeQueryCache* cache = C.Context().RangeCache;
  if (!cache) return false;
  const TCellValue criterion = C.Value(ACriterionArg);
  return criterion.Kind == cvkNumber &&
         cache->TryCriteriaTotals(ACriteria, ATarget, criterion.Number, C.DateSystem(), ATotals);
}

// SUMIF and AVERAGEIF: range, criterion, [target range], paired by row-major index up to the
// shorter of the two.
TConditionalSum SumIf(const TFunctionCall& C) {
  TFormulaArg range = AsRangeArg(C.Arg(0));
  const bool own = !C.Has(2);
  TFormulaArg target = own ? range : AsRangeArg(C.Arg(2));
  // Blocks of different widths (a sum range fitted past the sheet's last column, or cut to the
  // used columns) pair cell by cell at the same row and column, not by row-major index: the
  // columns one of them lacks pair with no cell and add nothing.
  if (!own && range.IsRange && target.IsRange && range.HasOrigin && target.HasOrigin &&
      range.ColCount != target.ColCount &&
      std::min(range.RowCount, target.RowCount) > 1) {
    const int32_t cols = std::min(range.ColCount, target.ColCount);
    range = range.Slice(0, 0, range.RowCount, cols);
    target = target.Slice(0, 0, target.RowCount, cols);
  }
  if (TCriteriaTotals totals;
      range.CellCount() == target.CellCount() && TryIndexedCriteria(C, range, 1, &target, totals))
    return TConditionalSum{totals.Sum, totals.Numbers, totals.HasError ? std::optional(totals.Error) : std::nullopt};
  const std::vector<TCriteriaPair> pairs{{range, TCriterion(C.Value(1), C.DateSystem())}};
  const int64_t cells = std::min(range.CellCount(), target.CellCount());
  if (own || SameView(range, target)) {
    const TOwnMatches m = MatchOwnCells(pairs[0], true);
    return TConditionalSum{m.Sum, m.Numbers, m.Error};
  }
  return SumWhere(pairs, target, cells, false);
}

TCellValue SumIfFn(const TFunctionCall& C) {
  const TConditionalSum s = SumIf(C);
  return s.Error ? *s.Error : NumberValue(s.Sum);
}

TCellValue AverageIf(const TFunctionCall& C) {
  const TConditionalSum s = SumIf(C);
  if (s.Error) return *s.Error;
  return s.Count ? NumberValue(s.Sum / static_cast<double>(s.Count)) : ErrorValue(ceDiv0);
}

int64_t CountWhere(const std::vector<TCriteriaPair>& APairs, int64_t ACells) {
  if (APairs.size() == 1) {
    // The stored cells and a block's runs; where every empty cell matches, the cells read that
    // do not match are the misses.
    const TOwnMatches m = MatchOwnCells(APairs[0], false);
    return APairs[0].Criterion.MatchesEmpty() ? ACells - (m.NonEmpty - m.Matches) : m.Matches;
  }
  int64_t count = 0;
  ForEachMatch(APairs, ACells, [&](int64_t, int64_t ACount, const TCellValue&) {
    count += ACount;
    return true;
  });
  return count;
}

TCellValue CountIf(const TFunctionCall& C) {
  const TFormulaArg range = AsRangeArg(C.Arg(0));
  if (TCriteriaTotals totals; TryIndexedCriteria(C, range, 1, nullptr, totals))
    return NumberValue(static_cast<double>(totals.Matches));
  TCriterion criterion(C.Value(1), C.DateSystem());
  // An order comparison ("<"&x for each x of a column): counted in the range's sorted copy.
  if (int64_t count = 0; C.Context().RangeCache && C.Context().RangeCache->TryOrderedCount(range, criterion, count))
    return NumberValue(static_cast<double>(count));
  // Cells of a whole column past the used rows are empty: they count when empty cells match.
  const int64_t beyond = criterion.MatchesEmpty() ? range.ReferenceCellCount() - range.CellCount() : 0;
  return NumberValue(static_cast<double>(CountWhere({{range, std::move(criterion)}}, range.CellCount()) + beyond));
}

// The pairs of range and criterion from argument AFrom on; false when a range's cell count
// differs from ACells.
bool ReadPairs(const TFunctionCall& C, int32_t AFrom, int64_t ACells, std::vector<TCriteriaPair>& APairs) {
  for (int32_t i = AFrom; i + 1 < C.Count(); i += 2) {
    TFormulaArg range = AsRangeArg(C.Arg(i));
    if (range.CellCount() != ACells) return false;
    APairs.push_back({std::move(range), TCriterion(C.Value(i + 1), C.DateSystem())});
  }
  return true;
}

TCellValue SumIfs(const TFunctionCall& C) {
  if (C.Count() % 2 == 0) return ErrorValue(ceValue);
  const TFormulaArg target = AsRangeArg(C.Arg(0));
  if (TCriteriaTotals totals; C.Count() == 3 && C.Arg(1).CellCount() == target.CellCount() &&
                              TryIndexedCriteria(C, C.Arg(1), 2, &target, totals))
    return totals.HasError ? totals.Error : NumberValue(totals.Sum);
  std::vector<TCriteriaPair> pairs;
  if (!ReadPairs(C, 1, target.CellCount(), pairs)) return ErrorValue(ceValue);
  if (pairs.size() == 1 && SameView(pairs[0].Range, target)) {
    const TOwnMatches m = MatchOwnCells(pairs[0], true);
    return m.Error ? *m.Error : NumberValue(m.Sum);
  }
  const TConditionalSum s = SumWhere(pairs, target, target.CellCount(), false);
  return s.Error ? *s.Error : NumberValue(s.Sum);
}

TCellValue CountIfs(const TFunctionCall& C) {
  if (C.Count() % 2 != 0) return ErrorValue(ceValue);
  const int64_t cells = AsRangeArg(C.Arg(0)).CellCount();
  if (TCriteriaTotals totals; C.Count() == 2 && TryIndexedCriteria(C, C.Arg(0), 1, nullptr, totals))
    return NumberValue(static_cast<double>(totals.Matches));
  std::vector<TCriteriaPair> pairs;
  if (!ReadPairs(C, 0, cells, pairs)) return ErrorValue(ceValue);
  int64_t beyond = pairs.front().Range.ReferenceCellCount() - cells;
  for (const TCriteriaPair& pair : pairs)
    if (!pair.Criterion.MatchesEmpty() || pair.Range.ReferenceCellCount() - cells != beyond) beyond = 0;
  return NumberValue(static_cast<double>(CountWhere(pairs, cells) + beyond));
}

// ---- ranking, SUBTOTAL, SUMPRODUCT ----

TCellValue Rank(const TFunctionCall& C) {
  const double x = C.Number(0);
  const bool ascending = C.Number(2) != 0.0;
  int64_t before = 0;
  bool found = false;
  auto count = [&](const TCellValue& AValue, int64_t ACount) {
    if (AValue.Kind != cvkNumber) return;
    found = found || AValue.Number == x;
    before += (ascending ? AValue.Number < x : AValue.Number > x) ? ACount : 0;
  };
  ForEachNonEmptyRun(
      C.Arg(1),
      [&](int32_t, int32_t, const TCellValue& AValue, int64_t ACount) {
        count(AValue, ACount);
        return true;
      },
      [&](int32_t, int32_t ARows, std::span<const TRowRun> ARuns) {
        for (const TRowRun& run : ARuns) count(run.Value, int64_t{run.Count} * ARows);
        return true;
      });
  return found ? NumberValue(static_cast<double>(before + 1)) : ErrorValue(ceNA);
}

// Whether a formula calls SUBTOTAL or AGGREGATE: SUBTOTAL and AGGREGATE leave such cells out of
// their ranges, so that the subtotals inside a range are not counted twice.
bool CallsSubtotal(std::u16string_view AFormula) {
  auto calls = [&](std::u16string_view AName) {
    return std::search(AFormula.begin(), AFormula.end(), AName.begin(), AName.end(),
                       [](char16_t A, char16_t B) { return AsciiUpper(A) == B; }) != AFormula.end();
  };
  return calls(u"SUBTOTAL(") || calls(u"AGGREGATE(");
}

bool HoldsSubtotal(const TWorksheet& ASheet, int32_t ACol, int32_t ARow) {
  const TCellValue stored = ASheet.GetStoredValue(ACol, ARow);
  return stored.Kind == cvkFormula && CallsSubtotal(stored.Formula.View());
}

// The cells ARange holds on ASheet that call SUBTOTAL or AGGREGATE, each reading as empty (only
// the cells the sheet stores are looked at).
std::vector<TCellOverride> SubtotalCellsIn(const TWorksheet& ASheet, const TCellRange& ARange) {
  std::vector<TCellOverride> cells;
  ASheet.Cells().VisitRange(ARange.Normalize(), [&](const TCellStore::TEntry& AEntry) {
    if (AEntry.IsFormula() && AEntry.Side() && CallsSubtotal(AEntry.Side()->Value.Formula.View()))
      cells.push_back({AEntry.Key(), TCellValue()});
    return true;
  });
  return cells;
}

// One of SUBTOTAL's references without the cells that call SUBTOTAL or AGGREGATE: a view reads them
// as empty in place (a block over the whole sheet stays runs); an array computed over the cells'
// places is copied without them and without the rows it leaves out. The argument itself when it
// holds no such cell.
TFormulaArg WithoutSubtotalCells(const TFunctionCall& C, const TFormulaArg& AArg, TSkippedRows ASkip) {
  const TWorksheet* sheet = AArg.HasOrigin ? C.Context().SourceSheet(AArg) : nullptr;
  if (!sheet) return AArg;
  if (!AArg.IsRange) {
    const bool drop =
        HoldsSubtotal(*sheet, AArg.OriginCol, AArg.OriginRow) || RowSkipped(*sheet, AArg.OriginRow, ASkip);
    return drop ? TFormulaArg::FromScalar(TCellValue()) : AArg;
  }
  const TCellRange area = TCellRange::Create(AArg.OriginCol, AArg.OriginRow, AArg.OriginCol + AArg.ColCount - 1,
                                             AArg.OriginRow + AArg.RowCount - 1);
  if (AArg.CellCount() == 0) return AArg;
  std::vector<TCellOverride> subtotals = SubtotalCellsIn(*sheet, area);
  if (subtotals.empty()) return AArg;
  if (AArg.IsView()) return AArg.WithOverriddenCells(std::move(subtotals));
  std::vector<TCellValue> kept;
  AArg.ForEachNonEmpty([&](int32_t ARow, int32_t ACol, const TCellValue& AValue) {
    const int32_t row = AArg.OriginRow + ARow;
    if (!RowSkipped(*sheet, row, ASkip) && !HoldsSubtotal(*sheet, AArg.OriginCol + ACol, row)) kept.push_back(AValue);
    return true;
  });
  const int32_t count = static_cast<int32_t>(kept.size());
  return TFormulaArg::FromRange(std::move(kept), count, count > 0 ? 1 : 0);
}

// SUBTOTAL(code, ref1, ...): the function the code names (1 to 11) over the references, leaving
// out the rows the sheet's auto-filter hides (codes 101 to 111: every hidden row) and the cells
// that are subtotals themselves.
TCellValue Subtotal(const TFunctionCall& AOuter) {
  int64_t code = AOuter.Integer(0);
  const TSkippedRows skip = code >= 100 ? srHidden : srFiltered;
  if (code >= 100) code -= 100;
  if (code < 1 || code > 11) return ErrorValue(ceValue);
  // A span of sheets is no reference SUBTOTAL takes.
  for (int32_t i = 1; i < AOuter.Count(); ++i)
    if (AOuter.Arg(i).SheetSpan) return ErrorValue(ceValue);
  std::vector<TFormulaArg> args(AOuter.Args().begin(), AOuter.Args().end());
  for (std::size_t i = 1; i < args.size(); ++i) args[i] = WithoutSubtotalCells(AOuter, args[i], skip);
  const TFunctionCall C(args, AOuter.Context(), AOuter.Eval());
  if (code == 2 || code == 3) {
    const TValueCounts counts = CountValues(C, 1, skip);
    return NumberValue(static_cast<double>(code == 2 ? counts.Numbers : counts.NonEmpty));
  }
  TNumberStats s;
  s.KeepProduct = code == 6;
  if (auto error = CollectNumbers(C, 1, s, skip)) return *error;
  switch (code) {
    case 1: return s.Average();
    case 4: return NumberValue(s.Max);
    case 5: return NumberValue(s.Min);
    case 6: return NumberValue(s.Count ? s.Product : 0.0);
    case 7: return s.Deviation(true);
    case 8: return s.Deviation(false);
    case 10: return s.Variance(true);
    case 11: return s.Variance(false);
    default: return NumberValue(s.Sum);
  }
}

// AGGREGATE(function, options, ref1, ...) or AGGREGATE(function, options, array, k): one of 19
// functions over the numbers, leaving out, as the options ask, hidden rows (1, 3, 5, 7), error
// values (2, 3, 6, 7) and cells that hold SUBTOTAL or AGGREGATE themselves (0 to 3). Blocks are
// read in runs: sums, counts, averages, extremes and products add a legacy block's repeated values
// as runs, as the functions they name do; the other functions get a copy of the numbers, at most
// MaxCellsOutOfRuns of them.
TCellValue Aggregate(const TFunctionCall& C) {
  static constexpr std::u16string_view names[] = {u"AVERAGE",      u"COUNT",          u"COUNTA",      u"MAX",
                                                  u"MIN",          u"PRODUCT",        u"STDEV.S",     u"STDEV.P",
                                                  u"SUM",          u"VAR.S",          u"VAR.P",       u"MEDIAN",
                                                  u"MODE.SNGL",    u"LARGE",          u"SMALL",       u"PERCENTILE.INC",
                                                  u"QUARTILE.INC", u"PERCENTILE.EXC", u"QUARTILE.EXC"};
  const double fnNumber = C.Number(0), optionNumber = C.Number(1, 0.0);
  if (fnNumber < 1 || fnNumber >= 20 || optionNumber < 0 || optionNumber >= 8) return ErrorValue(ceValue);
  const int64_t fn = static_cast<int64_t>(fnNumber), options = static_cast<int64_t>(optionNumber);
  const bool skipHidden = (options & 1) != 0, skipErrors = options == 2 || options == 3 || options == 6 || options == 7;
  const bool skipNested = options <= 3, withK = fn >= 14;
  if (withK && C.Count() < 4) return ErrorValue(ceValue);
  // Functions 7, 8 and 10 to 19 are computed by the function named over a copy of the numbers.
  const bool copies = fn == 7 || fn == 8 || fn >= 10;
  std::vector<TCellValue> values;
  TNumberStats stats;
  stats.KeepProduct = fn == 6;
  TSumStats sum;
  int64_t nonEmpty = 0;
  std::optional<TCellValue> error;
  auto take = [&](const TCellValue& AValue, int64_t ACount) {
    if (AValue.Kind == cvkError) {
      if (!skipErrors && !error) error = AValue;
      return true;
    }
    nonEmpty += ACount;
    if (AValue.Kind != cvkNumber) return true;
    if (copies) {
      if (static_cast<int64_t>(values.size()) + ACount > MaxCellsOutOfRuns) throw ETooManyCells();
      TFormulaBudget::ChargeCurrent(ACount);
      values.insert(values.end(), static_cast<std::size_t>(ACount), AValue);
    } else if (fn == 9) {
      sum.AddRun(AValue.Number, ACount);
    } else {
      stats.AddRun(AValue.Number, ACount);
    }
    return true;
  };
  const int32_t last = withK ? 3 : C.Count();
  // A span of sheets is no reference AGGREGATE takes.
  for (int32_t i = 2; i < last; ++i)
    if (C.Arg(i).SheetSpan) return ErrorValue(ceValue);
  for (int32_t i = 2; i < last; ++i) {
    const TFormulaArg& arg = C.Arg(i);
    if (!arg.IsRange) {
      if (arg.HasOrigin || arg.Scalar.Kind != cvkText) {
        take(arg.Scalar, 1);
      } else if (double x = 0.0; TryValueToNumber(arg.Scalar, x, C.DateSystem())) {
        take(NumberValue(x), 1);
      } else if (!error) {
        error = ErrorValue(ceValue);
      }
      continue;
    }
    const TWorksheet* sheet = arg.HasOrigin ? C.Context().SourceSheet(arg) : nullptr;
    const TWorksheet* hiding = sheet && skipHidden && sheet->Sizing().AnyRowHidden() ? sheet : nullptr;
    ForEachNonEmptyRun(
        arg,
        [&](int32_t ARow, int32_t ACol, const TCellValue& AValue, int64_t ACount) {
          // Stored cells come one at a time, and only they may hold a formula.
          if (ACount == 1 && skipNested && sheet && HoldsSubtotal(*sheet, arg.OriginCol + ACol, arg.OriginRow + ARow))
            return true;
          if (!hiding) return take(AValue, ACount);
          return ForEachRowOfRun(ARow, ACol, ACount, arg.ColCount, [&](int32_t ARunRow, int64_t ACells) {
            return hiding->Sizing().IsRowHidden(arg.OriginRow + ARunRow) || take(AValue, ACells);
          });
        },
        [&](int32_t ARow, int32_t ARows, std::span<const TRowRun> ARuns) {
          return ForEachVisibleStretch(hiding, srHidden, arg.OriginRow, ARow, ARows, [&](int32_t, int32_t AStretch) {
            // A copy keeps the cells' order; the others take each run at once.
            for (int32_t r = 0; r < (copies ? AStretch : 1); ++r)
              for (const TRowRun& run : ARuns) take(run.Value, copies ? run.Count : int64_t{run.Count} * AStretch);
            return true;
          });
        });
  }
  if (error) return *error;
  switch (fn) {
    case 1: return stats.Average();
    case 2: return NumberValue(static_cast<double>(stats.Count));
    case 3: return NumberValue(static_cast<double>(nonEmpty));
    case 4: return NumberValue(stats.Max);
    case 5: return NumberValue(stats.Min);
    case 6: return NumberValue(stats.Count ? stats.Product : 0.0);
    case 9: return NumberValue(sum.Sum);
    default: break;
  }
  const int32_t count = static_cast<int32_t>(values.size());
  std::vector<TFormulaArg> args{TFormulaArg::FromRange(std::move(values), count, count > 0 ? 1 : 0)};
  if (withK) args.push_back(C.Arg(3));
  return EvaluateCanonicalFunction(names[fn - 1], args, C.Context());
}

// All arguments must have one shape (a scalar is 1 x 1); entries that are not numbers (texts that
// look like numbers and logical values included) count as 0, as mainstream programs have it.
TCellValue SumProduct(const TFunctionCall& C) {
  std::vector<TFormulaArg> arrays;
  for (const TFormulaArg& arg : C.Args()) {
    arrays.push_back(AsRangeArg(arg));
    if (arrays.back().RowCount != arrays[0].RowCount || arrays.back().ColCount != arrays[0].ColCount)
      return ErrorValue(ceValue);
  }
  double sum = 0.0;
  std::optional<TCellValue> error;
  arrays[0].ForEachCell([&](int32_t ARow, int32_t ACol, const TCellValue& AValue) {
    double product = 1.0;
    for (std::size_t k = 0; k < arrays.size() && !error; ++k) {
      const TCellValue v = k == 0 ? AValue : arrays[k].CellAt(ARow, ACol);
      if (v.Kind == cvkError) error = v;
      else product *= v.Kind == cvkNumber ? v.Number : 0.0;
    }
    sum += product;
    return !error;
  });
  return error ? *error : NumberValue(sum);
}

constexpr TFunctionSpec AggregateTable[] = {
    {u"SUM", 0, Unlimited, 0, fnfNone, Sum},
    {u"AVERAGE", 0, Unlimited, 0, fnfNone, Average},
    {u"MIN", 0, Unlimited, 0, fnfNone, Min},
    {u"MAX", 0, Unlimited, 0, fnfNone, Max},
    {u"COUNT", 0, Unlimited, 0, fnfNone, Count},
    {u"COUNTA", 0, Unlimited, 0, fnfNone, CountA},
    {u"COUNTBLANK", 0, Unlimited, 0, fnfNone, CountBlank},
    {u"PRODUCT", 0, Unlimited, 0, fnfNone, Product},
    {u"SUMIF", 2, 3, 0, fnfNone, SumIfFn, nullptr, 0, NumArgs(1)},
    {u"COUNTIF", 2, 2, 0, fnfNone, CountIf, nullptr, 0, NumArgs(1)},
    {u"SUMIFS", 3, Unlimited, 0, fnfNone, SumIfs, nullptr, 0, EvenArgsFrom2},
    {u"COUNTIFS", 2, Unlimited, 0, fnfNone, CountIfs, nullptr, 0, OddArgs},
    {u"AVERAGEIF", 2, 3, 0, fnfNone, AverageIf, nullptr, 0, NumArgs(1)},
    {u"RANK", 2, 3, NumArgs(0, 2), fnfNone, Rank},
    {u"RANK.EQ", 2, 3, NumArgs(0, 2), fnfNewer, Rank},
    {u"SUBTOTAL", 1, Unlimited, NumArgs(0), fnfNone, Subtotal},
    {u"AGGREGATE", 3, Unlimited, NumArgs(0, 1), fnfNewer, Aggregate},
    {u"SUMPRODUCT", 1, Unlimited, 0, fnfNone, SumProduct},
};

}  // namespace

std::span<const TFunctionSpec> AggregateFunctions() noexcept { return AggregateTable; }

}  // namespace Quadrivon::Builtins
