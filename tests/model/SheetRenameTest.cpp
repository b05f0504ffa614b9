// Renaming a sheet carries every reference to it along: the rewriting of one formula, of the
// formulas of kept XML, and a workbook whose cells, names, conditional formats, validations,
// charts, links, kept parts, form controls and pivot sources name the sheet, with an exact undo
// and redo.

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "ConditionalFormatRule.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.SheetRename.hpp"
#include "Quadrivon.Structure.hpp"
#include "Quadrivon.UndoCommands.Sheets.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;
using QdvTest::U8;

// Each row goes through RenameSheetInFormula, which returns the new text and reports through its
// last argument whether anything changed. In a rewritten row only the sheet part may differ: "sum(
// Data!$A$1 ,  2 )" keeps its lower case and its spaces. A row with a null Expected has to come
// back character for character, with the flag false.
TEST(SheetRename, FormulaRewrites) {
  struct TCase {
    const char16_t* Formula;
    const char16_t* OldName;
    const char16_t* NewName;
    const char16_t* Expected;  // null: unchanged
  } cases[] = {
      {u"=Data!A1", u"Data", u"Sales", u"=Sales!A1"},
      {u"='Data'!A1+1", u"Data", u"Sales", u"=Sales!A1+1"},  // quotes only where needed
      {u"=Data!A1", u"Data", u"My Data", u"='My Data'!A1"},
      {u"=SUM('My Data'!A1:B2)", u"My Data", u"Data2", u"=SUM(Data2!A1:B2)"},
      {u"=Data!A1", u"Data", u"A1", u"='A1'!A1"},      // reads as a cell
      {u"=Data!A1", u"Data", u"R1C1", u"='R1C1'!A1"},  // reads as a cell in R1C1 form
      {u"='It''s'!A1*2", u"It's", u"Plain", u"=Plain!A1*2"},
      {u"=Data!A1", u"Data", u"Bob's", u"='Bob''s'!A1"},
      {u"=data!A1+DATA!$B$2", u"Data", u"Sales", u"=Sales!A1+Sales!$B$2"},  // ignoring ASCII case
      {u"=sum( Data!$A$1 ,  2 )", u"Data", u"Sales", u"=sum( Sales!$A$1 ,  2 )"},
      {u"=SUM(Data!A:A)+SUM(Data!1:2)", u"Data", u"Sales", u"=SUM(Sales!A:A)+SUM(Sales!1:2)"},
      {u"=Data!A1:Data!B2", u"Data", u"Sales", u"=Sales!A1:Sales!B2"},
      {u"=Data!Rate*2", u"Data", u"Sales", u"=Sales!Rate*2"},      // a name of that sheet
      {u"Data!$A$1:$A$5", u"Data", u"Sales", u"Sales!$A$1:$A$5"},  // without "="
      // 3-D ranges, either end, quoted or not.
      {u"=SUM(Data:Other!A1)", u"Data", u"Sales", u"=SUM(Sales:Other!A1)"},
      {u"=SUM(First:Data!A1:B2)", u"Data", u"Sales", u"=SUM(First:Sales!A1:B2)"},
      {u"=SUM('Data:Other'!A1)", u"Data", u"Sales", u"=SUM(Sales:Other!A1)"},
      {u"=SUM('First:My Data'!A1)", u"My Data", u"Sales", u"=SUM(First:Sales!A1)"},
      {u"=SUM('First:Data'!A1)", u"Data", u"My Data", u"=SUM('First:My Data'!A1)"},
      {u"=SUM(Data:Other!A1)", u"Data", u"My Data", u"=SUM('My Data:Other'!A1)"},
      {u"=SUM(First:Data!A1)", u"Data", u"It's", u"=SUM('First:It''s'!A1)"},
      {u"=SUM(First:'Data'!A1)", u"Data", u"Sales", u"=SUM(First:Sales!A1)"},
      // Left alone: other workbooks, texts, other sheets, names and table references.
      {u"=[1]Data!A1+'[2]Data'!B2", u"Data", u"Sales", nullptr},
      {u"='[book.xlsx]Data'!A1+[book.xlsx]Data!A1", u"Data", u"Sales", nullptr},
      {u"='C:\\dir\\[book.xlsx]Data'!A1", u"Data", u"Sales", nullptr},
      {u"=\"Data!A1\"&INDIRECT(\"Data!A1\")", u"Data", u"Sales", nullptr},
      {u"=Data2!A1+DataX!A1+MyData!A1+'Data 2'!A1", u"Data", u"Sales", nullptr},
      {u"=Data+1", u"Data", u"Sales", nullptr},
      {u"=SUM(Data[Qty])+Table1[Data]", u"Data", u"Sales", nullptr},
      {u"=Other!A1+A1", u"Data", u"Sales", nullptr},
      {u"=Data!A1", u"Data", u"Data", nullptr},
      {u"=Data!A1", u"DATA", u"Data", nullptr},  // a rename of the case only that reads the same
      {u"=\"Data!A1\"&Data!A1", u"Data", u"Sales", u"=\"Data!A1\"&Sales!A1"},
      {u"=Data!A1+[1]Data!A1", u"Data", u"Sales", u"=Sales!A1+[1]Data!A1"},
  };
  for (const TCase& c : cases) {
    // Starts true, so a row that expects no change passes only if the call itself writes false.
    // Had it started false, a call that merely raises the flag would pass too.
    bool changed = true;
    const std::u16string result = RenameSheetInFormula(c.Formula, c.OldName, c.NewName, changed);
    const std::u16string expected = c.Expected ? c.Expected : c.Formula;
    EXPECT_EQ(U8(result), U8(expected)) << U8(c.Formula) << " " << U8(c.OldName) << " -> " << U8(c.NewName);
    EXPECT_EQ(changed, c.Expected != nullptr) << U8(c.Formula);
  }
}

