// Pivot refresh end to end: records on a "Data" sheet, a pivot table on "Report", and the cells
// the refresh writes, read back as text grids.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.Pivot.Compute.hpp"
#include "Quadrivon.Pivot.Engine.hpp"
#include "Quadrivon.Pivot.Styles.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"
#include "WorkbookDump.hpp"

using namespace Quadrivon;
using QdvTest::DumpWorkbook;
using QdvTest::U16;
using QdvTest::U8;

namespace {

TCellValue T(std::u16string_view S) { return TCellValue::FromText(S); }
TCellValue N(double X) { return TCellValue::FromNumber(X); }
TCell Cell(const TCellValue& V) {
  TCell c;
  c.Value = V;
  return c;
}
TPivotGroupDef Group(int32_t AField, TPivotDateGroup ADates = pdgNone) {
  TPivotGroupDef g;
  g.FieldIndex = AField;
  g.DateGroup = ADates;
  return g;
}
using TRows = std::vector<std::vector<TCellValue>>;
using TGrid = std::vector<std::string>;

// Sets up a workbook with records on "Data" and a pivot table on "Report" that share one cache. A
// test calls Source or Sales, then NewPivot, then Use for its fields, then Refresh. Use, Refresh
// and Grid work through the Pivot pointer, so NewPivot has to come before them.
class PivotEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Data = Book.GetSheet(0);
    Data->SetName(u"Data");
    Report = Book.AddSheet(u"Report");
    Cache = Book.PivotCaches().AddNew();
    Cache->SetSourceSheet(u"Data");
  }

  // Writes the rows from A1 down, the first one holding the field names, and points the cache at
  // just that block. The width comes from the first row, so there has to be one. Cells left from a
  // larger earlier source stay on the sheet but outside the range.
  void Source(const TRows& ARows) {
    for (std::size_t r = 0; r < ARows.size(); ++r)
      for (std::size_t c = 0; c < ARows[r].size(); ++c) {
        TCell cell;
        cell.Value = ARows[r][c];
        Data->SetCell(TCellAddress::Create(int32_t(c) + 1, int32_t(r) + 1), cell);
      }
    Cache->SetSourceRange(TCellRange::Create(1, 1, int32_t(ARows[0].size()), int32_t(ARows.size())));
  }

  // Region, Product, Sales.
  void Sales(const std::vector<std::tuple<TCellValue, std::u16string, double>>& ARecords) {
    // This order fixes the field indexes used throughout: 0 is Region, 1 is Product and 2 is
    // Sales.
    TRows rows{{T(u"Region"), T(u"Product"), T(u"Sales")}};
    for (const auto& [region, product, sales] : ARecords) rows.push_back({region, T(product), N(sales)});
    Source(rows);
  }

  TPivotTable& NewPivot(const TCellAddress& ADest = TCellAddress::Create(1, 1)) {
    // Add returns the index of the new table, which is then used to fetch it. Tests that clear the
    // pivot list have to call this again, because the old pointer no longer refers to a live
    // table.
    Pivot = Report->PivotTables().GetItem(
        Report->PivotTables().Add(std::make_unique<TPivotTable>(u"P", Cache->Id(), ADest)));
    return *Pivot;
  }
  void Use(int32_t AField, TPivotFieldRole ARole, TPivotAgg AAgg = paSum) {
    Pivot->AddField(TPivotFieldRef::Create(AField, ARole, AAgg));
  }

  bool Refresh(std::u16string* AError = nullptr) { return TPivotEngine::Refresh(&Book, Report, Pivot, AError); }

  // Reads the stored value and not the formatted text, so a number format on the cell has no
  // effect on the expected strings.
  std::string Text(int32_t ACol, int32_t ARow) const {
    const TCellValue v = Report->GetCellAt(ACol, ARow).Value;
    return v.Kind == cvkNumber ? U8(GeneralNumberText(v.Number)) : U8(v.ToDisplayString());
  }

  // The last output, one line per row, cells joined by "|".
  TGrid Grid() const {
    // The body leaves out the page-filter cells above it, which tests read through Text instead.
    const TCellRange b = Pivot->LastBody();
    TGrid out;
    for (int32_t r = b.StartRow; r <= b.EndRow; ++r) {
      std::string line;
      for (int32_t c = b.StartCol; c <= b.EndCol; ++c) line += (c > b.StartCol ? "|" : "") + Text(c, r);
      out.push_back(line);
    }
    return out;
  }

  int32_t Indent(int32_t ACol, int32_t ARow) const {
    return Report->GetCellAt(ACol, ARow).FormatOverride.Alignment.Indent;
  }

  // Owns the sheets, the cache and the pivot tables that the raw pointers below refer to.
  TWorkbook Book;
  TWorksheet* Data = nullptr;
  TWorksheet* Report = nullptr;
  TPivotCache* Cache = nullptr;
  TPivotTable* Pivot = nullptr;
};

