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
  if (FHost.RaiseCellChanged) {
    TCellValue newValue = change.NewValue;
    FHost.RaiseCellChanged(sheetIndex, change.Address, change.OldValue, newValue);
    if (!(newValue == change.NewValue)) WriteBack(sheetIndex, change.Address, newValue);
  }
  FWorkbook.MarkModified();
}

// The handler's value replaces what the commit stored: the commit's step is taken back and one
// step from the cell before the commit to the handler's value takes its place, so one undo
// restores the cell as it was. Without a history the cell is simply stored.
void TControlChangeBridge::WriteBack(int32_t ASheetIndex, const TCellAddress& AAddress, const TCellValue& AValue) {
  const bool recalculate = FUpdateLock == 0 && AutoCalculate();
  WriteBackCellValue(FWorkbook, &FEvaluator, ASheetIndex, AAddress, AValue, recalculate && !FStale);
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
