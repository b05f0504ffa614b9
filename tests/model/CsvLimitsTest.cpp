// CSV input past the sheet's limits: long fields are cut at the cell text limit, records are
// split with the column cap in force, and rows or columns past the sheet are dropped and counted;
// bytes that are not UTF-8 are replaced and counted.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.IO.Csv.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

#include <unistd.h>

using namespace Quadrivon;

namespace {

TCsvImportResult Import(TWorkbook& ABook, const std::string& ABytes) {
  std::istringstream in(ABytes);
  return TCsvIO::ImportSheet(ABook, in, 0);
}

std::u16string TextAt(const TWorkbook& ABook, int32_t ACol, int32_t ARow) {
  return ABook.GetSheet(0)->GetCell(TCellAddress::Create(ACol, ARow)).Value.Text.Str();
}

TEST(CsvLimits, LongFieldsAreCutAtTheCellTextLimit) {
  const std::string e2 = "\xC3\xA9";          // é, two bytes
  const std::string e4 = "\xF0\x9F\x98\x80";  // 😀, a surrogate pair
  std::string twoByte, fourByte;
  for (int i = 0; i < 40000; ++i) twoByte += e2;
  for (int i = 0; i < 20000; ++i) fourByte += e4;
  struct TCase {
    const char* Name;
    std::string Field;
    std::size_t Length;  // expected length in UTF-16 units
  };
  const TCase cases[] = {
      {"ascii", std::string(40000, 'x'), 32767},
      {"quoted with doubled quotes", "\"" + std::string(30000, 'q') + std::string(10000, '"') + "\"", 32767},
      {"two-byte letters", twoByte, 32767},
      {"surrogate pairs are never split", fourByte, 32766},
      {"exactly the limit", std::string(32767, 'y'), 32767},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TWorkbook book;
    const TCsvImportResult result = Import(book, "a," + c.Field + ",z\r\nnext\r\n");
    EXPECT_EQ(TextAt(book, 2, 1).size(), c.Length);
    EXPECT_EQ(TextAt(book, 3, 1), u"z");
    EXPECT_EQ(TextAt(book, 1, 2), u"next");
    EXPECT_EQ(result.CutFields, c.Length == 32767 && c.Field.size() == 32767 ? 0 : 1);
  }
  // An unclosed quote swallows the rest of the file into one field, which stays bounded.
  TWorkbook open;
  EXPECT_EQ(Import(open, "\"" + std::string(5 << 20, 'w')).CutFields, 1);
  EXPECT_EQ(TextAt(open, 1, 1).size(), 32767u);
}

TEST(CsvLimits, ColumnsPastTheSheetAreCountedWhileSplitting) {
  std::string line;
  for (int i = 1; i <= MaxColumns + 500; ++i) line += std::to_string(i) + ",";
  line += "last\n";
  TWorkbook book;
  const TCsvImportResult result = Import(book, line + "short\n");
  EXPECT_EQ(result.DroppedColumns, 501);
  EXPECT_EQ(book.GetSheet(0)->GetCell(TCellAddress::Create(MaxColumns, 1)).Value.Number, MaxColumns);
  EXPECT_EQ(TextAt(book, 1, 2), u"short");
  EXPECT_EQ(result.Message(), u"501 columns were dropped: a sheet holds 16,384 columns.");

  // The reader never holds more fields than its cap.
  std::istringstream in(std::string(1 << 20, ';'));
  TCsvRecordReader reader(in, ';', 4);
  TCsvRow fields;
  ASSERT_TRUE(reader.Next(fields));
  EXPECT_EQ(fields.size(), 4u);
  EXPECT_EQ(reader.DroppedFields(), (1u << 20) + 1 - 4);
  EXPECT_EQ(ParseCsvLine(std::u16string(MaxColumns + 10, u',')).size(), static_cast<std::size_t>(MaxColumns));
  EXPECT_EQ(ParseCsvLine(std::u16string(40000, u'x')).front().size(), MaxCsvFieldLength);
}

TEST(CsvLimits, RowsPastTheSheetAreDroppedAndCounted) {
  std::string text;
  text.reserve(static_cast<std::size_t>(MaxRows) * 2 + 16);
  for (int32_t i = 0; i < MaxRows - 1; ++i) text += "\n";
  text += "last\nover 1\nover 2\n\"over\n3\"\n";
  TWorkbook book;
  const TCsvImportResult result = Import(book, text);
  EXPECT_EQ(TextAt(book, 1, MaxRows), u"last");
  EXPECT_EQ(result.DroppedRows, 3);
  EXPECT_EQ(result.Message(), u"3 rows were dropped: a sheet holds 1,048,576 rows.");
  TCsvImportResult all{1, 1, 2};
  EXPECT_EQ(all.Message(),
            u"1 row was dropped: a sheet holds 1,048,576 rows. 1 column was dropped: a sheet holds 16,384 columns. "
            u"2 fields were cut to 32,767 characters, the most a cell holds.");
  EXPECT_TRUE(TCsvImportResult{}.Message().empty());
}

// Bytes that are not UTF-8 are shown as U+FFFD, and the import says how many fields held them.
TEST(CsvLimits, FieldsOfInvalidUtf8AreReplacedAndCounted) {
  TWorkbook book;
  const TCsvImportResult result = Import(book, "ok,bad \xFF byte,\xC3\xA9\n\xED\xA0\x80 surrogate,\xC0\xAF\n");
  EXPECT_EQ(TextAt(book, 1, 1), u"ok");
  EXPECT_EQ(TextAt(book, 3, 1), u"\u00E9");
  EXPECT_NE(TextAt(book, 2, 1).find(u'\uFFFD'), std::u16string::npos);
  EXPECT_EQ(result.ReplacedFields, 3);
  EXPECT_FALSE(result.Complete());
  EXPECT_EQ(result.Message(), u"3 fields hold bytes that are not UTF-8 text, each shown as \uFFFD.");
}

}  // namespace

