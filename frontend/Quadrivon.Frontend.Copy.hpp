#pragma once
// A copy of cells as both controls put it on the clipboard: the internal copy (every cell whole:
// value, cached result, resolved format, rich text, display text where a paste of values needs
// it), the tab-separated text (a formula as its text, else what the cell displays; rows joined by
// CR LF) and an HTML table (one line, each cell with its font, size, weight, slant, colour and
// fill as inline CSS). Whole rows, whole columns and the sheet are cut to the used extent first;
// the rows a filter hides are left out, so the copy holds the rows shown one after another;
// a block above MaxPasteCells cells is refused whole, so nothing partial reaches the clipboard.

#include <string>

#include "Quadrivon.Frontend.Paste.hpp"
#include "Quadrivon.Grid.Selection.hpp"
#include "Quadrivon.StyleSheet.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon::Frontend {

struct TClipboardCopy {
  TClipBlock Block;
  std::u16string Plain;
  std::string HtmlData;  // the clipboard's HTML Format block, zero-terminated
};

// The block a copy of ASelection covers: its range cut to the used extent; invalid (start column
// below 1) when nothing is left.
TCellRange CopyBlockRange(const TWorksheet& ASheet, const TGridSelection& ASelection) noexcept;

// crNone with ACopy filled; crNothingToDo without a range, crTooLarge above MaxPasteCells cells
// (ACopy is left empty then).
TClipboardRefusal BuildClipboardCopy(const TWorkbook& AWorkbook, const TWorksheet& ASheet,
                                     const TGridSelection& ASelection, const TQuadrivonStyleSheet* AStyleSheet,
                                     TClipboardCopy& ACopy);

// The picture a paste may add: it decodes, with both sides above 0 and no more pixels than a
// picture may have on any canvas.
bool PastedPictureAcceptable(const TPastedPicture& APicture);

}  // namespace Quadrivon::Frontend
