/*
 * Formats the cells of a pivot table's output, cuts output areas read from a file to a plausible
 * size, and points linked charts at the output. The pivot's last body and field lists are reduced
 * to one shape, against which each row is checked to find its role; the role then decides fill,
 * font and banding. Labels and indents are read back from the sheet, so the output has to be
 * written before it is styled. For loaded workbooks the area is cut first and styled afterwards.
 */
#include "Quadrivon.Pivot.Styles.hpp"

#include <algorithm>
#include <vector>

#include "Quadrivon.Pivot.Engine.hpp"
#include "Quadrivon.Structure.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

namespace {

enum TRowRole : uint8_t { rrData, rrHeader, rrGrand, rrSubtotal };

// The cell's own format: its override or its style. Conditional formats are left out on purpose,
// so that styling never bakes a passing condition into the cell.
TCellFormat OwnFormat(const TCell& ACell, const TWorkbook& ABook) {
  return ACell.HasFormatOverride ? ACell.FormatOverride : ABook.StyleSheet().GetCellXf(ACell.StyleIndex);
}

// Changes only borders, fill, bold and the header's text colour, so alignment survives and
// RoleOfRow can still read the indent when the output is styled again. An unbanded data row keeps
// the fill it had.
void StyleFormat(TCellFormat& F, TRowRole ARole, bool ABanded) {
  const TBorderSide side{blsThin, TColorRef::FromARGB(PivotBorderColor)};
  F.Border.Left = F.Border.Top = F.Border.Right = F.Border.Bottom = side;
  switch (ARole) {
    case rrHeader:
      F.Fill = TCellFillInfo::Solid(TColorRef::FromARGB(PivotHeaderFill));
      F.Font.Bold = true;
      F.Font.Color = TColorRef::FromARGB(PivotHeaderText);
      break;
    case rrGrand:
      F.Fill = TCellFillInfo::Solid(TColorRef::FromARGB(PivotGrandTotalFill));
      F.Font.Bold = true;
      break;
    case rrSubtotal:
      F.Fill = TCellFillInfo::Solid(TColorRef::FromARGB(PivotSubtotalFill));
      F.Font.Bold = true;
      break;
    default:
      if (ABanded) F.Fill = TCellFillInfo::Solid(TColorRef::FromARGB(PivotBandFill));
      break;
  }
}

struct TStyleShape {
  TCellRange Body;
  int32_t HeaderRows = 1;
  int32_t LabelCols = 1;
  bool Tabular = false;
  int32_t RowFields = 0;
  TTextArray ValueFormats;  // trimmed; empty for none
  // Output read from a file: only cells without a format of their own take the look, and no
  // number format is given, so the file's own formats stay as they are.
  bool Loaded = false;
};

TStyleShape ShapeOf(const TPivotTable& APivot) {
  TStyleShape s;
  s.Body = APivot.LastBody().Normalize();
  s.HeaderRows = std::max(1, APivot.HeaderRowCount());
  s.Tabular = APivot.LayoutForm() == plfTabular;
  s.RowFields = static_cast<int32_t>(APivot.FieldsFor(pfrRow).size());
  // In tabular form three row fields mean three label columns; other forms use one. The minimum of
  // one covers a pivot without row fields.
  s.LabelCols = s.Tabular ? std::max(1, s.RowFields) : 1;
  for (const TPivotFieldRef& f : APivot.FieldsFor(pfrValue)) {
    const std::u16string fmt(TrimBlanks(f.NumberFormat));
    // General becomes an empty text, which StyleCell takes as leaving the cell's number format
    // alone.
    s.ValueFormats.push_back(SameTextAscii(fmt, u"General") ? std::u16string() : fmt);
  }
  return s;
}

TRowRole RoleOfRow(const TWorksheet& ASheet, const TWorkbook& ABook, const TStyleShape& S, int32_t ARow) {
  if (ARow - S.Body.StartRow < S.HeaderRows) return rrHeader;
  const TCell first = ASheet.GetCellAt(S.Body.StartCol, ARow);
  const std::u16string label = first.Value.Kind == cvkText
                                   ? first.Value.Text.Str()
                                   : ASheet.GetDisplayText(S.Body.StartCol, ARow, &ABook.StyleSheet());
  // Tested before the subtotal rule, because a grand total label without an indent could otherwise
  // pass for a subtotal.
  if (SameTextAscii(label, u"Grand Total")) return rrGrand;
  // An indent of 0 tells nothing apart when there is a single row field or the form is tabular, so
  // rows count as data in both cases.
  const bool subtotal =
      OwnFormat(first, ABook).Alignment.Indent == 0 && !label.empty() && !S.Tabular && S.RowFields > 1;
  return subtotal ? rrSubtotal : rrData;
}

void StyleCell(const TWorkbook& ABook, TWorksheet& ASheet, const TStyleShape& S, TRowRole ARole, bool ABanded,
               int32_t ACol, int32_t ARow) {
  TCell cell = ASheet.GetCellAt(ACol, ARow);
  if (S.Loaded && (cell.StyleIndex != 0 || cell.HasFormatOverride)) return;
  TCellFormat f = OwnFormat(cell, ABook);
  StyleFormat(f, ARole, ABanded);
  const int32_t valueCount = static_cast<int32_t>(S.ValueFormats.size());
  // Value columns repeat the value fields in order. With the body starting at column 2, one label
  // column and two value fields, columns 3, 4, 5 and 6 take formats 0, 1, 0 and 1. The column test
  // also keeps the index from going negative.
  if (!S.Loaded && ARole != rrHeader && valueCount > 0 && ACol >= S.Body.StartCol + S.LabelCols) {
    const std::u16string& fmt =
        S.ValueFormats[static_cast<std::size_t>((ACol - S.Body.StartCol - S.LabelCols) % valueCount)];
    if (!fmt.empty()) f.NumberFormat = fmt;
  }
  cell.FormatOverride = f;
  cell.HasFormatOverride = true;
  ASheet.SetCell(TCellAddress::Create(ACol, ARow), cell);
}

// A header row is styled across the body; any other row only where it holds a value, and in its
// label column, so that the work follows the cells laid out, never the area the body spans.
void StyleRow(const TWorkbook& ABook, TWorksheet& ASheet, const TStyleShape& S, int32_t ARow) {
  const TRowRole role = RoleOfRow(ASheet, ABook, S, ARow);
  // Counts sheet rows from the first one below the header, subtotals included: with a body
  // starting at row 3 and one header row, row 4 is plain and row 5 banded.
  const bool banded = (ARow - S.Body.StartRow - S.HeaderRows) % 2 != 0;
  if (role == rrHeader) {
    for (int32_t c = S.Body.StartCol; c <= S.Body.EndCol; ++c) StyleCell(ABook, ASheet, S, role, banded, c, ARow);
    return;
  }
  // The label column goes in unconditionally, and the walk starts one column later so as not to
  // list it twice. Columns are collected first because StyleCell writes to the sheet, which should
  // not happen while its cells are being walked.
  std::vector<int32_t> cols{S.Body.StartCol};
  ASheet.ForEachCellInRange(TCellRange::Create(S.Body.StartCol + 1, ARow, S.Body.EndCol, ARow),
                            [&](const TCellAddress& A, const TCell& C) {
                              if (!C.Value.IsEmpty()) cols.push_back(A.Col);
                            });
  for (const int32_t c : cols) StyleCell(ABook, ASheet, S, role, banded, c, ARow);
}

// The rows below the header that hold at least one stored cell of the body, in order.
std::vector<int32_t> LaidOutRows(const TWorksheet& ASheet, const TStyleShape& S) {
  std::vector<int32_t> rows;
  const int32_t first = S.Body.StartRow + S.HeaderRows;
  if (first > S.Body.EndRow) return rows;
  ASheet.ForEachCellInRange(TCellRange::Create(S.Body.StartCol, first, S.Body.EndCol, S.Body.EndRow),
                            [&](const TCellAddress& A, const TCell&) {
                              // Comparing with the last entry alone relies on the cells arriving
                              // row by row; in another order a row could be listed twice.
                              if (rows.empty() || rows.back() != A.Row) rows.push_back(A.Row);
                            });
  return rows;
}

std::u16string RangeText(int32_t C1, int32_t R1, int32_t C2, int32_t R2) {
  return TCellRange::Create(C1, R1, C2, R2).ToA1();
}

}  // namespace

