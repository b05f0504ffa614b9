#pragma once
// The paste rules both controls share: where a paste lands (the block keeps its size, its top-left
// cell at the selection's active cell), what each mode takes from each kind of clipboard content
// (the internal copy, an HTML table, a picture, tab-separated text, asked in that order), when a
// paste is refused, and that the whole paste is one undo step. A control's clipboard class reads
// its transport behind TPasteSource, keeps the internal copy and tells the user why a paste was
// refused.
//
// A paste is refused as a whole, changing nothing, when it would write past column 16384 or row
// 1048576, when it covers more than MaxPasteCells cells, when the sheet is protected and a
// target cell is locked, when (for anything but formats) the pasted block holds part of a legacy
// array formula's block, or when a pasted value (not a formula) breaks a target cell's data
// validation of style Stop, which the model's ValidationRefuses decides as for a typed value. A
// block the paste covers whole is replaced, as a clear does.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.Cell.hpp"
#include "Quadrivon.Grid.Selection.hpp"
#include "Quadrivon.PasteMode.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon::Frontend {

// Why a copy or paste did nothing.
enum TClipboardRefusal : uint8_t {
  crNone,
  crNothingToDo,  // missing arguments, nothing on the clipboard for the mode
  crPastEdge,     // the block would pass the last column or row
  crTooLarge,     // more than MaxPasteCells cells
  crProtected,    // a locked cell of a protected sheet
  crNotAllowed,   // the control does not let this mode change the sheet
  crArrayPart,    // the block holds part of a legacy array formula's block (ArrayPartRefusalMessage)
  crInvalid,      // a pasted value breaks a target cell's data validation of style Stop
};

// What the control lets a paste change: a paste of formats needs Format, of values or formulas
// Content, of everything both. Checked before the clipboard is read.
struct TPastePermissions {
  bool Content = true;
  bool Format = true;
};

bool PasteModeAllowed(TQuadrivonPasteMode AMode, const TPastePermissions& APermissions) noexcept;

inline constexpr int64_t MaxPasteCells = 2000000;
// The message shown when a pasted value breaks a cell's data validation.
inline constexpr const char16_t* InvalidPasteMessage =
    u"A pasted value is not valid for the data validation of its cell. Nothing was pasted.";
// The message shown when a paste meets a locked cell.
inline constexpr const char16_t* ProtectedPasteMessage =
    u"The cell you are trying to change is on a protected sheet and is locked.";
// What the user is told of a paste refused for its size (crTooLarge) or place (crPastEdge), so
// that a huge clipboard is never a silent no-op; empty for the other refusals.
std::u16string PasteRefusalMessage(TClipboardRefusal AReason);

// What the user is told of a refused paste, the same on both controls whichever key, menu or
// member started it: the locked cell (a warning), part of an array (an error), the size or place
// (a warning); no text for the other refusals, which are silent.
struct TPasteRefusalNotice {
  std::u16string Text;
  bool Error = false;
};
TPasteRefusalNotice PasteRefusalNotice(TClipboardRefusal AReason);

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

// The display text a copied cell without a side entry stands for: its text, or nothing.
std::u16string_view ImpliedDisplayText(const TCellValue& AValue) noexcept;

// The internal copy of a block of cells: Rows × Cols cells row by row.
struct TClipBlock {
  std::vector<TClipCell> Cells;
  std::vector<TClipCellExtra> Extras;
  std::vector<TCellFormat> Formats;
  int32_t Rows = 0;
  int32_t Cols = 0;
  // The copied block's top-left cell: a pasted formula (all, formulas) moves its relative
  // references by the distance from there to the paste's top-left, as a formula copied in place
  // does; absolute ones stay, and one moved past the sheet's edge becomes #REF!.
  int32_t OriginCol = 1;
  int32_t OriginRow = 1;
  // The sheet row each row of the copy came from where a filter left rows out of it (the copy
  // holds the rows shown, a paste writes them to consecutive rows); empty when the rows follow
  // one another from OriginRow.
  std::vector<int32_t> SourceRows;

  int32_t SourceRow(int32_t ARow) const noexcept {
    return SourceRows.empty() ? OriginRow + ARow : SourceRows[static_cast<std::size_t>(ARow)];
  }

  bool Empty() const noexcept { return Rows <= 0 || Cols <= 0; }
};

// The picture on the clipboard as PNG bytes with its size in pixels.
struct TPastedPicture {
  std::string Png;
  int32_t Width = 0;
  int32_t Height = 0;
};

// What a paste reads, asked in the order of the rules and only as far as they need.
class TPasteSource {
 public:
  virtual ~TPasteSource() = default;
  // The internal copy while it still stands for what the clipboard holds; null otherwise.
  virtual const TClipBlock* InternalClip() = 0;
  virtual bool TryGetHtml(std::u16string& AHtml) = 0;
  virtual bool TryGetPicture(TPastedPicture& APicture) = 0;
  virtual bool TryGetText(std::u16string& AText) = 0;
};

struct TPasteResult {
  TClipboardRefusal Refusal = crNone;
  bool PictureAdded = false;  // the clipboard's picture became a drawing
  // The cells the paste covers (the block from the active cell; for a picture, the cell it is
  // anchored at), which the control selects afterwards. Invalid when the paste was refused.
  TCellRange Range;
};

TPasteResult PasteToSelection(TWorkbook* AWorkbook, TWorksheet* ASheet, const TGridSelection* ASelection,
                              TQuadrivonPasteMode AMode, TPasteSource& ASource,
                              const TPastePermissions& APermissions = {});

// Adds the picture as a new picture drawing anchored at (ACol, ARow) with its size in pixels at
// 96 DPI, through the undo manager. False without workbook or sheet, for a sheet not in the
// workbook, and for a picture that does not decode or passes the pixel cap.
bool AddPastedPicture(TWorkbook* AWorkbook, TWorksheet* ASheet, int32_t ACol, int32_t ARow,
                      const TPastedPicture& APicture);

}  // namespace Quadrivon::Frontend
