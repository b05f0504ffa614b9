#pragma once
// Containers: TLayout (an invisible control that only lays out its children) and TScrollBox
// (children placed on a content area that scrolls under a clipped viewport, moved by the wheel
// and by ViewportPosition; the content's size is the box around the children).

#include "FMX.Controls.hpp"

namespace Fmx {

class TLayout : public TControl {
 public:
  explicit TLayout(TComponent* AOwner);
};

class TScrollBox : public TControl {
 public:
  explicit TScrollBox(TComponent* AOwner);
  // The control the scrolled children sit on; AddContent (or SetParent(Content())) puts them there.
  TControl* Content() const noexcept { return FContent; }
  void AddContent(TControl* AControl);
  // The size of what can be scrolled: the box around the content's children (at least the
  // viewport).
  TSizeF ContentSize() const;
  // The content's top-left corner showing at the viewport's top-left, clamped to what can scroll.
  TPointF ViewportPosition() const noexcept { return FViewport; }
  void SetViewportPosition(TPointF APosition);
  // Units scrolled per wheel notch.
  float WheelStep = 48;
  TNotifyEvent OnViewportPositionChange;

  void MouseWheel(TShiftState AShift, int32_t AWheelDelta, bool& AHandled) override;

 protected:
  void Resize() override;
  void DoRealign() override;

 private:
  TControl* FContent;
  TPointF FViewport;
};

}  // namespace Fmx
