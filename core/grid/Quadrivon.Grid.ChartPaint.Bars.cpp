// Bar (horizontal) and column (vertical) plots, flat and 3-D.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "Quadrivon.Grid.ChartPaint.Internal.hpp"
#include "Quadrivon.Grid.ChartPaint.hpp"

namespace Quadrivon {

using ChartPaintDetail::TValueScale;

namespace {

// Gap and overlap as fractions of a bar width, and the width of a cluster in bar widths.
struct TBarSpacing {
  double Gap = 1.5;
  double Overlap = 0;
  double Slots = 1;
};

// Sizes along the category direction: C per category, B per bar, G per cluster, T between the
// bars of a cluster.
struct TBarSizes {
  double Category = 0;
  double Bar = 0;
  double Cluster = 0;
  double Step = 0;
};

int32_t CategoryCount(const std::vector<TSheetChartSeries>& ASeries) {
  return ASeries.empty() ? 0 : static_cast<int32_t>(std::min<size_t>(ASeries.front().Values.size(), INT32_MAX));
}

TBarSpacing BarSpacing(size_t ASeriesCount, int32_t AGapWidth, int32_t AOverlap) {
  TBarSpacing spacing;
  spacing.Gap = std::clamp(AGapWidth, 0, 500) / 100.0;
  spacing.Overlap = std::min(0.9, std::clamp(AOverlap, -100, 100) / 100.0);
  const auto count = static_cast<double>(ASeriesCount);
  spacing.Slots = std::max(0.05, count - (count - 1) * spacing.Overlap);
  return spacing;
}

TBarSizes BarSizes(const TBarSpacing& ASpacing, double AExtent, int32_t ACount, bool AStacked) {
  TBarSizes sizes;
  sizes.Category = AExtent / std::max(ACount, 1);
  if (AStacked) sizes.Bar = ACount == 1 ? sizes.Category : sizes.Category / (ASpacing.Gap + 1);
  else sizes.Bar = ACount == 1 ? sizes.Category / ASpacing.Slots : sizes.Category / (ASpacing.Slots + ASpacing.Gap);
  sizes.Bar = std::max(sizes.Bar, 1.0);  // a bar is never thinner than a pixel
  sizes.Cluster = sizes.Bar * ASpacing.Slots;
  sizes.Step = sizes.Bar * (1 - ASpacing.Overlap);
  return sizes;
}

bool HasValue(const TSheetChartSeries& ASeries, int32_t AIndex, double& AValue) {
  if (AIndex < 0 || static_cast<size_t>(AIndex) >= ASeries.Values.size()) return false;
  AValue = ASeries.Values[static_cast<size_t>(AIndex)];
  return IsPlottableChartValue(AValue);
}

// The pixel interval from AStart (the zero line or the end of the stack so far) to AEnd, at least
// one pixel long in the direction the value points to. AGrowth is the pixel direction of growing
// values (-1 up for columns, +1 right for bars).
void ValueExtent(float AStart, float AEnd, bool ANegative, int AGrowth, float& ALow, float& AHigh) {
  const int away = ANegative ? -AGrowth : AGrowth;
  const float far = away < 0 ? std::min(AEnd, AStart - 1) : std::max(AEnd, AStart + 1);
  ALow = std::min(AStart, far);
  AHigh = std::max(AStart, far);
}

// A bar rectangle: ACrossLow..ACrossHigh across the categories, AValueLow..AValueHigh along values.
struct TBarBox {
  float Left = 0, Top = 0, Right = 0, Bottom = 0;
  int32_t Series = 0;
};

TBarBox MakeBox(bool AHorizontal, float ACrossLow, float ACrossHigh, float AValueLow, float AValueHigh,
                int32_t ASeries) {
  if (AHorizontal) return {AValueLow, ACrossLow, AValueHigh, ACrossHigh, ASeries};
  return {ACrossLow, AValueLow, ACrossHigh, AValueHigh, ASeries};
}

// Where category i starts along the category direction: left to right for columns, bottom to top
// for bars (the first category at the bottom, as its label).
double CategoryStart(const TGridRect& APlot, bool AHorizontal, int32_t AIndex, double ACategory) {
  return AHorizontal ? APlot.Bottom - (AIndex + 1) * ACategory : APlot.Left + AIndex * ACategory;
}

// More categories than pixels: the bars of one series that start in the same pixel column (row,
// for horizontal bars) become one box reaching as far as the longest of them. Every clustered bar
// touches the zero line, so the box is their outline at the resolution of a pixel.
std::vector<TBarBox> MergeDenseBoxes(const std::vector<TBarBox>& ABoxes, bool AHorizontal, size_t ASeriesCount) {
  std::vector<TBarBox> merged;
  std::vector<std::pair<float, size_t>> open(ASeriesCount, {std::numeric_limits<float>::quiet_NaN(), 0});
  for (const TBarBox& box : ABoxes) {
    const float column = std::floor(AHorizontal ? box.Bottom : box.Left);
    auto& [openColumn, index] = open[static_cast<size_t>(box.Series)];
    if (openColumn == column) {
      TBarBox& grown = merged[index];
      grown = {std::min(grown.Left, box.Left), std::min(grown.Top, box.Top), std::max(grown.Right, box.Right),
               std::max(grown.Bottom, box.Bottom), box.Series};
      continue;
    }
    openColumn = column;
    index = merged.size();
    merged.push_back(box);
  }
  return merged;
}

// Clustered bars of every category; within a cluster of horizontal bars the first series is the
// lowest bar.
std::vector<TBarBox> ClusteredBoxes(const std::vector<TSheetChartSeries>& ASeries, const TGridRect& APlot,
                                    bool AHorizontal, const TBarSizes& ASizes, const TValueScale& AScale) {
  std::vector<TBarBox> boxes;
  const int32_t count = CategoryCount(ASeries);
  const auto seriesCount = static_cast<int32_t>(ASeries.size());
  const float zero = AScale(0);
  const int growth = AHorizontal ? 1 : -1;
  for (int32_t i = 0; i < count; ++i) {
    const double cluster =
        CategoryStart(APlot, AHorizontal, i, ASizes.Category) + (ASizes.Category - ASizes.Cluster) / 2;
    for (int32_t j = 0; j < seriesCount; ++j) {
      double value = 0;
      if (!HasValue(ASeries[static_cast<size_t>(j)], i, value)) continue;
      const int32_t position = AHorizontal ? seriesCount - j - 1 : j;
      const auto low = static_cast<float>(cluster + ASizes.Step * position);
      const auto high = static_cast<float>(low + ASizes.Bar);
      float valueLow = 0, valueHigh = 0;
      ValueExtent(zero, AScale(value), value < 0, growth, valueLow, valueHigh);
      boxes.push_back(MakeBox(AHorizontal, low, high, valueLow, valueHigh, j));
    }
  }
  return ASizes.Category < 1 ? MergeDenseBoxes(boxes, AHorizontal, ASeries.size()) : boxes;
}

// Stacked bars: positive values stack away from the zero line on one side, negative values on the
// other, each on its own running sum, in series order.
std::vector<TBarBox> StackedBoxes(const std::vector<TSheetChartSeries>& ASeries, const TGridRect& APlot,
                                  bool AHorizontal, const TBarSizes& ASizes, const TValueScale& AScale) {
  std::vector<TBarBox> boxes;
  const int32_t count = CategoryCount(ASeries);
  const int growth = AHorizontal ? 1 : -1;
  for (int32_t i = 0; i < count; ++i) {
    const auto low =
        static_cast<float>(CategoryStart(APlot, AHorizontal, i, ASizes.Category) + (ASizes.Category - ASizes.Bar) / 2);
    const auto high = static_cast<float>(low + ASizes.Bar);
    double above = 0, below = 0;
    for (size_t j = 0; j < ASeries.size(); ++j) {
      double value = 0;
      if (!HasValue(ASeries[j], i, value)) continue;
      double& run = value < 0 ? below : above;
      float valueLow = 0, valueHigh = 0;
      ValueExtent(AScale(run), AScale(run + value), value < 0, growth, valueLow, valueHigh);
      run += value;
      boxes.push_back(MakeBox(AHorizontal, low, high, valueLow, valueHigh, static_cast<int32_t>(j)));
    }
  }
  return boxes;
}

// Bars cut to the plot along the value direction: with a fixed axis minimum or maximum a bar may
// start or end beyond it, and one wholly beyond it is not drawn. Fixed bounds that contradict each
// other (a maximum not above the minimum) leave the plot empty.
std::vector<TBarBox> KeptInPlot(const TChartPaintStyle& AStyle, std::vector<TBarBox> ABoxes, const TGridRect& APlot,
                                bool AHorizontal) {
  std::vector<TBarBox> kept;
  if (AStyle.HasMin && AStyle.HasMax && IsPlottableChartValue(AStyle.MinVal) && IsPlottableChartValue(AStyle.MaxVal) &&
      !(AStyle.MaxVal > AStyle.MinVal))
    return kept;
  kept.reserve(ABoxes.size());
  for (TBarBox box : ABoxes) {
    float& low = AHorizontal ? box.Left : box.Top;
    float& high = AHorizontal ? box.Right : box.Bottom;
    low = std::max(low, AHorizontal ? APlot.Left : APlot.Top);
    high = std::min(high, AHorizontal ? APlot.Right : APlot.Bottom);
    if (high > low) kept.push_back(box);
  }
  return kept;
}

// The zero line is drawn only where it lies within the plot.
bool ZeroInPlot(float AZero, const TGridRect& APlot, bool AHorizontal) {
  return AHorizontal ? AZero >= APlot.Left && AZero <= APlot.Right : AZero >= APlot.Top && AZero <= APlot.Bottom;
}

bool ShowPlaceholderWhenEmpty(const TChartPaintContext& ACtx, IGridCanvas* ACanvas,
                              const std::vector<TSheetChartSeries>& ASeries, const TGridRect& APlotRect) {
  if (CategoryCount(ASeries) > 0) return false;
  PaintDrawingPlaceholder(ACtx, ACanvas, APlotRect, u"Chart");
  return true;
}

void FillBoxes(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const std::vector<TSheetChartSeries>& ASeries,
               const std::vector<TBarBox>& ABoxes) {
  for (const TBarBox& box : ABoxes)
    FillSeriesRect(ACtx, ACanvas, box.Left, box.Top, box.Right, box.Bottom, ASeries[static_cast<size_t>(box.Series)],
                   box.Series);
}

// The value range of columns with the value axis painted, and Plot narrowed to the bars.
TValueScale PaintColumnAxis(const TChartPaintContext& ACtx, IGridCanvas* ACanvas,
                            const std::vector<TSheetChartSeries>& ASeries, bool AStacked, TGridRect& APlot) {
  double low = 0, high = 0;
  if (AStacked) {
    StackedValueRange(ASeries, low, high);
  } else {
    SeriesValueRange(ASeries, low, high);
    IncludeZero(low, high);
  }
  PaintValueAxis(ACtx, ACanvas, APlot, low, high);
  return TValueScale::Upward(APlot, low, high);
}

}  // namespace

void PaintBarChart(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const std::vector<TSheetChartSeries>& ASeries,
                   const TGridRect& APlotRect, bool AHorizontal, bool AStacked, int32_t AGapWidth, int32_t AOverlap) {
  if (!ACanvas || ShowPlaceholderWhenEmpty(ACtx, ACanvas, ASeries, APlotRect)) return;
  const TChartPaintStyle& style = ACtx.Style;
  const TBarSpacing spacing = BarSpacing(ASeries.size(), AGapWidth, AOverlap);
  TGridRect plot = APlotRect;
  TValueScale scale;
  if (AHorizontal) {
    TChartTicks ticks;
    double low = 0, high = 0;
    ComputeValueAxis(ACtx, ASeries, AStacked, ticks, low, high);
    PaintVerticalGridlines(ACtx, ACanvas, plot, low, high, ticks);
    scale = TValueScale::Rightward(plot, low, high);
  } else {
    scale = PaintColumnAxis(ACtx, ACanvas, ASeries, AStacked, plot);
  }
  const int32_t count = CategoryCount(ASeries);
  const TBarSizes sizes = BarSizes(spacing, AHorizontal ? plot.Height() : plot.Width(), count, AStacked);
  if (!AStacked && style.HasBaseline && ZeroInPlot(scale(0), plot, AHorizontal)) {
    const float zero = scale(0);
    if (AHorizontal) ACanvas->DrawLine(zero, plot.Top, zero, plot.Bottom, style.BaselineColor, style.BaselineWidth);
    else ACanvas->DrawLine(plot.Left, zero, plot.Right, zero, style.BaselineColor, style.BaselineWidth);
  }
  FillBoxes(ACtx, ACanvas, ASeries,
            KeptInPlot(style,
                       AStacked ? StackedBoxes(ASeries, plot, AHorizontal, sizes, scale)
                                : ClusteredBoxes(ASeries, plot, AHorizontal, sizes, scale),
                       plot, AHorizontal));
}

namespace {

// The plot of a 3-D chart: room is made for the depth of the frame, unless that leaves too little.
TGridRect Plot3DFrame(const TGridRect& APlotRect, int32_t ARotX, int32_t ARotY) {
  const float depth = std::max(8.0f, 0.08f * std::min(APlotRect.Width(), APlotRect.Height()));
  float dx = 0, dy = 0;
  Bar3DDepthOffset(ARotX, ARotY, depth, dx, dy);
  TGridRect plot = APlotRect;
  if (dx > 0) plot.Right -= dx;
  if (dx < 0) plot.Left -= dx;
  if (dy < 0) plot.Top -= dy;
  return plot.Width() < 8 || plot.Height() < 8 ? APlotRect : plot;
}

void PaintBoxes3D(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const std::vector<TSheetChartSeries>& ASeries,
                  const std::vector<TBarBox>& ABoxes, float ADX, float ADY) {
  for (const TBarBox& box : ABoxes) {
    const TSheetChartSeries& series = ASeries[static_cast<size_t>(box.Series)];
    PaintBox3D(ACanvas, box.Left, box.Top, box.Right, box.Bottom, ADX, ADY, SeriesFillColor(ACtx, series, box.Series),
               series.Style.Fill);
  }
}

// Boxes that touch one another are painted so that each box comes after the one it stands on (or,
// for horizontal stacks, after its neighbour on the side the depth runs away from): then no front
// face is covered by the top or side face of a box behind it.
void OrderStackedBoxes(std::vector<TBarBox>& ABoxes, bool AHorizontal, float ADX) {
  const auto category = [&](const TBarBox& ABox) { return AHorizontal ? -ABox.Bottom : ABox.Left; };
  std::stable_sort(ABoxes.begin(), ABoxes.end(), [&](const TBarBox& A, const TBarBox& B) {
    if (category(A) != category(B)) return category(A) < category(B);
    if (!AHorizontal) return A.Bottom > B.Bottom;
    return ADX >= 0 ? A.Left < B.Left : A.Left > B.Left;
  });
}

}  // namespace

void PaintBar3DChart(const TChartPaintContext& ACtx, IGridCanvas* ACanvas,
                     const std::vector<TSheetChartSeries>& ASeries, const TGridRect& APlotRect, bool AHorizontal,
                     bool AStacked, int32_t AGapWidth, int32_t AOverlap, int32_t ARotX, int32_t ARotY) {
  if (!ACanvas || ShowPlaceholderWhenEmpty(ACtx, ACanvas, ASeries, APlotRect)) return;
  const TChartPaintStyle& style = ACtx.Style;
  const TBarSpacing spacing = BarSpacing(ASeries.size(), AGapWidth, AOverlap);
  TGridRect plot = Plot3DFrame(APlotRect, ARotX, ARotY);
  TValueScale scale;
  if (AHorizontal) {
    double low = 0, high = 0;
    if (AStacked) {
      StackedValueRange(ASeries, low, high);
    } else {
      SeriesValueRange(ASeries, low, high);
      IncludeZero(low, high);
    }
    Inset3DPlotRect(plot);
    scale = TValueScale::Rightward(plot, low, high);
  } else {
    scale = PaintColumnAxis(ACtx, ACanvas, ASeries, AStacked, plot);
    Inset3DPlotRect(plot);  // narrows only: the vertical scale still holds
  }
  const TBarSizes sizes =
      BarSizes(spacing, AHorizontal ? plot.Height() : plot.Width(), CategoryCount(ASeries), AStacked);
  if (!AStacked && ZeroInPlot(scale(0), plot, AHorizontal)) {
    const float zero = scale(0);
    if (AHorizontal) {
      ACanvas->DrawLine(zero, plot.Top, zero, plot.Bottom, style.AxisColor, AxisLineWidth(ACtx));
      for (int k = 1; k <= 3; ++k) {
        const float x = plot.Left + plot.Width() * static_cast<float>(k) / 4;
        ACanvas->DrawLine(x, plot.Top, x, plot.Bottom, style.GridColor, std::max(1.0f, style.GridWidth));
      }
    } else {
      ACanvas->DrawLine(plot.Left, zero, plot.Right, zero, style.BaselineColor, AxisLineWidth(ACtx));
    }
  }
  float dx = 0, dy = 0;
  Bar3DDepthOffset(ARotX, ARotY, static_cast<float>(std::max(4.0, 0.55 * sizes.Bar)), dx, dy);
  std::vector<TBarBox> boxes = KeptInPlot(style,
                                          AStacked ? StackedBoxes(ASeries, plot, AHorizontal, sizes, scale)
                                                   : ClusteredBoxes(ASeries, plot, AHorizontal, sizes, scale),
                                          plot, AHorizontal);
  if (AStacked) OrderStackedBoxes(boxes, AHorizontal, dx);
  else if (!AHorizontal)
    std::reverse(boxes.begin(), boxes.end());  // columns: from the last category and series to the first
  else
    std::stable_sort(boxes.begin(), boxes.end(),
                     [](const TBarBox& A, const TBarBox& B) { return A.Bottom > B.Bottom; });
  PaintBoxes3D(ACtx, ACanvas, ASeries, boxes, dx, dy);
}

void Bar3DDepthOffset(int32_t ARotX, int32_t ARotY, float ADepth, float& ADX, float& ADY) noexcept {
  constexpr double Radians = std::numbers::pi / 180;
  const double a = std::clamp(ARotX, 0, 90) * Radians;
  const double b = std::clamp(std::abs(static_cast<int64_t>(ARotY)), int64_t{0}, int64_t{90}) * Radians;
  ADX = static_cast<float>(ADepth * (0.75 * std::sin(b) + 0.25));
  if (ARotY < 0) ADX = -ADX;
  ADY = static_cast<float>(-ADepth * (0.8 * std::sin(a) + 0.2));
}

uint32_t ShadeColor(uint32_t AColor, double AFactor) noexcept {
  uint32_t result = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const double scaled = std::nearbyint(static_cast<double>((AColor >> shift) & 0xFF) * AFactor);
    const double byte = std::isnan(scaled) ? 0.0 : std::clamp(scaled, 0.0, 255.0);
    result |= static_cast<uint32_t>(byte) << shift;
  }
  return result;
}

