#pragma once
// Painting and hit testing of shape drawings (TSheetDrawing of kind sdkShape): a few preset
// outlines built from the drawing's rectangle, the shape's text placed inside it, and whether a
// point hits the shape. Geometry names are matched in lower case; a name this module does not
// know is painted and hit as a rectangle.
//
// Units: pixels of the target, y downwards; outlines are parallel arrays of x and y. Only exact
// quarter turns are applied to outlines (rectangles and ellipses are never turned or flipped), and
// text is never turned with its shape. Nothing here raises; a null canvas or drawing paints
// nothing and is never hit. Coordinates that are not finite paint nothing and hit nothing.

#include <cstdint>
#include <span>
#include <vector>

#include "Quadrivon.Drawing.hpp"
#include "Quadrivon.Grid.Renderer.hpp"
#include "Quadrivon.Grid.Types.hpp"

namespace Quadrivon {

// A straight line or connector (by geometry name), and only for a drawing of kind sdkShape.
bool IsLineLikeShape(const TSheetDrawing* ADrawing);
// The outline width in pixels, never below 1; a DPI below 1 counts as 96.
float ShapeLineWidthPx(const TSheetDrawing& ADrawing, int32_t ADpi);
// Horizontal when the rectangle is under a pixel high, else vertical when under a pixel wide,
// else the diagonal from the top-left to the bottom-right; other directions come from the flips.
void LineShapeEndpoints(const TGridRect& ARect, float& AX1, float& AY1, float& AX2, float& AY2);
// Flips about the rectangle's centre, then turns by ARotation when it is a quarter turn (90, 180
// or 270 degrees clockwise after bringing it into 0..359); any other angle leaves the points.
void TransformShapePoints(std::vector<float>& AXs, std::vector<float>& AYs, const TGridRect& ARect, int32_t ARotation,
                          bool AFlipH, bool AFlipV);
// AAdj in 1/100000 of the shorter side (below 1: 16667); at least 1 and at most half the shorter
// side; 0 for a rectangle under a pixel wide or high.
float ShapeCornerRadius(const TGridRect& ARect, int32_t AAdj);
// The corners only for a radius below 1; otherwise two points per side and five per corner arc.
void BuildRoundRectPolygon(std::vector<float>& AXs, std::vector<float>& AYs, float ALeft, float ATop, float ARight,
                           float ABottom, float ARadius);
// The outline turned and flipped as the drawing says, filled and then stroked where it has them.
void PaintShapePolygon(IGridCanvas* ACanvas, const TSheetDrawing& ADrawing, const TGridRect& ARect,
                       std::span<const float> AXs, std::span<const float> AYs, int32_t ADpi);
void PaintShapeDrawing(IGridCanvas* ACanvas, const TSheetDrawing* ADrawing, const TGridRect& ARect, int32_t ADpi);

// Where and how a shape's text is drawn; alignments are the canvas's codes.
struct TShapeTextLayout {
  float Left = 0;
  float Top = 0;
  float Right = 0;
  float Bottom = 0;
  int32_t HAlign = 0;
  int32_t VAlign = 0;
  bool Wrap = false;
};

// The drawing's insets, narrowed to the part of the outline that holds text for shapes other than
// text boxes and texts with line breaks. Insets that leave no room fall back to 5 per cent of the
// side, at least 2 pixels.
TShapeTextLayout ComputeShapeTextRect(const TSheetDrawing& ADrawing, const TGridRect& ARect, int32_t ADpi);
// Nothing for a text that is empty or only blanks.
void PaintShapeText(IGridCanvas* ACanvas, const TSheetDrawing& ADrawing, const TGridRect& ARect, int32_t ADpi);

// Always measured at 96 DPI, with a tolerance of half the outline width plus 4 pixels.
bool HitTestShapeDrawing(const TSheetDrawing* ADrawing, const TGridRect& ARect, float AX, float AY);

// Even-odd rule; false for fewer than 3 points or fewer y than x values.
bool PointInPolygon(float AX, float AY, std::span<const float> AXs, std::span<const float> AYs);
// The distance to the nearest edge of the closed outline; 1e9 for fewer than 2 points.
float PolygonEdgeDistance(float AX, float AY, std::span<const float> AXs, std::span<const float> AYs);
// A segment shorter than 0.001 pixels counts as its first end point. Also used by ink hit tests.
float PointToSegmentDistance(float AX, float AY, float AX1, float AY1, float AX2, float AY2);

}  // namespace Quadrivon
