// Spilling of array results into the cells right of and below the formula, "#SPILL!" when the
// area is occupied or leaves the sheet, and import results written as a sheet table.

#include <algorithm>

#include "Quadrivon.Formula.Evaluator.Internal.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace Quadrivon {

using namespace EvaluatorDetail;

namespace {

// Takes a computed result and settles what its cell and the cells beside it show: a sheet table, a
// legacy array block, one value, or a spill, with ApplySpill choosing the route. A route that
// changes a block first updates the sheet's spill map and then calls DirtySpillDependents, which
// recalculates readers at once outside an ordered pass and inside one only notes those the pass
// has already gone by. The byte totals of held blocks are tied to each spill map's version, so a
// change reads the version first and reports the difference afterwards. Reads through INDIRECT and
// OFFSET are noted cell by cell, so that a block placed later in the same recalculation still
// finds its readers.
bool SpillAreaFits(int32_t ACol, int32_t ARow, int32_t ARows, int32_t ACols) noexcept {
  // The sums are made in 64 bits, so a huge row or column count cannot wrap round and seem to fit.
  // At column MaxColumns a width of 1 fits and a width of 2 does not.
  return static_cast<int64_t>(ACol) + ACols - 1 <= MaxColumns && static_cast<int64_t>(ARow) + ARows - 1 <= MaxRows;
}

// The block a legacy array formula at the cell fills; 0 x 0 for any other cell.
TArrayFormulaArea ArrayAreaAt(const TWorksheet& ASheet, int32_t ACol, int32_t ARow, TCellStore::TEntryPtr AEntry) {
  // A null entry means the caller had none at hand, not that the cell is empty, so it is looked up
  // here.
  if (!AEntry) AEntry = ASheet.Cells().Find(TCellAddress::Create(ACol, ARow).Packed());
  const TCellStore::TSideRecord* side = AEntry ? AEntry->Side() : nullptr;
  return side ? side->ArrayArea() : TArrayFormulaArea();
}

}  // namespace

// Trims the result to the block, checks it against the value limit and then the byte limit, writes
// the anchor's value, and only then replaces the block. Unlike a spill, a refused result still
// fills its block: the single #NUM! repeats over it.
void TFormulaEvaluator::ApplyArrayArea(int32_t ASheetIndex, int32_t ACol, int32_t ARow, TArrayFormulaArea ABlock,
                                       const TFormulaArg& AResult, TCellStore::TEntryPtr AEntry) {
  // ApplySpill has already found this sheet, so the pointer is used unchecked; another caller must
  // make sure of it too.
  TWorksheet* sheet = SheetAt(ASheetIndex);
  // Cuts the block at the sheet's edge: 5 rows starting at row MaxRows - 1 become min(5, 2) = 2.
  const int32_t rows = std::min(ABlock.Rows, MaxRows - ARow + 1), cols = std::min(ABlock.Cols, MaxColumns - ACol + 1);
  // The result is held as computed, no larger than the block: a single value, row or column
  // repeats over the block as its cells ask for it (TSpillRange::Repeats).
  const TCellRange area = TCellRange::Create(ACol, ARow, ACol + cols - 1, ARow + rows - 1);
  // For a 4 x 3 block, a 1 x 3 result keeps 1 x 3 values and a 6 x 2 result keeps 4 x 2. The
  // limits below count these held values, not the cells they repeat over.
  bool array = AResult.IsRange;
  int32_t valueRows = array ? std::min(AResult.RowCount, rows) : 1;
  int32_t valueCols = array ? std::min(AResult.ColCount, cols) : 1;
  bool refused = array && !BlockResultFits(ASheetIndex, ACol, ARow, area, int64_t{valueRows} * valueCols);
  if (refused) {
    array = false;
    valueRows = valueCols = 1;
  }
  std::vector<TCellValue> values;
  values.reserve(static_cast<std::size_t>(valueRows) * static_cast<std::size_t>(valueCols));
  if (refused) values.push_back(TCellValue::FromError(ceNum));
  else if (!array) values.push_back(ShownResult(AResult));
  else
    for (int32_t r = 0; r < valueRows; ++r)
      for (int32_t c = 0; c < valueCols; ++c) values.push_back(ShownValue(AResult.CellAt(r, c)));
  // An array without rows or columns yields no values, and values.front() below needs one.
  if (values.empty()) values.push_back(TCellValue::FromError(ceNA));
  const TSpillRange* own = sheet->Spills().FindSpill(ACol, ARow);
  // The present block is about to be replaced, so its bytes are set against the new ones;
  // otherwise recomputing a large block near the limit would count it twice.
  const int64_t ownBytes = own ? ValuesBytes(own->Values) : 0;
  int64_t bytes = ValuesBytes(values);
  // A refused result is already down to one value, and a block of one cell keeps nothing in the
  // spill map, so neither needs the byte check.
  if (!refused && rows * int64_t{cols} > 1 &&
      !BlockBytesFit(ASheetIndex, ACol, ARow, area, static_cast<int64_t>(values.size()), bytes, ownBytes, true)) {
    values.assign(1, TCellValue::FromError(ceNum));
    valueRows = valueCols = 1;
    bytes = ValuesBytes(values);
  }
  // Written ahead of the early returns below, so the anchor's own value is stored even when the
  // block itself is left alone.
  WriteCache(ASheetIndex, ACol, ARow, values.front(), AEntry);
  // The block is the formula's own: nothing in it blocks the values, which replace any spill
  // the cell had.
  const TSpillRange* found = own;
  const bool hadOld = found != nullptr;
  // A copy, because the record is replaced or removed below while the old area is still needed to
  // tell its readers.
  const TCellRange oldArea = hadOld ? found->AsRange() : TCellRange();
  if (!FBlockedSpills.empty()) ForgetBlockedSpill(PackKey(ASheetIndex, ACol, ARow));
  // An identical block is left in place and no reader is told, which spares their recalculation.
  // Repeats is compared too, so a plain spill with equal values is still turned into a block. This
  // has to happen before the values are moved away.
  if (hadOld && oldArea == area && found->Repeats && found->ValueRows == valueRows && found->ValueCols == valueCols &&
      found->Values == values)
    return;
  if (rows == 1 && cols == 1) {  // a block of one cell shows the result's first value alone
    if (hadOld) {
      // The clearing comes before the readers are told: outside a pass they are computed at once
      // and must not find the old block.
      ClearSpillAnchor(ASheetIndex, ACol, ARow);
      sheet->NoteSpilledResults(oldArea);
      DirtySpillDependents(ASheetIndex, oldArea);
    }
    return;
  }
  // Taken before SetBlock, because NoteBlockBytes accepts the difference only if the known total
  // belongs to this version.
  const uint64_t version = sheet->Spills().Version();
  sheet->Spills().SetBlock(ACol, ARow, rows, cols, valueRows, valueCols, std::move(values));
  // Reports the change, not the size: a block of 120 bytes in place of one of 96 adds 24.
  NoteBlockBytes(ASheetIndex, version, bytes - ownBytes);
  sheet->ExpandUsedBounds(area.EndCol, area.EndRow);
  sheet->NoteSpilledResults(area);
  DirtySpillDependents(ASheetIndex, area);
  // Cells that belonged to the old area alone have changed as well, and the call for the new area
  // does not cover their readers.
  if (hadOld && !(oldArea == area)) {
    sheet->NoteSpilledResults(oldArea);
    DirtySpillDependents(ASheetIndex, oldArea);
  }
}

