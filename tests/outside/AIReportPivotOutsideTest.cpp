// A report sheet and a pivot table built by the assistant's actions, saved as XLSX without cached
// formula results and opened by LibreOffice headless: its totals and its pivot figures equal ours.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "OutsideTools.hpp"
#include "Quadrivon.AI.Ops.hpp"
#include "Quadrivon.AI.Report.hpp"
#include "Quadrivon.AI.WorkbookHost.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.SheetAPI.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace AIReportPivotOutsideTestFile {

using namespace Quadrivon;
using namespace OutsideTest;

namespace {

// Takes column and row counted from 1, as in a sheet. A short row or a missing line gives an empty
// string, so callers need no bounds checks of their own.
std::string Field(const std::vector<std::vector<std::string>>& ARows, int32_t ACol, int32_t ARow) {
  const std::size_t r = static_cast<std::size_t>(ARow - 1), c = static_cast<std::size_t>(ACol - 1);
  return r < ARows.size() && c < ARows[r].size() ? ARows[r][c] : std::string();
}

// Starts from NaN, which equals nothing and is near nothing, so a field that yields no number
// fails the comparison instead of passing as zero.
double Number(const std::string& AText) {
  double value = std::nan("");
  TryParseDouble(AText, value);
  return value;
}

// Region label -> the pivot's figure beside it, read from a label column and the column to its right.
std::map<std::string, double> PivotFigures(const std::vector<std::vector<std::string>>& ARows, int32_t ALabelCol) {
  std::map<std::string, double> figures;
  for (int32_t row = 1; row <= static_cast<int32_t>(ARows.size()); ++row) {
    std::string label = Field(ARows, ALabelCol, row);
    // LibreOffice lays the pivot out again from its cache and names the grand total its own way.
    if (label == "Total Result") label = "Grand Total";
    // Headings and unrelated text in the label column are passed over. If a label came twice, the
    // lower row's figure would stay.
    if (label == "North" || label == "South" || label == "East" || label == "Grand Total")
      figures[label] = Number(Field(ARows, ALabelCol + 1, row));
  }
  return figures;
}

}  // namespace

