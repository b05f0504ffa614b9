/*
 * Draws the grid into an in-memory Cairo image whose pixels can be read back or written as a PNG.
 * The constructor makes the surface and its context; if it cannot, the context stays null and
 * drawing calls do nothing, while text can still be measured. Shapes follow one course: reject
 * non-finite input, build a path on the shared context, set width and colour, then fill or stroke,
 * which empties the path. Text is measured, shaped and placed through TImpl before it is shown.
 * Clips are kept both as Cairo saved states and as rectangles, so every push needs its pop.
 */
#include "Quadrivon.Grid.CairoCanvas.hpp"

#include <cairo.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <initializer_list>
#include <numbers>
#include <vector>

#include "Quadrivon.Grid.CairoSupport.hpp"
#include "Quadrivon.Platform.CairoFonts.hpp"
#include "Quadrivon.Platform.TextMetrics.hpp"
#include "Quadrivon.Platform.TextShaping.hpp"
#include "Quadrivon.Grid.CanvasText.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

namespace {

constexpr int32_t MaxSurfaceSide = 32767;  // Cairo's limit for image surfaces
// Cairo keeps coordinates in 24.8 fixed point; rectangles are clamped well inside that range.
constexpr float MaxCoordinate = 1.0e6f;

// Needed beside the ordering tests in the callers: a NaN makes every comparison false, so a test
// such as ARight <= ALeft alone would let it through.
bool AllFinite(std::initializer_list<float> AValues) {
  return std::all_of(AValues.begin(), AValues.end(), [](float v) { return std::isfinite(v); });
}

// Clamping does not remove a NaN, so callers test with AllFinite first. Rectangles clamp each edge
// before subtracting: edges at -5e6 and 5e6 become -1e6 and 1e6, a width of 2e6.
double Coord(float AValue) { return std::clamp(AValue, -MaxCoordinate, MaxCoordinate); }

// A zero, negative or non-finite width gives a line of 1 pixel, and widths above 10000 are cut to
// that.
double LineWidth(float AWidth) { return std::isfinite(AWidth) && AWidth > 0 ? std::min(AWidth, 1.0e4f) : 1.0; }

// Red sits in the lowest byte: 0xFF8040 is red 0x40, green 0x80, blue 0xFF. The top byte of AColor
// is ignored; opacity comes from AAlpha alone.
void SetColor(cairo_t* ACr, uint32_t AColor, uint8_t AAlpha = 255) {
  cairo_set_source_rgba(ACr, (AColor & 0xFF) / 255.0, ((AColor >> 8) & 0xFF) / 255.0, ((AColor >> 16) & 0xFF) / 255.0,
                        AAlpha / 255.0);
}

std::string Utf8(std::u16string_view AText) { return Utf16ToUtf8(AText); }

// The radius is held to half the shorter side: a 100 x 20 box with radius 30 gets 10, so its ends
// are half circles. Only the four corners are drawn; cairo_arc joins each to the one before with a
// straight edge, and closing the path adds the top edge. The new sub-path keeps a leftover current
// point from being joined to the first corner. Right and bottom must not lie before left and top.
void RoundRectPath(cairo_t* ACr, double ALeft, double ATop, double ARight, double ABottom, double ARadius) {
  const double r = std::clamp(ARadius, 0.0, std::min(ARight - ALeft, ABottom - ATop) / 2);
  const double pi = std::numbers::pi;
  cairo_new_sub_path(ACr);
  cairo_arc(ACr, ARight - r, ATop + r, r, -pi / 2, 0);
  cairo_arc(ACr, ARight - r, ABottom - r, r, 0, pi / 2);
  cairo_arc(ACr, ALeft + r, ABottom - r, r, pi / 2, pi);
  cairo_arc(ACr, ALeft + r, ATop + r, r, pi, 3 * pi / 2);
  cairo_close_path(ACr);
}

// Takes as many points as the shorter span has: 5 xs and 3 ys give three points. Everything is
// checked before the path is touched, so a false return leaves the context as it was. The path is
// left open; callers close it if they need to.
bool PolygonPath(cairo_t* ACr, std::span<const float> AXs, std::span<const float> AYs, size_t AMinPoints) {
  const size_t count = std::min(AXs.size(), AYs.size());
  if (count < AMinPoints) return false;
  for (size_t i = 0; i < count; ++i)
    if (!AllFinite({AXs[i], AYs[i]})) return false;
  cairo_new_path(ACr);
  // With no current point, cairo_line_to acts as a move, so the first point needs no special case
  // after cairo_new_path.
  for (size_t i = 0; i < count; ++i) cairo_line_to(ACr, AXs[i], AYs[i]);
  return true;
}

}  // namespace

