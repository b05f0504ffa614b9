#include "Quadrivon.Platform.TextMetrics.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

#include "Quadrivon.Platform.FontLookup.hpp"

namespace Quadrivon::Platform {

namespace {
// FreeType keeps the pixels per em in 16 bits.
constexpr double MaxPixelsPerEm = 65535.0;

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
std::map<TCacheKey, double> Cache;
}  // namespace

double MaxDigitWidthPx(std::string_view AFontName, double ASizePt, bool ABold, int32_t ADPI) {
  if (!std::isfinite(ASizePt) || ASizePt <= 0 || ADPI < 1) return 0;
  if (ASizePt * ADPI / 72.0 > MaxPixelsPerEm) return 0;
  try {
    TCacheKey key{std::string(AFontName), ASizePt, ABold, ADPI};
    std::lock_guard<std::mutex> guard(CacheLock);
    if (const auto it = Cache.find(key); it != Cache.end()) return it->second;
    TFontFile file;
    const double width = FindFontFile(AFontName, ABold, file) ? MeasureDigits(file, ASizePt, ADPI) : 0;
    Cache.emplace(std::move(key), width);
    return width;
  } catch (...) {
    return 0;  // out of memory: unmeasurable
  }
}

}  // namespace Quadrivon::Platform
