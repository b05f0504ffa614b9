#pragma once
// The palette pictures the build embeds (written by tools/PaletteResources.cpp).
#include <cstddef>

namespace Quadrivon::Design::Internal {

struct TEmbeddedImage {
  const char16_t* Name;
  bool Bitmap;  // a 24-bit BMP file; otherwise a PNG file with alpha
  int Width, Height, Bits;
  const unsigned char* Data;
  std::size_t Size;
};

extern const TEmbeddedImage EmbeddedImages[8];

}  // namespace Quadrivon::Design::Internal
