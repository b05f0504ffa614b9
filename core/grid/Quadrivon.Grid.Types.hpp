#pragma once
// The small value types in which the grid engine speaks about the screen or a page: points and
// rectangles in device pixels (x to the right, y downwards, also on right-to-left sheets), the
// range of visible rows and columns, and one entry of a pane's paint list.

#include <cstdint>

namespace Quadrivon {

struct TGridPoint {
  float X = 0.0f;
  float Y = 0.0f;

  static constexpr TGridPoint Create(float AX, float AY) noexcept { return {AX, AY}; }
  friend constexpr bool operator==(const TGridPoint&, const TGridPoint&) = default;
};

// Half-open: Left and Top are inside, Right and Bottom are not. A rectangle with Right <= Left or
// Bottom <= Top is empty; nothing here ever swaps edges to "repair" one.
struct TGridRect {
  float Left = 0.0f;
  float Top = 0.0f;
  float Right = 0.0f;
  float Bottom = 0.0f;

  static constexpr TGridRect Create(float ALeft, float ATop, float ARight, float ABottom) noexcept {
    return {ALeft, ATop, ARight, ABottom};
  }
  // Negative for an inverted rectangle.
  float Width() const noexcept;
  float Height() const noexcept;
  bool Contains(float AX, float AY) const noexcept;
  // Overlap with positive area; touching edges and empty rectangles never intersect.
  bool Intersects(const TGridRect& AOther) const noexcept;
  // Empty operands count with their coordinates like any other.
  TGridRect Union(const TGridRect& AOther) const noexcept;
  // A negative amount shrinks, possibly into an inverted rectangle.
  TGridRect Inflate(float AAmount) const noexcept;

  friend constexpr bool operator==(const TGridRect&, const TGridRect&) = default;
};

// Columns come first, unlike TCellRange.
struct TVisibleRange {
  int32_t StartCol = 0;  // 1-based
  int32_t EndCol = 0;
  int32_t StartRow = 0;  // 1-based
  int32_t EndRow = 0;

  friend constexpr bool operator==(const TVisibleRange&, const TVisibleRange&) = default;
};

struct TCellPaintInfo {
  int32_t Col = 0;  // of the anchor for a merged area
  int32_t Row = 0;
  int32_t SpanCols = 1;  // merge width for a merge anchor, else 1
  int32_t SpanRows = 1;
  TGridRect ContentRect;  // the cell's or the whole merged area's view rectangle
  bool IsMergeAnchor = false;
  bool SkipPaint = false;  // covered by a merged area, painted with its anchor

  friend constexpr bool operator==(const TCellPaintInfo&, const TCellPaintInfo&) = default;
};

}  // namespace Quadrivon