// Formulas built at random from the pieces a rename meets: after one rename no reference to the
// old name is left (a second rename changes nothing), and random text never breaks it.
TEST(SheetRename, RandomFormulas) {
  // The pieces mix references that a rename of Data must rewrite (other case, quoted, either end
  // of a 3-D range, inside a nested call) with look-alikes it must leave: other workbooks, a
  // quoted text, Data2, the bare word Data and a table column.
  const char16_t* operands[] = {u"Data!A1",          u"data!$B$2:C3",    u"'Data'!A:A", u"Data:Other!A1",
                                u"Other:DATA!B2:C3", u"'Data:Other'!A1", u"[1]Data!A1", u"'[2]Data'!A1",
                                u"\"Data!A1\"",      u"Data2!A1",        u"Data",       u"Other!A1",
                                u"'My Data'!A1",     u"Table1[Data]",    u"1",          u"SUM(Data!A1,Other!B2)"};
  // The colon can make a reference out of two pieces that are none on their own: "Data" and
  // "Other!A1" join to Data:Other!A1, a 3-D range that starts at the renamed sheet.
  const char16_t* joints[] = {u"+", u",", u" ", u" & ", u":"};
  // The fixed seed gives the same formulas on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    std::u16string formula = u"=SUM(";
    // Counts down from 1 to 6 pieces and adds a joint only while another piece follows. Three
    // pieces get two joints, and none is left hanging before the closing parenthesis.
    for (std::size_t i = 1 + rng() % 6; i > 0; --i) {
      formula += operands[rng() % std::size(operands)];
      if (i > 1) formula += joints[rng() % std::size(joints)];
    }
    formula += u")";
    // One name that needs no quotes, one that needs them for its space and one whose apostrophe
    // must also be doubled. None contains Data, so whatever the second pass still finds was left
    // over by the first.
    for (const char16_t* name : {u"Sales", u"My Sales", u"It's"}) {
      bool changed = false;
      const std::u16string renamed = RenameSheetInFormula(formula, u"Data", name, changed);
      EXPECT_EQ(changed, renamed != formula) << U8(formula);
      // Only the flag matters here, so the returned text is dropped. The flag may still be true
      // from the first pass, and the call has to set it back to false.
      RenameSheetInFormula(renamed, u"Data", name, changed);
      EXPECT_FALSE(changed) << U8(formula) << " -> " << U8(renamed);
    }
  }
  // Holds the letters of the old name "Da" along with the signs that steer the reading of a
  // formula: quotes, brackets, colon, exclamation mark and blanks. Both whole references such as
  // Da!a1 and unclosed quotes or brackets can come up.
  const std::u16string alphabet = u"Da1$:'![]\".,( )+#_\tS";
  for (int round = 0; round < 5000; ++round) {
    std::u16string formula = u"=";
    // Draws 0 to 23 characters; with none the formula is a lone "=".
    for (std::size_t i = rng() % 24; i > 0; --i) formula += alphabet[rng() % alphabet.size()];
    bool changed = false;
    // Such text need not be a valid formula, so the check is only that the call returns and that
    // its flag agrees with the text, not that every "Da" is gone. The new name has a space and
    // therefore needs quotes, which makes a rewritten text longer.
    const std::u16string renamed = RenameSheetInFormula(formula, u"Da", u"S 1", changed);
    EXPECT_EQ(changed, renamed != formula) << U8(formula);
  }
}