// Owns the surface and the context. Both are set together once a surface exists; otherwise they
// stay null and the size stays 0 x 0.
struct TCairoGridCanvas::TImpl {
  cairo_surface_t* Surface = nullptr;
  cairo_t* Cr = nullptr;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t DPI = 96;
  // Each entry is already cut down to the one below it, so the last alone describes the whole
  // clip. There is one cairo_save outstanding for each entry.
  std::vector<TGridRect> Clips;  // the clip in force after each push

  // The context holds its own reference to the surface, so both references have to be released.
  ~TImpl() {
    if (Cr) cairo_destroy(Cr);
    if (Surface) cairo_surface_destroy(Surface);
  }

  // Points to pixels: 12 pt at 96 DPI is 12 x 96 / 72 = 16.
  double FontPx(float ASizePt) const { return ASizePt * DPI / 72.0; }

  // The floor keeps the pixel size above zero for very small point sizes.
  void SelectFont(std::u16string_view AName, float ASizePt, bool ABold, bool AItalic) {
    Platform::SelectCairoFont(Cr, Utf8(AName), ABold, AItalic, std::max(FontPx(ASizePt), 0.01));
  }

  // Takes no italic flag, so italic text is laid out with the same metrics as upright text.
  Platform::TFontMetricsPx Metrics(std::u16string_view AName, float ASizePt, bool ABold) const {
    Platform::TFontMetricsPx metrics;
    if (!Platform::FontMetricsPx(Utf8(AName), ASizePt, ABold, DPI, metrics) && std::isfinite(ASizePt) && ASizePt > 0) {
      // For 12 pt at 96 DPI this gives 12.8, 3.2, 11.2 and 16, in the order of the struct's
      // fields.
      const double px = FontPx(ASizePt);  // no font file at all: plausible proportions
      metrics = {0.8 * px, 0.2 * px, 0.7 * px, px};
    }
    return metrics;
  }

  // A line shaped and in visual order, with a fallback font for every character the font lacks
  // (platform/text); without a font file the line is drawn as it stands with Cairo's own font.
  struct TShapedLine {
    // Tells ShowLine and DrawTextOutlined whether Line can be drawn or the plain text must go to
    // Cairo.
    bool Shaped = false;
    Platform::TShapedLine Line;
    Platform::TShapingFont Font;
    double Width = 0;
  };

  // The font is kept with the result because drawing the shaped line needs it again. The width of
  // an unshaped line comes from Advance, which knows neither italics nor direction.
  TShapedLine Shape(std::u16string_view AText, std::u16string_view AName, float ASizePt, bool ABold, bool AItalic,
                    bool ARTL) const {
    TShapedLine line;
    line.Font = {Utf8(AName), ASizePt, ABold, AItalic, DPI};
    line.Shaped = Platform::ShapeLine(AText, line.Font, ARTL, line.Line);
    line.Width = line.Shaped ? line.Line.Width : Advance(AText, AName, ASizePt, ABold);
    return line;
  }

  // The font must be selected (for the unshaped case); the line's left end on the baseline at
  // (AX, AY).
  void ShowLine(const TShapedLine& ALine, std::u16string_view AText, double AX, double AY) {
    if (!ALine.Shaped) {
      // cairo_show_text starts at the current point, which is the left end of the baseline.
      cairo_move_to(Cr, AX, AY);
      cairo_show_text(Cr, Utf8(AText).c_str());
      return;
    }
    Platform::DrawShapedLine(Cr, ALine.Line, ALine.Font, AX, AY, false, AText);
  }

  double Advance(std::u16string_view AText, std::u16string_view AName, float ASizePt, bool ABold) const {
    return Platform::TextAdvancePx(Utf8(AName), ASizePt, ABold, DPI, AText);
  }

