#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "Quadrivon.Platform.Clipboard.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Vcl.ComCtrls.hpp"
#include "Vcl.Dialogs.hpp"
#include "Vcl.ExtCtrls.hpp"
#include "Vcl.Forms.hpp"
#include "Vcl.StdCtrls.hpp"

namespace PlatformVclStdWidgetsTestFile {

using namespace Vcl;

namespace PlatformVclStdWidgetsTestFile {

namespace P = Quadrivon::Platform;

class PlatformVclStdWidgets : public ::testing::Test {
 protected:
  void SetUp() override {
    Backend = std::make_shared<P::THeadlessUiBackend>();
    P::SetUiBackend(Backend);
    Form = std::make_unique<TForm>(nullptr);
    Form->SetFormBounds(0, 0, 400, 300);
  }
  void TearDown() override {
    Form.reset();
    P::SetUiBackend(nullptr);
  }
  P::THeadlessUiWindow* Window() { return static_cast<P::THeadlessUiWindow*>(Form->Window()); }
  template <class T>
  T* Add(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight, TWinControl* AParent = nullptr) {
    auto* control = new T(Form.get());
    control->SetParent(AParent ? AParent : Form.get());
    control->SetBounds(ALeft, ATop, AWidth, AHeight);
    return control;
  }
  void Click(TControl* AControl, int32_t AX, int32_t AY) {
    const TPoint at = AControl->ClientToWindow({AX, AY});
    Window()->MouseDown(P::umbLeft, at.X, at.Y);
    Window()->MouseUp(P::umbLeft, at.X, at.Y);
  }
  std::shared_ptr<P::THeadlessUiBackend> Backend;
  std::unique_ptr<TForm> Form;
};

}  // namespace PlatformVclStdWidgetsTestFile

using namespace PlatformVclStdWidgetsTestFile;

TEST_F(PlatformVclStdWidgets, EditTakesKeyboardEditingSelectionClipboardAndUndo) {
  auto* edit = Add<TEdit>(10, 10, 150, 23);
  int changes = 0;
  edit->OnChange = [&](TComponent*) { ++changes; };
  Form->Show();
  ASSERT_EQ(FocusedControl(), edit);
  Window()->TypeText(u"hello world");
  EXPECT_EQ(edit->Text(), u"hello world");
  EXPECT_EQ(changes, 11);
  Window()->KeyDown(VK_LEFT, P::usCtrl);  // to the start of "world"
  Window()->KeyDown(VK_LEFT);
  Window()->TypeText(u"\b,");
  EXPECT_EQ(edit->Text(), u"hell, world");
  Window()->KeyDown(VK_HOME, P::usShift);
  EXPECT_EQ(edit->SelText(), u"hell,");
  Window()->KeyDown('X', P::usCtrl);
  EXPECT_EQ(edit->Text(), u" world");
  Window()->KeyDown(VK_END);
  Window()->KeyDown('V', P::usCtrl);
  EXPECT_EQ(edit->Text(), u" worldhell,");
  Window()->KeyDown('Z', P::usCtrl);
  EXPECT_EQ(edit->Text(), u" world");
  Window()->KeyDown('A', P::usCtrl);
  Window()->KeyDown(VK_DELETE);
  EXPECT_EQ(edit->Text(), u"");
  // A character outside the basic plane moves and deletes as one.
  Window()->TypeText(u"a\U0001F600b");
  Window()->KeyDown(VK_LEFT);
  Window()->KeyDown(VK_LEFT);
  EXPECT_EQ(edit->CaretPos(), 1);
  Window()->KeyDown(VK_DELETE);
  EXPECT_EQ(edit->Text(), u"ab");
  // An input method's composition shows at the caret and arrives as typed text.
  Window()->Compose(u"日本");
  EXPECT_EQ(edit->Text(), u"a日本b");
  EXPECT_EQ(edit->PreEditText(), u"");
  // Enter and Escape are not the edit's: they type nothing.
  Window()->TypeText(u"\r\x1B");
  EXPECT_EQ(edit->Text(), u"a日本b");
}

TEST_F(PlatformVclStdWidgets, EditFiltersAndLimitsWhatIsTypedOrPasted) {
  struct TCase {
    bool NumbersOnly;
    int32_t MaxLength;
    bool ReadOnly;
    std::u16string Typed;
    std::u16string Pasted;
    std::u16string Expected;
  };
  const TCase cases[] = {
      {true, 0, false, u"1a2.3", u"45", u"12345"},
      {true, 0, false, u"7", u"4x", u"7"},  // a paste with a letter is refused whole
      {false, 4, false, u"abcdef", u"", u"abcd"},
      {false, 5, false, u"ab", u"line1\r\nline2", u"ablin"},
      {false, 0, false, u"", u"one\ntwo", u"one two"},  // a single-line edit takes breaks as spaces
      {false, 0, true, u"abc", u"xyz", u""},
  };
  for (const TCase& c : cases) {
    auto* edit = Add<TEdit>(10, 10, 150, 23);
    edit->NumbersOnly = c.NumbersOnly;
    edit->MaxLength = c.MaxLength;
    edit->ReadOnly = c.ReadOnly;
    Form->Show();
    edit->SetFocus();
    Window()->TypeText(c.Typed);
    P::Clipboard().SetText(c.Pasted);
    if (!c.Pasted.empty()) Window()->KeyDown('V', P::usCtrl);
    EXPECT_EQ(edit->Text(), c.Expected) << std::string(c.Typed.begin(), c.Typed.end());
    delete edit;
  }
}

TEST_F(PlatformVclStdWidgets, MemoEditsLinesWrapsAndMovesByVisualLines) {
  auto* memo = Add<TMemo>(10, 10, 200, 120);
  memo->ScrollBars = ssVertical;
  Form->Show();
  Window()->TypeText(u"first\rsecond\rthird");  // Enter arrives as a carriage return
  EXPECT_EQ(memo->Text(), u"first\nsecond\nthird");
  EXPECT_EQ(memo->Lines(), (std::vector<std::u16string>{u"first", u"second", u"third"}));
  Window()->KeyDown(VK_UP);
  Window()->KeyDown(VK_HOME);
  Window()->KeyDown(VK_UP);
  EXPECT_EQ(memo->CaretPos(), 0);
  Window()->KeyDown(VK_END);
  Window()->KeyDown(VK_DOWN, P::usShift);
  EXPECT_EQ(memo->SelStart(), 5);
  EXPECT_GT(memo->CaretPos(), 8);  // on the second line, near where the first ended
  EXPECT_LT(memo->CaretPos(), 12);
  // Enter goes to the memo even with a default button on the form.
  auto* ok = Add<TButton>(10, 200, 75, 25);
  ok->Default = true;
  int okClicks = 0;
  ok->OnClick = [&](TComponent*) { ++okClicks; };
  memo->SetFocus();
  Window()->KeyDown(VK_RETURN);
  Window()->TypeText(u"\r");
  EXPECT_EQ(okClicks, 0);
  EXPECT_EQ(memo->Lines().size(), 3u);  // the selection became the line break
  // Without WantReturns, Enter presses the default button and types nothing.
  memo->WantReturns = false;
  Window()->KeyDown(VK_RETURN);
  Window()->TypeText(u"\r");
  EXPECT_EQ(okClicks, 1);
  EXPECT_EQ(memo->Lines().size(), 3u);
  // Word wrap: a long line takes several visual lines; each holds at least one character.
  memo->SetText(u"the quick brown fox jumps over the lazy dog again and again");
  EXPECT_GT(memo->VisualLineCount(), 1);
  memo->SetBounds(10, 10, 8, 120);
  const std::u16string text = memo->Text();
  const auto letters = std::count_if(text.begin(), text.end(), [](char16_t c) { return c != u' '; });
  EXPECT_EQ(memo->VisualLineCount(), letters);  // spaces hang at the line ends
  memo->WordWrap = false;
  EXPECT_EQ(memo->VisualLineCount(), 1);
  memo->ReadOnly = true;
  Window()->TypeText(u"zz\b");
  EXPECT_EQ(memo->Text(), u"the quick brown fox jumps over the lazy dog again and again");
}

// Without word wrap a line wider than the memo scrolls sideways: the caret keeps in view, and a
// bar along the bottom shows (with ssHorizontal or ssBoth) and pages with a click.
TEST_F(PlatformVclStdWidgets, MemoScrollsSidewaysWithABarWhenALineIsWiderThanTheView) {
  auto* memo = Add<TMemo>(10, 10, 200, 120);
  memo->WordWrap = false;
  memo->ScrollBars = ssHorizontal;
  memo->SetLines({u"short", u"two"});
  Form->Show();
  memo->SetFocus();
  Window()->Update();
  EXPECT_FALSE(memo->HorzScrollBarShown());
  const auto bottomBand = [&](int32_t AX) { return Window()->PixelColor(10 + AX, 10 + 120 - 4); };
  EXPECT_EQ(bottomBand(20), 0xFFFFFFu);  // the memo's own background, no bar
  const std::u16string wide = u"a line that runs far beyond the right edge of the memo, and then some more";
  memo->SetLines({u"short", wide, u"two"});
  Window()->Update();
  ASSERT_TRUE(memo->HorzScrollBarShown());
  const int32_t widest = memo->ContentWidth();
  EXPECT_GT(widest, 200);
  EXPECT_EQ(bottomBand(20), 0xC0C0C0u);   // the thumb, at the left
  EXPECT_EQ(bottomBand(190), 0xF0F0F0u);  // the track
  // End on the wide line brings its end in view; Home the start.
  EXPECT_EQ(memo->LeftPos(), 0);  // the caret is at the end of the short last line
  Window()->KeyDown(VK_UP);
  Window()->KeyDown(VK_END);
  EXPECT_EQ(memo->LeftPos(), widest + 1 - (200 - 6));
  Window()->Update();
  EXPECT_EQ(bottomBand(20), 0xF0F0F0u);
  EXPECT_EQ(bottomBand(190), 0xC0C0C0u);  // the thumb went to the right
  // A click in the text lands where the scrolled text shows, not at the line's start.
  Click(memo, 4, 2 + 16 + 4);
  EXPECT_GT(memo->CaretPos(), 6 + 10);
  Window()->KeyDown(VK_HOME);
  EXPECT_EQ(memo->LeftPos(), 0);
  // A click on the track right of the thumb pages right; Shift with the wheel scrolls back.
  Click(memo, 180, 120 - 4);
  EXPECT_EQ(memo->LeftPos(), std::min(200 - 6, widest + 1 - (200 - 6)));
  EXPECT_EQ(memo->CaretPos(), 6);  // the bar takes the click, the caret stays
  const int32_t paged = memo->LeftPos();
  Window()->MouseWheel(120, 10 + 50, 10 + 50, P::usShift);
  EXPECT_EQ(memo->LeftPos(), std::max(0, paged - 40));
  memo->SetLeftPos(100000);
  EXPECT_EQ(memo->LeftPos(), widest + 1 - (200 - 6));
  // The line shortened: nothing left to scroll, the bar goes.
  memo->SetLines({u"short"});
  Window()->Update();
  EXPECT_FALSE(memo->HorzScrollBarShown());
  EXPECT_EQ(memo->LeftPos(), 0);
  // Word wrap leaves nothing wider than the view; ssVertical shows no bottom bar but still follows
  // the caret sideways.
  memo->SetLines({wide});
  memo->WordWrap = true;
  EXPECT_FALSE(memo->HorzScrollBarShown());
  memo->WordWrap = false;
  memo->ScrollBars = ssVertical;
  EXPECT_FALSE(memo->HorzScrollBarShown());
  Window()->KeyDown(VK_END);
  EXPECT_GT(memo->LeftPos(), 0);
  // With both bars and many lines, the vertical track stops above the horizontal one.
  memo->ScrollBars = ssBoth;
  memo->SetLines({wide, u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"10", u"11", u"12"});
  Window()->Update();
  ASSERT_TRUE(memo->HorzScrollBarShown());
  // The caret at the end scrolled the lines to the last: the thumb sits on the horizontal bar.
  EXPECT_EQ(Window()->PixelColor(10 + 200 - 4, 10 + 4), 0xF0F0F0u);
  EXPECT_EQ(Window()->PixelColor(10 + 200 - 4, 10 + 120 - 1 - 8 - 2), 0xC0C0C0u);
  EXPECT_EQ(Window()->PixelColor(10 + 200 - 4, 10 + 120 - 4), 0xF0F0F0u);  // the corner
}

TEST_F(PlatformVclStdWidgets, MemoVerticalBarPagesOnTheTrackAndScrollsWithTheThumb) {
  auto* memo = Add<TMemo>(10, 10, 200, 120);
  memo->ScrollBars = ssVertical;
  std::vector<std::u16string> lines;
  for (int i = 1; i <= 30; ++i) lines.push_back(u"line " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)));
  memo->SetLines(lines);
  Form->Show();
  memo->SetFocus();
  Window()->KeyDown(VK_HOME, P::usCtrl);
  Window()->Update();
  ASSERT_EQ(memo->TopLine(), 0);
  const size_t caret = memo->CaretPos();
  const auto barAt = [&](int32_t AY) { return Window()->PixelColor(10 + 200 - 4, 10 + AY); };
  EXPECT_EQ(barAt(4), 0xC0C0C0u);    // the thumb, at the top
  EXPECT_EQ(barAt(110), 0xF0F0F0u);  // the track
  // Clicks on the track below and above the thumb page down and up (a quick second click pages
  // again rather than selecting a word); the caret stays.
  Click(memo, 200 - 4, 110);
  const int32_t visible = memo->TopLine(), last = 30 - visible;
  ASSERT_GT(visible, 3);
  struct TPage {
    int32_t Y, Top;
  };
  for (const TPage page :
       {TPage{110, 2 * visible}, TPage{110, last}, TPage{4, last - visible}, TPage{4, last - 2 * visible}}) {
    Click(memo, 200 - 4, page.Y);
    EXPECT_EQ(memo->TopLine(), page.Top) << "click at " << page.Y;
  }
  EXPECT_EQ(memo->CaretPos(), caret);
  // A drag of the thumb scrolls in proportion and stops at either end.
  memo->SetTopLine(0);
  Window()->Update();
  const int32_t track = 120 - 2, thumb = std::max(8, track * visible / 30), room = track - thumb;
  ASSERT_EQ(barAt(1 + thumb - 1), 0xC0C0C0u);
  ASSERT_EQ(barAt(1 + thumb + 1), 0xF0F0F0u);
  Window()->MouseDown(P::umbLeft, 10 + 200 - 4, 10 + 5);
  Window()->MouseMove(10 + 200 - 4, 10 + 5 + room / 2, P::usLeft);
  EXPECT_NEAR(memo->TopLine(), last / 2, 1);
  Window()->MouseMove(10 + 200 - 4, 10 + 5 + room * 3, P::usLeft);
  EXPECT_EQ(memo->TopLine(), last);
  Window()->Update();
  EXPECT_EQ(barAt(4), 0xF0F0F0u);
  EXPECT_EQ(barAt(115), 0xC0C0C0u);  // the thumb went down
  Window()->MouseMove(10 + 200 - 4, -200, P::usLeft);
  EXPECT_EQ(memo->TopLine(), 0);
  Window()->MouseUp(P::umbLeft, 10 + 200 - 4, -200);
  // Released, the pointer moves the lines no more, and the caret was never moved.
  Window()->MouseMove(10 + 200 - 4, 10 + 100);
  EXPECT_EQ(memo->TopLine(), 0);
  EXPECT_EQ(memo->CaretPos(), caret);
  EXPECT_EQ(memo->SelLength(), 0);

  // The horizontal thumb drags too.
  memo->WordWrap = false;
  memo->ScrollBars = ssHorizontal;
  memo->SetLines({u"short", u"a line that runs far beyond the right edge of the memo, and then some more"});
  Window()->Update();
  ASSERT_TRUE(memo->HorzScrollBarShown());
  const int32_t max = memo->ContentWidth() + 1 - (200 - 6);
  memo->SetLeftPos(0);
  Window()->Update();
  Window()->MouseDown(P::umbLeft, 10 + 4, 10 + 120 - 4);
  Window()->MouseMove(10 + 400, 10 + 120 - 4, P::usLeft);
  EXPECT_EQ(memo->LeftPos(), max);
  Window()->MouseMove(10 + 4, 10 + 120 - 4, P::usLeft);
  EXPECT_EQ(memo->LeftPos(), 0);
  Window()->MouseUp(P::umbLeft, 10 + 4, 10 + 120 - 4);
}

