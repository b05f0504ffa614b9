// The assistant's host over a spreadsheet control, shared by both toolkits.

#include "Quadrivon.Frontend.AIHost.hpp"

#include <algorithm>
#include <utility>

#include "Quadrivon.AI.Actions.hpp"
#include "Quadrivon.AI.Context.hpp"
#include "Quadrivon.AI.Ops.hpp"
#include "Quadrivon.AI.Tools.hpp"
#include "Quadrivon.AI.WorkbookHost.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.Frontend.Commands.hpp"
#include "Quadrivon.Grid.Selection.hpp"
#include "Quadrivon.NameRules.hpp"
#include "Quadrivon.NumberFormat.hpp"
#include "Quadrivon.Platform.Clipboard.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon::Frontend {

namespace {

// Carries out the assistant's tool calls on a live spreadsheet control. A call is checked against
// what the control permits, then done by the control itself or by a headless workbook host that
// Core() builds over the same workbook. Methods that answer with text mostly go through Forward,
// which tests the permission, runs the operation and then marks, syncs and repaints as asked.
// Editing methods without a text result, such as SetCells, throw EQuadrivonAIError when refused.
// Calls that reach outside the workbook also spend a one-time consent, which ConfirmToolCall must
// have stored beforehand. After Detach there is no control left, and calls report that or throw.
constexpr char16_t EditRefused[] = u"Error: editing is not allowed";
constexpr char16_t FormatRefused[] = u"Error: formatting is not allowed";
constexpr char16_t InsertRefused[] = u"Error: inserting is not allowed";
constexpr char16_t DeleteRefused[] = u"Error: deleting is not allowed";
constexpr char16_t StructureRefused[] = u"Error: the workbook structure may not change";
// Must keep the "Error" prefix like the other refusals: the picture methods return it from inside
// Forward, which recognises a failed operation by that prefix and then skips marking and
// repainting.
constexpr char16_t NotConfirmed[] = u"Error: not confirmed by the user";

// The most cells one SetCells batch may write.
constexpr std::size_t MaxCellsPerBatch = 100'000;

// Spelling for replies to the assistant; SetCells uses TRUE and FALSE, the form checked against a
// cell's validation.
TText BoolText(bool AValue) { return AValue ? u"True" : u"False"; }

}  // namespace

// FSheet is a plain pointer to the object FControl owns. Members are initialised in the order the
// class declares them, so FControl has to be declared before FSheet for this to read a filled
// pointer.
TControlAIHost::TControlAIHost(std::unique_ptr<IAIHostControl> AControl, const char* AMessageIfNil)
    : FControl(std::move(AControl)), FSheet(FControl.get()) {
  // Checked once here, so a constructed host starts with a control; from then on FSheet becomes
  // null through Detach.
  if (!FSheet) throw EQuadrivonAIError(AMessageIfNil);
}

TControlAIHost::~TControlAIHost() = default;

// Cuts the host off from its control while the host object itself may live on. FCore goes too
// because it was built over the control's workbook, and FCoreBook is cleared so that a stale
// address cannot match later. Calling it twice does no harm, as resetting empty pointers does
// nothing.
void TControlAIHost::Detach() noexcept {
  FSheet = nullptr;
  FControl.reset();
  FCore.reset();
  FCoreBook = nullptr;
  // A consent given before the control went away must not be spent afterwards.
  FConsent = false;
}

// Decides whether a tool call may go ahead and stores the user's agreement for the method that
// will need it. It has to run before the tool method, since TakeConsent finds nothing otherwise.
bool TControlAIHost::ConfirmToolCall(const std::u16string& AToolName, const std::u16string& AArgumentsJson) {
  // Cleared first, so an agreement left unspent by an earlier call cannot carry over to this one,
  // even when this call needs no question.
  FConsent = false;
  const TQuadrivonAIToolCall call{u"", AToolName, AArgumentsJson};
  // The second test looks at the call through this host, so it is skipped once the control is
  // detached. When neither test asks for confirmation the call is allowed, but FConsent stays
  // false: a method that takes consent would still answer NotConfirmed.
  if (!QuadrivonAIToolNeedsConfirmation(call) && !(FSheet && QuadrivonAIToolLeavesOutsideFormula(this, call)))
    return true;
  // With no OnConfirm handler assigned the answer is no, so a call that needs confirmation is
  // refused rather than let through.
  FConsent = OnConfirm && OnConfirm(AToolName, AArgumentsJson);
  return FConsent;
}

// Reads and clears in one step, so one agreement covers one action. A second TakeConsent without a
// new ConfirmToolCall returns false.
bool TControlAIHost::TakeConsent() noexcept { return std::exchange(FConsent, false); }

// The throwing way to the control. Methods that answer with text test FSheet themselves first, so
// that a detached host gives them a message instead of an exception.
IAIHostControl* TControlAIHost::Control() const {
  if (!FSheet) throw EQuadrivonAIError("no spreadsheet host");
  return FSheet;
}

// The headless host carries the workbook work; it is rebuilt when the control has loaded or
// created another workbook, and told before every call what the control allows now.
TWorkbookAIHost& TControlAIHost::Core() {
  IAIHostControl* control = Control();
  TWorkbook* book = control->Workbook();
  if (!book) throw EQuadrivonAIError("no workbook");
  // Compared by address: while the control keeps the same workbook, the headless host and what it
  // has recorded stay alive between calls.
  if (!FCore || FCoreBook != book) {
    FCore = std::make_unique<TWorkbookAIHost>(book);
    FCoreBook = book;
  }
  TWorkbookAIHostOptions& options = FCore->Options();
  // A file snapshot counts as read-only for the headless host. These options are written on each
  // call and not just at creation, because the control's settings can change while the host is
  // kept.
  options.ReadOnly = control->ReadOnly() || control->FileSnapshot();
  options.AllowEdit = control->CanModifyContent();
  options.AllowFormat = control->CanModifyFormat();
  // Just the behaviour switch, without sheet protection; CanInsert and CanDelete add the
  // protection and content tests on this side before an operation is forwarded.
  options.AllowInsert = control->Behavior().AllowInsert();
  options.AllowDelete = control->Behavior().AllowDelete();
  // The callback keeps a plain pointer to this object. That holds because FCore belongs to this
  // object and is released in Detach.
  options.RecalculateAfterChange = [this] { RecalculateAfterChange(); };
  return *FCore;
}

// Called back by the headless host after a change. It recalculates just when undo is disabled and
// AutoCalculate is on; with undo enabled, or with automatic calculation off, it leaves the
// workbook as it is.
void TControlAIHost::RecalculateAfterChange() {
  IAIHostControl* c = Control();
  // The workbook is used without a null test: the callback is installed by Core(), which refuses
  // to build a headless host without one.
  if (c->Workbook()->UndoManager().Enabled() || !c->Behavior().AutoCalculate()) return;
  c->Recalculate();
}

