#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "Quadrivon.Grid.Viewport.hpp"
#include "Quadrivon.Platform.TextMetrics.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace GridViewportTestFile {

using namespace Quadrivon;

namespace {

TGridViewport MakeViewport(float AWidth, float AHeight) {
  TGridViewport v;
  v.SetClientSize(AWidth, AHeight);
  return v;
}

}  // namespace

TEST(GridViewport, EffectiveDpiRoundsHalvesToEvenAndNeverDropsBelowOne) {
  struct TCase {
    int32_t Dpi, Zoom, Expected;
  };
  const TCase cases[] = {
      {96, 100, 96},
      {96, 125, 120},
      {96, 10, 10},
      {96, 0, 1},
      {96, -50, 1},
      {150, 101, 152},
      {97, 50, 48},
      {99, 50, 50},
      {0, 100, 1},
      {-96, 100, 1},
      {96, 10000, 9600},
      {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()},
  };
  for (const TCase& c : cases) {
    TGridViewport v;
    v.FDPI = c.Dpi;
    v.FZoom = c.Zoom;
    EXPECT_EQ(v.EffectiveDPI(), c.Expected) << c.Dpi << " DPI at " << c.Zoom << " %";
  }
}

TEST(GridViewport, SuggestedRowHeaderWidthGrowsWithTheDigits) {
  const std::pair<int32_t, float> cases[] = {{0, 17.5f},
                                             {-7, 17.5f},
                                             {9, 17.5f},
                                             {10, 24.0f},
                                             {999, 30.5f},
                                             {1000, 37.0f},
                                             {99999, 43.5f},
                                             {100000, 50.0f},
                                             {1000000, 56.5f},
                                             {1048576, 56.5f},
                                             {std::numeric_limits<int32_t>::max(), 56.5f}};
  for (const auto& [maxRow, expected] : cases)
    EXPECT_EQ(TGridViewport::SuggestedRowHeaderWidth(maxRow), expected) << maxRow;
}

TEST(GridViewport, RowHeaderWidthLeavesRoomAroundTheDigitsOfTheHeaderFont) {
  const double digit = Platform::MaxDigitWidthPx("Segoe UI", 9.0, false, 96);
  ASSERT_GT(digit, 0);
  for (const int32_t maxRow : {9, 99, 999999, 1048576}) {
    int32_t digits = 1;
    for (int32_t n = maxRow; n >= 10; n /= 10) ++digits;
    const float width = TGridViewport::RowHeaderWidthForFont(maxRow, u"Segoe UI", 9.0f);
    EXPECT_GE(width, TGridViewport::SuggestedRowHeaderWidth(maxRow)) << maxRow;
    EXPECT_GE(width, digits * digit + 8) << maxRow;  // four pixels either side
    EXPECT_LE(width, std::max<double>(TGridViewport::SuggestedRowHeaderWidth(maxRow), digits * digit + 9)) << maxRow;
  }
  // A font that cannot be measured falls back on the plain width.
  EXPECT_EQ(TGridViewport::RowHeaderWidthForFont(123456, u"Segoe UI", -1.0f),
            TGridViewport::RowHeaderWidthForFont(123456, u"Segoe UI", 9.0f));
  EXPECT_EQ(TGridViewport::RowHeaderWidthForFont(5, u"Segoe UI", 1e9f), TGridViewport::SuggestedRowHeaderWidth(5));
}

TEST(GridViewport, ScrollLimitsAreStoredWithinTheSheet) {
  TGridViewport v;
  EXPECT_EQ(v.EffectiveScrollLimitCol(), MaxColumns);
  v.SetScrollLimits(-4, 5000000);
  EXPECT_EQ(v.FScrollLimitCol, 0);
  EXPECT_EQ(v.FScrollLimitRow, MaxRows);
  EXPECT_EQ(v.EffectiveScrollLimitCol(), MaxColumns);
  v.SetScrollLimits(30, 200);
  EXPECT_EQ(v.EffectiveScrollLimitCol(), 30);
  EXPECT_EQ(v.EffectiveScrollLimitRow(), 200);
}

