#pragma once
// Chart painting on the grid canvas: the style of the chart being painted, the small primitives
// every chart painter shares (fonts, point-to-pixel conversion, text sizes and colours, series and
// point colours, hatched pattern fills, markers, legend keys, line clipping, number texts), the
// axes (value ranges, ticks, category positions, measuring and painting of axis lines, gridlines,
// tick marks, labels and titles), the chart's other elements (area, title, legend, data table,
// category labels), the plots of every chart type, and the whole chart: its layout, painting
// order, hit testing and selection frame.
//
// The style travels in a TChartPaintContext that the whole-chart painter builds once per chart and
// passes to every function that reads it; nothing here keeps state between calls, so charts may be
// painted on several threads at once as long as each has its own context and canvas.
//
// Units: pixels of the target for geometry, points for font sizes; colours 0x00BBGGRR. A null
// canvas paints nothing, and measures as if every text were empty. Nothing here raises.
//
// Values that are not finite or whose magnitude exceeds MaxChartAxisMagnitude are left out of
// every axis range; tick lists hold at most MaxChartAxisTicks regular ticks (plus the model's
// maximum where it is appended).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.ChartModel.hpp"
#include "Quadrivon.Drawing.hpp"
#include "Quadrivon.FormatSettings.hpp"
#include "Quadrivon.Grid.Renderer.hpp"
#include "Quadrivon.Grid.Types.hpp"
#include "Quadrivon.UiTheme.hpp"

namespace Quadrivon {

constexpr double MaxChartAxisMagnitude = 1e150;
constexpr int32_t MaxChartAxisTicks = 60;

struct TChartPaintStyle {
  std::u16string FontName;
  float TitlePt = 0;
  uint32_t TitleColor = 0;  // ChartColorNotGiven: not set
  bool TitleBold = false;
  float LabelPt = 0;
  uint32_t LabelColor = 0;
  float LegendPt = 0;
  uint32_t LegendColor = 0;
  bool HasGrid = false;
  uint32_t GridColor = 0;
  float GridWidth = 0;  // pixels
  bool HasBaseline = false;
  uint32_t BaselineColor = 0;
  float BaselineWidth = 0;  // pixels
  uint32_t AreaFill = 0;
  bool HasAreaBorder = false;
  uint32_t AreaBorder = 0;
  bool HasMin = false;
  bool HasMax = false;
  bool HasMajorUnit = false;
  double MinVal = 0;
  double MaxVal = 0;
  double MajorUnitVal = 0;
  int32_t HolePct = 0;
  int32_t FirstSliceAng = 0;
  std::vector<uint32_t> Palette;  // by series index; 0 stands for no colour
  bool HasCrossBetween = false;
  bool CrossBetweenMidCat = false;
  bool HasVertGrid = false;
  TSheetChartTickMark ValTick = ctmNone;
  TSheetChartTickMark CatTick = ctmNone;
  uint32_t AxisColor = 0;
  bool LockValueAxis = false;  // range fixed to LockMin..LockMax and the value axis not painted
  double LockMin = 0;
  double LockMax = 0;
  bool RadarFilled = false;
  std::u16string NumFmt;  // number format of value labels
  float DPI = 0;
};

// The style of one chart with the theme and regional settings it is painted with. The theme must
// outlive the context. Painters that need a variant of the style (a combo chart's locked value
// axis) copy the context and change the copy.
class TChartPaintContext {
 public:
  // The style of ADrawing (null: the theme's defaults) with the calling thread's active UI theme
  // and the current regional settings.
  TChartPaintContext(const TSheetDrawing* ADrawing, int32_t ADPI);
  TChartPaintContext(const TSheetDrawing* ADrawing, int32_t ADPI, const TQuadrivonUiTheme& ATheme,
                     const TFormatSettings& ASettings);

  TChartPaintStyle Style;

  const TQuadrivonUiTheme& Theme() const noexcept { return *FTheme; }
  const TFormatSettings& Settings() const noexcept { return FSettings; }

