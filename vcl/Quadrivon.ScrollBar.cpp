/*
 * Draws a scroll bar and turns mouse input into positions from FMin to FMax - Page() + 1. The
 * geometry is computed afresh from the range, page, position and control size, so painting, hit
 * testing and dragging share one set of formulas. Arrow and track presses go through StepFor and
 * ChangePos, drags straight from MouseMove, and both end in SetPosition, which clamps, repaints
 * and fires OnChange. Handlers may destroy the bar, so code that goes on after one checks the
 * alive token first.
 */
#include "Quadrivon.ScrollBar.hpp"

#include <algorithm>

namespace Quadrivon::Vcl {

using ::Vcl::MulDiv;
using ::Vcl::TPoint;
using ::Vcl::TRect;

namespace {
// A held press steps at once, again after 400 ms, and then every 50 ms.
constexpr uint32_t FirstRepeatMs = 400;
constexpr uint32_t NextRepeatMs = 50;
constexpr int32_t MinThumb = 8;
}  // namespace

TQuadrivonScrollBar::TQuadrivonScrollBar(::Vcl::TComponent* AOwner) : TCustomControl(AOwner) {
  // Capture keeps moves and the release coming when the pointer leaves the bar during a drag.
  // Opaque fits because Paint fills the whole client area.
  ControlStyle = ::Vcl::csCaptureMouse | ::Vcl::csOpaque;
  TabStop = false;
  FRepeatTimer = new ::Vcl::TTimer(this);
  FRepeatTimer->SetEnabled(false);
  FRepeatTimer->OnTimer = [this](::Vcl::TComponent*) { RepeatTick(); };
}

// Stops ticks, whose handler uses this object, before the rest is torn down.
TQuadrivonScrollBar::~TQuadrivonScrollBar() { FRepeatTimer->SetEnabled(false); }

void TQuadrivonScrollBar::ApplyTheme(const TQuadrivonUiTheme* ATheme) {
  if (!ATheme) return;
  FTrack = ATheme->ScrollBarTrack();
  FThumb = ATheme->ScrollBarThumb();
  FThumbHot = ATheme->ScrollBarThumbHot();
  FThumbPressed = ATheme->ScrollBarThumbPressed();
  FButton = ATheme->ScrollBarButton();
  FArrow = ATheme->ScrollBarArrow();
  Invalidate();
}

void TQuadrivonScrollBar::SetKind(TQuadrivonScrollKind AKind) {
  if (AKind == FKind) return;
  FKind = AKind;
  Invalidate();
}

void TQuadrivonScrollBar::SetMin(int32_t AValue) {
  if (AValue == FMin) return;
  FMin = AValue;
  // SetPosition repaints by itself and also fires OnChange, so only the other branch needs
  // Invalidate.
  if (FPosition < FMin) SetPosition(FMin);
  else Invalidate();
}

void TQuadrivonScrollBar::SetMax(int32_t AValue) {
  if (AValue == FMax) return;
  // Unlike SetMin, this leaves the position alone and fires no OnChange; the new limit applies at
  // the next SetPosition.
  FMax = AValue;
  Invalidate();
}

void TQuadrivonScrollBar::SetPageSize(int32_t AValue) {
  AValue = std::max(0, AValue);
  if (AValue == FPageSize) return;
  FPageSize = AValue;
  Invalidate();
}

void TQuadrivonScrollBar::SetCapsule(bool AValue) {
  if (AValue == FCapsule) return;
  FCapsule = AValue;
  Invalidate();
}

// A page size of 0 counts as 1, so a track click still has a step and the last position is FMax.
int32_t TQuadrivonScrollBar::Page() const noexcept { return std::max(1, FPageSize); }

void TQuadrivonScrollBar::SetPosition(int32_t AValue) {
  // For 0 to 99 with a page of 10 the last position is 90, where the page shows 90 to 99. A page
  // larger than the range pins the position to FMin. The 64-bit sums avoid overflow at extreme
  // limits.
  const int64_t last = static_cast<int64_t>(FMax) - Page() + 1;
  const int64_t value = std::clamp<int64_t>(AValue, FMin, std::max<int64_t>(FMin, last));
  if (value == FPosition) return;
  FPosition = static_cast<int32_t>(value);
  Invalidate();
  if (OnChange) OnChange(this);
}

void TQuadrivonScrollBar::ChangePos(int32_t ADelta) {
  int64_t last = std::max<int64_t>(FMin, static_cast<int64_t>(FMax) - Page() + 1);
  const int64_t target = static_cast<int64_t>(FPosition) + ADelta;
  // A step past the end first lets the owner extend the range. From 88 with last 90, a step of 10
  // aims at 98 and asks for 8 more.
  if (ADelta >= 1 && target > last && OnGrowRequest) {
    auto alive = AliveToken();
    OnGrowRequest(this, static_cast<int32_t>(std::min<int64_t>(target - last, INT32_MAX)));
    if (!*alive) return;
    // The handler may have raised FMax, so the limit is computed again; whatever it did not grant
    // is clamped off.
    last = std::max<int64_t>(FMin, static_cast<int64_t>(FMax) - Page() + 1);
  }
  SetPosition(static_cast<int32_t>(std::clamp<int64_t>(target, FMin, last)));
}

// --- geometry ---

int32_t TQuadrivonScrollBar::Thickness() const noexcept { return FKind == mskHorizontal ? Height() : Width(); }
int32_t TQuadrivonScrollBar::Length() const noexcept { return FKind == mskHorizontal ? Width() : Height(); }
// The arrow buttons are square, so a bar shorter than two of them has a track of 0.
int32_t TQuadrivonScrollBar::ButtonSize() const noexcept { return Thickness(); }
int32_t TQuadrivonScrollBar::TrackLength() const noexcept { return std::max(0, Length() - 2 * ButtonSize()); }

// The distance from FMin to the last position, 90 for 0 to 99 with a page of 10. Zero or less
// means there is nothing to scroll.
int32_t TQuadrivonScrollBar::ScrollableUnits() const noexcept {
  return static_cast<int32_t>(
      std::clamp<int64_t>(static_cast<int64_t>(FMax) - Page() - FMin + 1, INT32_MIN, INT32_MAX));
}

int32_t TQuadrivonScrollBar::ThumbLength() const noexcept {
  const int32_t track = TrackLength();
  const int64_t units = std::max<int64_t>(static_cast<int64_t>(FMax) - FMin + 1, 1);
  const int32_t thumb = MulDiv(track, Page(), static_cast<int32_t>(std::min<int64_t>(units, INT32_MAX)));
  // A track of 200, 100 units and a page of 10 give a thumb of 20. MulDiv returns -1 on overflow,
  // which is taken as the full track. The cap by the track comes last, so a tiny track may hold a
  // thumb below MinThumb.
  return std::min(std::max(thumb < 0 ? track : thumb, MinThumb), track);
}

int32_t TQuadrivonScrollBar::ThumbStart() const noexcept {
  const int32_t track = TrackLength(), thumb = ThumbLength(), units = ScrollableUnits();
  if (units > 0 && track > thumb) {
    const int64_t offset = static_cast<int64_t>(FPosition) - FMin;
    const int32_t moved =
        MulDiv(static_cast<int32_t>(std::clamp<int64_t>(offset, INT32_MIN, INT32_MAX)), track - thumb, units);
    return ButtonSize() + moved;
  }
  return ButtonSize();
}

int32_t TQuadrivonScrollBar::HitTest(int32_t AX, int32_t AY) const noexcept {
  // Only the coordinate along the bar counts, so a pointer beside the bar still hits a part, and
  // hitNone is not returned.
  const int32_t along = FKind == mskHorizontal ? AX : AY;
  const int32_t button = ButtonSize(), trackEnd = button + TrackLength();
  const int32_t thumbStart = ThumbStart(), thumbEnd = thumbStart + ThumbLength();
  if (along >= thumbStart && along < thumbEnd && along >= button && along < trackEnd) return hitThumb;
  if (along < button) return hitFirstArrow;
  if (along >= trackEnd) return hitSecondArrow;
  if (along < thumbStart) return hitTrackBefore;
  return hitTrackAfter;
}

// --- mouse ---

void TQuadrivonScrollBar::StepFor(int32_t AHit) {
  switch (AHit) {
    case hitFirstArrow: ChangePos(-1); break;
    case hitSecondArrow: ChangePos(1); break;
    case hitTrackBefore: ChangePos(-Page()); break;
    case hitTrackAfter: ChangePos(Page()); break;
    default: break;
  }
}

void TQuadrivonScrollBar::MouseDown(::Vcl::TMouseButton AButton, ::Vcl::TShiftState, int32_t AX, int32_t AY) {
  if (AButton != ::Vcl::mbLeft) return;
  const int32_t hit = HitTest(AX, AY);
  FPressed = hit;
  FRepeatHit = hit;
  auto alive = AliveToken();
  if (hit == hitThumb) {
    FDragging = true;
    // Remembers where the thumb was gripped, so it does not jump to the pointer on the first move.
    FDragOffset = (FKind == mskHorizontal ? AX : AY) - ThumbStart();
  } else if (hit != hitNone) {
    StepFor(hit);
    if (!*alive) return;
    // Switching off and on restarts the wait, giving the full first delay after the step.
    FRepeatTimer->SetEnabled(false);
    FRepeatTimer->SetInterval(FirstRepeatMs);
    FRepeatTimer->SetEnabled(true);
  }
  Invalidate();
}

void TQuadrivonScrollBar::RepeatTick() {
  // Set before StepFor, after which the bar may be gone. When paging brings the thumb under the
  // pointer, the hit no longer matches and the repeat pauses there.
  FRepeatTimer->SetInterval(NextRepeatMs);
  const TPoint point = ScreenToClient(::Vcl::MouseCursorPos());
  // Off the part that was pressed the timer keeps running, so repeating resumes on return.
  if (HitTest(point.X, point.Y) != FRepeatHit) return;
  StepFor(FRepeatHit);
}

void TQuadrivonScrollBar::MouseMove(::Vcl::TShiftState, int32_t AX, int32_t AY) {
  if (FDragging) {
    const int32_t units = ScrollableUnits(), track = TrackLength(), thumb = ThumbLength();
    int64_t position = FMin;
    if (units >= 1 && track > thumb) {
      // The inverse of ThumbStart. With a button of 16, a grip of 5, a track of 200, a thumb of 20
      // and 90 units, a pointer at 111 gives 90 pixels, and 90 * 90 / 180 is position 45.
      const int64_t along = static_cast<int64_t>(FKind == mskHorizontal ? AX : AY) - FDragOffset - ButtonSize();
      position =
          static_cast<int64_t>(FMin) +
          MulDiv(static_cast<int32_t>(std::clamp<int64_t>(along, INT32_MIN / 2, INT32_MAX / 2)), units, track - thumb);
    }
    SetPosition(static_cast<int32_t>(std::clamp<int64_t>(position, INT32_MIN, INT32_MAX)));
    return;
  }
  const int32_t hot = HitTest(AX, AY);
  if (hot != FHot) {
    FHot = hot;
    Invalidate();
  }
}

void TQuadrivonScrollBar::MouseUp(::Vcl::TMouseButton, ::Vcl::TShiftState, int32_t AX, int32_t AY) {
  FPressed = hitNone;
  FDragging = false;
  FRepeatTimer->SetEnabled(false);
  FHot = HitTest(AX, AY);
  Invalidate();
}

void TQuadrivonScrollBar::MouseLeave() {
  // A drag goes on outside the bar, so leaving it changes nothing until the button is released.
  if (FDragging) return;
  FHot = hitNone;
  Invalidate();
}

void TQuadrivonScrollBar::Resize() {
  TCustomControl::Resize();
  Invalidate();
}

// --- painting ---

// ADirection: 0 left, 1 right, 2 up, 3 down.
void TQuadrivonScrollBar::PaintArrow(const TRect& AButton, int32_t ADirection) {
  ::Vcl::TCanvas& canvas = Canvas();
  canvas.Brush.Style = ::Vcl::bsSolid;
  canvas.Brush.Color = FButton;
  canvas.FillRect(AButton);
  // Half the arrow's extent: a fifth of the button's shorter side but at least 3, so a button of
  // 25 gives 5 and an arrow 10 across.
  const int32_t s = std::max(3, std::min(AButton.Width(), AButton.Height()) / 5);
  const int32_t cx = AButton.Left + AButton.Width() / 2, cy = AButton.Top + AButton.Height() / 2;
  TPoint points[3];
  switch (ADirection) {
    case 0: points[0] = {cx - s, cy}, points[1] = {cx + s, cy - s}, points[2] = {cx + s, cy + s}; break;
    case 1: points[0] = {cx + s, cy}, points[1] = {cx - s, cy - s}, points[2] = {cx - s, cy + s}; break;
    case 2: points[0] = {cx, cy - s}, points[1] = {cx - s, cy + s}, points[2] = {cx + s, cy + s}; break;
    default: points[0] = {cx, cy + s}, points[1] = {cx - s, cy - s}, points[2] = {cx + s, cy - s}; break;
  }
  canvas.Brush.Color = FArrow;
  canvas.Pen.Style = ::Vcl::psClear;
  canvas.Polygon(points);
  canvas.Pen.Style = ::Vcl::psSolid;
}

void TQuadrivonScrollBar::Paint() {
  ::Vcl::TCanvas& canvas = Canvas();
  const int32_t w = Width(), h = Height(), button = ButtonSize();
  canvas.Brush.Style = ::Vcl::bsSolid;
  canvas.Brush.Color = FTrack;
  canvas.FillRect(ClientRect());
  if (FKind == mskHorizontal) {
    PaintArrow({0, 0, button, h}, 0);
    PaintArrow({w - button, 0, w, h}, 1);
  } else {
    PaintArrow({0, 0, w, button}, 2);
    PaintArrow({0, h - button, w, h}, 3);
  }
  const int32_t start = ThumbStart(), length = ThumbLength();
  // There is no room for a thumb when the buttons take up the whole bar.
  if (length <= 0) return;
  TRect thumb = FKind == mskHorizontal ? TRect{start, 0, start + length, h} : TRect{0, start, w, start + length};
  canvas.Brush.Color = FPressed == hitThumb ? FThumbPressed : FHot == hitThumb ? FThumbHot : FThumb;
  if (!FCapsule) {
    canvas.FillRect(thumb);
    return;
  }
  if (FKind == mskVertical) {
    // A bar 17 wide gets a capsule of 11 starting at 3; one 8 wide is filled across, as the result
    // is capped at the bar's width.
    const int32_t narrow = std::min(w, std::max(10, w - 6));
    thumb.Left = (w - narrow) / 2;
    thumb.Right = thumb.Left + narrow;
    // A short thumb is drawn as long as it is wide to keep its round ends; HitTest still uses
    // ThumbLength.
    if (thumb.Height() < narrow) thumb.Bottom = thumb.Top + narrow;
  } else {
    const int32_t narrow = std::min(h, std::max(8, h - 4));
    thumb.Top = (h - narrow) / 2;
    thumb.Bottom = thumb.Top + narrow;
    if (thumb.Width() < narrow) thumb.Right = thumb.Left + narrow;
  }
  // A corner size equal to the shorter side makes the ends half circles.
  const int32_t corner = std::min(thumb.Width(), thumb.Height());
  canvas.Pen.Style = ::Vcl::psClear;
  canvas.RoundRect(thumb.Left, thumb.Top, thumb.Right, thumb.Bottom, corner, corner);
  canvas.Pen.Style = ::Vcl::psSolid;
}

}  // namespace Quadrivon::Vcl
