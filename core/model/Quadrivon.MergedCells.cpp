/*
 * Keeps a sheet's merged ranges in a plain list and answers which of them covers or starts at a
 * cell. Lookups go through bucket entries sorted by key, which EnsureIndex builds on demand and
 * keeps in mutable members. Those entries hold positions in FItems, so whatever changes the list
 * must clear FIndexValid, or the next lookup would read the wrong ranges. If the index cannot be
 * built, lookups scan the list and give the same answer. Shifts and moves of rows and columns
 * rewrite the ranges through the shared structure rules.
 */
#include "Quadrivon.MergedCells.hpp"

#include <algorithm>
#include <iterator>
#include <map>

#include "Quadrivon.RowColSizing.hpp"

namespace Quadrivon {

namespace {
TMergedRange FromRange(const TCellRange& ARange) noexcept {
  return TMergedRange::Create(ARange.StartCol, ARange.StartRow, ARange.EndCol, ARange.EndRow);
}

// Bounds are inclusive, so two ranges that share only one edge row or column of cells overlap.
// Both must have their smaller bound first.
bool OverlapsMerge(const TCellRange& A, const TMergedRange& B) noexcept {
  return A.StartCol <= B.EndCol && B.StartCol <= A.EndCol && A.StartRow <= B.EndRow && B.StartRow <= A.EndRow;
}

bool SticksOut(const TCellRange& A, const TMergedRange& B) noexcept {
  return B.StartCol < A.StartCol || B.EndCol > A.EndCol || B.StartRow < A.StartRow || B.EndRow > A.EndRow;
}

// Bucket sides of the index levels as powers of two; the last level holds any int32 range in at
// most two buckets per axis.
constexpr int32_t LevelShifts[] = {3, 6, 9, 12, 15, 18, 21, 32};

// Both halves biased so that negative bucket numbers keep distinct keys.
uint64_t BucketKey(int64_t ARowBucket, int64_t AColBucket) noexcept {
  // Row and column numbers within int32 become 0 to 2^32 - 1, so neither half spills into the
  // other: -1 gives 0x7FFFFFFF and 0 gives 0x80000000.
  constexpr int64_t bias = int64_t(1) << 31;
  return (static_cast<uint64_t>(ARowBucket + bias) << 32) | static_cast<uint64_t>(AColBucket + bias);
}

uint64_t CellKey(int32_t ACol, int32_t ARow) noexcept { return BucketKey(ARow, ACol); }

// The finest level where the range spans at most two buckets on each axis. Rows 1 to 20 in one
// column touch buckets 0 to 2 at shift 3, which is too many, but only bucket 0 at shift 6, so the
// level is 1.
int32_t IndexLevelOf(const TMergedRange& M) noexcept {
  int32_t level = 0;
  for (const int32_t s : LevelShifts) {
    if ((int64_t(M.EndRow) >> s) - (int64_t(M.StartRow) >> s) <= 1 &&
        (int64_t(M.EndCol) >> s) - (int64_t(M.StartCol) >> s) <= 1)
      return level;
    ++level;
  }
  // Not reached with int32 bounds: a shift by 32 leaves only 0 or -1, which are at most one apart.
  return level - 1;
}

// The item breaks ties, so entries of one key stand in list order. The lookups rely on this to
// return the first match without reading every entry.
template <class TEntry>
void SortEntries(std::vector<TEntry>& AEntries) {
  std::sort(AEntries.begin(), AEntries.end(),
            [](const TEntry& A, const TEntry& B) { return A.Key != B.Key ? A.Key < B.Key : A.Item < B.Item; });
}

// The first entry of a key in entries sorted by key.
template <class TEntry>
typename std::vector<TEntry>::const_iterator FirstOfKey(const std::vector<TEntry>& AEntries, uint64_t AKey) noexcept {
  return std::lower_bound(AEntries.begin(), AEntries.end(), AKey,
                          [](const TEntry& E, uint64_t K) { return E.Key < K; });
}
}  // namespace

// A sweep down the rows: the kept ranges that reach the current row have disjoint columns, so
// they sit in a map by first column, and a newcomer overlaps one of them only if it overlaps its
// neighbour in that map on either side.
std::vector<TMergedRange> TMergedCellList::NonOverlapping() const {
  std::vector<int32_t> order(FItems.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int32_t>(i);
  // Sorting positions rather than ranges lets the result be given back in list order. The sort is
  // stable, so of two ranges with the same top-left cell the earlier in the list is met first and
  // stays.
  std::stable_sort(order.begin(), order.end(), [&](int32_t A, int32_t B) {
    const TMergedRange &a = FItems[static_cast<std::size_t>(A)], &b = FItems[static_cast<std::size_t>(B)];
    return a.StartRow != b.StartRow ? a.StartRow < b.StartRow : a.StartCol < b.StartCol;
  });
  std::vector<bool> kept(FItems.size(), false);
  std::map<int32_t, int32_t> active;       // first column to item, for kept ranges reaching the row
  std::multimap<int32_t, int32_t> ending;  // last row to first column, to retire them
  for (const int32_t i : order) {
    const TMergedRange& m = FItems[static_cast<std::size_t>(i)];
    // The last row is inclusive, so the test is strict: a range on rows 1 to 3 still blocks a
    // newcomer on row 3 and is retired when one starts on row 4.
    while (!ending.empty() && ending.begin()->first < m.StartRow) {
      active.erase(ending.begin()->second);
      ending.erase(ending.begin());
    }
    // With columns 2-4 and 8-9 active, a newcomer on 4-6 finds 8 as next, which is past 6, but the
    // range before it ends at 4 and so overlaps: the newcomer is left out. A range left out never
    // enters the map, so it cannot push out later ones.
    auto next = active.lower_bound(m.StartCol);
    if (next != active.end() && next->first <= m.EndCol) continue;
    if (next != active.begin() && FItems[static_cast<std::size_t>(std::prev(next)->second)].EndCol >= m.StartCol)
      continue;
    kept[static_cast<std::size_t>(i)] = true;
    active.emplace(m.StartCol, i);
    ending.emplace(m.EndRow, m.StartCol);
  }
  std::vector<TMergedRange> result;
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (kept[i]) result.push_back(FItems[i]);
  return result;
}

int32_t TMergedCellList::DropOverlapping() {
  std::vector<TMergedRange> kept = NonOverlapping();
  const int32_t dropped = Count() - static_cast<int32_t>(kept.size());
  // With nothing dropped the list is unchanged, so an index already built stays valid.
  if (dropped > 0) {
    FItems = std::move(kept);
    FIndexValid = false;
  }
  return dropped;
}

void TMergedCellList::RemoveAt(int32_t AIndex) {
  if (AIndex < 0 || AIndex >= Count()) return;
  FItems.erase(FItems.begin() + AIndex);
  FIndexValid = false;
}

TMergedRange TMergedCellList::GetItem(int32_t AIndex) const noexcept {
  return AIndex >= 0 && AIndex < Count() ? FItems[static_cast<size_t>(AIndex)] : TMergedRange{};
}

bool TMergedCellList::EnsureIndex() const noexcept {
  if (FIndexValid) return true;
  try {
    // Built in locals and swapped in only when complete, so running out of memory midway leaves
    // FIndexValid false and the caller scans instead.
    std::vector<TIndexLevel> levels(IndexLevelCount);
    std::vector<TIndexEntry> anchors;
    anchors.reserve(FItems.size());
    for (size_t i = 0; i < FItems.size(); ++i) {
      const TMergedRange& m = FItems[i];
      const auto item = static_cast<int32_t>(i);
      // Anchors are filed before the check for ranges that hold no cell, so IndexOfAnchor finds
      // the same ranges here as in its own scan.
      anchors.push_back({CellKey(m.StartCol, m.StartRow), item});
      if (m.StartCol > m.EndCol || m.StartRow > m.EndRow) continue;  // holds no cell
      const int32_t level = IndexLevelOf(m);
      const int32_t s = LevelShifts[level];
      // Files one to four entries: rows 7 to 8 and columns 1 to 3 at shift 3 give row buckets 0
      // and 1 and column bucket 0, so two entries.
      for (int64_t rb = int64_t(m.StartRow) >> s; rb <= (int64_t(m.EndRow) >> s); ++rb)
        for (int64_t cb = int64_t(m.StartCol) >> s; cb <= (int64_t(m.EndCol) >> s); ++cb)
          levels[static_cast<size_t>(level)].Entries.push_back({BucketKey(rb, cb), item});
    }
    for (TIndexLevel& level : levels) SortEntries(level.Entries);
    SortEntries(anchors);
    FLevels.swap(levels);
    FAnchors.swap(anchors);
    FIndexValid = true;
    return true;
  } catch (...) {
    return false;
  }
}

int32_t TMergedCellList::ScanContaining(int32_t ACol, int32_t ARow) const noexcept {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].Contains(ACol, ARow)) return static_cast<int32_t>(i);
  return -1;
}

