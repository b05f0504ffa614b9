/*
 * Pins down the cell format values and the helpers that interpret them: defaults, fills, colour
 * references, the two kinds of comparison, theme colour lookup and text direction. Most tests walk
 * a table of cases, changing or probing one thing at a time. Nothing is shared between tests; a
 * theme is passed in by pointer and may be null.
 */
#include <functional>

#include "QdvTest.hpp"
#include "Quadrivon.CellFormat.hpp"

using namespace Quadrivon;
using QdvTest::U8;

TEST(CellFormat, NamedDefaults) {
  TCellFormat f = TCellFormat::Default();
  EXPECT_EQ(f.Font.Name, u"Calibri");
  EXPECT_EQ(f.Font.Size, 11.0f);
  EXPECT_EQ(f.Font.Color, TColorRef::FromARGB(0xFF000000u));
  EXPECT_FALSE(f.Font.Color.IsThemeColor());
  EXPECT_EQ(f.Fill.PatternType, 0);
  EXPECT_EQ(f.Fill.ForegroundColor.ARGB, 0x00000000u);
  EXPECT_EQ(f.Fill.BackgroundColor.ARGB, 0xFFFFFFFFu);
  EXPECT_EQ(f.Fill.GradientAngle, 90);
  EXPECT_EQ(f.Border.Diagonal.Style, blsNone);
  EXPECT_EQ(f.Border.Left.Color.ARGB, 0xFF000000u);
  EXPECT_EQ(f.Alignment.Horizontal, haGeneral);
  EXPECT_EQ(f.Alignment.Vertical, vaBottom);
  EXPECT_EQ(f.Alignment.ReadingOrder, roContext);
  EXPECT_EQ(f.NumberFormat, u"General");
  EXPECT_TRUE(f.Locked);
  EXPECT_FALSE(f.Hidden);
  // Plain initialisation must give the same format as Default(), so a format created without the
  // factory is not a different one.
  EXPECT_EQ(TCellFormat{}, f);
}

TEST(CellFormat, FillsAndColorRefs) {
  TColorRef accent = TColorRef::FromTheme(4, -0.25);
  EXPECT_TRUE(accent.IsThemeColor());
  // A theme reference carries no colour of its own; its value appears only when ResolveColor is
  // given a theme.
  EXPECT_EQ(accent.ARGB, 0u);
  // The index -7 is no theme colour either, so the check cannot rest on one special "none" value.
  EXPECT_FALSE((TColorRef{0, -7, 0.0}).IsThemeColor());
  TCellFillInfo solid = TCellFillInfo::Solid(accent);
  EXPECT_EQ(solid.PatternType, 1);
  EXPECT_EQ(solid.ForegroundColor, accent);
  // A solid fill paints with the foreground colour and leaves the background at the default of an
  // empty fill.
  EXPECT_EQ(solid.BackgroundColor, TCellFillInfo::None().BackgroundColor);
  EXPECT_FALSE(solid.IsGradient());
  TCellFillInfo grad = TCellFillInfo::Gradient(TColorRef::FromARGB(0xFF0000FFu), accent, 45);
  EXPECT_TRUE(grad.IsGradient());
  EXPECT_EQ(grad.ForegroundColor.ARGB, 0xFF0000FFu);
  EXPECT_EQ(grad.BackgroundColor, accent);
  EXPECT_EQ(grad.GradientAngle, 45);
}

// Equals compares only font name, size, bold, italic and the number format; operator==
// compares everything, which is what de-duplicating writers need.
TEST(CellFormat, EqualsIsNarrowOperatorIsFull) {
  struct Case {
    const char* what;
    std::function<void(TCellFormat&)> change;
    bool equals;
  } cases[] = {
      {"fill", [](TCellFormat& f) { f.Fill = TCellFillInfo::Solid(TColorRef::FromARGB(0xFFFF0000u)); }, true},
      {"border", [](TCellFormat& f) { f.Border.Top.Style = blsThick; }, true},
      {"alignment", [](TCellFormat& f) { f.Alignment.Horizontal = haRight; }, true},
      {"margin", [](TCellFormat& f) { f.Alignment.PaddingRightCm = 0.1; }, true},
      {"locked", [](TCellFormat& f) { f.Locked = false; }, true},
      {"font colour", [](TCellFormat& f) { f.Font.Color = TColorRef::FromTheme(1, 0); }, true},
      {"underline", [](TCellFormat& f) { f.Font.Underline = usDouble; }, true},
      {"name case", [](TCellFormat& f) { f.Font.Name = u"calibri"; }, false},
      {"size", [](TCellFormat& f) { f.Font.Size = 11.5f; }, false},
      {"bold", [](TCellFormat& f) { f.Font.Bold = true; }, false},
      {"italic", [](TCellFormat& f) { f.Font.Italic = true; }, false},
      {"number format", [](TCellFormat& f) { f.NumberFormat = u"0.00"; }, false},
  };
  const TCellFormat base = TCellFormat::Default();
  for (const auto& c : cases) {
    // Each case starts from a fresh copy of the defaults, so exactly one member differs.
    TCellFormat other = base;
    c.change(other);
    EXPECT_EQ(base.Equals(other), c.equals) << c.what;
    // Checked in both directions, since the comparison has to be symmetric.
    EXPECT_EQ(other.Equals(base), c.equals) << c.what;
    EXPECT_FALSE(base == other) << c.what;
  }
  EXPECT_TRUE(base.Equals(base));
}

