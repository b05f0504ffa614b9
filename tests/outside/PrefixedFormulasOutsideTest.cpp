// Newer functions as files write them: a workbook written by openpyxl with "_xlfn." and
// "_xlpm." prefixes computes here, and our saved copy gives openpyxl the same formulas back.

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "OutsideTools.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace PrefixedFormulasOutsideTestFile {

using namespace Quadrivon;
using namespace OutsideTest;

namespace {

// Has an openpyxl script write a workbook, loads and recalculates it here, compares the computed
// values, then saves it again. The helper runs the same script in its read mode and turns each log
// line, a cell reference, a tab and the formula, into a map entry. Input and output both go
// through that one reader, so the last comparison is between openpyxl's own two views. A failed
// script run gives an empty map.
std::map<std::string, std::string> FormulasOf(const TTempFolder& AFolder, const std::string& AFile) {
  std::map<std::string, std::string> formulas;
  if (!RunScript(AFolder, "prefixed_formulas.py", {"read", AFile})) return formulas;
  std::istringstream lines(ReadText(AFolder / "script.log"));
  for (std::string line; std::getline(lines, line);)
    if (const auto tab = line.find('\t'); tab != std::string::npos)
      formulas[line.substr(0, tab)] = line.substr(tab + 1);
  return formulas;
}

}  // namespace

TEST(PrefixedFormulasOutside, ComputeAndRoundTripThroughOpenpyxl) {
  ASSERT_TRUE(HaveOpenpyxl()) << "python3-openpyxl is part of the set-up";
  TTempFolder folder;
  const std::string input = folder / "in.xlsx", output = folder / "out.xlsx";
  ASSERT_TRUE(RunScript(folder, "prefixed_formulas.py", {"write", input})) << ReadText(folder / "script.log");
  TWorkbook book;
  TXlsxReader::LoadFromFile(book, input);
  TFormulaEvaluator evaluator(&book);
  evaluator.RecalculateAll();
  const TWorksheet& sheet = *book.GetSheet(0);
  // Read without the prefixes; computed as the newer functions mean.
  EXPECT_EQ(QdvTest::U8(sheet.GetStoredValue(3, 1).Formula.View()), "=LET(x,A1,x*10)");
  // C1 is x*10 with x bound to A1, so 30 here means that A1 holds 3.
  const std::map<std::string, std::string> expected = {{"C1", "30"}, {"C2", "4"}, {"C3", "28"}, {"C4", "19"},
                                                       {"C5", "12"}, {"C6", "4"}, {"C7", "5"},  {"C8", "d"}};
  for (const auto& [ref, value] : expected)
    EXPECT_EQ(QdvTest::U8(sheet.GetEffectiveValue(TCellAddress::FromA1(QdvTest::U16(ref))).ToDisplayString()), value)
        << ref;
  TXlsxWriter::SaveToFile(book, output);
  const auto before = FormulasOf(folder, input), after = FormulasOf(folder, output);
  // Without this count, two failed reads would give two empty maps and the loop below would pass
  // without comparing anything.
  ASSERT_EQ(before.size(), 8u);
  for (const auto& [ref, formula] : before) {
    // Stops before at(), which would throw for a formula that was lost in saving.
    ASSERT_TRUE(after.count(ref)) << ref;
    EXPECT_EQ(after.at(ref), formula) << ref;
  }
}

}  // namespace PrefixedFormulasOutsideTestFile
