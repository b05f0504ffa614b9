#include "Quadrivon.IO.Csv.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <streambuf>
#include <thread>

#include <filesystem>
#include <set>

#include "Quadrivon.Cell.hpp"
#include "Quadrivon.CellStore.hpp"
#include "Quadrivon.FormatSettings.hpp"
#include "Quadrivon.IO.Files.hpp"
#include "Quadrivon.OrderedWork.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Utf8Scan.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

namespace {
// Cuts at MaxCsvFieldLength without splitting a surrogate pair.
void CutField(std::u16string& AField) {
  if (AField.size() <= MaxCsvFieldLength) return;
  std::size_t length = MaxCsvFieldLength;
  if (AField[length - 1] >= 0xD800 && AField[length - 1] <= 0xDBFF) --length;
  AField.resize(length);
}
}  // namespace

TCsvRow ParseDelimitedLine(std::u16string_view ALine, char16_t ADelimiter) {
  TCsvRow fields;
  std::u16string field;
  bool inQuotes = false;
  const auto maxFields = static_cast<std::size_t>(MaxColumns);
  auto endField = [&] {
    if (fields.size() < maxFields) {
      CutField(field);
      fields.push_back(std::move(field));
    }
    field.clear();
  };
  for (std::size_t i = 0; i < ALine.size(); ++i) {
    char16_t c = ALine[i];
    if (inQuotes && c == u'"' && i + 1 < ALine.size() && ALine[i + 1] == u'"') {
      if (field.size() <= MaxCsvFieldLength) field.push_back(u'"');
      ++i;
    } else if (c == u'"') {
      inQuotes = !inQuotes;
    } else if (c == ADelimiter && !inQuotes) {
      endField();
    } else if (field.size() <= MaxCsvFieldLength && fields.size() < maxFields) {
      field.push_back(c);
    }
  }
  endField();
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

TCsvRecordReader::TCsvRecordReader(std::istream& AStream, char AAsciiDelimiter, std::size_t AMaxFields)
    : FStream(&AStream), FDelimiter(AAsciiDelimiter), FMaxFields(AMaxFields) {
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

TCsvRecordReader::TCsvRecordReader(std::string_view ABytes, char AAsciiDelimiter, std::size_t AMaxFields)
    : FStream(nullptr),
      FDelimiter(AAsciiDelimiter),
      FMaxFields(AMaxFields),
      FBytes(ABytes.data()),
      FEnd(ABytes.size()),
      FEof(true) {}

// UTF-16 files are rare: transcode the rest of the stream to UTF-8 once and parse that.
void TCsvRecordReader::StartUtf16(bool ABigEndian) {
  std::string bytes = FBuffer.substr(FPos, FEnd - FPos);
  bytes.append(std::istreambuf_iterator<char>(*FStream), std::istreambuf_iterator<char>());
  std::u16string text(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto hi = static_cast<unsigned char>(bytes[2 * i + (ABigEndian ? 0 : 1)]);
    auto lo = static_cast<unsigned char>(bytes[2 * i + (ABigEndian ? 1 : 0)]);
    text[i] = static_cast<char16_t>((hi << 8) | lo);
  }
  // What is no UTF-16 (half a surrogate pair, a last odd byte) becomes a byte that is no UTF-8
  // either, so that its field is shown with U+FFFD and counted among the replaced ones.
  const std::u16string_view units = text;
  FBuffer.clear();
  FBuffer.reserve(units.size() + units.size() / 2);
  std::size_t run = 0;  // the start of the units not yet written
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t c = units[i];
    if (c < 0xD800 || c > 0xDFFF) continue;
    if (c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      ++i;
      continue;
    }
    AppendUtf16AsUtf8(FBuffer, units.substr(run, i - run));
    FBuffer += '\xFF';
    run = i + 1;
  }
  AppendUtf16AsUtf8(FBuffer, units.substr(run));
  if (bytes.size() % 2) FBuffer += '\xFF';
  FBytes = FBuffer.data();
  FPos = 0;
  FEnd = FBuffer.size();
  FEof = true;
}

bool TCsvRecordReader::Refill() {
  if (FEof) return false;
  if (FBuffer.size() < kChunk) FBuffer.resize(kChunk);
  FBytes = FBuffer.data();
  FStream->read(FBuffer.data(), static_cast<std::streamsize>(kChunk));
  FEnd = static_cast<std::size_t>(FStream->gcount());
  FPos = 0;
  if (FEnd < kChunk) FEof = true;
  return FEnd > 0;
}

inline int TCsvRecordReader::Get() {
  if (FPos >= FEnd && !Refill()) return -1;
  return static_cast<unsigned char>(FBytes[FPos++]);
}

inline int TCsvRecordReader::Peek() {
  if (FPos >= FEnd && !Refill()) return -1;
  return static_cast<unsigned char>(FBytes[FPos]);
}

namespace {
// Decodes into a string that keeps its capacity from record to record; ASCII is widened directly.
// False when bytes that are not UTF-8 were replaced.
bool AssignUtf8(std::u16string& AOut, const std::string& AUtf8) {
  for (unsigned char c : AUtf8) {
    if (c >= 0x80) {
      AOut = Utf8ToUtf16(AUtf8);
      return ScanUtf8(AUtf8, [](uint32_t) { return true; });
    }
  }
  AOut.resize(AUtf8.size());
  for (std::size_t i = 0; i < AUtf8.size(); ++i) AOut[i] = static_cast<unsigned char>(AUtf8[i]);
  return true;
}
}  // namespace

namespace {
// A field of MaxCsvFieldLength UTF-16 units takes at most three UTF-8 bytes per unit; the bytes
// kept stop a little past that, and the decoded field is cut exactly.
constexpr std::size_t kMaxFieldBytes = 3 * MaxCsvFieldLength + 4;
}  // namespace

bool TCsvRecordReader::Next(TCsvRow& AFields) {
  FDroppedFields = 0;
  FCutFields = 0;
  FReplacedFields = 0;
  if (FPos >= FEnd && !Refill()) {
    AFields.clear();
    return false;
  }
  std::size_t count = 0;
  auto endField = [&]() {
    if (count >= FMaxFields) {
      ++FDroppedFields;
    } else {
      if (count == AFields.size()) AFields.emplace_back();
      if (!AssignUtf8(AFields[count], FField)) ++FReplacedFields;
      if (FFieldCut || AFields[count].size() > MaxCsvFieldLength) {
        CutField(AFields[count]);
        ++FCutFields;
      }
      ++count;
    }
    FField.clear();
    FFieldCut = false;
  };
  auto keep = [&](const char* ABegin, std::size_t ALength) {
    if (count >= FMaxFields || FFieldCut) return;  // a field past the cap is only counted
    const std::size_t room = kMaxFieldBytes - FField.size();
    if (ALength > room) {
      FFieldCut = true;
      ALength = room;
      // Stop on a character boundary so that the cut leaves no broken sequence.
      while (ALength > 0 && (static_cast<unsigned char>(ABegin[ALength]) & 0xC0) == 0x80) --ALength;
    }
    FField.append(ABegin, ALength);
  };
  bool inQuotes = false;
  FField.clear();
  FFieldCut = false;
  for (;;) {
    if (FPos >= FEnd && !Refill()) break;
    // The bytes up to the next one that means something are taken in one piece.
    const char* const begin = FBytes + FPos;
    const char* const end = FBytes + FEnd;
    const char* p = begin;
    if (inQuotes)
      while (p < end && *p != '"') ++p;
    else
      while (p < end && *p != '"' && *p != FDelimiter && *p != '\r' && *p != '\n') ++p;
    keep(begin, static_cast<std::size_t>(p - begin));
    FPos += static_cast<std::size_t>(p - begin);
    if (p == end) continue;
    const char c = *p;
    ++FPos;
    if (c == '"') {
      if (inQuotes && Peek() == '"') {
        Get();
        keep("\"", 1);
      } else {
        inQuotes = !inQuotes;
      }
    } else if (c == FDelimiter) {
      endField();
    } else {  // a line break outside quotes ends the record
      if (c == '\r' && Peek() == '\n') Get();
      break;
    }
  }
  endField();
  AFields.resize(count);
  return true;
}

namespace {
// The bytes that end a plain record's field or the plain reading itself: a quote, CR, LF and
// every byte past ASCII.
constexpr std::array<bool, 256> PlainStops = [] {
  std::array<bool, 256> stops{};
  stops['"'] = stops['\r'] = stops['\n'] = true;
  for (std::size_t b = 0x80; b < stops.size(); ++b) stops[b] = true;
  return stops;
}();

// The first byte from AFrom on that is ADelimiter or a plain stop, or ATo. Eight bytes are
// looked at in one word: a byte equal to C leaves a zero in the word XOR C, and the lowest byte
// flagged by (x - 0x01..) & ~x & 0x80.. is always such a zero.
const char* NextPlainStop(const char* AFrom, const char* ATo, unsigned char ADelimiter) noexcept {
  const char* p = AFrom;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    const auto zeros = [](uint64_t AWord) { return (AWord - ones) & ~AWord & highs; };
    while (ATo - p >= 8) {
      uint64_t word = 0;
      std::memcpy(&word, p, sizeof word);
      const uint64_t hits = zeros(word ^ (ones * ADelimiter)) | zeros(word ^ (ones * '"')) |
                            zeros(word ^ (ones * '\r')) | zeros(word ^ (ones * '\n')) | (word & highs);
      if (hits != 0) return p + (std::countr_zero(hits) >> 3);
      p += sizeof word;
    }
  }
  while (p != ATo && static_cast<unsigned char>(*p) != ADelimiter && !PlainStops[static_cast<unsigned char>(*p)]) ++p;
  return p;
}
}  // namespace

