#pragma once
// The stock widgets the controls use: TPanel, TListBox (with owner drawing for completion
// lists), TComboBox (an edit with a list of choices that drops down under it), TSpeedButton (grouped toggle buttons,
// as on a font bar), TLabel, TButton, TEdit, TMemo and TCheckBox. Painted with the canvas in plain colours; sizes in
// pixels at CurrentPPI. TPanel, TListBox, TComboBox and TSpeedButton draw with their canvas's font; the others with
// their Font (or their parent's, with ParentFont).

#include <cstdint>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Vcl.Controls.hpp"

namespace Vcl {

enum TPanelBevel : uint8_t { bvNone, bvLowered, bvRaised };

class TPanel : public TCustomControl {
 public:
  explicit TPanel(TComponent* AOwner);
  void GetPublishedProperties(TPublishedList& AList) override;
  std::u16string Caption;
  TPanelBevel BevelOuter = bvRaised;

 protected:
  void Paint() override;
};

enum TOwnerDrawStateFlag : uint32_t { odSelected = 1, odFocused = 2 };
using TDrawItemEvent = std::function<void(TControl* AControl, int32_t AIndex, const TRect& ARect, uint32_t AState)>;

class TListBox : public TCustomControl {
 public:
  explicit TListBox(TComponent* AOwner);

  std::vector<std::u16string> Items;
  int32_t ItemHeight = 16;
  int32_t ItemIndex() const noexcept { return FItemIndex; }
  // -1 clears the selection; other values outside the items are ignored.
  void SetItemIndex(int32_t AIndex);
  int32_t TopIndex() const noexcept { return FTopIndex; }
  void SetTopIndex(int32_t AIndex);
  // The item at a client point, or -1.
  int32_t ItemAtPos(TPoint APoint) const;
  TRect ItemRect(int32_t AIndex) const;

  TNotifyEvent OnClickItem;
  TNotifyEvent OnDblClickItem;
  // When set, paints each visible item in place of the default text.
  TDrawItemEvent OnDrawItem;

  uint32_t GetDialogCode(uint16_t AKey) override;
  void MouseDown(TMouseButton AButton, TShiftState AShift, int32_t AX, int32_t AY) override;
  void DblClick() override;
  void KeyDown(uint16_t& AKey, TShiftState AShift) override;
  bool DoMouseWheel(TShiftState AShift, int32_t ADelta, TPoint AMousePos) override;

 protected:
  void Paint() override;

 private:
  int32_t VisibleCount() const;
  void MakeVisible(int32_t AIndex);
  int32_t FItemIndex = -1;
  int32_t FTopIndex = 0;
};

class TComboDropDown;

class TComboBox : public TCustomControl {
 public:
  explicit TComboBox(TComponent* AOwner);

  std::vector<std::u16string> Items;
  // Typed text may be any text; choosing an item sets it to the item.
  std::u16string Text() const { return FText; }
  void SetText(std::u16string_view AText);
  int32_t ItemIndex() const noexcept { return FItemIndex; }
  void SetItemIndex(int32_t AIndex);
  TNotifyEvent OnChange;

  // The list of items, dropped under the box in a popup of the box's form: a click on the box or
  // Alt+Down (F4) opens it; while it shows, the form hands it the keys (Up, Down, Page Up, Page
  // Down, Home and End move in it, Enter chooses, Escape closes) and the focus stays where it was.
  // A click on an item chooses it; a press elsewhere, or hiding the box, closes the list.
  // Choosing sets the item (OnChange) and raises OnSelect.
  bool DroppedDown() const;
  void SetDroppedDown(bool ADropped);
  int32_t DropDownCount = 8;
  TNotifyEvent OnSelect;
  TNotifyEvent OnDropDown;
  // The popup and its list, made on the first drop (null before).
  TForm* DropDownForm() const noexcept;
  TListBox* DropDownList() const noexcept;

  uint32_t GetDialogCode(uint16_t AKey) override;
  void KeyDown(uint16_t& AKey, TShiftState AShift) override;
  void KeyPress(char16_t& AKey) override;
  void MouseDown(TMouseButton AButton, TShiftState AShift, int32_t AX, int32_t AY) override;

 protected:
  void Paint() override;
  void VisibleChanged() override;
  void DoExit() override;

