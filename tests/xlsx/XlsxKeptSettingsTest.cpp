// Settings a workbook from another program carries that a load and save must keep: the filter
// columns of a sheet's auto-filter, a table's filter that also covers its totals row, and a list
// validation that offers no drop-down, the document's properties, every border line style and
// every fill pattern and alignment, tab colours, fitted pages and the headers of even and first pages.

#include <gtest/gtest.h>

#include <sstream>

#include "QdvTest.hpp"
#include "Quadrivon.IO.Package.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "XlsxSavedPackage.hpp"
#include "XlsxTestPackage.hpp"

namespace XlsxKeptSettingsTestFile {

using namespace Quadrivon;
using namespace XlsxTest;
using QdvTest::U8;

// The filter covers B1:F9 and colId counts from the range's first column, so colId 0 is column B
// and colId 3 is column E. Each entry tests a different form: a value list with blanks, a wildcard
// pattern with an escaped star, an operator named contains, and a numeric comparison. The range
// has five columns, so colId 9 falls outside it.
const std::string FilterSheet =
    std::string(WorksheetOpen) +
    "<sheetData><row r='1'><c r='B1' t='inlineStr'><is><t>K</t></is></c></row></sheetData>"
    "<autoFilter ref='B1:F9'>"
    "<filterColumn colId='0'><filters blank='1'><filter val='k1'/><filter val='k2'/></filters></filterColumn>"
    "<filterColumn colId='1'><customFilters><customFilter val='*a~*b*'/></customFilters></filterColumn>"
    "<filterColumn colId='2'><customFilters><customFilter operator='contains' val='old'/></customFilters>"
    "</filterColumn>"
    "<filterColumn colId='3'><customFilters><customFilter operator='greaterThan' val='3'/></customFilters>"
    "</filterColumn>"
    "<filterColumn colId='9'><filters><filter val='beyond'/></filters></filterColumn>"
    "</autoFilter></worksheet>";

// Runs on the workbook as loaded and again on the one read from its own save, so both must give
// the same model. A failed ASSERT here leaves only this helper; the calling test goes on.
void ExpectFilterColumns(const TSheetAutoFilter& AFilter) {
  // The numbers are first column, first row, last column, last row, all counted from 1: columns 2
  // to 6 and rows 1 to 9 are B1:F9.
  EXPECT_EQ(AFilter.Range(), TCellRange::Create(2, 1, 6, 9));
  const auto& columns = AFilter.Columns();
  ASSERT_EQ(columns.size(), 4u);  // the column outside the range is left out
  // Keys are sheet columns, not the file's colId: colId 0 in a range starting at B becomes 2. The
  // count is asserted before each at(), which would throw on a missing key.
  ASSERT_TRUE(columns.count(2));
  std::vector<std::string> values;
  for (const std::u16string& v : columns.at(2).Values) values.push_back(U8(v));
  // The blank='1' attribute becomes an empty string after the listed values, so the vector has
  // three entries for two filter elements.
  EXPECT_EQ(values, (std::vector<std::string>{"k1", "k2", ""}));  // blank cells pass too
  ASSERT_TRUE(columns.count(3));
  // In '*a~*b*' the outer stars are wildcards that mean "contains", while ~* is a literal star.
  // Taking off the first and unescaping the second gives a*b.
  EXPECT_EQ(U8(columns.at(3).Contains), "a*b");
  ASSERT_TRUE(columns.count(4));
  // Here the text arrives through the operator attribute and has no wildcards, yet it must land in
  // the same field as the pattern form above.
  EXPECT_EQ(U8(columns.at(4).Contains), "old");
  // The comparison is kept as the file gave it, not computed.
  ASSERT_TRUE(columns.count(5));
  // A criterion the model has no field of its own for is held as its element with the child items
  // and their attributes, so the writer can put it back.
  const TKeptFilterCriterion& kept = columns.at(5).Kept;
  EXPECT_EQ(U8(kept.Element.Name), "customFilters");
  ASSERT_EQ(kept.Items.size(), 1u);
  EXPECT_EQ(U8(kept.Items[0].Attr(u"operator")), "greaterThan");
  EXPECT_EQ(U8(kept.Items[0].Attr(u"val")), "3");
}

// The saved XML is checked as well as the reloaded model, because a reader that accepts the odd
// operator form would hide a writer that still produces it.
TEST(XlsxKeptSettings, AutoFilterColumnsLoadAndSaveInTheFileForm) {
  TWorkbook loaded;
  TXlsxReader::LoadFromBytes(loaded, MakeZip(Book({{"S", FilterSheet}})));
  ExpectFilterColumns(loaded.GetSheet(0)->AutoFilter());

  const std::vector<uint8_t> saved = SavedXlsx(loaded);
  const std::string xml = SavedPart(saved, "xl/worksheets/sheet1.xml");
  EXPECT_EQ(xml.find("operator=\"contains\""), std::string::npos) << xml;  // no such operator in the format
  // The star inside the text must be escaped again on writing. Without the tilde, a*b would match
  // any text with an a and a later b.
  EXPECT_NE(xml.find("<customFilter val=\"*a~*b*\"/>"), std::string::npos) << xml;
  // The empty string in the value list has to turn back into the blank attribute. The next check
  // makes sure that it is not also written as a filter with an empty value.
  EXPECT_NE(xml.find("<filters blank=\"1\">"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("<filter val=\"\"/>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<customFilters><customFilter operator=\"greaterThan\" val=\"3\"/></customFilters>"),
            std::string::npos)
      << xml;

  TWorkbook again;
  TXlsxReader::LoadFromBytes(again, saved);
  ExpectFilterColumns(again.GetSheet(0)->AutoFilter());
}

// The table spans A1:B7 with one totals row, and its filter claims the same seven rows. The loaded
// filter must end at row 6, and the save must write that shorter range in the table part and no
// filter in the sheet part.
TEST(XlsxKeptSettings, TableFilterOverItsTotalsRowStaysTheTables) {
  const std::string sheet = std::string(WorksheetOpen) +
                            "<sheetData><row r='1'><c r='A1' t='inlineStr'><is><t>H</t></is></c>"
                            "<c r='B1' t='inlineStr'><is><t>I</t></is></c></row></sheetData>"
                            "<tableParts count='1'><tablePart r:id='r1'/></tableParts></worksheet>";
  // The sheet names its table only by the id r1, so the package needs the relationships part that
  // leads from r1 to the table part. Its target is relative to the worksheets folder.
  TParts parts = Book({{"S", sheet}});
  parts.push_back({"xl/worksheets/_rels/sheet1.xml.rels",
                   "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
                   "<Relationship Id='r1' Type='http://schemas.openxmlformats.org/officeDocument/2006/"
                   "relationships/table' Target='../tables/table1.xml'/></Relationships>"});
  parts.push_back({"xl/tables/table1.xml",
                   "<table xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main' id='1' name='T' "
                   "displayName='T' ref='A1:B7' totalsRowCount='1'><autoFilter ref='A1:B7'/>"
                   "<tableColumns count='2'><tableColumn id='1' name='H'/><tableColumn id='2' name='I'/>"
                   "</tableColumns></table>"});
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(parts));
  // The totals row is no data row: filtering must not hide it.
  EXPECT_EQ(book.GetSheet(0)->Tables().GetItem(0)->Filter().Range(), TCellRange::Create(1, 1, 2, 6));
  const std::vector<uint8_t> saved = SavedXlsx(book);
  // A sheet filter over a table's cells beside the table's own makes the file damaged for Excel.
  EXPECT_EQ(SavedPart(saved, "xl/worksheets/sheet1.xml").find("<autoFilter"), std::string::npos);
  // A1:B6 is the range without the totals row. The totals row itself stays part of the table, so
  // only the filter's reference is shortened.
  EXPECT_NE(SavedPart(saved, "xl/tables/table1.xml").find("<autoFilter ref=\"A1:B6\"/>"), std::string::npos);
}

// In this format showDropDown works against its name: 1 hides the arrow in the cell and 0 shows
// it. The flag therefore maps straight to HideDropDown, without being negated.
TEST(XlsxKeptSettings, ListWithoutDropDownStaysWithout) {
  // The three rules cover both spellings of a true flag, 1 and true, an explicit 0, and both list
  // sources, a quoted list and a cell range.
  const std::string sheet =
      std::string(WorksheetOpen) +
      "<sheetData/><dataValidations count='3'>"
      "<dataValidation type='list' showDropDown='1' sqref='A1'><formula1>\"a,b\"</formula1></dataValidation>"
      "<dataValidation type='list' showDropDown='true' sqref='A2'><formula1>$C$1:$C$3</formula1></dataValidation>"
      "<dataValidation type='list' showDropDown='0' sqref='A3'><formula1>\"a,b\"</formula1></dataValidation>"
      "</dataValidations></worksheet>";
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(Book({{"S", sheet}})));
  // Collects the flags in rule order, so one comparison checks the number of rules, their order
  // and their values, both after the load and after the save.
  auto hidden = [](const TWorkbook& ABook) {
    std::vector<bool> flags;
    const TDataValidationList& list = ABook.GetSheet(0)->Validations();
    for (int32_t i = 0; i < list.Count(); ++i) flags.push_back(list.GetRule(i).HideDropDown);
    return flags;
  };
  EXPECT_EQ(hidden(book), (std::vector<bool>{true, true, false}));
  const std::vector<uint8_t> saved = SavedXlsx(book);
  const std::string xml = SavedPart(saved, "xl/worksheets/sheet1.xml");
  // Two of the three rules hide the arrow. The one read as 'true' must come out as 1 too, since
  // only that spelling is counted.
  EXPECT_EQ(CountIn(xml, "showDropDown=\"1\""), 2u) << xml;
  TWorkbook again;
  TXlsxReader::LoadFromBytes(again, saved);
  EXPECT_EQ(hidden(again), (std::vector<bool>{true, true, false}));
}

