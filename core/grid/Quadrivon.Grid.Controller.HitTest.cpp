// What lies under a point of the grid area, and the outline operations that act on a hit.

#include <algorithm>
#include <cmath>

#include "Quadrivon.Grid.ChartPaint.hpp"
#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.Grid.DrawingPaint.hpp"
#include "Quadrivon.Grid.OutlineButtons.hpp"
#include "Quadrivon.UiTheme.hpp"
#include "Quadrivon.Workbook.hpp"

namespace Quadrivon {

namespace {

// Measured on both sides of a border and inclusive, so a border at x = 100 is caught from 95 to
// 105.
constexpr float ResizeTolerancePx = 5.0f;
// Reaches this far inside and outside each edge of a drawing, so a handle can be caught from just
// beyond the drawing.
constexpr float HandleTolerancePx = 8.0f;

// The borders are looked for in the pane under the point (the viewport AViewport shows it).
int32_t ColResizeIn(const TGridViewport& AViewport, const TWorksheet& ASheet, float AX, float AY) {
  // The strip above FColHeaderTop belongs to the outline buttons and the part over the row headers
  // to the corner, so neither offers a column border.
  if (!(AY >= AViewport.FColHeaderTop && AY < AViewport.FHeaderHeight) || AViewport.IsInRowHeaderX(AX, &ASheet))
    return 0;
  const bool rtl = TGridViewport::SheetRightToLeft(&ASheet);
  const int32_t c = AViewport.ColAtX(AX, &ASheet);
  // A point just past a border already lies in the next column, so the column before it is tried
  // first. If column 3 ends at 200, x = 203 falls in column 4, but i = 3 is 3 px off and 3 is
  // returned.
  for (int32_t i = std::max(1, c - 1); i <= c; ++i) {
    const float left = AViewport.GetColLeft(i, &ASheet);
    if (std::fabs(AX - (left + float(AViewport.GetColWidth(i, &ASheet)))) <= ResizeTolerancePx) return i;
    // In a right-to-left sheet the columns run leftwards, so the border that ends a column is its
    // left edge.
    if (rtl && std::fabs(AX - left) <= ResizeTolerancePx) return i;
  }
  return 0;
}

int32_t RowResizeIn(const TGridViewport& AViewport, const TWorksheet& ASheet, float AX, float AY) {
  if (!AViewport.IsInRowHeaderX(AX, &ASheet) || AY < AViewport.FHeaderHeight) return 0;
  const int32_t r = AViewport.RowAtY(AY, &ASheet);
  // As with columns, the row before comes first: when row 4 ends at y = 120, a point at 123 lies
  // in row 5 and yields 4.
  for (int32_t i = std::max(1, r - 1); i <= r; ++i)
    if (std::fabs(AY - (AViewport.GetRowTop(i, &ASheet) + float(AViewport.GetRowHeight(i, &ASheet)))) <=
        ResizeTolerancePx)
      return i;
  return 0;
}

// Right and bottom edges are left out, so a bar rectangle without width or height holds no point.
bool OnSplitBar(const TGridViewport& AViewport, const TWorksheet& ASheet, float AX, float AY) {
  const auto inside = [&](const TGridRect& R) { return AX >= R.Left && AX < R.Right && AY >= R.Top && AY < R.Bottom; };
  return inside(AViewport.VerticalSplitBar(&ASheet)) || inside(AViewport.HorizontalSplitBar(&ASheet));
}

}  // namespace

// Gives the 1-based column whose border is under the point, or 0. Non-finite coordinates are
// turned away before a pane is looked up with them.
int32_t TGridController::ColResizeAt(float AX, float AY) const {
  const TWorksheet* sheet = ActiveSheet();
  if (!sheet || !std::isfinite(AX) || !std::isfinite(AY)) return 0;
  return ColResizeIn(FViewport.PaneViewAt(AX, AY, sheet), *sheet, AX, AY);
}

int32_t TGridController::RowResizeAt(float AX, float AY) const {
  const TWorksheet* sheet = ActiveSheet();
  if (!sheet || !std::isfinite(AX) || !std::isfinite(AY)) return 0;
  return RowResizeIn(FViewport.PaneViewAt(AX, AY, sheet), *sheet, AX, AY);
}

// Corners are tested before edges, since near a corner two edges are close at once. For a
// rectangle from 100 to 200 across and 50 to 90 down, the point (104, 93) is 4 px from the left
// and 3 px from the bottom: drhSW. In a very small rectangle, where opposite edges are both close,
// top and left win.
TDrawingResizeHandle TGridController::ResizeHandleAt(const TGridRect& ARect, float AX, float AY) noexcept {
  const float t = HandleTolerancePx;
  // Without this bound a point far above the drawing but in line with its left edge would count as
  // near that edge. The negated form also turns away NaN.
  if (!(AX >= ARect.Left - t && AX <= ARect.Right + t && AY >= ARect.Top - t && AY <= ARect.Bottom + t)) return drhNone;
  const bool nearL = std::fabs(AX - ARect.Left) <= t, nearR = std::fabs(AX - ARect.Right) <= t;
  const bool nearT = std::fabs(AY - ARect.Top) <= t, nearB = std::fabs(AY - ARect.Bottom) <= t;
  if (nearL && nearT) return drhNW;
  if (nearR && nearT) return drhNE;
  if (nearL && nearB) return drhSW;
  if (nearR && nearB) return drhSE;
  if (nearT) return drhN;
  if (nearB) return drhS;
  if (nearL) return drhW;
  if (nearR) return drhE;
  return drhNone;
}

// The handle belongs to the range added last. ARange may already be written when false comes back
// for entire rows or columns, so it counts only on true.
bool TGridController::FillHandleSourceRange(TCellRange& ARange) const {
  if (!FAllowFillHandle || FSelectedDrawingIndex >= 0 || !FSelection.HasSelection()) return false;
  ARange = FSelection.GetRangeAt(FSelection.RangeCount() - 1);
  return !TGridSelection::IsEntireRowRange(ARange) && !TGridSelection::IsEntireColumnRange(ARange);
}

bool TGridController::GetFillHandleRect(TGridRect& ARect) const {
  ARect = {};
  TCellRange source;
  const TWorksheet* sheet = ActiveSheet();
  if (!FillHandleSourceRange(source) || !sheet) return false;
  const TGridRect b = GetRangeBounds(source);
  // Written negated so that a NaN size fails as well as a zero or negative one.
  if (!(b.Width() > 0) || !(b.Height() > 0)) return false;
  const TQuadrivonUiTheme* theme = FUiTheme ? FUiTheme : QuadrivonDefaultUiTheme();
  // Half the theme's size plus a 2 px margin on each side: a size of 8 gives h = 6, a square 12 px
  // wide centred on the range's corner.
  const float h = float(theme->FillHandleSize()) * 0.5f + 2.0f;
  const float cx = TGridViewport::SheetRightToLeft(sheet) ? b.Left : b.Right, cy = b.Bottom;
  ARect = TGridRect::Create(cx - h, cy - h, cx + h, cy + h);
  return true;
}

namespace {

// The outline gutter of the row headers, where the row levels' buttons stand.
struct TRowGutter {
  float Left = 0;
  // Zero when the sheet has no gutter to show; the half-open tests on it then match no point.
  float Width = 0;
};

// The gutter lies at the outer side of the row headers. With the headers starting at 500, a header
// width of 60 and a gutter of 20, it starts at 540 in a right-to-left sheet and at 500 otherwise.
TRowGutter RowGutterOf(const TGridViewport& AViewport, const TWorksheet& ASheet) {
  const float rowHeaderLeft = AViewport.RowHeaderLeft(&ASheet);
  const float gutter = float(ASheet.Sizing().OutlineGutterPixels(AViewport.EffectiveDPI()));
  return {TGridViewport::SheetRightToLeft(&ASheet) ? rowHeaderLeft + AViewport.FHeaderWidth - gutter : rowHeaderLeft,
          gutter};
}

// The corner above the row headers: the level buttons, else the box that selects all.
TGridHitTest HitTestCorner(const TGridViewport& AViewport, const TWorksheet& ASheet, float AX, float AY) {
  TGridHitTest hit;
  const int32_t dpi = AViewport.EffectiveDPI();
  // In the band above the column headers a miss returns the default hit; it does not fall through
  // to select-all as a miss in the row gutter does.
  if (AViewport.FColHeaderTop > 0 && AY < AViewport.FColHeaderTop) {
    if (const int32_t level = ColOutlineLevelButtons(AViewport, ASheet, dpi).LevelAt(AX, AY)) {
      hit.Area = haColOutlineLevel;
      // Col carries the outline level here, not a column; ShowColOutlineLevelAt passes it on as a
      // level. Row does the same for haRowOutlineLevel below.
      hit.Col = level;
    }
    return hit;
  }
  const TRowGutter gutter = RowGutterOf(AViewport, ASheet);
  if (AY >= AViewport.FColHeaderTop && AX >= gutter.Left && AX < gutter.Left + gutter.Width) {
    if (const int32_t level = RowOutlineLevelButtons(AViewport, ASheet, dpi).LevelAt(AX, AY)) {
      hit.Area = haRowOutlineLevel;
      hit.Row = level;
      return hit;
    }
  }
  hit.Area = haSelectAll;
  return hit;
}

// The column header band (with the column groups' buttons above it) and the row headers (with
// the row groups' buttons in their gutter); false outside both.
bool HitTestHeaders(const TGridViewport& AViewport, const TWorksheet& ASheet, float AX, float AY, TGridHitTest& AHit) {
  const TRowColSizing& sizing = ASheet.Sizing();
  int32_t first = 0, last = 0;
  if (AY < AViewport.FHeaderHeight) {
    // Set before the area is known. Over the outline band a column without a group leaves Area at
    // its default, yet true is returned, so HitTest looks no further.
    AHit.Col = AViewport.ColAtX(AX, &ASheet);
    if (AViewport.FColHeaderTop > 0 && AY < AViewport.FColHeaderTop) {
      if (sizing.FindColGroupDetails(AHit.Col, first, last)) AHit.Area = haColOutline;
    } else {
      AHit.Area = haColHeader;
    }
    return true;
  }
  if (!AViewport.IsInRowHeaderX(AX, &ASheet)) return false;
  AHit.Row = AViewport.RowAtY(AY, &ASheet);
  const TRowGutter gutter = RowGutterOf(AViewport, ASheet);
  const bool inGutter = gutter.Width > 0 &&
                        (TGridViewport::SheetRightToLeft(&ASheet) ? AX >= gutter.Left && AX < gutter.Left + gutter.Width
                                                                  : AX < gutter.Width);
  // Only the existence of a group matters; first and last are thrown away. A gutter point beside a
  // row without a group counts as the plain row header.
  AHit.Area = inGutter && sizing.FindRowGroupDetails(AHit.Row, first, last) ? haRowOutline : haRowHeader;
  return true;
}

// The drawings, topmost first, with the resize handles of the selected one.
bool HitTestDrawings(const TGridController& AController, const TGridViewport& vp, const TWorksheet& ASheet, float AX,
                     float AY, TGridHitTest& AHit) {
  const int32_t dpi = AController.DrawingPaintDPI();
  const std::vector<int32_t> stack = SheetDrawingStackOrder(&ASheet);
  // Walked from the end of the stacking order, so that of two overlapping drawings the upper one
  // takes the point.
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    const TSheetDrawing* d = ASheet.Drawings().GetItem(*it);
    if (!d || d->Hidden) continue;
    const TGridRect rect = ResolveDrawingRect(d->Anchor, vp, &ASheet);
    // The handles are tried when the selected drawing's turn comes, not ahead of all others: a
    // drawing stacked above it takes the point first.
    if (*it == AController.SelectedDrawingIndex()) {
      AHit.ResizeHandle = TGridController::ResizeHandleAt(rect, AX, AY);
      if (AHit.ResizeHandle != drhNone) {
        AHit.Area = haDrawingResize;
        AHit.DrawingIndex = *it;
        // A handle acts on the drawing as a whole, so no inner chart element is reported.
        AHit.ChartElement = cekChart;
        return true;
      }
    }
    if (HitTestSheetDrawing(d, rect, AX, AY, dpi)) {
      AHit.Area = haDrawing;
      AHit.DrawingIndex = *it;
      AHit.ResizeHandle = drhNone;
      if (d->Kind == sdkChart) {
        TChartLayout layout;
        // The layout is worked out for the rectangle and DPI of this very test, so the elements
        // are looked for where the drawing stands in this pane.
        ComputeChartLayout(d, rect, nullptr, dpi, layout);
        AHit.ChartElement = HitTestChartElement(layout, AX, AY);
      }
      return true;
    }
  }
  AHit.ResizeHandle = drhNone;
  return false;
}

// The slicers, the last first.
bool HitTestSlicers(const TGridController& AController, const TGridViewport& AViewport, const TWorksheet& ASheet,
                    float AX, float AY, TGridHitTest& AHit) {
  const TGridSlicerHooks& hooks = AController.SlicerHooks();
  // Both hooks are needed, one to place a slicer and one to test it; with either unset no slicer
  // can be hit.
  if (!hooks.ResolveRect || !hooks.HitTest) return false;
  const TSheetSlicerList& slicers = ASheet.Slicers();
  for (int32_t i = slicers.Count() - 1; i >= 0; --i) {
    const TSheetSlicer* s = slicers.GetItem(i);
    if (!s) continue;
    // Stays -1 when the hook reports a hit without naming an item.
    int32_t item = -1;
    if (hooks.HitTest(*s, hooks.ResolveRect(*s, AViewport, ASheet), AX, AY, item)) {
      AHit.Area = haSlicer;
      AHit.SlicerIndex = i;
      AHit.SlicerItemIndex = item;
      return true;
    }
  }
  return false;
}

}  // namespace

