// The function library at scale, with arguments built as the evaluator builds them:
// - SORT, SORTBY, UNIQUE and GROUPBY over 1,000,000 rows (target: under 1 s each);
// - MEDIAN, PERCENTILE, LARGE and RANK over 1,000,000 values (target: under 0.2 s each);
// - WORKDAY and NETWORKDAYS over 100-year spans with 1,000 holidays (target: under 10 us each);
// - 100,000 XIRR and 100,000 PRICE evaluations (target: under 1 s each batch).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Quadrivon.Formula.Builtins.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;

namespace {

constexpr int32_t MillionRows = 1000000;

TFormulaArg Number(double AValue) { return TFormulaArg::FromScalar(TCellValue::FromNumber(AValue)); }

// A sheet "Data" of 1,000,000 rows: column A random numbers (about one in ten repeated), column B
// a key out of 1,000 (as text, "K0" to "K999"), column C random numbers; stored quietly.
struct TMillionRowSheet {
  TWorkbook Book;
  TWorksheet* Sheet;
  TFormulaContext Context;
  TMillionRowSheet() : Sheet(Book.AddSheet(u"Data")) {
    std::mt19937_64 random(20261213);
    std::uniform_real_distribution<double> uniform(0.0, 1000000.0);
    std::vector<std::u16string> keys;
    for (int k = 0; k < 1000; ++k) {
      const std::string key = "K" + std::to_string(k);
      keys.emplace_back(key.begin(), key.end());
    }
    TCell cell;
    double previous = 0;
    for (int32_t r = 1; r <= MillionRows; ++r) {
      const double a = r % 10 == 0 ? previous : uniform(random);
      previous = a;
      cell.Value = TCellValue::FromNumber(a);
      Sheet->StoreCellQuietly(TCellAddress::Create(1, r), cell);
      cell.Value = TCellValue::FromText(keys[random() % keys.size()]);
      Sheet->StoreCellQuietly(TCellAddress::Create(2, r), cell);
      cell.Value = TCellValue::FromNumber(uniform(random));
      Sheet->StoreCellQuietly(TCellAddress::Create(3, r), cell);
    }
    Context.Sheet = Sheet;
    Context.SheetIndex = 0;
    Context.Workbook = &Book;
  }
  TFormulaArg Column(int32_t ACol) const {
    return TFormulaArg::FromSheetRange(*Sheet, 0, TCellRange::Create(ACol, 1, ACol, MillionRows));
  }
  TFormulaArg Columns(int32_t ACol1, int32_t ACol2) const {
    return TFormulaArg::FromSheetRange(*Sheet, 0, TCellRange::Create(ACol1, 1, ACol2, MillionRows));
  }
};

const TMillionRowSheet& MillionRowSheet() {
  static const TMillionRowSheet sheet;
  return sheet;
}

// Calls an array function by name and checks that a block came back.
void RunArrayFunction(benchmark::State& AState, std::u16string_view AName, const std::vector<TFormulaArg>& AArgs) {
  const TMillionRowSheet& sheet = MillionRowSheet();
  const Builtins::TFunctionSpec* function = FindCoreFunction(AName);
  if (!function) {
    AState.SkipWithError("no such function");
    return;
  }
  int64_t rows = 0;
  for (auto _ : AState) {
    TFormulaArg result = EvaluateCoreFunctionArray(function, AArgs, sheet.Context);
    rows = result.IsRange ? result.RowCount : -1;
    benchmark::DoNotOptimize(result);
  }
  AState.counters["result_rows"] = static_cast<double>(rows);
}

// ---- SORT, SORTBY, UNIQUE, GROUPBY over 1,000,000 rows ----

// Two columns (number, key) sorted by the number, descending.
void BM_SortMillionRows(benchmark::State& AState) {
  const TMillionRowSheet& sheet = MillionRowSheet();
  RunArrayFunction(AState, u"SORT", {sheet.Columns(1, 2), Number(1), Number(-1)});
}
BENCHMARK(BM_SortMillionRows)->Unit(benchmark::kMillisecond)->Iterations(1);

// Sorting by text keys: the slower comparison.
void BM_SortMillionRowsByText(benchmark::State& AState) {
  const TMillionRowSheet& sheet = MillionRowSheet();
  RunArrayFunction(AState, u"SORT", {sheet.Columns(1, 2), Number(2), Number(1)});
}
BENCHMARK(BM_SortMillionRowsByText)->Unit(benchmark::kMillisecond)->Iterations(1);

// Column A ordered by the key column, then by column C descending.
void BM_SortByMillionRows(benchmark::State& AState) {
  const TMillionRowSheet& sheet = MillionRowSheet();
  RunArrayFunction(AState, u"SORTBY", {sheet.Column(1), sheet.Column(2), Number(1), sheet.Column(3), Number(-1)});
}
BENCHMARK(BM_SortByMillionRows)->Unit(benchmark::kMillisecond)->Iterations(1);

// Two columns ordered by a third of numbers.
void BM_SortByMillionRowsNumbers(benchmark::State& AState) {
  const TMillionRowSheet& sheet = MillionRowSheet();
  RunArrayFunction(AState, u"SORTBY", {sheet.Columns(1, 2), sheet.Column(3), Number(-1)});
}
BENCHMARK(BM_SortByMillionRowsNumbers)->Unit(benchmark::kMillisecond)->Iterations(1);

// About 900,000 distinct numbers.
void BM_UniqueMillionNumbers(benchmark::State& AState) {
  const TMillionRowSheet& sheet = MillionRowSheet();
  RunArrayFunction(AState, u"UNIQUE", {sheet.Column(1)});
}
BENCHMARK(BM_UniqueMillionNumbers)->Unit(benchmark::kMillisecond)->Iterations(1);

// 1,000 distinct texts.
void BM_UniqueMillionTexts(benchmark::State& AState) {
  const TMillionRowSheet& sheet = MillionRowSheet();
  RunArrayFunction(AState, u"UNIQUE", {sheet.Column(2)});
}
BENCHMARK(BM_UniqueMillionTexts)->Unit(benchmark::kMillisecond)->Iterations(1);

// GROUPBY of column C by the 1,000 keys with SUM, through the evaluator (the function argument
// needs it).
// The number of rows of a GROUPBY table; each benchmark has its own book (the evaluator may cache).
void RunGroupByRows(benchmark::State& AState, TMillionRowSheet& ASheet, std::u16string_view AFormula) {
  TFormulaEvaluator eval(&ASheet.Book);
  TCellValue first;
  for (auto _ : AState) {
    first = eval.Evaluate(AFormula, 0);
    benchmark::DoNotOptimize(first);
  }
  if (first.Kind != cvkNumber) AState.SkipWithError("GROUPBY gave no table");
  else AState.counters["result_rows"] = first.Number;
}

void BM_GroupByMillionRows(benchmark::State& AState) {
  static TMillionRowSheet* sheet = new TMillionRowSheet();
  RunGroupByRows(AState, *sheet, u"=ROWS(GROUPBY(Data!B1:B1000000,Data!C1:C1000000,SUM))");
}
BENCHMARK(BM_GroupByMillionRows)->Unit(benchmark::kMillisecond)->Iterations(1);

// GROUPBY of column C by column A: about 900,000 distinct number keys, so about as many groups.
void BM_GroupByMillionDistinctKeys(benchmark::State& AState) {
  static TMillionRowSheet* sheet = new TMillionRowSheet();
  RunGroupByRows(AState, *sheet, u"=ROWS(GROUPBY(Data!A1:A1000000,Data!C1:C1000000,SUM))");
}
BENCHMARK(BM_GroupByMillionDistinctKeys)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- MEDIAN, PERCENTILE, LARGE, RANK over 1,000,000 values ----

void RunScalarFunction(benchmark::State& AState, std::u16string_view AName, const std::vector<TFormulaArg>& AArgs,
                       const TFormulaContext& AContext) {
  TCellValue value;
  for (auto _ : AState) {
    value = EvaluateFunction(AName, AArgs, AContext);
    benchmark::DoNotOptimize(value);
  }
  if (value.Kind != cvkNumber) AState.SkipWithError("the function gave no number");
}

void BM_MedianMillionValues(benchmark::State& AState) {
  const TMillionRowSheet& sheet = MillionRowSheet();
  RunScalarFunction(AState, u"MEDIAN", {sheet.Column(3)}, sheet.Context);
}
BENCHMARK(BM_MedianMillionValues)->Unit(benchmark::kMillisecond);

void BM_PercentileMillionValues(benchmark::State& AState) {
  const TMillionRowSheet& sheet = MillionRowSheet();
  RunScalarFunction(AState, u"PERCENTILE", {sheet.Column(3), Number(0.9)}, sheet.Context);
}
BENCHMARK(BM_PercentileMillionValues)->Unit(benchmark::kMillisecond);

void BM_PercentileExcMillionValues(benchmark::State& AState) {
  const TMillionRowSheet& sheet = MillionRowSheet();
  RunScalarFunction(AState, u"PERCENTILE.EXC", {sheet.Column(3), Number(0.25)}, sheet.Context);
}
BENCHMARK(BM_PercentileExcMillionValues)->Unit(benchmark::kMillisecond);

void BM_LargeMillionValues(benchmark::State& AState) {
  const TMillionRowSheet& sheet = MillionRowSheet();
  RunScalarFunction(AState, u"LARGE", {sheet.Column(3), Number(1000)}, sheet.Context);
}
BENCHMARK(BM_LargeMillionValues)->Unit(benchmark::kMillisecond);

void BM_RankMillionValues(benchmark::State& AState) {
  const TMillionRowSheet& sheet = MillionRowSheet();
  const TCellValue probe = sheet.Sheet->GetStoredValue(3, 500000);
  RunScalarFunction(AState, u"RANK", {TFormulaArg::FromScalar(probe), sheet.Column(3)}, sheet.Context);
}
BENCHMARK(BM_RankMillionValues)->Unit(benchmark::kMillisecond);

void BM_RankAvgMillionValues(benchmark::State& AState) {
  const TMillionRowSheet& sheet = MillionRowSheet();
  const TCellValue probe = sheet.Sheet->GetStoredValue(3, 500000);
  RunScalarFunction(AState, u"RANK.AVG", {TFormulaArg::FromScalar(probe), sheet.Column(3), Number(1)}, sheet.Context);
}
BENCHMARK(BM_RankAvgMillionValues)->Unit(benchmark::kMillisecond);

// ---- WORKDAY and NETWORKDAYS over 100 years with 1,000 holidays ----

constexpr double Start2000 = 36526;  // 2000-01-01

// 1,000 holidays spread over 2000 to 2099 in a sheet column.
struct THolidaySheet {
  TWorkbook Book;
  TWorksheet* Sheet;
  TFormulaContext Context;
  THolidaySheet() : Sheet(Book.AddSheet(u"Holidays")) {
    TCell cell;
    for (int32_t r = 1; r <= 1000; ++r) {
      cell.Value = TCellValue::FromNumber(Start2000 + (r * 36524) / 1000);
      Sheet->StoreCellQuietly(TCellAddress::Create(1, r), cell);
    }
    Context.Sheet = Sheet;
    Context.SheetIndex = 0;
    Context.Workbook = &Book;
  }
  TFormulaArg Holidays() const { return TFormulaArg::FromSheetRange(*Sheet, 0, TCellRange::Create(1, 1, 1, 1000)); }
};

const THolidaySheet& HolidaySheet() {
  static const THolidaySheet sheet;
  return sheet;
}

void BM_Workday100Years(benchmark::State& AState) {
  const THolidaySheet& sheet = HolidaySheet();
  RunScalarFunction(AState, u"WORKDAY", {Number(Start2000), Number(25000), sheet.Holidays()}, sheet.Context);
}
BENCHMARK(BM_Workday100Years)->Unit(benchmark::kMicrosecond);

void BM_WorkdayBack100Years(benchmark::State& AState) {
  const THolidaySheet& sheet = HolidaySheet();
  RunScalarFunction(AState, u"WORKDAY", {Number(Start2000 + 36524), Number(-25000), sheet.Holidays()}, sheet.Context);
}
BENCHMARK(BM_WorkdayBack100Years)->Unit(benchmark::kMicrosecond);

void BM_NetworkDays100Years(benchmark::State& AState) {
  const THolidaySheet& sheet = HolidaySheet();
  RunScalarFunction(AState, u"NETWORKDAYS", {Number(Start2000), Number(Start2000 + 36524), sheet.Holidays()},
                    sheet.Context);
}
BENCHMARK(BM_NetworkDays100Years)->Unit(benchmark::kMicrosecond);

void BM_WorkdayIntl100Years(benchmark::State& AState) {
  const THolidaySheet& sheet = HolidaySheet();
  const std::vector<TFormulaArg> args{Number(Start2000), Number(25000),
                                      TFormulaArg::FromScalar(TCellValue::FromText(u"0000111")), sheet.Holidays()};
  RunScalarFunction(AState, u"WORKDAY.INTL", args, sheet.Context);
}
BENCHMARK(BM_WorkdayIntl100Years)->Unit(benchmark::kMicrosecond);

void BM_NetworkDaysIntl100Years(benchmark::State& AState) {
  const THolidaySheet& sheet = HolidaySheet();
  const std::vector<TFormulaArg> args{Number(Start2000), Number(Start2000 + 36524), Number(11), sheet.Holidays()};
  RunScalarFunction(AState, u"NETWORKDAYS.INTL", args, sheet.Context);
}
BENCHMARK(BM_NetworkDaysIntl100Years)->Unit(benchmark::kMicrosecond);

// ---- 100,000 XIRR and 100,000 PRICE evaluations ----

constexpr int BatchSize = 100000;

// 100,000 XIRR calls over 12 monthly cash flows (an outlay, then varying returns), each call its
// own flows, as 100,000 cells with their own rows would be.
void BM_Xirr100000(benchmark::State& AState) {
  const TFormulaContext context;
  std::vector<std::vector<TFormulaArg>> calls;
  calls.reserve(1000);
  for (int i = 0; i < 1000; ++i) {
    std::vector<TCellValue> values, dates;
    values.push_back(TCellValue::FromNumber(-10000 - i));
    dates.push_back(TCellValue::FromNumber(Start2000 + i));
    for (int m = 1; m < 12; ++m) {
      values.push_back(TCellValue::FromNumber(800 + (i * 7 + m * 13) % 400));
      dates.push_back(TCellValue::FromNumber(Start2000 + i + m * 30.5 - (m % 3)));
    }
    calls.push_back(
        {TFormulaArg::FromRange(std::move(values), 12, 1), TFormulaArg::FromRange(std::move(dates), 12, 1)});
  }
  const Builtins::TFunctionSpec* function = FindCoreFunction(u"XIRR");
  int numbers = 0;
  for (auto _ : AState) {
    numbers = 0;
    for (int i = 0; i < BatchSize; ++i) {
      const TCellValue v = EvaluateCoreFunction(function, calls[i % calls.size()], context);
      numbers += v.Kind == cvkNumber;
    }
    benchmark::DoNotOptimize(numbers);
  }
  AState.counters["numbers"] = numbers;
}
BENCHMARK(BM_Xirr100000)->Unit(benchmark::kMillisecond);

// 100,000 PRICE calls over varying settlements, maturities, rates and yields, all four bases
// and the three frequencies.
void BM_Price100000(benchmark::State& AState) {
  const TFormulaContext context;
  std::vector<std::vector<TFormulaArg>> calls;
  calls.reserve(1000);
  const double frequencies[] = {1, 2, 4};
  for (int i = 0; i < 1000; ++i) {
    const double settlement = Start2000 + i * 3;
    calls.push_back({Number(settlement), Number(settlement + 365 * (1 + i % 30) + i % 17),
                     Number(0.01 + (i % 50) * 0.001), Number(0.02 + (i % 37) * 0.001), Number(100),
                     Number(frequencies[i % 3]), Number(i % 5)});
  }
  const Builtins::TFunctionSpec* function = FindCoreFunction(u"PRICE");
  int numbers = 0;
  for (auto _ : AState) {
    numbers = 0;
    for (int i = 0; i < BatchSize; ++i) {
      const TCellValue v = EvaluateCoreFunction(function, calls[i % calls.size()], context);
      numbers += v.Kind == cvkNumber;
    }
    benchmark::DoNotOptimize(numbers);
  }
  AState.counters["numbers"] = numbers;
}
BENCHMARK(BM_Price100000)->Unit(benchmark::kMillisecond);

}  // namespace
