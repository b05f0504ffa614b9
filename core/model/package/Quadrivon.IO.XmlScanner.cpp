/*
 * Turns a byte source into start, end and text events, one for each call of Next, over a sliding
 * buffer. Next lets ScanToken try the token at FPos; when its bytes run out, FPos stays, Fill
 * drops what was consumed and reads more, and the same token is scanned again from its first byte.
 * Names and raw text are views into that buffer, so open names are copied out before it moves. For
 * parallel work, TakeUnscanned, ReadMore and Resume lend the raw bytes to TXmlStretchCutter, whose
 * stretches ScanXmlFragment parses under a made-up root, and GiveBack returns the rest.
 */
#include "Quadrivon.IO.XmlScanner.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "Quadrivon.IO.Xml.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

namespace {

constexpr std::size_t ScanChunkBytes = 256 * 1024;
// The first reads of a document are smaller and grow with what it has given, so that a small part
// costs its own size and not a whole chunk (a workbook may hold ten thousand of them).
constexpr std::size_t ScanFirstChunkBytes = 16 * 1024;

constexpr std::array<bool, 256> MakeNameCharTable(bool AStart) {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) {
    // Bytes from 0x80 up count as letters, so names in multi-byte UTF-8 pass without being
    // decoded.
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
    const bool more = (c >= '0' && c <= '9') || c == '-' || c == '.';
    t[static_cast<std::size_t>(c)] = letter || (!AStart && more);
  }
  return t;
}
constexpr std::array<bool, 256> NameStart = MakeNameCharTable(true);
constexpr std::array<bool, 256> NameChar = MakeNameCharTable(false);

