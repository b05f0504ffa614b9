// The agent loop against the loopback chat server, in both dialects, with scripted tools in
// place of the dispatcher so that the loop's own rules are what is tested.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <thread>

#include "AIHostBook.hpp"
#include "AgentScript.hpp"
#include "Quadrivon.AI.Agent.hpp"
#include "Quadrivon.Platform.Thread.hpp"

namespace AIAgentTestFile {

using namespace Quadrivon;
using namespace QuadrivonTest;

namespace {

// Drives whole agent runs against scripted replies and compares three records afterwards: the
// event log, the history copy and the request bodies the server kept. A test queues replies with
// Script, starts a run, then asserts. Run works on the calling thread, while RunAsync needs the
// main thread pumped, because the worker hands its events and tool calls over to it. The fixture's
// state outlives an agent, so request, tool and repaint counts go on growing across runs in one
// test. Several tests end with a follow-up run, whose request carries the kept history and so
// exposes a call left without its result.
std::string U8(const std::u16string& AText) { return Utf16ToUtf8(AText); }

// A workbook host, scripted tools that record what ran, and an agent over both.
class AgentFixture : public ::testing::TestWithParam<TQuadrivonAIProvider> {
 protected:
  TMockChatServer Server;
  QdvTest::TAIHostBook Book;
  // The deleter does nothing because Book holds the host as a member. Members are destroyed in
  // reverse order, so Book outlives this pointer.
  std::shared_ptr<IQuadrivonAIHost> Host{&Book.Host, [](IQuadrivonAIHost*) {}};
  std::unique_ptr<TQuadrivonAIAgent> Agent;
  TEventLog Log;
  // Held by the tool in MakeAgent while it appends to Ran and by RanCount while it reads.
  std::mutex RanLock;
  std::vector<std::string> Ran;  // name + arguments of every executed call
  // Latches: once a tool has run off the main thread it stays true, so one stray call among many
  // still fails the test.
  std::atomic<bool> ToolOffMainThread{false};
  // The service installed by MakeAgent looks this up at call time, so a test can assign a new rule
  // without installing the services again. The default asks for no confirmation.
  std::function<bool(const TQuadrivonAIToolCall&)> Needs = [](const TQuadrivonAIToolCall&) { return false; };

  TQuadrivonAIProvider Dialect() const { return GetParam(); }

  void SetUp() override {
    // Makes the test's own thread the main one, which is what the IsMainThread checks in the
    // scripted tools compare against.
    Platform::SetMainThread();
    MakeAgent(40);
  }

  // Replaces the agent, so history starts empty, with ARounds as the round limit. Server, Book,
  // Ran and Log are kept: after a second MakeAgent in one test, request indexes and repaint counts
  // continue from the first agent's.
  void MakeAgent(int32_t ARounds) {
    Agent = std::make_unique<TQuadrivonAIAgent>(AgentConfig(Server, Dialect(), ARounds));
    Agent->SetHost(Host);
    TQuadrivonAIAgentServices s;
    s.ToolDefinitions = [] {
      // Two entries, which is why a request body is expected to hold two tools. Tests also script
      // names outside this table, such as undo, and expect them to run.
      return std::vector<TQuadrivonAIToolDef>{{u"write_cell", u"Write one cell.", u"{\"properties\":{}}"},
                                              {u"send", u"Send data away.", u"{}"}};
    };
    s.ExecuteTool = [this](IQuadrivonAIHost*, const TQuadrivonAIToolCall& ACall) {
      if (!Platform::IsMainThread()) ToolOffMainThread = true;
      std::lock_guard guard(RanLock);
      Ran.push_back(U8(ACall.Name) + " " + U8(ACall.ArgumentsJson));
      // One export succeeds and the other fails, so that ExportResultsAreShownAsCodeBlocks can
      // tell a result worth showing as code from an error text.
      if (ACall.Name == u"export_sheet_cpp") return std::u16string(u"int x;");
      if (ACall.Name == u"export_sheet_delphi") return std::u16string(u"Error: no sheet");
      return u"ok " + ACall.Name;
    };
    s.NeedsConfirmation = [this](const TQuadrivonAIToolCall& ACall) { return Needs(ACall); };
    s.ContextPacket = [](IQuadrivonAIHost*) { return std::u16string(u"CTX"); };
    s.SystemPrompt = [] { return std::u16string(u"SYS"); };
    Agent->SetServices(std::move(s));
    // The suffix is read when a status is logged, so it dates the status against the repaints:
    // "r0" before a tool has changed anything, "r1" once the first tool round has repainted.
    Log.Attach(*Agent, [this] { return " r" + std::to_string(Book.Host.RepaintCount()); });
  }

  // Renders the same specs in the dialect under test and queues them for its chat path. Calling it
  // again sets up the next run's replies; requests already recorded remain.
  void Script(std::vector<TReplySpec> AReplies) {
    std::vector<TScriptedReply> replies;
    for (const auto& r : AReplies) replies.push_back(JsonReply(ReplyBody(Dialect(), r)));
    Server.RouteSequence(ChatPath(Dialect()), replies);
  }

  // Filters by path, so traffic to other routes does not disturb the counts. The list covers the
  // server's whole life, not just the latest run.
  std::vector<TRecordedRequest> ChatRequests() const {
    std::vector<TRecordedRequest> out;
    for (const auto& r : Server.Requests())
      if (r.Path == ChatPath(Dialect())) out.push_back(r);
    return out;
  }

