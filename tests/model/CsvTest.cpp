#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "QdvTest.hpp"
#include "Quadrivon.IO.Csv.hpp"

using namespace Quadrivon;
using QdvTest::U16;

namespace {

std::vector<TCsvRow> ReadAllRecords(const std::string& ABytes) {
  std::istringstream in(ABytes);
  TCsvRecordReader reader(in);
  std::vector<TCsvRow> rows;
  TCsvRow row;
  while (reader.Next(row)) rows.push_back(row);
  return rows;
}

TEST(CsvLine, SplitsQuotedFieldsAndKeepsSpaces) {
  struct Case { std::u16string line; TCsvRow fields; } cases[] = {
      {u"a,\"b,c\",d", {u"a", u"b,c", u"d"}},
      {u"\"say \"\"hi\"\"\",x", {u"say \"hi\"", u"x"}},
      {u"", {u""}},
      {u"a,", {u"a", u""}},
      {u" a , b ", {u" a ", u" b "}},
      {u"ab\"c,d\"e", {u"abc,de"}},  // quotes open and close anywhere
  };
  for (const auto& c : cases) EXPECT_EQ(ParseCsvLine(c.line), c.fields) << QdvTest::U8(c.line);
  EXPECT_EQ(ParseDelimitedLine(u"1;2,5", u';'), (TCsvRow{u"1", u"2,5"}));
}

TEST(CsvBody, RowsAndLineEnds) {
  std::vector<TCsvRow> rows;
  EXPECT_FALSE(ParseDelimitedBody(u"", u',', rows));
  ASSERT_TRUE(ParseDelimitedBody(u"a,b\r\n\r\nc\rd\n", u',', rows));
  EXPECT_EQ(rows, (std::vector<TCsvRow>{{u"a", u"b"}, {u""}, {u"c"}, {u"d"}}));
  ASSERT_TRUE(ParseDelimitedBody(u"\"two\nlines\",x\ny", u',', rows));
  EXPECT_EQ(rows, (std::vector<TCsvRow>{{u"two\nlines", u"x"}, {u"y"}}));
}

TEST(CsvDelimiter, DetectsTabsOnlyWhenTheyWin) {
  EXPECT_EQ(DetectTextDelimiter(u"a\tb\tc\td,e,f,g"), u',');
  EXPECT_EQ(DetectTextDelimiter(u"a\tb\tc\td\te,f,g,h"), u'\t');
  EXPECT_EQ(DetectTextDelimiter(u""), u',');
  std::u16string late(4096, u'x');
  late += u"\t\t\t";
  EXPECT_EQ(DetectTextDelimiter(late), u',');
}

TEST(CsvEscape, QuotesOnlyWhenNeeded) {
  struct Case { std::u16string in; char16_t delim; std::u16string out; } cases[] = {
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

TEST(CsvFileName, SanitizesButKeepsLetters) {
  struct Case { std::u16string in, out; } cases[] = {
      {u"Q1/Q2", u"Q1_Q2"},     {u"Data", u"Data"},          {u"  ", u"Sheet"},
      {u"***", u"___"},          {u"../etc", u"___etc"},      {u" Umsatz M\u00E4rz ", u"Umsatz M\u00E4rz"},
      {u"\u65E5\u672C", u"\u65E5\u672C"}, {u"a\\b:c", u"a_b_c"},
  };
  for (const auto& c : cases) EXPECT_EQ(SanitizeFileNamePart(c.in), c.out) << QdvTest::U8(c.in);
}

TEST(CsvReader, EncodingsAndBadBytes) {
  EXPECT_EQ(ReadAllRecords("\xEF\xBB\xBF" "a,b\n"), (std::vector<TCsvRow>{{u"a", u"b"}}));
  EXPECT_EQ(ReadAllRecords(std::string("\xFF\xFE" "a\0,\0\xE4\0\n\0", 10)), (std::vector<TCsvRow>{{u"a", u"\u00E4"}}));
  EXPECT_EQ(ReadAllRecords(std::string("\xFE\xFF\0x\0\n", 6)), (std::vector<TCsvRow>{{u"x"}}));
  EXPECT_EQ(ReadAllRecords("ok,\xFF\xC3\n"), (std::vector<TCsvRow>{{u"ok", u"\uFFFD\uFFFD"}}));
  EXPECT_EQ(ReadAllRecords(std::string("a\0b\n", 4)), (std::vector<TCsvRow>{{std::u16string(u"a\0b", 3)}}));
  EXPECT_EQ(ReadAllRecords("1\r2\r\n3\n\n"), (std::vector<TCsvRow>{{u"1"}, {u"2"}, {u"3"}, {u""}}));
  EXPECT_TRUE(ReadAllRecords("").empty());
  EXPECT_EQ(ReadAllRecords("\"unterminated,x\ny"), (std::vector<TCsvRow>{{u"unterminated,x\ny"}}));
}

TEST(CsvReader, LargeFieldAcrossChunks) {
  std::string big(3 * 65536 + 17, 'z');
  auto rows = ReadAllRecords("\"" + big + "\",\"a\"\"b\"\n");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].size(), big.size());
  EXPECT_EQ(rows[0][1], u"a\"b");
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
  fs::path dir = fs::temp_directory_path() / ("qdv_csv_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string in = (dir / "in.csv").string(), out = (dir / "out.txt").string();
  { std::ofstream(in, std::ios::binary) << bytes; }
  std::string cmd = "python3 -c \"import csv,sys\n"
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
    while (words >> hex) {
      std::string raw;
      if (hex != "-")
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) raw.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
      row.push_back(Utf8ToUtf16(raw));
    }
    expected.push_back(row);
  }
  fs::remove_all(dir);
  EXPECT_EQ(ReadAllRecords(bytes), expected);
}

}  // namespace
