#include "Quadrivon.AI.Tools.hpp"

namespace Quadrivon {

std::vector<TQuadrivonAIToolDef> QuadrivonAIToolDefinitions() { return {}; }

std::u16string QuadrivonAIExecuteTool(IQuadrivonAIHost* AHost, const TQuadrivonAIToolCall& ACall) {
  if (AHost == nullptr) return u"Error: no spreadsheet host";
  return u"Error: unknown tool " + ACall.Name;
}

bool QuadrivonAIToolNeedsConfirmation(const TQuadrivonAIToolCall&) { return false; }

}  // namespace Quadrivon
