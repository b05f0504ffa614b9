// What a selection change and a scroll leave to repaint: separate rectangles for the cells and
// their header captions, and a scroll as a move of the pane's picture with the uncovered band.

#include <gtest/gtest.h>

#include <cmath>

#include "GridControllerSupport.hpp"
#include "Quadrivon.Grid.Repaint.hpp"
#include "Quadrivon.Grid.Selection.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;

namespace {

class GridRepaint : public QdvTest::GridControllerFixture {
 protected:
  // Whether a point lies in one of the rectangles.
  static bool Covered(const std::vector<TGridRect>& ARects, float AX, float AY) {
    for (const TGridRect& r : ARects)
      if (r.Contains(AX, AY)) return true;
    return false;
  }
  static float Area(const std::vector<TGridRect>& ARects) {
    float area = 0;
    for (const TGridRect& r : ARects) area += r.Width() * r.Height();
    return area;
  }
};

}  // namespace

TEST_F(GridRepaint, ASelectionMoveMarksBothCellsAndTheirCaptionsNotTheSpaceBetween) {
  Click(5, 10);
  const TGridSelection before = Ctl->Selection();
  Click(6, 12);
  const std::vector<TGridRect> rects = TGridRepaint::SelectionChange(*Ctl, before);
  const TGridViewport& vp = Ctl->Viewport();
  for (auto [col, row] : {std::pair{5, 10}, std::pair{6, 12}}) {
    const TGridRect cell = Ctl->GetCellRect(col, row);
    EXPECT_TRUE(Covered(rects, cell.Left - 5, cell.Top - 5)) << col;  // the frame's margin
    EXPECT_TRUE(Covered(rects, cell.Right + 5, cell.Bottom + 5)) << col;
    EXPECT_TRUE(Covered(rects, (cell.Left + cell.Right) / 2, vp.FHeaderHeight / 2)) << col;  // column caption
    EXPECT_TRUE(Covered(rects, vp.FHeaderWidth / 2, (cell.Top + cell.Bottom) / 2)) << row;   // row caption
  }
  // Not a rectangle from the origin: the cells between the captions and the selection stay.
  EXPECT_FALSE(Covered(rects, CellX(2), CellY(3)));
  EXPECT_FALSE(Covered(rects, CellX(5), CellY(5)));
  EXPECT_LT(Area(rects), vp.FClientWidth * vp.FClientHeight / 8);
  // A right-to-left sheet has its row captions on the right.
  Sheet().SetRightToLeft(true);
  const std::vector<TGridRect> rtl = TGridRepaint::SelectionChange(*Ctl, before);
  EXPECT_TRUE(Covered(rtl, RowHeaderX(), CellY(12)));
  EXPECT_FALSE(Covered(rtl, vp.FHeaderWidth / 2, CellY(12)));
  Sheet().SetRightToLeft(false);
  // Whole columns repaint the client area.
  Ctl->Selection().SetActiveRange(TGridSelection::EntireColumnRange(3, 3), 3, 1);
  const std::vector<TGridRect> whole = TGridRepaint::SelectionChange(*Ctl, before);
  ASSERT_EQ(whole.size(), 1u);
  EXPECT_EQ(whole[0], TGridRect::Create(0, 0, vp.FClientWidth, vp.FClientHeight));
}

