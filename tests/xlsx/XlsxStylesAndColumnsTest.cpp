// A workbook's Normal font, its named cell styles and its column spans survive a load and a save:
// the file's own font 0, every named style with its style format and the cell formats' links to
// them, spans written as spans with their style, and a default width that follows baseColWidth.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.IO.Native.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "XlsxSavedPackage.hpp"
#include "XlsxTestPackage.hpp"

namespace XlsxStylesAndColumnsTestFile {

using namespace Quadrivon;
using namespace XlsxTest;
using QdvTest::U8;

namespace {

// A Normal style in Century Gothic 9, a heading style, a percent style and six cell formats, two of
// them linked to the named styles.
const char* NamedStyles =
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<fonts count=\"2\"><font><sz val=\"9\"/><name val=\"Century Gothic\"/></font>"
    "<font><b/><sz val=\"15\"/><name val=\"Century Gothic\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border/></borders>"
    "<cellStyleXfs count=\"3\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
    "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" applyNumberFormat=\"0\" applyFill=\"0\"/>"
    "<xf numFmtId=\"9\" fontId=\"0\" fillId=\"0\" borderId=\"0\" applyFont=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"4\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
    "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"1\"/>"
    "<xf numFmtId=\"9\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"2\"/>"
    "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"><alignment horizontal=\"center\"/></xf>"
    "</cellXfs>"
    "<cellStyles count=\"3\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
    "<cellStyle name=\"Heading 1\" xfId=\"1\" builtinId=\"16\"/>"
    "<cellStyle name=\"Percent\" xfId=\"2\" builtinId=\"5\"/></cellStyles></styleSheet>";

std::string Sheet(const std::string& AFormat, const std::string& ACols, const std::string& ARows = {}) {
  return std::string(WorksheetOpen) + AFormat + "<cols>" + ACols + "</cols><sheetData>" + ARows +
         "</sheetData></worksheet>";
}

TWorkbook& Load(TWorkbook& ABook, const TParts& AParts, std::vector<std::string>* AMessages = nullptr) {
  TXlsxReader::LoadFromBytes(ABook, MakeZip(AParts), {}, AMessages);
  return ABook;
}

std::string Joined(const std::vector<std::string>& ALines) {
  std::string all;
  for (const std::string& line : ALines) all += line + '\n';
  return all;
}

}  // namespace

TEST(XlsxNamedStyles, NormalFontNamedStylesAndLinksSurviveASave) {
  TWorkbook book;
  Load(book, Book({{"S", Sheet("", "", "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>1</v></c>"
                                       "<c r=\"B1\" s=\"2\"><v>0.5</v></c></row>")}},
                  {}, NamedStyles));
  const TQuadrivonStyleSheet& read = book.StyleSheet();
  EXPECT_EQ(U8(read.NormalFont().Name), "Century Gothic");
  ASSERT_EQ(read.CellStyles().size(), 3u);
  EXPECT_EQ(read.CellXfStyleId(1), 1);
  EXPECT_EQ(read.CellXfStyleId(2), 2);
  EXPECT_EQ(read.CellStyleXfApply(1), safAll & ~safNumberFormat & ~safFill);

  const std::string styles = SavedPart(SavedXlsx(book), "xl/styles.xml");
  // Font 0 is the file's own, not the default font.
  const std::size_t fonts = styles.find("<fonts");
  ASSERT_NE(fonts, std::string::npos);
  EXPECT_LT(styles.find("Century Gothic", fonts), styles.find("</font>", fonts)) << styles;
  EXPECT_NE(styles.find("<cellStyleXfs count=\"3\">"), std::string::npos) << styles;
  EXPECT_NE(styles.find("applyNumberFormat=\"0\" applyFill=\"0\""), std::string::npos) << styles;
  EXPECT_NE(styles.find("<cellStyle name=\"Heading 1\" xfId=\"1\" builtinId=\"16\"/>"), std::string::npos) << styles;
  EXPECT_NE(styles.find("<cellStyle name=\"Percent\" xfId=\"2\" builtinId=\"5\"/>"), std::string::npos);
  EXPECT_EQ(CountIn(styles, " xfId=\"1\""), 2u);  // the named style's entry and the cell format's link

  // Read back once more: nothing is lost on the second round either.
  TWorkbook again;
  TXlsxReader::LoadFromBytes(again, SavedXlsx(book));
  EXPECT_EQ(again.StyleSheet().CellStyles(), read.CellStyles());
  EXPECT_EQ(again.StyleSheet().CellXfStyleId(2), 2);
  EXPECT_EQ(U8(again.StyleSheet().Fonts().front().Name), "Century Gothic");
}

TEST(XlsxNamedStyles, AWorkbookMadeHereKeepsTheDefaultNormalStyle) {
  TWorkbook book;
  const std::string styles = SavedPart(SavedXlsx(book), "xl/styles.xml");
  EXPECT_NE(styles.find("<fonts count=\"1\"><font><sz val=\"11\"/>"), std::string::npos) << styles;
  EXPECT_NE(styles.find("<cellStyleXfs count=\"1\">"), std::string::npos);
  EXPECT_NE(styles.find("<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"),
            std::string::npos);
}

TEST(XlsxColumns, ASpanWithAStyleStaysOneSpanAndStylesItsEmptyCells) {
  TWorkbook book;
  Load(book, Book({{"S", Sheet("<sheetFormatPr baseColWidth=\"10\" defaultRowHeight=\"15\"/>",
                               "<col min=\"2\" max=\"2\" width=\"20\" customWidth=\"1\" bestFit=\"1\"/>"
                               "<col min=\"6\" max=\"16384\" width=\"13\" customWidth=\"1\" style=\"3\"/>"
                               "<col min=\"3\" max=\"4\" style=\"2\"/>")}},
                  {}, NamedStyles));
  const TWorksheet& sheet = *book.GetSheet(0);
  const TRowColSizing& z = sheet.Sizing();
  ASSERT_EQ(z.ColumnFormats().size(), 3u);
  EXPECT_EQ(z.ColumnFormats().back(), (TColumnFormatRun{6, MaxColumns, 3, false}));
  EXPECT_TRUE(z.IsColBestFit(2));
  // Without a width of its own a column keeps the sheet's default, here the one of base width 10.
  EXPECT_EQ(z.ColWidths().count(3), 0u);
  EXPECT_TRUE(z.DefaultWidthFollowsBase());
  EXPECT_DOUBLE_EQ(z.DefaultColWidth(), TRowColSizing::DefaultWidthFromBase(10, z.MaxDigitWidth()));
  // An empty cell shows its column's format.
  EXPECT_EQ(sheet.ResolveFormat(TCellAddress::Create(9000, 40), &book.StyleSheet()).Alignment.Horizontal, haCenter);
  EXPECT_EQ(sheet.ResolveFormat(TCellAddress::Create(5, 40), &book.StyleSheet()).Alignment.Horizontal, haGeneral);

  const std::string saved = SavedPart(SavedXlsx(book), "xl/worksheets/sheet1.xml");
  EXPECT_NE(saved.find("<sheetFormatPr baseColWidth=\"10\" defaultRowHeight=\"15\"/>"), std::string::npos) << saved;
  EXPECT_EQ(CountIn(saved, "<col "), 3u) << saved;
  EXPECT_NE(saved.find("<col min=\"2\" max=\"2\" width=\"20\" customWidth=\"1\" bestFit=\"1\"/>"), std::string::npos);
  EXPECT_NE(saved.find("<col min=\"3\" max=\"4\" style=\"2\"/>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("<col min=\"6\" max=\"16384\" width=\"13\" customWidth=\"1\" style=\"3\"/>"),
            std::string::npos);
}

TEST(XlsxColumns, DefaultWidthFromBaseWidth) {
  EXPECT_DOUBLE_EQ(TRowColSizing::DefaultWidthFromBase(8, 7), 8.43);
  TRowColSizing z;
  z.SetBaseColWidth(10, true);
  EXPECT_EQ(z.ColWidthToPixels(z.DefaultColWidth(), 96), 80);
  z.SetMaxDigitWidth(8);  // another Normal font: the default follows
  EXPECT_EQ(z.ColWidthToPixels(z.DefaultColWidth(), 96), 88);
  z.SetDefaultColWidth(12);  // a width set by hand no longer follows
  z.SetMaxDigitWidth(7);
  EXPECT_DOUBLE_EQ(z.DefaultColWidth(), 12);
}

TEST(XlsxColumns, ColumnFormatRunsFollowInsertedDeletedAndMovedColumns) {
  TRowColSizing z;
  z.SetColumnFormat(6, MaxColumns, 4, false);
  z.SetColumnFormat(10, 12, 5, true);
  ASSERT_EQ(z.ColumnFormats().size(), 3u);
  z.ShiftColumns(8, 2);  // two columns in front of 8: they open a gap in the span
  EXPECT_EQ(z.GetColStyle(7), 4);
  EXPECT_EQ(z.GetColStyle(8), 0);
  EXPECT_EQ(z.GetColStyle(10), 4);
  EXPECT_EQ(z.GetColStyle(12), 5);
  z.ShiftColumns(8, -2);  // and closing them again joins the span
  EXPECT_EQ(z.ColumnFormats().front(), (TColumnFormatRun{6, 9, 4, false}));
  z.MoveColumns(10, 1, 2);  // column 10 moves to 2
  EXPECT_EQ(z.GetColStyle(2), 5);
  EXPECT_TRUE(z.IsColBestFit(2));
  EXPECT_EQ(z.GetColStyle(7), 4);
  EXPECT_EQ(z.GetColStyle(3), 0);
  z.Clear();
  EXPECT_TRUE(z.ColumnFormats().empty());
}

// Bad input is read as far as it makes sense, said, and saved so that the file opens again.
TEST(XlsxColumns, BadSpansAndStylesAreSaidAndSavedSoundly) {
  std::string manyStyles;
  for (int i = 0; i < 3000; ++i) manyStyles += "<cellStyle name=\"Custom " + std::to_string(i % 2000) + "\" xfId=\"0\"/>";
  const std::string styles =
      "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
      "<fonts><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
      "<cellStyleXfs count=\"1\"><xf fontId=\"0\"/></cellStyleXfs>"
      "<cellXfs count=\"2\"><xf fontId=\"0\" xfId=\"0\"/><xf fontId=\"0\" xfId=\"7\"/></cellXfs>"
      "<cellStyles><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/><cellStyle name=\"Lost\" xfId=\"4\"/>" +
      manyStyles + "</cellStyles></styleSheet>";
  std::vector<std::string> messages;
  TWorkbook book;
  Load(book,
       Book({{"S", Sheet("", "<col min=\"5\" max=\"3\" width=\"30\"/><col min=\"1\" max=\"4\" width=\"12\"/>"
                             "<col min=\"3\" max=\"6\" width=\"14\" style=\"99\"/>"
                             "<col min=\"16000\" max=\"20000\" style=\"1\"/>",
                         "<row r=\"1\"><c r=\"A1\" s=\"40\"><v>1</v></c></row>")}},
            {}, styles),
       &messages);
  const std::string said = Joined(messages);
  EXPECT_NE(said.find("1 column spans end before they start"), std::string::npos) << said;
  EXPECT_NE(said.find("1 column spans overlap earlier ones"), std::string::npos) << said;
  EXPECT_NE(said.find("1 column spans name a style the workbook does not have"), std::string::npos) << said;
  EXPECT_NE(said.find("1 column spans reach past column 16384"), std::string::npos) << said;
  EXPECT_NE(said.find("1 named styles point to no style format"), std::string::npos) << said;
  EXPECT_NE(said.find("1000 named styles repeat an earlier name"), std::string::npos) << said;
  EXPECT_NE(said.find("1 cell formats name a style format the part does not have"), std::string::npos) << said;

  const TRowColSizing& z = book.GetSheet(0)->Sizing();
  EXPECT_DOUBLE_EQ(z.GetColWidthChars(2), 12);
  EXPECT_DOUBLE_EQ(z.GetColWidthChars(4), 14);  // the later span wins for the shared columns
  EXPECT_EQ(z.GetColStyle(4), 0);
  EXPECT_EQ(z.GetColStyle(MaxColumns), 1);
  EXPECT_EQ(book.StyleSheet().CellStyles().size(), 2001u);
  EXPECT_EQ(book.StyleSheet().CellXfStyleId(1), 0);

  const std::vector<uint8_t> saved = SavedXlsx(book);
  const std::string sheet = SavedPart(saved, "xl/worksheets/sheet1.xml");
  EXPECT_NE(sheet.find("<col min=\"16000\" max=\"16384\" style=\"1\"/>"), std::string::npos) << sheet;
  EXPECT_EQ(sheet.find("s=\"40\""), std::string::npos);
  const std::string savedStyles = SavedPart(saved, "xl/styles.xml");
  EXPECT_NE(savedStyles.find("<cellStyles count=\"2001\">"), std::string::npos);
  EXPECT_EQ(savedStyles.find("xfId=\"7\""), std::string::npos);
  std::vector<std::string> again;
  TWorkbook reread;
  TXlsxReader::LoadFromBytes(reread, saved, {}, &again);
  EXPECT_TRUE(again.empty()) << Joined(again);
}

// XLSX to the native format and back, and to XLSX once more: the column spans with their styles and
// best-fit marks, the named styles with their style formats and the cell formats' links to them.
TEST(XlsxNamedStyles, ColumnFormatsAndNamedStylesSurviveTheNativeFormat) {
  TWorkbook book;
  Load(book, Book({{"S", Sheet("",
                               "<col min=\"3\" max=\"4\" style=\"2\"/>"
                               "<col min=\"6\" max=\"16384\" width=\"13\" customWidth=\"1\" style=\"1\" "
                               "bestFit=\"1\"/>",
                               "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>1</v></c><c r=\"C1\" s=\"3\"><v>2</v></c></row>")}},
                  {}, NamedStyles));
  const TQuadrivonStyleSheet& read = book.StyleSheet();
  const std::vector<TColumnFormatRun> runs = book.GetSheet(0)->Sizing().ColumnFormats();
  ASSERT_EQ(runs.size(), 2u);

  std::stringstream qdv;
  TQdvIO::SaveToStream(book, qdv);
  TWorkbook native;
  std::vector<std::string> messages;
  TQdvIO::LoadFromStream(native, qdv, &messages);
  EXPECT_TRUE(messages.empty()) << Joined(messages);
  const TQuadrivonStyleSheet& styles = native.StyleSheet();
  EXPECT_EQ(native.GetSheet(0)->Sizing().ColumnFormats(), runs);
  EXPECT_EQ(styles.CellStyles(), read.CellStyles());
  EXPECT_EQ(styles.CellStyleXfs(), read.CellStyleXfs());
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(styles.CellStyleXfApply(i), read.CellStyleXfApply(i)) << i;
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(styles.CellXfStyleId(i), read.CellXfStyleId(i)) << i;
  EXPECT_EQ(U8(styles.NormalFont().Name), "Century Gothic");
  // An empty cell of column C shows the percent format after the round trip too.
  EXPECT_EQ(native.GetSheet(0)->GetCellAt(3, 9).StyleIndex, 2);

  const std::vector<uint8_t> saved = SavedXlsx(native);
  const std::string sheet = SavedPart(saved, "xl/worksheets/sheet1.xml");
  EXPECT_EQ(CountIn(sheet, "<col "), 2u) << sheet;
  EXPECT_NE(sheet.find("max=\"16384\""), std::string::npos) << sheet;
  const std::string savedStyles = SavedPart(saved, "xl/styles.xml");
  EXPECT_NE(savedStyles.find("<cellStyle name=\"Heading 1\" xfId=\"1\" builtinId=\"16\"/>"), std::string::npos)
      << savedStyles;
  TWorkbook again;
  TXlsxReader::LoadFromBytes(again, saved);
  EXPECT_EQ(again.GetSheet(0)->Sizing().ColumnFormats(), runs);
  EXPECT_EQ(again.StyleSheet().CellStyles(), read.CellStyles());
  EXPECT_EQ(again.StyleSheet().CellXfStyleId(2), 2);
}

}  // namespace XlsxStylesAndColumnsTestFile
