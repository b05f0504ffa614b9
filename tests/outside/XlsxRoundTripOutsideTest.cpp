// A workbook made by another program survives our load and save: openpyxl reads the same
// comments, conditional formats, protection, names, print areas and formulas from our copy as
// from the original, whether openpyxl or LibreOffice wrote the original; and LibreOffice colours
// the same cells through the conditional formats of both.

#include <gtest/gtest.h>

#include <algorithm>

#include "OutsideTools.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"

namespace XlsxRoundTripOutsideTestFile {

using namespace Quadrivon;
using namespace OutsideTest;

namespace {

// What the demo does with "demo IN OUT": load, recalculate, save.
void RoundTrip(const std::string& AIn, const std::string& AOut) {
  TWorkbook book;
  TXlsxReader::LoadFromFile(book, AIn);
  TFormulaEvaluator evaluator(&book);
  evaluator.Reset();
  evaluator.RecalculateAll();
  TXlsxWriter::SaveToFile(book, AOut);
}

// Field by field, so a failure names the sheet and the part that differ.
void ExpectSameParts(const nlohmann::json& AExpected, const nlohmann::json& AActual) {
  for (const char* key : {"names", "workbookProtection", "links"}) EXPECT_EQ(AExpected[key], AActual[key]) << key;
  ASSERT_EQ(AExpected["sheets"].size(), AActual["sheets"].size());
  for (const auto& [sheet, parts] : AExpected["sheets"].items())
    for (const auto& [part, value] : parts.items())
      EXPECT_EQ(value, AActual["sheets"][sheet][part]) << sheet << ' ' << part;
}

nlohmann::json Dump(const TTempFolder& AFolder, const std::string& APackage) {
  const std::string json = APackage + ".json";
  if (!RunScript(AFolder, "xlsx_roundtrip.py", {"dump", APackage, json})) return {};
  return ReadJson(json);
}

// The background colour of every table cell of LibreOffice's HTML export, in document order.
std::vector<std::string> CellBackgrounds(const std::string& AHtml) {
  const std::string html = ReadText(AHtml);
  std::vector<std::string> colours;
  for (std::size_t at = html.find("<td"); at != std::string::npos; at = html.find("<td", at + 3)) {
    const std::size_t end = html.find('>', at);
    const std::string tag = html.substr(at, end - at);
    const std::size_t bg = tag.find("bgcolor=\"");
    colours.push_back(bg == std::string::npos ? "" : tag.substr(bg + 9, 7));
  }
  return colours;
}

void SkipWithoutTools(bool ANeedsLibreOffice) {
  if (!HaveOpenpyxl()) GTEST_SKIP() << "openpyxl under " << Python << " is missing";
  if (ANeedsLibreOffice && !HaveProgram(Soffice)) GTEST_SKIP() << Soffice << " is missing";
}

}  // namespace

TEST(XlsxRoundTripOutside, OpenpyxlReadsTheSamePartsFromOurCopy) {
  SkipWithoutTools(false);
  TTempFolder folder;
  const std::string in = folder / "in.xlsx", out = folder / "out.xlsx";
  ASSERT_TRUE(RunScript(folder, "xlsx_roundtrip.py", {"write", in}));
  RoundTrip(in, out);
  const nlohmann::json expected = Dump(folder, in);
  ASSERT_FALSE(expected.is_null());
  // The sample must hold what it claims, or an empty dump would pass.
  EXPECT_EQ(expected["sheets"]["Main"]["rules"].size(), 12u);
  EXPECT_EQ(expected["sheets"]["Main"]["comments"].size(), 2u);
  EXPECT_EQ(expected["links"], 1);
  ExpectSameParts(expected, Dump(folder, out));
}

TEST(XlsxRoundTripOutside, LibreOfficeWorkbookKeepsItsPartsAndColours) {
  SkipWithoutTools(true);
  TTempFolder folder;
  const std::string made = folder / "made.xlsx";
  ASSERT_TRUE(RunScript(folder, "xlsx_roundtrip.py", {"write", made}));
  fs::create_directories(folder / "lo");
  ASSERT_TRUE(ConvertWithLibreOffice(folder, made, folder / "lo"));
  const std::string in = (fs::path(folder / "lo") / "made.xlsx").string(), out = folder / "ours.xlsx";
  RoundTrip(in, out);
  const nlohmann::json expected = Dump(folder, in);
  ASSERT_FALSE(expected.is_null());
  EXPECT_GE(expected["sheets"]["Main"]["rules"].size(), 10u);
  ExpectSameParts(expected, Dump(folder, out));

  fs::create_directories(folder / "html-in");
  fs::create_directories(folder / "html-out");
  ASSERT_TRUE(ConvertWithLibreOffice(folder, in, folder / "html-in", "html"));
  ASSERT_TRUE(ConvertWithLibreOffice(folder, out, folder / "html-out", "html"));
  const std::vector<std::string> before = CellBackgrounds((fs::path(folder / "html-in") / "made.html").string());
  EXPECT_GT(std::count_if(before.begin(), before.end(), [](const std::string& C) { return !C.empty(); }), 40);
  EXPECT_EQ(before, CellBackgrounds((fs::path(folder / "html-out") / "ours.html").string()));
}

}  // namespace XlsxRoundTripOutsideTestFile
