/*
 * Turns a key press into an editor command and then judges that command against the editor's
 * state, in two functions that keep nothing between calls.
 */
#include "Quadrivon.Frontend.EditorKeys.hpp"

namespace Quadrivon::Frontend {

namespace {

constexpr int32_t ModShift = 1, ModCtrl = 2, ModAlt = 4;
constexpr uint16_t KeyBack = 8, KeyTab = 9, KeyReturn = 13, KeyEscape = 27, KeyDelete = 46;

}  // namespace

TEditorKeyCommand EditorKeyCommand(uint16_t AKey, int32_t AMods) noexcept {
  const bool ctrl = (AMods & ModCtrl) != 0;
  if (ctrl) {
    switch (AKey) {
      case 'B': return ekcBold;
      case 'I': return ekcItalic;
      case 'U': return ekcUnderline;
      case 'A': return ekcSelectAll;
      case 'Z': return (AMods & ModShift) ? ekcRedo : ekcUndo;
      case 'Y': return ekcRedo;
      case 'C': return ekcCopy;
      case 'X': return ekcCut;
      case 'V': return ekcPaste;
      // Other keys held with Ctrl go on to the plain switch, so Ctrl+Backspace still yields
      // ekcDeleteBack; the result does not carry Ctrl, so the editor must read the modifier itself
      // to delete a word.
      default: break;
    }
  }
  switch (AKey) {
    case KeyEscape: return ekcCancel;
    case KeyReturn: return (AMods & ModAlt) ? ekcLineBreak : ekcNavigate;
    case KeyTab: return ekcNavigate;
    case KeyBack: return ekcDeleteBack;
    case KeyDelete: return ekcDeleteForward;
    default: return ekcNone;
  }
}

bool EditorKeyAllowed(TEditorKeyCommand ACommand, bool AReadOnly, bool AAllowRichFormatting) noexcept {
  switch (ACommand) {
    case ekcBold:
    case ekcItalic:
    case ekcUnderline: return AAllowRichFormatting && !AReadOnly;
    case ekcUndo:
    case ekcRedo:
    case ekcCut:
    case ekcPaste:
    case ekcLineBreak:
    case ekcNavigate:
    case ekcDeleteBack:
    case ekcDeleteForward: return !AReadOnly;
    case ekcNone:
    case ekcSelectAll:
    case ekcCopy:
    case ekcCancel: return true;
  }
  // Reached only by a value outside the enumeration, which is refused. The switch has no default,
  // so a new command needs its own case to be allowed.
  return false;
}

}  // namespace Quadrivon::Frontend