TEST_F(PivotEngineTest, LayoutsOfRowsColumnsAndValueFields) {
  struct Case {
    const char* Name;
    std::vector<std::pair<int32_t, TPivotFieldRole>> Fields;
    std::vector<TPivotAgg> Aggs;  // value fields over Sales
    TGrid Expected;
    int32_t HeaderRows;
  };
  // One value field needs one header row, a column field adds a second, and two value fields under
  // a column field make three. A crossing without records shows 0, as for West and B. Without row
  // fields the data shrinks to a single row with an empty label.
  const Case cases[] = {
      {"rows only",
       {{0, pfrRow}},
       {paSum},
       {"Row Labels|Sum of Sales", "East|4", "West|2", "North|4", "Grand Total|10"},
       1},
      {"rows and columns",
       {{0, pfrRow}, {1, pfrColumn}},
       {paSum},
       {"Sum of Sales|Column Labels||", "Row Labels|A|B|Grand Total", "East|1|3|4", "West|2|0|2", "North|0|4|4",
        "Grand Total|3|7|10"},
       2},
      {"two value fields and columns: three header rows",
       {{0, pfrRow}, {1, pfrColumn}},
       {paSum, paCount},
       {"|Column Labels|||||", "|A||B|||",
        "Row Labels|Sum of Sales|Count of Sales|Sum of Sales|Count of Sales|Grand Total|", "East|1|1|3|1|4|2",
        "West|2|1|0|0|2|1", "North|0|0|4|1|4|1", "Grand Total|3|2|7|2|10|4"},
       3},
      {"no row fields",
       {{1, pfrColumn}},
       {paSum},
       {"Sum of Sales|Column Labels||", "Row Labels|A|B|Grand Total", "|3|7|10", "Grand Total|3|7|10"},
       2},
  };
  for (const Case& c : cases) {
    // Both calls are needed. Cells left without their pivot table would count as someone else's,
    // and the next refresh would refuse to overwrite them.
    Report->ClearCells();
    Report->PivotTables().Clear();
    Sales({{T(u"East"), u"A", 1}, {T(u"West"), u"A", 2}, {T(u"East"), u"B", 3}, {T(u"North"), u"B", 4}});
    NewPivot();
    for (const auto& [field, role] : c.Fields) Use(field, role);
    for (TPivotAgg agg : c.Aggs) Use(2, pfrValue, agg);
    ASSERT_TRUE(Refresh()) << c.Name;
    EXPECT_EQ(c.Expected, Grid()) << c.Name;
    EXPECT_EQ(c.HeaderRows, Pivot->HeaderRowCount()) << c.Name;
    EXPECT_EQ(int32_t(c.Expected.size()), Pivot->LastBody().Height()) << c.Name;
  }
}

TEST_F(PivotEngineTest, ItemsAreCaseSensitiveBlankAndEqualToFifteenDigits) {
  // East and east stay apart, so East sums 1 and 32 to 33. The doubles 0.1 + 0.2 and 0.3 differ,
  // yet agree to fifteen digits and share one item of 4 + 8 = 12. In the last column paCount skips
  // the blank cell but takes text, while paCountNums takes numbers and the boolean, which gives
  // East 2 in both columns.
  Source({{T(u"Region"), T(u"Units"), T(u"Mixed")},
          {T(u"East"), N(1), N(5)},
          {T(u"east"), N(2), T(u"x")},
          {N(0.1 + 0.2), N(4), N(7)},
          {N(0.3), N(8), TCellValue()},
          {TCellValue(), N(16), T(u"y")},
          {T(u"East"), N(32), TCellValue::FromBoolean(true)}});
  NewPivot();
  Use(0, pfrRow);
  Use(1, pfrValue);
  Use(2, pfrValue, paCount);
  Use(2, pfrValue, paCountNums);
  ASSERT_TRUE(Refresh());
  // Three value fields without a column field put an empty row above the captions.
  const TGrid expected{"|||",
                       "Row Labels|Sum of Units|Count of Mixed|Count of Mixed",
                       "East|33|2|2",
                       "east|2|1|0",
                       "0.3|12|2|1",
                       "(blank)|16|1|0",
                       "Grand Total|63|6|3"};
  EXPECT_EQ(expected, Grid());
}

// Subtotals, grand-total rows and columns aggregate the records beneath them, not the
// aggregates shown beneath them; checked against a plain two-pass computation.
TEST_F(PivotEngineTest, TotalsAggregateTheUnderlyingNumbers) {
  // The first pass collects sum, product and extremes, and the second adds up squared distances
  // from the mean. The list must not be empty, since its first number seeds the minimum and
  // maximum.
  auto reference = [](std::vector<double> X, TPivotAgg A) {
    const double n = double(X.size());
    double sum = 0, prod = 1, mn = X[0], mx = X[0];
    for (double x : X) sum += x, prod *= x, mn = std::min(mn, x), mx = std::max(mx, x);
    double ss = 0;
    for (double x : X) ss += (x - sum / n) * (x - sum / n);
    switch (A) {
      case paAverage: return sum / n;
      case paMin: return mn;
      case paMax: return mx;
      case paProduct: return prod;
      // The sample forms divide by n - 1, so fewer than two numbers give 0 instead of a division
      // by zero.
      case paStdDev: return X.size() < 2 ? 0.0 : std::sqrt(ss / (n - 1));
      case paStdDevp: return std::sqrt(ss / n);
      case paVar: return X.size() < 2 ? 0.0 : ss / (n - 1);
      case paVarp: return ss / n;
      default: return sum;
    }
  };
  // Region, Product (columns), Sales; East-A 1, East-B 3, West-A 10 and 4.
  for (TPivotAgg agg : {paSum, paAverage, paMin, paMax, paProduct, paStdDev, paStdDevp, paVar, paVarp}) {
    Report->ClearCells();
    Report->PivotTables().Clear();
    Sales({{T(u"East"), u"A", 1}, {T(u"East"), u"B", 3}, {T(u"West"), u"A", 10}, {T(u"West"), u"A", 4}});
    NewPivot();
    Use(0, pfrRow);
    Use(1, pfrColumn);
    Use(2, pfrValue, agg);
    ASSERT_TRUE(Refresh());
    // Rows 3 East, 4 West, 5 Grand Total; columns B = A, C = B, D = Grand Total.
    auto at = [&](int32_t C, int32_t R) { return Report->GetCellAt(C, R).Value.Number; };
    const std::string name = "agg " + std::to_string(int(agg));
    // West and A meet in two records, so this cell is already an aggregate, for example an average
    // of 7.
    EXPECT_NEAR(reference({10, 4}, agg), at(2, 4), 1e-9) << name;
    EXPECT_NEAR(reference({1, 3}, agg), at(4, 3), 1e-9) << name << " row total";
    EXPECT_NEAR(reference({10, 4}, agg), at(4, 4), 1e-9) << name << " row total";
    // Averages tell the two methods apart: the records 1, 10 and 4 give 5, whereas averaging the
    // shown cells 1 and 7 would give 4.
    EXPECT_NEAR(reference({1, 10, 4}, agg), at(2, 5), 1e-9) << name << " column total";
    EXPECT_NEAR(reference({1, 3, 10, 4}, agg), at(4, 5), 1e-9) << name << " grand total";
  }
}

