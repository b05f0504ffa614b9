#pragma once
// The sheet-level operations: adding a sheet at the end, moving one along the list, removing
// one, renaming one, changing a sheet's view and protection settings, and defining or removing a
// workbook-wide name. The assistant's tools and the controls' sheet tabs run the same ones, so a
// tab drag and the assistant's move leave the same undo step.
//
// Each operation is one undo step. The sheet commands hold their sheet by its serial (stable for
// the life of the sheet, also while it is detached) and look it up at every run, so a step stays
// bound to its sheet whatever happened to the sheet list since. Removal keeps the removed sheet
// in the step: undo puts the same sheet back at its place (and makes it active again when it
// was), redo takes it out again. Cell commands recorded before a removal address sheets by
// index; they run only after the removal has been undone (the history is last-in, first-out),
// when every index names its sheet again.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Quadrivon.UndoManager.hpp"
#include "Quadrivon.Workbook.hpp"

namespace Quadrivon {

// The index of the sheet with this serial in the workbook's list; -1 when it is not there.
int32_t SheetIndexBySerial(const TWorkbook& AWorkbook, uint64_t ASerial) noexcept;

class TSheetMoveCommand final : public IUndoCommand {
 public:
  TSheetMoveCommand(TWorkbook* AWorkbook, int32_t AFrom, int32_t ATo);
  void Execute() override;
  void Undo() override;
  std::u16string Description() const override { return u"Move sheet"; }

 private:
  TWorkbook* FWorkbook;
  uint64_t FSerial = 0;
  int32_t FFrom, FTo;
};

// The sheet at AIndex was added before the command first runs; undo takes it out (and keeps it)
// and gives the sheet that was active before the addition its place again; redo puts the same
// sheet back, active when it was active at the undo.
class TSheetAppendCommand final : public IUndoCommand {
 public:
  TSheetAppendCommand(TWorkbook* AWorkbook, int32_t AIndex, std::u16string ADesc, uint64_t APreviousActiveSerial = 0);
  void Execute() override;
  void Undo() override;
  std::u16string Description() const override { return FDesc; }

 private:
  TWorkbook* FWorkbook;
  int32_t FIndex;
  uint64_t FSerial = 0;
  uint64_t FPreviousActive;
  bool FWasActive = false;
  std::u16string FDesc;
  std::unique_ptr<TWorksheet> FDetached;
};

// Takes a sheet out of the list and keeps it; undo puts it back at the index it had.
class TSheetRemoveCommand final : public IUndoCommand {
 public:
  TSheetRemoveCommand(TWorkbook* AWorkbook, int32_t AIndex);
  void Execute() override;
  void Undo() override;
  std::u16string Description() const override { return u"Delete sheet"; }

 private:
  TWorkbook* FWorkbook;
  uint64_t FSerial = 0;
  int32_t FIndex;
  bool FWasActive = false;
  std::unique_ptr<TWorksheet> FDetached;
};

class TSheetRenameRecord;

// Renames a sheet and every reference to it (see Quadrivon.SheetRename); undo writes back each
// text the rename changed and the old name, redo the new texts and name.
class TSheetRenameCommand final : public IUndoCommand {
 public:
  TSheetRenameCommand(TWorkbook* AWorkbook, int32_t AIndex, std::u16string ANewName);
  ~TSheetRenameCommand() override;
  void Execute() override;
  void Undo() override;
  std::u16string Description() const override { return u"Rename sheet"; }

 private:
  TWorkbook* FWorkbook;
  uint64_t FSerial = 0;
  std::u16string FNew;
  std::unique_ptr<TSheetRenameRecord> FRecord;  // from the first run on
};

// The settings of a sheet that are neither cells nor parts: direction, the view flags, the zoom
// and the protection flag.
struct TSheetSettings {
  bool RightToLeft = false;
  bool ShowGridLines = true;
  bool ShowHeaders = true;
  bool ShowFormulas = false;
  bool ShowZeros = true;
  int32_t Zoom = 100;
  bool Protected = false;
  static TSheetSettings Of(const TWorksheet& ASheet) noexcept;
  void ApplyTo(TWorksheet& ASheet) const noexcept;
  friend bool operator==(const TSheetSettings&, const TSheetSettings&) = default;
};

class TSheetSettingsCommand final : public IUndoCommand {
 public:
  TSheetSettingsCommand(TWorkbook* AWorkbook, int32_t AIndex, const TSheetSettings& AAfter, std::u16string ADesc);
  void Execute() override { Apply(FAfter); }
  void Undo() override { Apply(FBefore); }
  std::u16string Description() const override { return FDesc; }
  // A step that protects or unprotects counts as writing its sheet, so that undo and redo on a
  // protected sheet can be refused like any other change of it.
  void CollectCellSheets(std::vector<int32_t>& AIndexes) const override;
  // Direction, view flags and zoom are free under protection; the flag itself is a change of its own.
  void CollectProtectedWrites(TProtectedWrites& AWrites) const override { (void)AWrites; }
  void CollectProtectionChanges(std::vector<TProtectionChange>& AChanges) const override;

