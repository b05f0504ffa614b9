#pragma once
// A list of fruit under the sheet's own filter: A1 "Total", B1 = SUBTOTAL(109,B3:B10); the
// header Fruit, Qty in row 2; rows 3 to 10 Apple 20, Cherry 30, Apple 40, Banana 50, Pear 60,
// Cherry 70, Apple 80, Banana 90. Filtered to Apple, rows 3, 5 and 9 show (total 140) and rows 4,
// 6 to 8 and 10 are hidden by the filter.

#include "Quadrivon.AutoFilter.hpp"
#include "Quadrivon.RowColSizing.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace QdvTest {

// The values of the Fruit column in the order a filter's menu lists them.
enum TFruitPick : int32_t { fpApple = 0, fpBanana = 1, fpCherry = 2, fpPear = 3 };

inline constexpr const char16_t* FruitNames[] = {u"Apple",  u"Cherry", u"Apple", u"Banana",
                                                 u"Pear",   u"Cherry", u"Apple", u"Banana"};

// Fills the sheet (empty before) as told above, with the filter on and nothing picked.
inline void FillFruitList(Quadrivon::TWorksheet& s) {
  using namespace Quadrivon;
  s.SetCellText({1, 1}, u"Total");
  TCell total;
  total.Value = TCellValue::FromFormula(u"=SUBTOTAL(109,B3:B10)");
  s.SetCell(TCellAddress::FromA1(u"B1"), total);
  s.SetCellText({1, 2}, u"Fruit");
  s.SetCellText({2, 2}, u"Qty");
  for (int32_t i = 0; i < 8; ++i) {
    s.SetCellText({1, 3 + i}, FruitNames[i]);
    s.SetCellValue({2, 3 + i}, TCellValue::FromNumber(20.0 + 10.0 * i));
  }
  s.AutoFilter().Enable(TCellRange::FromA1(u"A2:B10"));
}

// The same list filtered to Apple.
inline void FillAppleList(Quadrivon::TWorkbook& ABook, Quadrivon::TWorksheet& s) {
  FillFruitList(s);
  s.AutoFilter().SetColumnValues(1, {u"Apple"}, false);
  s.AutoFilter().Apply(&s, &ABook.StyleSheet());
}

}  // namespace QdvTest
