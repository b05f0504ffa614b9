#include "Quadrivon.Platform.CairoFonts.hpp"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "Quadrivon.Platform.FontLookup.hpp"

namespace Quadrivon::Platform {

namespace {

struct TFaceCache {
  std::mutex Lock;
  std::map<std::tuple<std::string, bool, bool>, cairo_font_face_t*> Faces;  // null: no font file
  ~TFaceCache() {
    for (auto& [key, face] : Faces)
      if (face) cairo_font_face_destroy(face);
  }
};

TFaceCache& Cache() {
  static TFaceCache cache;
  return cache;
}

}  // namespace

namespace {
// The slant of synthesised italics, as FreeType's oblique transform has it.
constexpr double ObliqueShear = 0.2126;
}  // namespace

cairo_font_face_t* CairoFontFace(std::string_view AFamily, bool ABold, bool AItalic) {
  TFaceCache& cache = Cache();
  auto key = std::make_tuple(std::string(AFamily), ABold, AItalic);
  std::lock_guard guard(cache.Lock);
  if (const auto it = cache.Faces.find(key); it != cache.Faces.end()) return it->second;
  cairo_font_face_t* face = nullptr;
  TFontFile file;
  if (FindFontFile(AFamily, ABold, file)) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FILE, reinterpret_cast<const FcChar8*>(file.Path.c_str()));
    FcPatternAddInteger(pattern, FC_INDEX, file.FaceIndex);
    face = cairo_ft_font_face_create_for_pattern(pattern);
    FcPatternDestroy(pattern);
    if (face && cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
      cairo_font_face_destroy(face);
      face = nullptr;
    }
    // No synthesised slant on the face: Cairo hands out one face object for every request of
    // the same file and options, so the slant would reach the upright text of that font as
    // well. SelectCairoFont slants with the font matrix instead.
  }
  cache.Faces.emplace(std::move(key), face);
  return face;
}

void SelectCairoFont(cairo_t* ACr, std::string_view AFamily, bool ABold, bool AItalic, double ASizePx) {
  const double size = std::clamp(ASizePx, 0.01, 4096.0);
  cairo_matrix_t matrix;
  cairo_matrix_init_scale(&matrix, size, size);
  if (cairo_font_face_t* face = CairoFontFace(AFamily, ABold, AItalic)) {
    cairo_set_font_face(ACr, face);
    if (AItalic) matrix.xy = -ObliqueShear * size;  // the tops of the glyphs lean right
  } else {
    cairo_select_font_face(ACr, "sans-serif", AItalic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           ABold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  }
  cairo_set_font_matrix(ACr, &matrix);
}

namespace {
// One options object per antialias mode, made once; Cairo copies them into the context.
struct TTextOptions {
  cairo_font_options_t* Options[CAIRO_ANTIALIAS_BEST + 1] = {};
  TTextOptions() {
    for (int mode = 0; mode <= CAIRO_ANTIALIAS_BEST; ++mode) {
      Options[mode] = cairo_font_options_create();
      cairo_font_options_set_hint_style(Options[mode], CAIRO_HINT_STYLE_SLIGHT);
      cairo_font_options_set_hint_metrics(Options[mode], CAIRO_HINT_METRICS_ON);
      cairo_font_options_set_antialias(Options[mode], static_cast<cairo_antialias_t>(mode));
    }
  }
  ~TTextOptions() {
    for (cairo_font_options_t* options : Options) cairo_font_options_destroy(options);
  }
};
}  // namespace

void SetCairoTextOptions(cairo_t* ACr, cairo_antialias_t AAntialias) {
  static const TTextOptions options;
  const int mode = AAntialias >= 0 && AAntialias <= CAIRO_ANTIALIAS_BEST ? AAntialias : CAIRO_ANTIALIAS_DEFAULT;
  cairo_set_font_options(ACr, options.Options[mode]);
}

double DrawShapedText(cairo_t* ACr, std::u16string_view AText, const TShapingFont& AFont, bool ABaseRTL, double AX,
                      double ABaselineY) {
  std::vector<TShapedCluster> clusters;
  std::vector<TPositionedGlyph> glyphs;
  if (!ACr || !ShapeParagraphGlyphs(AText, AFont, ABaseRTL, clusters, glyphs)) return -1;
  double width = 0;
  for (const TShapedCluster& cluster : clusters) width += cluster.Width;
  SelectCairoFont(ACr, AFont.Name, AFont.Bold, AFont.Italic, AFont.SizePt * AFont.DPI / 72.0);
  std::vector<cairo_glyph_t> placed;
  placed.reserve(glyphs.size());
  for (const TPositionedGlyph& glyph : glyphs) placed.push_back({glyph.Glyph, AX + glyph.X, ABaselineY + glyph.Y});
  if (!placed.empty()) cairo_show_glyphs(ACr, placed.data(), static_cast<int>(placed.size()));
  return width;
}

}  // namespace Quadrivon::Platform
