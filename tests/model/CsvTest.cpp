/*
 * Checks CSV handling from the bottom up: splitting one line, splitting a body of text, reading
 * records from raw bytes, and finally moving whole sheets in and out of workbooks and files. The
 * parser tests compare rows of UTF-16 fields, while the sheet tests share a fixture that gives
 * each test its own workbook and temporary directory. Some tests run the same input with no
 * helpers and with three, and expect the same cells. Others hand the bytes to Python's csv module
 * as an independent reader. Regional format settings are set for the whole process, so a test that
 * changes them has to put the invariant ones back.
 */
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "QdvTest.hpp"
#include "Quadrivon.IO.Csv.hpp"
#include "Quadrivon.IO.Files.hpp"

using namespace Quadrivon;
using QdvTest::U16;

namespace {

// Drains the reader into a list. One row object is reused for every call to Next, so each record
// is copied out before the following call refills it. Input without any record gives an empty
// list.
std::vector<TCsvRow> ReadAllRecords(const std::string& ABytes) {
  std::istringstream in(ABytes);
  TCsvRecordReader reader(in);
  std::vector<TCsvRow> rows;
  TCsvRow row;
  while (reader.Next(row)) rows.push_back(row);
  return rows;
}

// An empty line still yields one empty field, and a trailing delimiter yields an empty field after
// it. Spaces around a field belong to the field.
TEST(CsvLine, SplitsQuotedFieldsAndKeepsSpaces) {
  struct Case {
    std::u16string line;
    TCsvRow fields;
  } cases[] = {
      {u"a,\"b,c\",d", {u"a", u"b,c", u"d"}},
      {u"\"say \"\"hi\"\"\",x", {u"say \"hi\"", u"x"}},
      {u"", {u""}},
      {u"a,", {u"a", u""}},
      {u" a , b ", {u" a ", u" b "}},
      {u"ab\"c,d\"e", {u"abc,de"}},  // quotes open and close anywhere
  };
  for (const auto& c : cases) EXPECT_EQ(ParseCsvLine(c.line), c.fields) << QdvTest::U8(c.line);
  // With a semicolon as the delimiter the comma is ordinary text, so "2,5" stays in one field.
  EXPECT_EQ(ParseDelimitedLine(u"1;2,5", u';'), (TCsvRow{u"1", u"2,5"}));
}

TEST(CsvBody, RowsAndLineEnds) {
  std::vector<TCsvRow> rows;
  // An empty body has no records and is reported as false, unlike an empty line, which parses to
  // one empty field.
  EXPECT_FALSE(ParseDelimitedBody(u"", u',', rows));
  // CR LF has to count as a single line end, or an extra empty record would follow "a,b". The
  // second CR LF gives the record with one empty field, the lone CR ends "c", and the final LF
  // starts no further record.
  ASSERT_TRUE(ParseDelimitedBody(u"a,b\r\n\r\nc\rd\n", u',', rows));
  EXPECT_EQ(rows, (std::vector<TCsvRow>{{u"a", u"b"}, {u""}, {u"c"}, {u"d"}}));
  // The same rows vector is passed again, so the expectation below also requires the call to
  // replace earlier records instead of appending to them.
  ASSERT_TRUE(ParseDelimitedBody(u"\"two\nlines\",x\ny", u',', rows));
  EXPECT_EQ(rows, (std::vector<TCsvRow>{{u"two\nlines", u"x"}, {u"y"}}));
}

TEST(CsvDelimiter, DetectsTabsOnlyWhenTheyWin) {
  // Three tabs against three commas is a tie, and the comma wins it.
  EXPECT_EQ(DetectTextDelimiter(u"a\tb\tc\td,e,f,g"), u',');
  // Four tabs against three commas: one more is enough for the tab.
  EXPECT_EQ(DetectTextDelimiter(u"a\tb\tc\td\te,f,g,h"), u'\t');
  EXPECT_EQ(DetectTextDelimiter(u""), u',');
  // The three tabs begin after 4096 other characters. There is no comma at all, so they would win
  // if they were counted; the comma result shows that the detection does not look that far.
  std::u16string late(4096, u'x');
  late += u"\t\t\t";
  EXPECT_EQ(DetectTextDelimiter(late), u',');
}

// Whether a comma needs quotes depends on the delimiter in use, as the two "1,234.50" cases show.
// Quotes and line breaks need them under either delimiter, including a lone CR, because the reader
// ends a record there.
TEST(CsvEscape, QuotesOnlyWhenNeeded) {
  struct Case {
    std::u16string in;
    char16_t delim;
    std::u16string out;
  } cases[] = {
      {u"plain", u',', u"plain"},
      {u"1,234.50", u',', u"\"1,234.50\""},
      {u"1,234.50", u';', u"1,234.50"},
      {u"say \"hi\"", u',', u"\"say \"\"hi\"\"\""},
      {u"two\nlines", u',', u"\"two\nlines\""},
      {u"cr\r", u';', u"\"cr\r\""},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeCsvField(c.in, c.delim), c.out);
  // What we escape reads back unchanged.
  for (const auto& c : cases) EXPECT_EQ(ParseDelimitedLine(EscapeCsvField(c.in, c.delim), c.delim)[0], c.in);
}

// Each unsuitable character becomes its own underscore, so "***" gives three and "../etc" gives
// three before "etc". Outer spaces are trimmed, and only a name left empty by that falls back to
// "Sheet". Letters outside ASCII stay.
TEST(CsvFileName, SanitizesButKeepsLetters) {
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"Q1/Q2", u"Q1_Q2"},
      {u"Data", u"Data"},
      {u"  ", u"Sheet"},
      {u"***", u"___"},
      {u"../etc", u"___etc"},
      {u" Umsatz M\u00E4rz ", u"Umsatz M\u00E4rz"},
      {u"\u65E5\u672C", u"\u65E5\u672C"},
      {u"a\\b:c", u"a_b_c"},
  };
  for (const auto& c : cases) EXPECT_EQ(SanitizeFileNamePart(c.in), c.out) << QdvTest::U8(c.in);
}

