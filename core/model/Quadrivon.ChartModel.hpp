#pragma once
// The records that describe a chart: chart types, series with their cached values and source
// formulas, plot groups, axes, fonts, fills, strokes, manual layouts and data labels. A chart is
// a TSheetDrawing of kind sdkChart (Quadrivon.Drawing), which holds these records as fields.
//
// Every record is a plain value: copying one copies its texts and arrays. Words taken from
// DrawingML chart parts (axis positions, crossing words, trendline types) are kept as read.
// Colours are 0x00BBGGRR (red in the low byte), the encoding the grid canvas takes; sizes in
// points are floats; angles are whole degrees.

#include <cstdint>
#include <string>
#include <vector>

namespace Quadrivon {

// A chart colour, 0x00BBGGRR.
using TChartColor = uint32_t;
// The font colour that means "not given": the painter's colour applies.
constexpr TChartColor ChartColorNotGiven = 0xFFFFFFFFu;

enum TSheetChartType : uint8_t {
  sctUnknown,
  sctBar,
  sctColumn,
  sctLine,
  sctPie,
  sctArea,
  sctScatter,
  sctDoughnut,
  sctRadar,
  sctBubble,
  sctStock,
  sctCombo,
  sctOfPie,
  sctSurface
};
enum TSheetChartLayoutMode : uint8_t { clmFactor, clmEdge };
enum TSheetChartLayoutTarget : uint8_t { cltOuter, cltInner };
enum TSheetChartTickLblPos : uint8_t { ctlpNextTo, ctlpLow, ctlpHigh, ctlpNone };
enum TSheetChartRadarStyle : uint8_t { crsStandard, crsMarker, crsFilled };
enum TSheetChartScatterStyle : uint8_t { cssMarker, cssLine, cssLineMarker, cssSmooth, cssSmoothMarker };
enum TSheetChartGrouping : uint8_t { cgrpClustered, cgrpStacked, cgrpPercentStacked, cgrpStandard };
enum TSheetChartLegendPos : uint8_t { clpBottom, clpTop, clpLeft, clpRight, clpTopRight };
enum TChartElementKind : uint8_t { cekNone, cekChart, cekTitle, cekLegend, cekPlot, cekValueAxis, cekCategoryAxis };
enum TSheetChartTickMark : uint8_t { ctmNone, ctmIn, ctmOut, ctmCross };
enum TSheetChartMarkerSymbol : uint8_t {
  cmsAuto,
  cmsNone,
  cmsCircle,
  cmsSquare,
  cmsDiamond,
  cmsTriangle,
  cmsX,
  cmsStar,
  cmsPlus,
  cmsDot,
  cmsDash
};
enum TSheetChartPaintMode : uint8_t { cpmDefault, cpmNone, cpmSolid };
// Where data labels stand (DrawingML dLblPos); cdlpDefault when the file gives no position or
// one we do not know, which leaves the choice to the painter.
enum TSheetChartDataLabelPos : uint8_t {
  cdlpDefault,
  cdlpBestFit,
  cdlpCenter,
  cdlpInsideEnd,
  cdlpInsideBase,
  cdlpOutsideEnd,
  cdlpLeft,
  cdlpRight,
  cdlpTop,
  cdlpBottom
};
enum TSheetChartFillPattern : uint8_t {
  scfpNone,
  scfpLtDnDiag,
  scfpLtUpDiag,
  scfpHorz,
  scfpVert,
  scfpCross,
  scfpDiagCross,
  scfpPct50,
  scfpOther
};

// A DrawingML manualLayout. The default (all zero) means "automatic".
struct TSheetChartManualLayout {
  bool Overlay = false;  // drawn over the plot area instead of taking room from it
  bool HasX = false;
  bool HasY = false;
  bool HasW = false;
  bool HasH = false;
  double X = 0.0;  // fractions of the chart size
  double Y = 0.0;
  double W = 0.0;
  double H = 0.0;
  TSheetChartLayoutMode XMode = clmFactor;
  TSheetChartLayoutMode YMode = clmFactor;
  TSheetChartLayoutMode WMode = clmFactor;
  TSheetChartLayoutMode HMode = clmFactor;
  TSheetChartLayoutTarget Target = cltOuter;