bool TCsvRecordReader::NextPlain(std::vector<std::string_view>& AFields) {
  const auto delimiter = static_cast<unsigned char>(FDelimiter);
  if (FStream || FPos >= FEnd || PlainStops[delimiter]) return false;
  const char* const end = FBytes + FEnd;
  const char* start = FBytes + FPos;
  const char* p = start;
  std::size_t count = 0, dropped = 0, cut = 0;
  for (;;) {
    p = NextPlainStop(p, end, delimiter);
    if (p != end && static_cast<unsigned char>(*p) != delimiter && *p != '\r' && *p != '\n') return false;
    if (count >= FMaxFields) {
      ++dropped;
    } else {
      std::string_view field(start, static_cast<std::size_t>(p - start));
      if (field.size() > MaxCsvFieldLength) {  // one byte is one character: no pair to split
        field = field.substr(0, MaxCsvFieldLength);
        ++cut;
      }
      if (count == AFields.size()) AFields.push_back(field);
      else AFields[count] = field;
      ++count;
    }
    if (p == end || static_cast<unsigned char>(*p) != delimiter) break;
    start = ++p;
  }
  if (p != end && *p == '\r' && p + 1 != end && p[1] == '\n') ++p;
  FPos = p == end ? FEnd : static_cast<std::size_t>(p + 1 - FBytes);
  AFields.resize(count);
  FDroppedFields = dropped;
  FCutFields = cut;
  FReplacedFields = 0;
  return true;
}

