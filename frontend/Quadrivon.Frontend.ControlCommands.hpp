#pragma once
// The command surface both spreadsheet controls offer a host, written once: the active sheet,
// the selection, scrolling and the visible ranges, zoom, frozen panes and direction, the sheet
// commands, the print area and titles, the commands that change cells (clear, rows and columns,
// formats, merges, undo and redo) and the document road around the readers and writers.
//
// A control derives from TControlCommands, keeps what draws or talks to its toolkit (its children,
// message boxes, dialogs, the clipboard) and lets the commands reach its children through
// IControlViews, a small interface to its child views.
// TControlViewsOf adapts any control whose children name their members alike, as both controls'
// children do; the few members that differ (messages, an open editor's own undo) are handed in.
//
// Refusals are silent and change nothing: a command that its permission, a missing selection or
// an argument out of range rules out leaves the workbook, the history and the view as they were.
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include "Quadrivon.CellFormat.hpp"
#include "Quadrivon.ExternalData.hpp"
#include "Quadrivon.Frontend.ChangeBridge.hpp"
#include "Quadrivon.Frontend.Commands.hpp"
#include "Quadrivon.Frontend.Documents.hpp"
#include "Quadrivon.Frontend.Options.hpp"
#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.Grid.Types.hpp"
#include "Quadrivon.HostOptions.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {
class TWorkbook;
class TWorksheet;
class TFormulaEvaluator;
class TGridController;
class TGridSelection;
struct TPrintJobSettings;
struct TCsvExportOptions;
}  // namespace Quadrivon

namespace Quadrivon::Frontend {

// What the user is told when inserted rows or columns would push non-empty cells off the sheet.
inline constexpr std::u16string_view InsertPushesContentOffMessage =
    u"Cannot insert: non-empty cells would be pushed off the end of the sheet. Delete or move them first.";
// What the user is told when inserted rows or columns would push merged cells, hyperlinks,
// validations, conditional formats, notes, tables, filters or drawings off the sheet.
inline constexpr std::u16string_view InsertPushesPartsOffMessage =
    u"Cannot insert: merged cells, hyperlinks, validations, conditional formats, notes, tables, filters or drawings "
    u"would be pushed off the end of the sheet. Unmerge, clear or move them first.";

// Why Print printed nothing when what is being typed could not be committed first.
inline constexpr std::u16string_view EditOpenPrintError = u"Error: what is being typed in a cell was refused";

// What the shared commands need of a control's children. A control whose children do not exist
// yet (or any more) answers with nothing: a null controller, False, no effect.
class IControlViews {
 public:
  virtual ~IControlViews() = default;
  virtual TGridController* Controller() const = 0;
  // ---- the grid view ----
  virtual bool Editing() const = 0;
  virtual void BeginEdit(const std::u16string& AInitialText) = 0;
  virtual void EndEdit() = 0;
  virtual void CancelEdit() = 0;
  // An undo or redo asked for while a cell is edited: True when the editor took it (the history
  // is then left alone).
  virtual bool UndoInEditor(bool ARedo) = 0;
  virtual void ApplyEditFont(const TCellFontInfo& AFont) = 0;  // to the open editor's selected text
  virtual void InvalidateAll() = 0;
  virtual void InvalidateRange(const TCellRange& ARange) = 0;
  virtual void RefreshLayout() = 0;
  virtual void SyncViewSettings() = 0;
  virtual void BindSheetChangeHandlers() = 0;
  virtual void RefreshAutoRowHeights(bool AShrink) = 0;
  // Ends a formula-bar preview, commits the open cell editor, then what the formula bar is
  // editing; false when a commit was refused (the editor then stays open where it was).
  virtual bool FinishEditing() = 0;
  // ---- the formula bar ----
  virtual void UpdateFormulaBar() = 0;  // from the selection
  virtual void RefreshFormulaBarLayout() = 0;
  virtual bool FormulaBarFocused() const = 0;
  virtual bool FormulaEditFocused() const = 0;
  virtual void ApplyFormulaEditFont(const TCellFontInfo& AFont) = 0;
  // ---- the rest of the control ----
  virtual void RefreshTabs() = 0;
  virtual void LayoutChildren() = 0;
  virtual void UpdateInputTip() = 0;
  virtual void ShowError(const std::u16string& AText) = 0;
  virtual void ShowInformation(const std::u16string& AText) = 0;
  virtual void ShowWarning(const std::u16string& AText) = 0;
  // An OK / Cancel question; True for OK. Escape or closing the box is Cancel.
  virtual bool Confirm(const std::u16string& AText) = 0;
  // The file dialog of Open (a save dialog when ASave): AFileName proposed in, chosen out; False
  // when cancelled.
  virtual bool ChooseDocumentFile(bool ASave, std::u16string& AFileName) = 0;
  // The control's OnDocumentMessages, when the host assigned one.
  virtual void RaiseDocumentMessages(const TDocumentMessages& AMessages, bool& AHandled) = 0;
  virtual void Progress(int32_t APercent, const std::u16string& AStatus) = 0;
  // A new, loaded or read workbook is in place: what the control shows of it (its default font)
  // follows.
  virtual void DocumentReplaced() = 0;
  virtual void RaiseSelectionChanged() = 0;
  virtual void RaiseSheetChanged() = 0;
  virtual void RaiseViewportChanged() = 0;
  virtual void RaiseModified() = 0;
};

// What a control hands in besides its children for the members that differ between toolkits.
struct TControlViewHooks {
  std::function<void(const std::u16string&)> ShowError, ShowInformation, ShowWarning;
  std::function<bool(const std::u16string&)> Confirm;  // none: every question is cancelled
  std::function<bool(bool ASave, std::u16string& AFileName)> ChooseDocumentFile;
  // See IControlViews::UndoInEditor; none: an open edit is left alone and the history undone.
  std::function<bool(bool ARedo)> UndoInEditor;
  std::function<void()> DocumentReplaced;
};

// IControlViews over a control's GridView(), FormulaBar(), SheetTabs(), LayoutChildren(),
// UpdateInputTip(), OnProgress and its notify events, with the hooks for the rest.
template <class TControl>
class TControlViewsOf final : public IControlViews {
 public:
  TControlViewsOf(TControl& AControl, TControlViewHooks AHooks) : FControl(AControl), FHooks(std::move(AHooks)) {}

