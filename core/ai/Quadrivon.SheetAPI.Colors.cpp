/*
 * Converts colours by masking and setting bits; where a TColor comes in, the default is tested
 * before the mask, because its low 24 bits are zero like black's.
 */
#include "Quadrivon.SheetAPI.Colors.hpp"

namespace Quadrivon::SheetAPI {

TColorRef SheetColorToRef(TColor AColor) noexcept {
  if (AColor == clDefault) return TCellFontInfo::Default().Color;
  return TColorRef::FromARGB(0xFF000000u | (static_cast<uint32_t>(AColor) & 0xFFFFFFu));
}

TColor SheetRefToColor(const TColorRef& AColor) noexcept { return static_cast<TColor>(AColor.ARGB & 0xFFFFFFu); }

uint32_t SheetColorToBGR(TColor AColor) noexcept {
  if (AColor == clDefault) return 0;
  return static_cast<uint32_t>(AColor) & 0xFFFFFFu;
}

}  // namespace Quadrivon::SheetAPI
