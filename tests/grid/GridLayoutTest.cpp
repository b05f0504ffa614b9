#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "Quadrivon.Grid.Layout.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;

namespace {

using TList = std::vector<TCellPaintInfo>;

TGridViewport MakeViewport(float AWidth, float AHeight) {
  TGridViewport v;
  v.SetClientSize(AWidth, AHeight);
  return v;
}

int32_t AnchorCount(const TList& AList, int32_t ACol, int32_t ARow) {
  return static_cast<int32_t>(std::count_if(AList.begin(), AList.end(), [&](const TCellPaintInfo& E) {
    return E.IsMergeAnchor && E.Col == ACol && E.Row == ARow;
  }));
}

size_t PositionOf(const TList& AList, int32_t ACol, int32_t ARow, bool AAnchor) {
  for (size_t i = 0; i < AList.size(); ++i)
    if (AList[i].Col == ACol && AList[i].Row == ARow && AList[i].IsMergeAnchor == AAnchor) return i;
  return AList.size();
}

}  // namespace

TEST(GridLayout, PlainSheetGivesOneEntryPerCellRowByRow) {
  TWorksheet sheet(u"S");
  sheet.Sizing().SetColHidden(3, true);
  const TGridViewport v = MakeViewport(400, 200);
  const TVisibleRange visible{2, 4, 5, 6};
  const TList list = TGridLayoutEngine::BuildPaintList(&sheet, v, visible);
  ASSERT_EQ(list.size(), 6u);
  size_t i = 0;
  for (int32_t row = 5; row <= 6; ++row)
    for (int32_t col = 2; col <= 4; ++col, ++i) {
      EXPECT_EQ(list[i], (TCellPaintInfo{col, row, 1, 1, v.GetCellRect(col, row, &sheet), false, false}));
    }
  EXPECT_TRUE(TGridLayoutEngine::BuildPaintList(nullptr, v, visible).empty());
  EXPECT_TRUE(TGridLayoutEngine::BuildPaintList(&sheet, v, {3, 2, 1, 1}).empty());
}

TEST(GridLayout, MergedAreaIsPaintedOnceFromItsAnchor) {
  TWorksheet sheet(u"S");
  sheet.MergeRange(TCellRange::Create(2, 2, 4, 4));  // B2:D4
  TGridViewport v = MakeViewport(600, 300);
  const TGridRect whole = TGridRect::Create(40 + 64, 22 + 20, 40 + 64 * 4, 22 + 20 * 4);
  EXPECT_EQ(TGridLayoutEngine::GetMergedRect(2, 2, 3, 3, &sheet, v), whole);

  const TList full = TGridLayoutEngine::BuildPaintList(&sheet, v, {1, 5, 1, 5});
  ASSERT_EQ(full.size(), 25u);
  EXPECT_EQ(full[6], (TCellPaintInfo{2, 2, 3, 3, whole, true, false}));  // reached in row-major order
  EXPECT_EQ(std::count_if(full.begin(), full.end(), [](const TCellPaintInfo& E) { return E.SkipPaint; }), 8);
  EXPECT_EQ(full[7], (TCellPaintInfo{3, 2, 1, 1, v.GetCellRect(3, 2, &sheet), false, true}));

  // Scrolled so that only C3:D4 shows: the anchor still comes first, with the whole area reaching
  // above and left of the view.
  v.FScrollX = 128;
  v.FScrollY = 40;
  const TList part = TGridLayoutEngine::BuildPaintList(&sheet, v, v.GetVisibleRange(&sheet));
  ASSERT_GE(part.size(), 2u);
  const TGridRect shifted = TGridRect::Create(whole.Left - 128, whole.Top - 40, whole.Right - 128, whole.Bottom - 40);
  EXPECT_EQ(part[0], (TCellPaintInfo{2, 2, 3, 3, shifted, true, false}));
  EXPECT_LT(part[0].ContentRect.Left, v.FHeaderWidth);
  EXPECT_EQ(part[1], (TCellPaintInfo{3, 3, 1, 1, v.GetCellRect(3, 3, &sheet), false, true}));
  EXPECT_EQ(AnchorCount(part, 2, 2), 1);
}

