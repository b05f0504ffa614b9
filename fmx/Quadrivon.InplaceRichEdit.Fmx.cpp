/*
 * Lets the user edit the formatted text of a cell, or of a formula bar, inside an FMX control.
 * FDoc holds the text runs, caret and selection, and FLayout turns them into lines and positions
 * with the help of measuring callbacks from this control. Key, mouse and clipboard handlers change
 * FDoc and then mostly go through NotifyChanged, which rebuilds the layout, repaints and raises
 * OnChanged. Painting and hit testing share one content origin and scroll offset, so a click lands
 * on the character drawn there. RebuildLayout caches its inputs, so methods that need current
 * lines can call it freely.
 */
#include "Quadrivon.InplaceRichEdit.Fmx.hpp"

#include <algorithm>
#include <cmath>

#include "FMX.Forms.hpp"
#include "Quadrivon.Clipboard.Fmx.hpp"
#include "Quadrivon.FmxCanvas.hpp"
#include "Quadrivon.Formula.Assist.hpp"
#include "Quadrivon.Frontend.EditorKeys.hpp"
#include "Quadrivon.HtmlRichText.hpp"
#include "Quadrivon.Platform.TextMetrics.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon::Fmx {

using ::Fmx::TBrushKind;
using ::Fmx::TCanvas;
using ::Fmx::TRectF;
using ::Fmx::TTextAlign;

namespace {

bool Printable(char16_t C) noexcept { return C >= 32 && C != 127; }

// An alpha of zero is read as "no alpha given", not as invisible: 0x00FF0000 becomes 0xFFFF0000,
// while a partial alpha such as 0x80FF0000 stays as it is.
uint32_t OpaqueIfClear(uint32_t AColor) noexcept { return (AColor >> 24) == 0 ? AColor | 0xFF000000u : AColor; }

// Saves the canvas state for the paint and restores it on every way out.
class TPaintState {
 public:
  explicit TPaintState(TCanvas& ACanvas) : FCanvas(ACanvas), FState(ACanvas.SaveState()) {}
  ~TPaintState() { FCanvas.RestoreState(FState); }
  // A copy would restore the same saved state a second time, so copying is ruled out.
  TPaintState(const TPaintState&) = delete;
  TPaintState& operator=(const TPaintState&) = delete;

 private:
  TCanvas& FCanvas;
  ::Fmx::TCanvasSaveState* FState;
};

// A text that reads as a number: "." as the decimal separator, or the invariant thousands form.
bool LooksNumeric(std::u16string_view AText) {
  // Blanks and control characters at both ends are ignored; a text that is empty after that, or
  // that starts with "=", is not a number.
  std::u16string_view t = AText;
  while (!t.empty() && t.front() <= u' ') t.remove_prefix(1);
  while (!t.empty() && t.back() <= u' ') t.remove_suffix(1);
  if (t.empty() || t.front() == u'=') return false;
  double value = 0;
  if (TryParseDouble(t, value)) return true;
  std::u16string plain(t);
  plain.erase(std::remove(plain.begin(), plain.end(), u','), plain.end());
  // The second parse runs only if a comma was removed, since otherwise it would repeat the first
  // one. "1,234.5" is tried again as "1234.5".
  return plain.size() != t.size() && TryParseDouble(plain, value);
}

}  // namespace

// The layout reads the document through the pointer given here and has no canvas of its own, so it
// measures through callbacks that capture this control. They take the current scale and canvas at
// the time of each call.
TFmxQuadrivonInplaceRichEdit::TFmxQuadrivonInplaceRichEdit(::Fmx::TComponent* AOwner)
    : TControl(AOwner), FLayout(&FDoc), FCaretTimer(new ::Fmx::TTimer(this)) {
  CanFocus = true;
  TabStop = true;
  FLayout.SetMeasure([this](std::u16string_view AText, std::u16string_view AFont, float ASize, bool ABold,
                            bool AItalic) { return MeasureText(AText, AFont, ASize, ABold, AItalic); });
  // A run's prefixes in one pass: a keystroke in a long cell measures each line once, not once
  // per character.
  FLayout.SetPrefixMeasure(
      [this](std::u16string_view AText, std::u16string_view AFont, float ASize, bool ABold, bool AItalic,
             std::vector<float>& AWidths) { MeasurePrefixes(AText, AFont, ASize, ABold, AItalic, AWidths); });
  FLayout.SetLineHeightMeasure([this](std::u16string_view AFont, float ASize, bool ABold, bool AItalic) {
    return MeasureLineHeight(AFont, ASize, ABold, AItalic);
  });
  FCaretTimer->SetInterval(500);
  FCaretTimer->OnTimer = [this](::Fmx::TObject*) { CaretTimerTick(); };
  // The caret blinks only while editing: BeginEdit and DoEnter start the timer, and DoExit,
  // Navigate and the cancel key stop it.
  FCaretTimer->SetEnabled(false);
  SetSize(80, 20);
  SetVisible(false);
}

// The timer is owned by this control and outlives the destructor body, so it is stopped first to
// keep a tick from reaching a half-destroyed editor.
TFmxQuadrivonInplaceRichEdit::~TFmxQuadrivonInplaceRichEdit() { FCaretTimer->SetEnabled(false); }

// ---- editing ----

void TFmxQuadrivonInplaceRichEdit::BeginEdit(const TRichTextRuns& ARuns, std::u16string_view APlain,
                                             const TCellFontInfo& ADefaultFont, TGridEditMode AMode, bool ASelectAll) {
  // The mode decides later whether plain arrow keys leave the cell and whether a number is aligned
  // to the right.
  FEditMode = AMode;
  // The vertical alignment is reset on each start, so SetAlignment has to be called after
  // BeginEdit to have its vertical part kept.
  FVAlign = vaTop;
  FLayout.ResetScroll();
  // Runs whose texts are all empty count as no runs, and APlain is loaded in their place.
  std::u16string runText;
  for (const TRichTextRun& run : ARuns) runText += run.Text;
  if (!ARuns.empty() && !runText.empty()) FDoc.LoadFromRuns(ARuns, ADefaultFont);
  else FDoc.LoadPlain(APlain, ADefaultFont);
  // Selecting all wins over the mode. Without it, emEdit puts the caret at the end, and other
  // modes leave it where loading put it.
  if (ASelectAll) FDoc.SelectAll();
  else if (AMode == emEdit) FDoc.MoveEnd(false);
  RebuildLayout();
  FCaretVisible = true;
  FCaretTimer->SetEnabled(true);
  SetVisible(true);
  BringToFront();
  // Focus comes after SetVisible, because a hidden FMX control cannot take it.
  if (CanFocus) SetFocus();
  Repaint();
}

