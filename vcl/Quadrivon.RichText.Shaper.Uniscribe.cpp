/*
 * Shapes text into clusters for layout and paints the same text through cairo. Shape and Draw
 * build their font through the same two helpers, so measured and painted text agree as long as the
 * DPI is not changed between them.
 */
#include "Quadrivon.RichText.Shaper.Uniscribe.hpp"

#include <algorithm>
#include <cmath>

#include "Quadrivon.Platform.CairoFonts.hpp"
#include "Quadrivon.RichText.PlatformShaper.hpp"
#include "Quadrivon.Platform.TextMetrics.hpp"
#include "Quadrivon.Platform.Unicode.hpp"

namespace Quadrivon::Vcl {

namespace {

// The shaping font: whole pixels per em, handed to platform/text as points at 96 DPI.
Platform::TShapingFont ShapingFont(const TRichTextShaperFont& AFont, int32_t AEmPixels) {
  Platform::TShapingFont font;
  font.Name = AFont.Name.empty() ? std::string("Calibri") : Platform::ToUtf8(AFont.Name);
  // 20 pixels become 15 points, which at 96 DPI is 20 pixels again.
  font.SizePt = AEmPixels * 72.0 / 96.0;
  font.Bold = AFont.Bold;
  font.Italic = AFont.Italic;
  // Fixed, because the real DPI is already in AEmPixels and would otherwise be applied twice.
  font.DPI = 96;
  return font;
}

}  // namespace

void TUniscribeRichTextShaper::SetDpi(int32_t ADpi) noexcept {
  if (ADpi > 0) FDpi = ADpi;
}

int32_t TUniscribeRichTextShaper::FontPixels(float ASize) const noexcept {
  // Clamped before the cast to int; non-finite, zero and negative sizes end up as 1. Size 11 at 96
  // DPI gives 14.67, so 15 pixels.
  const double size = std::isfinite(ASize) ? std::clamp<double>(ASize, -4096.0, 4096.0) : 1.0;
  return ::Vcl::MulDiv(std::max(1, static_cast<int32_t>(std::nearbyint(size))), std::max(96, FDpi), 72);
}

bool TUniscribeRichTextShaper::Shape(std::u16string_view AText, const TRichTextShaperFont& AFont,
                                     std::vector<TRichTextCluster>& AClusters) {
  AClusters.clear();
  if (AText.empty()) return true;
  return ShapeRichTextClusters(AText, ShapingFont(AFont, FontPixels(AFont.Size)), AFont.BaseRTL, AClusters);
}

bool TUniscribeRichTextShaper::Draw(::Vcl::TCanvas* ACanvas, int32_t AX, int32_t AY, std::u16string_view AText,
                                    const TRichTextShaperFont& AFont) {
  if (AText.empty()) return true;
  if (!ACanvas || !ACanvas->Handle()) return false;
  const Platform::TShapingFont font = ShapingFont(AFont, FontPixels(AFont.Size));
  double baseline = AY;
  // The whole mask is compared because TA_BASELINE shares a bit with TA_BOTTOM.
  if ((ACanvas->TextAlign & ::Vcl::TA_BASELINE) != ::Vcl::TA_BASELINE) {
    Platform::TFontMetricsPx metrics;
    if (Platform::FontMetricsPx(font.Name, font.SizePt, font.Bold, font.DPI, metrics))
      baseline += std::round(metrics.Ascent);
  }
  cairo_t* cr = ACanvas->Handle();
  cairo_save(cr);
  const uint32_t color = ACanvas->Font.Color;
  // TColor has red in its low byte.
  cairo_set_source_rgb(cr, (color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, ((color >> 16) & 0xFF) / 255.0);
  Platform::SetCairoTextOptions(cr, CAIRO_ANTIALIAS_GRAY);
  const double width = Platform::DrawShapedText(cr, AText, font, AFont.BaseRTL, AX, baseline);
  cairo_restore(cr);
  // A negative width reports failure; the cairo state is restored first either way.
  return width >= 0;
}

}  // namespace Quadrivon::Vcl
