#pragma once
// TPopupMenu with its TMenuItems: Popup shows the visible items in an owned popup window over
// the form of PopupComponent (else the active form) at a screen point and returns at once; a
// click or Enter on an enabled item hides the menu and runs the item's OnClick; Escape or a press
// elsewhere hides it. Items with the text "-" are separators.

#include <string>
#include <vector>

#include "FMX.Controls.hpp"

namespace Fmx {

class TForm;
class TListBox;

class TMenuItem : public TComponent {
 public:
  explicit TMenuItem(TComponent* AOwner) : TComponent(AOwner) {}
  std::u16string Text;
  bool Enabled = true;
  bool Visible = true;
  bool IsChecked = false;
  TNotifyEvent OnClick;
  bool IsSeparator() const { return Text == u"-"; }
};

class TPopupMenu : public TComponent {
 public:
  explicit TPopupMenu(TComponent* AOwner);
  ~TPopupMenu() override;
  // Items are owned by the menu.
  TMenuItem* AddItem(const std::u16string& AText, TNotifyEvent AOnClick = nullptr);
  int32_t ItemsCount() const noexcept { return static_cast<int32_t>(FItems.size()); }
  TMenuItem* Items(int32_t AIndex) const { return FItems.at(static_cast<size_t>(AIndex)); }
  void Clear();
  // The control the menu is shown for; set by the form on a right click.
  TControl* PopupComponent = nullptr;
  // AX, AY: screen device pixels.
  void Popup(float AX, float AY);
  void CloseMenu();
  bool IsShowing() const;
  TNotifyEvent OnPopup;
  // The popup form and its list while they exist.
  TForm* MenuForm() const noexcept { return FForm; }
  TListBox* MenuList() const noexcept { return FList; }

 private:
  void Choose(int32_t ARow);
  std::vector<TMenuItem*> FItems;
  std::vector<TMenuItem*> FShown;  // the items behind the rows on show
  TForm* FForm = nullptr;
  TListBox* FList = nullptr;
};

}  // namespace Fmx
