// A workbook built only through the sheet authoring façade, saved as XLSX: openpyxl shows every
// attribute the façade set, and LibreOffice recalculates its formulas to our values.

#include <gtest/gtest.h>

#include <string>

#include "OutsideTools.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.SheetAPI.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace SheetApiOutsideTestFile {

using namespace Quadrivon;
using namespace Quadrivon::SheetAPI;
using namespace OutsideTest;

namespace {

// Both tests build their workbooks here, and their expected values repeat these literals, so a
// change here must be carried into both.
void BuildThroughFacade(TWorkbook& ABook) {
  TAuthoringSheet S = UseSheet(&ABook, 0);
  S.Sheet()->SetName(u"Sales");
  S.Range(u"A1:C1").SetValues({{u"Item", u"Qty", u"Price"}});
  S.Range(u"A2:C5").SetValues(
      {{u"Apple", 3, 0.5}, {u"Pear", 10, 0.25}, {u"Plum", 7, 1.125}, {u"Fig \u00E9t\u00E9", 1, 12}});
  S.Range(u"D1").Value = u"Total";
  // Formulas are given with and without the leading "="; D2, written without it, must still read
  // back as "=B2*C2". The third product, 7 * 1.125, is 7.875, which needs more decimals than the
  // number format below shows.
  S.Range(u"D2:D5").SetFormulas({{u"B2*C2"}, {u"=B3*C3"}, {u"B4*C4"}, {u"ROUND(B5*C5,1)"}});
  S.Cell(u"D6").Formula = u"SUM(D2:D5)";
  S.Cell(u"A6").Text = u"Sum";

  TSheetRangeRef head = S.Range(u"A1:D1");
  head.FontBold = true;
  head.FillColor = 0x4472C4;
  head.FontColor = 0xFFFFFF;
  head.HorizontalAlignment = haCenter;
  TSheetCellRef sum = S.Cell(u"A6");
  sum.FontItalic = true;
  sum.FontName = u"Arial";
  sum.FontSize = 12;
  sum.FontUnderline = true;
  S.Range(u"C2:D6").NumberFormat = u"0.00";
  S.Cell(u"E1").Text = u"wrapped note";
  S.Cell(u"E1").WrapText = true;
  S.Cell(u"E1").VerticalAlignment = vaTop;
  // The outline and the inner lines cover the same range with different styles, so the corner
  // cells A1 and D6 show whether BorderInside leaves the outline alone.
  S.Range(u"A1:D6").BorderAround(blsMedium, 0xFF0000);
  S.Range(u"A1:D6").BorderInside(blsThin, clDefault);
  S.Cell(u"A8").Text = u"merged title";
  S.Range(u"A8:C8").Merge();
  // Columns count from 1 and the range is first to last, so 1, 1 is column A alone and 5, 5 is
  // column E.
  S.SetColWidthChars(1, 1, 18);
  S.SetColWidthChars(5, 5, 30);
  S.AddTable(u"Fruit", u"A1:D5", true, false);
  // The inner quotes belong to the formula and mark a literal list; they must come back from the
  // file as well. This validation is added before the whole-number one, and the test reads the two
  // back in that order.
  S.AddListValidation(u"A10:A12", u"\"yes,no\"", u"Pick one", u"Only yes or no");
  S.AddWholeValidation(u"B10:B12", dvoBetween, u"1", u"9");
  S.AddConditionalFormat(u"B2:B5", cfoGreaterThan, u"5", u"", 0xFFC7CE, clDefault, true);
  S.SetComment(u"B2", u"Counted on Monday", u"Ann");
  S.SetHyperlink(u"A2", u"https://example.com/apple");
  // One frozen row and one frozen column leave B2 as the first cell that scrolls, which is how
  // openpyxl reports the freeze.
  S.Freeze(1, 1);
  S.SetPrintArea(u"A1:E8");
}

}  // namespace