TEST_F(PivotEngineTest, ParentRowsSubtotalTheirOwnChildrenOnly) {
  // C comes after another region but still joins the first East, whose average is (1 + 4) / 2 =
  // 2.5. The grand total is 15 / 4 = 3.75, not the mean of the three subtotals.
  Sales({{T(u"East"), u"A", 1}, {T(u"east"), u"B", 2}, {T(u"East"), u"C", 4}, {T(u"West"), u"A", 8}});
  NewPivot();
  Use(0, pfrRow);
  Use(1, pfrRow);
  Use(2, pfrValue, paAverage);
  ASSERT_TRUE(Refresh());
  const TGrid expected{
      "Row Labels|Average of Sales", "East|2.5", "A|1", "C|4", "east|2", "B|2", "West|8", "A|8", "Grand Total|3.75"};
  EXPECT_EQ(expected, Grid());
  // The nesting shows in the cell format and not in the text, so the grid above cannot check it.
  // Parents, header and grand total sit at 0 and children at 1.
  const int32_t indents[] = {0, 0, 1, 1, 0, 1, 0, 1, 0};
  for (int32_t r = 0; r < 9; ++r) EXPECT_EQ(indents[r], Indent(1, r + 1)) << "row " << r + 1;
  // Tabular form: one row per key, a label column per row field.
  Pivot->SetLayoutForm(plfTabular);
  // This form has no subtotal rows, and its rows follow the order of the records, so the two East
  // rows are not brought together.
  ASSERT_TRUE(Refresh());
  const TGrid tabular{
      "Region|Product|Average of Sales", "East|A|1", "east|B|2", "East|C|4", "West|A|8", "Grand Total||3.75"};
  EXPECT_EQ(tabular, Grid());
}

TEST_F(PivotEngineTest, SortingIsStableByTotalsOrCaptions) {
  struct Case {
    const char* Name;
    // A value of -1 switches that sort key off. With both off, the items keep the order in which
    // they were first met.
    int32_t ValueOrdinal, Field;
    bool Ascending;
    std::vector<std::string> Labels;
  };
  // The value ordinal goes first if it names an existing value field. There is just one here, so 5
  // is out of range and the caption sort takes over.
  const Case cases[] = {
      {"totals ascending", 0, -1, true, {"c", "b", "Z", "a"}},
      {"totals descending", 0, -1, false, {"a", "Z", "b", "c"}},
      {"captions ignoring case", -1, 0, true, {"a", "b", "c", "Z"}},
      {"captions descending", -1, 0, false, {"Z", "c", "b", "a"}},
      {"value ordinal out of range falls to captions", 5, 0, true, {"a", "b", "c", "Z"}},
      {"no sort", -1, -1, true, {"a", "Z", "b", "c"}},
  };
  for (const Case& c : cases) {
    Report->ClearCells();
    Report->PivotTables().Clear();
    // Totals: a 3, Z 2, b 1, c 0 (a tie of b and c would need the same total: c's is lower).
    Sales({{T(u"a"), u"x", 3}, {T(u"Z"), u"x", 2}, {T(u"b"), u"x", 1}, {T(u"c"), u"x", 0}});
    NewPivot();
    Use(0, pfrRow);
    Use(2, pfrValue);
    Pivot->SetSortValueOrdinal(c.ValueOrdinal);
    Pivot->SetSortFieldIndex(c.Field);
    Pivot->SetSortAscending(c.Ascending);
    ASSERT_TRUE(Refresh()) << c.Name;
    std::vector<std::string> labels;
    // Rows 2 to 5 hold the four items, between the header in row 1 and the grand total in row 6.
    for (int32_t r = 2; r <= 5; ++r) labels.push_back(Text(1, r));
    EXPECT_EQ(c.Labels, labels) << c.Name;
  }
  // Equal totals keep the order in which the items were first met, in both directions.
  Report->ClearCells();
  Report->PivotTables().Clear();
  // The items p, q and s tie at 1 and r has 0. Descending order has to give pqsr; simply reversing
  // the ascending result would give sqpr.
  Sales({{T(u"p"), u"x", 1}, {T(u"q"), u"x", 1}, {T(u"r"), u"x", 0}, {T(u"s"), u"x", 1}});
  NewPivot();
  Use(0, pfrRow);
  Use(2, pfrValue);
  Pivot->SetSortValueOrdinal(0);
  for (bool ascending : {true, false}) {
    Pivot->SetSortAscending(ascending);
    ASSERT_TRUE(Refresh());
    std::string order;
    for (int32_t r = 2; r <= 5; ++r) order += Text(1, r);
    EXPECT_EQ(ascending ? "rpqs" : "pqsr", order);
  }
}

