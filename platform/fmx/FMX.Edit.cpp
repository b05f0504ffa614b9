/*
 * Keeps a text with a caret and an anchor, the selection being whatever lies between them, and
 * draws it scrolled so that the caret stays in view. Typing, deleting, cutting and pasting all go
 * through InsertText, which ends in Changed; keys and mouse move the caret through MoveCaret or
 * SetSelection. Positions are turned into lines and x offsets by LineOf and XOf, and points back
 * into positions by PositionAt, all on the one layout that Layout() refreshes at each call. The
 * one-line and the multi-line box differ only by FMultiLine and their starting size.
 */
#include "FMX.Edit.hpp"

#include <algorithm>
#include <cmath>

#include "FMX.Memo.hpp"
#include "Quadrivon.Platform.Clipboard.hpp"

namespace Fmx {

namespace P = Quadrivon::Platform;

namespace {

constexpr float Border = 3;

// Words are split by blanks and control characters only; punctuation belongs to the word, so "a.b"
// is one word.
bool IsWordChar(char16_t C) { return C > 32 && C != u'\n' && C != u'\r'; }

}  // namespace

// With AutoCapture the form keeps sending mouse moves here after a left press, so a selection can
// be dragged beyond the edges.
TCustomTextEdit::TCustomTextEdit(TComponent* AOwner, bool AMultiLine) : TControl(AOwner), FMultiLine(AMultiLine) {
  CanFocus = true;
  AutoCapture = true;
  Cursor = crIBeam;
  SetClipChildren(true);
}

// Works on a read-only box too. In a one-line box each break character becomes a space, so a CR LF
// pair gives two. Clearing FModified drops an edit not yet confirmed: leaving the box afterwards
// raises no OnChange.
void TCustomTextEdit::SetText(const std::u16string& AText) {
  FText = AText;
  if (!FMultiLine)
    std::replace_if(
        FText.begin(), FText.end(), [](char16_t C) { return C == u'\r' || C == u'\n'; }, u' ');
  if (MaxLength > 0 && static_cast<int32_t>(FText.size()) > MaxLength) FText.resize(static_cast<size_t>(MaxLength));
  FCaret = FAnchor = static_cast<int32_t>(FText.size());
  FModified = false;
  ScrollToCaret();
  Repaint();
}

void TCustomTextEdit::SetCaretPosition(int32_t APosition) { MoveCaret(APosition, false); }

// Both ends are clamped to the text and a negative length counts as 0. In a text of 5 units, start
// 3 with length 10 puts the anchor at 3 and the caret at 5.
void TCustomTextEdit::SetSelection(int32_t AStart, int32_t ALength) {
  const auto n = static_cast<int32_t>(FText.size());
  FAnchor = std::clamp(AStart, 0, n);
  FCaret = std::clamp(AStart + std::max(0, ALength), 0, n);
  ScrollToCaret();
  Repaint();
}

std::u16string TCustomTextEdit::SelText() const {
  return FText.substr(static_cast<size_t>(SelStart()), static_cast<size_t>(SelLength()));
}

void TCustomTextEdit::SelectAll() { SetSelection(0, static_cast<int32_t>(FText.size())); }

void TCustomTextEdit::MoveCaret(int32_t APosition, bool AExtend) {
  FCaret = std::clamp(APosition, 0, static_cast<int32_t>(FText.size()));
  // Never between the halves of a surrogate pair.
  if (FCaret > 0 && FCaret < static_cast<int32_t>(FText.size()) &&
      (FText[static_cast<size_t>(FCaret)] & 0xFC00) == 0xDC00 &&
      (FText[static_cast<size_t>(FCaret - 1)] & 0xFC00) == 0xD800)
    ++FCaret;
  // Leaving the anchor behind is what extends a selection; moving it along collapses one.
  if (!AExtend) FAnchor = FCaret;
  ScrollToCaret();
  Repaint();
}

// The handler comes last, when text, caret and scroll offsets already agree, so it can read them.
void TCustomTextEdit::Changed() {
  FModified = true;
  ScrollToCaret();
  Repaint();
  if (OnChangeTracking) OnChangeTracking(this);
}

// The flag is cleared before the handler runs, so a handler that moves the focus, and so comes
// back here through DoExit, does not raise OnChange twice.
void TCustomTextEdit::Confirm() {
  if (!FModified) return;
  FModified = false;
  if (OnChange) OnChange(this);
}

// An empty AText deletes the selection, which is how Backspace, Delete and Cut work. The text is
// copied first, so a view into the edit's own text survives the erase below.
void TCustomTextEdit::InsertText(std::u16string_view AText) {
  if (ReadOnly) return;
  std::u16string piece(AText);
  if (!FMultiLine)
    std::replace_if(
        piece.begin(), piece.end(), [](char16_t C) { return C == u'\r' || C == u'\n'; }, u' ');
  const int32_t start = SelStart();
  FText.erase(static_cast<size_t>(start), static_cast<size_t>(SelLength()));
  // The room is counted after the selection has gone. With MaxLength 5, "abcde" and two units
  // selected, 3 remain, the room is 2, and "xyz" goes in as "xy".
  if (MaxLength > 0) {
    const auto room = static_cast<size_t>(std::max(0, MaxLength - static_cast<int32_t>(FText.size())));
    if (piece.size() > room) piece.resize(room);
  }
  FText.insert(static_cast<size_t>(start), piece);
  FCaret = FAnchor = start + static_cast<int32_t>(piece.size());
  Changed();
}

void TCustomTextEdit::CopyToClipboard() {
  if (SelLength() > 0) P::Clipboard().SetText(SelText());
}

void TCustomTextEdit::CutToClipboard() {
  if (ReadOnly || SelLength() == 0) return;
  CopyToClipboard();
  InsertText(u"");
}

void TCustomTextEdit::PasteFromClipboard() {
  std::u16string text;
  if (!ReadOnly && P::Clipboard().TryGetText(text)) InsertText(text);
}

// Skips blanks first, then the word, to land on a word's start: in "ab cd", 5 gives 3 and 3 gives
// 0. AFrom must lie within the text.
int32_t TCustomTextEdit::WordLeft(int32_t AFrom) const {
  int32_t i = AFrom;
  while (i > 0 && !IsWordChar(FText[static_cast<size_t>(i - 1)])) --i;
  while (i > 0 && IsWordChar(FText[static_cast<size_t>(i - 1)])) --i;
  return i;
}

// Skips the word first, then the blanks after it, to land on the next word's start: in "ab cd", 0
// gives 3. The last word leads to the end of the text.
int32_t TCustomTextEdit::WordRight(int32_t AFrom) const {
  const auto n = static_cast<int32_t>(FText.size());
  int32_t i = AFrom;
  while (i < n && IsWordChar(FText[static_cast<size_t>(i)])) ++i;
  while (i < n && !IsWordChar(FText[static_cast<size_t>(i)])) ++i;
  return i;
}

// The base class goes first and may use up the key by zeroing both values. Here a break from the
// switch consumes the key, even when nothing changed, while a return leaves it for the form's own
// handling, such as Tab.
void TCustomTextEdit::KeyDown(uint16_t& AKey, char16_t& AKeyChar, TShiftState AShift) {
  TControl::KeyDown(AKey, AKeyChar, AShift);
  if (AKey == 0 && AKeyChar == 0) return;
  const bool ctrl = (AShift & (ssCtrl | ssCommand)) != 0, shift = (AShift & ssShift) != 0;
  const auto consume = [&] {
    AKey = 0;
    AKeyChar = 0;
  };
  // The form sends characters with AKey 0, apart from the virtual keys. A read-only box swallows
  // them without inserting.
  if (AKey == 0 && AKeyChar >= 32 && AKeyChar != 127) {
    if (!ReadOnly) InsertText(std::u16string(1, AKeyChar));
    consume();
    return;
  }
  const auto n = static_cast<int32_t>(FText.size());
  switch (AKey) {
    case vkLeft: MoveCaret(ctrl ? WordLeft(FCaret) : FCaret - 1, shift); break;
    case vkRight: MoveCaret(ctrl ? WordRight(FCaret) : FCaret + 1, shift); break;
    case vkHome:
      if (ctrl || !FMultiLine) MoveCaret(0, shift);
      else MoveCaret(Layout().Lines()[static_cast<size_t>(LineOf(FCaret))].Start, shift);
      break;
    case vkEnd:
      if (ctrl || !FMultiLine) {
        MoveCaret(n, shift);
      } else {
        const TTextLayout::TLine& line = Layout().Lines()[static_cast<size_t>(LineOf(FCaret))];
        MoveCaret(line.Start + line.Length, shift);
      }
      break;
    case vkUp:
    case vkDown: {
      if (!FMultiLine) return;
      const int32_t line = LineOf(FCaret) + (AKey == vkUp ? -1 : 1);
      const auto count = static_cast<int32_t>(Layout().Lines().size());
      // Past the first or last line the caret goes to the start or end of the text. Otherwise the
      // target is the caret's x on the new line, one unit below its top; the scroll offsets are
      // taken off because PositionAt adds them back. The x is measured anew at each step, so a
      // short line on the way loses the old column.
      if (line < 0) MoveCaret(0, shift);
      else if (line >= count) MoveCaret(n, shift);
      else
        MoveCaret(PositionAt({XOf(FCaret) - FScrollX, Layout().Lines()[static_cast<size_t>(line)].Top + 1 - FScrollY}),
                  shift);
      break;
    }
    case vkBack:
      if (ReadOnly) break;
      if (SelLength() == 0 && FCaret > 0) {
        // Without a selection, one is made for InsertText to delete. A low surrogate before the
        // caret takes its partner along: with a pair at 2 and 3 and the caret at 4, from is 2.
        const int32_t from =
            ctrl ? WordLeft(FCaret)
                 : FCaret - 1 - ((FCaret >= 2 && (FText[static_cast<size_t>(FCaret - 1)] & 0xFC00) == 0xDC00) ? 1 : 0);
        FAnchor = std::max(0, from);
      }
      if (SelLength() > 0) InsertText(u"");
      break;
    case vkDelete:
      if (ReadOnly) break;
      if (SelLength() == 0 && FCaret < n) FAnchor = ctrl ? WordRight(FCaret) : std::min(n, FCaret + 1);
      if (SelLength() > 0) InsertText(u"");
      break;
    case vkReturn:
      if (!FMultiLine || ReadOnly) {
        Confirm();
        return;  // left for the form (default buttons)
      }
      InsertText(u"\n");
      break;
    case vkA:
      // The plain letter arrives as a character of its own, so its key is passed on.
      if (!ctrl) return;
      SelectAll();
      break;
    case vkC:
      if (!ctrl) return;
      CopyToClipboard();
      break;
    case vkX:
      if (!ctrl) return;
      CutToClipboard();
      break;
    case vkV:
      if (!ctrl) return;
      PasteFromClipboard();
      break;
    default: return;
  }
  consume();
}

// The scrolling adds the width of PreEditText, so it follows the base class's handling of the new
// composition.
void TCustomTextEdit::PreEditChanged(const std::u16string& AText, int32_t ACaret) {
  TControl::PreEditChanged(AText, ACaret);
  ScrollToCaret();
}

std::u16string TCustomTextEdit::ShownText() const {
  if (PreEditText().empty()) return FText;
  std::u16string shown = FText;
  shown.insert(static_cast<size_t>(FCaret), PreEditText());
  return shown;
}

// Holds FText alone, without the composition, and brings font, scale and width up to date at each
// call. The result is the same object every time, put back at the origin. The text is assigned
// only when it differs, and the width is at least 1 even in a box too narrow for its border.
TTextLayout& TCustomTextEdit::Layout() {
  FLayout.Scale = Scale();
  FLayout.Font = Font;
  if (FLayout.Text != FText) FLayout.Text = FText;
  FLayout.WordWrap = FMultiLine && WordWrap;
  FLayout.MaxSize = {std::max(1.0f, ContentRect().Width()), 65535};
  FLayout.TopLeft = {0, 0};
  return FLayout;
}

int32_t TCustomTextEdit::LineOf(int32_t APosition) {
  const auto& lines = Layout().Lines();
  int32_t found = 0;
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].Start <= APosition) found = static_cast<int32_t>(i);
  return found;
}

