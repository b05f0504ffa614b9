// Drawing parts: pictures, shapes, groups and charts read with their anchors, written back, and
// read again to the same model; broken drawings cost only themselves.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "QdvTest.hpp"
#include "Quadrivon.IO.Xlsx.Charts.hpp"
#include "Quadrivon.IO.Xlsx.Drawings.hpp"
#include "Quadrivon.IO.Package.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.IO.Xml.hpp"
#include "Quadrivon.IO.Xlsx.Common.hpp"
#include "Quadrivon.UndoCommands.Sheets.hpp"
#include "XlsxSavedPackage.hpp"
#include "XlsxTestPackage.hpp"

namespace XlsxDrawingsTestFile {

using namespace Quadrivon;
using namespace XlsxTest;

namespace {

// The length 69 is passed by hand because the literal holds zero bytes. Built from a plain char
// pointer, the string would end at the first of them, and the byte comparison in the reading test
// would see a cut picture. Anyone who changes the bytes must count again.
const std::string Png(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00\x00"
    "\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x00\x03\x01\x01\x00\xc9\xfe\x92"
    "\xef\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    69);
// An array rather than a pointer, so that sizeof on the next line gives the size of the whole
// literal, embedded zeros included.
const char JpegBytes[] = "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xFF\xD9";
// One is taken off for the terminating zero the compiler adds to the literal, so the string ends
// with the last written byte.
const std::string Jpeg(JpegBytes, sizeof JpegBytes - 1);

// The opening tag alone. The caller appends the anchors and the closing tag, so a test can also
// leave the closing tag out to get a damaged part. The prefixes xdr, a, r and c that the other
// helpers use are declared here and nowhere else in a drawing.
const std::string WsDr =
    "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\">";

// Column and row are written as given, counted from 0 as in the file format, while the model
// counts from 1: Marker("from", 1, 2) is read as FromCol 2 and FromRow 3. The tag is "from" or
// "to". Offsets are in EMU and may be negative, which the tests of broken anchors use.
std::string Marker(const char* ATag, int ACol, int ARow, int AColOff = 0, int ARowOff = 0) {
  return std::string("<xdr:") + ATag + "><xdr:col>" + std::to_string(ACol) + "</xdr:col><xdr:colOff>" +
         std::to_string(AColOff) + "</xdr:colOff><xdr:row>" + std::to_string(ARow) + "</xdr:row><xdr:rowOff>" +
         std::to_string(ARowOff) + "</xdr:rowOff></xdr:" + ATag + ">";
}

// The picture names its image by relationship id alone, so the drawing's relationship part has to
// hold ARelId, unless a test wants the image to be missing. AName goes in without escaping and
// must hold no markup characters. The hidden attribute is left out entirely when AHidden is false.
std::string PicXml(const char* AName, const char* ARelId, bool AHidden = false) {
  return std::string("<xdr:pic><xdr:nvPicPr><xdr:cNvPr id=\"2\" name=\"") + AName + "\"" +
         (AHidden ? " hidden=\"1\"" : "") + "/><xdr:cNvPicPr/></xdr:nvPicPr><xdr:blipFill><a:blip r:embed=\"" + ARelId +
         "\"/><a:stretch/></xdr:blipFill><xdr:spPr><a:prstGeom prst=\"rect\"/></xdr:spPr></xdr:pic>";
}

// The frame carries only a reference to the chart. Its own transform is all zeros, so position and
// size must come from the anchor around it. As in PicXml, the name is not escaped and ARelId is
// looked up in the drawing's relationships.
std::string FrameXml(const char* AName, const char* ARelId) {
  return std::string("<xdr:graphicFrame><xdr:nvGraphicFramePr><xdr:cNvPr id=\"3\" name=\"") + AName +
         "\"/><xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" "
         "cy=\"0\"/></xdr:xfrm><a:graphic><a:graphicData "
         "uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\">"
         "<c:chart r:id=\"" +
         ARelId + "\"/></a:graphicData></a:graphic></xdr:graphicFrame>";
}

// Opens a chart part in the way WsDr opens a drawing. The callers close the chartSpace element
// themselves, and one test cuts the part short after it to get damaged XML.
const std::string ChartNs =
    "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";

// Builds a reference with its cached points: the formula, the number of points, then one element
// for each value. NumRef("Sheet1!$B$2:$B$4", {1, 2.5, 3}) gives ptCount 3 and the indexes 0, 1 and
// 2. An empty list gives a cache with count 0. The formula is not escaped.
std::string NumRef(const std::string& AF, std::initializer_list<double> AValues) {
  std::string x =
      "<c:numRef><c:f>" + AF + "</c:f><c:numCache><c:ptCount val=\"" + std::to_string(AValues.size()) + "\"/>";
  int i = 0;
  for (double v : AValues) {
    // The stream's default format keeps six significant digits, so 2.5 is written as "2.5" but a
    // third would be rounded. The values passed here must be short enough to compare exactly after
    // reading.
    std::ostringstream s;
    s << v;
    x += "<c:pt idx=\"" + std::to_string(i++) + "\"><c:v>" + s.str() + "</c:v></c:pt>";
  }
  return x + "</c:numCache></c:numRef>";
}

// The text counterpart of NumRef, with a strCache in place of the numCache. The texts are inserted
// without escaping, so a caller that needs an ampersand has to pass the entity.
std::string StrRef(const std::string& AF, std::initializer_list<const char*> ATexts) {
  std::string x =
      "<c:strRef><c:f>" + AF + "</c:f><c:strCache><c:ptCount val=\"" + std::to_string(ATexts.size()) + "\"/>";
  int i = 0;
  for (const char* t : ATexts) x += "<c:pt idx=\"" + std::to_string(i++) + "\"><c:v>" + t + "</c:v></c:pt>";
  return x + "</c:strCache></c:strRef>";
}

// A column chart with a line on top, a title, a right legend, formatting and an axis title.
std::string ComboChart() {
  // The bar and the line plot name the same axis ids, 1 and 2, which puts them on one pair of
  // axes. The first series has a title and a fill for point 2 alone; the second has no title, so
  // the reader must supply one. Title size 1400 is in hundredths of a point, which gives 14.
  return ChartNs +
         "<c:roundedCorners val=\"0\"/><c:chart><c:title><c:tx><c:rich><a:bodyPr/><a:p><a:r><a:rPr sz=\"1400\" "
         "b=\"1\"/>"
         "<a:t>Sales &amp; costs</a:t></a:r></a:p></c:rich></c:tx><c:overlay val=\"0\"/></c:title>"
         "<c:autoTitleDeleted val=\"0\"/><c:plotArea><c:layout/>"
         "<c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/><c:varyColors val=\"0\"/>"
         "<c:ser><c:idx val=\"0\"/><c:order val=\"0\"/><c:tx>" +
         StrRef("Sheet1!$B$1", {"Sales"}) +
         "</c:tx><c:spPr><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></c:spPr>"
         "<c:dPt><c:idx val=\"2\"/><c:spPr><a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill></c:spPr></c:dPt>"
         "<c:cat>" +
         StrRef("Sheet1!$A$2:$A$4", {"a", "b", "c"}) + "</c:cat><c:val>" + NumRef("Sheet1!$B$2:$B$4", {1, 2.5, 3}) +
         "</c:val></c:ser>"
         "<c:gapWidth val=\"80\"/><c:overlap val=\"10\"/><c:axId val=\"1\"/><c:axId val=\"2\"/></c:barChart>"
         "<c:lineChart><c:grouping val=\"standard\"/><c:varyColors val=\"0\"/>"
         "<c:ser><c:idx val=\"1\"/><c:order val=\"1\"/><c:marker><c:symbol val=\"circle\"/><c:size "
         "val=\"7\"/></c:marker>"
         "<c:cat>" +
         StrRef("Sheet1!$A$2:$A$4", {"a", "b", "c"}) + "</c:cat><c:val>" + NumRef("Sheet1!$C$2:$C$4", {4, 5, 6}) +
         "</c:val><c:smooth val=\"0\"/></c:ser>"
         "<c:axId val=\"1\"/><c:axId val=\"2\"/></c:lineChart>"
         "<c:catAx><c:axId val=\"1\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:delete val=\"0\"/>"
         "<c:axPos val=\"b\"/><c:crossAx val=\"2\"/></c:catAx>"
         "<c:valAx><c:axId val=\"2\"/><c:scaling><c:orientation val=\"minMax\"/><c:max val=\"10\"/></c:scaling>"
         "<c:delete val=\"0\"/><c:axPos val=\"l\"/><c:majorGridlines/><c:title><c:tx><c:rich><a:bodyPr "
         "rot=\"-5400000\"/>"
         "<a:p><a:r><a:t>Euro</a:t></a:r></a:p></c:rich></c:tx></c:title><c:numFmt formatCode=\"0.0\"/>"
         "<c:crossAx val=\"1\"/><c:crossBetween val=\"between\"/></c:valAx></c:plotArea>"
         "<c:legend><c:legendPos val=\"r\"/><c:overlay val=\"0\"/></c:legend><c:plotVisOnly val=\"1\"/></c:chart>"
         "</c:chartSpace>";
}

// The smallest scatter chart the tests need: one series, two value axes crossing each other, no
// title and no legend. The sheet name in its ranges is quoted because of the space, and the rename
// test searches for exactly that quoted form.
std::string ScatterChart() {
  return ChartNs +
         "<c:chart><c:plotArea><c:scatterChart><c:scatterStyle val=\"smoothMarker\"/>"
         "<c:ser><c:idx val=\"0\"/><c:order val=\"0\"/><c:xVal>" +
         NumRef("'My Data'!$A$1:$A$3", {1, 2, 4}) + "</c:xVal><c:yVal>" + NumRef("'My Data'!$B$1:$B$3", {1, 4, 16}) +
         "</c:yVal></c:ser>"
         "<c:axId val=\"5\"/><c:axId val=\"6\"/></c:scatterChart>"
         "<c:valAx><c:axId val=\"5\"/><c:scaling/><c:axPos val=\"b\"/><c:crossAx val=\"6\"/></c:valAx>"
         "<c:valAx><c:axId val=\"6\"/><c:scaling/><c:axPos val=\"l\"/><c:crossAx val=\"5\"/></c:valAx>"
         "</c:plotArea></c:chart></c:chartSpace>";
}

// Two colours followed by a variation element. The reading test expects a palette of exactly two
// entries, so the variation must not count as a colour. The second colour is a scheme colour and
// has to be resolved before it can stand in the palette.
const std::string ColorsPart =
    "<cs:colorStyle xmlns:cs=\"http://schemas.microsoft.com/office/drawing/2012/chartStyle\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" meth=\"cycle\" id=\"10\">"
    "<a:srgbClr val=\"112233\"/><a:schemeClr val=\"accent2\"/><cs:variation/></cs:colorStyle>";

// Sheet1: a picture (two-cell), a combo chart (one-cell), a text box (two-cell "oneCell"), a
// connector, a hidden JPEG picture (absolute) and a group of two shapes. Sheet "My Data": a
// scatter chart with a colours part.
TParts DrawingPackage() {
  // The sheet names its drawing by rId7, while the relationship part also holds rId3 of another
  // type. The right target is therefore found only by going through the id, not by taking the
  // first relationship.
  const std::string sheet = std::string(WorksheetOpen) +
                            "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>"
                            "<drawing r:id=\"rId7\"/></worksheet>";
  // The order of the anchors fixes the indexes the tests use: 0 is "Logo", 1 is "Chart 1", 2 is
  // "Note", 3 is "Arrow" and 4 is "Secret". A new anchor belongs at the end, or those indexes
  // shift. The closing tag is still missing here and is added where the part is stored.
  const std::string drawing1 =
      WsDr + "<xdr:twoCellAnchor>" + Marker("from", 1, 2, 100, 200) + Marker("to", 4, 9, 300, 400) +
      PicXml("Logo", "rIdA") + "<xdr:clientData/></xdr:twoCellAnchor>" + "<xdr:oneCellAnchor>" + Marker("from", 6, 1) +
      "<xdr:ext cx=\"4572000\" cy=\"2743200\"/>" + FrameXml("Chart 1", "rIdC") +
      "<xdr:clientData/></xdr:oneCellAnchor>" + "<xdr:twoCellAnchor editAs=\"oneCell\">" + Marker("from", 0, 12) +
      Marker("to", 3, 15) +
      "<xdr:sp><xdr:nvSpPr><xdr:cNvPr id=\"4\" name=\"Note\"/><xdr:cNvSpPr txBox=\"1\"/></xdr:nvSpPr><xdr:spPr>"
      "<a:xfrm rot=\"5400000\" flipH=\"1\"><a:off x=\"0\" y=\"0\"/><a:ext cx=\"2000000\" cy=\"500000\"/></a:xfrm>"
      "<a:prstGeom prst=\"roundRect\"><a:avLst><a:gd name=\"adj\" fmla=\"val 12000\"/></a:avLst></a:prstGeom>"
      "<a:solidFill><a:srgbClr val=\"003366\"/></a:solidFill><a:ln w=\"25400\"><a:solidFill><a:srgbClr val=\"FF8800\"/>"
      "</a:solidFill></a:ln></xdr:spPr><xdr:txBody><a:bodyPr anchor=\"ctr\" wrap=\"none\" lIns=\"10\"/><a:p><a:pPr "
      "algn=\"ctr\"/>"
      "<a:r><a:rPr b=\"1\" sz=\"1800\"/><a:t>Hello</a:t></a:r></a:p><a:p/><a:p><a:r><a:t>World</a:t></a:r></a:p>"
      "</xdr:txBody></xdr:sp><xdr:clientData/></xdr:twoCellAnchor>"
      "<xdr:twoCellAnchor>" +
      Marker("from", 5, 20) + Marker("to", 8, 22) +
      "<xdr:cxnSp><xdr:nvCxnSpPr><xdr:cNvPr id=\"5\" name=\"Arrow\"/><xdr:cNvCxnSpPr/></xdr:nvCxnSpPr><xdr:spPr>"
      "<a:prstGeom prst=\"bentConnector3\"/></xdr:spPr><xdr:style><a:lnRef idx=\"2\"><a:srgbClr val=\"0000FF\"/>"
      "</a:lnRef></xdr:style></xdr:cxnSp><xdr:clientData/></xdr:twoCellAnchor>"
      "<xdr:absoluteAnchor><xdr:pos x=\"914400\" y=\"457200\"/><xdr:ext cx=\"100000\" cy=\"200000\"/>" +
      PicXml("Secret", "rIdB", true) + "<xdr:clientData/></xdr:absoluteAnchor>";
  // Targets are relative to the folder of the drawing, so "../media/image1.png" means
  // xl/media/image1.png. The ids are words rather than numbers in sequence, so nothing may depend
  // on their form.
  const std::string drawing1Rels =
      Rels(Rel("rIdA", "image", "../media/image1.png") + Rel("rIdB", "image", "../media/photo.jpeg") +
           Rel("rIdC", "chart", "../charts/chart1.xml"));
  // The id rId1 here belongs to the relationships of the second sheet. The second drawing uses an
  // rId1 as well, for its chart: ids are local to the part that owns them.
  const std::string sheet2 = std::string(WorksheetOpen) + "<sheetData/><drawing r:id=\"rId1\"/></worksheet>";
  const std::string drawing2 = WsDr + "<xdr:twoCellAnchor>" + Marker("from", 0, 0) + Marker("to", 5, 10) +
                               FrameXml("Scatter", "rId1") + "<xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>";
  TParts parts = Book({{"Sheet1", sheet}, {"My Data", sheet2}});
  // The vmlDrawing relationship names a part that is not added below. The reading test still
  // expects no messages, so a relationship of that type without its part must pass in silence.
  parts.push_back({"xl/worksheets/_rels/sheet1.xml.rels",
                   Rels("<Relationship Id=\"rId3\" Type=\"" + RelNs + "vmlDrawing\" Target=\"../drawings/vml1.vml\"/>" +
                        Rel("rId7", "drawing", "../drawings/drawing1.xml"))});
  // The closing tag is added here, which makes the part complete.
  parts.push_back({"xl/drawings/drawing1.xml", drawing1 + "</xdr:wsDr>"});
  parts.push_back({"xl/drawings/_rels/drawing1.xml.rels", drawing1Rels});
  parts.push_back({"xl/media/image1.png", Png});
  // The extension is .jpeg on purpose: after saving, the tests look for the same picture as
  // image2.jpg.
  parts.push_back({"xl/media/photo.jpeg", Jpeg});
  parts.push_back({"xl/charts/chart1.xml", ComboChart()});
  parts.push_back({"xl/worksheets/_rels/sheet2.xml.rels", Rels(Rel("rId1", "drawing", "../drawings/drawing2.xml"))});
  parts.push_back({"xl/drawings/drawing2.xml", drawing2});
  // The chart is number 7 and not 2, so that the saving test can see the parts being numbered
  // anew: chart7.xml comes back as chart2.xml and its colours part as colors2.xml.
  parts.push_back({"xl/drawings/_rels/drawing2.xml.rels", Rels(Rel("rId1", "chart", "../charts/chart7.xml"))});
  parts.push_back({"xl/charts/chart7.xml", ScatterChart()});
  // The relationship type is spelled out because it lies in another namespace than the types
  // written through Rel. The target has no folder, so it is resolved beside the chart.
  parts.push_back({"xl/charts/_rels/chart7.xml.rels",
                   Rels("<Relationship Id=\"rId2\" Type=\"http://schemas.microsoft.com/office/2011/relationships/"
                        "chartColorStyle\" Target=\"colors7.xml\"/>")});
  parts.push_back({"xl/charts/colors7.xml", ColorsPart});
  return parts;
}

// Every field of two drawings, the chart model included.
void ExpectSameDrawing(const TSheetDrawing& A, const TSheetDrawing& B, const std::string& AWhere) {
  // The trace names the sheet and the drawing in every failure below, which matters because this
  // runs in a loop over many drawings.
  SCOPED_TRACE(AWhere);
  EXPECT_EQ(A.Anchor, B.Anchor);
  EXPECT_EQ(A.Kind, B.Kind);
  EXPECT_EQ(A.Name, B.Name);
  EXPECT_EQ(A.Hidden, B.Hidden);
  EXPECT_EQ(A.ZOrder, B.ZOrder);
  // A fatal check, since the loop below indexes both lists by the size of the first. It leaves
  // this function only; the caller goes on with the next drawing.
  ASSERT_EQ(A.Groups.size(), B.Groups.size());
  // The nesting is compared by depth and name. Group ids are left out, so two workbooks may number
  // their groups differently and still count as the same.
  for (std::size_t g = 0; g < A.Groups.size(); ++g) EXPECT_EQ(A.Groups[g].Name, B.Groups[g].Name) << g;
  EXPECT_EQ(A.ImageBytes(), B.ImageBytes());
  EXPECT_EQ(A.ContentType(), B.ContentType());
  EXPECT_EQ(A.ImageOpacity, B.ImageOpacity);
  EXPECT_EQ(A.InkMlBytes(), B.InkMlBytes());
  EXPECT_EQ(A.InkTipWidthCm, B.InkTipWidthCm);
  EXPECT_EQ(A.InkTipHeightCm, B.InkTipHeightCm);
  // The chart model is compared through one library function, for pictures and shapes too. The
  // style and colours XML are checked separately below.
  EXPECT_TRUE(SameChartModel(A, B));
  EXPECT_EQ(A.ChartStyleXml, B.ChartStyleXml);
  EXPECT_EQ(A.ChartColorsXml, B.ChartColorsXml);
  EXPECT_EQ(A.PresetGeom, B.PresetGeom);
  EXPECT_EQ(A.GeomAdj1, B.GeomAdj1);
  EXPECT_EQ(A.FillColor, B.FillColor);
  EXPECT_EQ(A.HasFill, B.HasFill);
  EXPECT_EQ(A.LineColor, B.LineColor);
  EXPECT_EQ(A.HasLine, B.HasLine);
  EXPECT_EQ(A.LineWidthEmu, B.LineWidthEmu);
  EXPECT_EQ(A.Rotation, B.Rotation);
  EXPECT_EQ(A.FlipH, B.FlipH);
  EXPECT_EQ(A.FlipV, B.FlipV);
  EXPECT_EQ(A.Text, B.Text);
  EXPECT_EQ(A.TextBold, B.TextBold);
  EXPECT_EQ(A.TextSize, B.TextSize);
  EXPECT_EQ(A.TextColor, B.TextColor);
  EXPECT_EQ(A.TextHAlign, B.TextHAlign);
  EXPECT_EQ(A.TextVAlign, B.TextVAlign);
  EXPECT_EQ(A.TextWrap, B.TextWrap);
  EXPECT_EQ(A.IsTextBox, B.IsTextBox);
  EXPECT_EQ(A.TextInsetLeftEmu, B.TextInsetLeftEmu);
  EXPECT_EQ(A.TextInsetTopEmu, B.TextInsetTopEmu);
  EXPECT_EQ(A.TextInsetRightEmu, B.TextInsetRightEmu);
  EXPECT_EQ(A.TextInsetBottomEmu, B.TextInsetBottomEmu);
}

void ExpectSameDrawings(const TWorkbook& A, const TWorkbook& B) {
  // Both counts are fatal checks because the loops index B by the size of A. A failure returns
  // from this helper but does not stop the test that called it.
  ASSERT_EQ(A.SheetCount(), B.SheetCount());
  for (int32_t s = 0; s < A.SheetCount(); ++s) {
    const TSheetDrawingList& a = A.GetSheet(s)->Drawings();
    const TSheetDrawingList& b = B.GetSheet(s)->Drawings();
    ASSERT_EQ(a.Count(), b.Count()) << "sheet " << s;
    for (int32_t i = 0; i < a.Count(); ++i)
      ExpectSameDrawing(*a.GetItem(i), *b.GetItem(i), "sheet " + std::to_string(s) + " drawing " + std::to_string(i));
  }
}

// Opens the saved bytes as an archive and gives one part as text. A part that is not in the
// package gives an empty string, which the chart sheet test relies on to show that no worksheet
// was written. Binary parts survive as well, since the string is built from the byte range.
std::string PartText(const std::vector<uint8_t>& APackage, const std::string& AName) {
  TXlsxArchive archive(APackage);
  const std::vector<uint8_t> bytes = archive.ReadPart(AName);
  return std::string(bytes.begin(), bytes.end());
}

// Counts matches that do not overlap, as the search goes on after the end of each match. APiece
// must not be empty, or the position would never advance. Searching for "<xdr:grpSp>" with its
// bracket leaves out "<xdr:grpSpPr>", so only real groups are counted.
std::size_t CountOf(const std::string& AText, const std::string& APiece) {
  std::size_t n = 0;
  for (std::size_t at = AText.find(APiece); at != std::string::npos; at = AText.find(APiece, at + APiece.size())) ++n;
  return n;
}

// The drawing of sheet 1 of a one-sheet package whose drawing part is ADrawing.
TParts OneDrawing(const std::string& ADrawing, const std::string& ADrawingRels, TParts AExtra = {}) {
  // The sheet text has no drawing element, so the drawing is reached through the sheet's
  // relationship alone. The value 42 in A1 lets a test see that the cells were read even when the
  // drawing is damaged.
  TParts parts =
      Book({{"Sheet1", std::string(WorksheetOpen) +
                           "<sheetData><row r=\"1\"><c r=\"A1\"><v>42</v></c></row></sheetData></worksheet>"}});
  parts.push_back({"xl/worksheets/_rels/sheet1.xml.rels", Rels(Rel("rId1", "drawing", "../drawings/drawing1.xml"))});
  parts.push_back({"xl/drawings/drawing1.xml", ADrawing});
  // With no relationships given, the part is left out of the package instead of being stored
  // empty, which would be malformed XML.
  if (!ADrawingRels.empty()) parts.push_back({"xl/drawings/_rels/drawing1.xml.rels", ADrawingRels});
  // AExtra was taken by value, so its parts can be moved out without touching the caller's list.
  for (auto& p : AExtra) parts.push_back(std::move(p));
  return parts;
}

}  // namespace

// Walks the drawings in the order DrawingPackage builds them and checks how the file's units
// become the model's: cells from 0 to 1, colours from RGB to a value with red in the low byte, and
// angles from sixty-thousandths of a degree to whole degrees.
TEST(XlsxDrawings, ReadsPicturesShapesAndChartsWithTheirAnchors) {
  TWorkbook book;
  std::vector<std::string> messages;
  TXlsxReader::LoadFromBytes(book, MakeZip(DrawingPackage()), {}, &messages);
  // Nothing in the package is damaged, so any message at all would be a false alarm.
  EXPECT_TRUE(messages.empty());
  const TSheetDrawingList& list = book.GetSheet(0)->Drawings();
  ASSERT_EQ(list.Count(), 5);
  const TSheetDrawing& pic = *list.GetItem(0);
  EXPECT_EQ(pic.Kind, sdkPicture);
  EXPECT_EQ(pic.Name, u"Logo");
  EXPECT_EQ(pic.Anchor.Kind, dakTwoCell);
  // The marker says column 1 and row 2, counted from 0; the model counts from 1. The offsets below
  // are taken over unchanged.
  EXPECT_EQ(pic.Anchor.FromCol, 2);
  EXPECT_EQ(pic.Anchor.FromRow, 3);
  EXPECT_EQ(pic.Anchor.FromColOffEmu, 100);
  EXPECT_EQ(pic.Anchor.ToCol, 5);
  EXPECT_EQ(pic.Anchor.ToRowOffEmu, 400);
  // Compares the whole content, zeros included, so the image must pass through the reader without
  // being decoded or cut.
  EXPECT_EQ(std::string(pic.ImageBytes().begin(), pic.ImageBytes().end()), Png);
  EXPECT_EQ(pic.ContentType(), u"image/png");

  const TSheetDrawing& chart = *list.GetItem(1);
  EXPECT_EQ(chart.Kind, sdkChart);
  EXPECT_EQ(chart.Anchor.Kind, dakOneCell);
  EXPECT_EQ(chart.Anchor.ExtCxEmu, 4572000);
  // A bar plot and a line plot in one plot area make a combo chart. Both end up as subplots, and
  // their series stand in one list in file order.
  EXPECT_EQ(chart.ChartType, sctCombo);
  EXPECT_EQ(chart.Title, u"Sales & costs");
  EXPECT_TRUE(chart.ChartTitleFont.Bold);
  EXPECT_FLOAT_EQ(chart.ChartTitleFont.SizePt, 14.0f);
  EXPECT_EQ(chart.LegendPos, clpRight);
  EXPECT_EQ(chart.GapWidth, 80);
  EXPECT_EQ(chart.Overlap, 10);
  ASSERT_EQ(chart.Series().size(), 2u);
  ASSERT_EQ(chart.Subplots().size(), 2u);
  const TSheetChartSeries& sales = chart.Series()[0];
  EXPECT_EQ(sales.Title, u"Sales");
  EXPECT_EQ(sales.ValuesFormula, u"Sheet1!$B$2:$B$4");
  EXPECT_EQ(sales.CategoriesFormula, u"Sheet1!$A$2:$A$4");
  EXPECT_EQ(sales.Values, (std::vector<double>{1, 2.5, 3}));
  EXPECT_EQ(sales.Categories, (std::vector<std::u16string>{u"a", u"b", u"c"}));
  EXPECT_EQ(sales.Style.Fill.Mode, cpmSolid);
  // The file says FF0000, red first, while the model keeps red in the lowest byte, hence 0x0000FF.
  // Green at point 2 reads the same both ways.
  EXPECT_EQ(sales.Style.Fill.Color, 0x0000FFu);
  // The only formatted point has index 2, so the list grows to three entries and the two before it
  // stay at the default mode. An unformatted point thus keeps the colour of the series.
  ASSERT_EQ(sales.Style.PointFills.size(), 3u);
  EXPECT_EQ(sales.Style.PointFills[2].Color, 0x00FF00u);
  EXPECT_EQ(sales.Style.PointFills[0].Mode, cpmDefault);
  const TSheetChartSeries& line = chart.Series()[1];
  EXPECT_EQ(line.Title, u"Series1");  // numbered again within its own plot element
  EXPECT_EQ(line.PlotKind, sctLine);
  EXPECT_EQ(line.Style.Marker, cmsCircle);
  EXPECT_TRUE(chart.ChartValueAxis.HasMax);
  EXPECT_EQ(chart.ChartValueAxis.MaxVal, 10);
  EXPECT_EQ(chart.ChartValueAxis.Title, u"Euro");
  // The file has -5400000, that is -90 degrees at 60000 units each. The model counts turns upwards
  // as positive, so it holds 90.
  EXPECT_EQ(chart.ChartValueAxis.TitleRotation, 90);
  EXPECT_EQ(chart.ChartValueAxis.NumFmt, u"0.0");
  EXPECT_EQ(chart.ChartCatAxis.AxPos, u"b");

  const TSheetDrawing& note = *list.GetItem(2);
  EXPECT_EQ(note.Kind, sdkShape);
  EXPECT_EQ(note.Anchor.Kind, dakOneCell);  // "oneCell" with a size from its transform
  EXPECT_EQ(note.Anchor.ToCol, 4);
  // The size comes from the shape's own a:ext, as the "to" marker gives a cell and no length. The
  // end cell is kept beside it, as the line above shows.
  EXPECT_EQ(note.Anchor.ExtCxEmu, 2000000);
  EXPECT_EQ(note.Rotation, 90);
  EXPECT_TRUE(note.FlipH);
  EXPECT_TRUE(note.IsTextBox);
  // The model holds the preset name in lower case. Writing has to bring back the spelling of the
  // schema, which AnchorsNearTheCornerKeepTheirStartAndSize checks.
  EXPECT_EQ(note.PresetGeom, u"roundrect");
  EXPECT_EQ(note.GeomAdj1, 12000);
  // 003366 with its bytes swapped is 663300, and FF8800 for the line becomes 0088FF.
  EXPECT_EQ(note.FillColor, 0x663300u);
  EXPECT_EQ(note.LineColor, 0x0088FFu);
  EXPECT_EQ(note.LineWidthEmu, 25400);
  // The body has three paragraphs and the middle one is empty. Paragraphs are joined by a carriage
  // return and a line feed, and the empty one leaves no blank line between the two words.
  EXPECT_EQ(note.Text, u"Hello\r\nWorld");
  EXPECT_TRUE(note.TextBold);
  EXPECT_EQ(note.TextSize, 18.0f);
  EXPECT_EQ(note.TextColor, 0xFFFFFFu);  // white on a dark fill
  // Both alignments are numbers here, and 1 stands for the centre: "ctr" is given for the
  // paragraph as well as for the body anchor.
  EXPECT_EQ(note.TextHAlign, 1);
  EXPECT_EQ(note.TextVAlign, 1);
  EXPECT_FALSE(note.TextWrap);
  EXPECT_EQ(note.TextInsetLeftEmu, 10);

  const TSheetDrawing& arrow = *list.GetItem(3);
  EXPECT_EQ(arrow.PresetGeom, u"bentconnector3");
  EXPECT_FALSE(arrow.HasFill);
  // The connector has no line of its own in its properties, only a style reference without a
  // width, so the reader supplies this one: 19050 EMU at 12700 to the point is 1.5 points. The
  // colour below is the one in the style reference.
  EXPECT_EQ(arrow.LineWidthEmu, 19050);
  EXPECT_EQ(arrow.LineColor, 0xFF0000u);

  const TSheetDrawing& secret = *list.GetItem(4);
  EXPECT_TRUE(secret.Hidden);
  EXPECT_EQ(secret.Anchor.Kind, dakAbsolute);
  // An absolute anchor has no cells, so its position is kept in EMU as the file gives it.
  EXPECT_EQ(secret.Anchor.PosXEmu, 914400);
  EXPECT_EQ(secret.ContentType(), u"image/jpeg");
  // The order counts from 0 in the sequence of the anchors, hidden ones included, so the fifth
  // anchor has 4.
  EXPECT_EQ(secret.ZOrder, 4);

  const TSheetDrawing& scatter = *book.GetSheet(1)->Drawings().GetItem(0);
  EXPECT_EQ(scatter.ChartType, sctScatter);
  EXPECT_EQ(scatter.ScatterStyle, cssSmoothMarker);
  EXPECT_EQ(scatter.Series()[0].XValuesFormula, u"'My Data'!$A$1:$A$3");
  EXPECT_EQ(scatter.Series()[0].Values, (std::vector<double>{1, 4, 16}));
  ASSERT_EQ(scatter.ChartPalette.size(), 2u);  // from the colours part
  // 112233 with red in the low byte. The second entry is not compared by value, because it comes
  // from a scheme colour.
  EXPECT_EQ(scatter.ChartPalette[0], 0x332211u);
  // The part's text is kept beside the palette read from it, so that a save can put the colours
  // part back.
  EXPECT_FALSE(scatter.ChartColorsXml.empty());
  // Pictures are read once: their media live in the drawings, not in the bag as well.
  for (const auto& [path, bytes] : book.GetSheet(0)->Drawings().Bag().Parts())
    EXPECT_EQ(Utf16ToUtf8(path).find("media"), std::string::npos) << Utf16ToUtf8(path);
}

// Compares three generations: as loaded, after one save, and after a second. The first comparison
// shows that nothing gets lost; the second shows that the writer's own output is read in the same
// way as a package built by hand.
TEST(XlsxDrawings, SaveAndLoadGiveTheSameDrawings) {
  TWorkbook first;
  TXlsxReader::LoadFromBytes(first, MakeZip(DrawingPackage()));
  // The bytes are kept because the checks at the end look into the parts of this very save.
  const std::vector<uint8_t> saved = SavedXlsx(first);
  TWorkbook second;
  std::vector<std::string> messages;
  TXlsxReader::LoadFromBytes(second, saved, {}, &messages);
  EXPECT_TRUE(messages.empty());
  ExpectSameDrawings(first, second);
  // And once more from our own file.
  TWorkbook third;
  TXlsxReader::LoadFromBytes(third, SavedXlsx(second));
  ExpectSameDrawings(second, third);
  // The hidden picture is written, with its flag.
  const std::string drawing = PartText(saved, "xl/drawings/drawing1.xml");
  // The two attributes are searched as one piece, so the flag has to belong to this picture and
  // not to some other object.
  EXPECT_NE(drawing.find("name=\"Secret\" hidden=\"1\""), std::string::npos);
  // Media are numbered across the workbook; the second sheet's drawing is drawing2.
  EXPECT_FALSE(PartText(saved, "xl/media/image1.png").empty());
  // The picture loaded as photo.jpeg is now the second image of the workbook, with the short
  // extension. The content types have to declare that extension, which is checked below.
  EXPECT_FALSE(PartText(saved, "xl/media/image2.jpg").empty());
  EXPECT_FALSE(PartText(saved, "xl/drawings/drawing2.xml").empty());
  // The colours part moves along with its chart: chart7 becomes chart2, and the relationship
  // written for it has to name colors2 and no longer colors7.
  EXPECT_NE(PartText(saved, "xl/charts/_rels/chart2.xml.rels").find("colors2.xml"), std::string::npos);
  const std::string types = PartText(saved, "[Content_Types].xml");
  EXPECT_NE(types.find("/xl/charts/chart2.xml"), std::string::npos);
  EXPECT_NE(types.find("chartcolorstyle"), std::string::npos);
  EXPECT_NE(types.find("Extension=\"jpg\""), std::string::npos);
}

// Covers the two ways a chart stops matching its loaded part: an edit to a chart that was read,
// and a chart that never had a part. Both have to be built from the model. The untouched scatter
// chart shows the other path, on which the loaded part is used.
TEST(XlsxDrawings, ChartsMadeOrEditedHereAreWrittenFromTheModel) {
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(DrawingPackage()));
  TSheetDrawing& loaded = *book.GetSheet(0)->Drawings().GetItem(1);
  // Changing the title makes the loaded chart part out of date. If it were still written as read,
  // the old title would come back. The angle brackets also test the escaping.
  loaded.Title = u"Edited <title>";
  auto made = std::make_unique<TSheetDrawing>();
  made->Kind = sdkChart;
  made->ChartType = sctBubble;
  made->Title = u"Bubbles";
  TSheetChartSeries s;
  s.Title = u"B";
  // The cached numbers are set along with the formulas, since no cells are filled for these
  // ranges. After loading, the values can therefore come only from the caches in the chart part.
  s.XValues = {1, 2};
  s.Values = {3, 4};
  s.Sizes = {5, 6};
  s.XValuesFormula = u"Sheet1!$A$1:$A$2";
  s.ValuesFormula = u"Sheet1!$B$1:$B$2";
  s.SizesFormula = u"Sheet1!$C$1:$C$2";
  // The series are handed over as a whole list. The local s is passed by value in the list, so
  // later changes to it would not reach the drawing.
  made->SetSeries({s});
  made->Anchor.FromCol = 3;
  made->Anchor.FromRow = 30;
  made->Anchor.ToCol = 9;
  made->Anchor.ToRow = 44;
  // The list takes over the drawing, and made must not be used afterwards. It stands behind the
  // scatter chart and so has index 1 on that sheet.
  book.GetSheet(1)->Drawings().Add(std::move(made));
  const std::vector<uint8_t> saved = SavedXlsx(book);
  TWorkbook again;
  TXlsxReader::LoadFromBytes(again, saved);
  const TSheetDrawing& edited = *again.GetSheet(0)->Drawings().GetItem(1);
  EXPECT_EQ(edited.Title, u"Edited <title>");
  EXPECT_EQ(edited.ChartType, sctCombo);
  ASSERT_EQ(edited.Series().size(), 2u);
  // Only the title was edited, so ranges and values of both plots must survive the rebuilding of
  // the chart.
  EXPECT_EQ(edited.Series()[0].ValuesFormula, u"Sheet1!$B$2:$B$4");
  EXPECT_EQ(edited.Series()[1].Values, (std::vector<double>{4, 5, 6}));
  const TSheetDrawing& bubble = *again.GetSheet(1)->Drawings().GetItem(1);
  EXPECT_EQ(bubble.ChartType, sctBubble);
  ASSERT_EQ(bubble.Series().size(), 1u);
  EXPECT_EQ(bubble.Series()[0].SizesFormula, u"Sheet1!$C$1:$C$2");
  EXPECT_EQ(bubble.Series()[0].XValues, (std::vector<double>{1, 2}));
  EXPECT_EQ(bubble.Series()[0].Sizes, (std::vector<double>{5, 6}));
  EXPECT_EQ(bubble.Anchor.FromRow, 30);
  // The unedited scatter chart keeps its part as loaded.
  EXPECT_NE(PartText(saved, "xl/charts/chart2.xml").find("smoothMarker"), std::string::npos);
}

// A rename of the sheet a kept chart reads rewrites the chart part's ranges alike: the part is
// still written as it was read, with the new name, and reads back with it.
TEST(XlsxDrawings, KeptChartsFollowASheetRename) {
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(DrawingPackage()));
  // The expected text comes from a save made before the rename, not from the package, so
  // differences the writer makes on every save cancel out.
  std::string expected = PartText(SavedXlsx(book), "xl/charts/chart2.xml");
  // Makes sure that there is something to replace. Without the old name in the part, the
  // comparison below would pass while testing nothing.
  ASSERT_NE(expected.find("'My Data'!$A$1:$A$3"), std::string::npos);
  // Ten is the length of the quoted name with its exclamation mark. The new name needs no quotes,
  // having no space. The loop ends because the replacement does not contain the text searched for.
  for (std::size_t at; (at = expected.find("'My Data'!")) != std::string::npos;) expected.replace(at, 10, "Points!");
  // The index counts from 0, so 1 is the second sheet, "My Data".
  ASSERT_EQ(ExecuteRenameSheet(&book, 1, u"Points"), slrNone);
  const std::vector<uint8_t> saved = SavedXlsx(book);
  // The whole part is compared, so the rename must change the ranges and leave every other byte as
  // it was.
  EXPECT_EQ(PartText(saved, "xl/charts/chart2.xml"), expected);
  TWorkbook again;
  TXlsxReader::LoadFromBytes(again, saved);
  const TSheetDrawing& scatter = *again.GetSheet(1)->Drawings().GetItem(0);
  ASSERT_EQ(scatter.Series().size(), 1u);
  // The model must follow the part. If the formulas in the drawing kept the old name, a later
  // rebuild of the chart would bring it back.
  EXPECT_EQ(scatter.Series()[0].XValuesFormula, u"Points!$A$1:$A$3");
}

