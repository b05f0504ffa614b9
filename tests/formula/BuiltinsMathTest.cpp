// Numbers and rounding functions. Rows marked "reference" are results that a mainstream
// spreadsheet program computed.

#include <cmath>

#include "FormulaArgs.hpp"

namespace BuiltinsMathTestFile {

using namespace Quadrivon;
using namespace QdvTest;

namespace {

// Checks the basic math functions in two ways: ExpectExact demands the very same double, which
// suits rounding, and ExpectNear allows a small difference for functions whose last digits may
// vary. Both send each table row through Call and name the function and row index on failure. RAND
// and RANDBETWEEN have no fixed result, so their test checks bounds over repeated draws.
const TCellValue NA = Err(ceNA), VALUE = Err(ceValue), DIV0 = Err(ceDiv0), NUM = Err(ceNum);

// One table row. As a member of this file's own namespace, the type is found before a type of the
// same name brought in by the using directives above.
struct TCallCase {
  const char* Name;
  std::vector<TFormulaArg> Args;
  TCellValue Expected;
};

// Numbers must match exactly: rounding results are the doubles of their decimal texts.
void ExpectExact(const std::vector<TCallCase>& ACases) {
  // EXPECT_EQ doesn't stop the loop, so one run reports all failing rows; the index tells apart
  // rows of the same function.
  for (std::size_t i = 0; i < ACases.size(); ++i)
    EXPECT_EQ(Call(ACases[i].Name, ACases[i].Args), ACases[i].Expected) << ACases[i].Name << " case " << i;
}

// The tolerance is relative for large results and absolute below 1: a wanted 1000 allows 1e-9, a
// wanted 0.05 allows 1e-12. Without the lower bound of 1, a wanted 0 would demand an exact match.
void ExpectNear(const std::vector<TCallCase>& ACases) {
  for (std::size_t i = 0; i < ACases.size(); ++i) {
    const TCellValue got = Call(ACases[i].Name, ACases[i].Args), want = ACases[i].Expected;
    // Number is compared only if both cells are numbers. An error where a number was wanted, or
    // the reverse, goes to the exact comparison and fails there.
    if (got.Kind == cvkNumber && want.Kind == cvkNumber)
      EXPECT_NEAR(got.Number, want.Number, 1e-12 * std::max(1.0, std::fabs(want.Number)))
          << ACases[i].Name << " case " << i;
    else EXPECT_EQ(got, want) << ACases[i].Name << " case " << i;
  }
}

}  // namespace

TEST(BuiltinsMathTest, RoundingWorksOnTheDecimalValue) {
  // The product row is 0.00625 in decimals but not exactly so in doubles; taking 15 digits first
  // makes it a true half, so ROUND gives 0.0063 while ROUNDDOWN gives 0.0062. That step must not
  // touch a number that has no digits to lose: 0.1 + 0.2 with 400 digits comes back as the same
  // double, not as 0.3. TRUNC cuts toward zero and INT goes down: -1.7 gives -1, but -1.5 gives
  // -2.
  ExpectExact({
      {"ROUND", {Num(2.5)}, V(3)},
      {"ROUND", {Num(-2.5)}, V(-3)},
      {"ROUND", {Num(1.005), Num(2)}, V(1.01)},  // the double is 1.00499999999999989...
      {"ROUND", {Num(0.285), Num(2)}, V(0.29)},
      {"ROUND", {Num(1234.5678), Num(-2)}, V(1200)},
      {"ROUND", {Num(1.745), Num(2)}, V(1.75)},                                // reference
      {"ROUND", {Num(1.05 * (0.0284 + 0.0046) - 0.0284), Num(4)}, V(0.0063)},  // reference: 15 digits first
      {"ROUNDDOWN", {Num(1.05 * (0.0284 + 0.0046) - 0.0284), Num(4)}, V(0.0062)},
      {"ROUND", {Num(1.74499), Num(2)}, V(1.74)},
      {"ROUND", {Num(7.123), Num(-1)}, V(10)},
      {"ROUND", {Num(1.745), Num(-10)}, V(0)},
      {"ROUNDUP", {Num(1.745), Num(-10)}, V(1e10)},  // reference
      {"ROUNDUP", {Num(1.1234e-7), Num(3)}, V(0.001)},
      {"ROUND", {Num(123456), Num(-3.9)}, V(123000)},  // digits truncate toward zero
      {"ROUNDUP", {Num(123456), Num(-4.1)}, V(130000)},
      {"ROUNDDOWN", {Num(123456), Num(-2.9)}, V(123400)},
      {"ROUNDUP", {Num(-123456), Num(-3)}, V(-124000)},
      {"ROUNDUP", {Num(1.21), Num(1)}, V(1.3)},
      {"ROUNDUP", {Num(-1.21), Num(1)}, V(-1.3)},
      {"ROUNDDOWN", {Num(-1.29), Num(1)}, V(-1.2)},
      {"ROUNDUP", {Num(9.99), Num(1)}, V(10)},  // carry into a new digit
      {"ROUND", {Num(0.1 + 0.2), Num(400)}, V(0.1 + 0.2)},
      {"ROUND", {Num(1e300), Num(2)}, V(1e300)},
      {"ROUND", {Num(5e-324), Num(2)}, V(0)},
      {"ROUND", {Num(1.7e308), Num(-308)}, NUM},  // 2e308 is beyond the double range
      {"ROUND", {Num(1.745), Str("1")}, V(1.7)},
      {"ROUND", {Num(1.745), Bool(false)}, V(2)},
      {"TRUNC", {Num(-1.7)}, V(-1)},
      {"TRUNC", {Num(2.675), Num(2)}, V(2.67)},
      {"INT", {Num(-1.5)}, V(-2)},
      {"INT", {Num(3000000000.5)}, V(3000000000.0)},
      {"ROUND", {ErrArg(ceDiv0), Num(2)}, DIV0},
      {"ROUND", {Num(1), ErrArg(ceNA)}, NA},
      {"ROUND", {}, VALUE},
      {"ROUND", {Str("abc")}, VALUE},
  });
}

// A zero step gives 0 in CEILING but DIV0 in FLOOR, unless the number is 0 too. CEILING, unlike
// ROUND, has no default for its second argument.
TEST(BuiltinsMathTest, CeilingFloorAndMod) {
  // For a negative number the sign of the step picks the direction: FLOOR(-10, 7) goes down to
  // -14, FLOOR(-7.1, -0.21) goes toward zero to 33 * -0.21 = -6.93. Forgiving a quotient just
  // below a whole number must not swallow a real remainder, so FLOOR(-1e-12, 1) is still -1. MOD
  // takes the sign of the divisor: -3 - 2 * floor(-1.5) = 1.
  ExpectNear({
      {"CEILING", {Num(2.5), Num(0)}, V(0)},
      {"FLOOR", {Num(2.5), Num(0)}, DIV0},
      {"FLOOR", {Num(0), Num(0)}, V(0)},
      {"FLOOR", {Num(7.1), Num(0.1)}, V(7.1)},  // 7.1 / 0.1 is 70.99999999999999
      {"FLOOR", {Num(10), Num(0.21)}, V(9.87)},
      {"FLOOR", {Num(-10), Num(7)}, V(-14)},
      {"FLOOR", {Num(-7.1), Num(-0.21)}, V(-6.93)},
      {"FLOOR", {Num(-1e-12), Num(1)}, V(-1)},
      {"FLOOR", {Num(10), Num(-1)}, NUM},  // reference: a positive number, a negative step
      {"FLOOR", {Num(10), Str("8")}, V(8)},
      {"FLOOR", {Num(10), Str("eight")}, VALUE},
      {"CEILING", {Num(2.5), Num(-2)}, NUM},
      {"CEILING", {Num(-2.5), Num(2)}, V(-2)},
      {"CEILING", {Num(-2.5), Num(-2)}, V(-4)},
      {"CEILING", {Num(4.3), Num(2)}, V(6)},
      {"CEILING", {Num(0.3), Num(0.1)}, V(0.3)},
      {"CEILING", {Num(2.5)}, VALUE},
      {"MOD", {Num(-3), Num(2)}, V(1)},
      {"MOD", {Num(3), Num(-2)}, V(-1)},
      {"MOD", {Num(5), Num(0)}, DIV0},
      {"MOD", {Num(5.5), Num(2)}, V(1.5)},
  });
}

// DIV0 stands for a division by zero inside the formula, as in 0^-1 or ln 8 / ln 1; NUM stands for
// a value outside the domain or too large for a double.
TEST(BuiltinsMathTest, PowersLogarithmsAndDomains) {
  // The exponent 1.0 / 3.0 is a double near one third, not a fraction, so -8 has no real power
  // here. LOG without a base uses 10, and an omitted argument counts as 0 in ABS.
  ExpectNear({
      {"ABS", {Num(-2)}, V(2)},
      {"ABS", {Str("-1,000")}, V(1000)},  // numbers typed as text
      {"ABS", {Str("5%")}, V(0.05)},
      {"ABS", {Str("--8")}, VALUE},
      {"ABS", {None()}, V(0)},
      {"SIGN", {Num(-0.001)}, V(-1)},
      {"SIGN", {Num(0)}, V(0)},
      {"SIGN", {Bool(true)}, V(1)},
      {"POWER", {Num(2), Num(10)}, V(1024)},
      {"POWER", {Num(0), Num(-1)}, DIV0},
      {"POWER", {Num(0), Num(0)}, NUM},
      {"POWER", {Num(-8), Num(1.0 / 3.0)}, NUM},
      {"POWER", {Num(10), Num(400)}, NUM},  // overflow
      {"SQRT", {Num(-1)}, NUM},
      {"SQRT", {Num(16)}, V(4)},
      {"EXP", {Num(1)}, V(2.718281828459045)},
      {"EXP", {Num(1000)}, NUM},
      {"LN", {Num(0)}, NUM},
      {"LN", {Num(std::exp(2.0))}, V(2)},
      {"LOG", {Num(8), Num(2)}, V(3)},
      {"LOG", {Num(8), Num(1)}, DIV0},  // ln 8 / ln 1
      {"LOG", {Num(1000)}, V(3)},
      {"LOG", {Num(-1)}, NUM},
      {"LOG", {Num(8), Num(-2)}, NUM},
      {"LOG10", {Num(0.001)}, V(-3)},
      {"LOG10", {Num(0)}, NUM},
      {"PI", {}, V(3.141592653589793)},
  });
}

TEST(BuiltinsMathTest, RandomNumbersStayInRange) {
  // Single draws prove little, so the bounds are tried 200 times.
  for (int i = 0; i < 200; ++i) {
    const TCellValue r = Call("RAND", {});
    // The assertion ends the test when the result is an error, since Number would then mean
    // nothing.
    ASSERT_EQ(r.Kind, cvkNumber);
    EXPECT_GE(r.Number, 0.0);
    EXPECT_LT(r.Number, 1.0);
    const TCellValue n = Call("RANDBETWEEN", {Num(-2.7), Num(3.9)});  // truncated: -2 to 3
    ASSERT_EQ(n.Kind, cvkNumber);
    EXPECT_GE(n.Number, -2.0);
    EXPECT_LE(n.Number, 3.0);
    // Truncating a whole number leaves it unchanged, so this proves that no fraction comes back.
    EXPECT_EQ(n.Number, std::trunc(n.Number));
  }
  // Equal bounds leave one possible value, the one draw that can be compared exactly. Reversed
  // bounds are not swapped but refused.
  EXPECT_EQ(Call("RANDBETWEEN", {Num(5), Num(5)}), V(5));
  EXPECT_EQ(Call("RANDBETWEEN", {Num(6), Num(5)}), NUM);
  EXPECT_EQ(Call("RANDBETWEEN", {Num(6)}), VALUE);
}

}  // namespace BuiltinsMathTestFile
