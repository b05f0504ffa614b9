// Formulas written before dynamic arrays: a workbook written by openpyxl (which writes no
// dynamic-array mark) shows here what LibreOffice shows for it, and our saved copy holds the same
// values for openpyxl and for LibreOffice.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "OutsideTools.hpp"
#include "SheetCsvComparison.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace LegacyFormulasOutsideTestFile {

using namespace Quadrivon;
using namespace OutsideTest;

namespace {

// "A1" -> value, every formula cell as openpyxl reads the file's stored values (ACommand
// "values", or "names-values" for the workbook of two names).
std::map<std::string, std::string> StoredValues(const TTempFolder& AFolder, const std::string& AFile,
                                                const std::string& ACommand = "values") {
  std::map<std::string, std::string> values;
  if (!RunScript(AFolder, "legacy_formulas.py", {ACommand, AFile})) return values;
  std::istringstream lines(ReadText(AFolder / "script.log"));
  for (std::string line; std::getline(lines, line);)
    if (const auto tab = line.find('\t'); tab != std::string::npos) values[line.substr(0, tab)] = line.substr(tab + 1);
  return values;
}

// The first sheet as LibreOffice computes and shows it.
std::vector<std::vector<std::string>> LibreOfficeCells(const TTempFolder& AFolder, const std::string& AFile,
                                                       const std::string& AOutDir) {
  std::filesystem::create_directories(AOutDir);
  if (!ConvertWithLibreOffice(AFolder, AFile, AOutDir, "csv")) return {};
  return ReadCsv((std::filesystem::path(AOutDir) / (std::filesystem::path(AFile).stem().string() + ".csv")).string());
}


}  // namespace

TEST(LegacyFormulasOutside, ShowWhatLibreOfficeShowsAndSaveTheSame) {
  ASSERT_TRUE(HaveOpenpyxl()) << "python3-openpyxl is part of the set-up";
  ASSERT_TRUE(HaveProgram(Soffice)) << "LibreOffice is part of the set-up";
  TTempFolder folder;
  const std::string input = folder / "in.xlsx", output = folder / "out.xlsx";
  ASSERT_TRUE(RunScript(folder, "legacy_formulas.py", {"write", input})) << ReadText(folder / "script.log");
  const auto theirs = LibreOfficeCells(folder, input, folder / "lo-in");
  ASSERT_GE(theirs.size(), 10u);
  TWorkbook book;
  TXlsxReader::LoadFromFile(book, input);
  TFormulaEvaluator evaluator(&book);
  evaluator.RecalculateAll();
  const TWorksheet& sheet = *book.GetSheet(0);
  // Every cell LibreOffice shows, and nothing beside (no spill).
  ASSERT_EQ(ExpectCellsShowCsv(sheet, theirs, 12, 20), 94);
  // Saved: plain formulas again, whose stored values openpyxl reads and LibreOffice computes alike.
  TXlsxWriter::SaveToFile(book, output);
  const auto stored = StoredValues(folder, output);
  ASSERT_EQ(stored.size(), 94u);
  for (const auto& [ref, value] : stored)
    EXPECT_EQ(value, QdvTest::U8(sheet.GetEffectiveValue(TCellAddress::FromA1(QdvTest::U16(ref))).ToDisplayString()))
        << ref;
  const auto again = LibreOfficeCells(folder, output, folder / "lo-out");
  for (const auto& [ref, value] : stored)
    EXPECT_EQ(CsvCell(again, TCellAddress::FromA1(QdvTest::U16(ref))), value) << ref;
}

// Region1 names A1:A5 and Region2 the cell C1. Whichever of =Region1+1 and =Region2+1 the file
// holds first, each cell shows what LibreOffice shows (31 in row 3 for Region1), and our saved
// copy holds the same values for openpyxl and for LibreOffice.
TEST(LegacyFormulasOutside, NamesDifferingInDigitsShowWhatLibreOfficeShows) {
  ASSERT_TRUE(HaveOpenpyxl()) << "python3-openpyxl is part of the set-up";
  ASSERT_TRUE(HaveProgram(Soffice)) << "LibreOffice is part of the set-up";
  for (const std::string first : {"2", "1"}) {
    TTempFolder folder;
    const std::string input = folder / "names.xlsx", output = folder / "saved.xlsx";
    ASSERT_TRUE(RunScript(folder, "legacy_formulas.py", {"names", input, first})) << ReadText(folder / "script.log");
    const auto theirs = LibreOfficeCells(folder, input, folder / "lo-in");
    ASSERT_EQ(theirs.size(), 6u) << "Region" << first << " first";
    TWorkbook book;
    TXlsxReader::LoadFromFile(book, input);
    TFormulaEvaluator evaluator(&book);
    evaluator.RecalculateAll();
    const TWorksheet& sheet = *book.GetSheet(0);
    const TCellAddress region1Row3 = TCellAddress::FromA1(first == "1" ? u"B3" : u"D3");
    EXPECT_EQ(CsvCell(theirs, region1Row3), "31");
    ExpectCellsShowCsv(sheet, theirs, 6, 4, "Region" + first + " first, ");
    TXlsxWriter::SaveToFile(book, output);
    const auto stored = StoredValues(folder, output, "names-values");
    ASSERT_EQ(stored.size(), 12u);
    const auto again = LibreOfficeCells(folder, output, folder / "lo-out");
    for (const auto& [ref, value] : stored) {
      const TCellAddress a = TCellAddress::FromA1(QdvTest::U16(ref));
      EXPECT_EQ(value, CsvCell(theirs, a)) << "Region" << first << " first, stored " << ref;
      EXPECT_EQ(CsvCell(again, a), value) << "Region" << first << " first, saved " << ref;
    }
  }
}

}  // namespace LegacyFormulasOutsideTestFile
