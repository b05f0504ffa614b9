/*
 * Holds formatted text as a list of runs, each a string with one font, and edits it through a
 * caret and a selection anchor counted in UTF-16 units from the start. A public edit first pushes
 * a snapshot for undo, then silences further recording, and changes the runs through the internal
 * delete and insert steps or by splitting them at the selection's ends. Adjacent runs of equal
 * font are joined again afterwards, so offsets stay valid while run indexes do not. Undo and redo
 * swap whole snapshots between two stacks.
 */
#include "Quadrivon.RichText.Document.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

namespace {

constexpr float MinFontSize = 1.0f;
constexpr float MaxFontSize = 409.0f;

int32_t TextRunLength(const TRichTextRun& ARun) noexcept { return static_cast<int32_t>(ARun.Text.size()); }

// Takes 64 bits so that a caller can add first and clamp afterwards; ALow must not exceed AHigh.
int32_t Clamp(int64_t AValue, int32_t ALow, int32_t AHigh) noexcept {
  return static_cast<int32_t>(std::clamp<int64_t>(AValue, ALow, AHigh));
}

// Separators of the document's word moves: spaces, tabs, line feeds and other controls.
bool IsWordSeparator(char16_t C) noexcept { return C <= 32; }

// The mask reaches six attributes only; strikethrough, script, outline and the like are not copied
// from the source, whatever the mask.
void CopyMaskedFields(const TCellFontInfo& ASource, int32_t AMask, TCellFontInfo& ATarget) {
  if (AMask & rfmName) RenameFont(ATarget, ASource.Name);
  if (AMask & rfmSize) ATarget.Size = ASource.Size;
  if (AMask & rfmBold) ATarget.Bold = ASource.Bold;
  if (AMask & rfmItalic) ATarget.Italic = ASource.Italic;
  if (AMask & rfmColor) ATarget.Color = ASource.Color;
  if (AMask & rfmUnderline) ATarget.Underline = ASource.Underline;
}

}  // namespace

// Decides whether neighbouring runs may become one, so a font attribute left out here would be
// lost on merging. Sizes 11 and 11.005 count as equal, 11 and 11.02 do not.
bool FontsEqual(const TCellFontInfo& A, const TCellFontInfo& B) noexcept {
  return SameTextAscii(A.Name, B.Name) && std::fabs(A.Size - B.Size) < 0.01f && A.Bold == B.Bold &&
         A.Italic == B.Italic && A.Underline == B.Underline && A.Strikethrough == B.Strikethrough &&
         A.Script == B.Script && A.Color.ARGB == B.Color.ARGB && A.Color.ThemeIndex == B.Color.ThemeIndex &&
         std::fabs(A.Color.Tint - B.Color.Tint) < 0.0001 && A.Family == B.Family && A.Charset == B.Charset &&
         A.Scheme == B.Scheme && A.Outline == B.Outline && A.Shadow == B.Shadow && A.Condense == B.Condense &&
         A.Extend == B.Extend;
}

// Editing operations record their own step first; what they call internally records nothing.
class TRichTextDocument::TSilentScope {
 public:
  // Create it after PushUndo: while the depth is above zero PushUndo returns at once, and the
  // operation's own step would be missing.
  explicit TSilentScope(TRichTextDocument& ADoc) noexcept : FDoc(ADoc) { ++FDoc.FUndoDepth; }
  // Runs on early returns and exceptions too, so recording resumes however the operation ends.
  ~TSilentScope() { --FDoc.FUndoDepth; }
  // A copy would lower the depth on destruction without ever having raised it.
  TSilentScope(const TSilentScope&) = delete;
  TSilentScope& operator=(const TSilentScope&) = delete;

 private:
  TRichTextDocument& FDoc;
};

TRichTextDocument::TRichTextDocument() { Clear(); }

// ---- Content ----

void TRichTextDocument::DropHistory() {
  FUndoStack.clear();
  FRedoStack.clear();
  // Without this reset the next typed character could still count as a continuation of the dropped
  // steps.
  FLastUndoKind = rukNone;
}

