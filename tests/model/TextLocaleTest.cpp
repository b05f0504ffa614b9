#include "QdvTest.hpp"
#include "Quadrivon.TextLocale.hpp"

using namespace Quadrivon;

TEST(TextLocale, LowerCaseAndContains) {
  EXPECT_EQ(LocaleLowerCase(u"\u00C4PFEL Stra\u00DFe"), u"\u00E4pfel stra\u00DFe");
  EXPECT_TRUE(LocaleContainsText(u"Gro\u00DFe \u00C4pfel", u"\u00E4PF"));
  EXPECT_TRUE(LocaleStartsWithText(u"\u00C9cole", u"\u00E9c"));
  EXPECT_TRUE(LocaleEndsWithText(u"New York", u"YORK"));
  EXPECT_FALSE(LocaleContainsText(u"abc", u"abd"));
  EXPECT_EQ(LocaleLowerCase(u""), u"");
}

TEST(TextLocale, CollationIgnoresCaseAndOrdersAccentsNaturally) {
  EXPECT_EQ(LocaleCompareText(u"apple", u"APPLE", true), 0);
  EXPECT_NE(LocaleCompareText(u"apple", u"APPLE", false), 0);
  EXPECT_LT(LocaleCompareText(u"\u00E9clair", u"zebra", true), 0);  // ordinal order would put it last
  EXPECT_GT(LocaleCompareText(u"item2", u"item10", true), 0);       // no numeric collation
  EXPECT_GT(LocaleCompareText(u"b", u"A", true), 0);
}
