// The structural commands: every insert, delete and move of rows or columns undoes to exactly the
// workbook it started from (cells, every part, names, formulas, validations and charts of other
// sheets) and redoes to exactly the state of its first run, however often it goes back and forth.

#include <memory>
#include <string>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "UndoTestBook.hpp"
#include "WorkbookDump.hpp"

using namespace Quadrivon;
using QdvTest::DumpWorkbook;

namespace {

// One edit, with rows and columns counted from 1. IsDelete matters only for inserts and deletes,
// DestBefore only for moves. DestBefore counts in the numbering before the move, so moving rows
// 2-4 before 12 leaves them at 9-11.
struct TStructuralCase {
  const char* Name;
  bool IsMove;
  bool IsRows;
  bool IsDelete;
  int32_t Start;
  int32_t Count;
  int32_t DestBefore;
};

// Execute and Undo take no workbook, so the command works on the address passed here and the book
// must outlive it.
IUndoCommandPtr MakeCommand(TWorkbook& ABook, int32_t ASheet, const TStructuralCase& C) {
  if (C.IsMove) return std::make_shared<TRowColMoveCommand>(&ABook, ASheet, C.IsRows, C.Start, C.Count, C.DestBefore);
  return std::make_shared<TRowColShiftCommand>(&ABook, ASheet, C.IsRows, C.IsDelete, C.Start, C.Count);
}

// Each case has to change the test book on its first sheet, or the round trip test stops at its
// check that the states differ. The count 0x7FFFFFFF makes start plus count overflow 32 bits
// unless it is limited first, and inserting three columns at MaxColumns - 1 asks for more than the
// two that are left there.
const TStructuralCase Cases[] = {
    {"insert two rows at 3", false, true, false, 3, 2, 0},
    {"delete rows 3-4 (merge, picture, comment rows)", false, true, true, 3, 2, 0},
    {"delete rows 5-12 (chart and merge anchors)", false, true, true, 5, 8, 0},
    {"delete the table rows", false, true, true, 14, 5, 0},
    {"delete the last table row", false, true, true, 18, 1, 0},
    {"insert a row at the top (pushes the last row off)", false, true, false, 1, 1, 0},
    {"delete every row", false, true, true, 1, 0x7FFFFFFF, 0},
    {"insert a column at 2", false, false, false, 2, 1, 0},
    {"delete columns 1-2", false, false, true, 1, 2, 0},
    {"delete columns 2-7", false, false, true, 2, 6, 0},
    {"insert columns at the far right", false, false, false, MaxColumns - 1, 3, 0},
    {"move rows 2-4 before 12", true, true, false, 2, 3, 12},
    {"move rows 14-18 before 1", true, true, false, 14, 5, 1},
    {"move columns 1-2 before 6", true, false, false, 1, 2, 6},
    {"move column 9 before 1", true, false, false, 9, 1, 1},
};

}  // namespace

TEST(StructuralCommandsTest, UndoRestoresExactlyAndRedoRepeatsTheFirstRun) {
  for (const TStructuralCase& c : Cases) {
    SCOPED_TRACE(c.Name);
    auto book = UndoTestBook::Make();
    TUndoManager& undo = book->UndoManager();
    const std::string before = DumpWorkbook(*book);
    undo.ExecuteCommand(MakeCommand(*book, 0, c));
    const std::string after = DumpWorkbook(*book);
    // An edit that changed nothing would pass every comparison below without testing undo at all.
    ASSERT_NE(before, after);
    // The second round matters because its undo starts from what redo left behind, not from the
    // first run.
    for (int round = 0; round < 2; ++round) {
      undo.Undo();
      ASSERT_EQ(before, DumpWorkbook(*book));
      undo.Redo();
      ASSERT_EQ(after, DumpWorkbook(*book));
    }
  }
}