// A cell lies in exactly one bucket of each level, and a range containing it has an entry for that
// bucket, so one binary search per level is enough. All levels must be asked, since a larger range
// on a coarser level may stand earlier in the list.
int32_t TMergedCellList::FindContaining(int32_t ACol, int32_t ARow) const noexcept {
  if (FItems.empty()) return -1;
  if (!EnsureIndex()) return ScanContaining(ACol, ARow);
  int32_t best = -1;
  for (size_t level = 0; level < FLevels.size(); ++level) {
    const std::vector<TIndexEntry>& entries = FLevels[level].Entries;
    if (entries.empty()) continue;
    const int32_t s = LevelShifts[level];
    const uint64_t key = BucketKey(int64_t(ARow) >> s, int64_t(ACol) >> s);
    // Entries of one bucket ascend by item, so the first hit is the level's earliest range.
    for (auto it = FirstOfKey(entries, key); it != entries.end() && it->Key == key; ++it) {
      // Items ascend, so once one is not before the best, the rest of the bucket cannot be either.
      // With best 5 and entries 2 and 7, item 2 is still tested and 7 ends the loop.
      if (best >= 0 && it->Item >= best) break;
      if (FItems[static_cast<size_t>(it->Item)].Contains(ACol, ARow)) {
        best = it->Item;
        break;
      }
    }
  }
  return best;
}

