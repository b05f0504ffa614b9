/*
 * Hosts a grid controller in a FireMonkey control: it turns pointer, wheel and key input into
 * controller calls, then brings scroll bars, editor, picture and events in line with the result.
 * The controller exists only while a workbook is set, so the methods check for it first. Layout
 * runs from header metrics to client rectangle to controller size to scroll bars, and each step
 * uses the one before. FUpdatingScroll keeps bars and viewport from driving each other in a loop,
 * and FUpdateLock gathers repaints into one. FPrevSelection holds the selection from before an
 * action, so a change is reported once.
 */
#include "Quadrivon.GridView.Fmx.hpp"

#include <algorithm>
#include <cmath>

#include "FMX.DialogService.Sync.hpp"
#include "FMX.Forms.hpp"
#include "Quadrivon.Clipboard.Fmx.hpp"
#include "Quadrivon.FmxCanvas.hpp"
#include "Quadrivon.Frontend.DropDowns.hpp"
#include "Quadrivon.Frontend.GridKeys.hpp"
#include "Quadrivon.Grid.AutoRowHeight.hpp"
#include "Quadrivon.Grid.SheetRenderer.hpp"
#include "Quadrivon.Grid.Viewport.hpp"
#include "Quadrivon.Platform.Ui.hpp"
#include "Quadrivon.UndoManager.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon::Fmx {

using ::Fmx::TBrushKind;
using ::Fmx::TMouseButton;
using ::Fmx::TRectF;
using ::Fmx::TShiftState;

namespace {

constexpr float BarThickness = 15;

float Round(float AValue) { return std::nearbyint(AValue); }  // halves to even

// Compares the active cell as well as the ranges: moving the active cell inside an unchanged range
// is a new selection too.
bool SameSelection(const TGridSelection& A, const TGridSelection& B) {
  return A.ActiveCol() == B.ActiveCol() && A.ActiveRow() == B.ActiveRow() && A.GetAllRanges() == B.GetAllRanges();
}

// Relies on the virtual key codes being consecutive: Page Up, Page Down, End, Home and the four
// arrows lie between vkPrior and vkDown.
bool ArrowOrPaging(uint16_t AKey) noexcept { return (AKey >= ::Fmx::vkPrior && AKey <= ::Fmx::vkDown); }

}  // namespace

// The parts are created with this view as owner, which frees them, so the destructor deletes none.
// They are wired here once and work across changes of workbook, which is why the handlers test for
// a controller.
TFmxQuadrivonGridView::TFmxQuadrivonGridView(::Fmx::TComponent* AOwner)
    : TControl(AOwner),
      FRichEdit(new TFmxQuadrivonInplaceRichEdit(this)),
      FMiniBar(new TFmxQuadrivonRichMiniBar(this)),
      FScrollHorz(new TFmxQuadrivonScrollBar(this)),
      FScrollVert(new TFmxQuadrivonScrollBar(this)),
      FSelectScrollTimer(new ::Fmx::TTimer(this)) {
  CanFocus = true;
  // The view takes focus by a press or by SetFocus, while Tab does not stop at it.
  TabStop = false;
  HitTest = true;
  ShowHint = true;
  // The editor and the mini bar may reach past the edge of the view; clipping keeps them from
  // painting over the neighbours.
  SetClipChildren(true);
  FRichEdit->SetParent(this);
  FRichEdit->SetVisible(false);
  FRichEdit->OnCancel = [this](::Fmx::TObject*) { RichCancel(); };
  FRichEdit->OnNavigate = [this](::Fmx::TObject*) { RichNavigate(); };
  FRichEdit->OnChanged = [this](::Fmx::TObject*) { RichChanged(); };
  // A new selection (Ctrl+A) shows its font in the mini bar; the text did not change.
  FRichEdit->OnSelectionChanged = [this](::Fmx::TObject*) {
    if (FMiniBar->Visible()) FMiniBar->SyncFromEditor();
  };
  FRichEdit->OnExit = [this](::Fmx::TObject*) { EditorExit(); };
  FMiniBar->SetParent(this);
  FMiniBar->LinkEditor(FRichEdit);
  FMiniBar->OnFillColor = [this](::Fmx::TObject*) { MiniBarFill(); };
  for (TFmxQuadrivonScrollBar* bar : {FScrollHorz, FScrollVert}) {
    bar->SetParent(this);
    bar->TabStop = false;
    bar->OnChange = [this](::Fmx::TObject* Sender) { ScrollChange(Sender); };
    bar->OnGrowRequest = [this](::Fmx::TObject* Sender, float AOverflow) { ScrollGrowRequest(Sender, AOverflow); };
  }
  FScrollVert->SetOrientation(::Fmx::TOrientation::Vertical);
  // The timer stays off until a drag needs it. It then repeats the last pointer position, so the
  // grid goes on scrolling while the mouse rests outside.
  FSelectScrollTimer->SetEnabled(false);
  FSelectScrollTimer->SetInterval(60);
  FSelectScrollTimer->OnTimer = [this](::Fmx::TObject*) { SelectScrollTimerTick(); };
}

// The sheets belong to the workbook, which can outlive this view, and their change handlers hold a
// pointer to it. They must be taken off before the view is gone.
TFmxQuadrivonGridView::~TFmxQuadrivonGridView() {
  FSelectScrollTimer->SetEnabled(false);
  UnbindSheets();
}

// ---- binding ----

void TFmxQuadrivonGridView::UnbindSheets() {
  if (!FWorkbook) return;
  for (const auto& sheet : FWorkbook->Sheets())
    if (sheet) sheet->SetOnChange(nullptr);
}

// The order matters. The editor is hidden while the old controller is still there to be asked for
// its cell, and the sheets are unbound before FWorkbook changes, since UnbindSheets walks it. The
// new controller then gets the settings kept in the view. A null workbook leaves an empty view
// without a controller.
void TFmxQuadrivonGridView::SetWorkbook(TWorkbook* AWorkbook) {
  if (FRichEdit->Visible()) HideEditor();
  UnbindSheets();
  FWorkbook = AWorkbook;
  FController.reset();
  if (FWorkbook) {
    FController = std::make_unique<TGridController>(FWorkbook);
    FController->SetGridLineColor(FGridLineColor);
    FController->SetFreezeLineColor(FFreezeLineColor);
    FController->SetAutoRowHeight(FAutoRowHeight);
    FController->SetLiveRowColResize(FLiveRowColResize);
    FController->SetOnRefused([](Quadrivon::TObject*, std::u16string_view AMessage) {
      ::Fmx::TDialogServiceSync::ShowMessage(std::u16string(AMessage));
    });
    SyncDpi();
    BindSheetChangeHandlers();
    FPrevSelection = FController->Selection();
    UpdateGridLayout();
  }
  InvalidateAll();
}

// Binds the sheets the workbook has at this moment. A sheet added later reports no changes to this
// view until this runs again.
void TFmxQuadrivonGridView::BindSheetChangeHandlers() {
  if (!FWorkbook) return;
  for (const auto& sheet : FWorkbook->Sheets())
    if (sheet)
      sheet->SetOnChange([this](Quadrivon::TObject*, const TCellAddress& AAddress, const TCell& AOld,
                                const TCell& ANew) { WorksheetChanged(AAddress, AOld, ANew); });
}