TEST(StructuralCommandsTest, EditsOnTheOtherSheetUndoToo) {
  // The edited sheet is the one that others do not refer to; formulas, names and charts on
  // "Data" that name "Other" follow and come back.
  const TStructuralCase cases[] = {{"insert row", false, true, false, 1, 2, 0},
                                   {"delete column", false, false, true, 1, 1, 0},
                                   {"move rows", true, true, false, 1, 1, 4}};
  for (const TStructuralCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto book = UndoTestBook::Make();
    const std::string before = DumpWorkbook(*book);
    book->UndoManager().ExecuteCommand(MakeCommand(*book, 1, c));
    // The dump covers the whole workbook, so this comparison also sees what the edit did to
    // formulas on the first sheet.
    ASSERT_NE(before, DumpWorkbook(*book));
    book->UndoManager().Undo();
    EXPECT_EQ(before, DumpWorkbook(*book));
  }
}

// Here the cases pile up on one book, so later edits meet what earlier ones left, such as a sheet
// with all its rows deleted. Each command must take exactly one step in the history, or the later
// comparisons would be off by one.
TEST(StructuralCommandsTest, StackedEditsUndoInReverseToTheStart) {
  auto book = UndoTestBook::Make();
  TUndoManager& undo = book->UndoManager();
  std::vector<std::string> states{DumpWorkbook(*book)};
  for (const TStructuralCase& c : Cases) {
    undo.ExecuteCommand(MakeCommand(*book, 0, c));
    states.push_back(DumpWorkbook(*book));
  }
  // The test lowers i before the body runs, so the 16 states of 15 cases are compared from index
  // 14 down to 0. The unsigned index is not read after it wraps.
  for (std::size_t i = states.size() - 1; i-- > 0;) {
    undo.Undo();
    ASSERT_EQ(states[i], DumpWorkbook(*book)) << "after undoing step " << i;
  }
  for (std::size_t i = 1; i < states.size(); ++i) {
    undo.Redo();
    ASSERT_EQ(states[i], DumpWorkbook(*book)) << "after redoing step " << i;
  }
}

TEST(StructuralCommandsTest, DeletedDrawingsComeBackAsTheSameObjects) {
  auto book = UndoTestBook::Make();
  TUndoManager& undo = book->UndoManager();
  TSheetDrawingList& drawings = book->GetSheet(0)->Drawings();
  auto added = std::make_unique<TSheetDrawing>();
  added->Anchor = UndoTestBook::TwoCell(1, 30, 2, 31);
  // The raw pointer is taken before ownership moves into the command. It serves only for comparing
  // identity later.
  TSheetDrawing* identity = added.get();
  TSheetDrawing* chart = drawings.GetItem(0);
  undo.ExecuteCommand(std::make_shared<TDrawingAddCommand>(book.get(), 0, std::move(added)));
  const std::string before = DumpWorkbook(*book);
  // Deletes rows 1-40, which hold the anchors of all three drawings, the added one included.
  undo.ExecuteCommand(std::make_shared<TRowColShiftCommand>(book.get(), 0, true, true, 1, 40));
  ASSERT_EQ(0, drawings.Count());
  undo.Undo();
  EXPECT_EQ(before, DumpWorkbook(*book));
  // Equal dumps could also come from rebuilt copies. Comparing addresses proves that the same
  // objects went back to their old positions.
  EXPECT_EQ(chart, drawings.GetItem(0));
  EXPECT_EQ(identity, drawings.GetItem(2));
  // The add command still finds its drawing, so its own undo takes it out again.
  undo.Undo();
  EXPECT_EQ(2, drawings.Count());
  for (int32_t i = 0; i < drawings.Count(); ++i) EXPECT_NE(identity, drawings.GetItem(i));
}

TEST(StructuralCommandsTest, DeletingTheLastTableRowsAndUndoingBringsTheTableBack) {
  auto book = UndoTestBook::Make();
  TWorksheet& sheet = *book->GetSheet(0);
  // Rows 14-18 are the whole table A14:C18, header included, so the table itself goes and undo has
  // to bring back its range and column names.
  book->UndoManager().ExecuteCommand(std::make_shared<TRowColShiftCommand>(book.get(), 0, true, true, 14, 5));
  ASSERT_EQ(nullptr, sheet.Tables().FindByName(u"Sales"));
  book->UndoManager().Undo();
  const TSheetTable* table = sheet.Tables().FindByName(u"Sales");
  ASSERT_NE(nullptr, table);
  EXPECT_EQ(TCellRange::Create(1, 14, 3, 18), table->Ref());
  EXPECT_EQ((std::vector<std::u16string>{u"Region", u"Units", u"Price"}), table->ColumnNames());
}

