// Our XLSX saves as openpyxl and LibreOffice read them: no page setup or other default the file
// lacked and no paper for a page naming paper code 0 (LibreOffice prints our copy on the paper
// and pages of the original), chart caches that
// hold the series' cells, every sheet of a workbook of more than a thousand, and every value of
// large array blocks.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "../xlsx/XlsxChartCacheFixtures.hpp"
#include "../xlsx/XlsxTestPackage.hpp"
#include "OutsideTools.hpp"
#include "Quadrivon.Chart.Data.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"

namespace XlsxNoDefaultsOutsideTestFile {

using namespace Quadrivon;
using namespace OutsideTest;

void WriteBytes(const std::string& APath, const std::vector<uint8_t>& ABytes) {
  std::ofstream(APath, std::ios::binary)
      .write(reinterpret_cast<const char*>(ABytes.data()), static_cast<std::streamsize>(ABytes.size()));
}

// What openpyxl reads of the workbook ABuild makes, saved by us; null when the script fails.
nlohmann::json OursAsRead(const std::function<void(TWorkbook&)>& ABuild) {
  TTempFolder folder;
  const std::string ours = folder / "ours.xlsx", dumped = folder / "dump.json";
  TWorkbook book;
  ABuild(book);
  TXlsxWriter::SaveToFile(book, ours);
  if (!RunScript(folder, "xlsx_no_defaults.py", {"dump", dumped, ours})) return {};
  return ReadJson(dumped)[ours];
}

// The pages LibreOffice prints of a workbook: "Pages:" and "Page size:" of its PDF.
std::string PrintedPages(const TTempFolder& AFolder, const std::string& AFile) {
  const std::string stem = fs::path(AFile).stem().string(), pdfDir = AFolder / ("pdf-" + stem);
  if (!ConvertWithLibreOffice(AFolder, AFile, pdfDir, "pdf")) return {};
  const std::string info = AFolder / ("info-" + stem + ".txt");
  if (std::system(
          (std::string(HangGuard) + "/usr/bin/pdfinfo " + Quoted(pdfDir + "/" + stem + ".pdf") + " >" + Quoted(info))
              .c_str()) != 0)
    return {};
  std::string lines;
  std::istringstream in(ReadText(info));
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("Pages:") || line.starts_with("Page size:")) lines += line + "\n";
  return lines;
}

// Sheets (name, page elements after the cells) of ARows rows of numbers over 12 columns.
XlsxTest::TParts PageBook(const std::vector<std::pair<std::string, std::string>>& ASheets, int ARows = 150) {
  std::string rows;
  for (int r = 1; r <= ARows; ++r) {
    rows += "<row r=\"" + std::to_string(r) + "\">";
    for (int c = 0; c < 12; ++c)
      rows += "<c r=\"" + std::string(1, char('A' + c)) + std::to_string(r) + "\"><v>" + std::to_string(r * 100 + c) +
              "</v></c>";
    rows += "</row>";
  }
  const auto sheet = [&](const std::string& AAfter) {
    return std::string(XlsxTest::WorksheetOpen) + "<sheetData>" + rows + "</sheetData>" + AAfter + "</worksheet>";
  };
  std::vector<std::pair<std::string, std::string>> sheets;
  for (const auto& [name, page] : ASheets) sheets.emplace_back(name, sheet(page));
  XlsxTest::TParts parts = XlsxTest::Book(sheets);
  // The package parts other readers ask for.
  const std::string ml = "application/vnd.openxmlformats-officedocument.spreadsheetml.";
  std::string types = "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package."
                      "relationships+xml\"/><Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                      "<Override PartName=\"/xl/workbook.xml\" ContentType=\"" +
                      ml + "sheet.main+xml\"/>";
  for (std::size_t i = 1; i <= ASheets.size(); ++i)
    types += "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(i) + ".xml\" ContentType=\"" + ml +
             "worksheet+xml\"/>";
  parts.push_back({"[Content_Types].xml", types + "</Types>"});
  parts.push_back({"_rels/.rels", XlsxTest::Rels("<Relationship Id=\"rId1\" Type=\"" + XlsxTest::RelNs +
                                                 "officeDocument\" Target=\"xl/workbook.xml\"/>")});
  return parts;
}

TEST(XlsxNoDefaultsOutside, APageNobodyChangedPrintsAsTheOriginal) {
  if (!HaveOpenpyxl()) GTEST_SKIP() << "openpyxl is not installed";
  TTempFolder folder;
  const std::string original = folder / "original.xlsx", same = folder / "same.xlsx", turned = folder / "turned.xlsx",
                    dumped = folder / "dump.json";
  // "Plain" and "Turned" without page elements, "Portrait" with a page setup naming only portrait
  // and the margins.
  WriteBytes(original,
             XlsxTest::MakeZip(PageBook({{"Plain", ""},
                                         {"Portrait", "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" "
                                                      "bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>"
                                                      "<pageSetup orientation=\"portrait\"/>"},
                                         {"Turned", ""}})));
  {
    TWorkbook book;
    TXlsxReader::LoadFromFile(book, original);
    TXlsxWriter::SaveToFile(book, same);
    book.GetSheet(2)->PageSetup().SetOrientation(poLandscape);
    TXlsxWriter::SaveToFile(book, turned);
  }
  ASSERT_TRUE(RunScript(folder, "xlsx_no_defaults.py", {"dump", dumped, original, same, turned}));
  const nlohmann::json dump = ReadJson(dumped);
  for (const char* sheet : {"Plain", "Portrait", "Turned"}) {
    SCOPED_TRACE(sheet);
    EXPECT_EQ(dump[same][sheet]["page"], dump[original][sheet]["page"]);
  }
  EXPECT_EQ(dump[original]["Plain"]["page"]["elements"], nlohmann::json::object());
  EXPECT_EQ(dump[original]["Portrait"]["page"]["orientation"], "portrait");
  EXPECT_EQ(dump[turned]["Turned"]["page"]["orientation"], "landscape");
  EXPECT_EQ(dump[turned]["Turned"]["page"]["paperSize"], nullptr);
  EXPECT_EQ(dump[turned]["Plain"]["page"], dump[original]["Plain"]["page"]);

  if (!HaveProgram(Soffice) || !HaveProgram("/usr/bin/pdfinfo")) GTEST_SKIP() << "LibreOffice or pdfinfo is missing";
  const std::string expected = PrintedPages(folder, original);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(PrintedPages(folder, same), expected);
}