TEST_F(PlatformVclStdWidgets, KeyDownHandlerRunsFirstAndCanTakeTheKey) {
  auto* memo = Add<TMemo>(10, 10, 200, 100);
  int sends = 0;
  std::vector<uint16_t> seen;
  memo->OnKeyDown = [&](TComponent* Sender, uint16_t& AKey, uint32_t AShift) {
    EXPECT_EQ(Sender, memo);
    seen.push_back(AKey);
    if (AKey == VK_RETURN && (AShift & ssCtrl)) {
      AKey = 0;
      ++sends;
    }
  };
  Form->Show();
  Window()->TypeText(u"ab");
  Window()->KeyDown(VK_RETURN, P::usCtrl);
  Window()->KeyDown(VK_RETURN, P::usCtrl | P::usShift);
  Window()->KeyDown(VK_LEFT);
  EXPECT_EQ(sends, 2);
  EXPECT_EQ(seen, (std::vector<uint16_t>{VK_RETURN, VK_RETURN, VK_LEFT}));
  EXPECT_EQ(memo->CaretPos(), 1);  // the arrow went on to the memo
  EXPECT_EQ(memo->Text(), u"ab");
}

TEST_F(PlatformVclStdWidgets, ButtonsClickByMouseSpaceEnterAndEscape) {
  auto* edit = Add<TEdit>(10, 10, 100, 23);
  auto* ok = Add<TButton>(10, 50, 75, 25);
  auto* cancel = Add<TButton>(100, 50, 75, 25);
  auto* off = Add<TButton>(200, 50, 75, 25);
  ok->Default = true;
  cancel->Cancel = true;
  off->Enabled = false;
  std::vector<std::string> clicks;
  ok->OnClick = [&](TComponent*) { clicks.push_back("ok"); };
  cancel->OnClick = [&](TComponent*) { clicks.push_back("cancel"); };
  off->OnClick = [&](TComponent*) { clicks.push_back("off"); };
  Form->Show();
  ASSERT_EQ(FocusedControl(), edit);
  Window()->KeyDown(VK_RETURN);
  Window()->KeyDown(VK_ESCAPE);
  EXPECT_EQ(clicks.size(), 2u);
  Click(off, 5, 5);
  Click(cancel, 5, 5);  // takes the focus
  EXPECT_EQ(clicks.size(), 3u);
  EXPECT_EQ(FocusedControl(), cancel);
  Window()->KeyDown(VK_RETURN);  // a focused button takes Enter itself
  EXPECT_EQ(clicks.size(), 4u);
  Window()->KeyDown(VK_SPACE);
  EXPECT_EQ(clicks.size(), 5u);
  // A press that leaves the button before the release is no click.
  const TPoint at = ok->ClientToWindow({5, 5});
  Window()->MouseDown(P::umbLeft, at.X, at.Y);
  Window()->MouseUp(P::umbLeft, at.X + 200, at.Y + 100);
  EXPECT_EQ(clicks, (std::vector<std::string>{"ok", "cancel", "cancel", "cancel", "cancel"}));
  Backend->ProcessAll();
  EXPECT_EQ(Window()->PixelColor(ok->Left(), ok->Top() + 10), 0xD77800u);  // the default button's frame
}

