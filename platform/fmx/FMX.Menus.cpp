#include "FMX.Menus.hpp"

#include <algorithm>

#include "FMX.Forms.hpp"
#include "FMX.ListBox.hpp"

namespace Fmx {

namespace {

// The menu's window: the list takes the keys of the form it floats over; Escape closes it.
class TMenuPopup final : public TForm {
 public:
  // The form starts without an owner; Popup hands it to the menu through ChangeOwner right after
  // construction.
  TMenuPopup(TPopupMenu* AMenu, TListBox*& AList) : TForm(nullptr, TFormStyle::Popup), FMenu(AMenu) {
    TakesOwnerKeys = true;
    Fill.Color = 0xFFA0A0A0;
    AList = new TListBox(this);
    AList->SetParent(this);
    AList->SetAlign(TAlignLayout::Client);
    AList->SetMargins({1, 1, 1, 1});
    SetFocused(AList);
  }
  void KeyDown(uint16_t& AKey, char16_t& AKeyChar, TShiftState AShift) override {
    TForm::KeyDown(AKey, AKeyChar, AShift);
    // The base class sees the key first. Both keys are consumed here, so Tab only closes the menu.
    if (AKey == vkEscape || AKey == vkTab) {
      AKey = 0;
      FMenu->CloseMenu();
    }
  }

