/*
 * Turns the anchors of a sheet's drawings into pixel rectangles and uses them both to paint the
 * drawings and to find the one under a point. An anchor becomes loose edges, then an ordered
 * rectangle, which is widened by the overflow and cut to a pane. Painting clips to that cut but
 * draws with the uncut rectangle, while hit-testing rejects points outside the cut before it looks
 * at the drawing itself. Both directions share the same placement, pane and stack-order functions,
 * so a change to one of these moves what is seen and what is clicked together.
 */
#include "Quadrivon.Grid.DrawingPaint.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

#include "Quadrivon.Grid.CairoSupport.hpp"
#include "Quadrivon.Grid.ChartPaint.hpp"
#include "Quadrivon.Grid.ShapePaint.hpp"
#include "Quadrivon.Ink.Paint.hpp"
#include "Quadrivon.Types.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

namespace {

constexpr double DrawingPi = 3.14159265358979323846;

// The size test before painting would let an infinite rectangle through, and for a line-like shape
// a NaN one too, so the entry points ask this first.
bool IsFiniteRect(const TGridRect& ARect) noexcept {
  return std::isfinite(ARect.Left) && std::isfinite(ARect.Top) && std::isfinite(ARect.Right) &&
         std::isfinite(ARect.Bottom);
}

TGridRect Widen(const TGridRect& ARect, float AX, float AY) noexcept {
  return TGridRect::Create(ARect.Left - AX, ARect.Top - AY, ARect.Right + AX, ARect.Bottom + AY);
}

// Rectangles that do not meet give crossed edges: 0 to 10 with 20 to 30 becomes 20 to 10. The
// caller must test for that before using the result as a clip.
TGridRect Intersection(const TGridRect& A, const TGridRect& B) noexcept {
  return TGridRect::Create(std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right),
                           std::min(A.Bottom, B.Bottom));
}

// ---- placement ----

// The edge of the column where its cells begin in reading order: the left edge, or the right edge
// on right-to-left sheets.
double NearColEdge(const TGridViewport& AViewport, const TWorksheet* ASheet, int32_t ACol, bool ARightToLeft) {
  const int32_t col = std::clamp(ACol, 1, MaxColumns);
  const double left = AViewport.GetColLeft(col, ASheet);
  return ARightToLeft ? left + AViewport.GetColWidth(col, ASheet) : left;
}

double RowTop(const TGridViewport& AViewport, const TWorksheet* ASheet, int32_t ARow) {
  return AViewport.GetRowTop(std::clamp(ARow, 1, MaxRows), ASheet);
}

// Kept in double so that offsets and scroll are summed before the one narrowing to float in
// ResolveDrawingRect. X1 may exceed X2 until that function orders them.
struct TEdges {
  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
};

// Offsets run in reading order, so on a right-to-left sheet they are subtracted from the right
// edge of the column. From an edge at 900 with offset 10 and to an edge at 700 with offset 20
// gives X1 = 890 and X2 = 680, which the caller swaps.
TEdges TwoCellEdges(const TDrawingAnchor& A, const TGridViewport& V, const TWorksheet* S, int32_t ADpi, bool ARtl) {
  const double sign = ARtl ? -1.0 : 1.0;
  return {NearColEdge(V, S, A.FromCol, ARtl) + sign * EmuToPixels(A.FromColOffEmu, ADpi),
          RowTop(V, S, A.FromRow) + EmuToPixels(A.FromRowOffEmu, ADpi),
          NearColEdge(V, S, A.ToCol, ARtl) + sign * EmuToPixels(A.ToColOffEmu, ADpi),
          RowTop(V, S, A.ToRow) + EmuToPixels(A.ToRowOffEmu, ADpi)};
}

// The start corner is fixed and the size grows away from it in reading order. With x0 = 500 and w
// = 80 the drawing spans 500 to 580, or 420 to 500 on a right-to-left sheet.
TEdges OneCellEdges(const TDrawingAnchor& A, const TGridViewport& V, const TWorksheet* S, int32_t ADpi, bool ARtl) {
  const double w = EmuToPixels(A.ExtCxEmu, ADpi), h = EmuToPixels(A.ExtCyEmu, ADpi);
  const double x0 = NearColEdge(V, S, A.FromCol, ARtl) + (ARtl ? -1.0 : 1.0) * EmuToPixels(A.FromColOffEmu, ADpi);
  const double y1 = RowTop(V, S, A.FromRow) + EmuToPixels(A.FromRowOffEmu, ADpi);
  return ARtl ? TEdges{x0 - w, y1, x0, y1 + h} : TEdges{x0, y1, x0 + w, y1 + h};
}

