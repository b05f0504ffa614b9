// The assistant's host over a bare workbook.

#include "Quadrivon.AI.WorkbookHost.hpp"

#include <algorithm>

#include "Quadrivon.AI.Actions.hpp"
#include "Quadrivon.AI.Ops.hpp"
#include "Quadrivon.AI.Context.hpp"
#include "Quadrivon.AI.Tools.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.NameRules.hpp"
#include "Quadrivon.NumberFormat.hpp"
#include "Quadrivon.SheetAPI.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.UndoCommands.Sheets.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

namespace {

// Carries out an assistant's requests on a workbook, mostly on its active sheet: a method tests
// the permissions, hands the work to a shared helper or an undoable command, then recalculates or
// repaints where the change needs it. Refusals come in two forms: methods without a text result
// throw EQuadrivonAIError, while those returning text answer with a string starting with "Error".
// The after-change steps read that prefix to tell failure from success. The options, the text
// selection, the lazily built evaluator and the list of sheets the assistant protected are state
// shared between calls. Undo and redo consult that list before they run a step.
TText BoolText(bool AValue) { return AValue ? u"True" : u"False"; }

}  // namespace

// A null workbook is refused here, so the other methods use FWorkbook without testing it. The
// pointer is kept as given and not copied, so the workbook must stay alive for as long as the host
// is used.
TWorkbookAIHost::TWorkbookAIHost(TWorkbook* AWorkbook) : FWorkbook(AWorkbook) {
  if (!FWorkbook) throw EQuadrivonAIError("no spreadsheet host");
}

// Defaulted here, where the evaluator's header is included, because destroying an object through
// std::unique_ptr needs its complete type.
TWorkbookAIHost::~TWorkbookAIHost() = default;

TWorksheet* TWorkbookAIHost::GetActiveSheet() { return FWorkbook->ActiveSheet(); }
// Gives -1 when there is no active sheet, so callers that need a real index call RequireSheet() as
// well.
int32_t TWorkbookAIHost::GetActiveSheetIndex() { return FWorkbook->ActiveSheet() ? FWorkbook->ActiveSheetIndex() : -1; }
int32_t TWorkbookAIHost::GetSheetCount() { return FWorkbook->SheetCount(); }

// Valid indexes run from 0 to the count less one: with three sheets, 0 to 2 pass while -1 and 3
// throw. Callers may then use GetSheet(AIndex) without their own range test.
void TWorkbookAIHost::RequireSheetAt(int32_t AIndex) const {
  if (AIndex < 0 || AIndex >= FWorkbook->SheetCount()) throw EQuadrivonAIError("sheet index out of range");
}

TText TWorkbookAIHost::GetSheetName(int32_t AIndex) {
  RequireSheetAt(AIndex);
  return FWorkbook->GetSheet(AIndex)->Name();
}

std::vector<TText> TWorkbookAIHost::GetNamedRangeNames() {
  std::vector<TText> names;
  // The map's key is not shown to the caller; NameSpelling turns it into the spelling to display.
  for (const auto& [key, formula] : FWorkbook->NamedFormulas()) names.push_back(FWorkbook->NameSpelling(key));
  return names;
}

TText TWorkbookAIHost::GetNamedRangeFormula(const TText& AName) {
  std::u16string formula;
  // The lookup's success flag is not used, so an unknown name raises no error here.
  // DeleteNamedRange does test the flag and reports such a name.
  FWorkbook->FindNamedFormula(AName, formula);
  return formula;
}

// Permissions: the behaviour options, a read-only host, and a protected active sheet (formatting,
// inserting and deleting; editing stays open for unlocked cells, which the actions check).
bool TWorkbookAIHost::AllowEdit() { return FOptions.AllowEdit && !FOptions.ReadOnly; }
// Without an active sheet the protection test counts as passed, so a true result does not prove
// that a sheet exists. Methods that need one still have to call RequireSheet().
bool TWorkbookAIHost::AllowFormat() {
  const TWorksheet* sheet = GetActiveSheet();
  return FOptions.AllowFormat && !FOptions.ReadOnly && !(sheet && sheet->Protected());
}
bool TWorkbookAIHost::AllowInsert() {
  const TWorksheet* sheet = GetActiveSheet();
  return FOptions.AllowInsert && !FOptions.ReadOnly && !(sheet && sheet->Protected());
}
bool TWorkbookAIHost::AllowDelete() {
  const TWorksheet* sheet = GetActiveSheet();
  return FOptions.AllowDelete && !FOptions.ReadOnly && !(sheet && sheet->Protected());
}

// Turns a missing active sheet into an exception, so the result is never null. Some methods that
// report refusals as text also call it, so their callers must expect an exception as well as an
// "Error" string.
TWorksheet* TWorkbookAIHost::RequireSheet() {
  TWorksheet* sheet = GetActiveSheet();
  if (!sheet) throw EQuadrivonAIError("no active sheet");
  return sheet;
}

void TWorkbookAIHost::SelectRangeA1(const TText& ARangeA1) {
  TCellRange r;
  // Text that does not parse leaves the selection as it was. Otherwise the parsed range is written
  // back through ToA1(), so the stored text is the range's own form and not the caller's spelling.
  if (QuadrivonAIParseRangeA1(ARangeA1, r)) FSelection = r.ToA1();
}

void TWorkbookAIHost::ActivateSheet(int32_t AIndex) {
  RequireSheetAt(AIndex);
  FWorkbook->SetActiveSheetIndex(AIndex);
  // The old selection belonged to the sheet just left, so it starts again at A1.
  FSelection = u"A1";
}

