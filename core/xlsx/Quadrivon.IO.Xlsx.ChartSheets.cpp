#include "Quadrivon.IO.Xlsx.ChartSheets.hpp"

#include <sstream>

#include "Quadrivon.IO.Xlsx.Common.hpp"
#include "Quadrivon.IO.Xml.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.IO.Xlsx.Xml.Internal.hpp"

namespace Quadrivon {

namespace {

void AppendSection(std::string& AKey, const THeaderFooterSection& ASection) {
  for (const std::u16string* part : {&ASection.Left, &ASection.Center, &ASection.Right}) {
    AKey += Utf16ToUtf8(*part);
    AKey += '\x1F';
  }
}

// The element printed as it stands, less the attributes of other namespaces (a relationship to
// printer settings that the save does not write); empty for an element written with a prefix,
// which the part written has no binding for.
std::string KeptElement(TXmlNode AElement) {
  if (!AElement || std::string_view(AElement.name()).find(':') != std::string_view::npos) return {};
  std::vector<pugi::xml_attribute> foreign;
  for (pugi::xml_attribute a : AElement.attributes())
    if (std::string_view(a.name()).find(':') != std::string_view::npos) foreign.push_back(a);
  for (pugi::xml_attribute a : foreign) AElement.remove_attribute(a);
  std::ostringstream out;
  AElement.print(out, "", pugi::format_raw, pugi::encoding_utf8);
  return out.str();
}

}  // namespace

std::string ChartSheetPageKey(const TPageSetup& P) {
  std::string key;
  for (double margin :
       {P.MarginLeft(), P.MarginRight(), P.MarginTop(), P.MarginBottom(), P.MarginHeader(), P.MarginFooter()})
    key += DoubleToShortest(margin) + ',';
  key += std::to_string(P.PaperSize()) + ',' + std::to_string(P.Orientation()) + ',' +
         std::to_string(P.FirstPageNumber()) + ',' + (P.BlackAndWhite() ? '1' : '0') + (P.DraftQuality() ? '1' : '0') +
         (P.DifferentOddEven() ? '1' : '0') + (P.DifferentFirst() ? '1' : '0') + ',';
  for (const THeaderFooterSection* section :
       {&P.Header(), &P.Footer(), &P.EvenHeader(), &P.EvenFooter(), &P.FirstHeader(), &P.FirstFooter()})
    AppendSection(key, *section);
  return key;
}

bool ChartSheetPageXmlFits(std::string_view AXml) {
  if (AXml.empty()) return true;
  pugi::xml_document doc;
  if (!doc.load_buffer(AXml.data(), AXml.size(), pugi::parse_default | pugi::parse_fragment, pugi::encoding_utf8))
    return false;
  static constexpr std::string_view Order[] = {"pageMargins", "pageSetup", "headerFooter"};
  std::size_t next = 0;
  for (TXmlNode n : doc.children()) {
    if (n.type() != pugi::node_element) return false;
    while (next < std::size(Order) && Order[next] != n.name()) ++next;
    if (next == std::size(Order)) return false;
    ++next;
  }
  return true;
}

void ReadChartSheetSettings(std::span<const uint8_t> APart, TWorksheet& ASheet) {
  TChartSheetSettings& settings = ASheet.ChartSheetSettings();
  settings = {};
  // A chart sheet's part holds a few elements; one of megabytes is no chart sheet's, and its page
  // is written from the model rather than read into a document here.
  constexpr std::size_t MaxChartSheetPartBytes = std::size_t(1) << 20;
  if (APart.empty()) return;
  if (APart.size() > MaxChartSheetPartBytes) {
    settings.PageLost = true;
    return;
  }
  try {
    const TXmlDocument doc = LoadXmlDocument(APart);
    const TXmlNode root = doc->document_element();
    // The name macros know the sheet by.
    ASheet.KeptParts().CodeName = XlsxAttr(XlsxFindChild(root, u"sheetPr"), u"codeName", u"");
    const TXmlNode view = XlsxFindChild(XlsxFindChild(root, u"sheetViews"), u"sheetView");
    settings.ZoomToFit = view && AttrIsTrue(view, u"zoomToFit");
    std::string page;
    for (std::u16string_view name : {u"pageMargins", u"pageSetup", u"headerFooter"}) {
      const TXmlNode element = XlsxFindChild(root, name);
      const std::string kept = KeptElement(element);
      if (element && kept.empty()) {
        settings.PageLost = true;
        return;
      }
      page += kept;
    }
    settings.PageXml = std::move(page);
    settings.PageKey = ChartSheetPageKey(ASheet.PageSetup());
  } catch (const EXmlParseError&) {
    settings = {};
    settings.PageLost = true;
  }
}

}  // namespace Quadrivon
