#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "Quadrivon.MergedCells.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;

namespace {

// The plain scans that the list's index stands in for.
int32_t ScanContaining(const TMergedCellList& AList, int32_t ACol, int32_t ARow) {
  for (int32_t i = 0; i < AList.Count(); ++i)
    if (AList.GetItem(i).Contains(ACol, ARow)) return i;
  return -1;
}

int32_t ScanAnchor(const TMergedCellList& AList, int32_t ACol, int32_t ARow) {
  for (int32_t i = 0; i < AList.Count(); ++i)
    if (AList.GetItem(i).StartCol == ACol && AList.GetItem(i).StartRow == ARow) return i;
  return -1;
}

// Small and large ranges, overlapping ones, whole columns and rows, ranges outside the sheet and
// inverted ones written field by field (which hold no cell).
TMergedRange RandomRange(std::mt19937& ARng) {
  std::uniform_int_distribution<int> kind(0, 9), pos(1, 300), size(0, 12), far(-100, 2000000);
  const int32_t c = pos(ARng), r = pos(ARng);
  switch (kind(ARng)) {
    case 0: return TMergedRange::Create(c, 1, c + size(ARng), MaxRows);
    case 1: return TMergedRange::Create(1, r, MaxColumns, r + size(ARng));
    case 2: return TMergedRange::Create(far(ARng), far(ARng), far(ARng), far(ARng));
    case 3: return TMergedRange{c + 5, r + 5, c, r};
    case 4: return TMergedRange::Create(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    default: return TMergedRange::Create(c, r, c + size(ARng), r + size(ARng) * size(ARng));
  }
}

void ExpectSameAsScan(const TMergedCellList& AList, std::mt19937& ARng) {
  std::uniform_int_distribution<int> pos(-2, 320);
  std::vector<std::pair<int32_t, int32_t>> cells;
  for (int i = 0; i < 300; ++i) cells.push_back({pos(ARng), pos(ARng)});
  for (const TMergedRange& m : AList.Items()) {
    cells.push_back({m.StartCol, m.StartRow});
    cells.push_back({m.EndCol, m.EndRow});
    cells.push_back({m.EndCol < INT_MAX ? m.EndCol + 1 : m.EndCol, m.StartRow});
  }
  cells.push_back({INT_MIN, INT_MAX});
  cells.push_back({MaxColumns, MaxRows});
  for (const auto& [c, r] : cells) {
    ASSERT_EQ(AList.FindContaining(c, r), ScanContaining(AList, c, r)) << c << "," << r;
    ASSERT_EQ(AList.IndexOfAnchor(c, r), ScanAnchor(AList, c, r)) << c << "," << r;
    ASSERT_EQ(AList.IsMergeAnchor(c, r), ScanAnchor(AList, c, r) >= 0);
  }
}

}  // namespace

// Random edits, each followed by lookups: the index answers as the scans of the list do, first
// match included, and never goes stale after a change.
TEST(MergedCellIndex, LookupsMatchAScanOfTheListAfterEveryChange) {
  std::mt19937 rng(4242);
  std::uniform_int_distribution<int> op(0, 9), at(1, 300), delta(-20, 20);
  for (int trial = 0; trial < 20; ++trial) {
    TMergedCellList list;
    for (int step = 0; step < 60; ++step) {
      switch (op(rng)) {
        case 0: list.RemoveAt(at(rng) % (list.Count() + 1)); break;
        case 1: list.ShiftRows(at(rng), delta(rng)); break;
        case 2: list.ShiftColumns(at(rng), delta(rng)); break;
        case 3: list.MoveRows(at(rng), 1 + at(rng) % 10, at(rng)); break;
        case 4: list.MoveColumns(at(rng), 1 + at(rng) % 10, at(rng)); break;
        case 5:
          if (step % 20 == 0) list.Clear();
          break;
        default: list.Add(RandomRange(rng));
      }
      ExpectSameAsScan(list, rng);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(MergedCellIndex, MergeSpanReportsTheFirstRangeAnchoredAtTheCell) {
  TWorksheet sheet(u"S");
  sheet.MergeRange(TCellRange::Create(2, 2, 2, 2));  // a one-cell merge comes first
  sheet.MergeRange(TCellRange::Create(2, 2, 4, 5));
  sheet.MergeRange(TCellRange::Create(7, 1, 8, 1));
  int32_t cols = 0, rows = 0;
  EXPECT_FALSE(sheet.GetMergeSpan(2, 2, cols, rows));
  EXPECT_EQ(cols * rows, 1);
  EXPECT_TRUE(sheet.GetMergeSpan(7, 1, cols, rows));
  EXPECT_EQ(cols, 2);
  EXPECT_EQ(rows, 1);
  sheet.UnmergeAt(2, 2);  // removes the first range holding B2, the one-cell one
  EXPECT_TRUE(sheet.GetMergeSpan(2, 2, cols, rows));
  EXPECT_EQ(cols, 3);
  EXPECT_EQ(rows, 4);
  EXPECT_FALSE(sheet.GetMergeSpan(3, 3, cols, rows));
}
