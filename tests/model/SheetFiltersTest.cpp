// The sheet's own filter and each table's filter: apart from one another, each following its own
// range, each asked for the rows it hides.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FilteredBook.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.SheetTable.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;

namespace {

TCellRange R(const char16_t* AA1) { return TCellRange::FromA1(AA1); }

TSheetTable& AddTable(TWorksheet& ASheet, const char16_t* AName, const char16_t* ARef) {
  ASheet.Tables().Add(std::make_unique<TSheetTable>(AName, R(ARef)));
  return *ASheet.Tables().FindByName(AName);
}

}  // namespace

// The table's filter is on while the table shows buttons on a header row, over the table less its
// totals row, and follows the table's range with its criteria.
TEST(SheetFilters, TableFilterFollowsItsTable) {
  TSheetTable table(u"T", R(u"B2:D8"));
  EXPECT_TRUE(table.Filter().IsEnabled());
  EXPECT_EQ(table.Filter().Range(), R(u"B2:D8"));
  table.Filter().SetColumnValues(3, {u"x"}, false);
  table.SetHasTotalsRow(true);
  EXPECT_EQ(table.Filter().Range(), R(u"B2:D7"));
  table.SetRef(R(u"B2:D12"));
  EXPECT_EQ(table.Filter().Range(), R(u"B2:D11"));
  EXPECT_TRUE(table.Filter().ColumnHasFilter(3));
  table.SetShowAutoFilter(false);
  EXPECT_FALSE(table.Filter().IsEnabled());
  table.SetShowAutoFilter(true);
  EXPECT_TRUE(table.Filter().IsEnabled());
  EXPECT_FALSE(table.Filter().HasCriteria());  // turning the buttons off dropped the criteria
  table.SetHasHeaderRow(false);
  EXPECT_FALSE(table.Filter().IsEnabled());
}

// Structural edits move each table's criteria with their columns; a deleted column's criterion
// goes; the sheet's own filter is left as it was by edits beside it.
TEST(SheetFilters, TableCriteriaFollowStructuralEdits) {
  TWorksheet sheet(u"S");
  sheet.AutoFilter().Enable(R(u"A1:B6"));
  sheet.AutoFilter().SetColumnValues(1, {u"a"}, false);
  TSheetTable& table = AddTable(sheet, u"T", u"D10:F20");
  table.Filter().SetColumnValues(5, {u"x"}, false);
  table.Filter().SetColumnContains(6, u"y", false);
  table.Filter().SetButtonHidden(4, true);
  sheet.InsertColumns(4, 2);  // before the table
  EXPECT_EQ(table.Filter().Range(), R(u"F10:H20"));
  EXPECT_TRUE(table.Filter().ColumnHasFilter(7));
  EXPECT_TRUE(table.Filter().ColumnHasFilter(8));
  EXPECT_TRUE(table.Filter().IsButtonHidden(6));
  EXPECT_EQ(sheet.AutoFilter().Range(), R(u"A1:B6"));
  EXPECT_TRUE(sheet.AutoFilter().ColumnHasFilter(1));
  sheet.DeleteColumns(7, 1);  // the first criterion's column
  EXPECT_EQ(table.Filter().Range(), R(u"F10:G20"));
  EXPECT_EQ(table.Filter().Columns().size(), 2u);  // the hidden button and the moved contains filter
  EXPECT_EQ(table.Filter().Columns().at(7).Contains, u"y");
  EXPECT_TRUE(table.Filter().Columns().at(7).Values.empty());
  sheet.InsertRows(12, 3);  // inside the table
  EXPECT_EQ(table.Filter().Range(), R(u"F10:G23"));
  sheet.DeleteRows(1, 2);  // through the sheet's filter
  EXPECT_EQ(sheet.AutoFilter().Range(), R(u"A1:B4"));
  EXPECT_EQ(table.Filter().Range(), R(u"F8:G21"));
}

// A filter asked for over a table's header is the table's own, and only its criteria are dropped;
// anywhere else it is the sheet's, and the tables keep theirs.
TEST(SheetFilters, EnablingPicksTheFilterOfTheRange) {
  TWorksheet sheet(u"S");
  TSheetTable& first = AddTable(sheet, u"First", u"A10:B14");
  TSheetTable& second = AddTable(sheet, u"Second", u"D10:E14");
  first.Filter().SetColumnValues(1, {u"x"}, false);
  second.Filter().SetColumnValues(5, {u"y"}, false);
  sheet.AutoFilter().Enable(R(u"A1:B6"));
  sheet.AutoFilter().SetColumnValues(2, {u"z"}, false);

  struct TCase {
    const char16_t* Range;
    const TSheetAutoFilter* Expected;
  };
  const TCase cases[] = {
      {u"D10:E14", &second.Filter()},
      {u"E10:E12", &second.Filter()},  // the header row of a table, one of its columns
      {u"A10:B14", &first.Filter()},
      {u"H1:J4", &sheet.AutoFilter()},
      {u"A11:B14", &sheet.AutoFilter()},  // below the header: no table's
  };
  for (const TCase& c : cases) {
    first.Filter().SetColumnValues(1, {u"x"}, false);
    second.Filter().SetColumnValues(5, {u"y"}, false);
    TSheetAutoFilter& got = sheet.EnableFilter(R(c.Range));
    EXPECT_EQ(&got, c.Expected) << QdvTest::U8(c.Range);
    EXPECT_FALSE(got.HasCriteria());
    for (const TSheetAutoFilter* other : {&first.Filter(), &second.Filter()})
      EXPECT_TRUE(other == &got || other->HasCriteria()) << QdvTest::U8(c.Range);
  }
  EXPECT_EQ(second.Filter().Range(), R(u"D10:E14"));
}

