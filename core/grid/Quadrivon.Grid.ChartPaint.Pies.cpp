// Pie and doughnut plots, flat and 3-D. Every curved outline is a polygon of short segments.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Quadrivon.Grid.ChartPaint.Internal.hpp"
#include "Quadrivon.Grid.ChartPaint.hpp"
#include "Quadrivon.Strings.hpp"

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

constexpr float PieLabelPt = 9.0f;

std::u16string PieLabelPercent(double AShare) {
  const double percent = std::nearbyint(AShare * 100);
  return IntToText(static_cast<int64_t>(std::clamp(percent, 0.0, 100.0))) + u"%";
}

// The parts the labels ask for, one per line: series name, category, value, percentage.
std::u16string PieLabelText(const TChartPaintContext& ACtx, const TSheetChartSeries& AFirst, size_t AIndex,
                            double ATotal) {
  const TSheetChartDataLabels& L = AFirst.Labels;
  std::u16string text;
  auto add = [&text](const std::u16string& APart) {
    if (APart.empty()) return;
    if (!text.empty()) text += u"\r\n";
    text += APart;
  };
  if (L.ShowSerName) add(AFirst.Title);
  if (L.ShowCatName && AIndex < AFirst.Categories.size()) add(AFirst.Categories[AIndex]);
  if (L.ShowVal || L.ShowBubbleSize) add(GeneralNumberText(AFirst.Values[AIndex], ACtx.Settings().DecimalSeparator));
  if (L.ShowPercent) add(PieLabelPercent(SliceSize(AFirst.Values[AIndex]) / ATotal));
  return text;
}

// The label of a slice: the category above the value. The value is a plain number: a pie does
// not know whether it counts money, people or degrees.
std::u16string SliceLabel(const TChartPaintContext& ACtx, const TSheetChartSeries& AFirst, size_t AIndex,
                          double ATotal) {
  if (AFirst.Labels.Assigned) return PieLabelText(ACtx, AFirst, AIndex, ATotal);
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
      ACanvas->DrawText(SliceLabel(ACtx, AFirst, i, ATotal), x - 39, y - 16, x + 39, y + 16, color, font, 9, false, false, 1, 1,
                        true, 0, false, 255);
    }
    angle += sweep;
  }
}


// ---- Labels as the file asks for them ----

// The outline the labels of a pie go around: the top ellipse (radii RX and RY about CX, CY) and,
// under a 3-D pie, its wall of Depth pixels.
struct TPieOutline {
  double CX = 0;
  double CY = 0;
  double RX = 0;
  double RY = 0;
  double Depth = 0;

  // Half the outline's width over the rows ATop..ABottom: 0 where they pass above or below it.
  double HalfWidthOver(double ATop, double ABottom) const {
    double dy = 0;  // distance of the nearest row from the band where the outline is widest
    if (ABottom < CY) dy = CY - ABottom;
    else if (ATop > CY + Depth) dy = ATop - CY - Depth;
    if (!(RY > 0) || dy >= RY) return 0;
    return RX * std::sqrt(1 - (dy / RY) * (dy / RY));
  }
  // The outer edge in the direction AAngle: on the front half, the lower edge of the wall.
  void Rim(double AAngle, double AGrow, double& AX, double& AY) const {
    AX = CX + (RX + AGrow) * std::cos(AAngle);
    AY = CY + (RY + AGrow) * std::sin(AAngle) + Depth * std::max(0.0, std::sin(AAngle));
  }
};

struct TPieLabel {
  std::u16string Text;
  int32_t Index = 0;
  double Start = 0;  // the slice: its first angle and its sweep
  double Sweep = 0;
  float W = 0;
  float H = 0;
  float X = 0;  // top left
  float Y = 0;
  bool Outside = false;

  TGridRect Box() const { return TGridRect::Create(X, Y, X + W, Y + H); }
  double Mid() const { return Start + Sweep / 2; }
};

