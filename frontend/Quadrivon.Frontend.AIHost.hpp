#pragma once
// TControlAIHost: the assistant's host over one spreadsheet control, for either toolkit. The
// workbook work is the headless host's (TWorkbookAIHost over the control's workbook); this class
// adds what only a control has: its selection, view flags, permissions and protection, and,
// through the toolkit's side of the control (IAIHostControl), the grid's repaint, the system
// clipboard, pictures from the clipboard, printing and preview.
//
// Rules beyond forwarding:
// - every operation that changes the workbook first asks the control (CanModifyContent,
//   CanModifyFormat, CanModifyStructure, the behaviour options, locked cells of a protected
//   sheet) and answers "Error: ..." when refused; sheet and clipboard commands report the
//   control's refusals instead of success;
// - the control holds a weak link to its hosts and detaches them when it is destroyed; from then
//   on every text operation answers "Error: no spreadsheet host";
// - effects outside the workbook (printing, the system clipboard, pictures from files or web
//   addresses) need the application's consent for that very call. The agent asks through
//   ConfirmToolCall (install it as the agent's OnConfirmTool): it asks the application once
//   (OnConfirm) and the answer is spent by the next such operation. Without an answer, or without
//   an OnConfirm handler, the answer is no.
//
// Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Quadrivon.AI.Host.hpp"
#include "Quadrivon.AI.Types.hpp"
#include "Quadrivon.Frontend.Options.hpp"
#include "Quadrivon.Frontend.Paste.hpp"

namespace Quadrivon {
class TWorkbookAIHost;
class TFormulaEvaluator;
class TGridSelection;
}  // namespace Quadrivon

namespace Quadrivon::Frontend {

// The control as the host sees it. The members named like the controls' own are forwarded by
// TAIHostControlOf; the toolkit adds the rest (repaint, clipboard, printing).
class IAIHostControl {
 public:
  virtual ~IAIHostControl() = default;

  virtual TWorkbook* Workbook() = 0;
  virtual TWorksheet* ActiveSheet() = 0;
  virtual int32_t ActiveSheetIndex() = 0;
  virtual void SetActiveSheetIndex(int32_t AIndex) = 0;
  virtual int32_t SheetCount() = 0;
  virtual TGridSelection* Selection() = 0;
  virtual void SelectRange(const TCellRange& ARange) = 0;
  virtual TFormulaEvaluator* Evaluator() = 0;
  virtual TControlOptions& Settings() = 0;
  virtual bool FileSnapshot() = 0;
  virtual void Recalculate() = 0;
  virtual void SyncViewFromActiveSheet() = 0;

  virtual bool AddSheet(const std::u16string& AName) = 0;
  virtual bool RemoveSheet(int32_t AIndex) = 0;
  virtual bool RenameSheet(int32_t AIndex, const std::u16string& AName) = 0;
  virtual void InsertRows(int32_t AStart, int32_t ACount) = 0;
  virtual void InsertColumns(int32_t AStart, int32_t ACount) = 0;
  virtual void DeleteRows(int32_t AStart, int32_t ACount) = 0;
  virtual void DeleteColumns(int32_t AStart, int32_t ACount) = 0;
  virtual void ClearContents() = 0;
  virtual void PasteAll() = 0;
  virtual void PasteValues() = 0;
  virtual void PasteFormulas() = 0;
  virtual void PasteFormats() = 0;
  virtual bool CanUndo() = 0;
  virtual bool CanRedo() = 0;
  virtual void Undo() = 0;
  virtual void Redo() = 0;

  virtual int32_t FrozenRows() = 0;
  virtual int32_t FrozenCols() = 0;
  virtual void SetFrozenRows(int32_t AValue) = 0;
  virtual void SetFrozenCols(int32_t AValue) = 0;
  virtual int32_t Zoom() = 0;
  virtual void SetZoom(int32_t AValue) = 0;
  virtual void SetSheetRightToLeft(bool AValue) = 0;
  virtual bool ShowGridLines() = 0;
  virtual void SetShowGridLines(bool AValue) = 0;

