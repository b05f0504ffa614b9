// Plain formulas of files (no dynamic-array mark) as their program computed them, each cell as
// LibreOffice shows it after reading the same formulas from a file openpyxl wrote: the
// intersection operator, a block in an argument of one value, and a name of the workbook itself
// written with "[0]!".

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.SheetTable.hpp"
#include "XlsxSavedPackage.hpp"
#include "XlsxTestPackage.hpp"

namespace XlsxWorkbookFormulaClassesTestFile {

using namespace Quadrivon;
using QdvTest::U16;
using QdvTest::U8;

TEST(XlsxWorkbookFormulaClasses, PlainFormulasIntersectAsTheirProgramDid) {
  struct TCase {
    const char* Cell;
    const char* Formula;  // as the file holds it
    const char* Shows;
  };
  const std::vector<TCase> cases = {
      {"F2", "A1:B5 B2:B5", "20"},
      {"F3", "SUM(A1:B5 B2:C3)", "50"},
      {"F9", "A1:B5 B2:B5", "#VALUE!"},
      {"G2", "CONCATENATE(A1:A5,\"x\")", "2x"},
      {"H2", "CONCATENATE(A1:B5,\"x\")", "#VALUE!"},
      {"I3", "[0]!Rate*2", "60"},
      {"J1", "\"[0]!Rate\"&[0]!Rate", "[0]!Rate30"},
      {"E6", "A1:B5 B2:C3", "#VALUE!"},
  };
  std::string rows[10];
  for (int r = 1; r <= 5; ++r)
    rows[r] = "<c r='A" + std::to_string(r) + "'><v>" + std::to_string(r) + "</v></c><c r='B" + std::to_string(r) +
              "'><v>" + std::to_string(r * 10) + "</v></c>";
  for (const TCase& c : cases) {
    const TCellAddress a = TCellAddress::FromA1(U16(c.Cell));
    std::string formula = c.Formula;
    for (std::size_t at = formula.find('&'); at != std::string::npos; at = formula.find('&', at + 1))
      formula.replace(at, 1, "&amp;");
    rows[a.Row] += std::string("<c r='") + c.Cell + "'><f>" + formula + "</f></c>";
  }
  std::string xml;
  for (int r = 1; r < 10; ++r)
    if (!rows[r].empty()) xml += "<row r='" + std::to_string(r) + "'>" + rows[r] + "</row>";
  XlsxTest::TParts parts = XlsxTest::OneSheet(xml);
  XlsxTest::AddDefinedNames(parts, "<definedName name=\"Rate\">Sheet1!$B$3</definedName>");
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, XlsxTest::MakeZip(parts));
  TFormulaEvaluator evaluator(&book);
  evaluator.RecalculateAll();
  const TWorksheet& sheet = *book.GetSheet(0);
  auto shown = [&](const char* ACell) {
    return U8(sheet.GetEffectiveValue(TCellAddress::FromA1(U16(ACell))).ToDisplayString());
  };
  for (const TCase& c : cases) EXPECT_EQ(shown(c.Cell), c.Shows) << c.Cell << " =" << c.Formula;
  EXPECT_EQ(shown("E7"), "") << "nothing spills";
  EXPECT_EQ(shown("F4"), "");
  EXPECT_EQ(U8(sheet.GetStoredValue(TCellAddress::FromA1(u"I3")).Formula.View()), "=Rate*2");
  // Saved plain again, without the dynamic-array mark.
  const std::string saved = XlsxTest::SavedPart(XlsxTest::SavedXlsx(book), "xl/worksheets/sheet1.xml");
  EXPECT_NE(saved.find("<c r=\"F2\"><f>A1:B5 B2:B5</f>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("<c r=\"G2\" t=\"str\"><f>CONCATENATE(A1:A5,&quot;x&quot;)</f>"), std::string::npos) << saved;
}

