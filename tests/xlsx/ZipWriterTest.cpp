/*
 * Writes ZIP archives into a string stream with TZipStreamWriter and opens the finished bytes
 * again with TXlsxArchive, so the checks see what a reader of the file would get. Bytes turns the
 * stream's text into the vector the reader takes, and ReadBack turns a part into a string for
 * comparison. The tests close the writer before they take the bytes, because a ZIP's directory is
 * written at its end.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Quadrivon.IO.Package.hpp"
#include "Quadrivon.IO.ZipWriter.hpp"

namespace ZipWriterTestFile {

using namespace Quadrivon;

namespace {

std::vector<uint8_t> Bytes(const std::ostringstream& AOut) {
  const std::string s = AOut.str();
  return {s.begin(), s.end()};
}

std::string ReadBack(TXlsxArchive& AArchive, std::string_view AName) {
  const std::vector<uint8_t> bytes = AArchive.ReadPart(AName);
  return {bytes.begin(), bytes.end()};
}

}  // namespace

TEST(ZipStreamWriter, EntriesReadBackThroughLibzip) {
  std::ostringstream out;
  TZipStreamWriter zip(out);
  std::string big;
  for (int i = 0; i < 200000; ++i)
    big += "<c r=\"A" + std::to_string(i) + "\"><v>" + std::to_string(i * 7) + "</v></c>";
  zip.AddEntry("empty.xml", "");
  zip.BeginEntry("xl/worksheets/sheet1.xml");
  // In uneven slices, as the XML writer hands them over.
  for (std::size_t at = 0; at < big.size(); at += 65521)
    zip.Write(big.data() + at, std::min<std::size_t>(65521, big.size() - at));
  zip.EndEntry();
  zip.AddEntry("docs/caf\xC3\xA9.txt", "caf\xC3\xA9");
  zip.Close();
  TXlsxArchive archive(Bytes(out));
  EXPECT_TRUE(archive.HasPart("empty.xml"));
  EXPECT_EQ(ReadBack(archive, "empty.xml"), "");
  EXPECT_EQ(ReadBack(archive, "xl/worksheets/sheet1.xml"), big);
  EXPECT_EQ(ReadBack(archive, "docs/caf\xC3\xA9.txt"), "caf\xC3\xA9");
  // The markup repeats so much that deflating must bring it below a third; entries merely stored
  // would fail here.
  EXPECT_LT(out.str().size(), big.size() / 3);
}

TEST(ZipStreamWriter, BadEntryNamesAreRefused) {
  // Why is only a piece of the expected message, looked up with find, so the rest of the wording
  // is free to change.
  const struct {
    const char* Name;
    const char* Why;
  } cases[] = {
      {"", "empty"},
      {"../evil.xml", "climbs out"},
      {"xl/../../evil.xml", "climbs out"},
      {"xl/..", "climbs out"},
      {"/abs.xml", "absolute"},
      {"\\abs.xml", "absolute"},
      {"C:evil.xml", "absolute"},
      {"xl\\sheet.xml", "backslash"},
      {"a\nb", "control character"},
      {"dup.xml", "used twice"},
      {"DUP.XML", "used twice"},
  };
  std::ostringstream out;
  TZipStreamWriter zip(out);
  // The two "used twice" cases need this entry to be there first; DUP.XML shows that names are
  // compared without regard to case.
  zip.AddEntry("dup.xml", "x");
  for (const auto& c : cases) {
    try {
      zip.AddEntry(c.Name, "x");
      ADD_FAILURE() << c.Name << ": accepted";
    } catch (const EZipWriteError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Why), std::string::npos) << c.Name << ": " << e.what();
    }
  }
  // Names that only look odd are fine.
  for (const char* name : {"a..b.xml", "xl/..x/y.xml", "[Content_Types].xml"}) EXPECT_NO_THROW(zip.AddEntry(name, "y"));
  // The refusals above must leave the writer usable: the archive still closes, opens and holds the
  // names accepted after them.
  zip.Close();
  TXlsxArchive archive(Bytes(out));
  EXPECT_EQ(ReadBack(archive, "a..b.xml"), "y");
}

// More entries than the classic end record can count need the ZIP64 records.
TEST(ZipStreamWriter, ManyEntriesUseZip64Records) {
  std::ostringstream out;
  TZipStreamWriter zip(out);
  // The classic end record counts entries in 16 bits, up to 65535, so 70000 is past its range.
  const int count = 70000;
  for (int i = 0; i < count; ++i) zip.AddEntry("e" + std::to_string(i), std::to_string(i));
  zip.Close();
  const std::string bytes = out.str();
  EXPECT_NE(bytes.find(std::string("PK\x06\x06", 4)), std::string::npos);
  TXlsxArchive archive(Bytes(out));
  EXPECT_EQ(ReadBack(archive, "e0"), "0");
  EXPECT_EQ(ReadBack(archive, "e69999"), "69999");
}

}  // namespace ZipWriterTestFile