TEST(XlsxDrawings, WrittenChartsFollowTheSchemaOrder) {
  // InOrder lists pieces that must follow one another in the written text, and Absent lists pieces
  // that must not occur at all. Order matters because the chart schema defines sequences, and a
  // program that validates them may reject a part with the right elements in the wrong places.
  struct TCase {
    TSheetChartType Type;
    std::vector<std::string> InOrder;
    std::vector<std::string> Absent;
  };
  // A piece listed twice must occur twice: a bubble chart needs two value axes, a stock chart
  // three series. The column case also forbids crossBetween at the end of the category axis, as it
  // belongs to the value axis. The surface type is expected to come out as a column chart, with
  // the word surface nowhere in the part.
  const TCase cases[] = {
      {sctColumn,
       {"<c:barChart>",      "<c:barDir",   "<c:grouping",     "<c:varyColors", "<c:ser>",    "<c:cat>",
        "<c:val>",           "<c:gapWidth", "<c:overlap",      "<c:axId",       "<c:catAx>",  "<c:axPos",
        "<c:tickLblPos",     "<c:crossAx",  "<c:crosses",      "<c:auto",       "</c:catAx>", "<c:valAx>",
        "<c:majorGridlines", "<c:crossAx",  "<c:crossBetween", "<c:legend>"},
       {"<c:crossBetween val=\"between\"/></c:catAx>"}},
      {sctBubble,
       {"<c:bubbleChart>", "<c:ser>", "<c:xVal>", "<c:yVal>", "<c:bubbleSize>", "<c:bubble3D", "</c:ser>",
        "<c:bubbleScale", "<c:axId", "<c:valAx>", "<c:valAx>"},
       {"<c:cat>", "<c:catAx>"}},
      {sctScatter,
       {"<c:scatterChart>", "<c:scatterStyle", "<c:varyColors", "<c:xVal>", "<c:yVal>", "<c:smooth"},
       {"<c:catAx>"}},
      {sctPie, {"<c:pieChart>", "<c:varyColors val=\"1\"/>", "<c:ser>", "<c:firstSliceAng"}, {"<c:axId", "<c:valAx>"}},
      {sctDoughnut, {"<c:doughnutChart>", "<c:ser>", "<c:firstSliceAng", "<c:holeSize val=\"60\"/>"}, {"<c:axId"}},
      {sctStock, {"<c:stockChart>", "<c:ser>", "<c:ser>", "<c:ser>", "<c:hiLowLines/>", "<c:axId"}, {"<c:varyColors"}},
      {sctSurface, {"<c:barChart>", "<c:barDir val=\"col\"/>", "<c:gapWidth", "<c:catAx>"}, {"surface"}},
  };
  for (const TCase& c : cases) {
    TSheetDrawing d;
    d.Kind = sdkChart;
    d.ChartType = c.Type;
    // Set for every type, though of the types here only the doughnut has a hole to write it to.
    d.DoughnutHolePct = 60;
    TSheetChartSeries s;
    s.Title = u"A & <B>";
    s.Categories = {u"x", u"y"};
    // A third has no finite decimal form, so it shows whether enough digits are written to read
    // back the identical double.
    s.Values = {1.0 / 3, 2};
    s.XValues = {1, 2};
    s.Sizes = {1, 1};
    // Three equal series, since the stock case looks for three. Categories, x values and sizes are
    // filled for all types, so each plot has to pick what its element allows.
    d.SetSeries({s, s, s});
    const std::string x = BuildChartSpaceXml(&d);
    SCOPED_TRACE(x);
    std::size_t at = 0;
    for (const std::string& piece : c.InOrder) {
      // The search starts behind the start of the last match, so an earlier occurrence cannot
      // satisfy a later piece. The check is fatal because at would be meaningless after a miss.
      const std::size_t found = x.find(piece, at);
      ASSERT_NE(found, std::string::npos) << piece;
      at = found + 1;
    }
    for (const std::string& piece : c.Absent) EXPECT_EQ(x.find(piece), std::string::npos) << piece;
    EXPECT_NE(x.find("A &amp; &lt;B&gt;"), std::string::npos);
    // Read back, the model says what was written.
    TSheetDrawing back;
    // The parser takes raw bytes, hence the cast. A null theme is allowed here, as the chart names
    // no theme colours or fonts that need one.
    ParseChartSpace(std::span(reinterpret_cast<const uint8_t*>(x.data()), x.size()), &back, nullptr);
    ASSERT_EQ(back.Series().size(), 3u);
    // Compared exactly, without a tolerance: the text has to carry the full precision.
    EXPECT_EQ(back.Series()[0].Values[0], 1.0 / 3);
  }
  // A null drawing gives a complete, empty column chart.
  const std::string empty = BuildChartSpaceXml(nullptr);
  EXPECT_NE(empty.find("<c:barChart>"), std::string::npos);
  // Loading the text as XML shows that the part is well formed, which the search for the element
  // alone would not.
  EXPECT_NO_THROW(LoadXmlDocument(empty));
}

