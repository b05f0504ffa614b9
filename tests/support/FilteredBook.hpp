#pragma once
// A workbook whose sheet holds its own filter and two tables, one filtered by its own criterion
// and one with a row hidden by hand: for the tests of filters through the file formats.

#include <memory>

#include "Quadrivon.SheetTable.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace QdvTest {

// Its first sheet: its own filter over A1:B6 keeps a, c, d, e (row 3 hidden); table Picked (A8:B12)
// keeps K = x (rows 10 and 12 hidden); table Plain (A14:B17) has no criterion and row 16 hidden
// by hand.
inline void FillFilteredBook(Quadrivon::TWorkbook& ABook) {
  using namespace Quadrivon;
  ABook.NewWorkbook();
  TWorksheet& s = *ABook.GetSheet(0);
  const char16_t* names[] = {u"a", u"b", u"c", u"d", u"e"};
  s.SetCellText({1, 1}, u"Name");
  s.SetCellText({2, 1}, u"V");
  for (int32_t r = 2; r <= 6; ++r) {
    s.SetCellText({1, r}, names[r - 2]);
    s.SetCellValue({2, r}, TCellValue::FromNumber(r * 10));
  }
  const char16_t* keys[] = {u"x", u"y", u"x", u"y"};
  s.SetCellText({1, 8}, u"K");
  s.SetCellText({2, 8}, u"V");
  for (int32_t r = 9; r <= 12; ++r) {
    s.SetCellText({1, r}, keys[r - 9]);
    s.SetCellValue({2, r}, TCellValue::FromNumber(r * 100));
  }
  s.SetCellText({1, 14}, u"K");
  s.SetCellText({2, 14}, u"V");
  for (int32_t r = 15; r <= 17; ++r) {
    s.SetCellText({1, r}, u"m");
    s.SetCellValue({2, r}, TCellValue::FromNumber(r));
  }
  s.AutoFilter().Enable(TCellRange::FromA1(u"A1:B6"));
  s.AutoFilter().SetColumnValues(1, {u"a", u"c", u"d", u"e"}, false);
  s.AutoFilter().Apply(&s, &ABook.StyleSheet());
  s.Tables().Add(std::make_unique<TSheetTable>(u"Picked", TCellRange::FromA1(u"A8:B12")));
  s.Tables().Add(std::make_unique<TSheetTable>(u"Plain", TCellRange::FromA1(u"A14:B17")));
  s.RefreshTableColumnNames();
  TSheetAutoFilter& picked = s.Tables().FindByName(u"Picked")->Filter();
  picked.SetColumnValues(1, {u"x"}, false);
  picked.Apply(&s, &ABook.StyleSheet());
  s.Sizing().SetRowHidden(16, true);
}

// Keys for two filters over the same rows 2..9: A1:B9 with A "x" or "y", D1:E9 with D "p" or
// "q" (keeping A = x hides rows 4, 5, 7, 9; keeping D = p hides rows 3, 5, 6, 9); B holds the
// row number and E ten times it.
inline void FillOverlappingKeys(Quadrivon::TWorksheet& ASheet) {
  using namespace Quadrivon;
  const char16_t* a[] = {u"x", u"x", u"y", u"y", u"x", u"y", u"x", u"y"};
  const char16_t* d[] = {u"p", u"q", u"p", u"q", u"q", u"p", u"p", u"q"};
  ASheet.SetCellText({1, 1}, u"A");
  ASheet.SetCellText({2, 1}, u"B");
  ASheet.SetCellText({4, 1}, u"D");
  ASheet.SetCellText({5, 1}, u"E");
  for (int32_t r = 2; r <= 9; ++r) {
    ASheet.SetCellText({1, r}, a[r - 2]);
    ASheet.SetCellValue({2, r}, TCellValue::FromNumber(r));
    ASheet.SetCellText({4, r}, d[r - 2]);
    ASheet.SetCellValue({5, r}, TCellValue::FromNumber(r * 10));
  }
}

}  // namespace QdvTest
