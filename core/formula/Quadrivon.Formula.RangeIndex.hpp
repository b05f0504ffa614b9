#pragma once
// The ranges that formulas read, each one node of the dependency graph however many cells it
// covers, and an index that answers "which ranges contain this cell". So =A2/SUM(A:A) filled
// down 100,000 rows is 100,000 edges to one node, not 10^10 edges to cells.
//
// Index: per sheet, cells are grouped in tiles of one column by TileRows rows, and the tiles of a
// column are the leaves of a binary tree: a node at level L covers 2^L tiles. A range is listed, in
// each of its columns, in the few nodes that exactly cover its span of tiles (at most two a level),
// so a range of n rows costs O(log n) entries and n formulas over growing ranges A$1:A_r cost
// n log n, not n^2. A query visits the node over the cell's tile at each level in use. A range that
// would need more than MaxEntriesPerRange entries (whole rows, wide blocks) goes to a short list that
// every query checks.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "Quadrivon.Types.hpp"

namespace Quadrivon {

class TRangeDependencyIndex {
 public:
  static constexpr int32_t TileRows = 256;
  static constexpr int64_t MaxEntriesPerRange = 512;

  struct TRangeEntry {
    int32_t Sheet = 0;
    TCellRange Range;  // normalized
  };

  // The index's own hashing and equality of ranges, for tables of ranges kept elsewhere.
  struct TKeyHash {
    std::size_t operator()(const TRangeEntry& A) const noexcept;
  };
  struct TKeyEq {
    bool operator()(const TRangeEntry& A, const TRangeEntry& B) const noexcept {
      return A.Sheet == B.Sheet && A.Range == B.Range;
    }
  };
  // The index of the range (sheet, normalized rectangle), added when new.
  uint32_t Intern(int32_t ASheet, const TCellRange& ARange);
  const TRangeEntry& Get(uint32_t AIndex) const noexcept { return FRanges[AIndex]; }
  std::size_t Count() const noexcept { return FRanges.size(); }
  // Changes whenever a range comes or the index is cleared.
  uint64_t Version() const noexcept { return FVersion; }
  // Calls AVisit for every range that contains the cell.
  template <class F>
  void ForEachContaining(int32_t ASheet, int32_t ACol, int32_t ARow, F&& AVisit) const {
    if (ACol < 1 || ARow < 1) return;
    const int64_t tile = (static_cast<int64_t>(ARow) - 1) / TileRows;
    if (tile < MaxTiles)
      for (uint32_t levels = ColumnLevels(ASheet, ACol), level = 0; levels != 0; levels >>= 1, ++level) {
        if ((levels & 1u) == 0) continue;
        const auto node = FTiles.find(TileKey(ASheet, ACol, level, static_cast<int32_t>(tile >> level)));
        if (node == FTiles.end()) continue;
        for (uint32_t index : node->second) {
          const TRangeEntry& e = FRanges[index];
          if (ARow >= e.Range.StartRow && ARow <= e.Range.EndRow) AVisit(index);
        }
      }
    for (uint32_t index : FLarge) {
      const TRangeEntry& e = FRanges[index];
      if (e.Sheet == ASheet && e.Range.Contains(ACol, ARow)) AVisit(index);
    }
  }
  void Clear() noexcept;
  std::size_t MemoryBytes() const noexcept;

 private:
  // Tiles past this row range (rows beyond 2^16 tiles) are not kept in the tree.
  static constexpr int64_t MaxTiles = int64_t{1} << 16;
  static constexpr uint32_t AllLevels = (1u << 17) - 1;  // levels 0..16
  static uint64_t TileKey(int32_t ASheet, int32_t ACol, uint32_t ALevel, int32_t ANode) noexcept {
    return (static_cast<uint64_t>(static_cast<uint32_t>(ASheet)) << 43) |
           (static_cast<uint64_t>(static_cast<uint32_t>(ACol) & 0x1FFFFFu) << 22) | (static_cast<uint64_t>(ALevel) << 17) |
           static_cast<uint64_t>(static_cast<uint32_t>(ANode) & 0x1FFFFu);
  }
  // Calls AAdd(level, node) for each node of the cover of tiles AFirst..ALast.
  template <class F>
  static void ForEachCoverNode(int32_t AFirst, int32_t ALast, F&& AAdd) {
    for (uint32_t level = 0; AFirst <= ALast; ++level) {
      if (AFirst & 1) AAdd(level, AFirst++);
      if (AFirst <= ALast && !(ALast & 1)) AAdd(level, ALast--);
      AFirst >>= 1;
      ALast = ((ALast + 1) >> 1) - 1;  // an even last tile left over ends the walk
    }
  }

  std::vector<TRangeEntry> FRanges;
  std::unordered_map<TRangeEntry, uint32_t, TKeyHash, TKeyEq> FByRange;
  std::unordered_map<uint64_t, std::vector<uint32_t>> FTiles;
  // By sheet and column: the levels of the tree that hold a node in the column, one bit a level.
  // Most dirty cells stand in columns no small range covers, and skip the lookups.
  std::vector<std::vector<uint32_t>> FColumnLevels;
  uint32_t ColumnLevels(int32_t ASheet, int32_t ACol) const noexcept {
    if (ASheet < 0) return AllLevels;  // not kept: looked up
    if (static_cast<std::size_t>(ASheet) >= FColumnLevels.size()) return 0;
    const std::vector<uint32_t>& cols = FColumnLevels[static_cast<std::size_t>(ASheet)];
    return static_cast<std::size_t>(ACol) < cols.size() ? cols[static_cast<std::size_t>(ACol)] : 0u;
  }
  std::vector<uint32_t> FLarge;
  uint64_t FVersion = 0;
};

}  // namespace Quadrivon
