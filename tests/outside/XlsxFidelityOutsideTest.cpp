// Objects other programs place near the sheet's corner, preset shapes, a pivot table, a chart
// sheet, validations, macros, form controls and groups survive our load and save as openpyxl and LibreOffice see them:
// openpyxl reads the same anchors, sizes, chart sheet, validations and pivot from our file as from its own (and from
// LibreOffice's rewrite of it), and LibreOffice's PDF of our file shows the pivot's totals.

#include <gtest/gtest.h>

#include "OutsideTools.hpp"
#include "Quadrivon.IO.Ods.Writer.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"

namespace XlsxFidelityOutsideTestFile {

using namespace Quadrivon;
using namespace OutsideTest;

namespace XlsxFidelityOutsideTestFile {

// Loads ASource with our reader, saves it to AOurs and gives what openpyxl reads from both.
void RoundTrip(const TTempFolder& AFolder, const std::string& ASource, const std::string& AOurs,
               nlohmann::json& ABefore, nlohmann::json& AAfter) {
  TWorkbook book;
  std::vector<std::string> messages;
  TXlsxReader::LoadFromFile(book, ASource, {}, &messages);
  for (const std::string& m : messages) ADD_FAILURE() << m;
  TXlsxWriter::SaveToFile(book, AOurs);
  const std::string before = AFolder / "before.json", after = AFolder / "after.json";
  ASSERT_TRUE(RunScript(AFolder, "xlsx_fidelity.py", {"read", ASource, before}));
  ASSERT_TRUE(RunScript(AFolder, "xlsx_fidelity.py", {"read", AOurs, after}));
  ABefore = ReadJson(before);
  AAfter = ReadJson(after);
}

void ExpectSameObjects(const nlohmann::json& ABefore, const nlohmann::json& AAfter) {
  for (const char* key : {"pictures", "charts", "chartsheets", "validations", "presets"})
    EXPECT_EQ(AAfter[key], ABefore[key]) << key;
  ASSERT_EQ(AAfter["pivots"]["Report"].size(), 1u);
  EXPECT_EQ(AAfter["pivots"]["Report"][0][0], "SalesPivot");
  EXPECT_EQ(AAfter["pivots"]["Report"][0][1], "A1:C6");
}

TEST(XlsxFidelityOutside, OpenpyxlWorkbookComesBackWhole) {
  if (!HaveOpenpyxl()) GTEST_SKIP() << "openpyxl is not installed";
  TTempFolder folder;
  const std::string source = folder / "openpyxl.xlsx", ours = folder / "ours.xlsx";
  ASSERT_TRUE(RunScript(folder, "xlsx_fidelity.py", {"write", source, folder / "picture.png"}));
  nlohmann::json before, after;
  RoundTrip(folder, source, ours, before, after);
  ExpectSameObjects(before, after);
  // What the fixture holds, so that a fixture that lost its objects cannot pass.
  EXPECT_EQ(before["pictures"][0]["from"], nlohmann::json::parse("[0, 0, 0, 0]"));
  EXPECT_EQ(before["pictures"][0]["ext"], nlohmann::json::parse("[1905000, 952500]"));
  EXPECT_EQ(before["charts"][0]["from"], nlohmann::json::parse("[0, 1, 0, 0]"));
  EXPECT_EQ(before["presets"], nlohmann::json::parse("[\"rect\", \"roundRect\"]"));
  EXPECT_EQ(before["chartsheets"], nlohmann::json::parse("[\"Chart1\"]"));
  EXPECT_EQ(before["validations"].size(), 2u);
}

TEST(XlsxFidelityOutside, LibreOfficeSeesOurPivotAndItsOwnFileComesBack) {
  if (!HaveOpenpyxl() || !HaveProgram(Soffice) || !HaveProgram("/usr/bin/pdftotext"))
    GTEST_SKIP() << "openpyxl, LibreOffice or pdftotext is not installed";
  TTempFolder folder;
  const std::string source = folder / "openpyxl.xlsx", ours = folder / "ours.xlsx";
  ASSERT_TRUE(RunScript(folder, "xlsx_fidelity.py", {"write", source, folder / "picture.png"}));
  TWorkbook book;
  TXlsxReader::LoadFromFile(book, source);
  TXlsxWriter::SaveToFile(book, ours);
  // LibreOffice builds the pivot from our parts: its totals show in the PDF.
  const std::string pdfDir = folder / "pdf";
  ASSERT_TRUE(ConvertWithLibreOffice(folder, ours, pdfDir, "pdf"));
  const std::string text = folder / "ours.txt";
  ASSERT_EQ(
      std::system(
          (std::string(HangGuard) + "/usr/bin/pdftotext " + Quoted(pdfDir + "/ours.pdf") + ' ' + Quoted(text)).c_str()),
      0);
  const std::string printed = ReadText(text);
  EXPECT_NE(printed.find("Sum of Sales"), std::string::npos) << printed;
  EXPECT_NE(printed.find("29"), std::string::npos) << printed;  // 5 + 7 + 3 + 4 + 10

  // A file LibreOffice wrote comes back from us as openpyxl read it from LibreOffice.
  const std::string loDir = folder / "lo";
  ASSERT_TRUE(ConvertWithLibreOffice(folder, source, loDir, "xlsx"));
  nlohmann::json before, after;
  RoundTrip(folder, loDir + "/openpyxl.xlsx", folder / "ours-from-lo.xlsx", before, after);
  for (const char* key : {"pictures", "charts", "chartsheets", "validations", "presets"})
    EXPECT_EQ(after[key], before[key]) << key;
  EXPECT_EQ(after["pivots"]["Report"].size(), before["pivots"]["Report"].size());
}

// A time of day in our ODS file is the same time for LibreOffice, not a day later.
TEST(XlsxFidelityOutside, LibreOfficeReadsOurOdsTimesOfDay) {
  if (!HaveProgram(Soffice)) GTEST_SKIP() << "LibreOffice is not installed";
  TTempFolder folder;
  TWorkbook book;
  TCell time;
  time.Value = TCellValue::FromNumber(0.375);
  time.FormatOverride = TCellFormat::Default();
  time.FormatOverride.NumberFormat = u"hh:mm:ss";
  time.HasFormatOverride = true;
  book.GetSheet(0)->SetCell(TCellAddress::Create(1, 1), time);
  TCell hours;
  hours.Value = TCellValue::FromFormula(u"=A1*24");
  book.GetSheet(0)->SetCell(TCellAddress::Create(2, 1), hours);
  const std::string ods = folder / "times.ods";
  TOdsWriter::SaveToFile(book, ods);
  const std::string csvDir = folder / "csv";
  ASSERT_TRUE(ConvertWithLibreOffice(folder, ods, csvDir, "csv"));
  const std::string csv = ReadText(csvDir + "/times.csv");
  EXPECT_TRUE(csv.starts_with("09:00:00")) << csv;
  EXPECT_TRUE(csv.ends_with(",9\n")) << csv;  // 1.375 days would give 33
}

// A macro-enabled workbook with a check box and a group holding a picture: openpyxl keeps the same
// macro project from our file as from its own, the control's parts come back byte for byte with
// their relationships, and the group is written back as a group that LibreOffice reads as one.
TEST(XlsxFidelityOutside, MacrosControlsAndGroupsComeBack) {
  if (!HaveOpenpyxl()) GTEST_SKIP() << "openpyxl is not installed";
  TTempFolder folder;
  const std::string source = folder / "source.xlsm", ours = folder / "ours.xlsm";
  ASSERT_TRUE(RunScript(folder, "xlsx_kept_parts.py", {"write", source}));
  TWorkbook book;
  std::vector<std::string> messages;
  TXlsxReader::LoadFromFile(book, source, {}, &messages);
  for (const std::string& m : messages) ADD_FAILURE() << m;
  TXlsxWriter::SaveToFile(book, ours);
  ASSERT_TRUE(RunScript(folder, "xlsx_kept_parts.py", {"read", source, folder / "before.json"}));
  ASSERT_TRUE(RunScript(folder, "xlsx_kept_parts.py", {"read", ours, folder / "after.json"}));
  const nlohmann::json before = ReadJson(folder / "before.json"), after = ReadJson(folder / "after.json");
  ASSERT_EQ(before["vba"].size(), 3u);  // the project, its relationships and its signature
  EXPECT_EQ(after["vba"], before["vba"]);
  EXPECT_EQ(after["workbookType"], "application/vnd.ms-excel.sheet.macroEnabled.main+xml");
  EXPECT_EQ(after["a1"], 42);
  EXPECT_EQ(after["parts"]["xl/ctrlProps/ctrlProp1.xml"], before["parts"]["xl/ctrlProps/ctrlProp1.xml"]);
  EXPECT_EQ(after["parts"]["xl/drawings/keptvmlDrawing1.vml"], before["parts"]["xl/drawings/vmlDrawing1.vml"]);
  for (const char* type : {"vbaProject", "vbaProjectSignature", "ctrlProp", "vmlDrawing"})
    EXPECT_EQ(after["rels"][type].size(), 1u) << type;
  ASSERT_TRUE(RunScript(folder, "xlsx_kept_parts.py", {"groups", ours, folder / "groups.json"}));
  EXPECT_EQ(ReadJson(folder / "groups.json"), nlohmann::json::parse(R"([["pic", "sp"]])"));
  if (!HaveProgram(Soffice)) return;
  const std::string loDir = folder / "lo";
  ASSERT_TRUE(ConvertWithLibreOffice(folder, ours, loDir, "xlsx"));
  ASSERT_TRUE(RunScript(folder, "xlsx_kept_parts.py", {"groups", loDir + "/ours.xlsx", folder / "lo-groups.json"}));
  const nlohmann::json loGroups = ReadJson(folder / "lo-groups.json");
  ASSERT_EQ(loGroups.size(), 1u) << loGroups;
  EXPECT_NE(loGroups[0].dump().find("pic"), std::string::npos) << loGroups;
}

}  // namespace XlsxFidelityOutsideTestFile

}  // namespace XlsxFidelityOutsideTestFile
