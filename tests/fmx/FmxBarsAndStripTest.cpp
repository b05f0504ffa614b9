// The FMX scroll bar (clamps, the grow request, paging, repeat timing on the virtual clock, thumb
// geometry), the sheet tab strip (tabs, scrolling, the "..." button, keeping tabs between
// rebuilds) and the splitter (its limits and the alignments it gives back).

#include <gtest/gtest.h>

#include <memory>

#include "FMX.Forms.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Quadrivon.ScrollBar.Fmx.hpp"
#include "Quadrivon.SheetTabs.Fmx.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace FmxBarsAndStripTestFile {

using namespace Quadrivon;
using namespace Quadrivon::Fmx;

class FmxBars : public ::testing::Test {
 protected:
  void SetUp() override {
    Backend = std::make_shared<Platform::THeadlessUiBackend>();
    Platform::SetUiBackend(Backend);
    Form = std::make_unique<::Fmx::TForm>(nullptr);
    Form->SetClientSize(600, 200);
    Form->Show();
  }
  void TearDown() override {
    Form.reset();
    Platform::SetUiBackend(nullptr);
  }
  std::shared_ptr<Platform::THeadlessUiBackend> Backend;
  std::unique_ptr<::Fmx::TForm> Form;
};

}  // namespace FmxBarsAndStripTestFile

namespace FmxBarsAndStripTestFile {

using namespace FmxBarsAndStripTestFile;

TEST_F(FmxBars, ScrollBarClampsGrowsPagesAndRepeats) {
  auto* bar = new TFmxQuadrivonScrollBar(Form.get());
  bar->SetParent(Form.get());
  bar->SetBounds(0, 0, 200, 15);
  bar->SetMin(1);
  bar->SetMax(100);
  bar->SetViewportSize(20);
  bar->SetValue(90);
  EXPECT_FLOAT_EQ(bar->Value(), 81);
  // The increasing arrow at the top asks to grow by 1 before clamping.
  std::vector<float> overflows;
  bar->OnGrowRequest = [&](::Fmx::TObject*, float AOverflow) {
    overflows.push_back(AOverflow);
    bar->SetMax(bar->Max() + 1);
  };
  bar->MouseDown(::Fmx::TMouseButton::mbLeft, ::Fmx::ssLeft, 195, 7);
  bar->MouseUp(::Fmx::TMouseButton::mbLeft, 0, 195, 7);
  ASSERT_EQ(overflows.size(), 1u);
  EXPECT_FLOAT_EQ(overflows[0], 1);
  EXPECT_FLOAT_EQ(bar->Value(), 82);
  // Changing Max alone leaves Value.
  bar->SetMax(50);
  EXPECT_FLOAT_EQ(bar->Value(), 82);
  // Paging after the thumb: one page at once, the next after 400 ms, then every 50 ms.
  bar->OnGrowRequest = nullptr;
  bar->SetMax(1000);
  bar->SetValue(1);
  const TFmxScrollMetrics m = bar->Metrics();
  bar->MouseDown(::Fmx::TMouseButton::mbLeft, ::Fmx::ssLeft, m.Start + m.Thumb + 2, 7);
  EXPECT_FLOAT_EQ(bar->Value(), 21);
  Backend->AdvanceClock(399);
  EXPECT_FLOAT_EQ(bar->Value(), 21);
  Backend->AdvanceClock(1);
  EXPECT_FLOAT_EQ(bar->Value(), 41);
  Backend->AdvanceClock(50);
  EXPECT_FLOAT_EQ(bar->Value(), 61);
  bar->MouseUp(::Fmx::TMouseButton::mbLeft, 0, 190, 7);
  Backend->AdvanceClock(500);
  EXPECT_FLOAT_EQ(bar->Value(), 61);
  // Dragging the thumb to the end gives exactly the top value and never asks to grow.
  int32_t grows = 0;
  bar->OnGrowRequest = [&](::Fmx::TObject*, float) { ++grows; };
  const TFmxScrollMetrics d = bar->Metrics();
  bar->MouseDown(::Fmx::TMouseButton::mbLeft, ::Fmx::ssLeft, d.Start + 1, 7);
  bar->MouseMove(::Fmx::ssLeft, 1000, 7);
  bar->MouseUp(::Fmx::TMouseButton::mbLeft, 0, 1000, 7);
  EXPECT_FLOAT_EQ(bar->Value(), 981);
  EXPECT_EQ(grows, 0);
  // Geometry: a huge range keeps the thumb 8 long; buttons are at least 14.
  const TFmxScrollMetrics huge = TFmxScrollMetrics::Compute(200, 10, 1, 1048576, 20, 1);
  EXPECT_FLOAT_EQ(huge.Button, 14);
  EXPECT_FLOAT_EQ(huge.Thumb, 8);
  const TFmxScrollMetrics tiny = TFmxScrollMetrics::Compute(20, 15, 1, 100, 20, 50);
  EXPECT_FLOAT_EQ(tiny.Track, 0);
  EXPECT_TRUE(ScrollSameValue(1.0f, 1.00005f));
  EXPECT_FALSE(ScrollSameValue(1.0f, 1.001f));
}

TEST_F(FmxBars, TabStripTabsScrollingAndRebuilds) {
  TWorkbook book;
  for (int i = 2; i <= 30; ++i)
    book.AddSheet(u"Sheet" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) + u"x");
  book.GetSheet(3)->SetVisibility(svHidden);
  auto* strip = new TFmxQuadrivonSheetTabs(Form.get());
  strip->SetParent(Form.get());
  strip->Link(&book);
  EXPECT_EQ(strip->TabCount(), book.SheetCount() - 1);  // the hidden sheet has no tab
  strip->SetShowHiddenSheets(true);
  EXPECT_EQ(strip->TabCount(), book.SheetCount());
  // Thirty tabs do not fit 600 units: "..." shows and pages.
  EXPECT_GT(strip->MaxScroll(), 0.5f);
  EXPECT_TRUE(strip->MoreButton()->Visible());
  strip->MoreButtonClick();
  EXPECT_GT(strip->ScrollPos(), 0);
  // Arrow repeat: at once, after 350 ms, then every 50 ms, on the virtual clock.
  strip->MoreButtonClick();
  while (strip->ScrollPos() > 0 && strip->ScrollPos() < strip->MaxScroll() - 0.5f) strip->MoreButtonClick();
  strip->MoreButtonClick();
  EXPECT_FLOAT_EQ(strip->ScrollPos(), 0);  // from the end back to the start
  strip->PressArrow(true);
  EXPECT_FLOAT_EQ(strip->ScrollPos(), 100);
  Backend->AdvanceClock(349);
  EXPECT_FLOAT_EQ(strip->ScrollPos(), 100);
  Backend->AdvanceClock(1);
  EXPECT_FLOAT_EQ(strip->ScrollPos(), 200);
  Backend->AdvanceClock(50);
  EXPECT_FLOAT_EQ(strip->ScrollPos(), 300);
  strip->ReleaseArrow();
  Backend->AdvanceClock(200);
  EXPECT_FLOAT_EQ(strip->ScrollPos(), 300);
  // A click makes a sheet active and raises the click, then the change.
  std::vector<std::string> events;
  strip->OnSheetTabClick = [&](::Fmx::TObject*, int32_t AIndex) {
    events.push_back("click " + std::to_string(AIndex));
  };
  strip->OnSheetChanged = [&](::Fmx::TObject*) { events.push_back("changed"); };
  const int32_t created = strip->TabsCreated();
  strip->ClickTab(5);
  EXPECT_EQ(book.ActiveSheetIndex(), 5);
  EXPECT_EQ(events, (std::vector<std::string>{"click 5", "changed"}));
  // Only the tabs whose look changed were made anew (the old and new active ones, their left
  // neighbours' dividers, and the tabs that moved because the active one is wider).
  EXPECT_LT(strip->TabsCreated() - created, strip->TabCount());
  // The wheel does not scroll the strip.
  const float pos = strip->ScrollPos();
  bool handled = false;
  strip->MouseWheel(0, -120, handled);
  EXPECT_FLOAT_EQ(strip->ScrollPos(), pos);
}

