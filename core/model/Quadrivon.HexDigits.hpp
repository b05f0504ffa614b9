#pragma once
// Hexadecimal digits as the formats and functions read them: colours ("FF336699", "#369"),
// escapes ("\u00e9", "_x000D_", "&#x41;"). One reading, so that every reader agrees on what a
// digit is.

#include <cstdint>
#include <string_view>

namespace Quadrivon {

// The value of a hexadecimal digit (0-9, a-f, A-F); -1 for any other character.
constexpr int HexDigitValue(char16_t C) noexcept {
  return C >= u'0' && C <= u'9'   ? C - u'0'
         : C >= u'a' && C <= u'f' ? C - u'a' + 10
         : C >= u'A' && C <= u'F' ? C - u'A' + 10
                                  : -1;
}

// Hexadecimal digits only, at most 16 of them; false (AValue left as it was) for an empty text or
// any other character.
bool TryParseHex(std::u16string_view AText, uint64_t& AValue) noexcept;

}  // namespace Quadrivon
