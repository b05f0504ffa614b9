#pragma once
// TFmxQuadrivonGridView: the FireMonkey control on which a sheet is shown and worked. It owns the
// grid controller of the workbook it is bound to, paints through the sheet renderer on a
// TFmxGridCanvas, lays out its two scroll bars, turns pointer, wheel and keys into controller
// calls, shows hyperlink targets as hints and tells its owner what changed. It hosts the in-place
// rich editor and its mini bar: starting, placing, committing (after data validation) and
// cancelling an edit, reference picking, the formula-bar mirror. The controller decides
// selection, scrolling, resizing and what committed text becomes; the view decides how input maps
// onto it, when to repaint and what to report.
//
// Repaints are whole-control repaints; BeginUpdate/EndUpdate collapse any number of them into
// one. Pointer positions are grid coordinates (the control's minus the grid area's top-left)
// rounded to whole units. The canvas state a paint saves is restored even when painting raises.
// A commit while the editor is hidden commits nothing; a commit re-entered through a focus change
// runs once. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "FMX.Controls.hpp"
#include "Quadrivon.DataValidation.hpp"
#include "Quadrivon.Frontend.GridKeys.hpp"
#include "Quadrivon.Frontend.Paste.hpp"
#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.Grid.Events.hpp"
#include "Quadrivon.Grid.Selection.hpp"
#include "Quadrivon.HostOptions.hpp"
#include "Quadrivon.InplaceRichEdit.Fmx.hpp"
#include "Quadrivon.RichMiniBar.Fmx.hpp"
#include "Quadrivon.ScrollBar.Fmx.hpp"
#include "Quadrivon.UiTheme.hpp"
#include "Quadrivon.Workbook.hpp"

namespace Quadrivon::Fmx {

using TFmxBeforeEditEvent = std::function<void(::Fmx::TObject* Sender, int32_t ACol, int32_t ARow, bool& FAllowed)>;
using TFmxHyperlinkClickEvent =
    std::function<void(::Fmx::TObject* Sender, const std::u16string& ATarget, bool& Handled)>;
using TFmxCellClickEvent = std::function<void(::Fmx::TObject* Sender, int32_t SheetIndex, int32_t Col, int32_t Row,
                                              ::Fmx::TMouseButton Button, ::Fmx::TShiftState Shift)>;
using TFmxDrawingClickEvent =
    std::function<void(::Fmx::TObject* Sender, int32_t SheetIndex, int32_t DrawingIndex, TSheetDrawing* Drawing,
                       ::Fmx::TMouseButton Button, ::Fmx::TShiftState Shift, bool& Allow)>;
using TFmxDataValidationEvent =
    std::function<void(::Fmx::TObject* Sender, int32_t ACol, int32_t ARow, const std::u16string& AText,
                       const TDataValidationRule& ARule, const std::u16string& ATitle, const std::u16string& AMessage,
                       TDataValidationErrorStyle AStyle, bool& AAccept, bool& AHandled)>;

class TFmxQuadrivonGridView : public ::Fmx::TControl {
 public:
  explicit TFmxQuadrivonGridView(::Fmx::TComponent* AOwner);
  ~TFmxQuadrivonGridView() override;

  void SetWorkbook(TWorkbook* AWorkbook);
  TWorkbook* Workbook() const noexcept { return FWorkbook; }
  TGridController* Controller() const noexcept { return FController.get(); }

  void InvalidateCell(int32_t ACol, int32_t ARow);
  void InvalidateRange(const TCellRange& ARange);
  void InvalidateFromCol(int32_t ACol);
  void InvalidateFromRow(int32_t ARow);
  void InvalidateAll();
  void BeginUpdate() noexcept { ++FUpdateLock; }
  void EndUpdate();
  bool IsUpdating() const noexcept { return FUpdateLock > 0; }
  void SyncViewSettings();
  void RefreshLayout() { Resize(); }
  void ApplyTheme(TQuadrivonUiTheme* ATheme);
  void RefreshAutoRowHeights(bool AAllowShrink);
  void BindSheetChangeHandlers();
  bool HasLastCellChange() const noexcept { return FHasLastCellChange; }
  const TCellAddress& LastChangeAddress() const noexcept { return FLastChangeAddr; }
  const TCellValue& LastOldValue() const noexcept { return FLastOldValue; }
  const TCellValue& LastNewValue() const noexcept { return FLastNewValue; }