TEST_F(PlatformVclStdWidgets, ModalResultOfAButtonEndsAScriptedShowModal) {
  struct TCase {
    const char* Name;
    std::function<void(TForm&, TButton&, TButton&)> Step;
    int32_t Expected;
  };
  const TCase cases[] = {
      {"click OK", [](TForm&, TButton& AOk, TButton&) { AOk.Click(); }, mrOk},
      {"Enter",
       [](TForm& AForm, TButton&, TButton&) { static_cast<P::THeadlessUiWindow*>(AForm.Window())->KeyDown(VK_RETURN); },
       mrOk},
      {"Escape",
       [](TForm& AForm, TButton&, TButton&) { static_cast<P::THeadlessUiWindow*>(AForm.Window())->KeyDown(VK_ESCAPE); },
       mrCancel},
      {"Close", [](TForm& AForm, TButton&, TButton&) { AForm.Close(); }, mrCancel},
      {"nothing", [](TForm&, TButton&, TButton&) {}, mrCancel},
  };
  for (const TCase& c : cases) {
    TForm dialog(nullptr);
    dialog.SetFormBounds(0, 0, 200, 100);
    auto* ok = new TButton(&dialog);
    ok->SetParent(&dialog);
    ok->ModalResult = mrOk;
    ok->Default = true;
    auto* cancel = new TButton(&dialog);
    cancel->SetParent(&dialog);
    cancel->SetBounds(100, 0, 75, 25);
    cancel->ModalResult = mrCancel;
    cancel->Cancel = true;
    Backend->PushModalStep([&] { c.Step(dialog, *ok, *cancel); });
    EXPECT_EQ(dialog.ShowModal(), c.Expected) << c.Name;
    EXPECT_FALSE(dialog.Window()->Visible()) << c.Name;
  }
  // A click handler that clears the result keeps the form open (the next step then ends it).
  TForm dialog(nullptr);
  auto* ok = new TButton(&dialog);
  ok->SetParent(&dialog);
  ok->ModalResult = mrOk;
  ok->OnClick = [&](TComponent*) { dialog.SetModalResult(0); };
  Backend->PushModalStep([&] { ok->Click(); });
  Backend->PushModalResult(mrAbort);
  EXPECT_EQ(dialog.ShowModal(), mrAbort);
}

