#include "Quadrivon.Chart.Data.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "Quadrivon.Drawing.hpp"
#include "Quadrivon.IO.Ods.Formulas.hpp"
#include "Quadrivon.NameRules.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Structure.hpp"
#include "Quadrivon.Types.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

namespace {

// A source formula split into its sheet name (unquoted; empty when none is written) and range.
bool ParseChartRangeFormula(std::u16string_view AFormula, std::u16string& ASheetName, TCellRange& ARange) {
  ASheetName.clear();
  ARange = TCellRange::Create(1, 1, 1, 1);
  std::u16string_view text = TrimBlanks(AFormula);
  if (!text.empty() && text.front() == u'=') text = TrimBlanks(text.substr(1));
  if (text.empty()) return false;
  // The last "!" separates: a quoted sheet name may hold one itself, a cell address never does.
  const size_t bang = text.rfind(u'!');
  std::u16string address(bang == std::u16string_view::npos ? text : text.substr(bang + 1));
  if (bang != std::u16string_view::npos) ASheetName = OdsUnquoteSheetName(text.substr(0, bang));
  std::erase(address, u'$');
  ARange = TCellRange::FromA1(address).Normalize();
  return ARange.StartCol >= 1 && ARange.StartRow >= 1;
}

const TWorksheet* SourceSheet(const TWorkbook& AWorkbook, std::u16string_view ASheetName,
                              const TWorksheet* AHomeSheet) {
  if (!ASheetName.empty()) return AWorkbook.FindSheet(ASheetName);
  return AHomeSheet ? AHomeSheet : AWorkbook.ActiveSheet();
}

double NumberFromText(std::u16string_view AText) {
  std::u16string digits(TrimBlanks(AText));
  std::erase(digits, u',');
  double value = 0;
  return TryParseDouble(digits, value) && std::isfinite(value) ? value : 0.0;
}

// What a chart reads from one cell: a formula's cached result stands for the formula.
TCellValue ChartCellValue(const TWorksheet& ASheet, int32_t ACol, int32_t ARow) {
  TCell cell = ASheet.GetCellAt(ACol, ARow);
  if (cell.Value.Kind == cvkFormula && cell.HasCachedValue) return cell.CachedValue;
  return cell.Value;
}

double ChartCellNumber(const TCellValue& AValue) {
  switch (AValue.Kind) {
    case cvkText: return NumberFromText(AValue.Text.View());
    case cvkNumber: return AValue.Number;
    case cvkBoolean: return AValue.BooleanValue ? 1.0 : 0.0;
    default: return 0.0;
  }
}

// The range a source reads: its own text when that is a range, else the range of the defined
// name it is (a name local to the sheet it names or to the chart's sheet first, then the
// workbook's); empty (nothing read) for a name that is not defined. Nothing for any other source
// (a name of a function, a function): such a source keeps the values last read, since nothing here
// can read it again.
std::optional<std::u16string> ChartSourceRange(const TWorkbook& AWorkbook, const TWorksheet* AHomeSheet,
                                               std::u16string_view AFormula) {
  // A reference: cell addresses after the last "!", nothing else (a function's text is none).
  const auto plain = [](std::u16string_view AText) {
    AText = TrimBlanks(AText);
    if (!AText.empty() && AText.front() == u'=') AText.remove_prefix(1);
    const std::u16string_view address = AText.substr(AText.rfind(u'!') + 1);
    return !TrimBlanks(address).empty() && std::all_of(address.begin(), address.end(), [](char16_t c) {
      return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'$' ||
             c == u':' || c == u' ';
    });
  };
  std::u16string sheetName;
  TCellRange range;
  if (plain(AFormula) && ParseChartRangeFormula(AFormula, sheetName, range)) return std::u16string(AFormula);
  std::u16string_view text = TrimBlanks(AFormula);
  if (!text.empty() && text.front() == u'=') text = TrimBlanks(text.substr(1));
  const std::size_t bang = text.rfind(u'!');
  const std::u16string_view name = bang == std::u16string_view::npos ? text : text.substr(bang + 1);
  if (name.empty() || !IsValidDefinedName(name)) return std::nullopt;
  const TWorksheet* scope = AHomeSheet;
  if (bang != std::u16string_view::npos)
    scope = AWorkbook.FindSheet(OdsUnquoteSheetName(text.substr(0, bang)));  // null: a book's name, or none
  std::u16string target;
  if (!AWorkbook.FindNamedFormulaFor(name, scope ? AWorkbook.IndexOfSheet(scope) : -1, target)) return std::u16string();
  if (!plain(target) || !ParseChartRangeFormula(target, sheetName, range)) return std::nullopt;
  // A name's range without a sheet reads the sheet the name belongs to.
  if (sheetName.empty() && scope) return QuoteSheetNameIfNeeded(scope->Name()) + u"!" + range.ToA1();
  return target;
}

// Fills whichever outputs are given, one entry per cell; both are emptied first.
void ReadChartRangeCells(const TWorkbook* AWorkbook, const TWorksheet* AHomeSheet, std::u16string_view AFormula,
                         std::vector<double>* ANumbers, std::vector<std::u16string>* ALabels) {
  if (ANumbers) ANumbers->clear();
  if (ALabels) ALabels->clear();
  std::u16string sheetName;
  TCellRange range;
  if (!AWorkbook || !ParseChartRangeFormula(AFormula, sheetName, range)) return;
  const TWorksheet* sheet = SourceSheet(*AWorkbook, sheetName, AHomeSheet);
  if (!sheet) return;
  const int64_t cols = int64_t(range.EndCol) - range.StartCol + 1;
  const int64_t rows = std::min<int64_t>(int64_t(range.EndRow) - range.StartRow + 1, MaxChartRangeCells / cols);
  if (ANumbers) ANumbers->reserve(static_cast<size_t>(rows * cols));
  if (ALabels) ALabels->reserve(static_cast<size_t>(rows * cols));
  for (int64_t r = 0; r < rows; ++r)
    for (int32_t col = range.StartCol; col <= range.EndCol; ++col) {
      const TCellValue value = ChartCellValue(*sheet, col, static_cast<int32_t>(range.StartRow + r));
      if (ANumbers) ANumbers->push_back(ChartCellNumber(value));
      if (ALabels) ALabels->push_back(ChartCellLabel(value));
    }
}

// The name a series takes from its cells: their texts joined by blanks.
std::u16string ChartTitleFromCells(const TWorkbook& AWorkbook, const TWorksheet* AHomeSheet,
                                   std::u16string_view AFormula) {
  std::vector<std::u16string> labels;
  ReadChartRangeCells(&AWorkbook, AHomeSheet, AFormula, nullptr, &labels);
  std::u16string title;
  for (const std::u16string& label : labels) {
    if (label.empty()) continue;
    if (!title.empty()) title += u' ';
    title += label;
  }
  return title;
}

void RefreshChartSeries(TSheetChartSeries& ASeries, const TWorkbook& AWorkbook, const TWorksheet* AHomeSheet) {
  if (!ASeries.TitleFormula.empty()) {
    std::u16string sheetName;
    TCellRange range;
    // A name whose cell no longer reads (#REF!, a sheet gone) keeps the text it last showed.
    if (ParseChartRangeFormula(ASeries.TitleFormula, sheetName, range) && SourceSheet(AWorkbook, sheetName, AHomeSheet))
      ASeries.Title = ChartTitleFromCells(AWorkbook, AHomeSheet, ASeries.TitleFormula);
  }
  // Each source that reads as a range (itself or through a name) is read again.
  const auto source = [&](const std::u16string& AFormula) {
    return AFormula.empty() ? std::nullopt : ChartSourceRange(AWorkbook, AHomeSheet, AFormula);
  };
  const std::optional<std::u16string> values = source(ASeries.ValuesFormula),
                                      categories = source(ASeries.CategoriesFormula),
                                      xValues = source(ASeries.XValuesFormula), sizes = source(ASeries.SizesFormula);
  if (values) ReadChartRangeCells(&AWorkbook, AHomeSheet, *values, &ASeries.Values, nullptr);
  if (categories) ReadChartRangeCells(&AWorkbook, AHomeSheet, *categories, nullptr, &ASeries.Categories);
  if (xValues) ReadChartRangeCells(&AWorkbook, AHomeSheet, *xValues, &ASeries.XValues, nullptr);
  if (sizes) ReadChartRangeCells(&AWorkbook, AHomeSheet, *sizes, &ASeries.Sizes, nullptr);
  if (values && categories) {
    const size_t count = std::min(ASeries.Values.size(), ASeries.Categories.size());
    ASeries.Values.resize(count);
    ASeries.Categories.resize(count);
  }
}

void RefreshAllSeries(std::vector<TSheetChartSeries>& ASeries, const TWorkbook& AWorkbook,
                      const TWorksheet* AHomeSheet) {
  for (TSheetChartSeries& series : ASeries) RefreshChartSeries(series, AWorkbook, AHomeSheet);
}

void RefreshChart(TSheetDrawing& ADrawing, const TWorkbook& AWorkbook, const TWorksheet* AHomeSheet) {
  if (ADrawing.Kind != sdkChart) return;
  if (!ADrawing.Series().empty()) {
    std::vector<TSheetChartSeries> series = ADrawing.Series();
    RefreshAllSeries(series, AWorkbook, AHomeSheet);
    ADrawing.SetSeries(series);
  }
  if (!ADrawing.Subplots().empty()) {
    std::vector<TSheetChartSubplot> subplots = ADrawing.Subplots();
    for (TSheetChartSubplot& subplot : subplots) RefreshAllSeries(subplot.Series, AWorkbook, AHomeSheet);
    ADrawing.SetSubplots(subplots);
  }
}

// The sheet whose drawing list holds ADrawing; null when none does.
const TWorksheet* SheetOfDrawing(const TWorkbook& AWorkbook, const TSheetDrawing* ADrawing) {
  for (const auto& sheet : AWorkbook.Sheets()) {
    if (!sheet) continue;
    const TSheetDrawingList& drawings = sheet->Drawings();
    for (int32_t i = 0; i < drawings.Count(); ++i)
      if (drawings.GetItem(i) == ADrawing) return sheet.get();
  }
  return nullptr;
}

std::u16string OdsCellText(int32_t ACol, int32_t ARow) { return u"$" + ColToLetters(ACol) + u"$" + IntToText(ARow); }

}  // namespace

