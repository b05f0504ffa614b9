// What lies under a point of the grid area, and the outline operations that act on a hit.

#include <algorithm>
#include <cmath>

#include "Quadrivon.Grid.ChartPaint.hpp"
#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.Grid.DrawingPaint.hpp"
#include "Quadrivon.UiTheme.hpp"
#include "Quadrivon.Workbook.hpp"

namespace Quadrivon {

namespace {

constexpr float ResizeTolerancePx = 5.0f;
constexpr float HandleTolerancePx = 8.0f;

int32_t LevelAt(float AOffset, float ABand, int32_t ACount) {
  const double level = std::floor(double(AOffset) / ABand) + 1;
  return static_cast<int32_t>(std::clamp(level, 1.0, double(ACount)));
}

}  // namespace

int32_t TGridController::ColResizeAt(float AX, float AY) const {
  const TWorksheet* sheet = ActiveSheet();
  if (!sheet || !std::isfinite(AX) || !std::isfinite(AY)) return 0;
  if (!(AY >= FViewport.FColHeaderTop && AY < FViewport.FHeaderHeight) || FViewport.IsInRowHeaderX(AX, sheet)) return 0;
  const bool rtl = TGridViewport::SheetRightToLeft(sheet);
  const int32_t c = FViewport.ColAtX(AX, sheet);
  for (int32_t i = std::max(1, c - 1); i <= c; ++i) {
    const float left = FViewport.GetColLeft(i, sheet);
    if (std::fabs(AX - (left + float(FViewport.GetColWidth(i, sheet)))) <= ResizeTolerancePx) return i;
    if (rtl && std::fabs(AX - left) <= ResizeTolerancePx) return i;
  }
  return 0;
}

int32_t TGridController::RowResizeAt(float AX, float AY) const {
  const TWorksheet* sheet = ActiveSheet();
  if (!sheet || !std::isfinite(AX) || !std::isfinite(AY)) return 0;
  if (!FViewport.IsInRowHeaderX(AX, sheet) || AY < FViewport.FHeaderHeight) return 0;
  const int32_t r = FViewport.RowAtY(AY, sheet);
  for (int32_t i = std::max(1, r - 1); i <= r; ++i)
    if (std::fabs(AY - (FViewport.GetRowTop(i, sheet) + float(FViewport.GetRowHeight(i, sheet)))) <= ResizeTolerancePx)
      return i;
  return 0;
}

TDrawingResizeHandle TGridController::ResizeHandleAt(const TGridRect& ARect, float AX, float AY) noexcept {
  const float t = HandleTolerancePx;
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
  if (!(b.Width() > 0) || !(b.Height() > 0)) return false;
  const TQuadrivonUiTheme* theme = FUiTheme ? FUiTheme : QuadrivonDefaultUiTheme();
  const float h = float(theme->FillHandleSize()) * 0.5f + 2.0f;
  const float cx = TGridViewport::SheetRightToLeft(sheet) ? b.Left : b.Right, cy = b.Bottom;
  ARect = TGridRect::Create(cx - h, cy - h, cx + h, cy + h);
  return true;
}

TGridHitTest TGridController::HitTest(float AX, float AY) const {
  TGridHitTest hit;
  const TWorksheet* sheet = ActiveSheet();
  if (!sheet || !std::isfinite(AX) || !std::isfinite(AY)) return hit;
  const TGridViewport& vp = FViewport;
  const TRowColSizing& sizing = sheet->Sizing();
  const int32_t dpi = vp.EffectiveDPI();
  const bool rtl = TGridViewport::SheetRightToLeft(sheet);
  const float rowHeaderLeft = vp.RowHeaderLeft(sheet);
  const float gutter = float(sizing.OutlineGutterPixels(dpi));
  const float gutterLeft = rtl ? rowHeaderLeft + vp.FHeaderWidth - gutter : rowHeaderLeft;
  const bool inRowHeader = vp.IsInRowHeaderX(AX, sheet);

  // 1. the top-left corner
  if (AY < vp.FHeaderHeight && inRowHeader) {
    if (vp.FColHeaderTop > 0 && AY < vp.FColHeaderTop) {
      const int32_t n = sizing.OutlineColLevelButtonCount();
      if (n > 0) {
        const float band = vp.FColHeaderTop / float(n);
        const float radius = std::max(5.0f, std::min(std::min(band, vp.FHeaderWidth - gutter) * 0.42f,
                                                      float(TRowColSizing::OutlineLevelPitch(dpi)) * 0.45f));
        const float cx = rtl ? rowHeaderLeft + (vp.FHeaderWidth - gutter) * 0.5f
                             : rowHeaderLeft + gutter + (vp.FHeaderWidth - gutter) * 0.5f;
        const int32_t level = LevelAt(AY, band, n);
        const float cy = (float(level) - 0.5f) * band;
        if (std::fabs(AX - cx) <= radius + 2 && std::fabs(AY - cy) <= radius + 2) {
          hit.Area = haColOutlineLevel;
          hit.Col = level;
        }
      }
      return hit;
    }
    const int32_t n = sizing.OutlineLevelButtonCount();
    if (gutter > 0 && n >= 1 && AY >= vp.FColHeaderTop && AX >= gutterLeft && AX < gutterLeft + gutter) {
      const float band = gutter / float(n);
      const float radius = std::max(5.0f, std::min(band, vp.FHeaderHeight - vp.FColHeaderTop - 4) * 0.42f);
      const float cy = vp.FColHeaderTop + (vp.FHeaderHeight - vp.FColHeaderTop) * 0.5f;
      const float offset = rtl ? gutterLeft + gutter - AX : AX - gutterLeft;
      const int32_t level = LevelAt(offset, band, n);
      const float cx = rtl ? gutterLeft + gutter - (float(level) - 0.5f) * band : gutterLeft + (float(level) - 0.5f) * band;
      if (std::fabs(AX - cx) <= radius + 2 && std::fabs(AY - cy) <= radius + 2) {
        hit.Area = haRowOutlineLevel;
        hit.Row = level;
        return hit;
      }
    }
    hit.Area = haSelectAll;
    return hit;
  }
  // 2, 3. column and row borders
  if (const int32_t c = ColResizeAt(AX, AY); c >= 1) {
    hit.Area = haColResize;
    hit.Col = c;
    return hit;
  }
  if (const int32_t r = RowResizeAt(AX, AY); r >= 1) {
    hit.Area = haRowResize;
    hit.Row = r;
    return hit;
  }
  // 4. the column header band
  if (AY < vp.FHeaderHeight) {
    hit.Col = vp.ColAtX(AX, sheet);
    if (vp.FColHeaderTop > 0 && AY < vp.FColHeaderTop) {
      int32_t first = 0, last = 0;
      if (sizing.FindColGroupDetails(hit.Col, first, last)) hit.Area = haColOutline;
    } else {
      hit.Area = haColHeader;
    }
    return hit;
  }
  // 5. the row header
  if (inRowHeader) {
    hit.Row = vp.RowAtY(AY, sheet);
    const bool inGutter = gutter > 0 && (rtl ? AX >= gutterLeft && AX < gutterLeft + gutter : AX < gutter);
    int32_t first = 0, last = 0;
    hit.Area = inGutter && sizing.FindRowGroupDetails(hit.Row, first, last) ? haRowOutline : haRowHeader;
    return hit;
  }
  // 6. drawings, topmost first
  const std::vector<int32_t> stack = SheetDrawingStackOrder(sheet);
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    const TSheetDrawing* d = sheet->Drawings().GetItem(*it);
    if (!d || d->Hidden) continue;
    const TGridRect rect = ResolveDrawingRect(d->Anchor, vp, sheet);
    if (*it == FSelectedDrawingIndex) {
      hit.ResizeHandle = ResizeHandleAt(rect, AX, AY);
      if (hit.ResizeHandle != drhNone) {
        hit.Area = haDrawingResize;
        hit.DrawingIndex = *it;
        hit.ChartElement = cekChart;
        return hit;
      }
    }
    if (HitTestSheetDrawing(d, rect, AX, AY, DrawingPaintDPI())) {
      hit.Area = haDrawing;
      hit.DrawingIndex = *it;
      hit.ResizeHandle = drhNone;
      if (d->Kind == sdkChart) {
        TChartLayout layout;
        ComputeChartLayout(d, rect, nullptr, DrawingPaintDPI(), layout);
        hit.ChartElement = HitTestChartElement(layout, AX, AY);
      }
      return hit;
    }
  }
  hit.ResizeHandle = drhNone;
  // 7. slicers, last first
  if (FSlicerHooks.ResolveRect && FSlicerHooks.HitTest) {
    const TSheetSlicerList& slicers = sheet->Slicers();
    for (int32_t i = slicers.Count() - 1; i >= 0; --i) {
      const TSheetSlicer* s = slicers.GetItem(i);
      if (!s) continue;
      int32_t item = -1;
      if (FSlicerHooks.HitTest(*s, FSlicerHooks.ResolveRect(*s, vp, *sheet), AX, AY, item)) {
        hit.Area = haSlicer;
        hit.SlicerIndex = i;
        hit.SlicerItemIndex = item;
        return hit;
      }
    }
  }
  // 8. the fill handle
  TGridRect handle;
  if (GetFillHandleRect(handle) && AX >= handle.Left && AX <= handle.Right && AY >= handle.Top && AY <= handle.Bottom) {
    hit.Area = haFillHandle;
    return hit;
  }
  // 9. a cell
  hit.Area = haCell;
  hit.Col = vp.ColAtX(AX, sheet);
  hit.Row = vp.RowAtY(AY, sheet);
  return hit;
}