// Translates a need into the control's present permissions. An empty text means allowed; anything
// else is the message for the assistant, which Forward returns unchanged.
TText TControlAIHost::Refusal(TNeed ANeed) const {
  IAIHostControl* c = Control();
  switch (ANeed) {
    case TNeed::Nothing: return {};
    case TNeed::Content: return c->CanModifyContent() ? TText() : EditRefused;
    case TNeed::Format: return c->CanModifyFormat() ? TText() : FormatRefused;
    // Stricter than Format: on a protected sheet this need is refused even when the control itself
    // allows formatting. Tables, validations and chart changes use it.
    case TNeed::UnprotectedFormat: return c->CanModifyFormat() && !SheetProtected() ? TText() : FormatRefused;
    case TNeed::Insert: return CanInsert() ? TText() : InsertRefused;
    case TNeed::Delete: return CanDelete() ? TText() : DeleteRefused;
    case TNeed::Structure: return c->CanModifyStructure() ? TText() : StructureRefused;
  }
  return {};
}

// The common path of the text-answering operations. The order matters: no host, then no
// permission, and just then Core() and the operation, so a refused call never reaches the
// workbook. ANeed picks the permission, AFollow the steps after success.
TText TControlAIHost::Forward(TNeed ANeed, int32_t AFollow, const TCoreCall& ACall) {
  if (!FSheet) return QuadrivonAINoHostText;
  if (TText refusal = Refusal(ANeed); !refusal.empty()) return refusal;
  // Core() runs immediately before the operation, so the headless host works with the permissions
  // of this moment. It throws when the control has no workbook.
  TText result = ACall(Core());
  // A refused operation changed nothing: nothing to mark or repaint.
  if (result.starts_with(u"Error")) return result;
  // AFollow is a set of bits tested one by one. With fwModified | fwRepaint, for instance, the
  // workbook is marked and the control repainted, while the view sync is skipped.
  if (AFollow & fwModified) MarkModified();
  if (AFollow & fwSyncView) FSheet->SyncViewFromActiveSheet();
  if (AFollow & fwRepaint) InvalidateUI();
  return result;
}

// With no active sheet the answer is false, so it is then the other permissions that decide.
bool TControlAIHost::SheetProtected() const {
  const TWorksheet* sheet = Control()->ActiveSheet();
  return sheet && sheet->Protected();
}

// Three conditions must hold together. If content may change and inserting is switched on but the
// active sheet is protected, the result is false and the caller reports that inserting is not
// allowed.
bool TControlAIHost::CanInsert() const {
  IAIHostControl* c = Control();
  return c->CanModifyContent() && c->Behavior().AllowInsert() && !SheetProtected();
}

// The same rule as CanInsert with the delete switch. It calls Control(), so callers without a host
// get an exception unless they test FSheet first.
bool TControlAIHost::CanDelete() const {
  IAIHostControl* c = Control();
  return c->CanModifyContent() && c->Behavior().AllowDelete() && !SheetProtected();
}

void TControlAIHost::MarkModified() {
  if (TWorkbook* book = Control()->Workbook()) book->MarkModified();
}

// Shows the user the range an operation has just worked on. A range outside the sheet is ignored
// without an error, because by then the operation is done and should not be reported as failed.
void TControlAIHost::SelectQuietly(const TText& ARangeA1) {
  const TCellRange r = TCellRange::FromA1(TrimBlanks(ARangeA1)).Normalize();
  // Testing the start against 1 and the end against the limits is enough for a normalized range,
  // whose start does not lie beyond its end. "C5:A1" is treated as A1:C5, columns 1 to 3 and rows
  // 1 to 5.
  if (r.StartCol >= 1 && r.StartRow >= 1 && r.EndCol <= MaxColumns && r.EndRow <= MaxRows) Control()->SelectRange(r);
}

// ---- reading the control ----

TWorkbook* TControlAIHost::GetWorkbook() { return Control()->Workbook(); }
TWorksheet* TControlAIHost::GetActiveSheet() { return Control()->ActiveSheet(); }
int32_t TControlAIHost::GetActiveSheetIndex() { return Control()->ActiveSheetIndex(); }
int32_t TControlAIHost::GetSheetCount() { return Control()->SheetCount(); }

TText TControlAIHost::GetSheetName(int32_t AIndex) {
  TWorkbook* book = Control()->Workbook();
  // Indexes count from 0, so with three sheets 0 to 2 are valid. A missing workbook is reported
  // with the same message.
  if (!book || AIndex < 0 || AIndex >= book->SheetCount()) throw EQuadrivonAIError("sheet index out of range");
  return book->GetSheet(AIndex)->Name();
}

TText TControlAIHost::GetSelectionA1() {
  if (!FSheet) return QuadrivonAINoHostText;
  const TGridSelection* selection = FSheet->Selection();
  // Without a selection object the answer is "A1", so the caller still receives a usable address.
  return selection ? selection->GetRange().Normalize().ToA1() : TText(u"A1");
}

// Throws when there is no host, as a list has no room for a message; GetNamedRangeFormula, which
// returns text, reports the missing host in its result.
std::vector<TText> TControlAIHost::GetNamedRangeNames() { return Core().GetNamedRangeNames(); }
TText TControlAIHost::GetNamedRangeFormula(const TText& AName) {
  if (!FSheet) return QuadrivonAINoHostText;
  return Core().GetNamedRangeFormula(AName);
}

// ---- permissions: what the control allows at this moment ----

bool TControlAIHost::AllowEdit() { return FSheet && FSheet->CanModifyContent(); }
bool TControlAIHost::AllowFormat() { return FSheet && FSheet->CanModifyFormat(); }
bool TControlAIHost::AllowInsert() { return FSheet && CanInsert(); }
bool TControlAIHost::AllowDelete() { return FSheet && CanDelete(); }

// ---- selection, sheets, cells ----

void TControlAIHost::SelectRangeA1(const TText& ARangeA1) { SelectQuietly(ARangeA1); }

// The index is checked against the control's own sheet count before the control sees it; the first
// sheet is 0.
void TControlAIHost::ActivateSheet(int32_t AIndex) {
  IAIHostControl* c = Control();
  if (AIndex < 0 || AIndex >= c->SheetCount()) throw EQuadrivonAIError("sheet index out of range");
  c->SetActiveSheetIndex(AIndex);
}

