#include "FMX.Menus.hpp"

#include <algorithm>

#include "FMX.Forms.hpp"
#include "FMX.ListBox.hpp"

namespace Fmx {

namespace {

// The menu's window: the list takes the keys of the form it floats over; Escape closes it.
class TMenuPopup final : public TForm {
 public:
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
    if (AKey == vkEscape || AKey == vkTab) {
      AKey = 0;
      FMenu->CloseMenu();
    }
  }

 private:
  TPopupMenu* FMenu;
};

}  // namespace

TPopupMenu::TPopupMenu(TComponent* AOwner) : TComponent(AOwner) {}

TPopupMenu::~TPopupMenu() {
  DestroyComponents();
  FForm = nullptr;
  FList = nullptr;
}

TMenuItem* TPopupMenu::AddItem(const std::u16string& AText, TNotifyEvent AOnClick) {
  auto* item = new TMenuItem(this);
  item->Text = AText;
  item->OnClick = std::move(AOnClick);
  FItems.push_back(item);
  return item;
}

void TPopupMenu::Clear() {
  CloseMenu();
  for (TMenuItem* item : FItems) delete item;
  FItems.clear();
  FShown.clear();
}

bool TPopupMenu::IsShowing() const { return FForm && FForm->Window() && FForm->Window()->Visible(); }

void TPopupMenu::CloseMenu() {
  if (IsShowing()) FForm->Hide();
}

void TPopupMenu::Popup(float AX, float AY) {
  TForm* form = PopupComponent ? PopupComponent->Form() : ActiveForm();
  if (!form) return;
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
  float width = 120;
  TCanvas& measure = form->MeasureCanvas();
  measure.Font = FList->Font;
  for (TMenuItem* item : FShown) {
    FList->Items.push_back((item->IsChecked ? u"\u2713 " : u"") + item->Text);
    FList->ItemDisabled.push_back(!item->Enabled || item->IsSeparator());
    width = std::max(width, measure.TextWidth(FList->Items.back()) + 24);
  }
  FList->SetItemIndex(-1);
  FList->SetTopIndex(0);
  const float scale = form->WindowScale();
  FForm->SetBounds(AX / scale, AY / scale, width, static_cast<float>(FShown.size()) * FList->ItemHeight + 2);
  FForm->Show();
}

void TPopupMenu::Choose(int32_t ARow) {
  if (ARow < 0 || ARow >= static_cast<int32_t>(FShown.size())) return;
  TMenuItem* item = FShown[static_cast<size_t>(ARow)];
  CloseMenu();
  if (item->Enabled && !item->IsSeparator() && item->OnClick) item->OnClick(item);
}

}  // namespace Fmx
