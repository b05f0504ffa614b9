/*
 * Scrolling moves a single content control under a clipped box. The wheel, a resize, a realign and
 * a direct call all end in SetViewportPosition, which measures the content, clamps the wanted
 * offset, stores it in FViewport and places the content at the negated offset.
 */
#include "FMX.Layouts.hpp"

#include <algorithm>
#include <cmath>

namespace Fmx {

TLayout::TLayout(TComponent* AOwner) : TControl(AOwner) {
  HitTest = false;
  SetSize(50, 50);
}

TScrollBox::TScrollBox(TComponent* AOwner) : TControl(AOwner), FContent(new TControl(this)) {
  FContent->Stored = false;
  FContent->HitTest = false;
  FContent->SetParent(this);
  SetClipChildren(true);
  SetSize(200, 200);
}

void TScrollBox::AddContent(TControl* AControl) {
  if (AControl) AControl->SetParent(FContent);
  DoRealign();
}

// Hidden children are skipped. Bounds are relative to the content control, so the current scroll
// offset does not enter the result.
TSizeF TScrollBox::ContentSize() const {
  float w = Width(), h = Height();
  for (int32_t i = 0; i < FContent->ControlsCount(); ++i) {
    const TControl* c = FContent->Controls(i);
    if (!c->Visible()) continue;
    w = std::max(w, c->BoundsRect().Right + c->Margins().Right);
    h = std::max(h, c->BoundsRect().Bottom + c->Margins().Bottom);
  }
  return {w, h};
}

void TScrollBox::SetViewportPosition(TPointF APosition) {
  const TSizeF size = ContentSize();
  // A box 200 wide whose children reach 500 gives maxX 300: a wanted X of 350 becomes 300 and the
  // content lands at -300.
  const float maxX = std::max(0.0f, size.Width - Width()), maxY = std::max(0.0f, size.Height - Height());
  const TPointF clamped{std::isfinite(APosition.X) ? std::clamp(APosition.X, 0.0f, maxX) : 0.0f,
                        std::isfinite(APosition.Y) ? std::clamp(APosition.Y, 0.0f, maxY) : 0.0f};
  const bool changed = !(clamped == FViewport);
  FViewport = clamped;
  FContent->SetBounds(-FViewport.X, -FViewport.Y, size.Width, size.Height);
  if (changed && OnViewportPositionChange) OnViewportPositionChange(this);
}

void TScrollBox::MouseWheel(TShiftState AShift, int32_t AWheelDelta, bool& AHandled) {
  TControl::MouseWheel(AShift, AWheelDelta, AHandled);
  if (AHandled) return;
  const float step = -static_cast<float>(AWheelDelta) / 120.0f * WheelStep;
  const TPointF before = FViewport;
  if (AShift & ssShift) SetViewportPosition({FViewport.X + step, FViewport.Y});
  else SetViewportPosition({FViewport.X, FViewport.Y + step});
  // At the end of the range the position stays put, so the wheel is left unhandled.
  AHandled = !(before == FViewport);
}

void TScrollBox::Resize() { SetViewportPosition(FViewport); }

void TScrollBox::DoRealign() {
  if (FContent) SetViewportPosition(FViewport);
}

}  // namespace Fmx