void MeasurePieLabel(IGridCanvas* ACanvas, const std::u16string& AFont, TPieLabel& ALabel) {
  float width = 0;
  int32_t lines = 0;
  for (size_t at = 0; at <= ALabel.Text.size();) {
    size_t end = ALabel.Text.find(u'\n', at);
    if (end == std::u16string::npos) end = ALabel.Text.size();
    std::u16string_view line = std::u16string_view(ALabel.Text).substr(at, end - at);
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    width = std::max(width, ACanvas->TextWidth(line, AFont, PieLabelPt, false));
    ++lines;
    at = end + 1;
  }
  ALabel.W = std::ceil(width) + 4;
  ALabel.H = std::ceil(ACanvas->TextHeight(AFont, PieLabelPt, false) * static_cast<float>(lines)) + 2;
}

// The label centred at the fraction AAt of the radii in the middle of its slice.
void PlaceInside(const TPieOutline& AShape, double AAt, TPieLabel& ALabel) {
  const double mid = ALabel.Mid();
  ALabel.X = ToPixel(AShape.CX + AShape.RX * AAt * std::cos(mid) - ALabel.W / 2.0);
  ALabel.Y = ToPixel(AShape.CY + AShape.RY * AAt * std::sin(mid) - ALabel.H / 2.0);
  ALabel.Outside = false;
}

// Just outside the rim in the middle of its slice, on the side the slice faces.
void PlaceOutside(const TPieOutline& AShape, double AGap, TPieLabel& ALabel) {
  double x = 0, y = 0;
  const double mid = ALabel.Mid();
  AShape.Rim(mid, AGap, x, y);
  ALabel.X = ToPixel(std::cos(mid) >= 0 ? x : x - ALabel.W);
  ALabel.Y = ToPixel(y - ALabel.H / 2.0 + std::sin(mid) * ALabel.H / 2.0);
  ALabel.Outside = true;
}

// Whether the label's box lies within the top of the pie and within its own slice.
bool FitsInSlice(const TPieOutline& AShape, const TPieLabel& ALabel) {
  if (!(AShape.RX > 0) || !(AShape.RY > 0)) return false;
  const float xs[] = {ALabel.X, ALabel.X + ALabel.W};
  const float ys[] = {ALabel.Y, ALabel.Y + ALabel.H};
  for (float x : xs)
    for (float y : ys) {
      const double nx = (x - AShape.CX) / AShape.RX, ny = (y - AShape.CY) / AShape.RY;
      if (nx * nx + ny * ny > 0.97 * 0.97) return false;
      if (ALabel.Sweep >= 2 * Pi - 1e-9) continue;
      double angle = std::atan2(ny, nx) - ALabel.Start;
      angle -= 2 * Pi * std::floor(angle / (2 * Pi));
      if (angle > ALabel.Sweep) return false;
    }
  return true;
}

// Labels outside the pie, on each side in their order from top to bottom, moved apart until none
// covers another, kept within AArea and clear of the pie.
void SpreadOutsideLabels(const TPieOutline& AShape, const TGridRect& AArea, double AGap,
                         std::vector<TPieLabel>& ALabels) {
  for (const bool right : {true, false}) {
    std::vector<TPieLabel*> side;
    for (TPieLabel& label : ALabels)
      if (label.Outside && (std::cos(label.Mid()) >= 0) == right) side.push_back(&label);
    if (side.empty()) continue;
    std::stable_sort(side.begin(), side.end(), [](const TPieLabel* A, const TPieLabel* B) { return A->Y < B->Y; });
    auto downwards = [&side] {
      for (size_t i = 1; i < side.size(); ++i) side[i]->Y = std::max(side[i]->Y, side[i - 1]->Y + side[i - 1]->H + 1);
    };
    side.front()->Y = std::max(side.front()->Y, AArea.Top);
    downwards();
    side.back()->Y = std::min(side.back()->Y, AArea.Bottom - side.back()->H);
    for (size_t i = side.size(); i-- > 1;) side[i - 1]->Y = std::min(side[i - 1]->Y, side[i]->Y - side[i - 1]->H - 1);
    if (side.front()->Y < AArea.Top) {
      // More labels than the side holds: apart still, the last ones below the area.
      side.front()->Y = AArea.Top;
      downwards();
    }
    for (TPieLabel* label : side) {
      const double half = AShape.HalfWidthOver(label->Y, label->Y + label->H);
      if (right) {
        label->X = std::max(label->X, ToPixel(AShape.CX + half + AGap));
        label->X = std::max(AArea.Left, std::min(label->X, AArea.Right - label->W));
      } else {
        label->X = std::min(label->X, ToPixel(AShape.CX - half - AGap - label->W));
        label->X = std::min(AArea.Right - label->W, std::max(label->X, AArea.Left));
      }
    }
  }
}

