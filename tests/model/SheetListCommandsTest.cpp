// The sheet-list operations that the assistant and the sheet tabs share: add and move as one undo
// step each, remove with the history, and the refusals that change nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Quadrivon.UndoCommands.Sheets.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;

namespace {

std::vector<std::u16string> Names(const TWorkbook& ABook) {
  std::vector<std::u16string> names;
  for (int32_t i = 0; i < ABook.SheetCount(); ++i) names.push_back(ABook.GetSheet(i)->Name());
  return names;
}

// A workbook of sheets Sheet1, B, C with a clean history.
void Fill(TWorkbook& ABook) {
  for (const char16_t* name : {u"B", u"C"}) ABook.AddSheet(name);
  ABook.ClearModified();
}

}  // namespace

TEST(SheetListCommands, AddAndMoveAreOneUndoStepEach) {
  TWorkbook book;
  Fill(book);
  EXPECT_EQ(ExecuteAddSheet(&book, u"  D  "), 3);
  EXPECT_TRUE(book.Modified());
  TWorksheet* added = book.GetSheet(3);
  EXPECT_EQ(added->Name(), u"D");
  EXPECT_EQ(ExecuteMoveSheet(&book, 3, 0), slrNone);
  EXPECT_EQ(Names(book), (std::vector<std::u16string>{u"D", u"Sheet1", u"B", u"C"}));
  book.UndoManager().Undo();
  EXPECT_EQ(Names(book), (std::vector<std::u16string>{u"Sheet1", u"B", u"C", u"D"}));
  book.UndoManager().Undo();
  EXPECT_EQ(Names(book), (std::vector<std::u16string>{u"Sheet1", u"B", u"C"}));
  book.UndoManager().Redo();
  book.UndoManager().Redo();
  EXPECT_EQ(book.GetSheet(0), added);  // redo brings back the same sheet, not a new one
}

TEST(SheetListCommands, RefusalsChangeNothing) {
  TWorkbook book;
  Fill(book);
  struct {
    const char* What;
    int32_t From, To;
    TSheetListRefusal Refusal;
  } moves[] = {
      {"same place", 1, 1, slrSameIndex},
      {"from outside", -1, 0, slrIndexOutOfRange},
      {"to outside", 0, 3, slrIndexOutOfRange},
  };
  for (const auto& m : moves) EXPECT_EQ(ExecuteMoveSheet(&book, m.From, m.To), m.Refusal) << m.What;
  EXPECT_EQ(ExecuteMoveSheet(nullptr, 0, 1), slrNoWorkbook);
  EXPECT_EQ(ExecuteAddSheet(&book, u"b"), -1);  // the name of another sheet, ignoring case
  EXPECT_EQ(ExecuteAddSheet(&book, u"  "), -1);
  EXPECT_EQ(ExecuteAddSheet(nullptr, u"X"), -1);
  EXPECT_EQ(ExecuteRemoveSheet(&book, 3), slrIndexOutOfRange);
  book.SetStructureProtected(true);
  EXPECT_EQ(ExecuteMoveSheet(&book, 0, 1), slrStructureProtected);
  EXPECT_EQ(ExecuteAddSheet(&book, u"X"), -1);
  EXPECT_EQ(ExecuteRemoveSheet(&book, 0), slrStructureProtected);
  EXPECT_EQ(Names(book), (std::vector<std::u16string>{u"Sheet1", u"B", u"C"}));
  EXPECT_FALSE(book.UndoManager().CanUndo());
  EXPECT_FALSE(book.Modified());
}

TEST(SheetListCommands, RemoveTakesTheHistoryAndKeepsTheLastSheet) {
  TWorkbook book;
  Fill(book);
  ASSERT_EQ(ExecuteMoveSheet(&book, 0, 2), slrNone);
  EXPECT_EQ(ExecuteRemoveSheet(&book, 0), slrNone);
  EXPECT_EQ(Names(book), (std::vector<std::u16string>{u"C", u"Sheet1"}));
  EXPECT_FALSE(book.UndoManager().CanUndo());
  EXPECT_EQ(ExecuteRemoveSheet(&book, 0), slrNone);
  EXPECT_EQ(ExecuteRemoveSheet(&book, 0), slrLastSheet);
  EXPECT_EQ(Names(book), (std::vector<std::u16string>{u"Sheet1"}));
}