TEST_F(PlatformVclStdWidgets, CheckBoxAndRadioGroupTakeClicksAndKeys) {
  auto* check = Add<TCheckBox>(10, 10, 120, 20);
  check->Caption = u"Gridlines";
  auto* group = Add<TRadioGroup>(10, 40, 200, 100);
  group->Caption = u"Orientation";
  group->SetItems({u"Portrait", u"Landscape", u"Auto"});
  int checkClicks = 0, groupClicks = 0;
  check->OnClick = [&](TComponent*) { ++checkClicks; };
  group->OnClick = [&](TComponent*) { ++groupClicks; };
  Form->Show();
  Click(check, 5, 10);
  EXPECT_TRUE(check->Checked());
  Window()->KeyDown(VK_SPACE);
  EXPECT_FALSE(check->Checked());
  check->AllowGrayed = true;
  for (int i = 0; i < 2; ++i) check->Toggle();
  EXPECT_EQ(check->State(), cbGrayed);
  check->SetChecked(false);
  EXPECT_EQ(checkClicks, 5);
  check->SetChecked(false);  // no change, no event
  EXPECT_EQ(checkClicks, 5);

  const TRect second = group->ItemRect(1);
  Click(group, second.Left + 3, second.Top + second.Height() / 2);
  EXPECT_EQ(group->ItemIndex(), 1);
  EXPECT_EQ(FocusedControl(), group);
  Window()->KeyDown(VK_DOWN);  // the group's, not a focus move
  EXPECT_EQ(group->ItemIndex(), 2);
  Window()->KeyDown(VK_DOWN);  // stays on the last
  EXPECT_EQ(group->ItemIndex(), 2);
  group->SetItemIndex(7);
  EXPECT_EQ(group->ItemIndex(), 2);
  EXPECT_EQ(groupClicks, 2);
  group->SetItems({u"One"});
  EXPECT_EQ(group->ItemIndex(), -1);
}

