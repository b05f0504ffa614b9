// What a load and a save keep of a workbook written elsewhere: colours without alpha, fitting and
// the print scale, view modes and split panes, the shown values of array formulas, the result of
// a cycle, unstyled tables, mail links, Windows line breaks and the runs of rich text.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Package.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.Workbook.hpp"
#include "XlsxSavedPackage.hpp"
#include "XlsxTestPackage.hpp"

using namespace Quadrivon;
using namespace XlsxTest;
using QdvTest::U8;

namespace {

std::string Sheet(const std::string& ABefore, const std::string& ARows, const std::string& AAfter = {}) {
  return std::string(WorksheetOpen) + ABefore + "<sheetData>" + ARows + "</sheetData>" + AAfter + "</worksheet>";
}

void Load(TWorkbook& ABook, const TParts& AParts, std::vector<std::string>* AMessages = nullptr) {
  TXlsxReader::LoadFromBytes(ABook, MakeZip(AParts), {}, AMessages);
}

// What the workbook's save reads back as.
std::unique_ptr<TWorkbook> Reloaded(TWorkbook& ABook) {
  auto again = std::make_unique<TWorkbook>();
  TXlsxReader::LoadFromBytes(*again, SavedXlsx(ABook));
  return again;
}

// A sheet with one table part over A1:B3 whose part is ATableXml.
TParts WithTable(const std::string& ATableXml) {
  TParts parts = Book({{"S", Sheet("",
                                   "<row r='1'><c r='A1' t='inlineStr'><is><t>H</t></is></c>"
                                   "<c r='B1' t='inlineStr'><is><t>I</t></is></c></row>",
                                   "<tableParts count='1'><tablePart r:id='r1'/></tableParts>")}});
  parts.push_back({"xl/worksheets/_rels/sheet1.xml.rels",
                   "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
                   "<Relationship Id='r1' Type='http://schemas.openxmlformats.org/officeDocument/2006/"
                   "relationships/table' Target='../tables/table1.xml'/></Relationships>"});
  parts.push_back({"xl/tables/table1.xml", ATableXml});
  return parts;
}

}  // namespace

// A colour of six digits is RGB; what cannot be read takes its palette index or black, and the
// styles part says so once, however many there are.
TEST(XlsxKeptThroughSave, ColoursWithoutAlphaAndUnreadableOnes) {
  const std::string styles =
      "<styleSheet xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'>"
      "<fonts count='2'><font><sz val='11'/><name val='Calibri'/></font>"
      "<font><color rgb='zz12'/><name val='Calibri'/></font></fonts>"
      "<fills count='4'><fill><patternFill patternType='none'/></fill><fill><patternFill patternType='gray125'/></fill>"
      "<fill><patternFill patternType='solid'><fgColor rgb='A7CDF0'/></patternFill></fill>"
      "<fill><patternFill patternType='solid'><fgColor rgb='#12' indexed='10'/></patternFill></fill></fills>"
      "<borders count='1'><border/></borders>"
      "<cellXfs count='4'><xf/><xf fillId='2'/><xf fillId='3'/><xf fontId='1'/></cellXfs></styleSheet>";
  TWorkbook book;
  std::vector<std::string> messages;
  Load(book,
       OneSheet("<row r='1'><c r='A1' s='1'><v>1</v></c><c r='B1' s='2'><v>2</v></c><c r='C1' s='3'><v>3</v></c></row>",
                {}, styles),
       &messages);
  const TQuadrivonStyleSheet& s = book.StyleSheet();
  EXPECT_EQ(s.GetCellXf(1).Fill.ForegroundColor, TColorRef::FromARGB(0xFFA7CDF0u));
  EXPECT_EQ(s.GetCellXf(2).Fill.ForegroundColor, TColorRef::FromARGB(0xFFFF0000u));  // the palette's
  EXPECT_EQ(s.GetCellXf(3).Font.Color, TColorRef::FromARGB(0xFF000000u));
  std::vector<std::string> said;
  for (const std::string& m : messages)
    if (m.find("colours are not") != std::string::npos) said.push_back(m);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("2 colours"), std::string::npos) << said[0];
  // Saved as the colour read, with its alpha.
  const std::vector<uint8_t> saved = SavedXlsx(book);
  EXPECT_NE(SavedPart(saved, "xl/styles.xml").find("A7CDF0"), std::string::npos);
}

