#pragma once
// The stock widgets the controls use: TPanel, TListBox (with owner drawing for completion
// lists), TComboBox (an edit with a list of choices that drops down under it) and TSpeedButton (grouped toggle buttons,
// as on a font bar). Painted with the canvas in plain colours; sizes in pixels at CurrentPPI.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Vcl.Controls.hpp"

namespace Vcl {

enum TPanelBevel : uint8_t { bvNone, bvLowered, bvRaised };

class TPanel : public TCustomControl {
 public:
  explicit TPanel(TComponent* AOwner);
  std::u16string Caption;
  TPanelBevel BevelOuter = bvRaised;

 protected:
  void Paint() override;
};

enum TOwnerDrawStateFlag : uint32_t { odSelected = 1, odFocused = 2 };
using TDrawItemEvent = std::function<void(TControl* AControl, int32_t AIndex, const TRect& ARect, uint32_t AState)>;

class TListBox : public TCustomControl {
 public:
  explicit TListBox(TComponent* AOwner);

  std::vector<std::u16string> Items;
  int32_t ItemHeight = 16;
  int32_t ItemIndex() const noexcept { return FItemIndex; }
  // -1 clears the selection; other values outside the items are ignored.
  void SetItemIndex(int32_t AIndex);
  int32_t TopIndex() const noexcept { return FTopIndex; }
  void SetTopIndex(int32_t AIndex);
  // The item at a client point, or -1.
  int32_t ItemAtPos(TPoint APoint) const;
  TRect ItemRect(int32_t AIndex) const;

  TNotifyEvent OnClickItem;
  TNotifyEvent OnDblClickItem;
  // When set, paints each visible item in place of the default text.
  TDrawItemEvent OnDrawItem;

  uint32_t GetDialogCode(uint16_t AKey) override;
  void MouseDown(TMouseButton AButton, TShiftState AShift, int32_t AX, int32_t AY) override;
  void DblClick() override;
  void KeyDown(uint16_t& AKey, TShiftState AShift) override;
  bool DoMouseWheel(TShiftState AShift, int32_t ADelta, TPoint AMousePos) override;

 protected:
  void Paint() override;

 private:
  int32_t VisibleCount() const;
  void MakeVisible(int32_t AIndex);
  int32_t FItemIndex = -1;
  int32_t FTopIndex = 0;
};

class TComboDropDown;

class TComboBox : public TCustomControl {
 public:
  explicit TComboBox(TComponent* AOwner);

  std::vector<std::u16string> Items;
  // Typed text may be any text; choosing an item sets it to the item.
  std::u16string Text() const { return FText; }
  void SetText(std::u16string_view AText);
  int32_t ItemIndex() const noexcept { return FItemIndex; }
  void SetItemIndex(int32_t AIndex);
  TNotifyEvent OnChange;

  // The list of items, dropped under the box in a popup of the box's form: a click on the box or
  // Alt+Down (F4) opens it; while it shows, the form hands it the keys (Up, Down, Page Up, Page
  // Down, Home and End move in it, Enter chooses, Escape closes) and the focus stays where it was.
  // A click on an item chooses it; a press elsewhere, or hiding the box, closes the list.
  // Choosing sets the item (OnChange) and raises OnSelect.
  bool DroppedDown() const;
  void SetDroppedDown(bool ADropped);
  int32_t DropDownCount = 8;
  TNotifyEvent OnSelect;
  TNotifyEvent OnDropDown;
  // The popup and its list, made on the first drop (null before).
  TForm* DropDownForm() const noexcept;
  TListBox* DropDownList() const noexcept;

  uint32_t GetDialogCode(uint16_t AKey) override;
  void KeyDown(uint16_t& AKey, TShiftState AShift) override;
  void KeyPress(char16_t& AKey) override;
  void MouseDown(TMouseButton AButton, TShiftState AShift, int32_t AX, int32_t AY) override;

 protected:
  void Paint() override;
  void VisibleChanged() override;
  void DoExit() override;

 private:
  friend class TComboDropDown;
  void Changed();
  void Choose(int32_t AIndex);
  std::u16string FText;
  int32_t FItemIndex = -1;
  TComboDropDown* FDropDown = nullptr;  // owned as a component
};

class TSpeedButton : public TControl {
 public:
  explicit TSpeedButton(TComponent* AOwner);

  std::u16string Caption;
  // Buttons of one parent with the same non-zero group index are down one at a time.
  int32_t GroupIndex = 0;
  bool AllowAllUp = false;
  bool Flat = true;
  bool Down() const noexcept { return FDown; }
  void SetDown(bool ADown);

  void Click();
  void MouseDown(TMouseButton AButton, TShiftState AShift, int32_t AX, int32_t AY) override;
  void MouseUp(TMouseButton AButton, TShiftState AShift, int32_t AX, int32_t AY) override;

 protected:
  void Paint() override;

 private:
  bool FDown = false;
  bool FPressed = false;
};

}  // namespace Vcl
