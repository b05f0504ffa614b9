/*
 * Checks the chart axis code from the numbers up to the painted result: value ranges taken from
 * series, the ticks derived from them, category positions and labels, and the drawing calls that
 * axis painting leaves on a recording canvas. A test builds a TChartPaintContext through the
 * fixture, either bare with Style fields set by hand or from a TSheetDrawing whose axis settings
 * the context takes in. Ranges, ticks and the plot rectangle come back through reference
 * arguments, so a call can change what the next one receives. Pixel figures rest on 96 dpi and on
 * the recording canvas measuring 6 px a character for the 9 point labels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.Grid.ChartPaint.hpp"
#include "Quadrivon.Grid.RecordingCanvas.hpp"

using namespace Quadrivon;
using QdvTest::U8;

namespace {

// Leaving the categories out gives a series with values but no names, which is what makes the
// label code fall back to point numbers.
TSheetChartSeries SeriesOf(std::vector<double> AValues, std::vector<std::u16string> ACategories = {}) {
  TSheetChartSeries series;
  series.Values = std::move(AValues);
  series.Categories = std::move(ACategories);
  return series;
}

class ChartAxesTest : public ::testing::Test {
 protected:
  // Without a drawing the context has no model axis settings, so a test can set Style fields
  // itself; with one, the settings are checked and taken over while the context is built. At 96
  // dpi a point is 96 / 72 = 1.33 px, so 16 points come to 21.33 px.
  TChartPaintContext Context(const TSheetDrawing* ADrawing = nullptr) const {
    return TChartPaintContext(ADrawing, 96, Theme, TFormatSettings());
  }
  // Goes straight to the tick function, past the collecting of series values, so that bounds no
  // series would yield can be tried too. The result starts empty on each call.
  TChartTicks Ticks(const TChartPaintContext& ACtx, double AMin, double AMax) const {
    TChartTicks ticks;
    ValueAxisTicks(ACtx, AMin, AMax, 0, ticks);
    return ticks;
  }

  // Lives in the fixture object, which outlasts the contexts that a test body keeps as locals.
  TQuadrivonUiTheme Theme;
};

// The top tick leaves room above the data: 92 ends at 100, but 97 is too close to it and goes on
// to 150. A maximum lying on a tick gets a further step as well, as 20 goes to 30 and 2000 to
// 2200. The bottom is only rounded down, -35 to -40. Equal bounds still give a scale, 5 .. 5
// becoming 0 .. 6, and purely negative data ends at 0.
TEST_F(ChartAxesTest, AutomaticTicksFollowTheTable) {
  struct TCase {
    double Min, Max;
    TChartTicks Expected;
  };
  const TCase cases[] = {
      {3, 97, {0, 50, 100, 150}},
      {10, 20, {0, 10, 20, 30}},
      {0, 1, {0, 0.5, 1, 1.5}},
      {-35, 80, {-40, -20, 0, 20, 40, 60, 80, 100}},
      {120, 1150, {0, 200, 400, 600, 800, 1000, 1200, 1400}},
      {0, 92, {0, 50, 100}},
      {5, 5, {0, 2, 4, 6}},
      {-3, -1, {-4, -2, 0}},
      {0, 2000, {0, 200, 400, 600, 800, 1000, 1200, 1400, 1600, 1800, 2000, 2200}},
  };
  const TChartPaintContext ctx = Context();
  for (const TCase& c : cases) {
    const TChartTicks ticks = Ticks(ctx, c.Min, c.Max);
    // The sizes must agree before the loop, which indexes the expected list by the ticks returned;
    // the assertion ends the test on a mismatch.
    ASSERT_EQ(ticks.size(), c.Expected.size()) << c.Min << " .. " << c.Max;
    for (size_t i = 0; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i], c.Expected[i], 1e-9) << c.Min << " .. " << c.Max;
  }
}

// A percent number format selects a finer scale than plain numbers get: 0 .. 0.37 goes in steps of
// 0.05 up to 9 × 0.05 = 0.45, ten ticks with the zero. The tolerance is there because multiples of
// 0.05 are not exact in binary.
TEST_F(ChartAxesTest, PercentFormatUsesSevenTicks) {
  TChartPaintContext ctx = Context();
  ctx.Style.NumFmt = u"0%";
  const TChartTicks ticks = Ticks(ctx, 0, 0.37);
  ASSERT_EQ(ticks.size(), 10u);
  for (size_t i = 0; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i], 0.05 * i, 1e-12);
}

// With only the maximum fixed, the scale starts at the data minimum itself instead of a rounded
// value. Steps of 20 from -3 reach 97; the next would be 117, past the limit, so 100 is added as a
// last, shorter step of 3.
TEST_F(ChartAxesTest, ModelMaximumKeepsTheDataMinimumAndIsAppended) {
  TChartPaintContext ctx = Context();
  ctx.Style.HasMax = true;
  ctx.Style.MaxVal = 100;
  const TChartTicks expected{-3, 17, 37, 57, 77, 97, 100};
  const TChartTicks ticks = Ticks(ctx, -3, 97);
  ASSERT_EQ(ticks.size(), expected.size());
  for (size_t i = 0; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i], expected[i], 1e-9);
}

// An automatic maximum covers every value whichever bound is fixed: the steps from a fixed
// minimum go on past the largest value; fixed bounds that leave no room give a short positive
// scale from the minimum, never a reversed one.
TEST_F(ChartAxesTest, FixedBoundsKeepEveryValueOnAPositiveScale) {
  struct TCase {
    const char* What;
    bool HasMin, HasMax, HasUnit;
    double MinVal, MaxVal, Unit;
    double DataMin, DataMax;
    TChartTicks Expected;
  };
  // From a fixed minimum the steps stop at the first tick that reaches the data: 3000 ends at 3000
  // with no spare step, while 970 counted from 100 in steps of 200 passes 900 and ends at 1100.
  // When the minimum lies above the data or above the fixed maximum, the scale is one unit long
  // from that minimum, 5000 .. 5001 or 50 .. 51, in steps of 0.2.
  const TCase cases[] = {
      {"min 0, values to 3750", true, false, false, 0, 0, 0, 1200, 3750, {0, 1000, 2000, 3000, 4000}},
      {"min 0, values to 3000", true, false, false, 0, 0, 0, 1200, 3000, {0, 1000, 2000, 3000}},
      {"min 100", true, false, false, 100, 0, 0, 150, 970, {100, 300, 500, 700, 900, 1100}},
      {"unit 1000 only", false, false, true, 0, 0, 1000, 10, 3750, {0, 1000, 2000, 3000, 4000}},
      {"min above every value", true, false, false, 5000, 0, 0, 10, 3750, {5000, 5000.2, 5000.4, 5000.6, 5000.8, 5001}},
      {"max below min", true, true, false, 50, 10, 0, 0, 100, {50, 50.2, 50.4, 50.6, 50.8, 51}},
      {"min and max", true, true, false, 0, 100, 0, 0, 400, {0, 20, 40, 60, 80, 100}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TChartPaintContext ctx = Context();
    ctx.Style.HasMin = c.HasMin;
    ctx.Style.MinVal = c.MinVal;
    ctx.Style.HasMax = c.HasMax;
    ctx.Style.MaxVal = c.MaxVal;
    ctx.Style.HasMajorUnit = c.HasUnit;
    ctx.Style.MajorUnitVal = c.Unit;
    const TChartTicks ticks = Ticks(ctx, c.DataMin, c.DataMax);
    ASSERT_EQ(ticks.size(), c.Expected.size());
    for (size_t i = 0; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i], c.Expected[i], 1e-9);
    // A fixed maximum may cut data off, as 100 does with values up to 400, so coverage is asked
    // for only when the maximum is automatic.
    if (!c.HasMax) {
      EXPECT_GE(ticks.back(), c.DataMax);
    }
  }
}

// A step of zero would never advance along the axis. The flag is cleared while the context is
// built, so the tick code sees no unit and gives the same ticks as for a chart without one.
TEST_F(ChartAxesTest, ModelMajorUnitOfZeroCountsAsNotSet) {
  TSheetDrawing drawing;
  drawing.ChartValueAxis.HasMajorUnit = true;
  drawing.ChartValueAxis.MajorUnitVal = 0;
  const TChartPaintContext ctx = Context(&drawing);
  EXPECT_FALSE(ctx.Style.HasMajorUnit);
  EXPECT_EQ(Ticks(ctx, 3, 97), (TChartTicks{0, 50, 100, 150}));
}

// NaN compares false with every number and an infinite step has no second tick, so both settings
// are dropped on building the context, each flag on its own. The ticks are then the automatic ones
// for 3 .. 97.
TEST_F(ChartAxesTest, UnusableModelBoundsAreIgnored) {
  TSheetDrawing drawing;
  drawing.ChartValueAxis.HasMin = true;
  drawing.ChartValueAxis.MinVal = std::numeric_limits<double>::quiet_NaN();
  drawing.ChartValueAxis.HasMajorUnit = true;
  drawing.ChartValueAxis.MajorUnitVal = std::numeric_limits<double>::infinity();
  const TChartPaintContext ctx = Context(&drawing);
  EXPECT_FALSE(ctx.Style.HasMin);
  EXPECT_FALSE(ctx.Style.HasMajorUnit);
  EXPECT_EQ(Ticks(ctx, 3, 97), (TChartTicks{0, 50, 100, 150}));
}

// Steps of 1e-300 up to 1e100 would number 1e400, more than a double can hold, let alone a list.
// The count stops at MaxChartAxisTicks, and the axis still starts at zero.
TEST_F(ChartAxesTest, TinyMajorUnitIsCappedInsteadOfMillionsOfTicks) {
  TChartPaintContext ctx = Context();
  ctx.Style.HasMajorUnit = true;
  ctx.Style.MajorUnitVal = 1e-300;
  const TChartTicks ticks = Ticks(ctx, 0, 1e100);
  EXPECT_EQ(static_cast<int32_t>(ticks.size()), MaxChartAxisTicks);
  EXPECT_EQ(ticks.front(), 0.0);
}

TEST_F(ChartAxesTest, NonFiniteAndHugeValuesStayOutOfTheRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Finite values can be left out too: 1e300 and -1e200 are skipped along with NaN and the
  // infinities, because one of them would flatten the real data, here 4 and 10, to a line.
  const std::vector<TSheetChartSeries> series{SeriesOf({nan, 4, inf, 1e300, -inf, 10, -1e200})};
  double low = 0, high = 0;
  SeriesValueRange(series, low, high);
  EXPECT_EQ(low, 4);
  EXPECT_EQ(high, 10);

  const TChartPaintContext ctx = Context();
  TChartTicks ticks;
  // The axis is built from what remains, 4 .. 10: it starts at 0, and since 10 lies on a tick it
  // goes on to 15.
  ComputeValueAxis(ctx, series, true, ticks, low, high);
  EXPECT_EQ(ticks, (TChartTicks{0, 5, 10, 15}));
  // Tick functions given unusable bounds directly still give a small sane axis.
  for (double bad : {nan, inf, -inf, 1e308}) {
    // Both bounds are the same, so the range is empty besides being unusable. 1e308 is finite, but
    // doubling it already overflows. At least two ticks are needed for a scale with any length.
    const TChartTicks direct = Ticks(ctx, bad, bad);
    ASSERT_GE(direct.size(), 2u);
    EXPECT_LE(direct.size(), static_cast<size_t>(MaxChartAxisTicks));
    for (double tick : direct) EXPECT_TRUE(std::isfinite(tick));
  }
}

// The range must not have zero length, since positions are found by dividing by it. No data gives
// 0 .. 1, and a single value is widened by one each way, 7 to 6 .. 8.
TEST_F(ChartAxesTest, EmptyDataGivesAUnitRange) {
  double low = 0, high = 0;
  SeriesValueRange({}, low, high);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 1);
  SeriesValueRange({SeriesOf({7})}, low, high);
  EXPECT_EQ(low, 6);
  EXPECT_EQ(high, 8);
}

TEST_F(ChartAxesTest, StackedNegativeValuesStackBelowTheAxis) {
  const TChartPaintContext ctx = Context();
  TChartTicks ticks;
  // Positive and negative values are summed apart at each point: point 0 reaches 5 and -3, point 1
  // reaches 2 + 1 = 3 and -6. The extremes are -6 and 5; 5 lies on a tick and so gets a further
  // step to 10, while -6 is rounded down to -10.
  double low = 0, high = 0;
  // Point 0: +5 and -3; point 1: +2, +1 and -6 (in a third series).
  ComputeValueAxis(ctx, {SeriesOf({5, 2}), SeriesOf({-3, 1}), SeriesOf({0, -6})}, true, ticks, low, high);
  // -6 .. 5, not 0 .. 9 as when magnitudes were stacked upwards.
  EXPECT_EQ(ticks, (TChartTicks{-10, -5, 0, 5, 10}));
  // The range handed back is that of the outer ticks, not of the data, so that values are placed
  // on the same scale as the ticks.
  EXPECT_EQ(low, -10);
  EXPECT_EQ(high, 10);
}

// Missing x values are replaced by the point's index from 0, so five points span 0 .. 4. Category
// labels, by contrast, count from 1. Without series the x range is 0 .. 1, again not empty.
TEST_F(ChartAxesTest, ScatterWithoutXValuesNumbersThePoints) {
  double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
  SeriesXYRanges({SeriesOf({1, 2, 3, 4, 5})}, xMin, xMax, yMin, yMax);
  EXPECT_EQ(xMin, 0);
  EXPECT_EQ(xMax, 4);
  SeriesXYRanges({}, xMin, xMax, yMin, yMax);
  EXPECT_EQ(xMin, 0);
  EXPECT_EQ(xMax, 1);
}

// A radar axis adds no spare step: 97 ends at 100, where the value axis would go on to 150.
TEST_F(ChartAxesTest, RadarTicksUseFourSteps) {
  const TChartPaintContext ctx = Context();
  TChartTicks ticks;
  RadarAxisTicks(ctx, 3, 97, ticks);
  EXPECT_EQ(ticks, (TChartTicks{0, 20, 40, 60, 80, 100}));
}

// With points on the ticks, five points share four gaps, 100 / 4 = 25 px, and the first sits on
// the left edge. Crossing between categories gives each point its own slot, 100 / 5 = 20 px, and
// puts it in the middle, the first at 10.
TEST_F(ChartAxesTest, LinePointsSitOnTicksUnlessTheAxisCrossesBetween) {
  TSheetDrawing drawing;
  drawing.ChartType = sctLine;
  const TGridRect plot = TGridRect::Create(0, 0, 100, 50);
  const TChartPaintContext onTicks = Context(&drawing);
  EXPECT_TRUE(CategoriesOnTicks(onTicks, sctLine));
  EXPECT_FLOAT_EQ(CategorySlotWidth(onTicks, drawing, plot, 5), 25);
  EXPECT_FLOAT_EQ(CategoryPosition(plot, 0, 5, true), 0);

  drawing.ChartValueAxis.HasCrossBetween = true;
  drawing.ChartValueAxis.CrossBetweenMidCat = false;
  const TChartPaintContext between = Context(&drawing);
  EXPECT_FALSE(CategoriesOnTicks(between, sctLine));
  EXPECT_FLOAT_EQ(CategorySlotWidth(between, drawing, plot, 5), 20);
  EXPECT_FLOAT_EQ(CategoryPosition(plot, 0, 5, false), 10);
  EXPECT_FALSE(CategoriesOnTicks(onTicks, sctColumn));
  // A single point on ticks has no gap to divide by, so it goes to the middle of the plot,
  // whatever index is passed.
  EXPECT_FLOAT_EQ(CategoryPosition(plot, 3, 1, true), 50);
}

// Three labels on 90 px have 30 px each, while the longest takes 16 × 6 = 96 px, so they turn by
// 45 degrees; on 900 px each has 300 px and stays flat. The last argument must allow turning.
// Without a canvas nothing can be measured, and labels count as not crowded.
TEST_F(ChartAxesTest, CrowdedLabelsTurnUnlessTheModelFixesTheRotation) {
  TSheetDrawing drawing;
  drawing.ChartType = sctColumn;
  drawing.SetSeries({SeriesOf({1, 2, 3}, {u"A long category", u"Another long one", u"Third long label"})});
  const TChartPaintContext ctx = Context(&drawing);
  TRecordingGridCanvas canvas;
  TSheetChartAxisInfo axis;
  const TGridRect narrow = TGridRect::Create(0, 0, 90, 100), wide = TGridRect::Create(0, 0, 900, 100);
  EXPECT_EQ(CategoryLabelRotation(ctx, &canvas, drawing, axis, narrow, true), 45);
  EXPECT_EQ(CategoryLabelRotation(ctx, &canvas, drawing, axis, wide, true), 0);
  EXPECT_EQ(CategoryLabelRotation(ctx, &canvas, drawing, axis, narrow, false), 0);
  EXPECT_FALSE(CategoryLabelsCrowded(ctx, nullptr, drawing, narrow));
  // The flag tells a rotation of 0 set in the model from one not set at all; a set rotation wins
  // even where the labels are crowded.
  axis.HasTickLabelRotation = true;
  axis.TickLabelRotation = 0;
  EXPECT_EQ(CategoryLabelRotation(ctx, &canvas, drawing, axis, narrow, true), 0);
}

// The fallback works point by point: an empty name between Jan and Mar becomes "2", its position
// counted from 1, and the names around it stay. A drawing without series has no labels at all.
TEST_F(ChartAxesTest, CategoryLabelsFallBackToPointNumbers) {
  TSheetDrawing drawing;
  EXPECT_TRUE(ChartCategoryLabels(drawing).empty());
  drawing.SetSeries({SeriesOf({1, 2, 3})});
  EXPECT_EQ(ChartCategoryLabels(drawing), (std::vector<std::u16string>{u"1", u"2", u"3"}));
  drawing.SetSeries({SeriesOf({1, 2, 3}, {u"Jan", u"", u"Mar"})});
  EXPECT_EQ(ChartCategoryLabels(drawing), (std::vector<std::u16string>{u"Jan", u"2", u"Mar"}));
}

TEST_F(ChartAxesTest, MeasuresWithoutCanvasOrTicks) {
  TSheetDrawing drawing;
  TSheetChartAxisInfo axis;
  axis.Title = u"Units";
  const TChartPaintContext ctx = Context(&drawing);
  EXPECT_EQ(ValueAxisLabelWidth(ctx, nullptr, {}), 0);
  EXPECT_EQ(CategoryAxisLabelWidth(ctx, nullptr, drawing), 0);
  // Unlike the widths, the overhang does not drop to zero without a canvas but to a fixed 8
  // points, 10.67 px at 96 dpi.
  EXPECT_FLOAT_EQ(ValueAxisEndOverhang(ctx, nullptr, {0, 10}), ChartPtToPx(ctx, 8));
  EXPECT_EQ(VerticalAxisTitleWidth(ctx, nullptr, axis, true), 0);
  EXPECT_EQ(HorizontalAxisTitleHeight(ctx, nullptr, axis, false), 0);

  TRecordingGridCanvas canvas;
  // Turned vertical title: pad 4 + (line height 14.4 + 2.67) + gap 21.33.
  EXPECT_FLOAT_EQ(VerticalAxisTitleWidth(ctx, &canvas, axis, true),
                  4 + (14.4f + ChartPtToPx(ctx, 2)) + ChartPtToPx(ctx, 16));
  // Flat: the title's width (5 × 6 px) instead of its height.
  axis.HasTitleRotation = true;
  EXPECT_FLOAT_EQ(VerticalAxisTitleWidth(ctx, &canvas, axis, true), 4 + 30 + ChartPtToPx(ctx, 16));
}

// A cross is drawn as two strokes meeting at the axis, 46 .. 50 and 50 .. 54. An inward tick on a
// horizontal axis goes up from y 20 to 16, into the plot. The last two calls leave nothing in the
// log: one for its kind, the other because a length of 0.5 px is too short to draw.
TEST_F(ChartAxesTest, TickMarksFollowTheirKind) {
  const TChartPaintContext ctx = Context();
  TRecordingGridCanvas canvas;
  PaintVerticalAxisTick(ctx, &canvas, 50, 20, 4, ctmCross, 0);
  PaintHorizontalAxisTick(ctx, &canvas, 50, 20, 4, ctmIn, 0);
  PaintHorizontalAxisTick(ctx, &canvas, 50, 20, 4, ctmNone, 0);
  PaintVerticalAxisTick(ctx, &canvas, 50, 20, 0.5f, ctmOut, 0);
  EXPECT_EQ(canvas.Log(),
            "DrawLine 46.00 20.00 50.00 20.00 #000000 w=1.25\n"
            "DrawLine 50.00 20.00 54.00 20.00 #000000 w=1.25\n"
            "DrawLine 50.00 16.00 50.00 20.00 #000000 w=1.25\n");
}

// The plot is changed by the call when labels take room from it. At 30 px wide it is left as it
// was, so the data can still use the whole width.
TEST_F(ChartAxesTest, ValueAxisInANarrowPlotPaintsNothing) {
  const TChartPaintContext ctx = Context();
  TRecordingGridCanvas canvas;
  TGridRect plot = TGridRect::Create(10, 10, 40, 200);
  double low = 0, high = 95;
  PaintValueAxis(ctx, &canvas, plot, low, high);
  EXPECT_TRUE(canvas.Lines().empty());
  EXPECT_EQ(plot, TGridRect::Create(10, 10, 40, 200));
}

// A locked range replaces the data range even though there is room to paint. The caller gets -10
// .. 30 to place its values by, and the plot gives up no width, since no labels are drawn.
TEST_F(ChartAxesTest, LockedValueAxisOnlyReportsItsRange) {
  TChartPaintContext ctx = Context();
  ctx.Style.LockValueAxis = true;
  ctx.Style.LockMin = -10;
  ctx.Style.LockMax = 30;
  TRecordingGridCanvas canvas;
  TGridRect plot = TGridRect::Create(0, 0, 400, 200);
  double low = 0, high = 95;
  PaintValueAxis(ctx, &canvas, plot, low, high);
  EXPECT_EQ(low, -10);
  EXPECT_EQ(high, 30);
  EXPECT_TRUE(canvas.Lines().empty());
  EXPECT_EQ(plot.Left, 0);
}

// The value axis of a small chart, as the whole-chart painter would paint it, with an axis title.
TEST_F(ChartAxesTest, ValueAxisGolden) {
  TSheetDrawing drawing;
  drawing.ChartType = sctColumn;
  drawing.SetSeries({SeriesOf({12, 48, 31}, {u"North", u"South", u"East"})});
  drawing.ChartValueAxis.Title = u"Units";
  const TChartPaintContext ctx = Context(&drawing);
  TRecordingGridCanvas canvas;
  TGridRect plot = TGridRect::Create(40, 10, 300, 160);
  double low = 0, high = 0;
  // IncludeZero works on the range found just before it, so the order matters: 12 .. 48 becomes 0
  // .. 48, which the painter then extends to the outer tick 60.
  SeriesValueRange(drawing.Series(), low, high);
  IncludeZero(low, high);
  PaintAxisTitle(ctx, &canvas, drawing.ChartValueAxis, TGridRect::Create(0, 10, 40, 160), true);
  PaintValueAxis(ctx, &canvas, plot, low, high);
  // The 150 px of height stand for 60 units, 2.5 px each, so 20 lies 50 px above the bottom, at
  // 110. Ticks are painted from the top down, each with gridline, mark and label. Labels end at
  // the same x: "60" starts at 45.80 and "0", one character shorter, 6 px further right.
  EXPECT_EQ(
      canvas.Log(),
      "DrawText \"Units\" 4.00 70.00 18.67 100.00 #000000 \"Calibri\" 9.00 b=0 i=0 h=1 v=1 wrap=0 rot=90 rtl=0 a=255\n"
      "DrawLine 65.60 10.00 65.60 160.00 #000000 w=1.25\n"
      "DrawLine 65.60 10.00 300.00 10.00 #D9D9D9 w=1.00\n"
      "DrawLine 61.60 10.00 65.60 10.00 #000000 w=1.25\n"
      "DrawTextBaseline \"60\" 45.80 13.90 #000000 \"Calibri\" 9.00 b=0 i=0 clip 42.80 -1.60 67.60 24.00 rtl=0\n"
      "DrawLine 65.60 60.00 300.00 60.00 #D9D9D9 w=1.00\n"
      "DrawLine 61.60 60.00 65.60 60.00 #000000 w=1.25\n"
      "DrawTextBaseline \"40\" 45.80 63.90 #000000 \"Calibri\" 9.00 b=0 i=0 clip 42.80 48.40 67.60 74.00 rtl=0\n"
      "DrawLine 65.60 110.00 300.00 110.00 #D9D9D9 w=1.00\n"
      "DrawLine 61.60 110.00 65.60 110.00 #000000 w=1.25\n"
      "DrawTextBaseline \"20\" 45.80 113.90 #000000 \"Calibri\" 9.00 b=0 i=0 clip 42.80 98.40 67.60 124.00 rtl=0\n"
      "DrawLine 65.60 160.00 300.00 160.00 #D9D9D9 w=1.00\n"
      "DrawLine 61.60 160.00 65.60 160.00 #000000 w=1.25\n"
      "DrawTextBaseline \"0\" 51.80 163.90 #000000 \"Calibri\" 9.00 b=0 i=0 clip 42.80 148.40 67.60 174.00 rtl=0\n");
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 60);
  // Labels and tick marks took 25.6 px from the left edge at 40; bars painted afterwards must use
  // this narrowed plot.
  EXPECT_FLOAT_EQ(plot.Left, 65.6f);
  EXPECT_EQ(canvas.ClipDepth(), 0);
}

// Bar categories run from the bottom up, so A gets the lower half and B the upper. The values end
// at 20, so 200 px of plot make 10 px a unit, and the labels are centred on 50, 150 and 250; the
// outer ones reach past the plot.
TEST_F(ChartAxesTest, HorizontalValueAxisAndVerticalCategoryLabels) {
  TSheetDrawing drawing;
  drawing.ChartType = sctBar;
  drawing.SetSeries({SeriesOf({5, 15}, {u"A", u"B"})});
  const TChartPaintContext ctx = Context(&drawing);
  TRecordingGridCanvas canvas;
  const TGridRect plot = TGridRect::Create(50, 0, 250, 100);
  PaintVerticalCategoryLabels(ctx, &canvas, drawing, plot, TGridRect::Create(0, 0, 50, 100));
  PaintHorizontalValueAxis(ctx, &canvas, drawing, plot, 100, 120);
  EXPECT_EQ(
      canvas.Log(),
      "DrawText \"A\" 4.80 50.00 42.20 100.00 #000000 \"Calibri\" 9.00 b=0 i=0 h=2 v=1 wrap=0 rot=0 rtl=0 a=255\n"
      "DrawText \"B\" 4.80 0.00 42.20 50.00 #000000 \"Calibri\" 9.00 b=0 i=0 h=2 v=1 wrap=0 rot=0 rtl=0 a=255\n"
      "DrawText \"0\" 44.00 100.00 56.00 120.00 #000000 \"Calibri\" 9.00 b=0 i=0 h=1 v=1 wrap=0 rot=0 rtl=0 a=255\n"
      "DrawText \"10\" 142.00 100.00 158.00 120.00 #000000 \"Calibri\" 9.00 b=0 i=0 h=1 v=1 wrap=0 rot=0 rtl=0 a=255\n"
      "DrawText \"20\" 242.00 100.00 258.00 120.00 #000000 \"Calibri\" 9.00 b=0 i=0 h=1 v=1 wrap=0 rot=0 rtl=0 "
      "a=255\n");
}

TEST_F(ChartAxesTest, BandHeightGrowsWithTurnedLabels) {
  TSheetDrawing drawing;
  drawing.SetSeries({SeriesOf({1, 2}, {u"Quarter one", u"Q2"})});
  const TChartPaintContext ctx = Context(&drawing);
  TRecordingGridCanvas canvas;
  // Flat labels need one line of text however long they are, so only the turned case depends on
  // the longest label.
  const float flat = CategoryAxisBandHeight(ctx, &canvas, drawing, 0);
  EXPECT_FLOAT_EQ(flat, ChartLabelLineHeight(ctx, &canvas) + CategoryTickBandPx(ctx));
  // "Quarter one" is 11 × 6 = 66 px wide; at 90 degrees its width becomes its height.
  EXPECT_FLOAT_EQ(CategoryAxisBandHeight(ctx, &canvas, drawing, 90), 66 + 6 + CategoryTickBandPx(ctx));
}

}  // namespace

// On a plot too short or too narrow for a label per tick, labels are thinned so that no two
// overlap; every tick keeps its gridline.
TEST_F(ChartAxesTest, ValueLabelsNeverOverlap) {
  for (const float height : {30.0f, 60.0f, 400.0f}) {
    const TChartPaintContext ctx = Context();
    TRecordingGridCanvas canvas;
    TGridRect plot = TGridRect::Create(0, 0, 300, height);
    // The ticks run from 0 to 2200 in steps of 200. At a height of 30 px they lie under 3 px
    // apart, far less than a line of text, while at 400 px they are 36 px apart and all the labels
    // fit.
    double low = 0, high = 2000;  // twelve ticks
    PaintValueAxis(ctx, &canvas, plot, low, high);
    std::vector<float> tops, bottoms;
    size_t gridlines = 0;
    for (const std::string& line : canvas.Lines()) {
      // Gridlines are told from the axis line and tick marks by their colour.
      if (line.find("#D9D9D9") != std::string::npos) ++gridlines;
      if (line.rfind("DrawTextBaseline", 0) != 0) continue;
      float x = 0, baseline = 0, ascent = 0, descent = 0;
      // Finds the quote that closes the label text; the coordinates follow it. A number label
      // contains no quote itself.
      const size_t quote = line.find('"', line.find('"') + 1);
      ASSERT_EQ(std::sscanf(line.c_str() + quote + 1, "%f %f", &x, &baseline), 2) << line;
      // Uses the font and size the painter gives its labels, so that the logged baseline can be
      // turned into the top and bottom of the text.
      canvas.TextMetrics(u"Calibri", 9, false, ascent, descent);
      tops.push_back(baseline - ascent);
      bottoms.push_back(baseline + descent);
    }
    EXPECT_EQ(gridlines, 12u) << height;
    ASSERT_GE(tops.size(), 2u) << height;
    if (height >= 400) {
      EXPECT_EQ(tops.size(), 12u);
    }
    // Labels are logged from the top down, so comparing each with the one before it is enough.
    for (size_t i = 1; i < tops.size(); ++i) EXPECT_GE(tops[i], bottoms[i - 1]) << height << " label " << i;
  }
  TSheetDrawing drawing;
  drawing.ChartType = sctBar;
  drawing.SetSeries({SeriesOf({5, 1500000}, {u"A", u"B"})});
  const TChartPaintContext ctx = Context(&drawing);
  TRecordingGridCanvas canvas;
  PaintHorizontalValueAxis(ctx, &canvas, drawing, TGridRect::Create(0, 0, 120, 100), 100, 120);
  // Starts far to the left because the first label is centred on its tick and may begin left of
  // the plot, at a negative x.
  float lastRight = -1e9f;
  size_t labels = 0;
  // This painter logs only its labels, so each line can be read as a text rectangle without
  // filtering. The large value makes labels of seven digits, at least 7 × 6 = 42 px each, too wide
  // for one at each tick on 120 px.
  for (const std::string& line : canvas.Lines()) {
    float l = 0, t = 0, r = 0;
    const size_t quote = line.find('"', line.find('"') + 1);
    ASSERT_EQ(std::sscanf(line.c_str() + quote + 1, "%f %f %f", &l, &t, &r), 3) << line;
    EXPECT_GE(l, lastRight) << line;
    lastRight = r;
    ++labels;
  }
  EXPECT_GE(labels, 2u);
}
