/*
 * Draws and drives the drop-down menus and the menu bar. A popup menu makes its form on the first
 * showing and keeps it for later ones; the form reads the items live from its menu, so sizing, hit
 * testing and painting all walk the same list with the same row heights. Choosing an item hides
 * the form first and then runs the item's handler. The menu bar has a single popup, which it
 * refills with copies of the opened title's sub-items; the copies pass their clicks on to the
 * originals. Closing runs through OnHide to OnClose, where the bar forgets which title was open.
 */
#include "Vcl.Menus.hpp"

#include <algorithm>

#include "Vcl.Graphics.hpp"

namespace Vcl {

namespace {

constexpr TColor MenuBack = 0xFFFFFF, MenuHot = 0xF3D9C4, MenuText = 0x000000, MenuGrey = 0x808080, MenuLine = 0xD0D0D0,
                 MenuFrame = 0xA0A0A0, BarBack = 0xF0F0F0;

// A separator takes 7 pixels and any other row 22, both at 96 dots per inch; at 144 a normal row
// becomes 33. ItemAt, Paint and Popup all use this, so the rows drawn are the rows hit.
int32_t ItemHeight(const TMenuItem* AItem, int32_t APpi) { return MulDiv(AItem->IsLine() ? 7 : 22, APpi, 96); }

bool Selectable(const TMenuItem* AItem) { return AItem->Enabled && !AItem->IsLine(); }

}  // namespace

// ---- TMenuItem ----

TMenuItem* TMenuItem::Add(const std::u16string& ACaption, TNotifyEvent AOnClick, const std::u16string& AShortCut) {
  auto* item = new TMenuItem(this);
  item->Caption = ACaption;
  item->OnClick = std::move(AOnClick);
  item->ShortCutText = AShortCut;
  FItems.push_back(item);
  return item;
}

// Pointers obtained from Items() or Add() are invalid afterwards. The list is emptied before the
// first delete, so Count() is already 0 while the sub-items go.
void TMenuItem::Clear() {
  std::vector<TMenuItem*> items;
  items.swap(FItems);
  for (TMenuItem* item : items) delete item;
}

// A disabled item, or one without a handler, ignores the click.
void TMenuItem::Click() {
  if (Enabled && OnClick) OnClick(this);
}

// ---- the popup ----

class TMenuPopupForm final : public TForm {
 public:
  TMenuPopupForm(TPopupMenu* AMenu) : TForm(AMenu, fsPopup), FMenu(AMenu) {
    TakesOwnerKeys = true;
    Color = MenuBack;
  }
  // Index into the menu's items, or -1; Move and MouseMove put it on selectable rows alone.
  int32_t Hot = -1;

  // Rows start 2 pixels down, as in Paint. At 96 dots per inch the first normal row covers 2 to 23
  // and the second 24 to 45, so a y of 30 gives 1. Above the first row or below the last the
  // result is -1.
  int32_t ItemAt(int32_t AY) {
    int32_t y = 2;
    const TMenuItem* items = FMenu->Items();
    for (int32_t i = 0; i < items->Count(); ++i) {
      const int32_t h = ItemHeight(items->Items(i), CurrentPPI());
      if (AY >= y && AY < y + h) return i;
      y += h;
    }
    return -1;
  }
  // Steps to the next selectable row and wraps at the ends; with no highlight it enters at the
  // first or last row. It tries n rows at most, so a menu with nothing selectable ends the loop
  // and keeps Hot. Adding n keeps the remainder positive: with 3 items, up from 0 gives (0 - 1 +
  // 3) % 3 = 2.
  void Move(int32_t AStep) {
    const TMenuItem* items = FMenu->Items();
    const int32_t n = items->Count();
    int32_t i = Hot;
    for (int32_t k = 0; k < n; ++k) {
      i = i < 0 ? (AStep > 0 ? 0 : n - 1) : (i + AStep + n) % n;
      if (Selectable(items->Items(i))) {
        Hot = i;
        Invalidate();
        return;
      }
    }
  }
  void Choose(int32_t AIndex) {
    const TMenuItem* items = FMenu->Items();
    if (AIndex < 0 || AIndex >= items->Count() || !Selectable(items->Items(AIndex))) return;
    TMenuItem* item = items->Items(AIndex);
    // Hidden before the handler runs, so OnClose comes ahead of OnClick and the handler finds the
    // menu gone.
    FMenu->CloseUp();
    item->Click();
  }
  void KeyDown(uint16_t& AKey, TShiftState) override {
    switch (AKey) {
      case VK_DOWN: Move(1); break;
      case VK_UP: Move(-1); break;
      case VK_HOME:
        // With no highlight Move starts from the end of the list, which skips a separator or
        // disabled item there.
        Hot = -1;
        Move(1);
        break;
      case VK_END:
        Hot = -1;
        Move(-1);
        break;
      case VK_RETURN: Choose(Hot); break;
      case VK_ESCAPE: FMenu->CloseUp(); break;
      case VK_LEFT:
      case VK_RIGHT:
        if (FMenu->OnSideKey) FMenu->OnSideKey(FMenu, AKey == VK_LEFT ? -1 : 1);
        break;
      default: return;  // other keys go on to the parent
    }
    // Zero marks the key as used, so the parent form does not act on it as well.
    AKey = 0;
  }
  void KeyPress(char16_t& AKey) override {
    // KeyDown has dealt with both keys; their characters must not reach the parent too.
    if (AKey == u'\r' || AKey == u'\x1B') AKey = 0;
  }
  void MouseMove(TShiftState, int32_t, int32_t AY) override {
    const int32_t at = ItemAt(AY);
    // Over a separator or disabled row the last highlight stays; outside the rows it is cleared.
    if (at != Hot && (at < 0 || Selectable(FMenu->Items()->Items(at)))) {
      Hot = at;
      Invalidate();
    }
  }
  void MouseUp(TMouseButton AButton, TShiftState, int32_t, int32_t AY) override {
    if (AButton == mbLeft) Choose(ItemAt(AY));
  }

