#pragma once
// TFmxQuadrivonScrollBar: the self-painted scroll bar of the FireMonkey grid view, in abstract
// units: Min and Max are the first and last scrollable item, ViewportSize the items seen at once,
// Value the first one seen. Arrow buttons repeat (400 ms, then every 50 ms), the track pages,
// the thumb drags; stepping past the end asks the owner to grow the range (OnGrowRequest) before
// the value is clamped, so the grid can scroll beyond its used area step by step. The thumb is a
// capsule (rounded, slimmer than the bar) or a plain block.
//
// The geometry is TFmxScrollMetrics, apart from the control so that it can be checked alone.

#include <cstdint>
#include <functional>

#include "FMX.Controls.hpp"
#include "Quadrivon.UiTheme.hpp"

namespace Quadrivon::Fmx {

// Parts of the bar: 0 none, 1 the decreasing arrow, 2 the increasing arrow, 3 the thumb, 4 the
// track before the thumb, 5 the track after it.
enum TFmxScrollPart : int32_t { spNone, spDecArrow, spIncArrow, spThumb, spPageBefore, spPageAfter };

struct TFmxScrollMetrics {
  float Button = 0;  // side of each arrow button: max(14, thickness)
  float Track = 0;   // max(0, length - 2 buttons)
  float Thumb = 0;   // thumb length: Track × v / range, at least 8, at most Track
  float Span = 0;    // Max - v + 1 - Min
  float Start = 0;   // thumb start along the bar

  static TFmxScrollMetrics Compute(float ALength, float AThickness, float AMin, float AMax, float AViewport,
                                   float AValue) noexcept;
  TFmxScrollPart HitPart(float AAlong) const noexcept;
  // The value for a thumb whose start is at AThumbStart.
  float ValueAt(float AThumbStart, float AMin) const noexcept;
};

// The largest value that still fills the view: max(Min, Max - max(1, viewport) + 1).
float ScrollTopValue(float AMin, float AMax, float AViewport) noexcept;
// The platform's single-precision sameness: at most max(0.0001, 0.0001 × the smaller magnitude)
// apart.
bool ScrollSameValue(float A, float B) noexcept;

using TFmxQuadrivonScrollGrowEvent = std::function<void(::Fmx::TObject* Sender, float AOverflow)>;

class TFmxQuadrivonScrollBar : public ::Fmx::TControl {
 public:
  explicit TFmxQuadrivonScrollBar(::Fmx::TComponent* AOwner);
  ~TFmxQuadrivonScrollBar() override;

  void ApplyTheme(const TQuadrivonUiTheme* ATheme);

  ::Fmx::TOrientation Orientation() const noexcept { return FOrientation; }
  void SetOrientation(::Fmx::TOrientation AValue);
  float Min() const noexcept { return FMin; }
  void SetMin(float AValue);
  float Max() const noexcept { return FMax; }
  void SetMax(float AValue);
  float ViewportSize() const noexcept { return FViewportSize; }
  void SetViewportSize(float AValue);
  float Value() const noexcept { return FValue; }
  void SetValue(float AValue);
  bool Capsule() const noexcept { return FCapsule; }
  void SetCapsule(bool AValue);

  ::Fmx::TNotifyEvent OnChange;
  TFmxQuadrivonScrollGrowEvent OnGrowRequest;

  // For tests and painting.
  TFmxScrollMetrics Metrics() const noexcept;
  int32_t HotPart() const noexcept { return FHot; }
  int32_t PressedPart() const noexcept { return FPressed; }
  bool Dragging() const noexcept { return FDragging; }
  ::Fmx::TTimer* RepeatTimer() const noexcept { return FRepeatTimer; }
  uint32_t ThumbColor() const noexcept { return FThumb; }

  void MouseDown(::Fmx::TMouseButton AButton, ::Fmx::TShiftState AShift, float AX, float AY) override;
  void MouseMove(::Fmx::TShiftState AShift, float AX, float AY) override;
  void MouseUp(::Fmx::TMouseButton AButton, ::Fmx::TShiftState AShift, float AX, float AY) override;
  void DoMouseLeave() override;

 protected:
  void Paint() override;

 private:
  float Along(float AX, float AY) const noexcept { return FOrientation == ::Fmx::TOrientation::Horizontal ? AX : AY; }
  float Length() const noexcept;
  float Thickness() const noexcept;
  void ChangeVal(float ADelta);
  void StepPart(int32_t APart);
  void RepeatTimerTick();
  void DrawArrow(::Fmx::TCanvas& ACanvas, const ::Fmx::TRectF& AButton, int32_t ADirection);

  ::Fmx::TOrientation FOrientation = ::Fmx::TOrientation::Horizontal;
  float FMin = 0, FMax = 100, FViewportSize = 0, FValue = 0;
  uint32_t FTrack, FThumb, FThumbHot, FThumbPressed, FButton, FArrow;
  bool FCapsule = true;
  int32_t FHot = spNone;
  int32_t FPressed = spNone;
  bool FDragging = false;
  float FDragOffset = 0;
  ::Fmx::TTimer* FRepeatTimer;
  int32_t FRepeatHit = spNone;
};

}  // namespace Quadrivon::Fmx
