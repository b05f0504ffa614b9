/*
 * Checks how row heights in points and column widths in characters become pixels, how those pixels
 * add up to offsets, and how an offset is turned back into a row or column. Tests set sizes,
 * hidden flags, outline levels or format runs on one TRowColSizing and query it, often changing it
 * again between queries, so the order of calls within a test matters. Further tests cover groups
 * folded through a summary row or column, and the free rules that renumber indexes, ranges and map
 * keys on insert, delete and move. At 96 DPI a default row is 20 pixels and a default column 64.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <random>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.RowColSizing.hpp"

using namespace Quadrivon;

namespace {

// ---- Pixel conversions ----

TEST(RowColSizingPixels, WidthsAndHeightsAtEachDpi) {
  struct Case {
    double MaxDigit, WidthChars;
    int32_t Dpi, WidthPx;
  };
  // The expected widths fit whole digit pixels plus 5 of padding, scaled from 96 DPI: 8.43 * 7 =
  // 59.01 gives 59 + 5 = 64, and 64 * 120 / 96 = 80. A width of 0 leaves the padding, 5 pixels or
  // 6 at 120 DPI. Results stay between 1 and INT32_MAX, whatever the width.
  const Case cases[] = {
      {7, 8.43, 96, 64}, {7, 8.43, 120, 80}, {7, 8.43, 144, 96},        {7, 8.43, 192, 128},
      {7, 0, 96, 5},     {7, 0, 120, 6},     {0.5, 8.43, 96, 64},  // below 1 counts as 7
      {8, 8.43, 96, 72}, {7, -100, 96, 1},   {7, 1e300, 96, INT32_MAX},
  };
  for (const Case& c : cases) {
    TRowColSizing s;
    s.SetMaxDigitWidth(c.MaxDigit);
    EXPECT_EQ(s.ColWidthToPixels(c.WidthChars, c.Dpi), c.WidthPx) << c.MaxDigit << " " << c.WidthChars << " @" << c.Dpi;
  }
  struct HCase {
    double Pt;
    int32_t Dpi, Px;
  };
  // Points are 1/72 inch, so 15 pt at 96 DPI is 15 * 96 / 72 = 20 pixels. The two halves show the
  // rounding to even: 20.5 goes down to 20, while 16.125 pt is 21.5 and goes up to 22. Zero or
  // negative heights and a DPI of 0 still give 1 pixel.
  const HCase heights[] = {{15, 96, 20},    {15, 120, 25},    {15, 144, 30},
                           {15, 192, 40},   {0, 96, 1},       {15.375, 96, 20} /* 20.5 goes to the even 20 */,
                           {12.75, 96, 17}, {16.125, 96, 22}, {15, 0, 1},
                           {-3, 96, 1}};
  for (const HCase& h : heights)
    EXPECT_EQ(TRowColSizing::RowHeightToPixels(h.Pt, h.Dpi), h.Px) << h.Pt << " @" << h.Dpi;
}

TEST(RowColSizingPixels, HiddenIsZeroAndCustomWins) {
  TRowColSizing s;
  // A width of 0 characters is not the same as hidden: column 2 still measures its 5 pixels of
  // padding, while hidden column 3 measures 0.
  s.SetColWidthChars(2, 0);
  s.SetColHidden(3, true);
  s.SetRowHeightPt(4, 30);
  s.SetRowHidden(5, true);
  EXPECT_EQ(s.GetColWidthPixels(1, 96), 64);
  EXPECT_EQ(s.GetColWidthPixels(2, 96), 5);
  EXPECT_EQ(s.GetColWidthPixels(3, 96), 0);
  EXPECT_EQ(s.GetRowHeightPixels(4, 96), 40);
  EXPECT_EQ(s.GetRowHeightPixels(5, 96), 0);
  // Hiding is a flag beside the size, so showing the column brings back its default 64 pixels
  // without setting a width again.
  s.SetColHidden(3, false);
  EXPECT_EQ(s.GetColWidthPixels(3, 96), 64);
}

