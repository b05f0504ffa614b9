#pragma once
// Where the outline buttons stand: the level buttons (1, 2, ...) in the header corner, and the
// size of the group buttons (+ and -) in the outline gutters. The header painter and the grid
// controller's hit test both ask here, so that a click lands on the button that was drawn.

#include <cstdint>

namespace Quadrivon {

class TGridViewport;
class TWorksheet;

// The level buttons along one axis: across the top band above the row numbers for the column
// levels (going down), across the gutter above the row headers for the row levels (going away
// from the cells' side on a left-to-right sheet, mirrored on a right-to-left one).
struct TOutlineLevelButtons {
  int32_t Count = 0;      // 0: none
  bool Vertical = false;  // the levels go down
  float Start = 0;        // the outer edge of level 1's band along the axis
  float Direction = 1;    // +1 when the levels go right or down, -1 when they go left
  float Band = 0;         // each level's length along the axis
  float Cross = 0;        // the buttons' centre across the axis
  float Half = 0;         // half the side of a button

  float Along(int32_t ALevel) const noexcept { return Start + Direction * ((float(ALevel) - 0.5f) * Band); }
  float CenterX(int32_t ALevel) const noexcept { return Vertical ? Cross : Along(ALevel); }
  float CenterY(int32_t ALevel) const noexcept { return Vertical ? Along(ALevel) : Cross; }
  // The level whose button holds the point, give or take two pixels; 0 for none.
  int32_t LevelAt(float AX, float AY) const noexcept;
};

TOutlineLevelButtons ColOutlineLevelButtons(const TGridViewport& AViewport, const TWorksheet& ASheet, int32_t ADPI);
TOutlineLevelButtons RowOutlineLevelButtons(const TGridViewport& AViewport, const TWorksheet& ASheet, int32_t ADPI);

// Half the side of a group button, before it is fitted into its row or column.
float OutlineGroupButtonHalf(int32_t ADPI) noexcept;

}  // namespace Quadrivon