  // Greedy wrap where the line-break rules allow; a piece wider than the line is cut.
  std::vector<std::u16string> Wrap(const std::u16string& ALine, double AWidth, std::u16string_view AName, float ASizePt,
                                   bool ABold) const {
    // Lines are broken by Advance, whereas DrawText aligns them afterwards by their shaped width.
    return WrapToWidth(ALine, AWidth,
                       [&](const std::u16string& ACandidate) { return Advance(ACandidate, AName, ASizePt, ABold); });
  }
};

TCairoGridCanvas::TCairoGridCanvas(int32_t AWidth, int32_t AHeight, int32_t ADPI, uint32_t ABackground)
    : FImpl(std::make_unique<TImpl>()) {
  // Set before the size is checked, so that measuring text works at the right DPI even on a canvas
  // without a surface.
  FImpl->DPI = ADPI >= 1 ? ADPI : 96;
  if (AWidth < 1 || AHeight < 1 || AWidth > MaxSurfaceSide || AHeight > MaxSurfaceSide) return;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, AWidth, AHeight);
  // Cairo reports failure through a surface in an error state, not a null pointer, and that
  // surface still has to be released.
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return;
  }
  FImpl->Surface = surface;
  FImpl->Cr = cairo_create(surface);
  FImpl->Width = AWidth;
  FImpl->Height = AHeight;
  Platform::SetCairoTextOptions(FImpl->Cr);
  // The background is painted opaque, so the whole surface starts at alpha 255.
  SetColor(FImpl->Cr, ABackground);
  cairo_paint(FImpl->Cr);
}

TCairoGridCanvas::~TCairoGridCanvas() = default;

// The context is created only after the surface succeeded, so this one test covers both.
bool TCairoGridCanvas::Valid() const noexcept { return FImpl->Cr != nullptr; }
int32_t TCairoGridCanvas::Width() const noexcept { return FImpl->Width; }
int32_t TCairoGridCanvas::Height() const noexcept { return FImpl->Height; }

// Gives the colour in the byte order SetColor takes. Cairo stores channels multiplied by alpha, so
// they are divided back: pixel 0x80800000 has alpha 128 and red 128 x 255 / 128 = 255, giving
// 0x0000FF. A fully transparent pixel, a point outside and an invalid canvas give 0, the same as
// black; PixelAlpha tells transparent from black.
uint32_t TCairoGridCanvas::PixelColor(int32_t AX, int32_t AY) const {
  if (!Valid() || AX < 0 || AY < 0 || AX >= FImpl->Width || AY >= FImpl->Height) return 0;
  // Cairo requires a flush before the pixels are read directly, so that pending drawing has
  // reached memory.
  cairo_surface_flush(FImpl->Surface);
  const unsigned char* data = cairo_image_surface_get_data(FImpl->Surface);
  // The stride is in bytes, so the row offset is added to the byte pointer before the cast.
  const uint32_t pixel =
      reinterpret_cast<const uint32_t*>(data + AY * cairo_image_surface_get_stride(FImpl->Surface))[AX];
  const uint32_t alpha = pixel >> 24;
  if (alpha == 0) return 0;
  const auto channel = [&](int AShift) { return std::min<uint32_t>(255, ((pixel >> AShift) & 0xFF) * 255 / alpha); };
  return channel(16) | (channel(8) << 8) | (channel(0) << 16);
}

uint8_t TCairoGridCanvas::PixelAlpha(int32_t AX, int32_t AY) const {
  if (!Valid() || AX < 0 || AY < 0 || AX >= FImpl->Width || AY >= FImpl->Height) return 0;
  cairo_surface_flush(FImpl->Surface);
  const unsigned char* data = cairo_image_surface_get_data(FImpl->Surface);
  return static_cast<uint8_t>(
      reinterpret_cast<const uint32_t*>(data + AY * cairo_image_surface_get_stride(FImpl->Surface))[AX] >> 24);
}

// False for a canvas without a surface as well as for a failed write.
bool TCairoGridCanvas::SavePng(const std::string& APath) const {
  if (!Valid()) return false;
  cairo_surface_flush(FImpl->Surface);
  return cairo_surface_write_to_png(FImpl->Surface, APath.c_str()) == CAIRO_STATUS_SUCCESS;
}