// Measured from the corner of the data area rather than from a cell, so the scroll has to be
// applied here. With a header 40 wide, position 100 and scroll 30, x1 is 110. Mirrored, the scroll
// sign turns too: a data edge at 800 gives x2 = 800 - 100 + 30 = 730.
TEdges AbsoluteEdges(const TDrawingAnchor& A, const TGridViewport& V, const TWorksheet* S, int32_t ADpi, bool ARtl) {
  const double w = EmuToPixels(A.ExtCxEmu, ADpi), h = EmuToPixels(A.ExtCyEmu, ADpi);
  const double y1 = double(V.FHeaderHeight) + EmuToPixels(A.PosYEmu, ADpi) - V.FScrollY;
  if (ARtl) {
    const double x2 = double(V.DataRight(S)) - EmuToPixels(A.PosXEmu, ADpi) + V.FScrollX;
    return {x2 - w, y1, x2, y1 + h};
  }
  const double x1 = double(V.FHeaderWidth) + EmuToPixels(A.PosXEmu, ADpi) - V.FScrollX;
  return {x1, y1, x1 + w, y1 + h};
}

// The rectangle cut to the data area and to the pane its first cell lies in, so that what belongs
// to the scrolled pane never paints over the frozen one and the other way round.
TGridRect ClampToPane(TGridRect ARect, const TGridViewport& AViewport, const TWorksheet* ASheet, bool AFrozenCol,
                      bool AFrozenRow) {
  const float dataLeft = AViewport.DataLeft(ASheet), dataTop = AViewport.FHeaderHeight;
  const float dataRight = AViewport.DataRight(ASheet);
  const float splitX = AViewport.GetSplitX(ASheet), splitY = AViewport.GetSplitY(ASheet);
  // The bottom is not limited here unless the row is frozen; the clip passed to PaintSheetDrawings
  // does the rest. A drawing scrolled wholly out of its pane comes out with crossed edges, which
  // callers treat as nothing to paint or hit.
  ARect.Left = std::max(ARect.Left, dataLeft);
  ARect.Top = std::max(ARect.Top, dataTop);
  ARect.Right = std::min(ARect.Right, dataRight);
  // A split below the data top means there are frozen rows, and a scrolled drawing must then start
  // under them. Without frozen rows the cut at dataTop already suffices.
  if (AFrozenRow) ARect.Bottom = std::min(ARect.Bottom, splitY);
  else if (splitY > dataTop) ARect.Top = std::max(ARect.Top, splitY);
  if (!TGridViewport::SheetRightToLeft(ASheet)) {
    if (AFrozenCol) ARect.Right = std::min(ARect.Right, splitX);
    else if (splitX > dataLeft) ARect.Left = std::max(ARect.Left, splitX);
  } else if (AFrozenCol) {
    // On right-to-left sheets the frozen columns lie at the right, so splitX is their left edge
    // and the two cuts change sides.
    ARect.Left = std::max(ARect.Left, splitX);
  } else if (splitX < dataRight) {
    ARect.Right = std::min(ARect.Right, splitX);
  }
  return ARect;
}

// Where the drawing may paint in the view: its rectangle widened by its overflow, in its pane.
TGridRect DrawingPaneRect(const TSheetDrawing& ADrawing, const TGridRect& ARect, const TGridViewport& AViewport,
                          const TWorksheet* ASheet) {
  float ox = 0, oy = 0;
  DrawingPaintOverflow(&ADrawing, ARect, AViewport.EffectiveDPI(), ox, oy);
  // An absolute anchor moves with the scrolled pane whatever cells it covers.
  const bool cellAnchored = ADrawing.Anchor.Kind != dakAbsolute;
  const int32_t frozenCols = TGridViewport::FrozenColCount(ASheet), frozenRows = TGridViewport::FrozenRowCount(ASheet);
  // Only the first cell decides. With 2 frozen columns, a drawing from column 2 to column 5
  // belongs to the frozen pane and is cut at the split.
  const bool frozenCol = cellAnchored && ADrawing.Anchor.FromCol >= 1 && ADrawing.Anchor.FromCol <= frozenCols;
  const bool frozenRow = cellAnchored && ADrawing.Anchor.FromRow >= 1 && ADrawing.Anchor.FromRow <= frozenRows;
  return ClampToPane(Widen(ARect, ox, oy), AViewport, ASheet, frozenCol, frozenRow);
}

