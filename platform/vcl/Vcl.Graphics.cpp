/*
 * Draws GDI-style graphics through Cairo. Shape methods bracket their work with BeginAliased and
 * cairo_restore, so antialiasing, line settings and transforms don't leak into the next call, and
 * pass through SetSource to turn a TColor into Cairo's source. Text goes from Font.EmPixels
 * through FontNameUtf8 into the platform text functions, which both measuring and drawing use, so
 * widths match what is painted. TBitmap owns a surface and a Cairo context and lends the context
 * to its canvas; whenever the surface is replaced, the canvas lets go first and is attached again
 * last.
 */
#include "Vcl.Graphics.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <numbers>

#include "Quadrivon.Platform.CairoFonts.hpp"
#include "Quadrivon.Platform.TextMetrics.hpp"
#include "Quadrivon.Platform.TextShaping.hpp"
#include "Quadrivon.Platform.Unicode.hpp"

namespace Vcl {

namespace P = Quadrivon::Platform;

namespace {

constexpr int32_t MaxBitmapSide = 32767;
// Single-pixel lines longer than this are stroked by Cairo instead of being set pixel by pixel.
constexpr int64_t MaxPixelLine = 20000;

// Font sizes are handed to platform/text as points at 96 DPI.
double EmToPoints(double AEm) { return AEm * 72.0 / 96.0; }

}  // namespace

// Works on unsigned magnitudes and puts the sign back at the end, so halves round away from zero
// on both sides: 5 * 1 / 2 gives (5 + 1) / 2 = 3, and -5 * 1 / 2 gives -3. A result of -1 can also
// be a true quotient, so it does not prove failure.
int32_t MulDiv(int32_t ANumber, int32_t ANumerator, int32_t ADenominator) noexcept {
  if (ADenominator == 0) return -1;
  const int64_t product = static_cast<int64_t>(ANumber) * ANumerator;
  const bool negative = (product < 0) != (ADenominator < 0);
  // The magnitude is at most 2^62, so adding d / 2 below cannot wrap.
  const uint64_t p = product < 0 ? static_cast<uint64_t>(-(product + 1)) + 1 : static_cast<uint64_t>(product);
  const uint64_t d = ADenominator < 0 ? static_cast<uint64_t>(-(static_cast<int64_t>(ADenominator)))
                                      : static_cast<uint64_t>(ADenominator);
  const uint64_t q = (p + d / 2) / d;  // halves away from zero (d odd: exact halves cannot occur)
  // The negative side reaches one further: -2147483648 fits, +2147483648 does not.
  if (q > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) + (negative ? 1 : 0)) return -1;
  return negative ? static_cast<int32_t>(-static_cast<int64_t>(q)) : static_cast<int32_t>(q);
}

// --- TFont ---

int32_t TFont::Size() const noexcept { return MulDiv(std::abs(Height), 72, std::max(1, PixelsPerInch)); }

// Stores a negative height, which means em pixels: 9 points at 96 DPI gives -(9 * 96 / 72) = -12.
// Rounding makes 11 points -15, and that lost fraction is what ExactEm can carry; it is cleared
// here because EmPixels would otherwise prefer it to the new Height.
void TFont::SetSize(int32_t APoints) noexcept {
  Height = -MulDiv(std::max(1, APoints), std::max(1, PixelsPerInch), 72);
  ExactEm = 0;
}

// Tries ExactEm, then a negative Height, then a default of 12 for zero, and only then the costlier
// lookup for a cell height. Each result lies within 1 .. 4096.
double TFont::EmPixels() const {
  if (std::isfinite(ExactEm) && ExactEm > 0) return std::clamp(ExactEm, 1.0, 4096.0);
  if (Height < 0) return std::clamp(-static_cast<double>(Height), 1.0, 4096.0);
  if (Height == 0) return 12.0;
  // A positive height is the cell height (ascent plus descent): scale the em to it.
  P::TFontMetricsPx metrics;
  const std::string name = P::ToUtf8(Name);
  // 72 points at 96 DPI is an em of 96 pixels, so LineHeight is the cell height for that em. If it
  // is 128, a Height of 16 gives an em of 16 * 96 / 128 = 12. Without metrics the cell height
  // itself serves as the em.
  if (P::FontMetricsPx(name, 72, (Style & fsBold) != 0, 96, metrics) && metrics.LineHeight > 0)
    return std::clamp(Height * 96.0 / metrics.LineHeight, 1.0, 4096.0);
  return std::clamp(static_cast<double>(Height), 1.0, 4096.0);
}

