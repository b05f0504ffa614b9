#pragma once
// The plain records of a cell format (font, fill, borders, alignment, number-format code,
// protection), the colour reference every colour in them is stored as, its resolution
// through a theme, and the right-to-left detection that decides a cell's reading order.
// Colours are ARGB with alpha first; alpha 00 means no colour.

#include <cstdint>
#include <string>
#include <string_view>

#include "Quadrivon.Theme.hpp"

namespace Quadrivon {

struct TColorRef {
  uint32_t ARGB = 0;
  int32_t ThemeIndex = -1;  // any negative value: not a theme colour
  double Tint = 0.0;        // -1 (darker) .. 1 (lighter)

  static constexpr int32_t AutomaticIndex = -2;
  static constexpr TColorRef FromARGB(uint32_t AValue) noexcept { return {AValue, -1, 0.0}; }
  static constexpr TColorRef FromTheme(int32_t AIndex, double ATint) noexcept { return {0, AIndex, ATint}; }
  // The colour a file leaves to the program ("auto"): drawn opaque black, and saved as automatic.
  static constexpr TColorRef Automatic() noexcept { return {0xFF000000u, AutomaticIndex, 0.0}; }
  constexpr bool IsThemeColor() const noexcept { return ThemeIndex >= 0; }
  constexpr bool IsAutomatic() const noexcept { return ThemeIndex == AutomaticIndex; }
  friend constexpr bool operator==(const TColorRef&, const TColorRef&) = default;
};

// The accounting forms are drawn as single and double underlines; files keep them apart (they
// reach across the cell's width).
enum TUnderlineStyle : uint8_t { usNone, usSingle, usDouble, usSingleAccounting, usDoubleAccounting };
enum TScriptPosition : uint8_t { spNormal, spSuperscript, spSubscript };
// A font of the theme's font scheme follows the theme's body (minor) or heading (major) font.
enum TFontScheme : uint8_t { fschNone, fschMinor, fschMajor };

// Default-constructed records equal their named defaults (Default, None).
struct TCellFontInfo {
  std::u16string Name = u"Calibri";
  float Size = 11.0f;  // points
  bool Bold = false;
  bool Italic = false;
  TUnderlineStyle Underline = usNone;
  bool Strikethrough = false;
  TScriptPosition Script = spNormal;
  TColorRef Color = TColorRef::FromARGB(0xFF000000u);
  // What the files say of the named font, kept for a save: its family (0 to 14) and character
  // set (0 to 255), each -1 when not given, and the theme scheme it belongs to.
  int16_t Family = -1;
  int16_t Charset = -1;
  TFontScheme Scheme = fschNone;
  // Effects no renderer here draws, kept as read.
  bool Outline = false;
  bool Shadow = false;
  bool Condense = false;
  bool Extend = false;

  static TCellFontInfo Default() { return {}; }
  friend bool operator==(const TCellFontInfo&, const TCellFontInfo&) = default;
};

// AFont named AName. Another name (not just another case) drops the family, character set and
// theme scheme, which told of the font it had: a font the user names is no longer the theme's.
void RenameFont(TCellFontInfo& AFont, std::u16string_view AName);

// PatternType: 0 no fill, 1 solid, 2 gray125, 3 dark grey, 4 medium grey, 5 light grey,
// 6 horizontal, 7 vertical, 8 diagonal falling to the right, 9 diagonal rising to the
// right; 10 to 13 the heavy forms of 6 to 9; 14 heavy grid, 15 heavy trellis, 16 grid,
// 17 trellis, 18 gray0625 (one dot in sixteen); negative a two-colour gradient from
// ForegroundColor to BackgroundColor.
struct TCellFillInfo {
  int32_t PatternType = 0;
  TColorRef ForegroundColor = TColorRef::FromARGB(0x00000000u);
  TColorRef BackgroundColor = TColorRef::FromARGB(0xFFFFFFFFu);
  int32_t GradientAngle = 90;  // degrees

