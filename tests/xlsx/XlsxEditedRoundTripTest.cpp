// A workbook read, edited in one cell and saved comes back as it was read in what the edit did not
// touch: charts (caches of named sources, titles linked to cells or worded by other programs, axis
// titles, pivot sources, shapes' text runs), pivot table layouts and looks, chart sheets' views and
// pages, and the boxes of notes. Each fixture is written by hand, as small as shows the fault.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "Quadrivon.Chart.Data.hpp"
#include "Quadrivon.IO.Native.hpp"
#include "Quadrivon.IO.Xlsx.Charts.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"
#include "XlsxEditedFixtures.hpp"
#include "XlsxSavedPackage.hpp"
#include "XlsxTestPackage.hpp"

namespace XlsxEditedRoundTripTestFile {

using namespace Quadrivon;
using namespace XlsxTest;

namespace {

// Zips the parts in memory and reads them as an xlsx into the caller's book, so a test needs no
// file on disk. The caller owns the book and gets the same one back by reference.
TWorkbook& Load(TWorkbook& ABook, const TParts& AParts, std::vector<std::string>* AMessages = nullptr) {
  TXlsxReader::LoadFromBytes(ABook, MakeZip(AParts), {}, AMessages);
  return ABook;
}

// The book saved and read again.
void Reload(TWorkbook& ABook, TWorkbook& AInto) { TXlsxReader::LoadFromBytes(AInto, SavedXlsx(ABook)); }

// The book through the native format.
void ThroughNative(const TWorkbook& ABook, TWorkbook& AInto) {
  std::stringstream stream;
  TQdvIO::SaveToStream(ABook, stream);
  // Reading has to begin at the first byte written, whatever position the save left behind.
  stream.seekg(0);
  TQdvIO::LoadFromStream(AInto, stream);
}

// ---- charts and shapes ----

struct TChartParts {
  // Each field is raw XML pasted into the chart as it stands. An empty string leaves the element
  // out altogether, which is not the same as an element without text.
  std::string Title;     // the chart's title element
  std::string Pivot;     // before the chart element
  std::string CatTitle;  // the axes' titles
  std::string ValTitle;
};

// Both prefixes are declared on the root, because the pasted titles use a: for their text as well
// as c:. Without them the part would not be well formed.
const std::string ChartNs =
    "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"";

// Builds a bar chart of one series whose categories name their cells directly and whose values go
// through the workbook's name Sales. The caches hold East, West and 1, 2, the same as the cells in
// ChartPackage. The series has no c:tx and the chart no c:gapWidth, and tests below rely on both
// gaps. The fragments are pasted where the schema wants them: the pivot source before c:chart, the
// title first within it, each axis title after c:axPos.
std::string ChartXml(const TChartParts& P) {
  return "<c:chartSpace " + ChartNs + "><c:roundedCorners val=\"0\"/>" + P.Pivot + "<c:chart>" + P.Title +
         "<c:plotArea><c:layout/><c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/>"
         "<c:varyColors val=\"0\"/><c:ser><c:idx val=\"0\"/><c:order val=\"0\"/>"
         "<c:cat><c:strRef><c:f>Data!$A$2:$A$3</c:f><c:strCache><c:ptCount val=\"2\"/><c:pt idx=\"0\"><c:v>East</c:v>"
         "</c:pt><c:pt idx=\"1\"><c:v>West</c:v></c:pt></c:strCache></c:strRef></c:cat>"
         "<c:val><c:numRef><c:f>[0]!Sales</c:f><c:numCache><c:formatCode>General</c:formatCode><c:ptCount val=\"2\"/>"
         "<c:pt idx=\"0\"><c:v>1</c:v></c:pt><c:pt idx=\"1\"><c:v>2</c:v></c:pt></c:numCache></c:numRef></c:val>"
         "</c:ser><c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart>"
         "<c:catAx><c:axId val=\"1\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:delete val=\"0\"/>"
         "<c:axPos val=\"b\"/>" +
         P.CatTitle +
         "<c:crossAx val=\"2\"/></c:catAx><c:valAx><c:axId val=\"2\"/><c:scaling><c:orientation val=\"minMax\"/>"
         "</c:scaling><c:delete val=\"0\"/><c:axPos val=\"l\"/>" +
         P.ValTitle +
         "<c:crossAx val=\"1\"/></c:valAx></c:plotArea><c:plotVisOnly val=\"1\"/></c:chart></c:chartSpace>";
}

// The title's text is a reference to D1 with its cached value, and c:txPr carries the look apart
// from the text: sz counts hundredths of a point, so 1800 is 18 pt.
const std::string LinkedTitle =
    "<c:title><c:tx><c:strRef><c:f>Data!$D$1</c:f><c:strCache><c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>Revenue"
    "</c:v></c:pt></c:strCache></c:strRef></c:tx><c:overlay val=\"0\"/><c:txPr><a:bodyPr rot=\"0\"/><a:lstStyle/>"
    "<a:p><a:pPr><a:defRPr sz=\"1800\" b=\"1\"/></a:pPr><a:endParaRPr lang=\"de-DE\"/></a:p></c:txPr></c:title>";
// ChartPackage adds no pivot table of this name, so the element has to survive as plain data of
// the chart and not by way of a table in the book.
const std::string PivotSource =
    "<c:pivotSource><c:name>[Book.xlsx]Data!PivotTable1</c:name><c:fmtId val=\"0\"/></c:pivotSource>";
// A title element without c:tx says that there is a title but gives no words for it, so the
// showing program finds them itself. Leaving out the element would say that there is no title.
const std::string AutoTitle = "<c:title><c:overlay val=\"0\"/></c:title>";
// Here the text is given and is empty: one paragraph without a run. It must stay distinct from
// AutoTitle, which gives no text at all.
const std::string EmptyAxisTitle =
    "<c:title><c:tx><c:rich><a:bodyPr/><a:lstStyle/><a:p><a:endParaRPr lang=\"en-US\"/></a:p></c:rich></c:tx>"
    "<c:overlay val=\"0\"/></c:title>";

// A shape whose text has two runs of their own fonts, colours and languages.
const std::string RichShape =
    "<xdr:twoCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>20</xdr:row><xdr:rowOff>0"
    "</xdr:rowOff></xdr:from><xdr:to><xdr:col>4</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>24</xdr:row><xdr:rowOff>0"
    "</xdr:rowOff></xdr:to><xdr:sp macro=\"\" textlink=\"\"><xdr:nvSpPr><xdr:cNvPr id=\"3\" name=\"Note box\"/>"
    "<xdr:cNvSpPr txBox=\"1\"/></xdr:nvSpPr><xdr:spPr><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></xdr:spPr>"
    "<xdr:txBody><a:bodyPr wrap=\"square\"/><a:lstStyle/><a:p><a:r><a:rPr lang=\"de-DE\" sz=\"1400\" b=\"1\">"
    "<a:solidFill><a:srgbClr val=\"C00000\"/></a:solidFill></a:rPr><a:t>Umsatz </a:t></a:r><a:r><a:rPr lang=\"fr-FR\" "
    "i=\"1\"/><a:t>total</a:t></a:r></a:p></xdr:txBody></xdr:sp><xdr:clientData/></xdr:twoCellAnchor>";

// Makes a package of one sheet, "Data", and links it step by step: the sheet's relations lead to
// the drawing, the drawing's relations to the chart. The drawing holds the chart first and
// RichShape after it, so tests look a drawing up by its kind and not by a fixed index.
TParts ChartPackage(const TChartParts& AChart) {
  // The cells agree with the chart's caches: D1 holds the linked title, A2:A3 the categories and
  // B2:B3 the values 1 and 2. A difference after a save therefore comes from the edit or from the
  // writer.
  const std::string data = std::string(WorksheetOpen) +
                           "<sheetData><row r=\"1\"><c r=\"D1\" t=\"inlineStr\"><is><t>Revenue</t></is></c></row>"
                           "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>East</t></is></c><c r=\"B2\"><v>1</v></c>"
                           "</row><row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>West</t></is></c><c r=\"B3\"><v>2</v>"
                           "</c></row></sheetData><drawing r:id=\"rId1\"/></worksheet>";
  TParts parts = Book({{"Data", data}});
  // NamedSourcesReadTheirRangesOrKeepTheirValues looks for this exact definition in the workbook
  // part and replaces it, so the two texts must change together.
  AddDefinedNames(parts, "<definedName name=\"Sales\">Data!$B$2:$B$3</definedName>");
  parts.push_back({"xl/worksheets/_rels/sheet1.xml.rels", Rels(Rel("rId1", "drawing", "../drawings/drawing1.xml"))});
  // RelNs ends in one character more than the namespace has, so it is cut off before the r prefix
  // is bound to it. The chart stands in rows 1 to 15 and the shape in rows 20 to 24, so they do
  // not overlap.
  parts.push_back(
      {"xl/drawings/drawing1.xml",
       "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
       "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" xmlns:r=\"" +
           RelNs.substr(0, RelNs.size() - 1) +
           "\"><xdr:twoCellAnchor><xdr:from><xdr:col>4</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row>"
           "<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>10</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>15"
           "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:graphicFrame macro=\"\"><xdr:nvGraphicFramePr>"
           "<xdr:cNvPr id=\"2\" name=\"Chart 1\"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm>"
           "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/></xdr:xfrm><a:graphic><a:graphicData "
           "uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart "
           "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" r:id=\"rId1\"/></a:graphicData>"
           "</a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:twoCellAnchor>" +
           RichShape + "</xdr:wsDr>"});
  parts.push_back({"xl/drawings/_rels/drawing1.xml.rels", Rels(Rel("rId1", "chart", "../charts/chart1.xml"))});
  parts.push_back({"xl/charts/chart1.xml", ChartXml(AChart)});
  return parts;
}

// Saves the whole book on each call, so a change made to the model between two calls shows in the
// second result. The sheet's chart is expected under the number 1 again.
std::string SavedChart(TWorkbook& ABook) { return SavedPart(SavedXlsx(ABook), "xl/charts/chart1.xml"); }

// Looks through the first sheet in drawing order. The pointer belongs to the sheet's drawing list,
// and a change made through it changes the book.
TSheetDrawing* FirstOfKind(TWorkbook& ABook, TSheetDrawingKind AKind) {
  TSheetDrawingList& list = ABook.GetSheet(0)->Drawings();
  for (int32_t i = 0; i < list.Count(); ++i)
    if (list.GetItem(i)->Kind == AKind) return list.GetItem(i);
  // No drawing of the kind is answered with null, which callers that go on to change the chart
  // assert against first.
  return nullptr;
}

// The order is that of the fields: title, pivot source, category axis title, value axis title. The
// two axes get different kinds of wordless title on purpose, so that one cannot stand in for the
// other.
const TChartParts EveryPart{LinkedTitle, PivotSource, AutoTitle, EmptyAxisTitle};

}  // namespace

// One cell feeding the chart is edited: its caches follow the cells, reached through a defined
// name too, and everything else stands as read.
TEST(XlsxEditedRoundTrip, AChartFedByAnEditedCellKeepsWhatItHad) {
  TWorkbook book;
  Load(book, ChartPackage(EveryPart));
  // B2 feeds the chart only by way of Sales, which covers B2:B3. The value cache must therefore go
  // from 1, 2 to 10, 2, while the formula beside it stays [0]!Sales.
  book.GetSheet(0)->SetCellValue(TCellAddress::FromA1(u"B2"), TCellValue::FromNumber(10));
  // The series read their cells again here, so this has to follow the edit and come before the
  // save.
  RefreshSheetCharts(&book);
  const std::string chart = SavedChart(book);
  // PivotSource is looked for whole, with its bare opening tag. A chart written from its model has
  // attributes in that tag, as a later test expects, so a match here also shows that the part was
  // kept and just its caches renewed.
  for (const std::string& piece :
       {std::string("<c:f>[0]!Sales</c:f><c:numCache><c:formatCode>General</c:formatCode><c:ptCount val=\"2\"/>"
                    "<c:pt idx=\"0\"><c:v>10</c:v></c:pt><c:pt idx=\"1\"><c:v>2</c:v></c:pt>"),
        std::string("<c:f>Data!$D$1</c:f>"), std::string("sz=\"1800\""), PivotSource,
        std::string("<c:catAx><c:axId val=\"1\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:delete "
                    "val=\"0\"/><c:axPos val=\"b\"/><c:title><c:overlay val=\"0\"/></c:title>")})
    EXPECT_NE(chart.find(piece), std::string::npos) << piece << "\n" << chart;
  // No fixture contains these words. Finding them would mean that a default caption was put into
  // an axis title that had none.
  EXPECT_EQ(chart.find("Axis Title"), std::string::npos) << chart;
}

// A source the model cannot read again (a name of a function) keeps its values; one whose name
// reads a range reads it.
TEST(XlsxEditedRoundTrip, NamedSourcesReadTheirRangesOrKeepTheirValues) {
  struct TCase {
    const char* Name;
    std::string Definition;
    std::vector<double> Expected;
  };
  // The OFFSET covers the same two cells, B2 and B3, so working it out after the edit would give
  // 10, 2. Expecting 1, 2 proves that the values come from the file's cache and were left alone.
  const TCase cases[] = {
      {"a name of a range", "Data!$B$2:$B$3", {10, 2}},
      {"a name of a function", "OFFSET(Data!$B$2,0,0,2,1)", {1, 2}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TParts parts = ChartPackage(EveryPart);
    // The count 14 is the length of Data!$B$2:$B$3. If the fixture's definition were worded
    // otherwise, the search would find nothing and replace would throw, so the test cannot pass by
    // leaving the name unchanged.
    for (auto& [name, content] : parts)
      if (name == "xl/workbook.xml") content.replace(content.find("Data!$B$2:$B$3"), 14, c.Definition);
    TWorkbook book;
    Load(book, parts);
    book.GetSheet(0)->SetCellValue(TCellAddress::FromA1(u"B2"), TCellValue::FromNumber(10));
    RefreshSheetCharts(&book);
    // The model's series is compared here and not the saved part, so the case rests on what the
    // refresh did and not on the writer.
    EXPECT_EQ(FirstOfKind(book, sdkChart)->Series().at(0).Values, c.Expected);
  }
}

// A chart changed here is written from its model: what it read of titles and pivot sources goes
// back in the schema's places.
TEST(XlsxEditedRoundTrip, AChartWrittenFromItsModelKeepsTitlesAndPivotSource) {
  struct TCase {
    const char* Name;
    TChartParts Parts;
    std::vector<std::string> Present;
    std::vector<std::string> Absent;
  };
  // The absent pieces matter as much as the present ones. A linked title must not also turn its
  // cached word into typed text, and an automatic title must not be marked as deleted, which would
  // hide it. The empty axis title comes back with an added a:pPr, the writer's own form of the
  // same empty paragraph, so its text differs a little from the fixture's.
  const TCase cases[] = {
      {"a title linked to a cell, with its own text settings",
       {LinkedTitle, "", "", ""},
       {"<c:title><c:tx><c:strRef><c:f>Data!$D$1</c:f><c:strCache><c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>Revenue"
        "</c:v></c:pt></c:strCache></c:strRef></c:tx>",
        "<a:defRPr sz=\"1800\" b=\"1\"/>", "<c:autoTitleDeleted val=\"0\"/>"},
       {"<a:t>Revenue</a:t>"}},
      {"a pivot chart with an automatic title",
       {AutoTitle, PivotSource, "", ""},
       {"<c:roundedCorners val=\"0\"/><c:pivotSource ",
        "<c:name>[Book.xlsx]Data!PivotTable1</c:name><c:fmtId val=\"0\"/></c:pivotSource><c:chart><c:title>"
        "<c:overlay val=\"0\"/></c:title><c:autoTitleDeleted val=\"0\"/>"},
       {"<c:autoTitleDeleted val=\"1\"/>"}},
      {"axis titles without text and with empty text",
       {"", "", AutoTitle, EmptyAxisTitle},
       {"<c:axPos val=\"b\"/><c:title><c:overlay val=\"0\"/></c:title>",
        "<c:axPos val=\"l\"/><c:title><c:tx><c:rich><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr/></a:pPr>"
        "<a:endParaRPr lang=\"en-US\"/></a:p></c:rich></c:tx>"},
       {"Axis Title"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TWorkbook book;
    Load(book, ChartPackage(c.Parts));
    TSheetDrawing* chart = FirstOfKind(book, sdkChart);
    ASSERT_NE(chart, nullptr);
    // The fixture has no gap width, so the kept XML cannot supply this 40.
    chart->GapWidth = 40;  // a change only the model can carry
    const std::string written = SavedChart(book);
    // This has to hold before the rest means anything: if the chart were passed through as read,
    // the pieces below would be found without the model having carried them.
    ASSERT_NE(written.find("<c:gapWidth val=\"40\"/>"), std::string::npos) << written;
    for (const std::string& piece : c.Present)
      EXPECT_NE(written.find(piece), std::string::npos) << piece << "\n" << written;
    for (const std::string& piece : c.Absent) EXPECT_EQ(written.find(piece), std::string::npos) << piece;
    // The native format carries the same.
    TWorkbook native;
    ThroughNative(book, native);
    // The whole part is compared, so anything the native format drops or words differently shows,
    // beyond the pieces listed in the case.
    EXPECT_EQ(SavedChart(native), written);
  }
}

// A series the file left unnamed shows a name of its place, and a chart written from its model
// names it no more than the file did; a name given here is written.
TEST(XlsxEditedRoundTrip, AnUnnamedSeriesStaysUnnamed) {
  TWorkbook book;
  Load(book, ChartPackage(EveryPart));
  TSheetDrawing* chart = FirstOfKind(book, sdkChart);
  ASSERT_NE(chart, nullptr);
  ASSERT_EQ(chart->Series().size(), 1u);
  // The made-up name is for showing: the model has it as the title, and TitleInvented, cleared
  // further down, tells it from a name someone gave.
  EXPECT_EQ(chart->Series()[0].Title, u"Series1");
  // As in the test above, this forces the chart to be written from its model, where the made-up
  // name could slip into the file.
  chart->GapWidth = 40;
  TWorkbook native;
  ThroughNative(book, native);
  for (TWorkbook* copy : {&book, &native}) {
    const std::string written = SavedChart(*copy);
    ASSERT_NE(written.find("<c:gapWidth val=\"40\"/>"), std::string::npos) << written;
    EXPECT_EQ(written.find("Series1"), std::string::npos) << written;
    // In the schema a series' name comes directly after its order, so this finds a name of any
    // wording, which the search for Series1 would not.
    EXPECT_EQ(written.find("<c:order val=\"0\"/><c:tx>"), std::string::npos) << written;
  }
  std::vector<TSheetChartSeries> named = chart->Series();
  named[0].Title = u"Units";
  // The new title goes in together with the cleared flag. A title still marked as invented would
  // count as made up from the series' place and not as given.
  named[0].TitleInvented = false;
  chart->SetSeries(named);
  // A typed name is written as a plain c:v, with no c:strRef around it, since no cell stands
  // behind it.
  EXPECT_NE(SavedChart(book).find("<c:tx><c:v>Units</c:v></c:tx>"), std::string::npos);
}

// Typing a title of the chart's own ends its link to the cell; undo brings the link back.
TEST(XlsxEditedRoundTrip, ATitleTypedHereReplacesTheLinkUntilUndone) {
  TWorkbook book;
  Load(book, ChartPackage({LinkedTitle, "", "", ""}));
  TSheetDrawingList& list = book.GetSheet(0)->Drawings();
  // The command names its drawing by sheet and place in the list, not by pointer, so the index is
  // needed. The fixture is sure to hold a chart, which ends the loop.
  int32_t index = 0;
  while (list.GetItem(index)->Kind != sdkChart) ++index;
  TSheetDrawing* chart = list.GetItem(index);
  // The command takes the old and the new value of both title and name. Passing the same name
  // twice leaves it alone, and the old title is what undo puts back.
  book.UndoManager().ExecuteCommand(
      std::make_shared<TDrawingTitleCommand>(&book, 0, index, chart->Title, u"Typed", chart->Name, chart->Name));
  EXPECT_EQ(chart->ChartTitleFormula, u"");
  // The title is the one place in the chart that refers to D1. The series uses column A and the
  // name Sales, so no trace of the reference may be left.
  EXPECT_EQ(SavedChart(book).find("Data!$D$1"), std::string::npos);
  book.UndoManager().Undo();
  EXPECT_EQ(chart->ChartTitleFormula, u"Data!$D$1");
}

// A shape's text keeps its runs while its text stays; text changed here is written anew.
TEST(XlsxEditedRoundTrip, AShapeKeepsItsTextRunsWhileItsTextStays) {
  TWorkbook book;
  Load(book, ChartPackage(EveryPart));
  // The edit changes the book but not the shape, so the shape's text body still counts as read.
  book.GetSheet(0)->SetCellValue(TCellAddress::FromA1(u"B2"), TCellValue::FromNumber(10));
  // These are the runs of RichShape, character for character. The space that ends the first run is
  // part of its text, and losing it would join the two words.
  const std::string runs =
      "<a:r><a:rPr lang=\"de-DE\" sz=\"1400\" b=\"1\"><a:solidFill><a:srgbClr val=\"C00000\"/></a:solidFill></a:rPr>"
      "<a:t>Umsatz </a:t></a:r><a:r><a:rPr lang=\"fr-FR\" i=\"1\"/><a:t>total</a:t></a:r>";
  EXPECT_NE(SavedPart(SavedXlsx(book), "xl/drawings/drawing1.xml").find(runs), std::string::npos);
  TWorkbook native;
  ThroughNative(book, native);
  EXPECT_NE(SavedPart(SavedXlsx(native), "xl/drawings/drawing1.xml").find(runs), std::string::npos);
  // Set on the model directly, this leaves the kept runs in disagreement with the text, and the
  // writer has to notice that by itself.
  FirstOfKind(book, sdkShape)->Text = u"Changed";
  const std::string changed = SavedPart(SavedXlsx(book), "xl/drawings/drawing1.xml");
  // In the drawing part de-DE occurs in the first run alone, so its absence shows that the old
  // runs are gone and not merely followed by the new text.
  EXPECT_EQ(changed.find("de-DE"), std::string::npos);
  EXPECT_NE(changed.find("<a:t>Changed</a:t>"), std::string::npos);
}

// ---- pivot tables ----

namespace {

std::string SavedPivot(TWorkbook& ABook) { return SavedPart(SavedXlsx(ABook), "xl/pivotTables/pivotTable1.xml"); }

// Gives the format stored with a cell of the second sheet, where the pivot stands. A cell's own
// override wins over the shared style its index points to, so both ways of holding a format are
// covered.
TCellFormat OwnFormatOf(const TWorkbook& ABook, const char16_t* ACell) {
  const TCellAddress a = TCellAddress::FromA1(ACell);
  const TCell cell = ABook.GetSheet(1)->GetCellAt(a.Col, a.Row);
  return cell.HasFormatOverride ? cell.FormatOverride : ABook.StyleSheet().GetCellXf(cell.StyleIndex);
}

}  // namespace

TEST(XlsxEditedRoundTrip, APivotKeepsItsLayoutAndFieldsAndHasNoStyleItDidNotHave) {
  TWorkbook book;
  Load(book, PivotPackage());
  EXPECT_EQ(book.GetSheet(1)->PivotTables().GetItem(0)->StyleName(), u"");
  // Sheet 0 holds the source data, so the edit touches what the pivot is made from and not its
  // output.
  book.GetSheet(0)->SetCellValue(TCellAddress::FromA1(u"B2"), TCellValue::FromNumber(6));
  const std::string table = SavedPivot(book);
  const std::size_t fields = table.find("<pivotFields");
  ASSERT_NE(fields, std::string::npos) << table;
  // The attributes compact and outline occur both on the table and on its fields with different
  // values, such as outline 1 on the table and 0 on the field, so the two are cut apart. The
  // opening tag of the field list is shorter than 30 characters, so the search for > starts past
  // it and ends at the first field's own opening tag.
  const std::string head = table.substr(0, fields),
                    rowField = table.substr(fields, table.find('>', fields + 30) - fields);
  // The leading space ties each piece to the start of an attribute's name, so it cannot match the
  // tail of a longer one.
  for (const char* piece : {" dataCaption=\"Werte\"", " compact=\"0\"", " compactData=\"0\"", " outline=\"1\"",
                            " dataOnRows=\"1\"", " indent=\"2\""})
    EXPECT_NE(head.find(piece), std::string::npos) << piece << "\n" << head;
  for (const char* piece : {" axis=\"axisRow\"", " name=\"Area\"", " compact=\"0\"", " outline=\"0\"",
                            " subtotalTop=\"0\"", " sortType=\"descending\"", " defaultSubtotal=\"0\""})
    EXPECT_NE(rowField.find(piece), std::string::npos) << piece << "\n" << rowField;
  // Two items and no third one for a subtotal: this goes with defaultSubtotal="0" on the field,
  // and the check for t="default" below guards the same from the other side.
  EXPECT_NE(table.find("<items count=\"2\"><item x=\"0\"/><item x=\"1\"/></items>"), std::string::npos) << table;
  EXPECT_EQ(table.find("pivotTableStyleInfo"), std::string::npos) << table;
  EXPECT_EQ(table.find("t=\"default\""), std::string::npos) << table;
  // Read back, then through the native format: the same definition.
  TWorkbook again, native;
  Reload(book, again);
  // Equality with the first save shows that a second pass neither adds nor loses anything.
  EXPECT_EQ(SavedPivot(again), table);
  ThroughNative(book, native);
  EXPECT_EQ(SavedPivot(native), table);
  // A layout changed here is written as that layout.
  book.GetSheet(1)->PivotTables().GetItem(0)->SetLayoutForm(plfTabular);
  const std::string tabular = SavedPivot(book);
  EXPECT_NE(tabular.find(" outline=\"0\""), std::string::npos) << tabular;
  // The whole part is searched, so neither the table nor a field may keep the outline form it was
  // read with.
  EXPECT_EQ(tabular.find(" outline=\"1\""), std::string::npos) << tabular;
}

// The output cells keep the file's own borders and formats: neither the engine's look nor the
// source column's number format reaches them.
TEST(XlsxEditedRoundTrip, PivotOutputCellsKeepTheFilesOwnFormats) {
  TWorkbook book;
  Load(book, PivotPackage());
  book.GetSheet(0)->SetCellValue(TCellAddress::FromA1(u"B2"), TCellValue::FromNumber(6));
  TWorkbook again;
  // The formats are looked at in a book read from the saved file, so they are what was written and
  // not what the first book holds in memory.
  Reload(book, again);
  // The alpha byte FF makes the colour opaque. Both line style and colour must match, so a border
  // of the engine's own would not pass as the file's.
  const TBorderSide own{blsThin, TColorRef::FromARGB(0xFF112233u)};
  for (const char16_t* cell : {u"B3", u"B4", u"C3"}) {
    const TCellFormat f = OwnFormatOf(again, cell);
    EXPECT_TRUE(f.Border.Left == own && f.Border.Bottom == own) << Utf16ToUtf8(cell);
  }
  // General and an empty format both mean that the cell has no number format of its own, so either
  // is accepted. The source column's format would be neither.
  EXPECT_TRUE(SameTextAscii(OwnFormatOf(again, u"C4").NumberFormat, u"General") ||
              OwnFormatOf(again, u"C4").NumberFormat.empty())
      << Utf16ToUtf8(OwnFormatOf(again, u"C4").NumberFormat);
}

// ---- chart sheets ----

namespace {

// Sheet "Data" and the chart sheet "Trend" showing a chart, with the view AView and the page
// elements APage.
TParts ChartSheetPackage(const std::string& AView, const std::string& APage) {
  // Starts from the worksheet's package with its chart and adds the second sheet with a drawing
  // and a chart of its own, numbered 2 so that they do not clash with the first.
  TParts parts = ChartPackage(EveryPart);
  // The new sheet goes in last, which makes it index 1 in the book. Its rIdCs must be the id of
  // the workbook relation added next, or the entry would lead nowhere.
  for (auto& [name, content] : parts)
    if (name == "xl/workbook.xml")
      content.insert(content.find("</sheets>"), "<sheet name=\"Trend\" sheetId=\"2\" r:id=\"rIdCs\"/>");
  AddWorkbookRel(parts, Rel("rIdCs", "chartsheet", "chartsheets/sheet1.xml"));
  // The order is the schema's: properties, views, page elements, drawing. AView and APage are
  // pasted raw, so an empty APage gives a chart sheet with no page settings at all.
  parts.push_back({"xl/chartsheets/sheet1.xml", "<chartsheet xmlns=\"" + MainNs + "\" xmlns:r=\"" +
                                                    RelNs.substr(0, RelNs.size() - 1) + "\"><sheetPr/><sheetViews>" +
                                                    AView + "</sheetViews>" + APage +
                                                    "<drawing r:id=\"rId1\"/></chartsheet>"});
  parts.push_back({"xl/chartsheets/_rels/sheet1.xml.rels", Rels(Rel("rId1", "drawing", "../drawings/drawing2.xml"))});
  parts.push_back(
      {"xl/drawings/drawing2.xml",
       "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
       "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" xmlns:r=\"" +
           RelNs.substr(0, RelNs.size() - 1) +
           "\"><xdr:absoluteAnchor><xdr:pos x=\"0\" y=\"0\"/><xdr:ext cx=\"8670000\" cy=\"6300000\"/>"
           "<xdr:graphicFrame macro=\"\"><xdr:nvGraphicFramePr><xdr:cNvPr id=\"2\" name=\"Chart 2\"/>"
           "<xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" "
           "cy=\"0\"/></xdr:xfrm><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/"
           "chart\"><c:chart xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" r:id=\"rId1\"/>"
           "</a:graphicData></a:graphic></xdr:graphicFrame><xdr:clientData/></xdr:absoluteAnchor></xdr:wsDr>"});
  parts.push_back({"xl/drawings/_rels/drawing2.xml.rels", Rels(Rel("rId1", "chart", "../charts/chart2.xml"))});
  // This chart has no titles and no pivot source, so what a test finds of those can come from the
  // worksheet's chart alone.
  parts.push_back({"xl/charts/chart2.xml", ChartXml({})});
  return parts;
}

// The chart sheet's relations hold rId1 and no rId7. The page setup has to come back without that
// reference, since it would point at nothing in the saved package.
const std::string ChartSheetPage =
    "<pageMargins left=\"0.3\" right=\"0.3\" top=\"0.4\" bottom=\"0.4\" header=\"0.2\" footer=\"0.2\"/>"
    "<pageSetup paperSize=\"9\" orientation=\"landscape\" r:id=\"rId7\"/><headerFooter><oddHeader>&amp;CQuarterly"
    "</oddHeader></headerFooter>";

// The part was read as sheet1.xml but is looked for as sheet2.xml, because the saved name follows
// the sheet's place in the workbook and not the name in the file.
std::string SavedChartSheet(TWorkbook& ABook) { return SavedPart(SavedXlsx(ABook), "xl/chartsheets/sheet2.xml"); }

}  // namespace

TEST(XlsxEditedRoundTrip, AChartSheetKeepsItsViewAndPage) {
  struct TCase {
    const char* Name;
    std::string View, Page;
    std::vector<std::string> Present, Absent;
  };
  // In the first case the page elements and the drawing are one unbroken piece, which fixes their
  // order and lets nothing come between them. The second guards the other way: defaults of the
  // model must not appear in a file that stated none, and "zoom" covers both zoomScale and
  // zoomToFit.
  const TCase cases[] = {
      {"zoom, fit, margins, page settings, header",
       "<sheetView zoomScale=\"85\" workbookViewId=\"0\" zoomToFit=\"1\"/>",
       ChartSheetPage,
       {"zoomScale=\"85\"", "zoomToFit=\"1\"",
        "<pageMargins left=\"0.3\" right=\"0.3\" top=\"0.4\" bottom=\"0.4\" header=\"0.2\" footer=\"0.2\"/>"
        "<pageSetup paperSize=\"9\" orientation=\"landscape\"/><headerFooter><oddHeader>&amp;CQuarterly</oddHeader>"
        "</headerFooter><drawing r:id=\"rId1\"/>"},
       {"rId7"}},
      {"nothing of either",
       "<sheetView workbookViewId=\"0\"/>",
       "",
       {},
       {"zoom", "pageMargins", "pageSetup", "headerFooter"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TWorkbook book;
    Load(book, ChartSheetPackage(c.View, c.Page));
    // Read as a worksheet, the sheet would be saved in another part and the checks below would say
    // nothing about chart sheets.
    ASSERT_TRUE(book.GetSheet(1)->IsChartSheet());
    book.GetSheet(0)->SetCellValue(TCellAddress::FromA1(u"B2"), TCellValue::FromNumber(6));
    const std::string part = SavedChartSheet(book);
    for (const std::string& piece : c.Present) EXPECT_NE(part.find(piece), std::string::npos) << piece << "\n" << part;
    for (const std::string& piece : c.Absent) EXPECT_EQ(part.find(piece), std::string::npos) << piece << "\n" << part;
    TWorkbook again, native;
    Reload(book, again);
    EXPECT_EQ(SavedChartSheet(again), part);
    ThroughNative(book, native);
    ASSERT_TRUE(native.GetSheet(1)->IsChartSheet());
    EXPECT_EQ(SavedChartSheet(native), part);
  }
}

// The tab's colour, as a theme colour or as RGB, comes back on a chart sheet as on a worksheet.
TEST(XlsxEditedRoundTrip, AChartSheetKeepsItsTabColour) {
  for (const std::string tab : {"<tabColor theme=\"5\" tint=\"0.4\"/>", "<tabColor rgb=\"FF00B050\"/>"}) {
    SCOPED_TRACE(tab);
    TParts parts = ChartSheetPackage("<sheetView workbookViewId=\"0\"/>", "");
    // The count 10 is the length of the empty properties element, which gives way to one that
    // holds the colour.
    for (auto& [name, content] : parts)
      if (name == "xl/chartsheets/sheet1.xml")
        content.replace(content.find("<sheetPr/>"), 10, "<sheetPr>" + tab + "</sheetPr>");
    TWorkbook book;
    Load(book, parts);
    ASSERT_TRUE(book.GetSheet(1)->HasTabColor());
    const std::string part = SavedChartSheet(book);
    // The colour must come back in the form it had: a theme index with its tint may not be turned
    // into RGB, though both could show the same colour.
    EXPECT_NE(part.find("<sheetPr>" + tab + "</sheetPr><sheetViews>"), std::string::npos) << part;
    TWorkbook again, native;
    Reload(book, again);
    EXPECT_EQ(SavedChartSheet(again), part);
    ThroughNative(book, native);
    EXPECT_EQ(SavedChartSheet(native), part);
  }
}

// Page settings changed here are written from the model, in what a chart sheet's page can hold.
TEST(XlsxEditedRoundTrip, AChartSheetsChangedPageIsWrittenFromTheModel) {
  TWorkbook book;
  Load(book, ChartSheetPackage("<sheetView workbookViewId=\"0\"/>", ChartSheetPage));
  // One margin is changed while the fixture's other settings stay, so the part must show 1.25
  // beside the 0.3 that was read on the right.
  book.GetSheet(1)->PageSetup().SetMarginLeft(1.25);
  const std::string part = SavedChartSheet(book);
  EXPECT_NE(part.find("<pageMargins left=\"1.25\" right=\"0.3\""), std::string::npos) << part;
  EXPECT_NE(part.find("orientation=\"landscape\""), std::string::npos) << part;
  EXPECT_NE(part.find("<oddHeader>&amp;CQuarterly</oddHeader>"), std::string::npos) << part;
  // A worksheet's page setup can hold this attribute but a chart sheet's cannot, so writing the
  // model out in full would break the schema.
  EXPECT_EQ(part.find("fitToWidth"), std::string::npos) << part;
}

// ---- notes ----

namespace {

// Row 2 and Column 1 count from zero, so the box belongs to the note in B3. Its being shown is
// stated twice, by visibility in the style and by x:Visible, and the two must agree after a save.
// Size, place and fill are stated outright so that a box made anew can be told from this one.
const std::string NoteVml =
    "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
    "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><o:shapelayout v:ext=\"edit\"><o:idmap v:ext=\"edit\" "
    "data=\"1\"/></o:shapelayout><v:shapetype id=\"_x0000_t202\" coordsize=\"21600,21600\" o:spt=\"202\" "
    "path=\"m,l,21600r21600,l21600,xe\"/><v:shape id=\"_x0000_s1025\" type=\"#_x0000_t202\" "
    "style=\"position:absolute;margin-left:200pt;margin-top:30pt;width:250pt;height:90pt;z-index:1;visibility:"
    "visible\" "
    "fillcolor=\"#ccffcc\" o:insetmode=\"auto\"><v:fill color2=\"#ccffcc\"/><v:textbox/><x:ClientData "
    "ObjectType=\"Note\"><x:MoveWithCells/><x:Anchor>5, 10, 2, 4, 9, 20, 8, 5</x:Anchor><x:AutoFill>False"
    "</x:AutoFill><x:Row>2</x:Row><x:Column>1</x:Column><x:Visible/></x:ClientData></v:shape></xml>";

// A note comes in two parts: the comments part has its text and author, the VML its box. The sheet
// names just the VML, by rId2 in legacyDrawing, and the comments part is reached through its
// relation's type.
TParts NotePackage() {
  TParts parts = OneSheet("<row r=\"3\"><c r=\"B3\"><v>1</v></c></row>", {}, {}, "<legacyDrawing r:id=\"rId2\"/>");
  parts.push_back(
      {"xl/worksheets/_rels/sheet1.xml.rels",
       Rels(Rel("rId1", "comments", "../comments1.xml") + Rel("rId2", "vmlDrawing", "../drawings/vmlDrawing1.vml"))});
  parts.push_back({"xl/comments1.xml", "<comments xmlns=\"" + MainNs +
                                           "\"><authors><author>Ann</author></authors><commentList><comment ref=\"B3\" "
                                           "authorId=\"0\"><text><t>Check this</t></text></comment></commentList>"
                                           "</comments>"});
  parts.push_back({"xl/drawings/vmlDrawing1.vml", NoteVml});
  return parts;
}

// Tries two part names, so the tests do not depend on which number the writer gives. With neither
// there the result is empty, which would satisfy a check for absence, so tests pair such checks
// with one for a piece that must be present.
std::string SavedVml(TWorkbook& ABook) {
  const std::vector<uint8_t> saved = SavedXlsx(ABook);
  for (const char* name : {"xl/drawings/vmlDrawing1.vml", "xl/drawings/vmlDrawing2.vml"})
    if (SavedPart(saved, name) != "(missing)") return SavedPart(saved, name);
  return {};
}

}  // namespace

TEST(XlsxEditedRoundTrip, ANoteKeepsItsBoxUntilItMoves) {
  TWorkbook book;
  Load(book, NotePackage());
  // A1 lies away from the note in B3, so the book changes while the note and its box do not.
  book.GetSheet(0)->SetCellValue(TCellAddress::FromA1(u"A1"), TCellValue::FromNumber(2));
  const std::string vml = SavedVml(book);
  for (const char* piece : {"margin-left:200pt;margin-top:30pt;width:250pt;height:90pt", "fillcolor=\"#ccffcc\"",
                            "<x:Anchor>5, 10, 2, 4, 9, 20, 8, 5</x:Anchor>", "<x:Visible/>"})
    EXPECT_NE(vml.find(piece), std::string::npos) << piece << "\n" << vml;
  TWorkbook native;
  ThroughNative(book, native);
  EXPECT_EQ(SavedVml(native), vml);
  // Hidden now: the same box, hidden.
  book.GetSheet(0)->Comments().SetVisible(2, 3, false);
  const std::string hidden = SavedVml(book);
  // The piece starts with the fixture's height and runs on to the new visibility, so it shows at
  // once that the box is the old one and that just its state changed.
  EXPECT_NE(hidden.find("height:90pt;z-index:1;visibility:hidden"), std::string::npos) << hidden;
  EXPECT_EQ(hidden.find("<x:Visible/>"), std::string::npos) << hidden;
  // Moved with its row: a new box where it now stands.
  book.GetSheet(0)->InsertRows(1, 1);
  const std::string moved = SavedVml(book);
  EXPECT_EQ(moved.find("margin-left:200pt"), std::string::npos) << moved;
  EXPECT_NE(moved.find("<x:Row>3</x:Row>"), std::string::npos) << moved;
}

// ---- what cannot be kept as read ----

namespace {

// Saves for the sake of the messages and drops the bytes. Each call is a new save with a new list,
// so counts from different calls do not add up.
std::vector<std::string> SaveMessages(TWorkbook& ABook) {
  std::ostringstream out;
  std::vector<std::string> messages;
  TXlsxWriter::SaveToStream(ABook, out, xmmAsKept, &messages);
  return messages;
}

// Counts the messages that contain the piece, not how often it occurs, so expecting 1 also rules
// out the same notice being given twice.
std::size_t Telling(const std::vector<std::string>& AMessages, const std::string& APiece) {
  return static_cast<std::size_t>(std::count_if(AMessages.begin(), AMessages.end(), [&](const std::string& AMessage) {
    return AMessage.find(APiece) != std::string::npos;
  }));
}

}  // namespace

// A note's box, a chart sheet's page and a shape's text body that go out other than as read are
// each told once; kept as read, nothing is told.
TEST(XlsxEditedRoundTrip, WhatCannotBeKeptAsReadIsTold) {
  {
    TWorkbook book;
    Load(book, NotePackage());
    EXPECT_EQ(Telling(SaveMessages(book), "note box"), 0u);
    // The same move as in the test above: the box as read no longer fits the note's place, and its
    // loss must be reported with the sheet's name and the number of boxes.
    book.GetSheet(0)->InsertRows(1, 1);
    const std::vector<std::string> messages = SaveMessages(book);
    EXPECT_EQ(Telling(messages, "Sheet \"Sheet1\": 1 note box(es) as read cannot be kept"), 1u)
        << (messages.empty() ? "" : messages.front());
  }
  {
    TWorkbook book;
    Load(book, ChartSheetPackage("<sheetView workbookViewId=\"0\"/>", ChartSheetPage));
    EXPECT_EQ(Telling(SaveMessages(book), "page settings"), 0u);
    // The element is in the right namespace but under a prefix of its own. That is valid XML, yet
    // it cannot be copied into the saved part as it stands, so the settings go out in another form
    // and that is told.
    TParts parts = ChartSheetPackage("<sheetView workbookViewId=\"0\"/>",
                                     "<x:pageSetup xmlns:x=\"" + MainNs + "\" orientation=\"landscape\"/>");
    TWorkbook odd;
    Load(odd, parts);
    EXPECT_EQ(Telling(SaveMessages(odd), "Sheet \"Trend\": the chart sheet's page settings as read cannot be kept"),
              1u);
  }
  {
    TWorkbook book;
    Load(book, ChartPackage(EveryPart));
    EXPECT_EQ(Telling(SaveMessages(book), "shape text"), 0u);
    TParts parts = ChartPackage(EveryPart);
    for (auto& [name, content] : parts)
      if (name == "xl/drawings/drawing1.xml") {
        const std::string run = "<a:rPr lang=\"fr-FR\" i=\"1\"/>";
        // The link points to rId9, while the drawing's relations hold rId1 alone. A text body that
        // leans on a relation cannot be copied by itself, so it has to be written anew and
        // reported.
        content.replace(content.find(run), run.size(),
                        "<a:rPr lang=\"fr-FR\" i=\"1\"><a:hlinkClick r:id=\"rId9\"/></a:rPr>");
      }
    TWorkbook linked;
    Load(linked, parts);
    const std::vector<std::string> messages = SaveMessages(linked);
    EXPECT_EQ(Telling(messages, "1 shape text(s) as read cannot be kept"), 1u);
    // Its text changed here, the shape's text is the model's anyway: nothing to tell.
    FirstOfKind(linked, sdkShape)->Text = u"Other";
    EXPECT_EQ(Telling(SaveMessages(linked), "shape text"), 0u);
  }
}

}  // namespace XlsxEditedRoundTripTestFile