TEST(XlsxDrawings, KeptChartsNameNoPartsThatAreNotWritten) {
  // The chart names embedded data and user shapes; neither part travels with the kept bytes.
  std::string chart = ComboChart();
  // Fifteen is the length of the closing tag. The replacement ends with that tag again, so the two
  // elements become the last children and the part stays well formed.
  chart.replace(chart.find("</c:chartSpace>"), 15,
                "<c:externalData r:id=\"rId9\"><c:autoUpdate val=\"0\"/></c:externalData><c:userShapes r:id=\"rId8\"/>"
                "</c:chartSpace>");
  // Both relationships are present in the package, so the reader could follow them. The one for
  // user shapes even points back to the drawing that holds the chart.
  TParts parts =
      OneDrawing(WsDr + "<xdr:oneCellAnchor>" + Marker("from", 1, 1) + "<xdr:ext cx=\"10\" cy=\"10\"/>" +
                     FrameXml("C", "rId1") + "<xdr:clientData/></xdr:oneCellAnchor></xdr:wsDr>",
                 Rels(Rel("rId1", "chart", "../charts/chart1.xml")),
                 {{"xl/charts/chart1.xml", chart},
                  {"xl/charts/_rels/chart1.xml.rels", Rels(Rel("rId9", "package", "../embeddings/data.xlsx") +
                                                           Rel("rId8", "chartUserShapes", "../drawings/drawing1.xml"))},
                  {"xl/embeddings/data.xlsx", "PK"}});
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(parts));
  const std::vector<uint8_t> saved = SavedXlsx(book);
  const std::string written = PartText(saved, "xl/charts/chart1.xml");
  // The elements have to go along with their parts. An r:id that is left behind would name a
  // relationship the saved package does not have.
  EXPECT_EQ(written.find("externalData"), std::string::npos);
  EXPECT_EQ(written.find("userShapes"), std::string::npos);
  EXPECT_NE(written.find("Sales &amp; costs"), std::string::npos);  // still the kept part
  TWorkbook again;
  TXlsxReader::LoadFromBytes(again, saved);
  ExpectSameDrawings(book, again);
}

// Two rules for paths: names that cannot be used as entry names are refused by the check, and a
// relationship target that climbs too far is resolved within the package instead of being refused.
TEST(XlsxDrawings, PartPathsThatCannotBeEntryNamesAreRefused) {
  // The names cover a parent step, a leading slash, backslashes, a drive letter, an empty segment,
  // a single dot, an empty name and a colon inside a segment.
  for (const char16_t* bad : {u"../x.png", u"/xl/media/a.png", u"xl\\media\\a.png", u"C:/a.png", u"xl//a.png",
                              u"xl/./a.png", u"", u"xl/a:b.png"})
    EXPECT_FALSE(IsSafePackagePartPath(bad)) << Utf16ToUtf8(bad);
  EXPECT_TRUE(IsSafePackagePartPath(u"xl/media/image1.png"));
  // A target that climbs out of the package resolves inside it.
  TParts parts = OneDrawing(WsDr + "<xdr:oneCellAnchor>" + Marker("from", 1, 1) + "<xdr:ext cx=\"10\" cy=\"10\"/>" +
                                PicXml("P", "rId1") + "<xdr:clientData/></xdr:oneCellAnchor></xdr:wsDr>",
                            Rels(Rel("rId1", "image", "../../../../etc/image.png")), {{"etc/image.png", Png}});
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(parts));
  ASSERT_EQ(book.GetSheet(0)->Drawings().Count(), 1);
  // The target has four parent steps but the drawing lies only two folders deep. The steps beyond
  // the root are dropped, which leaves etc/image.png, and the picture is found there.
  EXPECT_EQ(book.GetSheet(0)->Drawings().GetItem(0)->ImageBytes().size(), Png.size());
  EXPECT_NO_THROW(SavedXlsx(book));
}