// A hidden row is the filter's when a filter with a criterion covers it as a data row; other
// hidden rows were hidden by hand.
TEST(SheetFilters, RowsHiddenByAFilterOrByHand) {
  TWorksheet sheet(u"S");
  sheet.AutoFilter().Enable(R(u"A1:B6"));
  sheet.AutoFilter().SetColumnValues(1, {u"a"}, false);
  AddTable(sheet, u"Picked", u"A10:B14").Filter().SetColumnValues(2, {u"1"}, false);
  AddTable(sheet, u"Plain", u"A20:B24");
  struct TCase {
    int32_t Row;
    bool Filtered;
  };
  const TCase cases[] = {{1, false}, {3, true},  {6, true},   {7, false},  {10, false},
                         {12, true}, {14, true}, {15, false}, {22, false}, {30, false}};
  for (const TCase& c : cases) EXPECT_EQ(sheet.IsRowFiltered(c.Row), c.Filtered) << c.Row;
  EXPECT_TRUE(sheet.HasFilterCriteria());
  sheet.ClearFilters();
  EXPECT_FALSE(sheet.HasFilterCriteria());
  EXPECT_FALSE(sheet.AutoFilter().IsEnabled());
  EXPECT_TRUE(sheet.Tables().FindByName(u"Picked")->Filter().IsEnabled());
  for (const TCase& c : cases) EXPECT_FALSE(sheet.IsRowFiltered(c.Row)) << c.Row;
}

// A column's hidden button stays through clearing its criterion and through a copy of the state;
// its header cell shows no button.
TEST(SheetFilters, HiddenButtonsStay) {
  TWorksheet sheet(u"S");
  TSheetTable& table = AddTable(sheet, u"T", u"A1:C5");
  TSheetAutoFilter& f = table.Filter();
  f.SetButtonHidden(2, true);
  f.SetColumnValues(2, {u"x"}, false);
  EXPECT_TRUE(f.IsButtonHidden(2));
  f.ClearColumn(2);
  EXPECT_TRUE(f.IsButtonHidden(2));
  EXPECT_FALSE(f.HasCriteria());
  f.SetColumnContains(2, u"y", false);
  f.ClearCriteria(&sheet);
  EXPECT_TRUE(f.IsButtonHidden(2));
  bool active = false;
  TCellRange range;
  std::vector<TAutoFilterColumn> columns;
  f.CopyState(active, range, columns);
  TSheetAutoFilter copy;
  copy.RestoreState(active, range, columns);
  EXPECT_EQ(copy, f);
  EXPECT_EQ(sheet.FilterWithButtonAt(1, 1), &f);
  EXPECT_EQ(sheet.FilterWithButtonAt(2, 1), nullptr);
  EXPECT_EQ(sheet.FilterWithButtonAt(1, 2), nullptr);
}

// A sheet filter sitting on a table's header, as older files hold a table's, becomes the table's
// own; one elsewhere, or over a table with criteria of its own, stays the sheet's.
TEST(SheetFilters, SheetFilterOnATableIsHandedToIt) {
  struct TCase {
    const char16_t* SheetRange;
    bool TableHasCriteria;
    bool Handed;
  };
  const TCase cases[] = {
      {u"A1:C5", false, true},
      {u"A1:C4", false, true},
      {u"A1:C5", true, false},
      {u"E1:F5", false, false},
  };
  for (const TCase& c : cases) {
    TWorksheet sheet(u"S");
    TSheetTable& table = AddTable(sheet, u"T", u"A1:C5");
    if (c.TableHasCriteria) table.Filter().SetColumnValues(1, {u"t"}, false);
    sheet.AutoFilter().Enable(R(c.SheetRange));
    sheet.AutoFilter().SetColumnValues(c.SheetRange[0] == u'A' ? 2 : 5, {u"s"}, false);
    sheet.HandSheetFilterToTable();
    EXPECT_EQ(sheet.AutoFilter().IsEnabled(), !c.Handed) << QdvTest::U8(c.SheetRange);
    EXPECT_EQ(table.Filter().ColumnHasFilter(2), c.Handed) << QdvTest::U8(c.SheetRange);
    EXPECT_EQ(table.Filter().Range(), R(u"A1:C5"));
  }
}