// Measured from the start of the position's line, before scrolling. The canvas font is set each
// time because other drawing may have changed it.
float TCustomTextEdit::XOf(int32_t APosition) {
  const TTextLayout::TLine& line = Layout().Lines()[static_cast<size_t>(LineOf(APosition))];
  TCanvas& canvas = *Canvas();
  canvas.Font = Font;
  return canvas.TextWidth(
      std::u16string_view(FText).substr(static_cast<size_t>(line.Start), static_cast<size_t>(APosition - line.Start)));
}

// APoint is relative to the visible content area; the scroll offsets turn it into a point of the
// layout.
int32_t TCustomTextEdit::PositionAt(TPointF APoint) {
  TTextLayout& layout = Layout();
  if (FText.empty()) return 0;
  return std::clamp(layout.PositionAtPoint({APoint.X + FScrollX, APoint.Y + FScrollY}), 0,
                    static_cast<int32_t>(FText.size()));
}

void TCustomTextEdit::ScrollToCaret() {
  const TRectF content = ContentRect();
  const float x = XOf(FCaret) + (PreEditText().empty() ? 0 : Canvas()->TextWidth(PreEditText()));
  // Two units are kept free at the right for the caret. In a content 94 wide with x at 120, the
  // offset becomes 28 and the caret shows at 92. Going left, the view jumps a further third of the
  // width back, so that some text before the caret shows.
  if (x - FScrollX > content.Width() - 2) FScrollX = x - content.Width() + 2;
  if (x < FScrollX) FScrollX = std::max(0.0f, x - content.Width() / 3);
  if (FMultiLine) {
    TTextLayout& layout = Layout();
    const float top = layout.Lines()[static_cast<size_t>(LineOf(FCaret))].Top, lh = layout.LineHeight();
    // The bottom is checked before the top, so a line taller than the box shows its top.
    if (top + lh - FScrollY > content.Height()) FScrollY = top + lh - content.Height();
    if (top < FScrollY) FScrollY = top;
  } else {
    FScrollY = 0;
  }
  FScrollX = std::max(0.0f, FScrollX);
  FScrollY = std::max(0.0f, FScrollY);
}