TEST_F(FmxBars, SplitterKeepsItsLimitsAndGivesTheAlignmentsBack) {
  auto* bottom = new ::Fmx::TLayout(Form.get());
  bottom->SetParent(Form.get());
  bottom->SetAlign(::Fmx::TAlignLayout::Bottom);
  bottom->SetHeight(22);
  auto* strip = new TFmxQuadrivonSheetTabs(Form.get());
  strip->SetParent(bottom);
  strip->SetAlign(::Fmx::TAlignLayout::Left);
  strip->SetWidth(200);
  auto* splitter = new TFmxQuadrivonTabSplitter(Form.get());
  splitter->SetParent(bottom);
  splitter->SetAlign(::Fmx::TAlignLayout::Left);
  auto* scroll = new TFmxQuadrivonScrollBar(Form.get());
  scroll->SetParent(bottom);
  scroll->SetAlign(::Fmx::TAlignLayout::Client);
  bottom->Realign();
  ASSERT_FLOAT_EQ(splitter->Position().X, 200);
  int32_t moved = 0;
  splitter->OnMoved = [&](::Fmx::TObject*) { ++moved; };
  splitter->MouseDown(::Fmx::TMouseButton::mbLeft, ::Fmx::ssLeft, 5, 5);
  EXPECT_TRUE(strip->StripDragging());
  EXPECT_FLOAT_EQ(strip->Width(), 200);
  EXPECT_FLOAT_EQ(splitter->Position().X, 200);
  splitter->MouseMove(::Fmx::ssLeft, 5.3f, 5);  // below half a unit: nothing
  EXPECT_EQ(moved, 0);
  EXPECT_FLOAT_EQ(strip->Width(), 200);
  splitter->MouseMove(::Fmx::ssLeft, -500, 5);  // left: stops at 80
  EXPECT_FLOAT_EQ(strip->Width(), 80);
  splitter->MouseMove(::Fmx::ssLeft, 1000, 5);  // right: leaves 48 plus the splitter
  EXPECT_FLOAT_EQ(strip->Width(), 600 - 10 - 48);
  EXPECT_FLOAT_EQ(scroll->Position().X, 600 - 48);
  EXPECT_EQ(moved, 2);
  splitter->MouseUp(::Fmx::TMouseButton::mbLeft, 0, 1000, 5);
  EXPECT_FALSE(strip->StripDragging());
  EXPECT_EQ(strip->Align(), ::Fmx::TAlignLayout::Left);
  EXPECT_EQ(splitter->Align(), ::Fmx::TAlignLayout::Left);
  EXPECT_EQ(scroll->Align(), ::Fmx::TAlignLayout::Client);
}

}  // namespace FmxBarsAndStripTestFile
