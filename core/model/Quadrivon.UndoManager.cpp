/*
 * Keeps two stacks of shared command pointers and moves commands between them as they are run,
 * undone and redone. A new command runs first and is recorded only afterwards, either straight
 * onto the undo stack or, while a group is open, into a list that the outermost EndGroup turns
 * into one entry. Recording, undoing, redoing and clearing all end in Changed, which stores the
 * command that ran before it raises the event, so a handler can ask what was written.
 */
#include "Quadrivon.UndoManager.hpp"

#include <cstddef>

namespace Quadrivon {

namespace {

// The commands of one group, run as one: forwards in order, back in reverse order.
class TUndoGroupCommand final : public IUndoCommand {
 public:
  TUndoGroupCommand(std::vector<IUndoCommandPtr> ACommands, std::u16string ADesc)
      : FCommands(std::move(ACommands)), FDesc(std::move(ADesc)) {}
  void Execute() override {
    for (const IUndoCommandPtr& command : FCommands) command->Execute();
  }
  void Undo() override {
    // Later commands may build on what earlier ones left, such as sheet indexes, so they are taken
    // back first.
    for (auto it = FCommands.rbegin(); it != FCommands.rend(); ++it) (*it)->Undo();
  }
  std::u16string Description() const override { return FDesc; }
  void CollectCellSheets(std::vector<int32_t>& AIndexes) const override {
    for (const IUndoCommandPtr& command : FCommands) command->CollectCellSheets(AIndexes);
  }
  void CollectChangedCells(TChangedCells& AChange) const override {
    for (const IUndoCommandPtr& command : FCommands) {
      if (AChange.Everything) return;
      command->CollectChangedCells(AChange);
    }
  }
  // Each member is asked itself, so a command's own override counts; the inherited default would
  // derive the writes from the merged cells instead.
  void CollectProtectedWrites(TProtectedWrites& AWrites) const override {
    for (const IUndoCommandPtr& command : FCommands) command->CollectProtectedWrites(AWrites);
  }
  void CollectProtectionChanges(std::vector<TProtectionChange>& AChanges) const override {
    for (const IUndoCommandPtr& command : FCommands) command->CollectProtectionChanges(AChanges);
  }

 private:
  std::vector<IUndoCommandPtr> FCommands;
  std::u16string FDesc;
};

}  // namespace

void IUndoCommand::CollectProtectedWrites(TProtectedWrites& AWrites) const {
  TChangedCells changed;
  CollectChangedCells(changed);
  if (!changed.Everything) AWrites.Cells.insert(AWrites.Cells.end(), changed.Cells.begin(), changed.Cells.end());
  // Rows hidden or shown are written beyond the cells.
  if (changed.Everything || changed.RowsShown) CollectCellSheets(AWrites.WholeSheets);
}

TUndoManager::TUndoManager(int32_t AMaxLevels) { SetMaxLevels(AMaxLevels); }

void TUndoManager::Changed(IUndoCommandPtr ARun) {
  FLastRun = std::move(ARun);
  if (FOnChanged) FOnChanged(this);
}

void TUndoManager::CollectLastChange(TChangedCells& AChange) const {
  if (FLastRun) FLastRun->CollectChangedCells(AChange);
  else AChange.SetEverything();
}

void TUndoManager::ExecuteCommand(const IUndoCommandPtr& ACommand) {
  if (!ACommand) return;
  // Keep the command alive even if the caller's pointer is reset from inside Execute.
  IUndoCommandPtr command = ACommand;
  command->Execute();
  // With the history off the change still happens, but nothing is recorded and OnChanged is not
  // raised.
  if (!FEnabled) return;
  if (FGroupDepth > 0) {
    FGroup.push_back(std::move(command));
    return;
  }
  Record(std::move(command));
}

void TUndoManager::Record(IUndoCommandPtr ACommand) {
  // A second reference for the event: with FMaxLevels 0 the entry just pushed is trimmed at once.
  IUndoCommandPtr run = ACommand;
  FUndoStack.push_back(std::move(ACommand));
  FRedoStack.clear();
  while (FUndoStack.size() > static_cast<std::size_t>(FMaxLevels)) FUndoStack.pop_front();
  Changed(std::move(run));
}

bool TUndoManager::AppendToLast(const IUndoCommandPtr& ACommand) {
  if (!ACommand || !FEnabled) return false;
  if (FGroupDepth > 0) {
    ExecuteCommand(ACommand);
    return true;
  }
  if (FUndoStack.empty()) return false;
  IUndoCommandPtr command = ACommand;
  // Runs before the stacks are touched, so an exception leaves the history as it was.
  command->Execute();
  IUndoCommandPtr& last = FUndoStack.back();
  const std::u16string desc = last->Description();
  // Wraps in place: the entry count stays the same, so no trimming is needed, and the entry keeps
  // its description.
  last = std::make_shared<TUndoGroupCommand>(std::vector<IUndoCommandPtr>{last, command}, desc);
  FRedoStack.clear();
  Changed(std::move(command));
  return true;
}

void TUndoManager::Undo() {
  if (!CanUndo() || FGroupDepth > 0) return;
  IUndoCommandPtr command = std::move(FUndoStack.back());
  FUndoStack.pop_back();
  try {
    command->Undo();
  } catch (...) {
    Changed();
    throw;
  }
  FRedoStack.push_back(command);
  Changed(std::move(command));
}

void TUndoManager::Redo() {
  if (!CanRedo() || FGroupDepth > 0) return;
  IUndoCommandPtr command = std::move(FRedoStack.back());
  FRedoStack.pop_back();
  try {
    command->Execute();
  } catch (...) {
    Changed();
    throw;
  }
  FUndoStack.push_back(command);
  Changed(std::move(command));
}

void TUndoManager::Clear() {
  // The depth stays, so an open group goes on gathering from empty.
  FGroup.clear();
  FUndoStack.clear();
  FRedoStack.clear();
  Changed();
}

void TUndoManager::BeginGroup(std::u16string ADesc) {
  if (FGroupDepth++ == 0) {
    FGroupDesc = std::move(ADesc);
    FGroup.clear();
  }
}

void TUndoManager::EndGroup() {
  // An unmatched call is ignored; at depth 2 the first call only lowers it to 1.
  if (FGroupDepth == 0 || --FGroupDepth > 0) return;
  std::vector<IUndoCommandPtr> commands = std::move(FGroup);
  FGroup.clear();
  if (commands.empty()) return;
  // A lone command is recorded unwrapped and so shows its own description, not the group's.
  if (commands.size() == 1) Record(std::move(commands.front()));
  else Record(std::make_shared<TUndoGroupCommand>(std::move(commands), std::move(FGroupDesc)));
}

}  // namespace Quadrivon
