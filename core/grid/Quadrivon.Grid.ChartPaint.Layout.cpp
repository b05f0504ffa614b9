// The whole chart: legend entries and their measurement, the layout of the chart's elements, the
// painting order, the plot dispatcher, hit testing and the selection frame.

#include <algorithm>
#include <cmath>

#include "Quadrivon.Grid.ChartPaint.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

// ---- Legend entries ----

namespace {

bool IsPieLegendType(TSheetChartType AType) { return AType == sctPie || AType == sctDoughnut || AType == sctOfPie; }
// The side and band positions do not overlap, so at most one of the two layouts applies. The top
// right position is laid out like the right one.
bool IsSideLegend(TSheetChartLegendPos APos) { return APos == clpLeft || APos == clpRight || APos == clpTopRight; }
bool IsBandLegend(TSheetChartLegendPos APos) { return APos == clpBottom || APos == clpTop; }

// Series and category counts come from the file; limiting them here keeps the signed 32-bit
// indices used by the legend code from wrapping.
int32_t ClampedCount(size_t ACount) { return static_cast<int32_t>(std::min<size_t>(ACount, INT32_MAX)); }

float LegendKeyWidthOf(const TSheetDrawing& ADrawing, int32_t AIndex, bool AUseCategories) {
  // Has to stay equal to the default key width of the painted legend entry, since category entries
  // do not measure a key of their own.
  if (AUseCategories) return 8;
  return LegendKeyWidth(ADrawing.Series()[static_cast<size_t>(AIndex)], ADrawing.ChartType);
}

}  // namespace

// A pie or doughnut shows one legend entry per slice, named by the first series' categories.
// Without categories it falls back to one entry per series, like the other chart types.
bool LegendUsesCategories(const TSheetDrawing& ADrawing) {
  return IsPieLegendType(ADrawing.ChartType) && !ADrawing.Series().empty() &&
         !ADrawing.Series().front().Categories.empty();
}

int32_t LegendEntryCount(const TSheetDrawing& ADrawing, bool AUseCategories) {
  if (!AUseCategories) return ClampedCount(ADrawing.Series().size());
  return ADrawing.Series().empty() ? 0 : ClampedCount(ADrawing.Series().front().Categories.size());
}

// Looks up a category or series title, where an index out of range or an empty name leads to a
// numbered name. The number counts from 1, so index 2 gives "Series3"; adding in 64 bits keeps the
// largest index from overflowing. The same text is used for measuring and painting.
std::u16string LegendEntryText(const TSheetDrawing& ADrawing, int32_t AIndex, bool AUseCategories) {
  std::u16string text;
  const auto index = static_cast<size_t>(std::max(AIndex, 0));
  if (AUseCategories) {
    if (!ADrawing.Series().empty() && index < ADrawing.Series().front().Categories.size())
      text = ADrawing.Series().front().Categories[index];
  } else if (index < ADrawing.Series().size()) {
    text = ADrawing.Series()[index].Title;
  }
  return text.empty() ? u"Series" + IntToText(int64_t{AIndex} + 1) : text;
}

// Shared by the measurement and both legend painters, so the reserved height and the painted rows
// agree. Without a canvas, or with a very small font, a row is 13 pixels: the minimum of 11 plus
// 2.
float LegendRowHeight(const TChartPaintContext& ACtx, IGridCanvas* ACanvas) {
  const float height = ACanvas ? ACanvas->TextHeight(ChartFontName(ACtx), ChartLegendFontPt(ACtx), false) : 0.0f;
  return std::max(height, 11.0f) + 2;
}

float LegendEntryGap(const TChartPaintContext& ACtx) { return std::max(ChartPtToPx(ACtx, 11), 12.0f); }
float LegendTextGap(const TChartPaintContext& ACtx) { return std::max(ChartPtToPx(ACtx, 6), 6.0f); }

// Fills AWidths with exactly ACount values (none for a negative count), made of key, gap and text.
// Positions past the entries the drawing really has stay 0, so callers may index by ACount without
// a further check.
void MeasureLegendEntries(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetDrawing& ADrawing,
                          bool AUseCategories, int32_t ACount, std::vector<float>& AWidths) {
  AWidths.assign(static_cast<size_t>(std::max(ACount, 0)), 0.0f);
  const std::u16string font = ChartFontName(ACtx);
  const float pt = ChartLegendFontPt(ACtx), gap = LegendTextGap(ACtx);
  const int32_t available = LegendEntryCount(ADrawing, AUseCategories);
  for (int32_t i = 0; i < ACount && i < available; ++i) {
    const float text = ACanvas ? ACanvas->TextWidth(LegendEntryText(ADrawing, i, AUseCategories), font, pt, false) : 0;
    AWidths[static_cast<size_t>(i)] = LegendKeyWidthOf(ADrawing, i, AUseCategories) + gap + text;
  }
}

// Splits the legend into rows of equal entry count, not equal width, with the last row taking the
// remainder. It looks for the fewest rows whose entries fit AAvail. On return ARowStarts and
// ARowCounts have ARowCount elements, and with no entries all three are empty or 0.
void BreakLegendRows(const std::vector<float>& AWidths, int32_t ACount, float AAvail, float AGap,
                     std::vector<int32_t>& ARowStarts, std::vector<int32_t>& ARowCounts, int32_t& ARowCount) {
  ARowStarts.clear();
  ARowCounts.clear();
  ARowCount = 0;
  const int64_t n = std::min<int64_t>(std::max(ACount, 0), static_cast<int64_t>(AWidths.size()));
  if (n < 1) return;
  // Run widths from prefix sums: entries a..b-1 take prefix[b] - prefix[a] plus the gaps between.
  std::vector<double> prefix(static_cast<size_t>(n) + 1, 0.0);
  for (int64_t i = 0; i < n; ++i)
    prefix[static_cast<size_t>(i) + 1] = prefix[static_cast<size_t>(i)] + AWidths[static_cast<size_t>(i)];
  // The width of a run in constant time, so trying many row counts stays fast on long legends.
  // AEnd is exclusive and must be greater than AFirst, or the gap count would turn negative.
  const auto run = [&](int64_t AFirst, int64_t AEnd) {
    return prefix[static_cast<size_t>(AEnd)] - prefix[static_cast<size_t>(AFirst)] +
           AGap * static_cast<double>(AEnd - AFirst - 1);
  };
  int64_t rows = 1;
  if (run(0, n) > AAvail) {
    // How many entries fit in the first row. It starts at 1 even if the first entry alone is too
    // wide, which also keeps the division below from dividing by zero.
    int64_t fit = 1;
    while (fit < n && run(0, fit + 1) <= AAvail) ++fit;
    // Fewer rows than this would put more entries in the first row than fit there, so the search
    // can begin here. With 10 entries of which 4 fit, it starts at 3 rows. The minimum with n
    // covers a single entry that is too wide.
    rows = std::min(n, std::max<int64_t>(2, (n + fit - 1) / fit));
    // Rows grow until chunks of ceil(n / rows) entries all fit. Whether they fit depends only on
    // the chunk size, so rows that give a chunk size already refused are skipped.
    while (rows < n) {
      // The number of entries in a full row, rounded up: 10 entries in 3 rows make 4.
      const int64_t per = (n + rows - 1) / rows;
      bool fits = true;
      // Half a pixel of excess is accepted, so rounding in the measured widths does not force
      // another row.
      for (int64_t first = 0; first < n && fits; first += per)
        fits = run(first, std::min(n, first + per)) <= AAvail + 0.5;
      if (fits) break;
      // Jumps straight to the row count that makes a row one entry shorter: for n = 10 and a
      // refused size of 4, (10 + 2) / 3 = 4 rows of up to 3. The loop ends at n rows at the
      // latest, one entry each, even if an entry is still too wide.
      rows = per <= 1 ? n : std::max(rows + 1, (n + per - 2) / (per - 1));
    }
  }
  const int64_t per = (n + rows - 1) / rows;
  // The last row takes what is left, so 10 entries in rows of 4 give counts of 4, 4 and 2. The
  // test on i * per keeps an empty row from being stored.
  for (int64_t i = 0; i < rows && i * per < n; ++i) {
    ARowStarts.push_back(static_cast<int32_t>(i * per));
    ARowCounts.push_back(static_cast<int32_t>(std::min(per, n - i * per)));
  }
  ARowCount = static_cast<int32_t>(ARowStarts.size());
}

