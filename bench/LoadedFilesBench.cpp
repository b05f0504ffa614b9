// Crafted files of a few kilobytes to a few megabytes that once took gigabytes (tests/support/
// CraftedBooks.hpp), at full size: a legacy array formula's block over 10 columns of every row
// and over the whole sheet, 60,000 tiny parts of an unknown kind, 20,000 distinct small pictures.
// Each is loaded, recalculated and saved as XLSX. Target: each under 5 s and 500 MB (the process's
// peak resident size is shown as a counter; run one benchmark per process to read it alone).

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "../tests/support/CraftedBooks.hpp"
#include "BenchWorkloads.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"

using namespace Quadrivon;
using namespace CraftedBooks;

namespace {

void LoadRecalculateSave(benchmark::State& AState, const std::string& ACaseName) {
  for (const TCrafted& c : Cases(60000, 20000)) {
    if (c.Name != ACaseName) continue;
    const std::string bytes = c.Build();
    for (auto _ : AState) {
      TWorkbook book;
      std::vector<std::string> messages;
      Load(book, c.Format, bytes, messages);
      TFormulaEvaluator evaluator(&book);
      evaluator.RecalculateAll();
      std::ostringstream out(std::ios::binary);
      TXlsxWriter::SaveToStream(book, out);
      benchmark::DoNotOptimize(out.str().size());
    }
    AState.counters["input_KB"] = static_cast<double>(bytes.size()) / 1024.0;
    AState.counters["peak_MB"] = QdvBench::PeakResidentMB();
    return;
  }
  AState.SkipWithError("no such case");
}

}  // namespace

#define QDV_LOADED_FILE_BENCH(NAME, CASE) \
  BENCHMARK_CAPTURE(LoadRecalculateSave, NAME, std::string(CASE))->Unit(benchmark::kMillisecond)->Iterations(1)

QDV_LOADED_FILE_BENCH(BlockOver10Columns, "a legacy block over 10 x 1048576 (XLSX)");
QDV_LOADED_FILE_BENCH(BlockOverWholeSheet, "a legacy block over the whole sheet (XLSX)");
QDV_LOADED_FILE_BENCH(NativeBlockOverWholeSheet, "a legacy block over the whole sheet (native)");
QDV_LOADED_FILE_BENCH(UnknownParts60000, "unknown parts");
QDV_LOADED_FILE_BENCH(DistinctPictures20000, "distinct pictures");
QDV_LOADED_FILE_BENCH(SheetsOfOneInvalidName10000, "sheets of one invalid name sharing one part");
QDV_LOADED_FILE_BENCH(ShortBlocksOverlappingTallOnes100000, "short blocks overlapping tall ones");
QDV_LOADED_FILE_BENCH(ChainPastTheCapFrom200Sheets, "a chain past the cap reached from 200 sheets");

#undef QDV_LOADED_FILE_BENCH
