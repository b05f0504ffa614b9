#pragma once
// Comma- (or otherwise) separated text: splitting lines and whole texts into fields,
// escaping fields for export, and a streaming record reader for import.

#include <cstdint>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.PageSetup.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {

class TWorkbook;
class TWorksheet;

using TCsvRow = std::vector<std::u16string>;

// The longest text a cell holds (as in XLSX); longer fields are cut there.
constexpr std::size_t MaxCsvFieldLength = 32767;

// Splits one line into fields. Double quotes open and close quoting anywhere in a field;
// inside quotes two double quotes give one. Always at least one field; fields past MaxColumns
// are skipped while splitting and each field is cut at MaxCsvFieldLength.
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
// A record keeps at most AMaxFields fields (the rest are counted, not stored) and each field
// at most MaxCsvFieldLength characters, so that memory stays bounded whatever the input.
class TCsvRecordReader {
 public:
  explicit TCsvRecordReader(std::istream& AStream, char AAsciiDelimiter = ',',
                            std::size_t AMaxFields = static_cast<std::size_t>(MaxColumns));
  // Over UTF-8 bytes in memory that stay alive meanwhile, without a byte-order mark.
  explicit TCsvRecordReader(std::string_view ABytes, char AAsciiDelimiter = ',',
                            std::size_t AMaxFields = static_cast<std::size_t>(MaxColumns));
  // The next record's fields; false at the end of the input.
  bool Next(TCsvRow& AFields);
  // Over bytes in memory: the next record's fields as views of the bytes, cut and counted as
  // Next does, when the record holds no quote and no byte past ASCII (nearly every record of a
  // large file). False, reading nothing, for any other record, which Next then reads, and at the
  // end of the input.
  bool NextPlain(std::vector<std::string_view>& AFields);
  // Of the record Next read last: how many fields lay past AMaxFields, how many were cut.
  std::size_t DroppedFields() const { return FDroppedFields; }
  std::size_t CutFields() const { return FCutFields; }
  // Fields of the last record that held bytes that are not UTF-8 (each shown as U+FFFD).
  std::size_t ReplacedFields() const { return FReplacedFields; }

 private:
  int Get();
  int Peek();
  bool Refill();
  void StartUtf16(bool ABigEndian);

  std::istream* FStream;  // null over bytes in memory
  char FDelimiter;
  std::size_t FMaxFields;
  std::size_t FDroppedFields = 0;
  std::size_t FCutFields = 0;
  std::size_t FReplacedFields = 0;
  bool FFieldCut = false;
  std::string FBuffer;
  const char* FBytes = nullptr;  // what is read: the buffer, or the bytes in memory
  std::size_t FPos = 0;
  std::size_t FEnd = 0;
  bool FEof = false;
  std::string FField;  // the current field in UTF-8
};

// The most cells (the rows times the columns of the range written, empty ones included) a CSV
// file is written for: a legacy array block over the whole sheet shows 17 billion, some 34 GB
// of text that no program would read.
inline constexpr int64_t MaxCsvExportCells = int64_t{1} << 27;

// The most bytes a CSV file is written with: what the sheet part of an XLSX file, and the content
// of an ODS file, may hold to be opened again (TXlsxArchiveLimits::MaxPartBytes). A text that many
// cells show, written out in each, passes it long before the cell count does.
inline constexpr int64_t MaxCsvExportBytes = int64_t{1} << 30;

// Raised before a byte is written when the range to write holds more cells than MaxCsvExportCells,
// or its texts alone come to more than MaxCsvExportBytes; and while writing, before the file is
// kept, when the text written passes MaxCsvExportBytes.
class ECsvTooLarge : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TCsvExportOptions {
  char16_t Delimiter = u',';
  bool Utf8Bom = true;
  TPrintWhat What = pwActiveSheets;
  TCellRange Selection{1, 1, 1, 1};  // exported for pwSelection

  static TCsvExportOptions Default() { return {}; }
};

// What an import left out to stay inside the sheet's limits.
struct TCsvImportResult {
  int64_t DroppedRows = 0;     // records past row 1,048,576
  int64_t DroppedColumns = 0;  // columns past 16,384 (of the widest record)
  int64_t CutFields = 0;       // fields cut at 32,767 characters
  int64_t ReplacedFields = 0;  // fields holding bytes that are not UTF-8, each shown as U+FFFD
  bool Complete() const { return DroppedRows == 0 && DroppedColumns == 0 && CutFields == 0 && ReplacedFields == 0; }
  // One sentence per limit that was passed, or empty.
  std::u16string Message() const;
};

// Reads one sheet from comma-separated text and writes sheets or ranges as delimited text:
// UTF-8, CR LF line ends, each cell's display text. Stateless.
class TCsvIO {
 public:
  // Replaces the cells of the sheet by the records of the stream (merges, sizes and other parts
  // stay). A field that reads as a number under the regional settings becomes a number, every
  // other field text; nothing else is recognised. Marks the workbook modified. Records and fields
  // past the sheet's limits are dropped, long fields cut; the result says how many.
  static TCsvImportResult ImportSheet(TWorkbook& AWorkbook, std::istream& AStream, int32_t ASheetIndex);
  // The same with AHelpers helper threads parsing stretches of a large input (0: one pass); the
  // form above takes as many as the machine's cores allow.
  static TCsvImportResult ImportSheet(TWorkbook& AWorkbook, std::istream& AStream, int32_t ASheetIndex,
                                      unsigned AHelpers);
  // The sheet from A1 to its used bounds with the default options.
  static void ExportSheet(TWorkbook& AWorkbook, std::ostream& AStream, int32_t ASheetIndex);
  // Writes nothing without a sheet or a stream; the range is normalized. A range of more than
  // MaxCsvExportCells cells, or of texts past MaxCsvExportBytes, raises ECsvTooLarge, and the
  // exports and saves below do so before they create a file.
  static void ExportRange(TWorkbook& AWorkbook, const TWorksheet* ASheet, std::ostream* AStream,
                          const TCellRange& ARange, const TCsvExportOptions& AOptions);
  // One file, or one per visible sheet, next to ABaseFileName with the extension ".csv": the
  // active sheet as <base>.csv, the others as <base>_<sheet name>.csv (a numeric suffix keeps
  // two sheets from sharing a file). Every file is written through the safe-saving path.
  static void ExportWithOptions(TWorkbook* AWorkbook, const std::string& ABaseFileName,
                                const TCsvExportOptions& AOptions, int32_t AActiveSheetIndex);
  // Imports the file into sheet 0; "File not found: <name>" when it is missing.
  static TCsvImportResult LoadFromFile(TWorkbook& AWorkbook, const std::string& AFileName);
  // Writes the sheet to exactly AFileName (whatever its extension) and clears the modified flag.
  static void SaveToFile(TWorkbook& AWorkbook, const std::string& AFileName, int32_t ASheetIndex);
  // What a save of sheet ASheetIndex alone leaves out of the file, for the user: empty for a
  // workbook of one sheet.
  static std::string OtherSheetsLeftOut(const TWorkbook& AWorkbook, int32_t ASheetIndex);

  static std::u16string EscapeCsvField(std::u16string_view AValue, char16_t ADelimiter) {
    return Quadrivon::EscapeCsvField(AValue, ADelimiter);
  }
  static std::u16string SanitizeFileNamePart(std::u16string_view AName) {
    return Quadrivon::SanitizeFileNamePart(AName);
  }
};

}  // namespace Quadrivon
