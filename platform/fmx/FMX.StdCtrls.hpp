#pragma once
// The stock text controls: TLabel, the buttons (TButton, TSpeedButton), TCheckBox, TProgressBar
// and TPanel, painted by this layer itself in one plain light look (there are no styles).
// Text is set through SetText and looks as TextSettings says; StyledSettings names the settings a
// style would own; with no styles, an empty set and the defaults look the same.
// Changing TextSettings through TextSettings() repaints.

#include <string>

#include "FMX.Controls.hpp"

namespace Fmx {

enum TStyledSetting : uint8_t { ssFamily = 1, ssSize = 2, ssStyle = 4, ssFontColor = 8, ssOther = 16 };
using TStyledSettings = uint8_t;
inline constexpr TStyledSettings AllStyledSettings = 31;

struct TTextSettings {
  TFont Font;
  TAlphaColor FontColor = TAlphaColors::Black;
  TTextAlign HorzAlign = TTextAlign::Leading;
  TTextAlign VertAlign = TTextAlign::Center;
  bool WordWrap = false;
  TTextTrimming Trimming = TTextTrimming::None;
};

// A control that shows one text.
class TPresentedTextControl : public TControl {
 public:
  explicit TPresentedTextControl(TComponent* AOwner);
  const std::u16string& Text() const noexcept { return FText; }
  virtual void SetText(const std::u16string& AText);
  TTextSettings& TextSettings() {
    Repaint();
    return FTextSettings;
  }
  const TTextSettings& TextSettings() const noexcept { return FTextSettings; }
  TStyledSettings StyledSettings = AllStyledSettings;

 protected:
  // Draws the text in ARect with the settings (dimmed when disabled).
  void PaintText(const TRectF& ARect);
  TTextSettings FTextSettings;
  std::u16string FText;
};

class TLabel : public TPresentedTextControl {
 public:
  explicit TLabel(TComponent* AOwner);
  // With AutoSize the label takes the size of its text on SetText (the width only when it wraps).
  bool AutoSize() const noexcept { return FAutoSize; }
  void SetAutoSize(bool AAutoSize);
  void SetText(const std::u16string& AText) override;
  // Applies AutoSize now (after a change of TextSettings).
  void FitToText();

 protected:
  void Paint() override;

 private:
  bool FAutoSize = false;
};

class TCustomButton : public TPresentedTextControl {
 public:
  explicit TCustomButton(TComponent* AOwner);
  // A button that stays pressed toggles IsPressed on each click.
  bool StaysPressed = false;
  bool IsPressed() const noexcept { return FIsPressed; }
  void SetIsPressed(bool APressed);
  int32_t ModalResult = mrNone;
  // Look: a border and a face (TButton), or flat until hovered (TSpeedButton).
  bool Flat = false;
  TAlphaColor FaceColor = 0xFFE1E1E1;
  TAlphaColor HotColor = 0xFFE5F1FB;
  TAlphaColor DownColor = 0xFFCCE4F7;
  TAlphaColor BorderColor = 0xFFADADAD;

  void Click() override;
  // Space and Enter press a focused button.
  void KeyDown(uint16_t& AKey, char16_t& AKeyChar, TShiftState AShift) override;

 protected:
  void Paint() override;
  void DoMouseEnter() override;
  void DoMouseLeave() override;
  void MouseDown(TMouseButton AButton, TShiftState AShift, float AX, float AY) override;
  void MouseUp(TMouseButton AButton, TShiftState AShift, float AX, float AY) override;

 private:
  bool FIsPressed = false;
};

class TButton : public TCustomButton {
 public:
  explicit TButton(TComponent* AOwner);
};

class TSpeedButton : public TCustomButton {
 public:
  explicit TSpeedButton(TComponent* AOwner);
};

class TCheckBox : public TPresentedTextControl {
 public:
  explicit TCheckBox(TComponent* AOwner);
  bool IsChecked() const noexcept { return FChecked; }
  // Raises OnChange when the state changes.
  void SetIsChecked(bool AChecked);
  TNotifyEvent OnChange;
  void Click() override;
  void KeyDown(uint16_t& AKey, char16_t& AKeyChar, TShiftState AShift) override;

 protected:
  void Paint() override;

 private:
  bool FChecked = false;
};

class TProgressBar : public TControl {
 public:
  explicit TProgressBar(TComponent* AOwner);
  float Min() const noexcept { return FMin; }
  float Max() const noexcept { return FMax; }
  float Value() const noexcept { return FValue; }
  void SetMin(float AMin);
  void SetMax(float AMax);
  // Clamped to Min..Max.
  void SetValue(float AValue);
  TOrientation Orientation = TOrientation::Horizontal;
  TAlphaColor BarColor = 0xFF06B025;

 protected:
  void Paint() override;

 private:
  float FMin = 0, FMax = 100, FValue = 0;
};

class TPanel : public TControl {
 public:
  explicit TPanel(TComponent* AOwner);
  TAlphaColor Color = 0xFFF0F0F0;
  TAlphaColor BorderColor = 0xFFD0D0D0;

 protected:
  void Paint() override;
};

}  // namespace Fmx
