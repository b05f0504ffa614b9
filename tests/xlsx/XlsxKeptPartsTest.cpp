// What a load and a save must not lose: comments, conditional formats with their differential
// formats, sheet and workbook protection, names with their scope, case and visibility, links to
// other workbooks; and the reader's handling of broken or unusual packages.

#include <gtest/gtest.h>

#include <sstream>

#include "QdvTest.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Native.hpp"
#include "Quadrivon.IO.Package.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "WorkbookDump.hpp"
#include "XlsxEditedFixtures.hpp"
#include "XlsxTestPackage.hpp"

using namespace Quadrivon;
using namespace XlsxTest;
using QdvTest::U8;

namespace {

// Two differential formats that the rules in `sheet1` pick by zero-based `dxfId`. Index 0 sets
// bold, a font colour and a fill; index 1 switches italic off explicitly, which is not the same as
// leaving it unset. A `dxfId` of 2 or more points outside this table.
const std::string Styles = std::string("<styleSheet xmlns=\"") + MainNs +
                           "\"><fonts><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
                           "<cellXfs><xf fontId=\"0\"/></cellXfs><dxfs count=\"2\">"
                           "<dxf><font><b/><color rgb=\"FF9C0006\"/></font>"
                           "<fill><patternFill><bgColor rgb=\"FFFFC7CE\"/></patternFill></fill></dxf>"
                           "<dxf><font><i val=\"0\"/></font></dxf></dxfs></styleSheet>";

// Three sheet entries, the middle one without a relationship id.
TParts KeptPartsPackage() {
  // File order and priority order differ on purpose: the rules stand as 2, 1, 4, 5, 3, 6, so a
  // reader that merely kept file order would fail the checks. Priority 5 has no type, and `dxfId`
  // 7 has no entry in `Styles`. The quote inside the searched text is escaped as `&quot;` in the
  // attribute but doubled in the formula.
  const std::string sheet1 =
      std::string(WorksheetOpen) +
      "<sheetData><row r='1'><c r='A1'><v>7</v></c></row></sheetData>"
      "<sheetProtection password=\"CC1A\" sheet=\"1\" formatCells=\"0\" objects=\"1\"/>"
      "<conditionalFormatting sqref=\"A1:A10 C1\">"
      "<cfRule type=\"cellIs\" dxfId=\"0\" priority=\"2\" operator=\"greaterThan\"><formula>5</formula></cfRule>"
      "<cfRule type=\"containsText\" dxfId=\"7\" priority=\"1\" operator=\"containsText\" text=\"a&quot;b\">"
      "<formula>NOT(ISERROR(SEARCH(\"a\"\"b\",A1)))</formula></cfRule>"
      "<cfRule type=\"colorScale\" priority=\"4\"><colorScale><cfvo type=\"min\"/><cfvo type=\"max\"/>"
      "<color rgb=\"FFFF0000\"/><color rgb=\"FF00FF00\"/></colorScale></cfRule>"
      "<cfRule priority=\"5\"><formula>1</formula></cfRule>"
      "<cfRule type=\"cellIs\" dxfId=\"1\" priority=\"3\" operator=\"equal\"><formula>\"x\"\"y\"</formula></cfRule>"
      "<cfRule type=\"expression\" dxfId=\"0\" priority=\"6\" "
      "stopIfTrue=\"1\"><formula>_xlfn.XOR(A1,B1)</formula></cfRule>"
      "</conditionalFormatting></worksheet>";
  // `localSheetId` counts the sheet entries of the workbook part, including the one inserted
  // below: 0 is First, 1 is NoPart, 2 is Third. So `OnThird` must land on the second loaded sheet,
  // and `Gone` belongs to an entry that yields no sheet. `Rate` exists both globally and locally
  // to First.
  TParts parts =
      Book({{"First", sheet1}, {"Third", std::string(WorksheetOpen) + "<sheetData/></worksheet>"}}, {}, Styles,
           "<externalReferences><externalReference r:id=\"rIdX\"/></externalReferences>"
           "<definedNames><definedName name=\"Rate\">1</definedName>"
           "<definedName name=\"Rate\" localSheetId=\"0\">2</definedName>"
           "<definedName name=\"Secret\" hidden=\"1\">First!$A$1</definedName>"
           "<definedName name=\"OnThird\" localSheetId=\"2\">Third!$B$2</definedName>"
           "<definedName name=\"Gone\" localSheetId=\"1\">3</definedName></definedNames>");
  for (auto& [name, content] : parts) {
    if (name == "xl/workbook.xml") {
      // A replace of length 0 is an insertion. If `Book` stopped writing exactly this text, `find`
      // would give `npos` and `replace` would throw `std::out_of_range`, so the fixture cannot
      // silently lose its extra entry.
      content.replace(content.find("<sheet name=\"Third\""), 0, "<sheet name=\"NoPart\" sheetId=\"9\" r:id=\"\"/>");
      content.replace(content.find("<sheets>"), 0,
                      "<workbookProtection workbookPassword=\"CAFE\" lockStructure=\"1\"/>");
    }
    // Gives the `rIdX` reference a relationship whose target part is never added to the package.
    if (name == "xl/_rels/workbook.xml.rels")
      content.replace(content.find("</Relationships>"), 0,
                      Rel("rIdX", "externalLink", "externalLinks/externalLink1.xml"));
  }
  // The target is relative to the folder of the sheet part, so `../comments1.xml` resolves to
  // `xl/comments1.xml`.
  parts.push_back({"xl/worksheets/_rels/sheet1.xml.rels", Rels(Rel("rId5", "comments", "../comments1.xml"))});
  // Each comment covers one case: an escaped carriage return before a line feed, text split into
  // runs with a phonetic part to skip, an author index beyond the two authors, and a cell in
  // column XFE, number 16385, one past the last column XFD.
  parts.push_back(
      {"xl/comments1.xml", std::string("<comments xmlns=\"") + MainNs +
                               "\"><authors><author>Ann</author><author>Bob</author></authors><commentList>"
                               "<comment ref=\"A1\" authorId=\"0\"><text><t>Hi_x000D_&#10;there</t></text></comment>"
                               "<comment ref=\"B2\" authorId=\"1\"><text><r><rPr><b/></rPr><t>Bob:</t></r>"
                               "<r><t xml:space=\"preserve\"> plain</t></r><rPh><t>ignored</t></rPh></text></comment>"
                               "<comment ref=\"C3\" authorId=\"9\"><text><t>nobody</t></text></comment>"
                               "<comment ref=\"XFE1\" authorId=\"0\"><text><t>outside</t></text></comment>"
                               "</commentList></comments>"});
  return parts;
}

// Returns the whole package as raw bytes in a string; it may contain zero bytes, so use its size
// and never treat it as a C string.
std::string Save(TWorkbook& ABook) {
  std::ostringstream out(std::ios::binary);
  TXlsxWriter::SaveToStream(ABook, out);
  return out.str();
}

// Copies by iterator range, so zero bytes inside a saved package survive.
std::vector<uint8_t> Bytes(const std::string& AText) { return {AText.begin(), AText.end()}; }

}  // namespace

