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
#include <vector>

#include "BenchWorkloads.hpp"
#include "Quadrivon.IO.Csv.hpp"

#include "Quadrivon.ConditionalFormat.hpp"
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

// One conditional-format rule per row (a report's lines each formatted on their own), 10 columns
// of numbers: the PDF export and the formats of every cell as a copy resolves them. The rules
// covering a cell are found through an index of the rules' ranges, so the time grows with the
// cells and the rules, not with their product. The first argument is the rows; the second 1 for a
// rule per row, 0 for none. Measured on the shared machine at load average 33 (-O2, wall time):
//                                   no rules   a rule per row   the same, every rule walked
//   PDF export, 10,000 rows           2.1 s        0.97 s            72 s
//   PDF export, 100,000 rows          8.5 s        12.9 s             -
//   formats of all cells, 10,000     24 ms        177 ms             81 s
//   formats of all cells, 100,000   160 ms        2.5 s               -
// A rule that fills the cells of ARanges whose values pass 50.
TConditionalFormatRule HighValuesRule(std::vector<TCellRange> ARanges) {
  TConditionalFormatRule rule;
  rule.Ranges = std::move(ARanges);
  rule.Operator_ = cfoGreaterThan;
  rule.Formula1 = u"50";
  rule.HasFill = true;
  rule.Fill = TCellFillInfo::Solid(TColorRef::FromARGB(0xFFFFC7CEu));
  return rule;
}

// The PDF export of the book, timed; its pages as a counter.
void TimePdfExport(benchmark::State& AState, TWorkbook& ABook, const char16_t* AName) {
  int32_t pages = 0;
  for (auto _ : AState) {
    QdvBench::TCountingBuf counted;
    std::ostream out(&counted);
    TPdfIO::SaveToStream(&ABook, out, {}, TCellRange{}, 0, AName, 96, &pages);
    benchmark::DoNotOptimize(counted.Count);
  }
  AState.counters["pages"] = pages;
}

void OneRulePerRowBook(TWorkbook& AWorkbook, int32_t ARows, bool ARules) {
  TWorksheet& sheet = *AWorkbook.GetSheet(0);
  TConditionalFormatList& rules = sheet.ConditionalFormats();
  for (int32_t r = 1; r <= ARows; ++r) {
    for (int32_t c = 1; c <= 10; ++c) sheet.SetCellValue(TCellAddress{c, r}, TCellValue::FromNumber((r * 7 + c) % 100));
    if (!ARules) continue;
    rules.AddRule(HighValuesRule({TCellRange{1, r, 10, r}}));
  }
}

void PdfExportOneRulePerRow(benchmark::State& AState) {
  TWorkbook wb;
  OneRulePerRowBook(wb, static_cast<int32_t>(AState.range(0)), AState.range(1) != 0);
  TimePdfExport(AState, wb, u"rules.xlsx");
}
BENCHMARK(PdfExportOneRulePerRow)
    ->ArgsProduct({{10000, 100000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// One rule over many single-cell ranges (A1, A3, A5, ...: alternate lines formatted through one
// rule), numbers in column A down to the last of them: the PDF export. The rule's ranges go through
// the same index as many rules' do, so the time grows with the ranges, not with cells x ranges.
// The argument is the ranges. Measured on the shared machine at load average 26 (RelWithDebInfo,
// wall time; before: every cell walked every range of the rule):
//   ranges     PDF export   before
//   10,000       0.41 s      1.7 s
//   100,000      1.35 s      123 s
void PdfExportOneRuleManyRanges(benchmark::State& AState) {
  TWorkbook wb;
  TWorksheet& sheet = *wb.GetSheet(0);
  const auto ranges = static_cast<int32_t>(AState.range(0));
  std::vector<TCellRange> cells;
  for (int32_t i = 0; i < ranges; ++i) {
    const int32_t row = 2 * i + 1;
    sheet.SetCellValue(TCellAddress{1, row}, TCellValue::FromNumber(row % 100));
    sheet.SetCellValue(TCellAddress{1, row + 1}, TCellValue::FromNumber((row + 1) % 100));
    cells.push_back(TCellRange{1, row, 1, row});
  }
  sheet.ConditionalFormats().AddRule(HighValuesRule(std::move(cells)));
  TimePdfExport(AState, wb, u"ranges.xlsx");
}
BENCHMARK(PdfExportOneRuleManyRanges)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

void ResolveFormatsOneRulePerRow(benchmark::State& AState) {
  TWorkbook wb;
  const auto rows = static_cast<int32_t>(AState.range(0));
  OneRulePerRowBook(wb, rows, AState.range(1) != 0);
  const TWorksheet& sheet = *wb.GetSheet(0);
  for (auto _ : AState) {
    int64_t filled = 0;
    for (int32_t r = 1; r <= rows; ++r)
      for (int32_t c = 1; c <= 10; ++c)
        filled += sheet.ResolveFormat(TCellAddress{c, r}, &wb.StyleSheet()).Fill.PatternType != 0;
    benchmark::DoNotOptimize(filled);
  }
}
BENCHMARK(ResolveFormatsOneRulePerRow)
    ->ArgsProduct({{10000, 100000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
