// The rules behind the controls' commands: permissions, the cells of a clear or format step,
// shifting the active cell, sheet names and removal, zoom and frozen limits, print titles.

#include <gtest/gtest.h>

#include "Quadrivon.Frontend.Commands.hpp"
#include "Quadrivon.Grid.Selection.hpp"
#include "Quadrivon.NameRules.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.StyleSheet.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace CommandRulesTestFile {

using namespace Quadrivon;
using namespace Quadrivon::Frontend;

namespace CommandRulesTestFile {

// Corners go column first, then row, so Range(3, 1, 3, 20) is C1:C20. Brace-built addresses in
// these tests use the same order, {3, 20} being C20.
TCellRange Range(int32_t C1, int32_t R1, int32_t C2, int32_t R2) { return TCellRange::Create(C1, R1, C2, R2); }

}  // namespace CommandRulesTestFile

using namespace CommandRulesTestFile;

// Runs a table of commands against five permission sets that differ from the defaults in one
// respect each. A new command needs a row of its own here, since nothing in the loop notices one
// that is missing.
TEST(FrontendCommandRules, PermissionsPerCommand) {
  const TEditPermissions all;
  TEditPermissions readOnly;  // a read-only control that still copies and pastes
  // Both flags go off together while AllowCopy keeps its default, which is why ecCopy is the one
  // command in the table that this set still allows.
  readOnly.Content = readOnly.Format = false;
  TEditPermissions lockedFormats;  // a protected sheet without formatting
  lockedFormats.Format = false;
  TEditPermissions noCopy;
  noCopy.AllowCopy = false;
  TEditPermissions noInsert;
  noInsert.AllowInsert = false;
  struct {
    // The flags in a row are positional and follow the order of the sets above. ecPasteAll fails
    // under locked formats because it carries formats, while ecPasteValues and ecPasteFormulas
    // pass. ecClearAll passes there too, since its content part is still permitted. ecCut needs
    // both content and copy permission, so it fails in two columns.
    TEditCommand Command;
    bool All, ReadOnly, LockedFormats, NoCopy, NoInsert;
  } const cases[] = {
      {ecClearContents, true, false, true, true, true}, {ecClearFormats, true, false, false, true, true},
      {ecClearAll, true, false, true, true, true},      {ecInsertCells, true, false, true, true, false},
      {ecDeleteCells, true, false, true, true, true},   {ecCopy, true, true, true, false, true},
      {ecCut, true, false, true, false, true},          {ecPasteAll, true, false, false, true, true},
      {ecPasteValues, true, false, true, true, true},   {ecPasteFormulas, true, false, true, true, true},
      {ecPasteFormats, true, false, false, true, true}, {ecMerge, true, false, false, true, true},
      {ecFormat, true, false, false, true, true},       {ecValidationPick, true, false, true, true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EditCommandAllowed(c.Command, all), c.All) << int(c.Command);
    EXPECT_EQ(EditCommandAllowed(c.Command, readOnly), c.ReadOnly) << int(c.Command);
    EXPECT_EQ(EditCommandAllowed(c.Command, lockedFormats), c.LockedFormats) << int(c.Command);
    EXPECT_EQ(EditCommandAllowed(c.Command, noCopy), c.NoCopy) << int(c.Command);
    EXPECT_EQ(EditCommandAllowed(c.Command, noInsert), c.NoInsert) << int(c.Command);
  }
}