bool TGridController::TryRightClickInSelection(const TGridHitTest& AHit) {
  if (!FSelection.HasSelection()) return false;
  switch (AHit.Area) {
    case haCell: {
      int32_t c = AHit.Col, r = AHit.Row;
      ResolveMergeAnchor(c, r);
      if (!FSelection.Contains(c, r)) return false;
      if (AllowActiveCellChange(c, r)) {
        FSelection.SetActivePosition(c, r);
        FNavCol = c;
        FNavRow = r;
      }
      return true;
    }
    case haColHeader:
    case haRowHeader: {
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

template <class TAction>
bool OutlineAt(TGridController& AController, float AX, float AY, TGridHitArea AArea, TAction AAction) {
  TWorksheet* sheet = AController.ActiveSheet();
  if (!sheet) return false;
  const TGridHitTest hit = AController.HitTest(AX, AY);
  if (hit.Area != AArea) return false;
  if (!AAction(sheet->Sizing(), hit)) return false;
  AController.EnsureActiveVisible();
  AController.Viewport().ClampScroll(sheet);
  AController.EnsureSelectionVisible();
  return true;
}

}  // namespace

bool TGridController::ToggleRowOutlineAt(float AX, float AY) {
  return OutlineAt(*this, AX, AY, haRowOutline, [](TRowColSizing& S, const TGridHitTest& H) { return S.ToggleRowGroup(H.Row); });
}

bool TGridController::ShowRowOutlineLevelAt(float AX, float AY) {
  return OutlineAt(*this, AX, AY, haRowOutlineLevel,
                   [](TRowColSizing& S, const TGridHitTest& H) { return S.ShowRowOutlineLevel(H.Row); });
}

bool TGridController::ToggleColOutlineAt(float AX, float AY) {
  return OutlineAt(*this, AX, AY, haColOutline, [](TRowColSizing& S, const TGridHitTest& H) { return S.ToggleColGroup(H.Col); });
}

bool TGridController::ShowColOutlineLevelAt(float AX, float AY) {
  return OutlineAt(*this, AX, AY, haColOutlineLevel,
                   [](TRowColSizing& S, const TGridHitTest& H) { return S.ShowColOutlineLevel(H.Col); });
}

}  // namespace Quadrivon