namespace {

void StyleOutput(const TWorkbook* AWorkbook, TWorksheet* ASheet, const TPivotTable* APivot, bool ALoaded) {
  if (!AWorkbook || !ASheet || !APivot) return;
  TStyleShape shape = ShapeOf(*APivot);
  shape.Loaded = ALoaded;
  if (shape.Body.StartCol < 1 || shape.Body.StartRow < 1 || shape.Body.EndCol > MaxColumns ||
      shape.Body.EndRow > MaxRows)
    return;
  // A header taller than the body would make the loop below style rows under the output.
  shape.HeaderRows = std::min(shape.HeaderRows, shape.Body.Height());
  for (int32_t r = shape.Body.StartRow; r < shape.Body.StartRow + shape.HeaderRows; ++r)
    StyleRow(*AWorkbook, *ASheet, shape, r);
  for (const int32_t r : LaidOutRows(*ASheet, shape)) StyleRow(*AWorkbook, *ASheet, shape, r);
}

}  // namespace

void TPivotEngine::ApplyVisualStyle(const TWorkbook* AWorkbook, TWorksheet* ASheet, const TPivotTable* APivot) {
  StyleOutput(AWorkbook, ASheet, APivot, false);
}

// One row without column fields, otherwise one per column field plus one, and another when there
// are several value fields. Two column fields and three value fields give 4.
int32_t TPivotEngine::LayoutHeaderRows(const TPivotTable& APivot) {
  const int32_t columns = static_cast<int32_t>(APivot.FieldsFor(pfrColumn).size());
  const int32_t values = static_cast<int32_t>(APivot.FieldsFor(pfrValue).size());
  return (columns == 0 ? 1 : columns + 1) + (values > 1 ? 1 : 0);
}

