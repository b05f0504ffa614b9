#include "Quadrivon.Grid.Repaint.hpp"

#include <algorithm>
#include <cmath>

#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.Grid.Selection.hpp"
#include "Quadrivon.Grid.Viewport.hpp"
#include "Quadrivon.UiTheme.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

namespace {

bool HasWholeLines(const TGridSelection& ASelection) {
  for (const TCellRange& r : ASelection.GetAllRanges())
    if (TGridSelection::IsEntireRowRange(r) || TGridSelection::IsEntireColumnRange(r)) return true;
  return false;
}

bool Whole(double AValue) noexcept { return std::isfinite(AValue) && AValue == std::floor(AValue); }

// Collects rectangles cut to the client area, dropping empty ones.
struct TRectList {
  float Width, Height;
  std::vector<TGridRect> Rects;
  void Add(float ALeft, float ATop, float ARight, float ABottom) {
    const TGridRect r = TGridRect::Create(std::max(ALeft, 0.0f), std::max(ATop, 0.0f), std::min(ARight, Width),
                                          std::min(ABottom, Height));
    if (r.Right > r.Left && r.Bottom > r.Top) Rects.push_back(r);
  }
};

}  // namespace

TGridViewOffsets TGridViewOffsets::Of(const TGridViewport& AViewport) noexcept {
  return {AViewport.FScrollX,     AViewport.FScrollY,      AViewport.FHeaderWidth,  AViewport.FHeaderHeight,
          AViewport.FClientWidth, AViewport.FClientHeight, AViewport.EffectiveDPI()};
}

float TGridRepaint::SelectionMargin(const TGridController& AController) noexcept {
  float margin = 6.0f;
  if (const TQuadrivonUiTheme* theme = AController.UiTheme()) {
    if (theme->SelectionBorderWidth() >= 1) margin = std::max(std::ceil(theme->SelectionBorderWidth() / 2.0f), 6.0f);
    if (theme->ActiveCellBorderWidth() >= 1)
      margin = std::max(margin, std::ceil(theme->ActiveCellBorderWidth() / 2.0f) + 2.0f);
  }
  return margin;
}

std::vector<TGridRect> TGridRepaint::SelectionChange(const TGridController& AController,
                                                     const TGridSelection& APrevious) {
  const TGridViewport& vp = AController.Viewport();
  TRectList list{vp.FClientWidth, vp.FClientHeight, {}};
  // A split window shows a selection in every pane.
  if (HasWholeLines(APrevious) || HasWholeLines(AController.Selection()) || vp.HasSplit(AController.ActiveSheet())) {
    list.Add(0, 0, vp.FClientWidth, vp.FClientHeight);
    return list.Rects;
  }
  const float m = SelectionMargin(AController);
  const float rowHeaderLeft = vp.RowHeaderLeft(AController.ActiveSheet());
  for (const TGridSelection* selection : {&APrevious, &AController.Selection()}) {
    if (!selection->HasSelection()) continue;
    const TGridRect b = AController.GetSelectionBounds(selection);
    list.Add(b.Left - m, b.Top - m, b.Right + m, b.Bottom + m);
    // The header captions over and beside the selection are highlighted.
    list.Add(b.Left - m, 0, b.Right + m, vp.FHeaderHeight);
    list.Add(rowHeaderLeft, b.Top - m, rowHeaderLeft + vp.FHeaderWidth, b.Bottom + m);
  }
  return list.Rects;
}

TGridScrollMove TGridRepaint::ScrollChange(const TGridController& AController, const TGridViewOffsets& ABefore) {
  TGridScrollMove move;
  const TGridViewport& vp = AController.Viewport();
  const TWorksheet* sheet = AController.ActiveSheet();
  const TGridViewOffsets now = TGridViewOffsets::Of(vp);
  // The panes of a split window scroll apart, and a chart sheet's chart fills the view whatever
  // the offsets: the picture is painted again.
  if (!sheet || sheet->IsChartSheet() || vp.HasSplit(sheet) || now.HeaderWidth != ABefore.HeaderWidth ||
      now.HeaderHeight != ABefore.HeaderHeight || now.ClientWidth != ABefore.ClientWidth ||
      now.ClientHeight != ABefore.ClientHeight || now.DPI != ABefore.DPI)
    return move;
  const bool vertical = now.ScrollY != ABefore.ScrollY, horizontal = now.ScrollX != ABefore.ScrollX;
  if (vertical == horizontal) return move;  // both, or neither
  const double before = vertical ? ABefore.ScrollY : ABefore.ScrollX, after = vertical ? now.ScrollY : now.ScrollX;
  const double width = std::floor(vp.FClientWidth), height = std::floor(vp.FClientHeight);
  if (!Whole(before) || !Whole(after) || width <= 0 || height <= 0) return move;
  const double delta = after - before;
  const bool rtl = TGridViewport::SheetRightToLeft(sheet);
  // The scrolled pane along the axis of the scroll: below the header and the frozen rows, across
  // the whole width; or beside the row header and the frozen columns, down the whole height.
  double lo = 0, hi = 0;
  if (vertical) {
    lo = vp.GetSplitY(sheet);
    hi = height;
  } else if (rtl) {
    lo = vp.DataLeft(sheet);
    hi = vp.GetSplitX(sheet);
  } else {
    lo = vp.GetSplitX(sheet);
    hi = std::min<double>(width, vp.DataRight(sheet));
  }
  if (!Whole(lo) || !Whole(hi) || std::fabs(delta) >= hi - lo) return move;
  // The picture moves against the scroll, except along a right-to-left sheet's columns.
  const int32_t d = static_cast<int32_t>(!vertical && rtl ? delta : -delta);
  move.Moves = true;
  const float flo = static_cast<float>(lo), fhi = static_cast<float>(hi);
  move.Area = vertical ? TGridRect::Create(0, flo, static_cast<float>(width), fhi)
                       : TGridRect::Create(flo, 0, fhi, static_cast<float>(height));
  move.Dx = vertical ? 0 : d;
  move.Dy = vertical ? d : 0;
  TRectList list{vp.FClientWidth, vp.FClientHeight, {}};
  const float m = SelectionMargin(AController);
  auto band = [&](float AFrom, float ATo) {
    if (vertical) list.Add(0, AFrom, vp.FClientWidth, ATo);
    else list.Add(AFrom, 0, ATo, vp.FClientHeight);
  };
  // The uncovered band, and the selection frame that may reach over its edge.
  const float fd = static_cast<float>(d);
  if (d < 0) band(fhi + fd - m, fhi);
  else band(flo, flo + fd + m);
  // The whole lines the pane's edges and the band's inner edge cut, with the margin.
  auto line = [&](float AAt) {
    float from = 0, to = 0;
    if (vertical) {
      const int32_t row = vp.RowAtY(AAt, sheet);
      from = vp.GetRowTop(row, sheet);
      to = from + static_cast<float>(vp.GetRowHeight(row, sheet));
    } else {
      const int32_t col = vp.ColAtX(AAt, sheet);
      from = vp.GetColLeft(col, sheet);
      to = from + static_cast<float>(vp.GetColWidth(col, sheet));
    }
    band(std::max(from, flo) - m, std::min(to, fhi) + m);
  };
  line(flo);
  line(fhi - 1);
  line(d < 0 ? fhi + fd - 1 : flo + fd);
  move.Repaint = std::move(list.Rects);
  return move;
}

}  // namespace Quadrivon