void TRichTextDocument::Clear() {
  // Leaves no run at all, not even an empty one; code that needs a run calls NormalizeEmpty first.
  // The default font is kept.
  FRuns.clear();
  FCaret = FSelAnchor = 0;
  FHasTypingFont = false;
  DropHistory();
}

void TRichTextDocument::SetWholeText(std::u16string_view AText, const TCellFontInfo& AFont) {
  // Always one run, even for empty text. Caret and anchor are not touched, so the caller must set
  // them to fit the new length.
  FRuns.assign(1, TRichTextRun{std::u16string(AText), AFont});
  FHasTypingFont = false;
}

void TRichTextDocument::LoadFromRuns(const TRichTextRuns& ARuns, const TCellFontInfo& ADefaultFont) {
  DropHistory();
  // Must precede NormalizeEmpty, which gives an empty list a run in this font.
  FDefaultFont = ADefaultFont;
  FRuns = ARuns;
  NormalizeEmpty();
  MergeAdjacent();
  FCaret = FSelAnchor = GetTextLength();
  FHasTypingFont = false;
}

void TRichTextDocument::LoadPlain(std::u16string_view AText, const TCellFontInfo& AFont) {
  DropHistory();
  FDefaultFont = AFont;
  SetWholeText(AText, AFont);
  FCaret = FSelAnchor = GetTextLength();
}

void TRichTextDocument::SetPlainText(std::u16string_view AText) {
  // Equal text returns before anything is recorded and keeps its formatting; different text loses
  // all of it to the default font.
  if (AText == GetPlainText()) return;
  PushUndo(rukOther);
  TSilentScope silent(*this);
  SetWholeText(AText, FDefaultFont);
  // The caret stays where it was if the new text reaches that far: from 10 in a text of 4 it goes
  // to 4.
  FCaret = FSelAnchor = std::min(FCaret, GetTextLength());
}

TRichTextRuns TRichTextDocument::ExportRuns() const {
  TRichTextRuns result;
  for (const TRichTextRun& run : FRuns) {
    if (run.Text.empty()) continue;
    // Merges in the copy only. Empty runs are skipped, so a document without text exports an empty
    // list.
    if (!result.empty() && FontsEqual(result.back().Font, run.Font)) result.back().Text += run.Text;
    else result.push_back(run);
  }
  return result;
}

TRichTextRuns TRichTextDocument::ExportSelectionRuns() const {
  TRichTextRuns result;
  const int32_t selStart = GetSelStart();
  const int32_t selEnd = selStart + GetSelLength();
  if (selEnd == selStart) return result;
  int32_t start = 0;
  for (const TRichTextRun& run : FRuns) {
    const int32_t end = start + TextRunLength(run);
    const int32_t from = std::max(start, selStart);
    const int32_t to = std::min(end, selEnd);
    // Runs outside the selection, and empty ones, give from >= to. With "Hello" and "World" as
    // runs and 3 to 7 selected, the result is "lo" and "Wo".
    if (from < to) result.push_back({run.Text.substr(from - start, to - from), run.Font});
    start = end;
  }
  return result;
}

bool TRichTextDocument::HasRichFormatting() const {
  const TRichTextRuns runs = ExportRuns();
  if (runs.empty()) return false;
  // A single run still counts as rich when its font differs from the default.
  return runs.size() > 1 || !FontsEqual(runs.front().Font, FDefaultFont);
}

// ---- Runs ----

void TRichTextDocument::NormalizeEmpty() {
  if (FRuns.empty()) FRuns.push_back({std::u16string(), FDefaultFont});
}

// A position on a boundary belongs to the end of the earlier run: with runs of 3 and 4 characters,
// 3 gives run 0 at offset 3. Positions past the text give the end of the last run.
TRichTextDocument::TRunPos TRichTextDocument::FindRunAt(int32_t APos) {
  NormalizeEmpty();
  APos = std::max(APos, 0);
  int32_t start = 0;
  for (size_t i = 0; i < FRuns.size(); ++i) {
    const int32_t end = start + TextRunLength(FRuns[i]);
    if (end >= APos) return {i, APos - start};
    start = end;
  }
  return {FRuns.size() - 1, TextRunLength(FRuns.back())};
}

