// A formula, a style, a page and the package's properties come back from a load and a save in the
// form the file wrote them: a LAMBDA's optional parameters, a dynamic-array formula that stays in
// its cell, the "@" a file wrote itself, automatic colours, alignments without a vertical side,
// custom paper sizes and the document properties a file had or lacked.

#include <gtest/gtest.h>

#include <sstream>

#include "QdvTest.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Native.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "XlsxSavedPackage.hpp"
#include "XlsxTestPackage.hpp"

namespace XlsxFileFormsTestFile {

using namespace Quadrivon;
using namespace XlsxTest;
using QdvTest::U8;

// Cell metadata whose first block marks a dynamic-array formula (cm="1").
const std::string DynamicArrayMetadata =
    "<metadata xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main' "
    "xmlns:xda='http://schemas.microsoft.com/office/spreadsheetml/2017/dynamicarray'>"
    "<metadataTypes count='1'><metadataType name='XLDAPR' minSupportedVersion='120000' copy='1' pasteAll='1' "
    "pasteValues='1' merge='1' splitFirst='1' rowColShift='1' clearFormats='1' clearComments='1' assign='1' "
    "coerce='1' cellMeta='1'/></metadataTypes><futureMetadata name='XLDAPR' count='1'><bk><extLst>"
    "<ext uri='{bdbb8cdc-fa1e-496e-a857-3c3f30c029c3}'><xda:dynamicArrayProperties fDynamic='1' fCollapsed='0'/>"
    "</ext></extLst></bk></futureMetadata><cellMetadata count='1'><bk><rc t='1' v='0'/></bk></cellMetadata>"
    "</metadata>";

TParts WithMetadata(TParts AParts) {
  AParts.push_back({"xl/metadata.xml", DynamicArrayMetadata});
  return AParts;
}

void Load(TWorkbook& ABook, const TParts& AParts) { TXlsxReader::LoadFromBytes(ABook, MakeZip(AParts)); }

void ThroughNative(TWorkbook& ABook, TWorkbook& AAgain) {
  std::stringstream native;
  TQdvIO::SaveToStream(ABook, native);
  TQdvIO::LoadFromStream(AAgain, native);
}

std::string Formula(const TWorkbook& ABook, const char16_t* ACell) {
  return U8(ABook.GetSheet(0)->GetStoredValue(TCellAddress::FromA1(ACell)).Formula.View());
}

std::string Shown(const TWorkbook& ABook, const char16_t* ACell) {
  return U8(ABook.GetSheet(0)->GetEffectiveValue(TCellAddress::FromA1(ACell)).ToDisplayString());
}

std::string SavedSheet(TWorkbook& ABook) { return SavedPart(SavedXlsx(ABook), "xl/worksheets/sheet1.xml"); }

// ---- formulas ----

// "_xlop." marks the parameter a call may leave out; it reads as the brackets it is typed with,
// and a save, from this format or the native one, gives the mark back.
TEST(XlsxFileForms, ALambdasOptionalParameterKeepsItsMark) {
  const std::string lambda = "_xlfn.LAMBDA(_xlpm.a,_xlop.b,IF(_xlfn.ISOMITTED(_xlpm.b),_xlpm.a/2,_xlpm.a*_xlpm.b))";
  TWorkbook book;
  Load(book, WithMetadata(OneSheet("<row r='5'><c r='A5'><v>4</v></c><c r='B5'><v>3</v></c></row><row r='6'>"
                                   "<c r='A6' cm='1'><f t='array' ref='A6'>" +
                                   lambda + "(A5)</f><v>2</v></c><c r='B6' cm='1'><f t='array' ref='B6'>" + lambda +
                                   "(A5,B5)</f><v>12</v></c><c r='C6' t='str'><f>\"_xlop.b\"&amp;A5</f>"
                                   "<v>_xlop.b4</v></c></row>")));
  EXPECT_EQ(Formula(book, u"A6"), "=LAMBDA(a,[b],IF(ISOMITTED(b),a/2,a*b))(A5)");
  EXPECT_EQ(Formula(book, u"C6"), "=\"_xlop.b\"&A5");  // text is no name
  TFormulaEvaluator evaluator(&book);
  evaluator.RecalculateAll();
  EXPECT_EQ(Shown(book, u"A6"), "2");
  EXPECT_EQ(Shown(book, u"B6"), "12");
  // A formula typed here with a parameter in brackets gets the mark too.
  book.GetSheet(0)->SetCellValue(TCellAddress::FromA1(u"D6"),
                                 TCellValue::FromFormula(u"=LAMBDA(x,[y],IF(ISOMITTED(y),x,x+y))(1)"));
  evaluator.RecalculateAll();
  EXPECT_EQ(Shown(book, u"D6"), "1");
  for (const bool native : {false, true}) {
    SCOPED_TRACE(native ? "through the native format" : "as read");
    TWorkbook copy;
    if (native) ThroughNative(book, copy);
    const std::string sheet = SavedSheet(native ? copy : book);
    EXPECT_NE(sheet.find(lambda + "(A5)</f>"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find(lambda + "(A5,B5)</f>"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("<f>&quot;_xlop.b&quot;&amp;A5</f>"), std::string::npos) << sheet;
    EXPECT_NE(sheet.find("_xlfn.LAMBDA(_xlpm.x,_xlop.y,IF(_xlfn.ISOMITTED(_xlpm.y),_xlpm.x,_xlpm.x+_xlpm.y))(1)"),
              std::string::npos)
        << sheet;
    EXPECT_EQ(sheet.find("_xlpm.b,"), std::string::npos) << sheet;
  }
}

// A formula the file held as a dynamic-array one stays one, though it fits its cell and the plain
// form would mean the same; a plain one stays plain. An "@" the file wrote itself (a call of
// SINGLE in a plain formula) stays, where its program would have taken one value anyway.
TEST(XlsxFileForms, FormulasKeepTheFormTheFileWroteThemIn) {
  struct TCase {
    const char* Name;
    std::string Cell;   // B2's element as read
    std::string Shows;  // B2's formula here
    std::string Saved;  // B2's element as saved, to its formula's end
  };
  const TCase cases[] = {
      {"dynamic array in its cell", "<c r='B2' cm='1'><f t='array' ref='B2'>SUM(A1:A3)</f><v>6</v></c>", "=SUM(A1:A3)",
       "<c r=\"B2\" cm=\"1\"><f t=\"array\" ref=\"B2\">SUM(A1:A3)</f>"},
      {"dynamic array with a written @", "<c r='B2' cm='1'><f t='array' ref='B2'>_xlfn.SINGLE(A1:A3)+1</f><v>2</v></c>",
       "=@A1:A3+1", "<c r=\"B2\" cm=\"1\"><f t=\"array\" ref=\"B2\">_xlfn.SINGLE(A1:A3)+1</f>"},
      {"plain", "<c r='B2'><f>SUM(A1:A3)</f><v>6</v></c>", "=SUM(A1:A3)", "<c r=\"B2\"><f>SUM(A1:A3)</f>"},
      {"plain with a written @ that changes nothing", "<c r='B2'><f>N(_xlfn.SINGLE(A1:A3))</f><v>1</v></c>",
       "=N(@A1:A3)", "<c r=\"B2\"><f>N(_xlfn.SINGLE(A1:A3))</f>"},
      {"plain with a written @ the plain form without it would not mean",
       "<c r='B2'><f>LCM(A1,_xlfn.SINGLE(A1:A3))</f><v>1</v></c>", "=LCM(A1,@A1:A3)",
       "<c r=\"B2\"><f>LCM(A1,_xlfn.SINGLE(A1:A3))</f>"},
      {"plain, its @ added on reading", "<c r='B2'><f>N(A1:A3)</f><v>1</v></c>", "=N(@A1:A3)",
       "<c r=\"B2\"><f>N(A1:A3)</f>"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TWorkbook book;
    Load(book, WithMetadata(OneSheet("<row r='1'><c r='A1'><v>1</v></c></row><row r='2'><c r='A2'><v>2</v></c>" +
                                     c.Cell + "</row><row r='3'><c r='A3'><v>3</v></c></row>")));
    EXPECT_EQ(Formula(book, u"B2"), c.Shows);
    // An edit elsewhere, and through the native format: the same.
    book.GetSheet(0)->SetCellValue(TCellAddress::FromA1(u"D1"), TCellValue::FromNumber(9));
    TWorkbook native;
    ThroughNative(book, native);
    for (TWorkbook* copy : {&book, &native}) {
      const std::vector<uint8_t> saved = SavedXlsx(*copy);
      const std::string sheet = SavedPart(saved, "xl/worksheets/sheet1.xml");
      EXPECT_NE(sheet.find(c.Saved), std::string::npos) << sheet;
      const bool dynamic = c.Saved.find("cm=") != std::string::npos;
      EXPECT_EQ(SavedPart(saved, "xl/metadata.xml") != "(missing)", dynamic);
      TWorkbook again;
      TXlsxReader::LoadFromBytes(again, saved);
      const std::string twice = SavedSheet(again);
      EXPECT_NE(twice.find(c.Saved), std::string::npos) << twice;
    }
  }
}

// ---- styles, page, calculation ----

TColorRef FontColor(const TWorkbook& ABook) {
  return ABook.GetSheet(0)->ResolveFormat(TCellAddress::FromA1(u"A1"), &ABook.StyleSheet()).Font.Color;
}

TEST(XlsxFileForms, StylesAndPaperComeBackAsWritten) {
  const std::string styles =
      "<styleSheet xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'><fonts count='2'>"
      "<font><sz val='11'/><color theme='1'/><name val='Calibri'/></font>"
      "<font><b/><sz val='11'/><color auto='1'/><name val='Arial'/></font></fonts>"
      "<fills count='2'><fill><patternFill patternType='none'/></fill><fill><patternFill patternType='gray125'/>"
      "</fill></fills><borders count='1'><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
      "<cellStyleXfs count='1'><xf numFmtId='0' fontId='0' fillId='0' borderId='0'/></cellStyleXfs>"
      "<cellXfs count='3'><xf numFmtId='0' fontId='0' fillId='0' borderId='0' xfId='0'/>"
      "<xf numFmtId='0' fontId='1' fillId='0' borderId='0' xfId='0' applyFont='1'/>"
      "<xf numFmtId='0' fontId='0' fillId='0' borderId='0' xfId='0' applyAlignment='1'>"
      "<alignment horizontal='center'/></xf></cellXfs></styleSheet>";
  const std::string page = "<pageSetup paperWidth='210mm' paperHeight='99.5mm' orientation='landscape'/>";
  TWorkbook book;
  Load(book, OneSheet("<row r='1'><c r='A1' s='1'><v>1</v></c><c r='B1' s='2'><v>2</v></c></row>", {}, styles, page));
  const TWorksheet& sheet = *book.GetSheet(0);
  EXPECT_TRUE(FontColor(book).IsAutomatic());
  EXPECT_NEAR(sheet.PageSetup().GetPaperWidthInches(), 210 / 25.4, 1e-9);
  EXPECT_NEAR(sheet.PageSetup().GetPaperHeightInches(), 99.5 / 25.4, 1e-9);
  book.GetSheet(0)->SetCellValue(TCellAddress::FromA1(u"C1"), TCellValue::FromNumber(3));
  TWorkbook native;
  ThroughNative(book, native);
  for (TWorkbook* copy : {&book, &native}) {
    const std::vector<uint8_t> saved = SavedXlsx(*copy);
    const std::string written = SavedPart(saved, "xl/styles.xml");
    EXPECT_NE(written.find("<b/><sz val=\"11\"/><color auto=\"1\"/><name val=\"Arial\"/>"), std::string::npos)
        << written;
    EXPECT_NE(written.find("<alignment horizontal=\"center\"/>"), std::string::npos) << written;
    EXPECT_EQ(written.find("vertical="), std::string::npos) << written;
    const std::string part = SavedPart(saved, "xl/worksheets/sheet1.xml");
    EXPECT_NE(part.find("<pageSetup paperHeight=\"99.5mm\" paperWidth=\"210mm\" orientation=\"landscape\"/>"),
              std::string::npos)
        << part;
    TWorkbook again;
    TXlsxReader::LoadFromBytes(again, saved);
    EXPECT_TRUE(FontColor(again).IsAutomatic());
    EXPECT_NEAR(again.GetSheet(0)->PageSetup().GetPaperHeightInches(), 99.5 / 25.4, 1e-9);
  }
}

// Sizes in other units, and in twentieths of a point without one; nonsense leaves the paper alone.
TEST(XlsxFileForms, CustomPaperSizesReadInTheirUnits) {
  struct TCase {
    const char* Width;
    double Inches;
  };
  const TWorkbook plain;
  const double standard = TPageSetup().GetPaperWidthInches();
  const TCase cases[] = {{"8.5in", 8.5},     {"21cm", 21 / 2.54}, {"612pt", 8.5},  {"12240", 8.5},
                         {"-3mm", standard}, {"wide", standard},  {"mm", standard}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Width);
    TWorkbook book;
    Load(book, OneSheet("", {}, {}, std::string("<pageSetup paperWidth='") + c.Width + "' paperHeight='11in'/>"));
    EXPECT_NEAR(book.GetSheet(0)->PageSetup().GetPaperWidthInches(), c.Inches, 1e-9);
  }
}

// ---- document properties ----

const std::string CoreProps =
    "<cp:coreProperties xmlns:cp='http://schemas.openxmlformats.org/package/2006/metadata/core-properties' "
    "xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:creator>Ann</dc:creator></cp:coreProperties>";
const std::string AppProps =
    "<Properties xmlns='http://schemas.openxmlformats.org/officeDocument/2006/extended-properties'>"
    "<Application>Microsoft Excel</Application></Properties>";

// A file keeps to the properties parts it had; a title set here brings the core part; a workbook
// made here (a native file among them, which holds no such properties) has both.
TEST(XlsxFileForms, PropertiesPartsAreWrittenWhereTheFileHadThem) {
  struct TCase {
    const char* Name;
    bool Core, App;
  };
  const TCase cases[] = {
      {"neither", false, false}, {"core only", true, false}, {"app only", false, true}, {"both", true, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TParts parts = OneSheet("<row r='1'><c r='A1'><v>1</v></c></row>");
    if (c.Core) parts.push_back({"docProps/core.xml", CoreProps});
    if (c.App) parts.push_back({"docProps/app.xml", AppProps});
    TWorkbook book;
    Load(book, parts);
    {
      const std::vector<uint8_t> saved = SavedXlsx(book);
      const std::string rels = SavedPart(saved, "_rels/.rels"), types = SavedPart(saved, "[Content_Types].xml");
      EXPECT_EQ(SavedPart(saved, "docProps/core.xml") != "(missing)", c.Core);
      EXPECT_EQ(rels.find("docProps/core.xml") != std::string::npos, c.Core) << rels;
      EXPECT_EQ(types.find("/docProps/core.xml") != std::string::npos, c.Core) << types;
      EXPECT_EQ(SavedPart(saved, "docProps/app.xml") != "(missing)", c.App);
      EXPECT_EQ(rels.find("docProps/app.xml") != std::string::npos, c.App) << rels;
      EXPECT_EQ(types.find("/docProps/app.xml") != std::string::npos, c.App) << types;
      // Saved, read again and saved: the same parts.
      TWorkbook again;
      TXlsxReader::LoadFromBytes(again, saved);
      EXPECT_EQ(SavedPart(SavedXlsx(again), "_rels/.rels"), rels);
    }
    book.DocumentProperties().Title = u"Budget";
    EXPECT_NE(SavedPart(SavedXlsx(book), "docProps/core.xml").find("<dc:title>Budget</dc:title>"), std::string::npos);
  }
  TWorkbook fresh;
  const std::vector<uint8_t> saved = SavedXlsx(fresh);
  EXPECT_NE(SavedPart(saved, "docProps/core.xml"), "(missing)");
  EXPECT_NE(SavedPart(saved, "docProps/app.xml"), "(missing)");
}

}  // namespace XlsxFileFormsTestFile
