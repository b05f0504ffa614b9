#pragma once
// The platform-neutral state machine of the spreadsheet grid: the one object a front end drives.
// It owns the viewport and the selection of the sheet shown, remembers a view (selection, scroll,
// navigation cell, scroll extents) for every sheet that has been shown, and decides what every
// mouse gesture and key does to the sheet: selecting, resizing, auto-fit, scrolling, in-place
// editing with point mode, and the drag modes (fill handle, header block move, drawing move,
// resize and legend drag). Every finished gesture that changes the workbook runs as one undo
// command. The renderer reads the controller's state (selection, edit, drag, colours) to paint.
//
// Units: grid-area pixels as the viewport uses them; column widths in characters, row heights in
// points. AKeys is a bit set: 1 Shift, 2 Ctrl, 4 Alt; key codes are Windows virtual-key codes.
//
// The file is cut by area: Controller.cpp (creation, views, selection primitives, geometry),
// .Scroll.cpp (extents, scrolling, auto-fit), .HitTest.cpp, .Mouse.cpp, .Keys.cpp (keyboard,
// editing, point mode) and .Drag.cpp (fill handle, header move, drawings).
//
// Nothing here raises. View states are keyed by the sheet object and checked against the sheet's
// serial, so a state never outlives its sheet and is never found again through a reused address.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Quadrivon.ChartModel.hpp"
#include "Quadrivon.DateSerial.hpp"
#include "Quadrivon.Drawing.hpp"
#include "Quadrivon.Grid.Events.hpp"
#include "Quadrivon.Grid.Renderer.hpp"
#include "Quadrivon.Grid.Selection.hpp"
#include "Quadrivon.Grid.Types.hpp"
#include "Quadrivon.Grid.Viewport.hpp"
#include "Quadrivon.RichTextRun.hpp"
#include "Quadrivon.SheetView.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {

class TWorkbook;
class TWorksheet;
class TQuadrivonStyleSheet;
struct TCell;
class TSheetSlicer;
class TQuadrivonUiTheme;

enum TGridEditState : uint8_t { esNone = 0, esEditing = 1 };
enum TGridEditMode : uint8_t { emNoEdit = 0, emEnter = 1, emEdit = 2 };
enum TGridResizeKind : uint8_t { rkNone = 0, rkCol = 1, rkRow = 2 };
enum THeaderSelectKind : uint8_t { hskNone = 0, hskRows = 1, hskCols = 2 };
enum THeaderDragMode : uint8_t { hdmNone = 0, hdmPending = 1, hdmReorder = 2 };
enum TDrawingDragMode : uint8_t { ddmNone = 0, ddmMove = 1, ddmResize = 2, ddmLegendPos = 3 };
enum TDrawingResizeHandle : uint8_t {
  drhNone = 0,
  drhNW = 1,
  drhN = 2,
  drhNE = 3,
  drhE = 4,
  drhSE = 5,
  drhS = 6,
  drhSW = 7,
  drhW = 8
};

enum TGridHitArea : uint8_t {
  haNone = 0,
  haCell,
  haColHeader,
  haRowHeader,
  haColResize,
  haRowResize,
  haRowOutline,
  haRowOutlineLevel,
  haColOutline,
  haColOutlineLevel,
  haSelectAll,
  haDrawing,
  haDrawingResize,
  haFillHandle,
  haSlicer,
};

struct TGridHitTest {
  TGridHitArea Area = haNone;
  int32_t Col = 0;
  int32_t Row = 0;
  int32_t DrawingIndex = -1;
  int32_t SlicerIndex = -1;
  int32_t SlicerItemIndex = -1;
  TDrawingResizeHandle ResizeHandle = drhNone;
  TChartElementKind ChartElement = cekNone;
  friend bool operator==(const TGridHitTest&, const TGridHitTest&) = default;
};

// The remembered view of one worksheet.
class TSheetViewState {
 public:
  TGridSelection Selection;  // A1 at first
  float ScrollX = 0.0f;
  float ScrollY = 0.0f;
  TGridPaneState Panes;  // of a split window
  int32_t NavCol = 1;
  int32_t NavRow = 1;
  int32_t ScrollExtentCol = 0;  // high-water marks of the scroll extents
  int32_t ScrollExtentRow = 0;
};