void TCairoGridCanvas::FillRect(float ALeft, float ATop, float ARight, float ABottom, uint32_t AColor) {
  FillRectAlpha(ALeft, ATop, ARight, ABottom, AColor, 255);
}

void TCairoGridCanvas::FillRectAlpha(float ALeft, float ATop, float ARight, float ABottom, uint32_t AColor,
                                     uint8_t AAlpha) {
  cairo_t* cr = FImpl->Cr;
  if (!cr || !AllFinite({ALeft, ATop, ARight, ABottom}) || ARight <= ALeft || ABottom <= ATop) return;
  cairo_rectangle(cr, Coord(ALeft), Coord(ATop), Coord(ARight) - Coord(ALeft), Coord(ABottom) - Coord(ATop));
  SetColor(cr, AColor, AAlpha);
  cairo_fill(cr);
}

// A stroke is centred on its path: a line of width 1 at y = 10 covers 9.5 to 10.5.
void TCairoGridCanvas::DrawLine(float AX1, float AY1, float AX2, float AY2, uint32_t AColor, float AWidth) {
  cairo_t* cr = FImpl->Cr;
  if (!cr || !AllFinite({AX1, AY1, AX2, AY2})) return;
  cairo_move_to(cr, AX1, AY1);
  cairo_line_to(cr, AX2, AY2);
  cairo_set_line_width(cr, LineWidth(AWidth));
  SetColor(cr, AColor);
  cairo_stroke(cr);
}

// Splits the text into lines, shapes them to learn the size of the block, then draws the block
// centred on a moved and turned origin. Alignment applies to the box around the turned block, and
// also to each line within the block.
void TCairoGridCanvas::DrawText(std::u16string_view AText, float ALeft, float ATop, float ARight, float ABottom,
                                uint32_t AColor, std::u16string_view AFontName, float AFontSize, bool ABold,
                                bool AItalic, int32_t AHAlign, int32_t AVAlign, bool AWrap, int32_t ARotation,
                                bool ARTL, uint8_t AAlpha) {
  cairo_t* cr = FImpl->Cr;
  if (!cr || AText.empty() || !AllFinite({ALeft, ATop, ARight, ABottom, AFontSize}) || AFontSize <= 0) return;
  std::vector<std::u16string> lines;
  // 255 is a marker, not an angle: the characters stand upright one below another, line breaks are
  // dropped and AWrap has no effect.
  const bool stacked = ARotation == 255;
  if (stacked) {
    for (char16_t c : AText)
      if (c != u'\r' && c != u'\n') lines.emplace_back(1, c);
  } else {
    for (const std::u16string& line : SplitTextLines(AText)) {
      if (!AWrap) {
        lines.push_back(line);
        continue;
      }
      // The wrap width is the box width whatever the rotation; an inverted box counts as width 0.
      for (std::u16string& part : FImpl->Wrap(line, std::max(0.0f, ARight - ALeft), AFontName, AFontSize, ABold))
        lines.push_back(std::move(part));
    }
  }
  const Platform::TFontMetricsPx metrics = FImpl->Metrics(AFontName, AFontSize, ABold);
  std::vector<TImpl::TShapedLine> shaped;
  double blockWidth = 0;
  // Keeps shaped[i] in step with lines[i]; the drawing loop relies on it.
  for (const std::u16string& line : lines) {
    shaped.push_back(FImpl->Shape(line, AFontName, AFontSize, ABold, AItalic, ARTL));
    blockWidth = std::max(blockWidth, shaped.back().Width);
  }
  const double blockHeight = metrics.LineHeight * lines.size();
  const double angle = stacked ? 0 : RotationRadians(ARotation);
  // Size of the upright box around the turned block: 100 x 20 turned by 90 degrees needs 20 x 100.
  const double boxWidth = std::abs(blockWidth * std::cos(angle)) + std::abs(blockHeight * std::sin(angle));
  const double boxHeight = std::abs(blockWidth * std::sin(angle)) + std::abs(blockHeight * std::cos(angle));
  cairo_save(cr);
  cairo_translate(cr, AlignedCentre(AHAlign, Coord(ALeft), Coord(ARight), boxWidth),
                  AlignedCentre(AVAlign, Coord(ATop), Coord(ABottom), boxHeight));
  cairo_rotate(cr, -angle);  // y grows downwards, so a counter-clockwise turn is negative
  FImpl->SelectFont(AFontName, AFontSize, ABold, AItalic);
  SetColor(cr, AColor, AAlpha);
  for (size_t i = 0; i < lines.size(); ++i) {
    const int32_t align = stacked ? 1 : AHAlign;
    const double slack = blockWidth - shaped[i].Width;
    // With a block 100 wide and a line of 60 the slack is 40, so x is -50 for left, -30 for
    // centred (1) and -10 for right (2).
    const double x = -blockWidth / 2 + (align == 1 ? slack / 2 : align == 2 ? slack : 0);
    // ShowLine wants the baseline, hence the ascent. Two lines of height 16 with ascent 12.8 get
    // baselines at -16 + 12.8 = -3.2 and at 12.8.
    FImpl->ShowLine(shaped[i], lines[i], x, -blockHeight / 2 + i * metrics.LineHeight + metrics.Ascent);
  }
  cairo_restore(cr);
}