TEST_F(PivotEngineTest, GroupedValues) {
  // This pivot table belongs to no workbook, since the grouping function needs just the group
  // definitions and one value.
  TPivotTable pivot(u"G", 1, TCellAddress::Create(1, 1));
  auto group = [&](TPivotGroupDef G) { pivot.Groups().push_back(std::move(G)); };
  TPivotGroupDef quarters = Group(0, pdgQuarters), minutes = Group(1, pdgMinutes), bins = Group(2), manual = Group(3),
                 years = Group(4, pdgYears);
  // Bins are found by rounding down, so 25 falls into 20-30 and -3 into -10-0. Cutting off the
  // fraction instead would put -3 into 0-10.
  bins.NumStart = 0;
  bins.NumBy = 10;
  // Items match without regard to case. The first group has an empty name and falls back to
  // Group1, while an item listed in neither group, such as Centre, passes through unchanged.
  manual.ManualItems = {{u"North", u"South"}, {u"East", u"West"}};
  manual.GroupNames = {u"", u"Sides"};
  for (auto* g : {&quarters, &minutes, &bins, &manual, &years}) group(*g);
  // Dates are day serials with the time as a fraction. Taking off 227 days gives 45292, which is 1
  // January 2024 and so the first quarter, and adding 13.75 / 24 gives 13:45.
  const double aug15 = 45519;  // 15 August 2024
  struct Case {
    int32_t Field;
    TCellValue In;
    std::u16string Out;
  };
  // Text that reads as a number or date is grouped like one, and other text is returned as it
  // came. A time less than a hundredth of a second before midnight rolls over into the next day.
  // The serial 3000000 is too large for a date and stays as it is, and field 5 has no group at
  // all.
  const Case cases[] = {
      {0, N(aug15), u"Q3 2024"},
      {0, N(aug15 - 227), u"Q1 2024"},
      {0, T(u"8/15/2024"), u"Q3 2024"},
      {0, T(u"not a date"), u"not a date"},
      {0, N(-5), u"-5"},  // before the first date: unchanged
      {1, N(aug15 + 13.75 / 24), u"2024-08-15 13:45"},
      {1, T(u"8/15/2024 1:45 PM"), u"2024-08-15 13:45"},
      {1, N(aug15 + 0.9999999), u"2024-08-16 00:00"},
      {2, N(25), u"20-30"},
      {2, N(-3), u"-10-0"},
      {2, T(u"5"), u"0-10"},
      {2, T(u"x"), u"x"},
      {3, T(u"south"), u"Group1"},
      {3, T(u"West"), u"Sides"},
      {3, T(u"Centre"), u"Centre"},
      {4, N(3000000), u"3000000"},
      {5, N(1), u"1"},
  };
  for (const Case& c : cases) {
    const TCellValue out = PivotGroupedValue(pivot, c.Field, c.In);
    EXPECT_EQ(U8(c.Out), U8(out.ToDisplayString())) << "field " << c.Field << " " << U8(c.In.ToDisplayString());
  }
}

