/*
 * Holds the decisions behind a spreadsheet control's commands as free functions that keep no state
 * between calls. The clear and format functions read a const sheet and return matching before and
 * after lists, and it is up to the caller to put them into an undo step. The sheet, selection,
 * zoom and tip functions likewise only answer a question or return a corrected value.
 * WriteBackCellValue is the exception: it changes the workbook itself, through the undo history
 * when that is enabled and directly otherwise.
 */
#include "Quadrivon.Frontend.Commands.hpp"

#include <algorithm>
#include <cmath>

#include "Quadrivon.FormatSettings.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.Grid.Selection.hpp"
#include "Quadrivon.NameRules.hpp"
#include "Quadrivon.PageSetup.hpp"
#include "Quadrivon.Structure.hpp"
#include "Quadrivon.StyleSheet.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon::Frontend {

// ---- permissions ----

bool EditCommandAllowed(TEditCommand ACommand, const TEditPermissions& P) noexcept {
  // Cut and the pastes need several permissions at once, because one command both uses the
  // clipboard and changes cells. Pasting everything needs content and format permission together,
  // while the partial pastes need just the one they touch.
  switch (ACommand) {
    case ecClearContents:
    case ecClearAll: return P.Content;
    case ecClearFormats: return P.Format;
    case ecInsertCells: return P.Content && P.AllowInsert;
    case ecDeleteCells: return P.Content && P.AllowDelete;
    case ecCopy: return P.AllowCopy;
    case ecCut: return P.AllowCopy && P.Content;
    case ecPasteAll: return P.AllowPaste && P.Content && P.Format;
    case ecPasteValues:
    case ecPasteFormulas: return P.AllowPaste && P.Content;
    case ecPasteFormats: return P.AllowPaste && P.Format;
    case ecMerge:
    case ecFormat: return P.Format;
    case ecValidationPick: return P.Content;
  }
  // Reached only by a value that is none of the enumerators, which is refused.
  return false;
}

// ---- cells of one clear or format step ----

TCellRange CommandExtent(const TCellRange& R, int32_t AUsedMaxCol, int32_t AUsedMaxRow) noexcept {
  // The used extent is held to at least 1, so whole columns on an empty sheet still give one row.
  // With 20 used rows, a whole-column selection becomes rows 1 to 20. The max with the start keeps
  // the end from falling before it.
  TCellRange r = R.Normalize();
  const int32_t usedCol = std::clamp(AUsedMaxCol, 1, MaxColumns);
  const int32_t usedRow = std::clamp(AUsedMaxRow, 1, MaxRows);
  if (TGridSelection::IsEntireColumnRange(r)) r.EndRow = std::max(r.StartRow, usedRow);
  if (TGridSelection::IsEntireRowRange(r)) r.EndCol = std::max(r.StartCol, usedCol);
  return r;
}

namespace {

// Goes row by row with both ends included. The range must be normalised: with an end before its
// start nothing is visited.
template <class TVisit>
void VisitCells(const TCellRange& R, TVisit&& AVisit) {
  for (int32_t row = R.StartRow; row <= R.EndRow; ++row)
    for (int32_t col = R.StartCol; col <= R.EndCol; ++col) AVisit(TCellAddress::Create(col, row));
}

}  // namespace

TCellChanges ClearCellChanges(const TWorksheet& ASheet, const std::vector<TCellRange>& ARanges, bool AContents,
                              bool AFormats) {
  TCellChanges changes;
  // With neither part asked for, Visited stays empty too, so there is nothing to repaint.
  if (!AContents && !AFormats) return changes;
  for (const TCellRange& range : ASheet.RangesFiltersShow(ARanges)) {
    // Past the used extent every cell is already clear.
    const TCellRange r = TGridSelection::ClampToUsed(range, ASheet.UsedMaxCol(), ASheet.UsedMaxRow());
    changes.Visited.push_back(r);
    VisitCells(r, [&](const TCellAddress& AAt) {
      const TCell old = ASheet.GetCell(AAt);
      TCell cell = old;
      bool changed = false;
      // Rich text counts as content by itself, so a cell with an empty value but leftover runs is
      // still cleared and recorded.
      if (AContents && (cell.Value.Kind != cvkEmpty || !cell.RichText.empty())) {
        cell.Value = TCellValue::Empty();
        cell.RichText.clear();
        cell.ClearCachedResult();
        cell.ArrayArea = TArrayFormulaArea();
        changed = true;
      }
      if (AFormats && (cell.HasFormatOverride || cell.StyleIndex != 0)) {
        cell.FormatOverride = TCellFormat::Default();
        cell.HasFormatOverride = false;
        cell.StyleIndex = 0;
        changed = true;
      }
      // A cell that was already clear adds to neither list. Before and After are pushed in pairs,
      // so the same index means the same cell in both.
      if (!changed) return;
      changes.Before.push_back({AAt, old});
      changes.After.push_back({AAt, std::move(cell)});
    });
  }
  return changes;
}

