#pragma once
// TQuadrivonGridView: the window that shows one sheet of a workbook. It owns the grid controller
// and turns everything window-specific into calls on it: the window size and DPI become viewport
// settings, the two own-drawn scroll bars become scroll offsets, paints become a sheet-renderer
// pass on a TVclGridCanvas, mouse and keyboard input become controller calls in grid coordinates
// (client coordinates minus the grid area's top-left), and cell editing runs through the in-place
// editor, whose commit is one undo step of the controller.
//
// Invalidation stays small: a cell change repaints its merged area, a selection change the union
// of the old and new selection bounds stretched to the headers; BeginUpdate/EndUpdate collapse any
// number of invalidations into one repaint.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Quadrivon.Cell.hpp"
#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.Grid.Repaint.hpp"
#include "Quadrivon.Formula.Assist.Vcl.hpp"
#include "Quadrivon.Frontend.GridKeys.hpp"
#include "Quadrivon.InplaceRichEdit.hpp"
#include "Quadrivon.PasteMode.hpp"
#include "Quadrivon.RichMiniBar.hpp"
#include "Quadrivon.ScrollBar.hpp"
#include "Quadrivon.DataValidation.hpp"
#include "Vcl.Controls.hpp"
#include "Vcl.HintWindow.hpp"

namespace Quadrivon {
class TWorkbook;
class TQuadrivonUiTheme;
}  // namespace Quadrivon

namespace Quadrivon::Vcl {

enum class TQuadrivonTabKey : uint8_t { tkNextCell, tkNextControl };

using TQuadrivonBeforeEditEvent =
    std::function<void(::Vcl::TComponent* Sender, int32_t ACol, int32_t ARow, bool& AAllowed)>;
// A press on a cell of the sheet at ASheetIndex (-1 without a workbook).
using TQuadrivonCellClickEvent =
    std::function<void(::Vcl::TComponent* Sender, int32_t ASheetIndex, int32_t ACol, int32_t ARow,
                       ::Vcl::TMouseButton AButton, ::Vcl::TShiftState AShift)>;
// A left press on a cell with a hyperlink; following it is the owner's business, which sets
// AHandled when it did.
using TQuadrivonHyperlinkClickEvent =
    std::function<void(::Vcl::TComponent* Sender, const std::u16string& ATarget, bool& AHandled)>;
// ADrawing is the active sheet's drawing at AIndex (nil when there is none); clearing AAllow
// leaves the selection and the drawings as they were.
using TQuadrivonDrawingClickEvent =
    std::function<void(::Vcl::TComponent* Sender, int32_t ASheetIndex, int32_t AIndex, TSheetDrawing* ADrawing,
                       ::Vcl::TMouseButton AButton, ::Vcl::TShiftState AShift, bool& AAllow)>;
using TQuadrivonDataValidationEvent =
    std::function<void(::Vcl::TComponent* Sender, int32_t ACol, int32_t ARow, const std::u16string& AText,
                       const TDataValidationRule& ARule, const std::u16string& ATitle, const std::u16string& AMessage,
                       TDataValidationErrorStyle AStyle, bool& AAccept, bool& AHandled)>;

class TQuadrivonGridView : public ::Vcl::TCustomControl {
 public:
  static constexpr uint32_t CMShowMiniBar = 0x8061;
  static constexpr uint32_t CMShowEditor = 0x8062;

  explicit TQuadrivonGridView(::Vcl::TComponent* AOwner);
  ~TQuadrivonGridView() override;

  // ---- binding ----
  void SetWorkbook(TWorkbook* AWorkbook);
  TWorkbook* Workbook() const noexcept { return FWorkbook; }
  TGridController* Controller() const noexcept { return FController.get(); }
  void BindSheetChangeHandlers();
  void SyncViewSettings();
  void RefreshLayout() { Resize(); }
  void ApplyTheme(TQuadrivonUiTheme* ATheme);

  // ---- invalidation ----
  void InvalidateCell(int32_t ACol, int32_t ARow);
  void InvalidateRange(const TCellRange& ARange);
  void InvalidateFromCol(int32_t ACol);
  void InvalidateFromRow(int32_t ARow);
  void InvalidateAll() { InvalidateGridClient(); }
  void BeginUpdate() noexcept { ++FUpdateLock; }
  void EndUpdate();
  bool IsUpdating() const noexcept { return FUpdateLock > 0; }
  // The union of the client rectangles invalidated since the last ClearInvalidated (for tests and
  // for hosts that batch repaints), and how many invalidations made it.
  ::Vcl::TRect InvalidatedRect() const noexcept { return FInvalidated; }
  int32_t InvalidationCount() const noexcept { return FInvalidations; }
  void ClearInvalidated() noexcept {
    FInvalidated = {};
    FInvalidations = 0;
    FRenderedPixels = 0;
  }
  // Pixels of the grid area rendered by the sheet renderer since the last ClearInvalidated (the
  // rest of each repaint is copied from what was rendered before).
  int64_t RenderedPixels() const noexcept { return FRenderedPixels; }

