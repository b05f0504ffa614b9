// A scripted conversation: the loopback chat server replays the model's replies, the agent runs
// their tool calls through TQuadrivonAIHost on a real control, and the chat view shows the run.
// Then the same script on a read-only control and on a protected sheet, a print the user does not
// allow, and a control destroyed in the middle of the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AgentScript.hpp"
#include "MockChatServer.hpp"
#include "Quadrivon.AI.Agent.hpp"
#include "Quadrivon.AI.Chat.View.hpp"
#include "Quadrivon.AI.Host.Vcl.hpp"
#include "Quadrivon.AI.Tools.hpp"
#include "Quadrivon.IO.Native.hpp"
#include "Quadrivon.Platform.Thread.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Quadrivon.Spreadsheet.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace AIChatConversationTestFile {

using namespace Quadrivon;
using namespace QuadrivonTest;
using Quadrivon::Vcl::TQuadrivon;
using Quadrivon::Vcl::TQuadrivonAIChatView;
using Quadrivon::Vcl::TQuadrivonAIHost;
namespace P = Quadrivon::Platform;

std::string U8(const std::u16string& AText) { return Utf16ToUtf8(AText); }

// Four replies, one for each request of the agent: three with two tool calls each, then the
// closing text. The order matters, because the sort needs the cells from the first reply and the
// chart reads the sorted rows. Only the first and the last carry text, which decides how many
// assistant cards appear.
const std::vector<TReplySpec>& Script() {
  static const std::vector<TReplySpec> script = {
      Calls({{"w", "set_cells",
              R"({"cells":[{"address":"A1","kind":"text","text":"Fruit"},{"address":"B1","kind":"text","text":"Qty"},)"
              R"({"address":"A2","kind":"text","text":"pear"},{"address":"B2","kind":"number","number":3},)"
              R"({"address":"A3","kind":"text","text":"apple"},{"address":"B3","kind":"number","number":1},)"
              R"({"address":"A4","kind":"text","text":"fig"},{"address":"B4","kind":"number","number":2}]})"},
             {"f", "format_range", R"({"range":"A1:B1","format":{"font":{"bold":true}}})"}},
            "Writing the table."),
      Calls({{"s", "sort_range", R"({"range":"A1:B4","key_col":2,"ascending":true,"has_header":true})"},
             {"c", "insert_chart",
              R"({"title":"Qty","chart_type":"column","values":"B2:B4","categories":"A2:A4",)"
              R"("anchor":"D2"})"}}),
      Calls({{"a", "add_sheet", R"({"name":"Summary"})"}, {"p", "print", R"({"show_dialog":false})"}}),
      Final("Done: the table is **sorted**, with a chart and a summary sheet.")};
  return script;
}