 private:
  TPopupMenu* FMenu;
};

// A new item owned by AOwner, appended to AItems.
TMenuItem* AppendItem(TComponent* AOwner, std::vector<TMenuItem*>& AItems, const std::u16string& AText,
                      TNotifyEvent AOnClick) {
  auto* item = new TMenuItem(AOwner);
  item->Text = AText;
  item->OnClick = std::move(AOnClick);
  AItems.push_back(item);
  return item;
}

}  // namespace

TMenuItem* TMenuItem::AddItem(const std::u16string& AText, TNotifyEvent AOnClick,
                              const std::u16string& AShortCutText) {
  TMenuItem* item = AppendItem(this, FItems, AText, std::move(AOnClick));
  item->ShortCutText = AShortCutText;
  return item;
}

TPopupMenu::TPopupMenu(TComponent* AOwner) : TComponent(AOwner) {}

TPopupMenu::~TPopupMenu() {
  // Destroys the owned form and items while the menu's own members still exist. The two pointers
  // are cleared afterwards because what they pointed to is gone.
  DestroyComponents();
  FForm = nullptr;
  FList = nullptr;
}

TMenuItem* TPopupMenu::AddItem(const std::u16string& AText, TNotifyEvent AOnClick) {
  return AppendItem(this, FItems, AText, std::move(AOnClick));
}

void TPopupMenu::Clear() {
  CloseMenu();
  for (TMenuItem* item : FItems) delete item;
  FItems.clear();
  // FShown points at the items just deleted, so it must be emptied together with FItems. The popup
  // form itself is kept for the next showing.
  FShown.clear();
}

bool TPopupMenu::IsShowing() const { return FForm && FForm->Window() && FForm->Window()->Visible(); }

void TPopupMenu::CloseMenu() {
  if (IsShowing()) FForm->Hide();
}

void TPopupMenu::Popup(float AX, float AY) {
  TForm* form = PopupComponent ? PopupComponent->Form() : ActiveForm();
  if (!form) return;
  // Runs before the visible items are gathered, so a handler can still add, hide, check or disable
  // items for this showing.
  if (OnPopup) OnPopup(this);
  FShown.clear();
  for (TMenuItem* item : FItems)
    if (item->Visible) FShown.push_back(item);
  if (FShown.empty()) return;
  if (!FForm) {
    auto* popup = new TMenuPopup(this, FList);
    popup->ChangeOwner(this);
    FForm = popup;
    FList->OnItemClick = [this](TObject*) { Choose(FList->ItemIndex()); };
  }
  FForm->SetPopupParent(form, PopupComponent);
  FList->Items.clear();
  FList->ItemDisabled.clear();
  FList->ItemDetails.clear();
  float width = 120;
  TCanvas& measure = form->MeasureCanvas();
  measure.Font = FList->Font;
  for (TMenuItem* item : FShown) {
    FList->Items.push_back((item->IsChecked ? u"\u2713 " : u"") + item->Text);
    // Separators are marked as disabled rows, which makes the list's keys pass over them and its
    // clicks ignore them.
    FList->ItemDisabled.push_back(!item->Enabled || item->IsSeparator());
    const std::u16string shortcut = item->IsSeparator() ? std::u16string() : item->ShortCutText;
    FList->ItemDetails.push_back(shortcut);
    // The shortcut stands apart from the caption by a gap.
    const float detail = shortcut.empty() ? 0 : measure.TextWidth(shortcut) + 24;
    // The caption is measured with its check mark. A caption of 70 and a shortcut of 40 need 70 +
    // 64 + 24 = 158; short menus stay at 120.
    width = std::max(width, measure.TextWidth(FList->Items.back()) + detail + 24);
  }
  // The form is reused, so the row lit at the last showing is cleared.
  FList->SetItemIndex(-1);
  FList->SetTopIndex(0);
  const float scale = form->WindowScale();
  FForm->SetBounds(AX / scale, AY / scale, width, static_cast<float>(FShown.size()) * FList->ItemHeight + 2);
  FForm->Show();
}

void TPopupMenu::Choose(int32_t ARow) {
  if (ARow < 0 || ARow >= static_cast<int32_t>(FShown.size())) return;
  TMenuItem* item = FShown[static_cast<size_t>(ARow)];
  // The item is looked up first and the menu hidden before OnClick, so the handler runs with the
  // menu closed and may open another.
  CloseMenu();
  if (item->Enabled && !item->IsSeparator() && item->OnClick) item->OnClick(item);
}

// --- TMenuBar ---

namespace {

constexpr TAlphaColor BarBack = 0xFFF0F0F0, BarHot = 0xFFC4D9F3, BarText = 0xFF000000, BarGrey = 0xFF808080;
constexpr float TitlePad = 10;

}  // namespace

TMenuBar::TMenuBar(TComponent* AOwner) : TControl(AOwner), FPopup(new TPopupMenu(this)) {
  Font.Size = 12;
  SetAlign(TAlignLayout::Top);
  SetHeight(24);
}

TMenuItem* TMenuBar::AddItem(const std::u16string& AText) {
  TMenuItem* item = AppendItem(this, FItems, AText, nullptr);
  Repaint();
  return item;
}

// Adds up title widths from the left: a first title with text 30 wide takes 0 to 50, and the next
// starts at 50. An index out of range gives a default rectangle. The font is set first because the
// measured widths depend on it.
TRectF TMenuBar::ItemRect(int32_t AIndex) {
  TCanvas& canvas = *Canvas();
  canvas.Font = Font;
  float x = 0;
  for (int32_t i = 0; i < ItemsCount(); ++i) {
    const float w = canvas.TextWidth(FItems[static_cast<size_t>(i)]->Text) + 2 * TitlePad;
    if (i == AIndex) return {x, 0, x + w, Height()};
    x += w;
  }
  return {};
}

int32_t TMenuBar::OpenIndex() const { return FPopup->IsShowing() ? FOpen : -1; }

void TMenuBar::OpenMenu(int32_t AIndex) {
  // The old menu goes before FOpen takes a new index, because the OnHide handler set below resets
  // FOpen.
  FPopup->CloseMenu();
  FOpen = -1;
  if (AIndex < 0 || AIndex >= ItemsCount() || !Form()) {
    Repaint();
    return;
  }
  // The popup shows the top item's visible sub-items, rebuilt at every opening.
  TMenuItem* top = FItems[static_cast<size_t>(AIndex)];
  FPopup->Clear();
  for (int32_t i = 0; i < top->ItemsCount(); ++i) {
    TMenuItem* from = top->Items(i);
    // Captures the original sub-item, so its current OnClick runs with the original as sender. The
    // sub-item must therefore outlive the menu on show.
    TMenuItem* shown = FPopup->AddItem(from->Text, [from](TObject*) {
      if (from->OnClick) from->OnClick(from);
    });
    shown->Enabled = from->Enabled;
    shown->Visible = from->Visible;
    shown->IsChecked = from->IsChecked;
    shown->ShortCutText = from->ShortCutText;
  }
  FPopup->PopupComponent = this;
  const TRectF r = ItemRect(AIndex);
  const TPointF at = LocalToScreen({r.Left, r.Bottom});
  FPopup->Popup(at.X, at.Y);
  // Popup shows nothing when no sub-item is visible. Leaving here keeps FOpen at -1 and avoids
  // using a popup form that may not have been created yet.
  if (!FPopup->IsShowing()) {
    Repaint();
    return;
  }
  FOpen = AIndex;
  // However the menu goes (chosen, Escape, a press elsewhere), its title lets go.
  auto alive = AliveToken();
  // The handler can outlive the bar, so it holds the token and checks it before touching any
  // member.
  FPopup->MenuForm()->OnHide = [this, alive](TObject*) {
    if (!*alive) return;
    FOpen = -1;
    Repaint();
  };
  Repaint();
}

void TMenuBar::MouseDown(TMouseButton AButton, TShiftState AShift, float AX, float AY) {
  TControl::MouseDown(AButton, AShift, AX, AY);
  if (AButton != TMouseButton::mbLeft) return;
  for (int32_t i = 0; i < ItemsCount(); ++i)
    if (ItemRect(i).Contains({AX, AY})) {
      // A press on the title already open passes -1, which closes its menu without opening it
      // again.
      OpenMenu(OpenIndex() == i ? -1 : i);
      return;
    }
}

void TMenuBar::Paint() {
  TCanvas& canvas = *Canvas();
  canvas.Fill.Kind = TBrushKind::Solid;
  canvas.Fill.Color = BarBack;
  canvas.FillRect(LocalRect(), 1);
  canvas.Font = Font;
  const int32_t open = OpenIndex();
  for (int32_t i = 0; i < ItemsCount(); ++i) {
    const TRectF r = ItemRect(i);
    if (i == open) {
      canvas.Fill.Color = BarHot;
      canvas.FillRect(r, 1);
    }
    canvas.Fill.Color = FItems[static_cast<size_t>(i)]->Enabled ? BarText : BarGrey;
    canvas.FillText(r, FItems[static_cast<size_t>(i)]->Text, false, 1, 0, TTextAlign::Center, TTextAlign::Center);
  }
}

}  // namespace Fmx
