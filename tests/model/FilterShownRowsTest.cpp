// The rows a filter shows as the commands over a range see them (the sheet's filter and a table's,
// not rows hidden by hand), a fill over a filtered list, and a merge that empties the values it
// discards until it is undone.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FruitListBook.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.Fill.hpp"
#include "Quadrivon.SheetTable.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"
#include "WorkbookDump.hpp"

namespace FilterShownRowsTestFile {

using namespace Quadrivon;
using QdvTest::DumpWorkbook;
using QdvTest::U16;

TCellRange R(const char* AA1) { return TCellRange::FromA1(U16(AA1)); }

// An empty list becomes an empty string, which is what the cases with no row shown compare
// against.
std::string Joined(const std::vector<TCellRange>& ARanges) {
  std::string text;
  for (const TCellRange& r : ARanges) text += (text.empty() ? "" : " ") + QdvTest::U8(r.ToA1());
  return text;
}

// Each test starts from the apple list with the sheet's filter applied: rows 3, 5 and 9 show,
// while 4, 6, 7, 8 and 10 are hidden by the filter. The expected ranges below all follow from
// these rows.
class FilterShownRows : public ::testing::Test {
 protected:
  void SetUp() override {
    Book.NewWorkbook();
    QdvTest::FillAppleList(Book, Sheet());
  }
  TWorksheet& Sheet() { return *Book.GetSheet(0); }
  double Qty(int32_t ARow) { return Sheet().GetStoredValue({2, ARow}).Number; }
  TWorkbook Book;
};

TEST_F(FilterShownRows, ARangeIsCutIntoTheBlocksOfRowsShown) {
  struct TCase {
    const char* Range;
    const char* Shown;
  };
  // Neighbouring shown rows join into one block: in A1:B10 rows 1 to 3 stay together, and 5 and 9
  // stand alone because the rows around them are hidden. Each block keeps the full width of the
  // range.
  const TCase cases[] = {
      {"B3:B9", "B3 B5 B9"},
      {"A1:B10", "A1:B3 A5:B5 A9:B9"},
      {"B9:B3", "B3 B5 B9"},  // as selected upward
      {"C5:D5", "C5:D5"},     // beside the filter's columns the rows are still hidden by it
      {"B4", ""},
      {"B6:B8", ""},
      {"A11:B12", "A11:B12"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Joined(Sheet().RangesFiltersShow(R(c.Range))), c.Shown) << c.Range;
  // Given several ranges, each one is cut by itself and the pieces follow in the order of the
  // input.
  EXPECT_EQ(Joined(Sheet().RangesFiltersShow(std::vector<TCellRange>{R("B3:B4"), R("D8:D9")})), "B3 D9");
  EXPECT_EQ(Sheet().FilterHiddenRowsIn(R("A1:A20")), (std::vector<int32_t>{4, 6, 7, 8, 10}));
}

TEST_F(FilterShownRows, RowsHiddenByHandAndUnfilteredListsStayWhole) {
  // Row 12 lies below the filtered list, so only the user's own hiding applies to it and the range
  // is not cut there.
  Sheet().Sizing().SetRowHidden(12, true);
  EXPECT_EQ(Joined(Sheet().RangesFiltersShow(R("B11:B13"))), "B11:B13");
  // A row the filter hid that the user showed again by hand counts as shown.
  Sheet().Sizing().SetRowHidden(4, false);
  // With row 4 shown again, rows 3 to 5 form one block; row 6 is still hidden by the filter and
  // falls away.
  EXPECT_EQ(Joined(Sheet().RangesFiltersShow(R("B3:B6"))), "B3:B5");
  // Clearing the column only changes the criteria; Apply then works out the rows again, so it has
  // to come second.
  Sheet().AutoFilter().ClearColumn(1);
  Sheet().AutoFilter().Apply(&Sheet(), &Book.StyleSheet());
  EXPECT_EQ(Joined(Sheet().RangesFiltersShow(R("B3:B9"))), "B3:B9");
}

TEST_F(FilterShownRows, ATablesFilterCutsLikeTheSheets) {
  // A workbook of its own, because the fixture's sheet already has a filter in force.
  TWorkbook book;
  book.NewWorkbook();
  TWorksheet& s = *book.GetSheet(0);
  QdvTest::FillFruitList(s);
  // With the sheet's filter off, only the table's filter can account for the rows missing below.
  s.AutoFilter().Disable(&s);
  s.Tables().Add(std::make_unique<TSheetTable>(u"Fruit", R("A2:B10")));
  s.RefreshTableColumnNames();
  TSheetAutoFilter& filter = s.Tables().FindByName(u"Fruit")->Filter();
  filter.SetColumnValues(1, {u"Cherry"}, false);
  filter.Apply(&s, &book.StyleSheet());
  EXPECT_EQ(Joined(s.RangesFiltersShow(R("A3:B10"))), "A4:B4 A8:B8");
}

TEST_F(FilterShownRows, AFillWritesTheRowsShownAsIfEveryRowShowed) {
  Sheet().SetCellValue({2, 3}, TCellValue::FromNumber(7));
  TCell twice;
  twice.Value = TCellValue::FromFormula(u"=B3*2");
  Sheet().SetCell(TCellAddress::FromA1(u"C3"), twice);
  // Taken after the source cells are set, since those writes are not part of the fill that Undo
  // takes back.
  const std::string before = DumpWorkbook(Book);
  ASSERT_TRUE(QuadrivonApplyFill(&Book, 0, &Sheet(), R("B3:C3"), R("B3:C9"), false, u"Fill"));
  for (int32_t row : {3, 5, 9}) EXPECT_EQ(Qty(row), 7) << row;
  // Hidden rows keep the numbers of the list, for example 30 in row 4 and 70 in row 8.
  for (int32_t row : {4, 6, 7, 8}) EXPECT_EQ(Qty(row), 20.0 + 10.0 * (row - 3)) << row << " is hidden";
  // The formula moves by its real distance on the sheet, six rows from C3 to C9, not by the two
  // shown rows it passed.
  EXPECT_EQ(Sheet().GetStoredValue(TCellAddress::FromA1(u"C9")).Formula.Str(), u"=B9*2");
  // A skipped row must not even gain an empty cell.
  EXPECT_FALSE(Sheet().HasCell(TCellAddress::FromA1(u"C4")));
  Book.UndoManager().Undo();
  EXPECT_EQ(DumpWorkbook(Book), before);
  // Every row of the target hidden by the filter: nothing to write.
  EXPECT_FALSE(QuadrivonApplyFill(&Book, 0, &Sheet(), R("B5"), R("B5:B8"), true, u"Fill"));
}

TEST(MergeDiscards, AMergeEmptiesTheOtherValuesAndItsUndoPutsThemBack) {
  TWorkbook book;
  book.NewWorkbook();
  TWorksheet& s = *book.GetSheet(0);
  s.SetCellValue(TCellAddress::FromA1(u"A1"), TCellValue::FromNumber(1));
  s.SetCellValue(TCellAddress::FromA1(u"B1"), TCellValue::FromNumber(2));
  s.SetCellValue(TCellAddress::FromA1(u"A2"), TCellValue::FromNumber(3));
  TCell styled = s.GetCell(TCellAddress::FromA1(u"A2"));
  styled.StyleIndex = 1;
  s.SetCell(TCellAddress::FromA1(u"A2"), styled);
  const std::string before = DumpWorkbook(book);
  // The cells come row by row, so B1 is before A2. A1 is the value that is kept, and B2 is left
  // out because it holds nothing.
  EXPECT_EQ(ValuesAMergeDiscards(s, R("A1:B2")),
            (std::vector<TCellAddress>{TCellAddress::FromA1(u"B1"), TCellAddress::FromA1(u"A2")}));

  book.UndoManager().ExecuteCommand(std::make_shared<TMergeCommand>(&book, 0, R("A1:B2"), true));
  EXPECT_EQ(s.GetStoredValue(TCellAddress::FromA1(u"A1")).Number, 1);
  EXPECT_EQ(s.GetStoredValue(TCellAddress::FromA1(u"B1")).Kind, cvkEmpty);
  EXPECT_EQ(s.GetStoredValue(TCellAddress::FromA1(u"A2")).Kind, cvkEmpty);
  EXPECT_EQ(s.GetCell(TCellAddress::FromA1(u"A2")).StyleIndex, 1) << "the format stays";
  EXPECT_TRUE(ValuesAMergeDiscards(s, R("A1:B2")).empty());
  TChangedCells changed;
  // The emptied cells must be reported as changed, or formulas reading B1 or A2 would keep their
  // old results.
  book.UndoManager().CollectLastChange(changed);
  ASSERT_EQ(changed.Cells.size(), 2u) << "the emptied cells are computed from again";
  EXPECT_EQ(changed.Cells[0].Address, TCellAddress::FromA1(u"B1"));

  book.UndoManager().Undo();
  EXPECT_EQ(DumpWorkbook(book), before);
  book.UndoManager().Redo();
  EXPECT_EQ(s.GetStoredValue(TCellAddress::FromA1(u"B1")).Kind, cvkEmpty);
  // Redo has to bring back the merge itself as well as the emptied values.
  EXPECT_EQ(s.Merges().Count(), 1);
}

}  // namespace FilterShownRowsTestFile
