#pragma once
// The demo's AI mode: one request of the assistant against the loaded workbook, with progress
// and tool calls on standard error and the user's consent asked on the terminal.

#include <string>

#include "Quadrivon.Workbook.hpp"

namespace Demo {

struct TAIOptions {
  std::string Prompt;
  std::string Url;  // empty: the configuration's default service
  std::string Model;
  std::string Provider;  // "openai" (default) or "anthropic"
  std::string Timeout;   // whole seconds for one exchange with the service; empty: the default
};

// Runs the request; the API key comes only from the environment variable QDV_AI_KEY. Tools that
// reach outside the workbook run only when the user answers yes on the terminal; without a
// terminal on standard input they are refused. False (with AError) when the run failed.
bool RunAIRequest(Quadrivon::TWorkbook& AWorkbook, const TAIOptions& AOptions, std::string& AError);

}  // namespace Demo
