// Line, area, scatter, bubble, radar and stock plots.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Quadrivon.Grid.ChartPaint.Internal.hpp"
#include "Quadrivon.Grid.ChartPaint.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

using ChartPaintDetail::ToPixel;
using ChartPaintDetail::TValueScale;

namespace {

// Checks the first series alone: with an empty first series the line chart falls back to its
// placeholder, even when later series hold values.
bool HasFirstValues(const std::vector<TSheetChartSeries>& ASeries) {
  return !ASeries.empty() && !ASeries.front().Values.empty();
}

// Caps the size before the cast, so a huge vector cannot turn into a negative int32_t count.
int32_t PointCount(const std::vector<double>& AValues) {
  return static_cast<int32_t>(std::min<size_t>(AValues.size(), INT32_MAX));
}

// Value axis of a category plot over all values and zero; Plot is narrowed to the plot area.
TValueScale PaintCategoryValueAxis(const TChartPaintContext& ACtx, IGridCanvas* ACanvas,
                                   const std::vector<TSheetChartSeries>& ASeries, TGridRect& APlot) {
  double low = 0, high = 0;
  SeriesValueRange(ASeries, low, high);
  IncludeZero(low, high);
  // The order matters: the axis is painted first because that narrows APlot, and the scale is then
  // built from the narrowed rectangle. A scale made earlier would place the series out of line
  // with the axis.
  PaintValueAxis(ACtx, ACanvas, APlot, low, high);
  return TValueScale::Upward(APlot, low, high);
}

float SeriesLineWidthPx(const TChartPaintContext& ACtx, const TSheetChartSeries& ASeries) {
  const float width = ChartPtToPx(ACtx, SeriesLineWidthPt(ASeries));
  // The threshold is in pixels but the replacement is in points: a width under 2 px is not raised
  // to 2 px, it is swapped for 2.25 pt converted to pixels.
  return width < 2 ? ChartPtToPx(ACtx, 2.25f) : width;
}

// Consecutive runs of plottable values of a category series; a value left out breaks the run.
// AVisit(xs, ys) gets each run's points.
template <typename TVisit>
void ForEachRun(const TSheetChartSeries& ASeries, const TGridRect& APlot, bool AOnTicks, const TValueScale& AScale,
                TVisit AVisit) {
  const int32_t count = PointCount(ASeries.Values);
  std::vector<float> xs, ys;
  xs.reserve(static_cast<size_t>(count));
  ys.reserve(static_cast<size_t>(count));
  // Runs one step past the last value on purpose. At k == count nothing is plottable, which
  // flushes a run that reaches the end of the series; the k < count test comes first, so that step
  // does not index Values. With values 5, (left out), 7, 8 the visitor gets one run of one point
  // and then one of two.
  for (int32_t k = 0; k <= count; ++k) {
    const bool plottable = k < count && IsPlottableChartValue(ASeries.Values[static_cast<size_t>(k)]);
    if (plottable) {
      // Uses the index within the whole series, not within the run, so points after a gap stay at
      // their own category.
      xs.push_back(CategoryPosition(APlot, k, count, AOnTicks));
      ys.push_back(AScale(ASeries.Values[static_cast<size_t>(k)]));
    } else if (!xs.empty()) {
      // The same two vectors serve all runs and are cleared right after the call, so a visitor
      // must finish with them or copy them before it returns.
      AVisit(xs, ys);
      xs.clear();
      ys.clear();
    }
  }
}

// A polyline with more points than pixel columns keeps, per column, its first, lowest, highest and
// last point in their order: it draws the same pixels with a few points per column.
// False (and nothing in AThinXs, AThinYs) when the polyline has few enough points as it is.
bool ThinPolyline(const std::vector<float>& AXs, const std::vector<float>& AYs, std::vector<float>& AThinXs,
                  std::vector<float>& AThinYs) {
  // Needs at least one point, since front() and back() are undefined on an empty vector.
  // ForEachRun guarantees this by visiting non-empty runs only.
  const float width = AXs.back() - AXs.front();
  // Four points per column is the most the thinned line can hold, so thinning starts above that. A
  // run 99 px wide allows 4 * 100 = 400 points: 400 are drawn as they are, 401 are thinned. The
  // negated comparison also returns false when the width is NaN.
  if (!(static_cast<float>(AXs.size()) > 4 * (std::abs(width) + 1))) return false;
  size_t first = 0;
  while (first < AXs.size()) {
    const float column = std::floor(AXs[first]);
    size_t end = first, low = first, high = first;
    for (; end < AXs.size() && std::floor(AXs[end]) == column; ++end) {
      // Strict comparisons keep the earliest of equal values, so a flat column has low and high
      // both at its first point.
      if (AYs[end] < AYs[low]) low = end;
      if (AYs[end] > AYs[high]) high = end;
    }
    const size_t last = end - 1;
    // Sorting the two extremes by index keeps the points in drawing order. If a column holds
    // points 10 to 19 with its lowest at 17 and its highest at 12, the kept points are 10, 12, 17,
    // 19.
    size_t keep[4] = {first, std::min(low, high), std::max(low, high), last};
    for (size_t k = 0; k < 4; ++k) {
      // The indices are in ascending order, so duplicates are neighbours and comparing with the
      // previous one is enough to drop them.
      if (k > 0 && keep[k] == keep[k - 1]) continue;
      AThinXs.push_back(AXs[keep[k]]);
      AThinYs.push_back(AYs[keep[k]]);
    }
    first = end == first ? first + 1 : end;
  }
  return true;
}

// Automatic markers closer together than their radius would merge into a band; they are left out.
bool ShowsMarkers(const TSheetChartSeries& ASeries, const TGridRect& APlot, bool AOnTicks, float ARadius) {
  if (!(ARadius > 0)) return false;
  // Markers with an explicit setting are shown however dense they are. The size test also keeps
  // the division below away from a zero gap count when a single value sits on a tick.
  if (ASeries.Style.Marker != cmsAuto || ASeries.Values.size() < 2) return true;
  const auto count = static_cast<double>(ASeries.Values.size());
  // On ticks, n values span n - 1 gaps; otherwise each takes one of n slots. With 101 values on
  // ticks across 300 px the spacing is 3 px: a radius of 3 shows markers, a radius of 4 hides
  // them.
  return APlot.Width() / (AOnTicks ? count - 1 : count) >= ARadius;
}

}  // namespace

