// The sheet-level operations that the assistant and the sheet tabs share: add, move, remove,
// rename, settings and names as one undo step each, the refusals that change nothing, and undo
// groups.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Quadrivon.UndoCommands.Sheets.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;

namespace {

// Runs the sheet commands on a small workbook and judges them by what they return, by the sheet
// names in index order and by what undo and redo then give back. One helper reads the names into a
// vector, so a single comparison checks both which sheets exist and their order; another adds the
// sheets and then clears the modified flag. The tests share no state, but the steps within a test
// depend on their order, because an undo takes back the latest step still in force.
std::vector<std::u16string> Names(const TWorkbook& ABook) {
  std::vector<std::u16string> names;
  for (int32_t i = 0; i < ABook.SheetCount(); ++i) names.push_back(ABook.GetSheet(i)->Name());
  return names;
}

// A workbook of sheets Sheet1, B, C with a clean history.
void Fill(TWorkbook& ABook) {
  // Two names suffice for three sheets because a new workbook already holds Sheet1.
  for (const char16_t* name : {u"B", u"C"}) ABook.AddSheet(name);
  // The refusal test expects Modified and CanUndo to be false at its end, so this setup must leave
  // neither set.
  ABook.ClearModified();
}

}  // namespace

TEST(SheetListCommands, AddAndMoveAreOneUndoStepEach) {
  TWorkbook book;
  Fill(book);
  // The spaces around the name are trimmed, and the result is the new sheet's index: the old
  // sheets hold 0 to 2, so D gets 3.
  EXPECT_EQ(ExecuteAddSheet(&book, u"  D  "), 3);
  EXPECT_TRUE(book.Modified());
  // Kept across the undo of the add, during which the sheet is out of the book; it is compared
  // again only after both redos.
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
  // Three sheets make 0 to 2 the valid indices, so a target of 3 is already outside, even though
  // it equals the count.
  for (const auto& m : moves) EXPECT_EQ(ExecuteMoveSheet(&book, m.From, m.To), m.Refusal) << m.What;
  EXPECT_EQ(ExecuteMoveSheet(nullptr, 0, 1), slrNoWorkbook);
  EXPECT_EQ(ExecuteAddSheet(&book, u"b"), -1);  // the name of another sheet, ignoring case
  EXPECT_EQ(ExecuteAddSheet(&book, u"  "), -1);
  EXPECT_EQ(ExecuteAddSheet(nullptr, u"X"), -1);
  EXPECT_EQ(ExecuteRemoveSheet(&book, 3), slrIndexOutOfRange);
  // Protection comes last so that the cases above are refused for their own reasons. The moves,
  // name and index used below would be accepted in an open workbook.
  book.SetStructureProtected(true);
  EXPECT_EQ(ExecuteMoveSheet(&book, 0, 1), slrStructureProtected);
  EXPECT_EQ(ExecuteAddSheet(&book, u"X"), -1);
  EXPECT_EQ(ExecuteRemoveSheet(&book, 0), slrStructureProtected);
  EXPECT_EQ(Names(book), (std::vector<std::u16string>{u"Sheet1", u"B", u"C"}));
  EXPECT_FALSE(book.UndoManager().CanUndo());
  EXPECT_FALSE(book.Modified());
}

TEST(SheetListCommands, RemoveIsOneUndoStepAndKeepsTheLastSheet) {
  TWorkbook book;
  Fill(book);
  // The 7 marks the contents of Sheet1, to show later that its cells came through the moves and
  // undos.
  book.GetSheet(0)->SetCellValue(TCellAddress::Create(1, 1), TCellValue::FromNumber(7));
  ASSERT_EQ(ExecuteMoveSheet(&book, 0, 2), slrNone);  // B, C, Sheet1
  // Index 1 is C after the move, so the sheet about to be removed is the active one and undo has
  // to restore that too.
  book.SetActiveSheetIndex(1);
  TWorksheet* c = book.GetSheet(1);
  EXPECT_EQ(ExecuteRemoveSheet(&book, 1), slrNone);
  EXPECT_EQ(Names(book), (std::vector<std::u16string>{u"B", u"Sheet1"}));
  // The move recorded before the removal still moves the right sheet once the removal is undone.
  book.UndoManager().Undo();
  EXPECT_EQ(book.GetSheet(1), c);  // the same sheet, back at its place and active again
  EXPECT_EQ(book.ActiveSheet(), c);
  book.UndoManager().Undo();
  EXPECT_EQ(Names(book), (std::vector<std::u16string>{u"Sheet1", u"B", u"C"}));
  EXPECT_EQ(book.GetSheet(0)->GetCellAt(1, 1).Value.Number, 7);
  book.UndoManager().Redo();
  book.UndoManager().Redo();
  EXPECT_EQ(Names(book), (std::vector<std::u16string>{u"B", u"Sheet1"}));
  // This takes B away and leaves Sheet1 alone, so the same call with the same valid index is
  // refused next.
  EXPECT_EQ(ExecuteRemoveSheet(&book, 0), slrNone);
  EXPECT_EQ(ExecuteRemoveSheet(&book, 0), slrLastSheet);
  EXPECT_EQ(Names(book), (std::vector<std::u16string>{u"Sheet1"}));
}

