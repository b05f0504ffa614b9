/*
 * Drives FMX forms and controls through a headless UI backend and checks layout, focus, input
 * routing, modal loops and ownership. The fixture installs a fresh backend before each test and
 * removes it afterwards, so forms are created and destroyed inside the test body. Input enters at
 * the headless window, in window coordinates, passes through the form, and ends in a probe control
 * that logs what reached it. Tests then compare that log, or the bounds the layout produced, with
 * worked-out values.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "FMX.Controls.hpp"
#include "FMX.Forms.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"

namespace PlatformFmxControlsTestFile {

using namespace Fmx;
namespace P = Quadrivon::Platform;

// A control that records its input.
class TProbe : public TControl {
 public:
  explicit TProbe(TComponent* AOwner) : TControl(AOwner) {}
  // A copy of the arguments, needed because KeyDown receives the key and character by reference
  // and may clear them.
  struct TKey {
    uint16_t Key;
    char16_t Char;
    TShiftState Shift;
  };
  void KeyDown(uint16_t& AKey, char16_t& AKeyChar, TShiftState AShift) override {
    // Logged before the clearing below, otherwise a consumed key would be recorded as 0.
    Keys.push_back({AKey, AKeyChar, AShift});
    // Zeroing both values marks the key as taken. With ConsumeKeys false, Tab stays set and the
    // form can use it to move the focus.
    if (ConsumeKeys) AKey = 0, AKeyChar = 0;
  }
  // The base call keeps OnMouseDown handlers working, which the shift state test relies on.
  // Coordinates are local to the control and cut to whole numbers, so 10.7 is logged as 10.
  void MouseDown(TMouseButton AButton, TShiftState AShift, float AX, float AY) override {
    TControl::MouseDown(AButton, AShift, AX, AY);
    Events.push_back("down " + std::to_string(static_cast<int>(AX)) + "," + std::to_string(static_cast<int>(AY)));
  }
  void MouseMove(TShiftState AShift, float AX, float AY) override {
    TControl::MouseMove(AShift, AX, AY);
    Events.push_back("move " + std::to_string(static_cast<int>(AX)) + "," + std::to_string(static_cast<int>(AY)));
  }
  // The base runs before "up" is logged, so a click raised inside it would appear first. The
  // expected order "up", "click" therefore also pins the click to after this method returns.
  void MouseUp(TMouseButton AButton, TShiftState AShift, float AX, float AY) override {
    TControl::MouseUp(AButton, AShift, AX, AY);
    Events.push_back("up");
  }
  // The base is not called: HandleWheel alone decides whether the wheel stops here or goes on to
  // the parent.
  void MouseWheel(TShiftState AShift, int32_t ADelta, bool& AHandled) override {
    Events.push_back("wheel " + std::to_string(ADelta));
    AHandled = HandleWheel;
    (void)AShift;
  }
  void Click() override {
    Events.push_back("click");
    TControl::Click();
  }
  void DblClick() override { Events.push_back("dblclick"); }
  void PreEditChanged(const std::u16string& AText, int32_t ACaret) override {
    TControl::PreEditChanged(AText, ACaret);
    PreEdits.push_back(AText);
  }
  std::vector<TKey> Keys;
  std::vector<std::string> Events;
  std::vector<std::u16string> PreEdits;
  bool ConsumeKeys = true;
  bool HandleWheel = true;
};

// Keeps its own reference to the installed backend, so tests can queue modal steps and advance the
// clock.
class PlatformFmx : public ::testing::Test {
 protected:
  void SetUp() override {
    Backend = std::make_shared<P::THeadlessUiBackend>();
    P::SetUiBackend(Backend);
  }
  void TearDown() override { P::SetUiBackend(nullptr); }
  // The cast is unchecked and holds only because SetUp installed the headless backend. Tests call
  // it once the form is shown, or from within a running modal step.
  static P::THeadlessUiWindow* WindowOf(TForm& AForm) { return static_cast<P::THeadlessUiWindow*>(AForm.Window()); }
  std::shared_ptr<P::THeadlessUiBackend> Backend;
};

TRectF Bounds(const TControl& C) { return C.BoundsRect(); }

TEST_F(PlatformFmx, AlignmentLaysOutEdgesClientAndContentsInsideThePadding) {
  TForm form(nullptr);
  form.SetClientSize(200, 100);
  auto* host = new TControl(&form);
  host->SetParent(&form);
  host->SetBounds(0, 0, 200, 100);
  host->SetPadding({10, 5, 10, 5});
  // Only the thickness of an edge strip matters here: the 0 width given to Top and the 0 height
  // given to Left are replaced by the layout.
  const auto add = [&](TAlignLayout AAlign, float AW, float AH, TBounds AMargins = {}) {
    auto* c = new TControl(&form);
    c->SetSize(AW, AH);
    c->SetMargins(AMargins);
    c->SetParent(host);
    c->SetAlign(AAlign);
    return c;
  };
  TControl* contents = add(TAlignLayout::Contents, 1, 1, {1, 1, 1, 1});
  TControl* top = add(TAlignLayout::Top, 0, 20, {2, 3, 2, 1});
  TControl* bottom = add(TAlignLayout::Bottom, 0, 10);
  TControl* left = add(TAlignLayout::Left, 30, 0);
  TControl* right = add(TAlignLayout::Right, 40, 0);
  TControl* client = add(TAlignLayout::Client, 0, 0, {1, 1, 1, 1});
  TControl* mostTop = add(TAlignLayout::MostTop, 0, 4);
  TControl* center = add(TAlignLayout::Center, 20, 10);
  // The padding leaves 10,5 to 190,95. MostTop takes y 5 to 9; Top takes 3 + 20 + 1 more, down to
  // 33; Bottom takes 85 to 95. Left and Right then cut x to 40 and 150, leaving 40,33 to 150,85.
  // Its middle is 95,59, so the 20 by 10 Center control starts at 85,54.
  struct {
    TControl* Control;
    TRectF Expected;
  } const cases[] = {
      {contents, {1, 1, 199, 99}},  // the whole host, padding ignored, margins kept
      {mostTop, {10, 5, 190, 9}},   // the outer strip first
      {top, {12, 12, 188, 32}},     // below MostTop, inside its margins
      {bottom, {10, 85, 190, 95}},  // the bottom strip
      {left, {10, 33, 40, 85}},     // between top and bottom
      {right, {150, 33, 190, 85}},  // likewise, on the right
      {client, {41, 34, 149, 84}},  // what remains, less its margins
      {center, {85, 54, 105, 64}},  // centred in what remains
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Bounds(*c.Control), c.Expected) << c.Control - contents;
  }

  // Resizing the host lays everything out again; shrunk to nothing, no size goes below 0.
  host->SetSize(0, 0);
  // With a host of 0 by 0 the padding alone exceeds the space, so a plain subtraction would give
  // negative sizes.
  for (int32_t i = 0; i < host->ControlsCount(); ++i) {
    EXPECT_GE(host->Controls(i)->Width(), 0);
    EXPECT_GE(host->Controls(i)->Height(), 0);
  }
  // The strips keep their thickness through the collapse. The space left is now 40,33 to 250,185,
  // less a margin of 1 on each side.
  host->SetSize(300, 200);
  EXPECT_EQ(Bounds(*client), TRectF(41, 34, 249, 184));
}

// Both controls start 10 from the right edge of a 200 wide form. At 300 the right edge becomes 290
// and at 100 it becomes 90. The first keeps its width of 40, while the second, anchored on both
// sides, goes from 180 to 280 and then 80.
TEST_F(PlatformFmx, AnchorsKeepTheirDistancesWhenTheParentResizes) {
  TForm form(nullptr);
  form.SetClientSize(200, 100);
  auto* right = new TControl(&form);
  right->SetBounds(150, 10, 40, 20);
  right->SetAnchors(akTop | akRight);
  right->SetParent(&form);
  auto* stretch = new TControl(&form);
  stretch->SetBounds(10, 40, 180, 50);
  stretch->SetAnchors(akLeft | akTop | akRight | akBottom);
  stretch->SetParent(&form);
  form.SetClientSize(300, 150);
  EXPECT_EQ(Bounds(*right), TRectF(250, 10, 290, 30));
  EXPECT_EQ(Bounds(*stretch), TRectF(10, 40, 290, 140));
  form.SetClientSize(100, 60);
  EXPECT_EQ(Bounds(*right), TRectF(50, 10, 90, 30));
  EXPECT_EQ(Bounds(*stretch), TRectF(10, 40, 90, 50));
}

TEST_F(PlatformFmx, AFormShrunkToOnePixelAndToNothingStaysUsable) {
  TForm form(nullptr);
  form.SetClientSize(200, 100);
  auto* client = new TProbe(&form);
  client->SetParent(&form);
  client->SetAlign(TAlignLayout::Client);
  client->SetMargins({5, 5, 5, 5});
  form.Show();
  // At side 1 the margins of 5 + 5 would give a width of -9. The checks also catch NaN, since
  // comparing NaN with 0 using >= is false.
  for (const float side : {1.0f, 0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN()}) {
    form.SetClientSize(side, side);
    EXPECT_GE(client->Width(), 0);
    EXPECT_GE(client->Height(), 0);
    EXPECT_GE(form.ClientWidth(), 0);
    // Painting and input on the collapsed form have no expected result; they only have to
    // complete.
    WindowOf(form)->Update();
    WindowOf(form)->MouseDown(P::umbLeft, 0, 0);
    WindowOf(form)->MouseUp(P::umbLeft, 0, 0);
    WindowOf(form)->KeyDown(vkReturn);
  }
  // A valid size after the bad ones must lay out normally, which shows that no NaN or negative
  // value was kept.
  form.SetClientSize(120, 80);
  EXPECT_EQ(Bounds(*client), TRectF(5, 5, 115, 75));
  EXPECT_EQ(WindowOf(form)->Bounds().Width(), 120);
}

TEST_F(PlatformFmx, KeysArriveAsAVirtualKeyOrAKeyCharAndInputMethodTextAsKeyChars) {
  TForm form(nullptr);
  form.SetClientSize(100, 100);
  auto* probe = new TProbe(&form);
  probe->CanFocus = true;
  probe->SetBounds(0, 0, 50, 50);
  probe->SetParent(&form);
  form.Show();
  // Showing the form focuses its only focusable control. The test stops here if that fails, as the
  // keys below would have no receiver.
  ASSERT_TRUE(probe->IsFocused());
  P::THeadlessUiWindow* window = WindowOf(form);
  window->KeyDown(vkReturn, P::usShift);
  window->TypeText(u"\ra");  // the window system's character for Enter is not delivered again
  window->PreEdit(u"ni", 2);
  window->PreEdit(u"", 0);  // cancelled: nothing typed
  window->Compose(u"日本");
  // The four are Return, a and the two composed characters. Pre-edit text goes to PreEdits and
  // adds no key.
  ASSERT_EQ(probe->Keys.size(), 4u);
  EXPECT_EQ(probe->Keys[0].Key, vkReturn);
  EXPECT_EQ(probe->Keys[0].Char, 0);
  EXPECT_EQ(probe->Keys[0].Shift, ssShift);
  EXPECT_EQ(probe->Keys[1].Key, 0);
  EXPECT_EQ(probe->Keys[1].Char, u'a');
  EXPECT_EQ(probe->Keys[2].Char, u'日');
  EXPECT_EQ(probe->Keys[3].Char, u'本');
  EXPECT_EQ(probe->PreEdits.front(), u"ni");
  EXPECT_EQ(probe->PreEdits.back(), u"");
  EXPECT_EQ(probe->PreEditText(), u"");
}

TEST_F(PlatformFmx, TabMovesTheFocusAlongTheTabListUnlessTheFocusedControlTakesIt) {
  TForm form(nullptr);
  form.SetClientSize(100, 100);
  std::vector<TProbe*> probes;
  for (int i = 0; i < 3; ++i) {
    auto* p = new TProbe(&form);
    p->CanFocus = true;
    // Lets Tab pass through the probe, as a consumed Tab would leave the focus where it is.
    p->ConsumeKeys = false;
    p->SetBounds(0, i * 20.0f, 50, 20);
    p->SetParent(&form);
    probes.push_back(p);
  }
  probes[2]->SetTabOrder(0);  // order: 2, 0, 1
  probes[1]->TabStop = false;
  form.Show();
  EXPECT_TRUE(probes[2]->IsFocused());
  WindowOf(form)->KeyDown(vkTab);
  EXPECT_TRUE(probes[0]->IsFocused());
  WindowOf(form)->KeyDown(vkTab);  // 1 is no tab stop
  EXPECT_TRUE(probes[2]->IsFocused());
  // Going back from 2, the first in the order, wraps to the end and skips 1, landing on 0.
  WindowOf(form)->KeyDown(vkTab, P::usShift);
  EXPECT_TRUE(probes[0]->IsFocused());
  probes[0]->ConsumeKeys = true;
  WindowOf(form)->KeyDown(vkTab);
  EXPECT_TRUE(probes[0]->IsFocused());
  // A click focuses what it lands on.
  WindowOf(form)->MouseDown(P::umbLeft, 10, 30);
  WindowOf(form)->MouseUp(P::umbLeft, 10, 30);
  // Probe 1 covers y 20 to 40. TabStop false takes it out of the Tab order but does not stop a
  // click from focusing it.
  EXPECT_TRUE(probes[1]->IsFocused());
}

TEST_F(PlatformFmx, PointerInputFindsTheTopmostHitControlCapturesAndBubblesTheWheel) {
  TForm form(nullptr);
  form.SetClientSize(200, 100);
  auto* below = new TProbe(&form);
  below->SetBounds(0, 0, 100, 100);
  below->SetParent(&form);
  auto* above = new TProbe(&form);
  above->SetBounds(50, 0, 100, 100);
  above->SetParent(&form);
  auto* child = new TProbe(&form);
  child->SetBounds(10, 10, 20, 20);
  child->SetParent(above);
  form.Show();
  P::THeadlessUiWindow* window = WindowOf(form);

  window->MouseDown(P::umbLeft, 70, 20);  // the child of the top control, in its own coordinates
  window->MouseUp(P::umbLeft, 70, 20);
  // The child sits at 50 + 10, 0 + 10 in the form, so 70,20 becomes 10,10. The control below also
  // covers that point, but the later sibling wins.
  EXPECT_EQ(child->Events, (std::vector<std::string>{"down 10,10", "up", "click"}));

  above->HitTest = false;  // the point goes through to what lies below; the child still takes it
  window->MouseDown(P::umbLeft, 90, 50);
  window->MouseUp(P::umbLeft, 90, 50);
  EXPECT_EQ(below->Events.front(), "down 90,50");
  window->MouseDown(P::umbLeft, 65, 15);
  window->MouseUp(P::umbLeft, 65, 15);
  // The first click left three entries, so index 3 is the new press: 65 - 60 and 15 - 10.
  EXPECT_EQ(child->Events[3], "down 5,5");

  // Auto capture: moves and the release outside still go to the pressed control, and a release
  // outside is no click.
  below->Events.clear();
  below->AutoCapture = true;
  window->MouseDown(P::umbLeft, 20, 20);
  window->MouseMove(190, 90);
  window->MouseUp(P::umbLeft, 190, 90);
  EXPECT_EQ(below->Events, (std::vector<std::string>{"down 20,20", "move 190,90", "up"}));
  // The capture must end with the release, or later moves would still go to the pressed control.
  EXPECT_FALSE(window->Captured());

  // The wheel goes to the control under the pointer and up its parents until one handles it.
  child->HandleWheel = false;
  child->Events.clear();
  above->Events.clear();
  above->HitTest = true;
  window->MouseWheel(-120, 65, 15);
  EXPECT_EQ(child->Events, (std::vector<std::string>{"wheel -120"}));
  EXPECT_EQ(above->Events, (std::vector<std::string>{"wheel -120"}));

  // A double press carries ssDouble to MouseDown, then DblClick.
  child->Events.clear();
  window->MouseDown(P::umbLeft, 65, 15);
  window->MouseUp(P::umbLeft, 65, 15);
  window->MouseDown(P::umbLeft, 65, 15);
  // DblClick is expected on the second press itself, before any release.
  EXPECT_EQ(child->Events.back(), "dblclick");
}

TEST_F(PlatformFmx, AtScaleOneAndAHalfTheWindowIsLargerAndInputIsInLogicalUnits) {
  TForm form(nullptr);
  form.SetClientSize(100, 50);
  auto* probe = new TProbe(&form);
  probe->SetBounds(10, 10, 40, 20);
  probe->SetParent(&form);
  form.Show();
  // 144 / 96 gives a scale of 1.5: the window grows to 150 by 75 pixels while the logical size
  // stays 100 by 50.
  WindowOf(form)->SetPixelsPerInch(144);
  EXPECT_FLOAT_EQ(form.WindowScale(), 1.5f);
  EXPECT_EQ(WindowOf(form)->Bounds().Width(), 150);
  EXPECT_EQ(WindowOf(form)->Bounds().Height(), 75);
  EXPECT_FLOAT_EQ(form.ClientWidth(), 100);
  WindowOf(form)->MouseDown(P::umbLeft, 30, 30);
  // Window pixel 30 is logical 20, and the probe starts at 10, which leaves 10.
  EXPECT_EQ(probe->Events.back(), "down 10,10");
  // The window resized by the user: the logical size follows.
  WindowOf(form)->SetBounds(0, 0, 300, 150);
  // The form is told the new size in window pixels and divides by the scale: 300 / 1.5 is 200.
  form.UiResize(300, 150);
  EXPECT_FLOAT_EQ(form.ClientWidth(), 200);
  EXPECT_FLOAT_EQ(form.ClientHeight(), 100);
}

TEST_F(PlatformFmx, ShowModalRunsTheScriptedLoopAndHidesTheForm) {
  TForm form(nullptr);
  form.SetClientSize(100, 50);
  auto* probe = new TProbe(&form);
  probe->CanFocus = true;
  probe->SetParent(&form);
  // Queued beforehand because ShowModal does not return until its loop ends. The step runs inside
  // that loop, when the window exists, and setting the modal result ends it.
  Backend->PushModalStep([&] {
    WindowOf(form)->KeyDown(vkF2);
    form.SetModalResult(mrOk);
  });
  EXPECT_EQ(form.ShowModal(), mrOk);
  EXPECT_FALSE(form.Window()->Visible());
  ASSERT_EQ(probe->Keys.size(), 1u);
  EXPECT_EQ(probe->Keys[0].Key, vkF2);
  // Without a script the form is dismissed: cancel.
  EXPECT_EQ(form.ShowModal(), mrCancel);
  // Closing without a result counts as cancel, and the earlier mrOk must not carry over.
  Backend->PushModalStep([&] { form.Close(); });
  EXPECT_EQ(form.ShowModal(), mrCancel);
}

TEST_F(PlatformFmx, ComponentsGoWithTheirOwnerAndChildrenWithoutOneLoseTheirParent) {
  // On the heap so that it can be deleted midway, while the token, the unowned control and the
  // counter live on to be checked.
  auto* form = new TForm(nullptr);
  auto* owned = new TControl(form);
  owned->SetParent(form);
  TControl unowned(nullptr);
  unowned.SetParent(form);
  auto* timer = new TTimer(form);
  int ticks = 0;
  timer->SetInterval(100);
  timer->OnTimer = [&](TObject*) { ++ticks; };
  Backend->AdvanceClock(250);
  // Ticks fall at 100 and 200; the 50 left over gives none.
  EXPECT_EQ(ticks, 2);
  // Taken before the delete, because the owned control can't be touched afterwards; the token
  // outlives it and turns false.
  auto alive = owned->AliveToken();
  delete form;
  EXPECT_FALSE(*alive);
  EXPECT_EQ(unowned.Parent(), nullptr);
  EXPECT_EQ(Backend->ActiveTimerCount(), 0u);
  Backend->AdvanceClock(500);
  // A timer that survived its owner would have ticked five more times, at 300 to 700.
  EXPECT_EQ(ticks, 2);
}

}  // namespace PlatformFmxControlsTestFile

namespace PlatformFmxControlsTestFile {

TEST_F(PlatformFmx, TheWindowShowsTheCursorOfTheControlUnderThePointerOrItsParents) {
  TForm form(nullptr);
  form.SetClientSize(200, 100);
  auto* parent = new TProbe(&form);
  parent->SetBounds(0, 0, 100, 100);
  parent->Cursor = crHandPoint;
  parent->SetParent(&form);
  auto* child = new TProbe(&form);
  child->SetBounds(10, 10, 20, 20);
  child->SetParent(parent);
  auto* beam = new TProbe(&form);
  beam->SetBounds(120, 0, 50, 50);
  beam->Cursor = crIBeam;
  beam->SetParent(&form);
  form.Show();
  P::THeadlessUiWindow* window = WindowOf(form);
  struct {
    int32_t X, Y;
    P::TUiCursor Expected;
  } const cases[] = {{50, 50, P::ucHand}, {15, 15, P::ucHand}, {130, 10, P::ucIBeam}, {190, 90, P::ucDefault}};
  for (const auto& c : cases) {
    window->MouseMove(c.X, c.Y);
    EXPECT_EQ(window->Cursor(), c.Expected) << c.X << "," << c.Y;
  }
  // Enter and leave follow the pointer.
  window->MouseMove(130, 10);
  EXPECT_TRUE(beam->IsMouseOver());
  window->MouseLeave();
  EXPECT_FALSE(beam->IsMouseOver());
}

TEST_F(PlatformFmx, AKeyWithoutAVirtualKeyReachesNobody) {
  TForm form(nullptr);
  form.SetClientSize(100, 100);
  auto* probe = new TProbe(&form);
  // The probe must be able to take the focus, otherwise an empty key log would prove nothing.
  probe->CanFocus = true;
  probe->SetParent(&form);
  form.Show();
  WindowOf(form)->KeyDown(0);
  WindowOf(form)->TypeText(u"\x1b\x7f");  // Escape's and Delete's characters: their keys carry them
  EXPECT_TRUE(probe->Keys.empty());
}

}  // namespace PlatformFmxControlsTestFile

namespace PlatformFmxControlsTestFile {

TEST_F(PlatformFmx, TheShiftStateNamesTheButtonsHeldWhateverTheBackendSays) {
  TForm form(nullptr);
  form.SetClientSize(100, 100);
  auto* probe = new TProbe(&form);
  probe->SetBounds(0, 0, 100, 100);
  probe->SetParent(&form);
  std::vector<TShiftState> shifts;
  probe->OnMouseDown = [&](TObject*, TMouseButton, TShiftState AShift, float, float) { shifts.push_back(AShift); };
  probe->OnMouseMove = [&](TObject*, TShiftState AShift, float, float) { shifts.push_back(AShift); };
  form.Show();
  P::THeadlessUiWindow* window = WindowOf(form);
  window->MouseDown(P::umbLeft, 10, 10, P::usShift);
  window->MouseMove(20, 20);
  window->MouseUp(P::umbLeft, 20, 20);
  window->MouseMove(30, 30);
  // The release is not recorded, so the entries are the press, the move while held and the move
  // after. Shift was passed with the press only, while the left button is reported until its
  // release.
  ASSERT_EQ(shifts.size(), 3u);
  EXPECT_EQ(shifts[0], ssShift | ssLeft);
  EXPECT_EQ(shifts[1], ssLeft);
  EXPECT_EQ(shifts[2], 0u);
}

}  // namespace PlatformFmxControlsTestFile
