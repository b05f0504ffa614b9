// Layout of a whole chart, legend rows, manual layouts, hit testing and the selection frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>

#include "ChartSamples.hpp"
#include "Quadrivon.Grid.ChartPaint.hpp"
#include "Quadrivon.Grid.RecordingCanvas.hpp"

using namespace Quadrivon;
using ChartSamples::Chart;
using ChartSamples::Series;

namespace {

// Checks where the parts of a chart end up and what follows from that. Layout runs
// ComputeChartLayout on a chart of 400 by 300 pixels, by default without a canvas, and ExpectRect
// compares the rectangles. The pie tests paint instead and work the geometry out of the log, with
// FilledBox for the slices and PercentLabels for the labels. Others cover legend rows, checked
// against a plain reference algorithm, the element under a point and the selection frame. An
// absent element still has a rectangle, so the Has flags must be read first.
constexpr float Third = 1.0f / 3;
const TGridRect Zero{};
// Also the rectangle an element has before it is laid out, which is why it stands for several
// absent ones below.
const TGridRect Whole = TGridRect::Create(0, 0, 400, 300);

TGridRect R(float ALeft, float ATop, float ARight, float ABottom) {
  return TGridRect::Create(ALeft, ATop, ARight, ABottom);
}

// The tolerance lets expected values be written to two decimals, such as 37.33 for 37.3333.
void ExpectRect(const TGridRect& AActual, const TGridRect& AExpected, const std::string& AWhat) {
  EXPECT_NEAR(AActual.Left, AExpected.Left, 0.01) << AWhat;
  EXPECT_NEAR(AActual.Top, AExpected.Top, 0.01) << AWhat;
  EXPECT_NEAR(AActual.Right, AExpected.Right, 0.01) << AWhat;
  EXPECT_NEAR(AActual.Bottom, AExpected.Bottom, 0.01) << AWhat;
}

class ChartLayoutTest : public ::testing::Test {
 protected:
  TChartLayout Layout(const TSheetDrawing* ADrawing, IGridCanvas* ACanvas = nullptr) const {
    const TChartPaintContext ctx(ADrawing, 96, Theme, TFormatSettings());
    TChartLayout layout;
    ComputeChartLayout(ctx, ADrawing, Whole, ACanvas, layout);
    return layout;
  }