// In order: the corner, column and row borders, the headers, drawings, slicers, the fill handle,
// and last a cell.
TGridHitTest TGridController::HitTest(float AX, float AY) const {
  TGridHitTest hit;
  const TWorksheet* sheet = ActiveSheet();
  // The untouched default hit is the answer for "nothing here", also with no active sheet.
  if (!sheet || !std::isfinite(AX) || !std::isfinite(AY)) return hit;
  // In a split window, what lies under the point is looked for in the pane there; the bars hold
  // nothing.
  const TGridViewport vp = FViewport.PaneViewAt(AX, AY, sheet);
  // Must come before the headers: HitTestHeaders takes every point above FHeaderHeight for a
  // column and would claim the corner.
  if (AY < vp.FHeaderHeight && vp.IsInRowHeaderX(AX, sheet)) return HitTestCorner(vp, *sheet, AX, AY);
  if (OnSplitBar(vp, *sheet, AX, AY)) return hit;
  // The border zones lie inside the header bands, so they are tried first; otherwise the headers
  // would take every such point.
  if (const int32_t c = ColResizeIn(vp, *sheet, AX, AY); c >= 1) {
    hit.Area = haColResize;
    hit.Col = c;
    return hit;
  }
  if (const int32_t r = RowResizeIn(vp, *sheet, AX, AY); r >= 1) {
    hit.Area = haRowResize;
    hit.Row = r;
    return hit;
  }
  if (HitTestHeaders(vp, *sheet, AX, AY, hit) || HitTestDrawings(*this, vp, *sheet, AX, AY, hit) ||
      HitTestSlicers(*this, vp, *sheet, AX, AY, hit))
    return hit;
  TGridRect handle;
  // GetFillHandleRect knows nothing of the pane under the point, so its rectangle is compared only
  // when that pane is the controller's own.
  const bool activePane = vp.FPanes == FViewport.FPanes;
  if (activePane && GetFillHandleRect(handle) && AX >= handle.Left && AX <= handle.Right && AY >= handle.Top &&
      AY <= handle.Bottom) {
    hit.Area = haFillHandle;
    return hit;
  }
  hit.Area = haCell;
  hit.Col = vp.ColAtX(AX, sheet);
  hit.Row = vp.RowAtY(AY, sheet);
  return hit;
}

