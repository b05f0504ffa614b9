// A workbook in the 1904 date system written by openpyxl: we show the dates openpyxl reads,
// compute the date formulas in that system, and our saved copy still opens in the 1904 system
// with the same dates.

#include <gtest/gtest.h>

#include "OutsideTools.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.Workbook.hpp"

namespace Date1904OutsideTestFile {

using namespace Quadrivon;
using namespace OutsideTest;
using QdvTest::U8;
using json = nlohmann::json;

TEST(Date1904Outside, OpenpyxlWorkbookShowsSameDatesAndSavesIn1904System) {
  if (!HaveOpenpyxl()) GTEST_SKIP() << "openpyxl under " << Python << " is missing";
  TTempFolder folder;
  const std::string written = folder / "dates1904.xlsx";
  const std::string expectedJson = folder / "expected.json";
  // The script writes the workbook and the expected values together, so the expectations do not
  // come from our own reader.
  ASSERT_TRUE(RunScript(folder, "date1904.py", {"write", written, expectedJson}));
  const json expected = ReadJson(expectedJson);

  TWorkbook book;
  TXlsxReader::LoadFromFile(book, written);
  // Stops here if the flag was lost: the same serial number means days 1,462 apart in the two
  // systems, so every later date would be wrong.
  ASSERT_TRUE(book.Date1904());
  TFormulaEvaluator evaluator(&book);
  // openpyxl stores formulas without results, so this fills the cached values the formula loop
  // requires.
  evaluator.RecalculateAll();
  const TWorksheet& sheet = *book.GetSheet(0);
  const TQuadrivonStyleSheet* styles = &book.StyleSheet();

  // Compares the displayed text, which depends on the cell's number format as well as on its
  // serial number.
  for (const auto& [ref, date] : expected.at("dates").items())
    EXPECT_EQ(U8(sheet.GetDisplayText(TCellAddress::FromA1(QdvTest::U16(ref)), styles)), date.get<std::string>())
        << ref;
  for (const auto& [ref, want] : expected.at("formulas").items()) {
    const TCellAddress address = TCellAddress::FromA1(QdvTest::U16(ref));
    const TCell cell = sheet.GetCell(address);
    ASSERT_TRUE(cell.HasCachedValue) << ref;
    // The type in the JSON chooses the check: a number is compared exactly with the cached value,
    // a string with the text the cell shows.
    if (want.is_number()) {
      ASSERT_EQ(cell.CachedValue.Kind, cvkNumber) << ref << " " << U8(cell.CachedValue.ToDisplayString());
      EXPECT_EQ(cell.CachedValue.Number, want.get<double>()) << ref;
    } else {
      // A date shown as yyyy-mm-dd, or TEXT's own text.
      EXPECT_EQ(U8(sheet.GetDisplayText(address, styles)), want.get<std::string>()) << ref;
    }
  }

  const std::string saved = folder / "saved.xlsx";
  TXlsxWriter::SaveToFile(book, saved);
  const std::string reportJson = folder / "report.json";
  ASSERT_TRUE(RunScript(folder, "date1904.py", {"check", saved, reportJson}));
  const json report = ReadJson(reportJson);
  EXPECT_TRUE(report.at("epoch1904").get<bool>());
  // The original goes through the same check, so both date lists are openpyxl's reading in the
  // same form and any difference comes from our load and save.
  ASSERT_TRUE(RunScript(folder, "date1904.py", {"check", written, folder / "original.json"}));
  EXPECT_EQ(report.at("dates"), ReadJson(folder / "original.json").at("dates"));
}

}  // namespace Date1904OutsideTestFile
