/*
 * Checks list boxes, combo boxes, speed buttons and panels by sending clicks and keys through a
 * headless window and reading back their state or pixels. The fixture builds one 300 by 200 form
 * per test; controls are owned by that form and are parented before it is shown. Painting is
 * checked after ProcessAll has let the window draw.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Vcl.StdCtrls.hpp"

namespace PlatformVclWidgetsTestFile {

using namespace Vcl;
namespace P = Quadrivon::Platform;

namespace {

class PlatformVclWidgets : public ::testing::Test {
 protected:
  void SetUp() override {
    Backend = std::make_shared<P::THeadlessUiBackend>();
    P::SetUiBackend(Backend);
    Form = std::make_unique<TForm>(nullptr);
    Form->SetFormBounds(0, 0, 300, 200);
  }
  void TearDown() override {
    // The form is a member and would otherwise outlive TearDown, so it is destroyed here while its
    // backend is still installed.
    Form.reset();
    P::SetUiBackend(nullptr);
  }
  P::THeadlessUiWindow* Window() { return static_cast<P::THeadlessUiWindow*>(Form->Window()); }
  std::shared_ptr<P::THeadlessUiBackend> Backend;
  std::unique_ptr<TForm> Form;
};

}  // namespace

TEST_F(PlatformVclWidgets, ListBoxSelectsByClickAndArrowsAndKeepsTheSelectionInView) {
  auto* list = new TListBox(Form.get());
  list->SetParent(Form.get());
  list->SetBounds(0, 0, 100, 48);  // three rows of 16
  for (int i = 0; i < 10; ++i) list->Items.push_back(u"Item " + std::u16string(1, u'0' + i));
  int clicks = 0;
  list->OnClickItem = [&](TComponent*) { ++clicks; };
  Form->Show();
  // With rows 16 high, y = 20 falls in the second row, index 1.
  Window()->MouseDown(P::umbLeft, 10, 20);
  EXPECT_EQ(list->ItemIndex(), 1);
  EXPECT_EQ(clicks, 1);
  for (int i = 0; i < 3; ++i) Window()->KeyDown(VK_DOWN);  // wanted by the list, not a focus move
  EXPECT_EQ(FocusedControl(), list);
  EXPECT_EQ(list->ItemIndex(), 4);
  // Only three rows fit, so bringing index 4 into view scrolls just far enough to show rows 2 to
  // 4.
  EXPECT_EQ(list->TopIndex(), 2);
  Window()->KeyDown(VK_END);
  EXPECT_EQ(list->ItemIndex(), 9);
  // After End the visible rows are 7 to 9, and y = 47 is the last pixel of the third one. A point
  // below the box yields -1.
  EXPECT_EQ(list->ItemAtPos({5, 47}), 9);
  EXPECT_EQ(list->ItemAtPos({5, 100}), -1);
  list->SetItemIndex(42);  // ignored
  EXPECT_EQ(list->ItemIndex(), 9);
  Backend->ProcessAll();
  EXPECT_EQ(Window()->PixelColor(50, 47), 0xD77800u);  // the selected row is highlighted
}

TEST_F(PlatformVclWidgets, ComboBoxChoosesAndTypes) {
  auto* combo = new TComboBox(Form.get());
  combo->SetParent(Form.get());
  combo->SetBounds(0, 0, 120, 22);
  combo->Items = {u"8", u"10", u"11", u"12"};
  int changes = 0;
  combo->OnChange = [&](TComponent*) { ++changes; };
  Form->Show();
  Window()->KeyDown(VK_DOWN);
  Window()->KeyDown(VK_DOWN);
  EXPECT_EQ(combo->Text(), u"10");
  Window()->TypeText(u"5");
  // The text 105 matches no item, so the index drops to -1; the backspace restores 10 and with it
  // index 1. Two arrow moves and two edits make the four changes counted below.
  EXPECT_EQ(combo->Text(), u"105");
  EXPECT_EQ(combo->ItemIndex(), -1);
  Window()->TypeText(u"\b");
  EXPECT_EQ(combo->ItemIndex(), 1);
  EXPECT_EQ(changes, 4);
}

TEST_F(PlatformVclWidgets, SpeedButtonsOfAGroupAreDownOneAtATime) {
  auto* bold = new TSpeedButton(Form.get());
  auto* left = new TSpeedButton(Form.get());
  auto* centre = new TSpeedButton(Form.get());
  int x = 0;
  for (TSpeedButton* button : {bold, left, centre}) {
    button->SetParent(Form.get());
    button->SetBounds(x, 0, 24, 24);
    x += 30;
  }
  // Alone in its group and allowed to be up, unlike the pair in group 2, where one button always
  // remains down after the first click.
  bold->GroupIndex = 1;
  bold->AllowAllUp = true;
  left->GroupIndex = centre->GroupIndex = 2;
  int clicks = 0;
  bold->OnClick = [&](TComponent*) { ++clicks; };
  Form->Show();
  Window()->MouseDown(P::umbLeft, 5, 5);
  Window()->MouseUp(P::umbLeft, 5, 5);
  EXPECT_TRUE(bold->Down());
  EXPECT_EQ(clicks, 1);
  Window()->MouseDown(P::umbLeft, 5, 5);
  Window()->MouseUp(P::umbLeft, 200, 150);  // released elsewhere: no click
  EXPECT_EQ(clicks, 1);
  left->Click();
  EXPECT_TRUE(left->Down());
  centre->Click();
  EXPECT_TRUE(centre->Down());
  EXPECT_FALSE(left->Down());
  centre->SetDown(false);  // the last of a group without all-up stays down
  EXPECT_TRUE(centre->Down());
}

TEST_F(PlatformVclWidgets, PanelPaintsItsColourAndHoldsChildren) {
  auto* panel = new TPanel(Form.get());
  panel->SetParent(Form.get());
  panel->SetAlign(alTop);
  // The alignment is already in force, so the width of 10 gives way to the form's 300 and just the
  // height of 40 counts.
  panel->SetBounds(0, 0, 10, 40);
  panel->Color = 0x00FF00;
  auto* inner = new TListBox(Form.get());
  inner->SetParent(panel);
  // These bounds are relative to the panel, which sits at the form's origin, so window pixel (15,
  // 15) lies inside the list.
  inner->SetBounds(10, 10, 20, 20);
  Form->Show();
  Backend->ProcessAll();
  EXPECT_EQ(panel->Width(), 300);
  EXPECT_EQ(Window()->PixelColor(150, 20), 0x00FF00u);
  EXPECT_EQ(Window()->PixelColor(0, 0), 0xA0A0A0u);      // the bevel
  EXPECT_EQ(Window()->PixelColor(15, 15), 0xFFFFFFu);    // the list inside
  EXPECT_EQ(Window()->PixelColor(150, 100), 0xF0F0F0u);  // the form below
}

}  // namespace PlatformVclWidgetsTestFile
