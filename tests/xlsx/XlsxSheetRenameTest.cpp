// A workbook saved after a sheet was renamed reads back with every reference naming the new name.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "ConditionalFormatRule.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"
#include "Quadrivon.UndoCommands.Sheets.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;
using QdvTest::U8;

TEST(XlsxSheetRename, RenamedReferencesSurviveASave) {
  TWorkbook book;
  // A new workbook already has a sheet, which becomes Data at index 0; Report follows at index 1.
  // The local name and the checks after loading rely on these positions.
  book.GetSheet(0)->SetName(u"Data");
  TWorksheet& report = *book.AddSheet(u"Report");
  book.GetSheet(0)->SetCellValue(TCellAddress::FromA1(u"A1"), TCellValue::FromNumber(10));
  TCell formula;
  // One reference is bare and one is quoted. The new name has a space, so both must come back
  // quoted.
  formula.Value = TCellValue::FromFormula(u"=Data!A1*2+SUM('Data'!A1:A2)");
  report.SetCell(TCellAddress::FromA1(u"A1"), formula);
  book.SetNamedFormula(u"Total", u"=SUM(Data!$A$1:$A$2)");
  book.SetLocalName(1, u"First", u"=Data!$A$1");
  TDataValidationRule list;
  list.Ranges = {TCellRange::FromA1(u"C1")};
  list.ValidationType = dvtList;
  list.Formula1 = u"=Data!$A$1:$A$2";
  report.Validations().AddRule(list);
  TConditionalFormatRule above = QdvTest::CfRule(u"A1", cfoGreaterThan, u"=Data!$A$1");
  above.HasBold = above.Bold = true;
  report.ConditionalFormats().AddRule(above);
  report.SetHyperlink(2, 1, u"#Data!A1");

  // The references are written before this call and name the old sheet; the rename has to rewrite
  // each kind before the save.
  ASSERT_EQ(ExecuteRenameSheet(&book, 0, u"My Data"), slrNone);
  std::stringstream saved;
  TXlsxWriter::SaveToStream(book, saved);
  TWorkbook loaded;
  TXlsxReader::LoadFromStream(loaded, saved);

  // Both sheets are read by index below, so the count is asserted first.
  ASSERT_EQ(loaded.SheetCount(), 2);
  EXPECT_EQ(loaded.GetSheet(0)->Name(), u"My Data");
  const TWorksheet& back = *loaded.GetSheet(1);
  EXPECT_EQ(U8(back.GetCellAt(1, 1).Value.Formula.View()), "='My Data'!A1*2+SUM('My Data'!A1:A2)");
  std::u16string text;
  ASSERT_TRUE(loaded.FindNamedFormula(u"Total", text));
  EXPECT_EQ(U8(text), "=SUM('My Data'!$A$1:$A$2)");
  // The name was set as First but is looked up in capitals, which is how the map's keys are held.
  ASSERT_EQ(back.LocalNames().count(u"FIRST"), 1u);
  EXPECT_EQ(U8(back.LocalNames().at(u"FIRST").Formula), "='My Data'!$A$1");
  ASSERT_EQ(back.Validations().Count(), 1);
  // Only the reference is searched for, so the test does not depend on whether the formula comes
  // back with a leading equals sign.
  EXPECT_NE(U8(back.Validations().GetRule(0).Formula1).find("'My Data'!$A$1:$A$2"), std::string::npos)
      << U8(back.Validations().GetRule(0).Formula1);
  ASSERT_EQ(back.ConditionalFormats().Count(), 1);
  EXPECT_NE(U8(back.ConditionalFormats().Rules()[0].Formula1).find("'My Data'!$A$1"), std::string::npos)
      << U8(back.ConditionalFormats().Rules()[0].Formula1);
  ASSERT_TRUE(back.FindHyperlink(2, 1, text));
  EXPECT_EQ(U8(text), "#'My Data'!A1");  // a place in the workbook, as the controls take it
}