// Gives the height to reserve for a legend above or below the plot, found by breaking the entries
// into rows just as the painter does. It is 0 when there is nothing to show.
float MeasureLegendBandHeight(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetDrawing& ADrawing,
                              float AAvailWidth) {
  if (!ADrawing.ShowLegend || ADrawing.Series().empty()) return 0;
  const bool useCategories = LegendUsesCategories(ADrawing);
  const int32_t count = LegendEntryCount(ADrawing, useCategories);
  if (count < 1) return 0;
  std::vector<float> widths;
  MeasureLegendEntries(ACtx, ACanvas, ADrawing, useCategories, count, widths);
  std::vector<int32_t> starts, counts;
  int32_t rows = 0;
  BreakLegendRows(widths, count, std::max(40.0f, AAvailWidth - 8), LegendEntryGap(ACtx), starts, counts, rows);
  // Room is given to at most 4 rows, so a long legend cannot squeeze out the plot: 6 rows of 13
  // pixels still get 4 * 13 + 6 = 58. The painter leaves out rows that do not fit.
  return static_cast<float>(std::clamp(rows, 1, 4)) * LegendRowHeight(ACtx, ACanvas) + 6;
}

// A legend at the side is as wide as its widest entry plus a margin, and at least 72 pixels.
// Without a canvas, a drawing or entries there is nothing to measure and it answers 90.
float MeasureSideLegendWidth(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetDrawing* ADrawing) {
  if (!ACanvas || !ADrawing || ADrawing->Series().empty()) return 90;
  const bool useCategories = LegendUsesCategories(*ADrawing);
  const int32_t count = LegendEntryCount(*ADrawing, useCategories);
  if (count < 1) return 90;
  std::vector<float> widths;
  MeasureLegendEntries(ACtx, ACanvas, *ADrawing, useCategories, count, widths);
  // At least one entry is certain after the check above, so the maximum exists and may be
  // dereferenced.
  const float widest = *std::max_element(widths.begin(), widths.end());
  return std::max(72.0f, widest + std::max(ChartPtToPx(ACtx, 10), 12.0f));
}

// ---- Layout ----

void InitChartLayout(const TGridRect& ARect, TChartLayout& ALayout) {
  // Starting from a fresh layout clears what an earlier computation left in a reused one.
  ALayout = TChartLayout{};
  ALayout.Chart = ARect;
  // The rectangles set here begin as the whole chart, not as empty ones. A rectangle therefore
  // says nothing about whether its element exists; test the matching Has flag first, as the hit
  // test does.
  ALayout.Title = ARect;
  ALayout.Legend = ARect;
  ALayout.DataTable = ARect;
  ALayout.Plot = ARect;
  ALayout.ValueAxis = ARect;
  ALayout.CategoryAxis = ARect;
}

TGridRect ApplyManualLayout(const TGridRect& AChartRect, const TGridRect& ADefaultRect,
                            const TSheetChartManualLayout& AManual) noexcept {
  const double chartW = AChartRect.Width(), chartH = AChartRect.Height();
  double x = ADefaultRect.Left, y = ADefaultRect.Top, w = ADefaultRect.Width(), h = ADefaultRect.Height();
  // Fractions from a file may be anything: positions stay within the chart (offsets within one
  // chart size either way), sizes within the chart, and a negative size counts as not given.
  auto position = [](double AValue, TSheetChartLayoutMode AMode) {
    // Clamping lets a value that is not a number pass through, which is why the finished rectangle
    // is still tested for finite values further down.
    return std::clamp(AValue, AMode == clmEdge ? 0.0 : -1.0, 1.0);
  };
  if (AManual.HasX)
    x = AManual.XMode == clmEdge ? AChartRect.Left + chartW * position(AManual.X, clmEdge)
                                 : ADefaultRect.Left + ADefaultRect.Width() * position(AManual.X, clmFactor);
  if (AManual.HasY)
    y = AManual.YMode == clmEdge ? AChartRect.Top + chartH * position(AManual.Y, clmEdge)
                                 : ADefaultRect.Top + ADefaultRect.Height() * position(AManual.Y, clmFactor);
  // In edge mode W names the right edge and not a width, so x must be settled first. With a chart
  // at 100 that is 400 wide, an edge X of 0.25 gives x = 200 and an edge W of 0.75 a right edge of
  // 400, so w = 200. Otherwise W is a share of the chart's width. H works the same way with y.
  if (AManual.HasW && AManual.W >= 0)
    w = AManual.WMode == clmEdge ? AChartRect.Left + chartW * std::min(AManual.W, 1.0) - x
                                 : chartW * std::min(AManual.W, 1.0);
  if (AManual.HasH && AManual.H >= 0)
    h = AManual.HMode == clmEdge ? AChartRect.Top + chartH * std::min(AManual.H, 1.0) - y
                                 : chartH * std::min(AManual.H, 1.0);
  // Fractions from a file may be anything; a rectangle that is not a number is the default.
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h)) return ADefaultRect;
  // An edge size can end to the left of or above the start, as with X at 0.5 and W at 0.25, which
  // makes the size negative. The minimum of 4 turns that into a small but properly ordered
  // rectangle.
  w = std::max(w, 4.0);
  h = std::max(h, 4.0);
  return TGridRect::Create(static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + w),
                           static_cast<float>(y + h));
}

