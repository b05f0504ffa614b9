// A workbook whose Normal style has a font of its own (with its family, character set and theme
// scheme, as has the font of a cell beside the edited one), with named cell styles, styled column spans
// to the sheet's last column and a base column width, loaded, edited and saved by us: openpyxl
// reads back the same Normal font, named styles and spans, LibreOffice the same fonts and column
// widths in pixels as from the original, and the saved file is about as large as the original.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "OutsideTools.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"

namespace XlsxNamedStylesOutsideTestFile {

using namespace Quadrivon;
using namespace OutsideTest;

namespace {

// What LibreOffice shows for a file, from its flat ODS export.
nlohmann::json LibreOfficeView(const TTempFolder& AFolder, const std::string& AFile, const std::string& AName) {
  const std::string dir = AFolder / ("lo-" + AName);
  if (!ConvertWithLibreOffice(AFolder, AFile, dir, "fods")) return {};
  const std::string json = AFolder / ("lo-" + AName + ".json");
  const std::string fods = dir + "/" + std::filesystem::path(AFile).stem().string() + ".fods";
  if (!RunScript(AFolder, "xlsx_named_styles.py", {"lo", fods, json})) return {};
  return ReadJson(json);
}

}  // namespace

TEST(XlsxNamedStylesOutside, NormalFontNamedStylesAndColumnSpansSurviveAnEdit) {
  if (!HaveOpenpyxl()) GTEST_SKIP() << "openpyxl is not installed";
  TTempFolder folder;
  const std::string source = folder / "openpyxl.xlsx", ours = folder / "ours.xlsx";
  ASSERT_TRUE(RunScript(folder, "xlsx_named_styles.py", {"write", source}));
  TWorkbook book;
  std::vector<std::string> messages;
  TXlsxReader::LoadFromFile(book, source, {}, &messages);
  for (const std::string& m : messages) ADD_FAILURE() << m;
  book.GetSheet(0)->SetCellValue(TCellAddress::Create(3, 2), TCellValue::FromNumber(42));
  TXlsxWriter::SaveToFile(book, ours);

  const std::string beforeJson = folder / "before.json", afterJson = folder / "after.json";
  ASSERT_TRUE(RunScript(folder, "xlsx_named_styles.py", {"read", source, beforeJson}));
  ASSERT_TRUE(RunScript(folder, "xlsx_named_styles.py", {"read", ours, afterJson}));
  const nlohmann::json before = ReadJson(beforeJson), after = ReadJson(afterJson);
  // What the fixture holds, so that one that lost its styles cannot pass.
  ASSERT_EQ(before["normal"], nlohmann::json::parse(R"(["Century Gothic", 9.0, false])"));
  ASSERT_EQ(before["styles"].size(), 6u);
  EXPECT_EQ(after["normal"], before["normal"]);
  EXPECT_EQ(after["font0"], before["normal"]);
  // The fonts' family, character set and theme scheme, of the Normal font and of a cell font.
  ASSERT_EQ(before["normal_details"], nlohmann::json::parse(R"([2.0, 0, "minor"])"));
  ASSERT_EQ(before["cell_font"], nlohmann::json::parse(R"(["Cambria", 12.0, false, 1.0, 161, "major"])"));
  EXPECT_EQ(after["normal_details"], before["normal_details"]);
  EXPECT_EQ(after["font0_details"], before["normal_details"]);
  EXPECT_EQ(after["cell_font"], before["cell_font"]);
  EXPECT_EQ(after["styles"], before["styles"]);
  ASSERT_EQ(before["sheets"].size(), 7u);
  for (const auto& [name, sheet] : before["sheets"].items()) {
    EXPECT_EQ(after["sheets"][name]["cells"], sheet["cells"]) << name;
    EXPECT_EQ(after["sheets"][name]["spans"], sheet["spans"]) << name;
    EXPECT_EQ(after["sheets"][name]["base"], 10) << name;
  }
  // Each sheet part holds the span as one element with its style.
  ASSERT_EQ(after["cols"].size(), 7u);
  const std::regex span(R"(<col min="6" max="16384" width="13" customWidth="1" style="\d+"/>)");
  for (const auto& [part, cols] : after["cols"].items()) {
    ASSERT_EQ(cols.size(), 2u) << part;
    EXPECT_TRUE(std::regex_match(cols[1].get<std::string>(), span)) << part << ": " << cols[1];
  }
  // Seven sheets of spans cost about what they cost in the original.
  const auto sourceSize = static_cast<double>(std::filesystem::file_size(source));
  const auto oursSize = static_cast<double>(std::filesystem::file_size(ours));
  EXPECT_LT(oursSize, sourceSize * 1.1) << oursSize << " bytes against " << sourceSize;
}

TEST(XlsxNamedStylesOutside, LibreOfficeShowsTheSameFontsAndColumnWidths) {
  if (!HaveOpenpyxl() || !HaveProgram(Soffice)) GTEST_SKIP() << "openpyxl or LibreOffice is not installed";
  TTempFolder folder;
  const std::string source = folder / "openpyxl.xlsx", ours = folder / "ours.xlsx";
  ASSERT_TRUE(RunScript(folder, "xlsx_named_styles.py", {"write", source}));
  TWorkbook book;
  TXlsxReader::LoadFromFile(book, source);
  book.GetSheet(0)->SetCellValue(TCellAddress::Create(3, 2), TCellValue::FromNumber(42));
  TXlsxWriter::SaveToFile(book, ours);
  const nlohmann::json original = LibreOfficeView(folder, source, "original");
  const nlohmann::json saved = LibreOfficeView(folder, ours, "ours");
  ASSERT_FALSE(original.is_null());
  ASSERT_EQ(original["default"][0], "Century Gothic");
  ASSERT_EQ(original["styles"]["Heading 1"], nlohmann::json::parse(R"(["Century Gothic", "15pt", "bold"])"));
  EXPECT_EQ(saved["default"], original["default"]);
  EXPECT_EQ(saved["styles"], original["styles"]);
  // Columns A and C-E at the base width, B at 20 characters, F to the last column at 13.
  ASSERT_EQ(original["columns"], 16384);
  EXPECT_EQ(saved["widths"], original["widths"]);
  EXPECT_EQ(saved["last"], original["last"]);
  EXPECT_EQ(saved["columns"], original["columns"]);
}

}  // namespace XlsxNamedStylesOutsideTestFile
