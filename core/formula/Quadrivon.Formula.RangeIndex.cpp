/*
 * Gives each distinct sheet and rectangle a stable number and files that number where a query for
 * one cell will look. Intern appends the range, then lists it under tree nodes in each of its
 * columns, or in FLarge when the tree does not suit it. ForEachContaining reads the same tables,
 * so all of them must change together.
 */
#include "Quadrivon.Formula.RangeIndex.hpp"

#include <algorithm>

namespace Quadrivon {

std::size_t TRangeDependencyIndex::TKeyHash::operator()(const TRangeEntry& A) const noexcept {
  uint64_t h = static_cast<uint32_t>(A.Sheet);
  for (int32_t v : {A.Range.StartCol, A.Range.StartRow, A.Range.EndCol, A.Range.EndRow})
    h = h * 0x100000001B3ull ^ static_cast<uint32_t>(v);
  // Folds high bits into the low ones, which pick the bucket in tables sized by powers of two.
  return static_cast<std::size_t>(h ^ (h >> 29));
}

uint32_t TRangeDependencyIndex::Intern(int32_t ASheet, const TCellRange& ARange) {
  const TRangeEntry key{ASheet, ARange};
  auto found = FByRange.find(key);
  if (found != FByRange.end()) return found->second;
  ++FVersion;
  const uint32_t index = static_cast<uint32_t>(FRanges.size());
  FRanges.push_back(key);
  FByRange.emplace(key, index);
  const int32_t firstTile = (ARange.StartRow - 1) / TileRows;
  const int32_t lastTile = (ARange.EndRow - 1) / TileRows;
  int64_t nodes = 0;
  // Rows 1 to 600 give tiles 0 to 2, covered by two nodes: tile 2 at level 0 and node 0 at level
  // 1.
  if (firstTile >= 0 && lastTile < MaxTiles) ForEachCoverNode(firstTile, lastTile, [&](uint32_t, int32_t) { ++nodes; });
  const int64_t entries = nodes * (static_cast<int64_t>(ARange.EndCol) - ARange.StartCol + 1);
  // A span outside the tree leaves nodes at 0. With two nodes a column, 256 columns make 512
  // entries and still fit; 257 do not.
  if (nodes == 0 || entries > MaxEntriesPerRange || ARange.StartCol < 0) {
    FLarge.push_back(index);
    return index;
  }
  uint32_t levels = 0;
  for (int32_t col = ARange.StartCol; col <= ARange.EndCol; ++col)
    ForEachCoverNode(firstTile, lastTile, [&](uint32_t ALevel, int32_t ANode) {
      FTiles[TileKey(ASheet, col, ALevel, ANode)].push_back(index);
      levels |= 1u << ALevel;
    });
  // Negative sheets get no mask, since ColumnLevels reports all levels for them.
  if (ASheet >= 0) {
    if (FColumnLevels.size() <= static_cast<std::size_t>(ASheet))
      FColumnLevels.resize(static_cast<std::size_t>(ASheet) + 1);
    std::vector<uint32_t>& cols = FColumnLevels[static_cast<std::size_t>(ASheet)];
    if (cols.size() <= static_cast<std::size_t>(ARange.EndCol)) cols.resize(static_cast<std::size_t>(ARange.EndCol) + 1);
    // Queries skip levels whose bit is clear, so bits are added to those of earlier ranges.
    for (int32_t col = ARange.StartCol; col <= ARange.EndCol; ++col) cols[static_cast<std::size_t>(col)] |= levels;
  }
  return index;
}

void TRangeDependencyIndex::Clear() noexcept {
  // The version rises rather than restarting, though range numbers begin again at 0.
  ++FVersion;
  FRanges.clear();
  FByRange.clear();
  FTiles.clear();
  FColumnLevels.clear();
  FLarge.clear();
}

// An estimate: hash entries count as a flat 48 bytes, without bucket arrays.
std::size_t TRangeDependencyIndex::MemoryBytes() const noexcept {
  std::size_t bytes = FRanges.capacity() * sizeof(TRangeEntry) + FByRange.size() * 48 + FLarge.capacity() * 4;
  for (const auto& [key, list] : FTiles) bytes += 48 + list.capacity() * sizeof(uint32_t);
  for (const std::vector<uint32_t>& cols : FColumnLevels) bytes += sizeof(cols) + cols.capacity() * sizeof(uint32_t);
  return bytes;
}

}  // namespace Quadrivon