TCellChanges FormatCellChanges(const TWorksheet& ASheet, const TQuadrivonStyleSheet* AStyles,
                               const std::vector<TCellRange>& ARanges, const TCellFormat& AFormat, int32_t AMask) {
  TCellChanges changes;
  for (const TCellRange& range : ARanges) {
    const TCellRange r = CommandExtent(range, ASheet.UsedMaxCol(), ASheet.UsedMaxRow());
    changes.Visited.push_back(r);
    VisitCells(r, [&](const TCellAddress& AAt) {
      const TCell old = ASheet.GetCell(AAt);
      TCell cell = old;
      // The override starts as a full copy of the style's format, so the parts outside the mask
      // keep the look the style gave them. Without a style sheet it starts from the default
      // format.
      if (!cell.HasFormatOverride) {
        cell.FormatOverride = AStyles ? AStyles->GetCellXf(cell.StyleIndex) : TCellFormat::Default();
        cell.HasFormatOverride = true;
      }
      TCellFormat& f = cell.FormatOverride;
      // The bits combine: a mask of 3 (fmFont and fmFill) replaces font and fill and leaves the
      // other three parts as they were.
      if (AMask & fmFont) f.Font = AFormat.Font;
      if (AMask & fmFill) f.Fill = AFormat.Fill;
      if (AMask & fmBorder) f.Border = AFormat.Border;
      if (AMask & fmAlignment) f.Alignment = AFormat.Alignment;
      if (AMask & fmNumberFormat) f.NumberFormat = AFormat.NumberFormat;
      // Nothing is compared with the old cell, so each visited cell is recorded even if its format
      // ends up the same. A cell lying in two ranges is recorded twice with equal contents,
      // because the sheet does not change during the walk.
      changes.Before.push_back({AAt, old});
      changes.After.push_back({AAt, std::move(cell)});
    });
  }
  return changes;
}

// ---- rows and columns ----

TSelectionPlace SelectionAfterInsert(const TSelectionPlace& ASelection, bool AIsRows, int32_t AStart,
                                     int32_t ACount) noexcept {
  if (ACount < 1) return ASelection;
  const int32_t limit = AIsRows ? MaxRows : MaxColumns;
  const int32_t first = std::clamp(AStart, 1, limit);
  // Added in 64 bits, since a large ACount would overflow int32_t before the limit could cut it
  // back. Inserting 3 rows at row 5 gives 5 + 3 - 1 = 7, so the selection becomes rows 5 to 7.
  const int32_t last = static_cast<int32_t>(std::min<int64_t>(int64_t{first} + ACount - 1, limit));
  TSelectionPlace place = ASelection;
  if (AIsRows) {
    place.Range.StartRow = first;
    place.Range.EndRow = last;
    place.ActiveRow = first;
    // std::clamp needs its low bound not above its high one, hence the normalised range. With
    // columns 2 to 4 selected, an active column of 9 is brought to 4.
    place.ActiveCol = std::clamp(ASelection.ActiveCol, place.Range.StartCol, place.Range.EndCol);
  } else {
    place.Range.StartCol = first;
    place.Range.EndCol = last;
    place.ActiveCol = first;
    place.ActiveRow = std::clamp(ASelection.ActiveRow, place.Range.StartRow, place.Range.EndRow);
  }
  return place;
}

// ---- sheets ----

