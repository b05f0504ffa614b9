#include "Quadrivon.Platform.TextShaping.hpp"

#include <fribidi.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ot.h>
#include <hb.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_map>

#include "Quadrivon.Platform.FontLookup.hpp"
#include "Quadrivon.Platform.Unicode.hpp"

namespace Quadrivon::Platform {

namespace {
// FreeType keeps the pixels per em in 16 bits.
constexpr double ShapingMaxPixelsPerEm = 65535.0;
// Open fonts kept at once; a layout uses one or two, a sheet a handful.
constexpr size_t MaxOpenFonts = 32;
// Code units of shaped pieces kept per font before the cache starts afresh (some tens of MB).
constexpr size_t MaxCachedUnits = size_t{1} << 21;

// One shaped glyph: the UTF-16 offset of its cluster (relative to the shaped piece) and its
// advance in 26.6 pixels.
struct TShapedGlyph {
  int32_t Cluster = 0;
  hb_position_t Advance = 0;
  hb_codepoint_t Glyph = 0;  // glyph index in the font file
  hb_position_t XOffset = 0;
  hb_position_t YOffset = 0;  // 26.6 pixels, upwards
};
using TGlyphList = std::vector<TShapedGlyph>;

// The key of a shaped piece in pieces that follow each other (see ShapeCached): looked up where
// the text stands, stored as the pieces joined.
struct TPieceKeyView {
  std::u16string_view Parts[4];
};

struct TPieceKeyHash {
  using is_transparent = void;
  static size_t Mix(size_t AHash, std::u16string_view APart) noexcept {
    for (const char16_t c : APart) AHash = (AHash ^ c) * 0x100000001B3ull;
    return AHash;
  }
  size_t operator()(const TPieceKeyView& AKey) const noexcept {
    size_t h = 0xCBF29CE484222325ull;
    for (const std::u16string_view part : AKey.Parts) h = Mix(h, part);
    return h;
  }
  size_t operator()(const std::u16string& AKey) const noexcept { return Mix(0xCBF29CE484222325ull, AKey); }
};

struct TPieceKeyEqual {
  using is_transparent = void;
  static bool Same(const TPieceKeyView& AView, std::u16string_view AKey) noexcept {
    for (const std::u16string_view part : AView.Parts) {
      if (AKey.substr(0, part.size()) != part) return false;
      AKey.remove_prefix(part.size());
    }
    return AKey.empty();
  }
  bool operator()(const TPieceKeyView& A, const std::u16string& B) const noexcept { return Same(A, B); }
  bool operator()(const std::u16string& A, const TPieceKeyView& B) const noexcept { return Same(B, A); }
  bool operator()(const std::u16string& A, const std::u16string& B) const noexcept { return A == B; }
};

// ---- fonts ----

// Parent is HarfBuzz's own OpenType font on the same file, scaled to 26.6 pixels; it gives
// unhinted advances, so Font is a sub-font whose advances are FreeType's light-hinted ones (kept
// per glyph), with every shaping rule of the parent applied on top.
struct TShapingFace {
  TFontFile File;
  FT_Face Face = nullptr;
  hb_font_t* Parent = nullptr;
  hb_font_t* Font = nullptr;
  std::unordered_map<hb_codepoint_t, hb_position_t> Advances;  // 26.6 pixels
  // Whether the text between blanks shapes the same alone as within its run: no substitution or
  // positioning rule of the font looks at the blank. Then runs are shaped a word at a time.
  bool WordsShapeAlone = false;
  std::unordered_map<std::u16string, TGlyphList, TPieceKeyHash, TPieceKeyEqual> Pieces;  // key: see ShapeCached
  size_t PieceUnits = 0;
  ~TShapingFace();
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

// Faces are kept per font file and size; names are resolved to files once.
using TFaceKey = std::tuple<std::string, int32_t, double, int32_t>;
using TNameKey = std::tuple<std::string, bool, bool>;

// Every thread shapes with faces of its own (FreeType faces and the hinted advances are not to be
// shared), so threads shape side by side. Opening and closing faces goes through the one FreeType
// library, which takes one thread at a time.
std::mutex FaceOpenLock;
// Raised by ClearShapedTextCache: every thread drops its cached pieces and lines when it next
// shapes.
std::atomic<uint64_t> PieceGeneration{0};

struct TShapingState {
  std::map<TFaceKey, std::unique_ptr<TShapingFace>> Faces;  // null entry: the font cannot be used
  std::map<TNameKey, TFontFile> NamedFiles;                 // empty Path: no font file
  uint64_t Generation = 0;
  // Kept between calls: allocating them per paragraph costs more than a short paragraph's shaping.
  hb_buffer_t* Buffer = hb_buffer_create();
  TGlyphList Glyphs;
  // The face found last, by the font asked for: texts one after another mostly ask for the same.
  struct TLastFace {
    bool Valid = false;
    TShapingFont Font;
    TShapingFace* Face = nullptr;
  } Last;
  TShapingState() = default;
  TShapingState(const TShapingState&) = delete;
  TShapingState& operator=(const TShapingState&) = delete;
  ~TShapingState() { hb_buffer_destroy(Buffer); }
};

TShapingState& State() {
  thread_local TShapingState state;
  return state;
}

TShapingFace::~TShapingFace() {
  if (Font) hb_font_destroy(Font);
  if (Parent) hb_font_destroy(Parent);
  if (Face) {
    std::lock_guard<std::mutex> guard(FaceOpenLock);
    FT_Done_Face(Face);
  }
}

FT_Library ShapingLibrary() {
  static FT_Library library = [] {
    FT_Library lib = nullptr;
    return FT_Init_FreeType(&lib) == 0 ? lib : nullptr;
  }();
  return library;
}

std::unique_ptr<TShapingFace> OpenShapingFace(const TFontFile& AFile, const TShapingFont& AFont) {
  const TFontFile& file = AFile;
  FT_Library library = ShapingLibrary();
  if (!library || file.Path.empty()) return nullptr;
  auto face = std::make_unique<TShapingFace>();
  face->File = file;
  FT_Error opened = 0;
  {
    std::lock_guard<std::mutex> guard(FaceOpenLock);
    opened = FT_New_Face(library, file.Path.c_str(), file.FaceIndex, &face->Face);
  }
  if (opened != 0) {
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

bool HasTable(hb_face_t* AFace, hb_tag_t ATag) {
  hb_blob_t* blob = hb_face_reference_table(AFace, ATag);
  const bool present = hb_blob_get_length(blob) > 0;
  hb_blob_destroy(blob);
  return present;
}

// Whether any lookup of the table (GSUB or GPOS) reads, writes or looks past AGlyph.
bool LookupsTouchGlyph(hb_face_t* AFace, hb_tag_t ATable, hb_codepoint_t AGlyph) {
  hb_set_t* lookups = hb_set_create();
  hb_set_t* glyphs = hb_set_create();
  hb_ot_layout_collect_lookups(AFace, ATable, nullptr, nullptr, nullptr, lookups);
  for (hb_codepoint_t lookup = HB_SET_VALUE_INVALID; hb_set_next(lookups, &lookup);)
    hb_ot_layout_lookup_collect_glyphs(AFace, ATable, lookup, glyphs, glyphs, glyphs, glyphs);
  const bool touched = hb_set_has(glyphs, AGlyph) || !hb_set_allocation_successful(glyphs);
  hb_set_destroy(glyphs);
  hb_set_destroy(lookups);
  return touched;
}

// Old-style kerning and AAT morphing are not looked into: fonts that rely on them are shaped a
// whole run at a time.
bool WordsShapeAlone(hb_font_t* AFont) {
  hb_face_t* face = hb_font_get_face(AFont);
  if (HasTable(face, HB_TAG('m', 'o', 'r', 'x')) || HasTable(face, HB_TAG('m', 'o', 'r', 't')) ||
      HasTable(face, HB_TAG('k', 'e', 'r', 'x')))
    return false;
  if (HasTable(face, HB_TAG('k', 'e', 'r', 'n')) && !hb_ot_layout_has_positioning(face)) return false;
  hb_codepoint_t space = 0;  // a font without a blank shapes it as glyph 0
  hb_font_get_nominal_glyph(AFont, u' ', &space);
  return !LookupsTouchGlyph(face, HB_OT_TAG_GSUB, space) && !LookupsTouchGlyph(face, HB_OT_TAG_GPOS, space);
}

// The calling thread's face; null when the font cannot be used. Faces are only dropped between
// paragraphs (see ShapeOnThisThread), so the pointer holds for the paragraph being shaped.
TShapingFace* ShapingFaceForFile(const TFontFile& AFile, const TShapingFont& AFont) {
  auto& faces = State().Faces;
  TFaceKey key{AFile.Path, AFile.FaceIndex, AFont.SizePt, AFont.DPI};
  if (const auto it = faces.find(key); it != faces.end()) return it->second.get();
  auto& slot = faces[std::move(key)];
  slot = OpenShapingFace(AFile, AFont);
  if (slot) slot->WordsShapeAlone = WordsShapeAlone(slot->Parent);
  return slot.get();
}

TShapingFace* ShapingFace(const TShapingFont& AFont) {
  auto& last = State().Last;
  if (last.Valid && last.Font.SizePt == AFont.SizePt && last.Font.DPI == AFont.DPI && last.Font.Bold == AFont.Bold &&
      last.Font.Italic == AFont.Italic && last.Font.Name == AFont.Name)
    return last.Face;
  auto& named = State().NamedFiles;
  TNameKey name{AFont.Name, AFont.Bold, AFont.Italic};
  auto it = named.find(name);
  if (it == named.end()) {
    TFontFile file;
    if (!FindFontFile(AFont.Name, AFont.Bold, AFont.Italic, file)) file = {};
    it = named.emplace(std::move(name), std::move(file)).first;
  }
  TShapingFace* const face = it->second.Path.empty() ? nullptr : ShapingFaceForFile(it->second, AFont);
  last = {true, AFont, face};
  return face;
}

bool SaneFont(const TShapingFont& AFont) {
  return std::isfinite(AFont.SizePt) && AFont.SizePt > 0 && AFont.DPI >= 1 &&
         AFont.SizePt * AFont.DPI / 72.0 <= ShapingMaxPixelsPerEm;
}

// ---- code points ----

struct TCodePoints {
  std::vector<FriBidiChar> Codes;
  std::vector<int32_t> UnitStart;  // one more entry than Codes: the text length
};

void DecodeUtf16(std::u16string_view AText, TCodePoints& ACodes) {
  ACodes.Codes.clear();
  ACodes.UnitStart.clear();
  ACodes.Codes.reserve(AText.size());
  ACodes.UnitStart.reserve(AText.size() + 1);
  for (size_t i = 0; i < AText.size();) {
    ACodes.UnitStart.push_back(static_cast<int32_t>(i));
    const char16_t unit = AText[i++];
    char32_t code = unit;
    if (unit >= 0xD800 && unit <= 0xDBFF && i < AText.size() && AText[i] >= 0xDC00 && AText[i] <= 0xDFFF)
      code = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (AText[i++] - 0xDC00);
    else if (unit >= 0xD800 && unit <= 0xDFFF) code = 0xFFFD;
    ACodes.Codes.push_back(code);
  }
  ACodes.UnitStart.push_back(static_cast<int32_t>(AText.size()));
}

// ---- ICU boundaries ----

struct TBreakDeleter {
  void operator()(UBreakIterator* B) const noexcept { ubrk_close(B); }
};
using TBreakPtr = std::unique_ptr<UBreakIterator, TBreakDeleter>;

// Boundaries of one kind as flags over the gaps 0..length; opening an iterator is costly, so each
// thread keeps one per kind.
void Boundaries(UBreakIteratorType AKind, std::u16string_view AText, std::vector<bool>& AFlags) {
  AFlags.assign(AText.size() + 1, false);
  thread_local std::map<int, TBreakPtr> iterators;
  UErrorCode status = U_ZERO_ERROR;
  TBreakPtr& it = iterators[static_cast<int>(AKind)];
  if (!it) it.reset(ubrk_open(AKind, "", nullptr, 0, &status));
  if (!it || U_FAILURE(status)) {
    it.reset();
    AFlags.assign(AText.size() + 1, true);  // no ICU data: every gap is a boundary
    return;
  }
  ubrk_setText(it.get(), reinterpret_cast<const UChar*>(AText.data()), static_cast<int32_t>(AText.size()), &status);
  if (U_FAILURE(status)) {
    AFlags.assign(AText.size() + 1, true);
    return;
  }
  for (int32_t b = ubrk_first(it.get()); b != UBRK_DONE; b = ubrk_next(it.get()))
    if (b >= 0 && static_cast<size_t>(b) <= AText.size()) AFlags[static_cast<size_t>(b)] = true;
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

// The embedding, override and isolate controls that wrap numbers and mixed-direction text are
// controls to the grapheme rules: a boundary on both sides, like every unit below U+0300 but CR.
bool AlwaysOwnGrapheme(char16_t AUnit) {
  return (AUnit < 0x0300 && AUnit != u'\r') || (AUnit >= 0x202A && AUnit <= 0x202E) ||
         (AUnit >= 0x2066 && AUnit <= 0x2069);
}

void GraphemeFlags(std::u16string_view AText, std::vector<bool>& AFlags) {
  if (!std::all_of(AText.begin(), AText.end(), AlwaysOwnGrapheme) &&
      std::any_of(AText.begin(), AText.end(), MayExtendGrapheme)) {
    Boundaries(UBRK_CHARACTER, AText, AFlags);
    return;
  }
  AFlags.assign(AText.size() + 1, true);
}

// ---- directional runs ----

struct TShapeRun {
  int32_t FirstCode = 0;  // code point indexes, end exclusive
  int32_t EndCode = 0;
  FriBidiLevel Level = 0;
  hb_script_t Script = HB_SCRIPT_COMMON;
  int32_t Font = 0;  // index into the paragraph's fonts: 0 the font asked for, then fallbacks
};

bool IsNeutralScript(hb_script_t AScript) {
  return AScript == HB_SCRIPT_COMMON || AScript == HB_SCRIPT_INHERITED || AScript == HB_SCRIPT_UNKNOWN;
}

// Runs of one level and one script. Neutral characters (blanks, digits, punctuation) take the
// script of the text before them in their level run, or of the first text after them, so that
// they never make a run of their own.
void SplitRuns(const std::vector<FriBidiChar>& ACodes, const std::vector<FriBidiLevel>& ALevels,
               const std::vector<int32_t>& AFonts, std::vector<TShapeRun>& ARuns) {
  hb_unicode_funcs_t* funcs = hb_unicode_funcs_get_default();
  ARuns.clear();
  for (size_t i = 0; i < ACodes.size();) {
    size_t end = i;
    while (end < ACodes.size() && ALevels[end] == ALevels[i]) ++end;
    size_t runStart = ARuns.size();
    for (size_t k = i; k < end; ++k) {
      const hb_script_t script = hb_unicode_script(funcs, ACodes[k]);
      const bool neutral = IsNeutralScript(script);
      const bool sameFont = ARuns.size() > runStart && ARuns.back().Font == AFonts[k];
      if (sameFont && (neutral || ARuns.back().Script == script)) {
        ARuns.back().EndCode = static_cast<int32_t>(k) + 1;
      } else if (sameFont && IsNeutralScript(ARuns.back().Script)) {
        ARuns.back().Script = script;  // leading neutrals join the first text after them
        ARuns.back().EndCode = static_cast<int32_t>(k) + 1;
      } else {
        ARuns.push_back({static_cast<int32_t>(k), static_cast<int32_t>(k) + 1, ALevels[i], script, AFonts[k]});
      }
    }
    i = end;
  }
}

// The runs in visual order: from the highest level down to the lowest odd one, every maximal
// sequence of runs at that level or above is reversed.
void VisualRunOrder(const std::vector<TShapeRun>& ARuns, std::vector<size_t>& AOrder) {
  AOrder.resize(ARuns.size());
  for (size_t i = 0; i < AOrder.size(); ++i) AOrder[i] = i;
  // Levels are small signed numbers; counted in int so that "no odd level" stays above all.
  int highest = 0, lowestOdd = 256;
  for (const TShapeRun& r : ARuns) {
    highest = std::max(highest, static_cast<int>(r.Level));
    if (r.Level % 2 == 1) lowestOdd = std::min(lowestOdd, static_cast<int>(r.Level));
  }
  for (int level = highest; level >= lowestOdd && level > 0; --level) {
    for (size_t i = 0; i < AOrder.size();) {
      if (ARuns[AOrder[i]].Level < level) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < AOrder.size() && ARuns[AOrder[j]].Level >= level) ++j;
      std::reverse(AOrder.begin() + static_cast<std::ptrdiff_t>(i), AOrder.begin() + static_cast<std::ptrdiff_t>(j));
      i = j;
    }
  }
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
  const std::vector<TShapingFace*>& Faces;  // by TShapeRun::Font
  hb_buffer_t* Buffer;
  TGlyphList& Glyphs;                         // scratch: the glyphs of the run being shaped
  std::vector<TPositionedGlyph>* Positioned;  // when asked for: every glyph placed, visual order
};

int32_t GraphemeStart(const std::vector<bool>& AGraphemes, int32_t AUnit, int32_t ARunStart) {
  while (AUnit > ARunStart && !AGraphemes[static_cast<size_t>(AUnit)]) --AUnit;
  return AUnit;
}

// Shapes code units [AStart, AEnd) with the rest of the paragraph as context and appends the
// glyphs in visual order, clusters relative to AStart.
void ShapePiece(const TShapeContext& AContext, const TShapeRun& ARun, int32_t AStart, int32_t AEnd, TGlyphList& AOut) {
  hb_buffer_t* buffer = AContext.Buffer;
  hb_buffer_clear_contents(buffer);
  hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(AContext.Text.data()),
                      static_cast<int>(AContext.Text.size()), static_cast<unsigned>(AStart), AEnd - AStart);
  hb_buffer_set_direction(buffer, ARun.Level % 2 == 1 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_set_script(buffer, ARun.Script);
  hb_buffer_set_language(buffer, hb_language_get_default());
  hb_shape(AContext.Faces[static_cast<size_t>(ARun.Font)]->Font, buffer, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
  for (unsigned g = 0; g < count; ++g)
    AOut.push_back({static_cast<int32_t>(infos[g].cluster) - AStart, positions[g].x_advance, infos[g].codepoint,
                    positions[g].x_offset, positions[g].y_offset});
}

// The context HarfBuzz sees beside a piece that can change its shaping: the joining of Arabic and
// similar scripts looks at the nearest code point that is not a mark or format character, so the
// neighbouring code units up to and including the first such one (at most the five code points
// HarfBuzz keeps).
std::u16string_view ShapingContext(std::u16string_view AText, int32_t AFrom, int ADirection) {
  constexpr int32_t MaxUnits = 10;
  int32_t at = AFrom;
  int32_t count = 0;
  while (count < MaxUnits && at >= 0 && static_cast<size_t>(at) < AText.size()) {
    ++count;
    if (!MayExtendGrapheme(AText[static_cast<size_t>(at)])) break;
    at += ADirection;
  }
  const int32_t start = ADirection < 0 ? AFrom - count + 1 : AFrom;
  return AText.substr(static_cast<size_t>(start), static_cast<size_t>(count));
}

// Shaped pieces (runs, or words where the font allows) are cached per font by everything that
// decides their shaping: direction, script, the text and its context.
void ShapeCached(const TShapeContext& AContext, const TShapeRun& ARun, int32_t AStart, int32_t AEnd) {
  const std::u16string_view text = AContext.Text;
  const std::u16string_view before = ShapingContext(text, AStart - 1, -1);
  const std::u16string_view after = ShapingContext(text, AEnd, 1);
  const auto script = static_cast<uint32_t>(ARun.Script);
  const char16_t head[] = {static_cast<char16_t>(ARun.Level % 2), static_cast<char16_t>(script >> 16),
                           static_cast<char16_t>(script & 0xFFFF), static_cast<char16_t>(before.size()),
                           static_cast<char16_t>(after.size())};
  const TPieceKeyView view{{std::u16string_view(head, std::size(head)), before, after,
                            text.substr(static_cast<size_t>(AStart), static_cast<size_t>(AEnd - AStart))}};
  TShapingFace& face = *AContext.Faces[static_cast<size_t>(ARun.Font)];
  auto it = face.Pieces.find(view);
  if (it == face.Pieces.end()) {
    std::u16string key;
    key.reserve(std::size(head) + before.size() + after.size() + view.Parts[3].size());
    for (const std::u16string_view part : view.Parts) key.append(part);
    if (face.PieceUnits > MaxCachedUnits) {
      face.Pieces.clear();
      face.PieceUnits = 0;
    }
    TGlyphList glyphs;
    ShapePiece(AContext, ARun, AStart, AEnd, glyphs);
    face.PieceUnits += key.size() + glyphs.size() * 4;
    it = face.Pieces.emplace(std::move(key), std::move(glyphs)).first;
  }
  const size_t first = AContext.Glyphs.size();
  AContext.Glyphs.insert(AContext.Glyphs.end(), it->second.begin(), it->second.end());
  for (size_t g = first; g < AContext.Glyphs.size(); ++g) AContext.Glyphs[g].Cluster += AStart;
}

// The glyphs of a run in visual order, clusters as paragraph offsets. Where the font never looks
// across a blank, the run is cut after each stretch of blanks so that words repeat in the cache;
// the pieces of a right-to-left run go right to left.
void ShapeRunGlyphs(const TShapeContext& AContext, const TShapeRun& ARun, int32_t AStart, int32_t AEnd) {
  AContext.Glyphs.clear();
  if (!AContext.Faces[static_cast<size_t>(ARun.Font)]->WordsShapeAlone) {
    ShapeCached(AContext, ARun, AStart, AEnd);
    return;
  }
  const std::u16string_view text = AContext.Text;
  const auto cut = [&](int32_t AAt) {
    return text[static_cast<size_t>(AAt) - 1] == u' ' && text[static_cast<size_t>(AAt)] != u' ' &&
           AContext.Graphemes[static_cast<size_t>(AAt)];
  };
  if (ARun.Level % 2 == 0) {
    for (int32_t start = AStart; start < AEnd;) {
      int32_t end = start + 1;
      while (end < AEnd && !cut(end)) ++end;
      ShapeCached(AContext, ARun, start, end);
      start = end;
    }
    return;
  }
  for (int32_t end = AEnd; end > AStart;) {
    int32_t start = end - 1;
    while (start > AStart && !cut(start)) --start;
    ShapeCached(AContext, ARun, start, end);
    end = start;
  }
}

// Appends the run's clusters in visual order, widths filled, VisualX left for the caller.
void ShapeRun(const TShapeContext& AContext, const TShapeRun& ARun, std::vector<TShapedCluster>& AOut) {
  const int32_t unitStart = AContext.Codes.UnitStart[static_cast<size_t>(ARun.FirstCode)];
  const int32_t unitEnd = AContext.Codes.UnitStart[static_cast<size_t>(ARun.EndCode)];
  const bool rtl = ARun.Level % 2 == 1;
  ShapeRunGlyphs(AContext, ARun, unitStart, unitEnd);
  const size_t first = AOut.size();
  if (AContext.Positioned) {
    double pen = 0;
    for (size_t i = 0; i < first; ++i) pen += AOut[i].Width;
    for (const TShapedGlyph& glyph : AContext.Glyphs) {
      AContext.Positioned->push_back(
          {glyph.Glyph, pen + glyph.XOffset / 64.0, -glyph.YOffset / 64.0, glyph.Cluster, ARun.Font});
      pen += glyph.Advance / 64.0;
    }
  }
  for (const TShapedGlyph& glyph : AContext.Glyphs) {
    const int32_t unit = std::clamp(glyph.Cluster, unitStart, unitEnd - 1);
    const int32_t key = GraphemeStart(AContext.Graphemes, unit, unitStart);
    if (AOut.size() == first || AOut.back().CharStart != key) {
      TShapedCluster c;
      c.CharStart = key;
      c.RTL = rtl;
      AOut.push_back(c);
    }
    AOut.back().Width += glyph.Advance / 64.0;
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
  thread_local std::vector<bool> lineBreaks;
  Boundaries(UBRK_LINE, AText, lineBreaks);
  for (TShapedCluster& c : AClusters) {
    c.LineBreakOpportunity = lineBreaks[static_cast<size_t>(c.CharEnd)];
    c.IsWordStart = StartsWord(AText, c.CharStart);
  }
}

bool Covers(TShapingFace* AFace, FriBidiChar ACode) {
  hb_codepoint_t glyph = 0;
  return hb_font_get_nominal_glyph(AFace->Font, ACode, &glyph) && glyph != 0;
}

// The font of every code point: the one asked for where it has the character; otherwise the
// fallback fontconfig names for it, added to AFaces. A mark, joiner or modifier stays with the
// font of the character before it, and a blank, digit or punctuation mark does too where that
// font has it, so that a word of a fallback script shapes as one run. A character no font has
// stays with the font asked for (its missing-glyph box).
void ChooseFonts(const TCodePoints& ACodes, const TShapingFont& AFont, std::vector<TShapingFace*>& AFaces,
                 std::vector<int32_t>& AFonts) {
  hb_unicode_funcs_t* funcs = hb_unicode_funcs_get_default();
  AFonts.assign(ACodes.Codes.size(), 0);
  for (size_t k = 0; k < ACodes.Codes.size(); ++k) {
    const FriBidiChar code = ACodes.Codes[k];
    const int32_t previous = k > 0 ? AFonts[k - 1] : 0;
    if (k > 0 && JoinsPreviousCharacter(code)) {
      AFonts[k] = previous;
      continue;
    }
    if (previous != 0 && IsNeutralScript(hb_unicode_script(funcs, code)) &&
        Covers(AFaces[static_cast<size_t>(previous)], code)) {
      AFonts[k] = previous;
      continue;
    }
    if (Covers(AFaces[0], code) || code < 0x20 || code > 0x10FFFF ||
        (code <= 0xFFFF && IsInvisibleFormatting(static_cast<char16_t>(code))))
      continue;
    TFontFile file;
    if (!FindFallbackFontFile(AFont.Name, AFont.Bold, code, file)) continue;
    for (size_t f = 1; f < AFaces.size() && AFonts[k] == 0; ++f)
      if (AFaces[f]->File.Path == file.Path && AFaces[f]->File.FaceIndex == file.FaceIndex)
        AFonts[k] = static_cast<int32_t>(f);
    if (AFonts[k] != 0) continue;
    TShapingFace* face = ShapingFaceForFile(file, AFont);
    if (!face || !Covers(face, code)) continue;
    AFaces.push_back(face);
    AFonts[k] = static_cast<int32_t>(AFaces.size() - 1);
  }
}

// What a paragraph is worked out in, reused from one paragraph to the next.
struct TShapeScratch {
  TCodePoints Codes;
  std::vector<FriBidiLevel> Levels;
  std::vector<TShapingFace*> Faces;
  std::vector<int32_t> Fonts;
  std::vector<TShapeRun> Runs;
  std::vector<bool> Graphemes;
  std::vector<size_t> Order;
};

bool ShapeOnThisThread(std::u16string_view AText, const TShapingFont& AFont, bool ABaseRTL,
                       std::vector<TShapedCluster>& AClusters, std::vector<TPositionedGlyph>* AGlyphs,
                       std::vector<TFontFile>* AFonts) {
  // Open faces are dropped only here, before any face of this paragraph is looked up.
  TShapingState& state = State();
  if (state.Faces.size() >= MaxOpenFonts) {
    state.Faces.clear();
    state.NamedFiles.clear();
    state.Last.Valid = false;
  }
  if (const uint64_t generation = PieceGeneration.load(std::memory_order_acquire); generation != state.Generation) {
    state.Generation = generation;
    for (auto& [key, open] : state.Faces)
      if (open) {
        open->Pieces.clear();
        open->PieceUnits = 0;
      }
  }
  TShapingFace* face = ShapingFace(AFont);
  if (!face) return false;
  // Kept between paragraphs, like the buffer: shaping never calls back into itself on a thread.
  thread_local TShapeScratch scratch;
  TCodePoints& codes = scratch.Codes;
  DecodeUtf16(AText, codes);
  std::vector<FriBidiLevel>& levels = scratch.Levels;
  // No character below U+0590 is right-to-left, an Arabic number or an embedding: a left-to-right
  // paragraph of them is at level 0 throughout.
  if (!ABaseRTL && std::all_of(AText.begin(), AText.end(), [](char16_t AUnit) { return AUnit < 0x0590; }))
    levels.assign(codes.Codes.size(), 0);
  else if (!ResolveLevels(codes.Codes, ABaseRTL, levels))
    levels.assign(codes.Codes.size(), ABaseRTL ? 1 : 0);
  std::vector<TShapingFace*>& faces = scratch.Faces;
  faces.assign(1, face);
  std::vector<int32_t>& fonts = scratch.Fonts;
  ChooseFonts(codes, AFont, faces, fonts);
  if (AFonts)
    for (TShapingFace* f : faces) AFonts->push_back(f->File);
  std::vector<TShapeRun>& runs = scratch.Runs;
  SplitRuns(codes.Codes, levels, fonts, runs);
  std::vector<bool>& graphemes = scratch.Graphemes;
  GraphemeFlags(AText, graphemes);
  hb_buffer_clear_contents(state.Buffer);
  if (!hb_buffer_allocation_successful(state.Buffer)) return false;
  const TShapeContext context{AText, codes, graphemes, faces, state.Buffer, state.Glyphs, AGlyphs};
  VisualRunOrder(runs, scratch.Order);
  for (size_t r : scratch.Order) ShapeRun(context, runs[r], AClusters);
  double x = 0;
  for (TShapedCluster& c : AClusters) {
    c.VisualX = x;
    x += c.Width;
  }
  MarkBreaks(AText, AClusters);
  return true;
}
}  // namespace

namespace {
bool ShapeGuarded(std::u16string_view AText, const TShapingFont& AFont, bool ABaseRTL,
                  std::vector<TShapedCluster>& AClusters, std::vector<TPositionedGlyph>* AGlyphs,
                  std::vector<TFontFile>* AFonts = nullptr) {
  AClusters.clear();
  if (AGlyphs) AGlyphs->clear();
  if (AFonts) AFonts->clear();
  if (!SaneFont(AFont) || AText.size() > static_cast<size_t>(INT32_MAX / 2)) return false;
  try {
    if (ShapeOnThisThread(AText, AFont, ABaseRTL, AClusters, AGlyphs, AFonts)) return true;
  } catch (...) {
  }
  AClusters.clear();
  if (AGlyphs) AGlyphs->clear();
  if (AFonts) AFonts->clear();
  return false;
}
}  // namespace

bool ShapeParagraph(std::u16string_view AText, const TShapingFont& AFont, bool ABaseRTL,
                    std::vector<TShapedCluster>& AClusters) {
  return ShapeGuarded(AText, AFont, ABaseRTL, AClusters, nullptr);
}

bool ShapeParagraphGlyphs(std::u16string_view AText, const TShapingFont& AFont, bool ABaseRTL,
                          std::vector<TShapedCluster>& AClusters, std::vector<TPositionedGlyph>& AGlyphs) {
  return ShapeGuarded(AText, AFont, ABaseRTL, AClusters, &AGlyphs);
}

bool ShapeParagraphGlyphs(std::u16string_view AText, const TShapingFont& AFont, bool ABaseRTL,
                          std::vector<TPositionedGlyph>& AGlyphs, double& AWidth) {
  std::vector<TShapedCluster> clusters;
  AWidth = 0;
  if (!ShapeGuarded(AText, AFont, ABaseRTL, clusters, &AGlyphs)) return false;
  if (!clusters.empty()) AWidth = clusters.back().VisualX + clusters.back().Width;
  return true;
}

namespace {

// Whole shaped lines, by font and text: a repaint draws the same short texts in many cells. A
// lookup hashes the font and the text where they stand; only a line stored copies them.
constexpr size_t MaxCachedLines = 4096;
constexpr size_t MaxCachedLineUnits = 256;

struct TLineKeyView {
  std::string_view Name;
  double SizePt;
  int32_t DPI;
  uint8_t Flags;
  std::u16string_view Text;
};

struct TLineKey {
  std::string Name;
  double SizePt;
  int32_t DPI;
  uint8_t Flags;
  std::u16string Text;
  operator TLineKeyView() const noexcept { return {Name, SizePt, DPI, Flags, Text}; }
};

struct TLineKeyHash {
  using is_transparent = void;
  size_t operator()(const TLineKeyView& AKey) const noexcept {
    size_t h = std::hash<std::u16string_view>()(AKey.Text);
    const auto mix = [&h](size_t AValue) { h ^= AValue + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
    mix(std::hash<std::string_view>()(AKey.Name));
    mix(std::hash<double>()(AKey.SizePt));
    mix(static_cast<size_t>(static_cast<uint32_t>(AKey.DPI)) << 3 | AKey.Flags);
    return h;
  }
  size_t operator()(const TLineKey& AKey) const noexcept { return (*this)(TLineKeyView(AKey)); }
};

struct TLineKeyEqual {
  using is_transparent = void;
  static bool Same(const TLineKeyView& A, const TLineKeyView& B) noexcept {
    return A.SizePt == B.SizePt && A.DPI == B.DPI && A.Flags == B.Flags && A.Text == B.Text && A.Name == B.Name;
  }
  bool operator()(const TLineKeyView& A, const TLineKey& B) const noexcept { return Same(A, B); }
  bool operator()(const TLineKey& A, const TLineKeyView& B) const noexcept { return Same(A, B); }
  bool operator()(const TLineKey& A, const TLineKey& B) const noexcept { return Same(A, B); }
};

// Every thread keeps lines of its own, as it keeps faces: threads painting side by side never
// wait for each other's lookups.
struct TLineCache {
  std::unordered_map<TLineKey, std::shared_ptr<const TShapedLine>, TLineKeyHash, TLineKeyEqual> Lines;
  uint64_t Generation = 0;
};

TLineCache& LinesOfThread() {
  thread_local TLineCache cache;
  if (const uint64_t generation = PieceGeneration.load(std::memory_order_acquire); generation != cache.Generation) {
    cache.Generation = generation;
    cache.Lines.clear();
  }
  return cache;
}

}  // namespace

std::shared_ptr<const TShapedLine> ShapeLineShared(std::u16string_view AText, const TShapingFont& AFont,
                                                   bool ABaseRTL) {
  const bool cached = !AText.empty() && AText.size() <= MaxCachedLineUnits;
  const TLineKeyView key{AFont.Name, AFont.SizePt, AFont.DPI,
                         static_cast<uint8_t>((AFont.Bold ? 1 : 0) | (AFont.Italic ? 2 : 0) | (ABaseRTL ? 4 : 0)),
                         AText};
  if (cached) {
    const TLineCache& cache = LinesOfThread();
    if (const auto it = cache.Lines.find(key); it != cache.Lines.end()) return it->second;
  }
  auto line = std::make_shared<TShapedLine>();
  if (!ShapeGuarded(AText, AFont, ABaseRTL, line->Clusters, &line->Glyphs, &line->Fonts)) return nullptr;
  if (!line->Clusters.empty()) line->Width = line->Clusters.back().VisualX + line->Clusters.back().Width;
  if (cached) {
    TLineKey stored{AFont.Name, AFont.SizePt, AFont.DPI, key.Flags, std::u16string(AText)};
    TLineCache& cache = LinesOfThread();
    if (cache.Lines.size() >= MaxCachedLines) cache.Lines.clear();
    cache.Lines.emplace(std::move(stored), line);
  }
  return line;
}

bool ShapeLine(std::u16string_view AText, const TShapingFont& AFont, bool ABaseRTL, TShapedLine& ALine) {
  const std::shared_ptr<const TShapedLine> line = ShapeLineShared(AText, AFont, ABaseRTL);
  if (!line) {
    ALine = {};
    return false;
  }
  ALine = *line;
  return true;
}

void LineBreakOpportunities(std::u16string_view AText, std::vector<bool>& ABreaks) {
  Boundaries(UBRK_LINE, AText, ABreaks);
  const auto blank = [](char16_t ACh) { return ACh == u' ' || ACh == u'\t' || ACh == 0x3000 || ACh == 0x00A0; };
  for (size_t i = 1; i + 1 <= AText.size(); ++i) {
    const char16_t ch = AText[i - 1];
    if ((ch == u'/' || ch == u'-' || ch == u'?' || ch == u'&') && i < AText.size() && !blank(AText[i]) && i >= 2 &&
        !blank(AText[i - 2]))
      ABreaks[i] = true;
  }
  if (!ABreaks.empty()) ABreaks.front() = ABreaks.back() = true;
}

void GraphemeBoundaries(std::u16string_view AText, std::vector<bool>& ABoundaries) {
  GraphemeFlags(AText, ABoundaries);
  // A surrogate pair is never cut, even where the text holds no other extending character.
  for (size_t i = 1; i < AText.size(); ++i)
    if (AText[i] >= 0xDC00 && AText[i] <= 0xDFFF && AText[i - 1] >= 0xD800 && AText[i - 1] <= 0xDBFF)
      ABoundaries[i] = false;
}

void ClearShapedTextCache() { PieceGeneration.fetch_add(1, std::memory_order_acq_rel); }

}  // namespace Quadrivon::Platform