// Has two ways to fail: -1 when the options, the structure protection or the helper refuse, and an
// exception when the name breaks the naming rules. It reads the AllowInsert option and not the
// AllowInsert() method, so a protected active sheet does not prevent adding another sheet.
int32_t TWorkbookAIHost::AddSheet(const TText& AName) {
  if (FOptions.ReadOnly || !FOptions.AllowInsert || FWorkbook->StructureProtected()) return -1;
  std::u16string name(TrimBlanks(AName));
  // A blank name gets a default from the sheet count: with two sheets it becomes "Sheet3". The
  // default then passes through the same name check as a given one.
  if (name.empty()) name = u"Sheet" + IntToText(static_cast<int64_t>(FWorkbook->SheetCount()) + 1);
  const std::u16string breach = SheetNameBreach(name);
  if (!breach.empty()) throw EQuadrivonAIError(SheetNameRefusal(name, breach));
  const int32_t index = QuadrivonAIAddSheet(FWorkbook, name);
  if (index < 0) return -1;
  // The new sheet becomes the active one, which also resets the selection, so later calls that
  // work on the active sheet act on it.
  ActivateSheet(index);
  return index;
}

// The index is tested first, then the permissions, then the name, and only the first failure is
// reported. A read-only host gives the same message as a protected structure.
void TWorkbookAIHost::RenameSheet(int32_t AIndex, const TText& AName) {
  RequireSheetAt(AIndex);
  if (FOptions.ReadOnly || FWorkbook->StructureProtected())
    throw EQuadrivonAIError("the workbook structure is protected");
  const std::u16string name(TrimBlanks(AName));
  if (name.empty()) throw EQuadrivonAIError("sheet name required");
  // The command reports its outcome as a code, and any code but slrNone becomes an exception, so
  // the repaint below is reached only after a successful rename. For a bad name the breach is
  // worked out again, because the code alone does not say which rule was broken.
  switch (ExecuteRenameSheet(FWorkbook, AIndex, name)) {
    case slrNone: break;
    case slrBadName: throw EQuadrivonAIError(SheetNameRefusal(name, SheetNameBreach(name)));
    case slrNameTaken: throw EQuadrivonAIError("a sheet with that name exists");
    case slrStructureProtected: throw EQuadrivonAIError("the workbook structure is protected");
    default: throw EQuadrivonAIError("sheet index out of range");
  }
  InvalidateUI();
}

void TWorkbookAIHost::SetCells(const std::vector<TQuadrivonAICellWrite>& ACells) {
  // AllowEdit() leaves sheet protection out on purpose: unlocked cells on a protected sheet stay
  // editable, so locks have to be judged cell by cell and not at this gate.
  if (!AllowEdit()) throw EQuadrivonAIError("editing is not allowed");
  QuadrivonAISetCellsOnSheet(FWorkbook, RequireSheet(), GetActiveSheetIndex(), ACells);
}

void TWorkbookAIHost::FormatRange(const TText& ARangeA1, const TQuadrivonAIFormatSpec& ASpec) {
  // Reads the options directly and not through AllowFormat(), so the active sheet's protection
  // plays no part in this test.
  if (FOptions.ReadOnly || !FOptions.AllowFormat) throw EQuadrivonAIError("formatting is not allowed");
  QuadrivonAIFormatRangeOnSheet(FWorkbook, GetActiveSheetIndex(), RequireSheet(), ARangeA1, ASpec);
  // Selecting comes after the helper, so if that throws, the selection stays where it was.
  SelectRangeA1(ARangeA1);
  InvalidateUI();
}

void TWorkbookAIHost::ClearRange(const TText& ARangeA1, bool AContents, bool AFormats) {
  if (!AllowEdit()) throw EQuadrivonAIError("editing is not allowed");
  QuadrivonAIClearRangeOnSheet(FWorkbook, GetActiveSheetIndex(), RequireSheet(), ARangeA1, AContents, AFormats);
  SelectRangeA1(ARangeA1);
  InvalidateUI();
}

namespace {

// Shared by the four insert and delete methods, which differ only in the two flags. All tests come
// before the command, so a refused shift leaves neither a change nor an undo step behind.
void Shift(TWorkbook* AWorkbook, int32_t ASheetIndex, bool AIsRows, bool AIsDelete, int32_t AStart, int32_t ACount) {
  const int32_t limit = AIsRows ? MaxRows : MaxColumns;
  // Positions are 1-based: start and count must each lie between 1 and the sheet's limit for that
  // axis. Zero or negative values are refused here, before the count is given a sign below.
  if (AStart < 1 || AStart > limit || ACount < 1 || ACount > limit)
    throw EQuadrivonAIError("invalid row or column span");
  // The sign of the count tells the direction: deleting 3 rows at row 5 asks about -3 at 5,
  // inserting them asks about +3. A shift that would cut through an array formula is refused as a
  // whole.
  if (const TWorksheet* sheet = AWorkbook->GetSheet(ASheetIndex);
      sheet && sheet->ShiftCutsArrayFormula(AIsRows, AStart, AIsDelete ? -ACount : ACount))
    throw EQuadrivonAIError(ArrayPartRefusalMessage);
  // Running the shift through the undo manager makes it one undoable step. The command takes a
  // positive count and a separate delete flag, unlike the signed count of the test above.
  AWorkbook->UndoManager().ExecuteCommand(
      std::make_shared<TRowColShiftCommand>(AWorkbook, ASheetIndex, AIsRows, AIsDelete, AStart, ACount));
  AWorkbook->MarkModified();
}

}  // namespace

void TWorkbookAIHost::InsertRows(int32_t AStartRow, int32_t ACount) {
  if (!AllowInsert()) throw EQuadrivonAIError("inserting is not allowed");
  // Called only for its exception: without an active sheet the index passed to Shift would be -1.
  RequireSheet();
  Shift(FWorkbook, GetActiveSheetIndex(), true, false, AStartRow, ACount);
}
void TWorkbookAIHost::InsertColumns(int32_t AStartCol, int32_t ACount) {
  if (!AllowInsert()) throw EQuadrivonAIError("inserting is not allowed");
  RequireSheet();
  Shift(FWorkbook, GetActiveSheetIndex(), false, false, AStartCol, ACount);
}
void TWorkbookAIHost::DeleteRows(int32_t AStartRow, int32_t ACount) {
  if (!AllowDelete()) throw EQuadrivonAIError("deleting is not allowed");
  RequireSheet();
  Shift(FWorkbook, GetActiveSheetIndex(), true, true, AStartRow, ACount);
}
void TWorkbookAIHost::DeleteColumns(int32_t AStartCol, int32_t ACount) {
  if (!AllowDelete()) throw EQuadrivonAIError("deleting is not allowed");
  RequireSheet();
  Shift(FWorkbook, GetActiveSheetIndex(), false, true, AStartCol, ACount);
}

