// The FMX chat panels: the view's memo text for each kind of item, the append of a streamed
// piece, a transcript swapped or outliving the view; the composer's states and progress row; and
// a scripted conversation over the loopback chat server through the FireMonkey control's assistant
// host, with Send disabled while the agent runs and Stop ending the run.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AgentScript.hpp"
#include "FMX.Forms.hpp"
#include "MockChatServer.hpp"
#include "Quadrivon.AI.Agent.hpp"
#include "Quadrivon.AI.Chat.Composer.Fmx.hpp"
#include "Quadrivon.AI.Chat.View.Fmx.hpp"
#include "Quadrivon.AI.Host.Fmx.hpp"
#include "Quadrivon.Platform.Thread.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Quadrivon.Spreadsheet.Fmx.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace AIChatFmxTestFile {

using namespace Quadrivon;
using namespace QuadrivonTest;
using Quadrivon::Fmx::TQuadrivonAIChatComposerFmx;
using Quadrivon::Fmx::TQuadrivonAIChatViewFmx;
namespace P = Quadrivon::Platform;

std::string U8(const std::u16string& AText) { return Utf16ToUtf8(AText); }
bool EndsWith(const std::string& AText, const std::string& AEnd) { return AText.ends_with(AEnd); }

// The form owns both panels, so freeing it frees them, and the raw pointers are not deleted here.
// The form is never shown: the tests read the memo's text and call the handlers directly.
class ChatFmx : public ::testing::Test {
 protected:
  void SetUp() override {
    P::SetMainThread();
    Backend = std::make_shared<P::THeadlessUiBackend>();
    P::SetUiBackend(Backend);
    Form = std::make_unique<::Fmx::TForm>(nullptr);
    Form->SetClientSize(400, 600);
    View = new TQuadrivonAIChatViewFmx(Form.get());
    View->SetParent(Form.get());
    View->SetBounds(0, 0, 400, 460);
    Composer = new TQuadrivonAIChatComposerFmx(Form.get());
    Composer->SetParent(Form.get());
    Composer->SetBounds(0, 460, 400, 132);
  }
  void TearDown() override {
    // The form goes before the backend is taken away. A test that has already reset the form makes
    // this a harmless no-op.
    Form.reset();
    P::SetUiBackend(nullptr);
  }
  std::string MemoText() const { return U8(View->Memo()->Text()); }

  std::shared_ptr<P::THeadlessUiBackend> Backend;
  std::unique_ptr<::Fmx::TForm> Form;
  TQuadrivonAIChatViewFmx* View = nullptr;
  TQuadrivonAIChatComposerFmx* Composer = nullptr;
};

