/*
 * Carries out the control's public commands on the document it owns: the workbook, its formula
 * evaluator and the options. A cell command typically checks the permissions, works out its
 * change, runs it as an undo command, marks the workbook modified, recalculates where the bridge
 * asks for it, and then refreshes the views and raises events. Loading and creating documents
 * instead replace the workbook's contents while the history is quiet and rebuild the views
 * afterwards. BindCommands has to run before most commands, because they use FViews and FBridge
 * without a check.
 */
#include "Quadrivon.Frontend.ControlCommands.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.Frontend.ChangeBridge.hpp"
#include "Quadrivon.Frontend.Options.hpp"
#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.Grid.Selection.hpp"
#include "Quadrivon.IO.Csv.hpp"
#include "Quadrivon.NameRules.hpp"
#include "Quadrivon.PageSetup.hpp"
#include "Quadrivon.UndoCommands.Sheets.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon::Frontend {

namespace {

// Lowers a counter again when the scope ends, also by an exception.
struct TCountGuard {
  // Held by reference, so the counter must outlive the guard. Being a count and not a flag, it
  // lets guards nest: an inner one ending leaves the outer one in force.
  int32_t& Count;
  explicit TCountGuard(int32_t& ACount) : Count(ACount) { ++Count; }
  ~TCountGuard() { --Count; }
};

constexpr std::u16string_view SnapshotNotice =
    u"The file is open in another program. A read-only snapshot was loaded. Use Save As to save your changes.";

}  // namespace

// Members are built in the order the class declares them, and FNamedRanges and FCalc take the
// workbook's pointer, so FBook must be declared ahead of both. The views and the bridge come
// later, in BindCommands.
TControlCommands::TControlCommands()
    : FSettings(std::make_unique<TControlOptions>(*this, nullptr)),
      FBook(std::make_unique<TWorkbook>()),
      FNamedRanges(std::make_unique<TQuadrivonNamedRanges>(FBook.get())),
      FCalc(std::make_unique<TFormulaEvaluator>(FBook.get())) {}

// The workbook's callbacks go first, so that nothing raised during teardown calls into views or a
// bridge already gone. What refers to the workbook is then released before the workbook itself,
// and the bridge before the evaluator it was built on.
TControlCommands::~TControlCommands() {
  StopDocumentEvents();
  FViews.reset();
  FBridge.reset();
  FNamedRanges.reset();
  FCalc.reset();
  FBook.reset();
  FSettings.reset();
}

// The bridge is built on the workbook and evaluator objects themselves, so both must stay the same
// objects while it lives. That is why a new document is put into the existing FBook and does not
// replace it.
void TControlCommands::BindCommands(TChangeBridgeHost AHost, std::unique_ptr<IControlViews> AViews) {
  FBridge = std::make_unique<TControlChangeBridge>(*FBook, *FCalc, std::move(AHost));
  FViews = std::move(AViews);
  // The callback captures this, so it must be taken off before this object goes;
  // StopDocumentEvents does that. The null test covers a change that comes while no views are
  // bound.
  FBook->SetOnModified([this](TObject*) {
    if (FViews) FViews->RaiseModified();
  });
  FBook->UndoManager().SetOnChanged([this](TObject*) {
    if (FBridge) FBridge->HistoryChanged();
  });
}

void TControlCommands::StopDocumentEvents() noexcept {
  // Makes a second call, or one after the workbook was released, do nothing.
  if (!FBook) return;
  FBook->SetOnModified(nullptr);
  FBook->UndoManager().SetOnChanged(nullptr);
}

// ---- parts ----

TWorksheet* TControlCommands::ActiveSheet() const noexcept { return FBook ? FBook->ActiveSheet() : nullptr; }
// Null until views are bound, and again once they are released. A controller that is not null
// therefore also means FViews is set, which is why methods that test the controller go on to use
// FViews unchecked.
TGridController* TControlCommands::Controller() const noexcept { return FViews ? FViews->Controller() : nullptr; }

// The pointer refers to the controller's own selection object, not to a copy, so it shows later
// changes of the selection.
TGridSelection* TControlCommands::Selection() const noexcept {
  TGridController* controller = Controller();
  return controller ? &controller->Selection() : nullptr;
}

int32_t TControlCommands::SheetCount() const noexcept { return FBook ? FBook->SheetCount() : 0; }

// ---- options and permissions ----

TQuadrivonBehaviorOptions& TControlCommands::Behavior() noexcept { return FSettings->Behavior(); }
TQuadrivonViewOptions& TControlCommands::ViewOptions() noexcept { return FSettings->ViewOptions(); }
TQuadrivonUiTheme& TControlCommands::Appearance() noexcept { return FSettings->Appearance(); }
TQuadrivonProtectionOptions& TControlCommands::Protection() noexcept { return FSettings->Protection(); }
TQuadrivonTabBarOptions& TControlCommands::TabBar() noexcept { return FSettings->TabBar(); }
TQuadrivonOptionSet TControlCommands::Options() const noexcept { return FSettings->Options(); }
void TControlCommands::SetOptions(TQuadrivonOptionSet AValue) { FSettings->SetOptions(AValue); }
bool TControlCommands::ReadOnly() const noexcept { return FSettings->ReadOnly(); }
void TControlCommands::SetReadOnly(bool AValue) { FSettings->SetReadOnly(AValue); }
bool TControlCommands::ShowFormulaBar() const noexcept { return FSettings->ShowFormulaBar(); }
void TControlCommands::SetShowFormulaBar(bool AValue) { FSettings->SetShowFormulaBar(AValue); }
bool TControlCommands::ShowSheetTabs() const noexcept { return FSettings->ShowSheetTabs(); }
void TControlCommands::SetShowSheetTabs(bool AValue) { FSettings->SetShowSheetTabs(AValue); }
// These three queries test FSettings and answer false without it, so a late question during
// teardown is answered as not allowed. The plain forwards around them expect the options to exist.
bool TControlCommands::CanModifyContent() const noexcept { return FSettings && FSettings->CanModifyContent(); }
bool TControlCommands::CanModifyFormat() const noexcept { return FSettings && FSettings->CanModifyFormat(); }
bool TControlCommands::CanModifyStructure() const noexcept { return FSettings && FSettings->CanModifyStructure(); }
void TControlCommands::Protect() { FSettings->Protect(); }
void TControlCommands::Unprotect() { FSettings->Unprotect(); }
void TControlCommands::ProtectStructure() { FSettings->ProtectStructure(); }
void TControlCommands::UnprotectStructure() { FSettings->UnprotectStructure(); }
bool TControlCommands::ShowFormulas() const noexcept { return FSettings->ShowFormulas(); }
void TControlCommands::SetShowFormulas(bool AValue) { FSettings->SetShowFormulas(AValue); }
bool TControlCommands::ShowZeros() const noexcept { return FSettings->ShowZeros(); }
void TControlCommands::SetShowZeros(bool AValue) { FSettings->SetShowZeros(AValue); }
double TControlCommands::DefaultColWidth() const noexcept { return FSettings->DefaultColWidth(); }
void TControlCommands::SetDefaultColWidth(double AValue) { FSettings->SetDefaultColWidth(AValue); }
double TControlCommands::DefaultRowHeight() const noexcept { return FSettings->DefaultRowHeight(); }
void TControlCommands::SetDefaultRowHeight(double AValue) { FSettings->SetDefaultRowHeight(AValue); }
bool TControlCommands::ShowHeaders() const noexcept { return FSettings->ViewOptions().Headers(); }
void TControlCommands::SetShowHeaders(bool AValue) { FSettings->ViewOptions().SetHeaders(AValue); }
bool TControlCommands::ShowGridLines() const noexcept { return FSettings->ViewOptions().GridLines(); }
void TControlCommands::SetShowGridLines(bool AValue) { FSettings->ViewOptions().SetGridLines(AValue); }

