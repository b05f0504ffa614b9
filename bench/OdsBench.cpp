#include <benchmark/benchmark.h>


#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

#include "BenchWorkloads.hpp"
#include "Quadrivon.IO.Ods.Reader.hpp"
#include "Quadrivon.IO.Ods.Writer.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.Workbook.hpp"

using namespace Quadrivon;

// The whole-process figures (targets: load under 1.5 s, save under 1.5 s) are taken with
// `/usr/bin/time -v demo values.ods out.ods --stats`; these time the two halves in process.
//
// Whole process, RelWithDebInfo, values.ods as LibreOffice converts values.xlsx (2,000,010 cells,
// 294 MB of content.xml), median of 5 runs on the shared 8-core machine at load average 2.4-3:
//                               before            after
//   demo values.ods             0.98 s, 115 MB    0.76 s, 77 MB
//   demo values.xlsx out.ods    1.50 s, 114 MB    1.11-1.40 s, 120 MB  (save alone 1.09 -> 0.66 s)
//   demo values.ods out.ods     2.11-2.43 s, 131 MB    1.42 s, 121 MB
//   demo values.xlsx            0.40 s, 74 MB     (the XLSX path, for comparison)
// The load in process (demo --stats) went from 0.95 to 0.58-0.64 s; with the ISA-L inflater of
// the package layer it is 0.60 s, nearly all of it the main thread (the scanner about a third).
// LibreOffice itself takes 27.5 s to open values.ods and write CSV, 24.7 s for xlsx to ods.
// The content part is read by the pull scanner (plain cells without a document, a package on
// disk read as its parts are needed), and the writer's blocks are compressed while the next ones
// are produced.

namespace {

// values.xlsx (200,000 rows by 10 columns, 2,000,010 cells) as ODS: converted by LibreOffice when
// it is installed, as other programs write the format; else written by our own writer.
const std::string& ValuesOdsFile() {
  static const std::string file = [] {
    const std::string xlsx = QdvBench::WorkloadFile("values.xlsx", "values");
    if (xlsx.empty()) return std::string();
    const std::filesystem::path dir = std::filesystem::path(xlsx).parent_path();
    const std::filesystem::path ods = dir / "values.ods";
    if (std::filesystem::exists(ods)) return ods.string();
    const std::string profile = (dir / "lo-profile").string();
    const std::string cmd = "soffice --headless --norestore -env:UserInstallation=file://" + profile +
                            " --convert-to ods --outdir " + dir.string() + " " + xlsx + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0 && std::filesystem::exists(ods)) return ods.string();
    TWorkbook book;
    TXlsxReader::LoadFromFile(book, xlsx);
    TOdsWriter::SaveToFile(book, ods.string());
    return ods.string();
  }();
  return file;
}

}  // namespace

// values.ods loaded whole into a workbook. The process's peak resident memory is reported beside
// (run this benchmark alone for a figure of the load only).
static void BM_LoadValuesOds(benchmark::State& state) {
  if (ValuesOdsFile().empty()) return state.SkipWithError("workload not available");
  for (auto _ : state) {
    TWorkbook book;
    TOdsReader::LoadFromFile(book, ValuesOdsFile());
    benchmark::DoNotOptimize(book.GetSheet(0)->CellCount());
  }
  state.counters["peak_rss_mb"] = QdvBench::PeakResidentMB();
}
BENCHMARK(BM_LoadValuesOds)->Unit(benchmark::kMillisecond)->Iterations(3);

// The loaded values workload saved as ODS, without the disk.
static void BM_SaveValuesOds(benchmark::State& state) {
  if (ValuesOdsFile().empty()) return state.SkipWithError("workload not available");
  TWorkbook book;
  TOdsReader::LoadFromFile(book, ValuesOdsFile());
  std::size_t bytes = 0;
  for (auto _ : state) {
    QdvBench::TCountingBuf sink;
    std::ostream out(&sink);
    TOdsWriter::SaveToStream(book, out);
    bytes = sink.Count;
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SaveValuesOds)->Unit(benchmark::kMillisecond)->Iterations(3);
