#pragma once
// Workbook edits and queries behind the assistant's sheet tools: fill, hiding, outline, the
// delete check and the print area. Each returns its result text and never raises for bad input;
// every change is one step of the workbook's undo manager.

#include <cstdint>
#include <string>
#include <string_view>

#include "Quadrivon.ChartModel.hpp"

namespace Quadrivon {

class TWorkbook;
class TWorksheet;
class TQuadrivonStyleSheet;
class IQuadrivonAIHost;

std::u16string QuadrivonAIFillRange(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                    std::u16string_view ARangeA1, std::u16string_view ADirection);
// Largest number of rows or columns one hide_rows or set_outline_level call covers; past it the
// call is refused with the limit and changes nothing.
inline constexpr int32_t QuadrivonAIMaxAxisSpan = 100'000;
std::u16string QuadrivonAIHideRows(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet, int32_t AStartRow,
                                   int32_t AEndRow, bool AHidden);
std::u16string QuadrivonAIHideCols(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet, int32_t AStartCol,
                                   int32_t AEndCol, bool AHidden);
std::u16string QuadrivonAISetOutlineLevel(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet, bool AIsRows,
                                          int32_t AStart, int32_t AEnd, int32_t ALevel);
std::u16string QuadrivonAIShowOutlineLevel(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet, bool AIsRows,
                                           int32_t ALevel);
// Stored cells with a value; visits the stored cells only.
int32_t QuadrivonAISheetNonemptyCount(const TWorksheet* ASheet);
// True when the sheet may be deleted: more than one sheet and at most 5 things of content
// (cells with values, drawings, tables, pivots, comments, validations, formatted cells).
bool QuadrivonAICheckDeleteSheet(const TWorkbook* AWorkbook, int32_t AIndex, std::u16string& AMsg);
std::u16string QuadrivonAISetPrintArea(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                       std::u16string_view ARangeA1, bool AClear);

// ---- conditional formats and comments: each change one undo step ----

std::u16string QuadrivonAIAddConditionalFormat(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                               std::u16string_view ARangeA1, std::u16string_view AOperator,
                                               std::u16string_view AFormula1, std::u16string_view AFormula2,
                                               std::u16string_view AFillColor, std::u16string_view AFontColor,
                                               bool ABold, bool AHasBold);
std::u16string QuadrivonAIClearConditionalFormats(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                                  std::u16string_view ARangeA1);
std::u16string QuadrivonAIListConditionalFormats(const TWorksheet* ASheet);
std::u16string QuadrivonAISetComment(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                     std::u16string_view AAddress, std::u16string_view AText,
                                     std::u16string_view AAuthor);
std::u16string QuadrivonAIGetComment(const TWorksheet* ASheet, std::u16string_view AAddress);
std::u16string QuadrivonAIClearComment(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                       std::u16string_view AAddress);
std::u16string QuadrivonAIListComments(const TWorksheet* ASheet);

// ---- validations and hyperlinks: each change one undo step ----

std::u16string QuadrivonAIListValidations(const TWorksheet* ASheet);
std::u16string QuadrivonAISetListValidation(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                            std::u16string_view ARangeA1, std::u16string_view AListOrFormula,
                                            std::u16string_view APrompt, std::u16string_view AError);
std::u16string QuadrivonAIClearValidations(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                           std::u16string_view ARangeA1);
std::u16string QuadrivonAISetHyperlink(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                       std::u16string_view AAddress, std::u16string_view ATarget);
std::u16string QuadrivonAIClearHyperlink(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                         std::u16string_view AAddress);

// ---- the sheet list: one undo step each; refused when the workbook structure is protected ----

// Appends a sheet of that (non-empty, unused) name as one undo step; -1 when refused.
int32_t QuadrivonAIAddSheet(TWorkbook* AWorkbook, std::u16string_view AName);
// The same sheet stays active.
std::u16string QuadrivonAIMoveSheet(TWorkbook* AWorkbook, int32_t AFromIndex, int32_t AToIndex);
// Appends a copy of the sheet's cells and view settings; undo takes the copy out again.
std::u16string QuadrivonAIDuplicateSheet(TWorkbook* AWorkbook, int32_t AIndex, std::u16string_view ANewName);

// ---- lists ----

std::u16string QuadrivonAIListNamedRanges(IQuadrivonAIHost* AHost);
// Visits the stored cells of the range only; lists the first 50, row by row.
std::u16string QuadrivonAIListFormulaErrors(const TWorksheet* ASheet, const TQuadrivonStyleSheet* AStyles,
                                            std::u16string_view ARangeA1);

// ---- pictures and legends: one undo step each ----

std::u16string QuadrivonAIListPictures(const TWorksheet* ASheet);
std::u16string QuadrivonAIDeletePicture(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                        int32_t APictureIndex);
TSheetChartLegendPos QuadrivonAIParseLegendPos(std::u16string_view APosName);
std::u16string QuadrivonAISetChartLegend(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                         int32_t AChartIndex, bool AShow, std::u16string_view APosName, bool AHasShow,
                                         bool AHasPos);

// ---- auto-filter: one undo step each (the filter and the row sizing) ----

std::u16string QuadrivonAISetAutoFilter(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                        const TQuadrivonStyleSheet* AStyles, std::u16string_view ARangeA1);
std::u16string QuadrivonAIClearAutoFilter(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet);
std::u16string QuadrivonAISetAutoFilterColumn(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                              const TQuadrivonStyleSheet* AStyles, int32_t ACol,
                                              std::u16string_view AMatch, std::u16string_view AValuesCsv,
                                              bool AContains, bool AMatchCase);

}  // namespace Quadrivon
