// The assistant's sheet operations: fill, hiding, outline, the delete check and the print area.

#include "Quadrivon.AI.Ops.hpp"

#include <algorithm>
#include <functional>
#include <memory>

#include "Quadrivon.AI.Actions.hpp"
#include "Quadrivon.Comments.hpp"
#include "Quadrivon.ConditionalFormat.hpp"
#include "Quadrivon.DataValidation.hpp"
#include "Quadrivon.Fill.hpp"
#include "Quadrivon.PageSetup.hpp"
#include "Quadrivon.RowColSizing.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

namespace {

// One part of a sheet (its sizing or its page setup) kept whole before and after a change.
template <class TPart>
class TPartSnapshotCommand final : public TSheetUndoCommand {
 public:
  using TAccess = TPart& (*)(TWorksheet&);
  // Both states are whole copies owned by the step. The part itself is reached through the
  // accessor on each run, so no pointer into the sheet is kept between runs.
  TPartSnapshotCommand(TWorkbook* AWorkbook, int32_t ASheetIndex, TAccess AAccess, TPart ABefore, TPart AAfter,
                       std::u16string ADesc)
      : TSheetUndoCommand(AWorkbook, ASheetIndex),
        FAccess(AAccess),
        FBefore(std::move(ABefore)),
        FAfter(std::move(AAfter)),
        FDesc(std::move(ADesc)) {}
  void Execute() override {
    // Serves the first run and a redo alike: it assigns the finished state and does not repeat the
    // change. Without a sheet it does nothing.
    if (TWorksheet* sheet = Sheet()) FAccess(*sheet) = FAfter;
  }
  void Undo() override {
    // Replaces the whole part, so a change made to it outside the undo history after this step is
    // lost here.
    if (TWorksheet* sheet = Sheet()) FAccess(*sheet) = FBefore;
  }
  std::u16string Description() const override { return FDesc; }

 private:
  // A plain function pointer, so an accessor must be a free function such as those below and
  // cannot carry captured state.
  TAccess FAccess;
  TPart FBefore;
  TPart FAfter;
  std::u16string FDesc;
};

// These five accessors name the part of a sheet that a snapshot step saves. A further part needs
// only one more of them to work with RecordPart.
TRowColSizing& SizingOf(TWorksheet& ASheet) { return ASheet.Sizing(); }
TPageSetup& PageSetupOf(TWorksheet& ASheet) { return ASheet.PageSetup(); }
TConditionalFormatList& RulesOf(TWorksheet& ASheet) { return ASheet.ConditionalFormats(); }
TCellCommentList& CommentsOf(TWorksheet& ASheet) { return ASheet.Comments(); }
TDataValidationList& ValidationsOf(TWorksheet& ASheet) { return ASheet.Validations(); }

// A hyperlink change of one cell: the targets before and after, empty for none.
class THyperlinkCommand final : public TSheetUndoCommand {
 public:
  THyperlinkCommand(TWorkbook* AWorkbook, int32_t ASheetIndex, const TCellAddress& AAddress, std::u16string ABefore,
                    std::u16string AAfter)
      : TSheetUndoCommand(AWorkbook, ASheetIndex),
        FAddress(AAddress),
        FBefore(std::move(ABefore)),
        FAfter(std::move(AAfter)) {}
  void Execute() override { Apply(FAfter); }
  void Undo() override { Apply(FBefore); }
  std::u16string Description() const override { return u"Hyperlink"; }

