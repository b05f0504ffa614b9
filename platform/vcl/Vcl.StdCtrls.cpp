/*
 * Implements the standard controls, which paint themselves on a canvas and keep their own state.
 * Mouse and key handlers change that state, mostly through setters that call Invalidate, and Paint
 * draws from it; a key handler sets AKey to 0 once it has used the key. The one-line and
 * multi-line editors share the text, caret, anchor and one-step undo of TCustomEdit and add their
 * own hit testing and scrolling. Labels and memos break lines with the same WrapTextLines for
 * measuring and painting, so the two agree. The closing part lists each control's published
 * properties.
 */
#include "Vcl.StdCtrls.hpp"

#include <algorithm>
#include <cstdlib>

#include "Quadrivon.Platform.Clipboard.hpp"

namespace Vcl {

namespace {

constexpr TColor Highlight = 0xD77800;  // 0x00BBGGRR
constexpr TColor HighlightText = 0xFFFFFF;
constexpr TColor Frame = 0xA0A0A0;

// Draws a border one pixel thick just inside the rectangle; Right and Bottom are exclusive. It
// leaves the brush in AColor, so callers set the brush again before filling.
void FrameRect(TCanvas& ACanvas, const TRect& ARect, TColor AColor) {
  ACanvas.Brush.Style = bsSolid;
  ACanvas.Brush.Color = AColor;
  ACanvas.FillRect({ARect.Left, ARect.Top, ARect.Right, ARect.Top + 1});
  ACanvas.FillRect({ARect.Left, ARect.Bottom - 1, ARect.Right, ARect.Bottom});
  ACanvas.FillRect({ARect.Left, ARect.Top, ARect.Left + 1, ARect.Bottom});
  ACanvas.FillRect({ARect.Right - 1, ARect.Top, ARect.Right, ARect.Bottom});
}

// Text wider than the rectangle sticks out equally on both sides: 60 pixels in 50 start at -5. The
// font colour and alignment stay changed on the canvas.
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
  // Lowered and raised bevels get the same plain frame.
  if (BevelOuter != bvNone) FrameRect(Canvas(), ClientRect(), Frame);
  CentredText(Canvas(), ClientRect(), Caption, 0);
}

// --- TListBox ---

TListBox::TListBox(TComponent* AOwner) : TCustomControl(AOwner) {
  TabStop = true;
  Color = 0xFFFFFF;
}

// Selects an item, or none with -1. An index out of range or equal to the current one is ignored.
// OnClickItem is not raised here, so selecting by key or from code stays silent.
void TListBox::SetItemIndex(int32_t AIndex) {
  if (AIndex < -1 || AIndex >= static_cast<int32_t>(Items.size()) || AIndex == FItemIndex) return;
  FItemIndex = AIndex;
  if (AIndex >= 0) MakeVisible(AIndex);
  Invalidate();
}

// Counts whole rows: a height of 100 with rows of 16 gives 6. The inner maximum keeps a zero row
// height from dividing by zero, the outer one lets paging always move.
int32_t TListBox::VisibleCount() const { return std::max(1, ClientHeight() / std::max(1, ItemHeight)); }

void TListBox::SetTopIndex(int32_t AIndex) {
  // The last page stays full: 20 items with 6 visible stop at top index 14, and a list shorter
  // than its box stays at 0.
  const int32_t last = std::max(0, static_cast<int32_t>(Items.size()) - VisibleCount());
  AIndex = std::clamp(AIndex, 0, last);
  if (AIndex == FTopIndex) return;
  FTopIndex = AIndex;
  Invalidate();
}

// Scrolls no further than needed. With 6 rows visible from 0, item 9 gives 9 - 6 + 1 = 4, so rows
// 4 to 9 show.
void TListBox::MakeVisible(int32_t AIndex) {
  if (AIndex < FTopIndex) SetTopIndex(AIndex);
  else if (AIndex >= FTopIndex + VisibleCount()) SetTopIndex(AIndex - VisibleCount() + 1);
}

int32_t TListBox::ItemAtPos(TPoint APoint) const {
  if (!ClientRect().Contains(APoint)) return -1;
  // A row cut off at the bottom edge counts too, as Paint draws it. Below the last item the result
  // is -1.
  const int64_t index = FTopIndex + APoint.Y / std::max(1, ItemHeight);
  return index < static_cast<int64_t>(Items.size()) ? static_cast<int32_t>(index) : -1;
}

TRect TListBox::ItemRect(int32_t AIndex) const {
  // Not clamped: rows above the top index get negative coordinates.
  const int32_t top = (AIndex - FTopIndex) * ItemHeight;
  return {0, top, ClientWidth(), top + ItemHeight};
}

// Asks for the arrow keys, which would otherwise move the focus between controls.
uint32_t TListBox::GetDialogCode(uint16_t) { return DLGC_WANTARROWS; }

void TListBox::MouseDown(TMouseButton AButton, TShiftState, int32_t AX, int32_t AY) {
  if (AButton != mbLeft) return;
  const int32_t index = ItemAtPos({AX, AY});
  if (index < 0) return;
  SetItemIndex(index);
  // Raised for a click on the item already selected as well, although SetItemIndex did nothing;
  // the combo box needs that to close its list.
  if (OnClickItem) OnClickItem(this);
}

void TListBox::DblClick() {
  if (FItemIndex >= 0 && OnDblClickItem) OnDblClickItem(this);
}

void TListBox::KeyDown(uint16_t& AKey, TShiftState) {
  if (Items.empty()) return;
  const auto count = static_cast<int32_t>(Items.size());
  // With nothing selected this is -1, so Up and Down both lead to the first item.
  int32_t index = FItemIndex;
  switch (AKey) {
    case VK_UP: index = std::max(0, index - 1); break;
    case VK_DOWN: index = std::min(count - 1, index + 1); break;
    case VK_PRIOR: index = std::max(0, index - VisibleCount()); break;
    // Counting from at least 0 makes a page down without a selection the same as one from the
    // first row: with 6 visible both give 6.
    case VK_NEXT: index = std::min(count - 1, std::max(0, index) + VisibleCount()); break;
    case VK_HOME: index = 0; break;
    case VK_END: index = count - 1; break;
    default: return;
  }
  SetItemIndex(index);
  // Used up even at the ends of the list, so a further arrow press does not wander off to the
  // form.
  AKey = 0;
}

bool TListBox::DoMouseWheel(TShiftState, int32_t ADelta, TPoint) {
  // A wheel notch is 120 and moves three rows; turning it down gives -120 and so adds 3. Smaller
  // deltas divide to 0.
  SetTopIndex(FTopIndex - ADelta / 120 * 3);
  return true;
}

void TListBox::Paint() {
  TCanvas& canvas = Canvas();
  canvas.Brush.Style = bsSolid;
  canvas.Brush.Color = Color;
  canvas.FillRect(ClientRect());
  const auto count = static_cast<int32_t>(Items.size());
  // Runs on while a row's top is still inside, so a partly visible last row is drawn.
  for (int32_t i = FTopIndex; i < count && (i - FTopIndex) * ItemHeight < ClientHeight(); ++i) {
    const TRect rect = ItemRect(i);
    uint32_t state = 0;
    if (i == FItemIndex) state |= odSelected;
    if (i == FItemIndex && Focused()) state |= odFocused;
    // A handler takes over the whole row, the selected background included.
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
    // The form's own colour serves as the border: Resize leaves one pixel of it showing around the
    // list.
    Color = Frame;
    FList = new TListBox(this);
    FList->SetParent(this);
    // The list takes no focus; its keys come through the form.
    FList->TabStop = false;
    FList->OnClickItem = [this](TComponent*) { FBox->Choose(FList->ItemIndex()); };
  }
  TListBox* List() const noexcept { return FList; }

  // Keys the form hands over while the list shows.
  void KeyDown(uint16_t& AKey, TShiftState AShift) override {
    if (AKey == VK_RETURN) {
      // With nothing highlighted this is -1, and Choose then just closes the list.
      FBox->Choose(FList->ItemIndex());
      AKey = 0;
    } else if (AKey == VK_ESCAPE || (AKey == VK_UP && (AShift & ssAlt)) || AKey == VK_TAB) {
      Hide();
      // Tab keeps its value, so the focus still moves on once the list has closed.
      if (AKey != VK_TAB) AKey = 0;
    } else {
      // The list moves its highlight without raising OnClickItem, so the box keeps its text until
      // Enter or a click.
      FList->KeyDown(AKey, AShift);
    }
  }
  void KeyPress(char16_t& AKey) override {
    if (AKey == u'\r' || AKey == u'\x1B') AKey = 0;  // already handled as keys
  }

 protected:
  void Resize() override {
    TForm::Resize();
    // The list is null until the constructor has made it.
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

// Callers set the text and the index first, so a handler sees both in step. The handler comes last
// because it may destroy the box.
void TComboBox::Changed() {
  Invalidate();
  if (OnChange) OnChange(this);
}

void TComboBox::SetText(std::u16string_view AText) {
  if (AText == FText) return;
  FText = AText;
  // The index follows the text by exact comparison. Of equal items the first wins, and text that
  // is not in the list gives -1.
  const auto it = std::find(Items.begin(), Items.end(), FText);
  FItemIndex = it == Items.end() ? -1 : static_cast<int32_t>(it - Items.begin());
  Changed();
}

void TComboBox::SetItemIndex(int32_t AIndex) {
  // Typed text that matches no item already has index -1, so setting -1 leaves that text in place.
  if (AIndex < -1 || AIndex >= static_cast<int32_t>(Items.size()) || AIndex == FItemIndex) return;
  FItemIndex = AIndex;
  FText = AIndex >= 0 ? Items[static_cast<size_t>(AIndex)] : std::u16string();
  Changed();
}

TForm* TComboBox::DropDownForm() const noexcept { return FDropDown; }

TListBox* TComboBox::DropDownList() const noexcept { return FDropDown ? FDropDown->List() : nullptr; }

// Asks the window instead of keeping a flag, since the list form also hides itself, on Escape for
// instance.
bool TComboBox::DroppedDown() const { return FDropDown && FDropDown->Window() && FDropDown->Window()->Visible(); }

void TComboBox::SetDroppedDown(bool ADropped) {
  if (ADropped == DroppedDown()) return;
  if (!ADropped) {
    FDropDown->Hide();
    return;
  }
  TForm* form = ParentForm();
  if (!form || !Showing() || Items.empty()) return;
  // Raised before the items are copied, so a handler can refresh them. An empty list has already
  // returned above and raises nothing.
  if (OnDropDown) OnDropDown(this);
  if (!FDropDown) FDropDown = new TComboDropDown(this);
  FDropDown->SetPopupParent(form, this);
  TListBox* list = FDropDown->List();
  list->Canvas().Font = Canvas().Font;
  list->ItemHeight = std::max(MulDiv(16, CurrentPPI(), 96), list->Canvas().TextHeight(u"Mg") + 2);
  list->Items = Items;
  list->SetTopIndex(0);
  // SetItemIndex ignores an index it already has; passing through -1 makes the next call select
  // afresh and bring the item into view.
  list->SetItemIndex(-1);
  list->SetItemIndex(FItemIndex);
  const int32_t rows = std::clamp(static_cast<int32_t>(Items.size()), 1, std::max(1, DropDownCount));
  const TPoint at = ClientToScreen({0, Height()});
  // The 2 extra pixels are the border: 30 items with a DropDownCount of 8 and rows of 18 make 8 *
  // 18 + 2 = 146.
  FDropDown->SetFormBounds(at.X, at.Y, std::max(Width(), 40), rows * list->ItemHeight + 2);
  FDropDown->ShowNoActivate();
  Invalidate();
}

void TComboBox::Choose(int32_t AIndex) {
  // The list goes before any handler runs, and also when the index is not valid.
  if (FDropDown) FDropDown->Hide();
  if (AIndex < 0 || AIndex >= static_cast<int32_t>(Items.size())) return;
  auto alive = AliveToken();
  SetItemIndex(AIndex);
  // OnChange may have destroyed the box, so the token is asked before any member is touched.
  // Picking the current item again raises OnSelect but not OnChange.
  if (*alive && OnSelect) OnSelect(this);
}

void TComboBox::MouseDown(TMouseButton AButton, TShiftState, int32_t, int32_t) {
  if (AButton != mbLeft || !Enabled) return;
  SetDroppedDown(!DroppedDown());
}

void TComboBox::VisibleChanged() {
  // The list is a window of its own and would stay on the screen without its box.
  if (!Showing()) SetDroppedDown(false);
}

void TComboBox::DoExit() {
  // Losing the focus closes the list, whose keys come by way of the form.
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
  // With the list closed the arrows change the value at once, raising OnChange. From -1 both lead
  // to item 0.
  if (AKey == VK_UP) SetItemIndex(std::max(0, FItemIndex - 1));
  else if (AKey == VK_DOWN) SetItemIndex(std::min(static_cast<int32_t>(Items.size()) - 1, FItemIndex + 1));
  else return;
  AKey = 0;
}

// There is no caret here: typing appends and Backspace takes from the end. SetText then looks for
// a matching item.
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
  // A triangle pointing down. In a box 24 high the half width is 4, so its top edge lies at y 10
  // and its tip at y 14.
  const TPoint arrow[] = {{cx - s, cy - s / 2}, {cx + s, cy - s / 2}, {cx, cy + s / 2}};
  canvas.Brush.Color = 0x606060;
  canvas.Pen.Style = psClear;
  canvas.Polygon(arrow);
  // Set back for later drawing, since the arrow was filled without an outline.
  canvas.Pen.Style = psSolid;
}

// --- TSpeedButton ---

TSpeedButton::TSpeedButton(TComponent* AOwner) : TControl(AOwner) { ControlStyle = csCaptureMouse; }

// Buttons with the same parent and the same non-zero GroupIndex exclude each other; pressing one
// releases the others.
void TSpeedButton::SetDown(bool ADown) {
  if (ADown == FDown) return;
  if (!ADown && GroupIndex != 0 && !AllowAllUp) return;  // one of the group stays down
  FDown = ADown;
  if (FDown && GroupIndex != 0 && Parent()) {
    for (int32_t i = 0; i < Parent()->ControlCount(); ++i) {
      auto* other = dynamic_cast<TSpeedButton*>(Parent()->Controls(i));
      if (other && other != this && other->GroupIndex == GroupIndex && other->FDown) {
        // Written directly, because SetDown(false) would refuse to release a button when its
        // AllowAllUp is off.
        other->FDown = false;
        other->Invalidate();
      }
    }
  }
  Invalidate();
}

// Outside a group the button never latches. In a group it toggles with AllowAllUp and otherwise
// stays down; OnClick follows even when nothing changed.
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
  // The mouse is captured from the press on, so the release may come from outside; moving off the
  // button before letting go cancels the click.
  if (ClientRect().Contains({AX, AY})) Click();
}

void TSpeedButton::Paint() {
  TCanvas& canvas = Canvas();
  const bool sunk = FDown || FPressed;
  canvas.Brush.Style = bsSolid;
  canvas.Brush.Color = sunk ? 0xE0C8A8 : Color;
  canvas.FillRect(ClientRect());
  // A flat button gets its frame only while pressed or down.
  if (!Flat || sunk) FrameRect(canvas, ClientRect(), sunk ? Highlight : Frame);
  CentredText(canvas, ClientRect(), Caption, Enabled ? 0 : 0x808080);
}

}  // namespace Vcl