// Each property has a value of its own, so two fields swapped by the reader or the writer would
// show. The title holds an escaped ampersand and the description a line feed, to test that both
// survive the XML.
TEST(XlsxKeptSettings, DocumentPropertiesComeBack) {
  TParts parts = Book({{"S", std::string(WorksheetOpen) + "<sheetData/></worksheet>"}});
  parts.push_back(
      {"docProps/core.xml",
       "<cp:coreProperties xmlns:cp='http://schemas.openxmlformats.org/package/2006/metadata/core-properties' "
       "xmlns:dc='http://purl.org/dc/elements/1.1/' xmlns:dcterms='http://purl.org/dc/terms/' "
       "xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'><dc:title>Q3 &amp; Q4</dc:title>"
       "<dc:subject>Sales</dc:subject><dc:creator>Ann</dc:creator><cp:keywords>k1 k2</cp:keywords>"
       "<dc:description>Two lines\nof notes</dc:description><cp:category>Finance</cp:category>"
       "<cp:contentStatus>Draft</cp:contentStatus><dc:identifier>id-7</dc:identifier>"
       "<dc:language>en-GB</dc:language><cp:version>1.2</cp:version><cp:lastModifiedBy>Bob</cp:lastModifiedBy>"
       "<dcterms:created xsi:type='dcterms:W3CDTF'>2021-03-04T05:06:07Z</dcterms:created>"
       "</cp:coreProperties>"});
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(parts));
  // Bob, the file's last editor, has no counterpart among the expected values; the save puts the
  // program's own name there, as checked further down.
  TDocumentProperties expected;
  expected.Title = u"Q3 & Q4";
  expected.Subject = u"Sales";
  expected.Creator = u"Ann";
  expected.Keywords = u"k1 k2";
  expected.Description = u"Two lines\nof notes";
  expected.Category = u"Finance";
  expected.ContentStatus = u"Draft";
  expected.Identifier = u"id-7";
  expected.Language = u"en-GB";
  expected.Version = u"1.2";
  expected.Created = u"2021-03-04T05:06:07Z";
  expected.WritesExtended = false;  // the file has no app.xml
  EXPECT_EQ(book.DocumentProperties(), expected);

  const std::vector<uint8_t> saved = SavedXlsx(book);
  const std::string core = SavedPart(saved, "docProps/core.xml");
  // The ampersand is a plain character in the model and must be escaped again in the part, or the
  // saved XML would not be well formed.
  EXPECT_NE(core.find("<dc:title>Q3 &amp; Q4</dc:title>"), std::string::npos) << core;
  EXPECT_NE(core.find("<cp:lastModifiedBy>Quadrivon</cp:lastModifiedBy>"), std::string::npos) << core;
  TWorkbook again;
  TXlsxReader::LoadFromBytes(again, saved);
  EXPECT_EQ(again.DocumentProperties(), expected);

  // A new workbook has none, and says this program made it.
  again.NewWorkbook();
  // The object still held the loaded properties a moment ago, so this shows that NewWorkbook
  // clears them instead of carrying them into the next document.
  EXPECT_EQ(again.DocumentProperties(), TDocumentProperties());
  EXPECT_NE(SavedPart(SavedXlsx(again), "docProps/core.xml").find("<dc:creator>Quadrivon</dc:creator>"), std::string::npos);
}

