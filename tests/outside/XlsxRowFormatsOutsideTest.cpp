// A sheet whose rows carry formats and heights of their own (one height without customHeight, as
// the row's contents gave it), with cells of the default format inside a formatted row and a
// formatted column, written by openpyxl, loaded, edited in one cell and saved by us: openpyxl reads
// back the same row formats, row heights and cell formats as from the original.

#include <gtest/gtest.h>

#include "OutsideTools.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"

namespace XlsxRowFormatsOutsideTestFile {

using namespace Quadrivon;
using namespace OutsideTest;

TEST(XlsxRowFormatsOutside, RowFormatsAndHeightsSurviveAnEdit) {
  if (!HaveOpenpyxl()) GTEST_SKIP() << "openpyxl is not installed";
  TTempFolder folder;
  const std::string source = folder / "openpyxl.xlsx", ours = folder / "ours.xlsx";
  ASSERT_TRUE(RunScript(folder, "xlsx_row_formats.py", {"write", source}));
  TWorkbook book;
  std::vector<std::string> messages;
  TXlsxReader::LoadFromFile(book, source, {}, &messages);
  for (const std::string& m : messages) ADD_FAILURE() << m;
  book.GetSheet(0)->SetCellValue(TCellAddress::Create(1, 10), TCellValue::FromNumber(2));
  TXlsxWriter::SaveToFile(book, ours);

  const std::string beforeJson = folder / "before.json", afterJson = folder / "after.json";
  ASSERT_TRUE(RunScript(folder, "xlsx_row_formats.py", {"read", source, beforeJson}));
  ASSERT_TRUE(RunScript(folder, "xlsx_row_formats.py", {"read", ours, afterJson}));
  const nlohmann::json before = ReadJson(beforeJson), after = ReadJson(afterJson);
  // What the fixture holds, so that one that lost its rows cannot pass.
  ASSERT_EQ(before["rows"]["2"]["fill"], "FFFFFF00");
  ASSERT_EQ(before["rows"]["4"]["format"], "0.00%");
  ASSERT_EQ(before["rows"]["6"]["fill"], "FF0000FF");
  ASSERT_EQ(before["rows"]["9"]["height"], 30.0);
  ASSERT_EQ(before["cells"]["C8"], nlohmann::json::parse(R"([null, "General"])"));
  for (const auto& [row, entry] : before["rows"].items()) EXPECT_EQ(after["rows"][row], entry) << "row " << row;
  EXPECT_EQ(after["cells"], before["cells"]);
}

}  // namespace XlsxRowFormatsOutsideTestFile
