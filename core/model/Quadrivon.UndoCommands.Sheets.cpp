/*
 * Makes the sheet-list, sheet-settings and defined-name edits as steps of the workbook's undo
 * manager. The Execute functions at the end check a request first and record nothing when it is
 * refused or would change nothing; otherwise they hand the manager a command. Adding a sheet is
 * the exception: the sheet joins the list first and its command is recorded afterwards. A sheet
 * command turns its sheet's serial back into an index at each run and does nothing when the sheet
 * is not in the list. Between a removal and its reversal the command itself owns the detached
 * sheet.
 */
#include "Quadrivon.UndoCommands.Sheets.hpp"

#include "Quadrivon.NameRules.hpp"
#include "Quadrivon.SheetRename.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

namespace {

bool ValidIndex(const TWorkbook& AWorkbook, int32_t AIndex) { return AIndex >= 0 && AIndex < AWorkbook.SheetCount(); }

// Gives 0 for a null workbook or an index without a sheet. SheetIndexBySerial answers -1 for 0, so
// a command built on a bad index of a workbook finds no sheet and changes nothing.
uint64_t SerialAt(const TWorkbook* AWorkbook, int32_t AIndex) noexcept {
  const TWorksheet* sheet = AWorkbook ? AWorkbook->GetSheet(AIndex) : nullptr;
  return sheet ? sheet->Serial() : 0;
}

uint64_t ActiveSerial(const TWorkbook& AWorkbook) noexcept {
  const TWorksheet* sheet = AWorkbook.ActiveSheet();
  return sheet ? sheet->Serial() : 0;
}

// Leaves the active sheet as it is when the serial is 0 or its sheet has left the list.
void ActivateSerial(TWorkbook& AWorkbook, uint64_t ASerial) noexcept {
  const int32_t index = SheetIndexBySerial(AWorkbook, ASerial);
  if (index >= 0) AWorkbook.SetActiveSheetIndex(index);
}

}  // namespace

int32_t SheetIndexBySerial(const TWorkbook& AWorkbook, uint64_t ASerial) noexcept {
  // 0 stands for no sheet here, so it must not be compared with the serials in the list.
  if (ASerial == 0) return -1;
  for (int32_t i = 0; i < AWorkbook.SheetCount(); ++i)
    if (AWorkbook.GetSheet(i)->Serial() == ASerial) return i;
  return -1;
}

// ---- move ----

TSheetMoveCommand::TSheetMoveCommand(TWorkbook* AWorkbook, int32_t AFrom, int32_t ATo)
    : FWorkbook(AWorkbook), FSerial(SerialAt(AWorkbook, AFrom)), FFrom(AFrom), FTo(ATo) {}

// Starts from where the sheet stands now rather than from FFrom. With sheets A, B, C, moving 0 to
// 2 gives B, C, A; Undo then finds A at 2 and moves it to 0.
void TSheetMoveCommand::Execute() {
  const int32_t at = SheetIndexBySerial(*FWorkbook, FSerial);
  if (at >= 0) FWorkbook->MoveSheet(at, FTo);
}

void TSheetMoveCommand::Undo() {
  const int32_t at = SheetIndexBySerial(*FWorkbook, FSerial);
  if (at >= 0) FWorkbook->MoveSheet(at, FFrom);
}

// ---- append ----

TSheetAppendCommand::TSheetAppendCommand(TWorkbook* AWorkbook, int32_t AIndex, std::u16string ADesc,
                                         uint64_t APreviousActiveSerial)
    : FWorkbook(AWorkbook),
      FIndex(AIndex),
      FSerial(SerialAt(AWorkbook, AIndex)),
      FPreviousActive(APreviousActiveSerial != 0 ? APreviousActiveSerial
                      : AWorkbook                ? ActiveSerial(*AWorkbook)
                                                 : 0),
      FDesc(std::move(ADesc)) {}

void TSheetAppendCommand::Execute() {
  // On the first run the sheet is already in the list and nothing is detached, so there is nothing
  // to do. Only a redo after Undo passes this test.
  if (!FDetached) return;
  FWorkbook->AttachSheet(FIndex, std::move(FDetached));
  // Has to follow the attach, because the serial is looked up in the list.
  if (FWasActive) ActivateSerial(*FWorkbook, FSerial);
}

void TSheetAppendCommand::Undo() {
  const int32_t at = SheetIndexBySerial(*FWorkbook, FSerial);
  if (at < 0) return;
  // Read before the detach, since afterwards another sheet is active.
  FWasActive = ActiveSerial(*FWorkbook) == FSerial;
  // The sheet may have been moved since it was added; redo puts it back where this undo found it.
  FIndex = at;
  FDetached = FWorkbook->DetachSheet(at);
  // The constructor falls back on the sheet active at that time, which can be the appended sheet
  // itself. There is then no earlier sheet to return to, and the workbook's own choice stands.
  if (FDetached && FPreviousActive != FSerial) ActivateSerial(*FWorkbook, FPreviousActive);
}