// What the controller needs of slicers, supplied by the slicer painter's module: the panel's
// rectangle, the item under a point (-1 on the caption) and the items a slicer lists. Without
// hooks slicers take no hits.
struct TGridSlicerHooks {
  std::function<TGridRect(const TSheetSlicer& ASlicer, const TGridViewport& AViewport, const TWorksheet& ASheet)>
      ResolveRect;
  std::function<bool(const TSheetSlicer& ASlicer, const TGridRect& ARect, float AX, float AY, int32_t& AItemIndex)>
      HitTest;
  std::function<std::vector<std::u16string>(TWorkbook* AWorkbook, const TSheetSlicer& ASlicer)> UniqueItems;
};

// The clock that paces auto-scroll, in milliseconds; replaceable for tests.
using TGridTickSource = std::function<uint64_t()>;
// A drag the controller refused on its own (a fill or a row move that would change part of a
// legacy array formula's block), with the message to show the user.
using TGridRefusedEvent = std::function<void(TObject* Sender, std::u16string_view AMessage)>;

class TGridController : public TObject {
 public:
  // Key codes the controller handles.
  static constexpr uint16_t VK_ESCAPE = 27, VK_PRIOR = 33, VK_NEXT = 34, VK_END = 35, VK_HOME = 36, VK_LEFT = 37,
                            VK_UP = 38, VK_RIGHT = 39, VK_DOWN = 40, VK_DELETE = 46;
  // The longest text a cell holds; longer edits are refused.
  static constexpr size_t MaxCellTextLength = 32767;

  explicit TGridController(TWorkbook* AWorkbook);
  ~TGridController() override;
  TGridController(const TGridController&) = delete;
  TGridController& operator=(const TGridController&) = delete;

  // ---- workbook, sheet and views ----
  TWorkbook* Workbook() const noexcept { return FWorkbook; }
  // Forgets every view state (they belonged to the old workbook) and binds nothing.
  void SetWorkbook(TWorkbook* AWorkbook);
  TGridViewport& Viewport() noexcept { return FViewport; }
  const TGridViewport& Viewport() const noexcept { return FViewport; }
  TGridSelection& Selection() noexcept { return FSelection; }
  const TGridSelection& Selection() const noexcept { return FSelection; }
  // Makes sheet 0 active when the workbook has sheets but no valid active one; null without one.
  TWorksheet* ActiveSheet() const noexcept;
  int32_t ActiveSheetIndex() const noexcept;
  void SyncToActiveSheet();
  void ResetSheetViews();
  void CaptureSheetViewsToWorkbook();
  void RestoreSheetViewsFromWorkbook();
  void ForgetSheet(TWorksheet* ASheet);
  void SetClientSize(float AWidth, float AHeight);
  // The state remembered for a sheet of the workbook; null when none (or the sheet is gone).
  TSheetViewState* FindSheetViewState(const TWorksheet* ASheet);
  int32_t SheetViewCount() noexcept;

  // ---- selection primitives ----
  void SetSelectionRangeExpanded(const TCellRange& ARange, int32_t AActiveCol, int32_t AActiveRow);
  // Selects ARange (widened over merged cells) with its first cell active, as after a paste;
  // an invalid range changes nothing.
  void SelectRange(const TCellRange& ARange);
  void SelectMergedCell(int32_t ACol, int32_t ARow);
  void ExtendSelectionTo(int32_t ACol, int32_t ARow);
  TCellRange ExpandRangeForMerges(const TCellRange& ARange) const;
  void ResolveMergeAnchor(int32_t& ACol, int32_t& ARow) const;
  bool AllowActiveCellChange(int32_t ACol, int32_t ARow);
  bool CanEditCell(int32_t ACol, int32_t ARow) const;
  int32_t SkipHiddenCol(int32_t ACol, int32_t ADir) const;
  int32_t SkipHiddenRow(int32_t ARow, int32_t ADir) const;
  void EnsureActiveVisible();

