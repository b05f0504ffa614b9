// Parts no reader here models go through a load and a save unchanged: the macro project of a
// macro-enabled workbook, form controls, embedded objects, threaded comments and their persons,
// with the relationships and sheet elements that reach them; and the parts of a conditional
// format's differential format that the sheet does not show.

#include <gtest/gtest.h>

#include <sstream>

#include "Quadrivon.IO.Package.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.UndoCommands.Sheets.hpp"
#include "XlsxSavedPackage.hpp"
#include "XlsxTestPackage.hpp"

namespace XlsxOpaquePartsTestFile {

using namespace Quadrivon;
using namespace XlsxTest;

// Ends in a slash, so a standard relationship type is this prefix plus one word, as in Rel +
// "comments". The Microsoft types used below have other prefixes and are written out in full.
const std::string Rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
// The opening tag alone: whoever builds a relationships part from it must append
// "</Relationships>" after the entries.
const std::string RelsOpen = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";

// Pastes its arguments into the attributes without escaping, so they must already be valid XML
// attribute text. A target is relative to the folder of the part that owns the relationships:
// "../comments1.xml" from a sheet in xl/worksheets means xl/comments1.xml.
std::string R(const std::string& AId, const std::string& AType, const std::string& ATarget) {
  return "<Relationship Id=\"" + AId + "\" Type=\"" + AType + "\" Target=\"" + ATarget + "\"/>";
}

// Bytes that are no XML, with a zero byte and high bytes, as a binary part has them.
std::string Binary(char ASeed, std::size_t ASize) {
  std::string b(ASize, '\0');
  // 31 is odd, so 256 bytes in a row take on all 256 values, and any seed gives a zero byte and
  // high bytes at that length. With 's' (115) the bytes run 115, 146, 177, 208, 239, then 270 &
  // 0xFF = 14. The seed shifts the run, so parts built from different letters differ from their
  // first byte and cannot be mistaken for one another.
  for (std::size_t i = 0; i < ASize; ++i) b[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(ASeed)) & 0xFF);
  return b;
}

// The fragment declares the mc prefix itself but not r, xdr or x14, so the worksheet element it is
// placed in must declare those. Its ids tie it to other parts of MacroBook: rId3 is the control's
// properties part in the sheet's relationships, and shape 1025 is _x0000_s1025 in the VML drawing.
const std::string Controls =
    "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
    "<mc:Choice Requires=\"x14\"><controls><mc:AlternateContent><mc:Choice Requires=\"x14\">"
    "<control shapeId=\"1025\" r:id=\"rId3\" name=\"Check Box 1\"><controlPr defaultSize=\"0\" autoPict=\"0\">"
    "<anchor moveWithCells=\"1\"><from><xdr:col>3</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>1</xdr:row>"
    "<xdr:rowOff>0</xdr:rowOff></from><to><xdr:col>5</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>3</xdr:row>"
    "<xdr:rowOff>0</xdr:rowOff></to></anchor></controlPr></control></mc:Choice></mc:AlternateContent></controls>"
    "</mc:Choice></mc:AlternateContent>";
// Shape 1026 is _x0000_s1026 in the VML drawing, and rId4 is the embedded object in the sheet's
// relationships.
const std::string OleObjects =
    "<oleObjects><oleObject progId=\"Package\" shapeId=\"1026\" r:id=\"rId4\"/></oleObjects>";