// ---- overflow ----

// The growth of the rotated drawing beyond its rectangle, per side.
void RotationOverflow(int32_t ARotation, const TGridRect& ARect, float& AOverflowX, float& AOverflowY) {
  // The remainder keeps the sign of a negative angle in C++, so 360 is added before the second
  // remainder: -90 becomes 270.
  const int32_t r = ((ARotation % 360) + 360) % 360;
  const double w = ARect.Width(), h = ARect.Height();
  // Written as a negation so that NaN sizes leave here too. The overflow already found by the
  // caller stays as it is.
  if (r == 0 || !(w > 0) || !(h > 0)) return;
  // A quarter-turned drawing's rectangle holds its turned extent: the unturned box is (h, w).
  const bool quarter = r == 90 || r == 270;
  const double bw = quarter ? h : w, bh = quarter ? w : h;
  // Room for the unturned box as well as the turned one. A rectangle of 100 by 40 at 90 degrees
  // has an unturned box of 40 by 100, which sticks out (100 - 40) / 2 = 30 above and below.
  const double mx0 = std::max(0.0, (bw - w) / 2), my0 = std::max(0.0, (bh - h) / 2);
  const double theta = r * DrawingPi / 180, c = std::fabs(std::cos(theta)), s = std::fabs(std::sin(theta));
  // The bounding box of the turned box. For 100 by 40 at 45 degrees both sides are about 99, so
  // nothing is added across and about 29.5 on top and bottom.
  const double rw = bw * c + bh * s, rh = bw * s + bh * c;
  const double mx = std::max(mx0, std::max(0.0, (rw - w) / 2)), my = std::max(my0, std::max(0.0, (rh - h) / 2));
  // The larger of the two overflows is kept, not their sum, so the values must be set before this
  // call.
  AOverflowX = std::max(AOverflowX, static_cast<float>(mx + 1));
  AOverflowY = std::max(AOverflowY, static_cast<float>(my + 1));
}

// ---- painting ----

std::shared_ptr<const TInkData> InkOf(const TSheetDrawing& ADrawing) {
  // Null means there are no strokes to show, whether the markup is empty, unusable or strokeless,
  // and callers then treat the drawing as a plain picture. The returned pointer shares ownership,
  // so the ink outlives the paint or hit test using it.
  if (ADrawing.Kind != sdkPicture || ADrawing.InkMlBytes().empty()) return nullptr;
  std::shared_ptr<const TInkData> ink = CachedInkData(ADrawing.InkMlBytes());
  return ink && ink->HasStrokes() ? ink : nullptr;
}

void PaintPlaceholder(IGridCanvas* ACanvas, const TSheetDrawing& ADrawing, const TGridRect& ARect, int32_t ADpi) {
  const TChartPaintContext context(nullptr, ADpi);
  PaintDrawingPlaceholder(context, ACanvas, ARect, ADrawing.Name);
}

// Ink first: a drawing with strokes shows them, not its picture bytes.
void PaintPicture(IGridCanvas* ACanvas, const TSheetDrawing& ADrawing, const TGridRect& ARect, int32_t ADpi) {
  // The picture bytes are tried before they reach the canvas, so that bytes which do not decode
  // show the placeholder instead of an empty spot.
  if (const std::shared_ptr<const TInkData> ink = InkOf(ADrawing))
    PaintInkStrokes(ACanvas, *ink, ARect, ADrawing.ImageOpacity);
  else if (PictureDecodes(ADrawing.ImageBytes()))
    ACanvas->DrawBitmap(ADrawing.ImageBytes(), ARect.Left, ARect.Top, ARect.Right, ARect.Bottom, ADrawing.Rotation,
                        ADrawing.ImageOpacity);
  else PaintPlaceholder(ACanvas, ADrawing, ARect, ADpi);
}

bool HasPaintableSize(const TSheetDrawing& ADrawing, const TGridRect& ARect) {
  const float w = ARect.Width(), h = ARect.Height();
  // A line of 120 by 0 passes here because one side is long enough, and then passes as line-like.
  // A picture of 120 by 1 also gets past this line but fails the next.
  if (w < 1 && h < 1) return false;
  return IsLineLikeShape(&ADrawing) || (w >= 2 && h >= 2);
}

}  // namespace

