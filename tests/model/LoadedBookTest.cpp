// What every reader does to a workbook it has just read: overlapping legacy blocks are settled as
// a brute-force walk settles them, and the messages of one kind are grouped.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "Quadrivon.LoadedBook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;

namespace LoadedBookTestFile {

// Random blocks on a small sheet, settled, against the walk that keeps a block when no block kept
// before it (in row order of their cells) overlaps it.
TEST(LoadedBook, OverlappingBlocksAreSettledAsABruteForceWalkSettlesThem) {
  std::mt19937 rng(81);
  for (int round = 0; round < 200; ++round) {
    TWorkbook book;
    TWorksheet& sheet = *book.GetSheet(0);
    std::uniform_int_distribution<int32_t> at(1, 30), size(1, 12);
    for (int b = 0; b < 40; ++b) {
      TCell cell = TCell::CreateEmpty();
      cell.Value = TCellValue::FromFormula(u"=1");
      cell.ArrayArea = {size(rng), size(rng)};
      sheet.SetCell(TCellAddress::Create(at(rng), at(rng)), cell);
    }
    std::vector<TCellRange> kept;
    std::set<uint64_t> expected;
    for (const auto& [key, area] : sheet.Cells().ArrayBlocks()) {
      const TCellAddress a = TCellAddress::FromPacked(key);
      const TCellRange block = area.At(a.Col, a.Row);
      bool overlaps = false;
      for (const TCellRange& k : kept) overlaps = overlaps || k.Intersects(block);
      if (overlaps) continue;
      kept.push_back(block);
      expected.insert(key);
    }
    std::vector<std::string> messages;
    SettleLoadedArrayBlocks(book, &messages);
    std::set<uint64_t> settled;
    for (const auto& [key, area] : sheet.Cells().ArrayBlocks()) settled.insert(key);
    ASSERT_EQ(settled, expected) << "round " << round;
  }
}

}  // namespace LoadedBookTestFile