  TGridController* Controller() const override {
    auto* view = View();
    return view ? view->Controller() : nullptr;
  }
  bool Editing() const override { return View() && View()->IsEditingNow(); }
  void BeginEdit(const std::u16string& AInitialText) override {
    if (View()) View()->BeginInplaceEdit(AInitialText);
  }
  void EndEdit() override {
    if (View()) View()->EndInplaceEdit();
  }
  void CancelEdit() override {
    if (Editing()) View()->CancelInplaceEdit();
  }
  bool UndoInEditor(bool ARedo) override { return FHooks.UndoInEditor && FHooks.UndoInEditor(ARedo); }
  void ApplyEditFont(const TCellFontInfo& AFont) override {
    if (View()) View()->ApplyEditFont(AFont);
  }
  void InvalidateAll() override {
    if (View()) View()->InvalidateAll();
  }
  void InvalidateRange(const TCellRange& ARange) override {
    if (View()) View()->InvalidateRange(ARange);
  }
  void RefreshLayout() override {
    if (View()) View()->RefreshLayout();
  }
  void SyncViewSettings() override {
    if (View()) View()->SyncViewSettings();
  }
  void BindSheetChangeHandlers() override {
    if (View()) View()->BindSheetChangeHandlers();
  }
  void RefreshAutoRowHeights(bool AShrink) override {
    if (View()) View()->RefreshAutoRowHeights(AShrink);
  }
  bool FinishEditing() override {
    if (View() && !View()->FinishEditing()) return false;
    return !Bar() || !Bar()->EditStarted() || Bar()->CommitFormulaEdit();
  }
  void UpdateFormulaBar() override {
    if (Bar()) Bar()->UpdateFromSelection();
  }
  void RefreshFormulaBarLayout() override {
    if (Bar()) Bar()->RefreshLayout();
  }
  bool FormulaBarFocused() const override { return Bar() && Bar()->HasEditFocus(); }
  bool FormulaEditFocused() const override { return Bar() && Bar()->HasFormulaEditFocus(); }
  void ApplyFormulaEditFont(const TCellFontInfo& AFont) override {
    if (Bar()) Bar()->ApplyEditFont(AFont);
  }
  void RefreshTabs() override {
    if (auto* tabs = FControl.SheetTabs()) tabs->RefreshTabs();
  }
  void LayoutChildren() override { FControl.LayoutChildren(); }
  void UpdateInputTip() override { FControl.UpdateInputTip(); }
  void ShowError(const std::u16string& AText) override {
    if (FHooks.ShowError) FHooks.ShowError(AText);
  }
  void ShowInformation(const std::u16string& AText) override {
    if (FHooks.ShowInformation) FHooks.ShowInformation(AText);
  }
  void ShowWarning(const std::u16string& AText) override {
    if (FHooks.ShowWarning) FHooks.ShowWarning(AText);
  }
  bool Confirm(const std::u16string& AText) override { return FHooks.Confirm && FHooks.Confirm(AText); }
  bool ChooseDocumentFile(bool ASave, std::u16string& AFileName) override {
    return FHooks.ChooseDocumentFile && FHooks.ChooseDocumentFile(ASave, AFileName);
  }
  void RaiseDocumentMessages(const TDocumentMessages& AMessages, bool& AHandled) override {
    if (FControl.OnDocumentMessages) FControl.OnDocumentMessages(&FControl, AMessages, AHandled);
  }
  void Progress(int32_t APercent, const std::u16string& AStatus) override {
    if (FControl.OnProgress) FControl.OnProgress(&FControl, APercent, AStatus);
  }
  void DocumentReplaced() override {
    if (FHooks.DocumentReplaced) FHooks.DocumentReplaced();
  }
  void RaiseSelectionChanged() override { Raise(FControl.OnSelectionChanged); }
  void RaiseSheetChanged() override { Raise(FControl.OnSheetChanged); }
  void RaiseViewportChanged() override { Raise(FControl.OnViewportChanged); }
  void RaiseModified() override { Raise(FControl.OnModified); }

