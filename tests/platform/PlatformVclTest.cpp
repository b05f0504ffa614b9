/*
 * Exercises the Vcl forms, controls, menus, timers and dialogs against a headless window backend,
 * so keys, mouse presses, time and dialog answers come from the test itself. Fixture tests install
 * a fresh backend before building a form, feed input into the headless window behind it, then
 * check focus, recorded events or pixels. Order matters: posted messages wait until ProcessAll
 * runs, timers wait for AdvanceClock, and answers to blocking dialogs have to be queued before the
 * dialog is executed. The canvas test stands apart: it compares two ways of filling on plain
 * bitmaps and uses no fixture.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Vcl.Controls.hpp"
#include "Vcl.Dialogs.hpp"
#include "Vcl.Graphics.hpp"
#include "Vcl.Menus.hpp"

namespace PlatformVclTestFile {

using namespace Vcl;
namespace P = Quadrivon::Platform;

namespace {

// Records the input that reaches it, so a test can tell a key delivered to the control from one
// used up on the way. The dialog code passed to the constructor is returned whatever key is asked
// about, which lets one class play both the ordinary control and the one that keeps Tab.
class TProbe : public TCustomControl {
 public:
  explicit TProbe(TComponent* AOwner, uint32_t ADialogCode = 0) : TCustomControl(AOwner), FDialogCode(ADialogCode) {
    // The focus tests depend on this: showing a form focuses its first tab stop, and Tab moves
    // between such controls.
    TabStop = true;
  }
  uint32_t GetDialogCode(uint16_t) override { return FDialogCode; }
  void WndProc(TMessage& AMessage) override {
    // Counted before the base class sees the message, which is still passed on so that normal
    // handling of other messages keeps working.
    if (AMessage.Msg == 0x8062) ++EditorMessages;
    TCustomControl::WndProc(AMessage);
  }
  // Leaves AKey untouched, so recording a key does not mark it as handled.
  void KeyDown(uint16_t& AKey, TShiftState) override { Keys.push_back(AKey); }
  void MouseDown(TMouseButton, TShiftState AShift, int32_t AX, int32_t AY) override {
    Downs.push_back({AShift, AX, AY});
  }
  // Fills a fixed 10 by 10 square at the control's own origin, whatever its size. A pixel test can
  // therefore tell where that origin landed in the window.
  void Paint() override {
    Canvas().Brush.Color = 0x0000FF;
    Canvas().FillRect({0, 0, 10, 10});
  }
  struct TDown {
    TShiftState Shift;
    int32_t X, Y;
  };
  int EditorMessages = 0;
  std::vector<uint16_t> Keys;
  std::vector<TDown> Downs;

 private:
  uint32_t FDialogCode;
};

// Gives each test its own backend. Forms are locals of the test body, so they are destroyed before
// TearDown removes the backend they were created on.
class PlatformVcl : public ::testing::Test {
 protected:
  void SetUp() override {
    Backend = std::make_shared<P::THeadlessUiBackend>();
    // Has to happen before a test constructs its first form, since the form's window is expected
    // to come from this backend.
    P::SetUiBackend(Backend);
  }
  void TearDown() override { P::SetUiBackend(nullptr); }
  // The unchecked cast holds only while the installed backend is the headless one from SetUp.
  P::THeadlessUiWindow* WindowOf(TForm& AForm) { return static_cast<P::THeadlessUiWindow*>(AForm.Window()); }
  std::shared_ptr<P::THeadlessUiBackend> Backend;
};

}  // namespace

TEST_F(PlatformVcl, MulDivRoundsHalvesAwayFromZeroIn64Bits) {
  // Worked values: 11*96/72 is 14.67 and gives 15, 5*1/2 is 2.5 and gives 3, and -3*1/2 is -1.5
  // and gives -2. A zero divisor gives -1, as does 65536*65536/2, whose result 2147483648 is one
  // more than an int32_t can hold. 100000*100000 overflows 32 bits as well, but the quotient fits,
  // so the product must be formed in 64 bits.
  struct {
    int32_t N, M, D, Expected;
  } cases[] = {
      {10, 96, 72, 13},   {11, 96, 72, 15}, {3, 1, 2, 2},          {-3, 1, 2, -2},
      {5, 1, 2, 3},       {1, 1, 0, -1},    {65536, 65536, 2, -1}, {100000, 100000, 100000, 100000},
      {-10, 96, 72, -13},
  };
  for (const auto& c : cases) EXPECT_EQ(MulDiv(c.N, c.M, c.D), c.Expected) << c.N << "*" << c.M << "/" << c.D;
}

TEST_F(PlatformVcl, PostedMessageIsDispatchedExactlyOnceAndNeverToADestroyedControl) {
  TForm form(nullptr);
  auto* probe = new TProbe(&form);
  probe->SetParent(&form);
  PostMessage(probe, 0x8062);
  EXPECT_EQ(probe->EditorMessages, 0);  // not before the loop turns
  Backend->ProcessAll();
  // A second turn of the loop shows that the message left the queue when it was dispatched.
  Backend->ProcessAll();
  EXPECT_EQ(probe->EditorMessages, 1);
  PostMessage(probe, 0x8062);
  // The message is still queued at this point, so the queue must forget or recognise a dead
  // target. The form owns the probe too, so deleting it by hand must also detach it, or the form
  // would free it again.
  delete probe;
  Backend->ProcessAll();  // the control is gone: nothing is dispatched, nothing crashes
  // A null target is refused with a false result.
  EXPECT_FALSE(PostMessage(nullptr, 0x8061));
}

TEST_F(PlatformVcl, TabMovesTheFocusUnlessTheControlAsksForTab) {
  TForm form(nullptr);
  form.SetFormBounds(0, 0, 200, 100);
  auto* first = new TProbe(&form);
  auto* wantsTab = new TProbe(&form, DLGC_WANTTAB | DLGC_WANTARROWS);
  auto* third = new TProbe(&form);
  // The tab order follows the order in which the controls are parented here: first, wantsTab,
  // third.
  for (TProbe* p : {first, wantsTab, third}) p->SetParent(&form);
  form.Show();
  EXPECT_EQ(FocusedControl(), first);  // the first tab stop
  WindowOf(form)->KeyDown(VK_TAB);
  EXPECT_EQ(FocusedControl(), wantsTab);
  // The Tab that moved the focus was consumed by the move and did not arrive as a key press.
  EXPECT_TRUE(first->Keys.empty());
  WindowOf(form)->KeyDown(VK_TAB);  // asked for: delivered, focus stays
  EXPECT_EQ(FocusedControl(), wantsTab);
  ASSERT_EQ(wantsTab->Keys.size(), 1u);
  EXPECT_EQ(wantsTab->Keys[0], VK_TAB);
  // Focus is set directly because Tab cannot leave wantsTab, which keeps that key for itself.
  third->SetFocus();
  WindowOf(form)->KeyDown(VK_TAB, P::usShift);  // backwards
  EXPECT_EQ(FocusedControl(), wantsTab);
  third->SetFocus();
  WindowOf(form)->KeyDown(VK_TAB);  // wraps around
  EXPECT_EQ(FocusedControl(), first);
}

// With KeyPreview the form's OnKeyDown sees every key first, whichever control has the focus; a
// key it takes (sets to 0) goes no further, any other reaches the control. Without it the form
// hears nothing while a control has the focus.
TEST_F(PlatformVcl, KeyPreviewLetsTheFormSeeKeysFirst) {
  TForm form(nullptr);
  form.SetFormBounds(0, 0, 200, 100);
  auto* probe = new TProbe(&form, DLGC_WANTALLKEYS);
  probe->SetParent(&form);
  std::vector<uint16_t> seen;
  // The key goes in with the platform flag usCtrl and is tested here as ssCtrl, so the translation
  // between the two sets of flags is covered as well. AKey is a reference; the value is stored in
  // seen before it is cleared.
  form.OnKeyDown = [&](TComponent*, uint16_t& AKey, uint32_t AShift) {
    seen.push_back(AKey);
    if (AKey == 'S' && (AShift & ssCtrl)) AKey = 0;
  };
  form.Show();
  ASSERT_EQ(FocusedControl(), probe);
  WindowOf(form)->KeyDown('S', P::usCtrl);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(probe->Keys, (std::vector<uint16_t>{'S'}));
  form.KeyPreview = true;
  probe->Keys.clear();
  WindowOf(form)->KeyDown('S', P::usCtrl);
  WindowOf(form)->KeyDown('A');
  // The first Ctrl+S is missing because KeyPreview was still off. The probe lacks the second one,
  // since the handler zeroed it, but gets the A that the handler let through.
  EXPECT_EQ(seen, (std::vector<uint16_t>{'S', 'A'}));
  EXPECT_EQ(probe->Keys, (std::vector<uint16_t>{'A'}));
}

TEST_F(PlatformVcl, APopupLeavesTheFocusWhereItWas) {
  TForm form(nullptr);
  form.SetFormBounds(0, 0, 200, 100);
  auto* editor = new TProbe(&form);
  editor->SetParent(&form);
  form.Show();
  ASSERT_EQ(FocusedControl(), editor);
  // Declared after the form, so it is destroyed first.
  TForm popup(nullptr, fsPopup);
  popup.SetFormBounds(10, 10, 50, 50);
  auto* item = new TProbe(&popup);
  item->SetParent(&popup);
  item->SetBounds(0, 0, 50, 50);
  popup.Show();
  // Lets anything queued by Show run, so a late change of activation would be caught by the checks
  // below.
  Backend->ProcessAll();
  EXPECT_EQ(ActiveForm(), &form);
  EXPECT_EQ(FocusedControl(), editor);
  // The backend's idea of the focused window is checked separately from the Vcl one, as the two
  // could drift apart.
  EXPECT_EQ(Backend->FocusedWindow(), WindowOf(form));
  WindowOf(popup)->MouseDown(P::umbLeft, 5, 5);  // a click in the popup does not activate it
  EXPECT_EQ(FocusedControl(), editor);
  // The click reached the control in the popup even though the focus did not follow it.
  EXPECT_EQ(item->Downs.size(), 1u);
}

TEST_F(PlatformVcl, SecondPressCarriesDoubleAndChildrenPaintInTheirOwnCoordinates) {
  TForm form(nullptr);
  form.SetFormBounds(0, 0, 100, 100);
  auto* probe = new TProbe(&form);
  probe->SetParent(&form);
  probe->SetBounds(20, 30, 40, 40);
  form.Show();
  Backend->ProcessAll();
  // The probe sits at (20, 30) and fills 10 by 10 from its own origin, so window pixels 20 to 29
  // across and 30 to 39 down are coloured. (30, 40) is the first one past the corner and shows the
  // form's background.
  EXPECT_EQ(WindowOf(form)->PixelColor(20, 30), 0x0000FFu);
  EXPECT_EQ(WindowOf(form)->PixelColor(29, 39), 0x0000FFu);
  EXPECT_EQ(WindowOf(form)->PixelColor(30, 40), 0xF0F0F0u);  // FillRect leaves the right and bottom edges
  WindowOf(form)->MouseDown(P::umbLeft, 25, 35);
  WindowOf(form)->MouseUp(P::umbLeft, 25, 35);
  // Same button, same point and no clock advance since the first press, so this one counts as a
  // double click. Window point (25, 35) less the probe's origin (20, 30) gives (5, 5).
  WindowOf(form)->MouseDown(P::umbLeft, 25, 35);
  ASSERT_EQ(probe->Downs.size(), 2u);
  EXPECT_FALSE(probe->Downs[0].Shift & ssDouble);
  EXPECT_TRUE(probe->Downs[1].Shift & ssDouble);
  EXPECT_EQ(probe->Downs[1].X, 5);
  EXPECT_EQ(probe->Downs[1].Y, 5);
}

// Rectangles filled together, overlapping, touching or empty, leave the pixels of one fill each,
// also under a clip and on a bitmap whose clip box cuts through them.
TEST(PlatformVclCanvas, FillRectsPaintsWhatFillingEachRectangleDoes) {
  const std::vector<TRect> sets[] = {
      {{2, 2, 12, 3}, {2, 9, 12, 10}, {2, 2, 3, 10}, {11, 2, 12, 10}},  // a hairline frame
      {{0, 0, 8, 8}, {4, 4, 14, 14}, {6, 0, 6, 9}, {3, 3, 2, 5}},       // overlaps and empty ones
      {{-5, -5, 3, 20}, {15, 1, 30, 4}},                                // partly outside
      {{5, 5, 5, 9}},                                                   // nothing to fill
  };
  // The clip box used in the second pass spans columns 1 to 12 and rows 3 to 10. It removes the
  // top edge of the hairline frame, which lies in row 2, while the bottom edge in row 9 stays.
  for (const bool clipped : {false, true})
    for (size_t s = 0; s < std::size(sets); ++s) {
      // Fresh bitmaps for each set and clip setting, so pixels from an earlier round cannot hide a
      // difference.
      Vcl::TBitmap each(16, 16), together(16, 16);
      for (Vcl::TBitmap* b : {&each, &together}) {
        b->Canvas().Brush.Color = 0x3060C0;
        if (clipped) b->Canvas().IntersectClipRect(1, 3, 13, 11);
      }
      for (const TRect& r : sets[s]) each.Canvas().FillRect(r);
      together.Canvas().FillRects(sets[s]);
      for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x)
          ASSERT_EQ(each.Pixel(x, y), together.Pixel(x, y))
              << "set " << s << " clipped " << clipped << " at " << x << "," << y;
    }
}

TEST_F(PlatformVcl, TimerTicksOnTheVirtualClockOnly) {
  TTimer timer(nullptr);
  // Switched off while the handler and interval are set, so that the 400 ms start counting at the
  // SetEnabled(true) below.
  timer.SetEnabled(false);
  int ticks = 0;
  timer.OnTimer = [&](TComponent*) { ++ticks; };
  timer.SetInterval(400);
  timer.SetEnabled(true);
  // Stops one millisecond short of the interval; the next single step must reach it.
  Backend->AdvanceClock(399);
  EXPECT_EQ(ticks, 0);
  Backend->AdvanceClock(1);
  EXPECT_EQ(ticks, 1);
  timer.OnTimer = [&](TComponent*) {
    ++ticks;
    timer.SetInterval(50);  // re-armed from inside its own tick
  };
  // The second tick comes at virtual time 800 and shortens the interval to 50. The following
  // advance of 100 then ticks at 850 and 900, which brings the count to 4.
  Backend->AdvanceClock(400);
  EXPECT_EQ(ticks, 2);
  Backend->AdvanceClock(100);
  EXPECT_EQ(ticks, 4);
  timer.SetEnabled(false);
  Backend->AdvanceClock(1000);
  EXPECT_EQ(ticks, 4);
}

TEST_F(PlatformVcl, DialogsTakeScriptedAnswersAndOpenRecordsTheLink) {
  // The answer is a position among the offered buttons counted from zero, so 1 picks No.
  Backend->PushMessageDialogAnswer(1);
  EXPECT_EQ(MessageDlg(u"Replace?", mtConfirmation, MsgButtons({mbYes, mbNo})), mrNo);
  EXPECT_EQ(MessageDlg(u"Again?", mtConfirmation, MsgButtons({mbYes, mbNo})), mrCancel);  // no answer left
  Backend->PushInputQueryAnswer(std::u16string(u"Sheet9"));
  std::u16string value = u"Sheet1";
  EXPECT_TRUE(InputQuery(u"Rename", u"Name:", value));
  EXPECT_EQ(value, u"Sheet9");
  // An empty answer stands for cancelling: the call returns false and the caller's string keeps
  // its previous text.
  Backend->PushInputQueryAnswer(std::nullopt);
  EXPECT_FALSE(InputQuery(u"Rename", u"Name:", value));
  EXPECT_EQ(value, u"Sheet9");
  TColorDialog dialog;
  // The top byte of the answer is dropped, so 0xFF123456 arrives in Color as 0x123456.
  Backend->PushColorDialogAnswer(0xFF123456u);
  EXPECT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.Color, 0x123456u);
  EXPECT_TRUE(P::UiBackend().OpenUrl(u"https://example.org/"));
  ASSERT_EQ(Backend->OpenedUrls().size(), 1u);
  // The result of opening an address is scripted too; it stays in force until set again, unlike
  // the queued dialog answers.
  Backend->SetOpenUrlResult(false);  // no program took the address
  EXPECT_FALSE(P::UiBackend().OpenUrl(u"mailto:a@example.org"));
  Backend->SetOpenUrlResult(true);
  EXPECT_EQ(Backend->DialogTexts().front(), u"Replace?");
}

TEST_F(PlatformVcl, FileDialogsTakeTheirFiltersAndScriptedAnswers) {
  TSaveDialog save;
  // Names and pattern lists alternate between the bars, and semicolons separate the patterns
  // within a list. Here that makes two filters, the first with three patterns.
  save.Filter = u"Workbooks|*.qdv;*.xlsx;*.ods|CSV|*.csv";
  save.FileName = u"Book.xlsx";
  Backend->PushFileDialogAnswer(u"/tmp/Out.ods");
  EXPECT_TRUE(save.Execute());
  EXPECT_EQ(save.FileName, u"/tmp/Out.ods");
  ASSERT_EQ(Backend->FileDialogs().size(), 1u);
  const P::TUiFileDialog& shown = Backend->FileDialogs()[0];
  EXPECT_TRUE(shown.Save);
  // The record holds the name the dialog was opened with, although save.FileName has already been
  // replaced by the answer.
  EXPECT_EQ(shown.FileName, u"Book.xlsx");
  ASSERT_EQ(shown.Filters.size(), 2u);
  EXPECT_EQ(shown.Filters[0].Name, u"Workbooks");
  EXPECT_EQ(shown.Filters[0].Patterns, (std::vector<std::u16string>{u"*.qdv", u"*.xlsx", u"*.ods"}));
  EXPECT_EQ(shown.Filters[1].Patterns, (std::vector<std::u16string>{u"*.csv"}));

  TOpenDialog open;
  Backend->PushFileDialogAnswer(std::nullopt);
  EXPECT_FALSE(open.Execute());
  EXPECT_TRUE(open.FileName.empty());
  EXPECT_FALSE(Backend->FileDialogs()[1].Save);
  EXPECT_FALSE(open.Execute());  // no answer left: cancelled
}

TEST_F(PlatformVcl, ShowModalRunsUntilTheFormHasAResult) {
  TForm owner(nullptr);
  owner.Show();
  TForm dialog(nullptr);
  dialog.SetFormBounds(10, 10, 200, 100);
  // ShowModal blocks until there is a result, so the way out must be queued before the call.
  Backend->PushModalResult(mrOk);
  EXPECT_EQ(dialog.ShowModal(), mrOk);
  EXPECT_FALSE(dialog.Window()->Visible());
  // Once the dialog is hidden, activation returns to the form that was shown before it.
  EXPECT_TRUE(owner.Active());

  // A step inside the loop closes the form as a button would; Close alone means Cancel.
  Backend->PushModalStep([&] {
    EXPECT_TRUE(dialog.Modal());
    EXPECT_TRUE(dialog.Window()->Visible());
    // A nested call on a form that is already modal returns mrCancel at once and leaves the outer
    // loop running.
    EXPECT_EQ(dialog.ShowModal(), mrCancel);  // not twice at once
    dialog.Close();
  });
  EXPECT_EQ(dialog.ShowModal(), mrCancel);
  Backend->PushModalStep([&] { dialog.SetModalResult(mrYes); });
  EXPECT_EQ(dialog.ShowModal(), mrYes);
  EXPECT_EQ(dialog.ShowModal(), mrCancel);  // nothing scripted: dismissed
  EXPECT_FALSE(dialog.Modal());
}

TEST_F(PlatformVcl, PreEditTextReachesTheFocusedControlBeforeTheCommittedText) {
  TForm form(nullptr);
  form.SetFormBounds(0, 0, 200, 100);
  struct TComposer : TCustomControl {
    using TCustomControl::TCustomControl;
    std::vector<std::u16string> PreEdits;
    std::u16string Typed;
    // The caret is appended as a single character, which reads as a digit only for positions 0 to
    // 9.
    void PreEditChanged(const std::u16string& AText, int32_t ACaret) override {
      PreEdits.push_back(AText + u"@" + static_cast<char16_t>(u'0' + ACaret));
    }
    void KeyPress(char16_t& AKey) override { Typed += AKey; }
  } composer(&form);
  composer.SetParent(&form);
  composer.SetBounds(0, 0, 100, 50);
  form.Show();
  composer.SetFocus();
  auto* window = static_cast<P::THeadlessUiWindow*>(form.Window());
  // Each composed character extends the pre-edit text with the caret behind it. An empty pre-edit
  // with caret 0 then ends the composition, and the finished text arrives through KeyPress.
  window->Compose(u"\u65E5\u672C");
  EXPECT_EQ(composer.PreEdits, (std::vector<std::u16string>{u"\u65E5@1", u"\u65E5\u672C@2", u"@0"}));
  EXPECT_EQ(composer.Typed, u"\u65E5\u672C");
}

TEST_F(PlatformVcl, AlignAndAnchorsFollowTheParent) {
  TForm form(nullptr);
  form.SetFormBounds(0, 0, 200, 100);
  auto* top = new TProbe(&form);
  top->SetParent(&form);
  top->SetBounds(0, 0, 10, 20);
  // Aligned after its bounds are set: the height of 20 is kept while the width is taken over from
  // the parent.
  top->SetAlign(alTop);
  auto* client = new TProbe(&form);
  client->SetParent(&form);
  client->SetAlign(alClient);
  auto* corner = new TProbe(&form);
  corner->SetParent(&form);
  corner->SetBounds(170, 70, 20, 20);
  // Anchored right and bottom, the control keeps its distance to those edges. The form grows by
  // 100 and 50, so (170, 70) becomes (270, 120). The client control fills what the top one leaves:
  // 150 - 20 = 130 high.
  corner->Anchors = akRight | akBottom;
  form.SetFormBounds(0, 0, 300, 150);
  EXPECT_EQ(top->Width(), 300);
  EXPECT_EQ(client->Top(), 20);
  EXPECT_EQ(client->Height(), 130);
  EXPECT_EQ(corner->Left(), 270);
  EXPECT_EQ(corner->Top(), 120);
}

TEST_F(PlatformVcl, MenusMoveOverEnabledItemsAndChooseWithTheKeyboard) {
  TForm form(nullptr);
  form.SetFormBounds(0, 0, 400, 300);
  auto* bar = new TMainMenu(&form);
  bar->SetParent(&form);
  std::string chosen;
  TMenuItem* file = bar->Items()->Add(u"File");
  file->Add(
      u"Open", [&](TComponent*) { chosen += "open "; }, u"Ctrl+O");
  file->Add(u"-");
  file->Add(u"Save", [&](TComponent*) { chosen += "save "; })->Enabled = false;
  file->Add(u"Exit", [&](TComponent*) { chosen += "exit "; });
  TMenuItem* edit = bar->Items()->Add(u"Edit");
  edit->Add(u"Undo", [&](TComponent*) { chosen += "undo "; });
  form.Show();
  auto* window = static_cast<P::THeadlessUiWindow*>(form.Window());

  const TRect first = bar->ItemRect(0);
  window->MouseDown(P::umbLeft, first.Left + 3, first.Top + 3);
  window->MouseUp(P::umbLeft, first.Left + 3, first.Top + 3);
  ASSERT_TRUE(bar->Popup()->Visible());
  EXPECT_TRUE(form.Active());  // the parent keeps the focus; the menu takes its keys
  window->KeyDown(VK_DOWN);
  EXPECT_EQ(bar->Popup()->HotIndex(), 0);
  window->KeyDown(VK_DOWN);  // over the line and the disabled item
  EXPECT_EQ(bar->Popup()->HotIndex(), 3);
  window->KeyDown(VK_DOWN);  // wraps
  EXPECT_EQ(bar->Popup()->HotIndex(), 0);
  window->KeyDown(VK_RETURN);
  EXPECT_EQ(chosen, "open ");
  EXPECT_FALSE(bar->Popup()->Visible());

  bar->OpenMenu(0);
  window->KeyDown(VK_RIGHT);  // the neighbouring menu
  EXPECT_EQ(bar->OpenIndex(), 1);
  // End jumps to the last item, which in this menu is its single entry, Undo.
  window->KeyDown(VK_END);
  window->KeyDown(VK_RETURN);
  EXPECT_EQ(chosen, "open undo ");
  bar->OpenMenu(1);
  // Escape closes the menu without choosing, so the text collected in chosen must not grow.
  window->KeyDown(VK_ESCAPE);
  EXPECT_FALSE(bar->Popup()->Visible());
  EXPECT_EQ(bar->OpenIndex(), -1);
  EXPECT_EQ(chosen, "open undo ");
}

// A menu closed by a press elsewhere in the form lets go of its title, and the next press on the
// title opens it again.
TEST_F(PlatformVcl, AMenuClosedByAPressElsewhereOpensAgain) {
  TForm form(nullptr);
  form.SetFormBounds(0, 0, 400, 300);
  auto* bar = new TMainMenu(&form);
  bar->SetParent(&form);
  bar->Items()->Add(u"File")->Add(u"Open");
  form.Show();
  auto* window = static_cast<P::THeadlessUiWindow*>(form.Window());
  const TRect title = bar->ItemRect(0);
  const auto click = [&](int32_t AX, int32_t AY) {
    window->MouseDown(P::umbLeft, AX, AY);
    window->MouseUp(P::umbLeft, AX, AY);
  };
  // The second round fails if closing from outside leaves the bar believing that its title is
  // still open.
  for (int round = 0; round < 2; ++round) {
    click(title.Left + 3, title.Top + 3);
    ASSERT_TRUE(bar->Popup()->Visible()) << round;
    EXPECT_EQ(bar->OpenIndex(), 0);
    click(300, 250);  // below the menu, in the form
    EXPECT_FALSE(bar->Popup()->Visible()) << round;
    EXPECT_EQ(bar->OpenIndex(), -1) << round;
  }
  click(title.Left + 3, title.Top + 3);
  click(title.Left + 3, title.Top + 3);  // the open menu's title closes it
  EXPECT_FALSE(bar->Popup()->Visible());
}

// Close asks OnCloseQuery first; a no keeps the form shown, and the window system's close button
// asks the same.
TEST_F(PlatformVcl, CloseAsksOnCloseQueryFirst) {
  TForm form(nullptr);
  form.SetFormBounds(0, 0, 200, 100);
  int asked = 0, hidden = 0;
  bool answer = false;
  form.OnCloseQuery = [&](TComponent*, bool& ACanClose) {
    ++asked;
    ACanClose = answer;
  };
  form.OnHide = [&](TComponent*) { ++hidden; };
  form.Show();
  form.Close();
  EXPECT_TRUE(form.Window()->Visible());
  // Calls the window event interface directly, as the window system does for its close button. It
  // reports the refusal and hides nothing; together with Close above, the handler has been asked
  // twice.
  EXPECT_FALSE(static_cast<P::IUiWindowEvents&>(form).UiCloseQuery());
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(hidden, 0);
  answer = true;
  form.Close();
  EXPECT_FALSE(form.Window()->Visible());
  EXPECT_EQ(hidden, 1);
  form.Hide();  // already hidden: no second OnHide
  EXPECT_EQ(hidden, 1);
}

}  // namespace PlatformVclTestFile