 protected:
  void Paint() override {
    TCanvas& canvas = Canvas();
    canvas.Brush.Style = bsSolid;
    canvas.Brush.Color = MenuBack;
    canvas.FillRect(ClientRect());
    const TMenuItem* items = FMenu->Items();
    int32_t y = 2;
    const int32_t pad = MulDiv(24, CurrentPPI(), 96);
    for (int32_t i = 0; i < items->Count(); ++i) {
      const TMenuItem* item = items->Items(i);
      const int32_t h = ItemHeight(item, CurrentPPI());
      if (item->IsLine()) {
        canvas.Brush.Color = MenuLine;
        canvas.FillRect({pad, y + h / 2, Width() - 4, y + h / 2 + 1});
      } else {
        if (i == Hot) {
          canvas.Brush.Color = MenuHot;
          canvas.FillRect({2, y, Width() - 2, y + h});
        }
        canvas.Font.Color = item->Enabled ? MenuText : MenuGrey;
        canvas.TextAlign = TA_LEFT | TA_TOP;
        // Centred by the height of a fixed sample, so the captions line up whatever letters they
        // hold.
        const int32_t ty = y + (h - canvas.TextHeight(u"Mg")) / 2;
        if (item->Checked) canvas.TextOut(MulDiv(8, CurrentPPI(), 96), ty, u"\u2713");
        canvas.TextOut(pad, ty, item->Caption);
        if (!item->ShortCutText.empty())
          canvas.TextOut(Width() - pad / 2 - canvas.TextWidth(item->ShortCutText), ty, item->ShortCutText);
      }
      y += h;
    }
    // The frame goes on last, over the background.
    canvas.Brush.Color = MenuFrame;
    canvas.FillRect({0, 0, Width(), 1});
    canvas.FillRect({0, Height() - 1, Width(), Height()});
    canvas.FillRect({0, 0, 1, Height()});
    canvas.FillRect({Width() - 1, 0, Width(), Height()});
  }
  void VisibleChanged() override {}

