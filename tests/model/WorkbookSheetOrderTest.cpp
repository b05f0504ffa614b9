// Moving sheets within the workbook and taking one out and back for undo commands.

#include <gtest/gtest.h>

#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace WorkbookSheetOrderTestFile {

using namespace Quadrivon;

namespace {

std::u16string Names(const TWorkbook& ABook) {
  std::u16string names;
  for (int32_t i = 0; i < ABook.SheetCount(); ++i) names += ABook.GetSheet(i)->Name() + u" ";
  return names;
}

}  // namespace

TEST(WorkbookSheetOrder, MoveKeepsTheActiveSheet) {
  TWorkbook book;
  book.GetSheet(0)->SetName(u"A");
  book.AddSheet(u"B");
  book.AddSheet(u"C");
  book.SetActiveSheetIndex(0);
  EXPECT_TRUE(book.MoveSheet(0, 2));
  EXPECT_EQ(Names(book), u"B C A ");
  EXPECT_EQ(book.ActiveSheet()->Name(), u"A");
  EXPECT_TRUE(book.MoveSheet(2, 0));
  EXPECT_EQ(Names(book), u"A B C ");
  EXPECT_FALSE(book.MoveSheet(0, 3));
  EXPECT_FALSE(book.MoveSheet(-1, 0));
  EXPECT_EQ(Names(book), u"A B C ");
}

TEST(WorkbookSheetOrder, DetachAndAttachLeaveTheHistoryAlone) {
  TWorkbook book;
  book.GetSheet(0)->SetName(u"A");
  book.AddSheet(u"B");
  book.SetActiveSheetIndex(1);
  std::unique_ptr<TWorksheet> b = book.DetachSheet(1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Names(book), u"A ");
  EXPECT_EQ(book.ActiveSheetIndex(), 0);
  EXPECT_EQ(book.DetachSheet(0), nullptr);  // never the only sheet
  book.AttachSheet(7, std::move(b));
  EXPECT_EQ(Names(book), u"A B ");
  // Cell writes of the sheet put back still reach its workbook.
  book.ClearModified();
  book.GetSheet(1)->SetCellValue(TCellAddress::Create(1, 1), TCellValue::FromNumber(1));
  EXPECT_TRUE(book.Modified());
}

}  // namespace WorkbookSheetOrderTestFile
