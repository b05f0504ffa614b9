// Regular-expression functions and the small text functions beside them: matching, extraction,
// replacement, the limits that stop runaway patterns, the pattern cache, ISEMAIL, ISURL, JOIN
// and ARRAY_CONSTRAIN.

#include <gtest/gtest.h>

#include <string>

#include "EvaluatorTestSupport.hpp"
#include "FormulaArgs.hpp"

namespace RegexFunctionsTestFile {

using namespace Quadrivon;
using namespace QdvTest;

namespace {

const TCellValue NA = Err(ceNA), VALUE = Err(ceValue);

TFormulaArg ArrayCall(const char* AName, std::vector<TFormulaArg> AArgs) {
  const TFormulaContext context;
  return EvaluateCoreFunctionArray(FindCoreFunction(U16(AName)), AArgs, context);
}

TFormulaArg Long(const std::string& AText) { return Arg(TCellValue::FromText(U16(AText))); }

}  // namespace

TEST(RegexFunctionsTest, MatchExtractReplace) {
  ExpectCalls({
      {"REGEXMATCH", {Str("abc123"), Str("[0-9]+")}, V(true)},
      {"REGEXMATCH", {Str("abc"), Str("ABC")}, V(false)},  // case matters
      {"REGEXMATCH", {Str("abc"), Str("(?i)ABC")}, V(true)},
      {"REGEXMATCH", {Str("line1\nline2"), Str("^line2$")}, V(false)},  // no multi-line by default
      {"REGEXMATCH", {Str("line1\nline2"), Str("(?m)^line2$")}, V(true)},
      {"REGEXMATCH", {Num(1.5), Str("\\.")}, V(true)},  // a number through its display text
      {"REGEXMATCH", {Bool(true), Str("^TRUE$")}, V(true)},
      {"REGEXMATCH", {None(), Str("^$")}, V(true)},
      {"REGEXMATCH", {Str("x"), Str("(")}, VALUE},
      {"REGEXMATCH", {Str("x"), Str("[z-a]")}, VALUE},
      {"REGEXMATCH", {ErrArg(ceDiv0), Str("(")}, Err(ceDiv0)},  // errors in order: text first
      {"REGEXMATCH", {Str("x"), ErrArg(ceRef)}, Err(ceRef)},
      {"REGEXMATCH", {Str("x")}, VALUE},
      {"REGEXMATCH", {Str("naïve café"), Str("\\bcaf.$")}, V(true)},
      {"REGEXMATCH", {Str("𝄞x"), Str("^.x$")}, V(true)},  // one character, two code units
      {"REGEXEXTRACT", {Str("abc123"), Str("[0-9]+")}, V("123")},
      {"REGEXEXTRACT", {Str("abc123"), Str("([a-z])([0-9])")}, V("c1")},         // the whole match
      {"REGEXEXTRACT", {Str("abc123"), Str("([a-z])([0-9])"), Num(2)}, V("c")},  // its groups
      {"REGEXEXTRACT", {Str("abc"), Str("[0-9]")}, NA},
      {"REGEXEXTRACT", {Str("abc"), Str("(a")}, VALUE},
      {"REGEXEXTRACT", {Str("abc"), Str("a"), Num(3)}, VALUE},
      {"REGEXREPLACE", {Str("a1b22c333"), Str("[0-9]+"), Str("#")}, V("a#b#c#")},  // every match
      {"REGEXREPLACE", {Str("abc"), Str("x"), Str("#")}, V("abc")},
      {"REGEXREPLACE", {Str("abc"), Str(""), Str("-")}, V("-a-b-c-")},
      {"REGEXREPLACE", {Str("a1b2c3"), Str("[0-9]"), Str("#"), Num(-3)}, V("a#b2c3")},
      {"REGEXREPLACE", {Str("a1b2c3"), Str("[0-9]"), Str("#"), Num(-4)}, V("a1b2c3")},
      {"REGEXREPLACE", {Str("a1b2c3"), Str("[0-9]"), Str("#"), Num(4)}, V("a1b2c3")},
      {"REGEXREPLACE", {Str("2024-05-17"), Str("(\\d+)-(\\d+)-(\\d+)"), Str("$3.$2.$1")}, V("17.05.2024")},
      {"REGEXREPLACE", {Str("Hello"), Str("L"), Str("_"), Num(0), Num(1)}, V("He__o")},
  });
  // Every match spills along a row, as a mainstream program stores it ("Lonely" and "Planet" over
  // A4:B4 in the shared corpus's REGEX workbook).
  const TFormulaArg all = ArrayCall("REGEXEXTRACT", {Str("a1 b22 c333"), Str("[0-9]+"), Num(1)});
  ASSERT_EQ(all.RowCount, 1);
  ASSERT_EQ(all.ColCount, 3);
  EXPECT_EQ(all.CellAt(0, 2), V("333"));
}

TEST(RegexFunctionsTest, CatastrophicPatternsGiveValueError) {
  const std::string as(40, 'a');
  // Nested quantifiers over a subject that almost matches: exponential backtracking without limits.
  ExpectCalls({
      {"REGEXMATCH", {Long(as + "!"), Str("(a+)+$")}, VALUE},
      {"REGEXTEST", {Long(as + "!"), Str("^(a|aa)+$")}, VALUE},
      {"REGEXEXTRACT", {Long(as + "!"), Str("^(a*)*$")}, VALUE},
      {"REGEXREPLACE", {Long(as + "!"), Str("(a|a?)+$"), Str("x")}, VALUE},
  });
  // Deep recursion is bounded by the depth and heap limits, not the stack: an answer, no crash.
  const TCellValue deep =
      Call("REGEXMATCH", {Long(std::string(30000, '(') + std::string(30000, ')')), Str("^(\\((?1)*\\))*$")});
  EXPECT_TRUE(deep == V(true) || deep == VALUE);
  // The same kind of pattern over a subject it matches at once is fine.
  EXPECT_EQ(Call("REGEXMATCH", {Long(as), Str("(a+)+$")}), V(true));
}

TEST(RegexFunctionsTest, BoundedResults) {
  // A replacement that would grow past what a cell holds stops with "#VALUE!" (it would be
  // a billion characters otherwise).
  const std::string text(30000, 'x');
  EXPECT_EQ(Call("REGEXREPLACE", {Long(text), Str(""), Long(text)}), VALUE);
  EXPECT_EQ(Call("REGEXREPLACE", {Long(text), Str("x"), Str("yy")}), VALUE);
  EXPECT_EQ(Call("REGEXREPLACE", {Long(std::string(5000, 'x')), Str("x"), Str("y")}),
            V(std::string(5000, 'y').c_str()));
  EXPECT_EQ(Call("REGEXMATCH", {Str("x"), Long(std::string(9000, 'a'))}), VALUE);  // pattern too long
  // A lone surrogate in the text is no fault.
  const std::u16string broken = std::u16string(u"ab") + char16_t(0xD800) + u"cd";
  EXPECT_EQ(Call("REGEXMATCH", {Arg(TCellValue::FromText(broken)), Str("cd$")}), V(true));
  EXPECT_EQ(Call("REGEXREPLACE", {Arg(TCellValue::FromText(broken)), Str(""), Str("-")}).Kind, cvkText);
}

TEST(RegexFunctionsTest, CachedPatternsKeepTheirOptions) {
  // More distinct patterns than the cache holds, twice over, with and without the case flag:
  // every answer comes from the pattern and flag it was asked with.
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 80; ++i) {
      const std::string pattern = "^K" + std::to_string(i) + "$";
      const TFormulaArg text = Long("k" + std::to_string(i));
      EXPECT_EQ(Call("REGEXTEST", {text, Long(pattern)}), V(false)) << pattern;
      EXPECT_EQ(Call("REGEXTEST", {text, Long(pattern), Num(1)}), V(true)) << pattern;
      EXPECT_EQ(Call("REGEXTEST", {text, Long(pattern + "(")}), VALUE) << pattern;
    }
}