TEST(GridLayout, MergeAcrossTheFrozenSplitIsEmittedOnce) {
  TWorksheet sheet(u"S");
  sheet.SetFrozenRows(1);
  sheet.SetFrozenCols(1);
  sheet.MergeRange(TCellRange::Create(1, 1, 3, 1));  // A1:C1
  const TGridViewport v = MakeViewport(400, 200);
  const TList list = TGridLayoutEngine::BuildPaintList(&sheet, v, v.GetVisibleRange(&sheet));
  EXPECT_EQ(AnchorCount(list, 1, 1), 1);
  const size_t anchor = PositionOf(list, 1, 1, true);
  const size_t b1 = PositionOf(list, 2, 1, false);
  ASSERT_LT(anchor, list.size());
  ASSERT_LT(b1, list.size());
  EXPECT_LT(anchor, b1);  // corner pass before the top band
  EXPECT_TRUE(list[b1].SkipPaint);
  EXPECT_TRUE(list[PositionOf(list, 3, 1, false)].SkipPaint);
  EXPECT_EQ(list[anchor].ContentRect, TGridRect::Create(40, 22, 40 + 64 * 3, 42));
}

// A sheet with two frozen rows and columns, scrolled by three columns and four rows, with a merged
// area in each pane that is cut by the scroll or by the split (the areas do not overlap).
TEST(GridLayout, PartlyScrolledMergesInEveryPaneOfAFrozenSheet) {
  TWorksheet sheet(u"S");
  sheet.SetFrozenRows(2);
  sheet.SetFrozenCols(2);
  struct TArea {
    const char* Pane;
    TCellRange Range;
  };
  const TArea areas[] = {
      {"scrollable, anchor scrolled away up-left", TCellRange::Create(4, 5, 7, 8)},
      {"top band, anchor scrolled left under the split", TCellRange::Create(4, 1, 6, 2)},
      {"left band, anchor scrolled up under the split", TCellRange::Create(1, 4, 2, 7)},
      {"corner, reaching into the top band's scrolled-out columns", TCellRange::Create(1, 1, 3, 2)},
  };
  for (const TArea& a : areas) sheet.MergeRange(a.Range);
  TGridViewport v = MakeViewport(40 + 64 * 8, 22 + 20 * 10);
  v.FScrollX = v.ScrollXForLeftCol(6, &sheet);
  v.FScrollY = v.ScrollYForTopRow(7, &sheet);
  const TList list = TGridLayoutEngine::BuildPaintList(&sheet, v, {});
  const TVisibleRange s = v.GetScrollableVisibleRange(&sheet);
  EXPECT_EQ(s.StartCol, 6);
  EXPECT_EQ(s.StartRow, 7);

  for (const TArea& a : areas) {
    SCOPED_TRACE(a.Pane);
    const int32_t spanCols = a.Range.EndCol - a.Range.StartCol + 1, spanRows = a.Range.EndRow - a.Range.StartRow + 1;
    ASSERT_EQ(AnchorCount(list, a.Range.StartCol, a.Range.StartRow), 1);
    const size_t anchor = PositionOf(list, a.Range.StartCol, a.Range.StartRow, true);
    EXPECT_EQ(list[anchor], (TCellPaintInfo{a.Range.StartCol, a.Range.StartRow, spanCols, spanRows,
                                            TGridLayoutEngine::GetMergedRect(a.Range.StartCol, a.Range.StartRow,
                                                                             spanCols, spanRows, &sheet, v),
                                            true, false}));
    // Every covered cell in the list is a skip entry that comes after its anchor.
    for (size_t i = 0; i < list.size(); ++i) {
      const TCellPaintInfo& e = list[i];
      const bool covered = !e.IsMergeAnchor && e.Col >= a.Range.StartCol && e.Col <= a.Range.EndCol &&
                           e.Row >= a.Range.StartRow && e.Row <= a.Range.EndRow;
      if (!covered) continue;
      EXPECT_TRUE(e.SkipPaint) << e.Col << "," << e.Row;
      EXPECT_GT(i, anchor) << e.Col << "," << e.Row;
      EXPECT_EQ(e.ContentRect, v.GetCellRect(e.Col, e.Row, &sheet));
    }
  }
  // The scrollable area's anchor comes first of all, ahead of its first covered cell F7.
  EXPECT_EQ(PositionOf(list, 4, 5, true), 0u);
  EXPECT_EQ(PositionOf(list, 6, 7, false), 1u);
  // Its rectangle is the whole area: its top-left lies under the frozen panes.
  const TGridRect scrolled = list[0].ContentRect;
  EXPECT_LT(scrolled.Left, v.GetSplitX(&sheet));
  EXPECT_LT(scrolled.Top, v.GetSplitY(&sheet));
  EXPECT_EQ(scrolled.Right, v.GetColLeft(8, &sheet));
  EXPECT_EQ(scrolled.Bottom, v.GetRowTop(9, &sheet));
  // The corner area spans the split: its scrolled column C lies left of the frozen columns, so the
  // hull runs from C's left edge to B's right edge.
  const TGridRect corner = list[PositionOf(list, 1, 1, true)].ContentRect;
  EXPECT_EQ(corner.Left, v.GetColLeft(3, &sheet));
  EXPECT_LT(corner.Left, v.FHeaderWidth);
  EXPECT_EQ(corner.Right, v.GetSplitX(&sheet));
  // The top band lists only the columns in view; its area's anchor D1, scrolled out to the left,
  // comes ahead of its first covered cell in view, after the scrollable pane and the corner.
  EXPECT_GT(PositionOf(list, 4, 1, true), PositionOf(list, 1, 1, true));
  // No cell is listed twice.
  std::set<std::pair<int32_t, int32_t>> seen;
  for (const TCellPaintInfo& e : list) EXPECT_TRUE(seen.insert({e.Col, e.Row}).second) << e.Col << "," << e.Row;
}