// Each use defines a getter and a setter that pass the provider straight to the workbook. The name
// given must match a workbook method, an interface pointer type and a Set method.
#define QDV_PROVIDER(Name)                                                                       \
  const IQuadrivon##Name##Ptr& TControlCommands::Name() const noexcept { return FBook->Name(); } \
  void TControlCommands::Set##Name(IQuadrivon##Name##Ptr AProvider) { FBook->Set##Name(std::move(AProvider)); }
QDV_PROVIDER(StockHistoryProvider)
QDV_PROVIDER(RtdProvider)
QDV_PROVIDER(GoogleFinanceProvider)
QDV_PROVIDER(TranslateProvider)
QDV_PROVIDER(ImportRangeProvider)
#undef QDV_PROVIDER

bool TControlCommands::ExternalDataAllowed() const noexcept { return FBook && FBook->ExternalDataAllowed(); }

void TControlCommands::SetExternalDataAllowed(bool AValue) {
  // Without a workbook the value is dropped.
  if (FBook) FBook->SetExternalDataAllowed(AValue);
}

TEditPermissions TControlCommands::EditPermissions() const noexcept {
  TEditPermissions p;
  // A chart sheet holds its chart and no cells: no cell command reaches it.
  const TWorksheet* sheet = FBook ? FBook->ActiveSheet() : nullptr;
  // No active sheet counts as having cells, so the permissions then rest on the options alone.
  // Commands still have to test for the sheet themselves.
  const bool cells = !sheet || !sheet->IsChartSheet();
  // Content and Format carry the chart sheet rule and the protection into the other commands:
  // EditCommandAllowed combines insert, delete, cut and paste with one or both of them.
  p.Content = cells && FSettings->CanModifyContent();
  p.Format = cells && FSettings->CanModifyFormat();
  const TQuadrivonBehaviorOptions& behavior = FSettings->Behavior();
  p.AllowInsert = behavior.AllowInsert();
  p.AllowDelete = behavior.AllowDelete();
  p.AllowCopy = behavior.AllowCopy();
  p.AllowPaste = behavior.AllowPaste();
  return p;
}

// ---- view and selection ----

void TControlCommands::SyncViewFromActiveSheet() {
  // Does nothing before the views are bound. The controller takes over the active sheet first, and
  // the view settings are read after that.
  if (!FViews) return;
  if (TGridController* controller = Controller()) controller->SyncToActiveSheet();
  FViews->SyncViewSettings();
}

void TControlCommands::SetActiveSheetIndex(int32_t AIndex) {
  const TWorksheet* sheet = FBook->GetSheet(AIndex);
  // FinishEditing comes last in the chain, so a change that is refused or has nothing to do leaves
  // an open edit alone. When the edit cannot be finished, the sheet stays as it is.
  if (AIndex == FBook->ActiveSheetIndex() || !sheet || !sheet->IsVisible() || !FinishEditing()) return;
  FBook->SetActiveSheetIndex(AIndex);
  FViews->RefreshTabs();
  FSettings->ApplyShowHeadersOption();
  SyncViewFromActiveSheet();
  FViews->UpdateFormulaBar();
  FViews->UpdateInputTip();
  // Raised last, so a handler finds the tabs, view, formula bar and tip already on the new sheet.
  FViews->RaiseSheetChanged();
}

int32_t TControlCommands::ActiveSheetIndex() const noexcept { return FBook ? FBook->ActiveSheetIndex() : 0; }

// Without a controller the active cell reads as column 1, row 1, so callers need no special case
// for it.
int32_t TControlCommands::ActiveCol() const noexcept { return Selection() ? Selection()->ActiveCol() : 1; }
int32_t TControlCommands::ActiveRow() const noexcept { return Selection() ? Selection()->ActiveRow() : 1; }

// The common end of commands that move the selection. Keyboard navigation is brought to the new
// active cell before scrolling to it, and the event comes after the repaint and the formula bar.
// FViews is not tested, so callers must have a controller.
void TControlCommands::SelectionShown() {
  if (TGridController* controller = Controller()) {
    controller->SyncNavToActive();
    controller->EnsureSelectionVisible();
  }
  FViews->InvalidateAll();
  FViews->UpdateFormulaBar();
  FViews->UpdateInputTip();
  FViews->RaiseSelectionChanged();
}

void TControlCommands::SelectCell(int32_t ACol, int32_t ARow) {
  TGridController* controller = Controller();
  if (!controller) return;
  // Positions outside the sheet go to the nearest edge: column 0 becomes 1, and a row past the
  // last becomes MaxRows.
  controller->Selection().SetActive(std::clamp(ACol, 1, MaxColumns), std::clamp(ARow, 1, MaxRows));
  SelectionShown();
}

void TControlCommands::SelectRange(const TCellRange& ARange) {
  TGridController* controller = Controller();
  if (!controller) return;
  // Clamped corner by corner, so that the start corner stays the active cell.
  const TCellRange range =
      TCellRange::Create(std::clamp(ARange.StartCol, 1, MaxColumns), std::clamp(ARange.StartRow, 1, MaxRows),
                         std::clamp(ARange.EndCol, 1, MaxColumns), std::clamp(ARange.EndRow, 1, MaxRows));
  // The active cell is passed explicitly. It is the start corner after clamping, so it lies inside
  // the range even when the caller's start was off the sheet.
  controller->SetSelectionRangeExpanded(range, range.StartCol, range.StartRow);
  SelectionShown();
}

void TControlCommands::SelectRange(int32_t AStartCol, int32_t AStartRow, int32_t AEndCol, int32_t AEndRow) {
  SelectRange(TCellRange::Create(AStartCol, AStartRow, AEndCol, AEndRow));
}

