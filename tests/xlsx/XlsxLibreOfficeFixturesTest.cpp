// Packages written by LibreOffice (headless, 7.x) from a CSV file and from a flat ODS document
// (tests/data/xlsx): what we read must be what the program wrote.

#include <gtest/gtest.h>

#include "QdvTest.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"

using namespace Quadrivon;
using QdvTest::U8;

namespace {

std::string Fixture(const char* AName) { return std::string(QDV_TEST_DATA_DIR) + "/xlsx/" + AName; }

// ASheet counts from 0 and is dereferenced unchecked, so callers assert the sheet count first. The
// style sheet goes in because the text depends on the cell's number format.
std::string Shown(const TWorkbook& ABook, int32_t ASheet, const char16_t* ARef) {
  const TWorksheet& sheet = *ABook.GetSheet(ASheet);
  return U8(sheet.GetDisplayText(TCellAddress::FromA1(ARef), &ABook.StyleSheet()));
}

}  // namespace

TEST(XlsxLibreOffice, CsvConvertedByLibreOffice) {
  TWorkbook book;
  TXlsxReader::LoadFromFile(book, Fixture("lo-basic-from-csv.xlsx"));
  ASSERT_EQ(book.SheetCount(), 1);
  EXPECT_EQ(U8(book.GetSheet(0)->Name()), "basic");
  const struct {
    const char16_t* Ref;
    const char* Text;
  } cells[] = {
      {u"A1", "Name"}, {u"B2", "12.5"},  {u"C2", "2024-01-15"}, {u"D2", "TRUE"},    {u"E2", "Line, with comma"},
      {u"B3", "-3"},   {u"D3", "FALSE"}, {u"B4", "1.00E+06"},   {u"E4", "Ünïcödé"}, {u"E3", ""}};
  // An empty expected text, as for E3, means the cell must show nothing.
  for (const auto& c : cells) EXPECT_EQ(Shown(book, 0, c.Ref), c.Text) << U8(c.Ref);
  // GetCellAt takes the column before the row, so (3, 2) is C2: the date shown as 2024-01-15 is
  // stored as serial number 45306.
  EXPECT_EQ(book.GetSheet(0)->GetCellAt(3, 2).Value.Number, 45306);
  // The text TRUE alone would not tell a boolean from a string, so the kind is checked too.
  EXPECT_EQ(book.GetSheet(0)->GetCellAt(4, 2).Value.Kind, cvkBoolean);
}

TEST(XlsxLibreOffice, OdsConvertedByLibreOffice) {
  TWorkbook book;
  TXlsxReader::LoadFromFile(book, Fixture("lo-book-from-ods.xlsx"));
  ASSERT_EQ(book.SheetCount(), 2);
  EXPECT_EQ(U8(book.GetSheet(1)->Name()), "Second Sheet");
  const TWorksheet& data = *book.GetSheet(0);
  EXPECT_EQ(U8(data.GetCellAt(3, 2).Value.Formula), "=B2*2");
  // Nothing is recalculated here, so this is the result stored in the file: 6 for =B2*2 in C2.
  EXPECT_EQ(data.GetCellAt(3, 2).CachedValue.Number, 6);
  EXPECT_EQ(U8(data.GetCellAt(3, 4).Value.Formula), "=SUM(C2:C3)");
  EXPECT_EQ(data.GetCellAt(3, 4).CachedValue.Number, 14);
  EXPECT_EQ(data.GetCellAt(2, 5).CachedValue.Kind, cvkError);
  EXPECT_EQ(data.GetCellAt(2, 5).CachedValue.ErrorCode, ceDiv0);
  EXPECT_EQ(U8(data.GetCellAt(3, 5).CachedValue.Text), "xApples");
  // Fatal on a mismatch, since the next line reads item 0.
  ASSERT_EQ(data.Merges().Count(), 1);
  EXPECT_EQ(data.Merges().GetItem(0), TMergedRange::Create(1, 4, 2, 4));
  const TCellFormat head = data.ResolveFormat(TCellAddress::Create(1, 1), &book.StyleSheet());
  EXPECT_TRUE(head.Font.Bold);
  // Opaque red: alpha is the top byte.
  EXPECT_EQ(head.Font.Color.ARGB, 0xFFFF0000u);
  EXPECT_EQ(book.GetSheet(1)->GetCellAt(1, 1).Value.Number, 42);
  EXPECT_EQ(book.ActiveSheetIndex(), 0);
}