  // ---- state queries ----
  bool IsEditing() const noexcept { return FEditState == esEditing; }
  bool IsResizing() const noexcept { return FResizeKind != rkNone; }
  bool IsDrawingDragging() const noexcept { return FDrawingDragMode != ddmNone; }
  // Whether the last drawing gesture that ended moved, sized or changed its drawing (a click that
  // only selected it changed nothing).
  bool DrawingDragChanged() const noexcept { return FDrawingDragChanged; }
  bool IsFillDragging() const noexcept { return FFillDragging; }
  bool IsHeaderReordering() const noexcept { return FHeaderDragMode == hdmReorder; }
  bool IsHeaderDragging() const noexcept { return FHeaderDragMode != hdmNone; }
  bool IsSelectionDragging() const noexcept {
    return FMouseDown && !IsResizing() && !FFillDragging && !IsDrawingDragging() && !IsHeaderDragging();
  }
  bool IsPointMode() const noexcept { return FPointMode && IsEditing(); }
  bool MouseIsDown() const noexcept { return FMouseDown; }
  void ClearDrawingSelection() noexcept;
  int32_t DrawingPaintDPI() const noexcept { return FViewport.EffectiveDPI(); }

  // ---- geometry ----
  TGridRect GetCellRect(int32_t ACol, int32_t ARow) const;
  TGridRect GetMergedCellRect(int32_t ACol, int32_t ARow) const;
  TGridRect GetRangeBounds(const TCellRange& ARange) const;
  TGridRect GetSelectionBounds(const TGridSelection* ASel) const;
  TVisibleRange GetVisibleRange() const;
  TVisibleRange GetScrollableVisibleRange() const;

  // ---- hit testing ----
  TGridHitTest HitTest(float AX, float AY) const;
  bool TryRightClickInSelection(const TGridHitTest& AHit);
  bool ToggleRowOutlineAt(float AX, float AY);
  bool ShowRowOutlineLevelAt(float AX, float AY);
  bool ToggleColOutlineAt(float AX, float AY);
  bool ShowColOutlineLevelAt(float AX, float AY);
  int32_t ColResizeAt(float AX, float AY) const;
  int32_t RowResizeAt(float AX, float AY) const;
  static TDrawingResizeHandle ResizeHandleAt(const TGridRect& ARect, float AX, float AY) noexcept;
  bool FillHandleSourceRange(TCellRange& ARange) const;
  bool GetFillHandleRect(TGridRect& ARect) const;

  // ---- mouse ----
  void MouseDown(float AX, float AY, int32_t AKeys);
  void MouseMove(float AX, float AY, int32_t AKeys);
  void MouseUp(float AX, float AY, int32_t AKeys);
  // The front end lost the mouse capture: whatever gesture runs is cancelled and the state from
  // before the press comes back, without an undo step.
  void CancelMouseGesture();
  void UpdateColResize(float AX);
  void UpdateRowResize(float AY);
  void EndResize();
  // Puts the size from the press back; no undo step, no event.
  void CancelResize();

