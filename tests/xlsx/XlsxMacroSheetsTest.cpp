// Macro sheets of the old macro language stay macro sheets through a load and a save: their part,
// content type and relationship, the names' macro marks; their cells show what the file stored,
// and their formulas are not computed as worksheet formulas.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Native.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.UndoCommands.Sheets.hpp"
#include "XlsxSavedPackage.hpp"
#include "XlsxTestPackage.hpp"

namespace XlsxMacroSheetsTestFile {

using namespace Quadrivon;
using namespace XlsxTest;
using QdvTest::U16;
using QdvTest::U8;

const std::string MacroSheetType = "application/vnd.ms-excel.macrosheet+xml";
const std::string MacroSheetRel = "http://schemas.microsoft.com/office/2006/relationships/xlMacrosheet";

// Sheet "Data" (a worksheet reading the macro sheet) and the macro sheet "Macro1" at
// xl/macrosheets/sheet1.xml, with a name of a macro of each scope.
TParts MacroBook() {
  TParts parts = Book({{"Data", std::string(WorksheetOpen) +
                                    "<sheetData><row r='1'><c r='A1'><f>LEN(Macro1!A1)</f><v>4</v></c></row>"
                                    "</sheetData></worksheet>"}});
  for (auto& [name, content] : parts) {
    if (name == "xl/workbook.xml")
      content.insert(content.find("</sheets>"), "<sheet name=\"Macro1\" sheetId=\"2\" r:id=\"rId2\"/>");
    if (name == "xl/_rels/workbook.xml.rels")
      content.insert(content.find("</Relationships>"), "<Relationship Id=\"rId2\" Type=\"" + MacroSheetRel +
                                                           "\" Target=\"macrosheets/sheet1.xml\"/>");
  }
  AddDefinedNames(parts,
                  "<definedName name=\"Auto_Open\" macro=\"1\">Macro1!$A$1</definedName>"
                  "<definedName name=\"Helper\" localSheetId=\"1\" function=\"1\" functionGroupId=\"14\" "
                  "xlm=\"1\">Macro1!$A$2</definedName>");
  parts.push_back({"xl/macrosheets/sheet1.xml",
                   "<xm:macrosheet xmlns=\"" + MainNs +
                       "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                       "xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\"><sheetData>"
                       "<row r=\"1\"><c r=\"A1\" t=\"str\"><f>GET.WORKSPACE(2)</f><v>16.0</v></c></row>"
                       "<row r=\"2\"><c r=\"A2\" t=\"b\"><f>RETURN(TRUE)</f><v>1</v></c></row>"
                       "<row r=\"3\"><c r=\"A3\"><f>ECHO(FALSE)</f></c></row>"
                       "</sheetData></xm:macrosheet>"});
  parts.push_back({"[Content_Types].xml",
                   "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                   "<Override PartName=\"/xl/macrosheets/sheet1.xml\" ContentType=\"" +
                       MacroSheetType + "\"/></Types>"});
  return parts;
}

std::string Shown(const TWorkbook& ABook, int32_t ASheet, const char* ACell) {
  return U8(ABook.GetSheet(ASheet)->GetEffectiveValue(TCellAddress::FromA1(U16(ACell))).ToDisplayString());
}

// What the macro sheet shows, computed or not: what the file stored.
void ExpectStoredValues(TWorkbook& ABook) {
  TFormulaEvaluator evaluator(&ABook);
  evaluator.RecalculateAll();
  EXPECT_EQ(Shown(ABook, 1, "A1"), "16.0");
  EXPECT_EQ(Shown(ABook, 1, "A2"), "TRUE");
  EXPECT_EQ(Shown(ABook, 1, "A3"), "");  // nothing stored: nothing shown, no #NAME?
  EXPECT_EQ(U8(ABook.GetSheet(1)->GetStoredValue(TCellAddress::FromA1(u"A1")).Formula.View()), "=GET.WORKSPACE(2)");
  EXPECT_EQ(Shown(ABook, 0, "A1"), "4");  // a worksheet reading it computes as ever
}

TEST(XlsxMacroSheets, StayMacroSheetsAndShowWhatTheFileStored) {
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(MacroBook()));
  ASSERT_EQ(book.SheetCount(), 2);
  EXPECT_FALSE(book.GetSheet(0)->IsMacroSheet());
  ASSERT_TRUE(book.GetSheet(1)->IsMacroSheet());
  ExpectStoredValues(book);

