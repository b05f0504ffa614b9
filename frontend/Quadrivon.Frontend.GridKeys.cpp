#include "Quadrivon.Frontend.GridKeys.hpp"

#include <algorithm>
#include <vector>

#include "Quadrivon.Cell.hpp"
#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.UndoManager.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon::Frontend {

namespace {

constexpr int32_t GridModShift = 1, GridModCtrl = 2, GridModAlt = 4;
constexpr uint16_t KeyInsert = 45, GridKeyDelete = 46;

}  // namespace

TGridKeyAction GridKeyAction(uint16_t AKey, int32_t AMods) noexcept {
  const int32_t mods = AMods & (GridModShift | GridModCtrl | GridModAlt);
  switch (AKey) {
    case 'C':
      if (mods == GridModCtrl) return {gkcCopy};
      break;
    case 'V':
      if (mods == GridModCtrl) return {gkcPaste, pmAll};
      if ((mods & GridModCtrl) && (mods & GridModShift)) return {gkcPaste, pmValues};
      if (mods == (GridModCtrl | GridModAlt)) return {gkcPaste, pmFormats};
      break;
    case KeyInsert:
      if (mods == GridModCtrl) return {gkcCopy};
      if (mods == GridModShift) return {gkcPaste, pmAll};
      break;
    case 'Z':
      if (mods == GridModCtrl) return {gkcUndo};
      break;
    case 'Y':
      if (mods == GridModCtrl) return {gkcRedo};
      break;
    case 'A':
      if (mods == GridModCtrl) return {gkcSelectAll};
      break;
    case GridKeyDelete:
      if (mods == 0) return {gkcDelete};
      break;
    default: break;
  }
  return {};
}

bool GridKeyAllowed(TGridKeyCommand ACommand, const TGridKeyPermissions& APermissions) noexcept {
  switch (ACommand) {
    case gkcCopy: return APermissions.AllowCopy;
    case gkcPaste: return !APermissions.ReadOnly && APermissions.AllowPaste;
    case gkcUndo:
    case gkcRedo:
    case gkcDelete: return !APermissions.ReadOnly;
    case gkcSelectAll: return true;
    case gkcNone: break;
  }
  return false;
}

bool DeleteCutsArrayFormula(const TGridController& AController) {
  const TWorksheet* sheet = AController.ActiveSheet();
  if (!sheet || AController.SelectedDrawingIndex() >= 0) return false;
  const std::vector<TCellRange> ranges = AController.Selection().GetAllRanges();
  return std::any_of(ranges.begin(), ranges.end(),
                     [sheet](const TCellRange& ARange) { return sheet->RangeCutsArrayFormula(ARange); });
}

bool RunGridKey(uint16_t AKey, int32_t AMods, TWorkbook* AWorkbook, TGridController& AController,
                const TGridKeyPermissions& APermissions, IGridKeyView& AView) {
  const TGridKeyAction action = GridKeyAction(AKey, AMods);
  if (action.Command == gkcNone) return false;
  if (!AWorkbook || !GridKeyAllowed(action.Command, APermissions)) return true;
  // A chart sheet holds no cells: nothing is pasted into it or cleared on it.
  const TWorksheet* sheet = AController.ActiveSheet();
  const bool cells = action.Command == gkcPaste || action.Command == gkcDelete;
  if (cells && sheet && sheet->IsChartSheet()) return true;
  switch (action.Command) {
    case gkcCopy: AView.CopySelection(); break;
    case gkcPaste: {
      // A refusal is reported by the clipboard. Nothing pasted, nothing changed: no cell-changed
      // event (a host would answer a change that did not happen).
      TCellRange pasted;
      if (!AView.PasteSelection(action.PasteMode, pasted)) break;
      AController.SelectRange(pasted);  // the pasted block becomes the selection
      AView.CellsChanged();
      AView.Navigated(false);
      break;
    }
    case gkcUndo:
    case gkcRedo: {
      TUndoManager& undo = AWorkbook->UndoManager();
      const bool redo = action.Command == gkcRedo;
      if (redo ? !undo.CanRedo() : !undo.CanUndo()) break;
      AView.FinishEditing();
      if (!AView.HostHistoryStep(redo)) redo ? undo.Redo() : undo.Undo();
      AView.CellsChanged();
      break;
    }
    case gkcDelete: {
      // A selected drawing goes; otherwise the cells are cleared (the controller refuses locked
      // cells of a protected sheet). Part of a legacy array formula's block is never cleared on
      // its own.
      const bool drawing = AController.SelectedDrawingIndex() >= 0;
      if (DeleteCutsArrayFormula(AController)) {
        AView.ShowError(ArrayPartRefusalMessage);
        break;
      }
      if (!AController.DeleteSelected()) {
        if (drawing) AView.DrawingSelectionChanged();  // the drawing was gone already: its frame goes
        break;
      }
      AView.CellsChanged();
      if (drawing) AView.Navigated(false);
      break;
    }
    case gkcSelectAll: {
      // The used range, then the whole sheet; the active cell stays in view.
      const bool drawing = AController.SelectedDrawingIndex() >= 0;
      AController.SelectUsedRangeOrSheet();
      if (drawing) AView.DrawingSelectionChanged();
      AView.Navigated(true);
      break;
    }
    case gkcNone: break;
  }
  return true;
}

}  // namespace Quadrivon::Frontend
