// Array formulas read from a file: the values stored in their result cells are left to the
// recalculation, which spills the formula there again.

#include <gtest/gtest.h>

#include "QdvTest.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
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