namespace {

// Only these types get axis bands in the layout. Pies, doughnuts, radar and stock charts fall to
// the default and use the whole frame for their plot.
bool IsAxisChartType(TSheetChartType AType) {
  switch (AType) {
    case sctBar:
    case sctColumn:
    case sctLine:
    case sctArea:
    case sctScatter:
    case sctBubble:
    case sctCombo: return true;
    default: return false;
  }
}

bool IsDataTableChartType(TSheetChartType AType) { return AType != sctBar && IsAxisChartType(AType); }

bool FirstSeriesHasValues(const TSheetDrawing& ADrawing) {
  return !ADrawing.Series().empty() && !ADrawing.Series().front().Values.empty();
}

// The sizes the layout is made of, measured through the canvas or estimated from the DPI.
struct TLayoutBands {
  float Dpi = 96;
  // All sizes here are pixels. TitleH is the height of the title itself, TitleSpace what the plot
  // gives up for it; they differ for an overlaid title, which takes no room.
  float TitleH = 0, LabelH = 0, TitleSpace = 0;
  float DataH = 0, KeyW = 0;
  // At most one of these is set. An overlaid legend sets neither, yet the layout's HasLegend is
  // still true, so it is placed without taking room from the plot.
  bool SideLegend = false, BandLegend = false;
  float LegendW = 0, BandH = 0;
  // Named by place more than by meaning: AxisW and LeftTitleW lie side by side on the left, CatH
  // and BottomTitleH one above the other at the bottom. For horizontal bars the two axes change
  // places, but these fields keep their position.
  float CatH = 0, AxisW = 0, LeftTitleW = 0, BottomTitleH = 0;
  float RightM = 0, TopM = 0;
  TChartTicks Ticks;  // of the value axis
};

float TextWidthOrZero(IGridCanvas* ACanvas, std::u16string_view AText, const TChartPaintContext& ACtx, float APt) {
  return ACanvas ? ACanvas->TextWidth(AText, ChartFontName(ACtx), APt, false) : 0.0f;
}

// The first measuring step. It settles HasTitle, SwappedAxes and HasDataTable, which the steps
// after it read, along with the label height that several of them build on.
void MeasureTitleAndTable(const TChartPaintContext& ACtx, const TSheetDrawing& ADrawing, IGridCanvas* ACanvas,
                          TLayoutBands& ABands, TChartLayout& ALayout) {
  const float d = ABands.Dpi;
  if (ACanvas) {
    ABands.TitleH = ChartTitleBandHeight(ACtx, ACanvas);
    ABands.LabelH = ChartLabelLineHeight(ACtx, ACanvas);
  } else {
    // Without a canvas the height is estimated from the font size, a point being 1/72 inch: 14
    // points at 96 DPI give 18.7 pixels plus 12 of padding, about 30.7. The minimum covers very
    // small fonts.
    ABands.TitleH = std::max(ChartTitleFontPt(ACtx) * d / 72 + 12, 22.0f);
    ABands.LabelH = std::max(ChartLabelFontPt(ACtx) * d / 72 + 4, 16.0f);
  }
  // Whether there is a title is decided by the Title text, not by the formatted runs.
  ALayout.HasTitle = !ADrawing.Title.empty();
  if (ALayout.HasTitle) ABands.TitleSpace = ADrawing.TitleLayout.Overlay ? 0 : ABands.TitleH;
  ALayout.SwappedAxes = ADrawing.ChartType == sctBar;
  // Needs SwappedAxes from the line before. A table also requires values in the first series,
  // which is the one it prints.
  ALayout.HasDataTable = ADrawing.ShowDataTable && !ALayout.SwappedAxes && FirstSeriesHasValues(ADrawing) &&
                         IsDataTableChartType(ADrawing.ChartType);
  if (!ALayout.HasDataTable) return;
  // Two label lines, for categories and values, plus at least 4 pixels of padding.
  ABands.DataH = std::max(2 * ABands.LabelH + ChartPtToPx(ACtx, 6), 2 * ABands.LabelH + 4);
  if (ADrawing.DataTableShowKeys) {
    // The key column must hold the first series' name beside its key. Where text cannot be
    // measured, 90 pixels at 96 DPI are assumed, scaled with the resolution.
    const float key =
        ACanvas ? TextWidthOrZero(ACanvas, LegendEntryText(ADrawing, 0, false), ACtx, ChartLabelFontPt(ACtx)) +
                      ChartPtToPx(ACtx, 22)
                : d * 90 / 96;
    ABands.KeyW = std::max(key, 72.0f);
  }
}

// Must run after MeasureTitleAndTable, because a data table suppresses the legend altogether. Only
// a side legend is sized here; the height of a band legend depends on the axis widths and waits
// for MeasureMargins.
void MeasureLegendKind(const TChartPaintContext& ACtx, const TSheetDrawing& ADrawing, IGridCanvas* ACanvas,
                       const TGridRect& ARect, TLayoutBands& ABands, TChartLayout& ALayout) {
  const bool wanted = ADrawing.ShowLegend && !ADrawing.Series().empty() && !ALayout.HasDataTable;
  ABands.SideLegend = wanted && IsSideLegend(ADrawing.LegendPos) && !ADrawing.LegendLayout.Overlay;
  ABands.BandLegend = wanted && IsBandLegend(ADrawing.LegendPos) && !ADrawing.LegendLayout.Overlay;
  ALayout.HasLegend = wanted;
  if (!ABands.SideLegend) return;
  ABands.LegendW = ACanvas ? MeasureSideLegendWidth(ACtx, ACanvas, &ADrawing) : ABands.Dpi * 120 / 96;
  // A side legend may take up to 45% of the chart's width, but the minimum of 72 is applied last
  // and wins on narrow charts: a width of 200 caps it at 90, a width of 100 still gives 72.
  ABands.LegendW = std::max(std::min(ABands.LegendW, 0.45f * ARect.Width()), 72.0f);
}

void MeasureAxes(const TChartPaintContext& ACtx, const TSheetDrawing& ADrawing, IGridCanvas* ACanvas,
                 TLayoutBands& ABands, TChartLayout& ALayout) {
  const bool axisChart = IsAxisChartType(ADrawing.ChartType), anySeries = !ADrawing.Series().empty();
  const TSheetChartAxisInfo& cat = ADrawing.ChartCatAxis;
  const TSheetChartAxisInfo& val = ADrawing.ChartValueAxis;
  // The category axis is also dropped when a data table is shown, as the table's upper row already
  // names the categories. Hidden tick labels count as no axis here.
  ALayout.HasCategoryAxis = axisChart && FirstSeriesHasValues(ADrawing) && !cat.Deleted && cat.TickLblPos != ctlpNone &&
                            !ALayout.HasDataTable;
  if (ALayout.HasCategoryAxis) ABands.CatH = ABands.LabelH + CategoryTickBandPx(ACtx);
  ALayout.HasValueAxis = axisChart && anySeries && !val.Deleted;
  const float d = ABands.Dpi;
  if (ALayout.SwappedAxes) {
    double low = 0, high = 0;
    ComputeValueAxis(ACtx, ADrawing.Series(), ADrawing.Stacked, ABands.Ticks, low, high);
    if (ALayout.HasValueAxis) ABands.AxisW = ACanvas ? CategoryAxisLabelWidth(ACtx, ACanvas, ADrawing) : d * 32 / 96;
  } else {
    double low = 0, high = 0;
    SeriesValueRange(ADrawing.Series(), low, high);
    ValueAxisTicks(ACtx, low, high, 0, ABands.Ticks);
    if (ALayout.HasValueAxis) ABands.AxisW = ACanvas ? ValueAxisLabelWidth(ACtx, ACanvas, ABands.Ticks) : d * 72 / 96;
  }
  // The title on the left belongs to the value axis, or to the category axis of horizontal bars.
  const bool swapped = ALayout.SwappedAxes;
  // From here on the code speaks of left and bottom, so that both orientations share the title
  // measurement below. The flags at the end are chosen by the same switch, which credits the title
  // to the right axis.
  const TSheetChartAxisInfo& left = swapped ? cat : val;
  const TSheetChartAxisInfo& bottom = swapped ? val : cat;
  const bool leftPresent = swapped ? ALayout.HasCategoryAxis : ALayout.HasValueAxis;
  const bool bottomPresent = swapped ? ALayout.HasValueAxis : ALayout.HasCategoryAxis;
  // A title takes room only if its axis is present and its text is not empty. Without a canvas one
  // label line stands for its thickness.
  if (leftPresent && !left.Title.empty()) {
    ABands.LeftTitleW = ACanvas ? VerticalAxisTitleWidth(ACtx, ACanvas, left, true) : ABands.LabelH;
    (swapped ? ALayout.HasCategoryAxisTitle : ALayout.HasValueAxisTitle) = true;
  }
  if (bottomPresent && !bottom.Title.empty()) {
    ABands.BottomTitleH = ACanvas ? HorizontalAxisTitleHeight(ACtx, ACanvas, bottom, false) : ABands.LabelH;
    (swapped ? ALayout.HasValueAxisTitle : ALayout.HasCategoryAxisTitle) = true;
  }
}

// Runs after MeasureAxes, as it uses the axis and title widths to know how much room a legend band
// has, and the value ticks to see how far the last label sticks out.
void MeasureMargins(const TChartPaintContext& ACtx, const TSheetDrawing& ADrawing, IGridCanvas* ACanvas,
                    const TGridRect& ARect, TLayoutBands& ABands, const TChartLayout& ALayout) {
  if (ABands.BandLegend) {
    if (ACanvas) {
      ABands.BandH = MeasureLegendBandHeight(ACtx, ACanvas, ADrawing,
                                             std::max(40.0f, ARect.Width() - 16 - ABands.AxisW - ABands.LeftTitleW));
    } else {
      // Without text measurement six series are assumed to share a row, and the height is held to
      // three label lines. With 13 series and a label height of 16 there are 3 rows: 56 is cut to
      // 48. Up to six series take 24.
      const float rows = std::ceil(static_cast<float>(ADrawing.Series().size()) / 6);
      ABands.BandH = std::max(ABands.LabelH + 8, std::min(3 * ABands.LabelH, rows * ABands.LabelH + 8));
    }
  }
  ABands.RightM = std::max(ChartPtToPx(ACtx, 6), 6.0f);
  const TSheetChartType type = ADrawing.ChartType;
  if (ALayout.SwappedAxes) {
    // The value axis of horizontal bars runs along the bottom, so its last label can reach past
    // the plot; the right margin grows to hold that part.
    ABands.RightM =
        std::max(ABands.RightM, ValueAxisEndOverhang(ACtx, ACanvas, ABands.Ticks) + AxisLabelPaddingPx(ACtx));
  } else if (IsXYChartType(type)) {
    double xLow = 0, xHigh = 0, yLow = 0, yHigh = 0;
    SeriesXYRanges(ADrawing.Series(), xLow, xHigh, yLow, yHigh);
    TChartTicks ticks;
    // The same tick request is made again when the labels are painted. Change one and the other
    // must follow, or the margin no longer suits the labels that appear.
    AutoValueTicks(ACtx, xLow, xHigh, 8, ticks);
    ABands.RightM = std::max(ABands.RightM, ValueAxisEndOverhang(ACtx, ACanvas, ticks) + AxisLabelPaddingPx(ACtx));
  } else if (CategoriesOnTicks(ACtx, type) && ALayout.HasCategoryAxis && !ADrawing.Series().empty()) {
    // When categories stand on the ticks, the last label is centred on the plot's right edge and
    // half of it hangs over. A label 40 wide needs 20 + 3 pixels plus the padding. The letter M
    // takes the place of a missing category.
    const std::vector<std::u16string>& cats = ADrawing.Series().front().Categories;
    const std::u16string last = cats.empty() ? std::u16string(u"M") : cats.back();
    const float lastW =
        ACanvas ? TextWidthOrZero(ACanvas, last, ACtx, ChartLabelFontPt(ACtx)) * 0.5f + 3 : ChartPtToPx(ACtx, 8);
    ABands.RightM = std::max(ABands.RightM, lastW + AxisLabelPaddingPx(ACtx));
  }
  ABands.TopM = ALayout.HasValueAxis && !ALayout.SwappedAxes ? std::max(4.0f, ChartPtToPx(ACtx, 5)) : 4.0f;
}

// The frame of the plot with its left band, before the legend takes its room.
TGridRect PlotFrame(const TGridRect& ARect, const TLayoutBands& ABands, float ALeftBand) {
  // Takes off the title, margins, bottom bands and data table, but no legend. PlaceBands passes a
  // left band of 0 because it has to take off the legend before the axis band, so that the legend
  // ends up outside the axis labels.
  return TGridRect::Create(ARect.Left + 8 + ALeftBand, ARect.Top + ABands.TitleSpace + ABands.TopM,
                           ARect.Right - ABands.RightM,
                           ARect.Bottom - 2 - ABands.CatH - ABands.BottomTitleH - ABands.DataH);
}

// Turned labels need a higher band than one line, but whether they turn depends on the plot's
// width. So the rotation is tried on a provisional frame that does not yet account for the legend,
// and CatH is replaced before PlaceBands uses it.
void FitTurnedCategoryLabels(const TChartPaintContext& ACtx, const TSheetDrawing& ADrawing, IGridCanvas* ACanvas,
                             const TGridRect& ARect, TLayoutBands& ABands, const TChartLayout& ALayout) {
  if (ALayout.SwappedAxes || IsXYChartType(ADrawing.ChartType) || !ALayout.HasCategoryAxis) return;
  const TGridRect frame = PlotFrame(ARect, ABands, ABands.AxisW + ABands.LeftTitleW);
  const int32_t rotation = CategoryLabelRotation(ACtx, ACanvas, ADrawing, ADrawing.ChartCatAxis, frame, true);
  // Without a canvas the band keeps the one-line height set in MeasureAxes.
  if (rotation > 0 && ACanvas) ABands.CatH = CategoryAxisBandHeight(ACtx, ACanvas, ADrawing, rotation);
}

// AFrame is the plot frame with its left band, after the legend took its room; L.Plot is placed.
void PlaceLegend(const TSheetDrawing& ADrawing, const TGridRect& R, const TLayoutBands& ABands, const TGridRect& AFrame,
                 TChartLayout& L) {
  const float dataH = ABands.DataH;
  // The frame has already been narrowed by the legend's width, so the legend fills the strip set
  // free, with 2 pixels between it and the frame and 4 to the chart's edge.
  if (ABands.SideLegend) {
    const float top = R.Top + ABands.TitleSpace, bottom = R.Bottom - 4;
    L.Legend = ADrawing.LegendPos == clpLeft ? TGridRect::Create(R.Left + 4, top, AFrame.Left - 2, bottom)
                                             : TGridRect::Create(AFrame.Right + 2, top, R.Right - 4, bottom);
  } else if (ABands.BandLegend) {
    // A top legend sits right below the space of the title, a bottom one ends 2 pixels above the
    // chart's edge. Its width is that of the plot and not of the whole frame, so it does not reach
    // under the axis labels.
    const float top = ADrawing.LegendPos == clpTop ? R.Top + ABands.TitleSpace : R.Bottom - 2 - dataH - ABands.BandH;
    L.Legend = TGridRect::Create(L.Plot.Left, top, L.Plot.Right, top + ABands.BandH);
  } else if (L.HasLegend) {  // drawn over the plot
    L.Legend = TGridRect::Create(L.Plot.Left, R.Bottom - ABands.LabelH - 6 - dataH, L.Plot.Right, R.Bottom - 2 - dataH);
  }
}

// Turns the measured sizes into rectangles, from the outside in: title and margins, then the
// legend, then the axis band on the left, and what remains is the plot. ABands is changed on the
// way, and ApplyManualLayouts relies on the reduced widths.
void PlaceBands(const TSheetDrawing& ADrawing, const TGridRect& R, TLayoutBands& ABands, TChartLayout& L) {
  TGridRect frame = PlotFrame(R, ABands, 0);
  const bool topBand = ABands.BandLegend && ADrawing.LegendPos == clpTop;
  if (ABands.BandLegend) (topBand ? frame.Top += ABands.BandH : frame.Bottom -= ABands.BandH);
  if (ABands.SideLegend) (ADrawing.LegendPos == clpLeft ? frame.Left += ABands.LegendW : frame.Right -= ABands.LegendW);
  // Keeps long axis labels from eating up the plot. With a frame of 200, an axis of 130 and a
  // title of 20 exceed 120, so the axis is cut to 84 while the title stays at 20, and the plot
  // keeps 96 pixels.
  if (ABands.AxisW + ABands.LeftTitleW > 0.6f * frame.Width()) {
    ABands.AxisW = std::min(ABands.AxisW, 0.42f * frame.Width());
    ABands.LeftTitleW = std::min(ABands.LeftTitleW, 0.28f * frame.Width());
  }
  const float leftBand = ABands.AxisW + ABands.LeftTitleW;
  TGridRect plot = frame;
  const TGridRect band = TGridRect::Create(frame.Left, frame.Top, frame.Left + std::max(leftBand, 0.0f), frame.Bottom);
  if (leftBand > 0) plot.Left = band.Right;
  L.HasPlot = frame.Width() > 4 && frame.Height() > 4;
  const bool bottomLegend = ABands.BandLegend && !topBand;
  // Bottom axes that carry numbers extend almost to the chart's edge, since their last label may
  // stand beyond the plot. Category bands end with the plot.
  const float catRight = L.SwappedAxes || IsXYChartType(ADrawing.ChartType) ? R.Right - 2 : plot.Right;
  const float catH = ABands.CatH, titleH = ABands.BottomTitleH, dataH = ABands.DataH;
  // Above a bottom legend the category band hangs directly under the plot, because the legend
  // takes the lowest strip. Without one, the band and its title are counted up from the chart's
  // bottom edge instead.
  TGridRect cat = TGridRect::Create(plot.Left, plot.Bottom + 1, catRight, plot.Bottom + catH);
  if (catH > 0 && !bottomLegend)
    cat = TGridRect::Create(plot.Left, R.Bottom - 4 - catH - titleH - dataH, catRight, R.Bottom - 4 - titleH - dataH);
  TGridRect title = TGridRect::Create(plot.Left, cat.Bottom, catRight, cat.Bottom + titleH);
  if (titleH > 0 && !bottomLegend)
    title = TGridRect::Create(plot.Left, R.Bottom - 2 - titleH - dataH, catRight, R.Bottom - 2 - dataH);
  // The title strip is the left part of the axis band and not a neighbour of it. Painters that
  // want just the labels must therefore move their left edge past it.
  const TGridRect leftTitle = TGridRect::Create(band.Left, band.Top, band.Left + ABands.LeftTitleW, band.Bottom);
  L.Plot = plot;
  // The geometry is the same in both branches; what changes is which axis owns the left band and
  // which the bottom one.
  if (!L.SwappedAxes) {
    L.ValueAxis = band;
    if (L.HasCategoryAxis && catH > 0) L.CategoryAxis = cat;
    if (L.HasValueAxisTitle && ABands.LeftTitleW > 0) L.ValueAxisTitle = leftTitle;
    if (L.HasCategoryAxisTitle && titleH > 0) L.CategoryAxisTitle = title;
  } else {
    L.CategoryAxis = band;
    if (L.HasCategoryAxis && catH > 0) L.ValueAxis = cat;
    if (L.HasCategoryAxisTitle && ABands.LeftTitleW > 0) L.CategoryAxisTitle = leftTitle;
    if (L.HasValueAxisTitle && titleH > 0) L.ValueAxisTitle = title;
  }
  if (L.HasDataTable)
    L.DataTable = TGridRect::Create(std::max(R.Left + 4, plot.Left - ABands.KeyW), R.Bottom - 2 - dataH, plot.Right,
                                    R.Bottom - 2);
  // Placed last because it needs the final plot rectangle as well as the frame.
  PlaceLegend(ADrawing, R, ABands, frame, L);
}

// Runs after the automatic placement because those rectangles are the defaults that a manual
// layout starts from. Title and legend are handled on their own; giving them a position does not
// make the plot larger or smaller.
void ApplyManualLayouts(const TSheetDrawing& ADrawing, const TGridRect& R, const TLayoutBands& ABands,
                        TChartLayout& L) {
  if (ADrawing.TitleLayout.HasManual()) L.Title = ApplyManualLayout(R, L.Title, ADrawing.TitleLayout);
  if (ADrawing.LegendLayout.HasManual()) L.Legend = ApplyManualLayout(R, L.Legend, ADrawing.LegendLayout);
  if (!ADrawing.PlotLayout.HasManual()) return;
  TGridRect manual = ApplyManualLayout(R, L.Plot, ADrawing.PlotLayout);
  const float leftBand = ABands.AxisW + ABands.LeftTitleW;
  // An outer target describes the plot together with its axis labels, so the left band is cut out
  // of the given rectangle and becomes the axis area. Given 300 pixels of width and a band of 50,
  // the plot keeps 250. For another target the rectangle is the plot itself.
  if (ADrawing.PlotLayout.Target == cltOuter && leftBand > 0) {
    const TGridRect band = TGridRect::Create(manual.Left, manual.Top, manual.Left + leftBand, manual.Bottom);
    manual.Left = band.Right;
    if (!L.SwappedAxes && L.HasValueAxisTitle && ABands.LeftTitleW > 0)
      L.ValueAxisTitle = TGridRect::Create(band.Left, band.Top, band.Left + ABands.LeftTitleW, band.Bottom);
    (L.SwappedAxes ? L.CategoryAxis : L.ValueAxis) = band;
  }
  L.Plot = manual;
  // The flag set by PlaceBands was for the automatic plot and must be decided again for the new
  // rectangle.
  L.HasPlot = manual.Width() > 4 && manual.Height() > 4;
}

}  // namespace

