#pragma once
// What the ODS reader, writer and style registry share inside core/formats: attribute access on
// UTF-8 names without conversions (the content of a large sheet is millions of elements), XML
// text building and number text.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "Quadrivon.ChartModel.hpp"
#include "Quadrivon.IO.Xml.hpp"
#include "Quadrivon.IO.XmlWriter.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {

// The value of the attribute whose local name is ALocal (exact qualified name tried first);
// null when absent.
inline const char* OdsAttrRaw(TXmlNode ANode, const char* AQualified, std::string_view ALocal) {
  if (const TXmlAttribute exact = ANode.attribute(AQualified)) return exact.value();
  const TXmlAttribute attr = XmlFindAttribute(ANode, ALocal);
  return attr ? attr.value() : nullptr;
}
inline std::string_view OdsAttrView(TXmlNode ANode, const char* AQualified, std::string_view ALocal) {
  const char* v = OdsAttrRaw(ANode, AQualified, ALocal);
  return v ? std::string_view(v) : std::string_view();
}
// A whole decimal integer; ADefault when missing or not one. Values beyond int32 are clamped.
int64_t OdsParseInt(std::string_view AText, int64_t ADefault) noexcept;
bool OdsSameText(std::string_view A, std::string_view B) noexcept;  // ASCII case ignored

// Where a chart's data labels stand, as chart:label-position words.
inline constexpr std::pair<TSheetChartDataLabelPos, const char*> OdsLabelPlacements[] = {
    {cdlpBestFit, "avoid-overlap"}, {cdlpCenter, "center"}, {cdlpInsideEnd, "inside"}, {cdlpInsideBase, "near-origin"},
    {cdlpOutsideEnd, "outside"},    {cdlpLeft, "left"},     {cdlpRight, "right"},      {cdlpTop, "top"},
    {cdlpBottom, "bottom"}};

// The attribute of that local name; empty when absent.
inline std::string_view Attr(TXmlNode ANode, std::string_view ALocal) {
  const TXmlAttribute a = XmlFindAttribute(ANode, ALocal);
  return a ? std::string_view(a.value()) : std::string_view();
}
// The first child element of that local name (exact case); null when none.
inline TXmlNode Child(TXmlNode ANode, std::string_view ALocal) {
  for (TXmlNode c : ANode.children())
    if (c.type() == pugi::node_element && XmlLocalNameIs(c, ALocal)) return c;
  return {};
}
// Whether the node is an element of that local name, ASCII case ignored.
inline bool ElementIs(TXmlNode ANode, std::string_view ALocal) {
  return ANode.type() == pugi::node_element && OdsSameText(XmlLocalName(ANode.name()), ALocal);
}
// The first child element of that local name, ASCII case ignored; null when none.
inline TXmlNode ChildElement(TXmlNode ANode, std::string_view ALocal) {
  for (TXmlNode c : ANode.children())
    if (ElementIs(c, ALocal)) return c;
  return {};
}
// A decimal number, blanks and control characters around it ignored; false (AValue then
// unspecified) when it is not one or not finite.
bool OdsParseNumber(std::string_view AText, double& AValue) noexcept;

// XML text building: escapes & < > and the double quote; drops characters XML 1.0 cannot hold.
inline void OdsAppendEscaped(std::string& AOut, std::u16string_view AText) { AppendXmlEscaped(AOut, AText, xemPlain); }
inline void OdsAppendEscaped(std::string& AOut, std::string_view AUtf8) { AppendXmlEscaped(AOut, AUtf8, xemPlain); }
// A number as ODF writes it: shortest round-trip text, "." as decimal separator.
std::string OdsNumberText(double AValue);
// A length with up to 6 decimals and the unit appended ("1.5cm").
std::string OdsLengthText(double AValue, const char* AUnit);

// ---- locales of currency symbols ----
// The language and country of a Windows locale number ("407" hexadecimal: "de", "DE"); false
// when the number is none.
bool OdsLocaleOfLcid(std::u16string_view AHex, std::string& ALanguage, std::string& ACountry);
// The currency symbol of a language and country ("de", "DE": "€"); empty when unknown.
std::u16string OdsCurrencySymbol(std::string_view ALanguage, std::string_view ACountry);
// The locale number of a language and country as hexadecimal digits ("407"); empty when unknown.
std::u16string OdsLcidOfLocale(std::string_view ALanguage, std::string_view ACountry);

// ---- column widths ----
// The advance of the widest digit of a font in centimetres, as other programs take it for column
// widths (the outline's, not rounded to screen pixels): a width of N characters is N of them. 7
// pixels at 96 DPI when the font cannot be measured.
double OdsDigitAdvanceCm(std::u16string_view AFontName, double ASizePt);
// A width of AChars characters as an ODS length ("7.107469cm"), and an ODS length in characters
// (within 0 and 255, four decimals).
std::string OdsColumnWidthText(double AChars, double AAdvanceCm);
double OdsColumnWidthChars(double ACentimetres, double AAdvanceCm);

// ---- sheet protection ----
// The digest algorithms of a protection key kept from the legacy 16-bit password hash of
// spreadsheet files: the key is the SHA-1 of the hash's two bytes (high byte first).
inline constexpr const char* OdsLegacyHashAlgorithm = "http://docs.oasis-open.org/office/ns/table/legacy-hash-excel";
inline constexpr const char* OdsSha1Algorithm = "http://www.w3.org/2000/09/xmldsig#sha1";
// The SHA-1 digest of the bytes.
std::string OdsSha1(std::string_view ABytes);
// The Base64 protection key of a legacy password hash.
std::string OdsLegacyProtectionKey(uint16_t AHash);
// The legacy password hash whose key is AKey (Base64); false when no hash gives it.
bool OdsFindLegacyPasswordHash(std::string_view AKey, uint16_t& AHash);

}  // namespace Quadrivon
