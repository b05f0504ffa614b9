#pragma once
// Workbook edits and queries behind the assistant's sheet tools: fill, hiding, outline, the
// delete check and the print area. Each returns its result text and never raises for bad input;
// every change is one step of the workbook's undo manager.

#include <cstdint>
#include <string>
#include <string_view>

namespace Quadrivon {

class TWorkbook;
class TWorksheet;

std::u16string QuadrivonAIFillRange(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                    std::u16string_view ARangeA1, std::u16string_view ADirection);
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

}  // namespace Quadrivon
