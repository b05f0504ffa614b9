/*
 * Checks how a sheet filter decides which rows stay visible, and how its range and column filters
 * react to copying, tables and structural edits. An in-memory sheet supplies display texts and a
 * row sizing object; Apply reads the first and records hidden rows in the second, which the tests
 * then compare. A filter must be enabled over a range before column filters have any effect, and
 * the range's first row is its header, never hidden by Apply here. Ranges are written as start
 * column, start row, end column, end row.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.AutoFilter.hpp"
#include "Quadrivon.SheetTable.hpp"

using namespace Quadrivon;

namespace {

using TTexts = std::vector<std::u16string>;

// A sheet of display texts with its own row sizing.
class FakeFilterSheet : public IAutoFilterSheet {
 public:
  std::map<std::pair<int32_t, int32_t>, std::u16string> Texts;
  TRowColSizing Rows;
  // Counts GetDisplayText calls, so a test can prove how many cells a scan touched. It is mutable
  // because that method is const.
  mutable int32_t Reads = 0;

  // Keys are (column, row), and value i lands in row AFirstRow + i. Cells left out stay unset.
  void SetColumn(int32_t ACol, int32_t AFirstRow, const TTexts& AValues) {
    for (size_t i = 0; i < AValues.size(); ++i) Texts[{ACol, AFirstRow + static_cast<int32_t>(i)}] = AValues[i];
  }
  std::u16string GetDisplayText(int32_t ACol, int32_t ARow, const TQuadrivonStyleSheet*) const override {
    ++Reads;
    // An address with no entry reads as an empty string, so unwritten cells act as blanks; the
    // style sheet argument plays no part.
    auto it = Texts.find({ACol, ARow});
    return it == Texts.end() ? std::u16string() : it->second;
  }
  TRowColSizing& Sizing() override { return Rows; }
  // Collects the key of each entry and ignores its flag, so the comparisons rely on a shown row
  // leaving no entry behind.
  std::vector<int32_t> HiddenRows() const {
    std::vector<int32_t> out;
    for (const auto& [row, flag] : Rows.HiddenRows()) out.push_back(row);
    return out;
  }
};

TEST(AutoFilter, EnableNormalizesAndMarksHeaderCells) {
  TSheetAutoFilter f;
  EXPECT_FALSE(f.IsEnabled());
  // The corners are given bottom right first; the filter must store them ordered, or the header
  // row would come out as 3.
  f.Enable(TCellRange::Create(3, 3, 1, 1));
  EXPECT_TRUE(f.IsEnabled());
  EXPECT_EQ(f.Range(), TCellRange::Create(1, 1, 3, 3));
  EXPECT_EQ(f.HeaderRow(), 1);
  EXPECT_TRUE(f.IsFilterHeaderCell(2, 1));
  EXPECT_FALSE(f.IsFilterHeaderCell(4, 1));
  EXPECT_FALSE(f.IsFilterHeaderCell(2, 2));
  // Column 0 lies outside the sheet. Such a range does not leave the earlier filter standing but
  // switches it off, and header queries then answer false.
  f.Enable(TCellRange::Create(0, 1, 3, 3));
  EXPECT_FALSE(f.IsEnabled());
  EXPECT_FALSE(f.IsFilterHeaderCell(1, 1));
}

// Column 1 holds the test texts in rows 2..; every case filters column 1 only.
TEST(AutoFilter, RowPassesByValuesAndContains) {
  struct Case {
    const char* Name;
    bool Contains;
    TTexts Values;  // the contains text is Values[0]
    bool MatchCase;
    TTexts Cells;
    // Passes[i] belongs to Cells[i], which sits in sheet row 2 + i.
    std::vector<bool> Passes;
  };
  // An empty list and a list holding the empty string differ: the first rejects each data row,
  // blank ones included, while the second lets blank cells through.
  const Case cases[] = {
      {"values ignoring case", false, {u"Apple", u"Pear"}, false, {u"apple", u"PEAR", u"Plum"}, {true, true, false}},
      {"values with case", false, {u"Apple", u"Pear"}, true, {u"apple", u"Apple", u"PEAR"}, {false, true, false}},
      {"contains ignoring case", true, {u"an"}, false, {u"Banana", u"ANT", u"Pear"}, {true, true, false}},
      {"contains with case", true, {u"an"}, true, {u"Banana", u"ANT"}, {true, false}},
      {"empty value list fails every row", false, {}, false, {u"x", u""}, {false, false}},
      {"the empty value passes blank cells", false, {u""}, false, {u"x", u""}, {false, true}},
      {"locale lower-casing beyond ASCII", false, {u"ÉCOLE"}, false, {u"école", u"ecole"}, {true, false}},
  };
  for (const Case& c : cases) {
    FakeFilterSheet sheet;
    sheet.SetColumn(1, 2, c.Cells);
    TSheetAutoFilter f;
    // The end row counts the header, so three cells give rows 1 to 4.
    f.Enable(TCellRange::Create(1, 1, 2, 1 + static_cast<int32_t>(c.Cells.size())));
    if (c.Contains) f.SetColumnContains(1, c.Values[0], c.MatchCase);
    else f.SetColumnValues(1, c.Values, c.MatchCase);
    for (size_t i = 0; i < c.Cells.size(); ++i)
      EXPECT_EQ(f.RowPasses(&sheet, nullptr, 2 + static_cast<int32_t>(i)), c.Passes[i]) << c.Name << " row " << i;
    // Rows the filter does not govern pass whatever the column filter says, even under the empty
    // value list. A null sheet passes too, as there is no text to test.
    EXPECT_TRUE(f.RowPasses(&sheet, nullptr, 1)) << c.Name;    // header row
    EXPECT_TRUE(f.RowPasses(&sheet, nullptr, 100)) << c.Name;  // below the range
    EXPECT_TRUE(f.RowPasses(nullptr, nullptr, 2)) << c.Name;
  }
}

class AutoFilterOnSheet : public ::testing::Test {
 protected:
  // Row 1 is the header. The data rows are 2 Apple/Red, 3 Pear/Green, 4 Plum/Red and 5
  // Apple/Green; the expected row lists below follow from these pairs.
  void SetUp() override {
    sheet.SetColumn(1, 1, {u"Fruit", u"Apple", u"Pear", u"Plum", u"Apple"});
    sheet.SetColumn(2, 1, {u"Colour", u"Red", u"Green", u"Red", u"Green"});
    filter.Enable(TCellRange::Create(1, 1, 2, 5));
  }
  FakeFilterSheet sheet;
  TSheetAutoFilter filter;
};

TEST_F(AutoFilterOnSheet, ApplyHidesFailingRowsAndShowsPassingOnes) {
  sheet.Rows.SetRowHidden(3, true);  // hidden before: shown again when it passes
  filter.SetColumnValues(1, {u"apple", u"pear"}, false);
  filter.SetColumnValues(2, {u"Red"}, false);
  filter.Apply(&sheet, nullptr);
  // A row must pass both columns. Only row 2 does: rows 3 and 5 are Green, and row 4 is Plum.
  EXPECT_EQ(sheet.HiddenRows(), (std::vector<int32_t>{3, 4, 5}));
  filter.ClearColumn(2);
  filter.Apply(&sheet, nullptr);
  // With the colour filter gone, rows 3 and 5 are shown again, so Apply has to unhide as well as
  // hide.
  EXPECT_EQ(sheet.HiddenRows(), (std::vector<int32_t>{4}));
  filter.SetColumnValues(1, {}, false);
  filter.Apply(&sheet, nullptr);
  EXPECT_EQ(sheet.HiddenRows(), (std::vector<int32_t>{2, 3, 4, 5}));
  filter.ClearColumn(1);
  filter.Apply(&sheet, nullptr);
  EXPECT_TRUE(sheet.HiddenRows().empty());
}

TEST_F(AutoFilterOnSheet, FiltersOutsideTheRangeOrInactiveAreIgnored) {
  // Column 3 is right of the range, which ends at column 2.
  filter.SetColumnValues(3, {u"nothing"}, false);
  filter.RestoreState(true, filter.Range(), {{1, false, {u"Pear"}, {}, false, false}});
  ASSERT_EQ(filter.Columns().size(), 1u);  // kept: it has values, but is not active
  EXPECT_FALSE(filter.ColumnHasFilter(1));
  // Set again because RestoreState replaced the column filters. Had column 3 been accepted, no row
  // would match and rows 2 to 5 would all be hidden, so an empty hidden list proves it was
  // ignored.
  filter.SetColumnValues(3, {u"nothing"}, false);
  filter.Apply(&sheet, nullptr);
  EXPECT_TRUE(sheet.HiddenRows().empty());
}

TEST_F(AutoFilterOnSheet, DisableShowsEveryDataRowAndClearKeepsVisibility) {
  sheet.Rows.SetRowHidden(2, true);
  sheet.Rows.SetRowHidden(9, true);  // outside the range: not touched
  filter.SetColumnValues(1, {u"Pear"}, false);
  filter.Apply(&sheet, nullptr);
  TSheetAutoFilter other = filter;
  // Clear takes no sheet, so it can only drop the filter's own state. The range survives it, and
  // the rows hidden by Apply stay hidden.
  other.Clear();
  EXPECT_FALSE(other.IsEnabled());
  EXPECT_EQ(other.Range(), filter.Range());
  EXPECT_EQ(sheet.HiddenRows(), (std::vector<int32_t>{2, 4, 5, 9}));
  // Disable gets the sheet and shows data rows 2 to 5, including row 2, which was hidden before
  // the filter ran.
  filter.Disable(&sheet);
  EXPECT_FALSE(filter.IsEnabled());
  EXPECT_TRUE(filter.Columns().empty());
  EXPECT_EQ(sheet.HiddenRows(), (std::vector<int32_t>{9}));
}

TEST(AutoFilter, CollectUniqueValuesKeepsFirstSpellingSortedIgnoringCase) {
  FakeFilterSheet sheet;
  sheet.SetColumn(2, 2, {u"b", u"A", u"a", u"", u"B", u"Äpfel"});
  TSheetAutoFilter f;
  // The leftover entry shows that the output list is emptied even when the filter is off and
  // nothing is collected.
  TTexts values{u"stale"};
  f.CollectUniqueValues(&sheet, nullptr, 2, values);
  EXPECT_TRUE(values.empty());  // filter off
  f.Enable(TCellRange::Create(1, 1, 3, 7));
  f.CollectUniqueValues(&sheet, nullptr, 2, values);
  // "b" and "A" come before "B" and "a" in the column, so their spellings are kept. The blank
  // sorts first, and "Äpfel" falls between A and b, which plain code unit order would not give.
  EXPECT_EQ(values, (TTexts{u"", u"A", u"Äpfel", u"b"}));
  f.CollectUniqueValues(nullptr, nullptr, 2, values);
  EXPECT_TRUE(values.empty());
}

TEST(AutoFilter, SingleRowRangeHasNoDataRows) {
  FakeFilterSheet sheet;
  sheet.SetColumn(1, 1, {u"Header", u"below"});
  TSheetAutoFilter f;
  f.Enable(TCellRange::Create(1, 1, 3, 1));
  // An empty list would hide any data row, so nothing hidden means that the text in row 2 was not
  // taken for data.
  f.SetColumnValues(1, {}, false);
  f.Apply(&sheet, nullptr);
  EXPECT_TRUE(sheet.HiddenRows().empty());
  TTexts values;
  f.CollectUniqueValues(&sheet, nullptr, 1, values);
  EXPECT_TRUE(values.empty());
  EXPECT_TRUE(f.RowPasses(&sheet, nullptr, 2));
  f.ShiftRows(1, -1);  // its only row deleted
  EXPECT_FALSE(f.IsEnabled());
  // The filter is already off here; disabling it once more must leave the rows alone.
  f.Disable(&sheet);
  EXPECT_TRUE(sheet.HiddenRows().empty());
}

TEST(AutoFilter, ApplyOnAFullColumnRangeStopsAtTheLastRow) {
  FakeFilterSheet sheet;
  TSheetAutoFilter f;
  // The end row is far past the sheet, so Apply must cut its scan at MaxRows instead of walking to
  // INT32_MAX.
  f.Enable(TCellRange::Create(1, 1, 1, INT32_MAX));
  f.SetColumnValues(1, {u""}, false);
  f.Apply(&sheet, nullptr);
  // One read for each row from 2 to MaxRows; the header is not read. The cells are blank and match
  // the listed empty string, so none is hidden.
  EXPECT_EQ(sheet.Reads, MaxRows - 1);
  EXPECT_TRUE(sheet.HiddenRows().empty());
}

TEST(AutoFilter, TablesDecideSortRangeAndSync) {
  TSheetTableList tables;
  auto t = std::make_unique<TSheetTable>(u"T", TCellRange::Create(1, 1, 3, 10));
  // Set before the table is moved into the list, since t is null afterwards.
  t->SetHasTotalsRow(true);
  tables.Add(std::move(t));
  TSheetAutoFilter f;
  f.Enable(TCellRange::Create(1, 1, 3, 10));
  // Row 10 holds the totals and must not be sorted among the data, so the range ends at row 9.
  // Without tables the filter range comes back whole.
  EXPECT_EQ(f.DataSortRange(&tables), TCellRange::Create(1, 1, 3, 9));
  EXPECT_EQ(f.DataSortRange(nullptr), TCellRange::Create(1, 1, 3, 10));
  f.Enable(TCellRange::Create(2, 1, 2, 4));
  f.SyncToTables(&tables);
  // The filter covered only column 2, rows 1 to 4; syncing takes the table's full width and its
  // rows up to the totals.
  EXPECT_EQ(f.Range(), TCellRange::Create(1, 1, 3, 9));

  struct Case {
    const char* Name;
    TCellRange Filter, Table;
    bool Totals, ShowButtons;
    TCellRange Expected;
  };
  // Syncing needs a shared header row, overlapping columns and visible filter buttons; the first
  // three cases each break one and keep the range. The last shows that a totals row is not taken
  // off a table of one row, which would leave no rows.
  const Case cases[] = {
      {"header rows differ", {1, 2, 3, 5}, {1, 1, 3, 10}, true, true, {1, 2, 3, 5}},
      {"columns do not overlap", {5, 1, 6, 5}, {1, 1, 3, 10}, true, true, {5, 1, 6, 5}},
      {"buttons hidden", {1, 1, 3, 5}, {1, 1, 3, 10}, true, false, {1, 1, 3, 5}},
      {"no totals row", {1, 1, 2, 5}, {1, 1, 3, 10}, false, true, {1, 1, 3, 10}},
      {"one-row table keeps its row", {1, 1, 2, 5}, {1, 1, 3, 1}, true, true, {1, 1, 3, 1}},
  };
  for (const Case& c : cases) {
    TSheetTableList list;
    auto table = std::make_unique<TSheetTable>(u"T", c.Table);
    table->SetHasTotalsRow(c.Totals);
    table->SetShowAutoFilter(c.ShowButtons);
    list.Add(std::move(table));
    TSheetAutoFilter g;
    g.Enable(c.Filter);
    g.SyncToTables(&list);
    EXPECT_EQ(g.Range(), c.Expected) << c.Name;
  }
}

TEST(AutoFilter, CopyAndRestoreState) {
  TSheetAutoFilter f;
  f.Enable(TCellRange::Create(1, 1, 4, 8));
  // Column 3 is set before column 1, so the ascending order checked below cannot come from the
  // order of the calls.
  f.SetColumnContains(3, u"x", true);
  f.SetColumnValues(1, {u"a"}, false);
  bool active = false;
  TCellRange range;
  std::vector<TAutoFilterColumn> cols;
  f.CopyState(active, range, cols);
  EXPECT_TRUE(active);
  EXPECT_EQ(range, TCellRange::Create(1, 1, 4, 8));
  ASSERT_EQ(cols.size(), 2u);
  EXPECT_EQ(cols[0].Col, 1);  // ascending by column
  EXPECT_EQ(cols[1].Contains, u"x");

  TSheetAutoFilter g;
  // The corners are reversed and must be put in order. The record for column 1 is inactive and has
  // no values or contains text, so it is dropped; the one for column 2 is kept.
  g.RestoreState(true, TCellRange::Create(2, 5, 1, 1),
                 {{1, false, {}, {}, false, true}, {2, true, {u"v"}, {}, false, false}});
  EXPECT_EQ(g.Range(), TCellRange::Create(1, 1, 2, 5));
  ASSERT_EQ(g.Columns().size(), 1u);
  EXPECT_TRUE(g.ColumnHasFilter(2));
  // An inactive state, like the invalid range further down, discards the columns passed with it.
  g.RestoreState(false, range, cols);
  EXPECT_FALSE(g.IsEnabled());
  EXPECT_TRUE(g.Columns().empty());
  g.RestoreState(true, TCellRange::Create(0, 0, 2, 2), cols);
  EXPECT_FALSE(g.IsEnabled());
  EXPECT_TRUE(g.Columns().empty());
}

// Range rule on the filter range, index rule on the column filters.
TEST(AutoFilter, StructuralChanges) {
  enum Op { ShiftR, ShiftC, MoveR, MoveC };
  struct Case {
    const char* Name;
    Op Kind;
    // For shifts, A is the first index, B the count (negative deletes) and C is unused. For moves,
    // A is the first index, B the count and C the index where the block ends up.
    int32_t A, B, C;
    bool Enabled;
    TCellRange Range;
    std::vector<int32_t> FilterCols;
  };
  // Base: filter over A1:C10, column filters on A and C.
  const Case cases[] = {
      {"insert a column at B", ShiftC, 2, 1, 0, true, {1, 1, 4, 10}, {1, 4}},
      {"delete column C", ShiftC, 3, -1, 0, true, {1, 1, 2, 10}, {1}},
      {"delete columns A to C", ShiftC, 1, -3, 0, false, {1, 1, 3, 10}, {}},
      {"delete column A", ShiftC, 1, -1, 0, true, {1, 1, 2, 10}, {2}},
      {"delete row 1", ShiftR, 1, -1, 0, true, {1, 1, 3, 9}, {1, 3}},
      {"insert rows above", ShiftR, 1, 2, 0, true, {1, 3, 3, 12}, {1, 3}},
      {"delete rows below", ShiftR, 11, -5, 0, true, {1, 1, 3, 10}, {1, 3}},
      {"delete all rows", ShiftR, 1, -10, 0, false, {1, 1, 3, 10}, {}},
      {"move rows into the range", MoveR, 20, 2, 5, true, {1, 1, 3, 12}, {1, 3}},
      {"move column A right", MoveC, 1, 1, 3, true, {2, 1, 3, 10}, {2, 3}},
      {"move column C out", MoveC, 3, 1, 6, true, {1, 1, 6, 10}, {1, 6}},
      {"ineffective move", MoveC, 1, 0, 3, true, {1, 1, 3, 10}, {1, 3}},
  };
  for (const Case& c : cases) {
    TSheetAutoFilter f;
    f.Enable(TCellRange::Create(1, 1, 3, 10));
    f.SetColumnValues(1, {u"a"}, false);
    f.SetColumnValues(3, {u"c"}, false);
    switch (c.Kind) {
      case ShiftR: f.ShiftRows(c.A, c.B); break;
      case ShiftC: f.ShiftColumns(c.A, c.B); break;
      case MoveR: f.MoveRows(c.A, c.B, c.C); break;
      case MoveC: f.MoveColumns(c.A, c.B, c.C); break;
    }
    EXPECT_EQ(f.IsEnabled(), c.Enabled) << c.Name;
    EXPECT_EQ(f.Range(), c.Range) << c.Name;
    std::vector<int32_t> cols;
    for (const auto& [col, filter] : f.Columns()) {
      // Each filter stores its column as well as being keyed by it, so a structural edit has to
      // update both.
      EXPECT_EQ(filter.Col, col) << c.Name;
      cols.push_back(col);
    }
    EXPECT_EQ(cols, c.FilterCols) << c.Name;
  }
}

}  // namespace
