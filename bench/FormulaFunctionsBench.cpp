// Core functions reading ranges in place: SUM and COUNTIF over a million stored cells, and
// VLOOKUP in a 10,000-row table, with arguments built as the evaluator builds them.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Quadrivon.Formula.Builtins.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;

namespace {

// A sheet with ARows x ACols numbers from A1 (and a text in every tenth cell of column 1 when
// AWithText), stored quietly.
struct TFilledSheet {
  TWorkbook Book;
  TWorksheet* Sheet;
  TFormulaContext Context;
  TFilledSheet(int32_t ARows, int32_t ACols, bool AWithText = false) : Sheet(Book.AddSheet(u"Data")) {
    TCell cell;
    for (int32_t r = 1; r <= ARows; ++r)
      for (int32_t c = 1; c <= ACols; ++c) {
        cell.Value =
            AWithText && c == 1 && r % 10 == 0 ? TCellValue::FromText(u"skip") : TCellValue::FromNumber(r * 0.5 + c);
        Sheet->StoreCellQuietly(TCellAddress::Create(c, r), cell);
      }
    Context.Sheet = Sheet;
    Context.SheetIndex = 0;
    Context.Workbook = &Book;
  }
  TFormulaArg Range(int32_t ACol1, int32_t ARow1, int32_t ACol2, int32_t ARow2) const {
    return TFormulaArg::FromSheetRange(*Sheet, 0, TCellRange::Create(ACol1, ARow1, ACol2, ARow2));
  }
};

void BM_SumMillionCellColumn(benchmark::State& AState) {
  static const TFilledSheet sheet(1000000, 1);
  const std::vector<TFormulaArg> args{sheet.Range(1, 1, 1, 1000000)};
  for (auto _ : AState) benchmark::DoNotOptimize(EvaluateFunction(u"SUM", args, sheet.Context));
}
BENCHMARK(BM_SumMillionCellColumn)->Unit(benchmark::kMillisecond);

void BM_SumMillionCellBlock(benchmark::State& AState) {
  static const TFilledSheet sheet(1000, 1000);
  const std::vector<TFormulaArg> args{sheet.Range(1, 1, 1000, 1000)};
  for (auto _ : AState) benchmark::DoNotOptimize(EvaluateFunction(u"SUM", args, sheet.Context));
}
BENCHMARK(BM_SumMillionCellBlock)->Unit(benchmark::kMillisecond);

// One column of a wide sheet: the walk skips the other columns row by row.
void BM_SumOneColumnOfWideSheet(benchmark::State& AState) {
  static const TFilledSheet sheet(100000, 10);
  const std::vector<TFormulaArg> args{sheet.Range(5, 1, 5, MaxRows)};
  for (auto _ : AState) benchmark::DoNotOptimize(EvaluateFunction(u"SUM", args, sheet.Context));
}
BENCHMARK(BM_SumOneColumnOfWideSheet)->Unit(benchmark::kMillisecond);

void BM_CountIfMillionCells(benchmark::State& AState) {
  static const TFilledSheet sheet(1000000, 1, true);
  const std::vector<TFormulaArg> args{sheet.Range(1, 1, 1, 1000000),
                                      TFormulaArg::FromScalar(TCellValue::FromText(u">1000"))};
  for (auto _ : AState) benchmark::DoNotOptimize(EvaluateFunction(u"COUNTIF", args, sheet.Context));
}
BENCHMARK(BM_CountIfMillionCells)->Unit(benchmark::kMillisecond);

void BM_VLookupExact10000(benchmark::State& AState) {
  static const TFilledSheet sheet(10000, 3);
  const std::vector<TFormulaArg> args{TFormulaArg::FromScalar(TCellValue::FromNumber(9000 * 0.5 + 1)),
                                      sheet.Range(1, 1, 3, 10000), TFormulaArg::FromScalar(TCellValue::FromNumber(2)),
                                      TFormulaArg::FromScalar(TCellValue::FromBoolean(false))};
  for (auto _ : AState) benchmark::DoNotOptimize(EvaluateFunction(u"VLOOKUP", args, sheet.Context));
}
BENCHMARK(BM_VLookupExact10000)->Unit(benchmark::kMicrosecond);

// An absurd size answers at once with an error.
void BM_SequenceTooLarge(benchmark::State& AState) {
  const TFormulaContext context;
  const std::vector<TFormulaArg> args{TFormulaArg::FromScalar(TCellValue::FromNumber(1e7)),
                                      TFormulaArg::FromScalar(TCellValue::FromNumber(1e7))};
  for (auto _ : AState) benchmark::DoNotOptimize(EvalSequence(args, context));
}
BENCHMARK(BM_SequenceTooLarge);

}  // namespace

namespace {
// The floor: the same cells read straight from the store, for comparison.
void BM_StoreScanFloor(benchmark::State& AState) {
  static const TFilledSheet sheet(1000000, 1);
  for (auto _ : AState) {
    double sum = 0;
    for (const auto& e : sheet.Sheet->Cells()) {
      const TCellValue v = e.Value();
      if (v.Kind == cvkNumber) sum += v.Number;
    }
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_StoreScanFloor)->Unit(benchmark::kMillisecond);
}  // namespace