 private:
  const TQuadrivonUiTheme* FTheme;
  TFormatSettings FSettings;
};

using TChartTicks = std::vector<double>;

// Finite and not above MaxChartAxisMagnitude: the values that charts plot. Others are left out.
bool IsPlottableChartValue(double AValue) noexcept;

// ---- Style, fonts, sizes and colours ----

void BuildChartPaintStyle(const TSheetDrawing* ADrawing, int32_t ADPI, const TQuadrivonUiTheme& ATheme,
                          TChartPaintStyle& AStyle);
// Nothing unless AFont.Assigned; then its name, size and colour where given, and its bold always.
void ApplyChartFont(const TSheetChartFont& AFont, std::u16string& AName, float& ASizePt, uint32_t& AColor, bool& ABold);
// Whether a font of that family (or of its metric-compatible office substitute) is installed.
bool IsFontFaceAvailable(std::u16string_view AFaceName);
std::u16string ResolveChartFontName(std::u16string_view ARequested);
std::u16string ChartFontName(const TChartPaintContext& ACtx);
float ChartPtToPx(const TChartPaintContext& ACtx, float APt);
float ChartTitleFontPt(const TChartPaintContext& ACtx);
float ChartLabelFontPt(const TChartPaintContext& ACtx);
float ChartLegendFontPt(const TChartPaintContext& ACtx);
uint32_t ChartTitleColor(const TChartPaintContext& ACtx);
uint32_t ChartLabelColor(const TChartPaintContext& ACtx);
uint32_t ChartLegendColor(const TChartPaintContext& ACtx);
float ChartFontPtOrLabel(const TChartPaintContext& ACtx, const TSheetChartFont& AFont);
uint32_t ChartFontColorOrLabel(const TChartPaintContext& ACtx, const TSheetChartFont& AFont);
float AxisLabelPaddingPx(const TChartPaintContext& ACtx);
float AxisLabelGapPx(const TChartPaintContext& ACtx);
float ChartLabelLineHeight(const TChartPaintContext& ACtx, IGridCanvas* ACanvas);
float ChartTitleBandHeight(const TChartPaintContext& ACtx, IGridCanvas* ACanvas);
// Baseline and the middle of the capital letters of a legend line whose text starts at ATop.
void LegendTextMetrics(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, float ATop, float& ABaseline,
                       float& AMidY);

// ---- Series and point colours, markers ----

uint32_t ChartSeriesColor(const TChartPaintContext& ACtx, int32_t AIndex);
uint32_t SeriesFillColor(const TChartPaintContext& ACtx, const TSheetChartSeries& ASeries, int32_t AIndex);
uint32_t SeriesBackColor(const TChartPaintContext& ACtx, const TSheetChartSeries& ASeries, int32_t AIndex);
uint32_t SeriesLineColor(const TChartPaintContext& ACtx, const TSheetChartSeries& ASeries, int32_t AIndex);
float SeriesLineWidthPt(const TSheetChartSeries& ASeries);
bool SeriesLineVisible(const TSheetChartSeries& ASeries);
uint32_t SeriesPointColor(const TChartPaintContext& ACtx, const TSheetChartSeries& ASeries, int32_t APointIndex);
// False when the point (or series) outline is not drawn.
bool SeriesPointStroke(const TSheetChartSeries& ASeries, int32_t APointIndex, uint32_t& AColor, float& AWidthPt);
TSheetChartMarkerSymbol SeriesMarkerSymbol(const TSheetChartSeries& ASeries, TSheetChartType AChartType);
float SeriesMarkerRadiusPt(const TSheetChartSeries& ASeries, bool AForceAuto);
uint32_t SeriesMarkerFillColor(const TChartPaintContext& ACtx, const TSheetChartSeries& ASeries, int32_t AIndex);
void PaintMarker(IGridCanvas* ACanvas, float ACX, float ACY, float ARadius, uint32_t AColor,
                 TSheetChartMarkerSymbol ASymbol);

// ---- Pattern fills and line clipping ----

// Hatches the rectangle with AFill's pattern (its background is the caller's). Only the part of
// the rectangle inside the canvas's clip is worked on (see IGridClipBounds).
void PaintFillPattern(IGridCanvas* ACanvas, float ALeft, float ATop, float ARight, float ABottom,
                      const TSheetChartFill& AFill);
// Hatches the quadrilateral of the four corners, in order, with downward (or, for scfpLtUpDiag,
// upward) diagonals.
void PaintQuadFillPattern(IGridCanvas* ACanvas, float AX1, float AY1, float AX2, float AY2, float AX3, float AY3,
                          float AX4, float AY4, const TSheetChartFill& AFill);
void FillSeriesRect(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, float ALeft, float ATop, float ARight,
                    float ABottom, const TSheetChartSeries& ASeries, int32_t AIndex);
// Cuts the segment to the rectangle; false when nothing of it is inside.
bool ClipSegmentToRect(float& AX1, float& AY1, float& AX2, float& AY2, float AClipLeft, float AClipTop,
                       float AClipRight, float AClipBottom);
void DrawClippedLine(IGridCanvas* ACanvas, float AX1, float AY1, float AX2, float AY2, float AClipLeft, float AClipTop,
                     float AClipRight, float AClipBottom, uint32_t AColor, float AWidth);
// Cuts the segment to the convex quadrilateral of the four corners (in painting order).
bool ClipSegmentToQuad(float& AX1, float& AY1, float& AX2, float& AY2, float AQX1, float AQY1, float AQX2, float AQY2,
                       float AQX3, float AQY3, float AQX4, float AQY4);

// ---- Legend keys and small helpers ----

bool LegendKeyIsLine(const TSheetChartSeries& ASeries, TSheetChartType AChartType);
float LegendKeyWidth(const TSheetChartSeries& ASeries, TSheetChartType AChartType);
// 0 box or line with diamond, 1 line only, 2 circle, 3 diamond.
int32_t LegendKeyKind(const TSheetChartSeries& ASeries, TSheetChartType AChartType);
void PaintLegendKey(IGridCanvas* ACanvas, float AX, float ACY, float ASize, uint32_t AColor, bool AIsLine,
                    float ALineWidth, int32_t AKind);
bool IsXYChartType(TSheetChartType AChartType);
void Inset3DPlotRect(TGridRect& ARect);
// Perceived brightness 0..255.
int32_t ColorLuminance(uint32_t AColor);

// ---- Number texts ----

// A tick or value label: through the style's number format when it has one, else the general
// number text. AReference (the axis maximum) is accepted for callers that pass it.
std::u16string FormatAxisValue(const TChartPaintContext& ACtx, double AValue, double AReference);
// "#,##0.00" from 100 on, "0.##" from 1 on, "0.####" below, "0" for zero, with the regional
// separators.
std::u16string FormatPlainAxisNumber(const TChartPaintContext& ACtx, double AValue);
// "$" and the value in "#,##0", or in "#,##0.00" when it is not within 0.05 of a whole number.
std::u16string FormatCurrencyLabel(const TChartPaintContext& ACtx, double AValue);
bool IsPercentFormat(std::u16string_view AFormat);

// The box shown where a drawing or a chart has nothing paintable.
void PaintDrawingPlaceholder(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TGridRect& ARect,
                             std::u16string_view ACaption);

// ---- Axis ranges and ticks ----

// Over every plottable value; a degenerate or empty range is widened by 1 on both sides.
void SeriesValueRange(const std::vector<TSheetChartSeries>& ASeries, double& AMin, double& AMax);
void SeriesXYRanges(const std::vector<TSheetChartSeries>& ASeries, double& AXMin, double& AXMax, double& AYMin,
                    double& AYMax);
void IncludeZero(double& AMin, double& AMax);
double NiceNumber(double AX, bool ARoundIt);
// ATickCount below 1 chooses a count from the range.
void AutoValueTicks(const TChartPaintContext& ACtx, double AMin, double AMax, int32_t ATickCount, TChartTicks& ATicks);
// AutoValueTicks, or the ticks of the style's minimum, maximum and major unit where it has them.
void ValueAxisTicks(const TChartPaintContext& ACtx, double AMin, double AMax, int32_t ATickCount, TChartTicks& ATicks);
void RadarAxisTicks(const TChartPaintContext& ACtx, double AMin, double AMax, TChartTicks& ATicks);
// Stacked: positive values stack upwards and negative values downwards from 0, each point
// position on its own; the range runs from the lowest negative sum to the highest positive sum.
void ComputeValueAxis(const TChartPaintContext& ACtx, const std::vector<TSheetChartSeries>& ASeries, bool AStacked,
                      TChartTicks& ATicks, double& AMin, double& AMax);
// The lowest sum of the negative values (0 when none) and the highest sum of the positive values
// (0 when none) over the point positions of stacked series.
void StackedValueRange(const std::vector<TSheetChartSeries>& ASeries, double& AMin, double& AMax);

// ---- Categories ----

// The category labels of a chart: those of its first series, or its value numbers; a missing or
// empty label is its 1-based number.
std::vector<std::u16string> ChartCategoryLabels(const TSheetDrawing& ADrawing);
bool CategoriesOnTicks(const TChartPaintContext& ACtx, TSheetChartType AChartType);
float CategorySlotWidth(const TChartPaintContext& ACtx, const TSheetDrawing& ADrawing, const TGridRect& APlot,
                        int32_t ACount);
float CategoryPosition(const TGridRect& ARect, int32_t AIndex, int32_t ACount, bool AOnTicks);
bool CategoryLabelsCrowded(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetDrawing& ADrawing,
                           const TGridRect& APlot);
int32_t CategoryLabelRotation(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetDrawing& ADrawing,
                              const TSheetChartAxisInfo& AAxis, const TGridRect& APlot, bool AAllowAuto);
int32_t AxisTitleRotation(const TSheetChartAxisInfo& AAxis, bool AVertical);

// ---- Measuring ----

float ValueAxisLabelWidth(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TChartTicks& ATicks);
float CategoryAxisLabelWidth(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetDrawing& ADrawing);
float ValueAxisEndOverhang(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TChartTicks& ATicks);
float CategoryAxisBandHeight(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetDrawing& ADrawing,
                             int32_t ARotation);
float CategoryTickBandPx(const TChartPaintContext& ACtx);
float AxisTickLengthPx(const TChartPaintContext& ACtx);
float AxisLineWidth(const TChartPaintContext& ACtx);
float VerticalAxisTitleWidth(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetChartAxisInfo& AAxis,
                             bool AVertical);
float HorizontalAxisTitleHeight(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetChartAxisInfo& AAxis,
                                bool AVertical);

// ---- Painting ----

void PaintAxisTitle(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetChartAxisInfo& AAxis,
                    const TGridRect& ARect, bool AVertical);
void PaintVerticalAxisTick(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, float AX, float AY, float ALength,
                           TSheetChartTickMark AMark, uint32_t AColor);
void PaintHorizontalAxisTick(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, float AX, float AY, float ALength,
                             TSheetChartTickMark AMark, uint32_t AColor);
// The value axis at the left of the plot: AMin and AMax become the axis range and APlot.Left the
// axis line, or (with the style's LockValueAxis) the locked range with nothing painted.
void PaintValueAxis(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, TGridRect& APlot, double& AMin, double& AMax);
// The value axis of ticks already worked out (the first and last are the range), painted as
// PaintValueAxis does; nothing with fewer than two ticks. Ignores the style's lock.
void PaintValueAxisTicks(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, TGridRect& APlot,
                         const TChartTicks& ATicks);
void PaintVerticalGridlines(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TGridRect& APlot, double AMin,
                            double AMax, const TChartTicks& ATicks);
void PaintHorizontalValueLabels(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TGridRect& APlot,
                                double AMin, double AMax, const TChartTicks& ATicks, float ALabelTop,
                                float ALabelBottom);
void PaintHorizontalValueAxis(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetDrawing& ADrawing,
                              const TGridRect& APlot, float ALabelTop, float ALabelBottom);
// Category labels of a bar chart, the first category at the bottom.
void PaintVerticalCategoryLabels(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetDrawing& ADrawing,
                                 const TGridRect& APlot, const TGridRect& ALabelRect);

// ---- Chart area, title, legend, data table and category labels ----

void PaintChartArea(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TGridRect& ARect, bool ARounded);
// AHAlign, AVAlign: 0 left or top, 1 centre, 2 right or bottom. AFont, when assigned, overrides
// the name, size, colour and bold given; its shadow and outline apply whether assigned or not.
void DrawChartText(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, std::u16string_view AText, float ALeft,
                   float ATop, float ARight, float ABottom, const TSheetChartFont& AFont, uint32_t AColor,
                   std::u16string_view AFontName, float ASizePt, bool ABold, int32_t AHAlign, int32_t AVAlign);
void PaintChartTitle(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetDrawing& ADrawing,
                     const TGridRect& ARect);
// Entries run from ATop down to ABottom (vertical) or in centred rows (AHorizontal).
void PaintChartLegend(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetDrawing& ADrawing,
                      const TGridRect& ALegendRect, float ATop, float ABottom, bool AHorizontal);
// The first series only: a row of categories above a row of values, one column per value.
void PaintChartDataTable(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetDrawing& ADrawing,
                         const TGridRect& APlotRect, const TGridRect& ATableRect);
void PaintCategoryAxisLabels(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetDrawing& ADrawing,
                             const TGridRect& APlotRect, float ABandTop, float ABandBottom);
// The colour seen through a layer of AAlpha (255 opaque) over white.
uint32_t BlendWithWhite(uint32_t AColor, uint8_t AAlpha) noexcept;

// ---- Plots ----
// Each paints the plot of one chart type (or of one subplot of a combo chart) into the plot box,
// which for axis charts includes the band of the value labels. Charts without data show the
// placeholder box. Values that are not plottable (IsPlottableChartValue) are left out.

// Stacked: positive values stack away from the zero line on one side and negative values on the
// other, each on its own running sum.
void PaintBarChart(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const std::vector<TSheetChartSeries>& ASeries,
                   const TGridRect& APlotRect, bool AHorizontal, bool AStacked, int32_t AGapWidth, int32_t AOverlap);
void PaintBar3DChart(const TChartPaintContext& ACtx, IGridCanvas* ACanvas,
                     const std::vector<TSheetChartSeries>& ASeries, const TGridRect& APlotRect, bool AHorizontal,
                     bool AStacked, int32_t AGapWidth, int32_t AOverlap, int32_t ARotX, int32_t ARotY);
// A box seen from the front with its depth running by (ADX, ADY): side, top and front faces.
void PaintBox3D(IGridCanvas* ACanvas, float ALeft, float ATop, float ARight, float ABottom, float ADX, float ADY,
                uint32_t AColor, const TSheetChartFill& AFill);
// Rotations in degrees (the drawing's view rotations); the offset of the back face from the front.
void Bar3DDepthOffset(int32_t ARotX, int32_t ARotY, float ADepth, float& ADX, float& ADY) noexcept;
// Each colour byte times AFactor, rounded halves to even and clamped to 0..255.
uint32_t ShadeColor(uint32_t AColor, double AFactor) noexcept;
void FillQuad(IGridCanvas* ACanvas, float AX1, float AY1, float AX2, float AY2, float AX3, float AY3, float AX4,
              float AY4, uint32_t AColor);

void PaintLineChart(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const std::vector<TSheetChartSeries>& ASeries,
                    const TGridRect& APlotRect);
void PaintAreaChart(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const std::vector<TSheetChartSeries>& ASeries,
                    const TGridRect& APlotRect);
void PaintScatterChart(const TChartPaintContext& ACtx, IGridCanvas* ACanvas,
                       const std::vector<TSheetChartSeries>& ASeries, const TGridRect& APlotRect);
void PaintBubbleChart(const TChartPaintContext& ACtx, IGridCanvas* ACanvas,
                      const std::vector<TSheetChartSeries>& ASeries, const TGridRect& APlotRect);
void PaintRadarChart(const TChartPaintContext& ACtx, IGridCanvas* ACanvas,
                     const std::vector<TSheetChartSeries>& ASeries, const TGridRect& APlotRect);
// Series 1 and 2 are the high and low values, 3 and 4 (when present) the open and close ticks.
void PaintStockChart(const TChartPaintContext& ACtx, IGridCanvas* ACanvas,
                     const std::vector<TSheetChartSeries>& ASeries, const TGridRect& APlotRect);

// How a pie stands in its box and where its labels may go. A pie whose plot area the file placed
// by hand fills that box (Fill); otherwise it keeps a margin inside it and may shrink to make room
// for labels outside it. Labels outside the pie stay within LabelArea (the box when empty).
struct TPieFrame {
  bool Fill = false;
  TGridRect LabelArea;
};

// Only the first series is shown; slices run clockwise from the style's first-slice angle. Labels
// show what the series' labels ask for (category and value when they say nothing) where they ask;
// labels left to us (best fit) stand inside their slices where they fit and outside, spread
// apart, where they do not.
void PaintPieChart(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const std::vector<TSheetChartSeries>& ASeries,
                   const TGridRect& APlotRect, bool ADoughnut, const TPieFrame& AFrame = {});
void PaintPie3DChart(const TChartPaintContext& ACtx, IGridCanvas* ACanvas,
                     const std::vector<TSheetChartSeries>& ASeries, const TGridRect& APlotRect, int32_t ARotX,
                     const TPieFrame& AFrame = {});

// One slice of a 3-D pie: angles in radians, clockwise on screen from the positive x axis.
struct TPieSlice {
  double Start = 0;
  double Sweep = 0;
  uint32_t Color = 0;
};
// The colour of the slice that covers AAngle; the last slice's colour when none does (0 for none).
uint32_t PieSliceColorAt(const std::vector<TPieSlice>& ASlices, double AAngle) noexcept;

// ---- The whole chart: layout, painting order, hit testing ----

// Rectangles in pixels of the target; an element that is absent keeps the initial rectangle (the
// chart rectangle, or zero for the two axis titles) and its flag is false.
struct TChartLayout {
  TGridRect Chart;
  TGridRect Title;
  TGridRect Legend;
  TGridRect DataTable;
  TGridRect Plot;  // the plot area proper, without the axis bands
  TGridRect ValueAxis;
  TGridRect CategoryAxis;
  TGridRect ValueAxisTitle;
  TGridRect CategoryAxisTitle;
  bool HasTitle = false;
  bool HasLegend = false;
  bool HasDataTable = false;
  bool HasValueAxis = false;
  bool HasCategoryAxis = false;
  bool HasValueAxisTitle = false;
  bool HasCategoryAxisTitle = false;
  bool HasPlot = false;
  bool SwappedAxes = false;  // horizontal bars: categories down the left, values along the bottom
};

void InitChartLayout(const TGridRect& ARect, TChartLayout& ALayout);
// Without a canvas every text size is estimated from the context's DPI. A null drawing or one that
// is not a chart gives the initial layout.
void ComputeChartLayout(const TChartPaintContext& ACtx, const TSheetDrawing* ADrawing, const TGridRect& ARect,
                        IGridCanvas* ACanvas, TChartLayout& ALayout);
// The same with the drawing's style at ADPI, the active UI theme and the current regional settings.
void ComputeChartLayout(const TSheetDrawing* ADrawing, const TGridRect& ARect, IGridCanvas* ACanvas, int32_t ADPI,
                        TChartLayout& ALayout);
void PaintChart(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetDrawing* ADrawing,
                const TGridRect& ARect);
void PaintChart(IGridCanvas* ACanvas, const TSheetDrawing* ADrawing, const TGridRect& ARect, int32_t ADPI);
void PaintChartPlot(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, TSheetChartType AChartType, bool AStacked,
                    const std::vector<TSheetChartSeries>& ASeries, const TGridRect& APlotRect, int32_t AGapWidth,
                    int32_t AOverlap, bool AIs3D, int32_t ARotX, int32_t ARotY);
// Title, legend, value axis, category axis, plot, in that order; cekChart when none holds the point.
TChartElementKind HitTestChartElement(const TChartLayout& ALayout, float AX, float AY) noexcept;
// The two-colour selection frame around the element; ATheme null: the active UI theme.
void PaintChartElementChrome(IGridCanvas* ACanvas, const TChartLayout& ALayout, TChartElementKind AElement,
                             const TQuadrivonUiTheme* ATheme = nullptr);
std::u16string ChartElementDisplayName(TChartElementKind AElement);
// A DefaultRect moved and sized by the manual layout, fractions taken of AChartRect.
TGridRect ApplyManualLayout(const TGridRect& AChartRect, const TGridRect& ADefaultRect,
                            const TSheetChartManualLayout& AManual) noexcept;

// Legend entries and their measurement, shared by the layout and the legend painter.
bool LegendUsesCategories(const TSheetDrawing& ADrawing);
int32_t LegendEntryCount(const TSheetDrawing& ADrawing, bool AUseCategories);
std::u16string LegendEntryText(const TSheetDrawing& ADrawing, int32_t AIndex, bool AUseCategories);
float LegendRowHeight(const TChartPaintContext& ACtx, IGridCanvas* ACanvas);
float LegendEntryGap(const TChartPaintContext& ACtx);
float LegendTextGap(const TChartPaintContext& ACtx);
void MeasureLegendEntries(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetDrawing& ADrawing,
                          bool AUseCategories, int32_t ACount, std::vector<float>& AWidths);
// Entries in rows of equal count (the last may hold fewer), as few rows as keep every row within
// AAvail; one row when all fit, and one entry per row at most.
void BreakLegendRows(const std::vector<float>& AWidths, int32_t ACount, float AAvail, float AGap,
                     std::vector<int32_t>& ARowStarts, std::vector<int32_t>& ARowCounts, int32_t& ARowCount);
float MeasureLegendBandHeight(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetDrawing& ADrawing,
                              float AAvailWidth);
float MeasureSideLegendWidth(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetDrawing* ADrawing);

}  // namespace Quadrivon
