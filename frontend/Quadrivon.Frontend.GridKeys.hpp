#pragma once
// The shortcuts of a grid that is not editing a cell, shared by both controls: which command a key
// asks for (copy, one of the pastes, undo, redo, clearing, select all) and which of them a view
// with given permissions carries out. A refused command changes nothing at all; the control
// consumes the key either way, so that it does not reach the grid as a plain key.
//
// Keys are Windows virtual-key codes; the modifier mask is 1 Shift, 2 Ctrl, 4 Alt.
#include <cstdint>

#include "Quadrivon.PasteMode.hpp"

namespace Quadrivon {
class TGridController;
}

namespace Quadrivon::Frontend {

enum TGridKeyCommand : uint8_t { gkcNone, gkcCopy, gkcPaste, gkcUndo, gkcRedo, gkcDelete, gkcSelectAll };

struct TGridKeyAction {
  TGridKeyCommand Command = gkcNone;
  TQuadrivonPasteMode PasteMode = pmAll;  // for gkcPaste
};

// Ctrl+C and Ctrl+Insert copy; Ctrl+V and Shift+Insert paste everything, Ctrl+Shift+V the values
// and Ctrl+Alt+V the formats (Shift wins when both are held); Ctrl+Z undoes, Ctrl+Y redoes;
// Delete clears the selection (or deletes the selected drawing); Ctrl+A selects the used range,
// then the sheet. Any other key (and any of these with a modifier they do not take) is none.
TGridKeyAction GridKeyAction(uint16_t AKey, int32_t AMods) noexcept;

// What the control allows: a read-only view neither pastes, undoes, redoes nor deletes.
struct TGridKeyPermissions {
  bool ReadOnly = false;
  bool AllowCopy = true;
  bool AllowPaste = true;
};

bool GridKeyAllowed(TGridKeyCommand ACommand, const TGridKeyPermissions& APermissions) noexcept;

// Whether Delete would clear part of a legacy array formula's block: refused then, with
// ArrayPartRefusalMessage. A selected drawing is deleted instead of cells, which cuts nothing.
bool DeleteCutsArrayFormula(const TGridController& AController);

}  // namespace Quadrivon::Frontend