TEST(RowColSizingHeights, AutomaticHeightsYieldToCustomOnes) {
  TRowColSizing s;
  s.SetAutoRowHeightPt(2, 15.005);  // not above default + 0.01
  EXPECT_DOUBLE_EQ(s.GetRowHeightPt(2), 15.0);
  // Rows 1 and 2 at 20 pixels each. The sum is asked again after each change below, so an offset
  // kept from an earlier query would show: 20 + 40 = 60 with the automatic 30 pt, then 20 + 16 =
  // 36 with the custom 12 pt.
  EXPECT_EQ(s.GetCumulativeRowHeightBefore(3, 96), 40);
  s.SetAutoRowHeightPt(2, 30);
  EXPECT_DOUBLE_EQ(s.GetRowHeightPt(2), 30);
  EXPECT_FALSE(s.HasCustomRowHeight(2));
  EXPECT_EQ(s.GetCumulativeRowHeightBefore(3, 96), 60);
  s.SetRowHeightPt(2, 12);  // drops the automatic height for good
  EXPECT_DOUBLE_EQ(s.GetRowHeightPt(2), 12);
  EXPECT_EQ(s.GetCumulativeRowHeightBefore(3, 96), 36);
  // 15.02 lies above the threshold of 15.01, so this height is kept, unlike the 15.005 given to
  // row 2 at the start.
  s.SetAutoRowHeightPt(3, 15.02);
  EXPECT_DOUBLE_EQ(s.GetRowHeightPt(3), 15.02);
  s.ClearAutoRowHeight(3);
  EXPECT_DOUBLE_EQ(s.GetRowHeightPt(3), 15.0);
  // Row 3 had an automatic height and row 2 a custom one, yet RowHeights holds row 2 alone:
  // automatic heights do not appear among the custom ones.
  EXPECT_TRUE(s.RowHeights().count(2) == 1 && s.RowHeights().size() == 1);
}

// ---- Offsets and offset searches ----

// Row formats are runs: a format given in order is joined to the run before it, one given over
// other rows cuts them, style 0 clears, and the runs stay ascending and disjoint.
TEST(RowColSizingFormats, RowFormatRunsJoinCutAndClear) {
  struct Step {
    int32_t First, Last, Style;
    std::vector<TRowFormatRun> Runs;
  };
  // Runs lists the whole expected state after the step, not just the change, so a step cannot be
  // moved or removed without working out the later ones again.
  const Step steps[] = {
      {2, 2, 5, {{2, 2, 5}}},
      {3, 3, 5, {{2, 3, 5}}},                        // joined
      {5, 9, 6, {{2, 3, 5}, {5, 9, 6}}},             // a gap stays a gap
      {4, 4, 5, {{2, 4, 5}, {5, 9, 6}}},             // out of order: joined with its neighbour
      {7, 7, 0, {{2, 4, 5}, {5, 6, 6}, {8, 9, 6}}},  // cleared in the middle
      {1, 8, 7, {{1, 8, 7}, {9, 9, 6}}},             // over several runs
      {9, 3, 4, {{1, 8, 7}, {9, 9, 6}}},             // reversed: nothing
      {1, MaxRows, 0, {}},
  };
  // One object goes through all the steps; a new one for each step would leave nothing to join,
  // cut or clear.
  TRowColSizing z;
  for (const Step& s : steps) {
    z.SetRowFormat(s.First, s.Last, s.Style);
    EXPECT_EQ(z.RowFormats(), s.Runs) << s.First << ".." << s.Last << " " << s.Style;
  }
  // The last step left no runs, so rows 3 and 4 are the only formatted ones and row 2, just before
  // the run, reads as style 0.
  z.SetRowFormat(3, 4, 2);
  EXPECT_EQ(z.GetRowStyle(2), 0);
  EXPECT_EQ(z.GetRowStyle(4), 2);
  EXPECT_TRUE(z.ColumnFormats().empty());
  z.Clear();
  EXPECT_TRUE(z.RowFormats().empty());
}

TEST(RowColSizingOffsets, HiddenRowsShareTheTopEdge) {
  TRowColSizing s;
  EXPECT_EQ(s.GetCumulativeRowHeightBefore(1, 96), 0);
  EXPECT_EQ(s.FindRowAtOffset(0, 96), 1);
  // Row 2 covers offsets 20 to 39, so 39 is its last pixel and 40 would already belong to row 3.
  EXPECT_EQ(s.FindRowAtOffset(39, 96), 2);
  // The whole sheet at default sizes is shorter than INT32_MAX pixels; an offset beyond its end
  // gives the last row or column instead of an index outside the sheet.
  EXPECT_EQ(s.FindRowAtOffset(INT32_MAX, 96), MaxRows);
  EXPECT_EQ(s.FindColAtOffset(INT32_MAX, 96), MaxColumns);
  EXPECT_EQ(s.GetCumulativeColWidthBefore(3, 96), 128);
  s.SetRowHidden(3, true);
  EXPECT_EQ(s.GetCumulativeRowHeightBefore(5, 96), 60);
  // With row 3 hidden, rows 3 and 4 both start at 40. The search must give the later one, which is
  // the row that is really seen at 45.
  EXPECT_EQ(s.FindRowAtOffset(45, 96), 4);
  s.SetColHidden(1, true);
  // Column 1 is hidden and has no width, so columns 1 and 2 both start at 0 and offset 10 lies in
  // column 2.
  EXPECT_EQ(s.FindColAtOffset(10, 96), 2);
  EXPECT_EQ(s.GetCumulativeColWidthBefore(3, 96), 64);
}

