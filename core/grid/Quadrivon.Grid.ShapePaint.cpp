/*
 * Paints sheet shapes on a canvas, lays out their text and tells whether a point hits them. The
 * geometry name is reduced to one outline kind, which picks the route for both painting and hit
 * testing. Lines and polygons are built as points in the shape's rectangle and then flipped and
 * turned about its centre, with the same steps on both routes so that clicks agree with the
 * picture. Ellipses and plain rectangles are drawn and tested on the rectangle as it is. Text is
 * placed separately, from the insets and the geometry name, and painted last.
 */
#include "Quadrivon.Grid.ShapePaint.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <string_view>

#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

namespace {

// The outlines this module knows; every geometry name maps onto one of them.
enum TShapeOutline : uint8_t {
  soLine,
  soEllipse,
  soTriangle,
  soRightTriangle,
  soChevron,
  soArrow,
  soRoundRect,
  soRect,
};

bool Contains(std::u16string_view AText, std::u16string_view APart) { return AText.find(APart) != AText.npos; }

bool IsOneOf(std::u16string_view AName, std::initializer_list<std::u16string_view> ANames) {
  return std::find(ANames.begin(), ANames.end(), AName) != ANames.end();
}

// ALowerName is the geometry name in lower case. The rules are tried in this order, so a
// connector whose name also mentions an arrow is still a line.
TShapeOutline OutlineOfName(std::u16string_view ALowerName) {
  // The substring test sends connectors of every style here, so "bentconnector3" becomes a single
  // straight segment.
  if (IsOneOf(ALowerName, {u"line", u"straightconnector1"}) || Contains(ALowerName, u"connector")) return soLine;
  if (IsOneOf(ALowerName, {u"ellipse", u"oval"})) return soEllipse;
  if (IsOneOf(ALowerName, {u"triangle", u"isoscelestriangle"})) return soTriangle;
  if (IsOneOf(ALowerName, {u"rttriangle", u"righttriangle"})) return soRightTriangle;
  if (IsOneOf(ALowerName, {u"chevron", u"flowchartprocess", u"homeplate"})) return soChevron;
  if (Contains(ALowerName, u"arrow")) return soArrow;
  if (IsOneOf(ALowerName, {u"roundrect", u"round1rect", u"round2rect", u"round2samerect"})) return soRoundRect;
  // An empty name, or one that no rule above knows, is treated as a plain rectangle.
  return soRect;
}

// The name lists hold lower-case text only, so the name is lowered before the lookup.
TShapeOutline OutlineOf(const TSheetDrawing& ADrawing) { return OutlineOfName(AsciiLowerCase(ADrawing.PresetGeom)); }

// True for the kinds that BuildShapeOutline has points for. A kind added to the enum counts as a
// polygon unless it is excluded here, and then needs a case there.
bool IsPolygonOutline(TShapeOutline AOutline) {
  return AOutline != soLine && AOutline != soEllipse && AOutline != soRect;
}

bool FiniteRect(const TGridRect& ARect) {
  return std::isfinite(ARect.Left) && std::isfinite(ARect.Top) && std::isfinite(ARect.Right) &&
         std::isfinite(ARect.Bottom);
}

void AddPoint(std::vector<float>& AXs, std::vector<float>& AYs, double AX, double AY) {
  AXs.push_back(static_cast<float>(AX));
  AYs.push_back(static_cast<float>(AY));
}

// The untransformed outline of a polygon shape, from the table of preset outlines.
void BuildShapeOutline(TShapeOutline AOutline, const TGridRect& ARect, int32_t AAdj, std::vector<float>& AXs,
                       std::vector<float>& AYs) {
  const double l = ARect.Left, t = ARect.Top, r = ARect.Right, b = ARect.Bottom;
  // The arithmetic is done in double; AddPoint narrows each coordinate to float only when it is
  // stored.
  const double w = r - l, h = b - t, cx = (l + r) / 2, cy = (t + b) / 2;
  AXs.clear();
  AYs.clear();
  auto add = [&](double AX, double AY) { AddPoint(AXs, AYs, AX, AY); };
  switch (AOutline) {
    case soTriangle: add(cx, t), add(r, b), add(l, b); break;
    case soRightTriangle: add(l, b), add(l, t), add(r, b); break;
    case soChevron:
      // In a rectangle 100 wide and 40 high the points are (15,0), (65,0), (100,20), (65,40),
      // (15,40) and (35,20); the last one is the notch at the back.
      add(l + 0.15 * w, t), add(l + 0.65 * w, t), add(r, cy), add(l + 0.65 * w, b), add(l + 0.15 * w, b),
          add(l + 0.35 * w, cy);
      break;
    case soArrow:
      // The shaft takes the middle 40 per cent of the height and the first 60 per cent of the
      // width. For 100 by 50 it runs from y 15 to 35 up to x 60, and the head spans the full
      // height from there to the tip at (100,25).
      add(l, t + 0.3 * h), add(l + 0.6 * w, t + 0.3 * h), add(l + 0.6 * w, t), add(r, cy), add(l + 0.6 * w, b),
          add(l + 0.6 * w, t + 0.7 * h), add(l, t + 0.7 * h);
      break;
    case soRoundRect:
      BuildRoundRectPolygon(AXs, AYs, ARect.Left, ARect.Top, ARect.Right, ARect.Bottom, ShapeCornerRadius(ARect, AAdj));
      break;
    // Lines, ellipses and plain rectangles leave the lists empty; they are handled without a
    // polygon.
    default: break;
  }
}

// The outline of a polygon shape as painted: built, then flipped and turned.
void TransformedOutline(const TSheetDrawing& ADrawing, TShapeOutline AOutline, const TGridRect& ARect,
                        std::vector<float>& AXs, std::vector<float>& AYs) {
  // Used by hit testing. Painting takes the same two steps through BuildShapeOutline and
  // PaintShapePolygon, so a change to one route must be made in the other.
  BuildShapeOutline(AOutline, ARect, ADrawing.GeomAdj1, AXs, AYs);
  TransformShapePoints(AXs, AYs, ARect, ADrawing.Rotation, ADrawing.FlipH, ADrawing.FlipV);
}

void TransformedLine(const TSheetDrawing& ADrawing, const TGridRect& ARect, std::vector<float>& AXs,
                     std::vector<float>& AYs) {
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  // The endpoints are chosen before the flip, which is how a line gets to run along the other
  // diagonal.
  LineShapeEndpoints(ARect, x1, y1, x2, y2);
  AXs = {x1, x2};
  AYs = {y1, y2};
  TransformShapePoints(AXs, AYs, ARect, ADrawing.Rotation, ADrawing.FlipH, ADrawing.FlipV);
}

void PaintLineShape(IGridCanvas* ACanvas, const TSheetDrawing& ADrawing, const TGridRect& ARect, int32_t ADpi) {
  if (!ADrawing.HasLine) return;
  std::vector<float> xs, ys;
  TransformedLine(ADrawing, ARect, xs, ys);
  ACanvas->DrawLine(xs[0], ys[0], xs[1], ys[1], ADrawing.LineColor, ShapeLineWidthPx(ADrawing, ADpi));
}

void PaintEllipseShape(IGridCanvas* ACanvas, const TSheetDrawing& ADrawing, const TGridRect& ARect, int32_t ADpi) {
  // The fill goes first so that the outline's inner half is not covered by it.
  if (ADrawing.HasFill) ACanvas->FillEllipse(ARect.Left, ARect.Top, ARect.Right, ARect.Bottom, ADrawing.FillColor);
  if (ADrawing.HasLine)
    ACanvas->DrawEllipse(ARect.Left, ARect.Top, ARect.Right, ARect.Bottom, ADrawing.LineColor,
                         ShapeLineWidthPx(ADrawing, ADpi));
}

void PaintRectShape(IGridCanvas* ACanvas, const TSheetDrawing& ADrawing, const TGridRect& ARect, int32_t ADpi) {
  if (ADrawing.HasFill) ACanvas->FillRect(ARect.Left, ARect.Top, ARect.Right, ARect.Bottom, ADrawing.FillColor);
  if (ADrawing.HasLine)
    ACanvas->DrawRect(ARect.Left, ARect.Top, ARect.Right, ARect.Bottom, ADrawing.LineColor,
                      ShapeLineWidthPx(ADrawing, ADpi));
}

// Insets that leave under 4 pixels between them are replaced by 5 per cent of that side.
void FixShapeTextInsets(TShapeTextLayout& ALayout, const TGridRect& ARect) {
  // Written as a negation so that a NaN edge is replaced too. A shape 20 wide with insets of 10 on
  // both sides leaves nothing between them; the margin becomes max(2, 1) = 2 and the text gets 2
  // to 18.
  if (!(ALayout.Left + 4 < ALayout.Right)) {
    const float m = std::max(2.0f, 0.05f * std::max(1.0f, ARect.Width()));
    ALayout.Left = ARect.Left + m;
    ALayout.Right = ARect.Right - m;
  }
  if (!(ALayout.Top + 4 < ALayout.Bottom)) {
    const float m = std::max(2.0f, 0.05f * std::max(1.0f, ARect.Height()));
    ALayout.Top = ARect.Top + m;
    ALayout.Bottom = ARect.Bottom - m;
  }
}

void CentreText(TShapeTextLayout& ALayout) { ALayout.HAlign = ALayout.VAlign = 1; }

void LeftCentreText(TShapeTextLayout& ALayout) {
  ALayout.HAlign = 0;
  ALayout.VAlign = 1;
}

// Narrows the text rectangle to the body of the outline that ALowerName names.
void FitTextToOutline(std::u16string_view ALowerName, const TGridRect& ARect, TShapeTextLayout& A) {
  // Each edge below moves through max or min, so the insets can be tightened but not loosened. The
  // alignment, however, is overwritten for the names listed, whatever the drawing asked for.
  const float w = std::max(1.0f, ARect.Width()), h = std::max(1.0f, ARect.Height());
  if (IsOneOf(ALowerName, {u"triangle", u"isoscelestriangle"})) {
    CentreText(A);
    // A triangle 100 high with its top at 0 keeps its text between 18 and 50 at most.
    A.Top = std::max(A.Top, ARect.Top + 0.18f * h);
    A.Bottom = std::min(A.Bottom, ARect.Top + 0.5f * h);
  } else if (ALowerName == u"chevron") {
    CentreText(A);
    A.Left = std::max(A.Left, ARect.Left + 0.18f * w);
    A.Right = std::min(A.Right, ARect.Left + 0.68f * w);
  } else if (IsOneOf(ALowerName, {u"flowchartprocess", u"homeplate"})) {
    // These two share the chevron's outline in OutlineOfName but get a wider band, from 0.12 to
    // 0.78 of the width instead of 0.18 to 0.68.
    CentreText(A);
    A.Left = std::max(A.Left, ARect.Left + 0.12f * w);
    A.Right = std::min(A.Right, ARect.Left + 0.78f * w);
  } else if (ALowerName == u"rightarrow") {
    LeftCentreText(A);
    A.Right = std::min(A.Right, ARect.Left + 0.58f * w);
  } else if (ALowerName == u"leftarrow") {
    LeftCentreText(A);
    A.Left = std::max(A.Left, ARect.Left + 0.42f * w);
  } else if (IsOneOf(ALowerName, {u"uparrow", u"downarrow"})) {
    LeftCentreText(A);
    A.Top = std::max(A.Top, ARect.Top + 0.35f * h);
    A.Bottom = std::min(A.Bottom, ARect.Bottom - 0.35f * h);
  } else if (Contains(ALowerName, u"arrow")) {
    // Reached by names that mention an arrow but are none of the four tested above, which is why
    // this substring test has to come after them.
    LeftCentreText(A);
    A.Right = std::min(A.Right, ARect.Left + 0.62f * w);
  } else if (IsOneOf(ALowerName, {u"ellipse", u"oval"})) {
    CentreText(A);
  }
}

bool HitEllipse(const TSheetDrawing& ADrawing, const TGridRect& ARect, double AX, double AY, double ATol) {
  // Radii of at least 1 keep the divisions below from dividing by zero when the shape is flat.
  const double rx = std::max(1.0, ARect.Width() / 2.0), ry = std::max(1.0, ARect.Height() / 2.0);
  const double cx = (static_cast<double>(ARect.Left) + ARect.Right) / 2;
  const double cy = (static_cast<double>(ARect.Top) + ARect.Bottom) / 2;
  // Scaling by the radii turns the ellipse into a unit circle, so d is the squared distance from
  // the centre, with 1 on the outline.
  const double nx = (AX - cx) / rx, ny = (AY - cy) / ry;
  const double d = nx * nx + ny * ny;
  // A filled ellipse is hit anywhere inside, and the tolerance is not added outside its edge.
  if (ADrawing.HasFill) return d <= 1;
  // The distance to the outline is approximated with the smaller radius. With radii 50 and 20, a
  // point 55 to the right of the centre gives 0.1 * 20 = 2, though it is 5 pixels away.
  if (ADrawing.HasLine) return std::abs(std::sqrt(d) - 1) * std::min(rx, ry) <= ATol;
  return false;
}

// Only the four sides count; a point well inside the rectangle misses.
bool HitRectOutline(const TGridRect& R, float AX, float AY, float ATol) {
  return PointToSegmentDistance(AX, AY, R.Left, R.Top, R.Right, R.Top) <= ATol ||
         PointToSegmentDistance(AX, AY, R.Right, R.Top, R.Right, R.Bottom) <= ATol ||
         PointToSegmentDistance(AX, AY, R.Right, R.Bottom, R.Left, R.Bottom) <= ATol ||
         PointToSegmentDistance(AX, AY, R.Left, R.Bottom, R.Left, R.Top) <= ATol;
}

}  // namespace

