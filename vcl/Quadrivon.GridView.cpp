/*
 * Runs an interactive spreadsheet grid inside a window: it paints the sheet and turns mouse, wheel
 * and key input into selection, scrolling, resizing and cell edits. Input is converted to grid
 * coordinates and passed to the controller, and the state before and after is compared to repaint
 * as little as possible. Callers therefore store FPrevSelection, and for scrolling the old view
 * offsets, before the controller moves. Cell text is edited in a child editor laid over the cell,
 * which must be validated and committed before it closes. Posted messages delay opening the editor
 * and its font bar, and flags guard layout, scrolling, opening and committing against re-entry.
 */
#include "Quadrivon.GridView.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <cairo.h>

#include "Quadrivon.Clipboard.hpp"
#include "Quadrivon.Comments.hpp"
#include "Quadrivon.Frontend.Commands.hpp"
#include "Quadrivon.Frontend.FormulaBar.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.UndoManager.hpp"
#include "Quadrivon.Formula.Assist.hpp"
#include "Quadrivon.Frontend.GridKeys.hpp"
#include "Quadrivon.Grid.Repaint.hpp"
#include "Quadrivon.Grid.SheetRenderer.hpp"
#include "Quadrivon.UiTheme.hpp"
#include "Quadrivon.VclCanvas.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"
#include "Vcl.Dialogs.hpp"

namespace Quadrivon::Vcl {

using namespace ::Vcl;
using ::Vcl::TMouseButton;
using ::Vcl::TPoint;
using ::Vcl::TRect;
using ::Vcl::TShiftState;

namespace {

// Scales a length given at 96 dpi to ADpi, rounding to nearest by adding half the divisor. 3 at
// 120 dpi is (360 + 48) / 96 = 4, where the exact value is 3.75. The product is formed in 64 bits
// so that a large length cannot overflow.
int32_t MulDiv96(int32_t AValue, int32_t ADpi) noexcept {
  return static_cast<int32_t>((static_cast<int64_t>(AValue) * ADpi + 48) / 96);
}

// Float to int for pixel work: not-a-number and huge values are held to ±1,000,000 first.
int32_t PixelFloor(double AValue) noexcept {
  // Infinities and not-a-number give 0 rather than a limit. Not-a-number would pass through the
  // clamp, and converting it to an integer is undefined.
  if (!std::isfinite(AValue)) return 0;
  return static_cast<int32_t>(std::floor(std::clamp(AValue, -1e6, 1e6)));
}
int32_t PixelCeil(double AValue) noexcept {
  if (!std::isfinite(AValue)) return 0;
  return static_cast<int32_t>(std::ceil(std::clamp(AValue, -1e6, 1e6)));
}
int32_t PixelRound(double AValue) noexcept {
  if (!std::isfinite(AValue)) return 0;
  return static_cast<int32_t>(std::lround(std::clamp(AValue, -1e6, 1e6)));
}

// Right and Bottom are exclusive, so rectangles that merely touch have no common area. Disjoint
// input gives the zero rectangle instead of one with negative size: 0..10 and 20..30 would
// otherwise yield Left 20, Right 10.
TRect Intersect(const TRect& A, const TRect& B) noexcept {
  TRect r{std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right), std::min(A.Bottom, B.Bottom)};
  if (r.Right <= r.Left || r.Bottom <= r.Top) return {};
  return r;
}

bool RectEmpty(const TRect& R) noexcept { return R.Right <= R.Left || R.Bottom <= R.Top; }

// An empty operand is skipped, not merged. Otherwise a default rectangle at 0,0 would stretch the
// result to the top left corner.
TRect Union(const TRect& A, const TRect& B) noexcept {
  if (RectEmpty(A)) return B;
  if (RectEmpty(B)) return A;
  return {std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right), std::max(A.Bottom, B.Bottom)};
}

// Unlike Union this has no test for an empty operand, so the caller must seed it with a real
// rectangle, as InvalidateRange does with its flag.
TGridRect GridUnion(const TGridRect& A, const TGridRect& B) noexcept {
  return TGridRect::Create(std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right),
                           std::max(A.Bottom, B.Bottom));
}

}  // namespace

// The children are made with this view as owner and parent, and their events are wired to its
// methods through lambdas that capture this. The view works without a workbook until SetWorkbook
// supplies one, so the methods reached by events test FController first.
TQuadrivonGridView::TQuadrivonGridView(TComponent* AOwner) : TCustomControl(AOwner) {
  ControlStyle = (ControlStyle & ~csAcceptsControls) | csOpaque | csDoubleClicks | csCaptureMouse;
  TabStop = true;
  Color = 0xFFFFFF;
  ShowHint = true;
  FRichEdit = new TQuadrivonInplaceRichEdit(this);
  FRichEdit->SetParent(this);
  FRichEdit->SetVisible(false);
  FRichEdit->OnCancel = [this](TComponent*) { RichCancel(); };
  FRichEdit->OnNavigate = [this](TComponent*, uint16_t AKey, bool AShift) { RichNavigate(AKey, AShift); };
  FRichEdit->OnChanged = [this](TComponent*) { RichChanged(); };
  FRichEdit->OnExit = [this](TComponent*) { EditorExit(); };
  // The key is passed by reference: a true result means it was used up, and FormulaAssistKey may
  // also set it to 0.
  FRichEdit->OnFormulaKey = [this](TComponent*, uint16_t& AKey, TShiftState AShift) {
    return FormulaAssistKey(AKey, AShift);
  };
  // There is no workbook yet; SetWorkbook attaches the editor again with the real one.
  FFormulaAssist.Attach(FRichEdit, nullptr);
  FMiniBar = new TQuadrivonRichMiniBar(this);
  FMiniBar->SetParent(this);
  FMiniBar->SetVisible(false);
  FMiniBar->LinkEditor(FRichEdit);
  FMiniBar->OnFillColor = [this](TComponent*) { MiniBarFill(); };
  FHintTimer = new TTimer(this);
  FHintTimer->SetEnabled(false);
  FHintTimer->SetInterval(500);
  // The timer works as a one-shot: it switches itself off before anything else, so a hint comes up
  // once per start. The text may have been cleared or the window closed during the wait, hence the
  // second look at both.
  FHintTimer->OnTimer = [this](TComponent*) {
    FHintTimer->SetEnabled(false);
    if (Hint.empty() || !ParentForm() || !ParentForm()->Window()) return;
    // The hint window is made at the first hint and kept for later ones.
    if (!FHintWindow) FHintWindow = new THintWindow(this);
    const TPoint at = MouseCursorPos();
    TRect r = FHintWindow->CalcHintRect(400, Hint);
    r = THintWindow::BesidePointer(at, r);
    FHintWindow->ActivateHint(r, Hint);
  };
  // The default theme supplies just the starting colours. FUiTheme stays unset, so a new
  // controller is given no theme until ApplyTheme has been called.
  if (const TQuadrivonUiTheme* theme = QuadrivonDefaultUiTheme()) {
    FAutoFilterIdle = theme->AutoFilterIdle();
    FAutoFilterActive = theme->AutoFilterActive();
    FAutoFilterBorder = theme->AutoFilterBorder();
    FAutoFilterGlyph = theme->AutoFilterGlyph();
    FHeaderBackground = theme->HeaderBackground();
    FHeaderText = theme->HeaderText();
    FHeaderLine = theme->HeaderLine();
  }
  // Ticks while a button is held, so that a drag keeps scrolling although the pointer rests and no
  // mouse moves arrive. MouseMove starts it and MouseUp stops it.
  FSelectScrollTimer = new TTimer(this);
  FSelectScrollTimer->SetEnabled(false);
  FSelectScrollTimer->SetInterval(60);
  FSelectScrollTimer->OnTimer = [this](TComponent*) { SelectScrollTick(); };
  FScrollHorz = new TQuadrivonScrollBar(this);
  FScrollHorz->SetParent(this);
  FScrollHorz->SetKind(mskHorizontal);
  FScrollVert = new TQuadrivonScrollBar(this);
  FScrollVert->SetParent(this);
  FScrollVert->SetKind(mskVertical);
  for (TQuadrivonScrollBar* bar : {FScrollHorz, FScrollVert}) {
    bar->TabStop = false;
    bar->SetVisible(false);
    // Both bars share the handlers; the sender tells ScrollChange and ScrollGrowRequest which axis
    // to move.
    bar->OnChange = [this](TComponent* S) { ScrollChange(S); };
    bar->OnGrowRequest = [this](TComponent* S, int32_t AOverflow) { ScrollGrowRequest(S, AOverflow); };
  }
}

// The view does not own the workbook, but its sheets hold callbacks that capture this view, so
// they are unhooked here. The workbook must still exist at this point, or have been detached with
// SetWorkbook(nullptr).
TQuadrivonGridView::~TQuadrivonGridView() {
  if (FWorkbook)
    for (int32_t i = 0; i < FWorkbook->SheetCount(); ++i)
      if (TWorksheet* sheet = FWorkbook->GetSheet(i)) {
        sheet->SetOnChange(nullptr);
        sheet->SetOnResultsChange(nullptr);
      }
  // The children go while this class's members still exist, since their handlers use those
  // members.
  DestroyComponents();
}

// Packs the modifier keys into the bit mask the controller takes: 1 for Shift, 2 for Ctrl, 4 for
// Alt. Ctrl+Shift gives 3.
int32_t TQuadrivonGridView::KeysToMod(TShiftState AShift) noexcept {
  return ((AShift & ssShift) ? 1 : 0) | ((AShift & ssCtrl) ? 2 : 0) | ((AShift & ssAlt) ? 4 : 0);
}

// ---------------------------------------------------------------- binding

void TQuadrivonGridView::SetWorkbook(TWorkbook* AWorkbook) {
  // An open edit is dropped, not committed. This has to come before the controller is reset,
  // because HideEditor asks it which cell was being edited.
  if (FController && FController->IsEditing()) HideEditor();
  if (FWorkbook)
    for (int32_t i = 0; i < FWorkbook->SheetCount(); ++i)
      if (TWorksheet* sheet = FWorkbook->GetSheet(i)) {
        // Without this the old workbook would go on reporting its changes to a view that shows
        // another one.
        sheet->SetOnChange(nullptr);
        sheet->SetOnResultsChange(nullptr);
      }
  FWorkbook = AWorkbook;
  // A controller is tied to one workbook, and its selection and scroll state go with it. Settings
  // the view keeps in its own fields are handed to the new one below.
  FController.reset();
  FFormulaAssist.Attach(FRichEdit, AWorkbook);
  if (AWorkbook) {
    FController = std::make_unique<TGridController>(AWorkbook);
    // The view keeps no copy of this setting, so each new controller starts with Enter moving
    // down. A different direction has to be set after SetWorkbook.
    FController->SetEnterMoves(emDown);
    FController->SetGridLineColor(FGridLineColor);
    FController->SetFreezeLineColor(FFreezeLineColor);
    FController->SetAutoRowHeight(FAutoRowHeight);
    FController->SetLiveRowColResize(FLiveRowColResize);
    FController->SetOnRefused([](TObject*, std::u16string_view AMessage) {
      MessageDlg(std::u16string(AMessage), mtError, MsgButtons({mbOK}));
    });
    if (FUiTheme) FController->SetUiTheme(FUiTheme);
    // Auto-scroll is paced by the window system's clock.
    FController->SetTickSource([] { return Platform::UiBackend().NowMs(); });
    SyncDpi();
    BindSheetChangeHandlers();
    // Gives the next selection repaint a starting point that belongs to the new controller and not
    // to the old one.
    FPrevSelection = FController->Selection();
    SyncGridLayout(true);
  }
  InvalidateAll();
}

