// A window split from the sheet's saved view: two or four panes divided by bars, each starting at
// its first shown cell, the active one scrolling alone, a press making its pane active, and what
// the panes show written back to the view.

#include <gtest/gtest.h>

#include <string>

#include "GridControllerSupport.hpp"
#include "Quadrivon.SheetView.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace GridSplitPanesTestFile {

using namespace Quadrivon;

class GridSplitPanes : public QdvTest::GridControllerFixture {
 protected:
  // Three default columns and five default rows lead, at 96 DPI: 192 by 100 pixels.
  static constexpr double LeadWidthTwips = 192 * 15, LeadHeightTwips = 100 * 15;

  void Split(double AX, double AY, int32_t ACol, int32_t ARow, std::u16string AActive) {
    Put(40, 200, 1);  // room to scroll
    Sheet().SavedView().AssignFrom({TCellRange::Create(1, 1, 1, 1)}, 1, 1, 1, 1, true);
    Sheet().SavedView().SetSplit({AX, AY, ACol, ARow, std::move(AActive)});
    Ctl->RestoreSheetViewsFromWorkbook();
  }
  // Points inside the leading and trailing panes.
  float LeadX() { return Ctl->Viewport().DataLeft(&Sheet()) + 10; }
  float TrailX() { return Ctl->Viewport().DataLeft(&Sheet()) + 192 + Ctl->Viewport().SplitBarSize() + 10; }
  float LeadY() { return Ctl->Viewport().FHeaderHeight + 10; }
  float TrailY() { return Ctl->Viewport().FHeaderHeight + 100 + Ctl->Viewport().SplitBarSize() + 10; }
  std::string CellAt(float AX, float AY) {
    const TGridHitTest hit = Ctl->HitTest(AX, AY);
    if (hit.Area != haCell) return "none";
    return Utf16ToUtf8(TCellAddress::Create(hit.Col, hit.Row).ToA1());
  }
};

TEST_F(GridSplitPanes, FourPanesStartAtTheirFirstCellsAndTheBarsHoldNothing) {
  Split(LeadWidthTwips, LeadHeightTwips, 11, 41, u"bottomRight");
  const TGridViewport& vp = Ctl->Viewport();
  ASSERT_TRUE(vp.HasSplit(&Sheet()));
  EXPECT_FLOAT_EQ(vp.SplitPaneWidth(&Sheet()), 192);
  EXPECT_FLOAT_EQ(vp.SplitPaneHeight(&Sheet()), 100);
  // The leading panes show the view's first cell's column and row, the trailing ones the split's.
  EXPECT_EQ(CellAt(LeadX(), LeadY()), "A1");
  EXPECT_EQ(CellAt(TrailX(), LeadY()), "K1");
  EXPECT_EQ(CellAt(LeadX(), TrailY()), "A41");
  EXPECT_EQ(CellAt(TrailX(), TrailY()), "K41");
  // The bars: nothing under them.
  const TGridRect vbar = vp.VerticalSplitBar(&Sheet()), hbar = vp.HorizontalSplitBar(&Sheet());
  EXPECT_FLOAT_EQ(vbar.Left, vp.DataLeft(&Sheet()) + 192);
  EXPECT_FLOAT_EQ(hbar.Top, vp.FHeaderHeight + 100);
  EXPECT_EQ(Ctl->HitTest(vbar.Left + 1, TrailY()).Area, haNone);
  EXPECT_EQ(Ctl->HitTest(TrailX(), hbar.Top + 1).Area, haNone);
  // The column headers over each pane name that pane's columns.
  const TGridHitTest header = Ctl->HitTest(TrailX(), HeaderBandY());
  EXPECT_EQ(header.Area, haColHeader);
  EXPECT_EQ(header.Col, 11);
  // Frozen panes win over a split: one pane again.
  Sheet().SetFrozenRows(2);
  EXPECT_FALSE(vp.HasSplit(&Sheet()));
}

