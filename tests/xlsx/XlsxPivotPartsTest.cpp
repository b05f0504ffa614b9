// Pivot definitions in XLSX packages: the standard pivot cache and table parts as other programs
// write them, and this system's side part, which carries them through our own files.

#include <gtest/gtest.h>

#include <sstream>

#include "Quadrivon.IO.Package.hpp"
#include "Quadrivon.IO.Xlsx.Pivots.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Styles.hpp"
#include "Quadrivon.Pivot.Styles.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "XlsxSavedPackage.hpp"
#include "XlsxTestPackage.hpp"

namespace XlsxPivotPartsTestFile {

using namespace Quadrivon;
using namespace XlsxTest;

namespace {

// Format 164 is the one code defined here, and the Sales cache field names it by number. A number
// format in a dump below must therefore come from this entry.
const std::string Styles = "<styleSheet xmlns=\"" + MainNs +
                           "\"><numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"#,##0.00\"/></numFmts>"
                           "<fonts><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts><cellXfs><xf/></cellXfs>"
                           "</styleSheet>";

// Sheet "Data" with the source, sheet "Report" with a pivot table over it. AExtraDataFields go
// into the table's data fields; ASidePart, when given, is stored as the side part.
TParts PivotPackage(const std::string& AExtraDataFields = {}, const std::string& ASidePart = {}) {
  // Three header texts and a single record fill A1:C2, the range the pivot cache names. The number
  // in C2 is also what the bad-input test reads to see that ordinary cells still load.
  const std::string data =
      std::string(WorksheetOpen) +
      "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Region</t></is></c>"
      "<c r=\"B1\" t=\"inlineStr\"><is><t>Month</t></is></c><c r=\"C1\" t=\"inlineStr\"><is><t>Sales</t>"
      "</is></c></row><row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>North</t></is></c>"
      "<c r=\"B2\" t=\"inlineStr\"><is><t>Jan</t></is></c><c r=\"C2\"><v>5</v></c></row></sheetData>"
      "</worksheet>";
  const std::string report = std::string(WorksheetOpen) + "<sheetData/></worksheet>";
  // Two cache entries share one relationship. The one with id -1 is no usable cache: the first
  // test expects a single cache, id 7, and no message about the other.
  TParts parts =
      Book({{"Data", data}, {"Report", report}}, {}, Styles,
           "<pivotCaches><pivotCache cacheId=\"7\" r:id=\"rIdPc\"/><pivotCache cacheId=\"-1\" r:id=\"rIdPc\"/>"
           "</pivotCaches>");
  // The workbook's relationships need an entry with the id rIdPc, or the pivotCaches element above
  // would point at nothing. It has to go in before the closing tag for the part to stay
  // well-formed.
  for (auto& [name, content] : parts)
    if (name == "xl/_rels/workbook.xml.rels")
      content.insert(content.find("</Relationships>"),
                     "<Relationship Id=\"rIdPc\" Type=\"" + RelNs +
                         "pivotCacheDefinition\" Target=\"pivotCache/pivotCacheDefinition1.xml\"/>");
  // The definition has no shared items and no records part, so the reader must manage with the
  // field names and formats alone. Region gives format number 0 and Month gives none; both must
  // read as an empty format.
  parts.push_back(
      {"xl/pivotCache/pivotCacheDefinition1.xml",
       "<pivotCacheDefinition xmlns=\"" + MainNs +
           "\"><cacheSource type=\"worksheet\"><worksheetSource ref=\"A1:C2\" sheet=\"Data\"/></cacheSource>"
           "<cacheFields count=\"3\"><cacheField name=\"Region\" numFmtId=\"0\"/><cacheField name=\"Month\"/>"
           "<cacheField name=\"Sales\" numFmtId=\"164\"/></cacheFields></pivotCacheDefinition>"});
  // Report is the second sheet, so its relationships belong to sheet2.xml. The target is relative
  // to xl/worksheets, hence the step up before pivotTables.
  parts.push_back(
      {"xl/worksheets/_rels/sheet2.xml.rels",
       Rels("<Relationship Id=\"rId1\" Type=\"" + RelNs + "pivotTable\" Target=\"../pivotTables/pivotTable1.xml\"/>")});
  // Several attributes differ from their defaults so that ignoring one shows in the dump: outline
  // is off and column grand totals are off. The row field with x of -2 stands for the values, not
  // for a cache field, and gives no field line of its own.
  parts.push_back({"xl/pivotTables/pivotTable1.xml",
                   "<pivotTableDefinition xmlns=\"" + MainNs +
                       "\" name=\"SalesPivot\" cacheId=\"7\" outline=\"0\" colGrandTotals=\"0\">"
                       "<location ref=\"B3:E9\" firstHeaderRow=\"1\" firstDataRow=\"2\" firstDataCol=\"1\"/>"
                       "<rowFields count=\"2\"><field x=\"0\"/><field x=\"-2\"/></rowFields>"
                       "<colFields count=\"1\"><field x=\"1\"/></colFields>"
                       "<dataFields><dataField name=\"Average of Sales\" fld=\"2\" subtotal=\"average\"/>" +
                       AExtraDataFields +
                       "</dataFields><pivotTableStyleInfo name=\"PivotStyleLight16\"/></pivotTableDefinition>"});
  // The side part is added by name alone, with no relationship pointing to it, and the reader has
  // to find it that way.
  if (!ASidePart.empty()) parts.push_back({std::string(QuadrivonPivotsPartName), ASidePart});
  return parts;
}

// Every field the side part carries, of caches and tables.
std::string DumpPivots(const TWorkbook& ABook) {
  // Enumerations are printed as their ordinals, so giving an enumerator a new number changes the
  // expected texts below.
  std::ostringstream s;
  for (int32_t i = 0; i < ABook.PivotCaches().Count(); ++i) {
    const TPivotCache& c = *ABook.PivotCaches().GetItem(i);
    // An empty connection id still leaves the blank before it, and each field name brings its own.
    // That is why the expected texts have two blanks between A1:C2 and the first f: entry.
    s << "cache " << c.Id() << ' ' << int(c.SourceKind()) << ' ' << Utf16ToUtf8(c.SourceSheet()) << ' '
      << Utf16ToUtf8(c.SourceRange().ToA1()) << ' ' << Utf16ToUtf8(c.ConnectionId());
    for (const auto& n : c.FieldNames()) s << " f:" << Utf16ToUtf8(n);
    for (const auto& n : c.FieldNumberFormats()) s << " n:" << Utf16ToUtf8(n);
    s << '\n';
  }
  for (const auto& sheet : ABook.Sheets())
    for (int32_t i = 0; i < sheet->PivotTables().Count(); ++i) {
      // Flags print as 1 or 0 right after what precedes them. So totals10 means row totals on and
      // column totals off, and bodyB3:E91 is the range B3:E9 followed by a set HasLastOutput.
      const TPivotTable& p = *sheet->PivotTables().GetItem(i);
      s << Utf16ToUtf8(sheet->Name()) << ": " << Utf16ToUtf8(p.Name()) << " cache" << p.CacheId() << ' '
        << Utf16ToUtf8(p.Dest().ToA1()) << " layout" << int(p.LayoutForm()) << " totals" << p.RowGrandTotals()
        << p.ColGrandTotals() << ' ' << Utf16ToUtf8(p.StyleName()) << " headers" << p.HeaderRowCount() << " body"
        << Utf16ToUtf8(p.LastBody().ToA1()) << p.HasLastOutput() << '\n';
      for (const TPivotFieldRef& f : p.Fields())
        s << "  field " << f.CacheFieldIndex << " role" << int(f.Role) << " agg" << int(f.Agg) << " show"
          << int(f.ShowAs) << " [" << Utf16ToUtf8(f.CustomName) << "] [" << Utf16ToUtf8(f.NumberFormat) << "]\n";
    }
  return s.str();
}

}  // namespace

TEST(XlsxPivotParts, ReadsTheStandardPivotParts) {
  TWorkbook book;
  std::vector<std::string> messages;
  TXlsxReader::LoadFromBytes(book, MakeZip(PivotPackage()), {}, &messages);
  EXPECT_TRUE(messages.empty());
  // Roles 2, 3 and 4 come from the row, column and data fields of the table, and the subtotal
  // "average" becomes aggregate 3. The data field has no number format of its own, so #,##0.00
  // reaches it from the cache field Sales.
  EXPECT_EQ(DumpPivots(book),
            "cache 7 0 Data A1:C2  f:Region f:Month f:Sales n: n: n:#,##0.00\n"
            "Report: SalesPivot cache7 B3 layout2 totals10 PivotStyleLight16 headers2 bodyB3:E91\n"
            "  field 0 role2 agg0 show0 [] []\n"
            "  field 1 role3 agg0 show0 [] []\n"
            "  field 2 role4 agg3 show0 [Average of Sales] [#,##0.00]\n");
}

TEST(XlsxPivotParts, SaveAndLoadGiveTheSamePivots) {
  TWorkbook first;
  TXlsxReader::LoadFromBytes(first, MakeZip(PivotPackage()));
  first.GetSheet(1)->PivotTables().GetItem(0)->SetSortAscending(true);
  const std::vector<uint8_t> saved = SavedXlsx(first);
  TXlsxArchive archive(saved);
  EXPECT_TRUE(archive.HasPart(QuadrivonPivotsPartName));
  TWorkbook second;
  std::vector<std::string> messages;
  // The system's own output must load without any message, so a complaint about a part it wrote
  // itself fails here too.
  TXlsxReader::LoadFromBytes(second, saved, {}, &messages);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(DumpPivots(second), DumpPivots(first));
  // A workbook without pivots writes no side part.
  TWorkbook plain;
  TXlsxArchive none(SavedXlsx(plain));
  EXPECT_FALSE(none.HasPart(QuadrivonPivotsPartName));
}

// Other programs see only the standard parts: they alone must give the pivot back.
TEST(XlsxPivotParts, StandardPartsAreWrittenForOtherPrograms) {
  TWorkbook first;
  TXlsxReader::LoadFromBytes(first, MakeZip(PivotPackage()));
  const std::vector<uint8_t> saved = SavedXlsx(first);
  TXlsxArchive archive(saved);
  // Parts are searched as plain text. The expectations below therefore depend on the writer's
  // attribute order and spacing, not just on equivalent XML.
  auto text = [&](const char* AName) {
    const std::vector<uint8_t> bytes = archive.ReadPart(AName);
    return std::string(bytes.begin(), bytes.end());
  };
  // The cache keeps its id 7, since the table refers to it, while the relationship id is made
  // anew: the loaded package called it rIdPc.
  EXPECT_NE(text("xl/workbook.xml").find("<pivotCaches><pivotCache cacheId=\"7\" r:id=\"rIdPivotCache1\"/>"),
            std::string::npos);
  EXPECT_NE(text("xl/_rels/workbook.xml.rels").find("pivotCache/pivotCacheDefinition1.xml"), std::string::npos);
  EXPECT_NE(text("xl/worksheets/_rels/sheet2.xml.rels").find("../pivotTables/pivotTable1.xml"), std::string::npos);
  // The loaded package had no records part, so the writer has to build one from the source cells
  // and declare its type.
  EXPECT_NE(text("[Content_Types].xml").find("pivotCacheRecords+xml"), std::string::npos);
  const std::string definition = text("xl/pivotCache/pivotCacheDefinition1.xml");
  EXPECT_NE(definition.find("<worksheetSource ref=\"A1:C2\" sheet=\"Data\"/>"), std::string::npos);
  // Axis fields list their items; the records point into them.
  EXPECT_NE(definition.find("<cacheField name=\"Region\" numFmtId=\"0\"><sharedItems count=\"1\"><s v=\"North\"/>"),
            std::string::npos);
  // Region and Month are axis fields, so the record holds item indexes: North and Jan are each
  // item 0 of their field. Sales is no axis field, and its 5 is written as a number in place.
  EXPECT_NE(text("xl/pivotCache/pivotCacheRecords1.xml").find("<r><x v=\"0\"/><x v=\"0\"/><n v=\"5\"/></r>"),
            std::string::npos);
  const std::string table = text("xl/pivotTables/pivotTable1.xml");
  EXPECT_NE(table.find("subtotal=\"average\""), std::string::npos);
  EXPECT_NE(table.find("<pivotField axis=\"axisRow\""), std::string::npos);

  // Without the side part the standard parts give the same definitions.
  TParts parts;
  // The saved package is rebuilt from a fixed list that leaves the side part out. Names the writer
  // did not produce are skipped, as ReadPart is called just for parts that exist.
  for (const char* name :
       {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/styles.xml",
        "xl/sharedStrings.xml", "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml",
        "xl/worksheets/_rels/sheet2.xml.rels", "xl/pivotCache/pivotCacheDefinition1.xml",
        "xl/pivotCache/_rels/pivotCacheDefinition1.xml.rels", "xl/pivotCache/pivotCacheRecords1.xml",
        "xl/pivotTables/pivotTable1.xml", "xl/pivotTables/_rels/pivotTable1.xml.rels"})
    if (archive.HasPart(name)) parts.push_back({name, text(name)});
  TWorkbook second;
  std::vector<std::string> messages;
  TXlsxReader::LoadFromBytes(second, MakeZip(parts), {}, &messages);
  EXPECT_TRUE(messages.empty());
  // Structure, names and aggregates match the first test's dump. The number formats are empty
  // here, whereas the round trip with the side part keeps them.
  EXPECT_EQ(DumpPivots(second),
            "cache 7 0 Data A1:C2  f:Region f:Month f:Sales n: n: n:\n"
            "Report: SalesPivot cache7 B3 layout2 totals10 PivotStyleLight16 headers2 bodyB3:E91\n"
            "  field 0 role2 agg0 show0 [] []\n"
            "  field 1 role3 agg0 show0 [] []\n"
            "  field 2 role4 agg3 show0 [Average of Sales] []\n");
}

TEST(XlsxPivotParts, BrokenPivotInputCostsOnlyItself) {
  struct TCase {
    const char* Name;
    // Goes inside the table's dataFields, after the good Sales entry, so that one has to survive
    // its bad neighbours.
    std::string ExtraDataFields;
    std::string SidePart;
    std::string Expected;  // a line the dump must hold
    // Whether loading has to report something. Ordinals out of range are replaced without a
    // message; the other cases must give one.
    bool Message;
  };
  // Unreadable side parts leave the standard cache 7 in force. Role 42 and aggregates -1 and 200
  // all become 0, while the valid role 2 stays, and the sheet name "report" finds Report. In the
  // wrong-kind case the expected text runs from cache 5 straight into pivot R, so neither the bare
  // string nor Q with its impossible address comes before it; R, which names no cache, gets 1.
  // Cache field 9 does not exist, as the cache has fields 0 to 2, and an unknown subtotal reads as
  // aggregate 0.
  const TCase cases[] = {
      {"side part that is not JSON", "", "{\"caches\": [", "cache 7 0 Data", true},
      {"side part that is an array", "", "[1,2]", "cache 7 0 Data", true},
      {"ordinals out of range", "",
       "{\"caches\":[{\"id\":3,\"sourceKind\":99}],\"sheets\":[{\"sheet\":\"report\",\"pivots\":[{\"name\":\"P\","
       "\"cacheId\":3,\"dest\":\"C4\",\"fields\":[{\"field\":1,\"role\":42,\"agg\":-1},{\"field\":0,\"role\":2,"
       "\"agg\":200}],\"layout\":7}]}]}",
       "  field 1 role0 agg0 show0 [] []\n  field 0 role2 agg0", false},
      {"entries of the wrong kind", "",
       "{\"caches\":[null,{\"id\":\"x\"},{\"id\":2147483647},{\"id\":5}],\"sheets\":[{\"sheet\":\"Nowhere\"},3,"
       "{\"sheet\":\"Report\",\"pivots\":[\"P\",{\"name\":\"Q\",\"dest\":\"ZZZZ0\"},{\"name\":\"R\",\"dest\":\"A1\"}]}]"
       "}",
       "cache 5 0  A1 \nReport: R cache1 A1", true},
      {"fields the cache does not have", "<dataField fld=\"9\"/><dataField fld=\"1\" subtotal=\"nonsense\"/>", "",
       "  field 1 role4 agg0", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TWorkbook book;
    std::vector<std::string> messages;
    ASSERT_NO_THROW(
        TXlsxReader::LoadFromBytes(book, MakeZip(PivotPackage(c.ExtraDataFields, c.SidePart)), {}, &messages));
    EXPECT_NE(DumpPivots(book).find(c.Expected), std::string::npos) << DumpPivots(book);
    EXPECT_EQ(!messages.empty(), c.Message);
    // The address takes the column first, so this is C2 of Data.
    EXPECT_EQ(book.GetSheet(0)->GetCell(TCellAddress::Create(3, 2)).Value.Number, 5);
    // Whatever was kept from the bad input must also be a model the writer can handle.
    EXPECT_NO_THROW(SavedXlsx(book));
  }
}

// The look this system draws a pivot's output with stays on screen, but the file gives the pivot
// its style: the output cells are written without the look, so that other programs draw the
// pivot's style alone. A cell of the output formatted otherwise keeps its format.
TEST(XlsxPivotParts, PivotLookIsNotWrittenIntoTheCells) {
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(PivotPackage()));
  TWorksheet& report = *book.GetSheet(1);
  const TColorRef headerFill = TColorRef::FromARGB(PivotHeaderFill);
  // Asks for the resolved format, which is what the screen shows, rather than for the cell's own
  // override.
  auto shown = [&](const char16_t* ACell) {
    return report.ResolveFormat(TCellAddress::FromA1(ACell), &book.StyleSheet()).Fill.ForegroundColor;
  };
  // If the look were not applied on loading, the checks for its absence in the file would prove
  // nothing, so the test stops here.
  ASSERT_EQ(shown(u"B3"), headerFill);
  // Column 5, row 4 is E4, inside the output range B3:E9. Its green fill is a format the user
  // could have set, which the writer must tell apart from the pivot's look.
  TCell mine = report.GetCellAt(5, 4);
  mine.FormatOverride = TCellFormat::Default();
  mine.FormatOverride.Fill = TCellFillInfo::Solid(TColorRef::FromARGB(0xFF00FF00u));
  mine.HasFormatOverride = true;
  report.SetCell(TCellAddress::FromA1(u"E4"), mine);
  const std::vector<uint8_t> saved = SavedXlsx(book);
  // What the model shows is left as it was.
  EXPECT_EQ(shown(u"B3"), headerFill);
  const std::string sheet = SavedPart(saved, "xl/worksheets/sheet2.xml");
  const std::string stylesXml = SavedPart(saved, "xl/styles.xml");
  TQuadrivonStyleSheet styles;
  TQuadrivonTheme theme;
  // The sheet part holds only style indexes, so the saved styles are read on their own to turn an
  // index into a format.
  TXlsxStylesReader(styles, theme)
      .LoadFromBytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(stylesXml.data()), stylesXml.size()));
  // Looks for the style attribute inside the cell's opening tag; a match after the closing bracket
  // belongs to a later cell. The offset 4 skips the blank, the letter, the equals sign and the
  // quote, so s="12" gives 12. A cell without the attribute has style 0.
  auto written = [&](const std::string& ACell) {
    const std::size_t at = sheet.find("<c r=\"" + ACell + "\"");
    EXPECT_NE(at, std::string::npos) << ACell << "\n" << sheet;
    const std::size_t end = sheet.find('>', at);
    const std::size_t s = sheet.find(" s=\"", at);
    return s == std::string::npos || s > end ? styles.GetCellXf(0) : styles.GetCellXf(std::stoi(sheet.substr(s + 4)));
  };
  // Written with a format of their own (the pivot's number formats and the like stay).
  EXPECT_NE(sheet.find("<c r=\"B3\" s=\""), std::string::npos) << sheet;
  // All three cells lie in the output range, and B3 is the one shown with the header fill above.
  for (const char* cell : {"B3", "C3", "B4"}) {
    const TCellFormat f = written(cell);
    EXPECT_EQ(f.Fill.PatternType, 0) << cell;
    EXPECT_EQ(f.Border.Left.Style, blsNone) << cell;
    EXPECT_FALSE(f.Font.Bold) << cell;
  }
  EXPECT_EQ(written("E4").Fill.ForegroundColor, TColorRef::FromARGB(0xFF00FF00u));
}

}  // namespace XlsxPivotPartsTestFile