// A macro-enabled workbook whose sheet has a note, a check box, an embedded object (with its
// preview picture) and a threaded comment; the workbook has the macro project (signed) and persons.
TParts MacroBook(const std::string& AVba) {
  TParts parts;
  // The bin extension defaults to the macro project's type, so the embedded object and the
  // signature, which are .bin files too, need overrides of their own. The macro project itself has
  // its type only through that default.
  parts.push_back(
      {"[Content_Types].xml",
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
       "<Default Extension=\"bin\" ContentType=\"application/vnd.ms-office.vbaProject\"/>"
       "<Default Extension=\"vml\" ContentType=\"application/vnd.openxmlformats-officedocument.vmlDrawing\"/>"
       "<Default Extension=\"emf\" ContentType=\"image/x-emf\"/>"
       "<Override PartName=\"/xl/workbook.xml\" "
       "ContentType=\"application/vnd.ms-excel.sheet.macroEnabled.main+xml\"/>"
       "<Override PartName=\"/xl/embeddings/oleObject1.bin\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.oleObject\"/>"
       "<Override PartName=\"/xl/ctrlProps/ctrlProp1.xml\" "
       "ContentType=\"application/vnd.ms-excel.controlproperties+xml\"/>"
       "<Override PartName=\"/xl/vbaProjectSignature.bin\" "
       "ContentType=\"application/vnd.ms-office.vbaProjectSignature\"/>"
       "</Types>"});
  parts.push_back({"xl/workbook.xml",
                   "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                   "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                   "<workbookPr codeName=\"ThisWorkbook\"/><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/>"
                   "</sheets></workbook>"});
  // The workbook part names only rId1, for its sheet. The macro project and the persons are
  // reached by relationship type alone, so a reader that followed only the ids found in
  // workbook.xml would lose them.
  parts.push_back(
      {"xl/_rels/workbook.xml.rels",
       RelsOpen + R("rId1", Rel + "worksheet", "worksheets/sheet1.xml") +
           R("rId2", "http://schemas.microsoft.com/office/2006/relationships/vbaProject", "vbaProject.bin") +
           R("rId3", "http://schemas.microsoft.com/office/2017/10/relationships/person", "persons/person.xml") +
           "</Relationships>"});
  parts.push_back({"xl/vbaProject.bin", AVba});
  // The signature hangs off the macro project and not off the workbook, so keeping it means
  // following the relationships of a part that is itself kept.
  parts.push_back({"xl/_rels/vbaProject.bin.rels",
                   RelsOpen +
                       R("rId1", "http://schemas.microsoft.com/office/2006/relationships/vbaProjectSignature",
                         "vbaProjectSignature.bin") +
                       "</Relationships>"});
  parts.push_back({"xl/vbaProjectSignature.bin", Binary('s', 300)});
  parts.push_back({"xl/persons/person.xml",
                   "<personList xmlns=\"http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments\">"
                   "<person displayName=\"Ann\" id=\"{11111111-0000-0000-0000-000000000001}\" providerId=\"None\"/>"
                   "</personList>"});
  // The legacy drawing, the embedded objects and the controls stand in the order the worksheet
  // schema sets for them; the round trip test checks that this order survives.
  parts.push_back({"xl/worksheets/sheet1.xml",
                   "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                   "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                   "xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
                   "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\">"
                   "<sheetPr codeName=\"Sheet1\"/><sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c></row></sheetData>"
                   "<legacyDrawing r:id=\"rId2\"/>" +
                       OleObjects + Controls + "</worksheet>"});
  // The sheet's XML uses rId2, rId3 and rId4, so these must keep their ids when saved. The
  // comments, the preview image and the threaded comment are not named there by id.
  parts.push_back({"xl/worksheets/_rels/sheet1.xml.rels",
                   RelsOpen + R("rId1", Rel + "comments", "../comments1.xml") +
                       R("rId2", Rel + "vmlDrawing", "../drawings/vmlDrawing1.vml") +
                       R("rId3", Rel + "ctrlProp", "../ctrlProps/ctrlProp1.xml") +
                       R("rId4", Rel + "oleObject", "../embeddings/oleObject1.bin") +
                       R("rId5", Rel + "image", "../media/image1.emf") +
                       R("rId6", "http://schemas.microsoft.com/office/2017/10/relationships/threadedComment",
                         "../threadedComments/threadedComment1.xml") +
                       "</Relationships>"});
  // The author's name, "tc=" and a GUID, carries the id of the threaded comment below, and both
  // stand on A1: this note is the plain counterpart of that thread.
  parts.push_back({"xl/comments1.xml",
                   "<comments xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><authors>"
                   "<author>tc={22222222-0000-0000-0000-000000000002}</author></authors><commentList>"
                   "<comment ref=\"A1\" authorId=\"0\"><text><t>Look</t></text></comment></commentList></comments>"});
  // Shapes for the control and the object only. The note has none here, so the one found after a
  // save must have been added by the writer.
  parts.push_back({"xl/drawings/vmlDrawing1.vml",
                   "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\"><v:shape "
                   "id=\"_x0000_s1025\"/><v:shape id=\"_x0000_s1026\"/></xml>"});
  parts.push_back({"xl/ctrlProps/ctrlProp1.xml",
                   "<formControlPr xmlns=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\" "
                   "objectType=\"CheckBox\" checked=\"Checked\"/>"});
  parts.push_back({"xl/embeddings/oleObject1.bin", Binary('o', 2000)});
  parts.push_back({"xl/media/image1.emf", Binary('e', 500)});
  // The personId repeats the GUID of the person in xl/persons/person.xml.
  parts.push_back(
      {"xl/threadedComments/threadedComment1.xml",
       "<ThreadedComments xmlns=\"http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments\">"
       "<threadedComment ref=\"A1\" dT=\"2026-01-01T00:00:00.00\" "
       "personId=\"{11111111-0000-0000-0000-000000000001}\" id=\"{22222222-0000-0000-0000-000000000002}\">"
       "<text>Look</text></threadedComment></ThreadedComments>"});
  return parts;
}