  // Starts a run on a worker and pumps the main thread until OnFinished has fired.
  void RunAsyncToEnd(const std::u16string& APrompt) {
    // Must be cleared before the start: the flag left by an earlier run would end the wait below
    // at once, with the new run still going.
    Log.Finished = false;
    Agent->RunAsync(APrompt);
    // A plain wait would hang, since the worker needs this thread to run its hand-overs. A failed
    // ASSERT leaves this helper only; the calling test carries on.
    ASSERT_TRUE(PumpUntil([this] { return Log.Finished.load(); }));
    EXPECT_FALSE(Agent->Busy());
  }

  // A follow-up run against a server that refuses any request whose calls and results do not pair.
  void ExpectNextRunAccepted() {
    // The new run sends the history kept from the run before it. A call left open there would
    // reach the server in this request, be recorded as a fault and cost the expected answer.
    auto faults = std::make_shared<std::vector<std::string>>();
    RoutePairingChecked(Server, Dialect(), Final("accepted"), faults);
    EXPECT_EQ(Agent->Run(u"next"), u"accepted");
    EXPECT_TRUE(faults->empty()) << (faults->empty() ? "" : faults->front());
  }

  std::size_t RanCount() {
    std::lock_guard guard(RanLock);
    return Ran.size();
  }
};

// Keeps a balance per identifier: a call adds one, a result takes one away. For c1 called and
// answered it goes 1, 0. A result ahead of its call reaches -1 and is reported at once; a call
// without an answer leaves 1 for the final loop. Two calls sharing an identifier with two results
// also balance, so tests that care about unique identifiers check them separately.
bool HasCallWithoutResult(const std::vector<TQuadrivonAIMessage>& AHistory) {
  std::map<std::u16string, int> open;
  for (const auto& m : AHistory) {
    for (const auto& c : m.ToolCalls) open[c.Id]++;
    if (m.Role == airTool && --open[m.ToolCallId] < 0) return true;
  }
  for (const auto& [id, n] : open)
    if (n != 0) return true;
  return false;
}

}  // namespace

// Runs each TEST_P once per dialect. The generated names become part of the test names, so they
// must differ and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Dialects, AgentFixture, ::testing::Values(aipOpenAICompatible, aipAnthropic),
                         [](const auto& AInfo) { return AInfo.param == aipAnthropic ? "Anthropic" : "OpenAI"; });

TEST_P(AgentFixture, EventOrderPercentagesAndHistoryOfOneToolRound) {
  Script({Calls({{"c1", "write_cell", "{\"a\":1}"}}), Final("All done")});
  // The handler is asked although Needs answers false for this tool, which the "confirm" line
  // between "start" and "call" proves. A handler must therefore return true for calls it does not
  // mean to stop.
  Agent->OnConfirmTool = [this](TObject*, const std::u16string& AName, const std::u16string&) {
    Log.Add("confirm " + U8(AName));
    return true;
  };
  RunAsyncToEnd(u"Fill it");
  const std::vector<std::string> expected = {
      "status 5 Building context\u2026 r0",
      "message user Fill it",
      "status 5 Thinking (round 1/40)\u2026 ~ r0",
      "status 6 Running tool: write_cell (1/1) r0",
      "start write_cell",
      "confirm write_cell",
      "call write_cell -> ok write_cell",
      "status 7 Thinking (round 2/40)\u2026 ~ r1",
      "message assistant All done",
      "status 100 Done r1",
      "finished All done | ",
  };
  EXPECT_EQ(Log.Snapshot(), expected);
  EXPECT_FALSE(Log.OffMainThread);
  EXPECT_FALSE(ToolOffMainThread);

  const auto history = Agent->GetHistory();
  ASSERT_EQ(history.size(), 4u);
  EXPECT_EQ(history[0].Role, airUser);
  // The history holds the prompt behind the context packet, while the "message user" event above
  // showed the bare prompt.
  EXPECT_EQ(history[0].Content, u"CTX\r\n\r\nUser request:\r\nFill it");
  EXPECT_EQ(history[1].Role, airAssistant);
  ASSERT_EQ(history[1].ToolCalls.size(), 1u);
  EXPECT_EQ(history[1].ToolCalls[0].Id, u"c1");
  EXPECT_EQ(history[2].Role, airTool);
  EXPECT_EQ(history[2].ToolCallId, u"c1");
  EXPECT_EQ(history[2].Content, u"ok write_cell");
  EXPECT_EQ(history[3].Role, airAssistant);
  EXPECT_EQ(history[3].Content, u"All done");

  // Each request starts with the system prompt and carries the tool table.
  const auto requests = ChatRequests();
  ASSERT_EQ(requests.size(), 2u);
  const auto body = nlohmann::json::parse(requests[1].Body);
  // By the second request the conversation is the user message, the assistant's call and the tool
  // result, so three messages. The Anthropic form keeps the system prompt in a field of its own;
  // the other form puts it first in the list, which makes four.
  if (Dialect() == aipAnthropic) {
    EXPECT_EQ(body["system"], "SYS");
    EXPECT_EQ(body["messages"].size(), 3u);
  } else {
    EXPECT_EQ(body["messages"][0]["content"], "SYS");
    EXPECT_EQ(body["messages"].size(), 4u);
  }
  EXPECT_EQ(body["tools"].size(), 2u);
}

