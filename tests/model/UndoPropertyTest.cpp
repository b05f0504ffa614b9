// Property: any sequence of cell edits, format changes, merges and unmerges, resizes, structural
// commands and fills, undone step by step, passes back through every earlier state to the exact
// starting workbook; redone step by step, it passes through the same states to the end again.

#include <random>
#include <string>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.Fill.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "UndoTestBook.hpp"
#include "WorkbookDump.hpp"

using namespace Quadrivon;
using QdvTest::DumpWorkbook;

namespace {

// Applies one random operation per Step. Each operation reads the current state of the sheet for
// its old values and runs its command at once; a change in between would make those old values
// stale.
class TRandomEditor {
 public:
  TRandomEditor(TWorkbook& ABook, uint32_t ASeed) : FBook(ABook), FRandom(ASeed) {}

  void Step() {
    // Eight steps in ten go to sheet 0. The choice is stored first because every operation below
    // reads FSheet.
    FSheet = Pick(0, 9) < 8 ? 0 : 1;
    switch (Pick(0, 9)) {
      case 0:
      case 1: return EditCell();
      case 2: return FormatCells();
      case 3: return Merge();
      case 4: return Resize();
      case 5:
      case 6: return Shift();
      case 7: return Move();
      default: return Fill();
    }
  }

 private:
  // A seed repeats a run within one build only: the standard does not fix the distribution's
  // algorithm, nor the order in which several Pick calls in one argument list are evaluated.
  int32_t Pick(int32_t ALo, int32_t AHi) { return std::uniform_int_distribution<int32_t>(ALo, AHi)(FRandom); }
  TWorksheet& Sheet() { return *FBook.GetSheet(FSheet); }
  TCellAddress Address() { return TCellAddress::Create(Pick(1, 9), Pick(1, 22)); }
  void Run(const IUndoCommandPtr& ACommand) { FBook.UndoManager().ExecuteCommand(ACommand); }

  TCell RandomCell() {
    static const char16_t* const formulas[] = {u"=A1+B2",       u"=SUM($A$1:A5)", u"=Data!C3*2",
                                               u"=Other!A1:B4", u"=Total+1",      u"=INDEX(Data!A:A,3)"};
    TCell c;
    // One cell in five has no value and two in five hold a formula, half of those with a cached
    // result. Numbers are quarters from -12.5 to 12.5, which a double holds exactly.
    switch (Pick(0, 4)) {
      case 0: break;
      case 1: c.Value = TCellValue::FromNumber(Pick(-50, 50) / 4.0); break;
      case 2: c.Value = TCellValue::FromText(Pick(0, 1) ? u"abc" : u"x y"); break;
      default:
        c.Value = TCellValue::FromFormula(formulas[Pick(0, 5)]);
        if (Pick(0, 1)) c.SetCachedResult(TCellValue::FromNumber(Pick(0, 9)));
    }
    // One cell in four gets a style, including cells without a value, so style-only cells occur
    // too.
    c.StyleIndex = Pick(0, 3) == 0 ? Pick(1, 4) : 0;
    return c;
  }

  void EditCell() {
    const TCellAddress a = Address();
    Run(std::make_shared<TCellEditCommand>(&FBook, FSheet, a, Sheet().GetCell(a), RandomCell()));
  }

  void FormatCells() {
    std::vector<TCellSnapshot> olds, news;
    const TCellAddress a = Address();
    const int32_t style = Pick(0, 5);
    // Both loop bounds are drawn anew on every pass, so the block can be ragged. A bound is at
    // least one past the start, which guarantees at least one cell.
    for (int32_t r = a.Row; r < a.Row + Pick(1, 3); ++r)
      for (int32_t c = a.Col; c < a.Col + Pick(1, 3); ++c) {
        const TCellAddress at = TCellAddress::Create(c, r);
        TCell cell = Sheet().GetCell(at);
        // The copy must be stored before the style is changed, as it is what undo writes back.
        olds.push_back({at, cell});
        cell.StyleIndex = style;
        // Style 5 also switches on a bold override; the other styles clear any override the cell
        // had.
        cell.HasFormatOverride = style == 5;
        cell.FormatOverride.Font.Bold = style == 5;
        news.push_back({at, cell});
      }
    Run(std::make_shared<TMultiCellEditCommand>(&FBook, FSheet, olds, news, u"Format cells"));
  }

