// Plain formulas of files (no dynamic-array mark) as their program computed them, each cell as
// LibreOffice shows it after reading the same formulas from a file openpyxl wrote: the
// intersection operator, a block in an argument of one value, and a name of the workbook itself
// written with "[0]!".

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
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

}  // namespace XlsxWorkbookFormulaClassesTestFile