// --- BitBltAnd ---

void BitBltAnd(cairo_surface_t* ADest, int32_t ALeft, int32_t ATop, cairo_surface_t* ASource) {
  if (!ADest || !ASource || cairo_surface_get_type(ADest) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_surface_get_type(ASource) != CAIRO_SURFACE_TYPE_IMAGE)
    return;
  // The pixels are read and written directly, so pending Cairo drawing must reach memory first,
  // and the change must be announced by cairo_surface_mark_dirty afterwards.
  cairo_surface_flush(ADest);
  cairo_surface_flush(ASource);
  const int32_t dw = cairo_image_surface_get_width(ADest), dh = cairo_image_surface_get_height(ADest);
  const int32_t sw = cairo_image_surface_get_width(ASource), sh = cairo_image_surface_get_height(ASource);
  unsigned char* dst = cairo_image_surface_get_data(ADest);
  const unsigned char* src = cairo_image_surface_get_data(ASource);
  if (!dst || !src) return;
  const int dstride = cairo_image_surface_get_stride(ADest), sstride = cairo_image_surface_get_stride(ASource);
  // A negative ATop skips the source rows above the destination: with -3 the loop starts at source
  // row 3, which lands on row 0. Columns work the same way with ALeft.
  for (int32_t y = std::max(0, -ATop); y < sh && static_cast<int64_t>(ATop) + y < dh; ++y) {
    auto* drow = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(ATop + y) * dstride);
    const auto* srow = reinterpret_cast<const uint32_t*>(src + static_cast<size_t>(y) * sstride);
    // Setting the source's top byte to ones leaves the destination's alpha as it was; just the
    // colour channels are ANDed.
    for (int32_t x = std::max(0, -ALeft); x < sw && static_cast<int64_t>(ALeft) + x < dw; ++x)
      drow[ALeft + x] = (drow[ALeft + x] & (srow[x] | 0xFF000000u));
  }
  cairo_surface_mark_dirty(ADest);
}

// --- TCanvas ---

TCanvas::TCanvas(cairo_t* ACr) { SetHandle(ACr); }

TCanvas::~TCanvas() { SetHandle(nullptr); }

// Passing the handle already held changes nothing, not even the saved states. Otherwise the states
// this canvas saved are popped before its reference goes, because the context may live on with
// another owner, who would find them still on its stack.
void TCanvas::SetHandle(cairo_t* ACr) {
  if (ACr == FCr) return;
  if (FCr) {
    while (FSaveDepth > 0) RestoreDC(-1);
    cairo_destroy(FCr);
  }
  FCr = ACr ? cairo_reference(ACr) : nullptr;
  FSaveDepth = 0;
}

// The surface still belongs to the context: the caller gets no reference to release.
cairo_surface_t* TCanvas::ImageSurface() const noexcept {
  if (!FCr) return nullptr;
  cairo_surface_t* target = cairo_get_target(FCr);
  return cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE ? target : nullptr;
}

// Red sits in the low byte of a TColor, so clHighlight, 0xD77800, becomes red 0, green 0x78 and
// blue 0xD7.
void TCanvas::SetSource(TColor AColor, double AAlpha) {
  cairo_set_source_rgba(FCr, (AColor & 0xFF) / 255.0, ((AColor >> 8) & 0xFF) / 255.0, ((AColor >> 16) & 0xFF) / 255.0,
                        AAlpha);
}

// Needs a matching cairo_restore in the caller on each way out. The path is cleared separately
// because Cairo does not keep it in the saved state, so a leftover path would be drawn along with
// the new shape.
void TCanvas::BeginAliased() {
  cairo_save(FCr);
  cairo_set_antialias(FCr, CAIRO_ANTIALIAS_NONE);
  cairo_new_path(FCr);
}