// The last change is recorded and the workbook marked as modified even while updates are locked;
// only the row height and the repaint are left out then.
void TFmxQuadrivonGridView::WorksheetChanged(const TCellAddress& AAddress, const TCell& AOldCell,
                                             const TCell& ANewCell) {
  FLastChangeAddr = AAddress;
  FLastOldValue = AOldCell.Value;
  FLastNewValue = ANewCell.Value;
  FHasLastCellChange = true;
  if (FWorkbook) FWorkbook->MarkModified();
  if (FUpdateLock > 0) {
    FPaintPending = true;
    return;
  }
  // The row being edited keeps its height, so the editor does not jump; CommitActiveEditor adjusts
  // it after the edit. A changed height moves the rows below, hence the full layout.
  if (FAutoRowHeight && FController && !(FController->IsEditing() && FController->EditRow() == AAddress.Row) &&
      FController->AdjustAutoRowHeightForRow(AAddress.Row, false)) {
    RefreshLayout();
    InvalidateAll();
    return;
  }
  InvalidateCell(AAddress.Col, AAddress.Row);
}

// ---- repaint requests ----

void TFmxQuadrivonGridView::RequestRepaint() {
  // Counts every request, including those held back by the lock. While locked, any number of
  // requests leaves a single pending repaint for EndUpdate.
  ++FRepaintRequests;
  if (FUpdateLock > 0) {
    FPaintPending = true;
    return;
  }
  if (Visible()) Repaint();
}

// These five narrow requests all repaint the whole view; the cell, range, column or row passed in
// is not used.
void TFmxQuadrivonGridView::InvalidateCell(int32_t, int32_t) { RequestRepaint(); }
void TFmxQuadrivonGridView::InvalidateRange(const TCellRange&) { RequestRepaint(); }
void TFmxQuadrivonGridView::InvalidateFromCol(int32_t) { RequestRepaint(); }
void TFmxQuadrivonGridView::InvalidateFromRow(int32_t) { RequestRepaint(); }
void TFmxQuadrivonGridView::InvalidateAll() { RequestRepaint(); }

// Locks nest, and only the outermost call paints, if something asked for it in between. A call
// without a matching lock is ignored, so the count cannot go below zero.
void TFmxQuadrivonGridView::EndUpdate() {
  if (FUpdateLock == 0) return;
  --FUpdateLock;
  if (FUpdateLock == 0 && FPaintPending) {
    FPaintPending = false;
    RequestRepaint();
  }
}

void TFmxQuadrivonGridView::DoEnter() {
  TControl::DoEnter();
  RequestRepaint();
}

// ---- metrics and layout ----

void TFmxQuadrivonGridView::SyncDpi() {
  // Carries zoom and header sizes from the sheet into the viewport. Hit tests, scrolling and
  // painting all read them there, so this must run after a change of sheet, zoom or headers; Paint
  // calls it each time for that reason.
  if (!FController) return;
  TGridViewport& vp = FController->Viewport();
  vp.FDPI = 96;
  TWorksheet* sheet = FController->ActiveSheet();
  vp.FZoom = sheet ? sheet->Zoom() : 100;
  const float d = static_cast<float>(vp.EffectiveDPI());
  if (!sheet || sheet->ShowHeaders()) {
    float w = static_cast<float>(std::max(1, FRowHeaderWidth));
    // The automatic width depends on the last visible row number, so it needs a client height
    // first; until the first layout the configured width is used. Scrolling from row 99 to row 100
    // may widen the header, which is why ScrollChange comes back here.
    if (sheet && FAutoRowHeaderWidth && vp.FClientHeight > 0) {
      const TQuadrivonUiTheme* theme = FController->UiTheme() ? FController->UiTheme() : QuadrivonDefaultUiTheme();
      w = Round(TGridViewport::RowHeaderWidthForFont(FController->GetVisibleRange().EndRow,
                                                     theme ? std::u16string_view(theme->HeaderFontName()) : u"",
                                                     theme ? theme->HeaderFontSize() : 0.0f));
    }
    const int32_t id = static_cast<int32_t>(Round(d));
    // Header sizes are kept for 96 DPI and scaled: at an effective DPI of 144, a width of 40
    // becomes 60. The outline gutter is added afterwards, as it is already asked for at the scaled
    // DPI.
    vp.FHeaderWidth = d * w / 96 + static_cast<float>(sheet ? sheet->Sizing().OutlineGutterPixels(id) : 0);
    vp.FColHeaderTop = static_cast<float>(sheet ? sheet->Sizing().OutlineColGutterPixels(id) : 0);
    vp.FHeaderHeight = d * static_cast<float>(std::max(1, FColHeaderHeight)) / 96 + vp.FColHeaderTop;
  } else {
    // Without headers the outline gutters go too, so cells start at the very edge.
    vp.FHeaderWidth = vp.FHeaderHeight = vp.FColHeaderTop = 0;
  }
  FRichEdit->SetRenderScale(d / 96);
}

// The grid gets what the visible scroll bars leave. At 800 by 600 with both bars that is 0 to 785
// across and 0 to 585 down; on a right-to-left sheet the vertical bar stands on the left, giving
// 15 to 800. An external horizontal bar takes no room.
TRectF TFmxQuadrivonGridView::ComputeGridClientRect() const {
  const float hb = FShowHorzScrollBar && !FExternalHorzScrollBar ? BarThickness : 0;
  const float vb = FShowVertScrollBar ? BarThickness : 0;
  const float w = Width(), h = Height();
  const TWorksheet* sheet = FController ? FController->ActiveSheet() : nullptr;
  if (sheet && sheet->RightToLeft()) return TRectF(vb, 0, std::max(vb, w), std::max(0.0f, h - hb));
  return TRectF(0, 0, std::max(0.0f, w - vb), std::max(0.0f, h - hb));
}

// Recomputes everything that depends on the view's size or the sheet's direction. The controller
// must know the new client size before the scroll bars are synchronised, because the visible range
// is worked out from it. An external horizontal bar keeps the place and visibility its host gave
// it.
void TFmxQuadrivonGridView::UpdateGridLayout() {
  SyncDpi();
  const float hb = FShowHorzScrollBar && !FExternalHorzScrollBar ? BarThickness : 0;
  const float vb = FShowVertScrollBar ? BarThickness : 0;
  const float w = Width(), h = Height();
  if (!FExternalHorzScrollBar) FScrollHorz->SetVisible(FShowHorzScrollBar);
  FScrollVert->SetVisible(FShowVertScrollBar);
  FGridClientRect = ComputeGridClientRect();
  const TWorksheet* sheet = FController ? FController->ActiveSheet() : nullptr;
  const bool rtl = sheet && sheet->RightToLeft();
  if (!FExternalHorzScrollBar) FScrollHorz->SetBounds(rtl ? vb : 0, h - hb, std::max(0.0f, w - vb), hb);
  FScrollVert->SetBounds(rtl ? 0 : w - vb, 0, vb, std::max(0.0f, h - hb));
  if (FController) FController->SetClientSize(FGridClientRect.Width(), FGridClientRect.Height());
  SyncScrollbarsFromViewport();
}

void TFmxQuadrivonGridView::Resize() {
  TControl::Resize();
  UpdateGridLayout();
  if (FRichEdit->Visible()) RepositionEditor();
  RequestRepaint();
}