TEST_P(AgentFixture, RunFiresTheSameEventsOnTheCallersThread) {
  Script({Calls({{"c1", "write_cell", "{}"}}), Final("Fine")});
  EXPECT_EQ(Agent->Run(u"go"), u"Fine");
  const auto lines = Log.Snapshot();
  // Two lines fewer than the eleven of the asynchronous test: no handler is set, so there is no
  // "confirm" line, and Run returns its text instead of ending with "finished".
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines.back(), "status 100 Done r1");
  EXPECT_FALSE(Agent->Busy());
}

TEST_P(AgentFixture, DuplicatesAreSkippedAndTheReminderLeavesWithTheRun) {
  // Arguments that differ only in spacing are different calls; the Anthropic dialect rewrites
  // them compactly, so there they differ by value.
  const std::string spaced = Dialect() == aipOpenAICompatible ? "{ \"a\":1}" : "{\"a\":2}";
  // c2 matches c1 because case and outer spaces of the name, and outer spaces of the arguments, do
  // not count. c3 repeats c1 from the previous round and is skipped as well, so just c1 and c4
  // run.
  Script({Calls({{"c1", "write_cell", "{\"a\":1}"}, {"c2", " Write_Cell ", " {\"a\":1} "}}),
          Calls({{"c3", "write_cell", "{\"a\":1}"}, {"c4", "write_cell", spaced}}), Final("done")});
  EXPECT_EQ(Agent->Run(u"go"), u"done");
  EXPECT_EQ(RanCount(), 2u);
  const auto history = Agent->GetHistory();
  // Skipped calls still get a result: request, calls, c1, c2, calls, c3, c4, answer. Indexes 3 and
  // 5 are the two skips.
  ASSERT_EQ(history.size(), 8u);
  EXPECT_EQ(history[3].Content,
            u"Skipped duplicate:  Write_Cell  with the same arguments was already applied. Do not repeat this call; "
            u"continue with other work or reply with a summary.");
  EXPECT_TRUE(history[5].Content.starts_with(u"Skipped duplicate: write_cell"));
  EXPECT_EQ(history[6].Content, u"ok write_cell");
  // The skip ended round 1, so round 2's request carried the reminder; round 3's did not add another.
  const auto requests = ChatRequests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_NE(requests[1].Body.find("Stop repeating  Write_Cell  with the same arguments."), std::string::npos);
  EXPECT_EQ(requests[2].Body.find("Stop repeating write_cell"), std::string::npos);
  // The reminder was in a request body but must not stay in the history, or it would be sent again
  // with later runs.
  for (const auto& m : history) EXPECT_EQ(m.Content.find(u"Stop repeating"), std::u16string::npos);
}

TEST_P(AgentFixture, UndoAndRedoAreNeverDuplicatesAndReopenWhatTheyTookBack) {
  // Edit, undo, the same edit, undo: every call runs, so neither edit is left. A read repeated
  // with nothing undone between stays a duplicate. Undo reads no argument: one the model adds
  // anyway changes nothing.
  Script({Calls({{"c1", "set_cells", "{\"a\":1}"},
                 {"c2", "undo", "{\"steps\":1}"},
                 {"c3", "set_cells", "{\"a\":1}"},
                 {"c4", "undo", "{}"},
                 {"c5", "redo", "{}"},
                 {"c6", "redo", "{}"},
                 {"c7", "get_cells", "{\"r\":1}"},
                 {"c8", "get_cells", "{\"r\":1}"}}),
          Final("done")});
  EXPECT_EQ(Agent->Run(u"go"), u"done");
  std::lock_guard guard(RanLock);
  // Seven of eight calls ran; c8 repeats c7 with no change between. c3 equals c1 but runs because
  // c2 took c1 back, and c6 runs directly after an identical c5 because redo is exempt from the
  // check.
  EXPECT_EQ(Ran, (std::vector<std::string>{"set_cells {\"a\":1}", "undo {\"steps\":1}", "set_cells {\"a\":1}",
                                           "undo {}", "redo {}", "redo {}", "get_cells {\"r\":1}"}));
}

TEST_P(AgentFixture, RefusedCallsAreNeverReportedAsApplied) {
  Needs = [](const TQuadrivonAIToolCall& ACall) { return ACall.Name == u"send"; };
  Script({Calls({{"c1", "send", "{\"to\":\"x\"}"}, {"c2", "write_cell", "{}"}}),
          Calls({{"c3", "send", "{\"to\":\"x\"}"}}), Final("gave up")});
  // No handler: a call that reaches outside the workbook is refused, the others run.
  EXPECT_EQ(Agent->Run(u"go"), u"gave up");
  auto history = Agent->GetHistory();
  // Request, two calls in one message, their two results, the repeated call, its result and the
  // answer.
  ASSERT_EQ(history.size(), 7u);
  EXPECT_EQ(history[2].Content, u"Error: tool rejected by host");
  EXPECT_EQ(history[3].Content, u"ok write_cell");
  // The repeated send must get the refusal again. The duplicate text would tell the model that the
  // call "was already applied", which is untrue for a call that did not run.
  EXPECT_EQ(history[5].Content, u"Error: tool rejected by host");
  EXPECT_EQ(RanCount(), 1u);
  for (const auto& r : ChatRequests()) EXPECT_EQ(r.Body.find("Stop repeating"), std::string::npos);

  // With a handler that says no, it is asked once per run; a new run asks again.
  int asked = 0;
  Agent->OnConfirmTool = [&asked](TObject*, const std::u16string& AName, const std::u16string&) {
    if (AName == u"send") ++asked;
    return AName != u"send";
  };
  Script({Calls({{"d1", "send", "{\"to\":\"x\"}"}}), Calls({{"d2", "send", "{\"to\":\"x\"}"}}), Final("no")});
  EXPECT_EQ(Agent->Run(u"again"), u"no");
  // d2 repeats d1 in a later round of the same run, so the first answer is reused and the user is
  // not asked twice.
  EXPECT_EQ(asked, 1);
  history = Agent->GetHistory();
  EXPECT_EQ(history[history.size() - 2].Content, u"Error: tool rejected by host");
  EXPECT_EQ(RanCount(), 1u);
}