  const std::vector<uint8_t> saved = SavedXlsx(book);
  const std::string types = SavedPart(saved, "[Content_Types].xml");
  EXPECT_NE(types.find("<Override PartName=\"/xl/macrosheets/sheet2.xml\" ContentType=\"" + MacroSheetType + "\"/>"),
            std::string::npos)
      << types;
  const std::string rels = SavedPart(saved, "xl/_rels/workbook.xml.rels");
  EXPECT_NE(rels.find("Id=\"rId2\" Type=\"" + MacroSheetRel + "\" Target=\"macrosheets/sheet2.xml\""),
            std::string::npos)
      << rels;
  const std::string workbook = SavedPart(saved, "xl/workbook.xml");
  EXPECT_NE(workbook.find("<sheet name=\"Macro1\" sheetId=\"2\" r:id=\"rId2\"/>"), std::string::npos) << workbook;
  EXPECT_NE(workbook.find("<definedName name=\"Auto_Open\" macro=\"1\">Macro1!$A$1</definedName>"), std::string::npos)
      << workbook;
  EXPECT_NE(workbook.find("<definedName name=\"Helper\" localSheetId=\"1\" function=\"1\" functionGroupId=\"14\" "
                          "xlm=\"1\">Macro1!$A$2</definedName>"),
            std::string::npos)
      << workbook;
  const std::string part = SavedPart(saved, "xl/macrosheets/sheet2.xml");
  EXPECT_NE(part.find("<xm:macrosheet xmlns=\"" + MainNs + "\""), std::string::npos) << part;
  EXPECT_NE(part.find("xmlns:xm=\"http://schemas.microsoft.com/office/excel/2006/main\""), std::string::npos);
  EXPECT_NE(part.find("<f>GET.WORKSPACE(2)</f><v>16.0</v>"), std::string::npos) << part;
  EXPECT_NE(part.find("</xm:macrosheet>"), std::string::npos);
  // Neither a worksheet in its place nor the part as read kept beside it.
  for (const std::string& name : EntryNames(std::string(saved.begin(), saved.end())))
    EXPECT_TRUE(name != "xl/worksheets/sheet2.xml" && name.find("macrosheets/sheet1") == std::string::npos) << name;

  TWorkbook again;
  TXlsxReader::LoadFromBytes(again, saved);
  ASSERT_EQ(again.SheetCount(), 2);
  EXPECT_TRUE(again.GetSheet(1)->IsMacroSheet());
  ExpectStoredValues(again);

  // The native format keeps the kind too.
  std::ostringstream native;
  TQdvIO::SaveToStream(again, native);
  TWorkbook fromNative;
  std::istringstream in(native.str());
  TQdvIO::LoadFromStream(fromNative, in);
  ASSERT_EQ(fromNative.SheetCount(), 2);
  EXPECT_TRUE(fromNative.GetSheet(1)->IsMacroSheet());
  ExpectStoredValues(fromNative);
}

// Renamed, the macro sheet keeps its kind; the names follow the rename with their marks.
TEST(XlsxMacroSheets, ARenamedMacroSheetKeepsItsKindAndItsNamesTheirMarks) {
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(MacroBook()));
  ASSERT_EQ(ExecuteRenameSheet(&book, 1, u"Macros"), slrNone);
  const std::string workbook = SavedPart(SavedXlsx(book), "xl/workbook.xml");
  EXPECT_NE(workbook.find("<definedName name=\"Auto_Open\" macro=\"1\">Macros!$A$1</definedName>"), std::string::npos)
      << workbook;
  EXPECT_NE(workbook.find("xlm=\"1\">Macros!$A$2</definedName>"), std::string::npos) << workbook;
  // A name defined anew is an ordinary name.
  book.RemoveNamedFormula(u"Auto_Open");
  book.SetNamedFormula(u"Auto_Open", u"=Macros!$A$3");
  const std::string redefined = SavedPart(SavedXlsx(book), "xl/workbook.xml");
  EXPECT_NE(redefined.find("<definedName name=\"Auto_Open\">Macros!$A$3</definedName>"), std::string::npos)
      << redefined;
}

}  // namespace XlsxMacroSheetsTestFile