 private:
  // Shared by both directions. An empty target stands for no link and must go to ClearHyperlink,
  // so undoing the first link of a cell removes it again.
  void Apply(const std::u16string& ATarget) const {
    TWorksheet* sheet = Sheet();
    if (!sheet) return;
    if (ATarget.empty()) sheet->ClearHyperlink(FAddress.Col, FAddress.Row);
    else sheet->SetHyperlink(FAddress.Col, FAddress.Row, ATarget);
  }
  TCellAddress FAddress;
  std::u16string FBefore;
  std::u16string FAfter;
};

// Records a link change as one step, or nothing when the target stays the same. A target of blanks
// alone counts as none and removes the link; any other is kept as given, with its outer blanks.
void RecordHyperlink(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet, const TCellAddress& AAddress,
                     std::u16string_view ATarget) {
  std::u16string before;
  // The result is not tested: the text starts out empty, and empty already means that the cell has
  // no link.
  ASheet->FindHyperlink(AAddress.Col, AAddress.Row, before);
  const std::u16string after = TrimBlanks(ATarget).empty() ? std::u16string() : std::u16string(ATarget);
  if (before == after) return;
  AWorkbook->UndoManager().ExecuteCommand(
      std::make_shared<THyperlinkCommand>(AWorkbook, ASheetIndex, AAddress, std::move(before), after));
  AWorkbook->MarkModified();
}
const std::u16string OpsCrLf = u"\r\n";

// Hidden flags or outline levels of a span of rows or columns. The step keeps only the runs of
// positions whose value the change alters, with the value each run had, so its size follows what
// changed, never the sheet's sizing as a whole.
class TAxisValuesCommand final : public TSheetUndoCommand {
 public:
  enum TWhat : uint8_t { awHidden, awLevel };
  // Both ends are included and Value is what the run held before the change. Hiding rows 1 to 6
  // while row 3 is already hidden gives {1, 2, 0} and {4, 6, 0}; row 3 is left out, so undo does
  // not show it.
  struct TRun {
    int32_t First, Last, Value;
  };
  TAxisValuesCommand(TWorkbook* AWorkbook, int32_t ASheetIndex, bool AIsRows, TWhat AWhat, std::vector<TRun> ARuns,
                     int32_t AValue, std::u16string ADesc)
      : TSheetUndoCommand(AWorkbook, ASheetIndex),
        FIsRows(AIsRows),
        FWhat(AWhat),
        FRuns(std::move(ARuns)),
        FValue(AValue),
        FDesc(std::move(ADesc)) {}
  // Every run gets the same new value; the runs differ only in what they held before.
  void Execute() override {
    for (const TRun& run : FRuns) Apply(run.First, run.Last, FValue);
  }
  // Puts back each run's own earlier value, so a span of mixed outline levels returns as it was.
  void Undo() override {
    for (const TRun& run : FRuns) Apply(run.First, run.Last, run.Value);
  }
  std::u16string Description() const override { return FDesc; }
  // Hiding or showing rows writes no cell, only which rows show; columns and outline levels are
  // left to a full recalculation.
  void CollectChangedCells(TChangedCells& AChange) const override {
    if (FIsRows && FWhat == awHidden) AChange.RowsShown = true;
    else AChange.SetEverything();
  }

  // Brings both kinds to one number, hidden flags as 1 or 0 and levels as they are, so that
  // RecordAxisValues can compare and join them in the same way.
  static int32_t ValueAt(const TRowColSizing& ASizing, bool AIsRows, TWhat AWhat, int32_t AAt) {
    if (AWhat == awHidden) return (AIsRows ? ASizing.IsRowHidden(AAt) : ASizing.IsColHidden(AAt)) ? 1 : 0;
    return AIsRows ? ASizing.GetRowOutlineLevel(AAt) : ASizing.GetColOutlineLevel(AAt);
  }

