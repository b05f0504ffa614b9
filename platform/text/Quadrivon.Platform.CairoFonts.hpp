#pragma once
// Cairo font faces for the canvases that draw text with Cairo: one face per (family, bold,
// italic), made from the font file that Quadrivon.Platform.FontLookup finds and kept for the
// life of the process, so that every canvas and every paint shares them. Italic text uses the
// family's italic face where one is installed and is slanted synthetically otherwise.
//
// Safe to call from any thread.

#include <cairo.h>

#include <string_view>

#include "Quadrivon.Platform.TextShaping.hpp"

namespace Quadrivon::Platform {

// Null when no font file exists for the name; the caller then picks Cairo's own sans-serif. With
// AItalic the family's italic face where there is one (SelectCairoFont slants an upright one).
// The face stays valid until the process ends; the caller takes no reference.
cairo_font_face_t* CairoFontFace(std::string_view AFamily, bool ABold, bool AItalic);

// Sets the face of AFamily (Cairo's sans-serif when there is none) and the size in pixels; an
// italic is the upright face slanted through the font matrix.
void SelectCairoFont(cairo_t* ACr, std::string_view AFamily, bool ABold, bool AItalic, double ASizePx);

// Light hinting with whole-pixel advances, as Quadrivon.Platform.TextMetrics measures, so that
// drawn glyphs and measured widths agree; AAntialias is applied to the glyphs.
void SetCairoTextOptions(cairo_t* ACr, cairo_antialias_t AAntialias = CAIRO_ANTIALIAS_GRAY);

// The face of a font file (a fallback font of a shaped line); null when Cairo cannot use it.
// Kept for the life of the process like CairoFontFace.
cairo_font_face_t* CairoFontFaceForFile(const TFontFile& AFile);

// Draws a shaped line's glyphs, each with the font file it was shaped with, at the size of AFont
// (italic slanted), with the line's left end at AX and its baseline at ABaselineY, in the current
// source of ACr; with APathOnly the glyph outlines are added to the path instead. The font of
// ACr is left as it was. Given the text the line was shaped from, a surface that keeps text (PDF)
// gets each glyph's characters with it, so that a ligature ("ffi", "fb") searches and copies as
// the letters it stands for.
void DrawShapedLine(cairo_t* ACr, const TShapedLine& ALine, const TShapingFont& AFont, double AX, double ABaselineY,
                    bool APathOnly = false, std::u16string_view AText = {});

// Shapes AText (one line) and draws its glyphs in visual order with the line's left end at AX and
// its baseline at ABaselineY, in the current source of ACr, through ShapeLine and DrawShapedLine
// (so with the fallback fonts). The width drawn in pixels, or a negative value when the text
// could not be shaped (nothing is drawn then).
double DrawShapedText(cairo_t* ACr, std::u16string_view AText, const TShapingFont& AFont, bool ABaseRTL, double AX,
                      double ABaselineY);

}  // namespace Quadrivon::Platform
