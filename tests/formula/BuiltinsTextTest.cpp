// Text functions. Rows marked "reference" are results that a mainstream spreadsheet program
// computed.

#include "FormulaArgs.hpp"

namespace BuiltinsTextTestFile {

using namespace Quadrivon;
using namespace QdvTest;

namespace {

// The everyday text functions are checked mostly through tables of calls, each row giving a
// function, its arguments and the exact cell wanted. The rows cover case mapping, cutting,
// searching, replacing, joining, conversion and regular expressions, and also how numbers,
// logicals, omitted arguments and errors behave where a text is expected. Two tests call functions
// directly: one builds results close to the longest text a cell may hold, the other joins ranges
// of a test sheet, where an empty cell and an empty text can be told apart from missing arguments.
const TCellValue NA = Err(ceNA), VALUE = Err(ceValue), DIV0 = Err(ceDiv0);

}  // namespace

TEST(BuiltinsTextTest, CaseFoldsEveryLetter) {
  // Mapping is one character to one, so "ß" stays as it is and does not grow into "SS". PROPER
  // must treat the bold "𝐚" as one letter although UTF-16 stores it in two units; if its halves
  // passed for non-letters, the "b" after it would be capitalised.
  ExpectCalls({
      {"UPPER", {Str("straße é ß ǆ")}, V("STRAßE É ß Ǆ")},  // one character for one
      {"LOWER", {Str("ÀÉÎ ABC Ω")}, V("àéî abc ω")},
      {"UPPER", {Num(1.5)}, V("1.5")},
      {"PROPER", {Str("o'neil-SMITH 2nd")}, V("O'Neil-Smith 2Nd")},
      {"PROPER", {Str("a2b")}, V("A2B")},  // any non-letter starts a word
      {"PROPER", {Str("élan VITAL über")}, V("Élan Vital Über")},
      {"PROPER", {Str("democracy dies in the shadows")}, V("Democracy Dies In The Shadows")},  // reference
      {"PROPER", {Str("1 gentelman 3 links")}, V("1 Gentelman 3 Links")},                      // reference
      {"PROPER", {Str("三体")}, V("三体")},
      {"PROPER", {Str("𝐚bc")}, V("𝐚bc")},  // a letter outside the basic plane
      {"LOWER", {ErrArg(ceNA)}, NA},
  });
}

TEST(BuiltinsTextTest, PiecesAndLengths) {
  // Numbers are measured as they display, so -1.25 has length 5. LEFT takes one character when no
  // count is given, and a count beyond the end is clipped, even 1e12. MID accepts a start past the
  // end and returns an empty text, but refuses a start below 1. The CLEAN literal is split in two
  // because "b" is a hex digit and would otherwise join the \x01 escape. CHAR cuts 233.9 to 233.
  ExpectCalls({
      {"LEN", {Str("héllo")}, V(5)},
      {"LEN", {}, V(0)},
      {"LEN", {Num(-1.25)}, V(5)},
      {"LEN", {ErrArg(ceDiv0)}, DIV0},
      {"LEFT", {Str("abc")}, V("a")},
      {"LEFT", {Str("A wonderful world"), Num(3)}, V("A w")},
      {"LEFT", {Str("abc"), Num(-1)}, VALUE},  // reference
      {"RIGHT", {Str("abc"), Num(10)}, V("abc")},
      {"RIGHT", {Str("abc"), Num(-2)}, VALUE},
      {"RIGHT", {Num(1234), Num(2)}, V("34")},
      {"MID", {Str("abcdef"), Num(2), Num(3)}, V("bcd")},
      {"MID", {Str("abc"), Num(0), Num(1)}, VALUE},
      {"MID", {Str("abc"), Num(1), Num(-1)}, VALUE},
      {"MID", {Str("abc"), Num(5), Num(1)}, V("")},
      {"MID", {Str("abc"), Num(2), Num(1e12)}, V("bc")},
      {"TRIM", {Str("  a  b  ")}, V("a b")},  // inner runs shrink to one space
      {"TRIM", {Str("Hello     ")}, V("Hello")},
      {"TRIM", {Str("\ta b")}, V("\ta b")},  // only spaces
      {"CLEAN",
       {Str("a\x01"
            "b\nc")},
       V("abc")},
      {"EXACT", {Str("a"), Str("A")}, V(false)},
      {"EXACT", {Num(1), Str("1")}, V(true)},
      {"CHAR", {Num(65)}, V("A")},
      {"CHAR", {Num(233.9)}, V("é")},
      {"CHAR", {Num(256)}, VALUE},
      {"CHAR", {Num(0)}, VALUE},
      {"CHAR", {}, VALUE},
      {"CODE", {Str("A")}, V(65)},
      {"CODE", {Str("")}, VALUE},
      {"CODE", {Str("€")}, V(128)},  // Windows-1252
  });
}

TEST(BuiltinsTextTest, FindAndSearch) {
  ExpectCalls({
      // reference
      {"FIND", {Str("Ana"), Str("Banana")}, VALUE},
      {"SEARCH", {Str("Ana"), Str("Banana")}, V(2)},
      {"FIND", {Str("ana"), Str("ana"), Num(2)}, VALUE},
      {"FIND", {Str("Pen"), Str("Roger Penrose"), Num(3)}, V(7)},
      {"FIND", {Str("Y"), Str("Y not Y yes"), Num(3)}, V(7)},
      {"FIND", {Str("国"), Str("中国香港")}, V(2)},
      {"FIND", {Str("Jude"), Str("Hey Jude"), Num(17)}, VALUE},
      {"FIND", {Num(2), Num(123)}, V(2)},
      {"FIND", {Bool(true), Num(3214)}, VALUE},
      {"FIND", {Str("Hey"), Str("Hey Jude"), Num(0)}, VALUE},
      {"SEARCH", {Str("hey"), Str("Ahey"), Num(3)}, VALUE},
      {"SEARCH", {Str("ns??i"), Str("Einstein")}, V(3)},
      {"FIND", {Str("ns??i"), Str("Einstein")}, VALUE},
      {"SEARCH", {Str("国?港"), Str("中国香港")}, V(2)},
      {"SEARCH", {Str("ns*i"), Str("Einstein")}, V(3)},
      {"SEARCH", {Str("ns?i"), Str("Einstein")}, VALUE},
      {"SEARCH", {Str("*~?"), Str("Late?")}, V(1)},
      {"SEARCH", {Str("~?"), Str("Late?")}, V(5)},
      {"SEARCH", {Str("La?"), Str("Late?")}, V(1)},
      {"SEARCH", {Str("Lat???"), Str("Late")}, VALUE},
      {"SEARCH", {Str("~*"), Str("Ho*la")}, V(3)},
      {"SEARCH", {Str("~~"), Str("Hi ~Bang!")}, V(4)},
      {"FIND", {Str("~"), Str("Hi ~Bang!")}, V(4)},
      {"SEARCH", {Str("~"), Str("Hello")}, V(1)},
      {"SEARCH", {Str("~d"), Str("My dear")}, V(4)},
      {"SEARCH", {Str("~~*"), Str("Ho*la")}, VALUE},
      // ours
      {"SEARCH", {Str("B"), Str("abc")}, V(2)},
      {"SEARCH", {Str("É"), Str("café")}, V(4)},
      {"SEARCH", {Str("a*c"), Str("xxabxc"), Num(2)}, V(3)},
      {"SEARCH", {Str("b*z"), Str("abcabc")}, VALUE},
      {"FIND", {Str(""), Str("abc")}, V(1)},
      {"FIND", {Str(""), Str("abc"), Num(3)}, V(3)},
      {"FIND", {ErrArg(ceNA), Str("abc")}, NA},
  });
}

TEST(BuiltinsTextTest, SubstituteAndReplace) {
  // An instance number beyond the last occurrence leaves the text unchanged, while 0 is refused.
  // Overlaps count when an instance is chosen: "aa" occurs in "aaa" at 1 and 2, so replacing the
  // second gives "ax". Without an instance the scan continues after each replaced piece, so "aaaa"
  // gives "xx". An omitted new text deletes in SUBSTITUTE, but leaving out the fourth argument of
  // REPLACE is an error. A REPLACE start past the end appends.
  ExpectCalls({
      // reference
      {"SUBSTITUTE", {Str("My old, very old fears"), Str("old"), Str("new")}, V("My new, very new fears")},
      {"SUBSTITUTE", {Str("My old, very old fears"), Str("old"), Str("new"), Num(1)}, V("My new, very old fears")},
      {"SUBSTITUTE", {Str("My old, very old fears"), Str("old"), Str("new"), Num(2)}, V("My old, very new fears")},
      {"SUBSTITUTE", {Str("My old, very old fears"), Str("old"), Str("new"), Num(3)}, V("My old, very old fears")},
      {"SUBSTITUTE", {Str("My old, very old fears"), Str("old"), Str("new"), Num(0)}, VALUE},
      {"SUBSTITUTE", {Str("My old, very old fears"), Str("old"), Str("new"), Str("qwerty")}, VALUE},
      {"SUBSTITUTE", {Str("My old, very old fears"), Str("OLD"), Str("new")}, V("My old, very old fears")},
      {"SUBSTITUTE", {Str("My old, very old fears"), Str(""), Str("new")}, V("My old, very old fears")},
      {"SUBSTITUTE", {Str("My old, very old fears"), Str("old"), None()}, V("My , very  fears")},
      {"SUBSTITUTE", {Num(123), Num(2), Str("qwerty")}, V("1qwerty3")},
      {"SUBSTITUTE", {Str("x"), ErrArg(ceDiv0), Str("y")}, DIV0},
      // ours
      {"SUBSTITUTE", {Str("aaa"), Str("aa"), Str("x"), Num(2)}, V("ax")},  // overlapping occurrences count
      {"SUBSTITUTE", {Str("aaaa"), Str("aa"), Str("x")}, V("xx")},
      {"REPLACE", {Str("abcdef"), Num(2), Num(3), Str("X")}, V("aXef")},
      {"REPLACE", {Str("abc"), Num(10), Num(1), Str("X")}, V("abcX")},
      {"REPLACE", {Str("abc"), Num(0), Num(1), Str("X")}, VALUE},
      {"REPLACE", {Str("abc"), Num(1), Num(-1), Str("X")}, VALUE},
      {"REPLACE", {Str("abc"), Num(1), Num(1)}, VALUE},
  });
}

TEST(BuiltinsTextTest, ResultsAreCappedAtTheCellTextLimit) {
  EXPECT_EQ(Call("REPT", {Str("ab"), Num(3)}), V("ababab"));
  EXPECT_EQ(Call("REPT", {Str("x"), Num(0)}), V(""));
  EXPECT_EQ(Call("REPT", {Str("x"), Num(-1)}), VALUE);
  EXPECT_EQ(Call("REPT", {Str("x"), Num(1e9)}), VALUE);
  EXPECT_EQ(Call("REPT", {Str("x"), Num(1e300)}), VALUE);
  // 32767 characters is the longest result accepted. The next line asks for 2 * 16384 = 32768, one
  // too many.
  EXPECT_EQ(Call("REPT", {Str("x"), Num(32767)}).Text.size(), 32767u);
  EXPECT_EQ(Call("REPT", {Str("xy"), Num(16384)}), VALUE);
  const TFormulaArg big = Arg(Call("REPT", {Str("abcd"), Num(8000)}));  // 32000 characters
  // This must hold before the calls below mean anything: were big itself #VALUE!, they could
  // return that error without ever testing the limit.
  ASSERT_EQ(big.Scalar.Kind, cvkText);
  EXPECT_EQ(Call("CONCAT", {big, big}), VALUE);
  // Each of the 8000 "a" grows by three characters, taking the text from 32000 to 56000.
  EXPECT_EQ(Call("SUBSTITUTE", {big, Str("a"), Str("aaaa")}), VALUE);
  EXPECT_EQ(Call("REPLACE", {big, Num(1), Num(0), big}), VALUE);
  EXPECT_EQ(Call("TEXTJOIN", {Str(","), Bool(true), big, big}), VALUE);
}

TEST(BuiltinsTextTest, JoiningBlocksAndSheetRanges) {
  TFnSheet s;
  // D1 is an empty cell and F1 holds an empty text, so both kinds of emptiness lie in the first
  // row. The second row has an error between its texts.
  s.Fill("C1", {{V("Monday"), Blank(), V("Wednesday"), V("")}, {V("a"), DIV0, V("b"), V(1.5)}});
  EXPECT_EQ(s.Call("CONCAT", {s.Range("C1:F1"), Num(7)}), V("MondayWednesday7"));
  EXPECT_EQ(s.Call("CONCATENATE", {}), V(""));
  EXPECT_EQ(s.Call("CONCAT", {s.Range("C2:F2")}), DIV0);
  // reference
  EXPECT_EQ(s.Call("TEXTJOIN", {Str(","), Bool(true), s.Range("C1:F1")}), V("Monday,Wednesday"));
  // With skipping off, the empty cell and the empty text both count as pieces, which gives the
  // doubled comma and the trailing one.
  EXPECT_EQ(s.Call("TEXTJOIN", {Str(","), Bool(false), s.Range("C1:F1")}), V("Monday,,Wednesday,"));
  // An omitted skip argument acts as FALSE, and splitting the row over several ranges does not
  // change the result.
  EXPECT_EQ(s.Call("TEXTJOIN", {Str(","), None(), s.Range("C1"), s.Range("D1:E1"), s.Range("F1")}),
            V("Monday,,Wednesday,"));
  EXPECT_EQ(s.Call("TEXTJOIN", {Num(0), Bool(true), Block({{V("x"), V("y")}})}), V("x0y"));
  EXPECT_EQ(s.Call("TEXTJOIN", {Str(","), Bool(true), s.Range("C2:F2")}), DIV0);
  EXPECT_EQ(s.Call("TEXTJOIN", {Str(","), Bool(true)}), VALUE);
  // A whole column: only stored cells cost anything when empties are skipped.
  EXPECT_EQ(s.Call("TEXTJOIN", {Str("-"), Bool(true), s.Range("C1:C1048576")}), V("Monday-a"));
}

TEST(BuiltinsTextTest, ValueAndText) {
  // VALUE reads separators, percent signs, currency and dates; 2024-01-10 becomes the day number
  // 45301, and TEXT turns that number back into the same date. TEXT first reads "0.5" as a number,
  // giving 50%, but passes "abc" and TRUE through without applying the numeric format.
  ExpectCalls({
      {"VALUE", {Str("1,000")}, V(1000)},
      {"VALUE", {Str(" 5% ")}, V(0.05)},
      {"VALUE", {Str("$12.50")}, V(12.5)},
      {"VALUE", {Str("2024-01-10")}, V(45301)},
      {"VALUE", {Str("abc")}, VALUE},
      {"VALUE", {None()}, V(0)},
      {"VALUE", {ErrArg(ceNA)}, NA},
      {"TEXT", {Num(1234.5), Str("#,##0.00")}, V("1,234.50")},
      {"TEXT", {Str("0.5"), Str("0%")}, V("50%")},
      {"TEXT", {Num(45301), Str("yyyy-mm-dd")}, V("2024-01-10")},
      {"TEXT", {Str("abc"), Str("0")}, V("abc")},
      {"TEXT", {Bool(true), Str("0")}, V("TRUE")},
      {"TEXT", {ErrArg(ceDiv0), Str("0")}, DIV0},
  });
}

TEST(BuiltinsRegex, TestExtractAndReplace) {
  // A match anywhere in the text is enough, so "Ther" inside "Theresa" satisfies the first
  // pattern. The third argument of REGEXTEST may be 1 to ignore case, and 2 is refused, as is a
  // pattern that does not parse. In REGEXREPLACE $1 and $2 insert the captured groups, and the
  // instance number picks a single match, with -1 meaning the last.
  ExpectCalls({
      {"REGEXTEST", {Str("Hello Theresa"), Str("[A-Z]her")}, V(true)},
      {"REGEXTEST", {Str("abc"), Str("[0-9]+")}, V(false)},
      {"REGEXTEST", {Str("ABC"), Str("abc"), Num(1)}, V(true)},
      {"REGEXTEST", {Str("ABC"), Str("abc"), Num(2)}, VALUE},
      {"REGEXTEST", {Str("x"), Str("(")}, VALUE},
      {"REGEXEXTRACT", {Str("a Lonely Planet"), Str("[A-Z][a-z]+")}, V("Lonely")},
      {"REGEXEXTRACT", {Str("abc"), Str("[0-9]")}, NA},
      {"REGEXREPLACE", {Str("JamesBond"), Str("([A-Z][a-z]+)([A-Z][a-z]+)"), Str("$2, $1 $2")}, V("Bond, James Bond")},
      {"REGEXREPLACE", {Str("a1b2c3"), Str("[0-9]"), Str("#"), Num(2)}, V("a1b#c3")},
      {"REGEXREPLACE", {Str("a1b2c3"), Str("[0-9]"), Str("#"), Num(-1)}, V("a1b2c#")},
      {"REGEXREPLACE", {Str("a1b2c3"), Str("[0-9]"), Str("")}, V("abc")},
  });
}

}  // namespace BuiltinsTextTestFile
