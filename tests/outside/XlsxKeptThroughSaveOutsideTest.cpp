// openpyxl reads from our save of a hand-written workbook what it reads from the original: a
// colour given without alpha, the print scale with fitting off and fitting on, the view modes, a
// split pane that is not frozen, and the values shown in the cells of an array formula.

#include <gtest/gtest.h>

#include "OutsideTools.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"

namespace XlsxKeptThroughSaveOutsideTestFile {

using namespace Quadrivon;
using namespace OutsideTest;

// The script's lines that say what the workbook holds (openpyxl's warnings left out).
std::string Facts(const TTempFolder& AFolder, const std::string& AFile) {
  if (!RunScript(AFolder, "xlsx_kept_through_save.py", {"read", AFile})) return {};
  const std::string log = ReadText(AFolder / "script.log");
  std::string facts;
  std::size_t at = 0;
  while (at < log.size()) {
    std::size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    for (const char* key : {"fill ", "fit ", "values ", "pane "})
      if (line.rfind(key, 0) == 0) facts += line + "\n";
    at = end + 1;
  }
  return facts;
}

TEST(XlsxKeptThroughSaveOutside, OpenpyxlReadsOursAsTheOriginal) {
  if (!HaveOpenpyxl()) GTEST_SKIP() << "openpyxl is not installed";
  TTempFolder folder;
  const std::string source = folder / "original.xlsx", ours = folder / "ours.xlsx";
  ASSERT_TRUE(RunScript(folder, "xlsx_kept_through_save.py", {"write", source}));
  const std::string expected =
      "fill A7CDF0\n"
      "fit False scale 80 view pageLayout\n"
      "values 20 10 20\n"
      "fit True view pageBreakPreview\n"
      "pane 2400.0 1200.0 C3 split\n";
  // What the fixture holds, so that a fixture openpyxl reads otherwise cannot pass.
  ASSERT_EQ(Facts(folder, source), expected);
  // Loaded, recalculated as a control does, and saved twice: a second save keeps what the first kept.
  for (const std::string& from : {source, ours}) {
    TWorkbook book;
    std::vector<std::string> messages;
    TXlsxReader::LoadFromFile(book, from, {}, &messages);
    for (const std::string& m : messages) ADD_FAILURE() << m;
    TFormulaEvaluator evaluator(&book);
    evaluator.RecalculateAll();
    TXlsxWriter::SaveToFile(book, ours);
    EXPECT_EQ(Facts(folder, ours), expected) << "saved from " << from;
  }
}

}  // namespace XlsxKeptThroughSaveOutsideTestFile