 private:
  friend class TComboDropDown;
  void Changed();
  void Choose(int32_t AIndex);
  std::u16string FText;
  int32_t FItemIndex = -1;
  TComboDropDown* FDropDown = nullptr;  // owned as a component
};

class TSpeedButton : public TControl {
 public:
  explicit TSpeedButton(TComponent* AOwner);

  std::u16string Caption;
  // Buttons of one parent with the same non-zero group index are down one at a time.
  int32_t GroupIndex = 0;
  bool AllowAllUp = false;
  bool Flat = true;
  bool Down() const noexcept { return FDown; }
  void SetDown(bool ADown);

  void Click();
  void MouseDown(TMouseButton AButton, TShiftState AShift, int32_t AX, int32_t AY) override;
  void MouseUp(TMouseButton AButton, TShiftState AShift, int32_t AX, int32_t AY) override;

 protected:
  void Paint() override;

 private:
  bool FDown = false;
  bool FPressed = false;
};

enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };
enum TTextLayout : uint8_t { tlTop, tlCenter, tlBottom };
enum TEllipsisPosition : uint8_t { epNone, epEndEllipsis };

// Breaks AText into the lines it shows within AWidth pixels: at line feeds, and with AWrap between
// words (a word wider than the line is cut between characters, so that every line holds at least
// one character). Each line is [start, end) of AText, without the line feed.
struct TTextLine {
  size_t Start = 0, End = 0;
};
std::vector<TTextLine> WrapTextLines(TCanvas& ACanvas, std::u16string_view AText, int32_t AWidth, bool AWrap);

class TLabel : public TControl {
 public:
  explicit TLabel(TComponent* AOwner);
  void GetPublishedProperties(TPublishedList& AList) override;

  std::u16string Caption() const { return FCaption; }
  // With AutoSize (and no WordWrap) the label takes the size of its text.
  void SetCaption(std::u16string_view ACaption);
  TAlignment Alignment = taLeftJustify;
  TTextLayout Layout = tlTop;
  bool WordWrap = false;
  bool AutoSize = true;
  // Without Transparent the label fills its Color first.
  bool Transparent = false;
  TEllipsisPosition EllipsisPosition = epNone;
  // Sizes the label to its text now (as AutoSize does when the caption changes).
  void AdjustBounds();

 protected:
  void Paint() override;

 private:
  std::u16string FCaption;
};

class TButton : public TCustomControl {
 public:
  explicit TButton(TComponent* AOwner);
  void GetPublishedProperties(TPublishedList& AList) override;

  std::u16string Caption;
  // Clicking sets the form's ModalResult to this when not 0 (ending a modal run).
  int32_t ModalResult = 0;
  // Enter presses a Default button, Escape a Cancel one, unless the focused control takes the key
  // (a focused button takes Enter itself).
  bool Default = false;
  bool Cancel = false;
  // Does what a click does: the modal result, then OnClick.
  virtual void Click();

  bool DialogKey(uint16_t AKey, TShiftState AShift) override;
  void MouseDown(TMouseButton AButton, TShiftState AShift, int32_t AX, int32_t AY) override;
  void MouseUp(TMouseButton AButton, TShiftState AShift, int32_t AX, int32_t AY) override;
  void KeyDown(uint16_t& AKey, TShiftState AShift) override;

 protected:
  void Paint() override;

 private:
  bool FPressed = false;
};

// What TEdit and TMemo share: the text with a caret and a selection (UTF-16 indexes), keyboard
// editing (arrows, Home, End, Backspace, Delete, Ctrl with the arrows moving by words, Shift
// selecting, Ctrl+A, Ctrl+C, Ctrl+X, Ctrl+V through the clipboard, Ctrl+Z undoing the last change),
// a click placing the caret, a drag or Shift+click selecting, a double click selecting a word, and
// an input method's composition shown at the caret. Line breaks are "\n" ("\r\n" and "\r" given to
// SetText become "\n").
class TCustomEdit : public TCustomControl {
 public:
  explicit TCustomEdit(TComponent* AOwner);
  void GetPublishedProperties(TPublishedList& AList) override;

  std::u16string Text() const { return FText; }
  // Raises OnChange when the text changes; the caret goes to the end.
  void SetText(std::u16string_view AText);
  bool ReadOnly = false;
  // At most this many UTF-16 units are typed or pasted; 0: no limit.
  int32_t MaxLength = 0;
  TNotifyEvent OnChange;

