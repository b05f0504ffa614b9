// The number-format engine: sections, numbers, fractions, dates and times, colours, the fill
// split, texts and hostile codes.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.NumberFormat.hpp"

using namespace Quadrivon;
using QdvTest::U16;
using QdvTest::U8;

namespace {

struct TCase {
  double Value;
  const char* Code;
  const char* Expected;
};

// AHead, then APiece ACount times.
std::u16string TextPieces(std::u16string_view AHead, std::u16string_view APiece, size_t ACount) {
  std::u16string text(AHead);
  for (size_t i = 0; i < ACount; ++i) text += APiece;
  return text;
}

void ExpectCases(const std::vector<TCase>& ACases) {
  for (const TCase& c : ACases)
    EXPECT_EQ(U8(FormatNumber(c.Value, U16(c.Code))), c.Expected) << c.Value << " with " << c.Code;
}

}  // namespace

TEST(NumberFormat, NumbersAndSections) {
  ExpectCases({
      {1234.5, "#,##0.00", "1,234.50"},
      {0.256, "0.00%", "25.60%"},
      {2.5, "0", "3"},  // halves away from zero, as ROUND does
      {3.5, "0", "4"},
      {-2.5, "0", "-3"},
      {1e19, "0", "10000000000000000000"},
      {0.125, "0.00", "0.13"},  // patterns round halves away from zero
      {1.005, "0.00", "1.01"},  // at 15 significant digits 1.005 is a half
      {1e20, "General", "1E+20"},
      {1.5e-10, "general", "1.5E-10"},
      {-5, "0;(0)", "(5)"},
      {-5, "0", "-5"},
      {-5, "0;0.0", "5.0"},  // the negative section writes its own sign
      {-3.14159, "\"-\"0.00", "--3.14"},
      {-51968287, "\"Rs.\"#,##0.00", "-Rs.51,968,287.00"},
      {0, "0;-0;\"zero\"", "zero"},
      {0, "0;-0;;@", ""},  // an empty section hides the value
      {-5, "0_)", "-5 "},
      {5, "[Blue]0.0", "5.0"},
      {12.5, "[$\u20AC-407]#,##0.00", "\u20AC12.50"},
      {12.5, "[$-409]#,##0.00", "12.50"},  // a bare locale tag is no currency
      {5, "[>100]0", "5"},
      {150, "[>=100]0.0;0", "150.0"},
      {5, "[>=100]0.0;0", "5"},
      {5, "[Red]General", "5"},
      {-1, "[Blue]General", "-1"},
      {1234567, "#,##0,", "1,235"},
      {1234567, "0.0,,\"M\"", "1.2M"},
      {941051630, "00000-0000", "94105-1630"},
      {3.14159, "\"This is a \".00\"test\"000", "This is a 3.14test159"},
      {12345, "0.00E+00", "1.23E+04"},
      {0.00012345, "0.00E+00", "1.23E-04"},
      {12345, "##0.0E+0", "12.3E+3"},
      {9.99, "0.0E+0", "1.0E+1"},
      {1.5, "0.0??", "1.5  "},
      {0, "#,###", ""},
      {15.04, "0.0#", "15.04"},
      {3.14159, "[$INR]\\ #,##0.00", "INR 3.14"},
      {1, "\"foo\";\"bar\";\"baz\"", "foo"},
      {-1, "A\"TODO\"", "ATODO"},  // a section of text alone shows no sign
  });
}

TEST(NumberFormat, Fractions) {
  ExpectCases({
      {0.75, "# ?/?", " 3/4"},
      {1.75, "# ?/?", "1 3/4"},
      {-0.5, "# ?/?", "- 1/2"},
      {2, "# ?/?", "2    "},
      {0.01, "# ?/?", "0    "},
      {0.333, "# ?\?/??", "  1/3 "},
      {0.7, "# ?/10", " 7/10"},
      {0.5, "# ?/8", " 4/8"},  // a written denominator is used as it stands
      {123.45, "# ?/4", "123 2/4"},
      {1.5, "?/?", "3/2"},
      {-1.2, "?\?/??", "- 6/5 "},
      {0.3, "# ?/?", " 2/7"},
      {1e19, "# ?/?", "1E+19"},  // beyond 64-bit integers: the general text
      // A 0 placeholder in the denominator pads it with zeros on the left (LibreOffice agrees);
      // written after the digits they would show another number (1/40 for 1/4).
      {1.25, "# 00/00", "1 01/04"},
      {0.5, "0/00", "1/02"},
      {-2.75, "# ?/00", "-2 3/04"},
      {1.25, "# ?0/0?", "1  1/04"},
      {12.3456, "# 00/00", "12 28/81"},  // digits that fill the places need no padding
  });
}