// Our figures are read first, then the cached results are dropped and the file is saved, so the
// comparison sets our calculation against LibreOffice's reading of the same workbook.
TEST(AIReportPivotOutside, LibreOfficeKeepsTheReportTotalsAndThePivotFigures) {
  if (!HaveProgram(Soffice)) GTEST_SKIP() << "LibreOffice is not installed";
  TTempFolder folder;
  TWorkbook book;
  TWorksheet* data = book.GetSheet(0);
  data->SetName(u"Data");
  TWorkbookAIHost host(&book);
  const char16_t* regions[] = {u"North", u"South", u"North", u"East", u"South", u"North"};
  const double sales[] = {10.5, 20, 30.25, 40, 50, 60};
  SheetAPI::TAuthoringSheet s = SheetAPI::TAuthoringSheet::Create(&book, data);
  s.Cell(u"A1").SetValue(u"Region");
  s.Cell(u"B1").SetValue(u"Sales");
  // TCellAddress::Create takes column, then row; i + 2 skips the heading row, so the six records
  // fill A2:B7 and match the pivot's source range A1:B7.
  for (int32_t i = 0; i < 6; ++i) {
    s.Cell(TCellAddress::Create(1, i + 2).ToA1()).SetValue(regions[i]);
    s.Cell(TCellAddress::Create(2, i + 2).ToA1()).SetValue(sales[i]);
  }
  // rfind with position 0 matches only at the start, so this checks how the message begins and
  // leaves the rest open.
  ASSERT_EQ(QuadrivonAICreatePivot(&book, data, u"", u"A1:B7", u"D1", u"Region", u"", u"Sales", u"", true)
                .rfind(u"Created pivot/crosstab", 0),
            0u);
  // The data rows land in rows 3 to 5, below the title and headings, so =B3*2 doubles Tea's 12.5
  // to 25 and =C4/4 takes a quarter of Cake's 1e2, which is 25. The totals in row 6 are then 12.5
  // + 25 + 3 = 40.5 and 7 + 100 + 25 = 132.
  ASSERT_EQ(
      QuadrivonAICreateReport(&host, u"Report", u"Quarter", {u"Item", u"Q1", u"Q2"},
                              {{u"Tea", u"12.5", u"7"}, {u"Cake", u"=B3*2", u"1e2"}, {u"Jam", u"3", u"=C4/4"}}, true),
      u"Created report sheet \"Report\" with title \"Quarter\", 3 columns, 3 data rows");
  // The pivot went onto the data sheet at D1 and added no sheet, so the report is the second one.
  TWorksheet* report = book.GetSheet(1);
  const double ourQ1 = report->GetEffectiveValue(2, 6).Number, ourQ2 = report->GetEffectiveValue(3, 6).Number;
  EXPECT_DOUBLE_EQ(ourQ1, 40.5);
  EXPECT_DOUBLE_EQ(ourQ2, 132);
  std::map<std::string, double> ourPivot;
  // The pivot starts at D1, so labels are in column 4 and figures in column 5. North is 10.5 +
  // 30.25 + 60 = 100.75.
  for (int32_t row = 1; row <= data->UsedMaxRow(); ++row) {
    const std::string label = Utf16ToUtf8(data->GetDisplayText(4, row, &book.StyleSheet()));
    if (label == "North" || label == "South" || label == "East" || label == "Grand Total")
      ourPivot[label] = data->GetEffectiveValue(5, row).Number;
  }
  EXPECT_EQ(ourPivot,
            (std::map<std::string, double>{{"East", 40}, {"Grand Total", 210.75}, {"North", 100.75}, {"South", 70}}));

  // Without cached results the report's totals are LibreOffice's own calculation.
  for (int32_t i = 0; i < book.SheetCount(); ++i) {
    TWorksheet* sheet = book.GetSheet(i);
    for (const std::u16string& key : sheet->CellKeys()) {
      const TCellAddress at = TCellAddress::FromA1(key);
      TCell cell = sheet->GetCell(at);
      // Plain values have to stay: they are the input LibreOffice calculates from.
      if (cell.Value.Kind != cvkFormula) continue;
      cell.ClearCachedResult();
      sheet->StoreCellQuietly(at, cell);
    }
  }
  const std::string file = folder / "built.xlsx";
  TXlsxWriter::SaveToFile(book, file);
  // A profile inside the temporary folder keeps the conversion apart from the user's settings and
  // from a LibreOffice already running.
  const std::string profile = "file://" + (folder / "lo-profile");
  // The closing -1 of the filter options exports every sheet to a file of its own, named after the
  // workbook and the sheet, which gives the two files read below.
  const std::string command = std::string(HangGuard) + Soffice + " -env:UserInstallation=" + Quoted(profile) +
                              " --headless --norestore --convert-to " +
                              Quoted("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1") +
                              " --outdir " + Quoted(folder.Path().string()) + ' ' + Quoted(file) + " >" +
                              Quoted(folder / "soffice.log") + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadText(folder / "soffice.log");
  const auto reportCsv = ReadCsv(folder / "built-Report.csv");
  const auto dataCsv = ReadCsv(folder / "built-Data.csv");
  // A zero exit status alone does not prove that a file was written, so the log is shown when the
  // report is empty.
  ASSERT_FALSE(reportCsv.empty()) << ReadText(folder / "soffice.log");
  // The labels confirm that rows 5 and 6 are the ones meant before their numbers are compared.
  EXPECT_EQ(Field(reportCsv, 1, 5), "Jam");
  EXPECT_EQ(Field(reportCsv, 1, 6), "Total");
  EXPECT_NEAR(Number(Field(reportCsv, 2, 6)), ourQ1, 1e-9);
  EXPECT_NEAR(Number(Field(reportCsv, 3, 6)), ourQ2, 1e-9);
  std::string shown;
  for (const auto& row : dataCsv) {
    for (const auto& f : row) shown += f + "|";
    shown += "\n";
  }
  // Exact equality works because the sales are multiples of a quarter, which doubles hold without
  // rounding. A missing label fails as well.
  EXPECT_EQ(PivotFigures(dataCsv, 4), ourPivot) << shown;
}

}  // namespace AIReportPivotOutsideTestFile