// Each case breaks one thing and states what is left: how many drawings are read, how many
// messages there are at least, and the kind of the first drawing. Whatever happens to the drawing,
// the cells must be read and the workbook must still save.
TEST(XlsxDrawings, BrokenDrawingsCostOnlyThemselves) {
  // The picture and the chart are used in several cases. Whether their targets exist is decided by
  // the extra parts of the case, as all cases share the same relationships.
  const std::string pic = "<xdr:oneCellAnchor>" + Marker("from", 1, 1) + "<xdr:ext cx=\"10\" cy=\"10\"/>" +
                          PicXml("P", "rIdP") + "<xdr:clientData/></xdr:oneCellAnchor>";
  const std::string chart = "<xdr:oneCellAnchor>" + Marker("from", 1, 1) + "<xdr:ext cx=\"10\" cy=\"10\"/>" +
                            FrameXml("C", "rIdC") + "<xdr:clientData/></xdr:oneCellAnchor>";
  const std::string rels = Rels(Rel("rIdP", "image", "../media/p.png") + Rel("rIdC", "chart", "../charts/c.xml"));
  // Forty series that each claim two billion points and use indexes up to that number. A reader
  // that sized its lists by the count or the index would run out of memory, so both the values and
  // the point fills are checked against ChartMaxPoints.
  std::string hugeCache = ChartNs + "<c:chart><c:plotArea><c:lineChart>";
  for (int s = 0; s < 40; ++s)
    hugeCache +=
        "<c:ser><c:val><c:numCache><c:ptCount val=\"2000000000\"/><c:pt idx=\"2000000000\"><c:v>1</c:v></c:pt>"
        "<c:pt idx=\"1000000\"><c:v>2</c:v></c:pt></c:numCache></c:val>"
        "<c:dPt><c:idx val=\"1500000000\"/><c:spPr><a:noFill/></c:spPr></c:dPt></c:ser>";
  hugeCache += "</c:lineChart></c:plotArea></c:chart></c:chartSpace>";
  std::string deepGroup;
  // Five thousand nested groups test that neither reading nor saving fails on depth. The shape in
  // the middle must still be found.
  for (int i = 0; i < 5000; ++i) deepGroup += "<xdr:grpSp>";
  deepGroup += "<xdr:sp><xdr:nvSpPr><xdr:cNvPr id=\"9\" name=\"Deep\"/></xdr:nvSpPr></xdr:sp>";
  for (int i = 0; i < 5000; ++i) deepGroup += "</xdr:grpSp>";
  // Drawings is an exact count, while Messages is a lower bound. Kind is compared only where at
  // least one drawing is expected, so its value in the first case has no effect.
  struct TCase {
    const char* Name;
    std::string Drawing;
    TParts Extra;
    int Drawings;            // read
    int Messages;            // at least
    TSheetDrawingKind Kind;  // of the first drawing
  };
  // Missing and damaged are told apart: a picture without its media keeps its kind and gives no
  // message, but bytes that are no picture turn it into sdkUnknown and give one. A drawing part
  // that is not well formed loses all its drawings, even the complete anchor before the break.
  const TCase cases[] = {
      {"damaged drawing part", WsDr + pic + "<xdr:oneCellAnchor>", {{"xl/media/p.png", Png}}, 0, 1, sdkUnknown},
      {"picture that is no picture",
       WsDr + pic + "</xdr:wsDr>",
       {{"xl/media/p.png", "GIF? no, plain text"}},
       1,
       1,
       sdkUnknown},
      {"missing media and chart", WsDr + pic + chart + "</xdr:wsDr>", {}, 2, 0, sdkPicture},
      {"damaged chart part",
       WsDr + chart + "</xdr:wsDr>",
       {{"xl/charts/c.xml", ChartNs + "<c:chart>"}},
       1,
       1,
       sdkUnknown},
      {"chart relationships in a cycle",
       WsDr + chart + "</xdr:wsDr>",
       {{"xl/charts/c.xml", ScatterChart()},
        {"xl/charts/_rels/c.xml.rels",
         Rels(Rel("rId1", "chartStyle", "c.xml") + Rel("rId2", "chartUserShapes", "../drawings/drawing1.xml"))}},
       1,
       0,
       sdkChart},
      {"huge cache indexes", WsDr + chart + "</xdr:wsDr>", {{"xl/charts/c.xml", hugeCache}}, 1, 0, sdkChart},
      {"negative anchor",
       WsDr + "<xdr:twoCellAnchor>" + Marker("from", -5, -7, -100, -100) + Marker("to", 99999, 99999999) +
           "<xdr:sp/><xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>",
       {},
       1,
       0,
       sdkShape},
      {"deeply nested groups",
       WsDr + "<xdr:twoCellAnchor>" + Marker("from", 1, 1) + Marker("to", 2, 2) + deepGroup +
           "<xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>",
       {},
       1,
       0,
       sdkShape},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TWorkbook book;
    std::vector<std::string> messages;
    ASSERT_NO_THROW(TXlsxReader::LoadFromBytes(book, MakeZip(OneDrawing(c.Drawing, rels, c.Extra)), {}, &messages));
    // The cell sits in the same sheet as the drawing, so this shows that the damage did not spread
    // to the sheet's data.
    EXPECT_EQ(book.GetSheet(0)->GetCell(TCellAddress::Create(1, 1)).Value.Number, 42);
    const TSheetDrawingList& list = book.GetSheet(0)->Drawings();
    // Fatal, because the drawing at index 0 is read below whenever the case expects one.
    ASSERT_EQ(list.Count(), c.Drawings);
    EXPECT_GE(static_cast<int>(messages.size()), c.Messages);
    if (c.Messages > 0) {
      EXPECT_FALSE(messages.front().empty());
    }
    if (c.Drawings > 0) {
      EXPECT_EQ(list.GetItem(0)->Kind, c.Kind);
    }
    // These limits hold for whatever was read: cells start at 1, the end row stays within the
    // sheet, and offsets are not negative. The case with rows of -7 and 99999999 depends on them.
    for (int32_t i = 0; i < list.Count(); ++i) {
      const TSheetDrawing& d = *list.GetItem(i);
      EXPECT_GE(d.Anchor.FromCol, 1);
      EXPECT_GE(d.Anchor.FromRow, 1);
      EXPECT_LE(d.Anchor.ToRow, MaxRows);
      EXPECT_GE(d.Anchor.FromColOffEmu, 0);
      for (const TSheetChartSeries& s : d.Series()) {
        EXPECT_LE(s.Values.size(), static_cast<std::size_t>(ChartMaxPoints));
        EXPECT_LE(s.Style.PointFills.size(), static_cast<std::size_t>(ChartMaxPoints));
      }
    }
    // A drawing that could not be understood must still pass through the writer without an
    // exception.
    EXPECT_NO_THROW(SavedXlsx(book));
  }
}

// The cache has no ptCount, so the length must come from the points themselves. A limit on points
// below one million would fail here.
TEST(XlsxDrawings, MillionPointCacheLoadsWithinTheBudget) {
  std::string chart = ChartNs + "<c:chart><c:plotArea><c:lineChart><c:ser><c:val><c:numCache>";
  // A point takes at most 38 characters, so a million of them fit into these 40 MiB and the string
  // does not have to grow and copy itself while it is built.
  chart.reserve(40u << 20);
  for (int i = 0; i < 1000000; ++i) chart += "<c:pt idx=\"" + std::to_string(i) + "\"><c:v>1</c:v></c:pt>";
  chart += "</c:numCache></c:val></c:ser></c:lineChart></c:plotArea></c:chart></c:chartSpace>";
  TSheetDrawing d;
  ParseChartSpace(std::span(reinterpret_cast<const uint8_t*>(chart.data()), chart.size()), &d, nullptr);
  ASSERT_EQ(d.Series().size(), 1u);
  EXPECT_EQ(d.Series()[0].Values.size(), 1000000u);
}

// Objects at A1, A2 and B1 keep their own start and size: the blank end of a new anchor is no end.
TEST(XlsxDrawings, AnchorsNearTheCornerKeepTheirStartAndSize) {
  // Col and Row count from 0, as Marker writes them. Written is the spelling expected after
  // saving, which for these three is the schema's own mixed case and not the lower case of the
  // model.
  struct TCase {
    int Col, Row;
    const char* Preset;
    const char* Written;
  };
  const TCase cases[] = {{0, 0, "roundRect", "roundRect"},
                         {0, 1, "flowChartMagneticDisk", "flowChartMagneticDisk"},
                         {1, 0, "wedgeRoundRectCallout", "wedgeRoundRectCallout"}};
  std::string drawing = WsDr;
  // The offsets 5 and 7 are small and differ from each other, so a swap or a loss would show. The
  // size is the same for all three shapes.
  for (const TCase& c : cases)
    drawing += "<xdr:oneCellAnchor>" + Marker("from", c.Col, c.Row, 5, 7) + "<xdr:ext cx=\"952500\" cy=\"476250\"/>" +
               "<xdr:sp><xdr:nvSpPr><xdr:cNvPr id=\"1\" name=\"S\"/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr>"
               "<a:prstGeom prst=\"" +
               c.Preset + "\"><a:avLst/></a:prstGeom></xdr:spPr></xdr:sp><xdr:clientData/></xdr:oneCellAnchor>";
  drawing += "</xdr:wsDr>";
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(OneDrawing(drawing, "")));
  // A picture placed here at A1 with its size, as a host or the assistant places one.
  auto pic = std::make_unique<TSheetDrawing>();
  // Only the kind and the size of the anchor are set; start and end cell stay as a new anchor has
  // them. That is the state in which the end must not be taken for a real one.
  pic->Kind = sdkPicture;
  pic->Name = u"Placed";
  pic->SetImage(TBytes(Png.begin(), Png.end()), u"image/png");
  pic->Anchor.Kind = dakOneCell;
  pic->Anchor.ExtCxEmu = 3000000;
  pic->Anchor.ExtCyEmu = 2000000;
  book.GetSheet(0)->Drawings().Add(std::move(pic));
  // A shape whose name the model holds in other letter case, and one no program knows.
  for (const char16_t* preset : {u"ROUNDRECT", u"noSuchShape"}) {
    auto shape = std::make_unique<TSheetDrawing>();
    shape->Kind = sdkShape;
    shape->PresetGeom = preset;
    shape->Anchor.FromCol = 4;
    shape->Anchor.ToCol = 6;
    // Start and end row are the same, which gives a shape with no full row between its cells.
    shape->Anchor.FromRow = shape->Anchor.ToRow = 4;
    book.GetSheet(0)->Drawings().Add(std::move(shape));
  }
  const std::vector<uint8_t> saved = SavedXlsx(book);
  const std::string part = PartText(saved, "xl/drawings/drawing1.xml");
  for (const TCase& c : cases) EXPECT_NE(part.find(std::string("prst=\"") + c.Written + "\""), std::string::npos);
  // The lower-case spelling of the model must not reach the file: names are case sensitive in XML,
  // and the schema has roundRect.
  EXPECT_EQ(part.find("prst=\"roundrect\""), std::string::npos);
  // An unknown preset is replaced when written; the last check of this test shows that it comes
  // back as a rectangle.
  EXPECT_EQ(part.find("noSuchShape"), std::string::npos);
  // Other programs size an object by the end cell a two-cell anchor names: the one-cell anchors
  // must not name the blank end B2.
  std::size_t oneCell = 0;
  for (std::size_t at = part.find("<xdr:oneCellAnchor>"); at != std::string::npos;
       at = part.find("<xdr:oneCellAnchor>", at + 1))
    ++oneCell;
  // Three shapes from the package and the placed picture.
  EXPECT_EQ(oneCell, 4u);
  TWorkbook again;
  TXlsxReader::LoadFromBytes(again, saved);
  const TSheetDrawingList& list = again.GetSheet(0)->Drawings();
  ASSERT_EQ(list.Count(), 6);
  // The first four are the one-cell objects. They are compared with the workbook that was saved,
  // not with constants, since its anchors are what the writer was given.
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const TDrawingAnchor& a = list.GetItem(i)->Anchor;
    const TDrawingAnchor& before = book.GetSheet(0)->Drawings().GetItem(i)->Anchor;
    EXPECT_EQ(a.Kind, dakOneCell);
    EXPECT_EQ(a.FromCol, before.FromCol);
    EXPECT_EQ(a.FromRow, before.FromRow);
    EXPECT_EQ(a.FromColOffEmu, before.FromColOffEmu);
    EXPECT_EQ(a.ExtCxEmu, before.ExtCxEmu);
    EXPECT_EQ(a.ExtCyEmu, before.ExtCyEmu);
  }
  EXPECT_EQ(list.GetItem(3)->Kind, sdkPicture);
  EXPECT_EQ(list.GetItem(3)->Anchor.ExtCxEmu, 3000000);
  // The model may hold the name in any letter case, so it is brought to the schema's spelling
  // before it is compared.
  EXPECT_EQ(CanonicalPresetShapeName(list.GetItem(4)->PresetGeom), u"roundRect");
  EXPECT_EQ(CanonicalPresetShapeName(list.GetItem(5)->PresetGeom), u"rect");
}

// A workbook of the sheet "Data" (ADataXml) and the chart sheet "Chart1" at
// xl/chartsheets/sheet1.xml, whose parts the caller adds.
TParts BookWithChartSheet(const std::string& ADataXml) {
  // The book starts with one ordinary sheet. The chart sheet is then entered in two places that
  // must agree on rId2: the list of sheets and the relationships of the workbook.
  TParts parts = Book({{"Data", ADataXml}});
  // The binding is a reference, so the inserts change the stored parts. Each insert goes in front
  // of a closing tag, which puts the chart sheet behind "Data" as the sheet with index 1.
  for (auto& [name, content] : parts) {
    if (name == "xl/workbook.xml")
      content.insert(content.find("</sheets>"), "<sheet name=\"Chart1\" sheetId=\"2\" r:id=\"rId2\"/>");
    if (name == "xl/_rels/workbook.xml.rels")
      content.insert(content.find("</Relationships>"), Rel("rId2", "chartsheet", "chartsheets/sheet1.xml"));
  }
  return parts;
}

// A chart sheet comes back as a chart sheet, its protection in the chart sheet's own form.
TEST(XlsxDrawings, ChartSheetsStayChartSheets) {
  // The caller adds the chart sheet part itself. Its number is 1 although it is the second sheet,
  // because worksheets and chart sheets lie in different folders of this package.
  TParts parts = BookWithChartSheet(std::string(WorksheetOpen) +
                                     "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData></worksheet>");
  parts.push_back({"xl/chartsheets/sheet1.xml",
                   "<chartsheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                   "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheetPr/>"
                   "<sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>"
                   "<sheetProtection content=\"1\" objects=\"1\"/><drawing r:id=\"rId2\"/></chartsheet>"});
  // Printer settings related from the chart sheet come back byte for byte.
  const std::string printer("\x01\x00\xFFprinter", 10);
  parts.push_back({"xl/chartsheets/_rels/sheet1.xml.rels",
                   Rels(Rel("rId1", "printerSettings", "../printerSettings/printerSettings1.bin") +
                        Rel("rId2", "drawing", "../drawings/drawing1.xml"))});
  parts.push_back({"xl/printerSettings/printerSettings1.bin", printer});
  parts.push_back({"xl/drawings/drawing1.xml",
                   WsDr + "<xdr:absoluteAnchor><xdr:pos x=\"0\" y=\"0\"/><xdr:ext cx=\"8666667\" cy=\"6300000\"/>" +
                       FrameXml("Chart 1", "rId1") + "<xdr:clientData/></xdr:absoluteAnchor></xdr:wsDr>"});
  parts.push_back({"xl/drawings/_rels/drawing1.xml.rels", Rels(Rel("rId1", "chart", "../charts/chart1.xml"))});
  parts.push_back({"xl/charts/chart1.xml", ScatterChart()});
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(parts));
  ASSERT_EQ(book.SheetCount(), 2);
  EXPECT_FALSE(book.GetSheet(0)->IsChartSheet());
  ASSERT_TRUE(book.GetSheet(1)->IsChartSheet());
  const std::vector<uint8_t> saved = SavedXlsx(book);
  // On saving, the part is numbered by the sheet's place in the workbook, so
  // chartsheets/sheet1.xml becomes sheet2.xml. The relationship, the content type and the part
  // itself all have to follow.
  EXPECT_NE(PartText(saved, "xl/_rels/workbook.xml.rels").find("chartsheets/sheet2.xml"), std::string::npos);
  EXPECT_NE(PartText(saved, "[Content_Types].xml").find("chartsheet+xml"), std::string::npos);
  const std::string chartSheet = PartText(saved, "xl/chartsheets/sheet2.xml");
  // The protection keeps the attributes of a chart sheet, content and objects, and stands in front
  // of the drawing. The drawing was rId2 when loaded and is rId1 now, so ids are given out anew.
  EXPECT_NE(chartSheet.find("<sheetProtection content=\"1\" objects=\"1\"/><drawing r:id=\"rId1\"/>"),
            std::string::npos);
  // An empty text means that the part does not exist: the sheet must not be written a second time
  // as a worksheet.
  EXPECT_EQ(PartText(saved, "xl/worksheets/sheet2.xml"), "");
  EXPECT_EQ(PartText(saved, "xl/printerSettings/printerSettings1.bin"), printer);
  EXPECT_NE(PartText(saved, "xl/chartsheets/_rels/sheet2.xml.rels")
                .find("relationships/printerSettings\" Target=\"../printerSettings/printerSettings1.bin\""),
            std::string::npos);
  EXPECT_NE(PartText(saved, "[Content_Types].xml").find("PartName=\"/xl/printerSettings/printerSettings1.bin\""),
            std::string::npos);
  TWorkbook again;
  TXlsxReader::LoadFromBytes(again, saved);
  ASSERT_EQ(again.SheetCount(), 2);
  EXPECT_TRUE(again.GetSheet(1)->IsChartSheet());
  ASSERT_EQ(again.GetSheet(1)->Drawings().Count(), 1);
  EXPECT_EQ(again.GetSheet(1)->Drawings().GetItem(0)->Kind, sdkChart);
  // The anchor kind has to survive too. A chart sheet has no cells that an anchor could refer to.
  EXPECT_EQ(again.GetSheet(1)->Drawings().GetItem(0)->Anchor.Kind, dakAbsolute);
  // A chart sheet without its chart is written as a worksheet rather than as a damaged chart sheet.
  again.GetSheet(1)->Drawings().Clear();
  const std::vector<uint8_t> empty = SavedXlsx(again);
  EXPECT_NE(PartText(empty, "xl/worksheets/sheet2.xml").find("<worksheet"), std::string::npos);
}