// Without an active sheet these read as 100 percent, nothing frozen and left to right.
int32_t TControlCommands::Zoom() const noexcept { return ActiveSheet() ? ActiveSheet()->Zoom() : 100; }
int32_t TControlCommands::FrozenRows() const noexcept { return ActiveSheet() ? ActiveSheet()->FrozenRows() : 0; }
int32_t TControlCommands::FrozenCols() const noexcept { return ActiveSheet() ? ActiveSheet()->FrozenCols() : 0; }
bool TControlCommands::SheetRightToLeft() const noexcept { return ActiveSheet() && ActiveSheet()->RightToLeft(); }

void TControlCommands::SetZoom(int32_t AValue) {
  if (TWorksheet* sheet = ActiveSheet()) {
    // Limited before it reaches the sheet: 5 becomes 10 and 900 becomes 400. The value is set on
    // the sheet directly, with no undo command built here, and the view is then synchronised to
    // show it.
    sheet->SetZoom(ClampZoom(AValue));
    SyncViewFromActiveSheet();
  }
}

void TControlCommands::SetFrozenRows(int32_t AValue) {
  if (TWorksheet* sheet = ActiveSheet()) {
    // A negative count becomes 0, which unfreezes, and the highest value leaves one row to scroll.
    sheet->SetFrozenRows(ClampFrozenRows(AValue));
    SyncViewFromActiveSheet();
  }
}

void TControlCommands::SetFrozenCols(int32_t AValue) {
  if (TWorksheet* sheet = ActiveSheet()) {
    sheet->SetFrozenCols(ClampFrozenCols(AValue));
    SyncViewFromActiveSheet();
  }
}

void TControlCommands::SetSheetRightToLeft(bool AValue) {
  TWorksheet* sheet = ActiveSheet();
  // An unchanged direction ends here and spares the new layout of formula bar and tabs.
  if (!sheet || sheet->RightToLeft() == AValue) return;
  sheet->SetRightToLeft(AValue);
  SyncViewFromActiveSheet();
  FViews->RefreshFormulaBarLayout();
  FViews->RefreshTabs();
}

void TControlCommands::BeginEdit(const std::u16string& AInitialText) { FViews->BeginEdit(AInitialText); }
void TControlCommands::EndEdit() { FViews->EndEdit(); }
void TControlCommands::CancelEdit() { FViews->CancelEdit(); }
// Can be asked before the views are bound and then answers false, unlike the three edit calls
// above.
bool TControlCommands::IsEditing() const { return FViews && FViews->Editing(); }
bool TControlCommands::IsFormulaBarFocused() const { return FViews && FViews->FormulaBarFocused(); }
bool TControlCommands::IsFormulaEditFocused() const { return FViews && FViews->FormulaEditFocused(); }

// ---- scrolling and what is visible ----

void TControlCommands::ViewportMoved() {
  // Used for scrolling that should be announced: the input tip moves with its cell, and the event
  // comes last.
  FViews->InvalidateAll();
  FViews->UpdateInputTip();
  FViews->RaiseViewportChanged();
}

// The column at the left and the row at the top of the scrolling pane; 0 leaves that one.
void TControlCommands::MoveViewport(int32_t ALeftCol, int32_t ATopRow, bool ARaise) {
  TGridController* controller = Controller();
  const TWorksheet* sheet = ActiveSheet();
  if (!controller || !sheet) return;
  TGridViewport& viewport = controller->Viewport();
  // A column past the end is taken as the last one. The viewport turns the column number into a
  // scroll offset, for which it is given the sheet.
  if (ALeftCol > 0) viewport.FScrollX = viewport.ScrollXForLeftCol(std::min(ALeftCol, MaxColumns), sheet);
  if (ATopRow > 0) viewport.FScrollY = viewport.ScrollYForTopRow(std::min(ATopRow, MaxRows), sheet);
  // Runs once both offsets are set, so that each is held to what the sheet allows.
  viewport.ClampScroll(sheet);
  // Without ARaise the view is repainted, but the tip is not updated and no event is raised.
  if (ARaise) ViewportMoved();
  else FViews->InvalidateAll();
}

void TControlCommands::ScrollToCell(int32_t ACol, int32_t ARow) {
  // Raised to at least 1, because 0 tells MoveViewport to leave that direction alone. A caller
  // passing 0 here gets the first column or row.
  MoveViewport(std::max(1, ACol), std::max(1, ARow), true);
}
void TControlCommands::SetScrollableTopRow(int32_t ARow) { MoveViewport(0, std::max(1, ARow), true); }
void TControlCommands::SetScrollableLeftCol(int32_t ACol) { MoveViewport(std::max(1, ACol), 0, true); }

// Takes the row first while MoveViewport takes the column first, so the arguments swap places. A
// value of 0 or less leaves its direction as it is, and if both are, nothing is even repainted. No
// event is raised for a restored position.
void TControlCommands::RestoreScroll(int32_t ATopRow, int32_t ALeftCol) {
  if (ATopRow > 0 || ALeftCol > 0) MoveViewport(ALeftCol, ATopRow, false);
}

void TControlCommands::EnsureSelectionVisible() {
  TGridController* controller = Controller();
  if (!controller) return;
  controller->EnsureSelectionVisible();
  // Repaints only; no viewport event is raised here, although the view may have scrolled.
  FViews->InvalidateAll();
}

Quadrivon::TVisibleRange TControlCommands::GetScrollableVisibleRange() const {
  const TGridController* controller = Controller();
  // Without a controller the answer is the single cell at column 1, row 1, never an empty range.
  if (!controller) return {1, 1, 1, 1};
  return controller->GetScrollableVisibleRange();
}

Quadrivon::TVisibleRange TControlCommands::GetVisibleRange() const {
  const Quadrivon::TVisibleRange scrollable = GetScrollableVisibleRange();
  const TWorksheet* sheet = ActiveSheet();
  if (!sheet || !Controller()) return scrollable;
  // There are two types named TVisibleRange, one in Quadrivon and one in Frontend. They are
  // converted field by field here, so the order StartCol, EndCol, StartRow, EndRow must hold in
  // both lists.
  const TVisibleRange wide =
      WidenByFrozenPanes({scrollable.StartCol, scrollable.EndCol, scrollable.StartRow, scrollable.EndRow},
                         sheet->FrozenRows(), sheet->FrozenCols());
  return {wide.StartCol, wide.EndCol, wide.StartRow, wide.EndRow};
}

// ---- sheets ----

