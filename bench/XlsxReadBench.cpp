/*
 * Splits the loading of values.xlsx into phases: the whole load into a workbook, inflating the
 * worksheet part, scanning its XML and reading the shared strings. Each benchmark asks for the
 * workload path first and skips itself when that is empty. Except in the whole load, the file is
 * read into memory before the timed loop, so disk access stays out of those figures.
 */
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "BenchWorkloads.hpp"
#include "Quadrivon.IO.Package.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.SharedStrings.hpp"
#include "Quadrivon.IO.XmlScanner.hpp"
#include "Quadrivon.Workbook.hpp"

using namespace Quadrivon;

// The whole-process figure (target: under 1.0 s and 150 MiB peak) is taken with
// `demo values.xlsx --stats` under /usr/bin/time; these split the load into its phases.

namespace {

std::vector<uint8_t> ReadFileBytes(const std::string& AFile) {
  std::ifstream in(AFile, std::ios::binary);
  // A file that cannot be opened yields an empty vector, as the iterators then meet the end at
  // once.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::string& ValuesFile() {
  // Looked up once per process; the benchmarks share the result, an empty one included.
  static const std::string file = QdvBench::WorkloadFile("values.xlsx", "values");
  return file;
}

}  // namespace

// values.xlsx: 200,000 rows by 10 columns, loaded whole into a workbook.
static void BM_LoadValuesXlsx(benchmark::State& state) {
  if (ValuesFile().empty()) return state.SkipWithError("workload not available");
  for (auto _ : state) {
    TWorkbook book;
    TXlsxReader::LoadFromFile(book, ValuesFile());
    benchmark::DoNotOptimize(book.GetSheet(0)->CellCount());
  }
}
BENCHMARK(BM_LoadValuesXlsx)->Unit(benchmark::kMillisecond)->Iterations(3);

// Inflating the 58 MB worksheet part alone.
static void BM_InflateValuesSheet(benchmark::State& state) {
  if (ValuesFile().empty()) return state.SkipWithError("workload not available");
  const std::vector<uint8_t> bytes = ReadFileBytes(ValuesFile());
  std::vector<char> buffer(256 * 1024);
  for (auto _ : state) {
    // Made anew in each pass, so opening the archive counts in the time along with inflating.
    TXlsxArchive archive(bytes);
    auto reader = archive.OpenPart("xl/worksheets/sheet1.xml");
    std::size_t total = 0;
    while (std::size_t n = reader->Read(buffer.data(), buffer.size())) total += n;
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_InflateValuesSheet)->Unit(benchmark::kMillisecond)->Iterations(3);

// Scanning the inflated worksheet part, events only.
static void BM_ScanValuesSheet(benchmark::State& state) {
  if (ValuesFile().empty()) return state.SkipWithError("workload not available");
  TXlsxArchive archive(ReadFileBytes(ValuesFile()));
  // Inflated before the loop, so the passes time the scanner without the decompression.
  const std::vector<uint8_t> sheet = archive.ReadPart("xl/worksheets/sheet1.xml");
  for (auto _ : state) {
    std::size_t pos = 0;
    TXmlScanner scanner([&](char* ABuffer, std::size_t ASize) {
      // Caps the copy at what is left: with 100 bytes remaining and a 64-byte buffer the calls
      // return 64, 36 and then 0 once the part is used up.
      const std::size_t n = std::min(ASize, sheet.size() - pos);
      std::copy_n(sheet.data() + pos, n, ABuffer);
      pos += n;
      return n;
    });
    std::size_t events = 0;
    while (scanner.Next() != xseEnd) ++events;
    benchmark::DoNotOptimize(events);
  }
}
BENCHMARK(BM_ScanValuesSheet)->Unit(benchmark::kMillisecond)->Iterations(3);

// The shared-strings part (about 400,000 entries).
static void BM_ReadValuesSharedStrings(benchmark::State& state) {
  if (ValuesFile().empty()) return state.SkipWithError("workload not available");
  TXlsxArchive archive(ReadFileBytes(ValuesFile()));
  // Extracted ahead of the loop, leaving the parsing and the building of the table as the timed
  // work.
  const std::vector<uint8_t> part = archive.ReadPart("xl/sharedStrings.xml");
  for (auto _ : state) {
    TSharedStringTable table;
    table.LoadFromXml(part);
    benchmark::DoNotOptimize(table.Count());
  }
}
BENCHMARK(BM_ReadValuesSharedStrings)->Unit(benchmark::kMillisecond)->Iterations(3);
