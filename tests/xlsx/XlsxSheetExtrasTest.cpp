// What a load and a save must not lose beyond the cells: the newer conditional formats and data
// bars of a sheet's extension list with the ids that tie them to the main rules, "centre across
// selection", notes that are shown all the time, validations of every form, and the package's
// own parts; and what a file named .xlsx cannot hold (macros) is left out with a message.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "Quadrivon.IO.Package.hpp"
#include "Quadrivon.IO.Xlsx.KeptParts.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "XlsxSavedPackage.hpp"
#include "XlsxTestPackage.hpp"

namespace XlsxSheetExtrasTestFile {

using namespace Quadrivon;
using namespace XlsxTest;

// Opening tag of a relationships part, left open on purpose: the parts below append their
// Relationship elements and close it with "</Relationships>" themselves.
const std::string RelsOpen = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
// Common start of the office relationship types. It ends in a slash and is put inside an attribute
// that is still open, so the text that follows must begin with the type's last word, as in RelType
// + "comments\" Target=...".
const std::string RelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// A data bar whose negative fill and axis colours live in the extension list, an icon set of the
// newer form and a rule that reaches another sheet, which exist only there. The sheet part uses
// a prefix for the main namespace, as some writers do.
const std::string ExtensionRulesSheet =
    "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\" "
    "xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\">"
    "<x:sheetData><x:row r=\"1\"><x:c r=\"A1\"><x:v>-3</x:v></x:c></x:row></x:sheetData>"
    "<x:conditionalFormatting sqref=\"A1:A10\"><x:cfRule type=\"dataBar\" priority=\"1\"><x:dataBar>"
    "<x:cfvo type=\"min\"/><x:cfvo type=\"max\"/><x:color rgb=\"FF638EC6\"/></x:dataBar><x:extLst>"
    "<x:ext uri=\"{B025F937-C7B1-47D3-B67F-A62EFF666E3E}\"><x14:id>{00000000-0000-0000-0000-0000000000A1}</x14:id>"
    "</x:ext></x:extLst></x:cfRule></x:conditionalFormatting>"
    "<x:extLst><x:ext xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\" "
    "uri=\"{78C0D931-6437-407d-A8EE-F0AAD7539E65}\"><x14:conditionalFormattings>"
    "<x14:conditionalFormatting><x14:cfRule type=\"dataBar\" id=\"{00000000-0000-0000-0000-0000000000A1}\">"
    "<x14:dataBar minLength=\"0\" maxLength=\"100\" negativeBarColorSameAsPositive=\"0\" axisPosition=\"middle\">"
    "<x14:cfvo type=\"autoMin\"/><x14:cfvo type=\"autoMax\"/><x14:negativeFillColor rgb=\"FFFF0000\"/>"
    "<x14:axisColor rgb=\"FF000000\"/></x14:dataBar></x14:cfRule><xm:sqref>A1:A10</xm:sqref>"
    "</x14:conditionalFormatting><x14:conditionalFormatting xmlns:xm=\"http://schemas.microsoft.com/office/excel/"
    "2006/main\"><x14:cfRule type=\"iconSet\" priority=\"2\" id=\"{00000000-0000-0000-0000-0000000000A2}\">"
    "<x14:iconSet iconSet=\"3Stars\"><x14:cfvo type=\"percent\"><xm:f>0</xm:f></x14:cfvo><x14:cfvo "
    "type=\"percent\"><xm:f>33</xm:f></x14:cfvo><x14:cfvo type=\"percent\"><xm:f>67</xm:f></x14:cfvo>"
    "</x14:iconSet></x14:cfRule><x14:cfRule type=\"cellIs\" priority=\"3\" operator=\"greaterThan\" "
    "id=\"{00000000-0000-0000-0000-0000000000A3}\"><xm:f>Other!$A$1</xm:f><x14:dxf><x:font><x:b/></x:font>"
    "</x14:dxf></x14:cfRule><xm:sqref>B1:B10</xm:sqref></x14:conditionalFormatting></x14:conditionalFormattings>"
    "</x:ext></x:extLst></x:worksheet>";

// Loads the three rules of ExtensionRulesSheet, saves them and looks at the written text, then
// does the same with what was read back. The rules are matched as text because the extension list
// is kept as the file gave it and not turned into rules of the sheet.
TEST(XlsxSheetExtras, ExtensionRulesAndDataBarsComeBackTiedToTheirMainRules) {
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(Book({{"Sheet1", ExtensionRulesSheet}})));
  // Only the data bar of the main list counts as a rule of the sheet. The icon set and the cellIs
  // rule stand in the extension list alone and are carried in KeptParts, so the count is 1 and not
  // 3.
  ASSERT_EQ(book.GetSheet(0)->ConditionalFormats().Count(), 1);
  std::vector<uint8_t> saved = SavedXlsx(book);
  // Round 0 checks the save of the loaded workbook, round 1 the save of what was read back from
  // round 0. Something lost, doubled or renamed by reading the writer's own output shows up in the
  // second round.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const std::string sheet = SavedPart(saved, "xl/worksheets/sheet1.xml");
    // The main rule keeps the id of its newer form, with the namespace that id is in.
    EXPECT_NE(sheet.find("</dataBar><x:extLst xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                         "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\"><x:ext "
                         "uri=\"{B025F937-C7B1-47D3-B67F-A62EFF666E3E}\">"),
              std::string::npos)
        << sheet;
    EXPECT_NE(sheet.find("<x14:id>{00000000-0000-0000-0000-0000000000A1}</x14:id>"), std::string::npos);
    // The id here has to equal the one the main rule names, since the pair is joined by nothing
    // else: this form of the data bar has no priority of its own, while the main rule has priority
    // 1.
    EXPECT_NE(sheet.find("<x14:cfRule type=\"dataBar\" id=\"{00000000-0000-0000-0000-0000000000A1}\">"),
              std::string::npos);
    // Each piece is counted, not just searched for: 0 would mean it was lost, 2 that the list was
    // written both from the kept text and a second time from somewhere else.
    for (const char* piece : {"<x14:negativeFillColor rgb=\"FFFF0000\"/>", "<x14:axisColor rgb=\"FF000000\"/>",
                              "<x14:iconSet iconSet=\"3Stars\">", "<xm:f>Other!$A$1</xm:f>", "<x:font><x:b/></x:font>"})
      EXPECT_EQ(CountIn(sheet, piece), 1u) << piece;
    // The sheet's extension list is its last element; every prefix it uses is declared.
    const std::size_t list = sheet.rfind("<extLst>");
    // The search for "<extLst>" passes over the main rule's own list, which is written as
    // "<x:extLst" with declarations. The check must be fatal, because substr below throws when it
    // is given npos as its start.
    ASSERT_NE(list, std::string::npos);
    EXPECT_TRUE(sheet.ends_with("</extLst></worksheet>"));
    // The worksheet schema fixes the order of the elements: the sheet's extension list comes after
    // the conditional formats.
    EXPECT_GT(list, sheet.find("</conditionalFormatting>"));
    // From here to the end of the part is the sheet's own list. Declarations are looked for in
    // this piece, so one that stands earlier, such as on the main rule's list, does not count.
    const std::string tail = sheet.substr(list);
    // Declared once: an attribute given twice makes the part unreadable.
    const std::string extTag = tail.substr(0, tail.find('>', tail.find("<ext ")));
    // The source declares x14 twice, on the worksheet element and again on the ext element. A
    // writer that copies the inherited declarations onto the ext must leave out those the element
    // already has.
    EXPECT_EQ(CountIn(extTag, "xmlns:x14="), 1u) << extTag;
    // The prefixes come from different places in the source: xm is declared on the root, and x is
    // the root's prefix for the main namespace, used inside the list by the bold font of the
    // cellIs rule. The written root is a plain worksheet element, so the list has to bring them
    // along.
    for (const char* ns : {"xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\"",
                           "xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\"",
                           "xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\""})
      EXPECT_NE(tail.find(ns), std::string::npos) << ns;
    TWorkbook again;
    TXlsxReader::LoadFromBytes(again, saved);
    // Compared with the first load and not with the round before, so that small changes cannot add
    // up unseen from one save to the next.
    EXPECT_EQ(again.GetSheet(0)->KeptParts().SheetExtXml, book.GetSheet(0)->KeptParts().SheetExtXml);
    EXPECT_EQ(again.GetSheet(0)->KeptParts().ConditionalFormats, book.GetSheet(0)->KeptParts().ConditionalFormats);
    saved = SavedXlsx(again);
  }
}