inline bool IsSpace(char c) noexcept { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
inline unsigned char U(char c) noexcept { return static_cast<unsigned char>(c); }

bool AllSpace(std::string_view AText) noexcept {
  for (char c : AText)
    if (!IsSpace(c)) return false;
  return true;
}

// "&#...;" as a code point; false for a reference that names no character.
bool CharacterReference(std::string_view ABody, uint32_t& ACode) {
  const bool hex = !ABody.empty() && (ABody[0] == 'x' || ABody[0] == 'X');
  if (hex) ABody.remove_prefix(1);
  // Eight digits at most keep the sum inside 32 bits: "FFFFFFFF" just fits. Leading zeros count as
  // digits too.
  if (ABody.empty() || ABody.size() > 8) return false;
  uint32_t v = 0;
  for (char c : ABody) {
    uint32_t d;
    if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
    else if (hex && c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
    else if (hex && c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
    else return false;
    v = v * (hex ? 16 : 10) + d;
  }
  // Zero, surrogates and anything past the last code point name no character. "x41" arrives here
  // as 4 * 16 + 1 = 65 and passes.
  if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
  ACode = v;
  return true;
}

// One reference at ARaw[AAmp] appended to AOut; the length it took, or 0 to keep "&" literal.
std::size_t DecodeXmlReference(std::string_view ARaw, std::size_t AAmp, std::string& AOut) {
  const std::size_t semi = ARaw.find(';', AAmp + 1);
  // The longest reference accepted, "&#x" with eight digits, has its semicolon 11 bytes after the
  // "&"; one much farther off belongs to other text.
  if (semi == std::string_view::npos || semi - AAmp > 12) return 0;
  const std::string_view body = ARaw.substr(AAmp + 1, semi - AAmp - 1);
  static constexpr std::pair<std::string_view, char> Named[] = {
      {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& [name, ch] : Named)
    if (body == name) {
      AOut += ch;
      return semi - AAmp + 1;
    }
  uint32_t code = 0;
  if (body.size() > 1 && body[0] == '#' && CharacterReference(body.substr(1), code)) {
    AppendUtf8(AOut, static_cast<char32_t>(code));
    return semi - AAmp + 1;
  }
  return 0;
}

}  // namespace

TXmlScanner::TXmlScanner(TSource ASource) : FSource(std::move(ASource)) {}

// Without an "&" the result is ARaw itself and ADecoded is left alone; otherwise it is a view of
// ADecoded, which is overwritten. ARaw must therefore not point into ADecoded, and the result
// lives no longer than the string behind it.
std::string_view TXmlScanner::DecodeValue(std::string_view ARaw, std::string& ADecoded) {
  std::size_t amp = ARaw.find('&');
  if (amp == std::string_view::npos) return ARaw;
  ADecoded.assign(ARaw.substr(0, amp));
  std::size_t i = amp;
  while (i < ARaw.size()) {
    if (ARaw[i] == '&') {
      const std::size_t used = DecodeXmlReference(ARaw, i, ADecoded);
      if (used) {
        i += used;
        continue;
      }
    }
    // An unknown reference loses nothing: its "&" is copied here and the bytes after it follow one
    // by one, so "a&b;c" comes out unchanged.
    ADecoded += ARaw[i++];
  }
  return ADecoded;
}

bool TXmlScanner::DecodeKnownReferences(std::string_view ARaw, std::string& AOut) {
  std::size_t i = 0;
  while (i < ARaw.size()) {
    const std::size_t amp = ARaw.find('&', i);
    if (amp == std::string_view::npos) break;
    AOut.append(ARaw.substr(i, amp - i));
    const std::size_t used = DecodeXmlReference(ARaw, amp, AOut);
    if (used == 0) return false;
    i = amp + used;
  }
  AOut.append(ARaw.substr(std::min(i, ARaw.size())));
  return true;
}

std::string TXmlScanner::TakeUnscanned(bool AWithCurrent) {
  if (AWithCurrent) {
    // The start tag stands just before the next token.
    FPos -= FRaw.size();
    // Undoes what ScanStartTag recorded. A pending end is dropped as well, because whoever reads
    // the tag again meets its "/>" there.
    FOpen.pop_back();
    --FDepth;
    FPendingEnd = false;
  }
  // Has to run before the buffer is cleared, since open names may still be views into it.
  KeepOpenNames();
  std::string rest = FBuf.substr(FPos);
  FBase += FBuf.size();  // from now on, the offset of the source's next byte
  FBuf.clear();
  FPos = 0;
  FName = FLocalName = FRaw = FText = {};
  FAttributes.clear();
  return rest;
}

std::size_t TXmlScanner::ReadMore(char* ABuffer, std::size_t ASize) {
  if (FEof || ASize == 0) return 0;
  const std::size_t n = FSource(ABuffer, ASize);
  if (n == 0) FEof = true;
  // After TakeUnscanned, FBase stands for the source position, so it moves with every byte read
  // here; Resume relies on that.
  FBase += n;
  return n;
}

void TXmlScanner::Resume(std::string ABytes) {
  // Steps back from the source position to the first byte handed in. With FBase at 1700 and 300
  // bytes given, scanning resumes at offset 1400, so ABytes must end exactly where reading
  // stopped.
  FBase -= ABytes.size();
  FBuf = std::move(ABytes);
  FPos = 0;
}

// Builds the joined string apart from FOpenNamesStore, because some views may already point into
// the old store. The sizes then give each name its place again: "worksheet" and "sheetData" become
// one string, with the second view starting at 9.
void TXmlScanner::KeepOpenNames() {
  std::string names;
  for (std::string_view name : FOpen) names.append(name);
  FOpenNamesStore = std::move(names);
  std::size_t at = 0;
  for (std::string_view& name : FOpen) {
    name = std::string_view(FOpenNamesStore).substr(at, name.size());
    at += name.size();
  }
}

// Two passes let an exact name win over a prefixed one that stands earlier in the tag: asking for
// "id" on r:id="7" id="3" finds the 3.
const TXmlScanAttribute* TXmlScanner::FindAttribute(std::string_view AName) const noexcept {
  for (const TXmlScanAttribute& a : FAttributes)
    if (a.Name == AName) return &a;
  for (const TXmlScanAttribute& a : FAttributes)
    if (XmlNameMatches(a.Name, AName)) return &a;
  return nullptr;
}

// AAt is an index into FBuf; adding FBase turns it into an offset in the document.
void TXmlScanner::Raise(const std::string& AWhat, std::size_t AAt) const {
  throw EXmlParseError("XML document is not well formed: " + AWhat + " at byte offset " + std::to_string(FBase + AAt));
}

// Reads at least one more chunk, and at least as much as the buffer holds, so that a token
// that does not fit yet is scanned a bounded number of times.
bool TXmlScanner::Fill() {
  if (FEof) return false;
  // Both the erase and the resize below would leave open names pointing at moved or freed bytes.
  KeepOpenNames();
  if (FPos > 0) {
    FBuf.erase(0, FPos);
    FBase += FPos;
    FPos = 0;
  }
  // What is left is one token still incomplete; no text, tag or comment of a package part comes
  // near this size, so the buffer (at most twice it) stays bounded whatever the part holds.
  if (FBuf.size() >= XmlScanMaxTokenBytes)
    Raise("a tag, text or comment longer than " + std::to_string(XmlScanMaxTokenBytes >> 20) + " MB", 0);
  // The bytes seen so far set the chunk: 16 KB on the first two reads of a document consumed as it
  // comes, then 32, 64, 128 and at last 256 KB.
  const std::size_t chunk =
      static_cast<std::size_t>(std::clamp<uint64_t>(FBase + FBuf.size(), ScanFirstChunkBytes, ScanChunkBytes));
  // An unfinished token at least doubles the buffer, up to the token limit plus one chunk. The
  // check above keeps the buffer below the limit, so more than a chunk of room is left and the
  // request is never zero.
  const std::size_t want =
      std::min(std::max(chunk, FBuf.size()), XmlScanMaxTokenBytes + ScanChunkBytes - FBuf.size());
  const std::size_t old = FBuf.size();
  FBuf.resize(old + want);
  std::size_t got = 0;
  // A source may give less than asked; zero alone means the end.
  while (got < want) {
    const std::size_t n = FSource(FBuf.data() + old + got, want - got);
    if (n == 0) {
      FEof = true;
      break;
    }
    got += n;
  }
  FBuf.resize(old + got);
  // Done once, and after the read, because the byte-order mark must be in the buffer to be seen.
  if (!FStarted) {
    FStarted = true;
    CheckEncoding();
  }
  return got > 0;
}

void TXmlScanner::CheckEncoding() {
  auto starts = [this](std::string_view AMark) { return FBuf.compare(0, AMark.size(), AMark) == 0; };
  if (starts("\xEF\xBB\xBF")) {
    // The mark is stepped over and not erased, so reported offsets still count its three bytes.
    FPos = 3;
  } else if (starts("\xFF\xFE") || starts("\xFE\xFF")) {
    // Converted whole, so held whole: only as much as a token may take, twice over for UTF-16.
    while (!FEof) {
      const std::size_t old = FBuf.size();
      FBuf.resize(old + ScanChunkBytes);
      const std::size_t n = FSource(FBuf.data() + old, ScanChunkBytes);
      FBuf.resize(old + n);
      if (n == 0) FEof = true;
      if (FBuf.size() > 2 * XmlScanMaxTokenBytes)
        Raise("a UTF-16 part larger than " + std::to_string((2 * XmlScanMaxTokenBytes) >> 20) + " MB", 0);
    }
    // The converted text replaces the buffer, and offsets reported from here on count its bytes
    // and not those of the source. FEof stops Fill from adding unconverted data.
    FBuf = DecodeXmlBytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(FBuf.data()), FBuf.size()));
    FPos = 0;
    FEof = true;
  }
}

TXmlScanEvent TXmlScanner::Next() {
  // Second half of an empty element such as <a/>. The name stays from the start event, while the
  // raw text is emptied so that a caller copying Raw does not write the tag twice.
  if (FPendingEnd) {
    FPendingEnd = false;
    FRaw = {};
    FOpen.pop_back();
    --FDepth;
    if (FDepth == 0) FRootClosed = true;
    return xseEndElement;
  }
  for (;;) {
    // Input may end only here, between tokens, with the root seen and every element closed.
    // Further calls then give xseEnd again.
    if (FPos >= FBuf.size() && !Fill()) {
      if (!FRootSeen) Raise("no root element", FPos);
      if (FDepth > 0) Raise("element <" + std::string(FOpen.back()) + "> is not closed", FPos);
      return FEvent = xseEnd;
    }
    const TTokenResult r = ScanToken();
    if (r == trEvent) return FEvent;
    // The token has begun but the source has no more bytes, so it is cut off. A skipped token just
    // goes round again.
    if (r == trNeedMore && !Fill()) Raise("unexpected end of the document", FBuf.size());
  }
}

TXmlScanner::TTokenResult TXmlScanner::ScanToken() {
  if (FBuf[FPos] != '<') return ScanText();
  // A lone "<" at the end of the buffer does not tell yet which kind of tag it opens.
  if (FPos + 1 >= FBuf.size()) return trNeedMore;
  const char c = FBuf[FPos + 1];
  if (c == '/') return ScanEndTag();
  if (c == '!' || c == '?') return ScanMarkup();
  return ScanStartTag();
}

TXmlScanner::TTokenResult TXmlScanner::ScanText() {
  const char* begin = FBuf.data() + FPos;
  const char* lt = static_cast<const char*>(std::memchr(begin, '<', FBuf.size() - FPos));
  // Text is complete once a "<" follows or the input ends, so a run is reported whole and not
  // split where a chunk happens to end.
  if (!lt && !FEof) return trNeedMore;
  const std::size_t end = lt ? static_cast<std::size_t>(lt - FBuf.data()) : FBuf.size();
  const std::string_view raw(begin, end - FPos);
  if (FDepth == 0) {
    if (!AllSpace(raw)) Raise("text outside the root element", FPos);
    FPos = end;
    return trSkipped;
  }
  FRaw = raw;
  // A line break as the document spells it (CR LF, or a lone CR) reads as one line feed, as XML
  // has every parser read it; a carriage return written as a reference stays.
  std::string_view text = raw;
  if (raw.find('\r') != std::string_view::npos) {
    FEolStore.clear();
    FEolStore.reserve(raw.size());
    // A CR before LF is dropped and any other CR becomes LF: "a", CR, LF, "b", CR, "c" gives "a",
    // LF, "b", LF, "c".
    for (std::size_t k = 0; k < raw.size(); ++k) {
      if (raw[k] != '\r') FEolStore += raw[k];
      else if (k + 1 >= raw.size() || raw[k + 1] != '\n') FEolStore += '\n';
    }
    text = FEolStore;
  }
  FText = DecodeValue(text, FTextStore);
  FPos = end;
  FEvent = xseText;
  return trEvent;
}

// Works on local positions and touches FPos, depth and open names only after the whole tag is in
// the buffer, so giving up with trNeedMore costs just a second scan. The attribute list is the
// exception and is cleared at each try.
TXmlScanner::TTokenResult TXmlScanner::ScanStartTag() {
  const char* data = FBuf.data();
  const std::size_t size = FBuf.size();
  std::size_t i = FPos + 1;
  if (!NameStart[U(data[i])]) Raise("invalid character after \"<\"", i);
  while (i < size && NameChar[U(data[i])]) ++i;
  if (i >= size) return trNeedMore;
  const std::string_view name(data + FPos + 1, i - FPos - 1);
  FAttributes.clear();
  for (;;) {
    const std::size_t before = i;
    while (i < size && IsSpace(data[i])) ++i;
    if (i >= size) return trNeedMore;
    if (data[i] == '>' || data[i] == '/') break;
    // Checked after the test for ">" and "/", so <a/> needs no space, while a="1"b="2" is refused.
    if (i == before) Raise("missing white space before an attribute", i);
    const std::size_t nameStart = i;
    if (!NameStart[U(data[i])]) Raise("invalid attribute name", i);
    while (i < size && NameChar[U(data[i])]) ++i;
    const std::size_t nameEnd = i;
    while (i < size && IsSpace(data[i])) ++i;
    if (i >= size) return trNeedMore;
    if (data[i] != '=') Raise("attribute without \"=\"", i);
    ++i;
    while (i < size && IsSpace(data[i])) ++i;
    if (i >= size) return trNeedMore;
    const char quote = data[i];
    if (quote != '"' && quote != '\'') Raise("attribute value without quotes", i);
    // The value runs to the matching quote, so a ">" or the other kind of quote may stand inside
    // it.
    const char* close = static_cast<const char*>(std::memchr(data + i + 1, quote, size - i - 1));
    if (!close) return trNeedMore;
    const std::string_view value(data + i + 1, static_cast<std::size_t>(close - data) - i - 1);
    if (value.find('<') != std::string_view::npos) Raise("\"<\" inside an attribute value", i);
    FAttributes.push_back({std::string_view(data + nameStart, nameEnd - nameStart), value});
    i = static_cast<std::size_t>(close - data) + 1;
  }
  bool empty = false;
  if (data[i] == '/') {
    if (i + 1 >= size) return trNeedMore;
    if (data[i + 1] != '>') Raise("\"/\" not followed by \">\"", i);
    empty = true;
    ++i;
  }
  if (FRootClosed) Raise("content after the root element", FPos);
  if (FDepth >= XmlScanMaxDepth)
    Raise("elements nested deeper than " + std::to_string(XmlScanMaxDepth) + " levels", FPos);
  FRaw = std::string_view(data + FPos, i + 1 - FPos);
  SetName(name);
  FOpen.push_back(name);
  ++FDepth;
  FRootSeen = true;
  // The element stays open, with depth and name counted, until the next call of Next reports its
  // end.
  FPendingEnd = empty;
  FPos = i + 1;
  FEvent = xseStartElement;
  return trEvent;
}

TXmlScanner::TTokenResult TXmlScanner::ScanEndTag() {
  const char* data = FBuf.data();
  const std::size_t size = FBuf.size();
  std::size_t i = FPos + 2;
  while (i < size && NameChar[U(data[i])]) ++i;
  const std::size_t nameEnd = i;
  while (i < size && IsSpace(data[i])) ++i;
  if (i >= size) return trNeedMore;
  if (data[i] != '>') Raise("invalid end tag", i);
  const std::string_view name(data + FPos + 2, nameEnd - FPos - 2);
  // The depth test comes first because back() on an empty list is undefined. Names compare byte
  // for byte with their prefix, so </x:row> does not close <row>.
  if (FDepth == 0 || FOpen.back() != name) Raise("end tag </" + std::string(name) + "> does not match", FPos);
  SetName(name);
  FRaw = std::string_view(data + FPos, i + 1 - FPos);
  FOpen.pop_back();
  --FDepth;
  if (FDepth == 0) FRootClosed = true;
  FPos = i + 1;
  FEvent = xseEndElement;
  return trEvent;
}

std::size_t TXmlScanner::FindInBuffer(std::size_t AFrom, std::string_view ATerminator) const {
  return std::string_view(FBuf).find(ATerminator, AFrom);
}

// The ">" that closes a DOCTYPE, past its internal subset and quoted literals.
std::size_t TXmlScanner::FindDoctypeEnd(std::size_t AFrom) const {
  int brackets = 0;
  char quote = 0;
  // Quotes hide brackets and ">", and brackets hide ">". In <!DOCTYPE a [<!ENTITY b ">">]> the
  // first ">" is quoted, the second stands at bracket depth 1, and the last one is returned.
  for (std::size_t i = AFrom; i < FBuf.size(); ++i) {
    const char c = FBuf[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      ++brackets;
    } else if (c == ']') {
      --brackets;
    } else if (c == '>' && brackets <= 0) {
      return i;
    }
  }
  return std::string_view::npos;
}

TXmlScanner::TTokenResult TXmlScanner::ScanMarkup() {
  const std::string_view rest = std::string_view(FBuf).substr(FPos);
  auto skipTo = [&](std::size_t AFrom, std::string_view ATerminator) -> TTokenResult {
    // The search starts past the opening mark, so "<!-->" does not end itself with its own dashes.
    const std::size_t at = FindInBuffer(AFrom, ATerminator);
    if (at == std::string_view::npos) return trNeedMore;
    FPos = at + ATerminator.size();
    return trSkipped;
  };
  if (rest[1] == '?') return skipTo(FPos + 2, "?>");
  // "<![CDATA[" and "<!DOCTYPE" are nine bytes long, so fewer cannot be told apart yet. At the end
  // of the input a shorter comment such as "<!---->" still gets through.
  if (rest.size() < 9 && !FEof) return trNeedMore;
  if (rest.starts_with("<!--")) return skipTo(FPos + 4, "-->");
  if (rest.starts_with("<![CDATA[")) {
    if (FDepth == 0) Raise("CDATA outside the root element", FPos);
    const std::size_t at = FindInBuffer(FPos + 9, "]]>");
    if (at == std::string_view::npos) return trNeedMore;
    FRaw = std::string_view(FBuf).substr(FPos, at + 3 - FPos);
    // Taken straight from the buffer: neither references nor line breaks are changed in CDATA.
    FText = std::string_view(FBuf).substr(FPos + 9, at - FPos - 9);
    FPos = at + 3;
    FEvent = xseText;
    return trEvent;
  }
  // After the root has started, a DOCTYPE falls through to the error below.
  if (rest.starts_with("<!DOCTYPE") && !FRootSeen) {
    const std::size_t at = FindDoctypeEnd(FPos + 9);
    if (at == std::string_view::npos) return trNeedMore;
    FPos = at + 1;
    return trSkipped;
  }
  Raise("unexpected markup", FPos);
}

void SkipXmlElement(TXmlScanner& AScanner, std::string* AAppendRaw) {
  if (AAppendRaw) AAppendRaw->append(AScanner.Raw());
  // Depth and not the name finds the end, so nested elements of the same name do no harm. An empty
  // element ends at the first Next. The loop cannot run past the input, because Next raises while
  // an element is open.
  const int32_t parent = AScanner.Depth() - 1;
  for (;;) {
    const TXmlScanEvent event = AScanner.Next();
    if (AAppendRaw) AAppendRaw->append(AScanner.Raw());
    if (event == xseEndElement && AScanner.Depth() == parent) return;
  }
}

TXmlScanner::TSource XmlMemorySource(std::span<const uint8_t> ABytes) {
  // The read position lives in the closure, so a copy of the source reads on by itself.
  return [ABytes, pos = std::size_t(0)](char* ABuffer, std::size_t ASize) mutable {
    const std::size_t n = std::min(ASize, ABytes.size() - pos);
    if (n) std::memcpy(ABuffer, ABytes.data() + pos, n);
    pos += n;
    return n;
  };
}

// ---- Stretches for helpers ----

namespace {
constexpr std::size_t StretchReadBytes = std::size_t(256) << 10;
constexpr std::size_t StretchFirstReadBytes = std::size_t(16) << 10;
}  // namespace

// Takes the scanner's unread bytes, so Next must not be called on it until GiveBack. The first
// Fill runs here because Large judges by whether the input ended before one stretch was full.
TXmlStretchCutter::TXmlStretchCutter(TXmlScanner& AScanner, std::string AChildEnd, std::size_t AStretchBytes,
                                     bool AFromChild)
    : FScanner(AScanner),
      FChildEnd(std::move(AChildEnd)),
      FStretchBytes(AStretchBytes),
      FPending(AScanner.TakeUnscanned(AFromChild)) {
  Fill(FStretchBytes);
}

void TXmlStretchCutter::Fill(std::size_t ABytes) {
  while (!FEnded && FPending.size() < ABytes) {
    // About as much as is pending: the rest of a small part is read without a whole chunk.
    const std::size_t old = FPending.size();
    // With 5 KB pending it asks for 16 KB, with 40 KB for 40 KB, and never for more than 256 KB.
    const std::size_t chunk = std::clamp(old, StretchFirstReadBytes, StretchReadBytes);
    FPending.resize(old + chunk);
    const std::size_t n = FScanner.ReadMore(FPending.data() + old, chunk);
    FPending.resize(old + n);
    FEnded = n == 0;
  }
}

bool TXmlStretchCutter::Cut(std::string& AStretch) {
  // Each round without a child end doubles the reach, so AStretchBytes must be above zero. A
  // failed cut leaves the pending bytes in place for GiveBack.
  for (std::size_t want = FStretchBytes;; want *= 2) {
    Fill(want);
    // The last end tag in reach is taken, so a stretch holds as many children as it can. For
    // "</row>", pending <row>1</row><row>2 is cut at 12 and <row>2 stays for the next call.
    const std::size_t end = FPending.rfind(FChildEnd);
    if (end != std::string::npos) {
      // The stretch keeps the pending buffer; what follows its cut goes to AStretch's old one.
      const std::size_t cut = end + FChildEnd.size();
      AStretch.assign(FPending, cut);
      AStretch.swap(FPending);
      AStretch.resize(cut);
      return true;
    }
    if (FEnded || want >= XmlScanMaxTokenBytes) return false;
  }
}

void TXmlStretchCutter::GiveBack(std::string AUnused) {
  // Unused stretches come before the pending bytes in the document, and Resume needs one unbroken
  // run up to the source position.
  AUnused += FPending;
  FPending.clear();
  FScanner.Resume(std::move(AUnused));
}

// Wraps AXml in tags of the given name so that the strict scanner accepts several children side by
// side. A prefix needs no declaration, as names are compared as plain text. On false ARead may
// already have handled part of the content, so the caller has to discard its results.
bool ScanXmlFragment(std::string_view AQualifiedName, std::string_view AXml,
                     const std::function<void(TXmlScanner&)>& ARead) {
  const std::string open = "<" + std::string(AQualifiedName) + ">", close = "</" + std::string(AQualifiedName) + ">";
  const std::string_view pieces[] = {open, AXml, close};
  std::size_t piece = 0, at = 0;
  TXmlScanner scanner([&](char* ABuffer, std::size_t ASize) -> std::size_t {
    std::size_t given = 0;
    while (given < ASize && piece < std::size(pieces)) {
      // An empty piece copies nothing and moves straight on, so empty content is not taken for the
      // end of the input.
      const std::size_t n = std::min(ASize - given, pieces[piece].size() - at);
      std::memcpy(ABuffer + given, pieces[piece].data() + at, n);
      given += n;
      at += n;
      if (at == pieces[piece].size()) ++piece, at = 0;
    }
    return given;
  });
  try {
    if (scanner.Next() != xseStartElement) return false;
    ARead(scanner);
    // Fails if ARead stopped short of the end event. An end tag in AXml that closes the wrapper
    // early leaves the added one unmatched, which raises.
    return scanner.Next() == xseEnd;
  } catch (...) {  // not what the caller reads apart, or not cut between children
    return false;
  }
}

}  // namespace Quadrivon