// Returns the content of the first part of that name, or an empty string if there is none.
// SavedPart is expected to give "(missing)" for an absent part, so a name found on neither side
// does not compare as equal.
std::string Source(const TParts& AParts, const std::string& AName) {
  for (const auto& [name, content] : AParts)
    if (name == AName) return content;
  return {};
}

// Loads MacroBook, saves it, and compares the saved package with the source part by part. Then it
// loads the result and repeats the checks on a second save.
TEST(XlsxOpaqueParts, MacrosControlsObjectsAndThreadedCommentsComeBackByteForByte) {
  const TParts source = MacroBook(Binary('v', 4000));
  TWorkbook book;
  std::vector<std::string> messages;
  TXlsxReader::LoadFromBytes(book, MakeZip(source), {}, &messages);
  // The streamed text is evaluated only when the expectation fails, which is when the list is not
  // empty, so front() has an element to return.
  EXPECT_TRUE(messages.empty()) << messages.front();
  ASSERT_EQ(book.GetSheet(0)->Comments().Count(), 1);
  std::vector<uint8_t> saved = SavedXlsx(book);
  // Saved twice, the second save keeps what the first one kept.
  for (int round = 0; round < 2; ++round) {
    // Round 0 looks at the save of the source workbook, round 1 at the save of its reloaded copy.
    // The expected values are the same in both, so a kept name must not gain a second "kept"
    // prefix the second time.
    SCOPED_TRACE(round);
    for (const char* name :
         {"xl/vbaProject.bin", "xl/vbaProjectSignature.bin", "xl/_rels/vbaProject.bin.rels", "xl/persons/person.xml",
          "xl/ctrlProps/ctrlProp1.xml", "xl/embeddings/oleObject1.bin", "xl/threadedComments/threadedComment1.xml"})
      EXPECT_EQ(SavedPart(saved, name), Source(source, name)) << name;
    // Parts in folders the writer fills itself keep their bytes under a name of their own.
    EXPECT_EQ(SavedPart(saved, "xl/media/keptimage1.emf"), Source(source, "xl/media/image1.emf"));
    // The kept drawing keeps its shapes and takes the note's shape.
    const std::string vml = SavedPart(saved, "xl/drawings/keptvmlDrawing1.vml");
    // The two source shapes must still be next to each other, so the note's shape may come before
    // or after them but not between.
    EXPECT_NE(vml.find("<v:shape id=\"_x0000_s1025\"/><v:shape id=\"_x0000_s1026\"/>"), std::string::npos) << vml;
    // In round 1 the loaded drawing already holds the note's shape from the first save; a count of
    // one shows that saving again does not add another.
    EXPECT_EQ(CountIn(vml, "ObjectType=\"Note\""), 1u) << vml;
    const std::string types = SavedPart(saved, "[Content_Types].xml");
    EXPECT_NE(types.find(
                  "PartName=\"/xl/workbook.xml\" ContentType=\"application/vnd.ms-excel.sheet.macroEnabled.main+xml\""),
              std::string::npos)
        << types;
    // In the source this type came from the default for .bin files; the saved package has to state
    // it for the part by name.
    EXPECT_NE(types.find("PartName=\"/xl/vbaProject.bin\" ContentType=\"application/vnd.ms-office.vbaProject\""),
              std::string::npos);
    EXPECT_NE(types.find("PartName=\"/xl/ctrlProps/ctrlProp1.xml\" "
                         "ContentType=\"application/vnd.ms-excel.controlproperties+xml\""),
              std::string::npos);
    const std::string bookRels = SavedPart(saved, "xl/_rels/workbook.xml.rels");
    // The search text starts after the Id attribute, so the workbook's relationships may be
    // renumbered as long as type and target stay together.
    EXPECT_NE(bookRels.find("relationships/vbaProject\" Target=\"vbaProject.bin\""), std::string::npos) << bookRels;
    EXPECT_NE(bookRels.find("relationships/person\" Target=\"persons/person.xml\""), std::string::npos);
    EXPECT_NE(SavedPart(saved, "xl/workbook.xml").find("codeName=\"ThisWorkbook\""), std::string::npos);
    // The sheet names its controls and objects by the ids its relationships still give them.
    const std::string sheet = SavedPart(saved, "xl/worksheets/sheet1.xml");
    EXPECT_NE(sheet.find("<sheetPr codeName=\"Sheet1\""), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("<control shapeId=\"1025\" r:id=\"rId3\" name=\"Check Box 1\">"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("<oleObject progId=\"Package\" shapeId=\"1026\" r:id=\"rId4\"/>"), std::string::npos);
    EXPECT_NE(sheet.find("<legacyDrawing r:id=\"rId2\"/>"), std::string::npos);
    // If the left element is absent, find gives npos, the largest value, and the comparison fails
    // as well.
    EXPECT_LT(sheet.find("<legacyDrawing"), sheet.find("<oleObjects"));
    EXPECT_LT(sheet.find("<oleObjects"), sheet.find("<mc:AlternateContent"));
    const std::string rels = SavedPart(saved, "xl/worksheets/_rels/sheet1.xml.rels");
    // For rId2, rId3 and rId4 the id is checked together with type and target, because the sheet's
    // XML refers to them by it. For the image and the threaded comment the target is enough.
    for (const char* piece :
         {"Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/vmlDrawing\" "
          "Target=\"../drawings/keptvmlDrawing1.vml\"",
          "Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/ctrlProp\" "
          "Target=\"../ctrlProps/ctrlProp1.xml\"",
          "Id=\"rId4\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/oleObject\" "
          "Target=\"../embeddings/oleObject1.bin\"",
          "Target=\"../media/keptimage1.emf\"", "Target=\"../threadedComments/threadedComment1.xml\""})
      EXPECT_NE(rels.find(piece), std::string::npos) << piece << "\n" << rels;
    // The note is still written, beside the kept drawing that holds its shape.
    EXPECT_NE(SavedPart(saved, "xl/comments1.xml").find("Look"), std::string::npos);
    // The sheet has one legacyDrawing element, and it leads to the kept drawing; the note must not
    // bring a second drawing under the writer's usual name.
    EXPECT_EQ(SavedPart(saved, "xl/drawings/vmlDrawing1.vml"), "(missing)");
    TWorkbook again;
    TXlsxReader::LoadFromBytes(again, saved);
    // The workbook's kept relationships take ids of their own; their parts stay as they were.
    EXPECT_EQ(again.KeptParts().Parts, book.KeptParts().Parts);
    // Takes its argument by value, so the erase works on a copy and the sheets stay untouched. The
    // drawing is set aside because the save added the note's shape to it, so its bytes rightly
    // differ from the ones first loaded.
    const auto withoutDrawing = [](TKeptParts AKept) {
      std::erase_if(AKept.Parts, [](const TKeptPart& APart) { return APart.Path.ends_with(u".vml"); });
      return AKept;
    };
    // Compares the sheet's kept data as a whole, whereas the workbook's comparison above takes
    // just the parts, because its relationship ids may change.
    EXPECT_EQ(withoutDrawing(again.GetSheet(0)->KeptParts()), withoutDrawing(book.GetSheet(0)->KeptParts()));
    // The next round starts from the reloaded workbook, so what it checks has passed through two
    // loads and two saves.
    saved = SavedXlsx(again);
  }
}

// A macro project that is empty or too big to read is left out with a message: the workbook
// loads, and the saved file is a plain workbook, not a macro-enabled one without macros.
// A rename of the sheet a kept control links to rewrites the link in the kept parts, and only it.
TEST(XlsxOpaqueParts, KeptControlsFollowASheetRename) {
  // Puts links to Sheet1 into the control's properties and into the drawing, renames the sheet,
  // and expects the saved parts to differ from the source in those links and nothing else.
  TParts source = MacroBook(Binary('v', 400));
  // The bindings are references, so the assignments change the parts inside source, which later
  // serves as the expected text too.
  for (auto& [name, content] : source) {
    if (name == "xl/ctrlProps/ctrlProp1.xml")
      content =
          "<formControlPr xmlns=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\" "
          "objectType=\"Drop\" fmlaLink=\"Sheet1!$A$1\" fmlaRange=\"Sheet1!$B$1:$B$3\"/>";
    // The link is element text here and attribute text in the control's properties, so the rename
    // has to handle both forms. The x prefix must be declared for ClientData.
    if (name == "xl/drawings/vmlDrawing1.vml")
      content =
          "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:x=\"urn:schemas-microsoft-com:office:excel\">"
          "<v:shape id=\"_x0000_s1025\"><x:ClientData ObjectType=\"Drop\"><x:FmlaLink>Sheet1!$A$1</x:FmlaLink>"
          "</x:ClientData></v:shape><v:shape id=\"_x0000_s1026\"/></xml>";
  }
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(source));
  // The new name has a space, so references to it need quotes: Sheet1!$A$1 becomes 'Main
  // Sheet'!$A$1.
  ASSERT_EQ(ExecuteRenameSheet(&book, 0, u"Main Sheet"), slrNone);
  const std::vector<uint8_t> saved = SavedXlsx(book);
  EXPECT_EQ(SavedPart(saved, "xl/ctrlProps/ctrlProp1.xml"),
            "<formControlPr xmlns=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\" "
            "objectType=\"Drop\" fmlaLink=\"'Main Sheet'!$A$1\" fmlaRange=\"'Main Sheet'!$B$1:$B$3\"/>");
  // The expected drawing is made from the source by replacing the 7 characters of "Sheet1!", which
  // occurs once in it. Only the run from the first shape up to the closing tag is compared,
  // because the saved drawing also holds the note's shape.
  std::string vml = Source(source, "xl/drawings/vmlDrawing1.vml");
  vml.replace(vml.find("Sheet1!"), 7, "'Main Sheet'!");
  const std::string shapes = vml.substr(vml.find("<v:shape"), vml.rfind("</xml>") - vml.find("<v:shape"));
  EXPECT_NE(SavedPart(saved, "xl/drawings/keptvmlDrawing1.vml").find(shapes), std::string::npos) << shapes;
  // The macro project is binary and must pass through the rename without a changed byte.
  EXPECT_EQ(SavedPart(saved, "xl/vbaProject.bin"), Source(source, "xl/vbaProject.bin"));
}

