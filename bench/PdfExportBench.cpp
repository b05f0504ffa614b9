// PDF export of 100 pages: a sheet of 20 columns of numbers and text, paginated, painted and
// written with its fonts subset. The counters give the page count and the file's size. A second
// case exports a sheet whose used range reaches XFD1048576 with two cells only: the blank pages
// between them are never made.

#include <benchmark/benchmark.h>

#include <sstream>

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

}  // namespace