TEST_F(PlatformVclStdWidgets, PageControlSwitchesByTabClickCtrlTabAndArrows) {
  auto* pages = Add<TPageControl>(0, 0, 300, 200);
  TTabSheet* sheets[3];
  const char16_t* captions[] = {u"Page", u"Margins", u"Sheet"};
  for (int i = 0; i < 3; ++i) {
    sheets[i] = new TTabSheet(Form.get());
    sheets[i]->Caption = captions[i];
    sheets[i]->SetPageControl(pages);
  }
  auto* edit = Add<TEdit>(10, 10, 100, 23, sheets[1]);
  int changes = 0;
  bool allow = true;
  pages->OnChanging = [&](TComponent*, bool& AAllow) { AAllow = allow; };
  pages->OnChange = [&](TComponent*) { ++changes; };
  Form->Show();
  EXPECT_EQ(pages->ActivePage(), sheets[0]);
  EXPECT_TRUE(sheets[0]->Visible());
  EXPECT_FALSE(sheets[1]->Visible());
  EXPECT_EQ(sheets[0]->Top(), pages->TabHeight());  // the page lies under the tabs
  const TRect tab = pages->TabRect(1);
  Click(pages, tab.Left + 3, tab.Top + 3);
  EXPECT_EQ(pages->ActivePageIndex(), 1);
  EXPECT_TRUE(edit->Showing());
  edit->SetFocus();
  Window()->KeyDown(VK_TAB, P::usCtrl);
  EXPECT_EQ(pages->ActivePageIndex(), 2);
  Window()->KeyDown(VK_TAB, P::usCtrl | P::usShift);
  EXPECT_EQ(pages->ActivePageIndex(), 1);
  allow = false;
  Click(pages, pages->TabRect(0).Left + 3, 3);
  EXPECT_EQ(pages->ActivePageIndex(), 1);
  allow = true;
  pages->SetFocus();
  Window()->KeyDown(VK_RIGHT);
  EXPECT_EQ(pages->ActivePageIndex(), 2);
  EXPECT_EQ(changes, 4);
  pages->SetActivePageIndex(0);  // by code: no event
  EXPECT_EQ(changes, 4);
  // A page that goes hands the view to its neighbour.
  delete sheets[0];
  EXPECT_EQ(pages->PageCount(), 2);
  EXPECT_EQ(pages->ActivePage(), sheets[1]);
  EXPECT_TRUE(sheets[1]->Visible());
}