TEST(CsvReader, EncodingsAndBadBytes) {
  // The literal is split after the mark because a hex escape takes in every hex digit that
  // follows: "\xBFa" would be read as one escape.
  EXPECT_EQ(ReadAllRecords("\xEF\xBB\xBF"
                           "a,b\n"),
            (std::vector<TCsvRow>{{u"a", u"b"}}));
  // The length is given explicitly because the text contains zero bytes, and a plain C string
  // would end at the first one. The ten bytes are the mark and four little-endian units: a, comma,
  // U+00E4 and LF.
  EXPECT_EQ(ReadAllRecords(std::string("\xFF\xFE"
                                       "a\0,\0\xE4\0\n\0",
                                       10)),
            (std::vector<TCsvRow>{{u"a", u"\u00E4"}}));
  // The same idea in big-endian order: the mark, then 00 78 for "x" and 00 0A for the line end.
  EXPECT_EQ(ReadAllRecords(std::string("\xFE\xFF\0x\0\n", 6)), (std::vector<TCsvRow>{{u"x"}}));
  // Each of the two bad bytes gets its own U+FFFD. C3 would start a two-byte sequence, but the LF
  // after it must still end the record and not be swallowed.
  EXPECT_EQ(ReadAllRecords("ok,\xFF\xC3\n"), (std::vector<TCsvRow>{{u"ok", u"\uFFFD\uFFFD"}}));
  // A zero byte inside a field is kept as a character, hence the explicit lengths on both sides.
  EXPECT_EQ(ReadAllRecords(std::string("a\0b\n", 4)), (std::vector<TCsvRow>{{std::u16string(u"a\0b", 3)}}));
  // All three kinds of line end are mixed in one input. The first of the last two LFs ends "3" and
  // the second ends an empty record, so four records come back.
  EXPECT_EQ(ReadAllRecords("1\r2\r\n3\n\n"), (std::vector<TCsvRow>{{u"1"}, {u"2"}, {u"3"}, {u""}}));
  EXPECT_TRUE(ReadAllRecords("").empty());
  // A quote that is never closed takes the delimiter and the line break into the field, and the
  // end of the input finishes the record.
  EXPECT_EQ(ReadAllRecords("\"unterminated,x\ny"), (std::vector<TCsvRow>{{u"unterminated,x\ny"}}));
}