void TFmxQuadrivonInplaceRichEdit::BeginEditPlain(std::u16string_view AText, const TCellFontInfo& ADefaultFont,
                                                  TGridEditMode AMode, bool ASelectAll) {
  // The empty run list sends BeginEdit down its plain-text branch.
  BeginEdit({}, AText, ADefaultFont, AMode, ASelectAll);
}

// Loads content without showing the control, taking the focus, starting the caret timer or raising
// OnChanged, so a visible editor can be refreshed while the user works elsewhere. The caret goes
// to the start with nothing selected.
void TFmxQuadrivonInplaceRichEdit::LoadContent(const TRichTextRuns& ARuns, std::u16string_view APlain,
                                               const TCellFontInfo& ADefaultFont) {
  // With emEdit the arrow keys move the caret in the text instead of leaving the cell.
  FEditMode = emEdit;
  FLayout.ResetScroll();
  std::u16string runText;
  for (const TRichTextRun& run : ARuns) runText += run.Text;
  if (!ARuns.empty() && !runText.empty()) FDoc.LoadFromRuns(ARuns, ADefaultFont);
  else FDoc.LoadPlain(APlain, ADefaultFont);
  FDoc.MoveHome(false);
  RebuildLayout();
  FCaretVisible = true;
  Repaint();
}

void TFmxQuadrivonInplaceRichEdit::SetPlainTextQuiet(std::u16string_view AText) {
  // Equal text is left alone, which keeps the caret, the selection and the formatting of the runs.
  if (FDoc.GetPlainText() == AText) return;
  struct TQuiet {
    TFmxQuadrivonInplaceRichEdit& E;
    explicit TQuiet(TFmxQuadrivonInplaceRichEdit& AEdit) : E(AEdit) {
      E.FSuppressChanged = true;
      E.FDoc.BeginSilentUpdate();
    }
    // The destructor undoes both switches on every way out, an exception included, so a failed
    // load cannot leave OnChanged muted. On the normal path it runs after the layout rebuild and
    // the repaint.
    ~TQuiet() {
      E.FDoc.EndSilentUpdate();
      E.FSuppressChanged = false;
    }
  } quiet(*this);
  FDoc.SetPlainText(AText);
  RebuildLayout();
  Repaint();
}

void TFmxQuadrivonInplaceRichEdit::ReplaceTextAt(int32_t AStart, int32_t ALen, std::u16string_view AText) {
  FDoc.ReplaceRange(AStart, ALen, AText);
  NotifyChanged();
}

// Only the very first character counts: " =A1" with a leading blank is ordinary text. The answer
// picks the paint route and keeps formulas laid out from left to right.
bool TFmxQuadrivonInplaceRichEdit::IsFormulaEdit() const {
  const std::u16string text = FDoc.GetPlainText();
  return !text.empty() && text.front() == u'=';
}

// AMask tells which attributes of AFont are meant: the toggles below pass 4 for bold, 8 for italic
// and 32 for underline.
void TFmxQuadrivonInplaceRichEdit::ApplyFont(const TCellFontInfo& AFont, int32_t AMask) {
  FDoc.ApplyFont(AFont, AMask);
  NotifyChanged();
}

void TFmxQuadrivonInplaceRichEdit::GrowFont(float ADelta) {
  FDoc.GrowFont(ADelta);
  NotifyChanged();
}

void TFmxQuadrivonInplaceRichEdit::ToggleBold() {
  // The new state is the opposite of the one at the caret, so a selection with mixed weights gets
  // one common value instead of having each part flipped.
  TCellFontInfo font = FontAtCaret();
  font.Bold = !font.Bold;
  ApplyFont(font, 4);
}

void TFmxQuadrivonInplaceRichEdit::ToggleItalic() {
  TCellFontInfo font = FontAtCaret();
  font.Italic = !font.Italic;
  ApplyFont(font, 8);
}

void TFmxQuadrivonInplaceRichEdit::ToggleUnderline() {
  TCellFontInfo font = FontAtCaret();
  // Any underline style counts as on and is switched off; switching on gives the single style.
  font.Underline = font.Underline == usNone ? usSingle : usNone;
  ApplyFont(font, 32);
}

void TFmxQuadrivonInplaceRichEdit::SetWrap(bool AWrap) {
  FWrap = AWrap;
  RebuildLayout();
  Repaint();
}

bool TFmxQuadrivonInplaceRichEdit::AllowsInCellNavigation() {
  // The line count must belong to the current text, because KeyDown uses this answer to choose
  // between moving within the text and leaving the cell.
  RebuildLayout();
  return FWrap || FLayout.LineCount() > 1;
}

// A null theme keeps the present colors. Colors do not affect measuring, so a repaint is enough
// and the layout stays.
void TFmxQuadrivonInplaceRichEdit::ApplyTheme(const TQuadrivonUiTheme* ATheme) {
  if (!ATheme) return;
  BackgroundColor = ColorRefToARGB(ATheme->EditorBackground(), 0xFF);
  FEditorTextColor = ColorRefToARGB(ATheme->EditorText(), 0xFF);
  FSelectionColor = ColorRefToARGB(ATheme->EditorSelection(), 0xFF);
  FCaretColor = ColorRefToARGB(ATheme->EditorCaret(), 0xFF);
  Repaint();
}

// Runs after pure caret moves and mouse selection as well as after edits, so an OnChanged handler
// must not assume that the text differs. The layout is rebuilt before the event, which lets the
// handler ask for up-to-date sizes.
void TFmxQuadrivonInplaceRichEdit::NotifyChanged() {
  RebuildLayout();
  Repaint();
  if (OnChanged && !FSuppressChanged) OnChanged(this);
}

