/*
 * Turns font files into embedded PDF fonts. A request by family name or by file goes through a
 * cache that checks, once per file and face index, whether the outlines can be embedded, and hands
 * out one shared face per file. Callers register a face, which reserves its resource name and
 * object number, and note the glyphs they set. Only when FinalizeAll runs is the font subset to
 * those glyphs and written with its widths and glyph-to-text map. Face lookups are guarded by a
 * mutex; registering, noting glyphs and finalizing are not.
 */
#include "Quadrivon.IO.Pdf.Fonts.hpp"

#include <hb-subset.h>
#include <hb.h>

#include <algorithm>

#include "Quadrivon.Platform.FontLookup.hpp"

namespace Quadrivon {

namespace {

// The family that replaces a font whose outlines cannot be embedded.
constexpr const char* kReplacementFamily = "DejaVu Sans";

// Big-endian: the bytes 01 02 give 258. Callers pass sizes of 1 to 4, which fit the result, and
// check the bounds first.
uint32_t ReadOffset(const uint8_t* AData, int32_t ASize) {
  uint32_t value = 0;
  for (int32_t i = 0; i < ASize; ++i) value = value << 8 | AData[i];
  return value;
}

// The data of the first entry of the CFF INDEX at AAt, and where the INDEX ends; false when the
// INDEX runs past the table.
bool CffIndex(const uint8_t* AData, size_t ALength, size_t AAt, size_t& AFirst, size_t& AFirstEnd, size_t& AEnd) {
  if (AAt + 2 > ALength) return false;
  const uint32_t count = ReadOffset(AData + AAt, 2);
  // An empty INDEX is its count alone, without offset size or offsets.
  if (count == 0) {
    AFirst = AFirstEnd = AEnd = AAt + 2;
    return true;
  }
  if (AAt + 3 > ALength) return false;
  const int32_t offSize = AData[AAt + 2];
  if (offSize < 1 || offSize > 4) return false;
  const size_t offsets = AAt + 3;
  if (offsets + (static_cast<size_t>(count) + 1) * static_cast<size_t>(offSize) > ALength) return false;
  // Offsets count from the byte before the data, hence the - 1. With AAt 4, one entry and one-byte
  // offsets, the offsets sit at 7 and 8, base is 8, and the first offset, 1, leads to byte 9.
  const size_t base = offsets + (static_cast<size_t>(count) + 1) * static_cast<size_t>(offSize) - 1;
  AFirst = base + ReadOffset(AData + offsets, offSize);
  AFirstEnd = base + ReadOffset(AData + offsets + offSize, offSize);
  AEnd = base + ReadOffset(AData + offsets + static_cast<size_t>(count) * static_cast<size_t>(offSize), offSize);
  // The offsets come from the file, so their order and end are checked before a caller reads
  // through them.
  return AFirst <= AFirstEnd && AFirstEnd <= AEnd && AEnd <= ALength;
}

// Whether a CFF table is a plain (name-keyed) font: its glyphs are then reached by glyph index,
// as the CIDs of an embedded CFF font without CIDFont operators are. A CID-keyed font (its top
// DICT has the ROS operator) or a table that does not read gives false.
bool IsNameKeyedCff(const uint8_t* AData, size_t ALength) {
  if (ALength < 4 || AData[0] != 1) return false;
  size_t first = 0, firstEnd = 0, end = 0;
  if (!CffIndex(AData, ALength, AData[2], first, firstEnd, end)) return false;  // names
  if (!CffIndex(AData, ALength, end, first, firstEnd, end)) return false;       // top DICTs
  // Walks the first top DICT token by token. The bytes of a number have to be skipped with its
  // prefix, or a 12 followed by 30 inside one would pass for ROS.
  for (size_t i = first; i < firstEnd;) {
    const uint8_t b = AData[i++];
    if (b == 12) {
      if (i < firstEnd && AData[i] == 30) return false;  // ROS
      ++i;
    } else if (b == 28) {
      i += 2;
    } else if (b == 29) {
      i += 4;
    } else if (b == 30) {
      while (i < firstEnd && (AData[i] & 0x0F) != 0x0F && (AData[i] >> 4) != 0x0F) ++i;
      // The loop stops on the byte holding an F nibble, which ends a real number; this steps past
      // it. For hex 1E E2 A2 5F (-2.25) it stops on 5F.
      ++i;
    } else if (b >= 247 && b <= 254) {
      ++i;
    }
  }
  return true;
}

// The tables decide, glyf before CFF. An unreadable face counts no glyphs and gives poNone, as
// does one with neither table.
TPdfOutlines OutlinesOf(hb_face_t* AFace) {
  if (hb_face_get_glyph_count(AFace) == 0) return poNone;
  hb_blob_t* glyf = hb_face_reference_table(AFace, HB_TAG('g', 'l', 'y', 'f'));
  const bool trueType = hb_blob_get_length(glyf) > 0;
  hb_blob_destroy(glyf);
  if (trueType) return poTrueType;
  hb_blob_t* cff = hb_face_reference_table(AFace, HB_TAG('C', 'F', 'F', ' '));
  unsigned length = 0;
  const char* data = hb_blob_get_data(cff, &length);
  // Worked out before the blob is released, since data points into it.
  const bool plain = data && IsNameKeyedCff(reinterpret_cast<const uint8_t*>(data), length);
  hb_blob_destroy(cff);
  return plain ? poCff : poNone;
}

// A file that cannot be opened gives poNone; a negative index means the first face.
TPdfOutlines OutlinesOf(const std::string& APath, int32_t AIndex) {
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(APath.c_str());
  if (!blob) return poNone;
  hb_face_t* face = hb_face_create(blob, static_cast<unsigned>(std::max(0, AIndex)));
  const TPdfOutlines outlines = OutlinesOf(face);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
  return outlines;
}

// Spaces and delimiters would break a PostScript name: "DejaVu Sans" becomes "DejaVuSans". A name
// with no ASCII letter, digit or hyphen becomes "Font".
std::string SanitizePostScriptName(const std::string& AName) {
  std::string out;
  for (unsigned char ch : AName)
    if ((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '-')
      out += static_cast<char>(ch);
  return out.empty() ? std::string("Font") : out;
}

}  // namespace

// The HarfBuzz objects of one face, released together with it.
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

TPdfFontFace::TPdfFontFace(TPdfWriter& AWriter, std::string AShapingName, bool ABold, bool AItalic, std::string APath,
                           int32_t AFaceIndex, TPdfOutlines AOutlines)
    : FWriter(AWriter),
      FShapingName(std::move(AShapingName)),
      FBold(ABold),
      FItalic(AItalic),
      FOutlines(AOutlines),
      FPath(std::move(APath)),
      FFaceIndex(std::max(0, AFaceIndex)),
      FHb(std::make_unique<THb>()) {
  FHb->Blob = hb_blob_create_from_file(FPath.c_str());
  FHb->Face = hb_face_create(FHb->Blob, static_cast<unsigned>(FFaceIndex));
  // At least 1, because widths and metrics are divided by it.
  FHb->Upem = std::max(1u, hb_face_get_upem(FHb->Face));
  FHb->Font = hb_font_create(FHb->Face);
  // With the scale equal to the units per em, HarfBuzz answers in font units, which the methods
  // below turn into thousandths of an em.
  hb_font_set_scale(FHb->Font, static_cast<int>(FHb->Upem), static_cast<int>(FHb->Upem));
  // Fixed from here on, so threads sharing the face can read the font at once.
  hb_font_make_immutable(FHb->Font);
}

// Reserves the name and object number so that content can refer to the font before it is written;
// FinalizeObjects fills the object. The first call settles them and the bold flag, later ones
// change nothing.
void TPdfFontFace::Register(bool ABold) {
  if (Registered()) return;
  FBold = ABold;
  FResourceName = FWriter.AllocFontResourceName();
  FType0Obj = FWriter.AllocObject();
  FWriter.RegisterFont(FResourceName, FType0Obj);
}

// Defined here, where THb is complete, as deleting it requires.
TPdfFontFace::~TPdfFontFace() = default;

double TPdfFontFace::GlyphAdvance1000(uint32_t AGlyph) const {
  // 1024 units in a face of 2048 units per em give 500.
  return hb_font_get_glyph_h_advance(FHb->Font, AGlyph) * 1000.0 / FHb->Upem;
}

// The first non-empty text stays: a glyph noted with no text, then "fi", then "f" maps to "fi".
// The lower_bound result serves as the hint, which saves a second search on insertion.
void UsePdfGlyph(std::map<uint32_t, std::u16string>& AGlyphs, uint32_t AGlyph, std::u16string_view AText) {
  const auto it = AGlyphs.lower_bound(AGlyph);
  if (it == AGlyphs.end() || it->first != AGlyph) AGlyphs.emplace_hint(it, AGlyph, std::u16string(AText));
  else if (it->second.empty() && !AText.empty()) it->second = std::u16string(AText);
}

void TPdfFontFace::UseGlyph(uint32_t AGlyph, std::u16string_view AText) {
  // Every glyph written is kept, text or not, so that its width goes into /W: a reader advances
  // a glyph missing there by the default width of a whole em.
  UsePdfGlyph(FUsedGlyphs, AGlyph, AText);
}

// Runs once; glyphs noted afterwards no longer reach the file, so the pages using the face have to
// be done before.
void TPdfFontFace::FinalizeObjects() {
  if (FFinalized) return;
  FFinalized = true;
  Register(FBold);
  const int32_t cidObj = FWriter.AllocObject();
  const int32_t descObj = FWriter.AllocObject();
  const int32_t fileObj = FWriter.AllocObject();
  const int32_t toUnicodeObj = FWriter.AllocObject();

  // The subset keeps glyph indexes, so the shaped glyph numbers stay valid as CIDs.
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  std::string data;
  if (input) {
    hb_set_t* glyphs = hb_subset_input_glyph_set(input);
    // Glyph 0 (.notdef) is the one a font must have, whether or not a page set it.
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
    // The bytes of a collection hold several faces, and an embedded font program can be only one.
    if (bytes && length > 0 && hb_face_count(FHb->Blob) <= 1) data.assign(bytes, length);
    hb_blob_destroy(whole);
  }
  if (FOutlines == poCff && !data.empty()) {
    // The bare CFF program of the (subset) font.
    hb_blob_t* file =
        hb_blob_create(data.data(), static_cast<unsigned>(data.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* face = hb_face_create(file, 0);
    hb_blob_t* table = hb_face_reference_table(face, HB_TAG('C', 'F', 'F', ' '));
    unsigned length = 0;
    const char* bytes = hb_blob_get_data(table, &length);
    // Copied before the blobs go, and moved into data only after them, because file points
    // straight into the memory of data.
    std::string cff = bytes && length > 0 ? std::string(bytes, length) : std::string();
    hb_blob_destroy(table);
    hb_face_destroy(face);
    hb_blob_destroy(file);
    data = std::move(cff);
  }

  char family[256] = {0};
  unsigned familyLength = sizeof(family);
  hb_ot_name_get_utf8(FHb->Face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &familyLength, family);
  std::string psName = SanitizePostScriptName(family[0] ? std::string(family) : FShapingName + (FBold ? "-Bold" : ""));
  // A six-letter subset tag derived from the resource name keeps names distinct per document.
  std::string tag = "QDVAAA";
  // Skips the leading letter and maps up to three digits, the last first: a name such as F12 gives
  // C, then B, and the tag QDVCBA.
  const std::string num = FResourceName.substr(1);
  for (size_t i = 0; i < num.size() && i < 3; ++i)
    tag[3 + i] = static_cast<char>('A' + (num[num.size() - 1 - i] - '0'));
  psName = tag + "+" + psName;

  hb_font_extents_t extents{};
  hb_font_get_h_extents(FHb->Font, &extents);
  const double scale = 1000.0 / FHb->Upem;
  const double ascent = extents.ascender * scale, descent = extents.descender * scale;
  hb_position_t capHeight = 0;
  // Without a declared cap height, 70 % of the ascender stands in, still in font units; it is
  // scaled when written.
  if (!hb_ot_metrics_get_position(FHb->Font, HB_OT_METRICS_TAG_CAP_HEIGHT, &capHeight))
    capHeight = extents.ascender * 7 / 10;

  // The italic angle the face declares (post table), counter-clockwise from vertical.
  const double italicAngle = FItalic ? hb_style_get_value(FHb->Font, HB_STYLE_TAG_SLANT_ANGLE) : 0.0;
  int32_t flags = 32;  // non-symbolic
  if (FItalic) flags |= 64;
  const bool cff = FOutlines == poCff;

  std::string widths;
  // One /W entry per glyph, in ascending order: glyph 36 of width 600 gives "36 [600]".
  for (const auto& [g, text] : FUsedGlyphs) widths += std::to_string(g) + " [" + PdfNum(GlyphAdvance1000(g)) + "] ";

  // Identity-H reads each two-byte code in the content as a CID, and the CIDs here are the glyph
  // indexes.
  FWriter.WriteDictionaryObject(FType0Obj, "<< /Type /Font /Subtype /Type0 /BaseFont /" + EscapePdfName(psName) +
                                               " /Encoding /Identity-H /DescendantFonts [" + std::to_string(cidObj) +
                                               " 0 R] /ToUnicode " + std::to_string(toUnicodeObj) + " 0 R >>");
  // CIDToGIDMap belongs to TrueType only. In a name-keyed CFF the CID is taken as the glyph index
  // directly, which is why OutlinesOf turns CID-keyed fonts away.
  FWriter.WriteDictionaryObject(cidObj, std::string("<< /Type /Font /Subtype ") +
                                            (cff ? "/CIDFontType0" : "/CIDFontType2") + " /BaseFont /" +
                                            EscapePdfName(psName) +
                                            " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                                            " /FontDescriptor " +
                                            std::to_string(descObj) + " 0 R /DW 1000 /W [" + widths + "]" +
                                            (cff ? "" : " /CIDToGIDMap /Identity") + " >>");
  // The box is a fixed -1000 to 2000 across, with the face's ascent and descent as its height; it
  // is not measured from the glyphs.
  FWriter.WriteDictionaryObject(
      descObj, "<< /Type /FontDescriptor /FontName /" + EscapePdfName(psName) + " /Flags " + std::to_string(flags) +
                   " /FontBBox [-1000 " + PdfNum(descent) + " 2000 " + PdfNum(ascent) + "] /ItalicAngle " +
                   PdfNum(italicAngle) + " /Ascent " + PdfNum(ascent) + " /Descent " + PdfNum(descent) +
                   " /CapHeight " + PdfNum(capHeight * scale) + " /StemV 80 " + (cff ? "/FontFile3 " : "/FontFile2 ") +
                   std::to_string(fileObj) + " 0 R >>");
  FWriter.WriteStreamObject(fileObj, cff ? "/Subtype /CIDFontType0C" : "/Length1 " + std::to_string(data.size()), data);

  std::string cmap =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  // The pointers lead into FUsedGlyphs, which must not change until they are used. Glyphs without
  // text have a width but no mapping, and indexes above FFFF lie outside the code range declared
  // above.
  std::vector<std::pair<uint32_t, const std::u16string*>> entries;
  for (const auto& [g, text] : FUsedGlyphs)
    if (g <= 0xFFFF && !text.empty()) entries.emplace_back(g, &text);
  // A bfchar block may hold at most 100 entries: 250 are written as 100, 100 and 50.
  for (size_t i = 0; i < entries.size(); i += 100) {
    const size_t n = std::min<size_t>(100, entries.size() - i);
    cmap += std::to_string(n) + " beginbfchar\n";
    for (size_t k = i; k < i + n; ++k) {
      // A longer text never reaches here from the canvas; cut anyway, never inside a pair.
      std::u16string_view text = *entries[k].second;
      if (text.size() > MaxPdfGlyphTextUnits) {
        text = text.substr(0, MaxPdfGlyphTextUnits);
        if (text.back() >= 0xD800 && text.back() <= 0xDBFF) text.remove_suffix(1);
      }
      std::string units;
      for (char16_t ch : text) units += PdfHex4(ch);
      // Both sides are hex, the text in UTF-16 units: glyph 36 standing for "A" gives 0024 and
      // 0041.
      cmap += "<" + PdfHex4(entries[k].first) + "> <" + units + ">\n";
    }
    cmap += "endbfchar\n";
  }
  cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  FWriter.WriteStreamObject(toUnicodeObj, "", cmap);
}

// poNone is remembered too, so an unusable file is opened only once. FOutlines has no lock of its
// own; the Get methods hold FLock around this.
TPdfOutlines TPdfFontCache::OutlinesOf(const Platform::TFontFile& AFile) {
  const std::string key = AFile.Path + "#" + std::to_string(AFile.FaceIndex);
  auto known = FOutlines.find(key);
  if (known == FOutlines.end())
    known = FOutlines.emplace(key, Quadrivon::OutlinesOf(AFile.Path, AFile.FaceIndex)).first;
  return known->second;
}

TPdfFontFace* TPdfFontCache::GetFace(const std::string& AFontName, bool ABold, bool AItalic) {
  std::lock_guard<std::mutex> guard(FLock);
  return FindFace(AFontName, ABold, AItalic);
}

// Expects FLock to be held. The mutex is not recursive, so this calls FindFaceForFile and not
// GetFaceForFile, which would lock again.
TPdfFontFace* TPdfFontCache::FindFace(const std::string& AFontName, bool ABold, bool AItalic) {
  // Bold "Arial" gives "Arial|10". The key keeps the name as asked, so an empty one is stored
  // apart from "Calibri" though it finds the same font.
  const std::string nameKey = AFontName + (ABold ? "|1" : "|0") + (AItalic ? "1" : "0");
  if (auto it = FByName.find(nameKey); it != FByName.end()) return it->second;
  std::string shapingName = AFontName.empty() ? std::string("Calibri") : AFontName;
  Platform::TFontFile file;
  bool found = Platform::FindFontFile(shapingName, ABold, AItalic, file);
  if (!found || OutlinesOf(file) == poNone) {
    shapingName = kReplacementFamily;
    found = Platform::FindFontFile(shapingName, ABold, AItalic, file) && OutlinesOf(file) != poNone;
  }
  // Faces are shared by file: text is shaped under the family name of the file, which finds it again.
  TPdfFontFace* face = found && !file.Path.empty() ? FindFaceForFile(file, ABold) : nullptr;
  // A null answer is stored as well, so a failed search is not repeated.
  FByName[nameKey] = face;
  return face;
}

TPdfFontFace* TPdfFontCache::GetFaceForFile(const Platform::TFontFile& AFile, bool ABold) {
  if (AFile.Path.empty()) return nullptr;
  std::lock_guard<std::mutex> guard(FLock);
  return FindFaceForFile(AFile, ABold);
}

// Expects FLock to be held. The first request for a file settles the shaping name and italic flag;
// ABold of later ones is ignored here, and Register sets the final value.
TPdfFontFace* TPdfFontCache::FindFaceForFile(const Platform::TFontFile& AFile, bool ABold) {
  const std::string fileKey = AFile.Path + "#" + std::to_string(AFile.FaceIndex);
  if (auto it = FFaces.find(fileKey); it != FFaces.end()) return it->second.get();
  const TPdfOutlines outlines = OutlinesOf(AFile);
  if (outlines == poNone) return nullptr;
  // The slot is made only after the outline check, so no null face is stored for FinalizeAll to
  // meet. The face lives on the heap, so pointers handed out stay valid as others are added.
  auto& slot = FFaces[fileKey];
  slot = std::make_unique<TPdfFontFace>(FWriter, AFile.Family.empty() ? std::string("Font") : AFile.Family, ABold,
                                        AFile.Italic, AFile.Path, AFile.FaceIndex, outlines);
  return slot.get();
}

// Faces that were looked up but never registered write nothing. No lock is taken, so it has to run
// once no thread asks for faces any more.
void TPdfFontCache::FinalizeAll() {
  for (auto& [key, face] : FFaces)
    if (face->Registered()) face->FinalizeObjects();
}

}  // namespace Quadrivon
