#pragma once
// The geometry of the visible part of one sheet: header bands, frozen panes, scroll offsets, DPI
// and zoom, and the mapping between columns or rows and view coordinates, also on right-to-left
// sheets. The viewport keeps no sheet: each query takes the sheet (or null) and answers from its
// row and column sizing, so nothing here goes stale when the sheet changes.
//
// Coordinates are 32-bit floats in device pixels of the control's client area. Rows are never
// mirrored; on a right-to-left sheet column 1 starts at the right edge of the data area.
//
// A window split (the sheet's saved view, when nothing is frozen) divides the data area by bars
// into two or four panes that scroll apart: the panes either side of the vertical bar each have
// their own horizontal offset, those above and below the horizontal bar their own vertical one.
// One pane is active: FScrollX and FScrollY are its offsets, and every query of "the scrollable
// pane" (the split edges, the pane's size, visible ranges, scrolling) answers for it, while
// ColAtX and RowAtY answer for the pane under the point.

#include <cstdint>
#include <string_view>

#include "Quadrivon.Grid.Types.hpp"

namespace Quadrivon {

class TWorksheet;

// The panes of a split window beside the active one: which one is active, and the offsets of the
// column and row panes that are not. Leading panes hold the first columns (left, or right on a
// right-to-left sheet) and the first rows (top).
struct TGridPaneState {
  bool LeadCols = false;
  bool LeadRows = false;
  float OtherScrollX = 0.0f;
  float OtherScrollY = 0.0f;
  friend bool operator==(const TGridPaneState&, const TGridPaneState&) = default;
};

class TGridViewport {
 public:
  // Without a sheet every column is this wide and every row this high.
  static constexpr int32_t DefaultColPixels = 64;
  static constexpr int32_t DefaultRowPixels = 20;

  // The controller and the front ends read and write these directly.
  float FScrollX = 0.0f;        // from the first unfrozen column
  float FScrollY = 0.0f;        // from the first unfrozen row
  float FHeaderWidth = 40.0f;   // row-header band, outline gutter included
  float FHeaderHeight = 22.0f;  // column-header band, outline gutter included
  float FColHeaderTop = 0.0f;   // where the column captions start below the outline gutter
  float FClientWidth = 0.0f;
  float FClientHeight = 0.0f;
  int32_t FDPI = 96;
  int32_t FZoom = 100;          // per cent
  int32_t FScrollLimitCol = 0;  // 0: the whole sheet
  int32_t FScrollLimitRow = 0;
  TGridPaneState FPanes;  // of a split window; ignored without one

  // ---- setting up ----
  void SetClientSize(float AWidth, float AHeight) noexcept;
  // Stored clamped to 0..MaxColumns and 0..MaxRows.
  void SetScrollLimits(int32_t AMaxCol, int32_t AMaxRow) noexcept;
  int32_t EffectiveScrollLimitCol() const noexcept;
  int32_t EffectiveScrollLimitRow() const noexcept;
  // The DPI at which sheet sizes become pixels: DPI times zoom, rounded half to even, at least 1.
  int32_t EffectiveDPI() const noexcept;
  // A row-header width at 96 DPI for row numbers up to AMaxRow.
  static float SuggestedRowHeaderWidth(int32_t AMaxRow) noexcept;
  // The same for numbers drawn in a given header font (points): at least SuggestedRowHeaderWidth,
  // wider when the font's digits need it, so that the number keeps a margin of 4 pixels to
  // either edge of the header.
  static float RowHeaderWidthForFont(int32_t AMaxRow, std::u16string_view AFontName, float ASizePt);

  // ---- frame of the data area ----
  static bool SheetRightToLeft(const TWorksheet* ASheet) noexcept;
  float RowHeaderLeft(const TWorksheet* ASheet) const noexcept;
  float DataLeft(const TWorksheet* ASheet) const noexcept;
  float DataRight(const TWorksheet* ASheet) const noexcept;
  bool IsInRowHeaderX(float AX, const TWorksheet* ASheet) const noexcept;
  float GetSplitX(const TWorksheet* ASheet) const noexcept;
  float GetSplitY(const TWorksheet* ASheet) const noexcept;
  float ViewWidth() const noexcept;
  float ViewHeight() const noexcept;
  float GetScrollableViewWidth(const TWorksheet* ASheet) const noexcept;
  float GetScrollableViewHeight(const TWorksheet* ASheet) const noexcept;
  // The sheet's frozen counts, negative ones as 0 and larger ones as the sheet's size.
  static int32_t FrozenColCount(const TWorksheet* ASheet) noexcept;
  static int32_t FrozenRowCount(const TWorksheet* ASheet) noexcept;

