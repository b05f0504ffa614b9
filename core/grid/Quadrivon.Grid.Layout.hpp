#pragma once
// Turns what the viewport shows into the list of cells the sheet renderer paints: one entry per
// visible cell of every pane, with a merged area painted once, from its top-left cell, with the
// rectangle of the whole area, even when that cell is scrolled out of view.

#include <cstdint>
#include <vector>

#include "Quadrivon.Grid.Types.hpp"
#include "Quadrivon.Grid.Viewport.hpp"

namespace Quadrivon {

class TWorksheet;

class TGridLayoutEngine {
 public:
  // The view rectangle of the area of ASpanCols x ASpanRows cells (each at least 1) whose top-left
  // cell is (ACol, ARow); right on right-to-left sheets and across the frozen split.
  static TGridRect GetMergedRect(int32_t ACol, int32_t ARow, int32_t ASpanCols, int32_t ASpanRows,
                                 const TWorksheet* ASheet, const TGridViewport& AViewport) noexcept;
  // The paint list of every pane; AVisible is used only on a sheet without frozen panes. Empty
  // without a sheet. Cells outside the sheet are left out.
  static std::vector<TCellPaintInfo> BuildPaintList(const TWorksheet* ASheet, const TGridViewport& AViewport,
                                                    const TVisibleRange& AVisible);
};

}  // namespace Quadrivon
