// The cell store at scale: memory per numeric cell, writing and reading a million cells, a row
// inserted at the top of a sheet full of formulas, and scans of a sheet whose used range reaches
// the last cell. Targets: at most 40 bytes per numeric cell, 1M writes under 0.2 s, 1M reads
// under 0.05 s, the insert under 1 s.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "BenchWorkloads.hpp"
#include "Quadrivon.Workbook.hpp"

using namespace Quadrivon;

namespace {

constexpr int32_t SheetRows = 100000;
constexpr int32_t SheetCols = 10;  // 1,000,000 cells

TCell NumberCell(double AValue) {
  TCell c;
  c.Value = TCellValue::FromNumber(AValue);
  return c;
}

void FillNumbers(TWorksheet& ASheet, bool AColumnMajor) {
  TCell cell;
  cell.Value = TCellValue::FromNumber(0);
  if (AColumnMajor) {
    for (int32_t c = 1; c <= SheetCols; ++c)
      for (int32_t r = 1; r <= SheetRows; ++r) {
        cell.Value.Number = r * 0.5 + c;
        ASheet.SetCell({c, r}, cell);
      }
    return;
  }
  for (int32_t r = 1; r <= SheetRows; ++r)
    for (int32_t c = 1; c <= SheetCols; ++c) {
      cell.Value.Number = r * 0.5 + c;
      ASheet.SetCell({c, r}, cell);
    }
}

// Setting the cells of a workbook's sheet (change events on), row by row or column by column;
// reports the heap the store takes per cell.
void BM_SetMillionNumbers(benchmark::State& state) {
  const bool columnMajor = state.range(0) != 0;
  double bytesPerCell = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto book = std::make_unique<TWorkbook>();
    const std::size_t before = QdvBench::HeapInUse();
    state.ResumeTiming();
    FillNumbers(*book->GetSheet(0), columnMajor);
    state.PauseTiming();
    bytesPerCell = double(QdvBench::HeapInUse() - before) / (double(SheetRows) * SheetCols);
    book.reset();
    state.ResumeTiming();
  }
  state.counters["bytes_per_cell"] = bytesPerCell;
  state.SetItemsProcessed(state.iterations() * int64_t(SheetRows) * SheetCols);
}
BENCHMARK(BM_SetMillionNumbers)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The loaders' path: bare values arriving in row order (appends that fill the last chunk in
// place), as numbers under a style or as repeated short texts given as characters (events on).
void BM_StoreMillionValuesInOrder(benchmark::State& state) {
  const bool texts = state.range(0) != 0;
  static const std::u16string words[] = {u"north", u"south", u"east", u"west", u"coast", u"hills"};
  for (auto _ : state) {
    state.PauseTiming();
    auto book = std::make_unique<TWorkbook>();
    TWorksheet& sheet = *book->GetSheet(0);
    state.ResumeTiming();
    for (int32_t r = 1; r <= SheetRows; ++r)
      for (int32_t c = 1; c <= SheetCols; ++c) {
        if (texts) sheet.SetCellText({c, r}, words[(r + c) % 6]);
        else sheet.StoreValueQuietly({c, r}, TCellValue::FromNumber(r * 0.5 + c), c % 3);
      }
    benchmark::DoNotOptimize(sheet.CellCount());
    state.PauseTiming();
    book.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(SheetRows) * SheetCols);
}
BENCHMARK(BM_StoreMillionValuesInOrder)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

TWorkbook& FilledBook() {
  static std::unique_ptr<TWorkbook> book = [] {
    auto b = std::make_unique<TWorkbook>();
    FillNumbers(*b->GetSheet(0), false);
    return b;
  }();
  return *book;
}

void BM_ReadMillionCells(benchmark::State& state) {
  const TWorksheet& sheet = *FilledBook().GetSheet(0);
  for (auto _ : state) {
    double sum = 0;
    for (int32_t r = 1; r <= SheetRows; ++r)
      for (int32_t c = 1; c <= SheetCols; ++c) sum += sheet.GetCellAt(c, r).Value.Number;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(SheetRows) * SheetCols);
}
BENCHMARK(BM_ReadMillionCells)->Unit(benchmark::kMillisecond);

void BM_ReadMillionValues(benchmark::State& state) {
  const TWorksheet& sheet = *FilledBook().GetSheet(0);
  for (auto _ : state) {
    double sum = 0;
    for (int32_t r = 1; r <= SheetRows; ++r)
      for (int32_t c = 1; c <= SheetCols; ++c) sum += sheet.GetEffectiveValue({c, r}).Number;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(SheetRows) * SheetCols);
}
BENCHMARK(BM_ReadMillionValues)->Unit(benchmark::kMillisecond);

void BM_IterateMillionCells(benchmark::State& state) {
  const TWorksheet& sheet = *FilledBook().GetSheet(0);
  for (auto _ : state) {
    double sum = 0;
    for (const TCellStore::TEntry& e : sheet.Cells()) sum += e.Value().Number;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(SheetRows) * SheetCols);
}
BENCHMARK(BM_IterateMillionCells)->Unit(benchmark::kMillisecond);

// 1M cells of which 100,000 are formulas (one per row), then one row inserted at the top through
// the workbook, so that every formula is rewritten.
void BM_InsertRowAtTop(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto book = std::make_unique<TWorkbook>();
    TWorksheet& sheet = *book->GetSheet(0);
    FillNumbers(sheet, false);
    for (int32_t r = 1; r <= SheetRows; ++r) {
      TCell f;
      f.Value = TCellValue::FromFormula(u"=SUM(A" + IntToText(r) + u":I" + IntToText(r) + u")");
      f.SetCachedResult(TCellValue::FromNumber(r));
      sheet.SetCell({SheetCols, r}, f);
    }
    state.ResumeTiming();
    book->InsertRows(0, 1, 1);
    state.PauseTiming();
    book.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_InsertRowAtTop)->Unit(benchmark::kMillisecond)->Iterations(3);

// A used range that reaches XFD1048576 with two stored cells: scans must not walk the addresses.
void BM_ScanFarCorner(benchmark::State& state) {
  TWorksheet sheet(u"S");
  sheet.SetCell({1, 1}, NumberCell(1));
  sheet.SetCell({MaxColumns, MaxRows}, NumberCell(2));
  for (auto _ : state) {
    int32_t visited = 0;
    sheet.ForEachCellInRange(TCellRange::Create(1, 1, sheet.UsedMaxCol(), sheet.UsedMaxRow()),
                             [&visited](const TCellAddress&, const TCell&) { ++visited; });
    sheet.AutoFitColumns(nullptr, 0, 0);
    benchmark::DoNotOptimize(visited);
  }
}
BENCHMARK(BM_ScanFarCorner)->Unit(benchmark::kMillisecond);

}  // namespace
