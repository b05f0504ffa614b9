#pragma once
// Chart series data read from the sheets: a series' source formulas (A1 ranges such as
// ='My Sheet'!$B$2:$B$9, with or without a sheet name and a leading "=") turned into its cached
// values, category labels, x values and bubble sizes, for one chart or for every chart of a
// workbook; and source references converted between that A1 form and the cell-range addresses of
// ODS charts. Free functions, no state; nothing here raises.
//
// Which sheet a source reads: the sheet it names (compared ignoring ASCII case); a named sheet
// that no longer exists reads nothing. A source without a sheet name reads the sheet that holds
// the chart, and when that is not known (the range readers, a drawing outside the workbook) the
// active sheet.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Quadrivon {

class TSheetDrawing;
class TWorkbook;
class TWorksheet;
struct TCellRange;
struct TCellValue;

// The most entries one source range yields (one whole column); a larger range reads its first
// rows up to this many cells, so a reference to the whole sheet cannot exhaust memory.
constexpr int64_t MaxChartRangeCells = 1048576;

// RefreshDrawingCharts for every drawing of every sheet, in sheet and list order.
void RefreshSheetCharts(TWorkbook* AWorkbook);
// Re-reads every series of the chart (those of the chart and those of its plot groups) from its
// source formulas. Nothing for a null drawing or workbook or a drawing that is not a chart.
// A series named by cells (TitleFormula) takes their texts, joined by blanks, as its title; one
// whose cells no longer read keeps its title, and so does a series without such a formula. Point
// colours and styling stay as they are; an empty formula leaves its array as it is. A source that
// is a defined name reads the name's range; a range or name that does not read (its sheet is gone,
// the name is not defined) empties its array; any other source (a name of a function, a function)
// keeps its array as last read. When a series has both a values and a categories source, both
// arrays are cut to the shorter length.
void RefreshDrawingCharts(TSheetDrawing* ADrawing, TWorkbook* AWorkbook);

// One entry per cell of the range, row by row, left to right within a row. Numbers: numbers as
// they are, booleans 1 and 0, texts read with "," removed and "." as decimal separator (0 when
// that fails), anything else 0. Labels: numbers in general format with "." as decimal separator,
// everything else as its display text. A formula cell reads its cached result; one without a
// result gives 0 and its formula text. The outputs are emptied first.
void ReadChartRangeNumbers(const TWorkbook* AWorkbook, std::u16string_view AFormula, std::vector<double>& ANumbers);
void ReadChartRangeLabels(const TWorkbook* AWorkbook, std::u16string_view AFormula,
                          std::vector<std::u16string>& ALabels);

// The cells a series source reads (a range, or a defined name of one, as RefreshDrawingCharts
// reads it; AHomeSheet: the sheet that holds the chart, may be null): the sheet, the range and
// the value each cell shows (a formula's cached result; empty for an empty cell), row by row,
// cut as the readers above cut a range. False, and nothing read, for a source that reads no range
// (a function, a name of one, a name not defined, a sheet gone).
bool ReadChartSourceCells(const TWorkbook& AWorkbook, const TWorksheet* AHomeSheet, std::u16string_view AFormula,
                          const TWorksheet*& ASheet, TCellRange& ARange, std::vector<TCellValue>& AValues);
// A cell's value as a chart labels it: numbers in general format with "." as decimal separator,
// everything else as its display text.
std::u16string ChartCellLabel(const TCellValue& AValue);

// "Data.A2:A7" or "[$'My Sheet'.$A$2:.$A$7]" as Data!A2:A7 or 'My Sheet'!A2:A7; an address that
// does not read as a range is converted as an ODS formula. Empty text stays empty.
std::u16string ChartRangeFormulaFromOdsAddress(std::u16string_view AAddress);
// Sheet1!B2:B5 as Sheet1.$B$2:.$B$5 and B2 as .$B$2; a sheet name that ODS syntax cannot carry
// bare is quoted ('My Sheet'.$A$1). Empty when the formula does not read as a range.
std::u16string ChartRangeOdsAddressFromFormula(std::u16string_view AFormula);

}  // namespace Quadrivon
