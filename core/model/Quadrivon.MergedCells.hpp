#pragma once
// The merged ranges of one sheet: rectangles whose top-left cell (the anchor) shows its content
// across the whole rectangle. Ranges keep their insertion order and lookups take the first match;
// ranges are not checked against each other. Point lookups go through an index that is rebuilt
// on the first lookup after a change, so painting a screen does not scan the whole list per cell.

#include <cstdint>
#include <vector>

#include "Quadrivon.Structure.hpp"
#include "Quadrivon.Types.hpp"

namespace Quadrivon {

struct TMergedRange {
  int32_t StartCol = 0;  // 1-based, inclusive
  int32_t StartRow = 0;
  int32_t EndCol = 0;
  int32_t EndRow = 0;

  // The smaller bound first on each axis.
  static constexpr TMergedRange Create(int32_t AStartCol, int32_t AStartRow, int32_t AEndCol,
                                       int32_t AEndRow) noexcept {
    const TCellRange r = TCellRange::Create(AStartCol, AStartRow, AEndCol, AEndRow).Normalize();
    return {r.StartCol, r.StartRow, r.EndCol, r.EndRow};
  }
  constexpr TCellRange AsRange() const noexcept { return TCellRange::Create(StartCol, StartRow, EndCol, EndRow); }
  constexpr bool Contains(int32_t ACol, int32_t ARow) const noexcept {
    return ACol >= StartCol && ACol <= EndCol && ARow >= StartRow && ARow <= EndRow;
  }
  constexpr TCellAddress Anchor() const noexcept { return TCellAddress::Create(StartCol, StartRow); }
  friend constexpr bool operator==(const TMergedRange&, const TMergedRange&) = default;
};

class TMergedCellList : public TObject {
 public:
  const std::vector<TMergedRange>& Items() const noexcept { return FItems; }
  void Clear() noexcept {
    FItems.clear();
    FIndexValid = false;
  }
  void Add(const TMergedRange& AMerge) {
    FItems.push_back(AMerge);
    FIndexValid = false;
  }
  void RemoveAt(int32_t AIndex);  // an index outside the list is ignored
  // The ranges that overlap no other, in list order: where two overlap, the one that starts
  // higher (then further left, then earlier in the list) stays. What every writer writes, and
  // what a reader keeps of a file's merges. O(n log n).
  std::vector<TMergedRange> NonOverlapping() const;
  // Keeps only NonOverlapping(); the number of ranges dropped.
  int32_t DropOverlapping();
  int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
  // The range at a 0-based index; an empty range (all zero) outside the list.
  TMergedRange GetItem(int32_t AIndex) const noexcept;

  // Index of the first range containing the cell, -1 when none.
  int32_t FindContaining(int32_t ACol, int32_t ARow) const noexcept;
  // True and the anchor of the first range containing the cell; false and the cell itself.
  bool FindAnchor(int32_t ACol, int32_t ARow, int32_t& AAnchorCol, int32_t& AAnchorRow) const noexcept;
  bool IsMergeAnchor(int32_t ACol, int32_t ARow) const noexcept { return IndexOfAnchor(ACol, ARow) >= 0; }
  // Index of the first range whose top-left cell is the cell, -1 when none.
  int32_t IndexOfAnchor(int32_t ACol, int32_t ARow) const noexcept;
  bool IsInsideMerge(int32_t ACol, int32_t ARow) const noexcept { return FindContaining(ACol, ARow) >= 0; }
  // The smallest range holding ARange and every merged range it touches, directly or through
  // another merged range.
  TCellRange ExpandRange(const TCellRange& ARange) const noexcept;

  // Structural changes: a range wholly deleted, or shrunk to one cell, is removed.
  void ShiftRows(int32_t AStartRow, int32_t ADelta);
  void ShiftColumns(int32_t AStartCol, int32_t ADelta);
  void MoveRows(int32_t AStartRow, int32_t ACount, int32_t AFinalStart);
  void MoveColumns(int32_t AStartCol, int32_t ACount, int32_t AFinalStart);

 private:
  void ShiftAxis(TShiftAxis AAxis, int32_t AAt, int32_t ADelta);
  void MoveAxis(TShiftAxis AAxis, int32_t AStart, int32_t ACount, int32_t AFinalStart);
  // False when the index could not be built (out of memory); lookups then scan the list.
  bool EnsureIndex() const noexcept;
  int32_t ScanContaining(int32_t ACol, int32_t ARow) const noexcept;

  // One (bucket key, item index) entry per bucket a range overlaps, sorted by key then index.
  struct TIndexEntry {
    uint64_t Key;
    int32_t Item;
  };
  // Each range is filed on the finest level whose buckets (2^Shift cells a side) it overlaps at
  // most two of per axis, so a range has at most four entries however large it is.
  static constexpr int32_t IndexLevelCount = 8;
  struct TIndexLevel {
    std::vector<TIndexEntry> Entries;
  };

  std::vector<TMergedRange> FItems;
  mutable bool FIndexValid = false;
  mutable std::vector<TIndexLevel> FLevels;
  mutable std::vector<TIndexEntry> FAnchors;  // packed top-left cell, item index; sorted
};

}  // namespace Quadrivon
