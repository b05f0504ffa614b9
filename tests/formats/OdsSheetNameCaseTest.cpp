// An ODS file whose tables are named alike but for the case of letters outside ASCII ("Ä3" and
// "ä3", "Σσ" and "σς") loads the later one under a new name, told as any name used twice is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OdsTestPackage.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;

// Each table holds its own number, 1 to 4, in A1, so the checks can tell that a renamed sheet kept
// its content and its place.
TEST(OdsSheetNameCase, ALaterTableOfANameInOtherCaseIsRenamed) {
  std::string tables;
  int n = 0;
  // The names are UTF-8 bytes. The literals are split before the "3" because a hex escape takes in
  // all hex digits that follow it, and would swallow the digit.
  for (const char* name : {"\xC3\x84"
                           "3",
                           "\xC3\xA4"
                           "3",
                           "\xCE\xA3\xCF\x83", "\xCF\x83\xCF\x82"})
    tables += std::string("<table:table table:name=\"") + name +
              "\"><table:table-row><table:table-cell office:value-type=\"float\" office:value=\"" +
              std::to_string(++n) + "\"/></table:table-row></table:table>";
  const std::string content =
      "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:spreadsheet>" +
      tables + "</office:spreadsheet></office:body></office:document-content>";
  TWorkbook book;
  std::vector<std::string> messages;
  OdsTest::LoadOds(book, OdsTest::PackageOf(content), &messages);
  ASSERT_EQ(book.SheetCount(), 4);
  // The later name of each pair keeps its own letters and gains " (2)". In the second pair the
  // final sigma counts as the same letter as the ordinary one.
  const std::u16string names[] = {u"\u00C43", u"\u00E43 (2)", u"\u03A3\u03C3", u"\u03C3\u03C2 (2)"};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(book.GetSheet(i)->Name(), names[i]);
    EXPECT_EQ(book.GetSheet(i)->GetEffectiveValue(TCellAddress::Create(1, 1)), TCellValue::FromNumber(i + 1));
  }
  // Messages come in the order of the tables and count sheets from 1, so the renamed ones, at
  // index 1 and 3, are called sheets 2 and 4.
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "The sheet name \"\xC3\xA4"
                          "3\" is used by an earlier sheet; sheet 2 is renamed \"\xC3\xA4"
                          "3 (2)\"",
                          "The sheet name \"\xCF\x83\xCF\x82\" is used by an earlier sheet; sheet 4 is renamed "
                          "\"\xCF\x83\xCF\x82 (2)\""}));
}
