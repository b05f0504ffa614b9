// The assistant's sort, find and replace actions through the workbook host.

#include <gtest/gtest.h>

#include "AIHostBook.hpp"

#include <sstream>

#include "Quadrivon.AI.Actions.hpp"
#include "Quadrivon.AI.WorkbookHost.hpp"
#include "Quadrivon.IO.Native.hpp"
#include "Quadrivon.SheetAPI.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;

namespace {

using TSearchBook = QdvTest::TAIHostBook;

}  // namespace

// A key number is tried first as a sheet column inside the range, then as a position within it,
// and otherwise falls back to the range's first column. B2:D10 covers sheet columns 2 to 4.
TEST(AISearchActions, KeyColumnsReadAgainstTheRange) {
  const TCellRange r = TCellRange::FromA1(u"B2:D10");
  // As a position, 2 would mean column C (3); the result 2 shows that the sheet column wins.
  EXPECT_EQ(QuadrivonAIKeyColumn(2, r), 2);  // the sheet column first
  EXPECT_EQ(QuadrivonAIKeyColumn(4, r), 4);
  EXPECT_EQ(QuadrivonAIKeyColumn(1, r), 2);  // first position of the range
  // 9 is neither a sheet column of B:D nor one of its three positions, so the first column is
  // used.
  EXPECT_EQ(QuadrivonAIKeyColumn(9, r), 2);
  EXPECT_EQ(QuadrivonAIKeyColumn(-3, r), 2);
}

TEST(AISearchActions, MultiKeySortIsStableAndMovesFormulas) {
  TSearchBook b;
  // Header row, then rows: key column A, tie-breaker B.
  b.Put(u"A1", u"Key");
  b.Put(u"B1", u"Tag");
  const SheetAPI::TSheetVariant keys[] = {10, u"x", 9, 10, 9};
  const char16_t* tags[] = {u"p", u"q", u"r", u"s", u"t"};
  // Data starts at row 2, under the header. The tags record the original order, which makes the
  // order of equal keys visible after sorting.
  for (int i = 0; i < 5; ++i) {
    b.Put(TCellAddress::Create(1, i + 2).ToA1(), keys[i]);
    b.Put(TCellAddress::Create(2, i + 2).ToA1(), tags[i]);
  }
  SheetAPI::TSheetCellRef::Create(b.Sheet, u"C3").SetFormula(u"=A3*2");  // row of "x"
  const std::string before = b.Dump();

  // The key leaves out "ascending", and the expected order shows that this means ascending.
  EXPECT_EQ(b.Host.SortRangeKeys(u"A1:C6", u"[{\"col\":1}]", true), u"Sorted A1:C6 by 1 key(s), 5 data rows");
  // 9 before 10 (numbers), "x" after "10" (texts); equal keys keep their order.
  const char16_t* expected[] = {u"r", u"t", u"p", u"s", u"q"};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(b.Value(TCellAddress::Create(2, i + 2).ToA1()), TCellValue::FromText(expected[i])) << i;
  // The "x" row moves from row 3 to row 6, and the formula's relative reference moves with it,
  // from A3 to A6.
  EXPECT_EQ(b.Value(u"C6"), TCellValue::FromFormula(u"=A6*2"));
  EXPECT_EQ(b.UndoDepth(), 1);
  b.Host.UndoEdit();
  EXPECT_EQ(b.Dump(), before);

  // By letter-free index and descending second key.
  EXPECT_EQ(b.Host.SortRangeKeys(u"A1:B6", u"[{\"col\":1,\"ascending\":true},{\"col\":2,\"ascending\":false}]", true),
            u"Sorted A1:B6 by 2 key(s), 5 data rows");
  // Both 9 rows come first, and the descending second key puts "t" before "r", the reverse of the
  // stable order above.
  EXPECT_EQ(b.Value(u"B2"), TCellValue::FromText(u"t"));
  EXPECT_EQ(b.Host.SortRangeKeys(u"A1:B6", u"[{\"col\":1,\"ascending\":true},{\"col\":2,\"ascending\":false}]", true),
            u"Range already sorted");
  // The first sort was undone, so the depth of 1 is the two-key sort alone; repeating it on sorted
  // data records nothing.
  EXPECT_EQ(b.UndoDepth(), 1);

  // Each case pairs a range and key text with its exact error. A1:B1 has no data rows because its
  // only row is the header.
  struct TBad {
    const char16_t* Range;
    const char16_t* Keys;
    const char16_t* Error;
  } bad[] = {{u"A1:B6", u"{}", u"Error: keys must be a JSON array of {col, ascending}"},
             {u"A1:B6", u"not json", u"Error: keys must be a JSON array of {col, ascending}"},
             {u"A1:B6", u"[3]", u"Error: invalid sort key"},
             {u"A1:B6", u"[{\"col\":\"A\"}]", u"Error: invalid sort key"},
             {u"A1:B6", u"[{\"col\":-1}]", u"Error: invalid sort key"},
             {u"A1:B6", u"[]", u"Error: no sort keys"},
             {u"A1:B1", u"[{}]", u"Error: no data rows to sort"},
             {u"A1:A3000", u"[{}]", u"Error: range too large to sort"},
             {u"junk", u"[{}]", u"Error: invalid range"}};
  const std::string now = b.Dump();
  // The key text is streamed so that a failure shows which case broke; the dump afterwards proves
  // that no refused sort touched the sheet.
  for (const TBad& c : bad) EXPECT_EQ(b.Host.SortRangeKeys(c.Range, c.Keys, true), c.Error) << Utf16ToUtf8(c.Keys);
  EXPECT_EQ(b.Dump(), now);
}