// Joins the real parts in one form: the agent talks to the loopback server, its tools work on
// Control through Host, and its events fill the transcript that View shows. The vectors record
// separately what the user was asked, what was executed and what came back, so a refused call can
// be told from a failed one.
class Conversation : public ::testing::Test {
 protected:
  void SetUp() override {
    P::SetMainThread();
    Backend = std::make_shared<P::THeadlessUiBackend>();
    P::SetUiBackend(Backend);
    Form = std::make_unique<::Vcl::TForm>(nullptr);
    Form->SetFormBounds(0, 0, 1000, 600);
    Control = new TQuadrivon(Form.get());
    Control->SetParent(Form.get());
    Control->SetBounds(0, 0, 640, 600);
    View = new TQuadrivonAIChatView(Form.get());
    View->SetParent(Form.get());
    View->SetBounds(640, 0, 360, 600);
    Form->Show();
    Backend->ProcessAll();
    Host = TQuadrivonAIHost::Create(Control);
    // Stands in for the user's answer: it notes which tool was asked about and returns
    // AllowOutside, which a test sets before running.
    Host->OnConfirm = [this](const std::u16string& AName, const std::u16string&) {
      Asked.push_back(U8(AName));
      return AllowOutside;
    };

    Agent = std::make_unique<TQuadrivonAIAgent>(AgentConfig(Server, aipOpenAICompatible));
    Agent->SetHost(Host);
    TQuadrivonAIAgentServices services = TQuadrivonAIAgentServices::Standard();
    // Wraps the real tool execution to record the calls that reach it; a call refused at the
    // confirmation leaves no entry here.
    services.ExecuteTool = [this](IQuadrivonAIHost* AHost, const TQuadrivonAIToolCall& ACall) {
      Dispatched.push_back(U8(ACall.Name));
      return QuadrivonAIExecuteTool(AHost, ACall);
    };
    Agent->SetServices(services);
    // The event handlers keep a reference to the view's transcript, so the agent must be gone
    // before the form and its view are.
    TQuadrivonAIChatTranscript& t = *View->Transcript();
    // Each handler that adds or completes a card clears the status first, so that a passing status
    // card does not stay among the lasting ones.
    Agent->OnMessage = [&t](TObject*, TQuadrivonAIRole ARole, const std::u16string& AText) {
      t.ClearStatus();
      if (ARole == airUser) t.AddUser(AText);
      else if (ARole == airAssistant) t.AddAssistant(AText);
    };
    Agent->OnStatus = [&t](TObject*, int32_t APercent, const std::u16string& AStatus, bool AIndeterminate) {
      t.SetStatus(AStatus, APercent, AIndeterminate);
    };
    Agent->OnToolStart = [&t](TObject*, TQuadrivonAIToolCall& ACall) {
      t.ClearStatus();
      t.AddToolStart(ACall);
    };
    // AfterCall runs last, once the result is recorded and the card completed, because a test may
    // delete the control in it.
    Agent->OnToolCall = [this, &t](TObject*, TQuadrivonAIToolCall& ACall, const std::u16string& AResult) {
      Results.push_back(U8(ACall.Name) + " -> " + U8(AResult));
      t.ClearStatus();
      t.CompleteTool(ACall, AResult);
      if (AfterCall) AfterCall(ACall);
    };
    // The agent's question is passed to the host, whose OnConfirm above gives the answer.
    Agent->OnConfirmTool = [this](TObject*, const std::u16string& AName, const std::u16string& AArgs) {
      return Host->ConfirmToolCall(AName, AArgs);
    };
    // The replies are loaded in script order before any run. Calling SetUp again loads them afresh
    // for a second run.
    std::vector<TScriptedReply> replies;
    for (const TReplySpec& r : Script()) replies.push_back(JsonReply(ReplyBody(aipOpenAICompatible, r)));
    Server.RouteSequence(ChatPath(aipOpenAICompatible), replies);
  }
  // Takes things down against the direction of use: the agent with its handlers, the host, the
  // form with both controls, and the backend last. One test calls this by hand between two runs.
  void TearDown() override {
    Agent.reset();
    Host.reset();
    Form.reset();
    P::SetUiBackend(nullptr);
  }
  // Saves the whole workbook in the native format, so equal strings mean an unchanged book. The
  // control must still exist.
  std::string Dump() {
    std::ostringstream out;
    TQdvIO::SaveToStream(*Control->Workbook(), out);
    return out.str();
  }
  // Returns the agent's final text. A status still showing at the end is cleared so that it does
  // not count as a card, and the queue is emptied so that the view has caught up.
  std::u16string Run() {
    const std::u16string final = Agent->Run(u"Make a fruit table with a chart and print it");
    View->Transcript()->ClearStatus();
    Backend->ProcessAll();
    return final;
  }
  // Kind and tool state of each card, as "user", "tool set_cells done", ...
  std::vector<std::string> Cards() {
    std::vector<std::string> out;
    TQuadrivonAIChatTranscript& t = *View->Transcript();
    for (int32_t i = 0; i < t.Count(); ++i) {
      const TQuadrivonAIChatItem& item = *t.Items(i);
      // Both tables are indexed by the enumeration values, so their order must follow the
      // declarations of the kinds and the tool states.
      static const char* kinds[] = {"system", "user", "assistant", "tool", "error", "status"};
      static const char* states[] = {"running", "done", "denied", "failed"};
      std::string line = kinds[item.Kind];
      if (item.Kind == cikTool) line += " " + U8(item.ToolName) + " " + states[item.ToolState];
      out.push_back(line);
    }
    return out;
  }

