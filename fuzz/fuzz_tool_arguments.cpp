// libFuzzer target for the reader of a tool call's arguments: any text is an object or a refusal
// with its reason, never a crash or a hang, and the typed reads of every member of an object
// give a value or their own refusal.

#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "Quadrivon.AI.Tools.hpp"
#include "Quadrivon.AI.Types.hpp"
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
  // A typed read gives a value or refuses with EQuadrivonAIError naming the key, nothing else.
  const auto read = [](auto AReadOne) {
    try {
      AReadOne();
    } catch (const EQuadrivonAIError&) {
    }
  };
  for (const auto& item : args.items()) {
    const std::string key = item.key();
    read([&] { (void)QuadrivonAIArgText(args, key, u""); });
    read([&] { (void)QuadrivonAIArgInteger(args, key, 0); });
    read([&] { (void)QuadrivonAIArgNumber(args, key, 0.0); });
    read([&] { (void)QuadrivonAIArgBoolean(args, key, false); });
    read([&] { (void)QuadrivonAIArgPresent(args, key); });
    read([&] { (void)QuadrivonAIArgArray(args, key); });
    read([&] { (void)QuadrivonAIArgObject(args, key); });
  }
  return 0;
}