// Every slice's label where the labels ask for it. Labels left to us stand inside their slices
// where they fit there and cover no other label, else outside.
void PlacePieLabels(const TPieOutline& AShape, TSheetChartDataLabelPos APos, const TGridRect& AArea, double AGap,
                    std::vector<TPieLabel>& ALabels) {
  for (TPieLabel& label : ALabels) {
    switch (APos) {
      case cdlpCenter:
      case cdlpInsideBase: PlaceInside(AShape, 0.5, label); break;
      case cdlpInsideEnd: {
        const double half = 0.5 * std::max(label.W / std::max(AShape.RX, 1.0), label.H / std::max(AShape.RY, 1.0));
        PlaceInside(AShape, std::max(0.5, 0.95 - half), label);
        break;
      }
      case cdlpOutsideEnd: PlaceOutside(AShape, AGap, label); break;
      default:
        PlaceInside(AShape, 0.62, label);
        if (!FitsInSlice(AShape, label)) PlaceOutside(AShape, AGap, label);
        break;
    }
  }
  const bool movable = APos != cdlpCenter && APos != cdlpInsideBase && APos != cdlpInsideEnd;
  // Of two labels inside that cover each other, the one of the narrower slice goes outside.
  for (bool moved = movable; moved;) {
    moved = false;
    for (size_t i = 0; i < ALabels.size() && !moved; ++i)
      for (size_t k = i + 1; k < ALabels.size() && !moved; ++k) {
        TPieLabel& a = ALabels[i];
        TPieLabel& b = ALabels[k];
        if (a.Outside || b.Outside || !a.Box().Intersects(b.Box())) continue;
        PlaceOutside(AShape, AGap, a.Sweep < b.Sweep ? a : b);
        moved = true;
      }
  }
  SpreadOutsideLabels(AShape, AArea, AGap, ALabels);
}

// How far the pie must shrink (a factor of 0.5 to 1) for its outside labels to fit the area.
double RoomForOutsideLabels(const TPieOutline& AShape, const TGridRect& AArea, double AGap,
                            const std::vector<TPieLabel>& ALabels) {
  double width = 0, height = 0;
  for (const TPieLabel& label : ALabels)
    if (label.Outside) {
      width = std::max(width, static_cast<double>(label.W));
      height = std::max(height, static_cast<double>(label.H));
    }
  if (!(width > 0) || !(AShape.RX > 0) || !(AShape.RY > 0)) return 1;
  const double across = std::min(AShape.CX - AArea.Left, AArea.Right - AShape.CX) - AGap - width;
  const double up = AShape.CY - AArea.Top - AGap - height / 2;
  const double down = AArea.Bottom - AShape.CY - AGap - height / 2;
  const double factor =
      std::min({across / AShape.RX, up / AShape.RY, down / (AShape.RY + AShape.Depth)});
  return std::isfinite(factor) ? std::clamp(factor, 0.5, 1.0) : 1.0;
}

