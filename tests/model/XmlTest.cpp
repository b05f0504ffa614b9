#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "QdvTest.hpp"
#include "Quadrivon.IO.Xlsx.Common.hpp"
#include "Quadrivon.IO.Xml.hpp"

using namespace Quadrivon;
using QdvTest::U16;

namespace {

std::vector<uint8_t> Bytes(std::string_view AText) { return {AText.begin(), AText.end()}; }

std::vector<uint8_t> Utf16Bytes(std::u16string_view AText, bool ABigEndian, bool AWithMark) {
  std::vector<uint8_t> out;
  auto put = [&](char16_t c) {
    const uint8_t hi = static_cast<uint8_t>(c >> 8), lo = static_cast<uint8_t>(c & 0xFF);
    out.push_back(ABigEndian ? hi : lo);
    out.push_back(ABigEndian ? lo : hi);
  };
  if (AWithMark) put(0xFEFF);
  for (char16_t c : AText) put(c);
  return out;
}

// A grinning face (U+1F600) in the text and in an attribute, next to blank-only text.
const std::u16string Smile = u"\U0001F600";
const std::u16string SampleXml =
    u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><c a=\"x" + Smile + u"\"><t>A" + Smile + u"B</t><t>  </t></c>";

}  // namespace

TEST(XmlLoadTest, EveryEncodingByMarkLoadsTheSameDocument) {
  const std::string utf8 = QdvTest::U8(SampleXml);
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> inputs{
      {"UTF-8 without mark", Bytes(utf8)},
      {"UTF-8 with mark", Bytes("\xEF\xBB\xBF" + utf8)},
      {"UTF-16 LE with mark", Utf16Bytes(SampleXml, false, true)},
      {"UTF-16 BE with mark", Utf16Bytes(SampleXml, true, true)},
  };
  for (const auto& [name, bytes] : inputs) {
    SCOPED_TRACE(name);
    const TXmlDocument doc = LoadXmlDocument(std::span<const uint8_t>(bytes));
    const TXmlNode root = doc->document_element();
    ASSERT_TRUE(root);
    EXPECT_EQ(XlsxAttr(root, u"a", u""), u"x" + Smile);
    EXPECT_EQ(XlsxNodeText(root.first_child()), u"A" + Smile + u"B");
    EXPECT_EQ(XlsxNodeText(root.first_child()).size(), 4u);  // the face is one surrogate pair
    // Text nodes of blanks only are kept.
    EXPECT_EQ(XlsxNodeText(root.last_child()), u"  ");
  }
}

TEST(XmlLoadTest, UnpairedSurrogatesOfUtf16InputBecomeReplacementCharacters) {
  const std::u16string text =
      u"<t>a\xD83D"
      u"b\xDC00</t>";
  const TXmlDocument doc = LoadXmlDocument(std::span<const uint8_t>(Utf16Bytes(text, false, true)));
  EXPECT_EQ(XlsxNodeText(doc->document_element()),
            u"a\xFFFD"
            u"b\xFFFD");
}

TEST(XmlLoadTest, EmptyBytesGiveAnEmptyDocument) {
  const TXmlDocument doc = LoadXmlDocument(std::string_view());
  ASSERT_TRUE(doc);
  EXPECT_FALSE(doc->document_element());
  EXPECT_FALSE(doc->first_child());
}

TEST(XmlLoadTest, StreamIsReadWholeAndKeepsItsPosition) {
  std::istringstream stream("<r>whole</r>");
  stream.seekg(5);
  stream.exceptions(std::ios::failbit | std::ios::badbit);  // reading to the end must not raise
  const TXmlDocument doc = LoadXmlDocument(stream);
  EXPECT_EQ(XlsxNodeText(doc->document_element()), u"whole");
  EXPECT_EQ(stream.tellg(), std::streampos(5));
  EXPECT_TRUE(ReadWholeStream(nullptr).empty());
}