// Only the sheet's properties turn fitting on; fit sizes alone keep the print scale, and both
// are written back.
TEST(XlsxKeptThroughSave, FitToPageOnlyFromTheSheetProperties) {
  struct TCase {
    const char* SheetPr;
    const char* PageSetup;
    bool Fit;
    int Scale;
    int Wide, Tall;
  } const cases[] = {
      {"", "<pageSetup scale='80' fitToWidth='1' fitToHeight='0'/>", false, 80, 1, 0},
      {"<sheetPr><pageSetUpPr fitToPage='1'/></sheetPr>", "<pageSetup scale='80' fitToHeight='0'/>", true, 80, 1, 0},
      {"<sheetPr><pageSetUpPr fitToPage='0'/></sheetPr>", "<pageSetup fitToWidth='2'/>", false, 100, 2, 1},
      {"<sheetPr><pageSetUpPr fitToPage='true'/></sheetPr>", "<pageSetup/>", true, 100, 1, 1},
  };
  // Values other programs refuse are written as the nearest they take.
  TWorkbook odd;
  Load(odd, Book({{"S", Sheet("", "", "<pageSetup scale='1000' fitToWidth='-3'/>")}}));
  const std::string written = SavedPart(SavedXlsx(odd), "xl/worksheets/sheet1.xml");
  EXPECT_NE(written.find("scale=\"400\" fitToWidth=\"0\""), std::string::npos) << written;
  for (const TCase& c : cases) {
    auto book = std::make_unique<TWorkbook>();
    Load(*book, Book({{"S", Sheet(c.SheetPr, "",
                                  std::string("<pageMargins left='0.7' right='0.7' top='0.75' "
                                              "bottom='0.75' header='0.3' footer='0.3'/>") +
                                      c.PageSetup)}}));
    for (int pass = 0; pass < 2; ++pass) {
      const TPageSetup& p = book->GetSheet(0)->PageSetup();
      EXPECT_EQ(p.FitToPage(), c.Fit) << c.PageSetup << " pass " << pass;
      EXPECT_EQ(p.ScalePercent(), c.Scale) << c.PageSetup;
      EXPECT_EQ(p.FitToWidth(), c.Wide) << c.PageSetup;
      EXPECT_EQ(p.FitToHeight(), c.Tall) << c.PageSetup;
      book = Reloaded(*book);
    }
  }
}

