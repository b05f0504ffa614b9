// The assistant's workbook actions. Targets: 10,000 cells in one set_cells batch under 50 ms;
// undo and redo of a formatting action on 100,000 cells under 0.2 s each; auto-fit of 200
// columns over 10,000 rows under 0.3 s; the delete check of a sheet with one far cell visits
// stored cells only.

#include <benchmark/benchmark.h>

#include <memory>

#include "Quadrivon.AI.Actions.hpp"
#include "Quadrivon.AI.Ops.hpp"
#include "Quadrivon.SheetAPI.hpp"
#include "Quadrivon.UndoManager.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;

namespace {

TWorksheet* FirstSheet(TWorkbook& ABook) { return ABook.GetSheet(0) ? ABook.GetSheet(0) : ABook.AddSheet(u"Sheet1"); }

void BM_AIActions_SetCells10k(benchmark::State& AState) {
  std::vector<TQuadrivonAICellWrite> writes;
  for (int32_t i = 0; i < 10000; ++i) {
    TQuadrivonAICellWrite w;
    w.Address = TCellAddress::Create(1 + i % 10, 1 + i / 10).ToA1();
    w.ValueKind = i % 2 ? u"number" : u"text";
    w.Number = i;
    w.Text = u"item";
    writes.push_back(std::move(w));
  }
  std::unique_ptr<TWorkbook> book;
  for (auto _ : AState) {
    AState.PauseTiming();
    book = std::make_unique<TWorkbook>();  // the previous book is freed outside the timing
    TWorksheet* sheet = FirstSheet(*book);
    AState.ResumeTiming();
    QuadrivonAISetCellsOnSheet(book.get(), sheet, 0, writes);
  }
}
BENCHMARK(BM_AIActions_SetCells10k)->Unit(benchmark::kMillisecond);

void BM_AIActions_FormatUndoRedo100k(benchmark::State& AState) {
  TWorkbook book;
  TWorksheet* sheet = FirstSheet(book);
  TQuadrivonAIFormatSpec request;
  request.HasFont = true;
  request.Given = afpFontBold;
  request.Font.Bold = true;
  QuadrivonAIFormatRangeOnSheet(&book, 0, sheet, u"A1:J10000", request);
  for (auto _ : AState) {
    book.UndoManager().Undo();
    book.UndoManager().Redo();
  }
}
BENCHMARK(BM_AIActions_FormatUndoRedo100k)->Unit(benchmark::kMillisecond);

void BM_AIActions_AutoFit200Columns(benchmark::State& AState) {
  TWorkbook book;
  TWorksheet* sheet = FirstSheet(book);
  for (int32_t r = 1; r <= 10000; ++r)
    for (int32_t c = 1; c <= 200; c += 7) sheet->SetCellText(TCellAddress::Create(c, r), u"some text");
  for (auto _ : AState)
    benchmark::DoNotOptimize(QuadrivonAIAutoFitColumns(&book, 0, sheet, &book.StyleSheet(), 1, 200, 0, 0));
}
BENCHMARK(BM_AIActions_AutoFit200Columns)->Unit(benchmark::kMillisecond);

void BM_AIActions_DeleteCheckFarCell(benchmark::State& AState) {
  TWorkbook book;
  FirstSheet(book);
  TWorksheet* far = book.AddSheet(u"Far");
  far->SetCellText(TCellAddress::Create(MaxColumns, MaxRows), u"x");
  std::u16string message;
  for (auto _ : AState) benchmark::DoNotOptimize(QuadrivonAICheckDeleteSheet(&book, 1, message));
}
BENCHMARK(BM_AIActions_DeleteCheckFarCell)->Unit(benchmark::kMicrosecond);

}  // namespace