TEST(CsvReader, LargeFieldAcrossChunks) {
  // The second field starts in the first 64 KiB chunk and ends in the second.
  std::string lead(30000, 'y'), big(32000, 'z');
  // The two leads and their commas fill bytes 0 to 60,001, so the quoted field opens at 60,002 and
  // closes at 92,003, spanning byte 65,536. The short field after it checks that quote handling is
  // still in step past that point.
  auto rows = ReadAllRecords(lead + "," + lead + ",\"" + big + "\",\"a\"\"b\"\n");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][2].size(), big.size());
  EXPECT_EQ(rows[0][3], u"a\"b");
}

// Python's csv module reads the same bytes; where our rules agree with it (quotes that open a
// field, RFC-style files) the records must be the same. An empty line is one empty field for
// us and an empty record for Python: a deliberate difference, compared as equal.
TEST(CsvReader, AgreesWithPythonCsvModule) {
  if (std::system("python3 -c 'import csv' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not available";
  const std::string bytes =
      "name,city,note\r\n"
      "\"Smith, J\",M\xC3\xBCnchen,\"said \"\"hi\"\"\"\r\n"
      "\"multi\nline\r\nfield\",,x\n"
      "\n"
      "\xE6\x97\xA5\xE6\x9C\xAC,\"\",\"a,b\"\n"
      "last,row,\"\xF0\x9F\x98\x80\"";
  namespace fs = std::filesystem;
  // The process id keeps test processes running at the same time out of each other's directory.
  fs::path dir = fs::temp_directory_path() / ("qdv_csv_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string in = (dir / "in.csv").string(), out = (dir / "out.txt").string();
  { std::ofstream(in, std::ios::binary) << bytes; }
  // Python writes one line per record and each field as the hex digits of its UTF-8 bytes, so line
  // breaks, spaces and quotes inside fields cannot disturb the exchange. An empty field is written
  // as "-", and "r or ['']" turns Python's empty record into one empty field.
  std::string cmd =
      "python3 -c \"import csv,sys\n"
      "rows=list(csv.reader(open(sys.argv[1],newline='',encoding='utf-8')))\n"
      "out=open(sys.argv[2],'w')\n"
      "[out.write(' '.join(f.encode('utf-8').hex() or '-' for f in (r or [''])) + '\\n') for r in rows]\" " +
      in + " " + out;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::vector<TCsvRow> expected;
  std::ifstream res(out);
  std::string line;
  while (std::getline(res, line)) {
    TCsvRow row;
    std::istringstream words(line);
    std::string hex;
    // Extraction skips runs of spaces, so an empty field could not be seen here without its "-"
    // marker.
    while (words >> hex) {
      std::string raw;
      // For "-" the raw string stays empty and is still added as a field. Otherwise two digits
      // make one byte: "c3bc" gives C3 and then BC.
      if (hex != "-")
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
          raw.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
      row.push_back(Utf8ToUtf16(raw));
    }
    expected.push_back(row);
  }
  fs::remove_all(dir);
  EXPECT_EQ(ReadAllRecords(bytes), expected);
}

}  // namespace

// ---- Whole sheets ----

#include "Quadrivon.FormatSettings.hpp"
#include "Quadrivon.Workbook.hpp"

namespace {

namespace fs = std::filesystem;

// Googletest builds a new fixture object for each test, so Book starts fresh and Dir is created
// and removed around every single test.
class CsvWorkbook : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array is needed because mkdtemp replaces the XXXXXX in place; the finished name
    // is then read back from it.
    char pattern[] = "/tmp/qdv_csvio_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    Dir = pattern;
  }
  void TearDown() override { fs::remove_all(Dir); }

  // Reading an address without a stored cell gives an empty value, so tests that care about the
  // difference ask HasCell as well.
  TCellValue ValueAt(int32_t ACol, int32_t ARow, int32_t ASheet = 0) const {
    return Book.GetSheet(ASheet)->GetCell(TCellAddress::Create(ACol, ARow)).Value;
  }
  void Import(const std::string& ABytes) {
    std::istringstream in(ABytes);
    TCsvIO::ImportSheet(Book, in, 0);
  }
  // Exports from A1 to the used bounds. Both bounds are raised to at least 1, so a sheet without
  // cells still gives a valid one-cell range.
  std::string Export(const TCsvExportOptions& AOptions = TCsvExportOptions::Default(), int32_t ASheet = 0) {
    std::ostringstream out;
    const TWorksheet* sheet = Book.GetSheet(ASheet);
    TCsvIO::ExportRange(Book, sheet, &out,
                        TCellRange::Create(1, 1, std::max(1, sheet->UsedMaxCol()), std::max(1, sheet->UsedMaxRow())),
                        AOptions);
    return out.str();
  }
  static std::string ReadFile(const fs::path& APath) {
    std::ifstream in(APath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Directory iteration has no specified order, so the names are sorted before they are compared.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TWorkbook Book;
  fs::path Dir;
};

TEST_F(CsvWorkbook, ImportsNumbersAndTextsOnly) {
  // Four lines cover the conversions: "1e3" is read as 1000, and " 7 " is a number despite its
  // spaces, while a formula and TRUE stay text.
  Import("a,\"b,c\",d\n3.5,=A1+1,TRUE\n\n1e3,, 7 \n");
  EXPECT_EQ(ValueAt(2, 1).Text, u"b,c");
  EXPECT_EQ(ValueAt(1, 2).Kind, cvkNumber);
  EXPECT_EQ(ValueAt(1, 2).Number, 3.5);
  EXPECT_EQ(ValueAt(2, 2).Text, u"=A1+1");  // no formulas on import
  EXPECT_EQ(ValueAt(3, 2).Text, u"TRUE");
  EXPECT_EQ(ValueAt(1, 3).Kind, cvkEmpty);  // the empty line is one empty field: an empty cell
  EXPECT_FALSE(Book.GetSheet(0)->HasCell(TCellAddress::Create(1, 3)));
  EXPECT_EQ(ValueAt(1, 4).Number, 1000);
  EXPECT_EQ(ValueAt(2, 4).Kind, cvkEmpty);  // an empty field is no empty text
  EXPECT_FALSE(Book.GetSheet(0)->HasCell(TCellAddress::Create(2, 4)));
  EXPECT_EQ(ValueAt(3, 4).Number, 7);
  EXPECT_EQ(Book.GetSheet(0)->UsedMaxRow(), 4);  // the final line break adds no row
  EXPECT_TRUE(Book.Modified());
}

// The decimal separator decides what counts as a number. With a comma there, "3,5" is 3.5, and
// "3.5" is left as text because its point is now the thousands separator. The first field is
// quoted since the comma is also the delimiter.
TEST_F(CsvWorkbook, ImportFollowsTheDecimalSeparator) {
  TFormatSettings comma = TFormatSettings::Invariant();
  comma.DecimalSeparator = u',';
  comma.ThousandSeparator = u'.';
  SetFormatSettings(comma);
  Import("\"3,5\",3.5\n");
  // The settings belong to no workbook, so they are put back for the tests that run later in this
  // process.
  SetFormatSettings(TFormatSettings::Invariant());
  EXPECT_EQ(ValueAt(1, 1).Number, 3.5);
  EXPECT_EQ(ValueAt(2, 1).Kind, cvkText);
}

// Fields written as users type numbers come in as numbers that show as written.
TEST_F(CsvWorkbook, ImportKeepsTheLookOfTypedNumbers) {
  // The expected "$1,200 " ends in a space, which is part of the displayed text.
  Import("12%,\"$1,200\",1/2/2024,12:30,1 1/2,plain,7\n");
  const TWorksheet* sheet = Book.GetSheet(0);
  const char16_t* shown[] = {u"12%", u"$1,200 ", u"1/2/2024", u"12:30", u"1 1/2", u"plain", u"7"};
  for (int32_t col = 1; col <= 7; ++col)
    EXPECT_EQ(shown[col - 1], sheet->GetDisplayText(TCellAddress::Create(col, 1), &Book.StyleSheet())) << col;
  EXPECT_EQ(ValueAt(1, 1).Number, 0.12);
  // 45293 is January 2, 2024 in the 1900 date system, so "1/2/2024" is read month first; February
  // 1 would be 45323.
  EXPECT_EQ(ValueAt(3, 1).Number, 45293);
  EXPECT_EQ(ValueAt(6, 1).Kind, cvkText);
}

// A file long enough to be cut into stretches for helpers stores, on the helpers, the cells
// and formats that a reading one field at a time stores.
TEST_F(CsvWorkbook, TypedFieldsOnHelpersAsOneFieldAtATime) {
  std::string csv;
  const char* typed[] = {"12%", "\"$1,200\"", "2026-07-27", "2003-11-28 15:21:03", "3/4/2026", "12:30",
                         "1 1/2", "juliet363", "GK-9708", "\"Mar 4, 2026 10:00\"", "1.5E3", "FALSE"};
  // Rows are added until the text reaches 600 KiB. The start into the list of twelve moves on by
  // one per row, so every typed column meets every kind of value.
  for (int row = 0; csv.size() < (std::size_t(600) << 10); ++row) {
    csv += std::to_string(row) + "," + std::to_string(row * 0.25);
    for (std::size_t k = 0; k < std::size(typed); ++k) csv += std::string(",") + typed[(row + k) % std::size(typed)];
    csv += "\n";
  }
  // The dates count in the workbook's own date system on the helpers too, and numbers follow the
  // regional decimal separator there.
  TFormatSettings comma = TFormatSettings::Invariant();
  comma.DecimalSeparator = u',';
  comma.ThousandSeparator = u'.';
  const struct {
    TDateSystem System;
    const TFormatSettings& Settings;
  } runs[] = {{ds1900, TFormatSettings::Invariant()}, {ds1904, TFormatSettings::Invariant()}, {ds1900, comma}};
  for (const auto& [system, settings] : runs) {
    // The settings must be in force before either import, since they decide which fields are
    // numbers.
    SetFormatSettings(settings);
    TWorkbook serial, parallel;
    // The date system is also set before importing, because a typed date is stored as a day count:
    // the same day is 1,462 lower in the 1904 system than in the 1900 one.
    serial.SetDate1904(system == ds1904);
    parallel.SetDate1904(system == ds1904);
    std::istringstream one(csv), many(csv);
    TCsvIO::ImportSheet(serial, one, 0, 0);
    TCsvIO::ImportSheet(parallel, many, 0, 3);
    const TWorksheet& a = *serial.GetSheet(0);
    const TWorksheet& b = *parallel.GetSheet(0);
    ASSERT_EQ(b.DateSystem(), system);
    ASSERT_EQ(a.UsedMaxRow(), b.UsedMaxRow());
    ASSERT_EQ(a.CellCount(), b.CellCount());
    std::size_t formatted = 0;
    for (int32_t row = 1; row <= a.UsedMaxRow(); ++row)
      for (int32_t col = 1; col <= a.UsedMaxCol(); ++col) {
        const TCellAddress at = TCellAddress::Create(col, row);
        const TCell x = a.GetCell(at), y = b.GetCell(at);
        ASSERT_EQ(x.Value, y.Value) << row << "," << col;
        ASSERT_EQ(x.HasFormatOverride, y.HasFormatOverride) << row << "," << col;
        ASSERT_EQ(x.FormatOverride, y.FormatOverride) << row << "," << col;
        ASSERT_EQ(x.StyleIndex, y.StyleIndex) << row << "," << col;
        formatted += y.HasFormatOverride ? 1 : 0;
      }
    // Two imports that both lost their formats would also compare equal. Requiring more than six
    // formatted cells per row on average, out of fourteen columns, rules that out.
    EXPECT_GT(formatted, std::size_t(a.UsedMaxRow()) * 6);
    // E1 is the third typed column of the first row, "2026-07-27". It must show the same day under
    // both date systems and both settings.
    EXPECT_EQ(b.GetDisplayText(TCellAddress::Create(5, 1), &parallel.StyleSheet()), u"7/27/2026");
  }
  SetFormatSettings(TFormatSettings::Invariant());
}

TEST_F(CsvWorkbook, ExportsDisplayTextsWithEscapes) {
  TWorksheet* sheet = Book.GetSheet(0);
  // The stored number is 1234.5 but the file must hold "1,234.50", which shows that the export
  // writes the display text.
  TCell money;
  money.Value = TCellValue::FromNumber(1234.5);
  money.FormatOverride = TCellFormat::Default();
  money.FormatOverride.NumberFormat = u"#,##0.00";
  money.HasFormatOverride = true;
  sheet->SetCell({1, 1}, money);
  TCell quote;
  quote.Value = TCellValue::FromText(u"say \"hi\"\nbye");
  sheet->SetCell({3, 1}, quote);
  TCell last;
  last.Value = TCellValue::FromText(u"\u00E9t\u00E9");
  sheet->SetCell({2, 3}, last);
  // The cells at A1, C1 and B3 make a used area of three by three, so each record has two
  // delimiters and the empty second row is ",,". The LF inside the text stays as it is, while
  // records end in CR LF.
  EXPECT_EQ(Export(), "\xEF\xBB\xBF\"1,234.50\",,\"say \"\"hi\"\"\nbye\"\r\n,,\r\n,\xC3\xA9t\xC3\xA9,\r\n");
  TCsvExportOptions semicolon;
  semicolon.Delimiter = u';';
  semicolon.Utf8Bom = false;
  EXPECT_EQ(Export(semicolon), "1,234.50;;\"say \"\"hi\"\"\nbye\"\r\n;;\r\n;\xC3\xA9t\xC3\xA9;\r\n");
}

TEST_F(CsvWorkbook, EmptySheetIsOneEmptyLineAndReversedRangesAreNormal) {
  EXPECT_EQ(Export(), "\xEF\xBB\xBF\r\n");
  TWorksheet* sheet = Book.GetSheet(0);
  TCell c;
  c.Value = TCellValue::FromNumber(2);
  sheet->SetCell({2, 2}, c);
  std::ostringstream out;
  TCsvExportOptions o;
  o.Utf8Bom = false;
  // The corners are given as B2 to A1 and must be treated as A1 to B2, giving an empty first row
  // and the 2 in the second.
  TCsvIO::ExportRange(Book, sheet, &out, TCellRange::Create(2, 2, 1, 1), o);
  EXPECT_EQ(out.str(), ",\r\n,2\r\n");
  TCsvIO::ExportRange(Book, nullptr, &out, TCellRange::Create(1, 1, 1, 1), o);  // nothing, no crash
}

TEST_F(CsvWorkbook, OneStoredCellFarAwayOnlyCostsItsLines) {
  TWorksheet* sheet = Book.GetSheet(0);
  TCell c;
  c.Value = TCellValue::FromText(u"x");
  sheet->SetCell({3, 200000}, c);
  const std::string text = Export();
  // Each of the 200,000 rows ends in one LF and the only text holds none, so the count of LFs is
  // the count of rows.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 200000);
  EXPECT_TRUE(text.ends_with(",,x\r\n"));
}

TEST_F(CsvWorkbook, RoundTripsQuotesLineBreaksAndLetters) {
  const std::u16string texts[] = {u"plain",     u"a,b", u"\"quoted\"", u"two\r\nlines", u"\u65E5\u672C\U0001F600",
                                  u"  spaced  "};
  TWorksheet* sheet = Book.GetSheet(0);
  for (int i = 0; i < 6; ++i) {
    TCell c;
    c.Value = TCellValue::FromText(texts[i]);
    // The address is column, then row: six texts fill A1 to C2 from left to right, so index 4
    // lands in B2.
    sheet->SetCell({1 + i % 3, 1 + i / 3}, c);
  }
  const std::string bytes = Export();
  TWorkbook other;
  std::istringstream in(bytes);
  TCsvIO::ImportSheet(other, in, 0);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(other.GetSheet(0)->GetCell({1 + i % 3, 1 + i / 3}).Value.Text, texts[i]) << i;
  // Python's csv module reads our bytes to the same fields.
  if (std::system("python3 -c 'import csv' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not available";
  const fs::path file = Dir / "out.csv";
  { std::ofstream(file, std::ios::binary) << bytes; }
  // The backslashes pass through C++, the shell and then Python, and each layer removes its own.
  // The utf-8-sig encoding drops the byte-order mark, which would otherwise stick to the first
  // field, and the exit code carries the result of the comparison.
  const std::string cmd =
      "python3 -c \"import csv,sys\n"
      "rows=list(csv.reader(open(sys.argv[1],newline='',encoding='utf-8-sig')))\n"
      "want=[['plain','a,b','\\\"quoted\\\"'],['two\\r\\nlines','\\u65e5\\u672c\\U0001F600','  spaced  ']]\n"
      "sys.exit(0 if rows==want else 1)\" " +
      file.string();
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST_F(CsvWorkbook, EntireWorkbookWritesOneFilePerVisibleSheetWithoutCollisions) {
  Book.GetSheet(0)->SetName(u"Data");
  for (const char16_t* name : {u"Q1/Q2", u"Q1_Q2", u"***", u"Hidden", u"M\u00E4rz"}) Book.AddSheet(name);
  // Index 4 is "Hidden", as "Data" is sheet 0; no file may appear for it.
  Book.SetSheetVisibility(4, svHidden);
  TCsvExportOptions all;
  all.What = pwEntireWorkbook;
  TCsvIO::ExportWithOptions(&Book, (Dir / "Book.xlsx").string(), all, 0);
  // The first sheet takes the plain base name and the others add their cleaned name. "Q1/Q2" and
  // "Q1_Q2" both clean to "Q1_Q2", so the second gets "_2". "***" becomes three underscores after
  // the joining one.
  EXPECT_EQ(Files(), (std::vector<std::string>{"Book.csv", "Book_M\xC3\xA4rz.csv", "Book_Q1_Q2.csv", "Book_Q1_Q2_2.csv",
                                               "Book____.csv"}));
}

TEST_F(CsvWorkbook, SaveKeepsTheGivenNameAndLoadRaisesForMissingFiles) {
  TCell c;
  c.Value = TCellValue::FromNumber(42);
  Book.GetSheet(0)->SetCell({1, 1}, c);
  ASSERT_TRUE(Book.Modified());
  // Saving one sheet directly keeps the .txt extension as given, and it also clears the modified
  // state checked below.
  TCsvIO::SaveToFile(Book, (Dir / "data.txt").string(), 0);
  EXPECT_EQ(Files(), std::vector<std::string>{"data.txt"});
  EXPECT_EQ(ReadFile(Dir / "data.txt"),
            "\xEF\xBB\xBF"
            "42\r\n");
  EXPECT_FALSE(Book.Modified());
  TWorkbook loaded;
  TCsvIO::LoadFromFile(loaded, (Dir / "data.txt").string());
  EXPECT_EQ(loaded.GetSheet(0)->GetCell({1, 1}).Value.Number, 42);
  try {
    TCsvIO::LoadFromFile(loaded, (Dir / "missing.csv").string());
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_EQ(std::string(e.what()), "File not found: " + (Dir / "missing.csv").string());
  }
}

}  // namespace

namespace {

// AText as UTF-16 bytes with the byte-order mark, little- or big-endian.
std::string Utf16WithMark(std::u16string_view AText, bool ABigEndian) {
  std::string bytes = ABigEndian ? "\xFE\xFF" : "\xFF\xFE";
  // Works unit by unit, so a character outside the basic plane is written as its two surrogates:
  // U+1F600 is D83D DE00, in little-endian bytes 3D D8 00 DE.
  for (const char16_t c : AText) {
    const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
    bytes += ABigEndian ? hi : lo;
    bytes += ABigEndian ? lo : hi;
  }
  return bytes;
}

}  // namespace

// A UTF-16 file with its mark reads as the text it holds, whichever the byte order, however
// large, on one thread or on helpers, from a stream or from a file.
TEST(CsvImport, Utf16WithAByteOrderMarkReadsAsText) {
  std::u16string large;
  // The limit counts UTF-16 units, so the encoded file is over twice 600 KiB. Numbering starts at
  // 0 while rows start at 1, which is why row 1000 is expected to hold 999.
  for (int r = 0; large.size() < (600u << 10); ++r) large += u"Z\u00FCrich \u65E5\u672C," + U16(std::to_string(r)) + u"\r\n";
  for (const bool bigEndian : {false, true})
    for (const std::u16string& text : {std::u16string(u"Stra\u00DFe,\u20ACx\r\n\"a,b\",\U0001F600\n"), large})
      for (const unsigned helpers : {0u, 3u}) {
        SCOPED_TRACE(std::string(bigEndian ? "big" : "little") + "-endian, " + std::to_string(text.size()) +
                     " units, helpers " + std::to_string(helpers));
        TWorkbook book;
        std::istringstream in(Utf16WithMark(text, bigEndian));
        const TCsvImportResult result = TCsvIO::ImportSheet(book, in, 0, helpers);
        EXPECT_TRUE(result.Complete()) << QdvTest::U8(result.Message());
        const TWorksheet& sheet = *book.GetSheet(0);
        if (text.size() < 100) {
          EXPECT_EQ(sheet.GetCellAt(1, 1).Value.Text.View(), u"Stra\u00DFe");
          EXPECT_EQ(sheet.GetCellAt(2, 1).Value.Text.View(), u"\u20ACx");
          EXPECT_EQ(sheet.GetCellAt(1, 2).Value.Text.View(), u"a,b");
          EXPECT_EQ(sheet.GetCellAt(2, 2).Value.Text.View(), u"\U0001F600");
        } else {
          EXPECT_EQ(sheet.GetCellAt(1, 1000).Value.Text.View(), u"Z\u00FCrich \u65E5\u672C");
          EXPECT_EQ(sheet.GetCellAt(2, 1000).Value.Number, 999);
        }
      }
  // Half a surrogate pair and a last odd byte are no text: their fields show U+FFFD and are told.
  for (const bool bigEndian : {false, true}) {
    TWorkbook book;
    std::istringstream in(Utf16WithMark(std::u16string(u"a,b") + char16_t(0xD800) + u"c\n\U0001F600,d\n", bigEndian) + "x");
    const TCsvImportResult result = TCsvIO::ImportSheet(book, in, 0, 0);
    // The two fields are B1, with the half pair, and A3, which exists only because of the odd last
    // byte. The complete pair in A2 must not be counted.
    EXPECT_EQ(result.ReplacedFields, 2);
    EXPECT_FALSE(result.Message().empty());
    const TWorksheet& sheet = *book.GetSheet(0);
    EXPECT_EQ(sheet.GetCellAt(2, 1).Value.Text.View(), u"b\uFFFDc");
    EXPECT_EQ(sheet.GetCellAt(1, 2).Value.Text.View(), u"\U0001F600");
    EXPECT_EQ(sheet.GetCellAt(1, 3).Value.Text.View(), u"\uFFFD");
  }
  // From a file, as the hosts load one.
  const std::filesystem::path file = std::filesystem::temp_directory_path() / ("qdv-utf16-mark-" + std::to_string(::getpid()) + ".csv");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is loaded.
  std::ofstream(file, std::ios::binary) << Utf16WithMark(u"x,\u00E9\n", false);
  TWorkbook book;
  EXPECT_TRUE(TCsvIO::LoadFromFile(book, file.string()).Complete());
  EXPECT_EQ(book.GetSheet(0)->GetCellAt(2, 1).Value.Text.View(), u"\u00E9");
  std::filesystem::remove(file);
}
