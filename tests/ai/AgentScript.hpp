/*
 * Lets an agent test describe a model's turn in a few words and watch what the agent makes of it.
 * ReplyBody turns a TReplySpec into the JSON of the chosen dialect, and JsonReply wraps it for a
 * TMockChatServer route at ChatPath. RoutePairingChecked puts PairingFault in front of that, so a
 * badly paired history comes back as status 400. AgentConfig points the agent at the same server.
 * TEventLog must be attached before the agent runs, and PumpUntil then keeps the main thread
 * handing over events until, for example, Finished is set.
 */
#pragma once
// Scripted chat services for the agent's tests: replies in either dialect built from a short
// description (text, tool calls, finish reason), a check that a request pairs every tool call
// with exactly one result, and a recorder of the agent's events.

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "MockChatServer.hpp"
#include "Quadrivon.AI.Agent.hpp"
#include "Quadrivon.Platform.Thread.hpp"
#include "Quadrivon.Strings.hpp"

namespace QuadrivonTest {

// Args is JSON text, not a parsed value, so a test can also script arguments that do not parse.
struct TCallSpec {
  std::string Id, Name, Args = "{}";
};

struct TReplySpec {
  std::string Text;
  std::vector<TCallSpec> Calls;
  bool Truncated = false;
  std::string Reasoning;
};

inline TReplySpec Calls(std::vector<TCallSpec> ACalls, std::string AText = {}) {
  TReplySpec r;
  r.Calls = std::move(ACalls);
  r.Text = std::move(AText);
  return r;
}
inline TReplySpec Final(std::string AText) {
  TReplySpec r;
  r.Text = std::move(AText);
  return r;
}

// Both dialects come from the same spec, but not all of it reaches both: Reasoning is written only
// for OpenAI, and empty text is left out for Anthropic but sent as an empty string for OpenAI.
inline std::string ReplyBody(Quadrivon::TQuadrivonAIProvider AProvider, const TReplySpec& ASpec) {
  using nlohmann::ordered_json;
  if (AProvider == Quadrivon::aipAnthropic) {
    ordered_json content = ordered_json::array();
    if (!ASpec.Text.empty()) content.push_back({{"type", "text"}, {"text", ASpec.Text}});
    for (const auto& c : ASpec.Calls) {
      // With exceptions off, bad text gives a discarded value, which is replaced by an empty
      // object because Anthropic's input is real JSON. The OpenAI branch passes the same text on
      // unchanged as a string.
      ordered_json input = ordered_json::parse(c.Args, nullptr, false);
      if (input.is_discarded()) input = ordered_json::object();
      content.push_back({{"type", "tool_use"}, {"id", c.Id}, {"name", c.Name}, {"input", input}});
    }
    // Truncated takes precedence over calls, so a reply can carry tool calls and still report that
    // it was cut off.
    const char* reason = ASpec.Truncated ? "max_tokens" : (ASpec.Calls.empty() ? "end_turn" : "tool_use");
    return ordered_json{{"stop_reason", reason}, {"content", content}}.dump();
  }
  ordered_json message = {{"content", ASpec.Text}};
  if (!ASpec.Reasoning.empty()) message["reasoning_content"] = ASpec.Reasoning;
  if (!ASpec.Calls.empty()) {
    ordered_json calls = ordered_json::array();
    for (const auto& c : ASpec.Calls)
      calls.push_back({{"id", c.Id}, {"type", "function"}, {"function", {{"name", c.Name}, {"arguments", c.Args}}}});
    message["tool_calls"] = calls;
  }
  const char* reason = ASpec.Truncated ? "length" : (ASpec.Calls.empty() ? "stop" : "tool_calls");
  // The extra pair of braces makes "choices" an array with one object; without it the library
  // would build a plain object.
  return ordered_json{{"choices", {{{"finish_reason", reason}, {"message", message}}}}}.dump();
}

inline std::string ChatPath(Quadrivon::TQuadrivonAIProvider AProvider) {
  return AProvider == Quadrivon::aipAnthropic ? "/v1/messages" : "/v1/chat/completions";
}

inline TScriptedReply JsonReply(std::string ABody, int AStatus = 200) {
  TScriptedReply r;
  r.Status = AStatus;
  r.Body = std::move(ABody);
  return r;
}

// Empty when every tool call of the request is answered exactly once, right after the message
// that asked for it, and no result answers an unknown call; otherwise what is wrong.
inline std::string PairingFault(Quadrivon::TQuadrivonAIProvider AProvider, const std::string& ABody) {
  const auto body = nlohmann::json::parse(ABody, nullptr, false);
  if (!body.is_object() || !body.contains("messages")) return "not a chat request";
  // Ids stay in everAsked for the whole request to catch reuse, while open holds only those still
  // waiting for a result.
  std::set<std::string> everAsked;
  std::set<std::string> open;  // asked by the last assistant message, not yet answered
  for (const auto& m : body["messages"]) {
    const std::string role = m.value("role", "");
    std::vector<std::string> asked, answered;
    // Set when the message carries something besides tool results, which is not allowed while
    // calls are open.
    bool other = false;
    if (AProvider == Quadrivon::aipAnthropic) {
      for (const auto& b : m["content"]) {
        const std::string type = b.value("type", "");
        if (type == "tool_use") asked.push_back(b.value("id", ""));
        else if (type == "tool_result") answered.push_back(b.value("tool_use_id", ""));
        else other = true;
      }
    } else {
      if (role == "assistant" && m.contains("tool_calls"))
        for (const auto& c : m["tool_calls"]) asked.push_back(c.value("id", ""));
      if (role == "tool") answered.push_back(m.value("tool_call_id", ""));
      else other = true;
    }
    for (const auto& id : answered) {
      // An answered id has already left the set, so a second result for it fails just like one for
      // an unknown id.
      if (!open.erase(id)) return "result for unknown or answered call '" + id + "'";
    }
    // This check must come after the results are taken out and before new calls are added. After
    // calls c1 and c2, a result for c1 alone is accepted for now, but a following user message
    // finds c2 open and is reported.
    if (!open.empty() && (other || !asked.empty())) return "call '" + *open.begin() + "' has no result";
    for (const auto& id : asked) {
      if (id.empty()) return "call without id";
      if (!everAsked.insert(id).second) return "call id used twice: " + id;
      open.insert(id);
    }
  }
  if (!open.empty()) return "call '" + *open.begin() + "' has no result at the end";
  return {};
}

// A route that answers 400 to a request that breaks the pairing and otherwise gives AReply.
inline void RoutePairingChecked(TMockChatServer& AServer, Quadrivon::TQuadrivonAIProvider AProvider,
                                const TReplySpec& AReply, std::shared_ptr<std::vector<std::string>> AFaults = nullptr) {
  // The lambda holds copies of the reply and of the shared pointer because the server calls it
  // after this function has returned. AFaults keeps the reasons for the test, even if the agent
  // hides the 400.
  AServer.RouteHandler(ChatPath(AProvider), [AProvider, AReply, AFaults](const TRecordedRequest& ARequest) {
    const std::string fault = PairingFault(AProvider, ARequest.Body);
    if (!fault.empty()) {
      if (AFaults) AFaults->push_back(fault);
      return JsonReply("{\"error\":\"" + fault + "\"}", 400);
    }
    return JsonReply(ReplyBody(AProvider, AReply));
  });
}

inline Quadrivon::TQuadrivonAIConfig AgentConfig(const TMockChatServer& AServer,
                                                 Quadrivon::TQuadrivonAIProvider AProvider, int32_t ARounds = 40) {
  Quadrivon::TQuadrivonAIConfig c = Quadrivon::TQuadrivonAIConfig::Default();
  c.Provider = AProvider;
  c.BaseUrl = Quadrivon::Utf8ToUtf16(AServer.Url("/v1"));
  c.ApiKey = AProvider == Quadrivon::aipAnthropic ? u"test-key" : u"";
  c.Model = u"test-model";
  c.MaxTokens = 100;
  c.MaxToolRounds = ARounds;
  c.TimeoutMs = 10000;
  return c;
}

// The agent's events as lines, in order, with the thread each came on.
struct TEventLog {
  // Guards Lines and OffMainThread, which Add may touch from different threads.
  std::mutex Lock;
  std::vector<std::string> Lines;
  bool OffMainThread = false;
  std::atomic<bool> Finished{false};
  std::string FinalText, Error;

