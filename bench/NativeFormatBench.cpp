// Native workbook file: save and load of a workbook of 2 million cells (100,000 rows by 20
// columns of numbers, short texts, booleans and formulas with cached results). Target: more
// than 100 MB/s of JSON each way; the writer streams, so saving holds no copy of the document.

#include <benchmark/benchmark.h>

#include <sstream>
#include <streambuf>

#include "BenchWorkloads.hpp"
#include "Quadrivon.IO.Native.hpp"
#include "Quadrivon.Workbook.hpp"

using namespace Quadrivon;

namespace {

constexpr int32_t NativeRows = 100000;
constexpr int32_t NativeCols = 20;

void BuildBigWorkbook(TWorkbook& ABook) {
  static const char16_t* const words[] = {u"North", u"South", u"East", u"West", u"Central", u"Café"};
  TWorksheet& sheet = *ABook.GetSheet(0);
  for (int32_t r = 1; r <= NativeRows; ++r)
    for (int32_t c = 1; c <= NativeCols; ++c) {
      TCell cell;
      switch (c % 5) {
        case 0: cell.Value = TCellValue::FromText(words[(r + c) % 6]); break;
        case 1: cell.Value = TCellValue::FromNumber(r * 1.25 + c); break;
        case 2: cell.Value = TCellValue::FromNumber((r * 7919 % 100003) / 7.0); break;
        case 3: cell.Value = TCellValue::FromBoolean((r + c) % 2 == 0); break;
        default:
          cell.Value = TCellValue::FromFormula(u"=A" + IntToText(r) + u"*2");
          cell.SetCachedResult(TCellValue::FromNumber(r * 2.5));
          cell.StyleIndex = 1;
      }
      sheet.StoreCellQuietly(TCellAddress::Create(c, r), cell);
    }
  TCellFormat money;
  money.NumberFormat = u"#,##0.00";
  ABook.StyleSheet().AddCellXf(money);
}

const TWorkbook& BigWorkbook() {
  static TWorkbook* book = [] {
    auto* b = new TWorkbook;
    BuildBigWorkbook(*b);
    return b;
  }();
  return *book;
}

void BM_NativeSave2MCells(benchmark::State& state) {
  const TWorkbook& book = BigWorkbook();
  std::size_t bytes = 0;
  for (auto _ : state) {
    QdvBench::TCountingBuf sink;
    std::ostream out(&sink);
    TQdvIO::SaveToStream(book, out);
    bytes += sink.Count;
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_NativeSave2MCells)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_NativeLoad2MCells(benchmark::State& state) {
  std::ostringstream saved;
  TQdvIO::SaveToStream(BigWorkbook(), saved);
  const std::string text = saved.str();
  std::size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TWorkbook book;
    std::istringstream in(text);
    state.ResumeTiming();
    TQdvIO::LoadFromStream(book, in);
    benchmark::DoNotOptimize(book.GetSheet(0)->CellCount());
    bytes += text.size();
    state.PauseTiming();  // freeing the loaded workbook is not part of the load
    {
      TWorkbook gone;
      gone.SwapContents(book);
    }
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_NativeLoad2MCells)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