// The view mode and a split that is not frozen stay through a save; a frozen pane stays frozen.
TEST(XlsxKeptThroughSave, ViewModesAndSplitPanes) {
  struct TCase {
    const char* View;
    TSheetViewMode Mode;
    double X, Y;
    const char* Written;  // in the saved sheet view
  } const cases[] = {
      {"<sheetView workbookViewId='0' view='pageLayout'/>", svmPageLayout, 0, 0, "view=\"pageLayout\""},
      {"<sheetView view='PageBreakPreview' workbookViewId='0'/>", svmPageBreakPreview, 0, 0,
       "view=\"pageBreakPreview\""},
      {"<sheetView workbookViewId='0'><pane xSplit='2400' ySplit='1800.5' topLeftCell='C4' activePane='bottomRight'/>"
       "</sheetView>",
       svmNormal, 2400, 1800.5,
       "<pane xSplit=\"2400\" ySplit=\"1800.5\" topLeftCell=\"C4\" activePane=\"bottomRight\"/>"},
      {"<sheetView workbookViewId='0'><pane ySplit='600' state='split' activePane='bogus'/></sheetView>", svmNormal, 0,
       600, "<pane ySplit=\"600\"/>"},
      {"<sheetView workbookViewId='0' view='normal'><pane xSplit='-5' ySplit='x'/></sheetView>", svmNormal, 0, 0,
       "<sheetView workbookViewId=\"0\" tabSelected=\"1\">"},
  };
  for (const TCase& c : cases) {
    auto book = std::make_unique<TWorkbook>();
    Load(*book, Book({{"S", Sheet(std::string("<sheetViews>") + c.View + "</sheetViews>", "")}}));
    for (int pass = 0; pass < 2; ++pass) {
      const TSheetSavedView& v = book->GetSheet(0)->SavedView();
      EXPECT_EQ(v.ViewMode(), c.Mode) << c.View;
      EXPECT_EQ(v.Split().X, c.X) << c.View;
      EXPECT_EQ(v.Split().Y, c.Y) << c.View;
      EXPECT_EQ(book->GetSheet(0)->FrozenRows(), 0);
      const std::string xml = SavedPart(SavedXlsx(*book), "xl/worksheets/sheet1.xml");
      EXPECT_NE(xml.find(c.Written), std::string::npos) << c.View << "\n" << xml;
      book = Reloaded(*book);
    }
  }
  // Freezing wins over a split read before.
  TWorkbook book;
  Load(book, Book({{"S", Sheet("<sheetViews><sheetView workbookViewId='0'><pane xSplit='2400'/></sheetView>"
                               "</sheetViews>",
                               "")}}));
  book.GetSheet(0)->SetFrozenRows(1);
  const std::string xml = SavedPart(SavedXlsx(book), "xl/worksheets/sheet1.xml");
  EXPECT_EQ(CountIn(xml, "<pane"), 1u) << xml;
  EXPECT_NE(xml.find("state=\"frozen\""), std::string::npos);
}

// The view's first shown cell (the sheet view's own topLeftCell) is read with or without a split
// beside it and written back as it was; a split keeps its lower right pane's first cell apart.
TEST(XlsxKeptThroughSave, TheViewsFirstShownCellStaysBesideASplit) {
  const struct {
    const char* View;
    int32_t Col, Row;
    std::vector<const char*> Written;
  } cases[] = {
      {"<sheetView workbookViewId='0' topLeftCell='C10'/>", 3, 10, {"topLeftCell=\"C10\""}},
      {"<sheetView workbookViewId='0' topLeftCell='B3'><pane xSplit='2000' ySplit='1500' topLeftCell='D20' "
       "activePane='bottomRight'/></sheetView>",
       2,
       3,
       {"topLeftCell=\"B3\"", "topLeftCell=\"D20\""}},
      {"<sheetView workbookViewId='0'><pane ySplit='600' topLeftCell='A9'/></sheetView>", 0, 0, {"topLeftCell=\"A9\""}},
  };
  for (const auto& c : cases) {
    auto book = std::make_unique<TWorkbook>();
    Load(*book, Book({{"S", Sheet(std::string("<sheetViews>") + c.View + "</sheetViews>", "")}}));
    for (int pass = 0; pass < 2; ++pass) {
      const TSheetSavedView& v = book->GetSheet(0)->SavedView();
      EXPECT_EQ(v.TopLeftCol(), c.Col) << c.View;
      EXPECT_EQ(v.TopLeftRow(), c.Row) << c.View;
      const std::string xml = SavedPart(SavedXlsx(*book), "xl/worksheets/sheet1.xml");
      for (const char* written : c.Written) EXPECT_NE(xml.find(written), std::string::npos) << c.View << "\n" << xml;
      book = Reloaded(*book);
    }
  }
}

