// What the screen pass paints over the cells: selection tints and frames, the fill handle, the
// point-mode range, the handles of a selected drawing; and the frame of the grid: the corner box,
// the column and row headers with their highlights and the outline gutters.
#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_set>

#include "Quadrivon.Grid.ChartPaint.hpp"
#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.Grid.DrawingPaint.hpp"
#include "Quadrivon.Grid.OutlineButtons.hpp"
#include "Quadrivon.Grid.SheetRendererParts.hpp"
#include "Quadrivon.Grid.SlicerPaint.hpp"
#include "Quadrivon.Slicer.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.UiTheme.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

namespace {

// Black at alpha 40 of 255 darkens what lies below by about 16 per cent, so a white channel of 255
// ends near 215. The tint is blended over cells already painted, so anything meant to look
// untinted has to be painted again after it.
constexpr uint32_t SelectionTint = 0x000000;
constexpr uint8_t SelectionTintAlpha = 40;
constexpr uint32_t FillHandleColor = 0x2E4921;
constexpr uint32_t HandleColor = 0xC65A00;
constexpr uint32_t White = 0xFFFFFF;
constexpr uint32_t Black = 0x000000;

// The controller may have no theme, and then the default one is used. The result is a reference
// that THeaderContext keeps for a whole header paint, so the theme must not be replaced while
// painting.
const TQuadrivonUiTheme& ThemeOf(const TCellPaintContext& AContext) {
  const TQuadrivonUiTheme* theme = AContext.Controller.UiTheme();
  return theme ? *theme : *QuadrivonDefaultUiTheme();
}

// Rectangles that do not overlap give a reversed one, with Left above Right or Top above Bottom.
// Callers therefore test the result with OverlayHasArea before they paint or clip with it.
TGridRect OverlayIntersect(const TGridRect& A, const TGridRect& B) noexcept {
  return TGridRect::Create(std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right),
                           std::min(A.Bottom, B.Bottom));
}

// Strict comparisons, so a rectangle of zero width or height and a reversed one from
// OverlayIntersect both count as empty.
bool OverlayHasArea(const TGridRect& R) noexcept { return R.Right > R.Left && R.Bottom > R.Top; }

// Both ends are inclusive and the range must be normalised: one with StartCol above EndCol would
// contain nothing.
bool RangeContains(const TCellRange& R, int32_t ACol, int32_t ARow) noexcept {
  return ACol >= R.StartCol && ACol <= R.EndCol && ARow >= R.StartRow && ARow <= R.EndRow;
}

void PaintFillHandle(const TCellPaintContext& AContext, const TGridRect& R) {
  IGridCanvas* c = AContext.Canvas;
  const float size = CanvasDevicePx(c, 7.0f);
  const float halo = CanvasDevicePx(c, 1.0f);
  const float cx = AContext.Pane.RightToLeft ? R.Left : R.Right;
  const TGridRect square = TGridRect::Create(cx - size / 2, R.Bottom - size / 2, cx + size / 2, R.Bottom + size / 2);
  if (!square.Intersects(AContext.Clip)) return;
  // The white halo goes first as one larger block, and the coloured square then covers all but its
  // rim.
  c->FillRect(square.Left - halo, square.Top - halo, square.Right + halo, square.Bottom + halo, White);
  c->FillRect(square.Left, square.Top, square.Right, square.Bottom, FillHandleColor);
}

