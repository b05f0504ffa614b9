/*
 * Reads hexadecimal text into a number, most significant digit first.
 */
#include "Quadrivon.HexDigits.hpp"

namespace Quadrivon {

bool TryParseHex(std::u16string_view AText, uint64_t& AValue) noexcept {
  // Sixteen digits fill 64 bits exactly, so the loop below cannot overflow.
  if (AText.empty() || AText.size() > 16) return false;
  uint64_t value = 0;
  for (const char16_t c : AText) {
    const int digit = HexDigitValue(c);
    if (digit < 0) return false;
    value = value * 16 + static_cast<uint64_t>(digit);
  }
  AValue = value;
  return true;
}

}  // namespace Quadrivon