// Literal text inside scientific and fraction codes. "e+" and "e-" in either letter case start the
// exponent; text may stand between the mantissa, the marker, the sign and the exponent's digits,
// and any placeholder may take the exponent's digits. A mantissa always shows a digit (0 is
// 0e0). A fraction's whole part, numerator and denominator may have text between them: beside a
// whole number the fraction is left out, and the text before the numerator shows only with a
// whole part; a "?" keeps their width in blanks. LibreOffice shows the same texts, except that
// it drops a decimal point with no digit after it (1e0 for 1.e0, as mainstream programs show
// under "#.#": "1.") and refuses "#,e-#", "#\:#=/=?" and codes with quoted text in a fraction.
TEST(NumberFormat, LiteralsInScientificAndFractionCodes) {
  ExpectCases({
      {12345.678, "0.0|e-|0", "1.2|e|4"},
      {0.000123, "0.0|e-|0", "1.2|e|-4"},  // the sign goes with the digits, after the literal
      {-0.75, "0.0|e-|0", "-7.5|e|-1"},
      {0, "0.0|e-|0", "0.0|e|0"},
      {42, "0.0|e-|0", "4.2|e|1"},
      {12345.678, "####.####e-#", "1.2346e4"},
      {-0.75, "####.####e-#", "-7500.e-4"},
      {1234567, "####.####e-#", "123.4567e4"},
      {0, "####.####e-#", "0000.e0"},  // zero shows each integer place as 0
      {12345.678, "?.?e-?", "1.2e4"},
      {1, "?.?e-?", "1. e0"},
      {0, "?.?e-?", "0. e0"},
      {-3, "?.?e-?", "-3. e0"},
      {0.5, "#.#e+?", "5.e-1"},
      {0, "#e-#", "0e0"},
      {12345.678, "0.0\"x\"e+\"y\"0", "1.2xey+4"},
      {12345.678, "#,e-#", "1e4"},  // a comma closing a scientific mantissa is dropped
      {0, "#,e-#", "0e0"},
      {12345.678, "0.0E-?", "1.2E4"},
      // Fractions.
      {12345.678, "#\\:#/#", "12345:2/3"},
      {-12345.678, "#\\:#/#", "-12345:2/3"},
      {1.5, "#\\:#/#", "1:1/2"},
      {0.5, "#\\:#/#", "1/2"},
      {-0.75, "#\\:#/#", "-3/4"},
      {42, "#\\:#/#", "42"},
      {-3, "#\\:#/#", "-3"},
      {0, "#\\:#/#", "0"},
      {12345.678, "#-#-#\\:#/#", "123-4-5:2/3"},
      {123.5, "#-#-#\\:#/#", "1-2-3:1/2"},
      {42, "#-#-#\\:#/#", "-4-2"},
      {0.5, "#-#-#\\:#/#", "--1/2"},
      {0, "#-#-#\\:#/#", "--0"},
      {12345.678, "#\\:#=/=?", "12345:2=/=3"},
      {1.5, "#\\:#=/=?", "1:1=/=2"},
      {0.5, "#\\:#=/=?", " 1=/=2"},
      {42, "#\\:#=/=?", "42      "},
      {1.5, "#\" and \"#/#", "1 and 1/2"},
      {0.5, "#\" and \"#/#", "1/2"},
      {1.5, "?\\:?\?/??", "1: 1/2 "},
      {0.5, "?\\:?\?/??", "   1/2 "},
      {42, "?\\:?\?/??", "42      "},
      {42, "#\\:?/?", "42    "},
      {-0.75, "#\\:?/?", "- 3/4"},
      {42, "?\\:#/#", "42 "},
      {42, "0\\:0/0", "42:0/1"},  // a 0 numerator shows the zero fraction
      {0, "#\\:0/0", "0:0/1"},
      {0.5, "0 #/#", "0 1/2"},
      {42, "# #/#", "42"},
      {42, "# ?/?\" x\"", "42     x"},
  });
}