  TQuadrivonUiTheme Theme;
};

// Without a canvas, at 96 DPI with the default 14-point title and 9-point labels: a title band of
// 30.67, label lines of 16, a category band of 16 + 9.33, a value band of 72, a side legend of 120.
TEST_F(ChartLayoutTest, RectanglesOfTheElements) {
  // Filled by position, so the members must keep the order of the lists below: seven rectangles,
  // then four flags. Zero stands for an axis title that is not there.
  struct TCase {
    const char* Name;
    std::unique_ptr<TSheetDrawing> Drawing;
    TGridRect Plot, ValueAxis, CategoryAxis, Legend, DataTable, ValueTitle, CategoryTitle;
    bool HasLegend, HasValueAxis, HasCategoryAxis, HasDataTable;
  };
  std::vector<TCase> cases;
  const auto three = [] { return std::vector<TSheetChartSeries>{Series(u"S", {1, 2, 3})}; };
  // The plot starts at 8 + 72 = 80 and 6.67 under the title band. From below, the legend begins at
  // 274 and the category band takes 25.33, which puts the plot's bottom at 248.67.
  cases.push_back({"column, title, bottom legend", Chart(sctColumn, three(), u"T"), R(80, 37.33f, 392, 248.67f),
                   R(8, 37.33f, 80, 248.67f), R(80, 249.67f, 392, 274), R(80, 274, 392, 298), Whole, Zero, Zero, true,
                   true, true, false});
  {
    auto right = Chart(sctColumn, three());
    // The side legend takes 120 of the width and the margin 8, so the plot ends at 400 - 128 =
    // 272. The legend's box starts 2 pixels after it and ends 4 before the chart's edge.
    right->LegendPos = clpRight;
    cases.push_back({"column, right legend", std::move(right), R(80, 6.67f, 272, 272.67f), R(8, 6.67f, 80, 272.67f),
                     R(80, 270.67f, 272, 296), R(274, 0, 396, 296), Whole, Zero, Zero, true, true, true, false});
  }
  {
    auto table = Chart(sctColumn, three());
    // The table takes the place of both the legend and the category labels, so their flags are
    // off. It begins at 4, well left of the plot at 80, and is 40 pixels high.
    table->ShowDataTable = true;
    cases.push_back({"column, data table", std::move(table), R(80, 6.67f, 392, 258), R(8, 6.67f, 80, 258), Whole, Whole,
                     R(4, 258, 392, 298), Zero, Zero, false, true, false, true});
  }
  {
    // Bars lie on their side: the value axis runs below the plot and the category axis takes 48
    // pixels at its left, so the two axis titles change places as well.
    auto bar = Chart(sctBar, three());
    bar->ShowDataTable = true;  // never on horizontal bars
    bar->ChartValueAxis.Title = u"V";
    bar->ChartCatAxis.Title = u"C";
    cases.push_back({"bar, both axis titles", std::move(bar), R(56, 4, 384.53f, 232.67f), R(56, 233.67f, 398, 258),
                     R(8, 4, 56, 232.67f), R(56, 274, 384.53f, 298), Whole, R(56, 258, 398, 274), R(8, 4, 24, 232.67f),
                     true, true, true, false});
  }
  {
    auto pie = Chart(sctPie, three(), u"T");
    // A pie has no axes, yet its value axis comes out as a strip of no width at x = 8 and not as
    // the initial rectangle; the flag is what tells that it is absent.
    pie->LegendPos = clpRight;
    cases.push_back({"pie, title, right legend", std::move(pie), R(8, 34.67f, 272, 298), R(8, 34.67f, 8, 298), Whole,
                     R(274, 30.67f, 396, 296), Whole, Zero, Zero, true, false, false, false});
  }
  for (const TCase& c : cases) {
    const TChartLayout layout = Layout(c.Drawing.get());
    ExpectRect(layout.Plot, c.Plot, std::string(c.Name) + ": plot");
    ExpectRect(layout.ValueAxis, c.ValueAxis, std::string(c.Name) + ": value axis");
    ExpectRect(layout.CategoryAxis, c.CategoryAxis, std::string(c.Name) + ": category axis");
    ExpectRect(layout.Legend, c.Legend, std::string(c.Name) + ": legend");
    ExpectRect(layout.DataTable, c.DataTable, std::string(c.Name) + ": data table");
    ExpectRect(layout.ValueAxisTitle, c.ValueTitle, std::string(c.Name) + ": value title");
    ExpectRect(layout.CategoryAxisTitle, c.CategoryTitle, std::string(c.Name) + ": category title");
    EXPECT_EQ(layout.HasLegend, c.HasLegend) << c.Name;
    EXPECT_EQ(layout.HasValueAxis, c.HasValueAxis) << c.Name;
    EXPECT_EQ(layout.HasCategoryAxis, c.HasCategoryAxis) << c.Name;
    EXPECT_EQ(layout.HasDataTable, c.HasDataTable) << c.Name;
    EXPECT_TRUE(layout.HasPlot) << c.Name;
    EXPECT_EQ(layout.HasTitle, !c.Drawing->Title.empty()) << c.Name;
    if (layout.HasTitle) ExpectRect(layout.Title, R(4, 4, 396, 30 + 2 * Third), std::string(c.Name) + ": title");
  }
}

TEST_F(ChartLayoutTest, NoChartGivesTheInitialLayout) {
  TSheetDrawing picture;
  picture.Kind = sdkPicture;
  // The casts give the list one element type, which a null pointer and the address of the picture
  // do not share.
  for (const TSheetDrawing* drawing :
       {static_cast<const TSheetDrawing*>(nullptr), static_cast<const TSheetDrawing*>(&picture)}) {
    const TChartLayout layout = Layout(drawing);
    for (const TGridRect* rect : {&layout.Chart, &layout.Title, &layout.Legend, &layout.DataTable, &layout.Plot,
                                  &layout.ValueAxis, &layout.CategoryAxis})
      ExpectRect(*rect, Whole, "initial");
    ExpectRect(layout.ValueAxisTitle, Zero, "initial");
    EXPECT_FALSE(layout.HasPlot || layout.HasLegend || layout.HasTitle || layout.HasValueAxis);
  }
}

TEST_F(ChartLayoutTest, SideLegendWidthIsCapped) {
  auto chart = Chart(sctColumn, {Series(u"A rather long series name indeed", {1})});
  chart->LegendPos = clpRight;
  const TChartPaintContext ctx(chart.get(), 96, Theme, TFormatSettings());
  TRecordingGridCanvas canvas;
  TChartLayout layout;
  ComputeChartLayout(ctx, chart.get(), R(0, 0, 200, 150), &canvas, layout);
  // 0.45 × 200 taken from the plot, which keeps its right margin of 8; the box keeps 2 + 4 free.
  EXPECT_NEAR(layout.Legend.Right - layout.Legend.Left, 90 + 8 - 6, 0.01);
  auto short_ = Chart(sctColumn, {Series(u"A", {1})});
  short_->LegendPos = clpLeft;
  // Measured text gives 72 and the estimate made without a canvas 90, so positions from the two
  // kinds of layout cannot be mixed.
  EXPECT_EQ(MeasureSideLegendWidth(ctx, &canvas, short_.get()), 72);
  EXPECT_EQ(MeasureSideLegendWidth(ctx, nullptr, short_.get()), 90);
}

TEST_F(ChartLayoutTest, BandLegendHoldsAtMostFourRows) {
  std::vector<TSheetChartSeries> ten;
  for (int i = 0; i < 10; ++i) ten.push_back(Series(u"Series number " + IntToText(i), {1}));
  auto chart = Chart(sctColumn, ten);
  const TChartPaintContext ctx(chart.get(), 96, Theme, TFormatSettings());
  TRecordingGridCanvas canvas;
  // Two of these names do not fit side by side into 120 pixels, so ten entries would need ten
  // rows; four are granted, plus 6 pixels of padding.
  EXPECT_NEAR(MeasureLegendBandHeight(ctx, &canvas, *chart, 120), 4 * LegendRowHeight(ctx, &canvas) + 6, 0.01);
  // A hidden legend takes no band at all, padding included.
  chart->ShowLegend = false;
  EXPECT_EQ(MeasureLegendBandHeight(ctx, &canvas, *chart, 120), 0);
}

TEST_F(ChartLayoutTest, AxisTitleSitsBetweenLabelsAndBottomLegendOrAtTheChartBottom) {
  auto chart = Chart(sctColumn, {Series(u"S", {1, 2})});
  chart->ChartCatAxis.Title = u"Quarter";
  TChartLayout layout = Layout(chart.get());
  EXPECT_NEAR(layout.CategoryAxisTitle.Top, layout.CategoryAxis.Bottom, 0.01);
  EXPECT_LE(layout.CategoryAxisTitle.Bottom, layout.Legend.Top + 0.01);
  // With the legend at the top nothing lies below the axis title, so it sits 2 pixels above the
  // chart's edge.
  chart->LegendPos = clpTop;
  layout = Layout(chart.get());
  EXPECT_NEAR(layout.CategoryAxisTitle.Bottom, Whole.Bottom - 2, 0.01);
  EXPECT_NEAR(layout.Legend.Top, 0, 0.01);
}

TEST_F(ChartLayoutTest, ManualLayouts) {
  struct TCase {
    TSheetChartManualLayout Manual;
    TGridRect Expected;
  };
  // 312 wide and 210 high; a side for which no fraction is given keeps its value from here.
  const TGridRect fallback = R(80, 40, 392, 250);
  TSheetChartManualLayout narrow;  // the right edge left of X: 4 pixels wide
  narrow.HasX = narrow.HasW = true;
  narrow.XMode = narrow.WMode = clmEdge;
  narrow.X = 0.1;
  // In edge mode W is the position of the right edge: 0.05 × 400 = 20, left of X at 40, so the
  // width becomes the minimum of 4.
  narrow.W = 0.05;
  // Without a mode the fractions are factors: X shifts by half the fallback's width, 80 + 156 =
  // 236, while W is half the chart's width, 200. The right edge at 436 lies beyond the chart and
  // is not cut back here.
  TSheetChartManualLayout factors;
  factors.HasX = factors.HasW = true;
  factors.X = 0.5;
  factors.W = 0.5;
  // Edge fractions are measured on the chart: top 0.1 × 300 = 30 and bottom 0.9 × 300 = 270.
  TSheetChartManualLayout edges;
  edges.HasY = edges.HasH = true;
  edges.YMode = edges.HMode = clmEdge;
  edges.Y = 0.1;
  edges.H = 0.9;
  TSheetChartManualLayout broken;
  broken.HasX = true;
  // A fraction that is not a number is passed over, which leaves the fallback as it was.
  broken.X = std::numeric_limits<double>::quiet_NaN();
  const TCase cases[] = {{narrow, R(40, 40, 44, 250)},
                         {factors, R(236, 40, 436, 250)},
                         {edges, R(80, 30, 392, 270)},
                         {broken, fallback},
                         {TSheetChartManualLayout{}, fallback}};
  for (const TCase& c : cases) ExpectRect(ApplyManualLayout(Whole, fallback, c.Manual), c.Expected, "manual");
}

TEST_F(ChartLayoutTest, ManualPlotMovesTheValueBandOnlyForTheOuterTarget) {
  auto chart = Chart(sctColumn, {Series(u"S", {1, 2, 3})}, u"T");
  // A reference into the chart, so the change of Target further down reaches the second layout.
  TSheetChartManualLayout& plot = chart->PlotLayout;
  plot.HasX = plot.HasY = plot.HasW = plot.HasH = true;
  // X and Y are edges, but W and H keep the factor mode and are sizes: 200 and 150 pixels, which
  // gives 100 to 300 across and 60 to 210 down.
  plot.XMode = plot.YMode = clmEdge;
  plot.X = 0.25;
  plot.Y = 0.2;
  plot.W = plot.H = 0.5;
  // The inner target means the plot proper, so the value band stays where the automatic layout put
  // it.
  plot.Target = cltInner;
  TChartLayout layout = Layout(chart.get());
  ExpectRect(layout.Plot, R(100, 60, 300, 210), "inner plot");
  ExpectRect(layout.ValueAxis, R(8, 37.33f, 80, 248.67f), "inner value band");
  // The outer target includes the labels: the band of 72 is cut from the left of the same
  // rectangle, and the plot starts at 172.
  plot.Target = cltOuter;
  layout = Layout(chart.get());
  ExpectRect(layout.Plot, R(172, 60, 300, 210), "outer plot");
  ExpectRect(layout.ValueAxis, R(100, 60, 172, 210), "outer value band");
}

// The bounding box of every polygon filled (a pie's slices, and the wall of a 3-D pie).
TGridRect FilledBox(const TRecordingGridCanvas& ACanvas) {
  // Starts inside out, so the first point sets all four sides. With no polygon in the log it stays
  // that way and is not a usable box.
  TGridRect box = R(1e9f, 1e9f, -1e9f, -1e9f);
  for (const std::vector<float>& points : ChartSamples::Calls(ACanvas, "FillPolygon"))
    for (size_t i = 0; i + 1 < points.size(); i += 2) {
      box.Left = std::min(box.Left, points[i]);
      box.Right = std::max(box.Right, points[i]);
      box.Top = std::min(box.Top, points[i + 1]);
      box.Bottom = std::max(box.Bottom, points[i + 1]);
    }
  return box;
}

// Text is kept as the log writes it, with line breaks escaped.
struct TDrawnLabel {
  std::string Text;
  TGridRect Box;
};

// The data labels drawn: every DrawText whose text holds a percent sign.
std::vector<TDrawnLabel> PercentLabels(const TRecordingGridCanvas& ACanvas) {
  std::vector<TDrawnLabel> labels;
  for (const std::string& line : ACanvas.Lines()) {
    // The opening quote is part of the match, so DrawTextBaseline and DrawTextOutlined are passed
    // over.
    if (!line.starts_with("DrawText \"") || line.find('%') == std::string::npos) continue;
    // The text starts at index 10, after the eight letters of DrawText, a space and the quote. It
    // ends at the next quote, so a label must not contain one.
    const size_t close = line.find('"', 10);
    // Left, top, right and bottom follow the closing quote in this order.
    std::istringstream rest(line.substr(close + 1));
    TDrawnLabel label{line.substr(10, close - 10), {}};
    rest >> label.Box.Left >> label.Box.Top >> label.Box.Right >> label.Box.Bottom;
    labels.push_back(label);
  }
  return labels;
}

// A pie as a real file has it: the plot area placed by hand, labels with category and percentage
// left to best fit, with leader lines. Flat or 3-D, the pie fills the place the file gives it,
// the labels say what the file asks, and none covers another or leaves the chart.
TEST_F(ChartLayoutTest, PieFillsItsManualPlotAreaAndKeepsItsLabelsApart) {
  // The values add up to 100, so a percentage equals its value.
  TSheetChartSeries share = Series(u"Share", {45, 30, 12, 6, 4, 2, 1},
                                   {u"North", u"South", u"East", u"West", u"Centre", u"Islands", u"Abroad"});
  share.ShowDataLabels = true;
  share.Labels.Assigned = share.Labels.ShowCatName = share.Labels.ShowPercent = share.Labels.ShowLeaderLines = true;
  share.Labels.Position = cdlpBestFit;
  // The doubled backslashes match a line break that the log has escaped to keep one call on one
  // line.
  const char* const expected[] = {"North\\r\\n45%", "South\\r\\n30%", "East\\r\\n12%", "West\\r\\n6%",
                                  "Centre\\r\\n4%", "Islands\\r\\n2%", "Abroad\\r\\n1%"};
  for (const bool threeD : {true, false}) {
    SCOPED_TRACE(threeD ? "3-D" : "flat");
    auto chart = Chart(sctPie, {share}, u"Regions");
    chart->ChartIs3D = threeD;
    chart->ViewRotX = 30;
    chart->LegendPos = clpRight;
    TSheetChartManualLayout& plot = chart->PlotLayout;
    plot.HasX = plot.HasY = plot.HasW = plot.HasH = true;
    plot.XMode = plot.YMode = clmEdge;
    plot.X = 0.1;
    plot.Y = 0.15;
    plot.W = 0.6;  // 240 by 210 pixels of the 400 by 300 chart
    plot.H = 0.7;
    plot.Target = cltInner;
    TRecordingGridCanvas canvas;
    PaintChart(TChartPaintContext(chart.get(), 96, Theme, TFormatSettings()), &canvas, chart.get(), Whole);
    const TGridRect pie = FilledBox(canvas);
    // The area runs from 0.1 × 400 = 40 to 280 across and from 0.15 × 300 = 45 to 255 down, with
    // half a pixel allowed for rounding.
    EXPECT_GE(pie.Left, 40 - 0.5f);
    EXPECT_LE(pie.Right, 280 + 0.5f);
    EXPECT_GE(pie.Top, 45 - 0.5f);
    EXPECT_LE(pie.Bottom, 255 + 0.5f);
    if (threeD) {
      EXPECT_GT(pie.Width(), 0.95f * 240);   // as wide as the plot area, tilted
      EXPECT_GT(pie.Height(), 0.95f * 210);  // top and wall as high as it
    } else {
      EXPECT_GT(pie.Height(), 0.95f * 210);  // round, as high as the plot area
    }
    const std::vector<TDrawnLabel> labels = PercentLabels(canvas);
    // Neither the title nor the category names hold a percent sign, so these are the slices'
    // labels alone.
    ASSERT_EQ(labels.size(), std::size(expected)) << canvas.Log();
    for (const char* text : expected)
      EXPECT_EQ(std::count_if(labels.begin(), labels.end(), [&](const TDrawnLabel& L) { return L.Text == text; }), 1)
          << text;
    for (size_t i = 0; i < labels.size(); ++i) {
      EXPECT_TRUE(labels[i].Box.Left >= 0 && labels[i].Box.Top >= 0 && labels[i].Box.Right <= 400 &&
                  labels[i].Box.Bottom <= 300)
          << labels[i].Text;
      // Starting at i + 1 takes each pair once and keeps a label from being compared with itself.
      for (size_t k = i + 1; k < labels.size(); ++k)
        EXPECT_FALSE(labels[i].Box.Intersects(labels[k].Box)) << labels[i].Text << " covers " << labels[k].Text;
    }
  }
}

// Where the labels are asked to stand: in the middle of the slice, or all outside the pie; and
// labels set for the whole plot count for a series that sets none.
TEST_F(ChartLayoutTest, PieLabelsStandWhereTheChartAsks) {
  const TGridRect square = R(100, 50, 300, 250);  // centre 200, 150; radius 90
  for (const TSheetChartDataLabelPos pos : {cdlpCenter, cdlpOutsideEnd}) {
    TSheetChartSeries s = Series(u"S", {1, 1, 2});
    s.ShowDataLabels = true;
    s.Labels.Assigned = s.Labels.ShowPercent = true;
    s.Labels.Position = pos;
    TRecordingGridCanvas canvas;
    TPieFrame frame;
    // The label area is larger than the pie's square, which gives outside labels room to stand.
    frame.LabelArea = Whole;
    PaintPieChart(TChartPaintContext(nullptr, 96, Theme, TFormatSettings()), &canvas, {s}, square, false, frame);
    const std::vector<TDrawnLabel> labels = PercentLabels(canvas);
    ASSERT_EQ(labels.size(), 3u);
    const TGridRect pie = FilledBox(canvas);
    // Taken from the pie as drawn, so the distances below do not depend on the margin left around
    // it.
    const float radius = pie.Width() / 2;
    for (const TDrawnLabel& label : labels) {
      const float x = (label.Box.Left + label.Box.Right) / 2 - 200, y = (label.Box.Top + label.Box.Bottom) / 2 - 150;
      if (pos == cdlpCenter) {
        EXPECT_NEAR(std::hypot(x, y), 0.5f * radius, 1.5f) << label.Text;
      } else {
        // The nearest point of the box lies outside the pie.
        const float nx = std::clamp(200.0f, label.Box.Left, label.Box.Right) - 200;
        const float ny = std::clamp(150.0f, label.Box.Top, label.Box.Bottom) - 150;
        EXPECT_GT(std::hypot(nx, ny), radius) << label.Text;
      }
    }
  }
  auto chart = Chart(sctPie, {Series(u"S", {1, 3}, {u"A", u"B"})});
  // The series assigns no labels of its own, so the plot's settings decide, and both slices get a
  // percentage.
  chart->PlotLabels.Assigned = chart->PlotLabels.ShowPercent = true;
  TRecordingGridCanvas canvas;
  PaintChart(TChartPaintContext(chart.get(), 96, Theme, TFormatSettings()), &canvas, chart.get(), Whole);
  EXPECT_EQ(PercentLabels(canvas).size(), 2u) << canvas.Log();
}

// Manual layouts with fractions no program writes: the pie stays within the chart, or is not drawn.
TEST_F(ChartLayoutTest, PieWithAnAbsurdManualLayoutStaysInTheChart) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // X, Y, W and H of one layout per row: far outside, past the edge when taken as factors, near
  // the limits of a double, partly not a number, and of no size.
  const double values[][4] = {{-3, 7, -0.5, 40}, {0.5, 0.5, 0.9, 0.9}, {-1e300, 1e300, 1e300, -1e300},
                              {nan, 0.2, nan, 0.5}, {0.9, 0.9, 0, 0}};
  for (const auto& v : values)
    for (const TSheetChartLayoutMode mode : {clmEdge, clmFactor})
      for (const bool threeD : {false, true}) {
        TSheetChartSeries s = Series(u"S", {1, 2, 3}, {u"a", u"b", u"c"});
        s.ShowDataLabels = true;
        s.Labels.Assigned = s.Labels.ShowCatName = s.Labels.ShowPercent = true;
        s.Labels.Position = static_cast<TSheetChartDataLabelPos>(200);  // a position no file names
        auto chart = Chart(sctPie, {s});
        chart->ChartIs3D = threeD;
        TSheetChartManualLayout& plot = chart->PlotLayout;
        plot.HasX = plot.HasY = plot.HasW = plot.HasH = true;
        plot.XMode = plot.YMode = plot.WMode = plot.HMode = mode;
        plot.X = v[0];
        plot.Y = v[1];
        plot.W = v[2];
        plot.H = v[3];
        TRecordingGridCanvas canvas;
        PaintChart(TChartPaintContext(chart.get(), 96, Theme, TFormatSettings()), &canvas, chart.get(), Whole);
        // Leaving the pie out is a valid outcome; the bounds are checked when there is one.
        if (ChartSamples::Calls(canvas, "FillPolygon").empty()) continue;
        const TGridRect pie = FilledBox(canvas);
        EXPECT_TRUE(pie.Left >= -0.5f && pie.Top >= -0.5f && pie.Right <= 400.5f && pie.Bottom <= 300.5f)
            << v[0] << " " << v[1] << " " << v[2] << " " << v[3];
      }
}