// The rows are fragments, one of them with elements left open, so the rewrite cannot count on a
// whole document. A new name is quoted by the rules of formulas first and escaped for XML second:
// R&D gets its apostrophes and then its ampersand is escaped. Apostrophes stay plain in an
// attribute held by double quotes but are escaped in one held by apostrophes, where they would end
// the value. The macro name Data!Run stays, although it looks like a reference.
TEST(SheetRename, FormulaElementsOfKeptXml) {
  struct TCase {
    const char* Xml;
    const char16_t* NewName;
    const char* Expected;  // null: unchanged
  } cases[] = {
      {"<cfRule type=\"expression\"><formula>Data!$A$1&gt;5</formula></cfRule>", u"Sales",
       "<cfRule type=\"expression\"><formula>Sales!$A$1&gt;5</formula></cfRule>"},
      {"<x14:sparkline><xm:f>'Data'!A1:D1</xm:f><xm:sqref>E1</xm:sqref></x14:sparkline>", u"R&D",
       "<x14:sparkline><xm:f>'R&amp;D'!A1:D1</xm:f><xm:sqref>E1</xm:sqref></x14:sparkline>"},
      {"<c:tx><c:strRef><c:f>Data!$B$1</c:f></c:strRef></c:tx><c:val><c:numRef><c:f>Data!$B$2:$B$9</c:f>", u"Sales",
       "<c:tx><c:strRef><c:f>Sales!$B$1</c:f></c:strRef></c:tx><c:val><c:numRef><c:f>Sales!$B$2:$B$9</c:f>"},
      // Form controls: the properties' attributes, either quote, and a legacy control's elements.
      {"<formControlPr objectType=\"Drop\" fmlaLink=\"Data!$A$1\" fmlaRange='Data!$A$1:$A$3' dx=\"16\"/>", u"It's",
       "<formControlPr objectType=\"Drop\" fmlaLink=\"'It''s'!$A$1\" "
       "fmlaRange='&apos;It&apos;&apos;s&apos;!$A$1:$A$3' dx=\"16\"/>"},
      {"<x:ClientData ObjectType=\"Drop\"><x:FmlaRange>Data!$A$1:$A$3</x:FmlaRange><x:FmlaLink>$B$1</x:FmlaLink>"
       "<x:FmlaMacro>Data!Run</x:FmlaMacro></x:ClientData>",
       u"Sales",
       "<x:ClientData ObjectType=\"Drop\"><x:FmlaRange>Sales!$A$1:$A$3</x:FmlaRange><x:FmlaLink>$B$1</x:FmlaLink>"
       "<x:FmlaMacro>Data!Run</x:FmlaMacro></x:ClientData>"},
      // Only formula elements and control links: other text and attributes keep their bytes.
      {"<c:v title=\"Data!A1\">Data!A1</c:v><c:f/><fx>Data!A1</fx>", u"Sales", nullptr},
      {"<formula>\"Data!A1\"</formula><formula>Other!A1</formula>", u"Sales", nullptr},
  };
  for (const TCase& c : cases) {
    bool changed = true;
    const std::string result = RenameSheetInKeptXml(c.Xml, u"Data", c.NewName, changed);
    EXPECT_EQ(result, c.Expected ? c.Expected : c.Xml);
    EXPECT_EQ(changed, c.Expected != nullptr) << c.Xml;
  }
}

