/*
 * Asks fontconfig which font file to use for a family, weight and slant, which file can stand in
 * for a single character, and which families are installed. Both file lookups first pass the
 * family through a substitution table, clear the caller's result and return false when nothing is
 * found. The family lookup queries fontconfig on each call. The character lookup walks a sorted
 * font list and keeps lists and answers in one process-wide cache, whose mutex it holds from the
 * first search to the last store.
 */
#include "Quadrivon.Platform.FontLookup.hpp"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with a macro, Clang through __has_feature. The tests are
// nested because a compiler without __has_feature could not parse it within a single condition.
#define QDV_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QDV_ASAN 1
#endif
#endif

#ifdef QDV_ASAN
// fontconfig loses a few hundred bytes once while it parses its configuration files (inside
// libfontconfig and expat, not in our calls); keep the leak checker quiet about that one.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif

namespace Quadrivon::Platform {

namespace {
// The array size is part of the type, so a tenth row needs the 9 raised as well.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> OfficeSubstitutes{{
    {"Calibri", "Carlito"},
    {"Cambria", "Caladea"},
    {"Arial", "Liberation Sans"},
    {"Times New Roman", "Liberation Serif"},
    {"Courier New", "Liberation Mono"},
    {"Consolas", "Liberation Mono"},
    {"Segoe UI", "DejaVu Sans"},
    {"Georgia", "DejaVu Serif"},
    {"Perpetua", "Liberation Serif"},
}};

char LowerAscii(char C) noexcept { return (C >= 'A' && C <= 'Z') ? static_cast<char>(C + 32) : C; }

bool SameAsciiIgnoringCase(std::string_view A, std::string_view B) noexcept {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (LowerAscii(A[i]) != LowerAscii(B[i])) return false;
  return true;
}

struct TPatternDeleter {
  void operator()(FcPattern* P) const noexcept { FcPatternDestroy(P); }
};
using TPatternPtr = std::unique_ptr<FcPattern, TPatternDeleter>;
}  // namespace

// The table is applied without asking what is installed: "calibri" gives "Carlito", an unlisted
// name comes back unchanged. The result is an owned string because fontconfig needs a terminating
// zero, which a string_view does not promise.
std::string SubstituteFontFamily(std::string_view AFamily) {
  for (const auto& [office, installed] : OfficeSubstitutes)
    if (SameAsciiIgnoringCase(AFamily, office)) return std::string(installed);
  return std::string(AFamily);
}

// True does not mean that the requested family exists: fontconfig answers with its closest font,
// and AFile.Family tells which one that was.
bool FindFontFile(std::string_view AFamily, bool ABold, bool AItalic, TFontFile& AFile) {
  AFile = {};
  const std::string family = SubstituteFontFamily(AFamily);
  TPatternPtr pattern(FcPatternCreate());
  if (!pattern) return false;
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, ABold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern.get(), FC_SLANT, AItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  // The configuration's rules must be applied before the defaults fill the remaining gaps, and
  // both before matching; otherwise aliases and preferences of the system are missed.
  if (!FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern)) return false;
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  TPatternPtr match(FcFontMatch(nullptr, pattern.get(), &result));
  if (!match || result != FcResultMatch) return false;
  FcChar8* path = nullptr;
  // The string belongs to the match pattern, so it is copied into AFile before that pattern is
  // released on return.
  if (FcPatternGetString(match.get(), FC_FILE, 0, &path) != FcResultMatch || !path) return false;
  int index = 0;
  if (FcPatternGetInteger(match.get(), FC_INDEX, 0, &index) != FcResultMatch) index = 0;
  FcChar8* matchedFamily = nullptr;
  if (FcPatternGetString(match.get(), FC_FAMILY, 0, &matchedFamily) == FcResultMatch && matchedFamily)
    AFile.Family = reinterpret_cast<const char*>(matchedFamily);
  AFile.Path = reinterpret_cast<const char*>(path);
  AFile.FaceIndex = index;
  int slant = FC_SLANT_ROMAN;
  if (FcPatternGetInteger(match.get(), FC_SLANT, 0, &slant) != FcResultMatch) slant = FC_SLANT_ROMAN;
  // fontconfig marks the faces it slants itself with FC_MATRIX: those are upright files.
  FcMatrix* matrix = nullptr;
  const bool synthetic =
      FcPatternGetMatrix(match.get(), FC_MATRIX, 0, &matrix) == FcResultMatch && matrix && matrix->xy != 0;
  // Oblique faces count as italic too, as any slant other than roman does. A face slanted only by
  // a matrix must report false, since AFile carries just path and index and the drawing code adds
  // its own slant when Italic is false.
  AFile.Italic = slant != FC_SLANT_ROMAN && !synthetic;
  return true;
}

