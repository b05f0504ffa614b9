#pragma once
// Walking UTF-8 text character by character, for the checks that must tell bytes that are not
// UTF-8 (a CSV field, XML kept from a file) from text.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Quadrivon {

// Calls AVisit with each code point of AText in turn. False as soon as the bytes are not
// well-formed UTF-8 (a stray or missing continuation byte, an overlong form, a surrogate, a value
// past U+10FFFF) or AVisit returns false; true otherwise.
template <class TVisit>
bool ScanUtf8(std::string_view AText, TVisit&& AVisit) {
  std::size_t i = 0;
  while (i < AText.size()) {
    const auto b = static_cast<unsigned char>(AText[i]);
    const std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > AText.size()) return false;
    uint32_t cp = n == 1 ? b : b & (0x7Fu >> n);
    for (std::size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(AText[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = cp << 6 | (c & 0x3Fu);
    }
    static constexpr uint32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < Least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (!AVisit(cp)) return false;
    i += n;
  }
  return true;
}

}  // namespace Quadrivon
