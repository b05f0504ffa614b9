#pragma once
// The workbook's default cell font (font 0 and cell format 0 of the style sheet) and a control's
// host-side DefaultFont kept in step in both directions, and the older form-file property names
// a control still reads. A host font is described toolkit-free (THostFont); its colour is
// 0x00BBGGRR as the toolkits keep it, and it converts to and from the workbook's ARGB with
// ColorRefToARGB and its inverse, so that a red host font is a red cell font in every file.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "Quadrivon.CellFormat.hpp"

namespace Quadrivon {
class TWorkbook;
}

namespace Quadrivon::Frontend {

struct THostFont {
  std::u16string Name = u"Calibri";
  double Size = 11;  // points; whole points unless the control keeps sizes exact (fzExact)
  bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
  uint32_t Color = 0;  // 0x00BBGGRR
  friend bool operator==(const THostFont&, const THostFont&) = default;
};

// 0xAARRGGBB to 0x00BBGGRR, the inverse of ColorRefToARGB.
constexpr uint32_t ARGBToColorRef(uint32_t AARGB) noexcept {
  const uint32_t red = (AARGB >> 16) & 0xFF, green = (AARGB >> 8) & 0xFF, blue = AARGB & 0xFF;
  return red | (green << 8) | (blue << 16);
}

// Whole points to the nearest, halves to the even neighbour.
int32_t RoundPoints(double ASize) noexcept;

// The workbook's default cell font: font 0 of the style sheet, or the stock default.
TCellFontInfo DefaultCellFont(const TWorkbook& AWorkbook);

// A cell font as the host shows it: name (when not empty), size (when above 0, rounded, at least
// 1), style and colour; AInto keeps what the cell font does not say.
// How a control holds font sizes: whole points (VCL fonts) or exactly as given (FireMonkey
// fonts have float sizes, so 10.5 pt stays 10.5).
enum TFontSizing : uint8_t { fzWholePoints, fzExact };

THostFont HostFontOf(const TCellFontInfo& AFont, THostFont AInto, TFontSizing ASizing = fzWholePoints);

// The host font as a cell font over ABase (script and theme data stay): size clamped to 1..409, a
// host underline keeps a double underline double, an opaque colour.
TCellFontInfo CellFontOf(const THostFont& AFont, TCellFontInfo ABase);

// Same name (any case), sizes within 0.01, style and RGB.
bool SameCellFont(const TCellFontInfo& A, const TCellFontInfo& B) noexcept;

// Makes AFont the workbook's default cell font: font 0 and cell format 0 of the style sheet, the
// maximum digit width of every sheet, the workbook marked modified. False (nothing done) when the
// style sheet has no font.
bool ApplyDefaultCellFont(TWorkbook& AWorkbook, const TCellFontInfo& AFont);

// Pushes the host font into the workbook when it differs from the default cell font; true when
// it did.
bool ApplyHostDefaultFont(TWorkbook& AWorkbook, const THostFont& AFont);

// ---- older form files ----

using TLegacyValue = std::variant<bool, int64_t, double, std::u16string>;

// What a control keeps of the older properties: the two fonts and the scroll position.
struct TLegacyTarget {
  THostFont* FormulaBarFont = nullptr;
  THostFont* DefaultFont = nullptr;
  int32_t* ScrollableTopRow = nullptr;
  int32_t* ScrollableLeftCol = nullptr;
  TFontSizing Sizing = fzWholePoints;
};

// The ARGB colour an older form's "DefaultFontColor" gives the workbook's default cell font. Those
// forms come from the VCL control, so a value from 0 to $FFFFFF is a VCL colour (red in the lowest
// byte: 255 is red) made opaque; a value above $FFFFFF, read as a 32-bit unsigned number (a
// negative one as its 32 bits, as form files store integers), is already an ARGB colour and is
// taken as it is. Nothing for a value that does not fit in 32 bits.
std::optional<uint32_t> LegacyFontColorARGB(int64_t AValue) noexcept;

// Applies one of the ten older property names ("UiFontName", "UiFontSize", "DefaultFontName",
// "DefaultFontSize", "DefaultFontBold", "DefaultFontItalic", "DefaultFontUnderline",
// "DefaultFontColor", "ScrollableTopRow", "ScrollableLeftCol"); false for any other name or a
// value of the wrong kind.
bool ApplyLegacyProperty(std::u16string_view AName, const TLegacyValue& AValue, const TLegacyTarget& ATarget);

}  // namespace Quadrivon::Frontend