// Draws a single line without wrapping or splitting. The glyphs become a path that is filled first
// and stroked last, so the outline lies over the edge of the fill.
void TCairoGridCanvas::DrawTextOutlined(std::u16string_view AText, float ALeft, float ATop, float ARight, float ABottom,
                                        uint32_t AFillColor, uint32_t AOutlineColor, float AOutlineWidthPx,
                                        std::u16string_view AFontName, float AFontSize, bool ABold, bool AItalic,
                                        int32_t AHAlign, int32_t AVAlign, int32_t AFillPattern,
                                        uint32_t AFillBackColor) {
  cairo_t* cr = FImpl->Cr;
  if (!cr || AText.empty() || !AllFinite({ALeft, ATop, ARight, ABottom, AFontSize}) || AFontSize <= 0) return;
  const Platform::TFontMetricsPx metrics = FImpl->Metrics(AFontName, AFontSize, ABold);
  const double width = FImpl->Advance(AText, AFontName, AFontSize, ABold);
  const double x = AlignedCentre(AHAlign, Coord(ALeft), Coord(ARight), width) - width / 2;
  const double top = AlignedCentre(AVAlign, Coord(ATop), Coord(ABottom), metrics.LineHeight) - metrics.LineHeight / 2;
  cairo_save(cr);
  FImpl->SelectFont(AFontName, AFontSize, ABold, AItalic);
  // The path is not part of what cairo_save keeps, so leftovers must be cleared by hand or they
  // would be filled with the glyphs.
  cairo_new_path(cr);
  const TImpl::TShapedLine line = FImpl->Shape(AText, AFontName, AFontSize, ABold, AItalic, false);
  if (line.Shaped) {
    // The final true asks for the glyph outlines as a path, which the fills and the stroke below
    // use; ShowLine passes false to draw directly.
    Platform::DrawShapedLine(cr, line.Line, line.Font, x, top + metrics.Ascent, true);
  } else {
    cairo_move_to(cr, x, top + metrics.Ascent);
    cairo_text_path(cr, Utf8(AText).c_str());
  }
  // A pattern is painted in two layers, the back colour and then the hatch in the fill colour.
  // Each fill preserves the path for the next step.
  if (AFillPattern != 0) {
    SetColor(cr, AFillBackColor);
    cairo_fill_preserve(cr);
    cairo_pattern_t* hatch = CreateHatchPattern(AFillPattern, AFillColor);
    cairo_set_source(cr, hatch);
    cairo_fill_preserve(cr);
    // The context holds its own reference to its source, so ours can be released at once.
    cairo_pattern_destroy(hatch);
  } else {
    SetColor(cr, AFillColor);
    cairo_fill_preserve(cr);
  }
  // Tested here because LineWidth would turn a width of 0 into a 1 pixel outline.
  if (std::isfinite(AOutlineWidthPx) && AOutlineWidthPx > 0) {
    cairo_set_line_width(cr, LineWidth(AOutlineWidthPx));
    SetColor(cr, AOutlineColor);
    cairo_stroke(cr);
  }
  // Without an outline the path is still there after the last fill, and the next shape would take
  // it in.
  cairo_new_path(cr);
  cairo_restore(cr);
}

