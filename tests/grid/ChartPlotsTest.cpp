// Plots of every chart type: bars and columns (flat and 3-D), lines, areas, scatter, bubbles,
// radar, stock, pies and doughnuts.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ChartSamples.hpp"
#include "Quadrivon.Grid.ChartPaint.hpp"
#include "Quadrivon.Grid.RecordingCanvas.hpp"

namespace ChartPlotsTestFile {

using namespace Quadrivon;
using ChartSamples::Calls;
using ChartSamples::ColorText;
using ChartSamples::CountLines;
using ChartSamples::Series;

namespace {

// Neither value is finite, so painters treat both as gaps in the data. The log is searched for
// them below, because one that slipped into a coordinate would be written as text.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr uint32_t Rgb(uint32_t R, uint32_t G, uint32_t B) { return R | (G << 8) | (B << 16); }
// The size keeps the arithmetic simple: three categories get slots of 100 pixels, and on a 0 to 10
// axis one unit is 10 pixels high.
const TGridRect Plot = TGridRect::Create(0, 0, 300, 100);

// The canvas lives as long as the test and its log keeps growing, so a test that paints more than
// once clears it in between or counts the earlier calls too.
class ChartPlotsTest : public ::testing::Test {
 protected:
  TChartPaintContext Context() const { return TChartPaintContext(nullptr, 96, Theme, TFormatSettings()); }
  // The value axis locked to ALow..AHigh: nothing of it is painted and the plot keeps its width.
  TChartPaintContext Locked(double ALow, double AHigh) const {
    // With fixed bounds a value's height can be worked out by hand: on 0 to 10 in a plot 100 high,
    // 5 lies at y = 50. Left to itself the axis would choose its own bounds and take room for
    // labels.
    TChartPaintContext ctx = Context();
    ctx.Style.LockValueAxis = true;
    ctx.Style.LockMin = ALow;
    ctx.Style.LockMax = AHigh;
    return ctx;
  }