// ---- remove ----

TSheetRemoveCommand::TSheetRemoveCommand(TWorkbook* AWorkbook, int32_t AIndex)
    : FWorkbook(AWorkbook), FSerial(SerialAt(AWorkbook, AIndex)), FIndex(AIndex) {}

void TSheetRemoveCommand::Execute() {
  const int32_t at = SheetIndexBySerial(*FWorkbook, FSerial);
  if (at < 0) return;
  // Index and active state are taken anew at each run and before the detach, as Undo relies on
  // both.
  FIndex = at;
  FWasActive = ActiveSerial(*FWorkbook) == FSerial;
  FDetached = FWorkbook->DetachSheet(at);
  // The detached sheet may have been the active one, so the workbook has to settle on another
  // visible sheet.
  FWorkbook->EnsureActiveSheetVisible();
}

void TSheetRemoveCommand::Undo() {
  if (!FDetached) return;
  FWorkbook->AttachSheet(FIndex, std::move(FDetached));
  if (FWasActive) ActivateSerial(*FWorkbook, FSerial);
}

// ---- rename ----

TSheetRenameCommand::TSheetRenameCommand(TWorkbook* AWorkbook, int32_t AIndex, std::u16string ANewName)
    : FWorkbook(AWorkbook), FSerial(SerialAt(AWorkbook, AIndex)), FNew(std::move(ANewName)) {}

// Defined here because the header only declares TSheetRenameRecord, and the unique_ptr needs the
// complete type to delete it.
TSheetRenameCommand::~TSheetRenameCommand() = default;

void TSheetRenameCommand::Execute() {
  if (!FWorkbook) return;
  // The first run renames and gets the record in one call; a redo replays that record instead of
  // searching for references again. If the first run found no sheet, FRecord stays null and Undo
  // does nothing.
  if (FRecord) return FRecord->Apply(*FWorkbook, true);
  const int32_t at = SheetIndexBySerial(*FWorkbook, FSerial);
  if (at >= 0) FRecord = TSheetRenameRecord::Rename(*FWorkbook, at, FNew);
}

void TSheetRenameCommand::Undo() {
  if (FWorkbook && FRecord) FRecord->Apply(*FWorkbook, false);
}

// ---- settings ----

TSheetSettings TSheetSettings::Of(const TWorksheet& ASheet) noexcept {
  TSheetSettings s;
  s.RightToLeft = ASheet.RightToLeft();
  s.ShowGridLines = ASheet.ShowGridLines();
  s.ShowHeaders = ASheet.ShowHeaders();
  s.ShowFormulas = ASheet.ShowFormulas();
  s.ShowZeros = ASheet.ShowZeros();
  s.Zoom = ASheet.Zoom();
  s.Protected = ASheet.Protected();
  return s;
}

// Writes the same seven settings that Of reads. A new setting has to be added to both, or undo
// would not bring it back.
void TSheetSettings::ApplyTo(TWorksheet& ASheet) const noexcept {
  ASheet.SetRightToLeft(RightToLeft);
  ASheet.SetShowGridLines(ShowGridLines);
  ASheet.SetShowHeaders(ShowHeaders);
  ASheet.SetShowFormulas(ShowFormulas);
  ASheet.SetShowZeros(ShowZeros);
  ASheet.SetZoom(Zoom);
  ASheet.SetProtected(Protected);
}

TSheetSettingsCommand::TSheetSettingsCommand(TWorkbook* AWorkbook, int32_t AIndex, const TSheetSettings& AAfter,
                                             std::u16string ADesc)
    : FWorkbook(AWorkbook), FSerial(SerialAt(AWorkbook, AIndex)), FAfter(AAfter), FDesc(std::move(ADesc)) {
  // Without a sheet FBefore keeps its defaults; they are not written anywhere, since FSerial is
  // then 0 and Apply finds no sheet.
  if (const TWorksheet* sheet = AWorkbook ? AWorkbook->GetSheet(AIndex) : nullptr) FBefore = TSheetSettings::Of(*sheet);
}

void TSheetSettingsCommand::CollectCellSheets(std::vector<int32_t>& AIndexes) const {
  if (FBefore.Protected == FAfter.Protected) return;
  const int32_t at = SheetIndexBySerial(*FWorkbook, FSerial);
  if (at >= 0) AIndexes.push_back(at);
}