// ---- TCsvIO ----

namespace {

void ImportField(TWorksheet& ASheet, const TCellAddress& AAddress, const std::u16string& AField,
                 const TFormatSettings& ASettings, TTypedEntryReader& AEntries) {
  double number = 0;
  // An empty field is an empty cell, never an empty text.
  if (AField.empty()) {
    if (ASheet.HasCell(AAddress)) ASheet.ClearCell(AAddress);
    return;
  }
  std::u16string_view format;
  if (TryReadNumber(AField, number, ASettings)) {
    ASheet.SetCellValue(AAddress, TCellValue::FromNumber(number));
  } else if (AEntries.Read(AField, number, format)) {
    // A field written as a user types it ("12%", "$1,200", a date) keeps the look it was written with.
    TCell cell;
    cell.Value = TCellValue::FromNumber(number);
    if (!format.empty()) {
      cell.FormatOverride.NumberFormat = format;
      cell.HasFormatOverride = true;
    }
    ASheet.SetCell(AAddress, cell);
  } else {
    ASheet.SetCellText(AAddress, AField);
  }
}

[[noreturn]] void RefuseCsvBytes(const TWorksheet& ASheet, const std::string& AWhat) {
  throw ECsvTooLarge("A CSV file is written with at most " + GroupedDigits(uint64_t{MaxCsvExportBytes}) +
                     " bytes, what a sheet of an XLSX or ODS file may hold: sheet \"" + Utf16ToUtf8(ASheet.Name()) +
                     "\" " + AWhat + "; nothing was written");
}

// Appends text to a byte buffer as UTF-8 and hands the buffer to the stream when it fills. Past
// MaxCsvExportBytes in all it raises ECsvTooLarge (the saves then keep no file).
class TUtf8LineWriter {
 public:
  TUtf8LineWriter(std::ostream& AStream, const TWorksheet& ASheet) : FStream(AStream), FSheet(ASheet) {
    FBuffer.reserve(kFlushAt + 1024);
  }
  void Bytes(std::string_view ABytes) {
    FBuffer.append(ABytes);
    if (FBuffer.size() >= kFlushAt) Flush();
  }
  void Text(std::u16string_view AText) { Bytes(Utf16ToUtf8(AText)); }
  void Flush() {
    FWritten += static_cast<int64_t>(FBuffer.size());
    if (FWritten > MaxCsvExportBytes) RefuseCsvBytes(FSheet, "would come to more than that");
    FStream.write(FBuffer.data(), static_cast<std::streamsize>(FBuffer.size()));
    FBuffer.clear();
  }

 private:
  static constexpr std::size_t kFlushAt = 1 << 16;
  std::ostream& FStream;
  const TWorksheet& FSheet;
  std::string FBuffer;
  int64_t FWritten = 0;
};

std::string SheetTargetName(const std::filesystem::path& ABase, const std::u16string& ASuffix,
                            std::set<std::u16string>& AUsed) {
  // File systems may ignore letter case, so names are kept apart ignoring it.
  std::u16string stem = Utf8ToUtf16(ABase.string()) + ASuffix;
  std::u16string name = stem;
  for (int n = 2; !AUsed.insert(AsciiLowerCase(name)).second; ++n) name = stem + u"_" + IntToText(n);
  return Utf16ToUtf8(name) + ".csv";
}

}  // namespace