int32_t TMergedCellList::IndexOfAnchor(int32_t ACol, int32_t ARow) const noexcept {
  if (FItems.empty()) return -1;
  if (!EnsureIndex()) {
    for (size_t i = 0; i < FItems.size(); ++i)
      if (FItems[i].StartCol == ACol && FItems[i].StartRow == ARow) return static_cast<int32_t>(i);
    return -1;
  }
  const uint64_t key = CellKey(ACol, ARow);
  const auto it = FirstOfKey(FAnchors, key);
  return it != FAnchors.end() && it->Key == key ? it->Item : -1;
}

bool TMergedCellList::FindAnchor(int32_t ACol, int32_t ARow, int32_t& AAnchorCol, int32_t& AAnchorRow) const noexcept {
  const int32_t i = FindContaining(ACol, ARow);
  AAnchorCol = i >= 0 ? FItems[static_cast<size_t>(i)].StartCol : ACol;
  AAnchorRow = i >= 0 ? FItems[static_cast<size_t>(i)].StartRow : ARow;
  return i >= 0;
}

// Growing may reach a range already passed over, hence the repeated passes. From A1:B2 with C3:D4
// and then B2:C3 in the list, the first pass skips C3:D4 and grows to A1:C3, the second grows to
// A1:D4, and the third changes nothing.
TCellRange TMergedCellList::ExpandRange(const TCellRange& ARange) const noexcept {
  TCellRange r = ARange.Normalize();
  // Each pass that changes anything strictly grows r, so the passes end.
  for (bool changed = !FItems.empty(); changed;) {
    changed = false;
    for (const TMergedRange& m : FItems) {
      if (!OverlapsMerge(r, m) || !SticksOut(r, m)) continue;
      r = TCellRange::Create(std::min(r.StartCol, m.StartCol), std::min(r.StartRow, m.StartRow),
                             std::max(r.EndCol, m.EndCol), std::max(r.EndRow, m.EndRow));
      changed = true;
    }
  }
  return r;
}

void TMergedCellList::ShiftAxis(TShiftAxis AAxis, int32_t AAt, int32_t ADelta) {
  if (ADelta == 0) return;
  FIndexValid = false;
  // Runs from the end so that erasing an item does not move those still to be visited.
  for (size_t i = FItems.size(); i-- > 0;) {
    TCellRange r = FItems[i].AsRange();
    if (!ShiftRangeRule(r, AAxis, AAt, ADelta) || (r.StartCol == r.EndCol && r.StartRow == r.EndRow))
      FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(i));
    else FItems[i] = FromRange(r);
  }
}

// Ranges are replaced in place and keep their list positions, but their anchors and buckets
// change, so the index must still be rebuilt.
void TMergedCellList::MoveAxis(TShiftAxis AAxis, int32_t AStart, int32_t ACount, int32_t AFinalStart) {
  if (!IsEffectiveMove(AStart, ACount, AFinalStart)) return;
  FIndexValid = false;
  for (TMergedRange& m : FItems) m = FromRange(MoveRangeRule(m.AsRange(), AAxis, AStart, ACount, AFinalStart));
}

void TMergedCellList::ShiftRows(int32_t AStartRow, int32_t ADelta) { ShiftAxis(saRows, AStartRow, ADelta); }
void TMergedCellList::ShiftColumns(int32_t AStartCol, int32_t ADelta) { ShiftAxis(saColumns, AStartCol, ADelta); }
void TMergedCellList::MoveRows(int32_t AStartRow, int32_t ACount, int32_t AFinalStart) {
  MoveAxis(saRows, AStartRow, ACount, AFinalStart);
}
void TMergedCellList::MoveColumns(int32_t AStartCol, int32_t ACount, int32_t AFinalStart) {
  MoveAxis(saColumns, AStartCol, ACount, AFinalStart);
}

}  // namespace Quadrivon
