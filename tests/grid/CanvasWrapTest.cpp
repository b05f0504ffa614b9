// The line wrap every canvas shares: breaks where the line-break rules allow (blanks, addresses,
// ideographs), pieces wider than the line cut between graphemes, and the same lines on the
// Cairo and PDF canvases.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Quadrivon.Grid.CairoCanvas.hpp"
#include "Quadrivon.Grid.CanvasText.hpp"
#include "Quadrivon.IO.Pdf.Canvas.hpp"

namespace CanvasWrapTestFile {

using namespace Quadrivon;

// Ten pixels a code unit: widths that tests can count.
std::vector<std::u16string> Wrap(const std::u16string& AText, double AWidth, size_t* ACalls = nullptr) {
  return WrapToWidth(AText, AWidth, [&](const std::u16string& APiece) {
    if (ACalls) ++*ACalls;
    return 10.0 * static_cast<double>(APiece.size());
  });
}

TEST(CanvasWrapTest, BreaksWhereTheRulesAllow) {
  const struct {
    std::u16string Text;
    double Width;
    std::vector<std::u16string> Lines;
  } cases[] = {
      {u"alpha beta gamma", 100, {u"alpha beta", u"gamma"}},
      {u"alpha   beta", 50, {u"alpha", u"beta"}},  // blanks at the break are dropped
      {u"https://example.com/reports?x=1&y=2", 130, {u"https://", u"example.com/", u"reports?x=1&", u"y=2"}},
      {u"well-known words", 110, {u"well-known", u"words"}},
      {u"\u4e2d\u6587\u65e5\u672c\u8a9e", 25, {u"\u4e2d\u6587", u"\u65e5\u672c", u"\u8a9e"}},
      {u"abcdefghij", 35, {u"abc", u"def", u"ghi", u"j"}},       // a word wider than the line is cut
      {u"ab abcdefghij", 45, {u"ab", u"abcd", u"efgh", u"ij"}},  // and the cut goes on from a new line
      {u"\U0001F600\U0001F600\U0001F600", 25, {u"\U0001F600", u"\U0001F600", u"\U0001F600"}},  // never within a pair
      {u"e\u0301e\u0301e\u0301", 25, {u"e\u0301", u"e\u0301", u"e\u0301"}},                    // nor a mark
      {u"wide", 1, {u"w", u"i", u"d", u"e"}},  // at least one grapheme a line
      {u"", 100, {u""}},
  };
  for (const auto& c : cases) EXPECT_EQ(Wrap(c.Text, c.Width), c.Lines) << std::string(c.Text.begin(), c.Text.end());
}

// Ten thousand characters without a break opportunity: every character once, in lines that fit,
// measured a few dozen times a line rather than once per prefix.
TEST(CanvasWrapTest, LongTextWithoutBreaksIsCutInLinearTime) {
  const std::u16string text(10000, u'x');
  size_t calls = 0;
  const std::vector<std::u16string> lines = Wrap(text, 95, &calls);
  ASSERT_EQ(lines.size(), 1112u);
  std::u16string joined;
  for (const std::u16string& line : lines) {
    EXPECT_LE(line.size(), 9u);
    joined += line;
  }
  EXPECT_EQ(joined, text);
  EXPECT_LT(calls, 20 * lines.size());
}

// A wrapped cell breaks into the same lines on the screen canvas and in the PDF file.
TEST(CanvasWrapTest, CairoAndPdfCanvasesWrapAlike) {
  const std::u16string text = u"https://example.com/reports/2026/quarterly-statements?region=north&year=2026";
  TCairoGridCanvas cairo(200, 200, 96, 0xFFFFFF);
  std::ostringstream out;
  TPdfWriter writer(out);
  TPdfFontCache fonts(writer);
  TPdfGridCanvas pdf(writer, fonts, 96, 200);
  const auto lines = [&](IGridCanvas& ACanvas) {
    return WrapToWidth(text, 120, [&](const std::u16string& APiece) {
      return static_cast<double>(ACanvas.TextWidth(APiece, u"Calibri", 11, false));
    });
  };
  const std::vector<std::u16string> screen = lines(cairo);
  EXPECT_EQ(screen, lines(pdf));
  ASSERT_GE(screen.size(), 4u);
  EXPECT_EQ(screen.front(), u"https://");
}

}  // namespace CanvasWrapTestFile