std::u16string TCsvImportResult::Message() const {
  std::u16string text;
  auto add = [&](int64_t ACount, const char16_t* AOne, const char16_t* AMany, const char16_t* ALimit) {
    if (ACount <= 0) return;
    if (!text.empty()) text += u" ";
    text += IntToText(ACount) + (ACount == 1 ? AOne : AMany) + ALimit;
  };
  add(DroppedRows, u" row was", u" rows were", u" dropped: a sheet holds 1,048,576 rows.");
  add(DroppedColumns, u" column was", u" columns were", u" dropped: a sheet holds 16,384 columns.");
  add(CutFields, u" field was", u" fields were", u" cut to 32,767 characters, the most a cell holds.");
  add(ReplacedFields, u" field holds", u" fields hold", u" bytes that are not UTF-8 text, each shown as \uFFFD.");
  return text;
}

namespace {

// The records of AReader from row ARow on, one cell at a time, as an edit would store them.
void ImportRecords(TWorksheet& ASheet, TCsvRecordReader& AReader, int64_t ARow, TCsvImportResult& AResult) {
  const TFormatSettings& settings = FormatSettings();
  TTypedEntryReader entries(settings, ASheet.DateSystem());
  TCsvRow fields;
  for (; ARow <= MaxRows && AReader.Next(fields); ++ARow) {
    for (std::size_t k = 0; k < fields.size(); ++k)
      ImportField(ASheet, TCellAddress::Create(static_cast<int32_t>(k) + 1, static_cast<int32_t>(ARow)), fields[k],
                  settings, entries);
    AResult.DroppedColumns = std::max<int64_t>(AResult.DroppedColumns, static_cast<int64_t>(AReader.DroppedFields()));
    AResult.CutFields += static_cast<int64_t>(AReader.CutFields());
    AResult.ReplacedFields += static_cast<int64_t>(AReader.ReplacedFields());
  }
  // The records past the last row are read only to be counted.
  if (ARow > MaxRows)
    while (AReader.Next(fields)) ++AResult.DroppedRows;
}

constexpr std::size_t CsvBlockBytes = std::size_t(256) << 10;
constexpr std::size_t CsvReadBytes = std::size_t(256) << 10;
// A record longer than this (a quoted field across many lines) ends the parallel reading.
constexpr std::size_t CsvMaxBlockBytes = std::size_t(64) << 20;

// A stretch of whole records, parsed on a helper into store entries numbered from row 1 and
// renumbered when the main thread, which counts the records before it, appends them.
struct TCsvBlock {
  std::string Bytes;
  int64_t FirstRow = 1;
  int64_t Records = 0;
  TCellStore::TBatch Batch;
  bool Batched = false;  // false: stored from Bytes one cell at a time
  TCsvImportResult Result;
};

// What a helper keeps from stretch to stretch: the typed-entry reader with its copy of the
// settings, the pool that shares short repeated texts, and the buffers a field passes through.
// A pooled text equals the text it stands for, so the pool changes memory, never a value.
struct TCsvHelperState {
  TCsvHelperState(const TFormatSettings& ASettings, TDateSystem ASystem)
      : Settings(ASettings), Entries(ASettings, ASystem) {}
  const TFormatSettings& Settings;
  TTypedEntryReader Entries;
  TTextPool Pool{std::size_t(1) << 14};
  std::vector<std::string_view> Plain;
  TCsvRow Fields;
  std::u16string Wide;  // a plain field widened, each byte one character
};

// Adds a non-empty field's cell as ImportField stores it; false when the batch cannot hold it.
// A field of plain ASCII is read as a number from its bytes, and widened for the rest.
bool AddField(TCellStore::TBatch& ABatch, uint64_t AKey, std::string_view AAscii, std::u16string_view AField,
              TCsvHelperState& AState) {
  double number = 0;
  std::u16string_view format;
  if (!AAscii.empty()) {
    if (TryReadNumber(AAscii, number, AState.Settings)) return ABatch.AddNumber(AKey, number, 0);
    if (AState.Wide.size() < AAscii.size()) AState.Wide.resize(std::max(AAscii.size(), std::size_t(64)));
    char16_t* const wide = AState.Wide.data();
    for (std::size_t i = 0; i < AAscii.size(); ++i) wide[i] = static_cast<unsigned char>(AAscii[i]);
    AField = std::u16string_view(wide, AAscii.size());
  } else if (TryReadNumber(AField, number, AState.Settings)) {
    return ABatch.AddNumber(AKey, number, 0);
  }
  if (AState.Entries.Read(AField, number, format))
    return format.empty() ? ABatch.AddNumber(AKey, number, 0) : ABatch.AddNumber(AKey, number, format);
  return ABatch.AddText(AKey, AState.Pool.Share(AField), 0);
}

void ParseCsvBlock(TCsvBlock& ABlock, TCsvHelperState& AState) {
  TCsvRecordReader reader{std::string_view(ABlock.Bytes)};
  int64_t records = 0;
  ABlock.Batched = true;
  for (;;) {
    const bool plain = reader.NextPlain(AState.Plain);
    if (!plain && !reader.Next(AState.Fields)) break;
    ++records;
    const int32_t row = static_cast<int32_t>(std::min<int64_t>(records, MaxRows));
    const std::size_t count = plain ? AState.Plain.size() : AState.Fields.size();
    for (std::size_t k = 0; k < count && ABlock.Batched; ++k) {
      const std::string_view bytes = plain ? AState.Plain[k] : std::string_view();
      const std::u16string_view field = plain ? std::u16string_view() : std::u16string_view(AState.Fields[k]);
      if (bytes.empty() && field.empty()) continue;  // an empty cell
      ABlock.Batched = AddField(ABlock.Batch, TCellAddress::Create(static_cast<int32_t>(k) + 1, row).Packed(), bytes,
                                field, AState);
    }
    ABlock.Result.DroppedColumns =
        std::max<int64_t>(ABlock.Result.DroppedColumns, static_cast<int64_t>(reader.DroppedFields()));
    ABlock.Result.CutFields += static_cast<int64_t>(reader.CutFields());
    ABlock.Result.ReplacedFields += static_cast<int64_t>(reader.ReplacedFields());
  }
  ABlock.Records = records;
  if (!ABlock.Batched) ABlock.Batch.Clear();
}

// The last record end within about ABytes of APending (a line feed outside quotes), or npos. At
// the start of APending no field is open, and a byte lies inside quotes when an odd number of
// quotes come before it.
std::size_t LastRecordEnd(const std::string& APending, std::size_t ABytes) {
  // Quotes are rare: memchr passes over the bytes between them many at a time.
  const auto countQuotes = [&](std::size_t AFrom, std::size_t ATo) {
    std::size_t count = 0;
    const char* const last = APending.data() + ATo;
    for (const char* p = APending.data() + AFrom;
         (p = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(last - p)))) != nullptr; ++p)
      ++count;
    return count;
  };
  std::size_t end = APending.rfind('\n', std::min(ABytes, APending.size()) - 1);
  if (end == std::string::npos) return end;
  std::size_t quotes = countQuotes(0, end);
  while (quotes % 2) {
    if (end == 0) return std::string::npos;
    const std::size_t before = APending.rfind('\n', end - 1);
    if (before == std::string::npos) return before;
    quotes -= countQuotes(before, end);
    end = before;
  }
  return end;
}

