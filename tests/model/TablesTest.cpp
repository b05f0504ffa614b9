/*
 * Checks how a table splits its range into header, data and totals rows, how it finds columns by
 * name, and how a list of tables follows inserted, deleted and moved rows and columns. MakeTable
 * builds the tables and the list takes them over by unique_ptr, after which the tests reach them
 * through GetItem. Structural changes are made on the list, since it is the list that drops a
 * table whose range is wholly deleted. Expected ranges are mostly compared as A1 text, so a
 * failure shows the cells involved.
 */
#include <memory>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.SheetTable.hpp"

using namespace Quadrivon;
using QdvTest::U16;
using QdvTest::U8;

namespace {
// Sets both flags explicitly, because a new table has a header row and no totals row by default.
std::unique_ptr<TSheetTable> MakeTable(const char* AName, const char* ARef, bool AHeader, bool ATotals) {
  auto t = std::make_unique<TSheetTable>(U16(AName), TCellRange::FromA1(U16(ARef)));
  t->SetHasHeaderRow(AHeader);
  t->SetHasTotalsRow(ATotals);
  return t;
}
}  // namespace

TEST(Tables, CreateDefaultsAndNormalizedRef) {
  // The arguments are start column, start row, end column, end row. C5 to A1 is given here and
  // must be stored as A1:C5, which is where the three columns come from.
  TSheetTable t(u"Sales", TCellRange::Create(3, 5, 1, 1));
  EXPECT_EQ(t.Ref(), TCellRange::Create(1, 1, 3, 5));
  EXPECT_EQ(t.DisplayName(), u"Sales");
  EXPECT_TRUE(t.HasHeaderRow());
  EXPECT_FALSE(t.HasTotalsRow());
  EXPECT_TRUE(t.ShowAutoFilter());
  EXPECT_TRUE(t.ShowRowStripes());
  EXPECT_FALSE(t.ShowColumnStripes());
  EXPECT_TRUE(t.StyleName().empty());
  EXPECT_EQ(t.ColumnCount(), 3);
}

TEST(Tables, RowRoles) {
  struct TCase {
    const char* Ref;
    bool Header, Totals;
    const char* Data;
    int32_t HeaderRow;
    // The band index counts data rows from 0 and is -1 outside the data.
    std::vector<std::pair<int32_t, int32_t>> Bands;  // row -> DataBandIndex
    int32_t TotalsRow;                               // a row with IsTotalsRow true, 0 for none
  };
  // In the first case row 1 is the header and row 5 the totals, so the data is rows 2 to 4 and row
  // 4 has band 2. The data range keeps at least one row even when header and totals use up the
  // table, which is why it can lie below the table or share the totals row.
  const std::vector<TCase> cases = {
      {"A1:C5", true, true, "A2:C4", 1, {{1, -1}, {2, 0}, {4, 2}, {5, -1}}, 5},
      {"A1:C1", true, false, "A2:C2", 1, {{1, -1}, {2, 0}}, 0},  // header only: data row lies below
      {"A1:C2", true, true, "A2:C2", 1, {{2, 0}}, 2},            // data row is the totals row too
      {"A1:C5", false, false, "A1:C5", 0, {{1, 0}, {5, 4}, {6, -1}}, 0},
      {"B3:B3", false, true, "B3", 0, {{3, 0}}, 3},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(std::string(tc.Ref) + (tc.Header ? " header" : "") + (tc.Totals ? " totals" : ""));
    auto t = MakeTable("T", tc.Ref, tc.Header, tc.Totals);
    EXPECT_EQ(U8(t->DataRange().ToA1()), tc.Data);
    EXPECT_EQ(t->HeaderRow(), tc.HeaderRow);
    EXPECT_EQ(t->IsHeaderRow(t->Ref().StartRow), tc.Header);
    for (auto [row, band] : tc.Bands) EXPECT_EQ(t->DataBandIndex(row), band) << "row " << row;
    // Walks every row of the table, so that a totals row reported anywhere but at the expected
    // place fails. Rows count from 1, so a TotalsRow of 0 matches none of them.
    for (int32_t row = t->Ref().StartRow; row <= t->Ref().EndRow; ++row)
      EXPECT_EQ(t->IsTotalsRow(row), row == tc.TotalsRow) << "row " << row;
  }
}

TEST(Tables, ColumnsByName) {
  auto t = MakeTable("T", "A1:C5", true, false);
  t->SetColumnNames({u"Region", u"Amount", u"Region"});
  // Names match without regard to case, and the index counts from 0 within the table.
  EXPECT_EQ(t->ColumnIndex(u"amount"), 1);
  EXPECT_EQ(t->ColumnIndex(u"REGION"), 0);  // the first of two equal names
  EXPECT_EQ(t->ColumnIndex(u"Nope"), -1);
  // Amount is the second column, so its data is B2:B5, below the header in row 1.
  EXPECT_EQ(t->ColumnDataRange(u"Amount"), TCellRange::Create(2, 2, 2, 5));
  EXPECT_EQ(t->ColumnDataRange(u"Nope"), TCellRange::Create(1, 2, 1, 1));  // empty: rows 2 to 1
  t->SetHasTotalsRow(true);
  // The totals row takes row 5 away from the data, leaving B2:B4.
  EXPECT_EQ(t->ColumnDataRange(u"amount"), TCellRange::Create(2, 2, 2, 4));
}

