// Functions reading a legacy array block over the whole sheet (17 billion cells showing one
// value, or a column of values repeated across): sums, counts, averages, extremes, products, the
// criteria functions and the lookups read the block's result in runs. Target: each under 1 s
// (cell by cell, the sum would take minutes), and the functions that need every cell refused at
// once. A block read while it is computed is read in place too.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace {

using namespace Quadrivon;

struct TBlockBook {
  TWorkbook Book;
  TFormulaEvaluator Eval{&Book};
  explicit TBlockBook(const char16_t* AFormula) {
    TCell cell;
    cell.Value = TCellValue::FromFormula(AFormula);
    cell.ArrayArea = {MaxRows, MaxColumns};
    Book.GetSheet(0)->SetCell(TCellAddress::Create(1, 1), cell);
    Book.AddSheet(u"Results");
    Eval.RecalculateAll();
  }
};

TBlockBook& OneValue() {
  static TBlockBook book(u"=1.1");
  return book;
}

TBlockBook& ColumnAcross() {
  static TBlockBook book(u"=ROW(A1:A1048576)/7");
  return book;
}

void Read(benchmark::State& AState, TBlockBook& ABook, const char16_t* AFormula) {
  for (auto _ : AState) benchmark::DoNotOptimize(ABook.Eval.Evaluate(AFormula, 1));
}

void BM_BlockSumWholeSheet(benchmark::State& state) { Read(state, OneValue(), u"=SUM(Sheet1!A:XFD)"); }
BENCHMARK(BM_BlockSumWholeSheet)->Unit(benchmark::kMillisecond);

void BM_BlockAverageWholeSheet(benchmark::State& state) { Read(state, OneValue(), u"=AVERAGE(Sheet1!A:XFD)"); }
BENCHMARK(BM_BlockAverageWholeSheet)->Unit(benchmark::kMillisecond);

void BM_BlockCountAWholeSheet(benchmark::State& state) { Read(state, OneValue(), u"=COUNTA(Sheet1!A1:XFD1048576)"); }
BENCHMARK(BM_BlockCountAWholeSheet)->Unit(benchmark::kMillisecond);

// A million distinct values, each repeated across its row.
void BM_BlockSumColumnAcross(benchmark::State& state) { Read(state, ColumnAcross(), u"=SUM(Sheet1!A:XFD)"); }
BENCHMARK(BM_BlockSumColumnAcross)->Unit(benchmark::kMillisecond);

void BM_BlockMaxColumnAcross(benchmark::State& state) { Read(state, ColumnAcross(), u"=MAX(Sheet1!A:XFD)"); }
BENCHMARK(BM_BlockMaxColumnAcross)->Unit(benchmark::kMillisecond);

// Criteria tested once per run of equal values, several ranges split where any changes.
void BM_BlockCountIfWholeSheet(benchmark::State& state) { Read(state, OneValue(), u"=COUNTIF(Sheet1!A:XFD,\">1\")"); }
BENCHMARK(BM_BlockCountIfWholeSheet)->Unit(benchmark::kMillisecond);

void BM_BlockSumIfsWholeSheet(benchmark::State& state) {
  Read(state, OneValue(), u"=SUMIFS(Sheet1!A1:XFC1048575,Sheet1!B1:XFD1048575,\">1\",Sheet1!A2:XFC1048576,\"<>\")");
}
BENCHMARK(BM_BlockSumIfsWholeSheet)->Unit(benchmark::kMillisecond);

void BM_BlockCountIfColumnAcross(benchmark::State& state) {
  Read(state, ColumnAcross(), u"=COUNTIF(Sheet1!A:XFD,\">1000\")");
}
BENCHMARK(BM_BlockCountIfColumnAcross)->Unit(benchmark::kMillisecond);

