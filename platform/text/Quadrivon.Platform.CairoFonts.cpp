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
#include "Quadrivon.Platform.Unicode.hpp"

namespace Quadrivon::Platform {

namespace {

struct TFaceCache {
  std::mutex Lock;
  std::map<std::tuple<std::string, bool, bool>, cairo_font_face_t*> Faces;  // null: no font file
  std::map<cairo_font_face_t*, bool> RealItalics;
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
  if (FindFontFile(AFamily, ABold, AItalic, file)) {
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
  if (face) cache.RealItalics.emplace(face, file.Italic);
  return face;
}

namespace {
// Whether a face made by CairoFontFace is an italic face of its own.
bool IsRealItalic(cairo_font_face_t* AFace) {
  TFaceCache& cache = Cache();
  std::lock_guard guard(cache.Lock);
  const auto it = cache.RealItalics.find(AFace);
  return it != cache.RealItalics.end() && it->second;
}
}  // namespace

void SelectCairoFont(cairo_t* ACr, std::string_view AFamily, bool ABold, bool AItalic, double ASizePx) {
  const double size = std::clamp(ASizePx, 0.01, 4096.0);
  cairo_matrix_t matrix;
  cairo_matrix_init_scale(&matrix, size, size);
  if (cairo_font_face_t* face = CairoFontFace(AFamily, ABold, AItalic)) {
    cairo_set_font_face(ACr, face);
    if (AItalic && !IsRealItalic(face)) matrix.xy = -ObliqueShear * size;  // the tops of the glyphs lean right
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

cairo_font_face_t* CairoFontFaceForFile(const TFontFile& AFile) {
  static std::mutex lock;
  static std::map<std::pair<std::string, int32_t>, cairo_font_face_t*> faces;  // never freed
  if (AFile.Path.empty()) return nullptr;
  std::lock_guard guard(lock);
  auto key = std::make_pair(AFile.Path, AFile.FaceIndex);
  if (const auto it = faces.find(key); it != faces.end()) return it->second;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FILE, reinterpret_cast<const FcChar8*>(AFile.Path.c_str()));
  FcPatternAddInteger(pattern, FC_INDEX, AFile.FaceIndex);
  cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(pattern);
  FcPatternDestroy(pattern);
  if (face && cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(face);
    face = nullptr;
  }
  faces.emplace(std::move(key), face);
  return face;
}

namespace {

// The characters behind a run of glyphs for cairo_show_text_glyphs: glyphs of one cluster in a
// row form one text cluster holding that cluster's characters in UTF-8; a cluster met again (a
// glyph of it drawn in another font's run) maps no characters, so nothing is copied twice. The
// clusters follow the glyphs' visual order, as readers expect of right-to-left runs.
struct TGlyphText {
  std::string Utf8;
  std::vector<cairo_text_cluster_t> Clusters;
};

void GlyphRunText(const TShapedLine& ALine, size_t ABegin, size_t AEnd, std::u16string_view AText,
                  const std::vector<int32_t>& AClusterEnd, std::vector<bool>& AWritten, TGlyphText& AOut) {
  AOut.Utf8.clear();
  AOut.Clusters.clear();
  for (size_t i = ABegin; i < AEnd;) {
    const int32_t start = ALine.Glyphs[i].Cluster;
    size_t next = i + 1;
    while (next < AEnd && ALine.Glyphs[next].Cluster == start) ++next;
    int bytes = 0;
    if (start >= 0 && static_cast<size_t>(start) < AText.size() && !AWritten[static_cast<size_t>(start)]) {
      AWritten[static_cast<size_t>(start)] = true;
      const int32_t end =
          std::clamp(AClusterEnd[static_cast<size_t>(start)], start + 1, static_cast<int32_t>(AText.size()));
      const std::string piece = ToUtf8(AText.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
      AOut.Utf8 += piece;
      bytes = static_cast<int>(piece.size());
    }
    AOut.Clusters.push_back({bytes, static_cast<int>(next - i)});
    i = next;
  }
}

}  // namespace

void DrawShapedLine(cairo_t* ACr, const TShapedLine& ALine, const TShapingFont& AFont, double AX, double ABaselineY,
                    bool APathOnly, std::u16string_view AText) {
  if (!ACr || ALine.Glyphs.empty()) return;
  cairo_font_face_t* previous = cairo_font_face_reference(cairo_get_font_face(ACr));
  cairo_matrix_t previousMatrix;
  cairo_get_font_matrix(ACr, &previousMatrix);
  const double size = std::clamp(AFont.SizePt * AFont.DPI / 72.0, 0.01, 4096.0);
  cairo_matrix_t matrix;
  cairo_matrix_init_scale(&matrix, size, size);
  std::vector<cairo_glyph_t> placed;
  placed.reserve(ALine.Glyphs.size());
  // Text goes with the glyphs only where the surface keeps it; a screen or a picture has no use
  // for it.
  const bool withText = !APathOnly && !AText.empty() && cairo_surface_has_show_text_glyphs(cairo_get_target(ACr));
  std::vector<int32_t> clusterEnd;  // by a cluster's first character: the end of its characters
  std::vector<bool> written;
  TGlyphText glyphText;
  if (withText) {
    clusterEnd.assign(AText.size() + 1, -1);
    for (const TShapedCluster& c : ALine.Clusters)
      if (c.CharStart >= 0 && static_cast<size_t>(c.CharStart) < clusterEnd.size())
        clusterEnd[static_cast<size_t>(c.CharStart)] = c.CharEnd;
    written.assign(AText.size() + 1, false);
  }
  for (size_t i = 0; i < ALine.Glyphs.size();) {
    const int32_t font = ALine.Glyphs[i].Font;
    size_t end = i;
    placed.clear();
    for (; end < ALine.Glyphs.size() && ALine.Glyphs[end].Font == font; ++end) {
      const TPositionedGlyph& glyph = ALine.Glyphs[end];
      placed.push_back({glyph.Glyph, AX + glyph.X, ABaselineY + glyph.Y});
    }
    cairo_font_face_t* face =
        font >= 0 && static_cast<size_t>(font) < ALine.Fonts.size() ? CairoFontFaceForFile(ALine.Fonts[font]) : nullptr;
    if (face) {
      // An italic face of its own is drawn as it is; an upright one (a family without italics,
      // a fallback font) is slanted.
      const bool slant = AFont.Italic && !ALine.Fonts[static_cast<size_t>(font)].Italic;
      matrix.xy = slant ? -ObliqueShear * size : 0;
      cairo_set_font_face(ACr, face);
      cairo_set_font_matrix(ACr, &matrix);
      if (APathOnly) {
        cairo_glyph_path(ACr, placed.data(), static_cast<int>(placed.size()));
      } else if (withText) {
        GlyphRunText(ALine, i, end, AText, clusterEnd, written, glyphText);
        cairo_show_text_glyphs(ACr, glyphText.Utf8.data(), static_cast<int>(glyphText.Utf8.size()), placed.data(),
                               static_cast<int>(placed.size()), glyphText.Clusters.data(),
                               static_cast<int>(glyphText.Clusters.size()), cairo_text_cluster_flags_t(0));
      } else {
        cairo_show_glyphs(ACr, placed.data(), static_cast<int>(placed.size()));
      }
    }
    i = end;
  }
  cairo_set_font_face(ACr, previous);
  cairo_set_font_matrix(ACr, &previousMatrix);
  cairo_font_face_destroy(previous);
}

double DrawShapedText(cairo_t* ACr, std::u16string_view AText, const TShapingFont& AFont, bool ABaseRTL, double AX,
                      double ABaselineY) {
  TShapedLine line;
  if (!ACr || !ShapeLine(AText, AFont, ABaseRTL, line)) return -1;
  DrawShapedLine(ACr, line, AFont, AX, ABaselineY, false, AText);
  return line.Width;
}

}  // namespace Quadrivon::Platform
