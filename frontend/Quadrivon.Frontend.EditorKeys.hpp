#pragma once
// The command keys of a cell's in-place editor, shared by both controls: which command a key asks
// for and whether an editor in a given state carries it out. A refused key changes nothing; the
// editor consumes it either way. Caret movement (arrows, Home, End) stays with each editor, whose
// layout it reads.
//
// Keys are Windows virtual-key codes; the modifier mask is 1 Shift, 2 Ctrl, 4 Alt (an editor
// passes the Command key of its platform as Ctrl).
#include <cstdint>

namespace Quadrivon::Frontend {

enum TEditorKeyCommand : uint8_t {
  ekcNone,
  ekcBold,
  ekcItalic,
  ekcUnderline,
  ekcSelectAll,  // a change of the selection, told as such and never as a change of the text
  ekcUndo,
  ekcRedo,
  ekcCopy,
  ekcCut,
  ekcPaste,
  ekcCancel,      // Escape
  ekcLineBreak,   // Alt+Enter
  ekcNavigate,    // Enter or Tab: the edit ends and the key moves on (Shift goes with it)
  ekcDeleteBack,  // Backspace (Ctrl+Backspace a word)
  ekcDeleteForward,
};

// Ctrl+B, Ctrl+I, Ctrl+U toggle bold, italic, underline; Ctrl+A selects all; Ctrl+Z undoes,
// Ctrl+Shift+Z and Ctrl+Y redo; Ctrl+C, Ctrl+X, Ctrl+V copy, cut and paste; Escape cancels;
// Alt+Enter breaks the line; Enter and Tab navigate; Backspace and Delete delete. Any other key is
// none.
TEditorKeyCommand EditorKeyCommand(uint16_t AKey, int32_t AMods) noexcept;

// Whether an editor carries the command out: a read-only one nothing that changes its text or
// formatting (cut, paste, undo, redo, line break, navigation, deleting, formats); formats need
// rich formatting allowed too.
bool EditorKeyAllowed(TEditorKeyCommand ACommand, bool AReadOnly, bool AAllowRichFormatting) noexcept;

}  // namespace Quadrivon::Frontend
