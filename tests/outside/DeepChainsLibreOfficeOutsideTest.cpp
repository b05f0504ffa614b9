// Chains found only as they compute (each cell reads the next through INDIRECT or OFFSET), of 300
// and 10,000 cells, in a workbook written by openpyxl without stored values: every cell shows what
// LibreOffice computes for it, the chain's length down to 1.

#include <gtest/gtest.h>

#include <string>

#include "OutsideTools.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"
#include "SheetCsvComparison.hpp"

namespace DeepChainsLibreOfficeOutsideTestFile {

using namespace Quadrivon;
using namespace OutsideTest;

TEST(DeepChainsLibreOfficeOutside, ChainsShowWhatLibreOfficeComputes) {
  ASSERT_TRUE(HaveOpenpyxl()) << "python3-openpyxl is part of the set-up";
  ASSERT_TRUE(HaveProgram(Soffice)) << "LibreOffice is part of the set-up";
  TTempFolder folder;
  const std::string input = folder / "chains.xlsx";
  // Chains of 10,000 in A:C, of 300 in D:F.
  ASSERT_TRUE(RunScript(folder, "deep_chains.py", {"write", input, "10000", "300"})) << ReadText(folder / "script.log");
  const std::string outDir = folder / "lo";
  ASSERT_TRUE(ConvertWithLibreOffice(folder, input, outDir, "csv"));
  const TCsvRows theirs = ReadCsv(outDir + "/chains.csv");
  ASSERT_GE(theirs.size(), 10000u);
  // LibreOffice computes every chain to its length: the comparison below holds the right values.
  EXPECT_EQ(CsvCell(theirs, TCellAddress::FromA1(u"A1")), "10000");
  EXPECT_EQ(CsvCell(theirs, TCellAddress::FromA1(u"C10000")), "10000");
  EXPECT_EQ(CsvCell(theirs, TCellAddress::FromA1(u"E1")), "300");

  TWorkbook book;
  TXlsxReader::LoadFromFile(book, input);
  TFormulaEvaluator evaluator(&book);
  evaluator.RecalculateAll();
  const TWorksheet& sheet = *book.GetSheet(0);
  // Every cell but the three ends of each length holds a formula.
  EXPECT_EQ(ExpectCellsShowCsv(sheet, theirs, 10000, 6, "recalculated: "), 3 * 9999 + 3 * 299);
  EXPECT_TRUE(evaluator.Messages().empty()) << evaluator.Messages().front();

  // Asked for cell by cell before any recalculation, as a sheet opened without one shows them.
  TWorkbook fresh;
  TXlsxReader::LoadFromFile(fresh, input);
  TFormulaEvaluator onDemand(&fresh);
  for (const char16_t* cell : {u"A1", u"B1", u"C10000", u"D1", u"E1", u"F300"}) {
    const TCellAddress a = TCellAddress::FromA1(cell);
    EXPECT_EQ(QdvTest::U8(onDemand.EvaluateCell(0, a.Col, a.Row).ToDisplayString()), CsvCell(theirs, a))
        << QdvTest::U8(cell);
  }
}

}  // namespace DeepChainsLibreOfficeOutsideTestFile