TEST(SheetApiOutside, OpenpyxlShowsEveryAttributeTheFacadeSet) {
  if (!HaveOpenpyxl()) GTEST_SKIP() << "openpyxl is not installed";
  TTempFolder folder;
  TWorkbook book;
  BuildThroughFacade(book);
  const std::string file = folder / "facade.xlsx";
  TXlsxWriter::SaveToFile(book, file);
  ASSERT_TRUE(RunScript(folder, "sheetapi_book.py", {file, folder / "facade.json"}));
  const nlohmann::json got = ReadJson(folder / "facade.json");
  const nlohmann::json& cells = got["cells"];

  EXPECT_EQ(got["title"], "Sales");
  EXPECT_EQ(cells["A1"]["value"], "Item");
  EXPECT_EQ(cells["B3"]["value"], 10);
  // The script hands over this fraction as text, while the whole number in B3 arrives as a number.
  EXPECT_EQ(cells["C4"]["value"], "1.125");
  EXPECT_EQ(cells["A5"]["value"], "Fig \xC3\xA9t\xC3\xA9");
  EXPECT_EQ(cells["D2"]["value"], "=B2*C2");
  EXPECT_EQ(cells["D5"]["value"], "=ROUND(B5*C5,1)");
  EXPECT_EQ(cells["D6"]["value"], "=SUM(D2:D5)");
  for (const char* head : {"A1", "B1", "C1", "D1"}) {
    EXPECT_TRUE(cells[head]["font"]["bold"]) << head;
    // Colours are set as six hex digits of red, green and blue; the file puts an opaque alpha of
    // FF in front, so 0x4472C4 reads back as FF4472C4.
    EXPECT_EQ(cells[head]["font"]["color"]["rgb"], "FFFFFFFF") << head;
    EXPECT_EQ(cells[head]["fill"]["pattern"], "solid") << head;
    EXPECT_EQ(cells[head]["fill"]["fg"]["rgb"], "FF4472C4") << head;
    EXPECT_EQ(cells[head]["align"]["horizontal"], "center") << head;
  }
  EXPECT_TRUE(cells["A6"]["font"]["italic"]);
  EXPECT_EQ(cells["A6"]["font"]["name"], "Arial");
  EXPECT_EQ(cells["A6"]["font"]["size"], 12);
  EXPECT_EQ(cells["A6"]["font"]["underline"], "single");
  EXPECT_EQ(cells["C3"]["format"], "0.00");
  EXPECT_EQ(cells["D6"]["format"], "0.00");
  EXPECT_TRUE(cells["E1"]["align"]["wrap"]);
  EXPECT_EQ(cells["E1"]["align"]["vertical"], "top");
  // Borders: medium red around A1:D6, thin black inside.
  EXPECT_EQ(cells["A1"]["border"]["left"]["style"], "medium");
  EXPECT_EQ(cells["A1"]["border"]["left"]["color"]["rgb"], "FFFF0000");
  EXPECT_EQ(cells["A1"]["border"]["top"]["style"], "medium");
  EXPECT_EQ(cells["A1"]["border"]["right"]["style"], "thin");
  // The inner lines were drawn with clDefault, which must reach the file as black.
  EXPECT_EQ(cells["A1"]["border"]["right"]["color"]["rgb"], "FF000000");
  EXPECT_EQ(cells["D6"]["border"]["right"]["style"], "medium");
  EXPECT_EQ(cells["D6"]["border"]["bottom"]["style"], "medium");
  EXPECT_EQ(cells["B3"]["border"]["bottom"]["style"], "thin");
  // A shared inner edge is expected on one cell only, as the right or bottom side of the cell
  // before it. B3 therefore has no left style of its own, while A1 carries its right one.
  EXPECT_EQ(cells["B3"]["border"]["left"]["style"], nullptr);
  EXPECT_EQ(got["merged"], nlohmann::json::array({"A8:C8"}));
  // A width in XLSX can count the cell's padding besides its characters, so the value need not be
  // exactly 18; the tolerance stays under one character.
  EXPECT_NEAR(got["widths"]["A"].get<double>(), 18, 0.8);
  EXPECT_NEAR(got["widths"]["E"].get<double>(), 30, 0.8);
  EXPECT_EQ(got["tables"]["Fruit"]["ref"], "A1:D5");
  // The count is asserted, not just expected, because the lines below index entries 0 and 1.
  ASSERT_EQ(got["validations"].size(), 2u);
  EXPECT_EQ(got["validations"][0]["type"], "list");
  EXPECT_EQ(got["validations"][0]["sqref"], "A10:A12");
  EXPECT_EQ(got["validations"][0]["formula1"], "\"yes,no\"");
  EXPECT_EQ(got["validations"][0]["prompt"], "Pick one");
  EXPECT_EQ(got["validations"][1]["type"], "whole");
  EXPECT_EQ(got["validations"][1]["operator"], "between");
  ASSERT_EQ(got["conditional"].size(), 1u);
  EXPECT_EQ(got["conditional"][0]["sqref"], "B2:B5");
  EXPECT_EQ(got["conditional"][0]["operator"], "greaterThan");
  EXPECT_EQ(got["conditional"][0]["formula"], nlohmann::json::array({"5"}));
  EXPECT_TRUE(got["conditional"][0]["stop"]);
  EXPECT_TRUE(got["conditional"][0]["bold"]);
  EXPECT_EQ(cells["B2"]["comment"]["text"], "Counted on Monday");
  EXPECT_EQ(cells["B2"]["comment"]["author"], "Ann");
  EXPECT_EQ(cells["A2"]["link"], "https://example.com/apple");
  EXPECT_EQ(got["freeze"], "B2");
  // The check searches the dumped JSON, so it holds whether the area comes as a string or a list,
  // and with or without a sheet name before it.
  EXPECT_NE(got["print_area"].dump().find("$A$1:$E$8"), std::string::npos) << got["print_area"].dump();
}