// The steps form a chain and cannot be reordered: title and table decide whether there is a
// legend, the axes supply widths to the margins, the turned labels need the margins, and placing
// needs them all. A null canvas is allowed and leads to estimated sizes. Without a chart drawing
// the layout stays as InitChartLayout left it.
void ComputeChartLayout(const TChartPaintContext& ACtx, const TSheetDrawing* ADrawing, const TGridRect& ARect,
                        IGridCanvas* ACanvas, TChartLayout& ALayout) {
  InitChartLayout(ARect, ALayout);
  if (!ADrawing || ADrawing->Kind != sdkChart) return;
  const TSheetDrawing& drawing = *ADrawing;
  TLayoutBands bands;
  // A DPI below 1 cannot be used for the estimates and is replaced by 96.
  bands.Dpi = ACtx.Style.DPI >= 1 ? ACtx.Style.DPI : 96.0f;
  MeasureTitleAndTable(ACtx, drawing, ACanvas, bands, ALayout);
  if (ALayout.HasTitle)
    ALayout.Title = TGridRect::Create(ARect.Left + 4, ARect.Top + 4, ARect.Right - 4, ARect.Top + bands.TitleH);
  MeasureLegendKind(ACtx, drawing, ACanvas, ARect, bands, ALayout);
  MeasureAxes(ACtx, drawing, ACanvas, bands, ALayout);
  MeasureMargins(ACtx, drawing, ACanvas, ARect, bands, ALayout);
  FitTurnedCategoryLabels(ACtx, drawing, ACanvas, ARect, bands, ALayout);
  PlaceBands(drawing, ARect, bands, ALayout);
  ApplyManualLayouts(drawing, ARect, bands, ALayout);
}