  // ---- the toolkit's part ----
  // The grid takes a batch of cells without refitting a row per cell.
  virtual void BeginGridUpdate() = 0;
  virtual void EndGridUpdate() = 0;
  // The grid refits its rows and repaints; the tabs and the formula bar follow the workbook.
  virtual void InvalidateUI() = 0;
  // Copies the selected cells to the system clipboard; false when nothing was copied.
  virtual bool CopySelectionToClipboard() = 0;
  // Why the last paste changed nothing (crNone when it did not refuse).
  virtual TClipboardRefusal LastPasteRefusal() = 0;
  // The clipboard's picture as an undoable picture drawing at the cell; false without one.
  virtual bool PasteClipboardPicture(int32_t ACol, int32_t ARow) = 0;
  // 1 printed or shown, 0 refused or cancelled (LastPrintError may say why), -1 no printing here.
  virtual int32_t Print(bool AShowDialog) = 0;
  virtual int32_t PrintPreview() = 0;
  virtual std::u16string LastPrintError() = 0;

  // Read through the settings, as the controls themselves do.
  bool ReadOnly() { return Settings().ReadOnly(); }
  bool CanModifyContent() { return Settings().CanModifyContent(); }
  bool CanModifyFormat() { return Settings().CanModifyFormat(); }
  bool CanModifyStructure() { return Settings().CanModifyStructure(); }
  TQuadrivonBehaviorOptions& Behavior() { return Settings().Behavior(); }
  TQuadrivonViewOptions& ViewOptions() { return Settings().ViewOptions(); }
};

// The members both controls name alike, forwarded to a control of type TControl.
template <class TControl>
class TAIHostControlOf : public IAIHostControl {
 public:
  explicit TAIHostControlOf(TControl& AControl) : FControl(AControl) {}
  TControl& Control() const noexcept { return FControl; }

  TWorkbook* Workbook() override { return FControl.Workbook(); }
  TWorksheet* ActiveSheet() override { return FControl.ActiveSheet(); }
  int32_t ActiveSheetIndex() override { return FControl.ActiveSheetIndex(); }
  void SetActiveSheetIndex(int32_t AIndex) override { FControl.SetActiveSheetIndex(AIndex); }
  int32_t SheetCount() override { return FControl.SheetCount(); }
  TGridSelection* Selection() override { return FControl.Selection(); }
  void SelectRange(const TCellRange& ARange) override { FControl.SelectRange(ARange); }
  TFormulaEvaluator* Evaluator() override { return FControl.Evaluator(); }
  TControlOptions& Settings() override { return FControl.Settings(); }
  bool FileSnapshot() override { return FControl.FileSnapshot(); }
  void Recalculate() override { FControl.Recalculate(); }
  void SyncViewFromActiveSheet() override { FControl.SyncViewFromActiveSheet(); }

  bool AddSheet(const std::u16string& AName) override { return FControl.AddSheet(AName) != nullptr; }
  bool RemoveSheet(int32_t AIndex) override { return FControl.RemoveSheet(AIndex); }
  bool RenameSheet(int32_t AIndex, const std::u16string& AName) override { return FControl.RenameSheet(AIndex, AName); }
  void InsertRows(int32_t AStart, int32_t ACount) override { FControl.InsertRows(AStart, ACount); }
  void InsertColumns(int32_t AStart, int32_t ACount) override { FControl.InsertColumns(AStart, ACount); }
  void DeleteRows(int32_t AStart, int32_t ACount) override { FControl.DeleteRows(AStart, ACount); }
  void DeleteColumns(int32_t AStart, int32_t ACount) override { FControl.DeleteColumns(AStart, ACount); }
  void ClearContents() override { FControl.ClearContents(); }
  void PasteAll() override { FControl.PasteAll(); }
  void PasteValues() override { FControl.PasteValues(); }
  void PasteFormulas() override { FControl.PasteFormulas(); }
  void PasteFormats() override { FControl.PasteFormats(); }
  bool CanUndo() override { return FControl.CanUndo(); }
  bool CanRedo() override { return FControl.CanRedo(); }
  void Undo() override { FControl.Undo(); }
  void Redo() override { FControl.Redo(); }