TEST(XlsxKeptParts, ReadsCommentsRulesProtectionNamesAndLinks) {
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(KeptPartsPackage()));
  ASSERT_EQ(book.SheetCount(), 2);  // the entry without a relationship id is left out
  EXPECT_EQ(U8(book.GetSheet(1)->Name()), "Third");
  const TWorksheet& first = *book.GetSheet(0);

  TCellComment c;
  ASSERT_TRUE(first.Comments().TryGet(1, 1, c));
  EXPECT_EQ(U8(c.Author), "Ann");
  EXPECT_EQ(U8(c.Text), "Hi\nthere");
  ASSERT_TRUE(first.Comments().TryGet(2, 2, c));
  EXPECT_EQ(U8(c.Author), "Bob");
  EXPECT_EQ(U8(c.Text), "Bob: plain");
  // `c` still holds Bob's comment here, so the empty author also shows that `TryGet` overwrites
  // the old value. An unknown author index costs the author, not the comment.
  ASSERT_TRUE(first.Comments().TryGet(3, 3, c));
  EXPECT_EQ(U8(c.Author), "");
  // The file has four comments; the one at XFE1 lies outside the sheet and is dropped.
  EXPECT_EQ(first.Comments().Count(), 3);

  EXPECT_TRUE(first.Protected());
  // The `sheet` attribute is reported by `Protected()` and is not repeated among the options;
  // `lockStructure` is treated the same way for the workbook below.
  EXPECT_EQ(first.ProtectionOptions(),
            (TProtectionOptions{{u"password", u"CC1A"}, {u"formatCells", u"0"}, {u"objects", u"1"}}));
  EXPECT_TRUE(book.StructureProtected());
  EXPECT_EQ(book.ProtectionOptions(), (TProtectionOptions{{u"workbookPassword", u"CAFE"}}));

  // In priority order; the rule without a type is dropped.
  const TConditionalFormatList& rules = first.ConditionalFormats();
  ASSERT_EQ(rules.Count(), 5);
  // The remaining priorities 1, 2, 3, 4 and 6 become indexes 0 to 4.
  const TConditionalFormatRule text = rules.GetRule(0), greater = rules.GetRule(1), equal = rules.GetRule(2),
                               scale = rules.GetRule(3), expression = rules.GetRule(4);
  EXPECT_EQ(text.Operator_, cfoContainsText);
  // `Formula1` is the bare text searched for, not the `NOT(ISERROR(SEARCH(...)))` formula stored
  // beside it.
  EXPECT_EQ(U8(text.Formula1), "a\"b");
  EXPECT_FALSE(text.HasFill || text.HasBold);  // its dxf index is outside the table
  // `sqref` holds two ranges separated by a space, A1:A10 and C1.
  EXPECT_EQ(text.Ranges.size(), 2u);
  EXPECT_EQ(greater.Operator_, cfoGreaterThan);
  EXPECT_EQ(U8(greater.Formula1), "5");
  EXPECT_TRUE(greater.HasFill && greater.HasBold && greater.Bold && greater.HasFontColor);
  EXPECT_EQ(greater.Fill, TCellFillInfo::Solid(TColorRef::FromARGB(0xFFFFC7CE)));
  EXPECT_EQ(greater.FontColor, TColorRef::FromARGB(0xFF9C0006));
  EXPECT_EQ(equal.Operator_, cfoEqual);
  // A formula that is only a string literal is stored as its text: the outer quotes go and the
  // doubled quote becomes one, so `"x""y"` reads as `x"y`.
  EXPECT_EQ(U8(equal.Formula1), "x\"y");
  // `HasItalic` says that the format decides about italic, `Italic` says how. The pair true and
  // false is what keeps `val="0"` apart from no setting.
  EXPECT_TRUE(equal.HasItalic && !equal.Italic);
  // Rule types without an operator of their own keep their type name in `OtherType`, and the
  // colour scale keeps its inner XML in `OtherContent`.
  EXPECT_EQ(U8(scale.OtherType), "colorScale");
  EXPECT_NE(U8(scale.OtherContent).find("<cfvo type=\"min\"/>"), std::string::npos);
  EXPECT_EQ(U8(expression.OtherType), "expression");
  EXPECT_TRUE(expression.StopIfTrue);

  // A local and a global name of the same text; the name on the left-out sheet goes with it.
  std::u16string formula;
  ASSERT_TRUE(book.FindNamedFormula(u"rate", formula));
  EXPECT_EQ(U8(formula), "=1");
  // Sheet indexes are zero-based. First finds its own `Rate`, 2; the second sheet has none and
  // falls back to the global one, 1.
  ASSERT_TRUE(book.FindNamedFormulaFor(u"RATE", 0, formula));
  EXPECT_EQ(U8(formula), "=2");
  ASSERT_TRUE(book.FindNamedFormulaFor(u"Rate", 1, formula));
  EXPECT_EQ(U8(formula), "=1");
  EXPECT_EQ(U8(book.NameSpelling(u"RATE")), "Rate");
  EXPECT_TRUE(book.IsNameHidden(u"secret"));
  // The file's index 2 has become sheet 1, since the entry before Third was left out.
  EXPECT_EQ(book.GetSheet(1)->LocalNames().count(u"ONTHIRD"), 1u);
  EXPECT_FALSE(book.FindNamedFormulaFor(u"Gone", 0, formula) || book.FindNamedFormulaFor(u"Gone", 1, formula));

  // The link's part is missing: it keeps its place, empty.
  ASSERT_EQ(book.ExternalLinks().size(), 1u);
  EXPECT_TRUE(book.ExternalLinks()[0].Xml.empty());
}