 private:
  TPopupMenu* FMenu;
};

TPopupMenu::TPopupMenu(TComponent* AOwner) : TComponent(AOwner), FItems(new TMenuItem(this)) {}

// Whoever still holds the token can read the flag after the menu is gone, since the shared pointer
// keeps it alive.
TPopupMenu::~TPopupMenu() { *FAlive = false; }

void TPopupMenu::Popup(TForm* AParent, TPoint AScreen, TControl* AAnchor) {
  if (!AParent || FItems->Count() == 0) return;
  if (!FForm) {
    FForm = new TMenuPopupForm(this);
    // However the menu went (chosen, Escape, a press elsewhere), its owner hears of it.
    FForm->OnHide = [this](TComponent*) {
      if (OnClose) OnClose(this);
    };
  }
  // Set at each showing, because one menu can drop over different forms.
  FForm->SetPopupParent(AParent, AAnchor);
  // The 4 pixels are the 2 above the first row and 2 below the last. Two items and a separator at
  // 96 dots per inch give 4 + 22 + 22 + 7 = 55.
  int32_t width = MulDiv(120, AParent->CurrentPPI(), 96), height = 4;
  TCanvas& canvas = FForm->Canvas();
  for (int32_t i = 0; i < FItems->Count(); ++i) {
    const TMenuItem* item = FItems->Items(i);
    height += ItemHeight(item, AParent->CurrentPPI());
    const int32_t shortcut = item->ShortCutText.empty() ? 0 : canvas.TextWidth(item->ShortCutText) + 24;
    // A caption of 100 pixels with a shortcut of 40 needs 100 + 40 + 24 + 48 = 212 at 96 dots per
    // inch.
    width = std::max(width, canvas.TextWidth(item->Caption) + shortcut + MulDiv(48, AParent->CurrentPPI(), 96));
  }
  // The form is reused, so the highlight of the last showing has to go.
  FForm->Hot = -1;
  FForm->SetFormBounds(AScreen.X, AScreen.Y, width, height);
  FForm->ShowNoActivate();
}

void TPopupMenu::CloseUp() {
  // The test keeps a second CloseUp from raising OnClose again.
  if (Visible()) FForm->Hide();  // raises OnClose
}

bool TPopupMenu::Visible() const { return FForm && FForm->Window() && FForm->Window()->Visible(); }
int32_t TPopupMenu::HotIndex() const noexcept { return FForm ? FForm->Hot : -1; }
TForm* TPopupMenu::Form() const noexcept { return FForm; }

// ---- TMainMenu ----

TMainMenu::TMainMenu(TComponent* AOwner)
    : TCustomControl(AOwner), FItems(new TMenuItem(this)), FPopup(new TPopupMenu(this)) {
  Color = BarBack;
  SetAlign(alTop);
  SetBounds(0, 0, 100, 24);
  FPopup->OnClose = [this](TComponent*) {
    FOpen = -1;
    Invalidate();
  };
  FPopup->OnSideKey = [this](TPopupMenu*, int32_t ADirection) {
    const int32_t n = FItems->Count();
    // The new index is worked out before OpenMenu closes the popup, which sets FOpen to -1. With 4
    // titles, Left from the first gives (0 - 1 + 4) % 4 = 3.
    if (n > 0 && FOpen >= 0) OpenMenu((FOpen + ADirection + n) % n);
  };
}

// Adds up the title widths from the left. Captions of 30 and 40 pixels with 10 of padding on each
// side put the second title at 50 to 110. An index outside the list gives an empty rectangle.
TRect TMainMenu::ItemRect(int32_t AIndex) {
  int32_t x = 0;
  const int32_t pad = MulDiv(10, CurrentPPI(), 96);
  for (int32_t i = 0; i < FItems->Count(); ++i) {
    const int32_t w = Canvas().TextWidth(FItems->Items(i)->Caption) + 2 * pad;
    if (i == AIndex) return {x, 0, x + w, Height()};
    x += w;
  }
  return {};
}

void TMainMenu::OpenMenu(int32_t AIndex) {
  // Closing comes first: it raises OnClose, which would otherwise wipe the FOpen set below.
  FPopup->CloseUp();
  if (AIndex < 0 || AIndex >= FItems->Count() || !ParentForm()) return;
  TMenuItem* top = FItems->Items(AIndex);
  // The popup shows the top item's sub-items: rebuild its list from them.
  TMenuItem* list = FPopup->Items();
  list->Clear();
  for (int32_t i = 0; i < top->Count(); ++i) {
    TMenuItem* from = top->Items(i);
    // The copy forwards to the original item, which must therefore outlive it. Sub-items of the
    // original are not copied, so the popup shows one level.
    TMenuItem* copy = list->Add(
        from->Caption, [from](TComponent*) { from->Click(); }, from->ShortCutText);
    copy->Enabled = from->Enabled;
    copy->Checked = from->Checked;
  }
  // A title without sub-items is recorded here too although Popup then shows nothing, which is why
  // Paint and MouseDown also ask Visible().
  FOpen = AIndex;
  const TRect r = ItemRect(AIndex);
  FPopup->Popup(ParentForm(), ClientToScreen({r.Left, r.Bottom}), this);
  Invalidate();
}

void TMainMenu::MouseDown(TMouseButton AButton, TShiftState, int32_t AX, int32_t AY) {
  if (AButton != mbLeft) return;
  for (int32_t i = 0; i < FItems->Count(); ++i)
    if (ItemRect(i).Contains({AX, AY})) {
      // The open menu's title closes it; any other title, or one whose menu went without us
      // hearing of it, opens.
      if (FOpen == i && FPopup->Visible()) FPopup->CloseUp();
      else OpenMenu(i);
      return;
    }
}

void TMainMenu::Paint() {
  TCanvas& canvas = Canvas();
  canvas.Brush.Style = bsSolid;
  canvas.Brush.Color = Color;
  canvas.FillRect(ClientRect());
  const int32_t pad = MulDiv(10, CurrentPPI(), 96);
  for (int32_t i = 0; i < FItems->Count(); ++i) {
    const TRect r = ItemRect(i);
    if (i == FOpen && FPopup->Visible()) {
      canvas.Brush.Color = MenuHot;
      canvas.FillRect(r);
    }
    canvas.Font.Color = FItems->Items(i)->Enabled ? MenuText : MenuGrey;
    canvas.TextAlign = TA_LEFT | TA_TOP;
    canvas.TextOut(r.Left + pad, (Height() - canvas.TextHeight(u"Mg")) / 2, FItems->Items(i)->Caption);
  }
}

}  // namespace Vcl
