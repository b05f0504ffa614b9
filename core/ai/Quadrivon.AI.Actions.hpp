#pragma once
// The workbook actions behind the assistant's tools and the parsers that turn tool arguments
// into their records. Actions take the workbook, the 0-based index of the sheet (for undo
// commands), then the sheet; every change they make is one step of the workbook's undo
// manager. A refusal is raised as EQuadrivonAIError with its reason; the dispatcher reports
// it as "Error: " and the message. The parsers never change anything and never fail on
// unknown words (only a JSON value of the wrong type raises).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Only the JSON library's declarations: its definitions would weigh on every includer.
#include <nlohmann/json_fwd.hpp>

#include "Quadrivon.AI.Host.hpp"
#include "Quadrivon.ChartModel.hpp"
#include "Quadrivon.Types.hpp"
#include "Quadrivon.UndoManager.hpp"

namespace Quadrivon {

class TWorkbook;
class TWorksheet;
class TQuadrivonStyleSheet;
class TSheetDrawing;

using TQuadrivonAIJson = nlohmann::ordered_json;

struct TQuadrivonAISortKey {
  int32_t Col = 0;
  bool Ascending = true;
};

// Largest number of cell positions one format or clear action visits.
inline constexpr int64_t QuadrivonAIMaxRangeCells = 2'000'000;
// Largest number of cell positions one format_range call writes (after whole rows or columns are
// cut to the used extent); past it the call is refused and changes nothing.
inline constexpr int64_t QuadrivonAIMaxFormatCells = 100'000;

// ---- cells and ranges as the tools read them ----
// One parser for every address a tool takes, so that no tool acts on a cell other than the one
// named. A cell is column letters and row digits, each optionally behind "$", in either letter
// case, with blanks around ("B3", "$b$3"); a range is one cell, two joined by ":", or whole
// columns ("B", "B:D", "$B:$D") or whole rows ("3", "3:5") spanning the other axis. Nothing else
// names a cell: not "C-1", "R1C1", "A1:B2" where one cell is wanted, nor a sheet-qualified
// reference (the dispatcher takes off the active sheet's name before the text gets here).

// Why a text names no cell or range.
enum TQuadrivonAIAddressFault : uint8_t {
  aafNone,
  aafEmpty,       // blank
  aafNotA1,       // not of the forms above
  aafOutside,     // of the forms above, but past column XFD or row 1048576, or row 0
  aafNotOneCell,  // a range where one cell is wanted
};
TQuadrivonAIAddressFault QuadrivonAIReadCellA1(std::u16string_view AText, TCellAddress& ACell);
// AWhole tells whether the text named whole rows or columns.
TQuadrivonAIAddressFault QuadrivonAIReadRangeA1(std::u16string_view AText, TCellRange& ARange, bool* AWhole = nullptr);
// The reason a refusal gives, e.g. "lies outside the sheet (columns A to XFD, rows 1 to 1048576)";
// empty for aafNone.
std::u16string QuadrivonAIAddressFaultText(TQuadrivonAIAddressFault AFault, bool ARange);
bool QuadrivonAIParseCellA1(std::u16string_view AText, TCellAddress& ACell);
bool QuadrivonAIParseRangeA1(std::u16string_view AText, TCellRange& ARange, bool* AWhole = nullptr);
// The cell of an action; raises EQuadrivonAIError "invalid cell address: " and the reason otherwise.
TCellAddress QuadrivonAICellActionAddress(std::u16string_view AText);
// The range of an action as named, whole rows and columns spanning the sheet; raises
// EQuadrivonAIError "invalid range: " and the reason for text that names no range.
TCellRange QuadrivonAIActionRange(std::u16string_view AText);
// The range of a per-cell action: whole rows or columns cut to the sheet's used extent (at least
// A1). Raises as QuadrivonAIActionRange does.
TCellRange QuadrivonAICellActionRange(const TWorksheet* ASheet, std::u16string_view AText);

// ---- parsers ----

TSheetChartType QuadrivonAIParseChartType(std::u16string_view AWord, bool& AIs3D);
TSheetChartType QuadrivonAIParseChartType(std::u16string_view AWord);
std::u16string QuadrivonAIChartTypeName(TSheetChartType AType, bool AIs3D);
bool QuadrivonAIParseARGB(std::u16string_view AText, uint32_t& AArgb) noexcept;
// AObject may be null; a "font", "fill", "alignment" or "border" that is not an object (or
// null) raises.
TQuadrivonAIFormatSpec QuadrivonAIParseFormatSpec(const TQuadrivonAIJson* AObject);
TQuadrivonAICellWrite QuadrivonAIParseCellWrite(const TQuadrivonAIJson* AObject);
TCellValue QuadrivonAICellValueFromWrite(const TQuadrivonAICellWrite& AWrite);
// The sheet name as the formula engine writes it (quoted whenever it is not a bare name), "!"
// and the range text unchanged.
std::u16string QuadrivonAIQuoteSheetRef(std::u16string_view ASheetName, std::u16string_view ARangeA1);
// Empty when the span is usable; otherwise the refusal text.
std::u16string QuadrivonAIParseColSpec(std::u16string_view ASpec, int32_t ADefaultFirst, int32_t ADefaultLast,
                                       int32_t& AFirst, int32_t& ALast);

// ---- permissions ----

// Empty when every cell of the range may be written; otherwise the reason (a locked cell of a
// protected sheet). Visits at most QuadrivonAIMaxRangeCells positions (a larger range on a
// protected sheet is refused).
std::u16string QuadrivonAILockedReason(const TWorkbook* AWorkbook, const TWorksheet* ASheet, const TCellRange& ARange);

// ---- cell writing, formatting, clearing, merging: one undo step each ----

// "AI set cells"; writes without a usable address are skipped; none usable records nothing.
void QuadrivonAISetCellsOnSheet(TWorkbook* AWorkbook, TWorksheet* ASheet, int32_t ASheetIndex,
                                const std::vector<TQuadrivonAICellWrite>& AWrites);
// "AI format range". Changes only the attributes the request names.
void QuadrivonAIFormatRangeOnSheet(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                   std::u16string_view ARangeA1, const TQuadrivonAIFormatSpec& ASpec);
// "AI clear range"; both flags false change nothing.
void QuadrivonAIClearRangeOnSheet(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                  std::u16string_view ARangeA1, bool AContents, bool AFormats);
void QuadrivonAIMergeRangeOnSheet(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                  std::u16string_view ARangeA1, bool AMerge);

}  // namespace Quadrivon

