// The chat composer: idle and busy states, the send keys, progress and its row, chrome.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Quadrivon.AI.Chat.Composer.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Quadrivon.Strings.hpp"

namespace AIChatComposerTestFile {

using namespace Quadrivon;
using Quadrivon::Vcl::TQuadrivonAIChatComposer;
namespace P = Quadrivon::Platform;

// Converts to UTF-8 so that captions and texts compare with plain literals and print readably on
// failure.
std::string U8(const std::u16string& AText) { return Utf16ToUtf8(AText); }

// Runs the composer in a form on the headless backend. Tests send input to the window as a user
// would, and the two counters record which requests came out of the composer.
class Composer : public ::testing::Test {
 protected:
  void SetUp() override {
    Backend = std::make_shared<P::THeadlessUiBackend>();
    // The backend must be in place before the form exists, since the form's window comes from it.
    P::SetUiBackend(Backend);
    Form = std::make_unique<::Vcl::TForm>(nullptr);
    Form->SetFormBounds(0, 0, 400, 300);
    // Created with the form as its owner, so it is freed with the form and must not be deleted
    // here.
    C = new TQuadrivonAIChatComposer(Form.get());
    C->SetParent(Form.get());
    C->SetBounds(0, 0, 360, 132);
    C->OnSend = [this](::Vcl::TComponent* ASender) {
      EXPECT_EQ(ASender, C);
      ++Sent;
    };
    C->OnStop = [this](::Vcl::TComponent*) { ++Stopped; };
    Form->Show();
    // Key presses go to the focused control, so the memo takes the focus before a test starts
    // pressing keys.
    C->Memo()->SetFocus();
    Backend->ProcessAll();
  }
  void TearDown() override {
    // The form goes first, while the backend behind its window is still set.
    Form.reset();
    P::SetUiBackend(nullptr);
  }
  // The cast holds because SetUp installed the headless backend.
  P::THeadlessUiWindow* Window() { return static_cast<P::THeadlessUiWindow*>(Form->Window()); }
  // Sends the key alone, without the character it would type; a test that needs the character adds
  // TypeText. The queue is emptied before returning, so the effects can be checked at once.
  void Press(uint16_t AKey, uint32_t AShift = 0) {
    Window()->KeyDown(AKey, AShift);
    Window()->KeyUp(AKey, AShift);
    Backend->ProcessAll();
  }
  void Click(::Vcl::TControl* AControl) {
    // The window takes window coordinates, so the middle of the control is converted from the
    // control's own.
    const ::Vcl::TPoint p = AControl->ClientToWindow({AControl->Width() / 2, AControl->Height() / 2});
    Window()->MouseDown(P::umbLeft, p.X, p.Y);
    Window()->MouseUp(P::umbLeft, p.X, p.Y);
    Backend->ProcessAll();
  }