TGridRect ResolveDrawingRect(const TDrawingAnchor& AAnchor, const TGridViewport& AViewport, const TWorksheet* ASheet) {
  const int32_t dpi = AViewport.EffectiveDPI();
  const bool rtl = TGridViewport::SheetRightToLeft(ASheet);
  TEdges e;
  switch (AAnchor.Kind) {
    case dakOneCell: e = OneCellEdges(AAnchor, AViewport, ASheet, dpi, rtl); break;
    case dakAbsolute: e = AbsoluteEdges(AAnchor, AViewport, ASheet, dpi, rtl); break;
    // Unknown anchor kinds are placed as two-cell anchors.
    default: e = TwoCellEdges(AAnchor, AViewport, ASheet, dpi, rtl); break;
  }
  // Edges arrive reversed from mirrored two-cell anchors, and from anchors whose end lies before
  // their start.
  if (e.X1 > e.X2) std::swap(e.X1, e.X2);
  if (e.Y1 > e.Y2) std::swap(e.Y1, e.Y2);
  return TGridRect::Create(static_cast<float>(e.X1), static_cast<float>(e.Y1), static_cast<float>(e.X2),
                           static_cast<float>(e.Y2));
}

void DrawingPaintOverflow(const TSheetDrawing* ADrawing, const TGridRect& ARect, int32_t ADPI, float& AOverflowX,
                          float& AOverflowY) {
  // Set before the null test, so callers may read both values whatever the drawing is.
  AOverflowX = 0;
  AOverflowY = 0;
  if (!ADrawing) return;
  if (ADrawing->Kind == sdkPicture && (ADrawing->InkTipWidthCm > 0 || ADrawing->InkTipHeightCm > 0)) {
    // A stroke reaches half a tip beyond its path. At 96 DPI a centimetre is about 37.8 pixels, so
    // a tip 0.5 cm wide gives 0.5 * 0.5 * 37.8 + 2, about 11.4 pixels.
    const double perCm = std::max(1, ADPI) / 2.54;
    AOverflowX = static_cast<float>(std::max(0.0, ADrawing->InkTipWidthCm) * 0.5 * perCm + 2);
    AOverflowY = static_cast<float>(std::max(0.0, ADrawing->InkTipHeightCm) * 0.5 * perCm + 2);
  } else if (ADrawing->Kind == sdkShape && ADrawing->HasLine) {
    // Half of the outline lies outside the shape. A 4 pixel line gives 3; a hairline counts as 1
    // pixel and gives 1.5, which a line-like shape raises to 2.
    const float line = std::max(1.0f, EmuToPixels(ADrawing->LineWidthEmu, ADPI));
    AOverflowX = AOverflowY = line * 0.5f + 1;
    if (IsLineLikeShape(ADrawing)) AOverflowX = AOverflowY = std::max(AOverflowX, 2.0f);
  }
  // Must come last, because it only raises the values set above.
  RotationOverflow(ADrawing->Rotation, ARect, AOverflowX, AOverflowY);
}

// Expects ordered edges, as ResolveDrawingRect gives them; reversed ones count as having no
// extent.
bool DrawingPaintVisible(const TSheetDrawing* ADrawing, const TGridRect& ARect) {
  if (IsLineLikeShape(ADrawing)) return ARect.Right > ARect.Left || ARect.Bottom > ARect.Top;
  return ARect.Right > ARect.Left && ARect.Bottom > ARect.Top;
}

bool HitTestSheetDrawing(const TSheetDrawing* ADrawing, const TGridRect& ARect, float AX, float AY,
                         int32_t ADPI) noexcept {
  if (!ADrawing || ADrawing->Hidden || !IsFiniteRect(ARect)) return false;
  try {
    float ox = 0, oy = 0;
    DrawingPaintOverflow(ADrawing, ARect, ADPI, ox, oy);
    // A cheap test first: points outside the widened box never cause ink to be looked up or a
    // shape outline to be examined.
    if (!Widen(ARect, ox, oy).Contains(AX, AY)) return false;
    switch (ADrawing->Kind) {
      case sdkPicture: {
        const std::shared_ptr<const TInkData> ink = InkOf(*ADrawing);
        // A picture without strokes needs no further test, since the point is already known to lie
        // in the widened box.
        return ink ? HitTestInkStrokes(*ink, ARect, AX, AY) : true;
      }
      case sdkShape: return HitTestShapeDrawing(ADrawing, ARect, AX, AY);
      default: return ARect.Contains(AX, AY);
    }
  } catch (...) {
    // An exception leaving a noexcept function would end the program, so a failure counts as a
    // miss.
    return false;
  }
}