// The extension list's formats follow inserted and deleted rows and columns, here and on the sheet
// their formulas reach; a format whose range is deleted goes; a formula keeps its own text where
// nothing moved, "<" included.
TEST(XlsxSheetExtras, ExtensionRulesFollowInsertsAndDeletes) {
  // Two formats that exist in the extension list alone. The data bar B1 covers two ranges and
  // takes one limit from its own sheet and one from Other; the expression rule B2 covers B5:B6 and
  // compares a relative reference with a cell on Other. Together they show ranges and formulas
  // moving separately.
  const std::string sheet =
      std::string(WorksheetOpen) +
      "<sheetData/><extLst><ext uri=\"{78C0D931-6437-407d-A8EE-F0AAD7539E65}\" "
      "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\"><x14:conditionalFormattings>"
      "<x14:conditionalFormatting xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\">"
      "<x14:cfRule type=\"dataBar\" id=\"{00000000-0000-0000-0000-0000000000B1}\"><x14:dataBar>"
      "<x14:cfvo type=\"num\"><xm:f>$E$1</xm:f></x14:cfvo><x14:cfvo type=\"num\"><xm:f>Other!$A$2</xm:f></x14:cfvo>"
      "</x14:dataBar></x14:cfRule><xm:sqref>A2:A10 C2:C3</xm:sqref></x14:conditionalFormatting>"
      "<x14:conditionalFormatting xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\">"
      "<x14:cfRule type=\"expression\" priority=\"2\" id=\"{00000000-0000-0000-0000-0000000000B2}\">"
      "<xm:f>B5&lt;Other!$B$1</xm:f><x14:dxf/></x14:cfRule><xm:sqref>B5:B6</xm:sqref>"
      "</x14:conditionalFormatting></x14:conditionalFormattings></ext></extLst></worksheet>";
  const std::string other = std::string(WorksheetOpen) + "<sheetData/></worksheet>";
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(Book({{"Sheet1", sheet}, {"Other", other}})));
  // Saves the workbook and gives the written sheet from its first extension list to the end, or an
  // empty text when there is none. The edits are thus judged by what a file would hold, not by the
  // objects in memory.
  const auto extOf = [](TWorkbook& ABook) {
    const std::string part = SavedPart(SavedXlsx(ABook), "xl/worksheets/sheet1.xml");
    const std::size_t at = part.find("<extLst>");
    return at == std::string::npos ? std::string() : part.substr(at);
  };
  // Conditional formats are held one by one so that edits can move their ranges and formulas. The
  // list held nothing else, so no raw text is left over for SheetExtXml, which the next line
  // checks.
  ASSERT_EQ(book.GetSheet(0)->KeptParts().ConditionalFormats.size(), 2u);
  EXPECT_TRUE(book.GetSheet(0)->KeptParts().SheetExtXml.empty());
  const std::string loaded = extOf(book);
  EXPECT_NE(loaded.find("<xm:f>B5&lt;Other!$B$1</xm:f><x14:dxf/></x14:cfRule><xm:sqref>B5:B6</xm:sqref>"),
            std::string::npos)
      << loaded;
  // One edit with the pieces the written list must hold after it and those it must no longer hold.
  // The steps run on one workbook, so each expects the result of all steps before it; a new step
  // in the middle changes the numbers of those that follow.
  struct TStep {
    const char* Name;
    std::function<void(TWorkbook&)> Edit;
    std::vector<const char*> Present;
    std::vector<const char*> Absent;
  };
  // Sheets count from 0, rows and columns from 1. Two rows above turn A2:A10 into A4:A12 and $E$1
  // into $E$3. The row on Other moves only the references to Other. A row put in at 6 lies inside
  // A4:A12, which grows to A4:A13, above B7:B8, which moves to B8:B9, and below C4:C5, which
  // stays. Deleting rows 8 and 9 removes B8:B9 with its rule and shortens the bar to A4:A11.
  // Deleting column A drops that range and moves C4:C5 to B4:B5; deleting column B takes the last
  // one.
  const TStep steps[] = {
      {"two rows above",
       [](TWorkbook& B) { B.InsertRows(0, 1, 2); },
       {"<xm:f>$E$3</xm:f>", "<xm:f>Other!$A$2</xm:f>", "<xm:sqref>A4:A12 C4:C5</xm:sqref>",
        "<xm:f>B7&lt;Other!$B$1</xm:f>", "<xm:sqref>B7:B8</xm:sqref>"},
       {}},
      {"a row on the other sheet",
       [](TWorkbook& B) { B.InsertRows(1, 1, 1); },
       {"<xm:f>Other!$A$3</xm:f>", "<xm:f>B7&lt;Other!$B$2</xm:f>", "<xm:sqref>A4:A12 C4:C5</xm:sqref>"},
       {}},
      {"rows inside the bar",
       [](TWorkbook& B) { B.InsertRows(0, 6, 1); },
       {"<xm:sqref>A4:A13 C4:C5</xm:sqref>", "<xm:sqref>B8:B9</xm:sqref>", "<xm:f>B8&lt;Other!$B$2</xm:f>"},
       {}},
      {"the expression rule's rows",
       [](TWorkbook& B) { B.DeleteRows(0, 8, 2); },
       {"<xm:sqref>A4:A11 C4:C5</xm:sqref>", "0000000000B1"},
       {"0000000000B2", "B8:B9"}},
      {"column A",
       [](TWorkbook& B) { B.DeleteColumns(0, 1, 1); },
       {"<xm:sqref>B4:B5</xm:sqref>", "<xm:f>$D$3</xm:f>"},
       {"A4:A11"}},
      {"column B and with it the last range", [](TWorkbook& B) { B.DeleteColumns(0, 2, 1); }, {}, {"<extLst>"}},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Name);
    step.Edit(book);
    const std::string ext = extOf(book);
    for (const char* piece : step.Present) EXPECT_NE(ext.find(piece), std::string::npos) << piece << "\n" << ext;
    // In the last step the piece that must be absent is the list's own tag: once no format is
    // left, no empty list is written either.
    for (const char* piece : step.Absent) EXPECT_EQ(ext.find(piece), std::string::npos) << piece << "\n" << ext;
    // What was written reads back as it stands.
    TWorkbook again;
    // A fresh save is read into a new workbook after each edit, so the edited formats are also
    // known to be in a form the reader takes back unchanged.
    TXlsxReader::LoadFromBytes(again, SavedXlsx(book));
    EXPECT_EQ(again.GetSheet(0)->KeptParts().ConditionalFormats, book.GetSheet(0)->KeptParts().ConditionalFormats);
  }
}

