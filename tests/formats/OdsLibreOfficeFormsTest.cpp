// What LibreOffice writes into an ODS file, read as it means it: its General number style, date
// styles with a text section, array formulas with their results in the area; and the same forms
// written back.

#include <gtest/gtest.h>
#include <zip.h>

#include <sstream>
#include <string>
#include <memory>
#include <tuple>
#include <vector>

#include "OdsTestPackage.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Ods.Package.hpp"
#include "Quadrivon.IO.Ods.Reader.hpp"
#include "Quadrivon.IO.Ods.Writer.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.Workbook.hpp"

namespace OdsLibreOfficeFormsTestFile {

using namespace Quadrivon;

// Feeds hand-written ODS content to the reader and checks the workbook it gives, then saves that
// workbook and checks the XML or a second reading of it. Most tests put rows, and styles where
// needed, into Content, pack them with Load and look at sheet 0; tests that need names or a chart
// part build a longer document themselves. ContentOf and SavedPart give the XML of a fresh save
// for text searches, and OdsTest::ThroughOds and ThroughXlsx give a reread workbook. The namespace
// list below binds the prefixes these strings use, and a prefix not in it, such as draw, has to be
// added by the test.
const char* const Namespaces =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
    " xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
    " xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\""
    " xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\"";

// A content part with the data styles and cell styles given, and one table of the rows given.
std::string Content(const std::string& AStyles, const std::string& ARows) {
  // Namespaces begins with a blank, so it can follow the element name directly. The rows land
  // inside the table element, so a test may also append what a table holds after its rows, as the
  // conditional format test does. The sheet name is fixed, and addresses such as Sheet1.D1 in the
  // test strings depend on it.
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content") + Namespaces +
         "><office:automatic-styles>" + AStyles +
         "</office:automatic-styles><office:body><office:spreadsheet><table:table table:name=\"Sheet1\">" + ARows +
         "</table:table></office:spreadsheet></office:body></office:document-content>";
}

// Takes the content part alone, not a package. Given the content of a saved workbook, it therefore
// reads that back without the styles part or any other part of the save.
void Load(TWorkbook& ABook, const std::string& AContent) {
  std::istringstream in(OdsTest::PackageOf(AContent), std::ios::binary);
  TOdsReader::LoadFromStream(ABook, in);
}

// Each call saves the whole workbook again and returns one part as text, so asking for two parts
// costs two saves.
std::string SavedPart(TWorkbook& ABook, const char* AName) {
  std::ostringstream out(std::ios::binary);
  TOdsWriter::SaveToStream(ABook, out);
  return OdsTest::ZipPartOf(out.str(), AName);
}

std::string ContentOf(TWorkbook& ABook) { return SavedPart(ABook, "content.xml"); }

// Looks at the first sheet only and returns the format code the cell's style resolves to, not the
// text the cell shows.
std::u16string FormatAt(TWorkbook& ABook, const char16_t* AAddress) {
  const TWorksheet& s = *ABook.GetSheet(0);
  return s.ResolveFormat(TCellAddress::FromA1(AAddress), &ABook.StyleSheet()).NumberFormat;
}

// Data styles as LibreOffice writes them, each applied to one cell, and what the cell shows.
TEST(OdsLibreOfficeForms, DataStylesReadAsLibreOfficeShowsThem) {
  // One data style and one cell using it. The cell style built in the loop refers to the data
  // style by the name N1, so each case must define N1; the cases with a text section also define
  // N1P0, which N1 reaches through its style:map.
  struct TCase {
    const char* Name;
    const char* DataStyles;  // the cell's style is "N1"'s
    const char* Cell;        // attributes of the cell
    const char16_t* Code;
    const char16_t* Shown;
  };
  // The first two cases differ by the decimal places: with none stated the style is General and
  // 3.25 stays 3.25, with 0 stated it is the code 0 and shows 3. In the last two the text style N1
  // sends each number up to the largest double to N1P0, so the number part comes first and the
  // text part becomes the section "@". The time PT09H00M00S is shown as 9:00.
  const TCase cases[] = {
      {"General",
       "<number:number-style style:name=\"N1\"><number:number number:min-integer-digits=\"1\"/></number:number-style>",
       "office:value-type=\"float\" office:value=\"3.25\"", u"General", u"3.25"},
      {"no decimals",
       "<number:number-style style:name=\"N1\"><number:number number:decimal-places=\"0\" "
       "number:min-decimal-places=\"0\" number:min-integer-digits=\"1\"/></number:number-style>",
       "office:value-type=\"float\" office:value=\"3.25\"", u"0", u"3"},
      {"scientific without decimals",
       "<number:number-style style:name=\"N1\"><number:scientific-number number:min-integer-digits=\"1\" "
       "number:min-exponent-digits=\"2\"/></number:number-style>",
       "office:value-type=\"float\" office:value=\"1234.5\"", u"0E+00", u"1E+03"},
      {"date with a text section",
       "<number:date-style style:name=\"N1P0\" style:volatile=\"true\"><number:month/><number:text>/</number:text>"
       "<number:day/><number:text>/</number:text><number:year number:style=\"long\"/></number:date-style>"
       "<number:text-style style:name=\"N1\"><number:text-content/><style:map "
       "style:condition=\"value()&lt;=1.7976931348623157E+308\" style:apply-style-name=\"N1P0\"/></number:text-style>",
       "office:value-type=\"date\" office:date-value=\"2024-03-01\"", u"m/d/yyyy;@", u"3/1/2024"},
      {"time with a text section",
       "<number:time-style style:name=\"N1P0\" style:volatile=\"true\"><number:hours/><number:text>:</number:text>"
       "<number:minutes number:style=\"long\"/></number:time-style>"
       "<number:text-style style:name=\"N1\"><number:text-content/><style:map "
       "style:condition=\"value()&lt;=1.7976931348623157E+308\" style:apply-style-name=\"N1P0\"/></number:text-style>",
       "office:value-type=\"time\" office:time-value=\"PT09H00M00S\"", u"h:mm;@", u"9:00"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Links the chain the reader has to follow: the cell names ce1, ce1 names N1, and N1 holds the
    // format or maps to the style that does.
    const std::string styles =
        std::string(c.DataStyles) +
        "<style:style style:name=\"ce1\" style:family=\"table-cell\" style:data-style-name=\"N1\"/>";
    TWorkbook book;
    Load(book, Content(styles, std::string("<table:table-row><table:table-cell table:style-name=\"ce1\" ") + c.Cell +
                                   "/></table:table-row>"));
    EXPECT_EQ(FormatAt(book, u"A1"), c.Code);
    // The code and the shown text are checked apart, since a right code does not prove that the
    // value was read right: the date case must turn 2024-03-01 into a number that prints as
    // 3/1/2024.
    EXPECT_EQ(book.GetSheet(0)->GetDisplayText(TCellAddress::FromA1(u"A1"), &book.StyleSheet()), c.Shown);
    // Written and read again, the cell keeps its format.
    TWorkbook back;
    // Compares with the same expected code, not with what the first reading gave, so a code that
    // changes on the way out and back fails here even if both readings succeed.
    OdsTest::ThroughOds(book, back);
    EXPECT_EQ(FormatAt(back, u"A1"), c.Code);
    EXPECT_EQ(back.GetSheet(0)->GetDisplayText(TCellAddress::FromA1(u"A1"), &back.StyleSheet()), c.Shown);
  }
}

// A General section among others is written as LibreOffice writes General, not as whole numbers;
// a text section after a date leaves every number to the date.
TEST(OdsLibreOfficeForms, GeneralSectionsAndTextSectionsWritten) {
  TWorkbook book;
  TWorksheet& s = *book.GetSheet(0);
  TCellFormat general = TCellFormat::Default();
  // Two sections make the writer go past the plain General case: the number part of each section
  // must still be written without a count of decimals.
  general.NumberFormat = u"General;[Red]-General";
  TCellFormat date = TCellFormat::Default();
  date.NumberFormat = u"m/d/yyyy;@";
  // AddCellXf registers the format in the book's style sheet and returns the index the cell is
  // stored with. The style must come from the same book as the cell, since the index means nothing
  // in another one.
  s.SetCellValue(TCellAddress::FromA1(u"A1"), TCellValue::FromNumber(3.25), book.StyleSheet().AddCellXf(general));
  s.SetCellValue(TCellAddress::FromA1(u"A2"), TCellValue::FromNumber(45352), book.StyleSheet().AddCellXf(date));
  // Both parts are searched as one text, so the checks hold whichever of the two the writer puts a
  // data style in.
  const std::string styles = SavedPart(book, "content.xml") + SavedPart(book, "styles.xml");
  EXPECT_NE(styles.find("<number:number number:min-integer-digits=\"1\"/>"), std::string::npos);
  // This is the form of the code 0. Were General written so, 3.25 would come back as 3, which the
  // display check further down would show as well.
  EXPECT_EQ(styles.find("<number:number number:decimal-places=\"0\" number:min-decimal-places=\"0\" "
                        "number:min-integer-digits=\"1\"/>"),
            std::string::npos);
  // The bound is the largest finite double, so the condition holds for any number a cell can have
  // and the text section is left with texts. The "<" is searched for in its escaped form because
  // this is raw XML.
  EXPECT_NE(styles.find("value()&lt;=1.7976931348623157E+308"), std::string::npos);
  TWorkbook back;
  OdsTest::ThroughOds(book, back);
  // The number 45352 in A2 is the day 2024-03-01, but for that cell only the code is compared; A1
  // is compared by its text, which shows that the decimals survived.
  EXPECT_EQ(back.GetSheet(0)->GetDisplayText(TCellAddress::FromA1(u"A1"), &back.StyleSheet()), u"3.25");
  EXPECT_EQ(FormatAt(back, u"A2"), u"m/d/yyyy;@");
}

// An array formula as LibreOffice writes it: the formula in the first cell with the area it
// fills, the results in the area's other cells.
TEST(OdsLibreOfficeForms, ArrayFormulaAreaReadAndWrittenBack) {
  // The area is B1:C2, next to the inputs 1 and 4 in column A. The stored results 2, 3 and 8 are
  // what the formula gives, but C2 holds the text x where 4*3 would give 12, so the checks can
  // tell a result taken from the file from one computed on load.
  const std::string rows =
      "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"1\"/>"
      "<table:table-cell table:number-matrix-columns-spanned=\"2\" table:number-matrix-rows-spanned=\"2\" "
      "table:formula=\"of:=[.A1:.A2]*{2;3}\" office:value-type=\"float\" office:value=\"2\"/>"
      "<table:table-cell office:value-type=\"float\" office:value=\"3\"/></table:table-row>"
      "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"4\"/>"
      "<table:table-cell office:value-type=\"float\" office:value=\"8\"/>"
      "<table:table-cell office:value-type=\"string\"><text:p>x</text:p></table:table-cell></table:table-row>";
  TWorkbook book;
  Load(book, Content("", rows));
  const TWorksheet& s = *book.GetSheet(0);
  EXPECT_EQ(s.GetStoredValue(TCellAddress::FromA1(u"B1")).Kind, cvkFormula);
  // The area counts rows first and columns second, the reverse of the column-then-row order of
  // addresses and of TryGetSpill. This square area would not show a mix-up; the 2 by 3 area in the
  // next test does.
  EXPECT_EQ(s.GetCell(TCellAddress::FromA1(u"B1")).ArrayArea, (TArrayFormulaArea{2, 2}));
  // The results show in the area, held by the formula's spill, not as cells of their own.
  EXPECT_FALSE(s.HasCell(TCellAddress::FromA1(u"C1")));
  TSpillRange spill;
  // Asks by the cell the formula stands in, column 2 and row 1, which is B1. The ASSERT stops the
  // test here, as the range read next means nothing without a spill.
  ASSERT_TRUE(s.Spills().TryGetSpill(2, 1, spill));
  EXPECT_EQ(spill.AsRange(), TCellRange::FromA1(u"B1:C2"));
  EXPECT_EQ(s.GetEffectiveValue(TCellAddress::FromA1(u"B1")), TCellValue::FromNumber(2));
  EXPECT_EQ(s.GetEffectiveValue(TCellAddress::FromA1(u"C1")), TCellValue::FromNumber(3));
  EXPECT_EQ(s.GetEffectiveValue(TCellAddress::FromA1(u"B2")), TCellValue::FromNumber(8));
  // The text comes from the file as it stands, so nothing was recalculated between loading and
  // this check.
  EXPECT_EQ(s.GetEffectiveValue(TCellAddress::FromA1(u"C2")), TCellValue::FromText(u"x"));
  // Written back: the area on the formula's cell, the results in the others.
  const std::string content = ContentOf(book);
  EXPECT_NE(content.find("table:number-matrix-columns-spanned=\"2\" table:number-matrix-rows-spanned=\"2\""),
            std::string::npos);
  TWorkbook back;
  // Reads the saved content part alone, so the area and its results must be complete in it.
  Load(back, content);
  const TWorksheet& b = *back.GetSheet(0);
  ASSERT_TRUE(b.Spills().TryGetSpill(2, 1, spill));
  EXPECT_EQ(spill.AsRange(), TCellRange::FromA1(u"B1:C2"));
  EXPECT_EQ(b.GetEffectiveValue(TCellAddress::FromA1(u"B2")), TCellValue::FromNumber(8));
  // A2 stands before the area in its row. It checks that writing the area's results did not shift
  // or replace the plain cells beside them.
  EXPECT_EQ(b.GetEffectiveValue(TCellAddress::FromA1(u"A2")), TCellValue::FromNumber(4));
}

// An array formula's area is the block of a legacy array formula, the same as one read from the
// spreadsheet file: it goes on to XLSX and comes back, even before anything is recalculated. A
// spilling function at the top of the formula makes it a dynamic one, which keeps no block.
TEST(OdsLibreOfficeForms, ArrayFormulaAreaIsTheSameBlockAsInXlsx) {
  // Two array formulas in a single row: A1 fills A1:C2 and D1 fills D1:D2. The second row of both
  // areas is not in the document, so the block must come from the spanned counts and not from the
  // cells found. The two repeated empty cells are B1 and C1, which put SEQUENCE in D1.
  const std::string rows =
      "<table:table-row><table:table-cell table:number-matrix-columns-spanned=\"3\" "
      "table:number-matrix-rows-spanned=\"2\" table:formula=\"of:=[.E1:.G2]+1\" office:value-type=\"float\" "
      "office:value=\"1\"/><table:table-cell table:number-columns-repeated=\"2\"/>"
      "<table:table-cell table:number-matrix-columns-spanned=\"1\" "
      "table:number-matrix-rows-spanned=\"2\" table:formula=\"of:=SEQUENCE(2)\" office:value-type=\"float\" "
      "office:value=\"1\"/></table:table-row>";
  TWorkbook book;
  Load(book, Content("", rows));
  EXPECT_EQ(book.GetSheet(0)->GetCell(TCellAddress::FromA1(u"A1")).ArrayArea, (TArrayFormulaArea{2, 3}));
  EXPECT_EQ(book.GetSheet(0)->GetStoredValue(TCellAddress::FromA1(u"D1")).Kind, cvkFormula);
  // D1 keeps its formula but no block, although the file gave it an area of two rows: the file
  // marks both kinds alike, and the function decides which one it is.
  EXPECT_FALSE(book.GetSheet(0)->GetCell(TCellAddress::FromA1(u"D1")).ArrayArea.IsSet());

  // Built in the model, never computed: XLSX -> ODS -> XLSX.
  TWorkbook built;
  TCell block = TCell::CreateEmpty();
  block.Value = TCellValue::FromFormula(u"=A1:A4*2");
  // Four rows by two columns, so a swap of the counts in either format would come back as 2 by 4.
  // The expected attributes are accordingly 2 columns and 4 rows spanned.
  block.ArrayArea = {4, 2};
  built.GetSheet(0)->SetCell(TCellAddress::FromA1(u"C2"), block);
  // The workbooks form a chain: built goes to viaXlsx, that to viaOds, and that to back. A block
  // lost at one step stays lost in the later ones, so the first failing check points to the step
  // at fault.
  TWorkbook viaXlsx, viaOds, back;
  OdsTest::ThroughXlsx(built, viaXlsx);
  EXPECT_NE(ContentOf(viaXlsx).find("table:number-matrix-columns-spanned=\"2\" table:number-matrix-rows-spanned=\"4\""),
            std::string::npos);
  OdsTest::ThroughOds(viaXlsx, viaOds);
  EXPECT_EQ(viaOds.GetSheet(0)->GetCell(TCellAddress::FromA1(u"C2")).ArrayArea, (TArrayFormulaArea{4, 2}));
  OdsTest::ThroughXlsx(viaOds, back);
  EXPECT_EQ(back.GetSheet(0)->GetCell(TCellAddress::FromA1(u"C2")).ArrayArea, (TArrayFormulaArea{4, 2}));
  EXPECT_EQ(back.GetSheet(0)->GetStoredValue(TCellAddress::FromA1(u"C2")).Formula.View(), u"=A1:A4*2");
}

// A formula outside an array formula's area takes one value where a range stands, as in the
// program that wrote it; written back, it stays a plain formula.
TEST(OdsLibreOfficeForms, PlainFormulasKeepTheirIntersection) {
  // Each formula stands in row 1, so a range that gives one value gives A1, which is 1. B1 is then
  // 1*2 = 2 and E1 is 1*1 = 1, the results stored with them.
  const std::string rows =
      "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"1\"/>"
      "<table:table-cell table:formula=\"of:=[.A1:.A3]*2\" office:value-type=\"float\" office:value=\"2\"/>"
      "<table:table-cell table:formula=\"of:=SUM([.A1:.A3])\" office:value-type=\"float\" office:value=\"6\"/>"
      "<table:table-cell table:formula=\"of:=[.A1]+1\" office:value-type=\"float\" office:value=\"2\"/>"
      "<table:table-cell table:formula=\"of:=SUM([.A1:.A3]*[.A1:.A3])\" office:value-type=\"float\" "
      "office:value=\"1\"/>"
      "</table:table-row>";
  TWorkbook book;
  Load(book, Content("", rows));
  const TWorksheet& s = *book.GetSheet(0);
  // Every range in the operator, inside SUM too, is the cell of the formula's row.
  EXPECT_EQ(s.GetStoredValue(TCellAddress::FromA1(u"E1")).Formula.View(), u"=SUM(@A1:A3*@A1:A3)");
  // The "@" marks the range that takes one value. SUM in C1 accepts a whole range, so its argument
  // gets no mark, and the single cell in D1 needs none.
  EXPECT_EQ(s.GetStoredValue(TCellAddress::FromA1(u"B1")).Formula.View(), u"=@A1:A3*2");
  EXPECT_EQ(s.GetStoredValue(TCellAddress::FromA1(u"C1")).Formula.View(), u"=SUM(A1:A3)");
  EXPECT_EQ(s.GetStoredValue(TCellAddress::FromA1(u"D1")).Formula.View(), u"=A1+1");
  const std::string content = ContentOf(book);
  // The "@" belongs to the model's own formula text and must be gone from the file, so that the
  // formula reads as it did in the source document.
  EXPECT_NE(content.find("table:formula=\"of:=[.A1:.A3]*2\""), std::string::npos);
  EXPECT_NE(content.find("table:formula=\"of:=SUM([.A1:.A3]*[.A1:.A3])\""), std::string::npos);
  // An area attribute here would turn the plain formulas into array formulas on the next load, and
  // they would then work on the whole range.
  EXPECT_EQ(content.find("number-matrix"), std::string::npos);
}

// A name of several cells is a range like any other, though the names come after the tables:
// taken at the formula's row where one value is wanted (also a sheet's own name, and in
// repeated cells), whole in SUMPRODUCT; a name of one cell is left alone. A1:A6 hold 1..6 and
// B1:B6 4,-5,6,-7,8,9.
TEST(OdsLibreOfficeForms, PlainFormulasIntersectNamesOfBlocks) {
  // Row r holds values[r] in columns A and B and formulas[r] in C. The first formula is empty, so
  // row 1 has no formula cell, and the formulas begin at C2. The last one is written with a repeat
  // count of 2 and fills C6 and D6.
  const int values[6][2] = {{1, 4}, {2, -5}, {3, 6}, {4, -7}, {5, 8}, {6, 9}};
  const char* formulas[6] = {"", "Price*Qty", "SUM(Price*Qty)", "SUMPRODUCT(Price;Qty)", "One*2", "Here+1"};
  std::string rows;
  for (int r = 0; r < 6; ++r) {
    rows += "<table:table-row>";
    for (int v : values[r])
      rows += "<table:table-cell office:value-type=\"float\" office:value=\"" + std::to_string(v) + "\"/>";
    if (*formulas[r])
      rows += std::string("<table:table-cell") + (r == 5 ? " table:number-columns-repeated=\"2\"" : "") +
              " table:formula=\"of:=" + formulas[r] + "\" office:value-type=\"float\" office:value=\"0\"/>";
    rows += "</table:table-row>";
  }
  // The names cover the forms a block can take: Here is kept inside the table, Price is a range of
  // the whole book, and Qty is an expression that gives a range. One is a single cell and is there
  // to stay unmarked.
  const std::string content =
      std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content") + Namespaces +
      "><office:body><office:spreadsheet><table:table table:name=\"Sheet1\">" + rows +
      "<table:named-expressions><table:named-range table:name=\"Here\" table:base-cell-address=\"$Sheet1.$A$1\" "
      "table:cell-range-address=\"$Sheet1.$A$1:.$A$6\"/></table:named-expressions></table:table>"
      "<table:named-expressions>"
      "<table:named-range table:name=\"Price\" table:base-cell-address=\"$Sheet1.$A$1\" "
      "table:cell-range-address=\"$Sheet1.$A$1:.$A$6\"/>"
      "<table:named-expression table:name=\"Qty\" table:base-cell-address=\"$Sheet1.$A$1\" "
      "table:expression=\"of:=[$Sheet1.$B$1:.$B$6]\"/>"
      "<table:named-range table:name=\"One\" table:base-cell-address=\"$Sheet1.$A$1\" "
      "table:cell-range-address=\"$Sheet1.$A$1\"/></table:named-expressions>"
      "</office:spreadsheet></office:body></office:document-content>";
  TWorkbook book;
  Load(book, content);
  TWorksheet& s = *book.GetSheet(0);
  // The model has commas where the file has semicolons. D6 is checked with C6 because the repeated
  // copy needs the mark as much as the first cell.
  const std::pair<const char16_t*, const char16_t*> kept[] = {
      {u"C2", u"=@Price*@Qty"}, {u"C3", u"=SUM(@Price*@Qty)"}, {u"C4", u"=SUMPRODUCT(Price,Qty)"},
      {u"C5", u"=One*2"},       {u"C6", u"=@Here+1"},          {u"D6", u"=@Here+1"},
  };
  for (const auto& [cell, formula] : kept)
    EXPECT_EQ(s.GetStoredValue(TCellAddress::FromA1(cell)).Formula.View(), formula) << QdvTest::U8(cell);
  TFormulaEvaluator evaluator(&book);
  evaluator.RecalculateAll();
  // C2 is 2*-5 = -10, and C3 sums the one product 3*6 = 18. C4 takes the blocks whole:
  // 4-10+18-28+40+54 = 78. C5 is 1*2 = 2, and C6 and D6 are 6+1 = 7. An empty C7 shows that C6
  // gave one value and filled nothing below it.
  const std::pair<const char16_t*, const char16_t*> shown[] = {
      {u"C2", u"-10"}, {u"C3", u"18"}, {u"C4", u"78"}, {u"C5", u"2"}, {u"C6", u"7"}, {u"D6", u"7"}, {u"C7", u""},
  };
  for (const auto& [cell, text] : shown)
    EXPECT_EQ(s.GetEffectiveValue(TCellAddress::FromA1(cell)).ToDisplayString(), text) << QdvTest::U8(cell);
  // Written back as plain formulas.
  const std::string saved = ContentOf(book);
  // The marks are dropped for names too, as they are for ranges.
  EXPECT_NE(saved.find("table:formula=\"of:=Price*Qty\""), std::string::npos);
}

// An area that holds another formula keeps its cells; one too large to hold a value per cell
// keeps its block, its first result showing in every cell until it is computed again.
TEST(OdsLibreOfficeForms, ArrayAreasThatCannotSpill) {
  // The area of A1 covers A2, which has a formula of its own. The area of B2 spans 99999 columns
  // and 99999999 rows, close to ten million million cells, so a load that made one value for each
  // would not finish.
  const std::string rows =
      "<table:table-row><table:table-cell table:number-matrix-columns-spanned=\"1\" "
      "table:number-matrix-rows-spanned=\"2\" table:formula=\"of:=[.C1:.C2]\" office:value-type=\"float\" "
      "office:value=\"1\"/></table:table-row>"
      "<table:table-row><table:table-cell table:formula=\"of:=1+1\" office:value-type=\"float\" "
      "office:value=\"2\"/><table:table-cell table:number-matrix-columns-spanned=\"99999\" "
      "table:number-matrix-rows-spanned=\"99999999\" table:formula=\"of:=1\" office:value-type=\"float\" "
      "office:value=\"1\"/></table:table-row>";
  TWorkbook book;
  Load(book, Content("", rows));
  const TWorksheet& s = *book.GetSheet(0);
  TSpillRange spill;
  // Without a spill on A1, the formula in A2 stays in place, which the next check confirms.
  EXPECT_FALSE(s.Spills().TryGetSpill(1, 1, spill));
  EXPECT_EQ(s.GetStoredValue(TCellAddress::FromA1(u"A2")).Kind, cvkFormula);
  ASSERT_TRUE(s.Spills().TryGetSpill(2, 2, spill));
  // Repeats with a single stored value is how a huge area shows its first result everywhere at the
  // cost of one value. The size check guards the memory, not the look.
  EXPECT_TRUE(spill.Repeats);
  EXPECT_EQ(spill.Values.size(), 1u);
  EXPECT_EQ(s.GetStoredValue(TCellAddress::FromA1(u"B2")).Kind, cvkFormula);
  EXPECT_TRUE(s.GetCell(TCellAddress::FromA1(u"B2")).ArrayArea.IsSet());
}

// Names kept inside a table belong to that sheet; every name keeps the case it was written in,
// through ODS and on to XLSX.
TEST(OdsLibreOfficeForms, SheetNamesKeepScopeAndCase) {
  // LocalMixed has its base cell on Data but is kept inside the table Other. The place it is kept
  // in decides its sheet, so a reader that went by the base cell would put it on the wrong one.
  const std::string content =
      std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content") + Namespaces +
      "><office:body><office:spreadsheet>"
      "<table:table table:name=\"Data\"><table:table-row><table:table-cell office:value-type=\"float\" "
      "office:value=\"1\"/></table:table-row></table:table>"
      "<table:table table:name=\"Other\"><table:table-row><table:table-cell office:value-type=\"float\" "
      "office:value=\"2\"/></table:table-row><table:named-expressions><table:named-range "
      "table:name=\"LocalMixed\" table:base-cell-address=\"$Data.$A$1\" "
      "table:cell-range-address=\"$Other.$A$1\"/><table:named-expression table:name=\"twiceHere\" "
      "table:base-cell-address=\"$Other.$A$1\" table:expression=\"of:=[$Other.$A$1]*2\"/>"
      "</table:named-expressions></table:table>"
      "<table:named-expressions><table:named-range table:name=\"GlobalN\" table:base-cell-address=\"$Data.$A$1\" "
      "table:cell-range-address=\"$Data.$A$1\"/></table:named-expressions>"
      "</office:spreadsheet></office:body></office:document-content>";
  TWorkbook book;
  Load(book, content);
  TWorkbook viaOds, viaXlsx;
  OdsTest::ThroughOds(book, viaOds);
  OdsTest::ThroughXlsx(viaOds, viaXlsx);
  // The same checks run on the workbook as read, after ODS, and after ODS followed by XLSX. The
  // last is made from the second, so it has been through both formats.
  for (TWorkbook* b : {&book, &viaOds, &viaXlsx}) {
    ASSERT_EQ(b->NamedFormulas().size(), 1u);
    EXPECT_EQ(b->NameSpelling(b->NamedFormulas().begin()->first), u"GlobalN");
    EXPECT_TRUE(b->GetSheet(0)->LocalNames().empty());
    const auto& local = b->GetSheet(1)->LocalNames();
    ASSERT_EQ(local.size(), 2u);
    std::u16string formula;
    // The lookup ignores case, so the capitals find LocalMixed from sheet 1, its own sheet. From
    // sheet 0 the same name must not be found.
    ASSERT_TRUE(b->FindNamedFormulaFor(u"LOCALMIXED", 1, formula));
    EXPECT_EQ(formula, u"=Other!$A$1");
    EXPECT_FALSE(b->FindNamedFormulaFor(u"LocalMixed", 0, formula));
    // The map is keyed by the normalized name, so the spelling the user typed survives only in the
    // Name field, and that is what is compared.
    EXPECT_EQ(local.at(Quadrivon::TWorkbook::NormalizeName(u"LocalMixed")).Name, u"LocalMixed");
    EXPECT_EQ(local.at(Quadrivon::TWorkbook::NormalizeName(u"twiceHere")).Name, u"twiceHere");
  }
}

// Theme colours are written as the colours they stand for: fills, text colours (also of rich
// text and of the default style), borders and the styles conditional formats apply.
TEST(OdsLibreOfficeForms, ThemeColoursWrittenAsTheirColours) {
  TWorkbook book;
  TWorksheet& s = *book.GetSheet(0);
  const TColorRef accent = TColorRef::FromTheme(4, 0.4);
  const TColorRef light = TColorRef::FromTheme(0, 0);
  const TColorRef dark = TColorRef::FromTheme(3, -0.25);
  // The expected colours are resolved against the book's own theme before saving. After the trip
  // the cells are compared by their ARGB value, which a colour still written as a theme reference
  // would not supply.
  const uint32_t accentArgb = ResolveColor(accent, &book.Theme());
  const uint32_t lightArgb = ResolveColor(light, &book.Theme());
  const uint32_t darkArgb = ResolveColor(dark, &book.Theme());
  // Guards the comparisons below: if these resolved to zero, a colour lost on the way and read as
  // zero would pass as right.
  ASSERT_NE(accentArgb & 0xFFFFFFu, 0u);
  ASSERT_NE(lightArgb & 0xFFFFFFu, 0u);
  TCellFormat f = TCellFormat::Default();
  f.Fill = TCellFillInfo::Solid(accent);
  f.Font.Color = light;
  f.Border.Bottom.Style = blsThin;
  f.Border.Bottom.Color = dark;
  s.SetCellValue(TCellAddress::FromA1(u"A1"), TCellValue::FromNumber(1), book.StyleSheet().AddCellXf(f));
  TCell rich;
  rich.Value = TCellValue::FromText(u"ab");
  TCellFontInfo runFont;
  runFont.Color = dark;
  // The first run has the default font and the second the dark theme colour, so the check on run 1
  // also shows that the runs stayed apart.
  rich.RichText = {{u"a", TCellFontInfo()}, {u"b", runFont}};
  s.SetCell(TCellAddress::FromA1(u"A2"), rich);
  // The rule's fill is not a cell's format but a style the rule applies, so it takes its own way
  // through the writer and is checked on its own.
  TConditionalFormatRule rule;
  rule.Ranges = {TCellRange::FromA1(u"B1:B5")};
  rule.Operator_ = cfoGreaterThan;
  rule.Formula1 = u"1";
  rule.HasFill = true;
  rule.Fill = TCellFillInfo::Solid(accent);
  s.ConditionalFormats().AddRule(rule);
  TWorkbook back;
  OdsTest::ThroughOds(book, back);
  const TCellFormat got = back.GetSheet(0)->ResolveFormat(TCellAddress::FromA1(u"A1"), &back.StyleSheet());
  // The mask drops the top byte, the alpha, so the comparison is of red, green and blue alone.
  EXPECT_EQ(got.Fill.ForegroundColor.ARGB & 0xFFFFFFu, accentArgb & 0xFFFFFFu);
  EXPECT_EQ(got.Font.Color.ARGB & 0xFFFFFFu, lightArgb & 0xFFFFFFu);
  EXPECT_EQ(got.Border.Bottom.Color.ARGB & 0xFFFFFFu, darkArgb & 0xFFFFFFu);
  const TCell backRich = back.GetSheet(0)->GetCell(TCellAddress::FromA1(u"A2"));
  ASSERT_EQ(backRich.RichText.size(), 2u);
  EXPECT_EQ(backRich.RichText[1].Font.Color.ARGB & 0xFFFFFFu, darkArgb & 0xFFFFFFu);
  ASSERT_EQ(back.GetSheet(0)->ConditionalFormats().Count(), 1);
  EXPECT_EQ(back.GetSheet(0)->ConditionalFormats().GetRule(0).Fill.ForegroundColor.ARGB & 0xFFFFFFu,
            accentArgb & 0xFFFFFFu);
}

// Rule bounds and icon sets as LibreOffice writes them, read so that the spreadsheet file
// gets a reference as a reference, a text as a text, and only icon sets it names; back in ODS
// each is as it was.
TEST(OdsLibreOfficeForms, ConditionBoundsAndIconSetsBetweenOdsAndXlsx) {
  // The first format has four conditions over D1:D3: a reference, a pair of bounds, a text and a
  // number. The other two each hold one icon set. They are appended after the row, inside the
  // table element, where Content puts the rows.
  const std::string rows =
      "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"1\"/></table:table-row>"
      "<calcext:conditional-formats>"
      "<calcext:conditional-format calcext:target-range-address=\"Sheet1.D1:Sheet1.D3\">"
      "<calcext:condition calcext:apply-style-name=\"Good\" calcext:value=\"&gt;[.$A$1]\" "
      "calcext:base-cell-address=\"Sheet1.D1\"/>"
      "<calcext:condition calcext:apply-style-name=\"Good\" calcext:value=\"between([.$A$1],[.$A$2]*3)\" "
      "calcext:base-cell-address=\"Sheet1.D1\"/>"
      "<calcext:condition calcext:apply-style-name=\"Good\" calcext:value=\"=&quot;x&quot;&quot;y&quot;\" "
      "calcext:base-cell-address=\"Sheet1.D1\"/>"
      "<calcext:condition calcext:apply-style-name=\"Good\" calcext:value=\"&lt;2.5\" "
      "calcext:base-cell-address=\"Sheet1.D1\"/></calcext:conditional-format>"
      "<calcext:conditional-format calcext:target-range-address=\"Sheet1.A1:Sheet1.A3\">"
      "<calcext:icon-set calcext:icon-set-type=\"3Stars\"><calcext:formatting-entry calcext:value=\"0\" "
      "calcext:type=\"percent\"/><calcext:formatting-entry calcext:value=\"2\" calcext:type=\"number\"/>"
      "<calcext:formatting-entry calcext:value=\"=[.$B$1]\" calcext:type=\"formula\"/></calcext:icon-set>"
      "</calcext:conditional-format>"
      "<calcext:conditional-format calcext:target-range-address=\"Sheet1.B1:Sheet1.B3\">"
      "<calcext:icon-set calcext:icon-set-type=\"3Arrows\"><calcext:formatting-entry calcext:value=\"0\" "
      "calcext:type=\"percent\"/><calcext:formatting-entry calcext:value=\"33\" calcext:type=\"percent\"/>"
      "<calcext:formatting-entry calcext:value=\"67\" calcext:type=\"percent\"/></calcext:icon-set>"
      "</calcext:conditional-format></calcext:conditional-formats>";
  const std::string styles =
      "<style:style style:name=\"Good\" style:family=\"table-cell\"><style:table-cell-properties "
      "fo:background-color=\"#c6efce\"/></style:style>";
  TWorkbook book;
  Load(book, Content(styles, rows));
  const TConditionalFormatList& rules = book.GetSheet(0)->ConditionalFormats();
  // Each condition becomes a rule of its own, so the four conditions and two icon sets give 6. The
  // rules keep the document's order, and the indexes below rely on it.
  ASSERT_EQ(rules.Count(), 6);
  // A bound that refers to cells is kept with a leading "=", a constant without one. That sign is
  // what tells the reference $A$1 from a text that happens to look like it.
  EXPECT_EQ(rules.GetRule(0).Formula1, u"=$A$1");
  EXPECT_EQ(rules.GetRule(1).Formula1, u"=$A$1");
  EXPECT_EQ(rules.GetRule(1).Formula2, u"=$A$2*3");
  // The file's literal is quoted with its inner quote doubled; the model holds the bare text x"y.
  // The XLSX check below expects the quotes added and doubled again.
  EXPECT_EQ(rules.GetRule(2).Formula1, u"x\"y");
  EXPECT_EQ(rules.GetRule(3).Formula1, u"2.5");
  // The spreadsheet file's own form.
  std::ostringstream out(std::ios::binary);
  TXlsxWriter::SaveToStream(book, out);
  const std::string sheet = OdsTest::ZipPartOf(out.str(), "xl/worksheets/sheet1.xml");
  // In the XLSX the bounds lose the leading "=", as its formula elements have none. 3Stars is
  // written as 3Flags, and 3Arrows, which the format names itself, stays as it is.
  for (const char* want :
       {"<formula>$A$1</formula>", "<formula>$A$2*3</formula>", "<formula>&quot;x&quot;&quot;y&quot;</formula>",
        "<formula>2.5</formula>", "iconSet=\"3Flags\"", "<cfvo type=\"formula\" val=\"$B$1\"/>", "iconSet=\"3Arrows\""})
    EXPECT_NE(sheet.find(want), std::string::npos) << want;
  EXPECT_EQ(sheet.find("3Stars\""), std::string::npos);
  // Back to ODS, through the spreadsheet file too.
  TWorkbook viaXlsx;
  OdsTest::ThroughXlsx(book, viaXlsx);
  // The XLSX trip must not change what the ODS file says about bounds, so both books are held to
  // the same strings. The formula entry is matched from its reference on, which leaves open
  // whether a "=" stands before it.
  for (TWorkbook* b : {&book, &viaXlsx}) {
    const std::string content = ContentOf(*b);
    for (const char* want : {"calcext:value=\"&gt;[.$A$1]\"", "calcext:value=\"between([.$A$1],[.$A$2]*3)\"",
                             "calcext:value=\"=&quot;x&quot;&quot;y&quot;\"", "calcext:value=\"&lt;2.5\"",
                             "calcext:icon-set-type=\"3Arrows\"", "[.$B$1]\" calcext:type=\"formula\""})
      EXPECT_NE(content.find(want), std::string::npos) << want;
  }
  // Checked on the directly read book alone: the one that went through XLSX had its stars written
  // as 3Flags.
  EXPECT_NE(ContentOf(book).find("calcext:icon-set-type=\"3Stars\""), std::string::npos);
}

// A scatter chart as LibreOffice writes it: one series named by a text of its own, one by a
// label cell, the X values given once on the first series.
TEST(OdsLibreOfficeForms, ChartSeriesNamesAndScatterXValues) {
  const std::string rows =
      "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>x</text:p></table:table-cell>"
      "<table:table-cell office:value-type=\"string\"><text:p>Y</text:p></table:table-cell>"
      "<table:table-cell office:value-type=\"string\"><text:p>Other</text:p></table:table-cell>"
      "<table:table-cell><draw:frame draw:name=\"Chart 1\" svg:width=\"6in\" svg:height=\"3in\"><draw:object "
      "xlink:href=\"./Object 1\"/></draw:frame></table:table-cell></table:table-row>" +
      [] {
        // Writes rows 2 to 5 with x in column A and the two series' values in B and C, under the
        // labels in row 1. The chart's ranges below count on these positions.
        std::string r;
        for (const auto& [x, y, z] : {std::tuple{1, 2, 5}, {2, 4, 6}, {4, 9, 7}, {8, 3, 8}})
          r += "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"" + std::to_string(x) +
               "\"/><table:table-cell office:value-type=\"float\" office:value=\"" + std::to_string(y) +
               "\"/><table:table-cell office:value-type=\"float\" office:value=\"" + std::to_string(z) +
               "\"/></table:table-row>";
        return r;
      }();
  std::string content = Content("", rows);
  // The frame uses the draw, svg and xlink prefixes, which the shared list does not bind. They are
  // inserted ahead of the "of" namespace, so that text must stay in Namespaces; without it, find
  // gives npos and replace throws.
  content.replace(content.find(" xmlns:of="), 0,
                  " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
                  " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
                  " xmlns:xlink=\"http://www.w3.org/1999/xlink\"");
  // The first series carries a label string, a quoted text with its inner quotes doubled, and the
  // single domain element. The second takes its name from C1 and has no domain, so its X values
  // have to come from the first series.
  const std::string chart =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:chart=\"urn:oasis:names:tc:opendocument:xmlns:chart:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:loext=\"urn:org:documentfoundation:names:experimental:office:xmlns:loext:1.0\"><office:body>"
      "<office:chart><chart:chart chart:class=\"chart:scatter\"><chart:plot-area>"
      "<chart:series chart:values-cell-range-address=\"Sheet1.B2:Sheet1.B5\" "
      "loext:label-string=\"&quot;Say &quot;&quot;hi&quot;&quot;&quot;\" chart:class=\"chart:scatter\">"
      "<chart:domain table:cell-range-address=\"Sheet1.A2:Sheet1.A5\"/></chart:series>"
      "<chart:series chart:values-cell-range-address=\"Sheet1.C2:Sheet1.C5\" "
      "chart:label-cell-address=\"Sheet1.C1:Sheet1.C1\" chart:class=\"chart:scatter\"/>"
      "</chart:plot-area></chart:chart></office:chart></office:body></office:document-content>";
  std::ostringstream package(std::ios::binary);
  {
    // Built by hand because the chart is a second part. Its folder must match the href "./Object
    // 1" of the frame. ODF wants the mimetype entry first and uncompressed, and Close must run
    // before the bytes are taken from the stream.
    TOdsZipWriter zip(package);
    zip.AddStored("mimetype", "application/vnd.oasis.opendocument.spreadsheet");
    zip.AddDeflated("content.xml", content);
    zip.AddDeflated("Object 1/content.xml", chart);
    zip.Close();
  }
  TWorkbook book;
  std::istringstream in(package.str(), std::ios::binary);
  TOdsReader::LoadFromStream(book, in);
  // Run on the workbook as read and again after a save. A failed ASSERT leaves the lambda, not the
  // test, so the second run still happens.
  const auto check = [](TWorkbook& ABook) {
    const TWorksheet& s = *ABook.GetSheet(0);
    ASSERT_EQ(s.Drawings().Count(), 1);
    const std::vector<TSheetChartSeries> series = s.Drawings().GetItem(0)->Series();
    ASSERT_EQ(series.size(), 2u);
    EXPECT_EQ(series[0].Title, u"Say \"hi\"");
    EXPECT_EQ(series[1].Title, u"Other");
    // Both series must have the same X values, although the document gave them to the first one
    // only.
    for (const TSheetChartSeries& one : series) EXPECT_EQ(one.XValues, (std::vector<double>{1, 2, 4, 8}));
    EXPECT_EQ(series[0].Values, (std::vector<double>{2, 4, 9, 3}));
    EXPECT_EQ(series[1].Values, (std::vector<double>{5, 6, 7, 8}));
  };
  check(book);
  std::ostringstream out(std::ios::binary);
  TOdsWriter::SaveToStream(book, out);
  const std::string object = OdsTest::ZipPartOf(out.str(), "Object 1/content.xml");
  // The title goes back as a quoted label string, not as a bare text, so the inner quotes are
  // doubled and then escaped for XML.
  EXPECT_NE(object.find("loext:label-string=\"&quot;Say &quot;&quot;hi&quot;&quot;&quot;\""), std::string::npos);
  EXPECT_NE(object.find("<chart:domain table:cell-range-address=\"Sheet1.$A$2:.$A$5\"/>"), std::string::npos);
  TWorkbook back;
  std::istringstream again(out.str(), std::ios::binary);
  TOdsReader::LoadFromStream(back, again);
  check(back);
}

// A bubble series: its sizes as the values, its Y and X values as its two domains.
TEST(OdsLibreOfficeForms, BubbleSeriesThroughOds) {
  TWorkbook book;
  TWorksheet& s = *book.GetSheet(0);
  // The series formulas below refer to the sheet as Data, so the name must be set for them to find
  // their cells.
  s.SetName(u"Data");
  // Each value is the row times ten plus the column, so the last digit tells the column: A holds
  // 11, 21, 31, B 12, 22, 32 and C 13, 23, 33. A swap of X, Y and sizes would show in the numbers
  // at the end.
  for (int32_t r = 1; r <= 3; ++r)
    for (int32_t c = 1; c <= 3; ++c) s.SetCellValue(TCellAddress::Create(c, r), TCellValue::FromNumber(r * 10 + c));
  auto chart = std::make_unique<TSheetDrawing>();
  chart->Kind = sdkChart;
  chart->ChartType = sctBubble;
  chart->Anchor.Kind = dakOneCell;
  chart->Anchor.FromCol = 5;
  chart->Anchor.FromRow = 1;
  // Only the title and the three references are set, no numbers. The values checked after the trip
  // can therefore come only from the cells.
  TSheetChartSeries series;
  series.Title = u"Bubbles";
  series.XValuesFormula = u"Data!$A$1:$A$3";
  series.ValuesFormula = u"Data!$B$1:$B$3";
  series.SizesFormula = u"Data!$C$1:$C$3";
  chart->SetSeries({series});
  s.Drawings().Add(std::move(chart));
  std::ostringstream out(std::ios::binary);
  TOdsWriter::SaveToStream(book, out);
  // The sizes in column C take the place other chart types use for their Y values. Written there,
  // the Y values of column B would be read back as sizes.
  EXPECT_NE(OdsTest::ZipPartOf(out.str(), "Object 1/content.xml").find("chart:values-cell-range-address=\"Data.$C$1:.$C$3\""),
            std::string::npos);
  TWorkbook back;
  std::istringstream in(out.str(), std::ios::binary);
  TOdsReader::LoadFromStream(back, in);
  ASSERT_EQ(back.GetSheet(0)->Drawings().Count(), 1);
  const std::vector<TSheetChartSeries> got = back.GetSheet(0)->Drawings().GetItem(0)->Series();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Title, u"Bubbles");
  EXPECT_EQ(got[0].XValues, (std::vector<double>{11, 21, 31}));
  EXPECT_EQ(got[0].Values, (std::vector<double>{12, 22, 32}));
  EXPECT_EQ(got[0].Sizes, (std::vector<double>{13, 23, 33}));
}

}  // namespace OdsLibreOfficeFormsTestFile