// Carries the viewport's position to the bars. The scroll position is clamped first, so the bars
// never show a place the grid is not at, and the flag keeps their OnChange from coming back
// through ScrollChange.
void TFmxQuadrivonGridView::SyncScrollbarsFromViewport() {
  if (FUpdatingScroll || !FController) return;
  FController->ApplyScrollLimits();
  FController->Viewport().ClampScroll(FController->ActiveSheet());
  const Quadrivon::TVisibleRange range = FController->GetScrollableVisibleRange();
  FUpdatingScroll = true;
  struct TGuard {
    bool& F;
    ~TGuard() { F = false; }
  } guard{FUpdatingScroll};
  // The bars count rows or columns from 1, not pixels. With 100 rows and rows 81 to 100 in view,
  // the viewport size is 20 and the highest value 100 - 20 + 1 = 81. If more fits than there is,
  // the outer maximum holds the value at 1.
  const auto sync = [](TFmxQuadrivonScrollBar* ABar, int32_t AExtent, int32_t AStart, int32_t AEnd) {
    ABar->SetMin(1);
    ABar->SetMax(static_cast<float>(AExtent));
    const float viewport = static_cast<float>(std::max(1, AEnd - AStart + 1));
    ABar->SetViewportSize(viewport);
    ABar->SetValue(std::max(ABar->Min(), std::min(ABar->Max() - viewport + 1, static_cast<float>(AStart))));
  };
  sync(FScrollVert, FController->GetScrollExtentRow(), range.StartRow, range.EndRow);
  sync(FScrollHorz, FController->GetScrollExtentCol(), range.StartCol, range.EndCol);
}

// The opposite way to SyncScrollbarsFromViewport: the moved bar sets the viewport. The value is
// cut to a whole row or column, so 12.7 puts row 12 at the top.
void TFmxQuadrivonGridView::ScrollChange(::Fmx::TObject* Sender) {
  if (!FController || FUpdatingScroll) return;
  {
    // The flag lives in a block of its own because it must be down again before
    // SyncScrollbarsFromViewport below, which would otherwise return without doing anything.
    FUpdatingScroll = true;
    struct TGuard {
      bool& F;
      ~TGuard() { F = false; }
    } guard{FUpdatingScroll};
    FController->ApplyScrollLimits();
    TGridViewport& vp = FController->Viewport();
    const TWorksheet* sheet = FController->ActiveSheet();
    if (Sender == FScrollVert)
      vp.FScrollY = vp.ScrollYForTopRow(static_cast<int32_t>(std::trunc(FScrollVert->Value())), sheet);
    else vp.FScrollX = vp.ScrollXForLeftCol(static_cast<int32_t>(std::trunc(FScrollHorz->Value())), sheet);
    vp.ClampScroll(sheet);
  }
  if (FAutoRowHeaderWidth) SyncDpi();
  SyncScrollbarsFromViewport();
  if (FRichEdit->Visible()) RepositionEditor();
  RequestRepaint();
  if (OnViewportChanged) OnViewportChanged(this);
}

// Asked for when a bar is pushed past its end: only the reachable extent grows, the view does not
// scroll here. An overflow of 0.2 adds 1 and 3.4 adds 4; the cap at a million comes before the
// conversion, so a huge value cannot overflow the integer.
void TFmxQuadrivonGridView::ScrollGrowRequest(::Fmx::TObject* Sender, float AOverflow) {
  if (!FController || FUpdatingScroll) return;
  const int32_t n = std::max(1, static_cast<int32_t>(std::ceil(std::min(AOverflow, 1.0e6f))));
  if (Sender == FScrollVert) {
    FController->GrowScrollExtentRow(n);
    FScrollVert->SetMax(static_cast<float>(FController->GetScrollExtentRow()));
  } else {
    FController->GrowScrollExtentCol(n);
    FScrollHorz->SetMax(static_cast<float>(FController->GetScrollExtentCol()));
  }
}

// ---- painting ----

void TFmxQuadrivonGridView::Paint() {
  ::Fmx::TCanvas* canvas = Canvas();
  if (!canvas) return;
  ++FPaintCount;
  // Catches a layout that went stale without a Resize, such as a switch to a sheet of the other
  // direction. The left edge is compared as well because such a switch keeps width and height.
  // With the layout still right, zoom and headers are refreshed all the same.
  const TRectF client = ComputeGridClientRect();
  if (std::abs(client.Width() - FGridClientRect.Width()) > 0.5f ||
      std::abs(client.Height() - FGridClientRect.Height()) > 0.5f ||
      std::abs(client.Left - FGridClientRect.Left) > 0.5f) {
    UpdateGridLayout();
  } else {
    SyncDpi();
    if (FController) FController->SetClientSize(FGridClientRect.Width(), FGridClientRect.Height());
  }
  canvas->Fill.Kind = TBrushKind::Solid;
  canvas->Fill.Color = FSheetBackground;
  // The whole control is filled first, which also covers the corner between the two scroll bars.
  // Without a workbook this is all that is painted.
  canvas->FillRect(LocalRect(), 0, 0, 0, 1);
  if (!FController) return;
  const int32_t depth = canvas->StateDepth();
  {
    // The state is given back on every way out, a painter's fault included.
    struct TRestore {
      ::Fmx::TCanvas& C;
      ::Fmx::TCanvasSaveState* S;
      ~TRestore() { C.RestoreState(S); }
    } restore{*canvas, canvas->SaveState()};
    canvas->IntersectClipRect(FGridClientRect);
    canvas->Fill.Color = FSheetBackground;
    canvas->FillRect(FGridClientRect, 0, 0, 0, 1);
    // Zoom is passed as a factor, 150 becoming 1.5, and is held at 0.1 or more so that nothing is
    // scaled down to zero.
    const float zoom = static_cast<float>(std::max(10, FController->Viewport().FZoom)) / 100;
    TFmxGridCanvas grid(canvas, zoom, FGridClientRect.Left, FGridClientRect.Top, true);
    // The size is rounded up and is at least 1, so a fractional last pixel column is painted and
    // the renderer never gets an empty area.
    TGridRenderer::RenderSheet(FController.get(), &grid,
                               TGridRect::Create(0, 0, std::max(1.0f, std::ceil(FGridClientRect.Width())),
                                                 std::max(1.0f, std::ceil(FGridClientRect.Height()))));
    // Drawn after the cells so the buttons lie on top, and inside the clip so they cannot spill
    // over the scroll bars.
    PaintAutoFilterButtons(grid);
    if (OnAfterRender) OnAfterRender();
  }
  // Measured once the block above has restored its state; 0 means that saves and restores were
  // balanced.
  FLastPaintDepth = canvas->StateDepth() - depth;
  PaintResizeGuide(*canvas);
}

// Draws the line that follows a drag. Paint calls it last, so it lies over the cells, and only
// with a controller present. Positions come in grid pixels, so the client origin is added.
void TFmxQuadrivonGridView::PaintResizeGuide(::Fmx::TCanvas& ACanvas) {
  const TRectF& r = FGridClientRect;
  if (FController->IsHeaderReordering()) {
    const float pos = FController->HeaderDragGuidePos();
    ACanvas.Stroke.Kind = TBrushKind::Solid;
    ACanvas.Stroke.Color = 0xFF00BFFF;
    ACanvas.Stroke.Thickness = 2;
    if (FController->HeaderDragIsRows()) ACanvas.DrawLine({r.Left, r.Top + pos}, {r.Right, r.Top + pos}, 1);
    else ACanvas.DrawLine({r.Left + pos, r.Top}, {r.Left + pos, r.Bottom}, 1);
    return;
  }
  // With live resizing the rows and columns themselves move, so no guide is drawn.
  if (FLiveRowColResize || !FController->IsResizing()) return;
  const float pos = FController->ResizeGuidePos();
  ACanvas.Stroke.Kind = TBrushKind::Solid;
  ACanvas.Stroke.Color = 0xFF000000;
  ACanvas.Stroke.Thickness = 1;
  if (FController->ResizeKind() == rkCol) ACanvas.DrawLine({r.Left + pos, r.Top}, {r.Left + pos, r.Bottom}, 1);
  else ACanvas.DrawLine({r.Left, r.Top + pos}, {r.Right, r.Top + pos}, 1);
}

