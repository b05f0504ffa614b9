// The agent loop's own work per round, with the chat service and the tools replaced by scripted
// answers: building the request from a 200-message history, the bookkeeping of the reply's
// tool call, events and the redraw hand-over. Target: under 1 ms per round, on the caller's
// thread and on a worker whose host work goes through the main thread.

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

#include "Quadrivon.AI.Agent.hpp"
#include "Quadrivon.AI.WorkbookHost.hpp"
#include "Quadrivon.Platform.Thread.hpp"
#include "Quadrivon.Workbook.hpp"

using namespace Quadrivon;

namespace {

// 87 definitions of about the real table's size.
std::vector<TQuadrivonAIToolDef> ToolTable() {
  std::vector<TQuadrivonAIToolDef> tools;
  for (int i = 0; i < 87; ++i)
    tools.push_back(
        {u"tool_" + IntToText(i), std::u16string(160, u'd'),
         u"{\"type\":\"object\",\"properties\":{\"range\":{\"type\":\"string\"},\"value\":{\"type\":\"string\"}}}"});
  return tools;
}

TQuadrivonAIChatResponse CallReply(int64_t ASerial) {
  TQuadrivonAIChatResponse r;
  r.FinishReason = u"tool_calls";
  r.ToolCalls.push_back(
      {u"call_" + IntToText(ASerial), u"tool_1",
       u"{\"range\":\"A" + IntToText(ASerial % 1000 + 1) + u"\",\"value\":\"" + std::u16string(120, u'v') + u"\"}"});
  return r;
}

TQuadrivonAIChatResponse FinalReply() {
  TQuadrivonAIChatResponse r;
  r.Content = u"Done: the table is filled.";
  r.FinishReason = u"stop";
  return r;
}

struct TAgentBench {
  TWorkbook Book;
  std::shared_ptr<TWorkbookAIHost> Host = std::make_shared<TWorkbookAIHost>(&Book);
  TQuadrivonAIAgent Agent;
  int64_t Serial = 0;
  int32_t CallsLeft = 0;  // tool-call replies before the final one

  TAgentBench() {
    Platform::SetMainThread();
    TQuadrivonAIConfig config = TQuadrivonAIConfig::Default();
    config.MaxToolRounds = 400;
    Agent.UpdateConfig(config);
    Agent.SetHost(Host);
    Agent.SetContextBudgetTokens(0);
    TQuadrivonAIAgentServices s;
    s.ToolDefinitions = [] { return ToolTable(); };
    s.ExecuteTool = [](IQuadrivonAIHost*, const TQuadrivonAIToolCall&) { return std::u16string(u"Wrote 1 cell(s)"); };
    s.NeedsConfirmation = [](const TQuadrivonAIToolCall&) { return false; };
    s.ContextPacket = [](IQuadrivonAIHost*) { return std::u16string(2000, u'c'); };
    s.SystemPrompt = [] { return std::u16string(6000, u's'); };
    s.Chat = [this](const std::vector<TQuadrivonAIMessage>&, const std::vector<TQuadrivonAIToolDef>&) {
      if (CallsLeft-- > 0) return CallReply(++Serial);
      return FinalReply();
    };
    Agent.SetServices(s);
    Agent.OnStatus = [](TObject*, int32_t, const std::u16string&, bool) {};
    Agent.OnToolCall = [](TObject*, TQuadrivonAIToolCall&, const std::u16string&) {};
  }

  // A history of 200 messages: one request, 99 rounds of a call and its result, the answer.
  void Seed() {
    Agent.ClearHistory();
    CallsLeft = 99;
    Agent.Run(u"seed");
  }
};

void BM_AIAgent_RoundOverhead200(benchmark::State& AState) {
  TAgentBench bench;
  int64_t rounds = 0;
  for (auto _ : AState) {
    AState.PauseTiming();
    bench.Seed();
    bench.CallsLeft = 1;
    AState.ResumeTiming();
    bench.Agent.Run(u"next");
    rounds += 2;
  }
  AState.counters["per_round"] =
      benchmark::Counter(double(rounds), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AIAgent_RoundOverhead200)->Unit(benchmark::kMicrosecond);

void BM_AIAgent_RoundOverhead200Async(benchmark::State& AState) {
  TAgentBench bench;
  std::atomic<bool> finished{false};
  bench.Agent.OnFinished = [&finished](TObject*, const std::u16string&, const std::u16string&) { finished = true; };
  int64_t rounds = 0;
  for (auto _ : AState) {
    AState.PauseTiming();
    bench.Seed();
    bench.CallsLeft = 1;
    finished = false;
    AState.ResumeTiming();
    bench.Agent.RunAsync(u"next");
    while (!finished.load()) Platform::CheckSynchronize(1);
    rounds += 2;
  }
  AState.counters["per_round"] =
      benchmark::Counter(double(rounds), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AIAgent_RoundOverhead200Async)->Unit(benchmark::kMicrosecond);

}  // namespace