TEST(XmlLoadTest, DocumentsThatAreNotWellFormedRaiseOneParseError) {
  const std::vector<std::string> inputs{
      "<r>",                            // never closed
      "<r><a></r>",                     // mismatched end tag
      "<r a=\"1></r>",                  // attribute never closed
      "<?xml version=\"1.0\"?>",        // no document element
      "   \r\n ",                       // blanks only
      "<r/><s/>",                       // two document elements
      "<1r/>",                          // bad name
      "<r><![CDATA[open</r>",           // CDATA never closed
      "<r><!-- open </r>",              // comment never closed
      std::string("<r>\0</r>", 8),      // NUL inside
      "\x89PNG\r\n\x1A\n\0\0\0\rIHDR",  // not XML at all
      "<\0r\0/\0>\0",                   // UTF-16 without a mark is read as UTF-8
      // What a forgiving parser would let through:
      "text<r/>",  // text outside the document element
      "<r/>tail",
      "<r>a & b</r>",  // "&" that starts no reference
      "<r>&#;</r>", "<r>&#xZZ;</r>", "<r a='&amp'/>",
      "<r a='<'/>",        // "<" in an attribute value
      "<r a='1' a='2'/>",  // an attribute given twice
  };
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    try {
      LoadXmlDocument(input);
      ADD_FAILURE() << "loaded";
    } catch (const EXmlParseError& e) {
      EXPECT_NE(std::string(e.what()).find("not well formed"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("line "), std::string::npos) << e.what();
    }
  }
}

TEST(XmlLoadTest, MarkupOutsideTheRulesOfTextIsAccepted) {
  // "&" and "<" inside comments, CDATA, processing instructions and the DOCTYPE are not markup.
  const TXmlDocument doc = LoadXmlDocument(
      "<?xml version='1.0'?>\n<!-- a & b < c -->\n<!DOCTYPE r [<!ENTITY e 'x&amp;y'> <!-- ] > -->]>\n"
      "<r a='&lt;&#60;&#x3c;' b=\"it's\"><![CDATA[a & <b>]]><?pi a & b?><x:e xmlns:x='u' a='&quot;'/></r>\n"
      "<!-- after -->\r\n");
  EXPECT_EQ(XlsxAttr(doc->document_element(), u"a", u""), u"<<<");
  EXPECT_EQ(XlsxNodeText(doc->document_element()), u"a & <b>");
}

TEST(XmlLoadTest, ParseErrorNamesTheLine) {
  try {
    LoadXmlDocument("<r>\n<a>\n</b></r>");
    FAIL() << "loaded";
  } catch (const EXmlParseError& e) {
    EXPECT_NE(std::string(e.what()).find("line 3"), std::string::npos) << e.what();
  }
}

// Entities declared by a DOCTYPE are never expanded: no outside file is read, and no internal
// entity can blow up (a "billion laughs" document stays small).
TEST(XmlLoadTest, DoctypeEntitiesAreNeverResolved) {
  const std::string secretPath = ::testing::TempDir() + "qdv_xml_secret.txt";
  {
    std::ofstream secret(secretPath);
    secret << "TOP-SECRET";
  }
  const std::vector<std::string> inputs{
      "<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + secretPath + "\">]><r>&x;</r>",
      "<!DOCTYPE r [<!ENTITY % p SYSTEM \"file://" + secretPath + "\"> %p;]><r>&x;</r>",
      "<!DOCTYPE r SYSTEM \"file://" + secretPath + "\"><r>&x;</r>",
      "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY x \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]><r>&x;</r>",
  };
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    const TXmlDocument doc = LoadXmlDocument(input);
    EXPECT_EQ(XlsxNodeText(doc->document_element()), u"&x;");
  }
  std::remove(secretPath.c_str());
}

TEST(XmlLoadTest, PredefinedAndCharacterReferencesAreResolved) {
  const TXmlDocument doc = LoadXmlDocument("<r v=\"&quot;&#x1F600;\">&lt;&amp;&gt;&#65;</r>");
  EXPECT_EQ(XlsxNodeText(doc->document_element()), u"<&>A");
  EXPECT_EQ(XlsxAttr(doc->document_element(), u"v", u""), u"\"" + Smile);
}

TEST(XmlLoadTest, DeeplyNestedDocumentLoadsAndReads) {
  constexpr int depth = 200000;
  std::string xml;
  for (int i = 0; i < depth; ++i) xml += "<a>";
  xml += "deep";
  for (int i = 0; i < depth; ++i) xml += "</a>";
  const TXmlDocument doc = LoadXmlDocument(xml);
  EXPECT_EQ(XlsxNodeText(doc->document_element()), u"deep");
  EXPECT_FALSE(XlsxFindDescendant(doc->document_element(), u"missing"));
}
