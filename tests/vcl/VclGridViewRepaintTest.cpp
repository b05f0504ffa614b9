// What the grid view repaints after a key: a selection move marks only the cells it left and
// entered with their header captions, and a scroll moves the window's picture and renders only
// the band it uncovers. Either way the window ends up as a full repaint would leave it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GridViewFixture.hpp"
#include "Quadrivon.Drawing.hpp"
#include "Quadrivon.GridView.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace VclGridViewRepaintTestFile {

using namespace Quadrivon;
namespace P = Quadrivon::Platform;

namespace {

class VclGridViewRepaint : public QdvTest::GridViewFixture {
 protected:
  std::vector<uint32_t> Pixels() {
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < 344; ++y)
      for (int32_t x = 0; x < 424; ++x) pixels.push_back(Window()->PixelColor(x, y));
    return pixels;
  }
  // Pixels that differ between what the window shows and what a full repaint leaves.
  int64_t DifferenceFromFullRepaint() {
    const std::vector<uint32_t> shown = Pixels();
    Repaint();
    const std::vector<uint32_t> full = Pixels();
    int64_t differing = 0;
    for (size_t i = 0; i < shown.size(); ++i) differing += shown[i] != full[i];
    return differing;
  }
  void Fill(int32_t ACols, int32_t ARows) {
    for (int32_t row = 1; row <= ARows; ++row)
      for (int32_t col = 1; col <= ACols; ++col)
        Sheet->SetCellValue(
            TCellAddress::Create(col, row),
            TCellValue::FromText(std::u16string(1, u'A' + (col - 1) % 26) + std::u16string(1, u'0' + row % 10)));
    // The scroll bars take in the new content now, as after a load, not at the first key.
    View->RefreshLayout();
  }
};

}  // namespace

TEST_F(VclGridViewRepaint, AnArrowKeyPaintsOnlyTheCellsLeftAndEnteredAndTheirCaptions) {
  Fill(6, 20);
  Click(3, 4);
  Repaint();
  const TGridRect c4 = C().GetCellRect(3, 4), c5 = C().GetCellRect(3, 5);
  const float headerW = C().Viewport().FHeaderWidth, headerH = C().Viewport().FHeaderHeight;
  // What may be painted: each cell with the frame's margin, the column's caption, the rows'
  // captions.
  const std::vector<TGridRect> allowed{c4.Inflate(6), c5.Inflate(6),
                                       TGridRect::Create(c4.Left - 6, 0, c4.Right + 6, headerH),
                                       TGridRect::Create(0, c4.Top - 6, headerW, c4.Bottom + 6),
                                       TGridRect::Create(0, c5.Top - 6, headerW, c5.Bottom + 6)};
  Window()->KeyDown(::Vcl::VK_DOWN);
  ASSERT_EQ(C().Selection().ActiveRow(), 5);
  const std::vector<P::TUiRect> dirty = Window()->DirtyRects();
  ASSERT_FALSE(dirty.empty());
  int64_t area = 0;
  for (const P::TUiRect& r : dirty) {
    // Each painted pixel lies in one of the allowed rectangles.
    int64_t outside = 0;
    for (int32_t y = r.Top; y < r.Bottom; ++y)
      for (int32_t x = r.Left; x < r.Right; ++x) {
        bool inside = false;
        for (const TGridRect& a : allowed) inside = inside || a.Contains(static_cast<float>(x), static_cast<float>(y));
        outside += !inside;
      }
    EXPECT_EQ(outside, 0) << r.Left << "," << r.Top << " " << r.Right << "," << r.Bottom;
    area += static_cast<int64_t>(r.Width()) * r.Height();
  }
  // The cells with their margins, the header stretches, and nothing from the origin.
  EXPECT_LT(area, 400 * 322 / 8);
  EXPECT_GT(area, static_cast<int64_t>(c4.Width() * (c5.Bottom - c4.Top)));
  View->ClearInvalidated();
  Window()->Update();
  EXPECT_EQ(Window()->PaintedRects().size(), dirty.size());
  EXPECT_LT(View->RenderedPixels(), 400 * 322 / 4);
  EXPECT_EQ(DifferenceFromFullRepaint(), 0);
}

