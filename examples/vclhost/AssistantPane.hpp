#pragma once
// The assistant pane of vclhost: the chat transcript view over the composer, at the right of the
// spreadsheet, driving the AI agent through the VCL host of the control. The service comes from
// the command line (--ai-url, --ai-model, --ai-provider openai|anthropic) and the key from the
// environment (QDV_AI_KEY), as the demo reads them. Calls that reach outside the workbook
// (printing, the clipboard, pictures from files or web addresses) ask the user in a message box.
#include <memory>
#include <string>

#include "Vcl.Controls.hpp"

namespace Quadrivon::Vcl {
class TQuadrivon;
}

namespace VclHost {

struct TAssistantOptions {
  std::string Url, Model, Provider;
};

class TAssistantPane {
 public:
  TAssistantPane(::Vcl::TForm& AForm, Quadrivon::Vcl::TQuadrivon& AControl, const TAssistantOptions& AOptions);
  ~TAssistantPane();
  TAssistantPane(const TAssistantPane&) = delete;
  TAssistantPane& operator=(const TAssistantPane&) = delete;

  bool Visible() const;
  void SetVisible(bool AVisible);

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace VclHost
