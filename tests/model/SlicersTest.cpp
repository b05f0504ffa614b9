/*
 * Checks the saved view of a sheet (selection, active cell, scroll position) and the slicers
 * placed on a sheet. Selections are turned from text into ranges and back, then stored and cleared
 * as a whole. Slicers are tested first alone, for which items count as selected, and then in the
 * list that owns them, which finds them by name and moves their anchors when rows or columns are
 * inserted or deleted.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.SheetView.hpp"
#include "Quadrivon.Slicer.hpp"

using namespace Quadrivon;

namespace {

// Ranges are given as first column, first row, last column, last row. Swapped corners are put in
// order, so D5:C4 gives 3, 4, 4, 5. A piece that cannot be read is skipped without losing its
// neighbours: an open "A1:", row 0, and XFE, one column past the last, XFD (16384).
TEST(SheetSavedView, ParseSqref) {
  struct Case {
    const char* Text;
    std::vector<TCellRange> Expected;
  };
  const Case cases[] = {
      {"A1:B2 C3 D5:C4", {{1, 1, 2, 2}, {3, 3, 3, 3}, {3, 4, 4, 5}}},
      {"", {}},
      {"   ", {}},
      {"  A1   B2  ", {{1, 1, 1, 1}, {2, 2, 2, 2}}},
      {"A1 nonsense B2", {{1, 1, 1, 1}, {2, 2, 2, 2}}},
      {"A1: A0 XFE1", {}},
      {"XFD1048576", {{16384, 1048576, 16384, 1048576}}},
  };
  for (const Case& c : cases) EXPECT_EQ(TSheetSavedView::ParseSqref(QdvTest::U16(c.Text)), c.Expected) << c.Text;
}

// The first range has its corners swapped and is written in order as A1:C3, so reading it back
// gives the ordered range and not the one put in. A single cell is written without a colon.
TEST(SheetSavedView, FormatSqrefRoundTrips) {
  const std::vector<TCellRange> ranges = {{3, 3, 1, 1}, {2, 2, 2, 2}};
  EXPECT_EQ(TSheetSavedView::FormatSqref(ranges), u"A1:C3 B2");
  EXPECT_EQ(TSheetSavedView::FormatSqref({}), u"");
  EXPECT_EQ(TSheetSavedView::ParseSqref(TSheetSavedView::FormatSqref(ranges)),
            (std::vector<TCellRange>{{1, 1, 3, 3}, {2, 2, 2, 2}}));
}

// A new view and a cleared one both report no view, but their active column differs: 0 when new, 1
// after Clear.
TEST(SheetSavedView, ClearAndAssign) {
  TSheetSavedView v;
  EXPECT_FALSE(v.HasView());
  EXPECT_EQ(v.ActiveCol(), 0);
  v.AssignFrom({{1, 1, 2, 2}}, 3, 4, 5, 6, true);
  EXPECT_TRUE(v.HasView());
  EXPECT_EQ(v.ActiveCol(), 3);
  EXPECT_EQ(v.ActiveRow(), 4);
  EXPECT_EQ(v.TopLeftCol(), 5);
  EXPECT_EQ(v.TopLeftRow(), 6);
  EXPECT_TRUE(v.TabSelected());
  EXPECT_EQ(v.SelectionRanges().size(), 1u);
  v.Clear();
  EXPECT_FALSE(v.HasView());
  EXPECT_EQ(v.ActiveCol(), 1);
  EXPECT_EQ(v.ActiveRow(), 1);
  EXPECT_EQ(v.TopLeftCol(), 0);
  EXPECT_FALSE(v.TabSelected());
  EXPECT_TRUE(v.SelectionRanges().empty());
}

// An empty selection means no filter, so any item counts as selected, even an unknown one. Once an
// item is chosen, only chosen ones count, ignoring case.
TEST(SheetSlicer, NewSlicerShowsEveryItem) {
  TSheetSlicer s(u"Region", skTimeline, 2, 1, TCellAddress::Create(2, 5));
  EXPECT_EQ(s.WidthCols(), 3);
  EXPECT_EQ(s.HeightRows(), 8);
  EXPECT_EQ(s.TimelineLevel(), stlMonths);
  EXPECT_TRUE(s.IsItemSelected(u"anything"));
  s.SetSelected({u"East"});
  EXPECT_TRUE(s.IsItemSelected(u"EAST"));
  EXPECT_FALSE(s.IsItemSelected(u"West"));
  s.ClearSelection();
  EXPECT_TRUE(s.IsItemSelected(u"West"));
}

TEST(SheetSlicer, ToggleItemSequence) {
  struct Step {
    const char16_t* Item;
    std::vector<std::u16string> Selected;
  };
  // One slicer runs through all steps, so each row builds on the one before. Items keep the order
  // in which they were added, and an empty item changes nothing.
  const Step steps[] = {
      {u"North", {u"North"}},
      {u"north", {}},  // last item removed: everything shows again
      {u"", {}},
      {u"North", {u"North"}},
      {u"South", {u"North", u"South"}},
      {u"East", {u"North", u"South", u"East"}},
      {u"SOUTH", {u"North", u"East"}},
  };
  TSheetSlicer s(u"S", skSlicer, 1, 0, TCellAddress::Create(1, 1));
  for (const Step& st : steps) {
    s.ToggleItem(st.Item);
    EXPECT_EQ(s.Selected(), st.Selected) << QdvTest::U8(st.Item);
  }
}

TEST(SheetSlicerList, ListLookupsAndOwnership) {
  TSheetSlicerList list;
  EXPECT_EQ(list.Add(std::make_unique<TSheetSlicer>(u"Region", skSlicer, 1, 0, TCellAddress::Create(2, 5))), 0);
  EXPECT_EQ(list.Add(std::make_unique<TSheetSlicer>(u"Year", skTimeline, 1, 1, TCellAddress::Create(2, 4))), 1);
  EXPECT_EQ(list.FindByName(u"year"), list.GetItem(1));
  EXPECT_EQ(list.FindByName(u"Month"), nullptr);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

// Offset rule on the anchors: on a deletion the anchors inside the block move up too.
TEST(SheetSlicerList, ShiftsMoveAnchorsAtOrAfterTheStart) {
  // An anchor (column, row) at or after Start moves by Delta, but never before 1: row 5 with Delta
  // -10 ends on row 1. Deleting the anchor's own row moves the slicer and does not remove it.
  struct Case {
    const char* Name;
    bool Rows;
    int32_t Start, Delta;
    TCellAddress Anchor, Expected;
  };
  const Case cases[] = {
      {"insert rows before", true, 5, 3, {2, 5}, {2, 8}},
      {"insert rows after", true, 5, 3, {2, 4}, {2, 4}},
      {"delete rows above", true, 2, -2, {2, 5}, {2, 3}},
      {"delete the anchor row", true, 5, -2, {2, 5}, {2, 3}},
      {"deletion past the top stays on row 1", true, 1, -10, {2, 5}, {2, 1}},
      {"insert columns", false, 2, 1, {2, 5}, {3, 5}},
      {"delete columns past the left edge", false, 1, -4, {2, 5}, {1, 5}},
      {"zero delta", true, 1, 0, {2, 5}, {2, 5}},
  };
  for (const Case& c : cases) {
    TSheetSlicerList list;
    list.Add(std::make_unique<TSheetSlicer>(u"S", skSlicer, 1, 0, c.Anchor));
    if (c.Rows) list.ShiftRows(c.Start, c.Delta);
    else list.ShiftColumns(c.Start, c.Delta);
    EXPECT_EQ(list.GetItem(0)->Anchor(), c.Expected) << c.Name;
    EXPECT_EQ(list.Count(), 1) << c.Name;
  }
}

}  // namespace
