/*
 * Pins down the chart records of a drawing: the values a new one starts with, when a manual layout
 * counts as given, what a solid fill contains, and that copies never share data. The enumeration
 * checks run at compile time, so a reordered or resized enumeration stops the build before a test
 * runs. Each test builds its own objects, so the tests share no state and can run in any order.
 * The last two go through the drawing's setters and then a drawing list, which must cope with a
 * chart that has no series.
 */
#include <gtest/gtest.h>

#include "Quadrivon.ChartModel.hpp"
#include "Quadrivon.Drawing.hpp"
#include "QdvTest.hpp"

using namespace Quadrivon;

// Files and undo snapshots store these enumerations by ordinal, so their order is fixed.
static_assert(sizeof(TSheetChartType) == 1 && sctSurface == 13 && sctCombo == 11);
static_assert(sizeof(TSheetChartMarkerSymbol) == 1 && cmsDash == 10);
static_assert(sizeof(TSheetChartFillPattern) == 1 && scfpOther == 8);
static_assert(clpTopRight == 4 && cekCategoryAxis == 6 && ctmCross == 3 && cssSmoothMarker == 4);

// The drawing is const, so the test also requires Series() and Subplots() to be readable on a
// const object.
TEST(ChartModelTest, NewDrawingHasChartDefaults) {
  const TSheetDrawing d;
  EXPECT_TRUE(d.Series().empty());
  EXPECT_TRUE(d.Subplots().empty());
  EXPECT_EQ(d.ChartType, sctUnknown);
  EXPECT_TRUE(d.ShowLegend);
  EXPECT_EQ(d.LegendPos, clpBottom);
  EXPECT_TRUE(d.DataTableShowKeys);
  EXPECT_EQ(d.GapWidth, 150);
  EXPECT_EQ(d.DoughnutHolePct, 75);
  EXPECT_EQ(d.DispBlanksAs, u"gap");
  EXPECT_EQ(d.ChartStyleId, 2);
  EXPECT_TRUE(d.PlotVisOnly);
  EXPECT_EQ(d.ViewRotX, 15);
  EXPECT_EQ(d.ViewRotY, 20);
  EXPECT_EQ(d.ViewPerspective, 30);
  EXPECT_TRUE(d.ViewRightAngleAxes);
  EXPECT_EQ(d.RadarStyle, crsMarker);
  EXPECT_EQ(d.ScatterStyle, cssLineMarker);
  EXPECT_EQ(d.StyleMarker, cmsDiamond);
  EXPECT_FLOAT_EQ(d.StyleMarkerSizePt, 5.0f);
  EXPECT_FALSE(d.ChartTitleFont.Assigned);
  EXPECT_FALSE(d.ChartLegendFont.Assigned);
  EXPECT_EQ(d.ChartAreaFill.Mode, cpmDefault);
  EXPECT_EQ(d.PlotAreaLine.Mode, cpmDefault);
  EXPECT_FALSE(d.TitleLayout.HasManual());
  EXPECT_EQ(d.PlotLabels, TSheetChartDataLabels{});

  // The three axes are "all zero but outside major tick marks".
  TSheetChartAxisInfo expected;
  // The one field set by hand; whatever else the comparison looks at must equal a freshly
  // constructed axis.
  expected.MajorTickMark = ctmOut;
  for (const TSheetChartAxisInfo* axis : {&d.ChartValueAxis, &d.ChartCatAxis, &d.ChartValueAxis2}) {
    EXPECT_EQ(*axis, expected);
    // Checked by name as well: expected takes its minor tick mark from the same defaults, so the
    // comparison above would still pass if that default changed.
    EXPECT_EQ(axis->MinorTickMark, ctmNone);
  }
}

TEST(ChartModelTest, HasManualNeedsOneOfTheFourValues) {
  // Set is a plain function pointer, which works because the lambdas below capture nothing.
  struct Case {
    const char* Name;
    void (*Set)(TSheetChartManualLayout&);
    bool Expected;
  };
  const Case cases[] = {
      {"automatic", [](TSheetChartManualLayout&) {}, false},
      {"overlay only", [](TSheetChartManualLayout& L) { L.Overlay = true; }, false},
      {"modes and target only",
       [](TSheetChartManualLayout& L) {
         L.XMode = clmEdge;
         L.Target = cltInner;
         // A number is stored but HasX stays false, so the layout must still count as automatic:
         // the flags decide, not the values.
         L.X = 0.5;
       },
       false},
      {"x", [](TSheetChartManualLayout& L) { L.HasX = true; }, true},
      {"y", [](TSheetChartManualLayout& L) { L.HasY = true; }, true},
      {"w", [](TSheetChartManualLayout& L) { L.HasW = true; }, true},
      {"h", [](TSheetChartManualLayout& L) { L.HasH = true; }, true},
  };
  for (const Case& c : cases) {
    // A new layout per case keeps a flag set by one case from making the next one pass.
    TSheetChartManualLayout layout;
    c.Set(layout);
    EXPECT_EQ(layout.HasManual(), c.Expected) << c.Name;
  }
}

