/*
 * Drives FMX controls as a user would, with mouse, key and wheel input sent to a headless window,
 * then checks control state, events and drawn pixels. The fixture shows a 300 by 200 form on a
 * fresh backend; Add places controls on it and Click turns form units into window pixels. Time
 * moves only when a test advances the backend's clock, which keeps double clicks and hints
 * predictable. Popups, menus and dialogs have windows of their own, but keys for an open popup
 * still go to the main form's window.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FMX.Edit.hpp"
#include "FMX.Forms.hpp"
#include "FMX.Layouts.hpp"
#include "FMX.ListBox.hpp"
#include "FMX.Memo.hpp"
#include "FMX.Menus.hpp"
#include "FMX.Objects.hpp"
#include "FMX.StdCtrls.hpp"
#include "FMX.TabControl.hpp"
#include "Quadrivon.Platform.Clipboard.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"

namespace PlatformFmxWidgetsTestFile {

using namespace Fmx;
namespace P = Quadrivon::Platform;

// Gives each test its own backend and a form that is already shown, so Window() has a window to
// return.
class PlatformFmxWidgets : public ::testing::Test {
 protected:
  void SetUp() override {
    Backend = std::make_shared<P::THeadlessUiBackend>();
    P::SetUiBackend(Backend);
    Form = std::make_unique<TForm>(nullptr);
    Form->SetClientSize(300, 200);
    Form->Show();
  }
  void TearDown() override {
    // The form goes first, while the backend that made its window is still installed.
    Form.reset();
    P::SetUiBackend(nullptr);
  }
  // The cast holds because SetUp installed the headless backend before the form was created.
  P::THeadlessUiWindow* Window() const { return static_cast<P::THeadlessUiWindow*>(Form->Window()); }
  // Takes form units: at scale 1.5, a click at 20 lands on pixel 30. A button other than the left
  // is sent as the right one.
  void Click(float AX, float AY, TMouseButton AButton = TMouseButton::mbLeft) {
    const P::TUiMouseButton b = AButton == TMouseButton::mbLeft ? P::umbLeft : P::umbRight;
    const auto x = static_cast<int32_t>(AX * Form->WindowScale()), y = static_cast<int32_t>(AY * Form->WindowScale());
    Window()->MouseDown(b, x, y);
    Window()->MouseUp(b, x, y);
    Backend->AdvanceClock(1000);  // no double clicks between test clicks
  }
  // The form owns the new control, so tests never delete it. Bounds are relative to the form, its
  // parent.
  template <typename T>
  T* Add(float AX, float AY, float AW, float AH) {
    auto* c = new T(Form.get());
    c->SetBounds(AX, AY, AW, AH);
    c->SetParent(Form.get());
    return c;
  }
  std::shared_ptr<P::THeadlessUiBackend> Backend;
  std::unique_ptr<TForm> Form;
};

TEST_F(PlatformFmxWidgets, ARectangleRoundsItsChosenCornersAtScaleOneAndAHalf) {
  Window()->SetPixelsPerInch(144);
  auto* rect = Add<TRectangle>(10, 10, 40, 40);
  rect->Fill().Color = 0xFF0000FF;
  rect->Stroke().Kind = TBrushKind::None;
  rect->SetXRadius(12);
  rect->SetYRadius(12);
  rect->SetCorners(CornerBit(TCorner::TopRight));
  Window()->Update();
  // The factor 1.5 matches the 144 pixels per inch set above, so the points below are in form
  // units.
  const auto px = [&](float AX, float AY) {
    return Window()->PixelColor(static_cast<int32_t>(AX * 1.5f), static_cast<int32_t>(AY * 1.5f));
  };
  EXPECT_EQ(px(11, 11), 0xFF0000u);     // square corner: blue (0x00BBGGRR)
  // The rectangle spans 10 to 50, so the arc of radius 12 is centred at (38, 22). This point is
  // 10.8 across and 11 up from there, about 15.4 away and thus outside the arc.
  EXPECT_EQ(px(48.8f, 11), 0xFFFFFFu);  // rounded corner: the form shows through
  EXPECT_EQ(px(48.8f, 48.8f), 0xFF0000u);
  auto* circle = Add<TCircle>(100, 10, 60, 40);
  circle->Fill().Color = TAlphaColors::Black;
  Window()->Update();
  EXPECT_EQ(px(130, 30), 0x000000u);
  // The bounds run from 100 to 160, but the diameter is the smaller side, 40, so the circle covers
  // 110 to 150 and leaves 105 bare.
  EXPECT_EQ(px(105, 30), 0xFFFFFFu);  // the circle is 40 wide, centred
}

TEST_F(PlatformFmxWidgets, AComboBoxDropsAnOwnedPopupThatTakesTheKeys) {
  auto* combo = Add<TComboBox>(10, 10, 100, 22);
  combo->Items = {u"Calibri", u"Arial", u"Georgia"};
  int changes = 0;
  combo->OnChange = [&](TObject*) { ++changes; };
  Click(20, 20);
  ASSERT_TRUE(combo->DroppedDown());
  EXPECT_TRUE(combo->IsFocused());
  EXPECT_EQ(combo->DropDownForm()->Window()->Owner(), Form->Window());
  // The popup must not take the focus from the form, which is why the keys below are sent to the
  // form's window.
  EXPECT_FALSE(combo->DropDownForm()->Window()->Focused());
  // Two presses from no choice reach index 1, Arial, and Return takes it.
  Window()->KeyDown(vkDown);
  Window()->KeyDown(vkDown);
  Window()->KeyDown(vkReturn);
  EXPECT_FALSE(combo->DroppedDown());
  EXPECT_EQ(combo->ItemIndex(), 1);
  EXPECT_EQ(combo->Selected(), u"Arial");
  // Moving through the list isn't a change; only the accepted choice counts.
  EXPECT_EQ(changes, 1);
  // Escape closes without choosing; a press elsewhere closes too.
  Click(20, 20);
  // Up moves the light in the list, and Escape must drop that move, so the index stays 1.
  Window()->KeyDown(vkUp);
  Window()->KeyDown(vkEscape);
  EXPECT_FALSE(combo->DroppedDown());
  EXPECT_EQ(combo->ItemIndex(), 1);
  Click(20, 20);
  Click(200, 150);
  EXPECT_FALSE(combo->DroppedDown());
  // A click on an item of the list chooses it.
  Click(20, 20);
  TListBox* list = combo->DropDownList();
  // Three units into the third row, index 2. The popup's own coordinates serve as pixels here, as
  // the scale is still 1.
  const TPointF item = list->LocalToAbsolute({5, list->ItemHeight * 2 + 3});
  // Click aims at the main form's window, so the popup has to be pressed directly.
  auto* popup = static_cast<P::THeadlessUiWindow*>(combo->DropDownForm()->Window());
  popup->MouseDown(P::umbLeft, static_cast<int32_t>(item.X), static_cast<int32_t>(item.Y));
  popup->MouseUp(P::umbLeft, static_cast<int32_t>(item.X), static_cast<int32_t>(item.Y));
  EXPECT_EQ(combo->Selected(), u"Georgia");
  EXPECT_FALSE(combo->DroppedDown());
  // The popup follows the scale of the form it floats over.
  Window()->SetPixelsPerInch(144);
  // The list is closed at this point, and its form follows the new scale all the same.
  EXPECT_FLOAT_EQ(combo->DropDownForm()->WindowScale(), 1.5f);
}

TEST_F(PlatformFmxWidgets, AnEditTypesComposesAndGoesThroughTheClipboard) {
  auto* edit = Add<TEdit>(10, 10, 120, 22);
  edit->MaxLength = 12;
  std::vector<std::string> events;
  edit->OnChangeTracking = [&](TObject*) { events.push_back("tracking"); };
  edit->OnChange = [&](TObject*) { events.push_back("change"); };
  Click(20, 20);
  ASSERT_TRUE(edit->IsFocused());
  // "hello" loses its last letter to Backspace and gains the composed one, giving "hellé".
  Window()->TypeText(u"hello");
  Window()->KeyDown(vkBack);
  Window()->Compose(u"é");
  EXPECT_EQ(edit->Text(), u"hellé");
  Window()->PreEdit(u"ka", 2);
  EXPECT_EQ(edit->Text(), u"hellé");  // a composition is not text yet
  Window()->PreEdit(u"", 0);          // and a cancelled one never is
  EXPECT_EQ(edit->Text(), u"hellé");
  Window()->KeyDown(vkHome);
  // The text is a single word, so this selects all of it.
  Window()->KeyDown(vkRight, P::usShift | P::usCtrl);  // the word
  Window()->KeyDown(vkC, P::usCtrl);
  std::u16string clip;
  ASSERT_TRUE(P::Clipboard().TryGetText(clip));
  EXPECT_EQ(clip, u"hellé");
  // Drops the selection; otherwise the first paste would replace the word instead of adding to it.
  Window()->KeyDown(vkEnd);
  Window()->KeyDown(vkV, P::usCtrl);
  // Ten characters are there already, so only "he" of the third "hellé" fits within 12.
  Window()->KeyDown(vkV, P::usCtrl);  // cut to MaxLength
  EXPECT_EQ(edit->Text(), u"helléhelléhe");
  Window()->KeyDown(vkReturn);
  // Return commits the edit, and OnChange comes after the tracking events of the typing.
  EXPECT_EQ(events.back(), "change");
  edit->ReadOnly = true;
  Window()->TypeText(u"x");
  Window()->KeyDown(vkBack);
  EXPECT_EQ(edit->Text(), u"helléhelléhe");
}

TEST_F(PlatformFmxWidgets, AMemoTakesEnterAsALineBreak) {
  auto* memo = Add<TMemo>(10, 10, 200, 100);
  Click(20, 20);
  Window()->TypeText(u"one");
  Window()->KeyDown(vkReturn);
  Window()->TypeText(u"two");
  Window()->KeyDown(vkUp);
  // Puts the caret at the end of the first line whatever column Up landed in.
  Window()->KeyDown(vkEnd);
  Window()->TypeText(u"!");
  EXPECT_EQ(memo->Lines(), (std::vector<std::u16string>{u"one!", u"two"}));
  EXPECT_TRUE(memo->IsFocused());
}

TEST_F(PlatformFmxWidgets, ButtonsCheckBoxesAndTabsAnswerClicks) {
  auto* check = Add<TCheckBox>(10, 10, 100, 20);
  int checkChanges = 0;
  check->OnChange = [&](TObject*) { ++checkChanges; };
  Click(15, 15);
  EXPECT_TRUE(check->IsChecked());
  // The click above gave the box the focus, so Space reaches it and unchecks it again.
  Window()->KeyDown(vkSpace);
  EXPECT_FALSE(check->IsChecked());
  EXPECT_EQ(checkChanges, 2);

  auto* toggle = Add<TSpeedButton>(10, 40, 30, 22);
  // Keeps the button down after the mouse is released.
  toggle->StaysPressed = true;
  Click(20, 50);
  EXPECT_TRUE(toggle->IsPressed());

  auto* tabs = Add<TTabControl>(100, 10, 190, 150);
  TTabItem* first = tabs->Add(u"First");
  TTabItem* second = tabs->Add(u"Second");
  int tabChanges = 0;
  // Attached after both tabs were added, so the count covers the click alone.
  tabs->OnChange = [&](TObject*) { ++tabChanges; };
  EXPECT_EQ(tabs->TabIndex(), 0);
  EXPECT_TRUE(first->Visible());
  EXPECT_FALSE(second->Visible());
  // The header's rectangle is relative to the tab control, so its position, 100 and 10, is added
  // for the click.
  const TRectF header = tabs->TabRect(1);
  Click(100 + header.CenterPoint().X, 10 + header.CenterPoint().Y);
  EXPECT_EQ(tabs->ActiveTab(), second);
  EXPECT_TRUE(second->Visible());
  EXPECT_EQ(tabChanges, 1);
  EXPECT_EQ(second->BoundsRect(), TRectF(0, tabs->TabHeight, 190, 150));

  // A button with a modal result ends the modal run.
  TForm dialog(nullptr);
  dialog.SetClientSize(100, 50);
  auto* ok = new TButton(&dialog);
  ok->ModalResult = mrOk;
  ok->SetBounds(10, 10, 60, 22);
  ok->SetParent(&dialog);
  // ShowModal doesn't return until the dialog ends, so the click is queued beforehand and runs
  // inside the modal loop.
  Backend->PushModalStep([&] {
    auto* window = static_cast<P::THeadlessUiWindow*>(dialog.Window());
    // (20, 20) lies within the button, which spans 10 to 70 across and 10 to 32 down.
    window->MouseDown(P::umbLeft, 20, 20);
    window->MouseUp(P::umbLeft, 20, 20);
  });
  EXPECT_EQ(dialog.ShowModal(), mrOk);
}

TEST_F(PlatformFmxWidgets, APopupMenuOpensOnARightClickAndRunsTheChosenItem) {
  auto* target = Add<TRectangle>(10, 10, 100, 100);
  TPopupMenu menu(Form.get());
  std::vector<std::u16string> ran;
  // Rows 0 and 1 can't be chosen, which leaves Copy at index 2 as the one row the keys may light.
  menu.AddItem(u"Cut", [&](TObject*) { ran.push_back(u"Cut"); })->Enabled = false;
  menu.AddItem(u"-");
  menu.AddItem(u"Copy", [&](TObject*) { ran.push_back(u"Copy"); });
  target->PopupMenu = &menu;
  Click(50, 50, TMouseButton::mbRight);
  ASSERT_TRUE(menu.IsShowing());
  EXPECT_EQ(menu.PopupComponent, target);
  // The keys pass over the disabled row and the separator; with nothing above Copy that may be
  // lit, Up and Home leave it lit.
  const TListBox& list = *menu.MenuList();
  for (const uint16_t key : {vkDown, vkUp, vkHome, vkDown, vkEnd, vkPrior}) {
    Window()->KeyDown(key);
    EXPECT_EQ(list.ItemIndex(), 2) << key;
  }
  // Lighting an item doesn't run it; Return does, and closes the menu.
  EXPECT_TRUE(ran.empty());
  Window()->KeyDown(vkReturn);
  EXPECT_EQ(ran, (std::vector<std::u16string>{u"Copy"}));
  EXPECT_FALSE(menu.IsShowing());
  Click(50, 50, TMouseButton::mbRight);
  Window()->KeyDown(vkEscape);
  EXPECT_FALSE(menu.IsShowing());
}

// An item's shortcut is drawn at the right of its row, and the menu is wide enough for both texts.
// A menu of sections (the filter button's: sorts, a line, Clear Filter, a line, values): each key
// lights the next item that may be chosen, never a separator.
TEST_F(PlatformFmxWidgets, MenuKeysNeverStopOnASeparator) {
  auto* target = Add<TRectangle>(10, 10, 100, 100);
  TPopupMenu menu(Form.get());
  for (const char16_t* caption :
       {u"Sort A to Z", u"Sort Z to A", u"-", u"Clear Filter", u"-", u"Apple", u"Banana", u"Cherry", u"-"})
    menu.AddItem(caption, [](TObject*) {});
  target->PopupMenu = &menu;
  Click(50, 50, TMouseButton::mbRight);
  ASSERT_TRUE(menu.IsShowing());
  const TListBox& list = *menu.MenuList();
  // The rows are numbered with the separators, which sit at 2, 4 and 8. Down from 1 therefore goes
  // to 3, and End stops at 7. At either end the light stays put instead of wrapping. Each step
  // starts from the row the one before it lit, so their order matters.
  const struct {
    uint16_t Key;
    int32_t Lit;
  } steps[] = {{vkDown, 0}, {vkDown, 1}, {vkDown, 3}, {vkDown, 5}, {vkUp, 3}, {vkUp, 1},   {vkEnd, 7},
               {vkDown, 7}, {vkHome, 0}, {vkUp, 0},   {vkNext, 7}, {vkUp, 6}, {vkPrior, 0}};
  for (size_t i = 0; i < std::size(steps); ++i) {
    Window()->KeyDown(steps[i].Key);
    EXPECT_EQ(list.ItemIndex(), steps[i].Lit) << "step " << i;
  }
  // Closed while the local menu still exists; it is destroyed before the form.
  menu.CloseMenu();
}

TEST_F(PlatformFmxWidgets, AMenuShowsItsItemsShortcutsAtTheRight) {
  auto* target = Add<TRectangle>(10, 10, 100, 100);
  TPopupMenu menu(Form.get());
  TMenuItem* plain = menu.AddItem(u"Paste Formulas");
  plain->ShortCutText.clear();
  // Never shown: it only checks that AddItem stores the shortcut text passed to it, and is deleted
  // by hand below.
  TMenuItem* parent = new TMenuItem(Form.get());
  TMenuItem* cut = parent->AddItem(u"Cut", nullptr, u"Ctrl+X");
  EXPECT_EQ(cut->ShortCutText, u"Ctrl+X");
  auto* shown = menu.AddItem(u"Cut");
  shown->ShortCutText = u"Ctrl+Shift+V";
  target->PopupMenu = &menu;
  Click(50, 50, TMouseButton::mbRight);
  ASSERT_TRUE(menu.IsShowing());
  const TListBox& list = *menu.MenuList();
  // One entry per row, empty where there is no shortcut, so the indexes match those of the items.
  ASSERT_EQ(list.ItemDetails, (std::vector<std::u16string>{u"", u"Ctrl+Shift+V"}));
  auto* window = static_cast<P::THeadlessUiWindow*>(menu.MenuForm()->Window());
  const float scale = menu.MenuForm()->WindowScale();
  const float width = menu.MenuForm()->Width();
  // Dark pixels in the right part of a row: the shortcut's text.
  const auto darkAtRight = [&](int32_t ARow) {
    int32_t dark = 0;
    for (float x = width * 0.7f; x < width - 4; x += 0.5f)
      for (float y = ARow * list.ItemHeight + 3; y < (ARow + 1) * list.ItemHeight - 3; y += 0.5f) {
        const uint32_t c = window->PixelColor(static_cast<int32_t>(x * scale), static_cast<int32_t>(y * scale));
        dark += (c & 0xFF) < 110 && ((c >> 8) & 0xFF) < 110 && ((c >> 16) & 0xFF) < 110;
      }
    return dark;
  };
  // Also shows that the longer caption doesn't run into the shortcut's part of the row.
  EXPECT_EQ(darkAtRight(0), 0);
  EXPECT_GT(darkAtRight(1), 0);
  delete parent;
  menu.CloseMenu();

  // A menu bar's menu shows its items' shortcuts as well.
  auto* bar = new TMenuBar(Form.get());
  bar->SetParent(Form.get());
  TMenuItem* edit = bar->AddItem(u"Edit");
  edit->AddItem(u"Undo", [](TObject*) {}, u"Ctrl+Z");
  edit->AddItem(u"Clear Formats", [](TObject*) {});
  const TRectF title = bar->ItemRect(0);
  // The bar lies at the form's top left corner, so its item rectangles work as form coordinates.
  Click(title.Left + 3, title.Top + 3);
  ASSERT_TRUE(bar->Popup()->IsShowing());
  EXPECT_EQ(bar->Popup()->MenuList()->ItemDetails, (std::vector<std::u16string>{u"Ctrl+Z", u""}));
}

// A menu bar's title opens its sub-items under it; a press elsewhere closes the menu and the next
// press on the title opens it again; the open title's press closes it; a chosen item runs.
TEST_F(PlatformFmxWidgets, AMenuBarOpensItsMenusAgainAfterAPressElsewhere) {
  auto* bar = new TMenuBar(Form.get());
  bar->SetParent(Form.get());
  std::vector<std::u16string> ran;
  TMenuItem* file = bar->AddItem(u"File");
  file->AddItem(u"New", [&](TObject*) { ran.push_back(u"New"); });
  file->AddItem(u"Open", [&](TObject*) { ran.push_back(u"Open"); });
  bar->AddItem(u"Edit")->AddItem(u"Undo", [&](TObject*) { ran.push_back(u"Undo"); });
  EXPECT_FLOAT_EQ(bar->Height(), 24);
  EXPECT_FLOAT_EQ(bar->Width(), 300);  // aligned along the top
  const TRectF title = bar->ItemRect(0);
  // The second round catches state left behind by the press elsewhere, which could keep the title
  // from opening again.
  for (int round = 0; round < 2; ++round) {
    Click(title.Left + 3, title.Top + 3);
    ASSERT_TRUE(bar->Popup()->IsShowing()) << round;
    EXPECT_EQ(bar->OpenIndex(), 0);
    EXPECT_EQ(bar->Popup()->ItemsCount(), 2);
    Click(200, 150);  // elsewhere in the form
    EXPECT_FALSE(bar->Popup()->IsShowing()) << round;
    EXPECT_EQ(bar->OpenIndex(), -1);
  }
  Click(title.Left + 3, title.Top + 3);
  // The press must end with the menu closed, not close it and open it again at once.
  Click(title.Left + 3, title.Top + 3);  // the open title closes it
  EXPECT_FALSE(bar->Popup()->IsShowing());
  const TRectF edit = bar->ItemRect(1);
  EXPECT_GE(edit.Left, title.Right);
  Click(edit.Left + 3, edit.Top + 3);
  ASSERT_EQ(bar->OpenIndex(), 1);
  Window()->KeyDown(vkDown);
  Window()->KeyDown(vkReturn);
  // Only Undo has run, so none of the earlier openings and closings set off an item.
  EXPECT_EQ(ran, (std::vector<std::u16string>{u"Undo"}));
  EXPECT_EQ(bar->OpenIndex(), -1);
}

TEST_F(PlatformFmxWidgets, AScrollBoxScrollsItsContentWithTheWheelWithinItsExtent) {
  auto* box = Add<TScrollBox>(0, 0, 100, 100);
  auto* tall = new TRectangle(Form.get());
  tall->SetBounds(0, 0, 80, 300);
  box->AddContent(tall);
  // One wheel notch is 120, and a negative one scrolls down, which moves the content up by
  // WheelStep.
  Window()->MouseWheel(-120, 50, 50);
  EXPECT_FLOAT_EQ(box->ViewportPosition().Y, box->WheelStep);
  EXPECT_FLOAT_EQ(tall->AbsoluteRect().Top, -box->WheelStep);
  for (int i = 0; i < 20; ++i) Window()->MouseWheel(-120, 50, 50);
  // The furthest position is the content's height less the box's, 300 - 100 = 200, however many
  // notches follow.
  EXPECT_FLOAT_EQ(box->ViewportPosition().Y, 200);
  // A position set from code is held to the range too, so -5 becomes 0.
  box->SetViewportPosition({-5, -5});
  EXPECT_FLOAT_EQ(box->ViewportPosition().Y, 0);
}

TEST_F(PlatformFmxWidgets, ALabelSizesItselfToItsText) {
  auto* label = Add<TLabel>(0, 0, 10, 10);
  label->TextSettings().Font.Size = 20;
  label->SetAutoSize(true);
  // Set after auto-size was turned on, so the label has to measure itself again when its text
  // changes.
  label->SetText(u"Wide text");
  EXPECT_GT(label->Width(), 60);
  EXPECT_GT(label->Height(), 20);
  auto* progress = Add<TProgressBar>(0, 50, 100, 10);
  // 250 is above the default maximum, so the bar keeps 100.
  progress->SetValue(250);
  EXPECT_FLOAT_EQ(progress->Value(), 100);
}

}  // namespace PlatformFmxWidgetsTestFile

namespace PlatformFmxWidgetsTestFile {

TEST_F(PlatformFmxWidgets, AHintShowsAfterThePauseUnderThePointerAndGoesWithAPress) {
  auto* panel = Add<TRectangle>(10, 10, 100, 100);
  panel->Hint = u"Comment";
  panel->ShowHint = true;
  auto* child = Add<TRectangle>(0, 0, 20, 20);
  // The bounds now count from the panel, so the child covers 10 to 30 on the form and lies under
  // the pointer at (15, 15).
  child->SetParent(panel);  // no hint of its own: the parent's shows
  Window()->MouseMove(15, 15);
  // Stops 10 short of the pause; the next 20 carry the clock 10 past it.
  Backend->AdvanceClock(Application()->HintPause - 10);
  EXPECT_FALSE(Form->HintShowing());
  Backend->AdvanceClock(20);
  ASSERT_TRUE(Form->HintShowing());
  EXPECT_EQ(Form->HintText(), u"Comment");
  // The hint floats near the pointer, so it must let mouse input through to the form.
  EXPECT_TRUE(Form->HintWindow()->Window()->InputTransparent());
  EXPECT_EQ(Form->HintWindow()->Window()->Owner(), Form->Window());
  Window()->MouseDown(P::umbLeft, 15, 15);
  EXPECT_FALSE(Form->HintShowing());
  Window()->MouseUp(P::umbLeft, 15, 15);
  // Without ShowHint nothing shows.
  Window()->MouseMove(200, 150);
  panel->ShowHint = false;
  // Enters the panel afresh after the move away, at a point outside the child, so a new pause
  // would begin if hints were on.
  Window()->MouseMove(50, 50);
  Backend->AdvanceClock(2000);
  EXPECT_FALSE(Form->HintShowing());
}

}  // namespace PlatformFmxWidgetsTestFile

namespace PlatformFmxWidgetsTestFile {

TEST_F(PlatformFmxWidgets, AnImageFitsItsBitmapAndALayoutPaintsNothingOfItsOwn) {
  auto* layout = Add<TLayout>(0, 0, 300, 200);
  auto* image = new TImage(Form.get());
  image->SetParent(layout);
  image->SetAlign(TAlignLayout::Client);
  image->Bitmap().SetSize(20, 10);
  image->Bitmap().Clear(0xFF00FF00);
  Window()->Update();
  // The width allows a factor of 300 / 20 = 15 and the height 200 / 10 = 20. The smaller one wins
  // and gives 300 by 150, which leaves 25 above and 25 below.
  EXPECT_EQ(image->PictureRect(), TRectF(0, 25, 300, 175));  // 2:1, fitted and centred
  EXPECT_EQ(Window()->PixelColor(150, 100), 0x00FF00u);
  EXPECT_EQ(Window()->PixelColor(150, 10), 0xFFFFFFu);  // above the picture: the form
  // The layout covers the whole form, so taking hits itself would keep clicks from what lies
  // beneath.
  EXPECT_FALSE(layout->HitTest);
  image->SetWrapMode(TImageWrapMode::Original);
  // Original neither scales nor centres: the bitmap keeps its own size at the top left corner.
  EXPECT_EQ(image->PictureRect(), TRectF(0, 0, 20, 10));
}

}  // namespace PlatformFmxWidgetsTestFile
