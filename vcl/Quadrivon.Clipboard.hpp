#pragma once
// TQuadrivonClipboard: copying the selected cells of a sheet to the clipboard as tab-separated
// text and an HTML table, with a process-wide internal copy of the cells (values, formulas,
// formats, rich text) for pasting within the process; pasting from the internal copy, HTML, a
// picture or text in one of four modes, each paste one undo step. The paste rules, refusals and
// caps are the front ends' shared ones (Quadrivon.Frontend.Paste); this class reads and writes the
// clipboard for them and says in a message why a paste met a locked cell.
//
// The internal copy belongs with the clipboard content it was copied with: while the clipboard holds
// that copy (Platform's TClipboard::Holds: nothing copied since, or the same text again, however the
// system hands its line endings back) it pastes; once another text or a picture was copied, here or
// by another program, it is dropped at the next paste and what the clipboard holds pastes instead
// (another program's text as text). UI thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "Quadrivon.Cell.hpp"
#include "Quadrivon.Frontend.Paste.hpp"
#include "Quadrivon.Grid.Selection.hpp"
#include "Quadrivon.PasteMode.hpp"
#include "Quadrivon.Platform.Clipboard.hpp"
#include "Quadrivon.StyleSheet.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon::Vcl {

using Frontend::TClipboardRefusal;

class TQuadrivonClipboard {
 public:
  static constexpr int64_t MaxPasteCells = Frontend::MaxPasteCells;
  // The message shown when a paste meets a locked cell.
  static constexpr const char16_t* ProtectedMessage = Frontend::ProtectedPasteMessage;

  // False when nothing was copied (missing arguments, or a block above MaxPasteCells cells).
  static bool CopySelection(TWorkbook* AWorkbook, TWorksheet* ASheet, const TGridSelection* ASelection,
                            const TQuadrivonStyleSheet* AStyleSheet);
  // True when cells or a picture were pasted.
  static bool PasteToSelection(TWorkbook* AWorkbook, TWorksheet* ASheet, const TGridSelection* ASelection,
                               TQuadrivonPasteMode AMode);
  static TClipboardRefusal LastRefusal() noexcept { return FLastRefusal; }
  // The cells the last successful paste covers; invalid after a refused one.
  static TCellRange LastPastedRange() noexcept { return FLastPasted; }

  static void CopyHtmlFragment(std::u16string_view APlainText, std::u16string_view AHtmlFragment);
  static bool TryGetHtmlFragment(std::u16string& AHtml);
  static bool HasInternalClip() noexcept { return FHasInternal && !FClip.Empty(); }
  static void ClearInternal();
  static void SyncInternalWithOsClipboard();

  // What the last copy produced (for tests and for the rich editor).
  static const std::u16string& LastPlainText() noexcept { return FLastOsText; }
  // The HTML fragment of the last copy, read back from the clipboard while the clipboard still
  // holds that copy (its text is the copy's); empty otherwise.
  static std::u16string LastHtml();

 private:
  static bool Refuse(TClipboardRefusal AReason);

  class TPasteSource;

  static Frontend::TClipBlock FClip;
  static bool FHasInternal;
  static std::u16string FLastOsText;
  static Platform::TClipboard::TCopyMark FClipMark;  // the clipboard's copy the internal copy goes with
  static TClipboardRefusal FLastRefusal;
  static TCellRange FLastPasted;
};

// Pastes the clipboard's picture as a new picture drawing anchored at (ACol, ARow) with its size
// in pixels at 96 DPI, through the undo manager: a PNG as it is, else a bitmap (DIB) converted to
// PNG. False without workbook or sheet, without a readable picture, or for a picture that
// declares more pixels than can ever be drawn.
bool TryPasteClipboardImage(TWorkbook* AWorkbook, TWorksheet* ASheet, int32_t ACol, int32_t ARow);

}  // namespace Quadrivon::Vcl
