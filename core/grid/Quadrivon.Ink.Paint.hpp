#pragma once
// Handwritten ink on the grid: the strokes of a TInkData (Quadrivon.Ink) fitted into a drawing's
// rectangle, painted as polylines or hit-tested. Pixels of the target for rectangles and pens.

#include <cstdint>
#include <vector>

#include "Quadrivon.Grid.Renderer.hpp"
#include "Quadrivon.Grid.ShapePaint.hpp"  // PointToSegmentDistance, shared with the shape hit tests
#include "Quadrivon.Grid.Types.hpp"
#include "Quadrivon.Ink.hpp"

namespace Quadrivon {

// The strokes fitted into ARect (their larger span fills it, centred) and drawn with one
// DrawPolyline each. Nothing for a null canvas, no strokes, a rectangle under 2 pixels either way
// or AOpacity 0; a highlighter multiplies at alpha 255, a pencil paints at alpha 190.
void PaintInkStrokes(IGridCanvas* ACanvas, const TInkData& AData, const TGridRect& ARect, uint8_t AOpacity);
// Whether (AX, AY) lies within half the pen width plus 3 pixels of a stroke fitted as painted.
bool HitTestInkStrokes(const TInkData& AData, const TGridRect& ARect, float AX, float AY);

// Lengthens both ends of the polyline by ADistance along its end segments.
void ExtendPolylineEnds(std::vector<float>& AXs, std::vector<float>& AYs, float ADistance);

}  // namespace Quadrivon
