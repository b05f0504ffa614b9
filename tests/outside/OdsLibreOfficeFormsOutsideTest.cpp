// ODS as LibreOffice writes and reads it, in both directions: its General number style, dates
// and times with a text section, array formulas, names of one sheet, rule bounds that refer to
// cells, icon sets, scatter charts with series named by a text or by a cell, and theme colours.
//
// Producer: an XLSX written by openpyxl, converted by LibreOffice to ODS, read by us; then saved
// by us as ODS, converted by LibreOffice to XLSX and read by openpyxl.
// Consumer: a workbook built here with theme colours, a time of day and a spilled formula, saved
// as ODS, converted by LibreOffice to XLSX and read by openpyxl.

#include <filesystem>

#include "OutsideTools.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.IO.Ods.Reader.hpp"
#include "Quadrivon.IO.Ods.Writer.hpp"

namespace OdsLibreOfficeFormsOutsideTestFile {

using namespace Quadrivon;
using namespace OutsideTest;
using namespace QdvTest;

std::string Shown(TWorkbook& ABook, const TWorksheet& ASheet, const char16_t* AAddress) {
  return U8(ASheet.GetDisplayText(TCellAddress::FromA1(AAddress), &ABook.StyleSheet()));
}

TEST(OdsLibreOfficeFormsOutside, WeReadLibreOfficesOdsAndItReadsOursBack) {
  if (!HaveProgram(Soffice) || !HaveOpenpyxl()) GTEST_SKIP() << "LibreOffice or openpyxl is not installed";
  TTempFolder folder;
  const std::string xlsx = folder / "forms.xlsx";
  ASSERT_TRUE(RunScript(folder, "ods_libreoffice_forms.py", {"write", xlsx}));
  const std::string odsDir = folder / "ods";
  std::filesystem::create_directories(odsDir);
  ASSERT_TRUE(ConvertWithLibreOffice(folder, xlsx, odsDir, "ods"));
  TWorkbook book;
  TOdsReader::LoadFromFile(book, odsDir + "/forms.ods");
  ASSERT_EQ(book.SheetCount(), 2);
  const TWorksheet& s = *book.GetSheet(0);
  EXPECT_EQ(Shown(book, s, u"A1"), "3.25");
  EXPECT_EQ(Shown(book, s, u"A2"), "3/1/2024");
  EXPECT_EQ(Shown(book, s, u"A3"), "9:00");
  // The array formula: its results in its area.
  EXPECT_EQ(s.GetStoredValue(TCellAddress::FromA1(u"H1")).Kind, cvkFormula);
  TSpillRange spill;
  ASSERT_TRUE(s.Spills().TryGetSpill(8, 1, spill));
  EXPECT_EQ(spill.AsRange(), TCellRange::FromA1(u"H1:H4"));
  EXPECT_EQ(s.GetEffectiveValue(TCellAddress::FromA1(u"H4")), TCellValue::FromNumber(16));
  // Names: one of the workbook, one of the second sheet, as they were spelt.
  std::u16string formula;
  ASSERT_EQ(book.NamedFormulas().size(), 1u);
  EXPECT_EQ(U8(book.NameSpelling(book.NamedFormulas().begin()->first)), "GlobalN");
  ASSERT_TRUE(book.FindNamedFormulaFor(u"LocalMixed", 1, formula));
  EXPECT_FALSE(book.FindNamedFormulaFor(u"LocalMixed", 0, formula));
  ASSERT_EQ(book.GetSheet(1)->LocalNames().size(), 1u);
  EXPECT_EQ(U8(book.GetSheet(1)->LocalNames().begin()->second.Name), "LocalMixed");
  // The rule compares with a cell.
  ASSERT_EQ(s.ConditionalFormats().Count(), 2);
  EXPECT_EQ(U8(s.ConditionalFormats().GetRule(0).Formula1), "=$C$1");
  // The scatter chart: its series' names and X values.
  ASSERT_EQ(s.Drawings().Count(), 1);
  const std::vector<TSheetChartSeries> series = s.Drawings().GetItem(0)->Series();
  ASSERT_EQ(series.size(), 2u);
  EXPECT_EQ(U8(series[0].Title), "Literal name");
  EXPECT_EQ(U8(series[1].Title), "Other");
  EXPECT_TRUE(series[0].TitleFormula.empty());
  EXPECT_EQ(U8(series[1].TitleFormula), "Data!C5");  // the name stays the cell it comes from
  for (const TSheetChartSeries& one : series) EXPECT_EQ(one.XValues, (std::vector<double>{1, 2, 4, 8}));

  // Our ODS, as LibreOffice reads it.
  const std::string ours = folder / "ours.ods";
  TOdsWriter::SaveToFile(book, ours);
  const std::string xlsxDir = folder / "xlsx";
  std::filesystem::create_directories(xlsxDir);
  ASSERT_TRUE(ConvertWithLibreOffice(folder, ours, xlsxDir, "xlsx"));
  ASSERT_TRUE(RunScript(folder, "ods_libreoffice_forms.py", {"dump", xlsxDir + "/ours.xlsx", folder / "ours.json"}));
  const nlohmann::json got = ReadJson(folder / "ours.json");
  const nlohmann::json& cells = got["sheets"][0]["cells"];
  EXPECT_EQ(cells["A1"]["value"], 3.25);
  EXPECT_EQ(cells["A1"]["format"], "General");
  EXPECT_EQ(cells["A2"]["value"], "2024-03-01 00:00:00");
  EXPECT_EQ(cells["A2"]["format"], "m/d/yyyy;@");
  EXPECT_EQ(cells["A3"]["value"], "09:00:00");
  EXPECT_EQ(got["sheets"][0]["arrays"]["H1"], "H1:H4") << got["sheets"][0]["arrays"].dump();
  EXPECT_EQ(cells["H4"]["value"], 16);
  EXPECT_EQ(got["names"], nlohmann::json::parse(R"([{"name": "GlobalN", "local": null, "value": "Data!$A$1"},
                                                    {"name": "LocalMixed", "local": 1, "value": "Other!$A$1"}])"))
      << got["names"].dump();
  const nlohmann::json& rules = got["sheets"][0]["rules"];
  ASSERT_EQ(rules.size(), 2u) << rules.dump();
  EXPECT_EQ(rules[0]["formula"], nlohmann::json::array({"$C$1"}));
  EXPECT_EQ(rules[1]["icons"], "3Arrows");
  ASSERT_EQ(got["charts"].size(), 1u);
  const nlohmann::json& chart = got["charts"][0];
  EXPECT_TRUE(chart["scatter"].get<bool>());
  ASSERT_EQ(chart["series"].size(), 2u) << chart.dump();
  for (const nlohmann::json& one : chart["series"]) EXPECT_EQ(one["x"], "Data!$A$6:$A$9") << one.dump();
  EXPECT_NE(chart["series"][0]["title"].dump().find("Literal name"), std::string::npos) << chart.dump();
  EXPECT_NE(chart["series"][1]["title"].dump().find("Other"), std::string::npos) << chart.dump();
  EXPECT_EQ(chart["series"][1]["title"]["ref"], "Data!$C$5") << chart.dump();
}

TEST(OdsLibreOfficeFormsOutside, LibreOfficeReadsThemeColoursTimesAndSpillsWeWrite) {
  if (!HaveProgram(Soffice) || !HaveOpenpyxl()) GTEST_SKIP() << "LibreOffice or openpyxl is not installed";
  TTempFolder folder;
  TWorkbook book;
  TWorksheet& s = *book.GetSheet(0);
  s.SetName(u"Data");
  TCellFormat themed = TCellFormat::Default();
  themed.Fill = TCellFillInfo::Solid(TColorRef::FromTheme(4, 0));
  themed.Font.Color = TColorRef::FromTheme(0, 0);
  s.SetCellValue(TCellAddress::FromA1(u"A1"), TCellValue::FromText(u"themed"), book.StyleSheet().AddCellXf(themed));
  TCellFormat time = TCellFormat::Default();
  time.NumberFormat = u"h:mm";
  s.SetCellValue(TCellAddress::FromA1(u"A2"), TCellValue::FromNumber(0.375), book.StyleSheet().AddCellXf(time));
  for (int32_t r = 1; r <= 3; ++r) s.SetCellValue(TCellAddress::Create(5, r), TCellValue::FromNumber(r));
  TCell doubled;
  doubled.Value = TCellValue::FromFormula(u"=E1:E3*2");
  doubled.SetCachedResult(TCellValue::FromNumber(2));
  s.SetCell(TCellAddress::FromA1(u"C1"), doubled);
  s.Spills().SetSpill(3, 1, 3, 1, {TCellValue::FromNumber(2), TCellValue::FromNumber(4), TCellValue::FromNumber(6)});
  const std::string file = folder / "theme.ods";
  TOdsWriter::SaveToFile(book, file);
  const std::string xlsxDir = folder / "xlsx";
  std::filesystem::create_directories(xlsxDir);
  ASSERT_TRUE(ConvertWithLibreOffice(folder, file, xlsxDir, "xlsx"));
  ASSERT_TRUE(RunScript(folder, "ods_libreoffice_forms.py", {"dump", xlsxDir + "/theme.xlsx", folder / "theme.json"}));
  const nlohmann::json got = ReadJson(folder / "theme.json");
  const nlohmann::json& cells = got["sheets"][0]["cells"];
  char fill[16], font[16];
  std::snprintf(fill, sizeof fill, "FF%06X", ResolveColor(themed.Fill.ForegroundColor, &book.Theme()) & 0xFFFFFFu);
  std::snprintf(font, sizeof font, "FF%06X", ResolveColor(themed.Font.Color, &book.Theme()) & 0xFFFFFFu);
  EXPECT_EQ(cells["A1"]["fill"], fill) << cells["A1"].dump();
  EXPECT_EQ(cells["A1"]["font"], font) << cells["A1"].dump();
  EXPECT_EQ(cells["A2"]["value"], "09:00:00") << cells["A2"].dump();
  EXPECT_EQ(got["sheets"][0]["arrays"]["C1"], "C1:C3") << got["sheets"][0]["arrays"].dump();
  EXPECT_EQ(cells["C3"]["value"], 6);
}

// A function and a name of another workbook, saved by us as ODS, read by LibreOffice as the
// linked file's (it writes them back in the same form) and read by us again as they were.
TEST(OdsLibreOfficeFormsOutside, LibreOfficeKeepsFunctionsAndNamesOfAnotherWorkbook) {
  if (!HaveProgram(Soffice)) GTEST_SKIP() << "LibreOffice is not installed";
  TTempFolder folder;
  TWorkbook book;
  TExternalLinkPart link;
  const std::string rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/externalLinkPath\" "
      "Target=\"file:///tmp/qdv-absent/Plan.xlsx\" TargetMode=\"External\"/></Relationships>";
  link.RelsXml.assign(rels.begin(), rels.end());
  const std::string xml = "<externalLink xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                          "<externalBook/></externalLink>";
  link.Xml.assign(xml.begin(), xml.end());
  book.ExternalLinks().push_back(link);
  const std::pair<const char16_t*, const char16_t*> formulas[] = {{u"A1", u"=[1]!LUCANET(\"Ist\")"},
                                                                  {u"A2", u"=[1]!Rate*2"}};
  for (const auto& [at, formula] : formulas) {
    TCell cell;
    cell.Value = TCellValue::FromFormula(formula);
    cell.SetCachedResult(TCellValue::FromNumber(42));
    book.GetSheet(0)->SetCell(TCellAddress::FromA1(at), cell);
  }
  const std::string file = folder / "links.ods";
  TOdsWriter::SaveToFile(book, file);
  const std::string outDir = folder / "lo";
  std::filesystem::create_directories(outDir);
  ASSERT_TRUE(ConvertWithLibreOffice(folder, file, outDir, "fods"));
  const std::string flat = ReadText(outDir + "/links.fods");
  EXPECT_NE(flat.find("of:=&apos;file:///tmp/qdv-absent/Plan.xlsx&apos;#LUCANET(&quot;Ist&quot;)"), std::string::npos)
      << flat;
  EXPECT_NE(flat.find("of:=&apos;file:///tmp/qdv-absent/Plan.xlsx&apos;#Rate*2"), std::string::npos) << flat;
  std::filesystem::create_directories(folder / "back");
  ASSERT_TRUE(ConvertWithLibreOffice(folder, outDir + "/links.fods", folder / "back", "ods"));
  TWorkbook back;
  TOdsReader::LoadFromFile(back, folder / "back/links.ods");
  for (const auto& [at, formula] : formulas)
    EXPECT_EQ(U8(back.GetSheet(0)->GetStoredValue(TCellAddress::FromA1(at)).Formula.View()), U8(formula)) << U8(at);
}

}  // namespace OdsLibreOfficeFormsOutsideTestFile
