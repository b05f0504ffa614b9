#pragma once
// Menus: TMenuItem trees, TPopupMenu (a list that drops over its parent form and takes its keys
// while it shows: Up and Down move over the enabled items, Enter or a click chooses, Escape
// closes) and TMainMenu, a bar of top-level captions along the top of a form whose items open as
// popup menus under them (Left and Right move to the neighbouring menu).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Vcl.Controls.hpp"

namespace Vcl {

class TMenuItem : public TComponent {
 public:
  explicit TMenuItem(TComponent* AOwner) : TComponent(AOwner) {}
  std::u16string Caption;       // "-" is a separator
  std::u16string ShortCutText;  // shown at the right, e.g. "Ctrl+S"
  bool Enabled = true;
  bool Checked = false;
  TNotifyEvent OnClick;
  // Appends a sub-item (owned by this item) and returns it.
  TMenuItem* Add(const std::u16string& ACaption, TNotifyEvent AOnClick = nullptr, const std::u16string& AShortCut = {});
  int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
  TMenuItem* Items(int32_t AIndex) const { return FItems.at(static_cast<std::size_t>(AIndex)); }
  bool IsLine() const noexcept { return Caption == u"-"; }
  void Clear();
  void Click();

 private:
  std::vector<TMenuItem*> FItems;
};

class TMenuPopupForm;

class TPopupMenu : public TComponent {
 public:
  explicit TPopupMenu(TComponent* AOwner);
  ~TPopupMenu() override;
  TMenuItem* Items() const noexcept { return FItems; }
  // Goes false when the menu is destroyed (controls that show it hold it).
  std::shared_ptr<const bool> AliveToken() const noexcept { return FAlive; }
  // Shows the items with their top-left at a screen point, over AParent (which keeps the focus
  // and hands the menu its keys). Nothing without items or a parent.
  void Popup(TForm* AParent, TPoint AScreen, TControl* AAnchor = nullptr);
  void CloseUp();
  bool Visible() const;
  // The highlighted item, -1 when none.
  int32_t HotIndex() const noexcept;
  TForm* Form() const noexcept;
  // Raised after the menu closed (chosen, Escape, a press elsewhere).
  TNotifyEvent OnClose;
  // Left or Right pressed while the menu shows (the main menu moves to its neighbour).
  std::function<void(TPopupMenu* AMenu, int32_t ADirection)> OnSideKey;

 private:
  friend class TMenuPopupForm;
  TMenuItem* FItems;
  TMenuPopupForm* FForm = nullptr;
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

class TMainMenu : public TCustomControl {
 public:
  explicit TMainMenu(TComponent* AOwner);
  TMenuItem* Items() const noexcept { return FItems; }
  // Opens the menu of a top-level item (-1 closes).
  void OpenMenu(int32_t AIndex);
  int32_t OpenIndex() const noexcept { return FOpen; }
  TPopupMenu* Popup() const noexcept { return FPopup; }
  // The bar's rectangle of a top-level item.
  TRect ItemRect(int32_t AIndex);

  void MouseDown(TMouseButton AButton, TShiftState AShift, int32_t AX, int32_t AY) override;

 protected:
  void Paint() override;

 private:
  TMenuItem* FItems;
  TPopupMenu* FPopup;
  int32_t FOpen = -1;
};

}  // namespace Vcl
