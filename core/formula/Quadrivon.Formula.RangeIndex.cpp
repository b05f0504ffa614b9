#include "Quadrivon.Formula.RangeIndex.hpp"

#include <algorithm>

namespace Quadrivon {

std::size_t TRangeDependencyIndex::TKeyHash::operator()(const TRangeEntry& A) const noexcept {
  uint64_t h = static_cast<uint32_t>(A.Sheet);
  for (int32_t v : {A.Range.StartCol, A.Range.StartRow, A.Range.EndCol, A.Range.EndRow})
    h = h * 0x100000001B3ull ^ static_cast<uint32_t>(v);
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
  const int64_t tiles = static_cast<int64_t>(lastTile - firstTile + 1) * (ARange.EndCol - ARange.StartCol + 1);
  if (tiles > MaxTilesPerRange) {
    FLarge.push_back(index);
    return index;
  }
  for (int32_t col = ARange.StartCol; col <= ARange.EndCol; ++col)
    for (int32_t tile = firstTile; tile <= lastTile; ++tile) FTiles[TileKey(ASheet, col, tile)].push_back(index);
  if (ASheet >= 0 && ARange.EndCol >= 0) {
    if (FTiledColumns.size() <= static_cast<std::size_t>(ASheet))
      FTiledColumns.resize(static_cast<std::size_t>(ASheet) + 1);
    std::vector<bool>& tiled = FTiledColumns[static_cast<std::size_t>(ASheet)];
    if (tiled.size() <= static_cast<std::size_t>(ARange.EndCol))
      tiled.resize(static_cast<std::size_t>(ARange.EndCol) + 1);
    for (int32_t col = std::max(ARange.StartCol, 0); col <= ARange.EndCol; ++col)
      tiled[static_cast<std::size_t>(col)] = true;
  }
  return index;
}

void TRangeDependencyIndex::Clear() noexcept {
  ++FVersion;
  FRanges.clear();
  FByRange.clear();
  FTiles.clear();
  FTiledColumns.clear();
  FLarge.clear();
}

std::size_t TRangeDependencyIndex::MemoryBytes() const noexcept {
  std::size_t bytes = FRanges.capacity() * sizeof(TRangeEntry) + FByRange.size() * 48 + FLarge.capacity() * 4;
  for (const auto& [key, list] : FTiles) bytes += 48 + list.capacity() * sizeof(uint32_t);
  for (const std::vector<bool>& cols : FTiledColumns) bytes += sizeof(cols) + cols.capacity() / 8;
  return bytes;
}

}  // namespace Quadrivon