// ---- Building blocks ----

bool IsLineLikeShape(const TSheetDrawing* ADrawing) {
  return ADrawing && ADrawing->Kind == sdkShape && OutlineOf(*ADrawing) == soLine;
}

float ShapeLineWidthPx(const TSheetDrawing& ADrawing, int32_t ADpi) {
  // At least one pixel, so that a line of zero or hairline width is still drawn and can still be
  // hit.
  return std::max(1.0f, EmuToPixels(ADrawing.LineWidthEmu, ADpi));
}

void LineShapeEndpoints(const TGridRect& ARect, float& AX1, float& AY1, float& AX2, float& AY2) {
  AX1 = ARect.Left;
  AY1 = ARect.Top;
  // A box less than a pixel high gives a horizontal line, one less than a pixel wide a vertical
  // line, and any other the diagonal from top left to bottom right.
  if (ARect.Height() < 1) {
    AX2 = ARect.Right;
    AY2 = ARect.Top;
  } else if (ARect.Width() < 1) {
    AX2 = ARect.Left;
    AY2 = ARect.Bottom;
  } else {
    AX2 = ARect.Right;
    AY2 = ARect.Bottom;
  }
}

void TransformShapePoints(std::vector<float>& AXs, std::vector<float>& AYs, const TGridRect& ARect, int32_t ARotation,
                          bool AFlipH, bool AFlipV) {
  // The remainder of a negative number is negative in C++, hence the added turn: -90 becomes 270,
  // and 450 becomes 90.
  const int32_t r = (ARotation % 360 + 360) % 360;
  const double cx = (static_cast<double>(ARect.Left) + ARect.Right) / 2;
  const double cy = (static_cast<double>(ARect.Top) + ARect.Bottom) / 2;
  const size_t n = std::min(AXs.size(), AYs.size());
  for (size_t i = 0; i < n; ++i) {
    double x = AXs[i], y = AYs[i];
    // The flips must precede the turn: for a quarter turn, mirroring afterwards would give a
    // different picture.
    if (AFlipH) x = 2 * cx - x;
    if (AFlipV) y = 2 * cy - y;
    const double dx = x - cx, dy = y - cy;
    // Only quarter turns are applied; at any other angle the points keep their flipped position.
    // As y grows downwards, 90 is clockwise: a point 10 above the centre lands 10 to its right.
    if (r == 90) x = cx - dy, y = cy + dx;
    else if (r == 180) x = cx - dx, y = cy - dy;
    else if (r == 270) x = cx + dy, y = cy - dx;
    AXs[i] = static_cast<float>(x);
    AYs[i] = static_cast<float>(y);
  }
}