void PaintLineChart(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const std::vector<TSheetChartSeries>& ASeries,
                    const TGridRect& APlotRect) {
  if (!ACanvas) return;
  if (!HasFirstValues(ASeries)) return PaintDrawingPlaceholder(ACtx, ACanvas, APlotRect, u"Chart");
  TGridRect plot = APlotRect;
  // From here on positions must use plot, which this call narrows, and not APlotRect.
  const TValueScale scale = PaintCategoryValueAxis(ACtx, ACanvas, ASeries, plot);
  const bool onTicks = CategoriesOnTicks(ACtx, sctLine);
  for (size_t j = 0; j < ASeries.size(); ++j) {
    const TSheetChartSeries& series = ASeries[j];
    const auto index = static_cast<int32_t>(j);
    const uint32_t color = SeriesLineColor(ACtx, series, index);
    const float width = SeriesLineWidthPx(ACtx, series);
    const float radius = ChartPtToPx(ACtx, SeriesMarkerRadiusPt(series, true));
    const uint32_t markerColor = SeriesMarkerFillColor(ACtx, series, index);
    const TSheetChartMarkerSymbol symbol = SeriesMarkerSymbol(series, sctLine);
    // Decided once per series from all its values, so the runs between gaps all show markers or
    // all go without.
    const bool markers = ShowsMarkers(series, plot, onTicks, radius);
    ForEachRun(series, plot, onTicks, scale, [&](const std::vector<float>& AXs, const std::vector<float>& AYs) {
      // A line needs two points; a lone value between two gaps can appear through its marker
      // alone.
      if (SeriesLineVisible(series) && AXs.size() >= 2) {
        std::vector<float> thinXs, thinYs;
        if (ThinPolyline(AXs, AYs, thinXs, thinYs)) ACanvas->DrawPolyline(thinXs, thinYs, color, width, 255, ibmNormal);
        else ACanvas->DrawPolyline(AXs, AYs, color, width, 255, ibmNormal);
      }
      // Markers come after the line so that they lie on top of it, and they use the full run, not
      // the thinned points.
      if (markers)
        for (size_t k = 0; k < AXs.size(); ++k) PaintMarker(ACanvas, AXs[k], AYs[k], radius, markerColor, symbol);
    });
  }
}

