#pragma once
// Defined names keep their relative references as seen from A1; a file that counts them from
// another base cell is read through this.

#include <cstdint>
#include <string>
#include <string_view>

namespace Quadrivon {

// A defined name's formula seen from a cell ADeltaCol columns and ADeltaRow rows away: its
// relative references move and wrap at the sheet's edges ("B1" one column to the left is "A1",
// "A1" is "XFD1"). Implemented with the other reference rewrites (Quadrivon.Structure.cpp).
std::u16string OffsetNameFormula(std::u16string_view AFormula, int32_t ADeltaCol, int32_t ADeltaRow);

}  // namespace Quadrivon