// The cells of a multi-cell array formula are written with what they show, so that readers that
// take stored values see them; this reader lets the formula fill them again.
TEST(XlsxKeptThroughSave, ArrayFormulaCellsCarryTheirValues) {
  TWorkbook book;
  Load(book, OneSheet("<row r='1'><c r='A1'><v>1</v></c><c r='B1'><v>2</v></c><c r='C1' t='inlineStr'><is><t>x</t>"
                      "</is></c><c r='E1'><f t='array' ref='E1:F2'>A1:C1*10</f><v>10</v></c></row>"
                      "<row r='2'><c r='F2' s='0'/></row>"
                      "<row r='4'><c r='A4' cm='1'><f t='array' ref='A4:A6'>SEQUENCE(3)</f><v>1</v></c>"
                      "<c r='B5'><v>7</v></c></row>"
                      "<row r='8'><c r='A8'><f t='array' ref='A8:B8'>{\"p\",TRUE}</f><v>p</v></c></row>"));
  TFormulaEvaluator evaluator(&book);
  evaluator.RecalculateAll();
  const std::vector<uint8_t> saved = SavedXlsx(book);
  const std::string xml = SavedPart(saved, "xl/worksheets/sheet1.xml");
  struct TCase {
    const char* Cell;
  } const cases[] = {
      {"<c r=\"F1\"><v>20</v></c>"},
      {"<c r=\"E2\"><v>10</v></c>"},
      {"<c r=\"F2\"><v>20</v></c>"},
      {"<c r=\"A5\"><v>2</v></c><c r=\"B5\"><v>7</v></c>"},  // in order, beside a stored cell
      {"<c r=\"A6\"><v>3</v></c>"},
      {"<c r=\"B8\" t=\"b\"><v>1</v></c>"},
  };
  for (const TCase& c : cases) EXPECT_NE(xml.find(c.Cell), std::string::npos) << c.Cell << "\n" << xml;
  EXPECT_EQ(CountIn(xml, "r=\"F2\""), 1u);
  TWorkbook again;
  TXlsxReader::LoadFromBytes(again, saved);
  EXPECT_EQ(again.GetSheet(0)->GetCellAt(6, 1).Value.Kind, cvkEmpty);  // left to the formula
  TFormulaEvaluator evaluator2(&again);
  evaluator2.RecalculateAll();
  EXPECT_EQ(U8(again.GetSheet(0)->GetEffectiveValue(TCellAddress::FromA1(u"F2")).ToDisplayString()), "20");
}

// A cycle's result is no error value of the format: it is written as 0, as other programs do.
TEST(XlsxKeptThroughSave, CycleIsWrittenAsZero) {
  TWorkbook book;
  Load(book, OneSheet("<row r='1'><c r='A1'><f>B1+1</f><v>3</v></c><c r='B1'><f>A1+1</f><v>4</v></c>"
                      "<c r='C1'><f>1/0</f></c></row>"));
  TFormulaEvaluator evaluator(&book);
  evaluator.RecalculateAll();
  ASSERT_EQ(book.GetSheet(0)->GetEffectiveValue(TCellAddress::FromA1(u"A1")).ErrorCode, ceCirc);
  const std::string xml = SavedPart(SavedXlsx(book), "xl/worksheets/sheet1.xml");
  EXPECT_EQ(xml.find("#CIRC!"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<c r=\"A1\"><f>B1+1</f><v>0</v></c>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("t=\"e\"><f>1/0</f><v>#DIV/0!</v>"), std::string::npos) << xml;  // true errors stay
}