void TWorkbookAIHost::MergeRange(const TText& ARangeA1) {
  if (FOptions.ReadOnly || !FOptions.AllowFormat) throw EQuadrivonAIError("formatting is not allowed");
  // Merging and unmerging share one helper; the last argument is true to merge and false to
  // unmerge.
  QuadrivonAIMergeRangeOnSheet(FWorkbook, GetActiveSheetIndex(), RequireSheet(), ARangeA1, true);
  SelectRangeA1(ARangeA1);
  InvalidateUI();
}

void TWorkbookAIHost::UnmergeRange(const TText& ARangeA1) {
  if (FOptions.ReadOnly || !FOptions.AllowFormat) throw EQuadrivonAIError("formatting is not allowed");
  QuadrivonAIMergeRangeOnSheet(FWorkbook, GetActiveSheetIndex(), RequireSheet(), ARangeA1, false);
  SelectRangeA1(ARangeA1);
  InvalidateUI();
}

void TWorkbookAIHost::SetNamedRange(const TText& AName, const TText& AFormula) {
  if (FOptions.ReadOnly) throw EQuadrivonAIError("the workbook is read-only");
  // The command hands back the broken rule as text, and an empty text means the name was defined.
  // The rule is then worded for the user together with the trimmed name.
  const std::u16string breach = ExecuteDefineName(FWorkbook, AName, AFormula);
  if (!breach.empty()) throw EQuadrivonAIError(DefinedNameRefusal(TrimBlanks(AName), breach));
}

// ---- charts and drawings ----

TText TWorkbookAIHost::InsertChart(const TText& ATitle, TSheetChartType AChartType, const TText& AValuesFormula,
                                   const TText& ACategoriesFormula, const TText& AAnchorA1, int32_t AWidthCols,
                                   int32_t AHeightRows, bool AIs3D) {
  // From here on refusals are mostly returned as text and not thrown, so the assistant can read
  // them as the answer to its request.
  if (!AllowInsert()) return u"Error: inserting is not allowed";
  const TText result = QuadrivonAIInsertChartOnSheet(FWorkbook, RequireSheet(), ATitle, AChartType, AValuesFormula,
                                                     ACategoriesFormula, AAnchorA1, AWidthCols, AHeightRows, AIs3D);
  // Skips both the recalculation and the repaint if the result starts with "Error".
  AfterCellChange(result, true);
  return result;
}
TText TWorkbookAIHost::DescribeCharts() { return QuadrivonAIDescribeCharts(GetActiveSheet()); }
TText TWorkbookAIHost::ListDrawings() { return QuadrivonAIListDrawings(GetActiveSheet()); }
TText TWorkbookAIHost::DescribeDrawingsSummary() { return QuadrivonAIDescribeDrawingsSummary(GetActiveSheet()); }
TText TWorkbookAIHost::DeleteChartAt(int32_t AChartIndex) {
  if (!AllowDelete()) return u"Error: deleting is not allowed";
  const TText result = QuadrivonAIDeleteChartAt(FWorkbook, GetActiveSheetIndex(), RequireSheet(), AChartIndex);
  // Unlike InsertChart, this repaints whatever the result says and does not recalculate.
  InvalidateUI();
  return result;
}
TText TWorkbookAIHost::DeleteAllCharts() {
  if (!AllowDelete()) return u"Error: deleting is not allowed";
  const TText result = QuadrivonAIDeleteAllCharts(FWorkbook, GetActiveSheetIndex(), RequireSheet());
  InvalidateUI();
  return result;
}
TText TWorkbookAIHost::SetColumnWidths(int32_t AStartCol, int32_t AEndCol, double AWidthChars) {
  if (!AllowFormat()) return u"Error: formatting is not allowed";
  const TText result =
      QuadrivonAISetColumnWidths(FWorkbook, GetActiveSheetIndex(), GetActiveSheet(), AStartCol, AEndCol, AWidthChars);
  InvalidateUI();
  return result;
}

TText TWorkbookAIHost::SetRowHeights(int32_t AStartRow, int32_t AEndRow, double AHeightPt) {
  if (!AllowFormat()) return u"Error: formatting is not allowed";
  const TText result =
      QuadrivonAISetRowHeights(FWorkbook, GetActiveSheetIndex(), GetActiveSheet(), AStartRow, AEndRow, AHeightPt);
  InvalidateUI();
  return result;
}

TText TWorkbookAIHost::AutoFitColumns(int32_t AStartCol, int32_t AEndCol) {
  if (!AllowFormat()) return u"Error: formatting is not allowed";
  const TText result = QuadrivonAIAutoFitColumns(FWorkbook, GetActiveSheetIndex(), GetActiveSheet(),
                                                 &FWorkbook->StyleSheet(), AStartCol, AEndCol, 0, 0);
  InvalidateUI();
  return result;
}

TText TWorkbookAIHost::FreezePanes(int32_t ARows, int32_t ACols) {
  // Only a read-only host refuses this; the AllowFormat option and sheet protection are not
  // consulted here.
  if (FOptions.ReadOnly) return u"Error: the workbook is read-only";
  const TText result = QuadrivonAIFreezePanes(FWorkbook, GetActiveSheetIndex(), GetActiveSheet(), ARows, ACols);
  InvalidateUI();
  return result;
}

TText TWorkbookAIHost::ListTables() { return QuadrivonAIListTables(GetActiveSheet()); }

TText TWorkbookAIHost::CreateTable(const TText& AName, const TText& ARangeA1, bool AHasHeader, bool AShowFilter) {
  if (!AllowFormat()) return u"Error: formatting is not allowed";
  return QuadrivonAICreateTable(FWorkbook, GetActiveSheetIndex(), GetActiveSheet(), AName, ARangeA1, AHasHeader,
                                AShowFilter);
}

