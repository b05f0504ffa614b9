/*
 * Shows a small popup with a hint text. CalcHintRect measures the text, BesidePointer places that
 * size near the pointer, and ActivateHint stores the text and shows the window, which Paint then
 * fills. Measuring and painting both split the text with HintLines and use the same margin and
 * line height; change them together, or the text will no longer fit its box.
 */
#include "Vcl.HintWindow.hpp"

#include <algorithm>
#include <vector>

namespace Vcl {

namespace {
constexpr int32_t Margin = 4;
constexpr size_t MaxHintLength = 1000;
constexpr size_t MaxHintLines = 20;

// The lines are views into the caller's text, which must outlive them. Empty text gives one empty
// line, and lines after the twentieth are dropped.
std::vector<std::u16string_view> HintLines(std::u16string_view AText) {
  std::vector<std::u16string_view> lines;
  AText = AText.substr(0, std::min(AText.size(), MaxHintLength));
  while (lines.size() < MaxHintLines) {
    const size_t lf = AText.find(u'\n');
    lines.push_back(AText.substr(0, lf));
    if (lf == std::u16string_view::npos) break;
    AText.remove_prefix(lf + 1);
  }
  return lines;
}
}  // namespace

THintWindow::THintWindow(TComponent* AOwner) : TForm(AOwner, fsPopup) {
  Color = HintColor;
  Canvas().Font.Height = -12;
  if (Window()) Window()->SetInputTransparent(true);
}

// Only the size of ASize counts: a pointer at (100, 50) puts the top left corner at (106, 70).
TRect THintWindow::BesidePointer(TPoint AAt, const TRect& ASize) {
  constexpr int32_t PointerWidth = 12, PointerHeight = 20;
  const int32_t left = AAt.X + PointerWidth / 2, top = AAt.Y + PointerHeight;
  return {left, top, left + ASize.Width(), top + ASize.Height()};
}

TRect THintWindow::CalcHintRect(int32_t AMaxWidth, std::u16string_view AText) {
  int32_t w = 0, h = 0;
  for (std::u16string_view line : HintLines(AText)) {
    w = std::max(w, Canvas().TextWidth(line));
    h += std::max(1, Canvas().TextHeight(u"Mg"));
  }
  // Lines are not wrapped, so the limit cuts the box, not the text. A widest line of 90 gives 90 +
  // 2 * 4 = 98.
  w = std::min(std::max(1, AMaxWidth), w + 2 * Margin);
  return {0, 0, w, h + 2 * Margin};
}

void THintWindow::ActivateHint(const TRect& ARect, std::u16string_view AText) {
  // The owner's form may have changed since the hint was made.
  if (auto* owner = dynamic_cast<TControl*>(Owner()))
    if (TForm* form = owner->ParentForm(); form && form != PopupParent()) SetPopupParent(form, owner);
  // A copy is kept because Paint runs after the caller's text may be gone.
  FText.assign(AText.substr(0, std::min(AText.size(), MaxHintLength)));
  SetFormBounds(ARect.Left, ARect.Top, std::max(1, ARect.Width()), std::max(1, ARect.Height()));
  FShowing = true;
  ShowNoActivate();
  // Repaints a hint that was already showing with its new text.
  Invalidate();
}

void THintWindow::ReleaseHint() {
  if (!FShowing) return;
  FShowing = false;
  Hide();
}

void THintWindow::Paint() {
  TCanvas& canvas = Canvas();
  canvas.Brush.Style = bsSolid;
  canvas.Brush.Color = HintColor;
  canvas.FillRect(ClientRect());
  // With a clear brush, Rectangle draws the frame alone.
  canvas.Brush.Style = bsClear;
  canvas.Pen.Style = psSolid;
  canvas.Pen.Width = 1;
  canvas.Pen.Color = FrameColor;
  canvas.Rectangle(0, 0, ClientWidth(), ClientHeight());
  canvas.Font.Color = 0;
  canvas.TextAlign = TA_LEFT | TA_TOP;
  const int32_t lineHeight = std::max(1, canvas.TextHeight(u"Mg"));
  int32_t y = Margin;
  for (std::u16string_view line : HintLines(FText)) {
    canvas.TextOut(Margin, y, line);
    y += lineHeight;
  }
  canvas.Brush.Style = bsSolid;
}

}  // namespace Vcl
