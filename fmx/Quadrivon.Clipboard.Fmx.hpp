#pragma once
// The FireMonkey control's clipboard service, kept apart from the VCL one (both are named
// TQuadrivonClipboard, in their own namespaces): copying the selected cells as tab-separated text
// and an HTML table with a process-wide internal copy of the whole cells; pasting from the
// internal copy (while the system clipboard still holds its text), an HTML table, a picture
// (paste all only) or text, each paste one undo step; plain text and HTML fragments for the
// in-cell rich editor. The copy, the paste rules, the refusals and caps are the front ends'
// shared ones (frontend/); this class reads and writes the clipboard for them. The internal copy
// belongs with the clipboard content it was copied with: while the clipboard holds that copy
// (Platform's TClipboard::Holds: nothing copied since, or the same text again, however the system
// hands its line endings back) it pastes; once another text or a picture was copied it is dropped
// and what the clipboard holds pastes.
//
// A copy above the cell cap is refused and leaves the clipboard alone; a paste past the last
// column or row, above the cap, onto a locked cell of a protected sheet or not allowed by the
// caller's permissions changes nothing (LastRefusal says why; the user is told of a locked cell,
// part of an array, the size or the place in a message box, as the VCL control tells it). Main
// thread only.

#include <cstdint>
#include <string>
#include <string_view>

#include "Quadrivon.Frontend.Copy.hpp"
#include "Quadrivon.Frontend.Paste.hpp"
#include "Quadrivon.Grid.Selection.hpp"
#include "Quadrivon.PasteMode.hpp"
#include "Quadrivon.Platform.Clipboard.hpp"
#include "Quadrivon.StyleSheet.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon::Fmx {

using Frontend::TClipboardRefusal;

class TQuadrivonClipboard {
 public:
  TQuadrivonClipboard() = delete;

  // False when nothing was copied (missing arguments, nothing selected, a block above the cap).
  static bool CopySelection(TWorkbook* AWorkbook, TWorksheet* ASheet, const TGridSelection* ASelection,
                            const TQuadrivonStyleSheet* AStyleSheet);
  // True when cells or a picture were pasted.
  static bool PasteToSelection(TWorkbook* AWorkbook, TWorksheet* ASheet, const TGridSelection* ASelection,
                               TQuadrivonPasteMode AMode, const Frontend::TPastePermissions& APermissions = {});
  // The clipboard's picture as a picture drawing at (ATargetCol, ATargetRow), through the undo
  // manager; the workbook is not marked modified here. False without a decodable picture.
  static bool TryPasteOsImage(TWorkbook* AWorkbook, TWorksheet* ASheet, int32_t ATargetCol, int32_t ATargetRow);
  static void CopyHtmlFragment(std::u16string_view APlainText, std::u16string_view AHtmlFragment);
  static bool TryGetHtmlFragment(std::u16string& AHtml);
  static std::u16string GetClipboardText();
  static bool HasInternalClip() noexcept { return FHasInternal && !FClip.Empty(); }
  static void ClearInternal();

  static TClipboardRefusal LastRefusal() noexcept { return FLastRefusal; }
  static TCellRange LastPastedRange() noexcept { return FLastPasted; }
  // The plain text of the last copy of cells.
  static const std::u16string& LastPlainText() noexcept { return FLastOsText; }

 private:
  class TSource;
  static void SyncInternalWithOsClipboard();

  static Frontend::TClipBlock FClip;
  static bool FHasInternal;
  static std::u16string FLastOsText;
  static Platform::TClipboard::TCopyMark FClipMark;  // the clipboard's copy the internal copy goes with
  static TClipboardRefusal FLastRefusal;
  static TCellRange FLastPasted;
};

}  // namespace Quadrivon::Fmx