void FillQuad(IGridCanvas* ACanvas, float AX1, float AY1, float AX2, float AY2, float AX3, float AY3, float AX4,
              float AY4, uint32_t AColor) {
  if (!ACanvas) return;
  const std::array<float, 4> xs{AX1, AX2, AX3, AX4};
  const std::array<float, 4> ys{AY1, AY2, AY3, AY4};
  ACanvas->FillPolygon(xs, ys, AColor);
}

namespace {

void PaintFace(IGridCanvas* ACanvas, const std::array<float, 4>& AXs, const std::array<float, 4>& AYs, uint32_t AColor,
               uint32_t AEdge, const TSheetChartFill* APattern) {
  FillQuad(ACanvas, AXs[0], AYs[0], AXs[1], AYs[1], AXs[2], AYs[2], AXs[3], AYs[3], AColor);
  if (APattern)
    PaintQuadFillPattern(ACanvas, AXs[0], AYs[0], AXs[1], AYs[1], AXs[2], AYs[2], AXs[3], AYs[3], *APattern);
  ACanvas->StrokePolygon(AXs, AYs, AEdge, 1);
}

}  // namespace

void PaintBox3D(IGridCanvas* ACanvas, float ALeft, float ATop, float ARight, float ABottom, float ADX, float ADY,
                uint32_t AColor, const TSheetChartFill& AFill) {
  if (!ACanvas || !(ARight - ALeft >= 0.5f) || !(ABottom - ATop >= 0.5f)) return;
  const bool patterned = AFill.Mode == cpmSolid && AFill.Pattern != scfpNone;
  const uint32_t front = patterned && AFill.BackColor != 0 ? AFill.BackColor : AColor;
  const uint32_t edge = ShadeColor(AColor, 0.45);
  const TSheetChartFill* pattern = patterned ? &AFill : nullptr;
  if (std::abs(ADX) >= 0.5f) {
    const float x = ADX < 0 ? ALeft : ARight;
    PaintFace(ACanvas, {x, x + ADX, x + ADX, x}, {ATop, ATop + ADY, ABottom + ADY, ABottom}, ShadeColor(front, 0.78),
              edge, pattern);
  }
  if (std::abs(ADY) >= 0.5f)
    PaintFace(ACanvas, {ALeft, ALeft + ADX, ARight + ADX, ARight}, {ATop, ATop + ADY, ATop + ADY, ATop},
              ShadeColor(front, 1.12), edge, pattern);
  ACanvas->FillRect(ALeft, ATop, ARight, ABottom, front);
  if (patterned) PaintFillPattern(ACanvas, ALeft, ATop, ARight, ABottom, AFill);
  ACanvas->DrawRect(ALeft, ATop, ARight, ABottom, edge, 1);
}

}  // namespace Quadrivon