  // ---- keyboard, editing, point mode ----
  void KeyDown(uint16_t AKey, int32_t AKeys);
  void MoveActive(int32_t ADeltaCol, int32_t ADeltaRow, bool AExtend);
  void MoveActiveToDataEdge(int32_t ADeltaCol, int32_t ADeltaRow, bool AExtend);
  int32_t RtlFlipColDelta(int32_t ADeltaCol) const;
  // Clears the contents of every selected cell as one undo step; refused (false, nothing changed)
  // when a locked cell of a protected sheet is among them.
  bool ClearSelectedCells();
  // Delete: removes the selected drawing (or clears the selected chart's title or hides its
  // legend) when one is selected, else clears the selected cells. True when the workbook changed.
  bool DeleteSelected();
  // Ctrl+A: selects the used range (A1 to the last used column and row); when that is selected
  // already, or the sheet holds nothing, the whole sheet. The active cell stays when it lies
  // inside, else it moves to the range's first cell.
  void SelectUsedRangeOrSheet();
  void StartEdit(TGridEditMode AMode);
  void CancelEdit();
  // False when nothing was written: no sheet, the edited sheet is gone or no longer active (the
  // edit then ends), or the text is longer than MaxCellTextLength (the edit goes on).
  bool CommitEdit(std::u16string_view AText);
  bool CommitEdit(std::u16string_view AText, const TRichTextRuns& ARuns, bool AHasRich);
  void BeginPointMode(int32_t ACol, int32_t ARow);
  void UpdatePointMode(int32_t ACol, int32_t ARow);
  void EndPointMode() noexcept {
    FPointMode = false;
    FPointDragging = false;
  }
  std::u16string PointRefA1() const;
  // The picked reference as the formula being edited writes it: PointRefA1, or on a sheet that
  // shows R1C1 references its R1C1 form relative to the cell edited ("R[-1]C", "R1C1:R2C2").
  std::u16string PointRef() const;
  // Whether a press on a cell picks a reference while a formula is edited: always once point
  // mode is on, else only where the text before the caret (AText, ACaret) wants an operand, so
  // that a press after a complete formula ends the edit instead of gluing a reference to it.
  bool PressPicksReference(std::u16string_view AText, int32_t ACaret) const;
  // A press on a cell while pointing: the first press begins point mode at the cell; a further
  // one picks that cell in place of the reference inserted last, or with AExtend (Shift) grows
  // the range to it. The button held down then drags the range (PointDragTo) until
  // EndPointDrag. True when the reference replaces the last one, false when it is a new one.
  bool PointPress(int32_t ACol, int32_t ARow, bool AExtend);
  // True when the range changed.
  bool PointDragTo(int32_t ACol, int32_t ARow);
  void EndPointDrag() noexcept { FPointDragging = false; }
  bool IsPointDragging() const noexcept { return FPointDragging && IsPointMode(); }
  // The value a committed text becomes: a formula for "=...", a number (also a percentage, a date
  // or a time as the regional settings write them) when the whole text reads as one, else text.
  // ADates reads typed dates in the sheet's date system.
  static TCellValue ValueFromEditText(std::u16string_view AText, TDateSystem ADates);
  // The same, with in AFormat the number-format code that shows the number as typed ("0%" for
  // 12%, the short date for a date; TryReadTypedEntry), empty when the text is no such entry.
  static TCellValue ValueFromEditText(std::u16string_view AText, TDateSystem ADates, std::u16string& AFormat);
  // What a committed text (not a formula) makes of ACell, the copy of the cell at AAddress that
  // takes it: its value, and for a number typed with its marks the number format that shows it as
  // typed, while the cell shows General. Every commit of typed text goes through here.
  // True when committing AText at AAddress would change part of a legacy array formula's block:
  // a block changes only as a whole, through a new formula in its own cell.
  static bool ChangesPartOfArray(const TWorksheet& ASheet, const TCellAddress& AAddress, std::u16string_view AText);
  // The formula a typed "=..." text stores in the cell at AAddress of ASheet: parentheses the text
  // leaves open at its end are closed ("=SUM(B2" stores "=SUM(B2)"), and on a sheet that shows
  // R1C1 references the text's R1C1 references, read from that cell, are stored in A1 form. Every
  // commit of a typed formula (the cell editor, the formula bar) goes through here.
  static std::u16string CommittedFormulaText(const TWorksheet& ASheet, const TCellAddress& AAddress,
                                             std::u16string_view AText);
  static void SetEditTextValue(const TWorksheet& ASheet, const TQuadrivonStyleSheet* AStyles,
                               const TCellAddress& AAddress, std::u16string_view AText, TCell& ACell);