TEST(AISearchActions, FindListsFiftyOfSeventy) {
  TSearchBook b;
  // Fills seven columns by ten rows, left to right: "Total 1" to "Total 7" lie in A1:G1 and "Total
  // 70" in G10.
  for (int i = 1; i <= 70; ++i)
    b.Put(TCellAddress::Create(1 + (i - 1) % 7, 1 + (i - 1) / 7).ToA1(), u"Total " + IntToText(i));
  const std::u16string found = b.Host.FindCells(u"TOTAL", u"", false, false);
  // The 37 characters cover the heading, its line break and the start of the first match, so the
  // total of 70 and the limit of 50 are both checked.
  EXPECT_EQ(found.substr(0, 37), u"70 matches (showing first 50):\r\nA1=To");
  int lines = 0;
  for (std::size_t at = found.find(u"\r\n"); at != std::u16string::npos; at = found.find(u"\r\n", at + 2)) ++lines;
  // One heading line plus the 50 listed matches, each ending in a line break.
  EXPECT_EQ(lines, 51);
  // The range keeps "Total 70" in G10 out of the search, leaving G1 as the one match.
  EXPECT_EQ(b.Host.FindCells(u"Total 7", u"A1:G1", true, false), u"1 match(es):\r\nG1=Total 7\r\n");
  // With the third argument true, case must match, so "total" does not find "Total 1".
  EXPECT_EQ(b.Host.FindCells(u"total", u"A1:B1", true, false), u"No matches for \"total\"");
  // An empty search text matches nothing, not every cell.
  EXPECT_EQ(b.Host.FindCells(u"", u"", false, false), u"No matches for \"\"");
  EXPECT_EQ(b.Host.FindCells(u"x", u"A1:A3000", false, false), u"Error: search range too large");
}

