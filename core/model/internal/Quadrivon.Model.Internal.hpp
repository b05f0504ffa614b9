#pragma once
// Small helpers several parts of core/model share: character classes and dollar signs of
// reference and entry text, and the ends of a range along an axis.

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

inline bool IsAsciiDigit(char16_t C) noexcept { return C >= u'0' && C <= u'9'; }
inline bool IsAsciiLetter(char16_t C) noexcept { return (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z'); }

// The first and last row (saRows) or column of the range, to read or change.
inline int32_t& AxisLo(TCellRange& R, TShiftAxis AAxis) noexcept { return AAxis == saRows ? R.StartRow : R.StartCol; }
inline int32_t& AxisHi(TCellRange& R, TShiftAxis AAxis) noexcept { return AAxis == saRows ? R.EndRow : R.EndCol; }

}  // namespace Quadrivon