  int32_t SelStart() const noexcept { return static_cast<int32_t>(std::min(FCaret, FAnchor)); }
  int32_t SelLength() const noexcept {
    return static_cast<int32_t>(FCaret > FAnchor ? FCaret - FAnchor : FAnchor - FCaret);
  }
  std::u16string SelText() const;
  // Selects [AStart, AStart + ALength) with the caret at the end (clamped to the text).
  void SetSelection(int32_t AStart, int32_t ALength);
  void SelectAll();
  // Replaces the selection as typing does (also when ReadOnly); OnChange when anything changed.
  void SetSelText(std::u16string_view AText);
  int32_t CaretPos() const noexcept { return static_cast<int32_t>(FCaret); }
  void Clear() { SetText(u""); }
  void CopyToClipboard();
  void CutToClipboard();
  void PasteFromClipboard();
  void Undo();
  // The composition an input method shows at the caret (empty when none).
  std::u16string PreEditText() const { return FPreEdit; }

  uint32_t GetDialogCode(uint16_t AKey) override;
  void KeyDown(uint16_t& AKey, TShiftState AShift) override;
  void KeyPress(char16_t& AKey) override;
  void MouseDown(TMouseButton AButton, TShiftState AShift, int32_t AX, int32_t AY) override;
  void MouseMove(TShiftState AShift, int32_t AX, int32_t AY) override;
  void MouseUp(TMouseButton AButton, TShiftState AShift, int32_t AX, int32_t AY) override;
  void DblClick() override;
  void PreEditChanged(const std::u16string& AText, int32_t ACaret) override;

 protected:
  // Whether a typed character goes in (TEdit's NumbersOnly, TMemo's line breaks).
  virtual bool AcceptsChar(char16_t AChar) const;
  // The caret's index on the line above or below (ALines < 0 up), or the same index at an end.
  virtual size_t CaretVertical(size_t AFrom, int32_t ALines) const {
    (void)ALines;
    return AFrom;
  }
  // The text index at a client point.
  virtual size_t IndexAtPos(int32_t AX, int32_t AY) = 0;
  // Keeps the caret in view after it moved.
  virtual void ScrollToCaret() = 0;
  void PaintFrame();
  void Replace(size_t AStart, size_t AEnd, std::u16string_view AText);
  void MoveCaret(size_t ATo, bool AExtend);
  size_t WordStart(size_t AFrom) const;
  size_t WordEnd(size_t AFrom) const;
  size_t LineStart(size_t AFrom) const;
  size_t LineEnd(size_t AFrom) const;
  // The text with the composition shown at the caret, and where the composition lies in it.
  std::u16string DisplayText(size_t& APreEditStart) const;

  std::u16string FText;
  size_t FCaret = 0;
  size_t FAnchor = 0;
  std::u16string FPreEdit;
  bool FSelecting = false;

 private:
  std::u16string FUndoText;
  size_t FUndoCaret = 0;
  bool FHasUndo = false;
};

class TEdit : public TCustomEdit {
 public:
  explicit TEdit(TComponent* AOwner);
  void GetPublishedProperties(TPublishedList& AList) override;
  // Only the digits 0 to 9 are typed or pasted.
  bool NumbersOnly = false;
  // Shows this character in place of each one of the text (0: the text itself).
  char16_t PasswordChar = 0;
  // The text's first shown pixel (the view scrolls to keep the caret in sight).
  int32_t ScrollX() const noexcept { return FScrollX; }

 protected:
  bool AcceptsChar(char16_t AChar) const override;
  size_t IndexAtPos(int32_t AX, int32_t AY) override;
  void ScrollToCaret() override;
  void Paint() override;

 private:
  std::u16string Shown(std::u16string_view AText) const;
  int32_t FScrollX = 0;
};

enum TScrollStyle : uint8_t { ssNone, ssHorizontal, ssVertical, ssBoth };

class TMemo : public TCustomEdit {
 public:
  explicit TMemo(TComponent* AOwner);
  void GetPublishedProperties(TPublishedList& AList) override;