TEST(GridViewport, WithoutASheetColumnsAre64AndRows20Pixels) {
  TGridViewport v = MakeViewport(800, 600);
  EXPECT_EQ(v.ColAtX(40, nullptr), 1);
  EXPECT_EQ(v.ColAtX(104.5f, nullptr), 2);
  EXPECT_EQ(v.ColAtX(-1000, nullptr), 1);
  EXPECT_EQ(v.ColAtX(1e30f, nullptr), MaxColumns);
  EXPECT_EQ(v.GetColLeft(3, nullptr), 168.0f);
  EXPECT_EQ(v.GetRowTop(3, nullptr), 62.0f);
  EXPECT_EQ(v.RowAtY(62, nullptr), 3);
  EXPECT_EQ(v.GetCellRect(2, 2, nullptr), TGridRect::Create(104, 42, 168, 62));
  EXPECT_EQ(v.GetMaxScrollX(nullptr), float(MaxColumns) * 64 - 760);
  v.SetScrollLimits(5, 0);
  EXPECT_EQ(v.GetMaxScrollX(nullptr), 0.0f);  // five columns fit in the pane
}

TEST(GridViewport, FrozenColumnStaysWhileTheRestScrollsUnderIt) {
  TWorksheet sheet(u"S");
  sheet.SetFrozenCols(1);
  TGridViewport v = MakeViewport(800, 600);
  v.FScrollX = 200;
  EXPECT_EQ(v.GetColLeft(1, &sheet), 40.0f);
  EXPECT_EQ(v.GetColLeft(2, &sheet), 40.0f + 64 - 200);
  EXPECT_EQ(v.GetSplitX(&sheet), 104.0f);
  EXPECT_EQ(v.ColAtX(60, &sheet), 1);
  // Just right of the split lies the scrolled column holding offset 64 + 200 from the sheet's origin.
  EXPECT_EQ(v.ColAtX(104, &sheet), 5);
  EXPECT_EQ(v.ScrollXForLeftCol(5, &sheet), 192.0f);
  EXPECT_EQ(v.ScrollXForLeftCol(1, &sheet), 0.0f);
}

TEST(GridViewport, RightToLeftSheetStartsAtTheDataEdge) {
  TWorksheet sheet(u"S");
  sheet.SetRightToLeft(true);
  TGridViewport v = MakeViewport(500, 300);
  EXPECT_EQ(v.DataRight(&sheet), 460.0f);
  EXPECT_EQ(v.DataLeft(&sheet), 0.0f);
  EXPECT_EQ(v.RowHeaderLeft(&sheet), 460.0f);
  EXPECT_TRUE(v.IsInRowHeaderX(470, &sheet));
  EXPECT_FALSE(v.IsInRowHeaderX(459, &sheet));
  EXPECT_EQ(v.GetCellRect(1, 1, &sheet), TGridRect::Create(396, 22, 460, 42));
  EXPECT_EQ(v.ColAtX(470, &sheet), 1);  // over the row header
  EXPECT_EQ(v.ColAtX(459.5f, &sheet), 1);
  // A column's left edge belongs to it, as its rectangle says.
  EXPECT_EQ(v.ColAtX(396, &sheet), 1);
  EXPECT_EQ(v.ColAtX(395.5f, &sheet), 2);
  v.FScrollX = 64;
  EXPECT_EQ(v.GetColLeft(2, &sheet), 396.0f);
  EXPECT_EQ(v.ColAtX(400, &sheet), 2);
}

TEST(GridViewport, HiddenColumnsAndRowsAreSteppedOver) {
  TWorksheet sheet(u"S");
  TRowColSizing& sizing = sheet.Sizing();
  for (int32_t c = MaxColumns - 4; c <= MaxColumns; ++c) sizing.SetColHidden(c, true);
  for (int32_t r = 1; r <= 3; ++r) sizing.SetRowHidden(r, true);
  TGridViewport v = MakeViewport(800, 600);
  v.FScrollX = 1e9f;
  // Past the last visible column the nearest visible one on the left answers.
  EXPECT_EQ(v.ColAtX(700, &sheet), MaxColumns - 5);
  EXPECT_EQ(v.RowAtY(22, &sheet), 4);  // rows 1 to 3 take no room
  sheet.SetFrozenRows(2);
  EXPECT_EQ(v.GetSplitY(&sheet), 22.0f);  // hidden frozen rows neither
  EXPECT_EQ(v.RowAtY(22, &sheet), 4);
  // Scrolled columns before the first unfrozen one are never an answer, even with a negative scroll.
  sheet.SetFrozenCols(2);
  sizing.SetColHidden(3, true);
  v.FScrollX = -500;
  EXPECT_EQ(v.ColAtX(200, &sheet), 4);
}