// Properties are secondary to the cells: when their part cannot be parsed, the load must go on
// without throwing, deliver the cell values and report the loss through the message list.
TEST(XlsxKeptSettings, DamagedDocumentPropertiesDoNotStopTheLoad) {
  TParts parts = OneSheet("<row r='1'><c r='A1'><v>5</v></c></row>");
  // Neither the title nor the root element is closed, so the XML breaks off in the middle of the
  // text.
  parts.push_back({"docProps/core.xml", "<cp:coreProperties><dc:title>open"});
  TWorkbook book;
  std::vector<std::string> messages;
  TXlsxReader::LoadFromBytes(book, MakeZip(parts), {}, &messages);
  EXPECT_EQ(book.GetSheet(0)->GetStoredValue({1, 1}).Number, 5);
  // Exactly one message is expected, and the assert also keeps messages[0] from being read on an
  // empty vector.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("properties are left out"), std::string::npos) << messages[0];
}

// Every line style of the format: one cell per style, its left edge in that style, red.
TEST(XlsxKeptSettings, EveryBorderLineStyleComesBack) {
  // This one table builds the input file, gives the expected values after each load and supplies
  // the names looked for in the saved part. A style added here is covered in all three places.
  const std::pair<const char*, TBorderLineStyle> styles[] = {{"thin", blsThin},
                                                             {"medium", blsMedium},
                                                             {"thick", blsThick},
                                                             {"dashed", blsDashed},
                                                             {"dotted", blsDotted},
                                                             {"double", blsDouble},
                                                             {"hair", blsHair},
                                                             {"mediumDashed", blsMediumDashed},
                                                             {"dashDot", blsDashDot},
                                                             {"mediumDashDot", blsMediumDashDot},
                                                             {"dashDotDot", blsDashDotDot},
                                                             {"mediumDashDotDot", blsMediumDashDotDot},
                                                             {"slantDashDot", blsSlantDashDot}};
  // Both lists begin with a default entry at index 0. The loop counts from 1, so the n-th style
  // has border n, cell format n and the n-th cell; for "thin", n is 1 and the cell is A1.
  std::string borders = "<border/>", xfs = "<xf/>", cells;
  int32_t n = 0;
  for (const auto& [name, style] : styles) {
    ++n;
    borders += std::string("<border><left style='") + name + "'><color rgb='FFFF0000'/></left></border>";
    xfs += "<xf borderId='" + std::to_string(n) + "' applyBorder='1'/>";
    // The column letter is computed as one character: n = 1 gives A and the thirteenth style gives
    // M. This holds up to 26 styles; beyond Z the cell references would need two letters.
    cells += "<c r='" + std::string(1, static_cast<char>('A' + n - 1)) + "1' s='" + std::to_string(n) + "'/>";
  }
  const std::string stylesXml =
      "<styleSheet xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'>"
      "<fonts><font/></fonts><fills><fill/></fills><borders>" +
      borders + "</borders><cellXfs>" + xfs + "</cellXfs></styleSheet>";
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(OneSheet("<row r='1'>" + cells + "</row>", "", stylesXml)));
  // The column counter starts anew on each call and moves in step with the table, so the cells
  // must have been laid out in the table's order.
  auto check = [&](const TWorkbook& ABook, const char* AWhen) {
    int32_t col = 0;
    for (const auto& [name, style] : styles) {
      const TCellFormat f = ABook.GetSheet(0)->ResolveFormat(TCellAddress::Create(++col, 1), &ABook.StyleSheet());
      EXPECT_EQ(f.Border.Left.Style, style) << name << ' ' << AWhen;
      EXPECT_EQ(f.Border.Left.Color.ARGB, 0xFFFF0000u) << name << ' ' << AWhen;
    }
  };
  check(book, "loaded");
  const std::vector<uint8_t> saved = SavedXlsx(book);
  const std::string written = SavedPart(saved, "xl/styles.xml");
  // The closing quote belongs to the search text. Without it, "medium" would already be found in
  // "mediumDashed" and a lost style could go unnoticed.
  for (const auto& [name, style] : styles)
    EXPECT_NE(written.find(std::string("style=\"") + name + "\""), std::string::npos) << name;
  TWorkbook again;
  TXlsxReader::LoadFromBytes(again, saved);
  check(again, "saved");
}