void TCanvas::StrokeOutline() {
  // A clear pen must still drop the path, since cairo_fill_preserve in FillAndStroke leaves it in
  // place.
  if (Pen.Style == psClear) {
    cairo_new_path(FCr);
    return;
  }
  SetSource(Pen.Color);
  cairo_set_line_width(FCr, std::clamp(Pen.Width, 1, 10000));
  cairo_stroke(FCr);
}

void TCanvas::FillAndStroke() {
  if (Brush.Style == bsSolid) {
    SetSource(Brush.Color);
    cairo_fill_preserve(FCr);
  }
  StrokeOutline();
}

void TCanvas::FillRect(const TRect& ARect) {
  if (!FCr || ARect.IsEmpty() || Brush.Style == bsClear) return;
  BeginAliased();
  // The sides are subtracted as doubles because Right - Left can overflow an int32_t when the
  // edges are far apart.
  cairo_rectangle(FCr, ARect.Left, ARect.Top, static_cast<double>(ARect.Right) - ARect.Left,
                  static_cast<double>(ARect.Bottom) - ARect.Top);
  SetSource(Brush.Color);
  cairo_fill(FCr);
  cairo_restore(FCr);
}

void TCanvas::FillRects(std::span<const TRect> ARects) {
  if (!FCr || Brush.Style == bsClear) return;
  if (std::none_of(ARects.begin(), ARects.end(), [](const TRect& ARect) { return !ARect.IsEmpty(); })) return;
  BeginAliased();
  for (const TRect& r : ARects)
    if (!r.IsEmpty())
      cairo_rectangle(FCr, r.Left, r.Top, static_cast<double>(r.Right) - r.Left, static_cast<double>(r.Bottom) - r.Top);
  SetSource(Brush.Color);
  // All rectangles run in the same direction, so under Cairo's default winding rule overlaps are
  // filled instead of cancelling out.
  cairo_fill(FCr);
  cairo_restore(FCr);
}

// The pen position moves first, so it advances even with a clear pen or no handle. Three ways of
// drawing follow: one rectangle for straight thin lines, single pixels for sloping thin ones, and
// a Cairo stroke for wide or very long ones.
void TCanvas::LineTo(int32_t AX, int32_t AY) {
  const TPoint from = FPenPos;
  FPenPos = {AX, AY};
  if (!FCr || Pen.Style == psClear) return;
  BeginAliased();
  SetSource(Pen.Color);
  const int64_t dx = static_cast<int64_t>(AX) - from.X, dy = static_cast<int64_t>(AY) - from.Y;
  if (Pen.Width <= 1 && (dx == 0 || dy == 0)) {
    // Horizontal or vertical: one run of pixels from the first point up to, not including, the last.
    if (dx != 0 || dy != 0) {
      // Going left or up, the run starts one past the end point so that the end stays unpainted.
      // From (10, 5) to (5, 5) the left edge is 6 and the width 5, which covers columns 6 to 10.
      // The axis without movement gets a thickness of 1.
      const int64_t left = dx >= 0 ? from.X : static_cast<int64_t>(AX) + 1;
      const int64_t top = dy >= 0 ? from.Y : static_cast<int64_t>(AY) + 1;
      cairo_rectangle(FCr, static_cast<double>(left), static_cast<double>(top),
                      static_cast<double>(std::max<int64_t>(1, std::llabs(dx))),
                      static_cast<double>(std::max<int64_t>(1, std::llabs(dy))));
      cairo_fill(FCr);
    }
  } else if (Pen.Width <= 1 && std::max(std::llabs(dx), std::llabs(dy)) <= MaxPixelLine) {
    // Bresenham from the first point up to, not including, the last.
    int64_t x = from.X, y = from.Y;
    const int64_t sx = dx > 0 ? 1 : -1, sy = dy > 0 ? 1 : -1, adx = std::llabs(dx), ady = std::llabs(dy);
    // The error term decides which axis steps. From (0, 0) to (3, 1) it starts at 3 - 1 = 2, and
    // the pixels set are (0, 0), (1, 0) and (2, 1); the loop stops on reaching (3, 1) before
    // painting it.
    int64_t err = adx - ady;
    while (x != AX || y != AY) {
      cairo_rectangle(FCr, static_cast<double>(x), static_cast<double>(y), 1, 1);
      const int64_t e2 = 2 * err;
      if (e2 > -ady) {
        err -= ady;
        x += sx;
      }
      if (e2 < adx) {
        err += adx;
        y += sy;
      }
    }
    // The pixels were gathered as unit squares in one path, so the whole line costs a single fill.
    cairo_fill(FCr);
  } else {
    cairo_set_line_cap(FCr, CAIRO_LINE_CAP_ROUND);
    // Adding 0.5 runs the stroke through pixel centres, not along the borders between pixels.
    cairo_move_to(FCr, from.X + 0.5, from.Y + 0.5);
    cairo_line_to(FCr, AX + 0.5, AY + 0.5);
    cairo_set_line_width(FCr, std::clamp(Pen.Width, 1, 10000));
    cairo_stroke(FCr);
  }
  cairo_restore(FCr);
}