// Tries the routes in a fixed order: table, legacy block, single value, blocked, self-reading, too
// many bytes, placed. From the single value on, the old spill is already gone, so each exit writes
// the anchor's cache and then tells the readers of the old area.
void TFormulaEvaluator::ApplySpill(int32_t ASheetIndex, int32_t ACol, int32_t ARow, const TFormulaArg& AResult,
                                   TCellStore::TEntryPtr AEntry) {
  TWorksheet* sheet = SheetAt(ASheetIndex);
  if (!sheet) return;
  // Placing a result is no formula's work, not even that of a formula whose reading computed it.
  const TFormulaBudget::TScope unbounded(FEvalContext.Budget(), INT64_MAX);
  if (AResult.AsTable) {
    MaterializeArgAsTable(ASheetIndex, ACol, ARow, AResult);
    return;
  }
  // Comes before the old spill is cleared, since ApplyArrayArea compares the new values with the
  // old block to see whether anything changed.
  if (const TArrayFormulaArea block = ArrayAreaAt(*sheet, ACol, ARow, AEntry); block.IsSet()) {
    ApplyArrayArea(ASheetIndex, ACol, ARow, block, AResult, AEntry);
    return;
  }
  bool hadOld = false;
  TCellRange oldArea;
  if (const TSpillRange* old = sheet->Spills().FindSpill(ACol, ARow)) {
    hadOld = true;
    // Copied out, as the record behind the pointer does not outlive the clearing that follows.
    oldArea = old->AsRange();
  }
  if (hadOld) ClearSpillAnchor(ASheetIndex, ACol, ARow);
  const TCellKeyId key = PackKey(ASheetIndex, ACol, ARow);
  // The earlier note is dropped whatever the new outcome; a spill that is still blocked is noted
  // again below with its present area.
  if (!FBlockedSpills.empty()) ForgetBlockedSpill(key);
  // A block of more cells than the evaluator builds (a reference to most of a sheet) is no
  // spill it keeps: "#NUM!".
  const bool tooLarge = SpillsAsResult(AResult) && AResult.CellCount() > MaxBuiltCells;
  if (!SpillsAsResult(AResult) || tooLarge) {
    WriteCache(ASheetIndex, ACol, ARow, tooLarge ? TCellValue::FromError(ceNum) : ShownResult(AResult), AEntry);
    if (hadOld) sheet->NoteSpilledResults(oldArea);
    if (hadOld) DirtySpillDependents(ASheetIndex, oldArea);
    return;
  }
  const int32_t rows = AResult.RowCount, cols = AResult.ColCount;
  // The size is tested first: SpillDestinationBlocked adds in 32 bits and relies on an area that
  // stays on the sheet.
  if (!SpillAreaFits(ACol, ARow, rows, cols) || SpillDestinationBlocked(*sheet, ACol, ARow, rows, cols)) {
    // The wanted area is remembered so that a later change inside it brings this formula back
    // through AddSpillAnchors. It is cut at the sheet's edge: 4 columns from MaxColumns - 1 are
    // noted as ending at MaxColumns.
    NoteBlockedSpill(key, TCellRange::Create(ACol, ARow, std::min<int64_t>(int64_t{ACol} + cols - 1, MaxColumns),
                                             std::min<int64_t>(int64_t{ARow} + rows - 1, MaxRows)));
    WriteCache(ASheetIndex, ACol, ARow, TCellValue::FromError(ceSpill), AEntry);
    if (hadOld) sheet->NoteSpilledResults(oldArea);
    if (hadOld) DirtySpillDependents(ASheetIndex, oldArea);
    return;
  }
  // A formula in A1 that reads B5 and gives 5 rows by 2 columns would cover A1:B5, and so its own
  // input. The area is known to fit by now and needs no cutting.
  if (ReadsOwnBlock(key, ASheetIndex, TCellRange::Create(ACol, ARow, ACol + cols - 1, ARow + rows - 1))) {
    // A spill that reads its own cells feeds itself: a cycle.
    if (!KeepsCycleValue(ASheetIndex, ACol, ARow))
      WriteCache(ASheetIndex, ACol, ARow, TCellValue::FromError(ceCirc), AEntry);
    if (hadOld) sheet->NoteSpilledResults(oldArea);
    if (hadOld) DirtySpillDependents(ASheetIndex, oldArea);
    return;
  }
  std::vector<TCellValue> values;
  values.reserve(static_cast<std::size_t>(AResult.CellCount()));
  AResult.ForEachCell([&](int32_t, int32_t, const TCellValue& AValue) {
    values.push_back(ShownValue(AValue));
    return true;
  });
  const TCellRange area = TCellRange::Create(ACol, ARow, ACol + cols - 1, ARow + rows - 1);
  const int64_t bytes = ValuesBytes(values);
  // Own bytes are passed as 0 because ClearSpillAnchor has already taken the old spill out of the
  // total.
  if (!BlockBytesFit(ASheetIndex, ACol, ARow, area, static_cast<int64_t>(values.size()), bytes, 0, false)) {
    WriteCache(ASheetIndex, ACol, ARow, TCellValue::FromError(ceNum), AEntry);
    if (hadOld) sheet->NoteSpilledResults(oldArea);
    if (hadOld) DirtySpillDependents(ASheetIndex, oldArea);
    return;
  }
  // The first value and the byte count are both taken before SetSpill, as the vector is moved into
  // it.
  WriteCache(ASheetIndex, ACol, ARow, values.front(), AEntry);
  const uint64_t version = sheet->Spills().Version();
  sheet->Spills().SetSpill(ACol, ARow, rows, cols, std::move(values));
  NoteBlockBytes(ASheetIndex, version, bytes);
  sheet->ExpandUsedBounds(area.EndCol, area.EndRow);
  sheet->NoteSpilledResults(area);
  if (hadOld) sheet->NoteSpilledResults(oldArea);
  DirtySpillDependents(ASheetIndex, area);
  // Both areas start at the same anchor, so comparing their ends is enough. A spill from A1 that
  // shrinks from 5 rows to 3 leaves A4:A5, whose readers the call for A1:A3 would miss.
  if (hadOld && (oldArea.EndCol != area.EndCol || oldArea.EndRow != area.EndRow))
    DirtySpillDependents(ASheetIndex, oldArea);
}