TEST_P(AgentFixture, TruncatedEmptyReplyIsRetriedOncePerRun) {
  TReplySpec truncated;
  // No text and no calls, just the token-limit mark: the combination that triggers the retry.
  truncated.Truncated = true;
  Script({truncated, Calls({{"c1", "write_cell", "{}"}}), Final("ok")});
  EXPECT_EQ(Agent->Run(u"go"), u"ok");
  auto lines = Log.Snapshot();
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), "status 6 Model hit token limit before calling tools; retrying\u2026 ~ r0"),
      lines.end());
  auto requests = ChatRequests();
  // The truncated attempt, the retry carrying the reminder, and the round after the tool call. The
  // truncated reply itself leaves nothing in the history, hence four messages below.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_NE(requests[1].Body.find("Your previous response was truncated"), std::string::npos);
  EXPECT_EQ(Agent->GetHistory().size(), 4u);  // the reminder left with the run

  // The retry allowance starts afresh with each run, so this run gets one too. Its second
  // truncated reply ends it with the advice text.
  Script({truncated, truncated});
  EXPECT_EQ(Agent->Run(u"again"),
            u"The model ran out of tokens while thinking and did not call any tools. Try a smaller request, increase "
            u"Max Tokens in AI settings, or disable reasoning/thinking in your LLM server (e.g. "
            u"reasoning_effort=none for LM Studio).");
  EXPECT_EQ(Log.Snapshot().back(), "status 100 No response r1");
  EXPECT_EQ(Agent->GetHistory().size(), 5u);  // only the new request stays
}

TEST_P(AgentFixture, EmptyRepliesEndWithTheirStopTexts) {
  TReplySpec reasoning;
  reasoning.Reasoning = "hmm";
  Script({Final("")});
  EXPECT_EQ(Agent->Run(u"a"), u"The model returned an empty response with no tool calls.");
  if (Dialect() == aipOpenAICompatible) {
    Script({reasoning});
    EXPECT_EQ(Agent->Run(u"b"),
              u"The model produced reasoning but no tool calls or final reply. Disable thinking/reasoning in your LLM "
              u"server and try again.");
  }
  // Text without calls, run after run: one answer per run, nothing else kept.
  Script({Final("chat")});
  // One scripted reply serves all five runs, because the last reply of a sequence keeps being
  // sent.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Agent->Run(u"talk"), u"chat");
  // An empty reply is not stored, so run "a" leaves one message, its request; run "b" leaves one
  // more in the OpenAI dialect alone. The five talks add a request and an answer each: 1 + 1 + 10
  // = 12, or 1 + 10 = 11.
  EXPECT_EQ(Agent->GetHistory().size(), Dialect() == aipOpenAICompatible ? 12u : 11u);
}

TEST_P(AgentFixture, RoundLimitsOfFourAndZero) {
  MakeAgent(4);
  // The arguments differ in every round, so no call counts as a duplicate and all four rounds do
  // real work.
  Script({Calls({{"a", "write_cell", "{\"n\":1}"}}), Calls({{"b", "write_cell", "{\"n\":2}"}}),
          Calls({{"c", "write_cell", "{\"n\":3}"}}), Calls({{"d", "write_cell", "{\"n\":4}"}})});
  const std::u16string stopped = Agent->Run(u"go");
  EXPECT_EQ(stopped,
            u"Stopped: reached max tool rounds (4). The model used too many small tool calls instead of batching. "
            u"Partial work may already be applied (Undo available). Tip: ask again and say \"use create_report / "
            u"one set_cells for all data\".");
  EXPECT_EQ(Log.Snapshot().back(), "status 100 Max rounds reached r4");
  auto requests = ChatRequests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_NE(requests[0].Body.find("You have about 4 tool rounds left."), std::string::npos);
  EXPECT_EQ(requests[0].Body.find("LAST ROUND"), std::string::npos);
  EXPECT_NE(requests[3].Body.find("LAST ROUND. Do not start new polish work."), std::string::npos);
  // Progress of round 4 of 4: base 72, span 22.
  const auto lines = Log.Snapshot();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "status 77 Thinking (round 4/4)\u2026 ~ r3"), lines.end());
  const auto history = Agent->GetHistory();
  // The request plus four rounds of a call and its result, 1 + 4 * 2. The stop text is returned to
  // the caller but not stored as an assistant message.
  EXPECT_EQ(history.size(), 9u);  // both reminders left with the run
  EXPECT_FALSE(HasCallWithoutResult(history));

  // A limit of zero behaves as one round, which is the first and the last at once, so the single
  // request carries both reminders. It is the fifth on this server, and the status still says r4
  // because Book was not replaced.
  MakeAgent(0);
  Server.RouteSequence(ChatPath(Dialect()), {JsonReply(ReplyBody(Dialect(), Final("one")))});
  EXPECT_EQ(Agent->Run(u"go"), u"one");
  requests = ChatRequests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_NE(requests[4].Body.find("You have about 1 tool rounds left."), std::string::npos);
  EXPECT_NE(requests[4].Body.find("LAST ROUND."), std::string::npos);
  EXPECT_EQ(Log.Snapshot().back(), "status 100 Done r4");
}

