// Array formulas read from a file: the values stored in their result cells are left to the
// recalculation, which spills the formula there again.

#include <gtest/gtest.h>

#include <sstream>

#include "QdvTest.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Package.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "XlsxTestPackage.hpp"

using namespace Quadrivon;
using namespace XlsxTest;
using QdvTest::U8;

TEST(XlsxArrayFormulaRead, ResultCellsSpillAgain) {
  TWorkbook book;
  TXlsxReader::LoadFromBytes(
      book, MakeZip(OneSheet("<row r='1'><c r='A1' cm='1'><f t='array' ref='A1:B2'>SEQUENCE(2,2)</f><v>1</v></c>"
                             "<c r='B1'><v>2</v></c><c r='C1'><v>9</v></c></row>"
                             "<row r='2'><c r='A2' s='0'><v>3</v></c><c r='B2'><v>4</v></c></row>"
                             "<row r='3'><c r='A3'><v>5</v></c></row>")));
  const TWorksheet& sheet = *book.GetSheet(0);
  EXPECT_EQ(sheet.GetCellAt(1, 1).Value.Kind, cvkFormula);
  EXPECT_EQ(sheet.GetCellAt(2, 1).Value.Kind, cvkEmpty);  // a result cell of A1
  EXPECT_EQ(sheet.GetCellAt(2, 2).Value.Kind, cvkEmpty);
  EXPECT_EQ(U8(sheet.GetCellAt(3, 1).Value.ToDisplayString()), "9");  // outside the area
  EXPECT_EQ(U8(sheet.GetCellAt(1, 3).Value.ToDisplayString()), "5");
  TFormulaEvaluator evaluator(&book);
  evaluator.RecalculateAll();
  EXPECT_EQ(U8(book.GetSheet(0)->GetEffectiveValue(TCellAddress::Create(1, 1)).ToDisplayString()), "1");
  EXPECT_EQ(U8(book.GetSheet(0)->GetEffectiveValue(TCellAddress::Create(2, 2)).ToDisplayString()), "4");
}

// A plain formula whose call returns an array was written by a program that does not spill: it
// shows the top-left value and leaves its neighbours alone.
TEST(XlsxArrayFormulaRead, PlainArrayCallTakesItsFirstValue) {
  TWorkbook book;
  TXlsxReader::LoadFromBytes(
      book,
      MakeZip(OneSheet("<row r='1'><c r='A1'><f>MUNIT(2)</f><v>1</v></c><c r='B1'><f>TRANSPOSE({5,6})</f><v>5</v></c>"
                       "<c r='C1'><f t='array' ref='C1:D2'>MUNIT(2)</f><v>1</v></c></row>")));
  EXPECT_EQ(U8(book.GetSheet(0)->GetCellAt(1, 1).Value.ToDisplayString()), "=@MUNIT(2)");
  TFormulaEvaluator evaluator(&book);
  evaluator.RecalculateAll();
  const TWorksheet& sheet = *book.GetSheet(0);
  EXPECT_EQ(U8(sheet.GetEffectiveValue(TCellAddress::Create(1, 1)).ToDisplayString()), "1");
  EXPECT_EQ(U8(sheet.GetEffectiveValue(TCellAddress::Create(1, 2)).ToDisplayString()), "");
  EXPECT_EQ(U8(sheet.GetEffectiveValue(TCellAddress::Create(2, 1)).ToDisplayString()), "5");
  EXPECT_EQ(U8(sheet.GetEffectiveValue(TCellAddress::Create(4, 2)).ToDisplayString()), "1");
}