// For callers without a paint context, such as those that need the layout but paint nothing; it
// builds one for the call.
void ComputeChartLayout(const TSheetDrawing* ADrawing, const TGridRect& ARect, IGridCanvas* ACanvas, int32_t ADPI,
                        TChartLayout& ALayout) {
  const TChartPaintContext context(ADrawing, ADPI);
  ComputeChartLayout(context, ADrawing, ARect, ACanvas, ALayout);
}

// ---- Painting ----

void PaintChartPlot(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, TSheetChartType AChartType, bool AStacked,
                    const std::vector<TSheetChartSeries>& ASeries, const TGridRect& APlotRect, int32_t AGapWidth,
                    int32_t AOverlap, bool AIs3D, int32_t ARotX, int32_t ARotY) {
  // The 3D flag matters for bars, columns and pies; the other types paint flat whatever it says.
  // Combo and unknown types have no painter of their own here and end in the placeholder, so a
  // combo has to be taken apart by the caller first.
  switch (AChartType) {
    case sctBar:
    case sctColumn:
      if (AIs3D)
        PaintBar3DChart(ACtx, ACanvas, ASeries, APlotRect, AChartType == sctBar, AStacked, AGapWidth, AOverlap, ARotX,
                        ARotY);
      else PaintBarChart(ACtx, ACanvas, ASeries, APlotRect, AChartType == sctBar, AStacked, AGapWidth, AOverlap);
      break;
    case sctPie:
      if (AIs3D) PaintPie3DChart(ACtx, ACanvas, ASeries, APlotRect, ARotX);
      else PaintPieChart(ACtx, ACanvas, ASeries, APlotRect, false);
      break;
    case sctOfPie: PaintPieChart(ACtx, ACanvas, ASeries, APlotRect, false); break;
    case sctDoughnut: PaintPieChart(ACtx, ACanvas, ASeries, APlotRect, true); break;
    case sctScatter: PaintScatterChart(ACtx, ACanvas, ASeries, APlotRect); break;
    case sctLine: PaintLineChart(ACtx, ACanvas, ASeries, APlotRect); break;
    case sctArea: PaintAreaChart(ACtx, ACanvas, ASeries, APlotRect); break;
    case sctBubble: PaintBubbleChart(ACtx, ACanvas, ASeries, APlotRect); break;
    case sctRadar: PaintRadarChart(ACtx, ACanvas, ASeries, APlotRect); break;
    case sctStock: PaintStockChart(ACtx, ACanvas, ASeries, APlotRect); break;
    default: PaintDrawingPlaceholder(ACtx, ACanvas, APlotRect, u"Chart"); break;
  }
}