// Looks up a character, not a gap, so on the same runs of 3 and 4 index 3 gives run 1. The list
// must not be empty, or the fallback index wraps around.
size_t TRichTextDocument::RunOfChar(int32_t AIndex) const noexcept {
  int32_t end = 0;
  for (size_t i = 0; i < FRuns.size(); ++i) {
    end += TextRunLength(FRuns[i]);
    if (end > AIndex) return i;
  }
  return FRuns.size() - 1;
}

void TRichTextDocument::SplitAt(int32_t APos) {
  if (APos <= 0 || APos >= GetTextLength()) return;
  const TRunPos at = FindRunAt(APos);
  TRichTextRun& run = FRuns[at.Index];
  // FindRunAt reports an existing boundary as the end of a run; splitting there would leave an
  // empty run.
  if (at.Offset <= 0 || at.Offset >= TextRunLength(run)) return;
  // Copy the tail before the run is cut; the insertion below invalidates the reference to the run.
  TRichTextRun tail{run.Text.substr(at.Offset), run.Font};
  run.Text.resize(at.Offset);
  FRuns.insert(FRuns.begin() + static_cast<ptrdiff_t>(at.Index) + 1, std::move(tail));
}

void TRichTextDocument::MergeAdjacent() {
  // With no text at all one run must remain, since its font is what FontAtCaret reports.
  const bool allEmpty = std::all_of(FRuns.begin(), FRuns.end(), [](const TRichTextRun& r) { return r.Text.empty(); });
  TRichTextRuns merged;
  merged.reserve(FRuns.size());
  if (allEmpty) {
    // Empty runs go while more than one remains: the last one survives.
    if (!FRuns.empty()) merged.push_back(std::move(FRuns.back()));
  } else {
    for (TRichTextRun& run : FRuns) {
      if (run.Text.empty()) continue;
      // The earlier run's font wins where the two differ within the tolerance of FontsEqual.
      if (!merged.empty() && FontsEqual(merged.back().Font, run.Font)) merged.back().Text += run.Text;
      else merged.push_back(std::move(run));
    }
  }
  FRuns = std::move(merged);
  NormalizeEmpty();
}

int32_t TRichTextDocument::GetTextLength() const noexcept {
  int32_t length = 0;
  for (const TRichTextRun& run : FRuns) length += TextRunLength(run);
  return length;
}

std::u16string TRichTextDocument::GetPlainText() const {
  std::u16string text;
  text.reserve(static_cast<size_t>(GetTextLength()));
  for (const TRichTextRun& run : FRuns) text += run.Text;
  return text;
}

// ---- Editing ----

void TRichTextDocument::DoDeleteSelection() {
  const int32_t selStart = GetSelStart();
  const int32_t selEnd = selStart + GetSelLength();
  if (selEnd == selStart) return;
  // After both splits no run straddles an end of the selection, so whole runs can be removed.
  SplitAt(selEnd);
  SplitAt(selStart);
  int32_t start = 0;
  // The running offset is captured by reference and advances for removed and kept runs alike. In
  // "abcdef" with 2 to 4 selected, the middle run spans exactly 2 to 4 and goes, leaving "abef".
  std::erase_if(FRuns, [&](const TRichTextRun& run) {
    const int32_t runStart = start;
    start += TextRunLength(run);
    return runStart >= selStart && start <= selEnd;
  });
  // When all text was deleted, the new empty run has the default font, not that of the deleted
  // text.
  NormalizeEmpty();
  MergeAdjacent();
  FCaret = FSelAnchor = selStart;
}

