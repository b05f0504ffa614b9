// Settings a new user gives a workbook in openpyxl survive our load and save as openpyxl reads
// them: an auto-filter's kept values and blanks, a list without a drop-down, every border line
// style and fill pattern, the tab colour, a fitted page, even and first page headers, chart data
// labels and a filled radar, and the document's properties; LibreOffice opens our copy.

#include <gtest/gtest.h>

#include "OutsideTools.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"

namespace XlsxUserSettingsOutsideTestFile {

using namespace Quadrivon;
using namespace OutsideTest;

nlohmann::json Dump(const TTempFolder& AFolder, const std::string& APackage) {
  const std::string json = APackage + ".json";
  if (!RunScript(AFolder, "xlsx_user_settings.py", {"dump", APackage, json})) return {};
  return ReadJson(json);
}

TEST(XlsxUserSettingsOutside, OpenpyxlReadsTheSameSettingsFromOurCopy) {
  if (!HaveOpenpyxl()) GTEST_SKIP() << "openpyxl under " << Python << " is missing";
  TTempFolder folder;
  const std::string in = folder / "in.xlsx", out = folder / "out.xlsx";
  ASSERT_TRUE(RunScript(folder, "xlsx_user_settings.py", {"write", in}));
  {
    TWorkbook book;
    TXlsxReader::LoadFromFile(book, in);
    TFormulaEvaluator evaluator(&book);
    evaluator.Reset();
    evaluator.RecalculateAll();
    TXlsxWriter::SaveToFile(book, out);
  }
  const nlohmann::json expected = Dump(folder, in);
  ASSERT_FALSE(expected.is_null());
  // The sample holds what it claims, or two empty dumps would agree.
  EXPECT_EQ(expected["borders"].size(), 13u);
  EXPECT_EQ(expected["fills"].size(), 18u);
  EXPECT_EQ(expected["filter"]["columns"].size(), 1u);
  EXPECT_EQ(expected["charts"].size(), 2u);
  const nlohmann::json actual = Dump(folder, out);
  for (const auto& [part, value] : expected.items()) EXPECT_EQ(value, actual[part]) << part;

  if (!HaveProgram(Soffice)) GTEST_SKIP() << Soffice << " is missing";
  fs::create_directories(folder / "pdf");
  EXPECT_TRUE(ConvertWithLibreOffice(folder, out, folder / "pdf", "pdf"));
}

}  // namespace XlsxUserSettingsOutsideTestFile
