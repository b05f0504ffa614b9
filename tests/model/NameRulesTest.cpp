// The one rule for sheet names and defined names: every class of character and the edge lengths.

#include <gtest/gtest.h>

#include <string>

#include "Quadrivon.Formula.Tokenizer.hpp"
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

// One character rule for names: a name the check accepts reads whole in a formula, and a
// character the formula reader splits at is refused by the check. Signs that are no letters
// ("m²", "a×b", "a–b", "x°", "p§1", "k‰", "a、b") are no name characters (documented: names
// hold letters, digits, "_", "." and "\\").
TEST(NameRules, NameCheckAndFormulaReaderShareOneCharacterRule) {
  for (const char16_t* name : {u"m\u00B2", u"a\u00D7b", u"a\u2013b", u"x\u00B0", u"p\u00A71", u"k\u2030", u"a\u3001b"})
    EXPECT_EQ(DefinedNameBreach(name), u"it holds a character that names cannot hold") << Utf16ToUtf8(name);
  for (const char16_t* name : {u"Ums\u00E4tze", u"\u58F2\u4E0A", u"\u00B5m", u"caf\u00E9"})
    EXPECT_EQ(DefinedNameBreach(name), u"") << Utf16ToUtf8(name);
  // Every unit of the basic plane past ASCII but the surrogates: accepted inside a name exactly
  // when the reader keeps it in one name token.
  int disagreements = 0;
  for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
    // Surrogates and the non-characters U+FFFE and U+FFFF: no XML part carries them.
    if ((c >= 0xD800 && c <= 0xDFFF) || c >= 0xFFFE) continue;
    std::u16string name = u"ab";
    name += static_cast<char16_t>(c);
    name += u"cd";
    const bool accepted = IsValidDefinedName(name);
    TFormulaTokenizer tokenizer;
    tokenizer.SetFormula(u"=" + name + u"+1");
    TFormulaToken t = tokenizer.NextToken();
    while (t.Kind != ftEnd && t.StartIndex < 1) t = tokenizer.NextToken();  // past the "="
    const bool whole = t.StartIndex == 1 && t.Length == static_cast<int32_t>(name.size());
    if (accepted != whole && ++disagreements <= 5) ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(c);
  }
  EXPECT_EQ(disagreements, 0);
}
