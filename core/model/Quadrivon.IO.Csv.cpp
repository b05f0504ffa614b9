#include "Quadrivon.IO.Csv.hpp"

#include <unicode/uchar.h>

#include <iterator>

#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

TCsvRow ParseDelimitedLine(std::u16string_view ALine, char16_t ADelimiter) {
  TCsvRow fields;
  std::u16string field;
  bool inQuotes = false;
  for (std::size_t i = 0; i < ALine.size(); ++i) {
    char16_t c = ALine[i];
    if (inQuotes && c == u'"' && i + 1 < ALine.size() && ALine[i + 1] == u'"') {
      field.push_back(u'"');
      ++i;
    } else if (c == u'"') {
      inQuotes = !inQuotes;
    } else if (c == ADelimiter && !inQuotes) {
      fields.push_back(std::move(field));
      field.clear();
    } else {
      field.push_back(c);
    }
  }
  fields.push_back(std::move(field));
  return fields;
}

TCsvRow ParseCsvLine(std::u16string_view ALine) { return ParseDelimitedLine(ALine, u','); }

char16_t DetectTextDelimiter(std::u16string_view AText) {
  std::u16string_view head = AText.substr(0, 4096);
  std::size_t tabs = 0, commas = 0;
  for (char16_t c : head) {
    tabs += c == u'\t';
    commas += c == u',';
  }
  return tabs > commas ? u'\t' : u',';
}

bool ParseDelimitedBody(std::u16string_view AText, char16_t ADelimiter, std::vector<TCsvRow>& ARows) {
  ARows.clear();
  if (AText.empty()) return false;
  // Lines end at CR, LF or CR LF outside quotes; quoted line breaks stay in the field.
  std::size_t start = 0;
  bool inQuotes = false;
  for (std::size_t i = 0; i <= AText.size(); ++i) {
    const bool atEnd = i == AText.size();
    char16_t c = atEnd ? u'\n' : AText[i];
    if (!atEnd && c == u'"') {
      inQuotes = !inQuotes;  // a doubled quote flips twice
      continue;
    }
    if (inQuotes && !atEnd) continue;
    if (c != u'\n' && c != u'\r') continue;
    std::u16string_view line = AText.substr(start, i - start);
    if (!(atEnd && line.empty())) ARows.push_back(ParseDelimitedLine(line, ADelimiter));
    if (!atEnd && c == u'\r' && i + 1 < AText.size() && AText[i + 1] == u'\n') ++i;
    start = i + 1;
    inQuotes = false;
  }
  return !ARows.empty();
}

std::u16string EscapeCsvField(std::u16string_view AValue, char16_t ADelimiter) {
  bool needsQuotes = false;
  std::u16string out;
  out.reserve(AValue.size() + 2);
  for (char16_t c : AValue) {
    if (c == u'"') out.push_back(u'"');
    if (c == ADelimiter || c == u'"' || c == u'\n' || c == u'\r') needsQuotes = true;
    out.push_back(c);
  }
  if (needsQuotes) {
    out.insert(out.begin(), u'"');
    out.push_back(u'"');
  }
  return out;
}

std::u16string SanitizeFileNamePart(std::u16string_view AName) {
  std::u16string out;
  out.reserve(AName.size());
  for (std::size_t i = 0; i < AName.size(); ++i) {
    char32_t c = AName[i];
    std::size_t units = 1;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < AName.size() && AName[i + 1] >= 0xDC00 && AName[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (AName[i + 1] - 0xDC00);
      units = 2;
    }
    const bool asciiOk = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                         c == u' ' || c == u'-' || c == u'_';
    // Letters and digits beyond ASCII keep the name readable; separators, punctuation and
    // control characters never reach the file system.
    if (asciiOk || (c >= 0x80 && u_isalnum(static_cast<UChar32>(c)))) {
      out.append(AName.substr(i, units));
    } else {
      out.push_back(u'_');
    }
    i += units - 1;
  }
  std::size_t b = out.find_first_not_of(u' ');
  if (b == std::u16string::npos) return u"Sheet";
  std::size_t e = out.find_last_not_of(u' ');
  return out.substr(b, e - b + 1);
}

// ---- TCsvRecordReader ----

namespace {
constexpr std::size_t kChunk = 1 << 16;
}

TCsvRecordReader::TCsvRecordReader(std::istream& AStream, char AAsciiDelimiter)
    : FStream(AStream), FDelimiter(AAsciiDelimiter) {
  Refill();
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(FBuffer[i]); };
  if (FEnd >= 3 && at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
    FPos = 3;
  } else if (FEnd >= 2 && at(0) == 0xFF && at(1) == 0xFE) {
    FPos = 2;
    StartUtf16(false);
  } else if (FEnd >= 2 && at(0) == 0xFE && at(1) == 0xFF) {
    FPos = 2;
    StartUtf16(true);
  }
}

// UTF-16 files are rare: transcode the rest of the stream to UTF-8 once and parse that.
void TCsvRecordReader::StartUtf16(bool ABigEndian) {
  std::string bytes = FBuffer.substr(FPos, FEnd - FPos);
  bytes.append(std::istreambuf_iterator<char>(FStream), std::istreambuf_iterator<char>());
  std::u16string text(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto hi = static_cast<unsigned char>(bytes[2 * i + (ABigEndian ? 0 : 1)]);
    auto lo = static_cast<unsigned char>(bytes[2 * i + (ABigEndian ? 1 : 0)]);
    text[i] = static_cast<char16_t>((hi << 8) | lo);
  }
  if (bytes.size() % 2) text.push_back(u'\uFFFD');
  FBuffer = Utf16ToUtf8(text);
  FPos = 0;
  FEnd = FBuffer.size();
  FEof = true;
}

bool TCsvRecordReader::Refill() {
  if (FEof) return false;
  if (FBuffer.size() < kChunk) FBuffer.resize(kChunk);
  FStream.read(FBuffer.data(), static_cast<std::streamsize>(kChunk));
  FEnd = static_cast<std::size_t>(FStream.gcount());
  FPos = 0;
  if (FEnd < kChunk) FEof = true;
  return FEnd > 0;
}

inline int TCsvRecordReader::Get() {
  if (FPos >= FEnd && !Refill()) return -1;
  return static_cast<unsigned char>(FBuffer[FPos++]);
}

inline int TCsvRecordReader::Peek() {
  if (FPos >= FEnd && !Refill()) return -1;
  return static_cast<unsigned char>(FBuffer[FPos]);
}

bool TCsvRecordReader::Next(TCsvRow& AFields) {
  AFields.clear();
  int c = Get();
  if (c < 0) return false;
  bool inQuotes = false;
  FField.clear();
  for (;; c = Get()) {
    if (c < 0) break;
    if (c == '"') {
      if (inQuotes && Peek() == '"') {
        Get();
        FField.push_back('"');
      } else {
        inQuotes = !inQuotes;
      }
    } else if (inQuotes) {
      FField.push_back(static_cast<char>(c));
    } else if (c == FDelimiter) {
      AFields.push_back(Utf8ToUtf16(FField));
      FField.clear();
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && Peek() == '\n') Get();
      break;
    } else {
      FField.push_back(static_cast<char>(c));
    }
  }
  AFields.push_back(Utf8ToUtf16(FField));
  return true;
}

}  // namespace Quadrivon