// Validations in the extension list are read into the sheet's list and written in the main
// one; their entry is not also kept, or a save would give them twice.
TEST(XlsxSheetExtras, ValidationsOfEveryFormRoundTrip) {
  // Two rules in the main list and one in the extension list whose source lies on another sheet.
  // Times are fractions of a day, so the first rule runs from 0.375, which is 9:00, to 0.75, which
  // is 18:00.
  const std::string sheet =
      std::string(WorksheetOpen) +
      "<sheetData/><dataValidations count=\"2\"><dataValidation type=\"time\" operator=\"between\" "
      "showErrorMessage=\"1\" sqref=\"A1:A4\"><formula1>0.375</formula1><formula2>0.75</formula2>"
      "</dataValidation><dataValidation type=\"whole\" operator=\"greaterThan\" sqref=\"B1\"><formula1>0</formula1>"
      "</dataValidation></dataValidations><extLst><ext uri=\"{CCE6A557-97BC-4b89-ADB6-D9C93CAAB3DF}\" "
      "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\"><x14:dataValidations "
      "count=\"1\" xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\"><x14:dataValidation "
      "type=\"list\" allowBlank=\"1\"><x14:formula1><xm:f>Lists!$A$1:$A$3</xm:f></x14:formula1>"
      "<xm:sqref>C1:C9</xm:sqref></x14:dataValidation></x14:dataValidations></ext></extLst></worksheet>";
  TWorkbook book;
  // The second sheet exists so that the list rule's formula names a sheet the workbook has.
  TXlsxReader::LoadFromBytes(
      book, MakeZip(Book({{"Sheet1", sheet}, {"Lists", std::string(WorksheetOpen) + "<sheetData/></worksheet>"}})));
  // Run on the loaded workbook and on the one read back, so both have to hold the same three
  // rules. A failed ASSERT leaves this lambda, not the whole test, and keeps GetRule from being
  // called with an index the list lacks.
  const auto check = [](TWorkbook& ABook) {
    const TDataValidationList& list = ABook.GetSheet(0)->Validations();
    ASSERT_EQ(list.Count(), 3);
    // The main list's rules come first in file order and the extension list's follow, which puts
    // the list rule at index 2.
    const TDataValidationRule time = list.GetRule(0), whole = list.GetRule(1), fromList = list.GetRule(2);
    EXPECT_EQ(time.ValidationType, dvtTime);
    EXPECT_EQ(time.Formula1, u"0.375");
    EXPECT_EQ(time.Formula2, u"0.75");
    EXPECT_FALSE(time.AllowBlank);  // left out means false
    EXPECT_FALSE(whole.AllowBlank);
    EXPECT_EQ(fromList.ValidationType, dvtList);
    EXPECT_TRUE(fromList.AllowBlank);
    EXPECT_EQ(fromList.Formula1, u"Lists!$A$1:$A$3");
    ASSERT_EQ(fromList.Ranges.size(), 1u);
    EXPECT_EQ(fromList.Ranges[0], TCellRange::FromA1(u"C1:C9"));
  };
  check(book);
  const std::vector<uint8_t> saved = SavedXlsx(book);
  const std::string written = SavedPart(saved, "xl/worksheets/sheet1.xml");
  // The blank at the end of the piece keeps the surrounding "<dataValidations" element out of the
  // count. Three are the two rules of the main list plus the one that came from the extension
  // list.
  EXPECT_EQ(CountIn(written, "<dataValidation "), 3u) << written;
  // With the third rule written in the main list, its old entry must be gone from the extension
  // list; otherwise the next load would find four rules.
  EXPECT_EQ(written.find("x14:dataValidation"), std::string::npos);
  // The source left allowBlank out; the writer states the false value in so many words.
  EXPECT_NE(written.find("type=\"time\" operator=\"between\" allowBlank=\"0\""), std::string::npos);
  TWorkbook again;
  TXlsxReader::LoadFromBytes(again, saved);
  check(again);
}

