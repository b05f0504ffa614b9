/*
 * Draws and drives a scrolling list of texts, and a combo box that shows such a list in a popup
 * form. Selection in the list goes through its SetItemIndex, which stores the row, scrolls it into
 * view and raises OnChange; a click or Enter raises OnItemClick as well. The combo creates its
 * popup at the first drop, copies its items into the list at every drop and takes the choice back
 * through OnItemClick, so moving through the open list leaves the combo's own index alone until
 * then.
 */
#include "FMX.ListBox.hpp"

#include <algorithm>
#include <cmath>

#include "FMX.Forms.hpp"

namespace Fmx {

namespace {

constexpr TAlphaColor Highlight = 0xFF0078D7;

// The popup of a combo box: its keys go to the list, Escape and Tab close it.
class TComboPopup final : public TForm {
 public:
  // Constructing the popup also fills the caller's list pointer through AList. The margin of 1
  // around the list lets the form's grey fill show as a border.
  TComboPopup(TComboBox* ABox, TListBox*& AList) : TForm(ABox, TFormStyle::Popup) {
    TakesOwnerKeys = true;
    Fill.Color = 0xFF7A7A7A;
    AList = new TListBox(this);
    AList->SetParent(this);
    AList->SetAlign(TAlignLayout::Client);
    AList->SetMargins({1, 1, 1, 1});
    SetFocused(AList);
  }
};

}  // namespace

// --- TListBox ---

TListBox::TListBox(TComponent* AOwner) : TControl(AOwner) {
  CanFocus = true;
  SetClipChildren(true);
  SetSize(120, 100);
}

// The range check comes first, so -1 (no selection, or a point past the last row) counts as not
// enabled and callers need no test of their own.
bool TListBox::Enabled(int32_t AIndex) const {
  return AIndex >= 0 && AIndex < Count() &&
         (static_cast<size_t>(AIndex) >= ItemDisabled.size() || !ItemDisabled[static_cast<size_t>(AIndex)]);
}

void TListBox::SetItemIndex(int32_t AIndex) {
  if (AIndex < -1 || AIndex >= Count() || AIndex == FItemIndex) return;
  FItemIndex = AIndex;
  EnsureVisible(AIndex);
  Repaint();
  // Raised last, with index and scroll position already settled; nothing here touches the list
  // after the handler has run.
  if (OnChange) OnChange(this);
}

void TListBox::SetTopIndex(int32_t AIndex) {
  // Counts whole rows only: a height of 100 with rows of 20 gives 5, so 12 items allow a top index
  // of 0 to 7. The two max calls prevent a division by zero and a count of no rows.
  const auto visible = static_cast<int32_t>(std::max(1.0f, std::floor(Height() / std::max(1.0f, ItemHeight))));
  const int32_t top = std::clamp(AIndex, 0, std::max(0, Count() - visible));
  if (top == FTopIndex) return;
  FTopIndex = top;
  Repaint();
}

void TListBox::EnsureVisible(int32_t AIndex) {
  if (AIndex < 0) return;
  const auto visible = static_cast<int32_t>(std::max(1.0f, std::floor(Height() / std::max(1.0f, ItemHeight))));
  // Scrolls no further than needed. With 5 whole rows and top 0, index 7 moves the top to 3, which
  // makes it the last whole row.
  if (AIndex < FTopIndex) SetTopIndex(AIndex);
  else if (AIndex >= FTopIndex + visible) SetTopIndex(AIndex - visible + 1);
}

int32_t TListBox::ItemAt(TPointF APoint) const {
  if (!LocalRect().Contains(APoint) || ItemHeight <= 0) return -1;
  // With top index 3 and rows of 20, a Y of 45 gives 3 + 2 = 5.
  const int64_t index = FTopIndex + static_cast<int64_t>(std::floor(APoint.Y / ItemHeight));
  return index < Count() ? static_cast<int32_t>(index) : -1;
}

void TListBox::KeyDown(uint16_t& AKey, char16_t& AKeyChar, TShiftState AShift) {
  TControl::KeyDown(AKey, AKeyChar, AShift);
  const auto visible = static_cast<int32_t>(std::max(1.0f, std::floor(Height() / std::max(1.0f, ItemHeight))));
  int32_t target = FItemIndex;
  const uint16_t key = AKey;
  int32_t step = 1;  // where to look on for an item the keys may light, past a separator or a disabled one
  switch (AKey) {
    case vkUp:
      target = std::max(0, FItemIndex - 1);
      step = -1;
      break;
    case vkDown: target = std::min(Count() - 1, FItemIndex + 1); break;
    case vkPrior:
      target = std::max(0, FItemIndex - visible);
      step = -1;
      break;
    case vkNext: target = std::min(Count() - 1, FItemIndex + visible); break;
    case vkHome: target = 0; break;
    case vkEnd:
      target = Count() - 1;
      step = -1;
      break;
    case vkReturn:
      // Enter is consumed even when no enabled item is selected and nothing is raised.
      AKey = 0;
      if (Enabled(FItemIndex) && OnItemClick) OnItemClick(this);
      return;
    default: return;
  }
  // Zeroing the key marks it as used; keys that took the default branch above have returned with
  // their code intact.
  AKey = 0;
  if (Count() <= 0) return;
  // A separator or a disabled item is passed over; a page key that lands past the last item that
  // may be lit stops at that item, and an arrow key with nothing beyond stays where it is.
  int32_t at = target;
  while (at >= 0 && at < Count() && !Enabled(at)) at += step;
  // The search ran off the list. Page Down in 10 items with 8 and 9 disabled aims at 9, leaves at
  // 10, then walks back from 9 to 7.
  if (at < 0 || at >= Count()) {
    const bool arrow = key == vkUp || key == vkDown;
    at = target;
    while (!arrow && at >= 0 && at < Count() && !Enabled(at)) at -= step;
    if (arrow || at < 0 || at >= Count()) return;
  }
  SetItemIndex(at);
}

void TListBox::MouseWheel(TShiftState AShift, int32_t AWheelDelta, bool& AHandled) {
  TControl::MouseWheel(AShift, AWheelDelta, AHandled);
  if (AHandled) return;
  // A delta of 120 moves three rows. Unlike the scroll box, the list reports the wheel as handled
  // even when the top row cannot move.
  SetTopIndex(FTopIndex - AWheelDelta / 40);
  AHandled = true;
}

void TListBox::MouseMove(TShiftState AShift, float AX, float AY) {
  TControl::MouseMove(AShift, AX, AY);
  Repaint();
}

void TListBox::MouseUp(TMouseButton AButton, TShiftState AShift, float AX, float AY) {
  TControl::MouseUp(AButton, AShift, AX, AY);
  if (AButton != TMouseButton::mbLeft) return;
  const int32_t index = ItemAt({AX, AY});
  if (!Enabled(index)) return;
  // SetItemIndex can run an OnChange handler that destroys this list, so the token is taken before
  // and checked before OnItemClick is read.
  auto alive = AliveToken();
  SetItemIndex(index);
  if (*alive && OnItemClick) OnItemClick(this);
}

void TListBox::Paint() {
  TCanvas& canvas = *Canvas();
  canvas.Fill = TBrush(TBrushKind::Solid, TAlphaColors::White);
  canvas.FillRect(LocalRect(), 1);
  canvas.Font = Font;
  for (int32_t i = FTopIndex; i < Count(); ++i) {
    const float top = (i - FTopIndex) * ItemHeight;
    // Stops at the first row that starts below the bottom edge; a row cut off by the edge is still
    // drawn.
    if (top >= Height()) break;
    const TRectF row(0, top, Width(), top + ItemHeight);
    if (i == FItemIndex) {
      canvas.Fill.Color = Highlight;
      canvas.FillRect(row, 1);
    }
    canvas.Fill.Color = i == FItemIndex ? TAlphaColors::White : Enabled(i) ? TAlphaColors::Black : 0xFFA0A0A0;
    if (Items[static_cast<size_t>(i)] == u"-") {
      canvas.Stroke = TStrokeBrush(TBrushKind::Solid, 0xFFD0D0D0);
      canvas.DrawLine({4, top + ItemHeight / 2}, {Width() - 4, top + ItemHeight / 2}, 1);
      continue;
    }
    canvas.FillText({row.Left + 4, row.Top, row.Right - 2, row.Bottom}, Items[static_cast<size_t>(i)], false, 1, 0,
                    TTextAlign::Leading, TTextAlign::Center);
    if (static_cast<size_t>(i) < ItemDetails.size() && !ItemDetails[static_cast<size_t>(i)].empty())
      canvas.FillText({row.Left + 4, row.Top, row.Right - 8, row.Bottom}, ItemDetails[static_cast<size_t>(i)], false,
                      1, 0, TTextAlign::Trailing, TTextAlign::Center);
  }
}

// --- TComboBox ---

TComboBox::TComboBox(TComponent* AOwner) : TControl(AOwner) {
  CanFocus = true;
  SetSize(100, 22);
}

TComboBox::~TComboBox() {
  // The popup is owned by the box and goes with it; its list must not call back meanwhile.
  if (FList) FList->OnItemClick = nullptr;
}

void TComboBox::SetItemIndex(int32_t AIndex) {
  if (AIndex < -1 || AIndex >= Count() || AIndex == FItemIndex) return;
  FItemIndex = AIndex;
  Repaint();
  if (OnChange) OnChange(this);
}

std::u16string TComboBox::Selected() const {
  return FItemIndex >= 0 && FItemIndex < Count() ? Items[static_cast<size_t>(FItemIndex)] : std::u16string();
}

// Asks the window itself instead of keeping a flag, so a popup hidden by any other route also
// counts as closed.
bool TComboBox::DroppedDown() const { return FDropDown && FDropDown->Window() && FDropDown->Window()->Visible(); }

void TComboBox::DropDown() {
  if (DroppedDown()) return;
  TForm* form = Form();
  // Tested before OnPopup, so a box without items does not raise it.
  if (!form || !IsVisibleOnForm() || !AbsoluteEnabled() || Items.empty()) return;
  auto alive = AliveToken();
  // Runs before the items are copied, so changes the handler makes to them show in this drop. It
  // may also destroy the box, hence the token.
  if (OnPopup) OnPopup(this);
  if (!*alive) return;
  if (!FDropDown) {
    FDropDown = new TComboPopup(this, FList);
    FList->OnItemClick = [this](TObject*) { Choose(FList->ItemIndex()); };
  }
  FDropDown->SetPopupParent(form, this);
  FList->Font = Font;
  FList->ItemHeight = std::max(18.0f, Canvas()->TextHeight(u"Mg") + 4);
  FList->Items = Items;
  // Clearing first drops the row left from the previous drop, which would otherwise stay lit when
  // the box's index is -1 or out of range.
  FList->SetItemIndex(-1);
  FList->SetItemIndex(FItemIndex);
  const int32_t rows = std::clamp(Count(), 1, std::max(1, DropDownCount));
  const TPointF at = LocalToScreen({0, Height()});
  const float scale = Scale();
  // The screen point is divided by the scale to get form units. The extra 2 makes room for the
  // list's margins at top and bottom: 8 rows of 18 give a height of 146.
  FDropDown->SetBounds(at.X / scale, at.Y / scale, std::max(Width(), 40.0f), rows * FList->ItemHeight + 2);
  // Comes after the bounds, because the clamp in SetTopIndex depends on the list's height.
  FList->SetTopIndex(std::max(0, FItemIndex));
  FDropDown->Show();
  Repaint();
}

void TComboBox::CloseDropDown() {
  if (!DroppedDown()) return;
  FDropDown->Hide();
  Repaint();
  if (OnClosePopup) OnClosePopup(this);
}

// Closes before selecting, so OnClosePopup is raised ahead of OnChange. The token covers a close
// handler that destroys the box.
void TComboBox::Choose(int32_t AIndex) {
  auto alive = AliveToken();
  CloseDropDown();
  if (*alive) SetItemIndex(AIndex);
}

void TComboBox::KeyDown(uint16_t& AKey, char16_t& AKeyChar, TShiftState AShift) {
  TControl::KeyDown(AKey, AKeyChar, AShift);
  if (DroppedDown()) {
    // Reached only for what the list left: Escape and Tab close it.
    if (AKey == vkEscape) {
      AKey = 0;
      CloseDropDown();
    } else if (AKey == vkTab) {
      // Tab keeps its code, unlike Escape, so it is not used up by closing the list.
      CloseDropDown();
    }
    return;
  }
  if ((AKey == vkDown && (AShift & ssAlt)) || AKey == vkF4) {
    AKey = 0;
    DropDown();
  } else if (AKey == vkUp || AKey == vkDown) {
    // From -1, Down selects item 0 and Up does nothing. The key is consumed either way.
    const int32_t next = FItemIndex + (AKey == vkUp ? -1 : 1);
    AKey = 0;
    if (next >= 0 && next < Count()) SetItemIndex(next);
  }
}

void TComboBox::MouseDown(TMouseButton AButton, TShiftState AShift, float AX, float AY) {
  TControl::MouseDown(AButton, AShift, AX, AY);
  if (AButton != TMouseButton::mbLeft) return;
  if (DroppedDown()) CloseDropDown();
  else DropDown();
}

void TComboBox::VisibleChanged() {
  if (!Visible()) CloseDropDown();
}

void TComboBox::Paint() {
  TCanvas& canvas = *Canvas();
  const TRectF r(0.5f, 0.5f, std::max(0.5f, Width() - 0.5f), std::max(0.5f, Height() - 0.5f));
  canvas.Fill = TBrush(TBrushKind::Solid, TAlphaColors::White);
  canvas.FillRect(r, 1);
  canvas.Stroke = TStrokeBrush(TBrushKind::Solid, IsFocused() || DroppedDown() ? Highlight : 0xFF7A7A7A);
  canvas.DrawRect(r, 1);
  canvas.Font = Font;
  canvas.Fill.Color = AbsoluteEnabled() ? TAlphaColors::Black : 0xFFA0A0A0;
  // At a width of 100 the text ends at 82 and the arrow spans 87 to 95, so the two do not meet.
  canvas.FillText({4, 0, std::max(4.0f, Width() - 18), Height()}, Selected(), false, 1, 0, TTextAlign::Leading,
                  TTextAlign::Center);
  // The drop-down arrow.
  const float cx = Width() - 9, cy = Height() / 2;
  const TPointF arrow[] = {{cx - 4, cy - 2}, {cx + 4, cy - 2}, {cx, cy + 2}};
  canvas.Fill.Color = 0xFF404040;
  canvas.FillPolygon(arrow, 1);
}

}  // namespace Fmx
