// The three routines that change a sheet as one undo step: add a chart, add a picture, sort rows.

#include <algorithm>

#include "Quadrivon.AI.Actions.hpp"
#include "Quadrivon.Chart.Data.hpp"
#include "Quadrivon.SheetAPI.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Structure.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon::SheetAPI {

namespace {

// Each routine validates its arguments, finds the sheet's index, prepares the whole change aside
// and only then hands it over as one command, so a failed check leaves the sheet as it was. The
// chart and picture routines build a drawing and give its ownership to an add command. The sort
// reads its keys first, orders row numbers rather than cells, and then collects before and after
// snapshots. The workbook is marked modified last, once the command has been handed over.
constexpr int32_t RoutineScreenDpi = 96;

// A1 of a non-blank anchor text, else AFallbackBlank; an address naming no cell gives AFallbackInvalid.
TCellAddress AnchorCell(const std::u16string& AAnchorA1, const TCellAddress& AFallbackBlank,
                        const TCellAddress& AFallbackInvalid) noexcept {
  // Blank is tested apart from unparsable because the chart routine wants a different place for
  // each; the picture routine passes A1 for both.
  if (TrimBlanks(AAnchorA1).empty()) return AFallbackBlank;
  TCellAddress addr;
  return QuadrivonAIParseCellA1(AAnchorA1, addr) ? addr : AFallbackInvalid;
}

// Number has meaning only while IsNumber is true. Text is filled in either case, since a number
// compared with a non-number falls back to text.
struct TSortKeyCell {
  std::u16string Text;
  double Number = 0.0;
  bool IsNumber = false;
};

// The sources are tried in order: the cell's own number, a formula's cached number, then the
// display text parsed as a number. A text cell whose display parses as a number therefore sorts
// among the numbers.
TSortKeyCell ReadSortKey(const TWorksheet& ASheet, const TQuadrivonStyleSheet* AStyles, const TCellAddress& AAddr) {
  TSortKeyCell key;
  const TCell cell = ASheet.GetCell(AAddr);
  key.Text = ASheet.GetDisplayText(AAddr, AStyles);
  if (cell.Value.Kind == cvkNumber) {
    key.Number = cell.Value.Number;
    key.IsNumber = true;
  } else if (cell.HasCachedValue && cell.CachedValue.Kind == cvkNumber) {
    key.Number = cell.CachedValue.Number;
    key.IsNumber = true;
  } else {
    key.IsNumber = TryParseDouble(key.Text, key.Number);
  }
  return key;
}

// Returns -1, 0 or 1. When one text is the start of the other, the shorter comes first: "ab"
// against "ABC" matches for two characters and gives -1.
int CompareKeys(const TSortKeyCell& A, const TSortKeyCell& B) {
  if (A.IsNumber && B.IsNumber) return A.Number < B.Number ? -1 : (A.Number > B.Number ? 1 : 0);
  const std::size_t n = std::min(A.Text.size(), B.Text.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t a = AsciiUpper(A.Text[i]), b = AsciiUpper(B.Text[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  return A.Text.size() < B.Text.size() ? -1 : (A.Text.size() > B.Text.size() ? 1 : 0);
}

}  // namespace

TSheetDrawing* QuadrivonAddChart(TWorkbook* AWorkbook, TWorksheet* ASheet, const std::u16string& ATitle,
                                 TSheetChartType AChartType, const std::vector<TSheetChartSeries>& ASeries,
                                 const std::u16string& AAnchorA1, int32_t AWidthCols, int32_t AHeightRows) {
  if (!AWorkbook || !ASheet) throw ESheetAPIError("AddChart: missing workbook/sheet");
  // The undo command addresses the sheet by its index, so a sheet outside this workbook has to be
  // refused here.
  const int32_t sheetIndex = QuadrivonSheetIndexOf(AWorkbook, ASheet);
  if (sheetIndex < 0) throw ESheetAPIError("AddChart: sheet not in workbook");
  const int32_t width = std::min(std::max(4, AWidthCols), MaxColumns);
  const int32_t height = std::min(std::max(8, AHeightRows), MaxRows);
  // Adding 2 leaves one empty column between data and chart: with D (4) as the last used column,
  // the chart starts at F (6).
  const TCellAddress besideUsed{std::max(1, ASheet->UsedMaxCol() + 2), 2};
  TCellAddress from = AnchorCell(AAnchorA1, besideUsed, {6, 2});
  // This also catches the computed position, which falls off the grid when the used area reaches
  // the last columns.
  if (!from.IsValid()) from = {6, 2};

  auto drawing = std::make_unique<TSheetDrawing>();
  drawing->Kind = sdkChart;
  drawing->Name = ATitle.empty() ? u"Chart" : ATitle;
  drawing->Title = ATitle;
  drawing->ChartType = AChartType;
  drawing->ShowLegend = true;
  drawing->Anchor = TDrawingAnchor::Empty();
  drawing->Anchor.Kind = dakTwoCell;
  drawing->Anchor.FromCol = from.Col;
  drawing->Anchor.FromRow = from.Row;
  drawing->Anchor.ToCol = from.Col + width;
  drawing->Anchor.ToRow = from.Row + height;
  // The caller's list is const, so a copy receives the chart's type wherever a series names none.
  std::vector<TSheetChartSeries> series = ASeries;
  for (TSheetChartSeries& s : series)
    if (s.PlotKind == sctUnknown) s.PlotKind = AChartType;
  drawing->SetSeries(series);

  // The plain pointer is taken before the move empties the unique_ptr. Callers receive it without
  // ownership and must not delete it.
  TSheetDrawing* result = drawing.get();
  AWorkbook->UndoManager().ExecuteCommand(
      std::make_shared<TDrawingAddCommand>(AWorkbook, sheetIndex, std::move(drawing)));
  RefreshDrawingCharts(result, AWorkbook);
  AWorkbook->MarkModified();
  return result;
}

TSheetDrawing* QuadrivonAddPictureBytes(TWorkbook* AWorkbook, TWorksheet* ASheet, const TBytes& ABytes,
                                        const std::u16string& AContentType, const std::u16string& AAnchorA1,
                                        int32_t AWidthPx, int32_t AHeightPx) {
  if (!AWorkbook || !ASheet) throw ESheetAPIError("AddPicture: missing workbook/sheet");
  if (ABytes.empty()) throw ESheetAPIError("AddPicture: empty image data");
  const int32_t sheetIndex = QuadrivonSheetIndexOf(AWorkbook, ASheet);
  if (sheetIndex < 0) throw ESheetAPIError("AddPicture: sheet not in workbook");
  const TCellAddress from = AnchorCell(AAnchorA1, {1, 1}, {1, 1});
  // Counted before the insertion and over drawings of every kind: with three drawings present, the
  // new one is named "Picture 4" and gets ZOrder 3.
  const int32_t count = ASheet->Drawings().Count();

  auto drawing = std::make_unique<TSheetDrawing>();
  drawing->Kind = sdkPicture;
  drawing->Name = u"Picture " + IntToText(int64_t{count} + 1);
  drawing->ZOrder = count;
  drawing->SetImage(ABytes, AContentType.empty() ? u"image/png" : AContentType);
  drawing->Anchor = TDrawingAnchor::Empty();
  drawing->Anchor.Kind = dakOneCell;
  drawing->Anchor.FromCol = from.Col;
  drawing->Anchor.FromRow = from.Row;
  // Each dimension falls back on its own, so 300 by 0 becomes 300 by 180 pixels. A default width
  // of 240 pixels is 240 * 9525 = 2286000 EMU.
  drawing->Anchor.ExtCxEmu = PixelsToEmu(static_cast<float>(AWidthPx < 1 ? 240 : AWidthPx), RoutineScreenDpi);
  drawing->Anchor.ExtCyEmu = PixelsToEmu(static_cast<float>(AHeightPx < 1 ? 180 : AHeightPx), RoutineScreenDpi);

  TSheetDrawing* result = drawing.get();
  AWorkbook->UndoManager().ExecuteCommand(
      std::make_shared<TDrawingAddCommand>(AWorkbook, sheetIndex, std::move(drawing)));
  AWorkbook->MarkModified();
  return result;
}

void QuadrivonSortRange(TWorkbook* AWorkbook, TWorksheet* ASheet, const std::u16string& ARangeA1,
                        const std::vector<TSheetSortKey>& AKeys, bool AHasHeader) {
  if (!AWorkbook || !ASheet) throw ESheetAPIError("SortRange: missing workbook/sheet");
  if (AKeys.empty()) throw ESheetAPIError("SortRange: no sort keys");
  const int32_t sheetIndex = QuadrivonSheetIndexOf(AWorkbook, ASheet);
  if (sheetIndex < 0) throw ESheetAPIError("SortRange: sheet not in workbook");
  const TCellRange range = TCellRange::FromA1(ARangeA1).Normalize();
  // Unlike the range record, which throws, an address whose first corner is not a cell ends the
  // sort quietly.
  if (!TCellAddress{range.StartCol, range.StartRow}.IsValid()) return;
  const int32_t width = range.EndCol - range.StartCol + 1;
  const int32_t firstRow = AHasHeader ? range.StartRow + 1 : range.StartRow;
  // A range holding nothing but its header row has nothing to sort.
  if (firstRow > range.EndRow) return;
  // Columns right of the used area hold no cells in any row: moving them changes nothing.
  const int32_t lastCol = std::max(range.StartCol, std::min(range.EndCol, ASheet->UsedMaxCol()));

  std::vector<int32_t> keyCols;
  for (const TSheetSortKey& key : AKeys) {
    // The sheet column is tested first and wins over the position. For C1:F9, key 4 means column D
    // itself, key 2 means the second column, 3 + 2 - 1 = 4, also D, and key 9 falls back to C.
    if (key.Col >= range.StartCol && key.Col <= range.EndCol) keyCols.push_back(key.Col);
    else if (key.Col >= 1 && key.Col <= width) keyCols.push_back(range.StartCol + key.Col - 1);
    else keyCols.push_back(range.StartCol);
  }

  const TQuadrivonStyleSheet* styles = &AWorkbook->StyleSheet();
  const std::size_t rowCount = static_cast<std::size_t>(range.EndRow - firstRow) + 1;
  // Keys are read once per row, so the comparator never goes back to the sheet. They stay indexed
  // by original row minus firstRow while only the row numbers in order move.
  std::vector<std::vector<TSortKeyCell>> keys(rowCount);
  std::vector<int32_t> order(rowCount);
  for (std::size_t i = 0; i < rowCount; ++i) {
    const int32_t row = firstRow + static_cast<int32_t>(i);
    order[i] = row;
    for (int32_t col : keyCols) keys[i].push_back(ReadSortKey(*ASheet, styles, {col, row}));
  }
  // Stable, so that rows equal on every key keep their order.
  std::stable_sort(order.begin(), order.end(), [&](int32_t A, int32_t B) {
    const auto& ka = keys[static_cast<std::size_t>(A - firstRow)];
    const auto& kb = keys[static_cast<std::size_t>(B - firstRow)];
    for (std::size_t k = 0; k < AKeys.size(); ++k) {
      int c = CompareKeys(ka[k], kb[k]);
      // Negating keeps 0 as 0, so ties still pass on to the next key, and the stable sort holds
      // for descending keys too.
      if (!AKeys[k].Ascending) c = -c;
      if (c != 0) return c < 0;
    }
    return false;
  });
  // Checked before anything is written, so a refusal leaves the rows in place. Entry i of order is
  // the row that moves to firstRow + i.
  if (ASheet->RowOrderCutsArrayFormula(TCellRange::Create(range.StartCol, firstRow, range.EndCol, range.EndRow), order))
    throw ESheetAPIError(Utf16ToUtf8(ArrayPartRefusalMessage));

  // The two lists run in parallel, entry for entry. Every read happens before the command runs, so
  // no row is overwritten before it has been copied: for rows 2 to 4 with order 4, 2, 3, row 2
  // takes the old row 4 and row 3 the old row 2.
  std::vector<TCellSnapshot> before, after;
  for (std::size_t i = 0; i < rowCount; ++i) {
    const int32_t dest = firstRow + static_cast<int32_t>(i);
    const int32_t source = order[i];
    if (source == dest) continue;
    for (int32_t col = range.StartCol; col <= lastCol; ++col) {
      TCell moved = ASheet->GetCell({col, source});
      const TCell current = ASheet->GetCell({col, dest});
      // A formula is offset by the rows it travels, from row 5 to row 2 by -3, and by no columns.
      // Its cached result belonged to the old text, so it is dropped and not recalculated here.
      if (moved.Value.Kind == cvkFormula && !moved.Value.Formula.empty()) {
        moved.Value = TCellValue::FromFormula(OffsetSharedFormula(moved.Value.Formula, 0, dest - source));
        moved.ClearCachedResult();
      }
      // Equal cells stay out of both lists, which keeps the undo step down to real changes.
      if (moved == current) continue;
      before.push_back({{col, dest}, current});
      after.push_back({{col, dest}, std::move(moved)});
    }
  }
  // Without a changed cell there is neither an undo step nor a modified mark.
  if (after.empty()) return;
  QuadrivonAIRecordSort(
      AWorkbook, sheetIndex, ASheet, TCellRange::Create(range.StartCol, firstRow, range.EndCol, range.EndRow),
      std::make_shared<TMultiCellEditCommand>(AWorkbook, sheetIndex, std::move(before), std::move(after), u"Sort"));
  AWorkbook->MarkModified();
}

}  // namespace Quadrivon::SheetAPI