TEST_F(PlatformVclStdWidgets, AlignmentKeepsMarginsPaddingAndConstraints) {
  auto* frame = Add<TFrame>(0, 0, 360, 132);
  frame->Padding = {8, 6, 8, 4};
  auto* buttons = new TPanel(Form.get());
  buttons->SetParent(frame);
  buttons->SetBounds(0, 0, 10, 32);
  buttons->SetAlign(alBottom);
  auto* stop = new TButton(Form.get());
  stop->SetParent(buttons);
  stop->SetBounds(0, 0, 100, 26);
  stop->AlignWithMargins = true;
  stop->Margins = {8, 0, 0, 0};
  stop->SetAlign(alRight);
  auto* send = new TButton(Form.get());
  send->SetParent(buttons);
  send->SetAlign(alClient);
  auto* memo = new TMemo(Form.get());
  memo->SetParent(frame);
  memo->SetAlign(alClient);
  frame->AlignControls();
  EXPECT_EQ(buttons->BoundsRect().Left, 8);
  EXPECT_EQ(buttons->BoundsRect().Bottom, 128);
  EXPECT_EQ(buttons->Width(), 344);
  EXPECT_EQ(stop->Left(), 244);
  EXPECT_EQ(send->Width(), 236);
  EXPECT_EQ(memo->BoundsRect().Top, 6);
  EXPECT_EQ(memo->Height(), 132 - 6 - 4 - 32);

  auto* label = Add<TLabel>(0, 0, 50, 20);
  label->Constraints = {20, 10, 80, 30};
  label->SetBounds(0, 0, 500, 2);
  EXPECT_EQ(label->Width(), 80);
  EXPECT_EQ(label->Height(), 10);
}

