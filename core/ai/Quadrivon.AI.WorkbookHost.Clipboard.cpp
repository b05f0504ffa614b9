// The headless host's clipboard: copy and cut keep the range's stored cells in process; paste
// writes them at the selection's top-left cell as one undo step (a cut also empties its source
// there, and the clipboard afterwards).

#include <algorithm>
#include <map>

#include "Quadrivon.AI.Actions.hpp"
#include "Quadrivon.AI.WorkbookHost.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Structure.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

namespace {

// Which parts of a copied cell replace those of the target; PastedCell holds the rule for each
// kind.
enum TPasteKind { pkAll, pkValues, pkFormulas, pkFormats };

// Moves a formula by the distance between source and target cell; constants and empty formulas
// come back unchanged.
TCellValue Shifted(const TCellValue& AValue, int32_t ADeltaCol, int32_t ADeltaRow) {
  if (AValue.Kind != cvkFormula || AValue.Formula.empty()) return AValue;
  return TCellValue::FromFormula(OffsetSharedFormula(AValue.Formula.View(), ADeltaCol, ADeltaRow));
}

// The cell a paste of that kind leaves at the target.
TCell PastedCell(const TCell& ASource, const TCell& ATarget, TPasteKind AKind, int32_t ADeltaCol, int32_t ADeltaRow) {
  // Starts from the target cell, so whatever a kind does not assign below stays as it was there.
  TCell cell = ATarget;
  switch (AKind) {
    case pkAll:
      cell = ASource;
      cell.Value = Shifted(ASource.Value, ADeltaCol, ADeltaRow);
      // A cached result belongs to the formula at its old place. It survives only a paste onto the
      // same position, where both deltas are 0.
      if (cell.Value.Kind == cvkFormula && (ADeltaCol != 0 || ADeltaRow != 0)) cell.ClearCachedResult();
      break;
    case pkValues:
      cell.ArrayArea = TArrayFormulaArea();
      // A formula is replaced by its last result, or by an empty value when none was cached.
      cell.Value = ASource.Value.Kind == cvkFormula ? (ASource.HasCachedValue ? ASource.CachedValue : TCellValue())
                                                    : ASource.Value;
      // Text runs describe the source's own text, so a formula's result is pasted without them.
      cell.RichText = ASource.Value.Kind == cvkText ? ASource.RichText : TRichTextRuns();
      cell.ClearCachedResult();
      break;
    // Constants are copied too, not just formulas; the target keeps its style.
    case pkFormulas:
      cell.ArrayArea = ASource.ArrayArea;
      cell.Value = Shifted(ASource.Value, ADeltaCol, ADeltaRow);
      cell.RichText = ASource.RichText;
      cell.ClearCachedResult();
      break;
    case pkFormats:
      cell.StyleIndex = ASource.StyleIndex;
      cell.FormatOverride = ASource.FormatOverride;
      cell.HasFormatOverride = ASource.HasFormatOverride;
      break;
  }
  return cell;
}

}  // namespace

// Counts the hidden rows before ARow by binary search, so HiddenRows must be in ascending order.
// With rows 3 and 5 hidden, row 4 gives 1 and row 6 gives 2.
int32_t TWorkbookAIHost::TClipboard::RowsClosedAbove(int32_t ARow) const noexcept {
  return static_cast<int32_t>(std::lower_bound(HiddenRows.begin(), HiddenRows.end(), ARow) - HiddenRows.begin());
}