namespace XlsxArrayFormulaReadTestFile {

std::string Shown(const TWorkbook& ABook, const char16_t* ACell) {
  return U8(ABook.GetSheet(0)->GetEffectiveValue(TCellAddress::FromA1(ACell)).ToDisplayString());
}

// A1:A3 hold 1, 2, 3 and B1:D1 10, 20, 30; the array formulas carry no dynamic-array mark, so
// each is a legacy one over the block its "ref" gives. The stored values of their blocks are
// what the other program showed.
const char* const LegacyBlocks =
    "<row r='1'><c r='A1'><v>1</v></c><c r='B1'><v>10</v></c><c r='C1'><v>20</v></c><c r='D1'><v>30</v></c>"
    "<c r='E1'><f t='array' ref='E1:F2'>7</f><v>7</v></c><c r='F1'><v>7</v></c>"
    "<c r='G1'><f t='array' ref='G1:H2'>B1:D1</f><v>10</v></c>"
    "<c r='I1'><f t='array' ref='I1:J4'>A1:A3*2</f><v>2</v></c>"
    "<c r='K1'><f t='array' ref='K1:L3'>{1,2;3,4}</f><v>1</v></c>"
    "<c r='M1'><f>SUM(_xlfn.ANCHORARRAY(E1))</f><v>28</v></c>"
    "<c r='N1'><f>SUM(_xlfn.ANCHORARRAY(G1))</f><v>60</v></c></row>"
    "<row r='2'><c r='A2'><v>2</v></c><c r='E2'><v>7</v></c></row>"
    "<row r='3'><c r='A3'><v>3</v></c></row>";

}  // namespace XlsxArrayFormulaReadTestFile

