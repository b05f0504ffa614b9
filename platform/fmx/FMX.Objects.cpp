/*
 * Draws rectangles, ellipses, circles, lines and bitmaps inside a control's bounds. The setters
 * store a value and ask for a repaint; Paint then copies the shape's brushes to the canvas and
 * draws in a rectangle worked out from the current size. For images PictureRect decides the
 * placement, and when tiling its size is also the step from one tile to the next.
 */
#include "FMX.Objects.hpp"

#include <algorithm>
#include <cmath>

namespace Fmx {

// --- TShape ---

TShape::TShape(TComponent* AOwner) : TControl(AOwner) { SetSize(50, 50); }

TRectF TShape::ShapeRect() const {
  TRectF r = LocalRect();
  if (FStroke.Kind != TBrushKind::None) {
    // Pulls the rectangle in by half the stroke, so an outline centred on its edge stays within
    // the control: thickness 4 on a 50 by 50 shape gives 2 to 48. The inset is capped at half the
    // size, so a thick stroke on a small shape cannot turn the rectangle inside out.
    const float half = std::isfinite(FStroke.Thickness) ? std::max(0.0f, FStroke.Thickness) / 2 : 0.5f;
    r.Inflate(-std::min(half, r.Width() / 2), -std::min(half, r.Height() / 2));
  }
  return r;
}

// --- TRectangle ---

void TRectangle::SetXRadius(float ARadius) {
  // Negative, infinite and NaN radii all become 0.
  FXRadius = std::isfinite(ARadius) ? std::max(0.0f, ARadius) : 0.0f;
  Repaint();
}

void TRectangle::SetYRadius(float ARadius) {
  FYRadius = std::isfinite(ARadius) ? std::max(0.0f, ARadius) : 0.0f;
  Repaint();
}

void TRectangle::SetCorners(TCorners ACorners) {
  FCorners = ACorners & AllCorners;
  Repaint();
}

void TRectangle::SetCornerType(TCornerType AType) {
  FCornerType = AType;
  Repaint();
}

void TRectangle::SetSides(TSides ASides) {
  FSides = ASides & AllSides;
  Repaint();
}

void TRectangle::Paint() {
  TCanvas& canvas = *Canvas();
  const TRectF r = ShapeRect();
  canvas.Fill = FFill;
  canvas.FillRect(r, FXRadius, FYRadius, FCorners, 1, FCornerType);
  canvas.Stroke = FStroke;
  // FSides limits the outline only; the fill above covers the whole shape.
  canvas.DrawRectSides(r, FXRadius, FYRadius, FCorners, 1, FSides);
}

// --- TEllipse, TCircle, TLine ---

void TEllipse::Paint() {
  TCanvas& canvas = *Canvas();
  canvas.Fill = FFill;
  canvas.FillEllipse(ShapeRect(), 1);
  canvas.Stroke = FStroke;
  canvas.DrawEllipse(ShapeRect(), 1);
}

void TCircle::Paint() {
  TRectF r = ShapeRect();
  const float side = std::min(r.Width(), r.Height());
  // Centres the largest square that fits: an area of 100 by 60 gives a side of 60 starting 20 from
  // the left. Right and Bottom follow afterwards because they need the new Left and Top.
  r = {r.Left + (r.Width() - side) / 2, r.Top + (r.Height() - side) / 2, 0, 0};
  r.Right = r.Left + side;
  r.Bottom = r.Top + side;
  TCanvas& canvas = *Canvas();
  canvas.Fill = FFill;
  canvas.FillEllipse(r, 1);
  canvas.Stroke = FStroke;
  canvas.DrawEllipse(r, 1);
}

void TLine::Paint() {
  TCanvas& canvas = *Canvas();
  canvas.Stroke = FStroke;
  // Moves an edge line inward by half its thickness to keep it within the bounds; the diagonal
  // runs from corner to corner without this.
  const float half = std::max(0.0f, FStroke.Thickness) / 2;
  const float w = Width(), h = Height();
  switch (LineType) {
    case TLineType::Top: canvas.DrawLine({0, half}, {w, half}, 1); break;
    case TLineType::Bottom: canvas.DrawLine({0, h - half}, {w, h - half}, 1); break;
    case TLineType::Left: canvas.DrawLine({half, 0}, {half, h}, 1); break;
    case TLineType::Right: canvas.DrawLine({w - half, 0}, {w - half, h}, 1); break;
    default: canvas.DrawLine({0, 0}, {w, h}, 1); break;
  }
}

// --- TImage ---

TImage::TImage(TComponent* AOwner) : TControl(AOwner) { SetSize(100, 100); }

void TImage::SetWrapMode(TImageWrapMode AMode) {
  FWrapMode = AMode;
  Repaint();
}

TRectF TImage::PictureRect() const {
  if (FBitmap.IsEmpty()) return {};
  // A bitmap 200 pixels wide at scale 2 measures 100 units.
  const float bw = FBitmap.Width() / std::max(0.01f, FBitmap.BitmapScale);
  const float bh = FBitmap.Height() / std::max(0.01f, FBitmap.BitmapScale);
  const float w = Width(), h = Height();
  switch (FWrapMode) {
    case TImageWrapMode::Stretch: return LocalRect();
    case TImageWrapMode::Original:
    case TImageWrapMode::Tile: return {0, 0, bw, bh};
    case TImageWrapMode::Center: return {(w - bw) / 2, (h - bh) / 2, (w + bw) / 2, (h + bh) / 2};
    case TImageWrapMode::Place:
    case TImageWrapMode::Fit: {
      // A 200 by 100 picture in a 100 by 100 control gets k = 0.5 and fills 100 by 50, from Y 25
      // to 75. Place caps k at 1, so small pictures are not enlarged.
      float k = std::min(w / bw, h / bh);
      if (FWrapMode == TImageWrapMode::Place) k = std::min(1.0f, k);
      const float fw = bw * k, fh = bh * k;
      return {(w - fw) / 2, (h - fh) / 2, (w + fw) / 2, (h + fh) / 2};
    }
  }
  return {};
}

void TImage::Paint() {
  if (FBitmap.IsEmpty()) return;
  TCanvas& canvas = *Canvas();
  const TRectF src(0, 0, static_cast<float>(FBitmap.Width()), static_cast<float>(FBitmap.Height()));
  const TRectF first = PictureRect();
  if (FWrapMode != TImageWrapMode::Tile) {
    canvas.DrawBitmap(FBitmap, src, first, 1);
    return;
  }
  canvas.SaveState();
  // The last tiles in a row or column may reach past the control, so drawing is clipped to it.
  canvas.IntersectClipRect(LocalRect());
  const float tw = first.Width(), th = first.Height();
  // Tiles of half a unit or less are not drawn, which keeps a tiny step from making the loops run
  // extremely long.
  for (float y = 0; y < Height() && th > 0.5f; y += th)
    for (float x = 0; x < Width() && tw > 0.5f; x += tw) canvas.DrawBitmap(FBitmap, src, {x, y, x + tw, y + th}, 1);
  canvas.RestoreToDepth(canvas.StateDepth() - 1);
}

}  // namespace Fmx
