#pragma once
// Slicers on the grid: the panel's rectangle, the items it lists, its painting and the item under
// a point. The sheet renderer paints with these and the grid controller hit-tests with them
// (through MakeGridSlicerHooks), so that what is painted is what is clicked.
//
// The items of a slicer are the distinct non-empty texts of its field in the pivot cache,
// compared case-insensitively, in order of first appearance. They are kept per pivot cache and
// field, and listed again (the cache rebuilt from its source first) only when the cache, its
// source or the workbook's cells have changed since, not on every paint and click.

#include <cstdint>
#include <string>
#include <vector>

#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.Grid.Renderer.hpp"

namespace Quadrivon {

class TSheetSlicer;
class TWorkbook;
class TWorksheet;
class TGridViewport;

// Panel layout in grid pixels.
inline constexpr float SlicerCaptionHeight = 22.0f;
inline constexpr float SlicerCaptionGap = 2.0f;
inline constexpr float SlicerItemHeight = 20.0f;
inline constexpr float SlicerBottomMargin = 2.0f;

// The cells the slicer covers, from its anchor over WidthCols x HeightRows cells; empty when
// the sheet is missing.
TGridRect ResolveSlicerRect(const TSheetSlicer& ASlicer, const TGridViewport& AViewport, const TWorksheet* ASheet);
std::vector<std::u16string> SlicerUniqueItems(TWorkbook* AWorkbook, const TSheetSlicer& ASlicer);
// Forgets every kept item list (tests; memory).
void ClearSlicerItemCache();
// The number of item rows that fit in a panel of ARect.
int32_t SlicerVisibleItemRows(const TGridRect& ARect) noexcept;
void PaintSheetSlicer(IGridCanvas* ACanvas, const TSheetSlicer& ASlicer, const TGridRect& ARect, TWorkbook* AWorkbook,
                      const TWorksheet* ASheet);
// True for any point inside the panel, edges included. AItemIndex is the item row under the
// point, or -1 on the caption and below the last row that is painted.
bool HitTestSheetSlicer(const TSheetSlicer& ASlicer, const TGridRect& ARect, float AX, float AY,
                        int32_t& AItemIndex) noexcept;
// The hooks through which a grid controller places and hit-tests slicers like they are painted.
TGridSlicerHooks MakeGridSlicerHooks();

}  // namespace Quadrivon
