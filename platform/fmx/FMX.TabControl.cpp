/*
 * Tabs are not kept in a list of their own: counting and indexing walk FChildren and pick out the
 * TTabItem children, so child order is tab order. FTabIndex is the selection state, and clicks,
 * Ctrl+Tab and SetActiveTab all change it through SetTabIndex, which also raises OnChange.
 * LayoutItems turns the index into bounds and visibility for the items. Painting and hit testing
 * both measure headers through TabRect, so they agree on where each header lies.
 */
#include "FMX.TabControl.hpp"

#include <algorithm>

namespace Fmx {

// --- TTabItem ---

TTabItem::TTabItem(TComponent* AOwner) : TControl(AOwner) { HitTest = false; }

void TTabItem::SetText(const std::u16string& AText) {
  FText = AText;
  if (TTabControl* tabs = TabControl()) tabs->Repaint();
}

TTabControl* TTabItem::TabControl() const { return dynamic_cast<TTabControl*>(Parent()); }

bool TTabItem::IsSelected() const {
  TTabControl* tabs = TabControl();
  return tabs && tabs->ActiveTab() == this;
}

// --- TTabControl ---

TTabControl::TTabControl(TComponent* AOwner) : TControl(AOwner) {
  CanFocus = true;
  SetClipChildren(true);
  SetSize(200, 200);
}

TTabItem* TTabControl::Add(const std::u16string& AText) {
  auto* item = new TTabItem(Owner() ? Owner() : this);
  item->SetText(AText);
  item->SetParent(this);
  return item;
}

int32_t TTabControl::TabCount() const {
  int32_t n = 0;
  for (TFmxObject* child : FChildren)
    if (dynamic_cast<TTabItem*>(child)) ++n;
  return n;
}

TTabItem* TTabControl::Tabs(int32_t AIndex) const {
  if (AIndex < 0) return nullptr;
  // AIndex counts down on tab items only. With children item, button, item, Tabs(1) passes the
  // first item at 1, ignores the button and returns the last at 0.
  for (TFmxObject* child : FChildren)
    if (auto* item = dynamic_cast<TTabItem*>(child); item && AIndex-- == 0) return item;
  return nullptr;
}

void TTabControl::SetTabIndex(int32_t AIndex) {
  // Setting the current index again stops here, so OnChange tells of real changes only.
  if (AIndex < -1 || AIndex >= TabCount() || AIndex == FTabIndex) return;
  FTabIndex = AIndex;
  LayoutItems();
  Repaint();
  if (OnChange) OnChange(this);
}

// Null, or an item that is not a child here, matches no tab and leaves the selection as it is.
void TTabControl::SetActiveTab(TTabItem* AItem) {
  for (int32_t i = 0; i < TabCount(); ++i)
    if (Tabs(i) == AItem) return SetTabIndex(i);
}

TRectF TTabControl::TabRect(int32_t AIndex) {
  if (AIndex < 0 || AIndex >= TabCount()) return {};
  TCanvas& canvas = *Canvas();
  canvas.Font = Font;
  float x = 0;
  for (int32_t i = 0; i < TabCount(); ++i) {
    // The 20 extra units are padding, 10 on each side of the centred text: a text 30 wide gets a
    // header 50 wide, and the next one starts at 50.
    const float w = canvas.TextWidth(Tabs(i)->Text()) + 20;
    if (i == AIndex) return {x, 0, x + w, TabHeight};
    x += w;
  }
  return {};
}

void TTabControl::LayoutItems() {
  for (int32_t i = 0; i < TabCount(); ++i) {
    TTabItem* item = Tabs(i);
    item->SetBounds(0, TabHeight, Width(), std::max(0.0f, Height() - TabHeight));
    item->SetVisible(i == FTabIndex);
  }
}

void TTabControl::DoAddObject(TFmxObject* AObject) {
  TControl::DoAddObject(AObject);
  if (!dynamic_cast<TTabItem*>(AObject)) return;
  // With nothing selected, adding an item selects the first tab and raises OnChange.
  if (FTabIndex < 0) {
    SetTabIndex(0);
  } else {
    LayoutItems();
    Repaint();
  }
}

void TTabControl::DoRemoveObject(TFmxObject* AObject) {
  TControl::DoRemoveObject(AObject);
  if (!dynamic_cast<TTabItem*>(AObject)) return;
  // An index past the end falls back to the last tab: index 2 with two tabs left becomes 1, and
  // with none left it becomes -1. OnChange is not raised here.
  if (FTabIndex >= TabCount()) FTabIndex = TabCount() - 1;
  LayoutItems();
  Repaint();
}

void TTabControl::DoRealign() { LayoutItems(); }

void TTabControl::Resize() { LayoutItems(); }

void TTabControl::MouseDown(TMouseButton AButton, TShiftState AShift, float AX, float AY) {
  TControl::MouseDown(AButton, AShift, AX, AY);
  if (AButton != TMouseButton::mbLeft || AY >= TabHeight) return;
  for (int32_t i = 0; i < TabCount(); ++i) {
    const TRectF r = TabRect(i);
    // The right edge is exclusive, so a click on the border of two headers picks the right-hand
    // one.
    if (AX >= r.Left && AX < r.Right) return SetTabIndex(i);
  }
}

void TTabControl::KeyDown(uint16_t& AKey, char16_t& AKeyChar, TShiftState AShift) {
  TControl::KeyDown(AKey, AKeyChar, AShift);
  if (AKey != vkTab || !(AShift & ssCtrl) || TabCount() == 0) return;
  const int32_t n = TabCount();
  // The remainder of a negative number is negative in C++, hence the added n: going back from 0 of
  // 3 tabs gives -1, then 2.
  SetTabIndex(((FTabIndex + ((AShift & ssShift) ? -1 : 1)) % n + n) % n);
  AKey = 0;
}

void TTabControl::Paint() {
  TCanvas& canvas = *Canvas();
  canvas.Fill = TBrush(TBrushKind::Solid, 0xFFF0F0F0);
  canvas.FillRect({0, 0, Width(), TabHeight}, 1);
  canvas.Fill.Color = TAlphaColors::White;
  canvas.FillRect({0, TabHeight, Width(), Height()}, 1);
  canvas.Stroke = TStrokeBrush(TBrushKind::Solid, 0xFFD0D0D0);
  canvas.DrawLine({0, TabHeight - 0.5f}, {Width(), TabHeight - 0.5f}, 1);
  canvas.Font = Font;
  for (int32_t i = 0; i < TabCount(); ++i) {
    const TRectF r = TabRect(i);
    if (i == FTabIndex) {
      canvas.Fill.Color = TAlphaColors::White;
      // Filled after the separator line and half a unit past the header, so the line is hidden
      // under the active tab.
      canvas.FillRect({r.Left, r.Top, r.Right, r.Bottom + 0.5f}, 1);
      canvas.Fill.Color = 0xFF0078D7;
      canvas.FillRect({r.Left, r.Top, r.Right, r.Top + 2}, 1);
    }
    canvas.Fill.Color = TAlphaColors::Black;
    canvas.FillText(r, Tabs(i)->Text(), false, 1, 0, TTextAlign::Center, TTextAlign::Center);
  }
}

}  // namespace Fmx
