// LibreOffice reads the filters we save, the sheet's own and each table's, in ODS and in XLSX:
// its SUBTOTAL leaves out the rows each filter hides and counts the rows hidden by hand.

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "FilteredBook.hpp"
#include "OutsideTools.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Ods.Writer.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.SheetTable.hpp"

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

namespace FilterCriteriaOutsideTestFile {

using namespace Quadrivon;
using namespace OutsideTest;
using QdvTest::U16;
using QdvTest::U8;

const char16_t* const Fruits[] = {u"apple",   u"avocado", u"banana", u"cherry", u"berry",
                                  u"apricot", u"kiwi",    u"lemon",  u"mango",  u"papaya"};

// Three blocks of K (a fruit) and V (10..100): the sheet's own filter over A1:B11 keeping V > 50,
// table T over A13:B23 keeping the rows of one icon, table U over A25:B35 keeping K like "a*" or
// "*y"; each criterion kept as a file gives it, its rows hidden as the file had them.
void FillCriteriaBook(TWorkbook& ABook) {
  ABook.NewWorkbook();
  TWorksheet& s = *ABook.GetSheet(0);
  for (const int32_t top : {1, 13, 25}) {
    s.SetCellText({1, top}, u"K");
    s.SetCellText({2, top}, u"V");
    for (int32_t i = 0; i < 10; ++i) {
      s.SetCellText({1, top + 1 + i}, Fruits[i]);
      s.SetCellValue({2, top + 1 + i}, TCellValue::FromNumber((i + 1) * 10));
    }
  }
  s.AutoFilter().Enable(TCellRange::FromA1(u"A1:B11"));
  s.AutoFilter().SetColumnKept(
      2, {{u"customFilters", {}}, {{u"customFilter", {{u"operator", u"greaterThan"}, {u"val", u"50"}}}}});
  s.Tables().Add(std::make_unique<TSheetTable>(u"T", TCellRange::FromA1(u"A13:B23")));
  s.Tables().Add(std::make_unique<TSheetTable>(u"U", TCellRange::FromA1(u"A25:B35")));
  s.RefreshTableColumnNames();
  s.Tables().FindByName(u"T")->Filter().SetColumnKept(
      2, {{u"iconFilter", {{u"iconSet", u"3Arrows"}, {u"iconId", u"2"}}}, {}});
  s.Tables().FindByName(u"U")->Filter().SetColumnKept(
      1, {{u"customFilters", {}}, {{u"customFilter", {{u"val", u"a*"}}}, {u"customFilter", {{u"val", u"*y"}}}}});
  for (const int32_t row : {2, 3, 4, 5, 6, 17, 18, 19, 28, 32, 33, 34}) s.Sizing().SetRowHidden(row, true);
  s.AdoptFilterHiddenRows(&ABook.StyleSheet());
}

const std::vector<int> HiddenRows = {2, 3, 4, 5, 6, 17, 18, 19, 28, 32, 33, 34};

struct TTotal {
  const char* Formula;  // in column H, from row 1 on
  const char* Shows;
};

const TTotal Totals[] = {
    {"=SUBTOTAL(9,B2:B11)", "400"},  {"=SUBTOTAL(109,B2:B11)", "400"}, {"=SUBTOTAL(9,B14:B23)", "400"},
    {"=SUBTOTAL(102,B14:B23)", "7"}, {"=SUBTOTAL(9,B26:B35)", "280"},  {"=SUBTOTAL(3,A26:A35)", "6"},
};

nlohmann::json FiltersOf(const TTempFolder& AFolder, const std::string& AXlsx, const std::string& AName) {
  const std::string json = AFolder / (AName + ".json");
  if (!RunScript(AFolder, "filter_criteria.py", {json, AXlsx})) return {};
  return ReadJson(json)["Sheet1"];
}

// openpyxl finds every criterion in our XLSX as the file had it; LibreOffice leaves out of
// SUBTOTAL 1-11 the rows each criterion hides, through our XLSX and through our ODS (where the
// icon has no condition and its rows are marked filtered), and keeps the comparison of our ODS
// when it saves XLSX itself.
TEST(FiltersLibreOfficeOutside, EveryCriterionSurvivesOurSaves) {
  ASSERT_TRUE(HaveOpenpyxl()) << "openpyxl is part of the set-up";
  ASSERT_TRUE(HaveProgram(Soffice)) << "LibreOffice is part of the set-up";
  TTempFolder folder;
  TWorkbook book;
  FillCriteriaBook(book);
  TWorksheet& sheet = *book.GetSheet(0);
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(Totals)); ++i)
    sheet.SetCellValue({8, i + 1}, TCellValue::FromFormula(U16(Totals[i].Formula)));
  const std::string ods = folder / "criteria.ods", xlsx = folder / "criteria.xlsx";
  TOdsWriter::SaveToFile(book, ods);
  TXlsxWriter::SaveToFile(book, xlsx);
  TFormulaEvaluator evaluator(&book);
  evaluator.RecalculateAll();
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(Totals)); ++i)
    EXPECT_EQ(U8(sheet.GetEffectiveValue({8, i + 1}).ToDisplayString()), Totals[i].Shows) << Totals[i].Formula;

  const nlohmann::json ours = FiltersOf(folder, xlsx, "ours");
  ASSERT_TRUE(ours.is_object());
  EXPECT_EQ(ours["hidden"].get<std::vector<int>>(), HiddenRows);
  const nlohmann::json& own = ours["filters"]["sheet"]["columns"]["1"];
  EXPECT_EQ(own["kind"], "customFilters") << ours.dump();
  EXPECT_EQ(own["items"][0]["operator"], "greaterThan") << ours.dump();
  EXPECT_EQ(own["items"][0]["val"], "50") << ours.dump();
  const nlohmann::json& icon = ours["filters"]["T"]["columns"]["1"];
  EXPECT_EQ(icon["kind"], "iconFilter") << ours.dump();
  EXPECT_EQ(icon["iconSet"], "3Arrows") << ours.dump();
  EXPECT_EQ(icon["iconId"], 2) << ours.dump();
  const nlohmann::json& either = ours["filters"]["U"]["columns"]["0"];
  EXPECT_EQ(either["kind"], "customFilters") << ours.dump();
  EXPECT_EQ(either["and"], false) << ours.dump();
  ASSERT_EQ(either["items"].size(), 2u) << ours.dump();
  EXPECT_EQ(either["items"][1]["val"], "*y") << ours.dump();

  for (const std::string& file : {ods, xlsx}) {
    SCOPED_TRACE(file);
    const std::string ext = std::filesystem::path(file).extension().string().substr(1);
    const std::string out = folder / (ext + "-csv");
    std::filesystem::create_directories(out);
    ASSERT_TRUE(ConvertWithLibreOffice(folder, file, out, "csv"));
    const auto theirs = ReadCsv((std::filesystem::path(out) / "criteria.csv").string());
    for (std::size_t i = 0; i < std::size(Totals); ++i) {
      ASSERT_LT(i, theirs.size());
      ASSERT_GE(theirs[i].size(), 8u);
      EXPECT_EQ(theirs[i][7], Totals[i].Shows) << Totals[i].Formula;
    }
  }
  // LibreOffice's own XLSX of our ODS: the rows it shows, and the comparison kept.
  const std::string back = folder / "lo";
  std::filesystem::create_directories(back);
  ASSERT_TRUE(ConvertWithLibreOffice(folder, ods, back, "xlsx"));
  const nlohmann::json theirs = FiltersOf(folder, (std::filesystem::path(back) / "criteria.xlsx").string(), "theirs");
  ASSERT_TRUE(theirs.is_object());
  EXPECT_EQ(theirs["hidden"].get<std::vector<int>>(), HiddenRows) << theirs.dump();
  const nlohmann::json& kept = theirs["filters"]["sheet"]["columns"]["1"];
  EXPECT_EQ(kept["kind"], "customFilters") << theirs.dump();
  EXPECT_EQ(kept["items"][0]["operator"], "greaterThan") << theirs.dump();
}

}  // namespace FilterCriteriaOutsideTestFile