  TMockChatServer Server;
  std::shared_ptr<P::THeadlessUiBackend> Backend;
  std::unique_ptr<::Vcl::TForm> Form;
  // Control and View belong to Form; these are plain pointers for the tests.
  TQuadrivon* Control = nullptr;
  TQuadrivonAIChatView* View = nullptr;
  std::shared_ptr<TQuadrivonAIHost> Host;
  std::unique_ptr<TQuadrivonAIAgent> Agent;
  bool AllowOutside = false;
  std::vector<std::string> Asked, Dispatched, Results;
  std::function<void(const TQuadrivonAIToolCall&)> AfterCall;
};

TEST_F(Conversation, ToolCallsEditTheControlAndTheViewShowsThem) {
  const std::string original = Dump();
  EXPECT_EQ(U8(Run()), "Done: the table is **sorted**, with a chart and a summary sheet.");
  TWorkbook& book = *Control->Workbook();
  ASSERT_EQ(book.SheetCount(), 2);
  EXPECT_EQ(U8(Control->ActiveSheet()->Name()), "Summary");
  // The new sheet is the active one by now, so the table is looked up by index and not through the
  // active sheet.
  const TWorksheet& data = *book.GetSheet(0);
  auto text = [&](const char16_t* AA1) {
    return U8(std::u16string(data.GetCell(TCellAddress::FromA1(AA1)).Value.Text.View()));
  };
  // The sort on column B puts the quantities in the order 1, 2, 3, which gives apple, fig, pear
  // below the header.
  EXPECT_EQ(text(u"A2") + text(u"A3") + text(u"A4"), "applefigpear");
  // The 3 written beside pear in B2 has moved to B4 with its row.
  EXPECT_EQ(data.GetCell(TCellAddress::FromA1(u"B4")).Value.Number, 3);
  EXPECT_EQ(data.Drawings().Count(), 1);

  // The print asked the user once, through the host's dialog, and was refused: nothing printed.
  EXPECT_EQ(Asked, std::vector<std::string>{"print"});
  // The refusal comes before execution: the call still gets a result, but the tool function does
  // not see it.
  EXPECT_EQ(std::count(Dispatched.begin(), Dispatched.end(), "print"), 0);
  EXPECT_EQ(Results.back(), "print -> Error: tool rejected by host");

  // The first assistant card is the text that came with the first tool calls; the second and third
  // replies had none and add only tool cards.
  const std::vector<std::string> expected = {"user",
                                             "assistant",
                                             "tool set_cells done",
                                             "tool format_range done",
                                             "tool sort_range done",
                                             "tool insert_chart done",
                                             "tool add_sheet done",
                                             "tool print denied",
                                             "assistant"};
  EXPECT_EQ(Cards(), expected);
  ASSERT_EQ(View->ItemCount(), View->Transcript()->Count());
  const std::string plain = U8(View->PlainText());
  EXPECT_NE(plain.find("You\r\nMake a fruit table with a chart and print it\r\n"), std::string::npos);
  EXPECT_NE(plain.find("Tool - sort_range - done\r\n"), std::string::npos);
  EXPECT_NE(plain.find("Tool - print - denied\r\n"), std::string::npos);
  // Markdown markers do not reach the plain text.
  EXPECT_NE(plain.find("Done: the table is sorted, with a chart"), std::string::npos);
  View->Repaint();
  EXPECT_GT(View->PaintedCards(), 0);

  // Every change undoes through the host, back to the empty book.
  int32_t undone = 0;
  while (U8(Host->UndoEdit()) == "Undid last edit") ++undone;
  // Five of the six calls change the book: the cells, the format, the sort, the chart and the new
  // sheet. The loop ends at the first answer that does not report an undone edit.
  EXPECT_GE(undone, 5);
  EXPECT_EQ(Control->Workbook()->SheetCount(), 1);
  // Compared as a plain condition, so that a failure does not print two whole workbooks.
  EXPECT_TRUE(Dump() == original) << "undo did not restore the book";
}