void TRichTextDocument::DoInsertText(std::u16string_view AText) {
  if (AText.empty()) return;
  if (GetSelLength() > 0) DoDeleteSelection();
  NormalizeEmpty();
  // Read after the deletion, so without a typing font the replacement takes the font of the
  // character before the gap, or of the first one left at the start. It is a copy because the runs
  // change below.
  const TCellFontInfo font = FHasTypingFont ? FTypingFont : FontAtCaret();
  const TRunPos at = FindRunAt(FCaret);
  TRichTextRun& run = FRuns[at.Index];
  const auto runIt = FRuns.begin() + static_cast<ptrdiff_t>(at.Index);
  if (!FontsEqual(font, run.Font) && !run.Text.empty()) {
    TRichTextRun inserted{std::u16string(AText), font};
    // In a run with text, offset 0 occurs only at the start of the document, as later boundaries
    // resolve to the end of the run before.
    if (at.Offset == 0) {
      FRuns.insert(runIt, std::move(inserted));
    } else if (at.Offset >= TextRunLength(run)) {
      FRuns.insert(runIt + 1, std::move(inserted));
    } else {
      TRichTextRun tail{run.Text.substr(at.Offset), run.Font};
      run.Text.resize(at.Offset);
      FRuns.insert(runIt + 1, {std::move(inserted), std::move(tail)});
    }
  } else {
    // An empty run has no text whose look could change, so it simply takes the new font.
    if (run.Text.empty()) run.Font = font;
    run.Text.insert(static_cast<size_t>(at.Offset), AText);
  }
  FCaret += static_cast<int32_t>(AText.size());
  FSelAnchor = FCaret;
  MergeAdjacent();
}

void TRichTextDocument::InsertText(std::u16string_view AText) {
  if (AText.empty()) return;
  // Only a single non-control unit typed without a selection joins a typing step; tabs, pasted
  // text and surrogate pairs get steps of their own.
  const bool typed = AText.size() == 1 && AText[0] >= 32 && GetSelLength() == 0;
  PushUndo(typed ? rukTyping : rukOther);
  TSilentScope silent(*this);
  DoInsertText(AText);
}

void TRichTextDocument::InsertRuns(const TRichTextRuns& ARuns) {
  if (ARuns.empty()) return;
  PushUndo(rukOther);
  TSilentScope silent(*this);
  for (const TRichTextRun& run : ARuns) {
    if (run.Text.empty()) continue;
    // DoInsertText prefers the typing font, which is how each piece keeps its own. The first
    // non-empty piece replaces the selection, the others follow at the caret.
    FTypingFont = run.Font;
    FHasTypingFont = true;
    DoInsertText(run.Text);
  }
  FTypingFont = ARuns.back().Font;
  FHasTypingFont = true;
}

void TRichTextDocument::ReplaceRange(int32_t AStart, int32_t ALen, std::u16string_view AText) {
  const int32_t length = GetTextLength();
  const int32_t start = Clamp(AStart, 0, length);
  // The count is cut to what follows the start: in a text of 10, start 8 and length 5 replace 2
  // characters.
  const int32_t count = Clamp(ALen, 0, length - start);
  PushUndo(rukOther);
  TSilentScope silent(*this);
  FSelAnchor = start;
  FCaret = start + count;
  DoDeleteSelection();
  DoInsertText(AText);
}

void TRichTextDocument::InsertLineBreak() {
  PushUndo(rukOther);
  TSilentScope silent(*this);
  DoInsertText(u"\n");
}

void TRichTextDocument::DeleteSelection() {
  if (GetSelLength() == 0) return;
  PushUndo(rukOther);
  TSilentScope silent(*this);
  DoDeleteSelection();
}

void TRichTextDocument::DeleteBackTo(int32_t AAnchor, TRichTextUndoKind AKind) {
  // Recorded before the anchor moves, so undo brings back the plain caret and not a selection. The
  // anchor may also lie after the caret, as DeleteForward uses it.
  PushUndo(AKind);
  TSilentScope silent(*this);
  FSelAnchor = AAnchor;
  DoDeleteSelection();
}

void TRichTextDocument::Backspace() {
  if (GetSelLength() > 0) return DeleteSelection();
  // Consecutive backspaces share one undo step; DeleteForward records one for each call.
  if (FCaret > 0) DeleteBackTo(FCaret - 1, rukBackspace);
}