// Returns the index of the new sheet, or -1 when the structure is locked or the control adds none.
// A name that breaks the rules throws instead, and a locked structure is reported ahead of a bad
// name.
int32_t TControlAIHost::AddSheet(const TText& AName) {
  IAIHostControl* c = Control();
  if (!c->CanModifyStructure()) return -1;
  const std::u16string name(TrimBlanks(AName));
  // An empty name is let through on purpose of the rule check: the control receives it as it is
  // and the validity test applies to a given name.
  if (!name.empty() && !IsValidSheetName(name)) throw EQuadrivonAIError("invalid sheet name");
  if (!c->AddSheet(name)) return -1;
  // The index is read from the active sheet, which relies on the control making the added sheet
  // the active one.
  return c->ActiveSheetIndex();
}

void TControlAIHost::RenameSheet(int32_t AIndex, const TText& AName) {
  IAIHostControl* c = Control();
  if (AIndex < 0 || AIndex >= c->SheetCount()) throw EQuadrivonAIError("sheet index out of range");
  if (!c->CanModifyStructure()) throw EQuadrivonAIError("the workbook structure may not change");
  const std::u16string name(TrimBlanks(AName));
  // The check gets the index as well as the name, so it can judge the new name in relation to the
  // sheet being renamed. An empty answer means no objection.
  const std::u16string fault = SheetRenameFault(*c->Workbook(), AIndex, name);
  if (!fault.empty()) throw EQuadrivonAIError(fault);
  if (!c->RenameSheet(AIndex, name)) throw EQuadrivonAIError("the sheet was not renamed");
}

// Writes a batch of cells in two passes: first the checks over the whole batch, then the writing.
// If the third of ten cells has a bad address or a refused value, the exception comes before the
// first cell is written.
void TControlAIHost::SetCells(const std::vector<TQuadrivonAICellWrite>& ACells) {
  if (!Control()->CanModifyContent()) throw EQuadrivonAIError("editing is not allowed");
  // Tested before the loop, so an oversized batch costs no validation work. Exactly 100,000 cells
  // pass; 100,001 are refused.
  if (ACells.size() > MaxCellsPerBatch)
    throw EQuadrivonAIError("too many cells in one batch (at most " + std::to_string(MaxCellsPerBatch) + ")");
  const TWorkbook* book = GetWorkbook();
  const TWorksheet* sheet = GetActiveSheet();
  for (const TQuadrivonAICellWrite& cell : ACells) {
    const std::u16string_view address = TrimBlanks(cell.Address);
    // An empty address is not rejected by this test; it also gets no validation below unless it
    // parses as valid.
    if (!address.empty() && !TCellAddress::FromA1(address).IsValid())
      throw EQuadrivonAIError("invalid cell address: " + Utf16ToUtf8(address));
    // A value a cell's validation (of style Stop) refuses is refused as typing it would be.
    const std::u16string value = cell.ValueKind == u"number"    ? GeneralNumberText(cell.Number)
                                 : cell.ValueKind == u"boolean" ? std::u16string(cell.BooleanValue ? u"TRUE" : u"FALSE")
                                                                : cell.Text;
    // The trimmed address is used for the check, so blanks around it do not hide a cell's
    // validation.
    const TCellAddress at = TCellAddress::FromA1(address);
    TValidationRefusal refusal;
    // Formulas are left out because their text is not the value the cell will show, and "empty"
    // writes no value to judge. Validation styles other than dvesStop do not block the write.
    if (book && sheet && at.IsValid() && cell.ValueKind != u"formula" && cell.ValueKind != u"empty" &&
        ValidationRefuses(*book, *sheet, at.Col, at.Row, value, refusal) && refusal.Style == dvesStop)
      throw EQuadrivonAIError("the value for " + Utf16ToUtf8(address) +
                              " breaks the cell's data validation: " + Utf16ToUtf8(refusal.Message));
  }
  // One batch: the grid takes the cells without refitting a row per cell; the rows are refitted
  // by the InvalidateUI that follows every tool round.
  IAIHostControl* control = Control();
  // Opened after the checks, so their exceptions leave no update open.
  control->BeginGridUpdate();
  // Closes the grid update when the function is left, including when the headless host throws.
  // Without it a failed batch would leave the begin without its matching end.
  struct TEnd {
    IAIHostControl* Control;
    ~TEnd() { Control->EndGridUpdate(); }
  } end{control};
  Core().SetCells(ACells);
}

// The change comes first, then the selection and the repaint: if the headless host throws, the
// user's selection stays where it was.
void TControlAIHost::FormatRange(const TText& ARangeA1, const TQuadrivonAIFormatSpec& ASpec) {
  if (!Control()->CanModifyFormat()) throw EQuadrivonAIError("formatting is not allowed");
  Core().FormatRange(ARangeA1, ASpec);
  SelectQuietly(ARangeA1);
  InvalidateUI();
}

// Permission is asked just for the parts to be cleared. With AContents true and AFormats false, a
// control that forbids formatting does not stand in the way. Both are tested before the clearing,
// so a refused half does not leave the other half done.
void TControlAIHost::ClearRange(const TText& ARangeA1, bool AContents, bool AFormats) {
  IAIHostControl* c = Control();
  if (AContents && !c->CanModifyContent()) throw EQuadrivonAIError("editing is not allowed");
  if (AFormats && !c->CanModifyFormat()) throw EQuadrivonAIError("formatting is not allowed");
  Core().ClearRange(ARangeA1, AContents, AFormats);
  SelectQuietly(ARangeA1);
  InvalidateUI();
}

namespace {

// Rows and columns have different limits, so the same numbers can be valid for one and not for the
// other. Start and count are bounded one at a time, each from 1 to the limit.
void CheckSpan(bool AIsRows, int32_t AStart, int32_t ACount) {
  const int32_t limit = AIsRows ? MaxRows : MaxColumns;
  if (AStart < 1 || AStart > limit || ACount < 1 || ACount > limit)
    throw EQuadrivonAIError("invalid row or column span");
}

// Told to the assistant rather than shown in a dialog by the control.
void CheckArrayShift(const TWorksheet* ASheet, bool AIsRows, bool AIsDelete, int32_t AStart, int32_t ACount) {
  // The direction of the shift is carried by the sign: inserting three rows passes 3, deleting
  // three passes -3. A missing sheet skips the check.
  if (ASheet && ASheet->ShiftCutsArrayFormula(AIsRows, AStart, AIsDelete ? -ACount : ACount))
    throw EQuadrivonAIError(ArrayPartRefusalMessage);
}

}  // namespace

