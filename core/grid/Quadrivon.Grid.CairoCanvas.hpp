#pragma once
// A canvas that paints with Cairo into an off-screen image, for tests and tools that want to look
// at what the painters drew (charts, shapes, ink) or compare it with a reference picture.
//
// Text is drawn with the font files that platform/text finds for a name (office names map to
// their metric-compatible substitutes) and measured with platform/text, so layout decisions and
// the drawn glyphs agree. Italic is slanted synthetically. Text is shaped and put in visual order
// through platform/text (HarfBuzz, FriBidi), with the right-to-left flag as the paragraph
// direction, so Arabic joins and mixed-direction lines read in order; directional format
// characters draw nothing. Pictures are decoded with stb_image (PNG,
// JPEG, GIF, BMP); anything it cannot decode draws nothing. Calls with coordinates that are not
// finite draw nothing.

#include <cstdint>
#include <memory>
#include <string>

#include "Quadrivon.Grid.Renderer.hpp"

namespace Quadrivon {

class TCairoGridCanvas : public IGridCanvas, public IGridClipBounds {
 public:
  // An image of AWidth × AHeight pixels filled with the opaque ABackground (0x00BBGGRR). Font
  // sizes are turned into pixels at ADPI (below 1 counts as 96). A size that Cairo cannot hold
  // (not positive, or above 32767) gives a canvas that paints nothing and reports Valid false.
  TCairoGridCanvas(int32_t AWidth, int32_t AHeight, int32_t ADPI = 96, uint32_t ABackground = 0xFFFFFF);
  ~TCairoGridCanvas() override;
  TCairoGridCanvas(const TCairoGridCanvas&) = delete;
  TCairoGridCanvas& operator=(const TCairoGridCanvas&) = delete;

  bool Valid() const noexcept;
  int32_t Width() const noexcept;
  int32_t Height() const noexcept;
  // The colour (0x00BBGGRR, alpha removed) and alpha of a pixel; 0 outside the image.
  uint32_t PixelColor(int32_t AX, int32_t AY) const;
  uint8_t PixelAlpha(int32_t AX, int32_t AY) const;
  // Writes the image as PNG; APath is UTF-8. False when the file could not be written.
  bool SavePng(const std::string& APath) const;

#include "Quadrivon.Grid.CanvasOverrides.inc"

  // The image bounds intersected with every pushed clip.
  bool GetClipBounds(TGridRect& ARect) override;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace Quadrivon
