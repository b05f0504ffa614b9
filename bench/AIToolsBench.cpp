// The tool dispatcher and the workbook context. Targets: dispatching a read-only tool with small
// arguments under 20 us beyond its action; the context packet of a workbook of a million cells
// under 10 ms.

#include <benchmark/benchmark.h>

#include "Quadrivon.AI.Context.hpp"
#include "Quadrivon.AI.Tools.hpp"
#include "Quadrivon.AI.WorkbookHost.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;

namespace {

TWorksheet* ToolsFirstSheet(TWorkbook& ABook) {
  return ABook.GetSheet(0) ? ABook.GetSheet(0) : ABook.AddSheet(u"Sheet1");
}

// The action alone, as the host runs it.
void BM_AITools_ReadOnlyAction(benchmark::State& AState) {
  TWorkbook book;
  ToolsFirstSheet(book);
  TWorkbookAIHost host(&book);
  for (auto _ : AState) benchmark::DoNotOptimize(host.GetCellComment(u"B2"));
}
BENCHMARK(BM_AITools_ReadOnlyAction)->Unit(benchmark::kMicrosecond);

// The same action through the dispatcher: name lookup, argument parsing, typed reads, the data
// marking of its result.
void BM_AITools_DispatchReadOnly(benchmark::State& AState) {
  TWorkbook book;
  ToolsFirstSheet(book);
  TWorkbookAIHost host(&book);
  const TQuadrivonAIToolCall call{u"call_1", u"get_comment", u"{\"address\":\"B2\"}"};
  for (auto _ : AState) benchmark::DoNotOptimize(QuadrivonAIExecuteTool(&host, call));
}
BENCHMARK(BM_AITools_DispatchReadOnly)->Unit(benchmark::kMicrosecond);

void BM_AITools_NeedsConfirmation(benchmark::State& AState) {
  const TQuadrivonAIToolCall call{
      u"call_1", u"set_cells", u"{\"cells\":[{\"address\":\"A1\",\"kind\":\"formula\",\"formula\":\"=SUM(B1:B9)\"}]}"};
  for (auto _ : AState) benchmark::DoNotOptimize(QuadrivonAIToolNeedsConfirmation(call));
}
BENCHMARK(BM_AITools_NeedsConfirmation)->Unit(benchmark::kMicrosecond);

void BM_AIContext_PacketMillionCells(benchmark::State& AState) {
  TWorkbook book;
  TWorksheet* sheet = ToolsFirstSheet(book);
  for (int32_t row = 1; row <= 10000; ++row)
    for (int32_t col = 1; col <= 100; ++col)
      sheet->StoreValueQuietly(TCellAddress::Create(col, row), TCellValue::FromNumber(row * 0.5 + col), 0);
  sheet->ExpandUsedBounds(100, 10000);
  TWorkbookAIHost host(&book);
  for (auto _ : AState) benchmark::DoNotOptimize(QuadrivonAIBuildContextPacket(&host));
}
BENCHMARK(BM_AIContext_PacketMillionCells)->Unit(benchmark::kMillisecond);

}  // namespace
