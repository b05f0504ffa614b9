#pragma once
// One undo step that puts a part of a sheet back as it was. A state type captures the part
// (`static TState Capture(const TWorksheet&)`) and puts it back (`void Restore(TWorksheet&) const`);
// RecordSheetState runs a change between two captures and records the pair.

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

template <class TState>
class TSheetStateCommand final : public TSheetUndoCommand {
 public:
  TSheetStateCommand(TWorkbook* AWorkbook, int32_t ASheetIndex, TState ABefore, TState AAfter, std::u16string ADesc)
      : TSheetUndoCommand(AWorkbook, ASheetIndex),
        FBefore(std::move(ABefore)),
        FAfter(std::move(AAfter)),
        FDesc(std::move(ADesc)) {}
  void Execute() override {
    if (TWorksheet* sheet = Sheet()) FAfter.Restore(*sheet);
  }
  void Undo() override {
    if (TWorksheet* sheet = Sheet()) FBefore.Restore(*sheet);
  }
  std::u16string Description() const override { return FDesc; }
  // A state may say what its runs change (`static void CollectChanges(TChangedCells&, int32_t
  // ASheetIndex)`); otherwise everything changed.
  void CollectChangedCells(TChangedCells& AChange) const override {
    if constexpr (requires { TState::CollectChanges(AChange, FSheetIndex); })
      TState::CollectChanges(AChange, FSheetIndex);
    else AChange.SetEverything();
  }

 private:
  TState FBefore;
  TState FAfter;
  std::u16string FDesc;
};

// Runs AChange on the sheet and records it as one step.
template <class TState, class TChange>
void RecordSheetState(TWorkbook* AWorkbook, int32_t ASheetIndex, TWorksheet* ASheet, std::u16string_view ADesc,
                      const TChange& AChange) {
  TState before = TState::Capture(*ASheet);
  AChange();
  TState after = TState::Capture(*ASheet);
  AWorkbook->UndoManager().ExecuteCommand(std::make_shared<TSheetStateCommand<TState>>(
      AWorkbook, ASheetIndex, std::move(before), std::move(after), std::u16string(ADesc)));
  AWorkbook->MarkModified();
}

}  // namespace Quadrivon