// Serves APrefix, then the rest of AStream: the one-pass reader's input once the stream was read into.
class TPrefixedStreamBuf : public std::streambuf {
 public:
  TPrefixedStreamBuf(std::string APrefix, std::istream& AStream) : FPrefix(std::move(APrefix)), FStream(AStream) {
    setg(FPrefix.data(), FPrefix.data(), FPrefix.data() + FPrefix.size());
  }

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    FBuffer.resize(CsvReadBytes);
    FStream.read(FBuffer.data(), static_cast<std::streamsize>(FBuffer.size()));
    const auto n = static_cast<std::size_t>(FStream.gcount());
    if (n == 0) return traits_type::eof();
    setg(FBuffer.data(), FBuffer.data(), FBuffer.data() + n);
    return traits_type::to_int_type(*gptr());
  }

 private:
  std::string FPrefix;
  std::string FBuffer;
  std::istream& FStream;
};

unsigned CsvHelpers() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 2 ? std::min(cores - 1, 6u) : 0;
}

// Stretches of whole records are parsed on helpers and appended here in order. UTF-16 input,
// small input and a record too long to cut around go to the one-pass reader.
void ImportInParallel(TWorksheet& ASheet, std::istream& AStream, unsigned AHelpers, TCsvImportResult& AResult) {
  std::string pending;
  bool ended = false;
  auto fill = [&](std::size_t ABytes) {
    while (!ended && pending.size() < ABytes) {
      const std::size_t old = pending.size();
      pending.resize(old + CsvReadBytes);
      AStream.read(pending.data() + old, static_cast<std::streamsize>(CsvReadBytes));
      const auto n = static_cast<std::size_t>(AStream.gcount());
      pending.resize(old + n);
      ended = n == 0;
    }
  };
  auto serially = [&](int64_t ARow) {
    TPrefixedStreamBuf buffer(std::move(pending), AStream);
    std::istream rest(&buffer);
    TCsvRecordReader reader(rest);
    ImportRecords(ASheet, reader, ARow, AResult);
  };
  fill(CsvBlockBytes);
  auto starts = [&](std::string_view AMark) { return std::string_view(pending).starts_with(AMark); };
  if (ended || starts("\xFF\xFE") || starts("\xFE\xFF")) {
    serially(1);
    return;
  }
  if (starts("\xEF\xBB\xBF")) pending.erase(0, 3);

  // One copy of the settings for the import, taken on this thread; each helper's reader copies it.
  const TFormatSettings settings = FormatSettings();
  const TDateSystem system = ASheet.DateSystem();
  TOrderedWork<TCsvBlock> work(AHelpers, [&settings, system](TCsvBlock& ABlock) {
    // Each helper keeps its state for all the stretches it parses; the helpers end with the import.
    thread_local TCsvHelperState state(settings, system);
    ParseCsvBlock(ABlock, state);
  });
  // Helpers never wait for each other: while the oldest stretch is parsed, the others go on
  // with those after it.
  const std::size_t ahead = 2 * std::size_t{AHelpers} + 1;
  std::vector<std::string> spare;  // the bytes of stretches stored, for the ones to come
  bool cutAll = false, tooLong = false;
  int64_t nextRow = 1;
  for (;;) {
    while (!cutAll && work.Pending() < ahead) {
      std::size_t end = std::string::npos;
      for (std::size_t want = CsvBlockBytes; want <= CsvMaxBlockBytes; want *= 2) {
        fill(want);
        if (ended && pending.size() <= want) break;  // the rest is one block
        end = LastRecordEnd(pending, pending.size());
        if (end != std::string::npos) break;
      }
      if (end == std::string::npos && !(ended && pending.size() <= CsvMaxBlockBytes)) tooLong = true;
      if (tooLong || pending.empty()) {
        cutAll = true;
        break;
      }
      auto block = std::make_unique<TCsvBlock>();
      block->Bytes.swap(pending);
      if (!spare.empty()) {
        pending.swap(spare.back());
        spare.pop_back();
      }
      pending.clear();
      if (end == std::string::npos) {
        cutAll = true;
      } else {  // the bytes after the last record end start the next stretch
        pending.append(block->Bytes, end + 1);
        block->Bytes.resize(end + 1);
      }
      work.Submit(std::move(block));
    }
    std::unique_ptr<TCsvBlock> block = work.TakeNext();
    if (!block) break;
    block->FirstRow = nextRow;
    nextRow += block->Records;
    const bool batched = block->Batched && nextRow - 1 <= MaxRows &&
                         block->Batch.ShiftRows(static_cast<int32_t>(block->FirstRow - 1));
    if (batched && ASheet.AppendCellsQuietly(block->Batch)) {
      AResult.DroppedColumns = std::max(AResult.DroppedColumns, block->Result.DroppedColumns);
      AResult.CutFields += block->Result.CutFields;
      AResult.ReplacedFields += block->Result.ReplacedFields;
    } else {  // past the last row, or not after the cells before: stored as an edit would
      block->Batch.Clear();
      TCsvRecordReader reader{std::string_view(block->Bytes)};
      ImportRecords(ASheet, reader, block->FirstRow, AResult);
    }
    spare.push_back(std::move(block->Bytes));
  }
  if (tooLong) serially(nextRow);
}

}  // namespace

