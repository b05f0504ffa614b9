// The assistant pane: chat view, composer, agent and host wired together.

#include "AssistantPane.hpp"

#include "Quadrivon.AI.Agent.hpp"
#include "Quadrivon.Frontend.Assistant.hpp"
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

// Docks a panel at the right of the form, with the chat view filling the space above the composer,
// and connects both to an agent that works on the spreadsheet control through a host. A prompt
// runs from the composer's send event through the shared front-end helpers to the agent, together
// with the view's transcript. The callbacks reach everything through one heap-allocated struct, so
// they depend on the pane staying alive.
struct TAssistantPane::TImpl {
  ::Vcl::TPanel* Panel = nullptr;
  // The controls are plain pointers because their owners free them: the form owns the panel, and
  // the panel owns the view and the composer.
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
  // With a client width of 900 the panel spans 540 to 900.
  d.Panel->SetBounds(AForm.ClientWidth() - 360, 0, 360, AForm.ClientHeight());
  d.Panel->SetAlign(::Vcl::alRight);
  d.Composer = new TQuadrivonAIChatComposer(d.Panel);
  d.Composer->SetParent(d.Panel);
  d.Composer->SetAlign(::Vcl::alBottom);
  d.View = new TQuadrivonAIChatView(d.Panel);
  d.View->SetParent(d.Panel);
  d.View->SetAlign(::Vcl::alClient);

  const TQuadrivonAIConfig config = Frontend::AssistantConfig(AOptions.Url, AOptions.Model, AOptions.Provider);
  d.Host = TQuadrivonAIHost::Create(&AControl);
  d.Agent = std::make_unique<TQuadrivonAIAgent>(config);
  d.Agent->SetHost(d.Host);

  // The one question per outside call: the agent asks through the host, the host asks here.
  d.Host->OnConfirm = [](const std::u16string& AName, const std::u16string& AArguments) {
    // Only Yes allows the call; any other result refuses it.
    return ::Vcl::MessageDlg(Frontend::OutsideCallQuestion(AName, AArguments), ::Vcl::mtConfirmation,
                             ::Vcl::MsgButtons({::Vcl::mbYes, ::Vcl::mbNo})) == ::Vcl::mrYes;
  };
  // The callbacks keep this raw address, which stays the same until FImpl is destroyed.
  TImpl* p = &d;
  d.Agent->OnConfirmTool = [p](TObject*, const std::u16string& AName, const std::u16string& AArguments) {
    return p->Host->ConfirmToolCall(AName, AArguments);
  };
  const Frontend::TAssistantComposer composer = Frontend::AssistantComposerOf(d.Composer);
  Frontend::ConnectAssistant(
      *d.Agent, [p]() -> TQuadrivonAIChatTranscript& { return p->Transcript(); }, composer);
  // The composer adapter is captured by value because the local ends with the constructor.
  d.Composer->OnSend = [p, composer](::Vcl::TComponent*) {
    Frontend::SendAssistantPrompt(*p->Agent, p->Transcript(), composer);
  };
  d.Composer->OnStop = [p](::Vcl::TComponent*) { p->Agent->Cancel(); };
  Frontend::GreetAssistantUser(config, d.Transcript());
}

// The agent goes first: it ends its run while the host and the control still exist.
TAssistantPane::~TAssistantPane() {
  FImpl->Agent.reset();
  FImpl->Host.reset();
}

bool TAssistantPane::Visible() const { return FImpl->Panel->Visible(); }

void TAssistantPane::SetVisible(bool AVisible) {
  FImpl->Panel->SetVisible(AVisible);
  // Realigning lets client-aligned siblings take over the strip a hidden panel leaves, or give it
  // back when it is shown.
  if (::Vcl::TWinControl* parent = FImpl->Panel->Parent()) parent->AlignControls();
}

}  // namespace VclHost
