/*
 * Times CSV import and export on the same generated file of values. Import reads the file into a
 * new workbook in each iteration, while export loads it once before timing and then writes the
 * first sheet to memory.
 */
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "BenchWorkloads.hpp"
#include "Quadrivon.IO.Csv.hpp"
#include "Quadrivon.Workbook.hpp"

using namespace Quadrivon;

// values.csv: 200,000 rows by 10 columns, typed entries among them (target: under 0.2 s, workbook
// construction and teardown included).
static void BM_ImportValuesCsv(benchmark::State& state) {
  const std::string file = QdvBench::WorkloadFile("values.csv", "values");
  // An empty path means there is no workload, so the benchmark reports an error instead of timing
  // nothing.
  if (file.empty()) {
    state.SkipWithError("workload not available");
    return;
  }
  for (auto _ : state) {
    TWorkbook book;
    TCsvIO::LoadFromFile(book, file);
    benchmark::DoNotOptimize(book.GetSheet(0)->CellCount());
  }
}
BENCHMARK(BM_ImportValuesCsv)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_ExportValuesCsv(benchmark::State& state) {
  const std::string file = QdvBench::WorkloadFile("values.csv", "values");
  if (file.empty()) {
    state.SkipWithError("workload not available");
    return;
  }
  TWorkbook book;
  TCsvIO::LoadFromFile(book, file);
  for (auto _ : state) {
    // A new stream per iteration keeps the output from growing across iterations.
    std::ostringstream out;
    TCsvIO::ExportSheet(book, out, 0);
    benchmark::DoNotOptimize(out.tellp());
  }
}
BENCHMARK(BM_ExportValuesCsv)->Unit(benchmark::kMillisecond)->Iterations(3);