void PaintAreaChart(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const std::vector<TSheetChartSeries>& ASeries,
                    const TGridRect& APlotRect) {
  if (!ACanvas) return;
  if (ASeries.empty()) return PaintDrawingPlaceholder(ACtx, ACanvas, APlotRect, u"Chart");
  TGridRect plot = APlotRect;
  const TValueScale scale = PaintCategoryValueAxis(ACtx, ACanvas, ASeries, plot);
  const bool onTicks = CategoriesOnTicks(ACtx, sctArea);
  for (size_t j = 0; j < ASeries.size(); ++j) {
    const TSheetChartSeries& series = ASeries[j];
    const uint32_t fill = SeriesFillColor(ACtx, series, static_cast<int32_t>(j));
    const TSheetChartStroke& line = series.Style.Line;
    // A line that is not solid borrows the fill colour here; mode cpmNone is dealt with later,
    // where the outline is skipped.
    const uint32_t lineColor = line.Mode == cpmSolid ? line.Color : fill;
    const float lineWidth = line.WidthPt > 0 ? ChartPtToPx(ACtx, line.WidthPt) : 1.0f;
    ForEachRun(series, plot, onTicks, scale, [&](const std::vector<float>& ARunXs, const std::vector<float>& ARunYs) {
      std::vector<float> thinXs, thinYs;
      const bool thin = ThinPolyline(ARunXs, ARunYs, thinXs, thinYs);
      // The references pick the thinned points or the run itself without copying; both outlive
      // their use inside this call.
      const std::vector<float>& topXs = thin ? thinXs : ARunXs;
      const std::vector<float>& topYs = thin ? thinYs : ARunYs;
      // The area closes on the plot's bottom edge, also below negative values.
      std::vector<float> xs{topXs.front()}, ys{plot.Bottom};
      // The outline goes up from the bottom edge, along the values and down again. Top points (10,
      // 40) and (20, 30) with the bottom at 100 give (10, 100), (10, 40), (20, 30), (20, 100).
      xs.insert(xs.end(), topXs.begin(), topXs.end());
      ys.insert(ys.end(), topYs.begin(), topYs.end());
      xs.push_back(topXs.back());
      ys.push_back(plot.Bottom);
      ACanvas->FillPolygon(xs, ys, fill);
      // Leaves the visitor for this run only; later runs and series are still painted.
      if (line.Mode == cpmNone) return;
      // Strokes the top edge alone, not the sides or the base. Writing k + 1 < size avoids
      // subtracting from an unsigned size.
      for (size_t k = 0; k + 1 < topXs.size(); ++k)
        ACanvas->DrawLine(topXs[k], topYs[k], topXs[k + 1], topYs[k + 1], lineColor, lineWidth);
    });
  }
}