  // ---- editing ----
  std::u16string GetEditPlainText() const;
  void SetEditPlainText(std::u16string_view AText);
  bool IsEditingNow() const;
  void BeginInplaceEdit(std::u16string_view AInitialText);
  void SyncFormulaBarPreview(std::u16string_view AText, const TRichTextRuns& ARuns, bool AHasRich);
  void EndFormulaBarPreview();
  bool EndInplaceEdit() { return CommitActiveEditor(); }
  // Ends a formula-bar preview, else commits the open editor; false when its text was refused
  // (the editor stays open).
  bool FinishEditing();
  void CancelInplaceEdit();
  void ApplyEditFont(const TCellFontInfo& AFont);
  bool CanStartEdit();
  // True when the edit was written (or nothing was being edited); false when it was refused.
  bool CommitActiveEditor();
  bool ValidateEditText(const std::u16string& AText);
  // The data validation of a cell of the active sheet for a text written there from elsewhere
  // (the formula bar): true when the text may be stored, after the dialog or OnDataValidation.
  bool ValidateTextAt(int32_t ACol, int32_t ARow, const std::u16string& AText);

  // ---- settings ----
  bool ReadOnly = false;
  bool AllowCopy = true;
  bool AllowPaste = true;
  // What a paste may change (the owner's content and format permissions).
  Frontend::TPastePermissions PastePermissions;
  Frontend::TQuadrivonTabKey TabKey = Frontend::tkNextCell;
  bool AllowRichTextEdit() const noexcept { return FAllowRichTextEdit; }
  void SetAllowRichTextEdit(bool AValue);
  TQuadrivonEnterMoves EnterMoves() const noexcept;
  void SetEnterMoves(TQuadrivonEnterMoves AValue);
  bool ShowHorzScrollBar() const noexcept { return FShowHorzScrollBar; }
  void SetShowHorzScrollBar(bool AValue);
  bool ShowVertScrollBar() const noexcept { return FShowVertScrollBar; }
  void SetShowVertScrollBar(bool AValue);
  bool ExternalHorzScrollBar() const noexcept { return FExternalHorzScrollBar; }
  void SetExternalHorzScrollBar(bool AValue);
  bool CapsuleScrollBar() const noexcept { return FCapsuleScrollBar; }
  void SetCapsuleScrollBar(bool AValue);
  uint32_t GridLineColor() const noexcept { return FGridLineColor; }
  void SetGridLineColor(uint32_t AValue);
  uint32_t FreezeLineColor() const noexcept { return FFreezeLineColor; }
  void SetFreezeLineColor(uint32_t AValue);
  bool AutoRowHeight() const noexcept { return FAutoRowHeight; }
  void SetAutoRowHeight(bool AValue);
  bool LiveRowColResize() const noexcept { return FLiveRowColResize; }
  void SetLiveRowColResize(bool AValue);
  int32_t RowHeaderWidth() const noexcept { return FRowHeaderWidth; }
  void SetRowHeaderWidth(int32_t AValue);
  int32_t ColHeaderHeight() const noexcept { return FColHeaderHeight; }
  void SetColHeaderHeight(int32_t AValue);
  bool AutoRowHeaderWidth() const noexcept { return FAutoRowHeaderWidth; }
  void SetAutoRowHeaderWidth(bool AValue);

  // ---- children, for the owner and tests ----
  TFmxQuadrivonScrollBar* HorzScrollBar() const noexcept { return FScrollHorz; }
  TFmxQuadrivonScrollBar* VertScrollBar() const noexcept { return FScrollVert; }
  TFmxQuadrivonInplaceRichEdit* RichEdit() const noexcept { return FRichEdit; }
  TFmxQuadrivonRichMiniBar* MiniBar() const noexcept { return FMiniBar; }
  ::Fmx::TTimer* SelectScrollTimer() const noexcept { return FSelectScrollTimer; }
  const ::Fmx::TRectF& GridClientRect() const noexcept { return FGridClientRect; }
  bool FormulaBarPreview() const noexcept { return FFormulaBarPreview; }
  int32_t PaintCount() const noexcept { return FPaintCount; }
  int32_t RepaintRequests() const noexcept { return FRepaintRequests; }
  // The canvas state depth a paint found and left (for the balance check).
  int32_t LastPaintStateDepth() const noexcept { return FLastPaintDepth; }