  // ---- scrolling and auto-fit ----
  int32_t GetScrollExtentRow();
  int32_t GetScrollExtentCol();
  void ApplyScrollLimits();
  void GrowScrollExtentRow(int32_t ABy);
  void GrowScrollExtentCol(int32_t ABy);
  void RaiseScrollExtentTo(int32_t ACol, int32_t ARow);
  static int32_t ContentExtentCol(const TWorksheet* ASheet);
  static int32_t ContentExtentRow(const TWorksheet* ASheet);
  TSheetViewState* EnsureSheetViewState();
  void ScrollBy(float ADeltaX, float ADeltaY);
  void ScrollViewportByPage(int32_t ADeltaRows, int32_t ADeltaCols);
  void EnsureCellVisible(int32_t ACol, int32_t ARow);
  void EnsureNavVisible();
  void EnsureSelectionVisible();
  bool AutoScrollTowardPointer(float AX, float AY);
  void ClampPointerToScrollablePane(float& AX, float& AY) const;
  int32_t AutoFitColumn(int32_t ACol);
  bool AutoFitRow(int32_t ARow);
  bool AdjustAutoRowHeightForRow(int32_t ARow, bool AAllowShrink);
  bool AdjustAutoRowHeightForEditCell(const TRichTextRuns& AEditRuns, bool AAllowShrink);

  // ---- drag modes ----
  void BeginFillDrag(bool ACopyOnly);
  void UpdateFillDrag(float AX, float AY, int32_t AKeys);
  void EndFillDrag(bool ACommit);
  void CancelFillDrag() { EndFillDrag(false); }
  bool HeaderIndexSelectedForMove(bool AIsRows, int32_t AIndex) const;
  bool TryGetHeaderMoveBlock(bool AIsRows, int32_t& AStart, int32_t& ACount) const;
  void BeginHeaderReorderPending(bool AIsRows, int32_t AStart, int32_t ACount, float AX, float AY);
  void UpdateHeaderReorder(float AX, float AY);
  void EndHeaderReorder(bool ACommit);
  void CancelHeaderReorder() { EndHeaderReorder(false); }
  int32_t DropBeforeFromPos(bool AIsRows, float AX, float AY) const;
  float GuidePosForDropBefore(bool AIsRows, int32_t ADestBefore) const;
  void UpdateDrawingDrag(float AX, float AY, int32_t AKeys);
  void EndDrawingDrag();
  void CancelDrawingDrag();
  static TGridRect ResizeRectByHandle(const TGridRect& AStart, TDrawingResizeHandle AHandle, float ADX, float ADY,
                                      bool AKeepAspect) noexcept;
  void ApplyRectToAnchor(TDrawingAnchor& AAnchor, const TGridRect& ARect) const;
  void PointToCellOffset(float AX, float AY, int32_t& ACol, int32_t& ARow, int64_t& AColOffEmu,
                         int64_t& ARowOffEmu) const;

