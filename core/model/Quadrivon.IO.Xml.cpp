/*
 * Turns XML bytes into a pugixml document and adds the well-formedness checks that pugixml leaves
 * out. The LoadXmlDocument overloads all end in ParseUtf8: streams are read whole first, and bytes
 * with a byte order mark are decoded to UTF-8. ParseUtf8 lets pugixml parse, then scans the raw
 * text for lexical faults and walks the tree for structural ones; a failure raises EXmlParseError
 * with a line and column. The name helpers compare element and attribute names with the namespace
 * prefix optional and ASCII letter case ignored.
 */
#include "Quadrivon.IO.Xml.hpp"

#include <algorithm>

#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

namespace {

// Pairs bytes into 16-bit units by the given byte order, so 3C 00 read as little endian gives
// U+003C. The bound i + 1 drops an odd last byte instead of reading past the end.
std::string DecodeUtf16(std::span<const uint8_t> ABytes, bool ABigEndian) {
  std::u16string units;
  units.reserve(ABytes.size() / 2);
  for (size_t i = 0; i + 1 < ABytes.size(); i += 2) {
    const uint8_t hi = ABigEndian ? ABytes[i] : ABytes[i + 1];
    const uint8_t lo = ABigEndian ? ABytes[i + 1] : ABytes[i];
    units.push_back(static_cast<char16_t>((hi << 8) | lo));
  }
  return Utf16ToUtf8(units);
}

bool StartsWithBytes(std::span<const uint8_t> ABytes, std::initializer_list<uint8_t> AMark) {
  if (ABytes.size() < AMark.size()) return false;
  size_t i = 0;
  for (uint8_t b : AMark)
    if (ABytes[i++] != b) return false;
  return true;
}

// pugixml reports a byte offset into the text it parsed; people want a line and a column.
std::string PositionText(std::string_view AText, ptrdiff_t AOffset) {
  const size_t end = AOffset < 0 ? 0 : std::min(static_cast<size_t>(AOffset), AText.size());
  size_t line = 1, column = 1;
  for (size_t i = 0; i < end; ++i) {
    const auto c = static_cast<unsigned char>(AText[i]);
    if (c == '\n') {
      ++line;
      column = 1;
    } else if ((c & 0xC0) != 0x80) {  // UTF-8 continuation bytes belong to the previous character
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

[[noreturn]] void RaiseNotWellFormed(std::string_view AWhat, std::string_view AText, ptrdiff_t AOffset) {
  throw EXmlParseError("XML document is not well formed: " + std::string(AWhat) + " at " +
                       PositionText(AText, AOffset));
}

// pugixml is forgiving where XML is not; these checks reject what it would let through.

// A reference after "&" at AText[AAmp]: "&name;", "&#digits;" or "&#xhex;".
bool IsEntityReference(std::string_view AText, size_t AAmp) {
  // Checks the form only, not whether the entity is declared or the number is a valid character,
  // so "&foo;" passes.
  size_t i = AAmp + 1;
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  auto isHex = [&](char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
  auto isNameChar = [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_' || c == ':' || c == '-' ||
           c == '.' || static_cast<unsigned char>(c) >= 0x80;
  };
  size_t start = i;
  if (i < AText.size() && AText[i] == '#') {
    ++i;
    const bool hex = i < AText.size() && AText[i] == 'x';
    if (hex) ++i;
    // Moves the start past "#" or "#x", so the final length test counts digits only and "&#;" and
    // "&#x;" fail, as "&;" does.
    start = i;
    while (i < AText.size() && (hex ? isHex(AText[i]) : isDigit(AText[i]))) ++i;
  } else {
    // These characters may stand inside a name but not begin it, so "&1a;" is rejected here.
    if (i < AText.size() && (isDigit(AText[i]) || AText[i] == '-' || AText[i] == '.')) return false;
    while (i < AText.size() && isNameChar(AText[i])) ++i;
  }
  return i > start && i < AText.size() && AText[i] == ';';
}

// Position just after ATerminator searched from AFrom; the end of the text when it is missing
// (pugixml reports the unterminated construct itself).
size_t SkipPast(std::string_view AText, size_t AFrom, std::string_view ATerminator) {
  const size_t at = AText.find(ATerminator, AFrom);
  return at == std::string_view::npos ? AText.size() : at + ATerminator.size();
}

}  // namespace

// Finds the position after the ">" that closes a DOCTYPE, or npos when there is none; AFrom lies
// just after "<!". A ">" counts only outside quotes and outside the bracketed subset: in
// "<!DOCTYPE a [<!ELEMENT b ANY>]>" the first ">" is met with subset at 1 and passed over.
// Comments and processing instructions are skipped whole, because an apostrophe in one would
// otherwise open a quote.
size_t XmlDoctypeEnd(std::string_view AText, size_t AFrom) {
  int subset = 0;
  char quote = 0;
  for (size_t i = AFrom; i < AText.size(); ++i) {
    const char c = AText[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (AText.substr(i).starts_with("<!--")) {
      const size_t end = AText.find("-->", i + 4);
      if (end == std::string_view::npos) return std::string_view::npos;
      // Stops on the last character of "-->"; the loop's own ++i then steps past it. The same
      // holds for "?>" below.
      i = end + 2;
    } else if (AText.substr(i).starts_with("<?")) {
      const size_t end = AText.find("?>", i + 2);
      if (end == std::string_view::npos) return std::string_view::npos;
      i = end + 1;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      ++subset;
    } else if (c == ']') {
      --subset;
    } else if (c == '>' && subset <= 0) {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

namespace {

// Scans a start or end tag from its "<"; checks references and "<" in attribute values.
size_t ScanTag(std::string_view AText, size_t ALess, int& ADepth) {
  const bool endTag = ALess + 1 < AText.size() && AText[ALess + 1] == '/';
  char quote = 0;
  for (size_t i = ALess + 1; i < AText.size(); ++i) {
    const char c = AText[i];
    if (quote) {
      if (c == quote) quote = 0;
      else if (c == '<') RaiseNotWellFormed("\"<\" inside an attribute value", AText, static_cast<ptrdiff_t>(i));
      else if (c == '&' && !IsEntityReference(AText, i))
        RaiseNotWellFormed("\"&\" that starts no reference", AText, static_cast<ptrdiff_t>(i));
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      if (endTag) --ADepth;
      else if (AText[i - 1] != '/') ++ADepth;
      return i + 1;
    }
  }
  return AText.size();
}

// The lexical rules pugixml does not enforce: every "&" starts a reference, attribute values
// hold no "<", and nothing but blanks, comments and processing instructions stands outside the
// document element.
void CheckLexicalRules(std::string_view AText) {
  // Number of elements open at position i; at zero or below, only blanks may appear as text.
  int depth = 0;
  size_t i = 0;
  while (i < AText.size()) {
    const char c = AText[i];
    if (c == '<') {
      const std::string_view rest = AText.substr(i);
      // Comments, CDATA sections and processing instructions are jumped over whole, since "&" and
      // "<" are plain characters in them. The order matters: the general "<!" test would also
      // match the first two.
      if (rest.starts_with("<!--")) i = SkipPast(AText, i + 4, "-->");
      else if (rest.starts_with("<![CDATA[")) i = SkipPast(AText, i + 9, "]]>");
      else if (rest.starts_with("<?")) i = SkipPast(AText, i + 2, "?>");
      else if (rest.starts_with("<!")) i = std::min(XmlDoctypeEnd(AText, i + 2), AText.size());
      else i = ScanTag(AText, i, depth);
      continue;
    }
    if (c == '&' && !IsEntityReference(AText, i))
      RaiseNotWellFormed("\"&\" that starts no reference", AText, static_cast<ptrdiff_t>(i));
    if (depth <= 0 && c != ' ' && c != '\t' && c != '\r' && c != '\n')
      RaiseNotWellFormed("text outside the document element", AText, static_cast<ptrdiff_t>(i));
    ++i;
  }
}

// pugixml accepts several top-level elements and repeated attributes.
void CheckStructure(const pugi::xml_document& ADoc, std::string_view AText) {
  int elements = 0;
  for (pugi::xml_node child : ADoc.children()) {
    if (child.type() != pugi::node_element) continue;
    if (++elements > 1)
      RaiseNotWellFormed("more than one document element", AText, static_cast<ptrdiff_t>(child.offset_debug()));
  }
  // Kept outside the walk so its storage is reused from element to element. The views point into
  // the names held by ADoc.
  std::vector<std::string_view> names;
  XmlWalkDescendants(ADoc, [&](TXmlNode n) {
    if (n.type() != pugi::node_element) return xwsSkipChildren;
    names.clear();
    for (TXmlAttribute a : n.attributes()) names.emplace_back(a.name());
    // Sorting brings equal names side by side, so b, a, b becomes a, b, b and the neighbour test
    // finds the pair. Names are compared as written, prefix and letter case included.
    std::sort(names.begin(), names.end());
    if (std::adjacent_find(names.begin(), names.end()) != names.end())
      RaiseNotWellFormed("an attribute given twice", AText, static_cast<ptrdiff_t>(n.offset_debug()));
    return xwsEnterChildren;
  });
}

TXmlDocument ParseUtf8(std::string_view AText) {
  auto doc = std::make_shared<pugi::xml_document>();
  // Empty input gives an empty document rather than an error, so callers may get one without a
  // document element.
  if (AText.empty()) return doc;
  // parse_default has no DOCTYPE nodes and resolves only the predefined entities and character
  // references; parse_ws_pcdata keeps text nodes that hold only blanks (cell text "  ").
  constexpr unsigned options = pugi::parse_default | pugi::parse_ws_pcdata;
  // load_buffer copies the text, so the document outlives AText; callers rely on this when they
  // pass a temporary string or a local buffer.
  const pugi::xml_parse_result result = doc->load_buffer(AText.data(), AText.size(), options, pugi::encoding_utf8);
  if (!result) RaiseNotWellFormed(result.description(), AText, result.offset);
  // Runs only after pugixml has accepted the text, as the scanners treat an unterminated construct
  // as reaching the end and report nothing.
  CheckLexicalRules(AText);
  CheckStructure(*doc, AText);
  return doc;
}

}  // namespace

// The mark alone decides the decoding, and it is left out of the result. Bytes without one are
// returned unchanged, as UTF-8.
std::string DecodeXmlBytes(std::span<const uint8_t> ABytes) {
  if (StartsWithBytes(ABytes, {0xEF, 0xBB, 0xBF}))
    return std::string(reinterpret_cast<const char*>(ABytes.data()) + 3, ABytes.size() - 3);
  if (StartsWithBytes(ABytes, {0xFF, 0xFE})) return DecodeUtf16(ABytes.subspan(2), false);
  if (StartsWithBytes(ABytes, {0xFE, 0xFF})) return DecodeUtf16(ABytes.subspan(2), true);
  return std::string(reinterpret_cast<const char*>(ABytes.data()), ABytes.size());
}

// Reads a seekable stream from its beginning, wherever it stood, and puts position and state back
// afterwards; one that cannot seek is read from where it stands. A null stream gives no bytes.
std::vector<uint8_t> ReadWholeStream(std::istream* AStream) {
  std::vector<uint8_t> bytes;
  if (!AStream) return bytes;
  // Reading to the end sets failbit; a stream that raises on it must not raise here.
  const std::ios::iostate oldMask = AStream->exceptions();
  const std::ios::iostate oldState = AStream->rdstate();
  AStream->exceptions(std::ios::goodbit);
  // tellg returns -1 on a failed stream, so old error bits must go first; they were saved above.
  AStream->clear();
  const std::streampos oldPos = AStream->tellg();
  if (oldPos != std::streampos(-1)) {
    // A stream that can seek tells its size: one allocation instead of a doubling series.
    if (AStream->seekg(0, std::ios::end)) {
      const std::streamoff size = AStream->tellg();
      if (size > 0) bytes.reserve(static_cast<std::size_t>(size));
    }
    AStream->clear();
    AStream->seekg(0, std::ios::beg);
  }
  char buffer[65536];
  // The last block is usually short: read fails, yet gcount tells how much arrived. With 70000
  // bytes the passes bring 65536 and 4464, and a third with zero ends the loop.
  while (AStream->read(buffer, sizeof buffer) || AStream->gcount() > 0)
    bytes.insert(bytes.end(), buffer, buffer + AStream->gcount());
  // The loop leaves failbit set, and seekg would do nothing until it is cleared.
  AStream->clear();
  if (oldPos != std::streampos(-1)) AStream->seekg(oldPos);
  AStream->setstate(oldState);
  AStream->exceptions(oldMask);
  return bytes;
}

TXmlDocument LoadXmlDocument(std::span<const uint8_t> ABytes) {
  const bool plainUtf8 = !StartsWithBytes(ABytes, {0xEF, 0xBB, 0xBF}) && !StartsWithBytes(ABytes, {0xFF, 0xFE}) &&
                         !StartsWithBytes(ABytes, {0xFE, 0xFF});
  // Most parts are UTF-8 without a mark: parse them in place of a decoded copy.
  if (plainUtf8) return ParseUtf8(std::string_view(reinterpret_cast<const char*>(ABytes.data()), ABytes.size()));
  return ParseUtf8(DecodeXmlBytes(ABytes));
}

TXmlDocument LoadXmlDocument(std::string_view ABytes) {
  return LoadXmlDocument(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(ABytes.data()), ABytes.size()));
}

// The name matches either whole or after a prefix: "Row" matches "row" and "x:Row" but not "xRow",
// because the character before the tail must be a colon. The length test keeps start at 1 or more,
// so start - 1 is a valid index.
bool XmlNameMatches(std::string_view AQualifiedName, std::string_view AName) noexcept {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  auto sameAt = [&](size_t AStart) {
    for (size_t i = 0; i < AName.size(); ++i)
      if (lower(AQualifiedName[AStart + i]) != lower(AName[i])) return false;
    return true;
  };
  if (AQualifiedName.size() == AName.size()) return sameAt(0);
  if (AQualifiedName.size() < AName.size() + 1) return false;
  const size_t start = AQualifiedName.size() - AName.size();
  return AQualifiedName[start - 1] == ':' && sameAt(start);
}

std::string_view XmlLocalName(std::string_view AQualifiedName) noexcept {
  const size_t colon = AQualifiedName.rfind(':');
  return colon == std::string_view::npos ? AQualifiedName : AQualifiedName.substr(colon + 1);
}

bool XmlLocalNameIs(TXmlNode ANode, std::string_view ALocalName) noexcept {
  if (!ANode) return false;
  const std::string_view local = XmlLocalName(ANode.name());
  if (local.size() != ALocalName.size()) return false;
  return XmlNameMatches(local, ALocalName);
}

// An exact name wins over a loose match wherever it stands: asked for "Type" on an element with
// "x:Type" and then "Type", the second is returned. A null node or no match gives an empty
// attribute.
TXmlAttribute XmlFindAttribute(TXmlNode ANode, std::string_view AName) noexcept {
  if (!ANode) return {};
  for (TXmlAttribute a : ANode.attributes())
    if (std::string_view(a.name()) == AName) return a;
  for (TXmlAttribute a : ANode.attributes())
    if (XmlNameMatches(a.name(), AName)) return a;
  return {};
}

TXmlDocument LoadXmlDocument(std::istream& AStream) {
  const std::vector<uint8_t> bytes = ReadWholeStream(&AStream);
  return LoadXmlDocument(std::span<const uint8_t>(bytes));
}

}  // namespace Quadrivon