 private:
  // Writes one inclusive run. The kind and the axis together pick one of four setters.
  void Apply(int32_t AFirst, int32_t ALast, int32_t AValue) const {
    TWorksheet* sheet = Sheet();
    if (!sheet) return;
    TRowColSizing& sizing = sheet->Sizing();
    for (int32_t i = AFirst; i <= ALast; ++i) {
      if (FWhat == awHidden) {
        if (FIsRows) sizing.SetRowHidden(i, AValue != 0);
        else sizing.SetColHidden(i, AValue != 0);
      } else if (FIsRows) {
        sizing.SetRowOutlineLevel(i, AValue);
      } else {
        sizing.SetColOutlineLevel(i, AValue);
      }
    }
    // Placed here, not in the caller, so that undo and redo mark the change as well as the first
    // run.
    MarkModified();
  }
  bool FIsRows;
  TWhat FWhat;
  std::vector<TRun> FRuns;
  int32_t FValue;
  std::u16string FDesc;
};

// Sets the value over [AFirst, ALast] as one step holding only the runs it changes; nothing is
// recorded when nothing changes. Setting a value other than the default visits the whole span, so
// the caller keeps that within QuadrivonAIMaxAxisSpan; going back to the default visits only what
// the sizing holds.
void RecordAxisValues(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet, bool AIsRows,
                      TAxisValuesCommand::TWhat AWhat, int32_t AFirst, int32_t ALast, int32_t AValue,
                      std::u16string ADesc) {
  // Collected by reading alone; the sizing changes only when the command runs at the end. That
  // also lets the walk over the stored maps go on undisturbed.
  std::vector<TAxisValuesCommand::TRun> runs;
  const TRowColSizing& sizing = ASheet->Sizing();
  // Must be called with rising positions, because only the last run is looked at for joining. The
  // ordered maps and the counting loop below both meet this.
  const auto visit = [&](int32_t AAt) {
    const int32_t old = TAxisValuesCommand::ValueAt(sizing, AIsRows, AWhat, AAt);
    if (old == AValue) return;
    // A run grows only when the position follows it directly and held the same value. Clearing
    // levels 2, 2, 3 on rows 5 to 7 gives {5, 6, 2} and {7, 7, 3}; joining all three would lose
    // the 3 on undo.
    if (!runs.empty() && runs.back().Last == AAt - 1 && runs.back().Value == old) runs.back().Last = AAt;
    else runs.push_back({AAt, AAt, old});
  };
  // Zero means shown for the hidden flags and no outline for the levels.
  if (AValue == 0) {
    // Back to the default: only the positions the sizing holds can change.
    const auto visitStored = [&](const auto& AMap) {
      // Starts at the first stored position in the span and stops past its end, so showing all
      // rows of a sheet with three hidden ones costs three visits, not one for each row.
      for (auto it = AMap.lower_bound(AFirst); it != AMap.end() && it->first <= ALast; ++it) visit(it->first);
    };
    if (AWhat == TAxisValuesCommand::awHidden) visitStored(AIsRows ? sizing.HiddenRows() : sizing.HiddenCols());
    else visitStored(AIsRows ? sizing.RowOutlineLevels() : sizing.ColOutlineLevels());
  } else {
    for (int32_t i = AFirst; i <= ALast; ++i) visit(i);
  }
  if (runs.empty()) return;
  AWorkbook->UndoManager().ExecuteCommand(std::make_shared<TAxisValuesCommand>(
      AWorkbook, ASheetIndex, AIsRows, AWhat, std::move(runs), AValue, std::move(ADesc)));
  AWorkbook->MarkModified();
}

// Names the tool as the model knows it and gives both the span asked for and the limit, so the
// model can split the call.
std::u16string AxisSpanRefusal(const char* ATool, int64_t ASpan, bool AIsRows) {
  return u"Error: " + Utf8ToUtf16(ATool) + u" covers " + IntToText(ASpan) + (AIsRows ? u" rows" : u" columns") +
         u"; the limit is " + IntToText(QuadrivonAIMaxAxisSpan) + u" per call";
}

// Takes two copies of the part, lets AChange alter the second and gives both to a snapshot step;
// the sheet itself changes only when that step executes. AChange must therefore work on its
// argument and not on the sheet. A step is recorded even if AChange alters nothing, so a caller
// that wants none in that case tests beforehand. AChange has finished when this returns, so the
// lambdas may capture locals by reference.
template <class TPart>
void RecordPart(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet, TPart& (*AAccess)(TWorksheet&),
                std::u16string_view ADesc, const std::function<void(TPart&)>& AChange) {
  TPart before = AAccess(*ASheet);
  TPart after = before;
  AChange(after);
  AWorkbook->UndoManager().ExecuteCommand(std::make_shared<TPartSnapshotCommand<TPart>>(
      AWorkbook, ASheetIndex, AAccess, std::move(before), std::move(after), std::u16string(ADesc)));
  AWorkbook->MarkModified();
}

}  // namespace

// Fills the range from its own edge: the direction decides which single row or column of it is the
// source, and the rest is the target. The size, lock and array formula tests all come before the
// first write.
std::u16string QuadrivonAIFillRange(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                    std::u16string_view ARangeA1, std::u16string_view ADirection) {
  if (!AWorkbook || !ASheet) return u"Error: no sheet";
  TCellRange r;
  if (!QuadrivonAIParseRangeA1(ARangeA1, r)) return u"Error: invalid range";
  // The cast widens the product to 64 bits, which a range of whole columns and rows would need.
  // A1:Y100 has 25 x 100 = 2500 cells and passes; A1:Z100 has 2600 and is refused.
  if (static_cast<int64_t>(r.EndCol - r.StartCol + 1) * (r.EndRow - r.StartRow + 1) > 2500)
    return u"Error: range too large";
  const std::u16string locked = QuadrivonAILockedReason(AWorkbook, ASheet, r);
  if (!locked.empty()) return u"Error: " + locked;
  const std::u16string direction = AsciiLowerCase(TrimBlanks(ADirection));
  // The source shrinks to the edge that the fill starts from. For A1:D3, "right" keeps A1:A3,
  // "left" D1:D3 and "up" A3:D3; any other word, the empty one included, fills down from A1:D1.
  TCellRange source = r;
  if (direction == u"right") source.EndCol = r.StartCol;
  else if (direction == u"left") source.StartCol = r.EndCol;
  else if (direction == u"up") source.StartRow = r.EndRow;
  else source.EndRow = r.StartRow;
  // Asked before the fill, so a range that would cut through an array formula is refused as a
  // whole.
  if (QuadrivonFillCutsArrayFormula(*ASheet, source, r)) return u"Error: " + std::u16string(ArrayPartRefusalMessage);
  if (!QuadrivonApplyFill(AWorkbook, ASheetIndex, ASheet, source, r, true, u"AI fill")) return u"Nothing to fill";
  return u"Filled " + r.ToA1() + u" " + direction;
}

