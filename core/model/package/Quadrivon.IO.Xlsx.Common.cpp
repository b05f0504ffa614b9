/*
 * Turns XML nodes of office documents into the model's values: UTF-16 text, numbers, booleans,
 * fonts and colours. Typed readers fetch their attribute through XlsxAttr as text and then convert
 * it, falling back to a default or neutral value when conversion fails. The functions keep no
 * state between calls; the only outside setting read is the user's decimal separator. A file with
 * its own palette needs XlsxReadPalette called first, and its result passed on to the colour and
 * font parsers. SpreadsheetML colours end as a TColorRef, while DrawingML colours are transformed
 * as ARGB and end in the canvas byte order.
 */
#include "Quadrivon.IO.Xlsx.Common.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <utility>

#include "Quadrivon.FormatSettings.hpp"
#include "Quadrivon.HexDigits.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

namespace {

// The value of ACount hex digits at AText[AStart]; -1 when one of them is not a hex digit.
int64_t HexValue(std::u16string_view AText, size_t AStart, size_t ACount) noexcept {
  // The range is not checked here, so callers must first make sure that AStart + ACount lies
  // within the text. The value is 64 bits wide to keep -1 apart from any colour or code unit read.
  int64_t value = 0;
  for (size_t i = AStart; i < AStart + ACount; ++i) {
    const int d = HexDigitValue(AText[i]);
    if (d < 0) return -1;
    value = value * 16 + d;
  }
  return value;
}

// Unescaping works on one node at a time: an escape, or a carriage return and its line feed, split
// between two neighbouring nodes is not recognised as a unit.
void AppendNodeValue(std::u16string& AOut, TXmlNode ANode, bool AKeepCarriageReturns) {
  AOut += XlsxUnescapeText(Utf8ToUtf16(ANode.value()), AKeepCarriageReturns);
}

// A null node has neither type, so it gives false.
bool IsTextNode(TXmlNode ANode) noexcept {
  return ANode.type() == pugi::node_pcdata || ANode.type() == pugi::node_cdata;
}

// The legacy 56-colour palette of the older file formats behind the eight fixed colours.
constexpr std::array<uint32_t, 64> LegacyPalette{
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,  //
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,  //
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,  //
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,  //
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,  //
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,  //
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,  //
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333,
};

// A DrawingML percentage: "75000" (thousandths of a per cent) or "75%", both 0.75.
double DrawingMlPercentValue(TXmlNode AElement) {
  // A missing "val" reads as 0, which makes a shade black and a tint white.
  std::u16string text(TrimBlanks(XlsxAttr(AElement, u"val", u"0")));
  // The per cent sign chooses the unit: "75%" is parsed as 75 and divided by 100, whereas "75000"
  // is divided by 100000. Text that cannot be parsed, or is not finite, gives 0.
  if (text.find(u'%') != std::u16string::npos) {
    std::erase(text, u'%');
    double value = 0;
    return TryParseDouble(TrimBlanks(text), value) && std::isfinite(value) ? value / 100.0 : 0.0;
  }
  int64_t whole = 0;
  return TryParseInt64(text, whole) ? static_cast<double>(whole) / 100000.0 : 0.0;
}

// The limits are tested before the cast because converting a double outside the target's range is
// undefined. So 300 gives 255, -4 gives 0 and 126.5 rounds to 126.
uint32_t ClampChannel(double AValue) noexcept {
  if (!(AValue > 0)) return 0;  // also NaN
  if (AValue > 255) return 255;
  return static_cast<uint32_t>(std::nearbyint(AValue));  // the default rounding mode: halves to even
}

// Red, green and blue from six hex digits; a pair that is not hex counts as 0.
uint32_t RgbFromSixHex(std::u16string_view AHex) noexcept {
  // AHex must hold at least six units. HexValue's -1 is raised to 0 for its own pair only, so
  // "12GG56" gives 0x120056.
  uint32_t rgb = 0;
  for (size_t i = 0; i < 6; i += 2) rgb = rgb * 256 + static_cast<uint32_t>(std::max<int64_t>(HexValue(AHex, i, 2), 0));
  return rgb;
}

}  // namespace

// ---- Names and lookup ----

std::u16string LocalNamePart(std::u16string_view AName) {
  // The last colon counts, so "a:b:c" gives "c"; a name without a colon is returned whole.
  const size_t colon = AName.rfind(u':');
  return std::u16string(colon == std::u16string_view::npos ? AName : AName.substr(colon + 1));
}

