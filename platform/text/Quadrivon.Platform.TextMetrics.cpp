#include "Quadrivon.Platform.TextMetrics.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>

#include "Quadrivon.Platform.FontLookup.hpp"
#include "Quadrivon.Platform.TextShaping.hpp"
#include "Quadrivon.Platform.Unicode.hpp"

namespace Quadrivon::Platform {

namespace {
// FreeType keeps the pixels per em in 16 bits.
constexpr double MetricsMaxPixelsPerEm = 65535.0;

struct TFaceDeleter {
  void operator()(FT_Face F) const noexcept { FT_Done_Face(F); }
};
using TFacePtr = std::unique_ptr<std::remove_pointer_t<FT_Face>, TFaceDeleter>;

// One FreeType library for the process, used under the measurement lock only.
FT_Library SharedLibrary() {
  static FT_Library library = [] {
    FT_Library lib = nullptr;
    return FT_Init_FreeType(&lib) == 0 ? lib : nullptr;
  }();
  return library;
}

double MeasureDigits(const TFontFile& AFile, double ASizePt, int32_t ADPI) {
  FT_Library library = SharedLibrary();
  if (!library) return 0;
  FT_Face raw = nullptr;
  if (FT_New_Face(library, AFile.Path.c_str(), AFile.FaceIndex, &raw) != 0) return 0;
  TFacePtr face(raw);
  const auto size26_6 = static_cast<FT_F26Dot6>(std::lround(ASizePt * 64));
  if (FT_Set_Char_Size(face.get(), 0, size26_6, static_cast<FT_UInt>(ADPI), static_cast<FT_UInt>(ADPI)) != 0) return 0;
  FT_Pos widest = 0;
  for (FT_ULong digit = '0'; digit <= '9'; ++digit) {
    const FT_UInt glyph = FT_Get_Char_Index(face.get(), digit);
    if (glyph == 0) continue;
    if (FT_Load_Glyph(face.get(), glyph, FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP) != 0) continue;
    widest = std::max(widest, face->glyph->advance.x);
  }
  return widest / 64.0;
}

using TCacheKey = std::tuple<std::string, double, bool, int32_t>;
std::mutex CacheLock;
std::map<TCacheKey, double> AdvanceCache;
}  // namespace

double MaxDigitWidthPx(std::string_view AFontName, double ASizePt, bool ABold, int32_t ADPI) {
  if (!std::isfinite(ASizePt) || ASizePt <= 0 || ADPI < 1) return 0;
  if (ASizePt * ADPI / 72.0 > MetricsMaxPixelsPerEm) return 0;
  try {
    TCacheKey key{std::string(AFontName), ASizePt, ABold, ADPI};
    std::lock_guard<std::mutex> guard(CacheLock);
    if (const auto it = AdvanceCache.find(key); it != AdvanceCache.end()) return it->second;
    TFontFile file;
    const double width = FindFontFile(AFontName, ABold, file) ? MeasureDigits(file, ASizePt, ADPI) : 0;
    AdvanceCache.emplace(std::move(key), width);
    return width;
  } catch (...) {
    return 0;  // out of memory: unmeasurable
  }
}

namespace {
// Text measuring keeps the faces open and the advances per size, under a lock of its own.
struct TSizedFont {
  FT_Face Face = nullptr;  // owned by OpenFaces
  std::string Name;
  bool Bold = false;
  bool Valid = false;
  TFontMetricsPx Metrics;
  std::unordered_map<char32_t, double> Advances;
  // The advances of the first code points, as Advances holds them, NaN where not yet looked up.
  std::array<double, 128> Ascii = MakeUnknownAscii();
  static std::array<double, 128> MakeUnknownAscii() {
    std::array<double, 128> a;
    a.fill(std::numeric_limits<double>::quiet_NaN());
    return a;
  }
};

std::mutex TextLock;
std::map<std::pair<std::string, bool>, TFacePtr> OpenFaces;         // null entry: no usable face
std::map<std::pair<std::string, int32_t>, TFacePtr> FallbackFaces;  // by file and face index
std::map<TCacheKey, TSizedFont> SizedFonts;

bool SaneSize(double ASizePt, int32_t ADPI) {
  return std::isfinite(ASizePt) && ASizePt > 0 && ADPI >= 1 && ASizePt * ADPI / 72.0 <= MetricsMaxPixelsPerEm;
}

FT_Face OpenFace(std::string_view AFontName, bool ABold) {
  auto key = std::make_pair(std::string(AFontName), ABold);
  if (const auto it = OpenFaces.find(key); it != OpenFaces.end()) return it->second.get();
  FT_Face raw = nullptr;
  TFontFile file;
  FT_Library library = SharedLibrary();
  if (library && FindFontFile(AFontName, ABold, file) &&
      FT_New_Face(library, file.Path.c_str(), file.FaceIndex, &raw) != 0)
    raw = nullptr;
  if (raw && raw->units_per_EM == 0) {  // bitmap-only fonts have no scalable metrics
    FT_Done_Face(raw);
    raw = nullptr;
  }
  return OpenFaces.emplace(std::move(key), TFacePtr(raw)).first->second.get();
}

bool SetSize(FT_Face AFace, double ASizePt, int32_t ADPI) {
  const auto size26_6 = static_cast<FT_F26Dot6>(std::lround(ASizePt * 64));
  return FT_Set_Char_Size(AFace, 0, size26_6, static_cast<FT_UInt>(ADPI), static_cast<FT_UInt>(ADPI)) == 0;
}

TFontMetricsPx MeasureVertical(FT_Face AFace, double ASizePt, int32_t ADPI) {
  const double scale = ASizePt * ADPI / 72.0 / AFace->units_per_EM;
  TFontMetricsPx metrics;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(AFace, FT_SFNT_OS2));
  const bool hasOs2 = os2 && os2->version != 0xFFFF;
  if (hasOs2 && os2->usWinAscent + os2->usWinDescent > 0) {
    metrics.Ascent = os2->usWinAscent * scale;
    metrics.Descent = os2->usWinDescent * scale;
  } else {
    metrics.Ascent = std::abs(AFace->ascender) * scale;
    metrics.Descent = std::abs(AFace->descender) * scale;
  }
  if (hasOs2 && os2->version >= 2 && os2->sCapHeight > 0) {
    metrics.CapHeight = os2->sCapHeight * scale;
  } else if (const FT_UInt glyph = FT_Get_Char_Index(AFace, 'H');
             glyph != 0 && FT_Load_Glyph(AFace, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0) {
    metrics.CapHeight = AFace->glyph->metrics.horiBearingY / 64.0;
  } else {
    metrics.CapHeight = metrics.Ascent * 0.7;
  }
  metrics.LineHeight = metrics.Ascent + metrics.Descent;
  return metrics;
}

// Null when the font cannot be measured at that size. Caller holds TextLock.
TSizedFont* SizedFont(std::string_view AFontName, double ASizePt, bool ABold, int32_t ADPI) {
  // Texts measured one after another mostly ask for the same font.
  static TCacheKey lastKey;
  static TSizedFont* lastFont = nullptr;
  if (lastFont && std::get<1>(lastKey) == ASizePt && std::get<2>(lastKey) == ABold && std::get<3>(lastKey) == ADPI &&
      std::get<0>(lastKey) == AFontName)
    return lastFont->Valid ? lastFont : nullptr;
  TCacheKey key{std::string(AFontName), ASizePt, ABold, ADPI};
  auto it = SizedFonts.find(key);
  if (it == SizedFonts.end()) {
    TSizedFont font;
    font.Name = std::string(AFontName);
    font.Bold = ABold;
    font.Face = OpenFace(AFontName, ABold);
    if (font.Face && SetSize(font.Face, ASizePt, ADPI)) {
      font.Metrics = MeasureVertical(font.Face, ASizePt, ADPI);
      font.Valid = true;
    }
    it = SizedFonts.emplace(std::move(key), std::move(font)).first;
  }
  lastKey = it->first;
  lastFont = &it->second;
  return it->second.Valid ? &it->second : nullptr;
}

char32_t NextCodePoint(std::u16string_view AText, size_t& AIndex) {
  const char16_t unit = AText[AIndex++];
  if (unit >= 0xD800 && unit <= 0xDBFF && AIndex < AText.size() && AText[AIndex] >= 0xDC00 && AText[AIndex] <= 0xDFFF)
    return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (AText[AIndex++] - 0xDC00);
  return unit;
}

// The face of the font fontconfig falls back to for ACode, sized; null when there is none.
FT_Face FallbackFace(const TSizedFont& AFont, char32_t ACode, double ASizePt, int32_t ADPI) {
  TFontFile file;
  if (!FindFallbackFontFile(AFont.Name, AFont.Bold, ACode, file)) return nullptr;
  auto key = std::make_pair(file.Path, file.FaceIndex);
  auto it = FallbackFaces.find(key);
  if (it == FallbackFaces.end()) {
    FT_Face raw = nullptr;
    FT_Library library = SharedLibrary();
    if (!library || FT_New_Face(library, file.Path.c_str(), file.FaceIndex, &raw) != 0) raw = nullptr;
    if (raw && raw->units_per_EM == 0) {
      FT_Done_Face(raw);
      raw = nullptr;
    }
    it = FallbackFaces.emplace(std::move(key), TFacePtr(raw)).first;
  }
  FT_Face face = it->second.get();
  return face && SetSize(face, ASizePt, ADPI) ? face : nullptr;
}

// The light-hinted advance of ACode as the shaped text draws it: from the font, or from the
// font fontconfig falls back to where the font lacks it; nothing for invisible formatting
// characters and for the marks and joiners the font lacks (they belong to the character before).
double GlyphAdvance(TSizedFont& AFont, char32_t ACode, double ASizePt, int32_t ADPI, bool& ASized) {
  if (ACode < AFont.Ascii.size() && !std::isnan(AFont.Ascii[ACode])) return AFont.Ascii[ACode];
  if (const auto it = AFont.Advances.find(ACode); it != AFont.Advances.end()) return it->second;
  // The face is shared by every size of the font: size it for this one before loading.
  if (!ASized) ASized = SetSize(AFont.Face, ASizePt, ADPI);
  double advance = 0;
  if (ASized) {
    FT_Face face = AFont.Face;
    FT_UInt glyph = FT_Get_Char_Index(face, ACode);  // 0: the font's missing-glyph box
    const bool invisible = ACode <= 0xFFFF && IsInvisibleFormatting(static_cast<char16_t>(ACode));
    if (glyph == 0 && ACode >= 0x20 && !invisible && !JoinsPreviousCharacter(ACode)) {
      if (FT_Face fallback = FallbackFace(AFont, ACode, ASizePt, ADPI)) {
        face = fallback;
        glyph = FT_Get_Char_Index(face, ACode);
      }
    }
    if (glyph == 0 && (invisible || JoinsPreviousCharacter(ACode))) face = nullptr;
    if (face && FT_Load_Glyph(face, glyph, FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP) == 0)
      advance = face->glyph->advance.x / 64.0;
  }
  AFont.Advances.emplace(ACode, advance);
  if (ACode < AFont.Ascii.size()) AFont.Ascii[ACode] = advance;
  return advance;
}
}  // namespace

bool FontMetricsPx(std::string_view AFontName, double ASizePt, bool ABold, int32_t ADPI, TFontMetricsPx& AMetrics) {
  AMetrics = {};
  if (!SaneSize(ASizePt, ADPI)) return false;
  try {
    std::lock_guard<std::mutex> guard(TextLock);
    const TSizedFont* font = SizedFont(AFontName, ASizePt, ABold, ADPI);
    if (!font) return false;
    AMetrics = font->Metrics;
    return true;
  } catch (...) {
    return false;
  }
}

namespace {
// Scripts whose letters change shape or join (Hebrew to Mongolian, the presentation forms),
// East Asian text, everything outside the BMP (emoji and their modifiers) and the joiners and
// variation selectors: measured by shaping, since their drawn width is not the sum of the
// letters' own advances.
bool NeedsShaping(std::u16string_view AText) {
  for (char16_t c : AText)
    if ((c >= 0x0590 && c <= 0x1DBF) || (c >= 0x2E80 && c <= 0xDFFF) || c >= 0xF900 || c == 0x200C || c == 0x200D)
      return true;
  return false;
}

double ShapedAdvance(std::string_view AFontName, double ASizePt, bool ABold, int32_t ADPI, std::u16string_view AText,
                     bool& AShaped) {
  std::u16string line;
  line.reserve(AText.size());
  for (char16_t c : AText)
    if (c != u'\r' && c != u'\n') line += c;
  std::vector<TShapedCluster> clusters;
  AShaped = ShapeParagraph(line, {std::string(AFontName), ASizePt, ABold, false, ADPI}, false, clusters);
  double width = 0;
  for (const TShapedCluster& c : clusters) width += c.Width;
  return width;
}
// The line shaped once; a prefix is as wide as the clusters it holds whole (a cluster cut by the
// prefix's end counts from the prefix that holds all of it).
bool ShapedPrefixAdvances(std::string_view AFontName, double ASizePt, bool ABold, int32_t ADPI,
                          std::u16string_view AText, std::vector<double>& AWidths) {
  std::u16string line;
  std::vector<size_t> kept(AText.size(), 0);  // line units up to and including each text unit
  for (size_t i = 0; i < AText.size(); ++i) {
    if (AText[i] != u'\r' && AText[i] != u'\n') line += AText[i];
    kept[i] = line.size();
  }
  std::vector<TShapedCluster> clusters;
  if (!ShapeParagraph(line, {std::string(AFontName), ASizePt, ABold, false, ADPI}, false, clusters)) return false;
  std::vector<double> whole(line.size() + 1, 0.0);
  for (const TShapedCluster& c : clusters)
    if (c.CharEnd >= 0 && static_cast<size_t>(c.CharEnd) <= line.size())
      whole[static_cast<size_t>(c.CharEnd)] += c.Width;
  for (size_t k = 1; k < whole.size(); ++k) whole[k] += whole[k - 1];
  for (size_t i = 0; i < AText.size(); ++i) AWidths[i] = whole[kept[i]];
  return true;
}
}  // namespace

double TextAdvancePx(std::string_view AFontName, double ASizePt, bool ABold, int32_t ADPI, std::u16string_view AText) {
  if (AText.empty() || !SaneSize(ASizePt, ADPI)) return 0;
  if (NeedsShaping(AText)) {
    bool shaped = false;
    const double width = ShapedAdvance(AFontName, ASizePt, ABold, ADPI, AText, shaped);
    if (shaped) return width;
  }
  try {
    std::lock_guard<std::mutex> guard(TextLock);
    TSizedFont* font = SizedFont(AFontName, ASizePt, ABold, ADPI);
    if (!font) return 0;
    bool sized = false;
    double width = 0;
    for (size_t i = 0; i < AText.size();) {
      const char32_t code = NextCodePoint(AText, i);
      if (code == u'\r' || code == u'\n') continue;
      width += GlyphAdvance(*font, code, ASizePt, ADPI, sized);
    }
    return width;
  } catch (...) {
    return 0;
  }
}

void TextPrefixAdvancesPx(std::string_view AFontName, double ASizePt, bool ABold, int32_t ADPI,
                          std::u16string_view AText, std::vector<double>& AWidths) {
  AWidths.assign(AText.size(), 0.0);
  if (AText.empty() || !SaneSize(ASizePt, ADPI)) return;
  if (NeedsShaping(AText) && ShapedPrefixAdvances(AFontName, ASizePt, ABold, ADPI, AText, AWidths)) return;
  try {
    std::lock_guard<std::mutex> guard(TextLock);
    TSizedFont* font = SizedFont(AFontName, ASizePt, ABold, ADPI);
    if (!font) return;
    bool sized = false;
    double width = 0;
    for (size_t i = 0; i < AText.size();) {
      const size_t first = i;
      const char32_t code = NextCodePoint(AText, i);
      if (code != u'\r' && code != u'\n') width += GlyphAdvance(*font, code, ASizePt, ADPI, sized);
      if (i - first == 2) AWidths[first] = first > 0 ? AWidths[first - 1] : 0.0;
      AWidths[i - 1] = width;
    }
  } catch (...) {
    AWidths.assign(AText.size(), 0.0);
  }
}

}  // namespace Quadrivon::Platform