TCsvImportResult TCsvIO::ImportSheet(TWorkbook& AWorkbook, std::istream& AStream, int32_t ASheetIndex) {
  return ImportSheet(AWorkbook, AStream, ASheetIndex, CsvHelpers());
}

TCsvImportResult TCsvIO::ImportSheet(TWorkbook& AWorkbook, std::istream& AStream, int32_t ASheetIndex,
                                     unsigned AHelpers) {
  TCsvImportResult result;
  if (AWorkbook.SheetCount() == 0) AWorkbook.AddSheet(u"Sheet1");
  TWorksheet* sheet = AWorkbook.GetSheet(ASheetIndex);
  if (!sheet) return result;
  sheet->ClearCells();
  AWorkbook.BeginUpdate();
  try {
    // A sheet whose edits are watched gets its cells one at a time, each with its event.
    const unsigned helpers = sheet->OnChange() ? 0 : std::min(AHelpers, 64u);
    if (helpers > 0) {
      ImportInParallel(*sheet, AStream, helpers, result);
    } else {
      TCsvRecordReader reader(AStream);
      ImportRecords(*sheet, reader, 1, result);
    }
  } catch (...) {
    AWorkbook.EndUpdate();
    throw;
  }
  AWorkbook.MarkModified();
  AWorkbook.EndUpdate();
  return result;
}

