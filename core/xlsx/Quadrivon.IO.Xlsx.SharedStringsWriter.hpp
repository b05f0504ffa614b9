#pragma once
// The shared-strings side of writing an XLSX package: the distinct texts of the workbook's text
// cells gathered once, each cell's index into them, and the shared-strings part.
//
// Texts are kept as the cells' own shared texts (nothing is copied), and found again through an
// open-addressing table of item indexes: a large workbook has hundreds of thousands of distinct
// texts, and a node-based map spends most of a save growing itself.

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Quadrivon.IO.Xlsx.SharedStrings.hpp"
#include "Quadrivon.IO.XmlWriter.hpp"
#include "Quadrivon.RichTextRun.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

class TXlsxSharedStringsBuilder {
 public:
  // AExpected: about how many text cells will be added (bounds the first size of the tables).
  explicit TXlsxSharedStringsBuilder(std::size_t AExpected);

  // The index of a plain text: the first equal plain text's, else a new entry.
  int32_t AddPlain(const TSharedText& AText);
  // A new rich entry (rich entries are never shared): the runs' fonts with every property they
  // set; the plain text is the runs' texts joined, or AText when they join to nothing.
  int32_t AddRich(const TSharedText& AText, const TRichTextRuns& ARuns);

  int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
  // The whole shared-strings part, with its XML declaration.
  void Write(TXlsxXmlWriter& AWriter) const;

 private:
  struct TItem {
    TSharedText Text;
    int32_t Rich = -1;  // into FRich
    uint64_t Hash = 0;  // of the whole text (plain items)
  };
  static uint64_t Hash(std::u16string_view AText) noexcept;
  void Grow();

  std::vector<TItem> FItems;
  std::vector<std::vector<TRichStringRun>> FRich;
  std::vector<int32_t> FSlots;  // item index + 1; 0 is a free slot
  std::size_t FPlainCount = 0;
  // Long plain texts met before, by their shared characters (TSharedText::Handle): a long text
  // that many cells hold, shared or as equal copies, is found again without reading it. Each
  // handle here stays alive in FItems or FAliases, so that it never comes to name another text.
  std::unordered_map<const void*, int32_t> FByHandle;
  std::vector<TSharedText> FAliases;  // texts found equal to an item held elsewhere
};

}  // namespace Quadrivon
