// The compact block edit: on two identical sheets it writes, undoes and redoes exactly what the
// full-snapshot multi-cell edit does, cells and change events alike, for every member of a cell.

#include <memory>
#include <string>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.UndoCommands.CellBlock.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "UndoTestBook.hpp"

using namespace Quadrivon;
using UndoTestBook::Formula;
using UndoTestBook::Number;
using UndoTestBook::Text;

namespace {

TCellAddress At(int32_t ACol, int32_t ARow) { return TCellAddress::Create(ACol, ARow); }

// Every kind of member a cell can hold, one cell each.
std::vector<TCell> Samples() {
  // The order matters: SetUp seeds old cells from the far end of this list, so index 0 is paired
  // with index 12.
  std::vector<TCell> cells;
  cells.push_back(Number(1.5));
  cells.push_back(Number(2, 3));  // a style index
  cells.push_back(Text(u"text \xD83D\xDE00"));
  cells.push_back(Formula(u"=A1*2", 3));
  TCell bold = Number(7);
  bold.HasFormatOverride = true;
  bold.FormatOverride.Font.Bold = true;
  bold.FormatOverride.NumberFormat = u"0.000";
  cells.push_back(bold);
  TCell italic = Text(u"i");
  italic.HasFormatOverride = true;
  italic.FormatOverride.Font.Italic = true;
  cells.push_back(italic);
  cells.push_back(bold);  // the same format again
  TCell rich = Text(u"ab");
  rich.RichText = {{u"a", TCellFontInfo::Default()}, {u"b", TCellFontInfo::Default()}};
  rich.RichText[1].Font.Bold = true;
  cells.push_back(rich);
  TCell spark = Formula(u"=SPARK()", 0);
  spark.Sparkline.Kind = spkLine;
  spark.Sparkline.Values = {1, 3, 2};
  cells.push_back(spark);
  // No value but a style: the cell must survive the edit as a styled blank, unlike the wholly
  // empty one at the end.
  TCell styledEmpty;
  styledEmpty.StyleIndex = 2;
  cells.push_back(styledEmpty);
  TCell boolean;
  boolean.Value = TCellValue::FromBoolean(true);
  cells.push_back(boolean);
  TCell error;
  error.Value = TCellValue::FromError(ceDiv0);
  cells.push_back(error);
  // Writing this one is a removal. It is new in row 13, where SetUp stored 1.5, so undo must bring
  // that number back.
  cells.push_back(TCell::CreateEmpty());
  return cells;
}

struct TEvent {
  TCellAddress Address;
  TCell Old;
  TCell New;
  // Compares address, old cell and new cell, so comparing two event lists checks content and order
  // together.
  friend bool operator==(const TEvent&, const TEvent&) = default;
};

class CellBlockEditCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Leaves ample room for the two commands that the test undoes and redoes in turn.
    Book.UndoManager().SetMaxLevels(100);
    Index[0] = Book.IndexOfSheet(Book.AddSheet(u"Full"));
    Index[1] = Book.IndexOfSheet(Book.AddSheet(u"Compact"));
    const std::vector<TCell> samples = Samples();
    // Old cells in column 2 of every other row; the others start empty.
    for (int32_t sheet = 0; sheet < 2; ++sheet) {
      // Row i + 1 gets sample 12 - i, for even i. Row 3 thus starts with the boolean and later
      // gets the text, while row 7 has the same bold number before and after.
      for (size_t i = 0; i < samples.size(); i += 2)
        Sheet(sheet).SetCell(At(2, static_cast<int32_t>(i) + 1), samples[samples.size() - 1 - i]);
      // Attached after seeding, so the old cells are not logged. The sheet number is captured by
      // value because the loop variable is gone when the handler runs.
      Sheet(sheet).SetOnChange(
          [this, sheet](TObject*, const TCellAddress& AAddress, const TCell& AOld, const TCell& ANew) {
            Events[sheet].push_back({AAddress, AOld, ANew});
          });
    }
  }
  void TearDown() override {
    // The handlers write to Events, which is destroyed before Book as it is declared after it, so
    // they are detached first.
    for (int32_t sheet = 0; sheet < 2; ++sheet) Sheet(sheet).SetOnChange(nullptr);
  }
  // 0: the sheet of the full snapshots, 1: that of the compact command.
  TWorksheet& Sheet(int32_t AWhich) const { return *Book.GetSheet(Index[AWhich]); }
  // Twenty rows by three columns reach past the edited cells, so a stray write beside or below
  // them shows up as well.
  std::vector<TCell> Dump(int32_t AWhich) const {
    std::vector<TCell> cells;
    for (int32_t row = 1; row <= 20; ++row)
      for (int32_t col = 1; col <= 3; ++col) cells.push_back(Sheet(AWhich).GetCellAt(col, row));
    return cells;
  }

  TWorkbook Book;
  // Commands address a sheet by index, so the positions are looked up after adding the sheets.
  int32_t Index[2] = {0, 0};
  std::vector<TEvent> Events[2];
};

}  // namespace

