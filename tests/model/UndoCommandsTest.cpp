// The undoable edit commands for cells, merges, sizes, drawings, charts, slicers and pivot tables:
// what they write on Execute and Undo, what they call themselves, which drawing objects they own,
// and that a sheet or drawing index that is no longer valid makes them do nothing.

#include <memory>
#include <string>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "UndoTestBook.hpp"
#include "WorkbookDump.hpp"

using namespace Quadrivon;
using QdvTest::DumpWorkbook;
using UndoTestBook::Number;
using UndoTestBook::Text;

namespace {

// Counts its own destruction, to see which command frees a drawing.
class TCountedDrawing : public TSheetDrawing {
 public:
  // Keeps a reference, and the destructor writes through it, so the int passed in has to live
  // longer than the drawing, whoever ends up owning that drawing.
  explicit TCountedDrawing(int& ADestroyed) : FDestroyed(ADestroyed) {}
  ~TCountedDrawing() override { ++FDestroyed; }

 private:
  int& FDestroyed;
};

// GoogleTest builds a new fixture for each test, so the workbook, its history and the counter
// start fresh. Tests reach Execute and Undo through the workbook's own undo manager, which means
// ownership and history behave as they do for a real edit.
class UndoCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to exceed the number of commands a test leaves in the history. The manager drops the
    // oldest entries above its limit, and a later Undo could then no longer reach them.
    Book.UndoManager().SetMaxLevels(100);
    // Makes index 1 valid, so the tests below can use 2 as the first sheet index that does not
    // exist.
    Book.AddSheet(u"Two");
  }
  void TearDown() override {
    // The hooks are set through free functions and outlive the fixture, while the lambdas in the
    // tests capture locals by reference. Left in place, a hook could be called by a later test
    // with dangling references.
    SetPivotRefreshHook(nullptr);
    SetChartRefreshHook(nullptr);
  }
  // Dereferences the result of GetSheet without a check, so pass only the index of an existing
  // sheet.
  TWorksheet& Sheet(int32_t AIndex = 0) { return *Book.GetSheet(AIndex); }
  void Run(const IUndoCommandPtr& ACommand) { Book.UndoManager().ExecuteCommand(ACommand); }
  void Undo() { Book.UndoManager().Undo(); }
  void Redo() { Book.UndoManager().Redo(); }

  // Counts destroyed test drawings; declared before the workbook so that it outlives the drawings
  // the sheets still hold when the fixture is torn down.
  int Destroyed = 0;
  TWorkbook Book;
};

}  // namespace

// The old record holds an override and rich text besides its value, and whole cells are compared.
// A command that put back only the value would fail here.
TEST_F(UndoCommandsTest, CellEditRestoresTheWholeOldRecord) {
  TCell old = Number(4, 2);
  old.HasFormatOverride = true;
  old.FormatOverride.Font.Bold = true;
  old.RichText = {{u"4", TCellFontInfo::Default()}};
  // The command is handed the old record by its caller, so the sheet is first brought to that same
  // state directly, outside the history.
  Sheet().SetCell({2, 7}, old);
  auto command = std::make_shared<TCellEditCommand>(&Book, 0, TCellAddress::Create(2, 7), old, Text(u"new"));
  // TCellAddress::Create takes the column first: column 2, row 7 is B7.
  EXPECT_EQ(u"Edit cell B7", command->Description());
  Run(command);
  // The whole cell must equal a new text cell, so neither the bold override nor the rich text may
  // survive the edit.
  EXPECT_EQ(Text(u"new"), Sheet().GetCellAt(2, 7));
  Undo();
  EXPECT_EQ(old, Sheet().GetCellAt(2, 7));
  Redo();
  EXPECT_EQ(Text(u"new"), Sheet().GetCellAt(2, 7));
}

// A1 is listed twice in both arrays, so the last snapshot for it wins. Execute writes 10 and then
// 20; Undo writes 1 and then 2. An Undo that walked its array backwards would leave 1.
TEST_F(UndoCommandsTest, MultiCellEditAppliesSnapshotsInArrayOrder) {
  const TCellAddress a1 = TCellAddress::Create(1, 1);
  const TCellAddress b1 = TCellAddress::Create(2, 1);
  auto command = std::make_shared<TMultiCellEditCommand>(
      &Book, 0, std::vector<TCellSnapshot>{{a1, Number(1)}, {b1, TCell()}, {a1, Number(2)}},
      std::vector<TCellSnapshot>{{a1, Number(10)}, {b1, Text(u"b")}, {a1, Number(20)}}, u"Paste");
  EXPECT_EQ(u"Paste", command->Description());
  Run(command);
  EXPECT_EQ(20, Sheet().GetStoredValue(a1).Number);
  EXPECT_EQ(u"b", Sheet().GetStoredValue(b1).Text.Str());
  Undo();
  EXPECT_EQ(2, Sheet().GetStoredValue(a1).Number);
  // The old snapshot of B1 is an empty TCell, and writing it back must leave no stored cell at
  // all, not a blank one.
  EXPECT_FALSE(Sheet().HasCell(b1));
}