namespace {

// The scales of an XY plot, with the value axis painted and the vertical gridlines where the style
// has them. The X range runs from the first to the last of its ticks.
struct TXYScales {
  TValueScale X;
  TValueScale Y;
};

TXYScales PaintXYAxes(const TChartPaintContext& ACtx, IGridCanvas* ACanvas,
                      const std::vector<TSheetChartSeries>& ASeries, int32_t AXTickCount, TGridRect& APlot) {
  double xLow = 0, xHigh = 0, yLow = 0, yHigh = 0;
  SeriesXYRanges(ASeries, xLow, xHigh, yLow, yHigh);
  PaintValueAxis(ACtx, ACanvas, APlot, yLow, yHigh);
  TChartTicks ticks;
  AutoValueTicks(ACtx, xLow, xHigh, AXTickCount, ticks);
  // With fewer than two ticks there is no range to take from them, so the data range stays. If
  // data from 3 to 47 gets ticks from 0 to 50, the X scale runs from 0 to 50.
  if (ticks.size() >= 2) {
    xLow = ticks.front();
    xHigh = ticks.back();
  }
  // Must follow both the value axis, which narrows APlot, and the change to the tick range, so
  // that the gridlines fall where the X scale returned below puts the same values.
  if (ACtx.Style.HasVertGrid) PaintVerticalGridlines(ACtx, ACanvas, APlot, xLow, xHigh, ticks);
  return {TValueScale::Rightward(APlot, xLow, xHigh), TValueScale::Upward(APlot, yLow, yHigh)};
}

// The position of point k of an XY series; false when its value or X value is left out. A series
// without X value k spreads its points evenly across the plot.
bool XYPoint(const TSheetChartSeries& ASeries, size_t AIndex, const TGridRect& APlot, const TXYScales& AScales,
             float& AX, float& AY) {
  // AIndex must be below Values.size(). Both checks that can fail come before any assignment, so
  // AX and AY are unchanged when false is returned.
  const double value = ASeries.Values[AIndex];
  if (!IsPlottableChartValue(value)) return false;
  // The choice is made per point: an X value that exists but cannot be plotted drops the point,
  // while an index past the end of XValues gets an even position.
  if (AIndex < ASeries.XValues.size()) {
    if (!IsPlottableChartValue(ASeries.XValues[AIndex])) return false;
    AX = AScales.X(ASeries.XValues[AIndex]);
  } else {
    // The lower limit of 1 prevents division by zero for a single value, which then lands on the
    // left edge. With 5 values in a 200 px wide plot, index 2 lies at 200 * 2 / 4 = 100 px from
    // the left.
    const double last = std::max(1.0, static_cast<double>(ASeries.Values.size()) - 1);
    AX = ToPixel(APlot.Left + APlot.Width() * static_cast<double>(AIndex) / last);
  }
  AY = AScales.Y(value);
  return true;
}

uint32_t BubbleColor(const TChartPaintContext& ACtx, const TSheetChartSeries& ASeries, int32_t AIndex) {
  // An alpha of 0 counts as not set and becomes 191, about 75 percent, so it does not make bubbles
  // vanish. The alpha is blended into the colour because FillEllipse is given no separate alpha.
  const uint8_t alpha = ASeries.Style.Fill.Alpha == 0 ? 191 : ASeries.Style.Fill.Alpha;
  return BlendWithWhite(SeriesFillColor(ACtx, ASeries, AIndex), alpha);
}

}  // namespace

void PaintScatterChart(const TChartPaintContext& ACtx, IGridCanvas* ACanvas,
                       const std::vector<TSheetChartSeries>& ASeries, const TGridRect& APlotRect) {
  if (!ACanvas) return;
  if (ASeries.empty()) return PaintDrawingPlaceholder(ACtx, ACanvas, APlotRect, u"Chart");
  TGridRect plot = APlotRect;
  const TXYScales scales = PaintXYAxes(ACtx, ACanvas, ASeries, 8, plot);
  for (size_t j = 0; j < ASeries.size(); ++j) {
    const TSheetChartSeries& series = ASeries[j];
    const TSheetChartSeriesStyle& style = series.Style;
    const uint32_t color = SeriesMarkerFillColor(ACtx, series, static_cast<int32_t>(j));
    const float size = style.MarkerSizePt > 0 ? ChartPtToPx(ACtx, style.MarkerSizePt) : ChartPtToPx(ACtx, 7);
    // The marker size is a diameter, hence the halving; the radius never drops below 3.5 px.
    const float radius = std::max(3.5f, size / 2);
    const float outline = ChartPtToPx(ACtx, std::max(0.75f, style.MarkerLine.WidthPt));
    for (size_t k = 0; k < series.Values.size(); ++k) {
      float x = 0, y = 0;
      if (!XYPoint(series, k, plot, scales, x, y)) continue;
      ACanvas->FillEllipse(x - radius, y - radius, x + radius, y + radius, color);
      if (style.MarkerLine.Mode == cpmSolid)
        ACanvas->DrawEllipse(x - radius, y - radius, x + radius, y + radius, style.MarkerLine.Color, outline);
    }
  }
}