TEST_F(ChatFmx, EachKindOfItemAsMemoText) {
  TQuadrivonAIChatTranscript t;
  // The view is given a plain pointer to a transcript on the test's stack. That transcript dies
  // before TearDown frees the view, so the test has to detach it with SetTranscript(nullptr) at
  // the end.
  View->SetTranscript(&t);
  EXPECT_TRUE(View->Memo()->ReadOnly);
  t.AddUser(u"Sum A1:A3");
  t.AddAssistant(u"The sum is 6.");
  // Items are separated by an empty line, and nothing follows the last one. The caret must sit at
  // the very end, counted in UTF-16 units, so that the newest text stays in view.
  EXPECT_EQ(MemoText(), "You\r\nSum A1:A3\r\n\r\nAssistant\r\nThe sum is 6.");
  EXPECT_EQ(View->Memo()->CaretPosition(), static_cast<int32_t>(View->Memo()->Text().size()));

  TQuadrivonAIToolCall call;
  call.Id = u"c1";
  call.Name = u"set_cells";
  call.ArgumentsJson = u"{\"a\":1}";
  t.AddToolStart(call);
  EXPECT_NE(MemoText().find("\r\n\r\nTool - set_cells [running]\r\n{\"a\":1}\r\n"), std::string::npos);
  // This result text makes the tool count as denied. The state in the title changes in place from
  // running to denied, and the result is added below the arguments.
  t.CompleteTool(call, u"Error: tool rejected by host");
  EXPECT_NE(MemoText().find("Tool - set_cells [denied]\r\n{\"a\":1}\r\nError: tool rejected by host"),
            std::string::npos);

  struct TCase {
    const char16_t* Text;
    int32_t Percent;
    bool Indeterminate;
    const char* Shown;
  };
  // A percentage above the range is cut to 100, as 140 shows. An indeterminate status shows an
  // ellipsis and leaves its percentage out.
  for (const TCase& c : {TCase{u"Thinking", 0, true, "Working\u2026\r\nThinking"},
                         TCase{u"Reading", 140, false, "Working - 100%\r\nReading"},
                         TCase{u"Reading", 40, false, "Working - 40%\r\nReading"}}) {
    t.SetStatus(c.Text, c.Percent, c.Indeterminate);
    const std::string text = MemoText();
    EXPECT_TRUE(EndsWith(text, c.Shown)) << text;
  }
  // The status is taken away before the next items, as a run would do when its answer arrives.
  t.ClearStatus();
  t.AddError(u"boom");
  t.AddSystem(u"note");
  const std::string text = MemoText();
  EXPECT_TRUE(EndsWith(text, "\r\n\r\nError\r\nboom\r\n\r\nSystem\r\nnote")) << text;
  View->SetTranscript(nullptr);
}

TEST_F(ChatFmx, StreamedPiecesExtendTheTextAndOtherChangesRebuildIt) {
  TQuadrivonAIChatTranscript t;
  // The fifty questions put a long text ahead of the streamed answer, so the pieces are added at
  // the end of a memo that already has much in it.
  for (int i = 0; i < 50; ++i) t.AddUser(u"question " + Utf8ToUtf16(std::to_string(i)));
  View->SetTranscript(&t);
  TQuadrivonAIChatItem* answer = t.AddAssistant(u"Part");
  for (const char16_t* piece : {u" one", u" two", u"."}) {
    // The text is extended first and announced second. The view compares what it shows with the
    // item's text at the time of the call.
    answer->Text += piece;
    t.ItemChanged(answer);
  }
  const std::string streamed = MemoText();
  EXPECT_TRUE(EndsWith(streamed, "\r\n\r\nAssistant\r\nPart one two.")) << streamed;
  // The same text as a rebuild from scratch.
  View->Rebuild();
  EXPECT_EQ(MemoText(), streamed);
  // An earlier item changed: the whole text follows.
  t.Items(0)->Text = u"edited";
  t.ItemChanged(t.Items(0));
  EXPECT_TRUE(MemoText().starts_with("You\r\nedited\r\n"));
  // A streamed piece that replaces text rather than adding to it.
  answer->Text = u"Other";
  t.ItemChanged(answer);
  EXPECT_TRUE(EndsWith(MemoText(), "\r\n\r\nAssistant\r\nOther")) << MemoText();
  t.Clear();
  EXPECT_EQ(MemoText(), "");
  View->SetTranscript(nullptr);
}

TEST_F(ChatFmx, TranscriptSwappedOrOutlivingTheView) {
  TQuadrivonAIChatTranscript first, second;
  first.AddUser(u"one");
  second.AddUser(u"two");
  View->SetTranscript(&first);
  View->SetTranscript(&second);
  EXPECT_FALSE(static_cast<bool>(first.OnChanged));
  EXPECT_EQ(MemoText(), "You\r\ntwo");
  // The detached transcript still works for its owner, but the memo must keep showing the second
  // one.
  first.AddUser(u"not shown");
  EXPECT_EQ(MemoText(), "You\r\ntwo");
  View->SetTranscript(nullptr);
  EXPECT_EQ(MemoText(), "");
  EXPECT_FALSE(static_cast<bool>(second.OnChanged));
  View->SetTranscript(&second);
  // Frees the view while the transcript is alive, the reverse of the other tests. View and
  // Composer dangle from here on, so nothing below may touch them.
  Form.reset();  // the view goes first
  EXPECT_FALSE(static_cast<bool>(second.OnChanged));
  second.AddUser(u"after the view");  // must not call into the freed view
}