TEST(CellFormat, ResolveColor) {
  TQuadrivonTheme theme;
  // With no theme to look in, a pure theme reference falls back to its own ARGB, which is 0. The
  // next case carries both a colour and an index, and its colour is used.
  EXPECT_EQ(ResolveColor(TColorRef::FromTheme(4, 0), nullptr), 0x00000000u);
  EXPECT_EQ(ResolveColor(TColorRef{0xFF123456u, 4, 0.0}, nullptr), 0xFF123456u);
  EXPECT_EQ(ResolveColor(TColorRef::FromTheme(4, 0), &theme), 0xFF4472C4u);
  // A tint of -0.5 darkens to about half: blue C4 (196) becomes 64 (100).
  EXPECT_EQ(ResolveColor(TColorRef::FromTheme(4, -0.5), &theme), 0xFF203864u);
  // A direct colour ignores the theme and keeps its alpha of 80.
  EXPECT_EQ(ResolveColor(TColorRef::FromARGB(0x80ABCDEFu), &theme), 0x80ABCDEFu);
}

// The table probes both ends of each range and the characters just outside: 0590 to 08FF, FB1D to
// FDFF and FE70 to FEFF. A lone high surrogate such as D83D does not count as right-to-left.
TEST(CellFormat, StrongRtlRanges) {
  struct Case {
    char16_t c;
    bool rtl;
  } cases[] = {
      {0x058F, false}, {0x0590, true},  {0x05D0, true}, {0x0627, true},  {0x08FF, true},  {0x0900, false},
      {0xFB1C, false}, {0xFB1D, true},  {0xFDFF, true}, {0xFE00, false}, {0xFE6F, false}, {0xFE70, true},
      {0xFEFF, true},  {0xFF00, false}, {u'A', false},  {0xD83D, false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsStrongRtlChar(c.c), c.rtl) << std::hex << int(c.c);
  EXPECT_TRUE(TextHasStrongRtl(u"abc \u05D0"));
  EXPECT_FALSE(TextHasStrongRtl(u"abc 123 \u00E9"));
  EXPECT_FALSE(TextHasStrongRtl(u""));
}

// The first character with a direction decides, and digits count as left-to-right; with none, the
// result is left-to-right. Only roContext looks at the text, so in the last two cases the given
// order wins over letters that point the other way.
TEST(CellFormat, ResolveReadingOrder) {
  struct Case {
    const char16_t* text;
    TReadingOrder given, expected;
  } cases[] = {
      {u"  \t\u05E9\u05DC\u05D5\u05DD", roContext, roRTL},      // blanks, then Hebrew
      {u"(\u0645\u0631\u062D\u0628\u0627)", roContext, roRTL},  // "(" then Arabic
      {u"1\u05D0\u05D1", roContext, roLTR},                     // a digit decides first
      {u"\u00E9\u05D0", roContext, roLTR},                      // accented Latin letter
      {u"\u20AC \u05D0", roContext, roRTL},                     // a symbol is passed over
      {u"\u4E2D\u05D0", roContext, roRTL},                      // other scripts are passed over
      {u"()-+!?", roContext, roLTR},
      {u"", roContext, roLTR},
      {u"\uFE70", roContext, roRTL},
      {u"abc", roRTL, roRTL},
      {u"\u05D0", roLTR, roLTR},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveReadingOrder(c.text, c.given), c.expected) << U8(c.text);
}