// A table whose style information names no style stays unstyled; a named style stays, and a
// table made here without a name takes the default style.
TEST(XlsxKeptThroughSave, TableWithoutStyleNameStaysUnstyled) {
  struct TCase {
    const char* StyleInfo;
    const char* Written;
  } const cases[] = {
      {"<tableStyleInfo showFirstColumn='0' showLastColumn='0' showRowStripes='1' showColumnStripes='0'/>",
       "<tableStyleInfo showFirstColumn=\"0\""},
      {"<tableStyleInfo name='' showRowStripes='0'/>", "<tableStyleInfo showFirstColumn=\"0\""},
      {"", "<tableStyleInfo showFirstColumn=\"0\""},
      {"<tableStyleInfo name='TableStyleLight9' showRowStripes='1'/>", "<tableStyleInfo name=\"TableStyleLight9\""},
  };
  for (const TCase& c : cases) {
    TWorkbook book;
    Load(book, WithTable(std::string("<table xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main' "
                                     "id='1' name='T' displayName='T' ref='A1:B3'><tableColumns count='2'>"
                                     "<tableColumn id='1' name='H'/><tableColumn id='2' name='I'/></tableColumns>") +
                         c.StyleInfo + "</table>"));
    ASSERT_EQ(book.GetSheet(0)->Tables().Count(), 1);
    // A structural edit rebuilds the tables; the mark goes with them.
    book.InsertRows(0, 10, 1);
    const std::string xml = SavedPart(SavedXlsx(book), "xl/tables/table1.xml");
    EXPECT_NE(xml.find(c.Written), std::string::npos) << c.StyleInfo << "\n" << xml;
  }
  TWorkbook fresh;
  fresh.GetSheet(0)->Tables().Add(std::make_unique<TSheetTable>(u"New", TCellRange::FromA1(u"A1:B3")));
  EXPECT_NE(SavedPart(SavedXlsx(fresh), "xl/tables/table1.xml").find("name=\"TableStyleMedium2\""), std::string::npos);
}

// A mail link keeps its "#" inside its address; a web link's "#" still starts its place.
TEST(XlsxKeptThroughSave, MailLinksAreNotSplitAtTheirHash) {
  TWorkbook book;
  book.GetSheet(0)->SetHyperlink(1, 1, u"mailto:desk@example.com?subject=Ticket%20#42");
  book.GetSheet(0)->SetHyperlink(1, 2, u"MAILTO:a#b@example.com");
  book.GetSheet(0)->SetHyperlink(1, 3, u"https://example.com/page#part");
  const std::vector<uint8_t> saved = SavedXlsx(book);
  const std::string rels = SavedPart(saved, "xl/worksheets/_rels/sheet1.xml.rels");
  EXPECT_NE(rels.find("Target=\"mailto:desk@example.com?subject=Ticket%20#42\""), std::string::npos) << rels;
  EXPECT_NE(rels.find("Target=\"MAILTO:a#b@example.com\""), std::string::npos) << rels;
  EXPECT_NE(rels.find("Target=\"https://example.com/page\""), std::string::npos) << rels;
  const std::string xml = SavedPart(saved, "xl/worksheets/sheet1.xml");
  EXPECT_EQ(CountIn(xml, "location="), 1u) << xml;
  TWorkbook again;
  TXlsxReader::LoadFromBytes(again, saved);
  std::u16string target;
  ASSERT_TRUE(again.GetSheet(0)->FindHyperlink(1, 1, target));
  EXPECT_EQ(U8(target), "mailto:desk@example.com?subject=Ticket%20#42");
  ASSERT_TRUE(again.GetSheet(0)->FindHyperlink(1, 3, target));
  EXPECT_EQ(U8(target), "https://example.com/page#part");
}