namespace SheetRenameTestFile {

// The cell carries a result along with its formula, so a test can tell whether a rename keeps
// results or throws them away.
TCell FormulaCell(std::u16string_view AFormula, double AResult) {
  TCell cell;
  cell.Value = TCellValue::FromFormula(AFormula);
  cell.SetCachedResult(TCellValue::FromNumber(AResult));
  return cell;
}

// Every text of the workbook a rename may touch, in a fixed order.
std::vector<std::u16string> Texts(const TWorkbook& ABook) {
  // Two of these lists are equal only if every text and the number of texts agree, which lets a
  // test compare whole workbooks before and after an undo. Results of formulas are not in the list
  // and need checks of their own.
  std::vector<std::u16string> t;
  // The key goes in beside the formula, so a name that was lost or stored under another key shows
  // up as well.
  for (const auto& [key, formula] : ABook.NamedFormulas()) t.push_back(key + u"=" + formula);
  for (int32_t i = 0; i < ABook.PivotCaches().Count(); ++i) {
    const TPivotCache& c = *ABook.PivotCaches().GetItem(i);
    t.push_back(c.SourceSheet());
    for (const std::u16string& r : c.MultiRanges()) t.push_back(r);
  }
  for (const auto& sheet : ABook.Sheets()) {
    t.push_back(u"sheet " + sheet->Name());
    sheet->ForEachCell([&](const TCellAddress& A, const TCell& C) {
      // Plain values are left out, since a rename has no text to rewrite in them.
      if (C.Value.Kind == cvkFormula) t.push_back(A.ToKey() + u" " + std::u16string(C.Value.Formula.View()));
    });
    for (const auto& [key, name] : sheet->LocalNames()) t.push_back(key + u"=" + name.Formula);
    // All three texts are added for each rule, even when empty, so a text that moved from one
    // field to another makes the lists differ.
    for (const TConditionalFormatRule& r : sheet->ConditionalFormats().Rules())
      t.insert(t.end(), {r.Formula1, r.Formula2, r.OtherContent});
    for (int32_t i = 0; i < sheet->Validations().Count(); ++i)
      t.insert(t.end(), {sheet->Validations().GetRule(i).Formula1, sheet->Validations().GetRule(i).Formula2});
    for (int32_t i = 0; i < sheet->Drawings().Count(); ++i) {
      const TSheetDrawing& d = *sheet->Drawings().GetItem(i);
      for (const TSheetChartSeries& s : d.Series()) t.insert(t.end(), {s.TitleFormula, s.ValuesFormula});
      // Subplots hold series of their own beside those of the drawing, so a rename has to visit
      // both.
      for (const TSheetChartSubplot& p : d.Subplots())
        for (const TSheetChartSeries& s : p.Series) t.insert(t.end(), {s.TitleFormula, s.ValuesFormula});
      // Each byte is widened to one character without decoding. That is enough to compare two
      // lists, but it does not give readable text for characters outside ASCII.
      t.emplace_back(d.ChartSpaceXml.begin(), d.ChartSpaceXml.end());
    }
    for (const auto& [key, target] : sheet->Hyperlinks()) t.push_back(key + u" " + target);
    for (const TKeptConditionalFormat& k : sheet->KeptParts().ConditionalFormats)
      t.insert(t.end(), k.Formulas.begin(), k.Formulas.end());
    t.emplace_back(sheet->KeptParts().SheetExtXml.begin(), sheet->KeptParts().SheetExtXml.end());
    for (const TKeptPart& part : sheet->KeptParts().Parts) t.emplace_back(part.Bytes.begin(), part.Bytes.end());
  }
  return t;
}

// Sheets "Data", "Report" and "Other"; Report and Data name Data everywhere a reference can stand.
void Fill(TWorkbook& ABook) {
  // A new workbook already has a sheet at index 0, so only two are added. The tests count on the
  // order that results: Data at 0, Report at 1, Other at 2.
  ABook.GetSheet(0)->SetName(u"Data");
  TWorksheet& report = *ABook.AddSheet(u"Report");
  ABook.AddSheet(u"Other");
  TWorksheet& data = *ABook.GetSheet(0);
  data.SetCellValue(TCellAddress::FromA1(u"A1"), TCellValue::FromNumber(10));
  data.SetCellValue(TCellAddress::FromA1(u"A2"), TCellValue::FromNumber(20));
  // Reads its own sheet both without and with the sheet name; only the second form has text to
  // rewrite. The result is 10 + 20 = 30.
  data.SetCell(TCellAddress::FromA1(u"B1"), FormulaCell(u"=A1+Data!A2", 30));
  report.SetCell(TCellAddress::FromA1(u"A1"), FormulaCell(u"=Data!A1*2", 20));
  // The quotes around Data are not needed, and a rewrite drops them. Renaming Sales back to Data
  // would therefore give Data!A1:A2 without quotes, so an exact undo has to bring back the old
  // text itself.
  report.SetCell(TCellAddress::FromA1(u"A2"), FormulaCell(u"=SUM('Data'!A1:A2,Data:Other!A1)", 40));
  report.SetCell(TCellAddress::FromA1(u"A3"), FormulaCell(u"=\"Data!A1\"&Other!A1", 0));
  // Named a sheet that did not exist: the rename must not claim it, nor its undo.
  report.SetCell(TCellAddress::FromA1(u"A4"), FormulaCell(u"=Sales!A1", 0));
  ABook.SetNamedFormula(u"Total", u"=SUM(Data!$A$1:$A$2)");
  ABook.SetNamedFormula(u"Unrelated", u"=Other!$A$1");
  // Index 1 is Report, so this name belongs to that sheet while its formula points to Data.
  ABook.SetLocalName(1, u"First", u"=Data!$A$1");

  TConditionalFormatRule above = QdvTest::CfRule(u"A1:A4", cfoGreaterThan, u"=Data!$A$1");
  report.ConditionalFormats().AddRule(above);
  TConditionalFormatRule text = above;
  // Under this operator Formula1 is no formula, so it must come through unchanged. The missing "="
  // does not settle that: the chart formulas below have none either and are rewritten.
  text.Operator_ = cfoContainsText;
  text.Formula1 = u"Data!A1";  // the text to look for
  report.ConditionalFormats().AddRule(text);
  TConditionalFormatRule kept = above;
  // This rule carries its formula as XML in OtherContent, where the name must change and the
  // escaped ">" must stay escaped. Formula1 still holds the copy taken from the first rule.
  kept.OtherType = u"expression";
  kept.OtherContent = u"<formula>Data!$A$1&gt;5</formula>";
  report.ConditionalFormats().AddRule(kept);

  TDataValidationRule list;
  list.Ranges = {TCellRange::FromA1(u"C1")};
  list.ValidationType = dvtList;
  list.Formula1 = u"=Data!$A$1:$A$2";
  report.Validations().AddRule(list);

  auto chart = std::make_unique<TSheetDrawing>();
  chart->Kind = sdkChart;
  // The same series goes into the drawing and into a subplot, and the chart's XML repeats the
  // range once more. Each of these copies has to be rewritten, or the chart would disagree with
  // itself.
  TSheetChartSeries series;
  series.TitleFormula = u"Data!$B$1";
  series.ValuesFormula = u"Data!$A$1:$A$2";
  series.Values = {10, 20};
  chart->SetSeries({series});
  TSheetChartSubplot group;
  group.Series = {series};
  chart->SetSubplots({group});
  const std::string xml = "<c:chartSpace><c:f>Data!$A$1:$A$2</c:f></c:chartSpace>";
  chart->ChartSpaceXml = TBytes(xml.begin(), xml.end());
  report.Drawings().Add(std::move(chart));

  // Three kinds of target: a place in the workbook with a leading "#", one without it and with
  // quotes, and a web address that merely contains the text Data!A1 and must stay as it is.
  report.SetHyperlink(1, 1, u"#Data!A1");
  report.SetHyperlink(2, 1, u"'Data'!B2");
  report.SetHyperlink(3, 1, u"https://example.com/Data!A1");
  report.KeptParts().ConditionalFormats.push_back({{TCellRange::FromA1(u"A1")}, {u"Data!$A$1>0"}, "<x14:cfRule/>"});
  report.KeptParts().SheetExtXml = "<ext><x14:sparkline><xm:f>Data!A1:A2</xm:f></x14:sparkline></ext>";
  const std::string control = "<formControlPr objectType=\"CheckBox\" fmlaLink=\"Data!$A$1\"/>";
  report.KeptParts().Parts.push_back({u"xl/ctrlProps/ctrlProp1.xml", u"application/vnd.ms-excel.controlproperties+xml",
                                      TBytes(control.begin(), control.end())});

  // This cache keeps the sheet as a bare name apart from its range, so the name is replaced whole,
  // without any quoting.
  TPivotCache* cache = ABook.PivotCaches().AddNew();
  cache->SetSourceSheet(u"Data");
  cache->SetSourceRange(TCellRange::FromA1(u"A1:A2"));
  // This one keeps its sources as texts with the sheet in front, so they are rewritten like
  // references. The second text names Other and has needless quotes, which must survive.
  TPivotCache* multi = ABook.PivotCaches().AddNew();
  multi->SetSourceKind(pcsMultiConsolidation);
  multi->SetMultiRanges({u"Data!A1:B2", u"'Other'!A1:B2"});
  // Empties the undo history so that the first Undo of a test takes back the rename and not a step
  // of this setup. Clearing the modified mark lets a test see that the rename itself sets it.
  ABook.UndoManager().Clear();
  ABook.ClearModified();
}

}  // namespace SheetRenameTestFile