void BM_BlockMaxIfsColumnAcross(benchmark::State& state) {
  Read(state, ColumnAcross(), u"=MAXIFS(Sheet1!A:XFC,Sheet1!B:XFD,\"<1000\")");
}
BENCHMARK(BM_BlockMaxIfsColumnAcross)->Unit(benchmark::kMillisecond);

// Lookups that find nothing read a whole column or row of the block, a run at a time.
void BM_BlockMatchColumnNoMatch(benchmark::State& state) { Read(state, OneValue(), u"=MATCH(2,Sheet1!B:B,0)"); }
BENCHMARK(BM_BlockMatchColumnNoMatch)->Unit(benchmark::kMillisecond);

void BM_BlockXLookupLastColumnAcross(benchmark::State& state) {
  Read(state, ColumnAcross(), u"=XLOOKUP(1,Sheet1!C:C,Sheet1!D:D,,0,-1)");
}
BENCHMARK(BM_BlockXLookupLastColumnAcross)->Unit(benchmark::kMillisecond);

// PRODUCT of a factor near 1 over 17 billion cells: exact jumps, then the power.
void BM_BlockProductNearOneWholeSheet(benchmark::State& state) {
  static TBlockBook book(u"=1.0000000001");
  Read(state, book, u"=PRODUCT(Sheet1!A:XFD)");
}
BENCHMARK(BM_BlockProductNearOneWholeSheet)->Unit(benchmark::kMillisecond);

// A row of 16,384 distinct numbers repeated down the sheet: its rows read once, the sums added
// row after row exactly (integers) or by periods within each binade (tenths).
TBlockBook& RowDown() {
  static TBlockBook book(u"=COLUMN(A1:XFD1)");
  return book;
}

TBlockBook& TenthsDown() {
  static TBlockBook book(u"=COLUMN(A1:XFD1)/10");
  return book;
}

void BM_BlockSumRowDown(benchmark::State& state) { Read(state, RowDown(), u"=SUM(Sheet1!A:XFD)"); }
BENCHMARK(BM_BlockSumRowDown)->Unit(benchmark::kMillisecond);

void BM_BlockSumTenthsDown(benchmark::State& state) { Read(state, TenthsDown(), u"=SUM(Sheet1!A:XFD)"); }
BENCHMARK(BM_BlockSumTenthsDown)->Unit(benchmark::kMillisecond);

void BM_BlockStdevTenthsDown(benchmark::State& state) { Read(state, TenthsDown(), u"=SUBTOTAL(7,Sheet1!A:XFD)"); }
BENCHMARK(BM_BlockStdevTenthsDown)->Unit(benchmark::kMillisecond);

void BM_BlockSumIfTenthsDown(benchmark::State& state) { Read(state, TenthsDown(), u"=SUMIF(Sheet1!A:XFD,\">800\")"); }
BENCHMARK(BM_BlockSumIfTenthsDown)->Unit(benchmark::kMillisecond);

// Refused with "#NUM!" before walking.
void BM_BlockSumProductWholeSheet(benchmark::State& state) { Read(state, OneValue(), u"=SUMPRODUCT(Sheet1!A:XFD)"); }
BENCHMARK(BM_BlockSumProductWholeSheet)->Unit(benchmark::kMicrosecond);

// A block of 16 x 1048576 whose formula reads its own block while it is computed: the block is
// read in place, its formula reading as "#CIRC!" (it was copied, 16.7 million cells, 540 MB).
void BM_BlockReadWhileComputed(benchmark::State& state) {
  TWorkbook book;
  TFormulaEvaluator eval(&book);
  TCell cell;
  cell.Value = TCellValue::FromFormula(u"=COUNTA(INDIRECT(\"A1:P1048575\"))");
  cell.ArrayArea = {MaxRows, 16};
  book.GetSheet(0)->SetCell(TCellAddress::Create(1, 1), cell);
  eval.RecalculateAll();
  for (auto _ : state) eval.RecalculateAll();
}
BENCHMARK(BM_BlockReadWhileComputed)->Unit(benchmark::kMillisecond);

}  // namespace