TEST(AgentProgress, Figures) {
  // The figures fit whole-number steps: base 5 + (Round - 1) * 90 / Rounds, span 90 / Rounds, a
  // quarter of the span for the model's reply and three quarters shared out by K of N tools. For
  // {1, 1, 5, 5}: 5 + 22 + 67 = 94. For {4, 4, 0, 1}: 72 + 22 / 4 = 77. Zero rounds count as one,
  // and K = 1000 of 1 stops at 99, leaving 100 to the statuses that end a run.
  struct Case {
    int32_t Rounds, Round, K, N, Expected;
  } cases[] = {
      {40, 1, 0, 1, 5}, {40, 1, 1, 1, 6}, {40, 1, 3, 3, 6}, {40, 2, 0, 1, 7}, {40, 40, 0, 1, 92},
      {1, 1, 0, 1, 27}, {1, 1, 5, 5, 94}, {4, 4, 0, 1, 77}, {0, 1, 1, 1, 94}, {1, 1, 1000, 1, 99},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TQuadrivonAIAgent::ProgressFigure(c.Rounds, c.Round, c.K, c.N), c.Expected)
        << c.Rounds << " " << c.Round << " " << c.K << " " << c.N;
  // The key for spotting duplicates leaves out the identifier, trims and lowercases the name, and
  // merely trims the arguments: the space after the colon stays, so spacing inside them makes a
  // different call.
  EXPECT_EQ(TQuadrivonAIAgent::ToolCallSignature({u"x", u"  Set_Cells ", u" {\"a\": 1} "}), u"set_cells|{\"a\": 1}");
}

TEST_P(AgentFixture, ExportResultsAreShownAsCodeBlocks) {
  Script({Calls({{"c1", "export_sheet_cpp", "{}"}, {"c2", "export_sheet_delphi", "{}"}}), Final("here")});
  Agent->Run(u"export");
  const auto lines = Log.Snapshot();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "message assistant ```cpp\r\nint x;\r\n```"), lines.end());
  // The failed export returned an error text, which must not be presented as source code.
  for (const auto& l : lines) EXPECT_EQ(l.find("```delphi"), std::string::npos);
}

TEST_P(AgentFixture, BlankPromptsAndMissingHost) {
  // With no host set, a blank prompt still returns quietly and logs nothing, so blankness is
  // tested before the host. A real prompt then reaches the host check and throws.
  Agent->SetHost(nullptr);
  EXPECT_EQ(Agent->Run(u"  \r\n"), u"");
  Agent->RunAsync(u" ");
  EXPECT_FALSE(Agent->Busy());
  EXPECT_TRUE(Log.Snapshot().empty());
  try {
    Agent->Run(u"go");
    ADD_FAILURE();
  } catch (const EQuadrivonAIError& E) {
    EXPECT_STREQ(E.what(), "Agent Host is not set");
  }
}

// Cancel at the four places a run looks for it; every time the next run's request must pair
// each call with its result, which the server checks.
TEST_P(AgentFixture, CancelAtRoundStart) {
  Script({Calls({{"c1", "write_cell", "{}"}}), Final("never")});
  // Cancels after the round's only call has been carried out, so the run first notices it when
  // round 2 is about to begin; the single recorded request shows that the second reply was not
  // asked for.
  Agent->OnToolCall = [this](TObject*, TQuadrivonAIToolCall&, const std::u16string&) { Agent->Cancel(); };
  EXPECT_EQ(Agent->Run(u"go"), u"Cancelled");
  EXPECT_EQ(ChatRequests().size(), 1u);
  Agent->OnToolCall = nullptr;
  EXPECT_EQ(Log.Snapshot().back(), "status 0 Cancelled r1");
  ExpectNextRunAccepted();
}

TEST_P(AgentFixture, CancelAfterReply) {
  // A separate client that does the real exchange inside the Chat service below, so the test can
  // cancel after the reply has arrived and before the agent looks at it.
  TQuadrivonAIClient side(AgentConfig(Server, Dialect()));
  TQuadrivonAIAgentServices s = TQuadrivonAIAgentServices::Standard();
  s.ExecuteTool = [](IQuadrivonAIHost*, const TQuadrivonAIToolCall&) { return std::u16string(u"ok"); };
  s.ContextPacket = [](IQuadrivonAIHost*) { return std::u16string(u"CTX"); };
  s.ToolDefinitions = [] { return std::vector<TQuadrivonAIToolDef>{{u"write_cell", u"w", u"{}"}}; };
  bool cancelNow = true;
  s.Chat = [&](const std::vector<TQuadrivonAIMessage>& AMessages, const std::vector<TQuadrivonAIToolDef>& ATools) {
    auto reply = side.Chat(AMessages, ATools);
    if (cancelNow) Agent->Cancel();
    return reply;
  };
  Agent->SetServices(s);
  Script({Calls({{"c1", "write_cell", "{}"}})});
  EXPECT_EQ(Agent->Run(u"go"), u"Cancelled");
  EXPECT_EQ(Agent->GetHistory().size(), 1u);  // the reply that came after the cancel is not kept
  // The follow-up run goes through the same Chat service, so it would cancel itself if this stayed
  // true.
  cancelNow = false;
  ExpectNextRunAccepted();
}

