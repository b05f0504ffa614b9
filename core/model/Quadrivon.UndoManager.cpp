#include "Quadrivon.UndoManager.hpp"

#include <cstddef>

namespace Quadrivon {

TUndoManager::TUndoManager(int32_t AMaxLevels) { SetMaxLevels(AMaxLevels); }

void TUndoManager::Changed() {
  if (FOnChanged) FOnChanged(this);
}

void TUndoManager::ExecuteCommand(const IUndoCommandPtr& ACommand) {
  if (!ACommand) return;
  // Keep the command alive even if the caller's pointer is reset from inside Execute.
  IUndoCommandPtr command = ACommand;
  command->Execute();
  if (!FEnabled) return;
  FUndoStack.push_back(std::move(command));
  FRedoStack.clear();
  while (FUndoStack.size() > static_cast<std::size_t>(FMaxLevels)) FUndoStack.pop_front();
  Changed();
}

void TUndoManager::Undo() {
  if (!CanUndo()) return;
  IUndoCommandPtr command = std::move(FUndoStack.back());
  FUndoStack.pop_back();
  try {
    command->Undo();
  } catch (...) {
    Changed();
    throw;
  }
  FRedoStack.push_back(std::move(command));
  Changed();
}

void TUndoManager::Redo() {
  if (!CanRedo()) return;
  IUndoCommandPtr command = std::move(FRedoStack.back());
  FRedoStack.pop_back();
  try {
    command->Execute();
  } catch (...) {
    Changed();
    throw;
  }
  FUndoStack.push_back(std::move(command));
  Changed();
}

void TUndoManager::Clear() {
  FUndoStack.clear();
  FRedoStack.clear();
  Changed();
}

}  // namespace Quadrivon
