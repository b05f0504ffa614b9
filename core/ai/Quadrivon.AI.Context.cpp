#include "Quadrivon.AI.Context.hpp"

namespace Quadrivon {

std::u16string QuadrivonAIDescribeRange(IQuadrivonAIHost* AHost, const std::u16string&, int32_t, int32_t) {
  if (AHost == nullptr) return u"(no host)";
  return {};
}

std::u16string QuadrivonAIBuildContextPacket(IQuadrivonAIHost*) { return {}; }

std::u16string QuadrivonAISystemPrompt() { return {}; }

}  // namespace Quadrivon
