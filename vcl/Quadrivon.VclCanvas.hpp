#pragma once
// TVclGridCanvas: the VCL canvas through which the core painters draw onto a control or a
// printed page. It draws on a Vcl::TCanvas in two manners:
//  - crisp, on whole pixels, the way GDI draws: coordinates are mapped by the offsets (added in
//    double precision), rounded to the nearest integer with halves to even, right and bottom
//    edges exclusive; all text measurement and opaque text go this way;
//  - anti-aliased, on a cached smoothing surface over the same pixels that keeps float
//    coordinates (pixel centres at half coordinates); it is made on first use with the clip box
//    and the translation of the canvas, and dropped by PushClip, PopClip, the rounded rectangles
//    and rotated pictures so that the next anti-aliased call takes the new state.
// Which manner an operation uses is fixed per operation (smoothing flag, widths, alpha); see the
// comments at each one. Multiply ink is a bitwise AND of the channels with a white-backed stroke.
//
// Font sizes are points, turned into the unrounded em size × DPI / 72 pixels for every text
// (the font's whole-pixel height -MulDiv(Max(1, Round(size)), DPI, 72) is kept beside it for
// code that reads the height). Text is measured with platform/text's TextAdvancePx exactly as
// the core's PNG and PDF canvases measure, and drawn shaped with the fallback fonts of
// platform/text, so the screen shows and lays out every script as the exports do. Colours are
// 0x00BBGGRR.
//
// A coordinate that is not finite makes the operation draw nothing; finite coordinates are held
// to ±1,000,000 pixels, so the surface always stays usable for the next call.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Quadrivon.Grid.Renderer.hpp"
#include "Quadrivon.Platform.TextShaping.hpp"
#include "Vcl.Graphics.hpp"

namespace Quadrivon::Vcl {

class TVclGridCanvas final : public IGridCanvas, public IGridTurnedText {
 public:
  // ACanvas is borrowed and must outlive this object; only PushClip and PopClip tolerate null.
  TVclGridCanvas(::Vcl::TCanvas* ACanvas, int32_t ADPI, bool ASmoothDrawing, float AOffsetX, float AOffsetY);
  ~TVclGridCanvas() override;
  TVclGridCanvas(const TVclGridCanvas&) = delete;
  TVclGridCanvas& operator=(const TVclGridCanvas&) = delete;

#include "Quadrivon.Grid.CanvasOverrides.inc"
  // Turned text is one line whose baseline's middle lies on the centre of the turned box.
  void TurnedTextRule(bool& AOneLine, bool& ABaselineCentred) override {
    AOneLine = true;
    ABaselineCentred = true;
  }

  // The em height of crisp fonts as a (negative) font height, and the em size of smooth text.
  static int32_t GdiFontHeight(float AFontSize, int32_t ADPI);
  static double SmoothFontEm(float AFontSize, int32_t ADPI);
  // A canvas colour as 0xAARRGGBB for the smoothing surface.
  static uint32_t ToArgb(uint32_t AColor, uint8_t AAlpha = 255) noexcept;
  // Nearest integer, halves to even; the argument must be finite and within ±1e9.
  static int32_t RoundHalfEven(double AValue) noexcept;
  // Lines of a text broken at CR LF, LF and CR, empty lines kept (one empty line for no text).
  // Greedy word wrap with AMeasure giving whole-pixel widths; see the .cpp for the rules.
  static std::vector<std::u16string> WrapLines(std::u16string_view AText, int32_t AMaxWidth,
                                               const std::function<int32_t(std::u16string_view)>& AMeasure);

  // Whether the smoothing surface exists now (for tests of its life cycle).
  bool HasSmoothSurface() const noexcept { return FSmoothGfx != nullptr; }
  int32_t ClipDepth() const noexcept { return static_cast<int32_t>(FClipSaves.size()); }

 private:
  cairo_t* SmoothGfx();
  void DropSmoothGfx();
  void CheckSmooth();
  void PrepareDrawFont(std::u16string_view AFontName, float AFontSize, bool ABold, bool AItalic, uint32_t AColor);
  void PrepareMeasureFont(std::u16string_view AFontName, float AFontSize, bool ABold);
  Platform::TShapingFont ShapingFont(std::u16string_view AFontName, float AFontSize, bool ABold, bool AItalic) const;
  void DrawTextAlphaSmooth(std::u16string_view AText, double ALeft, double ATop, double ARight, double ABottom,
                           uint32_t AColor, std::u16string_view AFontName, float AFontSize, bool ABold, bool AItalic,
                           int32_t AHAlign, int32_t AVAlign, int32_t ARotation, uint8_t AAlpha);
  void MaskPolyline(std::span<const float> AXs, std::span<const float> AYs, uint32_t AColor, float AWidth);
  int32_t LineHeight();

  ::Vcl::TCanvas* FCanvas;
  int32_t FDPI;
  bool FSmoothDrawing;
  float FOffsetX;
  float FOffsetY;
  std::vector<int32_t> FClipSaves;
  cairo_t* FSmoothGfx = nullptr;
};

}  // namespace Quadrivon::Vcl
