#pragma once
// The shortcuts of a grid that is not editing a cell, shared by both controls: which command a key
// asks for (copy, one of the pastes, undo, redo, clearing, select all) and which of them a view
// with given permissions carries out. A refused command changes nothing at all; the control
// consumes the key either way, so that it does not reach the grid as a plain key.
//
// Keys are Windows virtual-key codes; the modifier mask is 1 Shift, 2 Ctrl, 4 Alt.
#include <cstdint>
#include <string_view>

#include "Quadrivon.Types.hpp"
#include "Quadrivon.PasteMode.hpp"

namespace Quadrivon {
class TGridController;
class TWorkbook;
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

// The toolkit's side of the shortcuts: what a grid view draws, asks its clipboard or raises as
// events. RunGridKey decides what happens; the view only carries out these steps.
class IGridKeyView {
 public:
  // Copies the selection to the toolkit's clipboard.
  virtual void CopySelection() = 0;
  // Pastes the clipboard onto the selection; false when nothing was pasted (a refusal has been
  // reported), else APasted is the block the paste covers.
  virtual bool PasteSelection(TQuadrivonPasteMode AMode, TCellRange& APasted) = 0;
  // Ends a formula-bar preview or commits the open editor before a history step.
  virtual void FinishEditing() = 0;
  // Hands an undo or redo to the host's history handler; false when the host has none.
  virtual bool HostHistoryStep(bool ARedo) = 0;
  virtual void ShowError(std::u16string_view AMessage) = 0;
  // Cells changed: repaint and raise the cell-changed event.
  virtual void CellsChanged() = 0;
  // The selection moved: optionally bring the active cell into view, repaint, raise the
  // selection event and, when the view scrolled, the viewport event.
  virtual void Navigated(bool AEnsureVisible) = 0;
  // Only the selected drawing's frame changed.
  virtual void DrawingSelectionChanged() = 0;

 protected:
  ~IGridKeyView() = default;
};

// The steps both grid views take alike, through the view's public members: Workbook,
// Controller, FinishEditing and OnHistoryStep; TClipboard is its toolkit's clipboard. The view
// adds the steps that differ.
template <class TView, class TClipboard>
class TGridKeyViewOf : public IGridKeyView {
 public:
  explicit TGridKeyViewOf(TView& AView) : V(AView) {}
  void CopySelection() override {
    TClipboard::CopySelection(V.Workbook(), V.Controller()->ActiveSheet(), &V.Controller()->Selection(),
                              &V.Workbook()->StyleSheet());
  }
  void FinishEditing() override { V.FinishEditing(); }
  bool HostHistoryStep(bool ARedo) override {
    if (!V.OnHistoryStep) return false;
    V.OnHistoryStep(&V, ARedo);
    return true;
  }

 protected:
  ~TGridKeyViewOf() = default;
  TView& V;
};

// Runs one of the shortcuts above on a grid that is not editing a cell: true when the key was one
// of them, carried out or refused (the control consumes it either way).
bool RunGridKey(uint16_t AKey, int32_t AMods, TWorkbook* AWorkbook, TGridController& AController,
                const TGridKeyPermissions& APermissions, IGridKeyView& AView);

}  // namespace Quadrivon::Frontend