// Looks at the formula's direct precedents in the graph only; a loop that runs through another
// formula is not found here. The scratch list is shared by the evaluator and refilled on each
// call, so nothing that evaluates may run inside the loop.
bool TFormulaEvaluator::ReadsOwnBlock(TCellKeyId AKey, int32_t ASheetIndex, const TCellRange& AArea) {
  FPrecedentScratch.clear();
  FGraph.GetPrecedents(AKey, FPrecedentScratch);
  int32_t sheet, col, row;
  for (const TCellKeyId precedent : FPrecedentScratch) {
    if (IsRangeNode(precedent)) {
      // A range's key is RangeTag joined with its index, so taking the tag off gives the index
      // into FRanges.
      const TRangeDependencyIndex::TRangeEntry& range = FRanges.Get(static_cast<uint32_t>(precedent & ~RangeTag));
      if (range.Sheet == ASheetIndex && range.Range.Intersects(AArea)) return true;
      continue;
    }
    TFormulaDependencyGraph::UnpackCellKey(precedent, sheet, col, row);
    if (sheet == ASheetIndex && AArea.Contains(col, row)) return true;
  }
  return false;
}

// Adds up the block values of all sheets, less those of the cell's own repeating block. With 100
// and 50 values on two sheets, 20 of them the cell's own, the answer is 130.
int64_t EvaluatorDetail::HeldBlockValues(const TWorkbook& AWorkbook, int32_t ASheetIndex, int32_t ACol,
                                         int32_t ARow) noexcept {
  int64_t held = 0;
  for (int32_t s = 0; s < AWorkbook.SheetCount(); ++s) {
    const TSpillMap& spills = AWorkbook.GetSheet(s)->Spills();
    held += spills.BlockValueCount();
    if (const TSpillRange* own = s == ASheetIndex ? spills.FindSpill(ACol, ARow) : nullptr; own && own->Repeats)
      held -= static_cast<int64_t>(own->Values.size());  // replaced by the new result
  }
  return held;
}