TEST_F(UndoCommandsTest, MergeAndUnmergeUndoKeepTheMergeListAsItWas) {
  Sheet().MergeRange(TCellRange::Create(1, 1, 2, 2));
  Sheet().MergeRange(TCellRange::Create(4, 4, 5, 5));
  // Taken after the two setup merges, which were made outside the history and so belong to the
  // state that undo returns to.
  const std::string start = DumpWorkbook(Book);
  // An overlapping merge: undo must remove the new one, not the older one at the same anchor.
  auto merge = std::make_shared<TMergeCommand>(&Book, 0, TCellRange::Create(3, 3, 1, 1), true);
  EXPECT_EQ(u"Merge cells", merge->Description());
  Run(merge);
  // The new range covers A1:C3 with its corners given in reverse. The overlapped A1:B2 is not
  // replaced but stays in the list, which gives three merges.
  EXPECT_EQ(3, Sheet().Merges().Count());
  Undo();
  EXPECT_EQ(start, DumpWorkbook(Book));
  // Unmerging the first merge and undoing puts it back in first place.
  auto unmerge = std::make_shared<TMergeCommand>(&Book, 0, TCellRange::Create(2, 2, 2, 2), false);
  EXPECT_EQ(u"Unmerge cells", unmerge->Description());
  Run(unmerge);
  // The command was given only B2, yet the whole A1:B2 merge goes, because the cell lies inside
  // it.
  ASSERT_EQ(1, Sheet().Merges().Count());
  Undo();
  EXPECT_EQ(start, DumpWorkbook(Book));
  Redo();
  // Checks which merge is left, not just how many: D4:E5 has moved up from index 1 to 0.
  EXPECT_EQ(TMergedRange::Create(4, 4, 5, 5), Sheet().Merges().GetItem(0));
}

TEST_F(UndoCommandsTest, ResizesRestoreEachOldSizeAndTheDefaultState) {
  TRowColSizing& sizing = Sheet().Sizing();
  // Sets up two kinds of starting size: a custom width on column 3 and an automatic height on row
  // 5. Columns 1, 2 and 4 keep the default.
  sizing.SetColWidthChars(3, 12);
  sizing.SetAutoRowHeightPt(5, 40);
  const std::string start = DumpWorkbook(Book);
  auto one = std::make_shared<TColResizeCommand>(&Book, 0, 2, sizing.GetColWidthChars(2), 30.0);
  EXPECT_EQ(u"Resize column", one->Description());
  // The three lists are matched by position: column 3 goes from 12 to 6, columns 1 and 4 from 8.43
  // to 5 and 7. Undo writes the old widths back, so those passed in must be the ones in force.
  auto three = std::make_shared<TColResizeCommand>(&Book, 0, std::vector<int32_t>{1, 3, 4},
                                                   std::vector<double>{8.43, 12, 8.43}, std::vector<double>{5, 6, 7});
  EXPECT_EQ(u"Resize columns", three->Description());
  auto row = std::make_shared<TRowResizeCommand>(&Book, 0, 5, sizing.GetRowHeightPt(5), 50.0);
  EXPECT_EQ(u"Resize row", row->Description());
  Run(one);
  Run(three);
  Run(row);
  EXPECT_EQ(30, sizing.GetColWidthChars(2));
  EXPECT_EQ(6, sizing.GetColWidthChars(3));
  EXPECT_EQ(50, sizing.GetRowHeightPt(5));
  // Undone newest first: the row, then the three columns, then column 2.
  for (int i = 0; i < 3; ++i) Undo();
  EXPECT_EQ(start, DumpWorkbook(Book));  // no custom width left on columns 1, 2 and 4
  EXPECT_EQ(40, sizing.GetRowHeightPt(5));
  EXPECT_FALSE(sizing.HasCustomRowHeight(5));  // the automatic height is back, not a fixed one
}

