// The sheet's index of legacy array formula blocks: kept in step with every way cells are written,
// moved and put back, and the range checks that read it.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "Quadrivon.CellStore.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;

namespace ArrayBlockIndexTestFile {

// Only the cell that holds the formula carries the size of the block. It needs a formula because a
// sheet drops the area from a cell with any other value.
TCell ArrayCell(int32_t ARows, int32_t ACols) {
  TCell cell;
  cell.Value = TCellValue::FromFormula(u"=1");
  cell.ArrayArea = {ARows, ACols};
  return cell;
}

TCellAddress At(const char16_t* AA1) { return TCellAddress::FromA1(AA1); }

// What a walk over every stored cell finds: the reference the index must equal.
std::map<uint64_t, TArrayFormulaArea> Scanned(const TWorksheet& ASheet) {
  // Keyed by packed address like the index itself, so the two maps can be compared directly.
  std::map<uint64_t, TArrayFormulaArea> blocks;
  ASheet.ForEachCell([&](const TCellAddress& A, const TCell& C) {
    if (C.ArrayArea.IsSet()) blocks[A.Packed()] = C.ArrayArea;
  });
  return blocks;
}

// Comparing whole maps catches an entry left behind as well as one not added or with the wrong
// size.
void ExpectInStep(const TWorksheet& ASheet) { EXPECT_TRUE(Scanned(ASheet) == ASheet.Cells().ArrayBlocks()); }

}  // namespace ArrayBlockIndexTestFile

using namespace ArrayBlockIndexTestFile;

TEST(ArrayBlockIndex, FollowsWritesStructuralEditsUndoAndBatches) {
  TWorkbook book;
  TWorksheet& sheet = *book.GetSheet(0);
  TUndoManager& undo = book.UndoManager();
  const auto edit = [&](const char16_t* AA1, const TCell& ANew) {
    // The old cell is read before the command runs, which gives Undo the value and block to put
    // back.
    undo.ExecuteCommand(std::make_shared<TCellEditCommand>(&book, 0, At(AA1), sheet.GetCell(At(AA1)), ANew));
  };
  // The steps build on each other and cannot be reordered. Inserting three rows moves the block
  // F10:F12 to F13:F15, so deleting three rows from row 13 removes exactly that block and leaves
  // the other.
  struct TStep {
    const char* Name;
    std::function<void()> Run;
    size_t Blocks;
  } const steps[] = {
      {"a block written", [&] { edit(u"B2", ArrayCell(2, 2)); }, 1},
      {"a second one", [&] { edit(u"F10", ArrayCell(3, 1)); }, 2},
      {"its formula rewritten, the block kept",
       [&] {
         TCell c = sheet.GetCell(At(u"B2"));
         // The copy still has its ArrayArea, so writing another formula keeps the block.
         c.Value = TCellValue::FromFormula(u"=2");
         edit(u"B2", c);
       },
       2},
      {"a plain value written over a block's cell drops the block",
       [&] {
         TCell c = sheet.GetCell(At(u"F10"));
         // The copy still carries the area here too, and it is the number that makes the sheet
         // drop it.
         c.Value = TCellValue::FromNumber(4);
         edit(u"F10", c);
       },
       1},
      {"undone", [&] { undo.Undo(); }, 2},
      {"rows inserted above", [&] { book.InsertRows(0, 1, 3); }, 2},
      {"rows deleted with a block", [&] { book.DeleteRows(0, 13, 3); }, 1},
      {"undone", [&] { undo.Undo(); }, 2},
      {"columns moved", [&] { book.MoveColumns(0, 1, 3, 8); }, 2},
      {"the value path writes over a block",
       [&] {
         // Taken from the index because the steps before have moved the blocks away from their
         // first addresses.
         const TCellAddress first = TCellAddress::FromPacked(sheet.Cells().ArrayBlocks().begin()->first);
         sheet.StoreValueQuietly(first, TCellValue::FromNumber(1), 0);
       },
       1},
      {"a clear", [&] { sheet.ClearCells(); }, 0},
  };
  for (const TStep& s : steps) {
    SCOPED_TRACE(s.Name);
    s.Run();
    // The fixed count guards against the scan and the index being wrong in the same way.
    EXPECT_EQ(s.Blocks, sheet.Cells().ArrayBlocks().size());
    ExpectInStep(sheet);
  }

  // Cells appended as a batch, moved down first, as a loader does.
  TCellStore::TBatch batch;
  // After the shift by 4 rows this 2 by 3 block starts at A5 and covers A5:C6, the range expected
  // below as column 1, row 5 to column 3, row 6.
  ASSERT_TRUE(batch.AddCell(At(u"A1").Packed(), ArrayCell(2, 3)));
  ASSERT_TRUE(batch.AddNumber(At(u"A9").Packed(), 5, 0));
  ASSERT_TRUE(batch.ShiftRows(4));
  ASSERT_TRUE(sheet.AppendCellsQuietly(batch));
  EXPECT_EQ((TCellRange::Create(1, 5, 3, 6)), sheet.ArrayFormulaBlocks(TCellRange::Create(1, 1, 10, 10)).at(0));
  ExpectInStep(sheet);
}