// The sign after an exponent marker may be escaped or quoted, as some programs write the code;
// "%" in a scientific code is a plain character that does not scale; a comma among the
// mantissa's digits groups them, and commas right before the exponent marker or among or after
// the exponent's digits are dropped. Literal text between "E+" and the exponent's digits comes
// before the sign, which is written with the digits. Mainstream programs show these; LibreOffice
// agrees where noted and differs on the literal and the percent sign, where the mainstream result
// holds.
TEST(NumberFormat, ScientificSignsPercentAndCommas) {
  ExpectCases({
      {12345.678, "0.00E\\+00", "1.23E+04"},
      {0.000123, "0.00E\\+00", "1.23E-04"},
      {0.000123, "0.00E\\-00", "1.23E-04"},
      {12345.678, "0.00E\\-00", "1.23E04"},
      {-12345.678, "0.00E\"+\"00", "-1.23E+04"},
      {12345.678, "##0.0E\\+0", "12.3E+3"},
      {12345.678, "0.00E\"x\"\\+00", "1.23Ex+04"},
      {12345.678, "0.00E\"x\"+00", "1.23Ex+04"},
      {12345.678, "0.00\"E\"+00", "12345.67E+80"},  // LibreOffice agrees: a quoted E marks nothing
      {12345.678, "0.00E+\"x\"00", "1.23Ex+04"},
      {0.000123, "0.00E+\"x\"00", "1.23Ex-04"},
      {12345.678, "0.00E-\" \"00", "1.23E 04"},
      {0.000123, "0.00E-\" \"00", "1.23E -04"},
      {12345.678, "0.00E+\\x00", "1.23Ex+04"},
      {12345.678, "0.00E+0\"x\"0", "1.23E+0x4"},    // LibreOffice agrees
      {12345.678, "0.00E+00%", "1.23E+04%"},
      {0.5, "0.00E+00%", "5.00E-01%"},
      {12345.678, "0.00%E+00", "1.23%E+04"},
      {12345.678, "#,##0.00E+00", "1.23E+04"},  // LibreOffice agrees
      {12345.678, "0,0.00E+00", "01.23E+04"},   // LibreOffice agrees
      {12345.678, "0.00E+00,", "1.23E+04"},     // LibreOffice agrees
      {12345.678, "0.00E+0,0", "1.23E+04"},     // LibreOffice agrees
      {12345.678, "0.00E+00,,", "1.23E+04"},    // LibreOffice agrees
      {12345.678, "0.0,E+00", "1.2E+04"},
      {4567.8, "0.0,E+00", "4.6E+03"},
      {12345.678, "0.0,,E+00", "1.2E+04"},
      {12345.678, "0.0,\"x\"E+00", "1.2,xE+04"},  // text between: the comma is the text's
      {12345.678, "0.0E++00", "1.2E++04"},        // LibreOffice agrees
  });
}

// Zero under a scientific code shows each integer place as 0, "#" and "?" alike; "#" and "?"
// among the exponent's digits pad as they do elsewhere: "#" with nothing, "?" with a blank.
// (Mainstream programs' displayed results.)
TEST(NumberFormat, ScientificZeroAndExponentPlaceholders) {
  ExpectCases({
      {0, "##0.0E+0", "000.0E+0"},
      {0, "#0.0E+0", "00.0E+0"},
      {0, "??0.00E+00", "000.00E+00"},
      {0, "0.0E+0", "0.0E+0"},
      {0, "#.0E+0", "0.0E+0"},
      {12345, "##0.0E+0", "12.3E+3"},  // non-zero values keep "#" blank
      {12345.678, "0.0E+##", "1.2E+4"},
      {12345.678, "0.0E+??", "1.2E+ 4"},
      {12345.678, "0.0E+#0", "1.2E+4"},
      {12345.678, "0.0E+0#", "1.2E+04"},
      {1e100, "0.0E+##", "1.0E+100"},
      {1e-5, "0.0E+#?", "1.0E-5"},
      {1e-5, "0.0E+??", "1.0E- 5"},
      {1, "0.0E+##", "1.0E+0"},  // the exponent shows at least its one digit
  });
}