// AX is the left end of the line even when ARTL is set. The clip rectangle narrows the clip
// already in force, and the restore lifts it again.
void TCairoGridCanvas::DrawTextBaseline(std::u16string_view AText, float AX, float ABaselineY, uint32_t AColor,
                                        std::u16string_view AFontName, float AFontSize, bool ABold, bool AItalic,
                                        float AClipLeft, float AClipTop, float AClipRight, float AClipBottom,
                                        bool ARTL) {
  cairo_t* cr = FImpl->Cr;
  if (!cr || AText.empty() || !AllFinite({AX, ABaselineY, AClipLeft, AClipTop, AClipRight, AClipBottom, AFontSize}) ||
      AFontSize <= 0 || AClipRight <= AClipLeft || AClipBottom <= AClipTop)
    return;
  cairo_save(cr);
  cairo_rectangle(cr, Coord(AClipLeft), Coord(AClipTop), Coord(AClipRight) - Coord(AClipLeft),
                  Coord(AClipBottom) - Coord(AClipTop));
  cairo_clip(cr);
  FImpl->SelectFont(AFontName, AFontSize, ABold, AItalic);
  SetColor(cr, AColor);
  FImpl->ShowLine(FImpl->Shape(AText, AFontName, AFontSize, ABold, AItalic, ARTL), AText, Coord(AX), Coord(ABaselineY));
  cairo_restore(cr);
}

// Unlike FillRectAlpha, this lets a box of zero width or height through, since its outline can
// still have length.
void TCairoGridCanvas::DrawRect(float ALeft, float ATop, float ARight, float ABottom, uint32_t AColor, float AWidth) {
  cairo_t* cr = FImpl->Cr;
  if (!cr || !AllFinite({ALeft, ATop, ARight, ABottom}) || ARight < ALeft || ABottom < ATop) return;
  cairo_rectangle(cr, Coord(ALeft), Coord(ATop), Coord(ARight) - Coord(ALeft), Coord(ABottom) - Coord(ATop));
  cairo_set_line_width(cr, LineWidth(AWidth));
  SetColor(cr, AColor);
  cairo_stroke(cr);
}

// The picture is stretched to the box without keeping its proportions, then turned about the
// centre, so it can reach outside: a 100 x 40 box turned by 90 degrees covers 40 x 100.
void TCairoGridCanvas::DrawBitmap(std::span<const uint8_t> ABytes, float ALeft, float ATop, float ARight, float ABottom,
                                  int32_t ARotation, uint8_t AOpacity) {
  cairo_t* cr = FImpl->Cr;
  if (!cr || !AllFinite({ALeft, ATop, ARight, ABottom}) || ARight <= ALeft || ABottom <= ATop) return;
  cairo_surface_t* picture = DecodePictureSurface(ABytes);
  if (!picture) return;
  const double width = cairo_image_surface_get_width(picture), height = cairo_image_surface_get_height(picture);
  cairo_save(cr);
  // Cairo applies the last transform first: the picture, centred on the origin, is scaled, then
  // turned, then moved into place. Scaling after turning would skew it whenever the two factors
  // differ.
  cairo_translate(cr, (Coord(ALeft) + Coord(ARight)) / 2, (Coord(ATop) + Coord(ABottom)) / 2);
  cairo_rotate(cr, (ARotation % 360) * std::numbers::pi / 180);  // clockwise on a y-down surface
  cairo_scale(cr, (Coord(ARight) - Coord(ALeft)) / width, (Coord(ABottom) - Coord(ATop)) / height);
  cairo_set_source_surface(cr, picture, -width / 2, -height / 2);
  cairo_paint_with_alpha(cr, AOpacity / 255.0);
  cairo_restore(cr);
  cairo_surface_destroy(picture);
}

void TCairoGridCanvas::FillPolygon(std::span<const float> AXs, std::span<const float> AYs, uint32_t AColor) {
  cairo_t* cr = FImpl->Cr;
  if (!cr || !PolygonPath(cr, AXs, AYs, 3)) return;
  cairo_close_path(cr);
  SetColor(cr, AColor);
  cairo_fill(cr);
}

