#pragma once
// A canvas that keeps every drawing call, to be painted later on another canvas (on another
// thread, say) exactly as if it had been painted there. Measurements are asked of a canvas given
// at construction, which must answer as the later target would and stay alive while painting.

#include <cstdint>
#include <string>
#include <vector>

#include "Quadrivon.Grid.Renderer.hpp"

namespace Quadrivon {

class TDeferredGridCanvas : public IGridCanvas {
 public:
  explicit TDeferredGridCanvas(IGridCanvas& AMeasure) : FMeasure(&AMeasure) {}
  // Paints the calls kept, in order, on ATarget.
  void Replay(IGridCanvas& ATarget) const;
  // Forgets the calls kept (their memory is kept for the next ones).
  void Clear();
  std::size_t CallCount() const noexcept { return FCalls.size(); }

#include "Quadrivon.Grid.CanvasOverrides.inc"

 private:
  enum class TOp : uint8_t {
    FillRect,
    FillRectAlpha,
    DrawLine,
    DrawText,
    DrawTextOutlined,
    DrawTextBaseline,
    DrawRect,
    DrawBitmap,
    FillPolygon,
    StrokePolygon,
    FillRoundRect,
    StrokeRoundRect,
    DrawEllipse,
    FillEllipse,
    DrawPolyline,
    PushClip,
    PopClip,
  };
  // One call: what it does, its numbers, and where its texts, points or bytes are kept.
  struct TCall {
    TOp Op = TOp::PopClip;
    uint8_t Flags = 0;  // 1 bold, 2 italic, 4 wrap, 8 right to left
    uint8_t Alpha = 255;
    float V[7] = {};
    uint32_t C[3] = {};
    int32_t N[3] = {};
    uint32_t Text = 0, TextLength = 0;  // in FTexts
    uint32_t Font = 0, FontLength = 0;  // in FTexts
    uint32_t Data = 0, DataLength = 0;  // points: in FPoints (x then y, N[0] and N[1] of each); bytes: in FBytes
  };
  TCall& Add(TOp AOp);
  void KeepText(TCall& ACall, std::u16string_view AText, std::u16string_view AFont);
  void KeepPoints(TCall& ACall, std::span<const float> AXs, std::span<const float> AYs);
  std::u16string_view TextOf(const TCall& ACall) const;
  std::u16string_view FontOf(const TCall& ACall) const;
  std::span<const float> XsOf(const TCall& ACall) const;
  std::span<const float> YsOf(const TCall& ACall) const;

  IGridCanvas* FMeasure;
  std::vector<TCall> FCalls;
  std::u16string FTexts;
  std::vector<float> FPoints;
  std::vector<uint8_t> FBytes;
};

}  // namespace Quadrivon