// Literal text before a fraction's numerator shows after a whole part and before a fraction
// that has none, and goes blank with the fraction when there is none (LibreOffice agrees, but
// for "and" below, which it leaves out).
TEST(NumberFormat, LiteralTextBeforeTheNumerator) {
  ExpectCases({
      {1.25, "\"a\"# ?/?", "a1 1/4"},
      {1.25, "# \"a\"?/?", "1 a1/4"},
      {0.25, "# \"a\"?/?", "  1/4"},
      {3, "# \"a\"?/?", "3     "},
      {1.25, "#\" a \"?/?", "1 a 1/4"},
      {1.25, "\"Total \"?/?", "Total 5/4"},
      {0.25, "\"a\"?/?", "a1/4"},
      {1.25, "# \\a?/?", "1 a1/4"},
      {1.25, "0 \"and\" ?/?", "1 and 1/4"},
  });
}

// The fraction shown is the last continued-fraction convergent within the denominator
// limit: a best approximation of the second kind (|q x - p| smaller than for every smaller
// denominator) with no such approximation at a larger denominator within the limit.
TEST(NumberFormat, FractionIsLastConvergentWithinLimit) {
  std::mt19937_64 random(20240611);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::vector<double> fractions = {1.0 / 3, 0.5, 2.0 / 7, 0.999, 0.0004, 0.00005, 0.3, 0.1, 0.618034, 1e-9};
  for (int i = 0; i < 200; ++i) fractions.push_back(uniform(random));
  // |q x - p| for the nearest p.
  const auto miss = [](long double AX, int64_t AQ) {
    const long double qx = AX * static_cast<long double>(AQ);
    return std::fabs(qx - std::nearbyint(qx));
  };
  for (int digits = 1; digits <= 3; ++digits) {
    const int64_t maxDen = digits == 1 ? 9 : static_cast<int64_t>(std::pow(10, digits)) - 1;
    const std::string code = "0 #/" + std::string(static_cast<std::size_t>(digits), '#');
    for (double f : fractions) {
      const double v = 3 + f;
      const long double x = v - std::floor(v);
      std::string shown = U8(FormatNumber(v, U16(code)));
      shown.erase(shown.find_last_not_of(' ') + 1);
      int64_t p = 0, q = 1;
      const std::size_t bar = shown.find('/');
      if (bar != std::string::npos) {
        p = std::stoll(shown.substr(2, bar - 2));
        q = std::stoll(shown.substr(bar + 1));
      } else if (shown != "3") {
        ASSERT_EQ(shown, "4") << v << " with " << code;
        p = 1;
      }
      const long double own = std::fabs(x * q - p);
      for (int64_t d = 1; d < q; ++d) ASSERT_GT(miss(x, d), own) << v << " with " << code << ": " << d;
      for (int64_t d = q + 1; d <= maxDen; ++d) ASSERT_GE(miss(x, d), own) << v << " with " << code << ": " << d;
    }
  }
}