void TCanvas::Rectangle(int32_t ALeft, int32_t ATop, int32_t ARight, int32_t ABottom) {
  if (!FCr || ARight <= ALeft || ABottom <= ATop) return;
  BeginAliased();
  if (Brush.Style == bsSolid) {
    cairo_rectangle(FCr, ALeft, ATop, static_cast<double>(ARight) - ALeft, static_cast<double>(ABottom) - ATop);
    SetSource(Brush.Color);
    cairo_fill(FCr);
  }
  cairo_set_line_join(FCr, CAIRO_LINE_JOIN_MITER);
  // The outline is inset by half a pixel so that a one-pixel pen covers the outermost pixels
  // inside the bounds. For (0, 0, 10, 10) it runs from 0.5 to 9.5 and paints columns 0 and 9.
  cairo_rectangle(FCr, ALeft + 0.5, ATop + 0.5, static_cast<double>(ARight) - ALeft - 1,
                  static_cast<double>(ABottom) - ATop - 1);
  StrokeOutline();
  cairo_restore(FCr);
}

void TCanvas::Ellipse(int32_t ALeft, int32_t ATop, int32_t ARight, int32_t ABottom) {
  if (!FCr || ARight <= ALeft || ABottom <= ATop) return;
  BeginAliased();
  const double cx = (static_cast<double>(ALeft) + ARight) / 2, cy = (static_cast<double>(ATop) + ABottom) / 2;
  // Adds a unit circle to the path under a stretched coordinate system. Restoring before the
  // stroke keeps the points but drops the scale, so the pen has the same width all around.
  const auto path = [&](double AInset) {
    // The lower limit keeps the scale above zero. A shape one pixel wide, inset by 0.5, would
    // otherwise have radius 0, and a zero scale puts the Cairo context into an error state that
    // stops all later drawing.
    const double rx = std::max(0.1, (static_cast<double>(ARight) - ALeft) / 2 - AInset);
    const double ry = std::max(0.1, (static_cast<double>(ABottom) - ATop) / 2 - AInset);
    cairo_save(FCr);
    cairo_translate(FCr, cx, cy);
    cairo_scale(FCr, rx, ry);
    cairo_arc(FCr, 0, 0, 1, 0, 2 * std::numbers::pi);
    cairo_restore(FCr);
  };
  if (Brush.Style == bsSolid) {
    path(0);
    SetSource(Brush.Color);
    cairo_fill(FCr);
  }
  path(0.5);
  StrokeOutline();
  cairo_restore(FCr);
}