TEST(RegexFunctionsTest, AddressTests) {
  ExpectCalls({
      {"ISEMAIL", {Str("ann@example.com")}, V(true)},
      {"ISEMAIL", {Str("a@b.c")}, V(true)},
      {"ISEMAIL", {Str("ann@@example.com")}, V(false)},
      {"ISEMAIL", {Str("a@b@example.com")}, V(false)},
      {"ISEMAIL", {Str("ann smith@example.com")}, V(false)},
      {"ISEMAIL", {Str("@example.com")}, V(false)},
      {"ISEMAIL", {Str("ann@")}, V(false)},
      {"ISEMAIL", {Str("ann@example")}, V(false)},
      {"ISEMAIL", {Str("ann.smith@example")}, V(false)},  // the "." must follow the "@"
      {"ISEMAIL", {Str(" ann@example.com")}, V(false)},   // not trimmed
      {"ISEMAIL", {None()}, V(false)},
      {"ISEMAIL", {Num(12)}, V(false)},
      {"ISEMAIL", {ErrArg(ceNA)}, NA},
      {"ISEMAIL", {}, VALUE},
      {"ISURL", {Str("example.com")}, V(true)},
      {"ISURL", {Str("http://")}, V(true)},
      {"ISURL", {Str("HTTPS://x")}, V(true)},
      {"ISURL", {Str("  www.example.org  ")}, V(true)},  // trimmed
      {"ISURL", {Str("example com")}, V(false)},
      {"ISURL", {Str("localhost")}, V(false)},
      {"ISURL", {Str("ftp:/x")}, V(false)},
      {"ISURL", {Num(1.5)}, V(true)},  // its text holds a "."
      {"ISURL", {None()}, V(false)},
      {"ISURL", {ErrArg(ceRef)}, Err(ceRef)},
  });
}