  // ---- editing ----
  void BeginInplaceEdit(const std::u16string& AInitialText);
  void EndInplaceEdit() { CommitActiveEditor(); }
  void CancelInplaceEdit();
  bool IsEditingNow() const noexcept;
  std::u16string GetEditPlainText() const;
  void SetEditPlainText(const std::u16string& AText);
  bool TryInplaceUndo();
  bool TryInplaceRedo();
  TQuadrivonInplaceRichEdit* Editor() const noexcept { return FRichEdit; }
  TQuadrivonRichMiniBar* MiniBar() const noexcept { return FMiniBar; }
  // Applies every attribute of AFont to the editor's selection, or to the whole text when nothing
  // is selected (the caret then goes back where it was).
  void ApplyEditFont(const TCellFontInfo& AFont);
  // Shows what the formula bar is typing in the cell editor, without taking the focus.
  void SyncFormulaBarPreview(const std::u16string& AText, const TRichTextRuns& ARuns, bool AHasRich);
  void EndFormulaBarPreview();
  bool IsFormulaBarPreview() const noexcept { return FFormulaBarPreview; }
  // Ends a formula-bar preview, else commits the open editor; false when its text was refused
  // (the editor stays open).
  bool FinishEditing();
  // The font bar floats above the editor for text that is not a formula.
  bool AllowRichTextEdit() const noexcept { return FAllowRichTextEdit; }
  void SetAllowRichTextEdit(bool AValue);
  // Whether the active cell may be edited now (controller, read only, protection, OnBeforeEdit).
  bool CanStartEdit();
  // The cell's data validation for a text about to be stored: false when refused (after the
  // message box or OnDataValidation).
  bool ValidateTextAt(int32_t ACol, int32_t ARow, const std::u16string& AText);
  TQuadrivonFormulaAssistPopup& FormulaAssist() noexcept { return FFormulaAssist; }
  bool AllowFormulaAutoComplete() const noexcept { return FAllowFormulaAutoComplete; }
  void SetAllowFormulaAutoComplete(bool AValue);

  // ---- in-cell drop buttons (client coordinates; empty when there is none) ----
  ::Vcl::TRect ValidationDropRect();
  // The button of the sheet's own filter in column ACol, or of whichever filter (the sheet's or a
  // table's) has a button at the header cell (ACol, ARow).
  ::Vcl::TRect AutoFilterDropRect(int32_t ACol);
  ::Vcl::TRect AutoFilterDropRect(int32_t ACol, int32_t ARow);
  ::Vcl::TRect PivotFilterDropRect(int32_t ACol, int32_t ARow);
  // Screen position of the button's bottom-left corner, where the owner hangs its menu.
  ::Vcl::TPoint AutoFilterDropScreenPoint(int32_t ACol);
  ::Vcl::TPoint AutoFilterDropScreenPoint(int32_t ACol, int32_t ARow);
  ::Vcl::TPoint PivotFilterDropScreenPoint(int32_t ACol, int32_t ARow);
  // The column (and row) of the filter button pressed last.
  int32_t AutoFilterMenuCol() const noexcept { return FFilterMenuCol; }
  int32_t AutoFilterMenuRow() const noexcept { return FFilterMenuRow; }
  int32_t PivotFilterMenuCol() const noexcept { return FPivotFilterMenuCol; }
  int32_t PivotFilterMenuRow() const noexcept { return FPivotFilterMenuRow; }
  // Refits every row of the active sheet whose height follows its content.
  void RefreshAutoRowHeights(bool AAllowShrink);
  // The hint the view shows for the cell under the pointer (hyperlink target or comment).
  const std::u16string& HoverHint() const noexcept { return Hint; }
  ::Vcl::THintWindow* HintWindow() const noexcept { return FHintWindow; }

