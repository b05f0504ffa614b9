#pragma once
// Helpers private to the chart painters of Quadrivon.Grid.ChartPaint (not part of its interface).

#include <algorithm>
#include <cmath>

#include "Quadrivon.Grid.Types.hpp"

namespace Quadrivon::ChartPaintDetail {

// Pixel coordinates handed to a canvas stay within this distance of the origin, so that a value far
// outside a locked axis range gives a long bar rather than an infinite coordinate.
constexpr double PixelLimit = 1e7;

inline float ToPixel(double AValue) noexcept {
  if (std::isnan(AValue)) return 0.0f;
  return static_cast<float>(std::clamp(AValue, -PixelLimit, PixelLimit));
}

// The linear map of a value range onto a pixel extent: Origin is the pixel of AMin, Factor the
// pixels per unit (negative for values that grow upwards). A range that is not positive counts as 1.
struct TValueScale {
  double Origin = 0;
  double Factor = 0;
  double Min = 0;

  float operator()(double AValue) const noexcept { return ToPixel(Origin + Factor * (AValue - Min)); }

  static TValueScale Upward(const TGridRect& APlot, double AMin, double AMax) noexcept {
    return {APlot.Bottom, -static_cast<double>(APlot.Height()) / Span(AMin, AMax), AMin};
  }
  static TValueScale Rightward(const TGridRect& APlot, double AMin, double AMax) noexcept {
    return {APlot.Left, static_cast<double>(APlot.Width()) / Span(AMin, AMax), AMin};
  }
  static double Span(double AMin, double AMax) noexcept { return AMax - AMin > 0 ? AMax - AMin : 1.0; }
};

}  // namespace Quadrivon::ChartPaintDetail