TEST(GridViewport, ClampScrollKeepsTheLimitColumnAtTheFarEdge) {
  TWorksheet sheet(u"S");
  sheet.SetFrozenRows(1);
  TGridViewport v = MakeViewport(40 + 64 * 4 + 10, 22 + 20 * 5);
  v.SetScrollLimits(10, 20);
  v.FScrollX = 1e9f;
  v.FScrollY = std::numeric_limits<float>::quiet_NaN();
  v.ClampScroll(&sheet);
  EXPECT_EQ(v.FScrollX, 64.0f * 10 - (64 * 4 + 10));
  EXPECT_EQ(v.FScrollY, 0.0f);
  v.FScrollY = 1e9f;
  v.ClampScroll(&sheet);
  EXPECT_EQ(v.FScrollY, 20.0f * 19 - 20 * 4);  // rows 2 to 20 in a pane of four rows
  v.FScrollX = -3;
  v.ClampScroll(&sheet);
  EXPECT_EQ(v.FScrollX, 0.0f);
}

// Zoom, DPI, frozen panes and scroll offsets far outside what a control sets: every answer stays
// inside the sheet and nothing loops.
TEST(GridViewport, BadInputIsClampedToTheSheet) {
  TWorksheet sheet(u"S");
  sheet.Sizing().SetRowHeightPt(7, 30);
  for (const int32_t zoom : {0, 1, 10000, std::numeric_limits<int32_t>::max()}) {
    for (const int32_t dpi : {0, 96}) {
      for (const int32_t frozen : {-5, 0, 3, 5000000}) {
        sheet.SetFrozenRows(frozen);
        sheet.SetFrozenCols(frozen);
        TGridViewport v = MakeViewport(1920, 1080);
        v.FZoom = zoom;
        v.FDPI = dpi;
        v.FScrollY = 1e12f;  // beyond the last row
        v.FScrollX = 1e12f;
        const TVisibleRange r = v.GetVisibleRange(&sheet);
        EXPECT_GE(r.StartCol, 1);
        EXPECT_LE(r.EndCol, MaxColumns);
        EXPECT_LE(r.StartCol, r.EndCol);
        EXPECT_GE(r.StartRow, 1);
        EXPECT_LE(r.EndRow, MaxRows);
        EXPECT_LE(r.StartRow, r.EndRow);
        EXPECT_GE(v.RowAtY(500, &sheet), 1);
        v.ClampScroll(&sheet);
        EXPECT_GE(v.FScrollY, 0.0f);
        EXPECT_LE(v.FScrollY, v.GetMaxScrollY(&sheet));
        EXPECT_GE(v.GetScrollableViewHeight(&sheet), 0.0f);
      }
    }
  }
}

// ---- property test against a brute-force reference ----

namespace {

// Sizes of the first columns and rows summed one by one, and the view positions a reader of the
// layout description would compute from them.
struct TReference {
  const TWorksheet& Sheet;
  const TGridViewport& View;
  std::vector<double> ColCum, RowCum;  // [i]: sum of sizes before index i (index 0 unused)
  std::vector<int32_t> ColW, RowH;
  int32_t FrozenCols, FrozenRows;
  bool Rtl;

