#pragma once
// TScrollBox (children larger than the box scroll under it: the wheel, the bars' thumbs and
// ScrollInView move them) and TFrame (a panel of controls laid out as one unit, a root of its own
// for streaming).

#include <cstdint>

#include "Vcl.Controls.hpp"

namespace Vcl {

class TScrollBox;

enum TScrollBarKind : uint8_t { sbHorizontal, sbVertical };

// One bar of a scroll box. Range is how far the children reach (computed when 0 is given).
class TControlScrollBar {
 public:
  int32_t Position() const noexcept { return FPosition; }
  // Clamped to 0 .. Range - the visible size; moves the children.
  void SetPosition(int32_t APosition);
  int32_t Range() const;
  // Whether the bar shows: the content does not fit.
  bool IsScrollBarVisible() const;
  // Pixels a wheel notch moves.
  int32_t Increment = 24;
  bool Visible = true;

 private:
  friend class TScrollBox;
  TScrollBox* FBox = nullptr;
  TScrollBarKind FKind = sbVertical;
  int32_t FPosition = 0;
};

class TScrollBox : public TWinControl {
 public:
  explicit TScrollBox(TComponent* AOwner);

  TControlScrollBar& HorzScrollBar() noexcept { return FHorz; }
  TControlScrollBar& VertScrollBar() noexcept { return FVert; }
  // Scrolls so that a child (or a child's child) shows whole where it can.
  void ScrollInView(TControl* AControl);
  // The size of the viewing area, without the bars.
  int32_t ViewWidth() const;
  int32_t ViewHeight() const;
  // The width (or height) of a bar.
  int32_t BarSize() const { return MulDiv(12, CurrentPPI(), 96); }

  bool DoMouseWheel(TShiftState AShift, int32_t ADelta, TPoint AMousePos) override;
  void MouseDown(TMouseButton AButton, TShiftState AShift, int32_t AX, int32_t AY) override;
  void MouseMove(TShiftState AShift, int32_t AX, int32_t AY) override;
  void MouseUp(TMouseButton AButton, TShiftState AShift, int32_t AX, int32_t AY) override;

 protected:
  void Paint() override;
  void PaintOverChildren() override;
  void AdjustClientRect(TRect& ARect) override;

 private:
  friend class TControlScrollBar;
  // How far the unaligned children reach at scroll position 0.
  int32_t ContentExtent(TScrollBarKind AKind) const;
  void ScrollChildren(int32_t ADx, int32_t ADy);
  TRect ThumbRect(TScrollBarKind AKind) const;
  TControlScrollBar FHorz, FVert;
  int32_t FDragKind = -1;
  int32_t FDragFrom = 0, FDragStartPosition = 0;
};

class TFrame : public TCustomControl {
 public:
  explicit TFrame(TComponent* AOwner);
  // As a stream root: the non-visual components it owns, then its controls it owns.
  void GetChildren(const TGetChildProc& AProc, TComponent* ARoot) override;

 protected:
  void Paint() override;
};

}  // namespace Vcl