  void Merge() {
    const TCellAddress a = Address();
    const TCellRange r = TCellRange::Create(a.Col, a.Row, a.Col + Pick(0, 2), a.Row + Pick(0, 2));
    // Two in three are merges, the rest unmerges. Nothing keeps the range off existing merges, so
    // overlaps happen.
    Run(std::make_shared<TMergeCommand>(&FBook, FSheet, r, Pick(0, 2) > 0));
  }

  void Resize() {
    TRowColSizing& sizing = Sheet().Sizing();
    if (Pick(0, 1)) {
      const int32_t row = Pick(1, 22);
      Run(std::make_shared<TRowResizeCommand>(&FBook, FSheet, row, sizing.GetRowHeightPt(row), Pick(5, 60)));
      return;
    }
    std::vector<int32_t> cols;
    std::vector<double> olds, news;
    // The same column can be drawn twice. Both old widths are read before the command runs, so
    // they are equal and undo gives the right width in either order.
    for (int32_t i = Pick(1, 3); i > 0; --i) {
      cols.push_back(Pick(1, 9));
      olds.push_back(sizing.GetColWidthChars(cols.back()));
      news.push_back(Pick(2, 40) / 2.0);
    }
    Run(std::make_shared<TColResizeCommand>(&FBook, FSheet, cols, olds, news));
  }

  void Shift() {
    const bool rows = Pick(0, 1);
    // The start is drawn from 1 to 20 for rows but only 1 to 8 for columns, in line with the small
    // area that Address fills.
    Run(std::make_shared<TRowColShiftCommand>(&FBook, FSheet, rows, Pick(0, 1), Pick(1, rows ? 20 : 8), Pick(1, 3)));
  }

  void Move() {
    const bool rows = Pick(0, 1);
    Run(std::make_shared<TRowColMoveCommand>(&FBook, FSheet, rows, Pick(1, 12), Pick(1, 3), Pick(1, 16)));
  }

  void Fill() {
    const TCellAddress a = Address();
    const TCellRange source = TCellRange::Create(a.Col, a.Row, a.Col + Pick(0, 1), a.Row + Pick(0, 2));
    const TCellRange target = QuadrivonComputeFillDest(source, Pick(1, 12), Pick(1, 26));
    // Does not go through Run: the fill gets the workbook and records its own command, or none if
    // it refuses.
    QuadrivonApplyFill(&FBook, FSheet, &Sheet(), source, target, Pick(0, 3) == 0, u"Fill");
  }

  TWorkbook& FBook;
  std::mt19937 FRandom;
  int32_t FSheet = 0;
};

}  // namespace

TEST(UndoPropertyTest, UndoAllGivesTheStartAndRedoAllTheEnd) {
  constexpr int Seeds = 25;
  constexpr int Steps = 60;
  for (uint32_t seed = 1; seed <= Seeds; ++seed) {
    SCOPED_TRACE(seed);
    auto book = UndoTestBook::Make();
    TUndoManager& undo = book->UndoManager();
    TRandomEditor editor(*book, seed);
    int recorded = 0;
    // Undo and Redo raise this event too, but the count is read only while steps are being run.
    undo.SetOnChanged([&recorded](TObject*) { ++recorded; });
    std::vector<std::string> states{DumpWorkbook(*book)};
    for (int i = 0; i < Steps; ++i) {
      const int before = recorded;
      editor.Step();
      // Adds one state per recorded step, so states[i] is the workbook after i commands. This
      // needs each step to leave at most one history entry.
      if (recorded != before) states.push_back(DumpWorkbook(*book));  // a refused fill records nothing
    }
    // Requires more than 30 states from 60 steps, so a run in which most steps were refused cannot
    // pass as proof.
    ASSERT_GT(states.size(), Steps / 2u);
    // The test compares before it decrements: with 61 states the body sees 59 down to 0, skipping
    // the last state, which is the current one.
    for (std::size_t i = states.size() - 1; i-- > 0;) {
      // Fails if the history limit is smaller than the number of recorded steps, since the oldest
      // entries would be gone.
      ASSERT_TRUE(undo.CanUndo());
      undo.Undo();
      ASSERT_EQ(states[i], DumpWorkbook(*book)) << "undoing to state " << i;
    }
    EXPECT_FALSE(undo.CanUndo());
    for (std::size_t i = 1; i < states.size(); ++i) {
      undo.Redo();
      ASSERT_EQ(states[i], DumpWorkbook(*book)) << "redoing to state " << i;
    }
    EXPECT_FALSE(undo.CanRedo());
  }
}