// Every pattern of the format by name, as a cell's fill and as a conditional format's.
TEST(XlsxKeptSettings, EveryFillPatternComesBackByName) {
  // The pattern "none" is left out of the list, as it draws nothing; it appears only as the first
  // fill below.
  const char* const patterns[] = {"solid",           "gray125",       "darkGray",  "mediumGray", "lightGray",
                                  "lightHorizontal", "lightVertical", "lightDown", "lightUp",    "darkHorizontal",
                                  "darkVertical",    "darkDown",      "darkUp",    "darkGrid",   "darkTrellis",
                                  "lightGrid",       "lightTrellis",  "gray0625"};
  // Two fills come before the tested ones, so pattern n has fillId n + 1. For "solid", n is 1 and
  // its fill is number 2, after none (0) and gray125 (1). Cell formats have a single default in
  // front, so there the index is n itself.
  std::string fills = "<fill><patternFill patternType='none'/></fill><fill><patternFill patternType='gray125'/></fill>",
              xfs = "<xf/>", dxfs, cells, rules;
  int32_t n = 0;
  for (const char* name : patterns) {
    ++n;
    // The same fragment serves the cell's fill and the conditional format's. Red and blue are set
    // on every pattern, which also makes the tested gray125 differ from the plain one at index 1.
    const std::string pattern = std::string("<patternFill patternType='") + name +
                                "'><fgColor rgb='FFFF0000'/><bgColor rgb='FF0000FF'/></patternFill>";
    fills += "<fill>" + pattern + "</fill>";
    xfs += "<xf fillId='" + std::to_string(n + 1) + "' applyFill='1'/>";
    dxfs += "<dxf><fill>" + pattern + "</fill></dxf>";
    const std::string cell = "A" + std::to_string(n);
    cells += "<row r='" + std::to_string(n) + "'><c r='" + cell + "' s='" + std::to_string(n) + "'/></row>";
    // Differential formats have no default entry in front, so dxfId counts from 0: rule 1 on B1
    // uses number 0. Each rule gets its own cell and priority, which keeps them apart.
    rules += "<conditionalFormatting sqref='B" + std::to_string(n) + "'><cfRule type='expression' dxfId='" +
             std::to_string(n - 1) + "' priority='" + std::to_string(n) +
             "'><formula>TRUE</formula></cfRule>"
             "</conditionalFormatting>";
  }
  const std::string stylesXml =
      "<styleSheet xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'>"
      "<fonts><font/></fonts><fills>" +
      fills + "</fills><borders><border/></borders><cellXfs>" + xfs + "</cellXfs><dxfs>" + dxfs +
      "</dxfs></styleSheet>";
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(OneSheet(cells, "", stylesXml, rules)));
  // Every rule must have been loaded before the names are counted below, because each pattern's
  // expected count includes the one its rule brings.
  ASSERT_EQ(book.GetSheet(0)->ConditionalFormats().Count(), n);
  const std::vector<uint8_t> saved = SavedXlsx(book);
  const std::string styles = SavedPart(saved, "xl/styles.xml");
  // Once for the cell, once for the rule; gray125 once more for the fill every styles part begins with.
  for (const char* name : patterns)
    EXPECT_EQ(CountIn(styles, std::string("patternType=\"") + name + "\""), std::string(name) == "gray125" ? 3u : 2u)
        << name;
  TWorkbook again;
  TXlsxReader::LoadFromBytes(again, saved);
  for (int32_t row = 1; row <= n; ++row) {
    const TCellFormat f = again.GetSheet(0)->ResolveFormat(TCellAddress::Create(1, row), &again.StyleSheet());
    // Compares with the first load rather than with a listed value, so it shows only that the save
    // changed nothing. That the load told the patterns apart is shown by the name counts in the
    // saved styles.
    EXPECT_EQ(f.Fill.PatternType,
              book.GetSheet(0)->ResolveFormat(TCellAddress::Create(1, row), &book.StyleSheet()).Fill.PatternType)
        << patterns[row - 1];
    EXPECT_EQ(f.Fill.ForegroundColor.ARGB, 0xFFFF0000u) << patterns[row - 1];
  }
}

