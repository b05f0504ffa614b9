// The content part is read as it inflates, a window at a time: rows, groups, comments and the
// parts of a table that follow its rows must come out the same wherever the window ends.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "Quadrivon.IO.Ods.Reader.hpp"
#include "Quadrivon.IO.Xml.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "OdsTestPackage.hpp"

namespace OdsStreamTestFile {

using namespace Quadrivon;
using OdsTest::PackageOf;

namespace {

const char* const Open =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content xmlns:office=\"o\" xmlns:table=\"t\" "
    "xmlns:text=\"x\" xmlns:calcext=\"c\" xmlns:style=\"s\" xmlns:fo=\"f\">";

void Load(TWorkbook& ABook, const std::string& APackage) {
  std::istringstream in(APackage, std::ios::binary);
  TOdsReader::LoadFromStream(ABook, in);
}

double NumberAt(const TWorksheet& ASheet, int32_t ACol, int32_t ARow) {
  return ASheet.GetCell(TCellAddress::Create(ACol, ARow)).Value.Number;
}

// Two sheets of several megabytes: rows in and out of groups, comments and blanks between rows, a
// row holding a comment, names inside a table and a conditional format after the rows.
TEST(OdsStream, LargeContentReadsTheSameAcrossTheWindow) {
  std::string content = Open;
  content +=
      "<office:automatic-styles><style:style style:name=\"bold\" style:family=\"table-cell\">"
      "<style:text-properties fo:font-weight=\"bold\"/></style:style></office:automatic-styles>"
      "<office:body><office:spreadsheet><table:calculation-settings/>";
  const int rows = 60000;
  for (const char* sheet : {"One", "Two"}) {
    content += std::string("<table:table table:name=\"") + sheet +
               "\"><table:table-column table:number-columns-repeated=\"3\"/>";
    for (int r = 1; r <= rows; ++r) {
      if (r == 1001) content += "<table:table-row-group>";
      if (r % 997 == 0) content += "<!-- a comment > between rows -->";
      if (r % 1999 == 0) content += "\n  ";
      content +=
          "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"" + std::to_string(r) +
          "\"/><table:table-cell table:style-name=\"bold\" office:value-type=\"string\"><text:p>r" + std::to_string(r) +
          (r % 5000 == 0 ? "<!-- <table:table-row> -->" : "") +
          "</text:p></table:table-cell><table:table-cell table:number-columns-repeated=\"2\"/></table:table-row>";
      if (r == 2000) content += "</table:table-row-group>";
    }
    content += "<table:named-expressions><table:named-range table:name=\"Top_" + std::string(sheet) +
               "\" table:cell-range-address=\"$" + sheet +
               ".$A$1\"/></table:named-expressions>"
               "<calcext:conditional-formats><calcext:conditional-format calcext:target-range-address=\"" +
               sheet + ".A1:" + sheet +
               ".A10\"><calcext:condition calcext:apply-style-name=\"bold\" "
               "calcext:value=\"&gt;5\" calcext:base-cell-address=\"" +
               sheet +
               ".A1\"/></calcext:conditional-format>"
               "</calcext:conditional-formats></table:table>";
  }
  content += "</office:spreadsheet></office:body></office:document-content>";
  ASSERT_GT(content.size(), size_t(10) << 20);  // many windows of text

  TWorkbook book;
  Load(book, PackageOf(content));
  ASSERT_EQ(book.SheetCount(), 2);
  for (int32_t s = 0; s < 2; ++s) {
    const TWorksheet& sheet = *book.GetSheet(s);
    EXPECT_EQ(sheet.CellCount(), 2 * rows) << s;
    for (int r : {1, 997, 1000, 1001, 1999, 2000, 2001, 5000, 17321, rows}) {
      EXPECT_EQ(NumberAt(sheet, 1, r), r) << s << " " << r;
      EXPECT_EQ(sheet.GetCell(TCellAddress::Create(2, r)).Value.Text.View(), u"r" + IntToText(r));
    }
    EXPECT_EQ(sheet.Sizing().GetRowOutlineLevel(1000), 0);
    EXPECT_EQ(sheet.Sizing().GetRowOutlineLevel(1001), 1);
    EXPECT_EQ(sheet.Sizing().GetRowOutlineLevel(2000), 1);
    EXPECT_EQ(sheet.Sizing().GetRowOutlineLevel(2001), 0);
    EXPECT_TRUE(book.StyleSheet().GetCellXf(sheet.GetCell(TCellAddress::Create(2, rows)).StyleIndex).Font.Bold);
    EXPECT_EQ(sheet.ConditionalFormats().Count(), 1);
  }
  std::u16string formula;
  // Names kept inside a table are that sheet's.
  EXPECT_TRUE(book.FindNamedFormulaFor(u"Top_One", 0, formula));
  EXPECT_TRUE(book.FindNamedFormulaFor(u"Top_Two", 1, formula));
  EXPECT_FALSE(book.FindNamedFormula(u"Top_One", formula));
}

// Byte order marks: UTF-8's is skipped, UTF-16 text is decoded.
TEST(OdsStream, ByteOrderMarks) {
  const std::string body =
      std::string(Open) +
      "<office:body><office:spreadsheet><table:table table:name=\"S\"><table:table-row>"
      "<table:table-cell office:value-type=\"string\"><text:p>h\xC3\xA9</text:p></table:table-cell>"
      "</table:table-row></table:table></office:spreadsheet></office:body></office:document-content>";
  std::string utf16 = "\xFF\xFE";
  for (char16_t c : Utf8ToUtf16(body)) {
    utf16 += static_cast<char>(c & 0xFF);
    utf16 += static_cast<char>(c >> 8);
  }
  for (const std::string& content : {"\xEF\xBB\xBF" + body, utf16}) {
    TWorkbook book;
    Load(book, PackageOf(content));
    EXPECT_EQ(book.GetSheet(0)->GetCell(TCellAddress::FromA1(u"A1")).Value.Text.View(), u"h\u00E9");
  }
}

// Broken structure around the rows names the damage; the sheets read so far stay, and the sheet
// the reset left is gone once one was read. (A broken row takes the rows parsed with it along.)
TEST(OdsStream, BrokenStructureRaisesAndKeepsWhatWasRead) {
  const std::string start = std::string(Open) +
                            "<office:body><office:spreadsheet><table:table table:name=\"S\">"
                            "<table:table-row><table:table-cell office:value-type=\"float\" "
                            "office:value=\"7\"/></table:table-row>";
  for (const std::string& rest :
       {std::string("</table:tablex></office:spreadsheet></office:body></office:document-content>"),
        std::string("<table:table-row><!DOCTYPE x></table:table-row>"),
        std::string("<table:table-row><table:table-cell></table:table-row>"), std::string("<table:table-column")}) {
    TWorkbook book;
    EXPECT_THROW(Load(book, PackageOf(start + rest)), EXmlParseError) << rest;
    ASSERT_EQ(book.SheetCount(), 1) << rest;
    EXPECT_EQ(book.GetSheet(0)->Name(), u"S") << rest;
    if (rest.find("table-row") == std::string::npos) {
      EXPECT_EQ(NumberAt(*book.GetSheet(0), 1, 1), 7) << rest;
    }
  }
}

}  // namespace

}  // namespace OdsStreamTestFile