namespace Quadrivon {

// ---- columns, rows, frozen panes, tables: one undo step each ----

// "Set columns %s:%s width to %.2f characters"; the width is clamped to 0.5 .. 255.
std::u16string QuadrivonAISetColumnWidths(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                          int32_t AFirstCol, int32_t ALastCol, double AWidthChars);
// "Set rows %d:%d height to %.1f pt"; at most 500 rows, the height clamped to 1 .. 409.
std::u16string QuadrivonAISetRowHeights(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                        int32_t AFirstRow, int32_t ALastRow, double AHeightPt);
// Visits the stored cells of the columns only. Widths 0 or less take the defaults.
std::u16string QuadrivonAIAutoFitColumns(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                         const TQuadrivonStyleSheet* AStyles, int32_t AFirstCol, int32_t ALastCol,
                                         double AMinWidth, double AMaxWidth);
std::u16string QuadrivonAIFreezePanes(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet, int32_t ARows,
                                      int32_t ACols);
std::u16string QuadrivonAIListTables(const TWorksheet* ASheet);
std::u16string QuadrivonAICreateTable(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                      std::u16string_view AName, std::u16string_view ARangeA1, bool AHasHeader,
                                      bool AShowFilter);
std::u16string QuadrivonAIDeleteTable(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                      std::u16string_view AName);

}  // namespace Quadrivon