TEST(XlsxKeptParts, SaveAndLoadGiveTheSameWorkbook) {
  TWorkbook book, loaded;
  TXlsxReader::LoadFromBytes(book, MakeZip(KeptPartsPackage()));
  // The second sheet came from the file with no cells, comments or rules, so what is added here is
  // tested apart from what the reader brought in.
  TWorksheet& sheet = *book.GetSheet(1);
  // Leading spaces, markup characters, quotes, a line break and a non-ASCII author each need
  // correct escaping or encoding to come back unchanged.
  sheet.Comments().SetComment(4, 9, u"Zoë", u"  spaced <&> \"quoted\"\nnext line");
  TConditionalFormatRule rule;
  rule.Ranges = {TCellRange::FromA1(u"B2:C4")};
  // One rule object serves all passes, so every field that depends on the operator is set again
  // each time; otherwise the second formula and the fill of `cfoBetween` would leak into the later
  // rules.
  for (TCfOperator op : {cfoBetween, cfoNotEqual, cfoLessEqual, cfoBeginsWith, cfoEndsWith, cfoNotContainsText}) {
    rule.Operator_ = op;
    rule.Formula1 = op == cfoLessEqual ? u"=$A$1*2" : u"te\"xt";
    rule.Formula2 = op == cfoBetween ? u"9" : u"";
    rule.HasFill = op == cfoBetween;
    rule.Fill = rule.HasFill ? TCellFillInfo::Solid(TColorRef::FromTheme(4, -0.25)) : TCellFillInfo::None();
    sheet.ConditionalFormats().AddRule(rule);
  }
  book.SetNamedFormula(u"lowerCase", u"=Third!$A$1");
  // Together with the loaded names there are now three entries called `Rate`: one global and one
  // on each sheet.
  book.SetLocalName(1, u"Rate", u"=3", true);
  // The link was loaded empty because its part is absent; giving it content lets the save write a
  // link part, which is checked below.
  book.ExternalLinks()[0].Xml = Bytes(std::string("<externalLink xmlns=\"") + MainNs + "\"/>");
  const std::string saved = Save(book);
  TXlsxReader::LoadFromBytes(loaded, Bytes(saved));
  EXPECT_EQ(QdvTest::DumpWorkbook(book), QdvTest::DumpWorkbook(loaded));
  // The spelling of each global name is compared by key, so a name such as `lowerCase` must come
  // back with its own letter case.
  for (const auto& [key, formula] : book.NamedFormulas())
    EXPECT_EQ(U8(loaded.NameSpelling(key)), U8(book.NameSpelling(key)));

  // Other programs need the legacy drawing to show the notes, and the file's "[n]" counts the links.
  TXlsxArchive archive(Bytes(saved));
  EXPECT_TRUE(archive.HasPart("xl/drawings/vmlDrawing1.vml"));
  EXPECT_TRUE(archive.HasPart("xl/externalLinks/externalLink1.xml"));
  const std::vector<uint8_t> sheetXml = archive.ReadPart("xl/worksheets/sheet1.xml");
  EXPECT_NE(std::string(sheetXml.begin(), sheetXml.end()).find("<legacyDrawing r:id="), std::string::npos);
}

