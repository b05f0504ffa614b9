#pragma once
// Node helpers that the XLSX, ODS and InkML readers share: names without namespace prefixes,
// attribute access with defaults, booleans, node text with the SpreadsheetML escape of a code
// unit ("_x" four hex digits "_"), SpreadsheetML fonts and colours, and DrawingML colours with
// their transforms.
//
// Element and attribute names are matched by their local name (the part after the last ":"),
// ignoring ASCII case, so documents with any namespace prefixes read the same. Every function
// accepts a null node and then gives a neutral value; none of them raises for bad attribute values.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.CellFormat.hpp"
#include "Quadrivon.IO.Xml.hpp"
#include "Quadrivon.Theme.hpp"

namespace Quadrivon {

// ---- Names and lookup ----
std::u16string LocalNamePart(std::u16string_view AName);
std::u16string XlsxLocalNameOf(TXmlNode ANode);
// The first child element (document order) whose local name is AName.
TXmlNode XlsxFindChild(TXmlNode ANode, std::u16string_view AName);
// The first element below ANode, depth first in document order, whose local name is AName.
TXmlNode XlsxFindDescendant(TXmlNode ANode, std::u16string_view AName);

// ---- Attributes ----
// The attribute named exactly AName; else the first whose qualified name equals AName or ends
// with ":" + AName, ignoring case (so "id" finds "r:id"); else ADefault.
std::u16string XlsxAttr(TXmlNode ANode, std::u16string_view AName, std::u16string_view ADefault);
// The attribute as a whole number; ADefault when it is missing, empty or not a number.
int32_t XlsxAttrInt(TXmlNode ANode, std::u16string_view AName, int32_t ADefault);
// The attribute as a number written with "." (read through the user's decimal separator, as the
// documents are written whatever the locale); ADefault when missing or unreadable.
double XlsxAttrFloat(TXmlNode ANode, std::u16string_view AName, double ADefault);
// The "val" attribute as a boolean: false for no node; ADefault when "val" is missing or empty;
// "0", "false" and "off" (any case) are false, every other value true.
bool XlsxBoolVal(TXmlNode ANode, bool ADefault);
// True when the child is present and its "val" is not false (a bare <b/> is true).
bool XlsxChildBool(TXmlNode ANode, std::u16string_view AName);

// ---- Text ----
// "_xHHHH_" (x in either case, exactly four hex digits) becomes that UTF-16 code unit; a carriage
// return before a line feed is dropped, so a Windows line break reads as one line feed, unless
// AKeepCarriageReturns (cell texts keep every character they were given).
std::u16string XlsxUnescapeText(std::u16string_view AText, bool AKeepCarriageReturns = false);
// The unescaped text of a text or CDATA node, or the text of all text and CDATA nodes below any
// other node, in document order. Comments and processing instructions add nothing.
std::u16string XlsxNodeText(TXmlNode ANode, bool AKeepCarriageReturns = false);
// The texts (XlsxNodeText) of the elements below ANode whose local name is ALocalName, in document
// order; matches are not searched inside. Gathers the runs of a rich string.
std::u16string XlsxCollectLocalText(TXmlNode ANode, std::u16string_view ALocalName, bool AKeepCarriageReturns = false);

// ---- SpreadsheetML colours and fonts ----
// A <color>-like element: "theme" with "tint" gives a theme reference; an "rgb" of eight hex
// digits (its stored alpha is ignored) or of six gives that opaque colour; "indexed" resolves
// through the legacy palette. Everything else, including malformed values and no node, is opaque
// black.
// A file's own palette (XlsxReadPalette) takes the place of the standard one for the indexes it
// gives.
using TXlsxPalette = std::span<const uint32_t>;
TColorRef XlsxParseColor(TXmlNode ANode, TXlsxPalette APalette = {});
// True when the element's colour rests on an "rgb" that XlsxParseColor cannot read.
bool XlsxColorMalformed(TXmlNode ANode);
// The ARGB colour of a legacy palette index: 0-63 the standard palette, 64 the system foreground
// (black), 65 the system background (white); any other index opaque black.
uint32_t XlsxIndexedColor(int32_t AIndex, TXlsxPalette APalette = {}) noexcept;
// The colours of the styles part's "colors/indexedColors" list (ARGB, opaque), in order; empty
// when the part has none. An entry whose "rgb" cannot be read keeps the standard colour of its
// index.
std::vector<uint32_t> XlsxReadPalette(TXmlNode AStyleSheet);
// ABase with the settings of the font element's children: name or rFont first (see RenameFont),
// then sz, b, i, strike, u, color, vertAlign, family, charset, scheme, outline, shadow, condense
// and extend in document order. A family past 14 or a character set past 255 is not given.
TCellFontInfo XlsxParseFontNode(TXmlNode ANode, const TCellFontInfo& ABase, TXlsxPalette APalette = {});
// A fill's pattern name to the model's PatternType and back: no name is 0 (no fill), an unknown
// name 2 (gray125); an unknown code "gray125".
int32_t XlsxPatternCode(std::u16string_view AName);
std::string_view XlsxPatternName(int32_t APattern);

// ---- DrawingML colours ----
// dk1/tx1 0, lt1/bg1 1, dk2/tx2 2, lt2/bg2 3, accent1-6 4-9, hlink 10, folHlink 11; else -1.
int32_t XlsxSchemeNameToThemeIndex(std::u16string_view AName);
// 0xAARRGGBB to the canvas encoding 0x00BBGGRR.
uint32_t XlsxArgbToBgr(uint32_t AArgb) noexcept;
// Applies the children shade, tint, lumMod and lumOff of ANode in document order to the RGB
// channels (0..255 arithmetic); the result is opaque ARGB. Other transforms are ignored.
uint32_t XlsxApplyDrawingMlTransforms(uint32_t AArgb, TXmlNode ANode);
// The canvas colour of the first srgbClr (six hex digits) below ANode, else of the first schemeClr
// with a known name (from ATheme's colour list in stored order, or white for lt1 and black for the
// others without a theme), transforms applied. ADefault with AFound false when there is neither.
uint32_t XlsxParseDrawingMlColorEx(TXmlNode ANode, const TQuadrivonTheme* ATheme, uint32_t ADefault, bool& AFound);

}  // namespace Quadrivon