std::u16string QuadrivonAIHideRows(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet, int32_t AStartRow,
                                   int32_t AEndRow, bool AHidden) {
  if (!AWorkbook || !ASheet) return u"Error: no sheet";
  // A reversed pair is put in order first; otherwise the span below would come out negative and
  // nothing would be visited.
  if (AEndRow < AStartRow) std::swap(AStartRow, AEndRow);
  // Brings the ends onto the sheet, so rows 0 to 5 become 1 to 5 and no position outside the sheet
  // reaches the sizing.
  const int32_t first = std::clamp(AStartRow, 1, MaxRows), last = std::clamp(AEndRow, 1, MaxRows);
  // The limit applies to hiding only. Hiding visits every row of the span, while showing visits
  // just the rows stored as hidden.
  if (AHidden && last - first + 1 > QuadrivonAIMaxAxisSpan) return AxisSpanRefusal("hide_rows", last - first + 1, true);
  RecordAxisValues(AWorkbook, ASheetIndex, ASheet, true, TAxisValuesCommand::awHidden, first, last, AHidden ? 1 : 0,
                   AHidden ? u"Hide rows" : u"Unhide rows");
  return std::u16string(AHidden ? u"Hidden" : u"Unhid") + u" rows " + IntToText(AStartRow) + u":" + IntToText(AEndRow);
}

// Works as for rows, with one difference: no span is refused, since after the clamp it holds at
// most MaxColumns columns.
std::u16string QuadrivonAIHideCols(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet, int32_t AStartCol,
                                   int32_t AEndCol, bool AHidden) {
  if (!AWorkbook || !ASheet) return u"Error: no sheet";
  if (AEndCol < AStartCol) std::swap(AStartCol, AEndCol);
  const int32_t first = std::clamp(AStartCol, 1, MaxColumns), last = std::clamp(AEndCol, 1, MaxColumns);
  RecordAxisValues(AWorkbook, ASheetIndex, ASheet, false, TAxisValuesCommand::awHidden, first, last, AHidden ? 1 : 0,
                   AHidden ? u"Hide columns" : u"Unhide columns");
  // The letters are made from the numbers as given, so a start below 1 is raised to column A
  // first.
  return std::u16string(AHidden ? u"Hidden" : u"Unhid") + u" columns " + ColToLetters(std::max(1, AStartCol)) + u":" +
         ColToLetters(std::max(1, AEndCol));
}

std::u16string QuadrivonAISetOutlineLevel(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet, bool AIsRows,
                                          int32_t AStart, int32_t AEnd, int32_t ALevel) {
  if (!AWorkbook || !ASheet) return u"Error: no sheet";
  const int32_t a = std::min(AStart, AEnd), b = std::max(AStart, AEnd);
  // A level outside 0 to 7 is moved to the nearer end, not refused: 9 is stored as 7, and the
  // reply names 7.
  const int32_t level = std::clamp(ALevel, 0, 7);
  const int32_t limit = AIsRows ? MaxRows : MaxColumns;
  const int32_t first = std::clamp(a, 1, limit), last = std::clamp(b, 1, limit);
  // Level 0 goes back to the default and visits only stored levels, so it may cover any span.
  if (level != 0 && last - first + 1 > QuadrivonAIMaxAxisSpan)
    return AxisSpanRefusal("set_outline_level", last - first + 1, AIsRows);
  RecordAxisValues(AWorkbook, ASheetIndex, ASheet, AIsRows, TAxisValuesCommand::awLevel, first, last, level,
                   u"Outline level");
  return u"Set " + std::u16string(AIsRows ? u"rows" : u"columns") + u" " + IntToText(a) + u":" + IntToText(b) +
         u" outline level to " + IntToText(level);
}