namespace {

// The range as written: normalized and cut to the sheet.
TCellRange ExportedRange(const TCellRange& ARange) {
  TCellRange range = ARange.Normalize();
  range.StartCol = std::max(range.StartCol, 1);
  range.StartRow = std::max(range.StartRow, 1);
  range.EndCol = std::min(range.EndCol, MaxColumns);
  range.EndRow = std::min(range.EndRow, MaxRows);
  return range;
}

// The texts of the range's stored cells and spilled values (formula results included) with a
// delimiter or line end per cell: less than the file takes, since each character is a byte at
// least. Stops counting once past MaxCsvExportBytes.
int64_t ExportTextLowerBound(const TWorksheet& ASheet, const TCellRange& ARange, int64_t ACells) {
  int64_t bytes = ACells;
  ASheet.ForEachCellInRange(ARange, [&](const TCellAddress&, const TCell& ACell) {
    if (bytes > MaxCsvExportBytes) return;
    const TCellValue& v = ACell.Value.Kind == cvkFormula ? ACell.CachedValue : ACell.Value;
    if (v.Kind == cvkText) bytes += static_cast<int64_t>(v.Text.size());
  });
  ASheet.Spills().ForEachMeeting(ARange, [&](const TSpillRange& ASpill) {
    const TCellRange part =
        TCellRange::Create(std::max(ASpill.AnchorCol, ARange.StartCol), std::max(ASpill.AnchorRow, ARange.StartRow),
                           std::min(ASpill.EndCol, ARange.EndCol), std::min(ASpill.EndRow, ARange.EndRow));
    for (int32_t r = part.StartRow; r <= part.EndRow && bytes <= MaxCsvExportBytes; ++r)
      for (int32_t c = part.StartCol; c <= part.EndCol && bytes <= MaxCsvExportBytes; ++c)
        if (c != ASpill.AnchorCol || r != ASpill.AnchorRow)
          if (const TCellValue v = ASpill.ValueAt(c, r); v.Kind == cvkText)
            bytes += static_cast<int64_t>(v.Text.size());
  });
  return bytes;
}

// ECsvTooLarge when the range of the sheet holds more cells than a CSV file is written for, or
// more text than it may hold.
void CheckExportSize(const TWorksheet& ASheet, const TCellRange& ARange) {
  const TCellRange range = ExportedRange(ARange);
  if (range.StartCol > range.EndCol || range.StartRow > range.EndRow) return;
  const int64_t cells = (int64_t{range.EndRow} - range.StartRow + 1) * (int64_t{range.EndCol} - range.StartCol + 1);
  const std::string area = Utf16ToUtf8(TCellAddress::Create(range.StartCol, range.StartRow).ToA1()) + ":" +
                           Utf16ToUtf8(TCellAddress::Create(range.EndCol, range.EndRow).ToA1());
  if (cells > MaxCsvExportCells)
    throw ECsvTooLarge("A CSV file is written for at most " + GroupedDigits(MaxCsvExportCells) + " cells: " + area +
                       " of sheet \"" + Utf16ToUtf8(ASheet.Name()) + "\" holds " +
                       GroupedDigits(static_cast<uint64_t>(cells)) +
                       " (its rows times its columns); nothing was written");
  if (ExportTextLowerBound(ASheet, range, cells) > MaxCsvExportBytes)
    RefuseCsvBytes(ASheet, "holds more text than that in " + area);
}

TCellRange UsedRange(const TWorksheet& ASheet) {
  return TCellRange::Create(1, 1, std::max(1, ASheet.UsedMaxCol()), std::max(1, ASheet.UsedMaxRow()));
}

// Writes the range as lines, the size checked already; ECsvTooLarge past MaxCsvExportBytes.
void WriteCheckedRange(TWorkbook& AWorkbook, const TWorksheet& ASheet, std::ostream& AStream, const TCellRange& ARange,
                       const TCsvExportOptions& AOptions);
void WriteRangeLines(TWorkbook& AWorkbook, const TWorksheet* ASheet, TUtf8LineWriter& AOut, const TCellRange& ARange,
                     const TCsvExportOptions& AOptions);

}  // namespace

void TCsvIO::ExportSheet(TWorkbook& AWorkbook, std::ostream& AStream, int32_t ASheetIndex) {
  const TWorksheet* sheet = AWorkbook.GetSheet(ASheetIndex);
  if (!sheet) return;
  ExportRange(AWorkbook, sheet, &AStream, UsedRange(*sheet), TCsvExportOptions::Default());
}

void TCsvIO::ExportRange(TWorkbook& AWorkbook, const TWorksheet* ASheet, std::ostream* AStream,
                         const TCellRange& ARange, const TCsvExportOptions& AOptions) {
  if (!ASheet || !AStream) return;
  CheckExportSize(*ASheet, ARange);
  WriteCheckedRange(AWorkbook, *ASheet, *AStream, ARange, AOptions);
}

namespace {

void WriteCheckedRange(TWorkbook& AWorkbook, const TWorksheet& ASheet, std::ostream& AStream, const TCellRange& ARange,
                       const TCsvExportOptions& AOptions) {
  TUtf8LineWriter out(AStream, ASheet);
  WriteRangeLines(AWorkbook, &ASheet, out, ARange, AOptions);
  out.Flush();
}

void WriteRangeLines(TWorkbook& AWorkbook, const TWorksheet* ASheet, TUtf8LineWriter& AOut, const TCellRange& ARange,
                     const TCsvExportOptions& AOptions) {
  const TCellRange range = ExportedRange(ARange);
  if (AOptions.Utf8Bom) AOut.Bytes("\xEF\xBB\xBF");
  if (range.StartCol > range.EndCol || range.StartRow > range.EndRow) return;
  const TQuadrivonStyleSheet* styles = &AWorkbook.StyleSheet();
  const std::u16string delimiter(1, AOptions.Delimiter);
  const std::string emptyLine =
      Utf16ToUtf8(std::u16string(static_cast<std::size_t>(range.EndCol - range.StartCol), AOptions.Delimiter)) + "\r\n";

  // Rows are built from the stored cells only; a row without any is a line of delimiters.
  // Spilled values belong to no stored cell, so a sheet with spills asks every cell of a row.
  const bool hasSpills = !ASheet->Spills().Items().empty();
  std::u16string line;
  int32_t lineRow = range.StartRow, lineCol = range.StartCol;
  auto finishRow = [&]() {
    for (; lineCol < range.EndCol; ++lineCol) line += delimiter;
    line += u"\r\n";
    AOut.Text(line);
    line.clear();
  };
  auto addField = [&](int32_t ACol, const std::u16string& AText) {
    for (; lineCol < ACol; ++lineCol) line += delimiter;
    line += EscapeCsvField(AText, AOptions.Delimiter);
  };
  auto startRow = [&](int32_t ARow) {
    for (; lineRow < ARow; ++lineRow) AOut.Bytes(emptyLine);
    lineCol = range.StartCol;
  };
  if (hasSpills) {
    for (int32_t row = range.StartRow; row <= range.EndRow; ++row) {
      startRow(row);
      for (int32_t col = range.StartCol; col <= range.EndCol; ++col)
        addField(col, ASheet->GetDisplayText(TCellAddress::Create(col, row), styles));
      finishRow();
      ++lineRow;
    }
    return;
  }
  bool inRow = false;
  ASheet->ForEachCellInRange(range, [&](const TCellAddress& AAddress, const TCell&) {
    if (inRow && AAddress.Row != lineRow) {
      finishRow();
      ++lineRow;
      inRow = false;
    }
    if (!inRow) {
      startRow(AAddress.Row);
      inRow = true;
    }
    addField(AAddress.Col, ASheet->GetDisplayText(AAddress, styles));
  });
  if (inRow) {
    finishRow();
    ++lineRow;
  }
  startRow(range.EndRow + 1);
}

}  // namespace

