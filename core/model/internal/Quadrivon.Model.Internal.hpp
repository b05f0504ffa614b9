#pragma once
// Small helpers several parts of core/model share: the dollar signs of reference and entry text,
// and the ends of a range along an axis.

#include <string>
#include <string_view>

#include "Quadrivon.Structure.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {

// The text with every "$" taken out (references made relative).
inline std::u16string WithoutDollars(std::u16string_view AText) {
  std::u16string s;
  s.reserve(AText.size());
  for (char16_t c : AText)
    if (c != u'$') s += c;
  return s;
}

// The first and last row (saRows) or column of the range, to read or change.
inline int32_t& AxisLo(TCellRange& R, TShiftAxis AAxis) noexcept { return AAxis == saRows ? R.StartRow : R.StartCol; }
inline int32_t& AxisHi(TCellRange& R, TShiftAxis AAxis) noexcept { return AAxis == saRows ? R.EndRow : R.EndCol; }

}  // namespace Quadrivon