  // ---- properties ----
  TGridEditMode EditMode() const noexcept { return FEditMode; }
  int32_t EditCol() const noexcept { return FEditCol; }
  int32_t EditRow() const noexcept { return FEditRow; }
  bool PointMode() const noexcept { return FPointMode; }
  int32_t PointStartCol() const noexcept { return FPointStartCol; }
  int32_t PointStartRow() const noexcept { return FPointStartRow; }
  int32_t PointEndCol() const noexcept { return FPointEndCol; }
  int32_t PointEndRow() const noexcept { return FPointEndRow; }
  TGridResizeKind ResizeKind() const noexcept { return FResizeKind; }
  int32_t ResizeIndex() const noexcept { return FResizeIndex; }
  float ResizeGuidePos() const noexcept { return FResizeGuidePos; }
  bool LiveRowColResize() const noexcept { return FLiveRowColResize; }
  void SetLiveRowColResize(bool AValue) noexcept { FLiveRowColResize = AValue; }
  bool HeaderDragIsRows() const noexcept { return FHeaderDragIsRows; }
  int32_t HeaderDragDestBefore() const noexcept { return FHeaderDragDestBefore; }
  float HeaderDragGuidePos() const noexcept { return FHeaderDragGuidePos; }
  bool AllowDragMove() const noexcept { return FAllowDragMove; }
  void SetAllowDragMove(bool AValue) noexcept { FAllowDragMove = AValue; }
  int32_t NavCol() const noexcept { return FNavCol; }
  // The keyboard goes on from the active cell (after a selection made by code).
  void SyncNavToActive() noexcept {
    FNavCol = FSelection.ActiveCol();
    FNavRow = FSelection.ActiveRow();
  }
  int32_t NavRow() const noexcept { return FNavRow; }
  TQuadrivonEnterMoves EnterMoves() const noexcept { return FEnterMoves; }
  void SetEnterMoves(TQuadrivonEnterMoves AValue) noexcept { FEnterMoves = AValue; }
  uint32_t GridLineColor() const noexcept { return FGridLineColor; }
  void SetGridLineColor(uint32_t AValue) noexcept { FGridLineColor = AValue; }
  uint32_t FreezeLineColor() const noexcept { return FFreezeLineColor; }
  void SetFreezeLineColor(uint32_t AValue) noexcept { FFreezeLineColor = AValue; }
  TQuadrivonUiTheme* UiTheme() const noexcept { return FUiTheme; }
  void SetUiTheme(TQuadrivonUiTheme* AValue) noexcept { FUiTheme = AValue; }
  bool AllowFillHandle() const noexcept { return FAllowFillHandle; }
  void SetAllowFillHandle(bool AValue) noexcept { FAllowFillHandle = AValue; }
  bool AutoRowHeight() const noexcept { return FAutoRowHeight; }
  void SetAutoRowHeight(bool AValue) noexcept { FAutoRowHeight = AValue; }
  const TQuadrivonActiveCellChangingEvent& OnActiveCellChanging() const noexcept { return FOnActiveCellChanging; }
  void SetOnActiveCellChanging(TQuadrivonActiveCellChangingEvent A) { FOnActiveCellChanging = std::move(A); }
  const TQuadrivonBeforeColResizeEvent& OnBeforeColResize() const noexcept { return FOnBeforeColResize; }
  void SetOnBeforeColResize(TQuadrivonBeforeColResizeEvent A) { FOnBeforeColResize = std::move(A); }
  const TQuadrivonColResizedEvent& OnColResized() const noexcept { return FOnColResized; }
  void SetOnColResized(TQuadrivonColResizedEvent A) { FOnColResized = std::move(A); }
  const TQuadrivonBeforeRowResizeEvent& OnBeforeRowResize() const noexcept { return FOnBeforeRowResize; }
  void SetOnBeforeRowResize(TQuadrivonBeforeRowResizeEvent A) { FOnBeforeRowResize = std::move(A); }
  const TQuadrivonRowResizedEvent& OnRowResized() const noexcept { return FOnRowResized; }
  void SetOnRowResized(TQuadrivonRowResizedEvent A) { FOnRowResized = std::move(A); }
  const TGridCustomDrawCellEvent& OnCustomDrawCell() const noexcept { return FOnCustomDrawCell; }
  void SetOnCustomDrawCell(TGridCustomDrawCellEvent A) { FOnCustomDrawCell = std::move(A); }
  const TGridGetHeaderTextEvent& OnGetHeaderText() const noexcept { return FOnGetHeaderText; }
  void SetOnGetHeaderText(TGridGetHeaderTextEvent A) { FOnGetHeaderText = std::move(A); }
  const TGridRefusedEvent& OnRefused() const noexcept { return FOnRefused; }
  void SetOnRefused(TGridRefusedEvent A) { FOnRefused = std::move(A); }
  int32_t SelectedDrawingIndex() const noexcept { return FSelectedDrawingIndex; }
  void SetSelectedDrawingIndex(int32_t AValue) noexcept { FSelectedDrawingIndex = AValue; }
  TChartElementKind SelectedChartElement() const noexcept { return FSelectedChartElement; }
  void SetSelectedChartElement(TChartElementKind AValue) noexcept { FSelectedChartElement = AValue; }
  TDrawingResizeHandle DrawingResizeHandle() const noexcept { return FDrawingResizeHandle; }
  bool FillDragging() const noexcept { return FFillDragging; }
  const TGridSlicerHooks& SlicerHooks() const noexcept { return FSlicerHooks; }
  void SetSlicerHooks(TGridSlicerHooks AHooks) { FSlicerHooks = std::move(AHooks); }
  void SetTickSource(TGridTickSource ASource) { FTickSource = std::move(ASource); }

