#pragma once
// TEdit, a one-line text box, on TCustomTextEdit, the editing both TEdit and TMemo share: a
// caret and a selection in UTF-16 units, typed KeyChars inserted, the caret keys (Shift extends,
// Ctrl moves by words), Backspace and Delete, Ctrl+A, Ctrl+C, Ctrl+X and Ctrl+V through
// platform/clipboard, the mouse placing the caret and dragging a selection, and the input
// method's composition shown underlined at the caret until it commits.
//
// OnChangeTracking follows every change the user makes; OnChange comes when an edited text is
// confirmed (Enter in a one-line box, or leaving the box). SetText raises neither.

#include <string>

#include "FMX.Controls.hpp"
#include "FMX.TextLayout.hpp"

namespace Fmx {

class TCustomTextEdit : public TControl {
 public:
  explicit TCustomTextEdit(TComponent* AOwner, bool AMultiLine);
  const std::u16string& Text() const noexcept { return FText; }
  void SetText(const std::u16string& AText);
  bool ReadOnly = false;
  // 0: no limit; typed and pasted text is cut to it.
  int32_t MaxLength = 0;
  TFont Font;
  TAlphaColor FontColor = TAlphaColors::Black;
  TAlphaColor SelectionColor = 0x803399FF;
  // A multi-line box wraps its lines at its width.
  bool WordWrap = false;

  int32_t CaretPosition() const noexcept { return FCaret; }
  void SetCaretPosition(int32_t APosition);
  int32_t SelStart() const noexcept { return std::min(FCaret, FAnchor); }
  int32_t SelLength() const noexcept { return std::abs(FCaret - FAnchor); }
  void SetSelection(int32_t AStart, int32_t ALength);
  std::u16string SelText() const;
  void SelectAll();
  // Replaces the selection (or inserts at the caret), as typing does.
  void InsertText(std::u16string_view AText);
  void CopyToClipboard();
  void CutToClipboard();
  void PasteFromClipboard();

  TNotifyEvent OnChange;
  TNotifyEvent OnChangeTracking;

  void KeyDown(uint16_t& AKey, char16_t& AKeyChar, TShiftState AShift) override;
  void PreEditChanged(const std::u16string& AText, int32_t ACaret) override;

 protected:
  void Paint() override;
  void MouseDown(TMouseButton AButton, TShiftState AShift, float AX, float AY) override;
  void MouseMove(TShiftState AShift, float AX, float AY) override;
  void DblClick() override;
  void DoExit() override;
  // The text's area inside the border.
  TRectF ContentRect() const;

 private:
  void Changed();
  void Confirm();
  void MoveCaret(int32_t APosition, bool AExtend);
  int32_t WordLeft(int32_t AFrom) const;
  int32_t WordRight(int32_t AFrom) const;
  // The layout of the text as shown (pre-edit text included), at the content's origin.
  TTextLayout& Layout();
  std::u16string ShownText() const;
  int32_t LineOf(int32_t APosition);
  float XOf(int32_t APosition);
  int32_t PositionAt(TPointF APoint);
  void ScrollToCaret();

  bool FMultiLine;
  std::u16string FText;
  int32_t FCaret = 0;
  int32_t FAnchor = 0;
  bool FModified = false;
  float FScrollX = 0, FScrollY = 0;
  TTextLayout FLayout;
};

class TEdit : public TCustomTextEdit {
 public:
  explicit TEdit(TComponent* AOwner);
};

}  // namespace Fmx
