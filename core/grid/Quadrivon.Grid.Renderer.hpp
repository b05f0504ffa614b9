#pragma once
// The abstract drawing surface through which the core paints everything: cells, headers,
// selection, charts, shapes, slicers, ink and printed pages. The front ends, the PDF writer and
// the print wrappers implement IGridCanvas and hand one canvas per paint or page to the painters.
//
// Units: coordinates and lengths are device pixels of the target (x right, y down); rectangles
// are Left, Top, Right, Bottom; colours are 0x00BBGGRR (red in the low byte); alpha and opacity
// are 0 transparent to 255 opaque; font sizes are points at the target's resolution. No operation
// reports an error, and every one tolerates an inverted rectangle.
//
// Painters receive the canvas as a plain pointer for the length of a call and paint nothing when
// it is null; whoever creates the canvas holds it in a std::shared_ptr.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "Quadrivon.Grid.Types.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {

enum TInkBlendMode : uint8_t {
  ibmNormal = 0,    // paints over what is there
  ibmMultiply = 1,  // multiplies into what is there (highlighter ink)
};

class IGridCanvas {
 public:
  virtual ~IGridCanvas() = default;

  virtual void FillRect(float ALeft, float ATop, float ARight, float ABottom, uint32_t AColor) = 0;
  virtual void FillRectAlpha(float ALeft, float ATop, float ARight, float ABottom, uint32_t AColor, uint8_t AAlpha) = 0;
  virtual void DrawLine(float AX1, float AY1, float AX2, float AY2, uint32_t AColor, float AWidth) = 0;
  // Aligned by AHAlign (0 left, 1 centre, 2 right) and AVAlign (0 top, 1 centre, 2 bottom); lines
  // break at CR LF, LF or CR, and with AWrap also at word boundaries to fit the width. ARotation:
  // 0 horizontal, 1..90 degrees counter-clockwise, 91..180 (ARotation - 90) degrees clockwise,
  // 255 characters stacked vertically, anything else horizontal.
  virtual void DrawText(std::u16string_view AText, float ALeft, float ATop, float ARight, float ABottom,
                        uint32_t AColor, std::u16string_view AFontName, float AFontSize, bool ABold, bool AItalic,
                        int32_t AHAlign, int32_t AVAlign, bool AWrap, int32_t ARotation, bool ARTL, uint8_t AAlpha) = 0;
  // One unwrapped line aligned like DrawText; AFillPattern is a TSheetChartFillPattern ordinal (0 a
  // plain fill) drawn in AFillColor on AFillBackColor; an outline only when AOutlineWidthPx > 0.
  virtual void DrawTextOutlined(std::u16string_view AText, float ALeft, float ATop, float ARight, float ABottom,
                                uint32_t AFillColor, uint32_t AOutlineColor, float AOutlineWidthPx,
                                std::u16string_view AFontName, float AFontSize, bool ABold, bool AItalic,
                                int32_t AHAlign, int32_t AVAlign, int32_t AFillPattern, uint32_t AFillBackColor) = 0;
  // One line starting at AX with its baseline at ABaselineY, clipped to the clip rectangle.
  virtual void DrawTextBaseline(std::u16string_view AText, float AX, float ABaselineY, uint32_t AColor,
                                std::u16string_view AFontName, float AFontSize, bool ABold, bool AItalic,
                                float AClipLeft, float AClipTop, float AClipRight, float AClipBottom, bool ARTL) = 0;
  virtual void DrawRect(float ALeft, float ATop, float ARight, float ABottom, uint32_t AColor, float AWidth) = 0;
  // ABytes are a picture file as stored in the workbook; ARotation is clockwise degrees.
  virtual void DrawBitmap(std::span<const uint8_t> ABytes, float ALeft, float ATop, float ARight, float ABottom,
                          int32_t ARotation, uint8_t AOpacity) = 0;
  // Point i is (AXs[i], AYs[i]); extra entries of the longer array are ignored.
  virtual void FillPolygon(std::span<const float> AXs, std::span<const float> AYs, uint32_t AColor) = 0;
  virtual void StrokePolygon(std::span<const float> AXs, std::span<const float> AYs, uint32_t AColor, float AWidth) = 0;
  virtual void FillRoundRect(float ALeft, float ATop, float ARight, float ABottom, float ARadius, uint32_t AColor) = 0;
  virtual void StrokeRoundRect(float ALeft, float ATop, float ARight, float ABottom, float ARadius, uint32_t AColor,
                               float AWidth) = 0;
  virtual void DrawEllipse(float ALeft, float ATop, float ARight, float ABottom, uint32_t AColor, float AWidth) = 0;
  virtual void FillEllipse(float ALeft, float ATop, float ARight, float ABottom, uint32_t AColor) = 0;
  virtual void DrawPolyline(std::span<const float> AXs, std::span<const float> AYs, uint32_t AColor, float AWidth,
                            uint8_t AAlpha, TInkBlendMode ABlend) = 0;
  // Advance width of AText on one line.
  virtual float TextWidth(std::u16string_view AText, std::u16string_view AFontName, float AFontSize, bool ABold) = 0;
  // Line height of the font.
  virtual float TextHeight(std::u16string_view AFontName, float AFontSize, bool ABold) = 0;
  // Both positive; a line is AAscent + ADescent high.
  virtual void TextMetrics(std::u16string_view AFontName, float AFontSize, bool ABold, float& AAscent,
                           float& ADescent) = 0;
  virtual float TextCapHeight(std::u16string_view AFontName, float AFontSize, bool ABold) = 0;
  // Saves the clip and narrows it to its intersection with the rectangle; pushes nest.
  virtual void PushClip(float ALeft, float ATop, float ARight, float ABottom) = 0;
  // Restores the clip of the matching PushClip; does nothing when nothing is pushed.
  virtual void PopClip() = 0;
};