  // ---- properties ----
  ::Vcl::TRect GridClientRect() const noexcept { return FGridClientRect; }
  TQuadrivonScrollBar* HorzScrollBar() const noexcept { return FScrollHorz; }
  TQuadrivonScrollBar* VertScrollBar() const noexcept { return FScrollVert; }
  bool ReadOnly = false;
  bool AllowCopy = true;
  bool AllowPaste = true;
  TQuadrivonTabKey TabKey() const noexcept { return FTabKey; }
  void SetTabKey(TQuadrivonTabKey AValue) noexcept { FTabKey = AValue; }
  // Both scroll bars in the capsule style.
  bool CapsuleScrollBar() const noexcept { return FCapsuleScrollBar; }
  void SetCapsuleScrollBar(bool AValue);
  TQuadrivonEnterMoves EnterMoves() const noexcept { return FController ? FController->EnterMoves() : emDown; }
  void SetEnterMoves(TQuadrivonEnterMoves AValue);
  bool ShowHorzScrollBar() const noexcept { return FShowHorzScrollBar; }
  void SetShowHorzScrollBar(bool AValue);
  bool ShowVertScrollBar() const noexcept { return FShowVertScrollBar; }
  void SetShowVertScrollBar(bool AValue);
  bool ExternalHorzScrollBar() const noexcept { return FExternalHorzScrollBar; }
  void SetExternalHorzScrollBar(bool AValue);
  uint32_t GridLineColor() const noexcept { return FGridLineColor; }
  void SetGridLineColor(uint32_t AValue);
  uint32_t FreezeLineColor() const noexcept { return FFreezeLineColor; }
  void SetFreezeLineColor(uint32_t AValue);
  bool SmoothDrawing() const noexcept { return FSmoothDrawing; }
  void SetSmoothDrawing(bool AValue);
  bool LiveRowColResize() const noexcept { return FLiveRowColResize; }
  void SetLiveRowColResize(bool AValue);
  bool AutoRowHeight() const noexcept { return FAutoRowHeight; }
  void SetAutoRowHeight(bool AValue);
  int32_t RowHeaderWidth() const noexcept { return FRowHeaderWidth; }
  void SetRowHeaderWidth(int32_t AValue);
  int32_t ColHeaderHeight() const noexcept { return FColHeaderHeight; }
  void SetColHeaderHeight(int32_t AValue);
  bool AutoRowHeaderWidth() const noexcept { return FAutoRowHeaderWidth; }
  void SetAutoRowHeaderWidth(bool AValue);
  // The header colours of the theme applied last (the renderer draws the headers in them).
  uint32_t HeaderBackground() const noexcept { return FHeaderBackground; }
  uint32_t HeaderText() const noexcept { return FHeaderText; }
  uint32_t HeaderLine() const noexcept { return FHeaderLine; }
  bool HasLastCellChange() const noexcept { return FHasLastCellChange; }
  TCellAddress LastChangeAddress() const noexcept { return FLastChangeAddr; }
  const TCellValue& LastOldValue() const noexcept { return FLastOldValue; }
  const TCellValue& LastNewValue() const noexcept { return FLastNewValue; }

  // ---- the 17 events ----
  ::Vcl::TNotifyEvent OnSelectionChanged, OnCellChanged, OnLayoutChanged, OnViewportChanged, OnEditTextChanged,
      OnValidationDropClick, OnAutoFilterDropClick, OnPivotFilterDropClick, OnEditStart, OnEditCommit, OnEditCancel;
  TQuadrivonBeforeEditEvent OnBeforeEdit;
  TQuadrivonHyperlinkClickEvent OnHyperlinkClick;
  TQuadrivonDataValidationEvent OnDataValidation;
  TQuadrivonCellClickEvent OnCellClick, OnCellDblClick;
  TQuadrivonDrawingClickEvent OnDrawingClick;
  // The undo (ARedo false) or redo that Ctrl+Z or Ctrl+Y asks for, taken by the owner, whose road
  // also brings back what the step changed beyond the cells (a sheet added or taken out). Without
  // a handler the view steps the workbook's history itself. OnCellChanged follows either way.
  std::function<void(::Vcl::TComponent* Sender, bool ARedo)> OnHistoryStep;

  // ---- input (from the form) ----
  void MouseDown(::Vcl::TMouseButton AButton, ::Vcl::TShiftState AShift, int32_t AX, int32_t AY) override;
  void MouseMove(::Vcl::TShiftState AShift, int32_t AX, int32_t AY) override;
  void MouseUp(::Vcl::TMouseButton AButton, ::Vcl::TShiftState AShift, int32_t AX, int32_t AY) override;
  void DblClick() override;
  bool DoMouseWheel(::Vcl::TShiftState AShift, int32_t ADelta, ::Vcl::TPoint AMousePos) override;
  void KeyDown(uint16_t& AKey, ::Vcl::TShiftState AShift) override;
  void KeyPress(char16_t& AKey) override;
  uint32_t GetDialogCode(uint16_t AKey) override;
  void WndProc(::Vcl::TMessage& AMessage) override;