TEST_F(PlatformVclStdWidgets, BiDiModeFollowsTheParentAndNotifies) {
  auto* panel = Add<TPanel>(0, 0, 200, 100);
  auto* inner = Add<TPageControl>(0, 0, 100, 50, panel);
  auto* own = Add<TCheckBox>(0, 60, 100, 20, panel);
  own->SetBiDiMode(bdLeftToRight);  // its own mode from now on
  panel->SetBiDiMode(bdRightToLeft);
  EXPECT_EQ(inner->BiDiMode(), bdRightToLeft);
  EXPECT_TRUE(inner->UseRightToLeftAlignment());
  EXPECT_EQ(own->BiDiMode(), bdLeftToRight);
  auto* late = Add<TLabel>(0, 0, 10, 10, panel);  // a new child takes the parent's mode
  EXPECT_EQ(late->BiDiMode(), bdRightToLeft);
  late->SetBiDiMode(bdRightToLeftReadingOnly);
  EXPECT_TRUE(late->UseRightToLeftReading());
  EXPECT_FALSE(late->UseRightToLeftAlignment());
  own->SetParentBiDiMode(true);
  EXPECT_EQ(own->BiDiMode(), bdRightToLeft);
}

namespace PlatformVclStdWidgetsTestFile {
class TProbe : public TWinControl {
 public:
  using TWinControl::TWinControl;
  int Created = 0;
  int BiDiMessages = 0;
  void WndProc(TMessage& AMessage) override {
    if (AMessage.Msg == CM_BIDIMODECHANGED) ++BiDiMessages;
    TWinControl::WndProc(AMessage);
  }

 protected:
  void CreateWnd() override { ++Created; }
};
}  // namespace PlatformVclStdWidgetsTestFile

TEST_F(PlatformVclStdWidgets, CreateWndRunsWhenTheControlComesOnAFormAndChildrenAreListed) {
  TProbe outer(nullptr);
  auto* inner = new TProbe(&outer);
  inner->SetParent(&outer);
  auto* strange = new TProbe(nullptr);  // a child owned by no one streams with no root
  strange->SetParent(&outer);
  EXPECT_EQ(inner->Created, 0);
  EXPECT_FALSE(outer.HandleAllocated());
  outer.SetParent(Form.get());
  EXPECT_EQ(outer.Created, 1);
  EXPECT_EQ(inner->Created, 1);
  EXPECT_TRUE(inner->HandleAllocated());
  outer.SetParent(nullptr);
  EXPECT_FALSE(inner->HandleAllocated());
  outer.SetParent(Form.get());
  EXPECT_EQ(inner->Created, 2);
  outer.SetBiDiMode(bdRightToLeft);
  EXPECT_EQ(outer.BiDiMessages, 1);
  EXPECT_EQ(inner->BiDiMessages, 1);

  std::vector<TComponent*> children;
  outer.GetChildren([&](TComponent* AChild) { children.push_back(AChild); }, &outer);
  EXPECT_EQ(children, std::vector<TComponent*>{inner});
  auto* timer = new TTimer(Form.get());
  auto* label = Add<TLabel>(0, 0, 10, 10);
  children.clear();
  Form->GetChildren([&](TComponent* AChild) { children.push_back(AChild); }, Form.get());
  EXPECT_EQ(children, (std::vector<TComponent*>{timer, label}));
  outer.SetParent(nullptr);
  delete strange;
}

TEST_F(PlatformVclStdWidgets, LabelSizesToItsTextWrapsAndEllipsises) {
  auto* label = Add<TLabel>(0, 0, 10, 10);
  label->SetCaption(u"Working...");
  const int32_t single = label->Height();
  EXPECT_GT(label->Width(), 30);
  label->SetCaption(u"two\nlines");
  EXPECT_EQ(label->Height(), 2 * single);
  label->AutoSize = false;
  label->WordWrap = true;
  label->SetBounds(0, 0, 60, 100);
  label->SetCaption(u"a rather long status text that wraps");
  label->AdjustBounds();
  EXPECT_GT(label->Height(), 2 * single);
  label->WordWrap = false;
  label->EllipsisPosition = epEndEllipsis;
  label->Font.Color = 0x0000FF;
  label->SetBounds(0, 0, 60, single);
  Form->Show();
  Backend->ProcessAll();
  // The text stops before the right edge, with the ellipsis in red.
  bool red = false;
  for (int32_t x = 0; x < 60; ++x)
    for (int32_t y = 0; y < single; ++y) red = red || (Window()->PixelColor(x, y) & 0xFF) > 0x80;
  EXPECT_TRUE(red);
}

TEST_F(PlatformVclStdWidgets, ProgressBarFillsItsShareAndRunsTheMarqueeOnlyWhileShown) {
  auto* bar = Add<TProgressBar>(0, 0, 102, 10);
  bar->SetPosition(150);
  EXPECT_EQ(bar->Position(), 100);
  bar->SetPosition(-5);
  EXPECT_EQ(bar->Position(), 0);
  bar->SetPosition(50);
  Form->Show();
  Backend->ProcessAll();
  EXPECT_EQ(Window()->PixelColor(25, 5), 0x25B006u);
  EXPECT_NE(Window()->PixelColor(75, 5), 0x25B006u);
  bar->SetMarqueeInterval(30);
  bar->SetStyle(pbstMarquee);
  EXPECT_TRUE(bar->MarqueeRunning());
  Backend->AdvanceClock(90);
  EXPECT_GT(bar->MarqueeOffset(), 0);
  bar->SetVisible(false);
  EXPECT_FALSE(bar->MarqueeRunning());
  const int32_t offset = bar->MarqueeOffset();
  Backend->AdvanceClock(300);
  EXPECT_EQ(bar->MarqueeOffset(), offset);
  bar->SetVisible(true);
  bar->SetStyle(pbstNormal);
  EXPECT_FALSE(bar->MarqueeRunning());
}