  int32_t FrozenRows() override { return FControl.FrozenRows(); }
  int32_t FrozenCols() override { return FControl.FrozenCols(); }
  void SetFrozenRows(int32_t AValue) override { FControl.SetFrozenRows(AValue); }
  void SetFrozenCols(int32_t AValue) override { FControl.SetFrozenCols(AValue); }
  int32_t Zoom() override { return FControl.Zoom(); }
  void SetZoom(int32_t AValue) override { FControl.SetZoom(AValue); }
  void SetSheetRightToLeft(bool AValue) override { FControl.SetSheetRightToLeft(AValue); }
  bool ShowGridLines() override { return FControl.ShowGridLines(); }
  void SetShowGridLines(bool AValue) override { FControl.SetShowGridLines(AValue); }
  std::u16string LastPrintError() override { return FControl.LastPrintError(); }

 private:
  TControl& FControl;
};

// Asked once per tool call that reaches outside the workbook: True lets it run.
using TQuadrivonAIConfirmEvent =
    std::function<bool(const std::u16string& AToolName, const std::u16string& AArgumentsJson)>;

class TControlAIHost : public IQuadrivonAIHost {
 public:
  ~TControlAIHost() override;
  TControlAIHost(const TControlAIHost&) = delete;
  TControlAIHost& operator=(const TControlAIHost&) = delete;

  // Called by the control's destructor: from then on the host answers "no spreadsheet host".
  virtual void Detach() noexcept;

  // The application's dialog for calls that reach outside the workbook.
  TQuadrivonAIConfirmEvent OnConfirm;
  // The agent's OnConfirmTool: True at once for a call that stays inside the workbook (and leaves
  // no web or real-time-data formula behind); otherwise the application's answer, which the next
  // outside operation spends.
  bool ConfirmToolCall(const std::u16string& AToolName, const std::u16string& AArgumentsJson);
  // Consent given outside the agent (a menu command the user chose): spent like the agent's.
  void GrantOutsideEffect() noexcept { FConsent = true; }

  TWorkbook* GetWorkbook() override;
  TWorksheet* GetActiveSheet() override;
  int32_t GetActiveSheetIndex() override;
  int32_t GetSheetCount() override;
  TText GetSheetName(int32_t AIndex) override;
  TText GetSelectionA1() override;
  std::vector<TText> GetNamedRangeNames() override;
  TText GetNamedRangeFormula(const TText& AName) override;

  bool AllowEdit() override;
  bool AllowFormat() override;
  bool AllowInsert() override;
  bool AllowDelete() override;

  void SelectRangeA1(const TText& ARangeA1) override;
  void ActivateSheet(int32_t AIndex) override;
  int32_t AddSheet(const TText& AName) override;
  void RenameSheet(int32_t AIndex, const TText& AName) override;
  void SetCells(const std::vector<TQuadrivonAICellWrite>& ACells) override;
  void FormatRange(const TText& ARangeA1, const TQuadrivonAIFormatSpec& ASpec) override;
  void ClearRange(const TText& ARangeA1, bool AContents, bool AFormats) override;
  void InsertRows(int32_t AStartRow, int32_t ACount) override;
  void InsertColumns(int32_t AStartCol, int32_t ACount) override;
  void DeleteRows(int32_t AStartRow, int32_t ACount) override;
  void DeleteColumns(int32_t AStartCol, int32_t ACount) override;
  void MergeRange(const TText& ARangeA1) override;
  void UnmergeRange(const TText& ARangeA1) override;
  void SetNamedRange(const TText& AName, const TText& AFormula) override;