// The buttons are drawn in the grid's own pixels, over the picture, as the VCL twin draws them.
int32_t TFmxQuadrivonGridView::ButtonDpi() const { return std::max(96, FController->Viewport().EffectiveDPI()); }

void TFmxQuadrivonGridView::PaintAutoFilterButtons(IGridCanvas& ACanvas) {
  const TWorksheet* sheet = FController->ActiveSheet();
  if (!sheet || !FWorkbook) return;
  const TQuadrivonUiTheme* theme = FController->UiTheme() ? FController->UiTheme() : QuadrivonDefaultUiTheme();
  // Never below 96, so the buttons keep their size when the sheet is zoomed out. Painting, hit
  // testing and AutoFilterDropRect use the same value and must go on doing so, or presses would
  // miss the drawn button.
  const int32_t dpi = ButtonDpi();
  Frontend::ForEachAutoFilterButton(*sheet, [&](int32_t ACol, int32_t ARow, bool AFiltered) {
    const TGridRect r = Frontend::CellDropButtonRect(*FController, dpi, ACol, ARow);
    // A button with no area is skipped. Written as a negation, the test also rejects coordinates
    // that are not numbers.
    if (!(r.Right > r.Left) || !(r.Bottom > r.Top)) return false;
    ACanvas.FillRect(r.Left, r.Top, r.Right, r.Bottom, AFiltered ? theme->AutoFilterActive() : theme->AutoFilterIdle());
    ACanvas.DrawRect(r.Left, r.Top, r.Right, r.Bottom, theme->AutoFilterBorder(), 1);
    float xs[3], ys[3];
    Frontend::DropButtonGlyph(r, dpi, xs, ys);
    ACanvas.FillPolygon(xs, ys, theme->AutoFilterGlyph());
    return false;
  });
}

// Gives the button in the view's own coordinates, for placing a menu beneath it. The rectangle is
// empty when the cell has no filter button or the button has no area.
TRectF TFmxQuadrivonGridView::AutoFilterDropRect(int32_t ACol, int32_t ARow) const {
  const TWorksheet* sheet = FController ? FController->ActiveSheet() : nullptr;
  if (!sheet || !sheet->FilterWithButtonAt(ACol, ARow)) return {};
  const TGridRect r = Frontend::CellDropButtonRect(*FController, ButtonDpi(), ACol, ARow);
  if (!(r.Right > r.Left) || !(r.Bottom > r.Top)) return {};
  return {r.Left + FGridClientRect.Left, r.Top + FGridClientRect.Top, r.Right + FGridClientRect.Left,
          r.Bottom + FGridClientRect.Top};
}

// ---- pointer ----

int32_t TFmxQuadrivonGridView::KeysToMod(TShiftState AShift) noexcept {
  // The controller's modifier bits: Shift 1, Ctrl 2, Alt 4, so Ctrl+Shift gives 3.
  return ((AShift & ::Fmx::ssShift) ? 1 : 0) | ((AShift & ::Fmx::ssCtrl) ? 2 : 0) | ((AShift & ::Fmx::ssAlt) ? 4 : 0);
}

// From view to grid coordinates, rounded to whole pixels. On a right-to-left sheet with the
// vertical bar shown, the grid starts at 15, so x = 115 becomes 100.
float TFmxQuadrivonGridView::GridX(float AX) const { return Round(AX - FGridClientRect.Left); }
float TFmxQuadrivonGridView::GridY(float AY) const { return Round(AY - FGridClientRect.Top); }

// A double press raises only the double-click event, not a click as well; the first press of the
// pair has already raised its own click.
void TFmxQuadrivonGridView::FireCellPointer(int32_t ACol, int32_t ARow, TMouseButton AButton, TShiftState AShift) {
  const int32_t sheetIndex = FWorkbook ? FWorkbook->ActiveSheetIndex() : -1;
  if (AShift & ::Fmx::ssDouble) {
    if (OnCellDblClick) OnCellDblClick(this, sheetIndex, ACol, ARow, AButton, AShift);
  } else if (OnCellClick) {
    OnCellClick(this, sheetIndex, ACol, ARow, AButton, AShift);
  }
}

// Without a handler the click is allowed. False makes MouseDown stop before the controller sees
// the press, so the drawing is neither selected nor dragged.
bool TFmxQuadrivonGridView::FireDrawingClick(int32_t ADrawingIndex, TMouseButton AButton, TShiftState AShift) {
  if (!OnDrawingClick) return true;
  bool allow = true;
  TWorksheet* sheet = FController ? FController->ActiveSheet() : nullptr;
  TSheetDrawing* drawing = sheet ? sheet->Drawings().GetItem(ADrawingIndex) : nullptr;
  OnDrawingClick(this, FWorkbook ? FWorkbook->ActiveSheetIndex() : -1, ADrawingIndex, drawing, AButton, AShift, allow);
  return allow;
}

void TFmxQuadrivonGridView::SetCursorFor(const TGridHitTest& AHit) {
  ::Fmx::TCursor cursor = ::Fmx::crDefault;
  switch (AHit.Area) {
    case haColResize: cursor = ::Fmx::crSizeWE; break;
    case haRowResize: cursor = ::Fmx::crSizeNS; break;
    case haDrawing: cursor = ::Fmx::crSizeAll; break;
    case haFillHandle: cursor = ::Fmx::crCross; break;
    case haDrawingResize:
      switch (AHit.ResizeHandle) {
        case drhN:
        case drhS: cursor = ::Fmx::crSizeNS; break;
        case drhNE:
        case drhSW: cursor = ::Fmx::crSizeNESW; break;
        case drhE:
        case drhW: cursor = ::Fmx::crSizeWE; break;
        default: cursor = ::Fmx::crSizeNWSE; break;
      }
      break;
    case haColHeader:
    case haRowHeader:
      // A header shows the move cursor only if dragging it would move it, that is, when moving is
      // allowed and this row or column is among those selected.
      if (FController->AllowDragMove() && FController->HeaderIndexSelectedForMove(
                                              AHit.Area == haRowHeader, AHit.Area == haRowHeader ? AHit.Row : AHit.Col))
        cursor = ::Fmx::crSizeAll;
      break;
    default: break;
  }
  Cursor = cursor;
}

