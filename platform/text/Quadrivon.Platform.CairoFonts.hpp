#pragma once
// Cairo font faces for the canvases that draw text with Cairo: one face per (family, bold,
// italic), made from the font file that Quadrivon.Platform.FontLookup finds and kept for the
// life of the process, so that every canvas and every paint shares them. Italic is slanted
// synthetically (the installed faces are looked up upright).
//
// Safe to call from any thread.

#include <cairo.h>

#include <string_view>

namespace Quadrivon::Platform {

// Null when no font file exists for the name; the caller then picks Cairo's own sans-serif.
// The face stays valid until the process ends; the caller takes no reference.
cairo_font_face_t* CairoFontFace(std::string_view AFamily, bool ABold, bool AItalic);

// Sets the face of AFamily (Cairo's sans-serif when there is none) and the size in pixels.
void SelectCairoFont(cairo_t* ACr, std::string_view AFamily, bool ABold, bool AItalic, double ASizePx);

// Light hinting with whole-pixel advances, as Quadrivon.Platform.TextMetrics measures, so that
// drawn glyphs and measured widths agree; AAntialias is applied to the glyphs.
void SetCairoTextOptions(cairo_t* ACr, cairo_antialias_t AAntialias = CAIRO_ANTIALIAS_GRAY);

}  // namespace Quadrivon::Platform