  TText InsertChart(const TText& ATitle, TSheetChartType AChartType, const TText& AValuesFormula,
                    const TText& ACategoriesFormula, const TText& AAnchorA1, int32_t AWidthCols, int32_t AHeightRows,
                    bool AIs3D) override;
  TText DescribeCharts() override;
  TText ListDrawings() override;
  TText DescribeDrawingsSummary() override;
  TText DeleteChartAt(int32_t AChartIndex) override;
  TText DeleteAllCharts() override;

  TText SetColumnWidths(int32_t AStartCol, int32_t AEndCol, double AWidthChars) override;
  TText SetRowHeights(int32_t AStartRow, int32_t AEndRow, double AHeightPt) override;
  TText AutoFitColumns(int32_t AStartCol, int32_t AEndCol) override;
  TText FreezePanes(int32_t ARows, int32_t ACols) override;
  TText ListTables() override;
  TText CreateTable(const TText& AName, const TText& ARangeA1, bool AHasHeader, bool AShowFilter) override;
  TText DeleteTable(const TText& AName) override;
  TText InsertPicture(const TText& AFilePath, const TText& AAnchorA1, int32_t AWidthPx, int32_t AHeightPx) override;

  TText UpdateChart(int32_t AChartIndex, const TText& ATitle, const TText& AChartTypeName, const TText& AValuesFormula,
                    const TText& ACategoriesFormula, const TText& AAnchorA1, int32_t AWidthCols, int32_t AHeightRows,
                    bool AHasTitle, bool AHasType, bool AHasValues, bool AHasCategories, bool AHasAnchor,
                    bool AHasSize) override;
  TText SortRange(const TText& ARangeA1, int32_t AKeyCol, bool AAscending, bool AHasHeader) override;
  TText FilterColumn(const TText& ARangeA1, int32_t ACol, const TText& AMatch, bool AContains,
                     bool AMatchCase) override;
  TText ClearRowFilter() override;
  TText FindCells(const TText& AText, const TText& ARangeA1, bool AMatchCase, bool ASearchFormulas) override;
  TText ReplaceCells(const TText& AFind, const TText& AReplace, const TText& ARangeA1, bool AMatchCase,
                     bool ASearchFormulas) override;

  TText SetZoom(int32_t APercent) override;
  TText SetSheetRtl(bool ARtl) override;
  TText SetViewFlags(bool AGridLines, bool AHeaders, bool AFormulas, bool AZeros, bool AHasGrid, bool AHasHeaders,
                     bool AHasFormulas, bool AHasZeros) override;

  TText DeleteSheet(int32_t AIndex) override;
  TText MoveSheet(int32_t AFromIndex, int32_t AToIndex) override;
  TText DuplicateSheet(int32_t AIndex, const TText& ANewName) override;
  TText CopyRange(const TText& ARangeA1) override;
  TText CutRange(const TText& ARangeA1) override;
  TText Paste(const TText& AMode) override;
  TText FillRange(const TText& ARangeA1, const TText& ADirection) override;

  TText HideRows(int32_t AStartRow, int32_t AEndRow, bool AHidden) override;
  TText HideColumns(int32_t AStartCol, int32_t AEndCol, bool AHidden) override;
  TText SetOutlineLevel(bool AIsRows, int32_t AStart, int32_t AEnd, int32_t ALevel) override;
  TText ShowOutlineLevel(bool AIsRows, int32_t ALevel) override;
  TText ListValidations() override;
  TText SetListValidation(const TText& ARangeA1, const TText& AListOrFormula, const TText& APrompt,
                          const TText& AError) override;
  TText ClearValidations(const TText& ARangeA1) override;
  TText SetHyperlink(const TText& AAddress, const TText& ATarget) override;
  TText ClearHyperlink(const TText& AAddress) override;

  TText PrintPreview() override;
  TText PrintSheet(bool AShowDialog) override;
  TText SetPrintArea(const TText& ARangeA1, bool AClear) override;
  TText ListNamedRanges() override;
  TText DeleteNamedRange(const TText& AName) override;
  TText UndoEdit() override;
  TText RedoEdit() override;
  TText ProtectSheet(bool AProtect) override;
  TText EvaluateFormula(const TText& AFormula) override;
  TText ListFormulaErrors(const TText& ARangeA1) override;

