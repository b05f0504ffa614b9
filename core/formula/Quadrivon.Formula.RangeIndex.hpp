#pragma once
// The ranges that formulas read, each one node of the dependency graph however many cells it
// covers, and an index that answers "which ranges contain this cell". So =A2/SUM(A:A) filled
// down 100,000 rows is 100,000 edges to one node, not 10^10 edges to cells.
//
// Index: per sheet, cells are grouped in tiles of one column by TileRows rows; a range is listed
// in every tile it touches unless that is more than MaxTilesPerRange tiles (whole columns, whole
// rows, big blocks), in which case it goes to a short list that every query checks.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "Quadrivon.Types.hpp"

namespace Quadrivon {

class TRangeDependencyIndex {
 public:
  static constexpr int32_t TileRows = 256;
  static constexpr int64_t MaxTilesPerRange = 512;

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
    if (!ColumnTiled(ASheet, ACol)) {
      // No tile in the cell's column: nothing to look up.
    } else if (auto tile = FTiles.find(TileKey(ASheet, ACol, (ARow - 1) / TileRows)); tile != FTiles.end())
      for (uint32_t index : tile->second) {
        const TRangeEntry& e = FRanges[index];
        if (ARow >= e.Range.StartRow && ARow <= e.Range.EndRow) AVisit(index);
      }
    for (uint32_t index : FLarge) {
      const TRangeEntry& e = FRanges[index];
      if (e.Sheet == ASheet && e.Range.Contains(ACol, ARow)) AVisit(index);
    }
  }
  void Clear() noexcept;
  std::size_t MemoryBytes() const noexcept;

 private:
  static uint64_t TileKey(int32_t ASheet, int32_t ACol, int32_t ATile) noexcept {
    return (static_cast<uint64_t>(static_cast<uint32_t>(ASheet)) << 40) | (static_cast<uint64_t>(ACol) << 20) |
           static_cast<uint64_t>(ATile);
  }

  std::vector<TRangeEntry> FRanges;
  std::unordered_map<TRangeEntry, uint32_t, TKeyHash, TKeyEq> FByRange;
  std::unordered_map<uint64_t, std::vector<uint32_t>> FTiles;
  // By sheet and column: whether any tile lies in the column. Most dirty cells stand in columns
  // no small range covers, and skip the tile lookup.
  std::vector<std::vector<bool>> FTiledColumns;
  bool ColumnTiled(int32_t ASheet, int32_t ACol) const noexcept {
    if (ASheet < 0) return true;  // not kept: looked up
    if (static_cast<std::size_t>(ASheet) >= FTiledColumns.size()) return false;
    const std::vector<bool>& cols = FTiledColumns[static_cast<std::size_t>(ASheet)];
    return static_cast<std::size_t>(ACol) < cols.size() && cols[static_cast<std::size_t>(ACol)];
  }
  std::vector<uint32_t> FLarge;
  uint64_t FVersion = 0;
};

}  // namespace Quadrivon