// Literal checks after the rename show that each kind of text was rewritten correctly; the lists
// from Texts then show that undo and redo restore all of them. Both are needed, because the lists
// alone would also match if the rename had missed a place.
TEST(SheetRename, RenameRewritesTheWorkbookAndUndoRestoresEveryText) {
  namespace F = SheetRenameTestFile;
  TWorkbook book;
  F::Fill(book);
  const std::vector<std::u16string> before = F::Texts(book);
  // Stops the test if the rename is refused, since every check below depends on it.
  ASSERT_EQ(ExecuteRenameSheet(&book, 0, u"Sales"), slrNone);
  EXPECT_TRUE(book.Modified());
  const TWorksheet& data = *book.GetSheet(0);
  const TWorksheet& report = *book.GetSheet(1);
  EXPECT_EQ(data.Name(), u"Sales");
  struct TCellCase {
    const TWorksheet* Sheet;
    const char16_t* Cell;
    const char16_t* Formula;
  } cells[] = {
      {&data, u"B1", u"=A1+Sales!A2"},
      {&report, u"A1", u"=Sales!A1*2"},
      {&report, u"A2", u"=SUM(Sales!A1:A2,Sales:Other!A1)"},
      {&report, u"A3", u"=\"Data!A1\"&Other!A1"},
      {&report, u"A4", u"=Sales!A1"},
  };
  for (const TCellCase& c : cells) {
    const TCell cell = c.Sheet->GetCell(TCellAddress::FromA1(c.Cell));
    EXPECT_EQ(U8(cell.Value.Formula.View()), U8(c.Formula)) << U8(c.Cell);
    EXPECT_TRUE(cell.HasCachedValue) << U8(c.Cell);  // the same cells are read: results stand
  }
  std::u16string formula;
  ASSERT_TRUE(book.FindNamedFormula(u"Total", formula));
  EXPECT_EQ(formula, u"=SUM(Sales!$A$1:$A$2)");
  ASSERT_TRUE(book.FindNamedFormula(u"Unrelated", formula));
  EXPECT_EQ(formula, u"=Other!$A$1");
  // Local names are found by an upper-case key, while Name keeps the case it was given. The rename
  // must touch neither, only the formula.
  EXPECT_EQ(report.LocalNames().at(u"FIRST").Formula, u"=Sales!$A$1");
  EXPECT_EQ(report.LocalNames().at(u"FIRST").Name, u"First");
  EXPECT_EQ(report.ConditionalFormats().Rules()[0].Formula1, u"=Sales!$A$1");
  EXPECT_EQ(report.ConditionalFormats().Rules()[1].Formula1, u"Data!A1");
  EXPECT_EQ(report.ConditionalFormats().Rules()[2].OtherContent, u"<formula>Sales!$A$1&gt;5</formula>");
  EXPECT_EQ(report.Validations().GetRule(0).Formula1, u"=Sales!$A$1:$A$2");
  const TSheetDrawing& chart = *report.Drawings().GetItem(0);
  EXPECT_EQ(chart.Series()[0].TitleFormula, u"Sales!$B$1");
  EXPECT_EQ(chart.Series()[0].ValuesFormula, u"Sales!$A$1:$A$2");
  EXPECT_EQ(chart.Subplots()[0].Series[0].ValuesFormula, u"Sales!$A$1:$A$2");
  // The numbers kept with the series stay, because the range still covers the same cells.
  EXPECT_EQ(chart.Series()[0].Values, (std::vector<double>{10, 20}));
  EXPECT_EQ(std::string(chart.ChartSpaceXml.begin(), chart.ChartSpaceXml.end()),
            "<c:chartSpace><c:f>Sales!$A$1:$A$2</c:f></c:chartSpace>");
  std::u16string link;
  ASSERT_TRUE(report.FindHyperlink(1, 1, link));
  EXPECT_EQ(link, u"#Sales!A1");
  // The target had quotes that Sales does not need, so they go, as they do in a cell formula.
  ASSERT_TRUE(report.FindHyperlink(2, 1, link));
  EXPECT_EQ(link, u"Sales!B2");
  ASSERT_TRUE(report.FindHyperlink(3, 1, link));
  EXPECT_EQ(link, u"https://example.com/Data!A1");
  EXPECT_EQ(report.KeptParts().ConditionalFormats[0].Formulas[0], u"Sales!$A$1>0");
  EXPECT_EQ(report.KeptParts().SheetExtXml, "<ext><x14:sparkline><xm:f>Sales!A1:A2</xm:f></x14:sparkline></ext>");
  const TSharedBytes& control = report.KeptParts().Parts[0].Bytes;
  EXPECT_EQ(std::string(control.begin(), control.end()),
            "<formControlPr objectType=\"CheckBox\" fmlaLink=\"Sales!$A$1\"/>");
  EXPECT_EQ(book.PivotCaches().GetItem(0)->SourceSheet(), u"Sales");
  // Only a text that names the renamed sheet is written anew, so 'Other' keeps its quotes where
  // 'Data' would have lost them.
  EXPECT_EQ(book.PivotCaches().GetItem(1)->MultiRanges(), (TTextArray{u"Sales!A1:B2", u"'Other'!A1:B2"}));

  const std::vector<std::u16string> after = F::Texts(book);
  book.UndoManager().Undo();
  EXPECT_EQ(F::Texts(book), before);  // "=Sales!A1" stays: it never named Data
  book.UndoManager().Redo();
  EXPECT_EQ(F::Texts(book), after);
  // A second undo shows that the redo left the step complete enough to be taken back again.
  book.UndoManager().Undo();
  EXPECT_EQ(F::Texts(book), before);
}

