// Extended mathematics. Rows marked "reference" are results that a mainstream spreadsheet
// program computed.

#include <cmath>

#include "FormulaArgs.hpp"

namespace BuiltinsMathExtraTestFile {

using namespace Quadrivon;
using namespace QdvTest;

namespace {

// Checks the extended math functions by listing calls with their expected results in tables and
// handing these to ExpectNear, which passes them to the shared ExpectCalls helper. Rows that need
// real cells go through a TFnSheet instead, because a blank cell or a text in a cell can count
// differently from the same value passed directly. The error cells declared here are the expected
// outcomes in both kinds of check, so a row states which error must come back, not merely that the
// call fails.
const TCellValue NA = Err(ceNA), VALUE = Err(ceValue), DIV0 = Err(ceDiv0), NUM = Err(ceNum);

// The qualified name reaches the shared helper, and 1e-9 leaves room for the last digits of
// library functions such as tan or log.
void ExpectNear(const std::vector<TCallCase>& ACases) { QdvTest::ExpectCalls(ACases, 1e-9); }

// The extra braces make AValues the single row of a block, so n values give a block of 1 x n.
TFormulaArg Row(std::initializer_list<TCellValue> AValues) { return Block({AValues}); }

}  // namespace

// Angles are radians even where the numbers look like degrees: COT of 30 is 1 / tan(30 rad) =
// -0.156. A pole at 0, as in COT, COTH and CSCH, gives DIV0, while an argument outside the domain,
// such as ACOS of 1.5 or ACOTH of 1, gives NUM.
TEST(BuiltinsMathExtraTest, Trigonometry) {
  // ATAN2 takes x before y, the reverse of std::atan2: (-1, 0) is the point on the negative x axis
  // and gives pi, where swapped arguments would give -pi/2. ACOT of 0 must be pi/2, so a plain
  // atan(1 / x) would not do without a case for 0.
  ExpectNear({
      {"ACOT", {Num(2)}, V(0.4636476090008061)},
      {"ACOT", {Num(0)}, V(1.5707963267948966)},
      {"ACOTH", {Num(6)}, V(0.16823611831060645)},
      {"ACOTH", {Num(1)}, NUM},
      {"ACOS", {Num(1.5)}, NUM},
      {"ACOSH", {Num(0.5)}, NUM},
      {"ATANH", {Num(1)}, NUM},
      {"ATAN2", {Num(1), Num(1)}, V(0.7853981633974483)},
      {"ATAN2", {Num(-1), Num(0)}, V(0.0 + 3.141592653589793)},
      {"ATAN2", {Num(0), Num(0)}, DIV0},
      {"COT", {Num(30)}, V(-0.15611995216165922)},  // reference
      {"COT", {Num(0)}, DIV0},
      {"CSC", {Num(15)}, V(1.5377805615408537)},  // reference
      {"SEC", {Num(45)}, V(1.9035944074044246)},  // reference
      {"COTH", {Num(2)}, V(1.0373147207275480)},
      {"COTH", {Num(0)}, DIV0},
      {"CSCH", {Num(0)}, DIV0},
      {"SIN", {Num(134217728)}, NUM},  // the angle has lost its digits
      {"SINH", {Num(1000)}, NUM},
      {"DEGREES", {Num(3.141592653589793)}, V(180)},
      {"RADIANS", {Num(270)}, V(4.71238898038469)},
      {"SQRTPI", {Num(2)}, V(2.5066282746310002)},
      {"SQRTPI", {Num(-1)}, NUM},
      {"SIN", {ErrArg(ceDiv0)}, DIV0},  // errors pass on
  });
}

// Arguments are truncated before they are checked or used, so COMBIN(10.9, 3.9) is COMBIN(10, 3) =
// 120 and PERMUT(5, 5.5) is 5! = 120 instead of a NUM for choosing too many.
TEST(BuiltinsMathExtraTest, FactorialsAndCounting) {
  // 170! is the largest factorial a double holds. COMBIN(1000, 200) must still succeed although
  // 1000! does not fit, so it can't be built from whole factorials; MULTINOMIAL(100, 100) is NUM
  // although its value, about 9e58, would fit, since 200! does not. COMBINA(n, k) equals COMBIN(n
  // + k - 1, k): for 3 and 10 that is COMBIN(12, 10) = 66, with (0, 0) as a case of its own giving
  // 1.
  ExpectNear({
      {"FACT", {Num(5)}, V(120)},
      {"FACT", {Num(4.5)}, V(24)},  // reference: truncated
      {"FACT", {Num(170)}, V(7.257415615307994e306)},
      {"FACT", {Num(171)}, NUM},
      {"FACT", {Num(-1)}, NUM},
      {"FACTDOUBLE", {Num(6)}, V(48)},
      {"FACTDOUBLE", {Num(7)}, V(105)},
      {"FACTDOUBLE", {Num(12)}, V(46080)},  // reference
      {"FACTDOUBLE", {Num(0)}, V(1)},
      {"FACTDOUBLE", {Num(1e9)}, NUM},
      {"FACTDOUBLE", {Bool(true)}, VALUE},
      {"COMBIN", {Num(8), Num(2)}, V(28)},
      {"COMBIN", {Num(10.9), Num(3.9)}, V(120)},                     // reference
      {"COMBIN", {Num(1000), Num(200)}, V(6.6171555606593128e215)},  // reference
      {"COMBIN", {Num(3), Num(10)}, NUM},
      {"COMBIN", {Num(1e9), Num(5e8)}, NUM},      // beyond the double range, at once
      {"COMBINA", {Num(10), Num(10)}, V(92378)},  // reference
      {"COMBINA", {Num(3), Num(10)}, V(66)},      // reference
      {"COMBINA", {Num(0), Num(5)}, NUM},
      {"COMBINA", {Num(0), Num(0)}, V(1)},
      {"PERMUT", {Num(100), Num(3)}, V(970200)},
      {"PERMUT", {Num(5), Num(5.5)}, V(120)},  // both truncated first
      {"PERMUT", {Num(5), Num(6)}, NUM},
      {"PERMUT", {Num(1e9), Num(1e8)}, NUM},
      {"PERMUTATIONA", {Num(3), Num(2)}, V(9)},
      {"PERMUTATIONA", {Num(-1), Num(2)}, NUM},
      {"MULTINOMIAL", {Num(2), Num(3), Num(4)}, V(1260)},
      {"MULTINOMIAL", {Num(-1), Num(2)}, NUM},
      {"MULTINOMIAL", {Num(100), Num(100)}, NUM},
  });
}

// The order of the checks on a cell matters here: blanks are skipped, texts are converted, and
// logical values are refused even when they come from a range.
TEST(BuiltinsMathExtraTest, DivisorsReadCellsStrictly) {
  TFnSheet s;
  // The lists are sheet rows starting at A1, so C1 is the blank, A2 the text 8, C2 the logical
  // value and C3 a text with spaces around its number.
  s.Fill("A1", {{V(10), V(3), Blank()}, {V("8"), V(2), V(true)}, {V(-7.5), V(5), V(" 10 ")}});
  EXPECT_EQ(s.Call("LCM", {s.Range("A1"), s.Range("B1"), s.Range("C1")}), V(30));  // the empty cell is skipped
  EXPECT_EQ(s.Call("GCD", {s.Range("A1:C1")}), V(1));
  EXPECT_EQ(s.Call("LCM", {s.Range("A2"), s.Range("B2")}), V(8));  // reference: text converts
  EXPECT_EQ(s.Call("GCD", {s.Range("A2:C2")}), VALUE);             // reference: logical value
  EXPECT_EQ(s.Call("GCD", {s.Range("A3"), s.Range("B3")}), NUM);   // reference: negative
  // Skipping the blank leaves no number to work on, and that is an error, not a divisor of 0.
  EXPECT_EQ(s.Call("GCD", {s.Range("C1")}), VALUE);                // nothing at all
  // The spaces around the text are ignored, so this is the divisor of 10 and 4.
  EXPECT_EQ(s.Call("GCD", {s.Range("C3"), Num(4)}), V(2));
  // Above 2^53 a double no longer holds every integer, so a larger argument or result is NUM. The
  // two LCM arguments, 2^31 - 1 and 2^30 - 1, share no divisor, and their product near 2^61 is
  // past that limit. QUOTIENT cuts toward zero: -10 / 3 gives -3, where rounding down would give
  // -4.
  ExpectNear({
      {"GCD", {Num(24), Num(36)}, V(12)},
      {"LCM", {Num(24), Num(36)}, V(72)},
      {"LCM", {Num(0), Num(5)}, V(0)},
      {"GCD", {Num(1e100), Num(5)}, NUM},
      {"LCM", {Num(2147483647), Num(1073741823)}, NUM},  // beyond 2^53
      {"GCD", {ErrArg(ceNA), Num(5)}, NA},
      {"QUOTIENT", {Num(-10), Num(3)}, V(-3)},
      {"QUOTIENT", {Num(5), Num(0)}, DIV0},
      {"QUOTIENT", {Bool(true), Num(1)}, VALUE},
  });
}

// MROUND wants number and step to have the same sign, unless the step is 0. The MATH, PRECISE and
// ISO variants ignore the sign of the step: CEILING.MATH(24.3, -5) is 25.
TEST(BuiltinsMathExtraTest, MultiplesFollowTheSignRules) {
  // Without a mode, CEILING.MATH goes up and FLOOR.MATH down on the number line, so -5.5 with step
  // 2 gives -4 and -6. A mode of 1 swaps these two results for a negative number. EVEN and ODD
  // move away from zero: -1 becomes -2, and -2 becomes -3. FLOOR.MATH(7.1, 0.1) must stay 7.1
  // although the quotient in doubles falls just below 71.
  ExpectNear({
      {"MROUND", {Num(10), Num(3)}, V(9)},
      {"MROUND", {Num(-7.5), Num(-5)}, V(-10)},      // reference: halves away from zero
      {"MROUND", {Num(2.675), Num(0.01)}, V(2.68)},  // reference: on the shown decimal
      {"MROUND", {Num(5), Num(0)}, V(0)},
      {"MROUND", {Num(-7.5), Num(5)}, NUM},
      {"MROUND", {Num(7.5), Num(-5)}, NUM},
      {"MROUND", {Bool(true), Num(2)}, VALUE},  // reference
      {"MROUND", {Str("8"), Num(2)}, V(8)},
      {"CEILING.MATH", {Num(-5.5), Num(2)}, V(-4)},
      {"CEILING.MATH", {Num(-5.5), Num(2), Num(1)}, V(-6)},
      {"CEILING.MATH", {Num(24.3), Num(-5)}, V(25)},
      {"CEILING.MATH", {Num(6.7)}, V(7)},
      {"CEILING.MATH", {Num(10), Num(0)}, V(0)},
      {"CEILING.MATH", {Num(10), Num(1), Str("one")}, VALUE},  // reference
      {"FLOOR.MATH", {Num(-5.5), Num(2)}, V(-6)},
      {"FLOOR.MATH", {Num(-5.5), Num(2), Num(1)}, V(-4)},
      {"FLOOR.MATH", {Num(10), Num(0.21)}, V(9.87)},  // reference
      {"FLOOR.MATH", {Num(7.1), Num(0.1)}, V(7.1)},
      {"FLOOR.MATH", {Num(10), Str("")}, VALUE},
      {"CEILING.PRECISE", {Num(4.3), Num(-2)}, V(6)},
      {"CEILING.PRECISE", {Num(-4.3), Num(2)}, V(-4)},
      {"ISO.CEILING", {Num(-4.3), Num(-2)}, V(-4)},
      {"FLOOR.PRECISE", {Num(-3.2), Num(-1)}, V(-4)},
      {"FLOOR.PRECISE", {Num(3.2), Num(0)}, V(0)},
      {"EVEN", {Num(1.5)}, V(2)},
      {"EVEN", {Num(-1)}, V(-2)},
      {"EVEN", {Num(2)}, V(2)},
      {"ODD", {Num(0)}, V(1)},
      {"ODD", {Num(2)}, V(3)},
      {"ODD", {Num(-2)}, V(-3)},
      {"ODD", {Num(2.5)}, V(3)},
  });
}

// BASE and DECIMAL report a bad argument as NUM, ROMAN and ARABIC as VALUE. Digits and numerals
// are read without regard to case.
TEST(BuiltinsMathExtraTest, Numerals) {
  // Zap in base 36 is 35 * 1296 + 10 * 36 + 25 = 45745. Higher ROMAN forms allow bolder
  // subtractions: 499 is LD VL IV (450 + 45 + 4) in form 1 and ID (500 - 1) in form 4. A logical
  // false selects form 4, unlike the number 0, which selects the classic form, so the kind of the
  // argument must be looked at before it becomes a number.
  ExpectNear({
      {"BASE", {Num(255), Num(16), Num(4)}, V("00FF")},
      {"BASE", {Num(12.567), Num(2), Num(7)}, V("0001100")},  // reference
      {"BASE", {Num(123456789), Num(36)}, V("21I3V9")},       // reference
      {"BASE", {Num(-1), Num(2)}, NUM},
      {"BASE", {Num(123), Num(37)}, NUM},
      {"BASE", {Num(1), Num(2), Num(256)}, NUM},
      {"DECIMAL", {Str("ff"), Num(16)}, V(255)},
      {"DECIMAL", {Str("zap"), Num(36)}, V(45745)},
      {"DECIMAL", {Str(""), Num(10)}, V(0)},
      {"DECIMAL", {Str("12"), Num(2)}, NUM},
      {"DECIMAL", {Str("-1"), Num(10)}, NUM},
      {"DECIMAL", {Str("ZZZZZZZZZZZZZZZZZZZZ"), Num(36)}, NUM},
      {"ROMAN", {Num(3999)}, V("MMMCMXCIX")},
      {"ROMAN", {Num(499), Num(0)}, V("CDXCIX")},
      {"ROMAN", {Num(499), Num(1)}, V("LDVLIV")},
      {"ROMAN", {Num(499), Num(2)}, V("XDIX")},
      {"ROMAN", {Num(499), Num(3)}, V("VDIV")},
      {"ROMAN", {Num(499), Num(4)}, V("ID")},
      {"ROMAN", {Num(1999), Num(1)}, V("MLMVLIV")},
      {"ROMAN", {Num(1999), Bool(false)}, V("MIM")},
      {"ROMAN", {Num(0)}, V("")},
      {"ROMAN", {Num(4000)}, VALUE},
      {"ROMAN", {Num(10), Num(5)}, VALUE},
      {"ARABIC", {Str("mcmxc")}, V(1990)},
      {"ARABIC", {Str("LVII")}, V(57)},
      {"ARABIC", {Str(" -IX ")}, V(-9)},
      {"ARABIC", {Str("")}, V(0)},
      {"ARABIC", {Str("ABC")}, VALUE},
  });
}

TEST(BuiltinsMathExtraTest, Sums) {
  // The squares of x add up to 233 and those of y to 288, which gives the expected -55 and 521
  // below.
  const TFormulaArg x = Row({V(2), V(3), V(9), V(1), V(8), V(7), V(5)});
  const TFormulaArg y = Row({V(6), V(5), V(11), V(7), V(5), V(4), V(4)});
  // A text drops its whole pair: (1 - 1)^2 + (3 - 1)^2 = 4. SERIESSUM takes start exponent and
  // step after x: for x = 2 it is 1 + 2 * 2 + 3 * 4 = 17. With x = 0 and start 0 the first term is
  // 0^0, hence NUM.
  ExpectNear({
      {"SUMX2MY2", {x, y}, V(-55)},
      {"SUMX2PY2", {x, y}, V(521)},
      {"SUMXMY2", {x, y}, V(79)},
      {"SUMXMY2", {Row({V(1), V("a"), V(3)}), Row({V(1), V(2), V(1)})}, V(4)},  // texts are skipped
      {"SUMXMY2", {Row({V(1), V(2)}), Row({V(1)})}, NA},
      {"SUMXMY2", {Row({V(1), Err(ceDiv0)}), Row({V(1), V(2)})}, DIV0},
      {"SUMSQ", {Num(3), Num(4)}, V(25)},
      {"SUMSQ", {Row({V(3), V("4"), V(true)})}, V(9)},  // only numbers of blocks count
      {"SUMSQ", {Str("4")}, V(16)},
      {"SUMSQ", {Num(2e154)}, NUM},
      {"SERIESSUM", {Num(2), Num(0), Num(1), Row({V(1), V(2), V(3)})}, V(17)},
      {"SERIESSUM", {Num(-1), Num(0), Num(2), Row({V(1), V(2), V(3)})}, V(6)},  // reference
      {"SERIESSUM", {Num(0), Num(0), Num(2), Row({V(1), V(2), V(3)})}, NUM},    // reference
      {"SERIESSUM", {Bool(true), Num(0), Num(1), Row({V(1)})}, VALUE},          // reference
      {"SERIESSUM", {Num(2), Num(0), Num(1), Row({V(1), V("x")})}, VALUE},
  });
}

// NaN makes ordered comparisons false, so a range check of the form "if too small or too large"
// lets it through. The functions must still answer with the error they use for values out of
// range.
TEST(BuiltinsMathExtraTest, AbsurdArgumentsGiveErrors) {
  const double nan = std::nan("");
  ExpectNear({
      {"BASE", {Num(nan), Num(2)}, NUM},
      {"DECIMAL", {Str("1"), Num(nan)}, NUM},
      {"ROMAN", {Num(nan)}, VALUE},
      {"FACT", {Num(nan)}, NUM},
      {"GCD", {Num(nan)}, NUM},
      {"COMBIN", {Num(1e300), Num(1e299)}, NUM},
  });
}

}  // namespace BuiltinsMathExtraTestFile
