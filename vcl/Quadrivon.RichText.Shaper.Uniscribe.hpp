#pragma once
// TUniscribeRichTextShaper: the complex-script shaper of the VCL in-place editor (its name kept
// from the platform it was first written for). Shaping is HarfBuzz, FriBidi and ICU through
// platform/text: the text is split into directional runs, the runs are put in visual order and
// shaped, and each cluster is reported with its visual position. Draw paints the shaped glyphs
// in visual order.
//
// The font: the name given (Calibri when empty), an em height of
// MulDiv(Max(1, Round(size)), Max(96, DPI), 72) whole pixels, bold and italic as given.

#include <cstdint>

#include "Quadrivon.RichText.Layout.hpp"
#include "Vcl.Graphics.hpp"

namespace Quadrivon::Vcl {

class TUniscribeRichTextShaper final : public IRichTextShaper {
 public:
  TUniscribeRichTextShaper() = default;

  // Values of 0 or below are ignored; below 96 sizes fonts as at 96.
  void SetDpi(int32_t ADpi) noexcept;
  int32_t Dpi() const noexcept { return FDpi; }

  // The clusters in visual order, VisualX growing from 0 across the runs; true with no clusters
  // for an empty text; false (no clusters) when the font cannot be opened.
  bool Shape(std::u16string_view AText, const TRichTextShaperFont& AFont,
             std::vector<TRichTextCluster>& AClusters) override;
  // Draws the text on ACanvas with its left end at AX, the first run in visual order there; AY is
  // the top of the line, or the baseline when the canvas's text alignment says so. The canvas's
  // font colour is used. True for an empty text; false without a canvas or when shaping fails.
  bool Draw(::Vcl::TCanvas* ACanvas, int32_t AX, int32_t AY, std::u16string_view AText,
            const TRichTextShaperFont& AFont);

  // The em height in pixels the font is used at.
  int32_t FontPixels(float ASize) const noexcept;

 private:
  int32_t FDpi = 96;
};

}  // namespace Quadrivon::Vcl
