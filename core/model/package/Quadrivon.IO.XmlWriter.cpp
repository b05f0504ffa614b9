/*
 * Escapes UTF-16 text into UTF-8 XML and gathers markup in a buffer that goes out through a sink.
 * AppendXmlEscaped walks the code units, passing the ASCII ones that need care to AppendAscii, and
 * its mode decides what becomes of characters XML cannot hold. The writer's methods reserve room,
 * directly or through one another, before they append to FBuf, and Flush hands the collected bytes
 * to the sink. Numbers take one path through FormatXlsxNumber.
 */
#include "Quadrivon.IO.XmlWriter.hpp"

#include <charconv>
#include <stdexcept>

#include "Quadrivon.HexDigits.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

namespace {

// "_x" (either case), four hexadecimal digits and "_" starting at AAt: what readers unescape.
bool StartsEscapePattern(std::u16string_view AText, std::size_t AAt) noexcept {
  // The length test comes first, since the pattern is seven units long and the later tests read up
  // to AAt + 6.
  if (AAt + 7 > AText.size() || AText[AAt] != u'_' || (AText[AAt + 1] != u'x' && AText[AAt + 1] != u'X') ||
      AText[AAt + 6] != u'_')
    return false;
  for (std::size_t i = AAt + 2; i < AAt + 6; ++i)
    if (HexDigitValue(AText[i]) < 0) return false;
  return true;
}

void AppendCodeUnitEscape(std::string& AOut, unsigned AUnit) {
  static constexpr char Hex[] = "0123456789ABCDEF";
  AOut += "_x";
  // Highest digit first, four in all: unit 0x1F gives "_x001F_".
  for (int shift = 12; shift >= 0; shift -= 4) AOut.push_back(Hex[(AUnit >> shift) & 0xF]);
  AOut.push_back('_');
}

// Characters below U+0080 that need more than copying; the rest of ASCII goes straight through.
bool AsciiNeedsCare(char16_t C) noexcept {
  return C < 0x20 || C == u'&' || C == u'<' || C == u'>' || C == u'"' || C == u'_';
}

void AppendAscii(std::string& AOut, std::u16string_view AText, std::size_t AAt, TXmlEscapeMode AMode) {
  const char16_t c = AText[AAt];
  const bool inText = AMode == xemSpreadsheetText;
  switch (c) {
    case u'&': AOut += "&amp;"; return;
    case u'<': AOut += "&lt;"; return;
    case u'>': AOut += "&gt;"; return;
    case u'"': AOut += "&quot;"; return;
    // Parsers turn a literal tab or line feed in an attribute into a space, so outside spreadsheet
    // text both are written as references.
    case u'\t': AOut += inText ? "\t" : "&#9;"; return;
    case u'\n': AOut += inText ? "\n" : "&#10;"; return;
    // A reference in every mode, because a parser would read a literal carriage return as a line
    // feed.
    case u'\r': AOut += "&#13;"; return;
    case u'_':
      // Text that merely looks like an escape has its underscore escaped: "_x0041_" becomes
      // "_x005F_x0041_", which reads back as typed and not as "A".
      if (inText && StartsEscapePattern(AText, AAt)) AOut += "_x005F_";
      else AOut.push_back('_');
      return;
    default:
      // The remaining control characters have no place in XML 1.0, not even as references: plain
      // mode drops them and the others write the "_x" form.
      if (c >= 0x20) AOut.push_back(static_cast<char>(c));
      else if (AMode != xemPlain) AppendCodeUnitEscape(AOut, c);
  }
}

}  // namespace

