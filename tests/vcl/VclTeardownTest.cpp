// Tearing the control down in the middle of things: its input tip shown, a drop-down menu open
// and its timers running (the tab arrows' repeat, the real-time-data refresh). Run under
// AddressSanitizer by `make test-sanitize`, where a freed part still reached fails the run.

#include <gtest/gtest.h>

#include "ControlFixture.hpp"
#include "Quadrivon.AutoFilter.hpp"
#include "Quadrivon.DataValidation.hpp"
#include "Quadrivon.SheetTabs.hpp"
#include "Quadrivon.Spreadsheet.hpp"
#include "Quadrivon.Worksheet.hpp"
#include "Vcl.Menus.hpp"

namespace VclTeardownTestFile {

namespace P = Quadrivon::Platform;
using Quadrivon::Vcl::TQuadrivon;

template <class TControl>
class VclTeardown : public QdvTest::ControlFixture<TControl> {
 protected:
  // The tip over B2, the auto-filter menu of column C open, the tab arrow held down.
  void BusyControl(TControl& AControl) {
    for (int i = 0; i < 30; ++i) AControl.AddSheet();
    Quadrivon::TWorksheet* s = AControl.ActiveSheet();
    Quadrivon::TDataValidationRule rule;
    rule.Ranges.push_back(Quadrivon::TCellRange::Create(2, 2, 2, 2));
    rule.PromptTitle = u"Amount";
    rule.Prompt = u"Whole euros only";
    rule.ShowInputMessage = true;
    s->Validations().AddRule(rule);
    AControl.SelectCell(2, 2);
    ASSERT_TRUE(AControl.InputTip()->Visible());
    s->SetCellText({3, 1}, u"Head");
    s->SetCellText({3, 2}, u"b");
    s->AutoFilter().Enable(Quadrivon::TCellRange::Create(3, 1, 3, 2));
    const ::Vcl::TPoint next = AControl.SheetTabs()->NextButton()->ClientToWindow({5, 5});
    this->Window()->MouseDown(P::umbLeft, next.X, next.Y);
    this->Backend->AdvanceClock(450);  // the repeat runs
    AControl.ShowAutoFilterMenu(3, 1);
    ASSERT_TRUE(AControl.AutoFilterPopup()->Visible());
    ASSERT_TRUE(AControl.InputTip()->Visible());
    ASSERT_GT(this->Backend->ActiveTimerCount(), 0u);
  }
};

using Controls = ::testing::Types<TQuadrivon>;
TYPED_TEST_SUITE(VclTeardown, Controls);

}  // namespace VclTeardownTestFile

namespace VclTeardownTestFile {

using namespace VclTeardownTestFile;

TYPED_TEST(VclTeardown, TheFormGoesWithTheTipShownTheMenuOpenAndTimersRunning) {
  this->BusyControl(*this->Control);
  this->Form.reset();
  EXPECT_EQ(this->Backend->ActiveTimerCount(), 0u);
  this->Backend->AdvanceClock(3000);
  this->Backend->ProcessAll();
}

TYPED_TEST(VclTeardown, TheControlAloneGoesAndTheFormLivesOn) {
  this->BusyControl(*this->Control);
  delete this->Control;
  this->Control = nullptr;
  EXPECT_EQ(this->Backend->ActiveTimerCount(), 0u);
  // The form's input after the control went reaches nothing of it.
  this->Window()->MouseUp(P::umbLeft, 10, 480);
  this->Window()->KeyDown(::Vcl::VK_DOWN);
  this->Window()->KeyDown(::Vcl::VK_RETURN);
  this->Window()->TypeText(u"x");
  this->Window()->MouseDown(P::umbLeft, 100, 100);
  this->Backend->AdvanceClock(3000);
  this->Backend->ProcessAll();
  for (P::THeadlessUiWindow* window : this->Backend->Windows()) {
    if (window != this->Window()) {
      EXPECT_FALSE(window->Visible());
    }
  }
}

}  // namespace VclTeardownTestFile
