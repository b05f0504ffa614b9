// Pie and doughnut plots, flat and 3-D. Every curved outline is a polygon of short segments.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Quadrivon.Grid.ChartPaint.Internal.hpp"
#include "Quadrivon.Grid.ChartPaint.hpp"

namespace Quadrivon {

using ChartPaintDetail::ToPixel;

namespace {

constexpr double Pi = std::numbers::pi;

// A slice's share is its value's size; values left out count as 0.
double SliceSize(double AValue) { return IsPlottableChartValue(AValue) ? std::abs(AValue) : 0.0; }

// The sum of the slice sizes of the first series; 0 when there is nothing to show.
double PieTotal(const std::vector<TSheetChartSeries>& ASeries) {
  if (ASeries.empty()) return 0;
  double sum = 0;
  for (double value : ASeries.front().Values) sum += SliceSize(value);
  return std::isfinite(sum) ? sum : 0.0;
}

// Segments of a sweep at AStep radians each, at least AMinimum.
int32_t SegmentCount(double ASweep, double AStep, int32_t AMinimum) {
  const double count = std::nearbyint(std::abs(ASweep) / AStep);
  return count > AMinimum ? static_cast<int32_t>(std::min(count, 1e4)) : AMinimum;
}

// Appends the n + 1 points of an arc of the ellipse from AStart over ASweep.
void AppendArc(double ACX, double ACY, double ARX, double ARY, double AStart, double ASweep, int32_t ASegments,
               bool AReverse, std::vector<float>& AXs, std::vector<float>& AYs) {
  for (int32_t i = 0; i <= ASegments; ++i) {
    const int32_t k = AReverse ? ASegments - i : i;
    const double angle = AStart + ASweep * k / ASegments;
    AXs.push_back(ToPixel(ACX + ARX * std::cos(angle)));
    AYs.push_back(ToPixel(ACY + ARY * std::sin(angle)));
  }
}

void PaintSliceOutline(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetChartSeries& AFirst,
                       int32_t AIndex, const std::vector<float>& AXs, const std::vector<float>& AYs) {
  uint32_t color = 0xFFFFFF;
  float widthPt = 1.5f;
  if (!SeriesPointStroke(AFirst, AIndex, color, widthPt)) {
    color = 0xFFFFFF;
    widthPt = 1.5f;
  }
  ACanvas->StrokePolygon(AXs, AYs, color, ChartPtToPx(ACtx, widthPt));
}

// The label of a slice: the category above the value. The value is a plain number: a pie does
// not know whether it counts money, people or degrees.
std::u16string SliceLabel(const TChartPaintContext& ACtx, const TSheetChartSeries& AFirst, size_t AIndex) {
  std::u16string text = GeneralNumberText(AFirst.Values[AIndex], ACtx.Settings().DecimalSeparator);
  if (AIndex < AFirst.Categories.size() && !AFirst.Categories[AIndex].empty())
    text = AFirst.Categories[AIndex] + u"\r\n" + text;
  return text;
}

// The labels of the slices from AStart on, each at the middle of its slice on the ellipse of
// radii ARX and ARY about the centre.
void PaintSliceLabels(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetChartSeries& AFirst,
                      double ATotal, double ACX, double ACY, double ARX, double ARY, double AStart) {
  double angle = AStart;
  const std::u16string font = ChartFontName(ACtx);
  for (size_t i = 0; i < AFirst.Values.size(); ++i) {
    const double sweep = SliceSize(AFirst.Values[i]) / ATotal * 2 * Pi;
    if (sweep >= 0.08) {
      const float x = ToPixel(ACX + ARX * std::cos(angle + sweep / 2));
      const float y = ToPixel(ACY + ARY * std::sin(angle + sweep / 2));
      const uint32_t slice = SeriesPointColor(ACtx, AFirst, static_cast<int32_t>(i));
      const uint32_t color = ColorLuminance(slice) < 140 ? 0xFFFFFF : 0x262626;
      ACanvas->DrawText(SliceLabel(ACtx, AFirst, i), x - 39, y - 16, x + 39, y + 16, color, font, 9, false, false, 1, 1,
                        true, 0, false, 255);
    }
    angle += sweep;
  }
}

}  // namespace

void PaintPieChart(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const std::vector<TSheetChartSeries>& ASeries,
                   const TGridRect& APlotRect, bool ADoughnut) {
  if (!ACanvas) return;
  const double total = PieTotal(ASeries);
  if (!(total > 0)) return PaintDrawingPlaceholder(ACtx, ACanvas, APlotRect, u"Chart");
  const TSheetChartSeries& first = ASeries.front();
  const double cx = (APlotRect.Left + APlotRect.Right) / 2.0, cy = (APlotRect.Top + APlotRect.Bottom) / 2.0;
  const double radius = 0.45 * std::min(APlotRect.Width(), APlotRect.Height());
  const double hole = ADoughnut ? std::min(0.9, std::max(0.1, ACtx.Style.HolePct / 100.0)) : 0.0;
  double angle = ACtx.Style.FirstSliceAng * Pi / 180 - Pi / 2;
  std::vector<float> xs, ys;
  for (size_t i = 0; i < first.Values.size(); ++i) {
    const double sweep = SliceSize(first.Values[i]) / total * 2 * Pi;
    const int32_t segments = SegmentCount(sweep, Pi / 24, 3);
    xs.clear();
    ys.clear();
    if (ADoughnut) {
      AppendArc(cx, cy, radius, radius, angle, sweep, segments, false, xs, ys);
      AppendArc(cx, cy, radius * hole, radius * hole, angle, sweep, segments, true, xs, ys);
    } else {
      xs.push_back(ToPixel(cx));
      ys.push_back(ToPixel(cy));
      AppendArc(cx, cy, radius, radius, angle, sweep, segments, false, xs, ys);
    }
    const auto index = static_cast<int32_t>(std::min<size_t>(i, INT32_MAX));
    ACanvas->FillPolygon(xs, ys, SeriesPointColor(ACtx, first, index));
    PaintSliceOutline(ACtx, ACanvas, first, index, xs, ys);
    angle += sweep;
  }
  const double labelRadius = ADoughnut ? radius * (hole + 1) / 2 : 0.62 * radius;
  if (first.ShowDataLabels)
    PaintSliceLabels(ACtx, ACanvas, first, total, cx, cy, labelRadius, labelRadius,
                     ACtx.Style.FirstSliceAng * Pi / 180 - Pi / 2);
}

uint32_t PieSliceColorAt(const std::vector<TPieSlice>& ASlices, double AAngle) noexcept {
  for (const TPieSlice& slice : ASlices)
    if (AAngle >= slice.Start - 1e-9 && AAngle < slice.Start + slice.Sweep + 1e-9) return slice.Color;
  return ASlices.empty() ? 0 : ASlices.back().Color;
}

void PaintPie3DChart(const TChartPaintContext& ACtx, IGridCanvas* ACanvas,
                     const std::vector<TSheetChartSeries>& ASeries, const TGridRect& APlotRect, int32_t ARotX) {
  if (!ACanvas) return;
  const double total = PieTotal(ASeries);
  if (!(total > 0)) return PaintDrawingPlaceholder(ACtx, ACanvas, APlotRect, u"Chart");
  const TSheetChartSeries& first = ASeries.front();
  const double tilt = std::clamp(ARotX, 5, 85) * Pi / 180;
  const double width = APlotRect.Width(), height = APlotRect.Height();
  // The tilted top, its wall below included, fills the plot as a flat pie does: 90 per cent of
  // the width, or of the height that the top's two half heights and the wall take together.
  const double squash = std::max(0.18, std::cos(tilt));
  const double wall = 0.45 * std::sin(tilt) + 0.2;  // the wall's height for a radius of 1
  const double rx = std::max(1.0, std::min(0.45 * width, 0.9 * height / (2 * squash + wall)));
  const double ry = rx * squash;
  const double depth = rx * wall;
  const double cx = (APlotRect.Left + APlotRect.Right) / 2.0;
  const double cy = (APlotRect.Top + APlotRect.Bottom) / 2.0 - depth / 2;
  std::vector<TPieSlice> slices;
  double start = -Pi / 2;
  for (size_t i = 0; i < first.Values.size(); ++i) {
    const double sweep = SliceSize(first.Values[i]) / total * 2 * Pi;
    slices.push_back(
        {start, sweep, SeriesPointColor(ACtx, first, static_cast<int32_t>(std::min<size_t>(i, INT32_MAX)))});
    start += sweep;
  }
  // The side wall under the front half of the rim, in the darkened colour of the slice above it.
  for (int32_t k = 0; k < 64; ++k) {
    const double t0 = k * Pi / 64, t1 = (k + 1) * Pi / 64;
    const auto x0 = ToPixel(cx + rx * std::cos(t0)), y0 = ToPixel(cy + ry * std::sin(t0));
    const auto x1 = ToPixel(cx + rx * std::cos(t1)), y1 = ToPixel(cy + ry * std::sin(t1));
    const auto drop = static_cast<float>(depth);
    FillQuad(ACanvas, x0, y0, x1, y1, x1, y1 + drop, x0, y0 + drop,
             ShadeColor(PieSliceColorAt(slices, (t0 + t1) / 2), 0.55));
  }
  std::vector<float> xs, ys;
  for (const TPieSlice& slice : slices) {
    xs.assign(1, ToPixel(cx));
    ys.assign(1, ToPixel(cy));
    AppendArc(cx, cy, rx, ry, slice.Start, slice.Sweep, SegmentCount(slice.Sweep, Pi / 32, 4), false, xs, ys);
    ACanvas->FillPolygon(xs, ys, slice.Color);
  }
  if (first.ShowDataLabels) PaintSliceLabels(ACtx, ACanvas, first, total, cx, cy, 0.62 * rx, 0.62 * ry, -Pi / 2);
}

}  // namespace Quadrivon