// The maximum keeps the area from turning negative in a box smaller than its two borders; a width
// of 100 gives 3 to 97.
TRectF TCustomTextEdit::ContentRect() const {
  return {Border, Border, std::max(Border, Width() - Border), std::max(Border, Height() - Border)};
}

void TCustomTextEdit::MouseDown(TMouseButton AButton, TShiftState AShift, float AX, float AY) {
  TControl::MouseDown(AButton, AShift, AX, AY);
  // The second press of a double click leaves the caret where the first put it, and DblClick then
  // selects from there.
  if (AButton != TMouseButton::mbLeft || (AShift & ssDouble)) return;
  const TRectF content = ContentRect();
  MoveCaret(PositionAt({AX - content.Left, AY - content.Top}), (AShift & ssShift) != 0);
}

// The anchor stays where the press left it. Points outside the box are fine, as PositionAt clamps
// to the text.
void TCustomTextEdit::MouseMove(TShiftState AShift, float AX, float AY) {
  TControl::MouseMove(AShift, AX, AY);
  if (!Pressed()) return;
  const TRectF content = ContentRect();
  MoveCaret(PositionAt({AX - content.Left, AY - content.Top}), true);
}

// The blanks after the word are selected with it: in "ab cd" with the caret at 1, the selection
// runs from 0 to 3.
void TCustomTextEdit::DblClick() {
  TControl::DblClick();
  SetSelection(WordLeft(FCaret), WordRight(FCaret) - WordLeft(FCaret));
}

