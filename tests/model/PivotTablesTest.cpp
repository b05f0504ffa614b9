/*
 * Checks pivot caches, pivot tables, the lists that hold them, and the filling of a cache from
 * worksheet cells. The cache and table tests build their objects in place, and the table-driven
 * ones use a fresh cache or list per case so that no state carries over. The worksheet tests share
 * a fixture with an in-memory book: they set the sheet name and range on the cache first, then
 * call RebuildWorksheetCache, which replaces names and records but keeps the number formats.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "QdvTest.hpp"
#include "Quadrivon.Pivot.hpp"

using namespace Quadrivon;

namespace {

// The next id is one above the highest id added so far: after 7 comes 8, and adding 3 later still
// leads to 9. Add returns the position in the list, not the id, hence 2 for the third cache.
TEST(PivotCacheList, IdsFollowAddedCachesAndRestartAfterClear) {
  TPivotCacheList list;
  EXPECT_EQ(list.AddNew()->Id(), 1);
  EXPECT_EQ(list.AddNew()->Id(), 2);
  EXPECT_EQ(list.Add(std::make_unique<TPivotCache>(7)), 2);
  EXPECT_EQ(list.AddNew()->Id(), 8);
  EXPECT_EQ(list.Add(std::make_unique<TPivotCache>(3)), 4);  // a lower id leaves the counter alone
  EXPECT_EQ(list.AddNew()->Id(), 9);
  EXPECT_EQ(list.FindById(7), list.GetItem(2));
  EXPECT_EQ(list.FindById(42), nullptr);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.AddNew()->Id(), 1);
}

TEST(PivotCache, FieldLookupsIgnoreAsciiCaseAndMissesGiveDefaults) {
  TPivotCache cache(1);
  EXPECT_EQ(cache.SourceKind(), pcsWorksheet);
  EXPECT_EQ(cache.SourceRange(), TCellRange::Create(1, 1, 1, 1));
  cache.SetFieldNames({u"REGION", u"Sales"});
  // One format for two fields: index 1 is a field without a format and -1 is no field at all, and
  // both lookups must give the default instead of failing.
  cache.SetFieldNumberFormats({u"@"});
  EXPECT_EQ(cache.FieldIndex(u"region"), 0);
  EXPECT_EQ(cache.FieldIndex(u"sales"), 1);
  EXPECT_EQ(cache.FieldIndex(u"Units"), -1);
  EXPECT_EQ(cache.FieldCount(), 2);
  EXPECT_EQ(cache.FieldNumberFormat(0), u"@");
  EXPECT_EQ(cache.FieldNumberFormat(1), u"");
  EXPECT_EQ(cache.FieldNumberFormat(-1), u"");
  cache.SetRows({{TCellValue::FromText(u"East"), TCellValue::FromNumber(1)}});
  cache.ClearData();
  EXPECT_EQ(cache.FieldCount(), 0);
  EXPECT_TRUE(cache.Rows().empty());
  EXPECT_TRUE(cache.FieldNumberFormats().empty());
}

TEST(PivotCache, RowPassesSlicers) {
  const TPivotRecord east = {TCellValue::FromNumber(1), TCellValue::FromNumber(2), TCellValue::FromText(u"east")};
  const TPivotRecord west = {TCellValue::FromNumber(1), TCellValue::FromNumber(2), TCellValue::FromText(u"West")};
  const TPivotRecord number = {TCellValue::FromNumber(2.5), TCellValue(), TCellValue::FromText(u"West")};
  struct Case {
    const char* Name;
    std::map<int32_t, TTextArray> Filters;
    const TPivotRecord* Record;
    bool Passes;
  };
  // Each filter maps a field index to its accepted items. Indexes 3 and -1 fall outside the
  // three-value records, so they cannot reject anything. Entries combine as AND: in the last case
  // West passes field 2, but 2.5 does not match "1" in field 0.
  const Case cases[] = {
      {"no filters", {}, &west, true},
      {"item matches ignoring case", {{2, {u"East"}}}, &east, true},
      {"item missing", {{2, {u"East"}}}, &west, false},
      {"empty list is skipped", {{2, {}}}, &west, true},
      {"field beyond the record is skipped", {{3, {u"x"}}}, &west, true},
      {"negative field is skipped", {{-1, {u"x"}}}, &west, true},
      {"number compared by its display text", {{0, {u"2.5"}}}, &number, true},
      {"empty cell matches the empty text", {{1, {u""}}}, &number, true},
      {"every entry must pass", {{2, {u"West"}}, {0, {u"1"}}}, &number, false},
  };
  for (const Case& c : cases) {
    TPivotCache cache(1);
    for (const auto& [field, items] : c.Filters) cache.SetSlicerFilter(field, items);
    EXPECT_EQ(cache.RowPassesSlicers(*c.Record), c.Passes) << c.Name;
  }
  TPivotCache cache(1);
  cache.SetSlicerFilter(2, {u"East"});
  // The west record fails an East filter, so its passing below shows that the filter is gone.
  cache.ClearSlicerFilter(2);
  EXPECT_TRUE(cache.RowPassesSlicers(west));
  cache.SetSlicerFilter(2, {u"East"});
  cache.ClearAllSlicerFilters();
  EXPECT_TRUE(cache.SlicerFilters().empty());
}

TEST(PivotTable, DefaultsLayoutAndLookups) {
  TPivotTable t(u"Sales", 3, TCellAddress::Create(4, 10));
  EXPECT_EQ(t.LastBody(), TCellRange::Create(4, 10, 4, 10));
  EXPECT_TRUE(t.RowGrandTotals());
  EXPECT_TRUE(t.ColGrandTotals());
  EXPECT_EQ(t.LayoutForm(), plfCompact);
  EXPECT_EQ(t.StyleName(), u"PivotStyleMedium2");
  EXPECT_EQ(t.HeaderRowCount(), 1);
  EXPECT_EQ(t.SortFieldIndex(), -1);
  EXPECT_EQ(t.SortValueOrdinal(), -1);
  EXPECT_TRUE(t.SortAscending());

  t.AddField(TPivotFieldRef::Create(2, pfrValue, paSum));
  t.AddField(TPivotFieldRef::Create(0, pfrRow, paSum));
  t.AddField(TPivotFieldRef::Create(1, pfrValue, paCount));
  auto values = t.FieldsFor(pfrValue);
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0].CacheFieldIndex, 2);
  EXPECT_EQ(values[1].Agg, paCount);
  EXPECT_EQ(values[1].ShowAs, psaNormal);
  t.Groups().push_back(TPivotGroupDef{});
  t.SetFilterSelection(0, {u"East"});
  // Drops the fields while the group and the filter selection stay; the selection needs its own
  // ClearFilterSelection.
  t.ClearLayout();
  EXPECT_TRUE(t.Fields().empty());
  EXPECT_EQ(t.Groups().size(), 1u);
  EXPECT_EQ(t.FilterSelections().size(), 1u);
  t.ClearFilterSelection(0);
  EXPECT_TRUE(t.FilterSelections().empty());

  TSheetPivotTableList list;
  list.Add(std::make_unique<TPivotTable>(u"First", 1, TCellAddress::Create(1, 1)));
  auto second = std::make_unique<TPivotTable>(u"Second", 1, TCellAddress::Create(4, 10));
  second->SetLastBody(TCellRange::Create(4, 10, 6, 20));
  list.Add(std::move(second));
  EXPECT_EQ(list.FindByName(u"SECOND"), list.GetItem(1));
  EXPECT_EQ(list.FindByName(u"Third"), nullptr);
  // Arguments are column, then row. The second table's last body spans columns 4-6 and rows 10-20,
  // so column 7 is the first one outside.
  EXPECT_EQ(list.FindContaining(5, 15), list.GetItem(1));
  EXPECT_EQ(list.FindContaining(7, 15), nullptr);
}

// Destination and last output follow the cells: index arithmetic for the destination, range
// arithmetic for the output; a deleted destination leaves the table without a placement.
TEST(SheetPivotTableList, StructuralChanges) {
  enum Op { ShiftR, ShiftC, MoveR, MoveC };
  struct Case {
    const char* Name;
    Op Kind;
    // Shifts take A as the start and B as a signed delta, and ignore C. Moves take A as the start,
    // B as a positive count and C as the block's start after the move.
    int32_t A, B, C;
    TCellAddress Dest;
    TCellRange Body;
    TCellAddress ExpDest;
    TCellRange ExpBody;
  };
  const TCellRange body{4, 10, 6, 20};
  // Deleting rows 9-11 shows both rules at once: destination row 10 is gone, so the address
  // becomes {0, 0}, while the body 10-20 loses two rows, closes up to 9 and ends at 20 - 3 = 17.
  // In a move the rows in between close the gap: sending 5-6 to 9 takes row 10 to 8 and row 6 to
  // 10.
  const Case cases[] = {
      {"delete rows above", ShiftR, 2, -2, 0, {4, 10}, body, {4, 8}, {4, 8, 6, 18}},
      {"delete rows inside the body", ShiftR, 12, -2, 0, {4, 10}, body, {4, 10}, {4, 10, 6, 18}},
      {"delete rows below", ShiftR, 30, -5, 0, {4, 10}, body, {4, 10}, body},
      {"insert rows above", ShiftR, 5, 3, 0, {4, 10}, body, {4, 13}, {4, 13, 6, 23}},
      {"insert at the destination row", ShiftR, 10, 1, 0, {4, 10}, body, {4, 11}, {4, 11, 6, 21}},
      {"delete the destination row", ShiftR, 9, -3, 0, {4, 10}, body, {0, 0}, {4, 9, 6, 17}},
      {"delete the whole output", ShiftR, 1, -30, 0, {4, 10}, body, {0, 0}, {0, 0, 0, 0}},
      {"delete column left", ShiftC, 1, -2, 0, {4, 10}, body, {2, 10}, {2, 10, 4, 20}},
      {"delete the destination column", ShiftC, 4, -1, 0, {4, 10}, body, {0, 0}, {4, 10, 5, 20}},
      {"insert columns inside", ShiftC, 5, 2, 0, {4, 10}, body, {4, 10}, {4, 10, 8, 20}},
      {"move a block down past the pivot", MoveR, 5, 2, 9, {4, 10}, {4, 10, 4, 10}, {4, 8}, {4, 8, 4, 8}},
      {"move the destination row down", MoveR, 5, 2, 9, {4, 6}, {4, 6, 4, 6}, {4, 10}, {4, 10, 4, 10}},
      {"move rows up over the pivot", MoveR, 30, 2, 1, {4, 10}, body, {4, 12}, {4, 12, 6, 22}},
      {"move columns", MoveC, 1, 1, 5, {4, 10}, body, {3, 10}, {3, 10, 6, 20}},
      {"ineffective move", MoveR, 5, 2, 5, {4, 10}, body, {4, 10}, body},
  };
  for (const Case& c : cases) {
    TSheetPivotTableList list;
    auto t = std::make_unique<TPivotTable>(u"P", 1, c.Dest);
    t->SetLastBody(c.Body);
    // Taken before the move empties t; the table keeps its address when ownership passes to the
    // list.
    TPivotTable* p = t.get();
    list.Add(std::move(t));
    switch (c.Kind) {
      case ShiftR: list.ShiftRows(c.A, c.B); break;
      case ShiftC: list.ShiftColumns(c.A, c.B); break;
      case MoveR: list.MoveRows(c.A, c.B, c.C); break;
      case MoveC: list.MoveColumns(c.A, c.B, c.C); break;
    }
    ASSERT_EQ(list.Count(), 1) << c.Name;  // tables are never removed
    EXPECT_EQ(p->Dest(), c.ExpDest) << c.Name;
    EXPECT_EQ(p->HasPlacement(), c.ExpDest.Row != 0) << c.Name;
    EXPECT_EQ(p->LastBody(), c.ExpBody) << c.Name;
  }
}

TEST(SheetPivotTableList, TableWithoutPlacementStaysUnplacedThroughLaterEdits) {
  TSheetPivotTableList list;
  list.Add(std::make_unique<TPivotTable>(u"P", 1, TCellAddress::Create(4, 10)));
  // The body is still the single cell at row 10, so this delete takes destination and body
  // together. The edits after it start at 1, right beside the zeros, which must not be treated as
  // a cell and shifted into the sheet.
  list.ShiftRows(10, -1);
  ASSERT_FALSE(list.GetItem(0)->HasPlacement());
  list.ShiftRows(1, 5);
  list.MoveRows(1, 2, 8);
  list.ShiftColumns(1, -3);
  EXPECT_EQ(list.GetItem(0)->Dest(), TCellAddress{});
  EXPECT_EQ(list.GetItem(0)->LastBody(), TCellRange{});
  EXPECT_EQ(list.FindContaining(1, 1), nullptr);
}

// A workbook of fake sheets holding effective values and, for formulas, the stored formula.
class FakeSheet : public IPivotSourceSheet {
 public:
  std::map<std::pair<int32_t, int32_t>, TCellValue> Stored, Effective;
  TCellValue GetStoredValue(int32_t ACol, int32_t ARow) const override { return Find(Stored, ACol, ARow); }
  // Falls back to Stored, so Effective needs entries only where a formula has a result; a formula
  // without one comes back as the formula itself.
  TCellValue GetEffectiveValue(int32_t ACol, int32_t ARow) const override {
    auto it = Effective.find({ACol, ARow});
    return it != Effective.end() ? it->second : Find(Stored, ACol, ARow);
  }

 private:
  static TCellValue Find(const std::map<std::pair<int32_t, int32_t>, TCellValue>& AMap, int32_t C, int32_t R) {
    auto it = AMap.find({C, R});
    return it == AMap.end() ? TCellValue() : it->second;
  }
};

class FakeBook : public IPivotSourceBook {
 public:
  std::map<std::u16string, FakeSheet> Sheets;
  // Scans because a map lookup would be case-sensitive. The returned pointer refers to the element
  // inside Sheets, so the loop has to bind by reference and the entry must outlive the pointer's
  // use.
  const IPivotSourceSheet* FindSourceSheet(std::u16string_view AName) const override {
    for (const auto& [name, sheet] : Sheets)
      if (SameTextAscii(name, AName)) return &sheet;
    return nullptr;
  }
};

class PivotWorksheetSource : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeSheet& data = book.Sheets[u"Data"];
    data.Stored[{1, 1}] = TCellValue::FromText(u"Region");
    // B1 gets no entry, leaving the second column without a header. C1 has no Effective entry, so
    // both getters return its formula.
    data.Stored[{3, 1}] = TCellValue::FromFormula(u"=\"Units\"");
    data.Stored[{1, 2}] = TCellValue::FromText(u"East");
    data.Stored[{2, 2}] = TCellValue::FromNumber(5);
    data.Stored[{3, 2}] = TCellValue::FromFormula(u"=B2*2");
    data.Effective[{3, 2}] = TCellValue::FromNumber(10);
    data.Stored[{1, 3}] = TCellValue::FromText(u"West");
    // A decoy that sorts before Data in the map, so falling back to the first sheet would bring in
    // these values.
    FakeSheet& other = book.Sheets[u"Active"];
    other.Stored[{1, 1}] = TCellValue::FromText(u"Wrong");
    other.Stored[{1, 2}] = TCellValue::FromText(u"Wrong data");
    cache.SetFieldNumberFormats({u"0.00"});
  }
  FakeBook book;
  TPivotCache cache{1};
};

TEST_F(PivotWorksheetSource, ReadsHeaderNamesAndEffectiveValues) {
  cache.SetSourceSheet(u"data");
  // The corners are reversed and must still read as A1:C3, a header row and two records. The blank
  // header becomes Field2 from its position, and C2 yields its result 10, not the formula.
  cache.SetSourceRange(TCellRange::Create(3, 3, 1, 1));
  RebuildWorksheetCache(&book, cache);
  EXPECT_EQ(cache.FieldNames(), (TTextArray{u"Region", u"Field2", u"=\"Units\""}));
  ASSERT_EQ(cache.Rows().size(), 2u);
  EXPECT_EQ(cache.Rows()[0],
            (TPivotRecord{TCellValue::FromText(u"East"), TCellValue::FromNumber(5), TCellValue::FromNumber(10)}));
  EXPECT_EQ(cache.Rows()[1], (TPivotRecord{TCellValue::FromText(u"West"), TCellValue(), TCellValue()}));
  EXPECT_EQ(cache.FieldNumberFormats(), TTextArray{u"0.00"});
}

TEST_F(PivotWorksheetSource, BadSourcesGiveNoDataAndNeverAnotherSheet) {
  struct Case {
    const char* Name;
    std::u16string Sheet;
    TCellRange Range;
    size_t Fields, Records;
  };
  // The range {-5, -5, 1, 2} is cut to column 1, rows 1-2, leaving one name and one record. A
  // one-row range is all header, so it gives names and no records.
  const Case cases[] = {
      {"missing sheet", u"Gone", {1, 1, 3, 3}, 0, 0},
      {"empty sheet name", u"", {1, 1, 3, 3}, 0, 0},
      {"one row: names only", u"Data", {1, 1, 2, 1}, 2, 0},
      {"no range", u"Data", {0, 0, 0, 0}, 0, 0},
      {"range before the sheet is clipped", u"Data", {-5, -5, 1, 2}, 1, 1},
  };
  for (const Case& c : cases) {
    // Old contents are put back for each case, so a rebuild that gave up without clearing them
    // would fail wherever no data is expected.
    cache.SetFieldNames({u"Old"});
    cache.SetRows({{TCellValue::FromText(u"old")}});
    cache.SetSourceSheet(c.Sheet);
    cache.SetSourceRange(c.Range);
    RebuildWorksheetCache(&book, cache);
    EXPECT_EQ(cache.FieldNames().size(), c.Fields) << c.Name;
    EXPECT_EQ(cache.Rows().size(), c.Records) << c.Name;
    for (const auto& n : cache.FieldNames()) EXPECT_NE(n, u"Wrong") << c.Name;
    EXPECT_EQ(cache.FieldNumberFormats(), TTextArray{u"0.00"}) << c.Name;
  }
  // The last case left one field behind, so a count of zero shows that a null book clears the
  // names too.
  RebuildWorksheetCache(nullptr, cache);
  EXPECT_EQ(cache.FieldCount(), 0);
}

}  // namespace
