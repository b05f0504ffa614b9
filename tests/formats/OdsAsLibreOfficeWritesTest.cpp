// Our ODS files in the forms LibreOffice writes and reads: function names, the intersection
// operator, names of other sheets, a comparison with a text of blanks, the iteration of cycles,
// the wrapping of cells under a wrapping base style, a split window; and what a save leaves out
// (the macro project, embedded objects, controls) said. Each saved and read back by us; the
// outside test has LibreOffice read the same cases.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "OdsTestPackage.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.Formula.Assist.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Ods.Formulas.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace OdsAsLibreOfficeWritesTestFile {

using namespace Quadrivon;
using namespace QdvTest;
using OdsTest::SaveOds;
using OdsTest::ThroughOds;
using OdsTest::ZipPartOf;

TEST(OdsAsLibreOfficeWrites, FunctionNamesBothWays) {
  struct TCase {
    const char16_t* Ours;
    const char16_t* OpenFormula;
  };
  // As LibreOffice writes each in the .ods of a workbook calling it.
  const TCase cases[] = {
      {u"SUM", u"SUM"},
      {u"STDEV.S", u"COM.MICROSOFT.STDEV.S"},
      {u"PERCENTILE.INC", u"COM.MICROSOFT.PERCENTILE.INC"},
      {u"NORM.S.INV", u"COM.MICROSOFT.NORM.S.INV"},
      {u"T.DIST.2T", u"COM.MICROSOFT.T.DIST.2T"},
      {u"AGGREGATE", u"COM.MICROSOFT.AGGREGATE"},
      {u"FORECAST.LINEAR", u"COM.MICROSOFT.FORECAST.LINEAR"},
      {u"CEILING", u"COM.MICROSOFT.CEILING"},
      {u"WORKDAY.INTL", u"COM.MICROSOFT.WORKDAY.INTL"},
      {u"XLOOKUP", u"COM.MICROSOFT.XLOOKUP"},
      // The legacy right tails, and the newer left tails OpenFormula names as its own.
      {u"FDIST", u"LEGACY.FDIST"},
      {u"FINV", u"LEGACY.FINV"},
      {u"F.DIST", u"FDIST"},
      {u"F.INV", u"FINV"},
      {u"CHIDIST", u"LEGACY.CHIDIST"},
      {u"NORMSDIST", u"LEGACY.NORMSDIST"},
      {u"NORMSINV", u"LEGACY.NORMSINV"},
      {u"TDIST", u"LEGACY.TDIST"},
      {u"FORMULATEXT", u"FORMULA"},
      {u"SKEW.P", u"SKEWP"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(OdsFunctionName(c.Ours), c.OpenFormula) << U8(c.Ours);
    EXPECT_EQ(OdsFunctionNameToExcel(c.OpenFormula), c.Ours) << U8(c.OpenFormula);
  }
  // Read in any letter case; a prefix the table does not give dropped; other names as written.
  EXPECT_EQ(OdsFunctionNameToExcel(u"legacy.normsdist"), u"NORMSDIST");
  EXPECT_EQ(OdsFunctionNameToExcel(u"com.microsoft.textsplit"), u"TEXTSPLIT");
  EXPECT_EQ(OdsFunctionNameToExcel(u"MyUdf"), u"MyUdf");
}

// Every function of the library comes back as itself, and no two share an OpenFormula name.
TEST(OdsAsLibreOfficeWrites, EveryFunctionOfTheLibraryRoundTrips) {
  const auto& names = TFormulaAssist::RegisteredFunctionNames();
  ASSERT_GT(names.size(), 400u);
  std::map<std::u16string, std::u16string> byOpenFormula;
  for (const std::u16string& name : names) {
    const std::u16string_view written = OdsFunctionName(name);
    EXPECT_EQ(OdsFunctionNameToExcel(written), name) << U8(name) << " written " << U8(written);
    const auto [at, added] = byOpenFormula.emplace(written, name);
    EXPECT_TRUE(added) << U8(name) << " and " << U8(at->second) << " both written " << U8(written);
  }
}

TEST(OdsAsLibreOfficeWrites, FormulasBothWays) {
  struct TCase {
    const char16_t* Ours;
    const char16_t* OpenFormula;
  };
  const TCase cases[] = {
      // The intersection operator.
      {u"=(C2:D3 D3:E4)", u"of:=([.C2:.D3]![.D3:.E4])"},
      {u"=SUM(A1:B9 B2:C3)*2", u"of:=SUM([.A1:.B9]![.B2:.C3])*2"},
      {u"=SUM(Data!A1:B9 Data!B2:C3)", u"of:=SUM([$Data.A1:.B9]![$Data.B2:.C3])"},
      // Blanks elsewhere stay blanks.
      {u"=SUM( A1 , B2 )+ C3", u"of:=SUM( [.A1] ; [.B2] )+ [.C3]"},
      // A name of another sheet.
      {u"=Defines!Rate*2", u"of:=$Defines.Rate*2"},
      {u"='My Sheet'!Rate+1", u"of:=$'My Sheet'.Rate+1"},
      // Function names, a call's blanks before "(" kept, a name that is not called as written.
      {u"=STDEV.S(A1:A9)+FDIST(2,3,4)", u"of:=COM.MICROSOFT.STDEV.S([.A1:.A9])+LEGACY.FDIST(2;3;4)"},
      {u"=F.DIST(2,3,4,TRUE)", u"of:=FDIST(2;3;4;TRUE)"},
      {u"=FORMULATEXT(B2)&\"FDIST(1)\"", u"of:=FORMULA([.B2])&\"FDIST(1)\""},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(OdsFormulaToOpenFormula(c.Ours), c.OpenFormula) << U8(c.Ours);
    EXPECT_EQ(OdsFormulaToExcel(c.OpenFormula), c.Ours) << U8(c.OpenFormula);
  }
  // As LibreOffice writes them: blanks around "!", names in small letters.
  EXPECT_EQ(OdsFormulaToExcel(u"of:=SUM([.A1:.B9] ! [.B2:.C3])"), u"=SUM(A1:B9   B2:C3)");
  EXPECT_EQ(OdsFormulaToExcel(u"of:=legacy.chidist(3;2)+skewp([.A1:.A4])"), u"=CHIDIST(3,2)+SKEW.P(A1:A4)");
  // A "!" inside a literal or a quoted sheet name is not an operator.
  EXPECT_EQ(OdsFormulaToExcel(u"of:=\"a]!\"&[$'x!y'.A1]"), u"=\"a]!\"&'x!y'!A1");
}

// A workbook of every case through our writer and reader: formulas compute the same, the
// iteration settings, a comparison with " ", a split window come back.
TEST(OdsAsLibreOfficeWrites, CasesComeBackThroughOurReader) {
  TWorkbook book;
  book.NewWorkbook();
  TWorksheet& s = *book.GetSheet(0);
  s.SetName(u"Main");
  book.AddSheet(u"Defines");
  TWorksheet& d = *book.GetSheet(1);
  d.SetCellValue(TCellAddress::FromA1(u"A1"), TCellValue::FromNumber(5));
  ASSERT_TRUE(book.SetLocalName(1, u"Rate", u"=Defines!$A$1"));
  for (int32_t r = 2; r <= 4; ++r)
    for (int32_t c = 3; c <= 5; ++c) s.SetCellValue(TCellAddress::Create(c, r), TCellValue::FromNumber(r * 10 + c));
  const std::pair<const char16_t*, const char16_t*> formulas[] = {
      {u"A1", u"=(C2:D3 D3:E4)"},       {u"A2", u"=Defines!Rate*2"}, {u"A3", u"=FDIST(2,3,4)"},
      {u"A4", u"=STDEV.S(C2:E4)"},      {u"A5", u"=A6+1"},           {u"A6", u"=IF(A5>20,20,A5)"},
      {u"A7", u"=FORMULATEXT(A1)"},
  };
  for (const auto& [at, formula] : formulas) s.SetCellValue(TCellAddress::FromA1(at), TCellValue::FromFormula(formula));
  TCalcSettings calc = book.CalcSettings();
  calc.Iterate = true;
  calc.IterateCount = 50;
  calc.IterateDelta = 0.01;
  book.SetCalcSettings(calc);
  TConditionalFormatRule blank;
  blank.Ranges = {TCellRange::FromA1(u"B1:B4")};
  blank.Operator_ = cfoEqual;
  blank.Formula1 = u" ";
  blank.HasFill = true;
  blank.Fill = TCellFillInfo::Solid(TColorRef::FromARGB(0xFFFFFF00));
  s.ConditionalFormats().AddRule(blank);
  TSheetSplit split;
  split.X = 2000;
  split.Y = 1500;
  split.TopLeftCol = 3;
  split.TopLeftRow = 4;
  split.ActivePane = u"bottomRight";
  s.SavedView().SetSplit(split);
  TFormulaEvaluator(&book).RecalculateAll();

  const std::string bytes = SaveOds(book);
  const std::string content = ZipPartOf(bytes, "content.xml");
  EXPECT_NE(content.find("<table:iteration table:status=\"enable\" table:steps=\"50\" table:maximum-difference=\"0.01\"/>"),
            std::string::npos);
  EXPECT_NE(content.find("calcext:value=\"=&quot; &quot;\""), std::string::npos);
  const std::string settings = ZipPartOf(bytes, "settings.xml");
  for (const char* item : {"\"HorizontalSplitMode\" config:type=\"short\">1<", "\"VerticalSplitMode\" config:type=\"short\">1<",
                           "\"HorizontalSplitPosition\" config:type=\"int\">133<",
                           "\"VerticalSplitPosition\" config:type=\"int\">100<", "\"PositionRight\" config:type=\"int\">2<",
                           "\"PositionBottom\" config:type=\"int\">3<", "\"ActiveSplitRange\" config:type=\"short\">3<"})
    EXPECT_NE(settings.find(item), std::string::npos) << item;

  TWorkbook back;
  ThroughOds(book, back);
  const TWorksheet& b = *back.GetSheet(0);
  for (const auto& [at, formula] : formulas)
    EXPECT_EQ(b.GetCell(TCellAddress::FromA1(at)).Value.Formula.View(), formula) << U8(at);
  EXPECT_EQ(back.CalcSettings().Iterate, true);
  EXPECT_EQ(back.CalcSettings().IterateCount, 50);
  EXPECT_DOUBLE_EQ(back.CalcSettings().IterateDelta, 0.01);
  ASSERT_EQ(b.ConditionalFormats().Count(), 1);
  EXPECT_EQ(b.ConditionalFormats().GetRule(0).Formula1, u" ");
  const TSheetSplit& read = b.SavedView().Split();
  EXPECT_DOUBLE_EQ(read.X, 1995);  // whole pixels
  EXPECT_DOUBLE_EQ(read.Y, 1500);
  EXPECT_EQ(read.TopLeftCol, 3);
  EXPECT_EQ(read.TopLeftRow, 4);
  EXPECT_EQ(read.ActivePane, u"bottomRight");
  // The values, computed anew from what was read.
  TFormulaEvaluator(&back).RecalculateAll();
  for (const auto& [at, formula] : formulas) {
    const TCellValue want = s.GetCell(TCellAddress::FromA1(at)).CachedValue;
    const TCellValue got = b.GetCell(TCellAddress::FromA1(at)).CachedValue;
    EXPECT_EQ(got.Kind, want.Kind) << U8(at);
    if (want.Kind == cvkNumber) {
      EXPECT_NEAR(got.Number, want.Number, 1e-9) << U8(at);
    }
  }
  EXPECT_EQ(s.GetCell(TCellAddress::FromA1(u"A1")).CachedValue.Number, 34);
}

// A workbook whose base format wraps: styles of cells that do not wrap say so.
TEST(OdsAsLibreOfficeWrites, StylesThatDoNotWrapSaySoUnderAWrappingBase) {
  for (const bool baseWraps : {true, false}) {
    SCOPED_TRACE(baseWraps ? "base wraps" : "base does not wrap");
    TWorkbook book;
    book.NewWorkbook();
    TCellFormat base = book.StyleSheet().GetCellXf(0);
    base.Alignment.WrapText = baseWraps;
    book.StyleSheet().SetCellXfs({base});
    TCellFormat plain = base;
    plain.Alignment.WrapText = false;
    plain.Font.Bold = true;
    TCellFormat wrapped = base;
    wrapped.Alignment.WrapText = true;
    wrapped.Font.Italic = true;
    TWorksheet& s = *book.GetSheet(0);
    s.StoreValueQuietly(TCellAddress::FromA1(u"A1"), TCellValue::FromText(u"plain"), book.StyleSheet().AddCellXf(plain));
    s.StoreValueQuietly(TCellAddress::FromA1(u"A2"), TCellValue::FromText(u"wrapped"),
                        book.StyleSheet().AddCellXf(wrapped));
    const std::string bytes = SaveOds(book);
    const std::string content = ZipPartOf(bytes, "content.xml");
    EXPECT_EQ(content.find("fo:wrap-option=\"no-wrap\"") != std::string::npos, baseWraps);
    EXPECT_NE(content.find("fo:wrap-option=\"wrap\""), std::string::npos);
    TWorkbook back;
    ThroughOds(book, back);
    const TWorksheet& b = *back.GetSheet(0);
    EXPECT_FALSE(back.StyleSheet().GetCellXf(b.GetCell(TCellAddress::FromA1(u"A1")).StyleIndex).Alignment.WrapText);
    EXPECT_TRUE(back.StyleSheet().GetCellXf(b.GetCell(TCellAddress::FromA1(u"A2")).StyleIndex).Alignment.WrapText);
  }
}

// What an ODS file leaves out of a workbook read from a macro-enabled file is said.
TEST(OdsAsLibreOfficeWrites, TheSaveSaysWhatItLeavesOut) {
  struct TCase {
    const char* What;
    bool Macros;
    const char* SheetXml;
    const char* Said;  // null: nothing said
  };
  const char* const ole =
      "<oleObjects xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"><mc:AlternateContent><mc:Choice "
      "Requires=\"x14\"><oleObject progId=\"Word.Document.12\" shapeId=\"1025\"/></mc:Choice><mc:Fallback><oleObject "
      "progId=\"Word.Document.12\" shapeId=\"1025\"/></mc:Fallback></mc:AlternateContent><oleObject "
      "progId=\"Package\" shapeId=\"1026\"/></oleObjects>";
  const char* const controls =
      "<controls xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><control shapeId=\"1027\" "
      "name=\"Button 3\"/></controls>";
  const TCase cases[] = {
      {"nothing", false, "", nullptr},
      {"macros", true, "", "not in the file: the macro project"},
      {"objects", false, ole, "not in the file: 2 embedded documents and OLE objects"},
      {"controls", false, controls, "not in the file: 1 form or ActiveX control"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TWorkbook book;
    book.NewWorkbook();
    if (c.Macros)
      book.KeptParts().Parts.push_back({u"xl/vbaProject.bin", u"application/vnd.ms-office.vbaProject", {}});
    book.GetSheet(0)->KeptParts().SheetXml = c.SheetXml;
    const std::string said = TOdsWriter::LeftOut(book);
    if (!c.Said) {
      EXPECT_EQ(said, "");
    } else {
      EXPECT_NE(said.find(c.Said), std::string::npos) << said;
    }
    // And the file indeed holds none of it.
    const std::string content = ZipPartOf(SaveOds(book), "content.xml");
    EXPECT_EQ(content.find("draw:object"), std::string::npos);
    EXPECT_EQ(content.find("office:forms"), std::string::npos);
  }
}

}  // namespace OdsAsLibreOfficeWritesTestFile
