// A validation or conditional format whose range names no cells (as one read from "#REF!"),
// made in the model rather than read: the ODS save ends, leaving it out, and so does the XLSX one.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "OdsTestPackage.hpp"
#include "Quadrivon.IO.Ods.Writer.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;

namespace OdsRangesNamingNoCellsTestFile {

TEST(OdsRangesNamingNoCells, ValidationsAndFormatsOverNoCellsAreLeftOutOfTheSave) {
  TWorkbook book;
  TWorksheet& sheet = *book.GetSheet(0);
  sheet.SetCellValue(TCellAddress::Create(2, 2), TCellValue::FromNumber(5));
  TDataValidationRule rule;
  rule.ValidationType = dvtWhole;
  rule.Formula1 = u"0";
  rule.Ranges = {TCellRange{}};
  sheet.Validations().AddRule(rule);
  rule.Ranges = {TCellRange::Create(2, 2, 2, 2), TCellRange{}};
  sheet.Validations().AddRule(rule);
  TConditionalFormatRule format;
  format.Ranges = {TCellRange{}};
  sheet.ConditionalFormats().AddRule(format);
  std::ostringstream ods(std::ios::binary), xlsx(std::ios::binary);
  TOdsWriter::SaveToStream(book, ods);
  const std::string content = OdsTest::ZipPartOf(ods.str(), "content.xml");
  EXPECT_NE(content.find("table:content-validation-name=\"val"), std::string::npos);
  TXlsxWriter::SaveToStream(book, xlsx);
  const std::string part = OdsTest::ZipPartOf(xlsx.str(), "xl/worksheets/sheet1.xml");
  EXPECT_NE(part.find("sqref=\"B2\""), std::string::npos);
  EXPECT_EQ(part.find("sqref=\"0\""), std::string::npos);
  EXPECT_EQ(part.find("sqref=\"B2 0\""), std::string::npos);
}

}  // namespace OdsRangesNamingNoCellsTestFile