// Counts the value records plus the characters of text values: three values, one of them the text
// "abc", come to three records and three UTF-16 units. Text is counted anew for each value that
// holds it.
int64_t EvaluatorDetail::ValuesBytes(const std::vector<TCellValue>& AValues) noexcept {
  int64_t bytes = static_cast<int64_t>(AValues.size() * sizeof(TCellValue));
  for (const TCellValue& v : AValues)
    if (v.Kind == cvkText) bytes += static_cast<int64_t>(v.Text.View().size() * sizeof(char16_t));
  return bytes;
}

// Sums the held bytes of all sheets but walks the values only where the spill map's version has
// moved since the last count, so repeated checks stay cheap.
int64_t TFormulaEvaluator::HeldBlockBytes() {
  if (!FWorkbook) return 0;
  // The totals go by sheet index, so the list follows the number of sheets before it is indexed.
  FHeldBlockBytes.resize(static_cast<std::size_t>(std::max(FWorkbook->SheetCount(), 0)));
  int64_t held = 0;
  for (int32_t s = 0; s < FWorkbook->SheetCount(); ++s) {
    const TSpillMap& spills = FWorkbook->GetSheet(s)->Spills();
    THeldBlockBytes& known = FHeldBlockBytes[static_cast<std::size_t>(s)];
    if (known.Version != spills.Version()) {
      known.Bytes = 0;
      for (const auto& [anchor, spill] : spills.Items()) known.Bytes += ValuesBytes(spill.Values);
      known.Version = spills.Version();
    }
    held += known.Bytes;
  }
  return held;
}

// Carries a sheet's known total over one change of its spill map, which saves HeldBlockBytes a
// full recount. It must be called right after the change, with the version read just before it.
void TFormulaEvaluator::NoteBlockBytes(int32_t ASheetIndex, uint64_t AVersionBefore, int64_t ADelta) {
  const TWorksheet* sheet = SheetAt(ASheetIndex);
  if (!sheet || ASheetIndex >= static_cast<int32_t>(FHeldBlockBytes.size())) return;  // counted when next asked
  THeldBlockBytes& known = FHeldBlockBytes[static_cast<std::size_t>(ASheetIndex)];
  // The total was out of date before this change, so adding to it would make a wrong figure look
  // current. It keeps its old version and is recounted when next asked for.
  if (known.Version != AVersionBefore) return;
  known.Bytes += ADelta;
  known.Version = sheet->Spills().Version();
}

// Removes the spill and keeps the byte total in step. It tells no readers: the caller must copy
// the area beforehand and do that itself.
void TFormulaEvaluator::ClearSpillAnchor(int32_t ASheetIndex, int32_t ACol, int32_t ARow) {
  TWorksheet* sheet = SheetAt(ASheetIndex);
  if (!sheet) return;
  const TSpillRange* old = sheet->Spills().FindSpill(ACol, ARow);
  if (!old) return;
  // Measured before ClearAnchor, which ends the record.
  const int64_t bytes = ValuesBytes(old->Values);
  const uint64_t version = sheet->Spills().Version();
  sheet->Spills().ClearAnchor(ACol, ARow);
  NoteBlockBytes(ASheetIndex, version, -bytes);
}

// Tests what would be held once the new result has replaced the old one. With a limit of 1000, 900
// held, 300 of them its own and 350 new, 350 + 900 - 300 = 950 fits. A single value is always
// accepted, so an error can still be shown in place of a refused result.
bool TFormulaEvaluator::BlockBytesFit(int32_t ASheetIndex, int32_t ACol, int32_t ARow, const TCellRange& AArea,
                                      int64_t AValues, int64_t ABytes, int64_t AOwnBytes, bool ALegacy) {
  if (AValues <= 1 || ABytes + HeldBlockBytes() - AOwnBytes <= FBlockBytesLimit) return true;
  const TWorksheet* sheet = SheetAt(ASheetIndex);
  // A formula is told once: the set is shared with BlockResultFits, so a refusal by either check
  // silences later messages for that cell, while the result is still refused.
  if (!FToldBlocks.insert(PackKey(ASheetIndex, ACol, ARow)).second) return false;
  FMessages.push_back("Sheet \"" + Utf16ToUtf8(sheet ? sheet->Name() : std::u16string()) + "\", " +
                      (ALegacy ? "array formula at " : "formula at ") +
                      Utf16ToUtf8(TCellAddress::Create(ACol, ARow).ToA1()) + ": its result over " +
                      Utf16ToUtf8(AArea.ToA1()) + " (" + GroupedDigits(static_cast<uint64_t>(AValues)) + " values, " +
                      GroupedDigits(static_cast<uint64_t>(ABytes)) +
                      " bytes) is not kept, as the workbook's block results would hold more than " +
                      GroupedDigits(static_cast<uint64_t>(FBlockBytesLimit)) + " bytes; " +
                      (ALegacy ? "the block" : "the formula") + " shows #NUM!");
  return false;
}

