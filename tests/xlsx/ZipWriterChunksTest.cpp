#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "Quadrivon.IO.Package.hpp"
#include "Quadrivon.IO.ZipWriter.hpp"

using namespace Quadrivon;

// Entries are deflated in chunks of a quarter of a megabyte on helper threads and joined into
// one Deflate stream each; these cases sit on and around those seams.

namespace {

constexpr std::size_t Quarter = std::size_t(1) << 18;

// Text that compresses well, with bytes that do not (a simple generator) mixed in, so that the
// chunks carry stored as well as compressed blocks.
std::string Content(std::size_t ASize, uint32_t ASeed) {
  std::string s;
  s.reserve(ASize);
  uint32_t x = ASeed * 2654435761u + 1;
  while (s.size() < ASize) {
    if ((s.size() / 50000) % 3 == 1) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      s.push_back(static_cast<char>(x & 0xFF));
    } else {
      s += "<c r=\"B" + std::to_string(s.size()) + "\"><v>" + std::to_string(s.size() % 977) + "</v></c>";
    }
  }
  s.resize(ASize);
  return s;
}

std::string Archive(const std::vector<std::string>& AParts) {
  std::ostringstream out;
  TZipStreamWriter zip(out);
  for (std::size_t i = 0; i < AParts.size(); ++i) {
    zip.BeginEntry("part" + std::to_string(i) + ".xml");
    // In uneven slices, as the XML writer hands them over.
    for (std::size_t at = 0; at < AParts[i].size(); at += 70001)
      zip.Write(AParts[i].data() + at, std::min<std::size_t>(70001, AParts[i].size() - at));
    zip.EndEntry();
  }
  zip.Close();
  return out.str();
}

// Accepts a number of bytes, then fails every write.
class TFailingBuf : public std::streambuf {
 public:
  explicit TFailingBuf(std::size_t ALimit) : FLeft(ALimit) {}

 protected:
  std::streamsize xsputn(const char*, std::streamsize ASize) override {
    if (static_cast<std::size_t>(ASize) > FLeft) return 0;
    FLeft -= static_cast<std::size_t>(ASize);
    return ASize;
  }
  int_type overflow(int_type ACh) override {
    return xsputn(nullptr, 1) == 1 ? traits_type::not_eof(ACh) : traits_type::eof();
  }

 private:
  std::size_t FLeft;
};

}  // namespace

TEST(ZipStreamWriterChunks, EntriesAroundTheChunkSizeReadBackExactly) {
  const std::vector<std::size_t> sizes = {0, 1, Quarter - 1, Quarter, Quarter + 1, 2 * Quarter, 5 * Quarter + 12345};
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < sizes.size(); ++i) parts.push_back(Content(sizes[i], static_cast<uint32_t>(i + 1)));
  const std::string bytes = Archive(parts);
  TXlsxArchive archive(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::vector<uint8_t> back = archive.ReadPart("part" + std::to_string(i) + ".xml");
    EXPECT_EQ(std::string(back.begin(), back.end()), parts[i]) << "entry of " << sizes[i] << " bytes";
  }
}

// The chunks depend on the bytes alone, never on which helper finished first.
TEST(ZipStreamWriterChunks, SameEntriesGiveTheSameArchive) {
  const std::vector<std::string> parts = {Content(3 * Quarter + 99, 7), Content(1000, 8), Content(4 * Quarter, 9)};
  const std::string first = Archive(parts);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Archive(parts), first);
}

TEST(ZipStreamWriterChunks, FailingStreamIsReportedAndNothingHangs) {
  for (const std::size_t limit : {std::size_t(0), std::size_t(10), std::size_t(100000)}) {
    TFailingBuf buf(limit);
    std::ostream out(&buf);
    bool raised = false;
    try {
      TZipStreamWriter zip(out);
      const std::string part = Content(6 * Quarter, 3);
      zip.AddEntry("a.xml", part);
      zip.AddEntry("b.xml", part);
      zip.Close();
    } catch (const EZipWriteError& e) {
      raised = std::string(e.what()).find("stream failed") != std::string::npos;
    }
    EXPECT_TRUE(raised) << "failing after " << limit << " bytes";
  }
}

// A writer given up half-way (its caller failed) stops its helpers without writing on.
TEST(ZipStreamWriterChunks, WriterLeftOpenStopsCleanly) {
  std::ostringstream out;
  {
    TZipStreamWriter zip(out);
    zip.BeginEntry("big.xml");
    const std::string part = Content(4 * Quarter, 5);
    zip.Write(part.data(), part.size());
  }
  EXPECT_EQ(out.str().find(std::string("PK\x05\x06", 4)), std::string::npos);
}