TEST(XlsxKeptParts, LinkedWorkbookReferencesKeepTheirIndex) {
  TWorkbook book, loaded;
  TXlsxReader::LoadFromBytes(
      book, MakeZip(OneSheet("<row r='1'><c r='A1'><f>[1]Uses!$A$1+'[2]My Sheet'!B2</f><v>5</v></c></row>")));
  const TCell cell = book.GetSheet(0)->GetCellAt(1, 1);
  EXPECT_EQ(U8(cell.Value.Formula), "=[1]Uses!$A$1+'[2]My Sheet'!B2");
  TXlsxReader::LoadFromBytes(loaded, Bytes(Save(book)));
  EXPECT_EQ(U8(loaded.GetSheet(0)->GetCellAt(1, 1).Value.Formula), "=[1]Uses!$A$1+'[2]My Sheet'!B2");
  // Linked workbooks are not opened: a recalculation keeps the saved result.
  TFormulaEvaluator evaluator(&loaded);
  evaluator.RecalculateAll();
  const TCell recalculated = loaded.GetSheet(0)->GetCellAt(1, 1);
  ASSERT_TRUE(recalculated.HasCachedValue);
  EXPECT_EQ(recalculated.CachedValue, TCellValue::FromNumber(5));
  // The cell's text changed, saved results and all: a formula of this workbook is computed, one
  // reading a linked workbook again keeps its result, each time and after a full recalculation.
  TWorksheet& sheet = *loaded.GetSheet(0);
  // `Saved` is the result stored with the formula, `Expected` the one after the change is
  // notified. For `=2+3` they are 9 and 5, so a stale result shows. An `Expected` of 0 marks the
  // step whose result is text.
  struct TStep {
    const char16_t* Formula;
    double Saved, Expected;
  } steps[] = {{u"=2+3*[1]Uses!$A$1", 7, 7},
               {u"=2+3", 9, 5},
               {u"=[2]X!A1", 8, 8},
               {u"=2+4", 8, 6},
               // By the file's name or path: read as this sheet's A1, each would be a circle.
               {u"='[other.xlsx]Sheet1'!A1", 30, 30},
               {u"=[other.xlsx]Sheet1!A1+1", 31, 31},
               {u"='file:///dir/[book.xlsx]Sheet1'!A1", 32, 32},
               {u"=SUM('C:\\dir\\[It''s.xlsx]My Sheet'!A1:B2)", 33, 33},
               {u"=[1]!Rate*2", 34, 34},
               // Brackets that name no other workbook.
               {u"=\"[x]Sheet1!A1\"&\"\"", 35, 0},
               {u"=2+5", 35, 7}};
  // All steps reuse cell A1, so each one starts from the state the previous formula left in the
  // evaluator. Formulas with and without links are mixed to catch a treatment that sticks to the
  // cell.
  for (const TStep& step : steps) {
    TCell edited;
    edited.Value = TCellValue::FromFormula(step.Formula);
    edited.SetCachedResult(TCellValue::FromNumber(step.Saved));
    sheet.SetCell(TCellAddress::Create(1, 1), edited);
    // Must follow `SetCell`: the notification passes only the position, not the new content.
    evaluator.NotifyCellChanged(0, 1, 1);
    // The brackets here are inside a string literal, so the formula is computed and gives text,
    // replacing the saved 35. `continue` skips the numeric checks and the full recalculation.
    if (step.Expected == 0) {
      EXPECT_EQ(sheet.GetCellAt(1, 1).CachedValue, TCellValue::FromText(u"[x]Sheet1!A1")) << U8(step.Formula);
      continue;
    }
    EXPECT_EQ(sheet.GetCellAt(1, 1).CachedValue, TCellValue::FromNumber(step.Expected)) << U8(step.Formula);
    evaluator.RecalculateAll();
    EXPECT_EQ(sheet.GetCellAt(1, 1).CachedValue, TCellValue::FromNumber(step.Expected)) << U8(step.Formula);
  }
}

