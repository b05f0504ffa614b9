#include <benchmark/benchmark.h>

#include <ostream>
#include <streambuf>

#include "BenchWorkloads.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.Workbook.hpp"

using namespace Quadrivon;

// The whole-process figure (target: load and save of values.xlsx under 2.0 s) is taken with
// `/usr/bin/time -v demo values.xlsx out.xlsx`; these split it into its two halves.

namespace {

const std::string& WriteValuesFile() {
  static const std::string file = QdvBench::WorkloadFile("values.xlsx", "values");
  return file;
}

}  // namespace

// values.xlsx (200,000 rows by 10 columns) loaded and saved again, as the demo does.
static void BM_LoadAndSaveValuesXlsx(benchmark::State& state) {
  if (WriteValuesFile().empty()) return state.SkipWithError("workload not available");
  for (auto _ : state) {
    TWorkbook book;
    TXlsxReader::LoadFromFile(book, WriteValuesFile());
    QdvBench::TCountingBuf sink;
    std::ostream out(&sink);
    TXlsxWriter::SaveToStream(book, out);
    benchmark::DoNotOptimize(sink.Count);
  }
}
BENCHMARK(BM_LoadAndSaveValuesXlsx)->Unit(benchmark::kMillisecond)->Iterations(3);

// The save alone, of the loaded values workload.
static void BM_SaveValuesXlsx(benchmark::State& state) {
  if (WriteValuesFile().empty()) return state.SkipWithError("workload not available");
  TWorkbook book;
  TXlsxReader::LoadFromFile(book, WriteValuesFile());
  std::size_t bytes = 0;
  for (auto _ : state) {
    QdvBench::TCountingBuf sink;
    std::ostream out(&sink);
    TXlsxWriter::SaveToStream(book, out);
    bytes = sink.Count;
  }
  state.counters["file_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SaveValuesXlsx)->Unit(benchmark::kMillisecond)->Iterations(5);