float ShapeCornerRadius(const TGridRect& ARect, int32_t AAdj) {
  const float w = ARect.Width(), h = ARect.Height();
  // The negated tests catch NaN as well. A radius of 0 makes BuildRoundRectPolygon fall back to
  // square corners.
  if (!(w >= 1) || !(h >= 1)) return 0;
  // The adjustment is in 100000ths of the shorter side, and values below 1 select 16667. A shape
  // of 200 by 60 then gets a radius of about 10, and the cap at half the shorter side limits it to
  // 30.
  const double a = AAdj < 1 ? 16667.0 : AAdj;
  const double s = std::min(w, h);
  return static_cast<float>(std::max(1.0, std::min(s * a / 100000.0, s / 2)));
}

void BuildRoundRectPolygon(std::vector<float>& AXs, std::vector<float>& AYs, float ALeft, float ATop, float ARight,
                           float ABottom, float ARadius) {
  AXs.clear();
  AYs.clear();
  if (!(ARadius >= 1)) {
    AXs = {ALeft, ARight, ARight, ALeft};
    AYs = {ATop, ATop, ABottom, ABottom};
    return;
  }
  const double l = ALeft, t = ATop, r = ARight, b = ABottom, rad = ARadius;
  auto arc = [&](double ACX, double ACY, double AStartDeg) {
    // Five points at steps of 22.5 degrees cover the quarter circle with both ends included: a
    // start of 270 gives 270, 292.5, 315, 337.5 and 360. Growing angles run clockwise on the
    // screen.
    for (int32_t k = 0; k < 5; ++k) {
      const double a = (AStartDeg + 22.5 * k) * std::numbers::pi / 180.0;
      AddPoint(AXs, AYs, ACX + rad * std::cos(a), ACY + rad * std::sin(a));
    }
  };
  // The outline runs clockwise from the top edge. The points added between the arcs fall on the
  // arcs' own ends, so some edges have practically no length; the distance and inside tests below
  // cope with that.
  AddPoint(AXs, AYs, l + rad, t);
  AddPoint(AXs, AYs, r - rad, t);
  arc(r - rad, t + rad, 270);
  AddPoint(AXs, AYs, r, b - rad);
  arc(r - rad, b - rad, 0);
  AddPoint(AXs, AYs, l + rad, b);
  arc(l + rad, b - rad, 90);
  AddPoint(AXs, AYs, l, t + rad);
  arc(l + rad, t + rad, 180);
}

