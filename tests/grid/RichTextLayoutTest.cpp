#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.Platform.TextMetrics.hpp"
#include "Quadrivon.RichText.Layout.hpp"
#include "Quadrivon.RichText.PlatformShaper.hpp"

namespace RichTextLayoutTestFile {

using namespace Quadrivon;
using QdvTest::U16;

namespace {

// Every character 10 px wide, except that "AV" kerns to 15 inside one measured piece of text.
float FixedWidth(std::u16string_view AText) {
  float w = 10.0f * static_cast<float>(AText.size());
  for (size_t i = 1; i < AText.size(); ++i)
    if (AText[i - 1] == u'A' && AText[i] == u'V') w -= 5;
  return w;
}

TTextMeasureProc FixedMeasure(int* ACalls = nullptr) {
  return [ACalls](std::u16string_view AText, std::u16string_view, float, bool, bool) {
    if (ACalls) ++*ACalls;
    return FixedWidth(AText);
  };
}

TTextPrefixMeasureProc FixedPrefixMeasure(int* ACalls = nullptr) {
  return [ACalls](std::u16string_view AText, std::u16string_view, float, bool, bool, std::vector<float>& AWidths) {
    if (ACalls) ++*ACalls;
    AWidths.clear();
    for (size_t i = 0; i < AText.size(); ++i) AWidths.push_back(FixedWidth(AText.substr(0, i + 1)));
  };
}

TRichTextRun TextRun(std::u16string_view AText, float ASize = 11, bool ABold = false) {
  TRichTextRun r;
  r.Text = std::u16string(AText);
  r.Font.Size = ASize;
  r.Font.Bold = ABold;
  return r;
}

// "start-end:width" per line, joined by "|".
std::string DescribeLines(const TRichTextLayout& ALayout) {
  std::string d;
  for (const TRichTextLineInfo& l : ALayout.Lines()) {
    if (!d.empty()) d += "|";
    d += std::to_string(l.StartIndex) + "-" + std::to_string(l.EndIndex) + ":" +
         std::to_string(static_cast<int>(std::lround(l.Width)));
  }
  return d;
}

// Per-position "x@line", joined by " ".
std::string DescribePositions(const TRichTextLayout& ALayout) {
  std::string d;
  for (const TRichTextGlyphPos& p : ALayout.Positions()) {
    if (!d.empty()) d += " ";
    d += std::to_string(static_cast<int>(std::lround(p.X))) + "@" + std::to_string(p.Line);
  }
  return d;
}

struct TLaidOut {
  TRichTextDocument Doc;
  TRichTextLayout Layout{&Doc};
  explicit TLaidOut(const TRichTextRuns& ARuns, bool AWrap = false, float AWidth = 0) {
    Doc.LoadFromRuns(ARuns, TCellFontInfo{});
    Layout.SetMeasure(FixedMeasure());
    Layout.SetWrap(AWrap, AWidth);
    Layout.Rebuild();
  }
  explicit TLaidOut(std::u16string_view AText, bool AWrap = false, float AWidth = 0)
      : TLaidOut(TRichTextRuns{TextRun(AText)}, AWrap, AWidth) {}
};

TEST(RichTextLayout, LinesAndPositionsWithFixedAdvances) {
  struct Case {
    const char16_t* Text;
    float Wrap;  // 0: no wrapping
    const char* Lines;
    const char* Positions;
  };
  const Case cases[] = {
      {u"", 0, "0-0:0", "0@0"},
      {u"ab\ncd", 0, "0-2:20|3-5:20", "0@0 10@0 20@0 0@1 10@1 20@1"},
      {u"ab\n", 0, "0-2:20|3-3:0", "0@0 10@0 20@0 0@1"},
      {u"a\r\nb", 0, "0-1:10|2-2:0|3-4:10", "0@0 10@0 0@1 0@2 10@2"},
      {u"aaa bbbb", 50, "0-4:40|4-8:40", "0@0 10@0 20@0 30@0 0@1 10@1 20@1 30@1 40@1"},
      {u"aaaa bbbb", 50, "0-5:50|5-9:40", "0@0 10@0 20@0 30@0 40@0 0@1 10@1 20@1 30@1 40@1"},
      {u"abcdefgh", 35, "0-3:30|3-6:30|6-8:20", "0@0 10@0 20@0 0@1 10@1 20@1 0@2 10@2 20@2"},
      {u"abc", 5, "0-1:10|1-2:10|2-3:10", "0@0 0@1 0@2 10@2"},
      {u"ab cd ef", 1000, "0-8:80", "0@0 10@0 20@0 30@0 40@0 50@0 60@0 70@0 80@0"},
      {u"xy aaaaaaa", 50, "0-3:30|3-8:50|8-10:20", "0@0 10@0 20@0 0@1 10@1 20@1 30@1 40@1 0@2 10@2 20@2"},
  };
  for (const Case& c : cases) {
    TLaidOut l(c.Text, c.Wrap > 0, c.Wrap);
    EXPECT_EQ(DescribeLines(l.Layout), c.Lines) << QdvTest::U8(c.Text);
    EXPECT_EQ(DescribePositions(l.Layout), c.Positions) << QdvTest::U8(c.Text);
    EXPECT_FALSE(l.Layout.UsesShaper());
  }
}

TEST(RichTextLayout, PositionBeforeLineFeedReportsTheNextLine) {
  TLaidOut l(u"ab\ncd");
  EXPECT_FLOAT_EQ(l.Layout.XOfIndex(2), 20);
  EXPECT_EQ(l.Layout.LineOfIndex(2), 1);
  EXPECT_FLOAT_EQ(l.Layout.YOfIndex(2), l.Layout.Lines()[1].Top);
  EXPECT_EQ(l.Layout.LineOfIndex(-5), 0);
  EXPECT_EQ(l.Layout.LineOfIndex(99), 1);
  EXPECT_EQ(l.Layout.IndexAtLineCol(1, 1), 4);
  EXPECT_EQ(l.Layout.IndexAtLineCol(1, 50), 5);
  EXPECT_EQ(l.Layout.IndexAtLineCol(7, 0), 5);
}

TEST(RichTextLayout, KerningCountsInsideARunOnly) {
  TLaidOut one(u"AVA");
  EXPECT_EQ(DescribePositions(one.Layout), "0@0 10@0 15@0 25@0");
  TLaidOut split(TRichTextRuns{TextRun(u"A"), TextRun(u"VA", 11, true)});
  EXPECT_EQ(DescribePositions(split.Layout), "0@0 10@0 20@0 30@0");
}

// The prefix callback is only a faster way to the same numbers: random texts with kerning pairs,
// blanks and line feeds lay out identically with and without it, with and without wrapping.
TEST(RichTextLayout, PrefixMeasuringGivesTheSameLayout) {
  std::mt19937 rng(7);
  const std::u16string alphabet = u"AVAV  xy\n";
  for (int round = 0; round < 60; ++round) {
    std::u16string text;
    const int length = 1 + static_cast<int>(rng() % 700);
    for (int i = 0; i < length; ++i) text += alphabet[rng() % alphabet.size()];
    const float wrap = static_cast<float>(rng() % 4 == 0 ? 0 : 5 + rng() % 300);
    TRichTextDocument doc;
    doc.LoadFromRuns({TextRun(text.substr(0, length / 3)), TextRun(text.substr(length / 3), 11, true)},
                     TCellFontInfo{});
    TRichTextLayout plain(&doc), fast(&doc);
    int measureCalls = 0, prefixCalls = 0;
    plain.SetMeasure(FixedMeasure());
    fast.SetMeasure(FixedMeasure(&measureCalls));
    fast.SetPrefixMeasure(FixedPrefixMeasure(&prefixCalls));
    for (TRichTextLayout* l : {&plain, &fast}) {
      l->SetWrap(wrap > 0, wrap);
      l->Rebuild();
    }
    ASSERT_EQ(DescribeLines(plain), DescribeLines(fast)) << "round " << round;
    ASSERT_EQ(DescribePositions(plain), DescribePositions(fast)) << "round " << round;
    EXPECT_EQ(measureCalls, 0);
    EXPECT_LE(prefixCalls, 2 * plain.LineCount() + 4) << "round " << round;
  }
}

TEST(RichTextLayout, LineMetricsFromTheRunFonts) {
  struct Case {
    TRichTextRuns Runs;
    float Height;
    float Ascent;
  };
  const Case cases[] = {
      {{TextRun(u"x", 11)}, 14.85f, 11.88f},
      {{TextRun(u"x", 8)}, 14.85f, 11.88f},  // never below the default font's line
      {{TextRun(u" ", 20), TextRun(u"x", 10)}, 27.0f, 21.6f},
      {{TextRun(u"x", 10), TextRun(u" ", 20)}, 14.85f, 11.88f},
      {{TextRun(u"x", 30)}, 40.5f, 32.4f},
  };
  for (const Case& c : cases) {
    TLaidOut l(c.Runs);
    ASSERT_EQ(l.Layout.LineCount(), 1);
    EXPECT_NEAR(l.Layout.Lines()[0].Height, c.Height, 1e-4);
    EXPECT_NEAR(l.Layout.Lines()[0].Ascent, c.Ascent, 1e-4);
    EXPECT_NEAR(l.Layout.TotalHeight(), c.Height, 1e-4);
  }
  // An 8-point default font: a line of 12, the floor of the size rule.
  TRichTextDocument doc;
  TCellFontInfo small;
  small.Size = 8;
  doc.LoadPlain(u"x", small);
  TRichTextLayout layout(&doc);
  layout.SetMeasure(FixedMeasure());
  layout.Rebuild();
  EXPECT_FLOAT_EQ(layout.Lines()[0].Height, 12);
}

TEST(RichTextLayout, CallbacksDecideHeightsAndTops) {
  TRichTextDocument doc;
  doc.LoadFromRuns({TextRun(u"a\nbb", 10), TextRun(u"c", 20)}, TCellFontInfo{});
  TRichTextLayout layout(&doc);
  layout.SetMeasure(FixedMeasure());
  layout.SetLineHeightMeasure([](std::u16string_view, float ASize, bool, bool) { return 2 * ASize; });
  layout.SetAscentMeasure([](std::u16string_view, float ASize, bool, bool) { return 1.5f * ASize; });
  layout.Rebuild();
  ASSERT_EQ(layout.LineCount(), 2);
  EXPECT_FLOAT_EQ(layout.Lines()[0].Height, 22);  // the 11-point default beats the 10-point run
  EXPECT_FLOAT_EQ(layout.Lines()[1].Height, 40);
  EXPECT_FLOAT_EQ(layout.Lines()[1].Top, 22);
  EXPECT_FLOAT_EQ(layout.Lines()[1].Ascent, 30);
  EXPECT_FLOAT_EQ(layout.TotalHeight(), 62);
  EXPECT_FLOAT_EQ(layout.YOfIndex(3), 22);
  EXPECT_FLOAT_EQ(layout.LineHeight(), 40);
}

TEST(RichTextLayout, RightToLeftWithoutShaperMirrorsEachLine) {
  TRichTextDocument doc;
  doc.LoadPlain(u"abc\nde", TCellFontInfo{});
  TRichTextLayout layout(&doc);
  layout.SetMeasure(FixedMeasure());
  layout.SetRTL(true);
  layout.Rebuild();
  EXPECT_EQ(DescribePositions(layout), "30@0 20@0 10@0 0@0 20@1 10@1 0@1");
}

TEST(RichTextLayout, RebuildWithoutMeasureFails) {
  TRichTextDocument doc;
  doc.LoadPlain(u"\u05D0", TCellFontInfo{});
  TRichTextLayout layout(&doc);
  layout.SetShaper(std::make_shared<TRichTextPlatformShaper>());
  try {
    layout.Rebuild();
    FAIL() << "no error";
  } catch (const ERichTextLayoutError& e) {
    EXPECT_STREQ(e.what(), "TRichTextLayout: measure callback not set");
  }
}

TEST(RichTextLayout, WordRules) {
  struct Case {
    const char16_t* Text;
    int32_t Index;
    bool Ok;
    int32_t Start, End;
  };
  const Case cases[] = {
      {u"foo, bar", 1, true, 0, 4},
      {u"foo, bar", 3, true, 3, 4},
      {u"foo", 0, true, 0, 4},
      {u"foo", 9, true, 0, 4},
      {u"", 0, false, 0, 0},
      {u"ab", -1, false, 0, 0},
      {u"a_b\u0301c d", 2, true, 0, 6},  // underscore and a combining mark join the word
      {u"\u05E9\u05DC\u05D5\u05DD x", 1, true, 0, 5},
  };
  for (const Case& c : cases) {
    TLaidOut l(c.Text);
    int32_t s = -7, e = -7;
    EXPECT_EQ(l.Layout.WordBoundsAt(c.Index, s, e), c.Ok) << QdvTest::U8(c.Text) << " @" << c.Index;
    EXPECT_EQ(s, c.Start) << QdvTest::U8(c.Text) << " @" << c.Index;
    EXPECT_EQ(e, c.End) << QdvTest::U8(c.Text) << " @" << c.Index;
  }
  TLaidOut l(u"foo bar");
  EXPECT_EQ(l.Layout.MoveWordRight(0), 4);
  EXPECT_EQ(l.Layout.MoveWordRight(4), 7);
  EXPECT_EQ(l.Layout.MoveWordRight(7), 7);
  EXPECT_EQ(l.Layout.MoveWordLeft(4), 3);
  EXPECT_EQ(l.Layout.MoveWordLeft(3), 0);
  EXPECT_EQ(l.Layout.MoveWordLeft(0), 0);
}

TEST(RichTextLayout, HitTestsAndVerticalMovesOnThePerCharacterPath) {
  TLaidOut l(u"abcd\nef\nghijk");  // line height 14.85 each
  struct Case {
    float X, Y;
    int32_t Index;
    int32_t Char;
  };
  const Case cases[] = {
      {14, 1, 1, 1},   {16, 1, 2, 2},   {15, 1, 1, 1},  // a tie goes to the first position
      {500, 20, 7, 7}, {-9, -50, 0, 0}, {33, 999, 11, 11}, {500, 999, 13, 12},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(l.Layout.HitTest(c.X, c.Y), c.Index) << c.X << "," << c.Y;
    EXPECT_EQ(l.Layout.HitTestChar(c.X, c.Y), c.Char) << c.X << "," << c.Y;
  }
  EXPECT_EQ(l.Layout.MoveVertically(3, 1), 7);   // x 30 on a line 20 wide: its end
  EXPECT_EQ(l.Layout.MoveVertically(6, 1), 9);   // x 10
  EXPECT_EQ(l.Layout.MoveVertically(7, 1), 13);  // the line feed's position counts to the next line
  EXPECT_EQ(l.Layout.MoveVertically(10, -2), 2);
  EXPECT_EQ(l.Layout.MoveVertically(10, -3), 0);
  EXPECT_EQ(l.Layout.MoveVertically(2, 5), 13);
  EXPECT_EQ(l.Layout.MoveVisually(0, -1), 0);
  EXPECT_EQ(l.Layout.MoveVisually(12, 5), 13);
  EXPECT_EQ(l.Layout.MoveLogically(3, 2), 5);
}

TEST(RichTextLayout, EnsureCaretVisibleScrolls) {
  TLaidOut l(std::u16string(40, u'x') + u"\n" + std::u16string(5, u'y'));
  l.Doc.SetSelection(30, 0);  // x 300 on line 0
  l.Layout.EnsureCaretVisible(100, 0);
  EXPECT_FLOAT_EQ(l.Layout.ScrollX(), 202);
  EXPECT_FLOAT_EQ(l.Layout.CaretX(), 98);
  l.Doc.SetSelection(2, 0);
  l.Layout.EnsureCaretVisible(100, 0);
  EXPECT_FLOAT_EQ(l.Layout.ScrollX(), 20);
  l.Doc.SetSelection(43, 0);  // line 1, top 14.85
  l.Layout.EnsureCaretVisible(0, 10);
  EXPECT_NEAR(l.Layout.ScrollY(), 14.85, 1e-4);  // a line taller than the view shows its top
  l.Layout.ResetScroll();
  EXPECT_FLOAT_EQ(l.Layout.ScrollX(), 0);
  l.Layout.EnsureCaretVisible(0, 20);  // the line's bottom at 29.7 comes into a 20 px view
  EXPECT_NEAR(l.Layout.ScrollY(), 9.7, 1e-4);
  EXPECT_EQ(l.Layout.HitTest(0, 10), 41);  // view coordinates: the scroll is added back
}

// A stand-in shaper with known clusters: one per character, 10 px wide, Hebrew letters right to
// left; the visual order reverses each stretch of right-to-left characters (neutrals between two
// of them join it) in a left-to-right paragraph, and the whole line in a right-to-left one.
class TTestShaper : public IRichTextShaper {
 public:
  bool Fail = false;
  int Calls = 0;
  bool Shape(std::u16string_view AText, const TRichTextShaperFont& AFont,
             std::vector<TRichTextCluster>& AClusters) override {
    ++Calls;
    if (Fail) return false;
    const size_t n = AText.size();
    std::vector<bool> rtl(n);
    for (size_t i = 0; i < n; ++i) rtl[i] = IsStrongRtlChar(AText[i]);
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    for (size_t i = 0; i < n;) {
      if (!rtl[i]) {
        ++i;
        continue;
      }
      size_t j = i + 1, lastRtl = i;
      while (j < n && (rtl[j] || AText[j] == u' ')) {
        if (rtl[j]) lastRtl = j;
        ++j;
      }
      std::reverse(order.begin() + static_cast<long>(i), order.begin() + static_cast<long>(lastRtl + 1));
      i = lastRtl + 1;
    }
    if (AFont.BaseRTL) std::reverse(order.begin(), order.end());
    AClusters.clear();
    for (size_t v = n; v-- > 0;) {  // handed back in an order the layout must not rely on
      TRichTextCluster c;
      c.CharStart = static_cast<int32_t>(order[v]);
      c.CharEnd = c.CharStart + 1;
      c.VisualX = 10.0f * static_cast<float>(v);
      c.Width = 10;
      c.RTL = rtl[order[v]];
      c.LineBreakOpportunity = AText[order[v]] == u' ';
      AClusters.push_back(c);
    }
    return true;
  }
};

struct TShapedLayout {
  TRichTextDocument Doc;
  TRichTextLayout Layout{&Doc};
  std::shared_ptr<TTestShaper> Shaper = std::make_shared<TTestShaper>();
  explicit TShapedLayout(std::u16string_view AText, bool ARTL = false, float AWrap = 0) {
    Doc.LoadPlain(AText, TCellFontInfo{});
    Layout.SetMeasure(FixedMeasure());
    Layout.SetShaper(Shaper);
    Layout.SetRTL(ARTL);
    Layout.SetWrap(AWrap > 0, AWrap);
    Layout.Rebuild();
  }
};

// "ab אבג cd": א at 50..60, ב at 40..50, ג at 30..40.
const char16_t* const MixedText = u"ab \u05D0\u05D1\u05D2 cd";

TEST(RichTextLayoutShaped, PlacesClustersInVisualOrder) {
  TShapedLayout s(MixedText);
  ASSERT_TRUE(s.Layout.UsesShaper());
  EXPECT_EQ(DescribeLines(s.Layout), "0-9:90");
  // The leading edge of each position's character; at a direction change the trailing side of
  // the gap lies elsewhere (position 3: after the blank at 30, before א at 60).
  struct Case {
    int32_t Index;
    float Leading;
  };
  const Case cases[] = {{0, 0}, {2, 20}, {3, 60}, {4, 50}, {6, 60}, {7, 70}, {9, 90}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(s.Layout.XOfIndex(c.Index), c.Leading) << c.Index;
  s.Doc.SetSelection(3, 0);
  EXPECT_FLOAT_EQ(s.Layout.CaretX(), 30);  // trailing after a rebuild
  // Positions spread over the clusters: the right-to-left ones from their right edge; a position
  // shared by two clusters keeps the later placed one's x.
  EXPECT_EQ(DescribePositions(s.Layout), "0@0 10@0 20@0 60@0 50@0 40@0 60@0 70@0 80@0 90@0");
}

TEST(RichTextLayoutShaped, HitTests) {
  TShapedLayout s(MixedText);
  struct Case {
    float X;
    int32_t Index;
    bool Trailing;
    int32_t Char;
  };
  const Case cases[] = {
      {4, 0, false, 0}, {6, 1, true, 0},   {55, 3, false, 3},  // a half goes to the even side
      {52, 4, true, 3}, {58, 3, false, 3}, {31, 6, true, 5},  {-20, 0, false, 0}, {200, 9, true, 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s.Layout.HitTest(c.X, 5), c.Index) << c.X;
    EXPECT_EQ(s.Layout.CaretTrailing(), c.Trailing) << c.X;
    EXPECT_EQ(s.Layout.HitTestChar(c.X, 5), c.Char) << c.X;
  }
}

TEST(RichTextLayoutShaped, LogicalMovesVisitEveryPositionInOrder) {
  TShapedLayout s(MixedText);
  std::vector<int32_t> forward{0};
  int32_t at = 0;
  for (int step = 0; step < 40 && at < 9; ++step) forward.push_back(at = s.Layout.MoveLogically(at, 1));
  EXPECT_EQ(forward.back(), 9);
  EXPECT_TRUE(std::is_sorted(forward.begin(), forward.end()));
  for (int32_t i = 0; i <= 9; ++i) EXPECT_NE(std::find(forward.begin(), forward.end(), i), forward.end()) << i;
  // At a direction change the first step only flips the caret to the other side of the gap.
  EXPECT_EQ(s.Layout.HitTest(29.5f, 5), 3);    // trailing side of 3, x 30
  EXPECT_EQ(s.Layout.MoveLogically(3, 1), 3);  // at 3 the trailing side is x 30, the leading 60
  EXPECT_FALSE(s.Layout.CaretTrailing());
  EXPECT_EQ(s.Layout.MoveLogically(3, 1), 4);
  EXPECT_TRUE(s.Layout.CaretTrailing());
}

TEST(RichTextLayoutShaped, VisualMovesGoLeftToRightOnScreen) {
  TShapedLayout s(MixedText);
  std::vector<int32_t> visited;
  std::vector<float> xs;
  int32_t at = s.Layout.HitTest(0, 5);
  for (int step = 0; step < 20; ++step) {
    visited.push_back(at);
    s.Doc.SetSelection(at, 0);
    xs.push_back(s.Layout.CaretX());
    const int32_t next = s.Layout.MoveVisually(at, 1);
    if (next == at) break;
    at = next;
  }
  // Position 6 is met twice: at the left of the blank after the Hebrew word (leading) and at the
  // right of ג (trailing).
  EXPECT_EQ(visited, (std::vector<int32_t>{0, 1, 2, 6, 5, 4, 6, 7, 8, 9}));
  EXPECT_EQ(xs, (std::vector<float>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
  EXPECT_EQ(s.Layout.HitTest(60.5f, 5), 6);
  EXPECT_EQ(s.Layout.MoveVisually(6, -1), 4);
  EXPECT_TRUE(s.Layout.CaretTrailing());
}

TEST(RichTextLayoutShaped, WrapsAtOpportunitiesAndStartsEachLineAtZero) {
  TShapedLayout s(u"ab cd \u05D0\u05D1", false, 35);
  EXPECT_EQ(DescribeLines(s.Layout), "0-3:30|3-6:30|6-8:20");
  EXPECT_FLOAT_EQ(s.Layout.XOfIndex(3), 0);
  EXPECT_FLOAT_EQ(s.Layout.XOfIndex(6), 20);  // א at 10..20 on the last line
  EXPECT_EQ(s.Layout.LineOfIndex(7), 2);
  EXPECT_EQ(s.Layout.MoveVertically(1, 1), 4);
  // From the left end of a line to the previous line's right end: position 3 on its trailing side.
  EXPECT_EQ(s.Layout.MoveVisually(3, -1), 3);
  EXPECT_TRUE(s.Layout.CaretTrailing());
}

TEST(RichTextLayoutShaped, RightToLeftParagraphAndFallbacks) {
  TShapedLayout rtl(u"ab", true);  // a right-to-left paragraph takes the shaped path
  ASSERT_TRUE(rtl.Layout.UsesShaper());
  EXPECT_FLOAT_EQ(rtl.Layout.XOfIndex(0), 10);
  TShapedLayout latin(u"ab");  // nothing right-to-left: the shaper is not asked
  EXPECT_FALSE(latin.Layout.UsesShaper());
  EXPECT_EQ(latin.Shaper->Calls, 0);
  TRichTextDocument doc;
  doc.LoadPlain(MixedText, TCellFontInfo{});
  TRichTextLayout layout(&doc);
  auto failing = std::make_shared<TTestShaper>();
  failing->Fail = true;
  layout.SetMeasure(FixedMeasure());
  layout.SetShaper(failing);
  layout.Rebuild();
  EXPECT_FALSE(layout.UsesShaper());
  EXPECT_EQ(DescribeLines(layout), "0-9:90");
}

// A shaper that hands back nonsense must not break the layout.
class TBrokenShaper : public IRichTextShaper {
 public:
  bool Shape(std::u16string_view AText, const TRichTextShaperFont&, std::vector<TRichTextCluster>& AClusters) override {
    const auto n = static_cast<int32_t>(AText.size());
    AClusters = {{-5, 3, 0, 0, -4, true, true, false, 0, 0},
                 {n + 10, -2, 5, 0, NAN, false, false, false, 0, 0},
                 {1, n + 50, -1e30f, 0, 1e30f, false, true, false, 0, 0},
                 {2, 2, 3, 0, 0, true, false, false, 0, 0}};
    return true;
  }
};

TEST(RichTextLayoutShaped, NonsenseFromTheShaperIsContained) {
  TRichTextDocument doc;
  doc.LoadPlain(u"\u05D0bc\ndef\n", TCellFontInfo{});
  TRichTextLayout layout(&doc);
  layout.SetMeasure(FixedMeasure());
  layout.SetShaper(std::make_shared<TBrokenShaper>());
  layout.SetWrap(true, 10);
  layout.Rebuild();
  EXPECT_EQ(layout.Positions().size(), 9u);
  for (int32_t i = -2; i < 12; ++i) {
    layout.XOfIndex(i);
    layout.MoveVisually(i, 1);
    layout.MoveVisually(i, -1);
    layout.MoveLogically(i, 1);
    layout.MoveVertically(i, 1);
    layout.HitTestChar(static_cast<float>(i * 7), static_cast<float>(i * 9));
  }
}

TEST(RichTextLayout, BadInputNeverBreaksTheLayout) {
  TRichTextRuns runs{TextRun(u"\xD800x\xDC00"), TextRun(u""), TextRun(u"\xDBFF", 1e30f), TextRun(u"\u200B\u200B", 0),
                     TextRun(u"y\r\n", -3)};
  TRichTextDocument doc;
  doc.LoadFromRuns(runs, TCellFontInfo{});
  for (bool shaped : {false, true}) {
    TRichTextLayout layout(&doc);
    layout.SetMeasure([](std::u16string_view AText, std::u16string_view, float ASize, bool, bool) {
      return AText.size() == 2 ? NAN : ASize * static_cast<float>(AText.size());
    });
    if (shaped) layout.SetShaper(std::make_shared<TRichTextPlatformShaper>());
    layout.SetRTL(shaped);
    layout.SetWrap(true, 1);
    layout.Rebuild();
    EXPECT_EQ(layout.Positions().size(), doc.GetPlainText().size() + 1);
    EXPECT_GE(layout.LineCount(), 1);
    for (int32_t i = -1; i < 12; ++i) {
      layout.MoveVisually(i, 1);
      layout.MoveVertically(i, -1);
      layout.HitTestChar(1e30f, 1e30f);
      int32_t s = 0, e = 0;
      layout.WordBoundsAt(i, s, e);
    }
  }
  TRichTextLayout detached(nullptr);
  detached.SetMeasure(FixedMeasure());
  detached.Rebuild();
  EXPECT_EQ(detached.LineCount(), 1);
  EXPECT_EQ(detached.HitTest(5, 5), 0);
}

// ---- the real shaper on mixed Hebrew and Latin text ----

struct TRealShaped {
  TRichTextDocument Doc;
  TRichTextLayout Layout{&Doc};
  TRealShaped(std::u16string_view AText, bool ARTL) {
    TCellFontInfo font;
    font.Name = u"DejaVu Sans";
    Doc.LoadPlain(AText, font);
    Layout.SetMeasure([](std::u16string_view AText, std::u16string_view AName, float ASize, bool ABold, bool) {
      return static_cast<float>(Platform::TextAdvancePx(QdvTest::U8(std::u16string(AName)), ASize, ABold, 96, AText));
    });
    Layout.SetShaper(std::make_shared<TRichTextPlatformShaper>(96));
    Layout.SetRTL(ARTL);
    Layout.Rebuild();
  }
};

// "abc שלום def"
const char16_t* const HebrewLatin = u"abc \u05E9\u05DC\u05D5\u05DD def";

float Advance(std::u16string_view AText) {
  return static_cast<float>(Platform::TextAdvancePx("DejaVu Sans", 11, false, 96, AText));
}

TEST(RichTextLayoutRealShaper, MixedHebrewAndLatinInALeftToRightParagraph) {
  TRealShaped s(HebrewLatin, false);
  ASSERT_TRUE(s.Layout.UsesShaper());
  ASSERT_EQ(s.Layout.LineCount(), 1);
  auto& L = s.Layout;
  // Latin from the shaper's advances, left to right.
  EXPECT_NEAR(L.XOfIndex(1), Advance(u"a"), 0.01);
  // The Hebrew word follows "abc " and runs right to left: its first letter is rightmost, so the
  // gap before it lies after "abc " on one side and after the whole word on the other.
  EXPECT_NEAR(L.XOfIndex(4), Advance(u"abc \u05E9\u05DC\u05D5\u05DD"), 1.0);
  EXPECT_EQ(L.MoveLogically(3, 1), 4);
  s.Doc.SetSelection(4, 0);
  EXPECT_TRUE(L.CaretTrailing());
  EXPECT_NEAR(L.CaretX(), Advance(u"abc "), 0.5);
  for (int32_t i = 4; i < 7; ++i) EXPECT_GT(L.XOfIndex(i), L.XOfIndex(i + 1)) << i;
  EXPECT_NEAR(L.XOfIndex(4) - L.XOfIndex(7), Advance(u"\u05E9\u05DC\u05D5"), 1.0);
  EXPECT_GT(L.XOfIndex(4), L.XOfIndex(3));
  EXPECT_LT(L.XOfIndex(9), L.XOfIndex(10));  // " def" after the Hebrew, left to right again
  EXPECT_NEAR(L.TotalWidth(), Advance(HebrewLatin), 1.0);
  // Hit tests land on the positions whose x they are given.
  for (int32_t i : {1, 2, 5, 6, 10, 11})
    EXPECT_EQ(L.HitTest(L.XOfIndex(i) + 0.2f * (i < 4 || i > 8 ? 1 : -1), 3), i) << i;
  // Caret moves by keyboard keep logical order.
  std::vector<int32_t> seen{0};
  for (int32_t at = 0, step = 0; at < 12 && step < 40; ++step) seen.push_back(at = L.MoveLogically(at, 1));
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), 12);
  for (int32_t i = 0; i <= 12; ++i) EXPECT_NE(std::find(seen.begin(), seen.end(), i), seen.end()) << i;
}

TEST(RichTextLayoutRealShaper, RightToLeftParagraphPutsTheLatinWordsOnTheOtherSides) {
  TRealShaped s(HebrewLatin, true);
  ASSERT_TRUE(s.Layout.UsesShaper());
  auto& L = s.Layout;
  // Reading right to left: "abc" rightmost, then the Hebrew word, then "def" leftmost.
  EXPECT_GT(L.XOfIndex(0), L.XOfIndex(4));
  EXPECT_GT(L.XOfIndex(4), L.XOfIndex(9));
  EXPECT_LT(L.XOfIndex(9), L.XOfIndex(10));  // Latin stays left to right inside
  EXPECT_NEAR(L.XOfIndex(9), 0, 0.01);
  int32_t at = L.HitTest(0, 3);
  std::vector<float> xs;
  for (int step = 0; step < 30; ++step) {
    s.Doc.SetSelection(at, 0);
    xs.push_back(L.CaretX());
    const int32_t next = L.MoveVisually(at, 1);
    if (next == at) break;
    at = next;
  }
  EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end()));
  EXPECT_NEAR(xs.back(), L.TotalWidth(), 0.01);
}

}  // namespace

}  // namespace RichTextLayoutTestFile
