// The assistant pane: chat view, composer, agent and host wired together.

#include "AssistantPane.hpp"

#include <cstdlib>

#include "Quadrivon.AI.Agent.hpp"
#include "Quadrivon.AI.Chat.Composer.hpp"
#include "Quadrivon.AI.Chat.View.hpp"
#include "Quadrivon.AI.Host.Vcl.hpp"
#include "Quadrivon.Spreadsheet.hpp"
#include "Quadrivon.Strings.hpp"
#include "Vcl.Dialogs.hpp"
#include "Vcl.StdCtrls.hpp"

namespace VclHost {

using namespace Quadrivon;
using Quadrivon::Vcl::TQuadrivonAIChatComposer;
using Quadrivon::Vcl::TQuadrivonAIChatView;
using Quadrivon::Vcl::TQuadrivonAIHost;

struct TAssistantPane::TImpl {
  ::Vcl::TPanel* Panel = nullptr;
  TQuadrivonAIChatView* View = nullptr;
  TQuadrivonAIChatComposer* Composer = nullptr;
  std::shared_ptr<TQuadrivonAIHost> Host;
  std::unique_ptr<TQuadrivonAIAgent> Agent;

  TQuadrivonAIChatTranscript& Transcript() { return *View->Transcript(); }
};

TAssistantPane::TAssistantPane(::Vcl::TForm& AForm, Quadrivon::Vcl::TQuadrivon& AControl,
                               const TAssistantOptions& AOptions)
    : FImpl(std::make_unique<TImpl>()) {
  TImpl& d = *FImpl;
  d.Panel = new ::Vcl::TPanel(&AForm);
  d.Panel->SetParent(&AForm);
  d.Panel->SetBounds(AForm.ClientWidth() - 360, 0, 360, AForm.ClientHeight());
  d.Panel->SetAlign(::Vcl::alRight);
  d.Composer = new TQuadrivonAIChatComposer(d.Panel);
  d.Composer->SetParent(d.Panel);
  d.Composer->SetAlign(::Vcl::alBottom);
  d.View = new TQuadrivonAIChatView(d.Panel);
  d.View->SetParent(d.Panel);
  d.View->SetAlign(::Vcl::alClient);

  TQuadrivonAIConfig config = TQuadrivonAIConfig::Default();
  if (AOptions.Provider == "anthropic") config.Provider = aipAnthropic;
  if (!AOptions.Url.empty()) config.BaseUrl = Utf8ToUtf16(AOptions.Url);
  config.Model = Utf8ToUtf16(AOptions.Model);
  if (const char* key = std::getenv("QDV_AI_KEY")) config.ApiKey = Utf8ToUtf16(key);
  d.Host = TQuadrivonAIHost::Create(&AControl);
  d.Agent = std::make_unique<TQuadrivonAIAgent>(config);
  d.Agent->SetHost(d.Host);

  // The one question per outside call: the agent asks through the host, the host asks here.
  d.Host->OnConfirm = [](const std::u16string& AName, const std::u16string& AArguments) {
    const std::u16string shown = AArguments.size() > 400 ? AArguments.substr(0, 400) + u"..." : AArguments;
    return ::Vcl::MessageDlg(u"The assistant wants to run \"" + AName + u"\", which reaches outside the workbook:\r\n" +
                                 shown + u"\r\nAllow it?",
                             ::Vcl::mtConfirmation, ::Vcl::MsgButtons({::Vcl::mbYes, ::Vcl::mbNo})) == ::Vcl::mrYes;
  };
  TImpl* p = &d;
  d.Agent->OnConfirmTool = [p](TObject*, const std::u16string& AName, const std::u16string& AArguments) {
    return p->Host->ConfirmToolCall(AName, AArguments);
  };
  d.Agent->OnMessage = [p](TObject*, TQuadrivonAIRole ARole, const std::u16string& AText) {
    p->Transcript().ClearStatus();
    if (ARole == airUser) p->Transcript().AddUser(AText);
    else if (ARole == airAssistant && !AText.empty()) p->Transcript().AddAssistant(AText);
  };
  d.Agent->OnStatus = [p](TObject*, int32_t APercent, const std::u16string& AStatus, bool AIndeterminate) {
    p->Transcript().SetStatus(AStatus, APercent, AIndeterminate);
    p->Composer->SetProgress(APercent, AStatus, AIndeterminate);
  };
  d.Agent->OnToolStart = [p](TObject*, TQuadrivonAIToolCall& ACall) {
    p->Transcript().ClearStatus();
    p->Transcript().AddToolStart(ACall);
  };
  d.Agent->OnToolCall = [p](TObject*, TQuadrivonAIToolCall& ACall, const std::u16string& AResult) {
    p->Transcript().ClearStatus();
    p->Transcript().CompleteTool(ACall, AResult);
  };
  d.Agent->OnFinished = [p](TObject*, const std::u16string&, const std::u16string& AError) {
    p->Transcript().ClearStatus();
    if (!AError.empty()) p->Transcript().AddError(AError);
    p->Composer->SetBusy(false);
  };
  d.Composer->OnSend = [p](::Vcl::TComponent*) {
    const std::u16string prompt(TrimBlanks(p->Composer->Text()));
    if (prompt.empty() || p->Agent->Busy()) return;
    p->Composer->Clear();
    p->Composer->SetBusy(true);
    try {
      p->Agent->RunAsync(prompt);
    } catch (const std::exception& E) {
      p->Transcript().AddError(Utf8ToUtf16(E.what()));
      p->Composer->SetBusy(false);
    }
  };
  d.Composer->OnStop = [p](::Vcl::TComponent*) { p->Agent->Cancel(); };
  if (config.ApiKey.empty() && config.Provider == aipAnthropic)
    d.Transcript().AddSystem(u"Set QDV_AI_KEY to the service's key before sending.");
  else d.Transcript().AddSystem(u"Ask the assistant to build or change the workbook. Ctrl+Enter sends.");
}

// The agent goes first: it ends its run while the host and the control still exist.
TAssistantPane::~TAssistantPane() {
  FImpl->Agent.reset();
  FImpl->Host.reset();
}

bool TAssistantPane::Visible() const { return FImpl->Panel->Visible(); }

void TAssistantPane::SetVisible(bool AVisible) {
  FImpl->Panel->SetVisible(AVisible);
  if (::Vcl::TWinControl* parent = FImpl->Panel->Parent()) parent->AlignControls();
}

}  // namespace VclHost