 private:
  void Apply(const TSheetSettings& ASettings);
  TWorkbook* FWorkbook;
  uint64_t FSerial = 0;
  TSheetSettings FBefore, FAfter;
  std::u16string FDesc;
};

// One workbook-wide defined name as the workbook holds it: formula, spelling and hidden flag.
struct TDefinedNameState {
  std::u16string Spelling;
  std::u16string Formula;
  bool Hidden = false;
};

// Defines, replaces or removes one workbook-wide name; undo writes back what the name was.
class TDefinedNameCommand final : public IUndoCommand {
 public:
  // AAfter empty removes the name.
  TDefinedNameCommand(TWorkbook* AWorkbook, std::u16string_view AName, std::optional<TDefinedNameState> AAfter);
  void Execute() override { Apply(FAfter); }
  void Undo() override { Apply(FBefore); }
  std::u16string Description() const override { return FAfter ? u"Define name" : u"Delete name"; }

 private:
  void Apply(const std::optional<TDefinedNameState>& AState);
  TWorkbook* FWorkbook;
  std::u16string FKey;
  std::optional<TDefinedNameState> FBefore, FAfter;
};

// Why a sheet-level operation changed nothing.
enum TSheetListRefusal : uint8_t {
  slrNone,
  slrNoWorkbook,
  slrIndexOutOfRange,
  slrSameIndex,  // a move to where the sheet already is
  slrStructureProtected,
  slrBadName,    // a name against the sheet-name rule (Quadrivon.NameRules)
  slrLastSheet,  // the only sheet, or the only visible one
  slrNameTaken,  // the name of another sheet (ignoring ASCII case)
};

// Appends a sheet named AName (blanks trimmed) as one undo step described "Add sheet" and marks
// the workbook modified. The new sheet's index, or -1 when refused (no workbook, a protected
// structure, a name against the rule or taken).
int32_t ExecuteAddSheet(TWorkbook* AWorkbook, std::u16string_view AName);
// The same, telling why it refused.
int32_t ExecuteAddSheet(TWorkbook* AWorkbook, std::u16string_view AName, TSheetListRefusal& ARefusal);
// Records the sheet already appended at AIndex as one undo step described ADesc (a sheet built
// before it joins the history, such as a duplicate) and marks the workbook modified. Undo gives
// APreviousActiveSerial's sheet (0: the sheet active now) the active place again.
void ExecuteSheetAppended(TWorkbook& AWorkbook, int32_t AIndex, std::u16string ADesc,
                          uint64_t APreviousActiveSerial = 0);
// Moves sheet AFrom to position ATo as one undo step; the active sheet stays active. Refusals in
// this order: no workbook, an index outside the list, the same index, a protected structure.
TSheetListRefusal ExecuteMoveSheet(TWorkbook* AWorkbook, int32_t AFrom, int32_t ATo);
// Removes sheet AIndex as one undo step. Refusals: no workbook, a protected structure, an index
// outside the list, the last (visible) sheet.
TSheetListRefusal ExecuteRemoveSheet(TWorkbook* AWorkbook, int32_t AIndex);
// Renames sheet AIndex (blanks trimmed) as one undo step, with every reference to it across the
// workbook (see Quadrivon.SheetRename); the step reports everything changed, so that whoever
// computes the workbook recomputes it. Refusals: no workbook, an index outside the list, a
// protected structure, a name against the rule, the name of another sheet. The same name again
// changes nothing and answers slrNone.
TSheetListRefusal ExecuteRenameSheet(TWorkbook* AWorkbook, int32_t AIndex, std::u16string_view AName);
// Writes the settings to sheet AIndex as one undo step (nothing when they are already in force).
TSheetListRefusal ExecuteSheetSettings(TWorkbook* AWorkbook, int32_t AIndex, const TSheetSettings& ASettings,
                                       std::u16string ADesc);
// Defines or replaces a workbook-wide name (blanks trimmed) as one undo step. Empty when done,
// otherwise the reason from the defined-name rule.
std::u16string ExecuteDefineName(TWorkbook* AWorkbook, std::u16string_view AName, std::u16string_view AFormula);
// Removes a workbook-wide name as one undo step; false when it was not defined.
bool ExecuteRemoveName(TWorkbook* AWorkbook, std::u16string_view AName);

}  // namespace Quadrivon
