/*
 * Runs a chat loop in which a language model edits a workbook through tools. Run works on the
 * caller's thread and RunAsync on a worker; both go through StartRun, which takes the busy flag,
 * and then ExecuteRun, which calls RunRound until there is a final answer, a cancel or no rounds
 * left. Each round trims the history, sends it, and either keeps the text reply or passes the tool
 * calls one by one to HandleOneCall. Tool execution and events are handed to the main thread by
 * SyncInvoke, while a picture download stays on the run's thread. FLock guards the history,
 * configuration, services and host, and TRunState holds what belongs to one run.
 */
#include "Quadrivon.AI.Agent.hpp"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <unordered_set>

#include "Quadrivon.AI.Context.hpp"
#include "Quadrivon.AI.Tools.hpp"
#include "Quadrivon.Platform.Thread.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon {

namespace {

using TJson = nlohmann::ordered_json;

constexpr char16_t CancelledText[] = u"Cancelled";
constexpr char16_t RejectedText[] = u"Error: tool rejected by host";
constexpr char16_t AlreadyRunningText[] = u"Agent is already running";

// Replaces the first "%s" or "%d" of AFormat by AValue.
std::u16string Fill(std::u16string_view AFormat, std::u16string_view AValue) {
  // Only one placeholder is replaced, whichever of the two stands first, and the inserted value is
  // not searched again. "about %d tool rounds" with "4" becomes "about 4 tool rounds"; a format
  // without a placeholder comes back unchanged.
  std::u16string out(AFormat);
  std::size_t at = out.find(u"%s");
  const std::size_t atD = out.find(u"%d");
  if (at == std::u16string::npos || (atD != std::u16string::npos && atD < at)) at = atD;
  if (at != std::u16string::npos) out.replace(at, 2, AValue);
  return out;
}

// The "Error:" prefix is how the agent tells a failed or refused call from an applied one.
// RejectedText carries it, CancelledText does not.
bool StartsWithError(std::u16string_view AText) { return StartsWithAscii(AText, u"Error:"); }

std::u16string FencedBlock(std::u16string_view ALanguage, std::u16string_view AText) {
  return u"```" + std::u16string(ALanguage) + u"\r\n" + std::u16string(AText) + u"\r\n```";
}

// The picture address of an insert_picture call, read as the dispatcher reads its arguments;
// empty when the call takes its picture from elsewhere.
std::u16string PictureUrlOf(const TQuadrivonAIToolCall& ACall) {
  if (ACall.Name != u"insert_picture") return {};
  TJson args;
  std::u16string error, data;
  try {
    if (!QuadrivonAIParseToolArguments(ACall.ArgumentsJson, QuadrivonAIMaxPictureArgumentChars, args, error)) return {};
    // A picture given as data or as a file gives an empty string here, so the call runs in one
    // step without a download.
    return QuadrivonAIPictureOriginOf(QuadrivonAIPictureSource(args, data)) == apoWeb ? data : std::u16string();
  } catch (const std::exception&) {
    return {};  // the dispatcher refuses the arguments
  }
}

// The same call with the downloaded picture in place of its address.
TQuadrivonAIToolCall WithPictureData(const TQuadrivonAIToolCall& ACall, const TQuadrivonAIImagePart& APicture) {
  TJson args = TJson::parse(Utf16ToUtf8(ACall.ArgumentsJson), nullptr, false);
  // Every key that could name a picture goes first, so that the embedded data is the only picture
  // left in the arguments. Other arguments, such as a position, stay as the model sent them.
  for (const char* key : {"source", "data", "file_path", "url", "base64"}) args.erase(key);
  args["source"] = "data";
  args["data"] = Utf16ToUtf8(APicture.DataUrl());
  TQuadrivonAIToolCall call = ACall;
  call.ArgumentsJson = Utf8ToUtf16(args.dump());
  return call;
}

// Size estimate for the context budget, in UTF-16 units. The fixed 64 stands for the overhead of
// each message, so even an empty message costs something.
uint64_t MessageChars(const TQuadrivonAIMessage& AMessage) {
  uint64_t chars = AMessage.Content.size() + 64;
  for (const auto& c : AMessage.ToolCalls) chars += c.Id.size() + c.Name.size() + c.ArgumentsJson.size();
  return chars;
}

// Clears the busy flag on every way out of a scope, exceptions included. It does not take the flag
// itself: create it only after AcquireIdle or StartRun succeeded, or it would release a flag held
// by someone else.
class TIdleGuard {
 public:
  explicit TIdleGuard(std::atomic<bool>& AFlag) : FFlag(AFlag) {}
  ~TIdleGuard() { FFlag.store(false); }
  TIdleGuard(const TIdleGuard&) = delete;
  TIdleGuard& operator=(const TIdleGuard&) = delete;

 private:
  std::atomic<bool>& FFlag;
};

}  // namespace