TEST(SheetListCommands, UndoOfAnAddedSheetGivesTheActivePlaceBack) {
  TWorkbook book;
  Fill(book);
  book.SetActiveSheetIndex(1);
  const int32_t index = ExecuteAddSheet(&book, u"New");
  book.SetActiveSheetIndex(index);  // as a control activates the sheet it added
  book.UndoManager().Undo();
  // The expected index is the 1 that was active before the add, not 2, the last sheet left once
  // New is gone.
  EXPECT_EQ(book.ActiveSheetIndex(), 1);
  // Activating New was not a command of its own, yet redoing the add must make it active again.
  book.UndoManager().Redo();
  EXPECT_EQ(book.ActiveSheet()->Name(), u"New");
}

TEST(SheetListCommands, RenameSettingsAndNamesAreUndoSteps) {
  TWorkbook book;
  Fill(book);
  // Renames: the rule, the other sheets' names, a protected structure.
  EXPECT_EQ(ExecuteRenameSheet(&book, 1, u"Q1/Q2"), slrBadName);
  EXPECT_EQ(ExecuteRenameSheet(&book, 1, u"c"), slrNameTaken);
  EXPECT_EQ(ExecuteRenameSheet(&book, 1, u" Sales 2024 "), slrNone);
  EXPECT_EQ(ExecuteMoveSheet(&book, 1, 2), slrNone);
  EXPECT_EQ(Names(book), (std::vector<std::u16string>{u"Sheet1", u"C", u"Sales 2024"}));
  book.UndoManager().Undo();
  book.UndoManager().Undo();
  EXPECT_EQ(Names(book), (std::vector<std::u16string>{u"Sheet1", u"B", u"C"}));

  // The settings are read whole and compared whole, so fields not changed here are checked as
  // well.
  TSheetSettings settings = TSheetSettings::Of(*book.GetSheet(2));
  settings.RightToLeft = true;
  settings.Zoom = 150;
  settings.Protected = true;
  EXPECT_EQ(ExecuteSheetSettings(&book, 2, settings, u"View"), slrNone);
  EXPECT_EQ(TSheetSettings::Of(*book.GetSheet(2)), settings);
  book.UndoManager().Undo();
  EXPECT_EQ(TSheetSettings::Of(*book.GetSheet(2)), TSheetSettings{});

  EXPECT_EQ(ExecuteDefineName(&book, u"N1", u"=1"), u"it reads as a cell reference");
  EXPECT_EQ(ExecuteDefineName(&book, u"My Name", u"=1"), u"it holds a character that names cannot hold");
  // An empty string means success. The formula given without an equals sign is stored with one, as
  // the lookup below shows.
  EXPECT_EQ(ExecuteDefineName(&book, u"Rate", u"0.5"), u"");
  // A different case still means the same name, so this replaces the formula, and one undo brings
  // back 0.5 instead of removing the name.
  EXPECT_EQ(ExecuteDefineName(&book, u"rate", u"=0.7"), u"");
  std::u16string formula;
  book.UndoManager().Undo();
  ASSERT_TRUE(book.FindNamedFormula(u"RATE", formula));
  EXPECT_EQ(formula, u"=0.5");
  EXPECT_TRUE(ExecuteRemoveName(&book, u"Rate"));
  EXPECT_FALSE(book.FindNamedFormula(u"RATE", formula));
  book.UndoManager().Undo();
  EXPECT_TRUE(book.FindNamedFormula(u"RATE", formula));
  EXPECT_EQ(book.NameSpelling(u"RATE"), u"Rate");
  EXPECT_FALSE(ExecuteRemoveName(&book, u"Other"));
}

TEST(UndoGroups, CommandsOfAGroupAreOneStep) {
  TWorkbook book;
  Fill(book);
  TUndoManager& undo = book.UndoManager();
  undo.BeginGroup(u"tool");
  ExecuteAddSheet(&book, u"D");
  undo.BeginGroup(u"inner");
  // Index 3 is D, added earlier in the same open group, so the rename already sees that sheet
  // although no undo step exists yet.
  ExecuteRenameSheet(&book, 3, u"E");
  undo.EndGroup();
  EXPECT_FALSE(undo.CanUndo());  // nothing recorded while the outer group is open
  undo.EndGroup();
  // The inner group leaves no step or description of its own; add and rename are undone together
  // under the outer name.
  EXPECT_EQ(undo.NextUndo()->Description(), u"tool");
  undo.Undo();
  EXPECT_EQ(Names(book), (std::vector<std::u16string>{u"Sheet1", u"B", u"C"}));
  undo.Redo();
  EXPECT_EQ(Names(book), (std::vector<std::u16string>{u"Sheet1", u"B", u"C", u"E"}));
  // A group without commands records nothing, so the next undo is still the earlier one.
  undo.BeginGroup(u"empty");
  undo.EndGroup();
  EXPECT_EQ(undo.NextUndo()->Description(), u"tool");
}
