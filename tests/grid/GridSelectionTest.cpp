/*
 * Checks the grid selection: a list of ranges, one of them primary, plus an active cell and an
 * optional pending range held during a drag. A table of gestures runs each one on a new selection
 * and compares ranges, active cell and primary index as one line of text. Other tests cover what
 * the queries answer once the ranges are gone, which operations drop the pending range, copying
 * and comparing, and the helpers that cut a range to the used cells and write it in A1 form.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Quadrivon.Grid.Selection.hpp"
#include "QdvTest.hpp"

namespace GridSelectionTestFile {

using namespace Quadrivon;
using QdvTest::U8;

namespace {

// Columns come before rows, counted from 1, and the corners may come in either order: R(3, 5, 2,
// 4) runs from C5 to B4.
TCellRange R(int32_t AStartCol, int32_t AStartRow, int32_t AEndCol, int32_t AEndRow) {
  return TCellRange::Create(AStartCol, AStartRow, AEndCol, AEndRow);
}

// "ranges | active cell | primary index", ranges as handed out (normalized) in list order.
std::string Describe(const TGridSelection& S) {
  // A one-cell range prints as a single address, so a new selection reads "A1 | A1 | 0".
  std::string text;
  for (const TCellRange& r : S.GetAllRanges()) text += (text.empty() ? "" : " ") + U8(r.ToA1());
  text += " | " + U8(TCellAddress::Create(S.ActiveCol(), S.ActiveRow()).ToA1());
  return text + " | " + std::to_string(S.PrimaryIndex());
}

// A1:B2 and D4:E5, the second primary, active D4.
void TwoRanges(TGridSelection& S) {
  S.SetActiveRange(R(1, 1, 2, 2), 1, 1);
  S.AddRange(R(4, 4, 5, 5));
  // AddRange makes D4:E5 primary but leaves the active cell at A1, so moving it takes this
  // separate call.
  S.SetActivePosition(4, 4);
}

TEST(GridSelectionTest, OperationsTable) {
  struct TCase {
    const char* Name;
    std::function<void(TGridSelection&)> Act;
    const char* Expected;
  };
  const TCase cases[] = {
      {"new selection", [](TGridSelection&) {}, "A1 | A1 | 0"},
      {"extend up-left keeps the active cell",
       [](TGridSelection& S) {
         // C3 is the anchor, and extending spans from it to B2, up and to the left.
         S.SetActive(3, 3);
         S.ExtendPrimaryTo(2, 2);
       },
       "B2:C3 | C3 | 0"},
      {"extend re-chooses the range holding the active cell",
       [](TGridSelection& S) {
         // D4:E5 is primary here. Moving the active cell to A1 makes the extension pick A1:B2
         // instead, which grows to A1:C3 while D4:E5 stays.
         TwoRanges(S);
         S.SetActivePosition(1, 1);
         S.ExtendPrimaryTo(3, 3);
       },
       "A1:C3 D4:E5 | A1 | 0"},
      {"extend with the active cell outside every range rewrites the first",
       [](TGridSelection& S) {
         // I9 lies in neither range, so index 0 is overwritten with the span from I9 to H8 and
         // becomes primary in place of index 1.
         TwoRanges(S);
         S.SetActivePosition(9, 9);
         S.ExtendPrimaryTo(8, 8);
       },
       "H8:I9 D4:E5 | I9 | 0"},
      {"replace moves an outside active cell to the top-left",
       [](TGridSelection& S) { S.ReplacePrimaryRange(R(4, 4, 3, 3)); }, "C3:D4 | C3 | 0"},
      {"replace keeps an inside active cell",
       [](TGridSelection& S) {
         // B2 lies inside the new A1:C3 and stays active, unlike A1 in the case before, which lies
         // outside C3:D4.
         S.SetActive(2, 2);
         S.ReplacePrimaryRange(R(1, 1, 3, 3));
       },
       "A1:C3 | B2 | 0"},
      {"add leaves the active cell", [](TGridSelection& S) { S.AddRange(R(3, 5, 2, 4)); }, "A1 B4:C5 | A1 | 1"},
      {"toggling the only cell selects it again",
       [](TGridSelection& S) {
         // Removing B2 would leave no range at all, so the cell is selected again.
         S.SetActive(2, 2);
         S.ToggleCell(2, 2);
       },
       "B2 | B2 | 0"},
      {"toggling the primary moves to the bottom-right of the new primary",
       [](TGridSelection& S) {
         TwoRanges(S);
         S.ToggleCell(4, 4);
       },
       "A1:B2 | B2 | 0"},
      {"toggle removes only the latest range holding the cell",
       [](TGridSelection& S) {
         // B2 lies in both A1:C3 and B2:D4. The later one goes, and the active cell lands on C3,
         // the last corner of what remains.
         S.SetActiveRange(R(1, 1, 3, 3), 1, 1);
         S.AddRange(R(2, 2, 4, 4));
         S.ToggleCell(2, 2);
       },
       "A1:C3 | C3 | 0"},
      {"toggling a new cell appends it and makes it active", [](TGridSelection& S) { S.ToggleCell(3, 3); },
       "A1 C3 | C3 | 1"},
      {"toggling one row inside a block of rows adds it",
       [](TGridSelection& S) {
         // Row 3 is inside the block, but a row toggle does not take the block away or split it,
         // whereas a cell toggle removes a range that merely holds the cell.
         S.SetActiveRange(TGridSelection::EntireRowRange(2, 4), 1, 2);
         S.ToggleEntireRow(3);
       },
       "A2:XFD4 A3:XFD3 | A3 | 1"},
      {"toggling a row off moves to the top-left of the new primary",
       [](TGridSelection& S) {
         S.SetActive(2, 2);
         S.ToggleEntireRow(3);
         S.ToggleEntireRow(3);
       },
       "B2 | B2 | 0"},
      {"toggling the only row selects it again",
       [](TGridSelection& S) {
         S.SelectEntireRow(5);
         S.ToggleEntireRow(5);
       },
       "A5:XFD5 | A5 | 0"},
      {"toggling a column adds it with its first cell active", [](TGridSelection& S) { S.ToggleEntireColumn(3); },
       "A1 C1:C1048576 | C1 | 1"},
      {"toggling a column off",
       [](TGridSelection& S) {
         S.ToggleEntireColumn(3);
         S.ToggleEntireColumn(3);
       },
       "A1 | A1 | 0"},
      {"toggles below 1 do nothing",
       [](TGridSelection& S) {
         S.ToggleEntireRow(0);
         S.ToggleEntireColumn(-3);
         S.ExtendToEntireRows(0);
       },
       "A1 | A1 | 0"},
      {"select row and column below 1 take the first",
       [](TGridSelection& S) {
         // Here -4 and 0 count as 1, unlike in the toggles. Selecting the column also replaces
         // both earlier ranges, so one range is left.
         S.SelectEntireRow(-4);
         S.AddRange(R(1, 1, 1, 1));
         S.SelectEntireColumn(0);
       },
       "A1:A1048576 | A1 | 0"},
      {"extend to rows from the active row",
       [](TGridSelection& S) {
         // Rows 4 to 7 are covered from the active row 7 upwards, and the active cell keeps its
         // column C although the range starts in A.
         S.SetActive(3, 7);
         S.ExtendToEntireRows(4);
       },
       "A4:XFD7 | C7 | 0"},
      {"extend to columns from the active column",
       [](TGridSelection& S) {
         S.SetActive(2, 7);
         S.ExtendToEntireColumns(4);
       },
       "B1:D1048576 | B7 | 0"},
      {"whole sheet",
       [](TGridSelection& S) {
         S.SetActive(5, 5);
         S.SelectEntireSheet();
       },
       "A1:XFD1048576 | A1 | 0"},
      {"set active range with an outside cell", [](TGridSelection& S) { S.SetActiveRange(R(3, 3, 2, 2), 9, 9); },
       "B2:C3 | B2 | 0"},
      {"extend after clear selects the cell",
       [](TGridSelection& S) {
         // Clear leaves no range to extend, so the target C3 is selected alone, not the span A1:C3
         // from the old active cell.
         S.Clear();
         S.ExtendPrimaryTo(3, 3);
       },
       "C3 | C3 | 0"},
      {"replace after clear",
       [](TGridSelection& S) {
         S.Clear();
         S.ReplacePrimaryRange(R(4, 4, 2, 2));
       },
       "B2:D4 | B2 | 0"},
      {"extend to rows after clear",
       [](TGridSelection& S) {
         // With no range there is no span from row 1 to row 6 either: only row 6 is taken and its
         // first cell becomes active.
         S.Clear();
         S.ExtendToEntireRows(6);
       },
       "A6:XFD6 | A6 | 0"},
      {"toggle after clear",
       [](TGridSelection& S) {
         S.Clear();
         S.ToggleCell(2, 3);
       },
       "B3 | B3 | 0"},
  };
  for (const TCase& c : cases) {
    // A new selection for each case keeps one gesture from affecting the next.
    TGridSelection s;
    c.Act(s);
    EXPECT_EQ(Describe(s), c.Expected) << c.Name;
    // Holds even for the cases that clear the selection or toggle off its last range.
    EXPECT_TRUE(s.HasSelection()) << c.Name;
  }
}

TEST(GridSelectionTest, QueriesNormalizeStoredRanges) {
  TGridSelection s;
  EXPECT_TRUE(s.IsSingleCell());
  EXPECT_EQ(U8(TGridSelection::FormatRangeA1(s.GetRange())), "A1");

  s.SetActive(3, 3);
  s.ExtendPrimaryTo(2, 2);
  EXPECT_EQ(s.GetRange(), R(2, 2, 3, 3));
  EXPECT_TRUE(s.Contains(2, 2));
  EXPECT_FALSE(s.Contains(4, 3));
  EXPECT_FALSE(s.IsSingleCell());
  EXPECT_TRUE(s.IsSingleRange());

  // Clear drops the ranges but keeps the active cell C3, which GetRange then returns, as does
  // GetRangeAt for an index past the end.
  s.Clear();
  EXPECT_FALSE(s.HasSelection());
  EXPECT_EQ(s.RangeCount(), 0);
  EXPECT_EQ(s.GetRange(), R(3, 3, 3, 3)) << "with no ranges the active cell stands in";
  EXPECT_EQ(s.GetRangeAt(5), R(3, 3, 3, 3));
}

TEST(GridSelectionTest, PendingRange) {
  TGridSelection s;
  s.SetPendingRange(R(5, 5, 2, 2));
  // Moving just the active cell keeps the pending range, unlike SetActive in the list below.
  s.SetActivePosition(2, 2);
  ASSERT_TRUE(s.HasPendingRange());
  EXPECT_EQ(s.GetPendingRange(), R(5, 5, 2, 2)) << "handed out as stored";
  s.ToggleEntireRow(0);
  EXPECT_TRUE(s.HasPendingRange()) << "an ignored gesture leaves the drag alone";

  const std::function<void(TGridSelection&)> clearing[] = {
      [](TGridSelection& S) { S.SetActive(1, 1); },
      [](TGridSelection& S) { S.AddRange(R(1, 1, 2, 2)); },
      [](TGridSelection& S) { S.ToggleCell(1, 1); },
      [](TGridSelection& S) { S.ExtendPrimaryTo(4, 4); },
      [](TGridSelection& S) { S.ReplacePrimaryRange(R(1, 1, 2, 2)); },
      [](TGridSelection& S) { S.ToggleEntireColumn(2); },
      [](TGridSelection& S) { S.ExtendToEntireColumns(2); },
      [](TGridSelection& S) { S.ClearPendingRange(); },
  };
  for (size_t i = 0; i < std::size(clearing); ++i) {
    TGridSelection t;
    // Assign copies the pending range too, so each operation starts with one to clear.
    t.Assign(&s);
    clearing[i](t);
    EXPECT_FALSE(t.HasPendingRange()) << "operation " << i;
  }
}

TEST(GridSelectionTest, AssignAndSameAs) {
  TGridSelection a;
  TwoRanges(a);
  a.SetPendingRange(R(7, 7, 6, 6));
  TGridSelection b;
  b.Assign(&a);
  EXPECT_EQ(Describe(b), Describe(a));
  EXPECT_EQ(b.GetPendingRange(), R(7, 7, 6, 6));
  EXPECT_TRUE(b.SameAs(&a));
  EXPECT_FALSE(b.SameAs(nullptr));
  // Assigning null leaves the selection as it was, pending range included.
  b.Assign(nullptr);
  EXPECT_TRUE(b.SameAs(&a));

  b.SetPendingRange(R(6, 6, 7, 7));
  EXPECT_TRUE(b.SameAs(&a)) << "pending ranges compare normalized";
  // Having a pending range on one side only makes two selections differ.
  b.ClearPendingRange();
  EXPECT_FALSE(b.SameAs(&a));

  TGridSelection up, down;
  up.SetActive(3, 3);
  up.ExtendPrimaryTo(2, 2);
  down.SetActiveRange(R(2, 2, 3, 3), 3, 3);
  EXPECT_TRUE(up.SameAs(&down)) << "stored C3:B2 equals B2:C3";
  // The ranges still match; the active cell alone, B2 against C3, now tells them apart.
  down.SetActivePosition(2, 2);
  EXPECT_FALSE(up.SameAs(&down));
}

TEST(GridSelectionTest, ClampToUsed) {
  struct TCase {
    TCellRange Range;
    int32_t UsedCol, UsedRow;
    const char* Expected;
  };
  // The end is cut to the used column and row but never to before the start: rows 20 to 30 with 10
  // used rows keep row 20, giving B20:C20. A used size beyond the range does not enlarge it, and
  // reversed corners are put in order first.
  const TCase cases[] = {
      {TGridSelection::EntireColumnRange(2, 2), 5, 10, "B1:B10"},
      {R(2, 20, 3, 30), 5, 10, "B20:C20"},
      {R(1, 1, MaxColumns, MaxRows), 0, 0, "A1"},
      {TGridSelection::EntireRowRange(4, 3), 5, 10, "A3:E4"},
      {R(3, 2, 1, 1), 5, 10, "A1:C2"},
      {R(7, 2, 9, 3), 5, 10, "G2:G3"},
      {TGridSelection::EntireColumnRange(1, 1), 5, MaxRows + 100, "A1:A1048576"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(U8(TGridSelection::ClampToUsed(c.Range, c.UsedCol, c.UsedRow).ToA1()), c.Expected) << c.Expected;
}

TEST(GridSelectionTest, FormatRangeA1) {
  struct TCase {
    TCellRange Range;
    const char* Expected;
  };
  // Full-width ranges shorten to row numbers and full-height ones to column letters, but the whole
  // sheet, which is both, is written out. One column short of full width, as in A1:XFC1, already
  // counts as an ordinary range.
  const TCase cases[] = {
      {R(1, 1, MaxColumns, MaxRows), "A1:XFD1048576"},
      {TGridSelection::EntireRowRange(7, 7), "7:7"},
      {TGridSelection::EntireRowRange(9, 2), "2:9"},
      {TGridSelection::EntireColumnRange(2, 4), "B:D"},
      {TGridSelection::EntireColumnRange(3, 3), "C:C"},
      {R(3, 3, 1, 1), "A1:C3"},
      {R(2, 2, 2, 2), "B2"},
      {R(1, 1, MaxColumns - 1, 1), "A1:XFC1"},
  };
  for (const TCase& c : cases) EXPECT_EQ(U8(TGridSelection::FormatRangeA1(c.Range)), c.Expected);
}

}  // namespace

}  // namespace GridSelectionTestFile
