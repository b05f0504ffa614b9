#include <benchmark/benchmark.h>

#include <ostream>
#include <string>

#include "BenchWorkloads.hpp"
#include "Quadrivon.IO.ZipWriter.hpp"

using namespace Quadrivon;

// One large entry of sheet-like XML (about 64 MB), handed over in the slices the XML writer
// uses, deflated and written to a sink. The entry's chunks are deflated on several threads: real
// time is the figure that shows it, CPU time (of the caller) what producing the bytes costs.
static void BM_ZipLargeEntry(benchmark::State& state) {
  std::string slice;
  for (int row = 1; slice.size() < (1 << 16); ++row)
    slice += "<row r=\"" + std::to_string(row) + "\"><c r=\"A" + std::to_string(row) + "\"><v>" +
             std::to_string(row * 7919 % 100003) + ".25</v></c><c r=\"B" + std::to_string(row) + "\" t=\"s\"><v>" +
             std::to_string(row % 977) + "</v></c></row>";
  constexpr std::size_t Total = std::size_t(64) << 20;
  std::size_t written = 0;
  for (auto _ : state) {
    QdvBench::TCountingBuf sink;
    std::ostream out(&sink);
    TZipStreamWriter zip(out);
    zip.BeginEntry("xl/worksheets/sheet1.xml");
    for (std::size_t done = 0; done < Total; done += slice.size()) zip.Write(slice.data(), slice.size());
    zip.EndEntry();
    zip.Close();
    written = sink.Count;
  }
  state.counters["file_bytes"] = static_cast<double>(written);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Total));
}
BENCHMARK(BM_ZipLargeEntry)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Many small entries: what a chunk handed to a helper costs when it is the whole entry.
static void BM_ZipManySmallEntries(benchmark::State& state) {
  for (auto _ : state) {
    QdvBench::TCountingBuf sink;
    std::ostream out(&sink);
    TZipStreamWriter zip(out);
    for (int i = 0; i < 5000; ++i)
      zip.AddEntry("xl/part" + std::to_string(i) + ".xml", "<x>" + std::to_string(i) + "</x>");
    zip.Close();
    benchmark::DoNotOptimize(sink.Count);
  }
}
BENCHMARK(BM_ZipManySmallEntries)->Unit(benchmark::kMillisecond)->UseRealTime();