void PaintShapePolygon(IGridCanvas* ACanvas, const TSheetDrawing& ADrawing, const TGridRect& ARect,
                       std::span<const float> AXs, std::span<const float> AYs, int32_t ADpi) {
  if (!ACanvas) return;
  // The caller passes points that are not yet flipped or turned; the transform works on copies, so
  // handing in transformed points would apply it twice.
  std::vector<float> xs(AXs.begin(), AXs.end()), ys(AYs.begin(), AYs.end());
  TransformShapePoints(xs, ys, ARect, ADrawing.Rotation, ADrawing.FlipH, ADrawing.FlipV);
  if (ADrawing.HasFill) ACanvas->FillPolygon(xs, ys, ADrawing.FillColor);
  if (ADrawing.HasLine) ACanvas->StrokePolygon(xs, ys, ADrawing.LineColor, ShapeLineWidthPx(ADrawing, ADpi));
}

// ---- Painting ----

void PaintShapeDrawing(IGridCanvas* ACanvas, const TSheetDrawing* ADrawing, const TGridRect& ARect, int32_t ADpi) {
  // A rectangle with a NaN or infinite edge paints nothing at all, its text included.
  if (!ACanvas || !ADrawing || !FiniteRect(ARect)) return;
  const TShapeOutline outline = OutlineOf(*ADrawing);
  if (outline == soLine) {
    PaintLineShape(ACanvas, *ADrawing, ARect, ADpi);
  } else if (outline == soEllipse) {
    PaintEllipseShape(ACanvas, *ADrawing, ARect, ADpi);
  } else if (outline == soRect) {
    PaintRectShape(ACanvas, *ADrawing, ARect, ADpi);
  } else {
    std::vector<float> xs, ys;
    BuildShapeOutline(outline, ARect, ADrawing->GeomAdj1, xs, ys);
    PaintShapePolygon(ACanvas, *ADrawing, ARect, xs, ys, ADpi);
  }
  // Text comes after the outline so that the fill does not hide it.
  PaintShapeText(ACanvas, *ADrawing, ARect, ADpi);
}