// No rebuild is needed here: caret and anchor are among the layout inputs, so the next paint
// notices that they moved.
void TFmxQuadrivonInplaceRichEdit::NotifySelectionChanged() {
  Repaint();
  if (OnSelectionChanged) OnSelectionChanged(this);
}

void TFmxQuadrivonInplaceRichEdit::TypeText(std::u16string_view AText) {
  FDoc.InsertText(AText);
  NotifyChanged();
}

// The event carries only the sender, so key and shift state are stored before it is raised.
// Without an OnNavigate handler the key falls back to a plain commit.
void TFmxQuadrivonInplaceRichEdit::Navigate(uint16_t AKey, bool AShift) {
  FNavKey = AKey;
  FNavShift = AShift;
  FCaretTimer->SetEnabled(false);
  if (OnNavigate) OnNavigate(this);
  else if (OnCommit) OnCommit(this);
}

void TFmxQuadrivonInplaceRichEdit::KeyDown(uint16_t& AKey, char16_t& AKeyChar, ::Fmx::TShiftState AShift) {
  TControl::KeyDown(AKey, AKeyChar, AShift);
  // The base class may have handled the key and cleared both values; then nothing is left to do.
  if (AKey == 0 && AKeyChar == 0) return;
  FCaretVisible = true;
  const bool shift = (AShift & ::Fmx::ssShift) != 0;
  const bool ctrl = (AShift & ::Fmx::ssCtrl) != 0;
  const bool cmd = (AShift & ::Fmx::ssCommand) != 0;
  const bool alt = (AShift & ::Fmx::ssAlt) != 0;
  // Clears the key but leaves the character, unlike discard, which clears both so that nothing can
  // be typed from this event.
  const auto consume = [&] { AKey = 0; };
  const auto discard = [&] {
    AKey = 0;
    AKeyChar = 0;
  };
  // In a read-only editor typed characters are swallowed. Those with Ctrl or Command go on, so
  // that shortcuts such as copy can still be looked up.
  if (ReadOnly && Printable(AKeyChar) && !(ctrl || cmd)) return discard();
  // FMX reports ordinary typing as a character with key code 0, so such input needs no command
  // lookup.
  if (AKey == 0 && Printable(AKeyChar) && !ReadOnly) {
    TypeText(std::u16string_view(&AKeyChar, 1));
    AKeyChar = 0;
    return;
  }
  // The modifiers are packed as 1 for Shift, 2 for Ctrl or Command and 4 for Alt, so Ctrl+Shift
  // gives 3. Command shares the bit of Ctrl, which gives macOS the same shortcuts.
  const Frontend::TEditorKeyCommand command =
      Frontend::EditorKeyCommand(AKey, (shift ? 1 : 0) | (ctrl || cmd ? 2 : 0) | (alt ? 4 : 0));
  // A command that the current settings forbid is swallowed whole, so it cannot fall through to
  // the typing code at the end.
  if (!Frontend::EditorKeyAllowed(command, ReadOnly, AllowRichFormatting)) return discard();
  switch (command) {
    case Frontend::ekcBold: ToggleBold(); return discard();
    case Frontend::ekcItalic: ToggleItalic(); return discard();
    case Frontend::ekcUnderline: ToggleUnderline(); return discard();
    case Frontend::ekcSelectAll:
      FDoc.SelectAll();
      NotifySelectionChanged();
      return discard();
    case Frontend::ekcUndo:
    case Frontend::ekcRedo:
      // OnChanged is raised only if the document reports that it took a step; the key is swallowed
      // in both cases.
      if (command == Frontend::ekcRedo ? FDoc.Redo() : FDoc.Undo()) NotifyChanged();
      return discard();
    case Frontend::ekcCopy: CopyRichToClipboard(); return discard();
    case Frontend::ekcCut: CutRichToClipboard(); return discard();
    case Frontend::ekcPaste: PasteRichFromClipboard(); return discard();
    case Frontend::ekcCancel:
      FCaretTimer->SetEnabled(false);
      if (OnCancel) OnCancel(this);
      return consume();
    case Frontend::ekcLineBreak:
      FDoc.InsertLineBreak();
      NotifyChanged();
      return consume();
    case Frontend::ekcNavigate: Navigate(AKey, shift); return consume();
    default: break;
  }
  // The range test relies on the codes for Left, Up, Right and Down being consecutive. While a
  // value is being entered in a single unwrapped line, a plain arrow finishes the entry and moves
  // on instead of moving the caret.
  if (AKey >= ::Fmx::vkLeft && AKey <= ::Fmx::vkDown && FEditMode == emEnter && !shift && !ctrl &&
      !AllowsInCellNavigation()) {
    Navigate(AKey, false);
    return consume();
  }
  switch (AKey) {
    case ::Fmx::vkBack:
      // A selection is deleted on its own, even with Ctrl held; the word or the character before
      // the caret goes only when nothing is selected.
      if (FDoc.GetSelLength() > 0) FDoc.DeleteSelection();
      else if (ctrl) FDoc.DeleteWordBack();
      else FDoc.Backspace();
      NotifyChanged();
      return consume();
    case ::Fmx::vkEnd:
      FDoc.MoveEnd(shift);
      NotifyChanged();
      return consume();
    case ::Fmx::vkHome:
      FDoc.MoveHome(shift);
      NotifyChanged();
      return consume();
    case ::Fmx::vkLeft:
      if (ctrl) FDoc.MoveWordLeft(shift);
      else FDoc.MoveCaret(-1, shift);
      NotifyChanged();
      return consume();
    case ::Fmx::vkRight:
      if (ctrl) FDoc.MoveWordRight(shift);
      else FDoc.MoveCaret(1, shift);
      NotifyChanged();
      return consume();
    case ::Fmx::vkUp:
    case ::Fmx::vkDown: {
      // MoveVertically works on laid-out lines, so these must match the text before the target
      // index is asked for.
      RebuildLayout();
      const int32_t caret = FDoc.Caret();
      const int32_t to = FLayout.MoveVertically(caret, AKey == ::Fmx::vkUp ? -1 : 1);
      if (shift) {
        // Shift with Up or Down keeps the anchor and moves the caret a line.
        const int32_t anchor = FDoc.GetSelLength() > 0 ? FDoc.SelAnchor() : caret;
        FDragAnchor = anchor;
        // SetSelection takes a start and a length and so cannot say on which side the caret is.
        // The selection is therefore collapsed to the anchor and extended by a signed step: with
        // the anchor at 10 and a target of 4, MoveCaret(-6, true) puts the caret before the
        // anchor.
        FDoc.SetSelection(anchor, 0);
        FDoc.MoveCaret(to - anchor, true);
      } else {
        FDoc.SetSelection(to, 0);
      }
      NotifyChanged();
      return consume();
    }
    case ::Fmx::vkDelete:
      if (FDoc.GetSelLength() > 0) FDoc.DeleteSelection();
      else FDoc.DeleteForward();
      NotifyChanged();
      return consume();
    default: break;
  }
  // Reached when a printable character arrives together with a key code that no branch above has
  // used.
  if (Printable(AKeyChar) && !ReadOnly) {
    TypeText(std::u16string_view(&AKeyChar, 1));
    discard();
  }
}