// Each case makes only the macro project unreadable, then checks that the load reports it, that
// the note and the control survive, and that the saved package has no trace of macros in its
// content types.
TEST(XlsxOpaqueParts, UnreadableMacroProjectCostsOnlyItself) {
  struct TCase {
    const char* Label;
    std::string Vba;
    uint64_t MaxWholePart;
  };
  // The empty case has a limit of 64 MiB, so size cannot be what rejects it. In the other, 200000
  // bytes exceed a limit of 100000, while the next largest binary part, the embedded object with
  // 2000 bytes, stays far below it.
  for (const TCase& c : {TCase{"empty", "", uint64_t(64) << 20}, TCase{"too big", Binary('v', 200000), 100000}}) {
    SCOPED_TRACE(c.Label);
    TWorkbook book;
    std::vector<std::string> messages;
    TXlsxArchiveLimits limits;
    limits.MaxWholePartBytes = c.MaxWholePart;
    TXlsxReader::LoadFromBytes(book, MakeZip(MacroBook(c.Vba)), limits, &messages);
    // Has to stop the test on failure, since the next line calls front() on the list.
    ASSERT_FALSE(messages.empty());
    EXPECT_NE(messages.front().find("vbaProject.bin"), std::string::npos) << messages.front();
    EXPECT_EQ(book.GetSheet(0)->Comments().Count(), 1);
    const std::vector<uint8_t> saved = SavedXlsx(book);
    // "(missing)" and not an empty string: the part must be absent, not written with no content.
    EXPECT_EQ(SavedPart(saved, "xl/vbaProject.bin"), "(missing)");
    EXPECT_EQ(SavedPart(saved, "[Content_Types].xml").find("macroEnabled"), std::string::npos);
    // The control's properties do not depend on the argument of MacroBook, so any macro project
    // will do for the expected text.
    EXPECT_EQ(SavedPart(saved, "xl/ctrlProps/ctrlProp1.xml"), Source(MacroBook(""), "xl/ctrlProps/ctrlProp1.xml"));
  }
}

