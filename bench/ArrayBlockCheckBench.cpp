// The checks a write makes against legacy array formula blocks, on a sheet of a million values
// with a few blocks: a committed cell, the block of one cell, a pasted block, a row insert and a
// sort's new row order, each read from the sheet's index of blocks. For scale, the walk over
// every stored cell that the checks used to make. Target: each check under 1 microsecond,
// whatever else the sheet holds.

#include <benchmark/benchmark.h>

#include <memory>
#include <numeric>
#include <vector>

#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;

namespace {

constexpr int32_t Rows = 100000;
constexpr int32_t Cols = 10;  // 1,000,000 values
constexpr int32_t Blocks = 8;

std::unique_ptr<TWorkbook> MillionValuesWithBlocks() {
  auto book = std::make_unique<TWorkbook>();
  TWorksheet& sheet = *book->GetSheet(0);
  for (int32_t r = 1; r <= Rows; ++r)
    for (int32_t c = 1; c <= Cols; ++c)
      sheet.StoreValueQuietly(TCellAddress::Create(c, r), TCellValue::FromNumber(r * 0.5 + c), 0);
  TCell array;
  array.Value = TCellValue::FromFormula(u"=A1:B3*2");
  array.ArrayArea = {3, 2};
  for (int32_t b = 0; b < Blocks; ++b) sheet.SetCell(TCellAddress::Create(12, 1 + b * (Rows / Blocks)), array);
  return book;
}

const TWorksheet& Sheet() {
  static const std::unique_ptr<TWorkbook> book = MillionValuesWithBlocks();
  return *book->GetSheet(0);
}

// A cell typed near the end of the sheet: the range a commit checks.
void BM_ArrayCheckOneCell(benchmark::State& state) {
  const TWorksheet& sheet = Sheet();
  const TCellRange cell = TCellRange::Create(5, Rows - 10, 5, Rows - 10);
  for (auto _ : state) benchmark::DoNotOptimize(sheet.RangeCutsArrayFormula(cell));
}
BENCHMARK(BM_ArrayCheckOneCell)->Unit(benchmark::kNanosecond);

// Whether a cell may take an edit of its own: asked for each cell a delete visits.
void BM_ArrayBlockOfACell(benchmark::State& state) {
  const TWorksheet& sheet = Sheet();
  TCellRange block;
  for (auto _ : state) benchmark::DoNotOptimize(sheet.FindArrayFormulaBlock(12, Rows / 2 + 1, block));
}
BENCHMARK(BM_ArrayBlockOfACell)->Unit(benchmark::kNanosecond);

// A 100 x 10 paste over the middle of the sheet.
void BM_ArrayCheckPasteBlock(benchmark::State& state) {
  const TWorksheet& sheet = Sheet();
  const TCellRange block = TCellRange::Create(3, Rows / 2, 12, Rows / 2 + 99);
  for (auto _ : state) benchmark::DoNotOptimize(sheet.RangeCutsArrayFormula(block));
}
BENCHMARK(BM_ArrayCheckPasteBlock)->Unit(benchmark::kNanosecond);

void BM_ArrayCheckRowInsert(benchmark::State& state) {
  const TWorksheet& sheet = Sheet();
  for (auto _ : state) benchmark::DoNotOptimize(sheet.ShiftCutsArrayFormula(true, Rows / 3, 1));
}
BENCHMARK(BM_ArrayCheckRowInsert)->Unit(benchmark::kNanosecond);

// A sort of a thousand rows that holds none of the blocks.
void BM_ArrayCheckSortOrder(benchmark::State& state) {
  const TWorksheet& sheet = Sheet();
  const TCellRange data = TCellRange::Create(1, 2, Cols, 1001);
  std::vector<int32_t> order(1000);
  std::iota(order.rbegin(), order.rend(), 2);
  for (auto _ : state) benchmark::DoNotOptimize(sheet.RowOrderCutsArrayFormula(data, order));
}
BENCHMARK(BM_ArrayCheckSortOrder)->Unit(benchmark::kNanosecond);

// For scale: a walk over every stored cell looking for blocks, as each check once did.
void BM_ArrayBlocksByWalkingTheCells(benchmark::State& state) {
  const TWorksheet& sheet = Sheet();
  for (auto _ : state) {
    int32_t found = 0;
    for (const TCellStore::TEntry& e : sheet.Cells())
      if (const TCellStore::TSideRecord* side = e.Side(); side && side->ArrayArea().IsSet()) ++found;
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_ArrayBlocksByWalkingTheCells)->Unit(benchmark::kMillisecond);

}  // namespace
