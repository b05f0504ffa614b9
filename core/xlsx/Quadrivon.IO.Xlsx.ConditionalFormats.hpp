#pragma once
// Conditional formats in an XLSX package: the "conditionalFormatting" elements of a worksheet
// part with their rules, and the differential formats ("dxfs" of the styles part) the rules
// point at.
//
// Rules the sheet evaluates (cell value comparisons and the text rules) become model rules; every
// other kind (formulas, colour scales, data bars, icon sets, top/bottom, above average,
// duplicates, dates...) is kept with its definition as written, so a save gives it back. The
// model list is in priority order (priority 1 first); a save numbers the rules 1, 2, ... in that
// order.
//
// The formats of the worksheet's extension list are kept as XML with their ranges and formulas
// taken out, so that they follow inserted and deleted rows and columns.
//
// Reading drops what it cannot use and goes on: a rule without ranges, a dxf index outside the
// table (the rule keeps no format), a rule type without a name.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Quadrivon.ConditionalFormat.hpp"
#include "Quadrivon.IO.Xml.hpp"
#include "Quadrivon.IO.XmlWriter.hpp"
#include "Quadrivon.KeptParts.hpp"

namespace Quadrivon {

class TXlsxNamespaceScope;

// The part of a differential format that a model rule carries.
struct TXlsxDxf {
  bool HasFill = false;
  TCellFillInfo Fill;
  bool HasFontColor = false;
  TColorRef FontColor;
  bool HasBold = false;
  bool Bold = false;
  bool HasItalic = false;
  bool Italic = false;
  std::u16string FontExtra;  // as TConditionalFormatRule's DxfFontExtra, DxfNumFmt and DxfTail
  std::u16string NumFmt;
  std::u16string Tail;
  std::string Xml;  // the "dxf" element as read, namespaces declared on itself
};

// The "dxf" children of the styles part's "dxfs", in order; empty without them.
std::vector<TXlsxDxf> ReadXlsxDxfs(TXmlNode AStyleSheetRoot);
// Every "conditionalFormatting" child of the worksheet root, appended to the sheet's list in
// priority order.
void ReadConditionalFormats(TXmlNode AWorksheetRoot, const std::vector<TXlsxDxf>& ADxfs, TConditionalFormatList& AList);

// The differential formats of a whole workbook, de-duplicated, as the styles part will list them.
class TXlsxDxfTable {
 public:
  // The dxf index of the rule's format; -1 when the rule sets no format.
  int32_t Add(const TConditionalFormatRule& ARule);
  // The dxf index of a differential format given as its "dxf" element.
  int32_t AddXml(const std::string& AXml);
  int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
  // "<dxfs count=..>...</dxfs>"; empty when there are none.
  std::string Xml() const;

 private:
  std::vector<std::string> FItems;  // each "<dxf>...</dxf>"
  std::unordered_map<std::string, int32_t> FIndexes;
};

// The dxf index of each rule of each sheet, registered in ATable.
using TSheetDxfIds = std::vector<int32_t>;
TSheetDxfIds RegisterSheetDxfs(const TConditionalFormatList& AList, TXlsxDxfTable& ATable);

// The sheet's "conditionalFormatting" elements; nothing for an empty list.
void WriteConditionalFormats(TXlsxXmlWriter& AWriter, const TConditionalFormatList& AList, const TSheetDxfIds& ADxfIds);

// An "ext" entry of the worksheet's extension list that holds nothing but the newer form of
// conditional formats ("conditionalFormattings"): each of its formats appended to AFormats, its
// ranges and formulas taken out of the XML kept for it. False, with nothing appended, for any other
// entry. AScope: the namespaces in scope above the entry, when the caller gathered them.
bool ReadXlsxExtConditionalFormats(TXmlNode AExt, std::vector<TKeptConditionalFormat>& AFormats,
                                   const TXlsxNamespaceScope* AScope = nullptr);
// The "ext" entry holding the formats, their current ranges and formulas put back in; empty for
// none.
std::string XlsxExtConditionalFormatsXml(const std::vector<TKeptConditionalFormat>& AFormats);
// One format's "conditionalFormatting" element so, standing alone.
std::string XlsxExtConditionalFormatXml(const TKeptConditionalFormat& AFormat);

// A range list as an "sqref" gives it ("A1:B4 D2").
std::string SqrefText(const std::vector<TCellRange>& ARanges);
// A range list in which every piece is understood ("A1:B4", whole columns "C:D", whole rows
// "3:5"); false when one is not.
bool ParseWholeSqref(std::u16string_view ASqref, std::vector<TCellRange>& ARanges);

}  // namespace Quadrivon