// Two points are enough here, and the last is joined back to the first; DrawPolyline leaves its
// line open.
void TCairoGridCanvas::StrokePolygon(std::span<const float> AXs, std::span<const float> AYs, uint32_t AColor,
                                     float AWidth) {
  cairo_t* cr = FImpl->Cr;
  if (!cr || !PolygonPath(cr, AXs, AYs, 2)) return;
  cairo_close_path(cr);
  cairo_set_line_width(cr, LineWidth(AWidth));
  SetColor(cr, AColor);
  cairo_stroke(cr);
}

void TCairoGridCanvas::FillRoundRect(float ALeft, float ATop, float ARight, float ABottom, float ARadius,
                                     uint32_t AColor) {
  cairo_t* cr = FImpl->Cr;
  if (!cr || !AllFinite({ALeft, ATop, ARight, ABottom, ARadius}) || ARight <= ALeft || ABottom <= ATop) return;
  RoundRectPath(cr, Coord(ALeft), Coord(ATop), Coord(ARight), Coord(ABottom), ARadius);
  SetColor(cr, AColor);
  cairo_fill(cr);
}

void TCairoGridCanvas::StrokeRoundRect(float ALeft, float ATop, float ARight, float ABottom, float ARadius,
                                       uint32_t AColor, float AWidth) {
  cairo_t* cr = FImpl->Cr;
  if (!cr || !AllFinite({ALeft, ATop, ARight, ABottom, ARadius}) || ARight <= ALeft || ABottom <= ATop) return;
  RoundRectPath(cr, Coord(ALeft), Coord(ATop), Coord(ARight), Coord(ABottom), ARadius);
  cairo_set_line_width(cr, LineWidth(AWidth));
  SetColor(cr, AColor);
  cairo_stroke(cr);
}

namespace {
// Draws a unit circle under a scale of half the box: 40 x 20 gives radii 20 and 10. On false no
// path has been started.
bool EllipsePath(cairo_t* ACr, float ALeft, float ATop, float ARight, float ABottom) {
  if (!AllFinite({ALeft, ATop, ARight, ABottom}) || ARight <= ALeft || ABottom <= ATop) return false;
  cairo_new_path(ACr);
  cairo_save(ACr);
  cairo_translate(ACr, (Coord(ALeft) + Coord(ARight)) / 2, (Coord(ATop) + Coord(ABottom)) / 2);
  cairo_scale(ACr, (Coord(ARight) - Coord(ALeft)) / 2, (Coord(ABottom) - Coord(ATop)) / 2);
  cairo_arc(ACr, 0, 0, 1, 0, 2 * std::numbers::pi);
  cairo_restore(ACr);  // the path stays; the stroke width must not be scaled
  return true;
}
}  // namespace

void TCairoGridCanvas::DrawEllipse(float ALeft, float ATop, float ARight, float ABottom, uint32_t AColor,
                                   float AWidth) {
  cairo_t* cr = FImpl->Cr;
  if (!cr || !EllipsePath(cr, ALeft, ATop, ARight, ABottom)) return;
  cairo_set_line_width(cr, LineWidth(AWidth));
  SetColor(cr, AColor);
  cairo_stroke(cr);
}

void TCairoGridCanvas::FillEllipse(float ALeft, float ATop, float ARight, float ABottom, uint32_t AColor) {
  cairo_t* cr = FImpl->Cr;
  if (!cr || !EllipsePath(cr, ALeft, ATop, ARight, ABottom)) return;
  SetColor(cr, AColor);
  cairo_fill(cr);
}

