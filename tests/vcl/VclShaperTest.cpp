/*
 * Checks how text is cut into clusters, the units a caret or a selection works with, and how the
 * same text is painted. Shape fills a caller's vector in screen order, left to right, while
 * CharStart and CharEnd keep pointing into the UTF-16 text; in right-to-left runs the two orders
 * therefore run against each other. Draw takes the text and font again rather than the clusters,
 * so a test that paints compares its ink with the extent Shape reported. Sizes in points become
 * pixels through the shaper's own DPI.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Quadrivon.RichText.Shaper.Uniscribe.hpp"

namespace VclShaperTestFile {

// The toolkit layer's Vcl, even where a file compiled before this one (unity build) uses namespace
// Quadrivon, whose Vcl would make the name ambiguous.
namespace Vcl = ::Vcl;

using Quadrivon::TRichTextCluster;
using Quadrivon::TRichTextShaperFont;
using Quadrivon::Vcl::TUniscribeRichTextShaper;

namespace {

// An 11 point font; ARTL sets the base direction of the whole line, not of single letters.
TRichTextShaperFont Font(bool ARTL = false, const char16_t* AName = u"DejaVu Sans") {
  TRichTextShaperFont font;
  font.Name = AName;
  font.Size = 11;
  font.BaseRTL = ARTL;
  return font;
}

// Every cluster starts where the previous one ended on screen.
void ExpectContiguous(const std::vector<TRichTextCluster>& AClusters) {
  // Starting from 0 also pins the first cluster to the line's left edge, whatever the reading
  // direction.
  float x = 0;
  for (const TRichTextCluster& c : AClusters) {
    EXPECT_FLOAT_EQ(c.VisualX, x);
    EXPECT_FLOAT_EQ(c.VisualXEnd, c.VisualX + c.Width);
    EXPECT_EQ(c.Line, 0);
    x = c.VisualXEnd;
  }
}

}  // namespace

TEST(VclShaper, LatinWordGivesOneClusterPerLetter) {
  TUniscribeRichTextShaper shaper;
  std::vector<TRichTextCluster> clusters;
  ASSERT_TRUE(shaper.Shape(u"Hello", Font(), clusters));
  ASSERT_EQ(clusters.size(), 5u);
  for (size_t i = 0; i < clusters.size(); ++i) {
    EXPECT_EQ(clusters[i].CharStart, static_cast<int32_t>(i));
    EXPECT_EQ(clusters[i].CharEnd, static_cast<int32_t>(i + 1));
    EXPECT_FALSE(clusters[i].RTL);
    EXPECT_EQ(clusters[i].IsWordStart, i == 0);
    EXPECT_GT(clusters[i].Width, 0);
  }
  ExpectContiguous(clusters);
}

TEST(VclShaper, RightToLeftTextComesInVisualOrder) {
  TUniscribeRichTextShaper shaper;
  std::vector<TRichTextCluster> clusters;
  ASSERT_TRUE(shaper.Shape(u"\u05E9\u05DC\u05D5\u05DD", Font(true), clusters));  // shalom
  ASSERT_EQ(clusters.size(), 4u);
  // The leftmost cluster is the last letter, so CharStart falls 3, 2, 1, 0 while the x positions
  // still grow.
  for (size_t i = 1; i < clusters.size(); ++i) EXPECT_LT(clusters[i].CharStart, clusters[i - 1].CharStart);
  for (const TRichTextCluster& c : clusters) EXPECT_TRUE(c.RTL);
  ExpectContiguous(clusters);
}

TEST(VclShaper, MixedLatinAndArabicRunsKeepGrowingAcrossRuns) {
  TUniscribeRichTextShaper shaper;
  std::vector<TRichTextCluster> clusters;
  const std::u16string text = u"abc \u0645\u0631\u062D\u0628\u0627 def";
  ASSERT_TRUE(shaper.Shape(text, Font(), clusters));
  ExpectContiguous(clusters);
  // Marks each UTF-16 unit that some cluster claims; a gap would be a character the caret could
  // not reach.
  std::vector<bool> covered(text.size(), false);
  for (const TRichTextCluster& c : clusters)
    for (int32_t i = c.CharStart; i < c.CharEnd; ++i) covered[static_cast<size_t>(i)] = true;
  for (bool b : covered) EXPECT_TRUE(b);
  // The Arabic word sits between the Latin ones and reads right to left.
  EXPECT_EQ(clusters.front().CharStart, 0);
  // Holds because the base direction is left to right: the Latin "def" stays at the right end even
  // though the word before it is reversed.
  EXPECT_EQ(clusters.back().CharEnd, static_cast<int32_t>(text.size()));
  bool sawRtl = false;
  for (const TRichTextCluster& c : clusters) sawRtl = sawRtl || c.RTL;
  EXPECT_TRUE(sawRtl);
}

TEST(VclShaper, DpiBelow96SizesAsAt96AndZeroIsIgnored) {
  TUniscribeRichTextShaper shaper;
  const int32_t at96 = shaper.FontPixels(10.5f);
  // 10 * 96 / 72 = 13.3 gives 13; unrounded, 10.5 points would give 14.
  EXPECT_EQ(at96, 13);  // 10.5 rounds to 10 points
  shaper.SetDpi(0);
  EXPECT_EQ(shaper.Dpi(), 96);
  // At a true 72 DPI this would be 10 px, but the DPI counts as at least 96.
  shaper.SetDpi(72);
  EXPECT_EQ(shaper.FontPixels(10.5f), at96);
  shaper.SetDpi(192);
  // 10 * 192 / 72 = 26.7 gives 27.
  EXPECT_EQ(shaper.FontPixels(10.5f), 27);
  std::vector<TRichTextCluster> narrow, wide;
  TUniscribeRichTextShaper base;
  ASSERT_TRUE(base.Shape(u"WWWW", Font(), narrow));
  ASSERT_TRUE(shaper.Shape(u"WWWW", Font(), wide));
  // 27 px against 13 is about 2.08 times; 1.8 leaves room for glyph widths rounded to whole
  // pixels.
  EXPECT_GT(wide.back().VisualXEnd, narrow.back().VisualXEnd * 1.8f);
}

TEST(VclShaper, EmptyTextAndMissingCanvas) {
  TUniscribeRichTextShaper shaper;
  // Starts with three stale entries to show that Shape replaces what the vector held, even for
  // empty text.
  std::vector<TRichTextCluster> clusters(3);
  EXPECT_TRUE(shaper.Shape(u"", Font(), clusters));
  EXPECT_TRUE(clusters.empty());
  EXPECT_TRUE(shaper.Draw(nullptr, 0, 0, u"", Font()));  // nothing to draw, nothing touched
  EXPECT_FALSE(shaper.Draw(nullptr, 0, 0, u"x", Font()));
  TRichTextShaperFont unnamed = Font(false, u"");
  EXPECT_TRUE(shaper.Shape(u"ab", unnamed, clusters));  // Calibri stands in
  EXPECT_EQ(clusters.size(), 2u);
  TRichTextShaperFont huge = Font();
  huge.Size = 1e9f;  // held to 4096 points
  EXPECT_TRUE(shaper.Shape(u"ab", huge, clusters));
  for (const TRichTextCluster& c : clusters) EXPECT_TRUE(std::isfinite(c.Width));
  huge.Size = std::numeric_limits<float>::quiet_NaN();  // a point, at least
  EXPECT_TRUE(shaper.Shape(u"ab", huge, clusters));
  // Split in two because a hex escape takes every hex digit that follows, and b is one.
  const std::u16string unpaired =
      u"a\xD800"
      u"b";
  EXPECT_TRUE(shaper.Shape(unpaired, Font(), clusters));
  // The lone surrogate keeps a cluster of its own instead of failing the call or merging with a
  // neighbour.
  EXPECT_EQ(clusters.size(), 3u);
}

TEST(VclShaper, DrawPaintsShapedArabicInsideItsLine) {
  TUniscribeRichTextShaper shaper;
  Vcl::TBitmap bitmap(200, 40);
  bitmap.Canvas().Font.Color = 0;
  std::vector<TRichTextCluster> clusters;
  const std::u16string text = u"\u0645\u0631\u062D\u0628\u0627";
  ASSERT_TRUE(shaper.Shape(text, Font(true), clusters));
  ASSERT_TRUE(shaper.Draw(&bitmap.Canvas(), 10, 5, text, Font(true)));
  // Starting values outside the bitmap: if nothing was painted, maxX stays -1 and the check after
  // the loop fails.
  int32_t minX = 1000, maxX = -1;
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 200; ++x)
      if (bitmap.Pixel(x, y) != 0xFFFFFF) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
      }
  ASSERT_GE(maxX, 0);
  // Text starts at x = 10; one pixel on the left and two on the right allow for glyph edges that
  // reach past their advance.
  EXPECT_GE(minX, 9);
  EXPECT_LE(maxX, 10 + static_cast<int32_t>(clusters.back().VisualXEnd) + 2);
}

}  // namespace VclShaperTestFile
