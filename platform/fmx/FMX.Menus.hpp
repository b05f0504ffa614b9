#pragma once
// TPopupMenu with its TMenuItems: Popup shows the visible items in an owned popup window over
// the form of PopupComponent (else the active form) at a screen point and returns at once; a
// click or Enter on an enabled item hides the menu and runs the item's OnClick; Escape or a press
// elsewhere hides it. Items with the text "-" are separators.
//
// TMenuBar: a bar of top-level items along the top of a form (aligned Top); a press on an item's
// title opens its sub-items as a popup menu under it, a press on the open title or anywhere else
// closes it, and a title whose menu went any way opens again on the next press.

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
  // The key that runs the item, shown at the item's right ("Ctrl+S"); the item does not answer
  // to it by itself.
  std::u16string ShortCutText;
  bool IsSeparator() const { return Text == u"-"; }
  // Sub-items (a menu bar's item opens them), owned by this item.
  TMenuItem* AddItem(const std::u16string& AText, TNotifyEvent AOnClick = nullptr,
                     const std::u16string& AShortCutText = {});
  int32_t ItemsCount() const noexcept { return static_cast<int32_t>(FItems.size()); }
  TMenuItem* Items(int32_t AIndex) const { return FItems.at(static_cast<size_t>(AIndex)); }

 private:
  std::vector<TMenuItem*> FItems;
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

class TMenuBar : public TControl {
 public:
  explicit TMenuBar(TComponent* AOwner);
  // A top-level item, owned by the bar; its sub-items are the menu it opens.
  TMenuItem* AddItem(const std::u16string& AText);
  int32_t ItemsCount() const noexcept { return static_cast<int32_t>(FItems.size()); }
  TMenuItem* Items(int32_t AIndex) const { return FItems.at(static_cast<size_t>(AIndex)); }
  // Opens the menu of a top-level item (-1 closes the open one).
  void OpenMenu(int32_t AIndex);
  // The item whose menu shows, -1 when none does.
  int32_t OpenIndex() const;
  TPopupMenu* Popup() const noexcept { return FPopup; }
  // The title's rectangle of a top-level item, in the bar's coordinates.
  TRectF ItemRect(int32_t AIndex);
  TFont Font;

  void MouseDown(TMouseButton AButton, TShiftState AShift, float AX, float AY) override;

 protected:
  void Paint() override;

 private:
  std::vector<TMenuItem*> FItems;
  TPopupMenu* FPopup;
  int32_t FOpen = -1;
};

}  // namespace Fmx