TEST_F(GridSplitPanes, TheActivePaneScrollsAloneAndThePanesAreWrittenBack) {
  Split(LeadWidthTwips, LeadHeightTwips, 11, 41, u"bottomRight");
  Ctl->ScrollBy(0, 20 * 10);  // ten rows down in the bottom right pane
  EXPECT_EQ(CellAt(TrailX(), TrailY()), "K51");
  EXPECT_EQ(CellAt(LeadX(), TrailY()), "A51");  // the bottom panes share their rows
  EXPECT_EQ(CellAt(TrailX(), LeadY()), "K1");   // the top ones stay
  EXPECT_EQ(CellAt(LeadX(), LeadY()), "A1");
  Ctl->CaptureSheetViewsToWorkbook();
  {
    const TSheetSavedView& view = Sheet().SavedView();
    EXPECT_EQ(view.TopLeftCol(), 1);
    EXPECT_EQ(view.TopLeftRow(), 1);
    EXPECT_EQ(view.Split().TopLeftCol, 11);
    EXPECT_EQ(view.Split().TopLeftRow, 51);
    EXPECT_EQ(view.Split().ActivePane, u"bottomRight");
    EXPECT_DOUBLE_EQ(view.Split().X, LeadWidthTwips);
  }
  // A press in the top left pane makes it active: its cell is selected and it scrolls alone now.
  Ctl->MouseDown(LeadX(), LeadY(), 0);
  Ctl->MouseUp(LeadX(), LeadY(), 0);
  EXPECT_EQ(Active(), "A1");
  Ctl->ScrollBy(64 * 2, 0);
  EXPECT_EQ(CellAt(LeadX(), LeadY()), "C1");
  EXPECT_EQ(CellAt(LeadX(), TrailY()), "C51");  // the left panes share their columns
  EXPECT_EQ(CellAt(TrailX(), TrailY()), "K51");
  Ctl->CaptureSheetViewsToWorkbook();
  const TSheetSavedView& view = Sheet().SavedView();
  EXPECT_EQ(view.TopLeftCol(), 3);
  EXPECT_EQ(view.TopLeftRow(), 1);
  EXPECT_EQ(view.Split().TopLeftCol, 11);
  EXPECT_EQ(view.Split().TopLeftRow, 51);
  EXPECT_EQ(view.Split().ActivePane, u"topLeft");
  // Read back, the panes stand where they were left.
  Ctl->RestoreSheetViewsFromWorkbook();
  EXPECT_EQ(CellAt(LeadX(), LeadY()), "C1");
  EXPECT_EQ(CellAt(TrailX(), TrailY()), "K51");
}

// A split one way only: the other axis stays one, and keys move the selection within the active
// pane, scrolling it alone.
TEST_F(GridSplitPanes, AHorizontalSplitSharesTheColumnsAndKeysScrollTheActivePane) {
  Split(0, LeadHeightTwips, 1, 31, u"bottomLeft");
  const TGridViewport& vp = Ctl->Viewport();
  EXPECT_FLOAT_EQ(vp.SplitPaneWidth(&Sheet()), 0);
  EXPECT_EQ(vp.VerticalSplitBar(&Sheet()).Right, vp.VerticalSplitBar(&Sheet()).Left);
  EXPECT_EQ(CellAt(LeadX(), LeadY()), "A1");
  EXPECT_EQ(CellAt(LeadX(), TrailY()), "A31");
  Ctl->MouseDown(LeadX(), TrailY(), 0);
  Ctl->MouseUp(LeadX(), TrailY(), 0);
  EXPECT_EQ(Active(), "A31");
  for (int i = 0; i < 30; ++i) Ctl->KeyDown(40 /* down */, 0);
  EXPECT_EQ(Active(), "A61");
  const TVisibleRange shown = Ctl->GetScrollableVisibleRange();
  EXPECT_LE(shown.StartRow, 61);
  EXPECT_GE(shown.EndRow, 61);
  EXPECT_EQ(CellAt(LeadX(), LeadY()), "A1");  // the top pane stays
  Ctl->ScrollBy(64 * 4, 0);                   // both panes move sideways together
  EXPECT_EQ(CellAt(LeadX(), LeadY()), "E1");
  EXPECT_EQ(Ctl->HitTest(LeadX(), TrailY()).Col, 5);
}

}  // namespace GridSplitPanesTestFile