// A carriage return before a line feed is part of a cell's text, however the text is stored.
TEST(XlsxKeptThroughSave, WindowsLineBreaksStayInCellText) {
  const std::string strings =
      "<sst xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'>"
      "<si><t>one&#13;&#10;two</t></si><si><t>a_x000D_&#10;b</t></si>"
      "<si><r><rPr><b/></rPr><t>x&#13;&#10;</t></r><r><t>y</t></r></si>"
      // Line breaks spelt with a CR in the document itself read as one line feed, as XML has
      // every parser read them.
      "<si><t>spelt\r\nCRLF\rCR</t></si></sst>";
  auto book = std::make_unique<TWorkbook>();
  Load(*book, OneSheet("<row r='1'><c r='A1' t='s'><v>0</v></c><c r='B1' t='s'><v>1</v></c>"
                       "<c r='C1' t='s'><v>2</v></c><c r='D1' t='inlineStr'><is><t>p&#13;&#10;q</t></is></c>"
                       "<c r='E1' t='str'><f>\"m\"</f><v>m&#13;&#10;n</v></c><c r='F1' t='s'><v>3</v></c></row>",
                       strings));
  struct TCase {
    int Col;
    const char* Text;
  } const cases[] = {{1, "one\r\ntwo"}, {2, "a\r\nb"}, {3, "x\r\ny"}, {4, "p\r\nq"}, {6, "spelt\nCRLF\nCR"}};
  for (int pass = 0; pass < 2; ++pass) {
    for (const TCase& c : cases)
      EXPECT_EQ(U8(book->GetSheet(0)->GetCellAt(c.Col, 1).Value.ToDisplayString()), c.Text) << c.Col;
    EXPECT_EQ(U8(book->GetSheet(0)->GetEffectiveValue(TCellAddress::FromA1(u"E1")).ToDisplayString()), "m\r\nn");
    book = Reloaded(*book);
  }
}

// In a superscript cell, a run with properties of its own but no vertical position sits on the
// baseline, as other programs show it, and is saved so; a run without properties takes the
// cell's superscript, and a run that says superscript stays so.
TEST(XlsxKeptThroughSave, RichRunsKeepTheirOwnVerticalPosition) {
  const std::string styles =
      "<styleSheet xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'>"
      "<fonts count='2'><font><sz val='11'/><name val='Calibri'/></font>"
      "<font><vertAlign val='superscript'/><sz val='11'/><name val='Calibri'/></font></fonts>"
      "<cellXfs count='2'><xf/><xf fontId='1'/></cellXfs></styleSheet>";
  const std::string strings =
      "<sst xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'><si>"
      "<r><rPr><vertAlign val='superscript'/><sz val='11'/></rPr><t>1</t></r>"
      "<r><rPr><sz val='11'/><rFont val='Calibri'/></rPr><t> footnote</t></r></si></sst>";
  auto book = std::make_unique<TWorkbook>();
  Load(*book, OneSheet("<row r='1'><c r='A1' s='1' t='s'><v>0</v></c>"
                       "<c r='B1' s='1' t='inlineStr'><is><r><rPr><b/></rPr><t>2</t></r><r><t> note</t></r></is></c>"
                       "</row>",
                       strings, styles));
  struct TCase {
    int Col;
    std::size_t Run;
    TScriptPosition Script;
  } const cases[] = {{1, 0, spSuperscript}, {1, 1, spNormal}, {2, 0, spNormal}, {2, 1, spSuperscript}};
  for (int pass = 0; pass < 2; ++pass) {
    for (const TCase& c : cases) {
      const TCell cell = book->GetSheet(0)->GetCellAt(c.Col, 1);
      ASSERT_GT(cell.RichText.size(), c.Run) << c.Col;
      EXPECT_EQ(cell.RichText[c.Run].Font.Script, c.Script) << c.Col << " run " << c.Run << " pass " << pass;
    }
    // One superscript run of each cell is written as such, and no other.
    EXPECT_EQ(CountIn(SavedPart(SavedXlsx(*book), "xl/sharedStrings.xml"), "vertAlign val=\"superscript\""), 2u);
    book = Reloaded(*book);
  }
}

