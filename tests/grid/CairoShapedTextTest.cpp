// The Cairo canvas draws text shaped and in visual order: directional format characters take no
// room, Arabic letters join, and right-to-left text reads from the right.

#include <gtest/gtest.h>

#include "Quadrivon.Grid.CairoCanvas.hpp"
#include "Quadrivon.Platform.FontLookup.hpp"
#include "Quadrivon.Platform.TextShaping.hpp"

using namespace Quadrivon;
using Platform::TPositionedGlyph;

namespace {

const Platform::TShapingFont DejaVu{"DejaVu Sans", 20, false, false, 96};

std::vector<TPositionedGlyph> Glyphs(std::u16string_view AText, bool ARTL) {
  std::vector<TPositionedGlyph> glyphs;
  double width = 0;
  EXPECT_TRUE(Platform::ShapeParagraphGlyphs(AText, DejaVu, ARTL, glyphs, width));
  return glyphs;
}

bool HaveDejaVu() {
  Platform::TFontFile file;
  return Platform::FindFontFile("DejaVu Sans", false, file);
}

TEST(CairoShapedText, EmbeddingMarksDrawNothing) {
  TCairoGridCanvas plain(120, 40), embedded(120, 40);
  plain.DrawText(u"1,234.50", 0, 0, 120, 40, 0, u"DejaVu Sans", 14, false, false, 2, 1, false, 0, false, 255);
  embedded.DrawText(u"\u202A1,234.50\u202C", 0, 0, 120, 40, 0, u"DejaVu Sans", 14, false, false, 2, 1, false, 0, false,
                    255);
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 120; ++x) ASSERT_EQ(plain.PixelColor(x, y), embedded.PixelColor(x, y)) << x << "," << y;
}

TEST(CairoShapedText, ArabicJoinsAndHebrewReadsFromTheRight) {
  if (!HaveDejaVu()) GTEST_SKIP() << "DejaVu Sans is not installed";
  // Beh alone, and twice: the pair takes its initial and final forms, neither is the isolated one.
  const std::vector<TPositionedGlyph> alone = Glyphs(u"\u0628", true);
  const std::vector<TPositionedGlyph> pair = Glyphs(u"\u0628\u0628", true);
  ASSERT_EQ(alone.size(), 1u);
  ASSERT_EQ(pair.size(), 2u);
  EXPECT_NE(pair[0].Glyph, alone[0].Glyph);
  EXPECT_NE(pair[1].Glyph, alone[0].Glyph);
  // Alef then bet: in visual order bet comes first, at the left.
  const uint32_t alef = Glyphs(u"\u05D0", true).at(0).Glyph;
  const uint32_t bet = Glyphs(u"\u05D1", true).at(0).Glyph;
  const std::vector<TPositionedGlyph> word = Glyphs(u"\u05D0\u05D1", true);
  ASSERT_EQ(word.size(), 2u);
  EXPECT_EQ(word[0].Glyph, bet);
  EXPECT_EQ(word[1].Glyph, alef);
  EXPECT_LT(word[0].X, word[1].X);
  // The canvas draws the same: the ink of a right-aligned Hebrew word sits at the right.
  TCairoGridCanvas canvas(200, 40);
  canvas.DrawText(u"\u05D0\u05D1", 0, 0, 200, 40, 0, u"DejaVu Sans", 14, false, false, 2, 1, false, 0, true, 255);
  int32_t leftmostInk = 200;
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 200; ++x)
      if (canvas.PixelColor(x, y) != 0xFFFFFF) leftmostInk = std::min(leftmostInk, x);
  EXPECT_GT(leftmostInk, 150);
}

// An office font without Hebrew letters draws them with the wide-coverage font, not as boxes.
TEST(CairoShapedText, LettersMissingFromTheFontComeFromTheFallbackFont) {
  if (!HaveDejaVu()) GTEST_SKIP() << "DejaVu Sans is not installed";
  const std::u16string word = u"\u05E9\u05DC\u05D5\u05DD";
  TCairoGridCanvas office(160, 40), fallback(160, 40);
  office.DrawText(word, 0, 0, 160, 40, 0, u"Calibri", 14, false, false, 2, 1, false, 0, true, 255);
  fallback.DrawText(word, 0, 0, 160, 40, 0, u"DejaVu Sans", 14, false, false, 2, 1, false, 0, true, 255);
  int64_t inked = 0;
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 160; ++x) {
      ASSERT_EQ(office.PixelColor(x, y), fallback.PixelColor(x, y)) << x << "," << y;
      inked += office.PixelColor(x, y) != 0xFFFFFF;
    }
  EXPECT_GT(inked, 20);
}

TEST(CairoShapedText, UnknownFontsAndOddSizesStillDrawOrNothing) {
  TCairoGridCanvas canvas(100, 30);
  for (const float size : {0.0f, -3.0f, 1e-6f, 11.0f, 5000.0f}) {
    canvas.DrawText(u"abc \u0628\u0628", 0, 0, 100, 30, 0, u"No Such Font", size, true, true, 0, 0, true, 0, true, 255);
    canvas.DrawTextBaseline(u"\U0001F600x", 2, 20, 0, u"", size, false, false, 0, 0, 100, 30, false);
  }
  SUCCEED();
}

}  // namespace

// Japanese and emoji in an office font are drawn from the fonts fontconfig names for them, not as
// the boxes of characters no font has (U+0378).
TEST(CairoShapedText, JapaneseAndEmojiComeFromTheFontsThatHaveThem) {
  for (const std::u16string& text : {std::u16string(u"\u65E5\u672C\u8A9E"), std::u16string(u"\U0001F600\U0001F44D")}) {
    std::u16string boxes;
    for (char16_t unit : text)
      if (unit < 0xDC00 || unit > 0xDFFF) boxes += u'\u0378';
    TCairoGridCanvas drawn(160, 40), tofu(160, 40);
    drawn.DrawText(text, 0, 0, 160, 40, 0, u"Calibri", 16, false, false, 0, 1, false, 0, false, 255);
    tofu.DrawText(boxes, 0, 0, 160, 40, 0, u"Calibri", 16, false, false, 0, 1, false, 0, false, 255);
    int64_t inked = 0, differing = 0;
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x = 0; x < 160; ++x) {
        inked += drawn.PixelColor(x, y) != 0xFFFFFF;
        differing += drawn.PixelColor(x, y) != tofu.PixelColor(x, y);
      }
    EXPECT_GT(inked, 30);
    EXPECT_GT(differing, inked / 4);
  }
}

// A character that no font has (U+10FFFD) leaves the missing-glyph box of the font asked for,
// never a blank.
TEST(CairoShapedText, ACharacterNoFontHasShowsTheBox) {
  TCairoGridCanvas drawn(60, 40);
  drawn.DrawText(u"\U0010FFFD", 0, 0, 60, 40, 0, u"Calibri", 16, false, false, 0, 1, false, 0, false, 255);
  int64_t inked = 0;
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 60; ++x) inked += drawn.PixelColor(x, y) != 0xFFFFFF;
  EXPECT_GT(inked, 20);
}