// A page setup naming paper code 0 prints on the reader's own paper, and so does our save of it
// after a cell was edited.
TEST(XlsxNoDefaultsOutside, PaperCodeZeroPrintsOnTheOriginalsPaper) {
  if (!HaveProgram(Soffice) || !HaveProgram("/usr/bin/pdfinfo")) GTEST_SKIP() << "LibreOffice or pdfinfo is missing";
  TTempFolder folder;
  const std::string original = folder / "original.xlsx", ours = folder / "ours.xlsx";
  WriteBytes(original, XlsxTest::MakeZip(PageBook({{"NoPaper", "<pageMargins left=\"0.7\" right=\"0.7\" "
                                                               "top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
                                                               "footer=\"0.3\"/><pageSetup paperSize=\"0\"/>"}},
                                                  1000)));
  {
    TWorkbook book;
    TXlsxReader::LoadFromFile(book, original);
    book.GetSheet(0)->SetCellValue(TCellAddress::Create(2, 2), TCellValue::FromNumber(7));
    TXlsxWriter::SaveToFile(book, ours);
  }
  const std::string expected = PrintedPages(folder, original);
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(PrintedPages(folder, ours), expected);
}

TEST(XlsxNoDefaultsOutside, RefilledChartCachesReadAsTheSeriesCells) {
  if (!HaveOpenpyxl()) GTEST_SKIP() << "openpyxl is not installed";
  const nlohmann::json series = OursAsRead([](TWorkbook& ABook) {
    XlsxTest::TParts parts = XlsxTest::SeriesSheet(17);
    XlsxTest::AddChart(parts, 1, XlsxTest::ColumnChart("", "Data!$A$2:$A$18", "Data!$B$2:$B$18", 17));
    TXlsxReader::LoadFromBytes(ABook, XlsxTest::MakeZip(parts));
    ABook.GetSheet(0)->SetCellValue(TCellAddress::FromA1(u"B2"), TCellValue::FromNumber(100));
    ABook.GetSheet(0)->SetCellValue(TCellAddress::FromA1(u"B5"), TCellValue::Empty());
    RefreshSheetCharts(&ABook);
  })["Data"]["charts"].at(0).at(0);
  nlohmann::json expected = {{"count", 17}, {"points", nlohmann::json::object()}};
  for (int i = 0; i < 17; ++i)
    if (i != 3) expected["points"][std::to_string(i)] = i == 0 ? 100.0 : double(i + 1);
  EXPECT_EQ(series["values"], expected);
  EXPECT_EQ(series["categories"]["count"], 17);
  EXPECT_EQ(series["categories"]["points"]["16"], "L17");
}

TEST(XlsxNoDefaultsOutside, EverySheetOfMoreThanAThousandReadsBack) {
  if (!HaveOpenpyxl()) GTEST_SKIP() << "openpyxl is not installed";
  constexpr int Sheets = 1200;
  const nlohmann::json dump = OursAsRead([](TWorkbook& ABook) {
    for (int i = 1; i < Sheets; ++i) ABook.AddSheet(u"S" + Utf8ToUtf16(std::to_string(i + 1)));
    for (int i = 0; i < Sheets; ++i) {
      ABook.GetSheet(i)->SetCellValue(TCellAddress::FromA1(u"A1"), TCellValue::FromNumber(i + 1));
      ABook.GetSheet(i)->SetCellValue(TCellAddress::FromA1(u"B1"), TCellValue::FromText(u"text"));
    }
  });
  ASSERT_EQ(dump.size(), std::size_t(Sheets));
  int cells = 0;
  for (const auto& [name, sheet] : dump.items()) cells += sheet["values"].get<int>();
  EXPECT_EQ(cells, 2 * Sheets);
  EXPECT_EQ(dump["S1000"]["cells"]["A1"], 1000);
  EXPECT_EQ(dump["S1200"]["cells"]["B1"], "text");
}

// A spill of 100,000 rows over two columns and a spill of it: every value reads.
TEST(XlsxNoDefaultsOutside, EveryValueOfLargeBlocksReads) {
  if (!HaveOpenpyxl()) GTEST_SKIP() << "openpyxl is not installed";
  constexpr int Rows = 100000;
  const nlohmann::json sheet = OursAsRead([](TWorkbook& ABook) {
    TWorksheet& first = *ABook.GetSheet(0);
    first.SetCellValue(TCellAddress::FromA1(u"A1"), TCellValue::FromFormula(u"=SEQUENCE(100000,2)"));
    first.SetCellValue(TCellAddress::FromA1(u"D1"), TCellValue::FromFormula(u"=A1#*2"));
    TFormulaEvaluator(&ABook).RecalculateAll();
  })["Sheet1"];
  // The stored values, as readers that take them see them (LibreOffice computes the blocks anew).
  EXPECT_EQ(sheet["values"], 2 * (2 * Rows - 1));
  EXPECT_EQ(sheet["cells"]["B1"], 2);
  EXPECT_EQ(sheet["cells"]["E1"], 4);
}

}  // namespace XlsxNoDefaultsOutsideTestFile