void AppendXmlEscaped(std::string& AOut, std::u16string_view AText, TXmlEscapeMode AMode) {
  const std::size_t n = AText.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t c = AText[i];
    if (c < 0x80) {
      if (AsciiNeedsCare(c)) AppendAscii(AOut, AText, i, AMode);
      else AOut.push_back(static_cast<char>(c));
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && AText[i + 1] >= 0xDC00 && AText[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step
      // of i keeps the second half from being handled again.
      AppendUtf8(AOut, 0x10000u + ((uint32_t(c) - 0xD800u) << 10) + (uint32_t(AText[i + 1]) - 0xDC00u));
      ++i;
    } else if ((c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) {
      // A surrogate without its partner, U+FFFE and U+FFFF are not XML characters either.
      if (AMode != xemPlain) AppendCodeUnitEscape(AOut, c);
    } else {
      AppendUtf8(AOut, c);
    }
  }
}

void AppendXmlEscaped(std::string& AOut, std::string_view AUtf8, TXmlEscapeMode AMode) {
  AppendXmlEscaped(AOut, std::u16string_view(Utf8ToUtf16(AUtf8)), AMode);
}

std::string EscapeXmlText(std::u16string_view AText) {
  std::string out;
  AppendXlsxEscaped(out, AText, false);
  return out;
}

// Negative zero equals 0 and is replaced, so its sign is not written.
std::string FormatXlsxNumber(double AValue) { return DoubleToShortest(AValue == 0 ? 0.0 : AValue); }

bool XlsxNeedsSpacePreserve(std::u16string_view AText) noexcept {
  if (AText.empty()) return false;
  // Spaces matter at the ends, while tabs and line breaks matter anywhere: "a b" gives false, " a"
  // gives true.
  if (AText.front() == u' ' || AText.back() == u' ') return true;
  return AText.find_first_of(u"\t\n\r") != std::u16string_view::npos;
}

TXlsxXmlWriter::TSink XlsxStreamSink(std::ostream& AStream) {
  // The stream is held by reference and must outlive the sink.
  return [&AStream](const char* AData, std::size_t ASize) {
    AStream.write(AData, static_cast<std::streamsize>(ASize));
    if (!AStream) throw std::runtime_error("Cannot write the XLSX part: the stream failed");
  };
}

TXlsxXmlWriter::TXlsxXmlWriter(TSink ASink) : FSink(std::move(ASink)) { FBuf.reserve(FlushAt + 1024); }

void TXlsxXmlWriter::Flush() {
  // If the sink throws, the clear below is not reached and the bytes stay in the buffer.
  if (!FBuf.empty()) FSink(FBuf.data(), FBuf.size());
  FBuf.clear();
}

void TXlsxXmlWriter::Text(std::u16string_view AText) {
  // Escaping can grow a code unit to eight bytes; the buffer may pass its mark for one long text.
  Reserve(AText.size() * 8);
  AppendXlsxEscaped(FBuf, AText, false);
}

void TXlsxXmlWriter::Attr(std::string_view AName, std::u16string_view AValue) {
  Reserve(AName.size() + 4 + AValue.size() * 8);
  FBuf.push_back(' ');
  FBuf.append(AName);
  FBuf += "=\"";
  AppendXlsxEscaped(FBuf, AValue, true);
  FBuf.push_back('"');
}

// The value is copied without escaping, so the caller must not pass quotes, "&" or "<".
void TXlsxXmlWriter::AttrAscii(std::string_view AName, std::string_view AValue) {
  Reserve(AName.size() + 4 + AValue.size());
  FBuf.push_back(' ');
  FBuf.append(AName);
  FBuf += "=\"";
  FBuf.append(AValue);
  FBuf.push_back('"');
}

void TXlsxXmlWriter::AttrInt(std::string_view AName, int64_t AValue) {
  // The longest 64-bit value takes 20 characters with its sign, so the conversion cannot run out
  // of room and its error code can be ignored.
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, AValue);
  (void)ec;
  AttrAscii(AName, std::string_view(buf, static_cast<std::size_t>(end - buf)));
}

void TXlsxXmlWriter::AttrNum(std::string_view AName, double AValue) { AttrAscii(AName, FormatXlsxNumber(AValue)); }

void TXlsxXmlWriter::Int(int64_t AValue) {
  Reserve(24);
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, AValue);
  (void)ec;
  FBuf.append(buf, end);
}

void TXlsxXmlWriter::Num(double AValue) { Raw(FormatXlsxNumber(AValue)); }

}  // namespace Quadrivon