TEST(RowColSizingOffsets, FollowChangesOfDefaultsAndDigitWidth) {
  TRowColSizing s;
  s.SetRowHeightPt(2, 30);
  s.SetColWidthChars(2, 10);
  // Nine rows lie before row 10: eight default ones at 20 pixels and row 2 at 30 pt, which is 40.
  EXPECT_EQ(s.GetCumulativeRowHeightBefore(10, 96), 8 * 20 + 40);
  EXPECT_EQ(s.GetCumulativeColWidthBefore(3, 96), 64 + 75);
  // The sums were already asked for above, so a change of default must reach them too. All nine
  // rows now measure 40, and row 2 keeps the same height through its own setting.
  s.SetDefaultRowHeight(30);
  EXPECT_EQ(s.GetCumulativeRowHeightBefore(10, 96), 9 * 40);
  s.SetMaxDigitWidth(8);
  // A digit width of 8 changes default and custom columns alike: 67 + 5 = 72 for column 1 and 10 *
  // 8 + 5 = 85 for column 2.
  EXPECT_EQ(s.GetCumulativeColWidthBefore(3, 96), 72 + 85);
  s.SetDefaultColWidth(1);
  EXPECT_EQ(s.GetCumulativeColWidthBefore(3, 96), 13 + 85);
  s.Clear();  // keeps the defaults
  // Both columns are now 1 * 8 + 5 = 13 wide. Column 2 has lost its custom width, but the default
  // width of 1 and the digit width of 8 are still in force.
  EXPECT_EQ(s.GetCumulativeColWidthBefore(3, 96), 26);
  EXPECT_EQ(s.GetCumulativeRowHeightBefore(10, 96), 9 * 40);
}

template <class FTop>
int32_t ReferenceFind(int32_t AOffset, int32_t AMax, FTop ATop) {
  // Offsets below 1 give index 1 even when it is hidden. Without this line, offset 0 with row 1
  // hidden would run on to row 2, which starts at 0 as well.
  if (AOffset < 1) return 1;
  int32_t found = 1;
  // Walks up while the edge is not beyond the offset and keeps the last index passed, so among
  // hidden neighbours sharing an edge the last one wins. Stopping at the first greater edge is
  // correct because sizes are not negative and the edges do not go down.
  for (int32_t i = 1; i <= AMax && ATop(i) <= AOffset; ++i) found = i;
  return found;
}

