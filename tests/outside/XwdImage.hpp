#pragma once
// A window read back from the X server with xwd (x11-apps) and decoded: the XWD file is a
// big-endian header of 25 32-bit fields, the window's name, the colour map and the pixels in
// ZPixmap rows, each pixel in the server's byte order with the header's channel masks. And the
// comparison of such a capture with a picture painted headless (a PNG file).

#include <stb/stb_image.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace OutsideTest {

struct TXwdImage {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint32_t> Pixels;  // 0x00RRGGBB, row by row
  uint32_t At(int32_t AX, int32_t AY) const {
    return AX < 0 || AY < 0 || AX >= Width || AY >= Height ? 0u : Pixels[static_cast<size_t>(AY) * Width + AX];
  }
};

namespace XwdDetail {
inline uint32_t Be32(const std::string& AData, size_t AAt) {
  return static_cast<uint32_t>(static_cast<uint8_t>(AData[AAt])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(AData[AAt + 1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(AData[AAt + 2])) << 8 | static_cast<uint8_t>(AData[AAt + 3]);
}
// The value of a channel scaled to 0..255 from its mask.
inline uint32_t Channel(uint32_t APixel, uint32_t AMask) {
  if (AMask == 0) return 0;
  int shift = 0;
  while (!(AMask & (1u << shift))) ++shift;
  const uint32_t max = AMask >> shift;
  return ((APixel & AMask) >> shift) * 255 / max;
}
}  // namespace XwdDetail

// False, with the reason in AWhy, when the file is not a 24- or 32-bit ZPixmap XWD image.
inline bool ReadXwd(const std::string& APath, TXwdImage& AImage, std::string& AWhy) {
  using namespace XwdDetail;
  std::ifstream in(APath, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.size() < 100) {
    AWhy = "no XWD header";
    return false;
  }
  const uint32_t headerSize = Be32(data, 0), version = Be32(data, 4), format = Be32(data, 8);
  const uint32_t width = Be32(data, 16), height = Be32(data, 20), byteOrder = Be32(data, 28);
  const uint32_t bitsPerPixel = Be32(data, 44), bytesPerLine = Be32(data, 48);
  const uint32_t red = Be32(data, 56), green = Be32(data, 60), blue = Be32(data, 64), colours = Be32(data, 76);
  if (version != 7 || format != 2 || (bitsPerPixel != 32 && bitsPerPixel != 24) || width == 0 || height == 0 ||
      width > 16384 || height > 16384) {
    AWhy = "an XWD image this reader does not take";
    return false;
  }
  const size_t start = static_cast<size_t>(headerSize) + static_cast<size_t>(colours) * 12;
  if (bytesPerLine < width * (bitsPerPixel / 8) || data.size() < start + static_cast<size_t>(bytesPerLine) * height) {
    AWhy = "a truncated XWD image";
    return false;
  }
  AImage.Width = static_cast<int32_t>(width);
  AImage.Height = static_cast<int32_t>(height);
  AImage.Pixels.assign(static_cast<size_t>(width) * height, 0);
  const size_t bytes = bitsPerPixel / 8;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const size_t at = start + static_cast<size_t>(y) * bytesPerLine + x * bytes;
      uint32_t pixel = 0;
      for (size_t b = 0; b < bytes; ++b) {
        const uint32_t byte = static_cast<uint8_t>(data[at + b]);
        pixel |= byteOrder == 0 ? byte << (8 * b) : byte << (8 * (bytes - 1 - b));
      }
      AImage.Pixels[static_cast<size_t>(y) * width + x] =
          Channel(pixel, red) << 16 | Channel(pixel, green) << 8 | Channel(pixel, blue);
    }
  return true;
}

struct TRgbPicture {
  int32_t Width = 0, Height = 0;
  std::vector<uint32_t> Pixels;  // 0x00RRGGBB
  uint32_t At(int32_t AX, int32_t AY) const { return Pixels[static_cast<size_t>(AY) * Width + AX]; }
};

inline TRgbPicture ReadPng(const std::string& APath) {
  TRgbPicture picture;
  int w = 0, h = 0, n = 0;
  stbi_uc* data = stbi_load(APath.c_str(), &w, &h, &n, 3);
  if (!data) return picture;
  picture.Width = w;
  picture.Height = h;
  picture.Pixels.resize(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < picture.Pixels.size(); ++i)
    picture.Pixels[i] =
        static_cast<uint32_t>(data[i * 3]) << 16 | static_cast<uint32_t>(data[i * 3 + 1]) << 8 | data[i * 3 + 2];
  stbi_image_free(data);
  return picture;
}

inline int ChannelGap(uint32_t A, uint32_t B) {
  int gap = 0;
  for (int shift : {0, 8, 16})
    gap = std::max(gap, std::abs(static_cast<int>((A >> shift) & 0xFF) - static_cast<int>((B >> shift) & 0xFF)));
  return gap;
}

// The window's client area may sit at an offset in the capture (a frame around it): the offset
// (up to 100 pixels each way) with the fewest pixels differing by more than 40 in a channel on a
// sample is taken, then all pixels are counted there.
struct TCaptureMatch {
  int32_t Dx = 0, Dy = 0;
  int64_t Differing = 0;
};

inline TCaptureMatch MatchCapture(const TRgbPicture& AOurs, const TXwdImage& ATheirs) {
  const auto differing = [&](int32_t ADx, int32_t ADy, int32_t AStep) {
    int64_t count = 0;
    for (int32_t y = 0; y < AOurs.Height; y += AStep)
      for (int32_t x = 0; x < AOurs.Width; x += AStep)
        count += ChannelGap(AOurs.At(x, y), ATheirs.At(x + ADx, y + ADy)) > 40;
    return count;
  };
  TCaptureMatch best;
  int64_t fewest = -1;
  for (int32_t dy = 0; dy <= std::min(100, ATheirs.Height - AOurs.Height); ++dy)
    for (int32_t dx = 0; dx <= std::min(100, ATheirs.Width - AOurs.Width); ++dx) {
      const int64_t d = differing(dx, dy, 5);
      if (fewest < 0 || d < fewest) {
        fewest = d;
        best.Dx = dx;
        best.Dy = dy;
      }
    }
  best.Differing = differing(best.Dx, best.Dy, 1);
  return best;
}

}  // namespace OutsideTest