TEST(NumberFormat, DatesAndTimes) {
  ExpectCases({
      {45000, "m/d/yyyy", "3/15/2023"},
      {45000, "[$-409]m/d/yyyy", "3/15/2023"},
      {0.75, "h:mm AM/PM", "6:00 PM"},
      {0.5, "mm:ss", "00:00"},  // mm before seconds is minutes
      {0.5 + 65.0 / 86400, "mm:ss", "01:05"},
      {1.5, "[h]:mm:ss", "36:00:00"},
      {2.9999999999999996, "[h]:mm:ss;@", "72:00:00"},
      {0.0625, "[mm]", "90"},
      {12345.6789, "mmss.0", "1737.0"},
      {0.70707, "hh:mm:ss.000", "16:58:10.848"},
      {45000.5, "yyyy-mm-dd hh:mm:ss", "2023-03-15 12:00:00"},
      {45000, "dddd, mmmm d, yyyy", "Wednesday, March 15, 2023"},
      {45000, "ddd d-mmm-yy", "Wed 15-Mar-23"},
      {45000, "mmmmm", "M"},
      {0, "B2yyyymmdd", "13170829"},  // the Hijri calendar
      {10000, "B2yyyy/mm/dd", "1345/11/17"},
      {45000, "B1yyyy", "2023"},
      {0.75, "[$-412]AM/PM h:mm", "PM 6:00"},  // AM/PM anywhere makes the clock 12-hour
      {0.5, "hh:mm:ss am/pm", "12:00:00 PM"},  // AM/PM in capitals however written
      {0.7, "A/P", "P"},
      {0.2, "a/p", "a"},
      {0.5, "hh:mm:ss AM/P", "12:00:00 A1/P"},  // no marker: M after a letter is the month
      {45000.75, "\"on \"d/m\" at \"h:mm", "on 15/3 at 18:00"},
      {45000, "\\d\\a\\y d", "day 15"},
      // The 1900 date system as mainstream programs show it.
      {0, "m/d/yyyy", "1/0/1900"},
      {1, "m/d/yyyy dddd", "1/1/1900 Sunday"},
      {59, "m/d/yyyy", "2/28/1900"},
      {60, "m/d/yyyy", "2/29/1900"},
      {61, "m/d/yyyy", "3/1/1900"},
      {2958465, "m/d/yyyy", "12/31/9999"},
      {2958466, "m/d/yyyy", "########"},
      {-1, "h:mm", "########"},
  });
}

TEST(NumberFormat, NonFiniteAndHugeValues) {
  EXPECT_EQ(FormatNumber(std::nan(""), u"0.00"), u"NAN");
  EXPECT_EQ(FormatNumber(std::numeric_limits<double>::infinity(), u"m/d/yyyy"), u"INF");
  EXPECT_EQ(FormatNumber(-std::numeric_limits<double>::infinity(), u"General"), u"-INF");
  EXPECT_EQ(FormatNumber(1e19, u"0"), u"10000000000000000000");
  EXPECT_EQ(FormatNumber(-1e300, u"0.00E+00"), u"-1.00E+300");
  EXPECT_EQ(FormatNumber(1e21, u"#,##0").size(), 29u);
}

TEST(NumberFormat, RegionalSettings) {
  TFormatSettings german = TFormatSettings::Invariant();
  german.DecimalSeparator = u',';
  german.ThousandSeparator = u'.';
  german.DateSeparator = u'.';
  german.LongMonthNames[2] = u"M\u00E4rz";
  EXPECT_EQ(FormatNumber(1234.5, u"#,##0.00", german), u"1.234,50");
  EXPECT_EQ(FormatNumber(45000, u"dd/mm/yyyy", german), u"15.03.2023");
  EXPECT_EQ(FormatNumber(45000, u"d. mmmm yyyy", german), u"15. M\u00E4rz 2023");
  EXPECT_EQ(FormatNumber(1e20, u"General", german), u"1E+20");
  EXPECT_EQ(FormatNumber(1.0 / 3, u"General", german), u"0,333333333");
  EXPECT_EQ(FormatNumber(1.5, u"General", german), u"1,5");
  // The regional patterns of the settings; one that names itself does not recurse.
  german.ShortDateFormat = u"d c";
  EXPECT_EQ(FormatNumber(45000, u"d c", german), u"15 15 ");
  german.ShortDateFormat = u"dd/mm/yyyy";
  EXPECT_EQ(FormatNumber(45000.5, u"d c", german), u"15 15.03.2023 12:00:00 PM");
}