// Random sizes, hidden flags, defaults and DPIs on a short stretch of rows and columns, changed
// between queries so that stale prefix sums would show.
TEST(RowColSizingOffsets, PropertyEqualsBruteForce) {
  // The fixed seed repeats the same changes on each run with a given standard library, so a
  // failure can be reproduced.
  std::mt19937 rng(20240611);
  const int32_t dpis[] = {72, 96, 120, 144, 192, 300};
  constexpr int32_t Span = 120;
  for (int round = 0; round < 60; ++round) {
    TRowColSizing s;
    // Indexes start at -2, so the setters are also called with rows and columns that do not exist.
    // dpiPick must cover exactly the positions in dpis and has to follow when that list changes.
    std::uniform_int_distribution<int> pick(0, 9), index(-2, Span), dpiPick(0, 5);
    // Both ranges reach below zero, so negative heights and widths are among the inputs.
    std::uniform_real_distribution<double> pt(-2, 60), chars(-1, 30);
    if (pick(rng) < 3) s.SetDefaultRowHeight(pt(rng));
    if (pick(rng) < 3) s.SetDefaultColWidth(chars(rng));
    if (pick(rng) < 3) s.SetMaxDigitWidth(pick(rng));
    for (int step = 0; step < 40; ++step) {
      switch (pick(rng)) {
        case 0:
        case 1: s.SetRowHeightPt(index(rng), pt(rng)); break;
        case 2: s.SetAutoRowHeightPt(index(rng), pt(rng)); break;
        case 3: s.SetRowHidden(index(rng), pick(rng) < 7); break;
        case 4:
        case 5: s.SetColWidthChars(index(rng), chars(rng)); break;
        case 6: s.SetColHidden(index(rng), pick(rng) < 7); break;
        // The delta runs from -5 to 4: deletions, no change and insertions all occur.
        case 7: s.ShiftRows(index(rng), pick(rng) - 5); break;
        case 8: s.MoveColumns(std::max(1, index(rng)), pick(rng), std::max(1, index(rng))); break;
        default: s.ClearAutoRowHeight(index(rng)); break;
      }
      // The DPI is drawn anew after each change, so sums built for one DPI must not answer a query
      // made at another.
      const int32_t dpi = dpis[dpiPick(rng)];
      // Index i: the edge of i + 1, the sizes before it added one by one.
      std::vector<int64_t> rowTops(Span + 3), colLefts(Span + 3);
      for (int32_t i = 1; i < Span + 3; ++i) {
        rowTops[i] = rowTops[i - 1] + s.GetRowHeightPixels(i, dpi);
        colLefts[i] = colLefts[i - 1] + s.GetColWidthPixels(i, dpi);
      }
      // The stride of 1 to 10 makes the queries jump over different rows each time instead of
      // asking for every edge in order. Indexes -1 to 1 expect 0, and the clamp keeps the lookup
      // inside the vectors for them.
      for (int32_t i = -1; i <= Span + 3; i += 1 + pick(rng)) {
        const size_t at = static_cast<size_t>(std::clamp(i - 1, 0, Span + 2));
        ASSERT_EQ(s.GetCumulativeRowHeightBefore(i, dpi), i <= 1 ? 0 : rowTops[at]) << "row " << i << " @" << dpi;
        ASSERT_EQ(s.GetCumulativeColWidthBefore(i, dpi), i <= 1 ? 0 : colLefts[at]) << "col " << i << " @" << dpi;
      }
      const auto rowTop = [&](int32_t r) { return rowTops[static_cast<size_t>(r - 1)]; };
      const auto colLeft = [&](int32_t c) { return colLefts[static_cast<size_t>(c - 1)]; };
      for (int q = 0; q < 10; ++q) {
        // Offsets run from just before the sheet to the last edge that was added up; beyond it the
        // brute-force side has no edges to compare with.
        const auto offR = static_cast<int32_t>(std::uniform_int_distribution<int64_t>(-5, rowTops.back())(rng));
        const auto offC = static_cast<int32_t>(std::uniform_int_distribution<int64_t>(-5, colLefts.back())(rng));
        ASSERT_EQ(s.FindRowAtOffset(offR, dpi), ReferenceFind(offR, Span + 3, rowTop)) << offR << " @" << dpi;
        ASSERT_EQ(s.FindColAtOffset(offC, dpi), ReferenceFind(offC, Span + 3, colLeft)) << offC << " @" << dpi;
      }
    }
  }
}

// More changes between two queries than are patched in one pass.
TEST(RowColSizingOffsets, ManyChangesBetweenQueries) {
  TRowColSizing s;
  s.SetRowHeightPt(1, 30);
  // This query has the sums worked out before the long row of changes starts, so the changes have
  // to be carried into sums that already exist.
  ASSERT_EQ(s.GetCumulativeRowHeightBefore(3, 96), 60);
  int64_t expected = 0;
  for (int32_t r = 1; r <= 6000; ++r) {
    s.SetRowHeightPt(r, r % 7 + 10);
    expected += TRowColSizing::RowHeightToPixels(r % 7 + 10, 96);
  }
  EXPECT_EQ(s.GetCumulativeRowHeightBefore(6001, 96), expected);
  s.SetRowHidden(6000, true);
  s.SetColHidden(2, true);
  // Row 6000 is 11 pt high, since 6000 % 7 is 1, and 11 pt is 15 pixels, so hiding it takes 15 off
  // the sum. Hiding column 2 must leave the row sums alone.
  EXPECT_EQ(s.GetCumulativeRowHeightBefore(6001, 96), expected - TRowColSizing::RowHeightToPixels(6000 % 7 + 10, 96));
  // Row 6001 now starts 15 pixels before the old total and is 20 high, so the old total falls
  // inside it.
  EXPECT_EQ(s.FindRowAtOffset(static_cast<int32_t>(expected), 96), 6001);
}

// ---- Hidden sets, outline levels and geometry ----

