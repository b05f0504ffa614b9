#include "Quadrivon.IO.Pdf.Fonts.hpp"

#include <hb-subset.h>
#include <hb.h>

#include <algorithm>

#include "Quadrivon.Platform.FontLookup.hpp"

namespace Quadrivon {

namespace {

// The family that replaces a font whose outlines cannot be embedded as TrueType.
constexpr const char* kReplacementFamily = "DejaVu Sans";

bool HasTrueTypeOutlines(const std::string& APath, int32_t AIndex) {
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(APath.c_str());
  if (!blob) return false;
  hb_face_t* face = hb_face_create(blob, static_cast<unsigned>(std::max(0, AIndex)));
  hb_blob_t* glyf = hb_face_reference_table(face, HB_TAG('g', 'l', 'y', 'f'));
  const bool ok = hb_blob_get_length(glyf) > 0 && hb_face_get_glyph_count(face) > 0;
  hb_blob_destroy(glyf);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return ok;
}

std::string SanitizePostScriptName(const std::string& AName) {
  std::string out;
  for (unsigned char ch : AName)
    if ((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '-')
      out += static_cast<char>(ch);
  return out.empty() ? std::string("Font") : out;
}

}  // namespace

struct TPdfFontFace::THb {
  hb_blob_t* Blob = nullptr;
  hb_face_t* Face = nullptr;
  hb_font_t* Font = nullptr;
  unsigned Upem = 1000;
  ~THb() {
    if (Font) hb_font_destroy(Font);
    if (Face) hb_face_destroy(Face);
    if (Blob) hb_blob_destroy(Blob);
  }
};

TPdfFontFace::TPdfFontFace(TPdfWriter& AWriter, std::string AShapingName, bool ABold, std::string APath,
                           int32_t AFaceIndex)
    : FWriter(AWriter),
      FShapingName(std::move(AShapingName)),
      FBold(ABold),
      FPath(std::move(APath)),
      FFaceIndex(std::max(0, AFaceIndex)),
      FHb(std::make_unique<THb>()) {
  FHb->Blob = hb_blob_create_from_file(FPath.c_str());
  FHb->Face = hb_face_create(FHb->Blob, static_cast<unsigned>(FFaceIndex));
  FHb->Upem = std::max(1u, hb_face_get_upem(FHb->Face));
  FHb->Font = hb_font_create(FHb->Face);
  hb_font_set_scale(FHb->Font, static_cast<int>(FHb->Upem), static_cast<int>(FHb->Upem));
  FResourceName = FWriter.AllocFontResourceName();
  FType0Obj = FWriter.AllocObject();
  FWriter.RegisterFont(FResourceName, FType0Obj);
}

TPdfFontFace::~TPdfFontFace() = default;

double TPdfFontFace::GlyphAdvance1000(uint32_t AGlyph) const {
  return hb_font_get_glyph_h_advance(FHb->Font, AGlyph) * 1000.0 / FHb->Upem;
}

void TPdfFontFace::UseGlyph(uint32_t AGlyph, std::u16string_view AText) {
  // Every glyph written is kept, text or not, so that its width goes into /W: a reader advances
  // a glyph missing there by the default width of a whole em.
  auto [it, added] = FUsedGlyphs.try_emplace(AGlyph, std::u16string(AText));
  if (!added && it->second.empty() && !AText.empty()) it->second = std::u16string(AText);
}

void TPdfFontFace::FinalizeObjects() {
  if (FFinalized) return;
  FFinalized = true;
  const int32_t cidObj = FWriter.AllocObject();
  const int32_t descObj = FWriter.AllocObject();
  const int32_t fileObj = FWriter.AllocObject();
  const int32_t toUnicodeObj = FWriter.AllocObject();

  // The subset keeps glyph indexes, so the shaped glyph numbers stay valid as CIDs.
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  std::string data;
  if (input) {
    hb_set_t* glyphs = hb_subset_input_glyph_set(input);
    hb_set_add(glyphs, 0);
    for (const auto& [g, text] : FUsedGlyphs) hb_set_add(glyphs, g);
    hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_RETAIN_GIDS);
    if (hb_face_t* subset = hb_subset_or_fail(FHb->Face, input)) {
      hb_blob_t* blob = hb_face_reference_blob(subset);
      unsigned length = 0;
      const char* bytes = hb_blob_get_data(blob, &length);
      if (bytes && length > 0) data.assign(bytes, length);
      hb_blob_destroy(blob);
      hb_face_destroy(subset);
    }
    hb_subset_input_destroy(input);
  }
  if (data.empty()) {
    // The subsetter failed: the face's own bytes when the file holds one face only.
    unsigned length = 0;
    hb_blob_t* whole = hb_face_reference_blob(FHb->Face);
    const char* bytes = hb_blob_get_data(whole, &length);
    if (bytes && length > 0 && hb_face_count(FHb->Blob) <= 1) data.assign(bytes, length);
    hb_blob_destroy(whole);
  }

  char family[256] = {0};
  unsigned familyLength = sizeof(family);
  hb_ot_name_get_utf8(FHb->Face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &familyLength, family);
  std::string psName = SanitizePostScriptName(family[0] ? std::string(family) : FShapingName + (FBold ? "-Bold" : ""));
  // A six-letter subset tag derived from the resource name keeps names distinct per document.
  std::string tag = "QDVAAA";
  const std::string num = FResourceName.substr(1);
  for (size_t i = 0; i < num.size() && i < 3; ++i)
    tag[3 + i] = static_cast<char>('A' + (num[num.size() - 1 - i] - '0'));
  psName = tag + "+" + psName;

