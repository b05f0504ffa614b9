#pragma once
// TTabControl with its TTabItems: a strip of tab headers across the top and the active item's
// content below it. Items are the control's TTabItem children, in order; only the active one
// shows. A click on a header (or Ctrl+Tab, Ctrl+Shift+Tab while the control has the focus)
// changes the active tab and raises OnChange.

#include <string>

#include "FMX.Controls.hpp"

namespace Fmx {

class TTabControl;

class TTabItem : public TControl {
 public:
  explicit TTabItem(TComponent* AOwner);
  const std::u16string& Text() const noexcept { return FText; }
  void SetText(const std::u16string& AText);
  TTabControl* TabControl() const;
  bool IsSelected() const;

 private:
  std::u16string FText;
};

class TTabControl : public TControl {
 public:
  explicit TTabControl(TComponent* AOwner);
  // A new item, owned by the control's owner (the control when it has none), added last.
  TTabItem* Add(const std::u16string& AText);
  int32_t TabCount() const;
  TTabItem* Tabs(int32_t AIndex) const;
  int32_t TabIndex() const noexcept { return FTabIndex; }
  // -1 shows none; out of range does nothing.
  void SetTabIndex(int32_t AIndex);
  TTabItem* ActiveTab() const { return Tabs(FTabIndex); }
  void SetActiveTab(TTabItem* AItem);
  float TabHeight = 24;
  TFont Font;
  TNotifyEvent OnChange;
  // The header rectangle of a tab in the control's coordinates (empty when out of range).
  TRectF TabRect(int32_t AIndex);

  void KeyDown(uint16_t& AKey, char16_t& AKeyChar, TShiftState AShift) override;

 protected:
  void Paint() override;
  void MouseDown(TMouseButton AButton, TShiftState AShift, float AX, float AY) override;
  void DoAddObject(TFmxObject* AObject) override;
  void DoRemoveObject(TFmxObject* AObject) override;
  void DoRealign() override;
  void Resize() override;

 private:
  friend class TTabItem;
  void LayoutItems();
  int32_t FTabIndex = -1;
};

}  // namespace Fmx
