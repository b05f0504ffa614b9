#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.Grid.AutoRowHeight.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;

namespace {

// Expected heights are worked out from the measurer's own numbers, never from fixed pixels.
class AutoRowHeight : public ::testing::Test {
 protected:
  TWorkbook Book;
  TWorksheet* Sheet = Book.AddSheet(u"S");
  TGridTextMeasurer Measurer{96};

  void Put(const char16_t* AA1, std::u16string_view AText, bool AWrap = false, int32_t ARotation = 0,
           bool AShrink = false) {
    TCell cell;
    cell.Value = TCellValue::FromText(AText);
    if (AWrap || ARotation != 0 || AShrink) {
      cell.HasFormatOverride = true;
      cell.FormatOverride.Alignment.WrapText = AWrap;
      cell.FormatOverride.Alignment.TextRotation = ARotation;
      cell.FormatOverride.Alignment.ShrinkToFit = AShrink;
    }
    Sheet->SetCell(TCellAddress::FromA1(AA1), cell);
  }
  void PutRuns(const char16_t* AA1, const TRichTextRuns& ARuns) {
    TCell cell;
    std::u16string text;
    for (const TRichTextRun& r : ARuns) text += r.Text;
    cell.Value = TCellValue::FromText(text);
    cell.RichText = ARuns;
    Sheet->SetCell(TCellAddress::FromA1(AA1), cell);
  }
  int32_t CalibriLine() const { return Measurer.LineHeight(u"Calibri", 11, false, false); }
  // The vertical padding at 96 DPI: what the 20-px default row leaves around one line of the
  // default font (Calibri 11), at most 7 px.
  int32_t Pad() const { return std::clamp(20 - CalibriLine(), 0, 7); }
  // Points for a content of ALines lines of Calibri 11 at 96 DPI.
  double PointsFor(int32_t ALines) const { return std::max(15.0, (ALines * CalibriLine() + Pad()) * 72.0 / 96.0); }
  double ContentPt(int32_t ARow, int32_t ADPI = 96) const {
    return TGridAutoRowHeight::ComputeRowContentHeightPt(Sheet, &Book, ARow, ADPI);
  }
};

TRichTextRun TextRun(std::u16string_view AText, float ASize = 11) {
  TRichTextRun r;
  r.Text = std::u16string(AText);
  r.Font.Size = ASize;
  return r;
}

TEST(GridTextMeasurer, MeasuresConsistently) {
  TGridTextMeasurer m(96);
  EXPECT_EQ(m.MeasureWidth(u"", u"Calibri", 11, false, false), 0);
  for (const char16_t* text : {u"Quadrivon", u"a b\tc", u"\u05E9\u05DC\u05D5\u05DD"}) {
    const std::u16string t = text;
    std::vector<float> prefixes;
    m.MeasurePrefixWidths(t, u" Calibri ", 11, true, false, prefixes);
    ASSERT_EQ(prefixes.size(), t.size());
    for (size_t i = 0; i < t.size(); ++i)
      EXPECT_EQ(prefixes[i], m.MeasureWidth(t.substr(0, i + 1), u"Calibri", 11, true, false)) << i;
  }
  // The font is made at a whole pixel height: 11 pt and 11.4 pt are one font, 0 pt is 11 pt.
  EXPECT_EQ(m.MeasureWidth(u"Hello", u"Calibri", 11.4, false, false), m.MeasureWidth(u"Hello", u"", 11, false, false));
  EXPECT_EQ(m.MeasureWidth(u"Hello", u"Calibri", 0, false, false),
            m.MeasureWidth(u"Hello", u"Calibri", 11, false, false));
  EXPECT_LT(m.MeasureWidth(u"Hello", u"Calibri", 11, false, false),
            m.MeasureWidth(u"Hello", u"Calibri", 22, false, false));
  // A DPI below 72 is 96.
  EXPECT_EQ(TGridTextMeasurer(10).DPI(), 96);
  // A font too large to make falls back to the size for its ascent.
  int32_t ascent = 0, descent = 7;
  m.TextMetrics(u"Calibri", 1e6, false, false, ascent, descent);
  EXPECT_EQ(ascent, 1333333);
  EXPECT_EQ(descent, 0);
  EXPECT_EQ(m.MeasureWidth(u"x", u"Calibri", 1e6, false, false), 0);
  m.TextMetrics(u"Calibri", 1e300, false, false, ascent, descent);
  EXPECT_GT(ascent, 0);
  EXPECT_GE(m.LineHeight(u"Calibri", NAN, false, false), 1);
  int32_t a11 = 0, d11 = 0;
  m.TextMetrics(u"Calibri", 11, false, false, a11, d11);
  EXPECT_GT(a11, d11);
  EXPECT_EQ(m.LineHeight(u"Calibri", 11, false, false), a11 + d11);
}

TEST(GridTextMeasurer, WrappedLineCount) {
  TGridTextMeasurer m(96);
  const auto mono = [&](std::u16string_view AText) { return m.MeasureWidth(AText, u"Courier New", 11, false, false); };
  struct Case {
    const char16_t* Text;
    int32_t MaxWidth;
    int32_t Lines;
  };
  const Case cases[] = {
      {u"", 10, 1},
      {u"\n", 1000, 2},
      {u"a\r\nb\nc\rd", 1000, 4},
      {u"   ", 1000, 1},
      {u"aa  bb\t\tcc", mono(u"aa bb cc"), 1},  // words rejoined with single blanks
      {u"aa bb cc", mono(u"aa bb cc") - 1, 2},
      {u"aa bb cc", mono(u"aa bb") - 1, 3},
      {u"abcdefgh", mono(u"abc"), 3},  // broken between characters
      {u"xx abcdefgh", mono(u"abc"), 4},
      {u"aaa", 0, 3},  // one character a line at least
      {u"aaa", -50, 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(m.WrappedLineCount(c.Text, u"Courier New", 11, false, false, c.MaxWidth), c.Lines)
        << QdvTest::U8(c.Text) << " in " << c.MaxWidth;
}

TEST(GridTextMeasurer, RichTextHeights) {
  TGridTextMeasurer m(96);
  const TCellFontInfo base;
  EXPECT_EQ(MeasureRichTextHeightPx(m, {}, base, false, 100), 0);
  // One line: the largest ascent plus the largest descent of the run fonts.
  int32_t a20 = 0, d20 = 0, a11 = 0, d11 = 0;
  m.TextMetrics(u"Calibri", 20, false, false, a20, d20);
  m.TextMetrics(u"Calibri", 11, false, false, a11, d11);
  EXPECT_EQ(MeasureRichTextHeightPx(m, {TextRun(u"x", 11), TextRun(u"y", 20)}, base, false, 100), a20 + d20);
  EXPECT_EQ(MeasureRichTextHeightPx(m, {TextRun(u"x", 0)}, base, false, 100), a11 + d11);  // no size: the default
  // Line breaks and wrapping go through the layout and its size rule (1.35 x size per line).
  EXPECT_NEAR(MeasureRichTextHeightPx(m, {TextRun(u"a\nb\nc")}, base, false, 100), 3 * 14.85, 1e-3);
  const float wide = static_cast<float>(m.MeasureWidth(u"alpha beta", u"Calibri", 11, false, false));
  EXPECT_NEAR(MeasureRichTextHeightPx(m, {TextRun(u"alpha beta")}, base, true, wide), 14.85, 1e-3);
  EXPECT_NEAR(MeasureRichTextHeightPx(m, {TextRun(u"alpha beta")}, base, true, wide - 1), 2 * 14.85, 1e-3);
}

TEST_F(AutoRowHeight, RowContentHeights) {
  Sheet->Sizing().SetColWidthChars(2, 7);  // 54 px: two short words do not fit together
  Put(u"A1", u"x");
  Put(u"B2", u"hello world", true);
  Put(u"B3", u"abcdefghijklmnopqrstuvwxyz", true);
  Put(u"A4", u"a\nb\r\nc");
  Put(u"A5", u"one\ntwo\nthree", false, 90);
  Put(u"A6", u"one\ntwo\nthree", false, 0, true);
  Put(u"C7", u"");
  EXPECT_DOUBLE_EQ(ContentPt(1), PointsFor(1));
  EXPECT_DOUBLE_EQ(ContentPt(2), PointsFor(2));
  const int32_t avail = Sheet->Sizing().GetColWidthPixels(2, 96) - 6;
  const int32_t broken = Measurer.WrappedLineCount(u"abcdefghijklmnopqrstuvwxyz", u"Calibri", 11, false, false, avail);
  EXPECT_GE(broken, 3);
  EXPECT_DOUBLE_EQ(ContentPt(3), PointsFor(broken));
  EXPECT_DOUBLE_EQ(ContentPt(4), PointsFor(3));
  EXPECT_DOUBLE_EQ(ContentPt(5), 15);  // rotated
  EXPECT_DOUBLE_EQ(ContentPt(6), 15);  // shrink to fit
  EXPECT_DOUBLE_EQ(ContentPt(7), 15);  // empty text
  EXPECT_DOUBLE_EQ(ContentPt(8), 15);  // nothing there
  // At 48 DPI text is measured at 96 DPI, so the points are those of 96 DPI.
  EXPECT_DOUBLE_EQ(ContentPt(4, 48), ContentPt(4, 96));
  // Twice the DPI: about the same points, from twice the pixels.
  EXPECT_NEAR(ContentPt(4, 192), ContentPt(4, 96), 3);
}

// One line in the sheet's default font is what the default row height is for: at any DPI such
// rows keep the default and hold no automatic height, while a larger font still grows its row.
TEST_F(AutoRowHeight, OneLineOfTheDefaultFontKeepsTheDefaultHeight) {
  Put(u"A1", u"12345");
  Put(u"B1", u"Total");
  TCell big;
  big.Value = TCellValue::FromText(u"Big");
  big.HasFormatOverride = true;
  big.FormatOverride.Font.Size = 20;
  Sheet->SetCell(TCellAddress::FromA1(u"A2"), big);
  for (int32_t dpi : {96, 120, 144, 192}) {
    SCOPED_TRACE(dpi);
    EXPECT_DOUBLE_EQ(ContentPt(1, dpi), 15);
    TGridAutoRowHeight::RefreshRange(Sheet, &Book, 1, 2, dpi, true);
    EXPECT_DOUBLE_EQ(Sheet->Sizing().GetRowHeightPt(1), 15);
    EXPECT_GT(Sheet->Sizing().GetRowHeightPt(2), 15);
    EXPECT_FALSE(Sheet->Sizing().HasCustomRowHeight(1));
    EXPECT_FALSE(Sheet->Sizing().HasCustomRowHeight(2));
  }
  // A taller default row is not a reason to pad lines more than a cell's margins.
  Sheet->Sizing().SetDefaultRowHeight(30);
  EXPECT_DOUBLE_EQ(ContentPt(1), 30);
  Put(u"A3", u"a\nb\nc\nd");
  EXPECT_DOUBLE_EQ(ContentPt(3), std::max(30.0, (4 * CalibriLine() + 7) * 72.0 / 96.0));
}

TEST_F(AutoRowHeight, MergedCells) {
  Sheet->Sizing().SetColWidthChars(2, 4);
  Sheet->Sizing().SetColWidthChars(3, 30);
  Put(u"B2", u"hello world", true);
  Sheet->MergeRange(TCellRange::FromA1(u"B2:C2"));  // measured against B and C together: one line
  Put(u"B4", u"a\nb\nc\nd");
  Sheet->MergeRange(TCellRange::FromA1(u"B4:B5"));  // spans two rows: drives neither
  Put(u"E6", u"a\nb");
  Sheet->MergeRange(TCellRange::FromA1(u"D6:E6"));  // E6 is covered, not the anchor
  EXPECT_DOUBLE_EQ(ContentPt(2), PointsFor(1));
  EXPECT_DOUBLE_EQ(ContentPt(4), 15);
  EXPECT_DOUBLE_EQ(ContentPt(5), 15);
  EXPECT_DOUBLE_EQ(ContentPt(6), 15);
}

TEST_F(AutoRowHeight, RefreshRowKeepsUserHeightsAndShrinksOnlyWhenAllowed) {
  TRowColSizing& sizing = Sheet->Sizing();
  Put(u"A2", u"a\nb\nc");
  Put(u"A3", u"x");
  sizing.SetRowHeightPt(2, 50);  // set by the user
  sizing.SetAutoRowHeightPt(3, 40);
  sizing.SetAutoRowHeightPt(4, 40);  // row 4 is empty
  TGridAutoRowHeight::RefreshRange(Sheet, &Book, 5, 1, 96, false);
  EXPECT_DOUBLE_EQ(sizing.GetRowHeightPt(2), 50);
  EXPECT_DOUBLE_EQ(ContentPt(2), PointsFor(3));
  EXPECT_DOUBLE_EQ(sizing.GetRowHeightPt(3), 40);  // taller already, no shrinking asked
  EXPECT_DOUBLE_EQ(sizing.GetRowHeightPt(4), 15);  // no content: back to the default
  EXPECT_DOUBLE_EQ(sizing.GetRowHeightPt(1), 15);
  TGridAutoRowHeight::RefreshRow(Sheet, &Book, 3, 96, true);
  EXPECT_DOUBLE_EQ(sizing.GetRowHeightPt(3), PointsFor(1));
  Put(u"A3", u"a\nb\nc\nd\ne");
  TGridAutoRowHeight::RefreshRow(Sheet, &Book, 3, 96, false);
  EXPECT_DOUBLE_EQ(sizing.GetRowHeightPt(3), PointsFor(5));
  // Out of range and missing arguments change nothing and do not fail.
  TGridAutoRowHeight::RefreshRow(Sheet, nullptr, 3, 96, true);
  TGridAutoRowHeight::RefreshRow(nullptr, &Book, 3, 96, true);
  TGridAutoRowHeight::RefreshRow(Sheet, &Book, 0, 96, true);
  TGridAutoRowHeight::RefreshRange(Sheet, &Book, -5, 0, 96, true);
  TGridAutoRowHeight::RefreshRange(nullptr, &Book, 1, 5, 96, true);
  EXPECT_DOUBLE_EQ(sizing.GetRowHeightPt(3), PointsFor(5));
}

TEST_F(AutoRowHeight, RichTextAndTheCellBeingEdited) {
  PutRuns(u"A1", {TextRun(u"small "), TextRun(u"BIG", 28)});
  int32_t a28 = 0, d28 = 0;
  Measurer.TextMetrics(u"Calibri", 28, false, false, a28, d28);
  EXPECT_DOUBLE_EQ(ContentPt(1), (a28 + d28 + Pad()) * 72.0 / 96.0);
  Put(u"B2", u"x");
  TGridAutoRowHeight::RefreshRowEditing(Sheet, &Book, 2, 2, 96, {TextRun(u"one\ntwo\nthree")}, true);
  EXPECT_NEAR(Sheet->Sizing().GetRowHeightPt(2), (std::round(3 * 14.85 + Pad())) * 72.0 / 96.0, 1e-9);
  // An emptied editor does not hold the row up; the other cells still count.
  Put(u"A2", u"a\nb");
  TGridAutoRowHeight::RefreshRowEditing(Sheet, &Book, 2, 2, 96, {}, true);
  EXPECT_DOUBLE_EQ(Sheet->Sizing().GetRowHeightPt(2), PointsFor(2));
  // A cell typed right of the used columns is not measured.
  TGridAutoRowHeight::RefreshRowEditing(Sheet, &Book, 2, 50, 96, {TextRun(u"1\n2\n3\n4\n5\n6")}, true);
  EXPECT_DOUBLE_EQ(Sheet->Sizing().GetRowHeightPt(2), PointsFor(2));
}

TEST_F(AutoRowHeight, ColumnContentWidths) {
  Put(u"B1", u"Quadrivon");
  Put(u"B2", u"Quadrivon auto-fit");
  Put(u"C1", u"rotated text that is long", false, 45);
  Put(u"D1", u"merged text that is long");
  Sheet->MergeRange(TCellRange::FromA1(u"D1:E1"));
  Put(u"F1", std::u16string(600, u'W'));
  PutRuns(u"G1", {TextRun(u"ab"), TextRun(u"CD", 20)});
  const int32_t widest = Measurer.MeasureWidth(u"Quadrivon auto-fit", u"Calibri", 11, false, false);
  const auto chars = [&](int32_t ACol) {
    return TGridAutoRowHeight::ComputeColContentWidthChars(Sheet, &Book, ACol, 96);
  };
  EXPECT_DOUBLE_EQ(chars(2), (widest + 6 - 5) / 7.0);
  EXPECT_DOUBLE_EQ(chars(3), 8.43);  // rotated: nothing measurable, the default width
  EXPECT_DOUBLE_EQ(chars(4), 8.43);
  EXPECT_DOUBLE_EQ(chars(6), 255);
  EXPECT_DOUBLE_EQ(chars(7), (Measurer.MeasureWidth(u"ab", u"Calibri", 11, false, false) +
                              Measurer.MeasureWidth(u"CD", u"Calibri", 20, false, false) + 1) /
                                 7.0);
  EXPECT_DOUBLE_EQ(chars(30), 8.43);
  Put(u"H1", u"i");
  EXPECT_GE(chars(8), 1.0);
}

}  // namespace

namespace {

TEST_F(AutoRowHeight, HostileCellsNeitherFailNorHang) {
  Put(u"A1", u"\xD800x\xDC00\u200B\u200B", true);
  TCell huge;
  huge.Value = TCellValue::FromText(u"big words here");
  huge.HasFormatOverride = true;
  huge.FormatOverride.Font.Size = 1e30f;
  huge.FormatOverride.Alignment.WrapText = true;
  Sheet->SetCell(TCellAddress::FromA1(u"B1"), huge);
  huge.FormatOverride.Font.Size = -4;
  huge.FormatOverride.Font.Name = u"  ";
  Sheet->SetCell(TCellAddress::FromA1(u"C1"), huge);
  PutRuns(u"D1", {TextRun(u""), TextRun(u"\xDBFF", 1e30f), TextRun(u"\n", 0)});
  Sheet->Sizing().SetColWidthChars(5, 0.01);
  Put(u"E1", std::u16string(32000, u'm'), true);  // one character a line in a 1-pixel column
  TGridAutoRowHeight::RefreshRange(Sheet, &Book, 1, 3, 96, true);
  const double height = Sheet->Sizing().GetRowHeightPt(1);
  EXPECT_TRUE(std::isfinite(height));
  EXPECT_GT(height, 15);
  for (int32_t col = 1; col <= 5; ++col) {
    const double chars = TGridAutoRowHeight::ComputeColContentWidthChars(Sheet, &Book, col, 96);
    EXPECT_GE(chars, 1) << col;
    EXPECT_LE(chars, 255) << col;
  }
}

}  // namespace

// Rows of numbers and one-line texts in one-line formats are settled without measuring; what
// can still grow a row grows it as before.
TEST_F(AutoRowHeight, CellsThatCannotGrowTheRowLeaveItAtTheDefault) {
  struct TCase {
    const char* Name;
    TCellValue Value;
    float FontSize;
    std::u16string NumberFormat;
    bool Taller;
  };
  const TCase cases[] = {
      {"number", TCellValue::FromNumber(12345.678), 11, u"General", false},
      {"Boolean", TCellValue::FromBoolean(true), 11, u"General", false},
      {"one-line text", TCellValue::FromText(u"Total"), 11, u"General", false},
      {"number in a large font", TCellValue::FromNumber(7), 20, u"General", true},
      {"text with a break", TCellValue::FromText(u"a\nb"), 11, u"General", true},
      {"number whose format breaks the line", TCellValue::FromNumber(7), 11, u"0\"\n\"0", true},
  };
  int32_t row = 1;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCell cell;
    cell.Value = c.Value;
    cell.HasFormatOverride = true;
    cell.FormatOverride.Font.Size = c.FontSize;
    cell.FormatOverride.NumberFormat = c.NumberFormat;
    for (int32_t col = 1; col <= 3; ++col) Sheet->SetCell(TCellAddress::Create(col, row), cell);
    TGridAutoRowHeight::RefreshRange(Sheet, &Book, row, row, 96, true);
    if (c.Taller) EXPECT_GT(Sheet->Sizing().GetRowHeightPt(row), 15);
    else EXPECT_DOUBLE_EQ(Sheet->Sizing().GetRowHeightPt(row), 15);
    ++row;
  }
}