TText TWorkbookAIHost::DeleteTable(const TText& AName) {
  if (!AllowDelete()) return u"Error: deleting is not allowed";
  return QuadrivonAIDeleteTable(FWorkbook, GetActiveSheetIndex(), GetActiveSheet(), AName);
}
TText TWorkbookAIHost::InsertPicture(const TText& AFilePath, const TText& AAnchorA1, int32_t AWidthPx,
                                     int32_t AHeightPx) {
  if (!AllowInsert()) return u"Error: inserting is not allowed";
  const TText result = QuadrivonAIInsertPicture(FWorkbook, GetActiveSheet(), AFilePath, AAnchorA1, AWidthPx, AHeightPx);
  InvalidateUI();
  return result;
}
TText TWorkbookAIHost::UpdateChart(int32_t AChartIndex, const TText& ATitle, const TText& AChartTypeName,
                                   const TText& AValuesFormula, const TText& ACategoriesFormula, const TText& AAnchorA1,
                                   int32_t AWidthCols, int32_t AHeightRows, bool AHasTitle, bool AHasType,
                                   bool AHasValues, bool AHasCategories, bool AHasAnchor, bool AHasSize) {
  if (!AllowFormat()) return u"Error: formatting is not allowed";
  const TText result =
      QuadrivonAIUpdateChart(FWorkbook, GetActiveSheetIndex(), RequireSheet(), AChartIndex, ATitle, AChartTypeName,
                             AValuesFormula, ACategoriesFormula, AAnchorA1, AWidthCols, AHeightRows, AHasTitle,
                             AHasType, AHasValues, AHasCategories, AHasAnchor, AHasSize);
  InvalidateUI();
  return result;
}
TText TWorkbookAIHost::SortRange(const TText& ARangeA1, int32_t AKeyCol, bool AAscending, bool AHasHeader) {
  if (!AllowEdit()) return u"Error: editing is not allowed";
  const TText result = QuadrivonAISortRange(FWorkbook, GetActiveSheetIndex(), GetActiveSheet(),
                                            &FWorkbook->StyleSheet(), ARangeA1, AKeyCol, AAscending, AHasHeader);
  // Sorting moves values under formulas that may refer to them, hence the recalculation. False
  // means that no repaint is requested from here, whereas SortRangeKeys passes true.
  AfterCellChange(result, false);
  return result;
}
TText TWorkbookAIHost::FilterColumn(const TText& ARangeA1, int32_t ACol, const TText& AMatch, bool AContains,
                                    bool AMatchCase) {
  if (!AllowFormat()) return u"Error: formatting is not allowed";
  const TText result = QuadrivonAIFilterColumn(FWorkbook, GetActiveSheetIndex(), GetActiveSheet(),
                                               &FWorkbook->StyleSheet(), ARangeA1, ACol, AMatch, AContains, AMatchCase);
  // A filter changes which rows are visible, not what the cells hold. Results such as that of
  // SUBTOTAL can depend on visibility, so this takes the rows-shown path and not AfterCellChange.
  AfterRowsShownChange(result);
  return result;
}
TText TWorkbookAIHost::ClearRowFilter() {
  if (!AllowFormat()) return u"Error: formatting is not allowed";
  const TText result = QuadrivonAIClearRowFilter(FWorkbook, GetActiveSheetIndex(), GetActiveSheet());
  AfterRowsShownChange(result);
  return result;
}
TText TWorkbookAIHost::FindCells(const TText& AText, const TText& ARangeA1, bool AMatchCase, bool ASearchFormulas) {
  return QuadrivonAIFindCells(GetActiveSheet(), &FWorkbook->StyleSheet(), AText, ARangeA1, AMatchCase, ASearchFormulas);
}
TText TWorkbookAIHost::ReplaceCells(const TText& AFind, const TText& AReplace, const TText& ARangeA1, bool AMatchCase,
                                    bool ASearchFormulas) {
  if (!AllowEdit()) return u"Error: editing is not allowed";
  const TText result =
      QuadrivonAIReplaceCells(FWorkbook, GetActiveSheetIndex(), RequireSheet(), &FWorkbook->StyleSheet(), AFind,
                              AReplace, ARangeA1, AMatchCase, ASearchFormulas);
  AfterCellChange(result, true);
  return result;
}

TText TWorkbookAIHost::SetZoom(int32_t APercent) {
  // Limits the zoom to 10 to 400 percent: 5 becomes 10, 1000 becomes 400, and 125 stays as it is.
  const int32_t zoom = APercent < 10 ? 10 : APercent > 400 ? 400 : APercent;
  if (FOptions.ReadOnly) return u"Error: the workbook is read-only";
  // The command takes a full set of settings, so the current ones are read first and one field is
  // changed. Starting from a fresh set would overwrite the sheet's other settings.
  TSheetSettings settings = TSheetSettings::Of(*RequireSheet());
  settings.Zoom = zoom;
  ExecuteSheetSettings(FWorkbook, GetActiveSheetIndex(), settings, u"Zoom");
  InvalidateUI();
  // The reply reads the zoom back from the sheet, so it states the value now in force and not the
  // one requested.
  return u"Zoom set to " + IntToText(GetActiveSheet()->Zoom()) + u"%";
}

