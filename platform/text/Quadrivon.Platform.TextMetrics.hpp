#pragma once
// Font measurements that the model needs from the platform, measured with FreeType on the font
// file that fontconfig finds (see Quadrivon.Platform.FontLookup.hpp for the office substitutes).
//
// Advances are taken with FreeType's light hinting, which rounds them to whole pixels the way the
// office applications report them (Carlito 11 pt at 96 DPI: 7 px). Default hinting would widen
// glyphs (8 px there) and is never used.
//
// Safe to call from any thread; results are cached per (font, size, bold, DPI).

#include <cstdint>
#include <string_view>
#include <vector>

namespace Quadrivon::Platform {

// The largest advance of the digits 0 to 9 in pixels, for a font name (UTF-8), a size in points and
// a DPI. 0 when it cannot be measured: no font file, a file FreeType cannot open, a size or DPI
// that is not a positive finite value of a sane magnitude.
double MaxDigitWidthPx(std::string_view AFontName, double ASizePt, bool ABold, int32_t ADPI);

// Vertical metrics of a font in pixels, all positive: ascent above and descent below the baseline
// (the font's Windows metrics where it has them, as GDI reports them), the height of capital
// letters, and the line height (ascent plus descent, without extra leading).
struct TFontMetricsPx {
  double Ascent = 0;
  double Descent = 0;
  double CapHeight = 0;
  double LineHeight = 0;
};

// False, with AMetrics zero, when the font cannot be measured (same conditions as MaxDigitWidthPx).
bool FontMetricsPx(std::string_view AFontName, double ASizePt, bool ABold, int32_t ADPI, TFontMetricsPx& AMetrics);

// The advance width in pixels of AText (UTF-16) on one line: the sum of the light-hinted glyph
// advances, without kerning or shaping. A character the font lacks is measured in the font that
// text drawing falls back to for it (FindFallbackFontFile); invisible formatting characters, and
// marks and joiners the font lacks, count as nothing, and so do line breaks. Text of the scripts
// whose letters join or change shape, East Asian text and emoji are measured shaped (the width
// ShapeParagraph gives, which is what the canvases draw). 0 when unmeasurable.
double TextAdvancePx(std::string_view AFontName, double ASizePt, bool ABold, int32_t ADPI, std::u16string_view AText);

// The advance of every prefix of AText in one pass: AWidths[i] is TextAdvancePx of the first i + 1
// code units (for text measured shaped, the clusters of the whole line the prefix holds whole, so
// a joined letter keeps the form it has in the line). A prefix that ends between the halves of a
// surrogate pair has the width of the prefix before the pair. AWidths is all zeros when the font
// cannot be measured.
void TextPrefixAdvancesPx(std::string_view AFontName, double ASizePt, bool ABold, int32_t ADPI,
                          std::u16string_view AText, std::vector<double>& AWidths);

}  // namespace Quadrivon::Platform
