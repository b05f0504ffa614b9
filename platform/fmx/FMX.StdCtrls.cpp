/*
 * Paints and drives the stock controls: each Paint draws straight onto the control's canvas, and
 * captions go through the shared PaintText. Setters store the new state and ask for a repaint, so
 * drawing happens later from the stored fields. Keyboard presses end up in the same virtual Click
 * as other clicks. Click handlers may free the control, so code that runs after them first checks
 * the alive token.
 */
#include "FMX.StdCtrls.hpp"

#include <algorithm>
#include <cmath>

#include "FMX.Forms.hpp"
#include "FMX.TextLayout.hpp"

namespace Fmx {

namespace {

constexpr TAlphaColor DisabledText = 0xFFA0A0A0;

}  // namespace

// --- TPresentedTextControl ---

TPresentedTextControl::TPresentedTextControl(TComponent* AOwner) : TControl(AOwner) {}

void TPresentedTextControl::SetText(const std::u16string& AText) {
  if (AText == FText) return;
  FText = AText;
  Repaint();
}

// Copies the settings into a fresh layout at each paint, so a changed setting needs only a
// repaint. Negative sizes become 0, as when a check box is narrower than its caption's offset.
void TPresentedTextControl::PaintText(const TRectF& ARect) {
  if (FText.empty()) return;
  TCanvas& canvas = *Canvas();
  TTextLayout layout(&canvas);
  layout.Text = FText;
  layout.Font = FTextSettings.Font;
  layout.Color = AbsoluteEnabled() ? FTextSettings.FontColor : DisabledText;
  layout.TopLeft = ARect.TopLeft();
  layout.MaxSize = {std::max(0.0f, ARect.Width()), std::max(0.0f, ARect.Height())};
  layout.WordWrap = FTextSettings.WordWrap;
  layout.Trimming = FTextSettings.Trimming;
  layout.HorizontalAlign = FTextSettings.HorzAlign;
  layout.VerticalAlign = FTextSettings.VertAlign;
  layout.RenderLayout(canvas);
}

// --- TLabel ---

TLabel::TLabel(TComponent* AOwner) : TPresentedTextControl(AOwner) {
  HitTest = false;
  SetSize(120, 17);
}

void TLabel::SetAutoSize(bool AAutoSize) {
  FAutoSize = AAutoSize;
  FitToText();
}

void TLabel::SetText(const std::u16string& AText) {
  TPresentedTextControl::SetText(AText);
  FitToText();
}

// Measures with the same font and wrapping that PaintText uses. A wrapping label keeps its width
// and takes the height of the wrapped text; otherwise both sizes follow the text. The height is at
// least one line, so an empty label does not collapse.
void TLabel::FitToText() {
  if (!FAutoSize) return;
  TTextLayout layout(Canvas());
  layout.Font = FTextSettings.Font;
  layout.Text = FText;
  layout.WordWrap = FTextSettings.WordWrap;
  if (FTextSettings.WordWrap) {
    layout.MaxSize = {Width(), 65535};
    SetHeight(std::max(layout.TextHeight(), layout.LineHeight()));
  } else {
    SetSize(std::ceil(layout.TextWidth()), std::max(layout.TextHeight(), layout.LineHeight()));
  }
}

void TLabel::Paint() { PaintText(LocalRect()); }

// --- TCustomButton ---

TCustomButton::TCustomButton(TComponent* AOwner) : TPresentedTextControl(AOwner) {
  CanFocus = true;
  FTextSettings.HorzAlign = TTextAlign::Center;
  SetSize(80, 22);
}

void TCustomButton::SetIsPressed(bool APressed) {
  if (APressed == FIsPressed) return;
  FIsPressed = APressed;
  Repaint();
}

// The toggle comes first, so click handlers see the new IsPressed. A handler may free the button;
// the token outlives it and tells whether ModalResult and the form can still be reached.
void TCustomButton::Click() {
  auto alive = AliveToken();
  if (StaysPressed) SetIsPressed(!FIsPressed);
  TPresentedTextControl::Click();
  if (!*alive || ModalResult == mrNone) return;
  if (TForm* form = Form()) form->SetModalResult(ModalResult);
}

// The base call goes first, so if it clears AKey the button does not click. Key and character are
// cleared before Click, and nothing touches the button after it, since a handler may free it.
void TCustomButton::KeyDown(uint16_t& AKey, char16_t& AKeyChar, TShiftState AShift) {
  TPresentedTextControl::KeyDown(AKey, AKeyChar, AShift);
  if (AKey == vkReturn || AKey == vkSpace) {
    AKey = 0;
    AKeyChar = 0;
    Click();
  } else if (AKeyChar == u' ') {
    AKeyChar = 0;  // the space's character after its key
  }
}

void TCustomButton::DoMouseEnter() {
  TPresentedTextControl::DoMouseEnter();
  Repaint();
}

void TCustomButton::DoMouseLeave() {
  TPresentedTextControl::DoMouseLeave();
  Repaint();
}

void TCustomButton::MouseDown(TMouseButton AButton, TShiftState AShift, float AX, float AY) {
  TPresentedTextControl::MouseDown(AButton, AShift, AX, AY);
  Repaint();
}

void TCustomButton::MouseUp(TMouseButton AButton, TShiftState AShift, float AX, float AY) {
  TPresentedTextControl::MouseUp(AButton, AShift, AX, AY);
  Repaint();
}

void TCustomButton::Paint() {
  TCanvas& canvas = *Canvas();
  // A press dragged off the button no longer looks down, while one held by IsPressed looks down
  // wherever the mouse is.
  const bool down = (Pressed() && IsMouseOver()) || FIsPressed;
  // Half a unit inwards keeps the one-unit border inside the control: 80 by 22 gives 0.5 to 79.5
  // and 0.5 to 21.5. The max calls stop the rectangle from inverting at tiny sizes.
  const TRectF r(0.5f, 0.5f, std::max(0.5f, Width() - 0.5f), std::max(0.5f, Height() - 0.5f));
  if (!Flat || down || IsMouseOver()) {
    canvas.Fill = TBrush(TBrushKind::Solid, down ? DownColor : IsMouseOver() ? HotColor : FaceColor);
    canvas.FillRect(r, 2, 2, AllCorners, 1);
    canvas.Stroke = TStrokeBrush(TBrushKind::Solid, IsFocused() ? 0xFF0078D7 : BorderColor);
    canvas.Stroke.Thickness = 1;
    canvas.DrawRect(r, 2, 2, AllCorners, 1);
  }
  PaintText(LocalRect());
}

TButton::TButton(TComponent* AOwner) : TCustomButton(AOwner) {}

TSpeedButton::TSpeedButton(TComponent* AOwner) : TCustomButton(AOwner) {
  CanFocus = false;
  Flat = true;
  SetSize(23, 22);
}

// --- TCheckBox ---

TCheckBox::TCheckBox(TComponent* AOwner) : TPresentedTextControl(AOwner) {
  CanFocus = true;
  SetSize(120, 19);
}

void TCheckBox::SetIsChecked(bool AChecked) {
  if (AChecked == FChecked) return;
  FChecked = AChecked;
  Repaint();
  if (OnChange) OnChange(this);
}

// OnChange runs before the click handlers and sees the new state. If it frees the check box, the
// base call is skipped.
void TCheckBox::Click() {
  auto alive = AliveToken();
  SetIsChecked(!FChecked);
  if (*alive) TPresentedTextControl::Click();
}

void TCheckBox::KeyDown(uint16_t& AKey, char16_t& AKeyChar, TShiftState AShift) {
  TPresentedTextControl::KeyDown(AKey, AKeyChar, AShift);
  if (AKey == vkSpace) {
    AKey = 0;
    Click();
  } else if (AKeyChar == u' ') {
    AKeyChar = 0;
  }
}

void TCheckBox::Paint() {
  TCanvas& canvas = *Canvas();
  // At the default height of 19 the side is 16, the box runs from 0.5 to 15.5 across and from 2 to
  // 17 down, and the caption starts at 20. A lower control gets a smaller box.
  const float side = std::min(16.0f, std::max(0.0f, Height() - 2));
  const TRectF box(0.5f, (Height() - side) / 2 + 0.5f, side - 0.5f, (Height() + side) / 2 - 0.5f);
  canvas.Fill = TBrush(TBrushKind::Solid, TAlphaColors::White);
  canvas.FillRect(box, 1);
  canvas.Stroke = TStrokeBrush(TBrushKind::Solid, IsFocused() ? 0xFF0078D7 : 0xFF333333);
  canvas.DrawRect(box, 1);
  if (FChecked) {
    canvas.Stroke.Thickness = 2;
    canvas.Stroke.Join = TStrokeJoin::Round;
    TPathData tick;
    tick.MoveTo({box.Left + side * 0.2f, box.Top + side * 0.5f});
    tick.LineTo({box.Left + side * 0.42f, box.Top + side * 0.72f});
    tick.LineTo({box.Left + side * 0.8f, box.Top + side * 0.28f});
    canvas.DrawPath(tick, 1);
  }
  PaintText({side + 4, 0, Width(), Height()});
}

// --- TProgressBar ---

TProgressBar::TProgressBar(TComponent* AOwner) : TControl(AOwner) { SetSize(100, 20); }

// A limit moved past the other drags it along, which keeps FMin <= FMax as std::clamp in SetValue
// requires. From 0..100, SetMin(150) makes the range 150..150 and the value 150.
void TProgressBar::SetMin(float AMin) {
  FMin = std::isfinite(AMin) ? AMin : 0;
  FMax = std::max(FMax, FMin);
  SetValue(FValue);
}

void TProgressBar::SetMax(float AMax) {
  FMax = std::isfinite(AMax) ? AMax : 100;
  FMin = std::min(FMin, FMax);
  SetValue(FValue);
}

void TProgressBar::SetValue(float AValue) {
  FValue = std::isfinite(AValue) ? std::clamp(AValue, FMin, FMax) : FMin;
  Repaint();
}

void TProgressBar::Paint() {
  TCanvas& canvas = *Canvas();
  canvas.Fill = TBrush(TBrushKind::Solid, 0xFFE6E6E6);
  canvas.FillRect(LocalRect(), 1);
  // The filled share, from 0 to 1; an empty range gives 0 instead of dividing by zero. A vertical
  // bar fills from the bottom: 25 of 0..100 at height 20 covers 15 to 20.
  const float part = FMax > FMin ? (FValue - FMin) / (FMax - FMin) : 0;
  canvas.Fill.Color = BarColor;
  if (Orientation == TOrientation::Horizontal) canvas.FillRect({0, 0, Width() * part, Height()}, 1);
  else canvas.FillRect({0, Height() * (1 - part), Width(), Height()}, 1);
  canvas.Stroke = TStrokeBrush(TBrushKind::Solid, 0xFFBCBCBC);
  canvas.DrawRect({0.5f, 0.5f, std::max(0.5f, Width() - 0.5f), std::max(0.5f, Height() - 0.5f)}, 1);
}

// --- TPanel ---

TPanel::TPanel(TComponent* AOwner) : TControl(AOwner) { SetSize(120, 100); }

void TPanel::Paint() {
  TCanvas& canvas = *Canvas();
  canvas.Fill = TBrush(TBrushKind::Solid, Color);
  canvas.FillRect(LocalRect(), 1);
  canvas.Stroke = TStrokeBrush(TBrushKind::Solid, BorderColor);
  canvas.DrawRect({0.5f, 0.5f, std::max(0.5f, Width() - 0.5f), std::max(0.5f, Height() - 0.5f)}, 1);
}

}  // namespace Fmx
