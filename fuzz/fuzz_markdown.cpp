// libFuzzer target for the assistant's Markdown reader: any text gives lines without a crash or
// a hang, never more lines than the text has line breaks plus one, and runs that hold no more
// characters than the text.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Quadrivon.AI.Chat.Markdown.hpp"
#include "Quadrivon.Strings.hpp"

using namespace Quadrivon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const std::u16string text = Utf8ToUtf16(std::string(reinterpret_cast<const char*>(AData), ASize));
  const std::vector<TQuadrivonMDLine> lines = QuadrivonAIParseMarkdown(text);
  std::size_t breaks = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == u'\n' || (text[i] == u'\r' && (i + 1 == text.size() || text[i + 1] != u'\n'))) ++breaks;
  if (lines.size() > breaks + 1) __builtin_trap();
  std::size_t chars = 0;
  for (const TQuadrivonMDLine& line : lines)
    for (const TQuadrivonMDRun& run : line.Runs) chars += run.Text.size();
  if (chars > text.size()) __builtin_trap();
  return 0;
}