void TRichTextDocument::DeleteForward() {
  if (GetSelLength() > 0) return DeleteSelection();
  if (FCaret < GetTextLength()) DeleteBackTo(FCaret + 1, rukOther);
}

void TRichTextDocument::DeleteWordBack() {
  if (GetSelLength() > 0) return DeleteSelection();
  if (FCaret <= 0) return;
  const std::u16string text = GetPlainText();
  // Skips separators, then the word before them: from the end of "one two  " it goes from 9 to 7
  // to 4 and leaves "one ".
  int32_t pos = FCaret;
  while (pos > 0 && IsWordSeparator(text[pos - 1])) --pos;
  while (pos > 0 && !IsWordSeparator(text[pos - 1])) --pos;
  DeleteBackTo(pos, rukOther);
}

void TRichTextDocument::ApplyFont(const TCellFontInfo& AFont, int32_t AMask) {
  PushUndo(rukOther);
  TSilentScope silent(*this);
  const int32_t selStart = GetSelStart();
  const int32_t selEnd = selStart + GetSelLength();
  if (selEnd == selStart) {
    // Without a selection no run changes; the result waits as the typing font until text is
    // inserted or the caret is placed anew. Snapshots include it, so undo takes it back.
    TCellFontInfo font = FontAtCaret();
    CopyMaskedFields(AFont, AMask, font);
    FTypingFont = std::move(font);
    FHasTypingFont = true;
    return;
  }
  SplitAt(selEnd);
  SplitAt(selStart);
  int32_t start = 0;
  for (TRichTextRun& run : FRuns) {
    const int32_t runStart = start;
    start += TextRunLength(run);
    if (!run.Text.empty() && runStart >= selStart && start <= selEnd) CopyMaskedFields(AFont, AMask, run.Font);
  }
  MergeAdjacent();
  // A typing font left over would hide the new formatting from FontAtCaret.
  FHasTypingFont = false;
}

void TRichTextDocument::GrowFont(float ADelta) {
  // A NaN would pass through the clamp into the font size.
  if (!std::isfinite(ADelta)) ADelta = 0.0f;
  TCellFontInfo font = FontAtCaret();
  // The size starts from FontAtCaret, so a mixed selection ends up uniform: 10 followed by 14,
  // grown by 2, becomes 12 throughout.
  font.Size = std::clamp(font.Size + ADelta, MinFontSize, MaxFontSize);
  ApplyFont(font, rfmSize);
}

// ---- Caret and selection ----

void TRichTextDocument::PlaceCaret(int32_t APos, bool AExtend) {
  FCaret = Clamp(APos, 0, GetTextLength());
  if (!AExtend) FSelAnchor = FCaret;
  // Placing the caret, even where it already is, drops the pending typing font and ends the
  // current typing or backspace step.
  FHasTypingFont = false;
  FLastUndoKind = rukNone;
}

void TRichTextDocument::SetSelection(int32_t AStart, int32_t ALength) {
  const int32_t length = GetTextLength();
  FSelAnchor = Clamp(AStart, 0, length);
  // The caret goes to the end of the selection. In a text of 10, start 7 and length 100 select 7
  // to 10; a negative length selects nothing.
  FCaret = FSelAnchor + Clamp(ALength, 0, length - FSelAnchor);
  FHasTypingFont = false;
  FLastUndoKind = rukNone;
}

void TRichTextDocument::SelectAll() {
  FSelAnchor = 0;
  PlaceCaret(GetTextLength(), true);
}

void TRichTextDocument::MoveCaret(int32_t ADelta, bool AExtend) {
  // Added in 64 bits, so a huge delta stops at the end of the text instead of overflowing.
  PlaceCaret(Clamp(int64_t(FCaret) + ADelta, 0, GetTextLength()), AExtend);
}

void TRichTextDocument::MoveWordLeft(bool AExtend) {
  const std::u16string text = GetPlainText();
  int32_t pos = FCaret;
  while (pos > 0 && IsWordSeparator(text[pos - 1])) --pos;
  while (pos > 0 && !IsWordSeparator(text[pos - 1])) --pos;
  PlaceCaret(pos, AExtend);
}

