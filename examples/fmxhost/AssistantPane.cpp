// The assistant pane: chat view, composer, agent and host wired together.

#include "AssistantPane.hpp"

#include "FMX.DialogService.Sync.hpp"
#include "FMX.Layouts.hpp"
#include "Quadrivon.AI.Agent.hpp"
#include "Quadrivon.Frontend.Assistant.hpp"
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

// The state shared by the callbacks, which keep a raw pointer to it. It lives on the heap behind
// FImpl, so that pointer stays valid until the pane is destroyed.
struct TAssistantPane::TImpl {
  ::Fmx::TLayout* Panel = nullptr;
  TQuadrivonAIChatViewFmx* View = nullptr;
  TQuadrivonAIChatComposerFmx* Composer = nullptr;
  TQuadrivonAIChatTranscript Transcript;
  std::shared_ptr<TFmxQuadrivonAIHost> Host;
  std::unique_ptr<TQuadrivonAIAgent> Agent;
};

// The form owns the panel, and the panel owns the composer and the view. The agent and the host
// belong to TImpl instead, so the destructor can end them at a chosen moment while the controls
// still exist.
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
  // The view is given the address of the transcript, not ownership, which is why the destructor
  // has to detach it.
  d.View->SetTranscript(&d.Transcript);

  const TQuadrivonAIConfig config = Frontend::AssistantConfig(AOptions.Url, AOptions.Model, AOptions.Provider);
  d.Host = TFmxQuadrivonAIHost::Create(&AControl);
  d.Agent = std::make_unique<TQuadrivonAIAgent>(config);
  d.Agent->SetHost(d.Host);

  // The one question per outside call: the agent asks through the host, the host asks here.
  d.Host->OnConfirm = [](const std::u16string& AName, const std::u16string& AArguments) {
    // No is the preselected button, and any result other than Yes refuses the call, including a
    // box dismissed without an answer.
    return ::Fmx::TDialogServiceSync::MessageDialog(Frontend::OutsideCallQuestion(AName, AArguments),
                                                    ::Fmx::mtConfirmation, ::Fmx::mbYesNo, ::Fmx::mbNo) == ::Fmx::mrYes;
  };
  TImpl* p = &d;
  d.Agent->OnConfirmTool = [p](TObject*, const std::u16string& AName, const std::u16string& AArguments) {
    return p->Host->ConfirmToolCall(AName, AArguments);
  };
  const Frontend::TAssistantComposer composer = Frontend::AssistantComposerOf(d.Composer);
  // The lambda's explicit reference return type matters: without it the transcript would be
  // returned as a copy, and new messages would never reach the one the view shows.
  Frontend::ConnectAssistant(
      *d.Agent, [p]() -> TQuadrivonAIChatTranscript& { return p->Transcript; }, composer);
  // The composer adapter is captured by value because the local one ends with this constructor,
  // while sending happens later.
  d.Composer->OnSend = [p, composer](::Fmx::TObject*) {
    Frontend::SendAssistantPrompt(*p->Agent, p->Transcript, composer);
  };
  d.Composer->OnStop = [p](::Fmx::TObject*) { p->Agent->Cancel(); };
  Frontend::GreetAssistantUser(config, d.Transcript);
}

// The agent goes first: it ends its run while the host and the control still exist; the view
// lets go of the transcript before the transcript goes.
TAssistantPane::~TAssistantPane() {
  // FImpl itself, with the transcript inside it, is released only after this body. The view is
  // still used on the last line, so the pane must be destroyed before the form that owns the
  // panel.
  FImpl->Agent.reset();
  FImpl->Host.reset();
  FImpl->View->SetTranscript(nullptr);
}

}  // namespace FmxHost