// This alignment centres a text over the empty cells beside it that have the same alignment, so
// the format has to survive on the empty neighbour B1 as well as on A1, which holds the value.
TEST(XlsxSheetExtras, CentreAcrossSelectionSurvives) {
  const std::string styles =
      "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><fonts count=\"1\"><font>"
      "<sz val=\"11\"/><name val=\"Calibri\"/></font></fonts><cellXfs count=\"2\"><xf fontId=\"0\"/>"
      "<xf fontId=\"0\" applyAlignment=\"1\"><alignment horizontal=\"centerContinuous\"/></xf></cellXfs>"
      "</styleSheet>";
  TWorkbook book;
  TXlsxReader::LoadFromBytes(
      book, MakeZip(OneSheet("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>5</v></c><c r=\"B1\" s=\"1\"/></row>", {}, styles)));
  // Create takes the column first: (1, 1) is A1 and (2, 1) is B1, the cell without a value.
  EXPECT_EQ(book.GetSheet(0)->ResolveFormat(TCellAddress::Create(1, 1), &book.StyleSheet()).Alignment.Horizontal,
            haCenterContinuous);
  EXPECT_EQ(book.GetSheet(0)->ResolveFormat(TCellAddress::Create(2, 1), &book.StyleSheet()).Alignment.Horizontal,
            haCenterContinuous);
  const std::vector<uint8_t> saved = SavedXlsx(book);
  // The attribute must be written with its own word. Written as plain "center", the value would be
  // centred in A1 alone.
  EXPECT_NE(SavedPart(saved, "xl/styles.xml").find("horizontal=\"centerContinuous\""), std::string::npos);
  TWorkbook again;
  TXlsxReader::LoadFromBytes(again, saved);
  EXPECT_EQ(again.GetSheet(0)->ResolveFormat(TCellAddress::Create(1, 1), &again.StyleSheet()).Alignment.Horizontal,
            haCenterContinuous);
}