// Reports the flag as Execute leaves it, at the sheet's present index. A step that changes only
// the view reports nothing.
void TSheetSettingsCommand::CollectProtectionChanges(std::vector<TProtectionChange>& AChanges) const {
  if (FBefore.Protected == FAfter.Protected) return;
  const int32_t at = SheetIndexBySerial(*FWorkbook, FSerial);
  if (at >= 0) AChanges.push_back({at, FAfter.Protected});
}

void TSheetSettingsCommand::Apply(const TSheetSettings& ASettings) {
  const int32_t at = SheetIndexBySerial(*FWorkbook, FSerial);
  if (at < 0) return;
  TWorksheet& sheet = *FWorkbook->GetSheet(at);
  // A step that leaves the protection alone keeps the one in force: undoing a change of view must
  // not lift a protection set since.
  TSheetSettings settings = ASettings;
  // Example: a zoom step from 100 to 150 is recorded, then the sheet is protected by other means.
  // Undoing the zoom writes 100 and leaves the flag true.
  if (FBefore.Protected == FAfter.Protected) settings.Protected = sheet.Protected();
  settings.ApplyTo(sheet);
  // Marked here so that the first run, undo and redo each count as a modification;
  // ExecuteSheetSettings need not do it again.
  FWorkbook->MarkModified();
}

// ---- defined names ----

TDefinedNameCommand::TDefinedNameCommand(TWorkbook* AWorkbook, std::u16string_view AName,
                                         std::optional<TDefinedNameState> AAfter)
    : FWorkbook(AWorkbook), FKey(TWorkbook::NormalizeName(AName)), FAfter(std::move(AAfter)) {
  std::u16string formula;
  // Read before the first run changes the name. For a name not yet defined FBefore stays empty, so
  // undoing its first definition removes it.
  if (AWorkbook && AWorkbook->FindNamedFormula(FKey, formula))
    FBefore = TDefinedNameState{AWorkbook->NameSpelling(FKey), formula, AWorkbook->IsNameHidden(FKey)};
}

void TDefinedNameCommand::Apply(const std::optional<TDefinedNameState>& AState) {
  if (FKey.empty()) return;
  if (AState) {
    FWorkbook->SetNamedFormula(AState->Spelling, AState->Formula);
    // The flag is written also when it is false, so that a state recorded as visible is restored
    // as visible.
    FWorkbook->SetNameHidden(AState->Spelling, AState->Hidden);
  } else {
    FWorkbook->RemoveNamedFormula(FKey);
  }
  FWorkbook->MarkModified();
}

// ---- the operations ----

int32_t ExecuteAddSheet(TWorkbook* AWorkbook, std::u16string_view AName) {
  TSheetListRefusal refusal = slrNone;
  return ExecuteAddSheet(AWorkbook, AName, refusal);
}

int32_t ExecuteAddSheet(TWorkbook* AWorkbook, std::u16string_view AName, TSheetListRefusal& ARefusal) {
  ARefusal = !AWorkbook ? slrNoWorkbook : AWorkbook->StructureProtected() ? slrStructureProtected : slrNone;
  if (ARefusal != slrNone) return -1;
  const std::u16string name(TrimBlanks(AName));
  if (!IsValidSheetName(name)) ARefusal = slrBadName;
  else if (AWorkbook->FindSheet(name)) ARefusal = slrNameTaken;
  if (ARefusal != slrNone) return -1;
  // Taken before the sheet is added, so that undo returns to this sheet whatever AddSheet makes
  // active.
  const uint64_t previous = ActiveSerial(*AWorkbook);
  // Here -1 comes with ARefusal still slrNone, so a caller has to test the index and not only the
  // refusal.
  if (!AWorkbook->AddSheet(name)) return -1;
  const int32_t index = AWorkbook->SheetCount() - 1;
  ExecuteSheetAppended(*AWorkbook, index, u"Add sheet", previous);
  return index;
}

void ExecuteSheetAppended(TWorkbook& AWorkbook, int32_t AIndex, std::u16string ADesc, uint64_t APreviousActiveSerial) {
  AWorkbook.UndoManager().ExecuteCommand(
      std::make_shared<TSheetAppendCommand>(&AWorkbook, AIndex, std::move(ADesc), APreviousActiveSerial));
  AWorkbook.MarkModified();
}

