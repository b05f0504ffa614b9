#pragma once
// The rules behind the controls' command API that do not depend on a widget: which commands the
// control's permissions allow, the cells a clear or a format changes (as before and after lists
// for one undo step), where the active cell goes when rows or columns shift, the sheet commands'
// checks (the next free "SheetN", names through the model's one rule, never the last sheet or the
// last visible one), the print titles a selection stands for, and the limits of zoom and frozen
// panes.
//
// Ranges visited by clearing and formatting: an explicit range is taken in full; only whole rows
// or whole columns are cut back to the used extent, so that a selected column does not walk a
// million rows.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.CellFormat.hpp"
#include "Quadrivon.DataValidation.hpp"
#include "Quadrivon.Types.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.ValidationSources.hpp"

namespace Quadrivon {
class TWorkbook;
class TWorksheet;
class TQuadrivonStyleSheet;
class TFormulaEvaluator;
}  // namespace Quadrivon

namespace Quadrivon::Frontend {

// ---- permissions ----

enum TEditCommand : uint8_t {
  ecClearContents,
  ecClearFormats,
  ecClearAll,  // contents, and formats too where formatting is allowed
  ecInsertCells,
  ecDeleteCells,
  ecCopy,
  ecCut,
  ecPasteAll,
  ecPasteValues,
  ecPasteFormulas,
  ecPasteFormats,
  ecMerge,  // merging and unmerging
  ecFormat,
  ecValidationPick,  // choosing an item of a validation list
};

struct TEditPermissions {
  bool Content = true;  // CanModifyContent
  bool Format = true;   // CanModifyFormat
  bool AllowInsert = true;
  bool AllowDelete = true;
  bool AllowCopy = true;
  bool AllowPaste = true;
};

bool EditCommandAllowed(TEditCommand ACommand, const TEditPermissions& APermissions) noexcept;

// The parts a clear may touch: contents need content permission, formats format permission; a
// clear of both without format permission clears the contents alone. False when nothing may go.
bool ClearPartsAllowed(const TEditPermissions& APermissions, bool& AContents, bool& AFormats) noexcept;

// ---- cells of one clear or format step ----

struct TCellChanges {
  std::vector<TCellSnapshot> Before;
  std::vector<TCellSnapshot> After;
  std::vector<TCellRange> Visited;  // the ranges walked, to repaint
  bool Empty() const noexcept { return After.empty(); }
};

// The part of R a clear or a format visits.
TCellRange CommandExtent(const TCellRange& R, int32_t AUsedMaxCol, int32_t AUsedMaxRow) noexcept;

// The cells whose contents (value, runs, cached result) or formats (override, style) a clear
// changes; cells that are already clear are left out, and so are the rows a filter hides.
TCellChanges ClearCellChanges(const TWorksheet& ASheet, const std::vector<TCellRange>& ARanges, bool AContents,
                              bool AFormats);

// Format mask bits.
enum : int32_t { fmFont = 1, fmFill = 2, fmBorder = 4, fmAlignment = 8, fmNumberFormat = 16 };

// Every visited cell, with an override started from its resolved style where it had none and the
// masked parts of AFormat put in.
TCellChanges FormatCellChanges(const TWorksheet& ASheet, const TQuadrivonStyleSheet* AStyles,
                               const std::vector<TCellRange>& ARanges, const TCellFormat& AFormat, int32_t AMask);

// ---- rows and columns ----

// A selection's range (normalised) and its active cell.
struct TSelectionPlace {
  TCellRange Range;
  int32_t ActiveCol = 1, ActiveRow = 1;
  bool operator==(const TSelectionPlace&) const = default;
};

// The selection after ACount rows (columns when not AIsRows) were inserted at AStart: the inserted
// rows across the selection's columns (the inserted columns across its rows), the active cell in
// their first row (column) and the column (row) it had, held to the range. Deleting leaves the
// selection where it was.
TSelectionPlace SelectionAfterInsert(const TSelectionPlace& ASelection, bool AIsRows, int32_t AStart,
                                     int32_t ACount) noexcept;

// ---- sheets ----

// "Sheet" and the first number from the sheet count + 1 up that no sheet uses (any case).
std::u16string NextSheetName(const TWorkbook& AWorkbook);

// Why the sheet at AIndex cannot take the name (the model's name rule; another sheet of that name
// in any case), or empty. A name the sheet already has is fine.
std::u16string SheetRenameFault(const TWorkbook& AWorkbook, int32_t AIndex, std::u16string_view AName);

// A sheet can go when it exists and another sheet stays, and a visible one stays.
bool CanRemoveSheet(const TWorkbook& AWorkbook, int32_t AIndex) noexcept;

// ---- view and print ----

constexpr int32_t MinZoom = 10;
constexpr int32_t MaxZoom = 400;
int32_t ClampZoom(int32_t AValue) noexcept;
// 0 to the last row (or column) but one, so that something always scrolls.
int32_t ClampFrozenRows(int32_t AValue) noexcept;
int32_t ClampFrozenCols(int32_t AValue) noexcept;

struct TVisibleRange {
  int32_t StartCol = 1, EndCol = 1, StartRow = 1, EndRow = 1;
  friend bool operator==(const TVisibleRange&, const TVisibleRange&) = default;
};

// The scrolling pane's range widened by the frozen rows and columns that are always in view.
TVisibleRange WidenByFrozenPanes(TVisibleRange AScrollable, int32_t AFrozenRows, int32_t AFrozenCols) noexcept;

struct TPrintTitles {
  bool SetRows = false, SetCols = false;
};

// A band of whole rows (from column 1 to at least the used columns) sets title rows only, one of
// whole columns title columns only, anything else both.
TPrintTitles PrintTitlesFor(const TCellRange& R, int32_t AUsedMaxCol, int32_t AUsedMaxRow) noexcept;

// ---- the input tip ----

// The input message of a cell's validation: the title, a line break and the message, or the
// message alone; empty when there is none.
std::u16string InputTipText(const TWorksheet& ASheet, int32_t ACol, int32_t ARow);

// The text broken into lines of at most AWidth pixels at spaces and line breaks (a word wider
// than that stands alone on its line).
std::vector<std::u16string> WrapText(std::u16string_view AText, int32_t AWidth,
                                     const std::function<int32_t(std::u16string_view)>& AMeasure);

struct TInputTipPlace {
  bool Visible = false;
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
};

// Where the tip of a cell goes: below the cell (2 px), shifted left to end 4 px inside the client,
// above the cell when it does not fit below, never closer than 4 px to the top-left; hidden when
// the cell lies outside the client. The tip is the text's size plus 18 by 14 pixels, 80 to 280
// wide and at least 22 high.
TInputTipPlace PlaceInputTip(float ACellLeft, float ACellTop, float ACellRight, float ACellBottom, int32_t AClientWidth,
                             int32_t AClientHeight, int32_t ATextWidth, int32_t ATextHeight) noexcept;

// ---- the host's write-back ----

// Puts the value a host's change handler chose into a cell. With a history, AWithinLastStep adds
// the store to the undo step just taken (the commit, paste, fill or clear that raised the
// handler), so that one undo takes both back; otherwise the store is an undo step of its own.
// Without a history the cell is written directly and, when ARecalculate, its dependants
// recalculated through AEvaluator. The caller repaints.
void WriteBackCellValue(TWorkbook& AWorkbook, TFormulaEvaluator* AEvaluator, int32_t ASheetIndex,
                        const TCellAddress& AAddress, const TCellValue& AValue, bool AWithinLastStep,
                        bool ARecalculate);

}  // namespace Quadrivon::Frontend
