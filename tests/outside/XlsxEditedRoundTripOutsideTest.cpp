// A workbook another program wrote, read by us, edited in one cell and saved: openpyxl reads the
// chart's named source with its cache renewed, the chart's title still linked to its cell and the
// chart sheet's view and page as written, and the pivot table's layout and fields as written;
// LibreOffice places the note's box where it stood.

#include <gtest/gtest.h>

#include <regex>

#include "../xlsx/XlsxEditedFixtures.hpp"
#include "OutsideTools.hpp"
#include "Quadrivon.Chart.Data.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.Workbook.hpp"

namespace XlsxEditedRoundTripOutsideTestFile {

using namespace Quadrivon;
using namespace OutsideTest;

namespace {

// The source written by openpyxl, and ours: read, B2 set to 10, charts read again, saved.
void WriteBoth(const TTempFolder& AFolder, const std::string& ASource, const std::string& AOurs) {
  ASSERT_TRUE(RunScript(AFolder, "xlsx_edited_roundtrip.py", {"write", ASource}));
  TWorkbook book;
  TXlsxReader::LoadFromFile(book, ASource);
  book.GetSheet(0)->SetCellValue(TCellAddress::FromA1(u"B2"), TCellValue::FromNumber(10));
  RefreshSheetCharts(&book);
  TXlsxWriter::SaveToFile(book, AOurs);
}

}  // namespace

TEST(XlsxEditedRoundTripOutside, OpenpyxlReadsTheChartsAndTheChartSheetAsWritten) {
  if (!HaveOpenpyxl()) GTEST_SKIP() << "openpyxl is not installed";
  TTempFolder folder;
  const std::string source = folder / "source.xlsx", ours = folder / "ours.xlsx", json = folder / "ours.json";
  WriteBoth(folder, source, ours);
  ASSERT_TRUE(RunScript(folder, "xlsx_edited_roundtrip.py", {"read", ours, json}));
  const nlohmann::json read = ReadJson(json);
  ASSERT_EQ(read["charts"].size(), 2u) << read.dump();
  for (const nlohmann::json& chart : read["charts"]) {
    EXPECT_EQ(chart["values"], "[0]!Sales");
    EXPECT_EQ(chart["count"], 2);
    EXPECT_EQ(chart["cache"], nlohmann::json::parse("[10.0, 2.0]"));
    EXPECT_EQ(chart["title"], "Data!$D$1");
  }
  EXPECT_EQ(read["chartsheet"], nlohmann::json::parse(R"({"zoomScale": 85, "zoomToFit": true, "left": 0.3,
      "orientation": "landscape", "paperSize": 9, "header": "Quarterly"})"));
}

TEST(XlsxEditedRoundTripOutside, LibreOfficePlacesTheNoteWhereItStood) {
  if (!HaveOpenpyxl() || !HaveProgram(Soffice)) GTEST_SKIP() << "openpyxl or LibreOffice is not installed";
  TTempFolder folder;
  const std::string source = folder / "source.xlsx", ours = folder / "ours.xlsx";
  WriteBoth(folder, source, ours);
  // The note's box as LibreOffice places it: its size and its place.
  const auto box = [&](const std::string& AFile) {
    const std::string outDir = folder / "fods";
    if (!ConvertWithLibreOffice(folder, AFile, outDir, "fods")) return std::string();
    const std::string text = ReadText(outDir + "/" + fs::path(AFile).stem().string() + ".fods");
    std::smatch m;
    if (!std::regex_search(text, m, std::regex("<office:annotation [^>]*>"))) return std::string("(no note)");
    std::string found;
    for (const char* name : {"svg:width", "svg:height", "svg:x", "svg:y"}) {
      std::smatch v;
      const std::string element = m.str();
      if (std::regex_search(element, v, std::regex(std::string(name) + "=\"([^\"]*)\"")))
        found += std::string(name) + "=" + v.str(1) + " ";
    }
    return found;
  };
  const std::string before = box(source), after = box(ours);
  ASSERT_NE(before.find("svg:width"), std::string::npos) << before;
  EXPECT_EQ(after, before);
}

TEST(XlsxEditedRoundTripOutside, OpenpyxlReadsThePivotLayoutAsWritten) {
  if (!HaveOpenpyxl()) GTEST_SKIP() << "openpyxl is not installed";
  TTempFolder folder;
  const std::string source = folder / "pivot.xlsx", ours = folder / "ours.xlsx", json = folder / "pivot.json";
  const std::vector<uint8_t> bytes = XlsxTest::MakeZip(XlsxTest::PivotPackage());
  std::ofstream(source, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  TWorkbook book;
  TXlsxReader::LoadFromFile(book, source);
  book.GetSheet(0)->SetCellValue(TCellAddress::FromA1(u"B2"), TCellValue::FromNumber(6));
  TXlsxWriter::SaveToFile(book, ours);
  ASSERT_TRUE(RunScript(folder, "xlsx_edited_roundtrip.py", {"pivot", ours, json}));
  EXPECT_EQ(ReadJson(json), nlohmann::json::parse(R"({"compact": false, "compactData": false, "outline": true,
      "dataOnRows": true, "dataCaption": "Werte", "indent": 2, "style": false, "field": {"name": "Area",
      "compact": false, "outline": false, "subtotalTop": false, "sortType": "descending",
      "defaultSubtotal": false}})"));
}

}  // namespace XlsxEditedRoundTripOutsideTestFile