  // ---- auto-filter buttons ----
  // The button of the filter whose header cell is (ACol, ARow), in the view's coordinates; empty
  // when no button is there.
  ::Fmx::TRectF AutoFilterDropRect(int32_t ACol, int32_t ARow) const;
  // The header cell of the filter button pressed last.
  int32_t AutoFilterMenuCol() const noexcept { return FFilterMenuCol; }
  int32_t AutoFilterMenuRow() const noexcept { return FFilterMenuRow; }

  // ---- events ----
  // A left press on an auto-filter button; the press goes no further.
  ::Fmx::TNotifyEvent OnAutoFilterDropClick;
  ::Fmx::TNotifyEvent OnSelectionChanged;
  ::Fmx::TNotifyEvent OnCellChanged;
  ::Fmx::TNotifyEvent OnLayoutChanged;
  ::Fmx::TNotifyEvent OnViewportChanged;
  ::Fmx::TNotifyEvent OnEditTextChanged;
  TFmxBeforeEditEvent OnBeforeEdit;
  ::Fmx::TNotifyEvent OnEditStart;
  ::Fmx::TNotifyEvent OnEditCommit;
  ::Fmx::TNotifyEvent OnEditCancel;
  TFmxHyperlinkClickEvent OnHyperlinkClick;
  TFmxCellClickEvent OnCellClick;
  TFmxCellClickEvent OnCellDblClick;
  TFmxDrawingClickEvent OnDrawingClick;
  TFmxDataValidationEvent OnDataValidation;
  // The undo (ARedo false) or redo that Ctrl+Z or Ctrl+Y asks for, taken by the owner, whose road
  // also brings back what the step changed beyond the cells (a sheet added or taken out). Without
  // a handler the view steps the workbook's history itself. OnCellChanged follows either way.
  std::function<void(::Fmx::TObject* Sender, bool ARedo)> OnHistoryStep;

  // ---- input ----
  void MouseDown(::Fmx::TMouseButton AButton, ::Fmx::TShiftState AShift, float AX, float AY) override;
  void MouseMove(::Fmx::TShiftState AShift, float AX, float AY) override;
  void MouseUp(::Fmx::TMouseButton AButton, ::Fmx::TShiftState AShift, float AX, float AY) override;
  void MouseWheel(::Fmx::TShiftState AShift, int32_t AWheelDelta, bool& AHandled) override;
  void KeyDown(uint16_t& AKey, char16_t& AKeyChar, ::Fmx::TShiftState AShift) override;
  void DblClick() override;
  void DoEnter() override;
  void DoMouseLeave() override;

  // A test hook: raised inside the paint, after the renderer drew (a fault raised here must leave
  // the canvas balanced).
  std::function<void()> OnAfterRender;

 protected:
  void Paint() override;
  void Resize() override;