TEST(SheetApiOutside, LibreOfficeRecalculatesTheFormulasToOurValues) {
  if (!HaveProgram(Soffice)) GTEST_SKIP() << "LibreOffice is not installed";
  TTempFolder folder;
  TWorkbook book;
  BuildThroughFacade(book);
  TFormulaEvaluator evaluator(&book);
  evaluator.RecalculateAll();
  TWorksheet* sheet = book.GetSheet(0);
  std::string ours;
  // GetEffectiveValue takes the column first: column 4 is D, rows 2 to 6 are the four totals and
  // their sum.
  for (int32_t row = 2; row <= 6; ++row)
    ours += Utf16ToUtf8(GeneralNumberText(sheet->GetEffectiveValue(4, row).Number)) + "\n";
  // Pins our own results before LibreOffice is asked, so two equal but wrong answers can't pass: 3
  // * 0.5, 10 * 0.25, 7 * 1.125, 12, and the sum 23.875. These are all exact in binary, so
  // comparing them as text is sound.
  EXPECT_EQ(ours, "1.5\n2.5\n7.875\n12\n23.875\n");

  const std::string file = folder / "facade.xlsx";
  TXlsxWriter::SaveToFile(book, file);
  // Without cached results in the file, LibreOffice's numbers are its own calculation.
  TWorkbook blank;
  // Built afresh and never given to an evaluator, so this file carries no results of ours for
  // LibreOffice to reuse.
  BuildThroughFacade(blank);
  const std::string uncached = folder / "uncached.xlsx";
  TXlsxWriter::SaveToFile(blank, uncached);
  for (const std::string& input : {file, uncached}) {
    // A profile inside the temporary folder keeps the run apart from the user's own LibreOffice
    // settings and from an instance already open.
    const std::string profile = "file://" + (folder / "lo-profile");
    const std::string command = std::string(HangGuard) + Soffice + " -env:UserInstallation=" + Quoted(profile) +
                                " --headless --norestore --convert-to " +
                                Quoted("csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false") +
                                " --outdir " + Quoted(folder.Path().string()) + ' ' + Quoted(input) + " >" +
                                Quoted(folder / "soffice.log") + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadText(folder / "soffice.log");
    // LibreOffice names the output after the input, so the two runs leave facade.csv and
    // uncached.csv and can't be mistaken for each other.
    std::string csv = ReadText((folder.Path() / (fs::path(input).stem().string() + ".csv")).string());
    std::erase(csv, '\r');
    // Column D of rows 2 to 6, as LibreOffice computed them (raw values, not formatted).
    std::string theirs;
    std::size_t start = 0;
    for (int row = 1; start < csv.size() && row <= 6; ++row) {
      const std::size_t end = csv.find('\n', start);
      const std::string line = csv.substr(start, end - start);
      // A last line without a newline moves start to the end of the text, which ends the loop.
      start = end == std::string::npos ? csv.size() : end + 1;
      if (row < 2) continue;
      std::size_t field = 0;
      // Steps over three commas to reach column D: in "Apple,3,0.5,1.5," the field starts at 6, 8
      // and then 12, giving 1.5. This works because columns A to C hold no commas in these rows.
      for (int i = 0; i < 3; ++i) field = line.find(',', field) + 1;
      theirs += line.substr(field, line.find(',', field) - field) + "\n";
    }
    EXPECT_EQ(theirs, ours) << input << "\n" << csv;
  }
}

}  // namespace SheetApiOutsideTestFile