// Hooks the sheets that exist at the time of the call. A sheet added later reports nothing until
// this runs again.
void TQuadrivonGridView::BindSheetChangeHandlers() {
  if (!FWorkbook) return;
  for (int32_t i = 0; i < FWorkbook->SheetCount(); ++i)
    if (TWorksheet* sheet = FWorkbook->GetSheet(i)) {
      sheet->SetOnChange(
          [this](TObject*, const TCellAddress& A, const TCell& O, const TCell& N) { WorksheetChanged(A, O, N); });
      // The lambda carries the sheet itself so that WorksheetResultsChanged can tell results on a
      // hidden sheet from those on the one shown.
      sheet->SetOnResultsChange(
          [this, sheet](TObject*, const TCellRange& R, std::size_t) { WorksheetResultsChanged(sheet, R); });
    }
}

// Brings the view in line after the active sheet, its zoom, its direction or a header size has
// changed.
void TQuadrivonGridView::SyncViewSettings() {
  // The cell under the pointer may be another one now (another sheet, zoom or direction).
  ClearHyperlinkHover();
  SyncDpi();
  Resize();
  UpdateScrollbars();
  // Taken again because the old value may describe cells of another sheet, which the next
  // selection repaint would wrongly compare with.
  if (FController) FPrevSelection = FController->Selection();
  InvalidateAll();
}

// The pointer itself is kept and passed to every later controller, so the theme must outlive its
// use here. Null leaves the present colours alone.
void TQuadrivonGridView::ApplyTheme(TQuadrivonUiTheme* ATheme) {
  if (!ATheme) return;
  FUiTheme = ATheme;
  Color = ATheme->SheetBackground();
  FHeaderBackground = ATheme->HeaderBackground();
  FHeaderText = ATheme->HeaderText();
  FHeaderLine = ATheme->HeaderLine();
  // These two go through the setters, which store the colour for later controllers and pass it to
  // the present one.
  SetGridLineColor(ATheme->GridLine());
  SetFreezeLineColor(ATheme->FreezeLine());
  if (FController) FController->SetUiTheme(ATheme);
  FScrollHorz->ApplyTheme(ATheme);
  FScrollVert->ApplyTheme(ATheme);
  FAutoFilterIdle = ATheme->AutoFilterIdle();
  FAutoFilterActive = ATheme->AutoFilterActive();
  FAutoFilterBorder = ATheme->AutoFilterBorder();
  FAutoFilterGlyph = ATheme->AutoFilterGlyph();
  FRichEdit->ApplyTheme(ATheme);
  FMiniBar->ApplyTheme(ATheme);
  InvalidateAll();
}

void TQuadrivonGridView::SetCapsuleScrollBar(bool AValue) {
  if (AValue == FCapsuleScrollBar) return;
  FCapsuleScrollBar = AValue;
  FScrollHorz->SetCapsule(AValue);
  FScrollVert->SetCapsule(AValue);
}

// Runs for each cell a sheet reports as changed. The last change and the workbook's modified mark
// are recorded even under an update lock; what follows concerns only the screen.
void TQuadrivonGridView::WorksheetChanged(const TCellAddress& AAddress, const TCell& AOldCell, const TCell& ANewCell) {
  FLastChangeAddr = AAddress;
  FLastOldValue = AOldCell.Value;
  FLastNewValue = ANewCell.Value;
  FHasLastCellChange = true;
  if (FWorkbook) FWorkbook->MarkModified();
  // While locked, neither the row height nor a rectangle is worked out. The flag makes EndUpdate
  // repaint the whole grid.
  if (FUpdateLock >= 1) {
    FPaintPending = true;
    return;
  }
  // A row that is being edited is left alone, because a new height would move the cell under the
  // open editor. CommitActiveEditor fits that row once the editor is closed.
  if (FController && FAutoRowHeight && !(FController->IsEditing() && FController->EditRow() == AAddress.Row) &&
      FController->AdjustAutoRowHeightForRow(AAddress.Row, false)) {
    // A new row height shifts everything below it, so the repaint runs from this row down and the
    // layout is refreshed.
    InvalidateFromRow(AAddress.Row);
    RefreshLayout();
    return;
  }
  // The height is unchanged, so it is enough to repaint the area the renderer names for this cell.
  if (FController) InvalidateGridRect(TGridRenderer::GetCellChangeRect(FController.get(), AAddress.Col, AAddress.Row));
}

// A result shows in its cell and is drawn within it, or across the run of empty cells it is centred
// over: the row keeps its height, and results on another sheet than the one shown paint nothing.
void TQuadrivonGridView::WorksheetResultsChanged(const TWorksheet* ASheet, const TCellRange& ARange) {
  if (!FController || ASheet != FController->ActiveSheet()) return;
  InvalidateRange(ARange);
  if (const TGridRect runs = TGridRenderer::GetResultRunsRect(FController.get(), ARange); runs.Width() > 0)
    InvalidateGridRect(runs);
}

// ---------------------------------------------------------------- layout

void TQuadrivonGridView::SyncDpi() {
  // Copies screen resolution, zoom and header sizes into the viewport. Several paths call it again
  // after scrolling, because an automatic row header gets its width from the last visible row
  // number.
  if (!FController) return;
  TGridViewport& vp = FController->Viewport();
  // Resolution is held to 96 at least. It and the zoom are set before EffectiveDPI is read, since
  // the header sizes and the editor are scaled by that value.
  vp.FDPI = std::max(96, CurrentPPI());
  TWorksheet* sheet = FController->ActiveSheet();
  vp.FZoom = sheet ? sheet->Zoom() : 100;
  const int32_t dpi = vp.EffectiveDPI();
  if (!sheet || sheet->ShowHeaders()) {
    int32_t width = std::max(1, FRowHeaderWidth);
    // The automatic width needs a visible range and so a known client height. Until then the fixed
    // FRowHeaderWidth is used.
    if (sheet && FAutoRowHeaderWidth && vp.FClientHeight > 0) {
      const TQuadrivonUiTheme* theme = FController->UiTheme() ? FController->UiTheme() : QuadrivonDefaultUiTheme();
      // Measured at 96 dpi and rounded up so that the caption fits; the scaling to the effective
      // dpi follows below together with the fixed width.
      width = PixelCeil(TGridViewport::RowHeaderWidthForFont(FController->GetVisibleRange().EndRow,
                                                             theme ? std::u16string_view(theme->HeaderFontName()) : u"",
                                                             theme ? theme->HeaderFontSize() : 0.0f));
    }
    // The outline gutters sit outside the caption bands, so the bands grow by them.
    const int32_t rowGutter = sheet ? sheet->Sizing().OutlineGutterPixels(dpi) : 0;
    const int32_t colGutter = sheet ? sheet->Sizing().OutlineColGutterPixels(dpi) : 0;
    // A width of 40 at 144 dpi gives 60 pixels, and a 15 pixel gutter makes the band 75 wide. The
    // gutter is already in device pixels and must not be scaled a second time.
    vp.FHeaderWidth = static_cast<float>(MulDiv96(width, dpi) + rowGutter);
    vp.FColHeaderTop = static_cast<float>(colGutter);
    vp.FHeaderHeight = static_cast<float>(MulDiv96(std::max(1, FColHeaderHeight), dpi) + colGutter);
  } else {
    // With headers hidden the outline gutters vanish as well, and cells start at the grid's own
    // corner.
    vp.FHeaderWidth = vp.FHeaderHeight = vp.FColHeaderTop = 0.0f;
  }
  FRichEdit->SetScaleDpi(dpi);
}

// Also used by the scroll bar setters to lay the view out again. The editor is moved after the
// layout because its place is computed from FGridClientRect.
void TQuadrivonGridView::Resize() {
  TCustomControl::Resize();
  if (!FRichEdit || !FScrollHorz || !FScrollVert) return;  // still being made
  SyncGridLayout(true);
  if (FRichEdit->Visible()) RepositionEditor();
  InvalidateGridClient();
}

// Divides the control between grid and scroll bars and tells the controller the grid's size. With
// AUpdateChildren false, as in Paint, the child controls are neither moved nor shown.
void TQuadrivonGridView::SyncGridLayout(bool AUpdateChildren) {
  // Moving or showing a bar can lead back here; the flag turns such a nested call into nothing.
  if (FSyncingLayout) return;
  FSyncingLayout = true;
  // Clears the flag on each way out, including the early return for a caller that wants no child
  // updates.
  struct TGuard {
    bool& F;
    ~TGuard() { F = false; }
  } guard{FSyncingLayout};
  SyncDpi();
  const int32_t W = std::max(0, Width()), H = std::max(0, Height());
  // Bar thickness is in plain pixels and not scaled by dpi. An external horizontal bar takes no
  // room in this control.
  const int32_t barH = FShowHorzScrollBar && !FExternalHorzScrollBar ? 22 : 0;
  const int32_t barW = FShowVertScrollBar ? 24 : 0;
  const bool rtl = FController && TGridViewport::SheetRightToLeft(FController->ActiveSheet());
  // On a right-to-left sheet the vertical bar stands on the left. In an 800 by 600 control with
  // both bars the grid spans x 24 to 800, otherwise 0 to 776; its height is 578 either way.
  const TRect area = rtl ? TRect{std::min(barW, W), 0, W, std::max(0, H - barH)}
                         : TRect{0, 0, std::max(0, W - barW), std::max(0, H - barH)};
  if (FController) {
    const TGridViewport& vp = FController->Viewport();
    const bool differs = area.Left != FGridClientRect.Left || area.Top != FGridClientRect.Top ||
                         area.Right != FGridClientRect.Right || area.Bottom != FGridClientRect.Bottom;
    // The viewport's own size is compared too: after SetWorkbook the area can be the same while
    // the new controller has not been given any size yet. Half a pixel of difference is ignored.
    if (differs || std::fabs(vp.FClientWidth - static_cast<float>(area.Width())) > 0.5f ||
        std::fabs(vp.FClientHeight - static_cast<float>(area.Height())) > 0.5f) {
      FGridClientRect = area;
      FController->SetClientSize(static_cast<float>(area.Width()), static_cast<float>(area.Height()));
      SyncDpi();  // the row-header width follows the last visible row
    }
  } else {
    FGridClientRect = area;
  }
  if (!AUpdateChildren) return;
  // When the horizontal bar is external, its visibility and bounds are left to whoever hosts it.
  if (!FExternalHorzScrollBar) FScrollHorz->SetVisible(FShowHorzScrollBar);
  FScrollVert->SetVisible(FShowVertScrollBar);
  if (FShowHorzScrollBar && !FExternalHorzScrollBar) {
    if (rtl) FScrollHorz->SetBounds(barW, H - barH, std::max(0, W - barW), barH);
    else FScrollHorz->SetBounds(0, H - barH, std::max(0, W - barW), barH);
  }
  if (FShowVertScrollBar) FScrollVert->SetBounds(rtl ? 0 : W - barW, 0, barW, std::max(0, H - barH));
  UpdateScrollbars();
}

// Makes the bars show where the viewport is. The flow is one way: FUpdatingScroll keeps the bars'
// change events from scrolling the grid in return.
void TQuadrivonGridView::UpdateScrollbars() {
  if (!FController || FUpdatingScroll) return;
  // Limits and clamping come first, so that the range read next is one the view can really show.
  FController->ApplyScrollLimits();
  FController->Viewport().ClampScroll(FController->ActiveSheet());
  const Quadrivon::TVisibleRange vis = FController->GetScrollableVisibleRange();
  FUpdatingScroll = true;
  struct TGuard {
    bool& F;
    ~TGuard() { F = false; }
  } guard{FUpdatingScroll};
  // Rows and columns count from 1 and the page is the number in view. With an extent of 100 and
  // rows 21 to 40 showing, the page is 20, the position 21 and the last possible position 81.
  // Limits and page are set before the position so that it is not judged against old ones.
  auto sync = [](TQuadrivonScrollBar* ABar, int32_t AMax, int32_t AFirst, int32_t ALast) {
    ABar->SetMin(1);
    ABar->SetMax(AMax);
    const int32_t page = std::max(1, ALast - AFirst + 1);
    ABar->SetPageSize(page);
    ABar->SetPosition(std::max(1, std::min(std::max(1, AMax - page + 1), AFirst)));
  };
  sync(FScrollVert, FController->GetScrollExtentRow(), vis.StartRow, vis.EndRow);
  sync(FScrollHorz, FController->GetScrollExtentCol(), vis.StartCol, vis.EndCol);
}

