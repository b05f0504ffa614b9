// The HTML Format block written piece by piece gives the very bytes of the block built from the
// whole fragment, and UTF-16 appended as UTF-8 follows the one conversion rule of the code base.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Quadrivon.HtmlRichText.Paste.hpp"
#include "Quadrivon.HtmlRichText.hpp"
#include "Quadrivon.Strings.hpp"

using namespace Quadrivon;

TEST(HtmlClipboardWriter, PiecesGiveTheBytesOfTheWholeFragment) {
  const std::vector<std::vector<std::u16string>> cases = {
      {},
      {u"<table>", u"<tr><td>1</td></tr>", u"</table>"},
      {u"caf\u00E9 ", u"\u05E9\u05DC\u05D5\u05DD", u" \xD83D\xDE00 end"},  // accents, Hebrew, an emoji pair
      {u"lone \xD800", u"<b>\xDC00</b>", u"\xD83D"},                       // lone surrogates at piece ends
      {std::u16string(5000, u'a'), std::u16string(3, u'\u20AC')},
  };
  for (const auto& pieces : cases) {
    std::u16string whole;
    for (const std::u16string& piece : pieces) whole += piece;
    THtmlClipboardWriter writer(7);
    for (const std::u16string& piece : pieces) writer.Append(piece);
    EXPECT_EQ(writer.Fragment(), Utf16ToUtf8(whole));
    const std::string block = writer.Finish(true);
    const std::string expected = BuildHtmlClipboardData(whole);
    ASSERT_EQ(block.size(), expected.size() + 1);
    EXPECT_EQ(block.substr(0, expected.size()), expected);
    EXPECT_EQ(block.back(), '\0');
    EXPECT_EQ(ExtractHtmlFragment(std::string_view(block)), Utf16ToUtf8(whole));
  }
  THtmlClipboardWriter ascii;
  ascii.AppendAscii("<p>");
  ascii.Append(u"x");
  EXPECT_EQ(ascii.Finish(false), BuildHtmlClipboardData(u"<p>x"));
}

TEST(HtmlClipboardWriter, Utf16AppendsAsUtf8WithReplacementsForLoneSurrogates) {
  struct TCase {
    std::u16string In;
    std::string Out;
  } cases[] = {
      {u"", ""},
      {u"plain ascii", "plain ascii"},
      {u"\u00E9", "\xC3\xA9"},
      {u"a\u20ACb",
       "a\xE2\x82\xAC"
       "b"},
      {u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
      {u"x\xD800", "x\xEF\xBF\xBD"},                            // a high surrogate at the end
      {u"\xDC00y", "\xEF\xBF\xBDy"},                            // a low surrogate first
      {u"\xD800\xD800\xDC00", "\xEF\xBF\xBD\xF0\x90\x80\x80"},  // a lone high before a pair
  };
  for (const TCase& c : cases) {
    std::string out = "prefix:";
    AppendUtf16AsUtf8(out, c.In);
    EXPECT_EQ(out, "prefix:" + c.Out);
    EXPECT_EQ(Utf16ToUtf8(c.In), c.Out);
  }
  std::u16string escaped = u"<td>";
  AppendHtmlEscaped(escaped, u"a&b<c>\"d\"\r\ne");
  EXPECT_EQ(escaped, u"<td>a&amp;b&lt;c&gt;&quot;d&quot;<br>e");
  EXPECT_EQ(HtmlEscape(u"a&b<c>\"d\"\r\ne"), escaped.substr(4));
}
