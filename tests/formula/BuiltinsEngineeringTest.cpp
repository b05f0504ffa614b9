// Engineering functions: radix conversions, bits, DELTA and GESTEP, the error function, Bessel
// functions and CONVERT. Rows marked "reference" are results that a mainstream spreadsheet
// program computed; Bessel values were checked against a 30-digit computation.

#include <cmath>

#include "FormulaArgs.hpp"

namespace BuiltinsEngineeringTestFile {

using namespace Quadrivon;
using namespace QdvTest;

namespace {

const TCellValue NA = Err(ceNA), VALUE = Err(ceValue), DIV0 = Err(ceDiv0), NUM = Err(ceNum);

// This declaration hides the TCallCase that the using directives bring in and that the date tests
// use, because a name from the enclosing namespace is found first.
struct TCallCase {
  const char* Name;
  std::vector<TFormulaArg> Args;
  TCellValue Expected;
};

// Numbers within ARelative of the expected value; anything else exactly.
void ExpectCases(const std::vector<TCallCase>& ACases, double ARelative = 1e-13) {
  // The tolerance holds for a whole table, so rows that need a looser one go into a call of their
  // own, as the Bessel values do.
  for (std::size_t i = 0; i < ACases.size(); ++i) {
    const TCellValue got = Call(ACases[i].Name, ACases[i].Args), want = ACases[i].Expected;
    // Texts, errors and mixed kinds are compared exactly, so "00FF" does not pass for "FF", nor a
    // number for its text. The 1e-300 added to the allowance keeps it above zero when the expected
    // number is 0.
    if (got.Kind == cvkNumber && want.Kind == cvkNumber)
      EXPECT_NEAR(got.Number, want.Number, ARelative * std::fabs(want.Number) + 1e-300)
          << ACases[i].Name << " case " << i;
    else EXPECT_EQ(got, want) << ACases[i].Name << " case " << i;
  }
}

}  // namespace

TEST(BuiltinsEngineeringTest, RadixConversionsUseTenDigitTwosComplement) {
  // Ten digits with the top bit set stand for a negative number: 1111111111 is 1023 - 1024 = -1,
  // and hexadecimal 8000000000 is 2^39 - 2^40. Fewer digits, or a leading 0 as in 0111111111, stay
  // positive. The other way round, -5 is written as 1024 - 5 = 1019. Conversions between two bases
  // keep the value and not the bit pattern: FFFFFFFE00 is -512, which in binary is 1000000000.
  ExpectCases({
      {"BIN2DEC", {Str("1111111111")}, V(-1)},
      {"BIN2DEC", {Str("0111111111")}, V(511)},
      {"BIN2DEC", {Num(1010)}, V(10)},  // a number is read through its digits
      {"BIN2DEC", {Str("")}, V(0)},
      {"HEX2DEC", {Str("ff")}, V(255)},
      {"HEX2DEC", {Str("8000000000")}, V(-549755813888.0)},
      {"OCT2DEC", {Str("7777777770")}, V(-8)},
      {"DEC2BIN", {Num(-5)}, V("1111111011")},
      {"DEC2BIN", {Num(-512)}, V("1000000000")},
      {"DEC2BIN", {Num(9.9)}, V("1001")},
      {"DEC2BIN", {Num(5), Num(8)}, V("00000101")},
      {"DEC2BIN", {Num(-5), Num(3)}, V("1111111011")},  // places do not count for negative numbers
      {"DEC2HEX", {Num(255), Num(4)}, V("00FF")},
      {"DEC2HEX", {Num(-1)}, V("FFFFFFFFFF")},
      {"DEC2OCT", {Num(-1)}, V("7777777777")},
      {"HEX2BIN", {Str("FFFFFFFE00")}, V("1000000000")},
      {"HEX2OCT", {Str("FFFFFFFF00")}, V("7777777400")},
      {"OCT2HEX", {Str("7777777777")}, V("FFFFFFFFFF")},
      {"OCT2BIN", {Str("3"), Num(3)}, V("011")},
      {"BIN2HEX", {Str("1111111111")}, V("FFFFFFFFFF")},
      {"BIN2OCT", {Str("1001"), Num(4)}, V("0011")},
  });
}

TEST(BuiltinsEngineeringTest, RadixConversionsRejectWhatTheyCannotHold) {
  // The target base sets the range: -512 to 511 in binary, below 2^29 = 536870912 in octal and
  // below 2^39 = 549755813888 in hexadecimal. Places are cut to a whole number before the check,
  // so 10.5 passes as 10. They are read and checked even where a negative number then ignores
  // them, which is why the text "x" still gives #VALUE!.
  ExpectCases({
      {"BIN2DEC", {Str("11111111111")}, NUM},  // eleven digits
      {"BIN2DEC", {Str("102")}, NUM},
      {"BIN2DEC", {Str("-1")}, NUM},
      {"HEX2DEC", {Str("FG")}, NUM},
      {"HEX2DEC", {Str(" FF")}, NUM},
      {"BIN2DEC", {Bool(true)}, VALUE},
      {"BIN2DEC", {ErrArg(ceDiv0)}, DIV0},
      {"DEC2BIN", {Num(512)}, NUM},
      {"DEC2BIN", {Num(-513)}, NUM},
      {"DEC2OCT", {Num(536870912)}, NUM},
      {"DEC2HEX", {Num(549755813888.0)}, NUM},
      {"DEC2BIN", {Num(5), Num(1)}, NUM},  // three digits do not fit one place
      {"DEC2BIN", {Num(5), Num(0)}, NUM},
      {"DEC2BIN", {Num(5), Num(11)}, NUM},
      // A negative number ignores valid places only: places outside 1 to 10 fail for it too.
      {"DEC2BIN", {Num(-5), Num(-1)}, NUM},
      {"DEC2HEX", {Num(-1), Num(12)}, NUM},
      {"BIN2OCT", {Str("1111111111"), Num(0)}, NUM},
      {"HEX2BIN", {Str("FFFFFFFFFF"), Num(-2)}, NUM},
      {"OCT2HEX", {Str("7777777777"), Str("x")}, VALUE},
      {"BIN2HEX", {Str("1111111111"), Num(10.5)}, V("FFFFFFFFFF")},
      {"DEC2BIN", {Num(5), Str("x")}, VALUE},
      {"DEC2BIN", {Str("x")}, VALUE},
      {"HEX2BIN", {Str("FFFFFFFDFF")}, NUM},  // -513 has no ten binary digits
      {"HEX2BIN", {Str("200")}, NUM},
  });
}

TEST(BuiltinsEngineeringTest, BitFunctionsWorkOnFortyEightBits) {
  // Operands must be whole numbers from 0 to 2^48 - 1 = 281474976710655; a fraction is an error
  // and is not cut off. The shift count is cut off: 34.67 counts as 34, and 12 * 2^34 =
  // 206158430208. Bits shifted out on the right are simply lost and leave 0, but a left shift
  // whose result passes 48 bits is an error: 12 * 2^45 is 1.5 * 2^48.
  ExpectCases({
      {"BITAND", {Num(12), Num(10)}, V(8)},
      {"BITOR", {Num(12), Num(10)}, V(14)},
      {"BITXOR", {Num(12), Num(10)}, V(6)},
      {"BITOR", {Num(281474976710655.0), Num(1)}, V(281474976710655.0)},
      {"BITAND", {Bool(true), Num(5)}, V(1)},
      {"BITAND", {Num(-1), Num(1)}, NUM},
      {"BITAND", {Num(281474976710656.0), Num(1)}, NUM},
      {"BITAND", {Num(1.5), Num(1)}, NUM},
      {"BITAND", {Str("x"), Num(1)}, VALUE},
      {"BITAND", {ErrArg(ceNA), Num(1)}, NA},
      {"BITLSHIFT", {Num(12), Num(2)}, V(48)},
      {"BITLSHIFT", {Num(12), Num(-2)}, V(3)},  // a negative count shifts the other way
      {"BITRSHIFT", {Num(12), Num(-2)}, V(48)},
      {"BITLSHIFT", {Num(12), Num(34.67)}, V(206158430208.0)},  // reference
      {"BITLSHIFT", {Num(12), Num(45)}, NUM},                   // past 2^48
      {"BITRSHIFT", {Num(12), Num(45)}, V(0)},
      {"BITLSHIFT", {Num(12), Num(-53)}, V(0)},
      {"BITLSHIFT", {Num(12), Num(54)}, NUM},
      {"BITRSHIFT", {Num(12.5), Num(1)}, NUM},
  });
}

TEST(BuiltinsEngineeringTest, DeltaGestepAndErrorFunction) {
  // A missing second argument of DELTA or GESTEP counts as 0. The comparison has no slack: 3 is
  // below 3.0000000000000009, although they differ only in the last bits. ERF with two limits is
  // erf(second) - erf(first), so reversed limits give a negative result. ERFC(7) must not be
  // computed as 1 - erf(7), which is 0 in doubles.
  ExpectCases({
      {"DELTA", {Num(2)}, V(0)},
      {"DELTA", {Num(0)}, V(1)},
      {"DELTA", {Str("2"), Num(2)}, V(1)},
      {"DELTA", {Bool(true), Num(1)}, VALUE},  // logical values are refused
      {"GESTEP", {Num(-1)}, V(0)},
      {"GESTEP", {Num(0)}, V(1)},
      {"GESTEP", {Num(3), Num(3.0000000000000009)}, V(0)},
      {"GESTEP", {ErrArg(ceDiv0)}, DIV0},
      {"ERF", {Num(1)}, V(0.84270079294971487)},
      {"ERF", {Num(1), Num(6)}, V(0.15729920705028511)},     // reference
      {"ERF", {Num(5), Num(4)}, V(-1.5415720440485591e-8)},  // without the cancellation of erf(4) - erf(5)
      {"ERF.PRECISE", {Num(-1)}, V(-0.84270079294971487)},
      {"ERFC", {Num(7)}, V(4.1838256077794144e-23)},
      {"ERFC.PRECISE", {Num(2)}, V(0.0046777349810472658)},
      {"ERF", {Bool(true)}, VALUE},
      {"ERFC", {Str("x")}, VALUE},
  });
}

TEST(BuiltinsEngineeringTest, BesselFunctionsToFullPrecision) {
  // The arguments range from small to large, so that series, recurrence and expansion for large x
  // each get a turn. For a negative x the sign follows the order: order 1.9 is cut to 1, which is
  // odd and flips the sign of BESSELJ, while order 2 leaves BESSELI positive.
  ExpectCases(
      {
          {"BESSELJ", {Num(0), Num(0)}, V(1)},
          {"BESSELJ", {Num(1.9), Num(2)}, V(0.32992572769238722)},
          {"BESSELJ", {Num(2.5), Num(5)}, V(0.01950162513450322)},
          {"BESSELJ", {Num(10), Num(0)}, V(-0.24593576445134834)},
          {"BESSELJ", {Num(30), Num(3)}, V(0.12921122875972498)},     // asymptotic expansion, then recurrence
          {"BESSELJ", {Num(-3), Num(1.9)}, V(-0.33905895852593646)},  // order truncated; odd in x
          {"BESSELY", {Num(2.5), Num(1)}, V(0.1459181379667858)},
          {"BESSELY", {Num(7), Num(4)}, V(0.2903099835045422)},
          {"BESSELY", {Num(50), Num(0)}, V(-0.098064995470077079)},
          {"BESSELI", {Num(1.5), Num(1)}, V(0.98166642857790759)},
          {"BESSELI", {Num(30), Num(3)}, V(671140461797.43962)},
          {"BESSELI", {Num(-2), Num(2)}, V(0.6889484476987382)},
          {"BESSELK", {Num(0.2), Num(1)}, V(4.775972543220472)},
          {"BESSELK", {Num(5), Num(2)}, V(0.00530894371222346)},
          {"BESSELK", {Num(40), Num(0)}, V(8.392861100099567e-19)},
      },
      1e-12);
  // Y and K are defined for x above 0 only, and a negative order is refused. At huge orders J
  // fades to 0, a valid result, while Y grows without bound and becomes an error.
  ExpectCases({
      {"BESSELJ", {Num(1), Num(-1)}, NUM},
      {"BESSELY", {Num(0), Num(1)}, NUM},
      {"BESSELK", {Num(-1), Num(1)}, NUM},
      {"BESSELI", {Num(1), Bool(true)}, VALUE},
      {"BESSELJ", {Num(1), Num(1e12)}, V(0)},
      {"BESSELY", {Num(1e-3), Num(1e8)}, NUM},  // far beyond the double range
  });
}

TEST(BuiltinsEngineeringTest, ConvertReadsPrefixedCaseSensitiveUnits) {
  // Temperatures need an offset as well as a factor: 1 F is (1 + 459.67) * 5 / 9 = 255.93 K. A
  // prefix on a squared or cubed unit is raised with it, so 0.0002 Mm3 is 0.0002 * (10^6)^3 = 2e14
  // m3. Binary prefixes multiply by powers of 1024: 1 Mibyte is 2^20 * 8 = 8388608 bits. Unknown
  // units and units of different quantities both give #N/A, while a value of the wrong kind gives
  // #VALUE!.
  ExpectCases({
      {"CONVERT", {Num(1), Str("ft"), Str("m")}, V(0.3048)},
      {"CONVERT", {Num(100), Str("C"), Str("F")}, V(212)},
      {"CONVERT", {Num(0), Str("K"), Str("cel")}, V(-273.15)},
      {"CONVERT", {Num(1), Str("F"), Str("K")}, V(255.92777777777775)},  // reference
      {"CONVERT", {Num(1), Str("Rank"), Str("K")}, V(5.0 / 9.0)},
      {"CONVERT", {Num(1), Str("Reau"), Str("C")}, V(1.25)},
      {"CONVERT", {Num(1), Str("mK"), Str("K")}, V(0.001)},
      {"CONVERT", {Num(9), Str("Rank"), Str("kel")}, V(5)},
      {"CONVERT", {Num(1), Str("km"), Str("m")}, V(1000)},
      {"CONVERT", {Num(1), Str("dam"), Str("m")}, V(10)},
      {"CONVERT", {Num(1), Str("ms"), Str("s")}, V(0.001)},
      {"CONVERT", {Num(1), Str("km2"), Str("m2")}, V(1e6)},        // the prefix is squared
      {"CONVERT", {Num(0.0002), Str("Mm3"), Str("m3")}, V(2e14)},  // reference
      {"CONVERT", {Num(1), Str("ml"), Str("l")}, V(0.001)},
      {"CONVERT", {Num(1), Str("Mibyte"), Str("bit")}, V(8388608)},
      {"CONVERT", {Num(1), Str("HP"), Str("W")}, V(745.69987158227022)},
      {"CONVERT", {Num(1), Str("day"), Str("yr")}, V(86400.0 / 31557600.0)},
      {"CONVERT", {Num(5), Str("psi"), Str("Pa")}, V(34473.786465841811)},  // reference
      {"CONVERT", {Num(1), Str("KM"), Str("m")}, NA},                       // unit names are case-sensitive
      {"CONVERT", {Num(1), Str("kim"), Str("m")}, NA},                      // binary prefixes only for information
      {"CONVERT", {Num(1), Str("Mmi"), Str("m")}, NA},                      // a mile takes no prefix
      {"CONVERT", {Num(1), Str("m"), Str("kg")}, NA},
      {"CONVERT", {Num(1), Str("C"), Str("m")}, NA},
      {"CONVERT", {Num(1), Str("xyz"), Str("m")}, NA},
      {"CONVERT", {Bool(true), Str("m"), Str("ft")}, VALUE},
      {"CONVERT", {Str("x"), Str("m"), Str("ft")}, VALUE},
      {"CONVERT", {Num(1), ErrArg(ceRef), Str("ft")}, Err(ceRef)},
  });
}

TEST(BuiltinsEngineeringTest, AbsurdArgumentsGiveErrorsNotHangs) {
  // Values like 1e300 fit no integer type, so the range has to be checked before any conversion to
  // one. Results beyond the double range are errors: 1e308 km would be 1e311 m. Results below it
  // are 0 and no error, as for BESSELK(1000,1), which is of the order of e^-1000.
  ExpectCases({
      {"DEC2BIN", {Num(1e300)}, NUM},
      {"BITLSHIFT", {Num(1), Num(-1e300)}, NUM},
      {"BITRSHIFT", {Num(1), Num(1e300)}, NUM},
      {"BESSELI", {Num(1e5), Num(2)}, NUM},  // beyond the double range
      {"BESSELY", {Num(2), Num(1e6)}, NUM},
      {"BESSELK", {Num(1e-3), Num(5e8)}, NUM},
      {"BESSELJ", {Num(1e-3), Num(5e8)}, V(0)},
      {"BESSELK", {Num(1000), Num(1)}, V(0)},  // below the double range
      {"CONVERT", {Num(1e308), Str("km"), Str("m")}, NUM},
  });
  // Neighbouring doubles near 1e300 lie far more than one period apart, so the phase of the wave,
  // and with it an exact expected value, means nothing here. What can be checked is the envelope
  // sqrt(2 / (pi * x)), about 8e-151, which lies below the bound of 1e-149.
  const TCellValue j = Call("BESSELJ", {Num(1e300), Num(3)}), y = Call("BESSELY", {Num(1e300), Num(3)});
  EXPECT_TRUE(j.Kind == cvkNumber && std::fabs(j.Number) < 1e-149);
  EXPECT_TRUE(y.Kind == cvkNumber && std::fabs(y.Number) < 1e-149);
}

}  // namespace BuiltinsEngineeringTestFile