TEST_F(ChatFmx, ComposerStatesKeysAndProgress) {
  int sent = 0, stopped = 0;
  Composer->OnSend = [&](::Fmx::TObject* ASender) {
    // The sender is the composer itself and not the button inside it, and the same holds when the
    // keyboard starts the send.
    EXPECT_EQ(ASender, Composer);
    ++sent;
  };
  Composer->OnStop = [&](::Fmx::TObject*) { ++stopped; };
  EXPECT_FALSE(Composer->Busy());
  EXPECT_FALSE(Composer->BtnStop()->Enabled());
  EXPECT_FALSE(Composer->ProgressHost()->Visible());
  EXPECT_EQ(Composer->Height(), 132);

  uint16_t key = 13;
  char16_t ch = 0;
  // The key is passed by reference: the handler sets it to 0 when it has used it up. An untouched
  // 13 means that the memo will go on to insert the line break.
  Composer->MemoKeyDown(key, ch, 0);
  EXPECT_EQ(key, 13);  // Enter alone is a new line
  Composer->MemoKeyDown(key, ch, ::Fmx::ssCtrl);
  EXPECT_EQ(key, 0);
  EXPECT_EQ(sent, 1);

  Composer->SetBusy(true);
  EXPECT_FALSE(Composer->BtnSend()->Enabled());
  EXPECT_TRUE(Composer->BtnStop()->Enabled());
  EXPECT_TRUE(Composer->Memo()->ReadOnly);
  // The earlier Ctrl+Enter left key at 0, so it is set again. Otherwise the next call would not
  // test Enter at all.
  key = 13;
  Composer->MemoKeyDown(key, ch, ::Fmx::ssCtrl);
  // Both ways of sending are tried while busy, and the count must stay at 1.
  Composer->BtnSend()->Click();
  EXPECT_EQ(sent, 1);
  Composer->BtnStop()->Click();
  EXPECT_EQ(stopped, 1);

  // 250 is cut to 100 in both the label and the bar. The progress row adds 28 px, taking the
  // height from 132 to 160.
  Composer->SetProgress(250, u"Reading", false);
  EXPECT_EQ(U8(Composer->LblProgress()->Text()), "100%  Reading");
  EXPECT_EQ(Composer->ProgressBar()->Value(), 100);
  EXPECT_EQ(Composer->Height(), 160);
  Composer->SetProgress(10, u"Thinking", true);
  EXPECT_EQ(U8(Composer->LblProgress()->Text()), "Thinking");
  // In the indeterminate state the bar stands at a fixed 35, whatever percentage was passed; here
  // that was 10.
  EXPECT_EQ(Composer->ProgressBar()->Value(), 35);
  EXPECT_EQ(Composer->Height(), 160);  // grows once
  // Leaving the busy state also hides the row, gives the 28 px back and empties the label, so no
  // old text appears when progress is next shown.
  Composer->SetBusy(false);
  EXPECT_FALSE(Composer->ProgressHost()->Visible());
  EXPECT_EQ(Composer->Height(), 132);
  EXPECT_EQ(U8(Composer->LblProgress()->Text()), "");
}