namespace {

// Two filters over the same rows 2..9 (keys in A and D): the sheet's own over A1:B9 and table T
// over D1:E9, or two tables side by side. Rows hidden by the first pick: A is not "x"; by the
// second: D is not "p".
struct TOverlapBook {
  TWorksheet Sheet{u"S"};
  TSheetAutoFilter* First = nullptr;
  TSheetAutoFilter* Second = nullptr;

  explicit TOverlapBook(bool ATwoTables) {
    QdvTest::FillOverlappingKeys(Sheet);
    Second = &AddTable(Sheet, u"T", u"D1:E9").Filter();
    First = ATwoTables ? &AddTable(Sheet, u"U", u"A1:B9").Filter() : &Sheet.EnableFilter(R(u"A1:B9"));
  }
  std::vector<int32_t> HiddenRows() const {
    std::vector<int32_t> rows;
    for (int32_t r = 1; r <= 10; ++r)
      if (Sheet.Sizing().IsRowHidden(r)) rows.push_back(r);
    return rows;
  }
};

}  // namespace

// A row is hidden while any filter covering it hides it, whichever filter was picked first;
// clearing or changing one filter never shows a row the other hides.
TEST(SheetFilters, OverlappingFiltersHideTheUnionInEitherOrder) {
  using TRows = std::vector<int32_t>;
  const TRows byA = {4, 5, 7, 9}, byD = {3, 5, 6, 9}, both = {3, 4, 5, 6, 7, 9};
  for (const bool twoTables : {false, true})
    for (const bool firstPickedFirst : {true, false}) {
      SCOPED_TRACE(testing::Message() << "two tables " << twoTables << ", first picked first " << firstPickedFirst);
      TOverlapBook b(twoTables);
      const auto pickA = [&] {
        b.First->SetColumnValues(1, {u"x"}, false);
        b.First->Apply(&b.Sheet, nullptr);
      };
      const auto pickD = [&] {
        b.Second->SetColumnValues(4, {u"p"}, false);
        b.Second->Apply(&b.Sheet, nullptr);
      };
      if (firstPickedFirst) {
        pickA();
        pickD();
      } else {
        pickD();
        pickA();
      }
      EXPECT_EQ(b.HiddenRows(), both);
      EXPECT_EQ(b.First->HiddenRows(), byA);
      EXPECT_EQ(b.Second->HiddenRows(), byD);
      for (int32_t r : both) EXPECT_TRUE(b.Sheet.IsRowFiltered(r)) << r;

      // Changing one filter to keep everything shows only the rows the other does not hide.
      b.First->SetColumnValues(1, {u"x", u"y"}, false);
      b.First->Apply(&b.Sheet, nullptr);
      EXPECT_EQ(b.HiddenRows(), byD);
      pickA();
      // Clearing one shows what only it hid.
      b.Second->ClearColumn(4);
      b.Second->Apply(&b.Sheet, nullptr);
      EXPECT_EQ(b.HiddenRows(), byA);
      pickD();
      b.First->ClearCriteria(&b.Sheet);
      EXPECT_EQ(b.HiddenRows(), byD);
      pickA();
      b.Sheet.ClearFilters();  // the sheet's filter off, every table's criteria dropped
      EXPECT_EQ(b.HiddenRows(), TRows{});
    }
}

// A criterion kept from a file (not computed here) keeps the rows it hid through picks on other
// columns of its filter, until it is cleared; inserted and deleted rows move the hidden rows along.
TEST(SheetFilters, KeptCriterionKeepsItsRows) {
  TOverlapBook b(false);
  TRowColSizing& sizing = b.Sheet.Sizing();
  b.First->SetColumnKept(2, {{u"top10", {{u"val", u"2"}}}, {}});
  for (int32_t r : {2, 3, 4}) sizing.SetRowHidden(r, true);  // as the file had them
  b.Sheet.AdoptFilterHiddenRows(nullptr);
  EXPECT_EQ(b.First->HiddenRows(), (std::vector<int32_t>{2, 3, 4}));
  b.First->SetColumnValues(1, {u"y"}, false);
  b.First->Apply(&b.Sheet, nullptr);
  EXPECT_EQ(b.HiddenRows(), (std::vector<int32_t>{2, 3, 4, 6, 8}));
  b.First->ClearColumn(1);
  b.First->Apply(&b.Sheet, nullptr);
  EXPECT_EQ(b.HiddenRows(), (std::vector<int32_t>{2, 3, 4}));
  b.Sheet.InsertRows(3, 2);
  EXPECT_EQ(b.First->HiddenRows(), (std::vector<int32_t>{2, 5, 6}));
  b.Sheet.DeleteRows(5, 1);
  EXPECT_EQ(b.First->HiddenRows(), (std::vector<int32_t>{2, 5}));
  b.First->ClearColumn(2);
  b.First->Apply(&b.Sheet, nullptr);
  EXPECT_FALSE(b.First->HasCriteria());
  EXPECT_EQ(b.HiddenRows(), std::vector<int32_t>{});
}
