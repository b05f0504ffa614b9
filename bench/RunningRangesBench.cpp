// Formulas filled down a column over ranges of their own: ranges growing from a fixed first row
// ($A$1:A7) or shrinking to a fixed last one (A7:A100000), one formula per row, computed in full
// at 10,000 and 100,000 rows; and a COUNTIF inside MAP over 100,000 values. The time should grow
// as n log n at most. The counter peak_MB is the process's peak resident size: run one benchmark
// per process (--benchmark_filter) to read it for that one alone.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "BenchWorkloads.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;

namespace {

// The forms by the row they stand in: {r} is the row, {p} the row above.
const char* const FillDownForms[] = {
    "=COUNTIF($A$1:A{r},A{r})",                  // running count of each value
    "=COUNTIF($A$1:A{r},\"<\"&A{r})",            // running rank
    "=ISNA(MATCH(A{r},$A$1:A{p},0))",            // first occurrence
    "=ISNA(VLOOKUP(A{r},$A$1:A{p},1,FALSE))",    // first occurrence, by VLOOKUP
    "=SUMIF($A$1:A{r},A{r},$C$1:C{r})",          // running total per value
    "=SUMIFS($C$1:C{r},$A$1:A{r},A{r})",         // the same by SUMIFS
    "=COUNTIF(S!A{r}:A100000,\">\"&{r})",        // count of the rest of a column
};

std::u16string FormulaAt(const char* AForm, int32_t ARow) {
  std::string text = AForm;
  for (const auto& [mark, value] : {std::pair{std::string("{r}"), ARow}, std::pair{std::string("{p}"), ARow - 1}})
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark))
      text.replace(at, mark.size(), std::to_string(value));
  return std::u16string(text.begin(), text.end());
}

void SetNumber(TWorksheet& ASheet, int32_t ACol, int32_t ARow, double AValue) {
  TCell cell;
  cell.Value = TCellValue::FromNumber(AValue);
  ASheet.SetCell(TCellAddress::Create(ACol, ARow), cell);
}

// A1:A_n values with repeats, C1:C_n amounts, S!A1:A_n numbers; the form in B2:B_n.
struct TFillDownBook {
  TWorkbook Book;
  std::unique_ptr<TFormulaEvaluator> Eval;

  TFillDownBook(const char* AForm, int32_t ARows) {
    TWorksheet& data = *Book.GetSheet(0);
    TWorksheet& other = *Book.AddSheet(u"S");
    std::mt19937 rng(11);
    for (int32_t r = 1; r <= ARows; ++r) {
      SetNumber(data, 1, r, static_cast<double>(rng() % static_cast<uint32_t>(ARows / 2)));
      SetNumber(data, 3, r, static_cast<double>(rng() % 1000) / 8.0);
      SetNumber(other, 1, r, static_cast<double>(rng() % static_cast<uint32_t>(ARows)));
    }
    for (int32_t r = 2; r <= ARows; ++r) {
      TCell cell;
      cell.Value = TCellValue::FromFormula(FormulaAt(AForm, r));
      data.SetCell(TCellAddress::Create(2, r), cell);
    }
    Eval = std::make_unique<TFormulaEvaluator>(&Book);
  }
};

void BM_FillDownOwnRanges(benchmark::State& AState) {
  const char* form = FillDownForms[AState.range(0)];
  const auto rows = static_cast<int32_t>(AState.range(1));
  for (auto _ : AState) {
    AState.PauseTiming();
    auto book = std::make_unique<TFillDownBook>(form, rows);
    AState.ResumeTiming();
    book->Eval->RecalculateAll();
    AState.PauseTiming();
    if (book->Book.GetSheet(0)->GetEffectiveValue(TCellAddress::Create(2, rows)).Kind == cvkError)
      AState.SkipWithError("the last formula gave an error");
    book.reset();
    AState.ResumeTiming();
  }
  AState.SetLabel(form);
  AState.counters["rows"] = rows;
  AState.counters["peak_MB"] = QdvBench::PeakResidentMB();
}
BENCHMARK(BM_FillDownOwnRanges)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {10000, 100000}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// SUM(MAP(SEQUENCE(n), LAMBDA(x, COUNTIF(S!A:A, ">"&x)))) over n numbers: one sorted copy of the
// column answers every call.
void BM_CountIfInsideMap(benchmark::State& AState) {
  const auto rows = static_cast<int32_t>(AState.range(0));
  for (auto _ : AState) {
    AState.PauseTiming();
    auto book = std::make_unique<TWorkbook>();
    TWorksheet& other = *book->AddSheet(u"S");
    std::mt19937 rng(3);
    for (int32_t r = 1; r <= rows; ++r) SetNumber(other, 1, r, static_cast<double>(rng() % static_cast<uint32_t>(rows)));
    TCell cell;
    const std::string formula =
        "=SUM(MAP(SEQUENCE(" + std::to_string(rows) + "),LAMBDA(x,COUNTIF(S!A:A,\">\"&x))))";
    cell.Value = TCellValue::FromFormula(std::u16string(formula.begin(), formula.end()));
    book->GetSheet(0)->SetCell(TCellAddress::Create(1, 1), cell);
    auto eval = std::make_unique<TFormulaEvaluator>(book.get());
    AState.ResumeTiming();
    eval->RecalculateAll();
    AState.PauseTiming();
    if (book->GetSheet(0)->GetEffectiveValue(TCellAddress::Create(1, 1)).Kind != cvkNumber)
      AState.SkipWithError("the formula gave no number");
    eval.reset();
    book.reset();
    AState.ResumeTiming();
  }
  AState.counters["peak_MB"] = QdvBench::PeakResidentMB();
}
BENCHMARK(BM_CountIfInsideMap)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