  TQuadrivonUiTheme Theme;
  TRecordingGridCanvas Canvas;
};

// All values are equal, so bars differ in their horizontal place and width alone.
std::vector<TSheetChartSeries> Repeated(size_t ASeries, size_t ACategories, double AValue = 5) {
  return std::vector<TSheetChartSeries>(ASeries, Series(u"S", std::vector<double>(ACategories, AValue)));
}

TEST_F(ChartPlotsTest, ClusteredColumnWidthsAndPositions) {
  struct TCase {
    size_t Series, Categories;
    int32_t Gap, Overlap;
    float FirstLeft, SecondLeft, Width;
  };
  // A bar is slot / (n - (n - 1) × overlap + gap) wide, with overlap and gap as fractions. Two
  // series with gap 150 give 100 / (2 + 1.5) = 28.57, and overlap 90 with three series gives 100 /
  // (1.2 + 1.5) = 37.04. The lone category shares the full 300 pixels between its two bars.
  const TCase cases[] = {
      {2, 3, 150, 0, 21.43f, 50.00f, 28.57f},     // clusters of 57.1 centred in slots of 100
      {3, 3, 150, 100, 27.78f, 31.48f, 37.04f},   // overlap 100 counts as 90
      {2, 3, 150, -100, 16.67f, 61.11f, 22.22f},  // one empty bar width between the bars
      {2, 1, 150, 0, 0.00f, 150.00f, 150.00f},    // a single category ignores the gap
      {1, 3, 600, 0, 41.67f, 141.67f, 16.67f},    // the gap is at most 500
  };
  for (const TCase& c : cases) {
    Canvas.Clear();
    PaintBarChart(Locked(0, 10), &Canvas, Repeated(c.Series, c.Categories), Plot, false, false, c.Gap, c.Overlap);
    // Bars are logged category by category and by series within each. bars[1] is therefore the
    // second series of the first slot, or, with a single series, the first bar of the next slot.
    const auto bars = Calls(Canvas, "FillRect");
    ASSERT_EQ(bars.size(), c.Series * c.Categories);
    EXPECT_NEAR(bars[0][0], c.FirstLeft, 0.02) << c.Series << " " << c.Overlap;
    EXPECT_NEAR(bars[0][2] - bars[0][0], c.Width, 0.02) << c.Series << " " << c.Overlap;
    EXPECT_NEAR(bars[1][0], c.SecondLeft, 0.02) << c.Series << " " << c.Overlap;
    EXPECT_NEAR(bars[0][1], 50, 0.01);  // 5 of 0..10
  }
}

// A value axis with a fixed minimum of 0 and no maximum: the tallest column stands whole below the
// plot's top and the axis reaches past it.
TEST_F(ChartPlotsTest, AFixedMinimumKeepsTheTallestColumnWhole) {
  TChartPaintContext ctx = Context();
  ctx.Style.HasMin = true;
  ctx.Style.MinVal = 0;
  PaintBarChart(ctx, &Canvas, {Series(u"S", {1200, 2500, 3750})}, Plot, false, false, 150, 0);
  const auto bars = Calls(Canvas, "FillRect");
  ASSERT_EQ(bars.size(), 3u);
  // Screen y grows downwards, so the tallest column has the smallest top; starting at the plot's
  // bottom lets any column win.
  float top = Plot.Bottom;
  for (const auto& bar : bars) top = std::min(top, bar[1]);
  EXPECT_GT(top, Plot.Top + 2);  // 3750 of 0..4000
  // 100 × 3750 / 4000 puts the top about 6 pixels below the plot's edge.
  EXPECT_NEAR(top, Plot.Bottom - Plot.Height() * 3750 / 4000, 1.5);
  // The label may be written with or without a thousands separator; one of the two has to be
  // there.
  EXPECT_GT(CountLines(Canvas, "4,000") + CountLines(Canvas, "\"4000\""), 0u) << Canvas.Log();
}

// Bounds that leave every value off the scale: the axis and an empty plot, nothing drawn outside it.
TEST_F(ChartPlotsTest, FixedBoundsBeyondEveryValueLeaveAnEmptyPlot) {
  // NaN in the second place means no maximum is set. The first pair puts the minimum above all the
  // values, the second has its minimum above its maximum.
  for (const auto& [min, max] : {std::pair{5000.0, NaN}, std::pair{50.0, 10.0}}) {
    Canvas.Clear();
    TChartPaintContext ctx = Context();
    ctx.Style.HasMin = true;
    ctx.Style.MinVal = min;
    ctx.Style.HasMax = !std::isnan(max);
    ctx.Style.MaxVal = std::isnan(max) ? 0 : max;
    PaintBarChart(ctx, &Canvas, {Series(u"S", {10, 3750, -20})}, Plot, false, false, 150, 0);
    EXPECT_TRUE(Calls(Canvas, "FillRect").empty()) << Canvas.Log();
    const auto lines = Calls(Canvas, "DrawLine");
    // Without this the loop below would pass on an empty log, though an axis is expected. Elements
    // 1 and 3 of a line are its two y coordinates.
    ASSERT_FALSE(lines.empty());
    for (const auto& line : lines) {
      EXPECT_GE(line[1], Plot.Top - 0.5f);
      EXPECT_LE(line[3], Plot.Bottom + 0.5f);
    }
  }
}

TEST_F(ChartPlotsTest, ZeroValuesKeepAPixelAndTheBaselineIsDrawn) {
  // A zero value has no height, so the bar is raised to one pixel, from 99 to 100, to remain
  // visible on the baseline.
  PaintBarChart(Locked(0, 10), &Canvas, {Series(u"S", {0})}, Plot, false, false, 150, 0);
  EXPECT_EQ(Calls(Canvas, "DrawLine").at(0), (std::vector<float>{0, 100, 300, 100}));
  const auto bar = Calls(Canvas, "FillRect").at(0);
  EXPECT_FLOAT_EQ(bar[1], 99);
  EXPECT_FLOAT_EQ(bar[3], 100);
}

TEST_F(ChartPlotsTest, StackedNegativeValuesStackBelowTheZeroLine) {
  const std::vector<TSheetChartSeries> series{Series(u"A", {3, -1}), Series(u"B", {-2, -1}), Series(u"C", {1, 2})};
  PaintBarChart(Locked(-5, 5), &Canvas, series, Plot, false, true, 150, 0);
  const auto segments = Calls(Canvas, "FillRect");
  ASSERT_EQ(segments.size(), 6u);
  // The range -5 to 5 over 100 pixels puts zero at 50 with 10 pixels to a unit. Segments 0 to 2
  // belong to category 0 and 3 to 5 to category 1, in series order.
  const float zero = 50, unit = 10;
  // Category 0: 3 up from zero, -2 down from zero, then 1 on top of the 3.
  EXPECT_NEAR(segments[0][1], zero - 3 * unit, 0.01);
  EXPECT_NEAR(segments[0][3], zero, 0.01);
  EXPECT_NEAR(segments[1][1], zero, 0.01);
  EXPECT_NEAR(segments[1][3], zero + 2 * unit, 0.01);
  EXPECT_NEAR(segments[2][1], zero - 4 * unit, 0.01);
  EXPECT_NEAR(segments[2][3], zero - 3 * unit, 0.01);
  // Category 1: -1 and -1 stack downwards, 2 goes up.
  EXPECT_NEAR(segments[4][1], zero + unit, 0.01);
  EXPECT_NEAR(segments[4][3], zero + 2 * unit, 0.01);
  EXPECT_NEAR(segments[5][3], zero, 0.01);
  EXPECT_EQ(Calls(Canvas, "DrawLine").size(), 0u);  // stacks have no baseline
}

TEST_F(ChartPlotsTest, HorizontalBarsPutTheFirstCategoryAndSeriesAtTheBottom) {
  // Bars are still logged category by category, so bars[3] is the -4 of series B. A larger y means
  // lower on the screen.
  PaintBarChart(Context(), &Canvas, {Series(u"A", {1, 2}), Series(u"B", {3, -4})}, Plot, true, false, 150, 0);
  const auto bars = Calls(Canvas, "FillRect");
  ASSERT_EQ(bars.size(), 4u);
  EXPECT_GT(bars[0][1], bars[1][1]);  // series A below series B
  EXPECT_GT(bars[0][1], bars[2][1]);  // category 0 below category 1
  EXPECT_LT(bars[3][0], bars[2][0]);  // the negative bar runs left of the zero line
}

TEST_F(ChartPlotsTest, LeftOutValuesAndShortSeries) {
  // Only 1, 2 and the 4 of series B remain. NaN and infinity are left out, 1e300 is finite but too
  // large to place, and series B has nothing for categories 1 to 4.
  const std::vector<TSheetChartSeries> series{Series(u"A", {1, NaN, Inf, 1e300, 2}), Series(u"B", {4})};
  for (bool stacked : {false, true}) {
    Canvas.Clear();
    PaintBarChart(Context(), &Canvas, series, Plot, false, stacked, 150, 0);
    EXPECT_EQ(Calls(Canvas, "FillRect").size(), 3u);
    EXPECT_EQ(Canvas.Log().find("nan"), std::string::npos);
    EXPECT_EQ(Canvas.Log().find("inf"), std::string::npos);
  }
  Canvas.Clear();
  // Without series there is nothing to scale, and the placeholder text is painted instead.
  PaintBarChart(Context(), &Canvas, {}, Plot, false, false, 150, 0);
  EXPECT_EQ(CountLines(Canvas, "\"Chart\""), 1u);
}

TEST_F(ChartPlotsTest, DenseColumnsMergeWithinAPixel) {
  std::vector<double> values(3000);
  // 3000 columns over 300 pixels are ten to a pixel, with both signs in each, so a merge that kept
  // only the last bar would lose half the height.
  for (size_t i = 0; i < values.size(); ++i) values[i] = i % 2 ? 10 : -10;
  PaintBarChart(Locked(-10, 10), &Canvas, {Series(u"S", values)}, Plot, false, false, 150, 0);
  const auto bars = Calls(Canvas, "FillRect");
  // One merged bar for each pixel, and one more for the right edge.
  EXPECT_LE(bars.size(), 301u);
  for (const auto& bar : bars) {  // each covers both the positive and the negative bars of its pixel
    EXPECT_FLOAT_EQ(bar[1], 0);
    EXPECT_FLOAT_EQ(bar[3], 100);
  }
}

TEST_F(ChartPlotsTest, DepthOffsetAndShades) {
  struct TCase {
    int32_t RotX, RotY;
    float DX, DY;
  };
  // The numbers fit depth × (0.25 + 0.75 × sin RotY) sideways, with the sign of RotY, and depth ×
  // (0.2 + 0.8 × sin RotX) upwards. For 15 and 20 that is 10 × 0.5065 and 10 × 0.4071. Angles are
  // held to a quarter turn: 95 acts as 90, -10 as 0 and 200 as 90.
  const TCase cases[] = {{15, 20, 5.065f, -4.071f},
                         {15, -20, -5.065f, -4.071f},
                         {0, 20, 5.065f, -2.0f},
                         {95, 0, 2.5f, -10.0f},
                         {-10, 200, 10.0f, -2.0f}};
  for (const TCase& c : cases) {
    float dx = 0, dy = 0;
    Bar3DDepthOffset(c.RotX, c.RotY, 10, dx, dy);
    EXPECT_NEAR(dx, c.DX, 0.001) << c.RotX << " " << c.RotY;
    EXPECT_NEAR(dy, c.DY, 0.001) << c.RotX << " " << c.RotY;
  }
  // Each channel is multiplied separately: 200, 100 and 50 × 1.12 are 224, 112 and 56.
  EXPECT_EQ(ShadeColor(Rgb(200, 100, 50), 1.12), Rgb(224, 112, 56));
  EXPECT_EQ(ShadeColor(Rgb(200, 100, 50), 0.78), Rgb(156, 78, 39));
  // 200 × 2 stops at 255 so that it cannot spill into the next channel, and the top byte is
  // dropped.
  EXPECT_EQ(ShadeColor(0xFF000000 | Rgb(200, 100, 50), 2), Rgb(255, 200, 100));
  EXPECT_EQ(ShadeColor(Rgb(5, 5, 5), 0.5), Rgb(2, 2, 2));  // 2.5 rounds to even
}

TEST_F(ChartPlotsTest, BoxFacesFollowTheDepth) {
  // A negative horizontal depth moves the back of the box to the left, so the visible side spans x
  // = 10 to 4. The front is a plain rectangle, and only the side and the top are polygons.
  PaintBox3D(&Canvas, 10, 20, 30, 80, -6, -4, Rgb(200, 100, 50), TSheetChartFill{});
  auto faces = Calls(Canvas, "FillPolygon");
  ASSERT_EQ(faces.size(), 2u);
  EXPECT_FLOAT_EQ(faces[0][0], 10);  // the side face hangs off the left edge
  EXPECT_FLOAT_EQ(faces[0][2], 4);
  EXPECT_EQ(Calls(Canvas, "FillRect").size(), 1u);
  EXPECT_EQ(CountLines(Canvas, "StrokePolygon #5A2D16"), 2u);  // edges in the colour × 0.45
  Canvas.Clear();
  // A front 0.2 pixels wide is too thin to show, and nothing at all is painted, edges included.
  PaintBox3D(&Canvas, 10, 20, 10.2f, 80, 5, -4, 0, TSheetChartFill{});
  EXPECT_TRUE(Canvas.Lines().empty());
}

TEST_F(ChartPlotsTest, ThreeDimensionalChartsOfEveryShape) {
  for (bool horizontal : {false, true})
    for (bool stacked : {false, true}) {
      Canvas.Clear();
      PaintBar3DChart(Context(), &Canvas, {Series(u"A", {3, -1}), Series(u"B", {2, 2})}, Plot, horizontal, stacked, 150,
                      0, 15, 20);
      // Each of the four values has one front face, and the fronts are the rectangles in the log.
      EXPECT_EQ(Calls(Canvas, "FillRect").size(), 4u) << horizontal << stacked;
      Canvas.Clear();
      // An empty plot has no room to divide. Nothing is compared here; the call only has to
      // return.
      PaintBar3DChart(Context(), &Canvas, {Series(u"A", {3})}, TGridRect{}, horizontal, stacked, 150, 0, 0, 0);
    }
}

TEST_F(ChartPlotsTest, LinePointsWidthsAndMarkers) {
  TSheetChartSeries series = Series(u"S", {1, 2, 3, 4});
  series.Style.Line.WidthPt = 1;
  PaintLineChart(Locked(0, 10), &Canvas, {series}, Plot);
  const auto line = Calls(Canvas, "DrawPolyline").at(0);
  // Points run from edge to edge, 300 / 3 = 100 pixels apart, and y is 100 - 10 × value.
  EXPECT_EQ(line, (std::vector<float>{0, 90, 100, 80, 200, 70, 300, 60}));
  EXPECT_EQ(CountLines(Canvas, "w=3.00"), 1u);         // 1 point is drawn as 2.25 points
  EXPECT_EQ(Calls(Canvas, "FillPolygon").size(), 4u);  // automatic diamonds
  Canvas.Clear();
  series.Style.Line.WidthPt = 2;
  series.Style.Marker = cmsNone;
  PaintLineChart(Locked(0, 10), &Canvas, {series}, Plot);
  // 2 points are kept although they are below 2.25, and become 2 × 96 / 72 = 2.67 pixels. Only the
  // width of 1 is replaced.
  EXPECT_EQ(CountLines(Canvas, "w=2.67"), 1u);
  EXPECT_EQ(Calls(Canvas, "FillPolygon").size(), 0u);
  Canvas.Clear();
  series.Style.Line.Mode = cpmNone;
  series.Style.Marker = cmsSquare;
  // A single value has no interval to spread over, so it is placed in the middle, at x = 150; the
  // left and right sides of its marker then add up to 300.
  series.Values = {5};
  PaintLineChart(Locked(0, 10), &Canvas, {series}, Plot);
  EXPECT_EQ(Calls(Canvas, "DrawPolyline").size(), 0u);
  ASSERT_EQ(Calls(Canvas, "FillRect").size(), 1u);
  EXPECT_NEAR(Calls(Canvas, "FillRect")[0][0] + Calls(Canvas, "FillRect")[0][2], 300, 0.01);  // in the middle
}

TEST_F(ChartPlotsTest, LeftOutValuesBreakTheLine) {
  // The NaN splits the line into 1, 2 and 3, 4, which are two points or four numbers each. The
  // infinity at the end adds neither a point nor a marker.
  PaintLineChart(Locked(0, 10), &Canvas, {Series(u"S", {1, 2, NaN, 3, 4, Inf})}, Plot);
  const auto lines = Calls(Canvas, "DrawPolyline");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 4u);
  EXPECT_EQ(lines[1].size(), 4u);
  EXPECT_EQ(Calls(Canvas, "FillPolygon").size(), 4u);
}

TEST_F(ChartPlotsTest, DenseLinesKeepTheirExtremesWithFewerPoints) {
  std::vector<double> values(20000);
  // Peaks and dips fall at different intervals, so they land at changing places among the 66 or so
  // values of a pixel. Taking every n-th value would miss some.
  for (size_t i = 0; i < values.size(); ++i) values[i] = i % 7 == 3 ? 10 : i % 5 == 1 ? 0 : 5;
  PaintLineChart(Locked(0, 10), &Canvas, {Series(u"S", values)}, Plot);
  const auto line = Calls(Canvas, "DrawPolyline").at(0);
  // Up to four points may be kept for each of 301 pixel columns, with two numbers to a point.
  EXPECT_LE(line.size(), 2 * 4 * 301u);
  float low = 1e9f, high = -1e9f;
  // The odd elements are the y coordinates. The value 10 is at y = 0 and the value 0 at y = 100.
  for (size_t k = 1; k < line.size(); k += 2) {
    low = std::min(low, line[k]);
    high = std::max(high, line[k]);
  }
  EXPECT_FLOAT_EQ(low, 0);
  EXPECT_FLOAT_EQ(high, 100);
  EXPECT_EQ(Calls(Canvas, "FillPolygon").size(), 0u);  // automatic markers would only make a band
}

TEST_F(ChartPlotsTest, AreasCloseOnThePlotBottom) {
  TSheetChartSeries series = Series(u"S", {-2, 4, -1});
  series.Style.Line.Mode = cpmSolid;
  series.Style.Line.Color = Rgb(1, 2, 3);
  PaintAreaChart(Locked(-5, 5), &Canvas, {series}, Plot);
  const auto area = Calls(Canvas, "FillPolygon").at(0);
  // Five points: the three values and one at each end on the plot's bottom. That is y = 100, not
  // the zero line at 50.
  ASSERT_EQ(area.size(), 10u);
  EXPECT_FLOAT_EQ(area[1], 100);
  EXPECT_FLOAT_EQ(area[9], 100);
  EXPECT_EQ(CountLines(Canvas, "DrawLine"), 2u);
  // The polygon and the two line segments between three values all carry the series' line colour.
  EXPECT_EQ(CountLines(Canvas, "#010203"), 3u);  // without a fill of its own the area takes the line colour
}

TEST_F(ChartPlotsTest, ScatterAndBubbles) {
  PaintScatterChart(Locked(0, 10), &Canvas, {Series(u"S", {1, 2, 3})}, Plot);
  auto points = Calls(Canvas, "FillEllipse");
  ASSERT_EQ(points.size(), 3u);
  // Without x values the points are spaced by position, so the centres are at 0, 150 and 300.
  for (size_t k = 0; k < 3; ++k) EXPECT_NEAR((points[k][0] + points[k][2]) / 2, 150.0 * k, 0.01);
  Canvas.Clear();
  TSheetChartSeries bubbles = Series(u"B", {1, 2, 3, 4});
  bubbles.XValues = {1, 2, 3, 4};
  // The area follows the size, so the radius goes with its square root: 16 × √(1 / 4) = 8. A
  // negative size counts by its magnitude, here far below the smallest radius of 4, and is raised
  // to it.
  bubbles.Sizes = {4, 1, 0, -0.01};
  // An alpha of 0 does not make the bubbles invisible but selects the default of 191 checked at
  // the end.
  bubbles.Style.Fill.Alpha = 0;
  PaintBubbleChart(Locked(0, 10), &Canvas, {bubbles}, Plot);
  points = Calls(Canvas, "FillEllipse");
  ASSERT_EQ(points.size(), 3u);                        // size 0 is skipped
  EXPECT_NEAR(points[0][2] - points[0][0], 32, 0.01);  // 0.16 × 100 at the largest size
  EXPECT_NEAR(points[1][2] - points[1][0], 16, 0.01);  // a quarter of the size: half the radius
  EXPECT_NEAR(points[2][2] - points[2][0], 8, 0.01);   // never below 4
  const std::string blended = ColorText(BlendWithWhite(ChartSeriesColor(Context(), 0), 191));
  EXPECT_EQ(CountLines(Canvas, blended), 3u);  // the series colour through 191/255 over white
}

TEST_F(ChartPlotsTest, RadarPlaceholdersSpokesAndFill) {
  // Two categories cannot span a polygon, so the text Radar takes the chart's place.
  PaintRadarChart(Context(), &Canvas, {Series(u"S", {1, 2})}, Plot);
  EXPECT_EQ(CountLines(Canvas, "\"Radar\""), 1u);
  Canvas.Clear();
  TChartPaintContext ctx = Context();
  ctx.Style.RadarFilled = true;
  PaintRadarChart(ctx, &Canvas, {Series(u"S", {1, 2, 3, 4, 5})}, Plot);
  const auto spokes = Calls(Canvas, "DrawLine");
  // One spoke for each category, drawn from the centre outwards; a smaller y at the far end means
  // it points up.
  ASSERT_EQ(spokes.size(), 5u);
  EXPECT_FLOAT_EQ(spokes[0][0], spokes[0][2]);  // the first spoke points straight up
  EXPECT_LT(spokes[0][3], spokes[0][1]);
  const std::string blended = ColorText(BlendWithWhite(ChartSeriesColor(ctx, 0), 90));
  EXPECT_EQ(CountLines(Canvas, "FillPolygon " + blended), 1u);
}

TEST_F(ChartPlotsTest, StockLinesAndTicks) {
  // The series are read by position as high, low and open. Each of the two categories gets a line
  // from high to low and an open tick, and without a fourth series there are no closing ticks.
  PaintStockChart(Context(), &Canvas, {Series(u"H", {5, 6}), Series(u"L", {1, 2}), Series(u"O", {2, 3})}, Plot);
  EXPECT_EQ(CountLines(Canvas, "#404040"), 2u);
  EXPECT_EQ(CountLines(Canvas, "#C47244"), 2u);
  EXPECT_EQ(CountLines(Canvas, "#317DED"), 0u);
  Canvas.Clear();
  PaintStockChart(Context(), &Canvas, {Series(u"H", {5, 6})}, Plot);
  EXPECT_EQ(CountLines(Canvas, "\"Stock\""), 1u);
}

TEST_F(ChartPlotsTest, PieSlicesAndSegments) {
  const TGridRect square = TGridRect::Create(0, 0, 200, 200);
  // The centre is 100, 100 and the radius 90, which is 0.9 of half the side. An arc gets one
  // segment for every 7.5 degrees, and a slice has the centre, then one point more than it has
  // segments.
  PaintPieChart(Context(), &Canvas, {Series(u"S", {1, 1, 2})}, square, false);
  auto slices = Calls(Canvas, "FillPolygon");
  ASSERT_EQ(slices.size(), 3u);
  EXPECT_EQ(slices[0].size(), 2 * (1 + 13u));  // 90 degrees: 12 segments
  EXPECT_EQ(slices[2].size(), 2 * (1 + 25u));  // 180 degrees: 24 segments
  EXPECT_NEAR(slices[0][2], 100, 0.01);        // starts straight up
  EXPECT_NEAR(slices[0][3], 10, 0.01);
  EXPECT_NEAR(slices[1][2], 190, 0.01);                               // the second slice starts at three o'clock
  EXPECT_EQ(CountLines(Canvas, "StrokePolygon #FFFFFF w=2.00"), 3u);  // 1.5-point white borders
  Canvas.Clear();
  // 3 of 360 would need less than one segment, and the minimum of three keeps even a sliver
  // curved.
  PaintPieChart(Context(), &Canvas, {Series(u"S", {3, 357})}, square, false);
  EXPECT_EQ(Calls(Canvas, "FillPolygon")[0].size(), 2 * (1 + 4u));  // at least 3 segments
  Canvas.Clear();
  PaintPieChart(Context(), &Canvas, {Series(u"S", {-1, 1})}, square, false);
  EXPECT_NEAR(Calls(Canvas, "FillPolygon")[1][2], 100, 0.01);  // a negative value counts by its size
}

TEST_F(ChartPlotsTest, DoughnutHoles) {
  const TGridRect square = TGridRect::Create(0, 0, 200, 200);
  // The hole is held between 10 and 90 percent of the radius, so 95 becomes 0.9 and 0 becomes 0.1.
  for (const auto& [percent, inner] : {std::pair{95, 0.9f}, std::pair{0, 0.1f}, std::pair{50, 0.5f}}) {
    Canvas.Clear();
    TChartPaintContext ctx = Context();
    ctx.Style.HolePct = percent;
    PaintPieChart(ctx, &Canvas, {Series(u"S", {1})}, square, true);
    const auto ring = Calls(Canvas, "FillPolygon").at(0);
    // A full turn takes 48 segments and so 49 points, once along the outside and once back along
    // the inside, with two numbers to a point.
    ASSERT_EQ(ring.size(), 2 * 2 * 49u);
    EXPECT_NEAR(ring.back(), 100 - 90 * inner, 0.01) << percent;  // the ring closes at the inner start
  }
}

TEST_F(ChartPlotsTest, PieLabelsArePlainNumbers) {
  TSheetChartSeries series = Series(u"S", {1234, 20000, 30}, {u"Rent", u"", u"Tiny"});
  series.ShowDataLabels = true;
  series.Style.PointFills = {TSheetChartFill::Solid(Rgb(20, 20, 20)), TSheetChartFill::Solid(Rgb(240, 240, 240))};
  PaintPieChart(Context(), &Canvas, {series}, TGridRect::Create(0, 0, 200, 200), false);
  // The category name stands above the value when there is one; with an empty name the value
  // stands alone.
  EXPECT_EQ(CountLines(Canvas, "DrawText \"Rent\\r\\n1234\""), 1u);
  EXPECT_EQ(CountLines(Canvas, "DrawText \"20000\""), 1u);
  EXPECT_EQ(CountLines(Canvas, "Tiny"), 0u);  // under 0.08 radian
  EXPECT_EQ(CountLines(Canvas, "$"), 0u);
  EXPECT_EQ(CountLines(Canvas, "\"Rent\\r\\n1234\" 0.00"), 0u);
  EXPECT_NE(Canvas.Lines()[6].find("#FFFFFF"), std::string::npos);  // white on the dark slice
  EXPECT_NE(Canvas.Lines()[7].find("#262626"), std::string::npos);  // dark grey on the light one
}

TEST_F(ChartPlotsTest, PieBordersFollowThePointStrokes) {
  TSheetChartSeries series = Series(u"S", {1, 1});
  // A stroke of mode cpmNone does not remove the border: its width of 3 is ignored and the default
  // white one is drawn.
  series.Style.PointStrokes = {{cpmSolid, Rgb(9, 9, 9), 0}, {cpmNone, 0, 3}};
  PaintPieChart(Context(), &Canvas, {series}, TGridRect::Create(0, 0, 200, 200), false);
  EXPECT_EQ(CountLines(Canvas, "StrokePolygon #090909 w=1.00"), 1u);  // width 0: 0.75 points
  EXPECT_EQ(CountLines(Canvas, "StrokePolygon #FFFFFF w=2.00"), 1u);
}

TEST_F(ChartPlotsTest, EmptyOrZeroPiesShowThePlaceholder) {
  // Slices are shares of the total, so a total of zero or one without any finite value leaves
  // nothing to divide by.
  for (const auto& values : {std::vector<double>{}, std::vector<double>{0, 0}, std::vector<double>{NaN, Inf}}) {
    for (bool threeD : {false, true}) {
      Canvas.Clear();
      if (threeD) PaintPie3DChart(Context(), &Canvas, {Series(u"S", values)}, Plot, 15);
      else PaintPieChart(Context(), &Canvas, {Series(u"S", values)}, Plot, false);
      EXPECT_EQ(CountLines(Canvas, "\"Chart\""), 1u);
    }
  }
}

TEST_F(ChartPlotsTest, ThreeDimensionalPie) {
  const TGridRect square = TGridRect::Create(0, 0, 200, 200);
  const std::vector<TSheetChartSeries> series{Series(u"S", {1, 1})};
  PaintPie3DChart(Context(), &Canvas, series, square, 0);
  const std::string flat = Canvas.Log();
  Canvas.Clear();
  PaintPie3DChart(Context(), &Canvas, series, square, 5);
  EXPECT_EQ(Canvas.Log(), flat);  // tilted by at least 5 degrees
  ASSERT_EQ(Calls(Canvas, "FillPolygon").size(), 64u + 2);
  // The wall under the right half belongs to the first slice, under the left half to the second.
  EXPECT_NE(Canvas.Lines()[0].find(ColorText(ShadeColor(ChartSeriesColor(Context(), 0), 0.55))), std::string::npos);
  EXPECT_NE(Canvas.Lines()[63].find(ColorText(ShadeColor(ChartSeriesColor(Context(), 1), 0.55))), std::string::npos);
  Canvas.Clear();
  PaintPie3DChart(Context(), &Canvas, {Series(u"S", {1})}, square, 15);
  EXPECT_EQ(Calls(Canvas, "FillPolygon").back().size(), 2 * (1 + 65u));  // a whole top: 64 segments
  // A slice is its start angle, its sweep and its colour. The first covers -1.5 to -0.5 and the
  // second -0.5 to 1.5.
  const std::vector<TPieSlice> slices{{-1.5, 1, 1}, {-0.5, 2, 2}};
  EXPECT_EQ(PieSliceColorAt(slices, -1.5), 1u);
  EXPECT_EQ(PieSliceColorAt(slices, -0.5), 1u);  // the ends overlap by a hair
  EXPECT_EQ(PieSliceColorAt(slices, -0.4), 2u);
  EXPECT_EQ(PieSliceColorAt(slices, 3), 2u);  // beyond every slice: the last
  EXPECT_EQ(PieSliceColorAt({}, 0), 0u);
}

// A tilted pie fills its plot as a flat one does, at every tilt, and shows its labels.
TEST_F(ChartPlotsTest, ThreeDimensionalPieFillsItsPlotAndShowsItsLabels) {
  // The second plot is wide and does not start at 0, 0, which shows up a pie that ignores the
  // plot's origin or takes its size from the longer side.
  for (const TGridRect& plot : {TGridRect::Create(0, 0, 300, 300), TGridRect::Create(10, 20, 710, 320)}) {
    for (int32_t tilt : {5, 15, 30, 60, 85}) {
      Canvas.Clear();
      TSheetChartSeries series = Series(u"S", {3, 2, 1}, {u"A", u"B", u"C"});
      series.ShowDataLabels = true;
      PaintPie3DChart(Context(), &Canvas, {series}, plot, tilt);
      float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
      // Elements alternate x and y, so this pass starts at 0 for the sides and the next at 1 for
      // top and bottom. Walls and tops are both polygons, so the thickness is included.
      for (const auto& polygon : Calls(Canvas, "FillPolygon"))
        for (size_t k = 0; k + 1 < polygon.size(); k += 2) {
          left = std::min(left, polygon[k]);
          right = std::max(right, polygon[k]);
        }
      for (const auto& polygon : Calls(Canvas, "FillPolygon"))
        for (size_t k = 1; k < polygon.size(); k += 2) {
          top = std::min(top, polygon[k]);
          bottom = std::max(bottom, polygon[k]);
        }
      const float side = std::min(plot.Width(), plot.Height());
      // A flat pie has a radius of 0.45 of the shorter side; a third leaves a margin for labels
      // and tilt.
      EXPECT_GE((right - left) / 2, side / 3) << tilt;
      EXPECT_GE(left, plot.Left - 0.5f) << tilt;
      EXPECT_LE(right, plot.Right + 0.5f) << tilt;
      EXPECT_GE(top, plot.Top - 0.5f) << tilt;
      EXPECT_LE(bottom, plot.Bottom + 0.5f) << tilt;
      EXPECT_EQ(CountLines(Canvas, "DrawText"), 3u) << tilt;
    }
  }
  // A whole chart of 760 x 390 with a legend and no labels: the pie spans its plot area.
  auto chart = ChartSamples::Chart(sctPie, {Series(u"S", {3, 2, 1}, {u"A", u"B", u"C"})});
  chart->ChartIs3D = true;
  chart->ViewRotX = 30;
  const TGridRect area = TGridRect::Create(0, 0, 760, 390);
  const TChartPaintContext ctx(chart.get(), 96, Theme, TFormatSettings());
  TChartLayout layout;
  ComputeChartLayout(ctx, chart.get(), area, &Canvas, layout);
  // The layout was given the same canvas, so it is cleared to leave only what PaintChart logs.
  Canvas.Clear();
  PaintChart(ctx, &Canvas, chart.get(), area);
  float left = 1e9f, right = -1e9f;
  for (const auto& polygon : Calls(Canvas, "FillPolygon"))
    for (size_t k = 0; k + 1 < polygon.size(); k += 2) {
      left = std::min(left, polygon[k]);
      right = std::max(right, polygon[k]);
    }
  EXPECT_GE((right - left) / 2, std::min(layout.Plot.Width(), layout.Plot.Height()) / 3) << Canvas.Log();
}

TEST_F(ChartPlotsTest, DispatcherChoosesThePainter) {
  struct TCase {
    TSheetChartType Type;
    bool ThreeD;
    const char* Expected;
  };
  // Each expected text marks the painter chosen: outlined faces for 3-D columns, a polyline for a
  // line chart even with the 3-D flag, and the placeholder for surface and for combo.
  const TCase cases[] = {{sctColumn, true, "StrokePolygon"}, {sctColumn, false, "FillRect"},
                         {sctLine, true, "DrawPolyline"},    {sctPie, true, "FillPolygon"},
                         {sctSurface, false, "\"Chart\""},   {sctCombo, false, "\"Chart\""},
                         {sctOfPie, true, "StrokePolygon"},  {sctDoughnut, false, "StrokePolygon"}};
  for (const TCase& c : cases) {
    Canvas.Clear();
    PaintChartPlot(Locked(0, 10), &Canvas, c.Type, false, {Series(u"S", {1, 2, 3})}, Plot, 150, 0, c.ThreeD, 15, 20);
    EXPECT_GT(CountLines(Canvas, c.Expected), 0u) << c.Type;
  }
}

}  // namespace

}  // namespace ChartPlotsTestFile
