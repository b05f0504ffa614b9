/*
 * Checks the theme's fonts and stored colors, the mapping from a theme index to a stored color,
 * and the tint applied to it. ResolveThemeColor joins the mapping and the tint, while ApplyTint is
 * static and is also tested on its own. Colors are 32-bit values with alpha in the top byte,
 * followed by red, green and blue. A new theme already holds twelve colors, so a test that
 * supplies its own has to call ClearColors before AddColor.
 */
#include <cmath>
#include <cstdint>
#include <limits>

#include "QdvTest.hpp"
#include "Quadrivon.Theme.hpp"

using namespace Quadrivon;

TEST(Theme, DefaultFontsAndColorOrder) {
  TQuadrivonTheme theme;
  EXPECT_EQ(theme.MajorFont(), u"Calibri Light");
  EXPECT_EQ(theme.MinorFont(), u"Calibri");
  // Asserted first, because entries 0 and 11 are read below.
  ASSERT_EQ(theme.Colors().size(), 12u);
  EXPECT_EQ(theme.Colors()[0], 0xFF000000u);   // dk1 is stored first
  EXPECT_EQ(theme.Colors()[11], 0xFF954F72u);  // folHlink last
}

// Index 0 reads stored entry 1 and index 1 reads entry 0; 2 and 3 are crossed in the same way, and
// from 4 on index and entry agree. Anything outside 0 to 11 gives opaque black, and the integer
// limits are tried so that no index arithmetic can overflow into a valid entry.
TEST(Theme, IndexMappingSwapsTheFirstTwoPairs) {
  TQuadrivonTheme theme;
  struct Case {
    int32_t index;
    uint32_t expected;
  } cases[] = {
      {0, 0xFFFFFFFFu},
      {1, 0xFF000000u},
      {2, 0xFFE7E6E6u},
      {3, 0xFF44546Au},
      {4, 0xFF4472C4u},
      {9, 0xFF70AD47u},
      {10, 0xFF0563C1u},
      {11, 0xFF954F72u},
      {12, 0xFF000000u},
      {-1, 0xFF000000u},
      {std::numeric_limits<int32_t>::min(), 0xFF000000u},
      {std::numeric_limits<int32_t>::max(), 0xFF000000u},
  };
  for (const auto& c : cases) EXPECT_EQ(theme.ResolveThemeColor(c.index, 0.0), c.expected) << c.index;
  // An unknown index reads black, which a lightening tint turns into a grey (127.5 -> 128).
  EXPECT_EQ(theme.ResolveThemeColor(12, 0.5), 0xFF808080u);
}

TEST(Theme, ReplacedColorsAndRestoredDefaults) {
  TQuadrivonTheme theme;
  theme.SetMajorFont(u"Cambria");
  theme.ClearColors();
  theme.AddColor(0xFF111111u);  // dk1
  theme.AddColor(0xFFEEEEEEu);  // lt1
  EXPECT_EQ(theme.ResolveThemeColor(0, 0.0), 0xFFEEEEEEu);
  EXPECT_EQ(theme.ResolveThemeColor(1, 0.0), 0xFF111111u);
  EXPECT_EQ(theme.ResolveThemeColor(2, 0.0), 0xFF000000u);  // entry 3 is missing
  EXPECT_EQ(theme.ResolveThemeColor(4, 0.0), 0xFF000000u);
  // Restores the fonts as well, and replaces the two colors added above: the count is 12, not 14.
  theme.SetDefaultOfficeTheme();
  EXPECT_EQ(theme.MajorFont(), u"Calibri Light");
  EXPECT_EQ(theme.Colors().size(), 12u);
  EXPECT_EQ(theme.ResolveThemeColor(4, 0.0), 0xFF4472C4u);
}

// Expected values worked out by hand from the HSL formulas. For FF4472C4: r, g, b = 68, 114,
// 196 / 255; L = 132/255, S = 128/246, H = (4 - 46/128) / 6.
// Tint 0.5: L' = 193.5/255, q = 225.5/255, p = 161.5/255, so red = p, green = p + 64 * 0.359375
// = 184.5, blue = q: three exact halves, rounded to even: A2 B8 E2.
// Tint -0.5: L' = 66/255, q = L'(1+S) = 100.34/255, p = 31.66/255: 20 38 64.
TEST(Theme, ApplyTint) {
  // A tint that is not finite leaves the color as it was, whereas a finite one beyond the range
  // acts as the nearest of -1 and 1, so 5.0 gives white. Alpha passes through untouched in all
  // cases, as with 0x80 at tint -1.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    uint32_t color;
    double tint;
    uint32_t expected;
  } cases[] = {
      {0xFF4472C4u, 0.5, 0xFFA2B8E2u},   {0xFF4472C4u, -0.5, 0xFF203864u},
      {0xFF4472C4u, -1.0, 0xFF000000u},  {0x804472C4u, -1.0, 0x80000000u},
      {0xFF4472C4u, 1.0, 0xFFFFFFFFu},   {0x00ED7D31u, 1.0, 0x00FFFFFFu},
      {0xFF4472C4u, 1E-13, 0xFF4472C4u}, {0xFF4472C4u, -1E-13, 0xFF4472C4u},
      {0xFF4472C4u, 5.0, 0xFFFFFFFFu},   {0xFF4472C4u, -5.0, 0xFF000000u},
      {0xFF808080u, 0.5, 0xFFC0C0C0u},   {0xFF808080u, -0.5, 0xFF404040u},  // 191.5 -> 192, 64
      {0xFFFFFFFFu, -0.25, 0xFFBFBFBFu}, {0x7F000000u, 0.25, 0x7F404040u},  // 191.25 -> 191, 63.75 -> 64
      {0xFF4472C4u, nan, 0xFF4472C4u},   {0xFF4472C4u, inf, 0xFF4472C4u},
      {0xFF4472C4u, -inf, 0xFF4472C4u},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TQuadrivonTheme::ApplyTint(c.color, c.tint), c.expected) << std::hex << c.color << " tint " << c.tint;
}

TEST(Theme, TintKeepsGreysGrey) {
  // A grey has no saturation, so all three channels must come from one lightness and round alike;
  // a difference of one would give it a hue. For 0x33, which is 51, tint 0.4 gives 51 * 0.6 + 255
  // * 0.4 = 132.6, so each channel becomes 133.
  for (uint32_t v : {0x01u, 0x33u, 0x80u, 0xC7u, 0xFEu}) {
    uint32_t grey = 0xFF000000u | v << 16 | v << 8 | v;
    for (double tint : {-0.9, -0.35, 0.1, 0.4, 0.75}) {
      uint32_t out = TQuadrivonTheme::ApplyTint(grey, tint);
      uint32_t r = (out >> 16) & 0xFF, g = (out >> 8) & 0xFF, b = out & 0xFF;
      EXPECT_TRUE(r == g && g == b) << std::hex << grey << " tint " << tint << " -> " << out;
      EXPECT_EQ(out >> 24, 0xFFu);
    }
  }
}
