// The rows of a large table are scanned in stretches on helper threads and read in order by the
// loading thread; whatever the rows hold, the workbook must come out exactly as the one-pass
// reader makes it, and a damaged part must fail alike.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "OdsTestPackage.hpp"
#include "Quadrivon.IO.Ods.Reader.hpp"
#include "Quadrivon.Workbook.hpp"
#include "QdvTest.hpp"
#include "WorkbookDump.hpp"

using namespace Quadrivon;
using OdsTest::PackageOf;

namespace {

// The text stops inside the open office:spreadsheet element, so it needs Document to close it; the
// damage test uses it bare to get a part that breaks off. Table names the styles ro1, bold, yes
// and ym itself, while late is left to the cells that single cases add.
const char* const Open =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content xmlns:office=\"o\" xmlns:table=\"t\" "
    "xmlns:text=\"x\" xmlns:calcext=\"c\" xmlns:style=\"s\" xmlns:fo=\"f\" xmlns:number=\"n\" xmlns:of=\"of\">"
    "<office:automatic-styles>"
    "<number:boolean-style style:name=\"B1\"><number:boolean/></number:boolean-style>"
    "<number:date-style style:name=\"D1\"><number:year/><number:text>-</number:text><number:month/></number:date-style>"
    "<style:style style:name=\"ro1\" style:family=\"table-row\"><style:table-row-properties "
    "style:row-height=\"0.9cm\"/></style:style>"
    "<style:style style:name=\"bold\" style:family=\"table-cell\"><style:text-properties "
    "fo:font-weight=\"bold\"/></style:style>"
    "<style:style style:name=\"yes\" style:family=\"table-cell\" style:data-style-name=\"B1\"/>"
    "<style:style style:name=\"ym\" style:family=\"table-cell\" style:data-style-name=\"D1\"/>"
    "<style:style style:name=\"late\" style:family=\"table-cell\"><style:text-properties "
    "fo:font-style=\"italic\"/></style:style>"
    "</office:automatic-styles><office:body><office:spreadsheet>";

// A table of ARows rows of every kind of plain cell, about 900 bytes each; AExtra(r) may add to
// row r (inside it) and ABetween(r) after it. Without AFormulas a row holds values alone, and
// only every 997th row a value written with references.
std::string Table(const std::string& AName, int ARows, const std::function<std::string(int)>& AExtra = {},
                  const std::function<std::string(int)>& ABetween = {}, bool AFormulas = true) {
  // Columns A and B default to the bold style, so a cell there without a style name of its own
  // takes it from the column; the next 20 columns name no default.
  std::string t = "<table:table table:name=\"" + AName +
                  "\"><table:table-column table:number-columns-repeated=\"2\" "
                  "table:default-cell-style-name=\"bold\"/><table:table-column table:number-columns-repeated=\"20\"/>";
  // The loop's r is the number of the row element, not the sheet row: every 101st element stands
  // for three rows. Element 101 fills sheet rows 101 to 103 and element 102 lands on row 104, so
  // 1500 elements make 1528 rows.
  for (int r = 1; r <= ARows; ++r) {
    const std::string n = std::to_string(r);
    std::string row = "<table:table-row";
    // The periods 7, 53 and 101 share no factor, so the attributes also meet in one row: row 371
    // has the height and is collapsed, row 707 has the height and is repeated.
    if (r % 7 == 0) row += " table:style-name=\"ro1\"";
    if (r % 53 == 0) row += " table:visibility=\"collapse\"";
    if (r % 101 == 0) row += " table:number-rows-repeated=\"3\"";
    row += ">";
    // An empty body gives a self-closed tag and any other body an open and close pair, so a row
    // mixes both forms. The lambda appends to row by reference, so the order of the calls is the
    // order of the columns.
    auto cell = [&](const std::string& AAttrs, const std::string& ABody = "") {
      row += "<table:table-cell" + AAttrs + (ABody.empty() ? "/>" : ">" + ABody + "</table:table-cell>");
    };
    // Value and text differ on purpose of content: row 1 has the value 0.250000 and the text 1, so
    // a reader that took one for the other would show in the dump.
    cell(" office:value-type=\"float\" office:value=\"" + std::to_string(r * 0.25) + "\"",
         "<text:p>" + n + "</text:p>");
    cell(" office:value-type=\"string\"", "<text:p>r" + n + " &amp; &quot;q&quot; &#x263A;</text:p>");  // column style
    // The digits stay a valid date for any r: the month runs from 1 to 9 and the day from 10 to
    // 19, with a time of day on odd rows. Row 13 gives 2024-05-13T10:20:30.
    cell(" table:style-name=\"ym\" office:value-type=\"date\" office:date-value=\"2024-0" + std::to_string(r % 9 + 1) +
         "-1" + std::to_string(r % 10) + (r % 2 ? "T10:20:30" : "") + "\"");
    cell(" office:value-type=\"date\" office:date-value=\"2003-11-2" + std::to_string(r % 10) + "\"");
    // Hours run from 0 to 29, so some durations pass a full day, as PT29H05M00S in row 29 does.
    cell(" office:value-type=\"time\" office:time-value=\"PT" + std::to_string(r % 30) + "H05M00S\"");
    // The remainder is not padded, so rows 5 and 50 write the same value in two ways, 0.5 and
    // 0.50.
    cell(" office:value-type=\"percentage\" office:value=\"0." + std::to_string(r % 100) + "\"");
    cell(" office:value-type=\"currency\" office:currency=\"EUR\" office:value=\"" + n + ".5\"");
    cell(" office:value-type=\"boolean\" office:boolean-value=\"" + std::string(r % 3 ? "true" : "false") + "\"");
    // The cell is typed as a float but its style carries a boolean number format, so type and
    // format disagree here, unlike in the boolean cell before it.
    cell(" table:style-name=\"yes\" office:value-type=\"float\" office:value=\"" + std::to_string(r % 2) + "\"");
    cell(" office:value-type=\"string\"", "<text:p>two</text:p><text:p>lines " + n + "</text:p>");
    cell(" table:style-name=\"bold\" table:number-columns-repeated=\"2\"");
    cell(" office:value-type=\"float\" office:value=\"7\" table:number-columns-repeated=\"2\"", "<text:p>7</text:p>");
    // The cached value is twice column A of the same element: 0.25 and 0.5 in row 1. After the
    // first tripled row the reference points to an earlier element, since A102 is then a copy of
    // row 101.
    if (AFormulas)
      cell(" table:formula=\"of:=[.A" + n + "]*2\" office:value-type=\"float\" office:value=\"" +
               std::to_string(r * 0.5) + "\"",
           "<text:p>x</text:p>");
    // The merged cell and the covered cell under it, which has a value of its own, take two
    // columns, so what follows in such a row stands two columns further right.
    if (r % 211 == 0) {
      cell(
          " table:number-columns-spanned=\"2\" table:number-rows-spanned=\"1\" office:value-type=\"float\" "
          "office:value=\"1\"");
      row += "<table:covered-table-cell office:value-type=\"float\" office:value=\"2\"/>";
    }
    // The other form uses single quotes, and in its value attribute spaces around the equals sign,
    // which XML allows just as well. With 1500 rows and no formulas, row 997 is the one that takes
    // the first form.
    if (AFormulas || r % 997 == 0) cell(" office:value-type=\"string\" office:string-value=\"attr &lt;" + n + "&gt;\"");
    else cell(" office:value-type='string' office:string-value = 'attr " + n + "'");
    // This cell makes up for the missing formula cell, so both kinds of table fill 17 columns and
    // what AExtra adds starts in column 18, or in column 20 where a merge was written.
    if (!AFormulas)
      cell(" office:value-type=\"string\"",
           "<text:p text:style-name=\"P1\">a</text:p><text:p/><text:p>b &gt; c</text:p>");
    // The type promises a number that the value cannot give, so both ways of reading must settle
    // on the same result for it.
    cell(" office:value-type=\"float\" office:value=\"not a number\"");
    if (AExtra) row += AExtra(r);
    t += row + "</table:table-row>";
    // This text lands between row elements, at the level of the table, so it may hold whole rows,
    // comments or the start and end of a row group.
    if (ABetween) t += ABetween(r);
  }
  return t + "</table:table>";
}

// The document written out with line breaks and indents between the tags.
std::string Indented(const std::string& AXml) {
  std::string out;
  out.reserve(AXml.size() + AXml.size() / 4);
  size_t from = 0;
  // Each pair of touching tags grows by three characters, and the search resumes behind the pair.
  // For <a><b/></a> the breaks go in before <b/> and before </a>. Text inside an element is kept,
  // as Table writes its angle brackets there as references.
  for (size_t at = AXml.find("><"); at != std::string::npos; at = AXml.find("><", at + 2)) {
    out.append(AXml, from, at - from).append(">\n  <");
    from = at + 2;
  }
  return out.append(AXml, from, std::string::npos);
}

std::string Document(const std::string& ATables) {
  return Open + ATables + "</office:spreadsheet></office:body></office:document-content>";
}

// Both fields are filled on a failed load too, so a test can compare the message and also what had
// been read by then. An empty Error means the load threw nothing.
struct TOutcome {
  std::string Book;
  std::string Error;
};

// The tests call this with no helpers for the reference result and with some for the result under
// test; all else is equal, so a difference comes from the way of reading.
TOutcome Load(const std::string& AContent, unsigned AHelpers) {
  const std::string package = PackageOf(AContent);
  TWorkbook book;
  TOutcome outcome;
  try {
    TOdsReader::LoadFromBytes(book, std::vector<uint8_t>(package.begin(), package.end()), AHelpers);
  } catch (const std::exception& e) {
    // The exception ends here so that the book, declared outside the try block, can still be
    // dumped with whatever it holds.
    outcome.Error = e.what();
  }
  outcome.Book = QdvTest::DumpWorkbook(book);
  return outcome;
}

}  // namespace

