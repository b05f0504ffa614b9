#pragma once
// The shared-string list of one XLSX load or save: the texts of text cells, kept once and
// referred to by 0-based index. Texts are TSharedText, so every cell that shows an entry holds
// the same characters.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Quadrivon.CellFormat.hpp"
#include "Quadrivon.IO.Xlsx.Common.hpp"
#include "Quadrivon.IO.Xml.hpp"
#include "Quadrivon.IO.XmlScanner.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

// One formatted piece of a rich string; the Has flags say which font properties the run sets
// itself (the others come from the cell's font when the run is applied to a cell). The family,
// character set and scheme are set where Font gives them, and go with a name the run sets.
struct TRichStringRun {
  std::u16string Text;
  TCellFontInfo Font;
  bool HasFont = false;  // the run has run properties at all
  bool HasName = false;
  bool HasSize = false;
  bool HasBold = false;
  bool HasItalic = false;
  bool HasUnderline = false;
  bool HasStrike = false;
  bool HasColor = false;
  bool HasScript = false;
  bool HasOutline = false;
  bool HasShadow = false;
  bool HasCondense = false;
  bool HasExtend = false;
  friend bool operator==(const TRichStringRun&, const TRichStringRun&) = default;
};

struct TSharedStringItem {
  TSharedText Text;  // the whole plain text; for a rich item its runs' texts joined
  std::vector<TRichStringRun> Runs;
  bool IsRich = false;
};

class TSharedStringTable {
 public:
  void Clear();
  // Appends a plain entry; FindOrAdd finds a text's first plain entry.
  int32_t Add(std::u16string_view AText);
  int32_t FindOrAdd(std::u16string_view AText);
  // Appends a rich entry; rich entries are never found by FindOrAdd.
  int32_t AddRich(std::vector<TRichStringRun> ARuns, std::u16string_view APlain);
  // A copy of the entry; raises std::out_of_range outside 0 .. Count - 1.
  TSharedStringItem GetItem(int32_t AIndex) const;
  // The entry's parts, for readers that apply them to many cells; AIndex must be valid. The runs
  // are null for a plain entry.
  const TSharedText& Text(int32_t AIndex) const noexcept { return FTexts[static_cast<std::size_t>(AIndex)]; }
  const std::vector<TRichStringRun>* RichRuns(int32_t AIndex) const noexcept {
    if (FRuns.empty()) return nullptr;
    const auto it = FRuns.find(AIndex);
    return it == FRuns.end() ? nullptr : &it->second;
  }
  int32_t Count() const noexcept { return static_cast<int32_t>(FTexts.size()); }

  // The entries a part may hold: an entry costs memory even when empty, and no workbook's sheets
  // refer to more distinct texts than this.
  static constexpr int32_t MaxLoadedItems = 1 << 24;

  // Appends the entries of a shared-strings part (its "si" elements in order). Raises
  // EXmlParseError when the part is not well-formed XML, EXlsxPackageError past MaxLoadedItems;
  // empty bytes add nothing.
  void LoadFromXml(std::span<const uint8_t> ABytes);
  // The same, read as the part inflates (an empty source raises as a part that is not XML).
  void LoadFromXml(const TXmlScanner::TSource& ASource);
  // The file's palette, for the colours of the runs read after; the table keeps a copy.
  void SetPalette(TXlsxPalette APalette) { FPalette.assign(APalette.begin(), APalette.end()); }

 private:
  // Built on the first FindOrAdd: a load that only reads entries never pays for it.
  void EnsureIndex();
  int32_t AddShared(TSharedText AText);
  // An "si" element: plain items straight from the scanner, others through a document.
  void ReadScannedItem(TXmlScanner& AScanner, std::string& ARaw, std::string& AText);
  void AddItem(TXmlNode AItem);
  void ReserveFor(const TXmlScanner& AScanner);

  // The texts of all entries; the runs of the rich ones by index (few tables have any).
  std::vector<TSharedText> FTexts;
  std::unordered_map<int32_t, std::vector<TRichStringRun>> FRuns;
  std::unordered_map<std::u16string_view, int32_t> FIndexByText;  // views into FTexts
  std::size_t FIndexedCount = 0;                                  // entries below this are in FIndexByText
  std::u16string FWide;                                           // scratch of the reader
  std::vector<uint32_t> FPalette;
};

}  // namespace Quadrivon