// A note on B2 shown all the time, one on C5 shown only when pointed at; the shape of a note whose
// cell has no comment, and a drawing that is not well-formed, change nothing.
TEST(XlsxSheetExtras, ShownNotesStayShown) {
  // One note shape as a VML drawing has it. Row and column count from 0 there, so (1, 1) is B2 and
  // (4, 2), row before column, is C5. AExtra goes inside the client data, where the empty Visible
  // element marks a note as shown all the time.
  const auto vmlShape = [](int ARow, int ACol, const std::string& AExtra) {
    return "<v:shape type=\"#_x0000_t202\"><x:ClientData ObjectType=\"Note\"><x:Row>" + std::to_string(ARow) +
           "</x:Row><x:Column>" + std::to_string(ACol) + "</x:Column>" + AExtra + "</x:ClientData></v:shape>";
  };
  // Four shapes: the note on B2, shown; the note on C5, not shown; a shown one on J10, where no
  // comment exists; and a button that names C5 and is visible. The button must not make C5's note
  // visible, so the reader has to look at the object type and not just at the cell.
  const std::string vml =
      "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" "
      "xmlns:x=\"urn:schemas-microsoft-com:office:excel\">" +
      vmlShape(1, 1, "<x:Visible/>") + vmlShape(4, 2, "") + vmlShape(9, 9, "<x:Visible/>") +
      "<v:shape><x:ClientData ObjectType=\"Button\"><x:Row>4</x:Row><x:Column>2</x:Column>"
      "<x:Visible/></x:ClientData></v:shape></xml>";
  const std::string comments =
      "<comments xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><authors><author>Ann</author>"
      "</authors><commentList><comment ref=\"B2\" authorId=\"0\"><text><t>Shown</t></text></comment>"
      "<comment ref=\"C5\" authorId=\"0\"><text><t>Hidden</t></text></comment></commentList></comments>";
  // The same package is loaded twice, once with the drawing whole and once with it cut off. The
  // comments come from a part of their own and have to arrive both times.
  for (const bool broken : {false, true}) {
    SCOPED_TRACE(broken);
    // The legacyDrawing element names rId2, which the relationships added next point at the VML
    // drawing; the comments part is found through rId1 by its type.
    TParts parts = OneSheet("", {}, {}, "<legacyDrawing r:id=\"rId2\"/>");
    parts.push_back({"xl/worksheets/_rels/sheet1.xml.rels",
                     RelsOpen + "<Relationship Id=\"rId1\" Type=\"" + RelType +
                         "comments\" Target=\"../comments1.xml\"/><Relationship Id=\"rId2\" Type=\"" + RelType +
                         "vmlDrawing\" Target=\"../drawings/vmlDrawing1.vml\"/></Relationships>"});
    parts.push_back({"xl/comments1.xml", comments});
    // Half the text ends with elements still open. The cut falls behind B2's complete shape, so
    // the check below that B2 is not shown also proves that nothing is taken from the readable
    // first half of a broken drawing.
    parts.push_back({"xl/drawings/vmlDrawing1.vml", broken ? vml.substr(0, vml.size() / 2) : vml});
    TWorkbook book;
    TXlsxReader::LoadFromBytes(book, MakeZip(parts));
    const TCellCommentList& list = book.GetSheet(0)->Comments();
    // Two comments, not three: the shape on J10 creates none. The check is fatal because the rest
    // looks both notes up.
    ASSERT_EQ(list.Count(), 2);
    TCellComment shown, hidden;
    // TryGet takes the column first: (2, 2) is B2, (3, 5) is C5.
    ASSERT_TRUE(list.TryGet(2, 2, shown));
    ASSERT_TRUE(list.TryGet(3, 5, hidden));
    EXPECT_EQ(shown.Visible, !broken);
    EXPECT_FALSE(hidden.Visible);
    // What follows concerns the drawing that is kept and written again, which the cut one cannot
    // show.
    if (broken) continue;
    // A new text keeps the note shown.
    book.GetSheet(0)->Comments().SetComment(2, 2, u"Ann", u"Still shown");
    const std::vector<uint8_t> saved = SavedXlsx(book);
    // The drawing keeps its button beside the notes' shapes, which are written anew.
    const std::string written = SavedPart(saved, "xl/drawings/keptvmlDrawing1.vml");
    EXPECT_EQ(CountIn(written, "ObjectType=\"Button\""), 1u) << written;
    // One for B2's note and one for the button. The source had three; the one on J10 is gone,
    // because note shapes are written from the comments and that cell has none.
    EXPECT_EQ(CountIn(written, "<x:Visible/>"), 2u) << written;
    EXPECT_EQ(CountIn(written, "visibility:visible"), 1u);
    // B2's shape comes before C5's. The second piece has the client data end right after the
    // column, which fits C5's hidden note but not the button on the same cell, whose Visible
    // element stands in between.
    EXPECT_LT(written.find("<x:Row>1</x:Row><x:Column>1</x:Column><x:Visible/>"),
              written.find("<x:Row>4</x:Row><x:Column>2</x:Column></x:ClientData>"));
    TWorkbook again;
    TXlsxReader::LoadFromBytes(again, saved);
    // Visible and the new text are both read back, the first from the drawing and the second from
    // the comments part, so the two parts must still agree on the cell.
    ASSERT_TRUE(again.GetSheet(0)->Comments().TryGet(2, 2, shown));
    EXPECT_TRUE(shown.Visible);
    EXPECT_EQ(shown.Text, u"Still shown");
    ASSERT_TRUE(again.GetSheet(0)->Comments().TryGet(3, 5, hidden));
    EXPECT_FALSE(hidden.Visible);
  }
}

