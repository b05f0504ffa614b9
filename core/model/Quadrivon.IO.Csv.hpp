#pragma once
// Comma- (or otherwise) separated text: splitting lines and whole texts into fields,
// escaping fields for export, and a streaming record reader for import.

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace Quadrivon {

using TCsvRow = std::vector<std::u16string>;

// Splits one line into fields. Double quotes open and close quoting anywhere in a field;
// inside quotes two double quotes give one. Always at least one field.
TCsvRow ParseDelimitedLine(std::u16string_view ALine, char16_t ADelimiter);
TCsvRow ParseCsvLine(std::u16string_view ALine);
// A tab when the first 4096 characters hold more tabs than commas, otherwise ",".
char16_t DetectTextDelimiter(std::u16string_view AText);
// Splits a whole text into rows of fields; a final line break adds no row. A quoted field
// keeps its line breaks. False (and no rows) for an empty text.
bool ParseDelimitedBody(std::u16string_view AText, char16_t ADelimiter, std::vector<TCsvRow>& ARows);

// Doubles quotes; encloses the field in quotes when it holds the delimiter, a quote, CR or LF.
std::u16string EscapeCsvField(std::u16string_view AValue, char16_t ADelimiter);
// Letters, digits, space, "-" and "_" stay, everything else becomes "_"; spaces trimmed;
// an empty result gives "Sheet". Non-ASCII letters are kept.
std::u16string SanitizeFileNamePart(std::u16string_view AName);

// Reads records from a stream of CSV bytes without holding the whole text: UTF-8 unless a
// byte-order mark says UTF-8 or UTF-16 (LE or BE). Records end at CR, LF or CR LF outside
// quotes; a quoted field continues across line breaks. Invalid bytes become U+FFFD.
class TCsvRecordReader {
 public:
  explicit TCsvRecordReader(std::istream& AStream, char AAsciiDelimiter = ',');
  // The next record's fields; false at the end of the input.
  bool Next(TCsvRow& AFields);

 private:
  int Get();
  int Peek();
  bool Refill();
  void StartUtf16(bool ABigEndian);

  std::istream& FStream;
  char FDelimiter;
  std::string FBuffer;
  std::size_t FPos = 0;
  std::size_t FEnd = 0;
  bool FEof = false;
  std::string FField;  // the current field in UTF-8
};

}  // namespace Quadrivon