// A sheet's tab colour (plain or from the theme) and whether its page is fitted when printed: the
// flag lives in the sheet's properties, apart from the fit sizes of the page setup.
TEST(XlsxKeptSettings, TabColoursAndFittedPagesComeBack) {
  const std::string open = std::string(WorksheetOpen);
  const std::string fitted =  // the sizes alone do not fit the page when the flag says no
      open +
      "<sheetPr><tabColor rgb='FFFF8800'/><pageSetUpPr fitToPage='1'/></sheetPr><sheetData/>"
      "<pageSetup fitToWidth='1' fitToHeight='0'/></worksheet>";
  // The opposite case to the first sheet: fit sizes of 2 by 3 are given but the flag is 0, so the
  // page must stay unfitted. The colour is a theme index with a tint instead of a fixed value.
  const std::string themed = open +
                             "<sheetPr><tabColor theme='5' tint='0.4'/><pageSetUpPr fitToPage='0'/></sheetPr>"
                             "<sheetData/><pageSetup fitToWidth='2' fitToHeight='3'/></worksheet>";
  const std::string plain = open + "<sheetData/></worksheet>";
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(Book({{"Fitted", fitted}, {"Themed", themed}, {"Plain", plain}})));
  // Sheets are taken by position: 0 is fitted with a plain colour, 1 is themed and not fitted, 2
  // has neither.
  auto check = [](const TWorkbook& ABook, const char* AWhen) {
    const TWorksheet& a = *ABook.GetSheet(0);
    EXPECT_EQ(a.TabColor(), TColorRef::FromARGB(0xFFFF8800u)) << AWhen;
    EXPECT_TRUE(a.PageSetup().FitToPage()) << AWhen;
    EXPECT_EQ(a.PageSetup().FitToWidth(), 1) << AWhen;
    // A height of 0 is a real setting, leaving the number of pages down open, and must not be
    // replaced by 1.
    EXPECT_EQ(a.PageSetup().FitToHeight(), 0) << AWhen;
    const TWorksheet& b = *ABook.GetSheet(1);
    EXPECT_EQ(b.TabColor(), TColorRef::FromTheme(5, 0.4)) << AWhen;
    EXPECT_FALSE(b.PageSetup().FitToPage()) << AWhen;
    const TWorksheet& c = *ABook.GetSheet(2);
    // A sheet without a tab colour is recognised by the alpha in the top eight bits being 0. The
    // shift leaves only those bits, so the lower 24 do not matter.
    EXPECT_EQ(c.TabColor().ARGB >> 24, 0u) << AWhen;
    EXPECT_FALSE(c.TabColor().IsThemeColor()) << AWhen;
    EXPECT_FALSE(c.PageSetup().FitToPage()) << AWhen;
  };
  check(book, "loaded");
  const std::vector<uint8_t> saved = SavedXlsx(book);
  const std::string first = SavedPart(saved, "xl/worksheets/sheet1.xml");
  EXPECT_NE(first.find("<pageSetUpPr fitToPage=\"1\"/>"), std::string::npos) << first;
  // The plain sheet has nothing to say in its properties, so the element must be missing
  // altogether, not written empty.
  EXPECT_EQ(SavedPart(saved, "xl/worksheets/sheet3.xml").find("<sheetPr"), std::string::npos);
  TWorkbook again;
  TXlsxReader::LoadFromBytes(again, saved);
  check(again, "saved");
}

