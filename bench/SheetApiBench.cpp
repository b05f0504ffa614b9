// The sheet authoring façade and the sheet source export. Targets: 100,000 values through a
// range's value block under 0.2 s; bold and a fill on 100,000 cells through the cell record under
// 0.5 s, the identical formats sharing one stored format; exporting 2,000 cells under 20 ms.

#include <benchmark/benchmark.h>

#include "Quadrivon.AI.CodeExport.hpp"
#include "Quadrivon.SheetAPI.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;
using namespace Quadrivon::SheetAPI;

namespace {

// The range texts below spell these sizes out as A1:J10000, J being the tenth column, so a change
// here needs the same change there.
constexpr int32_t ApiRows = 10000;
constexpr int32_t ApiCols = 10;

// The outer index is the row and the inner one the column. Columns 0, 3, 6 and 9 hold text and the
// other six numbers, such as 2.0 at row 2, column 1.
TSheetValueBlock MakeBlock() {
  TSheetValueBlock block(ApiRows, std::vector<TSheetVariant>(ApiCols));
  for (int32_t r = 0; r < ApiRows; ++r)
    for (int32_t c = 0; c < ApiCols; ++c)
      block[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] =
          c % 3 == 0 ? TSheetVariant(u"item") : TSheetVariant(r * 0.5 + c);
  return block;
}

void BM_SheetApi_ValueBlock100k(benchmark::State& AState) {
  const TSheetValueBlock block = MakeBlock();
  for (auto _ : AState) {
    // A new workbook for each iteration, so the values go into an empty sheet every time. Creating
    // and destroying it is part of the measured time.
    TWorkbook book;
    TSheetRangeRef::Create(book.GetSheet(0), u"A1:J10000").SetValues(block);
    benchmark::DoNotOptimize(book.GetSheet(0)->CellCount());
  }
}
BENCHMARK(BM_SheetApi_ValueBlock100k)->Unit(benchmark::kMillisecond);

void BM_SheetApi_BoldAndFill100k(benchmark::State& AState) {
  for (auto _ : AState) {
    AState.PauseTiming();
    TWorkbook book;
    TWorksheet* sheet = book.GetSheet(0);
    // Filled while the timer is paused, so the loops below put formats on cells that already hold
    // values.
    TSheetRangeRef::Create(sheet, u"A1:J10000").SetValues(MakeBlock());
    AState.ResumeTiming();
    for (int32_t r = 1; r <= ApiRows; ++r)
      for (int32_t c = 1; c <= ApiCols; ++c) {
        TSheetCellRef C = TSheetCellRef::CreateAddr(sheet, {c, r});
        // Bold and fill are set one after the other, which makes 200,000 assignments for the
        // 100,000 cells.
        C.FontBold = true;
        C.FillColor = 0xFFCC00;
      }
    benchmark::DoNotOptimize(sheet->CellCount());
  }
}
BENCHMARK(BM_SheetApi_BoldAndFill100k)->Unit(benchmark::kMillisecond);

void BM_SheetApi_Export2000Cells(benchmark::State& AState) {
  TWorkbook book;
  TWorksheet* sheet = book.GetSheet(0);
  TSheetValueBlock block = MakeBlock();
  // Keeps the first 200 rows of ten columns, the 2,000 cells of A1:J200.
  block.resize(200);
  TSheetRangeRef::Create(sheet, u"A1:J200").SetValues(block);
  TSheetRangeRef::Create(sheet, u"A1:J20").FontBold = true;
  TSheetRangeRef::Create(sheet, u"A1:J200").BorderAround(blsThin, clDefault);
  for (auto _ : AState) {
    const std::u16string cpp = ExportSheetSource(sslCppBuilder, &book, *sheet, u"", u"", SheetSourceMaxCells);
    benchmark::DoNotOptimize(cpp.size());
  }
}
BENCHMARK(BM_SheetApi_Export2000Cells)->Unit(benchmark::kMillisecond);

}  // namespace
