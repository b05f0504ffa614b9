#pragma once
// The floating objects of a sheet (pictures, ink, shapes and charts) placed in the view, painted
// and hit-tested. Each drawing's anchor becomes a rectangle of view pixels (ResolveDrawingRect);
// PaintSheetDrawing hands ink to Quadrivon.Ink, shapes to Quadrivon.Grid.ShapePaint and charts to
// the whole-chart painter, and paints pictures itself through the canvas; what has nothing
// paintable shows the placeholder box. PaintSheetDrawings and HitTestSheetDrawings do this for
// every drawing of a sheet, bottom to top for paint and top to bottom for hits.
//
// Units: view pixels; DPI is the effective DPI of the target (below 1 counts as 96). Ink is parsed
// once per distinct InkMl content (TInkCache::Shared). Nothing here raises: ink that is not
// well-formed XML paints as a picture or placeholder, a rectangle that is not finite paints
// nothing and is never hit, and a failure inside a painter ends that drawing's paint quietly.

#include <cstdint>
#include <vector>

#include "Quadrivon.Drawing.hpp"
#include "Quadrivon.Grid.Renderer.hpp"
#include "Quadrivon.Grid.Types.hpp"
#include "Quadrivon.Grid.Viewport.hpp"

namespace Quadrivon {

class TWorksheet;

// The anchor in view pixels at the viewport's effective DPI, normalised (Left <= Right,
// Top <= Bottom); mirrored on right-to-left sheets. Cell indexes outside the sheet count as its
// first or last column or row.
TGridRect ResolveDrawingRect(const TDrawingAnchor& AAnchor, const TGridViewport& AViewport, const TWorksheet* ASheet);
// How far paint may reach beyond ARect on each side (ink tips, shape outlines, rotation), so that
// callers widen their clip and invalidation by that much. Both 0 for a null drawing.
void DrawingPaintOverflow(const TSheetDrawing* ADrawing, const TGridRect& ARect, int32_t ADPI, float& AOverflowX,
                          float& AOverflowY);
// A line-like shape needs extent in one direction only; everything else in both.
bool DrawingPaintVisible(const TSheetDrawing* ADrawing, const TGridRect& ARect);
// Never true for a null or hidden drawing. Shapes by their outline, ink by its strokes, charts and
// unknown drawings by ARect, pictures by ARect widened by their overflow.
bool HitTestSheetDrawing(const TSheetDrawing* ADrawing, const TGridRect& ARect, float AX, float AY,
                         int32_t ADPI) noexcept;
// ARect is the drawing's rectangle from ResolveDrawingRect (or a page's own). Hidden drawings and
// rectangles under 2 pixels either way (under 1 both ways for line-like shapes) paint nothing.
void PaintSheetDrawing(IGridCanvas* ACanvas, const TSheetDrawing* ADrawing, const TGridRect& ARect,
                       int32_t ADPI) noexcept;

// The sheet's drawing indexes from the bottom of the stack to the top: ascending ZOrder, and among
// equal ZOrder ascending list index.
std::vector<int32_t> SheetDrawingStackOrder(const TWorksheet* ASheet);
// Every visible drawing of the sheet in stack order, each clipped to its rectangle widened by its
// overflow and cut to the pane of its anchor's first cell (frozen or scrolled), and skipped when
// that leaves nothing inside AClip. The canvas's clip is as before afterwards.
void PaintSheetDrawings(IGridCanvas* ACanvas, const TWorksheet* ASheet, const TGridViewport& AViewport,
                        const TGridRect& AClip) noexcept;
// The index of the topmost drawing under the point, only where it is painted (inside its pane);
// -1 when none.
int32_t HitTestSheetDrawings(const TWorksheet* ASheet, const TGridViewport& AViewport, float AX, float AY) noexcept;

}  // namespace Quadrivon