TEST_P(AgentFixture, CancelBetweenToolCallsAnswersTheRest) {
  // Only c1 runs before the cancel is seen. c2 and c3 are answered with "Cancelled" instead of
  // being left open, giving the request, the calls and three results.
  Script({Calls({{"c1", "write_cell", "{\"n\":1}"}, {"c2", "write_cell", "{\"n\":2}"}, {"c3", "send", "{}"}})});
  Agent->OnToolCall = [this](TObject*, TQuadrivonAIToolCall&, const std::u16string&) { Agent->Cancel(); };
  EXPECT_EQ(Agent->Run(u"go"), u"Cancelled");
  Agent->OnToolCall = nullptr;
  EXPECT_EQ(RanCount(), 1u);
  const auto history = Agent->GetHistory();
  ASSERT_EQ(history.size(), 5u);
  EXPECT_EQ(history[3].Content, u"Cancelled");
  EXPECT_EQ(history[4].ToolCallId, u"c3");
  EXPECT_EQ(history[4].Content, u"Cancelled");
  ExpectNextRunAccepted();
}

TEST_P(AgentFixture, CancelDuringTheTransfer) {
  TScriptedReply stall;
  stall.Stall = true;
  Server.Route(ChatPath(Dialect()), stall);
  // Run blocks this thread, so the cancel has to come from another. Waiting for the server to
  // count a request makes sure it lands during the transfer and not before the run starts.
  std::thread canceller([this] {
    while (Server.RequestCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Agent->Cancel();
  });
  try {
    Agent->Run(u"go");
    ADD_FAILURE() << "no error";
  } catch (const EQuadrivonAIError& E) {
    // A cancel that breaks off the transfer surfaces as an exception, unlike the other cancel
    // tests, where Run returns "Cancelled".
    EXPECT_STREQ(E.what(), "AI request cancelled");
  }
  canceller.join();
  EXPECT_FALSE(Agent->Busy());
  ExpectNextRunAccepted();
}

TEST_P(AgentFixture, AsyncErrorsReachOnFinishedAndASecondRunIsRefused) {
  TScriptedReply fail = JsonReply("{\"error\":\"boom\"}", 500);
  fail.DelayMs = 200;
  Server.Route(ChatPath(Dialect()), fail);
  Agent->RunAsync(u"go");
  // The run cannot end during the checks below: it hands its first status to the main thread, and
  // this thread does not pump until PumpUntil.
  EXPECT_TRUE(Agent->Busy());
  // Returns the text of the agent's error, or "(none)" when the action was accepted, so each
  // refusal can be compared in one line.
  const auto refused = [](const std::function<void()>& AAction) {
    try {
      AAction();
    } catch (const EQuadrivonAIError& E) {
      return std::string(E.what());
    }
    return std::string("(none)");
  };
  EXPECT_EQ(refused([this] { Agent->RunAsync(u"second"); }), "Agent is already running");
  // An idle agent returns an empty text for a blank prompt, so this refusal shows that the busy
  // check comes first.
  EXPECT_EQ(refused([this] { Agent->Run(u"  "); }), "Agent is already running");
  EXPECT_EQ(refused([this] { Agent->ClearHistory(); }), "Agent is already running");
  EXPECT_EQ(refused([this] { Agent->UpdateConfig(TQuadrivonAIConfig::Default()); }), "Agent is already running");
  EXPECT_EQ(refused([this] { Agent->ListModels(); }), "Agent is already running");
  (void)Agent->GetHistory();  // a copy under the lock, any time
  ASSERT_TRUE(PumpUntil([this] { return Log.Finished.load(); }));
  EXPECT_EQ(Log.FinalText, "");
  EXPECT_EQ(Log.Error, "LLM HTTP 500: {\"error\":\"boom\"}");
  EXPECT_FALSE(Agent->Busy());
  // Idle again: the history keeps the unanswered request and can be cleared.
  EXPECT_EQ(Agent->GetHistory().size(), 1u);
  Agent->ClearHistory();
  EXPECT_TRUE(Agent->GetHistory().empty());
}

TEST_P(AgentFixture, DestroyDuringAStalledRequestReturnsPromptly) {
  TScriptedReply stall;
  stall.Stall = true;
  Server.Route(ChatPath(Dialect()), stall);
  Agent->RunAsync(u"go");
  // Waits for the request to arrive, so that destruction meets a transfer in progress and not a
  // run still reporting its first status.
  ASSERT_TRUE(PumpUntil([this] { return Server.RequestCount() > 0; }));
  const auto start = std::chrono::steady_clock::now();
  Agent.reset();
  // The stall never ends: the bound tells a prompt return from a wait for it, on a machine ten
  // times slower than a quiet one.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 20.0);
  EXPECT_FALSE(Log.Finished.load());  // no application work once destruction has begun
}

TEST_P(AgentFixture, PendingHandOversDoNoHostWorkAfterDestructionBegins) {
  Script({Calls({{"c1", "write_cell", "{}"}}), Final("never")});
  std::atomic<bool> contextAsked{false};
  TQuadrivonAIAgentServices s;
  s.ContextPacket = [&contextAsked](IQuadrivonAIHost*) {
    contextAsked = true;
    return std::u16string(u"CTX");
  };
  s.ExecuteTool = [this](IQuadrivonAIHost*, const TQuadrivonAIToolCall&) {
    Ran.push_back("x");
    return std::u16string(u"ok");
  };
  s.ToolDefinitions = [] { return std::vector<TQuadrivonAIToolDef>{}; };
  Agent->SetServices(s);
  Agent->RunAsync(u"go");
  // The worker now waits for the main thread to report the first status.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Sleeps without pumping on purpose: pumping would carry out the hand-over, and none would be
  // pending when the agent is destroyed.
  while (Platform::PendingSynchronizeCount() == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_GT(Platform::PendingSynchronizeCount(), 0u);
  // The worker is waiting for this very thread, so simply waiting for the worker here would block
  // both. Destruction has to release it with the queued work left undone, as the checks below
  // confirm.
  Agent.reset();
  EXPECT_FALSE(contextAsked.load());
  EXPECT_TRUE(Ran.empty());
  EXPECT_TRUE(Log.Snapshot().empty());
  EXPECT_EQ(Book.Host.RepaintCount(), 0);
}

// ---- bad input ----

TEST_P(AgentFixture, ThousandsOfCallsInOneReply) {
  std::vector<TCallSpec> calls;
  for (int i = 0; i < 3000; ++i)
    calls.push_back({"k" + std::to_string(i), "write_cell", "{\"n\":" + std::to_string(i) + "}"});
  Script({Calls(calls), Final("done")});
  EXPECT_EQ(Agent->Run(u"go"), u"done");
  EXPECT_EQ(RanCount(), static_cast<std::size_t>(TQuadrivonAIAgent::MaxToolCallsPerReply));
  const auto history = Agent->GetHistory();
  // Calls beyond the limit are not run but still get a result each: 1 request + 1 message with the
  // calls + 3000 results + 1 answer. Results start at index 2, so index 2501 answers k2499, far
  // past the hundredth call.
  ASSERT_EQ(history.size(), 3003u);
  EXPECT_TRUE(history[2501].Content.starts_with(u"Error: not run: one reply may ask for at most 100 tool calls"));
  EXPECT_FALSE(HasCallWithoutResult(history));
  ExpectNextRunAccepted();
}

TEST_P(AgentFixture, AModelRepeatingOneCallForever) {
  // A fixed route instead of a sequence: every request gets the same call with the same
  // identifier, so the run can end only at the round limit. The first call runs and the other 39
  // are skipped.
  Server.Route(ChatPath(Dialect()), JsonReply(ReplyBody(Dialect(), Calls({{"same", "write_cell", "{\"a\":1}"}}))));
  const std::u16string text = Agent->Run(u"go");
  EXPECT_TRUE(text.starts_with(u"Stopped: reached max tool rounds (40)."));
  EXPECT_EQ(RanCount(), 1u);
  const auto history = Agent->GetHistory();
  EXPECT_EQ(history.size(), 81u);  // 40 rounds of a call and its result; no reminder stays
  EXPECT_FALSE(HasCallWithoutResult(history));
  // The repeated identifier was replaced, so each call keeps its own.
  std::set<std::u16string> ids;
  for (const auto& m : history)
    for (const auto& c : m.ToolCalls) EXPECT_TRUE(ids.insert(c.Id).second);
  ExpectNextRunAccepted();
}

TEST_P(AgentFixture, DuplicatedAndMissingCallIds) {
  // The empty identifier and the repeated ones are replaced, including the "x" that comes back in
  // the next reply, so four calls end with four distinct identifiers and one of them is still "x".
  // The differing n keeps them from being skipped as duplicates.
  Script({Calls({{"", "write_cell", "{\"n\":1}"}, {"x", "write_cell", "{\"n\":2}"}, {"x", "write_cell", "{\"n\":3}"}}),
          Calls({{"x", "write_cell", "{\"n\":4}"}}), Final("done")});
  EXPECT_EQ(Agent->Run(u"go"), u"done");
  EXPECT_EQ(RanCount(), 4u);
  const auto history = Agent->GetHistory();
  std::set<std::u16string> ids;
  for (const auto& m : history)
    for (const auto& c : m.ToolCalls) {
      EXPECT_FALSE(c.Id.empty());
      EXPECT_TRUE(ids.insert(c.Id).second) << U8(c.Id);
    }
  EXPECT_EQ(ids.size(), 4u);
  EXPECT_TRUE(ids.contains(u"x"));
  EXPECT_FALSE(HasCallWithoutResult(history));
  ExpectNextRunAccepted();
}

TEST_P(AgentFixture, OldestWholeTurnsLeaveWhenTheHistoryOutgrowsTheBudget) {
  const std::string bulky(3000, 'b');
  for (int run = 0; run < 6; ++run) {
    Script({Calls({{"c", "write_cell", "{\"v\":\"" + bulky + "\",\"run\":" + std::to_string(run) + "}"}}),
            Final("ok " + std::to_string(run))});
    Agent->SetContextBudgetTokens(4000);
    EXPECT_EQ(Agent->Run(u"run " + Utf8ToUtf16(std::to_string(run))), Utf8ToUtf16("ok " + std::to_string(run)));
    const auto history = Agent->GetHistory();
    EXPECT_FALSE(HasCallWithoutResult(history));
    EXPECT_EQ(history.front().Role, airUser);  // a turn starts with its request
    // A turn here is four messages: request, call, result, answer. Six runs would make 24, so at
    // most three whole turns may remain.
    EXPECT_LE(history.size(), 12u);
  }
  const auto history = Agent->GetHistory();
  EXPECT_TRUE(history.back().Content == u"ok 5");
  EXPECT_EQ(history.front().Content.find(u"run 0"), std::u16string::npos);
  // Every request the server saw paired its calls.
  for (const auto& r : ChatRequests()) EXPECT_EQ(PairingFault(Dialect(), r.Body), "");
}

TEST_P(AgentFixture, PictureDownloadRunsOnTheWorkerAfterConsent) {
  std::atomic<bool> downloadedOnMain{false};
  std::atomic<int> downloads{0};
  TQuadrivonAIAgentServices s;
  s.ToolDefinitions = [] { return std::vector<TQuadrivonAIToolDef>{{u"insert_picture", u"p", u"{}"}}; };
  s.ContextPacket = [](IQuadrivonAIHost*) { return std::u16string(u"CTX"); };
  // Every call needs consent here, so the answer in allow decides whether a download may begin.
  s.NeedsConfirmation = [](const TQuadrivonAIToolCall&) { return true; };
  s.ExecuteTool = [this](IQuadrivonAIHost*, const TQuadrivonAIToolCall& ACall) {
    Ran.push_back(U8(ACall.ArgumentsJson));
    return std::u16string(u"Inserted");
  };
  s.DownloadPicture = [&](std::u16string_view AUrl, const TWorkbook*, const std::atomic<bool>*) {
    if (Platform::IsMainThread()) downloadedOnMain = true;
    ++downloads;
    TQuadrivonAIPictureDownload d;
    if (AUrl == u"http://pictures.example/bad.png") {
      d.Error = u"Error: HTTP 404 fetching image";
      return d;
    }
    d.Bytes = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 1, 2};
    d.ContentType = u"image/png";
    return d;
  };
  Agent->SetServices(s);
  bool allow = false;
  // Captures allow by reference, so changing the variable changes the answer for the second run.
  Agent->OnConfirmTool = [&allow](TObject*, const std::u16string&, const std::u16string&) { return allow; };
  Script({Calls({{"p1", "insert_picture", R"({"url":"http://pictures.example/a.png","anchor":"B2"})"}}), Final("no")});
  RunAsyncToEnd(u"picture");
  EXPECT_EQ(downloads.load(), 0);  // refused: nothing fetched

  allow = true;
  // p2 names its source with odd case and spaces and gives the address in data, yet counts as a
  // web picture. p3 fails to download and so does not reach the tool. p4 is a file, which needs no
  // download and is passed on. That makes two downloads and two executed calls.
  Script({Calls({{"p2", "insert_picture", R"({"source":" URL ","data":"http://pictures.example/a.png","anchor":"B2"})"},
                 {"p3", "insert_picture", R"({"url":"http://pictures.example/bad.png"})"},
                 {"p4", "insert_picture", R"({"source":"file","data":"/tmp/x.png"})"}}),
          Final("yes")});
  RunAsyncToEnd(u"picture");
  EXPECT_EQ(downloads.load(), 2);
  EXPECT_FALSE(downloadedOnMain.load());
  ASSERT_EQ(Ran.size(), 2u);
  const auto args = nlohmann::json::parse(Ran[0]);
  // After the download the arguments are rewritten: the picture travels inside them as a data URI
  // and the source becomes "data", while the anchor is kept. The tool can then insert it without
  // fetching anything on the main thread.
  EXPECT_EQ(args["source"], "data");
  EXPECT_EQ(args["anchor"], "B2");
  EXPECT_EQ(args["data"].get<std::string>().rfind("data:image/png;base64,", 0), 0u);
  EXPECT_EQ(nlohmann::json::parse(Ran[1])["source"], "file");
  const auto history = Agent->GetHistory();
  // Counting back from the end: the answer, p4, then p3, whose download error became its result.
  EXPECT_EQ(history[history.size() - 3].Content, u"Error: HTTP 404 fetching image");
}

TEST_P(AgentFixture, WithinOneRunTheOldestRoundsLeaveButTheRequestStays) {
  const std::string bulky(3000, 'b');
  std::vector<TReplySpec> script;
  for (int round = 0; round < 8; ++round)
    script.push_back(Calls({{"c" + std::to_string(round), "write_cell",
                             "{\"v\":\"" + bulky + "\",\"round\":" + std::to_string(round) + "}"}}));
  script.push_back(Final("filled"));
  Script(script);
  // Eight rounds of about 3000 bytes would pass 24000, so the 12000-byte bound below can hold only
  // if old rounds are dropped during the run itself.
  Agent->SetContextBudgetTokens(3000);
  EXPECT_EQ(Agent->Run(u"fill"), u"filled");
  EXPECT_EQ(RanCount(), 8u);
  for (const auto& r : ChatRequests()) {
    EXPECT_EQ(PairingFault(Dialect(), r.Body), "");
    EXPECT_NE(r.Body.find("User request:"), std::string::npos);  // the run's own request is never dropped
    EXPECT_LT(r.Body.size(), 12000u);
  }
  const auto history = Agent->GetHistory();
  EXPECT_FALSE(HasCallWithoutResult(history));
  EXPECT_EQ(history.front().Content, u"CTX\r\n\r\nUser request:\r\nfill");
  // With nothing dropped there would be 18 messages: the request, eight calls with their results
  // and the answer. All eight calls still ran; only their record was shortened.
  EXPECT_LT(history.size(), 8u);
}

}  // namespace AIAgentTestFile