TText TWorkbookAIHost::SetSheetRtl(bool ARtl) {
  if (!AllowFormat()) return u"Error: formatting is not allowed";
  TSheetSettings settings = TSheetSettings::Of(*RequireSheet());
  settings.RightToLeft = ARtl;
  ExecuteSheetSettings(FWorkbook, GetActiveSheetIndex(), settings, u"Sheet direction");
  InvalidateUI();
  return u"Sheet RTL=" + BoolText(ARtl);
}
// Each value comes with a flag saying whether it was given. With only AHasGrid set and AGridLines
// false, the grid lines go off while headers, formulas and zeros keep their current state.
TText TWorkbookAIHost::SetViewFlags(bool AGridLines, bool AHeaders, bool AFormulas, bool AZeros, bool AHasGrid,
                                    bool AHasHeaders, bool AHasFormulas, bool AHasZeros) {
  if (!AllowFormat()) return u"Error: formatting is not allowed";
  TWorksheet* sheet = RequireSheet();
  TSheetSettings settings = TSheetSettings::Of(*sheet);
  if (AHasGrid) settings.ShowGridLines = AGridLines;
  if (AHasHeaders) settings.ShowHeaders = AHeaders;
  if (AHasFormulas) settings.ShowFormulas = AFormulas;
  if (AHasZeros) settings.ShowZeros = AZeros;
  ExecuteSheetSettings(FWorkbook, GetActiveSheetIndex(), settings, u"Sheet view");
  InvalidateUI();
  // Reports all four flags as the sheet now holds them, including those the caller left alone.
  return u"View flags grid=" + BoolText(sheet->ShowGridLines()) + u" headers=" + BoolText(sheet->ShowHeaders()) +
         u" formulas=" + BoolText(sheet->ShowFormulas()) + u" zeros=" + BoolText(sheet->ShowZeros());
}
TText TWorkbookAIHost::DeleteSheet(int32_t AIndex) {
  // AllowDelete() looks at the active sheet, so protection there refuses the deletion even when
  // AIndex names another sheet.
  if (!AllowDelete()) return u"Error: deleting is not allowed";
  if (FWorkbook->StructureProtected()) return u"Error: the workbook structure is protected";
  std::u16string message;
  // The check fills in the message itself, and that text goes back to the caller unchanged.
  if (!QuadrivonAICheckDeleteSheet(FWorkbook, AIndex, message)) return message;
  // The name is copied before the removal, because afterwards AIndex no longer refers to this
  // sheet and the reply still needs it.
  const std::u16string name = FWorkbook->GetSheet(AIndex)->Name();
  if (ExecuteRemoveSheet(FWorkbook, AIndex) != slrNone) return u"Error: cannot delete sheet";
  // The active sheet may be another one after the removal, so the selection goes back to A1.
  FSelection = u"A1";
  InvalidateUI();
  return u"Deleted sheet [" + IntToText(AIndex) + u"] " + QuadrivonAIQuoteData(name);
}
TText TWorkbookAIHost::MoveSheet(int32_t AFromIndex, int32_t AToIndex) {
  if (FOptions.ReadOnly) return u"Error: the workbook is read-only";
  const TText result = QuadrivonAIMoveSheet(FWorkbook, AFromIndex, AToIndex);
  InvalidateUI();
  return result;
}
TText TWorkbookAIHost::DuplicateSheet(int32_t AIndex, const TText& ANewName) {
  if (FOptions.ReadOnly || !FOptions.AllowInsert) return u"Error: inserting is not allowed";
  const std::u16string name(TrimBlanks(ANewName));
  // Only a name that was given is checked; a blank one goes on to the helper. Unlike AddSheet, a
  // name that breaks the rules is returned as text and not thrown.
  if (!name.empty()) {
    const std::u16string breach = SheetNameBreach(name);
    if (!breach.empty()) return u"Error: " + SheetNameRefusal(name, breach);
  }
  const TText result = QuadrivonAIDuplicateSheet(FWorkbook, AIndex, ANewName);
  InvalidateUI();
  return result;
}
TText TWorkbookAIHost::FillRange(const TText& ARangeA1, const TText& ADirection) {
  if (!AllowEdit()) return u"Error: editing is not allowed";
  const TText result = QuadrivonAIFillRange(FWorkbook, GetActiveSheetIndex(), GetActiveSheet(), ARangeA1, ADirection);
  AfterCellChange(result, false);
  return result;
}
TText TWorkbookAIHost::HideRows(int32_t AStartRow, int32_t AEndRow, bool AHidden) {
  if (!AllowFormat()) return u"Error: formatting is not allowed";
  const TText result =
      QuadrivonAIHideRows(FWorkbook, GetActiveSheetIndex(), GetActiveSheet(), AStartRow, AEndRow, AHidden);
  // Formula results can depend on hidden rows, so hiding them recalculates just as filtering does.
  // HideColumns has no such step.
  AfterRowsShownChange(result);
  return result;
}
TText TWorkbookAIHost::HideColumns(int32_t AStartCol, int32_t AEndCol, bool AHidden) {
  if (!AllowFormat()) return u"Error: formatting is not allowed";
  return QuadrivonAIHideCols(FWorkbook, GetActiveSheetIndex(), GetActiveSheet(), AStartCol, AEndCol, AHidden);
}
TText TWorkbookAIHost::SetOutlineLevel(bool AIsRows, int32_t AStart, int32_t AEnd, int32_t ALevel) {
  if (!AllowFormat()) return u"Error: formatting is not allowed";
  return QuadrivonAISetOutlineLevel(FWorkbook, GetActiveSheetIndex(), GetActiveSheet(), AIsRows, AStart, AEnd, ALevel);
}
TText TWorkbookAIHost::ShowOutlineLevel(bool AIsRows, int32_t ALevel) {
  if (!AllowFormat()) return u"Error: formatting is not allowed";
  return QuadrivonAIShowOutlineLevel(FWorkbook, GetActiveSheetIndex(), GetActiveSheet(), AIsRows, ALevel);
}
TText TWorkbookAIHost::ListValidations() { return QuadrivonAIListValidations(GetActiveSheet()); }

TText TWorkbookAIHost::SetListValidation(const TText& ARangeA1, const TText& AListOrFormula, const TText& APrompt,
                                         const TText& AError) {
  if (!AllowFormat()) return u"Error: formatting is not allowed";
  return QuadrivonAISetListValidation(FWorkbook, GetActiveSheetIndex(), GetActiveSheet(), ARangeA1, AListOrFormula,
                                      APrompt, AError);
}

TText TWorkbookAIHost::ClearValidations(const TText& ARangeA1) {
  if (!AllowFormat()) return u"Error: formatting is not allowed";
  return QuadrivonAIClearValidations(FWorkbook, GetActiveSheetIndex(), GetActiveSheet(), ARangeA1);
}

