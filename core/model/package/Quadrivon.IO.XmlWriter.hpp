#pragma once
// The text side of writing package parts: a buffered XML writer that hands its bytes to a sink
// (an archive entry or a stream) every 64 KB, so that no part is ever held whole, and the one XML
// escaper of the code base, for XLSX parts (SpreadsheetML rules, below) and for plain XML
// documents such as ODS parts (xemPlain: what XML 1.0 cannot carry is dropped, tab, line feed and
// carriage return are always character references).
//
// Escaping keeps every part well-formed XML 1.0 whatever the model holds:
// - "&", "<", ">" and the double quote become entity references;
// - code units that XML 1.0 cannot carry (control characters other than tab, line feed and
//   carriage return, U+FFFE, U+FFFF, and surrogates without their partner) become "_xHHHH_",
//   the SpreadsheetML escape of one UTF-16 code unit;
// - in element text, which readers unescape, a literal "_xHHHH_" in the user's text gets its
//   "_" escaped as "_x005F_", so that it reads back unchanged; a carriage return is written as a
//   character reference, since a parser would turn a literal one into a line feed;
// - in attribute values, tab, line feed and carriage return are character references, since a
//   parser would turn literal ones into spaces.

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

namespace Quadrivon {

class TXlsxXmlWriter {
 public:
  using TSink = std::function<void(const char* AData, std::size_t ASize)>;

  explicit TXlsxXmlWriter(TSink ASink);
  TXlsxXmlWriter(const TXlsxXmlWriter&) = delete;
  TXlsxXmlWriter& operator=(const TXlsxXmlWriter&) = delete;

  // Fixed markup, written as it stands.
  void Raw(std::string_view AText) {
    Reserve(AText.size());
    FBuf.append(AText);
  }
  void Char(char AChar) {
    Reserve(1);
    FBuf.push_back(AChar);
  }
  // Element text, escaped as above.
  void Text(std::u16string_view AText);
  // ' name="value"' with the value escaped for an attribute.
  void Attr(std::string_view AName, std::u16string_view AValue);
  void AttrAscii(std::string_view AName, std::string_view AValue);
  void AttrInt(std::string_view AName, int64_t AValue);
  void AttrNum(std::string_view AName, double AValue);
  void Int(int64_t AValue);
  void Num(double AValue);
  // Hands what is buffered to the sink.
  void Flush();

 private:
  void Reserve(std::size_t ABytes) {
    if (FBuf.size() + ABytes > FlushAt) Flush();
  }

  static constexpr std::size_t FlushAt = 1 << 16;
  TSink FSink;
  std::string FBuf;
};

enum TXmlEscapeMode : uint8_t {
  xemSpreadsheetText,       // SpreadsheetML element text
  xemSpreadsheetAttribute,  // SpreadsheetML attribute value
  xemPlain                  // any XML 1.0 document, text or attribute
};
// Appends AText as UTF-8 with the escaping described above.
void AppendXmlEscaped(std::string& AOut, std::u16string_view AText, TXmlEscapeMode AMode);
// The same for UTF-8 text (invalid sequences read as U+FFFD).
void AppendXmlEscaped(std::string& AOut, std::string_view AUtf8, TXmlEscapeMode AMode);
// SpreadsheetML escaping, AInAttribute picking the rules.
inline void AppendXlsxEscaped(std::string& AOut, std::u16string_view AText, bool AInAttribute) {
  AppendXmlEscaped(AOut, AText, AInAttribute ? xemSpreadsheetAttribute : xemSpreadsheetText);
}
// The escaped text alone, for tests and small parts.
std::string EscapeXmlText(std::u16string_view AText);
// The shortest text that reads back to the same double, with "." whatever the locale. Only for
// finite values: XLSX has no form for NaN or the infinities.
std::string FormatXlsxNumber(double AValue);
// True when AText needs xml:space="preserve" to keep its white space: it begins or ends with a
// space, or holds a tab, line feed or carriage return.
bool XlsxNeedsSpacePreserve(std::u16string_view AText) noexcept;
// A sink that writes into a stream.
TXlsxXmlWriter::TSink XlsxStreamSink(std::ostream& AStream);

}  // namespace Quadrivon
