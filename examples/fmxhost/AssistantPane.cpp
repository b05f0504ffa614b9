// The assistant pane: chat view, composer, agent and host wired together.

#include "AssistantPane.hpp"

#include <cstdlib>

#include "FMX.DialogService.Sync.hpp"
#include "FMX.Layouts.hpp"
#include "Quadrivon.AI.Agent.hpp"
#include "Quadrivon.AI.Chat.Composer.Fmx.hpp"
#include "Quadrivon.AI.Chat.View.Fmx.hpp"
#include "Quadrivon.AI.Host.Fmx.hpp"
#include "Quadrivon.Spreadsheet.Fmx.hpp"
#include "Quadrivon.Strings.hpp"

namespace FmxHost {

using namespace Quadrivon;
using Quadrivon::Fmx::TFmxQuadrivonAIHost;
using Quadrivon::Fmx::TQuadrivonAIChatComposerFmx;
using Quadrivon::Fmx::TQuadrivonAIChatViewFmx;

struct TAssistantPane::TImpl {
  ::Fmx::TLayout* Panel = nullptr;
  TQuadrivonAIChatViewFmx* View = nullptr;
  TQuadrivonAIChatComposerFmx* Composer = nullptr;
  TQuadrivonAIChatTranscript Transcript;
  std::shared_ptr<TFmxQuadrivonAIHost> Host;
  std::unique_ptr<TQuadrivonAIAgent> Agent;
};

TAssistantPane::TAssistantPane(::Fmx::TForm& AForm, Quadrivon::Fmx::TFmxQuadrivon& AControl,
                               const TAssistantOptions& AOptions)
    : FImpl(std::make_unique<TImpl>()) {
  TImpl& d = *FImpl;
  d.Panel = new ::Fmx::TLayout(&AForm);
  d.Panel->SetParent(&AForm);
  d.Panel->SetWidth(360);
  d.Panel->SetAlign(::Fmx::TAlignLayout::Right);
  d.Composer = new TQuadrivonAIChatComposerFmx(d.Panel);
  d.Composer->SetParent(d.Panel);
  d.Composer->SetAlign(::Fmx::TAlignLayout::Bottom);
  d.View = new TQuadrivonAIChatViewFmx(d.Panel);
  d.View->SetParent(d.Panel);
  d.View->SetAlign(::Fmx::TAlignLayout::Client);
  d.View->SetTranscript(&d.Transcript);

  TQuadrivonAIConfig config = TQuadrivonAIConfig::Default();
  if (AOptions.Provider == "anthropic") config.Provider = aipAnthropic;
  if (!AOptions.Url.empty()) config.BaseUrl = Utf8ToUtf16(AOptions.Url);
  config.Model = Utf8ToUtf16(AOptions.Model);
  if (const char* key = std::getenv("QDV_AI_KEY")) config.ApiKey = Utf8ToUtf16(key);
  d.Host = TFmxQuadrivonAIHost::Create(&AControl);
  d.Agent = std::make_unique<TQuadrivonAIAgent>(config);
  d.Agent->SetHost(d.Host);

  // The one question per outside call: the agent asks through the host, the host asks here.
  d.Host->OnConfirm = [](const std::u16string& AName, const std::u16string& AArguments) {
    const std::u16string shown = AArguments.size() > 400 ? AArguments.substr(0, 400) + u"..." : AArguments;
    return ::Fmx::TDialogServiceSync::MessageDialog(u"The assistant wants to run \"" + AName +
                                                        u"\", which reaches outside the workbook:\r\n" + shown +
                                                        u"\r\nAllow it?",
                                                    ::Fmx::mtConfirmation, ::Fmx::mbYesNo, ::Fmx::mbNo) == ::Fmx::mrYes;
  };
  TImpl* p = &d;
  d.Agent->OnConfirmTool = [p](TObject*, const std::u16string& AName, const std::u16string& AArguments) {
    return p->Host->ConfirmToolCall(AName, AArguments);
  };
  d.Agent->OnMessage = [p](TObject*, TQuadrivonAIRole ARole, const std::u16string& AText) {
    p->Transcript.ClearStatus();
    if (ARole == airUser) p->Transcript.AddUser(AText);
    else if (ARole == airAssistant && !AText.empty()) p->Transcript.AddAssistant(AText);
  };
  d.Agent->OnStatus = [p](TObject*, int32_t APercent, const std::u16string& AStatus, bool AIndeterminate) {
    p->Transcript.SetStatus(AStatus, APercent, AIndeterminate);
    p->Composer->SetProgress(APercent, AStatus, AIndeterminate);
  };
  d.Agent->OnToolStart = [p](TObject*, TQuadrivonAIToolCall& ACall) {
    p->Transcript.ClearStatus();
    p->Transcript.AddToolStart(ACall);
  };
  d.Agent->OnToolCall = [p](TObject*, TQuadrivonAIToolCall& ACall, const std::u16string& AResult) {
    p->Transcript.ClearStatus();
    p->Transcript.CompleteTool(ACall, AResult);
  };
  d.Agent->OnFinished = [p](TObject*, const std::u16string&, const std::u16string& AError) {
    p->Transcript.ClearStatus();
    if (!AError.empty()) p->Transcript.AddError(AError);
    p->Composer->SetBusy(false);
  };
  d.Composer->OnSend = [p](::Fmx::TObject*) {
    const std::u16string prompt(TrimBlanks(p->Composer->Text()));
    if (prompt.empty() || p->Agent->Busy()) return;
    p->Composer->Clear();
    p->Composer->SetBusy(true);
    try {
      p->Agent->RunAsync(prompt);
    } catch (const std::exception& E) {
      p->Transcript.AddError(Utf8ToUtf16(E.what()));
      p->Composer->SetBusy(false);
    }
  };
  d.Composer->OnStop = [p](::Fmx::TObject*) { p->Agent->Cancel(); };
  if (config.ApiKey.empty() && config.Provider == aipAnthropic)
    d.Transcript.AddSystem(u"Set QDV_AI_KEY to the service's key before sending.");
  else d.Transcript.AddSystem(u"Ask the assistant to build or change the workbook. Ctrl+Enter sends.");
}

// The agent goes first: it ends its run while the host and the control still exist; the view
// lets go of the transcript before the transcript goes.
TAssistantPane::~TAssistantPane() {
  FImpl->Agent.reset();
  FImpl->Host.reset();
  FImpl->View->SetTranscript(nullptr);
}

}  // namespace FmxHost