TEST(RowColSizingOutline, LevelsClampAndButtonCounts) {
  TRowColSizing s;
  EXPECT_EQ(s.OutlineLevelButtonCount(), 0);
  EXPECT_EQ(s.OutlineGutterPixels(96), 0);
  s.SetRowOutlineLevel(2, 9);
  EXPECT_EQ(s.GetRowOutlineLevel(2), 7);
  // Levels are held to 0 to 7, and level 0 is not stored: the entry goes away, leaving the map
  // empty.
  s.SetRowOutlineLevel(2, -1);
  EXPECT_TRUE(s.RowOutlineLevels().empty());
  s.SetRowOutlineLevel(2, 1);
  // There is one button more than the deepest level, each 18 pixels at 96 DPI: 2 * 18 = 36 for
  // level 1 and 3 * 18 = 54 for level 2. With no levels, both counts are 0.
  EXPECT_EQ(s.OutlineGutterPixels(96), 36);
  EXPECT_EQ(s.OutlineLevelButtonCount(), 2);
  s.SetRowOutlineLevel(3, 2);
  EXPECT_EQ(s.OutlineGutterPixels(96), 54);
  EXPECT_EQ(TRowColSizing::OutlineLevelPitch(144), 27);
  EXPECT_EQ(s.OutlineColGutterPixels(96), 0);
  s.SetColOutlineLevel(4, 1);
  EXPECT_EQ(s.OutlineColLevelButtonCount(), 2);
  EXPECT_EQ(s.OutlineColGutterPixels(96), 36);
  // A centre lies half a pitch into its slot: 10 + 9 = 19. With false the two levels in use change
  // places, so level 1 moves one pitch on, to 37.
  EXPECT_FLOAT_EQ(s.OutlineLevelCenterX(1, 10, 96, true), 19);
  EXPECT_FLOAT_EQ(s.OutlineLevelCenterX(1, 10, 96, false), 37);
  EXPECT_FLOAT_EQ(s.OutlineLevelCenterX(5, 10, 96, true), 37);  // clamped to the deepest level
  EXPECT_FLOAT_EQ(s.OutlineLevelCenterY(3, 0, 96, true), 9);
  s.SetRowCollapsed(5, true);
  EXPECT_TRUE(s.IsRowCollapsed(5));
  s.SetRowCollapsed(5, false);
  EXPECT_TRUE(s.RowCollapsed().empty());
}

// Rows 2 to 4 at level 1 with the summary below (row 5) or above (row 1).
class RowGroupFixture : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    S.SetOutlineSummaryBelow(GetParam());
    for (int32_t r = 2; r <= 4; ++r) S.SetRowOutlineLevel(r, 1);
  }
  int32_t Summary() const { return GetParam() ? 5 : 1; }
  TRowColSizing S;
};

TEST_P(RowGroupFixture, FindToggleAndShowLevel) {
  int32_t first = 0, last = 0;
  ASSERT_TRUE(S.FindRowGroupDetails(Summary(), first, last));
  EXPECT_EQ(first, 2);
  EXPECT_EQ(last, 4);
  // On the side without a summary the search fails and still writes its outputs: first goes from 2
  // back to 0.
  EXPECT_FALSE(S.FindRowGroupDetails(GetParam() ? 1 : 5, first, last));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(S.FindOwningSummaryRow(3), Summary());
  EXPECT_EQ(S.FindOwningSummaryRow(7), 0);
  EXPECT_EQ(S.RowGroupLevel(Summary()), 1);

  ASSERT_TRUE(S.ToggleRowGroup(Summary()));
  for (int32_t r = 2; r <= 4; ++r) EXPECT_TRUE(S.IsRowHidden(r));
  EXPECT_TRUE(S.IsRowCollapsed(Summary()));
  // Rows 1 and 5 are visible and rows 2 to 4 are not, so the sum is 2 * 20 whichever side the
  // summary is on.
  EXPECT_EQ(S.GetCumulativeRowHeightBefore(6, 96), 40);
  ASSERT_TRUE(S.ToggleRowGroup(Summary()));
  EXPECT_TRUE(S.HiddenRows().empty());
  EXPECT_FALSE(S.IsRowCollapsed(Summary()));
  // Row 3 is a detail row with no group of its own next to it, so there is nothing to toggle.
  EXPECT_FALSE(S.ToggleRowGroup(3));

  ASSERT_TRUE(S.ShowRowOutlineLevel(1));
  for (int32_t r = 2; r <= 4; ++r) EXPECT_TRUE(S.IsRowHidden(r));
  EXPECT_FALSE(S.IsRowHidden(Summary()));
  EXPECT_TRUE(S.IsRowCollapsed(Summary()));
  ASSERT_TRUE(S.ShowRowOutlineLevel(9));  // behaves as 2
  EXPECT_TRUE(S.HiddenRows().empty());
  EXPECT_FALSE(S.IsRowCollapsed(Summary()));
}

INSTANTIATE_TEST_SUITE_P(SummaryBelowAndAbove, RowGroupFixture, ::testing::Bool());

