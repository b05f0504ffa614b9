#pragma once
// A sheet whose totals depend on which rows show: table Cities (A3:B9, City and Population, five
// cities, a totals row with SUBTOTAL(109,Cities[Population])), B1 = SUBTOTAL(9,B4:B8) above it
// and C1 = B1*2 reading that, D1 = E1+1 reading neither, and the sheet's own filter over D3:D8
// (Size) beside the table, over the same rows. F1 and F9 hold 700, G1 and G9 hold 500, as plain
// numbers: what B1 and B9 show once the rows of Lima (700), or of Lima and "big" (500), are left.

#include <memory>

#include "Quadrivon.RowColSizing.hpp"
#include "Quadrivon.SheetTable.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace QdvTest {

// The values of the City column in the order a filter's menu lists them.
enum TCityPick : int32_t { cpLima = 0, cpOslo = 1, cpRome = 2 };
// And of Size: big, small.
enum TSizePick : int32_t { spBig = 0, spSmall = 1 };

// Fills the sheet (empty before) as told above.
inline void FillCityTotalsSheet(Quadrivon::TWorksheet& s) {
  using namespace Quadrivon;
  auto formula = [&](const char16_t* AA1, const char16_t* AText) {
    TCell cell;
    cell.Value = TCellValue::FromFormula(AText);
    s.SetCell(TCellAddress::FromA1(AA1), cell);
  };
  s.SetCellText({1, 1}, u"Shown");
  formula(u"B1", u"=SUBTOTAL(9,B4:B8)");
  formula(u"C1", u"=B1*2");
  formula(u"D1", u"=E1+1");
  s.SetCellText({1, 3}, u"City");
  s.SetCellText({2, 3}, u"Population");
  s.SetCellText({4, 3}, u"Size");
  const char16_t* cities[] = {u"Oslo", u"Lima", u"Oslo", u"Rome", u"Lima"};
  const char16_t* sizes[] = {u"big", u"small", u"big", u"small", u"big"};
  for (int32_t i = 0; i < 5; ++i) {
    s.SetCellText({1, 4 + i}, cities[i]);
    s.SetCellValue({2, 4 + i}, TCellValue::FromNumber(100.0 * (i + 1)));
    s.SetCellText({4, 4 + i}, sizes[i]);
  }
  s.SetCellText({1, 9}, u"Total");
  formula(u"B9", u"=SUBTOTAL(109,Cities[Population])");
  for (int32_t row : {1, 9}) {
    s.SetCellValue({6, row}, TCellValue::FromNumber(700));
    s.SetCellValue({7, row}, TCellValue::FromNumber(500));
  }
  auto table = std::make_unique<TSheetTable>(u"Cities", TCellRange::FromA1(u"A3:B9"));
  table->SetHasTotalsRow(true);
  table->SetUnstyled(true);  // drawn as the plain cells beside it
  s.Tables().Add(std::move(table));
  s.RefreshTableColumnNames();
  s.AutoFilter().Enable(TCellRange::FromA1(u"D3:D8"));
}

// The populations of the rows B4:B8 that show.
inline double ShownPopulation(const Quadrivon::TWorksheet& ASheet) {
  double sum = 0;
  for (int32_t row = 4; row <= 8; ++row)
    if (!ASheet.Sizing().IsRowHidden(row)) sum += ASheet.GetStoredValue({2, row}).Number;
  return sum;
}

inline void FillCityTotalsBook(Quadrivon::TWorkbook& ABook) {
  ABook.NewWorkbook();
  FillCityTotalsSheet(*ABook.GetSheet(0));
}

}  // namespace QdvTest