// ClearPartsAllowed takes the two requested parts by reference and narrows them to what the
// permissions allow. It returns false when nothing remains to clear.
TEST(FrontendCommandRules, ClearPartsFollowContentAndFormatPermissions) {
  struct {
    // The first four values are the permissions and the request, the last three the expected
    // outcome. With content allowed, formats locked and both parts requested, the call succeeds
    // with contents only. The last row asks for neither part and is refused although both
    // permissions are on.
    bool Content, Format, Contents, Formats;
    bool Allowed, ContentsAfter, FormatsAfter;
  } const cases[] = {
      {true, true, true, true, true, true, true},      {true, false, true, true, true, true, false},
      {true, false, false, true, false, false, true},  {false, true, true, false, false, true, false},
      {false, true, false, true, true, false, true},   {false, false, true, true, false, true, true},
      {true, true, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    TEditPermissions p;
    p.Content = c.Content;
    p.Format = c.Format;
    // Fresh copies for each row, because the call may switch them off.
    bool contents = c.Contents, formats = c.Formats;
    EXPECT_EQ(ClearPartsAllowed(p, contents, formats), c.Allowed);
    // After a refusal the two flags are not checked, so callers should look at the result first.
    if (c.Allowed) {
      EXPECT_EQ(contents, c.ContentsAfter);
      EXPECT_EQ(formats, c.FormatsAfter);
    }
  }
}

// ClearCellChanges only computes what would change: the ranges visited, plus matching lists of
// cells before and after. The sheet itself stays as it was, so the calls below all see the same
// cells.
TEST(FrontendCommandRules, ClearingVisitsTheUsedExtentAndSkipsClearCells) {
  TWorkbook book;
  book.NewWorkbook();
  TWorksheet* s = book.GetSheet(0);
  // The stored cells are C1, C20 with style 1, and H5, which puts the last used column at 8 and
  // the last used row at 20.
  s->SetCellValue({3, 1}, TCellValue::FromNumber(1));
  s->SetCellValue({3, 20}, TCellValue::FromNumber(2), 1);
  s->SetCellValue({8, 5}, TCellValue::FromNumber(3));

  // Whole column C: C1:C20 only; two cells hold values.
  const TCellChanges contents = ClearCellChanges(*s, {TGridSelection::EntireColumnRange(3, 3)}, true, false);
  ASSERT_EQ(contents.Visited.size(), 1u);
  EXPECT_EQ(contents.Visited[0], Range(3, 1, 3, 20));
  // Entries follow the rows, so index 1 is C20 in both Before and After; the two lists must stay
  // parallel for a step to be undone.
  ASSERT_EQ(contents.After.size(), 2u);
  EXPECT_EQ(contents.After[1].Cell.Value.Kind, cvkEmpty);
  EXPECT_EQ(contents.After[1].Cell.StyleIndex, 1);  // the format stays
  EXPECT_EQ(contents.Before[1].Cell.Value, TCellValue::FromNumber(2));

  // C1 already has style 0 and is left out, leaving C20 as the single entry. Its value is still 2,
  // which shows that the contents clear computed above was not applied.
  const TCellChanges formats = ClearCellChanges(*s, {Range(3, 1, 3, 20)}, false, true);
  ASSERT_EQ(formats.After.size(), 1u);
  EXPECT_EQ(formats.After[0].Cell.StyleIndex, 0);
  EXPECT_EQ(formats.After[0].Cell.Value, TCellValue::FromNumber(2));

  EXPECT_TRUE(ClearCellChanges(*s, {Range(1, 1, 2, 30)}, true, true).Empty());  // already clear
  // With neither part requested there is nothing to do, even over cells that hold values and
  // formats.
  EXPECT_TRUE(ClearCellChanges(*s, {Range(3, 1, 3, 20)}, false, false).Empty());

  // A legacy array formula cleared with its whole block leaves no block behind; part of it is
  // what the sheet reports for the caller to refuse.
  TCell block = TCell::CreateEmpty();
  block.Value = TCellValue::FromFormula(u"=1");
  // The block is anchored at J1 and covers J1:K2.
  block.ArrayArea = {2, 2};
  s->SetCell({10, 1}, block);
  // J1:J2 takes half of the block and K2:L9 touches one corner without the anchor; both cut it.
  // I1:K2 holds the block whole and L1:M2 misses it, so neither does.
  EXPECT_TRUE(s->RangeCutsArrayFormula(Range(10, 1, 10, 2)));
  EXPECT_TRUE(s->RangeCutsArrayFormula(Range(11, 2, 12, 9)));
  EXPECT_FALSE(s->RangeCutsArrayFormula(Range(9, 1, 11, 2)));
  EXPECT_FALSE(s->RangeCutsArrayFormula(Range(12, 1, 13, 2)));
  // Just the anchor J1 changes. Its ArrayArea has to go along with the formula, or an empty cell
  // would still claim four cells.
  const TCellChanges whole = ClearCellChanges(*s, {Range(10, 1, 11, 2)}, true, false);
  ASSERT_EQ(whole.After.size(), 1u);
  EXPECT_FALSE(whole.After[0].Cell.ArrayArea.IsSet());
}

TEST(FrontendCommandRules, FormattingTakesExplicitRangesInFullAndCutsOnlyWholeRowsOrColumns) {
  TWorkbook book;
  book.NewWorkbook();
  TWorksheet* s = book.GetSheet(0);
  s->SetCellValue({8, 20}, TCellValue::FromNumber(1));  // used to H20
  TCellFormat red;
  // Fill and bold are both set so that the fmFill mask has something to leave out.
  red.Fill.PatternType = 1;
  red.Font.Bold = true;

  // C30:D40 lies wholly below the used rows, yet its 2 columns by 11 rows give 22 changes: blank
  // cells in an explicit range are formatted too.
  const TCellChanges explicitRange = FormatCellChanges(*s, &book.StyleSheet(), {Range(3, 30, 4, 40)}, red, fmFill);
  EXPECT_EQ(explicitRange.Visited[0], Range(3, 30, 4, 40));
  EXPECT_EQ(explicitRange.After.size(), 22u);
  EXPECT_EQ(explicitRange.After[0].Cell.FormatOverride.Fill.PatternType, 1);
  EXPECT_FALSE(explicitRange.After[0].Cell.FormatOverride.Font.Bold);  // not in the mask
  EXPECT_TRUE(explicitRange.After[0].Cell.HasFormatOverride);

  struct {
    // Whole columns B:C stop at used row 20 and whole rows 4:5 at used column 8. The last pair
    // names its corners in reverse, E5 to B2, and comes back as B2:E5.
    TCellRange Selected, Visited;
  } const extents[] = {
      {TGridSelection::EntireColumnRange(2, 3), Range(2, 1, 3, 20)},
      {TGridSelection::EntireRowRange(4, 5), Range(1, 4, 8, 5)},
      {TGridSelection::EntireColumnRange(2, 2), Range(2, 1, 2, 20)},
      {Range(5, 5, 2, 2), Range(2, 2, 5, 5)},
  };
  for (const auto& c : extents) EXPECT_EQ(CommandExtent(c.Selected, 8, 20), c.Visited);
  // With a used extent of one cell, a whole column still yields A1 and not an empty range.
  EXPECT_EQ(CommandExtent(TGridSelection::EntireColumnRange(1, 1), 1, 1), Range(1, 1, 1, 1));
}

// After an insertion the selection is the inserted block, where the user types next: Insert >
// Rows from A3 selects the new row 3 (not "Ink", moved to A4).
TEST(FrontendCommandRules, AnInsertionSelectsTheInsertedBlock) {
  struct {
    const char16_t* Selected;
    int32_t ActiveCol, ActiveRow;
    // Rows picks the axis that Start and Count refer to. The other axis keeps the selection's
    // span, and the active cell moves to Start on the inserted axis only: C3 goes to C2 for rows
    // inserted at 2, but to B3 for columns inserted at 2.
    bool Rows;
    int32_t Start, Count;
    const char16_t* Block;
    int32_t BlockCol, BlockRow;
  } const cases[] = {
      {u"A3", 1, 3, true, 3, 1, u"A3", 1, 3},            // the list's Insert > Rows
      {u"B2:D3", 3, 3, true, 2, 2, u"B2:D3", 3, 2},      // two rows over the selection's columns
      {u"B2:D3", 3, 3, false, 2, 3, u"B2:D3", 2, 3},     // three columns over its rows
      {u"C5", 3, 5, true, 10, 2, u"C10:C11", 3, 10},     // rows inserted elsewhere are selected
      {u"A1", 1, 1, true, MaxRows, 5, u"A1048576", 1, MaxRows},  // held to the sheet
  };
  for (const auto& c : cases) {
    const TSelectionPlace before{TCellRange::FromA1(c.Selected), c.ActiveCol, c.ActiveRow};
    const TSelectionPlace expected{TCellRange::FromA1(c.Block), c.BlockCol, c.BlockRow};
    EXPECT_EQ(SelectionAfterInsert(before, c.Rows, c.Start, c.Count), expected) << Utf16ToUtf8(c.Selected);
  }
  // Whole rows stay whole rows.
  const TCellRange row7 = TGridSelection::EntireRowRange(7, 7);
  // Two rows inserted at row 7 select 7:8 across the full width, although the active cell sits in
  // column D.
  EXPECT_EQ(SelectionAfterInsert({row7, 4, 7}, true, 7, 2).Range, TGridSelection::EntireRowRange(7, 8));
  const TSelectionPlace none{TCellRange::FromA1(u"B2"), 2, 2};
  // A count of zero returns the place untouched, even with a start row away from the selection.
  EXPECT_EQ(SelectionAfterInsert(none, true, 5, 0), none);
}

TEST(FrontendCommandRules, SheetNamesAndRemoval) {
  TWorkbook book;
  book.NewWorkbook();  // Sheet1
  book.AddSheet(u"Sheet3");
  // Sheet2 is free but is not offered, so a gap in the numbering is not filled here.
  EXPECT_EQ(NextSheetName(book), u"Sheet4");  // Sheet3 is taken
  book.AddSheet(u"sheet4");
  EXPECT_EQ(NextSheetName(book), u"Sheet5");  // any case

  struct {
    // SheetRenameFault returns an empty text for an acceptable name. An apostrophe is refused at
    // the ends but fine inside, 31 characters pass and 32 do not, and a control character such as
    // the tab is refused. SHEET3 clashes with Sheet3 because case is ignored.
    const char16_t* Name;
    bool Fine;
  } const names[] = {
      {u"Budget", true},
      {u"Sheet1", true},  // its own name
      {u"SHEET3", false},
      {u"", false},
      {u"a:b", false},
      {u"'quoted'", false},
      {u"it's", true},
      {u"\u05D2\u05DC\u05D9\u05D5\u05DF", true},
      {u"1234567890123456789012345678901", true},
      {u"12345678901234567890123456789012", false},
      {u"tab\there", false},
  };
  // The failure message prints just the first character of the name, so several rows look alike in
  // it.
  for (const auto& c : names)
    EXPECT_EQ(SheetRenameFault(book, 0, c.Name).empty(), c.Fine) << std::string(c.Name, c.Name + 1);
  // There is no sheet at index 7, so even a good name gets a fault text.
  EXPECT_FALSE(SheetRenameFault(book, 7, u"Fine").empty());

  EXPECT_TRUE(CanRemoveSheet(book, 1));
  // The book has three sheets, so index 3 is one past the end and is answered with false.
  EXPECT_FALSE(CanRemoveSheet(book, 3));
  book.GetSheet(1)->SetVisibility(svHidden);
  book.GetSheet(2)->SetVisibility(svHidden);
  EXPECT_FALSE(CanRemoveSheet(book, 0));  // the last visible sheet
  // A hidden sheet may go, because sheet 0 remains visible without it.
  EXPECT_TRUE(CanRemoveSheet(book, 1));
  TWorkbook single;
  single.NewWorkbook();
  EXPECT_FALSE(CanRemoveSheet(single, 0));
}

TEST(FrontendCommandRules, ViewLimitsVisibleRangesAndPrintTitles) {
  struct {
    // Zoom is held to 10 through 400, negative input included.
    int32_t In, Zoom;
  } const zooms[] = {{5, 10}, {1000, 400}, {100, 100}, {-7, 10}};
  for (const auto& c : zooms) EXPECT_EQ(ClampZoom(c.In), c.Zoom);
  EXPECT_EQ(ClampFrozenRows(-3), 0);
  // The limit is one less than the sheet's size, so at least one row or column is left to scroll.
  EXPECT_EQ(ClampFrozenRows(5000000), MaxRows - 1);
  EXPECT_EQ(ClampFrozenCols(20000), MaxColumns - 1);

  // The fields are first and last column, then first and last row: columns 3 to 12, rows 40 to 70.
  // The frozen counts are passed the other way round, rows before columns.
  const Frontend::TVisibleRange pane{3, 12, 40, 70};
  EXPECT_EQ(WidenByFrozenPanes(pane, 2, 0), (Frontend::TVisibleRange{3, 12, 1, 70}));
  // Fifteen frozen columns reach past column 12, so the last column grows to 15 as well as the
  // first dropping to 1.
  EXPECT_EQ(WidenByFrozenPanes(pane, 0, 15), (Frontend::TVisibleRange{1, 15, 40, 70}));
  EXPECT_EQ(WidenByFrozenPanes(pane, 0, 0), pane);

  // A selection spanning the used columns sets title rows, and one spanning the used rows sets
  // title columns. C5:D6 spans neither and sets both.
  struct {
    TCellRange Selected;
    bool Rows, Cols;
  } const titles[] = {
      {Range(1, 1, 26, 3), true, false},   // A1:Z3 on a sheet used to column H
      {Range(1, 1, 2, 200), false, true},  // A1:B200 on a sheet used to row 150
      {Range(3, 5, 4, 6), true, true},
  };
  for (const auto& c : titles) {
    const TPrintTitles t = PrintTitlesFor(c.Selected, 8, 150);
    EXPECT_EQ(t.SetRows, c.Rows);
    EXPECT_EQ(t.SetCols, c.Cols);
  }
}

TEST(SheetNames, TheOneRule) {
  EXPECT_TRUE(IsValidSheetName(u"Q1 Sales"));
  // SheetNameBreach describes what is wrong, and an empty text means the name is valid.
  EXPECT_FALSE(SheetNameBreach(u"").empty());
  EXPECT_FALSE(SheetNameBreach(u"a]b").empty());
  EXPECT_FALSE(SheetNameBreach(u"\xD800x").empty());  // a broken surrogate pair
  // This character is a complete surrogate pair in UTF-16, unlike the lone half above.
  EXPECT_TRUE(IsValidSheetName(u"\U0001F600"));
}

TEST(FrontendCommandRules, TheInputTipWrapsAndStaysInsideTheGrid) {
  // Ten units per character make the expected widths easy to check without a font.
  const auto measure = [](std::u16string_view AText) { return static_cast<int32_t>(AText.size()) * 10; };
  // A line break in the text forces a new line. At width 100, "one two three" needs 130 and is
  // split, while "three four" needs exactly 100 and still fits.
  EXPECT_EQ(WrapText(u"Title\r\none two three four", 100, measure),
            (std::vector<std::u16string>{u"Title", u"one two", u"three four"}));
  // A single word wider than the limit stays whole instead of being cut.
  EXPECT_EQ(WrapText(u"unbreakableword", 50, measure), (std::vector<std::u16string>{u"unbreakableword"}));
  struct {
    // The cell's edges come first, then the measured text. The box adds 18 to the text width and
    // 14 to its height, so 100 by 15 becomes 118 by 29, and it sits 2 below the cell. In a grid
    // 600 wide, the shifted case lands at 600 - 118 - 4 = 478. In a grid 400 high, a box below 390
    // would end at 421, so it goes above, at 370 - 2 - 29 = 339.
    float L, T, R, B;
    int32_t TextW, TextH;
    TInputTipPlace Want;
  } const cases[] = {
      {100, 40, 164, 60, 100, 15, {true, 100, 62, 118, 29}},     // below the cell
      {560, 40, 624, 60, 100, 15, {true, 478, 62, 118, 29}},     // shifted left, 4 px inside
      {100, 370, 164, 390, 100, 15, {true, 100, 339, 118, 29}},  // above: no room below
      {100, 40, 164, 60, 1000, 15, {true, 100, 62, 280, 29}},    // never wider than 280
      {100, 40, 164, 60, 10, 2, {true, 100, 62, 80, 22}},        // at least 80 by 22
      {100, -40, 164, -20, 100, 15, {false, 0, 0, 118, 29}},     // scrolled out of view
  };
  for (const auto& c : cases) {
    const TInputTipPlace p = PlaceInputTip(c.L, c.T, c.R, c.B, 600, 400, c.TextW, c.TextH);
    EXPECT_EQ(p.Visible, c.Want.Visible) << c.L << "," << c.T;
    // A hidden tip has no meaningful position, so the remaining fields are not compared.
    if (!c.Want.Visible) continue;
    EXPECT_EQ(p.Left, c.Want.Left) << c.L << "," << c.T;
    EXPECT_EQ(p.Top, c.Want.Top) << c.L << "," << c.T;
    EXPECT_EQ(p.Width, c.Want.Width);
    EXPECT_EQ(p.Height, c.Want.Height);
  }
}

}  // namespace CommandRulesTestFile
