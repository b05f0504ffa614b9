/*
 * Converts a length through the canvas's IGridDeviceMetrics; without one, or on a null canvas,
 * returns it unchanged.
 */
#include "Quadrivon.Grid.Renderer.hpp"

namespace Quadrivon {

float CanvasDevicePx(IGridCanvas* ACanvas, float APixels) {
  if (auto* metrics = dynamic_cast<IGridDeviceMetrics*>(ACanvas)) return metrics->DevicePx(APixels);
  return APixels;
}

}  // namespace Quadrivon