namespace Quadrivon {

// ---- sort, find, replace ----

// Largest number of cells one multi-key sort, find or replace works on.
inline constexpr int64_t QuadrivonAIMaxSearchCells = 2500;

// The key column read against a range: a sheet column inside the range, else a 1-based position
// inside it, else the range's first column.
int32_t QuadrivonAIKeyColumn(int32_t ACol, const TCellRange& ARange) noexcept;
// A stable sort: rows that compare equal keep their order. "AI sort".
std::u16string QuadrivonAISortRangeKeys(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                        const TQuadrivonStyleSheet* AStyles, std::u16string_view ARangeA1,
                                        const std::vector<TQuadrivonAISortKey>& AKeys, bool AHasHeader);
// The JSON array form of the keys: [{"col":..,"ascending":..}].
std::u16string QuadrivonAISortRangeKeysJson(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                            const TQuadrivonStyleSheet* AStyles, std::u16string_view ARangeA1,
                                            std::u16string_view AKeysJson, bool AHasHeader);
std::u16string QuadrivonAISortRange(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                    const TQuadrivonStyleSheet* AStyles, std::u16string_view ARangeA1, int32_t AKeyCol,
                                    bool AAscending, bool AHasHeader);
std::u16string QuadrivonAIFindCells(const TWorksheet* ASheet, const TQuadrivonStyleSheet* AStyles,
                                    std::u16string_view AText, std::u16string_view ARangeA1, bool AMatchCase,
                                    bool ASearchFormulas);
// "AI replace". A replaced display text that reads back as a number stays a number.
// True when ReplaceCells with these arguments would leave a formula that calls a web, stock or
// real-time-data function where there was none. Reads only.
bool QuadrivonAIReplaceLeavesWebFormula(const TWorksheet* ASheet, std::u16string_view AFind,
                                        std::u16string_view AReplace, std::u16string_view ARangeA1, bool AMatchCase,
                                        bool ASearchFormulas);
std::u16string QuadrivonAIReplaceCells(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                       const TQuadrivonStyleSheet* AStyles, std::u16string_view AFind,
                                       std::u16string_view AReplace, std::u16string_view ARangeA1, bool AMatchCase,
                                       bool ASearchFormulas);

}  // namespace Quadrivon

#include <atomic>

namespace Quadrivon {

// ---- pictures ----

// Largest picture the actions take from a file, a web address or Base64 text.
inline constexpr std::size_t QuadrivonAIMaxPictureBytes = 8u * 1024u * 1024u;

struct TQuadrivonAIPictureDownload {
  TBytes Bytes;
  std::u16string ContentType;
  std::u16string Error;  // "Error: ..." when the download gave no picture
};

// True for a PNG, JPEG, GIF or BMP picture: its signature, at most QuadrivonAIMaxPictureBytes, and it
// decodes. Every insertion checks it.
bool QuadrivonAIIsPicture(const TBytes& ABytes);
// "Inserted picture (%s) at %s"; a failure of the picture routine gives "Error: " and its message.
std::u16string QuadrivonAIInsertPictureBytes(TWorkbook* AWorkbook, TWorksheet* ASheet, const TBytes& ABytes,
                                             std::u16string_view AContentType, std::u16string_view AAnchorA1,
                                             std::u16string_view ALabel, int32_t AWidthPx, int32_t AHeightPx);
// A regular file of at most QuadrivonAIMaxPictureBytes that decodes as a picture.
std::u16string QuadrivonAIInsertPicture(TWorkbook* AWorkbook, TWorksheet* ASheet, std::u16string_view AFilePath,
                                        std::u16string_view AAnchorA1, int32_t AWidthPx, int32_t AHeightPx);
// Touches no workbook: callable off the UI thread. http and https only (redirects too), the
// workbook's address rules, at most QuadrivonAIMaxPictureBytes, and the body must be a picture.
TQuadrivonAIPictureDownload QuadrivonAIDownloadPicture(std::u16string_view AUrl, const TWorkbook* AWorkbook,
                                                       const std::atomic<bool>* ACancel = nullptr);
std::u16string QuadrivonAIInsertPictureFromUrl(TWorkbook* AWorkbook, TWorksheet* ASheet, std::u16string_view AUrl,
                                               std::u16string_view AAnchorA1, int32_t AWidthPx, int32_t AHeightPx);
std::u16string QuadrivonAIInsertPictureFromBase64(TWorkbook* AWorkbook, TWorksheet* ASheet, std::u16string_view AText,
                                                  std::u16string_view AAnchorA1, int32_t AWidthPx, int32_t AHeightPx);

}  // namespace Quadrivon