// An OnChange handler may destroy this edit; the token, held locally, tells whether the base class
// can still be called.
void TCustomTextEdit::DoExit() {
  auto alive = AliveToken();
  Confirm();
  if (*alive) TControl::DoExit();
}

void TCustomTextEdit::Paint() {
  TCanvas& canvas = *Canvas();
  const TRectF frame(0.5f, 0.5f, std::max(0.5f, Width() - 0.5f), std::max(0.5f, Height() - 0.5f));
  canvas.Fill = TBrush(TBrushKind::Solid, TAlphaColors::White);
  canvas.FillRect(frame, 1);
  canvas.Stroke = TStrokeBrush(TBrushKind::Solid, IsFocused() ? 0xFF0078D7 : 0xFF7A7A7A);
  canvas.DrawRect(frame, 1);
  const TRectF content = ContentRect();
  canvas.SaveState();
  canvas.IntersectClipRect(content);
  // From here on coordinates are those of the text, so XOf and line tops are used without the
  // scroll offsets. The clip is set before, while content is still in the control's own
  // coordinates.
  canvas.MultiplyMatrix(TMatrix::CreateTranslation(content.Left - FScrollX, content.Top - FScrollY));
  TTextLayout& layout = Layout();
  const float lh = layout.LineHeight();
  // One line is centred in height: with a content 16 high and a line of 14, it starts at 1.
  const float top = FMultiLine ? 0 : (content.Height() - lh) / 2;
  // The selection, line by line.
  if (SelLength() > 0) {
    canvas.Fill.Color = SelectionColor;
    const int32_t a = SelStart(), b = SelStart() + SelLength();
    for (const TTextLayout::TLine& line : layout.Lines()) {
      const int32_t from = std::max(a, line.Start), to = std::min(b, line.Start + line.Length);
      // An empty range is still drawn, 4 units wide, when the selection runs on past the line's
      // end, so that selected line breaks show. For "ab", an empty line and "cd" with 1 to 5
      // selected, the empty line has from and to at 3 and gets the mark.
      if (from > to || (from == to && !(a <= line.Start + line.Length && b > line.Start + line.Length))) continue;
      const float x1 = XOf(from), x2 = from == to ? x1 + 4 : XOf(to);
      canvas.FillRect({x1, top + line.Top, x2, top + line.Top + lh}, 1);
    }
  }
  // The text, with the composition at the caret: without one, the edit's own layout (whose lines
  // are kept between changes) draws it.
  const TAlphaColor color = AbsoluteEnabled() ? FontColor : 0xFFA0A0A0;
  if (PreEditText().empty()) {
    layout.Color = color;
    layout.TopLeft = {0, top};
    layout.RenderLayout(canvas);
    layout.TopLeft = {0, 0};
  } else {
    // A layout of its own keeps the composition out of FLayout, on which caret and selection are
    // measured.
    TTextLayout shown(&canvas);
    shown.Font = Font;
    shown.Color = color;
    shown.Text = ShownText();
    shown.WordWrap = layout.WordWrap;
    shown.MaxSize = layout.MaxSize;
    shown.TopLeft = {0, top};
    shown.RenderLayout(canvas);
  }
  // This is where the composition begins: the underline starts here, and the visible caret is
  // drawn after the composition's width.
  const float caretX = XOf(FCaret);
  const float caretTop = top + layout.Lines()[static_cast<size_t>(LineOf(FCaret))].Top;
  if (!PreEditText().empty()) {
    canvas.Font = Font;
    const float w = canvas.TextWidth(PreEditText());
    canvas.Fill.Color = FontColor;
    canvas.FillRect({caretX, caretTop + lh - 1, caretX + w, caretTop + lh}, 1);
  }
  if (IsFocused()) {
    const float x = caretX + (PreEditText().empty() ? 0 : canvas.TextWidth(PreEditText()));
    canvas.Fill.Color = FontColor;
    canvas.FillRect({x, caretTop, x + 1, caretTop + lh}, 1);
  }
  // Takes back the state saved above, and with it the clip and the translation.
  canvas.RestoreToDepth(canvas.StateDepth() - 1);
}

TEdit::TEdit(TComponent* AOwner) : TCustomTextEdit(AOwner, false) { SetSize(100, 22); }

// --- TMemo ---

TMemo::TMemo(TComponent* AOwner) : TCustomTextEdit(AOwner, true) { SetSize(200, 100); }

// An empty text gives one empty line. CR LF counts as one break, and a break at the end adds an
// empty line: "a\r\nb\n" gives "a", "b" and "".
std::vector<std::u16string> TMemo::Lines() const {
  std::vector<std::u16string> lines(1);
  const std::u16string& text = Text();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r' || text[i] == u'\n') {
      if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      lines.emplace_back();
    } else {
      lines.back().push_back(text[i]);
    }
  }
  return lines;
}

// Breaks go between the lines only, so no lines and one empty line both give an empty text.
// SetText may still cut the result to MaxLength.
void TMemo::SetLines(const std::vector<std::u16string>& ALines) {
  std::u16string text;
  for (size_t i = 0; i < ALines.size(); ++i) {
    if (i) text += u'\n';
    text += ALines[i];
  }
  SetText(text);
}

}  // namespace Fmx
