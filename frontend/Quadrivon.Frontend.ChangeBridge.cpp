#include "Quadrivon.Frontend.ChangeBridge.hpp"

#include <utility>

#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.Frontend.Commands.hpp"
#include "Quadrivon.UndoManager.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon::Frontend {

TControlChangeBridge::TControlChangeBridge(TWorkbook& AWorkbook, TFormulaEvaluator& AEvaluator, TChangeBridgeHost AHost)
    : FWorkbook(AWorkbook), FEvaluator(AEvaluator), FHost(std::move(AHost)) {}

bool TControlChangeBridge::NeedsRecalculation() const noexcept { return !FWorkbook.UndoManager().Enabled(); }

void TControlChangeBridge::BeginUpdate() {
  if (++FUpdateLock > 1) return;
  FWorkbook.BeginUpdate();
  if (FHost.BeginViewUpdate) FHost.BeginViewUpdate();
}

void TControlChangeBridge::EndUpdate() {
  if (FUpdateLock == 0 || --FUpdateLock > 0) return;
  struct TEnd {
    TControlChangeBridge& Self;
    ~TEnd() {
      if (Self.FHost.EndViewUpdate) Self.FHost.EndViewUpdate();
      Self.FWorkbook.EndUpdate();
    }
  } end{*this};
  if (AutoCalculate()) {
    FEvaluator.RecalculateAll();
    FStale = false;
  } else {
    FStale = true;
  }
  if (FHost.EndOfBatch) FHost.EndOfBatch();
}

void TControlChangeBridge::EditCommitted() {
  FCommitted = true;
  // Without a history nothing has recalculated yet, and no history change has taken the store.
  if (!FCommittedChange.Valid && FHost.LastGridChange) FCommittedChange = FHost.LastGridChange();
}

void TControlChangeBridge::FormulaCommitted() {
  FCommitted = true;
  GridCellChanged();
}

void TControlChangeBridge::CellsChanged() {
  FCommitted = false;
  FCommittedChange.Valid = false;
  GridCellChanged();
}

void TControlChangeBridge::GridCellChanged() {
  const bool committed = std::exchange(FCommitted, false);
  const int32_t sheetIndex = FWorkbook.ActiveSheetIndex();
  TStoredCellChange change;
  if (committed && FCommittedChange.Valid) change = FCommittedChange;
  else if (FHost.LastGridChange) change = FHost.LastGridChange();
  if (!change.Valid) {
    change.Address = FHost.ActiveCell ? FHost.ActiveCell() : TCellAddress::Create(1, 1);
    change.OldValue = TCellValue();
    if (const TWorksheet* sheet = FWorkbook.GetSheet(sheetIndex))
      change.NewValue = sheet->GetStoredValue(change.Address);
  }
  FCommittedChange.Valid = false;
  const bool live = FUpdateLock == 0;
  if (live && !FWorkbook.UndoManager().Enabled()) {
    if (!AutoCalculate()) {
      FStale = true;
    } else if (committed && !FStale) {
      TChangedCells cells;
      cells.Add(sheetIndex, change.Address);
      FEvaluator.RecalculateChanged(cells);
    } else {
      FEvaluator.RecalculateAll();
      FStale = false;
    }
  }
  if (live) Refresh();
  // The step that raised this change (taken here, so that a later change without one of its own
  // does not reach back to it).
  const IUndoCommand* step = std::exchange(FFreshStep, nullptr);
  if (FHost.RaiseCellChanged) {
    TCellValue newValue = change.NewValue;
    FHost.RaiseCellChanged(sheetIndex, change.Address, change.OldValue, newValue);
    if (!(newValue == change.NewValue)) {
      WriteBack(sheetIndex, change.Address, newValue, StepHolds(step, sheetIndex, change.Address));
      FFreshStep = nullptr;  // the write-back's own step raised no cell change
    }
  }
  FWorkbook.MarkModified();
}

bool TControlChangeBridge::StepHolds(const IUndoCommand* AStep, int32_t ASheetIndex,
                                     const TCellAddress& AAddress) const {
  // The handler may have run commands of its own.
  if (!AStep || FWorkbook.UndoManager().NextUndo() != AStep) return false;
  TChangedCells cells;
  AStep->CollectChangedCells(cells);
  if (cells.Everything) return true;
  for (const TChangedCells::TCell& cell : cells.Cells)
    if (cell.Sheet == ASheetIndex && cell.Address == AAddress) return true;
  return false;
}

// The handler's value replaces what the step stored: within the step that raised the event when
// it is still the last one and wrote the cell, so one undo restores what was there before; as a
// step of its own otherwise (after an undo, that step is never touched). Without a history the
// cell is simply stored.
void TControlChangeBridge::WriteBack(int32_t ASheetIndex, const TCellAddress& AAddress, const TCellValue& AValue,
                                     bool AWithinLastStep) {
  const bool recalculate = FUpdateLock == 0 && AutoCalculate();
  WriteBackCellValue(FWorkbook, &FEvaluator, ASheetIndex, AAddress, AValue, AWithinLastStep, recalculate && !FStale);
  if (recalculate && FStale && !FWorkbook.UndoManager().Enabled()) {
    FEvaluator.RecalculateAll();
    FStale = false;
  }
  if (FUpdateLock == 0) Refresh();
}

void TControlChangeBridge::HistoryChanged() {
  if (FInHistoryChange) return;
  FInHistoryChange = true;
  struct TReset {
    bool& Flag;
    ~TReset() { Flag = false; }
  } reset{FInHistoryChange};
  // A commit's store is the grid's last change now; the recalculation below stores results.
  FCommittedChange = FHost.LastGridChange ? FHost.LastGridChange() : TStoredCellChange();
  const TUndoManager& history = FWorkbook.UndoManager();
  FFreshStep = history.LastRun() && history.LastRun() == history.NextUndo() ? history.NextUndo() : nullptr;
  if (FQuietHistory == 0) {
    if (!AutoCalculate()) {
      FStale = true;
    } else if (FStale) {
      FEvaluator.RecalculateAll();
      FStale = false;
    } else {
      TChangedCells change;
      FWorkbook.UndoManager().CollectLastChange(change);
      FEvaluator.RecalculateChanged(change);
    }
  }
  Refresh();
  if (FHost.RaiseHistoryChanged) FHost.RaiseHistoryChanged();
}

}  // namespace Quadrivon::Frontend