TShapeTextLayout ComputeShapeTextRect(const TSheetDrawing& ADrawing, const TGridRect& ARect, int32_t ADpi) {
  TShapeTextLayout layout;
  layout.HAlign = ADrawing.TextHAlign;
  layout.VAlign = ADrawing.TextVAlign;
  layout.Wrap = ADrawing.TextWrap;
  layout.Left = ARect.Left + EmuToPixels(ADrawing.TextInsetLeftEmu, ADpi);
  layout.Top = ARect.Top + EmuToPixels(ADrawing.TextInsetTopEmu, ADpi);
  layout.Right = ARect.Right - EmuToPixels(ADrawing.TextInsetRightEmu, ADpi);
  layout.Bottom = ARect.Bottom - EmuToPixels(ADrawing.TextInsetBottomEmu, ADpi);
  FixShapeTextInsets(layout, ARect);
  const bool hasBreak = ADrawing.Text.find_first_of(u"\r\n") != std::u16string::npos;
  // Text boxes and text with line breaks keep the full inset rectangle and the drawing's own
  // alignment.
  if (ADrawing.IsTextBox || hasBreak) return layout;
  // The text keeps to the part of the outline that holds it; it wraps there when its body asks
  // for wrapping, as a text box does.
  FitTextToOutline(AsciiLowerCase(ADrawing.PresetGeom), ARect, layout);
  // Narrowing can leave too little room, so the check is repeated. A triangle 12 high without
  // insets is cut to 2.16 to 6, under 4 pixels, and gets 2 to 10 instead.
  FixShapeTextInsets(layout, ARect);
  return layout;
}

