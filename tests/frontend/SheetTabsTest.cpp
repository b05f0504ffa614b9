// The sheet tab strip's arithmetic: which tabs, where they sit, how the strip scrolls and repeats,
// the parts of a painted tab, and the splitter's drag limits.

#include <gtest/gtest.h>

#include "Quadrivon.Frontend.SheetTabs.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace SheetTabsTestFile {

using namespace Quadrivon;
using namespace Quadrivon::Frontend;

namespace SheetTabsTestFile {

// Seven pixels a character, so a tab's width reads straight off its name.
int32_t Measure(std::u16string_view AText) { return static_cast<int32_t>(AText.size()) * 7; }

struct TBook {
  TWorkbook Book;
  explicit TBook(std::initializer_list<const char16_t*> ANames) {
    Book.NewWorkbook();
    Book.GetSheet(0)->SetName(*ANames.begin());
    for (auto it = ANames.begin() + 1; it != ANames.end(); ++it) Book.AddSheet(*it);
  }
};

}  // namespace SheetTabsTestFile

using namespace SheetTabsTestFile;

TEST(FrontendSheetTabs, TabsSitLeftToRightWithTheActiveOneWiderAndNoDividerBeforeIt) {
  TBook b({u"One", u"Two", u"Three", u"Four"});
  b.Book.SetActiveSheetIndex(2);
  const TSheetTabLayout layout = LayoutSheetTabs(&b.Book, false, false, Measure);
  ASSERT_EQ(layout.Tabs.size(), 4u);
  EXPECT_FALSE(layout.RightToLeft);
  EXPECT_EQ(layout.ActiveSlot, 2);
  // widths: max(44, 21 + 24) = 45, 45, 35 + 24 + 16 = 75, max(44, 28 + 24) = 52
  struct {
    int32_t Left, Width;
    bool Active, Divider;
  } const want[] = {{2, 45, false, true}, {53, 45, false, false}, {104, 75, true, false}, {185, 52, false, true}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(layout.Tabs[i].SheetIndex, static_cast<int32_t>(i));
    EXPECT_EQ(layout.Tabs[i].Left, want[i].Left) << i;
    EXPECT_EQ(layout.Tabs[i].Width, want[i].Width) << i;
    EXPECT_EQ(layout.Tabs[i].Active, want[i].Active) << i;
    EXPECT_EQ(layout.Tabs[i].ShowDivider, want[i].Divider) << i;
  }
  EXPECT_EQ(layout.ContentWidth, 2 + 45 + 6 + 45 + 6 + 75 + 6 + 52 + 6);
  // Short names still get 44 pixels; long ones have no maximum.
  EXPECT_EQ(SheetTabWidth(0, false), 44);
  EXPECT_EQ(SheetTabWidth(0, true), 44);
  EXPECT_EQ(SheetTabWidth(5000, false), 5024);
}

TEST(FrontendSheetTabs, HiddenSheetsLeaveNoGapUnlessShownAndThenCountForDividers) {
  TBook b({u"A", u"B", u"C"});
  b.Book.GetSheet(1)->SetVisibility(svHidden);
  b.Book.SetActiveSheetIndex(2);

  const TSheetTabLayout hidden = LayoutSheetTabs(&b.Book, false, false, Measure);
  ASSERT_EQ(hidden.Tabs.size(), 2u);
  EXPECT_EQ(hidden.Tabs[1].SheetIndex, 2);
  EXPECT_EQ(hidden.Tabs[1].Left, 2 + 44 + 6);  // closes the gap
  EXPECT_FALSE(hidden.Tabs[0].ShowDivider);    // the next shown tab is the active one
  EXPECT_EQ(hidden.ContentWidth, 2 + 50 + 53);

  const TSheetTabLayout shown = LayoutSheetTabs(&b.Book, true, false, Measure);
  ASSERT_EQ(shown.Tabs.size(), 3u);
  EXPECT_TRUE(shown.Tabs[1].Hidden);
  EXPECT_TRUE(shown.Tabs[0].ShowDivider);
  EXPECT_FALSE(shown.Tabs[1].ShowDivider);
  b.Book.GetSheet(1)->SetVisibility(svVeryHidden);
  EXPECT_EQ(LayoutSheetTabs(&b.Book, true, false, Measure).Tabs.size(), 3u);
  EXPECT_EQ(LayoutSheetTabs(nullptr, true, false, Measure).ContentWidth, 0);
}