TWorksheet* TControlCommands::AddSheet(const std::u16string& AName) {
  if (!FSettings->CanModifyStructure()) return nullptr;
  // Only an empty name is replaced by a generated one. A given name is never adjusted: if it
  // breaks the name rule or is taken, the result is null and nothing is added.
  const std::u16string name = AName.empty() ? NextSheetName(*FBook) : AName;
  if (!IsValidSheetName(name) || FBook->FindSheet(name)) return nullptr;
  const int32_t index = ExecuteAddSheet(FBook.get(), name);
  if (index < 0) return nullptr;
  // Fetched by the index the command returned, before the activation below, which may be refused
  // when an open edit cannot be finished. The new sheet is returned in that case too.
  TWorksheet* sheet = FBook->GetSheet(index);
  // The new sheet needs its change handlers as well, so they are bound again for the workbook.
  FViews->BindSheetChangeHandlers();
  FViews->RefreshTabs();
  FViews->LayoutChildren();
  SetActiveSheetIndex(FBook->SheetCount() - 1);
  return sheet;
}

bool TControlCommands::RemoveSheet(int32_t AIndex) {
  if (!FSettings->CanModifyStructure() || !CanRemoveSheet(*FBook, AIndex)) return false;
  // Has to come before the removal: afterwards the same index would give the next sheet, or none,
  // and the controller would forget the wrong one.
  if (TGridController* controller = Controller()) controller->ForgetSheet(FBook->GetSheet(AIndex));
  if (ExecuteRemoveSheet(FBook.get(), AIndex) != slrNone) return false;
  // The active sheet may be the one that went, so a visible one is settled on before tabs, view
  // and formula bar are refreshed from it.
  FBook->EnsureActiveSheetVisible();
  FViews->RefreshTabs();
  FViews->LayoutChildren();
  FSettings->ApplyShowHeadersOption();
  SyncViewFromActiveSheet();
  FViews->UpdateFormulaBar();
  FViews->RaiseSheetChanged();
  return true;
}

bool TControlCommands::MoveSheet(int32_t AFrom, int32_t ATo) {
  const int32_t count = FBook->SheetCount();
  // Both positions must lie between 0 and count - 1. A move to the same place returns false and
  // takes no undo step.
  if (!FSettings->CanModifyStructure() || AFrom < 0 || AFrom >= count || ATo < 0 || ATo >= count || AFrom == ATo)
    return false;
  FBook->UndoManager().ExecuteCommand(std::make_shared<TSheetMoveCommand>(FBook.get(), AFrom, ATo));
  FBook->MarkModified();
  FViews->RefreshTabs();
  FViews->LayoutChildren();
  SyncViewFromActiveSheet();
  FViews->UpdateFormulaBar();
  FViews->RaiseSheetChanged();
  return true;
}

bool TControlCommands::RenameSheet(int32_t AIndex, const std::u16string& AName) {
  if (!SheetRenameFault(*FBook, AIndex, AName).empty()) return false;
  // The exact name it already has counts as success without an undo step, a recalculation or an
  // event. A change of case, such as "data" to "Data", goes on and is carried out.
  if (FBook->GetSheet(AIndex)->Name() == AName) return true;
  if (ExecuteRenameSheet(FBook.get(), AIndex, AName) != slrNone) return false;
  // Formulas now name the new name, and one that named it before the rename reads the sheet now.
  RefreshAfterEdit(FBridge->NeedsRecalculation() && FSettings->Behavior().AutoCalculate());
  FViews->RefreshTabs();
  FViews->LayoutChildren();
  FViews->RaiseSheetChanged();
  return true;
}

void TControlCommands::SetSheetVisibility(int32_t AIndex, TSheetVisibility AVisibility) {
  const TWorksheet* sheet = FBook->GetSheet(AIndex);
  if (!FSettings->CanModifyStructure() || !sheet || sheet->Visibility() == AVisibility) return;
  // An enumeration variable can hold a number that is none of its values, for example after a
  // cast; such a value is refused before it can reach the workbook.
  if (AVisibility != svVisible && AVisibility != svHidden && AVisibility != svVeryHidden) return;
  // The last visible sheet stays visible: hiding it is refused like removing it.
  if (AVisibility != svVisible && sheet->IsVisible() && FBook->VisibleSheetCount() < 2) return;
  // A hidden sheet can be made very hidden, or the reverse, even with one visible sheet left,
  // because the test above asks whether this sheet is visible now.
  FBook->SetSheetVisibility(AIndex, AVisibility);
  FViews->RefreshTabs();
  FViews->LayoutChildren();
  SyncViewFromActiveSheet();
  FViews->UpdateFormulaBar();
  FViews->RaiseSheetChanged();
}

void TControlCommands::HideSheet(int32_t AIndex, bool AVeryHidden) {
  SetSheetVisibility(AIndex, AVeryHidden ? svVeryHidden : svHidden);
}

void TControlCommands::UnhideSheet(int32_t AIndex) { SetSheetVisibility(AIndex, svVisible); }

TSheetVisibility TControlCommands::GetSheetVisibility(int32_t AIndex) const {
  const TWorksheet* sheet = FBook->GetSheet(AIndex);
  // An index without a sheet answers svVisible, so the result does not tell whether the sheet
  // exists.
  return sheet ? sheet->Visibility() : svVisible;
}

// ---- print area and titles ----

namespace {

// The page setup belongs to the document: it changes where the control may change anything and
// the sheet is not protected.
bool CanChangePageSetup(const TControlOptions& ASettings, const TWorksheet* ASheet) {
  // Also false for a null sheet, which is why the callers use the sheet after this test without
  // another one.
  return ASheet && !ASettings.EffectiveReadOnly() && !ASheet->Protected();
}

}  // namespace

void TControlCommands::SetPrintAreaFromSelection() {
  TWorksheet* sheet = ActiveSheet();
  const TGridSelection* selection = Selection();
  if (!selection || !CanChangePageSetup(*FSettings, sheet)) return;
  const TCellRange range = selection->GetRange().Normalize();
  if (range.StartCol < 1 || range.StartRow < 1) return;
  // Page setup is written directly, not through the undo history, so the workbook is marked
  // modified by hand.
  sheet->PageSetup().SetPrintArea(range);
  FBook->MarkModified();
}

void TControlCommands::ClearPrintArea() {
  TWorksheet* sheet = ActiveSheet();
  // Without a print area there is nothing to clear, and the workbook is not marked modified.
  if (!CanChangePageSetup(*FSettings, sheet) || !sheet->PageSetup().HasPrintArea()) return;
  sheet->PageSetup().ClearPrintArea();
  FBook->MarkModified();
}

void TControlCommands::SetPrintTitlesFromSelection() {
  TWorksheet* sheet = ActiveSheet();
  const TGridSelection* selection = Selection();
  if (!selection || !CanChangePageSetup(*FSettings, sheet)) return;
  const TCellRange r = selection->GetRange().Normalize();
  if (r.StartCol < 1 || r.StartRow < 1) return;
  // Only the flagged kind is written. With 6 used columns, selecting columns 1 to 6 of rows 1 and
  // 2 sets title rows 1 to 2, and no title columns are set here. A block such as columns 2 to 3 of
  // rows 2 to 3 sets both.
  const TPrintTitles titles = PrintTitlesFor(r, sheet->UsedMaxCol(), sheet->UsedMaxRow());
  if (titles.SetRows) sheet->PageSetup().SetTitleRows(r.StartRow, r.EndRow);
  if (titles.SetCols) sheet->PageSetup().SetTitleCols(r.StartCol, r.EndCol);
  FBook->MarkModified();
}

