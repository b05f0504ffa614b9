// What a load and a save keep of the objects and settings no model here edits: shapes behind
// markup-compatibility blocks, objects of other kinds, legacy drawings of buttons and of header
// pictures, the chart-wide text settings and theme fonts of charts written anew, the program the
// file names; and what they hold in range or leave out so that other readers open the file.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.IO.Package.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "XlsxSavedPackage.hpp"
#include "XlsxTestPackage.hpp"

namespace XlsxKeptObjectsTestFile {

using namespace Quadrivon;
using namespace XlsxTest;

namespace {

// The root element's opening tag, left open: WithDrawing appends the anchors and the closing tag.
// Its four prefixes cover what the fragments below use, r included, since the diagram and chart
// frames carry relationship ids. Prefixes a fragment needs beyond these, such as a14 and sle15,
// are declared inside the fragment.
const std::string WsDr =
    "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">";

// Places AObject over columns 1 to 4 and rows ARow to ARow + 3. Cases with several objects pass
// rows that keep them apart: 1, 5, 9 and 13 give spans 1-4, 5-8, 9-12 and 13-16. AObject goes in
// as raw XML, so it must use the prefixes of WsDr or declare its own.
std::string Anchor(const std::string& AObject, int ARow = 1) {
  const auto marker = [](const char* ATag, int ACol, int ARowAt) {
    return std::string("<xdr:") + ATag + "><xdr:col>" + std::to_string(ACol) + "</xdr:col><xdr:colOff>0</xdr:colOff>" +
           "<xdr:row>" + std::to_string(ARowAt) + "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:" + ATag + ">";
  };
  return "<xdr:twoCellAnchor>" + marker("from", 1, ARow) + marker("to", 4, ARow + 3) + AObject +
         "<xdr:clientData/></xdr:twoCellAnchor>";
}

// The shape id is fixed at 5, so a drawing with several of these shapes repeats the id on load;
// the test of unique ids in the saved drawing depends on that. An empty AText leaves out the text
// body altogether instead of writing an empty one. AName and AText are inserted unescaped.
std::string Shape(const std::string& AName, const std::string& AText = "") {
  return "<xdr:sp macro=\"\" textlink=\"\"><xdr:nvSpPr><xdr:cNvPr id=\"5\" name=\"" + AName +
         "\"/><xdr:cNvSpPr/></xdr:nvSpPr><xdr:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"100\" cy=\"100\"/>"
         "</a:xfrm><a:prstGeom prst=\"ellipse\"><a:avLst/></a:prstGeom></xdr:spPr>" +
         (AText.empty() ? std::string()
                        : "<xdr:txBody><a:bodyPr/><a:p><a:r><a:t>" + AText + "</a:t></a:r></a:p></xdr:txBody>") +
         "</xdr:sp>";
}

// Has the fixed id 6 and no a:xfrm, so the anchor is the one place its position comes from.
std::string Connector(const std::string& AName) {
  return "<xdr:cxnSp macro=\"\"><xdr:nvCxnSpPr><xdr:cNvPr id=\"6\" name=\"" + AName +
         "\"/><xdr:cNvCxnSpPr/></xdr:nvCxnSpPr><xdr:spPr><a:prstGeom prst=\"straightConnector1\"><a:avLst/>"
         "</a:prstGeom></xdr:spPr></xdr:cxnSp>";
}

// A block whose choice needs the drawing extensions of 2010, as that program writes shapes with them.
std::string Newer(const std::string& AChoice, const std::string& AFallback = "") {
  // The prefix named in Requires has to be declared in scope, hence the declaration on the choice
  // itself. With the default empty fallback, a reader that took the fallback would find no object
  // at all, so a shape count of 1 shows that the choice was read.
  return "<mc:AlternateContent><mc:Choice xmlns:a14=\"http://schemas.microsoft.com/office/drawing/2010/main\" "
         "Requires=\"a14\">" +
         AChoice + "</mc:Choice><mc:Fallback>" + AFallback + "</mc:Fallback></mc:AlternateContent>";
}

// A graphic frame in the choice and an ordinary shape in the fallback. The case using it expects
// no shape and one kept object, so it fails if the fallback is read as a shape or if either half
// of the block is lost on saving.
const std::string Slicer =
    "<mc:AlternateContent><mc:Choice xmlns:sle15=\"http://schemas.microsoft.com/office/drawing/2012/slicer\" "
    "Requires=\"sle15\"><xdr:graphicFrame macro=\"\"><xdr:nvGraphicFramePr><xdr:cNvPr id=\"9\" name=\"Region\"/>"
    "<xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/>"
    "</xdr:xfrm><a:graphic><a:graphicData uri=\"http://schemas.microsoft.com/office/drawing/2010/slicer\">"
    "<sle:slicer xmlns:sle=\"http://schemas.microsoft.com/office/drawing/2010/slicer\" name=\"Region\"/>"
    "</a:graphicData></a:graphic></xdr:graphicFrame></mc:Choice><mc:Fallback>" +
    Shape("Slicer fallback", "This shape represents a slicer") + "</mc:Fallback></mc:AlternateContent>";

// Its content is four relationship ids, rId1 to rId4, pointing to parts outside the drawing.
// WithDrawing adds no relationships for the drawing, so they lead nowhere here, and the case using
// this expects a message and not a kept object.
const std::string SmartArt =
    "<xdr:graphicFrame macro=\"\"><xdr:nvGraphicFramePr><xdr:cNvPr id=\"8\" name=\"Diagram\"/>"
    "<xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm/><a:graphic><a:graphicData "
    "uri=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\"><dgm:relIds "
    "xmlns:dgm=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\" r:dm=\"rId1\" r:lo=\"rId2\" "
    "r:qs=\"rId3\" r:cs=\"rId4\"/></a:graphicData></a:graphic></xdr:graphicFrame>";

// One sheet whose drawing part holds the anchors.
TParts WithDrawing(const std::string& AAnchors) {
  // The drawing element's rId1 is resolved by the sheet's relationships part added below, whose
  // target is relative to xl/worksheets. The three must agree, or the anchors are not reached from
  // the sheet. Cell A1 holds 1 so that a test has a value to edit.
  TParts parts = Book({{"Sheet1", std::string(WorksheetOpen) +
                                      "<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>"
                                      "<drawing r:id=\"rId1\"/></worksheet>"}});
  parts.push_back({"xl/worksheets/_rels/sheet1.xml.rels", Rels(Rel("rId1", "drawing", "../drawings/drawing1.xml"))});
  parts.push_back({"xl/drawings/drawing1.xml", WsDr + AAnchors + "</xdr:wsDr>"});
  return parts;
}

// Looks at the first sheet's list alone. The group cases expect 2 for a group of two objects, so
// the members are list items of their own and the group is not counted as a shape.
int CountKind(const TWorkbook& ABook, TSheetDrawingKind AKind) {
  int n = 0;
  const TSheetDrawingList& list = ABook.GetSheet(0)->Drawings();
  for (int32_t i = 0; i < list.Count(); ++i) n += list.GetItem(i)->Kind == AKind ? 1 : 0;
  return n;
}

// Matches a piece of the text, so that tests pin the telling phrase of a message and not its
// counts or part names. An empty APiece matches as soon as there is one message.
bool AnyMessageHas(const std::vector<std::string>& AMessages, const std::string& APiece) {
  for (const std::string& m : AMessages)
    if (m.find(APiece) != std::string::npos) return true;
  return false;
}

}  // namespace

// Each class of object a drawing part holds comes back from a save: read as a shape where one is
// read here, else written back as it was read.
TEST(XlsxKeptObjects, EveryObjectOfADrawingComesBack) {
  struct TCase {
    const char* Name;
    std::string Anchors;
    int Shapes;                      // read as shapes, before and after the save
    int Kept;                        // kept as read (placeholders that are written back)
    std::vector<std::string> Saved;  // in the saved drawing part
    bool Message = false;            // the load says something was not kept
  };
  // In the two cases that expect a message, the object that cannot be kept stands next to an
  // ordinary shape named Beside. That shape must still load and be saved, so one bad object does
  // not cost the rest of the drawing.
  const TCase cases[] = {
      {"shape behind a block", Anchor(Newer(Shape("Oval 1", "Hello"))), 1, 0, {"name=\"Oval 1\"", "Hello"}},
      {"connector behind a block", Anchor(Newer(Connector("Arrow 2"))), 1, 0, {"<xdr:cxnSp", "name=\"Arrow 2\""}},
      {"four shapes, two behind blocks",
       Anchor(Shape("A")) + Anchor(Newer(Shape("B")), 5) + Anchor(Newer(Shape("C")), 9) + Anchor(Shape("D"), 13),
       4,
       0,
       {"name=\"A\"", "name=\"B\"", "name=\"C\"", "name=\"D\""}},
      {"group behind a block",
       Anchor(Newer("<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id=\"2\" name=\"Group 1\"/><xdr:cNvGrpSpPr/>"
                    "</xdr:nvGrpSpPr><xdr:grpSpPr/>" +
                    Shape("In 1") + Connector("In 2") + "</xdr:grpSp>")),
       2,
       0,
       {"<xdr:grpSp>", "name=\"In 1\"", "name=\"In 2\""}},
      {"group member behind a block",
       Anchor("<xdr:grpSp><xdr:nvGrpSpPr><xdr:cNvPr id=\"2\" name=\"Group 1\"/><xdr:cNvGrpSpPr/></xdr:nvGrpSpPr>"
              "<xdr:grpSpPr/>" +
              Shape("Plain") + Newer(Shape("Newer")) + "</xdr:grpSp>"),
       2,
       0,
       {"name=\"Plain\"", "name=\"Newer\""}},
      {"slicer kept whole", Anchor(Slicer), 0, 1, {"<sle:slicer", "name=\"Region\"", "Slicer fallback"}},
      {"diagram naming other parts", Anchor(SmartArt) + Anchor(Shape("Beside"), 6), 1, 0, {"name=\"Beside\""}, true},
      {"object undeclaring a prefix",
       Anchor("<xdr:graphicFrame xmlns:p=\"\"><xdr:nvGraphicFramePr><xdr:cNvPr id=\"3\" name=\"Odd\"/>"
              "</xdr:nvGraphicFramePr></xdr:graphicFrame>") +
           Anchor(Shape("Beside"), 6),
       1,
       0,
       {"name=\"Beside\""},
       true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TWorkbook book;
    std::vector<std::string> messages;
    // The empty braces stand for default archive limits; they are needed to reach the fourth
    // argument, which collects what the load reports.
    TXlsxReader::LoadFromBytes(book, MakeZip(WithDrawing(c.Anchors)), {}, &messages);
    EXPECT_EQ(CountKind(book, sdkShape), c.Shapes);
    // Compared both ways: a case that loses nothing fails if the message appears, just as a lossy
    // one fails if it does not.
    EXPECT_EQ(AnyMessageHas(messages, "placeholders and not saved"), c.Message);
    // An edit elsewhere and a save.
    book.GetSheet(0)->SetCellValue(TCellAddress::FromA1(u"A1"), TCellValue::FromNumber(2));
    const std::vector<uint8_t> saved = SavedXlsx(book);
    const std::string drawing = SavedPart(saved, "xl/drawings/drawing1.xml");
    // The whole drawing is streamed after the piece, so a failure shows what was written in its
    // place.
    for (const std::string& piece : c.Saved) EXPECT_NE(drawing.find(piece), std::string::npos) << piece << drawing;
    // XML namespaces 1.0 does not allow a prefix to be undeclared with an empty value, so such a
    // declaration must not reach the saved part in any of the cases.
    EXPECT_EQ(drawing.find("xmlns:p=\"\""), std::string::npos);
    // Blocks are counted just where an object is kept as read. For shapes read from behind a
    // block, the test leaves open whether the block is written again.
    if (c.Kept > 0) {
      EXPECT_EQ(CountIn(drawing, "<mc:AlternateContent"), static_cast<std::size_t>(c.Kept));
    }
    // Every object in the drawing has its own shape id.
    std::vector<std::string> ids;
    for (std::size_t at = drawing.find("cNvPr id=\""); at != std::string::npos; at = drawing.find("cNvPr id=\"", at + 1)) {
      // The search text cNvPr id=" is 10 characters long, so at + 10 is the first character of the
      // id, which runs to the next quote. Fallback shapes are collected too, as they use the same
      // element.
      const std::size_t start = at + 10;
      ids.push_back(drawing.substr(start, drawing.find('"', start) - start));
    }
    std::sort(ids.begin(), ids.end());
    // Sorting brings equal ids together, so adjacent_find reaches the end exactly when no id
    // repeats. The four-shape case comes in with id 5 four times, so the save has to hand out new
    // ids for this to hold.
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << drawing;
    TWorkbook again;
    TXlsxReader::LoadFromBytes(again, saved);
    EXPECT_EQ(CountKind(again, sdkShape), c.Shapes);
    // An object kept as read appears in the model as sdkUnknown, the placeholder that carries its
    // XML to the next save.
    EXPECT_EQ(CountKind(again, sdkUnknown), c.Kept);
    // A second save writes the kept object again.
    if (c.Kept > 0) {
      // The text searched for belongs to the slicer, the one case with Kept above 0. A further
      // case with a kept object of another kind needs its own text here.
      EXPECT_NE(SavedPart(SavedXlsx(again), "xl/drawings/drawing1.xml").find("<sle:slicer"), std::string::npos);
    }
  }
}

// A legacy drawing of buttons on a sheet without notes, and that of the header and footer
// pictures, are written back with the elements that name them; notes' own drawings are still
// written anew from the notes.
TEST(XlsxKeptObjects, LegacyDrawingsOfButtonsAndHeaderPicturesStay) {
  // The single shape is a button, and the sheet gets no comments part, so there are no notes from
  // which this drawing could be written anew: it survives just if it is carried over as read.
  const std::string vml =
      "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
      "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><v:shape id=\"_x0000_s1025\" type=\"#_x0000_t201\">"
      "<v:textbox><div>Run</div></v:textbox><x:ClientData ObjectType=\"Button\"><x:FmlaMacro>[0]!Go</x:FmlaMacro>"
      "</x:ClientData></v:shape></xml>";
  // The image is named through o:relid rId1, which the drawing's own relationships part resolves.
  // Keeping the drawing is therefore not enough: its relationships and the picture have to be
  // saved with it.
  const std::string headerVml =
      "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\">"
      "<v:shape id=\"LH\" o:spid=\"_x0000_s2049\" type=\"#_x0000_t75\"><v:imagedata o:relid=\"rId1\" "
      "o:title=\"logo\"/></v:shape></xml>";
  // The member Rels holds bare relationship elements; the function of the same name wraps them
  // into a part. InSheet must not be empty, since the second-save check takes its front element.
  struct TCase {
    const char* Name;
    std::string SheetTail;
    std::string Rels;
    TParts Extra;
    std::vector<std::string> InSheet;
    std::vector<std::string> Parts;  // saved parts that must be there
  };
  // The sheet keeps the relationship id it had, while the kept parts are saved under names
  // starting with "kept", so the lists below hold the new names. The picture is nothing but the
  // PNG signature, enough because the test checks that the part is there, not that it can be
  // drawn.
  const TCase cases[] = {
      {"buttons",
       "<legacyDrawing r:id=\"rId3\"/>",
       Rel("rId3", "vmlDrawing", "../drawings/vmlDrawing1.vml"),
       {{"xl/drawings/vmlDrawing1.vml", vml}},
       {"<legacyDrawing r:id=\"rId3\"/>"},
       {"xl/drawings/keptvmlDrawing1.vml"}},
      {"header pictures",
       "<headerFooter><oddHeader>&amp;L&amp;G</oddHeader></headerFooter><legacyDrawingHF r:id=\"rId4\"/>",
       Rel("rId4", "vmlDrawing", "../drawings/vmlDrawing2.vml"),
       {{"xl/drawings/vmlDrawing2.vml", headerVml},
        {"xl/drawings/_rels/vmlDrawing2.vml.rels", Rels(Rel("rId1", "image", "../media/image1.png"))},
        {"xl/media/image1.png", "\x89PNG\r\n\x1a\n"}},
       {"<legacyDrawingHF r:id=\"rId4\"/>"},
       {"xl/drawings/keptvmlDrawing2.vml", "xl/drawings/_rels/keptvmlDrawing2.vml.rels", "xl/media/keptimage1.png"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TParts parts = Book({{"Sheet1", std::string(WorksheetOpen) + "<sheetData/>" + c.SheetTail + "</worksheet>"}});
    parts.push_back({"xl/worksheets/_rels/sheet1.xml.rels", Rels(c.Rels)});
    for (const auto& p : c.Extra) parts.push_back(p);
    TWorkbook book;
    TXlsxReader::LoadFromBytes(book, MakeZip(parts));
    const std::vector<uint8_t> saved = SavedXlsx(book);
    const std::string sheet = SavedPart(saved, "xl/worksheets/sheet1.xml");
    for (const std::string& piece : c.InSheet) EXPECT_NE(sheet.find(piece), std::string::npos) << sheet;
    // SavedPart gives the text "(missing)" for a part the package does not hold, so comparing with
    // that text is the test for presence.
    for (const std::string& part : c.Parts) EXPECT_NE(SavedPart(saved, part), "(missing)") << part;
    const std::string rels = SavedPart(saved, "xl/worksheets/_rels/sheet1.xml.rels");
    EXPECT_NE(rels.find("vmlDrawing"), std::string::npos) << rels;
    // Read back, saved again: still there.
    TWorkbook again;
    TXlsxReader::LoadFromBytes(again, saved);
    // A second round shows that what the first save wrote can itself be read and kept, under the
    // same relationship id.
    EXPECT_NE(SavedPart(SavedXlsx(again), "xl/worksheets/sheet1.xml").find(c.InSheet.front()), std::string::npos);
  }
  // A legacy drawing whose part is missing is not named by the saved sheet.
  TParts parts = Book({{"Sheet1", std::string(WorksheetOpen) +
                                      "<sheetData/><legacyDrawing r:id=\"rId3\"/><legacyDrawingHF r:id=\"rId4\"/>"
                                      "</worksheet>"}});
  // Both relationships are present but the vmlDrawing parts are not added, so the sheet's two
  // elements lead to nothing.
  parts.push_back({"xl/worksheets/_rels/sheet1.xml.rels",
                   Rels(Rel("rId3", "vmlDrawing", "../drawings/vmlDrawing1.vml") +
                        Rel("rId4", "vmlDrawing", "../drawings/vmlDrawing2.vml"))});
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(parts));
  const std::string sheet = SavedPart(SavedXlsx(book), "xl/worksheets/sheet1.xml");
  // One search covers both elements, because legacyDrawing is also the beginning of
  // legacyDrawingHF.
  EXPECT_EQ(sheet.find("legacyDrawing"), std::string::npos) << sheet;
}

namespace {

// The shape ids ("_x0000_s<n>") the legacy drawings of a saved package give their shapes.
std::vector<std::string> SavedVmlShapeIds(const std::vector<uint8_t>& APackage,
                                          const std::vector<std::string>& AParts) {
  // Ids of all the named parts go into one list, so repeats between parts show up as well as
  // repeats within one. A part that is absent adds nothing, but a part named twice in AParts would
  // have its ids reported as duplicates.
  std::vector<std::string> ids;
  for (const std::string& name : AParts) {
    const std::string vml = SavedPart(APackage, name);
    // The leading space keeps o:spid from matching, and the s after the underscore keeps out shape
    // types such as _x0000_t201. The id begins 5 characters on, after the space, id= and the
    // quote, giving for example _x0000_s1026.
    for (std::size_t at = vml.find(" id=\"_x0000_s"); at != std::string::npos; at = vml.find(" id=\"_x0000_s", at + 1))
      ids.push_back(vml.substr(at + 5, vml.find('"', at + 5) - at - 5));
  }
  return ids;
}

}  // namespace

// A legacy drawing that holds notes and a button: the button stays once with its id, the notes'
// shapes follow the notes of the model, and no shape id of the package is given twice.
TEST(XlsxKeptObjects, ButtonsStayBesideTheNotesOfTheirDrawing) {
  // Row and column count from 0 here, while the comments part uses cell names: A1 is 0/0 and B2 is
  // 1/1. A note's shape and its text are matched by that cell.
  const auto note = [](const std::string& AId, int ARow, int ACol) {
    return "<v:shape id=\"_x0000_s" + AId +
           "\" type=\"#_x0000_t202\" style='visibility:hidden'>"
           "<v:textbox><div style='text-align:left'></div></v:textbox><x:ClientData ObjectType=\"Note\">"
           "<x:Row>" +
           std::to_string(ARow) + "</x:Row><x:Column>" + std::to_string(ACol) + "</x:Column></x:ClientData></v:shape>";
  };
  // Places the button between two notes, with ids 1025, 1026 and 1027, so that keeping it means
  // taking the notes out from both sides of it. Each of the two shape types is declared once; the
  // saved drawing must still have the button's type, and the notes' type as long as notes remain.
  const auto vml = [&](const std::string& AButtonText) {
    return "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
           "xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><o:shapelayout v:ext=\"edit\">"
           "<o:idmap v:ext=\"edit\" data=\"1\"/></o:shapelayout>"
           "<v:shapetype id=\"_x0000_t201\" coordsize=\"21600,21600\" o:spt=\"201\" "
           "path=\"m,l,21600r21600,l21600,xe\"/>"
           "<v:shapetype id=\"_x0000_t202\" coordsize=\"21600,21600\" o:spt=\"202\" "
           "path=\"m,l,21600r21600,l21600,xe\"/>" +
           note("1025", 0, 0) + "<v:shape id=\"_x0000_s1026\" type=\"#_x0000_t201\" o:button=\"t\"><v:textbox><div>" +
           AButtonText +
           "</div></v:textbox><x:ClientData ObjectType=\"Button\"><x:FmlaMacro>[0]!Go</x:FmlaMacro>"
           "</x:ClientData></v:shape>" +
           note("1027", 1, 1) + "</xml>";
  };
  // The cells A1 and B2 are those of the two note shapes in the drawing above, so the load finds
  // two notes, each with a shape.
  const std::string comments =
      "<comments xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><authors><author>Ann</author>"
      "</authors><commentList><comment ref=\"A1\" authorId=\"0\"><text><t>first</t></text></comment>"
      "<comment ref=\"B2\" authorId=\"0\"><text><t>second</t></text></comment></commentList></comments>";
  // Edit runs between the load and the first save. Notes lists what must remain, written as
  // row/column from 0, and its size is also the number of notes expected on reading back.
  struct TCase {
    const char* Name;
    std::string ButtonText;
    std::function<void(TWorkbook&)> Edit;
    std::vector<std::string> Notes;  // the cells whose notes the saved drawing shows, as <x:Row>/<x:Column>
  };
  // The comment calls take column, then row, counted from 1: SetComment(3, 5) is cell C5, which
  // the drawing shows as 4/2. The last case has an unclosed br, which is not well-formed XML, yet
  // the drawing must be handled like the one in the first case.
  const TCase cases[] = {
      {"as read", "Run", [](TWorkbook&) {}, {"0/0", "1/1"}},
      {"a note deleted", "Run", [](TWorkbook& B) { B.GetSheet(0)->Comments().ClearComment(2, 2); }, {"0/0"}},
      {"a note added",
       "Run",
       [](TWorkbook& B) { B.GetSheet(0)->Comments().SetComment(3, 5, u"Bo", u"third"); },
       {"0/0", "1/1", "4/2"}},
      {"all notes deleted", "Run", [](TWorkbook& B) { B.GetSheet(0)->Comments().Clear(); }, {}},
      {"line breaks left open", "Run<br>now", [](TWorkbook&) {}, {"0/0", "1/1"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TParts parts =
        Book({{"Sheet1", std::string(WorksheetOpen) + "<sheetData/><legacyDrawing r:id=\"rId3\"/></worksheet>"},
              {"Sheet2", std::string(WorksheetOpen) + "<sheetData/><legacyDrawing r:id=\"rId1\"/></worksheet>"}});
    parts.push_back(
        {"xl/worksheets/_rels/sheet1.xml.rels",
         Rels(Rel("rId2", "comments", "../comments1.xml") + Rel("rId3", "vmlDrawing", "../drawings/vmlDrawing1.vml"))});
    parts.push_back({"xl/drawings/vmlDrawing1.vml", vml(c.ButtonText)});
    parts.push_back({"xl/comments1.xml", comments});
    // The other sheet's notes are written anew: their ids must not take the button's block.
    parts.push_back(
        {"xl/worksheets/_rels/sheet2.xml.rels",
         Rels(Rel("rId1", "vmlDrawing", "../drawings/vmlDrawing2.vml") + Rel("rId2", "comments", "../comments2.xml"))});
    parts.push_back({"xl/drawings/vmlDrawing2.vml",
                     "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" "
                     "xmlns:x=\"urn:schemas-microsoft-com:office:excel\">" +
                         note("2049", 0, 0) + "</xml>"});
    parts.push_back({"xl/comments2.xml",
                     "<comments xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><authors>"
                     "<author>Ann</author></authors><commentList><comment ref=\"A1\" authorId=\"0\"><text><t>x</t>"
                     "</text></comment></commentList></comments>"});
    TWorkbook book;
    TXlsxReader::LoadFromBytes(book, MakeZip(parts));
    // Stops the case here if the notes were not read, since the edits and all the counts below
    // start from these two.
    ASSERT_EQ(book.GetSheet(0)->Comments().Count(), 2);
    c.Edit(book);
    std::vector<uint8_t> saved = SavedXlsx(book);
    // Round 0 checks the first save; the end of the loop body reads that package back and saves it
    // again, and round 1 puts the result through the same checks. Ids or types that pile up from
    // save to save would show in round 1.
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round == 0 ? "saved once" : "read back and saved again");
      const std::string sheet = SavedPart(saved, "xl/worksheets/sheet1.xml");
      const std::string rels = SavedPart(saved, "xl/worksheets/_rels/sheet1.xml.rels");
      // The space after the name keeps legacyDrawingHF out of the count. These two are assertions
      // because the steps below follow the one relationship to find the drawing.
      ASSERT_EQ(CountIn(sheet, "<legacyDrawing "), 1u) << sheet;
      ASSERT_EQ(CountIn(rels, "relationships/vmlDrawing\""), 1u) << rels;
      // The saved name is read from the relationships and not assumed. The search for Target
      // starts at the end of the vmlDrawing type, so it relies on Type being written before
      // Target.
      const std::size_t target = rels.find("Target=\"../drawings/", rels.find("vmlDrawing\""));
      ASSERT_NE(target, std::string::npos) << rels;
      // Skips 11 characters, the 8 of Target=" and the 3 of ../, and reads to the closing quote. A
      // target of ../drawings/x.vml thus becomes xl/drawings/x.vml.
      const std::string path = "xl/" + rels.substr(target + 11, rels.find('"', target + 11) - target - 11);
      const std::string drawing = SavedPart(saved, path);
      EXPECT_EQ(CountIn(drawing, "ObjectType=\"Button\""), 1u) << drawing;
      EXPECT_NE(drawing.find("id=\"_x0000_s1026\""), std::string::npos) << drawing;
      EXPECT_NE(drawing.find("[0]!Go"), std::string::npos) << drawing;
      EXPECT_EQ(CountIn(drawing, "id=\"_x0000_t201\""), 1u) << drawing;  // the button's type, once
      // The exact count catches what the search for the cells cannot: a deleted note whose shape
      // was left behind, or a note drawn twice.
      EXPECT_EQ(CountIn(drawing, "ObjectType=\"Note\""), c.Notes.size()) << drawing;
      for (const std::string& cell : c.Notes) {
        // Splits at the slash: "4/2" gives row 4 and column 2.
        const std::string row = cell.substr(0, cell.find('/')), col = cell.substr(cell.find('/') + 1);
        EXPECT_NE(drawing.find("<x:Row>" + row + "</x:Row><x:Column>" + col + "</x:Column>"), std::string::npos)
            << cell << "\n"
            << drawing;
      }
      // With all notes deleted nothing uses the notes' shape type, so the test then makes no
      // demand on it.
      if (!c.Notes.empty()) {
        EXPECT_NE(drawing.find("id=\"_x0000_t202\""), std::string::npos) << drawing;
      }
      // One idmap naming every block the drawing's shapes use.
      EXPECT_EQ(CountIn(drawing, "<o:idmap "), 1u) << drawing;
      // The button's drawing is given by its path; the other two names are those of newly written
      // drawings, Sheet2's among them. The path must differ from both, or its ids would be
      // collected twice and reported as repeated.
      std::vector<std::string> ids =
          SavedVmlShapeIds(saved, {path, "xl/drawings/vmlDrawing1.vml", "xl/drawings/vmlDrawing2.vml"});
      // The 2 added are the button and the one note of Sheet2. With a note added that makes 3 + 2
      // = 5 ids; with all notes deleted, 2.
      EXPECT_EQ(ids.size(), c.Notes.size() + 2) << drawing;
      std::sort(ids.begin(), ids.end());
      EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << drawing;
      TWorkbook again;
      TXlsxReader::LoadFromBytes(again, saved);
      EXPECT_EQ(again.GetSheet(0)->Comments().Count(), static_cast<int32_t>(c.Notes.size()));
      saved = SavedXlsx(again);
    }
  }
  // A drawing that is not XML cannot take the notes: they are written anew, and the loss is told.
  TParts parts =
      Book({{"Sheet1", std::string(WorksheetOpen) + "<sheetData/><legacyDrawing r:id=\"rId3\"/></worksheet>"}});
  parts.push_back(
      {"xl/worksheets/_rels/sheet1.xml.rels",
       Rels(Rel("rId2", "comments", "../comments1.xml") + Rel("rId3", "vmlDrawing", "../drawings/vmlDrawing1.vml"))});
  std::string broken = vml("Run");
  // Replaces the first closing tag of a text box, 12 characters long, which belongs to the note
  // with id 1025. The start tag is then closed by another name, an error that, unlike the open br
  // above, the load does not get past.
  broken.replace(broken.find("</v:textbox>"), 12, "</v:text>");
  parts.push_back({"xl/drawings/vmlDrawing1.vml", broken});
  parts.push_back({"xl/comments1.xml", comments});
  TWorkbook book;
  std::vector<std::string> messages;
  TXlsxReader::LoadFromBytes(book, MakeZip(parts), {}, &messages);
  EXPECT_TRUE(AnyMessageHas(messages, "is not well-formed XML; the notes' shapes are written anew"));
  const std::vector<uint8_t> saved = SavedXlsx(book);
  // Both notes must survive the loss of their drawing, as their text comes from the comments part.
  EXPECT_EQ(CountIn(SavedPart(saved, "xl/drawings/vmlDrawing1.vml"), "ObjectType=\"Note\""), 2u);
}

namespace {

// Must end with the closing bracket as its last character: PieChart inserts further declarations
// just before it.
const std::string ChartNs =
    "<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";

// Font size 900 is 9 points, as sizes are in hundredths. The typeface +mn-lt stands for the
// theme's body font, and the colour is a theme colour with a change of brightness, so the tests
// can see whether either was replaced by a fixed value.
const std::string ChartTextProps =
    "<c:txPr><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr sz=\"900\"><a:solidFill><a:schemeClr val=\"tx1\">"
    "<a:lumMod val=\"65000\"/></a:schemeClr></a:solidFill><a:latin typeface=\"+mn-lt\"/></a:defRPr></a:pPr>"
    "<a:endParaRPr lang=\"en-US\"/></a:p></c:txPr>";

// A pie chart titled in the theme's heading font, with manual layouts as given and the chart-wide
// text settings.
std::string PieChart(const std::string& ALayoutX = "0.1", const std::string& ALayoutW = "0.5",
                     const std::string& AExtraNs = "") {
  // An extra declaration goes in before the final bracket of the root tag, with a space ahead of
  // it. The tests use this to give an otherwise good chart a namespace error.
  std::string ns = ChartNs;
  if (!AExtraNs.empty()) ns.insert(ns.size() - 1, " " + AExtraNs);
  // ALayoutX is the x of the title's layout and ALayoutW the width of the plot area's, so the two
  // values under test sit in different layouts. They are strings so that text which is no number
  // can be passed. The title's font is +mj-lt, the heading font, set apart from +mn-lt in the
  // chart-wide settings.
  return ns +
         "<c:chart><c:title><c:tx><c:rich><a:bodyPr/><a:p><a:r><a:rPr sz=\"1400\"><a:latin typeface=\"+mj-lt\"/>"
         "</a:rPr><a:t>Share</a:t></a:r></a:p></c:rich></c:tx><c:layout><c:manualLayout><c:xMode val=\"edge\"/>"
         "<c:yMode val=\"edge\"/><c:x val=\"" +
         ALayoutX + "\"/><c:y val=\"0.02\"/></c:manualLayout></c:layout><c:overlay val=\"0\"/></c:title>"
                    "<c:autoTitleDeleted val=\"0\"/><c:plotArea><c:layout><c:manualLayout><c:layoutTarget val=\"inner\"/>"
                    "<c:xMode val=\"edge\"/><c:yMode val=\"edge\"/><c:x val=\"0.2\"/><c:y val=\"0.2\"/><c:w val=\"" +
         ALayoutW +
         "\"/><c:h val=\"0.6\"/></c:manualLayout></c:layout><c:pieChart><c:varyColors val=\"1\"/><c:ser>"
         "<c:idx val=\"0\"/><c:order val=\"0\"/><c:val><c:numRef><c:f>Sheet1!$A$1:$A$2</c:f><c:numCache>"
         "<c:ptCount val=\"2\"/><c:pt idx=\"0\"><c:v>1</c:v></c:pt><c:pt idx=\"1\"><c:v>3</c:v></c:pt></c:numCache>"
         "</c:numRef></c:val></c:ser><c:firstSliceAng val=\"0\"/></c:pieChart></c:plotArea>"
         "<c:legend><c:legendPos val=\"r\"/><c:overlay val=\"0\"/></c:legend><c:plotVisOnly val=\"1\"/></c:chart>" +
         ChartTextProps + "</c:chartSpace>";
}

// Builds the chain from sheet to drawing to chart: the frame's rId1 is resolved by the drawing's
// own relationships part, not by the sheet's, which uses the same id for the drawing.
TParts WithChart(const std::string& AChart) {
  TParts parts = WithDrawing(Anchor(
      "<xdr:graphicFrame macro=\"\"><xdr:nvGraphicFramePr><xdr:cNvPr id=\"2\" name=\"Chart 1\"/>"
      "<xdr:cNvGraphicFramePr/></xdr:nvGraphicFramePr><xdr:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/>"
      "</xdr:xfrm><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\">"
      "<c:chart xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" r:id=\"rId1\"/>"
      "</a:graphicData></a:graphic></xdr:graphicFrame>"));
  parts.push_back({"xl/drawings/_rels/drawing1.xml.rels", Rels(Rel("rId1", "chart", "../charts/chart1.xml"))});
  parts.push_back({"xl/charts/chart1.xml", AChart});
  return parts;
}

// Gives a reference into the workbook, so edits made through it are what the next save writes; it
// must not outlive the workbook. It takes item 0 without checking its kind, which suits packages
// built by WithChart.
TSheetDrawing& FirstChart(TWorkbook& ABook) { return *ABook.GetSheet(0)->Drawings().GetItem(0); }

}  // namespace

// A chart written anew (here: its title edited) keeps the chart-wide text settings and names the
// theme's fonts as the file did; a font changed here is named as it now is.
TEST(XlsxKeptObjects, RewrittenChartsKeepTheirTextSettingsAndThemeFonts) {
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(WithChart(PieChart())));
  TSheetDrawing& chart = FirstChart(book);
  ASSERT_EQ(chart.Kind, sdkChart);
  // The model holds the real name of the theme's heading font, not the +mj-lt of the file. The
  // save therefore has to remember that the name came from the theme, which the checks below rely
  // on.
  EXPECT_EQ(chart.ChartTitleFont.Name, book.Theme().MajorFont());
  chart.Title = u"Share of sales";
  // The runs are emptied along with the change of title, so that no formatted piece with the old
  // text is left to be written.
  chart.ChartTitleRuns.clear();
  std::string written = SavedPart(SavedXlsx(book), "xl/charts/chart1.xml");
  EXPECT_NE(written.find("Share of sales"), std::string::npos);
  EXPECT_NE(written.find("typeface=\"+mj-lt\""), std::string::npos) << written;
  EXPECT_NE(written.find("typeface=\"+mn-lt\""), std::string::npos) << written;
  EXPECT_NE(written.find("<a:schemeClr val=\"tx1\"><a:lumMod val=\"65000\"/>"), std::string::npos) << written;
  // The chart-wide settings stand after the chart, where the schema has them.
  EXPECT_LT(written.find("</c:chart>"), written.find("<c:txPr><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr sz=\"900\""));
  // With a name set by hand the link to the theme must be dropped: +mj-lt may not appear anywhere
  // in the part, and the new name must.
  chart.ChartTitleFont.Name = u"Georgia";
  written = SavedPart(SavedXlsx(book), "xl/charts/chart1.xml");
  EXPECT_NE(written.find("typeface=\"Georgia\""), std::string::npos);
  EXPECT_EQ(written.find("+mj-lt"), std::string::npos);
  TWorkbook again;
  TXlsxReader::LoadFromBytes(again, SavedXlsx(book));
  // Compares the stored XML of the settings as text, so the rewritten chart must give back on
  // loading exactly what was read the first time.
  EXPECT_EQ(FirstChart(again).ChartTextPropsXml, chart.ChartTextPropsXml);
}

// Manual layouts out of range are held within -1..1 in charts kept as read and in charts written
// anew; the load says so once.
TEST(XlsxKeptObjects, ManualLayoutsAreHeldInRange) {
  struct TCase {
    const char* X;
    const char* W;
    const char* SavedX;  // nullptr: the value is left out
    const char* SavedW;
    bool Message;
  };
  // Values outside the range go to the nearer end: 5 becomes 1 and -3.5 becomes -1. 1E400 is too
  // large for a double but still counts as a large number and becomes 1, whereas abc is no number,
  // so its element is left out.
  const TCase cases[] = {
      {"0.1", "0.5", "0.1", "0.5", false},
      {"5", "-3.5", "1", "-1", true},
      {"-1e308", "1e308", "-1", "1", true},
      {"abc", "1E400", nullptr, "1", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.X);
    // Unedited, the chart is kept as read; with a new title it is written anew. Both ways of
    // saving must yield the same layout values.
    for (const bool edited : {false, true}) {
      SCOPED_TRACE(edited);
      TWorkbook book;
      std::vector<std::string> messages;
      TXlsxReader::LoadFromBytes(book, MakeZip(WithChart(PieChart(c.X, c.W))), {}, &messages);
      // Counts the messages instead of looking for one: the second and third cases have two values
      // out of range in one chart and must still report once.
      std::size_t said = 0;
      for (const std::string& m : messages) said += m.find("manual chart layouts") != std::string::npos ? 1 : 0;
      EXPECT_EQ(said, c.Message ? 1u : 0u);
      if (edited) FirstChart(book).Title = u"Edited";
      const std::string written = SavedPart(SavedXlsx(book), "xl/charts/chart1.xml");
      if (c.SavedX) {
        // Including the y of 0.02 ties the match to the title's layout, as the plot area's layout
        // has a y of 0.2.
        EXPECT_NE(written.find(std::string("<c:x val=\"") + c.SavedX + "\"/><c:y val=\"0.02\"/>"), std::string::npos)
            << written;
      } else {
        // With x left out, y follows directly after yMode, which shows that no empty or default x
        // was written.
        EXPECT_NE(written.find("<c:yMode val=\"edge\"/><c:y val=\"0.02\"/>"), std::string::npos) << written;
      }
      EXPECT_NE(written.find(std::string("<c:w val=\"") + c.SavedW + "\"/>"), std::string::npos) << written;
    }
  }
}

// Kept XML that breaks the rules of namespaces is left out of the save with one message; the rest
// is kept; the saved file reads again.
TEST(XlsxKeptObjects, IllFormedNamespacesInKeptXmlAreLeftOut) {
  struct TCase {
    const char* Name;
    std::string Ext;
  };
  const TCase cases[] = {
      {"undeclared prefix", "<ext uri=\"{A}\" xmlns:p=\"\"><p2:x xmlns:p2=\"urn:q\"/></ext>"},
      {"xml prefix rebound", "<ext uri=\"{B}\" xmlns:xml=\"urn:other\"><y/></ext>"},
      {"xmlns prefix bound", "<ext uri=\"{C}\" xmlns:xmlns=\"urn:other\"><y/></ext>"},
      {"two colons", "<ext uri=\"{D}\" xmlns:p=\"urn:q\"><p:a:b/></ext>"},
  };
  // A well-formed neighbour in the same list, declaring its own prefix. It must be kept while the
  // element before it is dropped.
  const std::string good = "<ext uri=\"{GOOD}\" xmlns:q=\"urn:q\"><q:kept/></ext>";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TWorkbook book;
    TXlsxReader::LoadFromBytes(book, MakeZip(OneSheet("", {}, {}, "<extLst>" + c.Ext + good + "</extLst>")));
    std::ostringstream out;
    std::vector<std::string> messages;
    // Here the messages come from the save, not the load: the elements are read and held, and are
    // judged when they are about to be written.
    TXlsxWriter::SaveToStream(book, out, xmmAsKept, &messages);
    const std::string text = out.str();
    const std::vector<uint8_t> saved(text.begin(), text.end());
    const std::string sheet = SavedPart(saved, "xl/worksheets/sheet1.xml");
    // The first 15 characters reach just past the uri, for example <ext uri="{A}" with the space
    // after it, enough to tell the bad element from the good one.
    EXPECT_EQ(sheet.find(c.Ext.substr(0, 15)), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("{GOOD}"), std::string::npos) << sheet;
    // The 1 in the text matters: the good element must not be counted as left out.
    EXPECT_TRUE(AnyMessageHas(messages, "1 kept extension or control element(s) are not well-formed XML"));
    TWorkbook again;
    // There is nothing to compare: an exception from this load would fail the test.
    TXlsxReader::LoadFromBytes(again, saved);
  }
  // A kept chart part of that kind is written anew from what was read of it, and that is said.
  TWorkbook book;
  // The empty declaration of p sits on the chart's root, so the part cannot be written back as it
  // was, although its content could be read. The checks below ask for a pie chart without that
  // declaration.
  TXlsxReader::LoadFromBytes(book, MakeZip(WithChart(PieChart("0.1", "0.5", "xmlns:p=\"\""))));
  std::ostringstream out;
  std::vector<std::string> messages;
  TXlsxWriter::SaveToStream(book, out, xmmAsKept, &messages);
  const std::string text = out.str();
  const std::string written = SavedPart(std::vector<uint8_t>(text.begin(), text.end()), "xl/charts/chart1.xml");
  EXPECT_EQ(written.find("xmlns:p"), std::string::npos);
  EXPECT_NE(written.find("<c:pieChart>"), std::string::npos);
  EXPECT_TRUE(AnyMessageHas(messages, "do not follow the rules of XML namespaces"));

  // So is a kept colours part of a chart: left out, the chart kept as read.
  TParts parts = WithChart(PieChart());
  // The colours part belongs to the chart, so it is named in the chart's own relationships, with a
  // target relative to xl/charts.
  parts.push_back({"xl/charts/_rels/chart1.xml.rels",
                   "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                   "<Relationship Id=\"rId1\" Type=\"http://schemas.microsoft.com/office/2011/relationships/"
                   "chartColorStyle\" Target=\"colors1.xml\"/></Relationships>"});
  parts.push_back({"xl/charts/colors1.xml",
                   "<cs:colorStyle xmlns:cs=\"http://schemas.microsoft.com/office/drawing/2012/chartStyle\" "
                   "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" xmlns:xmlns=\"urn:x\" "
                   "meth=\"cycle\" id=\"10\"><a:srgbClr val=\"112233\"/></cs:colorStyle>"});
  TWorkbook styled;
  TXlsxReader::LoadFromBytes(styled, MakeZip(parts));
  std::ostringstream styledOut;
  // Drops the messages of the save before, so that the check at the end can be met by this save
  // alone.
  messages.clear();
  TXlsxWriter::SaveToStream(styled, styledOut, xmmAsKept, &messages);
  const std::string styledText = styledOut.str();
  const std::vector<uint8_t> styledSaved(styledText.begin(), styledText.end());
  // The bad part is gone while the chart it belonged to is still there: the loss stops at the
  // colours.
  EXPECT_EQ(SavedPart(styledSaved, "xl/charts/colors1.xml"), "(missing)");
  EXPECT_NE(SavedPart(styledSaved, "xl/charts/chart1.xml").find("<c:pieChart>"), std::string::npos);
  EXPECT_TRUE(AnyMessageHas(messages, "colours part(s) as read do not follow the rules of XML namespaces"));
}

// The program a loaded file names is written back, so that other readers take the same defaults
// for what the file leaves unsaid; a workbook made here names this program and its version.
TEST(XlsxKeptObjects, TheWritingProgramOfALoadedFileIsKept) {
  // A Version of nullptr means that the saved part must have no AppVersion element at all, not an
  // empty one.
  struct TCase {
    const char* Name;
    std::string App;
    const char* Application;
    const char* Version;
  };
  const std::string open =
      "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">";
  // Expected names are in the escaped form of the saved XML, so A &amp; B must come back escaped
  // once. The version "3.1; x" is not a plain number and is dropped while the name stays. A part
  // that cannot be parsed counts as naming no program, so the save gives this one's name and
  // version.
  const TCase cases[] = {
      {"excel 2007", open + "<Application>Microsoft Excel</Application><AppVersion>12.0000</AppVersion></Properties>",
       "Microsoft Excel", "12.0000"},
      {"escaped name", open + "<Application>A &amp; B</Application><AppVersion>3.1</AppVersion></Properties>",
       "A &amp; B", "3.1"},
      // Another program's name goes without a version rather than beside ours.
      {"no version", open + "<Application>Calc</Application><AppVersion>3.1; x</AppVersion></Properties>", "Calc",
       nullptr},
      {"name only", open + "<Application>LibreOffice/7.4</Application></Properties>", "LibreOffice/7.4", nullptr},
      {"damaged part", "<Properties><Application>", "Quadrivon", "1.0"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TParts parts = OneSheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
    if (!c.App.empty()) parts.push_back({"docProps/app.xml", c.App});
    TWorkbook book;
    TXlsxReader::LoadFromBytes(book, MakeZip(parts));
    const std::string app = SavedPart(SavedXlsx(book), "docProps/app.xml");
    EXPECT_NE(app.find(std::string("<Application>") + c.Application + "</Application>"), std::string::npos) << app;
    if (c.Version)
      EXPECT_NE(app.find(std::string("<AppVersion>") + c.Version + "</AppVersion>"), std::string::npos) << app;
    else EXPECT_EQ(app.find("AppVersion"), std::string::npos) << app;
  }
  // A workbook that was not loaded has no program name to carry over, so both the name and the
  // version are this program's own.
  TWorkbook fresh;
  const std::string ours = SavedPart(SavedXlsx(fresh), "docProps/app.xml");
  EXPECT_NE(ours.find("<Application>Quadrivon</Application>"), std::string::npos) << ours;
  EXPECT_NE(ours.find("<AppVersion>1.0</AppVersion>"), std::string::npos) << ours;
}

}  // namespace XlsxKeptObjectsTestFile