// The whole line is one stroke, so a translucent line does not darken where it crosses itself. The
// save and restore keep the blend operator, caps and joins from reaching later strokes.
void TCairoGridCanvas::DrawPolyline(std::span<const float> AXs, std::span<const float> AYs, uint32_t AColor,
                                    float AWidth, uint8_t AAlpha, TInkBlendMode ABlend) {
  cairo_t* cr = FImpl->Cr;
  if (!cr || !PolygonPath(cr, AXs, AYs, 2)) return;
  cairo_save(cr);
  cairo_set_operator(cr, ABlend == ibmMultiply ? CAIRO_OPERATOR_MULTIPLY : CAIRO_OPERATOR_OVER);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_width(cr, LineWidth(AWidth));
  SetColor(cr, AColor, AAlpha);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// Measuring needs no context, so this and the metric methods below also work on an invalid canvas.
float TCairoGridCanvas::TextWidth(std::u16string_view AText, std::u16string_view AFontName, float AFontSize,
                                  bool ABold) {
  return static_cast<float>(FImpl->Advance(AText, AFontName, AFontSize, ABold));
}

float TCairoGridCanvas::TextHeight(std::u16string_view AFontName, float AFontSize, bool ABold) {
  return static_cast<float>(FImpl->Metrics(AFontName, AFontSize, ABold).LineHeight);
}

void TCairoGridCanvas::TextMetrics(std::u16string_view AFontName, float AFontSize, bool ABold, float& AAscent,
                                   float& ADescent) {
  const Platform::TFontMetricsPx metrics = FImpl->Metrics(AFontName, AFontSize, ABold);
  AAscent = static_cast<float>(metrics.Ascent);
  ADescent = static_cast<float>(metrics.Descent);
}

float TCairoGridCanvas::TextCapHeight(std::u16string_view AFontName, float AFontSize, bool ABold) {
  return static_cast<float>(FImpl->Metrics(AFontName, AFontSize, ABold).CapHeight);
}

// The new clip is cut to the one in force: 50 to 150 inside 0 to 100 gives 50 to 100. An empty
// result is pushed too, so that the matching PopClip undoes this push and not an outer one.
void TCairoGridCanvas::PushClip(float ALeft, float ATop, float ARight, float ABottom) {
  cairo_t* cr = FImpl->Cr;
  if (!cr) return;
  TGridRect clip =
      AllFinite({ALeft, ATop, ARight, ABottom}) ? TGridRect::Create(ALeft, ATop, ARight, ABottom) : TGridRect{};
  if (!FImpl->Clips.empty()) {
    const TGridRect& outer = FImpl->Clips.back();
    clip = TGridRect::Create(std::max(clip.Left, outer.Left), std::max(clip.Top, outer.Top),
                             std::min(clip.Right, outer.Right), std::min(clip.Bottom, outer.Bottom));
  }
  FImpl->Clips.push_back(clip);
  // Saved before clipping, because adding a clip can only shrink the area and the restore in
  // PopClip is what widens it again.
  cairo_save(cr);
  // Clips that do not overlap give an inverted rectangle: 20 to 30 inside 0 to 10 yields left 20,
  // right 10. Cairo would accept the negative width as a real area, so an empty rectangle is used
  // instead.
  if (clip.Right > clip.Left && clip.Bottom > clip.Top)
    cairo_rectangle(cr, Coord(clip.Left), Coord(clip.Top), Coord(clip.Right) - Coord(clip.Left),
                    Coord(clip.Bottom) - Coord(clip.Top));
  else cairo_rectangle(cr, 0, 0, 0, 0);  // nothing drawable until the matching pop
  cairo_clip(cr);
}

// A pop without a push is ignored; an unmatched cairo_restore would put the context into a lasting
// error state.
void TCairoGridCanvas::PopClip() {
  if (!FImpl->Cr || FImpl->Clips.empty()) return;
  FImpl->Clips.pop_back();
  cairo_restore(FImpl->Cr);
}

// The clip in force cut to the surface, or the whole surface without one. The result is true even
// when the rectangle is empty or inverted, so callers must check its edges.
bool TCairoGridCanvas::GetClipBounds(TGridRect& ARect) {
  TGridRect bounds = TGridRect::Create(0, 0, static_cast<float>(FImpl->Width), static_cast<float>(FImpl->Height));
  if (!FImpl->Clips.empty()) {
    const TGridRect& clip = FImpl->Clips.back();
    bounds = TGridRect::Create(std::max(bounds.Left, clip.Left), std::max(bounds.Top, clip.Top),
                               std::min(bounds.Right, clip.Right), std::min(bounds.Bottom, clip.Bottom));
  }
  ARect = bounds;
  return true;
}

}  // namespace Quadrivon