 private:
  struct TViewEntry {
    uint64_t Serial = 0;
    std::unique_ptr<TSheetViewState> State;
  };
  // What a cancelled gesture puts back.
  struct TGestureSnapshot {
    bool Valid = false;
    TGridSelection Selection;
    int32_t NavCol = 1;
    int32_t NavRow = 1;
  };

  // ---- views (Controller.cpp) ----
  bool SheetIsAlive(const TWorksheet* ASheet, uint64_t ASerial) const noexcept;
  void PruneSheetViews();
  void SaveBoundSheetView();
  void LoadSheetView(TWorksheet* ASheet);
  void CleanUpGestureState();
  void BindSheet(TWorksheet* ASheet) noexcept;
  // The first cell a pane of a remembered view shows (the leading pane without a split).
  bool TopLeftFromState(const TSheetViewState& AState, const TWorksheet* ASheet, bool ALeadCols, bool ALeadRows,
                        int32_t& ACol, int32_t& ARow) const;
  // The sheet's split as the remembered view leaves it: the trailing pane's first cell and the
  // active pane, each written only where the file gave it or the view moved away from what it
  // stands for when missing.
  TSheetSplit SplitFromState(const TSheetViewState& AState, const TWorksheet& ASheet, int32_t ALeft,
                             int32_t ATop) const;
  void ApplySavedViewToState(const TWorksheet& ASheet, TSheetViewState& AState) const;
  void ResetToA1();
  void TakeSnapshot();
  void RestoreSnapshot();
  uint64_t NowTick() const;
  void NavOrActive(int32_t& ACol, int32_t& ARow) const noexcept;

  // ---- mouse helpers (Mouse.cpp) ----
  void StartColResize(int32_t ACol, float AX);
  void StartRowResize(int32_t ARow, float AY);
  void HeaderPress(bool AIsRows, int32_t AIndex, int32_t AKeys, float AX, float AY);
  void CellPress(int32_t ACol, int32_t ARow, int32_t AKeys);
  void SlicerPress(int32_t ASlicer, int32_t AItem);
  void DragHeaderSelection(bool AIsRows, float AX, float AY);
  void DragCellSelection(float AX, float AY);
  void SettleAddedRange();
  // The sheet a resize or drawing drag began on, while it is still in the workbook.
  TWorksheet* DragSheet() const noexcept;
  void RestoreResizeStartSize(TWorksheet& ASheet);

  // ---- keys (Keys.cpp) ----
  void CommonMoveTo(int32_t ACol, int32_t ARow, bool AShift);
  bool DeleteSelectedDrawing(TWorksheet* ASheet);
  int32_t NavEdgeRowInColumn(const std::vector<int32_t>& AList, int32_t ACol, int32_t ARow, int32_t ADir) const;
  int32_t NavEdgeColInRow(const std::vector<int32_t>& AList, int32_t ACol, int32_t ARow, int32_t ADir) const;
  bool AdvanceNavCell(int32_t& ACol, int32_t& ARow, int32_t ADC, int32_t ADR) const;
  bool CellHasNavContent(int32_t ACol, int32_t ARow) const;
  // The rows of column ACol (columns of row ARow) that hold navigation content, ascending.
  const std::vector<int32_t>& NavRowsInColumn(int32_t ACol) const;
  std::vector<int32_t> NavColsInRow(int32_t ARow) const;

  // ---- drag (Drag.cpp) ----
  void DrawingPress(const TGridHitTest& AHit, float AX, float AY);
  TSheetDrawing* SelectedDrawing() const noexcept;

