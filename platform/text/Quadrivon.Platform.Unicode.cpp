/*
 * Turns UTF-16 into UTF-8 and picks out characters that need care when drawn. ToUtf8 joins
 * surrogate pairs into code points before it writes one to four bytes for each. The search and the
 * stripping loop share one list of hidden characters, so a change to it reaches both.
 */
#include "Quadrivon.Platform.Unicode.hpp"

#include <unicode/uchar.h>

namespace Quadrivon::Platform {

std::string ToUtf8(std::u16string_view AText) {
  std::string out;
  out.reserve(AText.size());
  for (size_t i = 0; i < AText.size(); ++i) {
    char32_t code = AText[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < AText.size() && AText[i + 1] >= 0xDC00 && AText[i + 1] <= 0xDFFF) {
      // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      code = 0x10000 + ((code - 0xD800) << 10) + (AText[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = 0xFFFD;
    }
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      // U+20AC becomes E2 82 AC; a replaced surrogate also comes here and becomes EF BF BD.
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

// No listed value is a surrogate, so testing single units cannot split a pair.
bool IsInvisibleFormatting(char16_t AChar) noexcept {
  return AChar == 0x061C || (AChar >= 0x200B && AChar <= 0x200F) || (AChar >= 0x202A && AChar <= 0x202E) ||
         (AChar >= 0x2060 && AChar <= 0x2064) || (AChar >= 0x2066 && AChar <= 0x2069) || AChar == 0xFEFF;
}

bool HasInvisibleFormatting(std::u16string_view AText) noexcept {
  for (char16_t c : AText)
    if (IsInvisibleFormatting(c)) return true;
  return false;
}

std::u16string WithoutInvisibleFormatting(std::u16string_view AText) {
  std::u16string out;
  out.reserve(AText.size());
  for (char16_t c : AText)
    if (!IsInvisibleFormatting(c)) out += c;
  return out;
}

bool JoinsPreviousCharacter(char32_t ACode) noexcept {
  if (ACode == 0x200C || ACode == 0x200D || ACode == 0x20E3 || (ACode >= 0xFE00 && ACode <= 0xFE0F) ||
      (ACode >= 0xE0100 && ACode <= 0xE01EF) || (ACode >= 0x1F3FB && ACode <= 0x1F3FF) ||
      (ACode >= 0xE0020 && ACode <= 0xE007F))
    return true;
  // Joiners, emoji modifiers and tags are not marks by category, so the ranges above catch them
  // before ICU is asked.
  const int8_t type = u_charType(static_cast<UChar32>(ACode));
  return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK;
}

}  // namespace Quadrivon::Platform