 private:
  auto* View() const { return FControl.GridView(); }
  auto* Bar() const { return FControl.FormulaBar(); }
  template <class TEvent>
  void Raise(const TEvent& AEvent) {
    if (AEvent) AEvent(&FControl);
  }

  TControl& FControl;
  TControlViewHooks FHooks;
};

// A handler that raises the control's event AEvent with the same arguments and the control as
// Sender, for a child's event of the same shape.
template <class TControl, class TEvent>
auto RaiseAs(TControl* AControl, TEvent TControl::*AEvent) {
  return [AControl, AEvent](auto*, auto&&... AArgs) {
    if (AControl->*AEvent) (AControl->*AEvent)(AControl, std::forward<decltype(AArgs)>(AArgs)...);
  };
}

// The child events both controls answer alike: the grid view's selection, edit, cell and
// hyperlink events (the changes through the bridge), the formula bar's commit and preview, the
// tab strip's click and "+" button; and the events they pass on unchanged (the grid view's
// before-edit, clicks and validation, the grid controller's active-cell, resize, drawing and
// header events).
template <class TControl>
void ConnectChildEvents(TControl& AControl, TControlChangeBridge& AChanges) {
  TControl* control = &AControl;
  TControlChangeBridge* changes = &AChanges;
  const auto raise = [control](const auto& AEvent) {
    if (AEvent) AEvent(control);
  };
  auto* view = control->GridView();
  auto* bar = control->FormulaBar();
  view->OnSelectionChanged = [control, raise](auto*) {
    if (!control->GridView()->IsEditingNow()) control->FormulaBar()->UpdateFromSelection();
    control->UpdateInputTip();
    raise(control->OnSelectionChanged);
  };
  view->OnEditCommit = [control, changes, raise](auto*) {
    changes->EditCommitted();
    raise(control->OnEditCommit);
  };
  view->OnCellChanged = [changes](auto*) { changes->GridCellChanged(); };
  view->OnEditStart = [control, changes, raise](auto*) {
    changes->EditStarted();
    raise(control->OnEditStart);
  };
  view->OnEditCancel = [control, raise](auto*) {
    control->FormulaBar()->UpdateFromSelection();
    raise(control->OnEditCancel);
  };
  view->OnEditTextChanged = [control, raise](auto*) {
    control->FormulaBar()->SyncPlainText(control->GridView()->GetEditPlainText());
    raise(control->OnEditTextChanged);
  };
  view->OnHyperlinkClick = [control](auto*, const std::u16string& ATarget, bool& AHandled) {
    if (control->OnHyperlinkClick) control->OnHyperlinkClick(control, ATarget, AHandled);
    if (!AHandled) AHandled = control->FollowHyperlinkTarget(ATarget);
  };
  // Ctrl+Z and Ctrl+Y in the grid take the control's own road, which brings the tabs back too.
  view->OnHistoryStep = [control](auto*, bool ARedo) { ARedo ? control->Redo() : control->Undo(); };
  view->OnBeforeEdit = RaiseAs(control, &TControl::OnBeforeEdit);
  view->OnCellClick = RaiseAs(control, &TControl::OnCellClick);
  view->OnCellDblClick = RaiseAs(control, &TControl::OnCellDblClick);
  view->OnDrawingClick = RaiseAs(control, &TControl::OnDrawingClick);
  view->OnDataValidation = RaiseAs(control, &TControl::OnDataValidation);
  if (TGridController* controller = view->Controller()) {
    controller->SetOnActiveCellChanging(RaiseAs(control, &TControl::OnActiveCellChanging));
    controller->SetOnBeforeColResize(RaiseAs(control, &TControl::OnBeforeColResize));
    controller->SetOnColResized(RaiseAs(control, &TControl::OnColResized));
    controller->SetOnBeforeRowResize(RaiseAs(control, &TControl::OnBeforeRowResize));
    controller->SetOnRowResized(RaiseAs(control, &TControl::OnRowResized));
    controller->SetOnCustomDrawCell(RaiseAs(control, &TControl::OnCustomDrawCell));
    controller->SetOnGetHeaderText(RaiseAs(control, &TControl::OnGetHeaderText));
  }
  bar->OnFormulaEdited = [control, changes, raise](auto*) {
    control->GridView()->EndFormulaBarPreview();
    changes->FormulaCommitted();
    raise(control->OnFormulaEdited);
  };
  bar->OnTextChanged = [control](auto*) {
    auto* formulaBar = control->FormulaBar();
    if (formulaBar->HasFormulaEditFocus() && formulaBar->EditStarted())
      control->GridView()->SyncFormulaBarPreview(formulaBar->GetPlainText(), formulaBar->GetRuns(),
                                                 formulaBar->HasRichFormatting());
  };
  bar->OnCancelled = [control](auto*) { control->GridView()->EndFormulaBarPreview(); };
  // A click on another tab leaves the cell first: what is being typed is committed, or stays
  // open on its sheet when refused.
  control->SheetTabs()->OnSheetChanging = [control](auto*, int32_t AIndex, bool& AAllow) {
    AAllow = AIndex == control->ActiveSheetIndex() || control->FinishEditing();
  };
  // A click makes the sheet active in the strip itself; the view follows, with the headers
  // option as a switch by code applies it.
  control->SheetTabs()->OnSheetTabClick = [control](auto*, int32_t AIndex) {
    control->Settings().ApplyShowHeadersOption();
    control->SyncViewFromActiveSheet();
    control->UpdateInputTip();
    control->FormulaBar()->UpdateFromSelection();
    if (control->OnSheetTabClick) control->OnSheetTabClick(control, AIndex);
  };
  control->SheetTabs()->OnNewSheet = [control](auto*) {
    if (control->OnNewSheet) control->OnNewSheet(control);
    else control->AddSheet();
  };
}

// The public command surface of a spreadsheet control. A control derives from it (beside its
// toolkit's base), which gives it its document for its whole life: the workbook with its named
// ranges and evaluator, and the settings over the control. Once its children exist the control
// binds the change bridge and its views, so that each command a host calls is written here once.
class TControlCommands : public IControlOptionTarget {
 public:
  TControlCommands(const TControlCommands&) = delete;
  TControlCommands& operator=(const TControlCommands&) = delete;

