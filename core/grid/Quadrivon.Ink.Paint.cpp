/*
 * Maps ink strokes from trace units to pixels and either draws them or tests a point against them.
 * Painting and hit testing both go through FitInk, which finds one scale and centre for the whole
 * drawing, and then FitStroke, which converts one stroke and returns its pen width. Sharing these
 * steps keeps the clickable area in line with what is painted.
 */
#include "Quadrivon.Ink.Paint.hpp"

#include <algorithm>
#include <cmath>

namespace Quadrivon {

namespace {

// ---- Fitting the strokes into a rectangle ----

struct TInkFit {
  double Scale = 0;                 // pixels per trace unit
  double CenterX = 0, CenterY = 0;  // of the points' bounding box, trace units
  double MidX = 0, MidY = 0;        // of the rectangle, pixels
  double PenScale = 0;              // pixels per centimetre of tip
};

// One scale serves both axes, so the drawing keeps its proportions. Strokes spanning 200 by 100
// units in a 50 by 50 rectangle get scale 0.25 and cover 50 by 25 pixels around its centre.
bool FitInk(const TInkData& AData, const TGridRect& ARect, TInkFit& AFit) {
  const double w = ARect.Width(), h = ARect.Height();
  // Written as a negated comparison so that a NaN size is refused too.
  if (!(w >= 2 && h >= 2) || !std::isfinite(w) || !std::isfinite(h) || !std::isfinite(ARect.Left) ||
      !std::isfinite(ARect.Top) || !AData.HasStrokes())
    return false;
  double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
  for (const TInkStroke& stroke : AData.Strokes)
    for (const TInkPoint& p : stroke.Points) {
      minX = std::min(minX, p.X), maxX = std::max(maxX, p.X);
      minY = std::min(minY, p.Y), maxY = std::max(maxY, p.Y);
    }
  const double sx = maxX - minX, sy = maxY - minY;
  if (!std::isfinite(sx) || !std::isfinite(sy)) return false;
  if (sx >= sy) {
    // Without points the span is still negative from the starting limits and ends here, as does
    // ink smaller than one unit; dividing by such a span would give a useless scale.
    if (sx < 1) return false;
    AFit.Scale = w / sx;
  } else {
    if (sy < 1) return false;
    AFit.Scale = h / sy;
  }
  if (!(AFit.Scale > 0)) return false;
  AFit.CenterX = (minX + maxX) / 2, AFit.CenterY = (minY + maxY) / 2;
  AFit.MidX = ARect.Left + w / 2, AFit.MidY = ARect.Top + h / 2;
  AFit.PenScale = AFit.Scale * AData.Brush.Resolution;
  return true;
}

// The stroke in pixels, its ends lengthened for a rectangular tip; the result is the pen width.
float FitStroke(const TInkBrush& ABrush, const TInkFit& AFit, const TInkStroke& AStroke, std::vector<float>& AXs,
                std::vector<float>& AYs) {
  AXs.clear();
  AYs.clear();
  double sumX = 0, sumY = 0;
  for (size_t i = 0; i < AStroke.Points.size(); ++i) {
    const TInkPoint& p = AStroke.Points[i];
    AXs.push_back(static_cast<float>(AFit.MidX + (p.X - AFit.CenterX) * AFit.Scale));
    AYs.push_back(static_cast<float>(AFit.MidY + (p.Y - AFit.CenterY) * AFit.Scale));
    // Adds up horizontal and vertical travel separately, as the direction weights for a
    // rectangular tip.
    if (i > 0) {
      sumX += std::abs(p.X - AStroke.Points[i - 1].X);
      sumY += std::abs(p.Y - AStroke.Points[i - 1].Y);
    }
  }
  double widthCm = std::min(ABrush.WidthCm, ABrush.HeightCm);
  if (ABrush.TipRectangle) {
    const double total = sumX + sumY;
    const double fx = total > 0 ? sumX / total : 1.0, fy = total > 0 ? sumY / total : 0.0;
    widthCm = ABrush.HeightCm * fx + ABrush.WidthCm * fy;
    const double extend = (ABrush.WidthCm * fx + ABrush.HeightCm * fy) / 2 * AFit.PenScale;
    ExtendPolylineEnds(AXs, AYs, static_cast<float>(extend));
  }
  // Catches a NaN width as well as zero and negative ones.
  if (!(widthCm > 0)) widthCm = 0.035;
  const double pen = widthCm * AFit.PenScale;
  return std::isfinite(pen) && pen >= 1 ? static_cast<float>(pen) : 1.0f;
}

}  // namespace

void PaintInkStrokes(IGridCanvas* ACanvas, const TInkData& AData, const TGridRect& ARect, uint8_t AOpacity) {
  TInkFit fit;
  if (!ACanvas || AOpacity == 0 || !FitInk(AData, ARect, fit)) return;
  const TInkBrush& brush = AData.Brush;
  const uint8_t alpha = brush.Highlighter || !brush.Pencil ? 255 : 190;
  const TInkBlendMode blend = brush.Highlighter ? ibmMultiply : ibmNormal;
  std::vector<float> xs, ys;
  for (const TInkStroke& stroke : AData.Strokes) {
    // A one-point stroke is not drawn, though its point still counted towards the fit.
    if (stroke.Points.size() < 2) continue;
    const float pen = FitStroke(brush, fit, stroke, xs, ys);
    ACanvas->DrawPolyline(xs, ys, brush.Color, pen, alpha, blend);
  }
}

bool HitTestInkStrokes(const TInkData& AData, const TGridRect& ARect, float AX, float AY) {
  TInkFit fit;
  if (!std::isfinite(AX) || !std::isfinite(AY) || !FitInk(AData, ARect, fit)) return false;
  std::vector<float> xs, ys;
  for (const TInkStroke& stroke : AData.Strokes) {
    if (stroke.Points.size() < 2) continue;
    // The points already include the lengthened ends, so those can be hit too. A pen of 4 pixels
    // gives a reach of 5.
    const float reach = FitStroke(AData.Brush, fit, stroke, xs, ys) / 2 + 3;
    for (size_t i = 0; i + 1 < xs.size(); ++i)
      if (PointToSegmentDistance(AX, AY, xs[i], ys[i], xs[i + 1], ys[i + 1]) <= reach) return true;
  }
  return false;
}

void ExtendPolylineEnds(std::vector<float>& AXs, std::vector<float>& AYs, float ADistance) {
  const size_t n = std::min(AXs.size(), AYs.size());
  if (n < 2 || !(ADistance > 0)) return;
  auto extend = [&](size_t AEnd, size_t ANeighbour) {
    const double dx = static_cast<double>(AXs[AEnd]) - AXs[ANeighbour];
    const double dy = static_cast<double>(AYs[AEnd]) - AYs[ANeighbour];
    const double len = std::hypot(dx, dy);
    // Coincident points have no usable direction, so that end stays where it is.
    if (!(len >= 0.001)) return;
    AXs[AEnd] = static_cast<float>(AXs[AEnd] + dx / len * ADistance);
    AYs[AEnd] = static_cast<float>(AYs[AEnd] + dy / len * ADistance);
  };
  extend(0, 1);
  // With two points this sees the first one already moved, but outwards on the same line, so the
  // direction holds.
  extend(n - 1, n - 2);
}

}  // namespace Quadrivon
