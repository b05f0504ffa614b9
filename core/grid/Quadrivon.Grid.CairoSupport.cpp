/*
 * Bridges stb_image and Cairo: stored picture bytes become ARGB32 surfaces, surfaces become PNG
 * bytes, and small hatch tiles become repeating patterns. PictureSize reads only the header, and
 * both decoding paths call it first so that the size limits apply before pixel memory is
 * allocated. PictureDecodes answers yes or no through a mutex-guarded cache shared by all callers,
 * while DecodePictureSurface does the real conversion and decodes anew on each call. Code that
 * writes surface memory directly flushes before and marks dirty after.
 */
#include "Quadrivon.Grid.CairoSupport.hpp"

#include <stb_image.h>

#include <climits>
#include <mutex>
#include <unordered_map>

namespace Quadrivon {

// A 4 × 4 tile of a chart hatch (TSheetChartFillPattern ordinal) in AColor on transparent.
cairo_pattern_t* CreateHatchPattern(int32_t APattern, uint32_t AColor) {
  cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
  cairo_surface_flush(tile);
  unsigned char* data = cairo_image_surface_get_data(tile);
  const int stride = cairo_image_surface_get_stride(tile);
  // Swaps red and blue, since AColor holds red in its low byte and ARGB32 holds blue there:
  // 0x00FF8040 becomes 0xFF4080FF. Full alpha means premultiplying would change nothing.
  const uint32_t pixel = 0xFF000000u | ((AColor & 0xFF) << 16) | (AColor & 0xFF00) | ((AColor >> 16) & 0xFF);
  // Cairo returns null data for a surface in an error state, and the loop is then skipped.
  for (int y = 0; y < 4 && data; ++y) {
    for (int x = 0; x < 4; ++x) {
      const bool down = x == y, up = x == 3 - y;
      bool on = false;
      switch (APattern) {
        case 2: on = up; break;
        case 3: on = y == 0; break;
        case 4: on = x == 0; break;
        case 5: on = x == 0 || y == 0; break;
        case 6: on = down || up; break;
        case 7: on = (x + y) % 2 == 0; break;
        // Ordinals without a case of their own get the falling diagonal.
        default: on = down; break;
      }
      reinterpret_cast<uint32_t*>(data + y * stride)[x] = on ? pixel : 0;
    }
  }
  cairo_surface_mark_dirty(tile);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(tile);
  // The pattern holds its own reference to the tile, so this drops only the local one.
  cairo_surface_destroy(tile);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
  return pattern;
}

namespace {
bool JpegEndsWhole(std::span<const uint8_t> ABytes) {
  // The end-of-image marker, allowing for padding after it.
  const size_t from = ABytes.size() > 4096 ? ABytes.size() - 4096 : 0;
  // Scans backwards through at most the last 4096 bytes. Stopping above from + 1 keeps i - 1
  // inside the window, and inputs shorter than two bytes never enter the loop.
  for (size_t i = ABytes.size(); i-- > from + 1;)
    if (ABytes[i - 1] == 0xFF && ABytes[i] == 0xD9) return true;
  return false;
}

bool DecodesWhole(std::span<const uint8_t> ABytes) {
  int32_t width = 0, height = 0;
  // The pixel limit is inclusive: 8192 × 8192 is exactly 64 Mi pixels and passes, 8193 × 8192 does
  // not.
  if (ABytes.size() > static_cast<size_t>(INT_MAX) || !PictureSize(ABytes, width, height) || width < 1 || height < 1 ||
      width > MaxCairoSurfaceSide || height > MaxCairoSurfaceSide ||
      static_cast<int64_t>(width) * height > MaxDecodedPicturePixels)
    return false;
  if (ABytes.size() >= 3 && ABytes[0] == 0xFF && ABytes[1] == 0xD8 && ABytes[2] == 0xFF && !JpegEndsWhole(ABytes))
    return false;
  int decodedWidth = 0, decodedHeight = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(ABytes.data(), static_cast<int>(ABytes.size()), &decodedWidth, &decodedHeight,
                                          &channels, 4);
  if (!pixels) return false;
  stbi_image_free(pixels);
  return decodedWidth == width && decodedHeight == height;
}
}  // namespace

bool PictureDecodes(std::span<const uint8_t> ABytes) {
  if (ABytes.empty()) return false;
  uint64_t hash = 1469598103934665603ull ^ ABytes.size();
  // The cache key mixes the length and every byte, so a lookup costs one pass over the data but no
  // decoding.
  for (const uint8_t byte : ABytes) hash = (hash ^ byte) * 1099511628211ull;
  static std::mutex lock;
  static std::unordered_map<uint64_t, bool> known;
  {
    std::lock_guard guard(lock);
    if (const auto it = known.find(hash); it != known.end()) return it->second;
  }
  // Decoding runs outside the lock so a slow picture does not hold up other threads. Two threads
  // may decode the same bytes at once; emplace then keeps the first answer.
  const bool decodes = DecodesWhole(ABytes);
  std::lock_guard guard(lock);
  // Bounds the cache: it is emptied whole once it holds more than 1024 answers.
  if (known.size() > 1024) known.clear();
  known.emplace(hash, decodes);
  return decodes;
}

bool PictureSize(std::span<const uint8_t> ABytes, int32_t& AWidth, int32_t& AHeight) {
  // Zeroed first, so every failing return leaves both sizes 0.
  AWidth = AHeight = 0;
  if (ABytes.empty() || ABytes.size() > static_cast<size_t>(INT_MAX)) return false;
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(ABytes.data(), static_cast<int>(ABytes.size()), &width, &height, &channels)) return false;
  if (width <= 0 || height <= 0) return false;
  AWidth = width;
  AHeight = height;
  return true;
}