namespace {
struct TFontSetDeleter {
  void operator()(FcFontSet* S) const noexcept { FcFontSetDestroy(S); }
};
using TFontSetPtr = std::unique_ptr<FcFontSet, TFontSetDeleter>;

// The installed fonts in fontconfig's order of closeness to a family and weight, made once per
// family and weight; and the answer for each character asked about.
struct TFallbackCache {
  std::mutex Lock;
  // A null order is stored as well, so a failed sort is not repeated for that family and weight.
  std::map<std::pair<std::string, bool>, TFontSetPtr> Orders;            // null: fontconfig gave none
  std::map<std::tuple<std::string, bool, char32_t>, TFontFile> Answers;  // empty Path: none
};

TFallbackCache& FallbackCache() {
  static TFallbackCache cache;
  return cache;
}

// The caller must hold the cache's Lock. The returned set stays owned by the cache, which never
// drops an order.
FcFontSet* FontOrder(TFallbackCache& ACache, const std::string& AFamily, bool ABold) {
  auto key = std::make_pair(AFamily, ABold);
  if (const auto it = ACache.Orders.find(key); it != ACache.Orders.end()) return it->second.get();
  TFontSetPtr order;
  TPatternPtr pattern(FcPatternCreate());
  if (pattern) {
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(AFamily.c_str()));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, ABold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
    if (FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern)) {
      FcDefaultSubstitute(pattern.get());
      FcResult result = FcResultNoMatch;
      // Sorting without trimming keeps fonts that add no new characters. Trimming could drop an
      // outline font because an earlier bitmap font covers the same characters, and
      // CoversWithOutlines would then reject the bitmap one.
      order.reset(FcFontSort(nullptr, pattern.get(), FcFalse, nullptr, &result));
    }
  }
  return ACache.Orders.emplace(std::move(key), std::move(order)).first->second.get();
}

bool CoversWithOutlines(FcPattern* AFont, char32_t ACode) {
  FcBool outline = FcFalse;
  if (FcPatternGetBool(AFont, FC_OUTLINE, 0, &outline) != FcResultMatch || !outline) return false;
  FcCharSet* chars = nullptr;
  return FcPatternGetCharSet(AFont, FC_CHARSET, 0, &chars) == FcResultMatch && chars &&
         FcCharSetHasChar(chars, static_cast<FcChar32>(ACode));
}
}  // namespace

// Shares one answer between names with the same substitute: "Consolas" and "Courier New" both
// search as "Liberation Mono". There is no italic parameter; AFile.Italic tells the caller whether
// the file found is slanted already.
bool FindFallbackFontFile(std::string_view AFamily, bool ABold, char32_t ACode, TFontFile& AFile) {
  AFile = {};
  if (ACode > 0x10FFFF) return false;
  const std::string family = SubstituteFontFamily(AFamily);
  TFallbackCache& cache = FallbackCache();
  std::lock_guard guard(cache.Lock);
  auto key = std::make_tuple(family, ABold, ACode);
  if (const auto it = cache.Answers.find(key); it != cache.Answers.end()) {
    AFile = it->second;
    // A cached entry with an empty path is a remembered miss, so it returns false without another
    // search.
    return !AFile.Path.empty();
  }
  TFontFile found;
  if (FcFontSet* order = FontOrder(cache, family, ABold)) {
    // The list runs from closest to farthest, so the first font with an outline for the character
    // and a file path wins.
    for (int i = 0; i < order->nfont; ++i) {
      FcPattern* font = order->fonts[i];
      FcChar8* path = nullptr;
      if (!CoversWithOutlines(font, ACode) || FcPatternGetString(font, FC_FILE, 0, &path) != FcResultMatch || !path)
        continue;
      int index = 0;
      if (FcPatternGetInteger(font, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
      FcChar8* name = nullptr;
      if (FcPatternGetString(font, FC_FAMILY, 0, &name) == FcResultMatch && name)
        found.Family = reinterpret_cast<const char*>(name);
      found.Path = reinterpret_cast<const char*>(path);
      found.FaceIndex = index;
      int slant = FC_SLANT_ROMAN;
      found.Italic = FcPatternGetInteger(font, FC_SLANT, 0, &slant) == FcResultMatch && slant != FC_SLANT_ROMAN;
      break;
    }
  }
  // A character no font has is asked about again and again (a box each time): keep the cache
  // from growing without bound on such text.
  if (cache.Answers.size() > 100000) cache.Answers.clear();
  // Stores a copy before the local result is moved to the caller. Clearing the answers just before
  // is harmless, as nothing here still points into that map.
  cache.Answers.emplace(std::move(key), found);
  AFile = std::move(found);
  return !AFile.Path.empty();
}

std::vector<std::string> InstalledFontFamilies() {
  std::vector<std::string> families;
  TPatternPtr pattern(FcPatternCreate());
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  if (!pattern || !objects) {
    if (objects) FcObjectSetDestroy(objects);
    return families;
  }
  // An empty pattern matches every font; the object set limits what is returned to the family
  // names.
  FcFontSet* fonts = FcFontList(nullptr, pattern.get(), objects);
  FcObjectSetDestroy(objects);
  if (!fonts) return families;
  for (int i = 0; i < fonts->nfont; ++i) {
    FcChar8* family = nullptr;
    // One font can carry several family names, for instance in different languages, so the index
    // runs until fontconfig has no further value.
    for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &family) == FcResultMatch; ++n)
      if (family && *family) families.emplace_back(reinterpret_cast<const char*>(family));
  }
  FcFontSetDestroy(fonts);
  std::sort(families.begin(), families.end());
  // Regular and bold files of a family repeat its name. unique removes only neighbouring
  // duplicates and therefore relies on the sort before it.
  families.erase(std::unique(families.begin(), families.end()), families.end());
  return families;
}

}  // namespace Quadrivon::Platform
