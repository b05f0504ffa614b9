// Objects and charts of another program's workbook through our load and save: openpyxl reads the
// shapes, the connector and the group back (one shape stood behind a markup-compatibility block),
// and LibreOffice draws the chart we kept untouched with the same texts as in the original file,
// whose labels lean on the defaults it assumes for the program that wrote it; and openpyxl reads
// the notes of a sheet whose legacy drawing also holds a button.

#include <gtest/gtest.h>

#include <algorithm>

#include "OutsideTools.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"

namespace XlsxKeptObjectsOutsideTestFile {

using namespace Quadrivon;
using namespace OutsideTest;

TEST(XlsxKeptObjectsOutside, OpenpyxlReadsTheShapesBack) {
  if (!HaveOpenpyxl()) GTEST_SKIP() << "openpyxl is not installed";
  TTempFolder folder;
  const std::string source = folder / "source.xlsx", ours = folder / "ours.xlsx", json = folder / "ours.json";
  ASSERT_TRUE(RunScript(folder, "xlsx_kept_objects.py", {"write", source}));
  TWorkbook book;
  TXlsxReader::LoadFromFile(book, source);
  book.GetSheet(0)->SetCellValue(TCellAddress::FromA1(u"B2"), TCellValue::FromNumber(35));
  TXlsxWriter::SaveToFile(book, ours);
  ASSERT_TRUE(RunScript(folder, "xlsx_kept_objects.py", {"read", ours, json}));
  const nlohmann::json seen = ReadJson(json);
  auto shapes = seen["shapes"].get<std::vector<std::string>>();
  std::sort(shapes.begin(), shapes.end());
  EXPECT_EQ(shapes, (std::vector<std::string>{"Label", "Note box"})) << seen.dump();
  EXPECT_EQ(seen["connectors"].size(), 1u) << seen.dump();
  ASSERT_EQ(seen["groups"].size(), 1u) << seen.dump();
  EXPECT_EQ(seen["groups"][0]["name"], "Pair");
  EXPECT_EQ(seen["groups"][0]["members"], (nlohmann::json{"Left", "Right"}));
  EXPECT_EQ(seen["charts"], 1);
}

// Notes beside a button in one legacy drawing: after an edit of the notes and our save, openpyxl
// reads the notes as the model holds them, and can write them into the drawing we wrote.
TEST(XlsxKeptObjectsOutside, OpenpyxlReadsNotesBesideAKeptButton) {
  if (!HaveOpenpyxl()) GTEST_SKIP() << "openpyxl is not installed";
  TTempFolder folder;
  const std::string source = folder / "source.xlsx", ours = folder / "ours.xlsx", json = folder / "ours.json";
  ASSERT_TRUE(RunScript(folder, "xlsx_notes_beside_button.py", {"write", source}));
  TWorkbook book;
  TXlsxReader::LoadFromFile(book, source);
  ASSERT_EQ(book.GetSheet(0)->Comments().Count(), 2);
  book.GetSheet(0)->Comments().ClearComment(2, 2);
  book.GetSheet(0)->Comments().SetComment(3, 3, u"Bo", u"third");
  TXlsxWriter::SaveToFile(book, ours);
  ASSERT_TRUE(RunScript(folder, "xlsx_notes_beside_button.py", {"read", ours, json}));
  const nlohmann::json seen = ReadJson(json);
  const nlohmann::json expected = nlohmann::json::parse(
      R"([{"cell": "A1", "author": "Ann", "text": "first"}, {"cell": "C3", "author": "Bo", "text": "third"}])");
  EXPECT_EQ(seen["notes"], expected) << seen.dump();
  EXPECT_EQ(seen["notes_again"], expected) << seen.dump();
}

TEST(XlsxKeptObjectsOutside, LibreOfficeDrawsAKeptChartAsBefore) {
  if (!HaveProgram(Python) || !HaveProgram(Soffice) || !HaveProgram("/usr/bin/pdftotext"))
    GTEST_SKIP() << "Python, LibreOffice or pdftotext is not installed";
  TTempFolder folder;
  const std::string source = folder / "source.xlsx", ours = folder / "ours.xlsx";
  ASSERT_TRUE(RunScript(folder, "xlsx_kept_objects.py", {"write", source}));
  TWorkbook book;
  TXlsxReader::LoadFromFile(book, source);
  TXlsxWriter::SaveToFile(book, ours);
  // The texts LibreOffice prints of each file: cells, shapes, the chart's title, legend and labels.
  const auto printed = [&](const std::string& AFile) {
    const std::string pdfDir = folder / "pdf";
    if (!ConvertWithLibreOffice(folder, AFile, pdfDir, "pdf")) return std::string();
    const std::string pdf = pdfDir + "/" + fs::path(AFile).stem().string() + ".pdf";
    const std::string text = folder / (fs::path(AFile).stem().string() + ".txt");
    if (std::system((std::string(HangGuard) + "/usr/bin/pdftotext " + Quoted(pdf) + ' ' + Quoted(text)).c_str()) != 0)
      return std::string();
    // The lines of the cells and the chart: the shapes' own texts and blank lines left out (a shape
    // that stood behind a markup-compatibility block is drawn only once we wrote it plainly).
    std::string lines, all = ReadText(text);
    std::erase(all, '\f');
    for (std::size_t start = 0; start < all.size();) {
      std::size_t end = all.find('\n', start);
      if (end == std::string::npos) end = all.size();
      const std::string line = all.substr(start, end - start);
      if (!line.empty() && line != "Plain" && line != "Newer" && line != "L" && line != "R") lines += line + '\n';
      start = end + 1;
    }
    return lines;
  };
  const std::string before = printed(source), after = printed(ours);
  ASSERT_NE(before.find("Regional share"), std::string::npos) << before;
  ASSERT_NE(before.find("40%"), std::string::npos) << before;
  // Neither the series name nor the values join the percentages.
  EXPECT_EQ(after.find("Share;"), std::string::npos) << after;
  EXPECT_EQ(after, before);
}

}  // namespace XlsxKeptObjectsOutsideTestFile