void RefreshSheetCharts(TWorkbook* AWorkbook) {
  if (!AWorkbook) return;
  for (int32_t i = 0; i < AWorkbook->SheetCount(); ++i) {
    const TWorksheet* sheet = AWorkbook->GetSheet(i);
    if (!sheet) continue;
    const TSheetDrawingList& drawings = sheet->Drawings();
    for (int32_t d = 0; d < drawings.Count(); ++d)
      if (TSheetDrawing* drawing = drawings.GetItem(d)) RefreshChart(*drawing, *AWorkbook, sheet);
  }
}

void RefreshDrawingCharts(TSheetDrawing* ADrawing, TWorkbook* AWorkbook) {
  if (!ADrawing || !AWorkbook || ADrawing->Kind != sdkChart) return;
  RefreshChart(*ADrawing, *AWorkbook, SheetOfDrawing(*AWorkbook, ADrawing));
}

std::u16string ChartCellLabel(const TCellValue& AValue) {
  // Independent of the regional settings, unlike ToDisplayString.
  if (AValue.Kind == cvkNumber) return GeneralNumberText(AValue.Number, u'.');
  return AValue.ToDisplayString();
}

bool ReadChartSourceCells(const TWorkbook& AWorkbook, const TWorksheet* AHomeSheet, std::u16string_view AFormula,
                          const TWorksheet*& ASheet, TCellRange& ARange, std::vector<TCellValue>& AValues) {
  ASheet = nullptr;
  AValues.clear();
  const std::optional<std::u16string> source = ChartSourceRange(AWorkbook, AHomeSheet, AFormula);
  std::u16string sheetName;
  if (!source || !ParseChartRangeFormula(*source, sheetName, ARange)) return false;
  ASheet = SourceSheet(AWorkbook, sheetName, AHomeSheet);
  if (!ASheet) return false;
  const int64_t cols = int64_t(ARange.EndCol) - ARange.StartCol + 1;
  const int64_t rows = std::min<int64_t>(int64_t(ARange.EndRow) - ARange.StartRow + 1, MaxChartRangeCells / cols);
  ARange.EndRow = static_cast<int32_t>(ARange.StartRow + rows - 1);
  AValues.reserve(static_cast<size_t>(rows * cols));
  for (int32_t row = ARange.StartRow; row <= ARange.EndRow; ++row)
    for (int32_t col = ARange.StartCol; col <= ARange.EndCol; ++col) AValues.push_back(ChartCellValue(*ASheet, col, row));
  return true;
}