void TCanvas::RoundRect(int32_t ALeft, int32_t ATop, int32_t ARight, int32_t ABottom, int32_t AEllipseW,
                        int32_t AEllipseH) {
  if (!FCr || ARight <= ALeft || ABottom <= ATop) return;
  BeginAliased();
  const auto path = [&](double AInset) {
    const double l = ALeft + AInset, t = ATop + AInset, r = ARight - AInset, b = ABottom - AInset;
    // AEllipseW and AEllipseH are full diameters, so they are halved, then limited to half the
    // side so that opposite corners cannot overlap. In a box 10 wide, a diameter of 30 gives a
    // radius of 5 for the fill.
    const double rx = std::clamp(AEllipseW / 2.0, 0.0, (r - l) / 2), ry = std::clamp(AEllipseH / 2.0, 0.0, (b - t) / 2);
    const double pi = std::numbers::pi;
    const auto corner = [&](double ACx, double ACy, double AFrom) {
      cairo_save(FCr);
      cairo_translate(FCr, ACx, ACy);
      // Square corners have radius 0, which Cairo cannot scale by, so a tiny one stands in.
      cairo_scale(FCr, std::max(rx, 0.01), std::max(ry, 0.01));
      cairo_arc(FCr, 0, 0, 1, AFrom, AFrom + pi / 2);
      cairo_restore(FCr);
    };
    cairo_new_sub_path(FCr);
    // Clockwise from the top right, with y growing downwards, so -pi / 2 points up. cairo_arc
    // joins each corner to the one before with a straight line, which forms the sides.
    corner(r - rx, t + ry, -pi / 2);
    corner(r - rx, b - ry, 0);
    corner(l + rx, b - ry, pi / 2);
    corner(l + rx, t + ry, pi);
    cairo_close_path(FCr);
  };
  if (Brush.Style == bsSolid) {
    path(0);
    SetSource(Brush.Color);
    cairo_fill(FCr);
  }
  path(0.5);
  StrokeOutline();
  cairo_restore(FCr);
}

void TCanvas::Polygon(std::span<const TPoint> APoints) {
  if (!FCr || APoints.size() < 2) return;
  BeginAliased();
  // With no current point, the first cairo_line_to acts as a move.
  for (const TPoint& p : APoints) cairo_line_to(FCr, p.X + 0.5, p.Y + 0.5);
  cairo_close_path(FCr);
  cairo_set_line_join(FCr, CAIRO_LINE_JOIN_MITER);
  FillAndStroke();
  cairo_restore(FCr);
}

