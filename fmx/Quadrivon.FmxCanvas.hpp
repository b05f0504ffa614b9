#pragma once
// TFmxGridCanvas: the grid engine's drawing interface on a FireMonkey canvas, for the FMX grid
// view (one per paint) and for FMX printing (one per page); and the one font rule by which every
// FMX part turns a cell font into a FireMonkey font (FmxFontDipBoost, ExcelPtToFmxFontSize,
// ApplyFmxCellFont), so that text in the grid and in the editor comes out the same.
//
// Colours arrive as 0x00BBGGRR with a separate alpha and leave as alpha colours; font sizes arrive
// in points at 100 % and leave as FMX sizes (96 per inch, times zoom and the screen boost).
// Horizontal and vertical lines and rectangle edges are snapped to whole physical pixels (p of
// them per canvas unit, p = canvas scale × boost), so grid lines stay one pixel sharp at any
// screen scale. Text is placed, wrapped, stacked, rotated and clipped here, since the FMX canvas
// only writes text into one rectangle. A rotation other than 0, 1 to 180 and 255 draws as 0.
//
// Every canvas state this class saves is restored, also when a drawing call raises; clips still
// pushed when the object goes are popped then, newest first. Nothing is cached: every text
// operation sets the font again. UI thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "FMX.Graphics.hpp"
#include "Quadrivon.Grid.Renderer.hpp"

namespace Quadrivon::Fmx {

// Screen scale over canvas scale: 1 on screen, 1.5 for an off-screen bitmap of scale 1 on a 150 %
// screen; 1 for no canvas.
float FmxFontDipBoost(::Fmx::TCanvas* ACanvas);
// max(1, pt) × 4/3 × max(0.1, scale) × max(0.1, boost).
float ExcelPtToFmxFontSize(float APt, float AScale, float ABoost) noexcept;
float ExcelPtToFmxFontSize(float APt, float AScale, ::Fmx::TCanvas* ACanvas);
// Family and weight from the name (a weight suffix such as " Semibold" split off), bold over the
// weight, italic slant, size max(1, ASize); AStyles adds underline and strike-out. Nothing for a
// null font.
void ApplyFmxCellFont(::Fmx::TFont* AFont, std::u16string_view AName, float ASize, bool ABold, bool AItalic,
                      ::Fmx::TFontStyles AStyles = 0);

struct TFmxFamilyWeight {
  std::u16string Family;
  ::Fmx::TFontWeight Weight = ::Fmx::TFontWeight::Regular;
};
// The trimmed name without its weight suffix, and that weight; "Calibri" for an empty name.
TFmxFamilyWeight SplitFamilyWeight(std::u16string_view AName);

// 0x00BBGGRR and an alpha as 0xAARRGGBB.
constexpr uint32_t ColorRefToAlpha(uint32_t AColor, uint8_t AAlpha) noexcept {
  return (static_cast<uint32_t>(AAlpha) << 24) | ((AColor & 0xFF) << 16) | (AColor & 0xFF00) | ((AColor >> 16) & 0xFF);
}

// The rotation text is drawn with: 0, 1 to 180 or 255 as given, anything else 0.
constexpr int32_t FmxTextRotation(int32_t ARotation) noexcept {
  return (ARotation >= 1 && ARotation <= 180) || ARotation == 255 ? ARotation : 0;
}

// The box of a one-line text tw wide and th high turned by a text rotation of 1 to 180.
void RotatedTextBounds(float ATextWidth, float ALineHeight, int32_t ARotation, float& AWidth, float& AHeight) noexcept;

// Round(x × p) / p with halves to even, and a line width as whole physical pixels (widths up to
// 1.25 stay one pixel).
float SnapDip(float AValue, float APhysicalScale) noexcept;
float DeviceThickness(float AWidth, float APhysicalScale) noexcept;

using TFmxMeasure = std::function<float(std::u16string_view)>;
// Lines at CR LF, LF and CR, empty pieces kept; one empty line for no text.
std::vector<std::u16string> SplitHardLines(std::u16string_view AText);
// Greedy word wrap: blanks and tabs collapse to one blank, a word wider than AMaxWidth is cut into
// pieces of at least one character.
std::vector<std::u16string> WrapLines(std::u16string_view AText, float AMaxWidth, const TFmxMeasure& AMeasure);

class TFmxGridCanvas final : public IGridCanvas, public IGridDeviceMetrics, public IGridTurnedText {
 public:
  // ACanvas is borrowed (only the clip and rounded-rectangle operations tolerate null); AScale is
  // the zoom applied to font sizes (1 = 100 %; 0 or less counts as 1); the offsets are added to
  // every coordinate.
  TFmxGridCanvas(::Fmx::TCanvas* ACanvas, float AScale, float AOffsetX, float AOffsetY, bool AApplyScreenFontBoost);
  ~TFmxGridCanvas() override;
  TFmxGridCanvas(const TFmxGridCanvas&) = delete;
  TFmxGridCanvas& operator=(const TFmxGridCanvas&) = delete;

#include "Quadrivon.Grid.CanvasOverrides.inc"

  float DevicePx(float APixels) override;
  // Turned text is one line, centred on the turned box.
  void TurnedTextRule(bool& AOneLine, bool& ABaselineCentred) override {
    AOneLine = true;
    ABaselineCentred = false;
  }

  float FontBoost() const noexcept { return FFontBoost; }
  float PhysicalScale() const noexcept;
  int32_t ClipDepth() const noexcept { return static_cast<int32_t>(FClipSaves.size()); }

 private:
  float OX(float AX) const noexcept { return AX + FOffsetX; }
  float OY(float AY) const noexcept { return AY + FOffsetY; }
  float CanvasScale() const noexcept;
  void FillStripH(float AY, float AX1, float AX2, float AThickness, uint32_t AColor);
  void FillStripV(float AX, float AY1, float AY2, float AThickness, uint32_t AColor);
  void ApplyFont(std::u16string_view AFontName, float AFontSize, bool ABold, bool AItalic);
  float MeasureLineWidth(std::u16string_view AText);
  float MeasureLineHeight();
  void PaintTextLine(std::u16string_view AText, float AX, float AY, uint32_t AColor, uint8_t AAlpha, bool ARTL);
  void PaintLines(const std::vector<std::u16string>& ALines, const ::Fmx::TRectF& ARect, float AMaxWidth,
                  uint32_t AColor, int32_t AHAlign, int32_t AVAlign, bool ARTL, uint8_t AAlpha);

  ::Fmx::TCanvas* FCanvas;
  float FScale;
  float FFontBoost;
  float FOffsetX;
  float FOffsetY;
  std::vector<::Fmx::TCanvasSaveState*> FClipSaves;
};

}  // namespace Quadrivon::Fmx