// Ownership moves with the state of the command: Execute takes the drawing from the sheet, Undo
// hands it back. Dropping the command therefore frees the drawing only while the deletion stands.
TEST_F(UndoCommandsTest, DeletedDrawingIsOwnedWhileTheDeletionIsInForce) {
  int& destroyed = Destroyed;
  auto first = std::make_unique<TCountedDrawing>(destroyed);
  // The unique_ptr is moved into the sheet below, so the raw pointer is kept to recognise the same
  // object later.
  TSheetDrawing* drawing = first.get();
  Sheet().Drawings().Add(std::make_unique<TSheetDrawing>());
  Sheet().Drawings().Add(std::move(first));
  auto del = std::make_shared<TDrawingDeleteCommand>(&Book, 0, 1);
  EXPECT_EQ(u"Delete drawing", del->Description());
  Run(del);
  EXPECT_TRUE(del->OwnsDrawing());
  Undo();
  // The very same object returns to index 1, not a copy, so pointers held elsewhere stay valid.
  EXPECT_EQ(drawing, Sheet().Drawings().GetItem(1));
  Redo();
  EXPECT_EQ(1, Sheet().Drawings().Count());
  // The test's own shared pointer has to go first, or it would keep the command, and with it the
  // drawing, alive through Clear.
  del.reset();
  Book.UndoManager().Clear();  // dropped while deleted: freed
  EXPECT_EQ(1, destroyed);

  auto second = std::make_unique<TCountedDrawing>(destroyed);
  Sheet().Drawings().Add(std::move(second));
  Run(std::make_shared<TDrawingDeleteCommand>(&Book, 0, 1));
  Undo();
  Book.UndoManager().Clear();  // dropped while undone: the sheet keeps it
  // Still 1, from the first drawing; the second is back on the sheet next to the plain one, which
  // makes two.
  EXPECT_EQ(1, destroyed);
  EXPECT_EQ(2, Sheet().Drawings().Count());
}

TEST_F(UndoCommandsTest, AddedDrawingIsFoundByIdentityOnUndo) {
  int& destroyed = Destroyed;
  Sheet().Drawings().Add(std::make_unique<TSheetDrawing>());
  auto owned = std::make_unique<TCountedDrawing>(destroyed);
  TSheetDrawing* drawing = owned.get();
  auto add = std::make_shared<TDrawingAddCommand>(&Book, 0, std::move(owned));
  EXPECT_EQ(u"Insert drawing", add->Description());
  Run(add);
  // The plain drawing holds index 0, so the new one is appended at 1.
  EXPECT_EQ(1, add->DrawingIndex());
  Sheet().Drawings().Delete(0);  // outside the history: the drawing moves to index 0
  Undo();
  // The command last noted index 1, where nothing is left after the outside deletion. Undo looks
  // for the pointer instead and takes the drawing out of index 0.
  EXPECT_EQ(0, Sheet().Drawings().Count());
  EXPECT_TRUE(add->OwnsDrawing());
  Redo();
  EXPECT_EQ(drawing, Sheet().Drawings().GetItem(0));
  // No longer in the list at all: undo does nothing and the command does not own it.
  std::unique_ptr<TSheetDrawing> taken = Sheet().Drawings().Extract(0);
  Undo();
  EXPECT_FALSE(add->OwnsDrawing());
  // Both references to the command, the test's and the history's, must go so that its destructor
  // runs. The count of 0 then shows that it left the extracted drawing to its new holder.
  add.reset();
  Book.UndoManager().Clear();
  EXPECT_EQ(0, destroyed);
  taken.reset();
  EXPECT_EQ(1, destroyed);
}