TEST(RowColSizingOutline, FoldedInnerGroupStaysFolded) {
  TRowColSizing s;  // rows 2-3 level 2 under summary 4 (level 1); rows 2-4 under summary 5
  s.SetRowOutlineLevel(2, 2);
  s.SetRowOutlineLevel(3, 2);
  s.SetRowOutlineLevel(4, 1);
  EXPECT_EQ(s.FindOwningSummaryRow(2), 4);
  EXPECT_EQ(s.FindOwningSummaryRow(4), 5);
  EXPECT_EQ(s.RowGroupLevel(5), 1);  // the level next to the summary, not that of the inner group
  ASSERT_TRUE(s.ToggleRowGroup(4));
  // The outer group still folds although its far end (row 2) is hidden by the inner group.
  ASSERT_TRUE(s.ToggleRowGroup(5));
  EXPECT_TRUE(s.IsRowHidden(4));
  EXPECT_TRUE(s.IsRowCollapsed(5));
  // Unfolding the outer group shows row 4 but leaves rows 2 and 3 hidden, because their own
  // summary, row 4, is still collapsed.
  ASSERT_TRUE(s.ToggleRowGroup(5));
  EXPECT_FALSE(s.IsRowHidden(4));
  EXPECT_TRUE(s.IsRowHidden(2));
  EXPECT_TRUE(s.IsRowHidden(3));
  // Showing level 2 hides rows at level 2 and shows those below it, and the collapsed flags
  // follow: row 4 has hidden details, row 5 does not.
  ASSERT_TRUE(s.ShowRowOutlineLevel(2));
  EXPECT_TRUE(s.IsRowHidden(2) && !s.IsRowHidden(4));
  EXPECT_TRUE(s.IsRowCollapsed(4));
  EXPECT_FALSE(s.IsRowCollapsed(5));
}

TEST(RowColSizingOutline, ColumnGroupsUseSummaryRight) {
  TRowColSizing s;
  s.SetOutlineSummaryRight(false);
  s.SetColOutlineLevel(MaxColumns, 1);  // a group at the sheet's last column
  int32_t first = 0, last = 0;
  ASSERT_TRUE(s.FindColGroupDetails(MaxColumns - 1, first, last));
  EXPECT_EQ(first, MaxColumns);
  EXPECT_EQ(last, MaxColumns);
  EXPECT_EQ(s.FindOwningSummaryCol(MaxColumns), MaxColumns - 1);
  ASSERT_TRUE(s.ToggleColGroup(MaxColumns - 1));
  EXPECT_TRUE(s.IsColHidden(MaxColumns));
  EXPECT_TRUE(s.IsColCollapsed(MaxColumns - 1));
  EXPECT_EQ(s.ColGroupLevel(MaxColumns - 1), 1);
  // There are column levels but no row levels, so the row call has nothing to do and says so.
  EXPECT_FALSE(s.ShowRowOutlineLevel(1));
  ASSERT_TRUE(s.ShowColOutlineLevel(2));
  EXPECT_TRUE(s.HiddenCols().empty());
}

TEST(RowColSizingOutline, LongGroupsStopAtTheStepCap) {
  TRowColSizing s;
  for (int32_t r = 1; r <= 12000; ++r) s.SetRowOutlineLevel(r, 1);
  int32_t first = 0, last = 0;
  ASSERT_TRUE(s.FindRowGroupDetails(12001, first, last));
  EXPECT_EQ(last, 12000);
  // The search starts beside the summary and gives up after 10000 steps, so it reports row 2000
  // although the group begins at row 1.
  EXPECT_EQ(first, 12000 - 10000);
}

// ---- Structural changes ----

