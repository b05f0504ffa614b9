#pragma once
// Finding an installed font file for a family name. Office font names map to the installed
// fonts with the same metrics; any other name goes to fontconfig's best match, which keeps the
// class of the font (serif, sans or monospace) where fontconfig knows it.
//
// Names are UTF-8.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Quadrivon::Platform {

// The family that stands in for AFamily: Calibri -> Carlito, Cambria -> Caladea, Arial -> Liberation
// Sans, Times New Roman -> Liberation Serif, Courier New and Consolas -> Liberation Mono, Segoe UI ->
// DejaVu Sans, Georgia -> DejaVu Serif, Perpetua -> Liberation Serif (compared ignoring ASCII
// case); any other name unchanged.
std::string SubstituteFontFamily(std::string_view AFamily);

struct TFontFile {
  std::string Path;
  int32_t FaceIndex = 0;
  std::string Family;   // the family of the file found
  bool Italic = false;  // the face itself is italic or oblique (no slant needs adding)
};

// fontconfig's best match for the (substituted) family, regular or bold, upright or italic. An
// italic asked for finds the family's own italic face where one is installed; otherwise the
// upright face (Italic false: the caller slants it). False when there is no usable font file at all.
bool FindFontFile(std::string_view AFamily, bool ABold, bool AItalic, TFontFile& AFile);
inline bool FindFontFile(std::string_view AFamily, bool ABold, TFontFile& AFile) {
  return FindFontFile(AFamily, ABold, false, AFile);
}

// The font to draw ACode with when the font found for AFamily has no glyph for it: the first of
// the installed fonts with outlines that has one, in fontconfig's order of closeness to AFamily
// and the weight (so the class of the font is kept where it can be). Colour bitmap fonts are left
// out: they can neither be measured at any size nor embedded in PDF files. False when no
// installed font has the character. Lookups are cached for the life of the process.
bool FindFallbackFontFile(std::string_view AFamily, bool ABold, char32_t ACode, TFontFile& AFile);

// Every family name of the installed fonts (each name a family goes by, as fontconfig lists it),
// sorted and without repeats.
std::vector<std::string> InstalledFontFamilies();

}  // namespace Quadrivon::Platform
