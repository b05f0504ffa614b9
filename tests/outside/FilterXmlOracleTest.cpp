// The node texts FILTERXML selects, checked against libxml2's xmllint: for each document and
// expression, the node count and each node's string value in document order.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "OutsideTools.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.Formula.Builtins.Web.hpp"

namespace FilterXmlOracleTestFile {

using namespace Quadrivon;
using namespace OutsideTest;

namespace {

const char* const Xmllint = "/usr/bin/xmllint";

// xmllint's answer for an XPath expression over the file, without the line break it appends.
bool RunXmllint(const std::string& AFile, const std::string& AExpression, std::string& AOut) {
  // The expressions hold quotes, brackets and `>`, which the shell would act on if they weren't
  // quoted. Messages on stderr are dropped, so the output holds the result alone.
  const std::string command =
      std::string(HangGuard) + Xmllint + " --xpath " + Quoted(AExpression) + ' ' + Quoted(AFile) + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return false;
  AOut.clear();
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) AOut.append(buffer, n);
  const int status = ::pclose(pipe);
  // Just one line break comes off, so a text that ends in its own keeps it: "\n  lines\n" arrives
  // with two at its end and leaves with one.
  if (!AOut.empty() && AOut.back() == '\n') AOut.pop_back();
  // AOut may already hold partial output when this is false, so callers check the result before
  // using the text.
  return status == 0;
}

}  // namespace

TEST(FilterXmlOracle, NodeTextsMatchXmllint) {
  if (!HaveProgram(Xmllint)) GTEST_SKIP() << "xmllint is not installed";
  TTempFolder folder;
  struct {
    const char* Xml;
    const char* XPath;
  } const cases[] = {
      {"<r><p id=\"x\">a b</p><p>2</p><q><p>c<i>d</i></p></q></r>", "//p"},
      {"<r><p id=\"x\">a b</p><p id=\"y\">2</p></r>", "//p/@id"},
      {"<r><p>a</p><p>b</p><p>c</p></r>", "/r/p[position() > 1]"},
      {"<r><p>a</p><p>b</p><p>c</p></r>", "//p[last()]"},
      {"<r><a><b>1</b><b>2</b></a><a><b>3</b></a></r>", "//a[count(b) = 2]/b"},
      {"<r><t>caf\xC3\xA9 &amp; cr\xC3\xA8me</t><t><![CDATA[<raw>]]></t></r>", "//t"},
      {"<r xmlns=\"urn:x\"><item>one</item><item>two</item></r>", "//*[local-name()='item']"},
      {"<r>  <p>  padded  </p>\n  <p>\n  lines\n</p></r>", "//p"},
      {"<r><p>x</p><!-- note --><p>y</p></r>", "//p/text()"},
      {"<r><p lang=\"en\">hi</p><p lang=\"fr\">salut</p></r>", "//p[@lang='fr']"},
      {"<r><s>1</s><s>2</s><s>3</s></r>", "//s[. > 1]"},
      {"<r><a>x<b>y</b>z</a></r>", "/r/a | /r/a/b"},
  };
  for (const auto& c : cases) {
    // Each case overwrites the same file; the inner scope closes the stream so that the text is on
    // disk before xmllint opens it.
    const std::string file = folder / "doc.xml";
    {
      std::ofstream out(file, std::ios::binary);
      out << c.Xml;
    }
    std::vector<std::u16string> ours;
    ASSERT_TRUE(TryXPathSelectTexts(QdvTest::U16(c.Xml), QdvTest::U16(c.XPath), ours)) << c.XPath;
    std::string count;
    ASSERT_TRUE(RunXmllint(file, std::string("count(") + c.XPath + ")", count)) << c.XPath;
    // The counts must match first, because the loop below runs over our nodes only and would miss
    // any extra ones xmllint finds.
    ASSERT_EQ(std::to_string(ours.size()), count) << c.Xml << " " << c.XPath;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      std::string theirs;
      // The parentheses make the index, counted from 1, apply to the whole selection in document
      // order. In the first case (//p)[3] is the nested p, with the string value "cd", while
      // //p[3] would select nothing, since no parent there has three p children.
      ASSERT_TRUE(RunXmllint(file, "string((" + std::string(c.XPath) + ")[" + std::to_string(i + 1) + "])", theirs));
      EXPECT_EQ(QdvTest::U8(ours[i]), theirs) << c.Xml << " " << c.XPath << " node " << i + 1;
    }
  }
}

}  // namespace FilterXmlOracleTestFile
