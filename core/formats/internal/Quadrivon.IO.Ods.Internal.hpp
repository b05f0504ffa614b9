#pragma once
// What the ODS reader, writer and style registry share inside core/formats: attribute access on
// UTF-8 names without conversions (the content of a large sheet is millions of elements), XML
// text building and number text.

#include <cstdint>
#include <string>
#include <string_view>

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

}  // namespace Quadrivon