void PaintSheetDrawing(IGridCanvas* ACanvas, const TSheetDrawing* ADrawing, const TGridRect& ARect,
                       int32_t ADPI) noexcept {
  if (!ACanvas || !ADrawing || ADrawing->Hidden || !IsFiniteRect(ARect)) return;
  if (!HasPaintableSize(*ADrawing, ARect)) return;
  const int32_t dpi = ADPI < 1 ? 96 : ADPI;
  try {
    switch (ADrawing->Kind) {
      case sdkPicture: PaintPicture(ACanvas, *ADrawing, ARect, dpi); break;
      case sdkChart: PaintChart(ACanvas, ADrawing, ARect, dpi); break;
      case sdkShape: PaintShapeDrawing(ACanvas, ADrawing, ARect, dpi); break;
      default: PaintPlaceholder(ACanvas, *ADrawing, ARect, dpi); break;
    }
  } catch (...) {
    // A painter that fails (out of memory, say) leaves this drawing unfinished; the sheet paints on.
  }
}

std::vector<int32_t> SheetDrawingStackOrder(const TWorksheet* ASheet) {
  if (!ASheet) return {};
  const TSheetDrawingList& drawings = ASheet->Drawings();
  std::vector<int32_t> order(static_cast<size_t>(drawings.Count()));
  std::iota(order.begin(), order.end(), 0);
  // The indexes start in list order and the sort is stable, which settles ties: ZOrder values 5,
  // 1, 5 give the order 1, 0, 2.
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t A, int32_t B) { return drawings.GetItem(A)->ZOrder < drawings.GetItem(B)->ZOrder; });
  return order;
}

void PaintSheetDrawings(IGridCanvas* ACanvas, const TWorksheet* ASheet, const TGridViewport& AViewport,
                        const TGridRect& AClip) noexcept {
  if (!ACanvas || !ASheet) return;
  try {
    const int32_t dpi = AViewport.EffectiveDPI();
    for (int32_t index : SheetDrawingStackOrder(ASheet)) {
      const TSheetDrawing* drawing = ASheet->Drawings().GetItem(index);
      if (!drawing || drawing->Hidden) continue;
      const TGridRect rect = ResolveDrawingRect(drawing->Anchor, AViewport, ASheet);
      const TGridRect clip = Intersection(DrawingPaneRect(*drawing, rect, AViewport, ASheet), AClip);
      // The negated form skips crossed and empty clips, and NaN edges as well.
      if (!(clip.Right > clip.Left && clip.Bottom > clip.Top)) continue;
      ACanvas->PushClip(clip.Left, clip.Top, clip.Right, clip.Bottom);
      // Gets the full rectangle, not the clip, so a partly hidden drawing keeps its scale and
      // position. No exception leaves this call, so the PopClip after it is reached.
      PaintSheetDrawing(ACanvas, drawing, rect, dpi);
      ACanvas->PopClip();
    }
  } catch (...) {
    // Only the stack order allocates here; without it nothing was pushed.
  }
}

int32_t HitTestSheetDrawings(const TWorksheet* ASheet, const TGridViewport& AViewport, float AX, float AY) noexcept {
  if (!ASheet) return -1;
  try {
    const std::vector<int32_t> order = SheetDrawingStackOrder(ASheet);
    // Walks the paint order backwards, so the drawing painted last is asked first.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      const TSheetDrawing* drawing = ASheet->Drawings().GetItem(*it);
      if (!drawing || drawing->Hidden) continue;
      const TGridRect rect = ResolveDrawingRect(drawing->Anchor, AViewport, ASheet);
      // Without this, a point over the frozen pane could hit a scrolled drawing that lies hidden
      // beneath it.
      if (!DrawingPaneRect(*drawing, rect, AViewport, ASheet).Contains(AX, AY)) continue;
      // Returns the index in the sheet's list, not the position in the stack. A miss goes on to
      // the drawing below, so a click between ink strokes can reach what lies under them.
      if (HitTestSheetDrawing(drawing, rect, AX, AY, AViewport.EffectiveDPI())) return *it;
    }
  } catch (...) {
  }
  return -1;
}

}  // namespace Quadrivon
