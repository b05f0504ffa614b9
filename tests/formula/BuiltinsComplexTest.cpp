// Complex-number functions: how texts are read and written, and each function against results
// a mainstream spreadsheet program gives (the "reference" rows).

#include <cmath>

#include "FormulaArgs.hpp"

namespace BuiltinsComplexTestFile {

using namespace Quadrivon;
using namespace QdvTest;

namespace {

// These are expected results; an error passed in as an argument is built with ErrArg instead.
const TCellValue NA = Err(ceNA), VALUE = Err(ceValue), DIV0 = Err(ceDiv0), NUM = Err(ceNum);

// Fixes one tolerance for all the tables, so a row needing a looser one has to be checked
// separately, as the parts table below does.
void ExpectCases(const std::vector<TCallCase>& ACases) { QdvTest::ExpectCalls(ACases, 1e-14); }

}  // namespace

// A zero part is left out unless both are zero, and a coefficient of 1 is written as the bare
// suffix. Numbers keep 15 significant digits, so a third ends after fifteen threes. Small values
// stay in plain decimals at 1e-16 but use an exponent at 1e-20. The suffix must be a lower-case
// text, and a logical value is not taken as a number.
TEST(BuiltinsComplexTest, ComplexWritesTheMainstreamText) {
  ExpectCases({
      {"COMPLEX", {Num(3), Num(4)}, V("3+4i")},
      {"COMPLEX", {Num(3), Num(-4)}, V("3-4i")},
      {"COMPLEX", {Num(0), Num(1)}, V("i")},
      {"COMPLEX", {Num(0), Num(-1)}, V("-i")},
      {"COMPLEX", {Num(3), Num(1)}, V("3+i")},
      {"COMPLEX", {Num(3), Num(-1), Str("j")}, V("3-j")},
      {"COMPLEX", {Num(3), Num(0)}, V("3")},
      {"COMPLEX", {Num(0), Num(0)}, V("0")},
      {"COMPLEX", {Num(1.2e-4), Num(1.23456789)}, V("0.00012+1.23456789i")},  // reference
      {"COMPLEX", {Num(1e-16), Num(0)}, V("0.0000000000000001")},             // reference
      {"COMPLEX", {Num(1e-20), Num(0)}, V("1E-20")},                          // reference
      {"COMPLEX", {Num(1.2e-45), Num(-3)}, V("1.2E-45-3i")},                  // reference
      {"COMPLEX", {Num(1.0 / 3.0), Num(1.5e20)}, V("0.333333333333333+1.5E+20i")},
      {"COMPLEX", {Num(1), Num(2), Str("")}, V("1+2i")},
      {"COMPLEX", {Num(1), Num(2), Num(0)}, VALUE},  // reference
      {"COMPLEX", {Num(1), Num(2), Str("I")}, VALUE},
      {"COMPLEX", {Bool(true), Num(2)}, VALUE},
      {"COMPLEX", {ErrArg(ceDiv0), Num(2)}, DIV0},
  });
}

// A sign directly after the exponent letter belongs to the number, so 1+2e-3i splits at the plus
// and has the imaginary part 0.002. A bare suffix counts as 1 or -1. The real part must come
// first, without spaces. Malformed text gives #NUM!, a logical value gives #VALUE!, and an error
// argument is passed through.
TEST(BuiltinsComplexTest, TextsAreReadStrictly) {
  ExpectCases({
      {"IMREAL", {Str("3+4j")}, V(3)},
      {"IMAGINARY", {Str("3+4j")}, V(4)},
      {"IMAGINARY", {Str("1+2e-3i")}, V(0.002)},
      {"IMREAL", {Str("1e-3+2i")}, V(0.001)},
      {"IMAGINARY", {Str("i")}, V(1)},
      {"IMAGINARY", {Str("-i")}, V(-1)},
      {"IMAGINARY", {Str("3-i")}, V(-1)},
      {"IMAGINARY", {Str("-4.5j")}, V(-4.5)},
      {"IMREAL", {Str("3")}, V(3)},
      {"IMREAL", {Num(5)}, V(5)},
      {"IMREAL", {None()}, V(0)},
      {"IMREAL", {Str("i+1")}, NUM},
      {"IMREAL", {Str("1++2i")}, NUM},
      {"IMREAL", {Str("3 + 4i")}, NUM},
      {"IMREAL", {Str("3+4I")}, NUM},
      {"IMREAL", {Str("1+2ei")}, NUM},
      {"IMREAL", {Str("abc")}, NUM},
      {"IMREAL", {Bool(true)}, VALUE},
      {"IMREAL", {ErrArg(ceNA)}, NA},
  });
}

// Powers and roots go through modulus and angle, and the expected texts include the rounding this
// leaves: 2+3i cubed is exactly -46+9i, and the root of -4 keeps a real part near 1.2E-16 because
// the cosine of half of pi is not zero in doubles. Computing them algebraically would break these
// rows. A blank inside a block is skipped, but an omitted argument counts as 0 and makes the
// product 0. Mixed suffixes give #VALUE!.
TEST(BuiltinsComplexTest, FunctionsFollowTheirDefinitions) {
  ExpectCases({
      {"IMABS", {Str("3+4i")}, V(5)},
      {"IMARGUMENT", {Str("1-2j")}, V(-1.1071487177940906)},  // reference
      {"IMARGUMENT", {Str("0")}, DIV0},                       // reference
      {"IMCONJUGATE", {Str("3+4i")}, V("3-4i")},
      {"IMCONJUGATE", {Str("1-2j")}, V("1+2j")},  // reference: the suffix is kept
      {"IMSUM", {Str("1+i"), Str("2-3i")}, V("3-2i")},
      {"IMSUM", {Block({{V("1+i"), Blank(), V("2")}})}, V("3+i")},
      {"IMSUM", {Str("j"), Str("i")}, VALUE},
      {"IMPRODUCT", {Str("i"), Str("i")}, V("-1")},
      {"IMPRODUCT", {Str("3+4i"), Str("-4+5i")}, V("-32-i")},  // reference
      {"IMPRODUCT", {Num(7), None()}, V("0")},                 // reference
      {"IMSUB", {Str("13+4j"), Str("5+3j")}, V("8+j")},
      {"IMDIV", {Str("-238+240i"), Str("10+24i")}, V("5+12i")},
      {"IMDIV", {Str("1+i"), Str("0")}, NUM},
      {"IMPOWER", {Str("2+3i"), Num(3)}, V("-46+9.00000000000001i")},  // reference: through the polar form
      {"IMPOWER", {Str("0"), Num(2)}, V("0")},
      {"IMPOWER", {Str("0"), Num(-1)}, NUM},
      {"IMSQRT", {Str("1+i")}, V("1.09868411346781+0.455089860562227i")},  // reference
      {"IMSQRT", {Str("-4")}, V("1.22464679914735E-16+2i")},
      {"IMEXP", {Str("1+i")}, V("1.46869393991589+2.28735528717884i")},       // reference
      {"IMLN", {Str("3+4i")}, V("1.6094379124341+0.927295218001612i")},       // reference
      {"IMLOG10", {Str("3+4i")}, V("0.698970004336019+0.402719196273373i")},  // reference
      {"IMLOG2", {Str("3+4i")}, V("2.32192809488736+1.33780421245098i")},     // reference
      {"IMLN", {Str("0")}, NUM},
      {"IMSIN", {Str("3+4i")}, V("3.85373803791938-27.0168132580039i")},   // reference
      {"IMCOS", {Str("1+i")}, V("0.833730025131149-0.988897705762865i")},  // reference
      {"IMCOT", {Str("0")}, NUM},
      {"IMCSC", {Str("0")}, NUM},
      {"IMSEC", {Str("0")}, V("1")},
  });
  // Parts only, as IMREAL and IMAGINARY read them (reference values for 12+6i and 1e-16).
  struct TPartCase {
    const char* Name;
    const char* Z;
    // Expected parts; each also scales its own tolerance below.
    double Re, Im;
  } parts[] = {
      {"IMTAN", "12+6i", -1.1128073512083699e-5, 0.99999478745987402},
      {"IMCOT", "12+6i", -1.11281895226721e-5, -1.00000521244346},
      {"IMCSC", "12+6i", -2.6600927864683399e-3, -4.1834057760463299e-3},
      {"IMSEC", "12+6i", 4.1834135715839299e-3, -2.66003236738094e-3},
      {"IMSINH", "12+6i", 78136.157362302998, -22738.10556516},
      {"IMCOSH", "12+6i", 78136.157368202505, -22738.105563443201},
      {"IMCSCH", "12+6i", 1.17989802733781e-5, 3.4335763118387801e-6},
      {"IMSECH", "12+6i", 1.1798980272765401e-5, 3.4335763111420099e-6},
      {"IMCOT", "1E-16", 1e16, 0},
  };
  for (const TPartCase& p : parts) {
    // The result is a complex text, so its parts are recovered by feeding it back through IMREAL
    // and IMAGINARY, which tests writing and reading together.
    const TCellValue z = Call(p.Name, {Str(p.Z)});
    // Stops the whole test here, since the Number fields read next would mean nothing if the
    // function had returned an error.
    ASSERT_EQ(z.Kind, cvkText) << p.Name;
    const double re = Call("IMREAL", {Arg(z)}).Number, im = Call("IMAGINARY", {Arg(z)}).Number;
    // The tolerance is relative, because the parts range from about 1e-6 to 1e16, and it leaves
    // room for the 15 digits kept in the text.
    EXPECT_NEAR(re, p.Re, 1e-12 * std::fabs(p.Re)) << p.Name;
    // An expected 0, as for IMCOT of 1E-16, makes the tolerance 0, so that part must match
    // exactly.
    EXPECT_NEAR(im, p.Im, 1e-12 * std::fabs(p.Im)) << p.Name;
  }
}

TEST(BuiltinsComplexTest, SumsReadSheetRangesAndSkipTheirBlanks) {
  TFnSheet s;
  s.Set("A1", V("1+2i"));
  s.Set("A3", V(4));
  s.Set("A1000", V("-j"));
  EXPECT_EQ(s.Call("IMSUM", {s.Range("A1:A1000")}), VALUE);  // "i" and "j" mixed
  // Replacing the j value leaves a single suffix, so the sum becomes 1+2i plus 4 minus i, which is
  // 5+i.
  s.Set("A1000", V("-i"));
  EXPECT_EQ(s.Call("IMSUM", {s.Range("A1:A1048576")}), V("5+i"));
  // A2 is still blank and must be skipped: 1+2i times 4 times i is -8+4i, while a blank read as 0
  // would make the product 0.
  EXPECT_EQ(s.Call("IMPRODUCT", {s.Range("A1:A3"), Str("i")}), V("-8+4i"));
  // Unlike a blank, a logical value in a range is not skipped but turns the sum into #VALUE!.
  s.Set("A2", V(true));
  EXPECT_EQ(s.Call("IMSUM", {s.Range("A1:A3")}), VALUE);
}

}  // namespace BuiltinsComplexTestFile