  static TCellFillInfo None() noexcept { return {}; }
  static TCellFillInfo Solid(const TColorRef& AColor) noexcept;
  static TCellFillInfo Gradient(const TColorRef& AStart, const TColorRef& AEnd, int32_t AAngle) noexcept;
  bool IsGradient() const noexcept { return PatternType < 0; }
  friend constexpr bool operator==(const TCellFillInfo&, const TCellFillInfo&) = default;
};

// After blsHair the dash patterns of the office formats; the Medium ones are drawn as wide as
// blsMedium, the slanted one too.
enum TBorderLineStyle : uint8_t {
  blsNone,
  blsThin,
  blsMedium,
  blsThick,
  blsDashed,
  blsDotted,
  blsDouble,
  blsHair,
  blsMediumDashed,
  blsDashDot,
  blsMediumDashDot,
  blsDashDotDot,
  blsMediumDashDotDot,
  blsSlantDashDot
};

struct TBorderSide {
  TBorderLineStyle Style = blsNone;
  TColorRef Color = TColorRef::FromARGB(0xFF000000u);

  static TBorderSide None() noexcept { return {}; }
  friend constexpr bool operator==(const TBorderSide&, const TBorderSide&) = default;
};

struct TCellBorderInfo {
  TBorderSide Left, Top, Right, Bottom, Diagonal;
  bool DiagonalUp = false;  // which diagonals the Diagonal side draws
  bool DiagonalDown = false;

  static TCellBorderInfo None() noexcept { return {}; }
  friend constexpr bool operator==(const TCellBorderInfo&, const TCellBorderInfo&) = default;
};

// haCenterContinuous centres the text over its cell and the empty cells after it that are
// aligned the same way ("centre across selection"), without merging them. haDistributed spreads
// the words over the cell's width, vaJustify and vaDistributed the lines over its height; a cell
// draws them as centred, top and middle.
enum THorizontalAlignment : uint8_t {
  haGeneral,
  haLeft,
  haCenter,
  haRight,
  haFill,
  haJustify,
  haCenterContinuous,
  haDistributed
};
enum TVerticalAlignment : uint8_t { vaTop, vaCenter, vaBottom, vaJustify, vaDistributed };
enum TReadingOrder : uint8_t { roContext, roLTR, roRTL };  // roContext: decided by the text

struct TCellAlignmentInfo {
  THorizontalAlignment Horizontal = haGeneral;
  TVerticalAlignment Vertical = vaBottom;
  bool WrapText = false;
  bool ShrinkToFit = false;
  int32_t Indent = 0;        // indent level
  int32_t TextRotation = 0;  // degrees
  TReadingOrder ReadingOrder = roContext;
  double MarginLeftCm = 0.0;
  double MarginRightCm = 0.0;
  double PaddingLeftCm = 0.0;
  double PaddingRightCm = 0.0;

  static TCellAlignmentInfo Default() noexcept { return {}; }
  friend constexpr bool operator==(const TCellAlignmentInfo&, const TCellAlignmentInfo&) = default;
};

struct TCellFormat {
  TCellFontInfo Font;
  TCellFillInfo Fill;
  TCellBorderInfo Border;
  TCellAlignmentInfo Alignment;
  std::u16string NumberFormat = u"General";
  bool Locked = true;   // applies when the sheet is protected
  bool Hidden = false;  // formula hidden when the sheet is protected

  static TCellFormat Default() { return {}; }
  // The narrow comparison the model uses to tell formats apart: font name (case-sensitive),
  // size, bold, italic and number format only. operator== compares every member.
  bool Equals(const TCellFormat& AOther) const noexcept;
  friend bool operator==(const TCellFormat&, const TCellFormat&) = default;
};

// The ARGB of a reference: a theme colour through ATheme when there is one, otherwise the
// reference's own ARGB (0 for a theme reference made by FromTheme when ATheme is null).
uint32_t ResolveColor(const TColorRef& AColor, const TQuadrivonTheme* ATheme) noexcept;

// Hebrew, Arabic, Syriac, Thaana and neighbours (U+0590..U+08FF) and the presentation
// forms (U+FB1D..U+FDFF, U+FE70..U+FEFF).
bool IsStrongRtlChar(char16_t AChar) noexcept;
bool TextHasStrongRtl(std::u16string_view AText) noexcept;
// roContext decided by the first strong character of AText; other orders returned as given.
TReadingOrder ResolveReadingOrder(std::u16string_view AText, TReadingOrder AOrder) noexcept;

}  // namespace Quadrivon
