#pragma once
// Cairo helpers shared by the canvases that paint with Cairo (the PNG canvas of the core and the
// canvases of the front ends): decoding a stored picture into a surface and the hatch tiles of
// chart fills. The font faces they share live in platform/text (Quadrivon.Platform.CairoFonts).

#include <cairo.h>

#include <cstdint>
#include <span>
#include <string>

namespace Quadrivon {

// Pictures larger than this many pixels are refused before they are decoded.
inline constexpr int64_t MaxDecodedPicturePixels = 64LL * 1024 * 1024;
// Cairo's limit for the side of an image surface.
inline constexpr int32_t MaxCairoSurfaceSide = 32767;

// The picture (PNG, JPEG, GIF, BMP, as stb_image reads them) as a premultiplied ARGB32 surface
// that the caller destroys; null when the bytes are not a picture, the picture is empty, or it
// declares more than MaxDecodedPicturePixels pixels or a side above MaxCairoSurfaceSide.
cairo_surface_t* DecodePictureSurface(std::span<const uint8_t> ABytes);
// The width and height a picture declares, read from its header without decoding it.
bool PictureSize(std::span<const uint8_t> ABytes, int32_t& AWidth, int32_t& AHeight);

// Whether a stored picture can be drawn: its header is read, its size is within the limits of
// DecodePictureSurface, it decodes whole, and a JPEG ends with its end-of-image marker (a
// truncated one does not). Every canvas asks this before drawing a picture and paints the same
// placeholder when the answer is no. Answers are kept per content.
bool PictureDecodes(std::span<const uint8_t> ABytes);

// The surface as the bytes of a PNG file; empty when it cannot be written.
std::string EncodePng(cairo_surface_t* ASurface);

// A repeating 4 × 4 tile of a chart hatch (TSheetChartFillPattern ordinal) in AColor
// (0x00BBGGRR) on transparent, with nearest-neighbour filtering; the caller destroys it.
cairo_pattern_t* CreateHatchPattern(int32_t APattern, uint32_t AColor);

}  // namespace Quadrivon