// Every horizontal and vertical alignment of the format, one cell each.
TEST(XlsxKeptSettings, EveryAlignmentComesBack) {
  // Seven horizontal and five vertical values share one column of cells, A1 to A12. Each format
  // sets only one of the two directions.
  const std::pair<const char*, THorizontalAlignment> across[] = {{"left", haLeft},
                                                                 {"center", haCenter},
                                                                 {"right", haRight},
                                                                 {"fill", haFill},
                                                                 {"justify", haJustify},
                                                                 {"centerContinuous", haCenterContinuous},
                                                                 {"distributed", haDistributed}};
  const std::pair<const char*, TVerticalAlignment> down[] = {{"top", vaTop},
                                                             {"center", vaCenter},
                                                             {"bottom", vaBottom},
                                                             {"justify", vaJustify},
                                                             {"distributed", vaDistributed}};
  std::string xfs = "<xf/>", cells;
  int32_t n = 0;
  for (const auto& [name, value] : across) {
    xfs += std::string("<xf applyAlignment='1'><alignment horizontal='") + name + "'/></xf>";
    ++n;
    cells +=
        "<row r='" + std::to_string(n) + "'><c r='A" + std::to_string(n) + "' s='" + std::to_string(n) + "'/></row>";
  }
  // The counter goes on from the first loop, so "top" is number 8, with format 8 and cell A8.
  // Format 0 is the default and is not used by any cell.
  for (const auto& [name, value] : down) {
    xfs += std::string("<xf applyAlignment='1'><alignment vertical='") + name + "'/></xf>";
    ++n;
    cells +=
        "<row r='" + std::to_string(n) + "'><c r='A" + std::to_string(n) + "' s='" + std::to_string(n) + "'/></row>";
  }
  const std::string stylesXml =
      "<styleSheet xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'>"
      "<fonts><font/></fonts><fills><fill/></fills><borders><border/></borders><cellXfs>" +
      xfs + "</cellXfs></styleSheet>";
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(OneSheet(cells, "", stylesXml)));
  // One row counter runs through both loops, in the order in which the cells were built: rows 1 to
  // 7 are checked for the horizontal value and 8 to 12 for the vertical one.
  auto check = [&](const TWorkbook& ABook, const char* AWhen) {
    int32_t row = 0;
    auto at = [&](int32_t ARow) {
      return ABook.GetSheet(0)->ResolveFormat(TCellAddress::Create(1, ARow), &ABook.StyleSheet()).Alignment;
    };
    for (const auto& [name, value] : across) EXPECT_EQ(at(++row).Horizontal, value) << name << ' ' << AWhen;
    for (const auto& [name, value] : down) EXPECT_EQ(at(++row).Vertical, value) << name << ' ' << AWhen;
  };
  check(book, "loaded");
  TWorkbook again;
  TXlsxReader::LoadFromBytes(again, SavedXlsx(book));
  check(again, "saved");
}

