#pragma once
// How a spreadsheet control answers the changes of its workbook, the same for both toolkits:
// batches of updates, cell changes from the grid and from commands, the undo manager's change
// event, and the value a host's cell-changed handler writes back.
//
// One commit recalculates once. With the history on, the undo step's change event recalculates,
// starting from the cells the step wrote (what depends on them and the formulas no dependency
// reaches); a step that is not known cell by cell, or that changes what formulas refer to,
// recalculates everything. With the history off, a committed edit recalculates what depends on
// its cell and any other change everything. A change that passed while automatic calculation was
// off leaves the next recalculation a full one.
//
// The cell-changed event reports the committed cell as the commit stored it, taken before the
// recalculation that follows stores results. A value the host's handler puts in its place is
// written within the undo step that raised the event (a commit, paste, fill, clear, row or column
// command, Delete, a validation pick), so one undo takes the action back whole; after an undo or
// redo, or a change that took no step, it is an undo step of its own.

#include <cstdint>
#include <functional>

#include "Quadrivon.Cell.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {
class TWorkbook;
class TFormulaEvaluator;
class IUndoCommand;
}  // namespace Quadrivon

namespace Quadrivon::Frontend {

// A store of one cell: where, and its value before and after. Invalid when there was none.
struct TStoredCellChange {
  bool Valid = false;
  TCellAddress Address;
  TCellValue OldValue, NewValue;
};

// What the bridge asks of its control. Every member is optional; a control whose children do not
// exist yet (or any more) answers with nothing.
struct TChangeBridgeHost {
  std::function<bool()> AutoCalculate;
  // The grid view's last store of a cell.
  std::function<TStoredCellChange()> LastGridChange;
  std::function<TCellAddress()> ActiveCell;
  // The grid view's own batch, opened by the first BeginUpdate and closed by the last EndUpdate.
  std::function<void()> BeginViewUpdate, EndViewUpdate;
  // What the last EndUpdate refreshes after its recalculation (row heights, the formula bar).
  std::function<void()> EndOfBatch;
  // The grid repainted and the formula bar read again from the selection.
  std::function<void()> Refresh;
  std::function<void()> RaiseHistoryChanged;
  // The control's cell-changed event; the handler may change ANewValue.
  std::function<void(int32_t ASheetIndex, const TCellAddress& AAddress, const TCellValue& AOldValue,
                     TCellValue& ANewValue)>
      RaiseCellChanged;
};

// The host of a spreadsheet control, read through the members both toolkits' controls name alike:
// Behavior(), ActiveCol()/ActiveRow(), GridView(), FormulaBar(), OnHistoryChanged and OnCellChanged.
// The children may not exist yet or any more; the bridge then hears nothing from them.
template <class TControl>
TChangeBridgeHost ChangeBridgeHostOf(TControl& AControl) {
  TControl* control = &AControl;
  TChangeBridgeHost host;
  host.AutoCalculate = [control] { return control->Behavior().AutoCalculate(); };
  host.LastGridChange = [control] {
    auto* view = control->GridView();
    if (!view || !view->HasLastCellChange()) return TStoredCellChange();
    return TStoredCellChange{true, view->LastChangeAddress(), view->LastOldValue(), view->LastNewValue()};
  };
  host.ActiveCell = [control] { return TCellAddress::Create(control->ActiveCol(), control->ActiveRow()); };
  host.BeginViewUpdate = [control] {
    if (auto* view = control->GridView()) view->BeginUpdate();
  };
  host.EndViewUpdate = [control] {
    if (auto* view = control->GridView()) view->EndUpdate();
  };
  host.EndOfBatch = [control] {
    auto* view = control->GridView();
    if (view && view->AutoRowHeight()) view->RefreshAutoRowHeights(true);
    if (auto* bar = control->FormulaBar()) bar->UpdateFromSelection();
  };
  host.Refresh = [control] {
    if (auto* view = control->GridView()) view->InvalidateAll();
    if (auto* bar = control->FormulaBar()) bar->UpdateFromSelection();
  };
  host.RaiseHistoryChanged = [control] {
    if (control->OnHistoryChanged) control->OnHistoryChanged(control);
  };
  host.RaiseCellChanged = [control](int32_t ASheetIndex, const TCellAddress& AAddress, const TCellValue& AOldValue,
                                    TCellValue& ANewValue) {
    if (control->OnCellChanged) control->OnCellChanged(control, ASheetIndex, AAddress, AOldValue, ANewValue);
  };
  return host;
}

class TControlChangeBridge {
 public:
  // The workbook and the evaluator are not owned and must outlive the bridge.
  TControlChangeBridge(TWorkbook& AWorkbook, TFormulaEvaluator& AEvaluator, TChangeBridgeHost AHost);
  TControlChangeBridge(const TControlChangeBridge&) = delete;
  TControlChangeBridge& operator=(const TControlChangeBridge&) = delete;

  // Batches nest; the last EndUpdate recalculates everything (with automatic calculation on),
  // then closes the view's batch and the workbook's.
  void BeginUpdate();
  void EndUpdate();
  bool Updating() const noexcept { return FUpdateLock > 0; }
  // While above zero, history changes do not recalculate: a document operation that runs many
  // steps recalculates once after them.
  int32_t& QuietHistory() noexcept { return FQuietHistory; }
  // Whether a command that went through the undo manager still has to recalculate: only when the
  // history is off (its change event did it otherwise).
  bool NeedsRecalculation() const noexcept;

  // The grid's edit events.
  void EditStarted() noexcept { FCommittedChange.Valid = false; }
  void EditCommitted();
  // A commit from the formula bar: raised at once.
  void FormulaCommitted();
  // The grid stored a cell (after a commit, or a command of its own).
  void GridCellChanged();
  // A command of the control changed cells: raised as the active cell, not as a commit.
  void CellsChanged();
  // A command recalculated and repaints by itself: the commit's store is no longer news.
  void ForgetCommittedChange() noexcept { FCommittedChange.Valid = false; }
  // The undo manager's change event.
  void HistoryChanged();

 private:
  void WriteBack(int32_t ASheetIndex, const TCellAddress& AAddress, const TCellValue& AValue, bool AWithinLastStep);
  // Whether the step the history took last is still the next to undo and wrote the cell.
  bool StepHolds(const IUndoCommand* AStep, int32_t ASheetIndex, const TCellAddress& AAddress) const;
  bool AutoCalculate() const { return !FHost.AutoCalculate || FHost.AutoCalculate(); }
  void Refresh() const {
    if (FHost.Refresh) FHost.Refresh();
  }

  TWorkbook& FWorkbook;
  TFormulaEvaluator& FEvaluator;
  TChangeBridgeHost FHost;
  int32_t FUpdateLock = 0;
  int32_t FQuietHistory = 0;
  bool FCommitted = false;        // the next cell change comes from a committed edit
  bool FInHistoryChange = false;  // the undo manager's change is being answered
  bool FStale = false;            // a change passed without a recalculation
  TStoredCellChange FCommittedChange;
  // The step the history recorded or redid last, until a cell change takes it (null after an undo).
  const IUndoCommand* FFreshStep = nullptr;
};

}  // namespace Quadrivon::Frontend