TText TWorkbookAIHost::TakeToClipboard(const TText& ARangeA1, bool ACut) {
  TWorksheet* sheet = RequireSheet();
  TCellRange r;
  if (!QuadrivonAIParseRangeA1(ARangeA1, r)) return u"Error: invalid range";
  // Multiplied in 64 bits so that a large range cannot overflow before the comparison. Both
  // refusals come before the clipboard is replaced, so its earlier content survives them.
  if (static_cast<int64_t>(r.Width()) * r.Height() > QuadrivonAIMaxRangeCells) return u"Error: range too large to copy";
  // The copied range becomes the selection, so a paste without selecting elsewhere lands on the
  // source itself.
  SelectRangeA1(ARangeA1);
  FClipboard = TClipboard();
  FClipboard.Valid = true;
  FClipboard.Cut = ACut;
  FClipboard.Sheet = sheet;
  FClipboard.Range = r.Normalize();
  FClipboard.HiddenRows = sheet->FilterHiddenRowsIn(FClipboard.Range);
  // A legacy array formula's block travels with its formula only when the range holds all of it.
  sheet->ForEachCellInRange(r, [&](const TCellAddress& AAddress, const TCell& ACell) {
    // Rows hidden by the filter are left out; a later cut therefore does not empty them either.
    if (std::binary_search(FClipboard.HiddenRows.begin(), FClipboard.HiddenRows.end(), AAddress.Row)) return;
    // Stores a copy of the cell, so edits made to the sheet before the paste do not change what is
    // pasted.
    FClipboard.Cells.push_back({AAddress, ACell});
    TCell& copied = FClipboard.Cells.back().Cell;
    if (const TCellRange block = copied.ArrayArea.At(AAddress.Col, AAddress.Row);
        copied.ArrayArea.IsSet() &&
        !(r.Contains(block.StartCol, block.StartRow) && r.Contains(block.EndCol, block.EndRow)))
      copied.ArrayArea = TArrayFormulaArea();
  });
  return (ACut ? u"Cut " : u"Copied ") + ARangeA1;
}

TText TWorkbookAIHost::CopyRange(const TText& ARangeA1) { return TakeToClipboard(ARangeA1, false); }

// The source cells stay in the sheet until Paste runs. A range that does not parse passes the
// array check here and is refused by TakeToClipboard.
TText TWorkbookAIHost::CutRange(const TText& ARangeA1) {
  if (!AllowEdit()) return u"Error: editing is not allowed";
  TCellRange range;
  if (const TWorksheet* sheet = GetActiveSheet();
      sheet && QuadrivonAIParseRangeA1(ARangeA1, range) && sheet->RangeCutsArrayFormula(range))
    return u"Error: " + std::u16string(ArrayPartRefusalMessage);
  const TText result = TakeToClipboard(ARangeA1, true);
  InvalidateUI();
  return result;
}