// The checks go from permission to span to array formulas, since the shift test needs a valid
// span. The work is then done by the control's own command and not by the headless host; the other
// three insert and delete methods follow the same pattern.
void TControlAIHost::InsertRows(int32_t AStartRow, int32_t ACount) {
  if (!CanInsert()) throw EQuadrivonAIError("inserting is not allowed");
  CheckSpan(true, AStartRow, ACount);
  CheckArrayShift(FSheet ? FSheet->ActiveSheet() : nullptr, true, false, AStartRow, ACount);
  Control()->InsertRows(AStartRow, ACount);
}
void TControlAIHost::InsertColumns(int32_t AStartCol, int32_t ACount) {
  if (!CanInsert()) throw EQuadrivonAIError("inserting is not allowed");
  CheckSpan(false, AStartCol, ACount);
  CheckArrayShift(FSheet ? FSheet->ActiveSheet() : nullptr, false, false, AStartCol, ACount);
  Control()->InsertColumns(AStartCol, ACount);
}
void TControlAIHost::DeleteRows(int32_t AStartRow, int32_t ACount) {
  if (!CanDelete()) throw EQuadrivonAIError("deleting is not allowed");
  CheckSpan(true, AStartRow, ACount);
  CheckArrayShift(FSheet ? FSheet->ActiveSheet() : nullptr, true, true, AStartRow, ACount);
  Control()->DeleteRows(AStartRow, ACount);
}
void TControlAIHost::DeleteColumns(int32_t AStartCol, int32_t ACount) {
  if (!CanDelete()) throw EQuadrivonAIError("deleting is not allowed");
  CheckSpan(false, AStartCol, ACount);
  CheckArrayShift(FSheet ? FSheet->ActiveSheet() : nullptr, false, true, AStartCol, ACount);
  Control()->DeleteColumns(AStartCol, ACount);
}

// Merging counts as formatting, so permission to change contents is not asked for here.
void TControlAIHost::MergeRange(const TText& ARangeA1) {
  if (!Control()->CanModifyFormat()) throw EQuadrivonAIError("formatting is not allowed");
  Core().MergeRange(ARangeA1);
  SelectQuietly(ARangeA1);
  InvalidateUI();
}

void TControlAIHost::UnmergeRange(const TText& ARangeA1) {
  if (!Control()->CanModifyFormat()) throw EQuadrivonAIError("formatting is not allowed");
  Core().UnmergeRange(ARangeA1);
  SelectQuietly(ARangeA1);
  InvalidateUI();
}

void TControlAIHost::SetNamedRange(const TText& AName, const TText& AFormula) {
  if (!Control()->CanModifyContent()) throw EQuadrivonAIError("editing is not allowed");
  Core().SetNamedRange(AName, AFormula);
}

// ---- charts and drawings ----

TText TControlAIHost::InsertChart(const TText& ATitle, TSheetChartType AChartType, const TText& AValuesFormula,
                                  const TText& ACategoriesFormula, const TText& AAnchorA1, int32_t AWidthCols,
                                  int32_t AHeightRows, bool AIs3D) {
  // The lambda captures the parameters by reference. That is sound because Forward runs it before
  // returning and passes it on to nobody.
  return Forward(TNeed::Insert, fwRepaint, [&](TWorkbookAIHost& H) {
    return H.InsertChart(ATitle, AChartType, AValuesFormula, ACategoriesFormula, AAnchorA1, AWidthCols, AHeightRows,
                         AIs3D);
  });
}

TText TControlAIHost::DescribeCharts() {
  return Read([&](TWorkbookAIHost& H) { return H.DescribeCharts(); });
}
TText TControlAIHost::ListDrawings() {
  return Read([&](TWorkbookAIHost& H) { return H.ListDrawings(); });
}
TText TControlAIHost::DescribeDrawingsSummary() {
  return Read([&](TWorkbookAIHost& H) { return H.DescribeDrawingsSummary(); });
}

// The permission is settled before the index is looked at; whether a chart exists at that index is
// for the headless host to answer.
TText TControlAIHost::DeleteChartAt(int32_t AChartIndex) {
  return Forward(TNeed::Delete, fwRepaint, [&](TWorkbookAIHost& H) { return H.DeleteChartAt(AChartIndex); });
}

TText TControlAIHost::DeleteAllCharts() {
  return Forward(TNeed::Delete, fwRepaint, [&](TWorkbookAIHost& H) { return H.DeleteAllCharts(); });
}

// ---- columns, rows, panes, tables, pictures ----

TText TControlAIHost::SetColumnWidths(int32_t AStartCol, int32_t AEndCol, double AWidthChars) {
  return Forward(TNeed::Format, fwRepaint,
                 [&](TWorkbookAIHost& H) { return H.SetColumnWidths(AStartCol, AEndCol, AWidthChars); });
}

TText TControlAIHost::SetRowHeights(int32_t AStartRow, int32_t AEndRow, double AHeightPt) {
  return Forward(TNeed::Format, fwRepaint,
                 [&](TWorkbookAIHost& H) { return H.SetRowHeights(AStartRow, AEndRow, AHeightPt); });
}

TText TControlAIHost::AutoFitColumns(int32_t AStartCol, int32_t AEndCol) {
  return Forward(TNeed::Format, fwRepaint, [&](TWorkbookAIHost& H) { return H.AutoFitColumns(AStartCol, AEndCol); });
}

// Works on both sides: the control gets the frozen rows and columns, the headless host gets them
// for the workbook. A read-only control or a file snapshot stops it, while format permission and
// sheet protection are not consulted.
TText TControlAIHost::FreezePanes(int32_t ARows, int32_t ACols) {
  if (!FSheet) return QuadrivonAINoHostText;
  if (FSheet->ReadOnly() || FSheet->FileSnapshot()) return u"Error: the workbook is read-only";
  // Negative counts become 0, which means no frozen rows; -2 rows and 1 column freeze just the
  // column.
  FSheet->SetFrozenRows(std::max(0, ARows));
  FSheet->SetFrozenCols(std::max(0, ACols));
  // The counts are read back from the control, so the headless host is given what the control
  // settled on rather than what was asked for.
  const TText result = Core().FreezePanes(FSheet->FrozenRows(), FSheet->FrozenCols());
  InvalidateUI();
  return result;
}

TText TControlAIHost::ListTables() {
  return Read([&](TWorkbookAIHost& H) { return H.ListTables(); });
}

// Asks for format permission on an unprotected sheet. Deleting a table asks for more: content
// permission, the delete switch and no protection.
TText TControlAIHost::CreateTable(const TText& AName, const TText& ARangeA1, bool AHasHeader, bool AShowFilter) {
  return Forward(TNeed::UnprotectedFormat, fwModified | fwRepaint,
                 [&](TWorkbookAIHost& H) { return H.CreateTable(AName, ARangeA1, AHasHeader, AShowFilter); });
}

TText TControlAIHost::DeleteTable(const TText& AName) {
  return Forward(TNeed::Delete, fwModified | fwRepaint, [&](TWorkbookAIHost& H) { return H.DeleteTable(AName); });
}