namespace Vcl {

namespace {

// The canvas set up with the control's font at its resolution.
TCanvas& FontCanvas(TControl& AControl) {
  TCanvas& canvas = AControl.Canvas();
  canvas.Font = AControl.EffectiveFont();
  // Must follow the line above, since assigning the font replaces its resolution as well.
  canvas.Font.PixelsPerInch = AControl.CurrentPPI();
  canvas.TextAlign = TA_LEFT | TA_TOP;
  return canvas;
}

bool IsHighSurrogate(char16_t AUnit) { return AUnit >= 0xD800 && AUnit <= 0xDBFF; }
bool IsLowSurrogate(char16_t AUnit) { return AUnit >= 0xDC00 && AUnit <= 0xDFFF; }

// Steps over one character, taking a surrogate pair as a whole: for D83D DE00 the step from 0
// gives 2. Half a pair counts as one unit. At the end it keeps returning the size, so a loop needs
// its own way out.
size_t NextIndex(std::u16string_view AText, size_t AAt) {
  if (AAt >= AText.size()) return AText.size();
  if (IsHighSurrogate(AText[AAt]) && AAt + 1 < AText.size() && IsLowSurrogate(AText[AAt + 1])) return AAt + 2;
  return AAt + 1;
}

// The mirror of NextIndex: from behind a pair it goes back by two, and at 0 it stays.
size_t PrevIndex(std::u16string_view AText, size_t AAt) {
  if (AAt == 0) return 0;
  if (AAt >= 2 && IsLowSurrogate(AText[AAt - 1]) && IsHighSurrogate(AText[AAt - 2])) return AAt - 2;
  return AAt - 1;
}

// In ASCII letters, digits and the underscore count. Above it every unit does, surrogates
// included, except the ideographic and the no-break space.
bool IsWordChar(char16_t AChar) {
  if (AChar <= u' ') return false;
  if (AChar < 0x80)
    return (AChar >= u'0' && AChar <= u'9') || (AChar >= u'A' && AChar <= u'Z') || (AChar >= u'a' && AChar <= u'z') ||
           AChar == u'_';
  return AChar != 0x3000 && AChar != 0x00A0;
}

// Turns CR LF and a lone CR into one line feed, so "a\r\nb\rc" becomes "a\nb\nc". The editors rely
// on this: their line searches look for line feeds alone.
std::u16string NormaliseBreaks(std::u16string_view AText) {
  std::u16string out;
  out.reserve(AText.size());
  for (size_t i = 0; i < AText.size(); ++i) {
    if (AText[i] == u'\r') {
      out += u'\n';
      if (i + 1 < AText.size() && AText[i + 1] == u'\n') ++i;
    } else {
      out += AText[i];
    }
  }
  return out;
}

// At least 1, because row calculations divide by it.
int32_t LineHeightOf(TCanvas& ACanvas) { return std::max(1, ACanvas.TextHeight(u"Mg")); }

}  // namespace

// Splits the text into ranges from Start up to but not including End, leaving out the line feeds.
// The result has at least one line: empty text gives one empty range, and a closing feed gives an
// empty last line for the caret. With 10 pixels a character and a width of 60, "one two three"
// wraps to 0-4, 4-8 and 8-13.
std::vector<TTextLine> WrapTextLines(TCanvas& ACanvas, std::u16string_view AText, int32_t AWidth, bool AWrap) {
  std::vector<TTextLine> lines;
  size_t start = 0;
  while (true) {
    const size_t feed = AText.find(u'\n', start);
    const size_t end = feed == std::u16string_view::npos ? AText.size() : feed;
    size_t pos = start;
    if (!AWrap || pos == end) {
      lines.push_back({pos, end});
    } else {
      while (pos < end) {
        // fit is the end of what goes on this line so far; lastBreak is the last place where a
        // word may start.
        size_t fit = pos, lastBreak = 0;
        while (fit < end) {
          const size_t next = NextIndex(AText, fit);
          // Spaces may hang past the edge; anything else must fit, but a line holds one character.
          if (fit > pos && AText[fit] != u' ' && ACanvas.TextWidth(AText.substr(pos, next - pos)) > AWidth) break;
          fit = next;
          // Recorded after the last space of a run, so the spaces hang at the end of this line and
          // the next starts with a word.
          if (AText[fit - 1] == u' ' && (fit == end || AText[fit] != u' ')) lastBreak = fit;
        }
        // All of the rest if it fits, else the last break, else the middle of a word. The first
        // character is always taken, so cut lies beyond pos and the loop ends.
        const size_t cut = fit == end ? end : lastBreak > pos ? lastBreak : fit;
        lines.push_back({pos, cut});
        pos = cut;
      }
    }
    if (feed == std::u16string_view::npos) break;
    start = feed + 1;
  }
  return lines;
}

// --- TLabel ---

TLabel::TLabel(TComponent* AOwner) : TControl(AOwner) { SetBounds(0, 0, 65, 17); }

void TLabel::SetCaption(std::u16string_view ACaption) {
  if (ACaption == FCaption) return;
  FCaption = ACaption;
  if (AutoSize) AdjustBounds();
  Invalidate();
}

// With WordWrap the width is given and the height follows from the lines; without it the width
// becomes that of the widest line.
void TLabel::AdjustBounds() {
  TCanvas& canvas = FontCanvas(*this);
  const std::vector<TTextLine> lines = WrapTextLines(canvas, FCaption, std::max(1, Width()), WordWrap);
  const int32_t height = static_cast<int32_t>(lines.size()) * LineHeightOf(canvas);
  if (WordWrap) {
    SetBounds(Left(), Top(), Width(), height);
    return;
  }
  int32_t width = 0;
  for (const TTextLine& line : lines)
    width = std::max(width, canvas.TextWidth(std::u16string_view(FCaption).substr(line.Start, line.End - line.Start)));
  SetBounds(Left(), Top(), width, height);
}

void TLabel::Paint() {
  TCanvas& canvas = FontCanvas(*this);
  if (!Transparent) {
    canvas.Brush.Style = bsSolid;
    canvas.Brush.Color = Color;
    canvas.FillRect(ClientRect());
  }
  canvas.Font.Color = EnabledInTree() ? canvas.Font.Color : clGrayText;
  const std::vector<TTextLine> lines = WrapTextLines(canvas, FCaption, std::max(1, Width()), WordWrap);
  const int32_t lineHeight = LineHeightOf(canvas);
  const int32_t total = static_cast<int32_t>(lines.size()) * lineHeight;
  // Text taller than the label starts above it when centred or at the bottom: 60 in a height of
  // 40, centred, gives -10.
  int32_t y = Layout == tlTop ? 0 : Layout == tlCenter ? (Height() - total) / 2 : Height() - total;
  TAlignment alignment = Alignment;
  // Right-to-left controls swap left and right; centred text stays put.
  if (UseRightToLeftAlignment() && alignment != taCenter)
    alignment = alignment == taLeftJustify ? taRightJustify : taLeftJustify;
  if (UseRightToLeftReading()) canvas.TextAlign |= TA_RTLREADING;
  for (const TTextLine& line : lines) {
    std::u16string text(std::u16string_view(FCaption).substr(line.Start, line.End - line.Start));
    // Each line is shortened by itself, a whole character at a time, until it fits with the
    // ellipsis. In a very narrow label the ellipsis alone is left.
    if (EllipsisPosition == epEndEllipsis && canvas.TextWidth(text) > Width()) {
      while (!text.empty() && canvas.TextWidth(text + u"\u2026") > Width()) text.resize(PrevIndex(text, text.size()));
      text += u"\u2026";
    }
    const int32_t width = canvas.TextWidth(text);
    const int32_t x = alignment == taLeftJustify ? 0 : alignment == taCenter ? (Width() - width) / 2 : Width() - width;
    canvas.TextOut(x, y, text);
    y += lineHeight;
  }
}

// --- TButton ---

TButton::TButton(TComponent* AOwner) : TCustomControl(AOwner) {
  TabStop = true;
  ControlStyle = csCaptureMouse;
  Color = clBtnFace;
  SetBounds(0, 0, 75, 25);
}

// The form gets its result before the handler runs, so OnClick can still change it.
void TButton::Click() {
  if (ModalResult != 0)
    if (TForm* form = ParentForm()) form->SetModalResult(ModalResult);
  if (OnClick) OnClick(this);
}

// Lets a button answer Enter and Escape: Enter goes to the default or the focused button, Escape
// to the cancel button. Shift does not matter, but Ctrl or Alt rules it out. True tells the caller
// that the key is spent.
bool TButton::DialogKey(uint16_t AKey, TShiftState AShift) {
  if (!Showing() || !EnabledInTree() || (AShift & (ssCtrl | ssAlt))) return false;
  if ((AKey == VK_RETURN && (Default || Focused())) || (AKey == VK_ESCAPE && Cancel)) {
    Click();
    return true;
  }
  return false;
}

void TButton::MouseDown(TMouseButton AButton, TShiftState, int32_t, int32_t) {
  if (AButton != mbLeft || !EnabledInTree()) return;
  SetFocus();
  FPressed = true;
  Invalidate();
}

void TButton::MouseUp(TMouseButton AButton, TShiftState, int32_t AX, int32_t AY) {
  if (AButton != mbLeft || !FPressed) return;
  // Cleared before Click, so the button is already up while the handler runs.
  FPressed = false;
  Invalidate();
  // Asked again, because the button may have been disabled while it was held.
  if (ClientRect().Contains({AX, AY}) && EnabledInTree()) Click();
}

void TButton::KeyDown(uint16_t& AKey, TShiftState AShift) {
  // Space clicks as the key goes down; Enter is dealt with in DialogKey.
  if (AKey == VK_SPACE && !(AShift & (ssCtrl | ssAlt))) {
    AKey = 0;
    Click();
  }
}

void TButton::Paint() {
  TCanvas& canvas = FontCanvas(*this);
  const bool enabled = EnabledInTree();
  canvas.Brush.Style = bsSolid;
  canvas.Brush.Color = !enabled ? 0xCCCCCC : FPressed ? 0xF7E4CC : 0xE1E1E1;
  canvas.FillRect(ClientRect());
  // The default button keeps its coloured frame without the focus; with the focus a second frame
  // inside makes it two pixels thick.
  const bool marked = enabled && (Focused() || Default || FPressed);
  FrameRect(canvas, ClientRect(), marked ? clHighlight : 0xADADAD);
  if (marked && Focused()) FrameRect(canvas, {1, 1, Width() - 1, Height() - 1}, clHighlight);
  CentredText(canvas, ClientRect(), Caption, enabled ? canvas.Font.Color : clGrayText);
}

// --- TCustomEdit ---

TCustomEdit::TCustomEdit(TComponent* AOwner) : TCustomControl(AOwner) {
  TabStop = true;
  // Capturing the mouse keeps a selection drag going outside the control.
  ControlStyle = csCaptureMouse | csDoubleClicks;
  Color = clWindow;
  Cursor = crIBeam;
}

// Replaces the whole text from code. ReadOnly and MaxLength are not applied, the caret goes to the
// end and the undo step is dropped. Setting the same text again raises no OnChange and keeps the
// undo step.
void TCustomEdit::SetText(std::u16string_view AText) {
  std::u16string text = NormaliseBreaks(AText);
  FPreEdit.clear();
  if (text == FText) {
    FCaret = FAnchor = FText.size();
    return;
  }
  FText = std::move(text);
  FCaret = FAnchor = FText.size();
  FHasUndo = false;
  ScrollToCaret();
  Invalidate();
  if (OnChange) OnChange(this);
}

// The caret is the moving end of the selection and the anchor the fixed one, in either order;
// equal values mean no selection.
std::u16string TCustomEdit::SelText() const { return FText.substr(std::min(FCaret, FAnchor), SelLength()); }

// Negative values count as 0 and the end stops at the text: in 5 characters a start of 3 with
// length 10 selects 3 to 5.
void TCustomEdit::SetSelection(int32_t AStart, int32_t ALength) {
  const size_t start = std::min(FText.size(), static_cast<size_t>(std::max(0, AStart)));
  const size_t end = std::min(FText.size(), start + static_cast<size_t>(std::max(0, ALength)));
  FAnchor = start;
  FCaret = end;
  ScrollToCaret();
  Invalidate();
}

// Unlike SetSelection this does not scroll, so the view stays where it is.
void TCustomEdit::SelectAll() {
  FAnchor = 0;
  FCaret = FText.size();
  Invalidate();
}

// The editing keys, cut and paste end up here, which is where the length limit and the undo step
// are kept. It does not ask ReadOnly; those callers do that first.
void TCustomEdit::Replace(size_t AStart, size_t AEnd, std::u16string_view AText) {
  std::u16string insert(AText);
  if (MaxLength > 0) {
    // Room is what the limit leaves once the replaced part is gone: with MaxLength 10, 9
    // characters and 2 of them replaced, 7 remain and 3 may come in.
    const size_t room = static_cast<size_t>(MaxLength) > FText.size() - (AEnd - AStart)
                            ? static_cast<size_t>(MaxLength) - (FText.size() - (AEnd - AStart))
                            : 0;
    // If the cut would leave the first half of a surrogate pair at the end, that half goes too.
    if (insert.size() > room) insert.resize(room > 0 && IsHighSurrogate(insert[room - 1]) ? room - 1 : room);
  }
  // Nothing to remove and nothing to insert: neither the undo step nor OnChange is touched.
  if (AStart == AEnd && insert.empty()) return;
  // One step is kept; each edit overwrites the one before.
  FUndoText = FText;
  FUndoCaret = FCaret;
  FHasUndo = true;
  FText.replace(AStart, AEnd - AStart, insert);
  FCaret = FAnchor = AStart + insert.size();
  ScrollToCaret();
  Invalidate();
  if (OnChange) OnChange(this);
}

void TCustomEdit::SetSelText(std::u16string_view AText) {
  Replace(std::min(FCaret, FAnchor), std::max(FCaret, FAnchor), NormaliseBreaks(AText));
}

// Extending leaves the anchor where it was and so selects; otherwise the anchor follows the caret.
void TCustomEdit::MoveCaret(size_t ATo, bool AExtend) {
  FCaret = std::min(ATo, FText.size());
  if (!AExtend) FAnchor = FCaret;
  ScrollToCaret();
  Invalidate();
}

// Goes back over the gap and then over the word. In "foo bar" 7 leads to 4, and 4 leads to 0.
size_t TCustomEdit::WordStart(size_t AFrom) const {
  size_t at = AFrom;
  while (at > 0 && !IsWordChar(FText[at - 1])) --at;
  while (at > 0 && IsWordChar(FText[at - 1])) --at;
  return at;
}

// Goes over the rest of the word and the gap behind it, to the start of the next word: in "foo
// bar" 0 leads to 4.
size_t TCustomEdit::WordEnd(size_t AFrom) const {
  size_t at = AFrom;
  while (at < FText.size() && IsWordChar(FText[at])) ++at;
  while (at < FText.size() && !IsWordChar(FText[at])) ++at;
  return at;
}

size_t TCustomEdit::LineStart(size_t AFrom) const {
  // Searches from the character before, so a position just behind a line feed is a line start
  // itself; 0 has no character before it. Wrapped lines do not count here, only line feeds.
  const size_t feed = AFrom == 0 ? std::u16string::npos : FText.rfind(u'\n', AFrom - 1);
  return feed == std::u16string::npos ? 0 : feed + 1;
}

size_t TCustomEdit::LineEnd(size_t AFrom) const {
  const size_t feed = FText.find(u'\n', AFrom);
  return feed == std::u16string::npos ? FText.size() : feed;
}

// The text to paint: the composition in progress is inserted at the caret for display, while FText
// stays without it.
std::u16string TCustomEdit::DisplayText(size_t& APreEditStart) const {
  APreEditStart = FCaret;
  if (FPreEdit.empty()) return FText;
  std::u16string text = FText;
  text.insert(FCaret, FPreEdit);
  return text;
}

void TCustomEdit::CopyToClipboard() {
  // An empty selection leaves the clipboard as it is.
  if (SelLength() > 0) Quadrivon::Platform::Clipboard().SetText(SelText());
}

void TCustomEdit::CutToClipboard() {
  if (ReadOnly || SelLength() == 0) return;
  CopyToClipboard();
  SetSelText(u"");
}

void TCustomEdit::PasteFromClipboard() {
  std::u16string text;
  if (ReadOnly || !Quadrivon::Platform::Clipboard().TryGetText(text)) return;
  text = NormaliseBreaks(text);
  for (char16_t c : text)
    if (c != u'\n' && c != u'\t' && !AcceptsChar(c)) return;  // NumbersOnly refuses the whole paste
  // An editor that refuses Enter keeps its text on one line, so "a\nb" goes in as "a b".
  if (!AcceptsChar(u'\r')) std::replace(text.begin(), text.end(), u'\n', u' ');
  SetSelText(text);
}

void TCustomEdit::Undo() {
  if (!FHasUndo || ReadOnly) return;
  // Swapping keeps the undone text, so a second Undo brings the edit back.
  std::swap(FText, FUndoText);
  // The stored caret belongs to the other text and is limited to this one's length.
  FCaret = FAnchor = std::min(FUndoCaret, FText.size());
  FUndoCaret = FCaret;
  ScrollToCaret();
  Invalidate();
  if (OnChange) OnChange(this);
}

// Refuses control characters and Delete; the descendants narrow or widen this.
bool TCustomEdit::AcceptsChar(char16_t AChar) const { return AChar >= u' ' && AChar != 0x7F; }

uint32_t TCustomEdit::GetDialogCode(uint16_t) { return DLGC_WANTARROWS | DLGC_WANTCHARS; }

void TCustomEdit::KeyDown(uint16_t& AKey, TShiftState AShift) {
  const bool shift = AShift & ssShift, ctrl = AShift & ssCtrl;
  if (ctrl && !shift) {
    switch (AKey) {
      case 'A':
        SelectAll();
        AKey = 0;
        return;
      case 'C':
        CopyToClipboard();
        AKey = 0;
        return;
      case 'X':
        CutToClipboard();
        AKey = 0;
        return;
      case 'V':
        PasteFromClipboard();
        AKey = 0;
        return;
      case 'Z':
        Undo();
        AKey = 0;
        return;
      default: break;
    }
  }
  // The older key pair: Ctrl+Insert copies and Shift+Insert pastes. Shift+Delete below cuts.
  if (AKey == VK_INSERT && (ctrl || shift)) {
    if (ctrl) CopyToClipboard();
    else PasteFromClipboard();
    AKey = 0;
    return;
  }
  const size_t selStart = std::min(FCaret, FAnchor), selEnd = std::max(FCaret, FAnchor);
  switch (AKey) {
    case VK_LEFT:
      // A plain arrow with a selection goes to its edge instead of stepping: from 2 to 5 selected,
      // Left leads to 2 and Right to 5.
      if (!shift && selStart != selEnd) MoveCaret(selStart, false);
      else MoveCaret(ctrl ? WordStart(FCaret) : PrevIndex(FText, FCaret), shift);
      break;
    case VK_RIGHT:
      if (!shift && selStart != selEnd) MoveCaret(selEnd, false);
      else MoveCaret(ctrl ? WordEnd(FCaret) : NextIndex(FText, FCaret), shift);
      break;
    case VK_HOME: MoveCaret(ctrl ? 0 : LineStart(FCaret), shift); break;
    case VK_END: MoveCaret(ctrl ? FText.size() : LineEnd(FCaret), shift); break;
    case VK_UP: MoveCaret(CaretVertical(FCaret, -1), shift); break;
    case VK_DOWN: MoveCaret(CaretVertical(FCaret, 1), shift); break;
    // A page is a fixed ten lines, whatever the height of the control.
    case VK_PRIOR: MoveCaret(CaretVertical(FCaret, -10), shift); break;
    case VK_NEXT: MoveCaret(CaretVertical(FCaret, 10), shift); break;
    case VK_DELETE:
      // The key still counts as used when the text is read-only.
      if (ReadOnly) break;
      if (shift && selStart != selEnd) CutToClipboard();
      else if (selStart != selEnd) Replace(selStart, selEnd, u"");
      else if (FCaret < FText.size()) Replace(FCaret, ctrl ? WordEnd(FCaret) : NextIndex(FText, FCaret), u"");
      break;
    // Keys not handled keep their value and go on to the form.
    default: return;
  }
  AKey = 0;
}

void TCustomEdit::KeyPress(char16_t& AKey) {
  const char16_t key = AKey;
  if (key == u'\b') {
    AKey = 0;
    if (ReadOnly) return;
    const size_t selStart = std::min(FCaret, FAnchor), selEnd = std::max(FCaret, FAnchor);
    if (selStart != selEnd) Replace(selStart, selEnd, u"");
    else if (FCaret > 0) Replace(PrevIndex(FText, FCaret), FCaret, u"");
    return;
  }
  // A refused character keeps its value, so the form can still make use of it.
  if (ReadOnly || !AcceptsChar(key)) return;
  AKey = 0;
  // Enter arrives as a carriage return but is stored as a line feed, like all breaks in the text.
  SetSelText(std::u16string(1, key == u'\r' ? u'\n' : key));
}

void TCustomEdit::MouseDown(TMouseButton AButton, TShiftState AShift, int32_t AX, int32_t AY) {
  // The second press of a double click is left to DblClick; moving the caret here would work
  // against its word selection.
  if (AButton != mbLeft || (AShift & ssDouble)) return;
  SetFocus();
  MoveCaret(IndexAtPos(AX, AY), (AShift & ssShift) != 0);
  FSelecting = true;
}

void TCustomEdit::MouseMove(TShiftState, int32_t AX, int32_t AY) {
  if (FSelecting) MoveCaret(IndexAtPos(AX, AY), true);
}

void TCustomEdit::MouseUp(TMouseButton AButton, TShiftState, int32_t, int32_t) {
  if (AButton == mbLeft) FSelecting = false;
}

// Selects the word around the caret, which the first press has placed. Between characters that are
// not word characters the selection is empty.
void TCustomEdit::DblClick() {
  size_t start = FCaret, end = FCaret;
  while (start > 0 && IsWordChar(FText[start - 1])) --start;
  while (end < FText.size() && IsWordChar(FText[end])) ++end;
  FAnchor = start;
  FCaret = end;
  // Otherwise a small movement before the release would change the word selection.
  FSelecting = false;
  Invalidate();
}

// Takes the text an input method is composing. It is shown but not part of FText, so there is no
// OnChange and no undo step; an empty text removes it.
void TCustomEdit::PreEditChanged(const std::u16string& AText, int32_t) {
  if (ReadOnly) return;
  FPreEdit = AText;
  Invalidate();
}

void TCustomEdit::PaintFrame() {
  TCanvas& canvas = Canvas();
  canvas.Brush.Style = bsSolid;
  canvas.Brush.Color = EnabledInTree() ? Color : clBtnFace;
  canvas.FillRect(ClientRect());
  FrameRect(canvas, ClientRect(), Focused() ? clHighlight : Frame);
}

// --- TEdit ---

TEdit::TEdit(TComponent* AOwner) : TCustomEdit(AOwner) { SetBounds(0, 0, 121, 23); }

bool TEdit::AcceptsChar(char16_t AChar) const {
  // Digits alone pass, neither sign nor decimal point. Typing and pasting ask this, SetText does
  // not.
  if (NumbersOnly) return AChar >= u'0' && AChar <= u'9';
  return TCustomEdit::AcceptsChar(AChar);
}

std::u16string TEdit::Shown(std::u16string_view AText) const {
  if (PasswordChar == 0) return std::u16string(AText);
  // One mask character for each UTF-16 unit keeps the indexes of the shown and the real text
  // equal.
  return std::u16string(AText.size(), PasswordChar);
}

// Finds the character boundary nearest to the pointer, allowing for the 3 pixel inset and the
// scroll offset. With characters 10 wide and no scrolling, 17 becomes 14, which lies 4 from the
// first boundary and 6 from the second, so the result is 1. A tie goes to the left one.
size_t TEdit::IndexAtPos(int32_t AX, int32_t) {
  TCanvas& canvas = FontCanvas(*this);
  const int32_t x = AX - 3 + FScrollX;
  size_t best = 0;
  int32_t bestDistance = std::abs(x);
  for (size_t i = NextIndex(FText, 0); i <= FText.size(); i = NextIndex(FText, i)) {
    const int32_t distance = std::abs(canvas.TextWidth(Shown(std::u16string_view(FText).substr(0, i))) - x);
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
    // NextIndex stays at the end of the text, so the loop must stop itself.
    if (i == FText.size()) break;
  }
  return best;
}

void TEdit::ScrollToCaret() {
  TCanvas& canvas = FontCanvas(*this);
  // Three pixels at each side are not text area. For a width of 121 the view is 115, and a caret
  // at 200 scrolls to 200 - 115 + 1 = 86, which puts it in the last visible column.
  const int32_t view = std::max(1, Width() - 6);
  const int32_t caretX = canvas.TextWidth(Shown(std::u16string_view(FText).substr(0, FCaret)));
  if (caretX < FScrollX) FScrollX = caretX;
  else if (caretX > FScrollX + view - 1) FScrollX = caretX - view + 1;
  FScrollX = std::max(0, FScrollX);
}

void TEdit::Paint() {
  PaintFrame();
  TCanvas& canvas = FontCanvas(*this);
  size_t preEditStart = 0;
  const std::u16string text = Shown(DisplayText(preEditStart));
  const int32_t y = (Height() - LineHeightOf(canvas)) / 2;
  const int32_t x0 = 3 - FScrollX;
  canvas.IntersectClipRect(1, 1, Width() - 1, Height() - 1);
  // Measures in the displayed text, so an index behind the caret must allow for the composition.
  const auto xOf = [&](size_t AIndex) { return x0 + canvas.TextWidth(std::u16string_view(text).substr(0, AIndex)); };
  const size_t selStart = std::min(FCaret, FAnchor), selEnd = std::max(FCaret, FAnchor);
  // While text is being composed no selection is drawn, as its indexes belong to FText without the
  // inserted part.
  if (selStart != selEnd && FPreEdit.empty()) {
    canvas.Brush.Color = Focused() ? clHighlight : 0xD0D0D0;
    canvas.FillRect({xOf(selStart), y, xOf(selEnd), y + LineHeightOf(canvas)});
  }
  const TColor textColor = EnabledInTree() ? canvas.Font.Color : clGrayText;
  canvas.Font.Color = textColor;
  canvas.TextOut(x0, y, text);
  if (selStart != selEnd && FPreEdit.empty() && Focused()) {
    // The selected part again in the highlight text colour, clipped to the selection.
    canvas.SaveDC();
    canvas.IntersectClipRect(xOf(selStart), y, xOf(selEnd), y + LineHeightOf(canvas));
    canvas.Font.Color = clHighlightText;
    canvas.TextOut(x0, y, text);
    // Also takes back the narrowed clip, without which the caret below could be cut off.
    canvas.RestoreDC(-1);
  }
  if (!FPreEdit.empty()) {
    canvas.Brush.Color = textColor;
    // The text being composed is marked with a line along its bottom pixel row.
    canvas.FillRect({xOf(preEditStart), y + LineHeightOf(canvas) - 1, xOf(preEditStart + FPreEdit.size()),
                     y + LineHeightOf(canvas)});
  }
  if (Focused()) {
    const int32_t cx = xOf(FPreEdit.empty() ? FCaret : preEditStart + FPreEdit.size());
    canvas.Brush.Color = textColor;
    canvas.FillRect({cx, y, cx + 1, y + LineHeightOf(canvas)});
  }
}

// --- TMemo ---

TMemo::TMemo(TComponent* AOwner) : TCustomEdit(AOwner) { SetBounds(0, 0, 185, 89); }

// Empty text has no lines, and "a\nb\n" has two. This differs from Layout, which gives the caret a
// line even in those places.
std::vector<std::u16string> TMemo::Lines() const {
  std::vector<std::u16string> lines;
  if (FText.empty()) return lines;
  size_t start = 0;
  while (true) {
    const size_t feed = FText.find(u'\n', start);
    if (feed == std::u16string::npos) {
      lines.push_back(FText.substr(start));
      break;
    }
    lines.push_back(FText.substr(start, feed - start));
    start = feed + 1;
    if (start == FText.size()) break;  // a closing line feed starts no line
  }
  return lines;
}

// No feed follows the last line. All goes through SetText, so OnChange comes once at most and the
// undo step is lost.
void TMemo::SetLines(const std::vector<std::u16string>& ALines) {
  std::u16string text;
  for (size_t i = 0; i < ALines.size(); ++i) {
    if (i > 0) text += u'\n';
    text += ALines[i];
  }
  SetText(text);
}

// A closing line feed does not make an extra line: "a\n" plus "b" gives "a\nb".
void TMemo::AddLine(std::u16string_view ALine) {
  std::vector<std::u16string> lines = Lines();
  lines.emplace_back(ALine);
  SetLines(lines);
}

bool TMemo::AcceptsChar(char16_t AChar) const {
  if (AChar == u'\r' || AChar == u'\n') return WantReturns;
  if (AChar == u'\t') return WantTabs;
  return TCustomEdit::AcceptsChar(AChar);
}

// Enter and Tab are claimed only when the memo wants them; otherwise the form uses them for its
// default button and the focus.
uint32_t TMemo::GetDialogCode(uint16_t) {
  return DLGC_WANTARROWS | DLGC_WANTCHARS | (WantReturns ? uint32_t{DLGC_WANTRETURN} : 0u) |
         (WantTabs ? uint32_t{DLGC_WANTTAB} : 0u);
}

int32_t TMemo::LineHeight() { return LineHeightOf(FontCanvas(*this)); }

// Room for the bar is kept whenever ScrollBars asks for a vertical one, shown or not. Wrapping
// then does not depend on the bar, which itself depends on the number of wrapped lines. A width of
// 185 at 96 dots per inch leaves 185 - 6 - 8 = 171.
int32_t TMemo::TextWidthAvailable() const {
  const bool bar = ScrollBars == ssVertical || ScrollBars == ssBoth;
  return std::max(1, Width() - 6 - (bar ? MulDiv(8, CurrentPPI(), 96) : 0));
}

std::vector<TTextLine> TMemo::Layout(const std::u16string& AText) {
  return WrapTextLines(FontCanvas(*this), AText, TextWidthAvailable(), WordWrap);
}

int32_t TMemo::BarSize() const { return MulDiv(8, CurrentPPI(), 96); }

// Width of the widest line, or 0 when wrapping, as nothing then scrolls sideways. It rebuilds
// FLines on the way, so a reference into FLines must not be used after a call to it or to
// MaxLeftPos.
int32_t TMemo::ContentWidth() {
  if (WordWrap) return 0;
  FLines = Layout(FText);
  TCanvas& canvas = FontCanvas(*this);
  const std::u16string_view text(FText);
  int32_t widest = 0;
  for (const TTextLine& line : FLines)
    widest = std::max(widest, canvas.TextWidth(text.substr(line.Start, line.End - line.Start)));
  return widest;
}

// The caret after the widest line's last character needs a pixel too.
int32_t TMemo::MaxLeftPos() { return WordWrap ? 0 : std::max(0, ContentWidth() + 1 - TextWidthAvailable()); }

bool TMemo::HorzScrollBarShown() { return (ScrollBars == ssHorizontal || ScrollBars == ssBoth) && MaxLeftPos() > 0; }

bool TMemo::VertScrollBarShown() {
  if (ScrollBars != ssVertical && ScrollBars != ssBoth) return false;
  const int32_t lineHeight = LineHeight();
  // Shown when the text has more lines than fit. This may ask for the horizontal bar, whose own
  // test does not look back at this one, so the two cannot call each other in a circle.
  return lineHeight > 0 && VisualLineCount() > std::max(1, TextHeightAvailable() / lineHeight);
}

TRect TMemo::HorzThumb() {
  const int32_t bar = BarSize();
  const int32_t right = Width() - 1 - (VertScrollBarShown() ? bar : 0), track = right - 1;
  const int32_t width = TextWidthAvailable(), content = width + MaxLeftPos();
  // The thumb covers the visible share of the track but at least 8 pixels. With a track of 198,
  // 194 pixels visible and 388 in all it is 99 wide.
  const int32_t thumb = std::max(8, track * width / std::max(1, content));
  // The thumb travels the rest of the track: in that case it starts at 1 for offset 0 and at 100
  // for the largest, 194.
  const int32_t left = 1 + (track - thumb) * FLeftPos / std::max(1, content - width);
  return {left, Height() - bar, left + thumb, Height() - 2};
}

int32_t TMemo::VisibleLines() { return std::max(1, TextHeightAvailable() / std::max(1, LineHeight())); }

TRect TMemo::VertThumb(int32_t ALines) {
  const int32_t bar = BarSize(), visible = VisibleLines(), total = std::max(1, ALines);
  const int32_t bottom = Height() - 1 - (HorzScrollBarShown() ? bar : 0), track = bottom - 1;
  // For a track of 100, 5 visible lines and 20 in all the thumb is 25 high; a top line of 15, the
  // last, puts it at 76, so that it ends at 101.
  const int32_t thumb = std::max(8, track * visible / total);
  const int32_t top = 1 + (track - thumb) * FTopLine / std::max(1, total - visible);
  return {Width() - bar, top, Width() - 2, top + thumb};
}

// Two pixels above and below the text stay free, and the horizontal bar takes its strip when
// shown.
int32_t TMemo::TextHeightAvailable() { return std::max(1, Height() - 4 - (HorzScrollBarShown() ? BarSize() : 0)); }

void TMemo::SetLeftPos(int32_t APixels) {
  APixels = std::clamp(APixels, 0, MaxLeftPos());
  if (APixels == FLeftPos) return;
  FLeftPos = APixels;
  Invalidate();
}

int32_t TMemo::VisualLineCount() {
  // Lays the text out anew at each call, so FLines matches the present text and width afterwards.
  FLines = Layout(FText);
  return static_cast<int32_t>(FLines.size());
}

void TMemo::SetTopLine(int32_t ALine) {
  const int32_t visible = std::max(1, TextHeightAvailable() / LineHeight());
  const int32_t last = std::max(0, VisualLineCount() - visible);
  ALine = std::clamp(ALine, 0, last);
  if (ALine == FTopLine) return;
  FTopLine = ALine;
  Invalidate();
}

size_t TMemo::LineOf(const std::vector<TTextLine>& ALines, size_t AIndex) const {
  size_t line = 0;
  for (size_t i = 0; i < ALines.size(); ++i)
    if (ALines[i].Start <= AIndex) line = i;
  return line;
}

// Works on the lines of the last layout; before any layout the caret stays where it is. Going past
// the first line leads to the start of the text, past the last one to its end.
size_t TMemo::CaretVertical(size_t AFrom, int32_t ALines) const {
  if (FLines.empty()) return AFrom;
  const size_t line = LineOf(FLines, AFrom);
  const int64_t target = static_cast<int64_t>(line) + ALines;
  if (target < 0) return 0;
  if (target >= static_cast<int64_t>(FLines.size())) return FText.size();
  auto& canvas = const_cast<TMemo*>(this)->Canvas();
  const std::u16string_view text(FText);
  // The column is measured from the present position each time and not remembered, so a short line
  // on the way changes it for the lines after.
  const int32_t x = canvas.TextWidth(text.substr(FLines[line].Start, AFrom - FLines[line].Start));
  const TTextLine& to = FLines[static_cast<size_t>(target)];
  size_t best = to.Start;
  int32_t bestDistance = x;
  for (size_t i = NextIndex(text, to.Start); i <= to.End; i = NextIndex(text, i)) {
    const int32_t distance = std::abs(canvas.TextWidth(text.substr(to.Start, i - to.Start)) - x);
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
    // At the end of the text NextIndex no longer advances, so the loop has to be left here.
    if (i >= to.End) break;
  }
  return best;
}

size_t TMemo::IndexAtPos(int32_t AX, int32_t AY) {
  FLines = Layout(FText);
  if (FLines.empty()) return 0;
  TCanvas& canvas = FontCanvas(*this);
  // Clamping lets a drag above or below the text pick the first or last line. With rows of 17 and
  // a top line of 3, a y of 40 gives 38 / 17 + 3 = 5.
  const int32_t row = std::clamp((AY - 2) / LineHeight() + FTopLine, 0, static_cast<int32_t>(FLines.size()) - 1);
  const TTextLine& line = FLines[static_cast<size_t>(row)];
  const std::u16string_view text(FText);
  const int32_t x = AX - 3 + FLeftPos;
  size_t best = line.Start;
  int32_t bestDistance = std::abs(x);
  for (size_t i = NextIndex(text, line.Start); i <= line.End; i = NextIndex(text, i)) {
    const int32_t distance = std::abs(canvas.TextWidth(text.substr(line.Start, i - line.Start)) - x);
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
    if (i >= line.End) break;
  }
  return best;
}

void TMemo::ScrollToCaret() {
  const int32_t visible = std::max(1, TextHeightAvailable() / LineHeight());
  FLines = Layout(FText);
  const auto line = static_cast<int32_t>(LineOf(FLines, FCaret));
  if (line < FTopLine) FTopLine = line;
  else if (line >= FTopLine + visible) FTopLine = line - visible + 1;
  FTopLine = std::clamp(FTopLine, 0, std::max(0, static_cast<int32_t>(FLines.size()) - 1));
  // Wrapped text has no sideways offset, and one left from before is reset.
  if (WordWrap || FLines.empty()) {
    FLeftPos = 0;
    return;
  }
  // Sideways the caret keeps in view too.
  const TTextLine& at = FLines[static_cast<size_t>(line)];
  // Measured before MaxLeftPos is called below, since that rebuilds FLines and ends the life of
  // the reference.
  const int32_t x = FontCanvas(*this).TextWidth(std::u16string_view(FText).substr(at.Start, FCaret - at.Start));
  const int32_t width = TextWidthAvailable();
  if (x < FLeftPos) FLeftPos = x;
  else if (x >= FLeftPos + width) FLeftPos = x - width + 1;
  FLeftPos = std::clamp(FLeftPos, 0, MaxLeftPos());
}

bool TMemo::DoMouseWheel(TShiftState AShift, int32_t ADelta, TPoint) {
  // With Shift a notch of 120 moves 40 pixels sideways at 96 dots per inch; without it, three
  // lines.
  if (AShift & ssShift) SetLeftPos(FLeftPos - ADelta / 120 * MulDiv(40, CurrentPPI(), 96));
  else SetTopLine(FTopLine - ADelta / 120 * 3);
  return true;
}

void TMemo::MouseDown(TMouseButton AButton, TShiftState AShift, int32_t AX, int32_t AY) {
  const int32_t bar = BarSize();
  const bool horizontal = HorzScrollBarShown();
  // Noted for any button, so DblClick can tell whether the press before it was on a bar.
  FPressOnBar = (AX >= Width() - 1 - bar && VertScrollBarShown()) || (AY >= Height() - 1 - bar && horizontal);
  if (AButton == mbLeft && AX >= Width() - 1 - bar && VertScrollBarShown() &&
      (!horizontal || AY < Height() - 1 - bar)) {
    // On the thumb a drag starts; elsewhere on the track a page towards the click.
    const TRect thumb = VertThumb(VisualLineCount());
    if (AY < thumb.Top) SetTopLine(FTopLine - VisibleLines());
    else if (AY >= thumb.Bottom) SetTopLine(FTopLine + VisibleLines());
    else {
      FThumbDrag = TThumbDrag::Vertical;
      // Remembers where on the thumb it was taken, so it does not jump under the pointer when the
      // drag starts.
      FThumbGrip = AY - thumb.Top;
    }
    return;
  }
  if (AButton == mbLeft && AY >= Height() - 1 - bar && horizontal) {
    const TRect thumb = HorzThumb();
    if (AX < thumb.Left) SetLeftPos(FLeftPos - TextWidthAvailable());
    else if (AX >= thumb.Right) SetLeftPos(FLeftPos + TextWidthAvailable());
    else {
      FThumbDrag = TThumbDrag::Horizontal;
      FThumbGrip = AX - thumb.Left;
    }
    return;
  }
  // Presses on a bar have returned above, so they move neither the caret nor the focus.
  TCustomEdit::MouseDown(AButton, AShift, AX, AY);
}

void TMemo::MouseMove(TShiftState AShift, int32_t AX, int32_t AY) {
  if (FThumbDrag == TThumbDrag::Vertical) {
    // The thumb's top follows the pointer along the track; the lines follow in proportion.
    const int32_t total = VisualLineCount(), span = std::max(0, total - VisibleLines());
    const TRect thumb = VertThumb(total);
    const int32_t bottom = Height() - 1 - (HorzScrollBarShown() ? BarSize() : 0);
    // The distance the thumb can travel, which stands for all the lines that can be scrolled.
    const int32_t room = std::max(1, bottom - 1 - thumb.Height());
    const int64_t at = std::clamp(AY - FThumbGrip - 1, 0, room);
    // Rounds to the nearest line: with 75 pixels of room and 15 lines to scroll, 37 gives (555 +
    // 37) / 75 = 7 and 38 gives 8. The product is taken in 64 bits, so a long text does not
    // overflow it.
    SetTopLine(static_cast<int32_t>((at * span + room / 2) / room));
    return;
  }
  if (FThumbDrag == TThumbDrag::Horizontal) {
    const TRect thumb = HorzThumb();
    const int32_t right = Width() - 1 - (VertScrollBarShown() ? BarSize() : 0);
    const int32_t room = std::max(1, right - 1 - thumb.Width());
    const int64_t at = std::clamp(AX - FThumbGrip - 1, 0, room);
    SetLeftPos(static_cast<int32_t>((at * MaxLeftPos() + room / 2) / room));
    return;
  }
  TCustomEdit::MouseMove(AShift, AX, AY);
}

void TMemo::DblClick() {
  // Two quick presses on a bar must not select a word.
  if (!FPressOnBar) TCustomEdit::DblClick();
}

void TMemo::MouseUp(TMouseButton AButton, TShiftState AShift, int32_t AX, int32_t AY) {
  if (AButton == mbLeft) FThumbDrag = TThumbDrag::None;
  TCustomEdit::MouseUp(AButton, AShift, AX, AY);
}

void TMemo::Paint() {
  PaintFrame();
  TCanvas& canvas = FontCanvas(*this);
  size_t preEditStart = 0;
  const std::u16string text = DisplayText(preEditStart);
  const std::u16string_view view(text);
  // FLines stays the layout of the real text, because CaretVertical reads it between paints; the
  // lines drawn may include the composition.
  FLines = Layout(FText);
  // A copy, since the bar and offset calculations below rebuild FLines.
  const std::vector<TTextLine> lines = FPreEdit.empty() ? FLines : Layout(text);
  const int32_t lineHeight = LineHeightOf(canvas);
  const TColor textColor = EnabledInTree() ? canvas.Font.Color : clGrayText;
  // The text or the size may have changed since the last scroll, so the offset is brought back
  // into range.
  FLeftPos = std::clamp(FLeftPos, 0, MaxLeftPos());
  const int32_t x0 = 3 - FLeftPos;
  canvas.IntersectClipRect(1, 1, Width() - 1, Height() - 1);
  const size_t selStart = std::min(FCaret, FAnchor), selEnd = std::max(FCaret, FAnchor);
  const size_t caret = FPreEdit.empty() ? FCaret : preEditStart + FPreEdit.size();
  const size_t caretLine = LineOf(lines, caret);
  int32_t y = 2;
  for (size_t i = static_cast<size_t>(std::max(0, FTopLine)); i < lines.size() && y < Height(); ++i, y += lineHeight) {
    const TTextLine& line = lines[i];
    const auto xOf = [&](size_t AIndex) {
      // The index is held within the line, so a selection over several lines fills just this
      // line's share.
      return x0 + canvas.TextWidth(view.substr(line.Start, std::clamp(AIndex, line.Start, line.End) - line.Start));
    };
    const std::u16string_view shown = view.substr(line.Start, line.End - line.Start);
    const bool selected = FPreEdit.empty() && selStart < selEnd && selStart <= line.End && selEnd >= line.Start;
    if (selected) {
      canvas.Brush.Color = Focused() ? clHighlight : 0xD0D0D0;
      canvas.FillRect({xOf(selStart), y, xOf(selEnd), y + lineHeight});
    }
    canvas.Font.Color = textColor;
    canvas.TextOut(x0, y, shown);
    if (selected && Focused()) {
      canvas.SaveDC();
      canvas.IntersectClipRect(xOf(selStart), y, xOf(selEnd), y + lineHeight);
      canvas.Font.Color = clHighlightText;
      canvas.TextOut(x0, y, shown);
      canvas.RestoreDC(-1);
    }
    if (!FPreEdit.empty() && preEditStart < line.End + 1 && preEditStart + FPreEdit.size() > line.Start) {
      canvas.Brush.Color = textColor;
      canvas.FillRect({xOf(preEditStart), y + lineHeight - 1, xOf(preEditStart + FPreEdit.size()), y + lineHeight});
    }
    // At a wrap point the caret index touches two lines; comparing with caretLine draws it once.
    if (Focused() && i == caretLine) {
      const int32_t cx = xOf(caret);
      canvas.Brush.Color = textColor;
      canvas.FillRect({cx, y, cx + 1, y + lineHeight});
    }
  }
  // The bars come last and cover text running beneath them, since the clip stops only at the
  // frame.
  const int32_t bar = BarSize();
  const bool horizontal = HorzScrollBarShown();
  if (VertScrollBarShown()) {
    canvas.Brush.Color = 0xF0F0F0;
    canvas.FillRect({Width() - 1 - bar, 1, Width() - 1, Height() - 1});
    canvas.Brush.Color = 0xC0C0C0;
    canvas.FillRect(VertThumb(static_cast<int32_t>(lines.size())));
  }
  if (horizontal) {
    canvas.Brush.Color = 0xF0F0F0;
    canvas.FillRect({1, Height() - 1 - bar, Width() - 1, Height() - 1});
    canvas.Brush.Color = 0xC0C0C0;
    canvas.FillRect(HorzThumb());
  }
}

// --- TCheckBox ---

TCheckBox::TCheckBox(TComponent* AOwner) : TCustomControl(AOwner) {
  TabStop = true;
  ControlStyle = csCaptureMouse;
  SetBounds(0, 0, 97, 17);
}

// A change from code raises OnClick just like one by the user; setting the present state does
// nothing.
void TCheckBox::SetState(TCheckBoxState AState) {
  if (AState == FState) return;
  FState = AState;
  Invalidate();
  if (OnClick) OnClick(this);
}

void TCheckBox::SetChecked(bool AChecked) { SetState(AChecked ? cbChecked : cbUnchecked); }

// Goes from unchecked to checked, then to grayed if AllowGrayed is set, and back to unchecked.
void TCheckBox::Toggle() {
  switch (FState) {
    case cbUnchecked: SetState(cbChecked); break;
    case cbChecked: SetState(AllowGrayed ? cbGrayed : cbUnchecked); break;
    case cbGrayed: SetState(cbUnchecked); break;
  }
}

void TCheckBox::MouseDown(TMouseButton AButton, TShiftState, int32_t, int32_t) {
  if (AButton != mbLeft || !EnabledInTree()) return;
  SetFocus();
  FPressed = true;
}

void TCheckBox::MouseUp(TMouseButton AButton, TShiftState, int32_t AX, int32_t AY) {
  if (AButton != mbLeft || !FPressed) return;
  FPressed = false;
  // Counts if the release is still over the control, captured mouse or not.
  if (ClientRect().Contains({AX, AY}) && EnabledInTree()) Toggle();
}

void TCheckBox::KeyDown(uint16_t& AKey, TShiftState AShift) {
  if (AKey == VK_SPACE && !(AShift & (ssCtrl | ssAlt))) {
    AKey = 0;
    Toggle();
  }
}

void TCheckBox::Paint() {
  TCanvas& canvas = FontCanvas(*this);
  const bool enabled = EnabledInTree();
  const int32_t box = MulDiv(13, CurrentPPI(), 96);
  const bool rtl = UseRightToLeftAlignment();
  // With right-to-left alignment the box stands at the right edge and the caption to its left.
  const int32_t bx = rtl ? Width() - box : 0, by = (Height() - box) / 2;
  canvas.Brush.Style = bsSolid;
  canvas.Brush.Color = enabled ? clWindow : clBtnFace;
  canvas.FillRect({bx, by, bx + box, by + box});
  FrameRect(canvas, {bx, by, bx + box, by + box}, Focused() ? clHighlight : 0x333333);
  if (FState == cbChecked) {
    // For a box of 13 at 0, 2 the tick runs through 2, 8 and 5, 11 to 10, 5.
    const TPoint tick[] = {
        {bx + box / 5, by + box / 2}, {bx + box * 2 / 5, by + box * 3 / 4}, {bx + box * 4 / 5, by + box / 4}};
    canvas.Pen.Color = enabled ? clWindowText : clGrayText;
    canvas.Pen.Width = std::max(1, box / 7);
    canvas.Polyline(tick);
    // Set back, so that later lines on this canvas are not thick.
    canvas.Pen.Width = 1;
  } else if (FState == cbGrayed) {
    canvas.Brush.Color = clGray;
    canvas.FillRect({bx + box / 4, by + box / 4, bx + box - box / 4, by + box - box / 4});
  }
  canvas.Font.Color = enabled ? canvas.Font.Color : clGrayText;
  const int32_t tw = canvas.TextWidth(Caption);
  const int32_t tx = rtl ? Width() - box - 4 - tw : box + 4;
  canvas.TextOut(tx, (Height() - LineHeightOf(canvas)) / 2, Caption);
}

}  // namespace Vcl