std::u16string XlsxLocalNameOf(TXmlNode ANode) {
  if (!ANode) return {};
  return Utf8ToUtf16(XmlLocalName(ANode.name()));
}

// Looks one level down only. A null node has no children and gives a null node back, so lookups
// can be nested without a test in between, as XlsxReadPalette does.
TXmlNode XlsxFindChild(TXmlNode ANode, std::u16string_view AName) {
  const std::string name = Utf16ToUtf8(AName);
  for (TXmlNode child : ANode.children())
    if (child.type() == pugi::node_element && XmlLocalNameIs(child, name)) return child;
  return {};
}

// The walk passes over nodes that are not elements, descends into elements of other names and
// stops at the first match. With no match, found stays the null node it began as.
TXmlNode XlsxFindDescendant(TXmlNode ANode, std::u16string_view AName) {
  const std::string name = Utf16ToUtf8(AName);
  TXmlNode found;
  XmlWalkDescendants(ANode, [&](TXmlNode n) {
    if (n.type() != pugi::node_element) return xwsSkipChildren;
    if (!XmlLocalNameIs(n, name)) return xwsEnterChildren;
    found = n;
    return xwsStop;
  });
  return found;
}

// ---- Attributes ----

std::u16string XlsxAttr(TXmlNode ANode, std::u16string_view AName, std::u16string_view ADefault) {
  const TXmlAttribute attr = XmlFindAttribute(ANode, Utf16ToUtf8(AName));
  // ADefault stands in for a missing attribute only; one that is present but empty gives an empty
  // string.
  return attr ? Utf8ToUtf16(attr.value()) : std::u16string(ADefault);
}

int32_t XlsxAttrInt(TXmlNode ANode, std::u16string_view AName, int32_t ADefault) {
  int32_t value = 0;
  return TryParseInt32(TrimBlanks(XlsxAttr(ANode, AName, u"")), value) ? value : ADefault;
}

double XlsxAttrFloat(TXmlNode ANode, std::u16string_view AName, double ADefault) {
  std::u16string text = XlsxAttr(ANode, AName, u"");
  // The text is adapted to the locale instead of the settings being changed: where the separator
  // is a comma, "0.5" becomes "0,5" before it is read. Only the first point is replaced.
  const size_t dot = text.find(u'.');
  const TFormatSettings& settings = FormatSettings();
  if (dot != std::u16string::npos) text[dot] = settings.DecimalSeparator;
  double value = 0;
  return TryReadNumber(text, value, settings) ? value : ADefault;
}

bool XlsxBoolVal(TXmlNode ANode, bool ADefault) {
  // This comes before ADefault is considered, so an absent element is false even where a bare one
  // counts as true.
  if (!ANode) return false;
  const std::u16string val = XlsxAttr(ANode, u"val", u"");
  if (val.empty()) return ADefault;
  return !(val == u"0" || SameTextAscii(val, u"false") || SameTextAscii(val, u"off"));
}

bool XlsxChildBool(TXmlNode ANode, std::u16string_view AName) { return XlsxBoolVal(XlsxFindChild(ANode, AName), true); }

// ---- Text ----

std::u16string XlsxUnescapeText(std::u16string_view AText, bool AKeepCarriageReturns) {
  // Without an underscore there is no escape, and without a carriage return no line break to
  // shorten, so the text is copied as it is.
  if (AText.find_first_of(u"_\r") == std::u16string_view::npos) return std::u16string(AText);
  std::u16string out;
  out.reserve(AText.size());
  size_t i = 0;
  while (i < AText.size()) {
    // An escape is seven units long, and the length test comes first so that the reads up to i + 6
    // stay inside the text.
    if (AText[i] == u'_' && i + 7 <= AText.size() && (AText[i + 1] == u'x' || AText[i + 1] == u'X') &&
        AText[i + 6] == u'_') {
      const int64_t unit = HexValue(AText, i + 2, 4);
      if (unit >= 0) {
        out.push_back(static_cast<char16_t>(unit));
        // The whole escape is skipped and its result is not scanned again. "_x005F_x000D_"
        // therefore gives the literal text "_x000D_": the first seven units become "_", and the
        // rest no longer begins with an underscore.
        i += 7;
        continue;
      }
    }
    // Only one unit is copied when no escape starts here, so an escape that begins at the next
    // unit is still found.
    out.push_back(AText[i++]);
  }
  // A line break written the Windows way (a carriage return, escaped or not, before a line feed)
  // is one line feed, as everywhere else in the model.
  if (!AKeepCarriageReturns && out.find(u'\r') != std::u16string::npos) {
    // Compacts in place after decoding, so that escaped carriage returns are seen too. kept never
    // passes k, so the look ahead at k + 1 reads a unit not yet overwritten. "\r\r\n" becomes
    // "\r\n", since only the return directly before the line feed goes.
    std::size_t kept = 0;
    for (std::size_t k = 0; k < out.size(); ++k)
      if (!(out[k] == u'\r' && k + 1 < out.size() && out[k + 1] == u'\n')) out[kept++] = out[k];
    out.resize(kept);
  }
  return out;
}

