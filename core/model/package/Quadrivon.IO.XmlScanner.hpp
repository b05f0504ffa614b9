#pragma once
// A small pull scanner for the large parts of a package (the cells of a worksheet), which are
// read as they inflate instead of being built into a document first.
//
// It is strict where the document loader is: tags must nest and match, attributes must be
// quoted, there is one root element and nothing but white space, comments and processing
// instructions around it; a violation raises EXmlParseError with the byte offset. A DOCTYPE before the
// root is skipped and entities stay as literal text, as in LoadXmlDocument; the five predefined
// entities and character references are decoded. A UTF-16 document (by its byte-order mark) is
// converted whole first (up to twice the token limit below); anything else is read as UTF-8.
//
// Every view handed out stays valid until the next call of Next.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Quadrivon {

// Limits that keep a hostile part from taking unbounded memory: the longest single token (a tag
// with its attributes, a text between tags, a comment) and the deepest nesting. Passing either
// raises EXmlParseError. The depth leaves room for drawings grouped a thousand deep inside a
// spreadsheet's own nesting; each level costs a few bytes.
constexpr std::size_t XmlScanMaxTokenBytes = std::size_t(16) << 20;
constexpr int32_t XmlScanMaxDepth = 4096;

enum TXmlScanEvent : uint8_t { xseStartElement, xseEndElement, xseText, xseEnd };

struct TXmlScanAttribute {
  std::string_view Name;
  std::string_view RawValue;  // as written, references not decoded
};

class TXmlScanner {
 public:
  // Fills the buffer with up to ASize bytes; 0 at the end of the input.
  using TSource = std::function<std::size_t(char* ABuffer, std::size_t ASize)>;

  explicit TXmlScanner(TSource ASource);

  // The next event. An empty element gives a start event and then an end event.
  TXmlScanEvent Next();

  // Of the current start or end event.
  std::string_view Name() const noexcept { return FName; }
  std::string_view LocalName() const noexcept { return FLocalName; }
  bool LocalNameIs(std::string_view ALocalName) const noexcept {  // ignoring ASCII case
    if (FLocalName.size() != ALocalName.size()) return false;
    for (std::size_t i = 0; i < ALocalName.size(); ++i)
      if ((static_cast<unsigned char>(FLocalName[i]) | 0x20) != (static_cast<unsigned char>(ALocalName[i]) | 0x20))
        return false;
    return true;
  }
  // Of the current start event.
  std::span<const TXmlScanAttribute> Attributes() const noexcept { return FAttributes; }
  // The attribute matched as the document helpers match it: the exact name first, else a name
  // equal ignoring case or ending in ":" + AName; null when none.
  const TXmlScanAttribute* FindAttribute(std::string_view AName) const noexcept;
  // Depth of the current element (the root is 1); after an end event, the depth of its parent.
  int32_t Depth() const noexcept { return FDepth; }
  // The decoded text of a text event (character data, references decoded; CDATA as written).
  std::string_view Text() const noexcept { return FText; }
  // The current event as it stands in the document (empty for the end of an empty element).
  std::string_view Raw() const noexcept { return FRaw; }

  // The value with its references decoded; ADecoded holds it when decoding was needed.
  static std::string_view DecodeValue(std::string_view ARaw, std::string& ADecoded);
  // ARaw with its references decoded, appended to AOut; false (AOut then unspecified) when an "&"
  // starts none of the five named entities or a character reference to a valid character, which
  // the document parser may read otherwise.
  static bool DecodeKnownReferences(std::string_view ARaw, std::string& AOut);

  // ---- Handing a stretch of the document to another reader ----
  // The bytes read but not scanned yet; the scanner must stand on a start event, one that is not
  // an empty element unless AWithCurrent. With AWithCurrent they begin with that start tag, which
  // then counts as not read (the scanner stands outside the element again). Views of the current
  // event are gone afterwards.
  std::string TakeUnscanned(bool AWithCurrent = false);
  // The next bytes of the document straight from the source; 0 at its end.
  std::size_t ReadMore(char* ABuffer, std::size_t ASize);
  // Scanning goes on with ABytes, the document's bytes just before what the source gives next;
  // the bytes between were read elsewhere and left the open elements as they were.
  void Resume(std::string ABytes);

