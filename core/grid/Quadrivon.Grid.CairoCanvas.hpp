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

  void FillRect(float ALeft, float ATop, float ARight, float ABottom, uint32_t AColor) override;
  void FillRectAlpha(float ALeft, float ATop, float ARight, float ABottom, uint32_t AColor, uint8_t AAlpha) override;
  void DrawLine(float AX1, float AY1, float AX2, float AY2, uint32_t AColor, float AWidth) override;
  void DrawText(std::u16string_view AText, float ALeft, float ATop, float ARight, float ABottom, uint32_t AColor,
                std::u16string_view AFontName, float AFontSize, bool ABold, bool AItalic, int32_t AHAlign,
                int32_t AVAlign, bool AWrap, int32_t ARotation, bool ARTL, uint8_t AAlpha) override;
  void DrawTextOutlined(std::u16string_view AText, float ALeft, float ATop, float ARight, float ABottom,
                        uint32_t AFillColor, uint32_t AOutlineColor, float AOutlineWidthPx,
                        std::u16string_view AFontName, float AFontSize, bool ABold, bool AItalic, int32_t AHAlign,
                        int32_t AVAlign, int32_t AFillPattern, uint32_t AFillBackColor) override;
  void DrawTextBaseline(std::u16string_view AText, float AX, float ABaselineY, uint32_t AColor,
                        std::u16string_view AFontName, float AFontSize, bool ABold, bool AItalic, float AClipLeft,
                        float AClipTop, float AClipRight, float AClipBottom, bool ARTL) override;
  void DrawRect(float ALeft, float ATop, float ARight, float ABottom, uint32_t AColor, float AWidth) override;
  void DrawBitmap(std::span<const uint8_t> ABytes, float ALeft, float ATop, float ARight, float ABottom,
                  int32_t ARotation, uint8_t AOpacity) override;
  void FillPolygon(std::span<const float> AXs, std::span<const float> AYs, uint32_t AColor) override;
  void StrokePolygon(std::span<const float> AXs, std::span<const float> AYs, uint32_t AColor, float AWidth) override;
  void FillRoundRect(float ALeft, float ATop, float ARight, float ABottom, float ARadius, uint32_t AColor) override;
  void StrokeRoundRect(float ALeft, float ATop, float ARight, float ABottom, float ARadius, uint32_t AColor,
                       float AWidth) override;
  void DrawEllipse(float ALeft, float ATop, float ARight, float ABottom, uint32_t AColor, float AWidth) override;
  void FillEllipse(float ALeft, float ATop, float ARight, float ABottom, uint32_t AColor) override;
  void DrawPolyline(std::span<const float> AXs, std::span<const float> AYs, uint32_t AColor, float AWidth,
                    uint8_t AAlpha, TInkBlendMode ABlend) override;
  float TextWidth(std::u16string_view AText, std::u16string_view AFontName, float AFontSize, bool ABold) override;
  float TextHeight(std::u16string_view AFontName, float AFontSize, bool ABold) override;
  void TextMetrics(std::u16string_view AFontName, float AFontSize, bool ABold, float& AAscent,
                   float& ADescent) override;
  float TextCapHeight(std::u16string_view AFontName, float AFontSize, bool ABold) override;
  void PushClip(float ALeft, float ATop, float ARight, float ABottom) override;
  void PopClip() override;

  // The image bounds intersected with every pushed clip.
  bool GetClipBounds(TGridRect& ARect) override;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace Quadrivon