// The user moved a bar: its position is the first row or column to show, which the viewport turns
// into a pixel offset.
void TQuadrivonGridView::ScrollChange(TComponent* Sender) {
  if (!FController || FUpdatingScroll) return;
  // ScrollPicture needs the offsets from before the move to know how far the picture has shifted.
  const TGridViewOffsets before = TGridViewOffsets::Of(FController->Viewport());
  {
    // The inner block ends before UpdateScrollbars is called, because that method returns at once
    // while this flag is set.
    FUpdatingScroll = true;
    struct TGuard {
      bool& F;
      ~TGuard() { F = false; }
    } guard{FUpdatingScroll};
    FController->ApplyScrollLimits();
    TGridViewport& vp = FController->Viewport();
    const TWorksheet* sheet = FController->ActiveSheet();
    if (Sender == FScrollVert) vp.FScrollY = vp.ScrollYForTopRow(FScrollVert->Position(), sheet);
    else vp.FScrollX = vp.ScrollXForLeftCol(FScrollHorz->Position(), sheet);
    vp.ClampScroll(sheet);
  }
  // Scrolling from row 99 to row 100 can need a wider header. That shifts the cells, so it is
  // settled before the bars, the editor and the picture are placed.
  if (FAutoRowHeaderWidth) SyncDpi();
  UpdateScrollbars();
  if (FRichEdit->Visible()) RepositionEditor();
  ScrollPicture(before);
  if (OnViewportChanged) OnViewportChanged(this);
}

// A bar was pushed past its end: the scrollable extent grows by the overflow, by one at least, and
// the view itself stays put. The new maximum is read back from the controller instead of being
// added up here.
void TQuadrivonGridView::ScrollGrowRequest(TComponent* Sender, int32_t AOverflow) {
  if (!FController || FUpdatingScroll) return;
  const int32_t by = std::max(1, AOverflow);
  if (Sender == FScrollVert) {
    FController->GrowScrollExtentRow(by);
    FScrollVert->SetMax(FController->GetScrollExtentRow());
  } else if (Sender == FScrollHorz) {
    FController->GrowScrollExtentCol(by);
    FScrollHorz->SetMax(FController->GetScrollExtentCol());
  }
}

// ---------------------------------------------------------------- invalidation

TRect TQuadrivonGridView::GridRectToVclRect(const TGridRect& R) const {
  // Grid coordinates start at the grid area's corner, so its offset is added. Left and top go to
  // the nearest pixel, right and bottom up: 10.4 to 50.2 with the grid at x 24 becomes 34 to 75.
  // Clipping makes cells that are scrolled out of view an empty rectangle, which
  // InvalidateClientRect ignores.
  const TRect r{PixelFloor(std::round(R.Left)) + FGridClientRect.Left,
                PixelFloor(std::round(R.Top)) + FGridClientRect.Top, PixelCeil(R.Right) + FGridClientRect.Left,
                PixelCeil(R.Bottom) + FGridClientRect.Top};
  return Intersect(r, FGridClientRect);
}

// Repaint requests in client pixels pass through here, and grid rectangles reach it after
// conversion. Under an update lock the rectangle itself is not kept, just the fact that something
// must be painted.
void TQuadrivonGridView::InvalidateClientRect(const TRect& R) {
  if (RectEmpty(R)) return;
  if (FUpdateLock >= 1) {
    FPaintPending = true;
    return;
  }
  // A running record of what was requested: the bounding box of the rectangles and their number.
  FInvalidated = Union(FInvalidated, R);
  ++FInvalidations;
  InvalidateRect(R);
}

void TQuadrivonGridView::InvalidateGridRect(const TGridRect& R) { InvalidateClientRect(GridRectToVclRect(R)); }

void TQuadrivonGridView::InvalidateGridClient() { InvalidateClientRect(FGridClientRect); }

// Locks nest and the outermost one does the work: at a count of 2 this call merely lowers it to 1.
// A call without a lock is ignored, so the count cannot go negative. One repaint of the whole grid
// replaces the requests held back.
void TQuadrivonGridView::EndUpdate() {
  if (FUpdateLock <= 0) return;
  if (--FUpdateLock == 0 && FPaintPending) {
    FPaintPending = false;
    InvalidateGridClient();
  }
}

void TQuadrivonGridView::InvalidateCell(int32_t ACol, int32_t ARow) {
  if (FController) InvalidateGridRect(FController->GetMergedCellRect(ACol, ARow));
}

void TQuadrivonGridView::InvalidateRange(const TCellRange& ARange) {
  if (!FController) return;
  const TCellRange r = ARange.Normalize();
  // Counted in 64 bits, since a full sheet of 16384 columns by 1048576 rows has over 17 billion
  // cells.
  const int64_t cells =
      (static_cast<int64_t>(r.EndCol) - r.StartCol + 1) * (static_cast<int64_t>(r.EndRow) - r.StartRow + 1);
  // A large range is bounded by its corners; merged cells only widen the small ones.
  if (cells > 4096) return InvalidateGridRect(FController->GetRangeBounds(r));
  // Marks the first cell, whose rectangle is taken as it is. Merging it with the default rectangle
  // could widen the result.
  bool any = false;
  TGridRect u;
  for (int32_t row = r.StartRow; row <= r.EndRow; ++row)
    for (int32_t col = r.StartCol; col <= r.EndCol; ++col) {
      const TGridRect cell = FController->GetMergedCellRect(col, row);
      u = any ? GridUnion(u, cell) : cell;
      any = true;
    }
  if (any) InvalidateGridRect(u);
}

void TQuadrivonGridView::InvalidateFromCol(int32_t ACol) {
  if (!FController || !FController->ActiveSheet()) return;
  const TGridViewport& vp = FController->Viewport();
  const TWorksheet* sheet = FController->ActiveSheet();
  // For changes that shift this column and the ones after it, such as a new width. On a
  // right-to-left sheet the later columns lie to the left, so the area runs from the left edge of
  // the data to this column's right edge.
  const float left = vp.GetColLeft(ACol, sheet);
  const float h = static_cast<float>(FGridClientRect.Height());
  if (TGridViewport::SheetRightToLeft(sheet))
    InvalidateGridRect(
        TGridRect::Create(vp.DataLeft(sheet), 0, left + static_cast<float>(vp.GetColWidth(ACol, sheet)), h));
  else InvalidateGridRect(TGridRect::Create(left, 0, static_cast<float>(FGridClientRect.Width()), h));
}

void TQuadrivonGridView::InvalidateFromRow(int32_t ARow) {
  if (!FController || !FController->ActiveSheet()) return;
  // The area covers the full width, row header included, because the captions move with their
  // rows.
  const float top = FController->Viewport().GetRowTop(ARow, FController->ActiveSheet());
  InvalidateGridRect(TGridRect::Create(0, top, static_cast<float>(FGridClientRect.Width()),
                                       static_cast<float>(FGridClientRect.Height())));
}

// APrev must have been taken before the selection changed. The repaint helper compares it with the
// controller's present selection and returns the rectangles that differ.
void TQuadrivonGridView::InvalidateSelectionDelta(const TGridSelection& APrev) {
  if (!FController) return;
  for (const TGridRect& r : TGridRepaint::SelectionChange(*FController, APrev)) InvalidateGridRect(r);
}

// Shifts the pixels already on screen and repaints just what the shift leaves open. The viewport
// must already hold the new offsets, while ABefore holds the old ones. If the picture cannot be
// moved as a whole the entire grid is repainted; equal offsets do nothing.
void TQuadrivonGridView::ScrollPicture(const TGridViewOffsets& ABefore) {
  if (!FController || TGridViewOffsets::Of(FController->Viewport()) == ABefore) return;
  TGridScrollMove move;
  if (FUpdateLock == 0) move = TGridRepaint::ScrollChange(*FController, ABefore);
  const TRect area = move.Moves ? GridRectToVclRect(move.Area) : TRect{};
  // A control over the grid (the cell editor) would move with the picture.
  for (int32_t i = 0; i < ControlCount() && move.Moves; ++i) {
    TControl* child = Controls(i);
    move.Moves = !child->Visible() || RectEmpty(Intersect(child->BoundsRect(), area));
  }
  if (!move.Moves || RectEmpty(area)) return InvalidateGridClient();
  ScrollRect(area, move.Dx, move.Dy);
  for (const TGridRect& r : move.Repaint) InvalidateGridRect(r);
}

// ---------------------------------------------------------------- painting

void TQuadrivonGridView::Paint() {
  auto& canvas = Canvas();
  canvas.Brush.Style = bsSolid;
  canvas.Brush.Color = Color;
  if (!FController) {
    canvas.FillRect(ClientRect());
    return;
  }
  // Size, zoom or sheet may have changed since the last layout, so the grid area is brought up to
  // date. Child controls stay where they are during a paint.
  SyncGridLayout(false);
  // The corner between the two bars.
  canvas.FillRect({0, FGridClientRect.Bottom, Width(), Height()});
  const int32_t gw = FGridClientRect.Width(), gh = FGridClientRect.Height();
  if (gw <= 0 || gh <= 0) return;
  // The renderer draws straight onto the window, what the paint's clip holds.
  TRect clip;
  // If no clip can be obtained, the whole grid area is painted.
  if (!canvas.GetClipBox(clip)) clip = FGridClientRect;
  // The area to render reaches 6 pixels beyond the paint's clip on each side and is then cut back
  // to the grid. A clip that lies wholly on the scroll bars leaves nothing to render.
  clip = Intersect({clip.Left - 6, clip.Top - 6, clip.Right + 6, clip.Bottom + 6}, FGridClientRect);
  if (!RectEmpty(clip)) {
    // The canvas is given the grid's origin, so the renderer can work in grid coordinates that
    // start at 0,0 even when the vertical bar stands on the left.
    TVclGridCanvas grid(&canvas, FController->Viewport().EffectiveDPI(), FSmoothDrawing,
                        static_cast<float>(FGridClientRect.Left), static_cast<float>(FGridClientRect.Top));
    grid.PushClip(0, 0, static_cast<float>(gw), static_cast<float>(gh));
    const float l = static_cast<float>(clip.Left - FGridClientRect.Left),
                t = static_cast<float>(clip.Top - FGridClientRect.Top);
    TGridRenderer::RenderSheet(
        FController.get(), &grid,
        TGridRect::Create(l, t, l + static_cast<float>(clip.Width()), t + static_cast<float>(clip.Height())));
    grid.PopClip();
    FRenderedPixels += static_cast<int64_t>(clip.Width()) * clip.Height();
  }
  // These come after the cells because they lie on top of them; the resize guide goes last, over
  // the buttons.
  PaintValidationButton();
  PaintAutoFilterButtons();
  PaintPivotFilterButtons();
  PaintResizeGuide();
}

// ---------------------------------------------------------------- mouse

