/*
 * Loads small XLSX packages built in memory and checks the workbook that results or the exception
 * that stops the load. XML fragments are wrapped into parts, MakeZip turns the parts into bytes,
 * and TXlsxReader fills a fresh TWorkbook that the test then queries. Three of the bad-input tests
 * run their cases through the Loaders table, so that loading from bytes and from a file must give
 * the same refusal. Damage inside the ZIP structure is made by patching the finished bytes, and
 * the last two tests work on the archive classes directly, without a workbook.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "QdvTest.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xml.hpp"
#include "XlsxTestPackage.hpp"

namespace XlsxReaderTestFile {

using namespace Quadrivon;
using namespace XlsxTest;
using QdvTest::U16;
using QdvTest::U8;

namespace {

// String 0 is plain and string 1 has two runs. The first run states nothing but bold, which leaves
// size, colour and font name to the cell, and the second has no properties at all.
const char* Sst =
    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<si><t>plain</t></si>"
    "<si><r><rPr><b/></rPr><t>bold</t></r><r><t> tail</t></r></si>"
    "</sst>";

// Style 1 uses the red 14 point Arial font. There are just two cell styles, so any index from 2 up
// is out of range.
const char* Styles =
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<fonts><font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
    "<font><sz val=\"14\"/><color rgb=\"FFFF0000\"/><name val=\"Arial\"/></font></fonts>"
    "<cellXfs><xf fontId=\"0\"/><xf fontId=\"1\"/></cellXfs></styleSheet>";

TWorkbook& Load(TWorkbook& ABook, const TParts& AParts) {
  TXlsxReader::LoadFromBytes(ABook, MakeZip(AParts));
  return ABook;
}

std::string Text(const TCellValue& AValue) { return U8(AValue.ToDisplayString()); }

// A package from memory and the same package from a file take different paths through the
// archive; bad input must be refused alike on both.
using TLoad = void (*)(TWorkbook&, const std::vector<uint8_t>&, const TXlsxArchiveLimits&);
void LoadBytes(TWorkbook& ABook, const std::vector<uint8_t>& ABytes, const TXlsxArchiveLimits& ALimits) {
  TXlsxReader::LoadFromBytes(ABook, ABytes, ALimits);
}
void LoadFile(TWorkbook& ABook, const std::vector<uint8_t>& ABytes, const TXlsxArchiveLimits& ALimits) {
  // The process id keeps test processes running side by side from overwriting each other's file.
  // Within one process the same name is used again for each load, and opening it for writing
  // empties it.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("qdv-xlsx-reader-" + std::to_string(::getpid()) + ".xlsx");
  {
    // The stream lives in its own block so that it is flushed and closed before the reader opens
    // the file.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(ABytes.data()), static_cast<std::streamsize>(ABytes.size()));
  }
  // Removal sits in a destructor because many of these loads are meant to throw, and the file must
  // go then as well.
  struct TRemove {
    std::filesystem::path Path;
    ~TRemove() { std::filesystem::remove(Path); }
  } remove{path};
  TXlsxReader::LoadFromFile(ABook, path.string(), ALimits);
}
const std::pair<const char*, TLoad> Loaders[] = {{"bytes", LoadBytes}, {"file", LoadFile}};

}  // namespace

// One row per way a cell may be written; what each reads as.
TEST(XlsxReaderCells, EveryCellTypeReadsAsWhatItIs) {
  // Dates read as serial day numbers: 2024-01-15 is 45306, and noon adds 0.5. SEQUENCE(3) in an
  // ordinary cell gets the @ of a single-value formula, while the same text stored as an array
  // formula does not. The index [0] is dropped from a reference, so [0]Sheet1!A1 becomes
  // Sheet1!A1, but [1] and [2] stay.
  struct TCase {
    const char* Xml;
    TCellValueKind Kind;
    // For a formula this is its text with the leading equals sign, for other kinds the display
    // text.
    const char* Shown;   // value (or formula) as text
    const char* Cached;  // cached result as text; nullptr for none
  } cases[] = {
      {"<c r='A1'><v>12.5</v></c>", cvkNumber, "12.5", nullptr},
      {"<c r='A1' t='n'><v>-3E2</v></c>", cvkNumber, "-300", nullptr},
      {"<c r='A1' t='s'><v>0</v></c>", cvkText, "plain", nullptr},
      {"<c r='A1' t='b'><v>1</v></c>", cvkBoolean, "TRUE", nullptr},
      {"<c r='A1' t='b'><v>true</v></c>", cvkBoolean, "FALSE", nullptr},
      {"<c r='A1' t='e'><v>#DIV/0!</v></c>", cvkError, "#DIV/0!", nullptr},
      {"<c r='A1' t='e'><v>#N/A</v></c>", cvkError, "#N/A", nullptr},
      {"<c r='A1' t='e'><v>#CALC!</v></c>", cvkError, "#CALC!", nullptr},  // each newer error is its own
      {"<c r='A1' t='e'><v>#FIELD!</v></c>", cvkError, "#FIELD!", nullptr},
      {"<c r='A1' t='str'><v>words</v></c>", cvkText, "words", nullptr},
      {"<c r='A1' t='d'><v>2024-01-15</v></c>", cvkNumber, "45306", nullptr},
      {"<c r='A1' t='d'><v>2024-01-15T12:00:00</v></c>", cvkNumber, "45306.5", nullptr},
      {"<c r='A1' t='inlineStr'><is><t>inline</t></is></c>", cvkText, "inline", nullptr},
      {"<c r='A1' t='inlineStr'><is><r><t>a</t></r><r><t>b</t></r></is></c>", cvkText, "ab", nullptr},
      {"<c r='A1' t='str'><v>a_x000D_b</v></c>", cvkText, "a\rb", nullptr},
      // A Windows line break, escaped or as a character reference, stays as given.
      {"<c r='A1' t='str'><v>a_x000D_&#10;b&#13;&#10;c</v></c>", cvkText, "a\r\nb\r\nc", nullptr},
      {"<c r='A1' t='inlineStr'><is><t>a&#13;&#10;b</t></is></c>", cvkText, "a\r\nb", nullptr},
      // A shared-string cell without a usable index is empty, not the first string.
      {"<c r='A1' t='s'><v/></c>", cvkEmpty, "", nullptr},
      {"<c r='A1' t='s'><v></v></c>", cvkEmpty, "", nullptr},
      {"<c r='A1' t='s'><v>x1</v></c>", cvkEmpty, "", nullptr},
      {"<c r='A1' t='s'><v>-1</v></c>", cvkEmpty, "", nullptr},
      {"<c r='A1' t='s'><v>99999999999</v></c>", cvkEmpty, "", nullptr},
      {"<c r='A1'><f>1+1</f><v>2</v></c>", cvkFormula, "=1+1", "2"},
      {"<c r='A1' t='str'><f>\"a\"&amp;\"b\"</f><v>ab</v></c>", cvkFormula, "=\"a\"&\"b\"", "ab"},
      {"<c r='A1' t='e'><f>1/0</f><v>#DIV/0!</v></c>", cvkFormula, "=1/0", "#DIV/0!"},
      {"<c r='A1' t='b'><f>TRUE()</f><v>1</v></c>", cvkFormula, "=TRUE()", "TRUE"},
      {"<c r='A1'><f>1+1</f></c>", cvkFormula, "=1+1", nullptr},
      // Links into other workbooks keep their index; "[0]" is this workbook.
      {"<c r='A1'><f>[1]Sheet1!A1</f></c>", cvkFormula, "=[1]Sheet1!A1", nullptr},
      {"<c r='A1'><f>SUM('[2]My Sheet'!A1,([1]X!B2))</f></c>", cvkFormula, "=SUM('[2]My Sheet'!A1,([1]X!B2))", nullptr},
      {"<c r='A1'><f>[0]Sheet1!A1+'[0]My Sheet'!B2</f></c>", cvkFormula, "=Sheet1!A1+'My Sheet'!B2", nullptr},
      {"<c r='A1'><f>SEQUENCE(3)</f></c>", cvkFormula, "=@SEQUENCE(3)", nullptr},
      // A mark the package has no metadata part for is no dynamic-array mark.
      {"<c r='A1'><f cm='1'>SEQUENCE(3)</f></c>", cvkFormula, "=@SEQUENCE(3)", nullptr},
      {"<c r='A1'><f t='array' ref='A1:A3'>SEQUENCE(3)</f></c>", cvkFormula, "=SEQUENCE(3)", nullptr},
      {"<c r='A1'><v></v></c>", cvkEmpty, "", nullptr},
  };
  for (const TCase& c : cases) {
    TWorkbook book;
    // The shared strings are passed in every case, so an empty result for an index such as x1 or
    // -1 comes from the index and not from a missing table.
    Load(book, OneSheet(std::string("<row r='1'>") + c.Xml + "</row>", Sst));
    const TCell cell = book.GetSheet(0)->GetCellAt(1, 1);
    SCOPED_TRACE(c.Xml);
    EXPECT_EQ(cell.Value.Kind, c.Kind);
    EXPECT_EQ(c.Kind == cvkFormula ? U8(cell.Value.Formula) : Text(cell.Value), c.Shown);
    // A formula stored without a value must be told apart from one whose result is known, and
    // plain values carry no cached result.
    EXPECT_EQ(cell.HasCachedValue, c.Cached != nullptr);
    if (c.Cached) {
      EXPECT_EQ(Text(cell.CachedValue), c.Cached);
    }
  }
}

TEST(XlsxReaderCells, PrefixedElementsAndRefsOutsideTheSheet) {
  TWorkbook book;
  // Every element has a prefix and must be recognised all the same. The cell after B2 has no
  // reference and lands in C2; the second row has no number and becomes row 3. Its three cells
  // name row 0, the column after the last one, XFD, and a row past 1048576.
  Load(book, Book({{"S",
                    "<x:worksheet xmlns:x='http://schemas.openxmlformats.org/spreadsheetml/2006/main'>"
                    "<x:sheetData><x:row r='2'><x:c r='B2'><x:v>7</x:v></x:c><x:c><x:v>8</x:v></x:c></x:row>"
                    "<x:row><x:c r='A0'><x:v>1</x:v></x:c><x:c r='XFE3'><x:v>1</x:v></x:c>"
                    "<x:c r='A99999999'><x:v>1</x:v></x:c></x:row></x:sheetData></x:worksheet>"}}));
  const TWorksheet& sheet = *book.GetSheet(0);
  EXPECT_EQ(sheet.GetCellAt(2, 2).Value.Number, 7);
  EXPECT_EQ(sheet.GetCellAt(3, 2).Value.Number, 8);  // no reference: the next column
  // Just B2 and C2 exist: references outside the sheet are dropped, not moved to the nearest valid
  // cell.
  EXPECT_EQ(sheet.CellCount(), 2);
}

TEST(XlsxReaderCells, SharedFormulasAndMissingMasters) {
  TWorkbook book;
  // The master in B2 covers B2:C3. Cell C3 refers to it by index 0 and has no text of its own,
  // while D3 names index 7, which no cell defines.
  Load(book, OneSheet("<row r='2'><c r='B2'><f t='shared' si='0' ref='B2:C3'>A1*2</f><v>1</v></c></row>"
                      "<row r='3'><c r='C3'><f t='shared' si='0'/><v>4</v></c>"
                      "<c r='D3'><f t='shared' si='7'/><v>5</v></c></row>"));
  const TWorksheet& sheet = *book.GetSheet(0);
  EXPECT_EQ(U8(sheet.GetCellAt(2, 2).Value.Formula), "=A1*2");
  // C3 lies one column right and one row down from the master, so its relative A1 moves to B2.
  EXPECT_EQ(U8(sheet.GetCellAt(3, 3).Value.Formula), "=B2*2");
  // Without its master the member keeps the value the file stored.
  EXPECT_EQ(sheet.GetCellAt(4, 3).Value.Kind, cvkNumber);
  EXPECT_EQ(sheet.GetCellAt(4, 3).Value.Number, 5);
}

TEST(XlsxReaderCells, RichSharedStringTakesTheCellFontForWhatItLeavesOut) {
  TWorkbook book;
  Load(book,
       OneSheet("<row r='1'><c r='A1' t='s' s='1'><v>1</v></c><c r='B1' t='s' s='9'><v>5</v></c></row>", Sst, Styles));
  const TCell cell = book.GetSheet(0)->GetCellAt(1, 1);
  EXPECT_EQ(U8(cell.Value.Text), "bold tail");
  // The runs are indexed below, so a wrong count has to end the test here.
  ASSERT_EQ(cell.RichText.size(), 2u);
  // Bold is the run's own; size 14, red and Arial come from the font of style 1, which the cell
  // uses.
  EXPECT_TRUE(cell.RichText[0].Font.Bold);
  EXPECT_EQ(cell.RichText[0].Font.Size, 14.0f);
  EXPECT_EQ(cell.RichText[0].Font.Color.ARGB, 0xFFFF0000u);
  EXPECT_EQ(U8(cell.RichText[0].Font.Name), "Arial");
  // An index past the table leaves no value; a style the sheet lacks reads as style 0.
  const TCell other = book.GetSheet(0)->GetCellAt(2, 1);
  EXPECT_EQ(other.Value.Kind, cvkEmpty);
  EXPECT_EQ(other.StyleIndex, 0);
}

TEST(XlsxReaderPackage, SheetsStatesTargetsAndActiveTab) {
  TParts parts =
      Book({{"One", "<worksheet><sheetData/></worksheet>"},
            {"Two", "<worksheet><sheetViews><sheetView tabSelected='1'/></sheetViews><sheetData/></worksheet>"},
            {"Three", "<worksheet><sheetData><row><c r='A1'><v>3</v></c></row></sheetData></worksheet>"}},
           {}, {}, "<bookViews><workbookView activeTab='7'/></bookViews>");
  // Second sheet very hidden, third addressed from the root with backslashes, part names in odd case.
  for (auto& [name, content] : parts) {
    // Only the part's name changes here, not what refers to it, so it is found only if the lookup
    // ignores case. The content is edited first, and the 10 is the length of the text being
    // replaced.
    if (name == "xl/workbook.xml") {
      content.replace(content.find("name=\"Two\""), 10, "name=\"Two\" state=\"veryHidden\"");
      name = "XL/Workbook.xml";
    }
    if (name == "xl/_rels/workbook.xml.rels")
      content.replace(content.find("worksheets/sheet3.xml"), 21, "\\xl\\worksheets\\sheet3.xml");
  }
  TWorkbook book;
  Load(book, parts);
  ASSERT_EQ(book.SheetCount(), 3);
  EXPECT_EQ(U8(book.GetSheet(1)->Name()), "Two");
  EXPECT_EQ(book.GetSheet(1)->Visibility(), svVeryHidden);
  EXPECT_EQ(book.GetSheet(2)->GetCellAt(1, 1).Value.Number, 3);
  // activeTab out of range: the last tab-selected sheet, which is hidden, so the first visible.
  EXPECT_EQ(book.ActiveSheetIndex(), 0);
  // Filling the workbook from a file must not count as an edit.
  EXPECT_FALSE(book.Modified());
}

TEST(XlsxReaderPackage, DefinedNamesAndEveryPrintArea) {
  // Both print areas have the same name and differ by localSheetId, the zero-based index of the
  // sheet they belong to. Keeping one entry per name would lose one of them.
  const char* names =
      "<definedNames><definedName name='_xlnm.Print_Area' localSheetId='0'>A!$B$2:$C$3</definedName>"
      "<definedName name='_xlnm.Print_Area' localSheetId='1'>B!$A$1:$D$4</definedName>"
      "<definedName name='Rate'> 0.5 </definedName></definedNames>";
  TWorkbook book;
  Load(book, Book({{"A", "<worksheet><sheetData/></worksheet>"}, {"B", "<worksheet><sheetData/></worksheet>"}}, {}, {},
                  names));
  EXPECT_EQ(book.GetSheet(0)->PageSetup().PrintArea(), TCellRange::Create(2, 2, 3, 3));
  EXPECT_EQ(book.GetSheet(1)->PageSetup().PrintArea(), TCellRange::Create(1, 1, 4, 4));
  std::u16string formula;
  // Names are found regardless of case. The stored text loses its surrounding blanks and gains the
  // equals sign, so " 0.5 " becomes =0.5.
  ASSERT_TRUE(book.FindNamedFormula(u"rate", formula));
  EXPECT_EQ(U8(formula), "=0.5");
}

TEST(XlsxReaderPackage, ThemeColoursAndFonts) {
  TParts parts = OneSheet("");
  // The namespace is a made-up one, so the theme elements have to be recognised without it. The
  // colours are given in three ways: a system colour with its last value, six digits, and eight
  // digits with alpha.
  parts.push_back(
      {"xl/theme/theme1.xml",
       "<a:theme xmlns:a='x'><a:themeElements><a:clrScheme>"
       "<a:dk1><a:sysClr val='windowText' lastClr='000000'/></a:dk1><a:lt1><a:srgbClr val='FFFFFF'/></a:lt1>"
       "<a:dk2><a:srgbClr val='FF4472C4'/></a:dk2><a:lt2><a:srgbClr val='E7E6E6'/></a:lt2>"
       "</a:clrScheme><a:fontScheme><a:majorFont><a:latin typeface='Cambria'/></a:majorFont>"
       "</a:fontScheme></a:themeElements></a:theme>"});
  TWorkbook book;
  Load(book, parts);
  // Colours keep the order of the scheme. Six-digit values get full alpha, so E7E6E6 becomes
  // FFE7E6E6, and the system colour is read from its last value.
  const std::vector<uint32_t> expected{0xFF000000u, 0xFFFFFFFFu, 0xFF4472C4u, 0xFFE7E6E6u};
  EXPECT_EQ(book.Theme().Colors(), expected);
  EXPECT_EQ(U8(book.Theme().MajorFont()), "Cambria");
  // The theme names no minor font, so the default remains.
  EXPECT_EQ(U8(book.Theme().MinorFont()), "Calibri");
}

TEST(XlsxReaderPackage, SheetLayoutViewsMergesAndClampedSpans) {
  // The first link covers the whole sheet and has both a location and a relationship id, the
  // second covers four cells. Row 0 in the last merge does not exist, and of the three merges two
  // are counted.
  const std::string after =
      "<mergeCells><mergeCell ref='A1:B2'/><mergeCell ref='C1'/><mergeCell ref='A0:B1'/></mergeCells>"
      "<hyperlinks><hyperlink ref='A1:XFD1048576' location='Sheet2!A1' r:id='rId9'/>"
      "<hyperlink ref='D1:E2' location='#x'/></hyperlinks>"
      "<autoFilter ref='A1:B3'/>";
  // The last column span ends far beyond the sheet and has to be cut to its final column before
  // anything is done per column. The first span gives no width at all. B3 is the one cell with a
  // value.
  const std::string sheet = std::string(WorksheetOpen) +
                            "<sheetViews><sheetView zoomScale='150' showGridLines='0'><pane xSplit='1' ySplit='2' "
                            "state='frozen' topLeftCell='B3'/><selection activeCell='C4' sqref='C4'/></sheetView>"
                            "</sheetViews><sheetFormatPr defaultRowHeight='20'/>"
                            "<cols><col min='2' max='4'/><col min='10' max='2147483647' width='3' hidden='1'/></cols>"
                            "<sheetData><row r='3' ht='30'><c r='B3'><v>1</v></c></row></sheetData>" +
                            after + "</worksheet>";
  TWorkbook book;
  Load(book, Book({{"S", sheet}}));
  const TWorksheet& s = *book.GetSheet(0);
  EXPECT_EQ(s.Zoom(), 150);
  EXPECT_FALSE(s.ShowGridLines());
  EXPECT_EQ(s.FrozenCols(), 1);
  EXPECT_EQ(s.FrozenRows(), 2);
  // The active cell C4 is column 3; the row below comes from the pane's top left cell, B3.
  EXPECT_EQ(s.SavedView().ActiveCol(), 3);
  EXPECT_EQ(s.SavedView().TopLeftRow(), 3);
  EXPECT_EQ(s.Sizing().DefaultRowHeight(), 20);
  // Row 3 has its own height, which wins over the sheet's default of 20.
  EXPECT_EQ(s.Sizing().GetRowHeightPt(3), 30);
  // Column 3 is in the span without a width, so it keeps the standard width.
  EXPECT_DOUBLE_EQ(s.Sizing().GetColWidthChars(3), 8.43);
  EXPECT_TRUE(s.Sizing().IsColHidden(MaxColumns));
  EXPECT_EQ(s.Merges().Count(), 2);
  EXPECT_TRUE(s.AutoFilter().IsEnabled());
  std::u16string target;
  // A link over the whole sheet reaches its first cell and the cells that hold something, not
  // 17 billion; a small range reaches every cell.
  EXPECT_EQ(s.HyperlinkCount(), 6);
  EXPECT_TRUE(s.FindHyperlink(1, 1, target) && s.FindHyperlink(5, 2, target));
  ASSERT_TRUE(s.FindHyperlink(2, 3, target));
  EXPECT_EQ(U8(target), "#Sheet2!A1");  // a place in the workbook, however a relationship names it too
}

// Bad input: a clear exception, never an empty sheet that a later save would write over the file.
TEST(XlsxReaderBadInput, DamagedOrMissingPartsRaise) {
  struct TCase {
    std::string Name;
    std::vector<uint8_t> Bytes;
    // A piece of the exception's text, enough to tell which check refused the package.
    const char* Message;
  };
  // The two erasures count on OneSheet putting the sheet part first and the workbook part second.
  // Another order there would remove the wrong part.
  TParts noSheet = OneSheet("");
  noSheet.erase(noSheet.begin());
  // The cell element is never closed, so the row's end tag does not match.
  TParts badSheet = OneSheet("<row><c r='A1'><v>1</v></row>");
  TParts noWorkbook = OneSheet("");
  noWorkbook.erase(noWorkbook.begin() + 1);
  std::vector<uint8_t> truncated = MakeZip(OneSheet("<row><c r='A1'><v>1</v></c></row>"));
  // A ZIP keeps its directory at the end, so half of the bytes no longer hold one. The result is
  // the same message as for a text that was never a ZIP.
  truncated.resize(truncated.size() / 2);
  const TCase cases[] = {
      {"not a zip", {'h', 'e', 'l', 'l', 'o'}, "not an XLSX package"},
      {"truncated", truncated, "not an XLSX package"},
      {"no sheet part", MakeZip(noSheet), "is missing"},
      {"no workbook part", MakeZip(noWorkbook), "no workbook part"},
      {"sheet not XML", MakeZip(badSheet), "xl/worksheets/sheet1.xml"},
      {"sheet empty", MakeZip(Book({{"S", ""}})), "xl/worksheets/sheet1.xml"},
  };
  for (const auto& [how, load] : Loaders)
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Name + " from " + how);
      TWorkbook book;
      try {
        load(book, c.Bytes, {});
        ADD_FAILURE() << "no exception";
      } catch (const std::runtime_error& e) {
        // An exception not derived from std::runtime_error is not caught here and fails the test.
        EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
      }
    }
}

TEST(XlsxReaderBadInput, DoctypeEntitiesStayLiteral) {
  TWorkbook book;
  Load(book, Book({{"S",
                    "<!DOCTYPE w [<!ENTITY e SYSTEM 'file:///etc/passwd'>]><worksheet><sheetData><row>"
                    "<c r='A1' t='str'><v>&e;&amp;</v></c></row></sheetData></worksheet>"}}));
  // The declared entity is neither looked up nor replaced, while the predefined &amp; is decoded
  // as usual.
  EXPECT_EQ(U8(book.GetSheet(0)->GetCellAt(1, 1).Value.Text), "&e;&");
}

TEST(XlsxReaderBadInput, ZipBombsStopAtTheLimits) {
  // Eight mebibytes of a single character make a very small compressed part. Each step below
  // starts from default limits and changes them so that a different check has to stop it.
  const std::vector<uint8_t> bomb =
      MakeZip(OneSheet("<row><c r='A1' t='str'><v>" + std::string(8 << 20, '0') + "</v></c></row>"));
  for (const auto& [how, load] : Loaders) {
    SCOPED_TRACE(how);
    TXlsxArchiveLimits limits;
    // Half of what the sheet inflates to.
    limits.MaxPartBytes = 4 << 20;
    TWorkbook book;
    try {
      load(book, bomb, limits);
      ADD_FAILURE() << "no exception";
    } catch (const EXlsxPackageError& e) {
      EXPECT_NE(std::string(e.what()).find("ZIP bomb"), std::string::npos) << e.what();
    }
    limits = {};
    limits.MaxTotalBytes = 6 << 20;
    // The ratio limit is raised out of reach, so that the total of 6 MiB is not masked by the
    // ratio check.
    limits.MaxCompressionRatio = 1u << 30;
    EXPECT_THROW(load(book, bomb, limits), EXlsxPackageError);
    limits = {};
    // Ratios are checked only from a certain size on. Lowering that size to 1 MiB brings this part
    // under the default ratio limit.
    limits.MinRatioCheckBytes = 1 << 20;
    EXPECT_THROW(load(book, bomb, limits), EXlsxPackageError);
  }
}

namespace {

// Rewrites a 32-bit field of the named entry in both its local and its central header; AField
// is the local header's offset (crc 14, compressed size 18, size 22), the central one lies 2 on.
void PatchEntryField(std::vector<uint8_t>& ABytes, const std::string& AName, std::size_t AField,
                     uint32_t (*AChange)(uint32_t)) {
  // ZIP stores its numbers with the low byte first.
  auto u16 = [&](std::size_t At) { return static_cast<std::size_t>(ABytes[At] | ABytes[At + 1] << 8); };
  int patched = 0;
  // The bytes are scanned for header signatures instead of following the directory. A central
  // header has 46 fixed bytes, more than a local one, so this bound covers the fixed fields of
  // both.
  for (std::size_t i = 0; i + 46 <= ABytes.size(); ++i) {
    if (ABytes[i] != 'P' || ABytes[i + 1] != 'K') continue;
    const bool local = ABytes[i + 2] == 3 && ABytes[i + 3] == 4, central = ABytes[i + 2] == 1 && ABytes[i + 3] == 2;
    if (!local && !central) continue;
    // The name follows the fixed fields, at 30 in a local header and 46 in a central one; its
    // length stands at 26 or 28.
    const std::size_t nameAt = i + (local ? 30 : 46), nameLength = u16(i + (local ? 26 : 28));
    // Compressed data may hold the same four signature bytes by chance, so a hit counts only if
    // the full name follows. The bounds are tested before the comparison reads the name.
    if (nameLength != AName.size() || nameAt + nameLength > ABytes.size() ||
        !std::equal(AName.begin(), AName.end(), ABytes.begin() + static_cast<std::ptrdiff_t>(nameAt)))
      continue;
    const std::size_t at = i + AField + (central ? 2 : 0);
    uint32_t v = 0;
    // The value is put together from its highest byte down, so the bytes 78 56 34 12 give
    // 0x12345678, and is written back in the stored order.
    for (int b = 3; b >= 0; --b) v = v << 8 | ABytes[at + static_cast<std::size_t>(b)];
    v = AChange(v);
    for (int b = 0; b < 4; ++b) ABytes[at + static_cast<std::size_t>(b)] = static_cast<uint8_t>(v >> (8 * b));
    ++patched;
  }
  // One local and one central header must have been changed, or the test would run on a package
  // whose two headers disagree. A failure here leaves this function but not the calling test.
  ASSERT_EQ(patched, 2);
}

}  // namespace

// A directory entry that lies about its part, or Deflate data that is broken, is refused with the
// part's name whichever way the package is read; a lie about the size never inflates past it.
TEST(XlsxReaderBadInput, DamagedEntriesAreRefused) {
  // The changing values keep the sheet's compressed stream long enough for the damage made 40
  // bytes into it.
  std::string rows;
  for (int r = 1; r <= 300; ++r)
    rows += "<row r='" + std::to_string(r) + "'><c r='A" + std::to_string(r) + "'><v>" +
            std::to_string(r * 7919 % 1000) + "</v></c></row>";
  const std::vector<uint8_t> good = MakeZip(OneSheet(rows));
  const std::string sheet = "xl/worksheets/sheet1.xml";
  struct TCase {
    const char* Name;
    std::size_t Field;
    // Null stands for the case that damages the data itself; Field is then not used.
    uint32_t (*Change)(uint32_t);
    const char* Message;
  } cases[] = {
      {"declares fewer bytes", 22, [](uint32_t V) { return V - 100; }, "more bytes than its directory entry declares"},
      {"declares more bytes", 22, [](uint32_t V) { return V + 100; }, "damaged"},
      {"wrong CRC", 14, [](uint32_t V) { return V ^ 1u; }, "CRC error"},
      {"broken Deflate data", 0, nullptr, "damaged"},
  };
  for (const TCase& c : cases) {
    // Each case starts from the intact bytes, so damage does not add up.
    std::vector<uint8_t> bytes = good;
    if (c.Change) {
      PatchEntryField(bytes, sheet, c.Field, c.Change);
    } else {
      // Bytes in the middle of the sheet's compressed stream turned into an invalid block.
      const auto at = std::search(bytes.begin(), bytes.end(), sheet.begin(), sheet.end()) - bytes.begin();
      // The search finds the name in the local header first, as the central directory comes after
      // all parts. Skipping the name and 40 more bytes leads into the compressed data.
      std::fill_n(bytes.begin() + at + static_cast<std::ptrdiff_t>(sheet.size()) + 40, 24, uint8_t{0xFF});
    }
    for (const auto& [how, load] : Loaders) {
      SCOPED_TRACE(std::string(c.Name) + ", " + how);
      TWorkbook book;
      try {
        load(book, bytes, {});
        ADD_FAILURE() << "loaded";
      } catch (const EXlsxPackageError& e) {
        // The message must name the part as well as the reason, so that a user can tell what is
        // damaged.
        EXPECT_NE(std::string(e.what()).find(sheet), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos) << e.what();
      }
    }
  }
  TWorkbook book;
  // The unpatched package loads, which shows that the refusals above come from the damage. Row 300
  // holds 2375700 % 1000, which is 700.
  TXlsxReader::LoadFromBytes(book, good);
  EXPECT_EQ(book.GetSheet(0)->GetCellAt(1, 300).Value.Number, 300 * 7919 % 1000);
}

// A part is read ahead on a helper thread or, when it is smaller than one chunk, whole at the
// first read: either way the reader gives the part's own bytes, and a damaged part is refused at
// every read.
TEST(XlsxReaderBadInput, PrefetchedPartsGiveTheirOwnBytesOrTheirDamage) {
  // The sizes below lie just under, at and just over this value, so it has to match the reader's
  // own chunk size for the boundaries to be tested.
  constexpr std::size_t Chunk = std::size_t(256) << 10;
  const auto readAll = [](TXlsxPrefetchReader& AReader) {
    std::string got;
    // A chunk is no multiple of 1000 bytes, so some reads run across the end of one chunk into the
    // next.
    char buffer[1000];
    while (const std::size_t n = AReader.Read(buffer, sizeof buffer)) got.append(buffer, n);
    return got;
  };
  uint32_t seed = 1;
  for (const std::size_t size : {std::size_t(0), std::size_t(100), Chunk - 1, Chunk, Chunk + 1, 3 * Chunk}) {
    SCOPED_TRACE(size);
    std::string text(size, ' ');
    // A fixed seed gives the same text on every run. The letters vary, so chunks that were
    // swapped, repeated or lost would show in the comparison.
    for (char& c : text) c = static_cast<char>('a' + ((seed = seed * 1103515245u + 12345u) >> 16) % 26);
    std::vector<uint8_t> bytes = MakeZip({{"p.bin", text}});
    {
      TXlsxArchive archive(bytes);
      TXlsxPrefetchReader reader(archive.OpenPart("p.bin"));
      EXPECT_EQ(readAll(reader), text);
      // After the end the reader keeps returning nothing and does not start over.
      EXPECT_EQ(readAll(reader), "");
    }
    if (size == 0) continue;
    PatchEntryField(bytes, "p.bin", 14, [](uint32_t V) { return V ^ 1u; });
    TXlsxArchive archive(bytes);
    // Opening the damaged part stands outside the try block: the wrong CRC must come out when
    // reading, not here.
    TXlsxPrefetchReader reader(archive.OpenPart("p.bin"));
    // The second attempt matters because a reader that forgot its error could report a normal end
    // of data, and the caller would take a damaged part for a complete one.
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        readAll(reader);
        ADD_FAILURE() << "read a part of a wrong CRC";
      } catch (const EXlsxPackageError& e) {
        EXPECT_NE(std::string(e.what()).find("CRC error"), std::string::npos) << e.what();
      }
    }
  }
}

TEST(XlsxReaderBadInput, EntryNamesLeavingThePackageAreNeverRead) {
  TXlsxArchive archive(
      MakeZip({{"../evil.xml", "<a/>"}, {"/abs.xml", "<a/>"}, {"ok/../../x.xml", "<a/>"}, {"ok.xml", "<a/>"}}));
  // Such entries are not found even under their exact name. The third one starts in a folder but
  // climbs two levels, which also leads outside.
  EXPECT_FALSE(archive.HasPart("../evil.xml"));
  EXPECT_FALSE(archive.HasPart("/abs.xml"));
  EXPECT_FALSE(archive.HasPart("ok/../../x.xml"));
  EXPECT_TRUE(archive.HasPart("OK.XML"));
  // Two steps up from xl/worksheets reach the root of the package, and the remaining two have no
  // effect. A leading slash, as in the last line, starts from the root instead of the folder of
  // the referring part.
  EXPECT_EQ(ResolveXlsxPartPath("xl/worksheets/sheet1.xml", u"../../../../evil.xml"), "evil.xml");
  EXPECT_EQ(ResolveXlsxPartPath("xl/worksheets/sheet1.xml", u"../tables/table1.xml"), "xl/tables/table1.xml");
  EXPECT_EQ(ResolveXlsxPartPath("xl/workbook.xml", u"/xl/worksheets/s.xml"), "xl/worksheets/s.xml");
}

}  // namespace XlsxReaderTestFile
