#include "Vcl.StdCtrls.hpp"

#include <algorithm>

namespace Vcl {

namespace {

constexpr TColor Highlight = 0xD77800;  // 0x00BBGGRR
constexpr TColor HighlightText = 0xFFFFFF;
constexpr TColor Frame = 0xA0A0A0;

void FrameRect(TCanvas& ACanvas, const TRect& ARect, TColor AColor) {
  ACanvas.Brush.Style = bsSolid;
  ACanvas.Brush.Color = AColor;
  ACanvas.FillRect({ARect.Left, ARect.Top, ARect.Right, ARect.Top + 1});
  ACanvas.FillRect({ARect.Left, ARect.Bottom - 1, ARect.Right, ARect.Bottom});
  ACanvas.FillRect({ARect.Left, ARect.Top, ARect.Left + 1, ARect.Bottom});
  ACanvas.FillRect({ARect.Right - 1, ARect.Top, ARect.Right, ARect.Bottom});
}

void CentredText(TCanvas& ACanvas, const TRect& ARect, std::u16string_view AText, TColor AColor) {
  if (AText.empty()) return;
  ACanvas.Font.Color = AColor;
  ACanvas.TextAlign = TA_LEFT | TA_TOP;
  const int32_t x = ARect.Left + (ARect.Width() - ACanvas.TextWidth(AText)) / 2;
  const int32_t y = ARect.Top + (ARect.Height() - ACanvas.TextHeight(AText)) / 2;
  ACanvas.TextOut(x, y, AText);
}

}  // namespace

// --- TPanel ---

TPanel::TPanel(TComponent* AOwner) : TCustomControl(AOwner) { ControlStyle = csAcceptsControls | csOpaque; }

void TPanel::Paint() {
  Canvas().Brush.Style = bsSolid;
  Canvas().Brush.Color = Color;
  Canvas().FillRect(ClientRect());
  if (BevelOuter != bvNone) FrameRect(Canvas(), ClientRect(), Frame);
  CentredText(Canvas(), ClientRect(), Caption, 0);
}

// --- TListBox ---

TListBox::TListBox(TComponent* AOwner) : TCustomControl(AOwner) {
  TabStop = true;
  Color = 0xFFFFFF;
}

void TListBox::SetItemIndex(int32_t AIndex) {
  if (AIndex < -1 || AIndex >= static_cast<int32_t>(Items.size()) || AIndex == FItemIndex) return;
  FItemIndex = AIndex;
  if (AIndex >= 0) MakeVisible(AIndex);
  Invalidate();
}

int32_t TListBox::VisibleCount() const { return std::max(1, ClientHeight() / std::max(1, ItemHeight)); }

void TListBox::SetTopIndex(int32_t AIndex) {
  const int32_t last = std::max(0, static_cast<int32_t>(Items.size()) - VisibleCount());
  AIndex = std::clamp(AIndex, 0, last);
  if (AIndex == FTopIndex) return;
  FTopIndex = AIndex;
  Invalidate();
}

void TListBox::MakeVisible(int32_t AIndex) {
  if (AIndex < FTopIndex) SetTopIndex(AIndex);
  else if (AIndex >= FTopIndex + VisibleCount()) SetTopIndex(AIndex - VisibleCount() + 1);
}

int32_t TListBox::ItemAtPos(TPoint APoint) const {
  if (!ClientRect().Contains(APoint)) return -1;
  const int64_t index = FTopIndex + APoint.Y / std::max(1, ItemHeight);
  return index < static_cast<int64_t>(Items.size()) ? static_cast<int32_t>(index) : -1;
}

TRect TListBox::ItemRect(int32_t AIndex) const {
  const int32_t top = (AIndex - FTopIndex) * ItemHeight;
  return {0, top, ClientWidth(), top + ItemHeight};
}

uint32_t TListBox::GetDialogCode(uint16_t) { return DLGC_WANTARROWS; }

void TListBox::MouseDown(TMouseButton AButton, TShiftState, int32_t AX, int32_t AY) {
  if (AButton != mbLeft) return;
  const int32_t index = ItemAtPos({AX, AY});
  if (index < 0) return;
  SetItemIndex(index);
  if (OnClickItem) OnClickItem(this);
}

void TListBox::DblClick() {
  if (FItemIndex >= 0 && OnDblClickItem) OnDblClickItem(this);
}

void TListBox::KeyDown(uint16_t& AKey, TShiftState) {
  if (Items.empty()) return;
  const auto count = static_cast<int32_t>(Items.size());
  int32_t index = FItemIndex;
  switch (AKey) {
    case VK_UP: index = std::max(0, index - 1); break;
    case VK_DOWN: index = std::min(count - 1, index + 1); break;
    case VK_PRIOR: index = std::max(0, index - VisibleCount()); break;
    case VK_NEXT: index = std::min(count - 1, std::max(0, index) + VisibleCount()); break;
    case VK_HOME: index = 0; break;
    case VK_END: index = count - 1; break;
    default: return;
  }
  SetItemIndex(index);
  AKey = 0;
}

bool TListBox::DoMouseWheel(TShiftState, int32_t ADelta, TPoint) {
  SetTopIndex(FTopIndex - ADelta / 120 * 3);
  return true;
}

void TListBox::Paint() {
  TCanvas& canvas = Canvas();
  canvas.Brush.Style = bsSolid;
  canvas.Brush.Color = Color;
  canvas.FillRect(ClientRect());
  const auto count = static_cast<int32_t>(Items.size());
  for (int32_t i = FTopIndex; i < count && (i - FTopIndex) * ItemHeight < ClientHeight(); ++i) {
    const TRect rect = ItemRect(i);
    uint32_t state = 0;
    if (i == FItemIndex) state |= odSelected;
    if (i == FItemIndex && Focused()) state |= odFocused;
    if (OnDrawItem) {
      OnDrawItem(this, i, rect, state);
      continue;
    }
    if (state & odSelected) {
      canvas.Brush.Color = Highlight;
      canvas.FillRect(rect);
    }
    canvas.Font.Color = state & odSelected ? HighlightText : 0;
    canvas.TextAlign = TA_LEFT | TA_TOP;
    canvas.TextOut(rect.Left + 2, rect.Top + (ItemHeight - canvas.TextHeight(Items[static_cast<size_t>(i)])) / 2,
                   Items[static_cast<size_t>(i)]);
  }
}

// --- TComboBox ---

// The dropped list of a combo box: a popup that takes its form's keys.
class TComboDropDown final : public TForm {
 public:
  explicit TComboDropDown(TComboBox* ABox) : TForm(ABox, fsPopup), FBox(ABox) {
    TakesOwnerKeys = true;
    Color = Frame;
    FList = new TListBox(this);
    FList->SetParent(this);
    FList->TabStop = false;
    FList->OnClickItem = [this](TComponent*) { FBox->Choose(FList->ItemIndex()); };
  }
  TListBox* List() const noexcept { return FList; }