std::u16string XlsxNodeText(TXmlNode ANode, bool AKeepCarriageReturns) {
  std::u16string out;
  if (!ANode) return out;
  // A text node is handled on its own because the walk below covers only what lies under ANode.
  if (IsTextNode(ANode)) {
    AppendNodeValue(out, ANode, AKeepCarriageReturns);
    return out;
  }
  XmlWalkDescendants(ANode, [&](TXmlNode n) {
    if (IsTextNode(n)) AppendNodeValue(out, n, AKeepCarriageReturns);
    return n.type() == pugi::node_element ? xwsEnterChildren : xwsSkipChildren;
  });
  return out;
}

std::u16string XlsxCollectLocalText(TXmlNode ANode, std::u16string_view ALocalName, bool AKeepCarriageReturns) {
  std::u16string out;
  const std::string name = Utf16ToUtf8(ALocalName);
  XmlWalkDescendants(ANode, [&](TXmlNode n) {
    if (n.type() != pugi::node_element) return xwsSkipChildren;
    if (!XmlLocalNameIs(n, name)) return xwsEnterChildren;
    out += XlsxNodeText(n, AKeepCarriageReturns);
    // XlsxNodeText has already taken everything below the match; entering it as well would add the
    // text of a nested match twice.
    return xwsSkipChildren;
  });
  return out;
}

// ---- SpreadsheetML colours and fonts ----

uint32_t XlsxIndexedColor(int32_t AIndex, TXlsxPalette APalette) noexcept {
  // The file's palette is asked first and can also replace 64 and 65 when it is long enough. The
  // sign is tested before the cast, which would turn a negative index into a huge one.
  if (AIndex >= 0 && static_cast<std::size_t>(AIndex) < APalette.size()) return 0xFF000000u | APalette[AIndex];
  if (AIndex >= 0 && AIndex < static_cast<int32_t>(LegacyPalette.size())) return 0xFF000000u | LegacyPalette[AIndex];
  // Reached for indexes that neither palette holds: 65 is white, while 64, negative and larger
  // ones are black.
  return AIndex == 65 ? 0xFFFFFFFFu : 0xFF000000u;
}

int32_t XlsxPatternCode(std::u16string_view AName) {
  static constexpr std::pair<std::u16string_view, int32_t> Codes[] = {
      {u"none", 0},       {u"solid", 1},         {u"gray125", 2},         {u"darkGray", 3},
      {u"mediumGray", 4}, {u"lightGray", 5},     {u"lightHorizontal", 6}, {u"lightVertical", 7},
      {u"lightDown", 8},  {u"lightUp", 9},       {u"darkHorizontal", 10}, {u"darkVertical", 11},
      {u"darkDown", 12},  {u"darkUp", 13},       {u"darkGrid", 14},       {u"darkTrellis", 15},
      {u"lightGrid", 16}, {u"lightTrellis", 17}, {u"gray0625", 18}};
  // A missing pattern means no fill, so it must not fall through to the result for unknown names.
  if (AName.empty()) return 0;
  for (const auto& [name, code] : Codes)
    if (SameTextAscii(AName, name)) return code;
  return 2;  // a pattern of no known name draws like gray125
}

