#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "Quadrivon.Platform.TextMetrics.hpp"
#include "Quadrivon.Platform.TextShaping.hpp"

namespace PlatformTextShapingTestFile {

using namespace Quadrivon::Platform;

namespace {

const TShapingFont DejaVu{"DejaVu Sans", 11, false, false, 96};

// Every code unit in exactly one cluster, clusters side by side from x 0 in the order given.
void ExpectWellFormed(std::u16string_view AText, const std::vector<TShapedCluster>& AClusters) {
  std::vector<int> owners(AText.size(), 0);
  double x = 0;
  for (const TShapedCluster& c : AClusters) {
    ASSERT_LE(0, c.CharStart);
    ASSERT_LT(c.CharStart, c.CharEnd);
    ASSERT_LE(c.CharEnd, static_cast<int32_t>(AText.size()));
    for (int32_t i = c.CharStart; i < c.CharEnd; ++i) ++owners[static_cast<size_t>(i)];
    EXPECT_NEAR(c.VisualX, x, 1e-9);
    EXPECT_GE(c.Width, 0);
    x += c.Width;
  }
  for (size_t i = 0; i < owners.size(); ++i) EXPECT_EQ(owners[i], 1) << "unit " << i;
}

std::vector<int32_t> VisualStarts(const std::vector<TShapedCluster>& AClusters) {
  std::vector<int32_t> starts;
  for (const TShapedCluster& c : AClusters) starts.push_back(c.CharStart);
  return starts;
}

TEST(PlatformTextShaping, MixedDirectionsComeBackInVisualOrder) {
  struct Case {
    const char16_t* Text;
    bool BaseRTL;
    std::vector<int32_t> Starts;  // CharStart of each cluster, left to right on screen
    std::vector<bool> Rtl;
  };
  const Case cases[] = {
      {u"ab", false, {0, 1}, {false, false}},
      {u"\u05D0\u05D1", false, {1, 0}, {true, true}},
      {u"a \u05D0\u05D1 b", false, {0, 1, 3, 2, 4, 5}, {false, false, true, true, false, false}},
      {u"a \u05D0\u05D1 b", true, {5, 4, 3, 2, 1, 0}, {false, true, true, true, true, false}},
      {u"\u05D0 12", false, {2, 3, 1, 0}, {false, false, true, true}},  // numbers after R read with it
      {u"\u05D0 12", true, {2, 3, 1, 0}, {false, false, true, true}},   // digits stay left to right
  };
  for (const Case& c : cases) {
    std::vector<TShapedCluster> clusters;
    ASSERT_TRUE(ShapeParagraph(c.Text, DejaVu, c.BaseRTL, clusters));
    ExpectWellFormed(c.Text, clusters);
    EXPECT_EQ(VisualStarts(clusters), c.Starts);
    std::vector<bool> rtl;
    for (const TShapedCluster& k : clusters) rtl.push_back(k.RTL);
    EXPECT_EQ(rtl, c.Rtl);
  }
}

TEST(PlatformTextShaping, WidthsAgreeWithPlainMeasuring) {
  for (const char16_t* text : {u"Hello", u"\u05E9\u05DC\u05D5\u05DD", u"0123456789"}) {
    std::vector<TShapedCluster> clusters;
    ASSERT_TRUE(ShapeParagraph(text, DejaVu, false, clusters));
    double total = 0;
    for (const TShapedCluster& c : clusters) total += c.Width;
    // Kerning may move a glyph by a pixel or so, no more.
    EXPECT_NEAR(total, TextAdvancePx("DejaVu Sans", 11, false, 96, text), 1.5) << total;
  }
  // Calibri stands in as Carlito: digits 7 px with light hinting.
  std::vector<TShapedCluster> digits;
  ASSERT_TRUE(ShapeParagraph(u"0", {"Calibri", 11, false, false, 96}, false, digits));
  ASSERT_EQ(digits.size(), 1u);
  EXPECT_DOUBLE_EQ(digits[0].Width, 7.0);
}

TEST(PlatformTextShaping, ClustersKeepGraphemesTogether) {
  struct Case {
    const char16_t* Text;
    std::vector<int32_t> Starts;
  };
  const Case cases[] = {
      {u"e\u0301x", {0, 2}},                      // combining accent
      {u"\U0001F600a", {0, 2}},                   // surrogate pair
      {u"\U0001F469\u200D\U0001F4BBb", {0, 5}},   // ZWJ sequence
      {u"\u05E9\u05C1x", {0, 2}},                 // Hebrew letter with a point
      {u"\u202A-1.5\u202C", {0, 1, 2, 3, 4, 5}},  // a number in direction controls
      {u"\u202Ae\u0301\u202C", {0, 1, 3}},        // ... holding a combining accent
  };
  for (const Case& c : cases) {
    std::vector<TShapedCluster> clusters;
    ASSERT_TRUE(ShapeParagraph(c.Text, DejaVu, false, clusters));
    ExpectWellFormed(c.Text, clusters);
    std::vector<int32_t> starts = VisualStarts(clusters);
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(starts, c.Starts);
  }
}

TEST(PlatformTextShaping, LineBreakOpportunitiesAndWordStarts) {
  const std::u16string text = u"ab cd-ef \u05D0\u05D1";
  std::vector<TShapedCluster> clusters;
  ASSERT_TRUE(ShapeParagraph(text, DejaVu, false, clusters));
  std::vector<int32_t> breaksAfter, wordStarts;
  for (const TShapedCluster& c : clusters) {
    if (c.LineBreakOpportunity) breaksAfter.push_back(c.CharEnd);
    if (c.IsWordStart) wordStarts.push_back(c.CharStart);
  }
  std::sort(breaksAfter.begin(), breaksAfter.end());
  std::sort(wordStarts.begin(), wordStarts.end());
  EXPECT_EQ(breaksAfter, (std::vector<int32_t>{3, 6, 9, 11}));
  EXPECT_EQ(wordStarts, (std::vector<int32_t>{0, 3, 6, 9}));
}

TEST(PlatformTextShaping, BadInput) {
  std::vector<TShapedCluster> clusters;
  // Stray surrogates shape as replacement characters, one cluster each.
  const std::u16string broken =
      u"a\xD800"
      u"b\xDC00\xDC00";
  ASSERT_TRUE(ShapeParagraph(broken, DejaVu, true, clusters));
  ExpectWellFormed(broken, clusters);
  EXPECT_EQ(clusters.size(), 5u);
  EXPECT_TRUE(ShapeParagraph(u"", DejaVu, false, clusters));
  EXPECT_TRUE(clusters.empty());
  for (double size : {0.0, -3.0, 1e9, double(NAN), double(INFINITY)}) {
    EXPECT_FALSE(ShapeParagraph(u"x", {"DejaVu Sans", size, false, false, 96}, false, clusters)) << size;
    EXPECT_TRUE(clusters.empty());
  }
  EXPECT_FALSE(ShapeParagraph(u"x", {"DejaVu Sans", 11, false, false, 0}, false, clusters));
  // Zero-width and control characters still get clusters of their own or join a neighbour.
  const std::u16string invisible(u"\u200B\u200E\t\0z", 5);
  ASSERT_TRUE(ShapeParagraph(invisible, DejaVu, false, clusters));
  ExpectWellFormed(invisible, clusters);
}

TEST(PlatformTextMetrics, PrefixAdvancesMatchMeasuringEachPrefix) {
  for (const char16_t* text : {u"Quadrivon 12", u"a\U0001F600b", u"x\r\ny", u"\xD800z", u""}) {
    const std::u16string t = text;
    std::vector<double> widths;
    TextPrefixAdvancesPx("Calibri", 11, true, 96, t, widths);
    ASSERT_EQ(widths.size(), t.size());
    for (size_t i = 0; i < t.size(); ++i) {
      const bool splitsPair = t[i] >= 0xD800 && t[i] <= 0xDBFF && i + 1 < t.size() && t[i + 1] >= 0xDC00;
      const double expected = splitsPair
                                  ? (i == 0 ? 0.0 : widths[i - 1])
                                  : TextAdvancePx("Calibri", 11, true, 96, std::u16string_view(t).substr(0, i + 1));
      EXPECT_DOUBLE_EQ(widths[i], expected) << i;
    }
  }
  std::vector<double> widths;
  TextPrefixAdvancesPx("Calibri", 1e12, false, 96, u"ab", widths);
  EXPECT_EQ(widths, (std::vector<double>{0, 0}));
}

}  // namespace

namespace {

// Paragraphs in which the same words recur beside different neighbours: other scripts and
// directions, marks and joiners, runs of blanks, kerning pairs.
std::vector<std::u16string> RecurringWordParagraphs() {
  const char16_t* words[] = {u"AV",
                             u"Wa.",
                             u"office",
                             u"\u05E9\u05DC\u05D5\u05DD",
                             u"\u05E9\u05C1",
                             u"\u0644\u0627",
                             u"\u0628\u0644\u064B",
                             u"\u200D",
                             u"(12)",
                             u"e\u0301",
                             u"\u0301",
                             u"\U0001F600"};
  const char16_t* blanks[] = {u" ", u"  ", u"", u"\u00A0"};
  std::vector<std::u16string> paragraphs;
  uint32_t seed = 7;
  for (int p = 0; p < 24; ++p) {
    std::u16string text;
    for (int w = 0; w < 12; ++w) {
      seed = seed * 1103515245u + 12345u;
      text += words[(seed >> 8) % std::size(words)];
      text += blanks[(seed >> 20) % std::size(blanks)];
    }
    paragraphs.push_back(text);
  }
  return paragraphs;
}

// Without embeddings, neighbours of one direction follow logical order: rising left to right, falling
// right to left.
void ExpectLogicalOrderWithinDirections(const std::vector<TShapedCluster>& AClusters) {
  for (size_t i = 1; i < AClusters.size(); ++i) {
    const TShapedCluster& left = AClusters[i - 1];
    const TShapedCluster& right = AClusters[i];
    if (left.RTL != right.RTL) continue;
    if (left.RTL) EXPECT_EQ(right.CharEnd, left.CharStart) << "cluster " << i;
    else EXPECT_EQ(left.CharEnd, right.CharStart) << "cluster " << i;
  }
}

void ExpectSameClusters(const std::vector<TShapedCluster>& A, const std::vector<TShapedCluster>& B) {
  ASSERT_EQ(A.size(), B.size());
  for (size_t i = 0; i < A.size(); ++i) {
    EXPECT_EQ(A[i].CharStart, B[i].CharStart) << i;
    EXPECT_EQ(A[i].CharEnd, B[i].CharEnd) << i;
    EXPECT_EQ(A[i].VisualX, B[i].VisualX) << i;
    EXPECT_EQ(A[i].Width, B[i].Width) << i;
    EXPECT_EQ(A[i].RTL, B[i].RTL) << i;
    EXPECT_EQ(A[i].LineBreakOpportunity, B[i].LineBreakOpportunity) << i;
    EXPECT_EQ(A[i].IsWordStart, B[i].IsWordStart) << i;
  }
}

}  // namespace

// Shaped pieces are kept per font; what comes out of the cache must be what shaping the
// paragraph afresh gives, whatever was shaped before it. DejaVu Serif is shaped a word at a time,
// Carlito and DejaVu Sans (kerning against the blank) a whole run at a time.
// Whole lines are kept by font, direction and text: a line shaped again, or after the same text
// in another font or direction, is the line shaped afresh.
TEST(PlatformTextShaping, CachedLinesMatchFreshLines) {
  const std::u16string texts[] = {u"AV 12", u"abc \u05E9\u05DC\u05D5\u05DD 7", u"\u202A1234.5\u202C"};
  const TShapingFont fonts[] = {DejaVu,
                                {"DejaVu Sans", 22, false, false, 96},
                                {"DejaVu Sans", 11, true, false, 96},
                                {"DejaVu Sans", 11, false, true, 96},
                                {"DejaVu Sans", 11, false, false, 144},
                                {"DejaVu Serif", 11, false, false, 96}};
  for (const std::u16string& text : texts)
    for (const bool rtl : {false, true})
      for (const TShapingFont& font : fonts) {
        SCOPED_TRACE(testing::Message() << font.Name << " " << font.SizePt << " rtl " << rtl);
        ClearShapedTextCache();
        TShapedLine fresh;
        ASSERT_TRUE(ShapeLine(text, font, rtl, fresh));
        // A fresh cache filled with the text in every other font and direction, then the line
        // itself twice.
        ClearShapedTextCache();
        for (const bool otherRtl : {false, true})
          for (const TShapingFont& other : fonts) {
            if (&other == &font && otherRtl == rtl) continue;
            TShapedLine line;
            ASSERT_TRUE(ShapeLine(text, other, otherRtl, line));
          }
        for (int pass = 0; pass < 2; ++pass) {
          TShapedLine cached;
          ASSERT_TRUE(ShapeLine(text, font, rtl, cached));
          ExpectSameClusters(fresh.Clusters, cached.Clusters);
          EXPECT_EQ(fresh.Width, cached.Width);
          ASSERT_EQ(fresh.Glyphs.size(), cached.Glyphs.size());
          for (size_t g = 0; g < fresh.Glyphs.size(); ++g) {
            EXPECT_EQ(fresh.Glyphs[g].Glyph, cached.Glyphs[g].Glyph) << g;
            EXPECT_EQ(fresh.Glyphs[g].X, cached.Glyphs[g].X) << g;
            EXPECT_EQ(fresh.Glyphs[g].Font, cached.Glyphs[g].Font) << g;
          }
          ASSERT_EQ(fresh.Fonts.size(), cached.Fonts.size());
          for (size_t f = 0; f < fresh.Fonts.size(); ++f) EXPECT_EQ(fresh.Fonts[f].Path, cached.Fonts[f].Path);
        }
      }
}

TEST(PlatformTextShaping, CachedShapingMatchesFreshShaping) {
  const std::vector<std::u16string> paragraphs = RecurringWordParagraphs();
  for (const char* name : {"DejaVu Serif", "Calibri", "DejaVu Sans"}) {
    for (const bool rtl : {false, true}) {
      const TShapingFont font{name, 11, false, false, 96};
      std::vector<std::vector<TShapedCluster>> fresh(paragraphs.size());
      for (size_t p = 0; p < paragraphs.size(); ++p) {
        ClearShapedTextCache();
        ASSERT_TRUE(ShapeParagraph(paragraphs[p], font, rtl, fresh[p]));
        ExpectWellFormed(paragraphs[p], fresh[p]);
        ExpectLogicalOrderWithinDirections(fresh[p]);
      }
      ClearShapedTextCache();
      for (int pass = 0; pass < 2; ++pass)
        for (size_t p = 0; p < paragraphs.size(); ++p) {
          SCOPED_TRACE(testing::Message() << name << " rtl " << rtl << " pass " << pass << " paragraph " << p);
          std::vector<TShapedCluster> cached;
          ASSERT_TRUE(ShapeParagraph(paragraphs[p], font, rtl, cached));
          ExpectSameClusters(fresh[p], cached);
        }
    }
  }
}

namespace {

bool SomeFontHas(char32_t ACode) {
  TFontFile file;
  return FindFallbackFontFile("Calibri", false, ACode, file);
}

}  // namespace

// A line in an office Latin font that holds other scripts: every character gets a glyph from
// the font fontconfig names for it, the line is as wide as measuring says, and the glyphs say
// which font file they come from.
TEST(PlatformTextShaping, CharactersTheFontLacksComeFromAFontThatHasThem) {
  const TShapingFont carlito{"Calibri", 11, false, false, 96};
  struct TCase {
    const char* What;
    std::u16string Text;
    char32_t Sample;  // a character the fallback must cover
  } cases[] = {
      {"Latin", u"Sales 2024", U'S'},
      {"Japanese", u"\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8", U'\u65E5'},
      {"Arabic", u"\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645", U'\u0645'},
      {"emoji", u"\U0001F600\U0001F44D\U0001F3FD", U'\U0001F600'},
      {"mixed", u"Total \u5408\u8A08 \u0645\u062C\u0645\u0648\u0639 \U0001F600 \u00E9", U'\u5408'},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    if (c.Sample > 0x7F && !SomeFontHas(c.Sample)) {
      ADD_FAILURE() << "no installed font has the characters (scripts/setup.sh installs them)";
      continue;
    }
    TShapedLine line;
    ASSERT_TRUE(ShapeLine(c.Text, carlito, false, line));
    ExpectWellFormed(c.Text, line.Clusters);
    ASSERT_FALSE(line.Fonts.empty());
    TFontFile office;
    ASSERT_TRUE(FindFontFile("Calibri", false, office));
    EXPECT_EQ(line.Fonts[0].Path, office.Path);
    for (const TPositionedGlyph& g : line.Glyphs) {
      EXPECT_NE(g.Glyph, 0u) << "a missing-glyph box at unit " << g.Cluster;
      EXPECT_GE(g.Font, 0);
      EXPECT_LT(static_cast<size_t>(g.Font), line.Fonts.size());
    }
    EXPECT_EQ(line.Fonts.size() > 1, c.Sample > 0x7F);
    // Measuring gives the width drawn.
    EXPECT_NEAR(line.Width, TextAdvancePx("Calibri", 11, false, 96, c.Text), 0.01);
  }
}

// Text no installed font has keeps the font's missing-glyph box; marks, joiners, modifiers and
// stray surrogates between scripts neither crash nor lose a code unit.
TEST(PlatformTextShaping, MixedScriptsAndUnknownCharactersStayWellFormed) {
  const TShapingFont carlito{"Calibri", 11, true, true, 144};
  const std::u16string texts[] = {
      u"\U0001F468\u200D\U0001F469\u200D\U0001F467 \u05E9\u05B8\u05DC\u05D5\u05DD \u0915\u094D\u0937 a\u0301",
      u"\u0627\U0001F600\u0628\u65E5\u202E\u0661\u0662\uFE0F\u20E3 \xD83D x \xDE00",
      u"\u0378\u0379\U000E0001 \U0001F1EF\U0001F1F5 \u2066\u0645\u2069",
  };
  for (const std::u16string& text : texts) {
    TShapedLine line;
    ASSERT_TRUE(ShapeLine(text, carlito, true, line));
    ExpectWellFormed(text, line.Clusters);
    for (const TPositionedGlyph& g : line.Glyphs) EXPECT_LT(static_cast<size_t>(g.Font), line.Fonts.size());
    EXPECT_GE(TextAdvancePx("Calibri", 11, true, 144, text), 0);
  }
  // U+0378 is unassigned: no font, the office font's box, a width of its own.
  TShapedLine unknown;
  ASSERT_TRUE(ShapeLine(u"\u0378", carlito, false, unknown));
  ASSERT_EQ(unknown.Glyphs.size(), 1u);
  EXPECT_EQ(unknown.Glyphs[0].Glyph, 0u);
  EXPECT_EQ(unknown.Glyphs[0].Font, 0);
  EXPECT_GT(unknown.Width, 0);
}

// Threads shape side by side with faces of their own: every thread gets the glyphs one thread
// alone gets, in several scripts and with fallback fonts, while another thread clears the cache.
TEST(PlatformTextShaping, ThreadsShapeAsOneThreadDoes) {
  const std::u16string texts[] = {
      u"Total 1,234.50",         u"\u05E9\u05DC\u05D5\u05DD 42",          u"\u0645\u0631\u062D\u0628\u0627",
      u"\u65E5\u672C\u8A9E abc", u"\u0928\u092E\u0938\u094D\u0924\u0947", u"AV To Wa"};
  const TShapingFont fonts[] = {DejaVu, {"DejaVu Serif", 14, true, false, 96}, {"Carlito", 9, false, true, 144}};
  struct TCase {
    std::u16string Text;
    TShapingFont Font;
  };
  std::vector<TCase> cases;
  for (const std::u16string& text : texts)
    for (const TShapingFont& font : fonts) cases.push_back({text, font});
  std::vector<TShapedLine> alone(cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    ClearShapedTextCache();
    std::vector<TShapedCluster> clusters;
    ASSERT_TRUE(ShapeParagraphGlyphs(cases[i].Text, cases[i].Font, false, clusters, alone[i].Glyphs));
  }
  constexpr int Threads = 4;
  std::vector<std::vector<std::vector<TPositionedGlyph>>> got(Threads,
                                                              std::vector<std::vector<TPositionedGlyph>>(cases.size()));
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round)
        for (size_t k = 0; k < cases.size(); ++k) {
          const size_t i = (k + static_cast<size_t>(t)) % cases.size();
          if (t == 0 && k % 5 == 0) ClearShapedTextCache();
          std::vector<TShapedCluster> clusters;
          got[static_cast<size_t>(t)][i].clear();
          ShapeParagraphGlyphs(cases[i].Text, cases[i].Font, false, clusters, got[static_cast<size_t>(t)][i]);
        }
    });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < Threads; ++t)
    for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "thread " << t << " case " << i);
      const std::vector<TPositionedGlyph>& mine = got[static_cast<size_t>(t)][i];
      ASSERT_EQ(alone[i].Glyphs.size(), mine.size());
      for (size_t g = 0; g < mine.size(); ++g) {
        EXPECT_EQ(alone[i].Glyphs[g].Glyph, mine[g].Glyph);
        EXPECT_EQ(alone[i].Glyphs[g].X, mine[g].X);
        EXPECT_EQ(alone[i].Glyphs[g].Font, mine[g].Font);
      }
    }
}

}  // namespace PlatformTextShapingTestFile