// True means the click landed in the selection, which is then kept as it is; false covers hits
// outside it and areas that are neither cell nor header.
bool TGridController::TryRightClickInSelection(const TGridHitTest& AHit) {
  if (!FSelection.HasSelection()) return false;
  switch (AHit.Area) {
    case haCell: {
      int32_t c = AHit.Col, r = AHit.Row;
      // A merged cell is judged by its anchor: a click on C3 in the merge B2:D4 asks whether B2 is
      // selected.
      ResolveMergeAnchor(c, r);
      if (!FSelection.Contains(c, r)) return false;
      // A refused change leaves the active cell where it was, but the click still counts as inside
      // the selection.
      if (AllowActiveCellChange(c, r)) {
        FSelection.SetActivePosition(c, r);
        FNavCol = c;
        FNavRow = r;
      }
      return true;
    }
    case haColHeader:
    case haRowHeader: {
      // A header is represented by its first cell: column 5 by (5, 1), row 7 by (1, 7).
      const int32_t c = AHit.Area == haColHeader ? AHit.Col : 1, r = AHit.Area == haColHeader ? 1 : AHit.Row;
      if (!FSelection.Contains(c, r)) return false;
      FSelection.SetActivePosition(c, r);
      FNavCol = c;
      FNavRow = r;
      return true;
    }
    default: return false;
  }
}