TText TControlAIHost::InsertPicture(const TText& AFilePath, const TText& AAnchorA1, int32_t AWidthPx,
                                    int32_t AHeightPx) {
  // A file reaches outside the workbook.
  return Forward(TNeed::Insert, fwModified | fwRepaint, [&](TWorkbookAIHost& H) {
    // Consent is taken inside the lambda, after Forward has checked the insert permission, so a
    // call refused for that reason does not spend it. NotConfirmed starts with "Error", so Forward
    // then leaves the workbook unmarked.
    return TakeConsent() ? H.InsertPicture(AFilePath, AAnchorA1, AWidthPx, AHeightPx) : TText(NotConfirmed);
  });
}

// ---- chart update, sort, filter, find ----

TText TControlAIHost::UpdateChart(int32_t AChartIndex, const TText& ATitle, const TText& AChartTypeName,
                                  const TText& AValuesFormula, const TText& ACategoriesFormula, const TText& AAnchorA1,
                                  int32_t AWidthCols, int32_t AHeightRows, bool AHasTitle, bool AHasType,
                                  bool AHasValues, bool AHasCategories, bool AHasAnchor, bool AHasSize) {
  return Forward(TNeed::UnprotectedFormat, fwRepaint, [&](TWorkbookAIHost& H) {
    return H.UpdateChart(AChartIndex, ATitle, AChartTypeName, AValuesFormula, ACategoriesFormula, AAnchorA1, AWidthCols,
                         AHeightRows, AHasTitle, AHasType, AHasValues, AHasCategories, AHasAnchor, AHasSize);
  });
}

TText TControlAIHost::SortRange(const TText& ARangeA1, int32_t AKeyCol, bool AAscending, bool AHasHeader) {
  return Forward(TNeed::Content, fwRepaint,
                 [&](TWorkbookAIHost& H) { return H.SortRange(ARangeA1, AKeyCol, AAscending, AHasHeader); });
}

TText TControlAIHost::FilterColumn(const TText& ARangeA1, int32_t ACol, const TText& AMatch, bool AContains,
                                   bool AMatchCase) {
  // Filtering is treated as a format change: a control that allows formatting but no editing can
  // still filter, whereas sorting and replacing need content permission.
  return Forward(TNeed::Format, fwRepaint,
                 [&](TWorkbookAIHost& H) { return H.FilterColumn(ARangeA1, ACol, AMatch, AContains, AMatchCase); });
}

TText TControlAIHost::ClearRowFilter() {
  return Forward(TNeed::Format, fwRepaint, [&](TWorkbookAIHost& H) { return H.ClearRowFilter(); });
}

TText TControlAIHost::FindCells(const TText& AText, const TText& ARangeA1, bool AMatchCase, bool ASearchFormulas) {
  return Read([&](TWorkbookAIHost& H) { return H.FindCells(AText, ARangeA1, AMatchCase, ASearchFormulas); });
}

TText TControlAIHost::ReplaceCells(const TText& AFind, const TText& AReplace, const TText& ARangeA1, bool AMatchCase,
                                   bool ASearchFormulas) {
  return Forward(TNeed::Content, fwRepaint, [&](TWorkbookAIHost& H) {
    return H.ReplaceCells(AFind, AReplace, ARangeA1, AMatchCase, ASearchFormulas);
  });
}

// ---- view ----

TText TControlAIHost::SetZoom(int32_t APercent) {
  if (!FSheet) return QuadrivonAINoHostText;
  FSheet->SetZoom(std::clamp(APercent, 10, 400));
  InvalidateUI();
  return u"Zoom set to " + IntToText(FSheet->Zoom()) + u"%";
}

// Unlike the zoom, the direction belongs to the sheet, so it needs format permission.
TText TControlAIHost::SetSheetRtl(bool ARtl) {
  if (!FSheet) return QuadrivonAINoHostText;
  if (!FSheet->CanModifyFormat()) return FormatRefused;
  FSheet->SetSheetRightToLeft(ARtl);
  InvalidateUI();
  return u"Sheet RTL=" + BoolText(ARtl);
}

// A flag is changed just when its AHas partner is true. With AHasZeros alone set and AZeros false,
// zeros are hidden and the other three stay as they are. The reply lists the state of all four, so
// the assistant also learns the ones it left alone.
TText TControlAIHost::SetViewFlags(bool AGridLines, bool AHeaders, bool AFormulas, bool AZeros, bool AHasGrid,
                                   bool AHasHeaders, bool AHasFormulas, bool AHasZeros) {
  if (!FSheet) return QuadrivonAINoHostText;
  TControlOptions& settings = FSheet->Settings();
  if (AHasGrid) FSheet->SetShowGridLines(AGridLines);
  if (AHasHeaders) FSheet->ViewOptions().SetHeaders(AHeaders);
  if (AHasFormulas) settings.SetShowFormulas(AFormulas);
  if (AHasZeros) settings.SetShowZeros(AZeros);
  InvalidateUI();
  return u"View flags grid=" + BoolText(FSheet->ShowGridLines()) + u" headers=" +
         BoolText(FSheet->ViewOptions().Headers()) + u" formulas=" + BoolText(settings.ShowFormulas()) + u" zeros=" +
         BoolText(settings.ShowZeros());
}

// ---- sheets and clipboard ----

TText TControlAIHost::DeleteSheet(int32_t AIndex) {
  if (!FSheet) return QuadrivonAINoHostText;
  if (!FSheet->CanModifyContent() || !FSheet->Behavior().AllowDelete()) return DeleteRefused;
  if (!FSheet->CanModifyStructure()) return StructureRefused;
  std::u16string message;
  TWorkbook* book = FSheet->Workbook();
  if (!QuadrivonAICheckDeleteSheet(book, AIndex, message)) return message;
  // The name is copied before the removal, because the sheet object cannot be relied on afterwards
  // and the reply still needs it. It comes after the check, which has to accept the index first.
  const std::u16string name = book->GetSheet(AIndex)->Name();
  if (!FSheet->RemoveSheet(AIndex)) return u"Error: the sheet was not deleted";
  InvalidateUI();
  // A sheet name is data from the workbook, so it is quoted to keep it apart from the reply's own
  // words.
  return u"Deleted sheet [" + IntToText(AIndex) + u"] " + QuadrivonAIQuoteData(name);
}

TText TControlAIHost::MoveSheet(int32_t AFromIndex, int32_t AToIndex) {
  // The headless host reorders the workbook directly, without the control's sheet commands, so the
  // control's view has to be brought in line with the active sheet before the repaint.
  return Forward(TNeed::Structure, fwSyncView | fwRepaint,
                 [&](TWorkbookAIHost& H) { return H.MoveSheet(AFromIndex, AToIndex); });
}

TText TControlAIHost::DuplicateSheet(int32_t AIndex, const TText& ANewName) {
  return Forward(TNeed::Structure, fwSyncView | fwRepaint,
                 [&](TWorkbookAIHost& H) { return H.DuplicateSheet(AIndex, ANewName); });
}