void TCsvIO::ExportWithOptions(TWorkbook* AWorkbook, const std::string& ABaseFileName,
                               const TCsvExportOptions& AOptions, int32_t AActiveSheetIndex) {
  if (!AWorkbook) return;
  std::filesystem::path base(ABaseFileName);
  base.replace_extension();
  auto writeSheet = [&](const std::string& ATarget, const TWorksheet* ASheet, const TCellRange& ARange) {
    CheckExportSize(*ASheet, ARange);
    SaveToFileViaTemp(ATarget,
                      [&](std::ostream& AOut) { WriteCheckedRange(*AWorkbook, *ASheet, AOut, ARange, AOptions); });
  };
  const TWorksheet* active = AWorkbook->GetSheet(AActiveSheetIndex);
  switch (AOptions.What) {
    case pwSelection:
      if (active) writeSheet(base.string() + ".csv", active, AOptions.Selection);
      return;
    case pwActiveSheets:
      if (active) writeSheet(base.string() + ".csv", active, UsedRange(*active));
      return;
    case pwEntireWorkbook: {
      // Every sheet is checked before the first file is written.
      for (int32_t i = 0; i < AWorkbook->SheetCount(); ++i)
        if (const TWorksheet* sheet = AWorkbook->GetSheet(i); sheet->IsVisible()) CheckExportSize(*sheet, UsedRange(*sheet));
      std::set<std::u16string> used{AsciiLowerCase(Utf8ToUtf16(base.string()))};
      for (int32_t i = 0; i < AWorkbook->SheetCount(); ++i) {
        const TWorksheet* sheet = AWorkbook->GetSheet(i);
        if (!sheet->IsVisible()) continue;
        const std::string target = i == AActiveSheetIndex
                                       ? base.string() + ".csv"
                                       : SheetTargetName(base, u"_" + SanitizeFileNamePart(sheet->Name()), used);
        writeSheet(target, sheet, UsedRange(*sheet));
      }
      return;
    }
  }
}

TCsvImportResult TCsvIO::LoadFromFile(TWorkbook& AWorkbook, const std::string& AFileName) {
  std::unique_ptr<std::istream> stream;
  bool isCopy = false;
  OpenSharedReadStream(AFileName, stream, isCopy);
  return ImportSheet(AWorkbook, *stream, 0);
}

void TCsvIO::SaveToFile(TWorkbook& AWorkbook, const std::string& AFileName, int32_t ASheetIndex) {
  const TWorksheet* sheet = AWorkbook.GetSheet(ASheetIndex);
  if (sheet) {
    const TCellRange range = UsedRange(*sheet);
    CheckExportSize(*sheet, range);
    SaveToFileViaTemp(AFileName, [&](std::ostream& AOut) {
      WriteCheckedRange(AWorkbook, *sheet, AOut, range, TCsvExportOptions::Default());
    });
  }
  AWorkbook.ClearModified();
}

std::string TCsvIO::OtherSheetsLeftOut(const TWorkbook& AWorkbook, int32_t ASheetIndex) {
  const TWorksheet* sheet = AWorkbook.GetSheet(ASheetIndex);
  const int32_t others = AWorkbook.SheetCount() - 1;
  if (!sheet || others < 1) return {};
  return "A CSV file holds one sheet: only \"" + Utf16ToUtf8(sheet->Name()) + "\" was written; " +
         (others == 1 ? std::string("the other sheet is") : "the other " + std::to_string(others) + " sheets are") +
         " not in the file";
}

}  // namespace Quadrivon
