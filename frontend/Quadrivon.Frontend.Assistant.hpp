#pragma once
// The assistant pane's wiring, the same in both toolkits: the service a host names on its command
// line, the question asked before a call that reaches outside the workbook, and the agent's events
// written into the chat transcript while the composer shows progress and whether a run is busy.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Quadrivon.AI.Agent.hpp"
#include "Quadrivon.AI.Chat.Model.hpp"

namespace Quadrivon::Frontend {

// What the wiring needs of a composer.
struct TAssistantComposer {
  std::function<std::u16string()> Text;
  std::function<void()> Clear;
  std::function<void(const std::u16string& AText)> SetText;
  std::function<void(bool ABusy)> SetBusy;
  std::function<void(int32_t APercent, const std::u16string& AStatus, bool AIndeterminate)> SetProgress;
  // The request of the run going on, shared by the copies of one composer's wiring: a run that
  // fails puts it back into an empty composer, so that it can be sent again.
  std::shared_ptr<std::u16string> Pending = std::make_shared<std::u16string>();
};

// A composer control whose Text, Clear, SetBusy and SetProgress answer alike in both toolkits.
template <class TComposer>
TAssistantComposer AssistantComposerOf(TComposer* AComposer) {
  TAssistantComposer c;
  c.Text = [AComposer] { return std::u16string(AComposer->Text()); };
  c.Clear = [AComposer] { AComposer->Clear(); };
  c.SetText = [AComposer](const std::u16string& AText) { AComposer->SetText(AText); };
  c.SetBusy = [AComposer](bool ABusy) { AComposer->SetBusy(ABusy); };
  c.SetProgress = [AComposer](int32_t APercent, const std::u16string& AStatus, bool AIndeterminate) {
    AComposer->SetProgress(APercent, AStatus, AIndeterminate);
  };
  return c;
}

// The service from the command line (provider "openai" or "anthropic", address, model); the key only
// from the environment (QDV_AI_KEY), never from the command line.
TQuadrivonAIConfig AssistantConfig(const std::string& AUrl, const std::string& AModel, const std::string& AProvider);

// The one question per outside call: what it reaches in full (the address the tool will use, its
// host apart), then the arguments cut to what a message box can show; nothing shown as it stands
// that could hide, reorder or break the text.
std::u16string OutsideCallQuestion(const std::u16string& AName, const std::u16string& AArguments);

// The agent's messages, status, tool calls and end go into the transcript that ATranscript returns
// (looked up on each event, as a view may swap it); the composer shows progress and leaves its busy
// state when a run ends, and gets a failed run's request back when it is empty. The agent, the
// transcript and the composer must outlive the wiring's use.
void ConnectAssistant(TQuadrivonAIAgent& AAgent, std::function<TQuadrivonAIChatTranscript&()> ATranscript,
                      TAssistantComposer AComposer);

// Send: the trimmed text starts a run unless it is empty or a run is going; a run that cannot start
// says why in the transcript and leaves the text in the composer. Without a configured model the
// service's model list is read first (on the caller's thread) and its only or first model is used,
// which the transcript says; a list that cannot be read or is empty is such a failure.
void SendAssistantPrompt(TQuadrivonAIAgent& AAgent, TQuadrivonAIChatTranscript& ATranscript,
                         const TAssistantComposer& AComposer);

// The first line a user sees: how to start, or that the key is missing.
void GreetAssistantUser(const TQuadrivonAIConfig& AConfig, TQuadrivonAIChatTranscript& ATranscript);

}  // namespace Quadrivon::Frontend