// Which rows or columns show is decided inside the sizing, so the runs that change are not known
// here. The step therefore keeps the whole sizing before and after, unlike the hide and level
// operations above.
std::u16string QuadrivonAIShowOutlineLevel(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet, bool AIsRows,
                                           int32_t ALevel) {
  if (!AWorkbook || !ASheet) return u"Error: no sheet";
  RecordPart<TRowColSizing>(AWorkbook, ASheetIndex, ASheet, &SizingOf, u"Show outline level",
                            [&](TRowColSizing& ASizing) {
                              if (AIsRows) ASizing.ShowRowOutlineLevel(ALevel);
                              else ASizing.ShowColOutlineLevel(ALevel);
                            });
  return u"Show " + std::u16string(AIsRows ? u"row" : u"column") + u" outline level " + IntToText(ALevel);
}

// Counts values only: a cell that has just a format is left out, whereas the delete check below
// counts it. A missing sheet gives 0.
int32_t QuadrivonAISheetNonemptyCount(const TWorksheet* ASheet) {
  if (!ASheet) return 0;
  int32_t count = 0;
  ASheet->ForEachCell([&](const TCellAddress&, const TCell& ACell) {
    if (ACell.Value.Kind != cvkEmpty) ++count;
  });
  return count;
}

// Returns true with an empty message when the sheet may go, else false with the reason. It deletes
// nothing. The index is tested before GetSheet uses it.
bool QuadrivonAICheckDeleteSheet(const TWorkbook* AWorkbook, int32_t AIndex, std::u16string& AMsg) {
  AMsg.clear();
  if (!AWorkbook) {
    AMsg = u"Error: no workbook";
    return false;
  }
  if (AIndex < 0 || AIndex >= AWorkbook->SheetCount()) {
    AMsg = u"Error: sheet index out of range";
    return false;
  }
  // A workbook must keep at least one sheet, so even an empty one is refused here when it is the
  // last.
  if (AWorkbook->SheetCount() < 2) {
    AMsg = u"Error: cannot delete the only sheet";
    return false;
  }
  const TWorksheet* sheet = AWorkbook->GetSheet(AIndex);
  // Cells with a value or a format, and every drawing, table, pivot, comment and validation.
  int64_t count = 0;
  // A cell counts once if it has a value, a format override or a style other than 0, so a sheet
  // that is only formatted is not taken for empty.
  sheet->ForEachCell([&](const TCellAddress&, const TCell& ACell) {
    if (ACell.Value.Kind != cvkEmpty || ACell.HasFormatOverride || ACell.StyleIndex != 0) ++count;
  });
  count += sheet->Drawings().Count() + sheet->Tables().Count() + sheet->PivotTables().Count() +
           sheet->Comments().Count() + sheet->Validations().Count();
  // Up to five things in total are let through, so a few leftovers do not block the deletion.
  // Three cells and two comments make 5 and pass; one drawing more makes 6 and is refused.
  if (count < 6) return true;
  AMsg = u"Error: refusing to delete sheet [" + IntToText(AIndex) + u"] \"" + sheet->Name() + u"\" (" +
         IntToText(count) + u" non-empty cells, used ~" + IntToText(sheet->UsedMaxRow()) + u"x" +
         IntToText(sheet->UsedMaxCol()) + u"). Call get_workbook_overview and delete only an empty duplicate sheet.";
  return false;
}

std::u16string QuadrivonAISetPrintArea(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                       std::u16string_view ARangeA1, bool AClear) {
  // The clear flag wins over a range, and a blank range clears as well. A range that cannot be
  // read is refused and leaves the present area alone.
  if (!AWorkbook || !ASheet) return u"Error: no sheet";
  if (!AClear && !TrimBlanks(ARangeA1).empty()) {
    TCellRange r;
    if (!QuadrivonAIParseRangeA1(ARangeA1, r)) return u"Error: invalid range";
    // The page setup is saved whole, so undo brings back the earlier print area, or its absence,
    // without a case for each.
    RecordPart<TPageSetup>(AWorkbook, ASheetIndex, ASheet, &PageSetupOf, u"Set print area",
                           [&](TPageSetup& ASetup) { ASetup.SetPrintArea(r); });
    return u"Set print area to " + std::u16string(ARangeA1);
  }
  RecordPart<TPageSetup>(AWorkbook, ASheetIndex, ASheet, &PageSetupOf, u"Clear print area",
                         [&](TPageSetup& ASetup) { ASetup.ClearPrintArea(); });
  return u"Cleared print area";
}

// ---- conditional formats ----