TEST(NumberFormat, CellValues) {
  const std::u16string fourSections = u"\"foo\";\"bar\";\"baz\";\"qux\"";
  EXPECT_EQ(FormatCellValue(TCellValue::FromText(u"abc"), u"0.00"), u"abc");
  EXPECT_EQ(FormatCellValue(TCellValue::FromText(u"abc"), fourSections), u"qux");
  EXPECT_EQ(FormatCellValue(TCellValue::FromText(u"abc"), u"0;-0;0;[Red]\"<\"@\">\""), u"<abc>");
  EXPECT_EQ(FormatCellValue(TCellValue::FromText(u"abc"), BuiltInExcelNumberFormat(44)), u" abc ");
  EXPECT_EQ(FormatCellValue(TCellValue::FromNumber(1), u"@@"), u"1");
  EXPECT_EQ(FormatCellValue(TCellValue::FromNumber(-2.5), u"0.0"), u"-2.5");
  EXPECT_EQ(FormatCellValue(TCellValue::FromBoolean(true), u"0.00"), u"TRUE");
  EXPECT_EQ(FormatCellValue(TCellValue::FromError(ceDiv0), u"0.00"), u"#DIV/0!");
  EXPECT_EQ(FormatCellValue(TCellValue::FromFormula(u"=A1+1"), u"0.00"), u"=A1+1");
  EXPECT_EQ(FormatCellValue(TCellValue::Empty(), u"0.00"), u"");
}

TEST(NumberFormat, TextAndDateCodes) {
  EXPECT_TRUE(IsTextNumberFormat(u" @ "));
  EXPECT_TRUE(IsTextNumberFormat(u"TEXT"));
  EXPECT_FALSE(IsTextNumberFormat(u"@@"));
  EXPECT_FALSE(IsDateTimeNumberFormat(u"[Red]General"));
  EXPECT_FALSE(IsDateTimeNumberFormat(u"\"day\" 0"));
  EXPECT_TRUE(IsDateTimeNumberFormat(u"[$-409]m/d/yyyy"));
  EXPECT_TRUE(IsDateTimeNumberFormat(u"mmss.0"));
  EXPECT_TRUE(IsDateTimeNumberFormat(u"[h]"));
}

TEST(NumberFormat, SectionColours) {
  struct TColorCase {
    double Value;
    const char16_t* Code;
    bool Named;
    uint32_t Color;
  };
  const TColorCase cases[] = {
      {5, u"[Blue]0.0", true, 0xFF0000FFu},
      {5, u"[Color7]0", true, 0xFFFF0000u},
      {-1, u"0;[Red]0", true, 0xFFFF0000u},
      {1, u"0;[Red]0", false, 0xFF000000u},
      {0, u"0;0;[GREEN]0", true, 0xFF008000u},
      {5, u"[Red][Magenta]0", true, 0xFFFF00FFu},
      {150, u"[>100][Cyan]0;[Yellow]0", true, 0xFF00FFFFu},
      {50, u"[>100][Cyan]0;[Yellow]0", true, 0xFFFFFF00u},
      {5, u"General", false, 0xFF000000u},
  };
  for (const TColorCase& c : cases) {
    uint32_t color = 1;
    EXPECT_EQ(NumberFormatColor(c.Value, c.Code, color), c.Named) << U8(c.Code);
    EXPECT_EQ(color, c.Color) << U8(c.Code);
  }
}

TEST(NumberFormat, FillSplit) {
  std::u16string left, right;
  const std::u16string accounting = BuiltInExcelNumberFormat(44);
  for (double v : {1234.5, -1234.5, 0.0}) {
    ASSERT_TRUE(TryFormatNumberFillSplit(v, accounting, left, right)) << v;
    EXPECT_EQ(left, u" $");
    // The whole text is the two parts: the fill itself shows nothing without a width.
    EXPECT_EQ(left + right, FormatNumber(v, accounting));
  }
  EXPECT_TRUE(TryFormatNumberFillSplit(-1234.5, accounting, left, right));
  EXPECT_EQ(right, u"(1,234.50)");
  EXPECT_TRUE(TryFormatNumberFillSplit(-5, u"$* 0", left, right));
  EXPECT_EQ(left, u"-$");  // the sign leads the whole text
  EXPECT_EQ(right, u"5");
  EXPECT_FALSE(TryFormatNumberFillSplit(5, u"0.00", left, right));
  EXPECT_TRUE(left.empty() && right.empty());
}