// Text that overflows across a tinted range is put back on top, untinted.
void RepaintSelectionOverflowText(const TCellPaintContext& AContext, const TCellRange& ARange,
                                  const TGridRect& ABounds) {
  const TWorksheet& sheet = AContext.Sheet;
  const TGridController& ctl = AContext.Controller;
  const TVisibleRange visible = ctl.GetVisibleRange();
  const TGridPaneGeometry& g = AContext.Pane;
  std::vector<int32_t> rows;
  // The limit of 4096 counts the rows of both calls together, so a huge range cannot make the
  // repaint collect rows without bound.
  auto addRows = [&](int32_t AFrom, int32_t ATo) {
    for (int32_t r = std::max(1, AFrom); r <= ATo && rows.size() < 4096; ++r) rows.push_back(r);
  };
  // Frozen rows stay in view whatever the scroll position, so they are added apart from the
  // scrolled ones. With 2 frozen rows, a range of rows 1 to 50 and rows 20 to 40 in view, this
  // gives 1, 2 and 20 to 40. Starting the second part at FrozenRows + 1 keeps a row from being
  // added twice.
  if (g.FrozenRows <= 0) {
    addRows(std::max(ARange.StartRow, visible.StartRow), std::min(ARange.EndRow, visible.EndRow));
  } else {
    addRows(ARange.StartRow, std::min(ARange.EndRow, g.FrozenRows));
    addRows(std::max({ARange.StartRow, visible.StartRow, g.FrozenRows + 1}), std::min(ARange.EndRow, visible.EndRow));
  }
  // The walk to the right ends 8 columns past the last used one, or at MaxColumns. The sum is made
  // in 64 bits so that it cannot overflow before the limit applies.
  const int32_t lastWalk = static_cast<int32_t>(std::min<int64_t>(int64_t(sheet.UsedMaxCol()) + 8, MaxColumns));
  for (const int32_t row : rows) {
    const TGridRect rowBounds = ctl.GetRangeBounds(TCellRange{ARange.StartCol, row, ARange.EndCol, row});
    // The part of this row that lies in the range, the clip and the tinted rectangle. Every
    // repaint below is cut to it, so nothing outside the tint is painted a second time.
    const TGridRect strip = OverlayIntersect(OverlayIntersect(rowBounds, AContext.Clip), ABounds);
    if (!OverlayHasArea(strip)) continue;
    auto repaint = [&](int32_t ACol) -> bool {  // true when the column stops overflow
      int32_t col = ACol, r = row;
      const TCellAddress address = TCellAddress::Create(col, r);
      const std::u16string text = sheet.GetDisplayText(address, AContext.Styles);
      const bool merged = sheet.Merges().FindContaining(col, r) >= 0;
      // An empty cell lets text from further away pass over it, so the walk goes on; an empty cell
      // inside a merge stops it.
      if (text.empty()) return merged;
      const TCellFormat format = sheet.ResolveFormat(address, AContext.Styles);
      const TCell cell = sheet.GetCell(address);
      // Text centred across empty cells is put back like overflow, centred over its whole run.
      const bool across = format.Alignment.Horizontal == haCenterContinuous;
      // Wrapped or shrunk text, merged cells, cells that are no overflow candidates and overflow
      // that resolves to centred are not put back. They still hold text, so they end the walk.
      // Text centred across is let past the shrink and overflow tests, but not past wrapping or a
      // merge.
      if (format.Alignment.WrapText || (format.Alignment.ShrinkToFit && !across) || merged ||
          (!across && (!IsOverflowCandidate(cell) || ResolveOverflowAlign(format, text, false) == haCenter)))
        return true;
      const TGridRect cellRect = AContext.Clamp(ctl.GetMergedCellRect(col, r), col, r);
      TCellPaintInfo info{col, r, 1, 1, ctl.GetMergedCellRect(col, r), false, false};
      TGridRect over, layout;
      // CellTextRect fills both rectangles: over is the area the text covers and layout the one
      // that text centred across is laid out in.
      if (!CellTextRect(AContext, info, format, cell, text, over, &layout)) return true;
      TGridRect clip = OverlayIntersect(strip, over);
      // The side on which the text reaches further past its cell is kept, from the cell's edge
      // outwards, so the cell's own area stays tinted. For a cell at 100 to 150 and text at 100 to
      // 230, 80 is more than 0 and the clip starts at 150. Text that stays within its cell takes
      // the other branch, which leaves no width, and the next test returns.
      if (over.Right - cellRect.Right > cellRect.Left - over.Left) clip.Left = std::max(clip.Left, cellRect.Right);
      else clip.Right = std::min(clip.Right, cellRect.Left);
      if (!OverlayHasArea(clip)) return true;
      IGridCanvas* c = AContext.Canvas;
      c->PushClip(clip.Left, clip.Top, clip.Right, clip.Bottom);
      // The destructor pops the clip on each way out of the lambda, including an exception from
      // the painting below, so pushes and pops stay balanced.
      struct TPop {
        IGridCanvas* C;
        ~TPop() { C->PopClip(); }
      } pop{c};
      // The background comes before the text: it has to cover the tint and the tinted copy of the
      // text, and would hide the fresh text if it came later.
      PaintOverflowBackground(AContext, format, col, r, 1, cellRect, over, across ? &layout : nullptr);
      // For the cell being edited only the background is put back; its stored text is left out.
      if (!(ctl.IsEditing() && ctl.EditCol() == col && ctl.EditRow() == r))
        PaintCellText(c, sheet, AContext.Workbook, col, r, format, across ? layout : over, AContext.DPI);
      return true;
    };
    // The cells in view within the range are all visited, whatever repaint returns. Then the walk
    // goes outwards on both sides to find text that flows in from outside, up to the first cell
    // that stops it. For a range starting at column 4 with column 3 empty and long text in column
    // 2, it passes 3, repaints from 2 and ends there.
    const int32_t first = std::max(ARange.StartCol, visible.StartCol);
    const int32_t last = std::min(ARange.EndCol, visible.EndCol);
    for (int32_t col = first; col <= last; ++col) repaint(col);
    for (int32_t col = first - 1; col >= 1 && !repaint(col); --col) {
    }
    for (int32_t col = last + 1; col <= lastWalk && !repaint(col); ++col) {
    }
  }
}

// Paints one range in layers: tint, untinted active cell, overflow text, frame, active cell's
// frame, fill handle. The order matters, as each layer would otherwise be covered or tinted by
// another. The point-mode range passes false for ARepaintActive and AFillHandle, so it keeps its
// tint throughout and has no handle.
void PaintSelectionRange(const TCellPaintContext& AContext, const TCellRange& ARange, int32_t AActiveCol,
                         int32_t AActiveRow, bool ARepaintActive, bool AFillHandle) {
  const TGridController& ctl = AContext.Controller;
  const TGridPaneGeometry& g = AContext.Pane;
  const TCellRange range = ARange.Normalize();
  TGridRect R = g.ClampToDataArea(ctl.GetRangeBounds(range));
  // A range wholly in the scrolled rows must not reach above the split, and one wholly in the
  // frozen rows must not reach below it. With 2 frozen rows, rows 5 to 9 get their top limited and
  // rows 1 to 2 their bottom, while rows 1 to 9 span both panes and keep both edges.
  if (g.FrozenRows > 0) {
    if (range.StartRow > g.FrozenRows) R.Top = std::max(R.Top, g.SplitY);
    if (range.EndRow <= g.FrozenRows) R.Bottom = std::min(R.Bottom, g.SplitY);
  }
  if (g.FrozenCols > 0) {
    const bool startsScrolled = range.StartCol > g.FrozenCols;
    const bool endsFrozen = range.EndCol <= g.FrozenCols;
    // On a right-to-left sheet the frozen columns stand at the right, so the same two cases limit
    // the opposite edges.
    if (!g.RightToLeft) {
      if (startsScrolled) R.Left = std::max(R.Left, g.SplitX);
      if (endsFrozen) R.Right = std::min(R.Right, g.SplitX);
    } else {
      if (startsScrolled) R.Right = std::min(R.Right, g.SplitX);
      if (endsFrozen) R.Left = std::max(R.Left, g.SplitX);
    }
  }
  if (!GridRectPaintable(R, AContext.Clip)) return;
  R = OverlayIntersect(R, AContext.Clip);
  if (!OverlayHasArea(R)) return;
  IGridCanvas* c = AContext.Canvas;
  const TQuadrivonUiTheme& theme = ThemeOf(AContext);
  // A range of one cell gets the frame only, without tint or repaint.
  const bool multi = range.StartCol != range.EndCol || range.StartRow != range.EndRow;
  const bool activeInside = RangeContains(range, AActiveCol, AActiveRow);
  if (multi) {
    c->FillRectAlpha(R.Left, R.Top, R.Right, R.Bottom, SelectionTint, SelectionTintAlpha);
    // The tint has covered the active cell as well, so the cell is painted again on top to stand
    // out. This must come before the frame, which the cell's background could otherwise cover.
    if (ARepaintActive && activeInside) PaintSingleCell(AContext, AActiveCol, AActiveRow);
    RepaintSelectionOverflowText(AContext, range, R);
  }
  // A theme width below 1 counts as not set and gives 2.
  const float borderWidth = theme.SelectionBorderWidth() < 1 ? 2.0f : theme.SelectionBorderWidth();
  c->DrawRect(R.Left, R.Top, R.Right, R.Bottom, theme.SelectionBorder(), borderWidth);
  // The second frame marks the active cell inside a larger range. It is left out for a single
  // cell, where the selection's frame already surrounds it, and for a theme width below 1.
  if (multi && theme.ActiveCellBorderWidth() >= 1 && activeInside) {
    const TGridRect a = AContext.Clamp(ctl.GetMergedCellRect(AActiveCol, AActiveRow), AActiveCol, AActiveRow);
    if (GridRectPaintable(a, AContext.Clip))
      c->DrawRect(a.Left, a.Top, a.Right, a.Bottom, theme.ActiveCellBorder(), theme.ActiveCellBorderWidth());
  }
  if (AFillHandle) PaintFillHandle(AContext, R);
}