TEST(RegexFunctionsTest, JoinSkipsEmptyTexts) {
  TFnSheet s;
  s.Fill("A1", {{V("a"), Blank(), V("c")}});
  s.Fill("A2", {{V(1), V(2.5), V(true)}});
  s.Fill("A3", {{V("x"), Err(ceDiv0), V("z")}});
  s.Fill("A4", {{V(""), V("q"), Blank()}});
  EXPECT_EQ(s.Call("JOIN", {Str("-"), s.Range("A1:C1")}), V("a-c"));
  EXPECT_EQ(s.Call("JOIN", {Str(", "), s.Range("A1:C2")}), V("a, c, 1, 2.5, TRUE"));
  EXPECT_EQ(s.Call("JOIN", {Str("-"), s.Range("A3:C3")}), Err(ceDiv0));
  EXPECT_EQ(s.Call("JOIN", {Str(""), s.Range("A4:C4"), Str("r"), None(), Num(3)}), V("qr3"));
  EXPECT_EQ(s.Call("JOIN", {Num(0), Block({{V("a"), V("b")}, {V("c"), V("d")}})}), V("a0b0c0d"));
  EXPECT_EQ(s.Call("JOIN", {ErrArg(ceName), Str("a")}), Err(ceName));
  EXPECT_EQ(s.Call("JOIN", {Str("-"), Str("a"), ErrArg(ceNA), ErrArg(ceRef)}), NA);
  EXPECT_EQ(s.Call("JOIN", {Str("-")}), VALUE);
  EXPECT_EQ(s.Call("JOIN", {Str("-"), s.Range("F1:F9")}), V(""));
  const TFormulaArg tooLong = Long(std::string(20000, 'x'));
  EXPECT_EQ(s.Call("JOIN", {Str("-"), tooLong, tooLong}), VALUE);
}

TEST(RegexFunctionsTest, ArrayConstrain) {
  const TFormulaArg grid = Block({{V(1), V(2), V(3)}, {V(4), Err(ceNA), V(6)}, {V(7), V(8), V(9)}});
  const TFormulaArg part = ArrayCall("ARRAY_CONSTRAIN", {grid, Num(5), Num(2)});
  ASSERT_TRUE(part.IsRange);
  EXPECT_EQ(part.RowCount, 3);
  EXPECT_EQ(part.ColCount, 2);
  EXPECT_EQ(part.CellAt(1, 1), NA);  // errors copied unchanged
  EXPECT_EQ(part.CellAt(2, 0), V(7));
  const TFormulaArg corner = ArrayCall("ARRAY_CONSTRAIN", {grid, Num(1.9), Str("1")});
  EXPECT_EQ(corner.RowCount * corner.ColCount, 1);
  EXPECT_EQ(corner.First(), V(1));
  EXPECT_EQ(ArrayCall("ARRAY_CONSTRAIN", {Str("s"), Num(2), Num(2)}).First(), V("s"));
  for (const auto& [rows, cols] : std::vector<std::pair<TFormulaArg, TFormulaArg>>{{Num(0), Num(2)},
                                                                                   {Num(2), Num(0.5)},
                                                                                   {Num(-1), Num(1)},
                                                                                   {Str("x"), Num(1)},
                                                                                   {ErrArg(ceNA), Num(1)},
                                                                                   {Num(1), ErrArg(ceDiv0)}})
    EXPECT_EQ(ArrayCall("ARRAY_CONSTRAIN", {grid, rows, cols}).First(), VALUE);
  const TFormulaArg huge = ArrayCall("ARRAY_CONSTRAIN", {grid, Num(1e300), Num(1e18)});
  EXPECT_EQ(huge.RowCount * huge.ColCount, 9);
  EXPECT_EQ(ArrayCall("ARRAY_CONSTRAIN", {grid, Num(2)}).First(), VALUE);
}

TEST(RegexFunctionsTest, ThroughFormulas) {
  TEvalBook book;
  book.Put("A1", "apple");
  book.Put("A2", "banana");
  book.Put("A3", "avocado");
  book.Put("C1", "=REGEXMATCH(A1:A3, \"^a\")");
  book.Put("D1", "=ARRAY_CONSTRAIN(A1:A3, 2, 1)");
  book.Put("E1", "=ISEMAIL(\"x@y.z\")");
  book.Put("F1", "=JOIN(\"+\", A1:A3)");
  book.Eval.RecalculateAll();
  EXPECT_EQ(book.Get("C1") + book.Get("C2") + book.Get("C3"), "TRUEFALSETRUE");
  EXPECT_EQ(book.Get("D1") + "|" + book.Get("D2") + "|" + book.Get("D3"), "apple|banana|");
  EXPECT_EQ(book.Get("E1"), "TRUE");
  EXPECT_EQ(book.Get("F1"), "apple+banana+avocado");
}

}  // namespace RegexFunctionsTestFile