  // Shift 1, Ctrl 2, Alt 4; mouse buttons and the double-click flag are dropped.
  static int32_t KeysToMod(::Vcl::TShiftState AShift) noexcept;

 protected:
  void Paint() override;
  void Resize() override;
  void MouseLeave() override;

 private:
  void WorksheetChanged(const TCellAddress& AAddress, const TCell& AOldCell, const TCell& ANewCell);
  // Formula results written to a sheet (a whole recalculation at once): repainted, never refitted.
  void WorksheetResultsChanged(const TWorksheet* ASheet, const TCellRange& ARange);
  void SyncDpi();
  void SyncGridLayout(bool AUpdateChildren);
  void UpdateScrollbars();
  void ScrollChange(::Vcl::TComponent* Sender);
  void ScrollGrowRequest(::Vcl::TComponent* Sender, int32_t AOverflow);
  ::Vcl::TRect GridRectToVclRect(const TGridRect& R) const;
  void InvalidateGridRect(const TGridRect& R);
  void InvalidateGridClient();
  void InvalidateClientRect(const ::Vcl::TRect& R);
  void InvalidateSelectionDelta(const TGridSelection& APrev);
  // Scrolls to the active cell when asked, and repaints what the navigation changed; ABefore is
  // the viewport before the navigation when it scrolled already.
  void AfterNavigation(bool AEnsureVisible, const TGridViewOffsets* ABefore = nullptr);

  void ShowEditor(const std::u16string& AInitialText, TGridEditMode AMode, bool AFocus);
  void HideEditor();
  bool CommitActiveEditor();
  bool ValidateEditText(const std::u16string& AText);
  void RepositionEditor();
  void PositionMiniBar();
  bool MiniBarWanted() const;
  void MiniBarFill();
  bool CanPointPick() const;
  bool CanKeyboardPoint() const;
  void KeyboardPoint(uint16_t AKey, bool AShift);
  void ApplyPointRef(const std::u16string& ARef, bool AStartNew);
  void ApplyEnterMove(bool ABackward);
  void MoveActiveFromEditor(int32_t ADCol, int32_t ADRow);
  void RichCancel();
  void RichNavigate(uint16_t AKey, bool AShift);
  void RichChanged();
  void EditorExit();
  bool FormulaAssistKey(uint16_t& AKey, ::Vcl::TShiftState AShift);
  void CellsChanged();
  // The shortcuts of the grid (copy, pastes, undo, redo, Delete, Ctrl+A); false for other keys.
  bool RunGridKey(uint16_t AKey, int32_t AMods);
  void FireCellPointer(int32_t ACol, int32_t ARow, ::Vcl::TMouseButton AButton, ::Vcl::TShiftState AShift);
  bool TryHyperlinkAt(int32_t ACol, int32_t ARow);
  // A press on a cell while a formula is edited; false when the press does not point.
  bool PointPress(const TGridHitTest& AHit, ::Vcl::TMouseButton AButton, ::Vcl::TShiftState AShift);
  // Drawings: the owner's veto on a press, the cursor of a press or hover, auto-fit on a border
  // double click, and the name/title or legend edit of a double click on the selected drawing.
  bool FireDrawingClick(int32_t AIndex, ::Vcl::TMouseButton AButton, ::Vcl::TShiftState AShift);
  static ::Vcl::TCursor DrawingHandleCursor(TDrawingResizeHandle AHandle, bool AOnHandle) noexcept;
  void AutoFitAtBorder(const TGridHitTest& AHit);
  void EndDrawingGesture();
  void EditSelectedDrawing();

