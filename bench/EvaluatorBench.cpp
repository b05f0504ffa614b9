// The formula evaluator on the shared formula workload (bench/workloads/gen.py, 10,000 rows,
// 100,000 formulas), built through the workbook API from formulas.json:
// - load and full recalculation, with a counter telling whether the results equal expected.json;
// - one input changed and recalculated incrementally, per input column;
// - heap bytes per formula cell (whole model, and the evaluator's own share);
// - a chain of 1,000,000 dependent cells;
// - 1,000 and 10,000 sheets, each with a formula that names the sheet before it;
// - 10,000 and 100,000 readers of a chain of defined names 1 and 200 deep.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>

#include "FormulaWorkload.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;

namespace {

constexpr int WorkloadRows = 10000;
constexpr double FormulaCells = WorkloadRows * 10.0;

const std::string& WorkloadDir() {
  static const std::string dir = QdvWorkload::GenerateFormulaWorkload(QDV_WORKLOAD_GENERATOR, WorkloadRows);
  return dir;
}

std::size_t HeapInUse() { return mallinfo2().uordblks; }

struct TComputedWorkload {
  TWorkbook Book;
  TFormulaEvaluator Eval{&Book};
  TWorksheet* Sheet = nullptr;
  int32_t SheetIndex = -1;
};

void BM_FormulaWorkloadLoadAndCompute(benchmark::State& AState) {
  if (WorkloadDir().empty()) {
    AState.SkipWithError("gen.py could not generate the workload");
    return;
  }
  bool matches = true;
  double heapPerFormula = 0, evalPerFormula = 0, trees = 0;
  for (auto _ : AState) {
    const std::size_t before = HeapInUse();
    auto w = std::make_unique<TComputedWorkload>();
    w->Sheet = QdvWorkload::LoadFormulaWorkload(WorkloadDir(), w->Book);
    w->Eval.RecalculateAll();
    AState.PauseTiming();
    matches = matches && QdvWorkload::CheckFormulaWorkload(WorkloadDir(), *w->Sheet).empty();
    heapPerFormula = static_cast<double>(HeapInUse() - before) / FormulaCells;
    evalPerFormula = static_cast<double>(w->Eval.MemoryBytes()) / FormulaCells;
    trees = static_cast<double>(w->Eval.SharedTreeCount());
    w.reset();
    AState.ResumeTiming();
  }
  AState.counters["matches_expected"] = matches ? 1 : 0;
  AState.counters["heap_bytes_per_formula"] = heapPerFormula;
  AState.counters["evaluator_bytes_per_formula"] = evalPerFormula;
  AState.counters["shared_trees"] = trees;
}
BENCHMARK(BM_FormulaWorkloadLoadAndCompute)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FormulaWorkloadComputeOnly(benchmark::State& AState) {
  if (WorkloadDir().empty()) {
    AState.SkipWithError("gen.py could not generate the workload");
    return;
  }
  for (auto _ : AState) {
    AState.PauseTiming();
    auto w = std::make_unique<TComputedWorkload>();
    if (AState.range(0) == 0) w->Eval.SetHelperThreads(0);
    w->Sheet = QdvWorkload::LoadFormulaWorkload(WorkloadDir(), w->Book);
    AState.ResumeTiming();
    w->Eval.RecalculateAll();
    AState.PauseTiming();
    w.reset();
    AState.ResumeTiming();
  }
}
// Argument: 0 computes on the calling thread only, 1 with the default helper threads.
BENCHMARK(BM_FormulaWorkloadComputeOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// Arguments: the input column changed (1 = A keys, 2 = B amounts, 3 = C categories), row 5000;
// then 0 to compute on the calling thread only, 1 with the default helper threads.
void BM_FormulaWorkloadIncremental(benchmark::State& AState) {
  if (WorkloadDir().empty()) {
    AState.SkipWithError("gen.py could not generate the workload");
    return;
  }
  TComputedWorkload w;
  if (AState.range(1) == 0) w.Eval.SetHelperThreads(0);
  w.Sheet = QdvWorkload::LoadFormulaWorkload(WorkloadDir(), w.Book);
  w.SheetIndex = w.Book.IndexOfSheet(w.Sheet);
  w.Eval.RecalculateAll();
  const int32_t col = static_cast<int32_t>(AState.range(0)), row = WorkloadRows / 2;
  const TCell original = w.Sheet->GetCellAt(col, row);
  bool flip = false;
  for (auto _ : AState) {
    TCell cell = original;
    if (!(flip = !flip)) cell.Value = TCellValue::FromNumber(original.Value.Number + 1);
    w.Sheet->SetCell(TCellAddress::Create(col, row), cell);
    w.Eval.NotifyCellChanged(w.SheetIndex, col, row);
  }
  w.Sheet->SetCell(TCellAddress::Create(col, row), original);
  w.Eval.NotifyCellChanged(w.SheetIndex, col, row);
  AState.counters["matches_expected"] = QdvWorkload::CheckFormulaWorkload(WorkloadDir(), *w.Sheet).empty() ? 1 : 0;
}
BENCHMARK(BM_FormulaWorkloadIncremental)
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({3, 1})
    ->Args({2, 0})
    ->Unit(benchmark::kMillisecond);

// The same with another row of the column changed each time, so no change repeats the one before
// (an input typed again orders its dependents as the time before, which the case above measures).
void BM_FormulaWorkloadIncrementalMovingCell(benchmark::State& AState) {
  if (WorkloadDir().empty()) {
    AState.SkipWithError("gen.py could not generate the workload");
    return;
  }
  TComputedWorkload w;
  w.Sheet = QdvWorkload::LoadFormulaWorkload(WorkloadDir(), w.Book);
  w.SheetIndex = w.Book.IndexOfSheet(w.Sheet);
  w.Eval.RecalculateAll();
  const int32_t col = static_cast<int32_t>(AState.range(0));
  int32_t step = 0;
  for (auto _ : AState) {
    const int32_t row = 1000 + (step++ * 37) % 8000;
    TCell cell = w.Sheet->GetCellAt(col, row);
    cell.Value = TCellValue::FromNumber(cell.Value.Number + 1);
    w.Sheet->SetCell(TCellAddress::Create(col, row), cell);
    w.Eval.NotifyCellChanged(w.SheetIndex, col, row);
  }
}
BENCHMARK(BM_FormulaWorkloadIncrementalMovingCell)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// A1 holds 1 and A(n) = A(n-1)+1 down to row 1,000,000: the full recalculation, then a change
// of A1 that recomputes the whole chain incrementally.
void BM_MillionCellChain(benchmark::State& AState) {
  constexpr int32_t Rows = 1000000;
  for (auto _ : AState) {
    AState.PauseTiming();
    auto w = std::make_unique<TComputedWorkload>();
    w->Sheet = w->Book.GetSheet(0);
    TCell cell;
    cell.Value = TCellValue::FromNumber(1);
    w->Sheet->SetCell(TCellAddress::Create(1, 1), cell);
    for (int32_t r = 2; r <= Rows; ++r) {
      cell.Value = TCellValue::FromFormula(u"=A" + IntToText(r - 1) + u"+1");
      w->Sheet->SetCell(TCellAddress::Create(1, r), cell);
    }
    AState.ResumeTiming();
    w->Eval.RecalculateAll();
    cell.Value = TCellValue::FromNumber(2);
    w->Sheet->SetCell(TCellAddress::Create(1, 1), cell);
    w->Eval.NotifyCellChanged(0, 1, 1);
    AState.PauseTiming();
    if (w->Sheet->GetEffectiveValue(TCellAddress::Create(1, Rows)).Number != Rows + 1)
      AState.SkipWithError("wrong chain result");
    w.reset();
    AState.ResumeTiming();
  }
}
BENCHMARK(BM_MillionCellChain)->Unit(benchmark::kMillisecond)->Iterations(1);

// ASheets sheets "Data 1", "Data 2"...: A1 a number, B1 ='Data <i-1>'!A1+A1 (the first reads
// the last): a full recalculation, whose precedents find every sheet by its name.
void BM_ManySheetsRecalc(benchmark::State& AState) {
  const auto sheets = static_cast<int32_t>(AState.range(0));
  for (auto _ : AState) {
    AState.PauseTiming();
    auto book = std::make_unique<TWorkbook>();
    book->GetSheet(0)->SetName(u"Data 1");
    for (int32_t i = 2; i <= sheets; ++i) book->AddSheet(u"Data " + IntToText(i));
    for (int32_t i = 1; i <= sheets; ++i) {
      TWorksheet& sheet = *book->GetSheet(i - 1);
      sheet.SetCellValue(TCellAddress::Create(1, 1), TCellValue::FromNumber(i));
      const int32_t before = i == 1 ? sheets : i - 1;
      sheet.SetCellValue(TCellAddress::Create(2, 1),
                         TCellValue::FromFormula(u"='Data " + IntToText(before) + u"'!A1+A1"));
    }
    AState.ResumeTiming();
    TFormulaEvaluator evaluator(book.get());
    evaluator.RecalculateAll();
    AState.PauseTiming();
    if (!(book->GetSheet(sheets - 1)->GetEffectiveValue(TCellAddress::Create(2, 1)) ==
          TCellValue::FromNumber(2.0 * sheets - 1)))
      AState.SkipWithError("wrong result on the last sheet");
    book.reset();
    AState.ResumeTiming();
  }
}
BENCHMARK(BM_ManySheetsRecalc)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);


// The ranking idiom SUMPRODUCT(COUNTIF(A1:An,"<"&A1:An)) over 10,000 and 100,000 numbers (and its
// MAP form with Arg 1): each criterion answered from one sorted copy of the column, built afresh
// in every iteration (a new evaluator, whose range indexes start empty).
void BM_RankByCountIf(benchmark::State& AState) {
  const int32_t rows = static_cast<int32_t>(AState.range(0));
  TWorkbook book;
  TWorksheet* sheet = book.GetSheet(0);
  TCell cell;
  for (int32_t r = 1; r <= rows; ++r) {
    cell.Value = TCellValue::FromNumber(static_cast<double>((r * 7919) % (rows / 2 + 1)));
    sheet->StoreCellQuietly(TCellAddress::Create(1, r), cell);
  }
  const std::u16string range = u"A1:A" + IntToText(rows);
  cell.Value = TCellValue::FromFormula(AState.range(1) ? u"=SUM(MAP(" + range + u",LAMBDA(x,COUNTIF(" + range +
                                                             u",\"<\"&x))))"
                                                       : u"=SUMPRODUCT(COUNTIF(" + range + u",\"<\"&" + range + u"))");
  sheet->SetCell(TCellAddress::Create(3, 1), cell);
  bool answered = true;
  for (auto _ : AState) {
    TFormulaEvaluator eval(&book);
    eval.RecalculateAll();
    answered = answered && sheet->GetEffectiveValue(3, 1).Kind == cvkNumber;
  }
  AState.counters["answered"] = answered ? 1 : 0;
}
BENCHMARK(BM_RankByCountIf)
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Readers B_r = A_r + nm_<depth> of a chain of defined names (nm_1 on Sheet1!$Z$1, each other on the
// one before) over 10,000 and 100,000 rows, 1 and 200 names deep: one full recalculation. The name
// is computed once and kept while the cell under it holds its value, so 200 deep costs about what 1 does.
void BM_NameChainReaders(benchmark::State& AState) {
  const auto rows = static_cast<int32_t>(AState.range(0));
  const auto depth = static_cast<int32_t>(AState.range(1));
  TWorkbook book;
  TWorksheet* sheet = book.GetSheet(0);
  book.SetNamedFormula(u"nm_1", u"=Sheet1!$Z$1");
  for (int32_t i = 2; i <= depth; ++i) book.SetNamedFormula(u"nm_" + IntToText(i), u"=nm_" + IntToText(i - 1));
  TCell cell;
  cell.Value = TCellValue::FromNumber(1);
  sheet->StoreCellQuietly(TCellAddress::Create(26, 1), cell);
  const std::u16string name = u"+nm_" + IntToText(depth);
  for (int32_t r = 1; r <= rows; ++r) {
    cell.Value = TCellValue::FromNumber(r);
    sheet->StoreCellQuietly(TCellAddress::Create(1, r), cell);
    cell.Value = TCellValue::FromFormula(u"=A" + IntToText(r) + name);
    sheet->StoreCellQuietly(TCellAddress::Create(2, r), cell);
  }
  bool right = true;
  for (auto _ : AState) {
    TFormulaEvaluator eval(&book);
    eval.RecalculateAll();
    right = right && sheet->GetEffectiveValue(2, rows).Number == rows + 1.0;
  }
  AState.counters["right"] = right ? 1 : 0;
}
BENCHMARK(BM_NameChainReaders)
    ->Args({10000, 1})
    ->Args({10000, 200})
    ->Args({100000, 1})
    ->Args({100000, 200})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
