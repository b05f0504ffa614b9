// Number formats whose parts carry literal text or padding: scientific and fraction codes, "?"
// digits beside a thousands separator, logical values through the text section, and codes
// built of many literal pieces. Expected texts are worked out by hand from the placeholders'
// rules (each "?" shows a digit or a blank of its width; literal text shows where it stands);
// LibreOffice shows the same for the scientific codes and the "?" with thousands cases.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.NumberFormat.hpp"

namespace NumberFormatPartsTestFile {

using namespace Quadrivon;
using QdvTest::U16;
using QdvTest::U8;

namespace {

struct TPartsCase {
  double Value;
  const char* Code;
  const char* Expected;
};

void ExpectParts(const std::vector<TPartsCase>& ACases) {
  for (const TPartsCase& c : ACases)
    EXPECT_EQ(U8(FormatNumber(c.Value, U16(c.Code))), c.Expected) << c.Value << " with " << c.Code;
}

}  // namespace

TEST(NumberFormatParts, ScientificWithLiteralText) {
  ExpectParts({
      {12345, "0.0\"x\"E+00", "1.2xE+04"},
      {12345, "0.0E+\"x\"00", "1.2Ex+04"},  // the sign goes with the digits
      {12345, "0.0E\"x\"+00", "1.2Ex+04"},
      {0.00012345, "0.0\\ E-0", "1.2 E-4"},
      {12345, "0.0E+00\" units\"", "1.2E+04 units"},
      // Zero, and exponents of three digits.
      {0, "0.00E+00", "0.00E+00"},
      {0, "##0.0E+0", "000.0E+0"},  // each integer place shows a 0
      {1e300, "0.00E+00", "1.00E+300"},
      {-1.5e-300, "0.0E+00", "-1.5E-300"},
      // "#" before the marker makes the exponent a multiple of the integer placeholders.
      {1234567, "##0.00E+0", "1.23E+6"},
      {0.000123, "##0.0E+0", "123.0E-6"},
      {12345678, "##0.0E+00", "12.3E+06"},
      {1e301, "##0.0E+0", "10.0E+300"},
  });
}

TEST(NumberFormatParts, FractionsWithLiteralText) {
  ExpectParts({
      {1.5, "# \"and\" ?/?", "1 and 1/2"},
      {1.5, "0 ?\"x\"/?", "1 1x/2"},
      {1.5, "0 ?/\"x\"?", "1 1/x2"},
      {0.25, "?\" over \"/?", "1 over /4"},
      // "?" pads each part to its width: the numerator on the left, the denominator on the right.
      {1.5, "# ?\?/??", "1  1/2 "},
      {0.5, "0 ?\?/??", "0  1/2 "},
      {1.5, "# ##/##", "1 1/2"},
      {2.75, "# ?/\"(\"4\")\"", "2 3/(4)"},
  });
}

// A decimal point has no place in a fraction code ("0.0 ?/?", "?/9.5"): mainstream programs
// refuse the code, so TEXT gives no text, and a cell shows General, as LibreOffice shows it. A
// full stop quoted or escaped is literal text.
TEST(NumberFormatParts, FractionsWithADecimalPointShowAsGeneral) {
  struct TCase {
    double Value;
    const char* Code;
    const char* Shown;
    bool Accepted;  // by TEXT
  };
  const TCase cases[] = {
      {1.5, "0.0 ?/?", "1.5", false},
      {-1.25, "0.0 ?/?", "-1.25", false},
      {0, "0.0 ?/?", "0", false},
      {12.345, "0.00 ?\?/??", "12.345", false},
      {1.5, "#.?/?", "1.5", false},
      {1.5, "?/9.5", "1.5", false},
      {1.5, "# ?/?.", "1.5", false},
      {-1.25, "0.0 ?/?;[Red]0", "-1.25", false},
      {-1.25, "# ?/?;0.0 ?/?", "-1.25", false},
      {1.5, "# ?/?\\.", "1 1/2.", true},
      {1.5, "# ?/? \".\"", "1 1/2 .", true},
      {1.5, "\"a.\"# ?/?", "a.1 1/2", true},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(U8(FormatNumber(c.Value, U16(c.Code))), c.Shown) << c.Code << " " << c.Value;
    std::u16string text;
    EXPECT_EQ(TryFormatNumber(c.Value, U16(c.Code), text), c.Accepted) << c.Code;
  }
  EXPECT_EQ(U8(FormatCellValue(TCellValue::FromText(u"abc"), u"0.0 ?/?")), "abc");
}

TEST(NumberFormatParts, QuestionMarksWithThousands) {
  ExpectParts({
      // A blank takes the width of its digit and of the separator beside it.
      {5, "?,???", "    5"},
      {1234, "?,???", "1,234"},
      {12, "??,??0", "    12"},
      {12345, "??,??0", "12,345"},
      {5, "#,##0", "5"},
      {5, "0,000", "0,005"},
  });
}

TEST(NumberFormatParts, LogicalValuesThroughTheTextSection) {
  struct TLogicalCase {
    bool Value;
    const char* Code;
    const char* Expected;
  };
  const TLogicalCase cases[] = {
      {true, "0;0;0;\"is \"@", "is TRUE"},
      {false, "0;0;0;[Red]@\"!\"", "FALSE!"},
      {true, "0.00", "TRUE"},
      {true, ";;;", ""},
      {false, "General", "FALSE"},
  };
  for (const TLogicalCase& c : cases)
    EXPECT_EQ(U8(FormatCellValue(TCellValue::FromBoolean(c.Value), U16(c.Code))), c.Expected) << c.Code;
}

// Thirty literal pieces between the parts of a code: a text comes out, nothing breaks.
TEST(NumberFormatParts, ManyLiteralPieces) {
  std::string scientific = "0", fraction = "#", bare;
  for (int k = 0; k < 30; ++k) {
    const std::string piece = "\"" + std::to_string(k) + "\"";
    bare += piece;
    scientific += piece + (k == 10 ? "." : k == 20 ? "E" : k == 25 ? "+" : "") + (k == 12 || k == 27 ? "0" : "");
    fraction += piece + (k == 10 ? "?" : k == 20 ? "/" : k == 25 ? "?" : "");
  }
  for (const std::string& code : {scientific, fraction, bare, "0E+" + bare, "?/" + bare, bare + "/?"}) {
    for (double v : {0.0, 1.5, -12345.678, 1e300, 1e-300}) {
      const std::u16string shown = FormatNumber(v, U16(code));
      EXPECT_FALSE(shown.empty()) << code << " with " << v;
    }
  }
}

}  // namespace NumberFormatPartsTestFile