// Works down by precedence: filter button, reference pick, end of the running edit, and only then
// the press itself. Each earlier case returns, so the selection stays as it was for a filter
// button or a picked reference.
void TFmxQuadrivonGridView::MouseDown(TMouseButton AButton, TShiftState AShift, float AX, float AY) {
  TControl::MouseDown(AButton, AShift, AX, AY);
  if (!FController) return;
  const float gx = GridX(AX), gy = GridY(AY);
  if (int32_t col = 0, row = 0; AButton == TMouseButton::mbLeft && FWorkbook &&
                                Frontend::AutoFilterButtonAt(*FController, ButtonDpi(), gx, gy, col, row)) {
    // The cell is stored before the event, so the handler can find out which column's menu to
    // open.
    FFilterMenuCol = col;
    FFilterMenuRow = row;
    SetFocus();
    if (OnAutoFilterDropClick) OnAutoFilterDropClick(this);
    return;
  }
  const TGridHitTest first = FController->HitTest(gx, gy);
  // While a formula is being typed, a press on a cell writes its reference instead of ending the
  // edit. The press may have taken the focus, so the editor gets it back.
  if (AButton == TMouseButton::mbLeft && CanPointPick() && first.Area == haCell) {
    PickReference(first.Col, first.Row);
    FireCellPointer(first.Col, first.Row, AButton, AShift);
    FRichEdit->SetFocus();
    RequestRepaint();
    return;
  }
  // Taking the focus brings EditorExit into play, which sees the grid focused and only posts a
  // later check. The commit is therefore made here, within the press, where a refusal can still
  // stop it.
  SetFocus();
  if (FFormulaBarPreview) EndFormulaBarPreview();
  else if (FRichEdit->Visible()) {
    if (FController->IsEditing()) {
      // A refused commit keeps the editor open and the press does nothing more.
      if (!CommitActiveEditor()) return;
    } else {
      HideEditor();
    }
  }
  // Taken after the commit and before the controller acts, so MouseUp compares against the
  // selection this press started from.
  FPrevSelection = FController->Selection();
  const int32_t mods = KeysToMod(AShift);
  const bool wasResizing = FController->IsResizing();
  const int32_t drawingBefore = FController->SelectedDrawingIndex();
  // Tested anew because ending the edit may have changed row heights, so the point can now lie on
  // another cell than in the first test.
  const TGridHitTest hit = FController->HitTest(gx, gy);
  // The fill handle writes cells, so a read-only view ignores it.
  if (ReadOnly && hit.Area == haFillHandle) return;
  if (AButton == TMouseButton::mbRight && FController->TryRightClickInSelection(hit)) {
    RequestRepaint();
    if (hit.Area == haCell) FireCellPointer(hit.Col, hit.Row, AButton, AShift);
    if (OnSelectionChanged) OnSelectionChanged(this);
    return;
  }
  // A double press on a header border fits the size to the content. It returns before the
  // controller sees the press, so no resize drag begins, and an unchanged size raises no event.
  if (AButton == TMouseButton::mbLeft && (AShift & ::Fmx::ssDouble) &&
      (hit.Area == haColResize || hit.Area == haRowResize)) {
    const bool changed =
        hit.Area == haColResize ? FController->AutoFitColumn(hit.Col) > 0 : FController->AutoFitRow(hit.Row);
    if (changed) {
      SyncScrollbarsFromViewport();
      if (OnLayoutChanged) OnLayoutChanged(this);
      RequestRepaint();
    }
    return;
  }
  if ((hit.Area == haDrawing || hit.Area == haDrawingResize) && !FireDrawingClick(hit.DrawingIndex, AButton, AShift))
    return;
  // A press in another pane of a split window makes it the one the scroll bars move.
  const TGridPaneState panes = FController->Viewport().FPanes;
  FController->MouseDown(gx, gy, mods);
  if (FController->Viewport().FPanes != panes) SyncScrollbarsFromViewport();
  switch (hit.Area) {
    case haRowOutline:
    case haRowOutlineLevel:
    case haColOutline:
    case haColOutlineLevel:
      // Folding an outline can change the gutters and which rows or columns are in view, so
      // metrics and scroll bars are both renewed. The selection is not reported.
      SyncDpi();
      SyncScrollbarsFromViewport();
      RequestRepaint();
      return;
    case haDrawing:
    case haDrawingResize:
      RequestRepaint();
      // The second press of a double click has just started another drag in the controller. It is
      // ended here, so the dialog that DblClick may open does not leave a drawing hanging on the
      // pointer.
      if (AShift & ::Fmx::ssDouble) {
        if (FController->IsDrawingDragging()) FController->CancelDrawingDrag();
        ReleaseCapture();
        Cursor = ::Fmx::crDefault;
      } else if (FController->IsDrawingDragging()) {
        Capture();
        SetCursorFor(hit);
      }
      // Pressing the drawing that is already selected is not a new selection.
      if (FController->SelectedDrawingIndex() != drawingBefore && OnSelectionChanged) OnSelectionChanged(this);
      return;
    default: break;
  }
  // A press elsewhere can deselect a drawing, and its handles then have to vanish even if one of
  // the returns below is taken.
  if (FController->SelectedDrawingIndex() != drawingBefore) RequestRepaint();
  // A resize leaves the selection alone, so it returns before the selection event. The repaint
  // brings up the guide line when resizing is not live.
  if (FController->IsResizing()) {
    Cursor = FController->ResizeKind() == rkCol ? ::Fmx::crSizeWE : ::Fmx::crSizeNS;
    if (!FLiveRowColResize) RequestRepaint();
    return;
  }
  if (FController->IsFillDragging()) {
    Cursor = ::Fmx::crCross;
    // With the mouse captured, the drag goes on getting moves and the release when the pointer
    // leaves the view. The header and selection drags below need it for the same reason.
    Capture();
    return;
  }
  if (FController->IsHeaderDragging()) {
    Cursor = ::Fmx::crSizeAll;
    Capture();
    return;
  }
  if (FController->IsSelectionDragging()) Capture();
  if (!wasResizing) {
    RequestRepaint();
    if (OnSelectionChanged) OnSelectionChanged(this);
  }
  if (hit.Area == haCell) {
    // The link is reported before the click event. By now the controller has moved the selection,
    // so the edit that a double press starts below opens on the pressed cell.
    if (AButton == TMouseButton::mbLeft) TryHyperlinkAt(hit.Col, hit.Row);
    FireCellPointer(hit.Col, hit.Row, AButton, AShift);
    if (AButton == TMouseButton::mbLeft && (AShift & ::Fmx::ssDouble) && CanStartEdit()) {
      FController->StartEdit(emEdit);
      if (FController->IsEditing()) ShowEditor({}, emEdit, true, false);
    }
  }
}

// A running drag is served first and returns, so link hints and hover cursors appear only with no
// such drag under way. A selection drag falls through to the end and is continued from there.
void TFmxQuadrivonGridView::MouseMove(TShiftState AShift, float AX, float AY) {
  TControl::MouseMove(AShift, AX, AY);
  if (!FController) return;
  const float gx = GridX(AX), gy = GridY(AY);
  const int32_t mods = KeysToMod(AShift);
  if (FController->IsPointDragging()) {
    const TGridHitTest hit = FController->HitTest(gx, gy);
    // Extends the picked reference: passing false for ANew makes ApplyPointRef replace the
    // reference already in the text. The flag keeps RichChanged from ending point mode over that
    // change.
    if (hit.Area == haCell && FController->PointDragTo(hit.Col, hit.Row)) {
      FApplyingPointRef = true;
      ApplyPointRef(FController->PointRef(), false);
      FApplyingPointRef = false;
      RequestRepaint();
    }
    return;
  }
  if (FController->IsDrawingDragging()) {
    FController->MouseMove(gx, gy, mods);
    RequestRepaint();
    return;
  }
  if (FController->IsFillDragging()) {
    Cursor = ::Fmx::crCross;
    // The timer is updated first so that it holds this position; if the pointer then rests, the
    // ticks go on filling from there.
    UpdateSelectScrollTimer(gx, gy, AShift);
    ApplyControllerMouseMove(gx, gy, AShift);
    return;
  }
  if (FController->IsHeaderDragging()) {
    Cursor = ::Fmx::crSizeAll;
    Capture();
    FController->MouseMove(gx, gy, mods);
    // A header press becomes a move only after the controller says so; until then there is no
    // guide line to paint.
    if (FController->IsHeaderReordering()) RequestRepaint();
    return;
  }
  if (FController->IsResizing()) {
    if (FController->ResizeKind() == rkCol) FController->UpdateColResize(gx);
    else FController->UpdateRowResize(gy);
    RequestRepaint();
    return;
  }
  const TGridHitTest hit = FController->HitTest(gx, gy);
  if (hit.Area == haCell) {
    std::u16string target;
    if (FindHyperlinkTarget(hit.Col, hit.Row, target)) {
      Cursor = ::Fmx::crHandPoint;
      UpdateHyperlinkHover(hit.Col, hit.Row, target);
    } else {
      Cursor = ::Fmx::crDefault;
      ClearHyperlinkHover();
    }
  } else {
    ClearHyperlinkHover();
    SetCursorFor(hit);
  }
  if (AShift & ::Fmx::ssLeft) {
    UpdateSelectScrollTimer(gx, gy, AShift);
    ApplyControllerMouseMove(gx, gy, AShift);
  } else {
    FSelectScrollTimer->SetEnabled(false);
  }
}