TEST(StructuralCommandsTest, FormulaOverwrittenOnAnotherSheetSinceIsLeftAlone) {
  auto book = UndoTestBook::Make();
  TWorksheet& other = *book->GetSheet(1);
  book->UndoManager().ExecuteCommand(std::make_shared<TRowColShiftCommand>(book.get(), 0, true, false, 1, 1));
  ASSERT_EQ(u"=Data!A4", other.GetStoredValue(TCellAddress::Create(1, 1)).Formula.Str());
  other.SetCell({1, 1}, UndoTestBook::Number(9));  // outside the history
  // Undo may put a formula back only where the cell still holds what the edit wrote. A1 now holds
  // 9 and keeps it, while the untouched formula in A2 returns to B1:B10.
  book->UndoManager().Undo();
  EXPECT_EQ(9, other.GetStoredValue(TCellAddress::Create(1, 1)).Number);
  EXPECT_EQ(u"=SUM(Data!B1:B10)", other.GetStoredValue(TCellAddress::Create(1, 2)).Formula.Str());
}

TEST(StructuralCommandsTest, DescriptionsAndCommandsThatChangeNothing) {
  TWorkbook book;
  struct {
    IUndoCommandPtr Command;
    const char16_t* Text;
  } const cases[] = {
      {std::make_shared<TRowColShiftCommand>(&book, 0, true, false, 1, 1), u"Insert rows"},
      {std::make_shared<TRowColShiftCommand>(&book, 0, false, false, 1, 1), u"Insert columns"},
      {std::make_shared<TRowColShiftCommand>(&book, 0, true, true, 1, 1), u"Delete rows"},
      {std::make_shared<TRowColShiftCommand>(&book, 0, false, true, 1, 1), u"Delete columns"},
      {std::make_shared<TRowColMoveCommand>(&book, 0, true, 1, 1, 3), u"Move rows"},
      {std::make_shared<TRowColMoveCommand>(&book, 0, false, 1, 1, 3), u"Move columns"},
  };
  // These commands are never executed; the text follows from the arguments alone.
  for (const auto& c : cases) EXPECT_EQ(c.Text, c.Command->Description());

  // A missing sheet, an edit outside the sheet and a move onto itself record nothing.
  auto withData = UndoTestBook::Make();
  const std::string before = DumpWorkbook(*withData);
  // In order: sheet index 5 does not exist, row 0 lies outside the sheet, a count of 0 inserts
  // nothing, and moving columns 2-3 before 3 names a place inside the block itself.
  const std::shared_ptr<TRowColStructureCommand> idle[] = {
      std::make_shared<TRowColShiftCommand>(withData.get(), 5, true, false, 1, 1),
      std::make_shared<TRowColShiftCommand>(withData.get(), 0, true, true, 0, 3),
      std::make_shared<TRowColShiftCommand>(withData.get(), 0, true, false, 4, 0),
      std::make_shared<TRowColMoveCommand>(withData.get(), 0, false, 2, 2, 3),
  };
  for (const auto& command : idle) {
    command->Execute();
    EXPECT_FALSE(command->Captured());
    // Undo must also cope with a command that captured nothing and leave the book as it is.
    command->Undo();
  }
  EXPECT_EQ(before, DumpWorkbook(*withData));
}

// Names local to a sheet follow a structural edit like workbook-wide ones, and undo puts them back.
TEST(StructuralCommandsTest, LocalNamesFollowTheEditAndComeBackOnUndo) {
  TWorkbook book;
  book.GetSheet(0)->SetName(u"Data");
  ASSERT_TRUE(book.SetLocalName(0, u"Corner", u"=Data!$B$5", true));
  // Three rows go in at row 2, so the name's target moves from row 5 to row 8. The lookups use
  // another letter case than the definition.
  book.UndoManager().ExecuteCommand(std::make_shared<TRowColShiftCommand>(&book, 0, true, false, 2, 3));
  std::u16string formula;
  ASSERT_TRUE(book.FindNamedFormulaFor(u"corner", 0, formula));
  EXPECT_EQ(Quadrivon::Utf16ToUtf8(formula), "=Data!$B$8");
  book.UndoManager().Undo();
  ASSERT_TRUE(book.FindNamedFormulaFor(u"corner", 0, formula));
  EXPECT_EQ(Quadrivon::Utf16ToUtf8(formula), "=Data!$B$5");
  // The name was defined as hidden, and undo has to bring back that flag along with the formula.
  EXPECT_TRUE(book.GetSheet(0)->LocalNames().at(u"CORNER").Hidden);
}