TEST_F(UndoCommandsTest, DrawingPropertyCommandsAndTheirDescriptions) {
  Sheet().Drawings().Add(UndoTestBook::Chart(UndoTestBook::TwoCell(1, 1, 3, 3), u"=A1:A3"));
  TSheetDrawing& d = *Sheet().Drawings().GetItem(0);
  const std::string start = DumpWorkbook(Book);
  int chartRefreshes = 0;
  SetChartRefreshHook([&](TSheetDrawing& ADrawing, TWorkbook& ABook) {
    EXPECT_EQ(&d, &ADrawing);
    EXPECT_EQ(&Book, &ABook);
    ++chartRefreshes;
  });
  TSheetChartSeries s;
  s.ValuesFormula = u"=B1:B9";
  const TDrawingAnchor moved = UndoTestBook::TwoCell(5, 5, 7, 7);
  // All commands are built before the first one runs, so their old values describe the untouched
  // drawing. Those written by hand, such as the name "Chart", must match it, or the final dump
  // would differ from the start. The legend's description follows what changes: bottom to top is a
  // move, the same position with visibility switched off is a toggle.
  struct {
    IUndoCommandPtr Command;
    const char16_t* Text;
  } const cases[] = {
      {std::make_shared<TDrawingAnchorCommand>(&Book, 0, 0, d.Anchor, moved, false), u"Move drawing"},
      {std::make_shared<TDrawingAnchorCommand>(&Book, 0, 0, d.Anchor, moved, true), u"Resize drawing"},
      {std::make_shared<TDrawingTitleCommand>(&Book, 0, 0, u"", u"Sales", u"Chart", u"Chart 2"), u"Edit drawing"},
      {std::make_shared<TDrawingLegendCommand>(&Book, 0, 0, clpBottom, clpTop, true, true), u"Move legend"},
      {std::make_shared<TDrawingLegendCommand>(&Book, 0, 0, clpBottom, clpBottom, true, false), u"Toggle legend"},
      {std::make_shared<TDrawingChartCommand>(&Book, 0, 0, sctColumn, sctLine, false, true, false, true, d.Series(),
                                              std::vector<TSheetChartSeries>{s, s}),
       u"Edit chart"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.Text, c.Command->Description());
    Run(c.Command);
  }
  EXPECT_EQ(moved, d.Anchor);
  EXPECT_EQ(u"Sales", d.Title);
  EXPECT_EQ(u"Chart 2", d.Name);
  EXPECT_FALSE(d.ShowLegend);
  EXPECT_EQ(sctLine, d.ChartType);
  EXPECT_TRUE(d.ChartIs3D && d.Stacked);
  EXPECT_EQ(2u, d.Series().size());
  // Only the chart command calls the hook; moving, renaming and legend changes do not. Its undo
  // adds the second call counted below.
  EXPECT_EQ(1, chartRefreshes);
  for (std::size_t i = 0; i < std::size(cases); ++i) Undo();
  EXPECT_EQ(start, DumpWorkbook(Book));
  EXPECT_EQ(2, chartRefreshes);
}

TEST_F(UndoCommandsTest, SlicerSelectionRefreshesConnectedPivotsOnAnySheet) {
  Sheet(0).PivotTables().Add(std::make_unique<TPivotTable>(u"Here", 1, TCellAddress::Create(1, 1)));
  Sheet(1).PivotTables().Add(std::make_unique<TPivotTable>(u"There", 1, TCellAddress::Create(1, 1)));
  auto slicer = std::make_unique<TSheetSlicer>(u"Region", skSlicer, 1, 0, TCellAddress::Create(5, 5));
  // The names run against sheet order and include one that no sheet has, so the order of refreshes
  // shows which list is followed.
  slicer->SetPivotNames({u"There", u"Missing", u"Here"});
  slicer->SetSelected({u"East"});
  Sheet(0).Slicers().Add(std::move(slicer));
  std::vector<std::u16string> refreshed;
  SetPivotRefreshHook([&](TWorkbook&, TWorksheet&, TPivotTable& APivot) { refreshed.push_back(APivot.Name()); });
  auto command = std::make_shared<TSlicerSelectionCommand>(&Book, 0, u"Region", std::vector<std::u16string>{u"East"},
                                                           std::vector<std::u16string>{u"West", u"North"});
  EXPECT_EQ(u"Slicer filter", command->Description());
  Run(command);
  EXPECT_EQ((std::vector<std::u16string>{u"West", u"North"}), Sheet(0).Slicers().GetItem(0)->Selected());
  // The refresh follows the slicer's name list across both sheets and skips the unknown name.
  EXPECT_EQ((std::vector<std::u16string>{u"There", u"Here"}), refreshed);
  Undo();
  EXPECT_EQ((std::vector<std::u16string>{u"East"}), Sheet(0).Slicers().GetItem(0)->Selected());
  // Undo refreshes the same two pivots again: 2 + 2.
  EXPECT_EQ(4u, refreshed.size());
}

