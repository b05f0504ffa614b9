// Rows past the sheet's last one cannot be kept: those that held values are told in the load's
// messages, whichever way the rows were read (one by one, or in stretches on helpers); empty or
// formatted rows past the end, which spreadsheet programs write to fill a sheet, are not.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "OdsTestPackage.hpp"
#include "Quadrivon.IO.Ods.Reader.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace OdsRowsPastSheetTestFile {

using namespace Quadrivon;
using OdsTest::PackageOf;

const char* const Open =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content xmlns:office=\"o\" xmlns:table=\"t\" "
    "xmlns:text=\"x\"><office:body><office:spreadsheet>";
const char* const Close = "</office:spreadsheet></office:body></office:document-content>";

std::string Row(const std::string& AText, int64_t ARepeat = 1) {
  std::string row = "<table:table-row";
  if (ARepeat > 1) row += " table:number-rows-repeated=\"" + std::to_string(ARepeat) + "\"";
  if (AText.empty()) return row + "><table:table-cell table:number-columns-repeated=\"1024\"/></table:table-row>";
  return row + "><table:table-cell office:value-type=\"string\"><text:p>" + AText +
         "</text:p></table:table-cell></table:table-row>";
}

// APadding rows of text first (large enough for helpers to scan the rest in stretches), then empty
// rows up to the sheet's last one, which holds "last", then ATail.
std::string Table(const std::string& AName, int APadding, const std::string& ATail) {
  std::string t = "<table:table table:name=\"" + AName + "\">";
  for (int r = 1; r <= APadding; ++r)
    t += Row("padding text for row " + std::to_string(r) + " that makes the stretch worth the helpers");
  t += Row("", 1048575 - APadding);
  t += Row("last");
  return t + ATail + "</table:table>";
}

TEST(OdsRowsPastSheetTest, RowsWithValuesPastTheLastRowAreReported) {
  struct TCase {
    const char* Name;
    std::string Tail;
    std::vector<std::string> Expected;
  };
  const std::string formula = "<table:table-row><table:table-cell table:formula=\"of:=1+1\"/></table:table-row>";
  const TCase cases[] = {
      {"nothing past the end", "", {}},
      {"empty and formatted rows past the end", Row("", 5000000) + "<table:table-row/>", {}},
      {"one row of text", Row("lost"), {"Sheet \"T\": 1 row was dropped: a sheet holds 1,048,576 rows."}},
      {"a repeated row, a formula and empty rows between",
       Row("lost", 3) + Row("", 10) + formula,
       {"Sheet \"T\": 4 rows were dropped: a sheet holds 1,048,576 rows."}},
  };
  for (const TCase& c : cases) {
    for (const int padding : {0, 4000}) {
      for (const unsigned helpers : {0u, 2u}) {
        SCOPED_TRACE(std::string(c.Name) + ", padding " + std::to_string(padding) + ", helpers " +
                     std::to_string(helpers));
        const std::string package = PackageOf(Open + Table("T", padding, c.Tail) + Close);
        TWorkbook wb;
        std::vector<std::string> messages;
        TOdsReader::LoadFromBytes(wb, std::vector<uint8_t>(package.begin(), package.end()), helpers, &messages);
        EXPECT_EQ(messages, c.Expected);
        EXPECT_EQ(wb.GetSheet(0)->GetDisplayText(TCellAddress{1, 1048576}, nullptr), u"last");
      }
    }
  }
}

TEST(OdsRowsPastSheetTest, ARepeatedRowRunningPastTheEndAndEverySheetApart) {
  // A row of values from 1,048,575 repeated five times keeps two copies; the second table's own
  // rows are told under its name, and no other program's way (a stream, a file) loses them.
  const std::string first = "<table:table table:name=\"A\">" + Row("", 1048574) + Row("x", 5) + "</table:table>";
  const std::string second = Table("B", 0, Row("gone", 2));
  const std::string package = PackageOf(Open + first + second + Close);
  std::istringstream in(package, std::ios::binary);
  TWorkbook wb;
  std::vector<std::string> messages;
  TOdsReader::LoadFromStream(wb, in, &messages);
  EXPECT_EQ(messages, (std::vector<std::string>{"Sheet \"A\": 3 rows were dropped: a sheet holds 1,048,576 rows.",
                                                "Sheet \"B\": 2 rows were dropped: a sheet holds 1,048,576 rows."}));
  EXPECT_EQ(wb.GetSheet(0)->GetDisplayText(TCellAddress{1, 1048576}, nullptr), u"x");
  // Without a place for messages the load is the same.
  std::istringstream again(package, std::ios::binary);
  TWorkbook quiet;
  TOdsReader::LoadFromStream(quiet, again);
  EXPECT_EQ(quiet.GetSheet(1)->GetDisplayText(TCellAddress{1, 1048576}, nullptr), u"last");
}

}  // namespace OdsRowsPastSheetTestFile