// A value typed into, or cleared from, an empty cell of a run of centred-across text moves that
// text, which its own cell lies elsewhere: what the window shows is what a full repaint gives.
TEST_F(VclGridViewRepaint, AChangeInsideACentredRunRepaintsTheRunsText) {
  TCellFormat across;
  across.Alignment.Horizontal = haCenterContinuous;
  auto put = [&](int32_t ACol, const TCellValue& AValue) {
    TCell cell;
    cell.Value = AValue;
    cell.FormatOverride = across;
    cell.HasFormatOverride = true;
    Sheet->SetCell(TCellAddress::Create(ACol, 2), cell);
  };
  put(1, TCellValue::FromText(u"Quarterly results overview"));
  for (int32_t col = 2; col <= 4; ++col) put(col, TCellValue());
  Click(6, 8);
  Repaint();
  put(3, TCellValue::FromText(u"x"));  // the run shrinks to A2:B2
  Window()->Update();
  EXPECT_EQ(DifferenceFromFullRepaint(), 0);
  put(3, TCellValue());  // and grows back to A2:D2
  Window()->Update();
  EXPECT_EQ(DifferenceFromFullRepaint(), 0);
  // A formula's new result is drawn across the run as well.
  put(1, TCellValue::FromFormula(u"=\"short\""));
  Sheet->SetCachedResult(TCellAddress::Create(1, 2), TCellValue::FromText(u"short"));
  Window()->Update();
  Sheet->SetCachedResult(TCellAddress::Create(1, 2), TCellValue::FromText(u"A much longer result for the title"));
  Window()->Update();
  EXPECT_EQ(DifferenceFromFullRepaint(), 0);
}

struct TScrollCase {
  const char* Name;
  std::function<void(TWorksheet*)> Setup;
  int32_t Col, Row;  // the cell clicked first
  std::vector<uint16_t> Keys;
  int32_t Moves = 2;  // scrolls by less than the pane, at least
};

class VclGridViewScrollPicture : public VclGridViewRepaint, public ::testing::WithParamInterface<TScrollCase> {};

// Each key that scrolls moves the picture: the frame is the one a full repaint gives, and only a
// band of it is rendered.
TEST_P(VclGridViewScrollPicture, AScrolledFrameEqualsAFullRepaint) {
  const TScrollCase& c = GetParam();
  Fill(14, 60);
  c.Setup(Sheet);
  View->SyncViewSettings();
  Click(c.Col, c.Row);
  Repaint();
  int32_t moves = 0;
  for (size_t i = 0; i < c.Keys.size(); ++i) {
    const TGridViewOffsets before = TGridViewOffsets::Of(C().Viewport());
    View->ClearInvalidated();
    Window()->KeyDown(c.Keys[i]);
    Window()->Update();
    const TGridViewOffsets after = TGridViewOffsets::Of(C().Viewport());
    // A scroll by less than half the pane moves the picture and renders less than all of it (a
    // merged area or a shape across the uncovered band's edge is rendered whole, so up to three
    // quarters of the pane here).
    const float dx = std::abs(after.ScrollX - before.ScrollX), dy = std::abs(after.ScrollY - before.ScrollY);
    if ((dx > 0) != (dy > 0) && dx < 150 && dy < 150) {
      ++moves;
      EXPECT_LT(View->RenderedPixels(), 400 * 322 * 3 / 4)
          << c.Name << " key " << i << " by " << dx << "," << dy << " header " << before.HeaderWidth << "->"
          << after.HeaderWidth;
    }
    EXPECT_EQ(DifferenceFromFullRepaint(), 0) << c.Name << " key " << i;
  }
  EXPECT_GE(moves, c.Moves) << c.Name;
}