// ---- mouse ----

int32_t TFmxQuadrivonInplaceRichEdit::IndexAtPointer(float AX, float AY) {
  // Undoes the shift applied in painting, where a layout x is drawn at x - scroll + origin. With
  // an origin of 3 and a scroll of 20, a pointer at 50 stands for layout position 67.
  RebuildLayout();
  // Through the same origin the paint uses, by both coordinates.
  return FLayout.HitTest(AX - ContentOriginX() + FLayout.ScrollX(), AY - ContentOriginY() + FLayout.ScrollY());
}

void TFmxQuadrivonInplaceRichEdit::MouseDown(::Fmx::TMouseButton AButton, ::Fmx::TShiftState AShift, float AX,
                                             float AY) {
  TControl::MouseDown(AButton, AShift, AX, AY);
  if (AButton != ::Fmx::TMouseButton::mbLeft) return;
  if (CanFocus) SetFocus();
  const int32_t index = IndexAtPointer(AX, AY);
  FDragAnchor = index;
  // The second press of a double click selects a word and starts no drag, so a small move of the
  // mouse does not replace that word with a character range.
  if (AShift & ::Fmx::ssDouble) {
    SelectWordAt(index);
  } else {
    FDoc.SetSelection(index, 0);
    FSelecting = true;
    // With the mouse captured, moves keep arriving when the pointer leaves the control, and the
    // drag can go on.
    Capture();
  }
  FCaretVisible = true;
  NotifyChanged();
}

void TFmxQuadrivonInplaceRichEdit::MouseMove(::Fmx::TShiftState AShift, float AX, float AY) {
  TControl::MouseMove(AShift, AX, AY);
  if (!FSelecting) return;
  const int32_t index = IndexAtPointer(AX, AY);
  // The drag may run either way from the anchor: with the anchor at 8 and the pointer at 3, the
  // selection starts at 3 and is 5 long.
  FDoc.SetSelection(std::min(index, FDragAnchor), std::abs(index - FDragAnchor));
  NotifyChanged();
}

void TFmxQuadrivonInplaceRichEdit::MouseUp(::Fmx::TMouseButton AButton, ::Fmx::TShiftState AShift, float AX, float AY) {
  TControl::MouseUp(AButton, AShift, AX, AY);
  // FSelecting also marks that the mouse was captured, so it is tested before it is cleared.
  if (FSelecting) ReleaseCapture();
  FSelecting = false;
}

void TFmxQuadrivonInplaceRichEdit::DblClick() {
  TControl::DblClick();
  SelectWordAt(FDoc.Caret());
  NotifyChanged();
}

// A word is a stretch of characters above the blank, so punctuation belongs to it: in "a+b c",
// index 0 selects "a+b".
void TFmxQuadrivonInplaceRichEdit::SelectWordAt(int32_t AIndex) {
  const std::u16string text = FDoc.GetPlainText();
  if (text.empty()) return;
  // A click behind the last character gives an index equal to the text size; it is pulled back so
  // that the last character is used.
  const int32_t i = std::min(AIndex, static_cast<int32_t>(text.size()) - 1);
  if (i < 0) return;
  // On a blank or a line break just that one character is selected.
  if (text[static_cast<size_t>(i)] <= u' ') {
    FDoc.SetSelection(i, 1);
    return;
  }
  int32_t start = i, end = i + 1;
  while (start > 0 && text[static_cast<size_t>(start - 1)] > u' ') --start;
  while (end < static_cast<int32_t>(text.size()) && text[static_cast<size_t>(end)] > u' ') ++end;
  FDoc.SetSelection(start, end - start);
  FDragAnchor = start;
}

// ---- clipboard, caret ----

void TFmxQuadrivonInplaceRichEdit::CopyRichToClipboard() {
  // With nothing selected the whole text is copied.
  const TRichTextRuns runs = FDoc.GetSelLength() > 0 ? FDoc.ExportSelectionRuns() : FDoc.ExportRuns();
  const std::u16string plain = RichTextToPlain(runs);
  // An empty text leaves the clipboard as it was.
  if (plain.empty()) return;
  TQuadrivonClipboard::CopyHtmlFragment(plain, RichTextToHtml(runs));
}

void TFmxQuadrivonInplaceRichEdit::CutRichToClipboard() {
  // Cut needs a selection, unlike copy: without this test it would copy the whole text and then
  // have nothing to delete.
  if (ReadOnly || FDoc.GetSelLength() == 0) return;
  CopyRichToClipboard();
  FDoc.DeleteSelection();
  NotifyChanged();
}

void TFmxQuadrivonInplaceRichEdit::PasteRichFromClipboard() {
  if (ReadOnly) return;
  // Only text is read from the clipboard, so formatting of the source is not taken over.
  const std::u16string text = TQuadrivonClipboard::GetClipboardText();
  if (text.empty()) return;
  FDoc.InsertText(text);
  NotifyChanged();
}

void TFmxQuadrivonInplaceRichEdit::CaretTimerTick() {
  // Without the focus the caret state is left alone and no repaint is spent on it.
  if (!IsFocused()) return;
  FCaretVisible = !FCaretVisible;
  Repaint();
}

void TFmxQuadrivonInplaceRichEdit::DoEnter() {
  TControl::DoEnter();
  FCaretVisible = true;
  FCaretTimer->SetEnabled(true);
  Repaint();
}