// Members of a group keep their own place and size, mapped through every group around them, a
// picture stays a picture, and a member of a nested group stays in that group inside the outer one.
TEST(XlsxDrawings, GroupMembersKeepTheirPlaceAndPictures) {
  // Offset and size are in the child units of the outer group. At half scale the picture is
  // 1000000 wide and starts 1000000 to the right of the group's corner.
  const std::string picture =
      "<xdr:pic><xdr:nvPicPr><xdr:cNvPr id=\"4\" name=\"Logo\"/><xdr:cNvPicPr/></xdr:nvPicPr><xdr:blipFill>"
      "<a:blip r:embed=\"rIdP\"/></xdr:blipFill><xdr:spPr><a:xfrm><a:off x=\"2000000\" y=\"0\"/>"
      "<a:ext cx=\"2000000\" cy=\"2000000\"/></a:xfrm><a:prstGeom prst=\"rect\"/></xdr:spPr></xdr:pic>";
  // The box is measured in the child units of the inner group, so its size of 50 by 20 means
  // nothing until both groups have been applied.
  const std::string shape =
      "<xdr:sp><xdr:nvSpPr><xdr:cNvPr id=\"5\" name=\"Box\"/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr><a:xfrm>"
      "<a:off x=\"100\" y=\"200\"/><a:ext cx=\"50\" cy=\"20\"/></a:xfrm><a:prstGeom prst=\"ellipse\"/></xdr:spPr>"
      "</xdr:sp>";
  // The outer group maps children at half scale; the inner one, at (0, 1000000) of the outer's
  // children, maps its own 0..400 to 0..2000000 of them.
  const std::string drawing =
      WsDr + "<xdr:twoCellAnchor>" + Marker("from", 2, 3, 10, 20) + Marker("to", 8, 12) +
      "<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id=\"2\" name=\"Group 1\"/><xdr:cNvGrpSpPr/></xdr:nvGrpSpPr>"
      "<xdr:grpSpPr><a:xfrm><a:off x=\"1000000\" y=\"500000\"/><a:ext cx=\"2000000\" cy=\"1500000\"/>"
      "<a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"4000000\" cy=\"3000000\"/></a:xfrm></xdr:grpSpPr>" +
      picture +
      "<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id=\"3\" name=\"Group 2\"/><xdr:cNvGrpSpPr/></xdr:nvGrpSpPr>"
      "<xdr:grpSpPr><a:xfrm rot=\"5400000\" flipH=\"1\"><a:off x=\"0\" y=\"1000000\"/><a:ext cx=\"2000000\" "
      "cy=\"2000000\"/>"
      "<a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"400\" cy=\"400\"/></a:xfrm></xdr:grpSpPr>" +
      shape + "</xdr:grpSp></xdr:grpSp><xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>";
  TWorkbook book;
  // Only the outer group gets a from and a to marker. The cells of its members must be worked out
  // from the transforms.
  TXlsxReader::LoadFromBytes(
      book, MakeZip(OneDrawing(drawing, Rels(Rel("rIdP", "image", "../media/p.png")), {{"xl/media/p.png", Png}})));
  const TSheetDrawingList& list = book.GetSheet(0)->Drawings();
  ASSERT_EQ(list.Count(), 2);
  const TSheetDrawing& pic = *list.GetItem(0);
  EXPECT_EQ(pic.Kind, sdkPicture);
  EXPECT_FALSE(pic.ImageBytes().empty());
  // The anchor around the group is a two-cell one, yet a member gets a one-cell anchor with its
  // own size, because its end cell is not the end of the group.
  EXPECT_EQ(pic.Anchor.Kind, dakOneCell);
  EXPECT_EQ(pic.Anchor.FromCol, 3);
  EXPECT_EQ(pic.Anchor.FromRow, 4);
  EXPECT_EQ(pic.Anchor.FromColOffEmu, 10 + 1000000);  // child x 2000000 at half scale
  EXPECT_EQ(pic.Anchor.FromRowOffEmu, 20);
  EXPECT_EQ(pic.Anchor.ExtCxEmu, 1000000);
  EXPECT_EQ(pic.Anchor.ExtCyEmu, 1000000);
  const TSheetDrawing& box = *list.GetItem(1);
  EXPECT_EQ(box.Kind, sdkShape);
  EXPECT_EQ(box.PresetGeom, u"ellipse");
  // Inner: 100 -> 500000 of the outer's children -> 250000 on the sheet; 200 -> 1000000 + 1000000.
  EXPECT_EQ(box.Anchor.FromColOffEmu, 10 + 250000);
  EXPECT_EQ(box.Anchor.FromRowOffEmu, 20 + 1000000);
  EXPECT_EQ(box.Anchor.ExtCxEmu, 125000);
  EXPECT_EQ(box.Anchor.ExtCyEmu, 50000);
  // The picture belongs to the outer group; the box to the inner one inside it, which keeps its
  // own transform, rotation and flip.
  ASSERT_EQ(pic.Groups.size(), 1u);
  // The list of groups runs from the outermost to the innermost, so the picture has one entry and
  // the box two.
  ASSERT_EQ(box.Groups.size(), 2u);
  EXPECT_GT(pic.GroupId(), 0);
  // GroupId and GroupName speak of the outermost group. This is why picture and box have the same
  // id here although the box sits one level deeper.
  EXPECT_EQ(box.GroupId(), pic.GroupId());
  EXPECT_EQ(box.GroupName(), u"Group 1");
  const TDrawingGroup& inner = box.Groups[1];
  EXPECT_NE(inner.Id, pic.GroupId());
  EXPECT_EQ(inner.Name, u"Group 2");
  // The transform is kept in the file's numbers, not converted to sheet positions. Rotation and
  // flip stay with the group too: the place worked out for the box above does not take them into
  // account.
  EXPECT_TRUE(inner.HasTransform);
  EXPECT_EQ(inner.OffYEmu, 1000000);
  EXPECT_EQ(inner.ExtCxEmu, 2000000);
  EXPECT_EQ(inner.ChildExtCxEmu, 400);
  EXPECT_EQ(inner.Rotation, 90);
  EXPECT_TRUE(inner.FlipH);
  EXPECT_FALSE(inner.FlipV);
  // Saved and read again, each keeps its place and its picture, and the groups are nested again:
  // one anchor around them framing exactly their box, the inner group framing the box.
  const std::vector<uint8_t> saved = SavedXlsx(book);
  const std::string part = PartText(saved, "xl/drawings/drawing1.xml");
  // One from marker means one anchor for everything. Two group elements show that the inner group
  // was not flattened into the outer one.
  EXPECT_EQ(CountOf(part, "<xdr:from>"), 1u) << part;
  EXPECT_EQ(CountOf(part, "<xdr:grpSp>"), 2u) << part;
  // The shape is the last child of the inner group, and the inner group the last child of the
  // outer, so the three closing tags follow one another.
  EXPECT_NE(part.find("</xdr:sp></xdr:grpSp></xdr:grpSp>"), std::string::npos) << part;
  // The two checks on order show that the picture is written inside the outer group and before the
  // inner one starts.
  EXPECT_LT(part.find("name=\"Group 1\""), part.find("name=\"Logo\""));
  EXPECT_LT(part.find("name=\"Logo\""), part.find("name=\"Group 2\""));
  // The frame is worked out from the members. In x it runs from the box at 250010 to the right
  // edge of the picture at 2000010, which makes 1750000. In y it runs from the picture at 20 to
  // the lower edge of the box at 1050020, which makes 1050000.
  EXPECT_NE(part.find("<a:off x=\"250010\" y=\"20\"/><a:ext cx=\"1750000\" cy=\"1050000\"/>"), std::string::npos)
      << part;
  // The inner group holds only the box and so takes the box's place and size. Its rotation and
  // flip are written as they were read.
  EXPECT_NE(part.find("<a:xfrm rot=\"5400000\" flipH=\"1\"><a:off x=\"250010\" y=\"1000020\"/><a:ext cx=\"125000\" "
                      "cy=\"50000\"/>"),
            std::string::npos)
      << part;
  TWorkbook again;
  TXlsxReader::LoadFromBytes(again, saved);
  ASSERT_EQ(again.GetSheet(0)->Drawings().Count(), 2);
  // The frames written differ from those loaded, yet the places of the members have to be
  // identical after both transforms are applied again.
  EXPECT_EQ(again.GetSheet(0)->Drawings().GetItem(0)->Anchor, pic.Anchor);
  EXPECT_EQ(again.GetSheet(0)->Drawings().GetItem(0)->ImageBytes(), pic.ImageBytes());
  EXPECT_EQ(again.GetSheet(0)->Drawings().GetItem(1)->Anchor, box.Anchor);
  EXPECT_EQ(again.GetSheet(0)->Drawings().GetItem(0)->GroupId(), again.GetSheet(0)->Drawings().GetItem(1)->GroupId());
  ASSERT_EQ(again.GetSheet(0)->Drawings().GetItem(1)->Groups.size(), 2u);
  EXPECT_EQ(again.GetSheet(0)->Drawings().GetItem(1)->Groups[1].Name, u"Group 2");
  EXPECT_EQ(again.GetSheet(0)->Drawings().GetItem(1)->Groups[1].Rotation, 90);
  // A member moved to another cell leaves the group: both are written on their own.
  book.GetSheet(0)->Drawings().GetItem(1)->Anchor.FromRow += 3;
  EXPECT_EQ(CountOf(PartText(SavedXlsx(book), "xl/drawings/drawing1.xml"), "<xdr:grpSp>"), 0u);
}

// Hostile anchors and groups: offsets far out of range and groups nested a thousand deep load
// and save without harm.
TEST(XlsxDrawings, HostileAnchorsAndDeepGroupsCostNothing) {
  // The offset in y is near the limits of a 64-bit number, and the one in x is negative.
  // Multiplied through the groups below, such numbers leave any integer range.
  const std::string shape =
      "<xdr:sp><xdr:nvSpPr><xdr:cNvPr id=\"1\" name=\"Deep\"/></xdr:nvSpPr><xdr:spPr><a:xfrm><a:off x=\"-5\" "
      "y=\"99999999999999999\"/><a:ext cx=\"10\" cy=\"10\"/></a:xfrm></xdr:spPr></xdr:sp>";
  // Each group scales its children in x by nine quintillion. Nested a thousand deep, the product
  // exceeds even what a double can hold, so the results have to be limited before they become
  // integers.
  const std::string groupXfrm =
      "<xdr:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"9000000000000000000\" cy=\"2\"/><a:chOff x=\"0\" "
      "y=\"0\"/><a:chExt cx=\"1\" cy=\"1\"/></a:xfrm></xdr:grpSpPr>";
  std::string nested;
  for (int i = 0; i < 1000; ++i) nested += "<xdr:grpSp>" + groupXfrm;
  nested += shape;
  for (int i = 0; i < 1000; ++i) nested += "</xdr:grpSp>";
  // The first anchor has a negative column, a row far below the sheet and a height with more
  // digits than 64 bits can hold. The second one holds the nested groups.
  const std::string drawing = WsDr + "<xdr:oneCellAnchor>" + Marker("from", -4, 2000000000, -7, 0) +
                              "<xdr:ext cx=\"-3\" cy=\"99999999999999999999\"/>" + shape +
                              "<xdr:clientData/></xdr:oneCellAnchor>" + "<xdr:twoCellAnchor>" + Marker("from", 1, 1) +
                              Marker("to", 3, 3) + nested + "<xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>";
  TWorkbook book;
  std::vector<std::string> messages;
  TXlsxReader::LoadFromBytes(book, MakeZip(OneDrawing(drawing, "")), {}, &messages);
  const TSheetDrawingList& list = book.GetSheet(0)->Drawings();
  ASSERT_EQ(list.Count(), 2);
  // Both drawings must end within the same limits, however the bad numbers arose: from the markers
  // directly or through the transforms.
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TDrawingAnchor& a = list.GetItem(i)->Anchor;
    EXPECT_GE(a.FromCol, 1);
    EXPECT_LE(a.FromRow, MaxRows);
    EXPECT_GE(a.FromColOffEmu, 0);
    EXPECT_GE(a.ExtCxEmu, 0);
  }
  // The deep member keeps as many groups as a drawing holds, the deeper ones folded in, and says so.
  EXPECT_EQ(list.GetItem(1)->Groups.size(), static_cast<std::size_t>(MaxDrawingGroupDepth));
  // Exactly one message, although hundreds of groups lie beyond the limit: it is given once and
  // not for each group.
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) { return m.find("nested more than 32 deep") != std::string::npos; }),
            1);
  TWorkbook again;
  TXlsxReader::LoadFromBytes(again, SavedXlsx(book));
  EXPECT_EQ(again.GetSheet(0)->Drawings().Count(), 2);
  // The limited depth is stable. Saving writes as many groups as the model holds, and reading them
  // again finds no more and no fewer.
  EXPECT_EQ(again.GetSheet(0)->Drawings().GetItem(1)->Groups.size(), static_cast<std::size_t>(MaxDrawingGroupDepth));
}

// Frames that show one chart part keep their own groups: the second frame takes the first one's
// chart, not its place among the groups.
TEST(XlsxDrawings, FramesSharingAChartKeepTheirOwnGroups) {
  // A second member in the group. It makes the group a real pair, so that it is written again as a
  // group.
  const std::string shape = "<xdr:sp><xdr:nvSpPr><xdr:cNvPr id=\"1\" name=\"S\"/></xdr:nvSpPr></xdr:sp>";
  const std::string drawing =
      WsDr + "<xdr:twoCellAnchor>" + Marker("from", 1, 1) + Marker("to", 3, 3) +
      "<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id=\"2\" name=\"Pair\"/></xdr:nvGrpSpPr>" + FrameXml("In", "rId1") + shape +
      "</xdr:grpSp><xdr:clientData/></xdr:twoCellAnchor><xdr:twoCellAnchor>" + Marker("from", 5, 5) +
      Marker("to", 9, 9) + FrameXml("Out", "rId1") + "<xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>";
  TWorkbook book;
  // Both frames use the same relationship id, so the chart part is named twice but stored once.
  TXlsxReader::LoadFromBytes(book, MakeZip(OneDrawing(drawing, Rels(Rel("rId1", "chart", "../charts/chart1.xml")),
                                                      {{"xl/charts/chart1.xml", ComboChart()}})));
  const TSheetDrawingList& list = book.GetSheet(0)->Drawings();
  // The members of the group come first, the frame and then the shape, so the free frame has index
  // 2.
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.GetItem(0)->Kind, sdkChart);
  EXPECT_EQ(list.GetItem(0)->GroupName(), u"Pair");
  // The second frame has a full chart of its own in the model, even though its part was already
  // used.
  EXPECT_EQ(list.GetItem(2)->Kind, sdkChart);
  EXPECT_EQ(list.GetItem(2)->Name, u"Out");
  // The kind of error this guards against is copying the whole first drawing, which would bring
  // its group and its name along with the chart.
  EXPECT_TRUE(list.GetItem(2)->Groups.empty());
  const std::string part = PartText(SavedXlsx(book), "xl/drawings/drawing1.xml");
  EXPECT_EQ(CountOf(part, "<xdr:grpSp>"), 1u) << part;
}

TEST(XlsxDrawings, GroupMembersShareTheGroupAnchor) {
  const std::string shape = "<xdr:sp><xdr:nvSpPr><xdr:cNvPr id=\"1\" name=\"S\"/></xdr:nvSpPr></xdr:sp>";
  // Three shapes in a group, the middle one in a further group, then a free shape in a second
  // anchor. None of the groups has a transform, so there is nothing to work out a separate place
  // from.
  const std::string drawing =
      WsDr + "<xdr:twoCellAnchor>" + Marker("from", 1, 1) + Marker("to", 3, 3) + "<xdr:grpSp>" + shape + "<xdr:grpSp>" +
      shape + "</xdr:grpSp>" + shape + "</xdr:grpSp><xdr:clientData/></xdr:twoCellAnchor><xdr:twoCellAnchor>" +
      Marker("from", 5, 5) + Marker("to", 6, 6) + shape + "<xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>";
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(OneDrawing(drawing, "")));
  const TSheetDrawingList& list = book.GetSheet(0)->Drawings();
  ASSERT_EQ(list.Count(), 4);
  for (int32_t i = 0; i < 3; ++i) {
    // Members count on from the position of their anchor: 0, 1 and 2 in the first one. The second
    // anchor starts at its own position 1, so the numbers may repeat across anchors.
    EXPECT_EQ(list.GetItem(i)->ZOrder, i);
    // All three take the group's start, column 1 in the file and 2 in the model, at whatever depth
    // they lie.
    EXPECT_EQ(list.GetItem(i)->Anchor.FromCol, 2);
  }
  EXPECT_EQ(list.GetItem(3)->ZOrder, 1);
}