TSheetListRefusal ExecuteMoveSheet(TWorkbook* AWorkbook, int32_t AFrom, int32_t ATo) {
  if (!AWorkbook) return slrNoWorkbook;
  // Both ends must name existing places: in a list of three sheets, 0 to 2 are accepted and 3 is
  // refused.
  if (!ValidIndex(*AWorkbook, AFrom) || !ValidIndex(*AWorkbook, ATo)) return slrIndexOutOfRange;
  if (AFrom == ATo) return slrSameIndex;
  if (AWorkbook->StructureProtected()) return slrStructureProtected;
  AWorkbook->UndoManager().ExecuteCommand(std::make_shared<TSheetMoveCommand>(AWorkbook, AFrom, ATo));
  AWorkbook->MarkModified();
  return slrNone;
}

TSheetListRefusal ExecuteRemoveSheet(TWorkbook* AWorkbook, int32_t AIndex) {
  if (!AWorkbook) return slrNoWorkbook;
  if (AWorkbook->StructureProtected()) return slrStructureProtected;
  if (!ValidIndex(*AWorkbook, AIndex)) return slrIndexOutOfRange;
  const TWorksheet* sheet = AWorkbook->GetSheet(AIndex);
  // A hidden sheet may go while one visible sheet remains. With one visible and one hidden sheet,
  // the hidden one can be removed and the visible one is refused.
  if (AWorkbook->SheetCount() < 2 || (sheet->IsVisible() && AWorkbook->VisibleSheetCount() < 2)) return slrLastSheet;
  AWorkbook->UndoManager().ExecuteCommand(std::make_shared<TSheetRemoveCommand>(AWorkbook, AIndex));
  AWorkbook->MarkModified();
  return slrNone;
}

TSheetListRefusal ExecuteRenameSheet(TWorkbook* AWorkbook, int32_t AIndex, std::u16string_view AName) {
  if (!AWorkbook) return slrNoWorkbook;
  if (!ValidIndex(*AWorkbook, AIndex)) return slrIndexOutOfRange;
  if (AWorkbook->StructureProtected()) return slrStructureProtected;
  const std::u16string name(TrimBlanks(AName));
  if (!IsValidSheetName(name)) return slrBadName;
  const TWorksheet* other = AWorkbook->FindSheet(name);
  // The lookup ignores ASCII case, so changing "data" to "Data" finds the sheet itself, which is
  // no conflict.
  if (other && other != AWorkbook->GetSheet(AIndex)) return slrNameTaken;
  // This comparison is exact: the very same name leaves no undo step, while a change of case alone
  // goes on to the rename.
  if (AWorkbook->GetSheet(AIndex)->Name() == name) return slrNone;
  AWorkbook->UndoManager().ExecuteCommand(std::make_shared<TSheetRenameCommand>(AWorkbook, AIndex, name));
  return slrNone;
}

TSheetListRefusal ExecuteSheetSettings(TWorkbook* AWorkbook, int32_t AIndex, const TSheetSettings& ASettings,
                                       std::u16string ADesc) {
  if (!AWorkbook) return slrNoWorkbook;
  if (!ValidIndex(*AWorkbook, AIndex)) return slrIndexOutOfRange;
  if (TSheetSettings::Of(*AWorkbook->GetSheet(AIndex)) == ASettings) return slrNone;
  AWorkbook->UndoManager().ExecuteCommand(
      std::make_shared<TSheetSettingsCommand>(AWorkbook, AIndex, ASettings, std::move(ADesc)));
  return slrNone;
}

std::u16string ExecuteDefineName(TWorkbook* AWorkbook, std::u16string_view AName, std::u16string_view AFormula) {
  if (!AWorkbook) return u"no workbook";
  const std::u16string name(TrimBlanks(AName));
  std::u16string breach = DefinedNameBreach(name);
  if (!breach.empty()) return breach;
  std::u16string formula(TrimBlanks(AFormula));
  // A formula given as A1+1 is stored as =A1+1; an empty one stays empty and gets no sign.
  if (!formula.empty() && formula.front() != u'=') formula.insert(formula.begin(), u'=');
  // The present hidden flag goes into the new state, so redefining a hidden name does not reveal
  // it.
  AWorkbook->UndoManager().ExecuteCommand(std::make_shared<TDefinedNameCommand>(
      AWorkbook, name, TDefinedNameState{name, formula, AWorkbook->IsNameHidden(name)}));
  return {};
}

bool ExecuteRemoveName(TWorkbook* AWorkbook, std::u16string_view AName) {
  std::u16string formula;
  // The lookup serves as the test for existence; the command's constructor reads the formula again
  // for its undo.
  if (!AWorkbook || !AWorkbook->FindNamedFormula(AName, formula)) return false;
  AWorkbook->UndoManager().ExecuteCommand(std::make_shared<TDefinedNameCommand>(AWorkbook, AName, std::nullopt));
  return true;
}

}  // namespace Quadrivon
