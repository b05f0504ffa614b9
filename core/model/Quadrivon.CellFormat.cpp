/*
 * Builds fills, renames fonts, compares formats narrowly, resolves colours through a theme and
 * picks a text's reading order. The functions share no state; the reading order comes from two
 * range tests on single UTF-16 units, the right-to-left one asked first.
 */
#include "Quadrivon.CellFormat.hpp"

#include <algorithm>

#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

namespace {

// Digits count as left-to-right here, so "12" followed by Hebrew letters resolves to roLTR.
bool IsStrongLtrChar(char16_t C) noexcept {
  return (C >= u'A' && C <= u'Z') || (C >= u'a' && C <= u'z') || (C >= u'0' && C <= u'9') ||
         (C >= 0x00C0 && C <= 0x024F);
}

}  // namespace

TCellFillInfo TCellFillInfo::Solid(const TColorRef& AColor) noexcept {
  TCellFillInfo fill;
  fill.PatternType = 1;
  fill.ForegroundColor = AColor;
  return fill;
}

TCellFillInfo TCellFillInfo::Gradient(const TColorRef& AStart, const TColorRef& AEnd, int32_t AAngle) noexcept {
  TCellFillInfo fill;
  fill.PatternType = -1;
  fill.ForegroundColor = AStart;
  fill.BackgroundColor = AEnd;
  fill.GradientAngle = AAngle;
  return fill;
}

void RenameFont(TCellFontInfo& AFont, std::u16string_view AName) {
  if (SameTextAscii(AFont.Name, AName)) {
    AFont.Name = AName;
    return;
  }
  AFont.Name = AName;
  AFont.Family = -1;
  AFont.Charset = -1;
  AFont.Scheme = fschNone;
}

bool TCellFormat::Equals(const TCellFormat& AOther) const noexcept {
  return Font.Name == AOther.Font.Name && Font.Size == AOther.Font.Size && Font.Bold == AOther.Font.Bold &&
         Font.Italic == AOther.Font.Italic && NumberFormat == AOther.NumberFormat;
}

uint32_t ResolveColor(const TColorRef& AColor, const TQuadrivonTheme* ATheme) noexcept {
  // An automatic colour has index -2, so it fails IsThemeColor and gives its own opaque black.
  if (ATheme != nullptr && AColor.IsThemeColor()) return ATheme->ResolveThemeColor(AColor.ThemeIndex, AColor.Tint);
  return AColor.ARGB;
}

bool IsStrongRtlChar(char16_t AChar) noexcept {
  return (AChar >= 0x0590 && AChar <= 0x08FF) || (AChar >= 0xFB1D && AChar <= 0xFDFF) ||
         (AChar >= 0xFE70 && AChar <= 0xFEFF);
}

bool TextHasStrongRtl(std::u16string_view AText) noexcept {
  return std::any_of(AText.begin(), AText.end(), IsStrongRtlChar);
}

TReadingOrder ResolveReadingOrder(std::u16string_view AText, TReadingOrder AOrder) noexcept {
  if (AOrder != roContext) return AOrder;
  for (char16_t c : AText) {
    // Spaces, control characters and, by failing both tests below, ASCII punctuation leave the
    // decision to a later character; when none decides, the result is roLTR.
    if (c <= 0x0020) continue;
    if (IsStrongRtlChar(c)) return roRTL;
    if (IsStrongLtrChar(c)) return roLTR;
  }
  return roLTR;
}

}  // namespace Quadrivon