  // ---- parts ----
  TWorkbook* Workbook() const noexcept { return FBook.get(); }
  TWorkbook* GetWorkbook() const noexcept { return FBook.get(); }
  TFormulaEvaluator* Evaluator() const noexcept { return FCalc.get(); }
  TQuadrivonNamedRanges& NamedRanges() noexcept { return *FNamedRanges; }
  TWorksheet* ActiveSheet() const noexcept;
  TWorksheet* GetActiveSheet() const noexcept { return ActiveSheet(); }
  TGridController* Controller() const noexcept;
  TGridSelection* Selection() const noexcept;
  int32_t SheetCount() const noexcept;

  // ---- options and permissions ----
  TControlOptions& Settings() noexcept { return *FSettings; }
  TQuadrivonBehaviorOptions& Behavior() noexcept;
  TQuadrivonViewOptions& ViewOptions() noexcept;
  TQuadrivonUiTheme& Appearance() noexcept;
  TQuadrivonProtectionOptions& Protection() noexcept;
  TQuadrivonTabBarOptions& TabBar() noexcept;
  TQuadrivonOptionSet Options() const noexcept;
  void SetOptions(TQuadrivonOptionSet AValue);
  bool ReadOnly() const noexcept;
  void SetReadOnly(bool AValue);
  bool ShowFormulaBar() const noexcept;
  void SetShowFormulaBar(bool AValue);
  bool ShowSheetTabs() const noexcept;
  void SetShowSheetTabs(bool AValue);
  bool CanModifyContent() const noexcept;
  bool CanModifyFormat() const noexcept;
  bool CanModifyStructure() const noexcept;
  // The active sheet's protection flag; the workbook's structure protection with the option.
  void Protect();
  void Unprotect();
  void ProtectStructure();
  void UnprotectStructure();
  bool ShowFormulas() const noexcept;
  void SetShowFormulas(bool AValue);
  bool ShowZeros() const noexcept;
  void SetShowZeros(bool AValue);
  // The active sheet's, in characters and points; 8.43 and 15 without one.
  double DefaultColWidth() const noexcept;
  void SetDefaultColWidth(double AValue);
  double DefaultRowHeight() const noexcept;
  void SetDefaultRowHeight(double AValue);
  bool ShowHeaders() const noexcept;
  void SetShowHeaders(bool AValue);
  bool ShowGridLines() const noexcept;
  void SetShowGridLines(bool AValue);
  // The host's sources of external data, held by the workbook for its formula functions; none
  // by default.
  const IQuadrivonStockHistoryProviderPtr& StockHistoryProvider() const noexcept;
  void SetStockHistoryProvider(IQuadrivonStockHistoryProviderPtr AProvider);
  const IQuadrivonRtdProviderPtr& RtdProvider() const noexcept;
  void SetRtdProvider(IQuadrivonRtdProviderPtr AProvider);
  const IQuadrivonGoogleFinanceProviderPtr& GoogleFinanceProvider() const noexcept;
  void SetGoogleFinanceProvider(IQuadrivonGoogleFinanceProviderPtr AProvider);
  const IQuadrivonTranslateProviderPtr& TranslateProvider() const noexcept;
  void SetTranslateProvider(IQuadrivonTranslateProviderPtr AProvider);
  const IQuadrivonImportRangeProviderPtr& ImportRangeProvider() const noexcept;
  void SetImportRangeProvider(IQuadrivonImportRangeProviderPtr AProvider);
  // A workbook from a file makes no network request until this is set; NewWorkbook sets it.
  bool ExternalDataAllowed() const noexcept;
  void SetExternalDataAllowed(bool AValue);