std::vector<TPieLabel> BuildPieLabels(const TChartPaintContext& ACtx, IGridCanvas* ACanvas,
                                      const TSheetChartSeries& AFirst, double ATotal, double AStart) {
  std::vector<TPieLabel> labels;
  const std::u16string font = ChartFontName(ACtx);
  double angle = AStart;
  for (size_t i = 0; i < AFirst.Values.size() && i < INT32_MAX; ++i) {
    const double sweep = SliceSize(AFirst.Values[i]) / ATotal * 2 * Pi;
    TPieLabel label;
    label.Index = static_cast<int32_t>(i);
    label.Start = angle;
    label.Sweep = sweep;
    angle += sweep;
    if (!(sweep > 0)) continue;
    label.Text = PieLabelText(ACtx, AFirst, i, ATotal);
    if (label.Text.empty()) continue;
    MeasurePieLabel(ACanvas, font, label);
    labels.push_back(std::move(label));
  }
  return labels;
}

// Lays the labels out around the pie; a pie that does not fill its box shrinks (towards its
// centre) to make room for labels outside it.
std::vector<TPieLabel> LayOutPieLabels(const TChartPaintContext& ACtx, IGridCanvas* ACanvas,
                                       const TSheetChartSeries& AFirst, double ATotal, double AStart,
                                       const TGridRect& AArea, bool AMayShrink, TPieOutline& AShape) {
  std::vector<TPieLabel> labels = BuildPieLabels(ACtx, ACanvas, AFirst, ATotal, AStart);
  const double gap = std::max(4.0f, ChartPtToPx(ACtx, 4));
  PlacePieLabels(AShape, AFirst.Labels.Position, AArea, gap, labels);
  if (!AMayShrink) return labels;
  const double factor = RoomForOutsideLabels(AShape, AArea, gap, labels);
  if (factor >= 0.999) return labels;
  AShape.RX *= factor;
  AShape.RY *= factor;
  AShape.Depth *= factor;
  PlacePieLabels(AShape, AFirst.Labels.Position, AArea, gap, labels);
  return labels;
}

void PaintPieLabels(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const TSheetChartSeries& AFirst,
                    const TPieOutline& AShape, const std::vector<TPieLabel>& ALabels) {
  const std::u16string font = ChartFontName(ACtx);
  const double gap = std::max(4.0f, ChartPtToPx(ACtx, 4));
  for (const TPieLabel& label : ALabels) {
    uint32_t color = ChartLabelColor(ACtx);
    if (!label.Outside) {
      color = ColorLuminance(SeriesPointColor(ACtx, AFirst, label.Index)) < 140 ? 0xFFFFFF : 0x262626;
    } else if (AFirst.Labels.ShowLeaderLines) {
      // A label moved away from its slice points back at it.
      double x = 0, y = 0;
      AShape.Rim(label.Mid(), 0, x, y);
      const double nx = std::clamp(x, static_cast<double>(label.X), static_cast<double>(label.X + label.W));
      const double ny = std::clamp(y, static_cast<double>(label.Y), static_cast<double>(label.Y + label.H));
      if (std::hypot(nx - x, ny - y) > gap + 3)
        ACanvas->DrawLine(ToPixel(x), ToPixel(y), ToPixel(nx), ToPixel(ny), 0x8C8C8C, ChartPtToPx(ACtx, 0.75f));
    }
    ACanvas->DrawText(label.Text, label.X, label.Y, label.X + label.W, label.Y + label.H, color, font, PieLabelPt,
                      false, false, 1, 1, false, 0, false, 255);
  }
}

TGridRect PieLabelAreaOr(const TPieFrame& AFrame, const TGridRect& APlotRect) {
  const TGridRect& area = AFrame.LabelArea;
  return area.Width() > 0 && area.Height() > 0 ? area.Union(APlotRect) : APlotRect;
}

}  // namespace

