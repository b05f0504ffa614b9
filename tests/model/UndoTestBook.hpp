/*
 * Assembles one workbook whose contents lie at fixed, known places, so that a test can run a
 * structural edit on it and compare what comes back. Make is the entry point: it fills the cells
 * of the first sheet, then its parts, then a second sheet whose formulas look back at the first,
 * and sets the defined names after that. The helpers above it keep no state between calls and hand
 * back a cell or an anchor by value, or a drawing the caller owns.
 */
#pragma once
// A workbook with something in every part that structural edits touch, for the undo tests.
// Sheet "Data" holds values, formulas with cached results, rich text, styles, own formats, a
// sparkline, merges, sizes, hidden and outlined rows and columns, frozen panes, a table, a
// validation, a conditional format, comments, an auto-filter and the table's own, hyperlinks, a
// chart and a picture, a pivot table, a slicer, page setup and a spill. Sheet "Other" refers to
// "Data" from formulas, a validation and a chart; two defined names do as well.

#include <memory>
#include <string>

#include "Quadrivon.Workbook.hpp"

namespace UndoTestBook {

using namespace Quadrivon;

inline TCell Number(double AValue, int32_t AStyle = 0) {
  TCell c;
  c.Value = TCellValue::FromNumber(AValue);
  c.StyleIndex = AStyle;
  return c;
}

inline TCell Text(std::u16string_view AText) {
  TCell c;
  c.Value = TCellValue::FromText(AText);
  return c;
}

// ACached is stored as given and nothing here evaluates the formula, so it need not be the true
// result: F1 holds =A1+B1 over 11 and 12 with 12 cached.
inline TCell Formula(std::u16string_view AText, double ACached) {
  TCell c;
  c.Value = TCellValue::FromFormula(AText);
  c.SetCachedResult(TCellValue::FromNumber(ACached));
  return c;
}

// The same series goes into the drawing's own list and into its one subplot, so the reference in
// AValues stands in two places that an edit can touch.
inline std::unique_ptr<TSheetDrawing> Chart(const TDrawingAnchor& AAnchor, std::u16string_view AValues) {
  auto d = std::make_unique<TSheetDrawing>();
  d->Kind = sdkChart;
  d->Name = u"Chart";
  d->Anchor = AAnchor;
  d->ChartType = sctColumn;
  TSheetChartSeries s;
  s.Title = u"S1";
  s.ValuesFormula = std::u16string(AValues);
  s.Values = {1, 2, 3};
  d->SetSeries({s});
  TSheetChartSubplot p;
  p.ChartType = sctColumn;
  p.Series = {s};
  d->SetSubplots({p});
  return d;
}

// Columns come before rows and both count from 1: TwoCell(2, 6, 4, 9) spans B6 to D9. Fields not
// set here keep what Empty gives them.
inline TDrawingAnchor TwoCell(int32_t AFromCol, int32_t AFromRow, int32_t AToCol, int32_t AToRow) {
  TDrawingAnchor a = TDrawingAnchor::Empty();
  a.FromCol = AFromCol;
  a.FromRow = AFromRow;
  a.ToCol = AToCol;
  a.ToRow = AToRow;
  return a;
}

inline void FillDataCells(TWorksheet& S) {
  // Row times ten plus column gives each cell of A1:E12 a number of its own that tells where it
  // began: 34 can only have come from row 3, column 4.
  for (int32_t r = 1; r <= 12; ++r)
    for (int32_t c = 1; c <= 5; ++c) S.SetCell({c, r}, Number(r * 10 + c, (r + c) % 3));
  S.SetCell({6, 1}, Formula(u"=A1+B1", 12));
  S.SetCell({6, 2}, Formula(u"=SUM(A1:A10)", 550));
  S.SetCell({6, 3}, Formula(u"=$A$3*Other!A1", 7));
  TCell rich = Text(u"rich");
  rich.RichText = {{u"ri", TCellFontInfo::Default()}, {u"ch", TCellFontInfo::Default()}};
  rich.RichText[1].Font.Bold = true;
  S.SetCell({7, 4}, rich);
  TCell own = Number(3.5);
  // The flag has to go with the format, since an own format without it counts as switched off.
  own.HasFormatOverride = true;
  own.FormatOverride.NumberFormat = u"0.00";
  own.FormatOverride.Font.Italic = true;
  S.SetCell({7, 5}, own);
  TCell spark = Formula(u"=A1", 11);
  spark.Sparkline.Kind = spkLine;
  spark.Sparkline.Values = {1, 3, 2};
  S.SetCell({7, 6}, spark);
  // These two sit on the last row and the last column, so an insert before them pushes them off
  // the sheet and shifting back alone cannot restore them.
  S.SetCell({2, MaxRows}, Text(u"last row"));
  S.SetCell({MaxColumns, 2}, Text(u"last column"));
}

inline void FillDataParts(TWorksheet& S) {
  S.MergeRange(TCellRange::Create(2, 2, 3, 3));
  S.MergeRange(TCellRange::Create(4, 10, 5, 12));
  TRowColSizing& z = S.Sizing();
  z.SetColWidthChars(2, 20);
  z.SetColHidden(7, true);
  z.SetRowHeightPt(4, 30);
  z.SetRowHidden(8, true);
  z.SetRowOutlineLevel(5, 1);
  z.SetRowOutlineLevel(6, 1);
  z.SetRowCollapsed(7, true);
  z.SetColOutlineLevel(3, 1);
  S.SetFrozenRows(2);
  S.SetFrozenCols(1);
  auto table = std::make_unique<TSheetTable>(u"Sales", TCellRange::Create(1, 14, 3, 18));
  table->SetColumnNames({u"Region", u"Units", u"Price"});
  table->SetStyleName(u"TableStyleMedium2");
  S.Tables().Add(std::move(table));
  TDataValidationRule rule;
  rule.Ranges = {TCellRange::Create(4, 1, 4, 5)};
  rule.ValidationType = dvtList;
  rule.Formula1 = u"=$A$1:$A$3";
  S.Validations().AddRule(rule);
  TConditionalFormatRule cf;
  // One rule over two separate ranges, A1:A20 and C3:C4, so an edit can change one and leave the
  // other as it was.
  cf.Ranges = {TCellRange::Create(1, 1, 1, 20), TCellRange::Create(3, 3, 3, 4)};
  cf.Operator_ = cfoGreaterThan;
  cf.Formula1 = u"50";
  cf.HasBold = cf.Bold = true;
  S.ConditionalFormats().AddRule(cf);
  S.Comments().SetComment(2, 5, u"Ann", u"check");
  S.Comments().SetComment(3, 9, u"Bob", u"ok");
  S.AutoFilter().Enable(TCellRange::Create(1, 1, 3, 12));
  S.AutoFilter().SetColumnValues(2, {u"1", u"2"}, false);
  // Item 0 is the Sales table added above; the filter belongs to that table and is apart from the
  // sheet's own one over A1:C12.
  TSheetAutoFilter& tableFilter = S.Tables().GetItem(0)->Filter();
  tableFilter.SetColumnValues(1, {u"North"}, false);
  tableFilter.SetButtonHidden(3, true);
  S.SetHyperlink(1, 2, u"https://example.org");
  S.SetHyperlink(3, 7, u"#Other!A1");
  S.Drawings().Add(Chart(TwoCell(2, 6, 4, 9), u"=Data!$A$1:$A$5"));
  auto picture = std::make_unique<TSheetDrawing>();
  picture->Kind = sdkPicture;
  picture->Name = u"Picture";
  picture->Anchor = TwoCell(1, 3, 2, 4);
  S.Drawings().Add(std::move(picture));
  auto pivot = std::make_unique<TPivotTable>(u"Pivot1", 1, TCellAddress::Create(9, 3));
  pivot->SetLastBody(TCellRange::Create(9, 3, 10, 8));
  S.PivotTables().Add(std::move(pivot));
  auto slicer = std::make_unique<TSheetSlicer>(u"Slicer1", skSlicer, 1, 0, TCellAddress::Create(12, 5));
  // The slicer refers to the pivot table by name, so this text must match the name given to the
  // pivot above.
  slicer->SetPivotNames({u"Pivot1"});
  S.Slicers().Add(std::move(slicer));
  S.PageSetup().SetPrintArea(TCellRange::Create(1, 1, 5, 20));
  S.PageSetup().SetTitleRows(1, 1);
  S.PageSetup().AddRowBreak(10);
  // The arguments are column, row, number of rows, number of columns, then the values: three rows
  // by one column from H1 fill H1:H3.
  S.Spills().SetSpill(8, 1, 3, 1, {TCellValue::FromNumber(1), TCellValue::FromNumber(2), TCellValue::FromNumber(3)});
}

inline void FillOther(TWorksheet& S) {
  S.SetCell({1, 1}, Formula(u"=Data!A3", 31));
  S.SetCell({1, 2}, Formula(u"=SUM(Data!B1:B10)", 1));
  // Names no sheet and so means A1 of Other: a formula that an edit of Data should leave as it is.
  S.SetCell({1, 3}, Formula(u"=A1*2", 62));
  S.SetCell({2, 1}, Number(5));
  TDataValidationRule rule;
  rule.Ranges = {TCellRange::Create(2, 2, 2, 9)};
  rule.ValidationType = dvtList;
  rule.Formula1 = u"=Data!$A$1:$A$5";
  S.Validations().AddRule(rule);
  S.Drawings().Add(Chart(TwoCell(4, 2, 8, 12), u"=Data!$B$1:$B$5"));
}

inline std::unique_ptr<TWorkbook> Make() {
  auto book = std::make_unique<TWorkbook>();
  TWorksheet& data = *book->GetSheet(0);
  data.SetName(u"Data");
  FillDataCells(data);
  FillDataParts(data);
  FillOther(*book->AddSheet(u"Other"));
  book->SetNamedFormula(u"Total", u"=Data!$A$1:$A$10");
  book->SetNamedFormula(u"Corner", u"=Data!$B$3");
  book->SetNamedFormula(u"Far", u"=Other!$A$1");
  // A new workbook keeps 100 undo levels; the higher limit lets a longer run of edits be undone to
  // its start.
  book->UndoManager().SetMaxLevels(1000);
  return book;
}

}  // namespace UndoTestBook