  // ---- view and selection ----
  int32_t ActiveSheetIndex() const noexcept;
  // An index without a visible sheet is refused.
  void SetActiveSheetIndex(int32_t AIndex);
  int32_t ActiveCol() const noexcept;  // 1 without a controller
  int32_t ActiveRow() const noexcept;
  void SetActiveCol(int32_t AValue) { SelectCell(AValue, ActiveRow()); }
  void SetActiveRow(int32_t AValue) { SelectCell(ActiveCol(), AValue); }
  // Columns and rows are held to the sheet; the selection is set directly (no veto).
  void SelectCell(int32_t ACol, int32_t ARow);
  // The range, grown over the merged ranges it cuts, with the active cell at its start corner.
  void SelectRange(const TCellRange& ARange);
  void SelectRange(int32_t AStartCol, int32_t AStartRow, int32_t AEndCol, int32_t AEndRow);
  int32_t Zoom() const noexcept;  // 100 without an active sheet
  void SetZoom(int32_t AValue);
  int32_t FrozenRows() const noexcept;
  void SetFrozenRows(int32_t AValue);
  int32_t FrozenCols() const noexcept;
  void SetFrozenCols(int32_t AValue);
  bool SheetRightToLeft() const noexcept;
  void SetSheetRightToLeft(bool AValue);
  void BeginEdit(const std::u16string& AInitialText);
  void EndEdit();
  void CancelEdit();
  bool IsEditing() const;
  bool IsFormulaBarFocused() const;
  bool IsFormulaEditFocused() const;