// The rows of the obvious algorithm: add rows one by one until every chunk fits.
void ReferenceRows(const std::vector<float>& AWidths, float AAvail, float AGap, std::vector<int32_t>& ACounts) {
  const auto n = static_cast<int32_t>(AWidths.size());
  ACounts.clear();
  if (n < 1) return;
  // Width of the entries from AFirst up to but not including AEnd, with a gap between neighbours
  // and none after the last.
  const auto run = [&](int32_t AFirst, int32_t AEnd) {
    double width = AGap * (AEnd - AFirst - 1);
    for (int32_t i = AFirst; i < AEnd; ++i) width += AWidths[static_cast<size_t>(i)];
    return width;
  };
  int32_t rows = 1;
  if (run(0, n) > AAvail) {
    // The first entry counts as fitting even when it is wider than the room, which also keeps the
    // division below from being by zero.
    int32_t fit = 1;
    while (fit < n && run(0, fit + 1) <= AAvail) ++fit;
    // Fewer rows would put more than fit entries into the first one, so the search can start here.
    // For six widths of 50 with gaps of 10 in 120, two fit (110) and three do not (170), which
    // gives 3 rows. The limit of n keeps a single wide entry in one row.
    rows = std::min(n, std::max(2, (n + fit - 1) / fit));
    // n rows are not tested: with one entry in each there is nothing left to split, so an entry
    // wider than the room simply stays too wide.
    for (; rows < n; ++rows) {
      const int32_t per = (n + rows - 1) / rows;
      bool fits = true;
      for (int32_t first = 0; first < n; first += per)
        fits = fits && run(first, std::min(n, first + per)) <= AAvail + 0.5;
      if (fits) break;
    }
  }
  // Row counts are tried upwards, so the one chosen is the smallest for its per and no row comes
  // out empty. The last row takes the rest: 7 entries in 4 rows give 2, 2, 2 and 1.
  const int32_t per = (n + rows - 1) / rows;
  for (int32_t i = 0; i < rows; ++i) ACounts.push_back(std::min(per, n - i * per));
}