namespace {

// The range as a selectable block, or an error text.
TText CheckedRange(const TText& ARangeA1, TCellRange& ARange) {
  // ARange is filled even when an error text is returned, so a caller should use it just after an
  // empty result.
  ARange = TCellRange::FromA1(TrimBlanks(ARangeA1)).Normalize();
  if (ARange.StartCol < 1 || ARange.StartRow < 1 || ARange.EndCol > MaxColumns || ARange.EndRow > MaxRows)
    return u"Error: invalid range: " + ARangeA1;
  // The product is computed in 64 bits. A width of 10,000 and a height of 300,000 make
  // 3,000,000,000 cells, more than a 32-bit int holds. A range of exactly MaxPasteCells is
  // accepted.
  if (static_cast<int64_t>(ARange.Width()) * ARange.Height() > MaxPasteCells) return u"Error: range too large to copy";
  return {};
}

// Turns the control's reason into a reply. The default covers reasons without a wording of their
// own, so a new reason still yields an error text.
TText PasteRefusal(TClipboardRefusal AReason) {
  switch (AReason) {
    case crNothingToDo: return u"Error: nothing to paste";
    case crPastEdge: return u"Error: paste area outside the sheet";
    case crTooLarge: return u"Error: clipboard block too large to paste";
    case crProtected: return u"Error: the paste meets a locked cell of a protected sheet";
    case crNotAllowed: return u"Error: pasting is not allowed";
    case crArrayPart: return u"Error: " + std::u16string(ArrayPartRefusalMessage);
    case crInvalid: return u"Error: " + std::u16string(InvalidPasteMessage);
    default: return u"Error: nothing was pasted";
  }
}

}  // namespace

// Consent is needed because the clipboard can be read by other programs. It is taken after the
// permission and range checks, so a call that would fail anyway does not use it up.
TText TControlAIHost::CopyRange(const TText& ARangeA1) {
  if (!FSheet) return QuadrivonAINoHostText;
  if (!FSheet->Behavior().AllowCopy()) return u"Error: copying is not allowed";
  TCellRange r;
  if (TText fault = CheckedRange(ARangeA1, r); !fault.empty()) return fault;
  if (!TakeConsent()) return NotConfirmed;
  // The control copies its selection, so the range has to be selected first. The selection stays
  // there even if the copying fails.
  FSheet->SelectRange(r);
  if (!FSheet->CopySelectionToClipboard()) return u"Error: nothing was copied";
  return u"Copied " + ARangeA1;
}

// Copies the range and clears its contents at once, without waiting for a paste. The reasons that
// would stop the clearing are tested beforehand, so that the clipboard is not replaced by a cut
// that cannot be finished.
TText TControlAIHost::CutRange(const TText& ARangeA1) {
  if (!FSheet) return QuadrivonAINoHostText;
  if (!FSheet->Behavior().AllowCopy()) return u"Error: copying is not allowed";
  if (!FSheet->CanModifyContent()) return EditRefused;
  TCellRange r;
  if (TText fault = CheckedRange(ARangeA1, r); !fault.empty()) return fault;
  const std::u16string locked = QuadrivonAILockedReason(FSheet->Workbook(), FSheet->ActiveSheet(), r);
  if (!locked.empty()) return u"Error: " + locked;
  // Cutting part of an array formula would leave the rest of it broken, so the range must not cut
  // through one.
  if (const TWorksheet* sheet = FSheet->ActiveSheet(); sheet && sheet->RangeCutsArrayFormula(r))
    return u"Error: " + std::u16string(ArrayPartRefusalMessage);
  if (!TakeConsent()) return NotConfirmed;
  FSheet->SelectRange(r);
  if (!FSheet->CopySelectionToClipboard()) return u"Error: nothing was cut";
  // Cleared after the copy has succeeded; the other order could lose the contents when the
  // clipboard is not available.
  FSheet->ClearContents();
  InvalidateUI();
  return u"Cut " + ARangeA1;
}

// Pastes at the current selection. The mode is trimmed and compared in lower case, so " Values "
// works; "values", "formulas" and "formats" or "format" have their own commands, and other texts,
// the empty one included, paste everything.
TText TControlAIHost::Paste(const TText& AMode) {
  if (!FSheet) return QuadrivonAINoHostText;
  const std::u16string mode = AsciiLowerCase(TrimBlanks(AMode));
  const bool formats = mode == u"formats" || mode == u"format";
  if (!FSheet->Behavior().AllowPaste()) return u"Error: pasting is not allowed";
  // A formats paste is judged by the format permission and the others by the content permission,
  // so the mode has to be known before this test.
  if (formats ? !FSheet->CanModifyFormat() : !FSheet->CanModifyContent()) return formats ? FormatRefused : EditRefused;
  if (!FSheet->Selection()) return u"Error: no selection to paste at";
  if (!TakeConsent()) return NotConfirmed;
  TWorkbook* book = FSheet->Workbook();
  // Remembered to tell later whether the paste recorded an undo step; the paste commands called
  // below give no result that is used here.
  const IUndoCommand* before = book->UndoManager().NextUndo();
  if (mode == u"values") FSheet->PasteValues();
  else if (mode == u"formulas") FSheet->PasteFormulas();
  else if (formats) FSheet->PasteFormats();
  else FSheet->PasteAll();
  // Both signs are needed to report a refusal: no new undo step on top and a reason left by the
  // control. An unchanged undo step alone is not proof, since a workbook with undo disabled
  // records none.
  if (book->UndoManager().NextUndo() == before && FSheet->LastPasteRefusal() != crNone)
    return PasteRefusal(FSheet->LastPasteRefusal());
  InvalidateUI();
  return u"Pasted (" + (mode.empty() ? std::u16string(u"all") : mode) + u")";
}

TText TControlAIHost::FillRange(const TText& ARangeA1, const TText& ADirection) {
  return Forward(TNeed::Content, fwRepaint, [&](TWorkbookAIHost& H) { return H.FillRange(ARangeA1, ADirection); });
}

// ---- hiding, outline, validation, hyperlinks ----

TText TControlAIHost::HideRows(int32_t AStartRow, int32_t AEndRow, bool AHidden) {
  return Forward(TNeed::Format, fwRepaint, [&](TWorkbookAIHost& H) { return H.HideRows(AStartRow, AEndRow, AHidden); });
}

TText TControlAIHost::HideColumns(int32_t AStartCol, int32_t AEndCol, bool AHidden) {
  return Forward(TNeed::Format, fwRepaint,
                 [&](TWorkbookAIHost& H) { return H.HideColumns(AStartCol, AEndCol, AHidden); });
}

TText TControlAIHost::SetOutlineLevel(bool AIsRows, int32_t AStart, int32_t AEnd, int32_t ALevel) {
  return Forward(TNeed::Format, fwRepaint,
                 [&](TWorkbookAIHost& H) { return H.SetOutlineLevel(AIsRows, AStart, AEnd, ALevel); });
}