  // ---- a split window ----
  // Where the bars stand: the width of the leading column panes from the data area's edge and the
  // height of the leading row panes below the column headers, in pixels; 0 where the window is not
  // split that way. Frozen panes and chart sheets show no split.
  float SplitPaneWidth(const TWorksheet* ASheet) const noexcept;
  float SplitPaneHeight(const TWorksheet* ASheet) const noexcept;
  bool HasSplit(const TWorksheet* ASheet) const noexcept;
  // The thickness of a bar in pixels.
  float SplitBarSize() const noexcept;
  // The bars' rectangles across the whole client area (headers included); empty without them.
  TGridRect VerticalSplitBar(const TWorksheet* ASheet) const noexcept;
  TGridRect HorizontalSplitBar(const TWorksheet* ASheet) const noexcept;
  // Whether the active pane is a leading one along each axis (true along an axis not split).
  bool ActiveLeadCols(const TWorksheet* ASheet) const noexcept;
  bool ActiveLeadRows(const TWorksheet* ASheet) const noexcept;
  // Makes another pane active, trading offsets with FPanes; an axis not split stays as it is.
  void ActivatePane(bool ALeadCols, bool ALeadRows, const TWorksheet* ASheet) noexcept;
  // The pane under a point: its columns' side from x (unless x lies in the row header), its rows'
  // side from y (unless y lies in the column header band); the active pane's side otherwise.
  void PaneAt(float AX, float AY, const TWorksheet* ASheet, bool& ALeadCols, bool& ALeadRows) const noexcept;
  // A copy of this viewport with the pane under the point, or the given pane, active.
  TGridViewport PaneViewAt(float AX, float AY, const TWorksheet* ASheet) const noexcept;
  TGridViewport PaneView(bool ALeadCols, bool ALeadRows, const TWorksheet* ASheet) const noexcept;
  // What the pane paints: its cells with its stretch of the column and row header bands.
  TGridRect PaneRect(bool ALeadCols, bool ALeadRows, const TWorksheet* ASheet) const noexcept;
  // The far edge of the active pane: its right edge, or its left one on a right-to-left sheet.
  float PaneFarX(const TWorksheet* ASheet) const noexcept;
  float PaneFarY(const TWorksheet* ASheet) const noexcept;

  // ---- columns and rows to coordinates ----
  int32_t GetColWidth(int32_t ACol, const TWorksheet* ASheet) const noexcept;  // 0 when hidden
  int32_t GetRowHeight(int32_t ARow, const TWorksheet* ASheet) const noexcept;
  float GetColLeft(int32_t ACol, const TWorksheet* ASheet) const noexcept;
  float GetRowTop(int32_t ARow, const TWorksheet* ASheet) const noexcept;
  TGridRect GetCellRect(int32_t ACol, int32_t ARow, const TWorksheet* ASheet) const noexcept;
  // The summed height of ACount rows from ARow on (hidden rows count 0), from the sizing's sums.
  int64_t GetRowSpanHeight(int32_t ARow, int32_t ACount, const TWorksheet* ASheet) const noexcept;

  // ---- coordinates to columns and rows; always an index inside the sheet ----
  int32_t ColAtX(float AX, const TWorksheet* ASheet) const noexcept;
  int32_t RowAtY(float AY, const TWorksheet* ASheet) const noexcept;

  // ---- visible ranges ----
  TVisibleRange GetScrollableVisibleRange(const TWorksheet* ASheet) const noexcept;
  TVisibleRange GetVisibleRange(const TWorksheet* ASheet) const noexcept;

  // ---- scrolling ----
  float ScrollXForLeftCol(int32_t ACol, const TWorksheet* ASheet) const noexcept;
  float ScrollYForTopRow(int32_t ARow, const TWorksheet* ASheet) const noexcept;
  float GetMaxScrollX(const TWorksheet* ASheet) const noexcept;
  float GetMaxScrollY(const TWorksheet* ASheet) const noexcept;
  // Brings both offsets into 0..max; an offset that is not a number becomes 0.
  void ClampScroll(const TWorksheet* ASheet) noexcept;

 private:
  // Pixel offset of a column's left (row's top) edge from that of index 1, at EffectiveDPI.
  int64_t CumCol(int32_t ACol, const TWorksheet* ASheet) const noexcept;
  int64_t CumRow(int32_t ARow, const TWorksheet* ASheet) const noexcept;
  float FrozenWidth(const TWorksheet* ASheet) const noexcept;
  float FrozenHeight(const TWorksheet* ASheet) const noexcept;
  // Where the active pane's column 1 (row 1) would start unscrolled: the data area's edge, or past
  // the bar for a trailing pane.
  float ScrolledOriginX(const TWorksheet* ASheet) const noexcept;
  float ScrolledOriginY(const TWorksheet* ASheet) const noexcept;
  // ColAtX and RowAtY within the active pane, continued past its edges.
  int32_t ColAtXInPane(float AX, const TWorksheet* ASheet) const noexcept;
  int32_t RowAtYInPane(float AY, const TWorksheet* ASheet) const noexcept;
};

}  // namespace Quadrivon