  hb_font_extents_t extents{};
  hb_font_get_h_extents(FHb->Font, &extents);
  const double scale = 1000.0 / FHb->Upem;
  const double ascent = extents.ascender * scale, descent = extents.descender * scale;
  hb_position_t capHeight = 0;
  if (!hb_ot_metrics_get_position(FHb->Font, HB_OT_METRICS_TAG_CAP_HEIGHT, &capHeight))
    capHeight = extents.ascender * 7 / 10;

  std::string widths;
  for (const auto& [g, text] : FUsedGlyphs) widths += std::to_string(g) + " [" + PdfNum(GlyphAdvance1000(g)) + "] ";

  FWriter.WriteDictionaryObject(FType0Obj, "<< /Type /Font /Subtype /Type0 /BaseFont /" + EscapePdfName(psName) +
                                               " /Encoding /Identity-H /DescendantFonts [" + std::to_string(cidObj) +
                                               " 0 R] /ToUnicode " + std::to_string(toUnicodeObj) + " 0 R >>");
  FWriter.WriteDictionaryObject(cidObj, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + EscapePdfName(psName) +
                                            " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                                            " /FontDescriptor " +
                                            std::to_string(descObj) + " 0 R /DW 1000 /W [" + widths +
                                            "] /CIDToGIDMap /Identity >>");
  FWriter.WriteDictionaryObject(
      descObj, "<< /Type /FontDescriptor /FontName /" + EscapePdfName(psName) + " /Flags 32 /FontBBox [-1000 " +
                   PdfNum(descent) + " 2000 " + PdfNum(ascent) + "] /ItalicAngle 0 /Ascent " + PdfNum(ascent) +
                   " /Descent " + PdfNum(descent) + " /CapHeight " + PdfNum(capHeight * scale) +
                   " /StemV 80 /FontFile2 " + std::to_string(fileObj) + " 0 R >>");
  FWriter.WriteStreamObject(fileObj, "/Length1 " + std::to_string(data.size()), data);

  std::string cmap =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  std::vector<std::pair<uint32_t, const std::u16string*>> entries;
  for (const auto& [g, text] : FUsedGlyphs)
    if (g <= 0xFFFF && !text.empty()) entries.emplace_back(g, &text);
  for (size_t i = 0; i < entries.size(); i += 100) {
    const size_t n = std::min<size_t>(100, entries.size() - i);
    cmap += std::to_string(n) + " beginbfchar\n";
    for (size_t k = i; k < i + n; ++k) {
      std::string units;
      for (char16_t ch : *entries[k].second) units += PdfHex4(ch);
      cmap += "<" + PdfHex4(entries[k].first) + "> <" + units + ">\n";
    }
    cmap += "endbfchar\n";
  }
  cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  FWriter.WriteStreamObject(toUnicodeObj, "", cmap);
}

TPdfFontFace* TPdfFontCache::GetFace(const std::string& AFontName, bool ABold) {
  const std::string nameKey = AFontName + (ABold ? "|1" : "|0");
  if (auto it = FByName.find(nameKey); it != FByName.end()) return it->second;
  std::string shapingName = AFontName.empty() ? std::string("Calibri") : AFontName;
  Platform::TFontFile file;
  bool found = Platform::FindFontFile(shapingName, ABold, file);
  if (!found || !HasTrueTypeOutlines(file.Path, file.FaceIndex)) {
    shapingName = kReplacementFamily;
    found = Platform::FindFontFile(shapingName, ABold, file) && HasTrueTypeOutlines(file.Path, file.FaceIndex);
  }
  TPdfFontFace* face = nullptr;
  if (found) {
    const std::string fileKey = file.Path + "#" + std::to_string(file.FaceIndex) + (ABold ? "|1" : "|0");
    auto& slot = FFaces[fileKey];
    if (!slot) slot = std::make_unique<TPdfFontFace>(FWriter, shapingName, ABold, file.Path, file.FaceIndex);
    face = slot.get();
  }
  FByName[nameKey] = face;
  return face;
}

TPdfFontFace* TPdfFontCache::GetFaceForFile(const Platform::TFontFile& AFile, bool ABold) {
  if (AFile.Path.empty()) return nullptr;
  const std::string fileKey = AFile.Path + "#" + std::to_string(AFile.FaceIndex) + (ABold ? "|1" : "|0");
  if (auto it = FFaces.find(fileKey); it != FFaces.end()) return it->second.get();
  const std::string outlinesKey = AFile.Path + "#" + std::to_string(AFile.FaceIndex);
  auto known = FEmbeddable.find(outlinesKey);
  if (known == FEmbeddable.end())
    known = FEmbeddable.emplace(outlinesKey, HasTrueTypeOutlines(AFile.Path, AFile.FaceIndex)).first;
  if (!known->second) return nullptr;
  auto& slot = FFaces[fileKey];
  slot = std::make_unique<TPdfFontFace>(FWriter, AFile.Family.empty() ? std::string("Font") : AFile.Family, ABold,
                                        AFile.Path, AFile.FaceIndex);
  return slot.get();
}

void TPdfFontCache::FinalizeAll() {
  for (auto& [key, face] : FFaces) face->FinalizeObjects();
}

}  // namespace Quadrivon