  // ---- scrolling and what is visible ----
  // The column at the left and the row at the top of the scrolling pane; the selection stays.
  void ScrollToCell(int32_t ACol, int32_t ARow);
  void EnsureSelectionVisible();
  // The scrolling pane's rows and columns at least partly in view (1, 1, 1, 1 without a
  // controller); the visible range adds the frozen panes.
  Quadrivon::TVisibleRange GetScrollableVisibleRange() const;
  Quadrivon::TVisibleRange GetVisibleRange() const;
  int32_t VisibleTopRow() const { return GetVisibleRange().StartRow; }
  int32_t VisibleBottomRow() const { return GetVisibleRange().EndRow; }
  int32_t VisibleLeftCol() const { return GetVisibleRange().StartCol; }
  int32_t VisibleRightCol() const { return GetVisibleRange().EndCol; }
  int32_t ScrollableTopRow() const { return GetScrollableVisibleRange().StartRow; }
  void SetScrollableTopRow(int32_t ARow);
  int32_t ScrollableLeftCol() const { return GetScrollableVisibleRange().StartCol; }
  void SetScrollableLeftCol(int32_t ACol);
  int32_t ScrollableBottomRow() const { return GetScrollableVisibleRange().EndRow; }
  int32_t ScrollableRightCol() const { return GetScrollableVisibleRange().EndCol; }

  // ---- sheets ----
  // The next free "SheetN" for an empty name. Null when the structure may not change or the name
  // is taken or not a valid sheet name.
  TWorksheet* AddSheet(const std::u16string& AName = {});
  // False when refused: the structure may not change, no such sheet, or the last visible one.
  bool RemoveSheet(int32_t AIndex);
  // False when refused: no such sheet, or a name the model's rule or another sheet rules out.
  bool RenameSheet(int32_t AIndex, const std::u16string& AName);
  // One undo step; the moved sheet stays active when it was. False when refused or out of range.
  bool MoveSheet(int32_t AFrom, int32_t ATo);
  // Refused (nothing changes) when the structure may not change, there is no such sheet or the
  // last visible sheet would be hidden.
  void SetSheetVisibility(int32_t AIndex, TSheetVisibility AVisibility);
  // svVisible for an index without a sheet.
  TSheetVisibility GetSheetVisibility(int32_t AIndex) const;
  void HideSheet(int32_t AIndex, bool AVeryHidden = false);
  void UnhideSheet(int32_t AIndex);