TEST_F(CellBlockEditCommandTest, WritesUndoesAndRedoesLikeFullSnapshots) {
  const std::vector<TCell> samples = Samples();
  std::vector<TCellSnapshot> olds, news;
  auto compact = std::make_shared<TCellBlockEditCommand>(&Book, Index[1], u"Paste");
  for (size_t i = 0; i < samples.size(); ++i) {
    const TCellAddress address = At(2, static_cast<int32_t>(i) + 1);
    // Both sheets were seeded alike, so old cells read from the second one also serve the
    // snapshots of the first.
    const TCell old = Sheet(1).GetCell(address);
    olds.push_back({address, old});
    news.push_back({address, samples[i]});
    // A null old cell means that nothing was stored at the address, so undo has to leave it empty.
    compact->Add(address, Sheet(1).HasCell(address) ? &old : nullptr, samples[i]);
  }
  // A plain value over a stored cell and over an empty one.
  for (int32_t row : {1, 2}) {
    const TCellAddress address = At(3, row);
    olds.push_back({address, TCell::CreateEmpty()});
    news.push_back({address, Number(row)});
    compact->AddValue(address, nullptr, TCellValue::FromNumber(row));
  }
  ASSERT_EQ(compact->Count(), samples.size() + 2);
  // The command must hand back each old and new cell before it has run, whatever compact form it
  // keeps them in.
  for (size_t i = 0; i < olds.size(); ++i) {
    EXPECT_EQ(compact->OldCell(i), olds[i].Cell) << i;
    EXPECT_EQ(compact->NewCell(i), news[i].Cell) << i;
  }
  EXPECT_EQ(compact->Description(), u"Paste");
  // Both logs start empty here, so the total at the end counts just the commands' own events.
  Events[0].clear();
  Events[1].clear();
  Book.UndoManager().ExecuteCommand(std::make_shared<TMultiCellEditCommand>(&Book, Index[0], olds, news, u"Paste"));
  Book.UndoManager().ExecuteCommand(compact);
  EXPECT_EQ(Dump(0), Dump(1));
  for (size_t i = 0; i < samples.size(); ++i)
    EXPECT_EQ(Sheet(1).GetCellAt(2, static_cast<int32_t>(i) + 1), samples[i]) << i;
  // The first undo reverts the compact command and the second the snapshots; the redos then run in
  // the opposite order.
  Book.UndoManager().Undo();
  Book.UndoManager().Undo();
  EXPECT_EQ(Dump(0), Dump(1));
  for (size_t i = 0; i < olds.size(); ++i) EXPECT_EQ(Sheet(1).GetCell(olds[i].Address), olds[i].Cell) << i;
  Book.UndoManager().Redo();
  Book.UndoManager().Redo();
  EXPECT_EQ(Dump(0), Dump(1));
  EXPECT_EQ(Events[0], Events[1]);  // the same events, in the same order
  // Execute, undo and redo each raise one event per cell: 3 times 15 is 45. Row 7 counts too,
  // although its old and new cells are equal.
  EXPECT_EQ(Events[1].size(), 3 * olds.size());
}

TEST_F(CellBlockEditCommandTest, AMissingSheetMakesItDoNothing) {
  // No sheet has index 7, so Execute and Undo must return without touching the sheets that do
  // exist.
  auto command = std::make_shared<TCellBlockEditCommand>(&Book, 7, u"Paste");
  command->AddValue(At(1, 1), nullptr, TCellValue::FromNumber(1));
  command->Execute();
  command->Undo();
  for (int32_t sheet = 0; sheet < Book.SheetCount(); ++sheet) EXPECT_FALSE(Book.GetSheet(sheet)->HasCell(At(1, 1)));
  EXPECT_TRUE(command->OldCell(5).IsEmpty());  // past the end: an empty cell
}