std::u16string QuadrivonAIAddConditionalFormat(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                               std::u16string_view ARangeA1, std::u16string_view AOperator,
                                               std::u16string_view AFormula1, std::u16string_view AFormula2,
                                               std::u16string_view AFillColor, std::u16string_view AFontColor,
                                               bool ABold, bool AHasBold) {
  if (!AWorkbook || !ASheet) return u"Error: no sheet";
  TCellRange r;
  if (!QuadrivonAIParseRangeA1(ARangeA1, r)) return u"Error: invalid range";
  TConditionalFormatRule rule;
  // The rule gets exactly one range here, though the model allows several, as the listing below
  // shows.
  rule.Ranges.push_back(r);
  rule.Operator_ = ParseCfOperator(AOperator);
  rule.Formula1 = AFormula1;
  rule.Formula2 = AFormula2;
  // Set on every rule made here; in spreadsheet terms, rules of lower priority are not applied to
  // a cell that meets this one.
  rule.StopIfTrue = true;
  uint32_t argb = 0;
  // A colour that cannot be read counts as not given: the part is left out and the call goes on.
  // The same holds for the font colour.
  if (QuadrivonAIParseARGB(AFillColor, argb)) {
    rule.HasFill = true;
    rule.Fill = TCellFillInfo::Solid(TColorRef::FromARGB(argb));
  }
  if (QuadrivonAIParseARGB(AFontColor, argb)) {
    rule.HasFontColor = true;
    rule.FontColor = TColorRef::FromARGB(argb);
  }
  if (AHasBold) {
    rule.HasBold = true;
    rule.Bold = ABold;
  }
  // A rule without any format would have no visible effect, so it gets a solid opaque yellow fill.
  // Bold given as false still counts as a format, and no fill is added then.
  if (!rule.HasFill && !rule.HasFontColor && !rule.HasBold) {
    rule.HasFill = true;
    rule.Fill = TCellFillInfo::Solid(TColorRef::FromARGB(0xFFFFFF00u));
  }
  // The rule is built in full beforehand, and the change only appends it to the copied list.
  RecordPart<TConditionalFormatList>(AWorkbook, ASheetIndex, ASheet, &RulesOf, u"Add conditional format",
                                     [&](TConditionalFormatList& AList) { AList.AddRule(rule); });
  return u"Added conditional format on " + r.ToA1() + u" (" + CfOperatorName(rule.Operator_) + u" " + rule.Formula1 +
         u")";
}

std::u16string QuadrivonAIClearConditionalFormats(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                                  std::u16string_view ARangeA1) {
  if (!AWorkbook || !ASheet) return u"Error: no sheet";
  // Only a blank range clears everything. One that cannot be read is refused below, so a mistyped
  // range never empties the list.
  if (TrimBlanks(ARangeA1).empty()) {
    RecordPart<TConditionalFormatList>(AWorkbook, ASheetIndex, ASheet, &RulesOf, u"Clear conditional formats",
                                       [](TConditionalFormatList& AList) { AList.Clear(); });
    return u"Cleared all conditional formats";
  }
  TCellRange r;
  if (!QuadrivonAIParseRangeA1(ARangeA1, r)) return u"Error: invalid range";
  RecordPart<TConditionalFormatList>(AWorkbook, ASheetIndex, ASheet, &RulesOf, u"Clear conditional formats",
                                     [&](TConditionalFormatList& AList) { AList.ClearOverlapping(r); });
  return u"Cleared conditional formats overlapping " + std::u16string(ARangeA1);
}

std::u16string QuadrivonAIListConditionalFormats(const TWorksheet* ASheet) {
  if (!ASheet) return u"Error: no sheet";
  const TConditionalFormatList& list = ASheet->ConditionalFormats();
  if (list.Count() == 0) return u"No conditional formats";
  std::u16string text;
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TConditionalFormatRule rule = list.GetRule(i);
    std::u16string ranges;
    // The comma goes before each range but the first, so two ranges read "A1:A5,C1:C5".
    for (const TCellRange& range : rule.Ranges) ranges += (ranges.empty() ? u"" : u",") + range.ToA1();
    // The second formula is shown after " .. " only when there is one, as for a rule between two
    // bounds.
    text += u"[" + IntToText(i) + u"] " + ranges + u" " + CfOperatorName(rule.Operator_) + u" " + rule.Formula1 +
            (rule.Formula2.empty() ? u"" : u" .. " + rule.Formula2) + OpsCrLf;
  }
  return text;
}

// ---- comments ----