TText TControlAIHost::ShowOutlineLevel(bool AIsRows, int32_t ALevel) {
  return Forward(TNeed::Format, fwRepaint, [&](TWorkbookAIHost& H) { return H.ShowOutlineLevel(AIsRows, ALevel); });
}

TText TControlAIHost::ListValidations() {
  return Read([&](TWorkbookAIHost& H) { return H.ListValidations(); });
}

TText TControlAIHost::SetListValidation(const TText& ARangeA1, const TText& AListOrFormula, const TText& APrompt,
                                        const TText& AError) {
  return Forward(TNeed::UnprotectedFormat, fwModified | fwRepaint,
                 [&](TWorkbookAIHost& H) { return H.SetListValidation(ARangeA1, AListOrFormula, APrompt, AError); });
}

TText TControlAIHost::ClearValidations(const TText& ARangeA1) {
  return Forward(TNeed::UnprotectedFormat, fwModified | fwRepaint,
                 [&](TWorkbookAIHost& H) { return H.ClearValidations(ARangeA1); });
}

TText TControlAIHost::SetHyperlink(const TText& AAddress, const TText& ATarget) {
  return Forward(TNeed::Content, fwModified | fwRepaint,
                 [&](TWorkbookAIHost& H) { return H.SetHyperlink(AAddress, ATarget); });
}

TText TControlAIHost::ClearHyperlink(const TText& AAddress) {
  return Forward(TNeed::Content, fwModified | fwRepaint,
                 [&](TWorkbookAIHost& H) { return H.ClearHyperlink(AAddress); });
}

// ---- printing, names, undo, protection, evaluation ----

TText TControlAIHost::PrintPreview() {
  if (!FSheet) return QuadrivonAINoHostText;
  switch (FSheet->PrintPreview()) {
    case 1: return u"Opened print preview";
    case 0: return u"Error: the print preview could not be shown";
    default: return u"Error: printing is not available";
  }
}

TText TControlAIHost::PrintSheet(bool AShowDialog) {
  if (!FSheet) return QuadrivonAINoHostText;
  // Paper leaves the workbook's reach, so printing spends a consent even when a print dialog will
  // be shown as well.
  if (!TakeConsent()) return NotConfirmed;
  switch (FSheet->Print(AShowDialog)) {
    case 1: return u"Print started";
    case 0: {
      const TText why = FSheet->LastPrintError();
      // A text that already starts with "Error" is passed on as it is. Otherwise, as after a
      // cancelled dialog that left no message, the general text keeps the prefix callers look for.
      return why.starts_with(u"Error") ? why
                                       : u"Error: nothing was printed (cancelled, nothing to print, or the printer "
                                         u"is unavailable)";
    }
    default: return u"Error: printing is not available";
  }
}

TText TControlAIHost::SetPrintArea(const TText& ARangeA1, bool AClear) {
  // Marks the workbook as modified without asking for a repaint.
  return Forward(TNeed::Format, fwModified, [&](TWorkbookAIHost& H) { return H.SetPrintArea(ARangeA1, AClear); });
}

TText TControlAIHost::ListNamedRanges() { return FSheet ? QuadrivonAIListNamedRanges(this) : QuadrivonAINoHostText; }

TText TControlAIHost::DeleteNamedRange(const TText& AName) {
  return Forward(TNeed::Content, fwQuiet, [&](TWorkbookAIHost& H) { return H.DeleteNamedRange(AName); });
}

// The undo step itself is taken by the control, but the headless host is asked first whether the
// step may be undone. An empty history is answered before the permission test and without "Error",
// since there is nothing to refuse.
TText TControlAIHost::UndoEdit() {
  if (!FSheet) return QuadrivonAINoHostText;
  if (!FSheet->CanUndo()) return u"Nothing to undo";
  if (!FSheet->CanModifyContent()) return EditRefused;
  if (TText refusal = Core().HistoryStepRefusal(true); !refusal.empty()) return refusal;
  FSheet->Undo();
  InvalidateUI();
  return u"Undid last edit";
}

// Mirrors UndoEdit; passing false asks the headless host about the next step forward instead of
// the last one back.
TText TControlAIHost::RedoEdit() {
  if (!FSheet) return QuadrivonAINoHostText;
  if (!FSheet->CanRedo()) return u"Nothing to redo";
  if (!FSheet->CanModifyContent()) return EditRefused;
  if (TText refusal = Core().HistoryStepRefusal(false); !refusal.empty()) return refusal;
  FSheet->Redo();
  InvalidateUI();
  return u"Redid last edit";
}

// Deliberately not routed through Forward: neither the content nor the format need fits a change
// of protection, so just read-only state and a missing sheet stop it here.
TText TControlAIHost::ProtectSheet(bool AProtect) {
  if (!FSheet) return QuadrivonAINoHostText;
  if (FSheet->ReadOnly() || FSheet->FileSnapshot()) return u"Error: the workbook is read-only";
  if (!FSheet->ActiveSheet()) return u"Error: no active sheet";
  // One undo step, as every other change the assistant makes; the headless host also records a
  // protection the assistant set, which its own undo may then lift again.
  const TText result = Core().ProtectSheet(AProtect);
  InvalidateUI();
  return result;
}

// Computes a formula without writing it to a cell, so no edit permission is needed. The equals
// sign may be left out: "SUM(A1:A3)" is evaluated as "=SUM(A1:A3)".
TText TControlAIHost::EvaluateFormula(const TText& AFormula) {
  if (!FSheet) return QuadrivonAINoHostText;
  std::u16string formula(TrimBlanks(AFormula));
  if (formula.empty()) return u"Error: formula required";
  if (formula.front() != u'=') formula.insert(formula.begin(), u'=');
  TFormulaEvaluator* evaluator = FSheet->Evaluator();
  if (!evaluator) return u"Error: evaluator unavailable";
  // The active sheet index gives references without a sheet name their sheet, so the same formula
  // can yield another result after a sheet change.
  const TCellValue value = evaluator->Evaluate(formula, FSheet->ActiveSheetIndex());
  const std::u16string shown = FormatCellValue(value, u"General");
  // A text result may hold whatever a cell contains, so it is quoted as data; numbers and other
  // kinds are shown in the General format without quotes.
  return u"Evaluated " + formula + u" => " + (value.Kind == cvkText ? QuadrivonAIQuoteData(shown) : shown);
}

TText TControlAIHost::ListFormulaErrors(const TText& ARangeA1) {
  return Read([&](TWorkbookAIHost& H) { return H.ListFormulaErrors(ARangeA1); });
}

// ---- pictures, legends, conditional formats, comments, auto-filter ----