TEST(ArrayBlockIndex, ABlockBelongsToAFormulaOnly) {
  TWorkbook book;
  TWorksheet& sheet = *book.GetSheet(0);
  TCell text = ArrayCell(2, 2);
  text.Value = TCellValue::FromText(u"x");
  sheet.SetCell(At(u"A1"), text);
  // The area is dropped when the cell is stored, not just left out of the index.
  EXPECT_FALSE(sheet.GetCell(At(u"A1")).ArrayArea.IsSet());
  TCell styled = ArrayCell(2, 2);
  // An empty value with a style is no formula either, so the area goes again.
  styled.Value = TCellValue::Empty();
  styled.StyleIndex = 1;
  sheet.SetCell(At(u"A1"), styled);
  EXPECT_TRUE(sheet.Cells().ArrayBlocks().empty());
  // A1 alone would cut a 2 by 2 block, so false shows that none is left there.
  EXPECT_FALSE(sheet.RangeCutsArrayFormula(TCellRange::Create(1, 1, 1, 1)));
}

TEST(ArrayBlockIndex, RangeCellAndMoveChecks) {
  TWorkbook book;
  TWorksheet& sheet = *book.GetSheet(0);
  sheet.SetCell(At(u"C3"), ArrayCell(2, 2));  // C3:D4
  // A block at the sheet's bottom edge counts as far as the sheet goes.
  sheet.SetCell(TCellAddress::Create(1, MaxRows - 1), ArrayCell(5, 1));
  // Its lower cells lie far from the cell that holds the formula, so a check that looked only near
  // the range would overlook the block.
  sheet.SetCell(At(u"H101"), ArrayCell(40, 1));  // a tall one: H101:H140
  const auto range = [](const char16_t* AA1) { return TCellRange::FromA1(AA1); };
  // A range cuts a block when it holds some of its cells but not all. D4:E9 takes only D4 from
  // C3:D4, while A1:G9 takes the whole block. G130:I145 leaves H101:H129 outside. The bottom block
  // is only two rows high on the sheet, so A1048575:A1048576 covers it.
  for (const auto& [text, cuts] : std::vector<std::pair<const char16_t*, bool>>{{u"C3", true},
                                                                                {u"D4:E9", true},
                                                                                {u"A1:C10", true},
                                                                                {u"C3:D4", false},
                                                                                {u"A1:G9", false},
                                                                                {u"H140", true},
                                                                                {u"G130:I145", true},
                                                                                {u"A101:Z140", false},
                                                                                {u"E1:F9", false},
                                                                                {u"A1048575:A1048576", false},
                                                                                {u"A1048576", true}}) {
    SCOPED_TRACE(Utf16ToUtf8(text));
    EXPECT_EQ(cuts, sheet.RangeCutsArrayFormula(range(text)));
  }
  // D4 is listed twice but is one cell, so this is two of the block's four cells.
  const std::vector<TCellAddress> part{At(u"C3"), At(u"D4"), At(u"D4")};
  // The order does not matter, and H1 belongs to no block.
  const std::vector<TCellAddress> whole{At(u"D4"), At(u"C3"), At(u"C4"), At(u"D3"), At(u"H1")};
  EXPECT_TRUE(sheet.CellsCutArrayFormula(part));
  EXPECT_FALSE(sheet.CellsCutArrayFormula(whole));
  EXPECT_FALSE(sheet.CellsCutArrayFormula({At(u"E3"), At(u"B4")}));

  // DestBefore is the row or column, numbered as before the move, that the moved ones are put in
  // front of. Rows 8 and 9 put before 4 would part rows 3 and 4 of the block; put before 3 they
  // land above it and push it down whole.
  struct TMove {
    const char* Name;
    bool Rows;
    int32_t Start, Count, DestBefore;
    bool Cuts;
  } const moves[] = {
      {"its rows moved up together", true, 3, 2, 1, false},    {"one of its rows moved away", true, 4, 1, 9, true},
      {"rows moved in between its rows", true, 8, 2, 4, true}, {"rows moved to just above it", true, 8, 2, 3, false},
      {"rows moved past it from above", true, 1, 1, 6, false}, {"a column moved into it", false, 6, 1, 4, true},
      {"its columns moved right", false, 3, 2, 9, false},
  };
  for (const TMove& m : moves) {
    SCOPED_TRACE(m.Name);
    EXPECT_EQ(m.Cuts, sheet.MoveCutsArrayFormula(m.Rows, m.Start, m.Count, m.DestBefore));
  }
  // A refused move leaves the cells where they are.
  book.MoveRows(0, 4, 1, 9);
  EXPECT_TRUE(sheet.GetCell(At(u"C3")).ArrayArea.IsSet());
  // Rows 8 and 9 before row 4 would split C3:D4, so the command refuses to run and captures
  // nothing.
  auto command = std::make_shared<TRowColMoveCommand>(&book, 0, true, 8, 2, 4);
  command->Execute();
  EXPECT_FALSE(command->Captured());
  EXPECT_TRUE(sheet.GetCell(At(u"C3")).ArrayArea.IsSet());

  // A sort's new row order: rows of a block inside the range may not move, nor may the range cut one.
  const TCellRange data = range(u"A2:F6");
  // Rows 2 and 6 change places while the block's rows 3 and 4 stay, so nothing is cut. The next
  // order swaps 3 and 4 and does cut it.
  EXPECT_FALSE(sheet.RowOrderCutsArrayFormula(data, {6, 3, 4, 5, 2}));
  EXPECT_TRUE(sheet.RowOrderCutsArrayFormula(data, {2, 4, 3, 5, 6}));
  // No row moves here, but the range ends at column C and leaves the block's column D outside.
  EXPECT_TRUE(sheet.RowOrderCutsArrayFormula(range(u"A2:C6"), {2, 3, 4, 5, 6}));
}