// Remembers the pointer for the ticks, which get no position of their own. The timer runs only for
// a selection or fill drag with the left button down.
void TFmxQuadrivonGridView::UpdateSelectScrollTimer(float AX, float AY, TShiftState AShift) {
  FLastGridMouseX = AX;
  FLastGridMouseY = AY;
  FLastGridMouseShift = AShift;
  const bool dragging = FController && (FController->IsSelectionDragging() || FController->IsFillDragging());
  FSelectScrollTimer->SetEnabled(dragging && (AShift & ::Fmx::ssLeft));
}

// Replays the last mouse move, so the controller can scroll further and extend the drag while the
// mouse stands still. Once the drag is over the timer switches itself off. The left button is
// added to the state because the drag implies it.
void TFmxQuadrivonGridView::SelectScrollTimerTick() {
  if (!FController || !(FController->IsSelectionDragging() || FController->IsFillDragging())) {
    FSelectScrollTimer->SetEnabled(false);
    return;
  }
  ApplyControllerMouseMove(FLastGridMouseX, FLastGridMouseY, FLastGridMouseShift | ::Fmx::ssLeft);
}

// Lets the controller act and then compares before and after, so events are raised only for what
// really changed. It serves both real moves and timer ticks. FPrevSelection is renewed each time,
// so MouseUp does not report again what was already reported here.
void TFmxQuadrivonGridView::ApplyControllerMouseMove(float AX, float AY, TShiftState AShift) {
  FPrevSelection = FController->Selection();
  const float sx = FController->Viewport().FScrollX, sy = FController->Viewport().FScrollY;
  // Bit 8 lies outside the three that KeysToMod can set, so the controller can tell it from a
  // modifier key.
  FController->MouseMove(AX, AY, KeysToMod(AShift) | 8);
  const bool scrolled =
      std::abs(FController->Viewport().FScrollX - sx) > 0.5f || std::abs(FController->Viewport().FScrollY - sy) > 0.5f;
  const bool changed = !SameSelection(FController->Selection(), FPrevSelection);
  // Scrolling needs the bars and the picture renewed even if the selection stayed the same; the
  // viewport event comes before the selection event.
  if (scrolled) {
    SyncScrollbarsFromViewport();
    RequestRepaint();
    if (OnViewportChanged) OnViewportChanged(this);
  } else if (changed) {
    RequestRepaint();
  }
  if (changed && OnSelectionChanged) OnSelectionChanged(this);
}

void TFmxQuadrivonGridView::MouseUp(TMouseButton AButton, TShiftState AShift, float AX, float AY) {
  TControl::MouseUp(AButton, AShift, AX, AY);
  if (!FController) return;
  if (FController->IsPointDragging()) {
    FController->EndPointDrag();
    return;
  }
  // The kind of drag is read before the controller's MouseUp, which ends it; afterwards the
  // branches below could no longer tell which one it was.
  const bool resizing = FController->IsResizing();
  const bool drawingDrag = FController->IsDrawingDragging();
  const bool fillDrag = FController->IsFillDragging();
  const bool headerDrag = FController->IsHeaderDragging();
  FController->MouseUp(GridX(AX), GridY(AY), KeysToMod(AShift));
  FSelectScrollTimer->SetEnabled(false);
  ReleaseCapture();
  if (headerDrag) {
    Cursor = ::Fmx::crDefault;
    RequestRepaint();
    if (OnSelectionChanged) OnSelectionChanged(this);
  } else if (fillDrag) {
    Cursor = ::Fmx::crDefault;
    RequestRepaint();
    if (OnSelectionChanged) OnSelectionChanged(this);
    // A fill writes cells, so the content event follows the selection event.
    if (OnCellChanged) OnCellChanged(this);
  } else if (drawingDrag) {
    Cursor = ::Fmx::crDefault;
    RequestRepaint();
    // A click that only selected the drawing changed nothing.
    if (FController->DrawingDragChanged() && OnCellChanged) OnCellChanged(this);
  } else if (resizing) {
    Cursor = ::Fmx::crDefault;
    // New sizes change how many rows or columns fit, so the scroll bars are set again before the
    // layout event.
    SyncScrollbarsFromViewport();
    if (OnLayoutChanged) OnLayoutChanged(this);
    RequestRepaint();
  } else if (!SameSelection(FController->Selection(), FPrevSelection)) {
    RequestRepaint();
    if (OnSelectionChanged) OnSelectionChanged(this);
  }
}

void TFmxQuadrivonGridView::MouseWheel(TShiftState AShift, int32_t AWheelDelta, bool& AHandled) {
  TControl::MouseWheel(AShift, AWheelDelta, AHandled);
  if (!FController) return;
  // A quarter of the wheel delta in pixels, with the sign turned: a notch of 120 scrolls up by 30.
  // The division is on integers, so a delta under 4 moves nothing.
  FController->ScrollBy(0, static_cast<float>(-AWheelDelta / 4));
  SyncScrollbarsFromViewport();
  if (FRichEdit->Visible()) RepositionEditor();
  RequestRepaint();
  if (OnViewportChanged) OnViewportChanged(this);
  // Stops the wheel here, so a scrolling parent does not move as well.
  AHandled = true;
}

void TFmxQuadrivonGridView::DblClick() {
  TControl::DblClick();
  if (ReadOnly || !FController) return;
  const auto cancelDrag = [this] {
    if (FController->IsDrawingDragging()) FController->CancelDrawingDrag();
    ReleaseCapture();
    Cursor = ::Fmx::crDefault;
  };
  if (FController->IsDrawingDragging()) {
    cancelDrag();
    RequestRepaint();
  }
  // This event carries no position, so the pointer is asked for and converted to the view and then
  // to the grid.
  const ::Fmx::TPointF local = ScreenToLocal({static_cast<float>(Platform::UiBackend().CursorPos().X),
                                              static_cast<float>(Platform::UiBackend().CursorPos().Y)});
  const TGridHitTest hit = FController->HitTest(local.X - FGridClientRect.Left, local.Y - FGridClientRect.Top);
  if (hit.Area == haColResize || hit.Area == haRowResize) {
    const bool changed =
        hit.Area == haColResize ? FController->AutoFitColumn(hit.Col) > 0 : FController->AutoFitRow(hit.Row);
    if (changed) {
      SyncScrollbarsFromViewport();
      if (OnLayoutChanged) OnLayoutChanged(this);
      RequestRepaint();
    }
    return;
  }
  // From here on only the selected drawing matters, and the pointer must be on it. Double clicks
  // on cells have been handled in MouseDown.
  const int32_t selected = FController->SelectedDrawingIndex();
  if (selected < 0) return;
  if ((hit.Area != haDrawing && hit.Area != haDrawingResize) || hit.DrawingIndex != selected) return;
  const TWorksheet* sheet = FController->ActiveSheet();
  const TSheetDrawing* drawing = sheet ? sheet->Drawings().GetItem(selected) : nullptr;
  if (!drawing) return;
  const TChartElementKind element = FController->SelectedChartElement();
  // A chart opens its editor only with its title or legend selected; other drawings always do.
  if (drawing->Kind != sdkChart || element == cekTitle || element == cekLegend) EditSelectedDrawing();
  // Runs again after the dialog, which may have received the mouse release in place of this view.
  cancelDrag();
}

