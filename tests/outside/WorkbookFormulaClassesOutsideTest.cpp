// Formula classes that workbooks from many programs hold (approximate lookups over unsorted keys,
// sum ranges of another shape, MODE and typed numbers, unions as lists, numbers turned into text,
// names of every shape, intersections, SUBTOTAL over filtered rows and subtotals): a workbook that
// openpyxl writes shows here, cell by cell, what LibreOffice shows for it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OutsideTools.hpp"
#include "SheetCsvComparison.hpp"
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
  // LibreOffice's own code for a refused argument is the mainstream programs' #VALUE!. It writes
  // 2^-20 with all twenty decimal places where mainstream programs, past 18 places, write the
  // exponent (as their COMPLEX results show).
  const auto named = [](std::string AField) {
    if (AField == "0.00000095367431640625") return std::string("9.5367431640625E-07");
    return AField == "Err:504" ? std::string("#VALUE!") : AField;
  };
  EXPECT_EQ(ExpectCellsShowCsv(sheet, theirs, 10, 13, {}, named), 42);
}

}  // namespace WorkbookFormulaClassesOutsideTestFile