TCellFormat TControlCommands::GetActiveCellFormat() const {
  const TWorksheet* sheet = ActiveSheet();
  if (!sheet || !Controller()) return TCellFormat::Default();
  // Gives the format as resolved with the workbook's style sheet, so a cell without an override
  // still reports the look of its style.
  return sheet->ResolveFormat(TCellAddress::Create(ActiveCol(), ActiveRow()), &FBook->StyleSheet());
}

// ---- commands that change cells ----

void TControlCommands::RefreshAfterEdit(bool ARecalculate) {
  FBridge->ForgetCommittedChange();
  // Callers pass false when they have already recalculated or leave it to the history's own
  // events. The repaint and the formula bar follow either way, after the new results are in.
  if (ARecalculate) FCalc->RecalculateAll();
  FViews->InvalidateAll();
  FViews->UpdateFormulaBar();
}

bool TControlCommands::SelectionCutsArrayFormula() {
  const TGridSelection* selection = Selection();
  const TWorksheet* sheet = ActiveSheet();
  if (!selection || !sheet) return false;
  for (const TCellRange& r : selection->GetAllRanges())
    if (sheet->RangeCutsArrayFormula(r)) {
      // More than a query: the message is shown here, so a caller that gets true simply returns.
      // The first range that cuts an array formula ends the search, so one message appears however
      // many do.
      FViews->ShowError(std::u16string(ArrayPartRefusalMessage));
      return true;
    }
  return false;
}

void TControlCommands::ClearContents() { ClearSelection(true, false); }
void TControlCommands::ClearFormats() { ClearSelection(false, true); }
void TControlCommands::ClearAll() { ClearSelection(true, true); }

void TControlCommands::InsertRows(int32_t AStartRow, int32_t ACount) {
  ApplyRowColShift(true, false, AStartRow, ACount);
}
void TControlCommands::DeleteRows(int32_t AStartRow, int32_t ACount) {
  ApplyRowColShift(true, true, AStartRow, ACount);
}
void TControlCommands::InsertColumns(int32_t AStartCol, int32_t ACount) {
  ApplyRowColShift(false, false, AStartCol, ACount);
}
void TControlCommands::DeleteColumns(int32_t AStartCol, int32_t ACount) {
  ApplyRowColShift(false, true, AStartCol, ACount);
}

void TControlCommands::ClearSelection(bool AContents, bool AFormats) {
  // Both flags go in by reference and may come back changed: clearing everything without format
  // permission goes on with contents alone. The lines below must use these values and not the ones
  // the caller passed.
  if (!ClearPartsAllowed(EditPermissions(), AContents, AFormats)) return;
  const TGridSelection* selection = Selection();
  TWorksheet* sheet = ActiveSheet();
  if (!selection || !sheet) return;
  // Asked for contents only, so formats can be cleared on part of an array formula.
  if (AContents && SelectionCutsArrayFormula()) return;
  TCellChanges changes = ClearCellChanges(*sheet, selection->GetAllRanges(), AContents, AFormats);
  if (changes.Empty()) return;
  // All ranges of the selection go into one command, so a single undo restores them together. The
  // lists are moved out, so changes must not be read after this.
  FBook->UndoManager().ExecuteCommand(std::make_shared<TMultiCellEditCommand>(
      FBook.get(), FBook->ActiveSheetIndex(), std::move(changes.Before), std::move(changes.After), u"Clear"));
  FBook->MarkModified();
  RefreshAfterEdit(FBridge->NeedsRecalculation());
  // Reported after the recalculation and refresh, so whoever is told finds the new results in
  // place.
  FBridge->CellsChanged();
}

void TControlCommands::ApplyRowColShift(bool AIsRows, bool AIsDelete, int32_t AStart, int32_t ACount) {
  if (!EditCommandAllowed(AIsDelete ? ecDeleteCells : ecInsertCells, EditPermissions())) return;
  const int32_t limit = AIsRows ? MaxRows : MaxColumns;
  if (AStart < 1 || ACount < 1 || AStart > limit || !Controller()) return;
  // Written as a subtraction, so a huge count cannot overflow. Starting one row before the last
  // with a count of 10 gives limit - (limit - 1) + 1 = 2.
  ACount = std::min(ACount, limit - AStart + 1);
  // The sheet takes the direction from the sign: a negative count asks about a deletion, a
  // positive one about an insertion. All refusals come before the command runs, so none leaves a
  // part of the change behind.
  if (const TWorksheet* sheet = ActiveSheet();
      sheet && sheet->ShiftCutsArrayFormula(AIsRows, AStart, AIsDelete ? -ACount : ACount)) {
    FViews->ShowError(std::u16string(ArrayPartRefusalMessage));
    return;
  }
  // An insert never drops what it would push past the sheet's last row or column.
  if (const TWorksheet* sheet = ActiveSheet();
      !AIsDelete && sheet && sheet->InsertPushesContentOff(AIsRows, AStart, ACount)) {
    FViews->ShowError(std::u16string(InsertPushesContentOffMessage));
    return;
  }
  if (const TWorksheet* sheet = ActiveSheet();
      !AIsDelete && sheet && sheet->InsertPushesPartsOff(AIsRows, AStart, ACount)) {
    FViews->ShowError(std::u16string(InsertPushesPartsOffMessage));
    return;
  }
  FBook->UndoManager().ExecuteCommand(std::make_shared<TRowColShiftCommand>(FBook.get(), FBook->ActiveSheetIndex(),
                                                                            AIsRows, AIsDelete, AStart, ACount));
  // Done here and not in RefreshAfterEdit below, because SelectionShown updates the formula bar
  // and raises its event first and should find current results.
  if (FBridge->NeedsRecalculation()) FCalc->RecalculateAll();
  // The user's place stays: after a deletion the selection is where it was (on what moved into
  // it), after an insertion it is the inserted block, where the user types next.
  if (!AIsDelete) {
    const TGridSelection* selection = Selection();
    // The selection is used without a test, since the controller was checked at the top. The range
    // is normalised because SelectionAfterInsert clamps the active cell between its start and end.
    const TSelectionPlace place = SelectionAfterInsert(
        {selection->GetRange().Normalize(), ActiveCol(), ActiveRow()}, AIsRows, AStart, ACount);
    Controller()->SetSelectionRangeExpanded(place.Range, place.ActiveCol, place.ActiveRow);
  }
  SelectionShown();
  FBook->MarkModified();
  RefreshAfterEdit(false);
  FBridge->CellsChanged();
}