std::u16string QuadrivonAISetComment(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                     std::u16string_view AAddress, std::u16string_view AText,
                                     std::u16string_view AAuthor) {
  if (!AWorkbook || !ASheet) return u"Error: no sheet";
  TCellAddress addr;
  if (!QuadrivonAIParseCellA1(AAddress, addr)) return u"Error: invalid address";
  // Keeps the sheet's whole comment list before and after, so undo restores an earlier comment on
  // this cell with its author and text.
  RecordPart<TCellCommentList>(AWorkbook, ASheetIndex, ASheet, &CommentsOf, u"Set comment",
                               [&](TCellCommentList& AList) { AList.SetComment(addr.Col, addr.Row, AAuthor, AText); });
  return u"Set comment on " + addr.ToA1();
}

std::u16string QuadrivonAIGetComment(const TWorksheet* ASheet, std::u16string_view AAddress) {
  if (!ASheet) return u"Error: no sheet";
  TCellAddress addr;
  TCellComment comment;
  // An address that cannot be read and a cell without a comment get the same answer. The order
  // matters: TryGet runs only after the parse has filled the address.
  if (!QuadrivonAIParseCellA1(AAddress, addr) || !ASheet->Comments().TryGet(addr.Col, addr.Row, comment))
    return u"No comment at " + std::u16string(AAddress);
  return u"Author: " + comment.Author + OpsCrLf + comment.Text;
}

std::u16string QuadrivonAIClearComment(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                       std::u16string_view AAddress) {
  if (!AWorkbook || !ASheet) return u"Error: no sheet";
  TCellAddress addr;
  if (!QuadrivonAIParseCellA1(AAddress, addr)) return u"Error: invalid address";
  // Tested first because RecordPart would record a step even for a cell without a comment. The
  // reply is the same in both cases.
  if (ASheet->Comments().HasComment(addr.Col, addr.Row))
    RecordPart<TCellCommentList>(AWorkbook, ASheetIndex, ASheet, &CommentsOf, u"Clear comment",
                                 [&](TCellCommentList& AList) { AList.ClearComment(addr.Col, addr.Row); });
  return u"Cleared comment at " + addr.ToA1();
}

std::u16string QuadrivonAIListComments(const TWorksheet* ASheet) {
  if (!ASheet) return u"Error: no sheet";
  const TCellCommentList& list = ASheet->Comments();
  if (list.Count() == 0) return u"No comments";
  std::u16string text;
  // The comments come in the order of the list's keys; nothing sorts them here. A key that yields
  // no comment is passed over.
  for (const std::u16string& key : list.GetKeys()) {
    TCellComment comment;
    if (!list.GetCommentByKey(key, comment)) continue;
    // The key is read as an address and written again, so the listing shows it in the same A1 form
    // as the other replies.
    text += TCellAddress::FromA1(key).ToA1() + u" [" + comment.Author + u"]: " + comment.Text + OpsCrLf;
  }
  return text;
}

// ---- validations ----

std::u16string QuadrivonAIListValidations(const TWorksheet* ASheet) {
  if (!ASheet) return u"Error: no sheet";
  const TDataValidationList& list = ASheet->Validations();
  if (list.Count() == 0) return u"No data validations on the active sheet.";
  std::u16string lines;
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TDataValidationRule rule = list.GetRule(i);
    std::u16string ranges;
    for (const TCellRange& range : rule.Ranges) ranges += (ranges.empty() ? u"" : u",") + range.ToA1();
    // The type is printed as its number in the enumeration, so changing the order of those values
    // would change what the model reads.
    lines += u"[" + IntToText(i) + u"] type=" + IntToText(static_cast<int32_t>(rule.ValidationType)) + u" ranges=" +
             ranges + u" formula1=\"" + rule.Formula1 + u"\" prompt=\"" + rule.Prompt + u"\"" + OpsCrLf;
  }
  return IntToText(list.Count()) + u" validation(s):" + OpsCrLf + lines;
}

