// libFuzzer target for HTML to rich text and the CSS a cell format can hold: any text converts
// without a crash or a hang, and rich text written back as HTML converts again to the same plain
// text (carriage returns aside: HTML text drops them, a line feed is what breaks a line).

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
  const auto withoutCR = [](std::u16string AText) {
    std::erase(AText, u'\r');
    return AText;
  };
  if (RichTextToPlain(HtmlToRichText(RichTextToHtml(runs))) != withoutCR(plain)) __builtin_trap();
  HtmlUnescape(html);
  HtmlEscape(html);
  HtmlEscapeAttribute(html);
  CssColorToARGB(html);
  TCellFormat format;
  ApplyCssToFormat(html, format);
  HtmlAttributeValue(html, u"style");
  return 0;
}
