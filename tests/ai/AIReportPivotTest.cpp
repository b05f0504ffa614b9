// The assistant's report builder and pivot-table actions over the workbook host: layout and
// formats of a report, field lists, exact result texts, one undo step per change and refusals
// that leave the workbook as it was.

#include <gtest/gtest.h>

#include "AIHostBook.hpp"

#include "Quadrivon.AI.Report.hpp"
#include "Quadrivon.Pivot.hpp"

namespace AIReportPivotTestFile {

using namespace Quadrivon;

namespace {

using TBook = QdvTest::TAIHostBook;

// Row 1 gets the headers and rows 2 to 7 the six records, so i = 0 fills A2:C2 and i = 5 fills
// A7:C7. TCellAddress::Create takes the column first. Create below names A1:C7 as its source, so
// the number of records and that range must change together.
void PutSource(TBook& b) {
  const char16_t* regions[] = {u"North", u"South", u"North", u"East", u"South", u"North"};
  const char16_t* products[] = {u"Tea", u"Tea", u"Cake", u"Cake", u"Tea", u"Tea"};
  const double sales[] = {10, 20, 30, 40, 50, 60};
  b.Put(u"A1", u"Region");
  b.Put(u"B1", u"Product");
  b.Put(u"C1", u"Sales");
  for (int i = 0; i < 6; ++i) {
    b.Put(TCellAddress::Create(1, i + 2).ToA1(), regions[i]);
    b.Put(TCellAddress::Create(2, i + 2).ToA1(), products[i]);
    b.Put(TCellAddress::Create(3, i + 2).ToA1(), sales[i]);
  }
}

// Runs the pivot action on A1:C7 with an empty name, so PutSource must have filled the same book
// first. The parameters here put rows and values first, while the action takes destination, rows,
// columns, values and filters; keep that reordering in mind when adding one. An empty ADest leaves
// the place to the action.
std::u16string Create(TBook& b, std::u16string_view ARows, std::u16string_view AValues, bool ARefresh = true,
                      std::u16string_view ADest = u"", std::u16string_view AColumns = u"",
                      std::u16string_view AFilters = u"") {
  return QuadrivonAICreatePivot(&b.Book, b.Sheet, u"", u"A1:C7", std::u16string(ADest), std::u16string(ARows),
                                std::u16string(AColumns), std::u16string(AValues), std::u16string(AFilters), ARefresh);
}

}  // namespace

TEST(AIReport, LayoutFormatsAndTotals) {
  TBook b;
  const std::string before = b.Dump();
  // The title takes row 1 and the headers row 2, so data starts in row 3; that is why the formula
  // of the second record points at B3, the 1200 above it.
  const std::u16string result = QuadrivonAICreateReport(&b.Host, u"Report", u"Q1", {u"Region", u"Sales"},
                                                        {{u"North", u"1200"}, {u"South", u"=B3*2"}}, true);
  EXPECT_EQ(result, u"Created report sheet \"Report\" with title \"Q1\", 2 columns, 2 data rows");
  TWorksheet* report = b.Book.GetSheet(1);
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(b.Host.GetActiveSheet(), report);
  // The lambda returns the cell by value, so a view into it, such as Formula.View(), is good only
  // within the statement that made it.
  auto cell = [&](std::u16string_view AA1) { return report->GetCell(TCellAddress::FromA1(AA1)); };
  EXPECT_EQ(cell(u"A1").Value, TCellValue::FromText(u"Q1"));
  EXPECT_EQ(cell(u"B2").Value, TCellValue::FromText(u"Sales"));
  EXPECT_EQ(cell(u"A3").Value, TCellValue::FromText(u"North"));
  EXPECT_EQ(cell(u"B3").Value, TCellValue::FromNumber(1200));
  EXPECT_EQ(cell(u"B4").Value.Formula.View(), u"=B3*2");
  EXPECT_EQ(cell(u"A5").Value, TCellValue::FromText(u"Total"));
  EXPECT_EQ(cell(u"B5").Value.Formula.View(), u"=SUM(B3:B4)");
  // B4 is 1200 * 2 = 2400 and the total 1200 + 2400 = 3600. The test itself never recalculates, so
  // the cached value must come from the report call.
  EXPECT_EQ(cell(u"B5").CachedValue, TCellValue::FromNumber(3600));
  const TQuadrivonStyleSheet* styles = &b.Book.StyleSheet();
  const TCellFormat title = report->ResolveFormat(TCellAddress::FromA1(u"A1"), styles);
  EXPECT_TRUE(title.Font.Bold);
  EXPECT_EQ(title.Font.Size, 16);
  const TCellFormat header = report->ResolveFormat(TCellAddress::FromA1(u"B2"), styles);
  EXPECT_TRUE(header.Font.Bold);
  EXPECT_EQ(header.Font.Color, TColorRef::FromARGB(0xFFFFFFFFu));
  EXPECT_EQ(header.Fill, TCellFillInfo::Solid(TColorRef::FromARGB(0xFF4472C4u)));
  EXPECT_EQ(header.Alignment.Horizontal, haCenter);
  const TCellFormat data = report->ResolveFormat(TCellAddress::FromA1(u"A4"), styles);
  EXPECT_EQ(data.Border.Left.Style, blsThin);
  EXPECT_EQ(data.Border.Bottom.Style, blsThin);
  EXPECT_EQ(report->ResolveFormat(TCellAddress::FromA1(u"B5"), styles).Border.Left.Style, blsNone);
  EXPECT_EQ(b.Host.GetSelectionA1(), u"A1");
  // Everything the report did can be undone.
  while (b.Book.UndoManager().CanUndo()) b.Host.UndoEdit();
  EXPECT_EQ(b.Book.SheetCount(), 1);
  EXPECT_EQ(b.Dump(), before);
}

TEST(AIReport, ValuesRowsAndRefusals) {
  TBook b;
  // The three records are one of full width, a short one and one with a value too many. They land
  // in rows 3, 4 and 5.
  QuadrivonAICreateReport(&b.Host, u"R", u"T", {u"A", u"B", u"C"},
                          {{u"1e3", u"12 apples", u"=5"}, {u"x"}, {u"1", u"2", u"3", u"dropped"}}, false);
  const TWorksheet* r = b.Host.GetActiveSheet();
  // GetCellAt takes the column, then the row, so (1, 3) is A3. The text "1e3" passes as a number,
  // while "12 apples" stays text although it starts with digits.
  EXPECT_EQ(r->GetCellAt(1, 3).Value, TCellValue::FromNumber(1000));
  EXPECT_EQ(r->GetCellAt(2, 3).Value, TCellValue::FromText(u"12 apples"));
  EXPECT_EQ(r->GetCellAt(3, 3).Value.Kind, cvkFormula);
  // The short record is padded: B4 holds an empty text, which is not the same as a cell of kind
  // cvkEmpty.
  EXPECT_EQ(r->GetCellAt(2, 4).Value.Kind, cvkText);
  EXPECT_TRUE(r->GetCellAt(2, 4).Value.Text.empty());
  // D5 is where the fourth value of the last record would have gone; three headers limit the width
  // to three columns.
  EXPECT_EQ(r->GetCellAt(4, 5).Value.Kind, cvkEmpty);
  EXPECT_EQ(r->GetCellAt(1, 6).Value.Kind, cvkEmpty);  // no totals row

  // Totals without rows: neither a totals row nor borders.
  EXPECT_EQ(QuadrivonAICreateReport(&b.Host, u"Empty", u"T", {u"A", u"B"}, {}, true),
            u"Created report sheet \"Empty\" with title \"T\", 2 columns, 0 data rows");
  // With no records the total would have landed in A3, directly under the header row.
  EXPECT_EQ(b.Host.GetActiveSheet()->GetCellAt(1, 3).Value.Kind, cvkEmpty);
  EXPECT_EQ(b.Host.GetActiveSheet()->ResolveFormat(TCellAddress::FromA1(u"A3"), &b.Book.StyleSheet()).Border.Top.Style,
            blsNone);

  EXPECT_THROW(QuadrivonAICreateReport(nullptr, u"R", u"T", {u"A"}, {}, false), std::exception);
  try {
    QuadrivonAICreateReport(&b.Host, u"R2", u"T", {}, {}, false);
    // FAIL records the failure and returns from the test, so reaching it means that no exception
    // came; the handler below sees only what the report builder raised.
    FAIL();
  } catch (const std::exception& E) {
    EXPECT_STREQ(E.what(), "create_report: headers required");
  }
  // A host that refuses the sheet: nothing is written over the last sheet.
  b.Book.SetStructureProtected(true);
  const std::string before = b.Dump();
  EXPECT_EQ(QuadrivonAICreateReport(&b.Host, u"R3", u"T", {u"A"}, {{u"1"}}, true), u"Error: cannot add sheet");
  EXPECT_EQ(b.Dump(), before);
}

TEST(AIPivot, CreateWithFieldListsIsOneStep) {
  TBook b;
  PutSource(b);
  const std::string before = b.Dump();
  // Both ";" and "," separate fields. "3:count" names the third field by its position, counted
  // from 1, so Sales is used twice: once averaged, once counted.
  EXPECT_EQ(Create(b, u"Region; Product", u"Sales:avg, 3:count"),
            u"Created pivot/crosstab \"PivotTable1\" at E1 from A1:C7. Layout: [row:Region; row:Product; "
            u"value:Sales(average); value:Sales(count);]. Available fields: Region, Product, Sales");
  ASSERT_EQ(b.Sheet->PivotTables().Count(), 1);
  const TPivotTable* pivot = b.Sheet->PivotTables().GetItem(0);
  // Column 5 is E: the source ends in column C, and D stays blank between them.
  EXPECT_EQ(pivot->LastBody().StartCol, 5);
  EXPECT_GE(pivot->LastBody().EndRow, 5);  // the output is on the sheet
  EXPECT_NE(b.Sheet->GetCellAt(5, pivot->LastBody().EndRow).Value.Kind, cvkEmpty);
  const std::string after = b.Dump();
  // The writes of PutSource add no undo steps, so the depth of 1 belongs to the pivot alone, its
  // definition and output together.
  EXPECT_EQ(b.UndoDepth(), 1);
  b.Host.UndoEdit();
  EXPECT_EQ(b.Sheet->PivotTables().Count(), 0);
  EXPECT_EQ(b.Dump(), before);
  b.Host.RedoEdit();
  EXPECT_EQ(b.Dump(), after);
  EXPECT_EQ(QuadrivonAIListPivots(&b.Book, b.Sheet),
            u"1 pivot table(s):\r\n"
            u"[0] name=\"PivotTable1\" dest=E1 source=Sheet1!A1:C7 fields=[row:Region; row:Product; "
            u"value:Sales(average); value:Sales(count);]\r\n"
            u"    available_fields: Region, Product, Sales\r\n");
}

TEST(AIPivot, FieldListRefusalsChangeNothing) {
  TBook b;
  PutSource(b);
  const std::string before = b.Dump();
  // Each row has one bad entry: an unknown name, positions below 1 and above the 3 fields, and a
  // missing name before the colon. In "Sales, 4:sum" a good entry precedes the bad one, and
  // nothing of the good one may remain.
  struct TCase {
    const char16_t* Rows;
    const char16_t* Values;
    const char16_t* Expected;
  } cases[] = {
      {u"Amt", u"", u"Error: unknown pivot field \"Amt\". Available: Region, Product, Sales"},
      {u"Region", u"0", u"Error: field index out of range: 0"},
      {u"Region", u"Sales, 4:sum", u"Error: field index out of range: 4"},
      {u"Region, :sum", u"", u"Error: empty field name"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Create(b, c.Rows, c.Values), c.Expected) << Utf16ToUtf8(c.Rows);
    EXPECT_EQ(b.Dump(), before);
    EXPECT_EQ(b.UndoDepth(), 0);
  }
  EXPECT_EQ(QuadrivonAICreatePivot(&b.Book, b.Sheet, u"", u"  ", u"", u"", u"", u"", u"", true),
            u"Error: source_range required (include header row)");
  EXPECT_EQ(QuadrivonAICreatePivot(&b.Book, b.Sheet, u"", u"A1:A1", u"", u"", u"", u"", u"", true),
            u"Error: source_range needs a header row plus at least one data row");
  EXPECT_EQ(QuadrivonAICreatePivot(nullptr, b.Sheet, u"", u"A1:C7", u"", u"", u"", u"", u"", true),
            u"Error: no active sheet");
  // Output that would cover a foreign cell: an error, and nothing created.
  b.Put(u"F3", u"mine");
  const std::string withForeign = b.Dump();
  const std::u16string blocked = Create(b, u"Region", u"Sales");
  // rfind with position 0 can match at the start only, so this checks the prefix and leaves the
  // rest of the message open.
  EXPECT_EQ(blocked.rfind(u"Error: ", 0), 0u) << Utf16ToUtf8(blocked);
  EXPECT_EQ(b.Dump(), withForeign);
  EXPECT_EQ(b.Sheet->PivotTables().Count(), 0);
}

TEST(AIPivot, WordsPositionsAndDestinations) {
  TBook b;
  PutSource(b);
  // "3" is the third field only while no field is named "3"; median is read as sum; an
  // aggregation word in the rows list is ignored.
  EXPECT_EQ(QuadrivonAICreatePivot(&b.Book, b.Sheet, u"P", u"A1:C2", u"J1", u"region:count", u"", u"Sales:median, 3",
                                   u"", false),
            u"Created pivot/crosstab \"P\" at J1 from A1:C2. Layout: [row:Region; value:Sales(sum); "
            u"value:Sales(sum);]. Available fields: Region, Product, Sales");
  // "p" clashes with the "P" made above: pivot names are compared without regard to case.
  EXPECT_EQ(QuadrivonAICreatePivot(&b.Book, b.Sheet, u"p", u"A1:C7", u"", u"Region", u"", u"Sales", u"", false),
            u"Error: PivotTable name already exists: p");
  // The source in this book starts at B2, which shows where the default place comes from: one
  // blank column after D and the first row of the source give F2.
  TBook moved;
  for (int r = 2; r <= 9; ++r)
    for (int c = 2; c <= 4; ++c) moved.Put(TCellAddress::Create(c, r).ToA1(), r == 2 ? u"H" + IntToText(c) : u"v");
  const std::u16string result =
      QuadrivonAICreatePivot(&moved.Book, moved.Sheet, u"", u"B2:D9", u"", u"", u"", u"", u"", false);
  EXPECT_EQ(result.rfind(u"Created pivot/crosstab \"PivotTable1\" at F2 from B2:D9.", 0), 0u) << Utf16ToUtf8(result);
}

TEST(AIPivot, ConfigureRefreshAndDelete) {
  TBook b;
  PutSource(b);
  Create(b, u"Region", u"Sales");
  const std::string created = b.Dump();
  // The empty name picks the only pivot on the sheet. With both flags false the new field is added
  // to the layout, so Region is listed twice; with both true in the next call the old layout is
  // replaced.
  EXPECT_EQ(QuadrivonAIConfigurePivot(&b.Book, b.Sheet, u"", u"Region", u"", u"", u"", false, false),
            u"Configured pivot \"PivotTable1\". Layout: [row:Region; value:Sales(sum); row:Region;]");
  EXPECT_EQ(
      QuadrivonAIConfigurePivot(&b.Book, b.Sheet, u"pivottable1", u"Product", u"Region", u"Sales:max", u"", true, true),
      u"Configured pivot \"PivotTable1\". Layout: [row:Product; column:Region; value:Sales(max);]");
  const std::string configured = b.Dump();
  EXPECT_EQ(QuadrivonAIConfigurePivot(&b.Book, b.Sheet, u"", u"Nope", u"", u"", u"", true, true),
            u"Error: unknown pivot field \"Nope\". Available: Region, Product, Sales");
  EXPECT_EQ(b.Dump(), configured);
  EXPECT_EQ(QuadrivonAIConfigurePivot(&b.Book, b.Sheet, u"Other", u"", u"", u"", u"", false, false),
            u"Error: pivot table not found: Other");
  EXPECT_EQ(QuadrivonAIRefreshPivot(&b.Book, b.Sheet, u""), u"Refreshed pivot \"PivotTable1\" at E1");
  EXPECT_EQ(QuadrivonAIDeletePivot(&b.Book, b.Sheet, u" "), u"Deleted pivot \"PivotTable1\"");
  EXPECT_EQ(QuadrivonAIDeletePivot(&b.Book, b.Sheet, u""), u"Error: no pivot tables on the active sheet");
  EXPECT_EQ(QuadrivonAIListPivots(&b.Book, b.Sheet), u"No pivot tables (cross tables) on the active sheet.");
  // Delete, refresh and the two configurations come back one step at a time.
  b.Host.UndoEdit();
  // These two take back the delete and the refresh, the next two the configurations. The refused
  // calls in between must have left no step of their own, or the dumps would not match.
  b.Host.UndoEdit();
  EXPECT_EQ(b.Dump(), configured);
  b.Host.UndoEdit();
  b.Host.UndoEdit();
  EXPECT_EQ(b.Dump(), created);
  // A protected sheet takes no pivot changes.
  b.Sheet->SetProtected(true);
  // The undo steps brought the pivot back, so the refusal is due to the protection and not to a
  // missing pivot.
  EXPECT_EQ(QuadrivonAIRefreshPivot(&b.Book, b.Sheet, u""), u"Error: the sheet is protected");
}

}  // namespace AIReportPivotTestFile