// A link's tooltip, on a link out of the workbook, on one into it and on one over a range.
TEST(XlsxKeptSettings, HyperlinkTooltipsComeBack) {
  // A1 leads out through a relationship, A2 points into the workbook, B1:B2 is one element over
  // two cells, and C1 has a link but no tooltip. The escaped ampersand shows that attribute text
  // is decoded.
  const std::string sheet = std::string(WorksheetOpen) +
                            "<sheetData/><hyperlinks><hyperlink ref='A1' r:id='rL' tooltip='Out &amp; about'/>"
                            "<hyperlink ref='A2' location='S!C3' tooltip='Inside'/>"
                            "<hyperlink ref='B1:B2' location='S!A1' tooltip='Both'/>"
                            "<hyperlink ref='C1' location='S!A1'/></hyperlinks></worksheet>";
  TParts parts = Book({{"S", sheet}});
  parts.push_back({"xl/worksheets/_rels/sheet1.xml.rels",
                   "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
                   "<Relationship Id='rL' Type='http://schemas.openxmlformats.org/officeDocument/2006/"
                   "relationships/hyperlink' Target='https://example.com/' TargetMode='External'/>"
                   "</Relationships>"});
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(parts));
  const std::vector<std::pair<std::u16string, std::u16string>> expected = {
      {u"A1", u"Out & about"}, {u"B1", u"Both"}, {u"A2", u"Inside"}, {u"B2", u"Both"}};  // row by row
  // The element over B1:B2 comes out as one entry per cell with the same text. C1 does not appear,
  // because it has no tooltip.
  EXPECT_EQ(book.GetSheet(0)->HyperlinkTips(), expected);
  TWorkbook again;
  TXlsxReader::LoadFromBytes(again, SavedXlsx(book));
  EXPECT_EQ(again.GetSheet(0)->HyperlinkTips(), expected);
  // Four elements give five links, as the range counts once for each of its cells. C1 is among
  // them, so a link without a tooltip is not lost in the save.
  EXPECT_EQ(again.GetSheet(0)->HyperlinkCount(), 5);
}

// Links to a file beside the workbook, to a place in it and to a place on a page keep pointing
// out of the workbook; a place in the workbook stays one, "#" first as the controls follow it.
TEST(XlsxKeptSettings, LinksToOtherFilesStayLinksOut) {
  // A1 and A2 share the relationship rF, and A2 adds a place inside that file. A3 does the same
  // for a page, while A4 has only a location and so stays within this workbook.
  const std::string sheet = std::string(WorksheetOpen) +
                            "<sheetData/><hyperlinks><hyperlink ref='A1' r:id='rF'/>"
                            "<hyperlink ref='A2' r:id='rF' location='Sheet2!B3'/>"
                            "<hyperlink ref='A3' r:id='rW' location='part'/>"
                            "<hyperlink ref='A4' location='S!C3'/></hyperlinks></worksheet>";
  TParts parts = Book({{"S", sheet}});
  const std::string type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink";
  parts.push_back({"xl/worksheets/_rels/sheet1.xml.rels",
                   "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
                   "<Relationship Id='rF' Type='" +
                       type +
                       "' Target='other.xlsx' TargetMode='External'/>"
                       "<Relationship Id='rW' Type='" +
                       type +
                       "' Target='https://example.com/page' "
                       "TargetMode='External'/></Relationships>"});
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(parts));
  // Target and location are joined with "#": other.xlsx and Sheet2!B3 become other.xlsx#Sheet2!B3.
  // With no target, the "#" stands in front, as in #S!C3.
  const std::vector<std::pair<std::u16string, std::u16string>> expected = {{u"A1", u"other.xlsx"},
                                                                           {u"A2", u"other.xlsx#Sheet2!B3"},
                                                                           {u"A3", u"https://example.com/page#part"},
                                                                           {u"A4", u"#S!C3"}};
  EXPECT_EQ(book.GetSheet(0)->Hyperlinks(), expected);
  const std::vector<uint8_t> saved = SavedXlsx(book);
  const std::string xml = SavedPart(saved, "xl/worksheets/sheet1.xml");
  EXPECT_EQ(xml.find("location=\"other.xlsx"), std::string::npos) << xml;  // not a place in this workbook
  const std::string rels = SavedPart(saved, "xl/worksheets/_rels/sheet1.xml.rels");
  // The writer has to split the joined text again: the relationship carries the file name alone,
  // and the place after "#" goes elsewhere.
  EXPECT_NE(rels.find("Target=\"other.xlsx\""), std::string::npos) << rels;
  TWorkbook again;
  TXlsxReader::LoadFromBytes(again, saved);
  EXPECT_EQ(again.GetSheet(0)->Hyperlinks(), expected);
}

