// Items of a sheet and of the workbook that a load and save keep as the file had them: page
// attributes with other than their default value, a page setup naming paper code 0, rows hidden by
// default, outline levels, protected ranges and ignored-errors entries (which follow the sheet's
// row and column edits), custom properties with their parts, how links are updated, and a sheet
// whose conditional formats are not computed.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.IO.Package.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.IO.Xml.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "XlsxSavedPackage.hpp"
#include "XlsxTestPackage.hpp"

namespace XlsxSheetItemsKeptTestFile {

using namespace Quadrivon;
using namespace XlsxTest;

using TAttributes = std::map<std::string, std::string>;

// The attributes of every element of that local name in AXml, in document order.
std::vector<TAttributes> ElementsNamed(const std::string& AXml, std::string_view AName) {
  std::vector<TAttributes> found;
  // Empty text, or the literal "(missing)", gives an empty list without reaching the parser, so a
  // caller sees a count of 0.
  if (AXml.empty() || AXml == "(missing)") return found;
  const TXmlDocument doc = LoadXmlDocument(std::string_view(AXml));
  // The walk uses a stack of its own instead of recursion: the node pushed last is visited next.
  std::vector<TXmlNode> pending{doc->document_element()};
  while (!pending.empty()) {
    const TXmlNode n = pending.back();
    pending.pop_back();
    if (XmlLocalNameIs(n, AName)) {
      TAttributes a;
      // The key is the attribute's full name, prefix included, so a relationship id is looked up
      // as "r:id", although the element itself is matched by its local name.
      for (TXmlAttribute attribute : n.attributes()) a[attribute.name()] = attribute.value();
      found.push_back(std::move(a));
    }
    std::vector<TXmlNode> children;
    for (TXmlNode child : n.children())
      if (child.type() == pugi::node_element) children.push_back(child);
    // Children go on in reverse so that the first one ends on top. With children b and c the stack
    // holds c, b; b and all below it are visited before c, which is document order.
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return found;
}

// The pieces are joined as given, with no escaping or sorting, so the caller must keep the order
// the format asks for: sheetPr, sheetFormatPr and cols belong in ABefore; protection, page
// elements and ignored errors in AAfter.
std::string Sheet(const std::string& ABefore, const std::string& ARows, const std::string& AAfter) {
  return std::string(WorksheetOpen) + ABefore + "<sheetData>" + ARows + "</sheetData>" + AAfter + "</worksheet>";
}

// One load and one save through a workbook that is then dropped, so an item can reach the result
// only if the workbook itself carried it. Saved(Saved(x)) makes two round trips.
std::vector<uint8_t> Saved(const std::vector<uint8_t>& APackage) {
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, APackage);
  return SavedXlsx(book);
}

std::string SheetXml(const std::vector<uint8_t>& APackage) { return SavedPart(APackage, "xl/worksheets/sheet1.xml"); }

// ---- attributes of the page and the sheet ----

TEST(XlsxSheetItemsKept, PageAndSheetAttributesComeBackAsTheFileHadThem) {
  // Before, Rows and After go to Sheet() as they stand. Element must occur exactly once in the
  // saved sheet, with at least the Expected attributes and none of the Absent ones; other
  // attributes are not judged.
  struct TCase {
    const char* Name;
    std::string Before, Rows, After;
    const char* Element;
    TAttributes Expected;
    std::vector<std::string> Absent;
  } const cases[] = {
      {"header and footer at the page's edges", "", "",
       "<headerFooter alignWithMargins='0'><oddFooter>Page &amp;P</oddFooter></headerFooter>", "headerFooter",
       {{"alignWithMargins", "0"}}, {"scaleWithDoc"}},
      {"header and footer not scaled", "", "", "<headerFooter scaleWithDoc='0'/>", "headerFooter",
       {{"scaleWithDoc", "0"}}, {"alignWithMargins"}},
      {"no printer defaults", "", "", "<pageSetup orientation='landscape' usePrinterDefaults='0'/>", "pageSetup",
       {{"usePrinterDefaults", "0"}, {"orientation", "landscape"}}, {"paperSize"}},
      {"paper code 0", "", "", "<pageSetup paperSize='0' orientation='portrait'/>", "pageSetup",
       {{"paperSize", "0"}, {"orientation", "portrait"}}, {"paperWidth", "paperHeight"}},
      {"paper code 0 with a size", "", "", "<pageSetup paperSize='0' paperWidth='210mm' paperHeight='297mm'/>",
       "pageSetup", {{"paperSize", "0"}, {"paperWidth", "210mm"}, {"paperHeight", "297mm"}}, {}},
      {"conditional formats not computed", "<sheetPr enableFormatConditionsCalculation='0'/>", "", "", "sheetPr",
       {{"enableFormatConditionsCalculation", "0"}}, {}},
      {"outline levels", "<sheetFormatPr defaultRowHeight='15' outlineLevelRow='2' outlineLevelCol='1'/>",
       "<row r='2' outlineLevel='1'/><row r='3' outlineLevel='2'/>", "", "sheetFormatPr",
       {{"outlineLevelRow", "2"}, {"outlineLevelCol", "1"}, {"defaultRowHeight", "15"}}, {"zeroHeight"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string before = c.Before;
    // The columns are added after sheetFormatPr, where the format wants them. Columns 2 and 3 at
    // level 1 agree with outlineLevelCol 1, as the row at level 2 agrees with outlineLevelRow 2.
    if (std::string(c.Element) == "sheetFormatPr") before += "<cols><col min='2' max='3' outlineLevel='1'/></cols>";
    const std::vector<uint8_t> first = Saved(MakeZip(Book({{"S", Sheet(before, c.Rows, c.After)}})));
    const std::vector<uint8_t> second = Saved(first);  // kept as read in a file of ours too
    for (const std::vector<uint8_t>* saved : {&first, &second}) {
      const std::string xml = SheetXml(*saved);
      const std::vector<TAttributes> elements = ElementsNamed(xml, c.Element);
      // An assertion, because elements[0] is read below. It leaves the whole test, so the cases
      // after a failing one do not run.
      ASSERT_EQ(elements.size(), 1u) << xml;
      for (const auto& [name, value] : c.Expected) {
        const auto it = elements[0].find(name);
        EXPECT_TRUE(it != elements[0].end() && it->second == value) << name << " in " << xml;
      }
      // An attribute the file left out must not appear with a made-up value, such as a paperSize
      // on a page setup that named none.
      for (const std::string& name : c.Absent) EXPECT_EQ(elements[0].count(name), 0u) << name << " in " << xml;
    }
  }
}

TEST(XlsxSheetItemsKept, PaperCodeZeroPrintsOnTheDefaultPaperUntilOneIsChosen) {
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(Book({{"S", Sheet("", "", "<pageSetup paperSize='0'/>")}})));
  const TPageSetup& page = book.GetSheet(0)->PageSetup();
  // Compared with a fresh page setup, so the test holds whatever the default paper is.
  EXPECT_EQ(page.PaperSize(), TPageSetup().PaperSize());
  EXPECT_EQ(page.GetPaperWidthInches(), TPageSetup().GetPaperWidthInches());
  // A paper chosen here is named in place of the code.
  book.GetSheet(0)->PageSetup().SetPaperSize(psA4);
  const std::vector<TAttributes> setup = ElementsNamed(SheetXml(SavedXlsx(book)), "pageSetup");
  ASSERT_EQ(setup.size(), 1u);
  // 9 is the format's paper code for A4; the code 0 that was read must no longer be written.
  EXPECT_EQ(setup[0].at("paperSize"), "9");
}

TEST(XlsxSheetItemsKept, OutlineLevelsAreWrittenForGroupsMadeHere) {
  TWorkbook book;
  book.AddSheet(u"S");
  // Row 4 gets level 3 and column 2 gets level 1. No file supplied the sheet's outline attributes
  // here, so the writer has to find them from the levels of the rows and columns.
  book.GetSheet(0)->Sizing().SetRowOutlineLevel(4, 3);
  book.GetSheet(0)->Sizing().SetColOutlineLevel(2, 1);
  const std::vector<TAttributes> format = ElementsNamed(SheetXml(SavedXlsx(book)), "sheetFormatPr");
  ASSERT_EQ(format.size(), 1u);
  EXPECT_EQ(format[0].at("outlineLevelRow"), "3");
  EXPECT_EQ(format[0].at("outlineLevelCol"), "1");
}

// ---- rows hidden by default ----

// Rows 1, 3 and 5 listed and shown (5 with a height of its own), row 2 listed hidden; every other
// row hidden by default.
const std::string HiddenByDefault =
    Sheet("<sheetFormatPr defaultRowHeight='15' zeroHeight='1'/>",
          "<row r='1'><c r='A1'><v>1</v></c></row><row r='2' hidden='1'><c r='A2'><v>2</v></c></row>"
          "<row r='3'><c r='A3'><v>3</v></c></row><row r='5' ht='30' customHeight='1'/>",
          "");

// Checks a sheet whose rows are hidden unless they are in AShown. MaxRows must not be in that
// list, because the height is summed over the rows before it.
void ExpectHiddenByDefault(const TWorkbook& ABook, const std::vector<int32_t>& AShown) {
  const TRowColSizing& sizing = ABook.GetSheet(0)->Sizing();
  EXPECT_TRUE(sizing.RowsHiddenByDefault());
  // A sample of listed rows, their unlisted neighbours, a row far below and the last row of the
  // sheet.
  for (const int32_t row : {1, 2, 3, 4, 5, 6, 7, 100, MaxRows}) {
    const bool shown = std::find(AShown.begin(), AShown.end(), row) != AShown.end();
    EXPECT_EQ(sizing.IsRowHidden(row), !shown) << "row " << row;
    // The hidden flag and the height are checked apart, since a hidden row must also take up no
    // pixels.
    EXPECT_EQ(sizing.GetRowHeightPixels(row, 96) > 0, shown) << "row " << row;
  }
  // The sheet is as high as its shown rows; a place below them finds the last row.
  int32_t height = 0;
  for (const int32_t row : AShown) height += sizing.GetRowHeightPixels(row, 96);
  // This covers rows outside the sample too: any further visible row above the last would make the
  // sum too large, and row 9, which a later list names, is tested only here.
  EXPECT_EQ(sizing.GetCumulativeRowHeightBefore(MaxRows, 96), height);
  EXPECT_EQ(sizing.FindRowAtOffset(height + 1000, 96), MaxRows);
}

TEST(XlsxSheetItemsKept, RowsHiddenByDefaultStayHiddenThroughASave) {
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(Book({{"S", HiddenByDefault}})));
  ExpectHiddenByDefault(book, {1, 3, 5});
  // The height in the file is in points: 30 points at 96 dots per inch are 30 * 96 / 72 = 40
  // pixels.
  EXPECT_EQ(book.GetSheet(0)->Sizing().GetRowHeightPixels(5, 96), 40);
  const std::vector<uint8_t> saved = SavedXlsx(book);
  const std::string xml = SheetXml(saved);
  const std::vector<TAttributes> format = ElementsNamed(xml, "sheetFormatPr");
  ASSERT_EQ(format.size(), 1u) << xml;
  // A missing attribute is compared as empty text, which fails with the sheet's XML shown instead
  // of throwing from at().
  EXPECT_EQ(format[0].count("zeroHeight") ? format[0].at("zeroHeight") : "", "1") << xml;
  TWorkbook again;
  TXlsxReader::LoadFromBytes(again, saved);
  ExpectHiddenByDefault(again, {1, 3, 5});

  // A row shown here is listed; rows inserted among shown rows show, and the shown rows move.
  again.GetSheet(0)->Sizing().SetRowHidden(7, false);
  // Row 7 was not in the file's list and becomes an exception to the default, while row 3 was
  // listed as shown and is now hidden: {1, 3, 5} turns into {1, 5, 7}.
  again.GetSheet(0)->Sizing().SetRowHidden(3, true);
  ExpectHiddenByDefault(again, {1, 5, 7});
  // Two rows are inserted at row 5. Row 1 stays, rows 5 and 7 move to 7 and 9, and the new rows 5
  // and 6 are shown, which gives {1, 5, 6, 7, 9}.
  again.UndoManager().ExecuteCommand(std::make_shared<TRowColShiftCommand>(&again, 0, true, false, 5, 2));
  ExpectHiddenByDefault(again, {1, 5, 6, 7, 9});
  TWorkbook third;
  TXlsxReader::LoadFromBytes(third, SavedXlsx(again));
  ExpectHiddenByDefault(third, {1, 5, 6, 7, 9});
  // Only the insertion is taken back. The two SetRowHidden calls went straight to the sizing and
  // not through the undo manager, so their effect remains.
  again.UndoManager().Undo();
  ExpectHiddenByDefault(again, {1, 5, 7});
}

// ---- protected ranges and ignored errors ----

const std::string ProtectedRange =
    "<protectedRange algorithmName=\"SHA-512\" "
    "hashValue=\"x9bUo0Vz+Jbq0J6Oa0Ejy3n0nZKgYxsvq0ROwF/7tqTq7kKVeg7Ax2ctq9dN+QZ0/2ufIpl6Vd1M4QUMyu6ocg==\" "
    "saltValue=\"pxz0dESY4YPqA5oQ0R9UJw==\" spinCount=\"100000\" sqref=\"A2:B3 D5\" name=\"Inputs\" "
    "securityDescriptor=\"O:WDG:WDD:(A;;CC;;;WD)\"/>";
// The areas are picked for the edits further down: A10 lies inside the deleted rows 9 and 10,
// A2:A20 spans them, and A2:B3 loses only a part when column A goes.
const std::string KeptRangesSheet =
    Sheet("", "<row r='1'><c r='A1'><v>1</v></c></row>",
          "<sheetProtection sheet='1'/><protectedRanges>" + ProtectedRange +
              "<protectedRange password=\"CC1A\" sqref=\"A10\" name=\"Tenth\"/></protectedRanges>"
              "<pageMargins left='0.7' right='0.7' top='0.75' bottom='0.75' header='0.3' footer='0.3'/>"
              "<ignoredErrors><ignoredError sqref=\"A2:A20\" numberStoredAsText=\"1\"/>"
              "<ignoredError sqref=\"C1\" formula=\"1\" evalError=\"1\"/></ignoredErrors>");

// An element without sqref adds an empty entry, so positions and counts still match the elements.
std::vector<std::string> Sqrefs(const std::string& AXml, std::string_view AElement) {
  std::vector<std::string> sqrefs;
  for (const TAttributes& a : ElementsNamed(AXml, AElement)) sqrefs.push_back(a.count("sqref") ? a.at("sqref") : "");
  return sqrefs;
}

TEST(XlsxSheetItemsKept, ProtectedRangesAndIgnoredErrorsAreWrittenAsRead) {
  const std::vector<uint8_t> saved = Saved(MakeZip(Book({{"S", KeptRangesSheet}})));
  const std::string xml = SheetXml(saved);
  // Every attribute byte for byte, the password's hash and salt among them.
  const std::size_t attributes = std::string("<protectedRange ").size();
  // The text searched for is the constant without its opening tag name and without the closing two
  // characters "/>". It therefore fixes the order and quoting of the attributes, but not how the
  // element is closed.
  EXPECT_NE(xml.find(ProtectedRange.substr(attributes, ProtectedRange.size() - attributes - 2)), std::string::npos)
      << xml;
  const std::vector<TAttributes> ranges = ElementsNamed(xml, "protectedRange");
  ASSERT_EQ(ranges.size(), 2u) << xml;
  // The whole map is compared, so an added attribute fails as well as a lost one.
  EXPECT_EQ(ranges[1], (TAttributes{{"password", "CC1A"}, {"sqref", "A10"}, {"name", "Tenth"}}));
  EXPECT_EQ(ElementsNamed(xml, "ignoredError")[1],
            (TAttributes{{"sqref", "C1"}, {"formula", "1"}, {"evalError", "1"}}));
  // The order the format gives: protected ranges after the protection, ignored errors after the
  // page's elements.
  EXPECT_LT(xml.find("<sheetProtection"), xml.find("<protectedRanges>"));
  EXPECT_LT(xml.find("<pageMargins"), xml.find("<ignoredErrors>"));
  // Saving the saved file again must give the same text, so nothing drifts from one save to the
  // next.
  EXPECT_EQ(SheetXml(Saved(saved)), xml);
}

TEST(XlsxSheetItemsKept, ProtectedRangesAndIgnoredErrorsFollowRowAndColumnEdits) {
  // Start counts from 1. Protected and Ignored list the sqrefs expected after the edit, in
  // document order; a shorter list means an entry was dropped. Deleting column A turns "A2:B3 D5"
  // into "A2:A3 C5", removes the A10 and A2:A20 entries whole, and moves C1 to B1.
  struct TCase {
    const char* Name;
    bool Rows, Delete;
    int32_t Start, Count;
    std::vector<std::string> Protected, Ignored;
  } const cases[] = {
      {"two rows inserted at the top", true, false, 1, 2, {"A4:B5 D7", "A12"}, {"A4:A22", "C3"}},
      {"rows 9 and 10 deleted", true, true, 9, 2, {"A2:B3 D5"}, {"A2:A18", "C1"}},
      {"column A deleted", false, true, 1, 1, {"A2:A3 C5"}, {"B1"}},
      {"a column inserted at B", false, false, 2, 1, {"A2:C3 E5", "A10"}, {"A2:A20", "D1"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TWorkbook book;
    TXlsxReader::LoadFromBytes(book, MakeZip(Book({{"S", KeptRangesSheet}})));
    // The undone book is compared with a save of the loaded book, not with the input, which the
    // writer need not repeat letter for letter.
    const std::string before = SheetXml(SavedXlsx(book));
    book.UndoManager().ExecuteCommand(
        std::make_shared<TRowColShiftCommand>(&book, 0, c.Rows, c.Delete, c.Start, c.Count));
    const std::string xml = SheetXml(SavedXlsx(book));
    EXPECT_EQ(Sqrefs(xml, "protectedRange"), c.Protected) << xml;
    EXPECT_EQ(Sqrefs(xml, "ignoredError"), c.Ignored) << xml;
    if (!c.Protected.empty()) {
      // The edit may rewrite the areas only; the hash must come through untouched.
      EXPECT_EQ(ElementsNamed(xml, "protectedRange")[0].at("hashValue"),
                "x9bUo0Vz+Jbq0J6Oa0Ejy3n0nZKgYxsvq0ROwF/7tqTq7kKVeg7Ax2ctq9dN+QZ0/2ufIpl6Vd1M4QUMyu6ocg==");
    }
    book.UndoManager().Undo();
    // Undo has to bring back dropped entries too, such as A10 after rows 9 and 10 were deleted,
    // and in their old order, since the whole text is compared.
    EXPECT_EQ(SheetXml(SavedXlsx(book)), before);
  }
}

// ---- custom properties, links, conditional formats ----

TEST(XlsxSheetItemsKept, CustomPropertiesKeepTheirRelationshipsAndParts) {
  // These bytes are not valid UTF-8, so the part must be carried as raw bytes and not as text.
  // None of them is zero, which would cut the string short here.
  const std::string property = "\x01\x02\x03\xFF";
  TParts parts = Book({{"S", Sheet("", "<row r='1'><c r='A1'><v>1</v></c></row>",
                                   "<customProperties><customPr name=\"OrphanNamesChecked\" r:id=\"rId7\"/>"
                                   "</customProperties>")}});
  parts.push_back({"[Content_Types].xml",
                   "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                   "<Default Extension=\"bin\" "
                   "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.customProperty\"/>"
                   "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>"});
  // The target is relative to xl/worksheets, so "../customProperty1.bin" names the part added
  // next.
  parts.push_back({"xl/worksheets/_rels/sheet1.xml.rels",
                   Rels(Rel("rId7", "customProperty", "../customProperty1.bin"))});
  parts.push_back({"xl/customProperty1.bin", property});
  std::vector<std::string> messages;
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(parts), {}, &messages);
  // Other messages are allowed; only one that mentions the custom property counts as a failure.
  for (const std::string& m : messages) EXPECT_EQ(m.find("customProperty"), std::string::npos) << m;
  for (const std::vector<uint8_t>& saved : {SavedXlsx(book), Saved(SavedXlsx(book))}) {
    const std::string xml = SheetXml(saved);
    const std::vector<TAttributes> properties = ElementsNamed(xml, "customPr");
    ASSERT_EQ(properties.size(), 1u) << xml;
    EXPECT_EQ(properties[0].at("name"), "OrphanNamesChecked");
    // The id is followed from the sheet to its relationship and on to the part, so the writer may
    // choose another id or part name than the file had.
    const std::string id = properties[0].at("r:id");
    const std::string rels = SavedPart(saved, "xl/worksheets/_rels/sheet1.xml.rels");
    std::string target;
    for (const TAttributes& rel : ElementsNamed(rels, "Relationship"))
      if (rel.at("Id") == id) target = rel.at("Target");
    ASSERT_FALSE(target.empty()) << rels;
    EXPECT_EQ(SavedPart(saved, ResolveXlsxPartPath("xl/worksheets/sheet1.xml", Utf8ToUtf16(target))), property);
    EXPECT_NE(SavedPart(saved, "[Content_Types].xml").find("spreadsheetml.customProperty"), std::string::npos);
  }
}

TEST(XlsxSheetItemsKept, HowLinksAreUpdatedIsKept) {
  const std::vector<uint8_t> saved = Saved(MakeZip(Book({{"S", Sheet("", "", "")}})));
  // A workbook that says nothing about links gets no workbookPr, so the element found below must
  // come from the attribute in the file.
  EXPECT_TRUE(ElementsNamed(SavedPart(saved, "xl/workbook.xml"), "workbookPr").empty());
  TParts parts = Book({{"S", Sheet("", "", "")}});
  // Both names refer to the stored part, so the insertion changes the package. The element goes in
  // before the sheets, as the format orders it.
  for (auto& [name, content] : parts)
    if (name == "xl/workbook.xml") content.insert(content.find("<sheets>"), "<workbookPr updateLinks='never'/>");
  for (const std::vector<uint8_t>& again : {Saved(MakeZip(parts)), Saved(Saved(MakeZip(parts)))}) {
    const std::vector<TAttributes> properties = ElementsNamed(SavedPart(again, "xl/workbook.xml"), "workbookPr");
    ASSERT_EQ(properties.size(), 1u);
    EXPECT_EQ(properties[0], (TAttributes{{"updateLinks", "never"}}));
  }
}

TEST(XlsxSheetItemsKept, ASheetWhoseConditionalFormatsAreNotComputedShowsNone) {
  // The single differential format, number 0, has a yellow fill, and the only cell format has
  // none. A fill on A1 can therefore come only from the rule.
  const std::string styles = std::string("<styleSheet xmlns=\"") + MainNs +
                             "\"><fonts><font/></fonts><fills><fill><patternFill patternType='none'/></fill>"
                             "<fill><patternFill patternType='gray125'/></fill></fills><borders><border/></borders>"
                             "<cellXfs><xf/></cellXfs><dxfs><dxf><fill><patternFill patternType='solid'>"
                             "<bgColor rgb='FFFFFF00'/></patternFill></fill></dxf></dxfs></styleSheet>";
  // A1 holds 5, so "greater than 0" is met in both runs and the sheet's flag alone decides whether
  // the fill shows.
  const std::string rule =
      "<conditionalFormatting sqref='A1'><cfRule type='cellIs' dxfId='0' priority='1' operator='greaterThan'>"
      "<formula>0</formula></cfRule></conditionalFormatting>";
  for (const bool computed : {true, false}) {
    SCOPED_TRACE(computed ? "computed" : "not computed");
    const std::string properties = computed ? "" : "<sheetPr enableFormatConditionsCalculation='0'/>";
    TWorkbook book;
    TXlsxReader::LoadFromBytes(
        book, MakeZip(Book({{"S", Sheet(properties, "<row r='1'><c r='A1'><v>5</v></c></row>", rule)}}, {}, styles)));
    TWorkbook again;
    TXlsxReader::LoadFromBytes(again, SavedXlsx(book));
    for (const TWorkbook* b : {&book, &again}) {
      EXPECT_EQ(b->GetSheet(0)->FormatConditionsCalculated(), computed);
      EXPECT_EQ(b->GetSheet(0)->ConditionalFormats().Count(), 1);  // kept either way
      const TCellFormat format = b->GetSheet(0)->ResolveFormat(TCellAddress::Create(1, 1), &b->StyleSheet());
      // Pattern type 0 means no fill, so a value other than 0 shows that the rule was applied.
      EXPECT_EQ(format.Fill.PatternType != 0, computed);
    }
  }
}

}  // namespace XlsxSheetItemsKeptTestFile