// Chat is not set here; RunRound then falls back to the agent's own client.
TQuadrivonAIAgentServices TQuadrivonAIAgentServices::Standard() {
  TQuadrivonAIAgentServices s;
  s.ToolDefinitions = [] { return QuadrivonAIToolDefinitions(); };
  s.ExecuteTool = [](IQuadrivonAIHost* AHost, const TQuadrivonAIToolCall& ACall) {
    return QuadrivonAIExecuteTool(AHost, ACall);
  };
  s.NeedsConfirmation = [](const TQuadrivonAIToolCall& ACall) { return QuadrivonAIToolNeedsConfirmation(ACall); };
  s.ContextPacket = [](IQuadrivonAIHost* AHost) { return QuadrivonAIBuildContextPacket(AHost); };
  s.SystemPrompt = [] { return QuadrivonAISystemPrompt(); };
  s.DownloadPicture = [](std::u16string_view AUrl, const TWorkbook* AWorkbook, const std::atomic<bool>* ACancel) {
    return QuadrivonAIDownloadPicture(AUrl, AWorkbook, ACancel);
  };
  return s;
}

// What one run keeps besides the history.
struct TQuadrivonAIAgent::TRunState {
  std::shared_ptr<IQuadrivonAIHost> Host;
  const TWorkbook* Workbook = nullptr;
  TQuadrivonAIAgentServices Services;
  int32_t Rounds = 1;
  // Tokens kept free for the model's answer when the history is fitted to the budget, taken from
  // MaxTokens and never negative.
  int32_t ReplyReserve = 0;
  std::vector<TQuadrivonAIToolDef> Tools;
  // Size of all tool definitions, summed once because they go out with every request and count
  // against the budget each time.
  uint64_t ToolChars = 0;
  std::u16string SystemPrompt;
  std::unordered_map<std::u16string, std::u16string> Handled;  // signature -> first result
  // Call ids from the kept history and from this run; WithUniqueIds uses it to keep ids from
  // colliding.
  std::unordered_set<std::u16string> UsedIds;
  uint64_t NextId = 1;
  int32_t Retries = 0;
  // Name of the tool whose repeat was just skipped, or empty once a later call was handled
  // otherwise. HandleToolCalls reads it after the batch to decide on a reminder.
  std::u16string LastSkipped;
  bool Finished = false;
  std::u16string FinalText;
};

// ---- creation and idle-time operations ----

TQuadrivonAIAgent::TQuadrivonAIAgent() : TQuadrivonAIAgent(TQuadrivonAIConfig::Default()) {}

TQuadrivonAIAgent::TQuadrivonAIAgent(const TQuadrivonAIConfig& AConfig)
    : FConfig(AConfig),
      FClient(std::make_unique<TQuadrivonAIClient>(AConfig)),
      FServices(TQuadrivonAIAgentServices::Standard()) {}

// The order matters. FDestroying goes up first, so that SyncInvoke drops further work and StartRun
// refuses new runs; then the running request is cancelled, and only after the busy flag has fallen
// is a worker that is still joinable joined.
TQuadrivonAIAgent::~TQuadrivonAIAgent() {
  FDestroying.store(true);
  Cancel();
  WaitAsyncIdle();
  if (FWorker.joinable()) FWorker.join();
}

// Takes the busy flag in one atomic step, or throws at once instead of waiting. Of two threads
// that try together, exactly one gets it.
void TQuadrivonAIAgent::AcquireIdle() {
  bool idle = false;
  if (!FBusy.compare_exchange_strong(idle, true)) throw EQuadrivonAIError(AlreadyRunningText);
}

void TQuadrivonAIAgent::UpdateConfig(const TQuadrivonAIConfig& AConfig) {
  AcquireIdle();
  TIdleGuard guard(FBusy);
  // Declared after the guard, so it is released before the flag falls: whoever becomes the next
  // owner does not find the lock still held by this call.
  std::lock_guard lock(FLock);
  FConfig = AConfig;
  FClient->UpdateConfig(AConfig);
}

TQuadrivonAIConfig TQuadrivonAIAgent::Config() const {
  std::lock_guard lock(FLock);
  return FConfig;
}

std::shared_ptr<IQuadrivonAIHost> TQuadrivonAIAgent::Host() const {
  std::lock_guard lock(FLock);
  return FHost;
}

// Needs no idle agent, because a run works with the shared pointer it got at its start. A new host
// takes effect with the next run.
void TQuadrivonAIAgent::SetHost(std::shared_ptr<IQuadrivonAIHost> AHost) {
  std::lock_guard lock(FLock);
  FHost = std::move(AHost);
}