TEST_F(UndoCommandsTest, PivotFilterCommandSetsFilterAndSortAndRefreshes) {
  auto pivot = std::make_unique<TPivotTable>(u"P", 1, TCellAddress::Create(1, 1));
  pivot->SetFilterSelection(2, {u"a", u"b"});
  TPivotTable* p = pivot.get();
  Sheet().PivotTables().Add(std::move(pivot));
  int refreshes = 0;
  SetPivotRefreshHook([&](TWorkbook&, TWorksheet&, TPivotTable& APivot) {
    EXPECT_EQ(p, &APivot);
    ++refreshes;
  });
  using TTexts = std::vector<std::u16string>;
  // After the field index and two flags come old and new pairs: selection a, b to c, d; sort field
  // -1 to 0; value ordinal -1 to 1; ascending true to false. The second flag selects the
  // description "Pivot sort".
  auto sort = std::make_shared<TPivotFilterCommand>(&Book, 0, u"P", 2, true, true, TTexts{u"a", u"b"},
                                                    TTexts{u"c", u"d"}, -1, 0, -1, 1, true, false);
  EXPECT_EQ(u"Pivot sort", sort->Description());
  auto filter = std::make_shared<TPivotFilterCommand>(&Book, 0, u"P", 2, true, false, TTexts{u"a", u"b"}, TTexts{}, -1,
                                                      -1, -1, -1, true, true);
  EXPECT_EQ(u"Pivot filter", filter->Description());
  Run(sort);
  // A sort command writes the filter selection too, not just the sort settings.
  EXPECT_EQ((TTexts{u"c", u"d"}), p->FilterSelections().at(2));
  EXPECT_EQ(0, p->SortFieldIndex());
  EXPECT_EQ(1, p->SortValueOrdinal());
  EXPECT_FALSE(p->SortAscending());
  Undo();
  Run(filter);
  // An empty new selection removes the field's entry instead of storing an empty list.
  EXPECT_EQ(0u, p->FilterSelections().count(2));
  Undo();
  EXPECT_EQ((TTexts{u"a", u"b"}), p->FilterSelections().at(2));
  EXPECT_EQ(-1, p->SortFieldIndex());
  EXPECT_TRUE(p->SortAscending());
  // One refresh for each of the two runs and two undos.
  EXPECT_EQ(4, refreshes);
}

TEST_F(UndoCommandsTest, CommandsOnAMissingSheetOrDrawingDoNothing) {
  // Gives sheet 0 a single drawing, so the drawing indexes -1, 1, 3 and 5 below are all out of
  // range.
  Sheet().Drawings().Add(std::make_unique<TSheetDrawing>());
  const TDrawingAnchor a = TDrawingAnchor::Empty();
  const IUndoCommandPtr commands[] = {
      std::make_shared<TCellEditCommand>(&Book, 2, TCellAddress::Create(1, 1), TCell(), Number(1)),
      std::make_shared<TCellEditCommand>(&Book, -1, TCellAddress::Create(1, 1), TCell(), Number(1)),
      std::make_shared<TCellEditCommand>(nullptr, 0, TCellAddress::Create(1, 1), TCell(), Number(1)),
      std::make_shared<TMultiCellEditCommand>(&Book, 7, std::vector<TCellSnapshot>{},
                                              std::vector<TCellSnapshot>{{TCellAddress::Create(1, 1), Number(1)}}, u""),
      std::make_shared<TMergeCommand>(&Book, 2, TCellRange::Create(1, 1, 2, 2), true),
      std::make_shared<TColResizeCommand>(&Book, 2, 1, 8.43, 20.0),
      std::make_shared<TRowResizeCommand>(&Book, 2, 1, 15.0, 20.0),
      std::make_shared<TDrawingAnchorCommand>(&Book, 0, 1, a, a, false),
      std::make_shared<TDrawingDeleteCommand>(&Book, 0, 3),
      std::make_shared<TDrawingAddCommand>(&Book, 2, std::make_unique<TSheetDrawing>()),
      std::make_shared<TDrawingTitleCommand>(&Book, 0, -1, u"", u"x", u"", u"y"),
      std::make_shared<TDrawingLegendCommand>(&Book, 3, 0, clpBottom, clpTop, true, true),
      std::make_shared<TDrawingChartCommand>(&Book, 0, 5, sctBar, sctLine, false, false, false, false,
                                             std::vector<TSheetChartSeries>{}, std::vector<TSheetChartSeries>{}),
      std::make_shared<TSlicerSelectionCommand>(&Book, 0, u"none", std::vector<std::u16string>{},
                                                std::vector<std::u16string>{u"x"}),
      std::make_shared<TPivotFilterCommand>(&Book, 0, u"none", 0, false, true, std::vector<std::u16string>{},
                                            std::vector<std::u16string>{u"x"}, 0, 0, 0, 0, true, true),
  };
  const std::string start = DumpWorkbook(Book);
  for (const IUndoCommandPtr& c : commands) {
    // Ending on Redo leaves each command in its executed state, so a stray write by Execute would
    // still show in the final dump.
    Run(c);
    Undo();
    Redo();
  }
  EXPECT_EQ(start, DumpWorkbook(Book));
}
