#pragma once
// A small sheet that the renderer's picture tests paint on every canvas: a frozen header row, a
// table with stripes and totals, a red negative number, a boxed and filled cell, wrapped text in a
// merged area and overflowing text.

#include <memory>
#include <string>

#include "Quadrivon.SheetTable.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"

namespace QdvTest {

using namespace Quadrivon;

inline void Put(TWorksheet& ASheet, const char16_t* AA1, const TCellValue& AValue,
                const TCellFormat* AFormat = nullptr) {
  TCell cell;
  cell.Value = AValue;
  if (AFormat) {
    cell.FormatOverride = *AFormat;
    cell.HasFormatOverride = true;
  }
  ASheet.SetCell(TCellAddress::FromA1(AA1), cell);
}

// Frozen first row, a table with header, stripes and totals, borders, fills, wrapped and
// overflowing text, a red negative number and a multi-range selection.
inline void BuildSampleSheet(TWorkbook& ABook) {
  TWorksheet& s = *ABook.GetSheet(0);
  s.SetFrozenRows(1);
  auto table = std::make_unique<TSheetTable>(u"Sales", TCellRange::Create(1, 1, 3, 6));
  table->SetHasHeaderRow(true);
  table->SetHasTotalsRow(true);
  s.Tables().Add(std::move(table));
  Put(s, u"A1", TCellValue::FromText(u"Region"));
  Put(s, u"B1", TCellValue::FromText(u"Units"));
  Put(s, u"C1", TCellValue::FromText(u"Amount"));
  const char16_t* regions[] = {u"North", u"South", u"East", u"West"};
  TCellFormat money;
  money.NumberFormat = u"#,##0.00;[Red]-#,##0.00";
  for (int32_t i = 0; i < 4; ++i) {
    const std::u16string row = IntToText(i + 2);
    Put(s, (u"A" + row).c_str(), TCellValue::FromText(regions[i]));
    Put(s, (u"B" + row).c_str(), TCellValue::FromNumber(10 * (i + 1)));
    Put(s, (u"C" + row).c_str(), TCellValue::FromNumber(i == 2 ? -321.5 : 1234.5 * (i + 1)), &money);
  }
  Put(s, u"A6", TCellValue::FromText(u"Total"));
  TCellFormat boxed;
  boxed.Border.Left = boxed.Border.Top = boxed.Border.Right =
      boxed.Border.Bottom = {blsMedium, TColorRef::FromARGB(0xFF203864u)};
  boxed.Fill = TCellFillInfo::Solid(TColorRef::FromARGB(0xFFFFF2CCu));
  boxed.Alignment.Horizontal = haCenter;
  boxed.Alignment.Vertical = vaCenter;
  boxed.Font.Bold = true;
  Put(s, u"E2", TCellValue::FromText(u"Boxed"), &boxed);
  TCellFormat wrap;
  wrap.Alignment.WrapText = true;
  wrap.Alignment.Vertical = vaTop;
  s.MergeRange(TCellRange::Create(5, 4, 6, 6));
  Put(s, u"E4", TCellValue::FromText(u"Wrapped text inside a merged area of two by three cells"), &wrap);
  Put(s, u"A8", TCellValue::FromText(u"This note runs on across the empty cells to its right"));
}

}  // namespace QdvTest
