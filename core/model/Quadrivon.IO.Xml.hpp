#pragma once
// Loading of every XML part the system reads (the parts of XLSX packages, the ODS content and
// styles, InkML ink) into a pugixml document.
//
// The document holds UTF-8. Readers do not touch node names or values directly: the node helpers
// of Quadrivon.IO.Xlsx.Common and Quadrivon.IO.Ods.Common take names as UTF-16, match them by
// local name, and hand values back as UTF-16. Characters outside the Basic Multilingual Plane and
// whitespace-only text nodes come through unchanged.
//
// Entities are never resolved beyond the five predefined ones and character references: a
// DOCTYPE is skipped, and a reference to an entity it declares (internal or external) stays as
// the literal text "&name;". Loading never opens a file or any other resource.

#include <cstdint>
#include <istream>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

namespace Quadrivon {

using TXmlNode = pugi::xml_node;
using TXmlAttribute = pugi::xml_attribute;
// Shared: a document lives as long as the last reader that holds it.
using TXmlDocument = std::shared_ptr<pugi::xml_document>;

// The one error of loading: the input is not a well-formed XML document. The message names what
// is wrong and where ("... at line L, column C"; columns count characters from 1).
class EXmlParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bytes as UTF-8 text, chosen by byte-order mark: EF BB BF is UTF-8 (mark dropped), FF FE
// UTF-16 little endian, FE FF UTF-16 big endian (mark dropped, unpaired surrogates become U+FFFD,
// an odd last byte is ignored); anything else is taken as UTF-8 as it stands.
std::string DecodeXmlBytes(std::span<const uint8_t> ABytes);

// The whole stream from position 0, whatever its current position; the position is restored
// afterwards, also when reading fails. A null stream gives no bytes. A stream that cannot seek
// gives what is left from its current position.
std::vector<uint8_t> ReadWholeStream(std::istream* AStream);

// Just past the ">" that ends a DOCTYPE whose "<!" stands before AFrom: outside quotes, comments,
// processing instructions and the internal subset. npos when the text ends first.
size_t XmlDoctypeEnd(std::string_view AText, size_t AFrom);

// Parses the bytes (decoded by DecodeXmlBytes), keeping whitespace-only text nodes. Empty bytes
// give an empty document without a document element. Raises EXmlParseError for anything that is
// not one well-formed document: syntax errors, no document element, or more than one.
TXmlDocument LoadXmlDocument(std::span<const uint8_t> ABytes);
TXmlDocument LoadXmlDocument(std::string_view ABytes);
// ReadWholeStream, then the bytes overload.
TXmlDocument LoadXmlDocument(std::istream& AStream);

// ---- Small tools of the node helpers (names here are UTF-8, as the document holds them) ----

// The qualified name equals AName, or ends with ":" + AName, ignoring ASCII case.
bool XmlNameMatches(std::string_view AQualifiedName, std::string_view AName) noexcept;
// The part of a qualified name after its last ":".
std::string_view XmlLocalName(std::string_view AQualifiedName) noexcept;
// The node's local name equals ALocalName ignoring ASCII case (false for a null node).
bool XmlLocalNameIs(TXmlNode ANode, std::string_view ALocalName) noexcept;
// The attribute named exactly AName, else the first whose name matches by XmlNameMatches.
TXmlAttribute XmlFindAttribute(TXmlNode ANode, std::string_view AName) noexcept;

// What a visitor of XmlWalkDescendants wants next.
enum TXmlWalkStep : uint8_t { xwsSkipChildren, xwsEnterChildren, xwsStop };

// Visits the nodes below ARoot in document order without recursion (a hostile document nests
// deeper than the stack allows). AVisit(node) returns a TXmlWalkStep.
template <class F>
void XmlWalkDescendants(TXmlNode ARoot, F&& AVisit) {
  TXmlNode cur = ARoot.first_child();
  while (cur) {
    const TXmlWalkStep step = AVisit(cur);
    if (step == xwsStop) return;
    if (step == xwsEnterChildren && cur.first_child()) {
      cur = cur.first_child();
      continue;
    }
    while (cur != ARoot && !cur.next_sibling()) cur = cur.parent();
    if (cur == ARoot) return;
    cur = cur.next_sibling();
  }
}

}  // namespace Quadrivon