  TWorkbook* FWorkbook;
  TGridViewport FViewport;
  TGridSelection FSelection;
  std::unordered_map<const TWorksheet*, TViewEntry> FSheetViews;
  TWorksheet* FBoundSheet = nullptr;
  uint64_t FBoundSerial = 0;
  // The bound sheet was deleted: the next sheet shown loads its own view rather than inheriting
  // the dead sheet's selection.
  bool FBoundLost = false;
  TGridEditState FEditState = esNone;
  TGridEditMode FEditMode = emNoEdit;
  int32_t FEditCol = 0;
  int32_t FEditRow = 0;
  const TWorksheet* FEditSheet = nullptr;  // the sheet the edit began on, with its serial
  uint64_t FEditSerial = 0;
  bool FPointMode = false;
  bool FPointDragging = false;
  int32_t FPointStartCol = 0, FPointStartRow = 0, FPointEndCol = 0, FPointEndRow = 0;
  bool FMouseDown = false;
  TGridResizeKind FResizeKind = rkNone;
  int32_t FResizeIndex = 0;
  float FResizeStartPos = 0.0f;
  double FResizeStartSize = 0.0;
  bool FResizeRtlLeadingEdge = false;
  float FResizeFixedEdge = 0.0f;
  double FResizePreviewSize = 0.0;
  float FResizeGuidePos = 0.0f;
  bool FResizeStartWasCustom = false;  // the row had its own height at the press
  bool FLiveRowColResize = true;
  bool FAddingSelection = false;
  int32_t FAddStartCol = 0, FAddStartRow = 0;
  bool FSelectionDragged = false;
  THeaderSelectKind FHeaderSelectKind = hskNone;
  THeaderDragMode FHeaderDragMode = hdmNone;
  bool FHeaderDragIsRows = false;
  int32_t FHeaderDragStart = 1;
  int32_t FHeaderDragCount = 0;
  int32_t FHeaderDragDestBefore = 1;
  float FHeaderDragGuidePos = 0.0f;
  float FHeaderDragDownX = 0.0f, FHeaderDragDownY = 0.0f;
  bool FAllowDragMove = true;
  uint64_t FLastAutoScrollTick = 0;
  int32_t FNavCol = 1, FNavRow = 1;
  TQuadrivonEnterMoves FEnterMoves = emDown;
  uint32_t FGridLineColor = 0xD0D0D0;
  uint32_t FFreezeLineColor = 0x808080;
  TQuadrivonUiTheme* FUiTheme = nullptr;
  bool FAllowFillHandle = true;
  bool FAutoRowHeight = true;
  TQuadrivonActiveCellChangingEvent FOnActiveCellChanging;
  TQuadrivonBeforeColResizeEvent FOnBeforeColResize;
  TQuadrivonColResizedEvent FOnColResized;
  TQuadrivonBeforeRowResizeEvent FOnBeforeRowResize;
  TQuadrivonRowResizedEvent FOnRowResized;
  TGridCustomDrawCellEvent FOnCustomDrawCell;
  TGridGetHeaderTextEvent FOnGetHeaderText;
  TGridRefusedEvent FOnRefused;
  int32_t FSelectedDrawingIndex = -1;
  TChartElementKind FSelectedChartElement = cekNone;
  TDrawingDragMode FDrawingDragMode = ddmNone;
  bool FDrawingDragChanged = false;
  float FDrawingDragStartX = 0.0f, FDrawingDragStartY = 0.0f;
  TDrawingAnchor FDrawingDragStartAnchor;
  TDrawingResizeHandle FDrawingResizeHandle = drhNone;
  TSheetChartLegendPos FLegendPosStart = clpBottom;
  bool FFillDragging = false;
  TCellRange FFillSource;
  bool FFillCopyOnly = false;
  TGestureSnapshot FSnapshot;
  // The navigation rows of the column last jumped in, kept while the column is unchanged, so
  // repeated Ctrl+Up and Ctrl+Down in a long column do not collect them again.
  struct TNavColumnCache {
    uint64_t StoreId = 0;
    uint64_t Version = 0;
    int32_t Col = 0;
    std::vector<int32_t> Rows;    // stored cells with content
    std::vector<int32_t> Merged;  // with the rows spilled arrays cover, when there are any
  };
  mutable TNavColumnCache FNavColumnCache;
  TWorksheet* FDragSheet = nullptr;
  uint64_t FDragSerial = 0;
  TGridSlicerHooks FSlicerHooks;
  TGridTickSource FTickSource;
};

}  // namespace Quadrivon