namespace Vcl {

// Inherited properties come first, then the control's own. The accessors capture this, so the list
// must not be used after the control is gone.
void TPanel::GetPublishedProperties(TPublishedList& AList) {
  TCustomControl::GetPublishedProperties(AList);
  AList.push_back(PublishString(
      u"Caption", [this] { return Caption; }, [this](const std::u16string& V) { Caption = V; }));
  // The setter casts its number straight to the enum, so the names have to stand in the order of
  // the enum's values; the same goes for the other enum properties below.
  AList.push_back(PublishEnum(
      u"BevelOuter", {u"bvNone", u"bvLowered", u"bvRaised"}, [this] { return BevelOuter; },
      [this](int32_t V) { BevelOuter = static_cast<TPanelBevel>(V); }, bvRaised));
}

void TLabel::GetPublishedProperties(TPublishedList& AList) {
  TControl::GetPublishedProperties(AList);
  AList.push_back(PublishBool(
      u"AutoSize", [this] { return AutoSize; }, [this](bool V) { AutoSize = V; }, true));
  AList.push_back(PublishBool(
      u"WordWrap", [this] { return WordWrap; }, [this](bool V) { WordWrap = V; }, false));
  AList.push_back(PublishBool(
      u"Transparent", [this] { return Transparent; }, [this](bool V) { Transparent = V; }, false));
  AList.push_back(PublishEnum(
      u"Alignment", {u"taLeftJustify", u"taRightJustify", u"taCenter"}, [this] { return Alignment; },
      [this](int32_t V) { Alignment = static_cast<TAlignment>(V); }, taLeftJustify));
  AList.push_back(PublishEnum(
      u"Layout", {u"tlTop", u"tlCenter", u"tlBottom"}, [this] { return Layout; },
      [this](int32_t V) { Layout = static_cast<TTextLayout>(V); }, tlTop));
  AList.push_back(PublishEnum(
      u"EllipsisPosition", {u"epNone", u"epEndEllipsis"}, [this] { return EllipsisPosition; },
      [this](int32_t V) { EllipsisPosition = static_cast<TEllipsisPosition>(V); }, epNone));
  // Goes through SetCaption, which measures and repaints. Standing last, it finds AutoSize and
  // WordWrap already set if the list is applied in order.
  AList.push_back(PublishString(
      u"Caption", [this] { return FCaption; }, [this](const std::u16string& V) { SetCaption(V); }));
}

void TButton::GetPublishedProperties(TPublishedList& AList) {
  TCustomControl::GetPublishedProperties(AList);
  AList.push_back(PublishString(
      u"Caption", [this] { return Caption; }, [this](const std::u16string& V) { Caption = V; }));
  AList.push_back(PublishInt(
      u"ModalResult", [this] { return ModalResult; }, [this](int64_t V) { ModalResult = static_cast<int32_t>(V); }, 0));
  AList.push_back(PublishBool(
      u"Default", [this] { return Default; }, [this](bool V) { Default = V; }, false));
  AList.push_back(PublishBool(
      u"Cancel", [this] { return Cancel; }, [this](bool V) { Cancel = V; }, false));
}

void TCustomEdit::GetPublishedProperties(TPublishedList& AList) {
  TCustomControl::GetPublishedProperties(AList);
  AList.push_back(PublishBool(
      u"ReadOnly", [this] { return ReadOnly; }, [this](bool V) { ReadOnly = V; }, false));
  // Wide values are limited to what the field holds, and negative ones become 0, which means no
  // limit.
  AList.push_back(PublishInt(
      u"MaxLength", [this] { return MaxLength; },
      [this](int64_t V) { MaxLength = static_cast<int32_t>(std::clamp<int64_t>(V, 0, INT32_MAX)); }, 0));
  // SetText brings the line breaks into the inner form and raises OnChange when the text differs.
  AList.push_back(PublishString(
      u"Text", [this] { return FText; }, [this](const std::u16string& V) { SetText(V); }));
}

void TEdit::GetPublishedProperties(TPublishedList& AList) {
  TCustomEdit::GetPublishedProperties(AList);
  AList.push_back(PublishBool(
      u"NumbersOnly", [this] { return NumbersOnly; }, [this](bool V) { NumbersOnly = V; }, false));
  // Published as the character's number, 42 for an asterisk; 0 shows the text itself.
  AList.push_back(PublishInt(
      u"PasswordChar", [this] { return PasswordChar; },
      [this](int64_t V) { PasswordChar = static_cast<char16_t>(std::clamp<int64_t>(V, 0, 0xFFFF)); }, 0));
}

void TMemo::GetPublishedProperties(TPublishedList& AList) {
  TCustomEdit::GetPublishedProperties(AList);
  AList.push_back(PublishBool(
      u"WordWrap", [this] { return WordWrap; }, [this](bool V) { WordWrap = V; }, true));
  AList.push_back(PublishBool(
      u"WantReturns", [this] { return WantReturns; }, [this](bool V) { WantReturns = V; }, true));
  AList.push_back(PublishBool(
      u"WantTabs", [this] { return WantTabs; }, [this](bool V) { WantTabs = V; }, false));
  AList.push_back(PublishEnum(
      u"ScrollBars", {u"ssNone", u"ssHorizontal", u"ssVertical", u"ssBoth"}, [this] { return ScrollBars; },
      [this](int32_t V) { ScrollBars = static_cast<TScrollStyle>(V); }, ssNone));
}

void TCheckBox::GetPublishedProperties(TPublishedList& AList) {
  TCustomControl::GetPublishedProperties(AList);
  AList.push_back(PublishString(
      u"Caption", [this] { return Caption; }, [this](const std::u16string& V) { Caption = V; }));
  AList.push_back(PublishBool(
      u"AllowGrayed", [this] { return AllowGrayed; }, [this](bool V) { AllowGrayed = V; }, false));
  AList.push_back(PublishEnum(
      u"State", {u"cbUnchecked", u"cbChecked", u"cbGrayed"}, [this] { return FState; },
      [this](int32_t V) {
        FState = static_cast<TCheckBoxState>(V);  // no click while read
        Invalidate();
      },
      cbUnchecked));
}

}  // namespace Vcl