void TQuadrivonAIAgent::SetServices(TQuadrivonAIAgentServices AServices) {
  AcquireIdle();
  TIdleGuard guard(FBusy);
  // Callers may replace single services and leave the others empty; the gaps are filled here, so a
  // run can call these six without testing them. An empty Chat stays empty on purpose of the
  // fallback in RunRound.
  const TQuadrivonAIAgentServices standard = TQuadrivonAIAgentServices::Standard();
  if (!AServices.ToolDefinitions) AServices.ToolDefinitions = standard.ToolDefinitions;
  if (!AServices.ExecuteTool) AServices.ExecuteTool = standard.ExecuteTool;
  if (!AServices.NeedsConfirmation) AServices.NeedsConfirmation = standard.NeedsConfirmation;
  if (!AServices.ContextPacket) AServices.ContextPacket = standard.ContextPacket;
  if (!AServices.SystemPrompt) AServices.SystemPrompt = standard.SystemPrompt;
  if (!AServices.DownloadPicture) AServices.DownloadPicture = standard.DownloadPicture;
  std::lock_guard lock(FLock);
  FServices = std::move(AServices);
}

void TQuadrivonAIAgent::ClearHistory() {
  AcquireIdle();
  TIdleGuard guard(FBusy);
  std::lock_guard lock(FLock);
  FHistory.clear();
}

// Returns copies without their kind, so during a run the list can also hold the reminders that
// EndRun removes later.
std::vector<TQuadrivonAIMessage> TQuadrivonAIAgent::GetHistory() const {
  std::lock_guard lock(FLock);
  std::vector<TQuadrivonAIMessage> out;
  out.reserve(FHistory.size());
  for (const auto& e : FHistory) out.push_back(e.Message);
  return out;
}

// Sets two flags: FCancel is checked between rounds and between tool calls, and the client is told
// separately because a run may be inside a request at that moment.
void TQuadrivonAIAgent::Cancel() noexcept {
  FCancel.store(true);
  FClient->Cancel();
}

// The model queries take the busy flag too, so they cannot overlap a run on the same client;
// during a run they throw.
std::vector<std::u16string> TQuadrivonAIAgent::ListModels() {
  AcquireIdle();
  TIdleGuard guard(FBusy);
  return FClient->ListModels();
}

std::vector<TQuadrivonAIModelInfo> TQuadrivonAIAgent::ListModelInfos() {
  AcquireIdle();
  TIdleGuard guard(FBusy);
  return FClient->ListModelInfos();
}

int32_t TQuadrivonAIAgent::ActiveModelContextLength() {
  AcquireIdle();
  TIdleGuard guard(FBusy);
  return FClient->ActiveModelContextLength();
}

// ---- starting and ending runs ----

void TQuadrivonAIAgent::StartRun(const std::u16string& AUserPrompt, std::shared_ptr<IQuadrivonAIHost>& AHost) {
  if (FBusy.load()) throw EQuadrivonAIError(AlreadyRunningText);
  // A blank prompt is not an error: AHost stays null and the flag is not taken, which is how Run
  // and RunAsync know that there is nothing to do.
  if (TrimBlanks(AUserPrompt).empty()) return;
  AHost = Host();
  if (!AHost) throw EQuadrivonAIError("Agent Host is not set");
  if (FDestroying.load()) throw EQuadrivonAIError("Agent is being destroyed");
  // Taken after all other checks, so none of their exceptions leaves the agent busy. The load at
  // the top is only an early answer; this step settles a race between two starters.
  AcquireIdle();
  // Cleared only once the flag is owned. Clearing it earlier could wipe out a cancel meant for a
  // run still in progress.
  FCancel.store(false);
  FClient->ResetCancel();
}

std::u16string TQuadrivonAIAgent::Run(const std::u16string& AUserPrompt) {
  std::shared_ptr<IQuadrivonAIHost> host;
  StartRun(AUserPrompt, host);
  if (!host) return {};
  TIdleGuard guard(FBusy);
  return ExecuteRun(AUserPrompt, host);
}

void TQuadrivonAIAgent::RunAsync(const std::u16string& AUserPrompt) {
  std::shared_ptr<IQuadrivonAIHost> host;
  StartRun(AUserPrompt, host);
  if (!host) return;
  // The previous worker queued its completion step as its last act; it has ended or is ending.
  if (FWorker.joinable()) FWorker.join();
  try {
    // The prompt and the host are captured by value, as the caller's variables may be gone before
    // the worker ends. Exceptions are turned into text inside the thread, because one that escaped
    // would end the program.
    FWorker = std::thread([this, prompt = AUserPrompt, host = std::move(host)] {
      std::u16string finalText, error;
      try {
        finalText = ExecuteRun(prompt, host);
      } catch (const std::exception& E) {
        error = Utf8ToUtf16(E.what());
      } catch (...) {
        error = u"Unknown error";
      }
      // The busy flag stays up until this queued step has run, so the agent counts as busy even
      // after the worker's own work is over.
      Platform::Queue([this, finalText, error] {
        if (FWorker.joinable() && FWorker.get_id() != std::this_thread::get_id()) FWorker.join();
        const TQuadrivonAIFinishedEvent handler = FDestroying.load() ? nullptr : OnFinished;
        // Released before the handler is called, so that a finish handler can start the next run
        // straight away.
        FBusy.store(false);
        if (handler) handler(this, finalText, error);
      });
    });
  } catch (...) {
    // Without a thread no completion step will ever come, so the flag has to be released here.
    FBusy.store(false);
    throw;
  }
}