// A formula edited after the rename is the user's: undoing the rename leaves it.
TEST(SheetRename, UndoLeavesFormulasEditedSince) {
  namespace F = SheetRenameTestFile;
  TWorkbook book;
  F::Fill(book);
  ASSERT_EQ(ExecuteRenameSheet(&book, 0, u"Sales"), slrNone);
  TWorksheet& report = *book.GetSheet(1);
  // With undo off, the edit leaves no step of its own. Otherwise the Undo below would take back
  // the edit and the rename would stay.
  book.UndoManager().SetEnabled(false);
  report.SetCell(TCellAddress::FromA1(u"A1"), F::FormulaCell(u"=Sales!A2", 20));
  book.UndoManager().SetEnabled(true);
  book.UndoManager().Undo();
  EXPECT_EQ(book.GetSheet(0)->Name(), u"Data");
  // The edited formula stays even though no sheet is called Sales any more.
  EXPECT_EQ(report.GetCell(TCellAddress::FromA1(u"A1")).Value.Formula.View(), u"=Sales!A2");
  // A neighbour that nobody edited gets its old text back, quotes included, so the undo decides
  // formula by formula and not for the whole sheet.
  EXPECT_EQ(report.GetCell(TCellAddress::FromA1(u"A2")).Value.Formula.View(), u"=SUM('Data'!A1:A2,Data:Other!A1)");
}