void TQuadrivonGridView::MouseDown(TMouseButton AButton, TShiftState AShift, int32_t AX, int32_t AY) {
  TCustomControl::MouseDown(AButton, AShift, AX, AY);
  if (!FController) return;
  // With the editor open the focus is left alone. Taking it would run EditorExit before the code
  // below has decided whether this press picks a reference or commits the edit.
  if (!Focused() && !FRichEdit->Visible() && CanFocus()) SetFocus();
  const float gx = static_cast<float>(AX - FGridClientRect.Left), gy = static_cast<float>(AY - FGridClientRect.Top);
  if (AButton == ::Vcl::mbLeft) {
    // Buttons drawn over the cells are tested before the cells. A hit raises its event and ends
    // the press here, without a change of selection and without committing an open edit.
    int32_t col = 0, row = 0;
    if (HitValidationDrop(gx, gy)) {
      if (OnValidationDropClick) OnValidationDropClick(this);
      return;
    }
    if (HitAutoFilterDrop(gx, gy, col, row)) {
      FFilterMenuCol = col;
      FFilterMenuRow = row;
      if (OnAutoFilterDropClick) OnAutoFilterDropClick(this);
      return;
    }
    const bool pivotHit = HitPivotFilterDrop(gx, gy, col, row);
    // Stored on a miss as well, so the pair is meaningful while OnPivotFilterDropClick is being
    // handled.
    FPivotFilterMenuCol = col;
    FPivotFilterMenuRow = row;
    if (pivotHit) {
      if (OnPivotFilterDropClick) OnPivotFilterDropClick(this);
      return;
    }
  }
  const TGridHitTest hit = FController->HitTest(gx, gy);
  // Asked before the commit below: while a formula waits for a reference, a press on a cell
  // inserts its address and the edit goes on.
  if (PointPress(hit, AButton, AShift)) return;
  // The preview merely mirrors the formula bar, so it is dropped without a commit. A real edit has
  // to be accepted before the press may act on the grid.
  if (FFormulaBarPreview) {
    EndFormulaBarPreview();
  } else if (FController->IsEditing()) {
    if (!CommitActiveEditor()) return;  // refused by validation: the editor stays
    if (CanFocus()) SetFocus();
  }
  // DblClick runs ahead of this second press, which arrives with ssDouble set. What the double
  // click has handled must not be started again here.
  const bool doublePress = AButton == ::Vcl::mbLeft && (AShift & ssDouble) != 0;
  if (doublePress && (hit.Area == haColResize || hit.Area == haRowResize)) {
    // The double click has fitted the border already; the second press starts no resize.
    AutoFitAtBorder(hit);
    return;
  }
  const bool onDrawing = hit.Area == haDrawing || hit.Area == haDrawingResize;
  // Remembered so that OnSelectionChanged and the full repaint can depend on whether another
  // drawing became selected, or none.
  const int32_t prevDrawing = FController->SelectedDrawingIndex();
  // The handler may refuse the press. The drawing is then neither selected nor dragged, and the
  // capture taken for the press is given back.
  if (onDrawing && !FireDrawingClick(hit.DrawingIndex, AButton, AShift)) {
    SetMouseCapture(false);
    return;
  }
  // Taken before the controller acts; InvalidateSelectionDelta compares against it below.
  FPrevSelection = FController->Selection();
  // A press in another pane of a split window makes it the one the scroll bars move.
  const TGridPaneState panes = FController->Viewport().FPanes;
  if (onDrawing && AButton == ::Vcl::mbLeft) {
    FController->MouseDown(gx, gy, KeysToMod(AShift));
    if (FController->Viewport().FPanes != panes) UpdateScrollbars();
    InvalidateGridClient();
    // DblClick has already dealt with this drawing, so the drag that the second press has just
    // begun is ended at once. Otherwise the drawing would stick to the pointer.
    if (doublePress) {
      EndDrawingGesture();
    } else if (FController->IsDrawingDragging()) {
      SetMouseCapture(true);
      SetViewCursor(DrawingHandleCursor(FController->DrawingResizeHandle(), hit.Area == haDrawingResize));
    }
    if (FController->SelectedDrawingIndex() != prevDrawing && OnSelectionChanged) OnSelectionChanged(this);
    return;
  }
  if (AButton == ::Vcl::mbLeft) {
    FController->MouseDown(gx, gy, KeysToMod(AShift));
    if (FController->Viewport().FPanes != panes) UpdateScrollbars();
    if (FController->SelectedDrawingIndex() != prevDrawing) InvalidateGridClient();
    if (hit.Area == haCell) {
      // The result is not used: the cell's click event follows whether or not the link was
      // handled.
      TryHyperlinkAt(hit.Col, hit.Row);
      FireCellPointer(hit.Col, hit.Row, AButton, AShift);
    }
  } else if (AButton == ::Vcl::mbRight && hit.Area == haCell) {
    // A right click inside the selection keeps it, so that a menu can act on the whole of it.
    // Elsewhere the cell under the pointer, with its merge, becomes the selection.
    if (!FController->TryRightClickInSelection(hit)) FController->SelectMergedCell(hit.Col, hit.Row);
    FireCellPointer(hit.Col, hit.Row, AButton, AShift);
  }
  InvalidateSelectionDelta(FPrevSelection);
  if (FController->IsResizing()) {
    // -1 means that no guide line stands on the screen yet.
    FLastResizeGuide = -1;
    SetViewCursor(FController->ResizeKind() == rkCol ? crSizeWE : crSizeNS);
    if (!FController->LiveRowColResize()) UpdateResizeFeedback();
  }
  if (FController->IsResizing() || FController->IsFillDragging() || FController->IsDrawingDragging())
    InvalidateGridClient();
  if (OnSelectionChanged) OnSelectionChanged(this);
}

// Covers three cases in turn: stretching a reference while pointing, plain hovering with no button
// held, and a drag that the controller follows.
void TQuadrivonGridView::MouseMove(TShiftState AShift, int32_t AX, int32_t AY) {
  TCustomControl::MouseMove(AShift, AX, AY);
  if (!FController) return;
  const float gx = static_cast<float>(AX - FGridClientRect.Left), gy = static_cast<float>(AY - FGridClientRect.Top);
  if (FController->IsPointDragging()) {
    // Dragging over cells while pointing stretches the reference from the pressed cell.
    const TGridHitTest hit = FController->HitTest(gx, gy);
    if ((AShift & ssLeft) && hit.Area == haCell && FController->PointDragTo(hit.Col, hit.Row)) {
      // False replaces the reference already put into the text instead of adding another one.
      ApplyPointRef(FController->PointRef(), false);
      InvalidateGridClient();
    }
    return;
  }
  if (!FController->MouseIsDown()) {
    const TGridHitTest hit = FController->HitTest(gx, gy);
    std::u16string comment;
    // A cell comment appears as the hover hint, with its author in front.
    if (hit.Area == haCell && FWorkbook && FController->ActiveSheet()) {
      TCellComment c;
      if (FController->ActiveSheet()->Comments().TryGet(hit.Col, hit.Row, c)) comment = c.Author + u": " + c.Text;
    }
    std::u16string target;
    // A link wins over the other hover effects: it has its own cursor and its own hint handling,
    // so the rest is skipped.
    if (hit.Area == haCell && FindHyperlinkTarget(hit.Col, hit.Row, target)) {
      SetViewCursor(crHandPoint);
      UpdateHyperlinkHover(hit.Col, hit.Row, target);
      return;
    }
    // -1 stands for no link under the pointer.
    FHoverLinkCol = FHoverLinkRow = -1;
    SetHoverHint(comment);
    TCursor cursor = crDefault;
    switch (hit.Area) {
      case haColResize: cursor = crSizeWE; break;
      case haRowResize: cursor = crSizeNS; break;
      case haDrawing: cursor = crSizeAll; break;
      case haDrawingResize: cursor = DrawingHandleCursor(hit.ResizeHandle, true); break;
      case haFillHandle: cursor = crCross; break;
      default: break;
    }
    SetViewCursor(cursor);
    return;
  }
  // SelectScrollTick repeats the drag with these values when the pointer rests and no further
  // moves arrive.
  FLastGridMouseX = gx;
  FLastGridMouseY = gy;
  FLastGridMouseShift = AShift;
  if (!FSelectScrollTimer->Enabled()) FSelectScrollTimer->SetEnabled(true);
  FPrevSelection = FController->Selection();
  FController->MouseMove(gx, gy, KeysToMod(AShift));
  if (FController->IsResizing()) {
    UpdateResizeFeedback();
    // Without live resizing nothing in the grid changes until the button is released; just the
    // guide line moves, so no cells are repainted.
    if (!FController->LiveRowColResize()) return;
  }
  // These drags alter things outside the selection's own rectangles, so the whole grid is
  // repainted. A plain selection drag repaints the difference alone.
  if (FController->IsResizing() || FController->IsFillDragging() || FController->IsDrawingDragging() ||
      FController->IsHeaderDragging())
    InvalidateGridClient();
  else InvalidateSelectionDelta(FPrevSelection);
}

void TQuadrivonGridView::MouseUp(TMouseButton AButton, TShiftState AShift, int32_t AX, int32_t AY) {
  TCustomControl::MouseUp(AButton, AShift, AX, AY);
  // Stopped first, so that no tick can continue a drag after the release, whichever path is taken
  // below.
  FSelectScrollTimer->SetEnabled(false);
  if (FController && FController->IsPointDragging()) {
    // The edit stays open: the release ends the stretching and leaves the reference in the
    // formula.
    FController->EndPointDrag();
    SetMouseCapture(false);
    return;
  }
  // A press used up by a button or refused by a handler never reached the controller, so its
  // release has nothing to finish.
  if (!FController || !FController->MouseIsDown()) return;
  if (FController->IsDrawingDragging()) {
    FController->MouseUp(static_cast<float>(AX - FGridClientRect.Left), static_cast<float>(AY - FGridClientRect.Top),
                         KeysToMod(AShift));
    SetMouseCapture(false);
    SetViewCursor(crDefault);
    // A click that only selected the drawing changed nothing.
    if (FController->DrawingDragChanged()) CellsChanged();
    else InvalidateGridClient();
    return;
  }
  // These states are read now because the controller's MouseUp ends the gesture they describe.
  const bool resizing = FController->IsResizing();
  const bool changing =
      FController->IsFillDragging() || FController->IsDrawingDragging() || FController->IsHeaderDragging();
  const bool dragging = resizing || changing || FController->IsHeaderDragging();
  FPrevSelection = FController->Selection();
  FController->MouseUp(static_cast<float>(AX - FGridClientRect.Left), static_cast<float>(AY - FGridClientRect.Top),
                       KeysToMod(AShift));
  if (dragging) InvalidateGridClient();
  else InvalidateSelectionDelta(FPrevSelection);
  FLastResizeGuide = -1;
  if (resizing) {
    SetViewCursor(crDefault);
    // New column widths or row heights alter how much can be scrolled, so the layout and the bars
    // are worked out again.
    SyncGridLayout(true);
    if (OnLayoutChanged) OnLayoutChanged(this);
  }
  if (changing) CellsChanged();
  if (OnSelectionChanged) OnSelectionChanged(this);
}

void TQuadrivonGridView::DblClick() {
  if (!FController) return;
  // The first press of the double click may have begun a drag. It is cancelled before anything
  // opens on top of it.
  if (FController->IsDrawingDragging()) {
    EndDrawingGesture();
    InvalidateGridClient();
  }
  // The event brings no position, so the pointer's present place is used.
  const TPoint p = ScreenToClient(MouseCursorPos());
  const TGridHitTest hit = FController->HitTest(static_cast<float>(p.X - FGridClientRect.Left),
                                                static_cast<float>(p.Y - FGridClientRect.Top));
  if (hit.Area == haColResize || hit.Area == haRowResize) return AutoFitAtBorder(hit);
  const int32_t selected = FController->SelectedDrawingIndex();
  // With a drawing selected the double click belongs to it and opens no cell editor. In a chart
  // just the title and the legend respond; other kinds of drawing respond anywhere on them.
  if (selected >= 0) {
    const TWorksheet* sheet = FController->ActiveSheet();
    const TSheetDrawing* d = sheet ? sheet->Drawings().GetItem(selected) : nullptr;
    const TChartElementKind element = FController->SelectedChartElement();
    if ((hit.Area == haDrawing || hit.Area == haDrawingResize) &&
        (hit.DrawingIndex < 0 || hit.DrawingIndex == selected) && d &&
        (d->Kind != sdkChart || element == cekTitle || element == cekLegend))
      EditSelectedDrawing();
    EndDrawingGesture();
    return;
  }
  // The press that follows raises OnCellDblClick; while pointing, the presses picked the cell.
  if (hit.Area != haCell ||
      (CanPointPick() && FController->PressPicksReference(FRichEdit->PlainText(), FRichEdit->CaretPos())))
    return;
  // The second press is still to come, and MouseDown would commit and close an editor opened now.
  // The posted message opens it afterwards, and the flag prevents a second message.
  if (!FEditShowPending) {
    FEditShowPending = true;
    PostMessage(this, CMShowEditor);
  }
}