TEST_F(GridRepaint, AScrollMovesThePaneByWholePixelsOrNotAtAll) {
  TGridViewport& vp = Ctl->Viewport();
  const float rowH = static_cast<float>(vp.GetRowHeight(1, &Sheet()));
  const float colW = static_cast<float>(vp.GetColWidth(1, &Sheet()));
  struct {
    const char* Name;
    float ScrollX, ScrollY;  // from 0, 0
    bool Moves;
    int32_t Dx, Dy;
  } cases[] = {
      {"one row down", 0, rowH, true, 0, -static_cast<int32_t>(rowH)},
      {"one column right", colW, 0, true, -static_cast<int32_t>(colW), 0},
      {"both", colW, rowH, false, 0, 0},
      {"a part of a pixel", 0, 2.5f, false, 0, 0},
      {"a whole pane", 0, 20 * rowH, false, 0, 0},
  };
  for (const auto& c : cases) {
    vp.FScrollX = vp.FScrollY = 0;
    const TGridViewOffsets before = TGridViewOffsets::Of(vp);
    vp.FScrollX = c.ScrollX;
    vp.FScrollY = c.ScrollY;
    const TGridScrollMove move = TGridRepaint::ScrollChange(*Ctl, before);
    EXPECT_EQ(move.Moves, c.Moves) << c.Name;
    if (!move.Moves) continue;
    EXPECT_EQ(move.Dx, c.Dx) << c.Name;
    EXPECT_EQ(move.Dy, c.Dy) << c.Name;
    // The band uncovered at the far edge is repainted, and little else.
    const float x = move.Dx < 0 ? vp.FClientWidth - 1 : CellX(3), y = move.Dy < 0 ? vp.FClientHeight - 1 : CellY(3);
    EXPECT_TRUE(Covered(move.Repaint, x, y)) << c.Name;
    EXPECT_LT(Area(move.Repaint), vp.FClientWidth * vp.FClientHeight / 2) << c.Name;
  }
  // A changed header width (wider row numbers) repaints everything.
  vp.FScrollY = 0;
  TGridViewOffsets before = TGridViewOffsets::Of(vp);
  before.HeaderWidth += 8;
  vp.FScrollY = rowH;
  EXPECT_FALSE(TGridRepaint::ScrollChange(*Ctl, before).Moves);
  // A chart sheet's chart fills the view however far it scrolled: moving the picture would leave
  // strips of the old chart.
  Sheet().SetChartSheet(true);
  vp.FScrollY = 0;
  before = TGridViewOffsets::Of(vp);
  vp.FScrollY = rowH;
  EXPECT_FALSE(TGridRepaint::ScrollChange(*Ctl, before).Moves);
}

TEST_F(GridRepaint, FrozenPanesStayAndRightToLeftColumnsMoveTheOtherWay) {
  TGridViewport& vp = Ctl->Viewport();
  Sheet().SetFrozenRows(2);
  Sheet().SetFrozenCols(1);
  const float rowH = static_cast<float>(vp.GetRowHeight(1, &Sheet()));
  const float colW = static_cast<float>(vp.GetColWidth(1, &Sheet()));
  TGridViewOffsets before = TGridViewOffsets::Of(vp);
  vp.FScrollY = rowH;
  TGridScrollMove move = TGridRepaint::ScrollChange(*Ctl, before);
  ASSERT_TRUE(move.Moves);
  EXPECT_EQ(move.Area.Top, vp.GetSplitY(&Sheet()));  // the frozen rows and the header stay
  EXPECT_EQ(move.Area.Left, 0.0f);                   // the row captions move with their rows
  vp.FScrollY = 0;
  before = TGridViewOffsets::Of(vp);
  vp.FScrollX = colW;
  move = TGridRepaint::ScrollChange(*Ctl, before);
  ASSERT_TRUE(move.Moves);
  EXPECT_EQ(move.Area.Left, vp.GetSplitX(&Sheet()));  // the frozen column and the captions stay
  EXPECT_EQ(move.Area.Top, 0.0f);                     // the column captions move with their columns
  EXPECT_EQ(move.Dx, -static_cast<int32_t>(colW));
  Sheet().SetRightToLeft(true);
  vp.FScrollX = 0;
  before = TGridViewOffsets::Of(vp);
  vp.FScrollX = colW;
  move = TGridRepaint::ScrollChange(*Ctl, before);
  ASSERT_TRUE(move.Moves);
  EXPECT_EQ(move.Dx, static_cast<int32_t>(colW));
  EXPECT_EQ(move.Area.Right, vp.GetSplitX(&Sheet()));
}