TEST(FrontendSheetTabs, ARightToLeftActiveSheetPutsTheFirstTabRightmost) {
  TBook b({u"A", u"B", u"C"});
  for (const bool viaStrip : {false, true}) {
    b.Book.GetSheet(0)->SetRightToLeft(!viaStrip);
    const TSheetTabLayout layout = LayoutSheetTabs(&b.Book, false, viaStrip, Measure);
    EXPECT_TRUE(layout.RightToLeft);
    ASSERT_EQ(layout.Tabs.size(), 3u);
    // widths 47 (active), 44, 44; content 2 + 53 + 50 + 50 = 155
    EXPECT_EQ(layout.ContentWidth, 155);
    EXPECT_EQ(layout.Tabs[0].Left, 155 - 2 - 47);
    EXPECT_EQ(layout.Tabs[1].Left, 106 - 6 - 44);
    EXPECT_EQ(layout.Tabs[2].Left, 56 - 6 - 44);
  }
  // Another sheet's direction does not count.
  b.Book.GetSheet(0)->SetRightToLeft(false);
  b.Book.GetSheet(1)->SetRightToLeft(true);
  EXPECT_FALSE(LayoutSheetTabs(&b.Book, false, false, Measure).RightToLeft);
}

TEST(FrontendSheetTabs, ScrollingClampsAndBringsTabsJustIntoView) {
  TSheetTabScroll s{0, 1000, 300};
  EXPECT_EQ(s.MaxScroll(), 700);
  EXPECT_TRUE(s.MoreButtonVisible());
  EXPECT_FALSE(s.PrevEnabled());
  EXPECT_TRUE(s.NextEnabled());
  struct {
    int32_t From, Left, Width, To;
  } const ensure[] = {
      {0, 100, 50, 0},      // already in view
      {0, 400, 50, 150},    // right edge meets the viewport's right edge
      {500, 100, 50, 100},  // left edge meets the viewport's left edge
      {0, 950, 50, 700},
  };
  for (const auto& c : ensure) {
    s.Position = c.From;
    s.EnsureVisible(c.Left, c.Width);
    EXPECT_EQ(s.Position, c.To) << c.Left;
  }
  s.Position = 650;
  s.ScrollBy(100);
  EXPECT_EQ(s.Position, 700);
  EXPECT_FALSE(s.NextEnabled());
  s.ScrollBy(-5000);
  EXPECT_EQ(s.Position, 0);
  // Nothing to scroll: the viewport is as wide as the tabs, or zero wide for EnsureVisible.
  TSheetTabScroll fits{0, 300, 300};
  EXPECT_EQ(fits.MaxScroll(), 0);
  EXPECT_FALSE(fits.MoreButtonVisible());
  EXPECT_FALSE(fits.PrevEnabled());
  EXPECT_FALSE(fits.NextEnabled());
  TSheetTabScroll narrow{40, 300, 0};
  narrow.EnsureVisible(200, 50);
  EXPECT_EQ(narrow.Position, 40);
}

