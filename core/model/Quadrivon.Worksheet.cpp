/*
 * Holds a sheet's cells and keeps what hangs on them in step: used bounds, merges, spills, links,
 * tables, filters and drawings. A reported write goes to the cell store, widens the used bounds,
 * then tells the modified handler and last the change handler; the quiet writes stop after the
 * bounds. Reads fall back from the stored cell to a spilled value, and from a missing cell's
 * format to its row's or column's. Row and column edits change the store first, then recompute the
 * bounds and carry the parts along; formulas are rewritten by separate calls.
 */
#include "Quadrivon.Worksheet.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>

#include "Quadrivon.FormatSettings.hpp"
#include "Quadrivon.Formula.Tokenizer.hpp"
#include "Quadrivon.NumberFormat.hpp"
#include "Quadrivon.Structure.hpp"
#include "Quadrivon.Model.Internal.hpp"

namespace Quadrivon {

namespace {

// With zeros hidden, numbers this close to zero are blank too, so that a rounding rest such as
// that of 0.1 + 0.2 - 0.3, about 5.6e-17, does not show.
constexpr double ZeroSuppressLimit = 1e-12;

std::u16string JoinRuns(const TRichTextRuns& ARuns) {
  std::u16string s;
  for (const TRichTextRun& run : ARuns) s += run.Text;
  return s;
}

bool IsSuppressedZero(const TCellValue& AValue, bool AShowZeros) noexcept {
  return !AShowZeros && AValue.Kind == cvkNumber && std::fabs(AValue.Number) <= ZeroSuppressLimit;
}

// Whether auto-fit measures the cell: a merge contributes only through an anchor one column wide.
bool MeasuredForAutoFit(const TMergedCellList& AMerges, int32_t ACol, int32_t ARow) noexcept {
  // With B2:B4 merged, B2 is measured and B3 and B4 are not; with B2:C2 merged neither cell is,
  // since its text has more than one column to spread over.
  for (const TMergedRange& m : AMerges.Items())
    if (m.Contains(ACol, ARow) && (m.StartCol != ACol || m.StartRow != ARow || m.EndCol > m.StartCol)) return false;
  return true;
}

// Numbers sheets from 1, no two alike within the process even when threads create them side by
// side. Relaxed order is enough, as the number guards no other data.
uint64_t NextSheetSerial() noexcept {
  static std::atomic<uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

// Creates every part up front, so that the methods below can use the part pointers without testing
// them for null.
TWorksheet::TWorksheet(std::u16string_view AName)
    : FName(AName),
      FSerial(NextSheetSerial()),
      FMerges(std::make_unique<TMergedCellList>()),
      FSpills(std::make_unique<TSpillMap>()),
      FSizing(std::make_unique<TRowColSizing>()),
      FTables(std::make_unique<TSheetTableList>()),
      FPivotTables(std::make_unique<TSheetPivotTableList>()),
      FSlicers(std::make_unique<TSheetSlicerList>()),
      FDrawings(std::make_unique<TSheetDrawingList>()),
      FValidations(std::make_unique<TDataValidationList>()),
      FConditionalFormats(std::make_unique<TConditionalFormatList>()),
      FComments(std::make_unique<TCellCommentList>()),
      FAutoFilter(std::make_unique<TSheetAutoFilter>()),
      FPageSetup(std::make_unique<TPageSetup>()),
      FSavedView(std::make_unique<TSheetSavedView>()) {}

// ---- cells ----

TCell TWorksheet::GetCell(const TCellAddress& AAddress) const {
  if (!AAddress.IsValid()) return TCell::CreateEmpty();
  // A stored cell is returned with its own style, even when that is 0; the row's and column's
  // formats stand in only where nothing is stored.
  if (TCellStore::TEntryPtr e = FCells.Find(AAddress.Packed())) return FCells.ToCell(*e);
  TCell cell = TCell::CreateEmpty();
  cell.StyleIndex = InheritedStyle(AAddress.Col, AAddress.Row);
  return cell;
}

int32_t TWorksheet::InheritedStyle(int32_t ACol, int32_t ARow) const noexcept {
  // A row's format comes before its column's, as a value typed into a formatted row takes the row's.
  const int32_t rowStyle = FSizing->GetRowStyle(ARow);
  // Style 0 means none: row style 0 and column style 5 give 5, row style 3 and column style 5 give
  // 3.
  return rowStyle != 0 ? rowStyle : FSizing->GetColStyle(ACol);
}

namespace {
// The old cell for OnChange; an append has none, so filling a sheet in order never looks one up.
std::optional<TCell> CellBeforeWrite(const TCellStore& AStore, uint64_t AKey) {
  if (AStore.IsAfterLast(AKey)) return std::nullopt;
  TCellStore::TEntryPtr e = AStore.Find(AKey);
  // A copy, not a pointer into the store, since the caller's next step overwrites the entry.
  return e ? std::optional<TCell>(AStore.ToCell(*e)) : std::nullopt;
}

// A cell holding nothing but the style index AInherited: what GetCell gives where nothing is stored.
bool HoldsOnlyStyle(const TCell& ACell, int32_t AInherited) {
  // Style 0 is no format of its own, so a plain empty cell is not counted here. That also ends
  // SetCell's call to itself.
  if (ACell.StyleIndex == 0 || ACell.StyleIndex != AInherited) return false;
  // The style is taken off a copy so that IsEmpty judges the remaining content alone.
  TCell bare = ACell;
  bare.StyleIndex = 0;
  return bare.IsEmpty();
}
}  // namespace

void TWorksheet::SetCell(const TCellAddress& AAddress, const TCell& ACell) {
  if (!AAddress.IsValid()) return;
  // A cell that would only repeat the format it inherits is written as a plain empty cell. The
  // change handler is then told of that empty cell, not of the one passed in.
  if (ACell.StyleIndex != 0 && HoldsOnlyStyle(ACell, InheritedStyle(AAddress.Col, AAddress.Row))) {
    static const TCell none;
    return SetCell(AAddress, none);
  }
  const uint64_t key = AAddress.Packed();
  // Without a change handler nobody needs the old cell, so its lookup and copy are saved.
  if (!FOnChange) {
    FCells.Put(key, ACell);
    ExpandUsedBounds(AAddress.Col, AAddress.Row);
    if (FOnModified) FOnModified(1);
    return;
  }
  static const TCell empty;
  // Must be taken before Put, which replaces the entry. An absent old cell is reported as an empty
  // one.
  const std::optional<TCell> old = CellBeforeWrite(FCells, key);
  FCells.Put(key, ACell);
  ExpandUsedBounds(AAddress.Col, AAddress.Row);
  if (FOnModified) FOnModified(1);
  // Raised last, so that a handler reading the sheet finds the new cell, the bounds and the
  // modified mark in place.
  FOnChange(this, AAddress, old ? *old : empty, ACell);
}

// Calls neither handler and stores the cell as given, without SetCell's test for an inherited
// style. A caller that wants the workbook marked modified must see to it itself.
void TWorksheet::StoreCellQuietly(const TCellAddress& AAddress, const TCell& ACell) {
  if (!AAddress.IsValid()) return;
  FCells.Put(AAddress.Packed(), ACell);
  ExpandUsedBounds(AAddress.Col, AAddress.Row);
}

void TWorksheet::StoreStyledCellQuietly(const TCellAddress& AAddress, const TCell& ACell) {
  if (!AAddress.IsValid()) return;
  FCells.PutStyled(AAddress.Packed(), ACell);
  ExpandUsedBounds(AAddress.Col, AAddress.Row);
}

// The quiet counterpart of SetCellValue: a bare style equal to the inherited one is stored here as
// it is, where SetCellValue stores 0.
void TWorksheet::StoreValueQuietly(const TCellAddress& AAddress, const TCellValue& AValue, int32_t AStyleIndex) {
  if (!AAddress.IsValid()) return;
  FCells.PutValue(AAddress.Packed(), AValue, AStyleIndex);
  ExpandUsedBounds(AAddress.Col, AAddress.Row);
}

bool TWorksheet::AppendCellsQuietly(TCellStore::TBatch& ABatch) {
  if (ABatch.Empty()) return true;
  // Read before the append, since the store gets the batch by a changeable reference and may take
  // its cells out.
  const int32_t maxCol = ABatch.MaxColumn(), lastRow = ABatch.LastRow();
  // When the store refuses the batch the bounds stay as they were, and the caller has to write the
  // cells another way. An empty batch counts as success.
  if (!FCells.AppendBatch(ABatch)) return false;
  ExpandUsedBounds(maxCol, lastRow);
  return true;
}

void TWorksheet::SetCellValue(const TCellAddress& AAddress, const TCellValue& AValue, int32_t AStyleIndex) {
  if (!AAddress.IsValid()) return;
  const uint64_t key = AAddress.Packed();
  // Looked up only for a change handler, and before the write that would replace it.
  const std::optional<TCell> old = FOnChange ? CellBeforeWrite(FCells, key) : std::nullopt;
  // An empty value whose style is the inherited one needs no style of its own and is stored with
  // 0. The event below still reports the style the caller asked for.
  const bool bare =
      AValue.Kind == cvkEmpty && AStyleIndex != 0 && AStyleIndex == InheritedStyle(AAddress.Col, AAddress.Row);
  FCells.PutValue(key, AValue, bare ? 0 : AStyleIndex);
  ExpandUsedBounds(AAddress.Col, AAddress.Row);
  if (FOnModified) FOnModified(1);
  if (FOnChange) RaiseValueChange(AAddress, old, AValue, AStyleIndex);
}

void TWorksheet::SetCellText(const TCellAddress& AAddress, std::u16string_view AText, int32_t AStyleIndex) {
  if (!AAddress.IsValid()) return;
  const uint64_t key = AAddress.Packed();
  const std::optional<TCell> old = FOnChange ? CellBeforeWrite(FCells, key) : std::nullopt;
  // The store hands back the text as it keeps it, so the event can share it instead of making
  // another string from AText.
  const TSharedText& stored = FCells.PutText(key, AText, AStyleIndex);
  ExpandUsedBounds(AAddress.Col, AAddress.Row);
  if (FOnModified) FOnModified(1);
  if (!FOnChange) return;
  TCellValue value;
  value.Kind = cvkText;
  value.Text = stored;
  RaiseValueChange(AAddress, old, value, AStyleIndex);
}

bool TWorksheet::SetCachedResult(const TCellAddress& AAddress, const TCellValue& AResult,
                                 TCellStore::TEntryPtr AEntry) {
  // AEntry spares the lookup when the caller already has the entry. It must then be the entry of
  // AAddress, as the bounds and the events go by the address and nothing compares the two.
  TCellStore::TEntryPtr e = AEntry ? AEntry : AAddress.IsValid() ? FCells.Find(AAddress.Packed()) : nullptr;
  // Only formulas hold a result; for a missing cell or a plain value nothing is written and no
  // handler runs.
  if (!e || !e->IsFormula()) return false;
  ExpandUsedBounds(AAddress.Col, AAddress.Row);
  if (FOnModified) FOnModified(1);
  // When results are not reported cell by cell, no cell records are built; the write is noted as a
  // one-cell range, which a batch can gather with others.
  if (!RaisesResultChanges()) {
    FCells.SetCachedResult(*e, AResult);
    if (FOnResultsChange)
      NoteResultWrites(TCellRange::Create(AAddress.Col, AAddress.Row, AAddress.Col, AAddress.Row), 1);
    return true;
  }
  const TCell old = FCells.ToCell(*e);
  FCells.SetCachedResult(*e, AResult);
  // The new cell is the old copy with the result put in, which spares a second read of the store.
  // The old one had to be copied before the result was written.
  TCell cell = old;
  cell.SetCachedResult(AResult);
  FOnChange(this, AAddress, old, cell);
  return true;
}

void TWorksheet::NoteCachedResults(int32_t ACol, std::span<const int32_t> ARows) {
  // The results are already in the store when this is called; what is left is to record and report
  // them, once for the whole column piece.
  if (ARows.empty()) return;
  ExpandUsedBounds(ACol, *std::max_element(ARows.begin(), ARows.end()));
  FCells.NoteWrites(ACol, ARows);  // before any handler runs: every result placed is recorded
  if (FOnModified) FOnModified(ARows.size());
  if (FOnResultsChange) {
    // The rows may come in any order. Rows 9, 2 and 5 are reported as rows 2 to 9 with 3 writes,
    // so the range can cover cells that were not written.
    const auto [first, last] = std::minmax_element(ARows.begin(), ARows.end());
    NoteResultWrites(TCellRange::Create(ACol, *first, ACol, *last), ARows.size());
  }
}

void TWorksheet::NoteResultWrites(const TCellRange& AWritten, std::size_t AWrites) {
  // Outside a batch the handler is called at once and without a test, so callers check that one is
  // set.
  if (FResultBatchDepth == 0) {
    FOnResultsChange(this, AWritten, AWrites);
    return;
  }
  // No writes yet means that FBatchRange holds nothing to widen. Afterwards it grows to the
  // smallest range around all writes: A1 and then C5 give A1:C5 with 2 writes.
  if (FBatchWrites == 0) {
    FBatchRange = AWritten;
  } else {
    FBatchRange.StartCol = std::min(FBatchRange.StartCol, AWritten.StartCol);
    FBatchRange.EndCol = std::max(FBatchRange.EndCol, AWritten.EndCol);
    FBatchRange.StartRow = std::min(FBatchRange.StartRow, AWritten.StartRow);
    FBatchRange.EndRow = std::max(FBatchRange.EndRow, AWritten.EndRow);
  }
  FBatchWrites += AWrites;
}

void TWorksheet::EndResultBatch() {
  // An end without a begin is ignored, an inner end only lowers the depth, and a batch that wrote
  // nothing raises nothing.
  if (FResultBatchDepth == 0 || --FResultBatchDepth > 0 || FBatchWrites == 0) return;
  // The gathered range is copied and reset before the handler runs, so that a batch opened inside
  // the handler starts empty and does not report these writes again.
  const TCellRange range = FBatchRange;
  const std::size_t writes = FBatchWrites;
  FBatchRange = TCellRange();
  FBatchWrites = 0;
  if (FOnResultsChange) FOnResultsChange(this, range, writes);
}

// The new cell lives in FChangedCell, so an import does not build a whole cell record per value;
// a handler that writes a value itself gets a cell of its own.
void TWorksheet::RaiseValueChange(const TCellAddress& AAddress, const std::optional<TCell>& AOld,
                                  const TCellValue& AValue, int32_t AStyleIndex) {
  static const TCell empty;
  // A write made from within a handler would overwrite the cell the outer handler is still
  // reading, so the inner event gets a local one.
  if (FChangedCellInUse) {
    TCell cell;
    cell.Value = AValue;
    cell.StyleIndex = AStyleIndex;
    FOnChange(this, AAddress, AOld ? *AOld : empty, cell);
    return;
  }
  // Released by a destructor, so that a handler that throws does not leave the shared cell marked
  // as in use.
  struct TRelease {
    TWorksheet& Sheet;
    ~TRelease() {
      Sheet.FChangedCell.Value = TCellValue();  // holds no text past the event
      Sheet.FChangedCellInUse = false;
    }
  } release{*this};
  FChangedCellInUse = true;
  FChangedCell.Value = AValue;
  FChangedCell.StyleIndex = AStyleIndex;
  // The handler gets a reference to the shared cell, whose value is emptied right after the event.
  // What it wants to keep it must copy.
  FOnChange(this, AAddress, AOld ? *AOld : empty, FChangedCell);
}

bool TWorksheet::HasCell(const TCellAddress& AAddress) const noexcept {
  return AAddress.IsValid() && FCells.Contains(AAddress.Packed());
}

// Gives what is stored: for a formula the formula itself, not its result, and nothing for a cell
// that a spill merely covers. GetEffectiveValue answers for both.
TCellValue TWorksheet::GetStoredValue(const TCellAddress& AAddress) const {
  TCellStore::TEntryPtr e = AAddress.IsValid() ? FCells.Find(AAddress.Packed()) : nullptr;
  return e ? e->Value() : TCellValue();
}

// Stored cells and the values spilled from them.
int32_t TWorksheet::LastUsedRow() const {
  // A spill can reach below the last stored cell: with cells down to row 10 and a spill from A1 to
  // row 50 the answer is 50. It is capped at the sheet's last row.
  int32_t last = FUsedMaxRow;
  for (const auto& [anchor, spill] : FSpills->Items()) last = std::max(last, spill.EndRow);
  return std::min(last, MaxRows);
}

TCellValue TWorksheet::GetEffectiveValue(const TCellAddress& AAddress) const {
  TCellStore::TEntryPtr e = AAddress.IsValid() ? FCells.Find(AAddress.Packed()) : nullptr;
  // A formula not yet computed counts as empty and does not fall through to the spills. Its side
  // record is used without a test, as a formula cell always has one.
  if (e && e->IsFormula()) {
    const TCellStore::TSideRecord* s = e->Side();
    return s->HasCachedValue ? s->CachedValue : TCellValue();
  }
  // A cell stored for its format alone has no value of its own, so a spill still shows through it;
  // any other stored value hides the spill.
  if (!e || e->ValueKind() == cvkEmpty) {
    TCellValue spilled;
    if (FSpills->TryGetValue(AAddress.Col, AAddress.Row, spilled)) return spilled;
  }
  return e ? e->Value() : TCellValue();
}

TCellFormat TWorksheet::BaseFormat(TCellStore::TEntryPtr AEntry, const TQuadrivonStyleSheet* AStyleSheet) const {
  // The cell's own override replaces the style as a whole; nothing is merged. Without an override
  // the style index is looked up, 0 for no entry, and without a style sheet the default format
  // serves.
  const TCellStore::TFormatKey* f = AEntry ? &FCells.FormatOf(*AEntry) : nullptr;
  if (f && f->HasOverride) return f->Override;
  if (AStyleSheet) return AStyleSheet->GetCellXf(f ? f->StyleIndex : 0);
  return TCellFormat::Default();
}

const std::u16string& TWorksheet::BaseNumberFormat(TCellStore::TEntryPtr AEntry,
                                                   const TQuadrivonStyleSheet* AStyleSheet) const {
  // Follows the same order as BaseFormat but returns a reference, so showing a cell does not copy
  // a whole format. The reference points into the store or the style sheet and must not be kept
  // past a change of either.
  const TCellStore::TFormatKey* f = AEntry ? &FCells.FormatOf(*AEntry) : nullptr;
  if (f && f->HasOverride) return f->Override.NumberFormat;
  if (AStyleSheet) return AStyleSheet->CellXfRef(f ? f->StyleIndex : 0).NumberFormat;
  // Static, because the caller receives a reference to its number format.
  static const TCellFormat standard = TCellFormat::Default();
  return standard.NumberFormat;
}

void TWorksheet::ApplyConditionalFormats(const TCellAddress& AAddress, TCellFormat& AFormat) const {
  // Tested before the value is fetched and turned into text, so that cells no rule covers cost
  // little.
  if (!FFormatConditionsCalculated || !FConditionalFormats->AnyRuleCovers(AAddress.Col, AAddress.Row)) return;
  const TCellValue v = GetEffectiveValue(AAddress);
  const bool isNumber = v.Kind == cvkNumber;
  // Rules compare the number in its general form, not as the cell displays it: 0.5 in a percent
  // cell is matched as 0.5, not as 50%.
  const std::u16string text =
      isNumber ? GeneralNumberText(v.Number, FormatSettings().DecimalSeparator) : v.ToDisplayString();
  FConditionalFormats->Evaluate(AAddress.Col, AAddress.Row, text, isNumber, isNumber ? v.Number : 0.0, AFormat);
}

TCellFormat TWorksheet::ResolveFormat(const TCellAddress& AAddress, const TQuadrivonStyleSheet* AStyleSheet) const {
  TCellStore::TEntryPtr e = AAddress.IsValid() ? FCells.Find(AAddress.Packed()) : nullptr;
  // A cell that is not stored shows its row's or column's format.
  TCellFormat format = !e && AStyleSheet ? AStyleSheet->GetCellXf(InheritedStyle(AAddress.Col, AAddress.Row))
                                         : BaseFormat(e, AStyleSheet);
  // Applied last, so that a rule that holds overrides what the cell, row or column gives.
  ApplyConditionalFormats(AAddress, format);
  return format;
}

std::u16string TWorksheet::GetDisplayText(const TCellAddress& AAddress, const TQuadrivonStyleSheet* AStyleSheet) const {
  if (!AAddress.IsValid()) return {};
  TCellStore::TEntryPtr e = FCells.Find(AAddress.Packed());
  const TCellStore::TSideRecord* side = e ? e->Side() : nullptr;
  // With formulas shown, the formula text comes before any rich text, result or number format.
  if (side && side->Value.Kind == cvkFormula && FShowFormulas) return side->Value.Formula.Str();
  // The runs hold the whole text of a rich cell. If they join to nothing, the cell's value is
  // shown instead.
  if (side && !side->RichText().empty())
    if (std::u16string runs = JoinRuns(side->RichText()); !runs.empty()) return runs;
  // Conditional formats never change the number format, so the base format gives the code.
  switch (e ? e->ValueKind() : cvkEmpty) {
    case cvkEmpty: {
      TCellValue spilled;
      // A spilled zero is hidden by the same setting as a stored one.
      if (!FSpills->TryGetValue(AAddress.Col, AAddress.Row, spilled) || IsSuppressedZero(spilled, FShowZeros))
        return {};
      // A value spilled into a cell that is not stored shows in its row's or column's format.
      const std::u16string& code =
          e || !AStyleSheet ? BaseNumberFormat(e, AStyleSheet)
                            : AStyleSheet->CellXfRef(InheritedStyle(AAddress.Col, AAddress.Row)).NumberFormat;
      return FormatCellValue(spilled, code, FormatSettings(), FDateSystem);
    }
    case cvkNumber: {
      const TCellValue v = e->Value();
      if (IsSuppressedZero(v, FShowZeros)) return {};
      return FormatNumber(v.Number, BaseNumberFormat(e, AStyleSheet), FormatSettings(), FDateSystem);
    }
    case cvkFormula:
      // A formula without a result shows its own text, so that a cell not yet computed does not
      // look empty.
      if (!side->HasCachedValue) return side->Value.Formula.Str();
      if (IsSuppressedZero(side->CachedValue, FShowZeros)) return {};
      return FormatCellValue(side->CachedValue, BaseNumberFormat(e, AStyleSheet), FormatSettings(), FDateSystem);
    // Other kinds, text among them, are shown without applying the number format.
    default: return e->Value().ToDisplayString();
  }
}

std::vector<std::u16string> TWorksheet::CellKeys() const {
  std::vector<std::u16string> keys;
  keys.reserve(FCells.Count());
  for (const TCellStore::TEntry& e : FCells) keys.push_back(e.Address().ToKey());
  return keys;
}

void TWorksheet::ForEachCell(const std::function<void(const TCellAddress&, const TCell&)>& AVisit) const {
  for (const TCellStore::TEntry& e : FCells) AVisit(e.Address(), FCells.ToCell(e));
}

void TWorksheet::ForEachCellInRange(const TCellRange& ARange,
                                    const std::function<void(const TCellAddress&, const TCell&)>& AVisit) const {
  FCells.ForEachInRange(ARange, [&](const TCellStore::TEntry& e) { AVisit(e.Address(), FCells.ToCell(e)); });
}

// Bounds only grow here, and a write that empties a cell grows them too. They shrink when
// RecalcUsedBounds walks the store again after a structural edit.
void TWorksheet::ExpandUsedBounds(int32_t ACol, int32_t ARow) noexcept {
  if (ACol <= MaxColumns) FUsedMaxCol = std::max(FUsedMaxCol, ACol);
  if (ARow <= MaxRows) FUsedMaxRow = std::max(FUsedMaxRow, ARow);
}

void TWorksheet::RecalcUsedBounds() noexcept {
  // The bounds start at 1, so an empty sheet has a used area of one cell and column arrays sized
  // by it are never empty.
  FUsedMaxCol = 1;
  FUsedMaxRow = 1;
  for (const TCellStore::TEntry& e : FCells) ExpandUsedBounds(e.Address().Col, e.Address().Row);
}

// ---- hyperlinks ----

namespace {

// A block as the sheet holds it: cut at the last row and column.
TCellRange BlockRange(uint64_t AKey, TArrayFormulaArea AArea) noexcept {
  const TCellAddress a = TCellAddress::FromPacked(AKey);
  TCellRange r = AArea.At(a.Col, a.Row);
  // Reckoned in 64 bits, as a block's size added to its position could pass the 32-bit range
  // before the cut to the last column.
  r.EndCol = static_cast<int32_t>(std::min<int64_t>(int64_t{a.Col} + AArea.Cols - 1, MaxColumns));
  r.EndRow = static_cast<int32_t>(std::min<int64_t>(int64_t{a.Row} + AArea.Rows - 1, MaxRows));
  return r;
}

bool RangesOverlap(const TCellRange& A, const TCellRange& B) noexcept {
  // Each range must start no later than the other ends, so sharing a single cell is enough. Both
  // ranges have to be normalized.
  return A.StartCol <= B.EndCol && B.StartCol <= A.EndCol && A.StartRow <= B.EndRow && B.StartRow <= A.EndRow;
}

bool Holds(const TCellRange& AOuter, const TCellRange& AInner) noexcept {
  return AOuter.StartCol <= AInner.StartCol && AInner.EndCol <= AOuter.EndCol && AOuter.StartRow <= AInner.StartRow &&
         AInner.EndRow <= AOuter.EndRow;
}

// Visits the blocks that may reach rows AFirstRow to ALastRow: those beginning between the
// tallest block's height above the first row and the last row, in key order. The visitor
// returns true to stop.
template <class F>
bool AnyBlockNear(const TCellStore& ACells, int64_t AFirstRow, int64_t ALastRow, F&& AVisit) {
  const TCellStore::TArrayBlocks& blocks = ACells.ArrayBlocks();
  if (blocks.empty()) return false;
  // With a tallest block of 5 rows and a first row of 20 the search starts at row 16, since a
  // block starting there ends at 20 and one starting higher cannot reach it.
  const int64_t from = std::max<int64_t>(AFirstRow - ACells.ArrayBlockMaxRows() + 1, 0);
  // The row is the upper half of a packed key, so the blocks lie in row order and a row shifted by
  // 32 bits is the place where that row begins. Blocks found this way may still miss the wanted
  // area, which the visitor has to test.
  const auto end = ALastRow >= MaxRows
                       ? blocks.end()
                       : blocks.lower_bound(static_cast<uint64_t>(std::max<int64_t>(ALastRow + 1, 0)) << 32);
  for (auto it = blocks.lower_bound(static_cast<uint64_t>(from) << 32); it != end; ++it)
    if (AVisit(BlockRange(it->first, it->second))) return true;
  return false;
}

}  // namespace

bool TWorksheet::ShiftCutsArrayFormula(bool ARows, int32_t AStart, int32_t ADelta) const {
  if (ADelta == 0) return false;
  const int64_t cutFirst = AStart, cutLast = int64_t(AStart) - ADelta - 1;  // the deleted lines
  for (const auto& [key, area] : FCells.ArrayBlocks()) {
    const TCellRange block = BlockRange(key, area);
    const int64_t first = ARows ? block.StartRow : block.StartCol, last = ARows ? block.EndRow : block.EndCol;
    if (ADelta > 0) {
      // An insertion at a block's first line pushes the whole block along; further in it would
      // tear it. A block on rows 3 to 5 is cut by an insertion at 4 or 5, not at 3 or 6.
      if (first < AStart && AStart <= last) return true;
    } else if (cutFirst <= last && first <= cutLast && !(cutFirst <= first && last <= cutLast)) {
      // A deletion may take a whole block or miss it. For rows 3 to 5, deleting 2 to 6 is allowed,
      // deleting 5 to 7 is a cut.
      return true;
    }
  }
  return false;
}

namespace {

// The lines an insertion of ACount at AStart pushes off the sheet: the last ACount, or fewer when
// the insertion lies below them; false when none.
bool PushedOffStrip(bool ARows, int32_t AStart, int32_t ACount, TCellRange& AStrip) {
  if (ACount <= 0) return false;
  const int32_t last = ARows ? MaxRows : MaxColumns;
  // Three lines inserted well inside the sheet push off the last three. Five inserted at the last
  // line but one push off two, since lines above the insertion stay. 64 bits keep a large count
  // from overflowing.
  const int64_t first = std::max<int64_t>(std::max(AStart, 1), int64_t(last) - ACount + 1);
  if (first > last) return false;
  AStrip = ARows ? TCellRange::Create(1, static_cast<int32_t>(first), MaxColumns, last)
                 : TCellRange::Create(static_cast<int32_t>(first), 1, last, MaxRows);
  return true;
}

}  // namespace

bool TWorksheet::InsertPushesContentOff(bool ARows, int32_t AStart, int32_t ACount) const {
  TCellRange strip;
  if (!PushedOffStrip(ARows, AStart, ACount, strip)) return false;
  bool holds = false;
  ForEachCellInRange(strip, [&](const TCellAddress&, const TCell& ACell) {
    // Cells that carry nothing but a format may fall off the sheet without counting as a loss.
    if (ACell.Value.Kind != cvkEmpty) holds = true;
  });
  if (holds) return true;
  // Blocks are tested by their whole area, since a block can reach the strip while its formula is
  // stored at its first cell above or left of it.
  for (const auto& [key, area] : FCells.ArrayBlocks())
    if (RangesOverlap(BlockRange(key, area), strip)) return true;
  return false;
}

// Completes InsertPushesContentOff, which looks at cell values and array formulas: this one looks
// at merges, links, rules, comments, tables, the filter and drawings. A caller that must lose
// nothing needs both answers.
bool TWorksheet::InsertPushesPartsOff(bool ARows, int32_t AStart, int32_t ACount) const {
  TCellRange strip;
  if (!PushedOffStrip(ARows, AStart, ACount, strip)) return false;
  for (const TMergedRange& m : FMerges->Items())
    if (RangesOverlap(m.AsRange(), strip)) return true;
  for (const auto& [key, target] : FHyperlinks)
    if (const TCellAddress a = TCellAddress::FromPacked(key); strip.Contains(a.Col, a.Row)) return true;
  // A range that begins among them would be dropped; one that only reaches them ends at the edge.
  const auto beginsInStrip = [&](const std::vector<TCellRange>& ARanges) {
    for (const TCellRange& r : ARanges)
      if ((ARows ? r.Normalize().StartRow : r.Normalize().StartCol) >= (ARows ? strip.StartRow : strip.StartCol))
        return true;
    return false;
  };
  for (int32_t i = 0; i < FValidations->Count(); ++i)
    if (beginsInStrip(FValidations->GetRule(i).Ranges)) return true;
  for (int32_t i = 0; i < FConditionalFormats->Count(); ++i)
    if (beginsInStrip(FConditionalFormats->GetRule(i).Ranges)) return true;
  for (const TKeptConditionalFormat& kept : FKeptParts.ConditionalFormats)
    if (beginsInStrip(kept.Ranges)) return true;
  if (FComments->AnyIn(strip)) return true;
  // Tables and the filter cannot be cut, and a drawing would be squeezed against the edge.
  for (const auto& table : FTables->Items())
    if (RangesOverlap(table->Ref().Normalize(), strip)) return true;
  if (FAutoFilter->IsEnabled() && RangesOverlap(FAutoFilter->Range().Normalize(), strip)) return true;
  for (int32_t i = 0; i < FDrawings->Count(); ++i) {
    const TDrawingAnchor& a = FDrawings->GetItem(i)->Anchor;
    // An absolute drawing is tied to no cell and cannot be pushed. Anchors below 1 count as the
    // first row or column.
    if (a.Kind != dakAbsolute && strip.Contains(std::max(a.FromCol, 1), std::max(a.FromRow, 1))) return true;
    // A drawing held at two cells is also stopped by its far corner, even when its near corner
    // lies clear of the strip.
    if (a.Kind == dakTwoCell && strip.Contains(std::max(a.ToCol, 1), std::max(a.ToRow, 1))) return true;
  }
  return false;
}

bool TWorksheet::RangeCutsArrayFormula(const TCellRange& ARange) const {
  const TCellRange r = ARange.Normalize();
  // A range cuts a block when it touches it without holding all of it: for a block B2:C4, the
  // range B2:B4 cuts and A1:D9 does not.
  return AnyBlockNear(FCells, r.StartRow, r.EndRow,
                      [&](const TCellRange& ABlock) { return RangesOverlap(ABlock, r) && !Holds(r, ABlock); });
}

bool TWorksheet::CellsCutArrayFormula(const std::vector<TCellAddress>& AAddresses) const {
  if (AAddresses.empty() || FCells.ArrayBlocks().empty()) return false;
  // The box around all addresses narrows the search to a few blocks; the addresses are then
  // counted block by block, as they need not fill the box.
  TCellRange bounds = TCellRange::Create(AAddresses.front().Col, AAddresses.front().Row, AAddresses.front().Col,
                                         AAddresses.front().Row);
  for (const TCellAddress& a : AAddresses) {
    bounds.StartCol = std::min(bounds.StartCol, a.Col);
    bounds.EndCol = std::max(bounds.EndCol, a.Col);
    bounds.StartRow = std::min(bounds.StartRow, a.Row);
    bounds.EndRow = std::max(bounds.EndRow, a.Row);
  }
  return AnyBlockNear(FCells, bounds.StartRow, bounds.EndRow, [&](const TCellRange& ABlock) {
    if (!RangesOverlap(ABlock, bounds)) return false;
    std::vector<uint64_t> inside;
    for (const TCellAddress& a : AAddresses)
      if (ABlock.Contains(a.Col, a.Row)) inside.push_back(a.Packed());
    if (inside.empty()) return false;
    // Sorted and made distinct, because an address given twice would otherwise stand in for one
    // that is missing.
    std::sort(inside.begin(), inside.end());
    const auto distinct = std::unique(inside.begin(), inside.end()) - inside.begin();
    // A block of 2 by 3 cells is whole with 6 distinct addresses inside and cut with 1 to 5; with
    // none it is left alone, as tested above.
    return distinct != int64_t{ABlock.EndCol - ABlock.StartCol + 1} * (ABlock.EndRow - ABlock.StartRow + 1);
  });
}

bool TWorksheet::MoveCutsArrayFormula(bool ARows, int32_t AStart, int32_t ACount, int32_t ADestBefore) const {
  int32_t finalStart = AStart;
  // A move that would be refused or change nothing cannot cut a block. MoveRows and MoveColumns go
  // by the same test.
  if (!ResolveMove(ARows, AStart, ACount, ADestBefore, finalStart)) return false;
  const int64_t movedLast = int64_t{AStart} + ACount - 1;
  for (const auto& [key, area] : FCells.ArrayBlocks()) {
    const TCellRange block = BlockRange(key, area);
    const int32_t first = ARows ? block.StartRow : block.StartCol, last = ARows ? block.EndRow : block.EndCol;
    const bool inMoved = AStart <= first && last <= movedLast;
    const bool outside = last < AStart || first > movedLast;
    if (!inMoved && !outside) return true;  // some of its lines go, the others stay
    // Lines that keep their order stay side by side unless the moved ones land between them.
    if (MoveIndex(last, AStart, ACount, finalStart) - MoveIndex(first, AStart, ACount, finalStart) != last - first)
      return true;
  }
  return false;
}

bool TWorksheet::RowOrderCutsArrayFormula(const TCellRange& AData, const std::vector<int32_t>& ASourceRows) const {
  const TCellRange r = AData.Normalize();
  // After this test every block that touches the data lies wholly within it, so the row index
  // computed below cannot be negative.
  if (RangeCutsArrayFormula(r)) return true;
  for (const TCellRange& block : ArrayFormulaBlocks(r))
    for (int32_t row = block.StartRow; row <= block.EndRow; ++row) {
      const auto i = static_cast<std::size_t>(row - r.StartRow);
      // ASourceRows names, for each row of the data, the row its new content comes from. Rows of a
      // block must stay where they are, even if the block has one row; rows past the end of the
      // list count as staying.
      if (i < ASourceRows.size() && ASourceRows[i] != row) return true;
    }
  return false;
}

bool TWorksheet::FindArrayFormulaBlock(int32_t ACol, int32_t ARow, TCellRange& ABlock) const {
  return AnyBlockNear(FCells, ARow, ARow, [&](const TCellRange& ABlockRange) {
    if (!ABlockRange.Contains(ACol, ARow)) return false;
    // ABlock is written only when a block is found; otherwise it keeps what the caller put in.
    ABlock = ABlockRange;
    return true;
  });
}

std::vector<TCellRange> TWorksheet::ArrayFormulaBlocks(const TCellRange& ARange) const {
  const TCellRange r = ARange.Normalize();
  std::vector<TCellRange> blocks;
  AnyBlockNear(FCells, r.StartRow, r.EndRow, [&](const TCellRange& ABlock) {
    if (RangesOverlap(ABlock, r)) blocks.push_back(ABlock);
    // Answering false keeps the walk going, so that all blocks are gathered, in row order.
    return false;
  });
  return blocks;
}

void TWorksheet::SetHyperlink(int32_t ACol, int32_t ARow, std::u16string_view ATarget) {
  const TCellAddress a = TCellAddress::Create(ACol, ARow);
  if (!a.IsValid()) return;
  const auto it = FHyperlinks.find(a.Packed());
  // A tip describes one target, so a new or different target drops it, while setting the same
  // target again keeps it. A caller setting both must therefore set the link first and the tip
  // after it.
  if (it == FHyperlinks.end() || it->second != ATarget) FHyperlinkTips.erase(a.Packed());
  // A blank target removes the link, and the line above has already removed its tip.
  if (TrimBlanks(ATarget).empty()) FHyperlinks.erase(a.Packed());
  else FHyperlinks.insert_or_assign(a.Packed(), std::u16string(ATarget));
}

void TWorksheet::SetHyperlinkTip(int32_t ACol, int32_t ARow, std::u16string_view ATip) {
  const TCellAddress a = TCellAddress::Create(ACol, ARow);
  // A tip never stands without a link: an empty tip, or one for a cell that has no link, only
  // removes what was there.
  if (!a.IsValid() || ATip.empty() || !FHyperlinks.contains(a.Packed())) FHyperlinkTips.erase(a.Packed());
  else FHyperlinkTips.insert_or_assign(a.Packed(), std::u16string(ATip));
}

std::u16string TWorksheet::HyperlinkTip(int32_t ACol, int32_t ARow) const {
  const TCellAddress a = TCellAddress::Create(ACol, ARow);
  const auto it = a.IsValid() ? FHyperlinkTips.find(a.Packed()) : FHyperlinkTips.end();
  return it == FHyperlinkTips.end() ? std::u16string() : it->second;
}

std::vector<std::pair<std::u16string, std::u16string>> TWorksheet::HyperlinkTips() const {
  std::vector<std::pair<std::u16string, std::u16string>> tips;
  for (const auto& [key, tip] : FHyperlinkTips) tips.emplace_back(TCellAddress::FromPacked(key).ToKey(), tip);
  return tips;
}

bool TWorksheet::FindHyperlink(int32_t ACol, int32_t ARow, std::u16string& ATarget) const {
  // Emptied first, so that after a false answer no earlier target is left in it.
  ATarget.clear();
  const TCellAddress a = TCellAddress::Create(ACol, ARow);
  if (!a.IsValid()) return false;
  const auto it = FHyperlinks.find(a.Packed());
  if (it == FHyperlinks.end()) return false;
  ATarget = it->second;
  return true;
}

void TWorksheet::ClearHyperlink(int32_t ACol, int32_t ARow) {
  FHyperlinks.erase(TCellAddress::Create(ACol, ARow).Packed());
  FHyperlinkTips.erase(TCellAddress::Create(ACol, ARow).Packed());
}

std::vector<std::pair<std::u16string, std::u16string>> TWorksheet::Hyperlinks() const {
  std::vector<std::pair<std::u16string, std::u16string>> links;
  for (const auto& [key, target] : FHyperlinks) links.emplace_back(TCellAddress::FromPacked(key).ToKey(), target);
  return links;
}

// ---- merges ----

void TWorksheet::MergeRange(const TCellRange& ARange) {
  const TCellRange r = ARange.Normalize();
  FMerges->Add(TMergedRange::Create(r.StartCol, r.StartRow, r.EndCol, r.EndRow));
}

void TWorksheet::UnmergeAt(int32_t ACol, int32_t ARow) {
  // Any cell of the merge will do, not just its first one; a cell outside all merges changes
  // nothing.
  if (const int32_t index = FMerges->FindContaining(ACol, ARow); index >= 0) FMerges->RemoveAt(index);
}

bool TWorksheet::GetMergeSpan(int32_t ACol, int32_t ARow, int32_t& ASpanCols, int32_t& ASpanRows) const {
  ASpanCols = 1;
  ASpanRows = 1;
  // Only the first cell of a merge has a span. Cells covered by it get 1 by 1 and false, just like
  // cells that are not merged.
  const int32_t index = FMerges->IndexOfAnchor(ACol, ARow);
  if (index < 0) return false;
  const TMergedRange m = FMerges->GetItem(index);
  // A merge of a single cell spans nothing and is reported as none.
  if (m.EndCol == m.StartCol && m.EndRow == m.StartRow) return false;
  ASpanCols = m.EndCol - m.StartCol + 1;
  ASpanRows = m.EndRow - m.StartRow + 1;
  return true;
}

// ---- auto-fit, table column names ----

double TWorksheet::AutoFitWidth(const TCellAddress& AAddress, const TQuadrivonStyleSheet* AStyleSheet) const {
  if (AAddress.Col > FUsedMaxCol || AAddress.Row > FUsedMaxRow) return 0.0;
  if (!MeasuredForAutoFit(*FMerges, AAddress.Col, AAddress.Row)) return 0.0;
  const std::u16string text = GetDisplayText(AAddress, AStyleSheet);
  if (text.empty()) return 0.0;
  const TCellFormat format = ResolveFormat(AAddress, AStyleSheet);
  // Width in characters, scaled by font size against 11 points: five characters take 5 at 11
  // points and 10 at 22. Fonts under 8.25 points count as 0.75. Bold adds a tenth, and 2 is added
  // for the margins, so five bold characters at 11 points give 7.5.
  double width = static_cast<double>(text.size()) * std::max(format.Font.Size / 11.0, 0.75);
  if (format.Font.Bold) width *= 1.1;
  return width + 2.0;
}

void TWorksheet::AutoFitColumns(const TQuadrivonStyleSheet* AStyleSheet, double AMinWidth, double AMaxWidth) {
  // A minimum of zero or less means the larger of 8.43 and the sheet's default width.
  const double minWidth = AMinWidth > 0 ? AMinWidth : std::max(8.43, FSizing->DefaultColWidth());
  const double maxWidth = AMaxWidth > 0 ? AMaxWidth : 48.0;
  // One entry per used column, column 1 at index 0. As they start at the minimum, a used column
  // without text is set to the minimum too.
  std::vector<double> widths(static_cast<std::size_t>(FUsedMaxCol), minWidth);
  auto measure = [&](const TCellAddress& a) {
    if (a.Col > FUsedMaxCol) return;
    double& w = widths[static_cast<std::size_t>(a.Col - 1)];
    w = std::max(w, AutoFitWidth(a, AStyleSheet));
  };
  // Only cells that can show text: the stored ones and those a spill covers.
  FCells.ForEachInRange(TCellRange::Create(1, 1, FUsedMaxCol, FUsedMaxRow),
                        [&](const TCellStore::TEntry& e) { measure(e.Address()); });
  // The anchor is a stored cell and was measured above. The rest of a spill is cut to the used
  // bounds, beyond which AutoFitWidth gives 0 anyway.
  for (const auto& [key, spill] : FSpills->Items())
    for (int32_t r = spill.AnchorRow; r <= std::min(spill.EndRow, FUsedMaxRow); ++r)
      for (int32_t c = spill.AnchorCol; c <= std::min(spill.EndCol, FUsedMaxCol); ++c)
        if (c != spill.AnchorCol || r != spill.AnchorRow) measure(TCellAddress::Create(c, r));
  // The maximum is applied last, so it also wins over a larger minimum.
  for (int32_t c = 1; c <= FUsedMaxCol; ++c)
    FSizing->SetColWidthChars(c, std::min(widths[static_cast<std::size_t>(c - 1)], maxWidth));
}

void TWorksheet::RefreshTableColumnNames() {
  for (const auto& table : FTables->Items()) {
    if (!table->HasHeaderRow()) continue;
    const TCellRange r = table->Ref().Normalize();
    std::vector<std::u16string> names;
    for (int32_t c = r.StartCol; c <= r.EndCol; ++c) {
      const TCellAddress a = TCellAddress::Create(c, r.StartRow);
      TCellStore::TEntryPtr e = a.IsValid() ? FCells.Find(a.Packed()) : nullptr;
      std::u16string name;
      // Rich headers are read from their runs, as GetDisplayText does, but no number format is
      // applied to the others.
      if (e && e->Side() && !e->Side()->RichText().empty()) name = JoinRuns(e->Side()->RichText());
      else if (e) name = e->Value().ToDisplayString();
      // An empty header is named by its place in the table, not on the sheet: in a table starting
      // at column D, an empty header in F becomes "Column3".
      if (name.empty()) name = u"Column" + IntToText(c - r.StartCol + 1);
      names.push_back(std::move(name));
    }
    table->SetColumnNames(names);
  }
}

// ---- structural edits ----

bool TWorksheet::IsShiftInsideSheet(bool AIsRows, int32_t AStart) noexcept {
  return AStart >= 1 && AStart <= (AIsRows ? MaxRows : MaxColumns);
}

bool TWorksheet::ResolveMove(bool AIsRows, int32_t AStart, int32_t ACount, int32_t ADestBefore,
                             int32_t& AFinalStart) noexcept {
  // Fills AFinalStart with the line where the block begins after the move, and refuses a move that
  // has no effect. AFinalStart, not ADestBefore, is what the store and the parts are given later.
  if (!NormalizeMoveDest(AStart, ACount, ADestBefore, AFinalStart)) return false;
  // The whole block must fit at both places, or cells would land beyond the last row or column.
  const int64_t limit = AIsRows ? MaxRows : MaxColumns;
  return int64_t{std::max(AStart, AFinalStart)} + ACount - 1 <= limit;
}

void TWorksheet::InsertRows(int32_t AStartRow, int32_t ACount) {
  // A count below 1 is ignored, so that a negative one cannot turn an insertion into a deletion.
  if (ACount >= 1) Shift(saRows, AStartRow, ACount);
}
void TWorksheet::DeleteRows(int32_t AStartRow, int32_t ACount) {
  // A deletion is a shift by a negative number of lines, the form in which all the Shift and
  // Adjust methods expect it.
  if (ACount >= 1) Shift(saRows, AStartRow, -ACount);
}
void TWorksheet::InsertColumns(int32_t AStartCol, int32_t ACount) {
  if (ACount >= 1) Shift(saColumns, AStartCol, ACount);
}
void TWorksheet::DeleteColumns(int32_t AStartCol, int32_t ACount) {
  if (ACount >= 1) Shift(saColumns, AStartCol, -ACount);
}
bool TWorksheet::MoveRows(int32_t AStartRow, int32_t ACount, int32_t ADestBefore) {
  return Move(saRows, AStartRow, ACount, ADestBefore);
}
bool TWorksheet::MoveColumns(int32_t AStartCol, int32_t ACount, int32_t ADestBefore) {
  return Move(saColumns, AStartCol, ACount, ADestBefore);
}

void TWorksheet::Shift(TShiftAxis AAxis, int32_t AStart, int32_t ADelta) {
  // A start outside the sheet leaves everything as it was. Whether an array formula is cut or
  // content pushed off is not tested here; that has to be asked beforehand.
  if (ADelta == 0 || !IsShiftInsideSheet(AAxis == saRows, AStart)) return;
  FCells.Shift(AAxis, AStart, ADelta);  // the store raises no change events
  // Needed after each shift, since the bounds must be able to shrink and writes only widen them.
  RecalcUsedBounds();
  ShiftParts(AAxis, AStart, ADelta);
  int32_t& frozen = AAxis == saRows ? FFrozenRows : FFrozenCols;
  if (frozen > 0 && AStart <= frozen) frozen = std::max(0, frozen + ADelta);
  // Comes last, when both the filter and the tables have reached their new places.
  FAutoFilter->SyncToTables(FTables.get());
}

void TWorksheet::ShiftParts(TShiftAxis AAxis, int32_t AStart, int32_t ADelta) {
  const bool rows = AAxis == saRows;
  if (rows) {
    FMerges->ShiftRows(AStart, ADelta);
    FSpills->ShiftRows(AStart, ADelta);
    FSizing->ShiftRows(AStart, ADelta);
    FTables->ShiftRows(AStart, ADelta);
    FPivotTables->ShiftRows(AStart, ADelta);
    FSlicers->ShiftRows(AStart, ADelta);
    FValidations->ShiftRows(AStart, ADelta);
    FConditionalFormats->ShiftRows(AStart, ADelta);
    FComments->ShiftRows(AStart, ADelta);
    FAutoFilter->ShiftRows(AStart, ADelta);
    FDrawings->ShiftRows(AStart, ADelta);
    FPageSetup->ShiftRows(AStart, ADelta);
  } else {
    FMerges->ShiftColumns(AStart, ADelta);
    FSpills->ShiftColumns(AStart, ADelta);
    FSizing->ShiftColumns(AStart, ADelta);
    FTables->ShiftColumns(AStart, ADelta);
    FPivotTables->ShiftColumns(AStart, ADelta);
    FSlicers->ShiftColumns(AStart, ADelta);
    FValidations->ShiftColumns(AStart, ADelta);
    FConditionalFormats->ShiftColumns(AStart, ADelta);
    FComments->ShiftColumns(AStart, ADelta);
    FAutoFilter->ShiftColumns(AStart, ADelta);
    FDrawings->ShiftColumns(AStart, ADelta);
    FPageSetup->ShiftColumns(AStart, ADelta);
  }
  FKeptParts.ShiftRanges(AAxis, AStart, ADelta);
  // Links and their texts belong to their cells: they follow them and go with deleted ones.
  for (std::map<uint64_t, std::u16string>* map : {&FHyperlinks, &FHyperlinkTips}) {
    // The address is the key, so entries cannot be changed in place; a new map is filled and
    // swapped in.
    std::map<uint64_t, std::u16string> links;
    for (auto& [key, target] : *map) {
      TCellAddress a = TCellAddress::FromPacked(key);
      int32_t& index = rows ? a.Row : a.Col;
      bool deleted = false;
      index = ShiftIndex(index, AStart, ADelta, deleted);
      // An entry is dropped when its line is deleted or when an insertion pushes it past the edge,
      // where its address is no longer valid.
      if (!deleted && a.IsValid()) links.emplace(a.Packed(), std::move(target));
    }
    map->swap(links);
  }
}

bool TWorksheet::Move(TShiftAxis AAxis, int32_t AStart, int32_t ACount, int32_t ADestBefore) {
  int32_t finalStart = AStart;
  // A refused move returns here before anything has changed, so false means that the sheet is as
  // it was.
  if (!ResolveMove(AAxis == saRows, AStart, ACount, ADestBefore, finalStart)) return false;
  FCells.Move(AAxis, AStart, ACount, finalStart);
  RecalcUsedBounds();
  MoveParts(AAxis, AStart, ACount, finalStart);
  FAutoFilter->SyncToTables(FTables.get());
  return true;
}

void TWorksheet::MoveParts(TShiftAxis AAxis, int32_t AStart, int32_t ACount, int32_t AFinalStart) {
  const bool rows = AAxis == saRows;
  if (rows) {
    FMerges->MoveRows(AStart, ACount, AFinalStart);
    // Spilled values are results that cannot be carried along; the covered cells read as empty
    // until spills are recorded anew.
    FSpills->ShiftRows(AStart, 1);  // any move throws every spill away
    FSizing->MoveRows(AStart, ACount, AFinalStart);
    FTables->MoveRows(AStart, ACount, AFinalStart);
    FPivotTables->MoveRows(AStart, ACount, AFinalStart);
    FValidations->MoveRows(AStart, ACount, AFinalStart);
    FConditionalFormats->MoveRows(AStart, ACount, AFinalStart);
    FComments->MoveRows(AStart, ACount, AFinalStart);
    FAutoFilter->MoveRows(AStart, ACount, AFinalStart);
    FDrawings->MoveRows(AStart, ACount, AFinalStart);
    FPageSetup->MoveRows(AStart, ACount, AFinalStart);
  } else {
    FMerges->MoveColumns(AStart, ACount, AFinalStart);
    // Drops the spills, as the call for rows does.
    FSpills->ShiftColumns(AStart, 1);
    FSizing->MoveColumns(AStart, ACount, AFinalStart);
    FTables->MoveColumns(AStart, ACount, AFinalStart);
    FPivotTables->MoveColumns(AStart, ACount, AFinalStart);
    FValidations->MoveColumns(AStart, ACount, AFinalStart);
    FConditionalFormats->MoveColumns(AStart, ACount, AFinalStart);
    FComments->MoveColumns(AStart, ACount, AFinalStart);
    FAutoFilter->MoveColumns(AStart, ACount, AFinalStart);
    FDrawings->MoveColumns(AStart, ACount, AFinalStart);
    FPageSetup->MoveColumns(AStart, ACount, AFinalStart);
  }
  FKeptParts.MoveRanges(AAxis, AStart, ACount, AFinalStart);
  for (std::map<uint64_t, std::u16string>* map : {&FHyperlinks, &FHyperlinkTips}) {
    std::map<uint64_t, std::u16string> links;
    for (auto& [key, target] : *map) {
      TCellAddress a = TCellAddress::FromPacked(key);
      int32_t& index = rows ? a.Row : a.Col;
      // A move only reorders lines, so no entry is lost and no two land on one cell. ResolveMove
      // has made sure that the block fits at its new place.
      index = MoveIndex(index, AStart, ACount, AFinalStart);
      links.insert_or_assign(a.Packed(), std::move(target));
    }
    map->swap(links);
  }
}

void TWorksheet::AdjustFormulas(std::u16string_view ATargetSheet, bool AOnTargetSheet, bool AIsRows, int32_t AStart,
                                int32_t ADelta) {
  // ATargetSheet is the sheet whose lines were shifted, and AOnTargetSheet tells whether this is
  // that sheet, on which references without a sheet name depend. Nothing is shifted here: the
  // positions have to be changed by a separate call.
  if (ADelta == 0) return;
  const TShiftAxis axis = AIsRows ? saRows : saColumns;
  FCells.RewriteFormulas([&](std::u16string_view AFormula, bool& AChanged) {
    return AdjustFormula(AFormula, ATargetSheet, AOnTargetSheet, axis, AStart, ADelta, AChanged);
  });
  FValidations->AdjustFormulas(ATargetSheet, AOnTargetSheet, AIsRows, AStart, ADelta);
  FConditionalFormats->AdjustFormulas(ATargetSheet, AOnTargetSheet, AIsRows, AStart, ADelta);
  FDrawings->AdjustFormulas(ATargetSheet, AOnTargetSheet, AIsRows, AStart, ADelta);
  FKeptParts.AdjustFormulas(ATargetSheet, AOnTargetSheet, axis, AStart, ADelta);
}

void TWorksheet::AdjustFormulasForMove(std::u16string_view ATargetSheet, bool AOnTargetSheet, bool AIsRows,
                                       int32_t AStart, int32_t ACount, int32_t AFinalStart) {
  // Takes the final start as ResolveMove gives it, not the destination the user named. Equal
  // starts mean that nothing moved.
  if (ACount < 1 || AFinalStart == AStart) return;
  const TShiftAxis axis = AIsRows ? saRows : saColumns;
  FCells.RewriteFormulas([&](std::u16string_view AFormula, bool& AChanged) {
    return AdjustFormulaForMove(AFormula, ATargetSheet, AOnTargetSheet, axis, AStart, ACount, AFinalStart, AChanged);
  });
  FValidations->AdjustFormulasForMove(ATargetSheet, AOnTargetSheet, AIsRows, AStart, ACount, AFinalStart);
  FConditionalFormats->AdjustFormulasForMove(ATargetSheet, AOnTargetSheet, AIsRows, AStart, ACount, AFinalStart);
  FDrawings->AdjustFormulasForMove(ATargetSheet, AOnTargetSheet, AIsRows, AStart, ACount, AFinalStart);
  FKeptParts.AdjustFormulasForMove(ATargetSheet, AOnTargetSheet, axis, AStart, ACount, AFinalStart);
}

namespace {

// A link to a place in the workbook ("Data!A1", "#'My Data'!B2:C3"): one sheet-qualified
// reference, after a "#" or not. Web and file addresses are never one.
std::u16string RenameSheetInLinkTarget(std::u16string_view ATarget, std::u16string_view AOldName,
                                       std::u16string_view ANewName, bool& AChanged) {
  AChanged = false;
  // The "#" is set aside because it is no part of the reference, and put back in front of the
  // result.
  const std::size_t hash = !ATarget.empty() && ATarget.front() == u'#' ? 1 : 0;
  const std::u16string_view place = ATarget.substr(hash);
  const std::vector<TFormulaToken> tokens = TokenizeFormula(place);
  // Anything but one reference with a sheet name is returned as it came. "#Data!A1" is one token
  // and, with Data renamed to Sales, becomes "#Sales!A1"; "Data!A1+1" is several and stays.
  if (tokens.size() != 1 || tokens.front().SheetName.empty()) return std::u16string(ATarget);
  std::u16string renamed = RenameSheetInFormula(place, AOldName, ANewName, AChanged);
  return AChanged ? std::u16string(ATarget.substr(0, hash)) + renamed : std::u16string(ATarget);
}

}  // namespace

bool TWorksheet::RewriteFormulasInParts(const TFormulaRewriter& ARewrite) {
  bool any = FValidations->RewriteFormulas(ARewrite);
  // The rewrite stands before "|| any": the other way round, a change in an earlier part would
  // skip the later ones.
  any = FConditionalFormats->RewriteFormulas(ARewrite) || any;
  any = FDrawings->RewriteFormulas(ARewrite) || any;
  return FKeptParts.RewriteFormulas(ARewrite) || any;
}

bool TWorksheet::RenameSheetInParts(std::u16string_view AOldName, std::u16string_view ANewName) {
  // Covers the parts and the sheet's local names; the formulas in the cells are not touched here
  // and need a rewrite of their own.
  bool any = RewriteFormulasInParts([&](std::u16string_view AFormula, bool& AChanged) {
    return RenameSheetInFormula(AFormula, AOldName, ANewName, AChanged);
  });
  for (auto& [key, target] : FHyperlinks) {
    bool changed = false;
    std::u16string renamed = RenameSheetInLinkTarget(target, AOldName, ANewName, changed);
    // The map is keyed by cell, which a renamed sheet does not change, so the target can be
    // replaced in place.
    if (changed) target = std::move(renamed);
    any = any || changed;
  }
  // The links of shapes and pictures to places in the workbook.
  for (int32_t i = 0; i < FDrawings->Count(); ++i) {
    TSheetDrawing* drawing = FDrawings->GetItem(i);
    // For drawings the leading "#" is required, while cell links are also accepted without it.
    if (!drawing || drawing->LinkTarget.empty() || drawing->LinkTarget.front() != u'#') continue;
    bool changed = false;
    std::u16string renamed = RenameSheetInLinkTarget(drawing->LinkTarget, AOldName, ANewName, changed);
    if (changed) drawing->LinkTarget = std::move(renamed);
    any = any || changed;
  }
  for (auto& [key, name] : FLocalNames) {
    bool changed = false;
    std::u16string renamed = RenameSheetInFormula(name.Formula, AOldName, ANewName, changed);
    if (changed) name.Formula = std::move(renamed);
    any = any || changed;
  }
  return any;
}

// Moves the cells without merges, links, frozen lines or other parts, so the caller has to bring
// those into step itself. As in Shift, no change events are raised.
void TWorksheet::ShiftCellsOnly(bool AIsRows, int32_t AStart, int32_t ADelta) {
  if (ADelta == 0 || !IsShiftInsideSheet(AIsRows, AStart)) return;
  FCells.Shift(AIsRows ? saRows : saColumns, AStart, ADelta);
  RecalcUsedBounds();
}

void TWorksheet::MoveCellsOnly(bool AIsRows, int32_t AStart, int32_t ACount, int32_t AFinalStart) {
  // AFinalStart must already be resolved, and the fit on the sheet is not checked here as it is in
  // Move.
  if (!IsEffectiveMove(AStart, ACount, AFinalStart)) return;
  FCells.Move(AIsRows ? saRows : saColumns, AStart, ACount, AFinalStart);
  RecalcUsedBounds();
}

// ---- filling inserted table rows and columns ----

void TWorksheet::PropagateTableInsert(bool AIsRows, int32_t AStart, int32_t ACount) {
  if (ACount < 1) return;
  const int64_t blockEnd = int64_t{AStart} + ACount - 1;
  for (const auto& table : FTables->Items()) {
    // Taken after the insertion, so the data range already includes the new lines.
    const TCellRange data = table->DataRange().Normalize();
    const int32_t lo = AIsRows ? data.StartRow : data.StartCol;
    const int32_t hi = AIsRows ? data.EndRow : data.EndCol;
    // The part of the inserted lines that lies in this table's data; for a table they miss, first
    // exceeds last and the loop does not run.
    const int64_t first = std::max<int64_t>(AStart, lo), last = std::min<int64_t>(blockEnd, hi);
    for (int64_t i = first; i <= last; ++i) {
      const auto target = static_cast<int32_t>(i);
      const int64_t before = i - 1;
      // With rows 5 and 6 inserted into data rows 2 to 10, row 5 takes row 4 above it and row 6
      // takes row 7, the first after the block. Rows inserted at the top of the data have no data
      // row above and take the one after the block.
      const int64_t source = before >= lo && before < AStart ? before : blockEnd + 1;
      // Headers, totals and cells beyond the table are never a source.
      if (source >= lo && source <= hi && source != i)
        CopyTableSource(AIsRows, data, target, static_cast<int32_t>(source));
    }
  }
}

void TWorksheet::CopyTableSource(bool AIsRows, const TCellRange& AData, int32_t ATarget, int32_t ASource) {
  // Only stored source cells can give anything: an empty source leaves its target as it is.
  const TCellRange line = AIsRows ? TCellRange::Create(AData.StartCol, ASource, AData.EndCol, ASource)
                                  : TCellRange::Create(ASource, AData.StartRow, ASource, AData.EndRow);
  std::vector<TCellSnapshot> sources;
  // Gathered before anything is written, since SetCell changes the store that this walk goes
  // through.
  ForEachCellInRange(line, [&sources](const TCellAddress& A, const TCell& C) { sources.push_back({A, C}); });
  for (const TCellSnapshot& s : sources) {
    const TCellAddress at =
        AIsRows ? TCellAddress::Create(s.Address.Col, ATarget) : TCellAddress::Create(ATarget, s.Address.Row);
    // For a cell that is not stored this already carries the row's or column's style, which is why
    // the test below also asks HasCell.
    TCell cell = GetCell(at);
    bool changed = false;
    // A new cell takes the source's style rather than its column's.
    if ((cell.StyleIndex == 0 || !HasCell(at)) && s.Cell.StyleIndex != 0 && cell.StyleIndex != s.Cell.StyleIndex) {
      cell.StyleIndex = s.Cell.StyleIndex;
      changed = true;
    }
    // An override the target already has is kept.
    if (!cell.HasFormatOverride && s.Cell.HasFormatOverride) {
      cell.FormatOverride = s.Cell.FormatOverride;
      cell.HasFormatOverride = true;
      changed = true;
    }
    // Formulas are continued only into new rows and only where the target is empty. Plain values
    // are never copied, so new rows get the calculation but not the data.
    if (AIsRows && cell.Value.Kind == cvkEmpty && s.Cell.Value.Kind == cvkFormula && !s.Cell.Value.Formula.empty()) {
      // Relative references move with the row: "=B4*2" taken from row 4 into row 5 becomes
      // "=B5*2", and "=B7*2" taken from row 7 into row 6 becomes "=B6*2".
      cell.Value = TCellValue::FromFormula(OffsetSharedFormula(s.Cell.Value.Formula.View(), 0, ATarget - ASource));
      cell.ClearCachedResult();
      changed = true;
    }
    // Written through SetCell, so that unlike the shift itself the filling reaches the handlers;
    // cells that gained nothing raise no event.
    if (changed) SetCell(at, cell);
  }
}

}  // namespace Quadrivon