TEST(XlsxDrawings, ChartFormattingAndStyleParts) {
  // Packs many special cases into one chart: a theme font, a pattern without a background colour,
  // a layout with some of its values missing, a point without an index, a hole size without a
  // value and a gradient.
  const std::string chart =
      ChartNs +
      "<c:chart><c:title><c:tx><c:rich><a:bodyPr/><a:p><a:r><a:rPr sz=\"1000\"><a:latin typeface=\"+mn-lt\"/></a:rPr>"
      "<a:t>T</a:t></a:r></a:p></c:rich></c:tx></c:title><c:plotArea><c:layout><c:manualLayout><c:layoutTarget "
      "val=\"inner\"/><c:xMode val=\"edge\"/><c:x val=\"0.25\"/><c:w val=\"0.5\"/></c:manualLayout></c:layout>"
      "<c:spPr><a:pattFill prst=\"dkUpDiag\"><a:fgClr><a:srgbClr val=\"0000FF\"/></a:fgClr></a:pattFill>"
      "<a:ln w=\"12700\"><a:noFill/></a:ln></c:spPr>"
      "<c:doughnutChart><c:ser><c:spPr><a:solidFill><a:srgbClr val=\"808080\"><a:alpha val=\"40000\"/></a:srgbClr>"
      "</a:solidFill></c:spPr><c:dPt><c:idx val=\"1\"/><c:spPr><a:noFill/></c:spPr></c:dPt>"
      "<c:val><c:numLit><c:pt idx=\"0\"><c:v>1</c:v></c:pt><c:pt><c:v>2</c:v></c:pt><c:pt idx=\"1\"><c:v>3</c:v></c:pt>"
      "</c:numLit></c:val></c:ser><c:firstSliceAng val=\"90\"/><c:holeSize/></c:doughnutChart></c:plotArea>"
      "</c:chart><c:spPr><a:gradFill><a:gsLst><a:gs pos=\"0\"><a:schemeClr val=\"accent1\"/></a:gs><a:gs "
      "pos=\"100000\"><a:srgbClr val=\"00FF00\"/></a:gs></a:gsLst></a:gradFill></c:spPr></c:chartSpace>";
  const std::string style =
      "<cs:chartStyle xmlns:cs=\"http://schemas.microsoft.com/office/drawing/2012/chartStyle\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><cs:dataPointMarkerLayout symbol=\"triangle\" "
      "size=\"9\"/><cs:title><cs:defRPr sz=\"1400\" b=\"1\"><a:solidFill><a:srgbClr val=\"123456\"/></a:solidFill>"
      "</cs:defRPr></cs:title></cs:chartStyle>";
  TQuadrivonTheme theme;
  // The title names its font as "+mn-lt", a reference to the theme's minor font, so the name
  // expected below can come only from here.
  theme.SetMinorFont(u"Carlito");
  TSheetDrawing d;
  ParseChartSpace(std::span(reinterpret_cast<const uint8_t*>(chart.data()), chart.size()), &d, &theme);
  // The style part is read after the chart, because it fills in what the chart left open and must
  // not replace what it said. The empty argument stands for the colours part, which this test does
  // not have.
  ParseChartStyleParts(std::span(reinterpret_cast<const uint8_t*>(style.data()), style.size()), {}, &d, &theme);
  EXPECT_EQ(d.ChartType, sctDoughnut);
  EXPECT_EQ(d.FirstSliceAng, 90);
  // The holeSize element is there but has no val attribute, and 75 is what the reader then takes.
  EXPECT_EQ(d.DoughnutHolePct, 75);
  EXPECT_EQ(d.ChartAreaFill.Mode, cpmSolid);
  EXPECT_EQ(d.ChartAreaFill.Color, 0x00FF00u);  // the RGB stop wins over the scheme one
  // The model has no pattern of the exact name in the file, so the dark upward diagonal is read as
  // the light one.
  EXPECT_EQ(d.PlotAreaFill.Pattern, scfpLtUpDiag);
  // The pattern has no background colour. The foreground colour is taken for both, which makes the
  // area look solid.
  EXPECT_EQ(d.PlotAreaFill.BackColor, d.PlotAreaFill.Color);
  EXPECT_EQ(d.PlotAreaLine.Mode, cpmNone);
  // The line is switched off, but its width is still read: 12700 EMU are one point.
  EXPECT_FLOAT_EQ(d.PlotAreaLine.WidthPt, 1.0f);
  EXPECT_EQ(d.PlotLayout.Target, cltInner);
  EXPECT_EQ(d.PlotLayout.XMode, clmEdge);
  // The flags tell a value that is missing from one that is zero. The layout gives x and w but
  // neither y nor h.
  EXPECT_TRUE(d.PlotLayout.HasW);
  EXPECT_FALSE(d.PlotLayout.HasY);
  ASSERT_EQ(d.Series().size(), 1u);
  const TSheetChartSeries& s = d.Series()[0];
  EXPECT_EQ(s.Values, (std::vector<double>{1, 3}));  // the point without idx took 1, then was replaced
  // The file has 40000 of 100000, which is 40 percent; 0.4 times 255 gives 102.
  EXPECT_EQ(s.Style.Fill.Alpha, 102);
  // The formatted point has index 1, so the list has two entries, and the entry at 0 is a default
  // one.
  ASSERT_EQ(s.Style.PointFills.size(), 2u);
  EXPECT_EQ(s.Style.PointFills[1].Mode, cpmNone);
  EXPECT_EQ(d.ChartTitleFont.Name, u"Carlito");
  EXPECT_FLOAT_EQ(d.ChartTitleFont.SizePt, 10.0f);  // sized already: the style's size and bold stay out
  EXPECT_FALSE(d.ChartTitleFont.Bold);
  EXPECT_EQ(d.ChartTitleFont.Color, 0x563412u);  // the automatic colour takes the style's
  EXPECT_EQ(d.StyleMarker, cmsTriangle);
  EXPECT_FLOAT_EQ(d.StyleMarkerSizePt, 9.0f);
}

TEST(XlsxDrawings, CorpusWorkbooksKeepTheirDrawings) {
  const std::filesystem::path dir = std::filesystem::path(QdvTest::CorpusDir()) / "excel-calc";
  ASSERT_TRUE(std::filesystem::is_directory(dir));
  int checked = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    // The folder is searched with its subfolders, and anything but an .xlsx file is passed over.
    if (entry.path().extension() != ".xlsx") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string text(bytes.begin(), bytes.end());
    // Entry names stand uncompressed in a ZIP file, so a plain search through its bytes finds out
    // whether there are drawings without opening the package.
    if (text.find("xl/drawings/drawing") == std::string::npos) continue;
    SCOPED_TRACE(entry.path().string());
    TWorkbook first;
    TXlsxReader::LoadFromBytes(first, bytes);
    TWorkbook second;
    TXlsxReader::LoadFromBytes(second, SavedXlsx(first));
    // The files' own drawings are the measure here: whatever the first load gives must come back
    // after a save. The trace above names the file in a failure.
    ExpectSameDrawings(first, second);
    ++checked;
  }
  // Without this check the test would also pass if the folder held no workbook with drawings.
  EXPECT_GT(checked, 0);
}

TEST(XlsxDrawings, PicturesAreTypedByTheirBytes) {
  // A BMP stored under a ".png" name is a BMP, and is written back as one.
  const std::string bmp = std::string("BM") + std::string(60, '\x01');
  TParts parts = OneDrawing(WsDr + "<xdr:oneCellAnchor>" + Marker("from", 1, 1) + "<xdr:ext cx=\"10\" cy=\"10\"/>" +
                                PicXml("P", "rId1") + "<xdr:clientData/></xdr:oneCellAnchor></xdr:wsDr>",
                            Rels(Rel("rId1", "image", "../media/wrong.png")), {{"xl/media/wrong.png", bmp}});
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(parts));
  ASSERT_EQ(book.GetSheet(0)->Drawings().Count(), 1);
  EXPECT_EQ(book.GetSheet(0)->Drawings().GetItem(0)->ContentType(), u"image/bmp");
  const std::vector<uint8_t> saved = SavedXlsx(book);
  // The extension follows the type that was found, while the bytes stay untouched. The content
  // types have to declare bmp as well, or the new name would have no type.
  EXPECT_EQ(PartText(saved, "xl/media/image1.bmp"), bmp);
  EXPECT_NE(PartText(saved, "[Content_Types].xml").find("Extension=\"bmp\""), std::string::npos);
}

// Sets formatting in the model, writes it, reads it back and compares whole structures. A property
// that the writer leaves out or the parser misses shows up as an inequality.
TEST(XlsxDrawings, ChartFormattingIsWrittenFromTheModel) {
  TSheetDrawing d;
  d.Kind = sdkChart;
  d.ChartType = sctLine;
  d.Title = u"Styled";
  // Marks the font as given. The comparison of the whole font below includes what the parser makes
  // of this mark.
  d.ChartTitleFont.Assigned = true;
  d.ChartTitleFont.SizePt = 16;
  d.ChartTitleFont.Bold = true;
  d.ChartTitleFont.Color = 0x0000FF;
  d.ChartTitleFont.Name = u"Carlito";
  d.ChartAreaFill = TSheetChartFill::Solid(0xEEEEEE);
  // The fields are mode, colour, alpha, pattern and background colour. The pattern has a
  // background of its own here, unlike in the test that reads one without.
  d.PlotAreaFill = {cpmSolid, 0x112233, 255, scfpDiagCross, 0xFFFFFF};
  // A line that is not drawn but has a width: both facts must survive, as the mode alone would
  // lose the 1.5 points.
  d.PlotAreaLine = {cpmNone, 0, 1.5f};
  d.ChartValueAxis.NumFmt = u"0.0%";
  TSheetChartSeries s;
  s.Values = {1, 2, 3};
  // Alpha 102 is exactly 40 percent of 255, so it goes through the file's percentage and back
  // without a rounding error.
  s.Style.Fill = {cpmSolid, 0x00FF00, 102, scfpNone, 0};
  s.Style.Line = {cpmSolid, 0xFF0000, 2.25f};
  s.Style.Marker = cmsTriangle;
  s.Style.MarkerSizePt = 9;
  s.Style.MarkerFill = TSheetChartFill::Solid(0x808080);
  s.Style.Smooth = true;
  // Only the third point has a fill, so one formatted point has to restore a list of three. The
  // strokes are given the same length because the comparison below covers the whole style.
  s.Style.PointFills = {TSheetChartFill{}, TSheetChartFill{}, TSheetChartFill::Solid(0x0000FF)};
  s.Style.PointStrokes = {TSheetChartStroke{}, TSheetChartStroke{}, TSheetChartStroke{}};
  d.SetSeries({s});
  const std::string x = BuildChartSpaceXml(&d);
  TSheetDrawing back;
  ParseChartSpace(std::span(reinterpret_cast<const uint8_t*>(x.data()), x.size()), &back, nullptr);
  ASSERT_EQ(back.Series().size(), 1u);
  EXPECT_EQ(back.Series()[0].Style, s.Style) << x;
  EXPECT_EQ(back.ChartTitleFont, d.ChartTitleFont);
  EXPECT_EQ(back.ChartAreaFill, d.ChartAreaFill);
  EXPECT_EQ(back.PlotAreaFill, d.PlotAreaFill);
  EXPECT_EQ(back.PlotAreaLine, d.PlotAreaLine);
  EXPECT_EQ(back.ChartValueAxis.NumFmt, u"0.0%");
  // Schema order inside the line series and the plot area.
  for (const auto& [first, second] : {std::pair{"<c:spPr>", "<c:marker>"},
                                      {"<c:marker>", "<c:dPt>"},
                                      {"<c:dPt>", "<c:val>"},
                                      {"<c:val>", "<c:smooth"},
                                      {"</c:valAx>", "<c:spPr>"}}) {
    // The second piece is searched from where the first one stands, so finding both proves their
    // order. If the first is missing, the search starts at 0 and the check below fails on the
    // first.
    const std::size_t a = x.find(first), b = x.find(second, a == std::string::npos ? 0 : a);
    EXPECT_TRUE(a != std::string::npos && b != std::string::npos) << first << " before " << second;
  }
}

// What each data label shows, the chart's own labels, and the radar and scatter styles, written
// as the chart has them.
TEST(XlsxDrawings, DataLabelsAndPlotStylesAreWrittenAsTheChartHasThem) {
  // Writes a drawing and reads it back in one step. The result is returned by value and does not
  // depend on the text, which ends with the call.
  auto trip = [](const TSheetDrawing& ADrawing) {
    const std::string x = BuildChartSpaceXml(&ADrawing);
    TSheetDrawing back;
    ParseChartSpace(std::span(reinterpret_cast<const uint8_t*>(x.data()), x.size()), &back, nullptr);
    return back;
  };
  TSheetDrawing pie;
  pie.Kind = sdkChart;
  pie.ChartType = sctPie;
  TSheetChartSeries s;
  s.Values = {1, 2, 3};
  s.ShowDataLabels = true;
  // The percentage, the category name and the leader lines are on, the value is off. A writer that
  // always showed the value would be caught by the comparison of the labels.
  s.Labels.Assigned = s.Labels.ShowPercent = s.Labels.ShowCatName = s.Labels.ShowLeaderLines = true;
  TSheetChartSeries plain;  // labels on, nothing said of what they show: the values
  plain.Values = {4, 5, 6};
  plain.ShowDataLabels = true;
  pie.SetSeries({s, plain});
  // The chart has labels of its own beside those of its series, and the two sets differ, so mixing
  // them up would show.
  pie.PlotLabels.Assigned = pie.PlotLabels.ShowVal = true;
  const TSheetDrawing back = trip(pie);
  ASSERT_EQ(back.Series().size(), 2u);
  EXPECT_EQ(back.Series()[0].Labels, s.Labels);
  // The second series never had its labels assigned. It must come back with the value shown and
  // must not take over the percentage of its neighbour.
  EXPECT_TRUE(back.Series()[1].Labels.ShowVal);
  EXPECT_FALSE(back.Series()[1].Labels.ShowPercent);
  EXPECT_EQ(back.PlotLabels, pie.PlotLabels);

  TSheetDrawing radar;
  radar.Kind = sdkChart;
  radar.ChartType = sctRadar;
  radar.SetSeries({plain});
  // Each style is set on the same drawing in turn, so nothing of the previous one may remain in
  // the written part.
  for (const TSheetChartRadarStyle style : {crsStandard, crsMarker, crsFilled}) {
    radar.RadarStyle = style;
    EXPECT_EQ(trip(radar).RadarStyle, style);
  }
  TSheetDrawing scatter;
  scatter.Kind = sdkChart;
  scatter.ChartType = sctScatter;
  scatter.SetSeries({plain});
  // A scatter chart with no x values is enough, as only the style word is compared. Lines with and
  // without markers, and smooth ones, have to stay distinct.
  for (const TSheetChartScatterStyle style : {cssMarker, cssLine, cssLineMarker, cssSmoothMarker}) {
    scatter.ScatterStyle = style;
    EXPECT_EQ(trip(scatter).ScatterStyle, style);
  }
}

// A chart written anew says what the model holds: the gridlines, title-deleted mark, tick marks
// and axis lines it was read with, and the gridlines a chart made here starts with.
TEST(XlsxDrawings, RewrittenChartsKeepTheirGridlinesTitleMarkAndAxisLines) {
  // Reads a chart text into a fresh drawing, so that nothing from an earlier chart can be mistaken
  // for something just read.
  auto parse = [](const std::string& AXml) {
    TSheetDrawing d;
    ParseChartSpace(std::span(reinterpret_cast<const uint8_t*>(AXml.data()), AXml.size()), &d, nullptr);
    return d;
  };
  // As openpyxl writes a chart without title and gridlines: no autoTitleDeleted, the category
  // axis with a red line, no tick marks.
  const std::string bare =
      ChartNs +
      "<c:chart><c:plotArea><c:barChart><c:barDir val=\"col\"/><c:grouping val=\"clustered\"/>"
      "<c:ser><c:idx val=\"0\"/><c:order val=\"0\"/><c:val>" +
      NumRef("Sheet1!$B$2:$B$4", {1, 3, 2}) +
      "</c:val></c:ser><c:axId val=\"10\"/><c:axId val=\"100\"/></c:barChart>"
      "<c:catAx><c:axId val=\"10\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:axPos val=\"l\"/>"
      "<c:majorTickMark val=\"none\"/><c:minorTickMark val=\"none\"/><c:spPr><a:ln w=\"19050\"><a:solidFill>"
      "<a:srgbClr val=\"FF0000\"/></a:solidFill></a:ln></c:spPr><c:crossAx val=\"100\"/></c:catAx>"
      "<c:valAx><c:axId val=\"100\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling><c:axPos val=\"l\"/>"
      "<c:majorTickMark val=\"none\"/><c:minorTickMark val=\"none\"/><c:crossAx val=\"10\"/></c:valAx>"
      "</c:plotArea><c:plotVisOnly val=\"1\"/></c:chart></c:chartSpace>";
  // The chart says nothing about its title or gridlines, and both facts have to be kept: the mark
  // is absent rather than 0, and no gridlines means none rather than the default.
  TSheetDrawing read = parse(bare);
  EXPECT_FALSE(read.HasAutoTitleDeleted);
  EXPECT_FALSE(read.ChartValueAxis.MajorGridlines);
  EXPECT_FALSE(ChartValueAxisShowsGridlines(read.ChartValueAxis));
  const std::string written = BuildChartSpaceXml(&read);
  SCOPED_TRACE(written);
  // The short word covers major and minor gridlines on both axes.
  EXPECT_EQ(written.find("Gridlines"), std::string::npos);
  // With neither a title nor a mark in the source, the writer sets the mark to 1. Without it, a
  // program may put an automatic title on a chart with a single series.
  EXPECT_NE(written.find("<c:autoTitleDeleted val=\"1\"/>"), std::string::npos);
  EXPECT_NE(written.find("<c:majorTickMark val=\"none\"/>"), std::string::npos);
  const TSheetDrawing back = parse(written);
  // 19050 EMU are 1.5 points, and FF0000 becomes 0x0000FF in the model's byte order.
  EXPECT_EQ(back.ChartCatAxis.Line, (TSheetChartStroke{cpmSolid, 0x0000FF, 1.5f}));
  EXPECT_EQ(back.ChartValueAxis.MajorTickMark, ctmNone);
  EXPECT_FALSE(back.ChartValueAxis.MajorGridlines);
  EXPECT_FALSE(back.ChartCatAxis.MajorGridlines);

  // Gridlines and the mark as read: coloured major and minor gridlines, a mark of 0 kept.
  std::string marked = bare;
  // Twelve is the length of the opening plotArea tag, which the replacement puts back behind the
  // new mark.
  marked.replace(marked.find("<c:plotArea>"), 12, "<c:autoTitleDeleted val=\"0\"/><c:plotArea>");
  // The long search text fits the value axis alone, because only that one crosses axis 10. Of the
  // match only the first 18 characters are replaced, the axPos element, so the tick marks after it
  // stay.
  marked.replace(marked.find("<c:axPos val=\"l\"/><c:majorTickMark val=\"none\"/><c:minorTickMark val=\"none\"/>"
                             "<c:crossAx val=\"10\"/>"),
                 18,
                 "<c:axPos val=\"l\"/><c:majorGridlines><c:spPr><a:ln><a:solidFill><a:srgbClr val=\"00FF00\"/>"
                 "</a:solidFill></a:ln></c:spPr></c:majorGridlines><c:minorGridlines/>");
  read = parse(marked);
  // Two fields for one element: whether the mark was there, and what it said. A mark of 0 and no
  // mark at all are written differently.
  EXPECT_TRUE(read.HasAutoTitleDeleted);
  EXPECT_FALSE(read.AutoTitleDeleted);
  const TSheetDrawing again = parse(BuildChartSpaceXml(&read));
  EXPECT_TRUE(again.HasAutoTitleDeleted);
  EXPECT_FALSE(again.AutoTitleDeleted);
  EXPECT_TRUE(again.ChartValueAxis.MajorGridlines);
  // The gridline has a colour but no width in the file, and the model holds 0 for that. After the
  // rewrite it must not have gained a width.
  EXPECT_EQ(again.ChartValueAxis.MajorGridStroke, (TSheetChartStroke{cpmSolid, 0x00FF00, 0}));
  EXPECT_TRUE(again.ChartValueAxis.MinorGridlines);

  // A chart made here keeps the gridlines it is painted with, and shows no title of another's.
  TSheetDrawing made;
  made.Kind = sdkChart;
  made.ChartType = sctLine;
  TSheetChartSeries s;
  s.Values = {1, 2};
  made.SetSeries({s});
  const TSheetDrawing madeBack = parse(BuildChartSpaceXml(&made));
  EXPECT_TRUE(madeBack.ChartValueAxis.MajorGridlines);
  // The new chart has no title, so the mark is written as 1. As soon as it gets one, the next save
  // has to write 0.
  EXPECT_TRUE(madeBack.HasAutoTitleDeleted && madeBack.AutoTitleDeleted);
  made.Title = u"Titled";
  EXPECT_NE(BuildChartSpaceXml(&made).find("<c:autoTitleDeleted val=\"0\"/>"), std::string::npos);
}