// The limit on the number of values, tested before the one on bytes. The cell's own block needs no
// argument here because HeldBlockValues leaves it out.
bool TFormulaEvaluator::BlockResultFits(int32_t ASheetIndex, int32_t ACol, int32_t ARow, const TCellRange& AArea,
                                        int64_t AValues) {
  if (AValues <= 1 || AValues + HeldBlockValues(*FWorkbook, ASheetIndex, ACol, ARow) <= MaxBlockResultValues) return true;
  const TWorksheet* sheet = SheetAt(ASheetIndex);
  if (!FToldBlocks.insert(PackKey(ASheetIndex, ACol, ARow)).second) return false;
  std::string message = "Sheet \"" + Utf16ToUtf8(sheet ? sheet->Name() : std::u16string()) + "\", array formula at " +
                        Utf16ToUtf8(TCellAddress::Create(ACol, ARow).ToA1()) + ": its result over " +
                        Utf16ToUtf8(AArea.ToA1()) + " (" + GroupedDigits(static_cast<uint64_t>(AValues)) +
                        " values) is not kept, as the workbook's array results would hold more than " +
                        GroupedDigits(static_cast<uint64_t>(MaxBlockResultValues)) + " values; the block shows #NUM!";
  FMessages.push_back(std::move(message));
  return false;
}

bool TFormulaEvaluator::SpillDestinationBlocked(const TWorksheet& ASheet, int32_t ACol, int32_t ARow, int32_t ARows,
                                                int32_t ACols) const {
  // An area without rows or columns covers nothing that could block it.
  if (ARows < 1 || ACols < 1) return false;
  const TCellRange area = TCellRange::Create(ACol, ARow, ACol + ACols - 1, ARow + ARows - 1);
  // Another formula's spill overlapping the area (its anchor or its children).
  if (ASheet.Spills().AnyMeeting(area, ACol, ARow)) return true;
  bool blocked = false;
  // The walk has no early end, so once something blocks, the remaining entries are passed over.
  // The formula's own cell never counts against it.
  ASheet.Cells().ForEachInRange(area, [&](const TCellStore::TEntry& AEntry) {
    if (blocked || (AEntry.Address().Col == ACol && AEntry.Address().Row == ARow)) return;
    // An entry alone does not block, since it may hold no value; a value does, and so does rich
    // text kept in the side record.
    if (AEntry.ValueKind() != cvkEmpty) blocked = true;
    else if (const TCellStore::TSideRecord* side = AEntry.Side(); side && !side->RichText().empty()) blocked = true;
  });
  return blocked;
}

// Collects formulas whose spilling a change in the area can alter: those blocked earlier that
// wanted cells in it, which may now fit, and those anchored outside it whose spill reaches in. For
// a spill over A1:A5, a change in A3 adds A1.
void TFormulaEvaluator::AddSpillAnchors(int32_t ASheetIndex, const TCellRange& AArea,
                                        std::vector<TCellKeyId>& AStarts) const {
  if (const auto blocked = FBlockedAreas.find(ASheetIndex); blocked != FBlockedAreas.end())
    blocked->second.ForEachMeeting(AArea, [&](const TCellRange&, TCellKeyId AKey) { AStarts.push_back(AKey); });
  const TWorksheet* sheet = SheetAt(ASheetIndex);
  if (!sheet) return;
  sheet->Spills().ForEachMeeting(AArea, [&](const TSpillRange& ASpill) {
    if (!AArea.Contains(ASpill.AnchorCol, ASpill.AnchorRow))
      AStarts.push_back(PackKey(ASheetIndex, ASpill.AnchorCol, ASpill.AnchorRow));
  });
}

// Records the area twice, by formula and by sheet, so it can be found from either side. The two
// must change together, and ApplySpill forgets the old note before making a new one.
void TFormulaEvaluator::NoteBlockedSpill(TCellKeyId AKey, const TCellRange& AArea) {
  int32_t s, c, r;
  TFormulaDependencyGraph::UnpackCellKey(AKey, s, c, r);
  FBlockedSpills[AKey] = AArea;
  FBlockedAreas[s].Insert(AArea, AKey);
}

void TFormulaEvaluator::ForgetBlockedSpill(TCellKeyId AKey) {
  // Most formulas were never blocked; without a note here there is no area to take out either.
  if (FBlockedSpills.erase(AKey) == 0) return;
  int32_t s, c, r;
  TFormulaDependencyGraph::UnpackCellKey(AKey, s, c, r);
  if (const auto it = FBlockedAreas.find(s); it != FBlockedAreas.end()) {
    // The formula's cell is also the top left corner of the area noted for it.
    it->second.Erase(c, r);
    if (it->second.Empty()) FBlockedAreas.erase(it);
  }
}