  void Add(std::string ALine) {
    std::lock_guard guard(Lock);
    if (!Quadrivon::Platform::IsMainThread()) OffMainThread = true;
    Lines.push_back(std::move(ALine));
  }
  std::vector<std::string> Snapshot() {
    std::lock_guard guard(Lock);
    return Lines;
  }
  // The handlers keep a pointer to this log, so it has to outlive the agent's last event. AExtra
  // is called when a status arrives, not here, and its text is added to that line.
  void Attach(Quadrivon::TQuadrivonAIAgent& AAgent, std::function<std::string()> AExtra = nullptr) {
    using namespace Quadrivon;
    // An indeterminate status at 50 percent reads "status 50 Thinking ~".
    AAgent.OnStatus = [this, AExtra](TObject*, int32_t APercent, const std::u16string& AStatus, bool AIndeterminate) {
      Add("status " + std::to_string(APercent) + " " + Utf16ToUtf8(AStatus) + (AIndeterminate ? " ~" : "") +
          (AExtra ? AExtra() : ""));
    };
    AAgent.OnMessage = [this](TObject*, TQuadrivonAIRole ARole, const std::u16string& AText) {
      Add("message " + Utf16ToUtf8(QuadrivonAIRoleToString(ARole)) + " " + Utf16ToUtf8(AText));
    };
    AAgent.OnToolStart = [this](TObject*, TQuadrivonAIToolCall& ACall) { Add("start " + Utf16ToUtf8(ACall.Name)); };
    AAgent.OnToolCall = [this](TObject*, TQuadrivonAIToolCall& ACall, const std::u16string& AResult) {
      Add("call " + Utf16ToUtf8(ACall.Name) + " -> " + Utf16ToUtf8(AResult));
    };
    AAgent.OnFinished = [this](TObject*, const std::u16string& AFinal, const std::u16string& AError) {
      Add("finished " + Utf16ToUtf8(AFinal) + " | " + Utf16ToUtf8(AError));
      FinalText = Utf16ToUtf8(AFinal);
      Error = Utf16ToUtf8(AError);
      // Set last, so a thread that sees it true also sees the final text and error.
      Finished.store(true);
    };
  }
};

// Pumps the main thread's hand-overs until ADone holds or ASeconds pass; true when it held.
inline bool PumpUntil(const std::function<bool()>& ADone, double ASeconds = 20) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(ASeconds);
  // The condition is tested before the deadline, so one that already holds returns true without
  // pumping.
  while (!ADone()) {
    if (std::chrono::steady_clock::now() > end) return false;
    Quadrivon::Platform::CheckSynchronize(10);
  }
  return true;
}

}  // namespace QuadrivonTest
