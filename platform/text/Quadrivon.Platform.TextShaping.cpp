#include "Quadrivon.Platform.TextShaping.hpp"

#include <fribidi.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include "Quadrivon.Platform.FontLookup.hpp"

namespace Quadrivon::Platform {

namespace {
// FreeType keeps the pixels per em in 16 bits.
constexpr double MaxPixelsPerEm = 65535.0;
// Open fonts kept at once; a layout uses one or two, a sheet a handful.
constexpr size_t MaxOpenFonts = 32;

// ---- fonts ----

// Parent is HarfBuzz's own OpenType font on the same file, scaled to 26.6 pixels; it gives
// unhinted advances, so Font is a sub-font whose advances are FreeType's light-hinted ones (kept
// per glyph), with every shaping rule of the parent applied on top.
struct TShapingFace {
  FT_Face Face = nullptr;
  hb_font_t* Parent = nullptr;
  hb_font_t* Font = nullptr;
  std::unordered_map<hb_codepoint_t, hb_position_t> Advances;  // 26.6 pixels
  ~TShapingFace() {
    if (Font) hb_font_destroy(Font);
    if (Parent) hb_font_destroy(Parent);
    if (Face) FT_Done_Face(Face);
  }
};

hb_position_t HintedAdvance(hb_font_t*, void* AFace, hb_codepoint_t AGlyph, void*) {
  auto* face = static_cast<TShapingFace*>(AFace);
  if (const auto it = face->Advances.find(AGlyph); it != face->Advances.end()) return it->second;
  hb_position_t advance = 0;
  if (FT_Load_Glyph(face->Face, AGlyph, FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP) == 0)
    advance = static_cast<hb_position_t>(face->Face->glyph->advance.x);
  face->Advances.emplace(AGlyph, advance);
  return advance;
}

hb_font_funcs_t* HintedAdvanceFuncs() {
  static hb_font_funcs_t* funcs = [] {
    hb_font_funcs_t* f = hb_font_funcs_create();
    hb_font_funcs_set_glyph_h_advance_func(f, HintedAdvance, nullptr, nullptr);
    hb_font_funcs_make_immutable(f);
    return f;
  }();
  return funcs;
}

using TFaceKey = std::tuple<std::string, bool, double, int32_t>;

std::mutex ShapingLock;
std::map<TFaceKey, std::unique_ptr<TShapingFace>> Faces;  // null entry: the font cannot be used

FT_Library ShapingLibrary() {
  static FT_Library library = [] {
    FT_Library lib = nullptr;
    return FT_Init_FreeType(&lib) == 0 ? lib : nullptr;
  }();
  return library;
}

std::unique_ptr<TShapingFace> OpenShapingFace(const TShapingFont& AFont) {
  TFontFile file;
  FT_Library library = ShapingLibrary();
  if (!library || !FindFontFile(AFont.Name, AFont.Bold, file)) return nullptr;
  auto face = std::make_unique<TShapingFace>();
  if (FT_New_Face(library, file.Path.c_str(), file.FaceIndex, &face->Face) != 0) {
    face->Face = nullptr;
    return nullptr;
  }
  if (face->Face->units_per_EM == 0) return nullptr;  // bitmap-only fonts
  const auto size26_6 = static_cast<FT_F26Dot6>(std::lround(AFont.SizePt * 64));
  const auto dpi = static_cast<FT_UInt>(AFont.DPI);
  if (FT_Set_Char_Size(face->Face, 0, size26_6, dpi, dpi) != 0) return nullptr;
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(file.Path.c_str());
  if (!blob) return nullptr;
  hb_face_t* hbFace = hb_face_create(blob, static_cast<unsigned>(file.FaceIndex));
  hb_blob_destroy(blob);
  face->Parent = hb_font_create(hbFace);
  hb_face_destroy(hbFace);
  const auto scale = static_cast<int>(std::lround(AFont.SizePt * AFont.DPI / 72.0 * 64));
  hb_font_set_scale(face->Parent, scale, scale);
  face->Font = hb_font_create_sub_font(face->Parent);
  hb_font_set_funcs(face->Font, HintedAdvanceFuncs(), face.get(), nullptr);
  return face;
}

// Caller holds ShapingLock. Null when the font cannot be used.
hb_font_t* ShapingFont(const TShapingFont& AFont) {
  TFaceKey key{AFont.Name, AFont.Bold, AFont.SizePt, AFont.DPI};
  if (const auto it = Faces.find(key); it != Faces.end()) return it->second ? it->second->Font : nullptr;
  if (Faces.size() >= MaxOpenFonts) Faces.clear();
  auto& slot = Faces[std::move(key)];
  slot = OpenShapingFace(AFont);
  return slot ? slot->Font : nullptr;
}

bool SaneFont(const TShapingFont& AFont) {
  return std::isfinite(AFont.SizePt) && AFont.SizePt > 0 && AFont.DPI >= 1 &&
         AFont.SizePt * AFont.DPI / 72.0 <= MaxPixelsPerEm;
}

// ---- code points ----

struct TCodePoints {
  std::vector<FriBidiChar> Codes;
  std::vector<int32_t> UnitStart;  // one more entry than Codes: the text length
};

TCodePoints DecodeUtf16(std::u16string_view AText) {
  TCodePoints cp;
  cp.Codes.reserve(AText.size());
  cp.UnitStart.reserve(AText.size() + 1);
  for (size_t i = 0; i < AText.size();) {
    cp.UnitStart.push_back(static_cast<int32_t>(i));
    const char16_t unit = AText[i++];
    char32_t code = unit;
    if (unit >= 0xD800 && unit <= 0xDBFF && i < AText.size() && AText[i] >= 0xDC00 && AText[i] <= 0xDFFF)
      code = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (AText[i++] - 0xDC00);
    else if (unit >= 0xD800 && unit <= 0xDFFF)
      code = 0xFFFD;
    cp.Codes.push_back(code);
  }
  cp.UnitStart.push_back(static_cast<int32_t>(AText.size()));
  return cp;
}

// ---- ICU boundaries ----

struct TBreakDeleter {
  void operator()(UBreakIterator* B) const noexcept { ubrk_close(B); }
};
using TBreakPtr = std::unique_ptr<UBreakIterator, TBreakDeleter>;

// Boundaries of one kind as flags over the gaps 0..length; opening an iterator is costly, so each
// thread keeps one per kind.
std::vector<bool> Boundaries(UBreakIteratorType AKind, std::u16string_view AText) {
  std::vector<bool> flags(AText.size() + 1, false);
  thread_local std::map<int, TBreakPtr> iterators;
  UErrorCode status = U_ZERO_ERROR;
  TBreakPtr& it = iterators[static_cast<int>(AKind)];
  if (!it) it.reset(ubrk_open(AKind, "", nullptr, 0, &status));
  if (!it || U_FAILURE(status)) {
    it.reset();
    flags.assign(AText.size() + 1, true);  // no ICU data: every gap is a boundary
    return flags;
  }
  ubrk_setText(it.get(), reinterpret_cast<const UChar*>(AText.data()), static_cast<int32_t>(AText.size()), &status);
  if (U_FAILURE(status)) {
    flags.assign(AText.size() + 1, true);
    return flags;
  }
  for (int32_t b = ubrk_first(it.get()); b != UBRK_DONE; b = ubrk_next(it.get()))
    if (b >= 0 && static_cast<size_t>(b) <= AText.size()) flags[static_cast<size_t>(b)] = true;
  return flags;
}

// Whether a code unit can join the one before it into one grapheme cluster (marks, joiners, format
// characters, surrogates, Hangul, the Thai and Lao AM vowels). Text without any is one grapheme per
// code unit, and the iterator is spared.
bool MayExtendGrapheme(char16_t AUnit) {
  if (AUnit < 0x0300) return false;
  if ((AUnit >= 0xD800 && AUnit <= 0xDFFF) || (AUnit >= 0x1100 && AUnit <= 0x11FF) ||
      (AUnit >= 0xAC00 && AUnit <= 0xD7FF) || (AUnit >= 0xA960 && AUnit <= 0xA97F) || AUnit == 0x0E33 ||
      AUnit == 0x0EB3)
    return true;
  const int8_t type = u_charType(AUnit);
  return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK ||
         type == U_FORMAT_CHAR;
}

std::vector<bool> GraphemeBoundaries(std::u16string_view AText) {
  if (std::any_of(AText.begin(), AText.end(), MayExtendGrapheme)) return Boundaries(UBRK_CHARACTER, AText);
  return std::vector<bool>(AText.size() + 1, true);
}

// ---- directional runs ----

struct TShapeRun {
  int32_t FirstCode = 0;  // code point indexes, end exclusive
  int32_t EndCode = 0;
  FriBidiLevel Level = 0;
  hb_script_t Script = HB_SCRIPT_COMMON;
};

bool IsNeutralScript(hb_script_t AScript) {
  return AScript == HB_SCRIPT_COMMON || AScript == HB_SCRIPT_INHERITED || AScript == HB_SCRIPT_UNKNOWN;
}

// Runs of one level and one script. Neutral characters (blanks, digits, punctuation) take the
// script of the text before them in their level run, or of the first text after them, so that
// they never make a run of their own.
std::vector<TShapeRun> SplitRuns(const std::vector<FriBidiChar>& ACodes, const std::vector<FriBidiLevel>& ALevels) {
  hb_unicode_funcs_t* funcs = hb_unicode_funcs_get_default();
  std::vector<TShapeRun> runs;
  for (size_t i = 0; i < ACodes.size();) {
    size_t end = i;
    while (end < ACodes.size() && ALevels[end] == ALevels[i]) ++end;
    size_t runStart = runs.size();
    for (size_t k = i; k < end; ++k) {
      const hb_script_t script = hb_unicode_script(funcs, ACodes[k]);
      const bool neutral = IsNeutralScript(script);
      if (runs.size() > runStart && (neutral || runs.back().Script == script)) {
        runs.back().EndCode = static_cast<int32_t>(k) + 1;
      } else if (runs.size() > runStart && IsNeutralScript(runs.back().Script)) {
        runs.back().Script = script;  // leading neutrals join the first text after them
        runs.back().EndCode = static_cast<int32_t>(k) + 1;
      } else {
        runs.push_back({static_cast<int32_t>(k), static_cast<int32_t>(k) + 1, ALevels[i], script});
      }
    }
    i = end;
  }
  return runs;
}

// The runs in visual order: from the highest level down to the lowest odd one, every maximal
// sequence of runs at that level or above is reversed.
std::vector<size_t> VisualRunOrder(const std::vector<TShapeRun>& ARuns) {
  std::vector<size_t> order(ARuns.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  FriBidiLevel highest = 0, lowestOdd = 255;
  for (const TShapeRun& r : ARuns) {
    highest = std::max(highest, r.Level);
    if (r.Level % 2 == 1) lowestOdd = std::min(lowestOdd, r.Level);
  }
  for (int level = highest; level >= lowestOdd && level > 0; --level) {
    for (size_t i = 0; i < order.size();) {
      if (ARuns[order[i]].Level < level) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < order.size() && ARuns[order[j]].Level >= level) ++j;
      std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i), order.begin() + static_cast<std::ptrdiff_t>(j));
      i = j;
    }
  }
  return order;
}

