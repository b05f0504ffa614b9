// The workbook property date1904 of an XLSX package: read ("1" or "true"), applied to the ISO date
// cells ("d") as the sheets are read, and written back only for the 1904 system.

#include <gtest/gtest.h>

#include <sstream>

#include "QdvTest.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.Workbook.hpp"
#include "XlsxTestPackage.hpp"

using namespace Quadrivon;
using namespace XlsxTest;

namespace {

TParts DatedBook(const std::string& AWorkbookPr) {
  const std::string sheet = std::string(WorksheetOpen) +
                            "<sheetData><row r='1'><c r='A1' t='d'><v>2024-01-02T12:00:00</v></c>"
                            "<c r='B1'><v>45293</v></c></row></sheetData></worksheet>";
  TParts parts = Book({{"Sheet1", sheet}});
  for (auto& [name, content] : parts)
    if (name == "xl/workbook.xml") content.insert(content.find("<sheets>"), AWorkbookPr);
  return parts;
}

double NumberAt(const TWorkbook& ABook, const char16_t* AA1) {
  return ABook.GetSheet(0)->GetCell(TCellAddress::FromA1(AA1)).Value.Number;
}

}  // namespace

TEST(XlsxDateSystem, ReadsDate1904AndCountsDateCellsInIt) {
  const struct {
    const char* WorkbookPr;
    bool Date1904;
  } cases[] = {
      {"", false},
      {"<workbookPr/>", false},
      {"<workbookPr date1904='0'/>", false},
      {"<workbookPr date1904='false'/>", false},
      {"<workbookPr date1904='1'/>", true},
      {"<workbookPr date1904='true'/>", true},
      {"<workbookPr date1904='TRUE' defaultThemeVersion='124226'/>", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.WorkbookPr);
    TWorkbook book;
    TXlsxReader::LoadFromBytes(book, MakeZip(DatedBook(c.WorkbookPr)));
    EXPECT_EQ(book.Date1904(), c.Date1904);
    // A date cell holds the date's serial in the workbook's system; plain numbers stay as stored.
    EXPECT_EQ(NumberAt(book, u"A1"), (c.Date1904 ? 45293 - 1462 : 45293) + 0.5);
    EXPECT_EQ(NumberAt(book, u"B1"), 45293);
  }
}

TEST(XlsxDateSystem, WritesDate1904OnlyForThe1904System) {
  for (const bool date1904 : {false, true}) {
    TWorkbook book;
    book.SetDate1904(date1904);
    std::stringstream saved;
    TXlsxWriter::SaveToStream(book, saved);
    TWorkbook loaded;
    TXlsxReader::LoadFromStream(loaded, saved);
    EXPECT_EQ(loaded.Date1904(), date1904);
  }
}