// Scrolls up and down, or sideways with Shift. A delta of 120 gives -30 pixels, towards the first
// row; a delta smaller than 4 gives 0. True tells the caller that the wheel has been used.
bool TQuadrivonGridView::DoMouseWheel(TShiftState AShift, int32_t ADelta, TPoint) {
  if (!FController) return false;
  // 120 per notch is three rows of 10 px: a quarter pixel per unit, truncated.
  const float pixels = static_cast<float>(-(ADelta / 4));
  const TGridViewOffsets before = TGridViewOffsets::Of(FController->Viewport());
  if (AShift & ssShift) FController->ScrollBy(pixels, 0);
  else FController->ScrollBy(0, pixels);
  if (FAutoRowHeaderWidth) SyncDpi();
  UpdateScrollbars();
  if (FRichEdit->Visible()) RepositionEditor();
  ScrollPicture(before);
  if (OnViewportChanged) OnViewportChanged(this);
  return true;
}

void TQuadrivonGridView::SelectScrollTick() {
  // Covers a drag that ended without MouseUp being seen here: the timer then switches itself off.
  if (!FController || !FController->MouseIsDown()) {
    FSelectScrollTimer->SetEnabled(false);
    return;
  }
  // Selection and fill drags scroll by themselves; a resize or a drawing drag does not. A false
  // result from AutoScrollTowardPointer means there is nothing to follow up.
  if (!(FController->IsSelectionDragging() || FController->IsFillDragging()) ||
      !FController->AutoScrollTowardPointer(FLastGridMouseX, FLastGridMouseY))
    return;
  // The drag goes on at the pointer's place over the newly shown cells.
  FPrevSelection = FController->Selection();
  FController->MouseMove(FLastGridMouseX, FLastGridMouseY, KeysToMod(FLastGridMouseShift));
  if (FAutoRowHeaderWidth) SyncDpi();
  UpdateScrollbars();
  InvalidateGridClient();
  if (OnViewportChanged) OnViewportChanged(this);
}

// ---------------------------------------------------------------- keys

uint32_t TQuadrivonGridView::GetDialogCode(uint16_t) { return DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_WANTALLKEYS; }

// Finishes each keyboard move with scrolling, repainting and events. Callers set FPrevSelection
// before moving. If the controller may already have scrolled they also pass the earlier offsets,
// since those read here would hide that shift.
void TQuadrivonGridView::AfterNavigation(bool AEnsureVisible, const TGridViewOffsets* ABefore) {
  const TGridViewOffsets before = ABefore ? *ABefore : TGridViewOffsets::Of(FController->Viewport());
  if (AEnsureVisible) FController->EnsureNavVisible();
  if (FAutoRowHeaderWidth) SyncDpi();
  UpdateScrollbars();
  // The picture moves first: the selection's rectangles are where the cells are now.
  const bool scrolled = TGridViewOffsets::Of(FController->Viewport()) != before;
  ScrollPicture(before);
  InvalidateSelectionDelta(FPrevSelection);
  if (OnSelectionChanged) OnSelectionChanged(this);
  if (scrolled && OnViewportChanged) OnViewportChanged(this);
}

// For changes whose extent is not tracked: the whole grid is repainted and listeners are told that
// cell contents changed.
void TQuadrivonGridView::CellsChanged() {
  InvalidateGridClient();
  if (OnCellChanged) OnCellChanged(this);
}

// A double press raises the double-click event in place of the click event. The sheet index is -1
// when there is no workbook.
void TQuadrivonGridView::FireCellPointer(int32_t ACol, int32_t ARow, TMouseButton AButton, TShiftState AShift) {
  const int32_t sheetIndex = FWorkbook ? FWorkbook->ActiveSheetIndex() : -1;
  if (AShift & ssDouble) {
    if (OnCellDblClick) OnCellDblClick(this, sheetIndex, ACol, ARow, AButton, AShift);
  } else if (OnCellClick) {
    OnCellClick(this, sheetIndex, ACol, ARow, AButton, AShift);
  }
}

// True means that the handler reported the link as handled. Without a handler or with an empty
// target nothing is raised.
bool TQuadrivonGridView::TryHyperlinkAt(int32_t ACol, int32_t ARow) {
  std::u16string target;
  if (!OnHyperlinkClick || !FindHyperlinkTarget(ACol, ARow, target) || target.empty()) return false;
  bool handled = false;
  OnHyperlinkClick(this, target, handled);
  return handled;
}

// Turns a press on a cell into a reference in the formula being typed. It returns false, and does
// nothing, unless the left button hits a cell while the formula at the caret can take a reference.
bool TQuadrivonGridView::PointPress(const TGridHitTest& AHit, TMouseButton AButton, TShiftState AShift) {
  if (AButton != ::Vcl::mbLeft || AHit.Area != haCell || !CanPointPick() ||
      !FController->PressPicksReference(FRichEdit->PlainText(), FRichEdit->CaretPos()))
    return false;
  FFormulaAssist.Hide();
  FMiniBar->SetVisible(false);
  // The result tells whether this press takes the place of the last picked reference. If not,
  // ApplyPointRef starts a new one at the caret.
  const bool replaces = FController->PointPress(AHit.Col, AHit.Row, (AShift & ssShift) != 0);
  ApplyPointRef(FController->PointRef(), !replaces);
  FireCellPointer(AHit.Col, AHit.Row, AButton, AShift);
  // The press may have moved the focus; the editor needs it back so that typing continues in the
  // formula.
  if (!FRichEdit->Focused() && FRichEdit->CanFocus()) FRichEdit->SetFocus();
  InvalidateGridClient();
  return true;
}

// ---------------------------------------------------------------- drawings

bool TQuadrivonGridView::FireDrawingClick(int32_t AIndex, TMouseButton AButton, TShiftState AShift) {
  // Without a handler the press is allowed. With one, the answer starts as allowed and the handler
  // may withdraw it; the drawing passed can be null when there is no active sheet.
  if (!OnDrawingClick) return true;
  bool allow = true;
  const int32_t sheetIndex = FWorkbook ? FWorkbook->ActiveSheetIndex() : -1;
  TWorksheet* sheet = FWorkbook ? FWorkbook->ActiveSheet() : nullptr;
  TSheetDrawing* drawing = sheet ? sheet->Drawings().GetItem(AIndex) : nullptr;
  OnDrawingClick(this, sheetIndex, AIndex, drawing, AButton, AShift, allow);
  return allow;
}

// Opposite handles share a cursor because they stretch along the same line. With no handle named,
// the answer depends on AOnHandle: a diagonal arrow on a handle, the move cursor on the drawing's
// body.
TCursor TQuadrivonGridView::DrawingHandleCursor(TDrawingResizeHandle AHandle, bool AOnHandle) noexcept {
  switch (AHandle) {
    case drhNW:
    case drhSE: return crSizeNWSE;
    case drhN:
    case drhS: return crSizeNS;
    case drhNE:
    case drhSW: return crSizeNESW;
    case drhE:
    case drhW: return crSizeWE;
    case drhNone: break;
  }
  return AOnHandle ? crSizeNWSE : crSizeAll;
}

void TQuadrivonGridView::AutoFitAtBorder(const TGridHitTest& AHit) {
  if (AHit.Area == haColResize) {
    // The controller returns the column it fitted, and a value below 1 means none. The repaint
    // starts from that column, not from the one that was hit.
    const int32_t col = FController->AutoFitColumn(AHit.Col);
    if (col < 1) return;
    UpdateScrollbars();
    if (OnLayoutChanged) OnLayoutChanged(this);
    InvalidateFromCol(col);
  } else if (AHit.Area == haRowResize) {
    if (!FController->AutoFitRow(AHit.Row)) return;
    UpdateScrollbars();
    if (OnLayoutChanged) OnLayoutChanged(this);
    InvalidateFromRow(AHit.Row);
  }
}

// Cancels the drag, if one is running, instead of completing it. Capture and cursor are reset in
// either case.
void TQuadrivonGridView::EndDrawingGesture() {
  if (FController->IsDrawingDragging()) FController->CancelDrawingDrag();
  SetMouseCapture(false);
  SetViewCursor(crDefault);
}

// Edits the selected drawing through undoable commands: a chart's legend moves to its next
// position without a dialog, while a chart's title or another object's name is asked for.
void TQuadrivonGridView::EditSelectedDrawing() {
  if (ReadOnly || !FController || !FWorkbook) return;
  TWorksheet* sheet = FController->ActiveSheet();
  const int32_t index = FController->SelectedDrawingIndex();
  TSheetDrawing* d = sheet ? sheet->Drawings().GetItem(index) : nullptr;
  const int32_t sheetIndex = FWorkbook->IndexOfSheet(sheet);
  if (!d || sheetIndex < 0) return;
  const bool chart = d->Kind == sdkChart;
  const TChartElementKind element = FController->SelectedChartElement();
  if (chart && element == cekLegend) {
    // Bottom, right, top, left and round again; a top-right legend goes to the top.
    TSheetChartLegendPos next = clpBottom;
    switch (d->LegendPos) {
      case clpBottom: next = clpRight; break;
      case clpRight: next = clpTop; break;
      case clpTop: next = clpLeft; break;
      case clpLeft: next = clpBottom; break;
      case clpTopRight: next = clpTop; break;
    }
    // The legend's visibility is passed as both the old and the new value, so the command changes
    // its position alone.
    FWorkbook->UndoManager().ExecuteCommand(std::make_shared<TDrawingLegendCommand>(
        FWorkbook, sheetIndex, index, d->LegendPos, next, d->ShowLegend, d->ShowLegend));
    InvalidateGridClient();
    return;
  }
  if (chart && element != cekTitle) return;
  // A chart is known by its title and other objects by their name. If that text is empty, the
  // other one is offered as the starting text.
  const std::u16string& primary = chart ? d->Title : d->Name;
  const std::u16string& secondary = chart ? d->Name : d->Title;
  const std::u16string start = primary.empty() ? secondary : primary;
  std::u16string value = start;
  // Cancelling or leaving the text as it was adds no undo step.
  if (!::Vcl::InputQuery(u"Edit drawing", chart ? u"Chart title:" : u"Object name:", value) || value == start) return;
  const std::u16string oldTitle = d->Title, oldName = d->Name;
  // The command takes old and new values for both texts. The one that was not edited gets its old
  // value twice, so undo and redo leave it alone.
  FWorkbook->UndoManager().ExecuteCommand(std::make_shared<TDrawingTitleCommand>(
      FWorkbook, sheetIndex, index, oldTitle, chart ? value : oldTitle, oldName, chart ? oldName : value));
  CellsChanged();
}