void TControlCommands::InsertSelectionRows() {
  if (const TGridSelection* selection = Selection()) {
    // As many rows go in as are selected, at the first of them: with rows 4 to 6 selected, three
    // rows are inserted at row 4.
    const TCellRange r = selection->GetRange().Normalize();
    ApplyRowColShift(true, false, r.StartRow, r.EndRow - r.StartRow + 1);
  }
}

void TControlCommands::DeleteSelectionRows() {
  const TGridSelection* selection = Selection();
  if (!selection) return;
  const TCellRange r = selection->GetRange().Normalize();
  // Selected whole columns span every row, so deleting "their rows" would empty the sheet; this is
  // refused. A selection of the whole sheet is both kinds at once and goes on.
  if (TGridSelection::IsEntireColumnRange(r) && !TGridSelection::IsEntireRowRange(r)) return;
  const TWorksheet* sheet = ActiveSheet();
  const std::vector<TCellRange> shown = sheet ? sheet->RangesFiltersShow(r) : std::vector<TCellRange>{r};
  // With no hidden rows inside, the selection comes back as one equal block and takes the plain
  // path, which does its own permission and array checks.
  if (shown.size() == 1 && shown.front() == r) return ApplyRowColShift(true, true, r.StartRow, r.EndRow - r.StartRow + 1);
  // The permission is tested before the group opens; ApplyRowColShift would otherwise refuse block
  // by block inside it.
  if (shown.empty() || !EditCommandAllowed(ecDeleteCells, EditPermissions())) return;
  // Only the rows the filter shows go, as one step; the lowest block first keeps the row numbers
  // of the blocks above it.
  for (const TCellRange& block : shown)
    if (sheet->ShiftCutsArrayFormula(true, block.StartRow, -(block.EndRow - block.StartRow + 1))) {
      // Every block is checked before the first is deleted, so a refusal leaves the sheet whole.
      FViews->ShowError(std::u16string(ArrayPartRefusalMessage));
      return;
    }
  FBook->UndoManager().BeginGroup(u"Delete rows");
  // With rows 2 to 3 and 7 to 8 shown, 7 to 8 go first and 2 to 3 keep their numbers. The other
  // way round, the lower block would have moved up to 5 to 6 and the wrong rows would go. This
  // relies on the blocks being listed from top to bottom.
  for (auto block = shown.rbegin(); block != shown.rend(); ++block)
    ApplyRowColShift(true, true, block->StartRow, block->EndRow - block->StartRow + 1);
  FBook->UndoManager().EndGroup();
  RefreshAfterEdit(false);
}

void TControlCommands::InsertSelectionColumns() {
  if (const TGridSelection* selection = Selection()) {
    const TCellRange r = selection->GetRange().Normalize();
    ApplyRowColShift(false, false, r.StartCol, r.EndCol - r.StartCol + 1);
  }
}

void TControlCommands::DeleteSelectionColumns() {
  const TGridSelection* selection = Selection();
  if (!selection) return;
  const TCellRange r = selection->GetRange().Normalize();
  // The mirror of the test in DeleteSelectionRows: whole rows span every column. No split into
  // blocks follows, since filters hide rows and not columns.
  if (TGridSelection::IsEntireRowRange(r) && !TGridSelection::IsEntireColumnRange(r)) return;
  ApplyRowColShift(false, true, r.StartCol, r.EndCol - r.StartCol + 1);
}

void TControlCommands::ApplyFormatToSelection(const TCellFormat& AFormat, int32_t AMask) {
  if (!EditPermissions().Format) return;
  const TGridSelection* selection = Selection();
  TWorksheet* sheet = ActiveSheet();
  if (!selection || !sheet) return;
  TCellChanges changes = FormatCellChanges(*sheet, &FBook->StyleSheet(), selection->GetAllRanges(), AFormat, AMask);
  // Visited is kept apart from the two lists moved below, and it covers the walked ranges even
  // where no cell was recorded.
  for (const TCellRange& range : changes.Visited) FViews->InvalidateRange(range);
  if (!changes.Empty())
    FBook->UndoManager().ExecuteCommand(std::make_shared<TMultiCellEditCommand>(
        FBook.get(), FBook->ActiveSheetIndex(), std::move(changes.Before), std::move(changes.After), u"Format cells"));
  FBook->MarkModified();
}

void TControlCommands::SetFont(const TCellFontInfo& AFont) {
  // The font goes to the innermost place in use: the focused formula editor, then the open cell
  // editor, and only then the selected cells. The first two return before any cell format or undo
  // step is touched.
  if (FViews->FormulaEditFocused()) return FViews->ApplyFormulaEditFont(AFont);
  if (FViews->Editing()) return FViews->ApplyEditFont(AFont);
  TCellFormat format = TCellFormat::Default();
  format.Font = AFont;
  // A font given another name than the active cell's is no longer the theme's (see RenameFont).
  format.Font.Name = GetActiveCellFormat().Font.Name;
  RenameFont(format.Font, AFont.Name);
  ApplyFormatToSelection(format, fmFont);
  TGridController* controller = Controller();
  const TGridSelection* selection = Selection();
  // ApplyFormatToSelection returns silently when formatting is not allowed, so the permission is
  // asked again before row heights are changed.
  if (!controller || !selection || !EditPermissions().Format) return;
  // Automatic row heights follow the new font in every selected row.
  for (const TCellRange& range : selection->GetAllRanges()) {
    // Ranges may be stored with their corners reversed; without normalising, the loop below would
    // skip such a range.
    const TCellRange r = range.Normalize();
    for (int32_t row = std::max(1, r.StartRow); row <= std::min(r.EndRow, MaxRows); ++row)
      controller->AdjustAutoRowHeightForRow(row, true);
  }
  FViews->RefreshLayout();
}

void TControlCommands::SetFill(const TCellFillInfo& AFill) {
  // The other parts hold defaults that are never applied, because the mask passed below picks the
  // fill alone. The border, alignment and number format setters work the same way.
  TCellFormat format = TCellFormat::Default();
  format.Fill = AFill;
  ApplyFormatToSelection(format, fmFill);
}

void TControlCommands::SetBorder(const TCellBorderInfo& ABorder) {
  TCellFormat format = TCellFormat::Default();
  format.Border = ABorder;
  ApplyFormatToSelection(format, fmBorder);
}

void TControlCommands::SetAlignment(const TCellAlignmentInfo& AAlign) {
  TCellFormat format = TCellFormat::Default();
  format.Alignment = AAlign;
  ApplyFormatToSelection(format, fmAlignment);
}

void TControlCommands::SetNumberFormat(const std::u16string& AFormat) {
  TCellFormat format = TCellFormat::Default();
  format.NumberFormat = AFormat;
  ApplyFormatToSelection(format, fmNumberFormat);
}

