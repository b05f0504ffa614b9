#pragma once
// The editing model behind every in-place text editor: runs of text in one font each, a
// caret, a selection anchor, an optional font for the next typed characters and a snapshot
// undo history. It knows nothing of pixels; the layout turns it into lines.
//
// Positions are gaps between UTF-16 code units: 0 before the first, the text length after the
// last. After every public operation caret and anchor lie in 0..length, only a sole run may be
// empty and no two neighbouring runs have equal fonts (FontsEqual).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Quadrivon.CellFormat.hpp"
#include "Quadrivon.RichTextRun.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {

// Names equal ignoring ASCII case, sizes within 0.01, the flags equal, colours equal in ARGB
// and theme index with tints within 0.0001.
bool FontsEqual(const TCellFontInfo& A, const TCellFontInfo& B) noexcept;

enum TRichTextUndoKind : uint8_t { rukNone, rukTyping, rukBackspace, rukOther };

struct TRichTextDocSnapshot {
  TRichTextRuns Runs;
  int32_t Caret = 0;
  int32_t SelAnchor = 0;
  TCellFontInfo TypingFont;
  bool HasTypingFont = false;
  TCellFontInfo DefaultFont;
};

// ApplyFont mask bits; Strikethrough and Script are never changed by it.
enum TRichTextFontMask : int32_t {
  rfmName = 1,
  rfmSize = 2,
  rfmBold = 4,
  rfmItalic = 8,
  rfmColor = 16,
  rfmUnderline = 32
};

class TRichTextDocument : public TObject {
 public:
  static constexpr size_t MaxUndoSteps = 100;

  TRichTextDocument();

  // ---- Content (Clear, LoadFromRuns and LoadPlain also forget the history). ----
  void Clear();
  void LoadFromRuns(const TRichTextRuns& ARuns, const TCellFontInfo& ADefaultFont);
  void LoadPlain(std::u16string_view AText, const TCellFontInfo& AFont);
  // One undoable step when the text differs; the caret keeps its place, clamped.
  void SetPlainText(std::u16string_view AText);
  // Merged runs without empty ones.
  TRichTextRuns ExportRuns() const;
  TRichTextRuns ExportSelectionRuns() const;
  bool HasRichFormatting() const;

  // ---- Editing: each one undo step (typing and backspacing coalesce). ----
  void InsertText(std::u16string_view AText);
  void InsertRuns(const TRichTextRuns& ARuns);
  void ReplaceRange(int32_t AStart, int32_t ALen, std::u16string_view AText);
  void InsertLineBreak();
  void DeleteSelection();
  void Backspace();
  void DeleteForward();
  void DeleteWordBack();
  void ApplyFont(const TCellFontInfo& AFont, int32_t AMask);
  void GrowFont(float ADelta);  // points; the result is kept within 1..409

  // ---- Caret and selection: no undo step; each drops the typing font and ends a group. ----
  void SetSelection(int32_t AStart, int32_t ALength);
  void SelectAll();
  void MoveCaret(int32_t ADelta, bool AExtend);
  void MoveWordLeft(bool AExtend);
  void MoveWordRight(bool AExtend);
  void MoveHome(bool AExtend);
  void MoveEnd(bool AExtend);

  // ---- Queries. ----
  TCellFontInfo FontAtCaret() const;
  int32_t Caret() const noexcept { return FCaret; }
  int32_t SelAnchor() const noexcept { return FSelAnchor; }
  int32_t GetSelStart() const noexcept { return FCaret < FSelAnchor ? FCaret : FSelAnchor; }
  int32_t GetSelLength() const noexcept { return FCaret < FSelAnchor ? FSelAnchor - FCaret : FCaret - FSelAnchor; }
  int32_t GetTextLength() const noexcept;
  std::u16string GetPlainText() const;
  std::u16string PlainText() const { return GetPlainText(); }
  // Empty only after Clear, until the next operation that needs a run.
  const TRichTextRuns& Runs() const noexcept { return FRuns; }
  const TCellFontInfo& DefaultFont() const noexcept { return FDefaultFont; }
  // The editor swaps the size in for a layout pass; no undo step, content untouched.
  void SetDefaultFont(const TCellFontInfo& AFont) { FDefaultFont = AFont; }
  bool HasTypingFont() const noexcept { return FHasTypingFont; }
  const TCellFontInfo& TypingFont() const noexcept { return FTypingFont; }

  // ---- History. ----
  bool CanUndo() const noexcept { return !FUndoStack.empty(); }
  bool CanRedo() const noexcept { return !FRedoStack.empty(); }
  bool Undo();
  bool Redo();
  void ClearUndoHistory();
  void MarkUndoBoundary() noexcept { FLastUndoKind = rukNone; }
  // While the counter is above 0 no undo step is recorded.
  void BeginSilentUpdate() noexcept { ++FUndoDepth; }
  void EndSilentUpdate() noexcept {
    if (FUndoDepth > 0) --FUndoDepth;
  }

 private:
  struct TRunPos {
    size_t Index;
    int32_t Offset;
  };
  class TSilentScope;

  void NormalizeEmpty();
  TRunPos FindRunAt(int32_t APos);
  // Index of the run that holds character AIndex: the first ending beyond it, else the last.
  size_t RunOfChar(int32_t AIndex) const noexcept;
  void SplitAt(int32_t APos);
  void MergeAdjacent();
  void DoDeleteSelection();
  void DoInsertText(std::u16string_view AText);
  void DeleteBackTo(int32_t AAnchor, TRichTextUndoKind AKind);
  void PushUndo(TRichTextUndoKind AKind);
  TRichTextDocSnapshot TakeSnapshot() const;
  void RestoreSnapshot(TRichTextDocSnapshot&& ASnapshot);
  void PlaceCaret(int32_t APos, bool AExtend);
  void DropHistory();
  void SetWholeText(std::u16string_view AText, const TCellFontInfo& AFont);

  TRichTextRuns FRuns;
  int32_t FCaret = 0;
  int32_t FSelAnchor = 0;
  TCellFontInfo FTypingFont;
  bool FHasTypingFont = false;
  TCellFontInfo FDefaultFont;
  std::vector<TRichTextDocSnapshot> FUndoStack;  // oldest first
  std::vector<TRichTextDocSnapshot> FRedoStack;
  int32_t FUndoDepth = 0;
  TRichTextUndoKind FLastUndoKind = rukNone;
};

}  // namespace Quadrivon
