#pragma once
// The colour type of the sheet authoring façade and its three conversions. A TColor is a 32-bit
// signed integer; 0x20000000 is the default colour, every other value is read through its low 24
// bits. Cells, rich text, borders and conditional formats read those bits as 0xRRGGBB (the model's
// ARGB order without alpha); shapes store them unchanged, and the model reads a shape colour as
// 0x00BBGGRR.

#include <cstdint>

#include "Quadrivon.CellFormat.hpp"

namespace Quadrivon {

using TColor = int32_t;
inline constexpr TColor clDefault = 0x20000000;

namespace SheetAPI {

// The default colour gives the default font colour (opaque black, no theme); any other value the
// opaque colour of its low 24 bits, channels as they stand.
TColorRef SheetColorToRef(TColor AColor) noexcept;
// The low 24 bits of the stored ARGB word (0 for a theme reference made by FromTheme).
TColor SheetRefToColor(const TColorRef& AColor) noexcept;
// The default colour gives 0; any other value its low 24 bits.
uint32_t SheetColorToBGR(TColor AColor) noexcept;

}  // namespace SheetAPI
}  // namespace Quadrivon
