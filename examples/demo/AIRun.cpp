#include "AIRun.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "Dump.hpp"
#include "Quadrivon.AI.Agent.hpp"
#include "Quadrivon.AI.Consent.hpp"
#include "Quadrivon.AI.Tools.hpp"
#include "Quadrivon.AI.WorkbookHost.hpp"
#include "Quadrivon.Strings.hpp"

using namespace Quadrivon;

namespace Demo {

namespace {

// Model and workbook texts reach the terminal: control characters (escape sequences among
// them, the C1 controls too), the marks that reorder bidirectional text and the characters that
// show nothing are shown escaped as "\u202E", so no text can move the cursor, recolour the
// terminal or make an address read as another; long texts are cut. Line breaks and tabs stay in
// messages (AKeepLineBreaks); in what the consent prompt shows they are escaped too, so that no
// argument can paint a line of the prompt.
std::string Printable(const std::u16string& AText, std::size_t AMaxChars = 300, bool AKeepLineBreaks = true) {
  std::string out = Utf16ToUtf8(EscapeTerminalText(std::u16string_view(AText).substr(0, AMaxChars), AKeepLineBreaks));
  if (AText.size() > AMaxChars) out += "...";
  return out;
}

// Where a call reaches, in full: the address, file or link target the tool will use (a web
// address with its host first), web formulas, the clipboard or the printer.
std::string Destination(const std::u16string& AToolName, const std::u16string& AArguments) {
  const std::u16string reach = QuadrivonAIDescribeOutsideReach({u"", AToolName, AArguments});
  return reach.empty() ? "formulas of the workbook that call the web" : Printable(reach, std::u16string::npos, false);
}

bool AskOnTerminal(const std::u16string& AToolName, const std::u16string& AArguments) {
  if (!::isatty(STDIN_FILENO)) {
    std::fprintf(stderr, "ai: refused %s (needs consent; standard input is not a terminal)\n",
                 Printable(AToolName, std::u16string::npos, false).c_str());
    return false;
  }
  std::fprintf(stderr,
               "ai: the model asks to run %s\nai:   reaching: %s\nai:   arguments: %s\nai: this reaches outside "
               "the workbook. Allow? [y/N] ",
               Printable(AToolName, std::u16string::npos, false).c_str(), Destination(AToolName, AArguments).c_str(),
               Printable(AArguments, 300, false).c_str());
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
  if (!AOptions.Timeout.empty()) {
    // The longest one exchange may take, however slowly its bytes arrive.
    char* end = nullptr;
    errno = 0;
    const long seconds = std::strtol(AOptions.Timeout.c_str(), &end, 10);
    if (errno != 0 || end == AOptions.Timeout.c_str() || *end != '\0' || seconds < 1 || seconds > 86400) {
      AError = "--ai-timeout must be a whole number of seconds from 1 to 86400";
      return false;
    }
    config.DeadlineMs = static_cast<int32_t>(seconds * 1000);
  }
  if (!AOptions.Url.empty()) config.BaseUrl = Utf8ToUtf16(AOptions.Url);
  config.Model = Utf8ToUtf16(AOptions.Model);
  if (const char* key = std::getenv("QDV_AI_KEY")) config.ApiKey = Utf8ToUtf16(key);

  auto host = std::make_shared<TWorkbookAIHost>(&AWorkbook);
  TQuadrivonAIAgent agent(config);
  agent.SetHost(host);
  // Consent is asked for every call that reaches outside the workbook; the rest run freely.
  agent.OnConfirmTool = [host](TObject*, const std::u16string& AName, const std::u16string& AArguments) {
    const TQuadrivonAIToolCall call{u"", AName, AArguments};
    const bool needs = QuadrivonAIToolNeedsConfirmation(call) || QuadrivonAIToolLeavesOutsideFormula(host.get(), call);
    return !needs || AskOnTerminal(AName, AArguments);
  };
  agent.OnStatus = [](TObject*, int32_t APercent, const std::u16string& AStatus, bool) {
    std::fprintf(stderr, "ai: [%3d%%] %s\n", APercent, Printable(AStatus).c_str());
  };
  agent.OnToolStart = [](TObject*, TQuadrivonAIToolCall& ACall) {
    // On one line: the consent prompt follows it.
    std::fprintf(stderr, "ai: tool %s %s\n", Printable(ACall.Name, 300, false).c_str(),
                 Printable(ACall.ArgumentsJson, 300, false).c_str());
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
    AError = Printable(Utf8ToUtf16(E.what()), 2000);
    return false;
  }
  return true;
}

}  // namespace Demo