// Runs every refusal before building any change, so an error text means that neither the sheet nor
// the clipboard was touched. A mode that is empty or not recognised pastes everything.
TText TWorkbookAIHost::Paste(const TText& AMode) {
  const std::u16string mode = AsciiLowerCase(TrimBlanks(AMode));
  const TPasteKind kind = mode == u"values"                         ? pkValues
                          : mode == u"formulas"                     ? pkFormulas
                          : mode == u"formats" || mode == u"format" ? pkFormats
                                                                    : pkAll;
  if (kind == pkFormats && !AllowFormat()) return u"Error: formatting is not allowed";
  if (kind != pkFormats && !AllowEdit()) return u"Error: editing is not allowed";
  // Valid is separate from having cells: a copied blank range is valid, and pasting it clears the
  // target.
  if (!FClipboard.Valid) return u"Error: nothing to paste";
  TWorksheet* sheet = RequireSheet();
  const int32_t sheetIndex = GetActiveSheetIndex();
  // Only the top-left cell of the selection counts; the pasted size comes from the source.
  const TCellRange selection = TCellRange::FromA1(FSelection).Normalize();
  const int32_t col = std::max(1, selection.StartCol), row = std::max(1, selection.StartRow);
  const TCellRange& source = FClipboard.Range;
  // Hidden rows are closed up, so they shorten the target. A1:B5 with row 3 hidden, pasted at D10,
  // ends at column 4 + 2 - 1 = 5 and row 10 + 5 - 1 - 1 = 13, giving D10:E13.
  const int64_t endCol = int64_t{col} + source.Width() - 1,
                endRow = int64_t{row} + source.Height() - 1 - static_cast<int64_t>(FClipboard.HiddenRows.size());
  if (endCol > MaxColumns || endRow > MaxRows) return u"Error: paste area outside the sheet";
  const TCellRange target = TCellRange::Create(col, row, static_cast<int32_t>(endCol), static_cast<int32_t>(endRow));
  std::u16string locked = QuadrivonAILockedReason(FWorkbook, sheet, target);
  // The cut's sheet may have moved or gone since: it is found again by identity.
  const int32_t cutIndex = FClipboard.Cut ? FWorkbook->IndexOfSheet(FClipboard.Sheet) : -1;
  // A copy passes -1 here. The tests of cutSheet below rely on a null sheet for that index to
  // leave the source alone.
  TWorksheet* cutSheet = FWorkbook->GetSheet(cutIndex);
  if (locked.empty() && cutSheet) locked = QuadrivonAILockedReason(FWorkbook, cutSheet, source);
  if (!locked.empty()) return u"Error: " + locked;
  // Part of a legacy array formula's block is never written on its own, nor emptied by a cut.
  if ((kind != pkFormats && sheet->RangeCutsArrayFormula(target)) ||
      (cutSheet && cutSheet->RangeCutsArrayFormula(source)))
    return u"Error: " + std::u16string(ArrayPartRefusalMessage);

  const int32_t dCol = col - source.StartCol, dRow = row - source.StartRow;
  // Every target position that changes: those with a copied cell and those holding one now.
  std::map<std::pair<int32_t, int32_t>, TCell> pasted;  // (row, col) -> new cell
  for (const TCellSnapshot& s : FClipboard.Cells) {
    // Each row moves up by the hidden rows before it. In the D10 example dRow is 9, so row 2 lands
    // on 11 and row 4, with delta 8, on 12. Formulas shift by the same delta.
    const int32_t rowDelta = dRow - FClipboard.RowsClosedAbove(s.Address.Row);
    pasted[{s.Address.Row + rowDelta, s.Address.Col + dCol}] =
        PastedCell(s.Cell, sheet->GetCellAt(s.Address.Col + dCol, s.Address.Row + rowDelta), kind, dCol, rowDelta);
  }
  // An occupied target cell with no copied counterpart is pasted over with an empty cell: pkAll
  // clears it whole, while pkValues and pkFormulas clear its content and keep its style.
  sheet->ForEachCellInRange(target, [&](const TCellAddress& AAddress, const TCell& ACell) {
    if (!pasted.count({AAddress.Row, AAddress.Col}))
      pasted[{AAddress.Row, AAddress.Col}] = PastedCell(TCell::CreateEmpty(), ACell, kind, dCol, dRow);
  });
  std::vector<TCellSnapshot> before, after;
  // Adds to both lists together, so entries at the same index describe the same cell. Unchanged
  // cells are skipped, and nothing has been written yet, so the old cell is the state that undo
  // must restore.
  auto record = [&](const TWorksheet* ASheet, std::vector<TCellSnapshot>& ABefore, std::vector<TCellSnapshot>& AAfter,
                    const TCellAddress& AAddress, const TCell& ANew) {
    const TCell old = ASheet->GetCell(AAddress);
    if (old == ANew) return;
    ABefore.push_back({AAddress, old});
    AAfter.push_back({AAddress, ANew});
  };
  for (const auto& [pos, cell] : pasted)
    record(sheet, before, after, TCellAddress::Create(pos.second, pos.first), cell);
  std::vector<TCellSnapshot> cutBefore, cutAfter;
  if (cutSheet)
    for (const TCellSnapshot& s : FClipboard.Cells) {
      // A source cell inside the target already has its new content in the lists; emptying it
      // would undo the paste there. Cutting A1:A3 and pasting at A2 empties only A1.
      if (cutSheet == sheet && target.Contains(s.Address.Col, s.Address.Row)) continue;
      // On the same sheet the emptied cells join the paste's own lists; another sheet needs its
      // own command, since each command takes one sheet index.
      record(cutSheet, cutSheet == sheet ? before : cutBefore, cutSheet == sheet ? after : cutAfter, s.Address,
             TCell::CreateEmpty());
    }
  std::vector<IUndoCommandPtr> steps;
  if (!after.empty())
    steps.push_back(
        std::make_shared<TMultiCellEditCommand>(FWorkbook, sheetIndex, std::move(before), std::move(after), u"Paste"));
  if (!cutAfter.empty())
    steps.push_back(std::make_shared<TMultiCellEditCommand>(FWorkbook, cutIndex, std::move(cutBefore),
                                                            std::move(cutAfter), u"Paste"));
  // Two steps are grouped so that a single undo restores both sheets. With no changed cells
  // nothing is executed and the book is not marked modified.
  if (steps.size() == 1) FWorkbook->UndoManager().ExecuteCommand(steps.front());
  else if (steps.size() > 1)
    FWorkbook->UndoManager().ExecuteCommand(QuadrivonAIGroupCommand(std::move(steps), u"Paste"));
  if (!steps.empty()) FWorkbook->MarkModified();
  // A cut can be pasted once, even if no cell changed; a copy stays available for further pastes.
  if (FClipboard.Cut) FClipboard = TClipboard();
  InvalidateUI();
  return u"Pasted (" + (mode.empty() ? std::u16string(u"all") : mode) + u")";
}

}  // namespace Quadrivon
