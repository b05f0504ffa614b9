#pragma once
// THintWindow: the small borderless popup that shows a hint text next to the pointer without
// taking the focus (hyperlink targets and comments over grid cells). Its window lets the pointer
// through: a click on a hint reaches what lies below it.

#include <cstdint>
#include <string>

#include "Vcl.Controls.hpp"

namespace Vcl {

class THintWindow : public TForm {
 public:
  explicit THintWindow(TComponent* AOwner);

  // The size the text needs (one line per line feed, at most AMaxWidth wide), as a rectangle at 0, 0.
  TRect CalcHintRect(int32_t AMaxWidth, std::u16string_view AText);
  // Shows AText in the screen rectangle ARect without activating the window.
  void ActivateHint(const TRect& ARect, std::u16string_view AText);
  // The screen rectangle for a hint of ASize beside a pointer at AAt: below and right of it, clear
  // of the pointer's shape.
  static TRect BesidePointer(TPoint AAt, const TRect& ASize);
  void ReleaseHint();
  bool Showing() const noexcept { return FShowing; }
  const std::u16string& Text() const noexcept { return FText; }

  TColor HintColor = 0xE1FFFF;  // pale yellow
  TColor FrameColor = 0x767676;

 protected:
  void Paint() override;

 private:
  std::u16string FText;
  bool FShowing = false;
};

}  // namespace Vcl