std::u16string NextSheetName(const TWorkbook& AWorkbook) {
  // With three sheets, one of them named "Sheet4", the first try is taken and "Sheet5" is
  // returned. The loop ends because a workbook holds finitely many names.
  for (int64_t n = static_cast<int64_t>(AWorkbook.SheetCount()) + 1;; ++n) {
    std::u16string name = u"Sheet";
    for (const char c : std::to_string(n)) name += static_cast<char16_t>(c);
    if (!AWorkbook.FindSheet(name)) return name;
  }
}

// The checks run from the missing sheet to the name rule to the duplicate, and the first that
// fails gives the text. The sheet's own index is skipped in the duplicate check, so a change of
// case alone passes.
std::u16string SheetRenameFault(const TWorkbook& AWorkbook, int32_t AIndex, std::u16string_view AName) {
  const TWorksheet* sheet = AWorkbook.GetSheet(AIndex);
  if (!sheet) return u"there is no such sheet";
  if (std::u16string breach = SheetNameBreach(AName); !breach.empty()) return breach;
  for (int32_t i = 0; i < AWorkbook.SheetCount(); ++i)
    if (i != AIndex && AWorkbook.FindSheet(AName) == AWorkbook.GetSheet(i)) return u"another sheet has that name";
  return {};
}

bool CanRemoveSheet(const TWorkbook& AWorkbook, int32_t AIndex) noexcept {
  const TWorksheet* sheet = AWorkbook.GetSheet(AIndex);
  if (!sheet || AWorkbook.SheetCount() < 2) return false;
  // A hidden sheet can go while any second sheet exists; a visible one needs another visible
  // sheet. With one visible and one hidden sheet, only the hidden one can be removed.
  return !sheet->IsVisible() || AWorkbook.VisibleSheetCount() > 1;
}

// ---- view and print ----

int32_t ClampZoom(int32_t AValue) noexcept { return std::clamp(AValue, MinZoom, MaxZoom); }
int32_t ClampFrozenRows(int32_t AValue) noexcept { return std::clamp(AValue, 0, MaxRows - 1); }
int32_t ClampFrozenCols(int32_t AValue) noexcept { return std::clamp(AValue, 0, MaxColumns - 1); }

// The result is one continuous range, so it also covers rows scrolled out of sight: rows 50 to 80
// with 2 frozen rows become 1 to 80.
TVisibleRange WidenByFrozenPanes(TVisibleRange R, int32_t AFrozenRows, int32_t AFrozenCols) noexcept {
  if (AFrozenRows > 0) {
    R.StartRow = 1;
    R.EndRow = std::max(R.EndRow, AFrozenRows);
  }
  if (AFrozenCols > 0) {
    R.StartCol = 1;
    R.EndCol = std::max(R.EndCol, AFrozenCols);
  }
  return R;
}

TPrintTitles PrintTitlesFor(const TCellRange& R, int32_t AUsedMaxCol, int32_t AUsedMaxRow) noexcept {
  const TCellRange r = R.Normalize();
  // Tested before the column case, so a selection covering the whole used area sets title rows
  // only. With 6 used columns, columns 1 to 8 of rows 3 and 4 count as a band of rows.
  if (r.StartCol == 1 && r.EndCol >= AUsedMaxCol) return {true, false};
  if (r.StartRow == 1 && r.EndRow >= AUsedMaxRow) return {false, true};
  return {true, true};
}

// ---- the input tip ----

std::u16string InputTipText(const TWorksheet& ASheet, int32_t ACol, int32_t ARow) {
  std::u16string title, prompt;
  // A title without a message gives no tip.
  if (!ASheet.Validations().FindPromptAt(ACol, ARow, title, prompt) || prompt.empty()) return {};
  return title.empty() ? prompt : title + u"\r\n" + prompt;
}

