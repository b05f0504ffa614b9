// Undo of structural edits on a sheet of 1,000,000 cells (100,000 rows of 10 numbers, one formula
// per 100 rows): the time of the edit with its recording plus the undo, and the heap the recorded
// command keeps. Target: the record grows with what the edit changed (deleted cells, rewritten
// formulas), not with the size of the sheet; inserting a row at the top keeps almost nothing
// although every cell moves.

#include <benchmark/benchmark.h>

#include <memory>

#include "BenchWorkloads.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"

using namespace Quadrivon;

namespace {

constexpr int32_t UndoRows = 100000;
constexpr int32_t UndoCols = 10;

std::unique_ptr<TWorkbook> MakeUndoBook() {
  auto book = std::make_unique<TWorkbook>();
  TWorksheet& sheet = *book->GetSheet(0);
  TCell cell;
  cell.Value = TCellValue::FromNumber(0);
  for (int32_t r = 1; r <= UndoRows; ++r)
    for (int32_t c = 1; c <= UndoCols; ++c) {
      cell.Value.Number = r + c * 0.5;
      sheet.SetCell({c, r}, cell);
    }
  TCell formula;
  formula.Value = TCellValue::FromFormula(u"=SUM(A1:A10)");
  for (int32_t r = 100; r <= UndoRows; r += 100) sheet.SetCell({UndoCols, r}, formula);
  return book;
}

// Arguments: delete (1) or insert (0), first row, row count.
void BM_StructuralUndo(benchmark::State& state) {
  const bool isDelete = state.range(0) != 0;
  const auto start = static_cast<int32_t>(state.range(1));
  const auto count = static_cast<int32_t>(state.range(2));
  std::size_t recordBytes = 0, bookBytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::size_t empty = QdvBench::HeapInUse();
    auto book = MakeUndoBook();
    bookBytes = QdvBench::HeapInUse() - empty;
    auto command = std::make_shared<TRowColShiftCommand>(book.get(), 0, true, isDelete, start, count);
    state.ResumeTiming();
    command->Execute();
    command->Undo();
    state.PauseTiming();
    command->Execute();
    const std::size_t withRecord = QdvBench::HeapInUse();
    command.reset();  // frees the record; the edit stays
    recordBytes = withRecord - QdvBench::HeapInUse();
    book.reset();
    state.ResumeTiming();
  }
  state.counters["record_bytes"] = static_cast<double>(recordBytes);
  state.counters["book_bytes"] = static_cast<double>(bookBytes);
  state.counters["record_per_mille_of_book"] =
      1000.0 * static_cast<double>(recordBytes) / static_cast<double>(bookBytes);
}

}  // namespace

BENCHMARK(BM_StructuralUndo)
    ->ArgNames({"delete", "start", "count"})
    ->Args({0, 1, 1})          // insert a row at the top: every cell moves, none changes
    ->Args({1, 1, 1})          // delete the top row: 10 cells and every formula range change
    ->Args({1, 1, 1000})       // delete 1,000 rows: 10,000 cells
    ->Args({1, 50001, 50000})  // delete the lower half: 500,000 cells
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