TEST(FrontendSheetTabs, WheelAndMoreButtonMoveTheTabs) {
  TSheetTabScroll s{100, 1000, 300};
  EXPECT_TRUE(s.Wheel(120));  // one notch up: 30 pixels toward the first tabs
  EXPECT_EQ(s.Position, 70);
  EXPECT_TRUE(s.Wheel(-7));  // -(-7 / 4) = 1
  EXPECT_EQ(s.Position, 71);
  TSheetTabScroll fits{0, 200, 300};
  EXPECT_FALSE(fits.Wheel(120));

  // "..." pages by max(s(220), viewport / 2) and wraps from the end to the start.
  TSheetTabScroll more{0, 1000, 300};
  more.MorePage(96);
  EXPECT_EQ(more.Position, 220);
  more.MorePage(144);  // s(220) = 330
  EXPECT_EQ(more.Position, 550);
  more.MorePage(96);
  EXPECT_EQ(more.Position, 700);
  more.MorePage(96);
  EXPECT_EQ(more.Position, 0);
  TSheetTabScroll wide{0, 3000, 1000};
  wide.MorePage(96);
  EXPECT_EQ(wide.Position, 500);
}

TEST(FrontendSheetTabs, ArrowRepeatStepsAtOnceThenAt350And50UntilTheEnd) {
  TSheetTabScroll s{0, 600, 300};  // MaxScroll 300
  TSheetTabRepeat repeat;
  EXPECT_EQ(repeat.Start(s, -TSheetTabRepeat::Step), 0);  // already at the start
  EXPECT_EQ(s.Position, 0);
  EXPECT_EQ(repeat.Start(s, TSheetTabRepeat::Step), 350);
  EXPECT_EQ(s.Position, 100);
  EXPECT_EQ(repeat.Tick(s), 50);
  EXPECT_EQ(s.Position, 200);
  EXPECT_EQ(repeat.Tick(s), 50);
  EXPECT_EQ(s.Position, 300);
  EXPECT_EQ(repeat.Tick(s), 0);  // at the end the repeat stops by itself
  EXPECT_EQ(repeat.Delta(), 0);
  // A press that reaches the end at once arms no timer.
  TSheetTabScroll near{250, 600, 300};
  EXPECT_EQ(repeat.Start(near, TSheetTabRepeat::Step), 0);
  EXPECT_EQ(near.Position, 300);
  // A released button stops the repeat: the next tick does nothing.
  TSheetTabScroll again{0, 600, 300};
  EXPECT_EQ(repeat.Start(again, TSheetTabRepeat::Step), 350);
  repeat.Stop();
  EXPECT_EQ(repeat.Tick(again), 0);
  EXPECT_EQ(again.Position, 100);
  TSheetTabScroll none{0, 100, 300};
  EXPECT_EQ(repeat.Start(none, TSheetTabRepeat::Step), 0);
}

TEST(FrontendSheetTabs, LooksAndSizesFollowTheFontAndDpi) {
  struct {
    uint32_t Color;
    bool White;
  } const captions[] = {{0x000000, true},  {0xFFFFFF, false}, {0x808080, true} /* exactly 128000 */,
                        {0x818181, false}, {0x467321, true},  {0x0000FF, true},
                        {0x00FFFF, false}};
  for (const auto& c : captions) EXPECT_EQ(ActiveCaptionIsWhite(c.Color), c.White) << std::hex << c.Color;

  struct {
    int32_t FontHeight, Preferred;
  } const heights[] = {{0, 23}, {-7, 23}, {12, 23}, {-16, 28}, {40, 58}};
  for (const auto& c : heights) EXPECT_EQ(SheetTabsPreferredHeight(c.FontHeight), c.Preferred) << c.FontHeight;

  struct {
    int32_t Points, Ppi, Width;
  } const arrows[] = {{9, 96, 16}, {9, 72, 16}, {9, 144, 24}, {4, 96, 15}, {20, 96, 31}, {9, 480, 80}};
  for (const auto& c : arrows) EXPECT_EQ(TabArrowButtonWidth(c.Points, c.Ppi), c.Width) << c.Points << "pt " << c.Ppi;

  EXPECT_EQ(NewButtonWidth(-1), 36);
  EXPECT_EQ(NewButtonWidth(20), 44);
  EXPECT_EQ(MoreButtonWidth(-1), 28);
  EXPECT_EQ(MoreButtonWidth(30), 42);
}

