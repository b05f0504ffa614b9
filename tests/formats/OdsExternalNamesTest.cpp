// Names that refer into other workbooks, saved as ODS: the file the link names goes into the
// reference as OpenFormula spells one ("['file:///d/Book.xlsx'#$Sheet1.$A$1]"), and reading it
// gives the workbook a link to that file again. A name whose link names no file is named in the
// save's message.
#include <gtest/gtest.h>

#include <string>

#include "OdsTestPackage.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;
using namespace OdsTest;
using QdvTest::U8;

namespace OdsExternalNamesTestFile {

TExternalLinkPart LinkTo(const std::string& ATarget) {
  TExternalLinkPart link;
  const std::string xml =
      "<externalLink "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><externalBook/></externalLink>";
  const std::string rels =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/externalLinkPath\" Target=\"" +
      ATarget + "\" TargetMode=\"External\"/></Relationships>";
  link.Xml.assign(xml.begin(), xml.end());
  link.RelsXml.assign(rels.begin(), rels.end());
  return link;
}

std::string TargetOf(const TExternalLinkPart& ALink) {
  const std::string rels(ALink.RelsXml.begin(), ALink.RelsXml.end());
  const size_t at = rels.find("Target=\"");
  return at == std::string::npos ? "" : rels.substr(at + 8, rels.find('"', at + 8) - at - 8);
}

struct TCase {
  const char16_t* Name;
  const char16_t* Formula;
  const char* Written;     // the expression in content.xml
  const char16_t* ReadAs;  // the name's formula read back
};

const TCase Cases[] = {
    {u"Ext", u"=[1]Sheet1!$A$1", "of:=['file:///C:/Data/Sales%20Book.xlsx'#$Sheet1.$A$1]", u"=[1]Sheet1!$A$1"},
    {u"ExtRange", u"='[1]My Sheet'!$A$1:$B$2", "of:=['file:///C:/Data/Sales%20Book.xlsx'#$'My Sheet'.$A$1:.$B$2]",
     u"='[1]My Sheet'!$A$1:$B$2"},
    {u"ExtSum", u"=SUM([2]Data!$A$1:$A$3)*2", "of:=SUM(['../prices.xlsx'#$Data.$A$1:.$A$3])*2",
     u"=SUM([2]Data!$A$1:$A$3)*2"},
};

TEST(OdsExternalNames, NameTheFileAndComeBackAsLinks) {
  TWorkbook book;
  book.ExternalLinks().push_back(LinkTo("file:///C:\\Data\\Sales Book.xlsx"));
  book.ExternalLinks().push_back(LinkTo("../prices.xlsx"));
  for (const TCase& c : Cases) book.SetNamedFormula(c.Name, c.Formula);
  TCell cell = TCell::CreateEmpty();  // a cell's formula names the file the same way
  cell.Value = TCellValue::FromFormula(u"=[2]Data!B3+1");
  book.GetSheet(0)->SetCell(TCellAddress::Create(1, 1), cell);
  const std::string package = SaveOds(book);
  const std::string content = ZipPartOf(package, "content.xml");
  TWorkbook back;
  LoadOds(back, package);
  for (const TCase& c : Cases) {
    SCOPED_TRACE(U8(c.Name));
    EXPECT_NE(content.find("table:expression=\"" + std::string(c.Written) + "\""), std::string::npos) << content;
    std::u16string formula;
    ASSERT_TRUE(back.FindNamedFormula(c.Name, formula));
    EXPECT_EQ(U8(formula), U8(c.ReadAs));
  }
  EXPECT_NE(content.find("table:formula=\"of:=['../prices.xlsx'#$Data.B3]+1\""), std::string::npos);
  ASSERT_EQ(back.ExternalLinks().size(), 2u);
  EXPECT_EQ(TargetOf(back.ExternalLinks()[0]), "file:///C:/Data/Sales%20Book.xlsx");
  EXPECT_EQ(TargetOf(back.ExternalLinks()[1]), "../prices.xlsx");
  const std::string sheets(back.ExternalLinks()[0].Xml.begin(), back.ExternalLinks()[0].Xml.end());
  EXPECT_NE(sheets.find("<sheetName val=\"Sheet1\"/><sheetName val=\"My Sheet\"/>"), std::string::npos) << sheets;
  // Through XLSX the links and names stay as they are.
  TWorkbook xlsx;
  ThroughXlsx(back, xlsx);
  std::u16string formula;
  ASSERT_TRUE(xlsx.FindNamedFormula(u"ExtSum", formula));
  EXPECT_EQ(U8(formula), "=SUM([2]Data!$A$1:$A$3)*2");
  EXPECT_EQ(xlsx.ExternalLinks().size(), 2u);
}

TEST(OdsExternalNames, ANameWhoseLinkNamesNoFileIsReported) {
  TWorkbook book;
  book.ExternalLinks().push_back(LinkTo("book.xlsx"));
  book.SetNamedFormula(u"Known", u"=[1]Sheet1!$A$1");
  book.SetNamedFormula(u"Unknown", u"=[2]Sheet1!$A$1");
  EXPECT_NE(TOdsWriter::LeftOut(book).find("1 name referring to another workbook that names no file"),
            std::string::npos)
      << TOdsWriter::LeftOut(book);
}

// LibreOffice keeps a name of a range in another file as a named range of that address.
TEST(OdsExternalNames, ARangeInAnotherFileReadsAsALink) {
  const std::string content =
      "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"><office:body><office:spreadsheet>"
      "<table:table table:name=\"Sheet1\"><table:table-row><table:table-cell/></table:table-row></table:table>"
      "<table:named-expressions><table:named-range table:name=\"Far\" table:base-cell-address=\"$Sheet1.$A$1\" "
      "table:cell-range-address=\"'file:///home/u/it''s.ods'#$Sheet1.$B$2:.$C$3\"/></table:named-expressions>"
      "</office:spreadsheet></office:body></office:document-content>";
  TWorkbook book;
  LoadOds(book, PackageOf(content));
  std::u16string formula;
  ASSERT_TRUE(book.FindNamedFormula(u"Far", formula));
  EXPECT_EQ(U8(formula), "=[1]Sheet1!$B$2:$C$3");
  ASSERT_EQ(book.ExternalLinks().size(), 1u);
  EXPECT_EQ(TargetOf(book.ExternalLinks()[0]), "file:///home/u/it's.ods");
}

// A name or function of another workbook ("[1]!Rate", "[1]!LUCANET(...)") is written with its
// file as LibreOffice writes it ("'file:///...'#Rate") and reads back as it was, never as an
// intersection; without a file it stays as written and reads back whole as well.
TEST(OdsExternalNames, NamesAndFunctionsOfAnotherWorkbookComeBackWhole) {
  TWorkbook book;
  book.ExternalLinks().push_back(LinkTo("file:///C:\\Data\\Sales Book.xlsx"));
  book.SetNamedFormula(u"Rate2", u"=[1]!Rate*2");
  struct TFormulaCell {
    const char* At;
    const char16_t* Formula;
    const char* Written;
  };
  const TFormulaCell cells[] = {
      {"A1", u"=[1]!LUCANET(\"Ist\")", "of:='file:///C:/Data/Sales%20Book.xlsx'#LUCANET(&quot;Ist&quot;)"},
      {"A2", u"=[1]!Rate+1", "of:='file:///C:/Data/Sales%20Book.xlsx'#Rate+1"},
      {"A3", u"=[2]!Rate", "of:=[2]!Rate"},  // a link the workbook does not have names no file
  };
  for (const TFormulaCell& c : cells) {
    TCell cell = TCell::CreateEmpty();
    cell.Value = TCellValue::FromFormula(c.Formula);
    book.GetSheet(0)->SetCell(TCellAddress::FromA1(QdvTest::U16(c.At)), cell);
  }
  const std::string package = SaveOds(book);
  const std::string content = ZipPartOf(package, "content.xml");
  EXPECT_NE(content.find("table:expression=\"of:='file:///C:/Data/Sales%20Book.xlsx'#Rate*2\""), std::string::npos)
      << content;
  TWorkbook back;
  LoadOds(back, package);
  for (const TFormulaCell& c : cells) {
    SCOPED_TRACE(c.At);
    EXPECT_NE(content.find("table:formula=\"" + std::string(c.Written) + "\""), std::string::npos) << content;
    EXPECT_EQ(U8(back.GetSheet(0)->GetStoredValue(TCellAddress::FromA1(QdvTest::U16(c.At))).Formula.View()),
              U8(c.Formula));
  }
  std::u16string formula;
  ASSERT_TRUE(back.FindNamedFormula(u"Rate2", formula));
  EXPECT_EQ(U8(formula), "=[1]!Rate*2");
  ASSERT_EQ(back.ExternalLinks().size(), 1u);
  EXPECT_EQ(TargetOf(back.ExternalLinks()[0]), "file:///C:/Data/Sales%20Book.xlsx");
}

// As LibreOffice writes such a call, and as it reads its bracketed form: the stored result stays,
// as that of every formula reading another workbook does.
TEST(OdsExternalNames, LibreOfficesFormsReadAsNamesOfTheLinkedFile) {
  const std::string content =
      "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\"><office:body><office:spreadsheet>"
      "<table:table table:name=\"Sheet1\"><table:table-row>"
      "<table:table-cell table:formula=\"of:='file:///d/Plan.xlsx'#LUCANET(&quot;Ist&quot;)\" "
      "office:value-type=\"float\" office:value=\"42\"/>"
      "<table:table-cell table:formula=\"of:=['file:///d/Plan.xlsx'#$$'Rate']*2\" office:value-type=\"float\" "
      "office:value=\"6\"/>"
      "<table:table-cell table:formula=\"of:=[1]!Old\" office:value-type=\"float\" office:value=\"7\"/>"
      "</table:table-row></table:table></office:spreadsheet></office:body></office:document-content>";
  TWorkbook book;
  LoadOds(book, PackageOf(content));
  const TWorksheet& sheet = *book.GetSheet(0);
  EXPECT_EQ(U8(sheet.GetStoredValue(TCellAddress::FromA1(u"A1")).Formula.View()), "=[1]!LUCANET(\"Ist\")");
  EXPECT_EQ(U8(sheet.GetStoredValue(TCellAddress::FromA1(u"B1")).Formula.View()), "=[1]!Rate*2");
  EXPECT_EQ(U8(sheet.GetStoredValue(TCellAddress::FromA1(u"C1")).Formula.View()), "=[1]!Old");
  ASSERT_EQ(book.ExternalLinks().size(), 1u);
  EXPECT_EQ(TargetOf(book.ExternalLinks()[0]), "file:///d/Plan.xlsx");
  TFormulaEvaluator evaluator(&book);
  evaluator.RecalculateAll();
  for (const auto& [at, shown] : {std::pair{u"A1", "42"}, std::pair{u"B1", "6"}, std::pair{u"C1", "7"}})
    EXPECT_EQ(U8(sheet.GetEffectiveValue(TCellAddress::FromA1(at)).ToDisplayString()), shown) << U8(at);
}

}  // namespace OdsExternalNamesTestFile