void TCanvas::Polyline(std::span<const TPoint> APoints) {
  if (!FCr || APoints.size() < 2) return;
  // Thin lines go through LineTo to get its exact pixels. Each segment leaves out its last pixel,
  // which the next one paints as its first; the pen position ends on the last point.
  if (Pen.Width <= 1) {
    MoveTo(APoints[0].X, APoints[0].Y);
    for (size_t i = 1; i < APoints.size(); ++i) LineTo(APoints[i].X, APoints[i].Y);
    return;
  }
  BeginAliased();
  for (const TPoint& p : APoints) cairo_line_to(FCr, p.X + 0.5, p.Y + 0.5);
  cairo_set_line_join(FCr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(FCr, CAIRO_LINE_CAP_ROUND);
  StrokeOutline();
  cairo_restore(FCr);
}

void TCanvas::StretchDraw(const TRect& ARect, cairo_surface_t* ASource, double AOpacity) {
  if (!FCr || !ASource || ARect.IsEmpty() || cairo_surface_get_type(ASource) != CAIRO_SURFACE_TYPE_IMAGE) return;
  const int32_t sw = cairo_image_surface_get_width(ASource), sh = cairo_image_surface_get_height(ASource);
  if (sw <= 0 || sh <= 0) return;
  cairo_save(FCr);
  cairo_rectangle(FCr, ARect.Left, ARect.Top, ARect.Width(), ARect.Height());
  // Confines the paint below to ARect; with padding on, the source would otherwise spread over the
  // whole surface.
  cairo_clip(FCr);
  cairo_translate(FCr, ARect.Left, ARect.Top);
  cairo_scale(FCr, static_cast<double>(ARect.Width()) / sw, static_cast<double>(ARect.Height()) / sh);
  // The source must be set after the scale, because Cairo fixes a pattern to the transform in
  // force at that moment. A source 100 wide drawn into 50 is scaled by 0.5.
  cairo_set_source_surface(FCr, ASource, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(FCr), CAIRO_FILTER_GOOD);
  // Padding repeats the edge pixels, so filtering at the border does not blend in transparency.
  cairo_pattern_set_extend(cairo_get_source(FCr), CAIRO_EXTEND_PAD);
  cairo_paint_with_alpha(FCr, std::clamp(AOpacity, 0.0, 1.0));
  cairo_restore(FCr);
}

// Font is a public field that can change at any time, so the name is compared on each call. The
// reference returned is to the cached string, which a later call may overwrite.
const std::string& TCanvas::FontNameUtf8() {
  if (FUtf8For != Font.Name || (FUtf8Name.empty() && !Font.Name.empty())) {
    FUtf8For = Font.Name;
    FUtf8Name = P::ToUtf8(Font.Name);
  }
  return FUtf8Name;
}

void TCanvas::SelectFont() {
  P::SelectCairoFont(FCr, FontNameUtf8(), (Font.Style & fsBold) != 0, (Font.Style & fsItalic) != 0, Font.EmPixels());
  P::SetCairoTextOptions(FCr, Font.Quality == fqNonAntialiased ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_GRAY);
}

int32_t TCanvas::TextWidth(std::u16string_view AText) {
  const double width =
      P::TextAdvancePx(FontNameUtf8(), EmToPoints(Font.EmPixels()), (Font.Style & fsBold) != 0, 96, AText);
  // The upper limit keeps the rounded value within int32_t for extremely long text.
  return static_cast<int32_t>(std::lround(std::min(width, 1.0e9)));
}

TTextMetric TCanvas::TextMetric() {
  TTextMetric metric;
  const double em = Font.EmPixels();
  P::TFontMetricsPx px;
  if (P::FontMetricsPx(FontNameUtf8(), EmToPoints(em), (Font.Style & fsBold) != 0, 96, px)) {
    metric.Ascent = static_cast<int32_t>(std::lround(px.Ascent));
    metric.Descent = static_cast<int32_t>(std::lround(px.Descent));
    metric.CapHeight = static_cast<int32_t>(std::lround(px.CapHeight));
  } else {
    // Without metrics the em is split 80 to 20: an em of 12 gives ascent 10, descent 2 and no
    // internal leading. CapHeight stays 0.
    metric.Ascent = static_cast<int32_t>(std::lround(em * 0.8));
    metric.Descent = static_cast<int32_t>(std::lround(em * 0.2));
  }
  metric.Height = metric.Ascent + metric.Descent;
  metric.InternalLeading = std::max(0, metric.Height - static_cast<int32_t>(std::lround(em)));
  return metric;
}

// The text plays no part: the height depends on the font alone, even for an empty string.
int32_t TCanvas::TextHeight(std::u16string_view) { return TextMetric().Height; }

// Always shaped and in visual order, with the fallback fonts of platform/text; embeddings and
// marks take no room and show nothing.
void TCanvas::TextOut(int32_t AX, int32_t AY, std::u16string_view AText) {
  if (!FCr || AText.empty()) return;
  const TTextMetric metric = TextMetric();
  double dx = 0;
  // The flags share bits: TA_CENTER (6) contains TA_RIGHT (2), and TA_BASELINE (24) contains
  // TA_BOTTOM (8). The larger value has to be compared whole and first, or centred text would be
  // taken for right-aligned.
  if ((TextAlign & TA_CENTER) == TA_CENTER) dx = -TextWidth(AText) / 2.0;
  else if (TextAlign & TA_RIGHT) dx = -TextWidth(AText);
  // dy is the distance from the reference point down to the baseline, where drawing starts: the
  // ascent for top alignment, minus the descent for bottom.
  double dy = metric.Ascent;
  if ((TextAlign & TA_BASELINE) == TA_BASELINE) dy = 0;
  else if (TextAlign & TA_BOTTOM) dy = -metric.Descent;
  cairo_save(FCr);
  cairo_new_path(FCr);
  cairo_translate(FCr, AX, AY);
  // Turning after the translation makes the reference point the pivot, and dx and dy turn along
  // with the text. Cairo's positive angles run clockwise on screen, hence the minus: 900 tenths
  // become -90 degrees.
  if (Font.Orientation != 0) cairo_rotate(FCr, -Font.Orientation / 10.0 * std::numbers::pi / 180);
  SelectFont();
  SetSource(Font.Color);
  const P::TShapingFont font{FontNameUtf8(), EmToPoints(Font.EmPixels()), (Font.Style & fsBold) != 0,
                             (Font.Style & fsItalic) != 0, 96};
  if (P::DrawShapedText(FCr, AText, font, (TextAlign & TA_RTLREADING) != 0, dx, dy) >= 0) {
    cairo_restore(FCr);
    return;
  }
  // No font file at all: Cairo's own font.
  cairo_move_to(FCr, dx, dy);
  cairo_show_text(FCr, P::ToUtf8(AText).c_str());
  cairo_restore(FCr);
}

// Saves Cairo's state, such as clip and transform. Font, Pen, Brush, TextAlign and the pen
// position are fields of the canvas and keep their current values on RestoreDC.
int32_t TCanvas::SaveDC() {
  if (!FCr) return 0;
  cairo_save(FCr);
  return ++FSaveDepth;
}

bool TCanvas::RestoreDC(int32_t AState) {
  if (!FCr || FSaveDepth == 0) return false;
  // Target is the depth left afterwards. At depth 3, RestoreDC(2) leaves 1 and pops two states,
  // while RestoreDC(-1) leaves 2 and pops one. State 0, or a number above the depth, is refused
  // with nothing popped.
  int32_t target = AState < 0 ? FSaveDepth + AState : AState - 1;
  if (target < 0 || target >= FSaveDepth) return false;
  while (FSaveDepth > target) {
    cairo_restore(FCr);
    --FSaveDepth;
  }
  return true;
}

// The clip can only shrink here; RestoreDC to an earlier state widens it again. An empty rectangle
// clips everything away.
void TCanvas::IntersectClipRect(int32_t ALeft, int32_t ATop, int32_t ARight, int32_t ABottom) {
  if (!FCr) return;
  cairo_new_path(FCr);
  if (ARight > ALeft && ABottom > ATop)
    cairo_rectangle(FCr, ALeft, ATop, static_cast<double>(ARight) - ALeft, static_cast<double>(ABottom) - ATop);
  else cairo_rectangle(FCr, 0, 0, 0, 0);
  cairo_clip(FCr);
}

bool TCanvas::GetClipBox(TRect& ARect) const {
  ARect = {};
  if (!FCr) return false;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  cairo_clip_extents(FCr, &x1, &y1, &x2, &y2);
  // With both ends held to one thousand million, Width and Height of the result, at most
  // 2000000000, still fit an int32_t.
  const auto toInt = [](double v) { return static_cast<int32_t>(std::clamp(v, -1.0e9, 1.0e9)); };
  ARect = {toInt(std::floor(x1)), toInt(std::floor(y1)), toInt(std::ceil(x2)), toInt(std::ceil(y2))};
  return !ARect.IsEmpty();
}

// --- TBitmap ---

TBitmap::TBitmap(int32_t AWidth, int32_t AHeight, bool AAlpha) : FAlpha(AAlpha) { SetSize(AWidth, AHeight); }

// The canvas goes first, unwinding its saved states while the context is still whole.
TBitmap::~TBitmap() {
  FCanvas.SetHandle(nullptr);
  if (FCr) cairo_destroy(FCr);
  if (FSurface) cairo_surface_destroy(FSurface);
}

namespace {

struct TPngReader {
  std::string_view Data;
  size_t At = 0;
};

cairo_status_t ReadPngBytes(void* AClosure, unsigned char* AOut, unsigned int ALength) {
  auto* reader = static_cast<TPngReader*>(AClosure);
  // At never passes the end of the data, so the subtraction cannot wrap. A request for more than
  // is left fails as a whole.
  if (reader->Data.size() - reader->At < ALength) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(AOut, reader->Data.data() + reader->At, ALength);
  reader->At += ALength;
  return CAIRO_STATUS_SUCCESS;
}

// The caller makes sure that four bytes exist at AAt. The cast to uint8_t stops bytes from 0x80 up
// from being sign-extended into the higher ones.
uint32_t BigEndian32(std::string_view AData, size_t AAt) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<uint8_t>(AData[AAt + i]);
  return value;
}

}  // namespace