// Where labels stand: every dLblPos word read, an unknown one left to the painter; written back
// only where that kind of plot has such a place.
TEST(XlsxDrawings, DataLabelPositionsAreReadAndWrittenWhereThePlotHasThem) {
  struct TCase {
    const char* Word;
    TSheetChartDataLabelPos Pos;
  };
  // Every position word with its value in the model, then a word the schema does not have and an
  // empty one. Those two leave the position at its default and must not cost the series its other
  // label settings.
  const TCase cases[] = {
      {"bestFit", cdlpBestFit},   {"ctr", cdlpCenter},     {"inEnd", cdlpInsideEnd}, {"inBase", cdlpInsideBase},
      {"outEnd", cdlpOutsideEnd}, {"l", cdlpLeft},         {"r", cdlpRight},         {"t", cdlpTop},
      {"b", cdlpBottom},          {"middle", cdlpDefault}, {"", cdlpDefault}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Word);
    const std::string x = ChartNs +
                          "<c:chart><c:plotArea><c:pieChart><c:varyColors val=\"1\"/><c:ser><c:idx val=\"0\"/>"
                          "<c:order val=\"0\"/><c:dLbls><c:dLblPos val=\"" +
                          c.Word +
                          "\"/><c:showLegendKey val=\"0\"/><c:showVal val=\"0\"/><c:showCatName val=\"1\"/>"
                          "<c:showSerName val=\"0\"/><c:showPercent val=\"1\"/><c:showBubbleSize val=\"0\"/>"
                          "<c:showLeaderLines val=\"1\"/></c:dLbls><c:val>" +
                          NumRef("Sheet1!$B$2:$B$3", {1, 3}) +
                          "</c:val></c:ser></c:pieChart></c:plotArea></c:chart></c:chartSpace>";
    TSheetDrawing d;
    ParseChartSpace(std::span(reinterpret_cast<const uint8_t*>(x.data()), x.size()), &d, nullptr);
    ASSERT_EQ(d.Series().size(), 1u);
    EXPECT_EQ(d.Series()[0].Labels.Position, c.Pos);
    // The percentage and the category name stand in the same element behind the position, so an
    // unknown word must not stop the reading there.
    EXPECT_TRUE(d.Series()[0].Labels.ShowPercent && d.Series()[0].Labels.ShowCatName);
  }
  TSheetDrawing pie;
  pie.Kind = sdkChart;
  pie.ChartType = sctPie;
  TSheetChartSeries s;
  s.Values = {1, 3};
  s.ShowDataLabels = true;
  s.Labels.Assigned = s.Labels.ShowPercent = true;
  s.Labels.Position = cdlpBestFit;
  pie.SetSeries({s});
  const std::string x = BuildChartSpaceXml(&pie);
  // The position has to stand in front of the show elements, so the three pieces are searched as
  // one text.
  EXPECT_NE(x.find("<c:dLbls><c:dLblPos val=\"bestFit\"/><c:showLegendKey"), std::string::npos) << x;
  // A doughnut has no label positions; a column chart no best fit.
  pie.ChartType = sctDoughnut;
  // The same drawing is used with another type and still holds bestFit. The writer has to judge
  // the position by the type of the plot, not by the model alone.
  EXPECT_EQ(BuildChartSpaceXml(&pie).find("dLblPos"), std::string::npos);
  pie.ChartType = sctColumn;
  EXPECT_EQ(BuildChartSpaceXml(&pie).find("dLblPos"), std::string::npos);
  s.Labels.Position = cdlpOutsideEnd;
  pie.SetSeries({s});
  // The column chart does write a position it knows, so the check before it failed on the word and
  // not on the type.
  EXPECT_NE(BuildChartSpaceXml(&pie).find("<c:dLblPos val=\"outEnd\"/>"), std::string::npos);
}

// A 3-D pie or column chart written anew stays 3-D with its view; the elements follow the order
// of the chart schema (a 3-D bar plot has no overlap, a 3-D pie no first-slice angle).
TEST(XlsxDrawings, RewrittenThreeDChartsStayThreeD) {
  struct TCase {
    TSheetChartType Type;
    const char* Element;
  };
  // A column and a bar chart share one element and differ only by direction, so the type read back
  // is compared as well.
  for (const TCase& c : {TCase{sctPie, "pie3DChart"}, TCase{sctColumn, "bar3DChart"}, TCase{sctBar, "bar3DChart"}}) {
    SCOPED_TRACE(c.Element);
    TSheetDrawing d;
    d.Kind = sdkChart;
    d.ChartType = c.Type;
    d.ChartIs3D = true;
    d.ViewRotX = 30;
    d.ViewRotY = 400;  // out of range: held to 360
    TSheetChartSeries s;
    s.Values = {1, 3};
    d.SetSeries({s});
    const std::string x = BuildChartSpaceXml(&d);
    SCOPED_TRACE(x);
    EXPECT_NE(x.find(std::string("<c:") + c.Element + ">"), std::string::npos);
    // The first angle is written as set, and the second is brought into range by the writer while
    // the model still holds 400.
    EXPECT_NE(x.find("<c:view3D><c:rotX val=\"30\"/><c:rotY val=\"360\"/>"), std::string::npos);
    // The view belongs to the chart and stands in front of the plot area. Both are expected to be
    // present, so the comparison is one of real positions.
    EXPECT_LT(x.find("<c:view3D>"), x.find("<c:plotArea>"));
    // The flat forms of these plots have the two elements, so leaving them out depends on the 3-D
    // flag.
    EXPECT_EQ(x.find("<c:overlap"), std::string::npos);
    EXPECT_EQ(x.find("<c:firstSliceAng"), std::string::npos);
    TSheetDrawing back;
    ParseChartSpace(std::span(reinterpret_cast<const uint8_t*>(x.data()), x.size()), &back, nullptr);
    EXPECT_TRUE(back.ChartIs3D);
    EXPECT_EQ(back.ChartType, c.Type);
    EXPECT_EQ(back.ViewRotX, 30);
  }
  // A flat chart stays flat.
  TSheetDrawing flat;
  flat.Kind = sdkChart;
  flat.ChartType = sctPie;
  // The flag is off by default, and neither a view nor a 3-D element may appear.
  EXPECT_EQ(BuildChartSpaceXml(&flat).find("3D"), std::string::npos);
}

