// Every workbook of the test data (the excel-calc corpus among them), loaded, saved and loaded
// again, keeps as many objects of each kind as it had: pictures, charts, shapes, pivots,
// comments, rules, validations, names and chart sheets.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"

namespace XlsxObjectCountsTestFile {

using namespace Quadrivon;

std::map<std::string, int64_t> CountObjects(const TWorkbook& ABook) {
  std::map<std::string, int64_t> n;
  n["names"] = static_cast<int64_t>(ABook.NamedFormulas().size());
  n["pivot caches"] = ABook.PivotCaches().Count();
  for (const auto& sheet : ABook.Sheets()) {
    for (int32_t i = 0; i < sheet->Drawings().Count(); ++i) {
      const TSheetDrawing* d = sheet->Drawings().GetItem(i);
      ++n[d->Kind == sdkPicture ? "pictures"
          : d->Kind == sdkChart ? "charts"
          : d->Kind == sdkShape ? "shapes"
                                : "other drawings"];
    }
    n["pivots"] += sheet->PivotTables().Count();
    n["comments"] += sheet->Comments().Count();
    n["rules"] += sheet->ConditionalFormats().Count();
    n["validations"] += sheet->Validations().Count();
    n["local names"] += static_cast<int64_t>(sheet->LocalNames().size());
    n["chart sheets"] += sheet->IsChartSheet() ? 1 : 0;
  }
  return n;
}

TEST(XlsxObjectCounts, NoKindOfObjectDropsInARoundTrip) {
  const std::filesystem::path dir(QDV_TEST_DATA_DIR);
  int checked = 0;
  std::map<std::string, int64_t> total;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".xlsx" && ext != ".xlsm") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    TWorkbook first;
    try {
      TXlsxReader::LoadFromBytes(first, bytes);
    } catch (const std::exception&) {
      continue;  // damaged on purpose: the hostile-input tests cover these
    }
    SCOPED_TRACE(entry.path().string());
    std::ostringstream out;
    TXlsxWriter::SaveToStream(first, out);
    const std::string saved = out.str();
    TWorkbook second;
    TXlsxReader::LoadFromBytes(second, std::vector<uint8_t>(saved.begin(), saved.end()));
    const auto before = CountObjects(first), after = CountObjects(second);
    for (const auto& [kind, count] : before) {
      const auto found = after.find(kind);
      EXPECT_EQ(found == after.end() ? 0 : found->second, count) << kind;
      total[kind] += count;
    }
    ++checked;
  }
  EXPECT_GT(checked, 50);
  // The test data's workbooks hold names; the other kinds come from the drawing, pivot and
  // validation tests' own fixtures.
  EXPECT_GT(total["names"], 0);
}

}  // namespace XlsxObjectCountsTestFile
