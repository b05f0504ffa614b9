/*
 * Checks the text helpers: conversion between UTF-8 and UTF-16, the shared string type, number
 * parsing and printing, and ASCII case folding and trimming. Parsers return false on bad input and
 * write the number to an output argument. The random tests use fixed seeds, so a failure comes
 * back on the next run.
 */
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "QdvTest.hpp"
#include "Quadrivon.Strings.hpp"

using namespace Quadrivon;

TEST(Utf, RoundTripsEveryPlane) {
  // Takes one, two, three and four UTF-8 bytes per character in turn; the fourth character is a
  // surrogate pair in UTF-16.
  std::u16string text = u"A\u00E9\u4E2D\U0001F600z";
  EXPECT_EQ(Utf16ToUtf8(text), "A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z");
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), text);
}

// The number of replacement characters is part of the rule: the overlong pair gives one for each
// byte, while the encoded surrogate gives one for all three bytes.
TEST(Utf, InvalidInputBecomesReplacementCharacter) {
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"\xFF", u"\uFFFD"},
      {"a\xC3", u"a\uFFFD"},            // truncated sequence at the end
      {"\xC0\xAF", u"\uFFFD\uFFFD"},    // overlong
      {"\xED\xA0\x80", u"\uFFFD"},      // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD"},  // above U+10FFFF
      {"\xE4\xB8x", u"\uFFFDx"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToUtf16(c.in), c.out);
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  // The expected literal is split because a hex escape takes in all hex digits that follow, and
  // the letter a is one.
  EXPECT_EQ(Utf16ToUtf8(std::u16string{char16_t(0xDC00), u'a'}),
            "\xEF\xBF\xBD"
            "a");
}

TEST(Utf, RandomBytesNeverCrash) {
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) {
    std::string s(rng() % 12, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    std::u16string w = Utf8ToUtf16(s);
    // The bytes may be malformed, but the decoded text is not, so a second trip must return it
    // unchanged.
    EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(w)), w);
  }
}

TEST(SharedText, CopiesShareAndCompare) {
  TSharedText a(u"hello");
  TSharedText b = a;
  EXPECT_EQ(a.data(), b.data());
  EXPECT_TRUE(a == u"hello");
  EXPECT_TRUE(a == std::u16string(u"hello"));
  TSharedText c;
  EXPECT_TRUE(c.empty());
  EXPECT_EQ(c.View(), u"");
  c = std::move(b);
  EXPECT_EQ(c, a);
  EXPECT_TRUE(b.empty());  // NOLINT: moved-from is empty by contract
  EXPECT_LT(TSharedText(u"abc"), TSharedText(u"abd"));
  EXPECT_EQ(a + u"!", u"hello!");
}

// Plain decimals, written as files write them, read to exactly the double the C library reads:
// digit counts and decimal places on both sides of where exact arithmetic stops being enough.
TEST(Numbers, PlainDecimalsReadCorrectlyRounded) {
  std::mt19937_64 rng(42);
  double v = 0;
  for (int i = 0; i < 200000; ++i) {
    std::string text = rng() % 4 == 0 ? "-" : "";
    // point runs from -1 to digits: 0 puts the point before the first digit, as in ".123", and
    // digits puts it after the last, as in "123.".
    const int digits = 1 + int(rng() % 20), point = int(rng() % (digits + 2)) - 1;  // -1: no point
    for (int d = 0; d < digits; ++d) {
      if (d == point) text += '.';
      text += char('0' + rng() % 10);
    }
    if (point == digits) text += '.';
    ASSERT_TRUE(TryParseDouble(QdvTest::U16(text), v)) << text;
    const double expected = std::strtod(text.c_str(), nullptr);
    // Comparing bytes tells -0 from 0, which == would treat as equal.
    ASSERT_EQ(std::memcmp(&v, &expected, sizeof v), 0) << text;  // -0 included
  }
  for (const char16_t* bad :
       {u".", u"-", u"-.", u"1..2", u"1.2.3", u"1-2", u"0x10", u"2026-07-27", u"GK-9708", u"-x", u"1e"})
    EXPECT_FALSE(TryParseDouble(bad, v)) << QdvTest::U8(bad);
  const struct {
    const char16_t* Text;
    double Value;
  } readByTheLibrary[] = {{u"1e5", 1e5}, {u"-.5E1", -5}, {u"12345678901234567890123", 12345678901234567890123.0}};
  for (const auto& c : readByTheLibrary) {
    EXPECT_TRUE(TryParseDouble(c.Text, v)) << QdvTest::U8(c.Text);
    EXPECT_EQ(v, c.Value) << QdvTest::U8(c.Text);
  }
}

TEST(Numbers, ParseAndPrintIndependentOfLocale) {
  double v = 0;
  EXPECT_TRUE(TryParseDouble(u"2.5e-3", v));
  EXPECT_DOUBLE_EQ(v, 0.0025);
  EXPECT_TRUE(TryParseDouble(u"+7", v));
  EXPECT_EQ(v, 7);
  for (const char16_t* bad : {u"", u"1,5", u" 1", u"1 ", u"abc", u"--1", u"+-1", u"1e999"})
    EXPECT_FALSE(TryParseDouble(bad, v)) << QdvTest::U8(bad);
  EXPECT_EQ(DoubleToShortest(0.1 + 0.2), "0.30000000000000004");
  EXPECT_EQ(DoubleToShortest(4111111111111111.0), "4111111111111111");
  int64_t i = 0;
  // The smallest value has a magnitude one above the largest, so reading the digits as a positive
  // number and negating it would overflow.
  EXPECT_TRUE(TryParseInt64(u"-9223372036854775808", i));
  EXPECT_FALSE(TryParseInt64(u"9223372036854775808", i));
  int32_t j = 0;
  EXPECT_FALSE(TryParseInt32(u"2147483648", j));
  EXPECT_EQ(IntToText(-42), u"-42");
}

TEST(Ascii, CaseAndTrim) {
  EXPECT_TRUE(SameTextAscii(u"Sheet1", u"SHEET1"));
  EXPECT_FALSE(SameTextAscii(u"\u00E4", u"\u00C4"));  // only A to Z fold
  EXPECT_EQ(TrimBlanks(u"\t x y \r\n"), u"x y");
  EXPECT_TRUE(StartsWithAscii(u"Color10", u"color"));
}