TText TWorkbookAIHost::SetHyperlink(const TText& AAddress, const TText& ATarget) {
  if (!AllowEdit()) return u"Error: editing is not allowed";
  // AllowEdit() does not cover locked cells, so the lock is tested here on a range one cell wide
  // and high. An address that does not parse skips this test and goes to the helper as written.
  if (TCellAddress addr; QuadrivonAIParseCellA1(AAddress, addr)) {
    const std::u16string locked = QuadrivonAILockedReason(FWorkbook, GetActiveSheet(),
                                                          TCellRange::Create(addr.Col, addr.Row, addr.Col, addr.Row));
    if (!locked.empty()) return u"Error: " + locked;
  }
  return QuadrivonAISetHyperlink(FWorkbook, GetActiveSheetIndex(), GetActiveSheet(), AAddress, ATarget);
}

TText TWorkbookAIHost::ClearHyperlink(const TText& AAddress) {
  if (!AllowEdit()) return u"Error: editing is not allowed";
  if (TCellAddress addr; QuadrivonAIParseCellA1(AAddress, addr)) {
    const std::u16string locked = QuadrivonAILockedReason(FWorkbook, GetActiveSheet(),
                                                          TCellRange::Create(addr.Col, addr.Row, addr.Col, addr.Row));
    if (!locked.empty()) return u"Error: " + locked;
  }
  return QuadrivonAIClearHyperlink(FWorkbook, GetActiveSheetIndex(), GetActiveSheet(), AAddress);
}

// Nothing is displayed or printed by this host: the request is noted in FPrintLog and the reply is
// a fixed text. PrintSheet works the same way, with a separate entry for the dialog.
TText TWorkbookAIHost::PrintPreview() {
  FPrintLog.push_back(u"preview");
  return u"Opened print preview";
}

TText TWorkbookAIHost::PrintSheet(bool AShowDialog) {
  FPrintLog.push_back(AShowDialog ? u"print with dialog" : u"print");
  return u"Print started";
}

TText TWorkbookAIHost::SetPrintArea(const TText& ARangeA1, bool AClear) {
  if (FOptions.ReadOnly) return u"Error: the workbook is read-only";
  return QuadrivonAISetPrintArea(FWorkbook, GetActiveSheetIndex(), GetActiveSheet(), ARangeA1, AClear);
}
TText TWorkbookAIHost::ListNamedRanges() { return QuadrivonAIListNamedRanges(this); }

TText TWorkbookAIHost::DeleteNamedRange(const TText& AName) {
  std::u16string formula;
  // The lookup comes before the read-only test, so an unknown name is reported as not found even
  // on a read-only host.
  if (!FWorkbook->FindNamedFormula(AName, formula)) return u"Error: named range not found: " + AName;
  if (FOptions.ReadOnly) return u"Error: the workbook is read-only";
  ExecuteRemoveName(FWorkbook, AName);
  return u"Deleted named range " + AName;
}

// Decides whether the next undo or redo step may run, and returns an empty text if it may. It
// works in two passes: the first finds the protections the step would lift, the second tests what
// the step writes, leaving out the sheets whose protection may be lifted. The step is only asked
// what it would do; nothing runs here.
TText TWorkbookAIHost::HistoryStepRefusal(bool AUndo) const {
  if (FOptions.ReadOnly) return u"Error: the workbook is read-only";
  const TUndoManager& history = FWorkbook->UndoManager();
  const IUndoCommand* step = AUndo ? history.NextUndo() : history.NextRedo();
  // With no step waiting there is nothing to refuse; UndoEdit and RedoEdit have already answered
  // that case themselves.
  if (!step) return {};
  // A protection the run lifts: the assistant's own may go, the user's stays until the user lifts it.
  std::vector<TProtectionChange> protections;
  step->CollectProtectionChanges(protections);
  std::vector<int32_t> lifted;
  for (const TProtectionChange& change : protections) {
    const TWorksheet* sheet = FWorkbook->GetSheet(change.Sheet);
    // ProtectedAfter describes the sheet after the step ran forwards, so undo has to turn it
    // round. Undoing a step that protected a sheet leaves it unprotected, while undoing one that
    // unprotected it leaves it protected.
    const bool protectedAfterRun = AUndo ? !change.ProtectedAfter : change.ProtectedAfter;
    // Only a sheet that is protected now and would be unprotected afterwards counts as lifted; a
    // missing sheet or one that stays protected is passed over.
    if (!sheet || !sheet->Protected() || protectedAfterRun) continue;
    // The list holds serials and not indexes, since an index can mean a different sheet once
    // sheets are moved or removed.
    if (std::find(FProtectedByAssistant.begin(), FProtectedByAssistant.end(), sheet->Serial()) ==
        FProtectedByAssistant.end())
      return u"Error: the step lifts the protection the user set on sheet " + QuadrivonAIQuoteData(sheet->Name()) +
             u"; only the user can lift it";
    // Take undoing the assistant's own protection of sheet 2: the undo leaves it unprotected and
    // its serial is in the list, so 2 is noted here. The second pass then does not refuse the step
    // for writing to sheet 2.
    lifted.push_back(change.Sheet);
  }
  // What the run writes, judged by the protection in force now.
  const auto guarded = [&](int32_t AIndex) -> const TWorksheet* {
    // Returns the sheet only if its protection still counts against the step; null means
    // unprotected, missing, or already accepted as lifted.
    const TWorksheet* sheet = FWorkbook->GetSheet(AIndex);
    if (!sheet || !sheet->Protected() || std::find(lifted.begin(), lifted.end(), AIndex) != lifted.end())
      return nullptr;
    return sheet;
  };
  TProtectedWrites writes;
  step->CollectProtectedWrites(writes);
  // A write that concerns a whole sheet is refused on any guarded sheet, without looking at single
  // cells.
  for (const int32_t index : writes.WholeSheets)
    if (const TWorksheet* sheet = guarded(index))
      return u"Error: the step changes the protected sheet " + QuadrivonAIQuoteData(sheet->Name());
  // Single cells are judged more finely: on a guarded sheet only a locked cell stops the step, so
  // edits to unlocked cells can still be undone. The first locked cell found ends the search and
  // is named in the answer.
  for (const TChangedCells::TCell& cell : writes.Cells)
    if (const TWorksheet* sheet = guarded(cell.Sheet);
        sheet && !QuadrivonAILockedReason(FWorkbook, sheet, TCellRange::Create(cell.Address.Col, cell.Address.Row, cell.Address.Col, cell.Address.Row)).empty())
      return u"Error: the step changes the protected sheet " + QuadrivonAIQuoteData(sheet->Name()) + u" (cell " +
             cell.Address.ToA1() + u" is locked)";
  return {};
}

