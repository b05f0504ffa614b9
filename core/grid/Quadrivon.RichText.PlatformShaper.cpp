/*
 * Bridges the rich-text layout to the platform's paragraph shaping: the shaper's font and stored
 * DPI become a platform font, and each shaped cluster is copied into the layout's own cluster
 * type.
 */
#include "Quadrivon.RichText.PlatformShaper.hpp"

#include "Quadrivon.Platform.TextShaping.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

bool ShapeRichTextClusters(std::u16string_view AText, const Platform::TShapingFont& AFont, bool ABaseRTL,
                           std::vector<TRichTextCluster>& AClusters) {
  // Emptied before shaping, so after a false return the caller finds no clusters left from an
  // earlier paragraph.
  AClusters.clear();
  std::vector<Platform::TShapedCluster> shaped;
  if (!Platform::ShapeParagraph(AText, AFont, ABaseRTL, shaped)) return false;
  AClusters.reserve(shaped.size());
  for (const Platform::TShapedCluster& s : shaped) {
    TRichTextCluster c;
    c.CharStart = s.CharStart;
    c.CharEnd = s.CharEnd;
    c.VisualX = static_cast<float>(s.VisualX);
    c.Width = static_cast<float>(s.Width);
    // Right edge from left edge plus width: 12.5 and 8 give 20.5. Line and Top keep their zero
    // defaults here.
    c.VisualXEnd = c.VisualX + c.Width;
    c.RTL = s.RTL;
    c.LineBreakOpportunity = s.LineBreakOpportunity;
    c.IsWordStart = s.IsWordStart;
    AClusters.push_back(c);
  }
  return true;
}

bool TRichTextPlatformShaper::Shape(std::u16string_view AText, const TRichTextShaperFont& AFont,
                                    std::vector<TRichTextCluster>& AClusters) {
  const Platform::TShapingFont font{Utf16ToUtf8(AFont.Name), AFont.Size, AFont.Bold, AFont.Italic, FDPI};
  return ShapeRichTextClusters(AText, font, AFont.BaseRTL, AClusters);
}

}  // namespace Quadrivon