void TRichTextDocument::MoveWordRight(bool AExtend) {
  const std::u16string text = GetPlainText();
  const int32_t length = static_cast<int32_t>(text.size());
  // Goes to the start of the next word, past the separators: in "foo bar" from 0 to 3 to 4.
  int32_t pos = FCaret;
  while (pos < length && !IsWordSeparator(text[pos])) ++pos;
  while (pos < length && IsWordSeparator(text[pos])) ++pos;
  PlaceCaret(pos, AExtend);
}

void TRichTextDocument::MoveHome(bool AExtend) { PlaceCaret(0, AExtend); }

void TRichTextDocument::MoveEnd(bool AExtend) { PlaceCaret(GetTextLength(), AExtend); }

// ---- Queries ----

TCellFontInfo TRichTextDocument::FontAtCaret() const {
  if (FHasTypingFont) return FTypingFont;
  if (FRuns.empty()) return FDefaultFont;  // what normalising the empty list would give
  // A selection reports its first character, a bare caret the one before it. With bold "ab" and
  // plain "cd", caret 2 gives bold, a selection starting at 2 gives plain.
  const int32_t index = GetSelLength() > 0 ? GetSelStart() : std::max(FCaret - 1, 0);
  TCellFontInfo font = FRuns[RunOfChar(index)].Font;
  if (font.Name.empty()) font.Name = FDefaultFont.Name;
  if (font.Size <= 0) font.Size = FDefaultFont.Size;
  return font;
}

// ---- History ----

TRichTextDocSnapshot TRichTextDocument::TakeSnapshot() const {
  // Initialised by position, so the order must match the snapshot's members.
  return {FRuns, FCaret, FSelAnchor, FTypingFont, FHasTypingFont, FDefaultFont};
}

void TRichTextDocument::RestoreSnapshot(TRichTextDocSnapshot&& ASnapshot) {
  FRuns = std::move(ASnapshot.Runs);
  FCaret = ASnapshot.Caret;
  FSelAnchor = ASnapshot.SelAnchor;
  FTypingFont = std::move(ASnapshot.TypingFont);
  FHasTypingFont = ASnapshot.HasTypingFont;
  FDefaultFont = std::move(ASnapshot.DefaultFont);
  NormalizeEmpty();
}

void TRichTextDocument::PushUndo(TRichTextUndoKind AKind) {
  if (FUndoDepth > 0) return;
  // Typing "abc" stores only the state before "a", and one undo removes all three. Undo and redo
  // reset the kind, so a joined step never meets a filled redo stack.
  const bool coalesces = (AKind == rukTyping || AKind == rukBackspace) && AKind == FLastUndoKind;
  if (coalesces && !FUndoStack.empty()) return;
  FUndoStack.push_back(TakeSnapshot());
  if (FUndoStack.size() > MaxUndoSteps)
    FUndoStack.erase(FUndoStack.begin(), FUndoStack.end() - static_cast<ptrdiff_t>(MaxUndoSteps));
  FRedoStack.clear();
  FLastUndoKind = AKind;
}

bool TRichTextDocument::Undo() {
  if (FUndoStack.empty()) return false;
  // Taken before the restore overwrites the state. PushUndo would not do here, as it clears the
  // redo stack.
  TRichTextDocSnapshot current = TakeSnapshot();
  RestoreSnapshot(std::move(FUndoStack.back()));
  FUndoStack.pop_back();
  FRedoStack.push_back(std::move(current));
  FLastUndoKind = rukNone;
  return true;
}

bool TRichTextDocument::Redo() {
  if (FRedoStack.empty()) return false;
  TRichTextDocSnapshot current = TakeSnapshot();
  RestoreSnapshot(std::move(FRedoStack.back()));
  FRedoStack.pop_back();
  // Needs no limit check: redo entries come only from undone steps, so both stacks together stay
  // within MaxUndoSteps.
  FUndoStack.push_back(std::move(current));
  FLastUndoKind = rukNone;
  return true;
}

void TRichTextDocument::ClearUndoHistory() { DropHistory(); }

}  // namespace Quadrivon