// Bytes no XML reader would take, as a picture or a signature has them.
std::string Binary(char ASeed, std::size_t ASize) {
  std::string b(ASize, '\0');
  // 37 and 256 share no factor, so any 256 bytes in a row hold each byte value once, zero
  // included. With the seed 't', which is 116, the first bytes are 116 and 153, and the fifth is
  // 264 & 0xFF = 8. Different seeds keep the picture and the macro project from being equal.
  for (std::size_t i = 0; i < ASize; ++i) b[i] = static_cast<char>((i * 37 + static_cast<std::size_t>(ASeed)) & 0xFF);
  return b;
}

// The thumbnail, the signature origin and the macro project get their types from the extension
// alone, the three Override entries from the part's name. The writer has to carry over both kinds.
const std::string PackageTypes =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>"
    "<Default Extension=\"sigs\" ContentType=\"application/vnd.openxmlformats-package.digital-signature-origin\"/>"
    "<Default Extension=\"bin\" ContentType=\"application/vnd.ms-office.vbaProject\"/>"
    "<Override PartName=\"/docProps/custom.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.custom-properties+xml\"/>"
    "<Override PartName=\"/_xmlsignatures/sig1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-package.digital-signature-xmlsignature+xml\"/>"
    "<Override PartName=\"/customXml/itemProps1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.customXmlProperties+xml\"/></Types>";