TEST(XlsxKeptParts, BrokenPartsCostOnlyThemselves) {
  TParts parts = OneSheet("<row r='1'><c r='A1'><v>1</v></c></row>");
  parts.push_back({"xl/worksheets/_rels/sheet1.xml.rels", Rels(Rel("rId1", "comments", "../comments1.xml"))});
  // The XML stops in the middle of a tag. Loading must still succeed, with no comments and the
  // cell value intact.
  parts.push_back({"xl/comments1.xml", "<comments><commentList><comment ref=\"A1\""});
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(parts));
  EXPECT_EQ(book.GetSheet(0)->Comments().Count(), 0);
  EXPECT_EQ(book.GetSheet(0)->GetCellAt(1, 1).Value.Number, 1);
}

TEST(XlsxKeptParts, EncryptedWorkbookSaysSo) {
  std::string compound("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  // The resize fills the buffer with zeros, which then serve as the high bytes of the name written
  // below.
  compound.resize(1024, '\0');
  const std::u16string name = u"EncryptedPackage";
  // Writes the name as little-endian UTF-16 from offset 600, two bytes per character: 16
  // characters fill bytes 600 to 631. The cast keeps only the low byte, which is enough for ASCII.
  for (std::size_t i = 0; i < name.size(); ++i) compound[600 + 2 * i] = static_cast<char>(name[i]);
  TWorkbook book;
  try {
    TXlsxReader::LoadFromBytes(book, Bytes(compound));
    // `FAIL` records the failure and returns from the test, so a load that wrongly succeeds does
    // not run into the message check below.
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "The workbook is encrypted; open it with its password in the program that made it");
  }
}

// The native format carries the same members (links to other workbooks aside, which only an
// XLSX package holds).
TEST(XlsxKeptParts, NativeFormatKeepsThemToo) {
  TWorkbook book, loaded;
  TXlsxReader::LoadFromBytes(book, MakeZip(KeptPartsPackage()));
  // Has to happen before the save, because the dump of `book` taken afterwards is compared with a
  // workbook loaded without links.
  book.ExternalLinks().clear();
  std::stringstream native;
  TQdvIO::SaveToStream(book, native);
  TQdvIO::LoadFromStream(loaded, native);
  EXPECT_EQ(QdvTest::DumpWorkbook(book), QdvTest::DumpWorkbook(loaded));
  EXPECT_EQ(U8(loaded.NameSpelling(u"SECRET")), "Secret");
}