namespace Quadrivon {

// ---- charts and drawings ----

// Several commands run, undone and redone as one step of the history.
IUndoCommandPtr QuadrivonAIGroupCommand(std::vector<IUndoCommandPtr> ASteps, std::u16string_view ADesc);
// The A1 text of the drawing's top-left anchor cell, each coordinate at least 1.
std::u16string QuadrivonAIDrawingAnchorText(const TSheetDrawing& ADrawing);
// The drawing index of the chart with that 0-based chart index (hidden charts counted); -1 for none.
int32_t QuadrivonAIChartDrawingIndex(const TWorksheet* ASheet, int32_t AChartIndex);

// Data formulas that name a sheet the workbook lacks are refused; the 3-D flag travels with the
// drawing through undo and redo.
std::u16string QuadrivonAIInsertChartOnSheet(TWorkbook* AWorkbook, TWorksheet* ASheet, std::u16string_view ATitle,
                                             TSheetChartType AChartType, std::u16string_view AValuesFormula,
                                             std::u16string_view ACategoriesFormula, std::u16string_view AAnchorA1,
                                             int32_t AWidthCols, int32_t AHeightRows, bool AIs3D);
std::u16string QuadrivonAIDescribeCharts(const TWorksheet* ASheet);
std::u16string QuadrivonAIListDrawings(const TWorksheet* ASheet);
std::u16string QuadrivonAIDescribeDrawingsSummary(const TWorksheet* ASheet);
// One undo step per deleted chart.
std::u16string QuadrivonAIDeleteChartAt(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                        int32_t AChartIndex);
std::u16string QuadrivonAIDeleteAllCharts(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet);
// Title, type, data and position change together as one undo step.
std::u16string QuadrivonAIUpdateChart(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                      int32_t AChartIndex, std::u16string_view ATitle,
                                      std::u16string_view AChartTypeName, std::u16string_view AValuesFormula,
                                      std::u16string_view ACategoriesFormula, std::u16string_view AAnchorA1,
                                      int32_t AWidthCols, int32_t AHeightRows, bool AHasTitle, bool AHasType,
                                      bool AHasValues, bool AHasCategories, bool AHasAnchor, bool AHasSize);

// ---- row filter: one undo step each ----

std::u16string QuadrivonAIFilterColumn(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                       const TQuadrivonStyleSheet* AStyles, std::u16string_view ARangeA1, int32_t ACol,
                                       std::u16string_view AMatch, bool AContains, bool AMatchCase);
std::u16string QuadrivonAIClearRowFilter(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet);
// Runs AChange, a change of the sheet's filters (its own and the tables') and of the rows they
// hide, and records it as one undo step described ADesc, as the filter operations above do.
void QuadrivonAIRecordFilterChange(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                   std::u16string_view ADesc, const std::function<void()>& AChange);
// Runs a sort's cell moves over ARange and, in the same undo step, applies each filter with a
// criterion over those rows again: the rows shown are then the rows its criteria select, not the
// row numbers it hid before the sort.
void QuadrivonAIRecordSort(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet, const TCellRange& ARange,
                           const IUndoCommandPtr& ASort);

}  // namespace Quadrivon