TEST(AISearchActions, ReplaceIsOneStepAndKeepsNumbersNumbers) {
  TSearchBook b;
  b.Put(u"A1", 1100);
  SheetAPI::TSheetCellRef::Create(b.Sheet, u"A1", &b.Book.StyleSheet()).SetNumberFormat(u"#,##0");
  b.Put(u"A2", u"cat and Cat");
  SheetAPI::TSheetCellRef::Create(b.Sheet, u"A3").SetFormula(u"=SUM(A9:A10)");
  b.Put(u"A4", 15);
  // Calculating first puts the formula's result into the dump; otherwise the comparison after
  // undoing could differ by that result alone.
  b.Host.Recalculate();  // the host recalculates after each replace
  const std::string before = b.Dump();

  // Both 1s of 1100 change, and the result is stored as the number 2200, not as text.
  EXPECT_EQ(b.Host.ReplaceCells(u"1", u"2", u"A1:A1", false, false), u"Replaced 1 cell(s): \"1\" \u2192 \"2\"");
  EXPECT_EQ(b.Value(u"A1"), TCellValue::FromNumber(2200));
  // The count is of cells, not occurrences: both words in A2 change but it reports 1. The inserted
  // "cats" contains the search text and is not replaced again.
  EXPECT_EQ(b.Host.ReplaceCells(u"cat", u"cats", u"A2", false, false), u"Replaced 1 cell(s): \"cat\" \u2192 \"cats\"");
  EXPECT_EQ(b.Value(u"A2"), TCellValue::FromText(u"cats and cats"));
  // Formulas only when asked for.
  EXPECT_EQ(b.Host.ReplaceCells(u"A", u"B", u"A3", true, false), u"No replacements for \"A\"");
  // Both references change in the one formula, and the result is still stored as a formula.
  EXPECT_EQ(b.Host.ReplaceCells(u"A", u"B", u"A3", true, true), u"Replaced 1 cell(s): \"A\" \u2192 \"B\"");
  EXPECT_EQ(b.Value(u"A3"), TCellValue::FromFormula(u"=SUM(B9:B10)"));
  // A number whose text stops being a number becomes text.
  EXPECT_EQ(b.Host.ReplaceCells(u"5", u"x", u"A4", false, false), u"Replaced 1 cell(s): \"5\" \u2192 \"x\"");
  EXPECT_EQ(b.Value(u"A4"), TCellValue::FromText(u"1x"));
  EXPECT_EQ(b.Host.ReplaceCells(u"q", u"r", u"A1:A3000", false, false), u"Error: replace range too large");
  // Four replacements succeeded; the one without a match and the one refused for its size add no
  // step.
  EXPECT_EQ(b.UndoDepth(), 4);
  while (b.Book.UndoManager().CanUndo()) b.Book.UndoManager().Undo();
  EXPECT_EQ(b.Dump(), before);
}

// A date cell shows its date; replacing in that text reads the new date in the workbook's own
// date system, so a 1904 workbook keeps the date the user sees.
TEST(AISearchActions, ReplacedDatesCountFromTheWorkbooksEpoch) {
  TSearchBook b;
  b.Book.SetDate1904(true);
  // The two date systems lie 1462 days apart, so the stored serial is 43831.
  b.Put(u"A1", 45293 - 1462);  // 2 Jan 2024 counted from 1904
  SheetAPI::TSheetCellRef::Create(b.Sheet, u"A1", &b.Book.StyleSheet()).SetNumberFormat(u"yyyy-mm-dd");
  EXPECT_EQ(b.Host.ReplaceCells(u"2024", u"2025", u"A1", false, false),
            u"Replaced 1 cell(s): \"2024\" \u2192 \"2025\"");
  // 2024 is a leap year, so the same day a year later is 366 days on: 45293 + 366 = 45659, less
  // 1462 gives 44197. Reading the new text with the 1900 epoch would store 45659 and show a date
  // 1462 days too late.
  EXPECT_EQ(b.Value(u"A1"), TCellValue::FromNumber(45659 - 1462));
}

TEST(AISearchActions, ProtectedCellsAreNotSortedOrReplaced) {
  TSearchBook b;
  // 3 above 1 means that an ascending sort would have to move both cells, so an unchanged dump is
  // real evidence of the refusal.
  b.Put(u"A1", 3);
  b.Put(u"A2", 1);
  b.Host.ProtectSheet(true);
  // Taken after protecting, so that the comparison covers only what the refused actions might do.
  const std::string before = b.Dump();
  EXPECT_EQ(b.Host.SortRangeKeys(u"A1:A2", u"[{}]", false), u"Error: cell A1 is locked on a protected sheet");
  EXPECT_EQ(b.Host.ReplaceCells(u"3", u"4", u"A1:A2", false, false), u"Error: cell A1 is locked on a protected sheet");
  // The single-key sort has to respect the lock just as the JSON-key one does.
  EXPECT_EQ(b.Host.SortRange(u"A1:A2", 1, true, false), u"Error: cell A1 is locked on a protected sheet");
  EXPECT_EQ(b.Dump(), before);
}
