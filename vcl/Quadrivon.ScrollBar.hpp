#pragma once
// TQuadrivonScrollBar: the self-painted scroll bar of the grid view. A track, two arrow buttons
// and a thumb in the UI theme's colours; arrows and the track repeat while the button is held
// (the first step at once, the next after 400 ms, then every 50 ms while the pointer stays on that
// part); the thumb can be dragged; a forward step past the end asks the owner to grow the extent
// (OnGrowRequest), so the sheet can be scrolled beyond its used area.
//
// Positions are whole units: Position runs from Min to Max - Max(1, PageSize) + 1.

#include <cstdint>
#include <functional>

#include "Quadrivon.UiTheme.hpp"
#include "Vcl.Controls.hpp"

namespace Quadrivon::Vcl {

enum TQuadrivonScrollKind : uint8_t { mskHorizontal, mskVertical };

using TQuadrivonScrollGrowEvent = std::function<void(::Vcl::TComponent* Sender, int32_t AOverflow)>;

class TQuadrivonScrollBar : public ::Vcl::TCustomControl {
 public:
  // Parts under the pointer.
  enum THit : int32_t { hitNone = 0, hitFirstArrow, hitSecondArrow, hitThumb, hitTrackBefore, hitTrackAfter };

  explicit TQuadrivonScrollBar(::Vcl::TComponent* AOwner);
  ~TQuadrivonScrollBar() override;

  void ApplyTheme(const TQuadrivonUiTheme* ATheme);

  TQuadrivonScrollKind Kind() const noexcept { return FKind; }
  void SetKind(TQuadrivonScrollKind AKind);
  int32_t Min() const noexcept { return FMin; }
  void SetMin(int32_t AValue);
  int32_t Max() const noexcept { return FMax; }
  // The position is not clamped again until the next change goes through SetPosition.
  void SetMax(int32_t AValue);
  int32_t PageSize() const noexcept { return FPageSize; }
  void SetPageSize(int32_t AValue);
  int32_t Position() const noexcept { return FPosition; }
  void SetPosition(int32_t AValue);
  bool Capsule() const noexcept { return FCapsule; }
  void SetCapsule(bool AValue);

  ::Vcl::TNotifyEvent OnChange;
  TQuadrivonScrollGrowEvent OnGrowRequest;

  // Geometry along the bar, in client pixels.
  int32_t ButtonSize() const noexcept;
  int32_t TrackLength() const noexcept;
  int32_t ThumbLength() const noexcept;
  int32_t ThumbStart() const noexcept;
  int32_t HitTest(int32_t AX, int32_t AY) const noexcept;
  int32_t HotPart() const noexcept { return FHot; }
  int32_t PressedPart() const noexcept { return FPressed; }
  bool Dragging() const noexcept { return FDragging; }
  bool Repeating() const noexcept { return FRepeatTimer->Enabled(); }
  // One step: forward steps past the end raise OnGrowRequest first.
  void ChangePos(int32_t ADelta);

  void MouseDown(::Vcl::TMouseButton AButton, ::Vcl::TShiftState AShift, int32_t AX, int32_t AY) override;
  void MouseMove(::Vcl::TShiftState AShift, int32_t AX, int32_t AY) override;
  void MouseUp(::Vcl::TMouseButton AButton, ::Vcl::TShiftState AShift, int32_t AX, int32_t AY) override;
  void MouseLeave() override;

 protected:
  void Paint() override;
  void Resize() override;

 private:
  int32_t Page() const noexcept;
  int32_t Thickness() const noexcept;
  int32_t Length() const noexcept;
  int32_t ScrollableUnits() const noexcept;
  void StepFor(int32_t AHit);
  void RepeatTick();
  void PaintArrow(const ::Vcl::TRect& AButton, int32_t ADirection);

  TQuadrivonScrollKind FKind = mskHorizontal;
  int32_t FMin = 0;
  int32_t FMax = 100;
  int32_t FPageSize = 0;
  int32_t FPosition = 0;
  uint32_t FTrack = 0xF0F0F0, FThumb = 0xC1C1C1, FThumbHot = 0xA8A8A8, FThumbPressed = 0x787878, FButton = 0xF0F0F0,
           FArrow = 0x606060;
  bool FCapsule = true;
  int32_t FHot = hitNone;
  int32_t FPressed = hitNone;
  bool FDragging = false;
  int32_t FDragOffset = 0;
  ::Vcl::TTimer* FRepeatTimer;  // owned as a component
  int32_t FRepeatHit = hitNone;
};

}  // namespace Quadrivon::Vcl