// Renaming back and forth and to another case: every step is exact, and names that need quotes
// get them.
TEST(SheetRename, RenamesInARowCompose) {
  namespace F = SheetRenameTestFile;
  TWorkbook book;
  F::Fill(book);
  const std::vector<std::u16string> before = F::Texts(book);
  // The name has spaces and apostrophes, so it is quoted and each apostrophe doubled. In a 3-D
  // range one pair of quotes encloses both sheets, with the colon inside.
  ASSERT_EQ(ExecuteRenameSheet(&book, 0, u"Q1 'Sales' 2"), slrNone);
  EXPECT_EQ(book.GetSheet(1)->GetCell(TCellAddress::FromA1(u"A2")).Value.Formula.View(),
            u"=SUM('Q1 ''Sales'' 2'!A1:A2,'Q1 ''Sales'' 2:Other'!A1)");
  // The old name now stands in the formulas quoted and with doubled apostrophes, and has to be
  // recognised in that form. DATA needs no quotes, so they disappear again.
  ASSERT_EQ(ExecuteRenameSheet(&book, 0, u"DATA"), slrNone);
  EXPECT_EQ(book.GetSheet(1)->GetCell(TCellAddress::FromA1(u"A2")).Value.Formula.View(),
            u"=SUM(DATA!A1:A2,DATA:Other!A1)");
  // The steps come back newest first: from DATA to the quoted name, then to Data. DATA and Data
  // differ only in case, so the comparison below also shows that the case is restored.
  book.UndoManager().Undo();
  book.UndoManager().Undo();
  EXPECT_EQ(F::Texts(book), before);
}
