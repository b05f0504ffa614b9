/*
 * Checks how a chart's style is settled, how its numbers are written and how its small pieces are
 * painted. A test builds a TChartPaintContext from an optional drawing, the fixture's theme and
 * its format settings, then reads the resolved Style or hands the context to a helper. Painting
 * goes to a TRecordingGridCanvas, whose text log is compared whole or taken apart into numbers, so
 * no pixels are needed. Tests that alter the theme, the settings or the drawing build another
 * context afterwards and check that one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.Grid.ChartPaint.hpp"
#include "Quadrivon.Grid.RecordingCanvas.hpp"

using namespace Quadrivon;
using QdvTest::U8;

namespace {

// Red sits in the lowest byte, so Rgb(255, 0, 0) is 0x0000FF and the canvas log writes it as
// #FF0000.
constexpr uint32_t Rgb(uint32_t R, uint32_t G, uint32_t B) { return R | (G << 8) | (B << 16); }

// Sets Assigned even when the size is 0 or the colour is ChartColorNotGiven, so a test can pass a
// font that is present but leaves single fields open.
TSheetChartFont Font(float ASize, uint32_t AColor, bool ABold, std::u16string AName = {}) {
  TSheetChartFont font;
  font.Assigned = true;
  font.Name = std::move(AName);
  font.SizePt = ASize;
  font.Color = AColor;
  font.Bold = ABold;
  return font;
}

// Starts from a solid fill and changes the pattern alone, so everything else is what a solid fill
// of that colour has. The default colour shows as #FF0000 in the log.
TSheetChartFill PatternFill(TSheetChartFillPattern APattern, uint32_t AColor = 0x0000FF) {
  TSheetChartFill fill = TSheetChartFill::Solid(AColor);
  fill.Pattern = APattern;
  return fill;
}

// The numbers after the operation name of a log line.
std::vector<float> Numbers(const std::string& ALine) {
  // Splits at white space and drops the first word, which is the operation. "DrawLine 0.00 2.00
  // 0.00 2.00 #FF0000 w=1.15" gives 0, 2, 0, 2.
  std::istringstream in(ALine);
  std::string word;
  std::vector<float> numbers;
  in >> word;
  // Words such as #FF0000, w=1.15 and n=4 start with neither a digit nor a minus sign and are
  // passed over. The cast is needed because isdigit is undefined for negative char values.
  while (in >> word)
    if (!word.empty() && (std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '-'))
      numbers.push_back(std::stof(word));
  return numbers;
}

// GoogleTest makes a new fixture object for each test, so a theme or separator changed in one test
// does not reach the next.
class ChartPaintTest : public ::testing::Test {
 protected:
  // Reads Theme and Settings as they are at the time of the call. A null drawing asks for the
  // defaults.
  TChartPaintContext Context(const TSheetDrawing* ADrawing = nullptr) const {
    return TChartPaintContext(ADrawing, 96, Theme, Settings);
  }

  TQuadrivonUiTheme Theme;
  TFormatSettings Settings;
};

TEST_F(ChartPaintTest, StyleWithoutDrawingTakesTheThemeDefaults) {
  const TChartPaintContext ctx = Context();
  EXPECT_EQ(U8(ctx.Style.FontName), "Calibri");
  EXPECT_EQ(ctx.Style.TitlePt, 14);
  EXPECT_EQ(ctx.Style.LabelPt, 9);
  EXPECT_EQ(ctx.Style.TitleColor, ChartColorNotGiven);
  EXPECT_TRUE(ctx.Style.HasGrid);
  EXPECT_EQ(ctx.Style.GridColor, Theme.ChartGrid());
  EXPECT_EQ(ctx.Style.ValTick, ctmOut);
  EXPECT_EQ(ctx.Style.HolePct, 75);
  EXPECT_EQ(ctx.Style.DPI, 96);
  // A DPI of 0 is replaced by 96, which keeps point sizes from shrinking to nothing.
  EXPECT_EQ(TChartPaintContext(nullptr, 0, Theme, Settings).Style.DPI, 96);

  // A theme size of 0 counts as not set: the title goes back to 14 points and the labels to 9, and
  // the legend takes the label size.
  Theme.SetChartTitleSize(0);
  Theme.SetChartLabelSize(0);
  const TChartPaintContext zero = Context();
  EXPECT_EQ(ChartTitleFontPt(zero), 14);
  EXPECT_EQ(ChartLabelFontPt(zero), 9);
  EXPECT_EQ(ChartLegendFontPt(zero), 9);
  EXPECT_EQ(ChartLabelColor(zero), 0u);  // not set paints black
}

TEST_F(ChartPaintTest, FontsOfTitleAndAxesDecideBoldAndSizes) {
  TSheetDrawing drawing;
  drawing.ChartValueAxis.Font = Font(10, Rgb(1, 2, 3), true);
  EXPECT_TRUE(Context(&drawing).Style.TitleBold);  // no title font: the axis font's bold

  // An assigned title font settles bold by itself, so its false beats the true of the axis font,
  // while the label size and colour still come from the axis.
  drawing.ChartTitleFont = Font(18, ChartColorNotGiven, false);
  const TChartPaintContext ctx = Context(&drawing);
  EXPECT_FALSE(ctx.Style.TitleBold);
  EXPECT_EQ(ctx.Style.TitlePt, 18);
  EXPECT_EQ(ctx.Style.TitleColor, ChartColorNotGiven);  // the title font gave no colour
  EXPECT_EQ(ctx.Style.LabelPt, 10);
  EXPECT_EQ(ChartLabelColor(ctx), Rgb(1, 2, 3));
  EXPECT_EQ(ctx.Style.LegendPt, 10);  // the legend follows the labels without a font of its own

  // Each field falls back separately: the size 7 is the legend font's own, but its missing colour
  // is filled from the labels.
  drawing.ChartLegendFont = Font(7, ChartColorNotGiven, false);
  EXPECT_EQ(Context(&drawing).Style.LegendPt, 7);
  EXPECT_EQ(Context(&drawing).Style.LegendColor, Rgb(1, 2, 3));
}

TEST_F(ChartPaintTest, AxisRecordsDecideGridlinesBaselineAndArea) {
  TSheetDrawing drawing;
  EXPECT_TRUE(Context(&drawing).Style.HasGrid);  // nothing set: default gridlines
  // A fixed minimum is enough to make the axis count as set up, and from then on absent gridlines
  // mean none instead of the default ones.
  drawing.ChartValueAxis.HasMin = true;
  EXPECT_FALSE(Context(&drawing).Style.HasGrid);
  drawing.ChartValueAxis.MajorGridlines = true;
  // The stroke width is in points and the style holds pixels: 1.5 × 96 / 72 = 2.
  drawing.ChartValueAxis.MajorGridStroke = {cpmSolid, Rgb(9, 9, 9), 1.5f};
  const TChartPaintContext grid = Context(&drawing);
  EXPECT_TRUE(grid.Style.HasGrid);
  EXPECT_EQ(grid.Style.GridColor, Rgb(9, 9, 9));
  EXPECT_FLOAT_EQ(grid.Style.GridWidth, 2);

  // Mode cpmNone switches a line off. On the category axis that removes the baseline, on the chart
  // area the border.
  drawing.ChartCatAxis.Line = {cpmNone, 0, 0};
  drawing.ChartAreaFill = TSheetChartFill::Solid(Rgb(250, 250, 200));
  drawing.ChartAreaLine = {cpmNone, 0, 0};
  const TChartPaintContext area = Context(&drawing);
  EXPECT_FALSE(area.Style.HasBaseline);
  EXPECT_EQ(area.Style.AreaFill, Rgb(250, 250, 200));
  EXPECT_FALSE(area.Style.HasAreaBorder);
}

// An axis read from a file (it names its place) without gridlines shows none; the value axis of
// a chart made here keeps the gridlines a new chart starts with.
TEST_F(ChartPaintTest, AnAxisReadWithoutGridlinesShowsNone) {
  TSheetDrawing drawing;
  drawing.ChartValueAxis.AxPos = u"l";
  EXPECT_FALSE(Context(&drawing).Style.HasGrid);
  drawing.ChartValueAxis.MajorGridlines = true;
  EXPECT_TRUE(Context(&drawing).Style.HasGrid);
  EXPECT_TRUE(ChartValueAxisShowsGridlines(DefaultChartAxisInfo()));
}

TEST_F(ChartPaintTest, FontNamesResolveToInstalledFaces) {
  EXPECT_FALSE(IsFontFaceAvailable(u""));
  EXPECT_FALSE(IsFontFaceAvailable(u"Qdv No Such Face"));
  // Stops the test here if Calibri is absent, because the checks below expect it as the fallback
  // face.
  ASSERT_TRUE(IsFontFaceAvailable(u"Calibri")) << "the office font substitutes are not installed";
  EXPECT_EQ(U8(ResolveChartFontName(u"Qdv No Such Face")), "Calibri");
  EXPECT_EQ(U8(ResolveChartFontName(u"Arial")), "Arial");

  TSheetDrawing drawing;
  drawing.ChartTitleFont = Font(0, ChartColorNotGiven, false, u"Segoe UI");
  EXPECT_EQ(U8(Context(&drawing).Style.FontName), "Calibri");
}

TEST_F(ChartPaintTest, SeriesColoursComeFromPaletteRotationOrTheme) {
  TChartPaintContext ctx = Context();
  // Indexes 7 and 12 give fixed colours, not theme ones. A negative index is treated like 0.
  EXPECT_EQ(ChartSeriesColor(ctx, 7), Rgb(158, 72, 14));
  EXPECT_EQ(ChartSeriesColor(ctx, 12), Rgb(68, 114, 196));
  EXPECT_EQ(ChartSeriesColor(ctx, 0), Theme.ChartSeries1());
  EXPECT_EQ(ChartSeriesColor(ctx, -4), Theme.ChartSeries1());
  // A palette entry of 0 means not given. Index 0 therefore takes the palette's colour, while
  // index 3 falls through to the fourth theme colour.
  ctx.Style.Palette = {Rgb(1, 1, 1), 0, 0, 0};
  EXPECT_EQ(ChartSeriesColor(ctx, 0), Rgb(1, 1, 1));
  EXPECT_EQ(ChartSeriesColor(ctx, 3), Theme.ChartSeries4());
}

TEST_F(ChartPaintTest, SeriesAndPointStyles) {
  const TChartPaintContext ctx = Context();
  TSheetChartSeries series;
  // The fill colour is looked up in steps: the series' own fill, then its line colour, then the
  // theme colour for the index. The lines below add one source at a time to show each step winning
  // over the one before.
  EXPECT_EQ(SeriesFillColor(ctx, series, 1), Theme.ChartSeries2());
  series.Style.Line = {cpmSolid, Rgb(5, 5, 5), 0};
  EXPECT_EQ(SeriesFillColor(ctx, series, 1), Rgb(5, 5, 5));
  series.Style.Fill = PatternFill(scfpHorz, Rgb(6, 6, 6));
  EXPECT_EQ(SeriesFillColor(ctx, series, 1), Rgb(6, 6, 6));
  EXPECT_EQ(SeriesBackColor(ctx, series, 1), Rgb(6, 6, 6));  // no back colour
  series.Style.Fill.BackColor = Rgb(7, 7, 7);
  EXPECT_EQ(SeriesBackColor(ctx, series, 1), Rgb(7, 7, 7));
  EXPECT_EQ(SeriesLineColor(ctx, series, 1), Rgb(5, 5, 5));
  // The line was given width 0, which is read as not set and becomes 2.25 points.
  EXPECT_EQ(SeriesLineWidthPt(series), 2.25f);

  // A point's own fill comes before PointColors, and a 0 in PointColors would be no colour. Point
  // 2 is past the end of both lists and takes the third theme colour, not the series fill of
  // Rgb(6, 6, 6).
  series.PointColors = {0, Rgb(8, 8, 8)};
  series.Style.PointFills = {TSheetChartFill::Solid(Rgb(9, 9, 9))};
  EXPECT_EQ(SeriesPointColor(ctx, series, 0), Rgb(9, 9, 9));
  EXPECT_EQ(SeriesPointColor(ctx, series, 1), Rgb(8, 8, 8));
  EXPECT_EQ(SeriesPointColor(ctx, series, 2), Theme.ChartSeries3());

  uint32_t color = 0;
  float width = 0;
  // The list has one entry, for point 0, and its cpmNone suppresses the stroke. Point 1 has no
  // entry and uses the series line, whose width 0 becomes 0.75 points here and not the 2.25 of
  // SeriesLineWidthPt.
  series.Style.PointStrokes = {{cpmNone, 0, 0}};
  EXPECT_FALSE(SeriesPointStroke(series, 0, color, width));
  ASSERT_TRUE(SeriesPointStroke(series, 1, color, width));  // the series line
  EXPECT_EQ(color, Rgb(5, 5, 5));
  EXPECT_EQ(width, 0.75f);
}

TEST_F(ChartPaintTest, MarkerSymbolsAndSizes) {
  TSheetChartSeries series;
  EXPECT_EQ(SeriesMarkerSymbol(series, sctLine), cmsDiamond);
  EXPECT_EQ(SeriesMarkerSymbol(series, sctScatter), cmsCircle);
  // In a combo chart the automatic symbol follows the series' own PlotKind, so a line series gets
  // the diamond of a line chart.
  series.PlotKind = sctLine;
  EXPECT_EQ(SeriesMarkerSymbol(series, sctCombo), cmsDiamond);
  // The flag asks for automatic markers and matters only while the series names no marker. cmsNone
  // gives 0 in spite of it, and an explicit square of 9 points gives half its size, 4.5, without
  // it.
  EXPECT_EQ(SeriesMarkerRadiusPt(series, false), 0);
  EXPECT_EQ(SeriesMarkerRadiusPt(series, true), 3.5f);
  series.Style.Marker = cmsNone;
  EXPECT_EQ(SeriesMarkerRadiusPt(series, true), 0);
  series.Style.Marker = cmsSquare;
  series.Style.MarkerSizePt = 9;
  EXPECT_EQ(SeriesMarkerRadiusPt(series, false), 4.5f);

  // Centre 10, 10 and radius 2 make the square span 8 to 12. The diamond reaches out 2.75, the
  // star is painted as a circle, and the call with a null canvas adds no line.
  TRecordingGridCanvas canvas;
  PaintMarker(&canvas, 10, 10, 2, 0xFF, cmsSquare);
  PaintMarker(&canvas, 10, 10, 2, 0xFF, cmsDiamond);
  PaintMarker(&canvas, 10, 10, 2, 0xFF, cmsTriangle);
  PaintMarker(&canvas, 10, 10, 2, 0xFF, cmsStar);
  PaintMarker(nullptr, 10, 10, 2, 0xFF, cmsStar);
  EXPECT_EQ(canvas.Log(),
            "FillRect 8.00 8.00 12.00 12.00 #FF0000\n"
            "FillPolygon #FF0000 n=4 10.00 7.25 12.75 10.00 10.00 12.75 7.25 10.00\n"
            "FillPolygon #FF0000 n=3 10.00 8.00 12.00 12.00 8.00 12.00\n"
            "FillEllipse 8.00 8.00 12.00 12.00 #FF0000\n");
}

TEST_F(ChartPaintTest, NumberTextsShowNoCurrencyWithoutAFormat) {
  TChartPaintContext ctx = Context();
  // The last argument is the axis range against which a value is judged: 1e-13 is nothing beside
  // 50 and prints as 0. Binary noise goes too, so 0.1 + 0.2 prints as 0.3.
  EXPECT_EQ(U8(FormatAxisValue(ctx, 1234.5, 2000)), "1234.5");
  EXPECT_EQ(U8(FormatAxisValue(ctx, 0.125, 1)), "0.125");
  EXPECT_EQ(U8(FormatAxisValue(ctx, 1e-13, 50)), "0");
  EXPECT_EQ(U8(FormatAxisValue(ctx, 0.1 + 0.2, 1)), "0.3");
  // General with blanks around it is taken as no format at all, while 0% is applied and multiplies
  // by 100.
  ctx.Style.NumFmt = u" General ";
  EXPECT_EQ(U8(FormatAxisValue(ctx, 250, 300)), "250");
  ctx.Style.NumFmt = u"0%";
  EXPECT_EQ(U8(FormatAxisValue(ctx, 0.25, 1)), "25%");

  // At most two decimals are written. From the thousands both are kept, as in 1,234.50, and below
  // that trailing zeros go, as in 0.5.
  EXPECT_EQ(U8(FormatPlainAxisNumber(ctx, 1234.5)), "1,234.50");
  EXPECT_EQ(U8(FormatPlainAxisNumber(ctx, 0.5)), "0.5");
  EXPECT_EQ(U8(FormatPlainAxisNumber(ctx, 2)), "2");
  EXPECT_EQ(U8(FormatPlainAxisNumber(ctx, -12.345)), "-12.35");
  EXPECT_EQ(U8(FormatPlainAxisNumber(ctx, 0)), "0");
  // 2.96 is near enough to a whole number to lose its cents, 2.5 is not and shows both digits.
  EXPECT_EQ(U8(FormatCurrencyLabel(ctx, 2.96)), "$3");
  EXPECT_EQ(U8(FormatCurrencyLabel(ctx, 2.5)), "$2.50");
  EXPECT_EQ(U8(FormatCurrencyLabel(ctx, 1234567)), "$1,234,567");

  // The separators have to be set before the context is built, as this one is meant to carry them.
  Settings.DecimalSeparator = u',';
  Settings.ThousandSeparator = u'.';
  const TChartPaintContext european = Context();
  EXPECT_EQ(U8(FormatAxisValue(european, 2.5, 10)), "2,5");
  EXPECT_EQ(U8(FormatPlainAxisNumber(european, 1234.5)), "1.234,50");
  EXPECT_TRUE(IsPercentFormat(u"0.0%"));
  EXPECT_FALSE(IsPercentFormat(u"0.0"));
}

TEST_F(ChartPaintTest, ClipSegmentToRect) {
  // The coordinates go in by reference and come back clipped, so each case assigns all four again
  // before the next call.
  float x1 = -20, y1 = 5, x2 = -10, y2 = 8;  // wholly left of the rectangle
  EXPECT_FALSE(ClipSegmentToRect(x1, y1, x2, y2, 0, 0, 100, 50));
  x1 = 30, y1 = -100, x2 = 30, y2 = 200;  // vertical, crossing
  ASSERT_TRUE(ClipSegmentToRect(x1, y1, x2, y2, 0, 0, 100, 50));
  EXPECT_EQ(std::vector<float>({x1, y1, x2, y2}), std::vector<float>({30, 0, 30, 50}));
  // Along this diagonal x enters at 0 and y leaves at 50, both before x could reach 100, so the
  // piece kept runs from 0, 0 to 50, 50.
  x1 = -50, y1 = -50, x2 = 150, y2 = 150;  // diagonal through the corner region
  ASSERT_TRUE(ClipSegmentToRect(x1, y1, x2, y2, 0, 0, 100, 50));
  EXPECT_EQ(std::vector<float>({x1, y1, x2, y2}), std::vector<float>({0, 0, 50, 50}));
  x1 = 10, y1 = 10, x2 = 20, y2 = 20;
  EXPECT_FALSE(ClipSegmentToRect(x1, y1, x2, y2, 5, 5, 5, 50));  // empty clip
}

TEST_F(ChartPaintTest, ClipSegmentToQuad) {
  // A parallelogram, corners clockwise on screen.
  float x1 = -10, y1 = 5, x2 = 40, y2 = 5;
  // At y = 5 the slanted left edge from 0, 0 to 10, 10 is at x = 5 and the right edge from 20, 0
  // to 30, 10 at x = 25. A bounding box would have kept 0 to 30.
  ASSERT_TRUE(ClipSegmentToQuad(x1, y1, x2, y2, 0, 0, 20, 0, 30, 10, 10, 10));
  EXPECT_NEAR(x1, 5, 1e-4);
  EXPECT_NEAR(x2, 25, 1e-4);
  x1 = -10, y1 = 20, x2 = 40, y2 = 20;
  EXPECT_FALSE(ClipSegmentToQuad(x1, y1, x2, y2, 0, 0, 20, 0, 30, 10, 10, 10));
}

TEST_F(ChartPaintTest, HalfPatternStaysInsideAnOddRectangle) {
  TRecordingGridCanvas canvas;
  // The rectangle is 7 by 5, not a multiple of the 2-pixel squares. The log holds the coordinates
  // passed in, so the squares themselves must be cut at the edges and not just hidden by the clip.
  PaintFillPattern(&canvas, 10, 20, 17, 25, PatternFill(scfpPct50));
  ASSERT_GE(canvas.Lines().size(), 3u);
  EXPECT_EQ(canvas.Lines().front(), "PushClip 10.00 20.00 17.00 25.00");
  EXPECT_EQ(canvas.Lines().back(), "PopClip");
  int squares = 0;
  for (const std::string& line : canvas.Lines()) {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    if (line.rfind("FillRect", 0) != 0) continue;
    ++squares;
    const std::vector<float> n = Numbers(line);
    EXPECT_TRUE(n[0] >= 10 && n[2] <= 17 && n[1] >= 20 && n[3] <= 25) << line;
  }
  EXPECT_EQ(squares, 6);  // rows at 20, 22, 24: two squares each
}

TEST_F(ChartPaintTest, PatternFillNeedsAColourAndAnArea) {
  TRecordingGridCanvas canvas;
  // The four calls lack, in turn, a colour (0 counts as none), a width of a pixel, a pattern, and
  // a height of a pixel. Even the clip must not be pushed, or the log would not be empty.
  PaintFillPattern(&canvas, 0, 0, 50, 50, PatternFill(scfpCross, 0));
  PaintFillPattern(&canvas, 0, 0, 0.5f, 50, PatternFill(scfpCross));
  PaintFillPattern(&canvas, 0, 0, 50, 50, TSheetChartFill::Solid(0xFF));
  PaintQuadFillPattern(&canvas, 0, 0, 10, 0, 10, 0.5f, 0, 0.5f, PatternFill(scfpLtDnDiag));
  EXPECT_TRUE(canvas.Lines().empty());
}

TEST_F(ChartPaintTest, DiagonalPatternGolden) {
  TRecordingGridCanvas canvas;
  // Lines run down to the right, two pixels apart, and start on the top edge at x = -2, 0 and 2.
  // Beginning at left minus height is what covers the lower left corner of larger rectangles.
  PaintFillPattern(&canvas, 0, 0, 4, 2, PatternFill(scfpLtDnDiag));
  EXPECT_EQ(canvas.Log(),
            "PushClip 0.00 0.00 4.00 2.00\n"
            "DrawLine 0.00 2.00 0.00 2.00 #FF0000 w=1.15\n"  // the first line only touches a corner
            "DrawLine 0.00 0.00 2.00 2.00 #FF0000 w=1.15\n"
            "DrawLine 2.00 0.00 4.00 2.00 #FF0000 w=1.15\n"
            "PopClip\n");
}

// A rectangle far larger than what can show costs only its visible part.
TEST_F(ChartPaintTest, HugePatternRectangleOnlyHatchesTheClip) {
  for (TSheetChartFillPattern pattern : {scfpLtDnDiag, scfpLtUpDiag, scfpDiagCross, scfpCross, scfpPct50}) {
    TRecordingGridCanvas canvas;
    // The painter has to ask the canvas for this clip and work from it. At a line every two pixels
    // the whole rectangle would take about a billion lines in one direction, and near 1e9 a float
    // is too coarse to advance by 2 at all.
    canvas.PushClip(0, 0, 40, 30);
    PaintFillPattern(&canvas, -1e9f, -1e9f, 1e9f, 1e9f, PatternFill(pattern));
    canvas.PopClip();
    // The lower bound catches a pattern that vanished, the upper one work done outside the clip.
    EXPECT_GT(canvas.Lines().size(), 10u) << pattern;
    EXPECT_LT(canvas.Lines().size(), 400u) << pattern;
    for (const std::string& line : canvas.Lines()) {
      if (line.rfind("Draw", 0) != 0 && line.rfind("FillRect", 0) != 0) continue;
      const std::vector<float> n = Numbers(line);
      // Lines may run either way, so the ends are ordered first. Two pixels of overhang are
      // allowed on both sides of the 0 to 40 clip.
      EXPECT_TRUE(std::max(n[0], n[2]) >= -2 && std::min(n[0], n[2]) <= 42) << line;
    }
  }
  // Without any clip the canvas surface limit bounds the work.
  TRecordingGridCanvas unclipped;
  PaintQuadFillPattern(&unclipped, -1e9f, -1e9f, 1e9f, -1e9f, 1e9f, 1e9f, -1e9f, 1e9f, PatternFill(scfpLtUpDiag));
  EXPECT_LT(unclipped.Lines().size(), 200000u);
}

TEST_F(ChartPaintTest, VisibleHatchingMatchesTheUnclippedPattern) {
  // The same rectangle hatched with and without an outer clip: every line drawn under the clip
  // lies on a line of the full pattern.
  TRecordingGridCanvas full, clipped;
  PaintFillPattern(&full, 0, 0, 60, 40, PatternFill(scfpLtUpDiag));
  clipped.PushClip(20, 10, 30, 20);
  PaintFillPattern(&clipped, 0, 0, 60, 40, PatternFill(scfpLtUpDiag));
  clipped.PopClip();
  int matched = 0;
  for (const std::string& line : clipped.Lines()) {
    if (line.rfind("DrawLine", 0) != 0) continue;
    const std::vector<float> n = Numbers(line);
    // Upward lines: x + y is constant along a line, and every line has an even x + y - 40.
    EXPECT_NEAR(n[0] + n[1], n[2] + n[3], 1e-3) << line;
    // The log keeps two decimals, so the sum is rounded before it is tested for being even.
    EXPECT_EQ(std::fmod(std::round(n[0] + n[1]), 2.0f), 0.0f) << line;
    ++matched;
  }
  // Inside the clip x + y runs from 30 to 50. The even sums 32 to 48 are nine lines; 30 and 50
  // only touch corners and may be missing.
  EXPECT_GE(matched, 9);
}

TEST_F(ChartPaintTest, FillSeriesRectPaintsBackgroundThenPattern) {
  const TChartPaintContext ctx = Context();
  TSheetChartSeries series;
  series.Style.Fill = PatternFill(scfpHorz, Rgb(10, 20, 30));
  series.Style.Fill.BackColor = Rgb(200, 200, 200);
  TRecordingGridCanvas canvas;
  // The back colour must come first, since painted later it would cover the hatching. Lines lie at
  // y = 0 and 2; the next, at 4, is outside the height of 3.
  FillSeriesRect(ctx, &canvas, 0, 0, 10, 3, series, 0);
  EXPECT_EQ(canvas.Log(),
            "FillRect 0.00 0.00 10.00 3.00 #C8C8C8\n"
            "PushClip 0.00 0.00 10.00 3.00\n"
            "DrawLine 0.00 0.00 10.00 0.00 #0A141E w=1.15\n"
            "DrawLine 0.00 2.00 10.00 2.00 #0A141E w=1.15\n"
            "PopClip\n");
}

TEST_F(ChartPaintTest, LegendKeys) {
  TSheetChartSeries series;
  EXPECT_TRUE(LegendKeyIsLine(series, sctLine));
  EXPECT_FALSE(LegendKeyIsLine(series, sctPie));
  // Radar keys are lines and need 18 pixels, a column's box takes 8.
  EXPECT_EQ(LegendKeyWidth(series, sctRadar), 18);
  EXPECT_EQ(LegendKeyWidth(series, sctColumn), 8);
  EXPECT_EQ(LegendKeyKind(series, sctBubble), 2);
  EXPECT_EQ(LegendKeyKind(series, sctRadar), 1);
  EXPECT_EQ(LegendKeyKind(series, sctLine), 0);
  series.Style.Marker = cmsNone;
  EXPECT_EQ(LegendKeyKind(series, sctLine), 1);

  TRecordingGridCanvas canvas;
  // With a line key, kind 0 adds a diamond in the middle and kind 1 leaves the line bare; a width
  // of 0 is drawn as 2. Without a line, kind 0 is a 7-pixel square whatever width is passed, and
  // kind 2 is a circle.
  PaintLegendKey(&canvas, 0, 10, 18, 0xFF, true, 0, 0);
  PaintLegendKey(&canvas, 0, 10, 18, 0xFF, true, 3, 1);
  PaintLegendKey(&canvas, 0, 10, 4, 0xFF, false, 0, 0);
  PaintLegendKey(&canvas, 0, 10, 8, 0xFF, false, 0, 2);
  EXPECT_EQ(canvas.Log(),
            "DrawLine 0.00 10.00 18.00 10.00 #FF0000 w=2.00\n"
            "FillPolygon #FF0000 n=4 9.00 7.50 11.50 10.00 9.00 12.50 6.50 10.00\n"
            "DrawLine 0.00 10.00 18.00 10.00 #FF0000 w=3.00\n"
            "FillRect 0.00 6.50 7.00 13.50 #FF0000\n"
            "FillEllipse 0.00 6.00 8.00 14.00 #FF0000\n");
}

TEST_F(ChartPaintTest, SmallHelpers) {
  EXPECT_TRUE(IsXYChartType(sctBubble));
  EXPECT_FALSE(IsXYChartType(sctLine));
  EXPECT_EQ(ColorLuminance(0xFFFFFF), 255);
  EXPECT_EQ(ColorLuminance(Rgb(255, 0, 0)), 76);
  TGridRect wide = TGridRect::Create(0, 0, 400, 100), narrow = TGridRect::Create(0, 0, 40, 100);
  // The wide rectangle loses 20 pixels at each side and keeps its height. The narrow one has no
  // room to spare and stays as it is.
  Inset3DPlotRect(wide);
  Inset3DPlotRect(narrow);
  EXPECT_EQ(wide, TGridRect::Create(20, 0, 380, 100));
  EXPECT_EQ(narrow, TGridRect::Create(0, 0, 40, 100));
}

TEST_F(ChartPaintTest, TextSizesAndLegendMetrics) {
  const TChartPaintContext ctx = Context();
  TRecordingGridCanvas canvas;
  // 9 points are 9 × 96 / 72 = 12 pixels. The padding is 0.4 of that, the gap 3 pixels more, and a
  // line of labels adds 4 to the text height, which without a canvas is taken as the 12 pixels
  // themselves.
  EXPECT_FLOAT_EQ(ChartPtToPx(ctx, 9), 12);
  EXPECT_FLOAT_EQ(AxisLabelPaddingPx(ctx), 4.8f);
  EXPECT_FLOAT_EQ(AxisLabelGapPx(ctx), 7.8f);
  EXPECT_FLOAT_EQ(ChartLabelLineHeight(ctx, &canvas), 14.4f + 4);
  EXPECT_FLOAT_EQ(ChartLabelLineHeight(ctx, nullptr), 16);
  EXPECT_FLOAT_EQ(ChartTitleBandHeight(ctx, nullptr), 28);
  float baseline = 0, mid = 0;
  LegendTextMetrics(ctx, &canvas, 100, baseline, mid);
  EXPECT_FLOAT_EQ(baseline, 109.6f);  // ascent 0.8 × 12
  EXPECT_FLOAT_EQ(mid, 109.6f - 3.9f);
  // No metrics at all: the ascent is raised to 6 and the cap height taken as ascent - descent.
  LegendTextMetrics(ctx, nullptr, 100, baseline, mid);
  EXPECT_FLOAT_EQ(baseline, 106);
  EXPECT_FLOAT_EQ(mid, 103);
}

TEST_F(ChartPaintTest, PlaceholderBox) {
  const TChartPaintContext ctx = Context();
  TRecordingGridCanvas canvas;
  // The text box is the frame drawn in by 4 pixels on each side. The second call has no canvas and
  // must return without adding to the log.
  PaintDrawingPlaceholder(ctx, &canvas, TGridRect::Create(0, 0, 100, 40), u"Picture");
  PaintDrawingPlaceholder(ctx, nullptr, TGridRect::Create(0, 0, 100, 40), u"Picture");
  EXPECT_EQ(canvas.Log(),
            "FillRect 0.00 0.00 100.00 40.00 #F2F2F2\n"
            "DrawRect 0.00 0.00 100.00 40.00 #808080 w=1.00\n"
            "DrawText \"Picture\" 4.00 4.00 96.00 36.00 #595959 \"Calibri\" 11.00 b=1 i=0 h=1 v=1 wrap=0 rot=0 rtl=0 "
            "a=255\n");
}

}  // namespace