// Every cell of a legacy array formula's block shows its element of the one result: a single
// value repeats, a single row repeats down the block and a single column across it, a cell
// beyond a smaller array shows "#N/A", and a larger array is cut to the block.
TEST(XlsxArrayFormulaRead, LegacyArrayFormulaFillsItsBlock) {
  using namespace XlsxArrayFormulaReadTestFile;
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(OneSheet(LegacyBlocks)));
  TFormulaEvaluator evaluator(&book);
  evaluator.RecalculateAll();
  struct TCase {
    const char16_t* Cell;
    const char* Shown;
  } const cases[] = {
      {u"E1", "7"},    {u"F1", "7"},    {u"E2", "7"}, {u"F2", "7"}, {u"G1", "10"},   {u"H1", "20"},
      {u"G2", "10"},   {u"H2", "20"},   {u"I1", "2"}, {u"J1", "2"}, {u"I3", "6"},    {u"J3", "6"},
      {u"I4", "#N/A"}, {u"J4", "#N/A"}, {u"K1", "1"}, {u"L2", "4"}, {u"K3", "#N/A"}, {u"L3", "#N/A"},
      {u"M1", "28"},   {u"N1", "60"},   {u"E3", ""},  {u"I5", ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(Shown(book, c.Cell), c.Shown) << U8(c.Cell);
  // A change of what the formula reads reaches every cell of its block.
  book.GetSheet(0)->SetCellValue(TCellAddress::FromA1(u"A3"), TCellValue::FromNumber(5));
  evaluator.NotifyCellChanged(0, 1, 3);
  EXPECT_EQ(Shown(book, u"I3"), "10");
  EXPECT_EQ(Shown(book, u"J3"), "10");
}

// The block is kept by a save: the formula is written in the array form over its block, and
// reads back filling it.
TEST(XlsxArrayFormulaRead, LegacyBlockIsWrittenBack) {
  using namespace XlsxArrayFormulaReadTestFile;
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(OneSheet(LegacyBlocks)));
  std::stringstream saved;
  TXlsxWriter::SaveToStream(book, saved);
  const std::string bytes = saved.str();
  TXlsxArchive archive(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  const std::vector<uint8_t> part = archive.ReadPart("xl/worksheets/sheet1.xml");
  const std::string xml(part.begin(), part.end());
  EXPECT_NE(xml.find("<f t=\"array\" ref=\"E1:F2\">7</f>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<f t=\"array\" ref=\"I1:J4\">A1:A3*2</f>"), std::string::npos);
  TWorkbook loaded;
  TXlsxReader::LoadFromStream(loaded, saved);
  EXPECT_EQ(loaded.GetSheet(0)->GetCellAt(5, 1).ArrayArea, (TArrayFormulaArea{2, 2}));
  // The loaded blocks are the sheet's to check writes against.
  EXPECT_TRUE(loaded.GetSheet(0)->RangeCutsArrayFormula(TCellRange::FromA1(u"J1:J4")));
  EXPECT_FALSE(loaded.GetSheet(0)->RangeCutsArrayFormula(TCellRange::FromA1(u"E1:J4")));
  TFormulaEvaluator evaluator(&loaded);
  evaluator.RecalculateAll();
  EXPECT_EQ(Shown(loaded, u"F2"), "7");
  EXPECT_EQ(Shown(loaded, u"J4"), "#N/A");
}

// Newer errors are stored as "#VALUE!" with a rich value naming the error proper ("errorType",
// numbered as ERROR.TYPE numbers them less one): the cell reads as that error, a "#CALC!" result
// is written as itself and reads back so, and a record the metadata does not make an error leaves
// the stored error alone.
TEST(XlsxArrayFormulaRead, RichValueErrorsReadAsTheErrorTheyName) {
  const std::string metadata =
      "<metadata xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main' "
      "xmlns:xlrd='http://schemas.microsoft.com/office/spreadsheetml/2017/richdata'><metadataTypes count='2'>"
      "<metadataType name='XLDAPR'/><metadataType name='XLRICHVALUE'/></metadataTypes>"
      "<futureMetadata name='XLRICHVALUE' count='2'><bk><extLst><ext uri='x'><xlrd:rvb i='0'/></ext></extLst></bk>"
      "<bk><extLst><ext uri='x'><xlrd:rvb i='1'/></ext></extLst></bk></futureMetadata>"
      "<valueMetadata count='3'><bk><rc t='2' v='0'/></bk><bk><rc t='2' v='1'/></bk><bk><rc t='1' v='0'/></bk>"
      "</valueMetadata></metadata>";
  const std::string structures =
      "<rvStructures xmlns='http://schemas.microsoft.com/office/spreadsheetml/2017/richdata' count='1'>"
      "<s t='_error'><k n='errorType' t='i'/><k n='subType' t='i'/></s></rvStructures>";
  const std::string values =
      "<rvData xmlns='http://schemas.microsoft.com/office/spreadsheetml/2017/richdata' count='2'>"
      "<rv s='0'><v>13</v><v>3</v></rv><rv s='0'><v>8</v><v>1</v></rv></rvData>";
  TParts parts = OneSheet(
      "<row r='1'><c r='A1' t='e' cm='1' vm='1'><f t='array' ref='A1'>_xlfn._xlws.FILTER(B1:B2,B1:B2&gt;5)</f>"
      "<v>#VALUE!</v></c><c r='B1'><v>1</v></c><c r='C1' t='e' vm='2'><v>#VALUE!</v></c>"
      "<c r='D1' t='e' vm='3'><v>#VALUE!</v></c><c r='E1' t='e' vm='9'><v>#N/A</v></c></row>"
      "<row r='2'><c r='B2'><v>2</v></c></row>");
  parts.push_back({"xl/metadata.xml", metadata});
  parts.push_back({"xl/richData/rdrichvaluestructure.xml", structures});
  parts.push_back({"xl/richData/rdrichvalue.xml", values});
  TWorkbook book;
  TXlsxReader::LoadFromBytes(book, MakeZip(parts));
  const TWorksheet& sheet = *book.GetSheet(0);
  EXPECT_EQ(sheet.GetCellAt(1, 1).CachedValue, TCellValue::FromError(ceCalc));
  EXPECT_EQ(sheet.GetCellAt(3, 1).Value, TCellValue::FromError(ceSpill));
  EXPECT_EQ(sheet.GetCellAt(4, 1).Value, TCellValue::FromError(ceValue));  // not a rich value
  EXPECT_EQ(sheet.GetCellAt(5, 1).Value, TCellValue::FromError(ceNA));     // no such record
  TFormulaEvaluator evaluator(&book);
  evaluator.RecalculateAll();
  EXPECT_EQ(sheet.GetEffectiveValue(TCellAddress::Create(1, 1)), TCellValue::FromError(ceCalc));
  std::stringstream saved;
  TXlsxWriter::SaveToStream(book, saved);
  TWorkbook loaded;
  TXlsxReader::LoadFromStream(loaded, saved);
  EXPECT_EQ(loaded.GetSheet(0)->GetCellAt(1, 1).CachedValue, TCellValue::FromError(ceCalc));
  EXPECT_EQ(loaded.GetSheet(0)->GetCellAt(3, 1).Value, TCellValue::FromError(ceSpill));
}

// Dynamic-array formulas are written with the dynamic-array mark of the package's metadata part,
// so that they read back (here and elsewhere) as dynamic ones and not as legacy array formulas; a
// package without such formulas has no metadata part.
TEST(XlsxArrayFormulaRead, DynamicArrayFormulasAreWrittenWithTheirMark) {
  using namespace XlsxArrayFormulaReadTestFile;
  auto part = [](const std::string& APackage, std::string_view AName) {
    TXlsxArchive archive(std::vector<uint8_t>(APackage.begin(), APackage.end()));
    const std::vector<uint8_t> bytes = archive.ReadPart(AName);
    return std::string(bytes.begin(), bytes.end());
  };
  TWorkbook book;
  TWorksheet& sheet = *book.GetSheet(0);
  sheet.SetCellValue(TCellAddress::FromA1(u"A1"), TCellValue::FromNumber(1));
  sheet.SetCellValue(TCellAddress::FromA1(u"A2"), TCellValue::FromNumber(2));
  sheet.SetCellValue(TCellAddress::FromA1(u"B1"), TCellValue::FromFormula(u"=A1:A2*2"));
  sheet.SetCellValue(TCellAddress::FromA1(u"C1"), TCellValue::FromFormula(u"=SEQUENCE(1)"));
  sheet.SetCellValue(TCellAddress::FromA1(u"D1"), TCellValue::FromFormula(u"=SUM(A1:A2)"));
  TFormulaEvaluator evaluator(&book);
  evaluator.RecalculateAll();
  std::stringstream saved;
  TXlsxWriter::SaveToStream(book, saved);
  const std::string package = saved.str();
  const std::string xml = part(package, "xl/worksheets/sheet1.xml");
  EXPECT_NE(xml.find("<c r=\"B1\" cm=\"1\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("<c r=\"C1\" cm=\"1\""), std::string::npos);
  EXPECT_EQ(xml.find("<c r=\"D1\" cm="), std::string::npos);
  EXPECT_NE(part(package, "xl/metadata.xml").find("fDynamic=\"1\""), std::string::npos);
  EXPECT_NE(part(package, "[Content_Types].xml").find("/xl/metadata.xml"), std::string::npos);
  EXPECT_NE(part(package, "xl/_rels/workbook.xml.rels").find("metadata.xml"), std::string::npos);
  TWorkbook loaded;
  TXlsxReader::LoadFromStream(loaded, saved);
  EXPECT_FALSE(loaded.GetSheet(0)->GetCellAt(2, 1).ArrayArea.IsSet());
  // Read back as dynamic: the spill follows the result's size.
  TFormulaEvaluator again(&loaded);
  again.RecalculateAll();
  EXPECT_EQ(Shown(loaded, u"B2"), "4");
  loaded.GetSheet(0)->SetCellValue(TCellAddress::FromA1(u"B1"), TCellValue::FromFormula(u"=SEQUENCE(3)"));
  again.RecalculateAll();
  EXPECT_EQ(Shown(loaded, u"B3"), "3");
  // Saved again: one metadata part, not a kept copy beside a new one.
  std::stringstream twice;
  TXlsxWriter::SaveToStream(loaded, twice);
  const std::string rels = part(twice.str(), "xl/_rels/workbook.xml.rels");
  EXPECT_EQ(rels.find("metadata"), rels.rfind("metadata"));
  TWorkbook plain;
  plain.GetSheet(0)->SetCellValue(TCellAddress::FromA1(u"A1"), TCellValue::FromFormula(u"=1+1"));
  std::stringstream plainSaved;
  TXlsxWriter::SaveToStream(plain, plainSaved);
  const std::string plainPackage = plainSaved.str();
  EXPECT_FALSE(TXlsxArchive(std::vector<uint8_t>(plainPackage.begin(), plainPackage.end())).HasPart("xl/metadata.xml"));
}