bool ResolveLevels(const std::vector<FriBidiChar>& ACodes, bool ABaseRTL, std::vector<FriBidiLevel>& ALevels) {
  const auto n = static_cast<FriBidiStrIndex>(ACodes.size());
  std::vector<FriBidiCharType> types(ACodes.size());
  std::vector<FriBidiBracketType> brackets(ACodes.size());
  fribidi_get_bidi_types(ACodes.data(), n, types.data());
  fribidi_get_bracket_types(ACodes.data(), n, types.data(), brackets.data());
  FriBidiParType base = ABaseRTL ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
  ALevels.assign(ACodes.size(), 0);
  return fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base, ALevels.data()) != 0;
}

// ---- shaping one run ----

struct TShapeContext {
  std::u16string_view Text;
  const TCodePoints& Codes;
  const std::vector<bool>& Graphemes;
  hb_font_t* Font;
  hb_buffer_t* Buffer;
};

int32_t GraphemeStart(const std::vector<bool>& AGraphemes, int32_t AUnit, int32_t ARunStart) {
  while (AUnit > ARunStart && !AGraphemes[static_cast<size_t>(AUnit)]) --AUnit;
  return AUnit;
}

// Appends the run's clusters in visual order, widths filled, VisualX left for the caller.
void ShapeRun(const TShapeContext& AContext, const TShapeRun& ARun, std::vector<TShapedCluster>& AOut) {
  const int32_t unitStart = AContext.Codes.UnitStart[static_cast<size_t>(ARun.FirstCode)];
  const int32_t unitEnd = AContext.Codes.UnitStart[static_cast<size_t>(ARun.EndCode)];
  const bool rtl = ARun.Level % 2 == 1;
  hb_buffer_t* buffer = AContext.Buffer;
  hb_buffer_clear_contents(buffer);
  hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(AContext.Text.data()),
                      static_cast<int>(AContext.Text.size()), static_cast<unsigned>(unitStart), unitEnd - unitStart);
  hb_buffer_set_direction(buffer, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_set_script(buffer, ARun.Script);
  hb_buffer_set_language(buffer, hb_language_get_default());
  hb_shape(AContext.Font, buffer, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
  const size_t first = AOut.size();
  for (unsigned g = 0; g < count; ++g) {
    const int32_t unit = std::clamp(static_cast<int32_t>(infos[g].cluster), unitStart, unitEnd - 1);
    const int32_t key = GraphemeStart(AContext.Graphemes, unit, unitStart);
    if (AOut.size() == first || AOut.back().CharStart != key) {
      TShapedCluster c;
      c.CharStart = key;
      c.RTL = rtl;
      AOut.push_back(c);
    }
    AOut.back().Width += positions[g].x_advance / 64.0;
  }
  // Each cluster ends where the next one in logical order starts: its visual neighbour on the
  // right in a left-to-right run, on the left in a right-to-left one, when the clusters come in
  // logical or reversed logical order as they almost always do.
  bool monotone = true;
  for (size_t i = first + 1; i < AOut.size() && monotone; ++i)
    monotone = rtl ? AOut[i].CharStart < AOut[i - 1].CharStart : AOut[i].CharStart > AOut[i - 1].CharStart;
  if (monotone) {
    for (size_t i = first; i < AOut.size(); ++i) {
      const size_t next = rtl ? i - 1 : i + 1;
      const bool last = rtl ? i == first : i + 1 == AOut.size();
      AOut[i].CharEnd = last ? unitEnd : AOut[next].CharStart;
    }
    return;
  }
  std::vector<int32_t> starts;
  for (size_t i = first; i < AOut.size(); ++i) starts.push_back(AOut[i].CharStart);
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  for (size_t i = first; i < AOut.size(); ++i) {
    const auto next = std::upper_bound(starts.begin(), starts.end(), AOut[i].CharStart);
    AOut[i].CharEnd = next == starts.end() ? unitEnd : *next;
  }
}

// A word starts at a letter or digit that does not follow one.
bool StartsWord(std::u16string_view AText, int32_t AAt) {
  const auto length = static_cast<int32_t>(AText.size());
  UChar32 code = 0;
  int32_t at = AAt;
  U16_NEXT(AText.data(), at, length, code);
  if (!u_isalnum(code)) return false;
  if (AAt == 0) return true;
  UChar32 before = 0;
  at = AAt;
  U16_PREV(AText.data(), 0, at, before);
  return !u_isalnum(before);
}

void MarkBreaks(std::u16string_view AText, std::vector<TShapedCluster>& AClusters) {
  const std::vector<bool> lineBreaks = Boundaries(UBRK_LINE, AText);
  for (TShapedCluster& c : AClusters) {
    c.LineBreakOpportunity = lineBreaks[static_cast<size_t>(c.CharEnd)];
    c.IsWordStart = StartsWord(AText, c.CharStart);
  }
}

bool ShapeLocked(std::u16string_view AText, const TShapingFont& AFont, bool ABaseRTL,
                 std::vector<TShapedCluster>& AClusters) {
  hb_font_t* font = ShapingFont(AFont);
  if (!font) return false;
  const TCodePoints codes = DecodeUtf16(AText);
  std::vector<FriBidiLevel> levels;
  if (!ResolveLevels(codes.Codes, ABaseRTL, levels)) levels.assign(codes.Codes.size(), ABaseRTL ? 1 : 0);
  const std::vector<TShapeRun> runs = SplitRuns(codes.Codes, levels);
  const std::vector<bool> graphemes = GraphemeBoundaries(AText);
  std::unique_ptr<hb_buffer_t, decltype(&hb_buffer_destroy)> buffer(hb_buffer_create(), &hb_buffer_destroy);
  if (!hb_buffer_allocation_successful(buffer.get())) return false;
  const TShapeContext context{AText, codes, graphemes, font, buffer.get()};
  for (size_t r : VisualRunOrder(runs)) ShapeRun(context, runs[r], AClusters);
  double x = 0;
  for (TShapedCluster& c : AClusters) {
    c.VisualX = x;
    x += c.Width;
  }
  MarkBreaks(AText, AClusters);
  return true;
}
}  // namespace

bool ShapeParagraph(std::u16string_view AText, const TShapingFont& AFont, bool ABaseRTL,
                    std::vector<TShapedCluster>& AClusters) {
  AClusters.clear();
  if (!SaneFont(AFont) || AText.size() > static_cast<size_t>(INT32_MAX / 2)) return false;
  try {
    std::lock_guard<std::mutex> guard(ShapingLock);
    if (!ShapeLocked(AText, AFont, ABaseRTL, AClusters)) {
      AClusters.clear();
      return false;
    }
    return true;
  } catch (...) {
    AClusters.clear();
    return false;
  }
}

}  // namespace Quadrivon::Platform
