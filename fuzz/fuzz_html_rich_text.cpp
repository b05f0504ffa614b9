// libFuzzer target for HTML to rich text and the CSS a cell format can hold: any text converts
// without a crash or a hang, and rich text written back as HTML converts again to the same plain
// text, as far as the reading rules let it: carriage returns are dropped (a line feed is what
// breaks a line), and line breaks at the very start are dropped too, since a "<br>" that opens
// the HTML breaks no line.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Quadrivon.HtmlRichText.hpp"
#include "Quadrivon.Strings.hpp"

using namespace Quadrivon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const std::u16string html = Utf8ToUtf16(std::string(reinterpret_cast<const char*>(AData), ASize));
  const TRichTextRuns runs = HtmlToRichText(html);
  const std::u16string plain = RichTextToPlain(runs);
  if (HtmlToPlain(html) != plain) __builtin_trap();
  // What we write we read back as the same text.
  const auto comparable = [](std::u16string AText) {
    std::erase(AText, u'\r');
    AText.erase(0, AText.find_first_not_of(u'\n'));
    return AText;
  };
  if (comparable(RichTextToPlain(HtmlToRichText(RichTextToHtml(runs)))) != comparable(plain)) __builtin_trap();
  HtmlUnescape(html);
  HtmlEscape(html);
  HtmlEscapeAttribute(html);
  CssColorToARGB(html);
  TCellFormat format;
  ApplyCssToFormat(html, format);
  HtmlAttributeValue(html, u"style");
  return 0;
}