  bool HasManual() const noexcept { return HasX || HasY || HasW || HasH; }
  friend bool operator==(const TSheetChartManualLayout&, const TSheetChartManualLayout&) = default;
};

// A pattern fill is Mode cpmSolid with a Pattern other than scfpNone; Color is then the
// foreground and BackColor the background. Alpha defaults to opaque so that a fill switched to
// cpmSolid without an alpha of its own is visible.
struct TSheetChartFill {
  TSheetChartPaintMode Mode = cpmDefault;
  TChartColor Color = 0;
  uint8_t Alpha = 255;  // 255 opaque, 0 fully transparent
  TSheetChartFillPattern Pattern = scfpNone;
  TChartColor BackColor = 0;

  static TSheetChartFill Solid(TChartColor AColor) noexcept { return {cpmSolid, AColor, 255, scfpNone, 0}; }
  friend bool operator==(const TSheetChartFill&, const TSheetChartFill&) = default;
};

struct TSheetChartStroke {
  TSheetChartPaintMode Mode = cpmDefault;
  TChartColor Color = 0;
  float WidthPt = 0.0f;  // 0: the painter's default width
  friend bool operator==(const TSheetChartStroke&, const TSheetChartStroke&) = default;
};

// When Assigned is false every other field is ignored and the painter's default font applies.
struct TSheetChartFont {
  bool Assigned = false;
  std::u16string Name;  // empty: the default chart font
  // A theme font as the file named it ("+mn-lt"), and the name it stood for when read: while Name
  // is still that name, writers name the theme font again.
  std::u16string ThemeFace;
  std::u16string ThemeFaceName;
  float SizePt = 0.0f;  // 0: the default size
  TChartColor Color = ChartColorNotGiven;
  bool Bold = false;
  bool Italic = false;
  TSheetChartStroke Outline;  // drawn around the glyphs
  TChartColor ShadowColor = 0;
  float ShadowDistPt = 0.0f;                      // 0: no shadow
  TSheetChartFillPattern FillPattern = scfpNone;  // hatch inside the glyphs
  TChartColor FillBackColor = 0;
  friend bool operator==(const TSheetChartFont&, const TSheetChartFont&) = default;
};

struct TSheetChartDataLabels {
  bool Assigned = false;  // labels were specified at all
  bool ShowLegendKey = false;
  bool ShowVal = false;
  bool ShowCatName = false;
  bool ShowSerName = false;
  bool ShowPercent = false;
  bool ShowBubbleSize = false;
  bool ShowLeaderLines = false;
  TSheetChartDataLabelPos Position = cdlpDefault;
  TSheetChartFont Font{};  // the labels' text
  friend bool operator==(const TSheetChartDataLabels&, const TSheetChartDataLabels&) = default;
};

// One run of a rich chart title.
struct TSheetChartTextRun {
  std::u16string Text;
  TSheetChartFont Font;
  friend bool operator==(const TSheetChartTextRun&, const TSheetChartTextRun&) = default;
};

struct TSheetChartAxisInfo {
  bool Deleted = false;  // the axis is hidden
  TSheetChartStroke Line;
  bool MajorGridlines = false;
  TSheetChartStroke MajorGridStroke;
  bool MinorGridlines = false;
  TSheetChartStroke MinorGridStroke;
  TSheetChartTickMark MajorTickMark = ctmNone;
  TSheetChartTickMark MinorTickMark = ctmNone;
  bool HasMin = false;
  bool HasMax = false;
  bool HasMajorUnit = false;
  double MinVal = 0.0;
  double MaxVal = 0.0;
  double MajorUnitVal = 0.0;
  TSheetChartFont Font;   // tick labels
  std::u16string NumFmt;  // number format of the tick labels; empty: automatic
  bool HasCrossBetween = false;
  bool CrossBetweenMidCat = false;  // "midCat" rather than "between"
  std::u16string Title;             // empty: no title
  // A title without text of its own (the program showing it writes its own words), or one whose
  // text is empty: each is written back so, where an empty Title alone would write no title.
  bool TitleAuto = false;
  bool HasEmptyTitle = false;
  TSheetChartFont TitleFont;
  bool HasTitleRotation = false;
  int32_t TitleRotation = 0;
  bool HasTickLabelRotation = false;
  int32_t TickLabelRotation = 0;
  TSheetChartTickLblPos TickLblPos = ctlpNextTo;
  std::u16string AxPos;    // "b", "l", "r" or "t"
  std::u16string Crosses;  // lower case as read: "autozero", "min", "max"
  bool HasMinorUnit = false;
  double MinorUnitVal = 0.0;
  TSheetChartManualLayout Layout;
  bool OrientationMaxMin = false;  // reversed axis
  friend bool operator==(const TSheetChartAxisInfo&, const TSheetChartAxisInfo&) = default;
};

struct TSheetChartSeriesStyle {
  TSheetChartFill Fill;    // bars, areas, slices and bubbles
  TSheetChartStroke Line;  // line of a line series, outline of a filled one
  TSheetChartMarkerSymbol Marker = cmsAuto;
  float MarkerSizePt = 0.0f;  // 0: the default size
  TSheetChartFill MarkerFill;
  TSheetChartStroke MarkerLine;
  bool Smooth = false;
  std::vector<TSheetChartFill> PointFills;      // by point index
  std::vector<TSheetChartStroke> PointStrokes;  // by point index
  friend bool operator==(const TSheetChartSeriesStyle&, const TSheetChartSeriesStyle&) = default;
};

// The cached arrays are what painters draw; the formulas (A1 ranges, optionally sheet-qualified
// and with a leading "=") are where the arrays are re-read from, and follow structural edits.
// An empty formula means the cached array has no source and is kept as it is. A series named by
// a cell keeps that cell in TitleFormula and the cell's text, as last read, in Title.
struct TSheetChartSeries {
  std::u16string Title;
  std::u16string TitleFormula;
  // Title is the name a reader gave a series its file left unnamed ("Series2"), for showing only.
  bool TitleInvented = false;
  std::vector<std::u16string> Categories;
  std::vector<double> Values;
  std::vector<double> XValues;  // scatter and bubble series
  std::vector<double> Sizes;    // bubble sizes
  std::vector<TChartColor> PointColors;
  bool ShowDataLabels = false;
  TSheetChartDataLabels Labels;
  TSheetChartType PlotKind = sctUnknown;  // type of the plot group the series belongs to
  std::u16string ValuesFormula;
  std::u16string CategoriesFormula;
  std::u16string XValuesFormula;
  std::u16string SizesFormula;
  TSheetChartSeriesStyle Style;
  int32_t Explosion = 0;  // percent of the radius
  bool InvertIfNegative = false;
  int32_t AxisGroup = 0;
  int32_t Idx = 0;
  int32_t Order = 0;
  bool HasTrendline = false;
  std::u16string TrendlineType;
  bool HasErrorBars = false;
  friend bool operator==(const TSheetChartSeries&, const TSheetChartSeries&) = default;
};

// One plot group of a chart.
struct TSheetChartSubplot {
  TSheetChartType ChartType = sctUnknown;
  bool Stacked = false;
  bool PercentStacked = false;
  std::vector<TSheetChartSeries> Series;
  int32_t GapWidth = 0;  // percent of a bar's width
  int32_t Overlap = 0;   // -100 to 100
  bool VaryColors = false;
  TSheetChartRadarStyle RadarStyle = crsStandard;
  TSheetChartScatterStyle ScatterStyle = cssMarker;
  TSheetChartGrouping Grouping = cgrpClustered;
  bool HasDropLines = false;
  bool HasHiLowLines = false;
  bool HasUpDownBars = false;
  friend bool operator==(const TSheetChartSubplot&, const TSheetChartSubplot&) = default;
};

// The axis a new chart starts with: everything off, outside major tick marks.
TSheetChartAxisInfo DefaultChartAxisInfo() noexcept;

// Whether a value axis shows major gridlines: those it was given, or, on an axis that says
// nothing of itself (one made here rather than read), the gridlines a new chart starts with. An
// axis read from a file without gridlines has none.
bool ChartValueAxisShowsGridlines(const TSheetChartAxisInfo& AAxis) noexcept;

}  // namespace Quadrivon
