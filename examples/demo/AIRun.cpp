#include "AIRun.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "Quadrivon.AI.Agent.hpp"
#include "Quadrivon.AI.Tools.hpp"
#include "Quadrivon.AI.WorkbookHost.hpp"
#include "Quadrivon.Strings.hpp"

using namespace Quadrivon;

namespace Demo {

namespace {

// Model and workbook texts reach the terminal: control characters (escape sequences among
// them) are shown as '?', and long texts are cut.
std::string Printable(const std::u16string& AText, std::size_t AMaxChars = 300) {
  std::string out = Utf16ToUtf8(AText.size() > AMaxChars ? AText.substr(0, AMaxChars) : AText);
  for (char& c : out)
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\t') || c == 0x7F) c = '?';
  if (AText.size() > AMaxChars) out += "...";
  return out;
}

bool AskOnTerminal(const std::u16string& AToolName, const std::u16string& AArguments) {
  if (!::isatty(STDIN_FILENO)) {
    std::fprintf(stderr, "ai: refused %s (needs consent; standard input is not a terminal)\n",
                 Printable(AToolName).c_str());
    return false;
  }
  std::fprintf(stderr, "ai: the model asks to run %s %s\nai: this reaches outside the workbook. Allow? [y/N] ",
               Printable(AToolName).c_str(), Printable(AArguments).c_str());
  std::fflush(stderr);
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  return answer == "y" || answer == "Y" || answer == "yes";
}

}  // namespace

bool RunAIRequest(TWorkbook& AWorkbook, const TAIOptions& AOptions, std::string& AError) {
  TQuadrivonAIConfig config = TQuadrivonAIConfig::Default();
  if (AOptions.Provider == "anthropic") config.Provider = aipAnthropic;
  else if (!AOptions.Provider.empty() && AOptions.Provider != "openai") {
    AError = "--ai-provider must be openai or anthropic";
    return false;
  }
  if (!AOptions.Url.empty()) config.BaseUrl = Utf8ToUtf16(AOptions.Url);
  config.Model = Utf8ToUtf16(AOptions.Model);
  if (const char* key = std::getenv("QDV_AI_KEY")) config.ApiKey = Utf8ToUtf16(key);

  auto host = std::make_shared<TWorkbookAIHost>(&AWorkbook);
  TQuadrivonAIAgent agent(config);
  agent.SetHost(host);
  // Consent is asked for every call that reaches outside the workbook; the rest run freely.
  agent.OnConfirmTool = [](TObject*, const std::u16string& AName, const std::u16string& AArguments) {
    return !QuadrivonAIToolNeedsConfirmation({u"", AName, AArguments}) || AskOnTerminal(AName, AArguments);
  };
  agent.OnStatus = [](TObject*, int32_t APercent, const std::u16string& AStatus, bool) {
    std::fprintf(stderr, "ai: [%3d%%] %s\n", APercent, Printable(AStatus).c_str());
  };
  agent.OnToolStart = [](TObject*, TQuadrivonAIToolCall& ACall) {
    std::fprintf(stderr, "ai: tool %s %s\n", Printable(ACall.Name).c_str(), Printable(ACall.ArgumentsJson).c_str());
  };
  agent.OnToolCall = [](TObject*, TQuadrivonAIToolCall& ACall, const std::u16string& AResult) {
    std::fprintf(stderr, "ai:   %s -> %s\n", Printable(ACall.Name).c_str(), Printable(AResult).c_str());
  };
  agent.OnMessage = [](TObject*, TQuadrivonAIRole ARole, const std::u16string& AText) {
    if (ARole == airAssistant) std::fprintf(stderr, "ai: assistant: %s\n", Printable(AText, 4000).c_str());
  };
  try {
    agent.Run(Utf8ToUtf16(AOptions.Prompt));
  } catch (const std::exception& E) {
    AError = E.what();
    return false;
  }
  return true;
}

}  // namespace Demo
