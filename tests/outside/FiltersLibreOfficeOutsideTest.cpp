// LibreOffice reads the filters we save, the sheet's own and each table's, in ODS and in XLSX:
// its SUBTOTAL leaves out the rows each filter hides and counts the rows hidden by hand.

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "FilteredBook.hpp"
#include "OutsideTools.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Ods.Writer.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"

namespace FiltersLibreOfficeOutsideTestFile {

using namespace Quadrivon;
using namespace OutsideTest;
using QdvTest::U16;
using QdvTest::U8;

struct TCase {
  const char* Formula;  // in column F, from row 1 on
  const char* Shows;
  // XLSX has no mark for a row hidden by hand under a table's filter: LibreOffice takes every
  // hidden row there as filtered, so a total over one is compared through ODS only.
  bool ThroughXlsx;
};

const TCase Cases[] = {
    {"=SUBTOTAL(9,B2:B6)", "170", true},   {"=SUBTOTAL(109,B2:B6)", "170", true},
    {"=SUBTOTAL(9,B9:B12)", "2000", true}, {"=SUBTOTAL(102,B9:B12)", "2", true},
    {"=SUBTOTAL(9,B15:B17)", "48", false}, {"=SUBTOTAL(109,B15:B17)", "32", true},
    {"=SUBTOTAL(4,B2:B17)", "1100", true}, {"=SUBTOTAL(2,B2:B17)", "9", false},
    {"=SUM(B2:B17)", "4448", true},
};

TEST(FiltersLibreOfficeOutside, LibreOfficeLeavesOutWhatEachFilterHides) {
  ASSERT_TRUE(HaveProgram(Soffice)) << "LibreOffice is part of the set-up";
  TTempFolder folder;
  TWorkbook book;
  QdvTest::FillFilteredBook(book);
  TWorksheet& sheet = *book.GetSheet(0);
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(Cases)); ++i)
    sheet.SetCellValue({6, i + 1}, TCellValue::FromFormula(U16(Cases[i].Formula)));
  // Saved before any recalculation: LibreOffice computes every formula itself.
  const std::string ods = folder / "filters.ods", xlsx = folder / "filters.xlsx";
  TOdsWriter::SaveToFile(book, ods);
  TXlsxWriter::SaveToFile(book, xlsx);
  TFormulaEvaluator evaluator(&book);
  evaluator.RecalculateAll();
  for (const std::string& file : {ods, xlsx}) {
    SCOPED_TRACE(file);
    const std::string out = folder / (std::filesystem::path(file).extension().string().substr(1) + "-csv");
    std::filesystem::create_directories(out);
    ASSERT_TRUE(ConvertWithLibreOffice(folder, file, out, "csv"));
    const auto theirs = ReadCsv((std::filesystem::path(out) / "filters.csv").string());
    for (int32_t i = 0; i < static_cast<int32_t>(std::size(Cases)); ++i) {
      const std::size_t row = static_cast<std::size_t>(i);
      ASSERT_LT(row, theirs.size());
      ASSERT_GE(theirs[row].size(), 6u);
      if (file == ods || Cases[i].ThroughXlsx) {
        EXPECT_EQ(theirs[row][5], Cases[i].Shows) << Cases[i].Formula;
      }
      EXPECT_EQ(U8(sheet.GetEffectiveValue({6, i + 1}).ToDisplayString()), Cases[i].Shows) << Cases[i].Formula;
    }
  }
}

}  // namespace FiltersLibreOfficeOutsideTestFile