std::vector<std::u16string> WrapText(std::u16string_view AText, int32_t AWidth,
                                     const std::function<int32_t(std::u16string_view)>& AMeasure) {
  std::vector<std::u16string> lines;
  std::size_t start = 0;
  // The comparison includes the end, so empty text gives one empty line and text ending in a line
  // break gives an empty last line.
  while (start <= AText.size()) {
    std::size_t end = AText.find(u'\n', start);
    if (end == std::u16string_view::npos) end = AText.size();
    std::u16string_view paragraph = AText.substr(start, end - start);
    if (!paragraph.empty() && paragraph.back() == u'\r') paragraph.remove_suffix(1);
    std::u16string line;
    std::size_t at = 0;
    while (at < paragraph.size()) {
      std::size_t space = paragraph.find(u' ', at);
      if (space == std::u16string_view::npos) space = paragraph.size();
      const std::u16string_view word = paragraph.substr(at, space - at);
      const std::u16string candidate = line.empty() ? std::u16string(word) : line + u" " + std::u16string(word);
      // The first word of a line is taken unmeasured, so the loop moves on even when a word is too
      // wide. At 10 pixels a character and a width of 50, "ab cd ef" gives "ab cd" and "ef".
      if (!line.empty() && AMeasure(candidate) > AWidth) {
        lines.push_back(line);
        line = std::u16string(word);
      } else {
        line = candidate;
      }
      at = space + 1;
    }
    lines.push_back(line);
    if (end == AText.size()) break;
    start = end + 1;
  }
  return lines;
}

TInputTipPlace PlaceInputTip(float ACellLeft, float ACellTop, float ACellRight, float ACellBottom, int32_t AClientWidth,
                             int32_t AClientHeight, int32_t ATextWidth, int32_t ATextHeight) noexcept {
  TInputTipPlace tip;
  // A text width of 100 gives 118, 20 gives the minimum of 80, and 400 is cut to 280.
  tip.Width = std::min(280, std::max(80, ATextWidth + 18));
  tip.Height = std::max(22, ATextHeight + 14);
  // The size is already filled in here, but Visible stays false and the position stays 0.
  if (ACellBottom < 0 || ACellTop > AClientHeight || ACellRight < 0 || ACellLeft > AClientWidth) return tip;
  int32_t x = static_cast<int32_t>(std::lround(ACellLeft));
  int32_t y = static_cast<int32_t>(std::lround(ACellBottom)) + 2;
  // In a client 500 wide, a tip of 118 at x = 450 would end at 568, past 496, so it moves to 500 -
  // 118 - 4 = 378.
  if (x + tip.Width > AClientWidth - 4) x = std::max(4, AClientWidth - tip.Width - 4);
  if (y + tip.Height > AClientHeight - 4) y = std::max(4, static_cast<int32_t>(std::lround(ACellTop)) - tip.Height - 2);
  tip.Left = std::max(4, x);
  tip.Top = std::max(4, y);
  tip.Visible = true;
  return tip;
}

// The flags are both input and output, so the caller must go on with the changed values. Refused
// contents refuse the whole clear, even where formats would be allowed.
bool ClearPartsAllowed(const TEditPermissions& APermissions, bool& AContents, bool& AFormats) noexcept {
  if (AContents && !APermissions.Content) return false;
  if (AFormats && !APermissions.Format) {
    if (!AContents) return false;
    AFormats = false;
  }
  return AContents || AFormats;
}

void WriteBackCellValue(TWorkbook& AWorkbook, TFormulaEvaluator* AEvaluator, int32_t ASheetIndex,
                        const TCellAddress& AAddress, const TCellValue& AValue, bool AWithinLastStep,
                        bool ARecalculate) {
  TWorksheet* sheet = AWorkbook.GetSheet(ASheetIndex);
  if (!sheet || !AAddress.IsValid()) return;
  TUndoManager& history = AWorkbook.UndoManager();
  const TCell before = sheet->GetCell(AAddress);
  TCell after = before;
  // The rest of the cell, its format included, is carried over from the copy.
  after.Value = AValue;
  after.RichText.clear();
  after.ClearCachedResult();
  if (history.Enabled()) {
    auto store = std::make_shared<TCellEditCommand>(&AWorkbook, ASheetIndex, AAddress, before, after);
    // If the last step cannot take the store, it becomes a step of its own rather than being lost.
    // ARecalculate has no effect on this path.
    if (!AWithinLastStep || !history.AppendToLast(store)) history.ExecuteCommand(store);
    return;
  }
  sheet->SetCell(AAddress, after);
  if (!ARecalculate || !AEvaluator) return;
  // As a commit recalculates: also what reads the cell without a dependency (INDIRECT, names).
  TChangedCells change;
  change.Add(ASheetIndex, AAddress);
  AEvaluator->RecalculateChanged(change);
}

}  // namespace Quadrivon::Frontend