void ReadChartRangeNumbers(const TWorkbook* AWorkbook, std::u16string_view AFormula, std::vector<double>& ANumbers) {
  ReadChartRangeCells(AWorkbook, nullptr, AFormula, &ANumbers, nullptr);
}

void ReadChartRangeLabels(const TWorkbook* AWorkbook, std::u16string_view AFormula,
                          std::vector<std::u16string>& ALabels) {
  ReadChartRangeCells(AWorkbook, nullptr, AFormula, nullptr, &ALabels);
}

std::u16string ChartRangeFormulaFromOdsAddress(std::u16string_view AAddress) {
  const std::u16string_view address = TrimBlanks(AAddress);
  if (address.empty()) return {};
  std::u16string sheet;
  TCellRange range;
  if (OdsParseSheetRangeAddress(address, sheet, range))
    return sheet.empty() ? range.ToA1() : OdsExcelQuoteSheetName(sheet) + u"!" + range.ToA1();
  std::u16string formula = OdsFormulaToExcel(u"of:=" + std::u16string(address));
  if (!formula.empty() && formula.front() == u'=') formula.erase(0, 1);
  return formula;
}

std::u16string ChartRangeOdsAddressFromFormula(std::u16string_view AFormula) {
  std::u16string sheet;
  TCellRange range;
  if (!ParseChartRangeFormula(AFormula, sheet, range)) return {};
  // ODS quotes sheet names the way A1 references do.
  std::u16string out = (sheet.empty() ? std::u16string() : QuoteSheetNameIfNeeded(sheet)) + u"." +
                       OdsCellText(range.StartCol, range.StartRow);
  if (range.EndCol != range.StartCol || range.EndRow != range.StartRow)
    out += u":." + OdsCellText(range.EndCol, range.EndRow);
  return out;
}

}  // namespace Quadrivon
