/*
 * Draws fills, lines, shapes, text and pictures for the grid on a VCL canvas that itself paints
 * through Cairo. Drawing calls take float coordinates, add the canvas offset and give up when a
 * coordinate is not finite. They then use either the canvas's pen, brush and text-out on whole
 * pixels, or a second anti-aliased context, made on first use, on the same surface. That context
 * copies the translation and clip once, so a change of clip has to drop it first. Clips form a
 * stack of saved states, pushed and popped in pairs. Text calls that change the canvas font put it
 * back.
 */
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.VclCanvas.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "Quadrivon.Grid.CairoSupport.hpp"
#include "Quadrivon.Platform.CairoFonts.hpp"
#include "Quadrivon.Platform.TextMetrics.hpp"
#include "Quadrivon.Platform.TextShaping.hpp"
#include "Quadrivon.Platform.Unicode.hpp"

namespace Quadrivon::Vcl {

using ::Vcl::TCanvas;
using ::Vcl::TFont;
using ::Vcl::TPoint;
using ::Vcl::TRect;

namespace {

// Small enough that rounded edges, their differences (at most 2,000,000) and an added pixel stay
// well inside int32_t.
constexpr double MaxCoordinate = 1.0e6;
// Bounds the two temporary bitmaps MaskPolyline allocates for one stroke.
constexpr int32_t MaxMaskSide = 4096;

// A mapped coordinate: the value plus the offset in double precision, held to the range Cairo
// and the integer paths can take; nothing when the value is not finite.
std::optional<double> Map(float AValue, float AOffset) {
  // The offset is tested as well as the value, since either one could make the sum infinite or
  // NaN, and std::clamp would pass a NaN on.
  if (!std::isfinite(AValue) || !std::isfinite(AOffset)) return std::nullopt;
  return std::clamp(static_cast<double>(AValue) + AOffset, -MaxCoordinate, MaxCoordinate);
}

// Pens are at least one pixel wide, so 0.3 becomes 1 and a NaN width also gives 1. The upper bound
// keeps later rounding to an integer in range.
double PenWidth(float AWidth) { return std::isfinite(AWidth) ? std::clamp<double>(AWidth, 1.0, 1.0e4) : 1.0; }

// Colours carry red in the low byte and blue in the third, the VCL order: 0x0000FF is pure red.
// Bits above the third byte are ignored, so opacity comes from AAlpha alone.
void SetCairoSource(cairo_t* ACr, uint32_t AColor, uint8_t AAlpha = 255) {
  cairo_set_source_rgba(ACr, (AColor & 0xFF) / 255.0, ((AColor >> 8) & 0xFF) / 255.0, ((AColor >> 16) & 0xFF) / 255.0,
                        AAlpha / 255.0);
}

// Cairo and the platform text functions used here take UTF-8, while the canvas interface passes
// UTF-16.
std::string Utf8(std::u16string_view AText) { return Platform::ToUtf8(AText); }

struct TMappedRect {
  double L, T, R, B;
};

}  // namespace

// --- static helpers ---

int32_t TVclGridCanvas::RoundHalfEven(double AValue) noexcept {
  // Under the default rounding mode, halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  // The clamp comes first because casting a double outside the int32_t range is undefined.
  return static_cast<int32_t>(std::nearbyint(std::clamp(AValue, -1.0e9, 1.0e9)));
}

// The size is rounded to whole points before it is scaled: 10.5 pt becomes 10 pt, which at 96 DPI
// is 13 px and is returned as -13. The minus sign is the GDI convention for a height that means
// the em rather than the whole cell.
int32_t TVclGridCanvas::GdiFontHeight(float AFontSize, int32_t ADPI) {
  // A size that is not finite counts as 1 pt; zero and negative sizes reach the same floor in the
  // next line.
  const double size = std::isfinite(AFontSize) ? std::clamp<double>(AFontSize, -4096.0, 4096.0) : 1.0;
  return -::Vcl::MulDiv(std::max(1, RoundHalfEven(size)), std::max(1, ADPI), 72);
}

// The unrounded counterpart of GdiFontHeight: 10.5 pt at 96 DPI is exactly 14 px here, against 13
// px there. The result is at least 1, so the font matrix built from it can never collapse.
double TVclGridCanvas::SmoothFontEm(float AFontSize, int32_t ADPI) {
  const double size = std::isfinite(AFontSize) ? std::clamp<double>(AFontSize, 0.0, 4096.0) : 0.0;
  return std::max(1.0, size * std::max(1, ADPI) / 72.0);
}

// Swaps red and blue on the way from the VCL order to ARGB and puts the alpha on top: 0x0000FF at
// alpha 128 gives 0x80FF0000. Green already sits in the right byte.
uint32_t TVclGridCanvas::ToArgb(uint32_t AColor, uint8_t AAlpha) noexcept {
  return (static_cast<uint32_t>(AAlpha) << 24) | ((AColor & 0xFF) << 16) | (AColor & 0xFF00) | ((AColor >> 16) & 0xFF);
}

// Words are separated by spaces and tabs (runs of them become one space). A word that does not
// fit on an empty line is broken into pieces of as many characters as fit, at least one each.
std::vector<std::u16string> TVclGridCanvas::WrapLines(std::u16string_view AText, int32_t AMaxWidth,
                                                      const std::function<int32_t(std::u16string_view)>& AMeasure) {
  // A width of zero or less is treated as 1, so narrow columns still get one character per line.
  const int32_t maxWidth = std::max(1, AMaxWidth);
  std::vector<std::u16string> lines;
  for (const std::u16string& paragraph : SplitTextLines(AText)) {
    // An empty paragraph keeps its own blank line, so two line breaks in a row stay visible as a
    // gap.
    if (paragraph.empty()) {
      lines.emplace_back();
      continue;
    }
    // The line being filled. With a width of 5 and one unit per character, "ab cdefghi" first puts
    // "ab" here, pushes it when the long word does not fit beside it, pushes "cdefg" as a broken
    // piece and ends with "hi".
    std::u16string current;
    size_t pos = 0;
    while (pos < paragraph.size()) {
      while (pos < paragraph.size() && (paragraph[pos] == u' ' || paragraph[pos] == u'\t')) ++pos;
      // Trailing blanks leave an empty word, which the inner loop skips, so they add neither a
      // space nor a line.
      size_t end = pos;
      while (end < paragraph.size() && paragraph[end] != u' ' && paragraph[end] != u'\t') ++end;
      std::u16string rest = paragraph.substr(pos, end - pos);
      pos = end;
      // One word can take several passes: one to push out the line before it, then one for each
      // broken piece. A pass either shortens rest or empties current, which is what makes the loop
      // end.
      while (!rest.empty()) {
        if (current.empty()) {
          if (AMeasure(rest) <= maxWidth) {
            current = std::move(rest);
            rest.clear();
          } else {
            // Taking one character without measuring it guarantees progress even where a single
            // glyph is wider than the line. The loop after it grows the piece while the next
            // longer one still fits.
            size_t take = 1;
            while (take < rest.size() && AMeasure(std::u16string_view(rest).substr(0, take + 1)) <= maxWidth) ++take;
            // The piece becomes a finished line and current stays empty, so what remains is again
            // tested as the start of a new line and later words can join it.
            lines.push_back(rest.substr(0, take));
            rest.erase(0, take);
          }
        } else if (AMeasure(current + u' ' + rest) <= maxWidth) {
          current += u' ';
          current += rest;
          rest.clear();
        } else {
          // The word is not consumed here. The next pass sees an empty line and either takes it
          // whole or breaks it.
          lines.push_back(std::move(current));
          // A moved-from string has an unspecified value, so it is cleared explicitly; the test
          // for an empty line depends on that.
          current.clear();
        }
      }
    }
    // Holds the last words of the paragraph, or an empty line when the paragraph was nothing but
    // blanks.
    lines.push_back(std::move(current));
  }
  // Callers get at least one line whatever the text, so their block height is never zero.
  if (lines.empty()) lines.emplace_back();
  return lines;
}

// --- life cycle ---

TVclGridCanvas::TVclGridCanvas(TCanvas* ACanvas, int32_t ADPI, bool ASmoothDrawing, float AOffsetX, float AOffsetY)
    : FCanvas(ACanvas),
      FDPI(ADPI),
      FSmoothDrawing(ASmoothDrawing),
      FOffsetX(std::isfinite(AOffsetX) ? AOffsetX : 0.0f),
      FOffsetY(std::isfinite(AOffsetY) ? AOffsetY : 0.0f) {}

// Clips still open are undone so the caller gets its canvas back in the state it lent it. PushClip
// records nothing without a canvas, so the loop also ends in that case.
TVclGridCanvas::~TVclGridCanvas() {
  while (!FClipSaves.empty()) PopClip();
  // Comes last so that the smoothing context is released also when there was no clip to pop.
  DropSmoothGfx();
}

// The smoothing surface: a second context on the canvas's pixels with the canvas's translation
// and its clip box, anti-aliased.
cairo_t* TVclGridCanvas::SmoothGfx() {
  // Reused between calls for speed. The translation and clip are copied just once below, so
  // whoever changes either on the canvas has to call DropSmoothGfx first, as PushClip and PopClip
  // do.
  if (FSmoothGfx) return FSmoothGfx;
  if (!FCanvas || !FCanvas->Handle()) return nullptr;
  cairo_t* canvas = FCanvas->Handle();
  cairo_t* gfx = cairo_create(cairo_get_target(canvas));
  // On failure cairo_create returns a context in an error state rather than null, and that object
  // still has to be destroyed. Callers test for the null returned here.
  if (cairo_status(gfx) != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(gfx);
    return nullptr;
  }
  cairo_matrix_t matrix;
  cairo_get_matrix(canvas, &matrix);
  TRect box;
  // The matrix is set before the rectangle is added, so the box is read in the canvas's own
  // translated coordinates. The clip taken over is this box, even where the canvas clip has a more
  // complex shape.
  if (FCanvas->GetClipBox(box)) {
    cairo_set_matrix(gfx, &matrix);
    cairo_rectangle(gfx, box.Left, box.Top, box.Width(), box.Height());
    cairo_clip(gfx);
  } else {
    cairo_set_matrix(gfx, &matrix);
  }
  cairo_set_antialias(gfx, CAIRO_ANTIALIAS_DEFAULT);
  // Text in this context uses grey anti-aliasing rather than subpixel colour.
  Platform::SetCairoTextOptions(gfx, CAIRO_ANTIALIAS_GRAY);
  FSmoothGfx = gfx;
  return FSmoothGfx;
}

void TVclGridCanvas::DropSmoothGfx() {
  if (!FSmoothGfx) return;
  // The flush completes pending drawing before other code touches the surface's pixels directly.
  cairo_surface_flush(cairo_get_target(FSmoothGfx));
  cairo_destroy(FSmoothGfx);
  // Clearing the pointer makes the next SmoothGfx call build a fresh context with the clip and
  // translation of that moment.
  FSmoothGfx = nullptr;
}

// A context in an error state draws nothing ever after; drop it so the next call starts afresh.
void TVclGridCanvas::CheckSmooth() {
  if (FSmoothGfx && cairo_status(FSmoothGfx) != CAIRO_STATUS_SUCCESS) DropSmoothGfx();
}

// --- clip stack ---

void TVclGridCanvas::PushClip(float ALeft, float ATop, float ARight, float ABottom) {
  // Nothing is recorded without a canvas, and PopClip does nothing then either, so pairs of calls
  // stay balanced.
  if (!FCanvas) return;
  // The smoothing context holds a copy of the old clip and would go on drawing outside the new
  // one.
  DropSmoothGfx();
  // The state is saved before the coordinates are checked. A push with unusable coordinates
  // therefore still has an entry for its matching pop.
  FClipSaves.push_back(FCanvas->SaveDC());
  const auto l = Map(ALeft, FOffsetX), t = Map(ATop, FOffsetY), r = Map(ARight, FOffsetX), b = Map(ABottom, FOffsetY);
  if (l && t && r && b)
    FCanvas->IntersectClipRect(RoundHalfEven(*l), RoundHalfEven(*t), RoundHalfEven(*r), RoundHalfEven(*b));
  else FCanvas->IntersectClipRect(0, 0, 0, 0);  // nothing drawable until the matching pop
}

// Returns to the state before the latest push. A pop without a push is ignored.
void TVclGridCanvas::PopClip() {
  if (!FCanvas || FClipSaves.empty()) return;
  DropSmoothGfx();
  // States are restored newest first; restoring an older one would undo the clips above it while
  // their entries stayed on the stack.
  const int32_t state = FClipSaves.back();
  FClipSaves.pop_back();
  FCanvas->RestoreDC(state);
}

// --- fills, lines, shapes ---

void TVclGridCanvas::FillRect(float ALeft, float ATop, float ARight, float ABottom, uint32_t AColor) {
  // Edges are rounded one by one, never the width, so neighbours that share an edge meet without a
  // gap or overlap: cells 0 to 10.4 and 10.4 to 20.6 fill pixels 0 to 10 and 10 to 21.
  const auto l = Map(ALeft, FOffsetX), t = Map(ATop, FOffsetY), r = Map(ARight, FOffsetX), b = Map(ABottom, FOffsetY);
  if (!FCanvas || !l || !t || !r || !b) return;
  FCanvas->Brush.Style = ::Vcl::bsSolid;
  FCanvas->Brush.Color = AColor;
  FCanvas->FillRect({RoundHalfEven(*l), RoundHalfEven(*t), RoundHalfEven(*r), RoundHalfEven(*b)});
}

// Translucent fills blend the colour at Alpha/255 over the pixels of the rounded rectangle.
void TVclGridCanvas::FillRectAlpha(float ALeft, float ATop, float ARight, float ABottom, uint32_t AColor,
                                   uint8_t AAlpha) {
  if (AAlpha == 0) return;
  // An opaque fill needs no blending and takes the plain brush path.
  if (AAlpha == 255) {
    FillRect(ALeft, ATop, ARight, ABottom, AColor);
    return;
  }
  const auto l = Map(ALeft, FOffsetX), t = Map(ATop, FOffsetY), r = Map(ARight, FOffsetX), b = Map(ABottom, FOffsetY);
  if (!FCanvas || !FCanvas->Handle() || !l || !t || !r || !b) return;
  const int32_t L = RoundHalfEven(*l), T = RoundHalfEven(*t), R = RoundHalfEven(*r), B = RoundHalfEven(*b);
  // Rectangles that round to nothing, and inverted ones, are skipped; cairo_rectangle would
  // otherwise fill a negative width to the other side.
  if (R - L < 1 || B - T < 1) return;
  cairo_t* cr = FCanvas->Handle();
  cairo_save(cr);
  // The edges already lie on whole pixels. Without anti-aliasing they also stay sharp, and
  // neighbouring translucent fills do not mix along a shared edge.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  // cairo_save does not save the path, so a path left on the context would be filled along with
  // this rectangle.
  cairo_new_path(cr);
  cairo_rectangle(cr, L, T, static_cast<double>(R) - L, static_cast<double>(B) - T);
  SetCairoSource(cr, AColor, AAlpha);
  cairo_fill(cr);
  cairo_restore(cr);
}

// Smooth when smoothing is on and the line is slanted or wider than 1.25 px; otherwise a pen on
// whole pixels (the last pixel left out), so thin grid lines stay crisp.
void TVclGridCanvas::DrawLine(float AX1, float AY1, float AX2, float AY2, uint32_t AColor, float AWidth) {
  const auto x1 = Map(AX1, FOffsetX), y1 = Map(AY1, FOffsetY), x2 = Map(AX2, FOffsetX), y2 = Map(AY2, FOffsetY);
  if (!FCanvas || !FCanvas->Handle() || !x1 || !y1 || !x2 || !y2) return;
  const double w = PenWidth(AWidth);
  // A drift of less than half a pixel still counts as straight, so rounding noise in a grid line
  // does not switch it to the anti-aliased path.
  const bool axisAligned = std::abs(*x1 - *x2) < 0.5 || std::abs(*y1 - *y2) < 0.5;
  if (FSmoothDrawing && (!axisAligned || w > 1.25)) {
    if (cairo_t* gfx = SmoothGfx()) {
      cairo_new_path(gfx);
      cairo_move_to(gfx, *x1, *y1);
      cairo_line_to(gfx, *x2, *y2);
      cairo_set_line_width(gfx, w);
      cairo_set_line_cap(gfx, CAIRO_LINE_CAP_ROUND);
      cairo_set_line_join(gfx, CAIRO_LINE_JOIN_ROUND);
      SetCairoSource(gfx, AColor);
      cairo_stroke(gfx);
      // An error is sticky in Cairo, so the context is examined after drawing and replaced on the
      // next call if it failed.
      CheckSmooth();
    }
    return;
  }
  FCanvas->Pen.Style = ::Vcl::psSolid;
  FCanvas->Pen.Color = AColor;
  FCanvas->Pen.Width = std::max(1, RoundHalfEven(w));
  FCanvas->MoveTo(RoundHalfEven(*x1), RoundHalfEven(*y1));
  FCanvas->LineTo(RoundHalfEven(*x2), RoundHalfEven(*y2));
}

// Hairlines (width up to 1.25) are four one-pixel strips covering columns L..R and rows T..B.
void TVclGridCanvas::DrawRect(float ALeft, float ATop, float ARight, float ABottom, uint32_t AColor, float AWidth) {
  const auto l = Map(ALeft, FOffsetX), t = Map(ATop, FOffsetY), r = Map(ARight, FOffsetX), b = Map(ABottom, FOffsetY);
  if (!FCanvas || !FCanvas->Handle() || !l || !t || !r || !b) return;
  const double w = PenWidth(AWidth);
  // Three ways to draw by width: above 2.5 px with smoothing on, an anti-aliased stroke centred on
  // the edges; other widths above 1.25 px, the canvas pen; the rest, filled strips.
  if (FSmoothDrawing && w > 2.5) {
    if (cairo_t* gfx = SmoothGfx()) {
      cairo_new_path(gfx);
      cairo_rectangle(gfx, *l, *t, *r - *l, *b - *t);
      cairo_set_line_width(gfx, w);
      // Mitred joins keep the corners of a thick frame square.
      cairo_set_line_join(gfx, CAIRO_LINE_JOIN_MITER);
      SetCairoSource(gfx, AColor);
      cairo_stroke(gfx);
      CheckSmooth();
    }
    return;
  }
  int32_t L = RoundHalfEven(*l), T = RoundHalfEven(*t), R = RoundHalfEven(*r), B = RoundHalfEven(*b);
  if (w > 1.25) {
    FCanvas->Pen.Style = ::Vcl::psSolid;
    FCanvas->Pen.Color = AColor;
    FCanvas->Pen.Width = std::max(1, RoundHalfEven(std::isfinite(AWidth) ? AWidth : 1.0));
    // A clear brush leaves the inside of the frame as it was; Rectangle would otherwise fill it.
    FCanvas->Brush.Style = ::Vcl::bsClear;
    FCanvas->Rectangle(L, T, R, B);
    return;
  }
  // Inverted edges collapse onto the left or top one, so the strips below never have a negative
  // size. A frame of no width still shows as a single line.
  if (R < L) R = L;
  if (B < T) B = T;
  FCanvas->Brush.Style = ::Vcl::bsSolid;
  FCanvas->Brush.Color = AColor;
  // The right and bottom edges are included: L = 0 and R = 10 cover the 11 columns 0 to 10, with
  // the right strip at 10 to 11. A frame drawn on a cell's edges thus lies on the grid lines
  // themselves.
  const TRect strips[] = {{L, T, R + 1, T + 1}, {L, B, R + 1, B + 1}, {L, T, L + 1, B + 1}, {R, T, R + 1, B + 1}};
  FCanvas->FillRects(strips);
}

namespace {

// Mapped points; empty when there are fewer than AMin, Ys is shorter than Xs, or a point is not
// finite.
std::vector<std::pair<double, double>> MapPoints(std::span<const float> AXs, std::span<const float> AYs, size_t AMin,
                                                 float AOffsetX, float AOffsetY) {
  // Callers ask for at least two points, so an empty result can serve as the single sign of
  // failure.
  std::vector<std::pair<double, double>> points;
  // Extra Y values are tolerated and ignored; missing ones reject the shape, since the loop below
  // indexes both spans by the length of AXs.
  if (AXs.size() < AMin || AYs.size() < AXs.size()) return points;
  points.reserve(AXs.size());
  for (size_t i = 0; i < AXs.size(); ++i) {
    const auto x = Map(AXs[i], AOffsetX), y = Map(AYs[i], AOffsetY);
    // One bad point drops the whole shape. Leaving out just that point would join its neighbours
    // with a line nobody asked for.
    if (!x || !y) return {};
    points.emplace_back(*x, *y);
  }
  return points;
}

// Used for the pen and brush paths, which take integer points. Rounding happens after the offset
// was added, the same as for rectangles, so shapes and cell edges land on the same pixels.
std::vector<TPoint> RoundPoints(const std::vector<std::pair<double, double>>& APoints) {
  std::vector<TPoint> points;
  points.reserve(APoints.size());
  for (const auto& [x, y] : APoints)
    points.push_back({TVclGridCanvas::RoundHalfEven(x), TVclGridCanvas::RoundHalfEven(y)});
  return points;
}

// The first cairo_line_to acts as a move because cairo_new_path left no current point. The path
// stays open; polygon callers close it themselves.
void PathThrough(cairo_t* ACr, const std::vector<std::pair<double, double>>& APoints) {
  cairo_new_path(ACr);
  for (const auto& [x, y] : APoints) cairo_line_to(ACr, x, y);
}

// Builds the path from a unit circle, moved to the centre and scaled to the half axes. The matrix
// is restored before the caller strokes, so the pen keeps an even width, while the path survives
// because Cairo does not save it with the state.
void EllipsePath(cairo_t* ACr, double AL, double AT, double AR, double AB) {
  cairo_new_path(ACr);
  cairo_save(ACr);
  cairo_translate(ACr, (AL + AR) / 2, (AT + AB) / 2);
  // A flat ellipse gets a half axis of 0.01, because a scale of zero is not invertible and would
  // put the context into an error state. The absolute values let inverted edges draw the same
  // ellipse.
  cairo_scale(ACr, std::max(std::abs(AR - AL) / 2, 0.01), std::max(std::abs(AB - AT) / 2, 0.01));
  cairo_arc(ACr, 0, 0, 1, 0, 2 * std::numbers::pi);
  cairo_restore(ACr);
}

}  // namespace

void TVclGridCanvas::FillPolygon(std::span<const float> AXs, std::span<const float> AYs, uint32_t AColor) {
  // A filled area needs three points, while StrokePolygon accepts two.
  const auto points = MapPoints(AXs, AYs, 3, FOffsetX, FOffsetY);
  if (!FCanvas || !FCanvas->Handle() || points.empty()) return;
  if (FSmoothDrawing) {
    if (cairo_t* gfx = SmoothGfx()) {
      PathThrough(gfx, points);
      cairo_close_path(gfx);
      // Where an outline crosses itself, areas enclosed an even number of times stay unfilled.
      cairo_set_fill_rule(gfx, CAIRO_FILL_RULE_EVEN_ODD);
      SetCairoSource(gfx, AColor);
      cairo_fill(gfx);
      CheckSmooth();
    }
    return;
  }
  FCanvas->Brush.Style = ::Vcl::bsSolid;
  FCanvas->Brush.Color = AColor;
  // Without a pen the fill gets no outline in whatever colour the pen last had.
  FCanvas->Pen.Style = ::Vcl::psClear;
  const std::vector<TPoint> rounded = RoundPoints(points);
  FCanvas->Polygon(rounded);
  // The solid style has to be put back: FillEllipse sets the pen's colour and width but relies on
  // this style.
  FCanvas->Pen.Style = ::Vcl::psSolid;
}

void TVclGridCanvas::StrokePolygon(std::span<const float> AXs, std::span<const float> AYs, uint32_t AColor,
                                   float AWidth) {
  const auto points = MapPoints(AXs, AYs, 2, FOffsetX, FOffsetY);
  if (!FCanvas || !FCanvas->Handle() || points.empty()) return;
  if (FSmoothDrawing) {
    if (cairo_t* gfx = SmoothGfx()) {
      PathThrough(gfx, points);
      // Closing the path draws the last side and joins it to the first, where an open path would
      // show two line ends.
      cairo_close_path(gfx);
      cairo_set_line_width(gfx, PenWidth(AWidth));
      cairo_set_line_join(gfx, CAIRO_LINE_JOIN_ROUND);
      SetCairoSource(gfx, AColor);
      cairo_stroke(gfx);
      CheckSmooth();
    }
    return;
  }
  // The clear brush limits Polygon to its outline.
  FCanvas->Brush.Style = ::Vcl::bsClear;
  FCanvas->Pen.Style = ::Vcl::psSolid;
  FCanvas->Pen.Color = AColor;
  FCanvas->Pen.Width = std::max(1, RoundHalfEven(PenWidth(AWidth)));
  const std::vector<TPoint> rounded = RoundPoints(points);
  FCanvas->Polygon(rounded);
}

namespace {

// The rounded rectangle's corner radius: Max(1, Round(ARadius)), at most half the width and the
// height, at least 1.
int32_t CornerRadius(float ARadius, int32_t AWidth, int32_t AHeight) {
  // For a 10 by 6 rectangle and a radius of 8, the width first cuts the radius to 5 and the height
  // then to 3. The final floor of 1 matters for a rectangle one pixel thin, where half the side is
  // 0.
  int32_t r = std::max(1, TVclGridCanvas::RoundHalfEven(std::isfinite(ARadius) ? ARadius : 1.0f));
  if (AWidth < 2 * static_cast<int64_t>(r)) r = AWidth / 2;
  if (AHeight < 2 * static_cast<int64_t>(r)) r = AHeight / 2;
  return std::max(1, r);
}

}  // namespace

// Always crisp, whatever the smoothing flag: two bands, a rounded region and four corner discs.
void TVclGridCanvas::FillRoundRect(float ALeft, float ATop, float ARight, float ABottom, float ARadius,
                                   uint32_t AColor) {
  // Drawing pending in the smoothing context is flushed first, so this shape lands on top of it.
  DropSmoothGfx();
  const auto l = Map(ALeft, FOffsetX), t = Map(ATop, FOffsetY), r = Map(ARight, FOffsetX), b = Map(ABottom, FOffsetY);
  // Empty and inverted rectangles are rejected here, before rounding.
  if (!FCanvas || !FCanvas->Handle() || !l || !t || !r || !b || !(*l < *r) || !(*t < *b)) return;
  const int32_t L = RoundHalfEven(*l), T = RoundHalfEven(*t), R = RoundHalfEven(*r), B = RoundHalfEven(*b);
  // A thin rectangle can still vanish by rounding: 10.1 to 10.4 gives 10 on both sides.
  if (L >= R || T >= B) return;
  const int32_t rad = CornerRadius(ARadius, R - L, B - T), d = 2 * rad;
  FCanvas->Brush.Style = ::Vcl::bsSolid;
  FCanvas->Brush.Color = AColor;
  // Together the two bands form a cross that leaves out the corner squares. For 20 by 10 pixels
  // and a radius of 4 they cover columns 4 to 16 over the full height and rows 4 to 6 over the
  // full width.
  FCanvas->FillRect({L + rad, T, R - rad, B});
  FCanvas->FillRect({L, T + rad, R, B - rad});
  FCanvas->Pen.Style = ::Vcl::psClear;
  FCanvas->RoundRect(L, T, R + 1, B + 1, d, d);
  // The discs have the diameter of two radii and touch the outer edges, so each fills the quarter
  // circle of its corner and overlaps the bands elsewhere in the same opaque colour.
  FCanvas->Ellipse(L, T, L + d, T + d);
  FCanvas->Ellipse(R - d, T, R, T + d);
  FCanvas->Ellipse(L, B - d, L + d, B);
  FCanvas->Ellipse(R - d, B - d, R, B);
  // Leaves the pen solid for FillEllipse, which does not set the style itself.
  FCanvas->Pen.Style = ::Vcl::psSolid;
}

void TVclGridCanvas::StrokeRoundRect(float ALeft, float ATop, float ARight, float ABottom, float ARadius,
                                     uint32_t AColor, float AWidth) {
  DropSmoothGfx();
  const auto l = Map(ALeft, FOffsetX), t = Map(ATop, FOffsetY), r = Map(ARight, FOffsetX), b = Map(ABottom, FOffsetY);
  if (!FCanvas || !FCanvas->Handle() || !l || !t || !r || !b || !(*l < *r) || !(*t < *b)) return;
  const int32_t L = RoundHalfEven(*l), T = RoundHalfEven(*t), R = RoundHalfEven(*r), B = RoundHalfEven(*b);
  if (L >= R || T >= B) return;
  // The same limits as CornerRadius, with the lower bound applied to the diameter below: a
  // rectangle one pixel wide gives a radius of 0 here and a corner of 2.
  int32_t rad = std::max(1, RoundHalfEven(std::isfinite(ARadius) ? ARadius : 1.0f));
  if (R - L < 2 * static_cast<int64_t>(rad)) rad = (R - L) / 2;
  if (B - T < 2 * static_cast<int64_t>(rad)) rad = (B - T) / 2;
  const int32_t corner = std::max(2, 2 * rad);
  // The inside stays as it is, so a fill from FillRoundRect with the same edges can be drawn first
  // and outlined by this call.
  FCanvas->Brush.Style = ::Vcl::bsClear;
  FCanvas->Pen.Style = ::Vcl::psSolid;
  FCanvas->Pen.Color = AColor;
  FCanvas->Pen.Width = std::max(1, RoundHalfEven(PenWidth(AWidth)));
  FCanvas->RoundRect(L, T, R, B, corner, corner);
}

void TVclGridCanvas::DrawEllipse(float ALeft, float ATop, float ARight, float ABottom, uint32_t AColor, float AWidth) {
  const auto l = Map(ALeft, FOffsetX), t = Map(ATop, FOffsetY), r = Map(ARight, FOffsetX), b = Map(ABottom, FOffsetY);
  if (!FCanvas || !FCanvas->Handle() || !l || !t || !r || !b) return;
  // Curves are smoothed at any width, unlike lines and frames, since they have no pixel-aligned
  // form to keep crisp.
  if (FSmoothDrawing) {
    if (cairo_t* gfx = SmoothGfx()) {
      // Unrounded edges go into the smooth path; the pen path further down rounds them.
      EllipsePath(gfx, *l, *t, *r, *b);
      cairo_set_line_width(gfx, PenWidth(AWidth));
      SetCairoSource(gfx, AColor);
      cairo_stroke(gfx);
      CheckSmooth();
    }
    return;
  }
  FCanvas->Pen.Style = ::Vcl::psSolid;
  FCanvas->Pen.Color = AColor;
  FCanvas->Pen.Width = std::max(1, RoundHalfEven(PenWidth(AWidth)));
  FCanvas->Brush.Style = ::Vcl::bsClear;
  FCanvas->Ellipse(RoundHalfEven(*l), RoundHalfEven(*t), RoundHalfEven(*r), RoundHalfEven(*b));
}

void TVclGridCanvas::FillEllipse(float ALeft, float ATop, float ARight, float ABottom, uint32_t AColor) {
  const auto l = Map(ALeft, FOffsetX), t = Map(ATop, FOffsetY), r = Map(ARight, FOffsetX), b = Map(ABottom, FOffsetY);
  if (!FCanvas || !FCanvas->Handle() || !l || !t || !r || !b) return;
  if (FSmoothDrawing) {
    if (cairo_t* gfx = SmoothGfx()) {
      EllipsePath(gfx, *l, *t, *r, *b);
      SetCairoSource(gfx, AColor);
      cairo_fill(gfx);
      CheckSmooth();
    }
    return;
  }
  FCanvas->Brush.Style = ::Vcl::bsSolid;
  FCanvas->Brush.Color = AColor;
  // The pen draws the rim in the fill colour, one pixel wide, so the disc shows no contrasting
  // edge. Its style is taken as solid, which the calls that clear it restore.
  FCanvas->Pen.Color = AColor;
  FCanvas->Pen.Width = 1;
  FCanvas->Ellipse(RoundHalfEven(*l), RoundHalfEven(*t), RoundHalfEven(*r), RoundHalfEven(*b));
}

void TVclGridCanvas::DrawPolyline(std::span<const float> AXs, std::span<const float> AYs, uint32_t AColor, float AWidth,
                                  uint8_t AAlpha, TInkBlendMode ABlend) {
  // The lengths are checked before the multiply branch, because MaskPolyline indexes AYs by the
  // length of AXs without testing it.
  if (AAlpha == 0 || AXs.size() < 2 || AYs.size() < AXs.size() || !FCanvas || !FCanvas->Handle()) return;
  const double w = PenWidth(AWidth);
  // Multiply ink takes no alpha, since combining it with the canvas already lets the content below
  // show through. It is passed raw coordinates and adds the offset itself.
  if (ABlend == ibmMultiply) {
    MaskPolyline(AXs, AYs, AColor, static_cast<float>(w));
    return;
  }
  // These points already include the offset. The segment loop at the end goes back to the raw
  // values because DrawLine adds the offset on its own and would otherwise shift the ink twice.
  const auto points = MapPoints(AXs, AYs, 2, FOffsetX, FOffsetY);
  if (points.empty()) return;
  if (FSmoothDrawing) {
    if (cairo_t* gfx = SmoothGfx()) {
      PathThrough(gfx, points);
      cairo_set_line_width(gfx, w);
      cairo_set_line_cap(gfx, CAIRO_LINE_CAP_ROUND);
      cairo_set_line_join(gfx, CAIRO_LINE_JOIN_ROUND);
      // The polyline is one stroke, so translucent ink does not darken where its segments meet or
      // cross.
      SetCairoSource(gfx, AColor, AAlpha);
      cairo_stroke(gfx);
      CheckSmooth();
    }
    return;
  }
  if (AAlpha == 255) {
    FCanvas->Pen.Style = ::Vcl::psSolid;
    FCanvas->Pen.Color = AColor;
    FCanvas->Pen.Width = std::max(1, RoundHalfEven(w));
    const std::vector<TPoint> rounded = RoundPoints(points);
    FCanvas->Polyline(rounded);
    return;
  }
  // Translucent ink without smoothing: opaque segments, one by one.
  for (size_t i = 0; i + 1 < AXs.size(); ++i)
    DrawLine(AXs[i], AYs[i], AXs[i + 1], AYs[i + 1], AColor, static_cast<float>(w));
}

// Multiply ink: the stroke is drawn anti-aliased on white in a bitmap of its padded box, then every
// canvas channel under the box becomes the bitwise AND of itself and the bitmap, so white leaves
// the canvas as it is and the stroke darkens it like a highlighter. Boxes above 4096 px draw
// nothing.
void TVclGridCanvas::MaskPolyline(std::span<const float> AXs, std::span<const float> AYs, uint32_t AColor,
                                  float AWidth) {
  double minX = 0, minY = 0, maxX = 0, maxY = 0;
  for (size_t i = 0; i < AXs.size(); ++i) {
    if (!std::isfinite(AXs[i]) || !std::isfinite(AYs[i])) return;
    // The first point seeds all four bounds; starting from the zeros above would stretch the box
    // to the origin.
    minX = i ? std::min<double>(minX, AXs[i]) : AXs[i];
    maxX = i ? std::max<double>(maxX, AXs[i]) : AXs[i];
    minY = i ? std::min<double>(minY, AYs[i]) : AYs[i];
    maxY = i ? std::max<double>(maxY, AYs[i]) : AYs[i];
  }
  // Half the pen reaches beyond the points, and two more pixels leave room for anti-aliased edges.
  // With a 10 px pen and points from x = 100 to 200, the padding is 7 and the box runs from 93 to
  // 207, a width of 114.
  const double pad = AWidth * 0.5 + 2.0;
  const double left = std::floor(minX + FOffsetX - pad), top = std::floor(minY + FOffsetY - pad);
  const double width = std::ceil(maxX + FOffsetX + pad) - left, height = std::ceil(maxY + FOffsetY + pad) - top;
  // Tested before the cast to int32_t and written as a negated range, so a huge or NaN size is
  // also turned away.
  if (!(width >= 1 && width <= MaxMaskSide && height >= 1 && height <= MaxMaskSide)) return;
  if (std::abs(left) > MaxCoordinate || std::abs(top) > MaxCoordinate) return;
  const auto boxWidth = static_cast<int32_t>(width), boxHeight = static_cast<int32_t>(height);
  cairo_t* canvas = FCanvas->Handle();
  cairo_surface_t* target = cairo_get_target(canvas);
  // The pixels are read back below, which this code does for in-memory image surfaces; on other
  // surface types the ink is not drawn.
  if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return;
  DropSmoothGfx();  // its pending drawing lands first
  ::Vcl::TBitmap stroke(boxWidth, boxHeight);
  ::Vcl::TBitmap under(boxWidth, boxHeight);
  if (stroke.Empty() || under.Empty()) return;
  {
    cairo_t* cr = stroke.Canvas().Handle();
    cairo_new_path(cr);
    // Points move into the bitmap's own coordinates, whose origin is the top left corner of the
    // padded box.
    for (size_t i = 0; i < AXs.size(); ++i) cairo_line_to(cr, AXs[i] + FOffsetX - left, AYs[i] + FOffsetY - top);
    cairo_set_line_width(cr, std::max(1.0f, AWidth));
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    SetCairoSource(cr, AColor);
    cairo_stroke(cr);
  }
  // The pixels under the box, ANDed with the stroke, go back through the canvas so that its clip
  // and translation hold.
  double deviceX = left, deviceY = top;
  // The surface is read in device pixels, so the box origin has to pass through the canvas's
  // translation first. Skipping this would copy pixels from the wrong place on a translated
  // canvas.
  cairo_user_to_device(canvas, &deviceX, &deviceY);
  {
    cairo_t* cr = under.Canvas().Handle();
    // Drawing still pending on the canvas surface has to be complete before its pixels are used as
    // a source.
    cairo_surface_flush(target);
    // The negative offset puts the surface pixel at deviceX, deviceY on the bitmap's origin.
    cairo_set_source_surface(cr, target, -deviceX, -deviceY);
    // Copies the pixels as they are instead of blending them over the bitmap's initial content.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
  }
  ::Vcl::BitBltAnd(under.Surface(), 0, 0, stroke.Surface());
  // The result goes back inside a save and restore pair, so the clip and operator set here do not
  // last. As for the AND itself: yellow ink turns white paper yellow, and black text stays black
  // because 0x00 AND 0xFF is 0x00.
  cairo_save(canvas);
  cairo_new_path(canvas);
  cairo_rectangle(canvas, left, top, width, height);
  cairo_clip(canvas);
  cairo_set_source_surface(canvas, under.Surface(), left, top);
  // The bitmap already contains the canvas content combined with the ink, so it replaces the
  // pixels rather than being blended a second time.
  cairo_set_operator(canvas, CAIRO_OPERATOR_SOURCE);
  cairo_paint(canvas);
  cairo_restore(canvas);
}

// --- text ---

void TVclGridCanvas::PrepareDrawFont(std::u16string_view AFontName, float AFontSize, bool ABold, bool AItalic,
                                     uint32_t AColor) {
  // Works on the canvas's own font, so callers hold a TFontKeeper around it. Orientation is not
  // touched here; DrawText sets it separately.
  TFont& font = FCanvas->Font;
  font.Name = std::u16string(AFontName);
  font.Height = GdiFontHeight(AFontSize, FDPI);
  // The font carries both sizes: the rounded height and the exact em, for example 13 px and 14 px
  // for 10.5 pt at 96 DPI.
  font.ExactEm = SmoothFontEm(AFontSize, FDPI);
  font.Style = static_cast<::Vcl::TFontStyles>((ABold ? 1u : 0u) | (AItalic ? 2u : 0u));
  font.Color = AColor;
  font.Quality = ::Vcl::fqClearTypeNatural;
}

// Takes neither italic nor colour, so measured heights are those of the upright face even when the
// text is later drawn slanted.
void TVclGridCanvas::PrepareMeasureFont(std::u16string_view AFontName, float AFontSize, bool ABold) {
  TFont& font = FCanvas->Font;
  font.Name = std::u16string(AFontName);
  font.Height = GdiFontHeight(AFontSize, FDPI);
  font.ExactEm = SmoothFontEm(AFontSize, FDPI);
  font.Style = ABold ? static_cast<::Vcl::TFontStyles>(::Vcl::fsBold) : ::Vcl::TFontStyles{0};
  font.Quality = ::Vcl::fqClearTypeNatural;
}

// The font of the smooth and outlined text as platform/text shapes it: the unrounded size at the
// canvas's DPI.
Platform::TShapingFont TVclGridCanvas::ShapingFont(std::u16string_view AFontName, float AFontSize, bool ABold,
                                                   bool AItalic) const {
  // Converts the em back to points for the shaper, so its one pixel floor applies there too: 10.5
  // pt at 96 DPI goes to 14 px and back to 10.5. The DPI floor also prevents a division by zero.
  return {Utf8(AFontName), SmoothFontEm(AFontSize, FDPI) * 72.0 / std::max(1, FDPI), ABold, AItalic, std::max(1, FDPI)};
}

// Measures with the font now on the canvas, so PrepareDrawFont has to run first. The fallbacks
// keep the result positive, which the line loops need in order to move down.
int32_t TVclGridCanvas::LineHeight() {
  int32_t height = FCanvas->TextHeight(u"Ag");
  if (height < 1) height = std::abs(FCanvas->Font.Height);
  if (height < 1) height = 12;
  return height;
}

namespace {

// Restores the canvas font on every path out of a text operation.
class TFontKeeper {
 public:
  // Takes a full copy of the font, since the canvas font is then changed in place. Declare it
  // before the first Prepare call, or it saves the already altered font.
  explicit TFontKeeper(TCanvas* ACanvas) : FCanvas(ACanvas), FSaved(ACanvas->Font) {}
  // Runs on early returns too, so the text functions can leave from several places without
  // restoring by hand.
  ~TFontKeeper() { FCanvas->Font.Assign(FSaved); }
  // A copied keeper would restore the font a second time, possibly over a newer one.
  TFontKeeper(const TFontKeeper&) = delete;
  TFontKeeper& operator=(const TFontKeeper&) = delete;

