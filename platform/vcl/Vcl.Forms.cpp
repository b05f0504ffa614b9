/*
 * Implements a scrolling container with its two scroll bars, and a frame that hosts other
 * controls. Scrolling moves the children themselves: a bar's SetPosition clamps the value, stores
 * it and shifts the unaligned children by the difference. Content size is therefore measured from
 * the children's current places plus the stored position. Wheel, mouse and ScrollInView all go
 * through SetPosition, and ThumbRect serves both drawing and hit testing.
 */
#include "Vcl.Forms.hpp"

#include <algorithm>

namespace Vcl {

// --- TControlScrollBar ---

int32_t TControlScrollBar::Range() const { return FBox ? FBox->ContentExtent(FKind) : 0; }

bool TControlScrollBar::IsScrollBarVisible() const {
  if (!FBox || !Visible) return false;
  return Range() > (FKind == sbVertical ? FBox->ViewHeight() : FBox->ViewWidth());
}

void TControlScrollBar::SetPosition(int32_t APosition) {
  if (!FBox) return;
  const int32_t view = FKind == sbVertical ? FBox->ViewHeight() : FBox->ViewWidth();
  // Limits the position to what lies beyond the view; content that fits allows only 0.
  APosition = std::clamp(APosition, 0, std::max(0, Range() - view));
  if (APosition == FPosition) return;
  // Old minus new, because children move against the scroll: going from 0 to 40 shifts them by
  // -40.
  const int32_t delta = FPosition - APosition;
  FPosition = APosition;
  if (FKind == sbVertical) FBox->ScrollChildren(0, delta);
  else FBox->ScrollChildren(delta, 0);
  FBox->Invalidate();
}

// --- TScrollBox ---

TScrollBox::TScrollBox(TComponent* AOwner) : TWinControl(AOwner) {
  // Mouse capture lets a thumb drag continue when the pointer leaves the box.
  ControlStyle = csAcceptsControls | csCaptureMouse;
  SetBounds(0, 0, 185, 41);
  // A bar without its box reports a range of 0, stays hidden and ignores SetPosition.
  FHorz.FBox = this;
  FHorz.FKind = sbHorizontal;
  FVert.FBox = this;
  FVert.FKind = sbVertical;
}

int32_t TScrollBox::ContentExtent(TScrollBarKind AKind) const {
  int32_t extent = 0;
  for (int32_t i = 0; i < ControlCount(); ++i) {
    const TControl* child = Controls(i);
    if (!child->Visible() || child->Align() != alNone) continue;
    // Adding the position undoes the scrolling: a child placed at 100 with height 50, scrolled by
    // 30, sits at 70 and still gives 150. Aligned children are skipped because they do not scroll.
    extent = std::max(extent, AKind == sbVertical ? child->Top() + child->Height() + FVert.FPosition
                                                  : child->Left() + child->Width() + FHorz.FPosition);
  }
  return extent;
}

int32_t TScrollBox::ViewWidth() const {
  // The vertical bar takes room when the content is taller than the box.
  const bool vertical = FVert.Visible && ContentExtent(sbVertical) > Height();
  return std::max(0, Width() - (vertical ? BarSize() : 0));
}

int32_t TScrollBox::ViewHeight() const {
  const bool horizontal = FHorz.Visible && ContentExtent(sbHorizontal) > Width();
  return std::max(0, Height() - (horizontal ? BarSize() : 0));
}

void TScrollBox::ScrollChildren(int32_t ADx, int32_t ADy) {
  for (int32_t i = 0; i < ControlCount(); ++i) {
    TControl* child = Controls(i);
    // Hidden children are moved too, so they are in the right place when shown again.
    if (child->Align() != alNone) continue;
    child->SetBounds(child->Left() + ADx, child->Top() + ADy, child->Width(), child->Height());
  }
}

void TScrollBox::ScrollInView(TControl* AControl) {
  if (!AControl) return;
  TPoint origin{0, 0};
  const TControl* c = AControl;
  // Adds up the offsets of the parents until the position is relative to this box.
  for (; c && c->Parent() != this; c = c->Parent()) {
    origin.X += c->Left();
    origin.Y += c->Top();
  }
  // The control is not inside this box, so there is nothing to scroll.
  if (!c) return;
  origin.X += c->Left();
  origin.Y += c->Top();
  // Scrolls by the least amount that shows the control. With a view of 100, a start of 120 and a
  // size of 30, it moves by min(120, 50) = 50. For a control larger than the view, the min stops
  // at its start, so the leading edge stays visible.
  const auto bring = [](TControlScrollBar& ABar, int32_t AStart, int32_t ASize, int32_t AView) {
    if (AStart < 0) ABar.SetPosition(ABar.Position() + AStart);
    else if (AStart + ASize > AView) ABar.SetPosition(ABar.Position() + std::min(AStart, AStart + ASize - AView));
  };
  bring(FVert, origin.Y, AControl->Height(), ViewHeight());
  bring(FHorz, origin.X, AControl->Width(), ViewWidth());
}

bool TScrollBox::DoMouseWheel(TShiftState AShift, int32_t ADelta, TPoint) {
  TControlScrollBar& bar = (AShift & ssShift) ? FHorz : FVert;
  if (!bar.IsScrollBarVisible()) return false;
  // One wheel notch is 120, and a positive delta scrolls back: -240 moves forward by two
  // increments.
  bar.SetPosition(bar.Position() - ADelta / 120 * bar.Increment);
  return true;
}

TRect TScrollBox::ThumbRect(TScrollBarKind AKind) const {
  const TControlScrollBar& bar = AKind == sbVertical ? FVert : FHorz;
  if (!bar.IsScrollBarVisible()) return {};
  const int32_t view = AKind == sbVertical ? ViewHeight() : ViewWidth();
  const int32_t range = std::max(1, bar.Range());
  // The thumb's share of the track equals the view's share of the content, but never less than
  // BarSize(). A view of 100 over 400 gives 25, if BarSize() is no larger.
  const int32_t thumb = std::max(BarSize(), view * view / range);
  // Maps the last position to the end of the track: in that example position 300 gives 75, and the
  // thumb ends at 100.
  const int32_t start = (view - thumb) * bar.Position() / std::max(1, range - view);
  if (AKind == sbVertical) return {Width() - BarSize(), start, Width(), start + thumb};
  return {start, Height() - BarSize(), start + thumb, Height()};
}

void TScrollBox::MouseDown(TMouseButton AButton, TShiftState, int32_t AX, int32_t AY) {
  if (AButton != mbLeft) return;
  for (const TScrollBarKind kind : {sbVertical, sbHorizontal}) {
    TControlScrollBar& bar = kind == sbVertical ? FVert : FHorz;
    if (!bar.IsScrollBarVisible()) continue;
    const TRect thumb = ThumbRect(kind);
    // The limit on the other axis leaves out the corner where both bars meet.
    const bool onBar = kind == sbVertical ? AX >= Width() - BarSize() && AY < ViewHeight()
                                          : AY >= Height() - BarSize() && AX < ViewWidth();
    if (!onBar) continue;
    if (thumb.Contains({AX, AY})) {
      // Remembers where the press and the position began; MouseMove works from these until MouseUp
      // resets the kind to -1.
      FDragKind = kind;
      FDragFrom = kind == sbVertical ? AY : AX;
      FDragStartPosition = bar.Position();
    } else {
      // A press beside the thumb moves by a page.
      const int32_t view = kind == sbVertical ? ViewHeight() : ViewWidth();
      const bool before = kind == sbVertical ? AY < thumb.Top : AX < thumb.Left;
      // May overshoot either end, as SetPosition clamps it.
      bar.SetPosition(bar.Position() + (before ? -view : view));
    }
    return;
  }
}

void TScrollBox::MouseMove(TShiftState, int32_t AX, int32_t AY) {
  if (FDragKind < 0) return;
  const auto kind = static_cast<TScrollBarKind>(FDragKind);
  TControlScrollBar& bar = kind == sbVertical ? FVert : FHorz;
  const int32_t view = kind == sbVertical ? ViewHeight() : ViewWidth();
  const TRect thumb = ThumbRect(kind);
  const int32_t thumbSize = kind == sbVertical ? thumb.Height() : thumb.Width();
  const int32_t track = std::max(1, view - thumbSize);
  const int32_t moved = (kind == sbVertical ? AY : AX) - FDragFrom;
  // Scales pointer travel to content travel, in 64 bits against overflow. With a view of 100, a
  // range of 400 and a thumb of 25, 15 pixels give 15 * 300 / 75 = 60. Counting from the start of
  // the drag keeps rounding errors from adding up.
  bar.SetPosition(FDragStartPosition +
                  static_cast<int32_t>(static_cast<int64_t>(moved) * std::max(0, bar.Range() - view) / track));
}

void TScrollBox::MouseUp(TMouseButton AButton, TShiftState, int32_t, int32_t) {
  if (AButton == mbLeft) FDragKind = -1;
}

void TScrollBox::AdjustClientRect(TRect& ARect) {
  // Takes the bars out of the client area first, so aligned children are laid out beside them.
  ARect.Right = ARect.Left + ViewWidth();
  ARect.Bottom = ARect.Top + ViewHeight();
  TWinControl::AdjustClientRect(ARect);
}

void TScrollBox::Paint() {
  // With a parent background nothing is filled, and what the parent drew stays visible.
  if (ParentBackground && Parent()) return;
  Canvas().Brush.Style = bsSolid;
  Canvas().Brush.Color = Color;
  Canvas().FillRect(ClientRect());
}

void TScrollBox::PaintOverChildren() {
  TCanvas& canvas = Canvas();
  canvas.Brush.Style = bsSolid;
  for (const TScrollBarKind kind : {sbVertical, sbHorizontal}) {
    if (!(kind == sbVertical ? FVert : FHorz).IsScrollBarVisible()) continue;
    canvas.Brush.Color = 0xF0F0F0;
    if (kind == sbVertical) canvas.FillRect({Width() - BarSize(), 0, Width(), ViewHeight()});
    else canvas.FillRect({0, Height() - BarSize(), ViewWidth(), Height()});
    const TRect thumb = ThumbRect(kind);
    canvas.Brush.Color = 0xC0C0C0;
    // Two pixels narrower on each side than the hit area, so the track shows around the thumb.
    canvas.FillRect({thumb.Left + 2, thumb.Top + 2, thumb.Right - 2, thumb.Bottom - 2});
  }
  // Each strip ends where the view ends, which leaves this corner to be filled separately.
  if (FVert.IsScrollBarVisible() && FHorz.IsScrollBarVisible()) {
    canvas.Brush.Color = 0xF0F0F0;
    canvas.FillRect({ViewWidth(), ViewHeight(), Width(), Height()});
  }
}

// --- TFrame ---

TFrame::TFrame(TComponent* AOwner) : TCustomControl(AOwner) {
  ControlStyle = csAcceptsControls;
  SetBounds(0, 0, 320, 240);
}

void TFrame::GetChildren(const TGetChildProc& AProc, TComponent* ARoot) {
  // When the frame itself is the root, its owned components that are not controls are reported
  // here first; controls are left to the inherited call.
  if (ARoot == this)
    for (int32_t i = 0; i < ComponentCount(); ++i)
      if (!dynamic_cast<TControl*>(Components(i))) AProc(Components(i));
  TCustomControl::GetChildren(AProc, ARoot);
}

void TFrame::Paint() {
  if (ParentBackground && Parent()) return;
  Canvas().Brush.Style = bsSolid;
  Canvas().Brush.Color = Color;
  Canvas().FillRect(ClientRect());
}

}  // namespace Vcl