namespace {

// Sheet1 with a table of regions and sales in A1:B6 (data rows 2 to 5, a totals row 6), the rows
// of AHidden hidden as the file's writer left them, the table's autoFilter element AFilter and
// the formulas AFormulas ("C2" -> formula, rows 2 to 6) beside it.
XlsxTest::TParts SalesTableBook(const std::string& ATableName, const std::vector<int>& AHidden,
                                const std::string& AFilter, const std::vector<std::pair<std::string, std::string>>& AFormulas) {
  const char* regions[] = {"N", "S", "N", "S"};
  std::string rows = "<row r='1'><c r='A1' t='inlineStr'><is><t>Region</t></is></c>"
                     "<c r='B1' t='inlineStr'><is><t>Sales</t></is></c></row>";
  for (int r = 2; r <= 6; ++r) {
    const bool hidden = std::find(AHidden.begin(), AHidden.end(), r) != AHidden.end();
    rows += "<row r='" + std::to_string(r) + "'" + (hidden ? " hidden='1'" : "") + ">";
    if (r <= 5)
      rows += "<c r='A" + std::to_string(r) + "' t='inlineStr'><is><t>" + regions[r - 2] + "</t></is></c><c r='B" +
              std::to_string(r) + "'><v>" + std::to_string(r * 10) + "</v></c>";
    for (const auto& [cell, formula] : AFormulas)
      if (cell.substr(1) == std::to_string(r)) rows += "<c r='" + cell + "'><f>" + formula + "</f></c>";
    rows += "</row>";
  }
  const std::string sheet = std::string(XlsxTest::WorksheetOpen) + "<sheetData>" + rows +
                            "</sheetData><tableParts count='1'><tablePart r:id='r1'/></tableParts></worksheet>";
  XlsxTest::TParts parts = XlsxTest::Book({{"Sheet1", sheet}});
  parts.push_back({"xl/worksheets/_rels/sheet1.xml.rels",
                   "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
                   "<Relationship Id='r1' Type='http://schemas.openxmlformats.org/officeDocument/2006/"
                   "relationships/table' Target='../tables/table1.xml'/></Relationships>"});
  parts.push_back({"xl/tables/table1.xml",
                   "<table xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main' id='1' name='" +
                       ATableName + "' displayName='" + ATableName + "' ref='A1:B6' totalsRowCount='1'>" + AFilter +
                       "<tableColumns count='2'><tableColumn id='1' name='Region'/><tableColumn id='2' "
                       "name='Sales'/></tableColumns></table>"});
  return parts;
}

std::string Shown(const TWorkbook& ABook, const char* ACell) {
  return U8(ABook.GetSheet(0)->GetEffectiveValue(TCellAddress::FromA1(U16(ACell))).ToDisplayString());
}

}  // namespace

// A table total with a row hidden by hand and no criterion in the table's filter: the writer
// stored the full total for SUBTOTAL(9,...), as documented for codes 1-11; with a criterion
// (one this reader keeps, or one it has no model for) the hidden rows are the filter's.
TEST(XlsxWorkbookFormulaClasses, TableTotalsCountRowsHiddenByHand) {
  struct TCase {
    const char* Filter;
    std::vector<int> Hidden;
    const char* Sum9;
    const char* Sum109;
  };
  const TCase cases[] = {
      {"<autoFilter ref='A1:B5'/>", {3}, "140", "110"},
      {"", {3}, "140", "110"},
      {"<autoFilter ref='A1:B5'><filterColumn colId='0'><filters><filter val='N'/></filters></filterColumn>"
       "</autoFilter>",
       {3, 5}, "60", "60"},
      {"<autoFilter ref='A1:B5'><filterColumn colId='1'><top10 val='2'/></filterColumn></autoFilter>",
       {2, 3}, "90", "90"},
      {"<autoFilter ref='A1:B5'><filterColumn colId='1'><customFilters><customFilter operator='greaterThan' "
       "val='35'/></customFilters></filterColumn></autoFilter>",
       {2, 3}, "90", "90"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Filter);
    TWorkbook book;
    TXlsxReader::LoadFromBytes(book, XlsxTest::MakeZip(SalesTableBook(
                                         "Sales", c.Hidden, c.Filter,
                                         {{"B6", "SUBTOTAL(9,Sales[Sales])"}, {"C6", "SUBTOTAL(109,Sales[Sales])"}})));
    TFormulaEvaluator evaluator(&book);
    evaluator.RecalculateAll();
    EXPECT_EQ(Shown(book, "B6"), c.Sum9);
    EXPECT_EQ(Shown(book, "C6"), c.Sum109);
    if (std::string(c.Filter).find("<filters>") == std::string::npos) continue;
    // A criterion this writer keeps goes with the table's filter when saved.
    TWorkbook again;
    TXlsxReader::LoadFromBytes(again, XlsxTest::SavedXlsx(book));
    TFormulaEvaluator reevaluator(&again);
    reevaluator.RecalculateAll();
    EXPECT_EQ(Shown(again, "B6"), c.Sum9);
  }
}

