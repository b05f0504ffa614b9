/*
 * Tests a proposed sheet name and reports the first rule it breaks, with the whole-name checks
 * first and then a walk over its UTF-16 units.
 */
#include "Quadrivon.SheetNames.hpp"

namespace Quadrivon {

namespace {

bool IsControlOrBrokenUnit(std::u16string_view AText, std::size_t AAt) noexcept {
  const char16_t c = AText[AAt];
  if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) return true;
  // A surrogate is broken without its partner beside it: D83D followed by DE00 passes, D83D as the
  // last unit fails.
  if (c >= 0xD800 && c <= 0xDBFF) return AAt + 1 >= AText.size() || AText[AAt + 1] < 0xDC00 || AText[AAt + 1] > 0xDFFF;
  if (c >= 0xDC00 && c <= 0xDFFF) return AAt == 0 || AText[AAt - 1] < 0xD800 || AText[AAt - 1] > 0xDBFF;
  return false;
}

}  // namespace

const char* SheetNameFault(std::u16string_view AName) noexcept {
  if (AName.empty()) return "it is empty";
  if (AName.size() > 31) return "it is longer than 31 characters";
  // front() and back() need a non-empty name, which the first check ensures.
  if (AName.front() == u'\'' || AName.back() == u'\'') return "it begins or ends with an apostrophe";
  for (std::size_t i = 0; i < AName.size(); ++i) {
    if (std::u16string_view(u":\\/?*[]").find(AName[i]) != std::u16string_view::npos)
      return "it holds one of the characters : \\ / ? * [ ]";
    if (IsControlOrBrokenUnit(AName, i)) return "it holds a control character";
  }
  return nullptr;
}

}  // namespace Quadrivon
