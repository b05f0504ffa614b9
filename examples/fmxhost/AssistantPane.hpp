#pragma once
// The assistant pane of fmxhost: the chat transcript view over the composer, at the right of the
// spreadsheet, driving the AI agent through the FireMonkey host of the control. The service comes
// from the command line (--ai-url, --ai-model, --ai-provider openai|anthropic) and the key from
// the environment (QDV_AI_KEY) only. Calls that reach outside the workbook (printing, the
// clipboard, pictures from files or web addresses) ask the user in a message box.
#include <memory>
#include <string>

#include "FMX.Forms.hpp"

namespace Quadrivon::Fmx {
class TFmxQuadrivon;
}

namespace FmxHost {

struct TAssistantOptions {
  std::string Url, Model, Provider;
};

class TAssistantPane {
 public:
  TAssistantPane(::Fmx::TForm& AForm, Quadrivon::Fmx::TFmxQuadrivon& AControl, const TAssistantOptions& AOptions);
  ~TAssistantPane();
  TAssistantPane(const TAssistantPane&) = delete;
  TAssistantPane& operator=(const TAssistantPane&) = delete;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace FmxHost
