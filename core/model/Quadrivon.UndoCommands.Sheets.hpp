#pragma once
// The sheet-list operations: adding a sheet at the end, moving one along the list, removing one.
// The assistant's sheet tools and the controls' sheet tabs run the same ones, so a tab drag and
// the assistant's move leave the same undo step.
//
// Adding and moving are one undo step each: undo takes the appended sheet out (and keeps it for
// redo) or moves it back. Removing is not undoable: commands address sheets by index, so the
// workbook clears its history when a sheet goes.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "Quadrivon.UndoManager.hpp"
#include "Quadrivon.Workbook.hpp"

namespace Quadrivon {

class TSheetMoveCommand final : public IUndoCommand {
 public:
  TSheetMoveCommand(TWorkbook* AWorkbook, int32_t AFrom, int32_t ATo) : FWorkbook(AWorkbook), FFrom(AFrom), FTo(ATo) {}
  void Execute() override { FWorkbook->MoveSheet(FFrom, FTo); }
  void Undo() override { FWorkbook->MoveSheet(FTo, FFrom); }
  std::u16string Description() const override { return u"Move sheet"; }

 private:
  TWorkbook* FWorkbook;
  int32_t FFrom, FTo;
};

// The sheet at FIndex was added before the command first runs; undo takes it out (and keeps it),
// redo puts the same sheet back.
class TSheetAppendCommand final : public IUndoCommand {
 public:
  TSheetAppendCommand(TWorkbook* AWorkbook, int32_t AIndex, std::u16string ADesc)
      : FWorkbook(AWorkbook), FIndex(AIndex), FDesc(std::move(ADesc)) {}
  void Execute() override {
    if (FDetached) FWorkbook->AttachSheet(FIndex, std::move(FDetached));
  }
  void Undo() override { FDetached = FWorkbook->DetachSheet(FIndex); }
  std::u16string Description() const override { return FDesc; }

 private:
  TWorkbook* FWorkbook;
  int32_t FIndex;
  std::u16string FDesc;
  std::unique_ptr<TWorksheet> FDetached;
};

// Why a sheet-list operation changed nothing.
enum TSheetListRefusal : uint8_t {
  slrNone,
  slrNoWorkbook,
  slrIndexOutOfRange,
  slrSameIndex,  // a move to where the sheet already is
  slrStructureProtected,
  slrBadName,    // blank, or the name of another sheet (ignoring ASCII case)
  slrLastSheet,  // the only sheet, or the only visible one
};

// Appends a sheet named AName (blanks trimmed) as one undo step described "Add sheet" and marks
// the workbook modified. The new sheet's index, or -1 when refused (no workbook, a protected
// structure, a bad name).
int32_t ExecuteAddSheet(TWorkbook* AWorkbook, std::u16string_view AName);
// Records the sheet already appended at AIndex as one undo step described ADesc (a sheet built
// before it joins the history, such as a duplicate) and marks the workbook modified.
void ExecuteSheetAppended(TWorkbook& AWorkbook, int32_t AIndex, std::u16string ADesc);
// Moves sheet AFrom to position ATo as one undo step; the active sheet stays active. Refusals in
// this order: no workbook, an index outside the list, the same index, a protected structure.
TSheetListRefusal ExecuteMoveSheet(TWorkbook* AWorkbook, int32_t AFrom, int32_t ATo);
// Removes sheet AIndex and with it the history. Refusals: no workbook, a protected structure, an
// index outside the list, the last (visible) sheet.
TSheetListRefusal ExecuteRemoveSheet(TWorkbook* AWorkbook, int32_t AIndex);

}  // namespace Quadrivon
