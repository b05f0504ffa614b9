#pragma once
// Complex-script shaping of one paragraph: FriBidi resolves the embedding levels and the visual
// order of the directional runs, HarfBuzz shapes each run with the font that fontconfig finds
// (see Quadrivon.Platform.FontLookup.hpp), ICU tells where grapheme clusters and line-break
// opportunities lie.
//
// Advances use FreeType's light hinting, like Quadrivon.Platform.TextMetrics, so that shaped and
// plainly measured text agree to the pixel where no shaping rule changes a glyph. Safe to call
// from any thread; fonts are kept open per (font, size, bold, DPI), and with each font the glyphs
// of the pieces of text it shaped, so that laying out the same text again costs little.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Quadrivon::Platform {

struct TShapingFont {
  std::string Name;  // UTF-8
  double SizePt = 11;
  bool Bold = false;
  bool Italic = false;  // the installed faces are looked up upright; italic changes nothing yet
  int32_t DPI = 96;
};

// One cluster: the smallest piece of text that is shaped as a unit and never split by a caret,
// at least one grapheme cluster.
struct TShapedCluster {
  int32_t CharStart = 0;  // UTF-16 offsets into the paragraph
  int32_t CharEnd = 0;
  double VisualX = 0;  // left edge in the paragraph laid out on one line in visual order
  double Width = 0;    // pixels
  bool RTL = false;
  bool LineBreakOpportunity = false;  // a line may end after this cluster
  bool IsWordStart = false;           // a letter or digit that begins a word
};

// Shapes AText (one paragraph, no line breaks expected; they shape as control characters) with
// the paragraph direction given. The clusters come back in visual order, covering every code
// unit once. False, with no clusters, when the font cannot be opened at that size (no font file,
// a size or DPI that is not a positive finite value of a sane magnitude). Invalid UTF-16 shapes
// as U+FFFD, one cluster per stray surrogate.
bool ShapeParagraph(std::u16string_view AText, const TShapingFont& AFont, bool ABaseRTL,
                    std::vector<TShapedCluster>& AClusters);

// One glyph of a paragraph laid out on one line in visual order: its index in the font file that
// FindFontFile gives for the font, and its pen position in pixels from the line's origin on the
// baseline (y grows downwards).
struct TPositionedGlyph {
  uint32_t GlyphIndex = 0;
  double X = 0;
  double Y = 0;
};

// Shapes AText like ShapeParagraph and gives the glyphs to draw, in visual order, with the
// advance of the whole line in AWidth. Format characters (directional embeddings and marks) take
// no room and draw nothing. False, with no glyphs, where ShapeParagraph fails.
bool ShapeParagraphGlyphs(std::u16string_view AText, const TShapingFont& AFont, bool ABaseRTL,
                          std::vector<TPositionedGlyph>& AGlyphs, double& AWidth);

// Forgets every shaped piece of text (the fonts stay open), to give the memory back.
void ClearShapedTextCache();

}  // namespace Quadrivon::Platform