void TQuadrivonAIAgent::WaitAsyncIdle() {
  while (FBusy.load()) {
    // The completion step that clears the flag arrives through the main thread's queue. If the
    // main thread only slept here, it would wait for a step that it alone can run, so it processes
    // its queue in slices of 50 ms.
    if (Platform::IsMainThread()) Platform::CheckSynchronize(50);
    else std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Runs the work on the main thread, waits for it, and tells whether it ran. Calls may be nested:
// work that already runs on the main thread is executed directly.
bool TQuadrivonAIAgent::SyncInvoke(const std::function<void()>& AWork) {
  bool ran = false;
  const auto guarded = [&] {
    // Tested again because destruction may have begun while the work waited for its turn on the
    // main thread.
    if (FDestroying.load()) return;
    AWork();
    ran = true;
  };
  if (FDestroying.load()) return false;
  if (Platform::IsMainThread()) guarded();
  else Platform::Synchronize(guarded);
  return ran;
}

void TQuadrivonAIAgent::EndRun() {
  std::lock_guard lock(FLock);
  // Reminders steer only the run that added them. Left in the history, a "LAST ROUND" would also
  // reach the model in the next run.
  std::erase_if(FHistory, [](const THistoryEntry& E) { return E.Kind == hkReminder; });
}

// ---- events (main thread) ----

void TQuadrivonAIAgent::DoStatus(int32_t APercent, const std::u16string& AStatus, bool AIndeterminate) {
  const int32_t percent = std::clamp(APercent, 0, 100);
  SyncInvoke([&] {
    if (OnStatus) OnStatus(this, percent, AStatus, AIndeterminate);
  });
}

void TQuadrivonAIAgent::DoMessage(TQuadrivonAIRole ARole, const std::u16string& AText) {
  if (TrimBlanks(AText).empty()) return;
  SyncInvoke([&] {
    if (OnMessage) OnMessage(this, ARole, AText);
  });
}

void TQuadrivonAIAgent::DoToolStart(const TQuadrivonAIToolCall& ACall) {
  SyncInvoke([&] {
    if (!OnToolStart) return;
    // The handler gets a copy, so nothing it does to the call alters the one that is about to run.
    TQuadrivonAIToolCall call = ACall;
    OnToolStart(this, call);
  });
}

bool TQuadrivonAIAgent::ConfirmTool(const TQuadrivonAIToolCall& ACall, bool ANeedsConfirmation) {
  // Without a handler, a call that needs confirmation is refused and any other is allowed. With a
  // handler, it is asked for every call that gets this far, and its answer alone counts until
  // destruction begins.
  bool allowed = !ANeedsConfirmation;
  SyncInvoke([&] {
    if (OnConfirmTool) allowed = OnConfirmTool(this, ACall.Name, ACall.ArgumentsJson);
  });
  return allowed && !FDestroying.load();
}

void TQuadrivonAIAgent::DoToolCall(const TQuadrivonAIToolCall& ACall, const std::u16string& AResult) {
  SyncInvoke([&] {
    if (!OnToolCall) return;
    TQuadrivonAIToolCall call = ACall;
    OnToolCall(this, call, AResult);
  });
}

// ---- the loop ----

int32_t TQuadrivonAIAgent::ProgressFigure(int32_t ARounds, int32_t ARound, int32_t AK, int32_t AN) noexcept {
  // Each round owns a slice of 90 percent, offset by 5: a quarter of the slice is for thinking,
  // the rest is shared among its calls. With 10 rounds, round 3, call 1 of 2: base 18 + 5 = 23,
  // span 9, step 6 * 1 / 2 = 3, result 23 + 2 + 3 = 28. The cap of 99 leaves 100 for the end of
  // the run.
  const int32_t rounds = std::max(1, ARounds);
  const int32_t base = static_cast<int32_t>((int64_t(ARound - 1) * 90) / rounds) + 5;
  const int32_t span = std::max(1, 90 / rounds);
  const int32_t step = static_cast<int32_t>((int64_t((3 * span) / 4) * AK) / std::max(1, AN));
  return std::min(99, base + span / 4 + step);
}

namespace {

bool ChangesWorkbookWithoutArguments(const TQuadrivonAIToolCall& ACall) {
  // Judged by the tool's own parameters, not by what the model sent: undo reads no argument, so
  // `{"steps":1}` is still one more undo.
  static const std::vector<TQuadrivonAIToolInfo> table = QuadrivonAIToolTable();
  const std::u16string_view name = TrimBlanks(ACall.Name);
  for (const TQuadrivonAIToolInfo& tool : table)
    if (SameTextAscii(tool.Name, name)) return !tool.TakesArguments && tool.Permission != atpNone;
  // A name missing from the table counts as an ordinary call and is checked for duplicates.
  return false;
}

// Whether a call may change what later calls see: anything but the tools that only read the
// workbook (or hand it to the clipboard, the printer or exported code). Those that change no cell
// but the view, the selection or the active sheet count as changes too: a repeat after them may
// mean another place.
bool ChangesWhatCallsSee(const TQuadrivonAIToolCall& ACall) {
  const std::u16string name = AsciiLowerCase(TrimBlanks(ACall.Name));
  if (name.starts_with(u"get_") || name.starts_with(u"list_") || name.starts_with(u"export_")) return false;
  static constexpr std::u16string_view Readers[] = {u"explain_formula", u"find_cells", u"evaluate_formula",
                                                    u"print_preview", u"print", u"copy_range"};
  // A name that is not known as a reader counts as a change. The worst result of that is a repeat
  // that runs again, not one that is wrongly skipped.
  return std::find(std::begin(Readers), std::end(Readers), name) == std::end(Readers);
}

}  // namespace

// Key for finding duplicates: " Set_Cells " with {"a":1} gives set_cells|{"a":1}. The arguments
// are compared as text, so other spacing or key order inside them makes a different call.
std::u16string TQuadrivonAIAgent::ToolCallSignature(const TQuadrivonAIToolCall& ACall) {
  return AsciiLowerCase(TrimBlanks(ACall.Name)) + u"|" + std::u16string(TrimBlanks(ACall.ArgumentsJson));
}

void TQuadrivonAIAgent::Append(const TQuadrivonAIMessage& AMessage, THistoryKind AKind) {
  std::lock_guard lock(FLock);
  FHistory.push_back({AMessage, AKind});
}

std::vector<TQuadrivonAIMessage> TQuadrivonAIAgent::RequestMessages(const std::u16string& ASystemPrompt) const {
  std::lock_guard lock(FLock);
  std::vector<TQuadrivonAIMessage> messages;
  messages.reserve(FHistory.size() + 1);
  // The system prompt is not part of the history; it is put in front of each request, so trimming
  // or clearing the history cannot lose it.
  messages.push_back(TQuadrivonAIMessage::System(ASystemPrompt));
  for (const auto& e : FHistory) messages.push_back(e.Message);
  return messages;
}

std::u16string TQuadrivonAIAgent::ExecuteRun(const std::u16string& AUserPrompt,
                                             const std::shared_ptr<IQuadrivonAIHost>& AHost) {
  // Declared before everything else so that the reminders are removed on every exit, also when a
  // request throws.
  struct TEndRun {
    TQuadrivonAIAgent* Agent;
    ~TEndRun() { Agent->EndRun(); }
  } endRun{this};

  TRunState state;
  state.Host = AHost;
  {
    // Settings and services are copied once under the lock, so the run works with one consistent
    // set. The ids in the kept history are collected because later requests send those old calls
    // again next to the new ones.
    std::lock_guard lock(FLock);
    state.Services = FServices;
    state.Rounds = std::max(1, FConfig.MaxToolRounds);
    state.ReplyReserve = std::max(0, FConfig.MaxTokens);
    for (const auto& e : FHistory) {
      for (const auto& c : e.Message.ToolCalls) state.UsedIds.insert(c.Id);
      if (e.Message.Role == airTool) state.UsedIds.insert(e.Message.ToolCallId);
    }
  }

  std::u16string context;
  // One hand-over for all of this, since the host is used on the main thread. If destruction has
  // begun, nothing here runs and the context stays empty.
  SyncInvoke([&] {
    DoStatus(5, u"Building context\u2026", false);
    context = state.Services.ContextPacket(AHost.get());
    state.Workbook = AHost->GetWorkbook();
    DoMessage(airUser, AUserPrompt);
  });
  const std::u16string first = context + u"\r\n\r\nUser request:\r\n" + AUserPrompt;
  // hkTurnStart marks where a run begins; FitContextBudget relies on it to drop earlier runs whole
  // and to keep this message.
  Append(TQuadrivonAIMessage::User(first), hkTurnStart);
  state.Tools = state.Services.ToolDefinitions();
  for (const auto& t : state.Tools)
    state.ToolChars += t.Name.size() + t.Description.size() + t.ParametersJsonSchema.size() + 32;
  state.SystemPrompt = state.Services.SystemPrompt();

  for (int32_t r = 1; r <= state.Rounds && !state.Finished; ++r) RunRound(state, r);

  if (!state.Finished) {
    state.FinalText = u"Stopped: reached max tool rounds (" + IntToText(state.Rounds) +
                      u"). The model used too many small tool calls instead of batching. "
                      u"Partial work may already be applied (Undo available). "
                      u"Tip: ask again and say \"use create_report / one set_cells for all data\".";
    DoMessage(airAssistant, state.FinalText);
    DoStatus(100, u"Max rounds reached", false);
  }
  return state.FinalText;
}

void TQuadrivonAIAgent::RunRound(TRunState& AState, int32_t ARound) {
  const int32_t rounds = AState.Rounds;
  // Ends the run when a cancel is pending. It is asked before the request and again after it, and
  // in the second case the reply is discarded without entering the history.
  const auto cancelled = [&] {
    if (!FCancel.load()) return false;
    DoStatus(0, CancelledText, false);
    AState.FinalText = CancelledText;
    AState.Finished = true;
    return true;
  };
  if (cancelled()) return;
  // With 10 rounds the reminder comes in round 7 and says 4 are left. With 4 rounds or fewer it
  // comes in round 1, and with a single round both reminders are added.
  if (ARound == std::max(1, rounds - 3))
    Append(
        TQuadrivonAIMessage::User(Fill(u"You have about %d tool rounds left. Finish the sheet NOW: put ALL remaining "
                                       u"values and formulas in ONE set_cells call (or create_report), apply any "
                                       u"essential formatting, then reply with a short text summary only.",
                                       IntToText(rounds - ARound + 1))),
        hkReminder);
  if (ARound == rounds)
    Append(TQuadrivonAIMessage::User(u"LAST ROUND. Do not start new polish work. Either fill remaining blank data "
                                     u"cells in one set_cells call, or stop and summarize what is incomplete."),
           hkReminder);
  const int32_t base = static_cast<int32_t>((int64_t(ARound - 1) * 90) / rounds) + 5;
  const int32_t span = std::max(1, 90 / rounds);
  DoStatus(base + span / 4, u"Thinking (round " + IntToText(ARound) + u"/" + IntToText(rounds) + u")\u2026", true);

  // Must come after the reminders, so that they are counted, and before the request is copied from
  // the history.
  FitContextBudget(AState);
  const std::vector<TQuadrivonAIMessage> request = RequestMessages(AState.SystemPrompt);
  const TQuadrivonAIChatResponse reply =
      AState.Services.Chat ? AState.Services.Chat(request, AState.Tools) : FClient->Chat(request, AState.Tools);
  if (cancelled()) return;

  if (reply.HasToolCalls()) {
    HandleToolCalls(AState, reply, ARound);
    return;
  }
  if (!reply.IsEmpty()) {
    AState.FinalText = reply.Content;
    Append(TQuadrivonAIMessage::Assistant(AState.FinalText));
    SyncInvoke([&] {
      DoMessage(airAssistant, AState.FinalText);
      DoStatus(100, u"Done", false);
    });
    AState.Finished = true;
    return;
  }
  // An answer cut off before any tool call gets one more try per run. The retry uses up a round,
  // since the loop in ExecuteRun counts on.
  if (reply.WasTruncated() && AState.Retries == 0) {
    ++AState.Retries;
    DoStatus(base + span / 2, u"Model hit token limit before calling tools; retrying\u2026", true);
    Append(TQuadrivonAIMessage::User(u"Your previous response was truncated before any tool calls were made. Call the "
                                     u"workbook tools now to complete the user request. Do not output long reasoning; "
                                     u"start with tool calls immediately."),
           hkReminder);
    return;
  }
  if (reply.WasTruncated())
    AState.FinalText =
        u"The model ran out of tokens while thinking and did not call any tools. Try a smaller request, increase Max "
        u"Tokens in AI settings, or disable reasoning/thinking in your LLM server (e.g. reasoning_effort=none for LM "
        u"Studio).";
  else if (!TrimBlanks(reply.ReasoningContent).empty())
    AState.FinalText =
        u"The model produced reasoning but no tool calls or final reply. Disable thinking/reasoning in your LLM server "
        u"and try again.";
  else AState.FinalText = u"The model returned an empty response with no tool calls.";
  // These notices are shown and returned but not added to the history, so the model will not read
  // them as its own words.
  DoMessage(airAssistant, AState.FinalText);
  DoStatus(100, u"No response", false);
  AState.Finished = true;
}

// Gives a fresh id to calls whose id is blank or already used, so that each result matches one
// call. Ids "a", "a", "" become "a", "call_qdv_1", "call_qdv_2"; the counter starts at 1 in each
// run and passes over ids that are still in the history.
std::vector<TQuadrivonAIToolCall> TQuadrivonAIAgent::WithUniqueIds(TRunState& AState,
                                                                   std::vector<TQuadrivonAIToolCall> ACalls) {
  for (auto& call : ACalls) {
    if (!TrimBlanks(call.Id).empty() && !AState.UsedIds.contains(call.Id)) {
      AState.UsedIds.insert(call.Id);
      continue;
    }
    std::u16string id;
    do id = u"call_qdv_" + IntToText(static_cast<int64_t>(AState.NextId++));
    while (AState.UsedIds.contains(id));
    AState.UsedIds.insert(id);
    call.Id = id;
  }
  return ACalls;
}

void TQuadrivonAIAgent::HandleToolCalls(TRunState& AState, const TQuadrivonAIChatResponse& AReply, int32_t ARound) {
  std::vector<TQuadrivonAIToolCall> calls = WithUniqueIds(AState, AReply.ToolCalls);
  AState.LastSkipped.clear();
  // Stored before any call runs, with the corrected ids, because the results appended below refer
  // to them.
  Append(TQuadrivonAIMessage::AssistantTools(AReply.Content, calls));
  if (!TrimBlanks(AReply.Content).empty()) DoMessage(airAssistant, AReply.Content);

  // Calls over the limit are answered but not run, so they do not count in the progress figures.
  const int32_t n = static_cast<int32_t>(std::min<std::size_t>(calls.size(), MaxToolCallsPerReply));
  for (std::size_t i = 0; i < calls.size(); ++i) {
    TQuadrivonAIToolCall& call = calls[i];
    if (FCancel.load()) {
      // Every call keeps a result, so the next request pairs each call with its answer.
      for (std::size_t j = i; j < calls.size(); ++j)
        Append(TQuadrivonAIMessage::ToolResult(calls[j].Id, calls[j].Name, CancelledText));
      AState.FinalText = CancelledText;
      AState.Finished = true;
      return;
    }
    if (i >= static_cast<std::size_t>(MaxToolCallsPerReply)) {
      // A refused call still needs its result, or the next request would hold a call without an
      // answer.
      Append(TQuadrivonAIMessage::ToolResult(call.Id, call.Name,
                                             u"Error: not run: one reply may ask for at most " +
                                                 IntToText(MaxToolCallsPerReply) +
                                                 u" tool calls. Batch the work into fewer calls."));
      continue;
    }
    const int32_t k = static_cast<int32_t>(i) + 1;
    const std::u16string result =
        HandleOneCall(AState, call, ProgressFigure(AState.Rounds, ARound, k, n),
                      u"Running tool: " + call.Name + u" (" + IntToText(k) + u"/" + IntToText(n) + u")");
    Append(TQuadrivonAIMessage::ToolResult(call.Id, call.Name, result));
  }
  // The view is refreshed once for the whole batch instead of after each tool.
  SyncInvoke([&] { AState.Host->InvalidateUI(); });
  if (!AState.LastSkipped.empty())
    Append(TQuadrivonAIMessage::User(Fill(u"Stop repeating %s with the same arguments. The change is already applied. "
                                          u"Finish the task or reply with a short summary.",
                                          AState.LastSkipped)),
           hkReminder);
}

// One call: the status, start and confirmation events, the tool and the result event. They
// share one hand-over to the main thread; only a picture download splits it in two, so that the
// download runs here, on the run's thread, after the user allowed it.
std::u16string TQuadrivonAIAgent::HandleOneCall(TRunState& AState, TQuadrivonAIToolCall& ACall, int32_t APercent,
                                                const std::u16string& AStatus) {
  const std::u16string signature = ToolCallSignature(ACall);
  // A call that changes the workbook and takes no arguments (undo, redo) means something new each
  // time: it is never a duplicate, and once it ran, what earlier calls did may be gone, so their
  // repeats are not duplicates either.
  const bool repeatable = ChangesWorkbookWithoutArguments(ACall);
  // Example: set_cells X twice in a row skips the second. With set_cells Y applied in between, X
  // runs again, because Y emptied the table.
  const auto seen = repeatable ? AState.Handled.end() : AState.Handled.find(signature);
  const bool fresh = seen == AState.Handled.end();
  std::u16string result;
  bool done = false;
  if (!fresh) {
    done = true;
    if (StartsWithError(seen->second)) {
      // A refused or failed call was not applied: its repeat hears the same answer again.
      result = seen->second;
      AState.LastSkipped.clear();
    } else {
      result = u"Skipped duplicate: " + ACall.Name +
               u" with the same arguments was already applied. Do not repeat this call; continue with other work "
               u"or reply with a summary.";
      AState.LastSkipped = ACall.Name;
    }
  } else {
    AState.LastSkipped.clear();
  }
  // Both are worked out only for a fresh call; a duplicate is answered without asking the user or
  // fetching anything.
  const bool needs = fresh && AState.Services.NeedsConfirmation(ACall);
  const std::u16string url = fresh ? PictureUrlOf(ACall) : std::u16string();

  const auto execute = [&](const TQuadrivonAIToolCall& ACallToRun) {
    try {
      result = AState.Services.ExecuteTool(AState.Host.get(), ACallToRun);
    } catch (const std::exception& E) {
      result = u"Error: " + Utf8ToUtf16(E.what());
    }
    done = true;
  };
  // Reports the result, for skipped and refused calls too. Exported code is also shown in the chat
  // as a fenced block, but not when the export failed.
  const auto finish = [&] {
    DoToolCall(ACall, result);
    if (StartsWithError(result)) return;
    if (SameTextAscii(ACall.Name, u"export_sheet_delphi")) DoMessage(airAssistant, FencedBlock(u"delphi", result));
    else if (SameTextAscii(ACall.Name, u"export_sheet_cpp") || SameTextAscii(ACall.Name, u"export_sheet_cppbuilder"))
      DoMessage(airAssistant, FencedBlock(u"cpp", result));
  };

  bool allowed = false;
  const bool ran = SyncInvoke([&] {
    DoStatus(APercent, AStatus, false);
    DoToolStart(ACall);
    if (!done && FCancel.load()) {
      // The user cancelled while the call waited for the main thread: it does not run.
      result = CancelledText;
      done = true;
    }
    if (!done) {
      // What the call would leave in the workbook is judged here, on the thread that owns it.
      const bool leavesOutside = QuadrivonAIToolLeavesOutsideFormula(AState.Host.get(), ACall);
      allowed = ConfirmTool(ACall, needs || leavesOutside);
      if (!allowed) {
        result = RejectedText;
        done = true;
      } else if (url.empty()) {
        execute(ACall);
      }
    }
    if (done) finish();
  });
  // The work was dropped because destruction has begun; marking the call done keeps it from going
  // on to the download.
  if (!ran && !done) {
    result = CancelledText;
    done = true;
  }
  // Reached only by an allowed call with a web picture, as every other path has set done by now.
  if (!done) {
    const TQuadrivonAIPictureDownload download = AState.Services.DownloadPicture(url, AState.Workbook, &FCancel);
    TQuadrivonAIToolCall toRun;
    if (!download.Error.empty()) {
      result = download.Error;
    } else {
      try {
        toRun = WithPictureData(ACall, TQuadrivonAIImagePart::FromBytes(download.Bytes, download.ContentType, u""));
      } catch (const std::exception& E) {
        result = u"Error: " + Utf8ToUtf16(E.what());
      }
    }
    const bool placed = SyncInvoke([&] {
      // An empty result means that the download and the rewriting of the arguments both worked.
      // Otherwise it holds the error, which is reported without running the tool.
      if (result.empty()) execute(toRun);
      finish();
    });
    if (!placed && result.empty()) result = CancelledText;
  }
  // A call that changed the workbook makes every earlier call new again: a repeat is a duplicate
  // only while nothing was applied between it and its twin.
  if (fresh && ChangesWhatCallsSee(ACall) && !StartsWithError(result)) AState.Handled.clear();
  // Stored after the table may have been emptied, so a call that changed the workbook is itself
  // remembered and its immediate repeat is caught.
  if (fresh && !repeatable) AState.Handled.emplace(signature, result);
  return result;
}

// Drops the oldest whole turns while the request would exceed the budget: first earlier runs,
// then the oldest finished rounds of this run (an assistant message with all its results).
// The run's own request and its latest round always stay.
void TQuadrivonAIAgent::FitContextBudget(const TRunState& AState) {
  const int32_t budget = FContextBudget.load();
  // Zero or a negative budget turns trimming off.
  if (budget <= 0) return;
  std::lock_guard lock(FLock);
  // The fixed part of each request, which trimming cannot reduce: the system prompt, the tool
  // definitions and an allowance for the rest.
  uint64_t chars = 512 + AState.SystemPrompt.size() + 64 + AState.ToolChars;
  for (const auto& e : FHistory) chars += MessageChars(e.Message);
  // Counts three characters as one token, rounded up, plus the room for the reply. 30000
  // characters and a reserve of 4000 make 14000, which is over a budget of 12000.
  const auto over = [&] { return (chars + 2) / 3 + uint64_t(AState.ReplyReserve) > uint64_t(budget); };
  if (!over()) return;

  std::size_t current = 0;  // this run's opening message
  // Searched from the end, because the last turn start is the one ExecuteRun added for this run.
  for (std::size_t i = FHistory.size(); i-- > 0;)
    if (FHistory[i].Kind == hkTurnStart) {
      current = i;
      break;
    }
  std::size_t dropEnd = 0;  // entries [0, dropEnd) leave
  // Earlier runs, oldest first, whole.
  while (over() && dropEnd < current) {
    std::size_t next = dropEnd + 1;
    while (next < current && FHistory[next].Kind != hkTurnStart) ++next;
    for (std::size_t i = dropEnd; i < next; ++i) chars -= MessageChars(FHistory[i].Message);
    dropEnd = next;
  }
  // The entries leave in one erase, after which current must shift by the same number to point at
  // the same message.
  FHistory.erase(FHistory.begin(), FHistory.begin() + static_cast<std::ptrdiff_t>(dropEnd));
  current -= dropEnd;
  // This run's finished rounds, oldest first, never the latest one.
  std::size_t from = current + 1, to = from;
  while (over()) {
    std::size_t next = to;
    if (next >= FHistory.size()) break;
    ++next;  // the round's assistant message (or a lone reminder)
    while (next < FHistory.size() && FHistory[next].Message.Role != airAssistant) ++next;
    // With opening, A1, T1, A2, T2, the first pass stops at A2 and drops A1 and T1. The second
    // finds no later assistant message and stops, even if the request is still over budget, so a
    // call is never parted from its results.
    if (next >= FHistory.size()) break;  // the latest round stays
    for (std::size_t i = to; i < next; ++i) chars -= MessageChars(FHistory[i].Message);
    to = next;
  }
  FHistory.erase(FHistory.begin() + static_cast<std::ptrdiff_t>(from),
                 FHistory.begin() + static_cast<std::ptrdiff_t>(to));
}

}  // namespace Quadrivon