void PaintShapeText(IGridCanvas* ACanvas, const TSheetDrawing& ADrawing, const TGridRect& ARect, int32_t ADpi) {
  // Text made of blanks only is not drawn.
  if (!ACanvas || TrimBlanks(ADrawing.Text).empty()) return;
  // A DPI below 1 is read as 96 when the insets are converted to pixels.
  const TShapeTextLayout t = ComputeShapeTextRect(ADrawing, ARect, ADpi < 1 ? 96 : ADpi);
  ACanvas->DrawText(ADrawing.Text, t.Left, t.Top, t.Right, t.Bottom, ADrawing.TextColor, u"Calibri", ADrawing.TextSize,
                    ADrawing.TextBold, false, t.HAlign, t.VAlign, t.Wrap, 0, false, 255);
}

// ---- Hit testing ----

bool HitTestShapeDrawing(const TSheetDrawing* ADrawing, const TGridRect& ARect, float AX, float AY) {
  if (!ADrawing || !FiniteRect(ARect) || !std::isfinite(AX) || !std::isfinite(AY)) return false;
  // Both sides must be under a pixel to be refused; a horizontal or vertical line has one flat
  // side and must stay clickable.
  if (ARect.Width() < 1 && ARect.Height() < 1) return false;
  const float tol = ShapeLineWidthPx(*ADrawing, 96) / 2 + 4;
  const TShapeOutline outline = OutlineOf(*ADrawing);
  std::vector<float> xs, ys;
  if (outline == soLine) {
    TransformedLine(*ADrawing, ARect, xs, ys);
    return PointToSegmentDistance(AX, AY, xs[0], ys[0], xs[1], ys[1]) <= tol;
  }
  if (outline == soEllipse) return HitEllipse(*ADrawing, ARect, AX, AY, tol);
  if (IsPolygonOutline(outline)) {
    TransformedOutline(*ADrawing, outline, ARect, xs, ys);
    // A filled polygon is tested by its inside alone; an unfilled one only near its edges, and
    // without a line it cannot be hit.
    if (ADrawing->HasFill) return PointInPolygon(AX, AY, xs, ys);
    return ADrawing->HasLine && PolygonEdgeDistance(AX, AY, xs, ys) <= tol;
  }
  // Unlike ellipses and polygons, a rectangle with neither fill nor line is still hit over its
  // whole area.
  if (ADrawing->HasFill || !ADrawing->HasLine) return ARect.Contains(AX, AY);
  return HitRectOutline(ARect, AX, AY, tol);
}