  // ---- editing ----
  // Leaving the cell (another sheet, a save, a print, the end of the session) commits what is
  // being typed, in the cell or in the formula bar. False when the commit was refused: the editor
  // stays open and visible where it was, and the caller stays too.
  bool FinishEditing();
  // Print's first step: FinishEditing, and when it was refused false with AError set to
  // EditOpenPrintError.
  bool FinishEditingBeforePrint(std::u16string& AError);
  // Contents need CanModifyContent, formats CanModifyFormat; ClearAll without format permission
  // clears the contents alone.
  void ClearContents();
  void ClearFormats();
  void ClearAll();
  // Start and count at least 1 (the count held to the sheet).
  void InsertRows(int32_t AStartRow, int32_t ACount);
  void DeleteRows(int32_t AStartRow, int32_t ACount);
  void InsertColumns(int32_t AStartCol, int32_t ACount);
  void DeleteColumns(int32_t AStartCol, int32_t ACount);
  // The same for the selection's primary range (a whole-column range deletes no rows, a whole-row
  // range no columns).
  void InsertSelectionRows();
  void DeleteSelectionRows();
  void InsertSelectionColumns();
  void DeleteSelectionColumns();
  // Formats of the selection, one undo step "Format cells" each; an explicit range is formatted in
  // full, whole rows and columns up to the used extent. SetFont goes to an open editor's selected
  // text instead when a cell or the formula bar is being edited.
  void SetFont(const TCellFontInfo& AFont);
  void SetFill(const TCellFillInfo& AFill);
  void SetBorder(const TCellBorderInfo& ABorder);
  void SetAlignment(const TCellAlignmentInfo& AAlign);
  void SetNumberFormat(const std::u16string& AFormat);
  void ApplyFormatToSelection(const TCellFormat& AFormat, int32_t AMask);
  // The effective format of the active cell (its own, else its style's); the default format
  // without a sheet or a controller.
  TCellFormat GetActiveCellFormat() const;
  // A merge that would leave values other than the upper-left one out of view asks first
  // (MergeDiscardsValuesQuestion, OK / Cancel); Cancel leaves the cells as they were.
  void MergeCells();
  void UnmergeCells();
  // While a cell is edited the editor answers first (its own history, or a commit before the
  // workbook's step is undone; see IControlViews::UndoInEditor).
  void Undo();
  void Redo();
  bool CanUndo() const noexcept;
  bool CanRedo() const noexcept;

  // ---- print area and titles ----
  // The active sheet's print area and print titles from the selection's primary range: a band of
  // whole rows sets title rows, one of whole columns title columns, anything else both. Refused
  // (nothing changes) without a selection, while read-only or on a protected sheet; a change
  // marks the workbook modified.
  void SetPrintAreaFromSelection();
  void ClearPrintArea();
  void SetPrintTitlesFromSelection();

  // ---- documents ----
  // An empty workbook; an open edit is cancelled first. The read-only state of a snapshot ends.
  void NewWorkbook();
  // The whole file is read before anything is reset: a file that cannot be read (a missing file,
  // an unknown format) raises and leaves the document, its name and views. A file another
  // program holds opens as a read-only snapshot, with a notice.
  void LoadFromFile(const std::u16string& AFileName);
  // ".pdf" exports; a name without an extension gets ".qdv". A failed write raises and leaves the
  // document's name.
  void SaveToFile(const std::u16string& AFileName);
  void LoadFromStream(std::istream& AStream, TQuadrivonFileFormat AFormat);
  void SaveToStream(std::ostream& AStream, TQuadrivonFileFormat AFormat);
  const std::u16string& DocumentFileName() const noexcept { return FDocumentFileName; }
  bool FileSnapshot() const noexcept { return FFileSnapshot; }
  // What the last load or save left to tell (a part the reader did not understand, macros an
  // .xlsx file cannot hold); empty after one that had nothing to say, after a failed one and after
  // NewWorkbook. Each load or save with notes raises OnDocumentMessages.
  const TDocumentMessages& DocumentMessages() const noexcept { return FDocumentMessages; }
  // DocumentMessages in a warning message box; nothing when there are none. For a host that loads
  // or saves through its own code and wants them shown as the control's own commands show them.
  void ShowDocumentMessages();
  // The user's Open, Save and Save As: the file dialog, the load or save, a failure in an error
  // message box (the document stays), and the notes in a message box unless OnDocumentMessages
  // handled them. Save asks for a name as Save As does when the workbook has none or is a
  // read-only snapshot. False when cancelled or failed.
  bool OpenDocument();
  bool SaveDocument();
  bool SaveDocumentAs();
  // The job's pages (the selection's primary range for a selection job) at 96 dots per inch; the
  // file name is used as given.
  void ExportToPdf(const std::u16string& AFileName);
  void ExportToPdf(const std::u16string& AFileName, const TPrintJobSettings& AJob);
  // Next to AFileName with the extension ".csv"; a selection export takes the control's selection.
  // The modified flag stays as it was.
  void ExportToCsv(const std::u16string& AFileName);
  void ExportToCsv(const std::u16string& AFileName, const TCsvExportOptions& AOptions);
  bool IsModified() const noexcept;
  bool Modified() const noexcept { return IsModified(); }
  void Recalculate();