TEST_F(Conversation, AllowedPrintReachesTheControlOnce) {
  AllowOutside = true;
  Run();
  EXPECT_EQ(Asked, std::vector<std::string>{"print"});
  EXPECT_EQ(std::count(Dispatched.begin(), Dispatched.end(), "print"), 1);
  // The build's printer answers: printed, or an error text, never a silent success.
  const std::string last = Results.back();
  EXPECT_TRUE(last == "print -> Print started" || last.starts_with("print -> Error: ")) << last;
}

TEST_F(Conversation, ReadOnlyControlOrProtectedSheetChangesNothing) {
  for (int variant = 0; variant < 2; ++variant) {
    SCOPED_TRACE(variant == 0 ? "read-only" : "protected sheet");
    if (variant == 1) {
      // The second variant needs a fresh control and a fresh script. SetUp does not empty the
      // result lists, so they are cleared here.
      TearDown();
      Results.clear();
      Dispatched.clear();
      SetUp();
      Control->Settings().Protect();
      Control->Settings().ProtectStructure();
    } else {
      Control->SetReadOnly(true);
    }
    // Taken after the protection is set, so that any difference comes from the run.
    const std::string before = Dump();
    Run();
    EXPECT_TRUE(Dump() == before) << "the workbook changed";
    // All six scripted calls give a result even when each one fails: the agent carries on to the
    // end of the script.
    ASSERT_EQ(Results.size(), 6u);
    // The last result, the print, is left out: the user refuses it, whatever the state of the
    // sheet. The card check below covers it by accepting "denied".
    for (std::size_t i = 0; i + 1 < Results.size(); ++i)
      EXPECT_NE(Results[i].find(" -> Error: "), std::string::npos) << Results[i];
    for (const std::string& card : Cards())
      if (card.starts_with("tool ")) {
        EXPECT_TRUE(card.ends_with(" failed") || card.ends_with(" denied")) << card;
      }
  }
}

TEST_F(Conversation, DestroyingTheControlMidwayLeavesNoSpreadsheetHost) {
  // The control goes after set_cells has reported and before format_range, the other call of the
  // same reply, is carried out. The pointer is cleared so that the test can see that the deletion
  // took place.
  AfterCall = [this](const TQuadrivonAIToolCall& ACall) {
    if (ACall.Name == u"set_cells" && Control) {
      delete Control;
      Control = nullptr;
    }
  };
  Agent->Run(u"Make a fruit table");
  Backend->ProcessAll();
  ASSERT_EQ(Control, nullptr);
  ASSERT_GE(Results.size(), 2u);
  // The prefix is 13 characters long: nine for the name and four for the arrow with its spaces.
  // This first call ran while the control still existed, so it must have succeeded.
  EXPECT_EQ(Results[0].substr(0, 13), "set_cells -> ");
  EXPECT_EQ(Results[0].find("Error"), std::string::npos);
  for (std::size_t i = 1; i < Results.size(); ++i) {
    // The print is refused at the confirmation, so its error text is a different one.
    if (Results[i].starts_with("print")) continue;
    EXPECT_NE(Results[i].find("Error: "), std::string::npos) << Results[i];
  }
  EXPECT_NE(Results[1].find("no spreadsheet host"), std::string::npos) << Results[1];
  // The host outlives the control and answers direct calls with an error text as well.
  EXPECT_EQ(U8(Host->ListTables()), "Error: no spreadsheet host");
  // All results but two must end this way: set_cells succeeded and the print was refused, which
  // leaves four of six.
  EXPECT_EQ(std::count_if(Results.begin(), Results.end(),
                          [](const std::string& R) { return R.ends_with("-> Error: no spreadsheet host"); }),
            static_cast<long>(Results.size()) - 2);
  // The view must still paint its cards with the control gone.
  View->Repaint();
}

}  // namespace AIChatConversationTestFile