// Optional: a canvas whose logical pixels differ from its device pixels. Painters look for it with
// a dynamic cast (see CanvasDevicePx) and use logical lengths as they are when it is absent.
class IGridDeviceMetrics {
 public:
  virtual ~IGridDeviceMetrics() = default;
  virtual float DevicePx(float APixels) = 0;
};

// Optional: a canvas that turns text (DrawText with a rotation of 1..180) otherwise than the
// shared rule of CanvasText.hpp, which breaks and wraps the lines as for upright text and puts the
// block's centre on the centre of the turned box. Painters that draw along turned text (its
// underlines) look for it with a dynamic cast.
class IGridTurnedText {
 public:
  virtual ~IGridTurnedText() = default;
  // AOneLine: the whole text turns as one line; ABaselineCentred: the middle of that line's
  // baseline, not of the line, lies on the centre.
  virtual void TurnedTextRule(bool& AOneLine, bool& ABaselineCentred) = 0;
};

// Optional: a canvas that can tell the bounds of the clip in force (the surface intersected with
// every pushed clip). Painters whose cost grows with the area they cover, such as hatched fills,
// limit their work to these bounds. False when the canvas cannot say; ARect is then untouched.
class IGridClipBounds {
 public:
  virtual ~IGridClipBounds() = default;
  virtual bool GetClipBounds(TGridRect& ARect) = 0;
};

// APixels in device pixels of ACanvas: through IGridDeviceMetrics when the canvas has it.
float CanvasDevicePx(IGridCanvas* ACanvas, float APixels);

// A model colour 0xAARRGGBB as a canvas colour 0x00BBGGRR (alpha dropped).
constexpr uint32_t ToCanvasColor(uint32_t AARGB) noexcept {
  return ((AARGB & 0xFF) << 16) | (AARGB & 0xFF00) | ((AARGB >> 16) & 0xFF);
}

// Called for every painted cell of the screen pass; ARect is the cell's visible rectangle.
using TGridCustomDrawCellEvent =
    std::function<void(TObject* Sender, IGridCanvas* ACanvas, int32_t ACol, int32_t ARow, const TGridRect& ARect)>;
// AIndex is the 1-based column or row; AText arrives with the default caption and may be replaced.
using TGridGetHeaderTextEvent =
    std::function<void(TObject* Sender, bool AIsColumn, int32_t AIndex, std::u16string& AText)>;

}  // namespace Quadrivon