TEST(OdsParallelRows, EveryTableComesOutAsTheOnePassReaderMakesIt) {
  struct TCase {
    const char* Name;
    std::string Content;
  } cases[] = {
      {"plain rows of every kind, two tables", Document(Table("One", 1500) + Table("Two", 1200))},
      {"a rich cell, a comment and a row group late, then plain rows again",
       Document(Table(
           "One", 3000,
           [](int R) {
             // The span inside the paragraph makes this cell rich text, which Table never writes;
             // the plain rows on both sides must not be disturbed by it.
             if (R == 800)
               return std::string(
                   "<table:table-cell office:value-type=\"string\"><text:p>a "
                   "<text:span>b</text:span></text:p></table:table-cell>");
             if (R == 1000)
               return std::string(
                   "<table:table-cell><office:annotation><text:p>note</text:p></office:annotation></table:table-cell>");
             if (R == 2200)
               return std::string(
                   "<table:table-cell table:style-name=\"late\" office:value-type=\"float\" office:value=\"1\"/>");
             return std::string();
           },
           [](int R) {
             // The group opens after row 1200 and closes after row 1250, so it holds rows 1201 to
             // 1250. The comment behind it contains a row's end tag as mere text, which would
             // mislead a plain search for that tag.
             if (R == 1200) return std::string("<table:table-row-group>");
             if (R == 1250) return std::string("</table:table-row-group><!-- </table:table-row> --> ");
             return std::string();
           }))},
      {"a rich cell every hundred rows: stretch after stretch goes back",
       Document(Table(
           "One", 2000,
           [](int R) {
             // In 2000 rows this puts in 20 rich cells, so hardly any long run of rows is free of
             // them.
             return R % 100 == 0
                        ? std::string("<table:table-cell><text:p><text:span>r</text:span></text:p></table:table-cell>")
                        : std::string();
           }))},
      {"a reference the document parser reads otherwise, a line break in a value",
       Document(Table(
           "One", 1500,
           [](int R) {
             // The entity is declared nowhere, and XML 1.0 does not allow a reference to character
             // zero, so the result depends on how the parser treats such text.
             if (R == 500)
               return std::string(
                   "<table:table-cell office:value-type=\"string\"><text:p>&unknown; &#0;</text:p></table:table-cell>");
             // Under the XML rules a referenced line break stays in an attribute value while a
             // literal one becomes a space, so the two breaks here are not equal.
             if (R == 700)
               return std::string(
                   "<table:table-cell office:value-type=\"string\" office:string-value=\"a&#10;b\n c\"/>");
             if (R == 900)
               return std::string(
                   "<table:table-cell office:value-type=\"string\"><text:p>cr&#13;lf</text:p></table:table-cell>");
             return std::string();
           }))},
      {"values alone, two tables with their own column styles",
       Document(Table("One", 1500, {}, {}, false) + Table("Two", 1200, {}, {}, false))},
      {"values alone, written with line breaks and indents", Indented(Document(Table("One", 1500, {}, {}, false)))},
      {"values alone, names written otherwise now and then, cells past the last column",
       Document(Table(
           "One", 2500,
           [](int R) {
             // XML names are case-sensitive, so this is not the usual cell tag. Row 900 instead
             // binds a different prefix to the namespace that text uses, and row 1500 has a
             // comment as the whole body of a cell.
             if (R == 300) return std::string("<TABLE:TABLE-CELL office:value-type=\"float\" office:value=\"1\"/>");
             if (R == 900)
               return std::string(
                   "<table:table-cell office:value-type=\"string\"><tx:p xmlns:tx=\"x\">p</tx:p></table:table-cell>");
             if (R == 1500)
               return std::string(
                   "<table:table-cell office:value-type=\"float\" office:value=\"1\"><!-- c --></table:table-cell>");
             // The blanks run from column 18 to 16377, so of the nine copies seven fit up to
             // column 16384, two fall off, and the last cell is wholly outside.
             if (R % 400 == 0)
               return std::string(
                   "<table:table-cell table:number-columns-repeated=\"16360\"/><table:table-cell "
                   "office:value-type=\"float\" office:value=\"3\" table:number-columns-repeated=\"9\"/>"
                   "<table:table-cell office:value-type=\"float\" office:value=\"4\"/>");
             return std::string();
           },
           {}, false))},
      {"values alone, styles and default formats first met late, empty and styled runs",
       Document(Table(
           "One", 3000,
           [](int R) {
             // Rows 900, 1400 and 1900 are multiples of five as well, so their tests must stay
             // ahead of the general one or their cells would never be written.
             if (R == 900)
               return std::string(
                   "<table:table-cell table:style-name=\"late\" office:value-type=\"float\" office:value=\"1\"/>");
             if (R == 1400)
               return std::string(
                   "<table:table-cell table:style-name=\"bold\" office:value-type=\"percentage\" "
                   "office:value=\"0.5\"/>");
             if (R == 1900)
               return std::string(
                   "<table:table-cell table:style-name=\"late\" office:value-type=\"date\" "
                   "office:date-value=\"2020-01-02\"/>");
             // The styled and the plain blanks take 5000 columns, so the value after them stands
             // in column 5018, where a miscounted run would show as a shifted cell.
             if (R % 5 == 0)
               return std::string(
                   "<table:table-cell table:style-name=\"late\" table:number-columns-repeated=\"2000\"/>"
                   "<table:table-cell table:number-columns-repeated=\"3000\"/>"
                   "<table:table-cell table:style-name=\"yes\" office:value-type=\"float\" office:value=\"0\"/>");
             return std::string();
           },
           {}, false))},
      {"values alone, copies of repeated cells and rows until the budget runs out",
       Document(Table(
           "One", 1500,
           [](int R) {
             // Both counts fit the sheet's width behind the 17 columns. The 750 odd and 750 even
             // rows ask for 12,675,000 copies together, before the tripled rows and the blocks
             // between rows are counted.
             return std::string("<table:table-cell table:number-columns-repeated=\"") + (R % 2 ? "16000" : "900") +
                    "\" office:value-type=\"float\" office:value=\"" + std::to_string(R) + "\"/>";
           },
           [](int R) {
             // Each of these would be sixteen million cells: past the budget, as few are made as cell by cell.
             return R % 10 == 0 ? std::string(
                                      "<table:table-row table:number-rows-repeated=\"1000\"><table:table-cell "
                                      "table:number-columns-repeated=\"16384\" office:value-type=\"float\" "
                                      "office:value=\"5\"/></table:table-row>")
                                : std::string();
           },
           false))},
      {"rows past the sheet's columns and rows",
       Document(Table(
           "One", 1500,
           [](int R) {
             // After 17 cells and 16383 blanks the value would stand in column 16401, so it and
             // the rich cell behind it lie past the sheet's last column.
             if (R == 10)
               return std::string(
                   "<table:table-cell table:number-columns-repeated=\"16383\"/><table:table-cell "
                   "office:value-type=\"float\" office:value=\"3\"/><table:table-cell><text:p><text:span>"
                   "past</text:span></text:p></table:table-cell>");
             return std::string();
           },
           [](int R) {
             // Row element 800 ends on sheet row 814, so with 1,048,000 more rows the run itself
             // passes the end of a sheet of 1,048,576 rows.
             return R == 800 ? std::string(
                                   "<table:table-row "
                                   "table:number-rows-repeated=\"1048000\"><table:table-cell/></table:table-row>")
                             : std::string();
           }))},
      {"values alone, past the sheet's rows",
       Document(Table(
           "One", 1500, {},
           [](int R) {
             // Element 700 ends on sheet row 712 and the run on 1,048,512. That leaves 64 rows,
             // which elements 701 to 762 fill, so the limit is crossed among ordinary rows rather
             // than inside the run.
             return R == 700 ? std::string(
                                   "<table:table-row "
                                   "table:number-rows-repeated=\"1047800\"><table:table-cell/></table:table-row>")
                             : std::string();
           },
           false))},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A case that is cut down to a mebibyte or less stops the test here, since the comparison is
    // meant for large parts.
    ASSERT_GT(c.Content.size(), size_t(1) << 20);
    const TOutcome serial = Load(c.Content, 0);
    // The reference must load without an error; otherwise two equal failures could pass for equal
    // workbooks.
    ASSERT_EQ(serial.Error, "");
    for (unsigned helpers : QdvTest::ParallelHelperCounts()) {
      const TOutcome parallel = Load(c.Content, helpers);
      EXPECT_EQ(parallel.Error, "");
      // Comparing through the first difference keeps a failure readable, as a whole dump of such a
      // table would be very long.
      EXPECT_EQ(QdvTest::FirstDifference(parallel.Book, serial.Book), "");
    }
  }
}

// A broken tag far into the part is reported as the one-pass reader reports it, and the sheets
// read before it stay alike.
TEST(OdsParallelRows, DamageLateInThePartFailsAlike) {
  const std::string cases[] = {
      Document(Table("One", 1500,
                     [](int R) {
                       // The paragraph is still open when the cell's end tag comes, so the tags do
                       // not nest and the part is not well-formed from row 1000 on.
                       return R == 1000 ? std::string("<table:table-cell><text:p>x</table:table-cell>") : std::string();
                     })),
      Open + Table("One", 1500).substr(0, 1'000'000),  // the part ends inside a row
  };
  for (const std::string& content : cases) {
    const TOutcome serial = Load(content, 0);
    // Both contents must really fail in the one-pass reader, or the comparison of messages below
    // would hold for two empty strings.
    ASSERT_NE(serial.Error, "");
    const TOutcome parallel = Load(content, 3);
    EXPECT_EQ(parallel.Error, serial.Error);
    // The books are compared after the failure as well, so the helpers may not leave more or fewer
    // rows behind than the one-pass reader does.
    EXPECT_EQ(QdvTest::FirstDifference(parallel.Book, serial.Book), "");
  }
}