void TControlCommands::MergeCells() {
  const TGridSelection* selection = Selection();
  // A merge works on one rectangle, so a selection of several ranges is refused without a message.
  if (!EditCommandAllowed(ecMerge, EditPermissions()) || !selection || !selection->IsSingleRange()) return;
  if (SelectionCutsArrayFormula()) return;
  const TCellRange range = selection->GetRange();
  const TWorksheet* sheet = ActiveSheet();
  if (!sheet) return;
  // The user is asked only when values would be lost, and before anything runs, so declining
  // leaves the sheet and the history unchanged.
  if (!ValuesAMergeDiscards(*sheet, range).empty() &&
      !FViews->Confirm(std::u16string(MergeDiscardsValuesQuestion)))
    return;
  FBook->UndoManager().ExecuteCommand(
      std::make_shared<TMergeCommand>(FBook.get(), FBook->ActiveSheetIndex(), range, true));
  FBook->MarkModified();
  RefreshAfterEdit(FBridge->NeedsRecalculation());  // the discarded values leave the formulas over them
  FBridge->CellsChanged();
}

void TControlCommands::UnmergeCells() {
  TWorksheet* sheet = ActiveSheet();
  if (!EditCommandAllowed(ecMerge, EditPermissions()) || !sheet || !Selection()) return;
  // Only the merged area holding the active cell is split, however many others the selection
  // covers.
  const int32_t at = sheet->Merges().FindContaining(ActiveCol(), ActiveRow());
  if (at < 0) return;
  // Kept as a copy, because the entry at this index may be gone once the command has run, and the
  // range is still needed for the repaint.
  const TCellRange range = sheet->Merges().GetItem(at).AsRange();
  FBook->UndoManager().ExecuteCommand(
      std::make_shared<TMergeCommand>(FBook.get(), FBook->ActiveSheetIndex(), range, false));
  // No recalculation is asked for here, unlike in MergeCells, which may discard values that
  // formulas read.
  FViews->InvalidateRange(range);
  FBook->MarkModified();
}

bool TControlCommands::CanUndo() const noexcept { return FBook && FBook->UndoManager().CanUndo(); }
bool TControlCommands::CanRedo() const noexcept { return FBook && FBook->UndoManager().CanRedo(); }

void TControlCommands::AfterHistoryStep() {
  FViews->RefreshTabs();  // the step may have moved, added or taken out a sheet
  // Follows the tabs, since the step may have left another sheet active. Row heights are refreshed
  // after it, and the formula bar comes last through RefreshAfterEdit.
  SyncViewFromActiveSheet();
  FViews->RefreshAutoRowHeights(false);
  FBook->MarkModified();
  RefreshAfterEdit(false);
}

void TControlCommands::Undo() {
  // An open editor gets the first chance, with false meaning undo and true redo. If it has nothing
  // to take back it returns false, and the workbook's history is used.
  if (FViews->Editing() && FViews->UndoInEditor(false)) return;
  if (!FBook->UndoManager().CanUndo()) return;
  FBook->UndoManager().Undo();
  AfterHistoryStep();
}

void TControlCommands::Redo() {
  if (FViews->Editing() && FViews->UndoInEditor(true)) return;
  if (!FBook->UndoManager().CanRedo()) return;
  FBook->UndoManager().Redo();
  AfterHistoryStep();
}

// ---- documents ----

void TControlCommands::AfterDocumentChange() {
  // Results computed for a file that stored none, and rows fitted to their text, are no change of
  // the user's: an untouched file is not offered for saving.
  const bool modified = FBook->Modified();
  FViews->RefreshTabs();
  // Each sheet's stored view is restored before the active one is synchronised, so the view opens
  // where the document says.
  if (TGridController* controller = Controller()) controller->RestoreSheetViewsFromWorkbook();
  SyncViewFromActiveSheet();
  // Comes before the row heights are fitted, since the text shown in a cell can depend on its
  // computed result.
  FCalc->RecalculateAll();
  FViews->BindSheetChangeHandlers();
  FViews->RefreshAutoRowHeights(true);
  // Only a document that was unmodified on entry is cleared again; one that already counted as
  // modified stays so.
  if (!modified) FBook->ClearModified();
  FViews->DocumentReplaced();
  FViews->UpdateFormulaBar();
  FViews->UpdateInputTip();
}

void TControlCommands::InstallRead(TDocumentRead& ARead) {
  // An open edit belongs to the old document and is discarded, not committed. The evaluator and
  // the sheet views are reset while the old sheets still exist, before the contents are replaced.
  FViews->CancelEdit();
  FCalc->Reset();
  if (TGridController* controller = Controller()) controller->ResetSheetViews();
  TCountGuard quiet(FBridge->QuietHistory());  // one recalculation afterwards, not one per step
  InstallDocument(*FBook, ARead);
}

void TControlCommands::NewWorkbook() {
  FViews->CancelEdit();
  // Cleared ahead of ApplyEffectiveReadOnly below, so the read-only state is worked out without
  // the old file's snapshot flag. LoadFile keeps the same order.
  FFileSnapshot = false;
  FDocumentFileName.clear();
  FDocumentMessages = {};
  FSettings->ApplyEffectiveReadOnly();
  FCalc->Reset();
  if (TGridController* controller = Controller()) controller->ResetSheetViews();
  {
    // The inner block ends the quiet period before the full recalculation and the refresh of the
    // views that follow.
    TCountGuard quiet(FBridge->QuietHistory());
    FBook->NewWorkbook();
  }
  FBook->SetExternalDataAllowed(true);
  FCalc->RecalculateAll();
  FViews->BindSheetChangeHandlers();
  FViews->DocumentReplaced();
  FViews->RefreshTabs();
  SyncViewFromActiveSheet();
  FViews->UpdateFormulaBar();
  FViews->UpdateInputTip();
}

void TControlCommands::LoadFromFile(const std::u16string& AFileName) { LoadFile(AFileName, false); }

void TControlCommands::LoadFile(const std::u16string& AFileName, bool AUserStarted) {
  // Cleared before reading, so messages of an earlier document do not remain if the read throws.
  FDocumentMessages = {};
  // Read in full first: a file that cannot be read leaves the document, its name and views.
  TDocumentRead read = ReadDocumentFile(
      AFileName, [this](int32_t APercent, const std::u16string& AStatus) { FViews->Progress(APercent, AStatus); });
  InstallRead(read);
  // Name and snapshot flag are taken over once the document is installed; a read that throws never
  // gets here.
  FFileSnapshot = read.Snapshot;
  FDocumentFileName = AFileName;
  FSettings->ApplyEffectiveReadOnly();
  if (read.Snapshot) FViews->ShowInformation(std::u16string(SnapshotNotice));
  AfterDocumentChange();
  FViews->Progress(100, u"Done");
  // Has to follow AfterDocumentChange, whose recalculation produces the messages collected here.
  AddComputingMessages(read.Messages);
  ReportDocumentMessages(Frontend::DocumentMessages(daLoad, AFileName, read.Messages), AUserStarted);
}

