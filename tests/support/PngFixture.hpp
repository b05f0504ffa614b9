#pragma once
// A PNG file of a blank picture of the given size, made with Cairo, for tests that paste or
// insert pictures.

#include <cairo.h>

#include <cstdint>
#include <string>

namespace QdvTest {

inline std::string PngBytes(int32_t AWidth, int32_t AHeight, cairo_format_t AFormat = CAIRO_FORMAT_RGB24) {
  cairo_surface_t* surface = cairo_image_surface_create(AFormat, AWidth, AHeight);
  std::string bytes;
  cairo_surface_write_to_png_stream(
      surface,
      [](void* AClosure, const unsigned char* AData, unsigned int ALength) {
        static_cast<std::string*>(AClosure)->append(reinterpret_cast<const char*>(AData), ALength);
        return CAIRO_STATUS_SUCCESS;
      },
      &bytes);
  cairo_surface_destroy(surface);
  return bytes;
}

}  // namespace QdvTest