// A part of a kind nothing here knows is kept too, and the load says so once; the kinds other
// programs commonly write (the macro project, controls, objects, persons) go unmentioned.
TEST(XlsxOpaqueParts, APartOfAnUnknownKindIsKeptAndNamedInTheMessages) {
  // Adds one relationship of an invented type, and its part, to the usual package. The same
  // package without them loads with no messages, so the single message expected here belongs to
  // the gadget.
  TParts source = MacroBook(Binary('v', 100));
  for (auto& [name, text] : source)
    if (name == "xl/_rels/workbook.xml.rels")
      text.insert(text.rfind("</Relationships>"),
                  R("rId9", "http://example.com/relationships/gadget", "gadgets/gadget1.xml"));
  // Added after the loop, because push_back may reallocate the list and invalidate the iterators
  // of a running range-for. The part gets its content type from the default for .xml.
  source.push_back({"xl/gadgets/gadget1.xml", "<gadget knob=\"3\"/>"});
  TWorkbook book;
  std::vector<std::string> messages;
  TXlsxReader::LoadFromBytes(book, MakeZip(source), {}, &messages);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages.front().find("\"xl/gadgets/gadget1.xml\" is of a kind not understood here"), std::string::npos)
      << messages.front();
  const std::vector<uint8_t> saved = SavedXlsx(book);
  EXPECT_EQ(SavedPart(saved, "xl/gadgets/gadget1.xml"), "<gadget knob=\"3\"/>");
  EXPECT_NE(SavedPart(saved, "xl/_rels/workbook.xml.rels").find("relationships/gadget\" Target=\"gadgets/gadget1.xml\""),
            std::string::npos);
}