TEST_F(ChartLayoutTest, LegendRows) {
  struct TCase {
    std::vector<float> Widths;
    float Avail;
    std::vector<int32_t> Counts;
  };
  // In the last case 60 and 200 need 270 of the 130 pixels. Five, six and seven rows still put two
  // entries in a row, so it ends with eight rows of one.
  const TCase cases[] = {
      {{50, 50, 50, 50, 50, 50}, 120, {2, 2, 2}},
      {{50, 50, 50, 50, 50, 50, 50}, 120, {2, 2, 2, 1}},
      {{500}, 100, {1}},
      {{30, 30, 30}, 200, {3}},
      {{}, 100, {}},
      {{100, 10, 10, 10, 10, 100}, 120, {2, 2, 2}},
      {{60, 60, 60, 60, 60, 60, 60, 200}, 130, {1, 1, 1, 1, 1, 1, 1, 1}},
  };
  for (const TCase& c : cases) {
    std::vector<int32_t> starts, counts;
    // Starts at -1 so the empty list shows whether BreakLegendRows really sets the count to 0.
    int32_t rows = -1;
    BreakLegendRows(c.Widths, static_cast<int32_t>(c.Widths.size()), c.Avail, 10, starts, counts, rows);
    EXPECT_EQ(counts, c.Counts);
    EXPECT_EQ(rows, static_cast<int32_t>(c.Counts.size()));
    // Rows must follow on without gap or overlap, each starting where the one before ends.
    for (size_t r = 1; r < starts.size(); ++r) EXPECT_EQ(starts[r], starts[r - 1] + counts[r - 1]);
  }
  // The fixed seed repeats the same lists on every run. Plain modulo is used on the generator's
  // output, as the standard does not fix the results of its distributions.
  std::mt19937 random(11);
  for (int round = 0; round < 300; ++round) {
    // From none to 39 entries, 10 to 99 pixels wide, in a room of 40 to 339, so empty lists and
    // entries wider than the room can occur.
    std::vector<float> widths(random() % 40);
    for (float& width : widths) width = 10 + static_cast<float>(random() % 90);
    const auto avail = static_cast<float>(40 + random() % 300);
    std::vector<int32_t> starts, counts, expected;
    int32_t rows = 0;
    BreakLegendRows(widths, static_cast<int32_t>(widths.size()), avail, 8, starts, counts, rows);
    ReferenceRows(widths, avail, 8, expected);
    ASSERT_EQ(counts, expected) << "round " << round;
  }
}