// Malformed and absurd codes give a defined text at once and raise nothing.
TEST(NumberFormat, HostileCodes) {
  const std::vector<std::u16string> codes = {u"",
                                             u"[",
                                             u"]",
                                             u"\"",
                                             u"\"abc",
                                             u"[Red",
                                             u"0.0[",
                                             u"\\",
                                             u"_",
                                             u"*",
                                             u"#,##0.00;;;;;;",
                                             u"0E+",
                                             u"E+00",
                                             u"[h",
                                             u"[$",
                                             u"[<",
                                             u"[<abc]0",
                                             u"[>=1e400]0",
                                             u"yyyy;@;@;@",
                                             std::u16string(1, char16_t(0xD800)),
                                             u"ddddd",
                                             u"[hhhhhhhhhhhhhhhhhhhhhhh]",
                                             u"0.0E+" + std::u16string(400, u'0'),
                                             u"#,,,,,,,,,,,,,,,,,,,,,,,,",
                                             u"0%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%%",
                                             u"?/" + std::u16string(30, u'9'),
                                             u"# " + std::u16string(300, u'?') + u"/" + std::u16string(300, u'?'),
                                             std::u16string(5000, u'0'),
                                             u"[=1]0;[=2]0;[=3]0;[=4]0",
                                             u"[s].000000000",
                                             u"zzzzz tt c nn AMPM ampm a/p",
                                             u"0.0\"unclosed e-0",
                                             u"#\\:#/#\\",
                                             u"0.0|e-|0\\",
                                             u"0e-" + std::u16string(300, u'|') + u"0",
                                             TextPieces(u"#", u"\\:", 300) + u"/#",
                                             TextPieces(u"0.0", u"\"x\"", 300) + u"e+0",
                                             TextPieces(u"# ?", u"=/", 300),
                                             TextPieces(u"0E", u"\\+", 3000),
                                             TextPieces(u"0", u"E\\+", 3000) + u"0",
                                             TextPieces(u"0.0E+0", u",", 3000),
                                             TextPieces(u"0%E", u"\"x\"", 3000) + u"-0",
                                             u"0" + std::u16string(3000, u',') + u"E+0",
                                             u"0" + std::u16string(3000, u'%') + u"E+0",
                                             std::u16string(3000, u'#') + u"0.0E+" + std::u16string(300, u'?'),
                                             TextPieces(u"0E+", u"\"x\"", 3000) + u"#?0"};
  for (const std::u16string& code : codes)
    for (double v : {0.0, -1.5, 123456.789, 1e300, -1e-300, 45000.25}) {
      EXPECT_NO_THROW(FormatNumber(v, code)) << U8(code);
      uint32_t color = 0;
      std::u16string left, right;
      NumberFormatColor(v, code, color);
      TryFormatNumberFillSplit(v, code, left, right);
      FormatCellValue(TCellValue::FromText(u"t"), code);
    }
  const std::u16string manyZeros = u"0." + std::u16string(500, u'0');
  EXPECT_EQ(FormatNumber(1.5, manyZeros), u"1.5" + std::u16string(499, u'0'));
  // Ten denominator placeholders: the search stops at seven-digit denominators.
  EXPECT_EQ(FormatNumber(0.125, u"# ?\????????\?/??????????"), u"          1/8         ");
  EXPECT_EQ(FormatNumber(M_PI, u"# ?\????????\?/??????????").substr(0, 2), u"3 ");
  EXPECT_EQ(FormatNumber(0.123251512342345, u"0 ?/??????????"), u"0 480894/3901729   ");
}

// Each thread keeps its own compiled codes; results never depend on the thread.
TEST(NumberFormat, ThreadsAgree) {
  const std::vector<std::u16string> codes = {u"#,##0.00", u"m/d/yyyy h:mm", u"# ?\?/??", u"[Red]0.0%;(0.0%)"};
  std::vector<std::u16string> expected;
  for (int i = 0; i < 400; ++i) expected.push_back(FormatNumber(i * 37.13 - 2000, codes[i % codes.size()]));
  std::vector<std::thread> threads;
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round)
        for (int i = 0; i < 400; ++i)
          if (FormatNumber(i * 37.13 - 2000, codes[i % codes.size()]) != expected[i]) ++mismatches[t];
    });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST(NumberFormat, GeneralShowsElevenCharacters) {
  ExpectCases({
      {1.2345678912, "General", "1.234567891"},
      {-1.0 / 3, "General", "-0.333333333"},  // the sign does not count
      {100000000000, "General", "1E+11"},
      {12345678912.34, "General", "12345678912"},
      {99999999999.7, "General", "1E+11"},
      {1e-5, "General", "0.00001"},
      {1.234e-5, "General", "0.00001234"},   // as many digits as the scientific form: fixed
      {1.2345e-7, "General", "1.2345E-07"},  // fewer digits in fixed point: scientific
      {0.000123456789, "General", "0.000123457"},
      {1.23456789e100, "General", "1.2346E+100"},
      {-2.5e-9, "General", "-2.5E-09"},
      {1234567890123, "@", "1.23457E+12"},
      {1234567890123, "0;General", "1234567890123"},
      {-1234567890123, "0;General", "-1.23457E+12"},
  });
}