// The eight handles go clockwise from the top-left corner, each a white 7 by 7 square with an
// outline, centred on a corner or the middle of a side. For a rectangle of 100 by 50 at the origin
// the second is centred on 50, 0 and the fourth on 100, 25. They are painted after the frame so
// that they cover its line.
void PaintDrawingHandles(IGridCanvas* ACanvas, const TGridRect& D) {
  ACanvas->DrawRect(D.Left, D.Top, D.Right, D.Bottom, HandleColor, 2);
  const float mx = (D.Left + D.Right) / 2, my = (D.Top + D.Bottom) / 2;
  const float xs[8] = {D.Left, mx, D.Right, D.Right, D.Right, mx, D.Left, D.Left};
  const float ys[8] = {D.Top, D.Top, D.Top, my, D.Bottom, D.Bottom, D.Bottom, my};
  for (int i = 0; i < 8; ++i) {
    ACanvas->FillRect(xs[i] - 3.5f, ys[i] - 3.5f, xs[i] + 3.5f, ys[i] + 3.5f, White);
    ACanvas->DrawRect(xs[i] - 3.5f, ys[i] - 3.5f, xs[i] + 3.5f, ys[i] + 3.5f, HandleColor, 1);
  }
}

}  // namespace

// A selected drawing takes the place of the cell selection: the ranges are painted only while its
// index is negative. The point-mode range does not depend on that. The drawing's handles come last
// and so lie on top.
void PaintSelectionOverlays(const TCellPaintContext& AContext) {
  TGridController& ctl = AContext.Controller;
  const TGridSelection& sel = ctl.Selection();
  const int32_t drawingIndex = ctl.SelectedDrawingIndex();
  if (drawingIndex < 0 && sel.HasSelection()) {
    const std::vector<TCellRange> ranges = sel.GetAllRanges();
    for (size_t i = 0; i < ranges.size(); ++i) {
      // Only one range carries the fill handle: the pending range if there is one, else the last
      // of the list.
      const bool last = i + 1 == ranges.size();
      PaintSelectionRange(AContext, ranges[i], sel.ActiveCol(), sel.ActiveRow(), true,
                          last && ctl.AllowFillHandle() && !sel.HasPendingRange());
    }
    if (sel.HasPendingRange())
      PaintSelectionRange(AContext, sel.GetPendingRange(), sel.ActiveCol(), sel.ActiveRow(), true,
                          ctl.AllowFillHandle());
  }
  // The range being pointed at while a formula is edited is measured against the edit cell, not
  // the selection's active cell. Its own frame is drawn after PaintSelectionRange so that its
  // colour lies over the theme's.
  if (ctl.IsPointMode()) {
    const TCellRange point =
        TCellRange{ctl.PointStartCol(), ctl.PointStartRow(), ctl.PointEndCol(), ctl.PointEndRow()}.Normalize();
    PaintSelectionRange(AContext, point, ctl.EditCol(), ctl.EditRow(), false, false);
    const TGridRect b = AContext.Pane.ClampToDataArea(ctl.GetRangeBounds(point));
    AContext.Canvas->DrawRect(b.Left, b.Top, b.Right, b.Bottom, 0xC07000, 2);
  }
  const TSheetDrawing* drawing = AContext.Sheet.Drawings().GetItem(drawingIndex);
  if (drawing && !drawing->Hidden) {
    const TGridRect d = ResolveDrawingRect(drawing->Anchor, ctl.Viewport(), &AContext.Sheet);
    PaintDrawingHandles(AContext.Canvas, d);
    // The handles already mark the chart as a whole, so cekChart needs nothing more. For a part of
    // the chart the layout is computed anew from the same rectangle the handles use, so that the
    // marking fits it.
    const TChartElementKind element = ctl.SelectedChartElement();
    if (drawing->Kind == sdkChart && element != cekNone && element != cekChart) {
      TChartLayout layout;
      ComputeChartLayout(drawing, d, AContext.Canvas, AContext.DPI, layout);
      PaintChartElementChrome(AContext.Canvas, layout, element, ctl.UiTheme());
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Headers

namespace {

// What the header painters share during one PaintHeaders call. It holds references to the paint
// context and the theme, so it must not outlive them. Ranges stays empty when printing, which
// leaves all headers unhighlighted.
struct THeaderContext {
  const TCellPaintContext& P;
  const TQuadrivonUiTheme& Theme;
  std::u16string FontName;
  float FontSize;
  std::vector<TCellRange> Ranges;  // the selection's ranges and the normalised pending range
  bool AnyRange = false;
};

// With AEntire only ranges that span whole columns count; without it any range touching the column
// does. PaintColumnHeader asks both to tell its two highlight colours apart. The ranges must be
// normalised, as the ends are compared in order.
bool CoversColumn(const THeaderContext& H, int32_t ACol, bool AEntire) {
  for (const TCellRange& r : H.Ranges)
    if (ACol >= r.StartCol && ACol <= r.EndCol && (!AEntire || TGridSelection::IsEntireColumnRange(r))) return true;
  return false;
}

// The counterpart of CoversColumn for rows, where AEntire asks for ranges that span whole rows.
bool CoversRow(const THeaderContext& H, int32_t ARow, bool AEntire) {
  for (const TCellRange& r : H.Ranges)
    if (ARow >= r.StartRow && ARow <= r.EndRow && (!AEntire || TGridSelection::IsEntireRowRange(r))) return true;
  return false;
}

// The label is a single character made from the digit zero, so levels above 9 show 9; without the
// limit, level 10 would show a colon.
void LevelButton(const THeaderContext& H, float ACX, float ACY, float AHalf, int32_t ALevel) {
  IGridCanvas* c = H.P.Canvas;
  const float l = ACX - AHalf, t = ACY - AHalf, r = ACX + AHalf, b = ACY + AHalf;
  c->FillRect(l, t, r, b, H.Theme.GroupButtonFace());
  c->DrawRect(l, t, r, b, H.Theme.GroupButtonBorder(), 1);
  c->DrawText(std::u16string(1, static_cast<char16_t>(u'0' + std::min(ALevel, 9))), l, t, r, b, Black, H.FontName, 8,
              false, false, 1, 1, false, 0, false, 255);
}

// The horizontal stroke is always drawn, and the vertical one turns the minus into a plus for a
// collapsed group. Both stay 0.55 of the half size away from the border: with a half of 6 they
// start 3.3 inside and are 5.4 long.
void GroupButton(const THeaderContext& H, float ACX, float ACY, float AHalf, bool ACollapsed) {
  IGridCanvas* c = H.P.Canvas;
  const float l = ACX - AHalf, t = ACY - AHalf, r = ACX + AHalf, b = ACY + AHalf;
  c->FillRect(l, t, r, b, H.Theme.GroupButtonFace());
  c->DrawRect(l, t, r, b, H.Theme.GroupButtonBorder(), 1);
  c->DrawLine(l + 0.55f * AHalf, ACY, r - 0.55f * AHalf, ACY, Black, 1);
  if (ACollapsed) c->DrawLine(ACX, t + 0.55f * AHalf, ACX, b - 0.55f * AHalf, Black, 1);
}

// Works in two passes: the visible rows are searched for the summary rows whose groups touch them,
// then each group is drawn once with its line, tick and button. A summary row scrolled out of view
// is found through its details, so its line still shows beside them.
void PaintRowGroups(const THeaderContext& H, const TVisibleRange& AVisible, float AGutterLeft, float AGutterRight) {
  const TCellPaintContext& P = H.P;
  const TWorksheet& sheet = P.Sheet;
  const TRowColSizing& sizing = sheet.Sizing();
  const TGridViewport& vp = P.Controller.Viewport();
  const TGridPaneGeometry& g = P.Pane;
  std::vector<int32_t> summaries;
  std::unordered_set<int32_t> seen;
  auto add = [&](int32_t ARow) {
    if (seen.insert(ARow).second) summaries.push_back(ARow);
  };
  int32_t first = 0, last = 0;
  for (int32_t row = std::max(1, AVisible.StartRow); row <= AVisible.EndRow; ++row) {
    if (vp.GetRowHeight(row, &sheet) <= 0) continue;
    if (sizing.FindRowGroupDetails(row, first, last)) add(row);
    if (sizing.GetRowOutlineLevel(row) > 0) {
      int32_t s = row;
      // Climbs from a detail row through the summaries of its enclosing groups. The limit of 8
      // steps also ends a chain that would not end by itself.
      for (int i = 0; i < 8; ++i) {
        s = sizing.FindOwningSummaryRow(s);
        if (s < 1) break;
        add(s);
      }
    }
  }
  // Groups are found in the order of their details, with outer summaries mixed in; sorting makes
  // the painting order depend on the row alone.
  std::sort(summaries.begin(), summaries.end());
  const int32_t dpi = P.DPI;
  const float pitch = static_cast<float>(TRowColSizing::OutlineLevelPitch(dpi));
  IGridCanvas* c = P.Canvas;
  const float dataTop = g.DataTop;
  for (const int32_t s : summaries) {
    // Looked up again because first and last were overwritten by each search above. An owning row
    // for which no details are found is dropped here.
    if (!sizing.FindRowGroupDetails(s, first, last)) continue;
    // Hidden details count as collapsed even without the flag, so the button shows a plus and no
    // line is drawn beside rows that are not there.
    const bool collapsed = sizing.IsRowCollapsed(s) || sizing.IsRowHidden(first);
    const int32_t level = std::max(1, sizing.RowGroupLevel(s));
    const float laneX = sizing.OutlineLevelCenterX(level, AGutterLeft, dpi, !g.RightToLeft);
    float half = OutlineGroupButtonHalf(dpi);
    TGridRect span = TGridRect::Create(AGutterLeft, vp.GetRowTop(s, &sheet), AGutterRight,
                                       vp.GetRowTop(s, &sheet) + static_cast<float>(vp.GetRowHeight(s, &sheet)));
    if (g.IsFrozenRow(s)) span.Bottom = std::min(span.Bottom, g.SplitY);
    else if (g.FrozenRows > 0) span.Top = std::max(span.Top, g.SplitY);
    span.Top = std::max(span.Top, dataTop);
    const bool visible = OverlayHasArea(span) && span.Intersects(P.Clip) && vp.GetRowHeight(s, &sheet) > 0;
    // Shrinks the button to leave a pixel above and below it, but not under a half of 5. In a row
    // 14 high a half of 8 becomes 6; in a row 10 high it stops at 5.
    if (visible && span.Height() - 2 < 2 * half) half = std::max(5.0f, (span.Height() - 2) / 2);
    const float cy = (span.Top + span.Bottom) / 2;
    // The line runs from the button to the centre of the farthest detail, where the tick goes.
    // With the summary below at centre 110, a half of 6 and the first detail centred at 50, it
    // runs from 50 to 104. When the button is not visible the line aims at its centre and the clip
    // cuts it.
    if (!collapsed) {
      const float tickFirst = vp.GetRowTop(first, &sheet) + vp.GetRowHeight(first, &sheet) / 2.0f;
      const float tickLast = vp.GetRowTop(last, &sheet) + vp.GetRowHeight(last, &sheet) / 2.0f;
      float y1, y2, tick;
      if (!sizing.OutlineSummaryBelow()) {
        y1 = visible ? cy + half : cy;
        y2 = tick = tickLast;
      } else {
        y1 = tick = tickFirst;
        y2 = visible ? cy - half : cy;
      }
      // Keeps the line out of the column headers and, for a group that begins in the scrolled
      // rows, out of the frozen ones. A line cut down to nothing is skipped.
      y1 = std::max({y1, P.Clip.Top, dataTop});
      if (g.FrozenRows > 0 && first > g.FrozenRows) y1 = std::max(y1, g.SplitY);
      y2 = std::min(y2, P.Clip.Bottom);
      if (y2 > y1) c->DrawLine(laneX, y1, laneX, y2, H.Theme.OutlineLine(), 1);
      // A tick above the split that belongs to a group reaching into the scrolled rows would land
      // among the frozen rows, so it is left out.
      const bool shadowed = g.FrozenRows > 0 && tick < g.SplitY && !g.IsFrozenRow(last);
      if (tick >= P.Clip.Top && tick <= P.Clip.Bottom && tick >= dataTop && !shadowed) {
        // The tick is 0.4 of the lane pitch long, at most 2 more than the button's half and at
        // least 3, and points towards the cells. A pitch of 16 and a half of 6 give 6.4.
        const float len = std::max(3.0f, std::min(pitch * 0.4f, half + 2));
        c->DrawLine(laneX, tick, g.RightToLeft ? laneX - len : laneX + len, tick, H.Theme.OutlineLine(), 1);
      }
    }
    if (visible) GroupButton(H, laneX, cy, half, collapsed);
  }
}

// The column counterpart of PaintRowGroups, with the lines running across in the gutter above the
// column headers. It visits the frozen columns apart from the scrolled ones, and only those
// AShownFrozen says are in view.
void PaintColGroups(const THeaderContext& H, const TVisibleRange& AVisible, int32_t AShownFrozen) {
  const TCellPaintContext& P = H.P;
  const TWorksheet& sheet = P.Sheet;
  const TRowColSizing& sizing = sheet.Sizing();
  const TGridViewport& vp = P.Controller.Viewport();
  const TGridPaneGeometry& g = P.Pane;
  std::vector<int32_t> summaries;
  std::unordered_set<int32_t> seen;
  int32_t first = 0, last = 0;
  auto visit = [&](int32_t ACol) {
    if (vp.GetColWidth(ACol, &sheet) <= 0) return;
    if (sizing.FindColGroupDetails(ACol, first, last) && seen.insert(ACol).second) summaries.push_back(ACol);
    if (sizing.GetColOutlineLevel(ACol) > 0) {
      int32_t s = ACol;
      for (int i = 0; i < 8; ++i) {
        s = sizing.FindOwningSummaryCol(s);
        if (s < 1) break;
        if (seen.insert(s).second) summaries.push_back(s);
      }
    }
  };
  for (int32_t c = 1; c <= std::min(AShownFrozen, MaxColumns); ++c) visit(c);
  // Starts past the frozen columns so that none is visited twice. Counting in 64 bits keeps
  // FrozenCols + 1 and the last increment from overflowing.
  for (int64_t c = std::max<int64_t>({1, AVisible.StartCol, int64_t(g.FrozenCols) + 1});
       c <= std::min(AVisible.EndCol, MaxColumns); ++c)
    visit(static_cast<int32_t>(c));
  std::sort(summaries.begin(), summaries.end());
  const int32_t dpi = P.DPI;
  const float pitch = static_cast<float>(TRowColSizing::OutlineLevelPitch(dpi));
  IGridCanvas* c = P.Canvas;
  const float edgeLow = std::max(P.Clip.Left, g.DataLeft), edgeHigh = std::min(P.Clip.Right, g.DataRight);
  auto middle = [&](int32_t ACol) { return vp.GetColLeft(ACol, &sheet) + vp.GetColWidth(ACol, &sheet) / 2.0f; };
  for (const int32_t s : summaries) {
    if (!sizing.FindColGroupDetails(s, first, last)) continue;
    const bool collapsed = sizing.IsColCollapsed(s) || sizing.IsColHidden(first);
    const int32_t level = std::max(1, sizing.ColGroupLevel(s));
    const float laneY = sizing.OutlineLevelCenterY(level, 0, dpi, true);
    float half = OutlineGroupButtonHalf(dpi);
    const float left = vp.GetColLeft(s, &sheet);
    // Only the horizontal extent of this strip is used, so its height of 1 is arbitrary. The row
    // passed with it is the first below the frozen ones.
    TGridRect span = g.ClampToPane(TGridRect::Create(left, g.DataTop, left + vp.GetColWidth(s, &sheet), g.DataTop + 1),
                                   s, std::max(1, g.FrozenRows + 1));
    const bool visible =
        span.Right > span.Left && span.Right > P.Clip.Left && span.Left < P.Clip.Right && vp.GetColWidth(s, &sheet) > 0;
    if (visible && span.Width() - 2 < 2 * half) half = std::max(5.0f, (span.Width() - 2) / 2);
    const float cx = (span.Left + span.Right) / 2;
    if (!collapsed) {
      // Toward the details: right on a left-to-right sheet when the summary lies right of them.
      const float detailFirst = middle(first), detailLast = middle(last);
      const bool summaryAfter = sizing.OutlineSummaryRight();
      const float tick = summaryAfter ? detailFirst : detailLast;
      // The line joins the tick to the nearer side of the button, whichever side the details are
      // on, so it needs no case for right-to-left sheets. With the button at 100 and a half of 6,
      // a tick at 40 gives 40 to 94 and a tick at 160 gives 106 to 160.
      float x1 = std::min(tick, visible ? (tick < cx ? cx - half : cx + half) : cx);
      float x2 = std::max(tick, visible ? (tick < cx ? cx - half : cx + half) : cx);
      x1 = std::max(x1, edgeLow);
      x2 = std::min(x2, edgeHigh);
      if (x2 > x1) c->DrawLine(x1, laneY, x2, laneY, H.Theme.OutlineLine(), 1);
      // A tick outside the painted part of the data area is dropped rather than moved to its edge,
      // where it would mark the wrong column.
      if (tick >= edgeLow && tick <= edgeHigh) {
        const float len = std::max(3.0f, std::min(pitch * 0.4f, half + 2));
        c->DrawLine(tick, laneY, tick, laneY + len, H.Theme.OutlineLine(), 1);
      }
    }
    if (visible) GroupButton(H, cx, laneY, half, collapsed);
  }
}

// Where the header bands stand: the row headers' number column beside their outline gutter,
// the column headers below theirs.
struct THeaderFrame {
  // HeaderWidth includes the gutter. Without row outlines Gutter is 0, the gutter's edges coincide
  // and the numbers take the whole width.
  float HeaderWidth, HeaderHeight, ColHeaderTop, RowHeaderLeft, Gutter, NumLeft, NumRight, GutterLeft, GutterRight;
};

THeaderFrame HeaderFrameOf(const TCellPaintContext& AContext) {
  const TGridViewport& vp = AContext.Controller.Viewport();
  const bool rtl = AContext.Pane.RightToLeft;
  THeaderFrame f;
  f.HeaderWidth = vp.FHeaderWidth;
  f.HeaderHeight = vp.FHeaderHeight;
  f.ColHeaderTop = vp.FColHeaderTop;
  f.RowHeaderLeft = vp.RowHeaderLeft(&AContext.Sheet);
  f.Gutter = static_cast<float>(AContext.Sheet.Sizing().OutlineGutterPixels(AContext.DPI));
  // The numbers stand next to the cells and the gutter on the outer side, mirrored on a
  // right-to-left sheet. With a width of 60 and a gutter of 20, a header at 0 has its gutter at 0
  // to 20 and numbers at 20 to 60; mirrored at 740, the numbers take 740 to 780 and the gutter 780
  // to 800.
  f.NumLeft = rtl ? f.RowHeaderLeft : f.RowHeaderLeft + f.Gutter;
  f.NumRight = rtl ? f.RowHeaderLeft + f.HeaderWidth - f.Gutter : f.RowHeaderLeft + f.HeaderWidth;
  f.GutterLeft = rtl ? f.NumRight : f.RowHeaderLeft;
  f.GutterRight = f.GutterLeft + f.Gutter;
  return f;
}

// The corner box with the level buttons.
void PaintCorner(const THeaderContext& H, const THeaderFrame& F) {
  const TCellPaintContext& P = H.P;
  IGridCanvas* c = P.Canvas;
  const TGridViewport& vp = P.Controller.Viewport();
  const TGridRect corner = TGridRect::Create(F.RowHeaderLeft, 0, F.RowHeaderLeft + F.HeaderWidth, F.HeaderHeight);
  if (!corner.Intersects(P.Clip)) return;
  // The corner is highlighted only when a single range covers the whole sheet; several ranges that
  // cover it together do not count.
  const bool all = H.Ranges.size() == 1 && TGridSelection::IsEntireColumnRange(H.Ranges[0]) &&
                   TGridSelection::IsEntireRowRange(H.Ranges[0]);
  c->FillRect(corner.Left, corner.Top, corner.Right, corner.Bottom,
              all ? H.Theme.HeaderEntireSelectedBg() : H.Theme.HeaderBackground());
  // The vertical line goes on the side that faces the cells, one pixel inside the box.
  const float inner = P.Pane.RightToLeft ? corner.Left : corner.Right - 1;
  c->DrawLine(inner, corner.Top, inner, corner.Bottom, H.Theme.HeaderLine(), 1);
  c->DrawLine(corner.Left, corner.Bottom - 1, corner.Right, corner.Bottom - 1, H.Theme.HeaderLine(), 1);
  const TOutlineLevelButtons colLevels = ColOutlineLevelButtons(vp, P.Sheet, P.DPI);
  for (int32_t i = 1; i <= colLevels.Count; ++i)
    LevelButton(H, colLevels.CenterX(i), colLevels.CenterY(i), colLevels.Half, i);
  const TOutlineLevelButtons rowLevels = RowOutlineLevelButtons(vp, P.Sheet, P.DPI);
  if (rowLevels.Count > 0) {
    // Gives the row level buttons a plain background even when the corner is highlighted. It has
    // to come after the corner's fill and lines, which it covers, and before the buttons.
    c->FillRect(F.GutterLeft, F.ColHeaderTop, F.GutterRight, F.HeaderHeight, H.Theme.HeaderBackground());
    for (int32_t i = 1; i <= rowLevels.Count; ++i)
      LevelButton(H, rowLevels.CenterX(i), rowLevels.CenterY(i), rowLevels.Half, i);
  }
}

// The frozen columns or rows come first (AShown of the AFrozen: those that reach into the
// view), then those of the scrolled pane in view.
template <class TVisit>
void ForEachShown(int32_t AFrozen, int32_t AShown, int32_t AStart, int32_t AEnd, int32_t AMax, TVisit&& AVisit) {
  // With 3 frozen of which 2 are shown, and 10 to 15 in view, the visits are 1, 2 and 10 to 15.
  // The second loop starts after AFrozen, not AShown, so a frozen item out of view is not visited
  // as a scrolled one. It counts in 64 bits so that no limit can make it overflow.
  const int32_t shown = std::min(AShown, std::min(AEnd, AMax));
  for (int32_t i = 1; i <= shown; ++i) AVisit(i);
  const int64_t first = std::max<int64_t>({1, AStart, int64_t(AFrozen) + 1});
  for (int64_t i = first; i <= std::min(AEnd, AMax); ++i) AVisit(static_cast<int32_t>(i));
}

// The caption of a column or row header on the screen, as the host's OnGetHeaderText leaves it.
std::u16string HeaderCaption(const TCellPaintContext& AContext, bool AIsColumn, int32_t AIndex) {
  // A sheet that shows R1C1 references numbers its columns as its rows.
  std::u16string text = AIsColumn && !AContext.Sheet.R1C1() ? ColToLetters(AIndex) : IntToText(AIndex);
  // The handler receives the default caption and may change it in place. It is not asked when
  // printing, so printed headers keep the plain letters or numbers.
  if (const TGridGetHeaderTextEvent& event = AContext.Controller.OnGetHeaderText(); event && !AContext.Print)
    event(const_cast<TGridController*>(&AContext.Controller), AIsColumn, AIndex, text);
  return text;
}

void PaintColumnHeader(const THeaderContext& H, const THeaderFrame& F, int32_t ACol) {
  const TCellPaintContext& P = H.P;
  const TGridViewport& vp = P.Controller.Viewport();
  const TGridPaneGeometry& g = P.Pane;
  IGridCanvas* c = P.Canvas;
  const TQuadrivonUiTheme& theme = H.Theme;
  const float left = vp.GetColLeft(ACol, &P.Sheet);
  TGridRect r = TGridRect::Create(left, F.ColHeaderTop, left + static_cast<float>(vp.GetColWidth(ACol, &P.Sheet)),
                                  F.HeaderHeight);
  if (!r.Intersects(P.Clip)) return;
  // A header that straddles the split is cut there, so a scrolled column does not paint over the
  // frozen ones. For right-to-left sheets the edges swap, as the frozen columns are at the right.
  const bool frozen = g.IsFrozenCol(ACol);
  if (!g.RightToLeft) {
    if (frozen) r.Right = std::min(r.Right, g.SplitX);
    else if (g.FrozenCols > 0) r.Left = std::max(r.Left, g.SplitX);
  } else {
    if (!frozen && g.FrozenCols > 0) r.Right = std::min(r.Right, g.SplitX);
    else if (frozen) r.Left = std::max(r.Left, g.SplitX);
  }
  r.Left = std::max(r.Left, g.DataLeft);
  r.Right = std::min(r.Right, g.DataRight);
  if (!OverlayHasArea(r)) return;
  // A column selected as a whole takes precedence over one that is merely touched by a range; both
  // get the bar along the bottom edge.
  const bool entire = CoversColumn(H, ACol, true);
  const bool touched = entire || CoversColumn(H, ACol, false);
  const uint32_t bg = entire    ? theme.HeaderEntireSelectedBg()
                      : touched ? theme.HeaderSelectedBg()
                                : theme.HeaderBackground();
  c->FillRect(r.Left, r.Top, r.Right, r.Bottom, bg);
  c->DrawText(HeaderCaption(P, true, ACol), r.Left, r.Top, r.Right, r.Bottom, theme.HeaderText(), H.FontName,
              H.FontSize, false, false, 1, 1, false, 0, false, 255);
  c->DrawLine(r.Right - 1, r.Top, r.Right - 1, r.Bottom, theme.HeaderLine(), 1);
  // The selected columns' and rows' bars are filled, not stroked: they end at their header's
  // edges, so that a paint of some headers leaves the pixels a paint of all of them leaves.
  if (touched) c->FillRect(r.Left, r.Bottom - 3, r.Right, r.Bottom - 1, theme.FillHandle());
  else c->DrawLine(r.Left, r.Bottom - 1, r.Right, r.Bottom - 1, theme.HeaderLine(), 1);
}

void PaintRowHeader(const THeaderContext& H, const THeaderFrame& F, int32_t ARow) {
  const TCellPaintContext& P = H.P;
  const TGridViewport& vp = P.Controller.Viewport();
  const TGridPaneGeometry& g = P.Pane;
  IGridCanvas* c = P.Canvas;
  const TQuadrivonUiTheme& theme = H.Theme;
  const float top = vp.GetRowTop(ARow, &P.Sheet);
  TGridRect r = TGridRect::Create(F.RowHeaderLeft, top, F.RowHeaderLeft + F.HeaderWidth,
                                  top + static_cast<float>(vp.GetRowHeight(ARow, &P.Sheet)));
  // The same cut at the split as for columns, and then at the bottom of the column headers, so a
  // row scrolled partly out does not paint over them.
  if (g.IsFrozenRow(ARow)) r.Bottom = std::min(r.Bottom, g.SplitY);
  else if (g.FrozenRows > 0) r.Top = std::max(r.Top, g.SplitY);
  r.Top = std::max(r.Top, F.HeaderHeight);
  if (!OverlayHasArea(r) || !r.Intersects(P.Clip)) return;
  const bool entire = CoversRow(H, ARow, true);
  const bool touched = entire || CoversRow(H, ARow, false);
  const uint32_t bg = entire    ? theme.HeaderEntireSelectedBg()
                      : touched ? theme.HeaderSelectedBg()
                                : theme.HeaderBackground();
  // Only the number column takes the highlight colour. The gutter gets the plain background, which
  // wipes the outline lines, so PaintRowGroups has to run after the row headers.
  c->FillRect(F.NumLeft, r.Top, F.NumRight, r.Bottom, bg);
  if (F.Gutter > 0) c->FillRect(F.GutterLeft, r.Top, F.GutterRight, r.Bottom, theme.HeaderBackground());
  c->DrawText(HeaderCaption(P, false, ARow), F.NumLeft, r.Top, F.NumRight, r.Bottom, theme.HeaderText(), H.FontName,
              H.FontSize, false, false, 1, 1, false, 0, false, 255);
  // The bar of a selected row or the plain separator stands on the edge that faces the cells: the
  // right edge of the numbers, or the left one on a right-to-left sheet.
  if (!g.RightToLeft) {
    if (touched) c->FillRect(F.NumRight - 3, r.Top, F.NumRight - 1, r.Bottom, theme.FillHandle());
    else c->DrawLine(F.NumRight - 1, r.Top, F.NumRight - 1, r.Bottom, theme.HeaderLine(), 1);
  } else {
    if (touched) c->FillRect(F.NumLeft, r.Top, F.NumLeft + 2, r.Bottom, theme.FillHandle());
    else c->DrawLine(F.NumLeft, r.Top, F.NumLeft, r.Bottom, theme.HeaderLine(), 1);
  }
  // Drawn last so that it runs over the end of the bar, and only under the numbers, so that
  // outline lines in the gutter are not crossed by row separators.
  c->DrawLine(F.NumLeft, r.Bottom - 1, F.NumRight, r.Bottom - 1, theme.HeaderLine(), 1);
}

}  // namespace

// Paints the corner, the column headers, the column gutter's background, the row headers and at
// last the outline groups. The groups must come last because the fills before them cover both
// gutters. A theme without a font name or size falls back to Segoe UI and 9.
void PaintHeaders(const TCellPaintContext& AContext, const TVisibleRange& AVisible) {
  const TGridController& ctl = AContext.Controller;
  const TGridViewport& vp = ctl.Viewport();
  const TWorksheet& sheet = AContext.Sheet;
  const TGridPaneGeometry& g = AContext.Pane;
  const TQuadrivonUiTheme& theme = ThemeOf(AContext);
  THeaderContext H{AContext,
                   theme,
                   theme.HeaderFontName().empty() ? std::u16string(u"Segoe UI") : theme.HeaderFontName(),
                   theme.HeaderFontSize() > 0 ? theme.HeaderFontSize() : 9.0f,
                   {},
                   false};
  // Printed headers show no selection. On the screen the ranges are normalised here once, which
  // CoversColumn, CoversRow and the whole-sheet test in PaintCorner rely on.
  if (!AContext.Print) {
    H.Ranges = ctl.Selection().GetAllRanges();
    for (TCellRange& r : H.Ranges) r = r.Normalize();
    if (ctl.Selection().HasPendingRange()) H.Ranges.push_back(ctl.Selection().GetPendingRange().Normalize());
  }
  const THeaderFrame frame = HeaderFrameOf(AContext);
  PaintCorner(H, frame);
  // Frozen panes wider or taller than the view show only their first columns or rows.
  int32_t shownFrozenCols = g.FrozenCols, shownFrozenRows = g.FrozenRows;
  // When the split lies past the far edge of the view, the column found at that edge is the last
  // frozen one worth painting. On a right-to-left sheet the frozen columns extend leftwards, so
  // the far edge is DataLeft.
  if (!g.RightToLeft && g.SplitX > vp.FClientWidth)
    shownFrozenCols = std::min(shownFrozenCols, vp.ColAtX(vp.FClientWidth, &sheet));
  if (g.RightToLeft && g.SplitX < g.DataLeft)
    shownFrozenCols = std::min(shownFrozenCols, vp.ColAtX(g.DataLeft, &sheet));
  if (g.SplitY > vp.FClientHeight) shownFrozenRows = std::min(shownFrozenRows, vp.RowAtY(vp.FClientHeight, &sheet));
  ForEachShown(g.FrozenCols, shownFrozenCols, AVisible.StartCol, AVisible.EndCol, MaxColumns,
               [&](int32_t ACol) { PaintColumnHeader(H, frame, ACol); });
  // The column outline gutter.
  if (frame.ColHeaderTop > 0 &&
      TGridRect::Create(g.DataLeft, 0, g.DataRight, frame.ColHeaderTop).Intersects(AContext.Clip))
    AContext.Canvas->FillRect(std::max(g.DataLeft, AContext.Clip.Left), 0, std::min(g.DataRight, AContext.Clip.Right),
                              frame.ColHeaderTop, theme.HeaderBackground());
  ForEachShown(g.FrozenRows, shownFrozenRows, AVisible.StartRow, AVisible.EndRow, MaxRows,
               [&](int32_t ARow) { PaintRowHeader(H, frame, ARow); });
  // Each outline is painted only where its gutter has room; a sheet without row or column groups
  // skips the search for them.
  if (frame.Gutter > 0) PaintRowGroups(H, AVisible, frame.GutterLeft, frame.GutterRight);
  if (frame.ColHeaderTop > 0) PaintColGroups(H, AVisible, shownFrozenCols);
}

void PaintSheetSlicers(const TCellPaintContext& AContext) {
  const TGridViewport& vp = AContext.Controller.Viewport();
  for (const auto& slicer : AContext.Sheet.Slicers().Items()) {
    if (!slicer) continue;
    const TGridRect rect = ResolveSlicerRect(*slicer, vp, &AContext.Sheet);
    // The anchor's cell decides how the rectangle is limited to its pane. The limited rectangle
    // serves only for the test and the clip; the slicer is painted with its full one, so that its
    // contents keep their size and place when partly covered.
    const TGridRect shown = AContext.Clamp(rect, slicer->Anchor().Col, slicer->Anchor().Row);
    if (!GridRectPaintable(shown, AContext.Clip)) continue;
    AContext.Canvas->PushClip(shown.Left, shown.Top, shown.Right, shown.Bottom);
    // Pops the clip at the end of each turn of the loop, and also if painting throws, so one
    // slicer's clip does not affect the next.
    struct TPop {
      IGridCanvas* C;
      ~TPop() { C->PopClip(); }
    } pop{AContext.Canvas};
    PaintSheetSlicer(AContext.Canvas, *slicer, rect, AContext.Workbook, &AContext.Sheet);
  }
}

}  // namespace Quadrivon