namespace {

// The subplots of a combo chart share one value axis, worked out once from all the chart's series
// and painted with exactly those ticks.
void PaintComboPlot(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetDrawing& ADrawing,
                    TGridRect APlotBox) {
  TChartTicks ticks;
  double low = 0, high = 0;
  ComputeValueAxis(ACtx, ADrawing.Series(), false, ticks, low, high);
  // Painted once here, before the subplots, so that they lie over the axis and its lines.
  PaintValueAxisTicks(ACtx, ACanvas, APlotBox, ticks);
  // A copy, so that the locked range and the changed palette stay within this chart and do not
  // reach the caller's context.
  TChartPaintContext locked = ACtx;
  locked.Style.LockValueAxis = true;
  locked.Style.LockMin = low;
  locked.Style.LockMax = high;
  // Beside columns or bars, lines and areas sit at the category centres, where the bars stand.
  for (const TSheetChartSubplot& subplot : ADrawing.Subplots())
    if (subplot.ChartType == sctColumn || subplot.ChartType == sctBar) {
      // One subplot with columns or bars is enough to switch the whole chart, since a line drawn
      // on the ticks would miss the bars it belongs to.
      locked.Style.HasCrossBetween = true;
      locked.Style.CrossBetweenMidCat = false;
    }
  // A subplot numbers its series from 0; their automatic colours are those of their place in the
  // whole chart, as the legend shows them.
  int32_t first = 0;
  // The subplots are painted in the order of the list, later ones over earlier ones. With 2 column
  // series followed by a line, first is 2 when the line's turn comes, so it gets the chart's third
  // colour. The colours are read from ACtx because the palette of the copy is being rebuilt.
  for (const TSheetChartSubplot& subplot : ADrawing.Subplots()) {
    locked.Style.Palette.clear();
    for (size_t j = 0; j < subplot.Series.size(); ++j)
      locked.Style.Palette.push_back(ChartSeriesColor(ACtx, first + static_cast<int32_t>(j)));
    PaintChartPlot(locked, ACanvas, subplot.ChartType, subplot.Stacked, subplot.Series, APlotBox, subplot.GapWidth,
                   subplot.Overlap, ADrawing.ChartIs3D, ADrawing.ViewRotX, ADrawing.ViewRotY);
    first += ClampedCount(std::min<size_t>(subplot.Series.size(), INT32_MAX / 2));
  }
}

// Where a pie's labels may stand: the chart less its title and the legend beside or above it.
TGridRect PieLabelArea(const TSheetDrawing& ADrawing, const TChartLayout& L) {
  // Starts 4 pixels inside the chart. An overlaid or manually placed title or legend takes nothing
  // away, as it has no reserved strip to keep clear of.
  TGridRect area = L.Chart.Inflate(-4);
  if (L.HasTitle && !ADrawing.TitleLayout.Overlay && !ADrawing.TitleLayout.HasManual())
    area.Top = std::max(area.Top, L.Title.Bottom);
  if (L.HasLegend && !ADrawing.LegendLayout.Overlay && !ADrawing.LegendLayout.HasManual()) {
    switch (ADrawing.LegendPos) {
      case clpLeft: area.Left = std::max(area.Left, L.Legend.Right + 2); break;
      case clpTop: area.Top = std::max(area.Top, L.Legend.Bottom); break;
      case clpBottom: area.Bottom = std::min(area.Bottom, L.Legend.Top); break;
      // Covers the right and the top right position, which are laid out alike.
      default: area.Right = std::min(area.Right, L.Legend.Left - 2); break;
    }
  }
  return area;
}

// A pie's own square in the plot; the whole plot area, within the chart, when the file placed it.
void PaintPiePlot(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetDrawing& ADrawing,
                  const TChartLayout& L) {
  TPieFrame frame;
  frame.Fill = ADrawing.PlotLayout.HasManual();
  frame.LabelArea = PieLabelArea(ADrawing, L);
  TGridRect box = L.Plot;
  if (frame.Fill) {
    // A plot area placed (partly) outside the chart keeps the part inside it; none, no pie.
    box = TGridRect::Create(std::max(box.Left, L.Chart.Left), std::max(box.Top, L.Chart.Top),
                            std::min(box.Right, L.Chart.Right), std::min(box.Bottom, L.Chart.Bottom));
    // Written so that a negative or undefined size also returns. It arises when the given area
    // lies wholly outside the chart, which turns the intersection inside out.
    if (!(box.Width() > 4 && box.Height() > 4)) return;
  } else {
    // The square takes 92% of the shorter side and is centred. A plot of 200 by 150 gives a side
    // of 138, starting 31 pixels in and 6 down.
    const float side = 0.92f * std::min(L.Plot.Width(), L.Plot.Height());
    const float left = L.Plot.Left + (L.Plot.Width() - side) / 2, top = L.Plot.Top + (L.Plot.Height() - side) / 2;
    box = TGridRect::Create(left, top, left + side, top + side);
  }
  // Labels set for the whole plot count for a first series that sets none of its own.
  const std::vector<TSheetChartSeries>* series = &ADrawing.Series();
  // Declared outside the condition because the series pointer may refer to it until the painting
  // calls below are done. The series are copied only when plot labels have to be put in; the
  // drawing itself stays unchanged.
  std::vector<TSheetChartSeries> withPlotLabels;
  const TSheetChartDataLabels& plotLabels = ADrawing.PlotLabels;
  if (!series->empty() && !series->front().Labels.Assigned && plotLabels.Assigned &&
      (plotLabels.ShowVal || plotLabels.ShowCatName || plotLabels.ShowSerName || plotLabels.ShowPercent)) {
    withPlotLabels = *series;
    withPlotLabels.front().Labels = plotLabels;
    withPlotLabels.front().ShowDataLabels = true;
    series = &withPlotLabels;
  }
  // A doughnut is tested first and so is painted flat even in a chart marked as 3D.
  if (ADrawing.ChartType == sctDoughnut) PaintPieChart(ACtx, ACanvas, *series, box, true, frame);
  else if (ADrawing.ChartIs3D) PaintPie3DChart(ACtx, ACanvas, *series, box, ADrawing.ViewRotX, frame);
  else PaintPieChart(ACtx, ACanvas, *series, box, false, frame);
}

// Chooses the painter by chart type. Pies work from the layout because they need the label area
// and their own square; the others get APlotBox, which may reach further left than the plot to
// take in the axis labels. A combo or unknown chart is painted without testing HasPlot.
void PaintPlotOf(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetDrawing& ADrawing,
                 const TChartLayout& L, const TGridRect& APlotBox) {
  const TSheetChartType type = ADrawing.ChartType;
  if (type == sctPie || type == sctDoughnut) {
    if (L.HasPlot) PaintPiePlot(ACtx, ACanvas, ADrawing, L);
  } else if (type == sctCombo) {
    PaintComboPlot(ACtx, ACanvas, ADrawing, APlotBox);
  } else if (type == sctUnknown) {
    PaintDrawingPlaceholder(ACtx, ACanvas, APlotBox,
                            ADrawing.Title.empty() ? u"Chart" : std::u16string_view(ADrawing.Title));
  } else if (L.HasPlot || L.HasValueAxis) {
    PaintChartPlot(ACtx, ACanvas, type, ADrawing.Stacked, ADrawing.Series(), APlotBox, ADrawing.GapWidth,
                   ADrawing.Overlap, ADrawing.ChartIs3D, ADrawing.ViewRotX, ADrawing.ViewRotY);
  }
}

void PaintCategoryLabelsOf(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetDrawing& ADrawing,
                           const TChartLayout& L) {
  if (!L.SwappedAxes) {
    if (!L.HasCategoryAxis) return;
    if (!IsXYChartType(ADrawing.ChartType))
      return PaintCategoryAxisLabels(ACtx, ACanvas, ADrawing, L.Plot, L.CategoryAxis.Top, L.CategoryAxis.Bottom);
    double xLow = 0, xHigh = 0, yLow = 0, yHigh = 0;
    SeriesXYRanges(ADrawing.Series(), xLow, xHigh, yLow, yHigh);
    TChartTicks ticks;
    AutoValueTicks(ACtx, xLow, xHigh, 8, ticks);
    // Labels are placed on the range of the ticks, which can be wider than that of the data, so
    // that the first and last tick fall on the ends of the plot. With fewer than two ticks the
    // data's own range is kept.
    if (ticks.size() >= 2) {
      xLow = ticks.front();
      xHigh = ticks.back();
    }
    PaintHorizontalValueLabels(ACtx, ACanvas, L.Plot, xLow, xHigh, ticks, L.CategoryAxis.Top, L.CategoryAxis.Bottom);
    return;
  }
  if (L.HasCategoryAxis) {
    TGridRect band = L.CategoryAxis;
    // The category band of horizontal bars includes the strip of its title; starting after it
    // keeps the labels from running into the title.
    if (L.HasCategoryAxisTitle && L.CategoryAxisTitle.Width() > 0) band.Left = L.CategoryAxisTitle.Right;
    PaintVerticalCategoryLabels(ACtx, ACanvas, ADrawing, L.Plot, band);
  }
  if (L.HasValueAxis) PaintHorizontalValueAxis(ACtx, ACanvas, ADrawing, L.Plot, L.ValueAxis.Top, L.ValueAxis.Bottom);
}

// Separates the legend's vertical range from its box. For most types both are the same, but beside
// a pie or doughnut the entries are gathered around the middle of the plot.
void PaintLegendOf(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetDrawing& ADrawing,
                   const TChartLayout& L) {
  float top = L.Legend.Top, bottom = L.Legend.Bottom;
  const bool vertical = IsSideLegend(ADrawing.LegendPos);
  if (vertical && (ADrawing.ChartType == sctPie || ADrawing.ChartType == sctDoughnut)) {
    // Entries centred on the pie, kept inside the legend box.
    const float count = static_cast<float>(LegendEntryCount(ADrawing, LegendUsesCategories(ADrawing)));
    const float half = count * LegendRowHeight(ACtx, ACanvas) / 2;
    const float middle = (L.Plot.Top + L.Plot.Bottom) / 2;
    top = middle - half;
    bottom = middle + half;
    // Moved as a block so the height is kept. With the box from 0 to 200, 12 rows of 13 around 60
    // would reach from -18 to 138 and become 0 to 156.
    if (top < L.Legend.Top) {
      bottom += L.Legend.Top - top;
      top = L.Legend.Top;
    }
    if (bottom > L.Legend.Bottom) {
      // Moves back up, but not beyond the box. If the entries are higher than the box, the range
      // ends up as the whole box and the legend painter leaves out the rows that no longer fit.
      top = std::max(L.Legend.Top, top - (bottom - L.Legend.Bottom));
      bottom = L.Legend.Bottom;
    }
  }
  PaintChartLegend(ACtx, ACanvas, ADrawing, L.Legend, top, bottom, !vertical);
}

}  // namespace

