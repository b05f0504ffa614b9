/*
 * Builds the assistant's configuration, carries the agent's events to the transcript and the
 * composer, and starts runs. ConnectAssistant belongs before the first SendAssistantPrompt,
 * because its finish handler ends the busy state that a send begins. The two also share the
 * composer's Pending string: a send stores the request there, and the finish handler reads it
 * after an error and then empties it.
 */
#include "Quadrivon.Frontend.Assistant.hpp"

#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "Quadrivon.AI.Consent.hpp"
#include "Quadrivon.Strings.hpp"

namespace Quadrivon::Frontend {

TQuadrivonAIConfig AssistantConfig(const std::string& AUrl, const std::string& AModel, const std::string& AProvider) {
  TQuadrivonAIConfig config = TQuadrivonAIConfig::Default();
  // The match is exact, so any other text, "Anthropic" with a capital included, keeps the default
  // provider.
  if (AProvider == "anthropic") config.Provider = aipAnthropic;
  if (!AUrl.empty()) config.BaseUrl = Utf8ToUtf16(AUrl);
  // Unlike the address, an empty model is stored too; that blank is what makes
  // EnsureAssistantModel ask the service at the first send.
  config.Model = Utf8ToUtf16(AModel);
  if (const char* key = std::getenv("QDV_AI_KEY")) config.ApiKey = Utf8ToUtf16(key);
  return config;
}

std::u16string OutsideCallQuestion(const std::u16string& AName, const std::u16string& AArguments) {
  const std::u16string reach = QuadrivonAIDescribeOutsideReach({u"", AName, AArguments});
  // The cut comes before the escaping, so it counts raw UTF-16 units and cannot split an escape:
  // 401 units show the first 400 and "...", while exactly 400 show no dots.
  const std::u16string shown =
      QuadrivonAIEscapeForDisplay(AArguments.substr(0, 400), false) + (AArguments.size() > 400 ? u"..." : u"");
  return u"The assistant wants to run \"" + QuadrivonAIEscapeForDisplay(AName, false) +
         u"\", which reaches outside the workbook:\r\n" + (reach.empty() ? u"" : u"It reaches: " + reach + u"\r\n") +
         shown + u"\r\nAllow it?";
}

void ConnectAssistant(TQuadrivonAIAgent& AAgent, std::function<TQuadrivonAIChatTranscript&()> ATranscript,
                      TAssistantComposer AComposer) {
  // The handlers outlive this call, so they capture copies; the composer's copies still share one
  // Pending string with the sender.
  AAgent.OnMessage = [ATranscript](TObject*, TQuadrivonAIRole ARole, const std::u16string& AText) {
    TQuadrivonAIChatTranscript& t = ATranscript();
    t.ClearStatus();
    if (ARole == airUser) t.AddUser(AText);
    else if (ARole == airAssistant && !AText.empty()) t.AddAssistant(AText);
  };
  AAgent.OnStatus = [ATranscript, AComposer](TObject*, int32_t APercent, const std::u16string& AStatus,
                                             bool AIndeterminate) {
    ATranscript().SetStatus(AStatus, APercent, AIndeterminate);
    if (AComposer.SetProgress) AComposer.SetProgress(APercent, AStatus, AIndeterminate);
  };
  AAgent.OnToolStart = [ATranscript](TObject*, TQuadrivonAIToolCall& ACall) {
    TQuadrivonAIChatTranscript& t = ATranscript();
    t.ClearStatus();
    t.AddToolStart(ACall);
  };
  AAgent.OnToolCall = [ATranscript](TObject*, TQuadrivonAIToolCall& ACall, const std::u16string& AResult) {
    TQuadrivonAIChatTranscript& t = ATranscript();
    t.ClearStatus();
    t.CompleteTool(ACall, AResult);
  };
  AAgent.OnFinished = [ATranscript, AComposer](TObject*, const std::u16string&, const std::u16string& AError) {
    TQuadrivonAIChatTranscript& t = ATranscript();
    t.ClearStatus();
    if (!AError.empty()) {
      t.AddError(AError);
      // What the user typed since stays; an empty composer gets the failed request back.
      if (AComposer.Pending && !AComposer.Pending->empty() && AComposer.SetText && AComposer.Text &&
          TrimBlanks(AComposer.Text()).empty())
        AComposer.SetText(*AComposer.Pending);
    }
    // This must follow the restore above, and it runs after a success too, so a later error cannot
    // bring back an old request.
    if (AComposer.Pending) AComposer.Pending->clear();
    if (AComposer.SetBusy) AComposer.SetBusy(false);
  };
}

namespace {

// The configured model, else the only or first one the service lists, which is then configured and
// named in the transcript. False, with the reason in the transcript, when there is none.
bool EnsureAssistantModel(TQuadrivonAIAgent& AAgent, TQuadrivonAIChatTranscript& ATranscript) {
  TQuadrivonAIConfig config = AAgent.Config();
  if (!TrimBlanks(config.Model).empty()) return true;
  std::vector<std::u16string> models;
  try {
    models = AAgent.ListModels();
  } catch (const std::exception& E) {
    ATranscript.AddError(u"No model was given and the service's model list could not be read: " +
                         Utf8ToUtf16(E.what()));
    return false;
  }
  // The emptiness test comes first because front() on an empty vector is undefined.
  if (models.empty() || TrimBlanks(models.front()).empty()) {
    ATranscript.AddError(u"No model was given and the service lists none.");
    return false;
  }
  // config is a local copy, so the choice reaches the agent only through UpdateConfig.
  config.Model = models.front();
  AAgent.UpdateConfig(config);
  ATranscript.AddSystem(u"No model was given: using \"" + config.Model + u"\", " +
                        (models.size() == 1 ? u"the only model" : u"the first of " + Utf8ToUtf16(std::to_string(models.size())) + u" models") +
                        u" the service lists.");
  return true;
}

}  // namespace

void SendAssistantPrompt(TQuadrivonAIAgent& AAgent, TQuadrivonAIChatTranscript& ATranscript,
                         const TAssistantComposer& AComposer) {
  // An owned string outlasts the Clear below and can be put back if the start throws.
  const std::u16string prompt(TrimBlanks(AComposer.Text()));
  if (prompt.empty() || AAgent.Busy()) return;
  if (!EnsureAssistantModel(AAgent, ATranscript)) return;
  // Pending, the cleared text and the busy state are set before the run starts; set afterwards,
  // they could overwrite what the finish handler of a quick run had already done.
  if (AComposer.Pending) *AComposer.Pending = prompt;
  AComposer.Clear();
  AComposer.SetBusy(true);
  try {
    AAgent.RunAsync(prompt);
  } catch (const std::exception& E) {
    ATranscript.AddError(Utf8ToUtf16(E.what()));
    // Takes back the steps made before the start, since the composer was already emptied.
    if (AComposer.SetText) AComposer.SetText(prompt);
    if (AComposer.Pending) AComposer.Pending->clear();
    AComposer.SetBusy(false);
  }
}

void GreetAssistantUser(const TQuadrivonAIConfig& AConfig, TQuadrivonAIChatTranscript& ATranscript) {
  // Only this provider prompts for a missing key; with any other, the usual greeting appears even
  // when the key is empty.
  if (AConfig.ApiKey.empty() && AConfig.Provider == aipAnthropic)
    ATranscript.AddSystem(u"Set QDV_AI_KEY to the service's key before sending.");
  else ATranscript.AddSystem(u"Ask the assistant to build or change the workbook. Ctrl+Enter sends.");
}

}  // namespace Quadrivon::Frontend