namespace {

// Hit-tests the point again and runs AAction only when the area is the expected one. A false from
// the action also ends here, with the view left alone.
template <class TAction>
bool OutlineAt(TGridController& AController, float AX, float AY, TGridHitArea AArea, TAction AAction) {
  TWorksheet* sheet = AController.ActiveSheet();
  if (!sheet) return false;
  const TGridHitTest hit = AController.HitTest(AX, AY);
  if (hit.Area != AArea) return false;
  if (!AAction(sheet->Sizing(), hit)) return false;
  // Folding can hide the active cell and shorten the sheet below the scroll position, so the
  // active cell is dealt with first, then the scroll, and the selection is shown last.
  AController.EnsureActiveVisible();
  AController.Viewport().ClampScroll(sheet);
  AController.EnsureSelectionVisible();
  return true;
}

}  // namespace

bool TGridController::ToggleRowOutlineAt(float AX, float AY) {
  return OutlineAt(*this, AX, AY, haRowOutline,
                   [](TRowColSizing& S, const TGridHitTest& H) { return S.ToggleRowGroup(H.Row); });
}

// H.Row is the level HitTestCorner stored there, not a row.
bool TGridController::ShowRowOutlineLevelAt(float AX, float AY) {
  return OutlineAt(*this, AX, AY, haRowOutlineLevel,
                   [](TRowColSizing& S, const TGridHitTest& H) { return S.ShowRowOutlineLevel(H.Row); });
}

bool TGridController::ToggleColOutlineAt(float AX, float AY) {
  return OutlineAt(*this, AX, AY, haColOutline,
                   [](TRowColSizing& S, const TGridHitTest& H) { return S.ToggleColGroup(H.Col); });
}

bool TGridController::ShowColOutlineLevelAt(float AX, float AY) {
  return OutlineAt(*this, AX, AY, haColOutlineLevel,
                   [](TRowColSizing& S, const TGridHitTest& H) { return S.ShowColOutlineLevel(H.Col); });
}

}  // namespace Quadrivon
