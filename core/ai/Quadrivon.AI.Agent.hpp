#pragma once
// TQuadrivonAIAgent: the object an application talks to. It keeps the conversation, owns one
// chat client, holds the host through which tools reach a spreadsheet, and runs one request at
// a time: it describes the workbook, sends the conversation and the tool table round after
// round, runs the tool calls of each reply through the host and reports progress, messages,
// tool activity and the end of a run through six events.
//
// Threads. Run works on the caller's thread, RunAsync on a worker of its own (joined, never
// detached). The HTTP exchanges and the history stay on the run's thread; everything that
// touches the host or the application (the context, every tool call, the redraw, every event)
// is handed to the main thread with Platform::Synchronize; OnFinished alone is queued. Once the
// agent's destruction has begun, hand-overs that are still pending do no host work and fire no
// event. A picture that a tool asks to be downloaded is fetched on the run's thread, after the
// user allowed it, never on the main thread.
//
// Rules kept beyond the plain loop:
// - the busy flag is taken by compare-and-exchange; ClearHistory, UpdateConfig, SetServices and
//   the model-list calls raise "Agent is already running" while a run is busy; GetHistory
//   copies under a lock and may be called at any time;
// - every tool call of a reply gets exactly one result, also when the run is cancelled between
//   calls ("Cancelled") and when a reply holds more calls than one round runs; calls without an
//   identifier or with one used before get a fresh identifier, so the next request is valid in
//   both dialects;
// - a call that needs the user's confirmation (QuadrivonAIToolNeedsConfirmation) is refused
//   without an OnConfirmTool handler; a refused or failed call is never reported as applied:
//   its repeat in the same run gets the first result again;
// - the reminders that a run adds for itself (rounds left, last round, truncation retry, stop
//   repeating) leave the history when the run ends;
// - when the request would outgrow the context budget, the oldest whole turns leave the
//   history first (a call never without its result).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Quadrivon.AI.Actions.hpp"
#include "Quadrivon.AI.Client.hpp"
#include "Quadrivon.AI.Host.hpp"
#include "Quadrivon.AI.Types.hpp"

namespace Quadrivon {

// What the loop uses beside its own bookkeeping. Standard() gives the assistant's tool table,
// dispatcher, confirmation rule, context packet, system prompt, the agent's own chat client
// (Chat left empty) and the workbook actions' picture download. Tests and benchmarks replace
// single members.
struct TQuadrivonAIAgentServices {
  std::function<std::vector<TQuadrivonAIToolDef>()> ToolDefinitions;
  // Main thread.
  std::function<std::u16string(IQuadrivonAIHost*, const TQuadrivonAIToolCall&)> ExecuteTool;
  std::function<bool(const TQuadrivonAIToolCall&)> NeedsConfirmation;
  // Main thread.
  std::function<std::u16string(IQuadrivonAIHost*)> ContextPacket;
  std::function<std::u16string()> SystemPrompt;
  // Empty: the agent's chat client.
  std::function<TQuadrivonAIChatResponse(const std::vector<TQuadrivonAIMessage>&,
                                         const std::vector<TQuadrivonAIToolDef>&)>
      Chat;
  // Run's thread; must not touch the workbook beyond reading its address rules.
  std::function<TQuadrivonAIPictureDownload(std::u16string_view AUrl, const TWorkbook* AWorkbook,
                                            const std::atomic<bool>* ACancel)>
      DownloadPicture;

  static TQuadrivonAIAgentServices Standard();
};

class TQuadrivonAIAgent : public TObject {
 public:
  // Most tool calls of one reply that a round runs; the rest are answered with an error.
  static constexpr int32_t MaxToolCallsPerReply = 100;
  // Default context budget in estimated tokens (the client's estimate of the request).
  static constexpr int32_t DefaultContextBudgetTokens = 120000;

  TQuadrivonAIAgent();
  explicit TQuadrivonAIAgent(const TQuadrivonAIConfig& AConfig);
  // Cancels a run, waits until it has ended (pumping hand-overs on the main thread) and frees
  // the client.
  ~TQuadrivonAIAgent() override;
  TQuadrivonAIAgent(const TQuadrivonAIAgent&) = delete;
  TQuadrivonAIAgent& operator=(const TQuadrivonAIAgent&) = delete;

  void UpdateConfig(const TQuadrivonAIConfig& AConfig);
  TQuadrivonAIConfig Config() const;

