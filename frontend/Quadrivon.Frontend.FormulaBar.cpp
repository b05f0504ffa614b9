/*
 * Turns the grid's selection into the address box's text, a cell into the formula editor's text,
 * and edited text back into a cell. For a single selected range, SelectionIndicatorText tries
 * defined names first; DefinedNameForRange reads each name's formula through NamedReferenceAsRange
 * and compares ranges. FormulaBarCommitCell needs the text and runs the editor was loaded with,
 * since it decides by comparison whether there is anything to write. No state is held between
 * calls: results go back through return values and reference parameters, and storing the new cell
 * is left to the caller.
 */
#include "Quadrivon.Frontend.FormulaBar.hpp"

#include <algorithm>

#include "Quadrivon.Formula.Compat.hpp"
#include "Quadrivon.Grid.Selection.hpp"
#include "Quadrivon.PageSetup.hpp"
#include "Quadrivon.SheetTable.hpp"

namespace Quadrivon::Frontend {

namespace {

// Both sides are normalized first, so the same block given from opposite corners still compares
// equal.
bool SameRange(const TCellRange& A, const TCellRange& B) noexcept {
  const TCellRange a = A.Normalize(), b = B.Normalize();
  return a.StartCol == b.StartCol && a.StartRow == b.StartRow && a.EndCol == b.EndCol && a.EndRow == b.EndRow;
}

// Folds only A to Z (65 becomes 97); other letters pass unchanged, so names that differ in the
// case of an accented letter do not match.
char16_t LowerAscii(char16_t C) noexcept { return C >= u'A' && C <= u'Z' ? static_cast<char16_t>(C + 32) : C; }

bool EqualsNoCase(std::u16string_view A, std::u16string_view B) noexcept {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (LowerAscii(A[i]) != LowerAscii(B[i])) return false;
  return true;
}

// The result is a view into the caller's text and must not outlive it.
std::u16string_view Trim(std::u16string_view AText) noexcept {
  while (!AText.empty() && (AText.front() == u' ' || AText.front() == u'\t')) AText.remove_prefix(1);
  while (!AText.empty() && (AText.back() == u' ' || AText.back() == u'\t')) AText.remove_suffix(1);
  return AText;
}

// An empty name counts as built in, so it is never offered. "_xlnm." matches as a prefix, the two
// print names only as a whole: "Print_Area2" is an ordinary name.
bool BuiltInName(std::u16string_view AName) noexcept {
  return AName.empty() || (AName.size() >= 6 && EqualsNoCase(AName.substr(0, 6), u"_xlnm.")) ||
         EqualsNoCase(AName, u"Print_Area") || EqualsNoCase(AName, u"Print_Titles");
}

// A range as the address box names it on a sheet that shows R1C1 references: "R2C3",
// "R2C3:R4C5", whole rows "R2" and "R2:R4", whole columns "C3" and "C3:C5".
std::u16string RangeTextR1C1(const TCellRange& ARange) {
  const TCellRange r = ARange.Normalize();
  const auto span = [](char16_t ALetter, int32_t AFrom, int32_t ATo) {
    std::u16string text = ALetter + IntToText(AFrom);
    if (ATo != AFrom) text += u":" + (ALetter + IntToText(ATo));
    return text;
  };
  // The whole sheet is kept out of both short forms and falls through to the two-corner form.
  if (!TGridSelection::IsEntireSheetRange(r) && TGridSelection::IsEntireRowRange(r))
    return span(u'R', r.StartRow, r.EndRow);
  if (!TGridSelection::IsEntireSheetRange(r) && TGridSelection::IsEntireColumnRange(r))
    return span(u'C', r.StartCol, r.EndCol);
  std::u16string text = u"R" + IntToText(r.StartRow) + u"C" + IntToText(r.StartCol);
  if (r.EndRow != r.StartRow || r.EndCol != r.StartCol)
    text += u":R" + IntToText(r.EndRow) + u"C" + IntToText(r.EndCol);
  return text;
}

}  // namespace

// On false, ASheet may already have been cleared, so callers should read the outputs only after
// true.
bool NamedReferenceAsRange(std::u16string_view AText, std::u16string& ASheet, TCellRange& ARange) {
  std::u16string_view view = Trim(AText);
  if (!view.empty() && view.front() == u'=') view = Trim(view.substr(1));
  if (view.empty()) return false;
  std::u16string text(view);
  // Dollar signs are removed only after this branch, so a sheet name that contains one reaches the
  // parser intact.
  if (text.find(u'!') != std::u16string::npos)
    return TPageSetupNamedRangeHelper::TryParseSheetRange(text, ASheet, ARange);
  ASheet.clear();
  text.erase(std::remove(text.begin(), text.end(), u'$'), text.end());
  // "$A$1:$B$2" is "A1:B2" by now and splits at index 2 into A1 and B2; without a colon both
  // corners come from the same text, so "B2" gives B2:B2.
  const size_t colon = text.find(u':');
  const TCellAddress a = TCellAddress::FromA1(colon == std::u16string::npos ? text : text.substr(0, colon));
  const TCellAddress b = TCellAddress::FromA1(colon == std::u16string::npos ? text : text.substr(colon + 1));
  if (!a.IsValid() || !b.IsValid()) return false;
  ARange = TCellRange::Create(a.Col, a.Row, b.Col, b.Row).Normalize();
  return true;
}

bool DefinedNameForRange(const TWorkbook& AWorkbook, std::u16string_view ASheetName, const TCellRange& ARange,
                         std::u16string& AName) {
  for (const auto& [name, formula] : AWorkbook.NamedFormulas()) {
    if (BuiltInName(name)) continue;
    std::u16string sheetName;
    TCellRange range;
    if (!NamedReferenceAsRange(formula, sheetName, range)) continue;
    // A reference without a sheet matches on whichever sheet is asked about.
    if (!sheetName.empty() && !EqualsNoCase(sheetName, ASheetName)) continue;
    if (SameRange(range, ARange)) {
      AName = name;
      return true;
    }
  }
  return false;
}

// A null AWorkbook only skips the defined names; tables and merged areas are still tried.
std::u16string SelectionIndicatorText(const TWorkbook* AWorkbook, const TGridController* AController) {
  if (!AController) return {};
  const TGridSelection& sel = AController->Selection();
  const TCellAddress active = TCellAddress::Create(sel.ActiveCol(), sel.ActiveRow());
  const TWorksheet* shown = AController->ActiveSheet();
  const bool r1c1 = shown && shown->R1C1();
  // A count of zero also ends here, so front() below is reached only with exactly one range.
  if (sel.RangeCount() != 1)
    return r1c1 ? RangeTextR1C1(TCellRange::Create(active.Col, active.Row, active.Col, active.Row)) : active.ToA1();
  const TCellRange range = sel.GetAllRanges().front();
  if (const TWorksheet* sheet = AController->ActiveSheet()) {
    std::u16string name;
    if (AWorkbook && DefinedNameForRange(*AWorkbook, sheet->Name(), range, name)) return name;
    for (const auto& table : sheet->Tables().Items())
      if (table && SameRange(table->Ref(), range))
        return table->DisplayName().empty() ? table->Name() : table->DisplayName();
  }
  // The active cell is grown to its merged area. With B2:C3 merged and exactly selected the box
  // shows B2 (R2C2 in R1C1 mode); an unmerged cell stays one cell and falls to the last line, as
  // does a selection larger than the merge.
  const TCellRange merged =
      AController->ExpandRangeForMerges(TCellRange::Create(active.Col, active.Row, active.Col, active.Row));
  if ((merged.StartCol != merged.EndCol || merged.StartRow != merged.EndRow) && SameRange(merged, range))
    return r1c1 ? RangeTextR1C1(TCellRange::Create(merged.StartCol, merged.StartRow, merged.StartCol, merged.StartRow))
                : TCellAddress::Create(merged.StartCol, merged.StartRow).ToA1();
  return r1c1 ? RangeTextR1C1(range) : TGridSelection::FormatRangeA1(range);
}

std::u16string FormulaBarCellText(const TWorksheet& ASheet, const TCellAddress& AAddress,
                                  const TQuadrivonStyleSheet* AStyles) {
  const TCell cell = ASheet.GetCell(AAddress);
  // R1C1 text is relative to the cell that holds the formula, hence the address passed along.
  if (cell.Value.Kind == cvkFormula)
    return ASheet.R1C1() ? FormulaToR1C1(cell.Value.Formula.View(), AAddress.Col, AAddress.Row)
                         : std::u16string(cell.Value.Formula);
  std::u16string text;
  for (const TRichTextRun& run : cell.RichText) text += run.Text;
  if (text.empty()) text = cell.Value.ToDisplayString();
  if (text.empty()) text = ASheet.GetDisplayText(AAddress, AStyles);
  return text;
}

// ANewCell is left untouched whenever the result is false.
bool FormulaBarCommitCell(const TCell& AOldCell, std::u16string_view AText, const TRichTextRuns& ARuns,
                          bool AHasRichFormatting, std::u16string_view ALoadedText, const TRichTextRuns& ALoadedRuns,
                          const TWorksheet& ASheet, const TQuadrivonStyleSheet* AStyles, const TCellAddress& AAddress,
                          TCell& ANewCell) {
  // Clicked in and out, or typed and taken back: writing would only turn the cell's text into a
  // number or drop its runs.
  if (AText == ALoadedText && ARuns == ALoadedRuns) return false;
  if (AText.size() > TGridController::MaxCellTextLength) return false;
  if (TGridController::ChangesPartOfArray(ASheet, AAddress, AText)) return false;
  // Starting from the old cell keeps everything the steps below do not replace.
  ANewCell = AOldCell;
  // Plain or empty text drops the array area; a formula keeps the one copied from the old cell.
  if (AText.empty() || AText.front() != u'=') ANewCell.ArrayArea = TArrayFormulaArea();
  // An emptied editor empties the cell, and a typed entry takes its format, as in the cell editor.
  if (!AText.empty() && AText.front() == u'=')
    ANewCell.Value = TCellValue::FromFormula(TGridController::CommittedFormulaText(ASheet, AAddress, AText));
  else TGridController::SetEditTextValue(ASheet, AStyles, AAddress, AText, ANewCell);
  // The copied runs must go first: FormulaBarCellText prefers runs to the value, so stale ones
  // would hide the new text.
  ANewCell.RichText.clear();
  if (ANewCell.Value.Kind == cvkText) {
    if (AHasRichFormatting) {
      ANewCell.RichText = ARuns;
    } else if (!AOldCell.RichText.empty()) {
      // Old runs "ab" and "c" survive a commit of "abc" but not of "abd", whose characters they no
      // longer cover.
      std::u16string old;
      for (const TRichTextRun& run : AOldCell.RichText) old += run.Text;
      if (old == AText) ANewCell.RichText = AOldCell.RichText;
    }
  }
  // The copy still carries the result cached for the old content, which does not belong to the new
  // value.
  ANewCell.ClearCachedResult();
  ANewCell.HasCachedValue = false;
  return true;
}

}  // namespace Quadrivon::Frontend
