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

// The cells one run of a command wrote (either way), for a recalculation that starts from them.
// Everything stands for a change whose cells are not known or that can change what formulas
// refer to (rows, columns or sheets inserted, deleted or moved, names, tables, anything beyond
// cell contents): then everything is computed again.
struct TChangedCells {
  struct TCell {
    int32_t Sheet = 0;  // 0-based index, as the sheet list stands after the run
    TCellAddress Address;
  };
  bool Everything = false;
  std::vector<TCell> Cells;
  // Which rows show changed on a sheet the command writes (a filter, a hide or show of rows):
  // what reads the rows shown (SUBTOTAL, AGGREGATE) and what depends on it is computed again.
  bool RowsShown = false;

  void Add(int32_t ASheet, const TCellAddress& AAddress) {
    if (!Everything) Cells.push_back({ASheet, AAddress});
  }
  void SetEverything() noexcept {
    Everything = true;
    Cells.clear();
    Cells.shrink_to_fit();
  }
};

// What one run of a command writes that sheet protection governs: cells by their address, and
// sheets written beyond their cells' contents (structure, formats, drawings, anything not known).
struct TProtectedWrites {
  std::vector<TChangedCells::TCell> Cells;
  std::vector<int32_t> WholeSheets;  // 0-based indexes, as the sheet list stands for the run
};

// A sheet whose protection flag a command changes, with the flag Execute leaves.
struct TProtectionChange {
  int32_t Sheet = 0;
  bool ProtectedAfter = false;
};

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
  // Adds the cells a run (Execute or Undo alike) writes. A command that writes anything but cell
  // contents, or does not know what it writes, leaves this default: everything changed.
  virtual void CollectChangedCells(TChangedCells& AChange) const { AChange.SetEverything(); }
  // Adds what a run writes that sheet protection governs. By default the cells CollectChangedCells
  // names or, when it cannot name them, the whole of every sheet CollectCellSheets names. A command
  // that changes only what protection leaves free (a sheet's name, direction or view, defined
  // names) adds nothing; the protection flag itself is told by CollectProtectionChanges.
  virtual void CollectProtectedWrites(TProtectedWrites& AWrites) const;
  virtual void CollectProtectionChanges(std::vector<TProtectionChange>& AChanges) const { (void)AChanges; }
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
  // Runs the command as part of the entry Undo would take back next, so that one undo takes both
  // back, and drops the redo history; OnChanged reports the command's own run. While a group is
  // open the command joins the group. False, running nothing, when the history is off or empty.
  bool AppendToLast(const IUndoCommandPtr& ACommand);
  // The command whose run raised the latest OnChanged (recorded, undone or redone); null after
  // Clear or a failed run. After a record or a redo it is NextUndo, after an undo NextRedo.
  const IUndoCommand* LastRun() const noexcept { return FLastRun.get(); }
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
  // What the run that raised the latest OnChanged wrote: the cells of the command recorded, undone
  // or redone; everything after Clear, a failed run or when no command has run.
  void CollectLastChange(TChangedCells& AChange) const;
  const TNotifyEvent& OnChanged() const noexcept { return FOnChanged; }
  void SetOnChanged(TNotifyEvent AHandler) { FOnChanged = std::move(AHandler); }

 private:
  // ARun: the command whose run the event reports (null: not known).
  void Changed(IUndoCommandPtr ARun = nullptr);
  std::deque<IUndoCommandPtr> FUndoStack;  // oldest first; the back is undone next
  std::deque<IUndoCommandPtr> FRedoStack;  // the back is redone next
  void Record(IUndoCommandPtr ACommand);
  int32_t FGroupDepth = 0;
  std::u16string FGroupDesc;
  std::vector<IUndoCommandPtr> FGroup;
  int32_t FMaxLevels = 0;
  bool FEnabled = true;
  TNotifyEvent FOnChanged;
  IUndoCommandPtr FLastRun;  // kept even when trimmed off the history at once
};

}  // namespace Quadrivon