TEST_F(PivotEngineTest, CalculatedFields) {
  // Units appears twice and the later one wins, so the name stands for 3 and Units * Price gives
  // 15, not 10.
  const TTextArray names{u"Units", u"Price", u"Units", u"Label"};
  const TPivotRecord rec{N(2), N(5), N(3), T(u"x")};
  struct Case {
    std::u16string Formula;
    std::string Expected;
  };
  // A formula is a single operand or two joined by one operator, so Units*Price*2 ends in #VALUE!.
  // Blank formulas, unknown names and a leading minus give an empty value, and names match without
  // regard to case.
  const Case cases[] = {
      {u"  ", ""},           {u"price", "5"},           {u"Missing", ""},          {u"Units * Price", "15"},
      {u"Units+1.5", "4.5"}, {u"Price / 0", "#DIV/0!"}, {u"Label + 1", "#VALUE!"}, {u"Units*Price*2", "#VALUE!"},
      {u"-Units", ""},       {u"Price - Units", "2"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.Expected, U8(EvaluatePivotCalcField(c.Formula, names, rec).ToDisplayString())) << U8(c.Formula);
}

TEST_F(PivotEngineTest, CalculatedFieldAsValueAndFiltersOnItems) {
  Sales({{T(u"East"), u"A", 1}, {T(u"West"), u"A", 2}, {T(u"East"), u"B", 3}, {T(u"North"), u"B", 4}});
  // Two page filters go to rows 2 and 3 in the order they were added, followed by a blank row 4,
  // so the body can start at row 5.
  NewPivot(TCellAddress::Create(2, 5));
  // Calculated fields are numbered after the fields of the cache. With three of those, this one is
  // field 3, and its caption reads "Value" instead of the name Double.
  Pivot->CalcFields().push_back({u"Double", u"Sales * 2"});
  Use(0, pfrRow);
  Use(3, pfrValue);  // the first calculated field
  Use(1, pfrFilter);
  Use(0, pfrFilter);
  // The selection ignores case and removes West's records before the totals are formed. East is
  // left with (1 + 3) * 2 = 8 and the grand total is 16.
  Pivot->SetFilterSelection(0, {u"east", u"north"});
  ASSERT_TRUE(Refresh());
  EXPECT_EQ((TGrid{"Row Labels|Sum of Value", "East|8", "North|8", "Grand Total|16"}), Grid());
  EXPECT_EQ("Product", Text(2, 2));
  EXPECT_EQ("(All)", Text(3, 2));
  EXPECT_EQ("Region", Text(2, 3));
  // Several selected items are shown as a count, while a single one is shown by its name.
  EXPECT_EQ("(2 items)", Text(3, 3));
  Pivot->SetFilterSelection(0, {u"West"});
  ASSERT_TRUE(Refresh());
  EXPECT_EQ("West", Text(3, 3));
}

TEST_F(PivotEngineTest, RefreshNeverOverwritesForeignCells) {
  Sales({{T(u"East"), u"A", 1}, {T(u"West"), u"A", 2}});
  NewPivot(TCellAddress::Create(1, 3));
  Use(0, pfrRow);
  Use(2, pfrValue);
  ASSERT_TRUE(Refresh());
  EXPECT_EQ(TCellRange::Create(1, 3, 2, 6), Pivot->LastBody());
  // A note just below the output, and one where page filters would go.
  Report->SetCell(TCellAddress::Create(1, 8), Cell(T(u"note")));
  Report->SetCell(TCellAddress::Create(2, 1), Cell(T(u"title")));
  Data->SetCell(TCellAddress::Create(1, 4), Cell(T(u"North")));
  Data->SetCell(TCellAddress::Create(3, 4), Cell(N(4)));
  Data->SetCell(TCellAddress::Create(1, 5), Cell(T(u"South")));
  Data->SetCell(TCellAddress::Create(3, 5), Cell(N(8)));
  Cache->SetSourceRange(TCellRange::Create(1, 1, 3, 5));
  // The dump taken here shows that a refused refresh leaves the whole workbook as it was, with no
  // part of the new output written.
  const std::string before = DumpWorkbook(Book);
  std::u16string error;
  EXPECT_FALSE(Refresh(&error));
  EXPECT_EQ(
      "Cannot refresh the pivot table \"P\": its output would overwrite cell A8, which is not part of the "
      "pivot table.",
      U8(error));
  EXPECT_EQ(before, DumpWorkbook(Book));
  // Room made: the output grows over its own old cells; the filter row needs B1.
  Report->ClearCell(TCellAddress::Create(1, 8));
  // The old body cells do not block the refresh, because LastBody marks them as the pivot's own.
  // The total is 1 + 2 + 4 + 8 = 15.
  ASSERT_TRUE(Refresh());
  EXPECT_EQ("Grand Total|15", Grid().back());
  // One filter in front of a body at row 3 goes to row 1, with its caption in A1 and its selection
  // in B1, where the title still stands.
  Use(1, pfrFilter);
  EXPECT_FALSE(Refresh(&error));
  EXPECT_NE(std::u16string::npos, error.find(u"cell B1"));
  Report->ClearCell(TCellAddress::Create(2, 1));
  ASSERT_TRUE(Refresh());
  EXPECT_EQ("(All)", Text(2, 1));
  // A shrinking output leaves nothing of the old one behind.
  Cache->SetSourceRange(TCellRange::Create(1, 1, 3, 2));
  // Clearing the layout drops the filter field too, so the next refresh has to empty A1 and B1
  // along with the old body rows below row 5.
  Pivot->ClearLayout();
  Use(0, pfrRow);
  Use(2, pfrValue);
  ASSERT_TRUE(Refresh());
  EXPECT_EQ("", Text(1, 1));
  EXPECT_EQ("", Text(2, 1));
  EXPECT_EQ("", Text(1, 7));
  EXPECT_EQ((TGrid{"Row Labels|Sum of Sales", "East|1", "Grand Total|1"}), Grid());
}

TEST_F(PivotEngineTest, FiltersAreWrittenOnlyWhereThereIsRoom) {
  Sales({{T(u"East"), u"A", 1}});
  // Three filters and a blank row need four rows above the body, but a destination in row 3 leaves
  // two. The filters are then skipped and the refresh still succeeds.
  NewPivot(TCellAddress::Create(1, 3));
  Use(0, pfrFilter);
  Use(1, pfrFilter);
  Use(2, pfrFilter);
  Use(2, pfrValue);
  Report->SetCell(TCellAddress::Create(1, 1), Cell(T(u"keep")));
  Report->SetCell(TCellAddress::Create(2, 2), Cell(T(u"keep too")));
  ASSERT_TRUE(Refresh());
  EXPECT_EQ("keep", Text(1, 1));
  EXPECT_EQ("keep too", Text(2, 2));
  // The empty area means that the pivot claims no cells above its body, so clicking B1 finds no
  // filter either.
  EXPECT_EQ(TCellRange{}, Pivot->LastFilterArea());
  TPivotTable* target = nullptr;
  int32_t field = 0, ordinal = 0;
  EXPECT_FALSE(TPivotEngine::ResolveFilterTarget(Report, 2, 1, target, field, ordinal));
}

TEST_F(PivotEngineTest, SlicersOnAnySheetFilterTheCache) {
  Sales({{T(u"East"), u"A", 1}, {T(u"West"), u"A", 2}, {T(u"East"), u"B", 3}});
  NewPivot();
  Use(0, pfrRow);
  Use(2, pfrValue);
  TWorksheet* other = Book.AddSheet(u"Panel");
  // The slicer is tied to the cache by its id and to field 1, Product, which the pivot itself does
  // not use. It can therefore sit on another sheet and still filter the records.
  auto slicer = std::make_unique<TSheetSlicer>(u"S", skSlicer, Cache->Id(), 1, TCellAddress::Create(1, 1));
  slicer->SetSelected({u"b"});
  other->Slicers().Add(std::move(slicer));
  ASSERT_TRUE(Refresh());
  EXPECT_EQ((TGrid{"Row Labels|Sum of Sales", "East|3", "Grand Total|3"}), Grid());
  // An empty selection means no filter and not an empty result, so all three records return and
  // the total is 6.
  other->Slicers().GetItem(0)->ClearSelection();
  ASSERT_TRUE(Refresh());
  EXPECT_EQ("Grand Total|6", Grid().back());
}

TEST_F(PivotEngineTest, PivotChartsPointAtTheOutputWithQuotedSheetNames) {
  Report->SetName(u"Sales 2024");
  Sales({{T(u"East"), u"A", 1}, {T(u"West"), u"A", 2}, {T(u"North"), u"B", 4}});
  NewPivot(TCellAddress::Create(1, 3));
  Use(0, pfrRow);
  Use(1, pfrColumn);
  Use(2, pfrValue);
  auto chart = std::make_unique<TSheetDrawing>();
  chart->Kind = sdkChart;
  // The link to the pivot goes by name and ignores case, so "p" finds the table "P".
  chart->LinkedPivotName = u"p";
  Report->Drawings().Add(std::move(chart));
  ASSERT_TRUE(Refresh());
  const std::vector<TSheetChartSeries>& series = Report->Drawings().GetItem(0)->Series();
  ASSERT_EQ(1u, series.size());
  EXPECT_EQ(u"P", series[0].Title);
  // The body covers A3:D8 with two header rows. The ranges start at the second one, row 4, so that
  // it supplies the captions, and they run through the grand total in row 8.
  EXPECT_EQ("'Sales 2024'!B4:D8", U8(series[0].ValuesFormula));
  EXPECT_EQ("'Sales 2024'!A4:A8", U8(series[0].CategoriesFormula));
  Report->SetName(u"Summary");
  // The formulas are texts holding the sheet name, so they have to be written again after a
  // rename. The new name needs no quotes.
  TPivotEngine::SyncPivotCharts(&Book, Report, Pivot);
  EXPECT_EQ("Summary!B4:D8", U8(Report->Drawings().GetItem(0)->Series()[0].ValuesFormula));
}

TEST_F(PivotEngineTest, VisualStyleBandsTotalsAndNumberFormats) {
  Sales({{T(u"East"), u"A", 1}, {T(u"West"), u"A", 2}, {T(u"North"), u"B", 4}});
  NewPivot();
  Use(0, pfrRow);
  TPivotFieldRef value = TPivotFieldRef::Create(2, pfrValue, paSum);
  // The blanks around the format are there to be trimmed; the cell has to end up with plain 0.00.
  value.NumberFormat = u" 0.00 ";
  Pivot->AddField(value);
  ASSERT_TRUE(Refresh());
  // The rows are 1 for the header, 2 to 4 for East, West and North, and 5 for the grand total.
  // Banding starts with the second data row, which is row 3.
  auto format = [&](int32_t C, int32_t R) { return Report->GetCellAt(C, R).FormatOverride; };
  EXPECT_EQ(TColorRef::FromARGB(PivotHeaderFill), format(1, 1).Fill.ForegroundColor);
  EXPECT_TRUE(format(2, 1).Font.Bold);
  EXPECT_EQ(TCellFillInfo::None(), format(1, 2).Fill);  // first data row unbanded
  EXPECT_EQ(TColorRef::FromARGB(PivotBandFill), format(1, 3).Fill.ForegroundColor);
  EXPECT_EQ(TColorRef::FromARGB(PivotGrandTotalFill), format(2, 5).Fill.ForegroundColor);
  EXPECT_TRUE(format(2, 5).Font.Bold);
  EXPECT_EQ(blsThin, format(2, 3).Border.Bottom.Style);
  EXPECT_EQ(u"0.00", format(2, 3).NumberFormat);
  // The value field's format applies to its own column and leaves the labels alone.
  EXPECT_EQ(u"General", format(1, 3).NumberFormat);
}

TEST_F(PivotEngineTest, FilterTargetsItemsAndPivotData) {
  Sales({{T(u"East"), u"A", 1}, {T(u"east"), u"B", 2}, {T(u"West"), u"A", 4}, {T(u"East"), u"B", 8}});
  NewPivot(TCellAddress::Create(1, 5));
  Use(0, pfrFilter);
  Use(1, pfrFilter);
  Use(0, pfrRow);
  Use(1, pfrColumn);
  Use(2, pfrValue);
  ASSERT_TRUE(Refresh());
  struct Target {
    // A value of -1 means that the cell is no filter target. Besides the filter cells in B2 and
    // B3, the headings "Row Labels" in A6 and "Column Labels" in B5 lead to their fields.
    int32_t Col, Row, Field;
  };
  for (const Target& t :
       {Target{2, 2, 0}, Target{2, 3, 1}, Target{2, 4, -1}, Target{1, 6, 0}, Target{2, 5, 1}, Target{3, 5, -1}}) {
    TPivotTable* pivot = nullptr;
    int32_t field = 0, ordinal = 0;
    EXPECT_EQ(t.Field >= 0, TPivotEngine::ResolveFilterTarget(Report, t.Col, t.Row, pivot, field, ordinal))
        << t.Col << "," << t.Row;
    // On failure the call also writes -1 over the 0 set above, so a stale field index cannot be
    // taken for a hit.
    EXPECT_EQ(t.Field, field);
    EXPECT_EQ(-1, ordinal);
  }
  TTextArray items;
  TPivotEngine::CollectFieldItems(&Book, Pivot, 0, items);
  // This list ignores case and keeps the first spelling, so east merges into East, although the
  // refresh gives them separate rows.
  EXPECT_EQ((TTextArray{u"East", u"West"}), items);
  struct Lookup {
    std::u16string DataField;
    TTextArray Pairs;
    std::string Expected;
  };
  // Pairs match without regard to case: EAST takes 1 + 2 + 8 = 11, and adding Product b leaves 2 +
  // 8 = 10. A pair with an unknown field is ignored, as is a last name without an item. With one
  // value field, another non-empty name still finds it, but an empty one gives #REF!.
  const Lookup lookups[] = {
      {u"Sum of Sales", {u"Region", u"EAST"}, "11"},
      {u"sales", {u"Region", u"East", u"Product", u"b"}, "10"},
      {u"Sum of Sales", {u"Region", u"East", u"Nowhere", u"x", u"Product"}, "11"},
      {u"Anything", {}, "15"},  // the only value field
      {u"", {}, "#REF!"},
  };
  for (const Lookup& l : lookups)
    EXPECT_EQ(l.Expected, U8(TPivotEngine::GetPivotData(&Book, Report, l.DataField, TCellAddress::Create(3, 7), l.Pairs)
                                 .ToDisplayString()))
        << U8(l.DataField);
  // I1 lies outside the pivot's output, which gives #REF!. Below, the cell is inside but the cache
  // is not found, which gives #N/A.
  EXPECT_EQ(ceRef, TPivotEngine::GetPivotData(&Book, Report, u"Sales", TCellAddress::Create(9, 1), {}).ErrorCode);
  Pivot->SetCacheId(99);
  EXPECT_EQ(ceNA, TPivotEngine::GetPivotData(&Book, Report, u"Sales", TCellAddress::Create(1, 5), {}).ErrorCode);
}

TEST_F(PivotEngineTest, BadInputGivesDefinedResults) {
  Sales({{T(u"East"), u"A", 1}});
  NewPivot(TCellAddress::Create(3, 3));
  Use(0, pfrRow);
  // No value fields: nothing written, the body is the destination.
  ASSERT_TRUE(Refresh());
  // The body still gets a valid one-cell range at the destination, although no cell was written.
  EXPECT_EQ(TCellRange::Create(3, 3, 3, 3), Pivot->LastBody());
  EXPECT_EQ(0, Report->CellCount());
  EXPECT_FALSE(TPivotEngine::Refresh(nullptr, Report, Pivot));
  EXPECT_FALSE(TPivotEngine::Refresh(&Book, nullptr, Pivot));
  EXPECT_FALSE(TPivotEngine::Refresh(&Book, Report, nullptr));
  // Field indexes outside the cache, a destination near the sheet's end, a missing cache.
  Use(-4, pfrColumn);
  Use(77, pfrValue, paStdDev);
  ASSERT_TRUE(Refresh());
  // An unknown column field counts as a single "(blank)" item and an unknown value field as
  // "Value". With no numbers to work on, the standard deviation is 0.
  EXPECT_EQ((TGrid{"StdDev of Value|Column Labels|", "Row Labels|(blank)|Grand Total", "East|0|0", "Grand Total|0|0"}),
            Grid());
  // The last column and the row before the last leave too little room for the output, so the
  // refresh is refused with an error text.
  Pivot->SetDest(TCellAddress::Create(MaxColumns, MaxRows - 1));
  std::u16string error;
  EXPECT_FALSE(Refresh(&error));
  EXPECT_NE(std::u16string::npos, error.find(u"does not fit"));
  Pivot->SetCacheId(42);
  // The destination still does not fit, yet the error names the cache, so the cache is looked up
  // first.
  EXPECT_FALSE(Refresh(&error));
  EXPECT_NE(std::u16string::npos, error.find(u"cache"));
  // These two calls just have to return when given a null workbook or sheet.
  TPivotEngine::ApplyVisualStyle(nullptr, Report, Pivot);
  TPivotEngine::SyncPivotCharts(&Book, nullptr, Pivot);
  TTextArray items{u"old"};
  // A bad field index has to empty the list and not leave the old entry standing.
  TPivotEngine::CollectFieldItems(&Book, Pivot, -1, items);
  EXPECT_TRUE(items.empty());
}

TEST_F(PivotEngineTest, FilterCommandRefreshesThroughTheEngine) {
  Sales({{T(u"East"), u"A", 1}, {T(u"West"), u"A", 2}});
  NewPivot();
  Use(0, pfrRow);
  Use(2, pfrValue);
  ASSERT_TRUE(Refresh());
  using TTexts = std::vector<std::u16string>;
  // The command names the sheet by index 1 and the pivot by name, and carries the selections
  // before and after. It refreshes by itself, so the grid changes without a call to Refresh, and
  // Undo brings back the total of 1 + 2 = 3.
  Book.UndoManager().ExecuteCommand(std::make_shared<TPivotFilterCommand>(&Book, 1, u"P", 0, false, true, TTexts{},
                                                                          TTexts{u"West"}, -1, -1, -1, -1, true, true));
  EXPECT_EQ((TGrid{"Row Labels|Sum of Sales", "West|2", "Grand Total|2"}), Grid());
  Book.UndoManager().Undo();
  EXPECT_EQ("Grand Total|3", Grid().back());
}

TEST_F(PivotEngineTest, MultipleConsolidationAndStructuralShiftOfTheFilterArea) {
  Source({{T(u""), T(u"Q1"), T(u"Q2")}, {T(u"Apples"), N(1), N(2)}, {T(u"Pears"), N(3), N(4)}});
  TWorksheet* more = Book.AddSheet(u"More data");
  more->SetCell(TCellAddress::Create(1, 2), Cell(T(u"Apples")));
  more->SetCell(TCellAddress::Create(2, 1), Cell(T(u"Q1")));
  more->SetCell(TCellAddress::Create(2, 2), Cell(N(10)));
  Cache->SetSourceKind(pcsMultiConsolidation);
  // A range without a sheet name is read from the cache's source sheet, and one on a sheet that
  // does not exist adds no records. Page items are numbered by range, so the single record of the
  // second range comes fifth and is labelled Range2.
  Cache->SetMultiRanges({u"$A$1:$C$3", u"'More data'!A1:B2", u"Gone!A1:B2", u"Data!A1:XFD1048576"});
  TPivotEngine::RebuildCache(&Book, Cache);
  EXPECT_EQ((TTextArray{u"Page", u"Row", u"Column", u"Value"}), Cache->FieldNames());
  ASSERT_EQ(9u, Cache->Rows().size());  // 4 + 1 + 4 (the whole-sheet range limited to the data)
  EXPECT_EQ((TPivotRecord{T(u"Range2"), T(u"Apples"), T(u"Q1"), N(10)}), Cache->Rows()[4]);
  NewPivot(TCellAddress::Create(1, 4));
  Use(0, pfrFilter);
  Use(1, pfrRow);
  Use(3, pfrValue);
  ASSERT_TRUE(Refresh());
  // The filter sits in A2:B2, with a blank row before the body at row 4.
  EXPECT_EQ(TCellRange::Create(1, 2, 2, 2), Pivot->LastFilterArea());
  // The shift goes straight to the pivot list, so it moves the recorded area without touching a
  // cell.
  Report->PivotTables().ShiftRows(1, 2);
  EXPECT_EQ(TCellRange::Create(1, 4, 2, 4), Pivot->LastFilterArea());
  // This removes rows 3 to 7, which include the filter row, now at 4, so the recorded area becomes
  // empty.
  Report->PivotTables().ShiftRows(3, -5);
  EXPECT_EQ(TCellRange{}, Pivot->LastFilterArea());
}

// Deleting rows above a pivot drops its page-filter cells; undo brings the cells back and must
// bring back the pivot's claim on them, or the next refresh takes them for someone else's.
TEST_F(PivotEngineTest, UndoOfADeleteRestoresTheFilterArea) {
  Sales({{T(u"East"), u"A", 1}, {T(u"West"), u"B", 2}});
  NewPivot(TCellAddress::Create(1, 4));
  Use(1, pfrFilter);
  Use(0, pfrRow);
  Use(2, pfrValue);
  ASSERT_TRUE(Refresh());
  // Copies are kept because the deletes below change the pivot's own record of these ranges.
  const TCellRange filters = Pivot->LastFilterArea(), body = Pivot->LastBody();
  ASSERT_EQ(TCellRange::Create(1, 2, 2, 2), filters);
  struct TCase {
    const char* Name;
    bool IsRows;
    int32_t Start;
    int32_t Count;
  };
  // The filter lies in A2:B2 and the body in A4:B7. The first case removes rows 1 and 2, the
  // second rows 2 to 6, which leaves just the total row, and the third takes column A from both
  // ranges.
  const TCase cases[] = {
      {"rows holding the filter row", true, 1, 2},
      {"rows through the whole output", true, 2, 5},
      {"the first column", false, 1, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Book.UndoManager().ExecuteCommand(
        std::make_shared<TRowColShiftCommand>(&Book, 1, c.IsRows, true, c.Start, c.Count));
    // If the delete had not changed the recorded area, the check after the undo would prove
    // nothing.
    ASSERT_NE(filters, Pivot->LastFilterArea());
    // The cases share one workbook, so each one also relies on the previous undo having restored
    // everything.
    Book.UndoManager().Undo();
    EXPECT_EQ(filters, Pivot->LastFilterArea());
    EXPECT_EQ(body, Pivot->LastBody());
    std::u16string error;
    // Without the restored claim, the filter cells brought back by the undo would count as foreign
    // and the refresh would be refused.
    EXPECT_TRUE(Refresh(&error)) << U8(error);
    EXPECT_EQ("(All)", Text(2, 2));
  }
}

}  // namespace