std::string_view XlsxPatternName(int32_t APattern) {
  // The position in this list is the code, so the order must stay in step with the numbers in
  // XlsxPatternCode.
  static constexpr std::string_view Names[] = {
      "none",          "solid",       "gray125",   "darkGray",       "mediumGray",   "lightGray", "lightHorizontal",
      "lightVertical", "lightDown",   "lightUp",   "darkHorizontal", "darkVertical", "darkDown",  "darkUp",
      "darkGrid",      "darkTrellis", "lightGrid", "lightTrellis",   "gray0625"};
  return APattern >= 0 && APattern < static_cast<int32_t>(std::size(Names)) ? Names[APattern] : "gray125";
}

namespace {

// The RGB of an "rgb" attribute: eight hexadecimal digits (the stored alpha is ignored: files
// write 00 or FF there with the same meaning) or six (RGB alone), blanks around them and a
// leading "#" allowed; -1 for anything else.
int64_t ColorRgbValue(TXmlNode ANode) {
  // The text is kept in a variable because rgb is only a view into it.
  const std::u16string text = XlsxAttr(ANode, u"rgb", u"");
  std::u16string_view rgb = TrimBlanks(text);
  if (!rgb.empty() && rgb.front() == u'#') rgb.remove_prefix(1);
  // Eight digits begin with the alpha, so reading starts at the third: "FF112233" and "#112233"
  // both give 0x112233.
  if (rgb.size() == 8) return HexValue(rgb, 2, 6);
  return rgb.size() == 6 ? HexValue(rgb, 0, 6) : -1;
}

}  // namespace

bool XlsxColorMalformed(TXmlNode ANode) {
  // A "theme" attribute takes precedence in XlsxParseColor, so a bad "rgb" beside it does no harm
  // and is not reported.
  return ANode && !XmlFindAttribute(ANode, "theme") && XmlFindAttribute(ANode, "rgb") && ColorRgbValue(ANode) < 0;
}

std::vector<uint32_t> XlsxReadPalette(TXmlNode AStyleSheet) {
  std::vector<uint32_t> palette;
  const TXmlNode list = XlsxFindChild(XlsxFindChild(AStyleSheet, u"colors"), u"indexedColors");
  for (TXmlNode entry : list.children()) {
    // Skipped nodes add nothing to the list, because an entry's position is its colour index.
    if (entry.type() != pugi::node_element || !XmlLocalNameIs(entry, "rgbColor")) continue;
    // Past the system colours (64, 65) no index names an entry.
    if (palette.size() >= 66) break;
    const int64_t value = ColorRgbValue(entry);
    // The size before the push is the index of this entry, and without a palette argument
    // XlsxIndexedColor answers from the standard colours. An unreadable third entry thus becomes
    // index 2, 0xFFFF0000, and later entries keep their places.
    palette.push_back(value >= 0 ? 0xFF000000u | static_cast<uint32_t>(value)
                                 : XlsxIndexedColor(static_cast<int32_t>(palette.size())));
  }
  return palette;
}

// The attributes are tried in a fixed order: theme, rgb, indexed, auto. An "rgb" that cannot be
// read does not end the search, so an "indexed" beside it still applies.
TColorRef XlsxParseColor(TXmlNode ANode, TXlsxPalette APalette) {
  constexpr uint32_t black = 0xFF000000u;
  if (!ANode) return TColorRef::FromARGB(black);
  if (XmlFindAttribute(ANode, "theme"))
    return TColorRef::FromTheme(XlsxAttrInt(ANode, u"theme", 0), XlsxAttrFloat(ANode, u"tint", 0));
  const int64_t value = ColorRgbValue(ANode);
  if (value >= 0) return TColorRef::FromARGB(black | static_cast<uint32_t>(value));
  // An "indexed" value that is not a number becomes -1, which XlsxIndexedColor turns into black.
  if (XmlFindAttribute(ANode, "indexed"))
    return TColorRef::FromARGB(XlsxIndexedColor(XlsxAttrInt(ANode, u"indexed", -1), APalette));
  if (const std::u16string automatic = XlsxAttr(ANode, u"auto", u"");
      automatic == u"1" || SameTextAscii(automatic, u"true"))
    return TColorRef::Automatic();
  return TColorRef::FromARGB(black);
}

