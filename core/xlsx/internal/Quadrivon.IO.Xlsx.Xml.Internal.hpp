#pragma once
// The small XML helpers the XLSX reader and writer parts share inside core/xlsx: attribute and
// element access on a parsed part, and the fixed texts every written part starts with.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "Quadrivon.IO.Xlsx.Common.hpp"
#include "Quadrivon.IO.Xml.hpp"
#include "Quadrivon.IO.XmlWriter.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

inline constexpr std::string_view XmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
inline constexpr std::string_view MainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr std::string_view DocRelNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view PackageRelNamespace = "http://schemas.openxmlformats.org/package/2006/relationships";
// The root of a macro sheet of the old macro language ("xm:macrosheet").
inline constexpr std::string_view MacroSheetNamespace = "http://schemas.microsoft.com/office/excel/2006/main";

// A boolean attribute: "1" or "true" (any case); anything else, or none, is false.
inline bool AttrIsTrue(TXmlNode ANode, std::u16string_view AName) {
  const std::u16string v = XlsxAttr(ANode, AName, u"");
  return v == u"1" || SameTextAscii(v, u"true");
}

inline bool HasAttr(TXmlNode ANode, std::string_view AName) {
  return static_cast<bool>(XmlFindAttribute(ANode, AName));
}

// A font's "u" element; nothing for no underline.
inline std::string_view UnderlineXml(TUnderlineStyle AStyle) {
  switch (AStyle) {
    case usSingle: return "<u/>";
    case usDouble: return "<u val=\"double\"/>";
    case usSingleAccounting: return "<u val=\"singleAccounting\"/>";
    case usDoubleAccounting: return "<u val=\"doubleAccounting\"/>";
    default: return {};
  }
}

// Calls AVisit with each direct child element of that local name, in order.
template <class F>
void ForEachChildNamed(TXmlNode ANode, std::string_view ALocalName, F&& AVisit) {
  for (TXmlNode child : ANode.children())
    if (child.type() == pugi::node_element && XmlLocalNameIs(child, ALocalName)) AVisit(child);
}

inline TXmlNode Child(TXmlNode ANode, std::u16string_view AName) { return XlsxFindChild(ANode, AName); }
inline TXmlNode Desc(TXmlNode ANode, std::u16string_view AName) { return XlsxFindDescendant(ANode, AName); }
inline TXmlNode ChildElseDesc(TXmlNode ANode, std::u16string_view AName) {
  const TXmlNode c = Child(ANode, AName);
  return c ? c : Desc(ANode, AName);
}

// The shortest text that reads back as the same float.
inline std::string FloatText(float AValue) {
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, AValue);
  (void)ec;
  return std::string(buf, end);
}

// An opaque ARGB colour as written in "rgb" attributes ("FF" then the RGB of AArgb).
inline std::string RgbText(uint32_t AArgb) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "FF%06X", AArgb & 0xFFFFFFu);
  return buf;
}

// The parts of a font or run-properties element that only some fonts have, each written only
// where the font has it, so that other fonts are written as before: the effects, which stand
// between strike and u, and what follows the name (family, character set, theme scheme).
inline void XlsxWriteFontEffects(TXlsxXmlWriter& W, const TCellFontInfo& AFont) {
  if (AFont.Condense) W.Raw("<condense/>");
  if (AFont.Extend) W.Raw("<extend/>");
  if (AFont.Outline) W.Raw("<outline/>");
  if (AFont.Shadow) W.Raw("<shadow/>");
}

inline void XlsxWriteFontFace(TXlsxXmlWriter& W, const TCellFontInfo& AFont) {
  if (AFont.Family >= 0) {
    W.Raw("<family");
    W.AttrInt("val", AFont.Family);
    W.Raw("/>");
  }
  if (AFont.Charset >= 0) {
    W.Raw("<charset");
    W.AttrInt("val", AFont.Charset);
    W.Raw("/>");
  }
  if (AFont.Scheme != fschNone)
    W.Raw(AFont.Scheme == fschMajor ? "<scheme val=\"major\"/>" : "<scheme val=\"minor\"/>");
}

// The defined names that hold a sheet's print area or print titles.
// The hidden name over a sheet's auto-filter: the sheet's filter stands for it, read or written.
inline bool IsFilterDatabaseName(std::u16string_view AName) {
  return SameTextAscii(AName, u"_xlnm._FilterDatabase") || SameTextAscii(AName, u"_FilterDatabase");
}

inline bool IsPrintName(std::u16string_view AName) {
  for (std::u16string_view n : {u"_xlnm.Print_Area", u"Print_Area", u"_xlnm.Print_Titles", u"Print_Titles"})
    if (SameTextAscii(AName, n)) return true;
  return false;
}

}  // namespace Quadrivon