// The loopback chat server answers the agent, whose tools reach a FireMonkey control on the same
// form through its host; the composer starts and stops the run.
class ChatFmxConversation : public ChatFmx {
 protected:
  void SetUp() override {
    // The base has to run first, since it makes the form, view and composer that the rest is
    // attached to.
    ChatFmx::SetUp();
    Form->SetClientSize(1000, 600);
    Control = new Quadrivon::Fmx::TFmxQuadrivon(Form.get());
    Control->SetParent(Form.get());
    Control->SetBounds(400, 0, 600, 600);
    Book = Control->Workbook();
    Host = Quadrivon::Fmx::TFmxQuadrivonAIHost::Create(Control);
    Agent = std::make_unique<TQuadrivonAIAgent>(AgentConfig(Server, aipOpenAICompatible));
    Agent->SetHost(Host);
    Agent->OnConfirmTool = [this](TObject*, const std::u16string& AName, const std::u16string& AArguments) {
      return Host->ConfirmToolCall(AName, AArguments);
    };
    View->SetTranscript(&Transcript);
    Agent->OnMessage = [this](TObject*, TQuadrivonAIRole ARole, const std::u16string& AText) {
      // The status is removed before the new item is added, so it cannot end up between two
      // messages.
      Transcript.ClearStatus();
      if (ARole == airUser) Transcript.AddUser(AText);
      if (ARole == airAssistant) {
        Transcript.AddAssistant(AText);
        // Keeps a copy of the memo at the moment each reply arrives. Looking at it after the run
        // would not tell whether the text appeared in time.
        MemoAfterReply.push_back(MemoText());
      }
      BusyDuringRun.push_back(Composer->Busy() && !Composer->BtnSend()->Enabled());
    };
    Agent->OnToolStart = [this](TObject*, TQuadrivonAIToolCall& ACall) { Transcript.AddToolStart(ACall); };
    Agent->OnToolCall = [this](TObject*, TQuadrivonAIToolCall& ACall, const std::u16string& AResult) {
      Transcript.CompleteTool(ACall, AResult);
      // Pressing Stop from inside the callback cancels while the agent is between two tools, which
      // makes the moment of the stop exact and needs no second thread.
      if (StopAfterFirstTool) Composer->BtnStop()->Click();
    };
    Composer->OnSend = [this](::Fmx::TObject*) {
      // The prompt is copied before the memo is cleared, or the run would start with an empty
      // text.
      const std::u16string prompt = Composer->Text();
      Composer->Clear();
      Composer->SetBusy(true);
      // A second Send while the run goes is ignored.
      Composer->BtnSend()->Click();
      // Run returns when the whole conversation is over, so the click on Send does too. The busy
      // state has to be set before this call and lifted after it.
      Finals.push_back(U8(Agent->Run(prompt)));
      Composer->SetBusy(false);
    };
    Composer->OnStop = [this](::Fmx::TObject*) { Agent->Cancel(); };
  }
  void TearDown() override {
    // Taken down from the user to the used: the agent calls the host, and the host works on the
    // control, which the form frees last.
    View->SetTranscript(nullptr);
    Agent.reset();
    Host.reset();
    ChatFmx::TearDown();
  }
  void Script(const std::vector<TReplySpec>& AReplies) {
    std::vector<TScriptedReply> replies;
    for (const TReplySpec& r : AReplies) replies.push_back(JsonReply(ReplyBody(aipOpenAICompatible, r)));
    // The replies are served in the order given, one for each request, so the list also sets how
    // many rounds the agent is expected to make.
    Server.RouteSequence(ChatPath(aipOpenAICompatible), replies);
  }

  TMockChatServer Server;
  Quadrivon::Fmx::TFmxQuadrivon* Control = nullptr;
  TWorkbook* Book = nullptr;
  std::shared_ptr<Quadrivon::Fmx::TFmxQuadrivonAIHost> Host;
  std::unique_ptr<TQuadrivonAIAgent> Agent;
  TQuadrivonAIChatTranscript Transcript;
  std::vector<std::string> MemoAfterReply, Finals;
  std::vector<bool> BusyDuringRun;
  bool StopAfterFirstTool = false;
};

