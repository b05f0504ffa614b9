#pragma once
// TQuadrivonClipboard: copying the selected cells of a sheet to the clipboard as tab-separated
// text and an HTML table, with a process-wide internal copy of the cells (values, formulas,
// formats, rich text) for pasting within the process; pasting from the internal copy, HTML, a
// picture or text in one of four modes, each paste one undo step.
//
// The internal copy is recognised by the plain text it put on the clipboard: when the
// clipboard's text differs (another program copied) or it holds only a picture, the internal
// copy is dropped at the next paste.
//
// A paste is refused as a whole, changing nothing, when it would write past column 16384 or row
// 1048576, when it covers more than MaxPasteCells cells, or when the sheet is protected and a
// target cell is locked (a message says why). UI thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "Quadrivon.Cell.hpp"
#include "Quadrivon.Grid.Selection.hpp"
#include "Quadrivon.StyleSheet.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon::Vcl {

enum TQuadrivonPasteMode : uint8_t { pmAll, pmValues, pmFormulas, pmFormats };

// One copied cell, kept compactly: a block of a million cells holds a handful of effective
// formats, so each is kept once in the copy's format table (every copied cell has one), and the
// rarer members live in the copy's side table.
struct TClipCell {
  TCellValue Value;          // a formula keeps its formula text
  uint32_t FormatIndex = 0;  // into the copy's formats
  uint32_t Extra = 0;        // 0: none, else one more than the place in the copy's side table
};

// What a copied cell holds beyond its value and format: a formula's cached result, rich text, and
// the display text where a paste of values needs it and the value does not give it (a formula
// without a numeric or Boolean result, an error, a text shown through a number format). Without
// a side entry the display text is the cell's text, or nothing.
struct TClipCellExtra {
  TCellValue CachedValue;
  bool HasCachedValue = false;
  TRichTextRuns RichText;
  std::u16string DisplayText;
};

// Why a copy or paste did nothing.
enum TClipboardRefusal : uint8_t {
  crNone,
  crNothingToDo,    // missing arguments, nothing on the clipboard for the mode
  crPastEdge,       // the block would pass the last column or row
  crTooLarge,       // more than MaxPasteCells cells
  crProtected,      // a locked cell of a protected sheet
};

class TQuadrivonClipboard {
 public:
  static constexpr int64_t MaxPasteCells = 2000000;
  // The message shown when a paste meets a locked cell.
  static constexpr const char16_t* ProtectedMessage =
      u"The cell you are trying to change is on a protected sheet and is locked.";

  // False when nothing was copied (missing arguments, or a block above MaxPasteCells cells).
  static bool CopySelection(TWorkbook* AWorkbook, TWorksheet* ASheet, const TGridSelection* ASelection,
                            const TQuadrivonStyleSheet* AStyleSheet);
  // True when cells or a picture were pasted.
  static bool PasteToSelection(TWorkbook* AWorkbook, TWorksheet* ASheet, const TGridSelection* ASelection,
                               TQuadrivonPasteMode AMode);
  static TClipboardRefusal LastRefusal() noexcept { return FLastRefusal; }

  static void CopyHtmlFragment(std::u16string_view APlainText, std::u16string_view AHtmlFragment);
  static bool TryGetHtmlFragment(std::u16string& AHtml);
  static bool HasInternalClip() noexcept { return FHasInternal && FRows > 0 && FCols > 0; }
  static void ClearInternal();
  static void SyncInternalWithOsClipboard();

  // What the last copy produced (for tests and for the rich editor).
  static const std::u16string& LastPlainText() noexcept { return FLastOsText; }
  // The HTML fragment of the last copy, read back from the clipboard while the clipboard still
  // holds that copy (its text is the copy's); empty otherwise.
  static std::u16string LastHtml();

 private:
  static bool Refuse(TClipboardRefusal AReason);

  static std::vector<TClipCell> FBuffer;  // FRows × FCols, row by row
  static std::vector<TClipCellExtra> FExtras;
  static std::vector<TCellFormat> FFormats;
  static int32_t FRows;
  static int32_t FCols;
  static bool FHasInternal;
  static std::u16string FLastOsText;
  static TClipboardRefusal FLastRefusal;
};

// Pastes the clipboard's picture as a new picture drawing anchored at (ACol, ARow) with its size
// in pixels at 96 DPI, through the undo manager: a PNG as it is, else a bitmap (DIB) converted to
// PNG. False without workbook or sheet, without a readable picture, or for a picture that
// declares more pixels than can ever be drawn.
bool TryPasteClipboardImage(TWorkbook* AWorkbook, TWorksheet* ASheet, int32_t ACol, int32_t ARow);

}  // namespace Quadrivon::Vcl