void PaintPieChart(const TChartPaintContext& ACtx, IGridCanvas* ACanvas, const std::vector<TSheetChartSeries>& ASeries,
                   const TGridRect& APlotRect, bool ADoughnut, const TPieFrame& AFrame) {
  if (!ACanvas) return;
  const double total = PieTotal(ASeries);
  if (!(total > 0)) return PaintDrawingPlaceholder(ACtx, ACanvas, APlotRect, u"Chart");
  const TSheetChartSeries& first = ASeries.front();
  const double cx = (APlotRect.Left + APlotRect.Right) / 2.0, cy = (APlotRect.Top + APlotRect.Bottom) / 2.0;
  const double start = ACtx.Style.FirstSliceAng * Pi / 180 - Pi / 2;
  const double boxRadius = (AFrame.Fill ? 0.49 : 0.45) * std::min(APlotRect.Width(), APlotRect.Height());
  TPieOutline shape{cx, cy, boxRadius, boxRadius, 0};
  // A doughnut's labels stay on its ring; a pie's stand where the file's labels ask.
  const bool placed = first.ShowDataLabels && first.Labels.Assigned && !ADoughnut;
  std::vector<TPieLabel> labels;
  if (placed)
    labels = LayOutPieLabels(ACtx, ACanvas, first, total, start, PieLabelAreaOr(AFrame, APlotRect), !AFrame.Fill,
                             shape);
  const double radius = shape.RX;
  const double hole = ADoughnut ? std::min(0.9, std::max(0.1, ACtx.Style.HolePct / 100.0)) : 0.0;
  double angle = start;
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
  if (placed) PaintPieLabels(ACtx, ACanvas, first, shape, labels);
  else if (first.ShowDataLabels) PaintSliceLabels(ACtx, ACanvas, first, total, cx, cy, labelRadius, labelRadius, start);
}

uint32_t PieSliceColorAt(const std::vector<TPieSlice>& ASlices, double AAngle) noexcept {
  for (const TPieSlice& slice : ASlices)
    if (AAngle >= slice.Start - 1e-9 && AAngle < slice.Start + slice.Sweep + 1e-9) return slice.Color;
  return ASlices.empty() ? 0 : ASlices.back().Color;
}

void PaintPie3DChart(const TChartPaintContext& ACtx, IGridCanvas* ACanvas,
                     const std::vector<TSheetChartSeries>& ASeries, const TGridRect& APlotRect, int32_t ARotX,
                     const TPieFrame& AFrame) {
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
  TPieOutline shape;
  if (AFrame.Fill) {
    // The box the file gave: the top as wide as the box, top and wall as high as it, the tilt
    // taken from the box rather than from a round disc (never taller than wide).
    shape.RX = std::max(1.0, 0.49 * width);
    const double vertical = std::max(0.5, std::min(0.98 * height / (2 * squash + wall), shape.RX / squash));
    shape.RY = vertical * squash;
    shape.Depth = vertical * wall;
  } else {
    shape.RX = std::max(1.0, std::min(0.45 * width, 0.9 * height / (2 * squash + wall)));
    shape.RY = shape.RX * squash;
    shape.Depth = shape.RX * wall;
  }
  shape.CX = (APlotRect.Left + APlotRect.Right) / 2.0;
  shape.CY = (APlotRect.Top + APlotRect.Bottom) / 2.0 - shape.Depth / 2;
  const bool placed = first.ShowDataLabels && first.Labels.Assigned;
  std::vector<TPieLabel> labels;
  if (placed)
    labels = LayOutPieLabels(ACtx, ACanvas, first, total, -Pi / 2, PieLabelAreaOr(AFrame, APlotRect), !AFrame.Fill,
                             shape);
  const double rx = shape.RX, ry = shape.RY, depth = shape.Depth, cx = shape.CX, cy = shape.CY;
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
  if (placed) PaintPieLabels(ACtx, ACanvas, first, shape, labels);
  else if (first.ShowDataLabels) PaintSliceLabels(ACtx, ACanvas, first, total, cx, cy, 0.62 * rx, 0.62 * ry, -Pi / 2);
}

}  // namespace Quadrivon