bool TBitmap::LoadFromPngData(std::string_view AData) {
  // The signature and the header chunk come first; their sides are checked before decoding.
  constexpr std::string_view signature("\x89PNG\r\n\x1A\n", 8);
  constexpr uint32_t maxSide = 16384;
  // 33 bytes are the signature (8) plus the header chunk: length 4, type 4, data 13, checksum 4.
  // That puts the type at 12, the width at 16 and the height at 20.
  if (AData.size() < 33 || AData.substr(0, 8) != signature || AData.substr(12, 4) != "IHDR") return false;
  const uint32_t width = BigEndian32(AData, 16), height = BigEndian32(AData, 20);
  if (width < 1 || height < 1 || width > maxSide || height > maxSide) return false;
  TPngReader reader{AData};
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(ReadPngBytes, &reader);
  // Cairo reports failure through an error surface, not a null pointer, and that surface has to be
  // destroyed too.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return false;
  }
  // Always 32-bit with alpha, whatever the file held.
  cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(surface),
                                                     cairo_image_surface_get_height(surface));
  cairo_t* cr = cairo_create(argb);
  cairo_set_source_surface(cr, surface, 0, 0);
  // SOURCE copies colour and alpha as they are, without blending.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  if (cairo_surface_status(argb) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(argb);
    return false;
  }
  // Only now is the old picture released, which is how each failure above leaves the bitmap
  // untouched. FAlpha stays true, so a later SetSize makes a surface with alpha as well.
  FCanvas.SetHandle(nullptr);
  if (FCr) cairo_destroy(FCr);
  if (FSurface) cairo_surface_destroy(FSurface);
  FAlpha = true;
  FSurface = argb;
  FCr = cairo_create(argb);
  FWidth = cairo_image_surface_get_width(argb);
  FHeight = cairo_image_surface_get_height(argb);
  FCanvas.SetHandle(FCr);
  return true;
}