void TFmxQuadrivonInplaceRichEdit::DoExit() {
  FCaretTimer->SetEnabled(false);
  // The caret is switched off before the base class runs, since that raises the exit event and a
  // handler may look at the editor.
  FCaretVisible = false;
  TControl::DoExit();
  Repaint();
}

// ---- measuring ----

TCanvas* TFmxQuadrivonInplaceRichEdit::MeasureCanvas() { return Form() ? Canvas() : nullptr; }

// Points to FMX sizes as the grid turns them: the bar's 9 points show as large as the VCL bar's, not
// as 9 units (about 8 px of text); the bar has no zoom.
float TFmxQuadrivonInplaceRichEdit::ScaledFontSize(float ASize) {
  return ExcelPtToFmxFontSize(ASize, FFormulaBarChrome ? 1.0f : FRenderScale, MeasureCanvas());
}

TCellFontInfo TFmxQuadrivonInplaceRichEdit::DisplayFont(const TCellFontInfo& AFont) const {
  TCellFontInfo font = AFont;
  const TCellFontInfo& def = FDoc.DefaultFont();
  // In the formula bar the runs take the name and size of the default font but keep their own
  // bold, italic, underline and color.
  if (FFormulaBarChrome) {
    font.Name = def.Name;
    font.Size = def.Size;
  }
  // Comes after the bar's replacement, because the default font may itself lack a name or a size.
  if (font.Name.empty()) font.Name = def.Name.empty() ? std::u16string(u"Segoe UI") : def.Name;
  if (font.Size <= 0) font.Size = def.Size > 0 ? def.Size : 9;
  return font;
}

float TFmxQuadrivonInplaceRichEdit::MeasureText(std::u16string_view AText, std::u16string_view AFontName, float ASize,
                                                bool ABold, bool AItalic) {
  TCellFontInfo font;
  font.Name = AFontName;
  font.Size = ASize;
  font.Bold = ABold;
  font.Italic = AItalic;
  // The bar measures with the default font whatever run is asked about, in line with the uniform
  // font set on the layout.
  if (FFormulaBarChrome) font = DisplayFont(FDoc.DefaultFont());
  const float size = ScaledFontSize(font.Size);
  TCanvas* canvas = MeasureCanvas();
  // Without a form there is no canvas, and half the font size per character serves as an estimate:
  // 10 characters at size 12 give 60. The layout inputs record whether a form exists, so real
  // measures replace it later.
  if (!canvas) return size * static_cast<float>(AText.size()) * 0.5f;
  // Measuring changes the font of the canvas that painting uses too, so the paint methods have to
  // set their own font before they draw.
  ApplyFmxCellFont(&canvas->Font, font.Name, size, font.Bold, font.Italic);
  return canvas->TextWidth(AText);
}

void TFmxQuadrivonInplaceRichEdit::MeasurePrefixes(std::u16string_view AText, std::u16string_view AFontName,
                                                   float ASize, bool ABold, bool AItalic, std::vector<float>& AWidths) {
  TCellFontInfo font;
  font.Name = AFontName;
  font.Size = ASize;
  font.Bold = ABold;
  font.Italic = AItalic;
  if (FFormulaBarChrome) font = DisplayFont(FDoc.DefaultFont());
  const float size = ScaledFontSize(font.Size);
  // Entry i is the width of the first i + 1 characters, so the list is as long as the text.
  AWidths.resize(AText.size());
  if (!MeasureCanvas()) {
    // The same estimate as in MeasureText, so that both callbacks agree: at size 10 the entries
    // are 5, 10, 15 and so on.
    for (size_t i = 0; i < AText.size(); ++i) AWidths[i] = size * static_cast<float>(i + 1) * 0.5f;
    return;
  }
  // The canvas measures in units of 96 per inch, as the platform's advances at 96 DPI do.
  const TFmxFamilyWeight family = SplitFamilyWeight(font.Name);
  std::vector<double> widths;
  // The size is turned from units of 1/96 inch into points, 16 becoming 12, and the 96 DPI
  // argument brings the advances back to canvas units. A family whose name implies semibold or
  // heavier is measured as bold.
  Platform::TextPrefixAdvancesPx(Utf16ToUtf8(family.Family), size * 72.0 / 96.0,
                                 font.Bold || family.Weight >= ::Fmx::TFontWeight::Semibold, 96, AText, widths);
  // If fewer advances come back than there are characters, the remaining entries are set to zero
  // instead of being read past the end.
  for (size_t i = 0; i < AText.size(); ++i) AWidths[i] = i < widths.size() ? static_cast<float>(widths[i]) : 0.0f;
}

float TFmxQuadrivonInplaceRichEdit::MeasureLineHeight(std::u16string_view AFontName, float ASize, bool ABold,
                                                      bool AItalic) {
  TCellFontInfo font;
  font.Name = AFontName;
  font.Size = ASize;
  font.Bold = ABold;
  font.Italic = AItalic;
  if (FFormulaBarChrome) font = DisplayFont(FDoc.DefaultFont());
  const float size = ScaledFontSize(font.Size);
  TCanvas* canvas = MeasureCanvas();
  if (!canvas) return size * 1.35f;
  ApplyFmxCellFont(&canvas->Font, font.Name, size, font.Bold, font.Italic);
  // Both samples combine tall letters with a descender; the taller result is used, so the line
  // height does not depend on the text in the cell.
  return std::max(canvas->TextHeight(u"Mg"), canvas->TextHeight(u"Hy"));
}

float TFmxQuadrivonInplaceRichEdit::MeasuredLineHeight() {
  const TCellFontInfo& def = FDoc.DefaultFont();
  return std::max(1.0f, MeasureLineHeight(def.Name.empty() ? u"Segoe UI" : std::u16string_view(def.Name),
                                          def.Size > 0 ? def.Size : 9, def.Bold, def.Italic));
}

// Height for one line of the default font plus the vertical pads, whatever text is loaded.
float TFmxQuadrivonInplaceRichEdit::ChromeContentHeight() { return MeasuredLineHeight() + FPadT + FPadB; }