  std::shared_ptr<IQuadrivonAIHost> Host() const;
  void SetHost(std::shared_ptr<IQuadrivonAIHost> AHost);
  bool Busy() const noexcept { return FBusy.load(); }

  void ClearHistory();
  std::vector<TQuadrivonAIMessage> GetHistory() const;
  void Cancel() noexcept;

  std::vector<std::u16string> ListModels();
  std::vector<TQuadrivonAIModelInfo> ListModelInfos();
  int32_t ActiveModelContextLength();

  // Runs one request on the calling thread and returns the final text.
  std::u16string Run(const std::u16string& AUserPrompt);
  // Starts one request on a worker and returns at once; OnFinished reports the end.
  void RunAsync(const std::u16string& AUserPrompt);

  void SetServices(TQuadrivonAIAgentServices AServices);
  // Estimated tokens of system prompt, history and tool table (0 or less: no limit).
  void SetContextBudgetTokens(int32_t ATokens) noexcept { FContextBudget.store(ATokens); }
  int32_t ContextBudgetTokens() const noexcept { return FContextBudget.load(); }

  // The percentage reported for call AK of AN in round ARound of ARounds (ARounds at least 1).
  static int32_t ProgressFigure(int32_t ARounds, int32_t ARound, int32_t AK, int32_t AN) noexcept;
  // Name trimmed and lower-cased, "|", arguments trimmed.
  static std::u16string ToolCallSignature(const TQuadrivonAIToolCall& ACall);

  TQuadrivonAIStatusEvent OnStatus;
  TQuadrivonAIMessageEvent OnMessage;
  TQuadrivonAIToolStartEvent OnToolStart;
  TQuadrivonAIToolCallEvent OnToolCall;
  TQuadrivonAIConfirmToolEvent OnConfirmTool;
  TQuadrivonAIFinishedEvent OnFinished;

 private:
  enum THistoryKind : uint8_t { hkTurnStart, hkReminder, hkOther };
  struct THistoryEntry {
    TQuadrivonAIMessage Message;
    THistoryKind Kind = hkOther;
  };
  struct TRunState;

  TQuadrivonAIConfig FConfig;
  std::unique_ptr<TQuadrivonAIClient> FClient;
  std::shared_ptr<IQuadrivonAIHost> FHost;
  TQuadrivonAIAgentServices FServices;
  std::vector<THistoryEntry> FHistory;
  mutable std::mutex FLock;  // FHistory, FHost, FConfig
  std::atomic<bool> FBusy{false};
  std::atomic<bool> FCancel{false};
  std::atomic<bool> FDestroying{false};
  std::atomic<int32_t> FContextBudget{DefaultContextBudgetTokens};
  std::thread FWorker;

  // Takes the busy flag for an idle-time operation; raises when a run holds it.
  void AcquireIdle();
  void StartRun(const std::u16string& AUserPrompt, std::shared_ptr<IQuadrivonAIHost>& AHost);
  bool SyncInvoke(const std::function<void()>& AWork);
  void WaitAsyncIdle();

  std::u16string ExecuteRun(const std::u16string& AUserPrompt, const std::shared_ptr<IQuadrivonAIHost>& AHost);
  void RunRound(TRunState& AState, int32_t ARound);
  void HandleToolCalls(TRunState& AState, const TQuadrivonAIChatResponse& AReply, int32_t ARound);
  std::u16string HandleOneCall(TRunState& AState, TQuadrivonAIToolCall& ACall, int32_t APercent,
                               const std::u16string& AStatus);
  std::vector<TQuadrivonAIToolCall> WithUniqueIds(TRunState& AState, std::vector<TQuadrivonAIToolCall> ACalls);
  void FitContextBudget(const TRunState& AState);
  void EndRun();

  void Append(const TQuadrivonAIMessage& AMessage, THistoryKind AKind = hkOther);
  std::vector<TQuadrivonAIMessage> RequestMessages(const std::u16string& ASystemPrompt) const;

  void DoStatus(int32_t APercent, const std::u16string& AStatus, bool AIndeterminate);
  void DoMessage(TQuadrivonAIRole ARole, const std::u16string& AText);
  void DoToolStart(const TQuadrivonAIToolCall& ACall);
  bool ConfirmTool(const TQuadrivonAIToolCall& ACall, bool ANeedsConfirmation);
  void DoToolCall(const TQuadrivonAIToolCall& ACall, const std::u16string& AResult);
};

}  // namespace Quadrivon
