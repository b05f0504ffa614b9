// Popups on the headless window system: owned and placed against their parent form, keys handed
// over from the form that keeps the focus, hints the pointer goes through, the combo box's
// dropped list, and popups outliving their parent.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Vcl.HintWindow.hpp"
#include "Vcl.StdCtrls.hpp"

namespace PlatformVclPopupTestFile {

using namespace Vcl;
namespace P = Quadrivon::Platform;

namespace {

// Test control that stores the input it receives. DLGC_WANTALLKEYS asks for arrows and Enter as
// well, so they arrive in KeyDown instead of moving the focus. KeyDown records AKey without
// zeroing it, which leaves the key unhandled; the key handover test depends on that.
class TRecorder : public TCustomControl {
 public:
  explicit TRecorder(TComponent* AOwner) : TCustomControl(AOwner) { TabStop = true; }
  uint32_t GetDialogCode(uint16_t) override { return DLGC_WANTALLKEYS; }
  void KeyDown(uint16_t& AKey, TShiftState) override { Keys.push_back(AKey); }
  void KeyPress(char16_t& AKey) override { Chars.push_back(AKey); }
  void MouseDown(TMouseButton, TShiftState, int32_t AX, int32_t AY) override { Downs.push_back({AX, AY}); }
  std::vector<uint16_t> Keys;
  std::u16string Chars;
  std::vector<TPoint> Downs;
};

// The downcast holds only while the headless backend is installed, so the form must be created
// after SetUp has set it.
P::THeadlessUiWindow* WindowOf(const TForm& AForm) { return static_cast<P::THeadlessUiWindow*>(AForm.Window()); }

// Shares one visible form with a focused editor among the tests. The form's client area starts at
// screen (100, 50) and the editor lies 100 below its top, so the editor's origin is screen (100,
// 150); the literal coordinates in the tests build on that.
class PlatformVclPopup : public ::testing::Test {
 protected:
  // The backend goes in before the form, because the form takes its window from the backend
  // current at that time. SetFocus comes after Show, once the form is visible.
  void SetUp() override {
    Backend = std::make_shared<P::THeadlessUiBackend>();
    P::SetUiBackend(Backend);
    Form = std::make_unique<TForm>(nullptr);
    Form->SetFormBounds(100, 50, 400, 300);
    Editor = new TRecorder(Form.get());
    Editor->SetParent(Form.get());
    Editor->SetBounds(0, 100, 400, 200);
    Form->Show();
    Editor->SetFocus();
  }
  // The form goes first, while its backend is still installed.
  void TearDown() override {
    Form.reset();
    P::SetUiBackend(nullptr);
  }
  // The combo box belongs to the form, which frees it unless a test deletes it earlier. It starts
  // on item 0, "Calibri", so any other text proves that a choice was made.
  TComboBox* Combo() {
    auto* combo = new TComboBox(Form.get());
    combo->SetParent(Form.get());
    combo->TabStop = false;
    combo->SetBounds(20, 10, 120, 22);
    combo->Items = {u"Calibri", u"Arial", u"Georgia", u"Cambria"};
    combo->SetItemIndex(0);
    return combo;
  }
  std::shared_ptr<P::THeadlessUiBackend> Backend;
  std::unique_ptr<TForm> Form;
  TRecorder* Editor = nullptr;
};

}  // namespace

TEST_F(PlatformVclPopup, APopupOfAControlIsOwnedByItsFormAndPlacedAgainstIt) {
  auto* popup = new TForm(Editor, fsPopup);
  EXPECT_EQ(popup->PopupParent(), Form.get());
  EXPECT_EQ(popup->PopupAnchor(), Editor);
  EXPECT_EQ(popup->Window()->Owner(), Form->Window());
  // Form origin plus editor offset plus point: 100 + 0 + 30 = 130 and 50 + 100 + 40 = 190.
  const TPoint at = Editor->ClientToScreen({30, 40});
  EXPECT_EQ(at.X, 130);
  EXPECT_EQ(at.Y, 190);
  popup->SetFormBounds(at.X, at.Y, 60, 30);
  popup->ShowNoActivate();
  Backend->ProcessAll();
  // The popup spans x from 130 to 190 and y from 190 to 220, so (135, 195) hits it, while (125,
  // 195) is just left of it and hits the form.
  EXPECT_EQ(Backend->WindowAt(135, 195), WindowOf(*popup));
  EXPECT_EQ(Backend->WindowAt(125, 195), WindowOf(*Form));
  EXPECT_EQ(Backend->FocusedWindow(), WindowOf(*Form));
  EXPECT_EQ(FocusedControl(), Editor);
  // Moved to another form, it follows that form.
  TForm other(nullptr);
  // An explicit parent replaces the one derived from the owner and clears the anchor, since the
  // editor is not on the new form.
  popup->SetPopupParent(&other);
  EXPECT_EQ(popup->Window()->Owner(), other.Window());
  EXPECT_EQ(popup->PopupAnchor(), nullptr);
}

TEST_F(PlatformVclPopup, APopupTakesItsParentsKeysOnlyWhileItShowsAndAsksForThem) {
  TForm popup(nullptr, fsPopup);
  popup.SetPopupParent(Form.get());
  auto* list = new TRecorder(&popup);
  list->SetParent(&popup);
  list->SetFocus();  // the popup's own active control; the form keeps the focus
  popup.SetFormBounds(100, 50, 50, 50);
  // Only the case with both flags set hands keys over; each of the other two drops one condition.
  struct TCase {
    bool Takes, Shown;
    bool ToPopup;
  };
  for (const TCase c : {TCase{true, true, true}, TCase{true, false, false}, TCase{false, true, false}}) {
    SCOPED_TRACE(::testing::Message() << c.Takes << c.Shown);
    popup.TakesOwnerKeys = c.Takes;
    if (c.Shown) popup.ShowNoActivate();
    else popup.Hide();
    list->Keys.clear();
    Editor->Keys.clear();
    // Input goes in through the form's window, as that is where the focus is; the popup can get it
    // only by handover.
    WindowOf(*Form)->KeyDown(VK_DOWN);
    WindowOf(*Form)->TypeText(u"x");
    EXPECT_EQ(list->Keys.size(), c.ToPopup ? 1u : 0u);
    // The popup left the key (it did not zero it): the focused control gets it as well.
    EXPECT_EQ(Editor->Keys.size(), 1u);
    EXPECT_EQ(list->Chars, c.ToPopup ? u"x" : u"");
    list->Chars.clear();
    EXPECT_EQ(FocusedControl(), Editor);
  }
}

TEST_F(PlatformVclPopup, AComboBoxDropsItsListUnderItAndChoosesWithTheMouse) {
  TComboBox* combo = Combo();
  int changes = 0, selects = 0;
  combo->OnChange = [&](TComponent*) { ++changes; };
  combo->OnSelect = [&](TComponent*) { ++selects; };
  const TPoint box = combo->ClientToScreen({0, 0});
  // The box starts at screen (120, 60), so this clicks (170, 70).
  ASSERT_TRUE(Backend->ClickAt(P::umbLeft, box.X + 50, box.Y + 10));
  ASSERT_TRUE(combo->DroppedDown());
  TForm* drop = combo->DropDownForm();
  EXPECT_EQ(drop->Window()->Owner(), Form->Window());
  // Right under the box, as wide as it.
  const P::TUiRect bounds = drop->Window()->Bounds();
  EXPECT_EQ(bounds.Left, box.X);
  EXPECT_EQ(bounds.Top, box.Y + combo->Height());
  EXPECT_EQ(bounds.Width(), combo->Width());
  EXPECT_EQ(combo->DropDownList()->ItemIndex(), 0);
  Backend->ProcessAll();
  // Rows start one pixel below the top of the list window, so this samples the middle of row 0.
  // ProcessAll has to run first so that the list is painted.
  EXPECT_EQ(WindowOf(*drop)->PixelColor(10, 1 + combo->DropDownList()->ItemHeight / 2), 0xD77800u);  // selected
  const int32_t row = combo->DropDownList()->ItemHeight;
  // Skips the top pixel and two whole rows, then goes half a row down: the middle of row 2,
  // "Georgia".
  ASSERT_TRUE(Backend->ClickAt(P::umbLeft, bounds.Left + 10, bounds.Top + 1 + 2 * row + row / 2));
  EXPECT_FALSE(combo->DroppedDown());
  EXPECT_EQ(combo->Text(), u"Georgia");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(selects, 1);
  EXPECT_EQ(FocusedControl(), Editor);
  EXPECT_TRUE(Editor->Downs.empty());
  // A second click on the box opens, a third closes.
  Backend->ClickAt(P::umbLeft, box.X + 50, box.Y + 10);
  EXPECT_TRUE(combo->DroppedDown());
  // The closing click must count once: if the press closed the list as one outside it and the box
  // then toggled, the list would be open again.
  Backend->ClickAt(P::umbLeft, box.X + 50, box.Y + 10);
  EXPECT_FALSE(combo->DroppedDown());
}

TEST_F(PlatformVclPopup, AComboBoxListTakesTheKeysWhileTheFocusStaysElsewhere) {
  // Each case starts from item 0. Two downs reach index 2, "Georgia"; End reaches index 3,
  // "Cambria". Return commits the row, Escape drops it.
  struct TCase {
    std::vector<uint16_t> Keys;
    std::u16string Text;
    bool Open;
  };
  const TCase cases[] = {
      {{VK_DOWN, VK_DOWN, VK_RETURN}, u"Georgia", false},
      {{VK_DOWN, VK_ESCAPE}, u"Calibri", false},
      {{VK_END, VK_UP}, u"Calibri", true},  // moving in the list chooses nothing yet
      {{VK_END, VK_RETURN}, u"Cambria", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Keys.size());
    TComboBox* combo = Combo();
    combo->SetDroppedDown(true);
    ASSERT_TRUE(combo->DroppedDown());
    Editor->Keys.clear();
    for (uint16_t key : c.Keys) WindowOf(*Form)->KeyDown(key);
    EXPECT_EQ(combo->Text(), c.Text);
    EXPECT_EQ(combo->DroppedDown(), c.Open);
    // Unlike the recorder in a plain popup, the dropped list consumes its keys, so none reach the
    // editor.
    EXPECT_TRUE(Editor->Keys.empty());
    EXPECT_EQ(FocusedControl(), Editor);
    // The third case leaves its list open. Deleting the box closes it, so it can't take keys from
    // the next case or from the final check.
    delete combo;
  }
  // Closed, the keys go to the focused control again.
  WindowOf(*Form)->KeyDown(VK_DOWN);
  EXPECT_EQ(Editor->Keys.size(), 1u);
}

TEST_F(PlatformVclPopup, AComboBoxListClosesOnAPressElsewhereOrWhenTheBoxHides) {
  TComboBox* combo = Combo();
  combo->SetDroppedDown(true);
  Backend->ClickAt(P::umbLeft, 200, 200);  // in the editor
  EXPECT_FALSE(combo->DroppedDown());
  // The press that closes the list is not swallowed; the editor receives it too.
  EXPECT_EQ(Editor->Downs.size(), 1u);
  auto* panel = new TPanel(Form.get());
  panel->SetParent(Form.get());
  panel->SetBounds(0, 0, 200, 40);
  // With the box inside a panel, hiding the panel hides the box without touching the box's own
  // visibility.
  combo->SetParent(panel);
  combo->SetDroppedDown(true);
  ASSERT_TRUE(combo->DroppedDown());
  panel->SetVisible(false);
  EXPECT_FALSE(combo->DroppedDown());
  combo->SetDroppedDown(true);  // a hidden box does not open
  EXPECT_FALSE(combo->DroppedDown());
}

TEST_F(PlatformVclPopup, AHintLetsTheClickThroughToTheControlBelow) {
  auto* hint = new THintWindow(Editor);
  const TPoint pointer = Editor->ClientToScreen({50, 50});
  const TRect r = THintWindow::BesidePointer(pointer, hint->CalcHintRect(300, u"https://example.com"));
  EXPECT_GT(r.Left, pointer.X);  // beside the pointer, not under it
  EXPECT_GT(r.Top, pointer.Y);
  hint->ActivateHint(r, u"https://example.com");
  Backend->ProcessAll();
  ASSERT_TRUE(hint->Window()->Visible());
  EXPECT_EQ(hint->Window()->Owner(), Form->Window());
  // The hint is visible at this point, yet hit testing passes over it and finds the form.
  EXPECT_EQ(Backend->WindowAt(r.Left + 2, r.Top + 2), WindowOf(*Form));
  ASSERT_TRUE(Backend->ClickAt(P::umbLeft, r.Left + 2, r.Top + 2));
  ASSERT_EQ(Editor->Downs.size(), 1u);
  // Subtracting the editor's screen origin, (100, 150), turns the clicked point into editor
  // coordinates.
  EXPECT_EQ(Editor->Downs[0].X, r.Left + 2 - 100);
  EXPECT_EQ(Editor->Downs[0].Y, r.Top + 2 - 150);
  // The form shrinks to one pixel while the hint shows.
  Form->SetFormBounds(100, 50, 1, 1);
  Backend->ProcessAll();
  hint->ReleaseHint();
  EXPECT_FALSE(hint->Window()->Visible());
}

TEST_F(PlatformVclPopup, APopupWhoseParentGoesWhileItShowsHidesForGood) {
  // Runs with key handover off and on, as losing the parent must end the popup either way.
  for (const bool keys : {false, true}) {
    SCOPED_TRACE(keys);
    auto parent = std::make_unique<TForm>(nullptr);
    parent->SetFormBounds(0, 0, 100, 100);
    parent->Show();
    // The popup has no owner, so destroying the parent form only detaches it and the object stays
    // valid for the checks below.
    TForm popup(nullptr, fsPopup);
    popup.TakesOwnerKeys = keys;
    popup.SetPopupParent(parent.get());
    popup.SetFormBounds(10, 10, 30, 30);
    popup.ShowNoActivate();
    ASSERT_TRUE(popup.Window()->Visible());
    parent.reset();
    EXPECT_EQ(popup.PopupParent(), nullptr);
    EXPECT_FALSE(popup.Window()->Visible());
    EXPECT_EQ(popup.Window()->Owner(), nullptr);
    // Without a parent the popup refuses to show again.
    popup.ShowNoActivate();
    EXPECT_FALSE(popup.Window()->Visible());
    Backend->ProcessAll();
    // The point lies inside the popup's bounds and outside the fixture's form at (100, 50), so
    // null means that no visible window is left there.
    EXPECT_EQ(Backend->WindowAt(20, 20), nullptr);
  }
  // A combo box destroyed with its list open takes the list along.
  TComboBox* combo = Combo();
  combo->SetDroppedDown(true);
  // Counted with the list open, so the drop-down's window is included; deleting the box must
  // remove exactly that one.
  const size_t windows = Backend->Windows().size();
  delete combo;
  EXPECT_EQ(Backend->Windows().size(), windows - 1);
  // The key reaches the editor, so the deleted list no longer intercepts the form's keys.
  WindowOf(*Form)->KeyDown(VK_DOWN);
  EXPECT_EQ(Editor->Keys.size(), 1u);
}

}  // namespace PlatformVclPopupTestFile