TEST(NumberFormat, PointsBlanksAndSigns) {
  ExpectCases({
      {1234567, "#,##.#", "1,234,567."},  // a point in the code always shows
      {0, "#.##", "."},
      {12, "[Red]#.#", "12."},
      {-1, "0.##", "-1."},
      {1.5, "???.???", "  1.5  "},  // each unfilled ? is one blank ...
      {5, "??,???", "     5"},      // the blank separator keeps its width too (LibreOffice agrees)
      {12345, "??,???", "12,345"},
      // Past the number's digits each placeholder shows on its own: 0 a zero, # nothing.
      {12.3456789, "0#######0.##0##0######00######0", "012.3456789000"},
      {1, "0.#0", "1.0"},
      {1.05, "0.#0", "1.05"},
      {12345, "#0#######", "012345"},
      {-1.0 / 3, "0", "0"},  // no sign when every shown digit is zero
      {-2.7e-18, "0.00%", "0.00%"},
      {-1.0 / 3, "00-00-00-00", "00-00-00-00"},
      {-0.3, "0;(0)", "(0)"},  // a negative section keeps its own marks
      {-0.05, "0.0", "-0.1"},
      {0.5625, "# ?/8", " 5/8"},  // a written denominator rounds halves up
  });
}

TEST(NumberFormat, ElapsedTimeAndConditions) {
  ExpectCases({
      {1.5, "[h]:mm:ss h", "36:00:00 36"},  // after [h] a plain h is elapsed too
      {1.5, "[hh] hh", "36 36"},
      {0.0625, "[m] mm", "90 90"},
      {0.5 + 65.0 / 86400, "s:m", "5:1"},  // m right after s is minutes
      {45000, "ddddd/mmmmm/yyyyy", "Wednesday/M/2023"},
      {5, "[>100]0.00", "5"},  // no section accepts: General
      {-5.25, "[>100]0.00", "-5.25"},
      {150, "[>100]0.00", "150.00"},
      {5, "[>100]0;[<-100]0", "5"},
      {5, "[>100]0;[<-100]0;0.0", "5.0"},
  });
}

// TEXT sees a refusal where a cell shows what it can.
TEST(NumberFormat, TryFormatNumberRefuses) {
  std::u16string text;
  EXPECT_TRUE(TryFormatNumber(45000, u"m/d/yyyy", text));
  EXPECT_EQ(text, u"3/15/2023");
  EXPECT_TRUE(TryFormatNumber(12345.6789, u"mmss.0", text));
  EXPECT_TRUE(TryFormatNumber(1.5, u"0.00E+00", text));
  EXPECT_TRUE(TryFormatNumber(1.5, u"0 \"days\"", text));
  EXPECT_EQ(text, u"2 days");
  EXPECT_FALSE(TryFormatNumber(41181, u"mm###", text));
  EXPECT_TRUE(text.empty());
  EXPECT_FALSE(TryFormatNumber(1, u"0;yyyy 0", text));
  EXPECT_FALSE(TryFormatNumber(2958466, u"m/d/y", text));
  EXPECT_FALSE(TryFormatNumber(-1, u"[h]:mm", text));
  EXPECT_TRUE(TryFormatNumber(-1, u"0;m/d/y", text) || text.empty());
  EXPECT_FALSE(FormatNumber(2958466, u"m/d/y").empty());  // a cell shows its row of #
  EXPECT_TRUE(TryFormatNumber(5, u"", text));
  EXPECT_TRUE(text.empty());
}
