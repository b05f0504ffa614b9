/*
 * Records which cells show which array result, in three structures that must change together: the
 * spills by anchor, the runs of child rows per column, and the index of rectangles. Place and
 * ClearAnchor keep them in step, with CutRuns as the step that frees cells before they get a new
 * owner. Reads of a cell go through FindChild to an anchor key and from there to the spill's
 * values, while area queries start at the rectangle index. Edits also take a new version number.
 */
#include "Quadrivon.Spill.hpp"

#include <algorithm>
#include <atomic>

namespace Quadrivon {

namespace {
uint64_t KeyOf(int32_t ACol, int32_t ARow) noexcept { return TCellAddress::Create(ACol, ARow).Packed(); }
}  // namespace

TSpillRange TSpillRange::Create(int32_t AAnchorCol, int32_t AAnchorRow, int32_t AEndCol, int32_t AEndRow,
                                std::vector<TCellValue> AValues) {
  return {AAnchorCol, AAnchorRow, AEndCol, AEndRow, std::move(AValues)};
}

TCellValue TSpillRange::ValueAt(int32_t ACol, int32_t ARow) const {
  if (!Contains(ACol, ARow)) return TCellValue::Empty();
  int64_t r = static_cast<int64_t>(ARow) - AnchorRow, c = static_cast<int64_t>(ACol) - AnchorCol;
  int64_t cols = static_cast<int64_t>(EndCol) - AnchorCol + 1;
  // A result of one row or one column pins that offset to 0. With a 1 x 3 result in a 5 x 3 block,
  // the cell at offset (4, 2) reads index 2. A 2 x 2 result in a 3 x 3 block has nothing for
  // offset row 2, which gives the error. The row stride is then the result's width, not the
  // block's.
  if (Repeats) {
    if (ValueRows == 1) r = 0;
    if (ValueCols == 1) c = 0;
    if (r >= ValueRows || c >= ValueCols) return TCellValue::FromError(ceNA);
    cols = ValueCols;
  }
  const int64_t index = r * cols + c;
  return index < static_cast<int64_t>(Values.size()) ? Values[static_cast<size_t>(index)] : TCellValue::Empty();
}

namespace {
// One counter for the maps of all sheets, so two maps cannot show the same version after an edit.
// Relaxed order is enough because only the uniqueness of the number matters.
std::atomic<uint64_t> SpillVersionClock{0};
}  // namespace

void TSpillMap::Touch() noexcept { FVersion = SpillVersionClock.fetch_add(1, std::memory_order_relaxed) + 1; }

bool TSpillMap::FindChild(int32_t ACol, int32_t ARow, uint64_t& AAnchor) const noexcept {
  if (FRuns.empty()) return false;
  // The search gives the first run starting after the cell, so the one before it is the last to
  // start at or above it. As runs never overlap, no other can cover the cell. With a run of rows 3
  // to 7, row 5 is inside and row 8 fails the end test; the column test catches a predecessor from
  // an earlier column.
  auto it = FRuns.upper_bound(RunKey(ACol, ARow));
  if (it == FRuns.begin()) return false;
  --it;
  if (static_cast<int32_t>(it->first >> 32) != ACol || it->second.EndRow < ARow) return false;
  AAnchor = it->second.Anchor;
  return true;
}

void TSpillMap::CutRuns(int32_t ACol, int32_t AFirst, int32_t ALast) {
  if (FRuns.empty() || AFirst > ALast) return;
  // First the run that starts at or before the cut: cutting rows 4 to 6 out of a run 2 to 10
  // shortens it to 2 to 3 and adds 7 to 10 for the same anchor. The run is copied beforehand
  // because shortening or erasing it loses the old end.
  auto it = FRuns.upper_bound(RunKey(ACol, AFirst));
  if (it != FRuns.begin()) {
    auto before = std::prev(it);
    const int32_t start = static_cast<int32_t>(before->first & 0xFFFFFFFFu);
    if (static_cast<int32_t>(before->first >> 32) == ACol && before->second.EndRow >= AFirst) {
      const TRun run = before->second;
      if (start < AFirst) before->second.EndRow = AFirst - 1;
      else FRuns.erase(before);
      if (run.EndRow > ALast) FRuns.emplace(RunKey(ACol, ALast + 1), TRun{run.EndRow, run.Anchor});
    }
  }
  // Then the runs that start inside the cut. Those ending inside it vanish; one reaching past it
  // keeps its tail under a new key. After that tail nothing more can start in the range, so the
  // loop stops.
  it = FRuns.lower_bound(RunKey(ACol, AFirst));
  while (it != FRuns.end() && static_cast<int32_t>(it->first >> 32) == ACol &&
         static_cast<int32_t>(it->first & 0xFFFFFFFFu) <= ALast) {
    const TRun run = it->second;
    it = FRuns.erase(it);
    if (run.EndRow > ALast) {
      FRuns.emplace(RunKey(ACol, ALast + 1), run);
      break;
    }
  }
}

void TSpillMap::Place(int32_t AAnchorCol, int32_t AAnchorRow, int32_t ARows, int32_t ACols, TSpillRange ASpill) {
  Touch();
  // Comes before the size and address tests, so that a result shrunk to one cell still removes the
  // old spill. It also needs the old rectangle and value count, which the insert below would
  // overwrite.
  ClearAnchor(AAnchorCol, AAnchorRow);
  if (ARows < 1 || ACols < 1 || (ARows == 1 && ACols == 1)) return;
  if (!TCellAddress::Create(AAnchorCol, AAnchorRow).IsValid()) return;
  // Added in 64 bits, since an anchor plus a huge size could overflow 32 bits before the limit
  // applies.
  const auto endCol = static_cast<int32_t>(std::min<int64_t>(int64_t(AAnchorCol) + ACols - 1, MaxColumns));
  const auto endRow = static_cast<int32_t>(std::min<int64_t>(int64_t(AAnchorRow) + ARows - 1, MaxRows));
  const uint64_t anchorKey = KeyOf(AAnchorCol, AAnchorRow);
  ASpill.AnchorCol = AAnchorCol;
  ASpill.AnchorRow = AAnchorRow;
  ASpill.EndCol = endCol;
  ASpill.EndRow = endRow;
  CutRuns(AAnchorCol, AAnchorRow, AAnchorRow);  // an anchor is never a child, also not of an earlier spill
  // Counted before the move below, which takes the values out of ASpill.
  if (ASpill.Repeats) FBlockValues += static_cast<int64_t>(ASpill.Values.size());
  FByAnchor.insert_or_assign(anchorKey, std::move(ASpill));
  FAreas.Insert(TCellRange::Create(AAnchorCol, AAnchorRow, endCol, endRow), anchorKey);
  // The later spill owns the cells it shares with an earlier one.
  for (int32_t c = AAnchorCol; c <= endCol; ++c) {
    // The anchor's own column starts one row lower because the anchor is not its own child. A
    // spill of one row therefore has no run in that column, and the test below skips it.
    const int32_t first = c == AAnchorCol ? AAnchorRow + 1 : AAnchorRow;
    if (first > endRow) continue;
    // Frees the rows first, so the new run's key is unused and emplace cannot silently keep an
    // older run.
    CutRuns(c, first, endRow);
    FRuns.emplace(RunKey(c, first), TRun{endRow, anchorKey});
  }
}

void TSpillMap::SetSpill(int32_t AAnchorCol, int32_t AAnchorRow, int32_t ARows, int32_t ACols,
                         std::vector<TCellValue> AValues) {
  // The zero corners are placeholders; Place fills in the real rectangle once it is cut to the
  // sheet.
  Place(AAnchorCol, AAnchorRow, ARows, ACols, TSpillRange::Create(0, 0, 0, 0, std::move(AValues)));
}

void TSpillMap::SetBlock(int32_t AAnchorCol, int32_t AAnchorRow, int32_t ARows, int32_t ACols, int32_t AValueRows,
                         int32_t AValueCols, std::vector<TCellValue> AValues) {
  TSpillRange spill = TSpillRange::Create(0, 0, 0, 0, std::move(AValues));
  spill.Repeats = true;
  spill.ValueRows = AValueRows;
  spill.ValueCols = AValueCols;
  Place(AAnchorCol, AAnchorRow, ARows, ACols, std::move(spill));
}

void TSpillMap::ClearAnchor(int32_t AAnchorCol, int32_t AAnchorRow) {
  const auto it = FByAnchor.find(KeyOf(AAnchorCol, AAnchorRow));
  if (it == FByAnchor.end()) return;
  Touch();
  const TSpillRange& s = it->second;
  // Cuts the same cells that Place marked, leaving out the anchor, which may not be a child of
  // this spill.
  for (int32_t c = s.AnchorCol; c <= s.EndCol; ++c) CutRuns(c, c == s.AnchorCol ? s.AnchorRow + 1 : s.AnchorRow, s.EndRow);
  if (s.Repeats) FBlockValues -= static_cast<int64_t>(s.Values.size());
  FAreas.Erase(AAnchorCol, AAnchorRow);
  // Last, because s refers to the entry being erased.
  FByAnchor.erase(it);
}

void TSpillMap::ClearAll() noexcept {
  Touch();
  FByAnchor.clear();
  FRuns.clear();
  FAreas.Clear();
  FBlockValues = 0;
}

bool TSpillMap::TryGetValue(int32_t ACol, int32_t ARow, TCellValue& AValue) const {
  // Set before the lookups so that a failed one leaves the empty value, not the caller's old one.
  AValue = TCellValue::Empty();
  uint64_t anchor = 0;
  if (!FindChild(ACol, ARow, anchor)) return false;
  const auto spill = FByAnchor.find(anchor);
  if (spill == FByAnchor.end()) return false;
  AValue = spill->second.ValueAt(ACol, ARow);
  return true;
}

bool TSpillMap::IsSpillChild(int32_t ACol, int32_t ARow) const noexcept {
  uint64_t anchor = 0;
  return FindChild(ACol, ARow, anchor);
}

bool TSpillMap::FindAnchor(int32_t ACol, int32_t ARow, int32_t& AAnchorCol, int32_t& AAnchorRow) const noexcept {
  AAnchorCol = ACol;
  AAnchorRow = ARow;
  // The child test comes first: a cell covered by another spill reports that spill's anchor. Only
  // then is the cell tried as an anchor itself.
  if (uint64_t packed = 0; FindChild(ACol, ARow, packed)) {
    const TCellAddress anchor = TCellAddress::FromPacked(packed);
    AAnchorCol = anchor.Col;
    AAnchorRow = anchor.Row;
    return true;
  }
  return FByAnchor.count(KeyOf(ACol, ARow)) != 0;
}

bool TSpillMap::TryGetSpill(int32_t AAnchorCol, int32_t AAnchorRow, TSpillRange& ASpill) const {
  const TSpillRange* spill = FindSpill(AAnchorCol, AAnchorRow);
  ASpill = spill ? *spill : TSpillRange{};
  return spill != nullptr;
}

// The pointer refers into the map and holds until this spill is replaced or cleared; edits to
// other spills do not move it.
const TSpillRange* TSpillMap::FindSpill(int32_t AAnchorCol, int32_t AAnchorRow) const noexcept {
  if (FByAnchor.empty()) return nullptr;  // most sheets: no hashing per formula written
  const auto it = FByAnchor.find(KeyOf(AAnchorCol, AAnchorRow));
  return it != FByAnchor.end() ? &it->second : nullptr;
}

void TSpillMap::CollectMeeting(const TCellRange& AArea, std::vector<const TSpillRange*>& ASpills) const {
  if (FByAnchor.empty()) return;
  std::vector<uint64_t> keys;
  FAreas.ForEachMeeting(AArea, [&](const TCellRange&, uint64_t AKey) { keys.push_back(AKey); });
  // The index visits in no fixed order; sorted packed keys restore the order of the anchor map.
  std::sort(keys.begin(), keys.end());
  ASpills.reserve(ASpills.size() + keys.size());
  for (const uint64_t key : keys)
    if (const auto it = FByAnchor.find(key); it != FByAnchor.end()) ASpills.push_back(&it->second);
}

bool TSpillMap::AnyMeeting(const TCellRange& AArea, int32_t AExceptCol, int32_t AExceptRow) const {
  if (FByAnchor.empty()) return false;
  bool any = false;
  FAreas.ForEachMeeting(AArea, [&](const TCellRange& ARect, uint64_t) {
    if (ARect.StartCol != AExceptCol || ARect.StartRow != AExceptRow) any = true;
  });
  return any;
}

void TSpillMap::CollectNavRowsInColumn(int32_t ACol, std::vector<int32_t>& ARows) const {
  // Row 0 sorts before any real row, so this starts at the column's first run. Each run is
  // unfolded, so a block over a whole column appends one entry per row.
  for (auto it = FRuns.lower_bound(RunKey(ACol, 0)); it != FRuns.end() && static_cast<int32_t>(it->first >> 32) == ACol;
       ++it)
    for (int32_t r = static_cast<int32_t>(it->first & 0xFFFFFFFFu); r <= it->second.EndRow; ++r) ARows.push_back(r);
  std::vector<const TSpillRange*> spills;
  CollectMeeting(TCellRange::Create(ACol, 1, ACol, MaxRows), spills);
  for (const TSpillRange* spill : spills)
    if (spill->AnchorCol == ACol) ARows.push_back(spill->AnchorRow);
}

void TSpillMap::CollectNavColsInRow(int32_t ARow, std::vector<int32_t>& ACols) const {
  // The child cells of the row, column by column: those of the spills that meet the row, each
  // cell counted for the spill that owns it.
  std::vector<int32_t> children;
  FAreas.ForEachMeeting(TCellRange::Create(1, ARow, MaxColumns, ARow), [&](const TCellRange& ARect, uint64_t AKey) {
    // Where rectangles overlap, a cell turns up once for each; comparing the owner's key keeps it
    // only for the spill that shows there.
    for (int32_t c = ARect.StartCol; c <= ARect.EndCol; ++c)
      if (uint64_t anchor = 0; FindChild(c, ARow, anchor) && anchor == AKey) children.push_back(c);
  });
  std::sort(children.begin(), children.end());
  ACols.insert(ACols.end(), children.begin(), children.end());
  // Anchor keys sort by row first, so the row's anchors lie together from column 0 on.
  for (auto it = FByAnchor.lower_bound(KeyOf(0, ARow)); it != FByAnchor.end() && it->second.AnchorRow == ARow; ++it)
    ACols.push_back(it->second.AnchorCol);
}

void TSpillMap::ShiftRows(int32_t, int32_t ADelta) noexcept {
  if (ADelta != 0) ClearAll();
}

void TSpillMap::ShiftColumns(int32_t, int32_t ADelta) noexcept {
  if (ADelta != 0) ClearAll();
}

}  // namespace Quadrivon