// Call this only after the sheet and the spill map hold their new state, because outside a pass
// the readers are computed before it returns. Inside a pass nothing is computed here:
// RecalculateKeys picks up the noted keys in its later passes.
void TFormulaEvaluator::DirtySpillDependents(int32_t ASheetIndex, const TCellRange& AArea) {
  std::vector<TCellKeyId> starts;
  AddAreaStarts(ASheetIndex, AArea, 0, starts);
  AddSpillAnchors(ASheetIndex, AArea, starts);
  if (!FPass) {
    RecalculateKeys(starts, true);
    return;
  }
  NoteStaleReaders(*FPass, starts);
  // The formulas that read the area through INDIRECT or OFFSET in this recalculation.
  std::vector<TCellKeyId> readers;
  BlockReadersOf(ASheetIndex, AArea, readers);
  bool ahead = false;
  // These readers come from the notes of this recalculation, not from the graph walk above, so
  // they are checked against the pass separately.
  for (const TCellKeyId reader : readers) NoteStaleReader(*FPass, reader, FGraph.NodeIndex(reader), ahead);
  if (ahead) ++FPasses;
}

// ---- blocks read through INDIRECT and OFFSET ----

void TFormulaEvaluator::ComputeBlocksRead(int32_t ASheetIndex, const TCellRange& AArea) {
  const TWorksheet* sheet = SheetAt(ASheetIndex);
  if (!sheet) return;
  // Noted before the early return: even if no block lies there yet, one placed later in this
  // recalculation has to find this reader.
  NoteBlockRead(ASheetIndex, AArea);
  if (FReadingFor || sheet->Spills().SpillCount() == 0) return;
  // The anchors are gathered first and computed after the walk, since computing one can change the
  // spill map being walked.
  std::vector<TCellAddress> anchors;
  sheet->Spills().ForEachMeeting(AArea, [&](const TSpillRange& ASpill) {
    const TCellKeyId key = PackKey(ASheetIndex, ASpill.AnchorCol, ASpill.AnchorRow);
    // An anchor already under evaluation is left out, as computing it here would enter it a second
    // time.
    if (!FVisiting.count(key) && IsFormulaCell(ASheetIndex, ASpill.AnchorCol, ASpill.AnchorRow) &&
        NeedsComputing(ASheetIndex, ASpill.AnchorCol, ASpill.AnchorRow, key))
      anchors.push_back(TCellAddress::Create(ASpill.AnchorCol, ASpill.AnchorRow));
  });
  for (const TCellAddress& a : anchors) ComputeOnDemand(ASheetIndex, a.Col, a.Row);
}

// Remembers which formula read which cells, in two maps that mirror each other: readers by cell
// and cells by reader. Outside a pass, for an area that is too large, or once enough notes are
// held, nothing is remembered. The note limit is tested on entry, so one last area may carry the
// count past it.
void TFormulaEvaluator::NoteBlockRead(int32_t ASheetIndex, const TCellRange& AArea) {
  TBlockReads& reads = FBlockReads;
  if (!FPass || reads.Depth == 0 || FVisiting.size() == 0 || reads.Notes >= TBlockReads::MaxNotes) return;
  const int64_t cells = (int64_t{AArea.EndRow} - AArea.StartRow + 1) * (int64_t{AArea.EndCol} - AArea.StartCol + 1);
  if (cells > TBlockReads::MaxAreaCells) return;
  // The last entry of FVisiting is the innermost formula under evaluation, the one doing the
  // reading.
  const TCellKeyId reader = *(FVisiting.end() - 1);
  std::vector<TCellKeyId>* read = nullptr;
  for (int32_t r = AArea.StartRow; r <= AArea.EndRow; ++r)
    for (int32_t c = AArea.StartCol; c <= AArea.EndCol; ++c) {
      const TCellKeyId cell = PackKey(ASheetIndex, c, r);
      if (cell == 0) continue;
      std::vector<TCellKeyId>& readers = reads.Readers[cell];
      // Each pair of cell and reader is noted once, which keeps Notes equal to the lengths of the
      // lists that ForgetBlockReads subtracts.
      if (std::find(readers.begin(), readers.end(), reader) != readers.end()) continue;
      readers.push_back(reader);
      // The reader's own list is made only when a cell is new to it, and looked up once for the
      // whole area.
      if (!read) read = &reads.Cells[reader];
      read->push_back(cell);
      ++reads.Notes;
    }
}

// Uses the reader's list of cells to reach its notes directly, without searching all the cells
// noted.
void TFormulaEvaluator::ForgetBlockReads(TCellKeyId AReader) {
  TBlockReads& reads = FBlockReads;
  const auto found = reads.Cells.find(AReader);
  if (found == reads.Cells.end()) return;
  for (const TCellKeyId cell : found->second) {
    const auto at = reads.Readers.find(cell);
    if (at == reads.Readers.end()) continue;
    std::erase(at->second, AReader);
    // Cells without readers are dropped, so an empty map really means that nothing is noted and
    // BlockReadersOf can stop at once.
    if (at->second.empty()) reads.Readers.erase(at);
  }
  // The count is unsigned, so the subtraction is held at zero. It needs the list's length and
  // therefore comes before the erase.
  reads.Notes -= std::min(reads.Notes, found->second.size());
  reads.Cells.erase(found);
}