// Paints from back to front: area, title, plot, axis labels and titles, table and finally the
// legend, so that an overlaid legend is not hidden by the plot. The layout is computed anew in the
// same call, with the canvas that paints, so the measured and the drawn text agree.
void PaintChart(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetDrawing* ADrawing,
                const TGridRect& ARect) {
  if (!ACanvas || !ADrawing) return;
  const TSheetDrawing& drawing = *ADrawing;
  PaintChartArea(ACtx, ACanvas, ARect, drawing.RoundedCorners);
  TChartLayout L;
  ComputeChartLayout(ACtx, ADrawing, ARect, ACanvas, L);
  if (L.HasTitle)
    PaintChartTitle(ACtx, ACanvas, drawing,
                    TGridRect::Create(ARect.Left + 8, ARect.Top + 4, ARect.Right - 8, L.Title.Bottom - 2));
  TGridRect plotBox = L.Plot;
  // The plot painters get a box that begins at the left of the value axis band, not at the plot
  // itself. If there is a title in that band, the box is moved past it below.
  if (L.HasValueAxis) plotBox.Left = L.ValueAxis.Left;
  if (!L.SwappedAxes && L.HasValueAxisTitle) {
    PaintAxisTitle(ACtx, ACanvas, drawing.ChartValueAxis,
                   TGridRect::Create(L.ValueAxisTitle.Left, L.Plot.Top, L.ValueAxisTitle.Right, L.Plot.Bottom), true);
    if (L.ValueAxisTitle.Width() > 0) plotBox.Left = L.ValueAxisTitle.Right;
  } else if (L.SwappedAxes && L.HasCategoryAxisTitle) {
    PaintAxisTitle(ACtx, ACanvas, drawing.ChartCatAxis, L.CategoryAxisTitle, true);
  }
  PaintPlotOf(ACtx, ACanvas, drawing, L, plotBox);
  PaintCategoryLabelsOf(ACtx, ACanvas, drawing, L);
  if (!L.SwappedAxes && L.HasCategoryAxisTitle)
    PaintAxisTitle(ACtx, ACanvas, drawing.ChartCatAxis, L.CategoryAxisTitle, false);
  else if (L.SwappedAxes && L.HasValueAxisTitle)
    PaintAxisTitle(ACtx, ACanvas, drawing.ChartValueAxis, L.ValueAxisTitle, false);
  if (L.HasDataTable) PaintChartDataTable(ACtx, ACanvas, drawing, L.Plot, L.DataTable);
  if (L.HasLegend) PaintLegendOf(ACtx, ACanvas, drawing, L);
}

