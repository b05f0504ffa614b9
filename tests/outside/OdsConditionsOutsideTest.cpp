// Conditional formats beyond comparisons in ODS, against LibreOffice in both directions: a sheet
// with a formula rule, bottom three, duplicates, below average, a colour scale, a data bar and an
// icon set, written by openpyxl.
//
// Consumer: the workbook read from that XLSX, saved by us as ODS, converted by LibreOffice back
// to XLSX: openpyxl reads the same rules as in the original.
// Producer: the XLSX converted by LibreOffice to ODS and read by us.

#include <filesystem>

#include "OutsideTools.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.IO.Ods.Reader.hpp"
#include "Quadrivon.IO.Ods.Writer.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"

namespace OdsConditionsOutsideTestFile {

using namespace Quadrivon;
using namespace OutsideTest;
using namespace QdvTest;

TEST(OdsConditionsOutside, LibreOfficeReadsTheRulesWeWrite) {
  if (!HaveProgram(Soffice) || !HaveOpenpyxl()) GTEST_SKIP() << "LibreOffice or openpyxl is not installed";
  TTempFolder folder;
  const std::string xlsx = folder / "rules.xlsx";
  ASSERT_TRUE(RunScript(folder, "ods_conditions.py", {"write", xlsx}));
  ASSERT_TRUE(RunScript(folder, "ods_conditions.py", {"dump", xlsx, folder / "want.json"}));
  TWorkbook book;
  TXlsxReader::LoadFromFile(book, xlsx);
  ASSERT_EQ(book.GetSheet(0)->ConditionalFormats().Count(), 7);
  const std::string ods = folder / "ours.ods";
  TOdsWriter::SaveToFile(book, ods);
  const std::string outDir = folder / "back";
  std::filesystem::create_directories(outDir);
  ASSERT_TRUE(ConvertWithLibreOffice(folder, ods, outDir, "xlsx"));
  ASSERT_TRUE(RunScript(folder, "ods_conditions.py", {"dump", outDir + "/ours.xlsx", folder / "got.json"}));
  const nlohmann::json want = ReadJson(folder / "want.json");
  const nlohmann::json got = ReadJson(folder / "got.json");
  ASSERT_EQ(got["rules"].size(), want["rules"].size()) << got.dump();
  for (size_t i = 0; i < want["rules"].size(); ++i) EXPECT_EQ(got["rules"][i], want["rules"][i]) << i;
}

TEST(OdsConditionsOutside, WeReadTheRulesLibreOfficeWrites) {
  if (!HaveProgram(Soffice) || !HaveOpenpyxl()) GTEST_SKIP() << "LibreOffice or openpyxl is not installed";
  TTempFolder folder;
  const std::string xlsx = folder / "rules.xlsx";
  ASSERT_TRUE(RunScript(folder, "ods_conditions.py", {"write", xlsx}));
  const std::string odsDir = folder / "ods";
  std::filesystem::create_directories(odsDir);
  ASSERT_TRUE(ConvertWithLibreOffice(folder, xlsx, odsDir, "ods"));
  TWorkbook book;
  TOdsReader::LoadFromFile(book, odsDir + "/rules.ods");
  const TConditionalFormatList& list = book.GetSheet(0)->ConditionalFormats();
  ASSERT_EQ(list.Count(), 7);
  const TConditionalFormatRule formula = list.GetRule(0);
  EXPECT_EQ(U8(formula.OtherType), "expression");
  EXPECT_EQ(U8(formula.OtherContent), "<formula>$A1&gt;4</formula>");
  EXPECT_EQ(formula.Ranges, std::vector<TCellRange>{TCellRange::FromA1(u"A1:A10")});
  EXPECT_TRUE(formula.HasFill);
  EXPECT_EQ(formula.Fill.ForegroundColor.ARGB & 0xFFFFFFu, 0xFFC7CEu);
  EXPECT_EQ(U8(list.GetRule(1).OtherType), "top10");
  EXPECT_EQ(U8(list.GetRule(1).OtherAttributes), " rank=\"3\" bottom=\"1\"");
  EXPECT_EQ(U8(list.GetRule(2).OtherType), "duplicateValues");
  EXPECT_EQ(U8(list.GetRule(3).OtherType), "aboveAverage");
  EXPECT_EQ(U8(list.GetRule(3).OtherAttributes), " aboveAverage=\"0\"");
  EXPECT_EQ(U8(list.GetRule(4).OtherContent),
            "<colorScale><cfvo type=\"min\"/><cfvo type=\"max\"/><color rgb=\"FFF8696B\"/><color "
            "rgb=\"FF63BE7B\"/></colorScale>");
  EXPECT_FALSE(list.GetRule(4).HasFill);
  EXPECT_EQ(U8(list.GetRule(5).OtherContent),
            "<dataBar><cfvo type=\"min\"/><cfvo type=\"max\"/><color rgb=\"FF638EC6\"/></dataBar>");
  EXPECT_EQ(U8(list.GetRule(6).OtherContent),
            "<iconSet iconSet=\"3Arrows\"><cfvo type=\"percent\" val=\"0\"/><cfvo type=\"percent\" val=\"33\"/>"
            "<cfvo type=\"percent\" val=\"67\"/></iconSet>");
}

}  // namespace OdsConditionsOutsideTestFile
