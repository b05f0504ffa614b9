#pragma once
// Comparing a bitmap painted through the VCL canvas with a reviewed picture.

#include <cairo.h>

#include <cstdint>
#include <cstdlib>

#include "Vcl.Graphics.hpp"

namespace QdvTest {

// Share of pixels that differ by more than a small amount in any channel; 1 when the picture is
// missing or of another size.
inline double DifferingShare(const ::Vcl::TBitmap& AActual, cairo_surface_t* AGolden) {
  if (cairo_surface_status(AGolden) != CAIRO_STATUS_SUCCESS ||
      cairo_image_surface_get_width(AGolden) != AActual.Width() ||
      cairo_image_surface_get_height(AGolden) != AActual.Height())
    return 1.0;
  cairo_surface_flush(AGolden);
  const unsigned char* data = cairo_image_surface_get_data(AGolden);
  const int stride = cairo_image_surface_get_stride(AGolden);
  int64_t differing = 0;
  for (int32_t y = 0; y < AActual.Height(); ++y)
    for (int32_t x = 0; x < AActual.Width(); ++x) {
      const uint32_t g = reinterpret_cast<const uint32_t*>(data + y * stride)[x];
      const uint32_t golden = ((g >> 16) & 0xFF) | (g & 0xFF00) | ((g & 0xFF) << 16);
      const uint32_t actual = AActual.Pixel(x, y);
      for (int shift = 0; shift <= 16; shift += 8)
        if (std::abs(static_cast<int>((actual >> shift) & 0xFF) - static_cast<int>((golden >> shift) & 0xFF)) > 48) {
          ++differing;
          break;
        }
    }
  return static_cast<double>(differing) / (static_cast<double>(AActual.Width()) * AActual.Height());
}

}  // namespace QdvTest