namespace {

// Any value not listed, an empty one included, counts as a single underline, since the element
// itself asks for one.
TUnderlineStyle UnderlineFromVal(std::u16string_view AVal) {
  if (SameTextAscii(AVal, u"none") || AVal == u"0" || SameTextAscii(AVal, u"false")) return usNone;
  if (SameTextAscii(AVal, u"singleAccounting")) return usSingleAccounting;
  if (SameTextAscii(AVal, u"doubleAccounting")) return usDoubleAccounting;
  return SameTextAscii(AVal, u"double") ? usDouble : usSingle;
}

TScriptPosition ScriptFromVal(std::u16string_view AVal) {
  const std::u16string val = AsciiLowerCase(AVal);
  if (val == u"superscript" || val == u"super") return spSuperscript;
  if (val == u"subscript" || val == u"sub") return spSubscript;
  return spNormal;
}

// A "val" within AMin .. AMax; -1 (not given) for any other.
int16_t FontNumberVal(TXmlNode ANode, int32_t AMax) {
  const int32_t value = XlsxAttrInt(ANode, u"val", -1);
  // The range test comes before the narrowing, so a large number cannot wrap into a valid one.
  return value >= 0 && value <= AMax ? static_cast<int16_t>(value) : int16_t(-1);
}

TFontScheme FontSchemeFromVal(std::u16string_view AVal) {
  if (SameTextAscii(AVal, u"minor")) return fschMinor;
  return SameTextAscii(AVal, u"major") ? fschMajor : fschNone;
}

// Cell fonts name the typeface in "name", the runs of rich text in "rFont".
bool IsFontNameChild(std::string_view ALocal) {
  return (ALocal.size() == 4 && XmlNameMatches(ALocal, "name")) ||
         (ALocal.size() == 5 && XmlNameMatches(ALocal, "rFont"));
}

// Changes only the setting this child names; unknown children leave the font alone, and a repeated
// one overrides the earlier. Since AFont starts from the base, val="0" on "b" switches off a bold
// that the base had.
void ApplyFontChild(TXmlNode AChild, TCellFontInfo& AFont, TXlsxPalette APalette) {
  const std::string_view local = XmlLocalName(AChild.name());
  auto is = [&](std::string_view AName) { return local.size() == AName.size() && XmlNameMatches(local, AName); };
  if (IsFontNameChild(local)) return;  // applied before the others
  // The current size serves as the default, so an unreadable "sz" keeps it.
  if (is("sz")) AFont.Size = static_cast<float>(XlsxAttrFloat(AChild, u"val", AFont.Size));
  else if (is("b")) AFont.Bold = XlsxBoolVal(AChild, true);
  else if (is("i")) AFont.Italic = XlsxBoolVal(AChild, true);
  else if (is("strike")) AFont.Strikethrough = XlsxBoolVal(AChild, true);
  else if (is("u")) AFont.Underline = UnderlineFromVal(XlsxAttr(AChild, u"val", u"single"));
  else if (is("color")) AFont.Color = XlsxParseColor(AChild, APalette);
  else if (is("vertAlign")) AFont.Script = ScriptFromVal(XlsxAttr(AChild, u"val", u""));
  else if (is("family")) AFont.Family = FontNumberVal(AChild, 14);
  else if (is("charset")) AFont.Charset = FontNumberVal(AChild, 255);
  else if (is("scheme")) AFont.Scheme = FontSchemeFromVal(XlsxAttr(AChild, u"val", u""));
  else if (is("outline")) AFont.Outline = XlsxBoolVal(AChild, true);
  else if (is("shadow")) AFont.Shadow = XlsxBoolVal(AChild, true);
  else if (is("condense")) AFont.Condense = XlsxBoolVal(AChild, true);
  else if (is("extend")) AFont.Extend = XlsxBoolVal(AChild, true);
}

}  // namespace

TCellFontInfo XlsxParseFontNode(TXmlNode ANode, const TCellFontInfo& ABase, TXlsxPalette APalette) {
  TCellFontInfo font = ABase;
  // The name first, wherever it stands: another name than the base's drops the base's family,
  // character set and scheme, and the element's own ones then apply.
  for (TXmlNode child : ANode.children())
    if (child.type() == pugi::node_element && IsFontNameChild(XmlLocalName(child.name())))
      RenameFont(font, XlsxAttr(child, u"val", font.Name));
  // Needs its own pass after the renaming: with "family" written before "name", a single pass
  // would set the family and then lose it to RenameFont.
  for (TXmlNode child : ANode.children())
    if (child.type() == pugi::node_element) ApplyFontChild(child, font, APalette);
  return font;
}

// ---- DrawingML colours ----