// A legacy array formula's block (B2:C4 here) moves or goes as a whole; an inserted or deleted row
// or column cutting through it is refused and records nothing.
TEST(StructuralCommandsTest, ShiftsCuttingThroughAnArrayFormulaBlockAreRefused) {
  // Cuts is true when the edit would split the block or remove just a part of it. Inserting at its
  // first row or column only pushes it along: two rows at row 2 take B2 to B4. Deleting rows 1-2
  // takes only its top row, so that is refused, while deleting rows 2-4 removes it whole.
  struct TCase {
    const char* Name;
    bool IsRows, IsDelete;
    int32_t Start, Count;
    bool Cuts;
    const char16_t* BlockAfter;  // where the block's own cell is afterwards, empty when gone
  } const cases[] = {
      {"rows inserted at the block's first row move it", true, false, 2, 2, false, u"B4"},
      {"a row inserted inside", true, false, 3, 1, true, u"B2"},
      {"a row inserted after it", true, false, 5, 1, false, u"B2"},
      {"its middle row deleted", true, true, 3, 1, true, u"B2"},
      {"rows deleted across its top", true, true, 1, 2, true, u"B2"},
      {"its rows deleted", true, true, 2, 3, false, u""},
      {"rows around it deleted", true, true, 1, 6, false, u""},
      {"a row above it deleted", true, true, 1, 1, false, u"B1"},
      {"a column inserted inside", false, false, 3, 1, true, u"B2"},
      {"a column inserted at its first column", false, false, 2, 1, false, u"C2"},
      {"its last column deleted", false, true, 3, 1, true, u"B2"},
      {"its columns deleted", false, true, 2, 2, false, u""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TWorkbook book;
    TWorksheet& sheet = *book.GetSheet(0);
    TCell block = TCell::CreateEmpty();
    block.Value = TCellValue::FromFormula(u"=E1:F3");
    block.ArrayArea = {3, 2};
    sheet.SetCell(TCellAddress::FromA1(u"B2"), block);
    // The check takes one signed count, negative for a delete, while the command takes a flag and
    // a positive count.
    EXPECT_EQ(c.Cuts, sheet.ShiftCutsArrayFormula(c.IsRows, c.Start, c.IsDelete ? -c.Count : c.Count));
    auto command = std::make_shared<TRowColShiftCommand>(&book, 0, c.IsRows, c.IsDelete, c.Start, c.Count);
    command->Execute();
    EXPECT_EQ(!c.Cuts, command->Captured());
    // Only the block's own cell carries an area, so exactly one is expected, or none when the
    // block was deleted. Its size stays 3 by 2 wherever it moves.
    int found = 0;
    std::u16string at;
    sheet.ForEachCell([&](const TCellAddress& A, const TCell& C) {
      if (!C.ArrayArea.IsSet()) return;
      ++found;
      at = A.ToA1();
      EXPECT_EQ(C.ArrayArea, (TArrayFormulaArea{3, 2}));
    });
    EXPECT_EQ(std::u16string(c.BlockAfter), at);
    EXPECT_EQ(at.empty() ? 0 : 1, found);
  }
  // Through the workbook directly too.
  TWorkbook book;
  TCell block = TCell::CreateEmpty();
  block.Value = TCellValue::FromFormula(u"=1");
  block.ArrayArea = {2, 2};
  book.GetSheet(0)->SetCell(TCellAddress::FromA1(u"A1"), block);
  // The block is A1:B2. A row inserted at 2 would split it and deleting column 2 would take half
  // of it, so both calls must leave it whole.
  book.InsertRows(0, 2, 1);
  book.DeleteColumns(0, 2, 1);
  EXPECT_EQ(book.GetSheet(0)->GetCell(TCellAddress::FromA1(u"A1")).ArrayArea, (TArrayFormulaArea{2, 2}));
}
