#pragma once
// Complex-script shaping of one paragraph: FriBidi resolves the embedding levels and the visual
// order of the directional runs, HarfBuzz shapes each run with the font that fontconfig finds
// (see Quadrivon.Platform.FontLookup.hpp), ICU tells where grapheme clusters and line-break
// opportunities lie. Characters the font lacks (another script, emoji) are shaped with the
// installed font fontconfig names for them (FindFallbackFontFile), a run of its own each.
//
// Advances use FreeType's light hinting, like Quadrivon.Platform.TextMetrics, so that shaped and
// plainly measured text agree to the pixel where no shaping rule changes a glyph. Safe to call
// from any thread; fonts are kept open per (font, size, bold, DPI), and with each font the glyphs
// of the pieces of text it shaped, so that laying out the same text again costs little.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.Platform.FontLookup.hpp"

namespace Quadrivon::Platform {

struct TShapingFont {
  std::string Name;  // UTF-8
  double SizePt = 11;
  bool Bold = false;
  bool Italic = false;  // the family's italic face where one is installed (see TFontFile::Italic)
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

// One glyph of a shaped paragraph, for drawing: its index in the font file that
// Quadrivon.Platform.FontLookup finds for the font, and its origin in pixels from the start of the
// line (x to the right, y downwards from the baseline). Cluster is the UTF-16 offset it belongs to.
struct TPositionedGlyph {
  uint32_t Glyph = 0;
  double X = 0;
  double Y = 0;
  int32_t Cluster = 0;
  int32_t Font = 0;  // 0: the font asked for; otherwise a fallback font (TShapedLine::Fonts)
};

// ShapeParagraph, and every glyph placed in visual order, so that the paragraph can be drawn as
// shaped (joined Arabic, Indic conjuncts, reordered runs).
bool ShapeParagraphGlyphs(std::u16string_view AText, const TShapingFont& AFont, bool ABaseRTL,
                          std::vector<TShapedCluster>& AClusters, std::vector<TPositionedGlyph>& AGlyphs);

// The same glyphs without the clusters, with the advance of the whole line in AWidth: what a
// canvas needs to draw one line.
bool ShapeParagraphGlyphs(std::u16string_view AText, const TShapingFont& AFont, bool ABaseRTL,
                          std::vector<TPositionedGlyph>& AGlyphs, double& AWidth);

// One line shaped for drawing: its clusters, its glyphs in visual order and the font files they
// come from, Fonts[0] being the file of the font asked for and each glyph's Font an index into
// Fonts. Every canvas draws (and the PDF writer embeds) text through this, so that a line looks
// and measures the same on the screen, in PNG pictures and in PDF files.
struct TShapedLine {
  std::vector<TShapedCluster> Clusters;
  std::vector<TPositionedGlyph> Glyphs;
  std::vector<TFontFile> Fonts;
  double Width = 0;  // the advance of the whole line in pixels
};

// False, with everything empty, under the conditions of ShapeParagraph.
bool ShapeLine(std::u16string_view AText, const TShapingFont& AFont, bool ABaseRTL, TShapedLine& ALine);
// The same line as ShapeLine gives, shared with the cache of lines without a copy; null where
// ShapeLine gives false.
std::shared_ptr<const TShapedLine> ShapeLineShared(std::u16string_view AText, const TShapingFont& AFont, bool ABaseRTL);

// Where a line of AText may end, as flags over the gaps 0..size: ABreaks[i] is true when a line
// may break before code unit i. The Unicode line-break rules (ICU: after blanks and hyphens,
// between ideographs...) and, inside a run of non-blank text such as an address, after '/', '-',
// '?' and '&'. Gaps 0 and size are always set.
void LineBreakOpportunities(std::u16string_view AText, std::vector<bool>& ABreaks);
// The grapheme cluster boundaries of AText as flags over the gaps 0..size: where a piece of text
// too long for any line may be cut.
void GraphemeBoundaries(std::u16string_view AText, std::vector<bool>& ABoundaries);

// Forgets every shaped piece and line (the fonts stay open), to give the memory back: each
// thread lets its own go when it next shapes.
void ClearShapedTextCache();

}  // namespace Quadrivon::Platform