  // ---- IControlOptionTarget: what every control answers alike ----
  TWorkbook* OptionWorkbook() const override { return FBook.get(); }
  bool OptionFileSnapshot() const override { return FFileSnapshot; }
  // The grid's controller follows the workbook's active sheet and the grid view re-reads its view
  // settings; nothing before the views are bound.
  void SyncViewFromActiveSheet() override;

 protected:
  // Creates the workbook, its named ranges and evaluator, and the settings over the control
  // (connected, applied by the control once its children exist).
  TControlCommands();
  // Frees the views, the change bridge, the named ranges, the evaluator, the workbook and the
  // settings, in this order: after the control's children went.
  ~TControlCommands() override;
  // Once the control's children exist: the change bridge over the control's host and its views;
  // the workbook's modified and history events reach them from now on.
  void BindCommands(TChangeBridgeHost AHost, std::unique_ptr<IControlViews> AViews);
  // First thing in a control's destructor, before its children go: no workbook event reaches
  // the control any more.
  void StopDocumentEvents() noexcept;
  TControlChangeBridge& Changes() noexcept { return *FBridge; }
  const TControlChangeBridge& Changes() const noexcept { return *FBridge; }
  TEditPermissions EditPermissions() const noexcept;
  void RefreshAfterEdit(bool ARecalculate);
  // True, after telling the user, when a selected range holds part of a legacy array formula's
  // block: clearing or pasting over it is refused.
  bool SelectionCutsArrayFormula();
  void ClearSelection(bool AContents, bool AFormats);
  void ApplyRowColShift(bool AIsRows, bool AIsDelete, int32_t AStart, int32_t ACount);
  // The scroll position an older form file stored (0: that one unchanged), without an event.
  void RestoreScroll(int32_t ATopRow, int32_t ALeftCol);
  // The selection's primary range, A1 without a selection: what printing and PDF take.
  TCellRange PrintRange() const;

 private:
  void LoadFile(const std::u16string& AFileName, bool AUserStarted);
  void SaveFile(const std::u16string& AFileName, bool AUserStarted);
  void ReportDocumentMessages(TDocumentMessages AMessages, bool AUserStarted);
  void AddComputingMessages(std::vector<std::string>& AMessages) const;
  TDocumentCommandHost DocumentCommandHost();
  // The old document's editor goes before its views are reset.
  void InstallRead(TDocumentRead& ARead);
  void AfterDocumentChange();
  void AfterHistoryStep();
  void SelectionShown();
  void ViewportMoved();
  void MoveViewport(int32_t ALeftCol, int32_t ATopRow, bool ARaise);

  std::unique_ptr<TControlOptions> FSettings;
  std::unique_ptr<TWorkbook> FBook;
  std::unique_ptr<TQuadrivonNamedRanges> FNamedRanges;
  std::unique_ptr<TFormulaEvaluator> FCalc;
  std::unique_ptr<TControlChangeBridge> FBridge;
  std::unique_ptr<IControlViews> FViews;
  bool FFileSnapshot = false;
  std::u16string FDocumentFileName;
  TDocumentMessages FDocumentMessages;
};

}  // namespace Quadrivon::Frontend
