/*
 * Checks how pasted HTML becomes rows of cells and how the offset header around clipboard HTML is
 * written and read. Most parser tests take a table of UTF-8 literals, widen them with U16, run one
 * parser and compare its rows after DescribeRows or DescribeCell has flattened them into one
 * string. Class rules are tested alone, folded into cell styles and inlined into tags. Tests that
 * touch the shared clipboard use the HtmlClipboardTest fixture; the others work on strings alone.
 * The last tests feed huge, deeply nested and random markup, where finishing with consistent rows
 * matters more than the exact result.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "QdvTest.hpp"
#include "Quadrivon.HtmlRichText.Paste.hpp"
#include "Quadrivon.Platform.Clipboard.hpp"
#include "RichTextDescribe.hpp"

using namespace Quadrivon;
using QdvTest::Describe;
using QdvTest::U16;
using QdvTest::U8;

namespace {

// Rows as "cell|cell / cell"; a cell with rich text is marked with a trailing "*".
std::string DescribeRows(const THtmlPastedRows& ARows) {
  // Separators go before each row and cell except the first, so an empty cell still shows: a row
  // of "1" and an empty cell reads "1|".
  std::string out;
  for (size_t r = 0; r < ARows.size(); ++r) {
    if (r > 0) out += " / ";
    for (size_t c = 0; c < ARows[r].size(); ++c) {
      if (c > 0) out += "|";
      out += U8(ARows[r][c].Text);
      if (ARows[r][c].HasRichText) out += "*";
    }
  }
  return out;
}

// Runs are printed even when the rich flag is off, so an expected "rich=0 runs=" also demands that
// no runs were left behind.
std::string DescribeCell(const THtmlPastedCell& ACell) {
  return U8(ACell.Text) + " style[" + U8(ACell.Style) + "] rich=" + (ACell.HasRichText ? "1" : "0") +
         " runs=" + Describe(ACell.Runs);
}

// A header whose numbers are given as text, followed by the rest of the data.
std::string Header(const std::string& AStartHtml, const std::string& AEndHtml, const std::string& AStartFragment,
                   const std::string& AEndFragment) {
  // The numbers are text so that a test can pass "", "x" or "-1". With four numbers of ten
  // characters the header is 105 bytes long, and the data after it starts at byte 105; shorter or
  // longer numbers move that start.
  return "Version:0.9\r\nStartHTML:" + AStartHtml + "\r\nEndHTML:" + AEndHtml + "\r\nStartFragment:" + AStartFragment +
         "\r\nEndFragment:" + AEndFragment + "\r\n";
}

// The clipboard is shared state that outlives a test. Clearing it before a test drops what earlier
// code left there, and clearing it after keeps this test's data from later ones.
class HtmlClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override { Platform::Clipboard().Clear(); }
  void TearDown() override { Platform::Clipboard().Clear(); }
};

// ---- Tables ----

TEST(HtmlPasteTest, TablesBecomeRowsOfCells) {
  struct TCase {
    const char* Html;
    const char* Rows;
  };
  // Two results are easy to miss: an empty cell stays as an entry, since its column position
  // counts, and for nested tables the innermost cell alone is kept, so the outer cell's "x" is
  // gone.
  const TCase cases[] = {
      {"<tr><td>a</td><td>b</td></tr><tr><td>c</td></tr>", "a|b / c"},
      // Spans of merged cells are not read: every cell is one entry.
      {"<table><tr><td rowspan=2>a</td><td colspan=\"2\">b</td></tr><tr><td>c</td><td>d</td></tr></table>",
       "a|b / c|d"},
      {"<table><thead><tr><th>H1</th><th>H2</th></tr></thead><tbody><tr><td>1</td><td></td></tr></tbody></table>",
       "H1|H2 / 1|"},
      {"<TABLE><TR><TD>a</TD></TR><Tr><Td>b</tD></tR></TABLE>", "a / b"},
      {"<tr><td>a &amp; b&nbsp;c &#x41;</td><td>x<br>y</td></tr>", "a & b c A|x\ny"},
      // A cell without its closing tag, and a stray "<td" without ">", give no cell.
      {"<tr><td>a</td><td>b</tr><tr><td</tr>", "a"},
      // Source line breaks inside a cell's text read as one space; at its edges they go.
      {"<tr><td>one\r\ntwo</td><td>\n    x\n  </td><td>a  \n\t b</td><td>p\rq</td></tr>", "one two|x|a b|p q"},
      {"<tr\n class=r><td\nstyle='color:red'>v</td></tr>", "v"},
      {"<table><tr><td>x<table><tr><td>inner</td></tr></table></td></tr></table>", "inner"},
      {"<tr><td>a<b>b</b></td><td><b>all</b></td></tr>", "ab*|all*"},
  };
  for (const TCase& c : cases) {
    THtmlPastedRows rows;
    EXPECT_TRUE(TryParseHtmlTable(U16(c.Html), rows)) << c.Html;
    EXPECT_EQ(DescribeRows(rows), c.Rows) << c.Html;
  }
}

TEST(HtmlPasteTest, TableWithoutCellsIsNoTable) {
  // Near misses of a cell: a td without its closing tag, and names that merely begin like one.
  // "thead" must not be read as "th", nor "tdx" as "td".
  for (const char* html : {"", "<p>x</p>", "<table></table>", "<tr><td>open", "<thead>x</thead>", "<tdx>y</tdx>"}) {
    // Starts with one cell in it, so the check for empty rows proves that a failed parse clears
    // its output.
    THtmlPastedRows rows{{THtmlPastedCell{}}};
    EXPECT_FALSE(TryParseHtmlTable(U16(html), rows)) << html;
    EXPECT_TRUE(rows.empty()) << html;
  }
}

TEST(HtmlPasteTest, CellStyleAndRichText) {
  struct TCase {
    const char* Html;
    const char* Cell;
  };
  // The td tags stand without a table or tr around them and still give one row. Runs carry the
  // full font, not the difference from the cell: with a 14pt cell both "x " and the italic "y" are
  // marked @14.
  const TCase cases[] = {
      {"<td>a<b>b</b></td>", "ab style[] rich=1 runs=a|b:B"},
      // Formatting that the cell's own style gives is the cell's font, not rich text.
      {"<td style=\"font-weight:bold\"><b>x</b></td>", "x style[font-weight:bold] rich=0 runs="},
      {"<td style='font-size:14pt'>x <i>y</i></td>", "x y style[font-size:14pt] rich=1 runs=x :@14|y:I@14"},
      // Attribute values are decoded: a quoted font name keeps its meaning.
      {"<td style=\"font-family:&quot;Segoe UI&quot;\">x</td>", "x style[font-family:\"Segoe UI\"] rich=0 runs="},
      {"<td style=color:red>x</td>", "x style[color:red] rich=0 runs="},
  };
  for (const TCase& c : cases) {
    THtmlPastedRows rows;
    ASSERT_TRUE(TryParseHtmlTable(U16(c.Html), rows)) << c.Html;
    // Stops the test here if the row count is wrong, because the next line indexes the first row.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(DescribeCell(rows[0][0]), c.Cell) << c.Html;
  }
}

// ---- Class rules ----

TEST(HtmlPasteTest, StyleBlocksMapClassesToDeclarations) {
  // Selectors are reduced to their class names in lower case, so "td.c1" and ".C1:hover" both feed
  // c1, whose declarations are appended in source order. Selectors without a class add nothing,
  // the @import and the whole @media block are skipped, an empty rule still gives an entry (c5),
  // and a style block that never closes is ignored (c7).
  const std::u16string html =
      U16("<head><STYLE type=text/css><!--\r\n"
          "td.c1 { font-weight:700;\r\n color:red }\n"
          ".C1:hover, table, .c2[title] {color:blue}\n"
          "@import url(x.css);\n"
          "@media print { .c3 { color:green } .c4 { } }\n"
          ".c5 {}\n"
          "td { color:gray }\n"
          "--></style></head><style>.c6{x:1}</style><style>.c7{never closed");
  const THtmlClassStyles map = ParseStyleBlocks(html);
  std::string described;
  // Entries are joined as the map yields them, so the expected text also depends on the iteration
  // order c1, c2, c5, c6.
  for (const auto& [name, css] : map) described += U8(name) + "=" + U8(css) + " ";
  EXPECT_EQ(described, "c1=font-weight:700; color:red;color:blue; c2=color:blue; c5=; c6=x:1; ");
}

TEST(HtmlPasteTest, ClassRulesFoldIntoCellStyles) {
  const std::string css = "<style>.c1 { font-weight:700; color:red } .a{color:red} .b{color:green}</style>";
  struct TCase {
    const char* Cell;
    const char* Style;
    bool Rich;
  };
  // Class declarations come out with a closing ";" so that the next ones can be appended, while
  // the tag's own style is copied as written. For "b unknown a" the list is walked backwards: a
  // gives "color:red;", the unknown name gives nothing, b gives "color:green;" and wins by coming
  // last.
  const TCase cases[] = {
      // Bold red in the cell's own font: no rich text.
      {"<td class=c1>x</td>", "font-weight:700; color:red;", false},
      {"<td class=C1>x</td>", "font-weight:700; color:red;", false},
      // The last listed class first, the tag's own style last: own, then first class, win.
      {"<td class=\"a b\" style=\"color:blue\">x</td>", "color:green;color:red;color:blue", false},
      {"<td class='b unknown a'>x</td>", "color:red;color:green;", false},
      {"<td class=c1><i>x</i></td>", "font-weight:700; color:red;", true},
  };
  for (const TCase& c : cases) {
    // The same markup goes through the clipboard entry point and straight into the table parser.
    // Both must fold the class rules once and in the same order.
    for (const bool clipboard : {true, false}) {
      THtmlPastedRows rows;
      const std::u16string html = U16(css + "<table><tr>" + c.Cell + "</tr></table>");
      ASSERT_TRUE(clipboard ? TryParseHtmlClipboard(html, rows) : TryParseHtmlTable(html, rows)) << c.Cell;
      ASSERT_EQ(rows.size(), 1u);
      const THtmlPastedCell& cell = rows[0][0];
      EXPECT_EQ(U8(cell.Style), c.Style) << c.Cell << " clipboard=" << clipboard;
      EXPECT_EQ(cell.HasRichText, c.Rich) << c.Cell;
      // Runs are filled exactly when the cell has rich text; a plain cell relies on Text and Style
      // alone.
      EXPECT_EQ(cell.Runs.empty(), !c.Rich) << c.Cell;
      EXPECT_EQ(U8(cell.Text), "x");
    }
  }
}

TEST(HtmlPasteTest, InlineClassStylesRewritesTagsWithClasses) {
  struct TCase {
    const char* In;
    const char* Out;
  };
  // The merged style is written as the tag's last attribute, in double quotes and before a closing
  // "/". In the tag with two style attributes, the class gives "a:1;", the first own style adds
  // "b:2" and the second, "c:3", is dropped. The style block itself stays in the output.
  const TCase cases[] = {
      // Without class rules the text comes back as it is.
      {"<td class=c1 style='x'>a</td><p class=z>", "<td class=c1 style='x'>a</td><p class=z>"},
      {"<style>.c1{color:red}</style><td class=c1 style='font-size:9pt'>a</td>",
       "<style>.c1{color:red}</style><td class=c1 style=\"color:red;font-size:9pt\">a</td>"},
      {"<style>.c1{color:red}</style><img class=\"c1\" />",
       "<style>.c1{color:red}</style><img class=\"c1\" style=\"color:red;\" />"},
      // Every own style attribute goes, so no duplicate is read in place of the new one.
      {"<style>.c{a:1}</style><td style=b:2 class=c style=\"c:3\">",
       "<style>.c{a:1}</style><td class=c style=\"a:1;b:2\">"},
      // Declarations with quotes are escaped into the attribute.
      {"<style>.f{font-family:\"A<B\"}</style><td class=f>",
       "<style>.f{font-family:\"A<B\"}</style><td class=f style=\"font-family:&quot;A&lt;B&quot;;\">"},
      // Closing tags, comments, tags without a class and a tag without its ">" are copied.
      {"<style>.c{a:1}</style></td class=c><!-- class=c --><td>x<td class=c",
       "<style>.c{a:1}</style></td class=c><!-- class=c --><td>x<td class=c"},
  };
  for (const TCase& c : cases) EXPECT_EQ(U8(InlineClassStyles(U16(c.In))), c.Out) << c.In;
}

// ---- Blocks ----

TEST(HtmlPasteTest, HtmlWithoutTableGivesOneCellPerBlock) {
  struct TCase {
    const char* Html;
    const char* Rows;
  };
  // Blocks that are blank after trimming give no row, so nested or padded tags add no empty ones.
  // Text inside a style element is not content. "Title" counts as rich text because the heading's
  // formatting has no cell style to belong to.
  const TCase cases[] = {
      {"<p>one</p><p>two</p>", "one / two"},
      {"one<br>two", "one / two"},
      {"one<BR/>two<br", "one / two"},
      {"<div>a<div>b</div>c</div>", "a / b / c"},
      {"<h1>Title</h1>text<ul><li>x</li><LI class=q>y</ul>", "Title* / text / x / y"},
      {"  <p>  padded  </p>  ", "padded"},
      {"<p>line\r\n   one</p>", "line one"},
      {"<p>a <b>bold</b></p>", "a bold*"},
      {"<style>p{}</style><p>x</p>", "x"},
      {"<pre>x</pre><px>y</px>", "xy"},  // only the listed names separate blocks
  };
  for (const TCase& c : cases) {
    THtmlPastedRows rows;
    EXPECT_TRUE(TryParseHtmlBlocks(U16(c.Html), rows)) << c.Html;
    EXPECT_EQ(DescribeRows(rows), c.Rows) << c.Html;
    // A block has no cell tag to take a style from, so its formatting can show up in the runs
    // alone.
    for (const auto& row : rows) EXPECT_TRUE(row[0].Style.empty());
  }
  // A non-breaking space counts as blank here, so a paragraph holding nothing else gives no row.
  for (const char* blank : {"", "   ", "<p> </p>", "<br><br>", "<p>&nbsp;</p>"}) {
    THtmlPastedRows rows{{THtmlPastedCell{}}};
    EXPECT_FALSE(TryParseHtmlBlocks(U16(blank), rows)) << blank;
    EXPECT_TRUE(rows.empty());
  }
}

TEST(HtmlPasteTest, ClipboardParsePrefersTablesThenBlocks) {
  // One variable serves all three parses, so each call must replace the rows of the call before it
  // and the last, failing one must leave none.
  THtmlPastedRows rows;
  EXPECT_TRUE(TryParseHtmlClipboard(u"<p>intro</p><table><tr><td>a</td></tr></table>", rows));
  EXPECT_EQ(DescribeRows(rows), "a");
  // The class makes the paragraph bold. With no cell style to absorb it, the bold becomes rich
  // text, hence the "*".
  EXPECT_TRUE(TryParseHtmlClipboard(u"<style>.c{font-weight:bold}</style><p class=c>intro</p>", rows));
  EXPECT_EQ(DescribeRows(rows), "intro*");
  EXPECT_FALSE(TryParseHtmlClipboard(u"<p> </p>", rows));
  EXPECT_TRUE(rows.empty());
}

// ---- The HTML Format ----

TEST(HtmlPasteTest, ClipboardDataHeaderOffsets) {
  struct TCase {
    std::u16string Fragment;
    int StartHtml, EndHtml, StartFragment, EndFragment;
  };
  // Offsets checked against an independent script that encodes the same layout.
  const TCase cases[] = {
      {u"0123456789", 105, 183, 139, 149},
      {u"\u00E9", 105, 175, 139, 141},
      {u"<table><tr><td>Gr\u00F6\u00DFe \u20AC</td><td>\U0001F600</td></tr></table>", 105, 230, 139, 196},
      {u"", 105, 173, 139, 139},
  };
  for (const TCase& c : cases) {
    const std::string data = BuildHtmlClipboardData(c.Fragment);
    char header[200];
    // Zero padding to ten digits keeps the header length independent of the offsets written in it,
    // so the offsets can count the header itself.
    std::snprintf(header, sizeof header,
                  "Version:0.9\r\nStartHTML:%010d\r\nEndHTML:%010d\r\nStartFragment:%010d\r\nEndFragment:%010d\r\n",
                  c.StartHtml, c.EndHtml, c.StartFragment, c.EndFragment);
    EXPECT_EQ(data.substr(0, 105), header);
    // EndHTML equals the size of the data, so nothing follows the closing tags. A mismatch ends
    // the test before the slices below use the offsets.
    ASSERT_EQ(data.size(), static_cast<size_t>(c.EndHtml));
    EXPECT_EQ(data.substr(c.StartHtml, 12), "<html><body>");
    EXPECT_EQ(data.substr(c.StartFragment - 20, 20), "<!--StartFragment-->");
    EXPECT_EQ(data.substr(c.StartFragment, c.EndFragment - c.StartFragment), U8(c.Fragment));
    EXPECT_EQ(data.substr(c.EndFragment, 18), "<!--EndFragment-->");
    EXPECT_EQ(data.substr(c.EndHtml - 14), "</body></html>");
  }
}

TEST(HtmlPasteTest, ReadingClipboardDataValidatesOffsets) {
  const std::string body = "<html><body>\r\n<!--StartFragment--><b>\xC3\xA9</b><!--EndFragment-->\r\n</body></html>";
  const std::string document = U8(TrimBlanks(U16(body)));
  const std::string good = BuildHtmlClipboardData(u"<b>\u00E9</b>");
  // Puts a chosen header before the same body. Numbers ten characters wide, "-000000001" included,
  // keep the body at byte 105 and its fragment at bytes 139 to 148.
  const auto withHeader = [&](const char* AStartHtml, const char* AEndHtml, const char* AStartFragment,
                              const char* AEndFragment) {
    return Header(AStartHtml, AEndHtml, AStartFragment, AEndFragment) + body;
  };
  struct TCase {
    std::string Name, Data, Html;
  };
  const TCase cases[] = {
      {"valid", good, document},
      {"with terminating zeros", good + std::string(3, '\0'), document},
      // Fragment offsets of the bytes between the markers: the fragment alone.
      {"document offsets past the end", withHeader("0000000105", "0000099999", "0000000139", "0000000148"),
       "<b>\xC3\xA9</b>"},
      {"reversed offsets, fragment markers", withHeader("0000000200", "0000000105", "0000000300", "0000000139"),
       "<b>\xC3\xA9</b>"},
      {"negative and missing numbers", withHeader("-1", "-1", "", "x"), "<b>\xC3\xA9</b>"},
      {"overlong numbers", withHeader("99999999999999999999999999", "999999999999999999999999999999", "0", "1"), "V"},
      {"fragment range holding its marker", withHeader("-000000001", "-000000001", "0000000105", "0000000200"),
       "<b>\xC3\xA9</b>"},
      // Offsets that cut a character in two give U+FFFD, never a read past the data.
      {"offset inside a character", withHeader("-000000001", "-000000001", "0000000143", "0000000145"),
       "\xEF\xBF\xBD<"},
      {"invalid UTF-8", Header("0000000105", "0000000111", "-000000001", "-000000001") + "\xFF\xFE<b>\x80",
       "\xEF\xBF\xBD\xEF\xBF\xBD<b>\xEF\xBF\xBD"},
      {"no header, markers", "<!--StartFragment--> x <!--EndFragment-->", "x"},
      {"no header, start marker only", "<!--StartFragment-->x<p>", "x<p>"},
      {"no header, no markers", " <i>plain</i> ", "<i>plain</i>"},
      {"nothing", std::string(4, '\0'), ""},
      {"blank", " \r\n ", ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(U8(HtmlFromClipboardData(c.Data)), c.Html) << c.Name;
}

TEST(HtmlPasteTest, HeaderIsReadFromTheFirst512BytesOnly) {
  // The 600 blanks push the header out of reach. Had it been read, its offsets would point into
  // the blanks; the marker gives "f" instead.
  const std::string late =
      std::string(600, ' ') + Header("0000000000", "0000000005", "0", "0") + "<!--StartFragment-->f";
  EXPECT_EQ(U8(HtmlFromClipboardData(late)), "f");
}

TEST(HtmlPasteTest, ExtractFragmentCountsBytes) {
  // Offsets in a text with non-ASCII characters before the fragment: byte positions, not
  // character positions, locate it.
  const std::string lead = "StartFragment:0000000000 EndFragment:0000000000 \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 ";
  std::string text = lead + "<b>x</b> tail";
  // Adding the size to 10000000000 and dropping the leading 1 pads it to ten digits. The lead is
  // 58 bytes long, so the start is "0000000058" and the end, 8 bytes on, "0000000066".
  const std::string start = std::to_string(10000000000 + lead.size()).substr(1);
  const std::string end = std::to_string(10000000000 + lead.size() + 8).substr(1);
  // The digits start at byte 14, after "StartFragment:", and at byte 37, after "EndFragment:".
  // Replacing ten characters with ten keeps the lead at the length the offsets were computed from.
  text.replace(14, 10, start);
  text.replace(37, 10, end);
  EXPECT_EQ(ExtractHtmlFragment(std::string_view(text)), "<b>x</b>");
  // In UTF-16 the lead is only 53 units long, so this overload must still treat the offsets as
  // UTF-8 byte positions; used as indexes they would land five units too far.
  EXPECT_EQ(U8(ExtractHtmlFragment(U16(text))), "<b>x</b>");

  struct TCase {
    const char* In;
    const char* Out;
  };
  // Offsets count from the start of the text itself, so 2 to 5 of "StartHTML" is "art". A fragment
  // end past the data falls back to the document offsets, an empty range such as 3 to 3 is no
  // fragment and returns the text whole, and a missing end marker lets the fragment run to the
  // end.
  const TCase cases[] = {
      {"a<!--StartFragment-->\xC3\xA9<!--EndFragment-->b", "\xC3\xA9"},
      {"<!--StartFragment-->open", "open"},
      {"StartHTML:2 EndHTML:5", "art"},
      {"StartFragment:5 EndFragment:999 StartHTML:0 EndHTML:3", "Sta"},
      {"StartFragment:3 EndFragment:3", "StartFragment:3 EndFragment:3"},
      {"", ""},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ExtractHtmlFragment(std::string_view(c.In)), c.Out) << c.In;
    EXPECT_EQ(U8(ExtractHtmlFragment(U16(c.In))), c.Out) << c.In;
  }
}

TEST_F(HtmlClipboardTest, CopiedCellsPasteBack) {
  TCellFontInfo bold = TCellFontInfo::Default();
  bold.Bold = true;
  TCellFontInfo red = TCellFontInfo::Default();
  red.Color = TColorRef::FromARGB(0xFFFF0000);
  // The cells cover plain text, non-ASCII text, formatting on part of a cell and formatting on a
  // whole cell, the last also with a line break and characters that must be escaped in HTML.
  const std::vector<std::vector<TRichTextRuns>> cells = {
      {{{u"Name", TCellFontInfo::Default()}}, {{u"Gr\u00F6\u00DFe \u20AC", TCellFontInfo::Default()}}},
      {{{u"a ", TCellFontInfo::Default()}, {u"bold", bold}}, {{u"two\nlines & <tags>", red}}},
  };
  std::u16string html = u"<table>", text;
  for (const auto& row : cells) {
    html += u"\r\n<tr>";
    for (size_t c = 0; c < row.size(); ++c) {
      html += u"<td>" + RichTextToHtml(row[c]) + u"</td>";
      text += (c > 0 ? u"\t" : u"") + RichTextToPlain(row[c]);
    }
    html += u"</tr>";
    text += u"\r\n";
  }
  html += u"</table>";
  CopyTextAndHtmlToClipboard(text, html);

  std::u16string pastedText;
  ASSERT_TRUE(Platform::Clipboard().TryGetText(pastedText));
  EXPECT_EQ(pastedText, text);
  std::u16string pasted;
  ASSERT_TRUE(TryGetHtmlFromClipboard(pasted));
  // Reading back gives the whole document with its markers, not the bare fragment, so the parser
  // below has to cope with the wrapper.
  EXPECT_EQ(pasted, u"<html><body>\r\n<!--StartFragment-->" + html + u"<!--EndFragment-->\r\n</body></html>");

  THtmlPastedRows rows;
  ASSERT_TRUE(TryParseHtmlClipboard(pasted, rows));
  ASSERT_EQ(rows.size(), cells.size());
  for (size_t r = 0; r < cells.size(); ++r) {
    ASSERT_EQ(rows[r].size(), cells[r].size());
    for (size_t c = 0; c < cells[r].size(); ++c) {
      const TRichTextRuns& copied = cells[r][c];
      EXPECT_EQ(rows[r][c].Text, RichTextToPlain(copied));
      const bool rich = RichTextHasFormatting(copied, TCellFontInfo::Default());
      EXPECT_EQ(rows[r][c].HasRichText, rich);
      // A plain cell comes back without runs while the copied cell has one run in the default
      // font, so runs are compared for rich cells alone.
      if (rich) {
        EXPECT_EQ(Describe(rows[r][c].Runs), Describe(copied));
      }
    }
  }
}

TEST_F(HtmlClipboardTest, TextAloneOrNoHtmlGivesNothing) {
  // The old value must be cleared on failure, so a caller never pastes HTML left over from an
  // earlier read.
  std::u16string html = u"stale";
  EXPECT_FALSE(TryGetHtmlFromClipboard(html));
  EXPECT_TRUE(html.empty());
  CopyTextAndHtmlToClipboard(u"just text", u"");
  EXPECT_FALSE(Platform::Clipboard().HasFormat(Platform::ClipboardFormatHtml));
  EXPECT_FALSE(TryGetHtmlFromClipboard(html));
  // Data that another program left broken: no usable HTML, no crash.
  for (const std::string& bad : {std::string(), std::string(1, '\0'), Header("9", "1", "9", "1")}) {
    Platform::Clipboard().SetContent({{std::string(Platform::ClipboardFormatHtml), bad}});
    const bool found = TryGetHtmlFromClipboard(html);
    // Either outcome is accepted for broken data, as long as the return value agrees with whether
    // any HTML was delivered.
    EXPECT_EQ(found, !html.empty());
  }
}

// ---- Bad input ----

TEST(HtmlPasteTest, HugeAndDeeplyNestedInputIsParsed) {
  // A parser that recursed once per open element would need hundreds of thousands of stack frames
  // here. One level takes 51 characters, which makes about 10.2 million in all, and only the
  // innermost cell survives.
  const size_t depth = 200000;
  std::u16string nested;
  for (size_t i = 0; i < depth; ++i) nested += u"<table><tr><td><b><div>";
  nested += u"x";
  for (size_t i = 0; i < depth; ++i) nested += u"</div></b></td></tr></table>";
  ASSERT_GT(nested.size(), 10u * 1000 * 1000);
  THtmlPastedRows rows;
  EXPECT_TRUE(TryParseHtmlClipboard(nested, rows));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(U8(rows[0][0].Text), "x");

  std::u16string unclosed;
  // Nothing is closed, so open formatting piles up while every new p still starts a block: one row
  // per repetition.
  for (size_t i = 0; i < depth; ++i) unclosed += u"<p><span style='color:red'><b>a";
  EXPECT_TRUE(TryParseHtmlBlocks(unclosed, rows));
  EXPECT_EQ(rows.size(), depth);

  // Millions of tag starts that never end.
  const std::u16string opens = std::u16string(1000000, u'<') + u"pdiv";
  // Searching to the end of the text for a ">" from each "<" would take on the order of a million
  // times a million steps. The unfinished tags must also give no text.
  EXPECT_FALSE(TryParseHtmlClipboard(opens, rows));
  // The empty .c rule is there so that class rules exist and the tags are really scanned; without
  // any, the text would come back as it is.
  EXPECT_TRUE(InlineClassStyles(u"<style>.c{}</style>" + opens).size() > opens.size());
}

TEST(HtmlPasteTest, ClassRulesCannotMultiplyTheInput) {
  // One rule named by 20,000 selectors, then 100,000 tags naming it thrice: the declarations
  // copied into tags are limited, so memory stays bounded.
  std::u16string html = u"<style>";
  // Each selector appends the rule's 27 characters to class c, about 540,000 in total. Unlimited,
  // three names in 100,000 tags would add some 162 billion characters; the bound checked below
  // allows about 33.5 million.
  for (int i = 0; i < 20000; ++i) html += u".c,";
  html += u".c{font-weight:bold;color:red}</style><table><tr>";
  for (int i = 0; i < 100000; ++i) html += u"<td class='c c c'>x</td>";
  const std::u16string inlined = InlineClassStyles(html);
  EXPECT_LT(inlined.size(), html.size() + (size_t(1) << 25));
  THtmlPastedRows rows;
  EXPECT_TRUE(TryParseHtmlClipboard(html, rows));
  ASSERT_EQ(rows.size(), 1u);
  // The limit may cost styles but never cells.
  EXPECT_EQ(rows[0].size(), 100000u);
}

TEST(HtmlPasteTest, RandomMarkupNeverBreaksTheParsers) {
  const char* pieces[] = {"<",
                          ">",
                          "</",
                          "td",
                          "tr",
                          "th",
                          "p",
                          "br",
                          "style",
                          "<!--",
                          "-->",
                          "class=",
                          "style=",
                          "'",
                          "\"",
                          ".c",
                          "{",
                          "}",
                          "@media",
                          ";",
                          ":",
                          "&#x",
                          "&amp",
                          "\r\n",
                          " ",
                          "x",
                          "\xC3\xA9",
                          "StartFragment:",
                          "EndHTML:",
                          "0000000010",
                          "<!--StartFragment-->",
                          "/",
                          "\xFF"};
  // The fixed seed and plain remainders give the same inputs on each run, so a failing round can
  // be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    std::string bytes;
    // Between 0 and 59 pieces, so empty input occurs too.
    const int count = static_cast<int>(random() % 60);
    for (int i = 0; i < count; ++i) bytes += pieces[random() % std::size(pieces)];
    const std::u16string html = U16(bytes);
    THtmlPastedRows rows;
    TryParseHtmlClipboard(html, rows);
    // Whether a table or block was found is left open. What must hold for any input is that no row
    // comes without cells, since other code may read a row's first cell directly, as the block
    // test above does.
    for (const auto& row : rows) EXPECT_FALSE(row.empty());
    (void)HtmlFromClipboardData(bytes);
    (void)ExtractHtmlFragment(html);
  }
}

}  // namespace