void PaintBubbleChart(const TChartPaintContext& ACtx, IGridCanvas* ACanvas,
                      const std::vector<TSheetChartSeries>& ASeries, const TGridRect& APlotRect) {
  if (!ACanvas) return;
  if (ASeries.empty()) return PaintDrawingPlaceholder(ACtx, ACanvas, APlotRect, u"Chart");
  TGridRect plot = APlotRect;
  const TXYScales scales = PaintXYAxes(ACtx, ACanvas, ASeries, 6, plot);
  double maxSize = 0;
  // The largest size is taken over all series, so bubbles of different series can be compared.
  // Negative sizes count by magnitude, as they do when drawn.
  for (const TSheetChartSeries& series : ASeries)
    for (double size : series.Sizes)
      if (IsPlottableChartValue(size)) maxSize = std::max(maxSize, std::abs(size));
  // Keeps the divisor positive when there is no usable size; bubbles without a size then still get
  // 0.4 of it.
  if (!(maxSize > 0)) maxSize = 1;
  // The largest bubble's radius is 16 percent of the plot's shorter side, at least 10 px: a 400 by
  // 300 plot gives 48.
  const double maxRadius = std::max(10.0, 0.16 * std::min(plot.Width(), plot.Height()));
  for (size_t j = 0; j < ASeries.size(); ++j) {
    const TSheetChartSeries& series = ASeries[j];
    const uint32_t color = BubbleColor(ACtx, series, static_cast<int32_t>(j));
    for (size_t k = 0; k < series.Values.size(); ++k) {
      const double size = k < series.Sizes.size() ? std::abs(series.Sizes[k]) : 0.4 * maxSize;
      float x = 0, y = 0;
      // The negated comparison skips zero and NaN sizes alike, before any position is computed.
      if (!(size > 0) || !IsPlottableChartValue(size) || !XYPoint(series, k, plot, scales, x, y)) continue;
      // The square root makes the area, not the radius, follow the size: a size of 25 against a
      // maximum of 100 gets half the largest radius, 24 of 48 px. Small sizes stop shrinking at 4
      // px.
      const auto r = static_cast<float>(std::max(4.0, maxRadius * std::sqrt(size / maxSize)));
      ACanvas->FillEllipse(x - r, y - r, x + r, y + r, color);
    }
  }
}

namespace {

// The geometry of a radar plot: centre, radius, spoke count and value range.
struct TRadarFrame {
  double CX = 0, CY = 0, Radius = 0;
  int32_t Spokes = 0;
  double Min = 0, Span = 1;
  float HalfLine = 0;

