// The one rule for sheet names and defined names: every class of character and the edge lengths.

#include <gtest/gtest.h>

#include <string>

#include "Quadrivon.NameRules.hpp"
#include "Quadrivon.Strings.hpp"

using namespace Quadrivon;

TEST(NameRules, SheetNames) {
  struct Case {
    std::u16string Name;
    const char16_t* Breach;  // empty: a good name
  } cases[] = {
      {u"Sales 2024", u""},
      {u"Données é ü 売上", u""},
      {u"\U0001F600 emoji", u""},
      {std::u16string(31, u'x'), u""},
      {u"a'b", u""},
      {u"", u"it is empty"},
      {std::u16string(32, u'x'), u"it is longer than 31 characters"},
      {u"'quoted", u"it begins or ends with an apostrophe"},
      {u"quoted'", u"it begins or ends with an apostrophe"},
      {u"Sales 2024/25", u"it holds one of the characters : \\ / ? * [ ]"},
      {u"Q1\\Q2", u"it holds one of the characters : \\ / ? * [ ]"},
      {u"A:B", u"it holds one of the characters : \\ / ? * [ ]"},
      {u"why?", u"it holds one of the characters : \\ / ? * [ ]"},
      {u"star*", u"it holds one of the characters : \\ / ? * [ ]"},
      {u"[x]", u"it holds one of the characters : \\ / ? * [ ]"},
      {u"tab\there", u"it holds a control character"},
      {u"line\nbreak", u"it holds a control character"},
      {u"del\x7F", u"it holds a control character"},
      {std::u16string(u"lone ") + char16_t(0xD800), u"it holds a control character"},
      {std::u16string(u"nonchar ") + char16_t(0xFFFF), u"it holds a control character"},
  };
  for (const Case& c : cases) EXPECT_EQ(SheetNameBreach(c.Name), c.Breach) << Utf16ToUtf8(c.Name);
}

TEST(NameRules, DefinedNames) {
  struct Case {
    std::u16string Name;
    const char16_t* Breach;
  } cases[] = {
      {u"Rate", u""},
      {u"_tax.rate?", u""},
      {u"\\back", u""},
      {u"Umsatz_März", u""},
      {u"ABCD1", u""},  // four letters: past the last column
      {u"RC_1", u""},
      {std::u16string(255, u'n'), u""},
      {u"", u"it is empty"},
      {std::u16string(256, u'n'), u"it is longer than 255 characters"},
      {u"1st", u"it must begin with a letter, \"_\" or \"\\\""},
      {u".dot", u"it must begin with a letter, \"_\" or \"\\\""},
      {u"My Name", u"it holds a character that names cannot hold"},
      {u"a-b", u"it holds a character that names cannot hold"},
      {u"a$b", u"it holds a character that names cannot hold"},
      {u"a\u00A0b", u"it holds a character that names cannot hold"},
      {u"a\u3000b", u"it holds a character that names cannot hold"},
      {u"a\tb", u"it holds a control character"},
      {u"N1", u"it reads as a cell reference"},
      {u"xfd1048576", u"it reads as a cell reference"},
      {u"R", u"it reads as a cell reference"},
      {u"c", u"it reads as a cell reference"},
      {u"R1C1", u"it reads as a cell reference"},
      {u"R2", u"it reads as a cell reference"},
  };
  for (const Case& c : cases) EXPECT_EQ(DefinedNameBreach(c.Name), c.Breach) << Utf16ToUtf8(c.Name);
}

TEST(NameRules, RefusalsNameTheRuleAndNeverRepeatControls) {
  const std::u16string sheet = SheetNameRefusal(u"Q1/Q2", SheetNameBreach(u"Q1/Q2"));
  EXPECT_EQ(sheet.rfind(u"invalid sheet name \"Q1/Q2\": it holds one of the characters", 0), 0u);
  EXPECT_NE(sheet.find(SheetNameRuleText), std::u16string::npos);
  const std::u16string name = DefinedNameRefusal(u"a\nb", DefinedNameBreach(u"a\nb"));
  EXPECT_EQ(name.find(u'\n'), std::u16string::npos);
  EXPECT_NE(name.find(DefinedNameRuleText), std::u16string::npos);
  EXPECT_LT(SheetNameRefusal(std::u16string(5000, u'x'), u"it is long").size(), 400u);
}