void TPivotEngine::ClampLoadedOutput(const TWorkbook& AWorkbook, TPivotTable& APivot) {
  if (!APivot.HasLastOutput()) return;
  TCellRange body = APivot.LastBody().Normalize();
  if (body.StartCol < 1 || body.StartRow < 1 || body.StartCol > MaxColumns || body.StartRow > MaxRows) return;
  const int32_t layoutHeader = LayoutHeaderRows(APivot);
  const int32_t stated = APivot.HeaderRowCount();
  const int32_t header = stated >= 1 && stated <= layoutHeader ? stated : layoutHeader;
  // No layout of the source's records takes more than a row (a column) per record and field,
  // with totals; a location that claims more (up to the whole sheet) is cut to that.
  int64_t rows = MaxRows, cols = MaxColumns;
  if (const TPivotCache* cache = AWorkbook.PivotCaches().FindById(APivot.CacheId())) {
    const int64_t records = cache->SourceRange().Normalize().Height();
    if (records >= 1 && cache->SourceRange().StartRow >= 1) {
      const int64_t rowFields = static_cast<int64_t>(APivot.FieldsFor(pfrRow).size());
      const int64_t colFields = static_cast<int64_t>(APivot.FieldsFor(pfrColumn).size());
      const int64_t values = std::max<int64_t>(1, static_cast<int64_t>(APivot.FieldsFor(pfrValue).size()));
      // The source height counts its heading row too, so the bound is generous. A source of 11
      // rows with one row, one column and one value field and two header rows allows 2 + 12 * 2 +
      // 1 = 27 rows and 1 + 12 * 2 * 1 + 1 = 26 columns.
      rows = header + (records + 1) * (rowFields + 1) + 1;
      cols = std::max<int64_t>(1, rowFields) + (records + 1) * (colFields + 1) * values + 1;
    }
  }
  body.EndRow = static_cast<int32_t>(std::min<int64_t>({body.EndRow, body.StartRow + rows - 1, MaxRows}));
  body.EndCol = static_cast<int32_t>(std::min<int64_t>({body.EndCol, body.StartCol + cols - 1, MaxColumns}));
  APivot.SetLastBody(body);
  APivot.SetHeaderRowCount(std::min(header, body.Height()));
}

void TPivotEngine::ApplyLoadedPivotStyles(TWorkbook* AWorkbook) {
  if (!AWorkbook) return;
  for (const auto& sheet : AWorkbook->Sheets())
    for (int32_t i = 0; i < sheet->PivotTables().Count(); ++i) {
      // Comes first because StyleOutput skips a body that runs past the sheet's edge and uses the
      // header count corrected here.
      ClampLoadedOutput(*AWorkbook, *sheet->PivotTables().GetItem(i));
      StyleOutput(AWorkbook, sheet.get(), sheet->PivotTables().GetItem(i), true);
    }
}

// The sheet name is quoted when the reference syntax needs it ("'Sales 2024'!B4:C8").
void TPivotEngine::SyncPivotCharts(const TWorkbook* /*AWorkbook*/, TWorksheet* ASheet, const TPivotTable* APivot) {
  if (!ASheet || !APivot) return;
  const TCellRange body = APivot->LastBody().Normalize();
  // The formulas leave out the first column and first row of the body, so a smaller body would
  // give them reversed ranges.
  if (body.Width() < 2 || body.Height() < 2 || body.StartCol < 1) return;
  const std::u16string prefix = QuoteSheetNameIfNeeded(ASheet->Name()) + u"!";
  for (int32_t i = 0; i < ASheet->Drawings().Count(); ++i) {
    TSheetDrawing* d = ASheet->Drawings().GetItem(i);
    if (d->Kind != sdkChart || !SameTextAscii(d->LinkedPivotName, APivot->Name())) continue;
    // This is a copy, so nothing changes until SetSeries; series after the first go back as they
    // were.
    std::vector<TSheetChartSeries> series = d->Series();
    if (series.empty()) {
      series.emplace_back();
      series.back().Title = APivot->Name();
    }
    series[0].ValuesFormula = prefix + RangeText(body.StartCol + 1, body.StartRow + 1, body.EndCol, body.EndRow);
    series[0].CategoriesFormula = prefix + RangeText(body.StartCol, body.StartRow + 1, body.StartCol, body.EndRow);
    d->SetSeries(series);
  }
}

}  // namespace Quadrivon