  // Subtracting a quarter turn puts spoke 0 at the top, and with y growing downward the spokes run
  // clockwise: of four, they point up, right, down and left. Spokes must be set first, as it is
  // the divisor.
  double Angle(int32_t AIndex) const { return 2 * std::numbers::pi * AIndex / Spokes - std::numbers::pi / 2; }
  // The points of the polygon whose spoke k lies at fraction AFraction(k) of the radius.
  template <typename TFraction>
  void Polygon(TFraction AFraction, std::vector<float>& AXs, std::vector<float>& AYs) const {
    // Resizes and overwrites the caller's vectors, so the same pair can be reused from one polygon
    // to the next.
    AXs.resize(static_cast<size_t>(Spokes));
    AYs.resize(static_cast<size_t>(Spokes));
    for (int32_t k = 0; k < Spokes; ++k) {
      const double f = AFraction(k), a = Angle(k);
      AXs[static_cast<size_t>(k)] = ToPixel(CX + Radius * f * std::cos(a));
      AYs[static_cast<size_t>(k)] = ToPixel(CY + Radius * f * std::sin(a));
    }
  }
};

TRadarFrame RadarFrame(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TGridRect& APlot,
                       const TChartTicks& ATicks, double AMin, double AMax, int32_t ASpokes) {
  TRadarFrame frame;
  const float lineHeight = ChartLabelLineHeight(ACtx, ACanvas);
  frame.HalfLine = 0.45f * lineHeight;
  float margin = ChartPtToPx(ACtx, 18);
  const std::u16string font = ChartFontName(ACtx);
  // The side margin grows to the widest tick label plus 6 pt, and is never less than 18 pt.
  for (double tick : ATicks)
    margin =
        std::max(margin, ACanvas->TextWidth(FormatAxisValue(ACtx, tick, AMax), font, ChartLabelFontPt(ACtx), false) +
                             ChartPtToPx(ACtx, 6));
  // The tighter direction decides. In a 300 by 200 plot with a margin of 24 px and 18 px kept for
  // label height, the radius is min(126, 82) = 82. The floor of 20 px holds even where the plot
  // has less room.
  frame.Radius = std::max(
      20.0, std::min(APlot.Width() / 2.0 - margin, APlot.Height() / 2.0 - (lineHeight + ChartPtToPx(ACtx, 2))));
  frame.CX = (APlot.Left + APlot.Right) / 2.0;
  frame.CY = (APlot.Top + APlot.Bottom) / 2.0;
  frame.Spokes = ASpokes;
  frame.Min = AMin;
  frame.Span = TValueScale::Span(AMin, AMax);
  return frame;
}

void PaintRadarGrid(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TRadarFrame& AFrame,
                    const TChartTicks& ATicks) {
  const TChartPaintStyle& style = ACtx.Style;
  const float gridWidth = std::max(1.0f, style.GridWidth);
  std::vector<float> xs, ys;
  if (style.HasGrid)
    for (size_t t = 1; t < ATicks.size(); ++t) {
      const double f = (ATicks[t] - AFrame.Min) / AFrame.Span;
      AFrame.Polygon([f](int32_t) { return f; }, xs, ys);
      ACanvas->StrokePolygon(xs, ys, style.GridColor, gridWidth);
    }
  // Fraction 1 gives the spoke ends. The spokes are drawn whether or not the style has a grid.
  AFrame.Polygon([](int32_t) { return 1.0; }, xs, ys);
  for (size_t k = 0; k < xs.size(); ++k)
    ACanvas->DrawLine(static_cast<float>(AFrame.CX), static_cast<float>(AFrame.CY), xs[k], ys[k], style.GridColor,
                      gridWidth);
}

void PaintRadarLabels(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TRadarFrame& AFrame,
                      const TChartTicks& ATicks, double AMax, const TSheetChartSeries& AFirst) {
  const std::u16string font = ChartFontName(ACtx);
  const float pt = ChartLabelFontPt(ACtx);
  const uint32_t color = ChartLabelColor(ACtx);
  const auto cx = static_cast<float>(AFrame.CX);
  const float h2 = AFrame.HalfLine;
  for (double tick : ATicks) {
    const std::u16string text = FormatAxisValue(ACtx, tick, AMax);
    const float w = ACanvas->TextWidth(text, font, pt, false);
    // Tick labels climb the vertical spoke: a higher value gives a smaller y. Their boxes end 3 px
    // left of the centre line.
    const float y = ToPixel(AFrame.CY - AFrame.Radius * (tick - AFrame.Min) / AFrame.Span);
    ACanvas->DrawText(text, cx - w - 8, y - h2, cx - 3, y + h2, color, font, pt, false, false, 2, 1, false, 0, false,
                      255);
  }
  const double radius = std::max(AFrame.Radius, 1.0);
  for (int32_t k = 0; k < AFrame.Spokes; ++k) {
    const auto index = static_cast<size_t>(k);
    const bool named = index < AFirst.Categories.size() && !AFirst.Categories[index].empty();
    // A missing or empty category name is replaced by the spoke's number counted from 1.
    const std::u16string text = named ? AFirst.Categories[index] : IntToText(int64_t{k} + 1);
    const double a = AFrame.Angle(k);
    // Labels towards the sides move out by 11 pt, those near the top or bottom by a distance based
    // on the text height. Dividing by the radius here and multiplying by it below turns these into
    // fixed pixel offsets. With eight spokes, spokes 0 and 4 take the second case.
    const double factor = std::abs(std::cos(a)) >= 0.35 ? 1 + ChartPtToPx(ACtx, 11) / radius
                                                        : 1 + (2.2 * h2 + ChartPtToPx(ACtx, 2)) / radius;
    const float lx = ToPixel(AFrame.CX + AFrame.Radius * factor * std::cos(a));
    const float ly = ToPixel(AFrame.CY + AFrame.Radius * factor * std::sin(a));
    const float half = std::max(8.0f, ACanvas->TextWidth(text, font, pt, false) / 2 + 3);
    ACanvas->DrawText(text, lx - half, ly - h2, lx + half, ly + h2, color, font, pt, false, false, 1, 1, false, 0,
                      false, 255);
  }
}

}  // namespace