int32_t XlsxSchemeNameToThemeIndex(std::u16string_view AName) {
  static constexpr std::array<std::pair<std::u16string_view, int32_t>, 16> names{{
      {u"dk1", 0},
      {u"tx1", 0},
      {u"lt1", 1},
      {u"bg1", 1},
      {u"dk2", 2},
      {u"tx2", 2},
      {u"lt2", 3},
      {u"bg2", 3},
      {u"accent1", 4},
      {u"accent2", 5},
      {u"accent3", 6},
      {u"accent4", 7},
      {u"accent5", 8},
      {u"accent6", 9},
      {u"hlink", 10},
      {u"folhlink", 11},
  }};
  // The key is lower-cased and compared exactly, so names in the table must be in lower case, as
  // "folhlink" is.
  const std::u16string key = AsciiLowerCase(TrimBlanks(AName));
  for (const auto& [name, index] : names)
    if (key == name) return index;
  return -1;
}

uint32_t XlsxArgbToBgr(uint32_t AArgb) noexcept {
  // Red and blue change places, green stays and the alpha is dropped: 0xFF112233 becomes
  // 0x00332211.
  return ((AArgb & 0xFFu) << 16) | (AArgb & 0xFF00u) | ((AArgb >> 16) & 0xFFu);
}

uint32_t XlsxApplyDrawingMlTransforms(uint32_t AArgb, TXmlNode ANode) {
  if (!ANode) return AArgb;
  // Channels stay as unrounded, unclamped doubles until the end, so a chain of transforms loses
  // nothing in between. A channel of 64 with lumMod 75% and then lumOff 25% goes to 48, then
  // 111.75, and is stored as 112.
  std::array<double, 3> rgb{double((AArgb >> 16) & 0xFF), double((AArgb >> 8) & 0xFF), double(AArgb & 0xFF)};
  for (TXmlNode child : ANode.children()) {
    if (child.type() != pugi::node_element) continue;
    const std::u16string kind = AsciiLowerCase(XlsxLocalNameOf(child));
    if (kind != u"shade" && kind != u"tint" && kind != u"lummod" && kind != u"lumoff") continue;
    const double f = DrawingMlPercentValue(child);
    for (double& x : rgb) {
      // A tint mixes with white, f being the share of the colour that remains: 100 at 40% gives 40
      // + 153 = 193.
      if (kind == u"tint") x = x * f + (1 - f) * 255;
      else if (kind == u"lumoff") x = x + f * 255;
      else  // shade and lumMod scale
        x = x * f;
    }
  }
  return 0xFF000000u | (ClampChannel(rgb[0]) << 16) | (ClampChannel(rgb[1]) << 8) | ClampChannel(rgb[2]);
}

uint32_t XlsxParseDrawingMlColorEx(TXmlNode ANode, const TQuadrivonTheme* ATheme, uint32_t ADefault, bool& AFound) {
  AFound = false;
  if (!ANode) return ADefault;
  if (const TXmlNode srgb = XlsxFindDescendant(ANode, u"srgbClr")) {
    const std::u16string val(TrimBlanks(XlsxAttr(srgb, u"val", u"")));
    // RgbFromSixHex relies on this length. A value of another length is passed over, and the
    // scheme colour is tried instead.
    if (val.size() == 6) {
      AFound = true;
      return XlsxArgbToBgr(XlsxApplyDrawingMlTransforms(0xFF000000u | RgbFromSixHex(val), srgb));
    }
  }
  const TXmlNode scheme = XlsxFindDescendant(ANode, u"schemeClr");
  const int32_t index = scheme ? XlsxSchemeNameToThemeIndex(XlsxAttr(scheme, u"val", u"")) : -1;
  // ADefault is returned as given, without conversion, so the caller supplies it in the encoding
  // it wants back.
  if (index < 0) return ADefault;
  // Used when there is no theme or its list is too short: index 1 (lt1, bg1) is white, the others
  // black.
  uint32_t base = index == 1 ? 0xFFFFFFFFu : 0xFF000000u;
  if (ATheme && index < static_cast<int32_t>(ATheme->Colors().size())) base = ATheme->Colors()[index];
  AFound = true;
  // The conversion comes last because the transforms return ARGB with the alpha set, and the
  // canvas encoding leaves that byte zero.
  return XlsxArgbToBgr(XlsxApplyDrawingMlTransforms(base, scheme));
}

}  // namespace Quadrivon
