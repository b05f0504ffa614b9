/*
 * Checks how a list of merged cell ranges answers lookups, grows a selection, follows row and
 * column edits, and resolves overlaps. The tests build ranges from A1 text or numeric corners, add
 * them to a fresh list, and compare the result with ranges worked out by hand. The last test
 * instead computes its answer with a slow pairwise walk over random lists. List order matters
 * throughout, because lookups and results refer to ranges by their index.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.MergedCells.hpp"

using namespace Quadrivon;

namespace {

TMergedRange M(std::u16string_view AA1) {
  const TCellRange r = TCellRange::FromA1(AA1);
  return TMergedRange::Create(r.StartCol, r.StartRow, r.EndCol, r.EndRow);
}

TEST(MergedRange, CreateNormalizesAndAnswersContainment) {
  // Arguments go column before row. The corners arrive reversed, so columns 3 and 1 become 1..3
  // and rows 4 and 2 become 2..4, with both ends included.
  const TMergedRange r = TMergedRange::Create(3, 4, 1, 2);
  EXPECT_EQ(r.AsRange(), TCellRange::Create(1, 2, 3, 4));
  EXPECT_EQ(r.Anchor(), TCellAddress::Create(1, 2));
  EXPECT_TRUE(r.Contains(1, 2) && r.Contains(3, 4) && r.Contains(2, 3));
  EXPECT_FALSE(r.Contains(4, 4) || r.Contains(1, 1));
}

TEST(MergedCellList, LookupsTakeTheFirstMatch) {
  TMergedCellList list;
  list.Add(M(u"B2:C3"));
  list.Add(M(u"C3:E4"));  // overlaps are stored as given
  int32_t col = 0, row = 0;
  EXPECT_TRUE(list.FindAnchor(3, 3, col, row));
  EXPECT_EQ(TCellAddress::Create(col, row), TCellAddress::Create(2, 2));
  // A miss still writes the outputs: they held B2 from the previous call and now hold the queried
  // cell A1.
  EXPECT_FALSE(list.FindAnchor(1, 1, col, row));
  EXPECT_EQ(TCellAddress::Create(col, row), TCellAddress::Create(1, 1));
  EXPECT_EQ(list.FindContaining(3, 3), 0);
  EXPECT_EQ(list.FindContaining(5, 4), 1);
  EXPECT_EQ(list.FindContaining(6, 4), -1);
  EXPECT_TRUE(list.IsMergeAnchor(2, 2));
  // C3 counts as an anchor because the second range starts there, although FindAnchor resolves the
  // same cell to B2 through the first range.
  EXPECT_TRUE(list.IsMergeAnchor(3, 3));
  EXPECT_FALSE(list.IsMergeAnchor(3, 2));
  EXPECT_TRUE(list.IsInsideMerge(3, 2));
  EXPECT_FALSE(list.IsInsideMerge(1, 2));
  EXPECT_EQ(list.GetItem(5), TMergedRange{});
  // An index past the end is ignored, so the next call still finds both ranges and removes B2:C3.
  list.RemoveAt(7);
  list.RemoveAt(0);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.GetItem(0), M(u"C3:E4"));
}

TEST(MergedCellList, ExpandRangeRepeatsUntilStable) {
  TMergedCellList list;
  EXPECT_EQ(list.ExpandRange(TCellRange::Create(3, 3, 2, 2)), TCellRange::Create(2, 2, 3, 3));
  // The merges are added in the reverse of the order they are reached. From B2 the range grows to
  // B2:C3, then B2:D5 through C3, then B2:E6 through D5, so a single pass in list order would stop
  // too early.
  list.Add(M(u"D5:E6"));  // reached only through the second merge
  list.Add(M(u"C3:D5"));
  list.Add(M(u"B2:C3"));
  list.Add(M(u"H1:H9"));  // untouched
  EXPECT_EQ(list.ExpandRange(TCellRange::FromA1(u"B2")), TCellRange::FromA1(u"B2:E6"));
  EXPECT_EQ(list.ExpandRange(TCellRange::FromA1(u"A1")), TCellRange::FromA1(u"A1"));
}

TEST(MergedCellList, ShiftRemovesDeletedAndSingleCellRanges) {
  struct Case {
    const char16_t* Merge;
    TShiftAxis Axis;
    int32_t At, Delta;
    const char16_t* Expected;  // nullptr: removed
  };
  // A negative Delta deletes that many rows or columns starting at At; a positive one inserts
  // before At. Inserting 2 at row 3 moves just the end of rows 2-3, giving 2-5, while inserting at
  // row 2 moves both ends, giving 4-5.
  const Case cases[] = {
      {u"B2:C3", saRows, 3, -1, u"B2:C2"},  // still two columns wide
      {u"B2:B3", saRows, 3, -1, nullptr},   // one cell left
      {u"B2:C3", saRows, 1, -5, nullptr},   // wholly deleted
      {u"B2:C3", saRows, 3, 2, u"B2:C5"},   // widened
      {u"B2:C3", saRows, 2, 2, u"B4:C5"},   // pushed down
      {u"B2:C3", saColumns, 1, -1, u"A2:B3"}, {u"B2:C3", saColumns, 4, -3, u"B2:C3"},
      {u"B2:C3", saColumns, 2, 0, u"B2:C3"},
  };
  for (const Case& c : cases) {
    TMergedCellList list;
    list.Add(M(u"Z10:Z11"));  // far from every change, kept
    list.Add(M(c.Merge));
    if (c.Axis == saRows) list.ShiftRows(c.At, c.Delta);
    else list.ShiftColumns(c.At, c.Delta);
    const std::string label = QdvTest::U8(c.Merge) + " at " + std::to_string(c.At) + " by " + std::to_string(c.Delta);
    // The far range keeps index 0, so a surviving case range is at index 1 and a removed one
    // leaves a count of 1.
    ASSERT_EQ(list.Count(), c.Expected ? 2 : 1) << label;
    if (c.Expected) {
      EXPECT_EQ(list.GetItem(1).AsRange(), TCellRange::FromA1(c.Expected)) << label;
    }
  }
}

TEST(MergedCellList, MoveKeepsEveryRange) {
  TMergedCellList list;
  list.Add(M(u"A2:B3"));
  list.Add(M(u"A5:A6"));
  // The third argument is where the block starts after the move, not the row it is inserted
  // before.
  list.MoveRows(2, 2, 5);  // rows 2-3 now start at 5; rows 4-6 close up to 2-4
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetItem(0).AsRange(), TCellRange::FromA1(u"A5:B6"));
  EXPECT_EQ(list.GetItem(1).AsRange(), TCellRange::FromA1(u"A3:A4"));
  list.MoveColumns(1, 1, 1);  // no-op
  list.MoveColumns(1, 0, 4);  // no-op
  list.MoveColumns(1, 1, 3);
  EXPECT_EQ(list.GetItem(0).AsRange(), TCellRange::FromA1(u"A5:C6"));  // B..A became A..C
  EXPECT_EQ(list.GetItem(1).AsRange(), TCellRange::FromA1(u"C3:C4"));
}

// Against the obvious rule, pair by pair: a range stays unless it overlaps one that stays and
// starts higher, or as high and further left, or at the same cell earlier in the list.
TEST(MergedCellList, NonOverlappingMatchesTheRuleApplied) {
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    TMergedCellList list;
    const int n = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) {
      const int32_t c = 1 + static_cast<int32_t>(rng() % 12), r = 1 + static_cast<int32_t>(rng() % 12);
      list.Add(TMergedRange::Create(c, r, c + static_cast<int32_t>(rng() % 4), r + static_cast<int32_t>(rng() % 4)));
    }
    // This refers to the list's own storage, so the expected ranges are copied out before
    // DropOverlapping changes it.
    const auto& items = list.Items();
    std::vector<int> order(items.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(), [&](int A, int B) {
      return items[A].StartRow != items[B].StartRow ? items[A].StartRow < items[B].StartRow
                                                    : items[A].StartCol < items[B].StartCol;
    });
    std::vector<bool> kept(items.size(), false);
    const auto overlap = [](const TMergedRange& A, const TMergedRange& B) {
      return A.StartCol <= B.EndCol && B.StartCol <= A.EndCol && A.StartRow <= B.EndRow && B.StartRow <= A.EndRow;
    };
    for (const int i : order) {
      bool free = true;
      // A dropped range blocks nothing. With A1:B1, B1:C1 and C1:D1, the second falls to the
      // first, and the third stays because its sole overlap is with the dropped one.
      for (std::size_t j = 0; j < items.size() && free; ++j) free = !(kept[j] && overlap(items[i], items[j]));
      kept[i] = free;
    }
    // Walking by index rather than by sorted position puts the survivors back in list order, which
    // both results must match.
    std::vector<TMergedRange> expected;
    for (std::size_t i = 0; i < items.size(); ++i)
      if (kept[i]) expected.push_back(items[i]);
    ASSERT_EQ(list.NonOverlapping(), expected) << "round " << round;
    EXPECT_EQ(list.DropOverlapping(), n - static_cast<int32_t>(expected.size()));
    EXPECT_EQ(list.Items(), expected);
  }
}

}  // namespace