void TFmxQuadrivonInplaceRichEdit::SetRenderScale(float AScale) {
  // The bar has no zoom: the requested scale is dropped, and the fixed bar settings are applied
  // again.
  if (FFormulaBarChrome) {
    FRenderScale = 1;
    ApplyFormulaBarChrome();
    return;
  }
  // Written as a negated comparison so that NaN is caught along with zero and negative values;
  // infinity is caught by the second test. All of them become 1.
  if (!(AScale > 0) || !std::isfinite(AScale)) AScale = 1;
  if (std::abs(AScale - FRenderScale) < 0.0001f) return;
  // The pads are not recomputed here. They take up the new scale when SetAlignment runs, so the
  // scale should be set before the alignment.
  FRenderScale = AScale;
  RebuildLayout();
  Repaint();
}

// Switches the control to its formula bar form: one unwrapped line from left to right with fixed
// pads. The flag is set first because the measuring done by RebuildLayout depends on it.
void TFmxQuadrivonInplaceRichEdit::ApplyFormulaBarChrome() {
  FFormulaBarChrome = true;
  FWrap = false;
  FHAlign = haLeft;
  FVAlign = vaTop;
  FReadingOrder = roLTR;
  FRenderScale = 1;
  FPadL = FPadR = 4;
  FPadT = FPadB = 0;
  FLayout.SetUniformFont(true);
  FLayout.SetRTL(false);
  RebuildLayout();
  Repaint();
}

void TFmxQuadrivonInplaceRichEdit::SetAlignment(const TCellAlignmentInfo& AAlign, const TCellFontInfo& AFont) {
  FHAlign = AAlign.Horizontal;
  FVAlign = AAlign.Vertical;
  FReadingOrder = AAlign.ReadingOrder;
  FWrap = AAlign.WrapText;
  // Comes after the fields above, since UpdatePads works out the effective alignment from them.
  // For a general alignment that also depends on the text, so the content should be loaded first.
  UpdatePads(AAlign, AFont);
  RebuildLayout();
  Repaint();
}

void TFmxQuadrivonInplaceRichEdit::UpdatePads(const TCellAlignmentInfo& AAlign, const TCellFontInfo& AFont) {
  const float s = std::max(0.1f, FRenderScale);
  // Pixels per centimeter at the current scale: about 37.8 at scale 1.
  const float k = s * 96.0f / 2.54f;
  const THorizontalAlignment h = EffectiveHAlign();
  FPadL = FPadR = 3 * s;
  FPadT = FPadB = s;
  // Padding is added to the base gap, while a margin further down replaces it. At scale 1, 0.5 cm
  // of padding gives about 21.9, and a margin of 0.5 cm gives 18.9.
  if (AAlign.PaddingLeftCm > 0) FPadL = 3 * s + static_cast<float>(AAlign.PaddingLeftCm) * k;
  if (AAlign.PaddingRightCm > 0) FPadR = 3 * s + static_cast<float>(AAlign.PaddingRightCm) * k;
  // Indents count in widths of the digit 0: with a digit 7 wide, an indent of 2 at scale 1 gives 3
  // + 14 = 17.
  const auto zeroWidth = [&] {
    return std::max(1.0f, MeasureText(u"0", AFont.Name, AFont.Size, AFont.Bold, AFont.Italic));
  };
  // A margin takes precedence over padding and indent. The indent applies to the side the text is
  // aligned to, so it is skipped for centered text, and it is capped at 250 steps.
  if (AAlign.MarginLeftCm > 0) FPadL = static_cast<float>(AAlign.MarginLeftCm) * k;
  else if (AAlign.Indent > 0 && h != haRight && h != haCenter)
    FPadL = 3 * s + static_cast<float>(std::min(AAlign.Indent, 250)) * zeroWidth();
  if (AAlign.MarginRightCm > 0) FPadR = static_cast<float>(AAlign.MarginRightCm) * k;
  else if (AAlign.Indent > 0 && h == haRight)
    FPadR = 3 * s + static_cast<float>(std::min(AAlign.Indent, 250)) * zeroWidth();
}

THorizontalAlignment TFmxQuadrivonInplaceRichEdit::EffectiveHAlign() const {
  // Left, center and right stand as given; other values are resolved from the text.
  if (FHAlign == haLeft || FHAlign == haCenter || FHAlign == haRight) return FHAlign;
  const std::u16string text = FDoc.GetPlainText();
  // Numbers move to the right only when existing content is edited. During entry the text follows
  // the reading order, so it does not jump sides as digits are typed.
  if (FEditMode == emEdit && LooksNumeric(text)) return haRight;
  return ResolveReadingOrder(text, FReadingOrder) == roRTL ? haRight : haLeft;
}

void TFmxQuadrivonInplaceRichEdit::RebuildLayout() {
  // Pads can exceed the size of a small control; the minimum of 4 keeps the wrap width and the
  // visible area positive.
  const float w = std::max(4.0f, Width() - FPadL - FPadR);
  const float h = std::max(4.0f, Height() - FPadT - FPadB);
  // A paint right after a change finds the layout of that change: it is not built twice.
  TLayoutInputs inputs{FDoc.Runs(),       FDoc.Caret(),  FDoc.SelAnchor(), w, h, FWrap, FRenderScale,
                       FFormulaBarChrome, FReadingOrder, Form() != nullptr};
  // Whatever influences the layout has to be part of TLayoutInputs, or a change to it would be
  // missed here. The form is included because its presence switches measuring from estimates to
  // the canvas.
  if (FLayoutInputs && *FLayoutInputs == inputs) return;
  FLayout.SetWrap(FWrap, w);
  const bool rtl =
      !FFormulaBarChrome && !IsFormulaEdit() && ResolveReadingOrder(FDoc.GetPlainText(), FReadingOrder) == roRTL;
  FLayout.SetRTL(rtl);
  FLayout.Rebuild();
  // Scrolling to the caret needs the new line positions, so it follows the rebuild.
  FLayout.EnsureCaretVisible(w, h);
  // Stored last, so a rebuild that throws does not record the new inputs as done.
  FLayoutInputs = std::move(inputs);
}

