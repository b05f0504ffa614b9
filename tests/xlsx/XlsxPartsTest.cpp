/*
 * Feeds small hand-written XML parts to the readers of shared strings, styles and sheet parts and
 * checks the model that comes out. The string and style tests hand their XML straight to one
 * reader, the header and footer test calls the splitting function alone, and the last test packs a
 * whole workbook, because tables are reached through a relationship between parts. Much of the
 * input leaves out attributes, refers to entries that do not exist or holds unusable values, which
 * pins down the fallbacks.
 */
#include <gtest/gtest.h>

#include "QdvTest.hpp"
#include "Quadrivon.IO.Xlsx.SharedStrings.hpp"
#include "Quadrivon.IO.Xlsx.SheetParts.hpp"
#include "Quadrivon.IO.Xlsx.Styles.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Worksheet.hpp"
#include "XlsxTestPackage.hpp"

namespace XlsxPartsTestFile {

using namespace Quadrivon;
using QdvTest::U8;

namespace {

// A view without a copy: the text must outlive every use of the span.
std::span<const uint8_t> Bytes(std::string_view AText) {
  return {reinterpret_cast<const uint8_t*>(AText.data()), AText.size()};
}

// Takes only the si elements and supplies the root around them, so an item's place in the argument
// is its index in the table.
TSharedStringTable ReadTable(std::string_view AItems) {
  TSharedStringTable table;
  const std::string xml =
      "<sst xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'>" + std::string(AItems) + "</sst>";
  table.LoadFromXml(Bytes(xml));
  return table;
}

}  // namespace

// The numbers expected are the indexes returned. Add appends even when the text is there already,
// while FindOrAdd gives the first plain entry with exactly that text, upper and lower case being
// different.
TEST(XlsxSharedStrings, AddFindAndRichEntries) {
  TSharedStringTable t;
  EXPECT_EQ(t.Add(u"Total"), 0);
  EXPECT_EQ(t.Add(u"Total"), 1);
  EXPECT_EQ(t.FindOrAdd(u"Total"), 0);
  EXPECT_EQ(t.FindOrAdd(u"TOTAL"), 2);
  TRichStringRun run;
  run.Text = std::u16string(1, u'x');
  EXPECT_EQ(t.AddRich({run}, u"x"), 3);
  // The rich entry at 3 has the same text but does not count as a match, since returning it would
  // give a plain cell its formatting.
  EXPECT_EQ(t.FindOrAdd(u"x"), 4);
  EXPECT_EQ(t.Add(u"x"), 5);
  // The later duplicate at 5 must not displace the first plain entry at 4.
  EXPECT_EQ(t.FindOrAdd(u"x"), 4);
  EXPECT_THROW(t.GetItem(-1), std::out_of_range);
  // Six entries are present, so 5 is the last valid index and 6 the first beyond it.
  EXPECT_THROW(t.GetItem(6), std::out_of_range);
}

TEST(XlsxSharedStrings, ItemsKeepFileOrderWhateverTheirForm) {
  const TSharedStringTable t = ReadTable(
      "<si><t xml:space='preserve'> a_x0041_ </t></si>"
      "<si><r><t>run</t></r></si>"
      "<si><r><rPr><b/></rPr><t>bold</t></r></si>"
      "<si><r><t>a</t></r><r><t></t></r><r><t>b</t></r></si>"
      "<si><r><t>kept</t></r><t>plain</t></si>"
      "<si/>"
      "<x:si xmlns:x='x'><x:t>prefixed</x:t></x:si>"
      "<si><t><![CDATA[<cdata>]]></t><rPh><t>phonetic</t></rPh></si>");
  // Every si takes a slot, the empty one too; dropping one would shift the indexes by which cells
  // find their strings.
  ASSERT_EQ(t.Count(), 8);
  // _x0041_ is the escaped form of the character with hexadecimal code 41, the letter A. The
  // blanks at both ends survive.
  EXPECT_EQ(U8(t.GetItem(0).Text), " aA ");
  // A single run without properties carries no formatting and is read as plain text.
  EXPECT_FALSE(t.GetItem(1).IsRich);
  EXPECT_EQ(U8(t.GetItem(1).Text), "run");
  const TSharedStringItem bold = t.GetItem(2);
  ASSERT_TRUE(bold.IsRich);
  // The Has flags tell which properties the run states itself; the others are not to be taken from
  // Font.
  EXPECT_TRUE(bold.Runs[0].HasFont && bold.Runs[0].HasBold && bold.Runs[0].Font.Bold);
  EXPECT_FALSE(bold.Runs[0].HasSize || bold.Runs[0].HasColor || bold.Runs[0].HasName);
  // The file has three runs; the one with empty text is dropped.
  EXPECT_EQ(t.GetItem(3).Runs.size(), 2u);
  EXPECT_EQ(U8(t.GetItem(3).Text), "ab");
  // Where an item has both runs and a text of its own, the text wins and "kept" disappears.
  EXPECT_EQ(U8(t.GetItem(4).Text), "plain");
  EXPECT_EQ(U8(t.GetItem(5).Text), "");
  EXPECT_EQ(U8(t.GetItem(6).Text), "prefixed");
  // The phonetic text is not part of the string.
  EXPECT_EQ(U8(t.GetItem(7).Text), "<cdata>");
}

TEST(XlsxStyles, FontsFillsBordersAndFormats) {
  // Some references are meant to miss: there is one font but an xf asks for fontId 5, and format
  // 164 is never defined. Format 0, otherwise built in, gets a definition of its own.
  const std::string xml =
      "<styleSheet xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'>"
      "<numFmts><numFmt numFmtId='0' formatCode='0.0'/><numFmt numFmtId='165' formatCode='yyyy'/></numFmts>"
      "<fonts><font><b/><i val='0'/><u val='double'/><sz val='9'/><color indexed='10'/><name val='Arial'/>"
      "<vertAlign val='superscript'/></font></fonts>"
      "<fills><fill><patternFill patternType='lightTrellis'/></fill>"
      "<fill><patternFill patternType='solid'/></fill>"
      "<fill><patternFill patternType='solid'><fgColor theme='4' tint='-0.25'/></patternFill></fill>"
      "<fill><gradientFill degree='45'><stop position='0'><color theme='0'/></stop>"
      "<stop position='1'><color rgb='80FF0000'/></stop></gradientFill></fill></fills>"
      "<borders><border><left style='thin'><color rgb='FF00FF00'/></left><right style='mediumDashed'>"
      "<color auto='1'/></right><diagonal style='thin'/></border></borders>"
      "<cellXfs><xf/><xf numFmtId='0' applyNumberFormat='1' fontId='5' fillId='2' borderId='0'/>"
      "<xf numFmtId='164'/><xf numFmtId='165' fontId='0'><alignment horizontal='fill' vertical='center' "
      "wrapText='true' textRotation='255' readingOrder='2'/></xf></cellXfs></styleSheet>";
  TQuadrivonStyleSheet sheet;
  TQuadrivonTheme theme;
  TXlsxStylesReader(sheet, theme).LoadFromBytes(Bytes(xml));
  ASSERT_EQ(sheet.Fonts().size(), 1u);
  const TCellFontInfo& font = sheet.Fonts()[0];
  EXPECT_TRUE(font.Bold);
  // The element is present, but val='0' switches it off.
  EXPECT_FALSE(font.Italic);
  EXPECT_EQ(font.Underline, usDouble);
  EXPECT_EQ(font.Size, 9.0f);
  EXPECT_EQ(font.Color.ARGB, 0xFFFF0000u);  // palette entry 10 is red
  EXPECT_EQ(font.Script, spSuperscript);
  ASSERT_EQ(sheet.Fills().size(), 4u);
  EXPECT_EQ(sheet.Fills()[0].PatternType, 17);  // light trellis
  // A solid fill that names no colour comes out as no fill.
  EXPECT_EQ(sheet.Fills()[1].PatternType, 0);
  EXPECT_EQ(sheet.Fills()[2].PatternType, 1);
  EXPECT_EQ(sheet.Fills()[2].ForegroundColor, TColorRef::FromTheme(4, -0.25));
  // -1 marks a gradient. Its first stop becomes the foreground colour and its last the background.
  EXPECT_EQ(sheet.Fills()[3].PatternType, -1);
  EXPECT_EQ(sheet.Fills()[3].GradientAngle, 45);
  EXPECT_EQ(sheet.Fills()[3].ForegroundColor, TColorRef::FromTheme(0, 0));
  // The file says 80FF0000; the alpha is replaced by FF, so the colour is opaque.
  EXPECT_EQ(sheet.Fills()[3].BackgroundColor.ARGB, 0xFFFF0000u);
  const TCellBorderInfo& border = sheet.Borders()[0];
  EXPECT_EQ(border.Left.Style, blsThin);
  EXPECT_EQ(border.Left.Color.ARGB, 0xFF00FF00u);
  EXPECT_EQ(border.Right.Style, blsMediumDashed);
  // The diagonal has a style but no direction in the file, and both directions are then drawn.
  EXPECT_TRUE(border.DiagonalUp && border.DiagonalDown);
  ASSERT_EQ(sheet.CellXfs().size(), 4u);
  // This xf names no format at all and stays General, although format 0 has been redefined. The
  // next one names 0 and gets "0.0".
  EXPECT_EQ(U8(sheet.CellXfs()[0].NumberFormat), "General");
  EXPECT_EQ(U8(sheet.CellXfs()[1].NumberFormat), "0.0");
  // A font index past the end falls back to the default font instead of failing.
  EXPECT_EQ(sheet.CellXfs()[1].Font, TCellFontInfo::Default());
  EXPECT_EQ(sheet.CellXfs()[1].Fill.PatternType, 1);
  EXPECT_EQ(U8(sheet.CellXfs()[2].NumberFormat), "General");
  const TCellFormat& aligned = sheet.CellXfs()[3];
  EXPECT_EQ(U8(aligned.NumberFormat), "yyyy");
  EXPECT_EQ(aligned.Alignment.Horizontal, haFill);
  EXPECT_EQ(aligned.Alignment.Vertical, vaCenter);
  EXPECT_TRUE(aligned.Alignment.WrapText);
  EXPECT_EQ(aligned.Alignment.TextRotation, 255);
  EXPECT_EQ(aligned.Alignment.ReadingOrder, roRTL);
}

// Only &L, &C and &R split the text, and they may come in any order. Other codes such as &P or &D
// stay in their section unchanged.
TEST(XlsxSheetParts, HeaderFooterSections) {
  struct TCase {
    const char16_t* Text;
    const char* Left;
    const char* Center;
    const char* Right;
  } cases[] = {
      {u"&LLeft&CMiddle&RRight", "Left", "Middle", "Right"},
      {u"Page &P", "", "Page &P", ""},
      {u"&CMid&RRight", "", "Mid", "Right"},
      {u"&LOnly&RRight", "Only", "", "Right"},
      // Text before the first code is the centre's; "&&" is an ampersand and a font name is
      // read whole, neither a section code.
      {u"&A&RPage &P", "", "&A", "Page &P"},
      {u"&CA&LB", "B", "A", ""},
      {u"Tom &&Logan&RR", "", "Tom &&Logan", "R"},
      {u"&\"Arial,Bold\"Title&R&D", "", "&\"Arial,Bold\"Title", "&D"},
      {u"", "", "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Text));
    const THeaderFooterSection s = SplitHeaderFooter(c.Text);
    EXPECT_EQ(U8(s.Left), c.Left);
    EXPECT_EQ(U8(s.Center), c.Center);
    EXPECT_EQ(U8(s.Right), c.Right);
  }
}

TEST(XlsxSheetParts, ValidationsPageSetupAndTables) {
  using namespace XlsxTest;
  // One sheet carries all the parts. The rules differ in which attributes they leave out, the
  // right margin is not a number, and two of the three row breaks have ids that cannot be used.
  const std::string sheet =
      std::string(WorksheetOpen) +
      "<sheetData><row r='1'><c r='A1' t='inlineStr'><is><t>Head</t></is></c></row></sheetData>"
      "<dataValidations><dataValidation type='list' sqref='C5 D1:D2'><formula1>\"a,b\"</formula1></dataValidation>"
      "<dataValidation type='time' allowBlank='1' sqref='C5'><formula1>0.375</formula1></dataValidation>"
      "<dataValidation type='whole' operator='greaterThan' "
      "showErrorMessage='0' sqref='C5'><formula1>3</formula1></dataValidation></dataValidations>"
      "<pageMargins left='1' right='x'/><pageSetup paperSize='99' paperWidth='14400' orientation='landscape' "
      "fitToHeight='0' pageOrder='overThenDown' cellComments='atEnd' errors='NA'/>"
      "<printOptions gridLines='true'/><headerFooter><oddHeader>&amp;LLeft&amp;CMid</oddHeader></headerFooter>"
      "<rowBreaks><brk id='10'/><brk id='0'/><brk id='2147483647'/></rowBreaks>"
      // A rule whose list lies on another sheet, in the extension form.
      "<extLst><ext uri='{CCE6A557-97BC-4b89-ADB6-D9C93CAAB3DF}' "
      "xmlns:x14='http://schemas.microsoft.com/office/spreadsheetml/2009/9/main'><x14:dataValidations "
      "xmlns:xm='http://schemas.microsoft.com/office/excel/2006/main' count='1'><x14:dataValidation type='list' "
      "allowBlank='1'><x14:formula1><xm:f>Lists!$A$1:$A$4</xm:f></x14:formula1><xm:sqref>E1:E9</xm:sqref>"
      "</x14:dataValidation></x14:dataValidations></ext></extLst></worksheet>";
  TParts parts = Book({{"S", sheet}});
  // The target is relative to the folder of the sheet, so ../tables/table1.xml leads to
  // xl/tables/table1.xml, the name under which the table is added next.
  parts.push_back({"xl/worksheets/_rels/sheet1.xml.rels",
                   "<Relationships><Relationship Id='r1' Type='http://x/relationships/table' "
                   "Target='../tables/table1.xml'/></Relationships>"});
  parts.push_back({"xl/tables/table1.xml",
                   "<table name='T1' ref='A1:C10' totalsRowCount='1'><autoFilter/>"
                   "<tableColumns><tableColumn name='x'/><tableColumn/></tableColumns>"
                   "<tableStyleInfo name='TableStyleMedium2' showRowStripes='1'/></table>"});
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(parts));
  const TWorksheet& s = *book.GetSheet(0);
  // Three rules come from the sheet's own list and one from the extension, which follows them at
  // index 3.
  ASSERT_EQ(s.Validations().Count(), 4);
  EXPECT_EQ(s.Validations().GetRule(0).Ranges.size(), 2u);
  EXPECT_EQ(U8(s.Validations().GetRule(0).Formula1), "\"a,b\"");
  // A missing showErrorMessage counts as on, whereas a missing allowBlank counts as off.
  EXPECT_TRUE(s.Validations().GetRule(0).ShowErrorMessage);
  EXPECT_FALSE(s.Validations().GetRule(0).AllowBlank);  // absent: off
  EXPECT_EQ(s.Validations().GetRule(1).ValidationType, dvtTime);
  EXPECT_TRUE(s.Validations().GetRule(1).AllowBlank);
  EXPECT_EQ(U8(s.Validations().GetRule(1).Formula1), "0.375");
  EXPECT_FALSE(s.Validations().GetRule(2).ShowErrorMessage);
  EXPECT_EQ(s.Validations().GetRule(2).Operator_, dvoGreaterThan);
  const TDataValidationRule& ext = s.Validations().GetRule(3);
  EXPECT_EQ(ext.ValidationType, dvtList);
  EXPECT_EQ(U8(ext.Formula1), "Lists!$A$1:$A$4");
  ASSERT_EQ(ext.Ranges.size(), 1u);
  // Columns come before rows in the arguments: column 5, rows 1 to 9, is E1:E9.
  EXPECT_EQ(ext.Ranges[0], TCellRange::Create(5, 1, 5, 9));
  const TPageSetup& page = s.PageSetup();
  EXPECT_EQ(page.MarginLeft(), 1);
  // The margin 'x' cannot be read, so the default of 0.7 inches remains.
  EXPECT_EQ(page.MarginRight(), 0.7);
  EXPECT_EQ(page.PaperSize(), psCustom);
  // A bare number is in twentieths of a point, 1440 to the inch: 14400 / 1440 = 10.
  EXPECT_EQ(page.PaperWidthInches(), 10);
  EXPECT_EQ(page.Orientation(), poLandscape);
  EXPECT_FALSE(page.FitToPage());  // fit sizes alone, without the sheet's flag, leave the scale
  EXPECT_EQ(page.FitToHeight(), 0);
  EXPECT_EQ(page.PageOrder(), poOverThenDown);
  EXPECT_EQ(page.CommentsMode(), pcmAtEnd);
  EXPECT_EQ(page.ErrorsMode(), pemNA);
  EXPECT_TRUE(page.PrintGridlines());
  EXPECT_EQ(U8(page.Header().Left), "Left");
  // The file names the row before the break, the model the first row after it, so 10 becomes 11.
  // Id 0 has no row before it, and adding one to 2147483647 would overflow; both are dropped.
  EXPECT_EQ(page.RowBreaks(), std::vector<int32_t>{11});
  ASSERT_EQ(s.Tables().Count(), 1);
  const TSheetTable& table = *s.Tables().GetItem(0);
  EXPECT_TRUE(table.HasTotalsRow());
  EXPECT_EQ(U8(table.StyleName()), "TableStyleMedium2");
  EXPECT_EQ(U8(table.ColumnNames()[0]), "Head");  // refreshed from the header cells
  // The autoFilter element has no range, so it is derived from the table's A1:C10 less the totals
  // row, which gives A1:C9.
  EXPECT_EQ(table.Filter().Range(), TCellRange::Create(1, 1, 3, 9));
}

}  // namespace XlsxPartsTestFile