bool PointInPolygon(float AX, float AY, std::span<const float> AXs, std::span<const float> AYs) {
  const size_t n = AXs.size();
  if (n < 3 || AYs.size() < n) return false;
  bool inside = false;
  // j trails i by one and starts at the last point, so the closing edge is tested too.
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const double xi = AXs[i], yi = AYs[i], xj = AXs[j], yj = AYs[j];
    // Counts the edges crossed by a ray to the right; an odd count means inside. For a square from
    // 0 to 10, (5,5) crosses one edge and (-5,5) crosses two. Comparing with > at both ends counts
    // a shared corner once and skips horizontal edges.
    if ((yi > AY) != (yj > AY) && AX < (xj - xi) * (AY - yi) / (yj - yi + 1e-12) + xi) inside = !inside;
  }
  return inside;
}

float PolygonEdgeDistance(float AX, float AY, std::span<const float> AXs, std::span<const float> AYs) {
  const size_t n = std::min(AXs.size(), AYs.size());
  // Far beyond any hit tolerance, so a list without an edge reads as a miss.
  if (n < 2) return 1e9f;
  // The search starts with the closing edge, from the last point to the first, which the loop does
  // not visit.
  float best = PointToSegmentDistance(AX, AY, AXs[n - 1], AYs[n - 1], AXs[0], AYs[0]);
  for (size_t i = 0; i + 1 < n; ++i)
    best = std::min(best, PointToSegmentDistance(AX, AY, AXs[i], AYs[i], AXs[i + 1], AYs[i + 1]));
  return best;
}

// In double: the squares of pixel distances from huge anchors do not fit a float.
float PointToSegmentDistance(float AX, float AY, float AX1, float AY1, float AX2, float AY2) {
  const double dx = static_cast<double>(AX2) - AX1, dy = static_cast<double>(AY2) - AY1;
  const double len2 = dx * dx + dy * dy;
  // Position of the nearest point along the segment, 0 at the first end and 1 at the second. For
  // (0,0) to (10,0) and the point (13,4) it comes to 1.3, is clamped to 1, and the distance is
  // hypot(3, 4) = 5.
  double t = 0;
  // A segment of almost no length keeps t at 0, which avoids dividing by zero and measures to its
  // first end.
  if (len2 >= 1e-6)
    t = std::clamp(((AX - static_cast<double>(AX1)) * dx + (AY - static_cast<double>(AY1)) * dy) / len2, 0.0, 1.0);
  return static_cast<float>(std::hypot(AX - (AX1 + t * dx), AY - (AY1 + t * dy)));
}

}  // namespace Quadrivon
