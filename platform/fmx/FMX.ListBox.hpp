#pragma once
// TListBox (a list of texts with one selected item, scrolled by the wheel and the arrow keys) and
// TComboBox (a box showing the chosen item that drops its list in an owned popup window, which
// takes the form's keys while it shows: arrows move, Enter chooses, Escape closes).

#include <string>
#include <vector>

#include "FMX.Controls.hpp"

namespace Fmx {

class TForm;

class TListBox : public TControl {
 public:
  explicit TListBox(TComponent* AOwner);
  std::vector<std::u16string> Items;
  // Items that cannot be chosen (greyed), by index; missing entries count as enabled.
  std::vector<bool> ItemDisabled;
  // A second text per item, drawn at the item's right (a menu's shortcuts); missing entries: none.
  std::vector<std::u16string> ItemDetails;
  int32_t Count() const noexcept { return static_cast<int32_t>(Items.size()); }
  int32_t ItemIndex() const noexcept { return FItemIndex; }
  // -1 clears the selection; out of range does nothing. Raises OnChange when it changes.
  void SetItemIndex(int32_t AIndex);
  float ItemHeight = 20;
  TFont Font;
  int32_t TopIndex() const noexcept { return FTopIndex; }
  void SetTopIndex(int32_t AIndex);
  // The item under a point of the control, or -1.
  int32_t ItemAt(TPointF APoint) const;
  TNotifyEvent OnChange;
  // A click (or Enter) on an enabled item.
  TNotifyEvent OnItemClick;

  void KeyDown(uint16_t& AKey, char16_t& AKeyChar, TShiftState AShift) override;
  void MouseWheel(TShiftState AShift, int32_t AWheelDelta, bool& AHandled) override;

 protected:
  void Paint() override;
  void MouseMove(TShiftState AShift, float AX, float AY) override;
  void MouseUp(TMouseButton AButton, TShiftState AShift, float AX, float AY) override;

 private:
  bool Enabled(int32_t AIndex) const;
  void EnsureVisible(int32_t AIndex);
  int32_t FItemIndex = -1;
  int32_t FTopIndex = 0;
};

class TComboBox : public TControl {
 public:
  explicit TComboBox(TComponent* AOwner);
  ~TComboBox() override;
  std::vector<std::u16string> Items;
  int32_t Count() const noexcept { return static_cast<int32_t>(Items.size()); }
  int32_t ItemIndex() const noexcept { return FItemIndex; }
  // -1 clears; out of range does nothing; raises OnChange when it changes.
  void SetItemIndex(int32_t AIndex);
  // The chosen item's text (empty: none).
  std::u16string Selected() const;
  int32_t DropDownCount = 8;
  TFont Font;
  TNotifyEvent OnChange;
  TNotifyEvent OnPopup;
  TNotifyEvent OnClosePopup;

  bool DroppedDown() const;
  void DropDown();
  void CloseDropDown();
  // The popup form and its list while they exist (created at the first drop).
  TForm* DropDownForm() const noexcept { return FDropDown; }
  TListBox* DropDownList() const noexcept { return FList; }

  void KeyDown(uint16_t& AKey, char16_t& AKeyChar, TShiftState AShift) override;

 protected:
  void Paint() override;
  void MouseDown(TMouseButton AButton, TShiftState AShift, float AX, float AY) override;
  void VisibleChanged() override;

 private:
  void Choose(int32_t AIndex);
  int32_t FItemIndex = -1;
  TForm* FDropDown = nullptr;
  TListBox* FList = nullptr;
};

}  // namespace Fmx