  TReference(const TWorksheet& ASheet, const TGridViewport& AView, int32_t ACount)
      : Sheet(ASheet), View(AView), ColCum(ACount + 2), RowCum(ACount + 2), ColW(ACount + 1), RowH(ACount + 1) {
    const int32_t dpi = AView.EffectiveDPI();
    for (int32_t i = 1; i <= ACount; ++i) {
      ColW[i] = ASheet.Sizing().GetColWidthPixels(i, dpi);
      RowH[i] = ASheet.Sizing().GetRowHeightPixels(i, dpi);
      ColCum[i + 1] = ColCum[i] + ColW[i];
      RowCum[i + 1] = RowCum[i] + RowH[i];
    }
    FrozenCols = std::max(0, ASheet.FrozenCols());
    FrozenRows = std::max(0, ASheet.FrozenRows());
    Rtl = ASheet.RightToLeft();
  }
  int32_t Count() const { return static_cast<int32_t>(ColW.size()) - 1; }
  double DataRight() const { return Rtl ? double(View.FClientWidth) - View.FHeaderWidth : View.FClientWidth; }
  double SplitX() const {
    return Rtl ? DataRight() - ColCum[FrozenCols + 1] : double(View.FHeaderWidth) + ColCum[FrozenCols + 1];
  }
  double SplitY() const { return double(View.FHeaderHeight) + RowCum[FrozenRows + 1]; }
  bool ColScrolls(int32_t C) const { return FrozenCols == 0 || C > FrozenCols; }
  double ColLeft(int32_t C) const {
    const double scroll = ColScrolls(C) ? View.FScrollX : 0.0;
    return Rtl ? DataRight() - ColCum[C + 1] + scroll : View.FHeaderWidth + ColCum[C] - scroll;
  }
  double RowTop(int32_t R) const {
    const double scroll = FrozenRows == 0 || R > FrozenRows ? View.FScrollY : 0.0;
    return View.FHeaderHeight + RowCum[R] - scroll;
  }
  // The pane a column shows in, as an x interval.
  std::pair<double, double> ColPane(int32_t C) const {
    const bool frozen = !ColScrolls(C);
    if (Rtl) return frozen ? std::pair{SplitX(), DataRight()} : std::pair{0.0, SplitX()};
    return frozen ? std::pair{double(View.FHeaderWidth), SplitX()} : std::pair{SplitX(), double(View.FClientWidth)};
  }
  std::pair<double, double> RowPane(int32_t R) const {
    const bool frozen = FrozenRows > 0 && R <= FrozenRows;
    return frozen ? std::pair{double(View.FHeaderHeight), SplitY()} : std::pair{SplitY(), double(View.FClientHeight)};
  }
  // The visible column showing at x within its pane, by walking every column; 0 when none.
  int32_t ColAt(double AX) const {
    for (int32_t c = 1; c <= Count(); ++c) {
      const auto [lo, hi] = ColPane(c);
      if (ColW[c] > 0 && AX >= lo && AX < hi && AX >= ColLeft(c) && AX < ColLeft(c) + ColW[c]) return c;
    }
    return 0;
  }
  int32_t RowAt(double AY) const {
    for (int32_t r = 1; r <= Count(); ++r) {
      const auto [lo, hi] = RowPane(r);
      if (RowH[r] > 0 && AY >= lo && AY < hi && AY >= RowTop(r) && AY < RowTop(r) + RowH[r]) return r;
    }
    return 0;
  }
};

void RandomizeSheet(TWorksheet& ASheet, std::mt19937& ARng) {
  TRowColSizing& sizing = ASheet.Sizing();
  std::uniform_int_distribution<int> pick(1, 40), percent(0, 99);
  std::uniform_real_distribution<double> chars(0.2, 25), points(1, 80);
  // Each draw its own statement: the order of a call's arguments is the compiler's to choose.
  for (int i = 0; i < 15; ++i) {
    const int col = pick(ARng);
    sizing.SetColWidthChars(col, chars(ARng));
  }
  for (int i = 0; i < 15; ++i) {
    const int row = pick(ARng);
    sizing.SetRowHeightPt(row, points(ARng));
  }
  for (int i = 0; i < 8; ++i) sizing.SetColHidden(pick(ARng), true);
  for (int i = 0; i < 8; ++i) sizing.SetRowHidden(pick(ARng), true);
  const int frozen[] = {-2, 0, 0, 1, 2, 4};
  ASheet.SetFrozenCols(frozen[percent(ARng) % 6]);
  ASheet.SetFrozenRows(frozen[percent(ARng) % 6]);
  ASheet.SetRightToLeft(percent(ARng) < 35);
}

void RandomizeViewport(TGridViewport& AView, std::mt19937& ARng) {
  const int32_t zooms[] = {0, 10, 33, 75, 100, 101, 125, 200, 400};
  const int32_t dpis[] = {0, 96, 120, 150, 192};
  const float headers[] = {0, 17.5f, 40, 56.5f};
  std::uniform_int_distribution<int> any(0, 1 << 20), scroll(0, 3000), client(200, 900);
  AView.FZoom = zooms[any(ARng) % 9];
  AView.FDPI = dpis[any(ARng) % 5];
  AView.FHeaderWidth = headers[any(ARng) % 4];
  AView.FHeaderHeight = headers[any(ARng) % 4];
  AView.FScrollX = static_cast<float>(scroll(ARng)) / 2;
  AView.FScrollY = static_cast<float>(scroll(ARng)) / 2;
  const auto width = static_cast<float>(client(ARng));
  AView.SetClientSize(width, static_cast<float>(client(ARng)));
}

}  // namespace