 private:
  // What scanning one token gave: more input needed, nothing to report (a comment, white space
  // outside the root), or an event.
  enum TTokenResult : uint8_t { trNeedMore, trSkipped, trEvent };
  bool Fill();
  TTokenResult ScanToken();
  TTokenResult ScanText();
  TTokenResult ScanStartTag();
  TTokenResult ScanEndTag();
  TTokenResult ScanMarkup();
  // The offset of ATerminator at or after AFrom; npos when the buffer does not hold it yet.
  std::size_t FindInBuffer(std::size_t AFrom, std::string_view ATerminator) const;
  std::size_t FindDoctypeEnd(std::size_t AFrom) const;
  [[noreturn]] void Raise(const std::string& AWhat, std::size_t AAt) const;
  void CheckEncoding();
  void SetName(std::string_view AName) noexcept {
    FName = AName;
    std::size_t start = AName.size();
    while (start > 0 && AName[start - 1] != ':') --start;
    FLocalName = AName.substr(start);
  }
  // Copies the names of the open elements out of the buffer before it moves.
  void KeepOpenNames();

  TSource FSource;
  std::string FBuf;
  std::size_t FPos = 0;  // start of the next token in FBuf
  bool FEof = false;
  bool FStarted = false;
  uint64_t FBase = 0;  // document offset of FBuf[0], for messages
  // The names of the open elements, innermost last: views into the buffer as they were scanned,
  // or into FOpenNamesStore once the buffer has moved on, so a start tag copies no characters.
  std::vector<std::string_view> FOpen;
  std::string FOpenNamesStore;
  int32_t FDepth = 0;
  bool FPendingEnd = false;  // an empty element still owes its end event
  bool FRootSeen = false;
  bool FRootClosed = false;
  std::string_view FName;
  std::string_view FLocalName;
  std::string_view FRaw;
  std::string_view FText;
  std::string FTextStore;
  std::string FEolStore;  // a text's line breaks read the XML way, when it spells any with CR
  TXmlScanEvent FEvent = xseEnd;
  std::vector<TXmlScanAttribute> FAttributes;
};

// Consumes events up to and including the end of the element whose start event the scanner
// stands on; AAppendRaw (may be null) receives each event as written.
void SkipXmlElement(TXmlScanner& AScanner, std::string* AAppendRaw);

// A source over bytes in memory (which must outlive the scanner).
TXmlScanner::TSource XmlMemorySource(std::span<const uint8_t> ABytes);

// Cuts the rest of an element's content, as its scanner would read it, into stretches that each
// end after an end tag of its children, for helpers to parse apart (see ScanXmlFragment). A cut
// may fall inside a comment or a quoted value: a stretch is to be trusted only once it parsed.
class TXmlStretchCutter {
 public:
  // AScanner stands on the element's start event (not an empty element); AChildEnd is the end tag
  // after which to cut, for example "</row>" with the element's own prefix. With AFromChild the
  // scanner stands on the start event of a child instead, and cutting begins with that child.
  TXmlStretchCutter(TXmlScanner& AScanner, std::string AChildEnd, std::size_t AStretchBytes, bool AFromChild = false);
  // False when the whole rest of the document is shorter than a stretch: not worth cutting.
  bool Large() const noexcept { return !FEnded; }
  // The bytes up to and including the last child end within about a stretch; false when none is
  // in reach (the end of the document, or a child longer than a scanner token may be).
  bool Cut(std::string& AStretch);
  // Scanning goes on with AUnused (stretches cut but not used, in order) and then what was not cut.
  void GiveBack(std::string AUnused);

 private:
  void Fill(std::size_t ABytes);
  TXmlScanner& FScanner;
  std::string FChildEnd;
  std::size_t FStretchBytes;
  std::string FPending;
  bool FEnded = false;
};

// Scans AXml as the content of an element named AQualifiedName: ARead gets a scanner standing on
// that element's start event and reads up to its end event. False when anything throws or the
// content does not close exactly there.
bool ScanXmlFragment(std::string_view AQualifiedName, std::string_view AXml,
                     const std::function<void(TXmlScanner&)>& ARead);

}  // namespace Quadrivon