// A large input is parsed in stretches on helper threads; whatever it holds, the sheet and the
// counts must be those of the import in one pass.
TEST(CsvParallelImport, EqualsTheImportOneCellAtATime) {
  // One line per cell, then the used bounds.
  auto describe = [](const TWorkbook& ABook) {
    std::vector<std::string> lines;
    const TWorksheet& sheet = *ABook.GetSheet(0);
    sheet.ForEachCell([&](const TCellAddress& A, const TCell& C) {
      lines.push_back(QdvTest::U8(A.ToA1()) + " " + std::to_string(C.Value.Kind) + " " +
                      QdvTest::U8(C.Value.ToDisplayString()));
    });
    lines.push_back("bounds " + std::to_string(sheet.UsedMaxCol()) + "x" + std::to_string(sheet.UsedMaxRow()));
    return lines;
  };
  auto mixed = [](const std::string& AEnd, int ARecords) {
    std::string text;
    for (int r = 0; r < ARecords; ++r) {
      text += std::to_string(r) + ",north," + std::to_string(r * 0.5) + ",code-" + std::to_string(r % 977);
      if (r % 101 == 0) text += ",\"quoted, with a\nline break and \"\"quotes\"\"\nacross lines\"";
      if (r % 157 == 0) text += ",a\"b,c\"d";  // quotes opening inside a field
      if (r % 211 == 0) text += AEnd;          // an empty record
      text += AEnd;
    }
    return text;
  };
  std::string longRecord =
      mixed("\n", 20000) + "\"" + std::string(70 << 20, 'x') + "\n,\"" + ",after\n" + mixed("\n", 9000);
  for (std::size_t at = 30000; at < (70u << 20); at += 30000) longRecord[at] = '\n';
  struct TCase {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"line feeds", mixed("\n", 60000)},
      {"CR LF, a byte-order mark, no final line end", "\xEF\xBB\xBF" + mixed("\r\n", 60000) + "last,1"},
      {"carriage returns only", mixed("\r", 60000)},
      {"rows past the sheet and a quote left open", mixed("\n", 60000) + std::string(MaxRows, '\n') + "9,\"open\nx"},
      {"a record longer than a stretch may be", longRecord},
      {"fields past ASCII, cut, and past the last column", [&] {
         std::string text = mixed("\n", 30000);
         text += "Z\xC3\xBCrich,1\n\xFF\xFE bad,2\n" + std::string(MaxCsvFieldLength + 5, 'x') + ",3\n";
         for (int k = 0; k < MaxColumns + 7; ++k) text += std::to_string(k % 10) + ",";
         text += "\n\"" + std::string(MaxCsvFieldLength + 2, 'q') + "\xC3\xA9\",4\n";
         return text + mixed("\n", 30000);
       }()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TWorkbook serial, parallel;
    std::istringstream serialIn(c.Bytes), parallelIn(c.Bytes);
    const TCsvImportResult a = TCsvIO::ImportSheet(serial, serialIn, 0, 0),
                           b = TCsvIO::ImportSheet(parallel, parallelIn, 0, 3);
    EXPECT_EQ(b.DroppedRows, a.DroppedRows);
    EXPECT_EQ(b.DroppedColumns, a.DroppedColumns);
    EXPECT_EQ(b.CutFields, a.CutFields);
    EXPECT_EQ(b.ReplacedFields, a.ReplacedFields);
    const std::vector<std::string> got = describe(parallel), want = describe(serial);
    EXPECT_EQ(got.size(), want.size());
    const auto [g, w] = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
    if (g != got.end() || w != want.end())
      ADD_FAILURE() << "first difference: " << (g != got.end() ? *g : "(none)") << " against "
                    << (w != want.end() ? *w : "(none)");
    EXPECT_TRUE(parallel.Modified());
  }
}

