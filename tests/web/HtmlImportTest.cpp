// The tag scanner that finds IMPORTHTML's n-th table or list.

#include <gtest/gtest.h>

#include "QdvTest.hpp"
#include "Quadrivon.HtmlImport.hpp"

using namespace Quadrivon;
using namespace QdvTest;

TEST(HtmlImport, FindsTopLevelTablesOnly) {
  // Only whole tag names may count here: tablex and thead share letters with table but open
  // nothing. The self-closed table has to count as complete, because otherwise the last table
  // would nest inside it and index 3 would not be found.
  const std::u16string page =
      u"<TABLE border=1><tr><td>a<table><tr><td>in</td></tr></table></td></tr></TABLE>"
      u"<tablex>no</tablex><thead></thead><table/><table><tr><td>third</td></tr></table>";
  struct {
    int32_t N;
    bool Found;
    const char16_t* Starts;
  } const cases[] = {{1, true, u"<TABLE border=1>"},
                     {2, true, u"<table/>"},
                     {3, true, u"<table><tr><td>third"},
                     {4, false, u""},
                     {0, false, u""},
                     {-1, false, u""}};
  for (const auto& c : cases) {
    std::u16string table;
    EXPECT_EQ(TryExtractNthHtmlTable(page, c.N, table), c.Found) << c.N;
    // An empty Starts matches any text, so the last three rows test only the return value.
    EXPECT_TRUE(table.starts_with(c.Starts)) << c.N << ": " << U8(table);
  }
  std::u16string table;
  ASSERT_TRUE(TryExtractNthHtmlTable(page, 1, table));
  EXPECT_TRUE(table.ends_with(u"</TABLE>")) << "the nested table does not end the outer one";
}

TEST(HtmlImport, AnUnclosedTableHidesItselfAndWhatFollows) {
  // The second table opens, the third opens inside it, and the single end tag that follows closes
  // only the inner one. The outer table is still open when the page ends, so neither index 2 nor
  // index 3 exists.
  const std::u16string page = u"<table><tr><td>1</td></tr></table><table><tr><td>2</td></tr><table></table>";
  std::u16string table;
  EXPECT_TRUE(TryExtractNthHtmlTable(page, 1, table));
  EXPECT_FALSE(TryExtractNthHtmlTable(page, 2, table));
  EXPECT_FALSE(TryExtractNthHtmlTable(page, 3, table));
  EXPECT_FALSE(TryExtractNthHtmlTable(u"<table", 1, table));
}

TEST(HtmlImport, ListsCountUlAndOlTogether) {
  // The top-level lists are the ol, the ul holding x and the unclosed ul, numbered 1 to 3 across
  // both tag names. The inner ul takes no number.
  const std::u16string page =
      u"<ol><li>first</li><li> second <ul><li>inner</li></ul></li></ol><ul><li>x</li></ul>"
      u"<ul><li>unclosed<li>items</ul>";
  std::vector<std::u16string> items;
  ASSERT_TRUE(TryExtractNthHtmlList(page, 1, items));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0], u"first");
  EXPECT_TRUE(items[1].starts_with(u"second"));
  EXPECT_NE(items[1].find(u"inner"), std::u16string::npos);
  ASSERT_TRUE(TryExtractNthHtmlList(page, 2, items));
  EXPECT_EQ(items, std::vector<std::u16string>{u"x"});
  EXPECT_FALSE(TryExtractNthHtmlList(page, 3, items)) << "a first item that never ends gives no items";
  EXPECT_FALSE(TryExtractNthHtmlList(page, 4, items));
}

TEST(HtmlImport, TableRowsComeFromThePasteParser) {
  THtmlPastedRows rows;
  ASSERT_TRUE(TryParseImportHtmlTable(u"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", rows));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][1].Text, u"b");
  EXPECT_EQ(rows[1].size(), 1u);
  // A table without a row is reported as a failure, not as an empty result.
  EXPECT_FALSE(TryParseImportHtmlTable(u"<table></table>", rows));
}
