// The chart's elements other than the plot: area, title, legend, data table, category labels.

#include <gtest/gtest.h>

#include "ChartSamples.hpp"
#include "Quadrivon.Grid.ChartPaint.hpp"
#include "Quadrivon.Grid.RecordingCanvas.hpp"

using namespace Quadrivon;
using ChartSamples::Calls;
using ChartSamples::Chart;
using ChartSamples::ColorText;
using ChartSamples::CountLines;
using ChartSamples::Series;

namespace {

// Paints single chart elements onto a recording canvas and checks the drawing calls it logs, so
// positions, colours and texts are compared without any pixels. A test builds a drawing with the
// ChartSamples helpers, gets a paint context for it from Context and calls a painter, then reads
// the log whole, by line or as the numbers of one kind of call. The canvas keeps adding to its
// log, so a test that paints again must call Clear first.
class ChartElementsTest : public ::testing::Test {
 protected:
  TChartPaintContext Context(const TSheetDrawing* ADrawing = nullptr) const {
    return TChartPaintContext(ADrawing, 96, Theme, TFormatSettings());
  }

  TQuadrivonUiTheme Theme;
  TRecordingGridCanvas Canvas;
};

TEST_F(ChartElementsTest, ChartAreaOutline) {
  TChartPaintContext ctx = Context();
  // Rounded corners bring a black outline of one pixel even with no border set, while the square
  // area below gets a fill alone.
  ctx.Style.HasAreaBorder = false;
  PaintChartArea(ctx, &Canvas, TGridRect::Create(0, 0, 100, 20), true);
  EXPECT_EQ(Canvas.Log(),
            "FillRoundRect 0.00 0.00 100.00 20.00 2.40 #FFFFFF\n"  // 0.12 × 20: twice 10.67 is too much
            "StrokeRoundRect 0.00 0.00 100.00 20.00 2.40 #000000 w=1.00\n");
  Canvas.Clear();
  PaintChartArea(ctx, &Canvas, TGridRect::Create(0, 0, 100, 80), false);
  EXPECT_EQ(Canvas.Log(), "FillRect 0.00 0.00 100.00 80.00 #FFFFFF\n");
  Canvas.Clear();
  // A fill that is not given falls back to white. A height of 80 leaves room for two corners of
  // 10.67, so the radius is not reduced as it was at 20.
  ctx.Style.AreaFill = ChartColorNotGiven;
  ctx.Style.HasAreaBorder = true;
  // Colours hold red in the lowest byte and the log prints red first, so 0x0000FF comes out as
  // #FF0000.
  ctx.Style.AreaBorder = 0x0000FF;
  PaintChartArea(ctx, &Canvas, TGridRect::Create(0, 0, 100, 80), true);
  EXPECT_NE(Canvas.Log().find("10.67 #FFFFFF"), std::string::npos);
  EXPECT_NE(Canvas.Log().find("StrokeRoundRect 0.00 0.00 100.00 80.00 10.67 #FF0000"), std::string::npos);
}

TEST_F(ChartElementsTest, TitleRunsFormOneCentredLine) {
  auto chart = Chart(sctColumn, {}, u"ignored");
  TSheetChartTextRun bold{u"Big", {}}, plain{u"small", {}};
  bold.Font.Assigned = true;
  bold.Font.Bold = true;
  plain.Font.Assigned = true;  // size 0 keeps the title size
  // Runs win over the plain title, so the text given above must not be drawn.
  chart->ChartTitleRuns = {bold, plain};
  PaintChartTitle(Context(chart.get()), &Canvas, *chart, TGridRect::Create(0, 0, 200, 40));
  const auto runs = Calls(Canvas, "DrawTextOutlined");
  ASSERT_EQ(runs.size(), 2u);
  // At 14 points (18.67 pixels) the synthetic font advances 10.27 per bold and 9.33 per plain unit.
  const float boldWidth = 3 * 0.55f * 18.6667f, plainWidth = 5 * 0.5f * 18.6667f;
  // The runs are centred together: 30.8 and 46.67 pixels leave 122.53 of the 200, so the first
  // starts at 61.27 and the second at 92.07.
  EXPECT_NEAR(runs[0][0], (200 - boldWidth - plainWidth) / 2, 0.01);
  EXPECT_NEAR(runs[1][0], runs[0][0] + boldWidth, 0.01);
  EXPECT_NE(Canvas.Lines()[0].find("14.00 b=1"), std::string::npos);
  EXPECT_NE(Canvas.Lines()[1].find("14.00 b=0"), std::string::npos);
}

TEST_F(ChartElementsTest, TextShadowAndOutline) {
  TSheetChartFont font;
  font.ShadowColor = 0x808080;
  font.ShadowDistPt = 2;
  // The width is in points: 0.5 is 0.67 of a pixel at 96 DPI, below the minimum checked at the
  // end.
  font.Outline = {cpmSolid, 0x00FF00, 0.5f};
  DrawChartText(Context(), &Canvas, u"T", 10, 10, 50, 30, font, 0, u"Calibri", 9, false, 1, 1);
  const auto texts = Calls(Canvas, "DrawTextOutlined");
  // The shadow is a drawing of its own and has to come first, otherwise it would cover the
  // letters.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NEAR(texts[0][0] - 10, 0.7 * 2 * 96 / 72, 0.01);  // 1.87 pixels right and down
  EXPECT_NEAR(texts[0][1] - 10, 0.7 * 2 * 96 / 72, 0.01);
  EXPECT_NE(Canvas.Lines()[1].find("#00FF00 w=1.00"), std::string::npos);  // at least a pixel of outline
}

TEST_F(ChartElementsTest, VerticalLegendIsCentredOrCutAtTheBottom) {
  std::vector<TSheetChartSeries> three{Series(u"A", {1}), Series(u"B", {1}), Series(u"C", {1})};
  auto chart = Chart(sctColumn, three);
  const TChartPaintContext ctx = Context(chart.get());
  const float row = LegendRowHeight(ctx, &Canvas);
  PaintChartLegend(ctx, &Canvas, *chart, TGridRect::Create(300, 0, 400, 300), 0, 300, false);
  auto texts = Calls(Canvas, "DrawTextBaseline");
  ASSERT_EQ(texts.size(), 3u);
  float baseline = 0, middle = 0;
  // Three rows leave 300 - 3 × row pixels, half of them above the first entry; LegendTextMetrics
  // turns that row top into the baseline the text is drawn at.
  LegendTextMetrics(ctx, &Canvas, (300 - 3 * row) / 2, baseline, middle);
  EXPECT_NEAR(texts[0][1], baseline, 0.01);
  EXPECT_NEAR(texts[1][1] - texts[0][1], row, 0.01);
  Canvas.Clear();
  std::vector<TSheetChartSeries> thirty(30, Series(u"S", {1}));
  chart->SetSeries(thirty);
  PaintChartLegend(ctx, &Canvas, *chart, TGridRect::Create(300, 0, 400, 100), 0, 100, false);
  texts = Calls(Canvas, "DrawTextBaseline");
  // Entries without room are left out. The room is 100 less 12, and a row that begins within it
  // still counts: a row height of 16 would give 5 whole rows and one more, 6 in all.
  EXPECT_EQ(texts.size(), static_cast<size_t>((100 - 8 - 4) / row) + 1);
  // A hidden legend must draw nothing even when its painter is called directly.
  chart->ShowLegend = false;
  Canvas.Clear();
  PaintChartLegend(ctx, &Canvas, *chart, TGridRect::Create(300, 0, 400, 100), 0, 100, false);
  EXPECT_TRUE(Canvas.Lines().empty());
}

TEST_F(ChartElementsTest, PieLegendIsCentredOnThePie) {
  auto pie = Chart(sctPie, {Series(u"S", {1, 2}, {u"A", u"B"})});
  pie->LegendPos = clpRight;
  pie->Title = u"A title";
  PaintChart(Context(pie.get()), &Canvas, pie.get(), TGridRect::Create(0, 0, 400, 300));
  TChartLayout layout;
  // The layout is measured with the canvas that PaintChart used, since text sizes estimated
  // without one can differ.
  ComputeChartLayout(Context(pie.get()), pie.get(), TGridRect::Create(0, 0, 400, 300), &Canvas, layout);
  const float row = LegendRowHeight(Context(pie.get()), &Canvas);
  const auto texts = Calls(Canvas, "DrawTextBaseline");
  ASSERT_EQ(texts.size(), 2u);
  float baseline = 0, middle = 0;
  // The entries' box is exactly as tall as the entries, so they start 4 pixels into it.
  LegendTextMetrics(Context(pie.get()), &Canvas, (layout.Plot.Top + layout.Plot.Bottom) / 2 - row + 4, baseline,
                    middle);
  EXPECT_NEAR(texts[0][1], baseline, 0.01);
}

TEST_F(ChartElementsTest, LegendKeyColours) {
  TSheetChartSeries bubbles = Series(u"B", {1});
  bubbles.Style.Fill = TSheetChartFill::Solid(0x000000);
  // An alpha of 0 does not make the key vanish: it is drawn at 191 of 255, and black then leaves
  // 255 - 191 = 64, or 0x40, in each channel.
  bubbles.Style.Fill.Alpha = 0;
  auto chart = Chart(sctBubble, {bubbles});
  PaintChartLegend(Context(chart.get()), &Canvas, *chart, TGridRect::Create(0, 0, 300, 40), 0, 40, true);
  EXPECT_EQ(CountLines(Canvas, "FillEllipse"), 1u);
  EXPECT_EQ(CountLines(Canvas, ColorText(0x404040)), 1u);  // black through 191/255 over white
  EXPECT_EQ(BlendWithWhite(0x000000, 128), 0x7F7F7Fu);
  // Full alpha gives the value back untouched, top byte included, while alpha 0 below gives white
  // with that byte cleared.
  EXPECT_EQ(BlendWithWhite(0xFF123456, 255), 0xFF123456u);
  EXPECT_EQ(BlendWithWhite(0xFF000000, 0), 0xFFFFFFu);
}

TEST_F(ChartElementsTest, DataTableShowsTheFirstSeriesAsPlainNumbers) {
  auto chart = Chart(
      sctColumn, {Series(u"First", {1234.5, 0.5}, {u"A", u"B"}), Series(u"Second", {7, 8}), Series(u"Third", {9, 10})});
  // Two categories share the plot's 200 pixels, so a column is 100 wide and lines up with the plot
  // above it. The 40 pixels of height make a heading row and a value row of 20 each.
  PaintChartDataTable(Context(chart.get()), &Canvas, *chart, TGridRect::Create(100, 0, 300, 200),
                      TGridRect::Create(10, 200, 300, 240));
  EXPECT_EQ(CountLines(Canvas, "DrawText \"1,234.50\""), 1u);
  EXPECT_EQ(CountLines(Canvas, "DrawText \"0.5\""), 1u);
  EXPECT_EQ(CountLines(Canvas, "DrawText \"A\" 100.00 200.00 200.00 220.00"), 1u);
  EXPECT_EQ(CountLines(Canvas, "DrawText \"First\""), 1u);  // the key's name
  // The second series must leave neither a value nor its name in the table.
  EXPECT_EQ(CountLines(Canvas, "\"7\"") + CountLines(Canvas, "Second"), 0u);
  EXPECT_EQ(CountLines(Canvas, "$"), 0u);
  EXPECT_EQ(CountLines(Canvas, "DrawLine 200.00 200.00 200.00 240.00"), 1u);  // between the columns
}

TEST_F(ChartElementsTest, CategoryLabelPositions) {
  struct TCase {
    TSheetChartType Type;
    std::vector<float> Ticks;
  };
  // Five points on a line span four gaps of 100, the outer ones on the plot's edges; five columns
  // get bands of 80 with the tick in the middle, the first at 40.
  const TCase cases[] = {{sctLine, {0, 100, 200, 300, 400}}, {sctColumn, {40, 120, 200, 280, 360}}};
  for (const TCase& c : cases) {
    Canvas.Clear();
    auto chart = Chart(c.Type, {Series(u"S", {1, 2, 3, 4, 5}, {u"a", u"", u"c", u"d", u"e"})});
    PaintCategoryAxisLabels(Context(chart.get()), &Canvas, *chart, TGridRect::Create(0, 0, 400, 100), 100, 130);
    const auto ticks = Calls(Canvas, "DrawLine");
    ASSERT_EQ(ticks.size(), c.Ticks.size());
    for (size_t i = 0; i < ticks.size(); ++i) EXPECT_FLOAT_EQ(ticks[i][0], c.Ticks[i]) << c.Type;
    EXPECT_EQ(CountLines(Canvas, "DrawText \"2\""), 1u);  // an empty label shows its number
    EXPECT_EQ(CountLines(Canvas, "DrawText \"e\""), 1u);
  }
}

TEST_F(ChartElementsTest, CrowdedCategoryLabelsTurnAndVeryManyAreThinned) {
  std::vector<std::u16string> names;
  for (int i = 0; i < 12; ++i) names.push_back(u"Category " + IntToText(i));
  // A label has 400 / 12 = 33.3 pixels, too few for these names, so they are turned and not
  // dropped: all twelve must remain.
  auto chart = Chart(sctColumn, {Series(u"S", std::vector<double>(12, 1), names)});
  PaintCategoryAxisLabels(Context(chart.get()), &Canvas, *chart, TGridRect::Create(0, 0, 400, 100), 100, 160);
  EXPECT_EQ(CountLines(Canvas, "rot=45"), 12u);
  Canvas.Clear();
  // 4000 categories have a tenth of a pixel each, so ticks and labels are both thinned, the labels
  // more strongly because they need more room.
  chart->SetSeries({Series(u"S", std::vector<double>(4000, 1))});
  PaintCategoryAxisLabels(Context(chart.get()), &Canvas, *chart, TGridRect::Create(0, 0, 400, 100), 100, 160);
  EXPECT_LE(Calls(Canvas, "DrawLine").size(), 201u);  // a tick every two pixels at most
  EXPECT_LE(Calls(Canvas, "DrawText").size(), 400 / 10 + 1u);
  // Thinning keeps the first category, which shows its number since this series has no names.
  EXPECT_EQ(CountLines(Canvas, "DrawText \"1\""), 1u);
}

}  // namespace