TEST(FrontendSheetTabs, PaintedPartsOfActiveInactiveAndButtonTabs) {
  const TTabRect r{0, 0, 80, 24};
  const TSheetTabPaint active = SheetTabPaint(r, true, false, false, 96);
  EXPECT_TRUE(active.HasBody);
  EXPECT_EQ(active.Radius, 6);
  EXPECT_EQ(active.Body, (TTabRect{4, -6, 77, 25}));
  EXPECT_EQ(active.Accent, (TTabRect{16, 20, 64, 22}));
  ASSERT_EQ(active.Dividers.size(), 2u);
  EXPECT_EQ(active.Dividers[0].X, 0);
  EXPECT_EQ(active.Dividers[1].X, 79);
  EXPECT_EQ(active.Dividers[0].Top, 6);
  EXPECT_EQ(active.Dividers[0].Bottom, 18);
  EXPECT_EQ(active.Caption, (TTabRect{4, 0, 76, 20}));

  const TSheetTabPaint big = SheetTabPaint({0, 0, 120, 36}, true, false, false, 144);
  EXPECT_EQ(big.Radius, 9);
  EXPECT_EQ(big.Accent, (TTabRect{6 + 12, 36 - 3 - 3, 114 - 12, 33}));

  EXPECT_EQ(SheetTabPaint(r, false, false, true, 96).Dividers.size(), 1u);
  EXPECT_TRUE(SheetTabPaint(r, false, false, false, 96).Dividers.empty());
  EXPECT_TRUE(SheetTabPaint(r, false, true, true, 96).Dividers.empty());  // buttons never
  EXPECT_EQ(SheetTabPaint(r, false, false, true, 96).Caption, r);
}

TEST(FrontendSheetTabs, SplitterDragKeepsTheStripBetweenItsLimits) {
  struct {
    int32_t DownWidth, DownX, X, MinSize, ParentWidth, Width;
  } const cases[] = {
      {200, 500, 530, 80, 1000, 230},   // plain drag right
      {200, 500, 100, 80, 1000, 80},    // far left: MinSize
      {200, 500, 2000, 80, 1000, 942},  // far right: parent - splitter (10) - 48
      {200, 500, 2000, 80, 100, 80},    // a narrow parent leaves MinSize
      {200, 500, 2000, 80, -1, 1700},   // no parent: no upper limit
      {200, 500, 500, 120, 1000, 200},  // no movement (MinSize only checked against the new width)
  };
  for (const auto& c : cases)
    EXPECT_EQ(TabSplitterDragWidth(c.DownWidth, c.DownX, c.X, c.MinSize, c.ParentWidth, 10), c.Width) << c.X;

  const auto dots = TabSplitterGripDots(10, 26, 96);
  ASSERT_EQ(dots.size(), 3u);
  EXPECT_EQ(dots[0], (TTabRect{3, 6, 8, 11}));
  EXPECT_EQ(dots[1], (TTabRect{3, 11, 8, 16}));
  EXPECT_EQ(dots[2], (TTabRect{3, 16, 8, 21}));
  EXPECT_EQ(TabSplitterGripDots(10, 26, 192)[0], (TTabRect{1, -1, 10, 8}));
}

TEST(FrontendSheetTabs, TheStripTakesSixtyPercentOfTheBarUntilTheUserMovesTheSplitter) {
  struct {
    int32_t Bar;
    bool Auto;
    int32_t Remembered, Width, RememberedAfter;
  } const cases[] = {
      {1000, true, 0, 594, 594},    {500, true, 0, 294, 294},    {150, true, 0, 80, 84},
      {1000, false, 300, 300, 300}, {300, false, 250, 210, 250}, {1000, false, 20, 80, 20},
  };
  for (const auto& c : cases) {
    int32_t remembered = c.Remembered;
    EXPECT_EQ(TabStripLayoutWidth(c.Bar, 10, c.Auto, remembered), c.Width) << c.Bar;
    EXPECT_EQ(remembered, c.RememberedAfter) << c.Bar;
  }
}

}  // namespace SheetTabsTestFile
