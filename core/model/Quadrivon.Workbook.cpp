/*
 * Holds the sheets of a workbook with the names, settings and caches they share, and carries row
 * and column edits through to the formulas that refer to the moved cells. Sheets are found through
 * two indexes, name to first position and pointer to position, which have to change in step with
 * FSheets. Sheets report edits and renames through the callbacks BindSheet sets; edits end in
 * MarkModified, which raises the event at once or, under an update lock, leaves it to EndUpdate. A
 * structural edit runs its checks first, then moves cells, then rewrites sheet formulas and
 * defined names, and marks the workbook last.
 */
#include "Quadrivon.Workbook.hpp"

#include <algorithm>
#include <utility>

#include "Quadrivon.NameRules.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Structure.hpp"

namespace Quadrivon {

TWorkbook::TWorkbook()
    : FStyleSheet(std::make_unique<TQuadrivonStyleSheet>()),
      FTheme(std::make_unique<TQuadrivonTheme>()),
      FUndoManager(std::make_unique<TUndoManager>(100)),
      FPivotCaches(std::make_unique<TPivotCacheList>()),
      FConnections(std::make_unique<TOlapConnectionList>()) {
  // NewWorkbook dereferences the owned objects, so they have to exist before it runs. From then on
  // they are emptied or have their contents swapped, not replaced.
  NewWorkbook();
}

TWorkbook::~TWorkbook() = default;

// Returns to one empty sheet and unmodified state without raising the event. The handler and the
// web access options stay as they are, while an update lock still open is dropped, so its later
// EndUpdate does nothing.
void TWorkbook::NewWorkbook() {
  FSheets.clear();
  FSheetIndexes.clear();
  FSheetPositions.clear();
  AddSheet(u"Sheet1");
  FActiveSheetIndex = 0;
  FStyleSheet->Clear();
  FTheme->SetDefaultOfficeTheme();
  ClearNamedFormulas();
  FProtectionOptions.clear();
  FExternalLinks.clear();
  FKeptParts.clear();
  FDocumentProperties = {};
  FPivotCaches->Clear();
  FConnections->Clear();
  FWebCache.Clear();
  FExternalDataAllowed = true;
  FModified = false;
  FUpdateLock = 0;
  FPendingModified = false;
  FStructureProtected = false;
  // Runs after AddSheet because it also hands the date system to the sheets present.
  SetDate1904(false);
  FCalcSettings = {};
  FUndoManager->Clear();
}

// Exchanges documents between two workbooks without copying sheets. Neither modified event is
// raised, and each workbook keeps its own handler.
void TWorkbook::SwapContents(TWorkbook& AOther) {
  if (&AOther == this) return;
  using std::swap;
  swap(FSheets, AOther.FSheets);
  // The owned objects keep their identity; only what they hold moves.
  swap(*FStyleSheet, *AOther.FStyleSheet);
  swap(*FTheme, *AOther.FTheme);
  swap(*FPivotCaches, *AOther.FPivotCaches);
  swap(*FConnections, *AOther.FConnections);
  swap(FNamedFormulas, AOther.FNamedFormulas);
  swap(FNameSpellings, AOther.FNameSpellings);
  swap(FHiddenNames, AOther.FHiddenNames);
  swap(FNameMarks, AOther.FNameMarks);
  swap(FProtectionOptions, AOther.FProtectionOptions);
  swap(FExternalLinks, AOther.FExternalLinks);
  swap(FKeptParts, AOther.FKeptParts);
  swap(FDocumentProperties, AOther.FDocumentProperties);
  swap(FWebCache, AOther.FWebCache);
  swap(FActiveSheetIndex, AOther.FActiveSheetIndex);
  swap(FModified, AOther.FModified);
  swap(FPendingModified, AOther.FPendingModified);
  swap(FStructureProtected, AOther.FStructureProtected);
  swap(FDateSystem, AOther.FDateSystem);
  swap(FCalcSettings, AOther.FCalcSettings);
  // The callbacks the sheets carry still capture the workbook they came from, so both sides bind
  // their new sheets again. The two sheet indexes were not swapped and are rebuilt below.
  for (auto& sheet : FSheets) BindSheet(*sheet);
  for (auto& sheet : AOther.FSheets) AOther.BindSheet(*sheet);
  IndexSheetNames();
  AOther.IndexSheetNames();
}

// ---- sheets ----

void TWorkbook::BindSheet(TWorksheet& ASheet) {
  ASheet.SetOnModified([this](std::size_t AChanges) {
    // Each change raises the event; without a handler, the first does all they would.
    if (!FOnModified) AChanges = std::min<std::size_t>(AChanges, 1);
    for (std::size_t i = 0; i < AChanges; ++i) MarkModified();
  });
  ASheet.SetDateSystem(FDateSystem);
  // Capturing the sheet by reference holds while it is owned through a unique_ptr: moves within
  // FSheets shift the pointer, not the sheet. DetachSheet takes this callback off.
  ASheet.SetOnRenamed([this, &ASheet](std::u16string_view AOldName) { SheetRenamed(ASheet, AOldName); });
}

// Rebuilds both indexes from FSheets alone, for when the whole list was exchanged. Single edits
// use the narrower steps below instead.
void TWorkbook::IndexSheetNames() {
  FSheetIndexes.clear();
  FSheetPositions.clear();
  for (int32_t i = 0; i < SheetCount(); ++i) IndexSheetName(FSheets[static_cast<std::size_t>(i)]->Name(), i);
  RenumberSheets(0);
}

// A name maps to its lowest position and to how many sheets bear it. With a sheet of the name at 4
// and another then indexed at 1, the slot goes from First 4, Count 1 to First 1, Count 2.
void TWorkbook::IndexSheetName(std::u16string_view AName, int32_t AAt) {
  const auto [slot, added] = FSheetIndexes.try_emplace(std::u16string(AName), TSheetNameSlot{AAt, 1});
  if (added) return;
  ++slot->second.Count;
  slot->second.First = std::min(slot->second.First, AAt);
}

// Takes one sheet out of its name's slot. It has to run while FSheets still has its old order,
// since AAt and the search for a successor both count in it.
void TWorkbook::UnindexSheetName(std::u16string_view AName, int32_t AAt) {
  const auto slot = FSheetIndexes.find(AName);
  if (slot == FSheetIndexes.end()) return;
  if (--slot->second.Count == 0) {
    FSheetIndexes.erase(slot);
    return;
  }
  // A later duplicate was taken out, so the first sheet of the name is still the right answer.
  if (slot->second.First != AAt) return;
  // The next sheet of the name: the sheet at AAt no longer counts, whether it is still named so
  // (a removal) or already renamed.
  for (int32_t i = AAt + 1; i < SheetCount(); ++i)
    if (SameSheetName(FSheets[static_cast<std::size_t>(i)]->Name(), AName)) {
      slot->second.First = i;
      return;
    }
}

// Moves the recorded positions at or after AFrom by ADelta. A sheet being taken out or put in must
// not be indexed while this runs, or its own position would shift too.
void TWorkbook::ShiftSheetNames(int32_t AFrom, int32_t ADelta) {
  for (auto& [name, slot] : FSheetIndexes)
    if (slot.First >= AFrom) slot.First += ADelta;
}

// Positions before AFrom are taken as still right, so callers pass the lowest index the edit
// touched.
void TWorkbook::RenumberSheets(int32_t AFrom) {
  for (int32_t i = std::max(AFrom, 0); i < SheetCount(); ++i)
    FSheetPositions.insert_or_assign(FSheets[static_cast<std::size_t>(i)].get(), i);
}

void TWorkbook::SheetRenamed(const TWorksheet& ASheet, std::u16string_view AOldName) {
  // A change of case keeps the sheet's place among the names.
  if (SameSheetName(AOldName, ASheet.Name())) return;
  // The sheet already bears its new name here, so the old slot can be found only through AOldName.
  const int32_t at = IndexOfSheet(&ASheet);
  if (at < 0) return;
  UnindexSheetName(AOldName, at);
  IndexSheetName(ASheet.Name(), at);
}

// Each sheet holds the date system itself, so a change has to reach all of them; sheets that come
// later get it from BindSheet.
void TWorkbook::SetDate1904(bool AValue) noexcept {
  FDateSystem = AValue ? ds1904 : ds1900;
  for (auto& sheet : FSheets) sheet->SetDateSystem(FDateSystem);
}

// Appends without checking the name for duplicates; the count in the name's slot allows for them.
// Neither the active sheet nor the modified state changes.
TWorksheet* TWorkbook::AddSheet(std::u16string_view AName) {
  auto sheet = std::make_unique<TWorksheet>(AName);
  BindSheet(*sheet);
  FSheets.push_back(std::move(sheet));
  FSheetPositions.insert_or_assign(FSheets.back().get(), SheetCount() - 1);
  IndexSheetName(AName, SheetCount() - 1);
  return FSheets.back().get();
}

// Refuses a bad index, the last sheet and the only visible one, so a workbook with a visible sheet
// keeps one. Success also empties the undo history.
bool TWorkbook::RemoveSheet(int32_t AIndex) {
  const TWorksheet* sheet = GetSheet(AIndex);
  if (!sheet || FSheets.size() < 2) return false;
  if (sheet->IsVisible() && VisibleSheetCount() < 2) return false;
  // Both indexes are cleared of the sheet before the erase destroys it, as the first needs its
  // name and the second its address.
  UnindexSheetName(sheet->Name(), AIndex);
  FSheetPositions.erase(sheet);
  FSheets.erase(FSheets.begin() + AIndex);
  ShiftSheetNames(AIndex + 1, -1);
  RenumberSheets(AIndex);
  if (FActiveSheetIndex >= SheetCount()) FActiveSheetIndex = SheetCount() - 1;
  FUndoManager->Clear();
  MarkModified();
  return true;
}

// ATo is the index the sheet has afterwards, counted with the sheet already taken out. Moving 1 to
// 3 in A B C D gives A C D B.
bool TWorkbook::MoveSheet(int32_t AFrom, int32_t ATo) {
  if (!GetSheet(AFrom) || !GetSheet(ATo)) return false;
  if (AFrom == ATo) return true;
  const TWorksheet* active = ActiveSheet();
  UnindexSheetName(FSheets[static_cast<std::size_t>(AFrom)]->Name(), AFrom);
  auto sheet = std::move(FSheets[static_cast<std::size_t>(AFrom)]);
  FSheets.erase(FSheets.begin() + AFrom);
  // Two shifts mirror the erase and the insert. For a move from 3 to 1, the first finds nothing
  // past 3, and the second takes positions 1 and 2 to 2 and 3, leaving 1 free for the moved sheet.
  ShiftSheetNames(AFrom + 1, -1);
  ShiftSheetNames(ATo, 1);
  FSheets.insert(FSheets.begin() + ATo, std::move(sheet));
  IndexSheetName(FSheets[static_cast<std::size_t>(ATo)]->Name(), ATo);
  // Positions outside the span between the two indexes did not change.
  RenumberSheets(std::min(AFrom, ATo));
  // The active sheet was remembered by pointer, so it stays active wherever the move left it.
  if (active) FActiveSheetIndex = IndexOfSheet(active);
  MarkModified();
  return true;
}

// Hands the sheet over to the caller instead of destroying it, and gives null for a bad index or
// the last sheet. Unlike RemoveSheet it lets the only visible sheet go and keeps the undo history.
std::unique_ptr<TWorksheet> TWorkbook::DetachSheet(int32_t AIndex) {
  if (!GetSheet(AIndex) || FSheets.size() < 2) return nullptr;
  const TWorksheet* active = ActiveSheet();
  UnindexSheetName(FSheets[static_cast<std::size_t>(AIndex)]->Name(), AIndex);
  FSheetPositions.erase(FSheets[static_cast<std::size_t>(AIndex)].get());
  auto sheet = std::move(FSheets[static_cast<std::size_t>(AIndex)]);
  FSheets.erase(FSheets.begin() + AIndex);
  ShiftSheetNames(AIndex + 1, -1);
  RenumberSheets(AIndex);
  sheet->SetOnRenamed(nullptr);  // renamed while detached: no business of this workbook's
  // Gives -1 when the detached sheet was the active one, as its position is already erased. The
  // sheet that took its place becomes active, or the last one: detaching active sheet 2 of three
  // gives min(2, 1) = 1.
  const int32_t kept = IndexOfSheet(active);
  FActiveSheetIndex = kept >= 0 ? kept : std::min(AIndex, SheetCount() - 1);
  MarkModified();
  return sheet;
}

// Takes ownership and puts the sheet at AIndex, clamped to the ends of the list, so an index past
// the last sheet appends. The sheet active before stays active.
void TWorkbook::AttachSheet(int32_t AIndex, std::unique_ptr<TWorksheet> ASheet) {
  if (!ASheet) return;
  const TWorksheet* active = ActiveSheet();
  BindSheet(*ASheet);
  const int32_t at = std::clamp(AIndex, 0, SheetCount());
  // Makes room in the name index before the new sheet is entered at this position.
  ShiftSheetNames(at, 1);
  FSheets.insert(FSheets.begin() + at, std::move(ASheet));
  IndexSheetName(FSheets[static_cast<std::size_t>(at)]->Name(), at);
  RenumberSheets(at);
  if (active) FActiveSheetIndex = IndexOfSheet(active);
  MarkModified();
}

// An index out of range is ignored and the active sheet stays.
void TWorkbook::SetActiveSheetIndex(int32_t AIndex) noexcept {
  if (AIndex >= 0 && AIndex < SheetCount()) FActiveSheetIndex = AIndex;
}

TWorksheet* TWorkbook::FindSheet(std::u16string_view AName) const noexcept { return GetSheet(IndexOfSheetName(AName)); }

int32_t TWorkbook::IndexOfSheetName(std::u16string_view AName) const noexcept {
  const auto found = FSheetIndexes.find(AName);
  return found == FSheetIndexes.end() ? -1 : found->second.First;
}

// Has to agree with TSheetNameEqual: names that compare equal must hash alike, or a lookup misses
// a sheet that is there.
std::size_t TWorkbook::TSheetNameHash::operator()(std::u16string_view AName) const noexcept {
  return SheetNameHash(AName);
}

bool TWorkbook::TSheetNameEqual::operator()(std::u16string_view A, std::u16string_view B) const noexcept {
  return SameSheetName(A, B);
}

int32_t TWorkbook::IndexOfSheet(const TWorksheet* ASheet) const noexcept {
  const auto found = FSheetPositions.find(ASheet);
  return found == FSheetPositions.end() ? -1 : found->second;
}

int32_t TWorkbook::VisibleSheetCount() const noexcept {
  int32_t n = 0;
  for (const auto& sheet : FSheets) n += sheet->IsVisible() ? 1 : 0;
  return n;
}

int32_t TWorkbook::FirstVisibleSheetIndex() const noexcept {
  for (std::size_t i = 0; i < FSheets.size(); ++i)
    if (FSheets[i]->IsVisible()) return static_cast<int32_t>(i);
  return -1;
}

// Falls back to the first visible sheet, or to sheet 0 when none is visible, so the index stays
// usable either way.
void TWorkbook::EnsureActiveSheetVisible() noexcept {
  const TWorksheet* active = ActiveSheet();
  if (active && active->IsVisible()) return;
  const int32_t first = FirstVisibleSheetIndex();
  if (first >= 0) FActiveSheetIndex = first;
  else if (!FSheets.empty()) FActiveSheetIndex = 0;
}

void TWorkbook::SetSheetVisibility(int32_t AIndex, TSheetVisibility AVisibility) {
  TWorksheet* sheet = GetSheet(AIndex);
  if (!sheet || sheet->Visibility() == AVisibility) return;
  // Only a step from visible to not visible can leave the workbook without a visible sheet; a
  // change between two hidden states passes.
  if (AVisibility != svVisible && sheet->IsVisible() && VisibleSheetCount() < 2)
    throw EWorkbookError("Cannot hide the only visible worksheet");
  sheet->SetVisibility(AVisibility);
  if (AIndex == FActiveSheetIndex && !sheet->IsVisible()) EnsureActiveSheetVisible();
  MarkModified();
}

// ---- defined names ----

std::u16string TWorkbook::NormalizeName(std::u16string_view AName) {
  // Builds the key the name maps share: " $Tax$Rate " gives "TAXRATE". Letters outside ASCII keep
  // their case, so names that differ only in the case of such a letter are separate.
  std::u16string key;
  for (char16_t c : TrimBlanks(AName))
    if (c != u'$') key += AsciiUpper(c);
  return key;
}

// Defines or replaces a workbook-wide name. A missing "=" is added, so "A1*2" is stored as
// "=A1*2"; an empty formula is stored empty and does not remove the name.
void TWorkbook::SetNamedFormula(std::u16string_view AName, std::u16string_view AFormula) {
  std::u16string key = NormalizeName(AName);
  if (key.empty()) return;
  std::u16string formula(TrimBlanks(AFormula));
  if (!formula.empty() && formula.front() != u'=') formula.insert(formula.begin(), u'=');
  // The spelling is kept only where it differs from the key: "TaxRate" gets an entry, and setting
  // "TAXRATE" later drops it, so NameSpelling falls back to the key.
  const std::u16string spelling(TrimBlanks(AName));
  if (spelling != key) FNameSpellings.insert_or_assign(key, spelling);
  else FNameSpellings.erase(key);
  FNamedFormulas.insert_or_assign(std::move(key), std::move(formula));
}

// Spelling, hidden flag and marks go even when no formula is stored; the result tells only whether
// a formula was removed.
bool TWorkbook::RemoveNamedFormula(std::u16string_view AName) {
  const std::u16string key = NormalizeName(AName);
  FNameSpellings.erase(key);
  FHiddenNames.erase(key);
  FNameMarks.erase(key);
  return !key.empty() && FNamedFormulas.erase(key) != 0;
}

// AKey is looked up as given, so it has to be normalized already; one without an entry comes back
// unchanged.
std::u16string TWorkbook::NameSpelling(std::u16string_view AKey) const {
  const auto it = FNameSpellings.find(std::u16string(AKey));
  return it == FNameSpellings.end() ? std::u16string(AKey) : it->second;
}

void TWorkbook::SetNameHidden(std::u16string_view AName, bool AHidden) {
  std::u16string key = NormalizeName(AName);
  if (key.empty()) return;
  if (AHidden) FHiddenNames.insert(std::move(key));
  else FHiddenNames.erase(key);
}

bool TWorkbook::IsNameHidden(std::u16string_view AName) const { return FHiddenNames.count(NormalizeName(AName)) != 0; }

void TWorkbook::SetNameMarks(std::u16string_view AName, TNameMarks AMarks) {
  std::u16string key = NormalizeName(AName);
  if (key.empty()) return;
  if (AMarks.empty()) FNameMarks.erase(key);
  else FNameMarks.insert_or_assign(std::move(key), std::move(AMarks));
}

const TNameMarks& TWorkbook::NameMarks(std::u16string_view AName) const {
  // Names without marks share this one empty object, so a reference can be returned in either
  // case.
  static const TNameMarks none;
  const auto it = FNameMarks.find(NormalizeName(AName));
  return it == FNameMarks.end() ? none : it->second;
}

// Here an empty formula removes the sheet's name and still gives true, even if there was none.
// False means a bad sheet index or a name with nothing left after normalizing.
bool TWorkbook::SetLocalName(int32_t ASheetIndex, std::u16string_view AName, std::u16string_view AFormula,
                             bool AHidden) {
  TWorksheet* sheet = GetSheet(ASheetIndex);
  std::u16string key = NormalizeName(AName);
  if (!sheet || key.empty()) return false;
  std::u16string formula(TrimBlanks(AFormula));
  if (formula.empty()) {
    sheet->LocalNames().erase(key);
    return true;
  }
  if (formula.front() != u'=') formula.insert(formula.begin(), u'=');
  sheet->LocalNames().insert_or_assign(
      std::move(key), TLocalDefinedName{std::u16string(TrimBlanks(AName)), std::move(formula), AHidden});
  return true;
}

// A name on the sheet itself hides the workbook's name of the same key. With a bad sheet index
// only the workbook's names are searched, and a miss leaves AFormula empty.
bool TWorkbook::FindNamedFormulaFor(std::u16string_view AName, int32_t ASheetIndex, std::u16string& AFormula) const {
  if (const TWorksheet* sheet = GetSheet(ASheetIndex); sheet && !sheet->LocalNames().empty()) {
    const auto it = sheet->LocalNames().find(NormalizeName(AName));
    if (it != sheet->LocalNames().end()) {
      AFormula = it->second.Formula;
      return true;
    }
  }
  return FindNamedFormula(AName, AFormula);
}

bool TWorkbook::FindNamedFormula(std::u16string_view AName, std::u16string& AFormula) const {
  AFormula.clear();
  const auto it = FNamedFormulas.find(NormalizeName(AName));
  if (it == FNamedFormulas.end()) return false;
  AFormula = it->second;
  return true;
}

// ---- change tracking ----

void TWorkbook::MarkModified() {
  FModified = true;
  // The flag is set at once even under a lock; only the event waits, and any number of changes
  // made meanwhile come out as one.
  if (FUpdateLock > 0) {
    FPendingModified = true;
    return;
  }
  if (FOnModified) FOnModified(this);
}

// Only the outermost call raises the event, and only if something changed. A call without an open
// lock is ignored, so the count cannot fall below zero.
void TWorkbook::EndUpdate() {
  if (FUpdateLock == 0) return;
  if (--FUpdateLock > 0 || !FPendingModified) return;
  FPendingModified = false;
  FModified = true;
  if (FOnModified) FOnModified(this);
}

void TWorkbook::BeginResultBatch() noexcept {
  for (auto& sheet : FSheets) sheet->BeginResultBatch();
}

void TWorkbook::EndResultBatch() {
  for (auto& sheet : FSheets) sheet->EndResultBatch();
}

void TWorkbook::ClearModified() noexcept {
  FModified = false;
  // Also withdraws an event still waiting for EndUpdate.
  FPendingModified = false;
}

// ---- web cache ----

bool TWorkbook::TryGetWebCache(std::u16string_view AUrl, std::u16string& ABody) const {
  // The cache leaves ABody untouched on a miss, so it is cleared here to keep an old text from
  // passing for a result.
  ABody.clear();
  return FWebCache.TryGet(AUrl, ABody);
}

void TWorkbook::PutWebCache(std::u16string_view AUrl, std::u16string_view ABody) { FWebCache.Put(AUrl, ABody); }

void TWorkbook::SetWebAccess(TWebAccessOptions AValue) {
  FWebAccess = std::move(AValue);
  // A smaller bound takes effect at once and drops the least recently used texts.
  FWebCache.SetLimitBytes(FWebAccess.CacheLimitBytes);
}

// ---- structural edits ----

void TWorkbook::InsertRows(int32_t ASheetIndex, int32_t AStartRow, int32_t ACount) {
  // The sign of the delta tells an insert from a delete, so a count below 1 has to stop here: a
  // negative one would turn the edit into its opposite.
  if (ACount >= 1) ShiftSheet(ASheetIndex, saRows, AStartRow, ACount);
}
void TWorkbook::DeleteRows(int32_t ASheetIndex, int32_t AStartRow, int32_t ACount) {
  if (ACount >= 1) ShiftSheet(ASheetIndex, saRows, AStartRow, -ACount);
}
void TWorkbook::InsertColumns(int32_t ASheetIndex, int32_t AStartCol, int32_t ACount) {
  if (ACount >= 1) ShiftSheet(ASheetIndex, saColumns, AStartCol, ACount);
}
void TWorkbook::DeleteColumns(int32_t ASheetIndex, int32_t AStartCol, int32_t ACount) {
  if (ACount >= 1) ShiftSheet(ASheetIndex, saColumns, AStartCol, -ACount);
}
void TWorkbook::MoveRows(int32_t ASheetIndex, int32_t AStartRow, int32_t ACount, int32_t ADestBefore) {
  MoveInSheet(ASheetIndex, saRows, AStartRow, ACount, ADestBefore);
}
void TWorkbook::MoveColumns(int32_t ASheetIndex, int32_t AStartCol, int32_t ACount, int32_t ADestBefore) {
  MoveInSheet(ASheetIndex, saColumns, AStartCol, ACount, ADestBefore);
}

// Runs ARewrite over the workbook's names and those of each sheet. A formula is replaced only when
// the callback sets AChanged; otherwise the text it returned is dropped.
void TWorkbook::RewriteNames(
    const std::function<std::u16string(std::u16string_view AFormula, bool& AChanged)>& ARewrite) {
  auto rewrite = [&](std::u16string& AFormula) {
    bool changed = false;
    std::u16string rewritten = ARewrite(AFormula, changed);
    if (changed) AFormula = std::move(rewritten);
  };
  for (auto& [key, formula] : FNamedFormulas) rewrite(formula);
  for (auto& sheet : FSheets)
    for (auto& [key, name] : sheet->LocalNames()) rewrite(name.Formula);
}

// ADelta above zero inserts and below zero deletes: DeleteRows at 5 with count 2 arrives as -2 and
// goes to the sheet as a count of 2 again. The refusals all come before the first change, so a
// refused edit leaves the workbook as it was.
void TWorkbook::ShiftSheet(int32_t ASheetIndex, TShiftAxis AAxis, int32_t AStart, int32_t ADelta) {
  TWorksheet* sheet = GetSheet(ASheetIndex);
  const bool rows = AAxis == saRows;
  // A start outside the sheet moves no cell, so no formula may move either.
  if (!sheet || ADelta == 0 || !TWorksheet::IsShiftInsideSheet(rows, AStart)) return;
  // Part of a legacy array formula's block never moves on its own.
  if (sheet->ShiftCutsArrayFormula(rows, AStart, ADelta)) return;
  if (rows) ADelta > 0 ? sheet->InsertRows(AStart, ADelta) : sheet->DeleteRows(AStart, -ADelta);
  else ADelta > 0 ? sheet->InsertColumns(AStart, ADelta) : sheet->DeleteColumns(AStart, -ADelta);
  const std::u16string name = sheet->Name();
  // Formulas on any sheet may refer to the shifted one, so all are visited. The flag singles out
  // the shifted sheet, where a reference without a sheet name means its own cells.
  for (const auto& s : FSheets) s->AdjustFormulas(name, SameSheetName(s->Name(), name), rows, AStart, ADelta);
  // An unqualified reference in a defined name counts as one to the shifted sheet.
  RewriteNames([&](std::u16string_view AFormula, bool& AChanged) {
    return AdjustFormula(AFormula, name, true, AAxis, AStart, ADelta, AChanged);
  });
  // Only an insert has new cells to carry tables into; a delete skips this.
  if (ADelta > 0) sheet->PropagateTableInsert(rows, AStart, ADelta);
  MarkModified();
}

void TWorkbook::MoveInSheet(int32_t ASheetIndex, TShiftAxis AAxis, int32_t AStart, int32_t ACount,
                            int32_t ADestBefore) {
  TWorksheet* sheet = GetSheet(ASheetIndex);
  const bool rows = AAxis == saRows;
  // ResolveMove gives the start of the block after the move. The sheet itself is moved by
  // ADestBefore, while the formula and name passes take finalStart.
  int32_t finalStart = AStart;
  if (!sheet || !TWorksheet::ResolveMove(rows, AStart, ACount, ADestBefore, finalStart)) return;
  // Nor is a legacy array formula's block pulled apart.
  if (sheet->MoveCutsArrayFormula(rows, AStart, ACount, ADestBefore)) return;
  if (rows) sheet->MoveRows(AStart, ACount, ADestBefore);
  else sheet->MoveColumns(AStart, ACount, ADestBefore);
  const std::u16string name = sheet->Name();
  for (const auto& s : FSheets)
    s->AdjustFormulasForMove(name, SameSheetName(s->Name(), name), rows, AStart, ACount, finalStart);
  RewriteNames([&](std::u16string_view AFormula, bool& AChanged) {
    return AdjustFormulaForMove(AFormula, name, true, AAxis, AStart, ACount, finalStart, AChanged);
  });
  // Reached only when the move was carried out; the refusals above return without marking the
  // workbook.
  MarkModified();
}

}  // namespace Quadrivon