// A package with a thumbnail, custom properties and signatures related from the package itself,
// custom XML related from the workbook, and a macro project.
TParts PackageWithOwnParts() {
  TParts parts = OneSheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
  // The two relationships go into the part OneSheet already made, before its closing tag, so those
  // that are there stay. Their targets are relative to xl/, hence the "../" that leads to the
  // customXml folder.
  for (auto& [name, content] : parts)
    if (name == "xl/_rels/workbook.xml.rels")
      content.insert(content.find("</Relationships>"),
                     "<Relationship Id=\"rId7\" Type=\"" + RelType +
                         "customXml\" Target=\"../customXml/item1.xml\"/><Relationship Id=\"rId8\" "
                         "Type=\"http://schemas.microsoft.com/office/2006/relationships/vbaProject\" "
                         "Target=\"vbaProject.bin\"/>");
  // Thumbnail and signatures use the package's own relationship types, while the workbook and the
  // custom properties use the office ones in RelType.
  const std::string pkg = "http://schemas.openxmlformats.org/package/2006/relationships/";
  parts.push_back({"[Content_Types].xml", PackageTypes});
  parts.push_back({"_rels/.rels", RelsOpen + "<Relationship Id=\"rId1\" Type=\"" + RelType +
                                      "officeDocument\" Target=\"xl/workbook.xml\"/><Relationship Id=\"rId2\" "
                                      "Type=\"" +
                                      pkg +
                                      "metadata/thumbnail\" Target=\"docProps/thumbnail.jpeg\"/>"
                                      "<Relationship Id=\"rId3\" Type=\"" +
                                      RelType +
                                      "custom-properties\" Target=\"docProps/custom.xml\"/><Relationship Id=\"rId4\" "
                                      "Type=\"" +
                                      pkg +
                                      "digital-signature/origin\" Target=\"_xmlsignatures/origin.sigs\"/>"
                                      "</Relationships>"});
  parts.push_back({"docProps/thumbnail.jpeg", Binary('t', 700)});
  parts.push_back({"docProps/custom.xml",
                   "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\" "
                   "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\"><property "
                   "fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"2\" name=\"Client\"><vt:lpwstr>Acme"
                   "</vt:lpwstr></property></Properties>"});
  parts.push_back({"_xmlsignatures/origin.sigs", ""});
  // The signature is reached through the origin part's own relationships and not from the
  // package's. A reader that stopped at the first level would keep the origin and lose sig1.xml.
  parts.push_back({"_xmlsignatures/_rels/origin.sigs.rels",
                   RelsOpen + "<Relationship Id=\"rId1\" Type=\"" + pkg +
                       "digital-signature/signature\" Target=\"sig1.xml\"/></Relationships>"});
  parts.push_back({"_xmlsignatures/sig1.xml", "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"/>"});
  parts.push_back({"customXml/item1.xml", "<root><v>kept</v></root>"});
  // The same second step as for the signatures: the workbook leads to item1.xml, and only this
  // part leads on to itemProps1.xml.
  parts.push_back(
      {"customXml/_rels/item1.xml.rels", RelsOpen + "<Relationship Id=\"rId1\" Type=\"" + RelType +
                                             "customXmlProps\" Target=\"itemProps1.xml\"/></Relationships>"});
  parts.push_back({"customXml/itemProps1.xml",
                   "<ds:datastoreItem ds:itemID=\"{6A5C3D1B-0000-0000-0000-000000000001}\" "
                   "xmlns:ds=\"http://schemas.openxmlformats.org/officeDocument/2006/customXml\"/>"});
  parts.push_back({"xl/vbaProject.bin", Binary('v', 900)});
  return parts;
}

// The counterpart of SavedPart for a list of parts that is not zipped yet; it gives the same
// "(missing)" for an unknown name, so the results of both can be compared directly.
std::string SourceOf(const TParts& AParts, const std::string& AName) {
  for (const auto& [name, content] : AParts)
    if (name == AName) return content;
  return "(missing)";
}

// The signatures' origin part is empty, as it always is; it is kept with the signatures its
// relationships reach.
TEST(XlsxSheetExtras, PackagePartsComeBackByteForByte) {
  const TParts source = PackageWithOwnParts();
  TWorkbook book;
  std::vector<std::string> messages;
  TXlsxReader::LoadFromBytes(book, MakeZip(source), {}, &messages);
  std::vector<uint8_t> saved = SavedXlsx(book);
  // The names expected are the same in both rounds: a part that is already called
  // keptthumbnail.jpeg when it is read back must not get the prefix a second time.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Parts in folders the writer fills itself keep their bytes under a name of their own.
    const std::pair<const char*, const char*> same[] = {{"docProps/keptthumbnail.jpeg", "docProps/thumbnail.jpeg"},
                                                        {"docProps/keptcustom.xml", "docProps/custom.xml"},
                                                        {"customXml/item1.xml", "customXml/item1.xml"},
                                                        {"customXml/itemProps1.xml", "customXml/itemProps1.xml"},
                                                        {"xl/vbaProject.bin", "xl/vbaProject.bin"},
                                                        {"_xmlsignatures/origin.sigs", "_xmlsignatures/origin.sigs"},
                                                        {"_xmlsignatures/sig1.xml", "_xmlsignatures/sig1.xml"}};
    for (const auto& [written, read] : same) EXPECT_EQ(SavedPart(saved, written), SourceOf(source, read)) << written;
    const std::string rels = SavedPart(saved, "_rels/.rels");
    // The relationships have to follow the renaming, or the thumbnail and the custom properties
    // would be in the package with nothing leading to them.
    for (const char* piece : {"metadata/thumbnail\" Target=\"docProps/keptthumbnail.jpeg\"",
                              "relationships/custom-properties\" Target=\"docProps/keptcustom.xml\"",
                              "digital-signature/origin\" Target=\"_xmlsignatures/origin.sigs\"",
                              "relationships/officeDocument\" Target=\"xl/workbook.xml\""})
      EXPECT_NE(rels.find(piece), std::string::npos) << piece << "\n" << rels;
    // The package had no core properties, and gets none.
    EXPECT_EQ(CountIn(rels, "Id=\"rId1\""), 0u) << rels;
    const std::string types = SavedPart(saved, "[Content_Types].xml");
    // The jpeg type came from a Default entry in the source and is written as an Override for the
    // one part; the type is what must survive, not the way it was stated.
    for (const char* piece : {"PartName=\"/docProps/keptthumbnail.jpeg\" ContentType=\"image/jpeg\"",
                              "PartName=\"/docProps/keptcustom.xml\" "
                              "ContentType=\"application/vnd.openxmlformats-officedocument.custom-properties+xml\"",
                              "PartName=\"/customXml/itemProps1.xml\" "
                              "ContentType=\"application/vnd.openxmlformats-officedocument.customXmlProperties+xml\""})
      EXPECT_NE(types.find(piece), std::string::npos) << piece;
    EXPECT_NE(SavedPart(saved, "xl/_rels/workbook.xml.rels").find("Target=\"../customXml/item1.xml\""), std::string::npos);
    TWorkbook again;
    TXlsxReader::LoadFromBytes(again, saved);
    // The byte comparison above covers the parts it names. Equal counts show in addition that no
    // round drops a relationship or a part, or adds one.
    EXPECT_EQ(again.KeptParts().PackageRelationships.size(), book.KeptParts().PackageRelationships.size());
    EXPECT_EQ(again.KeptParts().Parts.size(), book.KeptParts().Parts.size());
    saved = SavedXlsx(again);
  }
  // The messages are those of the first load, which must pass without any. The text after << is
  // evaluated only when the check fails, so front() is not called on an empty vector.
  EXPECT_TRUE(messages.empty()) << messages.front();
}

// Saved under an .xlsx name the workbook is written without its macro project and says so; under
// .xlsm it keeps it; the workbook itself keeps it either way.
TEST(XlsxSheetExtras, MacrosAreLeftOutOfAFileNamedXlsx) {
  const TParts source = PackageWithOwnParts();
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(source));
  // The process id in the name keeps test runs that go on at the same time out of each other's
  // files.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("qdv-xlsx-macros-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  struct TCase {
    const char* Name;
    bool KeepsMacros;
  };
  // The name decides, and upper or lower case makes no difference to it. The .xlsm case comes last
  // on purpose of the sequence: it finds the macros still in the workbook after two saves that
  // left them out.
  for (const TCase& c : {TCase{"plain.xlsx", false}, TCase{"PLAIN.XLSX", false}, TCase{"macros.xlsm", true}}) {
    SCOPED_TRACE(c.Name);
    const std::string path = (folder / c.Name).string();
    std::vector<std::string> messages;
    TXlsxWriter::SaveToFile(book, path, &messages);
    std::ifstream in(path, std::ios::binary);
    // The stream buffer's iterators hand over every byte; formatted reading would skip those that
    // look like white space and damage the zip data.
    const std::vector<uint8_t> written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string types = SavedPart(written, "[Content_Types].xml");
    // The project shows in four places: the workbook's content type, the project's own type, the
    // part itself and the relationship to it. All four must go or stay together, or the package
    // would contradict itself.
    EXPECT_EQ(types.find("macroEnabled") != std::string::npos, c.KeepsMacros) << types;
    EXPECT_EQ(types.find("vbaProject") != std::string::npos, c.KeepsMacros);
    EXPECT_EQ(SavedPart(written, "xl/vbaProject.bin") != "(missing)", c.KeepsMacros);
    EXPECT_EQ(SavedPart(written, "xl/_rels/workbook.xml.rels").find("vbaProject") != std::string::npos, c.KeepsMacros);
    // The rest stays.
    EXPECT_EQ(SavedPart(written, "customXml/item1.xml"), SourceOf(source, "customXml/item1.xml"));
    EXPECT_EQ(SavedPart(written, "docProps/keptthumbnail.jpeg"), SourceOf(source, "docProps/thumbnail.jpeg"));
    // Leaving out the macros gives exactly one message, keeping them gives none. The check is
    // fatal because the first message is read right below.
    ASSERT_EQ(messages.size(), c.KeepsMacros ? 0u : 1u);
    if (!c.KeepsMacros) {
      EXPECT_NE(messages[0].find(".xlsm"), std::string::npos) << messages[0];
    }
  }
  // Leaving the project out concerns the file alone: the workbook in memory has it after all three
  // saves.
  EXPECT_TRUE(HasXlsxMacroProject(book.KeptParts()));
  // A workbook without macros saved under .xlsm is still a macro-enabled workbook, as that name
  // promises; under .xlsx it is a plain one.
  for (const auto& [name, enabled] : {std::pair{"none.xlsm", true}, std::pair{"none.xlsx", false}}) {
    TWorkbook plain;
    const std::string path = (folder / name).string();
    TXlsxWriter::SaveToFile(plain, path);
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Here the workbook part's content type is searched for and not the project's, since there is
    // no project in either file and the name alone makes the difference.
    EXPECT_EQ(SavedPart(written, "[Content_Types].xml").find("sheet.macroEnabled.main+xml") != std::string::npos, enabled)
        << name;
  }
  std::filesystem::remove_all(folder);
}

}  // namespace XlsxSheetExtrasTestFile
