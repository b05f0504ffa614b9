// Defined names with relative references through our saves: XLSX keeps them as read (relative to
// A1), ODS writes them against the base cell A1 with their relative parts, and a file whose base
// cell is elsewhere reads as the same names.
#include <gtest/gtest.h>

#include <string>

#include "OdsTestPackage.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;
using namespace OdsTest;
using QdvTest::U16;
using QdvTest::U8;

namespace RelativeNamesFilesTestFile {

// Formula is both what gets defined and what must come back, so it has to be spelled as the
// workbook returns it. OdsWritten is looked up as plain text, which makes the order and spacing of
// its attributes count.
struct TNameCase {
  const char16_t* Name;
  const char16_t* Formula;
  const char* OdsWritten;  // the attributes of its element in content.xml
};

// Relative parts are offsets from A1 and wrap at the sheet's edges. One column left of A1 is
// therefore XFD1, and ODS writes that name against base cell B1 as A1, which needs no wrapping.
// The last two cases leave out the name and base cell and compare the range address alone.
const TNameCase Names[] = {
    {u"nextright", u"=N!B1", "table:name=\"nextright\" table:base-cell-address=\"$N.$A$1\" "
                             "table:cell-range-address=\"$N.B1\""},
    {u"below", u"=N!A2", "table:name=\"below\" table:base-cell-address=\"$N.$A$1\" table:cell-range-address=\"$N.A2\""},
    {u"rowsum", u"=SUM(N!$G1:$H1)", "table:name=\"rowsum\" table:base-cell-address=\"$N.$A$1\" "
                                    "table:expression=\"of:=SUM([$N.$G1:.$H1])\""},
    {u"toleft", u"=N!XFD1", "table:name=\"toleft\" table:base-cell-address=\"$N.$B$1\" "
                            "table:cell-range-address=\"$N.A1\""},
    {u"span", u"=N!$G1:H$2", "table:cell-range-address=\"$N.$G1:$N.H$2\""},
    {u"fixed", u"=N!$E$3", "table:cell-range-address=\"$N.$E$3\""},
};

// Input starting with "=" is stored as a formula with the sign kept; anything else goes through
// std::stod, which throws on text or an empty string.
void Put(TWorksheet& ASheet, const char* AA1, const std::string& AInput) {
  TCell cell;
  cell.Value = AInput[0] == '=' ? TCellValue::FromFormula(U16(AInput)) : TCellValue::FromNumber(std::stod(AInput));
  ASheet.SetCell(TCellAddress::FromA1(U16(AA1)), cell);
}

// Sheet N: G_r = r, H_r = 10r, E3 7, D5 55, A2 -1; readers in D3, D4, D6, D7 and B2.
void Build(TWorkbook& ABook) {
  TWorksheet& sheet = *ABook.GetSheet(0);
  sheet.SetName(u"N");
  for (int r = 1; r <= 10; ++r) {
    Put(sheet, ("G" + std::to_string(r)).c_str(), std::to_string(r));
    Put(sheet, ("H" + std::to_string(r)).c_str(), std::to_string(10 * r));
  }
  Put(sheet, "E3", "7");
  Put(sheet, "D5", "55");
  Put(sheet, "A2", "-1");
  for (const TNameCase& n : Names) ABook.SetNamedFormula(n.Name, n.Formula);
  Put(sheet, "D3", "=nextright");
  Put(sheet, "D4", "=below");
  // The same name is read from rows 6 and 7, so a row fixed at load or save would give both cells
  // one sum instead of 66 and 77.
  Put(sheet, "D6", "=rowsum");
  Put(sheet, "D7", "=rowsum");
  Put(sheet, "B2", "=toleft");
  Put(sheet, "F9", "=SUM(span)");
}

// The readers' values and the names' formulas, as read back.
void ExpectRelativeNames(TWorkbook& ABook) {
  TFormulaEvaluator eval(&ABook);
  // Values are computed afresh from the names in ABook, so results a file may have carried cannot
  // stand in for them.
  eval.RecalculateAll();
  const TWorksheet& sheet = *ABook.GetSheet(0);
  const struct {
    const char* Cell;
    const char* Shows;
  } readers[] = {{"D3", "7"}, {"D4", "55"}, {"D6", "66"}, {"D7", "77"}, {"B2", "-1"}, {"F9", "484"}};
  for (const auto& r : readers)
    EXPECT_EQ(U8(sheet.GetEffectiveValue(TCellAddress::FromA1(U16(r.Cell))).ToDisplayString()), r.Shows) << r.Cell;
  for (const TNameCase& n : Names) {
    std::u16string formula;
    // A failed ASSERT leaves only this helper; the calling test goes on with its next step.
    ASSERT_TRUE(ABook.FindNamedFormula(n.Name, formula)) << U8(n.Name);
    EXPECT_EQ(U8(formula), U8(n.Formula));
  }
}

TEST(RelativeNamesFiles, OurSavesReadBackAsTheSameNames) {
  TWorkbook book;
  Build(book);
  {
    // The braces end each trace with its step, so a failure is labelled with the one route it came
    // from.
    SCOPED_TRACE("in memory");
    ExpectRelativeNames(book);
  }
  {
    SCOPED_TRACE("through XLSX");
    TWorkbook back;
    ThroughXlsx(book, back);
    ExpectRelativeNames(back);
  }
  // The bytes are kept, rather than going through ThroughOds, so that the package inspected as
  // text is the very one loaded afterwards.
  const std::string package = SaveOds(book);
  const std::string content = ZipPartOf(package, "content.xml");
  // ZipPartOf gives an empty string for an unreadable part, so a broken package fails here for
  // each name.
  for (const TNameCase& n : Names) EXPECT_NE(content.find(n.OdsWritten), std::string::npos) << n.OdsWritten;
  SCOPED_TRACE("through ODS");
  TWorkbook back;
  LoadOds(back, package);
  ExpectRelativeNames(back);
}

// LibreOffice keeps the base cell where the name was defined: relative parts count from there.
TEST(RelativeNamesFiles, OdsNamesCountFromTheirBaseCell) {
  const std::string content =
      "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"><office:body><office:spreadsheet>"
      "<table:table table:name=\"N\"><table:table-row><table:table-cell/></table:table-row></table:table>"
      "<table:named-expressions>"
      "<table:named-range table:name=\"nextright\" table:base-cell-address=\"$N.$C$3\" "
      "table:cell-range-address=\"$N.D3\"/>"
      "<table:named-range table:name=\"above\" table:base-cell-address=\"$N.$C$3\" "
      "table:cell-range-address=\"$N.$B2\"/>"
      "<table:named-range table:name=\"leftup\" table:base-cell-address=\"$N.$C$3\" "
      "table:cell-range-address=\"$N.B2\"/>"
      "<table:named-range table:name=\"plain\" table:base-cell-address=\"$N.$C$3\" "
      "table:cell-range-address=\"$N.$B$2:.$C$4\"/>"
      "<table:named-expression table:name=\"rowsum\" table:base-cell-address=\"$N.$D$6\" "
      "table:expression=\"of:=SUM([$N.$G6:.$H6])\"/>"
      "</table:named-expressions></office:spreadsheet></office:body></office:document-content>";
  TWorkbook book;
  LoadOds(book, PackageOf(content));
  // Offsets are taken from each name's own base cell and applied to A1. D3 against C3 is one
  // column right, so B1. $B2 against C3 is one row up, which wraps to row 1048576 with column B
  // fixed; B2 wraps both ways to XFD1048576. Absolute parts stay as written, and $G6 against D6
  // has row offset 0, so $G1.
  const struct {
    const char16_t* Name;
    const char* Formula;
  } expected[] = {{u"nextright", "=N!B1"},
                  {u"above", "=N!$B1048576"},
                  {u"leftup", "=N!XFD1048576"},
                  {u"plain", "=N!$B$2:$C$4"},
                  {u"rowsum", "=SUM(N!$G1:$H1)"}};
  for (const auto& e : expected) {
    std::u16string formula;
    ASSERT_TRUE(book.FindNamedFormula(e.Name, formula)) << U8(e.Name);
    EXPECT_EQ(U8(formula), e.Formula) << U8(e.Name);
  }
}

}  // namespace RelativeNamesFilesTestFile