// The rectangle of a span is the hull of its cells' rectangles, also on right-to-left sheets and
// across the frozen split.
TEST(GridLayout, MergedRectIsTheHullOfItsCells) {
  std::mt19937 rng(99);
  std::uniform_int_distribution<int> small(0, 6), scroll(0, 400);
  for (int trial = 0; trial < 300; ++trial) {
    TWorksheet sheet(u"S");
    sheet.SetRightToLeft(trial % 2 == 1);
    sheet.SetFrozenCols(small(rng) % 4);
    sheet.SetFrozenRows(small(rng) % 3);
    for (int i = 0; i < 4; ++i) sheet.Sizing().SetColHidden(1 + small(rng), true);
    for (int i = 0; i < 4; ++i) sheet.Sizing().SetColWidthChars(1 + small(rng), 1 + small(rng) * 3);
    TGridViewport v = MakeViewport(700, 400);
    v.FScrollX = static_cast<float>(scroll(rng));
    v.FScrollY = static_cast<float>(scroll(rng));
    const int32_t col = 1 + small(rng), row = 1 + small(rng), spanCols = small(rng) - 1, spanRows = small(rng);
    TGridRect hull = v.GetCellRect(col, row, &sheet);
    for (int32_t c = col; c < col + std::max(1, spanCols); ++c) {
      hull.Left = std::min(hull.Left, v.GetColLeft(c, &sheet));
      hull.Right = std::max(hull.Right, v.GetColLeft(c, &sheet) + static_cast<float>(v.GetColWidth(c, &sheet)));
    }
    for (int32_t r = row + 1; r < row + std::max(1, spanRows); ++r)
      hull.Bottom += static_cast<float>(v.GetRowHeight(r, &sheet));
    ASSERT_EQ(TGridLayoutEngine::GetMergedRect(col, row, spanCols, spanRows, &sheet, v), hull)
        << "trial " << trial << " at " << col << "," << row << " span " << spanCols << "x" << spanRows;
  }
}

// Frozen panes larger than the sheet, extreme zooms and scroll offsets: the list stays the size of
// what can show on screen.
TEST(GridLayout, OversizedFrozenPanesGiveABoundedList) {
  TWorksheet sheet(u"S");
  sheet.MergeRange(TCellRange::Create(1, 1, 3, 3));
  for (const int32_t frozen : {MaxRows, 5000000}) {
    for (const int32_t zoom : {0, 100, 10000}) {
      sheet.SetFrozenRows(frozen);
      sheet.SetFrozenCols(frozen);
      TGridViewport v = MakeViewport(400, 300);
      v.FZoom = zoom;
      v.FScrollY = 1e12f;
      const TList list = TGridLayoutEngine::BuildPaintList(&sheet, v, v.GetVisibleRange(&sheet));
      EXPECT_LT(list.size(), 400u * 300u) << "zoom " << zoom;
      EXPECT_EQ(AnchorCount(list, 1, 1), 1);
      for (const TCellPaintInfo& e : list) {
        ASSERT_TRUE(e.Col >= 1 && e.Col <= MaxColumns && e.Row >= 1 && e.Row <= MaxRows);
      }
    }
  }
}
