#pragma once
// One insert, delete or move of whole rows or columns, run as the undo history runs it: the rows of
// a table of edits in tests of what follows structural edits.

#include <cstdint>
#include <memory>

#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"

namespace QdvTest {

struct TStructuralEdit {
  int32_t Sheet;
  bool IsMove;
  bool IsRows;
  bool IsDelete;  // ignored for a move
  int32_t Start;
  int32_t Count;
  int32_t DestBefore;  // a move only
};

// Runs the edit through the workbook's undo history.
inline void RunStructuralEdit(Quadrivon::TWorkbook& ABook, const TStructuralEdit& AEdit) {
  using namespace Quadrivon;
  IUndoCommandPtr command =
      AEdit.IsMove ? IUndoCommandPtr(std::make_shared<TRowColMoveCommand>(&ABook, AEdit.Sheet, AEdit.IsRows, AEdit.Start,
                                                                          AEdit.Count, AEdit.DestBefore))
                   : IUndoCommandPtr(std::make_shared<TRowColShiftCommand>(&ABook, AEdit.Sheet, AEdit.IsRows,
                                                                           AEdit.IsDelete, AEdit.Start, AEdit.Count));
  ABook.UndoManager().ExecuteCommand(command);
}

}  // namespace QdvTest