  // Keys the form hands over while the list shows.
  void KeyDown(uint16_t& AKey, TShiftState AShift) override {
    if (AKey == VK_RETURN) {
      FBox->Choose(FList->ItemIndex());
      AKey = 0;
    } else if (AKey == VK_ESCAPE || (AKey == VK_UP && (AShift & ssAlt)) || AKey == VK_TAB) {
      Hide();
      if (AKey != VK_TAB) AKey = 0;
    } else {
      FList->KeyDown(AKey, AShift);
    }
  }
  void KeyPress(char16_t& AKey) override {
    if (AKey == u'\r' || AKey == u'\x1B') AKey = 0;  // already handled as keys
  }

 protected:
  void Resize() override {
    TForm::Resize();
    if (FList) FList->SetBounds(1, 1, std::max(0, Width() - 2), std::max(0, Height() - 2));
  }

 private:
  TComboBox* FBox;
  TListBox* FList = nullptr;
};

TComboBox::TComboBox(TComponent* AOwner) : TCustomControl(AOwner) {
  TabStop = true;
  Color = 0xFFFFFF;
}

void TComboBox::Changed() {
  Invalidate();
  if (OnChange) OnChange(this);
}

void TComboBox::SetText(std::u16string_view AText) {
  if (AText == FText) return;
  FText = AText;
  const auto it = std::find(Items.begin(), Items.end(), FText);
  FItemIndex = it == Items.end() ? -1 : static_cast<int32_t>(it - Items.begin());
  Changed();
}

void TComboBox::SetItemIndex(int32_t AIndex) {
  if (AIndex < -1 || AIndex >= static_cast<int32_t>(Items.size()) || AIndex == FItemIndex) return;
  FItemIndex = AIndex;
  FText = AIndex >= 0 ? Items[static_cast<size_t>(AIndex)] : std::u16string();
  Changed();
}

TForm* TComboBox::DropDownForm() const noexcept { return FDropDown; }

TListBox* TComboBox::DropDownList() const noexcept { return FDropDown ? FDropDown->List() : nullptr; }

bool TComboBox::DroppedDown() const { return FDropDown && FDropDown->Window() && FDropDown->Window()->Visible(); }

void TComboBox::SetDroppedDown(bool ADropped) {
  if (ADropped == DroppedDown()) return;
  if (!ADropped) {
    FDropDown->Hide();
    return;
  }
  TForm* form = ParentForm();
  if (!form || !Showing() || Items.empty()) return;
  if (OnDropDown) OnDropDown(this);
  if (!FDropDown) FDropDown = new TComboDropDown(this);
  FDropDown->SetPopupParent(form, this);
  TListBox* list = FDropDown->List();
  list->Canvas().Font = Canvas().Font;
  list->ItemHeight = std::max(MulDiv(16, CurrentPPI(), 96), list->Canvas().TextHeight(u"Mg") + 2);
  list->Items = Items;
  list->SetTopIndex(0);
  list->SetItemIndex(-1);
  list->SetItemIndex(FItemIndex);
  const int32_t rows = std::clamp(static_cast<int32_t>(Items.size()), 1, std::max(1, DropDownCount));
  const TPoint at = ClientToScreen({0, Height()});
  FDropDown->SetFormBounds(at.X, at.Y, std::max(Width(), 40), rows * list->ItemHeight + 2);
  FDropDown->ShowNoActivate();
  Invalidate();
}

void TComboBox::Choose(int32_t AIndex) {
  if (FDropDown) FDropDown->Hide();
  if (AIndex < 0 || AIndex >= static_cast<int32_t>(Items.size())) return;
  auto alive = AliveToken();
  SetItemIndex(AIndex);
  if (*alive && OnSelect) OnSelect(this);
}

void TComboBox::MouseDown(TMouseButton AButton, TShiftState, int32_t, int32_t) {
  if (AButton != mbLeft || !Enabled) return;
  SetDroppedDown(!DroppedDown());
}

void TComboBox::VisibleChanged() {
  if (!Showing()) SetDroppedDown(false);
}

void TComboBox::DoExit() {
  SetDroppedDown(false);
  TCustomControl::DoExit();
}

uint32_t TComboBox::GetDialogCode(uint16_t) { return DLGC_WANTARROWS | DLGC_WANTCHARS; }

void TComboBox::KeyDown(uint16_t& AKey, TShiftState AShift) {
  if (Items.empty()) return;
  if ((AKey == VK_DOWN && (AShift & ssAlt)) || AKey == VK_F4) {
    SetDroppedDown(true);
    AKey = 0;
    return;
  }
  if (AKey == VK_UP) SetItemIndex(std::max(0, FItemIndex - 1));
  else if (AKey == VK_DOWN) SetItemIndex(std::min(static_cast<int32_t>(Items.size()) - 1, FItemIndex + 1));
  else return;
  AKey = 0;
}

void TComboBox::KeyPress(char16_t& AKey) {
  if (AKey == u'\b') {
    if (!FText.empty()) SetText(std::u16string_view(FText).substr(0, FText.size() - 1));
  } else if (AKey >= u' ') {
    SetText(FText + AKey);
  }
}

void TComboBox::Paint() {
  TCanvas& canvas = Canvas();
  canvas.Brush.Style = bsSolid;
  canvas.Brush.Color = Color;
  canvas.FillRect(ClientRect());
  FrameRect(canvas, ClientRect(), Focused() ? Highlight : Frame);
  canvas.Font.Color = 0;
  canvas.TextAlign = TA_LEFT | TA_TOP;
  canvas.TextOut(3, (ClientHeight() - canvas.TextHeight(FText)) / 2, FText);
  // The drop-down arrow at the right end.
  const int32_t cx = ClientWidth() - ClientHeight() / 2, cy = ClientHeight() / 2, s = std::max(2, ClientHeight() / 6);
  const TPoint arrow[] = {{cx - s, cy - s / 2}, {cx + s, cy - s / 2}, {cx, cy + s / 2}};
  canvas.Brush.Color = 0x606060;
  canvas.Pen.Style = psClear;
  canvas.Polygon(arrow);
  canvas.Pen.Style = psSolid;
}

// --- TSpeedButton ---

TSpeedButton::TSpeedButton(TComponent* AOwner) : TControl(AOwner) { ControlStyle = csCaptureMouse; }

void TSpeedButton::SetDown(bool ADown) {
  if (ADown == FDown) return;
  if (!ADown && GroupIndex != 0 && !AllowAllUp) return;  // one of the group stays down
  FDown = ADown;
  if (FDown && GroupIndex != 0 && Parent()) {
    for (int32_t i = 0; i < Parent()->ControlCount(); ++i) {
      auto* other = dynamic_cast<TSpeedButton*>(Parent()->Controls(i));
      if (other && other != this && other->GroupIndex == GroupIndex && other->FDown) {
        other->FDown = false;
        other->Invalidate();
      }
    }
  }
  Invalidate();
}

void TSpeedButton::Click() {
  if (GroupIndex != 0) SetDown(AllowAllUp ? !FDown : true);
  if (OnClick) OnClick(this);
}

void TSpeedButton::MouseDown(TMouseButton AButton, TShiftState, int32_t, int32_t) {
  if (AButton != mbLeft || !Enabled) return;
  FPressed = true;
  Invalidate();
}

void TSpeedButton::MouseUp(TMouseButton AButton, TShiftState, int32_t AX, int32_t AY) {
  if (AButton != mbLeft || !FPressed) return;
  FPressed = false;
  Invalidate();
  if (ClientRect().Contains({AX, AY})) Click();
}

void TSpeedButton::Paint() {
  TCanvas& canvas = Canvas();
  const bool sunk = FDown || FPressed;
  canvas.Brush.Style = bsSolid;
  canvas.Brush.Color = sunk ? 0xE0C8A8 : Color;
  canvas.FillRect(ClientRect());
  if (!Flat || sunk) FrameRect(canvas, ClientRect(), sunk ? Highlight : Frame);
  CentredText(canvas, ClientRect(), Caption, Enabled ? 0 : 0x808080);
}

}  // namespace Vcl