void PaintRadarChart(const TChartPaintContext& ACtx, IGridCanvas* ACanvas,
                     const std::vector<TSheetChartSeries>& ASeries, const TGridRect& APlotRect) {
  if (!ACanvas) return;
  if (ASeries.empty()) return PaintDrawingPlaceholder(ACtx, ACanvas, APlotRect, u"Chart");
  // The first series sets the number of spokes; values beyond it in longer series are not drawn.
  const int32_t spokes = PointCount(ASeries.front().Values);
  if (spokes < 3) return PaintDrawingPlaceholder(ACtx, ACanvas, APlotRect, u"Radar");
  double low = 0, high = 0;
  SeriesValueRange(ASeries, low, high);
  TChartTicks ticks;
  RadarAxisTicks(ACtx, low, high, ticks);
  // Stretching the range to the outer ticks puts the first tick at the centre and the last on the
  // rim.
  if (ticks.size() >= 2) {
    low = ticks.front();
    high = ticks.back();
  }
  const TRadarFrame frame = RadarFrame(ACtx, ACanvas, APlotRect, ticks, low, high, spokes);
  PaintRadarGrid(ACtx, ACanvas, frame, ticks);
  PaintRadarLabels(ACtx, ACanvas, frame, ticks, high, ASeries.front());
  std::vector<float> xs, ys;
  for (size_t j = 0; j < ASeries.size(); ++j) {
    const TSheetChartSeries& series = ASeries[j];
    frame.Polygon(
        [&](int32_t k) {
          const auto index = static_cast<size_t>(k);
          // A value missing from a shorter series counts as the number 0 and is scaled, while an
          // unplottable one goes straight to the centre. With a minimum of -10 and a span of 20,
          // the first lies at half radius. Values below the minimum are held at the centre.
          const double value = index < series.Values.size() ? series.Values[index] : 0.0;
          return IsPlottableChartValue(value) ? std::max(0.0, (value - frame.Min) / frame.Span) : 0.0;
        },
        xs, ys);
    const uint32_t color = SeriesLineColor(ACtx, series, static_cast<int32_t>(j));
    // The fill goes first so that the outline stays visible on top of it.
    if (ACtx.Style.RadarFilled) ACanvas->FillPolygon(xs, ys, BlendWithWhite(color, 90));
    ACanvas->StrokePolygon(xs, ys, color, SeriesLineWidthPx(ACtx, series));
  }
}

void PaintStockChart(const TChartPaintContext& ACtx, IGridCanvas* ACanvas,
                     const std::vector<TSheetChartSeries>& ASeries, const TGridRect& APlotRect) {
  if (!ACanvas) return;
  if (ASeries.size() < 2) return PaintDrawingPlaceholder(ACtx, ACanvas, APlotRect, u"Stock");
  // A lasting empty vector for the references below to bind to when open or close is absent; the
  // size checks in the loop then skip those ticks.
  static const std::vector<double> None;
  // Series are told apart by position alone: high, low, open, close. The last two are optional.
  const std::vector<double>& high = ASeries[0].Values;
  const std::vector<double>& low = ASeries[1].Values;
  const std::vector<double>& open = ASeries.size() > 2 ? ASeries[2].Values : None;
  const std::vector<double>& close = ASeries.size() > 3 ? ASeries[3].Values : None;
  // Stops at the shorter of high and low, so both can be indexed without a check in the loop.
  const size_t count = std::min(high.size(), low.size());
  if (count < 1) return PaintDrawingPlaceholder(ACtx, ACanvas, APlotRect, u"Stock");
  double min = 0, max = 0;
  SeriesValueRange(ASeries, min, max);
  // Uses the full rectangle, since no value axis is painted here to narrow it.
  const TValueScale y = TValueScale::Upward(APlotRect, min, max);
  const double slot = APlotRect.Width() / static_cast<double>(count);
  for (size_t i = 0; i < count; ++i) {
    // Centres each entry in its slot: four entries across 200 px lie at 25, 75, 125 and 175 px
    // from the left edge.
    const float x = ToPixel(APlotRect.Left + (static_cast<double>(i) + 0.5) * slot);
    if (IsPlottableChartValue(high[i]) && IsPlottableChartValue(low[i]))
      ACanvas->DrawLine(x, y(high[i]), x, y(low[i]), 0x404040, 1);
    // Open is a short tick to the left of the stem and close one to the right. Each is tested on
    // its own, so it is drawn even when the high or low of that entry is left out.
    if (i < open.size() && IsPlottableChartValue(open[i]))
      ACanvas->DrawLine(x - 4, y(open[i]), x, y(open[i]), 0x4472C4, 2);
    if (i < close.size() && IsPlottableChartValue(close[i]))
      ACanvas->DrawLine(x, y(close[i]), x + 4, y(close[i]), 0xED7D31, 2);
  }
}

}  // namespace Quadrivon