std::u16string QuadrivonAISetListValidation(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                            std::u16string_view ARangeA1, std::u16string_view AListOrFormula,
                                            std::u16string_view APrompt, std::u16string_view AError) {
  if (!AWorkbook || !ASheet) return u"Error: no sheet";
  TCellRange r;
  if (!QuadrivonAIParseRangeA1(ARangeA1, r)) return u"Error: invalid range";
  std::u16string list(TrimBlanks(AListOrFormula));
  if (list.empty()) return u"Error: list or formula required";
  // A text with commas is taken as a list of words and put in quotes, the form a literal list has
  // in a rule: Yes,No is stored as "Yes,No". A text that already starts with a quote, contains a
  // sheet reference with "!" or has no comma stays as it is, so =A1:A5 remains a reference.
  if (list.front() != u'"' && list.find(u',') != std::u16string::npos && list.find(u'!') == std::u16string::npos)
    list = u"\"" + list + u"\"";
  TDataValidationRule rule;
  rule.Ranges.push_back(r);
  rule.ValidationType = dvtList;
  rule.Operator_ = dvoBetween;
  rule.Formula1 = list;
  rule.AllowBlank = true;
  rule.PromptTitle = u"Input";
  rule.Prompt = APrompt;
  // The message is switched on only when it has text other than blanks, so no empty box is asked
  // for. The error message below follows the same rule.
  rule.ShowInputMessage = !TrimBlanks(APrompt).empty();
  rule.ErrorTitle = u"Invalid";
  rule.Error = AError;
  rule.ShowErrorMessage = !TrimBlanks(AError).empty();
  // In spreadsheet terms a warning lets the user keep an entry outside the list, where the stop
  // style would reject it.
  rule.ErrorStyle = dvesWarning;
  RecordPart<TDataValidationList>(AWorkbook, ASheetIndex, ASheet, &ValidationsOf, u"Add validation",
                                  [&](TDataValidationList& AList) { AList.AddRule(rule); });
  return u"Added list validation on " + r.ToA1() + u" (" + list + u")";
}

std::u16string QuadrivonAIClearValidations(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                           std::u16string_view ARangeA1) {
  if (!AWorkbook || !ASheet) return u"Error: no sheet";
  // Read before any change, as the reply needs the number after the list has been emptied.
  const int32_t had = ASheet->Validations().Count();
  if (TrimBlanks(ARangeA1).empty()) {
    // With no rules there is nothing to undo, so no step is recorded; the reply then says 0.
    if (had > 0)
      RecordPart<TDataValidationList>(AWorkbook, ASheetIndex, ASheet, &ValidationsOf, u"Clear validations",
                                      [](TDataValidationList& AList) { AList.Clear(); });
    return u"Cleared " + IntToText(had) + u" validation(s)";
  }
  TCellRange r;
  if (!QuadrivonAIParseRangeA1(ARangeA1, r)) return u"Error: invalid range";
  int32_t dropped = 0;
  std::vector<TDataValidationRule> kept;
  for (int32_t i = 0; i < had; ++i) {
    TDataValidationRule rule = ASheet->Validations().GetRule(i);
    // One touching range is enough to drop the whole rule. A rule on A1:A5 and C1:C5 goes entirely
    // when A3 is cleared, so column C loses it too.
    const bool overlaps = std::any_of(rule.Ranges.begin(), rule.Ranges.end(),
                                      [&](const TCellRange& ARange) { return ARange.Intersects(r); });
    if (overlaps) ++dropped;
    else kept.push_back(std::move(rule));
  }
  if (dropped > 0)
    RecordPart<TDataValidationList>(AWorkbook, ASheetIndex, ASheet, &ValidationsOf, u"Clear validations",
                                    [&](TDataValidationList& AList) {
                                      // Works on the copy that RecordPart hands over: it is
                                      // emptied and refilled with the kept rules in their former
                                      // order. The numbers in the listing close up, so a rule
                                      // after a dropped one gets a lower index.
                                      AList.Clear();
                                      for (const TDataValidationRule& rule : kept) AList.AddRule(rule);
                                    });
  return u"Removed " + IntToText(dropped) + u" validation(s) overlapping " + r.ToA1();
}

// ---- hyperlinks ----

std::u16string QuadrivonAISetHyperlink(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                       std::u16string_view AAddress, std::u16string_view ATarget) {
  if (!AWorkbook || !ASheet) return u"Error: no sheet";
  TCellAddress addr;
  if (!QuadrivonAIParseCellA1(AAddress, addr)) return u"Error: invalid address";
  // Does the recording; setting the target that the cell already has leaves no step in the undo
  // history.
  RecordHyperlink(AWorkbook, ASheetIndex, ASheet, addr, ATarget);
  return u"Set hyperlink on " + addr.ToA1() + u" \u2192 " + std::u16string(ATarget);
}

std::u16string QuadrivonAIClearHyperlink(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet,
                                         std::u16string_view AAddress) {
  if (!AWorkbook || !ASheet) return u"Error: no sheet";
  TCellAddress addr;
  if (!QuadrivonAIParseCellA1(AAddress, addr)) return u"Error: invalid address";
  // The empty target means removal. A cell without a link compares equal to it, so no step is
  // recorded.
  RecordHyperlink(AWorkbook, ASheetIndex, ASheet, addr, u"");
  return u"Cleared hyperlink on " + addr.ToA1();
}

}  // namespace Quadrivon