// A differential format keeps what the sheet does not show: underline, strikethrough, its number
// format and its borders come back in the styles part, in the order the format wants them.
TEST(XlsxOpaqueParts, DifferentialFormatsKeepNumberFormatsBordersUnderlineAndStrike) {
  // The first format has every piece at once: bold, double underline, strikethrough, colour,
  // number format, fill and two borders. The second has a number format alone, which shows whether
  // a format without font or fill comes back without extra elements.
  const std::string styles =
      "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><fonts count=\"1\"><font>"
      "<sz val=\"11\"/><name val=\"Calibri\"/></font></fonts><cellXfs count=\"1\"><xf fontId=\"0\"/></cellXfs>"
      "<dxfs count=\"2\"><dxf><font><b/><u val=\"double\"/><strike/><color rgb=\"FF9C0006\"/></font>"
      "<numFmt numFmtId=\"164\" formatCode=\"0.0%\"/><fill><patternFill><bgColor rgb=\"FFFFC7CE\"/></patternFill>"
      "</fill><border><left style=\"thin\"><color rgb=\"FF0000FF\"/></left><bottom style=\"double\"/></border></dxf>"
      "<dxf><numFmt numFmtId=\"165\" formatCode=\"#,##0\"/></dxf></dxfs></styleSheet>";
  // The dxfId values are positions in the dxfs list above: the first rule uses the full format,
  // the second the one with just a number format.
  const std::string rules =
      "<conditionalFormatting sqref=\"A1:A5\"><cfRule type=\"cellIs\" dxfId=\"0\" priority=\"1\" "
      "operator=\"greaterThan\"><formula>5</formula></cfRule><cfRule type=\"expression\" dxfId=\"1\" "
      "priority=\"2\"><formula>A1&gt;9</formula></cfRule></conditionalFormatting>";
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(OneSheet("<row r=\"1\"><c r=\"A1\"><v>7</v></c></row>", {}, styles, rules)));
  // A reference into book, not a copy; it is read again at the end, so book must stay alive and
  // unchanged until then.
  const TConditionalFormatList& list = book.GetSheet(0)->ConditionalFormats();
  ASSERT_EQ(list.Count(), 2);
  EXPECT_TRUE(list.GetRule(0).HasBold);
  const std::vector<uint8_t> saved = SavedXlsx(book);
  const std::string written = SavedPart(saved, "xl/styles.xml");
  // This piece ends at the opening of the fill and the next one begins at its closing tag, so
  // order and content are fixed around the fill while its inner XML may be written differently.
  EXPECT_NE(written.find("<dxf><font><b/><u val=\"double\"/><strike/><color rgb=\"FF9C0006\"/></font>"
                         "<numFmt numFmtId=\"164\" formatCode=\"0.0%\"/><fill>"),
            std::string::npos)
      << written;
  EXPECT_NE(written.find("</fill><border><left style=\"thin\"><color rgb=\"FF0000FF\"/></left>"
                         "<bottom style=\"double\"/></border></dxf>"),
            std::string::npos)
      << written;
  EXPECT_NE(written.find("<dxf><numFmt numFmtId=\"165\" formatCode=\"#,##0\"/></dxf>"), std::string::npos) << written;
  TWorkbook again;
  TXlsxReader::LoadFromBytes(again, saved);
  // Stops the test if a rule was lost, since the loop below reads rules 0 and 1 by index.
  ASSERT_EQ(again.GetSheet(0)->ConditionalFormats().Count(), 2);
  // Compares the rules as loaded objects, which catches a difference in condition or priority that
  // the text checks on the styles part would not show.
  for (int32_t i = 0; i < 2; ++i) EXPECT_EQ(again.GetSheet(0)->ConditionalFormats().GetRule(i), list.GetRule(i)) << i;
}

}  // namespace XlsxOpaquePartsTestFile
