// What only the newer parts of the format carry survives our load and save as LibreOffice sees it:
// LibreOffice's own rewrite of our file keeps the data bar's negative fill and axis colours, the
// note shown all the time, the time validation and the custom property, as its rewrite of the
// original does. Rows inserted above the data bar move its newer form with it, and openpyxl still
// opens the file.

#include <gtest/gtest.h>

#include "OutsideTools.hpp"
#include "Quadrivon.IO.Package.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"

namespace XlsxSheetExtrasOutsideTestFile {

using namespace Quadrivon;
using namespace OutsideTest;

std::string PartOf(const std::string& AFile, const std::string& AName) {
  const std::string text = ReadText(AFile);
  TXlsxArchive archive(std::vector<uint8_t>(text.begin(), text.end()));
  const std::vector<uint8_t> bytes = archive.ReadPart(AName);
  return std::string(bytes.begin(), bytes.end());
}

// What LibreOffice wrote of the pieces we look for, part by part.
std::vector<bool> Seen(const std::string& AFile) {
  const std::string sheet = PartOf(AFile, "xl/worksheets/sheet1.xml");
  std::string vml;
  for (const char* name : {"xl/drawings/vmlDrawing1.vml", "xl/drawings/vmlDrawing2.vml"}) vml += PartOf(AFile, name);
  return {sheet.find("negativeFillColor rgb=\"FFFF0000\"") != std::string::npos,
          sheet.find("axisColor rgb=\"FF00AA00\"") != std::string::npos,
          sheet.find("type=\"time\"") != std::string::npos, vml.find("x:Visible") != std::string::npos,
          PartOf(AFile, "docProps/custom.xml").find("Acme") != std::string::npos};
}

TEST(XlsxSheetExtrasOutside, LibreOfficeReadsFromOursWhatItReadsFromTheOriginal) {
  if (!HaveProgram(Soffice)) GTEST_SKIP() << "LibreOffice is not installed";
  TTempFolder folder;
  const std::string source = folder / "original.xlsx", ours = folder / "ours.xlsx";
  ASSERT_TRUE(RunScript(folder, "xlsx_sheet_extras.py", {"write", source}));
  // Loaded and saved twice: a second save keeps what the first one kept.
  for (const std::string& from : {source, ours}) {
    TWorkbook book;
    std::vector<std::string> messages;
    TXlsxReader::LoadFromFile(book, from, {}, &messages);
    for (const std::string& m : messages) ADD_FAILURE() << m;
    TXlsxWriter::SaveToFile(book, ours);
  }
  const std::string theirs = folder / "lo-original", again = folder / "lo-ours";
  ASSERT_TRUE(ConvertWithLibreOffice(folder, source, theirs));
  ASSERT_TRUE(ConvertWithLibreOffice(folder, ours, again));
  const std::vector<bool> expected = Seen(theirs + "/original.xlsx");
  // What the fixture holds, so that a fixture LibreOffice does not understand cannot pass.
  EXPECT_EQ(expected, std::vector<bool>(5, true));
  EXPECT_EQ(Seen(again + "/ours.xlsx"), expected);
}

TEST(XlsxSheetExtrasOutside, DataBarMovesWithInsertedRows) {
  if (!HaveProgram(Soffice) || !HaveOpenpyxl()) GTEST_SKIP() << "LibreOffice or openpyxl is not installed";
  TTempFolder folder;
  const std::string source = folder / "original.xlsx", ours = folder / "shifted.xlsx";
  ASSERT_TRUE(RunScript(folder, "xlsx_sheet_extras.py", {"write", source}));
  TWorkbook book;
  TXlsxReader::LoadFromFile(book, source);
  book.InsertRows(0, 1, 2);
  TXlsxWriter::SaveToFile(book, ours);
  ASSERT_TRUE(RunScript(folder, "xlsx_sheet_extras.py", {"ranges", ours}));
  EXPECT_EQ(ReadText(folder / "script.log"), "A3:A12\n");
  const std::string converted = folder / "lo";
  ASSERT_TRUE(ConvertWithLibreOffice(folder, ours, converted));
  const std::string sheet = PartOf(converted + "/shifted.xlsx", "xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("negativeFillColor rgb=\"FFFF0000\""), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("<xm:sqref>A3:A12</xm:sqref>"), std::string::npos) << sheet;
  EXPECT_EQ(sheet.find("<xm:sqref>A1:A10</xm:sqref>"), std::string::npos) << sheet;
}

}  // namespace XlsxSheetExtrasOutsideTestFile