// Even and first pages count only when their flags are set, so the flags are tested along with the
// texts. One is spelt 1 and the other true, and both must be read as set.
TEST(XlsxKeptSettings, EvenAndFirstPageHeadersComeBack) {
  const std::string sheet = std::string(WorksheetOpen) +
                            "<sheetData/><headerFooter differentOddEven='1' differentFirst='true'>"
                            "<oddHeader>&amp;COdd</oddHeader><evenHeader>&amp;LEven</evenHeader>"
                            "<evenFooter>&amp;RPage &amp;P</evenFooter><firstFooter>&amp;CFirst</firstFooter>"
                            "</headerFooter></worksheet>";
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(Book({{"S", sheet}})));
  // The codes &L, &C and &R choose the left, centre or right section and are taken off the text:
  // "&COdd" becomes "Odd" in the centre.
  auto check = [](const TWorkbook& ABook, const char* AWhen) {
    const TPageSetup& p = ABook.GetSheet(0)->PageSetup();
    EXPECT_TRUE(p.DifferentOddEven()) << AWhen;
    EXPECT_TRUE(p.DifferentFirst()) << AWhen;
    EXPECT_EQ(U8(p.Header().Center), "Odd") << AWhen;
    EXPECT_EQ(U8(p.EvenHeader().Left), "Even") << AWhen;
    // Only the section code is removed. The &P after it stands for the page number and must stay
    // in the text as a code.
    EXPECT_EQ(U8(p.EvenFooter().Right), "Page &P") << AWhen;
    EXPECT_EQ(U8(p.FirstFooter().Center), "First") << AWhen;
    // The file gives first pages a footer but no header. The header must stay empty and not be
    // filled from the one for odd pages.
    EXPECT_EQ(p.FirstHeader(), THeaderFooterSection::Empty()) << AWhen;
  };
  check(book, "loaded");
  TWorkbook again;
  TXlsxReader::LoadFromBytes(again, SavedXlsx(book));
  check(again, "saved");
}

// "Read-only recommended" and the password to modify come back as the file had them, the hash and
// salt byte for byte.
TEST(XlsxKeptSettings, FileSharingKeepsThePasswordToModify) {
  // The user name is spelt with a character reference here, while the expected output below has
  // the same letter as UTF-8 bytes. All other attributes must come back unchanged and in the same
  // order.
  const std::string sharing =
      "<fileSharing readOnlyRecommended=\"1\" userName=\"M&#252;ller &amp; Co\" algorithmName=\"SHA-512\" "
      "hashValue=\"q5+6Y0ocU1/hO+/bC7ROXbGtm8wYm9K2qC4rmIEpeNoLq5Nd2j5yHnAYuoVhq8a+Wm0J5ZUk9y5CbKbfeHpU0w==\" "
      "saltValue=\"P8iq/0+4ls3qk2k3jNSwTg==\" spinCount=\"100000\"/>";
  const std::string written =
      "<fileSharing readOnlyRecommended=\"1\" userName=\"M\xC3\xBCller &amp; Co\" algorithmName=\"SHA-512\" "
      "hashValue=\"q5+6Y0ocU1/hO+/bC7ROXbGtm8wYm9K2qC4rmIEpeNoLq5Nd2j5yHnAYuoVhq8a+Wm0J5ZUk9y5CbKbfeHpU0w==\" "
      "saltValue=\"P8iq/0+4ls3qk2k3jNSwTg==\" spinCount=\"100000\"/>";
  TParts parts = OneSheet("<row r='1'><c r='A1'><v>1</v></c></row>");
  // The package helper has no parameter for this element, so it is inserted into the finished
  // workbook part, just before the sheets. The loop takes the parts by reference; a copy would
  // leave the package unchanged.
  for (auto& [name, content] : parts)
    if (name == "xl/workbook.xml") content.insert(content.find("<sheets>"), sharing);
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(parts));
  // With a cell changed after the load, the test covers a workbook that was really worked on, not
  // just one passed through.
  book.GetSheet(0)->SetCellValue(TCellAddress::FromA1(u"B2"), TCellValue::FromNumber(2));  // an edit
  std::vector<uint8_t> saved = SavedXlsx(book);
  // The first round checks the save of the edited workbook, the second the save of what was read
  // back from it. A loss that appears only when reading this program's own output would show in
  // the second.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // The search text begins with the end of an opening tag, so the element must follow that tag
    // directly, with no other element in between.
    const std::string workbook = SavedPart(saved, "xl/workbook.xml");
    // Where the format places it: first in the workbook.
    EXPECT_NE(workbook.find("\">" + written), std::string::npos) << workbook;
    TWorkbook again;
    TXlsxReader::LoadFromBytes(again, saved);
    saved = SavedXlsx(again);
  }
  // A workbook without it gets none.
  TWorkbook plain;
  TXlsxReader::LoadFromBytes(plain, MakeZip(OneSheet("<row r='1'><c r='A1'><v>1</v></c></row>")));
  EXPECT_EQ(SavedPart(SavedXlsx(plain), "xl/workbook.xml").find("fileSharing"), std::string::npos);
}

}  // namespace XlsxKeptSettingsTestFile
