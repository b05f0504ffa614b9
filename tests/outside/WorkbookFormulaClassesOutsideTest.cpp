// Formula classes that workbooks from many programs hold (approximate lookups over unsorted keys,
// sum ranges of another shape, MODE and typed numbers, unions as lists, numbers turned into text,
// names of every shape, intersections, SUBTOTAL over filtered rows and subtotals): a workbook that
// openpyxl writes shows here, cell by cell, what LibreOffice shows for it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OutsideTools.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace WorkbookFormulaClassesOutsideTestFile {

using namespace Quadrivon;
using namespace OutsideTest;

TEST(WorkbookFormulaClassesOutside, ShowWhatLibreOfficeShows) {
  ASSERT_TRUE(HaveOpenpyxl()) << "python3-openpyxl is part of the set-up";
  ASSERT_TRUE(HaveProgram(Soffice)) << "LibreOffice is part of the set-up";
  TTempFolder folder;
  const std::string input = folder / "classes.xlsx";
  ASSERT_TRUE(RunScript(folder, "workbook_formula_classes.py", {"write", input})) << ReadText(folder / "script.log");
  ASSERT_TRUE(ConvertWithLibreOffice(folder, input, folder / "lo", "csv"));
  const auto theirs = ReadCsv(folder / "lo/classes.csv");
  ASSERT_GE(theirs.size(), 9u);
  TWorkbook book;
  TXlsxReader::LoadFromFile(book, input);
  TFormulaEvaluator evaluator(&book);
  evaluator.RecalculateAll();
  const TWorksheet& sheet = *book.GetSheet(0);
  int32_t formulas = 0;
  for (int32_t row = 1; row <= 10; ++row)
    for (int32_t col = 1; col <= 13; ++col) {
      const TCellAddress a = TCellAddress::Create(col, row);
      formulas += sheet.GetStoredValue(a).Kind == cvkFormula ? 1 : 0;
      const std::size_t r = static_cast<std::size_t>(row - 1), c = static_cast<std::size_t>(col - 1);
      std::string expected = r < theirs.size() && c < theirs[r].size() ? theirs[r][c] : std::string();
      if (expected == "Err:504") expected = "#VALUE!";  // LibreOffice's own code for a refused argument
      EXPECT_EQ(QdvTest::U8(sheet.GetEffectiveValue(a).ToDisplayString()), expected)
          << QdvTest::U8(a.ToA1()) << " " << QdvTest::U8(sheet.GetStoredValue(a).Formula.View());
    }
  EXPECT_EQ(formulas, 42);
}

}  // namespace WorkbookFormulaClassesOutsideTestFile