TEST_F(ChartLayoutTest, LegendEntries) {
  // A pie's legend has one entry for each category. Indexes count from 0 but the fallback names
  // from 1, so the empty name at index 1 reads Series2.
  auto pie = Chart(sctPie, {Series(u"S", {1, 2, 3}, {u"A", u"", u"C"})});
  EXPECT_TRUE(LegendUsesCategories(*pie));
  EXPECT_EQ(LegendEntryCount(*pie, true), 3);
  EXPECT_EQ(LegendEntryText(*pie, 1, true), u"Series2");
  // A column chart lists its series instead, and one without a name gets the same kind of
  // fallback.
  auto column = Chart(sctColumn, {Series(u"", {1}), Series(u"B", {2})});
  EXPECT_FALSE(LegendUsesCategories(*column));
  EXPECT_EQ(LegendEntryCount(*column, false), 2);
  EXPECT_EQ(LegendEntryText(*column, 0, false), u"Series1");
  EXPECT_EQ(LegendEntryText(*column, 1, false), u"B");
}

TEST_F(ChartLayoutTest, HitTestOrder) {
  TChartLayout layout;
  // Sets the rectangles to the whole chart, so it must come before the ones filled in by hand.
  InitChartLayout(Whole, layout);
  layout.HasTitle = layout.HasLegend = layout.HasValueAxis = layout.HasCategoryAxis = layout.HasPlot = true;
  layout.Title = R(0, 0, 400, 30);
  layout.Plot = R(80, 30, 390, 250);
  layout.Legend = R(300, 100, 390, 150);  // an overlay legend inside the plot
  layout.ValueAxis = R(8, 30, 80, 250);
  layout.CategoryAxis = R(80, 250, 390, 275);
  struct TCase {
    float X, Y;
    TChartElementKind Expected;
  };
  // The point 320, 120 lies in both legend and plot and must go to the legend; 395, 290 lies in
  // none of the elements and falls through to the chart.
  const TCase cases[] = {{10, 10, cekTitle},          {320, 120, cekLegend}, {40, 100, cekValueAxis},
                         {200, 260, cekCategoryAxis}, {200, 100, cekPlot},   {395, 290, cekChart}};
  for (const TCase& c : cases) EXPECT_EQ(HitTestChartElement(layout, c.X, c.Y), c.Expected) << c.X << "," << c.Y;
  // The legend's rectangle stays as it was; clearing the flag is enough for the plot to be hit.
  layout.HasLegend = false;
  EXPECT_EQ(HitTestChartElement(layout, 320, 120), cekPlot);
}

