/*
 * Converts between the raw pieces of an OpenDocument spreadsheet package (ZIP entries, XML nodes,
 * font names, colour and length strings) and plain values a reader or writer can use. Node lookups
 * go by local name, and text is collected by walking a node's descendants. Bytes added to an
 * archive are only queued, so they reach the package when the caller closes it. Font resolution
 * tests each candidate against one process-wide set of installed families. Unusable input mostly
 * comes back as an empty, zero, default or false result, which callers have to check.
 */
#include "Quadrivon.IO.Ods.Common.hpp"

#include <zip.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <unordered_set>

#include "Quadrivon.HexDigits.hpp"
#include "Quadrivon.IO.XmlWriter.hpp"
#include "Quadrivon.Platform.FontLookup.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.TextLocale.hpp"

namespace Quadrivon {

// ===== XML nodes =====

namespace {

// A document may ask for any count of blanks; no cell holds more text than this.
constexpr int32_t MaxSpaceRun = 32767;

// What one node below a paragraph adds to its text; whether to go into its children.
TXmlWalkStep AppendParagraphPart(TXmlNode ANode, std::u16string& AOut) {
  const pugi::xml_node_type type = ANode.type();
  if (type == pugi::node_pcdata || type == pugi::node_cdata) {
    AOut += Utf8ToUtf16(ANode.value());
    return xwsSkipChildren;
  }
  if (type != pugi::node_element) return xwsSkipChildren;
  // The count is optional and defaults to 1. Clamping turns a zero or negative count into one
  // blank and 40000 into 32767, so the cast to size_t below never sees a negative number.
  if (XmlLocalNameIs(ANode, "s")) {
    const int32_t count = std::clamp(OdsAttrInt(ANode, u"c", 1), 1, MaxSpaceRun);
    AOut.append(static_cast<size_t>(count), u' ');
  } else if (XmlLocalNameIs(ANode, "tab")) {
    AOut += u'\t';
  } else if (XmlLocalNameIs(ANode, "line-break")) {
    AOut += u"\r\n";
  } else {
    // Any other element, such as a span around formatted words, adds nothing itself, but the walk
    // goes on into it so that its text is kept in document order.
    return xwsEnterChildren;
  }
  return xwsSkipChildren;
}

}  // namespace

bool OdsNodeHasLocalName(TXmlNode ANode, std::u16string_view AName) {
  return XmlLocalNameIs(ANode, Utf16ToUtf8(AName));
}

// A child with exactly the given qualified name wins, even over an earlier sibling that only
// passes the looser XmlNameMatches test. An empty node comes back when nothing fits, and it tests
// as false.
TXmlNode OdsFindChild(TXmlNode ANode, std::u16string_view AName) {
  if (!ANode) return {};
  const std::string name = Utf16ToUtf8(AName);
  if (const TXmlNode exact = ANode.child(name.c_str())) return exact;
  for (TXmlNode child : ANode.children())
    if (child.type() == pugi::node_element && XmlNameMatches(child.name(), name)) return child;
  return {};
}

std::u16string OdsAttr(TXmlNode ANode, std::u16string_view AName, std::u16string_view ADefault) {
  const TXmlAttribute attr = XmlFindAttribute(ANode, Utf16ToUtf8(AName));
  return attr ? Utf8ToUtf16(attr.value()) : std::u16string(ADefault);
}

// A missing attribute and one whose text is not a 32-bit integer both give the default, so the
// caller cannot tell them apart.
int32_t OdsAttrInt(TXmlNode ANode, std::u16string_view AName, int32_t ADefault) {
  int32_t value = 0;
  return TryParseInt32(TrimBlanks(OdsAttr(ANode, AName, u"")), value) ? value : ADefault;
}

std::u16string OdsCollectNodeText(TXmlNode ANode) {
  std::u16string out;
  XmlWalkDescendants(ANode, [&](TXmlNode n) { return AppendParagraphPart(n, out); });
  return out;
}

std::u16string OdsNodeText(TXmlNode ANode) {
  std::u16string out;
  // Tracked apart from the text because paragraphs may all be empty. Testing out.empty() at the
  // end instead would send such a node to the fallback, which collects text from all its
  // descendants.
  bool hasParagraphs = false;
  for (TXmlNode child : ANode.children()) {
    if (child.type() != pugi::node_element || !XmlLocalNameIs(child, "p")) continue;
    hasParagraphs = true;
    if (!out.empty()) out += u"\r\n";
    out += OdsCollectNodeText(child);
  }
  return hasParagraphs ? out : OdsCollectNodeText(ANode);
}

// ===== ZIP package =====

std::vector<uint8_t> OdsReadZipPart(zip* AArchive, std::u16string_view APartName) {
  // An empty result covers a null archive, an absent part, an entry that cannot be opened or read,
  // and a part that really has no bytes. The first entry whose name matches decides the outcome;
  // later ones are not tried.
  std::vector<uint8_t> bytes;
  if (!AArchive) return bytes;
  const zip_int64_t count = zip_get_num_entries(AArchive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(AArchive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (!name || !SameTextAscii(Utf8ToUtf16(name), APartName)) continue;
    zip_file_t* file = zip_fopen_index(AArchive, static_cast<zip_uint64_t>(i), 0);
    if (!file) return bytes;
    // Read in pieces rather than trusting the size the directory claims.
    uint8_t buffer[65536];
    // Declared outside the loop because its last value is needed afterwards: zip_fread gives 0 at
    // the end of the data and a negative number on an error.
    zip_int64_t got = 0;
    while ((got = zip_fread(file, buffer, sizeof buffer)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
    zip_fclose(file);
    if (got < 0) bytes.clear();  // a damaged entry reads as absent, not as a truncated part
    return bytes;
  }
  return bytes;
}

bool OdsAddZipBytes(zip* AArchive, std::u16string_view APartName, std::span<const uint8_t> ABytes) {
  if (!AArchive) return false;
  // libzip reads the data only when the archive is closed: hand it a copy it frees itself.
  void* copy = nullptr;
  // Allocated with malloc because libzip releases the buffer with free. An empty part keeps the
  // null pointer with length 0 and leaves libzip nothing to free.
  if (!ABytes.empty()) {
    copy = std::malloc(ABytes.size());
    if (!copy) return false;
    std::memcpy(copy, ABytes.data(), ABytes.size());
  }
  zip_source_t* source = zip_source_buffer(AArchive, copy, ABytes.size(), copy ? 1 : 0);
  // Without a source nobody has taken over the copy, so it is released here.
  if (!source) {
    std::free(copy);
    return false;
  }
  const std::string name = Utf16ToUtf8(APartName);
  const zip_int64_t index = zip_file_add(AArchive, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
  // The source owns the copy by now, so freeing the source frees both; another free of the copy
  // would be a double free. Once zip_file_add succeeds the archive owns the source, and neither
  // may be released here.
  if (index < 0) {
    zip_source_free(source);
    return false;
  }
  return zip_set_file_compression(AArchive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) == 0;
}

// The bytes are copied into the stream, so it stays valid after the caller's span is gone.
std::unique_ptr<std::istream> OdsBytesToStream(std::span<const uint8_t> ABytes) {
  return std::make_unique<std::istringstream>(std::string(reinterpret_cast<const char*>(ABytes.data()), ABytes.size()),
                                              std::ios::in | std::ios::binary);
}

// ===== Fonts =====

namespace {

// Lower-cased family names of the installed fonts; read once per process.
const std::unordered_set<std::u16string>& InstalledFontSet() {
  // Initialised on the first call, which the language makes thread-safe. A font installed later is
  // not seen until the process restarts. Names starting with '@' are the Windows variants for
  // vertical text and are left out.
  static const std::unordered_set<std::u16string> fonts = [] {
    std::unordered_set<std::u16string> set;
    for (const std::string& family : Platform::InstalledFontFamilies())
      if (!family.empty() && family.front() != '@') set.insert(LocaleLowerCase(Utf8ToUtf16(family)));
    return set;
  }();
  return fonts;
}

// The result is a view into the caller's text, not a copy, so that text must outlive it. For
// example, "Arial, sans-serif" gives "Arial".
std::u16string_view FirstFamilyOfList(std::u16string_view AFontFamily) {
  std::u16string_view family = TrimBlanks(AFontFamily);
  if (family.size() >= 2 && (family.front() == u'"' || family.front() == u'\'') && family.back() == family.front())
    family = family.substr(1, family.size() - 2);
  const size_t comma = family.find(u',');
  if (comma != std::u16string_view::npos) family = TrimBlanks(family.substr(0, comma));
  return family;
}

struct TGenericFamilyFonts {
  std::u16string_view Generic;
  std::array<std::u16string_view, 5> Candidates;  // empty entries end the list
};

// The order within a row is the order of preference, as the first installed candidate is taken.
// The generic names must stay in lower case, because OdsResolveFontName lowers the requested name
// before comparing.
constexpr std::array<TGenericFamilyFonts, 6> GenericFamilyFonts{{
    {u"roman", {u"Times New Roman", u"Georgia", u"Cambria", u"Palatino Linotype", u"Book Antiqua"}},
    {u"swiss", {u"Arial", u"Calibri", u"Segoe UI", u"Helvetica"}},
    {u"modern", {u"Consolas", u"Courier New", u"Lucida Console"}},
    {u"script", {u"Segoe Script", u"Comic Sans MS", u"Bradley Hand ITC"}},
    {u"decorative", {u"Impact", u"Papyrus", u"Arial Black"}},
    {u"system", {u"Segoe UI", u"Tahoma", u"Arial"}},
}};

// A template so that it takes both the five-entry rows above and the shorter list of defaults. The
// returned view refers to the candidate's own characters, here string literals, so it stays valid.
template <class List>
std::u16string_view FirstInstalled(const List& ACandidates) {
  for (std::u16string_view name : ACandidates)
    if (!name.empty() && OdsFontInstalled(name)) return name;
  return {};
}

}  // namespace

// A name also counts as installed when the platform substitutes a different family that is in the
// set. OdsResolveFontName then keeps the requested name, not the substitute's.
bool OdsFontInstalled(std::u16string_view AFontName) {
  const std::u16string_view name = TrimBlanks(AFontName);
  if (name.empty()) return false;
  const auto& fonts = InstalledFontSet();
  if (fonts.contains(LocaleLowerCase(name))) return true;
  const std::string utf8 = Utf16ToUtf8(name);
  const std::string standIn = Platform::SubstituteFontFamily(utf8);
  return standIn != utf8 && fonts.contains(LocaleLowerCase(Utf8ToUtf16(standIn)));
}

// Tries the font's own name, then the first family of the list, then the candidates of the generic
// family. With an unknown name, no usable family, "swiss" as generic and Arial installed, the
// result is "Arial".
std::u16string OdsResolveFontName(std::u16string_view AFontName, std::u16string_view AGenericFamily,
                                  std::u16string_view AFontFamily) {
  const std::u16string_view name = TrimBlanks(AFontName);
  if (OdsFontInstalled(name)) return std::u16string(name);
  const std::u16string_view family = FirstFamilyOfList(AFontFamily);
  if (OdsFontInstalled(family)) return std::u16string(family);
  const std::u16string generic = AsciiLowerCase(TrimBlanks(AGenericFamily));
  for (const TGenericFamilyFonts& entry : GenericFamilyFonts) {
    if (entry.Generic != generic) continue;
    if (const std::u16string_view found = FirstInstalled(entry.Candidates); !found.empty())
      return std::u16string(found);
  }
  // With no replacement found, the document's own name is kept although it is not installed, so it
  // is not lost. Only an empty name goes on to the defaults, and the result is therefore never
  // empty.
  if (!name.empty()) return std::u16string(name);
  constexpr std::array<std::u16string_view, 4> defaults{u"Calibri", u"Arial", u"Segoe UI", u"Times New Roman"};
  const std::u16string_view found = FirstInstalled(defaults);
  return std::u16string(found.empty() ? u"Arial" : found);
}

// ===== Values =====

namespace {

bool EndsWith(std::u16string_view AText, std::u16string_view ASuffix) {
  return AText.size() >= ASuffix.size() && AText.substr(AText.size() - ASuffix.size()) == ASuffix;
}

// Trunc(characters × 7 + 5) pixels at 96 DPI, in centimetres.
constexpr double PixelsPerCm = 96.0 / 2.54;

}  // namespace

// The result is laid out as 0xAARRGGBB. Six digits get a full alpha, so "#FF8000" becomes
// 0xFFFF8000, while eight digits are taken as they stand, alpha first. Zero means no colour.
uint32_t OdsColorFromHex(std::u16string_view AText) {
  std::u16string text(AText);
  if (const size_t hash = text.find(u'#'); hash != std::u16string::npos) text.erase(hash, 1);
  const std::u16string_view hex = TrimBlanks(text);
  uint64_t value = 0;
  if (hex.size() == 6 && TryParseHex(hex, value)) return 0xFF000000u | static_cast<uint32_t>(value);
  if (hex.size() == 8 && TryParseHex(hex, value)) return static_cast<uint32_t>(value);
  return 0;  // empty, "transparent", "none", other lengths and malformed digits
}

double OdsParseLengthCm(std::u16string_view AText) {
  std::u16string text = AsciiLowerCase(TrimBlanks(AText));
  if (text.empty()) return 0;
  static constexpr std::array<std::pair<std::u16string_view, double>, 4> units{
      {{u"cm", 1.0}, {u"mm", 0.1}, {u"in", 2.54}, {u"pt", 2.54 / 72.0}}};
  // A number without a unit is taken as centimetres. With one, the suffix is cut off and its
  // factor applied: "72pt" is 72 × 2.54 / 72 = 2.54 cm.
  double factor = 1.0;
  for (const auto& [unit, unitFactor] : units) {
    if (!EndsWith(text, unit)) continue;
    text.resize(text.size() - unit.size());
    factor = unitFactor;
    break;
  }
  std::replace(text.begin(), text.end(), u',', u'.');
  double number = 0;
  // TryParseDouble also reads "nan" and "inf": no length.
  return TryParseDouble(TrimBlanks(text), number) && std::isfinite(number) ? number * factor : 0.0;
}

// The negated comparison also catches NaN, which a plain "<= 0" would let through; such widths get
// 8.43 characters. A digit width below 1 or not finite is replaced by 7 pixels, which also rules
// out a division by zero.
double OdsCmToColChars(double ACentimetres, double AMaxDigitWidth) {
  if (!(ACentimetres > 0) || !std::isfinite(ACentimetres)) return 8.43;
  const double digit = AMaxDigitWidth >= 1 && std::isfinite(AMaxDigitWidth) ? AMaxDigitWidth : 7.0;
  // At 7 pixels a digit, 2 cm is 75.59 pixels, cut to 75, and (75 - 5) / 7 gives 10 characters.
  // Columns of 5 pixels or fewer would come out as zero or negative, hence the lower bound of 0.1.
  return std::max((std::trunc(ACentimetres * PixelsPerCm) - 5) / digit, 0.1);
}

std::u16string OdsColCharsToCm(double ACharacters, double AMaxDigitWidth) {
  if (!std::isfinite(ACharacters)) ACharacters = 8.43;
  const double digit = AMaxDigitWidth >= 1 && std::isfinite(AMaxDigitWidth) ? AMaxDigitWidth : 7.0;
  // For 8.43 characters at 7 pixels this is 64.01, cut to 64 pixels, which ends up as "1.693cm".
  const double pixels = std::trunc(ACharacters * digit + 5);
  const double cm = std::round(pixels / PixelsPerCm * 1000) / 1000;  // "0.000": halves away from zero
  char buffer[64];
  // Truncating a small negative pixel count gives minus zero, which would print as "-0.000cm"; the
  // comparison replaces it with a plain zero.
  std::snprintf(buffer, sizeof buffer, "%.3fcm", cm == 0 ? 0.0 : cm);
  return Widen(buffer);
}

// The escaping helper appends to a UTF-8 string, so the result is converted back to UTF-16 for the
// caller.
std::u16string OdsEscapeXml(std::u16string_view AText) {
  std::string out;
  AppendXmlEscaped(out, AText, xemPlain);
  return Utf8ToUtf16(out);
}

}  // namespace Quadrivon
