// Extended text functions.

#include <cmath>

#include "FormulaArgs.hpp"

namespace BuiltinsTextExtraTestFile {

using namespace Quadrivon;
using namespace QdvTest;

namespace {

// Tables of calls check the functions that cut texts at delimiters, turn numbers into formatted
// texts and back, and convert between characters, code points and written-out values. Each row
// names a function, its arguments and the wanted cell, and ExpectNear runs the rows with a small
// numeric tolerance. TEXTSPLIT returns a grid, so its tests go through SplitCall and inspect rows,
// columns and single cells. The closing test feeds in extreme numbers to pin the limits.
const TCellValue NA = Err(ceNA), VALUE = Err(ceValue), DIV0 = Err(ceDiv0);

void ExpectNear(const std::vector<TCallCase>& ACases) { QdvTest::ExpectCalls(ACases, 1e-12); }

// The whole TFormulaArg is handed back so that a test can read its size as well as its cells.
// CellAt counts rows and columns from 0, and an overall error sits in Scalar.
TFormulaArg SplitCall(std::vector<TFormulaArg> AArgs) {
  const TFormulaContext context;
  return EvaluateCoreFunctionArray(FindCoreFunction(u"TEXTSPLIT"), AArgs, context);
}

}  // namespace

TEST(BuiltinsTextExtraTest, TextAroundDelimiters) {
  const char* hood = "Red riding hood's, red hood";
  // The arguments after the delimiter are the instance, the match mode, the end-as-delimiter
  // switch and the fallback. A negative instance counts from the end, so -1 cuts at the last
  // "hood". Instance 0 is refused, and an empty delimiter matches at the very start, leaving
  // nothing before it and the whole text after it.
  ExpectNear({
      {"TEXTBEFORE", {Str(hood), Str("hood")}, V("Red riding ")},
      {"TEXTAFTER", {Str(hood), Str("hood")}, V("'s, red hood")},
      {"TEXTAFTER", {Str(hood), Str("hood"), Num(2)}, V("")},
      {"TEXTBEFORE", {Str(hood), Str("hood"), Num(-1)}, V("Red riding hood's, red ")},
      {"TEXTBEFORE", {Str(hood), Str("HOOD")}, NA},
      {"TEXTBEFORE", {Str(hood), Str("HOOD"), Num(1), Num(1)}, V("Red riding ")},
      {"TEXTAFTER", {Str(hood), Str("x"), Num(1), Num(0), Num(0), Str("none")}, V("none")},
      {"TEXTBEFORE", {Str("a-b"), Str("-"), Num(2), Num(0), Num(1)}, V("a-b")},  // the end as a delimiter
      {"TEXTAFTER", {Str("a-b_c"), Block({{V("_"), V("-")}})}, V("b_c")},        // the earliest of several
      {"TEXTBEFORE", {Str("abc"), Str("b"), Num(0)}, VALUE},
      {"TEXTBEFORE", {Str("abc"), Str("")}, V("")},
      {"TEXTAFTER", {Str("abc"), Str("")}, V("abc")},
      {"TEXTBEFORE", {ErrArg(ceDiv0), Str("b")}, DIV0},
  });
}

TEST(BuiltinsTextExtraTest, TextSplitPadsRows) {
  const TFormulaArg grid = SplitCall({Str("1,2,3;4,5"), Str(","), Str(";")});
  ASSERT_EQ(grid.RowCount, 2);
  ASSERT_EQ(grid.ColCount, 3);
  EXPECT_EQ(grid.CellAt(0, 2), V("3"));
  EXPECT_EQ(grid.CellAt(1, 1), V("5"));
  // The second line has two pieces for three columns, and the gap is filled with #N/A unless a
  // sixth argument names another filler.
  EXPECT_EQ(grid.CellAt(1, 2), NA);
  const TFormulaArg padded = SplitCall({Str("1,2,3;4"), Str(","), Str(";"), Bool(false), Num(0), Str("-")});
  EXPECT_EQ(padded.CellAt(1, 2), V("-"));
  // The fourth argument drops empty pieces, so "b" moves up to column 1 instead of 2.
  const TFormulaArg skipped = SplitCall({Str("a,,b"), Str(","), None(), Bool(true)});
  ASSERT_EQ(skipped.ColCount, 2);
  EXPECT_EQ(skipped.CellAt(0, 1), V("b"));
  // With match mode 1 both "X" and "x" split the text, giving a, b and c.
  const TFormulaArg folded = SplitCall({Str("aXbxc"), Str("x"), None(), Bool(false), Num(1)});
  EXPECT_EQ(folded.ColCount, 3);
  const TFormulaArg row = SplitCall({Str("Hi, that's"), Str(",")});
  // Pieces are not trimmed; the space after the comma stays.
  EXPECT_EQ(row.CellAt(0, 1), V(" that's"));
  EXPECT_EQ(SplitCall({Str("abc"), Str("")}).Scalar, VALUE);
}

TEST(BuiltinsTextExtraTest, NumbersAsTexts) {
  // Negative digits round to the left of the point, so -2 turns 1234.567 into 1,200. A negative
  // amount that rounds to zero loses its parentheses, as -0.001 shows. For FIXED a true third
  // argument leaves out the group separators, and NUMBERVALUE takes the decimal separator before
  // the group separator.
  ExpectNear({
      {"DOLLAR", {Num(1234.567)}, V("$1,234.57")},
      {"DOLLAR", {Num(1234.567), Num(-2)}, V("$1,200")},
      {"DOLLAR", {Num(-1234.567), Num(-2)}, V("($1,200)")},
      {"DOLLAR", {Num(-0.123), Num(4)}, V("($0.1230)")},
      {"DOLLAR", {Num(2.125)}, V("$2.13")},
      {"DOLLAR", {Num(-0.001)}, V("$0.00")},
      {"DOLLAR", {Num(1), Num(128)}, VALUE},
      {"FIXED", {Num(1234.567), Num(1)}, V("1,234.6")},
      {"FIXED", {Num(1234.567), Num(-1)}, V("1,230")},
      {"FIXED", {Num(-1234.567), Num(-1), Bool(true)}, V("-1230")},
      {"FIXED", {Num(44.332)}, V("44.33")},
      {"FIXED", {Num(-0.125), Num(2)}, V("-0.13")},
      {"FIXED", {Num(1e20), Num(0)}, V("100,000,000,000,000,000,000")},
      {"NUMBERVALUE", {Str("2.500,27"), Str(","), Str(".")}, V(2500.27)},
      {"NUMBERVALUE", {Str("3.5%")}, V(0.035)},
      {"NUMBERVALUE", {Str(" 1 234 ")}, V(1234)},
      {"NUMBERVALUE", {Str("")}, V(0)},
      {"NUMBERVALUE", {Str("1,2.3"), Str(","), Str(",")}, VALUE},
      {"NUMBERVALUE", {Str("12.3.4")}, VALUE},
      {"NUMBERVALUE", {Str("abc")}, VALUE},
  });
}

TEST(BuiltinsTextExtraTest, CodePointsAndValues) {
  // Unicode ends at 1114111, so 1114112 is the first number refused for being too large. UNICODE
  // reads the first character of the displayed text: TRUE gives "T", 84, and 160 gives "1", 49.
  // VALUETOTEXT writes an error out as text where T passes it on.
  ExpectNear({
      {"UNICHAR", {Num(66)}, V("B")},
      {"UNICHAR", {Num(0x1F600)}, V("\xF0\x9F\x98\x80")},
      {"UNICHAR", {Num(0xD800)}, NA},  // half of a surrogate pair is no character
      {"UNICHAR", {Num(0)}, VALUE},
      {"UNICHAR", {Num(1114112)}, VALUE},
      {"UNICODE", {Str("B")}, V(66)},
      {"UNICODE", {Str("\xF0\x9F\x98\x80!")}, V(0x1F600)},
      {"UNICODE", {Bool(true)}, V(84)},  // reference
      {"UNICODE", {Num(160)}, V(49)},    // reference
      {"UNICODE", {Str("")}, VALUE},
      {"UNICODE", {ErrArg(ceDiv0)}, DIV0},
      {"T", {Str("x")}, V("x")},
      {"T", {Num(1)}, V("")},
      {"T", {ErrArg(ceNA)}, NA},
      {"VALUETOTEXT", {Str("a\"b")}, V("a\"b")},
      {"VALUETOTEXT", {Str("a\"b"), Num(1)}, V("\"a\"\"b\"")},
      {"VALUETOTEXT", {ErrArg(ceDiv0)}, V("#DIV/0!")},
      {"VALUETOTEXT", {Num(1), Num(2)}, VALUE},
      {"ARRAYTOTEXT",
       {Block({{V(12), V(0.1)}, {Err(ceDiv0), Blank()}, {V("Dy, ing"), V(false)}})},
       V("12, 0.1, #DIV/0!, , Dy, ing, FALSE")},  // reference form
      {"ARRAYTOTEXT",
       {Block({{V(12), V(0.1)}, {Err(ceDiv0), Blank()}, {V("Dy, ing"), V(false)}}), Num(1)},
       V("{12,0.1;#DIV/0!,;\"Dy, ing\",FALSE}")},
  });
}

TEST(BuiltinsTextExtraTest, AbsurdArgumentsGiveErrors) {
  // No integer type can hold 1e300 or a NaN, and C++ leaves such a cast undefined, so these
  // arguments have to end in #VALUE! and not in some arbitrary position.
  ExpectNear({
      {"TEXTBEFORE", {Str("abc"), Str("b"), Num(-1e300)}, VALUE},
      {"TEXTAFTER", {Str("abc"), Str("b"), Num(1e300)}, VALUE},
      {"UNICHAR", {Num(std::nan(""))}, VALUE},
      {"FIXED", {Num(1.5), Num(127)}, V(("1.5" + std::string(126, '0')).c_str())},
      {"FIXED", {Num(1), Num(128)}, VALUE},
  });
  // 1e308 has 309 digits before the point, then come the point and 127 decimals. The true third
  // argument matters here, because 102 commas would otherwise be added to the length.
  const TCellValue huge = Call("FIXED", {Num(1e308), Num(127), Bool(true)});
  ASSERT_EQ(huge.Kind, cvkText);
  EXPECT_EQ(huge.Text.Str().size(), 309u + 1u + 127u);
}

}  // namespace BuiltinsTextExtraTestFile
