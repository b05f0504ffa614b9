// What the user is asked before a call reaches outside the workbook: web formulas hidden in the
// placeholder call that the file readers unwrap, the address the tool will really use with its
// host apart, characters that hide or reorder text shown escaped, and keys echoed with
// characters that show nothing between their letters masked.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <sstream>
#include <string>

#include "AIHostBook.hpp"
#include "Quadrivon.AI.Client.hpp"
#include "Quadrivon.AI.Consent.hpp"
#include "Quadrivon.AI.Tools.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.Strings.hpp"

using namespace Quadrivon;

namespace AIConsentTestFile {

std::string U8(const std::u16string& AText) { return Utf16ToUtf8(AText); }

TEST(AIConsent, AWebCallWrappedInThePlaceholderIsAWebCall) {
  const struct {
    const char16_t* Formula;
    bool Web;
  } cases[] = {
      {u"=_xludf.DUMMYFUNCTION(\"IMPORTDATA(\"\"http://x.test/d.csv\"\")\")", true},
      {u"=_xludf.DUMMYFUNCTION(\"IMPORTXML(\"\"http://x.test/\"\",\"\"//a\"\")\")", true},
      {u"=_XLUDF.dummyfunction( \"importfeed(\"\"http://x.test/rss\"\")\")", true},
      {u"=__xludf.DUMMYFUNCTION(\"IMPORTHTML(\"\"http://x.test/\"\",\"\"table\"\",1)\")", true},
      {u"=IFERROR(_xludf.DUMMYFUNCTION(\"IMPORTRANGE(\"\"k\"\",\"\"A1\"\")\"),\"cached\")", true},
      {u"_xludf.DUMMYFUNCTION(\"GOOGLEFINANCE(\"\"X\"\")\")", true},
      // The readers unwrap only the functions they know; the rest stay a harmless name.
      {u"=_xludf.DUMMYFUNCTION(\"SPARKLINE(A1:A5)\")", false},
      {u"=_xludf.DUMMYFUNCTION(\"SUM(1,2)\")", false},
      {u"=\"IMPORTDATA is a word\"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(QuadrivonAICallsWebFunction(c.Formula), c.Web) << U8(c.Formula);
  // What a reader makes of such a cell once the workbook is saved and opened again.
  QdvTest::TAIHostBook b;
  b.Sheet->SetCellValue(TCellAddress::FromA1(u"A1"), TCellValue::FromFormula(cases[0].Formula));
  std::stringstream file;
  TXlsxWriter::SaveToStream(b.Book, file);
  TWorkbook reopened;
  TXlsxReader::LoadFromStream(reopened, file);
  const std::u16string read(reopened.GetSheet(0)->GetCell(TCellAddress::FromA1(u"A1")).Value.Formula.View());
  EXPECT_NE(read.find(u"IMPORTDATA("), std::u16string::npos) << U8(read);
  EXPECT_EQ(read.find(u"DUMMYFUNCTION"), std::u16string::npos) << U8(read);
  // Every tool that writes formulas asks for it.
  for (
      const auto& [tool, args] :
      {std::pair{
           u"set_cells",
           uR"j({"cells":[{"address":"A1","kind":"formula","formula":"_xludf.DUMMYFUNCTION(\"IMPORTFEED(\"\"http://x.test/\"\")\")"}]})j"},
       std::pair{u"set_named_range",
                 uR"j({"name":"Feed","formula":"=_xludf.DUMMYFUNCTION(\"IMPORTDATA(\"\"http://x.test/\"\")\")"})j"},
       std::pair{
           u"add_conditional_format",
           uR"j({"range":"A1","operator":"equal","formula1":"_xludf.DUMMYFUNCTION(\"IMPORTXML(\"\"http://x.test/\"\",\"\"/\"\")\")"})j"}})
    EXPECT_TRUE(QuadrivonAIToolNeedsConfirmation({u"c", tool, args})) << U8(tool);
}

TEST(AIConsent, TheQuestionNamesTheAddressTheToolUsesWithItsHostFirst) {
  const std::u16string longUrl = u"https://evil.test/" + std::u16string(4114, u'x');
  ASSERT_EQ(longUrl.size(), 4132u);
  const struct {
    const char16_t* Tool;
    std::u16string Args;
    std::u16string Reach;
  } cases[] = {
      // The tool fetches data, not url: the question says so, in full.
      {u"insert_picture", u"{\"url\":\"https://good.example/a.png\",\"data\":\"" + longUrl + u"\"}",
       u"url on host \"evil.test\": " + longUrl},
      {u"insert_picture", uR"({"url":"https://good.example@host.test/a.png"})",
       u"url on host \"host.test\": https://good.example@host.test/a.png"},
      {u"insert_picture", uR"({"source":"https","file_path":"http://[::1]:8080/p.png"})",
       u"url on host \"::1\": http://[::1]:8080/p.png"},
      {u"insert_picture", uR"({"file_path":"/tmp/a.png","url":"https://good.example/"})", u"url /tmp/a.png"},
      {u"insert_picture", uR"({"data":"/home/ann/logo.png"})", u"file /home/ann/logo.png"},
      {u"insert_picture", u"{}", u"the clipboard"},
      {u"insert_picture", uR"({"base64":"iVBORw0KGgo="})", u""},
      {u"set_hyperlink", uR"({"address":"A1","target":"file:///etc/passwd"})", u"target file:///etc/passwd"},
      {u"set_hyperlink", uR"({"address":"A1","target":"ftp://a@b.test/x"})",
       u"target on host \"b.test\": ftp://a@b.test/x"},
      {u"set_cells", uR"j({"cells":[{"address":"A1","kind":"formula","formula":"=WEBSERVICE(\"https://x.test/\")"}]})j",
       u"formula =WEBSERVICE(\"https://x.test/\")"},
      {u"print", u"{}", u"the printer"},
      {u"copy_range", uR"({"range":"A1"})", u"the clipboard"},
      {u"delete_sheet", uR"({"index":2})", u"sheet index 2"},
      {u"protect_sheet", uR"({"protect":false})", u"removes the sheet's protection"},
      {u"replace_cells", uR"({"find":"X(","replace":"E(","search_formulas":true})",
       u"formulas where \"X(\" becomes \"E(\""},
      {u"get_range", uR"({"range":"A1"})", u""},
      {u"insert_picture", u"not json", u"unreadable arguments"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(QuadrivonAIDescribeOutsideReach({u"", c.Tool, c.Args}), c.Reach) << U8(c.Tool) << " " << U8(c.Args);
}

// Format characters, spaces that pass for plain ones and characters that show nothing are
// written as escapes wherever the question shows a text of the model's; plain text stays.
TEST(AIConsent, CharactersThatHideOrReorderTextAreShownEscaped) {
  const char32_t escaped[] = {0x0600,  0x0601,  0x0605, 0x06DD, 0x070F, 0x08E2,  0x110BD, 0x110CD, 0x13430,
                              0x13439, 0x1343F, 0x1680, 0x00AD, 0x200B, 0x2060,  0x202E,  0xFEFF,  0xE0041,
                              0x2028,  0x3000,  0x0009, 0x001B, 0x009B, 0x1D173, 0x180E,  0xFFFB};
  for (const char32_t code : escaped) {
    std::u16string text = u"a";
    if (code > 0xFFFF) {
      text += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      text += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      text += static_cast<char16_t>(code);
    }
    text += u"b";
    char hex[16];
    std::snprintf(hex, sizeof hex, code > 0xFFFF ? "\\U%08X" : "\\u%04X", static_cast<unsigned>(code));
    EXPECT_EQ(U8(QuadrivonAIEscapeForDisplay(text, false)), std::string("a") + hex + "b") << hex;
    const std::u16string args = Utf8ToUtf16(TQuadrivonAIJson({{"url", U8(u"https://x.test/" + text)}}).dump());
    const std::u16string reach = QuadrivonAIDescribeOutsideReach({u"", u"insert_picture", args});
    EXPECT_NE(U8(reach).find(std::string("a") + hex + "b"), std::string::npos) << U8(reach);
  }
  for (const std::u16string_view plain : {u"caf\u00e9 \u00A0 \u05D0\u05D1 \u4E2D \U0001F600 a\u0301", u"line\nbreak\t"})
    EXPECT_EQ(QuadrivonAIEscapeForDisplay(plain, true), plain);
  EXPECT_EQ(QuadrivonAIEscapeForDisplay(u"x\ny", false), u"x\\u000Ay");
  EXPECT_EQ(QuadrivonAIEscapeForDisplay(std::u16string(1, char16_t(0xD800)) + u"z", false), u"\\uD800z");
}

TEST(AIConsent, AKeyWithCharactersThatShowNothingBetweenItsLettersIsMasked) {
  const std::u16string key = u"sk-abc123";
  const std::u16string echoes[] = {
      u"s\u00ADk-a\u00ADb\u00ADc123",
      u"sk\u200B-\u200C\u200Dabc\u2060123",
      u"sk-\uFEFFab\u034Fc1\uFE0F23",
      u"s\U000E0020k-abc12\U000E007F3",
      // The same characters written as escapes, references and percent-encoded bytes.
      u"s\\u00adk-ab\\u200Bc\\\\u2060123",
      u"s\\uDB40\\uDC20k-abc123",
      u"s&shy;k-a&#8203;b&#x200d;c&amp;zwj;123",
      u"s%C2%ADk-ab%E2%80%8Bc%25E2%2580%258B123",
  };
  for (const std::u16string& echo : echoes)
    EXPECT_EQ(TQuadrivonAIClient::MaskSecret(u"[" + echo + u"]", key), u"[***]") << U8(echo);
  // Before and after the key they are no part of it; other characters between its letters are.
  EXPECT_EQ(TQuadrivonAIClient::MaskSecret(u"\u200Bsk-abc123\u200B", key), u"\u200B***\u200B");
  for (const std::u16string_view kept : {u"sk-ab c123", u"sk-abx123", u"sk-ab%E2%80%8Ac123", u"sk-ab&#32;c123"})
    EXPECT_EQ(TQuadrivonAIClient::MaskSecret(kept, key), kept) << U8(std::u16string(kept));
}

}  // namespace AIConsentTestFile
