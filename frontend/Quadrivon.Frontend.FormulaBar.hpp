#pragma once
// The rules of the formula bar that both controls share: what the address box names for the
// selection (a defined name, a table, a merged area's top-left cell, or the range), which text the
// formula editor shows for a cell, and which cell a commit from the bar writes. A commit stores
// only changed text, read by the one rule of cell entry (TGridController::ValueFromEditText), so
// TRUE, error words and numbers keep the kind they get when typed into the cell.

#include <string>
#include <string_view>

#include "Quadrivon.Cell.hpp"
#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon::Frontend {

// The text of a defined name's reference read as a range: "Sheet1!$A$1:$B$2" gives the sheet and
// the range, "A1:B2" (one leading "=" and "$" signs allowed) an empty sheet name.
bool NamedReferenceAsRange(std::u16string_view AText, std::u16string& ASheet, TCellRange& ARange);

// The first defined name (in the workbook's order) whose reference is exactly ARange on the sheet
// named ASheetName; built-in names ("_xlnm." ..., "Print_Area", "Print_Titles") never count.
bool DefinedNameForRange(const TWorkbook& AWorkbook, std::u16string_view ASheetName, const TCellRange& ARange,
                         std::u16string& AName);

// What the address box shows for the controller's selection: with more than one range the active
// cell; otherwise a defined name of exactly the range, a table of exactly the range (its display
// name, else its name), the top-left cell of a merged area that is exactly the range, or the
// range in A1 form (whole rows, columns and the sheet in their short forms). Empty without a
// controller.
std::u16string SelectionIndicatorText(const TWorkbook* AWorkbook, const TGridController* AController);

// The text the formula editor shows for a cell: a formula's text, else its rich runs' text, else
// its value's text, else what the sheet displays for it.
std::u16string FormulaBarCellText(const TWorksheet& ASheet, const TCellAddress& AAddress,
                                  const TQuadrivonStyleSheet* AStyles);

// The cell a commit from the formula bar writes over AOldCell. False (nothing to write) when the
// text and runs are those the bar loaded, or when the text is longer than a cell takes. A text
// keeps the editor's runs when they carry formatting, else the old cell's runs while the text is
// still theirs; formulas and numbers drop runs; the cached result is cleared. False too for a
// text that would change part of a legacy array formula's block (TGridController::ChangesPartOfArray). A typed entry
// takes its format as in the cell editor (TGridController::SetEditTextValue): AOldCell is the cell at AAddress of
// ASheet.
bool FormulaBarCommitCell(const TCell& AOldCell, std::u16string_view AText, const TRichTextRuns& ARuns,
                          bool AHasRichFormatting, std::u16string_view ALoadedText, const TRichTextRuns& ALoadedRuns,
                          const TWorksheet& ASheet, const TQuadrivonStyleSheet* AStyles, const TCellAddress& AAddress,
                          TCell& ANewCell);

}  // namespace Quadrivon::Frontend
