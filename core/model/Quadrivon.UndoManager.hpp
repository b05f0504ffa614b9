#pragma once
// The interface of an undoable edit and the workbook's history of such edits. Every change
// the controls, auto-fill and the assistant's tools make is wrapped in a command, handed to
// the manager, run and recorded.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Quadrivon.Types.hpp"

namespace Quadrivon {

// A command holds whatever state it needs to go both ways; the manager treats it as opaque.
class IUndoCommand {
 public:
  virtual ~IUndoCommand() = default;
  virtual void Execute() = 0;  // applies or re-applies the change
  virtual void Undo() = 0;
  virtual std::u16string Description() const = 0;  // names the change for a menu
  // Adds the 0-based indexes of the sheets whose cells or parts the command writes (as the
  // sheet list stands when the command is next run); nothing for a command that writes only
  // workbook-level state.
  virtual void CollectCellSheets(std::vector<int32_t>& AIndexes) const { (void)AIndexes; }
};

using IUndoCommandPtr = std::shared_ptr<IUndoCommand>;

// Catches nothing: exceptions of commands reach the caller. A command whose Undo (or, on
// redo, Execute) raises has already left its stack and is dropped from the history; the
// change event is still raised because the stacks changed.
class TUndoManager : public TObject {
 public:
  explicit TUndoManager(int32_t AMaxLevels);

  // Runs the command; when enabled, records it, drops the redo history, trims the oldest
  // entries beyond MaxLevels and raises OnChanged. A null command is ignored.
  void ExecuteCommand(const IUndoCommandPtr& ACommand);
  bool CanUndo() const noexcept { return FEnabled && !FUndoStack.empty(); }
  bool CanRedo() const noexcept { return FEnabled && !FRedoStack.empty(); }
  void Undo();
  void Redo();
  // Empties both stacks and always raises OnChanged.
  void Clear();
  // The command Undo or Redo would run next; null when there is none.
  const IUndoCommand* NextUndo() const noexcept { return CanUndo() ? FUndoStack.back().get() : nullptr; }
  const IUndoCommand* NextRedo() const noexcept { return CanRedo() ? FRedoStack.back().get() : nullptr; }

  // Between BeginGroup and the matching EndGroup every command run through ExecuteCommand is
  // gathered into one entry of the history, described ADesc; groups nest (the outermost one
  // records). Undo and Redo are refused while a group is open. An empty group records nothing.
  void BeginGroup(std::u16string ADesc);
  void EndGroup();
  bool InGroup() const noexcept { return FGroupDepth > 0; }

  int32_t MaxLevels() const noexcept { return FMaxLevels; }
  // Negative values are taken as 0 (no history). Trimming waits for the next command.
  void SetMaxLevels(int32_t AValue) noexcept { FMaxLevels = AValue < 0 ? 0 : AValue; }
  bool Enabled() const noexcept { return FEnabled; }
  // Recorded history survives disabling and is available again once re-enabled.
  void SetEnabled(bool AValue) noexcept { FEnabled = AValue; }
  const TNotifyEvent& OnChanged() const noexcept { return FOnChanged; }
  void SetOnChanged(TNotifyEvent AHandler) { FOnChanged = std::move(AHandler); }

 private:
  void Changed();
  std::deque<IUndoCommandPtr> FUndoStack;  // oldest first; the back is undone next
  std::deque<IUndoCommandPtr> FRedoStack;  // the back is redone next
  void Record(IUndoCommandPtr ACommand);
  int32_t FGroupDepth = 0;
  std::u16string FGroupDesc;
  std::vector<IUndoCommandPtr> FGroup;
  int32_t FMaxLevels = 0;
  bool FEnabled = true;
  TNotifyEvent FOnChanged;
};

}  // namespace Quadrivon