// Adds up the run widths as if all the text stood on one line. It does not use the layout, so
// wrapping and the present control width have no influence on the result.
float TFmxQuadrivonInplaceRichEdit::ContentWidth() {
  const TCellFontInfo& def = FDoc.DefaultFont();
  const auto measure = [&](std::u16string_view AText, const TCellFontInfo& AFont) {
    std::u16string name = AFont.Name.empty() ? def.Name : AFont.Name;
    if (name.empty()) name = u"Calibri";
    float size = AFont.Size > 0 ? AFont.Size : def.Size;
    if (size <= 0) size = 11;
    return MeasureText(AText, name, size, AFont.Bold, AFont.Italic);
  };
  float width = 0;
  if (FDoc.Runs().empty()) width = measure(FDoc.GetPlainText(), def);
  for (const TRichTextRun& run : FDoc.Runs())
    if (!run.Text.empty()) width += measure(run.Text, run.Font);
  return width + FPadL + FPadR;
}

float TFmxQuadrivonInplaceRichEdit::ContentHeight() {
  RebuildLayout();
  const float h = FLayout.TotalHeight() + FPadT + FPadB;
  // A single unwrapped line gets no extra height. Otherwise a tenth of the tallest line is added,
  // but at least 4: lines of 20 add 4, and a line of 60 adds 6.
  if (!FWrap && FLayout.LineCount() < 2) return h;
  float largest = 0;
  for (const auto& line : FLayout.Lines()) largest = std::max(largest, line.Height);
  return h + std::max(4.0f, largest * 0.1f);
}

// Reads the layout without rebuilding it, so callers do that first. With a width of 100, pads of 3
// and a text of 40, centered text starts at 30 and right-aligned text at 57. Text too wide for the
// control starts at the left pad, and scrolling reaches the rest.
float TFmxQuadrivonInplaceRichEdit::ContentOriginX() const {
  const float w = Width();
  switch (EffectiveHAlign()) {
    case haCenter: return std::max(FPadL, FPadL + (w - FPadL - FPadR - FLayout.TotalWidth()) / 2);
    case haRight: return std::max(FPadL, w - FLayout.TotalWidth() - FPadR);
    default: return FPadL;
  }
}

float TFmxQuadrivonInplaceRichEdit::ContentOriginY() const {
  const float h = Height(), t = std::max(1.0f, FLayout.TotalHeight());
  // The bar centers its line in the full height and ignores the pads and the vertical alignment.
  if (FFormulaBarChrome) return std::max(0.0f, (h - t) / 2);
  switch (FVAlign) {
    case vaCenter: return FPadT + std::max(0.0f, (h - FPadT - FPadB - t) / 2);
    // Text taller than the control starts at the top pad instead of above the control.
    case vaBottom: return std::max(FPadT, h - FPadB - t);
    default: return FPadT;
  }
}

// ---- painting ----

void TFmxQuadrivonInplaceRichEdit::Paint() {
  TCanvas* canvas = Canvas();
  if (!canvas) return;
  canvas->Fill.Kind = TBrushKind::Solid;
  canvas->Fill.Color = BackgroundColor;
  canvas->FillRect(LocalRect(), 0, 0, 0, 1);
  // The origins below depend on the total size of the text, so the layout must be current before
  // they are computed.
  RebuildLayout();
  const float ox = ContentOriginX(), oy = ContentOriginY();
  // Declared before the clip is narrowed, so that the clip ends with this paint.
  TPaintState state(*canvas);
  canvas->IntersectClipRect(LocalRect());
  const float sx = FLayout.ScrollX(), sy = FLayout.ScrollY();
  const int32_t selStart = FDoc.GetSelStart(), selLength = FDoc.GetSelLength();
  if (selLength > 0) {
    canvas->Fill.Color = FSelectionColor;
    // The highlight is drawn one character at a time, because a selection can cover several lines
    // and heights. In right-to-left text x falls as the index rises, hence the min and max below.
    for (int32_t i = selStart; i < selStart + selLength; ++i) {
      const float a = FLayout.XOfIndex(i), b = FLayout.XOfIndex(i + 1);
      const float top = FLayout.YOfIndex(i) - sy + oy;
      const int32_t line = FLayout.LineOfIndex(i);
      const float height = line >= 0 && line < FLayout.LineCount()
                               ? std::max(1.0f, FLayout.Lines()[static_cast<size_t>(line)].Height)
                               : std::max(FLayout.TotalHeight(), Height() - oy - FPadB);
      canvas->FillRect(TRectF(std::min(a, b) - sx + ox, top, std::max(a, b) - sx + ox, top + height), 0, 0, 0, 1);
    }
  }
  if (IsFormulaEdit()) PaintFormula(*canvas, ox, oy);
  else PaintRuns(*canvas, ox, oy);
  if (FCaretVisible && IsFocused()) {
    const float x = FLayout.CaretX() + ox;
    // A single unwrapped line gets a caret over the full inner height; with several lines it takes
    // the top and height of its own line.
    float top = FPadT, height = std::max(1.0f, Height() - FPadT - FPadB);
    if (FWrap || FLayout.LineCount() > 1) {
      const int32_t line = FLayout.LineOfIndex(FDoc.Caret());
      if (line >= 0 && line < FLayout.LineCount()) {
        top = FLayout.Lines()[static_cast<size_t>(line)].Top - sy + oy;
        height = std::max(1.0f, FLayout.Lines()[static_cast<size_t>(line)].Height);
      } else {
        const TCellFontInfo f = FontAtCaret();
        top = oy;
        height = std::max(1.0f, MeasureLineHeight(f.Name, f.Size, f.Bold, f.Italic));
      }
    }
    canvas->Stroke.Kind = TBrushKind::Solid;
    canvas->Stroke.Color = FCaretColor;
    canvas->DrawLine({x, top}, {x, top + height}, 1);
  }
}

