// Crafted packages that once took gigabytes or read ambiguous data: each is refused with a clear
// error at once. The packages are built here, not stored.

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

#include "Quadrivon.IO.Package.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.Workbook.hpp"
#include "XlsxTestPackage.hpp"

using namespace Quadrivon;
using namespace XlsxTest;

namespace {

// Text that Deflate cannot shrink, so that a package passes the compression-ratio check.
std::string Incompressible(std::size_t ABytes) {
  std::mt19937 rng(7);
  std::string text(ABytes, ' ');
  for (char& c : text) c = static_cast<char>('a' + rng() % 26);
  return text;
}

// The bytes of a package in which the entry named ARenamed is named AName too (both names of
// one length): libzip will not write two entries of one name.
std::vector<uint8_t> WithDuplicateName(TParts AParts, const std::string& AName, const std::string& ARenamed) {
  std::vector<uint8_t> bytes = MakeZip(AParts);
  for (std::size_t i = 0; i + ARenamed.size() <= bytes.size(); ++i)
    if (std::equal(ARenamed.begin(), ARenamed.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i)))
      std::copy(AName.begin(), AName.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i));
  return bytes;
}

TEST(XlsxHostileInput, CraftedPackagesAreRefusedWithAClearError) {
  TParts duplicate = OneSheet("<row><c r='A1'><v>1</v></c></row>");
  duplicate.push_back({"xl/worksheets/SHEET9.xml", std::string(WorksheetOpen) + "<sheetData/></worksheet>"});
  TParts smallStyles = OneSheet("", {}, "<styleSheet>" + Incompressible(3 << 20) + "</styleSheet>");
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "<a>";
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Bytes;
    std::string Message;
    TXlsxArchiveLimits Limits;
  };
  TXlsxArchiveLimits smallWhole;
  smallWhole.MaxWholePartBytes = 2 << 20;
  TXlsxArchiveLimits fewElements;
  fewElements.MaxElements = 1000;
  std::string cells;
  for (int i = 1; i <= 600; ++i)
    cells += "<row r='" + std::to_string(i) + "'><c r='A" + std::to_string(i) + "'/></row>";
  const TCase cases[] = {
      {"two entries of one name",
       WithDuplicateName(duplicate, "xl/worksheets/sheet1.xml", "xl/worksheets/SHEET9.xml"),
       "damaged: it holds two entries named \"xl/worksheets/sheet1.xml\"",
       {}},
      {"spaces padded with incompressible bytes",
       MakeZip(OneSheet("<row><c r='A1' t='str'><v>" + std::string(20 << 20, ' ') + "</v></c></row>", {}, {},
                        "<!--" + Incompressible(1 << 20) + "-->")),
       "longer than 16 MB",
       {}},
      {"a start tag of endless white space",
       MakeZip(OneSheet("<row" + std::string(17 << 20, ' ') + "/>", {}, {}, "<!--" + Incompressible(1 << 20) + "-->")),
       "longer than 16 MB",
       {}},
      {"nesting without end", MakeZip(OneSheet("", {}, {}, "<extLst>" + deep)), "nested deeper than 4096", {}},
      {"a part read whole past its cap", MakeZip(smallStyles), "xl/styles.xml", smallWhole},
      {"more elements than the package may hold", MakeZip(OneSheet(cells)),
       "\"xl/worksheets/sheet1.xml\" of the XLSX package takes the package past 1000 XML elements", fewElements},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TWorkbook book;
    try {
      TXlsxReader::LoadFromBytes(book, c.Bytes, c.Limits);
      ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
    }
  }
}

