#pragma once
// TRadioGroup (a framed group of choices, one chosen), TPaintBox (a surface its OnPaint draws) and
// TImage (a picture read from PNG, drawn as it is, centred, or stretched).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Vcl.Controls.hpp"

namespace Vcl {

class TRadioGroup : public TCustomControl {
 public:
  explicit TRadioGroup(TComponent* AOwner);

  std::u16string Caption;
  // Setting the items keeps ItemIndex only while it still names one.
  const std::vector<std::u16string>& Items() const noexcept { return FItems; }
  void SetItems(std::vector<std::u16string> AItems);
  // Items run down the columns, filled one after another.
  int32_t Columns = 1;
  int32_t ItemIndex() const noexcept { return FItemIndex; }
  // -1 clears; other values outside the items are ignored. Raises OnClick when it changes.
  void SetItemIndex(int32_t AIndex);
  // The button of an item, in client coordinates.
  TRect ItemRect(int32_t AIndex);

  uint32_t GetDialogCode(uint16_t AKey) override;
  void KeyDown(uint16_t& AKey, TShiftState AShift) override;
  void MouseDown(TMouseButton AButton, TShiftState AShift, int32_t AX, int32_t AY) override;

 protected:
  void Paint() override;

 private:
  std::vector<std::u16string> FItems;
  int32_t FItemIndex = -1;
};

class TPaintBox : public TControl {
 public:
  explicit TPaintBox(TComponent* AOwner);
  // Draws on Canvas() in client coordinates while the box paints.
  TNotifyEvent OnPaint;

 protected:
  void Paint() override;
};

class TImage : public TControl {
 public:
  explicit TImage(TComponent* AOwner);

  // PNG only; false (the picture kept) for anything else.
  bool LoadFromFile(const std::string& APath);
  bool LoadFromData(std::string_view AData);
  void Clear();
  TBitmap& Picture() noexcept { return FPicture; }
  // Stretch fills the control (keeping the picture's shape with Proportional, which also shrinks
  // a picture larger than the control without Stretch); Center centres what is drawn.
  bool Stretch = false;
  bool Proportional = false;
  bool Center = false;
  // With AutoSize the control takes the picture's size when one is loaded.
  bool AutoSize = false;
  // The rectangle the picture is drawn into.
  TRect DestRect() const;

 protected:
  void Paint() override;

 private:
  void PictureChanged();
  TBitmap FPicture;
};

}  // namespace Vcl