// The grid's shortcuts, decided by Frontend::RunGridKey; this view carries out the steps.
bool TQuadrivonGridView::RunGridKey(uint16_t AKey, int32_t AMods) {
  if (!FController) return false;
  struct TKeyView final : Frontend::TGridKeyViewOf<TQuadrivonGridView, TQuadrivonClipboard> {
    using TGridKeyViewOf::TGridKeyViewOf;
    bool PasteSelection(TQuadrivonPasteMode AMode, TCellRange& APasted) override {
      if (!TQuadrivonClipboard::PasteToSelection(V.Workbook(), V.Controller()->ActiveSheet(),
                                                 &V.Controller()->Selection(), AMode))
        return false;  // nothing pasted; a locked target has been reported
      APasted = TQuadrivonClipboard::LastPastedRange();
      return true;
    }
    void ShowError(std::u16string_view AMessage) override {
      MessageDlg(std::u16string(AMessage), mtError, MsgButtons({mbOK}));
    }
    void CellsChanged() override { V.CellsChanged(); }
    // AfterNavigation compares with the FPrevSelection that KeyDown stored before it called
    // RunGridKey.
    void Navigated(bool AEnsureVisible) override { V.AfterNavigation(AEnsureVisible); }
    void DrawingSelectionChanged() override { V.InvalidateGridClient(); }
  } view(*this);
  return Frontend::RunGridKey(AKey, AMods, FWorkbook, *FController, {ReadOnly, AllowCopy, AllowPaste}, view);
}

// Keys are tried in a fixed order: F2, the shared shortcuts, Enter, Tab, then movement keys and
// Escape. Setting AKey to 0 marks a key as used; one that matches nothing keeps its value for
// others to handle.
void TQuadrivonGridView::KeyDown(uint16_t& AKey, TShiftState AShift) {
  if (!FController) return;
  const int32_t mods = KeysToMod(AShift);
  const bool ctrl = (AShift & ssCtrl) != 0;
  FPrevSelection = FController->Selection();
  // The controller's own KeyDown may scroll, so the offsets are kept from before it for the
  // movement keys at the end.
  const TGridViewOffsets before = TGridViewOffsets::Of(FController->Viewport());
  if (AKey == VK_F2 && !ctrl) {
    AKey = 0;
    // F2 counts as used even when the cell may not be edited.
    if (!CanStartEdit()) return;
    FController->StartEdit(emEdit);
    if (FController->IsEditing()) ShowEditor(u"", emEdit, true);
    return;
  }
  if (RunGridKey(AKey, mods)) {
    AKey = 0;
    return;
  }
  if (AKey == VK_RETURN) {
    AKey = 0;
    ApplyEnterMove((AShift & ssShift) != 0);
    return AfterNavigation(true);
  }
  if (AKey == VK_TAB) {
    AKey = 0;
    // In this mode Tab leaves the grid for the next control on the form, or for the previous one
    // with Shift.
    if (FTabKey == TQuadrivonTabKey::tkNextControl) {
      if (TForm* form = ParentForm()) form->SelectNext(this, (AShift & ssShift) == 0, true);
      return;
    }
    FController->MoveActive((AShift & ssShift) ? -1 : 1, 0, false);
    return AfterNavigation(true);
  }
  if ((AKey >= VK_PRIOR && AKey <= VK_DOWN) || AKey == VK_ESCAPE) {
    // Here the controller moves and scrolls by itself, hence false for the scrolling step and the
    // earlier offsets for the repaint.
    FController->KeyDown(AKey, mods);
    AKey = 0;
    AfterNavigation(false, &before);
  }
}

// Typing a character on the grid opens the editor with that character in place of the cell's
// content. The character is swallowed even when the cell refuses the edit.
void TQuadrivonGridView::KeyPress(char16_t& AKey) {
  // Control characters come as keys; a low surrogate without its high half is dropped.
  if (!FController || AKey < 0x20 || AKey == 0x7F || (AKey >= 0xDC00 && AKey <= 0xDFFF)) return;
  const char16_t c = AKey;
  AKey = 0;
  if (!CanStartEdit()) return;
  FController->StartEdit(emEnter);
  if (!FController->IsEditing()) return;
  if (c >= 0xD800 && c <= 0xDBFF) {
    // The first half of a pair: the editor opens empty and takes both halves.
    ShowEditor(u"", emEnter, true);
    // ShowEditor takes an empty text to mean the cell's present content, so the editor is emptied
    // by hand before it gets the first half. The second half then reaches the editor directly,
    // since it now has the focus.
    FRichEdit->SetPlainTextQuiet(u"");
    char16_t high = c;
    FRichEdit->KeyPress(high);
    return;
  }
  ShowEditor(std::u16string(1, c), emEnter, true);
}

// Handles the two messages this view posts to itself. Each handler clears its pending flag first,
// so that a new message can be posted, and then checks the state again, as it may have changed in
// between.
void TQuadrivonGridView::WndProc(TMessage& AMessage) {
  if (AMessage.Msg == CMShowMiniBar) {
    FMiniBarShowPending = false;
    if (!FOpeningEditor && !FEditShowPending && FRichEdit->Visible()) PositionMiniBar();
    return;
  }
  if (AMessage.Msg == CMShowEditor) {
    FEditShowPending = false;
    if (FCommitting || ReadOnly || !FController || !CanStartEdit()) return;
    // Another path may have opened the editor in the meantime; starting over would throw away what
    // was typed.
    if (FController->IsEditing() && FRichEdit->Visible()) return;
    FController->StartEdit(emEdit);
    if (FController->IsEditing()) ShowEditor(u"", emEdit, true);
    return;
  }
  TCustomControl::WndProc(AMessage);
}

// ---------------------------------------------------------------- editing

bool TQuadrivonGridView::CanStartEdit() {
  // Not a plain query: once the cell itself can be edited, each call raises OnBeforeEdit, whose
  // handler may refuse.
  if (!FController || ReadOnly) return false;
  const int32_t col = FController->Selection().ActiveCol(), row = FController->Selection().ActiveRow();
  if (!FController->CanEditCell(col, row)) return false;
  bool allowed = true;
  if (OnBeforeEdit) OnBeforeEdit(this, col, row, allowed);
  return allowed;
}

// Empty text opens the editor on the cell's own content; other text takes its place. An edit
// already running in the controller is continued, not restarted.
void TQuadrivonGridView::BeginInplaceEdit(const std::u16string& AInitialText) {
  if (!CanStartEdit()) return;
  if (!FController->IsEditing()) FController->StartEdit(emEdit);
  if (FController->IsEditing()) ShowEditor(AInitialText, emEdit, true);
}

void TQuadrivonGridView::CancelInplaceEdit() {
  if (FController) FController->CancelEdit();
  HideEditor();
  if (OnEditCancel) OnEditCancel(this);
}

// For callers that need the edit out of the way. False means that the text was not accepted and
// the editor is still open; a preview is discarded and counts as finished.
bool TQuadrivonGridView::FinishEditing() {
  if (FFormulaBarPreview) {
    EndFormulaBarPreview();
    return true;
  }
  return !FRichEdit->Visible() || CommitActiveEditor();
}

bool TQuadrivonGridView::IsEditingNow() const noexcept {
  return FController && FController->IsEditing() && FRichEdit->Visible();
}

std::u16string TQuadrivonGridView::GetEditPlainText() const {
  return FRichEdit->Visible() ? FRichEdit->PlainText() : std::u16string();
}

void TQuadrivonGridView::SetEditPlainText(const std::u16string& AText) {
  if (FRichEdit->Visible()) FRichEdit->SetPlainTextQuiet(AText);
}

bool TQuadrivonGridView::TryInplaceUndo() { return FRichEdit->Visible() && FRichEdit->Undo(); }
bool TQuadrivonGridView::TryInplaceRedo() { return FRichEdit->Visible() && FRichEdit->Redo(); }

// Lays the editor over the cell the controller is editing, so StartEdit must have succeeded
// before. AFocus false gives the formula bar's preview: it takes no focus, selects nothing and
// raises no OnEditStart. It quietly does nothing without a visible window, so callers check
// whether the editor has appeared.
void TQuadrivonGridView::ShowEditor(const std::u16string& AInitialText, TGridEditMode AMode, bool AFocus) {
  if (!FController || !FWorkbook || ReadOnly) return;
  TForm* form = ParentForm();
  if (!form || !form->Window() || !form->Window()->Visible()) return;
  TWorksheet* sheet = FController->ActiveSheet();
  if (!sheet) return;
  // While this is set, EditorExit ignores focus changes and PositionMiniBar puts off showing the
  // font bar.
  FOpeningEditor = true;
  struct TGuard {
    bool& F;
    ~TGuard() { F = false; }
  } guard{FOpeningEditor};
  // No reference has been placed in the new text yet; -1 makes ApplyPointRef start at the caret.
  FPointRefStart = -1;
  FPointRefLen = 0;
  const int32_t col = FController->EditCol(), row = FController->EditRow();
  const TCellAddress addr = TCellAddress::Create(col, row);
  const TCell cell = sheet->GetCell(addr);
  const TCellFormat format = sheet->ResolveFormat(addr, &FWorkbook->StyleSheet());
  std::u16string text;
  // A preview shows exactly the text it is given, even an empty one. For a real edit empty text
  // means loading what the cell holds.
  if (!AFocus || !AInitialText.empty()) {
    text = AInitialText;
  } else {
    // What the formula bar shows: a formula (in R1C1 on a sheet that shows R1C1), else the text.
    text = Frontend::FormulaBarCellText(*sheet, addr, &FWorkbook->StyleSheet());
  }
  // The whole text is selected when an edit opens on existing content, as with F2, so that typing
  // replaces it. A cell opened by typing must keep its first character unselected.
  const bool selectAll = AInitialText.empty() && AMode == emEdit && AFocus;
  FRichEdit->SetVisible(true);
  FRichEdit->TabStop = AFocus;
  FFormulaBarPreview = !AFocus;
  FPendingFill = false;
  FRichEdit->SetBackground(0xFFFFFF);
  if (const TQuadrivonUiTheme* theme = FController->UiTheme()) FRichEdit->ApplyTheme(theme);
  FRichEdit->SetScaleDpi(FController->Viewport().EffectiveDPI());
  FRichEdit->SetAlignment(format.Alignment, format.Font);
  // Placed once before the text is loaded, so that the editor has the cell's width to lay it out
  // in, and again afterwards, when the content's size is known.
  RepositionEditor();
  // Character formatting is loaded just when the cell's own rich text is shown. A formula or newly
  // typed text starts in the cell's plain font.
  if (!AFocus || !AInitialText.empty()) FRichEdit->BeginEdit({}, text, format.Font, AMode, false);
  else if (cell.Value.Kind != cvkFormula && !cell.RichText.empty() && !text.empty())
    FRichEdit->BeginEdit(cell.RichText, text, format.Font, AMode, selectAll);
  else FRichEdit->BeginEdit({}, text, format.Font, AMode, selectAll);
  RepositionEditor();
  if (AFocus && FRichEdit->CanFocus()) FRichEdit->SetFocus();
  // Cleared ahead of the guard, so that OnEditStart runs with the editor counted as open and later
  // focus changes are acted on.
  FOpeningEditor = false;
  if (AFocus && MiniBarWanted() && !FMiniBarShowPending) {
    FMiniBarShowPending = true;
    PostMessage(this, CMShowMiniBar);
  }
  FRichEdit->Invalidate();
  if (AFocus && OnEditStart) OnEditStart(this);
}