TEST_F(ChatFmxConversation, RepliesShowInTheMemoWhileSendIsDisabled) {
  Script(
      {Calls(
           {{"w", "set_cells",
             R"({"cells":[{"address":"A1","kind":"number","number":4},{"address":"A2","kind":"number","number":5}]})"}},
           "Writing."),
       Final("Done: A1 and A2 hold 4 and 5.")});
  Composer->SetText(u"Put 4 and 5 in A1:A2");
  Composer->BtnSend()->Click();
  ASSERT_EQ(Finals, std::vector<std::string>{"Done: A1 and A2 hold 4 and 5."});
  // One request carries the prompt and the second carries the tool's result back, after which the
  // final answer ends the run.
  EXPECT_EQ(Server.RequestCount(), 2u);
  EXPECT_EQ(Book->GetSheet(0)->GetCell(TCellAddress::FromA1(u"A2")).Value.Number, 5);
  // The agent's edit goes through the control's host, so it marks the control as modified and can
  // be undone, as the user's own edits can.
  EXPECT_TRUE(Control->IsModified());
  EXPECT_TRUE(Control->CanUndo());
  ASSERT_EQ(MemoAfterReply.size(), 2u);
  // This copy was taken before the tool started, so it holds no tool block. The second one has
  // both the finished tool and the answer.
  EXPECT_EQ(MemoAfterReply[0], "You\r\nPut 4 and 5 in A1:A2\r\n\r\nAssistant\r\nWriting.");
  const std::string& last = MemoAfterReply[1];
  EXPECT_NE(last.find("Tool - set_cells [done]"), std::string::npos);
  EXPECT_TRUE(EndsWith(last, "\r\n\r\nAssistant\r\nDone: A1 and A2 hold 4 and 5.")) << last;
  // The loop below would pass on an empty list, so the list is checked first.
  EXPECT_FALSE(BusyDuringRun.empty());
  for (bool busy : BusyDuringRun) EXPECT_TRUE(busy);
  EXPECT_FALSE(Composer->Busy());
  EXPECT_EQ(Composer->Text(), u"");
}

TEST_F(ChatFmxConversation, StopEndsTheRun) {
  // Both calls come in a single reply. B1 is written, the stop follows, and so B2 stays empty and
  // no second request is made. Seeing "never" in the memo would mean the agent had gone on.
  Script({Calls({{"a", "set_cells", R"({"cells":[{"address":"B1","kind":"number","number":1}]})"},
                 {"b", "set_cells", R"({"cells":[{"address":"B2","kind":"number","number":2}]})"}}),
          Final("never")});
  StopAfterFirstTool = true;
  Composer->SetText(u"Fill B1:B2");
  Composer->BtnSend()->Click();
  EXPECT_EQ(Finals, std::vector<std::string>{"Cancelled"});
  EXPECT_EQ(Server.RequestCount(), 1u);
  EXPECT_EQ(Book->GetSheet(0)->GetCell(TCellAddress::FromA1(u"B1")).Value.Number, 1);
  EXPECT_TRUE(Book->GetSheet(0)->GetCell(TCellAddress::FromA1(u"B2")).Value.IsEmpty());
  EXPECT_FALSE(Agent->Busy());
  EXPECT_FALSE(Composer->Busy());
  EXPECT_EQ(MemoText().find("never"), std::string::npos);
}

TEST_F(ChatFmx, ATenMegabyteTranscriptIsShownWhole) {
  TQuadrivonAIChatTranscript t;
  std::u16string line(99, u'x');
  line += u'\n';
  std::u16string big;
  big.reserve(5 * 1024 * 1024);
  while (big.size() < 5u * 1024 * 1024) big += line;  // 5 M UTF-16 units, 10 MB
  t.AddUser(u"dump");
  View->SetTranscript(&t);
  t.AddAssistant(big);
  // Each line is 100 units, so the loop ends at 52,429 lines, or 5,242,900 units, and the headings
  // add 24. An exact match shows that nothing was cut and that the LF breaks were not widened to
  // CR LF.
  EXPECT_EQ(View->Memo()->Text().size(), std::u16string(u"You\r\ndump\r\n\r\nAssistant\r\n").size() + big.size());
  View->SetTranscript(nullptr);
}

}  // namespace AIChatFmxTestFile
