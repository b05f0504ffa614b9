/*
 * Draws a scroll bar and turns pointer input into a value between a minimum and a top that leaves
 * one viewport visible. TFmxScrollMetrics holds the geometry along the bar, and painting, hit
 * testing and dragging all compute it afresh from the current range, so they agree. Arrow and page
 * presses go through StepPart and ChangeVal, which may ask the owner for a larger range, while a
 * drag goes straight to SetValue. Both paths end in SetValue, which clamps, repaints and raises
 * OnChange. A timer repeats a held arrow or page press until the button is released.
 */
#include "Quadrivon.ScrollBar.Fmx.hpp"

#include <algorithm>
#include <cmath>

namespace Quadrivon::Fmx {

using ::Fmx::TBrushKind;
using ::Fmx::TRectF;

namespace {

constexpr uint32_t Opaque(uint32_t AColor) noexcept { return ColorRefToARGB(AColor, 0xFF); }

}  // namespace

// AMax is the last visible position, not the last value: 1 to 100 with a viewport of 20 gives 81,
// which shows 81 to 100. A viewport below 1 counts as 1, and a range smaller than the viewport
// gives AMin.
float ScrollTopValue(float AMin, float AMax, float AViewport) noexcept {
  return std::max(AMin, AMax - std::max(1.0f, AViewport) + 1);
}

bool ScrollSameValue(float A, float B) noexcept {
  const float epsilon = std::max(0.0001f, 0.0001f * std::min(std::abs(A), std::abs(B)));
  return std::abs(A - B) <= epsilon;
}

// For length 200, thickness 16, range 1 to 100, viewport 20 and value 41: Button is 16, Track 168,
// Thumb 168 * 20 / 100 = 33.6, Span 80 and Start 16 + 40 * 134.4 / 80 = 83.2.
TFmxScrollMetrics TFmxScrollMetrics::Compute(float ALength, float AThickness, float AMin, float AMax, float AViewport,
                                             float AValue) noexcept {
  TFmxScrollMetrics m;
  const float v = std::max(1.0f, AViewport);
  m.Button = std::max(14.0f, AThickness);
  m.Track = std::max(0.0f, ALength - 2 * m.Button);
  // At least 8 long so it can still be grabbed over a huge range, but never longer than the track,
  // which may be 0 on a very short bar.
  m.Thumb = std::min(m.Track, std::max(8.0f, m.Track * v / std::max(1.0f, AMax - AMin + 1)));
  m.Span = AMax - v + 1 - AMin;
  // With nothing to scroll, or no free track, the thumb rests against the first arrow. This also
  // keeps a Span of zero out of the division.
  m.Start = m.Span <= 0 || m.Thumb >= m.Track ? m.Button : m.Button + (AValue - AMin) * (m.Track - m.Thumb) / m.Span;
  return m;
}

// The arrows are tested first, so they win when the track has no length. On a bar shorter than two
// buttons the first arrow keeps its full length and the second gets the rest.
TFmxScrollPart TFmxScrollMetrics::HitPart(float AAlong) const noexcept {
  if (AAlong < Button) return spDecArrow;
  if (AAlong >= Button + Track) return spIncArrow;
  if (AAlong >= Start && AAlong < Start + Thumb) return spThumb;
  return AAlong < Start ? spPageBefore : spPageAfter;
}

// The inverse of Start in Compute: with the numbers there, 83.2 gives 1 + 67.2 * 80 / 134.4 = 41.
// The result is not clamped, so a pointer beyond the track gives a value outside the range, which
// SetValue brings back.
float TFmxScrollMetrics::ValueAt(float AThumbStart, float AMin) const noexcept {
  if (Span > 0 && Thumb < Track) return AMin + (AThumbStart - Button) * Span / (Track - Thumb);
  return AMin;
}

TFmxQuadrivonScrollBar::TFmxQuadrivonScrollBar(::Fmx::TComponent* AOwner)
    : TControl(AOwner),
      FTrack(Opaque(0xF0F0F0)),
      FThumb(Opaque(0xC1C1C1)),
      FThumbHot(Opaque(0xA8A8A8)),
      FThumbPressed(Opaque(0x787878)),
      FButton(Opaque(0xF0F0F0)),
      FArrow(Opaque(0x606060)),
      FRepeatTimer(new ::Fmx::TTimer(this)) {
  HitTest = true;
  // A press on the bar leaves the keyboard focus where it was.
  CanFocus = false;
  TabStop = false;
  FRepeatTimer->SetEnabled(false);
  FRepeatTimer->OnTimer = [this](::Fmx::TObject*) { RepeatTimerTick(); };
}

// The timer's handler holds this object, so it is stopped before the members go.
TFmxQuadrivonScrollBar::~TFmxQuadrivonScrollBar() { FRepeatTimer->SetEnabled(false); }

void TFmxQuadrivonScrollBar::ApplyTheme(const TQuadrivonUiTheme* ATheme) {
  if (!ATheme) return;
  FTrack = Opaque(ATheme->ScrollBarTrack());
  FThumb = Opaque(ATheme->ScrollBarThumb());
  FThumbHot = Opaque(ATheme->ScrollBarThumbHot());
  FThumbPressed = Opaque(ATheme->ScrollBarThumbPressed());
  FButton = Opaque(ATheme->ScrollBarButton());
  FArrow = Opaque(ATheme->ScrollBarArrow());
  Repaint();
}

void TFmxQuadrivonScrollBar::SetOrientation(::Fmx::TOrientation AValue) {
  if (FOrientation == AValue) return;
  FOrientation = AValue;
  Repaint();
}

void TFmxQuadrivonScrollBar::SetCapsule(bool AValue) {
  if (FCapsule == AValue) return;
  FCapsule = AValue;
  Repaint();
}

void TFmxQuadrivonScrollBar::SetMin(float AValue) {
  if (ScrollSameValue(FMin, AValue)) return;
  FMin = AValue;
  // Raising the minimum past the value moves the value along, and SetValue then repaints and
  // reports it. Otherwise only the thumb's place changes.
  if (FMin > FValue) SetValue(FMin);
  else Repaint();
}

// Leaves FValue as it is and raises no OnChange, as SetViewportSize does; the new top takes effect
// at the next SetValue.
void TFmxQuadrivonScrollBar::SetMax(float AValue) {
  if (ScrollSameValue(FMax, AValue)) return;
  FMax = AValue;
  Repaint();
}

void TFmxQuadrivonScrollBar::SetViewportSize(float AValue) {
  AValue = std::max(0.0f, AValue);
  if (ScrollSameValue(FViewportSize, AValue)) return;
  FViewportSize = AValue;
  Repaint();
}

void TFmxQuadrivonScrollBar::SetValue(float AValue) {
  // A NaN would pass through the clamp and then spoil every position computed from it.
  if (!std::isfinite(AValue)) return;
  const float v = std::clamp(AValue, FMin, std::max(FMin, ScrollTopValue(FMin, FMax, FViewportSize)));
  if (ScrollSameValue(v, FValue)) return;
  FValue = v;
  Repaint();
  // Raised last, so a handler reads the new value, and only when the clamped value differs from
  // the old one; this lets a handler set the same value again without a loop.
  if (OnChange) OnChange(this);
}

float TFmxQuadrivonScrollBar::Length() const noexcept {
  return FOrientation == ::Fmx::TOrientation::Horizontal ? Width() : Height();
}

float TFmxQuadrivonScrollBar::Thickness() const noexcept {
  return FOrientation == ::Fmx::TOrientation::Horizontal ? Height() : Width();
}

TFmxScrollMetrics TFmxQuadrivonScrollBar::Metrics() const noexcept {
  return TFmxScrollMetrics::Compute(Length(), Thickness(), FMin, FMax, FViewportSize, FValue);
}

// Steps from the current value, and on a forward step past the top first offers the owner the
// chance to extend the range. With range 1 to 100, viewport 20 and value 81, a page forward wants
// 101 and requests 20 more. If the handler raises the maximum to 120, the top becomes 101 and the
// step goes through; otherwise the value stays at 81.
void TFmxQuadrivonScrollBar::ChangeVal(float ADelta) {
  const float v = std::max(1.0f, FViewportSize), min = FMin;
  const float n = FValue + ADelta;
  float top = std::max(min, FMax - v + 1);
  if (ADelta > 0 && n > top) {
    if (OnGrowRequest) OnGrowRequest(this, n - top);
    // Read again because the handler may have changed FMax. The viewport and minimum are the ones
    // taken on entry.
    top = std::max(min, FMax - v + 1);
  }
  SetValue(n > top ? top : n < min ? min : n);
}

// A page is a whole viewport, at least 1. The thumb and spNone fall through without a step.
void TFmxQuadrivonScrollBar::StepPart(int32_t APart) {
  const float v = std::max(1.0f, FViewportSize);
  switch (APart) {
    case spDecArrow: ChangeVal(-1); break;
    case spIncArrow: ChangeVal(1); break;
    case spPageBefore: ChangeVal(-v); break;
    case spPageAfter: ChangeVal(v); break;
    default: break;
  }
}

void TFmxQuadrivonScrollBar::MouseDown(::Fmx::TMouseButton AButton, ::Fmx::TShiftState AShift, float AX, float AY) {
  TControl::MouseDown(AButton, AShift, AX, AY);
  if (AButton != ::Fmx::TMouseButton::mbLeft) return;
  const TFmxScrollMetrics m = Metrics();
  const int32_t part = m.HitPart(Along(AX, AY));
  FPressed = FRepeatHit = part;
  if (part == spThumb) {
    FDragging = true;
    // Keeps the grabbed point under the pointer. With the thumb at 83.2, a press at 90 stores 6.8,
    // and moving to 100 puts the thumb's start at 93.2; without the offset it would jump on the
    // first move.
    FDragOffset = Along(AX, AY) - m.Start;
  } else {
    StepPart(part);
    // The first step is immediate, the next follows after 400 ms and later ones every 50 ms. The
    // interval is set on each press because the last repeat left it at 50.
    FRepeatTimer->SetInterval(400);
    FRepeatTimer->SetEnabled(true);
  }
  // Moves and the release must still arrive when the pointer leaves the bar, or a drag would stall
  // and the timer keep running.
  Capture();
  Repaint();
}

// Repeats the part hit at the press without testing the pointer again; MouseUp ends it.
void TFmxQuadrivonScrollBar::RepeatTimerTick() {
  FRepeatTimer->SetInterval(50);
  StepPart(FRepeatHit);
}

void TFmxQuadrivonScrollBar::MouseMove(::Fmx::TShiftState AShift, float AX, float AY) {
  TControl::MouseMove(AShift, AX, AY);
  const TFmxScrollMetrics m = Metrics();
  if (FDragging) {
    // The metrics are fresh for each move, so a range changed by an OnChange handler during the
    // drag is taken into account.
    SetValue(m.ValueAt(Along(AX, AY) - FDragOffset, FMin));
    return;
  }
  const int32_t hot = m.HitPart(Along(AX, AY));
  if (hot != FHot) {
    FHot = hot;
    Repaint();
  }
}

void TFmxQuadrivonScrollBar::MouseUp(::Fmx::TMouseButton AButton, ::Fmx::TShiftState AShift, float AX, float AY) {
  TControl::MouseUp(AButton, AShift, AX, AY);
  FDragging = false;
  FPressed = spNone;
  FRepeatTimer->SetEnabled(false);
  ReleaseCapture();
  // The hot part was not followed during a drag, so it is worked out again from where the pointer
  // is now.
  FHot = Metrics().HitPart(Along(AX, AY));
  Repaint();
}

void TFmxQuadrivonScrollBar::DoMouseLeave() {
  TControl::DoMouseLeave();
  // A captured drag goes on outside the bar, so leaving does not end it; MouseUp settles the hot
  // part.
  if (FDragging) return;
  FHot = spNone;
  Repaint();
}

// ADirection is 0 for left, 1 up, 2 right and 3 down. The tip lies 0.75 s from the centre and the
// base 0.55 s on the other side; a 16 by 16 button gives s = 4.48, and smaller ones never go below
// 4.
void TFmxQuadrivonScrollBar::DrawArrow(::Fmx::TCanvas& ACanvas, const TRectF& AButton, int32_t ADirection) {
  const float cx = (AButton.Left + AButton.Right) / 2, cy = (AButton.Top + AButton.Bottom) / 2;
  const float s = std::max(4.0f, 0.28f * std::min(AButton.Width(), AButton.Height()));
  ::Fmx::TPointF points[3];
  switch (ADirection) {
    case 0:
      points[0] = {cx + 0.55f * s, cy - s}, points[1] = {cx + 0.55f * s, cy + s}, points[2] = {cx - 0.75f * s, cy};
      break;
    case 1:
      points[0] = {cx - s, cy + 0.55f * s}, points[1] = {cx + s, cy + 0.55f * s}, points[2] = {cx, cy - 0.75f * s};
      break;
    case 2:
      points[0] = {cx - 0.55f * s, cy - s}, points[1] = {cx - 0.55f * s, cy + s}, points[2] = {cx + 0.75f * s, cy};
      break;
    default:
      points[0] = {cx - s, cy - 0.55f * s}, points[1] = {cx + s, cy - 0.55f * s}, points[2] = {cx, cy + 0.75f * s};
      break;
  }
  ACanvas.Fill.Kind = TBrushKind::Solid;
  ACanvas.Fill.Color = FArrow;
  ACanvas.FillPolygon(points, 1);
}

void TFmxQuadrivonScrollBar::Paint() {
  ::Fmx::TCanvas* canvas = Canvas();
  if (!canvas) return;
  const bool horizontal = FOrientation == ::Fmx::TOrientation::Horizontal;
  const float w = Width(), h = Height();
  canvas->Fill.Kind = TBrushKind::Solid;
  canvas->Fill.Color = FTrack;
  canvas->FillRect(LocalRect(), 0, 0, 0, 1);
  const TFmxScrollMetrics m = Metrics();
  const float b = m.Button;
  const TRectF dec = horizontal ? TRectF(0, 0, b, h) : TRectF(0, 0, w, b);
  const TRectF inc = horizontal ? TRectF(w - b, 0, w, h) : TRectF(0, h - b, w, h);
  for (int32_t part : {int32_t(spDecArrow), int32_t(spIncArrow)}) {
    const TRectF& r = part == spDecArrow ? dec : inc;
    // The arrows use the thumb's colours one step lower: hot takes FThumb and pressed takes
    // FThumbHot.
    canvas->Fill.Color = FPressed == part ? FThumbHot : FHot == part ? FThumb : FButton;
    canvas->FillRect(r, 0, 0, 0, 1);
    DrawArrow(*canvas, r, horizontal ? (part == spDecArrow ? 0 : 2) : (part == spDecArrow ? 1 : 3));
  }
  canvas->Fill.Color = FPressed == spThumb ? FThumbPressed : FHot == spThumb ? FThumbHot : FThumb;
  const float thickness = Thickness();
  if (!FCapsule) {
    canvas->FillRect(horizontal ? TRectF(m.Start, 0, m.Start + m.Thumb, h) : TRectF(0, m.Start, w, m.Start + m.Thumb),
                     0, 0, 0, 1);
    return;
  }
  // The pill is inset by 2 on each side where there is room: thickness 16 gives 12, and thickness
  // 8 gives 6 with an inset of 1. It is never wider than the bar.
  const float c = std::min(thickness, std::max(6.0f, thickness - 4));
  // At least as long as it is wide, so a very short thumb becomes a circle instead of a pill lying
  // across the bar.
  const float length = std::max(c, m.Thumb);
  const float across = (thickness - c) / 2;
  const TRectF pill = horizontal ? TRectF(m.Start, across, m.Start + length, across + c)
                                 : TRectF(across, m.Start, across + c, m.Start + length);
  const float radius = std::min(pill.Width(), pill.Height()) / 2;
  canvas->FillRect(pill, radius, radius, ::Fmx::AllCorners, 1);
}

}  // namespace Quadrivon::Fmx