TEST_F(ChartLayoutTest, SelectionFrame) {
  TChartLayout layout;
  InitChartLayout(Whole, layout);
  layout.HasPlot = true;
  layout.Plot = R(80, 30, 390, 250);
  TRecordingGridCanvas canvas;
  // Expects two frames, the inner one moved in by a pixel on each side.
  PaintChartElementChrome(&canvas, layout, cekPlot, &Theme);
  EXPECT_EQ(canvas.Log(),
            "DrawRect 80.00 30.00 390.00 250.00 #005AC6 w=1.00\n"
            "DrawRect 81.00 31.00 389.00 249.00 #70B0F0 w=1.00\n");
  canvas.Clear();
  // Moving in by a pixel on each side would turn this rectangle inside out, and then not even the
  // outer frame is drawn.
  layout.Plot = R(80, 30, 81, 250);  // one pixel wide
  PaintChartElementChrome(&canvas, layout, cekPlot, &Theme);
  PaintChartElementChrome(&canvas, layout, cekLegend, &Theme);  // absent
  PaintChartElementChrome(&canvas, layout, cekNone, &Theme);
  EXPECT_TRUE(canvas.Lines().empty());
  // A null canvas must be accepted and simply draw nothing.
  PaintChartElementChrome(nullptr, layout, cekChart, &Theme);
}

TEST_F(ChartLayoutTest, DisplayNames) {
  // A value outside the enumeration gets the same general name as cekNone.
  const std::pair<TChartElementKind, const char16_t*> names[] = {
      {cekChart, u"Chart area"},     {cekTitle, u"Chart title"},
      {cekLegend, u"Legend"},        {cekPlot, u"Plot area"},
      {cekValueAxis, u"Value axis"}, {cekCategoryAxis, u"Category axis"},
      {cekNone, u"Chart"},           {static_cast<TChartElementKind>(99), u"Chart"}};
  for (const auto& [kind, name] : names) EXPECT_EQ(ChartElementDisplayName(kind), name);
}

}  // namespace
