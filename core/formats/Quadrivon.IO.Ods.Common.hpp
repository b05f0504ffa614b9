#pragma once
// What the ODS reader, style reader and writer and the chart series refresh share: tolerant
// access to nodes and attributes (ODS names carry prefixes such as table:, style: or fo:; these
// helpers match on the local part), the paragraph text of a cell, parts of the ZIP package,
// colours, lengths, column widths, XML escaping, date values, the choice of an installed font for
// a font face. The conversions of formulas, sheet names and range addresses between OpenFormula
// and our A1 syntax are in Quadrivon.IO.Ods.Formulas.
//
// Nothing here raises: absence and bad values give empty results, defaults, null or false.

#include <cstdint>
#include <istream>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.DateSerial.hpp"
#include "Quadrivon.IO.Xml.hpp"
#include "Quadrivon.Types.hpp"

struct zip;  // libzip's archive (zip_t)

namespace Quadrivon {

// ---- XML nodes ----
// The node's name after its last ":" equals AName, ignoring case.
bool OdsNodeHasLocalName(TXmlNode ANode, std::u16string_view AName);
// The first child named exactly AName; else the first whose name equals AName or ends with
// ":" + AName, ignoring case; null when none.
TXmlNode OdsFindChild(TXmlNode ANode, std::u16string_view AName);
// The attribute named exactly AName; else the first whose name equals AName or ends with
// ":" + AName, ignoring case; else ADefault.
std::u16string OdsAttr(TXmlNode ANode, std::u16string_view AName, std::u16string_view ADefault);
// The attribute as a decimal integer; ADefault when missing or not an integer.
int32_t OdsAttrInt(TXmlNode ANode, std::u16string_view AName, int32_t ADefault);
// The text below the node in document order: text and CDATA as they are, <text:s c="n"/> n blanks
// (at least 1, at most 32767), <text:tab/> a tab, <text:line-break/> CR LF, other elements their
// own collected text.
std::u16string OdsCollectNodeText(TXmlNode ANode);
// The text of a cell or annotation: its <text:p> paragraphs joined by CR LF (leading empty
// paragraphs vanish, an empty one between others leaves an empty line); without paragraphs,
// the collected text of the node itself.
std::u16string OdsNodeText(TXmlNode ANode);

// ---- ZIP package ----
// The bytes of the first entry whose name equals APartName ignoring case; empty when none.
std::vector<uint8_t> OdsReadZipPart(zip* AArchive, std::u16string_view APartName);
// Adds (or replaces) the entry APartName holding the bytes, Deflate-compressed. False when the
// archive refused it.
[[nodiscard]] bool OdsAddZipBytes(zip* AArchive, std::u16string_view APartName, std::span<const uint8_t> ABytes);
// A new stream holding the bytes, positioned at 0.
std::unique_ptr<std::istream> OdsBytesToStream(std::span<const uint8_t> ABytes);

// ---- Fonts ----
// Whether a font of that family (trimmed, ignoring case) is installed. An office family counts as
// installed when the metric-compatible family that stands in for it is.
bool OdsFontInstalled(std::u16string_view AFontName);
// The font to use for an ODS font face: the name when installed; else the first family of the
// font-family text when installed; else the first installed font of the generic family's list;
// else the name as it stands, or for an empty name the first installed of Calibri, Arial,
// Segoe UI, Times New Roman, and Arial when none is.
std::u16string OdsResolveFontName(std::u16string_view AFontName, std::u16string_view AGenericFamily,
                                  std::u16string_view AFontFamily);

// ---- Values ----
// "#RRGGBB" as opaque ARGB, "#AARRGGBB" as it stands; empty, "transparent", "none", any other
// length and digits that are not hexadecimal give 0.
uint32_t OdsColorFromHex(std::u16string_view AText);
// A length in centimetres from "2.54cm", "10mm", "1in", "72pt" or a bare number (centimetres);
// "," counts as decimal point. Any other unit or text that is not a number gives 0.
double OdsParseLengthCm(std::u16string_view AText);
// Column widths at 96 DPI, the widest digit of the workbook's default font (7 pixels unless
// given) a character and 5 pixels of padding. 8.43 for no width.
double OdsCmToColChars(double ACentimetres, double AMaxDigitWidth = 7.0);
// As an ODS length "0.000cm" of the whole pixel width.
std::u16string OdsColCharsToCm(double ACharacters, double AMaxDigitWidth = 7.0);
// "&", "<", ">" and '"' as entities, apostrophes kept (the XML writer's plain escaping, as text).
std::u16string OdsEscapeXml(std::u16string_view AText);

}  // namespace Quadrivon
