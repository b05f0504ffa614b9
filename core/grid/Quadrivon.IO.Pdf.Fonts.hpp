#pragma once
// Fonts of exported PDF files: the installed font file that platform/text finds for a name and
// weight, embedded as a subset (HarfBuzz's subsetter, glyph indexes kept) and addressed by glyph
// index (Identity-H), with a ToUnicode map from each used glyph to the whole code points it
// stands for. Characters a font lacks are drawn with the fallback font the shaping chose for
// them, embedded the same way. A font collection (.ttc) is embedded as the one face in it.
// TrueType outlines go in as FontFile2; CFF outlines (.otf) as a bare CFF font program
// (FontFile3, CIDFontType0C) whose CIDs are its glyph indexes. Italic and bold-italic text uses
// the family's own faces, marked italic with their italic angle. A font whose outlines cannot be
// embedded (CID-keyed CFF, CFF2, bitmaps) is replaced by a TrueType family of wide coverage.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "Quadrivon.IO.Pdf.Writer.hpp"
#include "Quadrivon.Platform.FontLookup.hpp"

namespace Quadrivon {

enum TPdfOutlines : uint8_t { poNone, poTrueType, poCff };

// Records in AGlyphs that AGlyph is written and stands for AText: the first non-empty text given
// for a glyph is kept.
void UsePdfGlyph(std::map<uint32_t, std::u16string>& AGlyphs, uint32_t AGlyph, std::u16string_view AText);
// The most UTF-16 units one glyph's ToUnicode entry holds: readers take at most 512 bytes.
inline constexpr std::size_t MaxPdfGlyphTextUnits = 256;

// A face is made on any thread and read there (its names, slant and advances do not change); it
// enters the document (Register, UseGlyph, FinalizeObjects) on the thread that writes the file.
class TPdfFontFace {
 public:
  // AShapingName is the font name the text is shaped with (and whose file is embedded); AItalic
  // tells that the face itself is italic.
  TPdfFontFace(TPdfWriter& AWriter, std::string AShapingName, bool ABold, bool AItalic, std::string APath,
               int32_t AFaceIndex, TPdfOutlines AOutlines);
  ~TPdfFontFace();
  TPdfFontFace(const TPdfFontFace&) = delete;
  TPdfFontFace& operator=(const TPdfFontFace&) = delete;

  // Gives the face its resource name and font object, once; ABold is the weight of the text that
  // first used it.
  void Register(bool ABold);
  bool Registered() const noexcept { return FType0Obj != 0; }
  // Empty until registered.
  const std::string& ResourceName() const noexcept { return FResourceName; }
  const std::string& ShapingName() const noexcept { return FShapingName; }
  bool Bold() const noexcept { return FBold; }
  bool Italic() const noexcept { return FItalic; }
  TPdfOutlines Outlines() const noexcept { return FOutlines; }
  // Design advance of a glyph in thousandths of the em.
  double GlyphAdvance1000(uint32_t AGlyph) const;
  // Records that AGlyph is written and stands for AText (the first non-empty text given for a
  // glyph is kept); every glyph recorded gets its width in the font's /W array.
  void UseGlyph(uint32_t AGlyph, std::u16string_view AText);
  // Writes the font objects (registering the face first if need be); once.
  void FinalizeObjects();

 private:
  TPdfWriter& FWriter;
  std::string FShapingName;
  bool FBold;
  bool FItalic;
  TPdfOutlines FOutlines;
  std::string FPath;
  int32_t FFaceIndex;
  std::string FResourceName;
  int32_t FType0Obj = 0;
  struct THb;
  std::unique_ptr<THb> FHb;
  std::map<uint32_t, std::u16string> FUsedGlyphs;
  bool FFinalized = false;
};

// Faces by name and by file; any thread may look them up. Faces found are not yet in the document:
// the pages that use them register them, in page order (TPdfFontFace::Register).
class TPdfFontCache {
 public:
  explicit TPdfFontCache(TPdfWriter& AWriter) : FWriter(AWriter) {}
  // The face for a font name, weight and slant: the file platform/text finds for it, shared by
  // every name that finds the same file. Null when no font file exists at all.
  TPdfFontFace* GetFace(const std::string& AFontName, bool ABold, bool AItalic = false);
  // The face of a font file that shaped text uses; null when its outlines cannot be embedded
  // (its glyphs are left out).
  TPdfFontFace* GetFaceForFile(const Platform::TFontFile& AFile, bool ABold);
  // Writes the objects of every registered face.
  void FinalizeAll();

 private:
  TPdfWriter& FWriter;
  std::mutex FLock;
  std::map<std::string, std::unique_ptr<TPdfFontFace>> FFaces;  // by file and face index
  std::map<std::string, TPdfFontFace*> FByName;
  std::map<std::string, TPdfOutlines> FOutlines;  // by file and face index
  TPdfOutlines OutlinesOf(const Platform::TFontFile& AFile);
  TPdfFontFace* FindFace(const std::string& AFontName, bool ABold, bool AItalic);
  TPdfFontFace* FindFaceForFile(const Platform::TFontFile& AFile, bool ABold);
};

}  // namespace Quadrivon