  std::shared_ptr<P::THeadlessUiBackend> Backend;
  std::unique_ptr<::Vcl::TForm> Form;
  TQuadrivonAIChatComposer* C = nullptr;
  int Sent = 0, Stopped = 0;
};

TEST_F(Composer, IdleAndBusyStates) {
  EXPECT_FALSE(C->Busy());
  EXPECT_TRUE(C->BtnSend()->Enabled);
  EXPECT_FALSE(C->BtnStop()->Enabled);
  EXPECT_FALSE(C->Memo()->ReadOnly);
  EXPECT_FALSE(C->ProgressHost()->Visible());
  EXPECT_EQ(C->ProgressHost()->Height(), 0);
  EXPECT_EQ(U8(C->BtnSend()->Caption), "Send  (Ctrl+Enter)");
  EXPECT_EQ(U8(C->BtnStop()->Caption), "Stop");
  // The memo sits between the progress row and the buttons, the buttons along the bottom.
  EXPECT_EQ(C->Buttons()->Height(), 32);
  // Worked out: the height is 132, less a margin of 4 and a row of 32, so the buttons start at 96,
  // which is also where the memo must end.
  EXPECT_EQ(C->Buttons()->Top() + 32, C->Height() - 4);
  EXPECT_EQ(C->Memo()->Top() + C->Memo()->Height(), C->Buttons()->Top());
  EXPECT_EQ(C->BtnStop()->Width(), 100);

  Click(C->BtnSend());
  EXPECT_EQ(Sent, 1);
  C->SetBusy(true);
  EXPECT_TRUE(C->Busy());
  EXPECT_TRUE(C->BtnStop()->Enabled);
  EXPECT_TRUE(C->Memo()->ReadOnly);
  // A click while busy must not reach OnSend, so the count stays at 1.
  Click(C->BtnSend());
  EXPECT_EQ(Sent, 1);
  Click(C->BtnStop());
  EXPECT_EQ(Stopped, 1);
  C->SetBusy(false);
  EXPECT_FALSE(C->Busy());
  // Busy reads the Send button.
  C->BtnSend()->Enabled = false;
  EXPECT_TRUE(C->Busy());
}

TEST_F(Composer, CtrlEnterSendsOnlyWhenIdle) {
  C->SetText(u"hello");
  // Plain Enter: the key, then the line break it types.
  Press(::Vcl::VK_RETURN);
  Window()->TypeText(u"\r");
  Backend->ProcessAll();
  EXPECT_EQ(Sent, 0);
  EXPECT_EQ(U8(C->Text()), "hello\n");
  Press(::Vcl::VK_RETURN, ::Vcl::ssCtrl);
  EXPECT_EQ(Sent, 1);
  Press(::Vcl::VK_RETURN, ::Vcl::ssCtrl | ::Vcl::ssShift);
  EXPECT_EQ(Sent, 2);
  // Sending leaves the text in the memo; emptying it takes a call to Clear.
  EXPECT_EQ(U8(C->Text()), "hello\n");
  C->SetBusy(true);
  Press(::Vcl::VK_RETURN, ::Vcl::ssCtrl);
  EXPECT_EQ(Sent, 2);
  EXPECT_EQ(U8(C->Text()), "hello\n");
  C->Clear();
  EXPECT_EQ(U8(C->Text()), "");
}

TEST_F(Composer, ProgressRowGrowsOnceAndShrinksBack) {
  // The percentage is limited to 0 to 100 and stands before the status with two spaces between
  // them. An indeterminate step shows the status alone, with the bar at 0. That case comes last
  // because the marquee check after the loop depends on it.
  struct TCase {
    int32_t Percent;
    const char16_t* Status;
    bool Indeterminate;
    const char* Label;
    int32_t Bar;
  };
  const TCase cases[] = {
      {150, u"Writing cells", false, "100%  Writing cells", 100},
      {-5, u"Starting", false, "0%  Starting", 0},
      {42, u"Asking the model", false, "42%  Asking the model", 42},
      {77, u"Waiting", true, "Waiting", 0},
  };
  C->SetBusy(true);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    C->SetProgress(c.Percent, c.Status, c.Indeterminate);
    // The height is 160 on every pass, so only the first call adds the 28 of the progress row.
    EXPECT_EQ(C->Height(), 132 + 28);
    EXPECT_TRUE(C->ProgressHost()->Visible());
    EXPECT_EQ(C->ProgressHost()->Height(), 28);
    EXPECT_EQ(U8(C->LblProgress()->Caption()), c.Label);
    EXPECT_EQ(C->ProgressBar()->Position(), c.Bar);
    EXPECT_EQ(C->ProgressBar()->Style(), c.Indeterminate ? ::Vcl::pbstMarquee : ::Vcl::pbstNormal);
  }
  EXPECT_TRUE(C->ProgressBar()->MarqueeRunning());
  // Going idle clears the progress by itself; the ClearProgress after it finds nothing to remove
  // and must not take off another 28.
  C->SetBusy(false);
  EXPECT_EQ(C->Height(), 132);
  EXPECT_FALSE(C->ProgressHost()->Visible());
  EXPECT_EQ(U8(C->LblProgress()->Caption()), "");
  C->ClearProgress();
  EXPECT_EQ(C->Height(), 132);
  // Never below 100 px.
  C->SetBounds(0, 0, 360, 90);
  C->SetProgress(10, u"x", false);
  // The row adds 28 to 90. Clearing would bring the height back to 90, but the minimum makes it
  // 100.
  EXPECT_EQ(C->Height(), 118);
  C->ClearProgress();
  EXPECT_EQ(C->Height(), 100);
}

TEST_F(Composer, ChromeKeepsTheFontWithoutAName) {
  C->ApplyChrome(0x202020, 0x303030, 0xEEEEEE, u"");
  EXPECT_EQ(C->Color, 0x202020u);
  EXPECT_EQ(C->Memo()->Color, 0x303030u);
  EXPECT_EQ(C->Memo()->Font.Color, 0xEEEEEEu);
  // An empty font name leaves the current font in place while the colours still change.
  EXPECT_EQ(U8(C->Memo()->Font.Name), "Segoe UI");
  C->ApplyChrome(0x202020, 0x303030, 0xEEEEEE, u"Consolas");
  EXPECT_EQ(U8(C->Memo()->Font.Name), "Consolas");
}

}  // namespace AIChatComposerTestFile
