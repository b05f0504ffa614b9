// libFuzzer target for the clipboard's "HTML Format" and HTML paste: any bytes as clipboard data
// give the document or fragment (offsets checked against the data) and rows of cells without a
// crash or a hang; a fragment we build comes back unchanged.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Quadrivon.HtmlRichText.Paste.hpp"
#include "Quadrivon.Strings.hpp"

using namespace Quadrivon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const std::string_view data(reinterpret_cast<const char*>(AData), ASize);
  const std::u16string html = HtmlFromClipboardData(data);
  ExtractHtmlFragment(data);
  THtmlPastedRows rows;
  TryParseHtmlClipboard(html, rows);
  TryParseHtmlTable(html, rows);
  TryParseHtmlBlocks(html, rows);
  InlineClassStyles(html);
  ParseStyleBlocks(html);
  // The bytes as a fragment of our own block: the fragment comes back, unless it holds a
  // marker of its own.
  const std::u16string fragment = Utf8ToUtf16(std::string(data));
  if (fragment.find(u"Fragment") == std::u16string::npos) {
    const std::string block = BuildHtmlClipboardData(fragment);
    if (ExtractHtmlFragment(block) != Utf16ToUtf8(fragment)) __builtin_trap();
  }
  return 0;
}
