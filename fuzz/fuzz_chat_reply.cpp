// libFuzzer target for the chat client's reply parsers: the first byte picks the dialect (OpenAI
// or Anthropic), the rest is the reply body; any body gives a reply or an exception, never a
// crash or a hang.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "Quadrivon.AI.Client.hpp"

using namespace Quadrivon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  if (ASize == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(AData) + 1, ASize - 1);
  try {
    if (AData[0] & 1) (void)TQuadrivonAIClient::ParseAnthropicResponse(body);
    else (void)TQuadrivonAIClient::ParseOpenAIResponse(body);
  } catch (const std::exception&) {
  }
  try {
    (void)TQuadrivonAIClient::ParseModelsList(body);
  } catch (const std::exception&) {
  }
  return 0;
}