// A table filled by a query keeps its query: the query table part related to the table part, the
// table's type and the ids by which the query's fields name its columns. Once the table has other
// columns than those the query fills, the query is no longer written.
TEST(XlsxKeptThroughSave, QueryTablePartsStayWithTheirTable) {
  const std::string query =
      "<queryTable xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main' name='Q' connectionId='1' "
      "autoFormatId='16' applyNumberFormats='0'><queryTableRefresh nextId='6'><queryTableFields count='2'>"
      "<queryTableField id='4' name='H' tableColumnId='3'/><queryTableField id='5' name='I' tableColumnId='7'/>"
      "</queryTableFields></queryTableRefresh></queryTable>";
  TParts parts = WithTable(
      "<table xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main' id='1' name='T' displayName='T' "
      "ref='A1:B3' tableType='queryTable'><tableColumns count='2'>"
      "<tableColumn id='3' uniqueName='1' name='H' queryTableFieldId='4'/>"
      "<tableColumn id='7' uniqueName='2' name='I' queryTableFieldId='5'/></tableColumns>"
      "<tableStyleInfo name='TableStyleMedium2'/></table>");
  parts.push_back({"xl/tables/_rels/table1.xml.rels",
                   "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
                   "<Relationship Id='rId1' Type='http://schemas.openxmlformats.org/officeDocument/2006/"
                   "relationships/queryTable' Target='../queryTables/queryTable1.xml'/></Relationships>"});
  parts.push_back({"xl/queryTables/queryTable1.xml", query});
  parts.push_back({"[Content_Types].xml",
                   "<Types xmlns='http://schemas.openxmlformats.org/package/2006/content-types'>"
                   "<Default Extension='xml' ContentType='application/xml'/>"
                   "<Override PartName='/xl/queryTables/queryTable1.xml' ContentType='application/"
                   "vnd.openxmlformats-officedocument.spreadsheetml.queryTable+xml'/></Types>"});
  TWorkbook book;
  std::vector<std::string> messages;
  Load(book, parts, &messages);
  EXPECT_TRUE(messages.empty()) << messages.front();
  const std::vector<uint8_t> saved = SavedXlsx(book);
  const std::string table = SavedPart(saved, "xl/tables/table1.xml");
  EXPECT_NE(table.find("tableType=\"queryTable\""), std::string::npos) << table;
  EXPECT_NE(table.find("<tableColumn id=\"3\" uniqueName=\"1\" name=\"H\" queryTableFieldId=\"4\"/>"),
            std::string::npos)
      << table;
  EXPECT_NE(table.find("<tableColumn id=\"7\" uniqueName=\"2\" name=\"I\" queryTableFieldId=\"5\"/>"),
            std::string::npos);
  EXPECT_NE(SavedPart(saved, "xl/tables/_rels/table1.xml.rels").find("Target=\"../queryTables/queryTable1.xml\""),
            std::string::npos);
  EXPECT_EQ(SavedPart(saved, "xl/queryTables/queryTable1.xml"), query);
  EXPECT_NE(SavedPart(saved, "[Content_Types].xml").find("/xl/queryTables/queryTable1.xml"), std::string::npos);
  // Again from our own file, and through a structural edit beside the table.
  TWorkbook again;
  TXlsxReader::LoadFromBytes(again, saved);
  again.InsertRows(0, 10, 1);
  const std::vector<uint8_t> second = SavedXlsx(again);
  EXPECT_EQ(SavedPart(second, "xl/queryTables/queryTable1.xml"), query);
  EXPECT_NE(SavedPart(second, "xl/tables/table1.xml").find("queryTableFieldId=\"5\""), std::string::npos);
  // A column put into the table: the query's fields no longer match its columns.
  again.InsertColumns(0, 2, 1);
  ASSERT_EQ(again.GetSheet(0)->Tables().GetItem(0)->Ref(), TCellRange::FromA1(u"A1:C3"));
  const std::vector<uint8_t> third = SavedXlsx(again);
  EXPECT_EQ(SavedPart(third, "xl/tables/table1.xml").find("queryTable"), std::string::npos);
  EXPECT_EQ(SavedPart(third, "xl/tables/_rels/table1.xml.rels"), "(missing)");
  EXPECT_EQ(SavedPart(third, "[Content_Types].xml").find("queryTable"), std::string::npos);
}
