#pragma once
// TWorkbookAIHost: the assistant's host over a bare workbook, without any user interface. It
// stands in for a control's state (active sheet, selection, read-only flag, behaviour options,
// an in-process clipboard, a recording printer) and forwards each operation to the workbook
// actions, so tests and tools get the same result texts a control host gives.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Quadrivon.AI.Host.hpp"
#include "Quadrivon.Cell.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {

class TFormulaEvaluator;
class IUndoCommand;

struct TWorkbookAIHostOptions {
  bool AllowEdit = true;
  bool AllowFormat = true;
  bool AllowInsert = true;
  bool AllowDelete = true;
  bool ReadOnly = false;  // a read-only control or a workbook opened as a read-only snapshot
  // How the workbook is recalculated after a sort, fill, replace or chart insertion: by the host's
  // own evaluator when empty. A host over a control hands its control's rule here, so that one
  // evaluator, the control's, computes the workbook once.
  std::function<void()> RecalculateAfterChange;
};

class TWorkbookAIHost final : public IQuadrivonAIHost {
 public:
  // The workbook is borrowed and must outlive the host.
  explicit TWorkbookAIHost(TWorkbook* AWorkbook);
  ~TWorkbookAIHost() override;

  TWorkbookAIHostOptions& Options() noexcept { return FOptions; }
  // What the recording printer received: one entry per print or preview.
  const std::vector<std::u16string>& PrintLog() const noexcept { return FPrintLog; }
  int32_t RepaintCount() const noexcept { return FRepaints; }

  TWorkbook* GetWorkbook() override { return FWorkbook; }
  TWorksheet* GetActiveSheet() override;
  int32_t GetActiveSheetIndex() override;
  int32_t GetSheetCount() override;
  TText GetSheetName(int32_t AIndex) override;
  TText GetSelectionA1() override { return FSelection; }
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
  void InvalidateUI() override { ++FRepaints; }

  // Why the assistant may not undo (AUndo) or redo the next step of the history now: the workbook
  // is read-only, the step writes locked cells (or more than cells) of a sheet protected at this
  // moment, or it lifts a protection the assistant did not set itself. Empty when it may run.
  TText HistoryStepRefusal(bool AUndo) const;
  // Records that the assistant protected ASheet in this conversation: undoing that step is its own
  // to take back. A host that protects through other means than ProtectSheet tells it here.
  void NoteProtectedByAssistant(const TWorksheet& ASheet);

 private:
  TWorksheet* RequireSheet();
  void RequireSheetAt(int32_t AIndex) const;
  TText TakeToClipboard(const TText& ARangeA1, bool ACut);
  // After an operation that changed cells: the recalculation and (ARepaint) a repaint, unless its
  // answer is an error (a refused operation changed nothing).
  void AfterCellChange(const TText& AResult, bool ARepaint);
  // After a filter or a hide or show of rows: what reads the rows shown is computed again.
  void AfterRowsShownChange(const TText& AResult);

  // The in-process clipboard: the stored cells of the copied range as they were when copied.
  struct TClipboard {
    bool Valid = false;
    bool Cut = false;
    const TWorksheet* Sheet = nullptr;  // identity only: looked up in the workbook before use
    TCellRange Range;
    std::vector<TCellSnapshot> Cells;
    // The rows of Range a filter hid, ascending: left out of the copy, whose rows shown a paste
    // writes to consecutive rows.
    std::vector<int32_t> HiddenRows;
    // How far a paste moves the copied row ARow up to close the hidden rows above it.
    int32_t RowsClosedAbove(int32_t ARow) const noexcept;
  };

  TWorkbook* FWorkbook;
  TWorkbookAIHostOptions FOptions;
  TText FSelection = u"A1";
  std::vector<std::u16string> FPrintLog;
  int32_t FRepaints = 0;
  std::unique_ptr<TFormulaEvaluator> FEvaluator;
  TClipboard FClipboard;
  std::vector<uint64_t> FProtectedByAssistant;  // serials of the sheets it protected
};

// The answer of an operation this host cannot carry out; callers compare with it to probe what a
// host supports.
inline constexpr char16_t QuadrivonAIHostUnsupportedText[] = u"Error: not supported by this host";

}  // namespace Quadrivon