  TText ListPictures() override;
  TText DeletePicture(int32_t APictureIndex) override;
  TText SetChartLegend(int32_t AChartIndex, bool AShow, const TText& APosName, bool AHasShow, bool AHasPos) override;
  TText AddConditionalFormat(const TText& ARangeA1, const TText& AOperator, const TText& AFormula1,
                             const TText& AFormula2, const TText& AFillColor, const TText& AFontColor, bool ABold,
                             bool AHasBold) override;
  TText ClearConditionalFormats(const TText& ARangeA1) override;
  TText ListConditionalFormats() override;
  TText SetCellComment(const TText& AAddress, const TText& AText, const TText& AAuthor) override;
  TText GetCellComment(const TText& AAddress) override;
  TText ClearCellComment(const TText& AAddress) override;
  TText ListCellComments() override;
  TText SetAutoFilter(const TText& ARangeA1) override;
  TText ClearAutoFilter() override;
  TText SetAutoFilterColumn(int32_t ACol, const TText& AMatch, const TText& AValuesCsv, bool AContains,
                            bool AMatchCase) override;

  TText SortRangeKeys(const TText& ARangeA1, const TText& AKeysJson, bool AHasHeader) override;
  TText InsertPictureEx(const TText& ASource, const TText& AData, const TText& AAnchorA1, int32_t AWidthPx,
                        int32_t AHeightPx) override;
  TText PastePicture() override;

  void Recalculate() override;
  void InvalidateUI() override;

 protected:
  // AControl is the toolkit's side of the control; null raises AMessageIfNil.
  TControlAIHost(std::unique_ptr<IAIHostControl> AControl, const char* AMessageIfNil);

 private:
  // What an operation needs the control to allow before it runs: nothing, content ("editing"),
  // formats ("formatting"), formats on an unprotected sheet, inserting, deleting (each also
  // refused on a protected sheet), or a change of the workbook's structure.
  enum class TNeed : uint8_t { Nothing, Content, Format, UnprotectedFormat, Insert, Delete, Structure };
  // What follows an operation whose answer is not an error: the workbook marked modified, the view
  // following the active sheet, the grid repainted (in that order).
  enum TFollow : uint8_t { fwQuiet = 0, fwModified = 1, fwSyncView = 2, fwRepaint = 4 };
  using TCoreCall = std::function<TText(TWorkbookAIHost&)>;
  // The shape of most operations: "no spreadsheet host" without the control, the refusal when the
  // control does not allow ANeed, otherwise the headless host's answer to ACall and AFollow.
  TText Forward(TNeed ANeed, int32_t AFollow, const TCoreCall& ACall);
  TText Read(const TCoreCall& ACall) { return Forward(TNeed::Nothing, fwQuiet, ACall); }
  // The refusal text of ANeed; empty when the control allows it now.
  TText Refusal(TNeed ANeed) const;
  // After the headless host changed cells: the control's history change recalculated already when
  // the step was recorded; without a history the control's evaluator does (automatic calculation on).
  void RecalculateAfterChange();

  IAIHostControl* Control() const;  // raises "no spreadsheet host" once the control is gone
  TWorkbookAIHost& Core();          // the headless host over the control's current workbook
  bool TakeConsent() noexcept;      // the consent given for this call, spent
  bool SheetProtected() const;
  bool CanInsert() const;
  bool CanDelete() const;
  void MarkModified();
  void SelectQuietly(const TText& ARangeA1);

  std::unique_ptr<IAIHostControl> FControl;
  IAIHostControl* FSheet = nullptr;
  std::unique_ptr<TWorkbookAIHost> FCore;
  TWorkbook* FCoreBook = nullptr;
  bool FConsent = false;
};

}  // namespace Quadrivon::Frontend