TEST(GridViewport, PositionsAndHitTestsAgreeWithABruteForceWalk) {
  std::mt19937 rng(20240611);
  constexpr int32_t Walked = 4000;  // enough for any scroll and client size drawn above
  for (int trial = 0; trial < 150; ++trial) {
    TWorksheet sheet(u"S");
    RandomizeSheet(sheet, rng);
    TGridViewport view;
    RandomizeViewport(view, rng);
    const TReference ref(sheet, view, Walked);
    SCOPED_TRACE(testing::Message() << "trial " << trial << " zoom " << view.FZoom << " dpi " << view.FDPI << " frozen "
                                    << ref.FrozenCols << "x" << ref.FrozenRows << " rtl " << ref.Rtl);
    EXPECT_EQ(view.GetSplitX(&sheet), static_cast<float>(ref.SplitX()));
    EXPECT_EQ(view.GetSplitY(&sheet), static_cast<float>(ref.SplitY()));
    for (int32_t i = 1; i <= 60; ++i) {
      EXPECT_EQ(view.GetColWidth(i, &sheet), ref.ColW[i]);
      EXPECT_EQ(view.GetColLeft(i, &sheet), static_cast<float>(ref.ColLeft(i))) << "column " << i;
      EXPECT_EQ(view.GetRowTop(i, &sheet), static_cast<float>(ref.RowTop(i))) << "row " << i;
    }
    // At the edges and in the middle of the first columns and rows, and at random points: the walk
    // and the hit test name the same column (row), and its rectangle holds the point.
    std::vector<double> xs, ys;
    for (int32_t i = 1; i <= 60; ++i) {
      for (const double part : {0.0, 0.5, 1.0}) {
        xs.push_back(ref.ColLeft(i) + part * ref.ColW[i] - (part == 1.0 ? 0.25 : 0.0));
        ys.push_back(ref.RowTop(i) + part * ref.RowH[i] - (part == 1.0 ? 0.25 : 0.0));
      }
    }
    std::uniform_real_distribution<double> across(-10, 1000);
    for (int i = 0; i < 150; ++i) {
      xs.push_back(static_cast<float>(across(rng)));
      ys.push_back(static_cast<float>(across(rng)));
    }
    for (const double x : xs) {
      const int32_t expected = x >= 0 && x < view.FClientWidth ? ref.ColAt(x) : 0;
      if (expected == 0) continue;  // over the header or outside the client area
      ASSERT_EQ(view.ColAtX(static_cast<float>(x), &sheet), expected) << "x " << x;
      const TGridRect cell = view.GetCellRect(expected, 1, &sheet);
      ASSERT_TRUE(x >= cell.Left && x < cell.Right) << "x " << x;
    }
    for (const double y : ys) {
      const int32_t expected = y >= 0 && y < view.FClientHeight ? ref.RowAt(y) : 0;
      if (expected == 0) continue;
      ASSERT_EQ(view.RowAtY(static_cast<float>(y), &sheet), expected) << "y " << y;
      const TGridRect cell = view.GetCellRect(1, expected, &sheet);
      ASSERT_TRUE(y >= cell.Top && y < cell.Bottom) << "y " << y;
    }
    // The scrollable range covers every scrolled column and row that shows more than a half-pixel
    // sliver in the scrollable pane.
    const TVisibleRange s = view.GetScrollableVisibleRange(&sheet);
    // A pane may be empty: a frozen column wider than the data area leaves no room to scroll.
    const auto shows = [](double ALo, double AHi, double AStart, int32_t ASize) {
      return ASize > 0 && ALo < AHi && AStart < AHi - 0.5 && AStart + ASize > ALo + 0.5;
    };
    for (int32_t c = ref.FrozenCols + 1; c <= Walked; ++c) {
      const auto [lo, hi] = ref.ColPane(c);
      if (!shows(std::max(lo, 0.0), std::min(hi, double(view.FClientWidth)), ref.ColLeft(c), ref.ColW[c])) continue;
      EXPECT_GE(c, s.StartCol);
      EXPECT_LE(c, s.EndCol);
    }
    for (int32_t r = ref.FrozenRows + 1; r <= Walked; ++r) {
      if (!shows(ref.SplitY(), view.FClientHeight, ref.RowTop(r), ref.RowH[r])) continue;
      EXPECT_GE(r, s.StartRow);
      EXPECT_LE(r, s.EndRow);
    }
  }
}

}  // namespace GridViewportTestFile
