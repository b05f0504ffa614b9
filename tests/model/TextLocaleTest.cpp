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

// The order of texts of all comparisons: the collation ignoring case, ties broken by the folded
// texts, so that only texts equal ignoring case compare 0; ASCII texts take a table of weights,
// which must answer as the collation does, and the keys must sort as the comparison does.
TEST(TextLocale, TextOrderFollowsCollationAndItsKeys) {
  const std::u16string alphabet = u" -_~{[.,!'09aAbBzZ\x01";
  std::vector<std::u16string> texts = {u"", u"\u00E9", u"\u00C9", u"e\u0301", u"\u00DF", u"ss", u"\u00E9mile",
                                       u"Emile", u"f", u"\u00C4pfel", u"zebra", u"a\u00A0b"};
  for (char16_t a : alphabet) {
    texts.push_back(std::u16string(1, a));
    for (char16_t b : alphabet) texts.push_back(std::u16string{a, b});
  }
  std::vector<std::string> keys;
  for (const std::u16string& t : texts) keys.push_back(TextOrderKey(t));
  auto sign = [](int AValue) { return AValue < 0 ? -1 : (AValue > 0 ? 1 : 0); };
  for (std::size_t i = 0; i < texts.size(); ++i)
    for (std::size_t j = 0; j < texts.size(); ++j) {
      const std::u16string& a = texts[i];
      const std::u16string& b = texts[j];
      const int order = CompareTextOrder(a, b);
      const int collated = LocaleCompareText(a, b, true);
      if (collated != 0) {
        ASSERT_EQ(order, collated) << i << " " << j;
      } else {
        ASSERT_EQ(order == 0, LocaleLowerCase(a) == LocaleLowerCase(b)) << i << " " << j;
      }
      ASSERT_EQ(sign(keys[i].compare(keys[j])), order) << i << " " << j;
      ASSERT_EQ(CompareTextOrder(b, a), -order) << i << " " << j;
    }
}

TEST(TextLocale, TextOrderPutsSignsBeforeDigitsBeforeLetters) {
  const std::u16string_view ascending[] = {u"_x", u"-x", u"!x", u"[x", u"{x", u"~x", u"1", u"9x", u"apple",
                                           u"\u00E9clair", u"\u00C9mile", u"fig", u"Zoo"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i)
    EXPECT_LT(CompareTextOrder(ascending[i], ascending[i + 1]), 0) << i;
  EXPECT_EQ(CompareTextOrder(u"Apple", u"aPPLE"), 0);
  EXPECT_NE(CompareTextOrder(u"\u00E9", u"e"), 0);
}
