// What an ODS sheet carries besides cells: the null date, comments, hyperlinks, print ranges,
// conditional formats, column and row groups and the view settings of settings.xml. Each goes
// through our writer and reader (and a second trip changes nothing); documents written by hand
// show the reader takes the forms other programs write.

#include <gtest/gtest.h>
#include <zip.h>

#include <sstream>

#include "OdsTestPackage.hpp"
#include "ConditionalFormatRule.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.IO.Ods.Reader.hpp"
#include "Quadrivon.IO.Ods.Writer.hpp"
#include "WorkbookDump.hpp"

namespace OdsSheetExtrasTestFile {

using namespace Quadrivon;
using OdsTest::LoadOds;
using OdsTest::SaveOds;
using namespace QdvTest;

namespace {



// A package of our own with the given content.xml body (inside office:spreadsheet), styles and
// settings.
std::string Package(const std::string& ASpreadsheet, const std::string& AStyles = "",
                    const std::string& ASettings = "") {
  // Binary mode keeps the zip bytes as they are; in text mode some platforms could alter line ends
  // inside compressed data.
  std::ostringstream out(std::ios::binary);
  TOdsZipWriter zip(out);
  // An OpenDocument package has its mimetype entry first and uncompressed, so this comes before
  // the other parts and through AddStored.
  zip.AddStored("mimetype", "application/vnd.oasis.opendocument.spreadsheet");
  // One string declares the prefixes for the root of each part, so fragments passed in may use any
  // of them. It starts with a space because it is appended straight to the element's name.
  const std::string ns =
      " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
      " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
      " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
      " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
      " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
      " xmlns:xlink=\"http://www.w3.org/1999/xlink\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
      " xmlns:config=\"urn:oasis:names:tc:opendocument:xmlns:config:1.0\""
      " xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\"";
  // An empty argument leaves the part out altogether instead of writing an empty one, so tests
  // that pass no styles or settings also read a package without those entries.
  if (!AStyles.empty())
    zip.AddDeflated("styles.xml", "<office:document-styles" + ns + "><office:styles>" + AStyles +
                                      "</office:styles></office:document-styles>");
  if (!ASettings.empty())
    zip.AddDeflated("settings.xml", "<office:document-settings" + ns + "><office:settings>" + ASettings +
                                        "</office:settings></office:document-settings>");
  // The fragment is pasted in unescaped: callers must pass well-formed XML, with &gt; and &quot;
  // already written out inside attribute values.
  zip.AddDeflated("content.xml", "<office:document-content" + ns + "><office:body><office:spreadsheet>" + ASpreadsheet +
                                     "</office:spreadsheet></office:body></office:document-content>");
  // Close completes the archive, so the string may be taken from the stream only after it.
  zip.Close();
  return out.str();
}

using QdvTest::CfRule;

// Fills the first sheet with one or more of each extra, picking values that differ from what a
// fresh sheet holds, and gives the second sheet a different view. A part that is lost, or read
// into the wrong sheet, then shows in the round trip.
void BuildExtrasBook(TWorkbook& ABook) {
  ABook.NewWorkbook();
  TWorksheet& s = *ABook.GetSheet(0);
  s.SetName(u"Main Sheet");
  // Addresses take the column first, then the row: this puts 1 to 12 into A1:A12, the cells that
  // the two numeric conditional formats cover.
  for (int32_t row = 1; row <= 12; ++row) s.SetCellValue(TCellAddress::Create(1, row), TCellValue::FromNumber(row));
  s.SetCellValue(TCellAddress::FromA1(u"B1"), TCellValue::FromText(u"Docs\nsecond line"));
  s.Comments().SetComment(1, 1, u"Ann", u"First note");
  s.Comments().SetComment(3, 4, u"", u"On an empty cell\nwith two lines");
  s.Comments().SetVisible(3, 4, true);  // shown all the time
  // The ampersand has to be escaped in the XML attribute and come back as a single character.
  s.SetHyperlink(2, 1, u"https://example.com/a?b=1&c=2");
  // D2 gets a link but no value; the round trip checks later that reading the link does not create
  // a cell there.
  s.SetHyperlink(4, 2, u"#'Other'.A1");  // on an empty cell
  TCell rich;
  rich.Value = TCellValue::FromText(u"plain bold\nnext");
  TCellFontInfo bold = TCellFontInfo::Default();
  bold.Bold = true;
  // The runs joined must spell the cell's value: "plain " and "bold\nnext" give "plain
  // bold\nnext". The line break falls inside the bold run, so a style has to carry on from one
  // paragraph to the next.
  rich.RichText = {{u"plain ", TCellFontInfo::Default()}, {u"bold\nnext", bold}};
  s.SetCell(TCellAddress::FromA1(u"E1"), rich);
  s.SetHyperlink(5, 1, u"https://example.com/rich");
  s.PageSetup().SetPrintArea(TCellRange::FromA1(u"A1:C10"));
  // The three rules cover a single operand, a pair of operands and a text test, and each changes
  // different things: fill and font colour, bold, italic. The Has flags say which properties a
  // rule sets.
  TConditionalFormatRule big = CfRule(u"A1:A12", cfoGreaterThan, u"5");
  big.HasFill = true;
  big.Fill = TCellFillInfo::Solid(TColorRef::FromARGB(0xFFFFC7CEu));
  big.HasFontColor = true;
  big.FontColor = TColorRef::FromARGB(0xFF9C0006u);
  s.ConditionalFormats().AddRule(big);
  TConditionalFormatRule mid = CfRule(u"A1:A12", cfoBetween, u"2", u"$A$3");
  mid.HasBold = true;
  mid.Bold = true;
  s.ConditionalFormats().AddRule(mid);
  // The quote inside the operand checks the escaping, since a condition is written as an
  // expression with its text in quotes.
  TConditionalFormatRule text = CfRule(u"B1:B5", cfoBeginsWith, u"Do\"c");
  text.HasItalic = true;
  text.Italic = true;
  s.ConditionalFormats().AddRule(text);
  for (int32_t row = 3; row <= 6; ++row) s.Sizing().SetRowOutlineLevel(row, 1);
  // This overwrites the middle of the run above, so rows 3 to 6 have levels 1, 2, 2, 1: a group
  // nested in another. Row 10 then forms a group of its own, apart from the first.
  for (int32_t row = 4; row <= 5; ++row) s.Sizing().SetRowOutlineLevel(row, 2);
  s.Sizing().SetRowOutlineLevel(10, 1);
  for (int32_t col = 2; col <= 3; ++col) s.Sizing().SetColOutlineLevel(col, 1);
  s.SetFrozenRows(1);
  s.SetFrozenCols(2);
  s.SetZoom(85);
  s.SetShowGridLines(false);
  // The active cell, column 3 and row 5, is the selected C5; the second sheet uses B2 so that the
  // two views cannot be mistaken for each other.
  s.SavedView().AssignFrom({TCellRange::FromA1(u"C5")}, 3, 5, 0, 0, false);
  TWorksheet& o = *ABook.AddSheet(u"Other");
  o.SetCellValue(TCellAddress::FromA1(u"A1"), TCellValue::FromNumber(1));
  o.SavedView().AssignFrom({TCellRange::FromA1(u"B2")}, 2, 2, 0, 0, true);
  // The second sheet is made active because index 0 would also pass if the setting were never
  // read.
  ABook.SetActiveSheetIndex(1);
}

}  // namespace

// Saves the built book, loads it, and checks each part against the literals or the original book.
// The loaded book then makes a second trip, and the two loaded books are compared whole.
TEST(OdsSheetExtras, RoundTripKeepsTheSheetParts) {
  TWorkbook original;
  BuildExtrasBook(original);
  TWorkbook first;
  LoadOds(first, SaveOds(original));
  ASSERT_EQ(first.SheetCount(), 2);
  // The sheet count is asserted before this, as the checks below would otherwise reach for sheets
  // that are not there.
  const TWorksheet& s = *first.GetSheet(0);
  // Comments, on a cell with a value and on an empty one.
  TCellComment c;
  ASSERT_TRUE(s.Comments().TryGet(1, 1, c));
  EXPECT_EQ(c.Author, u"Ann");
  EXPECT_EQ(c.Text, u"First note");
  EXPECT_FALSE(c.Visible);
  ASSERT_TRUE(s.Comments().TryGet(3, 4, c));
  EXPECT_EQ(c.Author, u"");
  EXPECT_EQ(c.Text, u"On an empty cell\nwith two lines");
  EXPECT_TRUE(c.Visible);
  // The count shows that no comment was added besides the two found above, for instance by reading
  // one twice.
  EXPECT_EQ(s.Comments().Count(), 2);
  // Hyperlinks keep their targets; the linked cell keeps its text.
  EXPECT_EQ(s.Hyperlinks(), original.GetSheet(0)->Hyperlinks());
  EXPECT_EQ(s.GetCell(TCellAddress::FromA1(u"B1")).Value, TCellValue::FromText(u"Docs\nsecond line"));
  // Asks the stored cells directly whether D2 exists, by its packed address: the link must survive
  // without leaving an empty cell behind.
  EXPECT_FALSE(s.Cells().Contains(TCellAddress::FromA1(u"D2").Packed()));
  const TCell rich = s.GetCell(TCellAddress::FromA1(u"E1"));  // styled runs inside a link
  EXPECT_EQ(rich.Value, TCellValue::FromText(u"plain bold\nnext"));
  EXPECT_EQ(rich.RichText, original.GetSheet(0)->GetCell(TCellAddress::FromA1(u"E1")).RichText);
  // Print area, groups, view.
  ASSERT_TRUE(s.PageSetup().HasPrintArea());
  EXPECT_EQ(s.PageSetup().PrintArea(), TCellRange::FromA1(u"A1:C10"));
  // Compares all row levels at once, so a group that grew by a row or lost its nesting fails as
  // well.
  EXPECT_EQ(s.Sizing().RowOutlineLevels(), original.GetSheet(0)->Sizing().RowOutlineLevels());
  // Columns 1 and 4 border the group of columns 2 and 3; their zeros show that the group did not
  // spread to either side.
  EXPECT_EQ(s.Sizing().GetColOutlineLevel(1), 0);
  EXPECT_EQ(s.Sizing().GetColOutlineLevel(2), 1);
  EXPECT_EQ(s.Sizing().GetColOutlineLevel(3), 1);
  EXPECT_EQ(s.Sizing().GetColOutlineLevel(4), 0);
  EXPECT_EQ(s.FrozenRows(), 1);
  EXPECT_EQ(s.FrozenCols(), 2);
  EXPECT_EQ(s.Zoom(), 85);
  EXPECT_FALSE(s.ShowGridLines());
  EXPECT_EQ(s.SavedView().ActiveCol(), 3);
  EXPECT_EQ(s.SavedView().ActiveRow(), 5);
  EXPECT_EQ(first.ActiveSheetIndex(), 1);
  EXPECT_EQ(first.GetSheet(1)->SavedView().ActiveCol(), 2);
  // The first sheet hides its grid lines and this one does not, so the setting has to be kept for
  // each sheet apart.
  EXPECT_TRUE(first.GetSheet(1)->ShowGridLines());
  // Conditional formats: the comparisons and what they change.
  ASSERT_EQ(s.ConditionalFormats().Count(), 3);
  // Rules are compared by position, so their order must survive as well as their contents.
  for (int32_t i = 0; i < 3; ++i)
    EXPECT_EQ(s.ConditionalFormats().GetRule(i), original.GetSheet(0)->ConditionalFormats().GetRule(i)) << i;
  // A second trip changes nothing at all.
  TWorkbook second;
  // The comparison is with the first loaded book, not the original: what the file format expresses
  // differently may settle on the first trip, but must not move again on the second.
  LoadOds(second, SaveOds(first));
  EXPECT_EQ(DumpWorkbook(second), DumpWorkbook(first));
}

// Checks the written XML as well as the values read back, because a writer and a reader that were
// wrong in the same way would still agree with each other.
TEST(OdsSheetExtras, NullDate1904CountsSerialsFrom1904) {
  TWorkbook book;
  book.SetDate1904(true);
  TCell date;
  date.Value = TCellValue::FromNumber(0.5);  // 1 January 1904, noon
  // The cell gets a date and time format of its own; the checks on the content below expect its
  // number written as a date value.
  date.FormatOverride = TCellFormat::Default();
  date.FormatOverride.NumberFormat = u"yyyy-mm-dd hh:mm";
  date.HasFormatOverride = true;
  book.GetSheet(0)->SetCell(TCellAddress::FromA1(u"A1"), date);
  // The same cell object is reused, so A2 has the format of A1 and differs in its number alone. A
  // negative serial lies before the null date.
  date.Value = TCellValue::FromNumber(-1);  // the day before
  book.GetSheet(0)->SetCell(TCellAddress::FromA1(u"A2"), date);
  const std::string bytes = SaveOds(book);
  const std::string content = OdsTest::ZipPartOf(bytes, "content.xml");
  // Serial 0 is 1 January 1904 here, so 0.5 is written with the time 12:00:00, and -1, a whole
  // day, as 1903-12-31 without a time part.
  EXPECT_NE(content.find("<table:null-date table:date-value=\"1904-01-01\"/>"), std::string::npos);
  EXPECT_NE(content.find("office:date-value=\"1904-01-01T12:00:00\""), std::string::npos);
  EXPECT_NE(content.find("office:date-value=\"1903-12-31\""), std::string::npos);
  TWorkbook back;
  LoadOds(back, bytes);
  EXPECT_TRUE(back.Date1904());
  EXPECT_EQ(back.GetSheet(0)->GetCell(TCellAddress::FromA1(u"A1")).Value, TCellValue::FromNumber(0.5));
  EXPECT_EQ(back.GetSheet(0)->GetCell(TCellAddress::FromA1(u"A2")).Value, TCellValue::FromNumber(-1));
  // Without a null date, and with the default one of other programs, the 1900 system stays.
  for (const char* settings : {"",
                               "<table:calculation-settings><table:null-date "
                               "table:date-value=\"1899-12-30\"/></table:calculation-settings>"}) {
    // From 30 December 1899 to 1 January 1900 is 2 days, and the four years 1900 to 1903 add 4 *
    // 365 = 1460, as 1900 was no leap year. The date is therefore serial 1462, where the 1904
    // system would give 0.
    TWorkbook plain;
    LoadOds(plain,
            Package(std::string(settings) +
                    "<table:table table:name=\"S\"><table:table-row><table:table-cell office:value-type=\"date\" "
                    "office:date-value=\"1904-01-01\"/></table:table-row></table:table>"));
    EXPECT_FALSE(plain.Date1904());
    EXPECT_EQ(plain.GetSheet(0)->GetCell(TCellAddress::FromA1(u"A1")).Value, TCellValue::FromNumber(1462)) << settings;
  }
}

// Loads a package written by hand with nested column groups, a list of print ranges, a comment of
// several paragraphs, a link inside text, conditions of four kinds and view settings outside the
// accepted limits. The writer takes no part, so this tests the reader alone.
TEST(OdsSheetExtras, ReaderTakesWhatOtherProgramsWrite) {
  // The conditions below refer to "Bad" by name; its fill and font colour become the format of the
  // rules.
  const std::string styles =
      "<style:style style:name=\"Default\" style:family=\"table-cell\"/>"
      "<style:style style:name=\"Bad\" style:family=\"table-cell\" style:parent-style-name=\"Default\">"
      "<style:table-cell-properties fo:background-color=\"#ffc7ce\"/><style:text-properties "
      "fo:color=\"#9c0006\"/></style:style>";
  // The outer column group holds two columns and a nested group with one more, and 1020 ungrouped
  // columns follow. The four conditions sit in one conditional format, so they share its target
  // ranges.
  const std::string content =
      "<table:table table:name=\"Data\" table:print-ranges=\"Data.A1:Data.B3 Data.D1:Data.D2\">"
      "<table:table-column-group><table:table-column table:number-columns-repeated=\"2\"/>"
      "<table:table-column-group><table:table-column/></table:table-column-group></table:table-column-group>"
      "<table:table-column table:number-columns-repeated=\"1020\"/>"
      "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"3\">"
      "<office:annotation office:display=\"false\"><dc:date>2024-01-01T00:00:00</dc:date><dc:creator>Bo</dc:creator>"
      "<text:p>one</text:p><text:p><text:span>two</text:span></text:p></office:annotation><text:p>3</text:p></"
      "table:table-cell>"
      "<table:table-cell office:value-type=\"string\"><text:p>see <text:a xlink:href=\"https://x.org/\" "
      "xlink:type=\"simple\">"
      "<text:span>x.org</text:span></text:a> now</text:p></table:table-cell></table:table-row>"
      "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"7\"/></table:table-row>"
      "<calcext:conditional-formats>"
      "<calcext:conditional-format calcext:target-range-address=\"Data.A1:Data.A5 Data.C1\">"
      "<calcext:condition calcext:apply-style-name=\"Bad\" calcext:value=\"&gt;=[.$B$1]\" "
      "calcext:base-cell-address=\"Data.A1\"/>"
      "<calcext:condition calcext:apply-style-name=\"Bad\" calcext:value=\"not-between(1,10)\" "
      "calcext:base-cell-address=\"Data.A1\"/>"
      "<calcext:condition calcext:apply-style-name=\"Bad\" "
      "calcext:value=\"contains-text(&quot;a&quot;&quot;b&quot;)\"/>"
      "<calcext:condition calcext:apply-style-name=\"Bad\" calcext:value=\"top-elements(10)\"/>"
      "</calcext:conditional-format></calcext:conditional-formats>"
      "</table:table>"
      "<table:table table:name=\"Second\"><table:table-row><table:table-cell/></table:table-row></table:table>";
  // ShowGrid and ActiveTable belong to the whole view, while the cursor, splits and zoom stand in
  // the entry of the table "Data". The two splits have different modes, so that one counts as
  // frozen and the other does not.
  const std::string settings =
      "<config:config-item-set config:name=\"ooo:view-settings\"><config:config-item-map-indexed config:name=\"Views\">"
      "<config:config-item-map-entry><config:config-item config:name=\"ShowGrid\" "
      "config:type=\"boolean\">false</config:config-item>"
      "<config:config-item-map-named config:name=\"Tables\">"
      "<config:config-item-map-entry config:name=\"Data\">"
      "<config:config-item config:name=\"CursorPositionX\" config:type=\"int\">1</config:config-item>"
      "<config:config-item config:name=\"CursorPositionY\" config:type=\"int\">99999999</config:config-item>"
      "<config:config-item config:name=\"HorizontalSplitMode\" config:type=\"short\">2</config:config-item>"
      "<config:config-item config:name=\"HorizontalSplitPosition\" config:type=\"int\">1</config:config-item>"
      "<config:config-item config:name=\"VerticalSplitMode\" config:type=\"short\">1</config:config-item>"
      "<config:config-item config:name=\"VerticalSplitPosition\" config:type=\"int\">300</config:config-item>"
      "<config:config-item config:name=\"ZoomValue\" config:type=\"int\">5000</config:config-item>"
      "</config:config-item-map-entry></config:config-item-map-named>"
      "<config:config-item config:name=\"ActiveTable\" config:type=\"string\">Second</config:config-item>"
      "</config:config-item-map-entry></config:config-item-map-indexed></config:config-item-set>";
  TWorkbook book;
  LoadOds(book, Package(content, styles, settings));
  ASSERT_EQ(book.SheetCount(), 2);
  const TWorksheet& s = *book.GetSheet(0);
  EXPECT_EQ(s.GetCell(TCellAddress::FromA1(u"A1")).Value, TCellValue::FromNumber(3));
  TCellComment c;
  ASSERT_TRUE(s.Comments().TryGet(1, 1, c));
  EXPECT_EQ(c.Author, u"Bo");
  // The two paragraphs of the annotation are joined by a line break and the span gives just its
  // text. The cell's own paragraph, "3", stays out of the comment.
  EXPECT_EQ(c.Text, u"one\ntwo");
  // The text before, inside and after the link makes up the value, while the link's target is held
  // for the cell as a whole.
  EXPECT_EQ(s.GetCell(TCellAddress::FromA1(u"B1")).Value, TCellValue::FromText(u"see x.org now"));
  std::u16string target;
  ASSERT_TRUE(s.FindHyperlink(2, 1, target));
  EXPECT_EQ(target, u"https://x.org/");
  EXPECT_EQ(s.PageSetup().PrintArea(), TCellRange::FromA1(u"A1:D3"));  // the bounding range of the list
  EXPECT_EQ(s.PageSetup().PrintAreaParts(),
            (std::vector<TCellRange>{TCellRange::FromA1(u"A1:B3"), TCellRange::FromA1(u"D1:D2")}));
  // The level is the depth of nesting: column 2 is in the outer group, column 3 in both, and
  // column 4 in neither.
  EXPECT_EQ(s.Sizing().GetColOutlineLevel(2), 1);
  EXPECT_EQ(s.Sizing().GetColOutlineLevel(3), 2);
  EXPECT_EQ(s.Sizing().GetColOutlineLevel(4), 0);
  // The view: cursor clamped to the sheet, only a frozen split counts, zoom clamped.
  EXPECT_EQ(s.SavedView().ActiveCol(), 2);
  EXPECT_EQ(s.SavedView().ActiveRow(), MaxRows);
  // The horizontal split has mode 2 and position 1, which gives one frozen column. The vertical
  // one has mode 1, so its position of 300 must not turn into 300 frozen rows.
  EXPECT_EQ(s.FrozenCols(), 1);
  EXPECT_EQ(s.FrozenRows(), 0);
  EXPECT_EQ(s.Zoom(), 400);
  // The grid setting of the view reaches the sheet although the entry of its table does not
  // mention it.
  EXPECT_FALSE(s.ShowGridLines());
  EXPECT_EQ(book.ActiveSheetIndex(), 1);
  // Three comparisons read, and the top-ten rule kept as a kind we do not evaluate.
  ASSERT_EQ(s.ConditionalFormats().Count(), 4);
  // The argument of top-elements(10) is kept as attribute text, ready with its leading space,
  // instead of as an operator and formulas.
  EXPECT_EQ(s.ConditionalFormats().GetRule(3).OtherType, u"top10");
  EXPECT_EQ(s.ConditionalFormats().GetRule(3).OtherAttributes, u" rank=\"10\"");
  const TConditionalFormatRule ge = s.ConditionalFormats().GetRule(0);
  // The address list is split at its space, and a single cell such as C1 becomes a range of one
  // cell.
  EXPECT_EQ(ge.Ranges, (std::vector<TCellRange>{TCellRange::FromA1(u"A1:A5"), TCellRange::FromA1(u"C1")}));
  EXPECT_EQ(ge.Operator_, cfoGreaterEqual);
  EXPECT_EQ(ge.Formula1, u"=$B$1");  // a reference stays a formula
  EXPECT_TRUE(ge.HasFill);
  // The mask drops the alpha byte, so just the red, green and blue of the style's colour are
  // compared.
  EXPECT_EQ(ge.Fill.ForegroundColor.ARGB & 0xFFFFFFu, 0xFFC7CEu);
  EXPECT_TRUE(ge.HasFontColor);
  // The style says nothing about weight, so the rule must leave bold alone instead of switching it
  // off.
  EXPECT_FALSE(ge.HasBold);
  const TConditionalFormatRule nb = s.ConditionalFormats().GetRule(1);
  EXPECT_EQ(nb.Operator_, cfoNotBetween);
  // Plain numbers are kept without the equals sign that marks the reference in the first rule.
  EXPECT_EQ(nb.Formula1, u"1");
  EXPECT_EQ(nb.Formula2, u"10");
  EXPECT_EQ(s.ConditionalFormats().GetRule(2).Operator_, cfoContainsText);
  // Two layers are undone: XML turns each &quot; into a quote, and the doubled quote inside the
  // quoted text then becomes one, leaving a"b.
  EXPECT_EQ(s.ConditionalFormats().GetRule(2).Formula1, u"a\"b");
}

TEST(OdsSheetExtras, BrokenSettingsAndHostileExtrasStayBounded) {
  // settings.xml that is not XML is skipped; a conditional format with thousands of ranges keeps
  // a bounded number; an annotation without text adds no comment.
  std::string ranges;
  // Gives 5000 separate cells, S.A1 to S.A5000, with a space after each, the last one included, so
  // the reader also meets a trailing space.
  for (int i = 1; i <= 5000; ++i) ranges += "S.A" + std::to_string(i) + " ";
  const std::string content =
      "<table:table table:name=\"S\"><table:table-row><table:table-cell><office:annotation/></table:table-cell>"
      "</table:table-row><calcext:conditional-formats><calcext:conditional-format calcext:target-range-address=\"" +
      ranges +
      "\"><calcext:condition calcext:value=\"=1\"/></calcext:conditional-format></calcext:conditional-formats>"
      "</table:table>";
  std::ostringstream out(std::ios::binary);
  TWorkbook book;
  // Package wraps the fragment in its namespaces; its content.xml is then taken out and packed
  // again beside the damaged settings, which Package could not produce as it closes the root
  // element itself.
  std::string package = Package(content);
  {
    // The block ends the zip writer's life before the stream's bytes are read; the stream is
    // declared outside because it has to outlive the writer.
    TOdsZipWriter zip(out);
    zip.AddStored("mimetype", "application/vnd.oasis.opendocument.spreadsheet");
    zip.AddDeflated("settings.xml", "<office:document-settings><unclosed>");
    zip.AddDeflated("content.xml", OdsTest::ZipPartOf(package, "content.xml"));
    zip.Close();
  }
  // Damaged settings cost the view alone: the load must go on and still deliver the sheet that the
  // checks below look at.
  ASSERT_NO_THROW(LoadOds(book, out.str()));
  const TWorksheet& s = *book.GetSheet(0);
  EXPECT_EQ(s.Comments().Count(), 0);
  ASSERT_EQ(s.ConditionalFormats().Count(), 1);
  // Of the 5000 ranges 1024 are kept, and the rule itself stays usable instead of being dropped.
  EXPECT_EQ(s.ConditionalFormats().GetRule(0).Ranges.size(), 1024u);
  EXPECT_EQ(s.ConditionalFormats().GetRule(0).Operator_, cfoEqual);
  // The condition names no style, so the rule is read with its comparison but changes no fill.
  EXPECT_FALSE(s.ConditionalFormats().GetRule(0).HasFill);
}

// A sheet filter's conditions as LibreOffice writes them: a list of values, one value, a text
// contained, and a comparison, kept in the spreadsheet file's form. Written back, they read the same.
TEST(OdsSheetExtras, FilterConditionsOfASheet) {
  // Six rows give the sheet the same height as the filter's range, B1:E6.
  std::string rows;
  for (int32_t r = 0; r < 6; ++r) rows += "<table:table-row><table:table-cell/></table:table-row>";
  // The database range stands after the table, not inside it, so the filter finds its sheet by the
  // name in the target address. Field numbers count from 0 at the range's first column.
  const std::string spreadsheet =
      "<table:table table:name=\"F\">" + rows +
      "</table:table><table:database-ranges><table:database-range table:name=\"__Anonymous_Sheet_DB__0\" "
      "table:target-range-address=\"F.B1:F.E6\" table:display-filter-buttons=\"true\"><table:filter>"
      "<table:filter-and><table:filter-condition table:value=\"a\" table:operator=\"=\" table:field-number=\"0\">"
      "<table:filter-set-item table:value=\"a\"/><table:filter-set-item table:value=\"b\"/></table:filter-condition>"
      "<table:filter-condition table:value=\"x\" table:operator=\"=\" table:field-number=\"1\"/>"
      "<table:filter-condition table:value=\"Mid\" table:operator=\"contains\" table:field-number=\"2\" "
      "table:case-sensitive=\"true\"/>"
      "<table:filter-condition table:value=\"5\" table:operator=\"&gt;\" table:field-number=\"3\"/>"
      "</table:filter-and></table:filter></table:database-range></table:database-ranges>";
  TWorkbook book;
  LoadOds(book, Package(spreadsheet));
  TWorkbook back;
  LoadOds(back, SaveOds(book));
  // The same checks run on the book as first read and on the one written and read again, so what
  // the writer loses shows in the second pass.
  for (const TWorkbook* b : {&book, &back}) {
    const TSheetAutoFilter& filter = b->GetSheet(0)->AutoFilter();
    ASSERT_TRUE(filter.IsEnabled());
    EXPECT_EQ(filter.Range(), TCellRange::FromA1(u"B1:E6"));
    ASSERT_EQ(filter.Columns().size(), 4u);
    // Keys are sheet columns: field 0 of a range starting at B is column 2, and field 3 is column
    // 5. The "a" given both as the condition's value and as a set item must appear once.
    EXPECT_EQ(filter.Columns().at(2).Values, (std::vector<std::u16string>{u"a", u"b"}));
    // An equals condition without set items becomes a list holding one value.
    EXPECT_EQ(filter.Columns().at(3).Values, (std::vector<std::u16string>{u"x"}));
    EXPECT_EQ(filter.Columns().at(4).Contains, u"Mid");
    EXPECT_TRUE(filter.Columns().at(4).MatchCase);
    ASSERT_TRUE(filter.Columns().count(5));
    // A comparison is neither a list of values nor a contained text, so it is held as an element
    // with items: the ">" becomes the operator greaterThan with the value 5.
    const TKeptFilterCriterion& kept = filter.Columns().at(5).Kept;
    EXPECT_EQ(kept.Element.Name, u"customFilters");
    ASSERT_EQ(kept.Items.size(), 1u);
    EXPECT_EQ(kept.Items[0].Attr(u"operator"), u"greaterThan");
    EXPECT_EQ(kept.Items[0].Attr(u"val"), u"5");
    EXPECT_FALSE(filter.HasForeignCriteria());
  }
}

}  // namespace OdsSheetExtrasTestFile