namespace {

const std::vector<uint16_t> Downs(int32_t ACount, uint16_t AKey = ::Vcl::VK_DOWN) {
  return std::vector<uint16_t>(static_cast<size_t>(ACount), AKey);
}

std::vector<uint16_t> Join(std::vector<uint16_t> A, const std::vector<uint16_t>& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

void Nothing(TWorksheet*) {}

void Frozen(TWorksheet* ASheet) {
  ASheet->SetFrozenRows(2);
  ASheet->SetFrozenCols(1);
}

// Merged areas and a shape that cross the edges of the bands the scrolls uncover, and a long
// text that overflows its column.
void Crossing(TWorksheet* ASheet) {
  ASheet->MergeRange(TCellRange::Create(2, 14, 3, 19));
  ASheet->SetCellValue(TCellAddress::Create(2, 14), TCellValue::FromText(u"merged across the edge"));
  ASheet->MergeRange(TCellRange::Create(6, 3, 8, 4));
  ASheet->SetCellValue(TCellAddress::Create(6, 3), TCellValue::FromText(u"wide merge"));
  ASheet->SetCellValue(TCellAddress::Create(5, 8), TCellValue::FromText(u"a long text that runs over three columns"));
  ASheet->SetCellValue(TCellAddress::Create(6, 8), TCellValue());
  ASheet->SetCellValue(TCellAddress::Create(7, 8), TCellValue());
  auto shape = std::make_unique<TSheetDrawing>();
  shape->Kind = sdkShape;
  shape->FillColor = 0x3366CC;
  shape->Anchor.FromCol = 3;
  shape->Anchor.FromRow = 12;
  shape->Anchor.ToCol = 7;
  shape->Anchor.ToRow = 22;
  ASheet->Drawings().Add(std::move(shape));
}

void FrozenCrossing(TWorksheet* ASheet) {
  Crossing(ASheet);
  Frozen(ASheet);
}

void RightToLeft(TWorksheet* ASheet) {
  Crossing(ASheet);
  ASheet->SetRightToLeft(true);
}

// Titles centred across runs of empty cells, one owned by a frozen column when frozen: the text
// stays put over its run as the view scrolls, its owner scrolled out of view or not.
void CentredAcross(TWorksheet* ASheet) {
  TCell cell;
  cell.FormatOverride.Alignment.Horizontal = haCenterContinuous;
  cell.HasFormatOverride = true;
  for (int32_t col = 1; col <= 10; ++col) {
    cell.Value = col == 3 ? TCellValue::FromText(u"A title centred across eight columns") : TCellValue();
    if (col >= 3) ASheet->SetCell(TCellAddress::Create(col, 10), cell);
    cell.Value = col == 1 ? TCellValue::FromText(u"Frozen title across") : TCellValue();
    if (col <= 6) ASheet->SetCell(TCellAddress::Create(col, 12), cell);
  }
}

void FrozenCentredAcross(TWorksheet* ASheet) {
  CentredAcross(ASheet);
  Frozen(ASheet);
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(
    Keys, VclGridViewScrollPicture,
    ::testing::Values(
        TScrollCase{"down", Nothing, 2, 2, Downs(20)},
        TScrollCase{"page down and up", Nothing, 2, 2, {::Vcl::VK_NEXT, ::Vcl::VK_NEXT, ::Vcl::VK_PRIOR}, 0},
        TScrollCase{"right and left", Nothing, 2, 2, Join(Downs(9, ::Vcl::VK_RIGHT), Downs(9, ::Vcl::VK_LEFT))},
        TScrollCase{"frozen", Frozen, 3, 4, Join(Downs(18), Join(Downs(8, ::Vcl::VK_RIGHT), {::Vcl::VK_NEXT}))},
        TScrollCase{"crossing", Crossing, 2, 2, Join(Downs(18), Join(Downs(8, ::Vcl::VK_RIGHT), {::Vcl::VK_NEXT}))},
        TScrollCase{"frozen crossing", FrozenCrossing, 3, 4,
                    Join(Downs(18), Join(Downs(8, ::Vcl::VK_RIGHT), {::Vcl::VK_NEXT, ::Vcl::VK_PRIOR}))},
        TScrollCase{"right to left", RightToLeft, 2, 2,
                    Join(Downs(18), Join(Downs(8, ::Vcl::VK_RIGHT), Downs(8, ::Vcl::VK_LEFT)))},
        TScrollCase{"centred across", CentredAcross, 2, 11, Join(Downs(8, ::Vcl::VK_RIGHT), Downs(8, ::Vcl::VK_LEFT))},
        TScrollCase{"frozen centred across", FrozenCentredAcross, 3, 11,
                    Join(Downs(8, ::Vcl::VK_RIGHT), Downs(8, ::Vcl::VK_LEFT))}),
    [](const ::testing::TestParamInfo<TScrollCase>& AInfo) {
      std::string name;
      for (const char* p = AInfo.param.Name; *p; ++p) name += *p == ' ' ? '_' : *p;
      return name;
    });

}  // namespace VclGridViewRepaintTestFile