// Draws the formula as colored pieces, moving x along by measured widths, while the vertical
// position comes from the layout.
void TFmxQuadrivonInplaceRichEdit::PaintFormula(TCanvas& ACanvas, float AOriginX, float AOriginY) {
  const std::u16string text = FDoc.GetPlainText();
  const TCellFontInfo font = DisplayFont(FDoc.DefaultFont());
  ApplyFmxCellFont(&ACanvas.Font, font.Name, ScaledFontSize(font.Size), font.Bold, font.Italic);
  const float m = ACanvas.TextHeight(u"Mg");
  float x = AOriginX - FLayout.ScrollX();
  int32_t lastEnd = 0;
  for (const TFormulaColorSpan& span : TFormulaAssist::ColorSpans(text)) {
    if (span.Length <= 0) continue;
    // Start and length are held within the text, since substr throws for a start past the end. In
    // a text of 5, a span at 4 with length 3 is cut to length 1.
    const int32_t start = std::clamp(span.StartIndex, 0, static_cast<int32_t>(text.size()));
    const int32_t length = std::clamp(span.Length, 0, static_cast<int32_t>(text.size()) - start);
    // Text between two spans is not drawn, but its width is added so that the next piece keeps its
    // place.
    if (start > lastEnd)
      x += ACanvas.TextWidth(
          std::u16string_view(text).substr(static_cast<size_t>(lastEnd), static_cast<size_t>(start - lastEnd)));
    const std::u16string_view piece =
        std::u16string_view(text).substr(static_cast<size_t>(start), static_cast<size_t>(length));
    if (!piece.empty() && piece.front() != u'\n' && piece.front() != u'\r') {
      ACanvas.Fill.Kind = TBrushKind::Solid;
      ACanvas.Fill.Color = OpaqueIfClear(TFormulaAssist::ColorForKind(span.Kind, span.RefColorIndex));
      const float top = FLayout.YOfIndex(start) - FLayout.ScrollY() + AOriginY;
      const int32_t line = FLayout.LineOfIndex(start);
      const float height = line >= 0 && line < FLayout.LineCount()
                               ? std::max(1.0f, FLayout.Lines()[static_cast<size_t>(line)].Height)
                               : std::max(m, 1.0f);
      const float width = ACanvas.TextWidth(piece);
      ACanvas.FillText(TRectF(x, top, x + std::max(width + 2, 4.0f), top + height), piece, false, 1, 0,
                       TTextAlign::Leading, TTextAlign::Leading);
      // Moves on by the measured width, not by the slightly larger rectangle, so the slack does
      // not add up between pieces.
      x += width;
    }
    lastEnd = start + length;
  }
}

void TFmxQuadrivonInplaceRichEdit::PaintRuns(TCanvas& ACanvas, float AOriginX, float AOriginY) {
  const std::u16string plain = FDoc.GetPlainText();
  const bool rtlText = ResolveReadingOrder(plain, FReadingOrder) == roRTL;
  const float sx = FLayout.ScrollX(), sy = FLayout.ScrollY();
  // Counts characters across all runs, because the layout and the plain text are indexed from the
  // start of the document and not of the run.
  int32_t g = 0;
  for (const TRichTextRun& run : FDoc.Runs()) {
    TCellFontInfo font = DisplayFont(run.Font);
    ApplyFmxCellFont(&ACanvas.Font, font.Name, ScaledFontSize(font.Size), font.Bold, font.Italic,
                     font.Underline != usNone ? ::Fmx::fsUnderline : 0);
    uint32_t color = OpaqueIfClear(run.Font.Color.ARGB);
    // Very light colors would vanish on a light background, so a channel sum above 600 of 765 is
    // replaced by the editor's text color. 0xD0D0D0 sums to 624 and is replaced; pure yellow sums
    // to 510 and stays.
    if (((color >> 16) & 0xFF) + ((color >> 8) & 0xFF) + (color & 0xFF) > 600) color = FEditorTextColor;
    ACanvas.Fill.Kind = TBrushKind::Solid;
    ACanvas.Fill.Color = color;
    const float m = ACanvas.TextHeight(u"Mg");
    // Draws the characters from A up to but not including B, which must lie on one line and share
    // the run's font. An empty range draws nothing, so callers need not check.
    const auto flush = [&](int32_t A, int32_t B) {
      if (B <= A) return;
      const std::u16string_view segment =
          std::u16string_view(plain).substr(static_cast<size_t>(A), static_cast<size_t>(B - A));
      const float xa = FLayout.XOfIndex(A), xb = FLayout.XOfIndex(B);
      const float left = std::min(xa, xb), right = std::max(xa, xb);
      const float top = FLayout.YOfIndex(A) - sy + AOriginY;
      const int32_t line = FLayout.LineOfIndex(A);
      const float lineHeight = line >= 0 && line < FLayout.LineCount()
                                   ? std::max(1.0f, FLayout.Lines()[static_cast<size_t>(line)].Height)
                                   : std::max(m, 1.0f);
      const float height = std::max(lineHeight, m);
      // Right-to-left pieces get a rectangle close to their measured width, because they are set
      // from its right edge. Others get at least 4000 units, so a small difference in measuring
      // cannot cut off the last letter; the clip bounds what shows.
      if (rtlText && TextHasStrongRtl(segment))
        ACanvas.FillText(TRectF(left - sx + AOriginX, top, right - sx + AOriginX + 2, top + height), segment, false, 1,
                         ::Fmx::ftRightToLeft, TTextAlign::Leading, TTextAlign::Leading);
      else
        ACanvas.FillText(
            TRectF(left - sx + AOriginX, top, left - sx + AOriginX + std::max(right - left + 2, 4000.0f), top + height),
            segment, false, 1, 0, TTextAlign::Leading, TTextAlign::Leading);
    };
    int32_t segStart = g;
    int32_t segLine = FLayout.LineOfIndex(g);
    for (char16_t ch : run.Text) {
      // A break character is not drawn but still counts as an index. A run "ab\ncd" starting at 0
      // is drawn as 0 to 2 and 3 to 5.
      if (ch == u'\n' || ch == u'\r') {
        flush(segStart, g);
        ++g;
        segStart = g;
        segLine = FLayout.LineOfIndex(g);
        continue;
      }
      // Wrapping leaves no character in the text, so a wrapped line is noticed by the change of
      // line number, and the piece before it is drawn.
      if (FLayout.LineOfIndex(g) != segLine) {
        flush(segStart, g);
        segStart = g;
        segLine = FLayout.LineOfIndex(g);
      }
      ++g;
    }
    // Draws what is left before the next run changes the font; after a final line break the range
    // is empty.
    flush(segStart, g);
  }
}

}  // namespace Quadrivon::Fmx