void TFormulaEvaluator::BlockReadersOf(int32_t ASheetIndex, const TCellRange& AArea,
                                       std::vector<TCellKeyId>& AReaders) const {
  const auto& readers = FBlockReads.Readers;
  if (readers.empty()) return;
  // Callers may pass a list that already has entries; only what is added from here on is sorted
  // and freed of duplicates.
  const std::size_t first = AReaders.size();
  const int64_t cells = (int64_t{AArea.EndRow} - AArea.StartRow + 1) * (int64_t{AArea.EndCol} - AArea.StartCol + 1);
  // Takes the shorter way: 6 lookups for A1:B3 when 500 cells are noted, but one walk over 20
  // noted cells when the area is A1:A1000.
  if (cells <= static_cast<int64_t>(readers.size())) {
    for (int32_t r = AArea.StartRow; r <= AArea.EndRow; ++r)
      for (int32_t c = AArea.StartCol; c <= AArea.EndCol; ++c)
        if (const auto found = readers.find(PackKey(ASheetIndex, c, r)); found != readers.end())
          AReaders.insert(AReaders.end(), found->second.begin(), found->second.end());
  } else {
    int32_t s, c, r;
    for (const auto& [cell, of] : readers) {
      TFormulaDependencyGraph::UnpackCellKey(cell, s, c, r);
      if (s == ASheetIndex && AArea.Contains(c, r)) AReaders.insert(AReaders.end(), of.begin(), of.end());
    }
  }
  std::sort(AReaders.begin() + static_cast<std::ptrdiff_t>(first), AReaders.end());
  AReaders.erase(std::unique(AReaders.begin() + static_cast<std::ptrdiff_t>(first), AReaders.end()), AReaders.end());
}

// ---- readers of blocks placed during an ordered pass ----

uint32_t TFormulaEvaluator::PassPosition(TOrderedPass& APass, uint32_t ANode) {
  // The positions are worked out at the first question, so a pass that changes no block does not
  // pay for them.
  if (!APass.Positioned) {
    // Once per pass that changes a block: the order's formulas by graph node.
    APass.Positioned = true;
    // The table is shared by all passes and only grows here. Entries left by earlier passes need
    // no clearing, because their id differs.
    FPassPositions.resize(std::max(FPassPositions.size(), FGraph.NodeCount()));
    for (std::size_t i = 0; i < APass.Order.size(); ++i)
      if (const uint32_t node = FGraph.NodeIndex(APass.Order[i]); node < FPassPositions.size())
        FPassPositions[node] = {APass.Id, static_cast<uint32_t>(i)};
  }
  // A node that joined the graph after the table was filled may lie beyond its end.
  if (ANode >= FPassPositions.size()) return NotInPass;
  const TPassPosition at = FPassPositions[ANode];
  // An entry of pass 4 at position 12 means nothing to pass 5, which gets NotInPass.
  return at.Pass == APass.Id ? at.At : NotInPass;
}

// Sorts one reader by its place in the pass. With At = 10 and RoundEnd = 14, a reader at 7 has
// used the old block and goes to Stale, one at 12 sets AAhead, and one at 20 will read the new
// block in its turn and needs nothing.
void TFormulaEvaluator::NoteStaleReader(TOrderedPass& APass, TCellKeyId AKey, uint32_t ANode, bool& AAhead) {
  // A formula under evaluation reads "#CIRC!" there, and comes after the block in its own order.
  if (FVisiting.count(AKey)) return;
  const uint32_t at = ANode == TFormulaDependencyGraph::NoNodeIndex ? NotInPass : PassPosition(APass, ANode);
  // A formula computed ahead of its turn counts as done although its position is still to come.
  if (at == NotInPass || at <= APass.At || (!APass.ComputedAhead.empty() && APass.ComputedAhead.count(AKey))) {
    APass.Stale.push_back(AKey);
    return;
  }
  if (at < APass.RoundEnd) AAhead = true;
}

// Notes the range itself, not its readers one by one, so that a total over many blocks is computed
// once after they settle. The first and last positions of its readers are gathered once per pass
// and answer most later calls without another walk.
void TFormulaEvaluator::NoteStaleRange(TOrderedPass& APass, TCellKeyId AKey, uint32_t ANode, bool& AAhead) {
  if (ANode == TFormulaDependencyGraph::NoNodeIndex) return;  // read by no formula
  const auto [it, added] = APass.Ranges.try_emplace(ANode);
  TOrderedPass::TRangeReaders& readers = it->second;
  if (added)
    FGraph.ForEachDependentNode(ANode, [&](uint32_t AReader) {
      const uint32_t at = PassPosition(APass, AReader);
      if (at == NotInPass) {
        readers.Outside = true;
        return;
      }
      readers.First = std::min(readers.First, at);
      readers.Last = std::max(readers.Last, at);
    });
  if (readers.Noted) return;
  // First and Last only bound the readers. With At = 10, RoundEnd = 14, First = 3 and Last = 20
  // the flag is set even if no reader lies between 11 and 13, which costs a repeated computation
  // but misses none.
  if (readers.Last > APass.At && readers.First < APass.RoundEnd) AAhead = true;
  if (!readers.Outside && readers.First > APass.At) return;  // all of them come later
  // The range's readers all again, unless the only ones before are under evaluation.
  bool stale = false;
  // The bounds cannot tell whether the readers already passed are merely under evaluation, so they
  // are looked at one by one.
  FGraph.ForEachDependentNode(ANode, [&](uint32_t AReader) {
    if (stale) return;
    const uint32_t at = PassPosition(APass, AReader);
    stale = (at == NotInPass || at <= APass.At) && !FVisiting.count(FGraph.NodeKey(AReader));
  });
  // Noted stays unset here, so a later change is judged again against the position reached by
  // then.
  if (!stale) return;
  readers.Noted = true;
  APass.Stale.push_back(AKey);
}