void TFmxQuadrivonGridView::DoMouseLeave() {
  TControl::DoMouseLeave();
  ClearHyperlinkHover();
  Cursor = ::Fmx::crDefault;
}

// ---- hyperlinks ----

bool TFmxQuadrivonGridView::FindHyperlinkTarget(int32_t ACol, int32_t ARow, std::u16string& ATarget) const {
  const TWorksheet* sheet = FController ? FController->ActiveSheet() : nullptr;
  if (!sheet) return false;
  int32_t col = ACol, row = ARow;
  // In a merged block the link belongs to the anchor cell, so any cell of the block finds it.
  // Outside a merge, col and row keep the values they were given.
  sheet->Merges().FindAnchor(ACol, ARow, col, row);
  return sheet->FindHyperlink(col, row, ATarget);
}

void TFmxQuadrivonGridView::UpdateHyperlinkHover(int32_t ACol, int32_t ARow, const std::u16string& ATarget) {
  std::u16string_view text = ATarget;
  const auto trim = [](std::u16string_view AText) {
    while (!AText.empty() && AText.front() <= u' ') AText.remove_prefix(1);
    while (!AText.empty() && AText.back() <= u' ') AText.remove_suffix(1);
    return AText;
  };
  // The hint shows the bare target: " #Sheet2!A1 " becomes "Sheet2!A1". A target with nothing left
  // after trimming gives no hint.
  text = trim(text);
  if (!text.empty() && text.front() == u'#') text = trim(text.substr(1));
  if (text.empty()) {
    ClearHyperlinkHover();
    return;
  }
  // Called on every mouse move over a link, so an unchanged cell and text leave the hint as it is.
  if (ACol == FHoverLinkCol && ARow == FHoverLinkRow && Hint == text) return;
  FHoverLinkCol = ACol;
  FHoverLinkRow = ARow;
  Hint = std::u16string(text);
  ShowHint = true;
}

void TFmxQuadrivonGridView::ClearHyperlinkHover() {
  if (FHoverLinkCol < 0 && FHoverLinkRow < 0 && Hint.empty()) return;
  FHoverLinkCol = FHoverLinkRow = -1;
  Hint.clear();
}

// Only reports the link to the handler; the view itself opens nothing.
void TFmxQuadrivonGridView::TryHyperlinkAt(int32_t ACol, int32_t ARow) {
  if (!OnHyperlinkClick) return;
  std::u16string target;
  if (!FindHyperlinkTarget(ACol, ARow, target)) return;
  bool handled = false;
  OnHyperlinkClick(this, target, handled);
}

// ---- keys ----

void TFmxQuadrivonGridView::ExitToNextControl(bool AForward) {
  ::Fmx::TForm* form = Form();
  if (!form) return;
  ::Fmx::TControl* from = ParentControl() && ParentControl() != form ? ParentControl() : this;
  // Inside a container the search starts from that parent, so Tab leaves the container as a whole
  // instead of stopping at a sibling of the grid within it.
  form->SelectNext(from, AForward);
}

void TFmxQuadrivonGridView::AfterMove() {
  SyncScrollbarsFromViewport();
  RequestRepaint();
  if (OnSelectionChanged) OnSelectionChanged(this);
}

// The caller passes the scroll position from before the move, so it must be saved first. Only a
// real scroll moves the editor and raises the viewport event; the selection event is raised either
// way.
void TFmxQuadrivonGridView::AfterMoveFrom(float AScrollX, float AScrollY) {
  const TGridViewport& vp = FController->Viewport();
  const bool scrolled = vp.FScrollX != AScrollX || vp.FScrollY != AScrollY;
  if (scrolled && FRichEdit->Visible()) RepositionEditor();
  AfterMove();
  if (scrolled && OnViewportChanged) OnViewportChanged(this);
}

// Setting AKey to 0 marks a key as used up. The order decides who gets it: a printable character
// starts an edit, then come the keys handled here, then the shared shortcuts, and the controller
// takes the rest. During an edit the grid takes no keys at all.
void TFmxQuadrivonGridView::KeyDown(uint16_t& AKey, char16_t& AKeyChar, TShiftState AShift) {
  TControl::KeyDown(AKey, AKeyChar, AShift);
  if (!FController || FController->IsEditing()) return;
  if (AKey == 0 && AKeyChar == 0) return;
  const bool shift = AShift & ::Fmx::ssShift, ctrl = AShift & ::Fmx::ssCtrl;
  // Control characters and 127 start no edit, nor does any character typed with Ctrl, which is
  // left for the shortcuts.
  if (CanStartEdit() && AKeyChar > 31 && AKeyChar != 127 && !ctrl) {
    StartEditFromKey(AKeyChar);
    AKey = 0;
    AKeyChar = 0;
    return;
  }
  FPrevSelection = FController->Selection();
  const int32_t drawingBefore = FController->SelectedDrawingIndex();
  const int32_t mods = KeysToMod(AShift);
  const float scrollX = FController->Viewport().FScrollX, scrollY = FController->Viewport().FScrollY;
  switch (AKey) {
    case ::Fmx::vkEscape: {
      const bool fill = FController->IsFillDragging();
      // What Escape ended can only be told by comparing with the state saved before the call: a
      // fill drag or the selected drawing. Anything else needs no repaint.
      FController->KeyDown(AKey, mods);
      if (fill || FController->SelectedDrawingIndex() != drawingBefore) {
        RequestRepaint();
        if (fill && OnSelectionChanged) OnSelectionChanged(this);
      }
      AKey = 0;
      return;
    }
    case ::Fmx::vkF2:
      // F2 is used up even when the edit is refused, so it does not reach the shortcuts.
      if (!ReadOnly && CanStartEdit()) StartEditF2();
      AKey = 0;
      return;
    case ::Fmx::vkReturn: {
      const TQuadrivonEnterMoves moves = FController->EnterMoves();
      const int32_t sign = shift ? -1 : 1;
      // Shift reverses the direction. With any other setting the active cell stays, but the key is
      // still used up.
      if (moves == emDown) FController->MoveActive(0, sign, false);
      else if (moves == emRight) FController->MoveActive(sign, 0, false);
      AfterMoveFrom(scrollX, scrollY);
      AKey = 0;
      return;
    }
    case ::Fmx::vkTab:
      if (TabKey == Frontend::tkNextControl) ExitToNextControl(!shift);
      else {
        FController->MoveActive(shift ? -1 : 1, 0, false);
        AfterMoveFrom(scrollX, scrollY);
      }
      AKey = 0;
      return;
    default: break;
  }
  if (RunGridKey(AKey, mods)) {
    AKey = 0;
    return;
  }
  if (AKey == 0) return;
  FController->KeyDown(AKey, mods);
  // Only arrows and paging keys are followed by scroll bar, repaint and selection updates here.
  if (ArrowOrPaging(AKey)) AfterMoveFrom(scrollX, scrollY);
}