 private:
  void SyncDpi();
  ::Fmx::TRectF ComputeGridClientRect() const;
  void UpdateGridLayout();
  void UpdateScrollbars() { SyncScrollbarsFromViewport(); }
  void SyncScrollbarsFromViewport();
  void ScrollChange(::Fmx::TObject* Sender);
  void ScrollGrowRequest(::Fmx::TObject* Sender, float AOverflow);
  void RequestRepaint();
  void PaintResizeGuide(::Fmx::TCanvas& ACanvas);
  void PaintAutoFilterButtons(IGridCanvas& ACanvas);
  int32_t ButtonDpi() const;
  void WorksheetChanged(const TCellAddress& AAddress, const TCell& AOldCell, const TCell& ANewCell);
  void UnbindSheets();
  static int32_t KeysToMod(::Fmx::TShiftState AShift) noexcept;
  float GridX(float AX) const;
  float GridY(float AY) const;
  void UpdateSelectScrollTimer(float AX, float AY, ::Fmx::TShiftState AShift);
  void SelectScrollTimerTick();
  void ApplyControllerMouseMove(float AX, float AY, ::Fmx::TShiftState AShift);
  bool FindHyperlinkTarget(int32_t ACol, int32_t ARow, std::u16string& ATarget) const;
  void UpdateHyperlinkHover(int32_t ACol, int32_t ARow, const std::u16string& ATarget);
  void ClearHyperlinkHover();
  void TryHyperlinkAt(int32_t ACol, int32_t ARow);
  void FireCellPointer(int32_t ACol, int32_t ARow, ::Fmx::TMouseButton AButton, ::Fmx::TShiftState AShift);
  bool FireDrawingClick(int32_t ADrawingIndex, ::Fmx::TMouseButton AButton, ::Fmx::TShiftState AShift);
  bool RunGridKey(uint16_t AKey, int32_t AMods);
  void ExitToNextControl(bool AForward);
  void AfterMove();
  // AfterMove for a move that may have scrolled the view from (AScrollX, AScrollY): the editor
  // follows, and OnViewportChanged comes after the selection event when the view moved.
  void AfterMoveFrom(float AScrollX, float AScrollY);
  void SetCursorFor(const TGridHitTest& AHit);

  // ---- editing (GridView.Fmx.Editing.cpp) ----
  void StartEditFromKey(char16_t AKeyChar);
  void StartEditF2();
  void ShowEditor(std::u16string_view AText, TGridEditMode AMode, bool AInteractive, bool AHasText);
  void RepositionEditor();
  void PositionMiniBar();
  void HideEditor();
  void RichCancel();
  void RichNavigate();
  void RichChanged();
  void EditorExit();
  void MiniBarFill();
  bool CanPointPick() const;
  void ApplyPointRef(const std::u16string& AText, bool ANew);
  void PickReference(int32_t ACol, int32_t ARow);
  void EditSelectedDrawing();

  TWorkbook* FWorkbook = nullptr;
  std::unique_ptr<TGridController> FController;
  TFmxQuadrivonInplaceRichEdit* FRichEdit;
  TFmxQuadrivonRichMiniBar* FMiniBar;
  TFmxQuadrivonScrollBar* FScrollHorz;
  TFmxQuadrivonScrollBar* FScrollVert;
  ::Fmx::TTimer* FSelectScrollTimer;
  TGridSelection FPrevSelection;

  bool FAllowRichTextEdit = true;
  bool FShowHorzScrollBar = true;
  bool FShowVertScrollBar = true;
  bool FExternalHorzScrollBar = false;
  bool FCapsuleScrollBar = true;
  uint32_t FGridLineColor = 0xD0D0D0;
  uint32_t FFreezeLineColor = 0x808080;
  uint32_t FSheetBackground = 0xFFFFFFFF;
  bool FUpdatingScroll = false;
  int32_t FUpdateLock = 0;
  bool FPaintPending = false;
  ::Fmx::TRectF FGridClientRect;
  bool FAutoRowHeight = true;
  int32_t FRowHeaderWidth = 40;
  int32_t FColHeaderHeight = 22;
  bool FAutoRowHeaderWidth = true;
  bool FLiveRowColResize = true;
  int32_t FHoverLinkCol = -1, FHoverLinkRow = -1;
  int32_t FFilterMenuCol = 0, FFilterMenuRow = 0;
  TCellAddress FLastChangeAddr;
  TCellValue FLastOldValue, FLastNewValue;
  bool FHasLastCellChange = false;
  float FLastGridMouseX = 0, FLastGridMouseY = 0;
  ::Fmx::TShiftState FLastGridMouseShift = 0;

  bool FCommitting = false;
  bool FOpeningEditor = false;
  bool FFormulaBarPreview = false;
  bool FPendingFill = false;
  uint32_t FPendingFillColor = 0;
  int32_t FPointRefStart = -1;
  int32_t FPointRefLen = 0;
  bool FApplyingPointRef = false;

  int32_t FPaintCount = 0;
  int32_t FRepaintRequests = 0;
  int32_t FLastPaintDepth = -1;
};

}  // namespace Quadrivon::Fmx