// Turns changed cells and ranges into stale notes. A range is noted as such; a cell leads to its
// own formula, if it has one, and to what Dependents finds for it.
void TFormulaEvaluator::NoteStaleReaders(TOrderedPass& APass, std::span<const TCellKeyId> AStarts) {
  bool ahead = false;
  std::vector<TCellKeyId> keys;
  std::vector<uint32_t> nodes;
  int32_t sheet, col, row;
  for (const TCellKeyId start : AStarts) {
    const uint32_t node = FGraph.NodeIndex(start);
    if (IsRangeNode(start)) {
      NoteStaleRange(APass, start, node, ahead);
      continue;
    }
    // A formula of the area itself (an anchor beside it, one in an area a block left) is computed
    // again as its readers are.
    TFormulaDependencyGraph::UnpackCellKey(start, sheet, col, row);
    if (IsFormulaCell(sheet, col, row)) NoteStaleReader(APass, start, node, ahead);
    // Dependents appends to both lists, so they are emptied for each start.
    keys.clear();
    nodes.clear();
    Dependents(start, node, keys, nodes);
    // Dependents leaves a formula's key at 0, so that key is read from the node; a range comes
    // with its own.
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (IsRangeNode(keys[i])) NoteStaleRange(APass, keys[i], nodes[i], ahead);
      else NoteStaleReader(APass, FGraph.NodeKey(nodes[i]), nodes[i], ahead);
    }
  }
  // A formula later in the round being written was computed on a helper before the block
  // changed: the rest of the round is computed again here (see WriteRound).
  if (ahead) ++FPasses;
}

// Writes the result as cell values of the sheet instead of a spill, then lays a table and a filter
// over them. Plain values in the way are overwritten, so an import can be repeated over its
// earlier result; another formula or a spill in the area gives #SPILL!.
void TFormulaEvaluator::MaterializeArgAsTable(int32_t ASheetIndex, int32_t ACol, int32_t ARow,
                                              const TFormulaArg& AResult) {
  TWorksheet* sheet = SheetAt(ASheetIndex);
  if (!sheet) return;
  // The cell's own spill goes first, because the test below makes no exception for it.
  ClearSpillAnchor(ASheetIndex, ACol, ARow);
  // A result that is no array, or an empty one, becomes a table of one cell holding its first
  // value.
  const bool block = AResult.IsRange && AResult.RowCount >= 1 && AResult.ColCount >= 1;
  const int32_t rows = block ? AResult.RowCount : 1, cols = block ? AResult.ColCount : 1;
  if (!SpillAreaFits(ACol, ARow, rows, cols)) {
    WriteCache(ASheetIndex, ACol, ARow, TCellValue::FromError(ceSpill));
    return;
  }
  const TCellRange area = TCellRange::Create(ACol, ARow, ACol + cols - 1, ARow + rows - 1);
  bool blocked = sheet->Spills().AnyMeeting(area);
  sheet->Cells().ForEachInRange(area, [&](const TCellStore::TEntry& AEntry) {
    if (AEntry.IsFormula() && (AEntry.Address().Col != ACol || AEntry.Address().Row != ARow)) blocked = true;
  });
  if (blocked) {
    WriteCache(ASheetIndex, ACol, ARow, TCellValue::FromError(ceSpill));
    return;
  }
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) {
      TCell cell = TCell::CreateEmpty();
      cell.Value = block ? AResult.CellAt(r, c) : AResult.First();
      sheet->SetCell(TCellAddress::Create(ACol + c, ARow + r), cell);
    }
  sheet->ExpandUsedBounds(area.EndCol, area.EndRow);
  // The name comes from the formula's cell, such as Import_B2, so computing the same cell again
  // finds its table and only moves its area.
  const std::u16string name = u"Import_" + TCellAddress::Create(ACol, ARow).ToA1();
  TSheetTable* table = sheet->Tables().FindByName(name);
  if (table) {
    table->SetRef(area);
  } else {
    sheet->Tables().Add(std::make_unique<TSheetTable>(name, area));
    // Looked up again because ownership of the new table has passed to the collection.
    table = sheet->Tables().FindByName(name);
  }
  table->SetHasHeaderRow(AResult.AsTableHasHeader);
  table->SetShowAutoFilter(true);
  sheet->RefreshTableColumnNames();
  // With a header row the filter is the table's own; without one the sheet's, over the whole area.
  sheet->EnableFilter(area);
  if (FWorkbook) FWorkbook->MarkModified();
  // Comes last, since outside a pass the readers are computed at once and must find the cells
  // already written.
  DirtySpillDependents(ASheetIndex, area);
}

}  // namespace Quadrivon