// Stores the sheet's serial once, so protecting the same sheet repeatedly does not lengthen the
// list. HistoryStepRefusal reads it to tell the assistant's protection from the user's.
void TWorkbookAIHost::NoteProtectedByAssistant(const TWorksheet& ASheet) {
  if (std::find(FProtectedByAssistant.begin(), FProtectedByAssistant.end(), ASheet.Serial()) ==
      FProtectedByAssistant.end())
    FProtectedByAssistant.push_back(ASheet.Serial());
}

TText TWorkbookAIHost::UndoEdit() {
  TUndoManager& undo = FWorkbook->UndoManager();
  if (!undo.CanUndo()) return u"Nothing to undo";
  // This must come before Undo(), because the check looks at the step that is next in line and at
  // the protection in force before it runs.
  if (const TText refusal = HistoryStepRefusal(true); !refusal.empty()) return refusal;
  undo.Undo();
  InvalidateUI();
  return u"Undid last edit";
}

TText TWorkbookAIHost::RedoEdit() {
  TUndoManager& undo = FWorkbook->UndoManager();
  if (!undo.CanRedo()) return u"Nothing to redo";
  // The same check as for undo, but false makes it look at the next redo step and take that step's
  // protection state as recorded, without turning it round.
  if (const TText refusal = HistoryStepRefusal(false); !refusal.empty()) return refusal;
  undo.Redo();
  InvalidateUI();
  return u"Redid last edit";
}

TText TWorkbookAIHost::ProtectSheet(bool AProtect) {
  if (FOptions.ReadOnly) return u"Error: the workbook is read-only";
  TSheetSettings settings = TSheetSettings::Of(*RequireSheet());
  settings.Protected = AProtect;
  ExecuteSheetSettings(FWorkbook, GetActiveSheetIndex(), settings, AProtect ? u"Protect sheet" : u"Unprotect sheet");
  // Recorded only after the command has run, so an exception from it leaves no entry for a
  // protection that was never set.
  if (AProtect) NoteProtectedByAssistant(*RequireSheet());
  return AProtect ? u"Sheet protected" : u"Sheet unprotected";
}

// Works out a formula without writing it to a cell. The input "1+1" becomes "=1+1", and the reply
// reads "Evaluated =1+1 => 2". Blank input is refused before front() is called, which is undefined
// on an empty string.
TText TWorkbookAIHost::EvaluateFormula(const TText& AFormula) {
  std::u16string formula(TrimBlanks(AFormula));
  if (formula.empty()) return u"Error: formula required";
  if (formula.front() != u'=') formula.insert(formula.begin(), u'=');
  // The evaluator is built on first use and kept, and the recalculation methods below share the
  // same one.
  if (!FEvaluator) FEvaluator = std::make_unique<TFormulaEvaluator>(FWorkbook);
  const TCellValue value = FEvaluator->Evaluate(formula, GetActiveSheetIndex());
  const std::u16string shown = FormatCellValue(value, u"General");
  // Only text results are quoted as data, so that words taken from cells stand apart from the
  // reply's own wording; numbers and other kinds are shown as formatted.
  return u"Evaluated " + formula + u" => " + (value.Kind == cvkText ? QuadrivonAIQuoteData(shown) : shown);
}
TText TWorkbookAIHost::ListFormulaErrors(const TText& ARangeA1) {
  return QuadrivonAIListFormulaErrors(GetActiveSheet(), &FWorkbook->StyleSheet(), ARangeA1);
}
TText TWorkbookAIHost::ListPictures() { return QuadrivonAIListPictures(GetActiveSheet()); }
TText TWorkbookAIHost::DeletePicture(int32_t APictureIndex) {
  if (!AllowDelete()) return u"Error: deleting is not allowed";
  const TText result = QuadrivonAIDeletePicture(FWorkbook, GetActiveSheetIndex(), GetActiveSheet(), APictureIndex);
  InvalidateUI();
  return result;
}
TText TWorkbookAIHost::SetChartLegend(int32_t AChartIndex, bool AShow, const TText& APosName, bool AHasShow,
                                      bool AHasPos) {
  if (!AllowFormat()) return u"Error: formatting is not allowed";
  const TText result = QuadrivonAISetChartLegend(FWorkbook, GetActiveSheetIndex(), GetActiveSheet(), AChartIndex, AShow,
                                                 APosName, AHasShow, AHasPos);
  InvalidateUI();
  return result;
}
TText TWorkbookAIHost::AddConditionalFormat(const TText& ARangeA1, const TText& AOperator, const TText& AFormula1,
                                            const TText& AFormula2, const TText& AFillColor, const TText& AFontColor,
                                            bool ABold, bool AHasBold) {
  if (!AllowFormat()) return u"Error: formatting is not allowed";
  const TText result =
      QuadrivonAIAddConditionalFormat(FWorkbook, GetActiveSheetIndex(), GetActiveSheet(), ARangeA1, AOperator,
                                      AFormula1, AFormula2, AFillColor, AFontColor, ABold, AHasBold);
  InvalidateUI();
  return result;
}

TText TWorkbookAIHost::ClearConditionalFormats(const TText& ARangeA1) {
  if (!AllowFormat()) return u"Error: formatting is not allowed";
  const TText result = QuadrivonAIClearConditionalFormats(FWorkbook, GetActiveSheetIndex(), GetActiveSheet(), ARangeA1);
  InvalidateUI();
  return result;
}

TText TWorkbookAIHost::ListConditionalFormats() { return QuadrivonAIListConditionalFormats(GetActiveSheet()); }