TEST(RowColSizingShift, InsertDeleteAndMoveRekeyEveryRowMap) {
  TRowColSizing s;
  // Each height equals its row number, so the expected maps show which row an entry came from.
  for (int32_t r : {4, 5, 6, 7}) {
    s.SetRowHeightPt(r, r);
    s.SetRowOutlineLevel(r, 1);
  }
  s.SetAutoRowHeightPt(9, 40);
  s.SetRowHidden(7, true);
  s.SetRowCollapsed(6, true);
  s.SetColWidthChars(5, 3);

  TRowColSizing del = s;
  // Deletes rows 5 and 6. Row 7 becomes row 5 with its height and hidden flag, the collapsed flag
  // of row 6 goes with its row, and the automatic height moves from 9 to 7.
  del.ShiftRows(5, -2);
  EXPECT_EQ(del.RowHeights(), (TRowColSizing::TSizeMap{{4, 4}, {5, 7}}));
  EXPECT_EQ(del.RowOutlineLevels().size(), 2u);
  EXPECT_TRUE(del.IsRowHidden(5));
  EXPECT_TRUE(del.RowCollapsed().empty());
  EXPECT_DOUBLE_EQ(del.GetRowHeightPt(7), 40);
  EXPECT_DOUBLE_EQ(del.GetColWidthChars(5), 3);  // columns untouched

  TRowColSizing ins = s;
  ins.ShiftRows(5, 2);
  EXPECT_EQ(ins.RowHeights(), (TRowColSizing::TSizeMap{{4, 4}, {7, 5}, {8, 6}, {9, 7}}));
  EXPECT_TRUE(ins.IsRowCollapsed(8));
  // rows 1-3 default, 4 at 4 pt, 5-6 default, 7 at 5 pt, 8 at 6 pt
  EXPECT_EQ(ins.GetCumulativeRowHeightBefore(10, 96), 60 + 5 + 40 + 7 + 8);

  TRowColSizing mov = s;
  mov.MoveRows(4, 2, 8);  // rows 4-5 now start at 8; 6-9 close up to 4-7
  EXPECT_EQ(mov.RowHeights(), (TRowColSizing::TSizeMap{{4, 6}, {5, 7}, {8, 4}, {9, 5}}));
  EXPECT_DOUBLE_EQ(mov.GetRowHeightPt(7), 40);
  EXPECT_TRUE(mov.IsRowHidden(5));

  TRowColSizing cols = s;
  cols.ShiftColumns(1, 3);
  EXPECT_DOUBLE_EQ(cols.GetColWidthChars(8), 3);
  EXPECT_EQ(cols.RowHeights(), s.RowHeights());
}

TEST(StructureRules, IndexRangeAndOffsetRules) {
  struct IndexCase {
    int32_t Index, At, Delta;
    bool Kept;
    int32_t Result;
  };
  // A negative delta deletes that many indexes from At on, so 5 and 6 are dropped and 7 becomes 5.
  // An index pushed past INT32_MAX is dropped as well instead of wrapping round.
  const IndexCase index[] = {
      {4, 5, 2, true, 4},
      {5, 5, 2, true, 7},
      {5, 5, -2, false, 5},
      {6, 5, -2, false, 6},
      {7, 5, -2, true, 5},
      {7, 5, 0, true, 7},
      {INT32_MAX, 5, 1, false, INT32_MAX},
      {INT32_MIN + 1, INT32_MIN, -5, false, INT32_MIN + 1},
      {-3, 1, 4, true, -3},
  };
  for (const IndexCase& c : index) {
    int32_t i = c.Index;
    EXPECT_EQ(ShiftIndexRule(i, c.At, c.Delta), c.Kept) << c.Index << " " << c.At << " " << c.Delta;
    // The result is compared for kept indexes alone; for dropped ones the return value is what
    // counts.
    if (c.Kept) {
      EXPECT_EQ(i, c.Result) << c.Index << " " << c.At << " " << c.Delta;
    }
  }
  EXPECT_EQ(OffsetIndexRule(5, 5, -2), 3);  // inside the deleted block: moves, never dropped
  EXPECT_EQ(OffsetIndexRule(4, 5, -2), 4);
  // The offset rule neither drops nor stops at 1, so results can lie before the first row; at the
  // upper end it stops at INT32_MAX.
  EXPECT_EQ(OffsetIndexRule(1, 1, -5), -4);
  EXPECT_EQ(OffsetIndexRule(INT32_MAX - 1, 1, 9), INT32_MAX);
  EXPECT_EQ(OffsetRangeRule(TCellRange::Create(2, 3, 4, 6), saRows, 5, -2), TCellRange::Create(2, 3, 4, 4));
  EXPECT_EQ(OffsetRangeRule(TCellRange::Create(2, 5, 4, 6), saRows, 5, -2), TCellRange::Create(2, 3, 4, 4));
  EXPECT_EQ(OffsetRangeRule(TCellRange::Create(2, 5, 4, 6), saColumns, 3, 10), TCellRange::Create(2, 5, 14, 6));

  TCellRange r = TCellRange::Create(1, 5, 1, 6);
  EXPECT_FALSE(ShiftRangeRule(r, saRows, 5, -2));
  EXPECT_EQ(r, TCellRange::Create(1, 5, 1, 6));  // left alone for the caller to drop
  r = TCellRange::Create(1, 4, 1, 8);
  EXPECT_TRUE(ShiftRangeRule(r, saRows, 5, -2));
  EXPECT_EQ(r, TCellRange::Create(1, 4, 1, 6));

  EXPECT_FALSE(IsEffectiveMove(3, 0, 5));
  EXPECT_FALSE(IsEffectiveMove(3, 2, 3));
  // A block of two starting at INT32_MAX would end beyond the integer range, so the move counts as
  // none and the next check leaves index 9 as it is.
  EXPECT_FALSE(IsEffectiveMove(3, 2, INT32_MAX));
  EXPECT_EQ(MoveIndexRule(9, 3, 2, INT32_MAX), 9);
  EXPECT_EQ(MoveIndexRule(3, 3, 2, 10), 10);
  // Column 3 goes to 6 and column 5 closes up to 4. The corners change order, and the range comes
  // back as 4 to 6.
  EXPECT_EQ(MoveRangeRule(TCellRange::Create(5, 1, 3, 1), saColumns, 3, 1, 6), TCellRange::Create(4, 1, 6, 1));
}

