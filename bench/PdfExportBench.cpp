// PDF export of 100 pages: a sheet of 20 columns of numbers and text, paginated, painted and
// written with its fonts subset. The counters give the page count and the file's size. A second
// case exports a sheet whose used range reaches XFD1048576 with two cells only: the blank pages
// between them are never made. A third exports the shared values workload cut to 20,000 rows by
// 10 columns (some 450 pages), on the calling thread alone and with helpers: the calling thread
// lays the pages out, helpers paint them and deflate their streams (the argument is the number
// of helpers; -1 takes the spare cores as the export does by default).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "BenchWorkloads.hpp"
#include "Quadrivon.IO.Csv.hpp"

#include "Quadrivon.IO.Pdf.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;

namespace {

void PdfExportHundredPages(benchmark::State& AState) {
  TWorkbook wb;
  TWorksheet& sheet = *wb.GetSheet(0);
  // Letter portrait at 96 DPI: two page widths of 20 default columns, 45 rows a page.
  constexpr int32_t Rows = 2250;
  for (int32_t r = 1; r <= Rows; ++r)
    for (int32_t c = 1; c <= 20; ++c) {
      if (c % 2 == 0) sheet.SetCellValue(TCellAddress{c, r}, TCellValue::FromNumber(r * 1.5 + c));
      else
        sheet.SetCellText(TCellAddress{c, r}, u"Item " + std::u16string(1, static_cast<char16_t>(u'A' + (r + c) % 26)));
    }
  int32_t pages = 0;
  size_t bytes = 0;
  for (auto _ : AState) {
    std::ostringstream out;
    TPdfIO::SaveToStream(&wb, out, {}, TCellRange{}, 0, u"bench.xlsx", 96, &pages);
    bytes = out.str().size();
    benchmark::DoNotOptimize(bytes);
  }
  AState.counters["pages"] = pages;
  AState.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(PdfExportHundredPages)->Unit(benchmark::kMillisecond);

void PdfExportFarCell(benchmark::State& AState) {
  TWorkbook wb;
  TWorksheet& sheet = *wb.GetSheet(0);
  sheet.SetCellText(TCellAddress{1, 1}, u"first");
  sheet.SetCellText(TCellAddress{16384, 1048576}, u"last");
  int32_t pages = 0;
  size_t bytes = 0;
  for (auto _ : AState) {
    std::ostringstream out;
    TPdfIO::SaveToStream(&wb, out, {}, TCellRange{}, 0, u"bench.xlsx", 96, &pages);
    bytes = out.str().size();
    benchmark::DoNotOptimize(bytes);
  }
  AState.counters["pages"] = pages;
  AState.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(PdfExportFarCell)->Unit(benchmark::kMillisecond);

void PdfExportValuesRows(benchmark::State& AState) {
  const std::string file = QdvBench::WorkloadFile("values.csv", "values");
  if (file.empty()) {
    AState.SkipWithError("workload not available");
    return;
  }
  std::ifstream in(file, std::ios::binary);
  std::string csv, line;
  for (int32_t n = 0; n <= 20000 && std::getline(in, line); ++n) (csv += line) += '\n';
  TWorkbook wb;
  std::istringstream rows(csv);
  TCsvIO::ImportSheet(wb, rows, 0);
  const unsigned cores = std::thread::hardware_concurrency();
  const unsigned helpers =
      AState.range(0) >= 0 ? static_cast<unsigned>(AState.range(0)) : (cores > 2 ? std::min(cores - 1, 6u) : 0u);
  int32_t pages = 0;
  for (auto _ : AState) {
    QdvBench::TCountingBuf counted;
    std::ostream out(&counted);
    TPdfIO::SaveToStream(&wb, out, {}, TCellRange{}, 0, u"values.xlsx", 96, &pages, helpers);
    benchmark::DoNotOptimize(counted.Count);
  }
  AState.counters["pages"] = pages;
  AState.counters["helpers"] = helpers;
}
BENCHMARK(PdfExportValuesRows)->Arg(0)->Arg(1)->Arg(3)->Arg(-1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