TEST(Tables, ListLookups) {
  TSheetTableList list;
  EXPECT_EQ(list.Add(MakeTable("Table1", "A1:C5", true, false)), 0);
  auto second = MakeTable("Other", "E1:F3", true, false);
  second->SetDisplayName(u"Shown");
  EXPECT_EQ(list.Add(std::move(second)), 1);
  EXPECT_EQ(list.FindByName(u"table1"), list.GetItem(0));
  EXPECT_EQ(list.FindByName(u"SHOWN"), list.GetItem(1));  // the display name matches too
  EXPECT_EQ(list.FindByName(u"Tables1"), nullptr);
  // The arguments are column, then row: F3 is the last corner of E1:F3, while D1 lies in the gap
  // between the two tables.
  EXPECT_EQ(list.FindContaining(6, 3), list.GetItem(1));
  EXPECT_EQ(list.FindContaining(4, 1), nullptr);
  EXPECT_EQ(list.GetItem(2), nullptr);
  EXPECT_EQ(list.GetItem(-1), nullptr);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(Tables, StructuralChangesFollowTheRangeRule) {
  enum TOp { opShiftRows, opShiftCols, opMoveRows, opMoveCols };
  struct TCase {
    const char* Name;
    const char* Ref;
    TOp Op;
    // For shifts, A is the first row or column and B the count, negative for a deletion; C is
    // unused. For moves, A is the first one moved, B the count and C where the block starts
    // afterwards: rows 2 to 5 moved to 10 become rows 10 to 13.
    int32_t A, B, C;
    const char* After;  // "" when the table is removed
  };
  // An insertion at the first row pushes the table down, while one further inside stretches it:
  // two rows at 2 give A4:C7, at 4 they give A2:C7. Deleting the header row keeps the start at row
  // 2 and shortens the range by one.
  const std::vector<TCase> cases = {
      {"rows 1-10 deleted", "A2:C5", opShiftRows, 1, -10, 0, ""},
      {"rows 3-4 deleted", "A2:C5", opShiftRows, 3, -2, 0, "A2:C3"},
      {"header row deleted", "A2:C5", opShiftRows, 2, -1, 0, "A2:C4"},
      {"2 rows inserted at 4", "A2:C5", opShiftRows, 4, 2, 0, "A2:C7"},
      {"2 rows inserted at 2", "A2:C5", opShiftRows, 2, 2, 0, "A4:C7"},
      {"rows inserted below", "A2:C5", opShiftRows, 6, 3, 0, "A2:C5"},
      {"column inserted at B", "A1:C5", opShiftCols, 2, 1, 0, "A1:D5"},
      {"columns A-C deleted", "A1:C5", opShiftCols, 1, -3, 0, ""},
      {"delta 0", "A1:C5", opShiftCols, 1, 0, 0, "A1:C5"},
      {"table moved down", "A2:C5", opMoveRows, 2, 4, 10, "A10:C13"},
      {"rows moved across the table", "A5:C8", opMoveRows, 1, 2, 9, "A3:C6"},
      {"columns moved", "B1:C5", opMoveCols, 1, 1, 3, "A1:B5"},
      {"move count 0", "A2:C5", opMoveRows, 2, 0, 10, "A2:C5"},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.Name);
    TSheetTableList list;
    auto table = MakeTable("T", tc.Ref, true, false);
    table->SetColumnNames({u"a", u"b", u"c"});
    list.Add(std::move(table));
    switch (tc.Op) {
      case opShiftRows: list.ShiftRows(tc.A, tc.B); break;
      case opShiftCols: list.ShiftColumns(tc.A, tc.B); break;
      case opMoveRows: list.MoveRows(tc.A, tc.B, tc.C); break;
      case opMoveCols: list.MoveColumns(tc.A, tc.B, tc.C); break;
    }
    // The table is gone in this case, so the checks below, which read item 0, must be skipped.
    if (*tc.After == 0) {
      EXPECT_EQ(list.Count(), 0);
      continue;
    }
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(U8(list.GetItem(0)->Ref().ToA1()), tc.After);
    EXPECT_EQ(list.GetItem(0)->ColumnNames().size(), 3u);  // names follow the header cells, not the range
  }
}

TEST(Tables, DeletionRemovesOnlyWhollyDeletedTables) {
  TSheetTableList list;
  list.Add(MakeTable("Keep1", "A1:B2", true, false));
  list.Add(MakeTable("Gone", "A4:B5", true, false));
  list.Add(MakeTable("Keep2", "A5:B8", true, false));
  // Keep1 lies above the deleted rows and Gone wholly inside them. Keep2 loses row 5, and its rows
  // 6 to 8 move up by three to become 3 to 5. Gone stands between the two others, so its removal
  // must not make the list skip Keep2.
  list.ShiftRows(3, -3);  // rows 3 to 5
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetItem(0)->Name(), u"Keep1");
  EXPECT_EQ(U8(list.GetItem(1)->Ref().ToA1()), "A3:B5");
}