void TQuadrivonGridView::RepositionEditor() {
  // Fits the editor to its cell and its text, and is called again after scrolling, resizing and
  // each change of text. The editor is never smaller than 4 by 4 pixels.
  if (!FController || !FRichEdit->Visible()) return;
  const int32_t dpi = FController->Viewport().EffectiveDPI();
  FRichEdit->SetScaleDpi(dpi);
  const TGridRect cell = FController->GetMergedCellRect(FController->EditCol(), FController->EditRow());
  // Leaves the cell's border visible: 1 pixel at 96 dpi, 2 at 192. A cell 64 pixels wide thus gets
  // an editor of 62 at 96 dpi.
  const int32_t inset = std::max(1, MulDiv96(1, dpi));
  const double left = cell.Left + FGridClientRect.Left, top = cell.Top + FGridClientRect.Top;
  const double right = cell.Right + FGridClientRect.Left;
  const int32_t cw = std::max(4, PixelRound(cell.Width()) - 2 * inset);
  const int32_t ch = std::max(4, PixelRound(cell.Height()) - 2 * inset);
  const int32_t y = PixelRound(top) + inset;
  int32_t w = cw, h = ch;
  if (FRichEdit->Wrap()) {
    // A wrapping editor keeps the cell's width and grows downwards.
    if (FRichEdit->Width() != cw) FRichEdit->SetBounds(PixelRound(left) + inset, y, cw, ch);
    h = std::max(ch, PixelCeil(FRichEdit->ContentHeight()) + 4);
  } else {
    // Without wrapping the editor widens with its text, from the cell's width up to 2000 pixels.
    w = std::min(2000, std::max(cw, PixelCeil(FRichEdit->ContentWidth()) + 2));
    h = std::max(ch, PixelCeil(FRichEdit->ContentHeight()));
  }
  // The editor is cut off at the grid's lower edge so that it does not cover the scroll bar.
  if (y + h > FGridClientRect.Bottom) h = std::max(4, FGridClientRect.Bottom - y);
  int32_t x = 0;
  switch (FRichEdit->EffectiveHAlign()) {
    case haCenter:
      // Grows to both sides: a cell 60 wide at x 100 with an editor of 100 puts it at 80. At the
      // left edge it stops, and at the right edge it is cut.
      x = std::max(FGridClientRect.Left, PixelRound(left + (cell.Width() - w) / 2.0));
      if (x + w > FGridClientRect.Right) w = std::max(4, FGridClientRect.Right - x);
      break;
    case haRight:
      // Keeps the right edge and grows to the left. With the cell ending at 160, an inset of 1 and
      // a width of 200, x would be -41; with the grid starting at 0 it becomes x 0 and width 159.
      x = PixelRound(right) - w - inset;
      if (x < FGridClientRect.Left) {
        w = PixelRound(right) - FGridClientRect.Left - inset;
        x = FGridClientRect.Left;
      }
      break;
    default:
      x = PixelRound(left) + inset;
      if (x + w > FGridClientRect.Right) w = std::max(4, FGridClientRect.Right - x);
      break;
  }
  const TRect before = FRichEdit->BoundsRect();
  FRichEdit->SetBounds(x, y, std::max(4, w), std::max(4, h));
  const TRect after = FRichEdit->BoundsRect();
  if (before.Left != after.Left || before.Top != after.Top || before.Right != after.Right ||
      before.Bottom != after.Bottom) {
    // What the editor no longer covers shows the grid again.
    InvalidateClientRect(
        Intersect({before.Left - 3, before.Top - 3, before.Right + 3, before.Bottom + 3}, ClientRect()));
    FRichEdit->ReflowAfterHostResize();
  }
  PositionMiniBar();
}

// The font bar formats single characters, so it is not offered for a formula or for the formula
// bar's preview.
bool TQuadrivonGridView::MiniBarWanted() const {
  return FAllowRichTextEdit && !FFormulaBarPreview && FRichEdit->Visible() && !FRichEdit->IsFormulaEdit();
}

void TQuadrivonGridView::PositionMiniBar() {
  if (!FMiniBar || !FRichEdit->Visible()) return;
  if (!MiniBarWanted()) {
    FMiniBar->SetVisible(false);
    FMiniBarShowPending = false;
    return;
  }
  if (!ParentForm()) return;
  // Still opening: the bar is asked for by a posted message and placed once the editor has
  // settled. The flag keeps repeated calls from posting more than one.
  if (FOpeningEditor) {
    if (!FMiniBarShowPending) {
      FMiniBarShowPending = true;
      PostMessage(this, CMShowMiniBar);
    }
    return;
  }
  FMiniBarShowPending = false;
  FMiniBar->ShowAbove(FRichEdit->BoundsRect());
}

// The colour is shown in the editor at once but reaches the cell only in CommitActiveEditor;
// opening another edit forgets it.
void TQuadrivonGridView::MiniBarFill() {
  FPendingFill = true;
  FPendingFillColor = FMiniBar->FillColor();
  FRichEdit->SetBackground(FPendingFillColor);
}

void TQuadrivonGridView::SetAllowRichTextEdit(bool AValue) {
  FAllowRichTextEdit = AValue;
  if (FRichEdit->Visible()) PositionMiniBar();
}

// Formats the selected characters. With nothing selected the whole text is selected for the
// moment, formatted, and the caret put back where it was.
void TQuadrivonGridView::ApplyEditFont(const TCellFontInfo& AFont) {
  if (!FController || !FController->IsEditing() || !FRichEdit->Visible()) return;
  if (FRichEdit->SelLength() > 0) {
    FRichEdit->ApplyFont(AFont, 63);
    return;
  }
  const int32_t caret = FRichEdit->CaretPos();
  FRichEdit->Document().SelectAll();
  FRichEdit->ApplyFont(AFont, 63);
  FRichEdit->SetSelection(caret, 0);
}

// Mirrors text typed in the formula bar into the cell. The first call opens the editor without
// focus; later calls load the new text into it.
void TQuadrivonGridView::SyncFormulaBarPreview(const std::u16string& AText, const TRichTextRuns& ARuns, bool AHasRich) {
  if (ReadOnly || !FController || !CanStartEdit()) return;
  if (!FRichEdit->Visible()) {
    if (!FController->IsEditing()) FController->StartEdit(emEdit);
    if (FController->IsEditing()) ShowEditor(AText, emEdit, false);
  }
  // ShowEditor may have declined, and then there is nothing to fill.
  if (!FRichEdit->Visible()) return;
  if (FWorkbook && FController->ActiveSheet()) {
    const TCellAddress addr = TCellAddress::Create(FController->EditCol(), FController->EditRow());
    const TCellFormat format = FController->ActiveSheet()->ResolveFormat(addr, &FWorkbook->StyleSheet());
    FRichEdit->LoadContent(AHasRich ? ARuns : TRichTextRuns{}, AText, format.Font);
  } else {
    FRichEdit->SetPlainTextQuiet(AText);
  }
  RepositionEditor();
  FRichEdit->Invalidate();
}

// Ends the preview without writing to the cell; the formula bar still has the text. It does
// nothing during a real edit.
void TQuadrivonGridView::EndFormulaBarPreview() {
  if (!FFormulaBarPreview) return;
  FFormulaBarPreview = false;
  if (FController) FController->CancelEdit();
  HideEditor();
}

// Closes the editor and the font bar and drops the text. It does not end the controller's edit, so
// callers cancel or commit that themselves and read the text beforehand.
void TQuadrivonGridView::HideEditor() {
  // Bounds are read while the controls are still visible, since the grid beneath them has to be
  // painted afterwards.
  TRect dirty = FRichEdit->Visible() ? FRichEdit->BoundsRect() : TRect{};
  if (FMiniBar->Visible()) dirty = Union(dirty, FMiniBar->BoundsRect());
  const int32_t col = FController ? FController->EditCol() : -1, row = FController ? FController->EditRow() : -1;
  FFormulaBarPreview = false;
  FEditShowPending = false;
  FMiniBarShowPending = false;
  FFormulaAssist.Hide();
  // Asked before hiding, because a hidden control cannot hold the focus. The grid takes it back
  // just in that case, so focus the user has moved elsewhere stays there.
  const bool hadFocus = FRichEdit->Focused();
  FRichEdit->TabStop = true;
  FRichEdit->SetVisible(false);
  FRichEdit->ClearDocument();
  FMiniBar->SetVisible(false);
  if (hadFocus && CanFocus()) SetFocus();
  if (!RectEmpty(dirty)) {
    dirty = {dirty.Left - 3, dirty.Top - 3, dirty.Right + 3, dirty.Bottom + 3};
    InvalidateClientRect(Intersect(dirty, ClientRect()));
  }
  if (col >= 1 && row >= 1) InvalidateCell(col, row);
}

bool TQuadrivonGridView::ValidateEditText(const std::u16string& AText) {
  if (!FController) return true;
  return ValidateTextAt(FController->EditCol(), FController->EditRow(), AText);
}

// Decides whether a cell may take this text, asking the user where the rule allows it; true means
// accept. Without a sheet there is no rule to apply.
bool TQuadrivonGridView::ValidateTextAt(int32_t ACol, int32_t ARow, const std::u16string& AText) {
  if (!FController || !FWorkbook) return true;
  TWorksheet* sheet = FController->ActiveSheet();
  if (!sheet) return true;
  const int32_t col = ACol, row = ARow;
  // Part of a legacy array formula's block takes no text of its own.
  if (TGridController::ChangesPartOfArray(*sheet, TCellAddress::Create(col, row), AText)) {
    MessageDlg(std::u16string(ArrayPartRefusalMessage), mtError, MsgButtons({mbOK}));
    return false;
  }
  TValidationRefusal refusal;
  if (!ValidationRefuses(*FWorkbook, *sheet, col, row, AText, refusal)) return true;
  std::u16string& title = refusal.Title;
  std::u16string& message = refusal.Message;
  TDataValidationErrorStyle& style = refusal.Style;
  bool accept = false, handled = false;
  // The handler can change message and style before they are used below, or set handled and give
  // the verdict itself, in which case no box appears.
  if (OnDataValidation) OnDataValidation(this, col, row, AText, refusal.Rule, title, message, style, accept, handled);
  if (handled) return accept;
  // A warning lets the user insist with Yes, information is shown and the text accepted, and other
  // styles refuse it.
  switch (style) {
    case dvesWarning: return MessageDlg(message, mtWarning, MsgButtons({mbYes, mbNo})) == mrYes;
    case dvesInformation: MessageDlg(message, mtInformation, MsgButtons({mbOK})); return true;
    default: MessageDlg(message, mtError, MsgButtons({mbOK})); return false;
  }
}