std::string EncodePng(cairo_surface_t* ASurface) {
  std::string bytes;
  if (!ASurface || cairo_surface_status(ASurface) != CAIRO_STATUS_SUCCESS) return bytes;
  const cairo_status_t status = cairo_surface_write_to_png_stream(
      ASurface,
      [](void* AClosure, const unsigned char* AData, unsigned int ALength) {
        static_cast<std::string*>(AClosure)->append(reinterpret_cast<const char*>(AData), ALength);
        return CAIRO_STATUS_SUCCESS;
      },
      &bytes);
  // Chunks may already have been appended before a failure, so the partial PNG is dropped.
  if (status != CAIRO_STATUS_SUCCESS) bytes.clear();
  return bytes;
}

cairo_surface_t* DecodePictureSurface(std::span<const uint8_t> ABytes) {
  int32_t width = 0, height = 0;
  // The header is read first, so that a picture declaring an absurd size is never decoded.
  if (!PictureSize(ABytes, width, height) || width > MaxCairoSurfaceSide || height > MaxCairoSurfaceSide ||
      static_cast<int64_t>(width) * height > MaxDecodedPicturePixels)
    return nullptr;
  int decodedWidth = 0, decodedHeight = 0, channels = 0;
  stbi_uc* rgba = stbi_load_from_memory(ABytes.data(), static_cast<int>(ABytes.size()), &decodedWidth, &decodedHeight,
                                        &channels, 4);
  if (!rgba) return nullptr;
  cairo_surface_t* surface = nullptr;
  // The copy below indexes by the header's size, so a decode of another size must not reach it.
  if (decodedWidth == width && decodedHeight == height) {
    surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(surface);
      surface = nullptr;
    }
  }
  if (surface) {
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
      for (int x = 0; x < width; ++x) {
        const stbi_uc* p = rgba + (static_cast<size_t>(y) * width + x) * 4;
        const uint32_t a = p[3];
        // Cairo expects colour premultiplied by alpha, while stb_image delivers it straight. For
        // example, (200, 100, 50) at alpha 128 becomes (100, 50, 25), stored as 0x80643219.
        row[x] = (a << 24) | ((p[0] * a / 255) << 16) | ((p[1] * a / 255) << 8) | (p[2] * a / 255);
      }
    }
    cairo_surface_mark_dirty(surface);
  }
  stbi_image_free(rgba);
  return surface;
}

}  // namespace Quadrivon