// The grid's shortcuts, decided by Frontend::RunGridKey; this view carries out the steps.
bool TFmxQuadrivonGridView::RunGridKey(uint16_t AKey, int32_t AMods) {
  if (!FController) return false;
  // Connects the shared shortcut logic to this view: the base supplies the common part, and the
  // overrides do what needs this platform's clipboard, dialogs and repainting.
  struct TKeyView final : Frontend::TGridKeyViewOf<TFmxQuadrivonGridView, TQuadrivonClipboard> {
    using TGridKeyViewOf::TGridKeyViewOf;
    bool PasteSelection(TQuadrivonPasteMode AMode, TCellRange& APasted) override {
      // APasted is filled only after a successful paste, because LastPastedRange speaks of the
      // last paste that was made.
      if (!TQuadrivonClipboard::PasteToSelection(V.Workbook(), V.Controller()->ActiveSheet(),
                                                 &V.Controller()->Selection(), AMode, V.PastePermissions))
        return false;
      APasted = TQuadrivonClipboard::LastPastedRange();
      return true;
    }
    void ShowError(std::u16string_view AMessage) override {
      ::Fmx::TDialogServiceSync::MessageDialog(std::u16string(AMessage), ::Fmx::mtError, ::Fmx::mbOKOnly,
                                               ::Fmx::mbOK);
    }
    void CellsChanged() override {
      V.RequestRepaint();
      if (V.OnCellChanged) V.OnCellChanged(&V);
    }
    void Navigated(bool AEnsureVisible) override {
      const TGridViewport& vp = V.Controller()->Viewport();
      // Saved before EnsureNavVisible, which may scroll; AfterMoveFrom needs the old position to
      // notice that.
      const float x = vp.FScrollX, y = vp.FScrollY;
      if (AEnsureVisible) V.Controller()->EnsureNavVisible();
      V.AfterMoveFrom(x, y);
    }
    void DrawingSelectionChanged() override { V.RequestRepaint(); }
  } view(*this);
  return Frontend::RunGridKey(AKey, AMods, FWorkbook, *FController, {ReadOnly, AllowCopy, AllowPaste}, view);
}

// ---- settings ----

TQuadrivonEnterMoves TFmxQuadrivonGridView::EnterMoves() const noexcept {
  // The setting lives in the controller, not in the view. Without a workbook the getter answers
  // emDown and the setter has no effect, so it must be set after the workbook.
  return FController ? FController->EnterMoves() : emDown;
}

void TFmxQuadrivonGridView::SetEnterMoves(TQuadrivonEnterMoves AValue) {
  if (FController) FController->SetEnterMoves(AValue);
}

void TFmxQuadrivonGridView::SetAllowRichTextEdit(bool AValue) {
  if (FAllowRichTextEdit == AValue) return;
  FAllowRichTextEdit = AValue;
  // Both the editor and the mini bar must follow the switch; an open mini bar would otherwise go
  // on offering formats.
  FRichEdit->AllowRichFormatting = AValue;
  if (!AValue) FMiniBar->SetVisible(false);
}

void TFmxQuadrivonGridView::SetShowHorzScrollBar(bool AValue) {
  if (FShowHorzScrollBar == AValue) return;
  FShowHorzScrollBar = AValue;
  if (!FExternalHorzScrollBar) FScrollHorz->SetVisible(AValue);
  // The bar's share of the client area changes with it, so the whole layout is worked out again.
  Resize();
}

void TFmxQuadrivonGridView::SetShowVertScrollBar(bool AValue) {
  if (FShowVertScrollBar == AValue) return;
  FShowVertScrollBar = AValue;
  FScrollVert->SetVisible(AValue);
  Resize();
}

// With this on, the host places and shows the horizontal bar. The view stops touching its bounds
// and visibility but still sets its range and value.
void TFmxQuadrivonGridView::SetExternalHorzScrollBar(bool AValue) {
  if (FExternalHorzScrollBar == AValue) return;
  FExternalHorzScrollBar = AValue;
  Resize();
}

void TFmxQuadrivonGridView::SetCapsuleScrollBar(bool AValue) {
  if (FCapsuleScrollBar == AValue) return;
  FCapsuleScrollBar = AValue;
  FScrollHorz->SetCapsule(AValue);
  FScrollVert->SetCapsule(AValue);
}

void TFmxQuadrivonGridView::SetGridLineColor(uint32_t AValue) {
  if (FGridLineColor == AValue) return;
  FGridLineColor = AValue;
  // The value is also kept in the view, because SetWorkbook creates a new controller and has to
  // hand it over again. The freeze line, row height and live resize settings work the same way.
  if (FController) FController->SetGridLineColor(AValue);
  RequestRepaint();
}

void TFmxQuadrivonGridView::SetFreezeLineColor(uint32_t AValue) {
  if (FFreezeLineColor == AValue) return;
  FFreezeLineColor = AValue;
  if (FController) FController->SetFreezeLineColor(AValue);
  RequestRepaint();
}

// Rows keep their present heights after switching on; RefreshAutoRowHeights adjusts the existing
// ones.
void TFmxQuadrivonGridView::SetAutoRowHeight(bool AValue) {
  if (FAutoRowHeight == AValue) return;
  FAutoRowHeight = AValue;
  if (FController) FController->SetAutoRowHeight(AValue);
}

void TFmxQuadrivonGridView::SetLiveRowColResize(bool AValue) {
  if (FLiveRowColResize == AValue) return;
  FLiveRowColResize = AValue;
  if (FController) FController->SetLiveRowColResize(AValue);
}

void TFmxQuadrivonGridView::SetRowHeaderWidth(int32_t AValue) {
  // Clamped before the comparison, so setting 0 or less on a width that is already 1 counts as no
  // change.
  AValue = std::max(1, AValue);
  if (FRowHeaderWidth == AValue) return;
  FRowHeaderWidth = AValue;
  SyncViewSettings();
}

void TFmxQuadrivonGridView::SetColHeaderHeight(int32_t AValue) {
  AValue = std::max(1, AValue);
  if (FColHeaderHeight == AValue) return;
  FColHeaderHeight = AValue;
  SyncViewSettings();
}

void TFmxQuadrivonGridView::SetAutoRowHeaderWidth(bool AValue) {
  if (FAutoRowHeaderWidth == AValue) return;
  FAutoRowHeaderWidth = AValue;
  SyncViewSettings();
}

// New header sizes shift every cell under a resting pointer, so the link hint is dropped before
// the layout is rebuilt.
void TFmxQuadrivonGridView::SyncViewSettings() {
  ClearHyperlinkHover();
  SyncDpi();
  Resize();
  SyncScrollbarsFromViewport();
  if (FController) FPrevSelection = FController->Selection();
  RequestRepaint();
}

// A null theme leaves the current look. The background colour is turned into opaque ARGB, as Paint
// fills with it directly, and the line colours go through their setters, which also pass them to
// the controller.
void TFmxQuadrivonGridView::ApplyTheme(TQuadrivonUiTheme* ATheme) {
  if (!ATheme) return;
  FSheetBackground = ColorRefToARGB(ATheme->SheetBackground(), 0xFF);
  SetGridLineColor(ATheme->GridLine());
  SetFreezeLineColor(ATheme->FreezeLine());
  if (FController) FController->SetUiTheme(ATheme);
  FRichEdit->ApplyTheme(ATheme);
  FMiniBar->ApplyTheme(ATheme);
  FScrollHorz->ApplyTheme(ATheme);
  FScrollVert->ApplyTheme(ATheme);
  RequestRepaint();
}

void TFmxQuadrivonGridView::RefreshAutoRowHeights(bool AAllowShrink) {
  if (!FAutoRowHeight || !FController || !FWorkbook) return;
  TWorksheet* sheet = FController->ActiveSheet();
  if (!sheet) return;
  // Goes from row 1 to the last used row, and covers row 1 even on an empty sheet. The layout is
  // refreshed once at the end, not for each row.
  const int32_t last = std::max(1, sheet->UsedMaxRow());
  const int32_t dpi = FController->Viewport().EffectiveDPI();
  TGridAutoRowHeight::RefreshRange(sheet, FWorkbook, 1, last, dpi, AAllowShrink);
  RefreshLayout();
}

}  // namespace Quadrivon::Fmx