TText TControlAIHost::ListPictures() {
  return Read([&](TWorkbookAIHost& H) { return H.ListPictures(); });
}

TText TControlAIHost::DeletePicture(int32_t APictureIndex) {
  return Forward(TNeed::Delete, fwRepaint, [&](TWorkbookAIHost& H) { return H.DeletePicture(APictureIndex); });
}

TText TControlAIHost::SetChartLegend(int32_t AChartIndex, bool AShow, const TText& APosName, bool AHasShow,
                                     bool AHasPos) {
  return Forward(TNeed::UnprotectedFormat, fwRepaint,
                 [&](TWorkbookAIHost& H) { return H.SetChartLegend(AChartIndex, AShow, APosName, AHasShow, AHasPos); });
}

TText TControlAIHost::AddConditionalFormat(const TText& ARangeA1, const TText& AOperator, const TText& AFormula1,
                                           const TText& AFormula2, const TText& AFillColor, const TText& AFontColor,
                                           bool ABold, bool AHasBold) {
  return Forward(TNeed::Format, fwRepaint, [&](TWorkbookAIHost& H) {
    return H.AddConditionalFormat(ARangeA1, AOperator, AFormula1, AFormula2, AFillColor, AFontColor, ABold, AHasBold);
  });
}

TText TControlAIHost::ClearConditionalFormats(const TText& ARangeA1) {
  return Forward(TNeed::Format, fwRepaint, [&](TWorkbookAIHost& H) { return H.ClearConditionalFormats(ARangeA1); });
}

TText TControlAIHost::ListConditionalFormats() {
  return Read([&](TWorkbookAIHost& H) { return H.ListConditionalFormats(); });
}

// A cell comment counts as content, not formatting, both when set and when cleared.
TText TControlAIHost::SetCellComment(const TText& AAddress, const TText& AText, const TText& AAuthor) {
  return Forward(TNeed::Content, fwRepaint,
                 [&](TWorkbookAIHost& H) { return H.SetCellComment(AAddress, AText, AAuthor); });
}

TText TControlAIHost::GetCellComment(const TText& AAddress) {
  return Read([&](TWorkbookAIHost& H) { return H.GetCellComment(AAddress); });
}

TText TControlAIHost::ClearCellComment(const TText& AAddress) {
  return Forward(TNeed::Content, fwRepaint, [&](TWorkbookAIHost& H) { return H.ClearCellComment(AAddress); });
}

TText TControlAIHost::ListCellComments() {
  return Read([&](TWorkbookAIHost& H) { return H.ListCellComments(); });
}

TText TControlAIHost::SetAutoFilter(const TText& ARangeA1) {
  return Forward(TNeed::Format, fwRepaint, [&](TWorkbookAIHost& H) { return H.SetAutoFilter(ARangeA1); });
}

TText TControlAIHost::ClearAutoFilter() {
  return Forward(TNeed::Format, fwRepaint, [&](TWorkbookAIHost& H) { return H.ClearAutoFilter(); });
}

TText TControlAIHost::SetAutoFilterColumn(int32_t ACol, const TText& AMatch, const TText& AValuesCsv, bool AContains,
                                          bool AMatchCase) {
  return Forward(TNeed::Format, fwRepaint, [&](TWorkbookAIHost& H) {
    return H.SetAutoFilterColumn(ACol, AMatch, AValuesCsv, AContains, AMatchCase);
  });
}

// ---- multi-key sort, pictures from anywhere, clipboard picture ----

TText TControlAIHost::SortRangeKeys(const TText& ARangeA1, const TText& AKeysJson, bool AHasHeader) {
  return Forward(TNeed::Content, fwRepaint,
                 [&](TWorkbookAIHost& H) { return H.SortRangeKeys(ARangeA1, AKeysJson, AHasHeader); });
}

TText TControlAIHost::InsertPictureEx(const TText& ASource, const TText& AData, const TText& AAnchorA1,
                                      int32_t AWidthPx, int32_t AHeightPx) {
  // Bytes that come with the call stay inside; a file or a web address reaches outside.
  const std::u16string source = AsciiLowerCase(TrimBlanks(ASource));
  // The comparison uses the trimmed lower-case source, so " Base64 " counts as inside. A source
  // that is not recognised falls on the side that needs consent.
  const bool inside = source == u"base64" || source == u"data";
  return Forward(TNeed::Insert, fwModified | fwRepaint, [&](TWorkbookAIHost& H) {
    // Because of the short circuit, inline data does not spend a consent. For the other sources a
    // missing consent returns NotConfirmed before the headless host sees the address or path.
    return inside || TakeConsent() ? H.InsertPictureEx(ASource, AData, AAnchorA1, AWidthPx, AHeightPx)
                                   : TText(NotConfirmed);
  });
}

// Goes through the control, since the picture comes from the system clipboard. Forward is
// bypassed, so the host test, the insert permission, the marking and the repaint are done here by
// hand.
TText TControlAIHost::PastePicture() {
  if (!FSheet) return QuadrivonAINoHostText;
  if (!CanInsert()) return InsertRefused;
  const TGridSelection* selection = FSheet->Selection();
  if (!selection) return u"Error: no selection to paste at";
  if (!TakeConsent()) return NotConfirmed;
  // What another program left on the clipboard is checked like any picture: a PNG by its
  // signature and size, a bitmap by a size that still fits a picture of the largest kind.
  std::string data;
  // PNG is looked at first, and a bitmap is examined just when there is no PNG. If neither is
  // found, the control still gets its try below and its failure gives the "no image" reply.
  if (Platform::Clipboard().TryGetData(Platform::ClipboardFormatPng, data)) {
    if (!QuadrivonAIIsPicture(TBytes(data.begin(), data.end())))
      return u"Error: the clipboard's picture is not a PNG of at most 8 MiB";
  } else if (Platform::Clipboard().TryGetData(Platform::ClipboardFormatDib, data) &&
             data.size() > 8 * QuadrivonAIMaxPictureBytes) {
    return u"Error: the clipboard's bitmap is too large";
  }
  // The picture is anchored at the active cell, which need not be the top left corner of the
  // selection.
  if (!FSheet->PasteClipboardPicture(selection->ActiveCol(), selection->ActiveRow()))
    return u"Error: no image on clipboard";
  // Reached after a successful paste, so the failed attempts above leave the workbook unmarked.
  MarkModified();
  InvalidateUI();
  return u"Pasted picture from clipboard";
}

// ---- recalculation and repaint ----

void TControlAIHost::Recalculate() { Control()->Recalculate(); }

// Does nothing once the host is detached, unlike Recalculate, which throws; a late repaint request
// has nothing left to draw.
void TControlAIHost::InvalidateUI() {
  if (FSheet) FSheet->InvalidateUI();
}

}  // namespace Quadrivon::Frontend