TEST_F(PlatformVclStdWidgets, ImageDecodesPngAndRefusesOtherData) {
  const std::string path = (std::filesystem::temp_directory_path() / "qdv_widgets_image.png").string();
  {
    TBitmap source(20, 10, true);
    source.Canvas().Brush.Color = 0x0000FF;
    source.Canvas().FillRect({0, 0, 20, 10});
    ASSERT_TRUE(source.SaveToPng(path));
  }
  auto* image = Add<TImage>(0, 0, 100, 100);
  EXPECT_FALSE(image->LoadFromData("not a picture"));
  EXPECT_FALSE(image->LoadFromData(std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\x7F\xFF\xFF\xFF\0\0\0\x01", 24) +
                                   std::string(16, '\0')));  // a header that declares a huge picture
  EXPECT_FALSE(image->LoadFromFile(path + ".missing"));
  EXPECT_TRUE(image->Picture().Empty());
  ASSERT_TRUE(image->LoadFromFile(path));
  EXPECT_EQ(image->Picture().Width(), 20);
  EXPECT_EQ(image->Picture().Height(), 10);
  image->Stretch = true;
  image->Proportional = true;
  image->Center = true;
  const TRect dest = image->DestRect();
  EXPECT_EQ(dest.Width(), 100);
  EXPECT_EQ(dest.Height(), 50);
  EXPECT_EQ(dest.Top, 25);
  Form->Show();
  Backend->ProcessAll();
  EXPECT_EQ(Window()->PixelColor(50, 50), 0x0000FFu);
  EXPECT_EQ(Window()->PixelColor(50, 10), 0xF0F0F0u);
  std::filesystem::remove(path);
}

TEST_F(PlatformVclStdWidgets, ScrollBoxScrollsItsChildrenByWheelThumbAndScrollInView) {
  auto* box = Add<TScrollBox>(0, 0, 200, 100);
  auto* tall = Add<TPanel>(0, 0, 150, 400, box);
  auto* bottom = Add<TEdit>(0, 370, 100, 23, box);
  Form->Show();
  EXPECT_TRUE(box->VertScrollBar().IsScrollBarVisible());
  EXPECT_FALSE(box->HorzScrollBar().IsScrollBarVisible());
  EXPECT_EQ(box->VertScrollBar().Range(), 400);
  Window()->MouseWheel(-120, 180, 50);
  EXPECT_EQ(box->VertScrollBar().Position(), 24);
  EXPECT_EQ(tall->Top(), -24);
  box->VertScrollBar().SetPosition(10000);
  EXPECT_EQ(box->VertScrollBar().Position(), 300);
  box->VertScrollBar().SetPosition(0);
  box->ScrollInView(bottom);
  EXPECT_EQ(bottom->BoundsRect().Bottom, 100);
  EXPECT_EQ(tall->Top(), -293);
  // A press on the track below the thumb moves a page; dragging the thumb down the whole track
  // reaches the end.
  box->VertScrollBar().SetPosition(0);
  Click(box, 195, 90);
  EXPECT_EQ(box->VertScrollBar().Position(), 100);
  box->VertScrollBar().SetPosition(0);
  Window()->MouseDown(P::umbLeft, 195, 10);
  Window()->MouseMove(195, 85, P::usLeft);
  Window()->MouseUp(P::umbLeft, 195, 85);
  EXPECT_EQ(box->VertScrollBar().Position(), 300);
  Backend->ProcessAll();
  EXPECT_EQ(Window()->PixelColor(195, 90), 0xC0C0C0u);  // the thumb drawn over the children
}

TEST_F(PlatformVclStdWidgets, DestroyingAFormWithRunningWidgetsLeavesNoTimers) {
  auto* bar = Add<TProgressBar>(0, 0, 100, 10);
  bar->SetStyle(pbstMarquee);
  auto* pages = Add<TPageControl>(0, 20, 200, 100);
  auto* sheet = new TTabSheet(pages);
  sheet->SetPageControl(pages);
  Add<TMemo>(0, 0, 50, 50, sheet);
  Form->Show();
  EXPECT_EQ(Backend->ActiveTimerCount(), 1u);
  Form.reset();
  EXPECT_EQ(Backend->ActiveTimerCount(), 0u);
  Backend->AdvanceClock(100);
}

}  // namespace PlatformVclStdWidgetsTestFile