// A sheet whose edits are watched still hears of every imported cell, however large the input.
TEST(CsvParallelImport, AWatchedSheetHearsOfEveryCell) {
  std::string text;
  for (int r = 0; r < 40000; ++r) text += std::to_string(r) + ",name" + std::to_string(r % 50) + ",2024-01-02\n";
  TWorkbook book;
  int changes = 0;
  book.GetSheet(0)->SetOnChange([&](TObject*, const TCellAddress&, const TCell&, const TCell&) { ++changes; });
  std::istringstream in(text);
  TCsvIO::ImportSheet(book, in, 0, 3);
  EXPECT_EQ(changes, 3 * 40000);
  EXPECT_EQ(book.GetSheet(0)->CellCount(), 3 * 40000);
}

namespace CsvLimitsTestFile {

TCell NumberCell(double AValue) {
  TCell cell;
  cell.Value = TCellValue::FromNumber(AValue);
  return cell;
}

std::string ReadFile(const std::filesystem::path& APath) {
  std::ifstream in(APath, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace CsvLimitsTestFile

// A sheet whose used area is far larger than any CSV file (two cells at opposite corners, or a
// legacy array block over the whole sheet: 17 billion cells) is refused before a byte is written:
// the stream stays empty, no file is created and an earlier file stays as it was.
TEST(CsvLimits, ExportsPastTheCellLimitAreRefusedBeforeWriting) {
  namespace fs = std::filesystem;
  using namespace CsvLimitsTestFile;
  const fs::path dir = fs::temp_directory_path() / ("qdv_csv_limit_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  struct TCase {
    const char* Name;
    std::function<void(TWorksheet&)> Fill;
    std::string Range, Cells;
  } const cases[] = {
      {"two corners",
       [](TWorksheet& S) {
         S.SetCell(TCellAddress::Create(1, 1), NumberCell(1));
         S.SetCell(TCellAddress::Create(MaxColumns, MaxRows), NumberCell(2));
       },
       "A1:XFD1048576", "17,179,869,184"},
      {"a legacy block over the whole sheet",
       [](TWorksheet& S) {
         S.SetCell(TCellAddress::Create(1, 1), NumberCell(2));
         S.Spills().SetBlock(1, 1, MaxRows, MaxColumns, 1, 1, {TCellValue::FromNumber(2)});
         S.ExpandUsedBounds(MaxColumns, MaxRows);
       },
       "A1:XFD1048576", "17,179,869,184"},
      {"just past the limit", [](TWorksheet& S) { S.SetCell(TCellAddress::Create(129, MaxRows), NumberCell(3)); },
       "A1:DY1048576", "135,266,304"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TWorkbook book;
    book.AddSheet(u"Second");
    c.Fill(*book.GetSheet(1));
    std::ostringstream out;
    try {
      TCsvIO::ExportSheet(book, out, 1);
      ADD_FAILURE() << "written";
    } catch (const ECsvTooLarge& e) {
      EXPECT_EQ(std::string(e.what()), "A CSV file is written for at most 134,217,728 cells: " + c.Range +
                                           " of sheet \"Second\" holds " + c.Cells +
                                           " (its rows times its columns); nothing was written");
    }
    EXPECT_EQ(out.str(), "");
    const fs::path target = dir / "kept.csv";
    { std::ofstream(target, std::ios::binary) << "earlier"; }
    EXPECT_THROW(TCsvIO::SaveToFile(book, target.string(), 1), ECsvTooLarge);
    EXPECT_EQ(ReadFile(target), "earlier");
    // The whole workbook: the first sheet is not written either.
    TCsvExportOptions options;
    options.What = pwEntireWorkbook;
    EXPECT_THROW(TCsvIO::ExportWithOptions(&book, (dir / "all.csv").string(), options, 0), ECsvTooLarge);
    EXPECT_FALSE(fs::exists(dir / "all.csv"));
  }
  fs::remove_all(dir);
}