// A table name that reads as a cell reference ("T1", as some writers allow) is made valid on
// loading, as a defined name is, and the structured references naming it follow.
TEST(XlsxWorkbookFormulaClasses, TableNameReadingAsACellIsMadeValid) {
  TWorkbook book;
  std::vector<std::string> messages;
  TXlsxReader::LoadFromBytes(
      book, XlsxTest::MakeZip(SalesTableBook("T1", {}, "<autoFilter ref='A1:B5'/>",
                                             {{"D2", "SUM(T1[Sales])"},
                                              {"D3", "SUM(t1[[#Data],[Sales]])&amp;\"T1[Sales]\""},
                                              {"D4", "COUNTA(T1[Region])+T1"},
                                              {"D5", "ROWS(T1[#All])"}})),
      {}, &messages);
  TFormulaEvaluator evaluator(&book);
  evaluator.RecalculateAll();
  const TSheetTable* table = book.GetSheet(0)->Tables().GetItem(0);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(U8(table->DisplayName()), "_T1");
  EXPECT_EQ(Shown(book, "D2"), "140");
  EXPECT_EQ(Shown(book, "D3"), "140T1[Sales]");  // a text keeps its letters
  EXPECT_EQ(Shown(book, "D4"), "4");              // T1 alone is the cell, empty
  EXPECT_EQ(Shown(book, "D5"), "6");
  EXPECT_EQ(U8(book.GetSheet(0)->GetStoredValue(TCellAddress::FromA1(u"D2")).Formula.View()), "=SUM(_T1[Sales])");
  bool told = false;
  for (const std::string& m : messages) told = told || m.find("\"T1\"") != std::string::npos;
  EXPECT_TRUE(told);
}

// A defined name holding a sign that no formula reads as part of a name ("m²") is made valid on
// loading like other refused names, and the formulas that spell it follow.
TEST(XlsxWorkbookFormulaClasses, NamesWithSignsAreMadeValidWithTheirFormulas) {
  XlsxTest::TParts parts = XlsxTest::OneSheet(
      "<row r='1'><c r='A1'><v>3</v></c><c r='B1'><f>m\xC2\xB2*2</f></c><c r='C1'><f>a\xC3\x97" "b+1</f></c>"
      "<c r='D1'><f>SUM(m\xC2\xB2,k\xE2\x80\xB0)</f></c></row>");
  XlsxTest::AddDefinedNames(parts, "<definedName name=\"m\xC2\xB2\">Sheet1!$A$1</definedName>"
                                   "<definedName name=\"a\xC3\x97" "b\">Sheet1!$A$1*10</definedName>"
                                   "<definedName name=\"k\xE2\x80\xB0\">0.5</definedName>");
  TWorkbook book;
  std::vector<std::string> messages;
  TXlsxReader::LoadFromBytes(book, XlsxTest::MakeZip(parts), {}, &messages);
  TFormulaEvaluator evaluator(&book);
  evaluator.RecalculateAll();
  EXPECT_EQ(Shown(book, "B1"), "6");
  EXPECT_EQ(Shown(book, "C1"), "31");
  EXPECT_EQ(Shown(book, "D1"), "3.5");
  std::u16string formula;
  EXPECT_TRUE(book.FindNamedFormula(u"m_", formula));
  EXPECT_FALSE(book.FindNamedFormula(u"m\u00B2", formula));
  EXPECT_EQ(U8(book.GetSheet(0)->GetStoredValue(TCellAddress::FromA1(u"B1")).Formula.View()), "=m_*2");
  EXPECT_GE(messages.size(), 3u);
}

}  // namespace XlsxWorkbookFormulaClassesTestFile