  std::unique_ptr<TGridController> FController;
  TWorkbook* FWorkbook = nullptr;
  TQuadrivonInplaceRichEdit* FRichEdit = nullptr;
  TQuadrivonRichMiniBar* FMiniBar = nullptr;
  bool FAllowRichTextEdit = true;
  bool FMiniBarShowPending = false;
  bool FPendingFill = false;
  ::Vcl::TColor FPendingFillColor = 0;
  TQuadrivonFormulaAssistPopup FFormulaAssist;
  bool FAllowFormulaAutoComplete = true;
  TQuadrivonScrollBar* FScrollHorz = nullptr;
  TQuadrivonScrollBar* FScrollVert = nullptr;
  TGridSelection FPrevSelection;
  bool FUpdatingScroll = false;
  int32_t FUpdateLock = 0;
  bool FPaintPending = false;
  ::Vcl::TRect FGridClientRect;
  ::Vcl::TRect FInvalidated;
  int32_t FInvalidations = 0;
  bool FCommitting = false, FOpeningEditor = false, FFormulaBarPreview = false, FEditShowPending = false;
  int32_t FPointRefStart = -1, FPointRefLen = 0;
  bool FApplyingPointRef = false;
  bool FShowHorzScrollBar = true, FShowVertScrollBar = true, FExternalHorzScrollBar = false;
  uint32_t FGridLineColor = 0xD0D0D0, FFreezeLineColor = 0x808080;
  bool FSmoothDrawing = true, FAutoRowHeight = true, FLiveRowColResize = true;
  TQuadrivonTabKey FTabKey = TQuadrivonTabKey::tkNextCell;
  bool FCapsuleScrollBar = true;
  TQuadrivonUiTheme* FUiTheme = nullptr;  // the theme applied last, for a controller made later
  uint32_t FHeaderBackground = 0, FHeaderText = 0, FHeaderLine = 0;
  int32_t FRowHeaderWidth = 40, FColHeaderHeight = 22;
  bool FAutoRowHeaderWidth = true;
  TCellAddress FLastChangeAddr;
  TCellValue FLastOldValue, FLastNewValue;
  bool FHasLastCellChange = false;
  bool FSyncingLayout = false;
  // Auto-scroll while a drag holds the pointer outside the scrollable pane.
  ::Vcl::TTimer* FSelectScrollTimer = nullptr;
  float FLastGridMouseX = 0.0f, FLastGridMouseY = 0.0f;
  ::Vcl::TShiftState FLastGridMouseShift = 0;
  void SelectScrollTick();

  // Drop buttons and guides.
  bool HitValidationDrop(float AX, float AY);
  bool HitAutoFilterDrop(float AX, float AY, int32_t& ACol, int32_t& ARow);
  bool HitPivotFilterDrop(float AX, float AY, int32_t& ACol, int32_t& ARow);
  ::Vcl::TRect FilterButtonRect(int32_t ACol, int32_t ARow);
  int32_t ButtonDpi();
  void PaintDropButton(const ::Vcl::TRect& R, bool AActive);
  void PaintValidationButton();
  void PaintAutoFilterButtons();
  void PaintPivotFilterButtons();
  void PaintResizeGuide();
  void UpdateResizeFeedback();
  // Calls AVisit(col, row) for each pivot filter button cell in painting order; stops when it
  // returns true.
  void ForEachPivotButton(const std::function<bool(int32_t, int32_t)>& AVisit);
  bool PivotButtonActive(int32_t ACol, int32_t ARow);
  // Calls AVisit(col, header row, filtered) for each auto-filter button cell of the active sheet
  // (its own filter's, then each table's); stops when it returns true.
  void ForEachAutoFilterButton(const std::function<bool(int32_t, int32_t, bool)>& AVisit);
  int32_t FFilterMenuCol = 0, FFilterMenuRow = 0, FPivotFilterMenuCol = 0, FPivotFilterMenuRow = 0;
  int32_t FLastResizeGuide = -1;
  uint32_t FAutoFilterIdle = 0xF0F0F0, FAutoFilterActive = 0xF5DEB3, FAutoFilterBorder = 0xA0A0A0,
           FAutoFilterGlyph = 0x404040;

  // Hover hints.
  bool FindHyperlinkTarget(int32_t ACol, int32_t ARow, std::u16string& ATarget);
  void UpdateHyperlinkHover(int32_t ACol, int32_t ARow, const std::u16string& ATarget);
  void ClearHyperlinkHover();
  void SetHoverHint(const std::u16string& AText);
  void SetViewCursor(::Vcl::TCursor ACursor);
  bool MouseInClient() const;
  int32_t FHoverLinkCol = -1, FHoverLinkRow = -1;
  ::Vcl::THintWindow* FHintWindow = nullptr;
  ::Vcl::TTimer* FHintTimer = nullptr;

  int64_t FRenderedPixels = 0;
  // After the viewport moved from ABefore: moves the window's picture and invalidates what the
  // move leaves to render, or invalidates the grid area when the picture cannot move.
  void ScrollPicture(const TGridViewOffsets& ABefore);
};

}  // namespace Quadrivon::Vcl