// Well-formed parts nested thousands deep (rich text in a shared string and in a cell, the
// sheet's extension list) load or are refused with a clear error, and never exhaust the stack.
TEST(XlsxHostileInput, DeeplyNestedPartsLoadOrFailCleanly) {
  const auto nest = [](const std::string& AOpen, const std::string& AInner, const std::string& AClose, int ADepth) {
    std::string out;
    for (int i = 0; i < ADepth; ++i) out += AOpen;
    out += AInner;
    for (int i = 0; i < ADepth; ++i) out += AClose;
    return out;
  };
  for (const int depth : {1000, 4000, 5000}) {
    SCOPED_TRACE(depth);
    const TParts parts = OneSheet("<row r='1'><c r='A1' t='s'><v>0</v></c><c r='B1' t='inlineStr'><is>" +
                                      nest("<r>", "<t>b</t>", "</r>", depth) + "</is></c></row>",
                                  "<sst><si>" + nest("<r>", "<t>a</t>", "</r>", depth) + "</si></sst>", {},
                                  "<extLst><ext uri='{X}'>" + nest("<a>", "", "</a>", depth) + "</ext></extLst>");
    TWorkbook book;
    try {
      TXlsxReader::LoadFromBytes(book, MakeZip(parts));
      std::ostringstream saved;
      TXlsxWriter::SaveToStream(book, saved);
      const std::string bytes = saved.str();
      TWorkbook again;
      TXlsxReader::LoadFromBytes(again, std::vector<uint8_t>(bytes.begin(), bytes.end()));
      EXPECT_EQ(again.SheetCount(), 1);
    } catch (const std::exception& e) {
      EXPECT_GT(depth, 4000);
      EXPECT_NE(std::string(e.what()).find("nested deeper than"), std::string::npos) << e.what();
    }
  }
}

// Start tags count across the XML parts of a package, whatever the chunks they are read in;
// end tags, comments, CDATA, declarations and the bytes of other parts do not.
TEST(XlsxHostileInput, TheElementBudgetCountsStartTagsOfXmlPartsOnly) {
  const TParts parts = {
      {"a.xml", "<?xml version='1.0'?><a x='1'><b/><!-- c --><![CDATA[d]]></a>"},
      {"media/image1.png", std::string(5000, '<') + "<x<y<z"},
      {"b.rels", "<r><s/></r>"},
      {"c.xml", "<one/>"},
  };
  for (const std::size_t chunk : {std::size_t(1), std::size_t(3), std::size_t(4096)}) {
    SCOPED_TRACE(chunk);
    TXlsxArchiveLimits limits;
    limits.MaxElements = 4;
    TXlsxArchive archive(MakeZip(parts), limits);
    const auto readAll = [&](const char* AName) {
      std::unique_ptr<TXlsxPartReader> reader = archive.OpenPart(AName);
      ASSERT_NE(reader, nullptr);
      std::vector<char> buffer(chunk);
      while (reader->Read(buffer.data(), buffer.size()) > 0) {
      }
    };
    readAll("a.xml");             // 2
    readAll("media/image1.png");  // none
    readAll("b.rels");            // 4
    try {
      readAll("c.xml");
      ADD_FAILURE() << "read past the budget";
    } catch (const EXlsxPackageError& e) {
      EXPECT_NE(std::string(e.what()).find("\"c.xml\" of the XLSX package takes the package past 4 XML elements"),
                std::string::npos)
          << e.what();
    }
  }
}

// A long part whose tags fall at every position of a 16-byte block and across chunk edges: the
// budget is met by exactly its start tags.
TEST(XlsxHostileInput, TheElementBudgetIsExactOverLongParts) {
  std::string xml = "<root>";
  uint64_t tags = 1;
  for (int i = 0; i < 300; ++i) {
    xml += std::string(static_cast<std::size_t>(i % 19), ' ') + "<a>" +
           std::string(static_cast<std::size_t>(i % 5), 'x') + "</a><!-- < --><?p?><b/>";
    tags += 3;  // <a>, the "<" before a space in the comment, <b/>
  }
  xml += "</root><";
  for (const std::size_t chunk :
       {std::size_t(1), std::size_t(7), std::size_t(16), std::size_t(17), std::size_t(4096)}) {
    for (const uint64_t budget : {tags, tags - 1}) {
      SCOPED_TRACE(testing::Message() << "chunk " << chunk << ", budget " << budget);
      TXlsxArchiveLimits limits;
      limits.MaxElements = budget;
      TXlsxArchive archive(MakeZip({{"long.xml", xml}}), limits);
      std::unique_ptr<TXlsxPartReader> reader = archive.OpenPart("long.xml");
      ASSERT_NE(reader, nullptr);
      std::vector<char> buffer(chunk);
      bool refused = false;
      try {
        while (reader->Read(buffer.data(), buffer.size()) > 0) {
        }
      } catch (const EXlsxPackageError&) {
        refused = true;
      }
      EXPECT_EQ(refused, budget < tags);
    }
  }
}

}  // namespace
