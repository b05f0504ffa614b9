/*
 * Checks the map that remembers which cells an array result covers, which cell it starts from and
 * what each covered cell shows. Each test fills a fresh map through SetSpill or SetBlock and then
 * asks about single cells. Cells are given column first, then row, while sizes are given rows
 * first, then columns; swapping a pair still compiles. The starting cell, the anchor, is not a
 * child of its own spill. Covered cells belong to the latest spill laid over them, so the order of
 * the Set calls matters.
 */
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.Spill.hpp"
#include "Quadrivon.Strings.hpp"

using namespace Quadrivon;

namespace {

// Gives 1 to ACount in order, so an expected number also tells the position it was read from,
// counted from 1.
std::vector<TCellValue> Numbers(int ACount) {
  std::vector<TCellValue> v;
  for (int i = 1; i <= ACount; ++i) v.push_back(TCellValue::FromNumber(i));
  return v;
}

TEST(SpillMap, RecordsChildrenAndValuesRowByRow) {
  TSpillMap map;
  // Values lie row by row: C4 is in the third row and second column, so it shows value 2 * 2 + 2 =
  // 6, and B3 shows 1 * 2 + 1 = 3.
  map.SetSpill(2, 2, 3, 2, Numbers(6));  // B2:C4
  TCellValue v;
  EXPECT_TRUE(map.TryGetValue(3, 4, v));
  EXPECT_EQ(v, TCellValue::FromNumber(6));
  EXPECT_TRUE(map.TryGetValue(2, 3, v));
  EXPECT_EQ(v, TCellValue::FromNumber(3));
  EXPECT_FALSE(map.TryGetValue(2, 2, v));  // the anchor shows its own result
  // v still held 3 from the call before, so a failed lookup has to empty its output.
  EXPECT_TRUE(v.IsEmpty());
  EXPECT_FALSE(map.TryGetValue(4, 4, v));
  EXPECT_TRUE(map.IsSpillChild(3, 2));
  EXPECT_FALSE(map.IsSpillChild(2, 2));
  int32_t col = 0, row = 0;
  EXPECT_TRUE(map.FindAnchor(3, 4, col, row));
  EXPECT_EQ(TCellAddress::Create(col, row), TCellAddress::Create(2, 2));
  EXPECT_TRUE(map.FindAnchor(2, 2, col, row));
  EXPECT_EQ(TCellAddress::Create(col, row), TCellAddress::Create(2, 2));
  // When no spill covers the cell, the outputs get the cell that was asked about instead of
  // keeping B2.
  EXPECT_FALSE(map.FindAnchor(9, 9, col, row));
  EXPECT_EQ(TCellAddress::Create(col, row), TCellAddress::Create(9, 9));
  TSpillRange spill;
  ASSERT_TRUE(map.TryGetSpill(2, 2, spill));
  EXPECT_EQ(spill.AsRange(), TCellRange::FromA1(u"B2:C4"));
  EXPECT_EQ(spill.RowCount(), 3);
  EXPECT_EQ(spill.ColCount(), 2);
  // C3 is covered, but a spill is found by its anchor only.
  EXPECT_FALSE(map.TryGetSpill(3, 3, spill));
}

TEST(SpillMap, ShortValuesGiveEmptyCells) {
  TSpillMap map;
  // Two values fill just the first row of the 2 by 2 area. A2 is still covered, so the lookup
  // succeeds with an empty value that replaces the 9.
  map.SetSpill(1, 1, 2, 2, Numbers(2));
  TCellValue v = TCellValue::FromNumber(9);
  EXPECT_TRUE(map.TryGetValue(1, 2, v));
  EXPECT_TRUE(v.IsEmpty());
  const TSpillRange* spill = map.FindSpill(1, 1);
  ASSERT_NE(spill, nullptr);
  EXPECT_TRUE(spill->ValueAt(5, 5).IsEmpty());
}

TEST(SpillMap, SizesThatOnlyClear) {
  // None of these sizes leaves a child cell, so the second SetSpill drops the earlier 2 by 2 spill
  // and records nothing in its place.
  const std::pair<int32_t, int32_t> sizes[] = {{1, 1}, {0, 3}, {3, 0}, {-2, 4}};
  for (const auto& [rows, cols] : sizes) {
    TSpillMap map;
    map.SetSpill(1, 1, 2, 2, Numbers(4));
    map.SetSpill(1, 1, rows, cols, Numbers(4));
    EXPECT_FALSE(map.IsSpillChild(2, 2)) << rows << "x" << cols;
    EXPECT_EQ(map.FindSpill(1, 1), nullptr) << rows << "x" << cols;
  }
}

TEST(SpillMap, ClearAnchorForgetsEveryCoveredCell) {
  TSpillMap map;
  map.SetSpill(1, 1, 3, 3, Numbers(9));
  map.SetSpill(3, 3, 2, 2, Numbers(4));  // the later spill owns C3
  int32_t col = 0, row = 0;
  ASSERT_TRUE(map.FindAnchor(3, 3, col, row));
  EXPECT_EQ(TCellAddress::Create(col, row), TCellAddress::Create(3, 3));
  map.ClearAnchor(1, 1);
  // C3 is no child either, because it anchors the later spill. D4 lies only in that spill and must
  // survive the clearing of A1.
  for (int32_t r = 1; r <= 3; ++r)
    for (int32_t c = 1; c <= 3; ++c) EXPECT_FALSE(map.IsSpillChild(c, r)) << c << "," << r;
  EXPECT_TRUE(map.IsSpillChild(4, 4));
  map.ClearAnchor(7, 7);  // nothing anchored there
  EXPECT_EQ(map.SpillCount(), 1);
}

TEST(SpillMap, NavigationListsAndShifts) {
  TSpillMap map;
  map.SetSpill(2, 5, 3, 1, Numbers(3));  // B5:B7
  map.SetSpill(1, 2, 1, 3, Numbers(3));  // A2:C2
  std::vector<int32_t> rows{99};
  // Results are appended behind what the list already holds, unsorted: covered cells first (B2,
  // B6, B7), then anchors (B5).
  map.CollectNavRowsInColumn(2, rows);
  EXPECT_EQ(rows, (std::vector<int32_t>{99, 2, 6, 7, 5}));
  std::vector<int32_t> cols;
  map.CollectNavColsInRow(2, cols);
  EXPECT_EQ(cols, (std::vector<int32_t>{2, 3, 1}));
  map.ShiftColumns(500, 0);
  EXPECT_EQ(map.SpillCount(), 2);
  map.ShiftRows(1000, 1);  // far away, still clears everything
  EXPECT_EQ(map.SpillCount(), 0);
  EXPECT_FALSE(map.IsSpillChild(2, 6));
}

TEST(SpillMap, RectangleStopsAtTheSheetEdge) {
  TSpillMap map;
  // Adding INT32_MAX to the start would overflow 32 bits. The area is cut to the last row and last
  // two columns, which the two values fill exactly.
  map.SetSpill(MaxColumns - 1, MaxRows, INT32_MAX, INT32_MAX, Numbers(2));
  const TSpillRange* spill = map.FindSpill(MaxColumns - 1, MaxRows);
  ASSERT_NE(spill, nullptr);
  EXPECT_EQ(spill->EndCol, MaxColumns);
  EXPECT_EQ(spill->EndRow, MaxRows);
  EXPECT_TRUE(map.IsSpillChild(MaxColumns, MaxRows));
  map.SetSpill(0, 5, 2, 2, Numbers(4));  // no such cell
  EXPECT_EQ(map.SpillCount(), 1);
}

// A legacy block holds its result once: a single value fills it, a single row repeats down and a
// single column across it, a cell beyond a smaller result shows #N/A; over the whole sheet too.
TEST(SpillMap, BlocksHoldTheirResultOnce) {
  // ValueRows and ValueCols are the size of the result, not of the block. With one row of two
  // values, column 2 shows 2 in the very last row, while column 3 has no value to repeat and shows
  // #N/A.
  struct TCase {
    const char* Name;
    int32_t ValueRows, ValueCols;
    std::vector<std::pair<TCellAddress, TCellValue>> Shown;
  };
  const TCellValue na = TCellValue::FromError(ceNA);
  const TCase cases[] = {
      {"one value", 1, 1, {{TCellAddress::Create(MaxColumns, MaxRows), TCellValue::FromNumber(1)}}},
      {"one row", 1, 2,
       {{TCellAddress::Create(2, MaxRows), TCellValue::FromNumber(2)}, {TCellAddress::Create(3, 7), na}}},
      {"one column", 2, 1,
       {{TCellAddress::Create(MaxColumns, 2), TCellValue::FromNumber(2)}, {TCellAddress::Create(5, 3), na}}},
      {"two by two", 2, 2,
       {{TCellAddress::Create(2, 2), TCellValue::FromNumber(4)}, {TCellAddress::Create(1, 3), na},
        {TCellAddress::Create(3, 1), na}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSpillMap map;
    map.SetBlock(1, 1, MaxRows, MaxColumns, c.ValueRows, c.ValueCols, Numbers(c.ValueRows * c.ValueCols));
    for (const auto& [at, shown] : c.Shown) {
      TCellValue v;
      EXPECT_TRUE(map.TryGetValue(at.Col, at.Row, v)) << Utf16ToUtf8(at.ToA1());
      EXPECT_EQ(v, shown) << Utf16ToUtf8(at.ToA1());
    }
    EXPECT_FALSE(map.IsSpillChild(1, 1));
    map.ClearAnchor(1, 1);
    EXPECT_FALSE(map.IsSpillChild(MaxColumns, MaxRows));
    EXPECT_EQ(map.SpillCount(), 0);
  }
}

// A later spill takes the cells it shares with an earlier one out of that one's runs, which keep
// the cells above, below and beside them.
TEST(SpillMap, ALaterSpillCutsTheRunsOfAnEarlierOne) {
  TSpillMap map;
  map.SetBlock(1, 1, 100, 3, 1, 1, Numbers(1));  // A1:C100
  map.SetSpill(2, 40, 3, 1, Numbers(3));          // B40:B42
  int32_t col = 0, row = 0;
  for (const auto& [c, r, anchor] : {std::tuple{2, 39, TCellAddress::Create(1, 1)}, {2, 40, TCellAddress::Create(2, 40)},
                                     {2, 41, TCellAddress::Create(2, 40)}, {2, 43, TCellAddress::Create(1, 1)},
                                     {3, 41, TCellAddress::Create(1, 1)}}) {
    ASSERT_TRUE(map.FindAnchor(c, r, col, row)) << c << "," << r;
    EXPECT_EQ(TCellAddress::Create(col, row), anchor) << c << "," << r;
  }
  // Clearing the later spill does not hand B40:B42 back to the block: B41 becomes uncovered, while
  // B39 and B43 stay children of A1.
  map.ClearAnchor(2, 40);
  EXPECT_FALSE(map.IsSpillChild(2, 41));
  EXPECT_TRUE(map.IsSpillChild(2, 43));
  EXPECT_TRUE(map.IsSpillChild(2, 39));
}

}  // namespace