// What a chart written anew keeps: a legend, plot area or title placed by hand, the fonts of its
// labels, legend, axes and title runs, and a line or area chart in 3-D with its series axis. Each
// stands where the chart schema puts it and is read back to the same model.
TEST(XlsxDrawings, RewrittenChartsKeepLayoutsFontsAndThreeDLinesAndAreas) {
  // One font with every property set, shared by the cases. Where a case needs to tell two fonts
  // apart, it changes one property of its copy.
  TSheetChartFont georgia;
  georgia.Assigned = true;
  georgia.Name = u"Georgia";
  georgia.SizePt = 9.5f;
  georgia.Bold = georgia.Italic = true;
  georgia.Color = 0x0000FF;
  // All four values are given with their flags. The numbers are fractions of the chart, and they
  // have short decimal forms, so the written text can be searched for them.
  TSheetChartManualLayout placed;
  placed.HasX = placed.HasY = placed.HasW = placed.HasH = true;
  placed.XMode = placed.YMode = clmEdge;
  placed.X = 0.7;
  placed.Y = 0.125;
  placed.W = 0.25;
  placed.H = 0.3;
  // Set changes a prepared line chart, InOrder lists what the text must then hold in sequence, and
  // Check compares the drawing written with the one read back. A new case needs nothing outside
  // the table.
  struct TCase {
    const char* Name;
    std::function<void(TSheetDrawing&)> Set;
    std::vector<std::string> InOrder;
    std::function<void(const TSheetDrawing& AMade, const TSheetDrawing& ABack)> Check;
  };
  // Several of the functions capture georgia and placed by reference, so both must stay alive
  // until the loop at the end has run.
  const TCase cases[] = {
      {"legend placed",
       [&](TSheetDrawing& D) {
         D.LegendLayout = placed;
         D.LegendLayout.Overlay = true;
       },
       {"<c:legend>", "<c:legendPos val=\"b\"/>", "<c:layout><c:manualLayout>", "<c:xMode val=\"edge\"/>",
        "<c:yMode val=\"edge\"/>", "<c:x val=\"0.7\"/>", "<c:h val=\"0.3\"/>", "</c:manualLayout></c:layout>",
        "<c:overlay val=\"1\"/>", "</c:legend>"},
       [](const TSheetDrawing& M, const TSheetDrawing& B) { EXPECT_TRUE(B.LegendLayout == M.LegendLayout); }},
      {"plot area placed, inner",
       [&](TSheetDrawing& D) {
         D.PlotLayout = placed;
         D.PlotLayout.Target = cltInner;
         // The factor mode differs from the edge mode of the legend case, so both words are
         // written and read.
         D.PlotLayout.XMode = D.PlotLayout.YMode = clmFactor;
       },
       {"<c:plotArea><c:layout><c:manualLayout><c:layoutTarget val=\"inner\"/><c:xMode val=\"factor\"/>",
        "<c:w val=\"0.25\"/>", "</c:layout><c:lineChart>"},
       [](const TSheetDrawing& M, const TSheetDrawing& B) { EXPECT_TRUE(B.PlotLayout == M.PlotLayout); }},
      {"title placed",
       [&](TSheetDrawing& D) {
         D.Title = u"Sales";
         // Only x and y are set. The layout is then expected to close without w and h, and their
         // flags have to stay off after reading.
         D.TitleLayout.HasX = D.TitleLayout.HasY = true;
         D.TitleLayout.XMode = D.TitleLayout.YMode = clmEdge;
         D.TitleLayout.X = 0.05;
         D.TitleLayout.Y = 0.02;
       },
       {"<c:title><c:tx>", "<a:t>Sales</a:t>", "</c:tx><c:layout><c:manualLayout><c:xMode val=\"edge\"/>",
        "<c:y val=\"0.02\"/>", "</c:layout><c:overlay val=\"0\"/></c:title>", "<c:autoTitleDeleted"},
       [](const TSheetDrawing& M, const TSheetDrawing& B) {
         EXPECT_TRUE(B.TitleLayout == M.TitleLayout);
         EXPECT_EQ(B.Title, u"Sales");
       }},
      {"label, legend, axis and title fonts",
       [&](TSheetDrawing& D) {
         D.PlotLabels.Assigned = D.PlotLabels.ShowVal = true;
         D.PlotLabels.Font = georgia;
         // The series is copied, changed and set again as a list, in place of a change inside the
         // drawing.
         TSheetChartSeries s = D.Series().front();
         s.ShowDataLabels = s.Labels.Assigned = s.Labels.ShowCatName = true;
         s.Labels.Font = georgia;
         // Bold is off here but on in the font of the chart's own labels, so the expected text has
         // b="0" for the series.
         s.Labels.Font.Bold = false;
         D.SetSeries({s});
         D.ChartLegendFont = georgia;
         D.ChartLegendFont.SizePt = 8;
         D.ChartValueAxis.Font = georgia;
         D.ChartValueAxis.HasTickLabelRotation = true;
         // The model counts up to 90 as turning upwards and adds clockwise turns to 90. So 135 is
         // written as 45 times 60000, which is 2700000, and the 90 of the axis title below as
         // -5400000.
         D.ChartValueAxis.TickLabelRotation = 135;  // 45 degrees clockwise
         D.ChartCatAxis.Title = u"Month";
         D.ChartCatAxis.TitleFont = georgia;
         D.ChartCatAxis.HasTitleRotation = true;
         D.ChartCatAxis.TitleRotation = 90;  // upwards
         D.Title = u"Big small";
         TSheetChartFont small = georgia;
         small.SizePt = 8;
         // The second run has no colour. It must come back without one and not take that of the
         // first run or of the title font.
         small.Color = ChartColorNotGiven;
         // The texts of the runs together make up the title, including the space at the end of the
         // first. The title is compared both as a whole and by its runs.
         D.ChartTitleRuns = {{u"Big ", georgia}, {u"small", small}};
         D.ChartTitleFont = georgia;
       },
       {"<c:ser>", "<c:dLbls><c:txPr><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr sz=\"950\" b=\"0\" i=\"1\">",
        "<c:showCatName val=\"1\"/>", "</c:ser>", "<c:dLbls><c:txPr>", "<a:latin typeface=\"Georgia\"/></a:defRPr>",
        "<c:showVal val=\"1\"/>", "<c:catAx>", "<a:bodyPr rot=\"-5400000\"/>", "<a:t>Month</a:t>", "<c:crossAx",
        "<c:valAx>", "<c:txPr><a:bodyPr rot=\"2700000\"/>", "<c:crossAx", "<c:legend>", "<c:overlay", "<c:txPr>",
        "<a:defRPr sz=\"800\" b=\"1\" i=\"1\">", "</c:legend>"},
       [](const TSheetDrawing& M, const TSheetDrawing& B) {
         EXPECT_TRUE(B.PlotLabels == M.PlotLabels);
         EXPECT_TRUE(B.Series().front().Labels == M.Series().front().Labels);
         EXPECT_TRUE(B.ChartLegendFont == M.ChartLegendFont);
         EXPECT_TRUE(B.ChartValueAxis.Font == M.ChartValueAxis.Font);
         EXPECT_EQ(B.ChartValueAxis.TickLabelRotation, 135);
         EXPECT_TRUE(B.ChartCatAxis.TitleFont == M.ChartCatAxis.TitleFont);
         EXPECT_EQ(B.ChartCatAxis.TitleRotation, 90);
         EXPECT_EQ(B.Title, u"Big small");
         EXPECT_TRUE(B.ChartTitleRuns == M.ChartTitleRuns);
         EXPECT_TRUE(B.ChartTitleFont == M.ChartTitleFont);
       }},
      {"3-D line",
       [](TSheetDrawing& D) {
         D.ChartIs3D = true;
         D.ViewRotX = 25;
         // Right-angled axes are switched off, which has to be written as 0, since leaving the
         // element out would not say so.
         D.ViewRightAngleAxes = false;
         D.ChartCatAxis.Title = u"Month";
       },
       {"<c:view3D><c:rotX val=\"25\"/>", "<c:rAngAx val=\"0\"/>", "<c:plotArea>", "<c:line3DChart>",
        "<c:grouping val=\"standard\"/>", "<c:ser>", "<c:axId val=\"100\"/><c:axId val=\"200\"/><c:axId val=\"300\"/>",
        "</c:line3DChart><c:catAx>", "<c:valAx>",
        "</c:valAx><c:serAx><c:axId val=\"300\"/><c:scaling><c:orientation val=\"minMax\"/></c:scaling>"
        "<c:delete val=\"0\"/><c:axPos val=\"b\"/>",
        "<c:crossAx val=\"200\"/>", "</c:serAx></c:plotArea>"},
       [](const TSheetDrawing&, const TSheetDrawing& B) {
         EXPECT_EQ(B.ChartType, sctLine);
         EXPECT_TRUE(B.ChartIs3D);
         EXPECT_EQ(B.ViewRotX, 25);
         EXPECT_FALSE(B.ViewRightAngleAxes);
         EXPECT_EQ(B.ChartCatAxis.Title, u"Month");  // the series axis does not stand in for it
       }},
      {"3-D stacked area",
       [](TSheetDrawing& D) {
         D.ChartType = sctArea;
         // A stacked area chart has its series on top of one another and not behind each other.
         // The series axis is therefore written but marked as deleted, while the line chart shows
         // it.
         D.Stacked = true;
         D.ChartIs3D = true;
       },
       {"<c:view3D>", "<c:area3DChart><c:grouping val=\"stacked\"/>", "<c:axId val=\"300\"/></c:area3DChart>",
        "<c:serAx><c:axId val=\"300\"/>", "<c:delete val=\"1\"/>", "</c:serAx>"},
       [](const TSheetDrawing&, const TSheetDrawing& B) {
         EXPECT_EQ(B.ChartType, sctArea);
         EXPECT_TRUE(B.Stacked);
         EXPECT_TRUE(B.ChartIs3D);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSheetDrawing d;
    d.Kind = sdkChart;
    d.ChartType = sctLine;
    TSheetChartSeries s;
    s.Title = u"North";
    s.Categories = {u"Jan", u"Feb"};
    s.Values = {1, 3};
    d.SetSeries({s});
    // Called after the series is in place, because one case reads the first series and changes it.
    c.Set(d);
    const std::string x = BuildChartSpaceXml(&d);
    SCOPED_TRACE(x);
    EXPECT_NO_THROW(LoadXmlDocument(x));
    std::size_t at = 0;
    for (const std::string& piece : c.InOrder) {
      const std::size_t found = x.find(piece, at);
      ASSERT_NE(found, std::string::npos) << piece;
      at = found + 1;
    }
    TSheetDrawing back;
    ParseChartSpace(std::span(reinterpret_cast<const uint8_t*>(x.data()), x.size()), &back, nullptr);
    c.Check(d, back);
    // Written again from what was read, the part is the same.
    EXPECT_EQ(BuildChartSpaceXml(&back), x);
  }
  // A chart with nothing placed and no fonts writes none of it.
  TSheetDrawing plain;
  plain.Kind = sdkChart;
  plain.ChartType = sctLine;
  plain.Title = u"Plain";
  const std::string x = BuildChartSpaceXml(&plain);
  EXPECT_NE(x.find("<c:plotArea><c:layout/><c:lineChart>"), std::string::npos);
  EXPECT_NE(x.find("<c:legendPos val=\"b\"/><c:overlay val=\"0\"/></c:legend>"), std::string::npos);
  EXPECT_NE(x.find("</c:tx><c:overlay val=\"0\"/></c:title>"), std::string::npos);
  // The words are parts of element names, so one of them would be found in any place it was
  // written. The title is still there, but without run properties.
  for (const char* absent : {"manualLayout", "txPr", "3D", "serAx", "rPr"})
    EXPECT_EQ(x.find(absent), std::string::npos) << absent;
}

TEST(XlsxDrawings, InkKeepsItsStrokesAndItsPicture) {
  // The brush has a width and a height in centimetres and a raster operation, from which the tip
  // size and the opacity of the drawing are read.
  const std::string ink =
      "<inkml:ink xmlns:inkml=\"http://www.w3.org/2003/InkML\"><inkml:definitions><inkml:brush xml:id=\"br0\">"
      "<inkml:brushProperty name=\"width\" value=\"0.5\" units=\"cm\"/><inkml:brushProperty name=\"height\" "
      "value=\"0.25\" units=\"cm\"/><inkml:brushProperty name=\"rasterOp\" value=\"maskPen\"/></inkml:brush>"
      "</inkml:definitions><inkml:trace brushRef=\"#br0\">0 0, 10 10, 20 5</inkml:trace></inkml:ink>";
  // The two branches show the same object: the ink itself and, for programs that do not know it, a
  // picture. The reader must join both into one drawing, not choose one or count two.
  const std::string anchor =
      "<xdr:twoCellAnchor>" + Marker("from", 1, 1) + Marker("to", 4, 4) +
      "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
      "<mc:Choice xmlns:xdr14=\"http://schemas.microsoft.com/office/excel/2010/spreadsheetDrawing\" Requires=\"xdr14\">"
      "<xdr14:contentPart r:id=\"rIdInk\"><xdr14:nvContentPartPr><xdr14:cNvPr id=\"2\" name=\"Ink 1\"/>"
      "</xdr14:nvContentPartPr></xdr14:contentPart></mc:Choice><mc:Fallback>" +
      PicXml("Ink 1", "rIdPic") + "</mc:Fallback></mc:AlternateContent><xdr:clientData/></xdr:twoCellAnchor>";
  TParts parts =
      OneDrawing(WsDr + anchor + "</xdr:wsDr>",
                 Rels(Rel("rIdPic", "image", "../media/ink.png") + Rel("rIdInk", "customXml", "../ink/ink1.xml")),
                 {{"xl/media/ink.png", Png}, {"xl/ink/ink1.xml", ink}});
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(parts));
  ASSERT_EQ(book.GetSheet(0)->Drawings().Count(), 1);
  const TSheetDrawing& d = *book.GetSheet(0)->Drawings().GetItem(0);
  EXPECT_EQ(d.Kind, sdkPicture);
  EXPECT_EQ(d.Name, u"Ink 1");
  // The strokes are kept as the file's bytes, while the picture from the fallback branch gives the
  // drawing its kind and its image.
  EXPECT_EQ(std::string(d.InkMlBytes().begin(), d.InkMlBytes().end()), ink);
  EXPECT_EQ(d.ImageOpacity, 128);  // a highlighter
  EXPECT_GT(d.InkTipWidthCm, 0.0);
  EXPECT_EQ(d.ImageBytes().size(), Png.size());
  const std::vector<uint8_t> saved = SavedXlsx(book);
  // The ink part needs its own content type; without it the relationship would lead to a part of
  // unknown type.
  EXPECT_NE(PartText(saved, "[Content_Types].xml").find("application/inkml+xml"), std::string::npos);
  TWorkbook again;
  TXlsxReader::LoadFromBytes(again, saved);
  ExpectSameDrawings(book, again);
  EXPECT_EQ(again.GetSheet(0)->Drawings().GetItem(0)->InkMlBytes(), d.InkMlBytes());
  // Compared exactly, so the tip size must not drift through a conversion of units.
  EXPECT_EQ(again.GetSheet(0)->Drawings().GetItem(0)->InkTipWidthCm, d.InkTipWidthCm);
}

// A group without a transform of its own: its members take the group's two-cell anchor, and
// are written back as one group over those cells.
TEST(XlsxDrawings, MembersSharingTheGroupsTwoCellAnchorStayAGroup) {
  // The members have no transform either, so neither they nor the group say anything about a place
  // inside the anchor.
  const auto member = [](int AId, const std::string& AName, const std::string& AGeom) {
    return "<xdr:sp><xdr:nvSpPr><xdr:cNvPr id=\"" + std::to_string(AId) + "\" name=\"" + AName +
           "\"/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr><a:prstGeom prst=\"" + AGeom + "\"/></xdr:spPr></xdr:sp>";
  };
  const std::string drawing =
      WsDr +
      "<xdr:twoCellAnchor><xdr:from><xdr:col>1</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>2</xdr:row>"
      "<xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>4</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>8</xdr:row>"
      "<xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id=\"2\" name=\"Pair\"/>"
      "<xdr:cNvGrpSpPr/></xdr:nvGrpSpPr><xdr:grpSpPr/>" +
      member(3, "Left", "rect") + member(4, "Right", "ellipse") +
      "</xdr:grpSp><xdr:clientData/></xdr:twoCellAnchor></xdr:wsDr>";
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(OneDrawing(drawing, {})));
  std::vector<uint8_t> saved = SavedXlsx(book);
  // The first round checks a package that was read from the hand-made drawing; the second one
  // checks a package read from the writer's own output.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const std::string part = PartText(saved, "xl/drawings/drawing1.xml");
    EXPECT_EQ(CountOf(part, "<xdr:twoCellAnchor>"), 1u) << part;
    EXPECT_EQ(CountOf(part, "<xdr:grpSp>"), 1u) << part;
    // The group's properties must stay empty. A transform added by the writer would turn the
    // members into objects with places of their own at the next reading.
    EXPECT_NE(part.find("name=\"Pair\"/><xdr:cNvGrpSpPr/></xdr:nvGrpSpPr><xdr:grpSpPr/>"), std::string::npos);
    TWorkbook again;
    TXlsxReader::LoadFromBytes(again, saved);
    const TSheetDrawingList& list = again.GetSheet(0)->Drawings();
    ASSERT_EQ(list.Count(), 2);
    // Both members have the group's cells, 1, 2, 4 and 8 in the file and one more each in the
    // model.
    for (int32_t i = 0; i < 2; ++i) {
      const TDrawingAnchor& a = list.GetItem(i)->Anchor;
      EXPECT_EQ(a.Kind, dakTwoCell);
      EXPECT_EQ(a.FromCol, 2);
      EXPECT_EQ(a.FromRow, 3);
      EXPECT_EQ(a.ToCol, 5);
      EXPECT_EQ(a.ToRow, 9);
      EXPECT_EQ(list.GetItem(i)->GroupName(), u"Pair");
    }
    EXPECT_EQ(list.GetItem(0)->GroupId(), list.GetItem(1)->GroupId());
    EXPECT_EQ(list.GetItem(1)->PresetGeom, u"ellipse");
    // Hands the newly saved workbook to the next round. Saved is therefore not constant here,
    // unlike in the other tests.
    saved = SavedXlsx(again);
  }
  // Moved apart, they are written as single objects.
  book.GetSheet(0)->Drawings().GetItem(1)->Anchor.ToRow = 12;
  const std::string apart = PartText(SavedXlsx(book), "xl/drawings/drawing1.xml");
  EXPECT_EQ(CountOf(apart, "<xdr:grpSp>"), 0u) << apart;
  EXPECT_EQ(CountOf(apart, "<xdr:twoCellAnchor>"), 2u);
}

// A shape's link and the macros shapes and buttons run come back as the file had them: the link
// follows a rename of the sheet it names and goes with its shape.
TEST(XlsxDrawings, ShapeLinksAndMacrosAreKept) {
  // The link stands inside the cNvPr element and the macro is an attribute of the shape, so the
  // two are read from different places. An empty ALink gives a shape without a link.
  const auto shape = [](const std::string& AName, const std::string& AMacro, const std::string& ALink) {
    return "<xdr:twoCellAnchor>" + Marker("from", 1, 1) + Marker("to", 3, 3) + "<xdr:sp macro=\"" + AMacro +
           "\" textlink=\"\"><xdr:nvSpPr><xdr:cNvPr id=\"2\" name=\"" + AName + "\">" + ALink +
           "</xdr:cNvPr><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr><a:prstGeom prst=\"rect\"/></xdr:spPr></xdr:sp>"
           "<xdr:clientData/></xdr:twoCellAnchor>";
  };
  const std::string drawing = WsDr + shape("Home", "", "<a:hlinkClick r:id=\"rIdH\" tooltip=\"Back &amp; home\"/>") +
                              shape("Site", "", "<a:hlinkClick r:id=\"rIdW\"/>") +
                              shape("Button 1", "Detailed_report.IM_Abandons", "") +
                              shape("Button 2", "[0]!CreateDOI", "") + "</xdr:wsDr>";
  // One target begins with a number sign and has no target mode, as it names a place in the
  // workbook. The other is marked as external, and its ampersand is escaped in the XML.
  const std::string rels = Rels(Rel("rIdH", "hyperlink", "#Sheet1!A1") + "<Relationship Id=\"rIdW\" Type=\"" + RelNs +
                                "hyperlink\" Target=\"https://example.com/a?b=1&amp;c=2\" TargetMode=\"External\"/>");
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(OneDrawing(drawing, rels)));
  struct TExpected {
    const char16_t* Macro;
    const char16_t* Link;
    bool External;
  };
  // What the model should hold, in the order of the shapes. The ampersand is plain here, as the
  // escaping belongs to the file.
  const TExpected expected[] = {{u"", u"#Sheet1!A1", false},
                                {u"", u"https://example.com/a?b=1&c=2", true},
                                {u"Detailed_report.IM_Abandons", u"", false},
                                {u"[0]!CreateDOI", u"", false}};
  // Used for the workbook as loaded and once more after saving, so both are held to the same
  // table. The fatal check on the count leaves the lambda only.
  const auto expectKept = [&](const TWorkbook& ABook) {
    const TSheetDrawingList& list = ABook.GetSheet(0)->Drawings();
    ASSERT_EQ(list.Count(), 4);
    for (int32_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(QdvTest::U8(list.GetItem(i)->Macro), QdvTest::U8(expected[i].Macro));
      EXPECT_EQ(QdvTest::U8(list.GetItem(i)->LinkTarget), QdvTest::U8(expected[i].Link));
      EXPECT_EQ(list.GetItem(i)->LinkExternal, expected[i].External);
    }
  };
  expectKept(book);
  const std::vector<uint8_t> saved = SavedXlsx(book);
  const std::string part = PartText(saved, "xl/drawings/drawing1.xml");
  EXPECT_NE(part.find("<xdr:sp macro=\"Detailed_report.IM_Abandons\" textlink=\"\">"), std::string::npos) << part;
  EXPECT_NE(part.find("<xdr:sp macro=\"[0]!CreateDOI\" textlink=\"\">"), std::string::npos) << part;
  EXPECT_NE(part.find("tooltip=\"Back &amp; home\""), std::string::npos) << part;
  // Two links for four shapes: a shape without one must not get an empty link element.
  EXPECT_EQ(CountOf(part, "<a:hlinkClick "), 2u) << part;
  const std::string savedRels = PartText(saved, "xl/drawings/_rels/drawing1.xml.rels");
  // The target ends the element, so no target mode was added to the link within the workbook.
  EXPECT_NE(savedRels.find("relationships/hyperlink\" Target=\"#Sheet1!A1\"/>"), std::string::npos) << savedRels;
  EXPECT_NE(savedRels.find("Target=\"https://example.com/a?b=1&amp;c=2\" TargetMode=\"External\"/>"),
            std::string::npos)
      << savedRels;
  TWorkbook again;
  TXlsxReader::LoadFromBytes(again, saved);
  expectKept(again);

  ASSERT_EQ(ExecuteRenameSheet(&again, 0, u"Start Page"), slrNone);
  // The new name has a space, so the rename has to add quotes as well as replace the name.
  EXPECT_EQ(QdvTest::U8(again.GetSheet(0)->Drawings().GetItem(0)->LinkTarget), "#'Start Page'!A1");
  // Index 1 is the shape with the external link. Deleting it must remove its relationship too, or
  // the saved package would still hold an address that nothing uses.
  again.GetSheet(0)->Drawings().Delete(1);
  const std::vector<uint8_t> edited = SavedXlsx(again);
  const std::string editedRels = PartText(edited, "xl/drawings/_rels/drawing1.xml.rels");
  EXPECT_NE(editedRels.find("Target=\"#'Start Page'!A1\"/>"), std::string::npos) << editedRels;
  EXPECT_EQ(editedRels.find("example.com"), std::string::npos) << editedRels;
  EXPECT_EQ(CountOf(PartText(edited, "xl/drawings/drawing1.xml"), "<a:hlinkClick "), 1u);
}

// A chart sheet's code name, by which macros know it, is kept.
TEST(XlsxDrawings, ChartSheetKeepsItsCodeName) {
  // The first sheet is empty, since only the chart sheet matters here.
  TParts parts = BookWithChartSheet(std::string(WorksheetOpen) + "<sheetData/></worksheet>");
  parts.push_back({"xl/chartsheets/sheet1.xml",
                   "<chartsheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                   "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                   "<sheetPr codeName=\"Summary_graph\"/><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>"
                   "<drawing r:id=\"rId1\"/></chartsheet>"});
  parts.push_back({"xl/chartsheets/_rels/sheet1.xml.rels", Rels(Rel("rId1", "drawing", "../drawings/drawing1.xml"))});
  parts.push_back({"xl/drawings/drawing1.xml",
                   WsDr + "<xdr:absoluteAnchor><xdr:pos x=\"0\" y=\"0\"/><xdr:ext cx=\"8666667\" cy=\"6300000\"/>" +
                       FrameXml("Chart 1", "rId1") + "<xdr:clientData/></xdr:absoluteAnchor></xdr:wsDr>"});
  parts.push_back({"xl/drawings/_rels/drawing1.xml.rels", Rels(Rel("rId1", "chart", "../charts/chart1.xml"))});
  parts.push_back({"xl/charts/chart1.xml", ScatterChart()});
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(parts));
  ASSERT_TRUE(book.GetSheet(1)->IsChartSheet());
  // The name is held among the parts kept for the sheet, from where the writer takes it.
  EXPECT_EQ(book.GetSheet(1)->KeptParts().CodeName, u"Summary_graph");
  const std::vector<uint8_t> saved = SavedXlsx(book);
  const std::string chartSheet = PartText(saved, "xl/chartsheets/sheet2.xml");
  // Searched as a complete element, so the code name has to stand in the sheet properties and
  // nothing else may be added to them.
  EXPECT_NE(chartSheet.find("<sheetPr codeName=\"Summary_graph\"/>"), std::string::npos) << chartSheet;
  TWorkbook again;
  TXlsxReader::LoadFromBytes(again, saved);
  EXPECT_EQ(again.GetSheet(1)->KeptParts().CodeName, u"Summary_graph");
}

}  // namespace XlsxDrawingsTestFile