void TControlCommands::LoadFromStream(std::istream& AStream, TQuadrivonFileFormat AFormat) {
  FDocumentMessages = {};
  TDocumentRead read = ReadDocumentStream(AStream, AFormat);
  // Takes the same path as a file, but with no file name, snapshot flag or progress to handle.
  InstallRead(read);
  AfterDocumentChange();
  AddComputingMessages(read.Messages);
  ReportDocumentMessages(Frontend::DocumentMessages(daLoad, {}, read.Messages), false);
}

// What the first computing of a loaded workbook refused to keep (an array formula's block past
// the room of the workbook's array results) is told with what the reader left out.
void TControlCommands::AddComputingMessages(std::vector<std::string>& AMessages) const {
  const std::vector<std::string>& computed = FCalc->Messages();
  AMessages.insert(AMessages.end(), computed.begin(), computed.end());
}

TCellRange TControlCommands::PrintRange() const {
  const TGridSelection* selection = Selection();
  // Falls back to the single cell at column 1, row 1, so the PDF source has a range even without a
  // controller.
  return selection ? selection->GetRange() : TCellRange::Create(1, 1, 1, 1);
}

void TControlCommands::SaveToFile(const std::u16string& AFileName) { SaveFile(AFileName, false); }

void TControlCommands::SaveFile(const std::u16string& AFileName, bool AUserStarted) {
  FDocumentMessages = {};
  // Copies the current sheet views into the workbook first; otherwise the saved file would carry
  // them as they were last stored there.
  if (TGridController* controller = Controller()) controller->CaptureSheetViewsToWorkbook();
  TPdfSource pdf;
  pdf.Selection = PrintRange();
  pdf.ActiveSheetIndex = FBook->ActiveSheetIndex();
  const TDocumentSaved saved = SaveDocumentFile(
      *FBook, AFileName, pdf,
      [this](int32_t APercent, const std::u16string& AStatus) { FViews->Progress(APercent, AStatus); });
  // Only saving as a workbook gives the document its new name. Other kinds of output leave the
  // name a later save will use.
  if (saved.Kind == dskWorkbook) FDocumentFileName = saved.FileName;
  ReportDocumentMessages(Frontend::DocumentMessages(daSave, saved.FileName, saved.Messages), AUserStarted);
}

void TControlCommands::SaveToStream(std::ostream& AStream, TQuadrivonFileFormat AFormat) {
  FDocumentMessages = {};
  if (TGridController* controller = Controller()) controller->CaptureSheetViewsToWorkbook();
  SaveDocumentStream(*FBook, AStream, AFormat);
}

void TControlCommands::ReportDocumentMessages(TDocumentMessages AMessages, bool AUserStarted) {
  // Stored first, because the handler is given the member itself and can then also find the
  // messages there.
  FDocumentMessages = std::move(AMessages);
  // The handler can set AHandled to take over the showing. Whether the built-in warning still
  // appears is the result of this call.
  const bool show = Frontend::RaiseDocumentMessages(
      FDocumentMessages, [this](bool& AHandled) { FViews->RaiseDocumentMessages(FDocumentMessages, AHandled); },
      AUserStarted);
  if (show) ShowDocumentMessages();
}

void TControlCommands::ShowDocumentMessages() {
  if (!FDocumentMessages.Empty()) FViews->ShowWarning(DocumentMessagesText(FDocumentMessages));
}

TDocumentCommandHost TControlCommands::DocumentCommandHost() {
  // The callbacks capture this, so the host must not outlive this object. File name and snapshot
  // flag are copies made now, so a fresh host is built for each command.
  TDocumentCommandHost host;
  host.ChooseFile = [this](bool ASave, std::u16string& AFileName) {
    return FViews->ChooseDocumentFile(ASave, AFileName);
  };
  host.Load = [this](const std::u16string& AFileName) { LoadFile(AFileName, true); };
  host.Save = [this](const std::u16string& AFileName) { SaveFile(AFileName, true); };
  host.ShowError = [this](const std::u16string& AText) { FViews->ShowError(AText); };
  host.DocumentFileName = FDocumentFileName;
  host.Snapshot = FFileSnapshot;
  return host;
}

bool TControlCommands::OpenDocument() { return RunOpenCommand(DocumentCommandHost()); }
bool TControlCommands::FinishEditing() { return FViews->FinishEditing(); }

bool TControlCommands::FinishEditingBeforePrint(std::u16string& AError) {
  // AError is written only on failure; on success the caller's text is left as it was.
  if (FinishEditing()) return true;
  AError = std::u16string(EditOpenPrintError);
  return false;
}

// The edit must be finished first, so that its text is part of what is saved. If it cannot be, the
// save is not started and the result is false.
bool TControlCommands::SaveDocument() { return FinishEditing() && RunSaveCommand(DocumentCommandHost()); }
bool TControlCommands::SaveDocumentAs() { return FinishEditing() && RunSaveAsCommand(DocumentCommandHost()); }

void TControlCommands::ExportToPdf(const std::u16string& AFileName) {
  ExportToPdf(AFileName, TPrintJobSettings::Default());
}

void TControlCommands::ExportToPdf(const std::u16string& AFileName, const TPrintJobSettings& AJob) {
  TPdfSource pdf;
  // Selection and active sheet go along so that a job limited to either can find it.
  pdf.Selection = PrintRange();
  pdf.ActiveSheetIndex = FBook->ActiveSheetIndex();
  ExportDocumentPdf(*FBook, AFileName, AJob, pdf);
}

void TControlCommands::ExportToCsv(const std::u16string& AFileName) {
  ExportToCsv(AFileName, TCsvExportOptions::Default());
}

void TControlCommands::ExportToCsv(const std::u16string& AFileName, const TCsvExportOptions& AOptions) {
  const TGridSelection* selection = Selection();
  const TCellRange range = selection ? selection->GetRange() : TCellRange{};
  // Without a selection a null pointer is passed and not the default range, so the export can tell
  // the two apart. The range is a local copy, valid for the length of this call.
  ExportDocumentCsv(*FBook, AFileName, AOptions, selection ? &range : nullptr, FBook->ActiveSheetIndex());
}

bool TControlCommands::IsModified() const noexcept { return FBook && FBook->Modified(); }

void TControlCommands::Recalculate() {
  // Runs in full whatever the automatic calculation option says, since the caller asked for it.
  FCalc->RecalculateAll();
  FViews->InvalidateAll();
}

}  // namespace Quadrivon::Frontend
