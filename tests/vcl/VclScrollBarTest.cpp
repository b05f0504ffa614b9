/*
 * Drives a horizontal scroll bar through a headless window, with simulated mouse input and a clock
 * the tests advance by hand, so repeat timing is exact and needs no real waiting. Positions run
 * from 0 to Max - page + 1, which is 91 for the fixture's page of 10 and the default Max of 100.
 * Tests read the result back from the bar's position, thumb geometry, painted pixels and the
 * backend's count of running timers.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Quadrivon.ScrollBar.hpp"

namespace VclScrollBarTestFile {

// The toolkit layer's Vcl, even where a file compiled before this one (unity build) uses namespace
// Quadrivon, whose Vcl would make the name ambiguous.
namespace Vcl = ::Vcl;

using Quadrivon::Vcl::TQuadrivonScrollBar;
namespace P = Quadrivon::Platform;

namespace {

// The form owns Bar, so a test that deletes the bar itself must also clear the pointer.
class VclScrollBar : public ::testing::Test {
 protected:
  void SetUp() override {
    Backend = std::make_shared<P::THeadlessUiBackend>();
    P::SetUiBackend(Backend);
    Form = std::make_unique<Vcl::TForm>(nullptr);
    Form->SetFormBounds(0, 0, 300, 40);
    Bar = new TQuadrivonScrollBar(Form.get());
    Bar->SetParent(Form.get());
    Bar->SetBounds(0, 0, 300, 20);  // buttons of 20 px, a track of 260 px
    Bar->SetPageSize(10);
    Form->Show();
    // Hooked up last, so Changes counts what the test does and not the setup.
    Bar->OnChange = [this](Vcl::TComponent*) { ++Changes; };
  }
  void TearDown() override {
    Form.reset();
    P::SetUiBackend(nullptr);
  }
  // The cast holds because SetUp installs the headless backend before the form makes its window.
  P::THeadlessUiWindow* Window() { return static_cast<P::THeadlessUiWindow*>(Form->Window()); }

  std::shared_ptr<P::THeadlessUiBackend> Backend;
  std::unique_ptr<Vcl::TForm> Form;
  TQuadrivonScrollBar* Bar = nullptr;
  int Changes = 0;
};

}  // namespace

TEST_F(VclScrollBar, PositionCapsAtTheLastPageAndAForwardStepAsksToGrow) {
  Bar->SetPosition(500);
  EXPECT_EQ(Bar->Position(), 91);
  int overflow = 0;
  Bar->OnGrowRequest = [&](Vcl::TComponent*, int32_t AOverflow) {
    overflow = AOverflow;
    Bar->SetMax(200);
  };
  // The step to 92 is one past the cap of 91. The handler raises Max to 200 before the cap is
  // applied, so the step goes through.
  Bar->ChangePos(1);
  EXPECT_EQ(overflow, 1);
  EXPECT_EQ(Bar->Position(), 92);
  // Left in place, the handler would set Max back to 200 on a later overflow. It also refers to a
  // local, while the bar lives on until TearDown.
  Bar->OnGrowRequest = nullptr;
  Bar->SetMax(50);  // not clamped until the next change
  EXPECT_EQ(Bar->Position(), 92);
  // 92 - 1 = 91 is still over the new cap of 50 - 10 + 1 = 41, so even a backward step lands
  // there.
  Bar->ChangePos(-1);
  EXPECT_EQ(Bar->Position(), 41);
  Bar->SetPageSize(-5);
  EXPECT_EQ(Bar->PageSize(), 0);
  Bar->SetPosition(1000);
  EXPECT_EQ(Bar->Position(), 50);  // a page of 1
}

// The press steps at once, then ticks follow at 400, 450, 500 and 550 ms, giving positions 2 to 5.
// Changes ends at 6, one for each real move; ticks with the pointer off the arrow do not count.
TEST_F(VclScrollBar, HeldArrowRepeatsAfter400MsThenEvery50Ms) {
  Window()->MouseDown(P::umbLeft, 295, 10);  // the second arrow
  EXPECT_EQ(Bar->Position(), 1);
  Backend->AdvanceClock(399);
  EXPECT_EQ(Bar->Position(), 1);
  Backend->AdvanceClock(1);
  EXPECT_EQ(Bar->Position(), 2);
  Backend->AdvanceClock(49);
  EXPECT_EQ(Bar->Position(), 2);
  Backend->AdvanceClock(1);
  EXPECT_EQ(Bar->Position(), 3);
  Backend->AdvanceClock(100);
  EXPECT_EQ(Bar->Position(), 5);
  Window()->MouseMove(150, 30);  // off the arrow: the timer runs on, nothing moves
  Backend->AdvanceClock(200);
  EXPECT_EQ(Bar->Position(), 5);
  EXPECT_TRUE(Bar->Repeating());
  Window()->MouseMove(295, 10);  // back: repeating resumes
  Backend->AdvanceClock(50);
  EXPECT_EQ(Bar->Position(), 6);
  Window()->MouseUp(P::umbLeft, 295, 10);
  EXPECT_FALSE(Bar->Repeating());
  Backend->AdvanceClock(1000);
  EXPECT_EQ(Bar->Position(), 6);
  EXPECT_EQ(Changes, 6);
}

TEST_F(VclScrollBar, PageRepeatStopsWhenTheThumbReachesThePointer) {
  Window()->MouseDown(P::umbLeft, 250, 10);  // the track after the thumb
  EXPECT_EQ(Bar->Position(), 10);
  // Long enough for over 30 repeats, which would reach position 91. There the 26 px thumb would
  // sit at the track's end, from about 254, and have passed the pointer at 250; so the checks
  // below prove that paging stopped in time.
  Backend->AdvanceClock(2000);
  const int32_t thumbStart = Bar->ThumbStart();
  EXPECT_LE(thumbStart, 250);
  EXPECT_GT(thumbStart + Bar->ThumbLength(), 250);
  EXPECT_EQ(Bar->HitTest(250, 10), TQuadrivonScrollBar::hitThumb);
  Window()->MouseUp(P::umbLeft, 250, 10);
}

TEST_F(VclScrollBar, ThumbDragClampsToTheEnds) {
  const int32_t grab = Bar->ThumbStart() + 2;
  Window()->MouseDown(P::umbLeft, grab, 10);
  EXPECT_TRUE(Bar->Dragging());
  EXPECT_TRUE(Bar->MouseCapture());
  Window()->MouseMove(5000, 10);
  EXPECT_EQ(Bar->Position(), 91);
  Window()->MouseMove(-5000, 10);
  EXPECT_EQ(Bar->Position(), 0);
  // The position follows the distance from the grab point, not the previous move, so the
  // overshoots to either side leave no offset. 100 px of the 234 px of free travel (260 - 26)
  // lands well between the ends.
  Window()->MouseMove(grab + 100, 10);
  EXPECT_GT(Bar->Position(), 0);
  EXPECT_LT(Bar->Position(), 91);
  Window()->MouseUp(P::umbLeft, grab + 100, 10);
  EXPECT_FALSE(Bar->Dragging());
  EXPECT_FALSE(Bar->MouseCapture());
}

TEST_F(VclScrollBar, ThumbGeometry) {
  EXPECT_EQ(Bar->ButtonSize(), 20);
  EXPECT_EQ(Bar->TrackLength(), 260);
  EXPECT_EQ(Bar->ThumbLength(), 26);  // MulDiv(260, 10, 101)
  // The proportional length would now round to 0 px, too small to grab.
  Bar->SetMax(100000);
  EXPECT_EQ(Bar->ThumbLength(), 8);  // raised to 8 px
  Bar->SetBounds(0, 0, 45, 20);      // a track of 5 px: the thumb fills it
  EXPECT_EQ(Bar->ThumbLength(), 5);
  // Two 20 px buttons need more than the 30 px there are; the track stops at 0 instead of going
  // negative.
  Bar->SetBounds(0, 0, 30, 20);
  EXPECT_EQ(Bar->TrackLength(), 0);
  EXPECT_EQ(Bar->ThumbLength(), 0);
}

TEST_F(VclScrollBar, PaintsTrackArrowsAndAHotThumb) {
  // Runs the pending paint; without it the pixels would be read before the bar has drawn, and
  // likewise after the hover below.
  Backend->ProcessAll();
  const int32_t mid = Bar->ThumbStart() + Bar->ThumbLength() / 2;
  EXPECT_EQ(Window()->PixelColor(mid, 10), 0xC1C1C1u);
  EXPECT_EQ(Window()->PixelColor(150, 10), 0xF0F0F0u);  // the track
  EXPECT_EQ(Window()->PixelColor(10, 10), 0x606060u);   // the arrow's triangle at the button's centre
  EXPECT_EQ(Window()->PixelColor(1, 1), 0xF0F0F0u);
  Window()->MouseMove(mid, 10);
  Backend->ProcessAll();
  EXPECT_EQ(Bar->HotPart(), TQuadrivonScrollBar::hitThumb);
  EXPECT_EQ(Window()->PixelColor(mid, 10), 0xA8A8A8u);
  Window()->MouseLeave();
  EXPECT_EQ(Bar->HotPart(), TQuadrivonScrollBar::hitNone);
}

TEST_F(VclScrollBar, DestroyedWhileRepeatingLeavesNoTimerBehind) {
  Window()->MouseDown(P::umbLeft, 295, 10);
  EXPECT_EQ(Backend->ActiveTimerCount(), 1u);
  // Deleted in mid-repeat on purpose: the bar has to stop its own timer, or the next tick would
  // call into a destroyed object.
  delete Bar;
  Bar = nullptr;
  EXPECT_EQ(Backend->ActiveTimerCount(), 0u);
  Backend->AdvanceClock(1000);
  Window()->MouseUp(P::umbLeft, 295, 10);  // input for a control that is gone reaches the form
}

}  // namespace VclScrollBarTestFile