// Writes the edited text to its cell and closes the editor. True also covers the case that nothing
// was being edited; false means the editor stays open, or that a commit is already under way.
bool TQuadrivonGridView::CommitActiveEditor() {
  if (!FController || !FController->IsEditing()) return true;
  // A message box shown during validation can move the focus or run other code that asks for a
  // commit again; the nested call must not write the cell a second time.
  if (FCommitting) return false;
  FCommitting = true;
  struct TGuard {
    bool& F;
    ~TGuard() { F = false; }
  } guard{FCommitting};
  // Cell, text and formatting are read now, because committing ends the edit and HideEditor clears
  // the document.
  const int32_t col = FController->EditCol(), row = FController->EditRow();
  const std::u16string text = FRichEdit->PlainText();
  const TRichTextRuns runs = FRichEdit->GetRuns();
  const bool hasRich = FRichEdit->HasRichFormatting();
  if (!ValidateEditText(text)) return false;
  if (!FController->CommitEdit(text, runs, hasRich) && FController->IsEditing()) return false;  // too long
  if (FPendingFill && FWorkbook && FController->ActiveSheet()) {
    // The fill chosen in the font bar is a step of its own after the text.
    TWorksheet* sheet = FController->ActiveSheet();
    const TCellAddress addr = TCellAddress::Create(col, row);
    const TCell old = sheet->GetCell(addr);
    TCell now = old;
    // A cell without a format of its own first gets a copy of the one it shows. Otherwise turning
    // the override on would lose its font and alignment along with the old fill.
    if (!now.HasFormatOverride) now.FormatOverride = sheet->ResolveFormat(addr, &FWorkbook->StyleSheet());
    now.HasFormatOverride = true;
    now.FormatOverride.Fill = TCellFillInfo{};
    now.FormatOverride.Fill.PatternType = 1;
    const uint32_t c = FPendingFillColor;
    // The picker's colour has red in the lowest byte, the cell's has it above green and blue. Red
    // and blue change places and full opacity is added: 0x0000FF becomes 0xFFFF0000.
    now.FormatOverride.Fill.ForegroundColor =
        TColorRef::FromARGB(0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
    FWorkbook->UndoManager().ExecuteCommand(
        std::make_shared<TCellEditCommand>(FWorkbook, FWorkbook->ActiveSheetIndex(), addr, old, now));
  }
  FPendingFill = false;
  HideEditor();
  // The row can be fitted now that the editor is closed; WorksheetChanged leaves a row alone while
  // it is being edited.
  if (FAutoRowHeight && FController->AdjustAutoRowHeightForRow(row, true)) {
    InvalidateFromRow(row);
    RefreshLayout();
  } else {
    InvalidateGridRect(TGridRenderer::GetCellChangeRect(FController.get(), col, row));
  }
  // Raised last, so that handlers find the editor closed and the cell holding its new value.
  if (OnEditCommit) OnEditCommit(this);
  if (OnCellChanged) OnCellChanged(this);
  return true;
}

// Moves one cell in the direction set for Enter, or the opposite way with Shift. Other settings
// leave the active cell where it is.
void TQuadrivonGridView::ApplyEnterMove(bool ABackward) {
  switch (FController->EnterMoves()) {
    case emDown: FController->MoveActive(0, ABackward ? -1 : 1, false); break;
    case emRight: FController->MoveActive(ABackward ? -1 : 1, 0, false); break;
    default: break;
  }
}

void TQuadrivonGridView::MoveActiveFromEditor(int32_t ADCol, int32_t ADRow) {
  FController->MoveActive(ADCol, ADRow, false);
}

void TQuadrivonGridView::RichCancel() {
  if (FController) FController->CancelEdit();
  HideEditor();
  if (OnEditCancel) OnEditCancel(this);
  if (CanFocus()) SetFocus();
}

// A key that leaves the editor: the edit is committed first and then the active cell moves.
void TQuadrivonGridView::RichNavigate(uint16_t AKey, bool AShift) {
  if (!FController) return;
  FPrevSelection = FController->Selection();
  CommitActiveEditor();
  // The controller's state decides, not the commit's result: if it is still editing, moving on
  // would separate the editor from its cell.
  if (FController->IsEditing()) return;  // refused by validation
  switch (AKey) {
    case VK_DOWN: MoveActiveFromEditor(0, 1); break;
    case VK_UP: MoveActiveFromEditor(0, -1); break;
    // Left and Right follow the screen, so the step is flipped for a right-to-left sheet. Tab and
    // Enter below count in column order and are not flipped.
    case VK_RIGHT: MoveActiveFromEditor(FController->RtlFlipColDelta(1), 0); break;
    case VK_LEFT: MoveActiveFromEditor(FController->RtlFlipColDelta(-1), 0); break;
    case VK_RETURN: ApplyEnterMove(AShift); break;
    case VK_TAB:
      if (FTabKey == TQuadrivonTabKey::tkNextControl) {
        if (TForm* form = ParentForm()) form->SelectNext(this, !AShift, true);
        return;
      }
      MoveActiveFromEditor(AShift ? -1 : 1, 0);
      break;
    default: break;
  }
  AfterNavigation(true);
}

void TQuadrivonGridView::RichChanged() {
  // Text changed by the user ends pointing and forgets the last reference, since its stored
  // position may no longer fit. A change made by ApplyPointRef must keep both.
  if (!FApplyingPointRef) {
    if (FController) FController->EndPointMode();
    FPointRefStart = -1;
    FPointRefLen = 0;
  }
  RepositionEditor();
  if (MiniBarWanted()) FMiniBar->SyncFromEditor();
  else FMiniBar->SetVisible(false);
  // Suggestions follow typing. While a reference is being pointed at they would get in the way of
  // the arrow keys, so they are hidden.
  if (!FApplyingPointRef && !(FController && FController->IsPointMode()) && FAllowFormulaAutoComplete)
    FFormulaAssist.UpdateFromEditor();
  else FFormulaAssist.Hide();
  if (OnEditTextChanged) OnEditTextChanged(this);
}

void TQuadrivonGridView::EditorExit() {
  // Losing the focus normally commits the edit. These states are exceptions in which the loss is
  // part of opening, committing, previewing or picking a suggestion.
  if (!FController || FOpeningEditor || FCommitting || FFormulaBarPreview || FFormulaAssist.Visible()) return;
  TWinControl* now = FocusedControl();
  // While a formula can take a reference, a press on the grid is about to pick a cell, so the edit
  // has to survive it.
  if (CanPointPick() && (!now || now == this)) return;
  // The new focus may lie on a control inside the font bar, hence the walk up through its parents.
  for (TControl* c = now; c; c = c->Parent())
    if (c == FMiniBar) return;
  if (FController->IsEditing()) CommitActiveEditor();
}

bool TQuadrivonGridView::CanPointPick() const {
  return FController && FController->IsEditing() && !FFormulaBarPreview && FRichEdit->Visible() &&
         FRichEdit->IsFormulaEdit();
}

// Decides whether arrow keys pick cells or move the caret. Once pointing is on it continues. It
// can start just in an edit begun by typing, and where the formula text accepts a reference.
bool TQuadrivonGridView::CanKeyboardPoint() const {
  if (!CanPointPick()) return false;
  if (FController->IsPointMode()) return true;
  return FController->EditMode() == emEnter &&
         TFormulaAssist::CaretAllowsPointing(FRichEdit->PlainText(), FRichEdit->CaretPos());
}

bool TQuadrivonGridView::FormulaAssistKey(uint16_t& AKey, TShiftState AShift) {
  // The order matters: an open suggestion list gets the key first, then Tab may step between
  // arguments, and arrows point at cells last. Ctrl with an arrow stays with the editor.
  if (FFormulaAssist.HandleKey(AKey, AShift)) return true;
  if (AKey == VK_TAB && FRichEdit->IsFormulaEdit() && FFormulaAssist.TryTabArgument((AShift & ssShift) != 0)) {
    AKey = 0;
    return true;
  }
  if ((AKey >= VK_LEFT && AKey <= VK_DOWN) && !(AShift & ssCtrl) && CanKeyboardPoint()) {
    KeyboardPoint(AKey, (AShift & ssShift) != 0);
    AKey = 0;
    return true;
  }
  return false;
}

// Picks the neighbouring cell, starting from the edited one. While editing row 3, Down points at
// row 4 and a second Down at row 5 instead. Shift+Down then stretches the reference to row 6.
void TQuadrivonGridView::KeyboardPoint(uint16_t AKey, bool AShift) {
  const int32_t dc = AKey == VK_LEFT    ? FController->RtlFlipColDelta(-1)
                     : AKey == VK_RIGHT ? FController->RtlFlipColDelta(1)
                                        : 0;
  const int32_t dr = AKey == VK_UP ? -1 : AKey == VK_DOWN ? 1 : 0;
  const bool wasOn = FController->IsPointMode();
  const int32_t baseCol = wasOn ? FController->PointEndCol() : FController->EditCol();
  const int32_t baseRow = wasOn ? FController->PointEndRow() : FController->EditRow();
  // Held to the sheet's 16384 columns and 1048576 rows; at the edge the reference stays where it
  // is.
  const int32_t col = std::clamp(baseCol + dc, 1, 16384), row = std::clamp(baseRow + dr, 1, 1048576);
  if (wasOn && AShift) FController->UpdatePointMode(col, row);
  else FController->BeginPointMode(col, row);
  ApplyPointRef(FController->PointRef(), !wasOn);
  InvalidateGridClient();
}

// Writes the reference into the formula and remembers its place, so that the next one can
// overwrite it. With the caret at 4 in "=A1+", "B2" is stored as start 4, length 2. Then "B3:C4"
// replaces those two characters and the length becomes 5.
void TQuadrivonGridView::ApplyPointRef(const std::u16string& ARef, bool AStartNew) {
  if (!FRichEdit->Visible()) return;
  // Tells RichChanged that this change is not typing. Without it the insertion would end pointing
  // mode and erase the position stored here.
  FApplyingPointRef = true;
  struct TGuard {
    bool& F;
    ~TGuard() { F = false; }
  } guard{FApplyingPointRef};
  if (AStartNew || FPointRefStart < 0) {
    FPointRefStart = FRichEdit->CaretPos();
    FPointRefLen = 0;
  }
  FRichEdit->ReplaceTextAt(FPointRefStart, FPointRefLen, ARef);
  FPointRefLen = static_cast<int32_t>(ARef.size());
}

// ---------------------------------------------------------------- setters

void TQuadrivonGridView::SetEnterMoves(TQuadrivonEnterMoves AValue) {
  // Goes straight to the controller and is not kept here, so without a workbook the call has no
  // effect.
  if (FController) FController->SetEnterMoves(AValue);
}
void TQuadrivonGridView::SetAllowFormulaAutoComplete(bool AValue) {
  FAllowFormulaAutoComplete = AValue;
  FFormulaAssist.SetEnabled(AValue);
}
void TQuadrivonGridView::SetShowHorzScrollBar(bool AValue) {
  if (AValue == FShowHorzScrollBar) return;
  FShowHorzScrollBar = AValue;
  // The bar's space goes to the grid or comes out of it, so the whole layout is worked out again.
  Resize();
}
void TQuadrivonGridView::SetShowVertScrollBar(bool AValue) {
  if (AValue == FShowVertScrollBar) return;
  FShowVertScrollBar = AValue;
  Resize();
}
void TQuadrivonGridView::SetExternalHorzScrollBar(bool AValue) {
  if (AValue == FExternalHorzScrollBar) return;
  FExternalHorzScrollBar = AValue;
  Resize();
}
// The colour is kept here as well, so that SetWorkbook can hand it to the next controller.
void TQuadrivonGridView::SetGridLineColor(uint32_t AValue) {
  if (AValue == FGridLineColor) return;
  FGridLineColor = AValue;
  if (FController) FController->SetGridLineColor(AValue);
  InvalidateGridClient();
}
void TQuadrivonGridView::SetFreezeLineColor(uint32_t AValue) {
  if (AValue == FFreezeLineColor) return;
  FFreezeLineColor = AValue;
  if (FController) FController->SetFreezeLineColor(AValue);
  InvalidateGridClient();
}
void TQuadrivonGridView::SetSmoothDrawing(bool AValue) {
  if (AValue == FSmoothDrawing) return;
  // Paint passes this to the canvas it makes each time, so a repaint is all that is needed.
  FSmoothDrawing = AValue;
  InvalidateGridClient();
}
void TQuadrivonGridView::SetLiveRowColResize(bool AValue) {
  FLiveRowColResize = AValue;
  if (FController) FController->SetLiveRowColResize(AValue);
}
void TQuadrivonGridView::SetAutoRowHeight(bool AValue) {
  FAutoRowHeight = AValue;
  if (FController) FController->SetAutoRowHeight(AValue);
}
void TQuadrivonGridView::SetRowHeaderWidth(int32_t AValue) {
  // Given at 96 dpi; SyncDpi scales it. While the automatic width is on, this value serves just
  // until the grid has a height.
  AValue = std::max(1, AValue);
  if (AValue == FRowHeaderWidth) return;
  FRowHeaderWidth = AValue;
  SyncViewSettings();
}
void TQuadrivonGridView::SetColHeaderHeight(int32_t AValue) {
  AValue = std::max(1, AValue);
  if (AValue == FColHeaderHeight) return;
  FColHeaderHeight = AValue;
  SyncViewSettings();
}
void TQuadrivonGridView::SetAutoRowHeaderWidth(bool AValue) {
  if (AValue == FAutoRowHeaderWidth) return;
  FAutoRowHeaderWidth = AValue;
  SyncViewSettings();
}

}  // namespace Quadrivon::Vcl
