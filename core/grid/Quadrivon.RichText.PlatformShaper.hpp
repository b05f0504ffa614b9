#pragma once
// The rich-text shaper of this platform: HarfBuzz, FriBidi and ICU through platform/text, for the
// in-place editors of both front ends. Widths are pixels at the DPI given to the constructor.

#include <cstdint>

#include "Quadrivon.Platform.TextShaping.hpp"
#include "Quadrivon.RichText.Layout.hpp"

namespace Quadrivon {

// Shapes one paragraph through platform/text and gives its clusters as the rich-text layout
// takes them (visual order, widths in pixels).
bool ShapeRichTextClusters(std::u16string_view AText, const Platform::TShapingFont& AFont, bool ABaseRTL,
                           std::vector<TRichTextCluster>& AClusters);

class TRichTextPlatformShaper : public IRichTextShaper {
 public:
  explicit TRichTextPlatformShaper(int32_t ADPI = 96) : FDPI(ADPI < 72 ? 96 : ADPI) {}
  bool Shape(std::u16string_view AText, const TRichTextShaperFont& AFont,
             std::vector<TRichTextCluster>& AClusters) override;

 private:
  int32_t FDPI;
};

}  // namespace Quadrivon