bool TBitmap::LoadFromPngFile(const std::string& APath) {
  std::ifstream in(APath, std::ios::binary);
  if (!in) return false;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return LoadFromPngData(data);
}

// The old content goes before the new size is checked, so a refused size or a failed allocation
// leaves an empty bitmap, and even the same size starts afresh. The canvas's font, pen and brush
// survive. Surface and context pointers obtained earlier must not be used afterwards.
void TBitmap::SetSize(int32_t AWidth, int32_t AHeight) {
  FCanvas.SetHandle(nullptr);
  if (FCr) cairo_destroy(FCr);
  if (FSurface) cairo_surface_destroy(FSurface);
  FCr = nullptr;
  FSurface = nullptr;
  FWidth = FHeight = 0;
  if (AWidth < 1 || AHeight < 1 || AWidth > MaxBitmapSide || AHeight > MaxBitmapSide) return;
  cairo_surface_t* surface =
      cairo_image_surface_create(FAlpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, AWidth, AHeight);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return;
  }
  FSurface = surface;
  FCr = cairo_create(surface);
  FWidth = AWidth;
  FHeight = AHeight;
  // New Cairo surfaces are zeroed, which is black without alpha, so only that kind needs painting
  // white.
  if (!FAlpha) {
    cairo_set_source_rgb(FCr, 1, 1, 1);
    cairo_paint(FCr);
  }
  FCanvas.SetHandle(FCr);
}

TColor TBitmap::Pixel(int32_t AX, int32_t AY) const {
  if (!FSurface || AX < 0 || AY < 0 || AX >= FWidth || AY >= FHeight) return 0;
  cairo_surface_flush(FSurface);
  const unsigned char* data = cairo_image_surface_get_data(FSurface);
  const uint32_t pixel = reinterpret_cast<const uint32_t*>(data + AY * cairo_image_surface_get_stride(FSurface))[AX];
  // Swaps red and blue and drops alpha: a stored 0xFF112233 comes back as 0x332211. In bitmaps
  // with alpha, Cairo stores colours already multiplied by it.
  return ((pixel >> 16) & 0xFF) | (pixel & 0xFF00) | ((pixel & 0xFF) << 16);
}

bool TBitmap::SaveToPng(const std::string& APath) const {
  return FSurface && cairo_surface_write_to_png(FSurface, APath.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace Vcl