TText TWorkbookAIHost::SetCellComment(const TText& AAddress, const TText& AText, const TText& AAuthor) {
  // AllowEdit() ignores sheet protection, so it is added here: comments on a protected sheet are
  // refused even for unlocked cells.
  if (!AllowEdit() || (GetActiveSheet() && GetActiveSheet()->Protected())) return u"Error: editing is not allowed";
  const TText result =
      QuadrivonAISetComment(FWorkbook, GetActiveSheetIndex(), GetActiveSheet(), AAddress, AText, AAuthor);
  InvalidateUI();
  return result;
}

TText TWorkbookAIHost::GetCellComment(const TText& AAddress) {
  return QuadrivonAIGetComment(GetActiveSheet(), AAddress);
}

TText TWorkbookAIHost::ClearCellComment(const TText& AAddress) {
  if (!AllowEdit() || (GetActiveSheet() && GetActiveSheet()->Protected())) return u"Error: editing is not allowed";
  const TText result = QuadrivonAIClearComment(FWorkbook, GetActiveSheetIndex(), GetActiveSheet(), AAddress);
  InvalidateUI();
  return result;
}

TText TWorkbookAIHost::ListCellComments() { return QuadrivonAIListComments(GetActiveSheet()); }
TText TWorkbookAIHost::SetAutoFilter(const TText& ARangeA1) {
  if (!AllowFormat()) return u"Error: formatting is not allowed";
  const TText result =
      QuadrivonAISetAutoFilter(FWorkbook, GetActiveSheetIndex(), GetActiveSheet(), &FWorkbook->StyleSheet(), ARangeA1);
  AfterRowsShownChange(result);
  return result;
}
TText TWorkbookAIHost::ClearAutoFilter() {
  if (!AllowFormat()) return u"Error: formatting is not allowed";
  const TText result = QuadrivonAIClearAutoFilter(FWorkbook, GetActiveSheetIndex(), GetActiveSheet());
  AfterRowsShownChange(result);
  return result;
}
TText TWorkbookAIHost::SetAutoFilterColumn(int32_t ACol, const TText& AMatch, const TText& AValuesCsv, bool AContains,
                                           bool AMatchCase) {
  if (!AllowFormat()) return u"Error: formatting is not allowed";
  const TText result =
      QuadrivonAISetAutoFilterColumn(FWorkbook, GetActiveSheetIndex(), GetActiveSheet(), &FWorkbook->StyleSheet(), ACol,
                                     AMatch, AValuesCsv, AContains, AMatchCase);
  AfterRowsShownChange(result);
  return result;
}
TText TWorkbookAIHost::SortRangeKeys(const TText& ARangeA1, const TText& AKeysJson, bool AHasHeader) {
  if (!AllowEdit()) return u"Error: editing is not allowed";
  const TText result = QuadrivonAISortRangeKeysJson(FWorkbook, GetActiveSheetIndex(), RequireSheet(),
                                                    &FWorkbook->StyleSheet(), ARangeA1, AKeysJson, AHasHeader);
  AfterCellChange(result, true);
  return result;
}
TText TWorkbookAIHost::InsertPictureEx(const TText& ASource, const TText& AData, const TText& AAnchorA1,
                                       int32_t AWidthPx, int32_t AHeightPx) {
  if (!AllowInsert()) return u"Error: inserting is not allowed";
  // The source word is trimmed and lowercased before it is matched, so its case and outer blanks
  // do not matter.
  const TQuadrivonAIPictureOrigin origin = QuadrivonAIPictureOriginOf(AsciiLowerCase(TrimBlanks(ASource)));
  TText result;
  // The origin decides how AData is read: as a URL, as Base64 text or, for any other origin, as a
  // file path for the same helper that InsertPicture uses.
  if (origin == apoWeb)
    result = QuadrivonAIInsertPictureFromUrl(FWorkbook, GetActiveSheet(), AData, AAnchorA1, AWidthPx, AHeightPx);
  else if (origin == apoInline)
    result = QuadrivonAIInsertPictureFromBase64(FWorkbook, GetActiveSheet(), AData, AAnchorA1, AWidthPx, AHeightPx);
  else result = QuadrivonAIInsertPicture(FWorkbook, GetActiveSheet(), AData, AAnchorA1, AWidthPx, AHeightPx);
  InvalidateUI();
  return result;
}
TText TWorkbookAIHost::PastePicture() { return u"Error: no image on clipboard"; }

// Follows a change to cell contents. Success is judged only by the text's prefix, so a helper's
// failure text must start with "Error" and a success text must not. After a failure neither the
// recalculation nor the repaint happens.
void TWorkbookAIHost::AfterCellChange(const TText& AResult, bool ARepaint) {
  if (AResult.starts_with(u"Error")) return;
  // A callback set in the options replaces the host's own recalculation; the two do not both run.
  if (FOptions.RecalculateAfterChange) FOptions.RecalculateAfterChange();
  else Recalculate();
  if (ARepaint) InvalidateUI();
}

// Follows a change in which rows are visible. A failed result skips the recalculation but, unlike
// in AfterCellChange, still repaints.
void TWorkbookAIHost::AfterRowsShownChange(const TText& AResult) {
  if (!AResult.starts_with(u"Error")) {
    if (FOptions.RecalculateAfterChange) {
      FOptions.RecalculateAfterChange();
    } else {
      if (!FEvaluator) FEvaluator = std::make_unique<TFormulaEvaluator>(FWorkbook);
      // The change lists no cells and only sets RowsShown, so the evaluator is told that
      // visibility changed and is not asked for a full recalculation as in Recalculate().
      TChangedCells change;
      change.RowsShown = true;
      FEvaluator->RecalculateChanged(change);
    }
  }
  InvalidateUI();
}

// The fallback for cell changes when no callback is set: it recalculates everything, so callers
// need not say which cells changed.
void TWorkbookAIHost::Recalculate() {
  if (!FEvaluator) FEvaluator = std::make_unique<TFormulaEvaluator>(FWorkbook);
  FEvaluator->RecalculateAll();
}

}  // namespace Quadrivon
