#pragma once
// A canvas that paints nothing and writes one line per drawing call, so that what a painter did
// can be compared with a golden text. Measurements come from a fixed synthetic font model, so the
// log is the same on every machine whatever fonts are installed.
//
// Line format: the operation name, then its arguments separated by blanks. Coordinates and sizes
// are printed with two decimals ("-0.00" printed as "0.00"); colours as #RRGGBB; texts in double
// quotes as UTF-8 with \" \\ \r \n escaped; flags as key=value. Queries (TextWidth and friends)
// are not logged.

#include <cstdint>
#include <string>
#include <vector>

#include "Quadrivon.Grid.Renderer.hpp"

namespace Quadrivon {

class TRecordingGridCanvas : public IGridCanvas, public IGridClipBounds {
 public:
  // Font sizes are turned into pixels at ADPI (below 1 counts as 96).
  explicit TRecordingGridCanvas(float ADPI = 96.0f);

  // Synthetic font model, in pixels of a font of P = size × DPI / 72 pixels: every UTF-16 unit
  // advances 0.5 P (0.55 P bold), ascent 0.8 P, descent 0.2 P, cap height 0.65 P, line height 1.2 P.
  static constexpr float AdvanceEm = 0.5f;
  static constexpr float BoldAdvanceEm = 0.55f;
  static constexpr float AscentEm = 0.8f;
  static constexpr float DescentEm = 0.2f;
  static constexpr float CapHeightEm = 0.65f;
  static constexpr float LineHeightEm = 1.2f;

  const std::vector<std::string>& Lines() const noexcept { return FLines; }
  // Every line followed by "\n".
  std::string Log() const;
  void Clear() { FLines.clear(); }
  // Number of clips pushed and not yet popped.
  int32_t ClipDepth() const noexcept { return static_cast<int32_t>(FClips.size()); }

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

  // The intersection of the pushed clips; false when nothing is pushed (the surface is unbounded).
  bool GetClipBounds(TGridRect& ARect) override;

 private:
  float FontPx(float AFontSize) const noexcept;

  float FDPI;
  std::vector<std::string> FLines;
  std::vector<TGridRect> FClips;  // the clip in force after each push
};

}  // namespace Quadrivon