TEST(StructureRules, MapKeysDropDeletedAndSurviveExtremeKeys) {
  std::map<int32_t, int> m{{INT32_MIN, 1}, {-1, 2}, {3, 3}, {4, 4}, {INT32_MAX, 5}};
  ShiftMapKeys(m, 3, 1);
  EXPECT_EQ(m, (std::map<int32_t, int>{{INT32_MIN, 1}, {-1, 2}, {4, 3}, {5, 4}}));
  // Deletes key 4, which now holds 3, and moves 5 down to 4. Comparing values as well as keys
  // shows which of the two survived.
  ShiftMapKeys(m, 4, -1);
  EXPECT_EQ(m, (std::map<int32_t, int>{{INT32_MIN, 1}, {-1, 2}, {4, 4}}));
  MoveMapKeys(m, 4, 1, 1);
  EXPECT_EQ(m, (std::map<int32_t, int>{{INT32_MIN, 1}, {-1, 2}, {1, 4}}));
}

// Spans settled at once give what they give one by one, in any order and overlapping, for rows
// as for columns, and count the spans that met a run already there.
TEST(RowColSizingFormats, SpansSettledAtOnceEqualSpansOneByOne) {
  const std::vector<std::array<int32_t, 3>> spans = {
      {10, 20, 1}, {1, 5, 2}, {15, 30, 3}, {4, 12, 0}, {100, 1048576, 4}, {31, 31, 3}, {50, 40, 9}, {18, 18, 1}};
  TRowColSizing one, all;
  std::vector<TRowFormatRun> rows;
  std::vector<TColumnFormatRun> cols;
  for (const auto& [first, last, style] : spans) {
    one.SetRowFormat(first, last, style);
    one.SetColumnFormat(first, std::min(last, 16384), style, false);
    rows.push_back({first, last, style});
    cols.push_back({first, std::min(last, 16384), style, false});
  }
  // Three spans meet an earlier run: 15 to 30, 4 to 12 and 18. The span at 31 merely touches one,
  // and the reversed 50 to 40 counts for nothing.
  EXPECT_EQ(all.SetRowFormats(rows), 3);
  EXPECT_EQ(all.SetColumnFormats(cols), 3);
  EXPECT_EQ(all.RowFormats(), one.RowFormats());
  EXPECT_EQ(all.ColumnFormats(), one.ColumnFormats());
  EXPECT_EQ(all.GetRowStyle(12), 0);
  EXPECT_EQ(all.GetRowStyle(13), 1);
  EXPECT_EQ(all.GetRowStyle(18), 1);
  EXPECT_EQ(all.GetRowStyle(31), 3);
  EXPECT_EQ(all.GetRowStyle(1048576), 4);
}

// ---- Measuring the default font ----

TEST(RowColSizingMeasure, DefaultFontGivesSevenPixels) {
  EXPECT_DOUBLE_EQ(TRowColSizing::MeasureMaxDigitWidth(u"Calibri", 11, 96), 7.0);
  EXPECT_DOUBLE_EQ(TRowColSizing::MeasureMaxDigitWidth(u"  ", 0, 0), 7.0);  // Calibri 11 at 96 DPI
  // A size no font can be set at cannot be measured and falls back to 7.
  EXPECT_DOUBLE_EQ(TRowColSizing::MeasureMaxDigitWidth(u"Calibri", 1e12, 96), 7.0);
  // Twice the size should give about twice the 7 pixels; the bounds leave a pixel either way for
  // differences in measuring.
  const double wide = TRowColSizing::MeasureMaxDigitWidth(u"Calibri", 22, 96);
  EXPECT_GE(wide, 13);
  EXPECT_LE(wide, 15);
}

}  // namespace
