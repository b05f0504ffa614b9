// The XLSX reader against openpyxl: packages written by openpyxl itself and by LibreOffice
// headless (from a CSV file and a flat ODS document in tests/data/outside) are read by both,
// and every field openpyxl reports must be what we read.

#include <gtest/gtest.h>

#include <functional>
#include <iostream>

#include "OpenpyxlComparison.hpp"
#include "OutsideTools.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"

namespace XlsxReaderOracleTestFile {

using namespace Quadrivon;
using namespace OutsideTest;

namespace {

std::string Fixture(const char* AName) { return std::string(QDV_TEST_DATA_DIR) + "/outside/" + AName; }

// Dumps APackage with openpyxl, reads it ourselves and compares; returns the fields compared.
int32_t CompareWithOpenpyxl(const TTempFolder& AFolder, const std::string& APackage) {
  const std::string dump = AFolder / "openpyxl.json";
  if (!RunScript(AFolder, "xlsx_features.py", {"dump", APackage, dump})) return 0;
  TWorkbook book;
  TXlsxReader::LoadFromFile(book, APackage);
  TOpenpyxlComparison comparison(book);
  comparison.CompareWorkbook(ReadJson(dump));
  std::cout << "[ oracle ] " << fs::path(APackage).filename().string() << ": " << comparison.Agreeing() << " of "
            << comparison.Compared() << " fields agree with openpyxl\n";
  EXPECT_TRUE(comparison.Mismatches().empty()) << comparison.Report();
  return comparison.Compared();
}

void ChangeCell(TWorkbook& ABook, int32_t ASheet, const char16_t* ARef, const std::function<void(TCell&)>& AChange) {
  TWorksheet& sheet = *ABook.GetSheet(ASheet);
  const TCellAddress address = TCellAddress::FromA1(ARef);
  TCell cell = sheet.GetCell(address);
  AChange(cell);
  sheet.SetCell(address, cell);
}

void SkipWithoutOpenpyxl() {
  if (!HaveOpenpyxl()) GTEST_SKIP() << "openpyxl under " << Python << " is missing";
}

}  // namespace

TEST(XlsxReaderOracle, WorkbookWrittenByOpenpyxl) {
  SkipWithoutOpenpyxl();
  TTempFolder folder;
  const std::string package = folder / "features.xlsx";
  ASSERT_TRUE(RunScript(folder, "xlsx_features.py", {"write", package}));
  // Enough fields that a dump which silently lost its cells or parts cannot pass.
  EXPECT_GT(CompareWithOpenpyxl(folder, package), 1000);
}

// LibreOffice reads the CSV as UTF-8 with commas and double quotes (its filter options 44,34,76).
TEST(XlsxReaderOracle, WorkbookLibreOfficeWroteFromCsv) {
  SkipWithoutOpenpyxl();
  if (!HaveProgram(Soffice)) GTEST_SKIP() << Soffice << " is missing";
  TTempFolder folder;
  ASSERT_TRUE(ConvertWithLibreOffice(folder, Fixture("basic.csv"), folder.Path().string(), "xlsx", "CSV:44,34,76,1"));
  EXPECT_GT(CompareWithOpenpyxl(folder, folder / "basic.xlsx"), 300);
}

TEST(XlsxReaderOracle, WorkbookLibreOfficeWroteFromFlatOds) {
  SkipWithoutOpenpyxl();
  if (!HaveProgram(Soffice)) GTEST_SKIP() << Soffice << " is missing";
  TTempFolder folder;
  ASSERT_TRUE(ConvertWithLibreOffice(folder, Fixture("styled.fods"), folder.Path().string()));
  EXPECT_GT(CompareWithOpenpyxl(folder, folder / "styled.xlsx"), 300);
}

// The comparison itself must see a workbook that differs from the file: each row spoils one
// thing after loading, and the comparison has to name it.
TEST(XlsxReaderOracle, ComparisonNamesWhatWeReadWrong) {
  SkipWithoutOpenpyxl();
  TTempFolder folder;
  const std::string package = folder / "features.xlsx", dump = folder / "openpyxl.json";
  ASSERT_TRUE(RunScript(folder, "xlsx_features.py", {"write", package}));
  ASSERT_TRUE(RunScript(folder, "xlsx_features.py", {"dump", package, dump}));
  const nlohmann::json expected = ReadJson(dump);
  const struct {
    const char* Mismatch;
    std::function<void(TWorkbook&)> Spoil;
  } cases[] = {
      {"Values!A2 value", [](TWorkbook& B) { ChangeCell(B, 0, u"A2", [](TCell& C) { C.Value.Number = 43; }); }},
      {"Values!B1 value",
       [](TWorkbook& B) { ChangeCell(B, 0, u"B1", [](TCell& C) { C.Value = TCellValue::FromFormula(u"=A2*3"); }); }},
      {"Styles!A1 font bold",
       [](TWorkbook& B) {
         ChangeCell(B, 1, u"A1", [&](TCell& C) {
           C.FormatOverride = B.GetSheet(1)->ResolveFormat(TCellAddress::FromA1(u"A1"), &B.StyleSheet());
           C.FormatOverride.Font.Bold = false;
           C.HasFormatOverride = true;
         });
       }},
      {"Values merges", [](TWorkbook& B) { B.GetSheet(0)->Merges().Add(TMergedRange::Create(1, 20, 2, 20)); }},
      {"Styles validation count", [](TWorkbook& B) { B.GetSheet(1)->Validations().Clear(); }},
      {"Values column A width", [](TWorkbook& B) { B.GetSheet(0)->Sizing().SetColWidthChars(1, 10); }},
      {"Values row 12 hidden", [](TWorkbook& B) { B.GetSheet(0)->Sizing().SetRowHidden(12, false); }},
      {"Values!H1 hyperlink", [](TWorkbook& B) { B.GetSheet(0)->ClearHyperlink(8, 1); }},
      {"Secret state", [](TWorkbook& B) { B.GetSheet(3)->SetVisibility(svVisible); }},
      {"name MyConst", [](TWorkbook& B) { B.SetNamedFormula(u"MyConst", u"6"); }},
      {"Data title rows", [](TWorkbook& B) { B.GetSheet(2)->PageSetup().SetTitleRows(1, 3); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Mismatch);
    TWorkbook book;
    TXlsxReader::LoadFromFile(book, package);
    c.Spoil(book);
    TOpenpyxlComparison comparison(book);
    comparison.CompareWorkbook(expected);
    EXPECT_NE(comparison.Report().find(c.Mismatch), std::string::npos) << comparison.Report();
  }
}

}  // namespace XlsxReaderOracleTestFile