void PaintChart(IGridCanvas* ACanvas, const TSheetDrawing* ADrawing, const TGridRect& ARect, int32_t ADPI) {
  if (!ACanvas || !ADrawing) return;
  const TChartPaintContext context(ADrawing, ADPI);
  PaintChart(context, ACanvas, ADrawing, ARect);
}

// ---- Hit testing and selection ----

TChartElementKind HitTestChartElement(const TChartLayout& ALayout, float AX, float AY) noexcept {
  // The order settles overlaps: a title or legend drawn over the plot is hit before it, and axes
  // come before the plot they border on. The flags must be tested first, since the rectangle of an
  // absent element can be the whole chart. A point that hits nothing counts as the chart area,
  // even outside its bounds.
  if (ALayout.HasTitle && ALayout.Title.Contains(AX, AY)) return cekTitle;
  if (ALayout.HasLegend && ALayout.Legend.Contains(AX, AY)) return cekLegend;
  if (ALayout.HasValueAxis && ALayout.ValueAxis.Contains(AX, AY)) return cekValueAxis;
  if (ALayout.HasCategoryAxis && ALayout.CategoryAxis.Contains(AX, AY)) return cekCategoryAxis;
  if (ALayout.HasPlot && ALayout.Plot.Contains(AX, AY)) return cekPlot;
  return cekChart;
}

void PaintChartElementChrome(IGridCanvas* ACanvas, const TChartLayout& ALayout, TChartElementKind AElement,
                             const TQuadrivonUiTheme* ATheme) {
  if (!ACanvas) return;
  // Stays null for an element the layout does not have or a kind without a frame, and then nothing
  // is drawn.
  const TGridRect* rect = nullptr;
  switch (AElement) {
    case cekChart: rect = &ALayout.Chart; break;
    case cekTitle: rect = ALayout.HasTitle ? &ALayout.Title : nullptr; break;
    case cekLegend: rect = ALayout.HasLegend ? &ALayout.Legend : nullptr; break;
    case cekPlot: rect = ALayout.HasPlot ? &ALayout.Plot : nullptr; break;
    case cekValueAxis: rect = ALayout.HasValueAxis ? &ALayout.ValueAxis : nullptr; break;
    case cekCategoryAxis: rect = ALayout.HasCategoryAxis ? &ALayout.CategoryAxis : nullptr; break;
    default: break;
  }
  if (!rect || !(rect->Width() >= 2) || !(rect->Height() >= 2)) return;
  const TQuadrivonUiTheme& theme = ATheme ? *ATheme : *ActiveUiTheme();
  // Two one-pixel frames, the inner one set in by a pixel, so that the selection shows on light
  // and dark backgrounds alike when the theme gives them contrasting colours. The inner frame is
  // why less than 2 pixels in either direction is refused above.
  ACanvas->DrawRect(rect->Left, rect->Top, rect->Right, rect->Bottom, theme.ChartSelectionOuter(), 1);
  ACanvas->DrawRect(rect->Left + 1, rect->Top + 1, rect->Right - 1, rect->Bottom - 1, theme.ChartSelectionInner(), 1);
}

std::u16string ChartElementDisplayName(TChartElementKind AElement) {
  switch (AElement) {
    case cekChart: return u"Chart area";
    case cekTitle: return u"Chart title";
    case cekLegend: return u"Legend";
    case cekPlot: return u"Plot area";
    case cekValueAxis: return u"Value axis";
    case cekCategoryAxis: return u"Category axis";
    default: return u"Chart";
  }
}

}  // namespace Quadrivon