  // The text's lines (split at "\n"); SetLines joins them.
  std::vector<std::u16string> Lines() const;
  void SetLines(const std::vector<std::u16string>& ALines);
  // Appends a line as the last one.
  void AddLine(std::u16string_view ALine);
  bool WordWrap = true;
  // Enter types a line break (otherwise it goes to the form, as for a default button); Tab a tab.
  bool WantReturns = true;
  bool WantTabs = false;
  // ssVertical and ssBoth draw a bar at the right while the text is taller than the view;
  // ssHorizontal and ssBoth one along the bottom while word wrap is off and a line is wider.
  TScrollStyle ScrollBars = ssNone;
  // The first shown line of the wrapped text, and how many there are.
  int32_t TopLine() const noexcept { return FTopLine; }
  void SetTopLine(int32_t ALine);
  int32_t VisualLineCount();
  // How far the text is scrolled to the left, in pixels; 0 with word wrap. Clamped so that the
  // widest line's end stays in view.
  int32_t LeftPos() const noexcept { return FLeftPos; }
  void SetLeftPos(int32_t APixels);
  // The width of the widest line and whether the horizontal bar shows.
  int32_t ContentWidth();
  bool HorzScrollBarShown();

  uint32_t GetDialogCode(uint16_t AKey) override;
  // The wheel scrolls the lines; with Shift (or a tilted wheel) it scrolls sideways.
  bool DoMouseWheel(TShiftState AShift, int32_t ADelta, TPoint AMousePos) override;
  // A click on a bar's track scrolls a view's height (width) towards it; the thumb drags.
  void MouseDown(TMouseButton AButton, TShiftState AShift, int32_t AX, int32_t AY) override;
  void MouseMove(TShiftState AShift, int32_t AX, int32_t AY) override;
  void MouseUp(TMouseButton AButton, TShiftState AShift, int32_t AX, int32_t AY) override;
  // A double click selects a word, but on a bar pages once more.
  void DblClick() override;

 protected:
  bool AcceptsChar(char16_t AChar) const override;
  size_t CaretVertical(size_t AFrom, int32_t ALines) const override;
  size_t IndexAtPos(int32_t AX, int32_t AY) override;
  void ScrollToCaret() override;
  void Paint() override;

 private:
  // The wrapped lines of the shown text at the present width.
  std::vector<TTextLine> Layout(const std::u16string& AText);
  int32_t LineHeight();
  int32_t TextWidthAvailable() const;
  // The thickness of a bar and the height left for the lines.
  int32_t BarSize() const;
  int32_t TextHeightAvailable();
  int32_t MaxLeftPos();
  bool VertScrollBarShown();
  // The horizontal bar's thumb in client coordinates.
  TRect HorzThumb();
  // The vertical bar's thumb in client coordinates, for a text of ALines wrapped lines.
  TRect VertThumb(int32_t ALines);
  int32_t VisibleLines();
  size_t LineOf(const std::vector<TTextLine>& ALines, size_t AIndex) const;
  int32_t FTopLine = 0;
  int32_t FLeftPos = 0;
  // The bar whose thumb the pointer drags, and where on the thumb it holds it.
  enum class TThumbDrag : uint8_t { None, Vertical, Horizontal };
  TThumbDrag FThumbDrag = TThumbDrag::None;
  int32_t FThumbGrip = 0;
  bool FPressOnBar = false;  // the last press was on a bar
  // The layout of the text as last measured, for the vertical moves of the caret.
  std::vector<TTextLine> FLines;
};

enum TCheckBoxState : uint8_t { cbUnchecked, cbChecked, cbGrayed };

class TCheckBox : public TCustomControl {
 public:
  explicit TCheckBox(TComponent* AOwner);
  void GetPublishedProperties(TPublishedList& AList) override;
  std::u16string Caption;
  bool Checked() const noexcept { return FState == cbChecked; }
  // Raises OnClick when the state changes, as a click does.
  void SetChecked(bool AChecked);
  TCheckBoxState State() const noexcept { return FState; }
  void SetState(TCheckBoxState AState);
  // A click goes unchecked, checked, grayed in turn instead of between the first two.
  bool AllowGrayed = false;
  // A click, or Space while focused.
  void Toggle();

  void MouseDown(TMouseButton AButton, TShiftState AShift, int32_t AX, int32_t AY) override;
  void MouseUp(TMouseButton AButton, TShiftState AShift, int32_t AX, int32_t AY) override;
  void KeyDown(uint16_t& AKey, TShiftState AShift) override;

 protected:
  void Paint() override;

 private:
  TCheckBoxState FState = cbUnchecked;
  bool FPressed = false;
};

}  // namespace Vcl