TEST(ChartModelTest, SolidFillIsOpaqueWithoutPattern) {
  const TSheetChartFill red = TSheetChartFill::Solid(0x0000FF);  // red sits in the low byte
  EXPECT_EQ(red.Mode, cpmSolid);
  EXPECT_EQ(red.Color, 0x0000FFu);
  EXPECT_EQ(red.Alpha, 255);
  EXPECT_EQ(red.Pattern, scfpNone);
  EXPECT_EQ(red.BackColor, 0u);
}

TEST(ChartModelTest, FontColourDefaultsToNotGiven) {
  // Painters keep their own colour for $FFFFFFFF; black would be a real colour.
  EXPECT_EQ(TSheetChartFont{}.Color, ChartColorNotGiven);
  // The check above compares two names and would hold for whatever value they share; this one
  // fixes the value itself.
  EXPECT_EQ(ChartColorNotGiven, 0xFFFFFFFFu);
}

TEST(ChartModelTest, RecordsAreIndependentCopies) {
  TSheetChartSeries original;
  original.Title = u"Sales";
  original.Values = {1, 2, 3};
  original.Categories = {u"a", u"b", u"c"};
  original.Style.PointFills = {TSheetChartFill::Solid(0x123456)};

  TSheetChartSeries copy = original;
  // The copy is changed at several depths: an element, the vector's length, a string inside a
  // vector and a fill nested in the style. Sharing at one of these levels would show up in the
  // original.
  copy.Values[0] = 99;
  copy.Values.push_back(4);
  copy.Categories[1] = u"changed";
  copy.Style.PointFills[0].Color = 0;
  EXPECT_EQ(original.Values, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(original.Categories[1], u"b");
  EXPECT_EQ(original.Style.PointFills[0].Color, 0x123456u);

  TSheetChartSubplot group;
  group.Series = {original};
  TSheetChartSubplot groupCopy = group;
  // Repeats the check one level up, where the series are themselves elements of the copied group.
  groupCopy.Series[0].Values.clear();
  EXPECT_EQ(group.Series[0].Values.size(), 3u);
}

TEST(ChartModelTest, SetSeriesAndSubplotsKeepTheirOwnCopies) {
  TSheetDrawing d;
  d.Kind = sdkChart;
  std::vector<TSheetChartSeries> series(2);
  series[0].Values = {1, 2};
  series[0].PlotKind = sctColumn;
  series[1].Values = {3};
  series[1].PlotKind = sctLine;
  std::vector<TSheetChartSubplot> groups(2);
  groups[0].ChartType = sctColumn;
  groups[0].Series = {series[0]};
  groups[1].ChartType = sctLine;
  groups[1].Series = {series[1]};
  d.ChartType = sctCombo;
  d.SetSeries(series);
  d.SetSubplots(groups);

  // The caller's vectors change after the setters ran. Had the drawing kept references to them,
  // its first value would now read -1 instead of 1 and the line group would have lost its 3.
  series[0].Values[0] = -1;
  groups[1].Series[0].Values.clear();
  // ASSERT rather than EXPECT, since indexing a vector that is too short would be undefined
  // behaviour.
  ASSERT_EQ(d.Series().size(), 2u);
  EXPECT_EQ(d.Series()[0].Values[0], 1);
  ASSERT_EQ(d.Subplots().size(), 2u);
  EXPECT_EQ(d.Subplots()[1].Series[0].Values, std::vector<double>{3});
  EXPECT_EQ(d.Subplots()[1].Series[0].PlotKind, sctLine);
}

TEST(ChartModelTest, ChartWithoutSeriesIsWellDefined) {
  TSheetDrawing d;
  d.Kind = sdkChart;
  d.ChartType = sctPie;
  d.SetSeries({});
  d.SetSubplots({TSheetChartSubplot{}});  // a plot group that lost its series
  EXPECT_TRUE(d.Series().empty());
  ASSERT_EQ(d.Subplots().size(), 1u);
  EXPECT_TRUE(d.Subplots()[0].Series.empty());

  TSheetDrawingList list;
  // The list owns its own copy of d, so the checks below read the drawing back through the list.
  list.Add(std::make_unique<TSheetDrawing>(d));
  // Formula adjustment for inserts and for moves, then a row shift, each meet empty series here.
  // Only the drawing's survival and its empty series are checked, not its position.
  list.AdjustFormulas(u"Sheet1", true, true, 1, 3);
  list.AdjustFormulasForMove(u"Sheet1", true, false, 1, 2, 5);
  list.ShiftRows(1, -1);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_TRUE(list.GetItem(0)->Series().empty());
  EXPECT_TRUE(list.GetItem(0)->Subplots()[0].Series.empty());
}
