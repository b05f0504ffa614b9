// libFuzzer target for the reader of a tool call's arguments: any text is an object or a refusal
// with its reason, never a crash or a hang, and the typed reads of every member of an object
// give a value.

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "Quadrivon.AI.Tools.hpp"
#include "Quadrivon.Strings.hpp"

using namespace Quadrivon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const std::u16string text = Utf8ToUtf16(std::string(reinterpret_cast<const char*>(AData), ASize));
  TQuadrivonAIJson args;
  std::u16string error;
  if (!QuadrivonAIParseToolArguments(text, 0, args, error)) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  if (!args.is_object()) __builtin_trap();
  for (const auto& [key, value] : args.items()) {
    (void)QuadrivonAIArgText(args, key, u"");
    (void)QuadrivonAIArgInteger(args, key, 0);
    (void)QuadrivonAIArgNumber(args, key, 0.0);
    (void)QuadrivonAIArgBoolean(args, key, false);
    (void)QuadrivonAIArgPresent(args, key);
    (void)QuadrivonAIArgArray(args, key);
    (void)QuadrivonAIArgObject(args, key);
  }
  return 0;
}
