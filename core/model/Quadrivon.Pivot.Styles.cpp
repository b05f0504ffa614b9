#include "Quadrivon.Pivot.Styles.hpp"

#include <algorithm>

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
};

TStyleShape ShapeOf(const TPivotTable& APivot) {
  TStyleShape s;
  s.Body = APivot.LastBody().Normalize();
  s.HeaderRows = std::max(1, APivot.HeaderRowCount());
  s.Tabular = APivot.LayoutForm() == plfTabular;
  s.RowFields = static_cast<int32_t>(APivot.FieldsFor(pfrRow).size());
  s.LabelCols = s.Tabular ? std::max(1, s.RowFields) : 1;
  for (const TPivotFieldRef& f : APivot.FieldsFor(pfrValue)) {
    const std::u16string fmt(TrimBlanks(f.NumberFormat));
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
  if (SameTextAscii(label, u"Grand Total")) return rrGrand;
  const bool subtotal =
      OwnFormat(first, ABook).Alignment.Indent == 0 && !label.empty() && !S.Tabular && S.RowFields > 1;
  return subtotal ? rrSubtotal : rrData;
}

void StyleRow(const TWorkbook& ABook, TWorksheet& ASheet, const TStyleShape& S, int32_t ARow) {
  const TRowRole role = RoleOfRow(ASheet, ABook, S, ARow);
  const bool banded = (ARow - S.Body.StartRow - S.HeaderRows) % 2 != 0;
  const int32_t valueCount = static_cast<int32_t>(S.ValueFormats.size());
  for (int32_t c = S.Body.StartCol; c <= S.Body.EndCol; ++c) {
    TCell cell = ASheet.GetCellAt(c, ARow);
    if (cell.Value.IsEmpty() && c != S.Body.StartCol && role != rrHeader) continue;
    TCellFormat f = OwnFormat(cell, ABook);
    StyleFormat(f, role, banded);
    if (role != rrHeader && valueCount > 0 && c >= S.Body.StartCol + S.LabelCols) {
      const std::u16string& fmt =
          S.ValueFormats[static_cast<std::size_t>((c - S.Body.StartCol - S.LabelCols) % valueCount)];
      if (!fmt.empty()) f.NumberFormat = fmt;
    }
    cell.FormatOverride = f;
    cell.HasFormatOverride = true;
    ASheet.SetCell(TCellAddress::Create(c, ARow), cell);
  }
}

std::u16string RangeText(int32_t C1, int32_t R1, int32_t C2, int32_t R2) {
  return TCellRange::Create(C1, R1, C2, R2).ToA1();
}

}  // namespace

void TPivotEngine::ApplyVisualStyle(const TWorkbook* AWorkbook, TWorksheet* ASheet, const TPivotTable* APivot) {
  if (!AWorkbook || !ASheet || !APivot) return;
  const TStyleShape shape = ShapeOf(*APivot);
  if (shape.Body.StartCol < 1 || shape.Body.StartRow < 1 || shape.Body.EndCol > MaxColumns ||
      shape.Body.EndRow > MaxRows)
    return;
  for (int32_t r = shape.Body.StartRow; r <= shape.Body.EndRow; ++r) StyleRow(*AWorkbook, *ASheet, shape, r);
}

void TPivotEngine::ApplyLoadedPivotStyles(TWorkbook* AWorkbook) {
  if (!AWorkbook) return;
  for (const auto& sheet : AWorkbook->Sheets())
    for (int32_t i = 0; i < sheet->PivotTables().Count(); ++i)
      ApplyVisualStyle(AWorkbook, sheet.get(), sheet->PivotTables().GetItem(i));
}

// The sheet name is quoted when the reference syntax needs it ("'Sales 2024'!B4:C8").
void TPivotEngine::SyncPivotCharts(const TWorkbook* /*AWorkbook*/, TWorksheet* ASheet, const TPivotTable* APivot) {
  if (!ASheet || !APivot) return;
  const TCellRange body = APivot->LastBody().Normalize();
  if (body.Width() < 2 || body.Height() < 2 || body.StartCol < 1) return;
  const std::u16string prefix = QuoteSheetNameIfNeeded(ASheet->Name()) + u"!";
  for (int32_t i = 0; i < ASheet->Drawings().Count(); ++i) {
    TSheetDrawing* d = ASheet->Drawings().GetItem(i);
    if (d->Kind != sdkChart || !SameTextAscii(d->LinkedPivotName, APivot->Name())) continue;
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
