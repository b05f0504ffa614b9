// Cells of plain paragraphs are read straight from the scanner's events; everything else about a
// cell (references, CDATA, comments, markup inside paragraphs, line breaks in values) is read
// through a small document of the cell. Both must give what the document parser gives.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "Quadrivon.IO.Ods.Reader.hpp"
#include "Quadrivon.IO.Xml.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "OdsTestPackage.hpp"

using namespace Quadrivon;

namespace {

// Feeds hand-written table rows to the ODS reader and compares what each cell then holds with an
// expected text. PackageOfRows wraps the rows in a one-sheet document and packs it, LoadRows reads
// that package into a workbook, and Shown reduces a cell to its kind and value. The first test
// goes through the ways of writing one cell; the second covers repeated rows and columns, covered
// cells, links and XML that is not well-formed.
std::string PackageOfRows(const std::string& ARows) {
  // The namespace URIs are placeholders such as "o" and "t", and the xlink prefix used by a row
  // further down is not declared at all. These rows therefore need a reader that goes by element
  // and attribute names and does not insist on the real URIs.
  const std::string content =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content xmlns:office=\"o\" xmlns:table=\"t\" "
      "xmlns:text=\"x\" xmlns:calcext=\"c\"><office:body><office:spreadsheet><table:table table:name=\"S\">" +
      ARows + "</table:table></office:spreadsheet></office:body></office:document-content>";
  return OdsTest::PackageOf(content);
}

// The stream is opened as binary because the package is zip data, not text. Nothing is caught
// here: the test of broken cells relies on the reader's exception reaching it.
void LoadRows(TWorkbook& ABook, const std::string& ARows) {
  std::istringstream in(PackageOfRows(ARows), std::ios::binary);
  TOdsReader::LoadFromStream(ABook, in);
}

// What a cell holds, as one text: kind and value.
std::string Shown(const TWorksheet& ASheet, const char16_t* AAddress) {
  // The kind goes in front of the value so that a wrong type cannot pass: the text 10 shows as
  // "text:10" and the number as "number:10".
  const TCellValue v = ASheet.GetCell(TCellAddress::FromA1(AAddress)).Value;
  switch (v.Kind) {
    case cvkText: return "text:" + Utf16ToUtf8(v.Text.View());
    case cvkNumber: return "number:" + Utf16ToUtf8(GeneralNumberText(v.Number));
    case cvkBoolean: return v.BooleanValue ? "boolean:TRUE" : "boolean:FALSE";
    case cvkEmpty: return "empty";
    // No case expects "other", so a cell that loads as any kind not listed above fails its
    // comparison.
    default: return "other";
  }
}

// Paragraphs join with a line feed, and an empty one still counts when another follows: an empty
// paragraph and then "two" give "\ntwo". A single empty paragraph leaves the cell empty, while one
// holding a blank gives the text " ".
TEST(OdsCellPaths, EveryWayOfWritingACellReadsAsTheDocumentParserReadsIt) {
  struct TCase {
    const char* Cell;  // the table:table-cell element
    // Written in the form Shown returns.
    const char* Expected;
  };
  // Attribute values follow XML's rules: "1&#48;" decodes to 10, a raw line break in
  // office:string-value becomes a blank, and one written as &#10; stays a line break. A typed
  // value wins over the paragraph, so the date 2024-01-02 gives the serial number 45293 although
  // its paragraph says "x". The formula TRUE() with the float value 1 must come back as a boolean,
  // not as the number 1.
  const TCase cases[] = {
      {"<table:table-cell office:value-type=\"string\"><text:p>plain</text:p></table:table-cell>", "text:plain"},
      {"<table:table-cell office:value-type=\"string\"><text:p>a&amp;b &lt;c&gt;</text:p></table:table-cell>",
       "text:a&b <c>"},
      {"<table:table-cell office:value-type=\"string\"><text:p><![CDATA[x<y]]></text:p></table:table-cell>",
       "text:x<y"},
      {"<table:table-cell office:value-type=\"string\"><text:p>ab<!-- c -->cd</text:p></table:table-cell>",
       "text:abcd"},
      {"<table:table-cell office:value-type=\"string\"><text:p>one</text:p><text:p>two</text:p></table:table-cell>",
       "text:one\ntwo"},
      {"<table:table-cell office:value-type=\"string\"><text:p/><text:p>two</text:p></table:table-cell>", "text:\ntwo"},
      {"<table:table-cell office:value-type=\"string\"><text:p/></table:table-cell>", "empty"},
      {"<table:table-cell office:value-type=\"string\">\n  <text:p>x</text:p>\n</table:table-cell>", "text:x"},
      {"<table:table-cell office:value-type=\"string\"><text:p>a\r\nb</text:p></table:table-cell>", "text:a\nb"},
      {"<table:table-cell office:value-type=\"string\"><text:p>a<text:s text:c=\"2\"/>b</text:p></table:table-cell>",
       "text:a  b"},
      {"<table:table-cell office:value-type=\"string\"><text:p>x<text:span "
       "text:style-name=\"T1\">y</text:span></text:p>"
       "</table:table-cell>",
       "text:xy"},
      {"<table:table-cell office:value-type=\"string\"><text:p> </text:p></table:table-cell>", "text: "},
      {"<table:table-cell office:value-type=\"string\"><text:p>h\xC3\xA9 \xE6\x97\xA5</text:p></table:table-cell>",
       "text:h\xC3\xA9 \xE6\x97\xA5"},
      {"<table:table-cell office:value-type=\"float\" office:value=\"1&#48;\"><text:p>10</text:p></table:table-cell>",
       "number:10"},
      {"<table:table-cell office:value-type=\"string\" "
       "office:string-value=\"a\nb\"><text:p>ignored</text:p></table:table-cell>",
       "text:a b"},
      {"<table:table-cell office:value-type=\"string\" office:string-value=\"a&#10;b\"/>", "text:a\nb"},
      {"<table:table-cell office:value-type=\"float\" office:value=\"2.5\"/>", "number:2.5"},
      {"<table:table-cell office:value-type=\"boolean\" "
       "office:boolean-value=\"true\"><text:p>TRUE</text:p></table:table-cell>",
       "boolean:TRUE"},
      {"<table:table-cell table:formula=\"of:=TRUE()\" office:value-type=\"float\" "
       "office:value=\"1\"><text:p>TRUE</text:p>"
       "</table:table-cell>",
       "boolean:TRUE"},
      {"<table:table-cell office:value-type=\"date\" "
       "office:date-value=\"2024-01-02\"><text:p>x</text:p></table:table-cell>",
       "number:45293"},
      {"<table:table-cell><text:p>no type</text:p></table:table-cell>", "text:no type"},
      {"<table:table-cell office:value-type=\"string\"><text:P>upper</text:P></table:table-cell>", "text:upper"},
      // Plain paragraphs first, then something that needs the document: the whole cell counts.
      {"<table:table-cell office:value-type=\"string\"><text:p>one</text:p><text:p>a&amp;b</text:p></table:table-cell>",
       "text:one\na&b"},
      {"<table:table-cell office:value-type=\"string\"><text:p text:style-name=\"P1\">one</text:p> <text:p><text:span>x"
       "</text:span></text:p></table:table-cell>",
       "text:one\nx"},
      {"<table:table-cell office:value-type=\"string\"><text:p/><text:p>x&lt;</text:p></table:table-cell>",
       "text:\nx<"},
      {"<table:table-cell "
       "office:value-type=\"string\"><text:p>one</text:p><p>two</p><text:p>three</text:p></table:table-cell>",
       "text:one\ntwo\nthree"},
      {"<table:table-cell office:value-type=\"string\"><text:p>a</text:p><text:p>b<text:line-break/>c</text:p>"
       "</table:table-cell>",
       "text:a\nb\nc"},
  };
  for (const TCase& c : cases) {
    TWorkbook book;
    // The second cell shows whether reading the first one stopped exactly at its end tag. If too
    // much or too little were consumed, the 7 would be lost or land in another column.
    LoadRows(book, std::string("<table:table-row>") + c.Cell +
                       "<table:table-cell office:value-type=\"float\" "
                       "office:value=\"7\"/></table:table-row>");
    EXPECT_EQ(Shown(*book.GetSheet(0), u"A1"), c.Expected) << c.Cell;
    // The cell after it stands where it belongs.
    EXPECT_EQ(Shown(*book.GetSheet(0), u"B1"), "number:7") << c.Cell;
  }
}

// Row attributes that need decoding, repeated rows of plain cells, and a cell that is not
// well-formed inside a row.
TEST(OdsCellPaths, RowAttributesAndBrokenCells) {
  TWorkbook book;
  // "&#50;" decodes to 2, so the first row fills rows 1 and 2 and the next element is row 3. There
  // the 4 is repeated over A3 to C3, which puts the covered cell in D3.
  LoadRows(book,
           "<table:table-row table:number-rows-repeated=\"&#50;\"><table:table-cell office:value-type=\"string\">"
           "<text:p>r</text:p></table:table-cell></table:table-row>"
           "<table:table-row><table:table-cell table:number-columns-repeated=\"3\" office:value-type=\"float\" "
           "office:value=\"4\"/><table:covered-table-cell office:value-type=\"string\"><text:p>hidden</text:p>"
           "</table:covered-table-cell></table:table-row>");
  const TWorksheet& sheet = *book.GetSheet(0);
  EXPECT_EQ(Shown(sheet, u"A1"), "text:r");
  EXPECT_EQ(Shown(sheet, u"A2"), "text:r");
  EXPECT_EQ(Shown(sheet, u"A3"), "number:4");
  EXPECT_EQ(Shown(sheet, u"C3"), "number:4");
  // A covered cell takes up a column and keeps its own text.
  EXPECT_EQ(Shown(sheet, u"D3"), "text:hidden");
  // A link in a later paragraph is found whichever way the paragraphs before it were read.
  TWorkbook linked;
  // The first paragraph is plain and only the second holds markup, so the link turns up after
  // reading has already begun the simple way.
  LoadRows(linked,
           "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>one</text:p><text:p>"
           "<text:a xlink:href=\"https://example.com/\">site</text:a></text:p></table:table-cell></table:table-row>");
  std::u16string target;
  EXPECT_TRUE(linked.GetSheet(0)->FindHyperlink(1, 1, target));
  EXPECT_EQ(target, u"https://example.com/");
  EXPECT_EQ(Shown(*linked.GetSheet(0), u"A1"), "text:one\nsite");
  // Three ways to break the XML within a cell: a paragraph left open when the cell closes, a raw
  // "<" in an attribute value, and a DOCTYPE inside an element.
  for (const char* broken : {"<table:table-row><table:table-cell><text:p>x</table:table-cell></table:table-row>",
                             "<table:table-row><table:table-cell office:value=\"<\"/></table:table-row>",
                             "<table:table-row><table:table-cell><!DOCTYPE x></table:table-cell></table:table-row>"}) {
    TWorkbook damaged;
    EXPECT_THROW(LoadRows(damaged, broken), EXmlParseError) << broken;
    // After the failed load the book must still have one sheet, neither emptied nor given a second
    // one.
    EXPECT_EQ(damaged.SheetCount(), 1) << broken;
  }
}

}  // namespace