 private:
  TCanvas* FCanvas;
  TFont FSaved;
};

// Text drawn with the canvas's text-out inside a clip and with a text alignment, both put back.
void ClippedTextOut(TCanvas* ACanvas, const TRect& AClip, uint32_t AAlign, int32_t AX, int32_t AY,
                    std::u16string_view AText) {
  // The alignment is kept by hand and put back separately from the saved state.
  const uint32_t oldAlign = ACanvas->TextAlign;
  ACanvas->SaveDC();
  // Narrows the current clip instead of replacing it, so clips from PushClip still hold inside the
  // text rectangle.
  ACanvas->IntersectClipRect(AClip.Left, AClip.Top, AClip.Right, AClip.Bottom);
  ACanvas->TextAlign = AAlign;
  ACanvas->TextOut(AX, AY, AText);
  // -1 means the most recently saved state, which is the one saved above. The pair is balanced and
  // therefore leaves the states recorded in FClipSaves untouched.
  ACanvas->RestoreDC(-1);
  ACanvas->TextAlign = oldAlign;
}

// Start of a block of ABlock pixels in a rectangle: top, centred or bottom only when it fits.
int32_t BlockStart(const TRect& AR, int32_t AVAlign, int64_t ABlock) {
  // In a height of 40, a block of 30 starts 5 px down when centred and 10 px down at the bottom. A
  // block of 50 starts at the top for any alignment, so its first line stays visible and the end
  // is cut.
  if (ABlock < AR.Height()) {
    if (AVAlign == 1) return AR.Top + static_cast<int32_t>((AR.Height() - ABlock) / 2);
    if (AVAlign == 2) return AR.Bottom - static_cast<int32_t>(ABlock);
  }
  return AR.Top;
}

}  // namespace

// Chooses one of five ways: translucent text goes to DrawTextAlphaSmooth; opaque text is stacked
// for rotation 255, turned for 1 to 180, and otherwise horizontal, either as one line or as
// several. Alignment 1 centres, 2 means right or bottom, and 0 means left or top.
void TVclGridCanvas::DrawText(std::u16string_view AText, float ALeft, float ATop, float ARight, float ABottom,
                              uint32_t AColor, std::u16string_view AFontName, float AFontSize, bool ABold, bool AItalic,
                              int32_t AHAlign, int32_t AVAlign, bool AWrap, int32_t ARotation, bool ARTL,
                              uint8_t AAlpha) {
  if (AText.empty() || AAlpha == 0 || !FCanvas || !FCanvas->Handle()) return;
  const auto l = Map(ALeft, FOffsetX), t = Map(ATop, FOffsetY), r = Map(ARight, FOffsetX), b = Map(ABottom, FOffsetY);
  if (!l || !t || !r || !b) return;
  if (AAlpha != 255) {
    DrawTextAlphaSmooth(AText, *l, *t, *r, *b, AColor, AFontName, AFontSize, ABold, AItalic, AHAlign, AVAlign,
                        ARotation, AAlpha);
    return;
  }
  const TRect R{RoundHalfEven(*l), RoundHalfEven(*t), RoundHalfEven(*r), RoundHalfEven(*b)};
  // Both sides have to be below 2 px for the text to be dropped; a rectangle thin in one direction
  // still draws what its clip lets through.
  if (R.Width() < 2 && R.Height() < 2) return;
  TFontKeeper keeper(FCanvas);
  PrepareDrawFont(AFontName, AFontSize, ABold, AItalic, AColor);
  // In tenths of a degree, counter-clockwise when positive. Rotations 1 to 90 turn upwards and 91
  // to 180 turn downwards by the part above 90: 45 gives 450 and 135 gives -450.
  int32_t orientation = 0;
  if (ARotation >= 1 && ARotation <= 90) orientation = ARotation * 10;
  if (ARotation >= 91 && ARotation <= 180) orientation = (90 - ARotation) * 10;
  // Assigned for horizontal text too, so an angle already on the canvas font cannot tilt it. The
  // keeper puts the old one back.
  FCanvas->Font.Orientation = orientation;
  const int32_t lineHeight = LineHeight();
  // In a width of 100, text of 40 starts 30 px in when centred. Text of 140 starts at the left
  // edge when centred and so loses its end, while right alignment starts it 40 px outside and
  // loses its beginning.
  const auto xFor = [&](int32_t AWidth) {
    if (AHAlign == 1) return R.Left + std::max(0, (std::max(1, R.Width()) - AWidth) / 2);
    if (AHAlign == 2) return R.Right - AWidth;
    return R.Left;
  };

  if (ARotation == 255) {  // stacked letters
    // The product is formed in 64 bits, since a long text times the line height could exceed
    // int32_t.
    int32_t y = BlockStart(R, AVAlign, static_cast<int64_t>(lineHeight) * static_cast<int64_t>(AText.size()));
    for (char16_t unit : AText) {
      // Rows starting below the rectangle would be clipped away completely, so the loop stops
      // instead of drawing them.
      if (y >= R.Bottom) break;
      const std::u16string_view letter(&unit, 1);
      const int32_t w = FCanvas->TextWidth(letter);
      int32_t x = R.Left;
      if (AHAlign == 1) x = R.Left + std::max(0, (R.Width() - w) / 2);
      if (AHAlign == 2) x = R.Right - w;
      ClippedTextOut(FCanvas, R, ::Vcl::TA_LEFT | ::Vcl::TA_TOP, x, y, letter);
      y += lineHeight;
    }
    return;
  }

  if (ARotation < 1 || ARotation > 180) {  // horizontal
    const uint32_t align = ARTL ? static_cast<uint32_t>(::Vcl::TA_RTLREADING) : 0u;
    // A line break in the text forces several lines even when wrapping is off; a plain text-out
    // does not start new lines.
    const bool breaks = AText.find_first_of(u"\r\n") != std::u16string_view::npos;
    if (!AWrap && !breaks) {
      // A line taller than its rectangle stays at the top when centred, but keeps its bottom edge
      // when aligned to the bottom and loses its upper part to the clip.
      int32_t y = R.Top;
      if (AVAlign == 1) y = R.Top + std::max(0, (R.Height() - lineHeight) / 2);
      if (AVAlign == 2) y = R.Bottom - lineHeight;
      // The width is an advance and does not cover the slant of italic glyphs, which can lean past
      // it. Italic text therefore takes the clipped call even when it seems to fit.
      const int32_t width = FCanvas->TextWidth(AText), x = xFor(width);
      // Upright text wholly inside its rectangle cannot be cut by the clip: drawn without one.
      if (!AItalic && x >= R.Left && x + width <= R.Right && y >= R.Top && y + lineHeight <= R.Bottom) {
        const uint32_t oldAlign = FCanvas->TextAlign;
        FCanvas->TextAlign = align;
        FCanvas->TextOut(x, y, AText);
        FCanvas->TextAlign = oldAlign;
        return;
      }
      ClippedTextOut(FCanvas, R, align, x, y, AText);
      return;
    }
    // Wrapping measures with the same canvas font that draws the lines, so a line accepted as
    // fitting also fits when drawn.
    const std::vector<std::u16string> lines =
        AWrap ? WrapLines(AText, std::max(1, R.Width()),
                          [this](std::u16string_view AWord) { return FCanvas->TextWidth(AWord); })
              : SplitTextLines(AText);
    int32_t y = BlockStart(R, AVAlign, static_cast<int64_t>(lineHeight) * static_cast<int64_t>(lines.size()));
    for (const std::u16string& line : lines) {
      // Long cell text ends here once the rectangle is full, which saves drawing lines nobody can
      // see.
      if (y >= R.Bottom) break;
      ClippedTextOut(FCanvas, R, align, xFor(FCanvas->TextWidth(line)), y, line);
      y += lineHeight;
    }
    return;
  }

  // Rotated: the whole string once, the middle of its baseline on the centre of the turned box.
  const double w = FCanvas->TextWidth(AText), h = lineHeight;
  const double a = (ARotation <= 90 ? ARotation : ARotation - 90) * std::numbers::pi / 180;
  double boxW = ARotation <= 90 ? std::abs(w * std::cos(a)) + std::abs(h * std::sin(a))
                                : std::abs(w * std::sin(a)) + std::abs(h * std::cos(a));
  double boxH = ARotation <= 90 ? std::abs(w * std::sin(a)) + std::abs(h * std::cos(a))
                                : std::abs(w * std::cos(a)) + std::abs(h * std::sin(a));
  if (boxW < 1) boxW = w;
  if (boxH < 1) boxH = h;
  // Here any alignment other than 0 and 2 centres, whereas horizontal text centres for the value 1
  // alone.
  double boxLeft = R.Left, boxTop = R.Top;
  if (AHAlign == 2) boxLeft = R.Right - boxW;
  else if (AHAlign != 0) boxLeft = R.Left + std::max(0.0, (R.Width() - boxW) / 2);
  if (AVAlign == 2) boxTop = R.Bottom - boxH;
  else if (AVAlign != 0) boxTop = R.Top + std::max(0.0, (R.Height() - boxH) / 2);
  ClippedTextOut(FCanvas, R, ::Vcl::TA_CENTER | ::Vcl::TA_BASELINE, RoundHalfEven(boxLeft + boxW / 2),
                 RoundHalfEven(boxTop + boxH / 2), AText);
}

// Translucent text: drawn anti-aliased into its integer box and blended at Alpha. It wraps at
// word boundaries to the box width whatever the wrap flag, and reads left to right.
void TVclGridCanvas::DrawTextAlphaSmooth(std::u16string_view AText, double ALeft, double ATop, double ARight,
                                         double ABottom, uint32_t AColor, std::u16string_view AFontName,
                                         float AFontSize, bool ABold, bool AItalic, int32_t AHAlign, int32_t AVAlign,
                                         int32_t ARotation, uint8_t AAlpha) {
  // The box grows outwards to whole pixels: 10.3 to 20.2 becomes 10 to 21, a width of 11. The clip
  // then has sharp edges and does not shave the text.
  const double boxLeft = std::floor(ALeft), boxTop = std::floor(ATop);
  const double boxWidth = std::ceil(ARight) - boxLeft, boxHeight = std::ceil(ABottom) - boxTop;
  if (boxWidth < 1 || boxHeight < 1) return;
  // Floors of 1 keep the box and line step positive for text that measures as nothing.
  const double tw = std::max(1.0f, TextWidth(AText, AFontName, AFontSize, ABold));
  const double th = std::max(1.0f, TextHeight(AFontName, AFontSize, ABold));
  float ascent = 0, descent = 0;
  TextMetrics(AFontName, AFontSize, ABold, ascent, descent);
  cairo_t* cr = FCanvas->Handle();
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_rectangle(cr, boxLeft, boxTop, boxWidth, boxHeight);
  cairo_clip(cr);
  // Glyphs are drawn opaque into a separate group that is blended once at the end. Blending them
  // singly would darken the places where they overlap.
  cairo_push_group(cr);
  Platform::SetCairoTextOptions(cr, CAIRO_ANTIALIAS_GRAY);
  // Selected for the fallback in show, which uses Cairo's own text call; the shaped path gets its
  // font as a separate argument.
  Platform::SelectCairoFont(cr, Utf8(AFontName), ABold, AItalic, SmoothFontEm(AFontSize, FDPI));
  const Platform::TShapingFont font = ShapingFont(AFontName, AFontSize, ABold, AItalic);
  const auto show = [&](std::u16string_view ALine, double AX, double ABaseline) {
    // A negative result means the line could not be shaped. The text is then shown unshaped, with
    // invisible formatting characters removed so they do not appear as boxes.
    if (Platform::DrawShapedText(cr, ALine, font, false, AX, ABaseline) < 0) {
      cairo_move_to(cr, AX, ABaseline);
      cairo_show_text(cr, Utf8(Platform::WithoutInvisibleFormatting(ALine)).c_str());
    }
  };
  SetCairoSource(cr, AColor);
  if (ARotation < 1 || ARotation > 180) {
    const std::vector<std::u16string> lines =
        WrapLines(AText, static_cast<int32_t>(std::min(boxWidth, 1.0e6)), [&](std::u16string_view AWord) {
          // Rounded to the nearest pixel because WrapLines compares whole pixels; a word up to
          // half a pixel too wide can therefore still count as fitting.
          return static_cast<int32_t>(std::lround(TextWidth(AWord, AFontName, AFontSize, ABold)));
        });
    const double block = th * static_cast<double>(lines.size());
    // Unlike BlockStart, this does not test whether the block fits. A taller one is centred with
    // both ends outside the box, where the clip cuts them.
    double y = ATop;
    if (AVAlign == 1) y = ATop + (ABottom - ATop - block) / 2;
    if (AVAlign == 2) y = ABottom - block;
    for (const std::u16string& line : lines) {
      const double w = TextWidth(line, AFontName, AFontSize, ABold);
      double x = ALeft;
      if (AHAlign == 1) x = ALeft + (ARight - ALeft - w) / 2;
      if (AHAlign == 2) x = ARight - w;
      // The line's top moves down by the ascent because show expects a baseline.
      show(line, x, y + ascent);
      y += th;
    }
  } else {
    const double a = (ARotation <= 90 ? ARotation : ARotation - 90) * std::numbers::pi / 180;
    const double bw = ARotation <= 90 ? std::abs(tw * std::cos(a)) + std::abs(th * std::sin(a))
                                      : std::abs(tw * std::sin(a)) + std::abs(th * std::cos(a));
    const double bh = ARotation <= 90 ? std::abs(tw * std::sin(a)) + std::abs(th * std::cos(a))
                                      : std::abs(tw * std::cos(a)) + std::abs(th * std::sin(a));
    double x = ALeft, y = ATop;
    if (AHAlign == 2) x = ARight - bw;
    else if (AHAlign != 0) x = ALeft + std::max(0.0, (ARight - ALeft - bw) / 2);
    if (AVAlign == 2) y = ABottom - bh;
    else if (AVAlign != 0) y = ATop + std::max(0.0, (ABottom - ATop - bh) / 2);
    // The origin moves to the centre of the text's box first, so the rotation turns the text about
    // its own middle. Positive Cairo angles run clockwise here, hence the minus sign for 1 to 90:
    // 45 turns up and 135 turns down.
    cairo_translate(cr, x + bw / 2, y + bh / 2);
    cairo_rotate(cr, ARotation <= 90 ? -ARotation * std::numbers::pi / 180 : (ARotation - 90) * std::numbers::pi / 180);
    // Relative to the new origin, the text starts half its width to the left, with its baseline
    // one ascent below its upper edge.
    show(AText, -tw / 2, -th / 2 + ascent);
  }
  cairo_pop_group_to_source(cr);
  // This is the one place where the opacity takes effect, for example 128 / 255, or about half.
  cairo_paint_with_alpha(cr, AAlpha / 255.0);
  cairo_restore(cr);
}

void TVclGridCanvas::DrawTextOutlined(std::u16string_view AText, float ALeft, float ATop, float ARight, float ABottom,
                                      uint32_t AFillColor, uint32_t AOutlineColor, float AOutlineWidthPx,
                                      std::u16string_view AFontName, float AFontSize, bool ABold, bool AItalic,
                                      int32_t AHAlign, int32_t AVAlign, int32_t AFillPattern, uint32_t AFillBackColor) {
  if (AText.empty() || !FCanvas || !FCanvas->Handle()) return;
  const auto l = Map(ALeft, FOffsetX), t = Map(ATop, FOffsetY), r = Map(ARight, FOffsetX), b = Map(ABottom, FOffsetY);
  if (!l || !t || !r || !b) return;
  // Position and size come from the measuring functions, so outlined text is placed by the same
  // widths that wrapping uses.
  const double tw = std::max(1.0f, TextWidth(AText, AFontName, AFontSize, ABold));
  const double th = std::max(1.0f, TextHeight(AFontName, AFontSize, ABold));
  float ascent = 0, descent = 0;
  TextMetrics(AFontName, AFontSize, ABold, ascent, descent);
  const double x = AHAlign == 1 ? (*l + *r - tw) * 0.5 : AHAlign == 2 ? *r - tw : *l;
  const double y = AVAlign == 1 ? (*t + *b - th) * 0.5 : AVAlign == 2 ? *b - th : *t;
  // Outlines need the anti-aliased context whether or not smoothing is switched on. The fallback
  // below passes the raw coordinates, since DrawText adds the offset itself.
  cairo_t* gfx = SmoothGfx();
  if (!gfx || !Platform::CairoFontFace(Utf8(AFontName), ABold, AItalic)) {
    // No outline can be built for this font: plain opaque text in the fill colour.
    DrawText(AText, ALeft, ATop, ARight, ABottom, AFillColor, AFontName, AFontSize, ABold, AItalic, AHAlign, AVAlign,
             false, 0, false, 255);
    return;
  }
  cairo_save(gfx);
  Platform::SelectCairoFont(gfx, Utf8(AFontName), ABold, AItalic, SmoothFontEm(AFontSize, FDPI));
  cairo_new_path(gfx);
  Platform::TShapedLine line;
  // Either branch leaves the glyph outlines as the current path instead of painting them, so one
  // path serves both the stroke and the fill below.
  if (Platform::ShapeLine(AText, ShapingFont(AFontName, AFontSize, ABold, AItalic), false, line)) {
    Platform::DrawShapedLine(gfx, line, ShapingFont(AFontName, AFontSize, ABold, AItalic), x, y + ascent, true);
  } else {
    cairo_move_to(gfx, x, y + ascent);
    cairo_text_path(gfx, Utf8(Platform::WithoutInvisibleFormatting(AText)).c_str());
  }
  // The stroke comes before the fill, which then covers its inner half and leaves the letters at
  // full weight. A width of 2 strokes 3.3 px, of which about 1.65 px stay visible outside the
  // glyph.
  if (std::isfinite(AOutlineWidthPx) && AOutlineWidthPx > 0) {
    cairo_set_line_width(gfx, std::clamp(AOutlineWidthPx * 1.65, 1.0, 1.0e4));
    cairo_set_line_join(gfx, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(gfx, CAIRO_LINE_CAP_ROUND);
    SetCairoSource(gfx, AOutlineColor);
    // Keeps the path, which the fill still needs.
    cairo_stroke_preserve(gfx);
  }
  if (AFillPattern <= 0) {
    SetCairoSource(gfx, AFillColor);
    cairo_fill(gfx);
  } else {
    // The ground is painted solid first and the hatch lines over it. A back colour of 0 counts as
    // not given, and the fill colour is used in its place.
    SetCairoSource(gfx, AFillBackColor == 0 ? AFillColor : AFillBackColor);
    cairo_fill_preserve(gfx);
    // Pattern numbers above 7 are treated as 7. The context takes its own reference to the pattern
    // when it becomes the source, so the one held here is released after the fill.
    cairo_pattern_t* hatch = CreateHatchPattern(std::min(AFillPattern, 7), AFillColor);
    cairo_set_source(gfx, hatch);
    cairo_fill(gfx);
    cairo_pattern_destroy(hatch);
  }
  cairo_restore(gfx);
  CheckSmooth();
}

// Places text by its baseline, so that runs in different sizes given the same ABaselineY line up.
// The clip is separate from the position and may start or end inside the run.
void TVclGridCanvas::DrawTextBaseline(std::u16string_view AText, float AX, float ABaselineY, uint32_t AColor,
                                      std::u16string_view AFontName, float AFontSize, bool ABold, bool AItalic,
                                      float AClipLeft, float AClipTop, float AClipRight, float AClipBottom, bool ARTL) {
  if (AText.empty() || !FCanvas || !FCanvas->Handle()) return;
  const auto x = Map(AX, FOffsetX), y = Map(ABaselineY, FOffsetY);
  // The clip edges get the same offset as the text; a single unusable value suppresses the run
  // instead of drawing it unclipped.
  const auto l = Map(AClipLeft, FOffsetX), t = Map(AClipTop, FOffsetY), r = Map(AClipRight, FOffsetX),
             b = Map(AClipBottom, FOffsetY);
  if (!x || !y || !l || !t || !r || !b) return;
  TFontKeeper keeper(FCanvas);
  PrepareDrawFont(AFontName, AFontSize, ABold, AItalic, AColor);
  ClippedTextOut(FCanvas, {RoundHalfEven(*l), RoundHalfEven(*t), RoundHalfEven(*r), RoundHalfEven(*b)},
                 ::Vcl::TA_BASELINE | (ARTL ? static_cast<uint32_t>(::Vcl::TA_RTLREADING) : 0u), RoundHalfEven(*x),
                 RoundHalfEven(*y), AText);
}

// The very measurement of the core's PNG and PDF canvases, so that a column's "#" and its
// wrapping agree between the screen and the exports.
float TVclGridCanvas::TextWidth(std::u16string_view AText, std::u16string_view AFontName, float AFontSize, bool ABold) {
  if (!FCanvas) return 0;
  // Computed without touching the canvas font, so no keeper is needed. A DPI below 1 is replaced
  // by 96.
  return static_cast<float>(Platform::TextAdvancePx(Utf8(AFontName), AFontSize, ABold, FDPI >= 1 ? FDPI : 96, AText));
}

void TVclGridCanvas::TextMetrics(std::u16string_view AFontName, float AFontSize, bool ABold, float& AAscent,
                                 float& ADescent) {
  // Cleared first so the caller has defined values on the early return without a canvas.
  AAscent = ADescent = 0;
  if (!FCanvas) return;
  TFontKeeper keeper(FCanvas);
  PrepareMeasureFont(AFontName, AFontSize, ABold);
  const ::Vcl::TTextMetric metric = FCanvas->TextMetric();
  if (metric.Height > 0) {
    AAscent = static_cast<float>(metric.Ascent);
    ADescent = static_cast<float>(metric.Descent);
  } else {
    // Without usable metrics, the font height stands in as the ascent and the descent stays 0, so
    // TextHeight still gives a plausible line.
    AAscent = static_cast<float>(std::abs(FCanvas->Font.Height));
  }
}

// Excludes external leading, so lines stepped by this height sit directly under one another.
float TVclGridCanvas::TextHeight(std::u16string_view AFontName, float AFontSize, bool ABold) {
  float ascent = 0, descent = 0;
  TextMetrics(AFontName, AFontSize, ABold, ascent, descent);
  return ascent + descent;
}

float TVclGridCanvas::TextCapHeight(std::u16string_view AFontName, float AFontSize, bool ABold) {
  if (!FCanvas) return 0;
  TFontKeeper keeper(FCanvas);
  PrepareMeasureFont(AFontName, AFontSize, ABold);
  // The font height is negative by convention, hence the absolute value.
  const double em = std::abs(FCanvas->Font.Height);
  const ::Vcl::TTextMetric metric = FCanvas->TextMetric();
  // Tries the font's own capital height first, then the ascent without its internal leading, then
  // 72 percent of the ascent, and finally 72 percent of the em. With no capital height, an ascent
  // of 15 and a leading of 4 give 11; with no metrics at all, an em of 16 gives 11.52.
  double cap = metric.CapHeight;
  if (cap < 1 && metric.Height > 0) {
    cap = metric.Ascent - metric.InternalLeading;
    if (cap < 1) cap = metric.Ascent * 0.72;
  }
  if (cap < 1) cap = em * 0.72;
  return static_cast<float>(cap);
}

// --- pictures ---

void TVclGridCanvas::DrawBitmap(std::span<const uint8_t> ABytes, float ALeft, float ATop, float ARight, float ABottom,
                                int32_t ARotation, uint8_t AOpacity) {
  if (ABytes.empty() || AOpacity == 0 || !(ALeft < ARight) || !(ATop < ABottom) || !FCanvas || !FCanvas->Handle())
    return;
  const auto l = Map(ALeft, FOffsetX), t = Map(ATop, FOffsetY), r = Map(ARight, FOffsetX), b = Map(ABottom, FOffsetY);
  if (!l || !t || !r || !b) return;
  const double cx = (*l + *r) * 0.5, cy = (*t + *b) * 0.5, w = *r - *l, h = *b - *t;
  // The remainder keeps the sign of its operand in C++, so -90 stays -90 and becomes 270 in the
  // next line; -360 and 720 become 0.
  int32_t rot = ARotation % 360;
  if (rot < 0) rot += 360;
  double dl = *l, dt = *t, dr = *r, db = *b;
  // The given rectangle is where the picture ends up after the turn, so for quarter turns its
  // sides are swapped about the centre beforehand. A target of 0, 0 to 100, 40 becomes 30, -30 to
  // 70, 70, which is 40 by 100 and covers the target once turned. Other angles keep the rectangle
  // and turn it as it is.
  if (rot == 90 || rot == 270) {
    dl = cx - h / 2;
    dt = cy - w / 2;
    dr = cx + h / 2;
    db = cy + w / 2;
  }
  const TRect rounded{RoundHalfEven(dl), RoundHalfEven(dt), RoundHalfEven(dr), RoundHalfEven(db)};
  // Checked before decoding, so a picture scaled down to nothing costs no decoding work.
  if (rounded.Width() < 1 || rounded.Height() < 1) return;
  // The surface belongs to this function, which releases it at the end; a picture that cannot be
  // decoded draws nothing.
  cairo_surface_t* picture = DecodePictureSurface(ABytes);
  if (!picture) return;
  const double angle = rot * std::numbers::pi / 180;  // clockwise on a surface whose y grows downwards
  if (FSmoothDrawing) {
    if (cairo_t* gfx = SmoothGfx()) {
      cairo_save(gfx);
      if (rot != 0) {
        // Moving the centre to the origin, turning and moving back rotates about the picture's
        // middle; read the calls from the last to the first.
        cairo_translate(gfx, cx, cy);
        cairo_rotate(gfx, angle);
        cairo_translate(gfx, -cx, -cy);
      }
      cairo_translate(gfx, dl, dt);
      // Maps the picture's pixels onto the unrounded target, so a 200 px wide picture in a 50 px
      // wide target is scaled by 0.25. After this, coordinates count in picture pixels.
      cairo_scale(gfx, (dr - dl) / cairo_image_surface_get_width(picture),
                  (db - dt) / cairo_image_surface_get_height(picture));
      cairo_set_source_surface(gfx, picture, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(gfx), CAIRO_FILTER_BEST);
      // Repeats the border pixels outward for the filter, which would otherwise mix in
      // transparency and fade the picture's edges.
      cairo_pattern_set_extend(cairo_get_source(gfx), CAIRO_EXTEND_PAD);
      cairo_new_path(gfx);
      cairo_rectangle(gfx, 0, 0, cairo_image_surface_get_width(picture), cairo_image_surface_get_height(picture));
      cairo_clip(gfx);
      cairo_paint_with_alpha(gfx, AOpacity / 255.0);
      cairo_restore(gfx);
      if (rot != 0) DropSmoothGfx();
      CheckSmooth();
    }
  } else {
    cairo_t* cr = FCanvas->Handle();
    cairo_save(cr);
    // The turn is applied to the canvas's own context, which StretchDraw paints through, and
    // undone by the restore below. Here the picture goes into the rounded rectangle.
    if (rot != 0) {
      cairo_translate(cr, cx, cy);
      cairo_rotate(cr, angle);
      cairo_translate(cr, -cx, -cy);
    }
    FCanvas->StretchDraw(rounded, picture, AOpacity / 255.0);
    cairo_restore(cr);
  }
  cairo_surface_destroy(picture);
}

}  // namespace Quadrivon::Vcl
