/*
 * Checks the print settings of a sheet: defaults, paper sizes, print area, title rows and columns,
 * page breaks, and the defined-name texts that carry the area and titles. The later tests cover
 * how these follow inserted, deleted and moved rows or columns. A table of single edits comes
 * first, then one long script that runs on a page setup and a drawing list together. That script
 * is compared after each step with a small model that tracks the identity of the sheet's lines, so
 * expected and actual state both carry over from step to step.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "Quadrivon.Drawing.hpp"
#include "Quadrivon.PageSetup.hpp"
#include "QdvTest.hpp"

namespace PageSetupTestFile {

using namespace Quadrivon;
using QdvTest::U16;
using QdvTest::U8;

namespace {

TCellRange Rng(std::u16string_view AA1) { return TCellRange::FromA1(AA1); }

}  // namespace

TEST(PageSetupTest, NewPageSetupDefaults) {
  const TPageSetup p;
  EXPECT_EQ(p.Orientation(), poPortrait);
  EXPECT_EQ(p.PaperSize(), psLetter);
  // These comparisons of doubles are exact, so a default has to be the very literal written here
  // and not a converted value close to it.
  EXPECT_EQ(p.GetPaperWidthInches(), 8.5);
  EXPECT_EQ(p.GetPaperHeightInches(), 11.0);
  EXPECT_EQ(p.ScalePercent(), 100);
  EXPECT_FALSE(p.FitToPage());
  EXPECT_EQ(p.FitToWidth(), 1);
  EXPECT_EQ(p.FitToHeight(), 1);
  EXPECT_EQ(p.MarginLeft(), 0.7);
  EXPECT_EQ(p.MarginRight(), 0.7);
  EXPECT_EQ(p.MarginTop(), 0.75);
  EXPECT_EQ(p.MarginBottom(), 0.75);
  EXPECT_EQ(p.MarginHeader(), 0.3);
  EXPECT_EQ(p.MarginFooter(), 0.3);
  EXPECT_FALSE(p.HasPrintArea());
  EXPECT_FALSE(p.HasTitleRows());
  EXPECT_FALSE(p.HasTitleCols());
  EXPECT_TRUE(p.RowBreaks().empty());
  EXPECT_TRUE(p.ColBreaks().empty());
  EXPECT_EQ(p.Header(), THeaderFooterSection::Empty());
  EXPECT_EQ(p.PageOrder(), poDownThenOver);
  EXPECT_EQ(p.CommentsMode(), pcmNone);
  EXPECT_EQ(p.ErrorsMode(), pemDisplayed);

  const TPrintJobSettings job = TPrintJobSettings::Default();
  EXPECT_EQ(job.What, pwActiveSheets);
  EXPECT_FALSE(job.IgnorePrintArea);
  EXPECT_EQ(job.FromPage, 0);
  EXPECT_EQ(job.ToPage, 0);
  EXPECT_EQ(job.Copies, 1);
  EXPECT_TRUE(job.Collate);
}

TEST(PageSetupTest, PaperSizesAndCodes) {
  struct Case {
    TPaperSize Paper;
    double Width, Height;
    int32_t Code;
  };
  // Some papers share their dimensions, for example psLetter and psLetterSmall at 8.5 by 11, so
  // the size alone cannot identify a paper. The code has to survive the round trip in both
  // directions.
  const Case cases[] = {
      {psLetter, 8.5, 11, 1}, {psLetterSmall, 8.5, 11, 2},  {psTabloid, 11, 17, 3},       {psLedger, 17, 11, 4},
      {psLegal, 8.5, 14, 5},  {psStatement, 5.5, 8.5, 6},   {psExecutive, 7.25, 10.5, 7}, {psA3, 11.69, 16.54, 8},
      {psA4, 8.27, 11.69, 9}, {psA4Small, 8.27, 11.69, 10}, {psA5, 5.83, 8.27, 11},       {psB4, 9.84, 13.9, 12},
      {psB5, 6.93, 9.84, 13}, {psFolio, 8.5, 13, 14},       {psQuarto, 8.5, 10.83, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Code);
    double w = 0, h = 0;
    EXPECT_TRUE(PaperSizeDimensionsInches(c.Paper, w, h));
    EXPECT_EQ(w, c.Width);
    EXPECT_EQ(h, c.Height);
    EXPECT_EQ(PaperSizeToOOXML(c.Paper), c.Code);
    EXPECT_EQ(PaperSizeFromOOXML(c.Code), c.Paper);
  }
  double w = 0, h = 0;
  EXPECT_FALSE(PaperSizeDimensionsInches(psCustom, w, h));
  // A false result still fills the outputs: both were 0 before the call and now hold the 8.5 by 11
  // fallback.
  EXPECT_EQ(w, 8.5);
  EXPECT_EQ(h, 11.0);
  EXPECT_FALSE(PaperSizeDimensionsInches(static_cast<TPaperSize>(200), w, h));
  EXPECT_EQ(PaperSizeToOOXML(psCustom), 0);
  EXPECT_EQ(PaperSizeToOOXML(static_cast<TPaperSize>(200)), 0);
  // Code 0 and psCustom map to each other, while 16, 99 and -1 collapse into psCustom and so
  // cannot be written back as they were read.
  for (int32_t code : {0, 16, 99, -1}) EXPECT_EQ(PaperSizeFromOOXML(code), psCustom) << code;
}

TEST(PageSetupTest, PaperSizeSetterAndCustomSize) {
  TPageSetup p;
  p.SetPaperSize(psA4);
  EXPECT_EQ(p.GetPaperWidthInches(), 8.27);
  EXPECT_EQ(p.GetPaperHeightInches(), 11.69);
  // The width is stored even though the A4 table hides it. Once the paper becomes psCustom the 5
  // shows up, next to the height 11.69 that choosing A4 had left behind.
  p.SetPaperWidthInches(5);
  EXPECT_EQ(p.GetPaperWidthInches(), 8.27);  // a known paper answers from its table
  p.SetPaperSize(psCustom);
  EXPECT_EQ(p.GetPaperWidthInches(), 5.0);
  EXPECT_EQ(p.GetPaperHeightInches(), 11.69);
  p.SetOrientation(poLandscape);
  EXPECT_EQ(p.GetPaperWidthInches(), 5.0);  // orientation does not swap
}

TEST(PageSetupTest, PrintAreaTitlesAndBreaks) {
  TPageSetup p;
  // The arguments run column, row, column, row, so this is D10 to B2. The setter sorts the
  // corners, which gives B2:D10.
  p.SetPrintArea(TCellRange::Create(4, 10, 2, 2));
  EXPECT_TRUE(p.HasPrintArea());
  EXPECT_EQ(p.PrintArea(), Rng(u"B2:D10"));
  // Row 0 lies off the sheet, so the range is refused and the earlier print area is switched off
  // with it.
  p.SetPrintArea(TCellRange::Create(2, 0, 4, 10));
  EXPECT_FALSE(p.HasPrintArea());
  // Without a print area the answer runs from A1 to the used column and row. An empty sheet passes
  // 0 and 0, which are raised to 1 so that the range stays valid.
  EXPECT_EQ(p.PrintAreaOrUsed(0, 0), Rng(u"A1:A1"));
  EXPECT_EQ(p.PrintAreaOrUsed(3, 7), Rng(u"A1:C7"));
  p.SetPrintArea(Rng(u"C3:E9"));
  EXPECT_EQ(p.PrintAreaOrUsed(30, 70), Rng(u"C3:E9"));
  p.ClearPrintArea();
  EXPECT_FALSE(p.HasPrintArea());
  EXPECT_EQ(p.PrintArea(), TCellRange{});

  p.SetTitleRows(1, 2);
  EXPECT_TRUE(p.HasTitleRows());
  // Title rows are held as whole rows, stretched to the last column XFD, and title columns
  // likewise reach row 1048576.
  EXPECT_EQ(p.TitleRows(), Rng(u"A1:XFD2"));
  p.SetTitleRows(3, 2);
  EXPECT_FALSE(p.HasTitleRows());
  EXPECT_EQ(p.TitleRows(), Rng(u"A1:XFD2"));  // kept, switched off
  p.SetTitleCols(2, 3);
  EXPECT_EQ(p.TitleCols(), Rng(u"B1:C1048576"));
  p.SetTitleCols(0, 3);
  EXPECT_FALSE(p.HasTitleCols());
  p.ClearPrintTitles();
  // Clearing resets the stored ranges as well, unlike a refused span, which merely switches the
  // flag off.
  EXPECT_EQ(p.TitleRows(), TCellRange{});
  EXPECT_EQ(p.TitleCols(), TCellRange{});

  // Breaks are kept sorted and without duplicates, and indexes below 2 are ignored. Of these seven
  // calls 1, 0 and -4 add nothing and the second 20 is dropped, which leaves 2, 5 and 20.
  for (int32_t r : {1, 20, 5, 20, 0, -4, 2}) p.AddRowBreak(r);
  EXPECT_EQ(p.RowBreaks(), (std::vector<int32_t>{2, 5, 20}));
  p.AddColBreak(3);
  p.ClearBreaks();
  EXPECT_TRUE(p.RowBreaks().empty());
  EXPECT_TRUE(p.ColBreaks().empty());
}

TEST(PageSetupTest, AssignCopiesEverythingIntoAnIndependentObject) {
  TPageSetup src;
  src.SetPaperSize(psLegal);
  src.SetOrientation(poLandscape);
  src.SetMarginTop(1.25);
  src.SetHeader({u"&L", u"&P", u"&D"});
  src.SetPrintArea(Rng(u"A1:C3"));
  src.SetTitleRows(1, 1);
  src.AddRowBreak(10);
  src.AddColBreak(4);
  src.SetErrorsMode(pemNA);

  TPageSetup dst;
  dst.Assign(&src);
  // The null and self assignments come after the real copy, so the checks below also show that
  // neither of them changes or clears anything.
  dst.Assign(nullptr);
  dst.Assign(&dst);
  EXPECT_EQ(dst.PaperSize(), psLegal);
  EXPECT_EQ(dst.Orientation(), poLandscape);
  EXPECT_EQ(dst.MarginTop(), 1.25);
  EXPECT_EQ(dst.Header().Center, u"&P");
  EXPECT_EQ(dst.PrintArea(), Rng(u"A1:C3"));
  EXPECT_TRUE(dst.HasTitleRows());
  EXPECT_EQ(dst.RowBreaks(), std::vector<int32_t>{10});
  EXPECT_EQ(dst.ErrorsMode(), pemNA);

  // A break added to the source afterwards must not appear in the copy, so the break list may not
  // be shared.
  src.AddRowBreak(20);
  EXPECT_EQ(dst.RowBreaks(), std::vector<int32_t>{10});
}

TEST(PageSetupTest, DefinedNameTextsQuoteSheetNamesLikeFormulas) {
  struct Case {
    const char* Sheet;
    const char* Area;    // of A1:B2
    const char* Titles;  // columns A:B and rows 1:2
  };
  // A name stays bare when it is made of plain letters, digits and underscores and does not begin
  // with a digit. Blanks, hyphens, commas, exclamation marks, a leading digit as in 2024, or a
  // non-ASCII letter as in Ümsatz call for quotes, and an apostrophe inside the quotes is doubled.
  const Case cases[] = {
      {"Sheet1", "Sheet1!$A$1:$B$2", "Sheet1!$A:$B,Sheet1!$1:$2"},
      {"_data9", "_data9!$A$1:$B$2", "_data9!$A:$B,_data9!$1:$2"},
      {"My Sheet", "'My Sheet'!$A$1:$B$2", "'My Sheet'!$A:$B,'My Sheet'!$1:$2"},
      {"Bob's", "'Bob''s'!$A$1:$B$2", "'Bob''s'!$A:$B,'Bob''s'!$1:$2"},
      {"Sales-2024", "'Sales-2024'!$A$1:$B$2", "'Sales-2024'!$A:$B,'Sales-2024'!$1:$2"},
      {"2024", "'2024'!$A$1:$B$2", "'2024'!$A:$B,'2024'!$1:$2"},
      {"Ümsatz", "'Ümsatz'!$A$1:$B$2", "'Ümsatz'!$A:$B,'Ümsatz'!$1:$2"},
      {"a,b!c", "'a,b!c'!$A$1:$B$2", "'a,b!c'!$A:$B,'a,b!c'!$1:$2"},
  };
  const TCellRange titleRows = TCellRange::Create(1, 1, MaxColumns, 2);
  const TCellRange titleCols = TCellRange::Create(1, 1, 2, MaxRows);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sheet);
    const std::u16string sheet = U16(c.Sheet);
    // The corners are passed in reverse, while the text has to run from the top left to the bottom
    // right.
    const std::u16string area = TPageSetupNamedRangeHelper::FormatPrintAreaExpr(sheet, Rng(u"B2:A1"));
    // Rows are passed first, but the text puts the columns first, then a comma, then the rows.
    const std::u16string titles =
        TPageSetupNamedRangeHelper::FormatPrintTitlesExpr(sheet, true, titleRows, true, titleCols);
    EXPECT_EQ(U8(area), c.Area);
    EXPECT_EQ(U8(titles), c.Titles);

    // Both texts read back onto a page setup of that sheet.
    TPageSetup p;
    // The sheet name goes in unquoted and has to match the quoted one in the text. The name a,b!c
    // shows that neither the split at commas nor the split at "!" may look inside quotes.
    TPageSetupNamedRangeHelper::ApplyPrintAreaExpr(&p, sheet, area);
    TPageSetupNamedRangeHelper::ApplyPrintTitlesExpr(&p, sheet, titles);
    EXPECT_EQ(p.PrintArea(), Rng(u"A1:B2"));
    EXPECT_TRUE(p.HasTitleRows());
    EXPECT_TRUE(p.HasTitleCols());
    EXPECT_EQ(p.TitleRows(), titleRows);
    EXPECT_EQ(p.TitleCols(), titleCols);
  }
  // A flag that is off leaves its range out along with the comma. With both off the text is empty,
  // even though the ranges passed are valid.
  EXPECT_EQ(TPageSetupNamedRangeHelper::FormatPrintTitlesExpr(u"S", false, titleRows, false, titleCols), u"");
  EXPECT_EQ(TPageSetupNamedRangeHelper::FormatPrintTitlesExpr(u"S", true, titleRows, false, titleCols), u"S!$1:$2");
  EXPECT_EQ(TPageSetupNamedRangeHelper::FormatPrintAreaExpr(u"Sheet1", Rng(u"D10:B2")), u"Sheet1!$B$2:$D$10");
}

TEST(PageSetupTest, TryParseSheetRange) {
  struct Case {
    const char* Expr;
    bool Ok;
    // Expected on failure too: once the part before "!" has been read, the sheet name is returned
    // even if the range after it is bad.
    const char* Sheet;
    TCellRange Range;
  };
  // Whole columns get rows 1 to MaxRows and whole rows get columns 1 to MaxColumns. Cell corners
  // are sorted, so $D$10:$B$2 becomes B2:D10, but the whole columns $C:$A stay reversed. Row
  // 1048577 and column XFE lie one past the sheet and fail, as do row 0 and a column paired with a
  // row.
  const Case cases[] = {
      {"'My Sheet'!$A:$C", true, "My Sheet", TCellRange::Create(1, 1, 3, MaxRows)},
      {"Sheet1!$1:$3", true, "Sheet1", TCellRange::Create(1, 1, MaxColumns, 3)},
      {"Sheet1!B2", true, "Sheet1", Rng(u"B2:B2")},
      {"  Sheet1!$D$10:$B$2 ", true, "Sheet1", Rng(u"B2:D10")},
      {"Sheet1!$C:$A", true, "Sheet1", TCellRange::Create(3, 1, 1, MaxRows)},  // as read
      {"'Bob''s'!A1", true, "Bob's", Rng(u"A1:A1")},
      {"'a,b!c'!$B$3", true, "a,b!c", Rng(u"B3:B3")},
      {"A1:B2", false, "", {}},
      {"", false, "", {}},
      {"Sheet1!", false, "Sheet1", {}},
      {"Sheet1!#REF!", false, "Sheet1", {}},
      {"Sheet1!$A:$3", false, "Sheet1", {}},
      {"Sheet1!$0:$3", false, "Sheet1", {}},
      {"Sheet1!$1:$1048577", false, "Sheet1", {}},
      {"Sheet1!$XFE:$XFE", false, "Sheet1", {}},
      {"Sheet1!A0", false, "Sheet1", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Expr);
    // Filled with junk so that a text without a sheet part has to clear the name rather than leave
    // it alone.
    std::u16string sheet = u"junk";
    TCellRange range = Rng(u"Z9");
    EXPECT_EQ(TPageSetupNamedRangeHelper::TryParseSheetRange(U16(c.Expr), sheet, range), c.Ok);
    EXPECT_EQ(U8(sheet), c.Sheet);
    // After a failure the contents of the range are left open, so callers should look at the
    // result first.
    if (c.Ok) {
      EXPECT_EQ(range, c.Range);
    }
  }
}

TEST(PageSetupTest, ApplyExpressionsFilterBySheetAndSkipBadParts) {
  TPageSetup p;
  // Accepted parts are merged into their bounding box: A1:B2 and D5:E6 give A1:E6. The part on the
  // other sheet is skipped, otherwise the box would reach out to Z9.
  TPageSetupNamedRangeHelper::ApplyPrintAreaExpr(&p, u"Sheet1", u"Sheet1!$A$1:$B$2,Sheet1!$D$5:$E$6,Other!$Z$9");
  EXPECT_EQ(p.PrintArea(), Rng(u"A1:E6"));
  // A bad part is skipped without spoiling the rest, and the outcome replaces the old area instead
  // of growing it.
  TPageSetupNamedRangeHelper::ApplyPrintAreaExpr(&p, u"SHEET1", u"sheet1!$C$3, Sheet1!#REF!");
  EXPECT_EQ(p.PrintArea(), Rng(u"C3:C3"));  // sheet names compare ignoring case
  TPageSetupNamedRangeHelper::ApplyPrintAreaExpr(&p, u"Sheet1", u"Other!$A$1,garbage");
  EXPECT_EQ(p.PrintArea(), Rng(u"C3:C3"));  // nothing accepted: unchanged
  TPageSetupNamedRangeHelper::ApplyPrintAreaExpr(&p, u"", u"Other!$A$1");
  EXPECT_EQ(p.PrintArea(), Rng(u"A1:A1"));  // no sheet given: any sheet
  // There is nothing to check afterwards; the call merely has to return when the page setup is
  // null.
  TPageSetupNamedRangeHelper::ApplyPrintAreaExpr(nullptr, u"Sheet1", u"Sheet1!A1");

  TPageSetup t;
  TPageSetupNamedRangeHelper::ApplyPrintTitlesExpr(&t, u"Sheet1", u"Sheet1!$A:$B,Sheet1!$1:$2");
  EXPECT_EQ(t.TitleCols(), TCellRange::Create(1, 1, 2, MaxRows));
  EXPECT_EQ(t.TitleRows(), TCellRange::Create(1, 1, MaxColumns, 2));
  TPageSetupNamedRangeHelper::ApplyPrintTitlesExpr(&t, u"Sheet1", u"Sheet1!$B$2:$C$3,Sheet1!$4:$5");
  EXPECT_EQ(t.TitleRows(), TCellRange::Create(1, 4, MaxColumns, 5));  // replaced
  EXPECT_EQ(t.TitleCols(), TCellRange::Create(1, 1, 2, MaxRows));     // kept; the cell range is ignored
}

TEST(PageSetupTest, StructuralEditsMovePrintAreaTitlesAndBreaks) {
  struct Case {
    const char* Name;
    bool Rows;
    int32_t Start, Delta;  // a shift when Count is 0
    // Final is where the first moved line stands once the move is done. Moving rows 2 and 3 to 6
    // puts them at 6 and 7 and pulls rows 4 to 7 up by two, so a break at 4 lands on 2 and one at
    // 6 lands on 4.
    int32_t Count, Final;
    const char16_t* Area;  // nullptr: no print area left
    std::optional<std::pair<int32_t, int32_t>> Titles;
    std::vector<int32_t> Breaks;
  };
  // Print area B3:F10, title rows 2..3 and title columns B..C, breaks at 4, 6 and 12 on both axes.
  const Case cases[] = {
      {"insert rows above", true, 1, 2, 0, 0, u"B5:F12", {{4, 5}}, {6, 8, 14}},
      {"insert rows inside", true, 4, 3, 0, 0, u"B3:F13", {{2, 3}}, {7, 9, 15}},
      {"delete rows at the top", true, 1, -3, 0, 0, u"B1:F7", std::nullopt, {3, 9}},
      {"delete title rows", true, 2, -2, 0, 0, u"B2:F8", std::nullopt, {2, 4, 10}},
      {"delete a break row", true, 6, -1, 0, 0, u"B3:F9", {{2, 3}}, {4, 11}},
      {"delete the whole area", true, 3, -8, 0, 0, nullptr, {{2, 2}}, {4}},
      {"delete the first row", true, 1, -1, 0, 0, u"B2:F9", {{1, 2}}, {3, 5, 11}},
      {"move rows down", true, 2, 2, 2, 6, u"B7:F10", {{6, 7}}, {2, 4, 12}},
      {"move rows up", true, 11, 2, 2, 1, u"B5:F12", {{4, 5}}, {2, 6, 8}},
      {"insert columns", false, 3, 2, 0, 0, u"B3:H10", {{2, 5}}, {6, 8, 14}},
      {"delete columns", false, 1, -2, 0, 0, u"A3:D10", {{1, 1}}, {2, 4, 10}},
      {"move columns", false, 1, 1, 1, 12, u"A3:E10", {{1, 2}}, {3, 5, 11}},
  };
  // Deleting rows 1 to 3 shows the break rule: 4 would land on 1 and is dropped, while 6 and 12
  // become 3 and 9.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TPageSetup p;
    p.SetPrintArea(Rng(u"B3:F10"));
    // Both axes get the same title span and breaks, so one table format can drive either axis
    // while the other serves as a control.
    p.SetTitleRows(2, 3);
    p.SetTitleCols(2, 3);
    for (int32_t b : {4, 6, 12}) {
      p.AddRowBreak(b);
      p.AddColBreak(b);
    }
    if (c.Count == 0) c.Rows ? p.ShiftRows(c.Start, c.Delta) : p.ShiftColumns(c.Start, c.Delta);
    else c.Rows ? p.MoveRows(c.Start, c.Count, c.Final) : p.MoveColumns(c.Start, c.Count, c.Final);

    EXPECT_EQ(p.HasPrintArea(), c.Area != nullptr);
    if (c.Area) {
      EXPECT_EQ(p.PrintArea(), Rng(c.Area));
    }
    const bool titlesKept = c.Rows ? p.HasTitleRows() : p.HasTitleCols();
    EXPECT_EQ(titlesKept, c.Titles.has_value());
    if (c.Titles) {
      const TCellRange t = c.Rows ? p.TitleRows() : p.TitleCols();
      EXPECT_EQ(c.Rows ? t.StartRow : t.StartCol, c.Titles->first);
      EXPECT_EQ(c.Rows ? t.EndRow : t.EndCol, c.Titles->second);
    }
    // Whole rows stay whole across column edits and whole columns across row edits.
    EXPECT_EQ(c.Rows ? p.TitleCols() : p.TitleRows(),
              c.Rows ? TCellRange::Create(2, 1, 3, MaxRows) : TCellRange::Create(1, 2, MaxColumns, 3));
    EXPECT_EQ(c.Rows ? p.RowBreaks() : p.ColBreaks(), c.Breaks);
    // An edit on one axis must leave the breaks of the other exactly as they were set.
    EXPECT_EQ(c.Rows ? p.ColBreaks() : p.RowBreaks(), (std::vector<int32_t>{4, 6, 12}));
  }
}

TEST(PageSetupTest, PrintRangesStayOnTheSheet) {
  TPageSetup p;
  TPageSetupNamedRangeHelper::ApplyPrintAreaExpr(&p, u"S", u"S!$B:$C");  // whole columns
  // A range as high as the sheet has to keep its full height. Moving its ends like those of an
  // ordinary range would start it at row 6 after this insert, or end it early after the delete.
  p.ShiftRows(1, 5);
  p.ShiftRows(3, -2);
  p.MoveRows(1, 3, 10);
  EXPECT_EQ(p.PrintArea(), TCellRange::Create(2, 1, 3, MaxRows));
  // Column edits still apply to whole columns, so B:C becomes C:D.
  p.ShiftColumns(1, 1);
  EXPECT_EQ(p.PrintArea(), TCellRange::Create(3, 1, 4, MaxRows));

  // Two rows inserted above take the start to MaxRows - 1 and would take the end to MaxRows + 1,
  // which is cut back to the last row.
  p.SetPrintArea(TCellRange::Create(1, MaxRows - 3, 2, MaxRows - 1));
  p.ShiftRows(1, 2);
  EXPECT_EQ(p.PrintArea(), TCellRange::Create(1, MaxRows - 1, 2, MaxRows));  // clipped at the last row
  p.ShiftRows(1, 5);
  EXPECT_FALSE(p.HasPrintArea());  // pushed off the sheet

  // A title row and a break on the very last row have nowhere to go when a row is inserted above,
  // so both disappear.
  p.SetTitleRows(MaxRows, MaxRows);
  p.AddRowBreak(MaxRows);
  p.ShiftRows(2, 1);
  EXPECT_FALSE(p.HasTitleRows());
  EXPECT_TRUE(p.RowBreaks().empty());
}

// ---- One script of inserts, deletes and moves applied to a page setup and a drawing list at
// once, checked after every step against a brute-force model of the sheet's rows and columns. ----

namespace {

// The order matters, because Describe uses these values as indexes into its list of words.
enum TEditKind { ekInsert, ekDelete, ekMove };

// Indexes are 1-based, and Final is counted in the finished line, the same convention the move
// calls use.
struct TEdit {
  TEditKind Kind;
  bool Rows;
  int32_t Start, Count, Final;  // Final only for moves
};

constexpr int32_t ModelSize = 80;  // indexes the script touches stay well inside

// The line of rows (or columns) as identities; an edit rearranges them and tells where each old
// position went (0 for a deleted one).
std::vector<int32_t> ApplyToLine(std::vector<int32_t>& ALine, const TEdit& AEdit, int32_t& ANextId) {
  // The old order is kept so that each former position can be found again by its identity after
  // the edit.
  std::vector<int32_t> old = ALine;
  const auto at = ALine.begin() + (AEdit.Start - 1);
  if (AEdit.Kind == ekInsert) {
    std::vector<int32_t> fresh(static_cast<std::size_t>(AEdit.Count));
    // The ids come from a counter that starts at 1000, above the initial identities 1 to 80, so a
    // new line is not mistaken for an old one.
    for (int32_t& id : fresh) id = ANextId++;
    ALine.insert(at, fresh.begin(), fresh.end());
  } else if (AEdit.Kind == ekDelete) {
    ALine.erase(at, at + AEdit.Count);
  } else {
    // The block is copied before the erase destroys it. The erase also invalidates the iterator,
    // so the insert position is counted afresh from the start of the shortened line.
    std::vector<int32_t> block(at, at + AEdit.Count);
    ALine.erase(at, at + AEdit.Count);
    ALine.insert(ALine.begin() + (AEdit.Final - 1), block.begin(), block.end());
  }
  while (static_cast<int32_t>(ALine.size()) < ModelSize) ALine.push_back(ANextId++);
  std::map<int32_t, int32_t> where;
  for (std::size_t i = 0; i < ALine.size(); ++i) where[ALine[i]] = static_cast<int32_t>(i + 1);
  // Slot 0 is padding that makes the map 1-based. Deleting 2 lines at 2 gives map[1] = 1, map[2] =
  // map[3] = 0 and map[4] = 2.
  std::vector<int32_t> map(old.size() + 1, 0);
  for (std::size_t i = 0; i < old.size(); ++i) map[i + 1] = where.count(old[i]) ? where[old[i]] : 0;
  return map;
}

// The rules, written from the sheet model rather than from the index arithmetic.
struct TRules {
  std::vector<int32_t> Map;
  bool IsMove;

  std::optional<int32_t> Index(int32_t I) const {
    return Map[static_cast<std::size_t>(I)] ? std::optional<int32_t>(Map[static_cast<std::size_t>(I)]) : std::nullopt;
  }
  // Shift: the surviving rows of the span, with whatever was inserted between them. Move: the
  // two ends wherever they went.
  std::optional<std::pair<int32_t, int32_t>> Span(int32_t ALo, int32_t AHi) const {
    // A move deletes nothing, so both ends still exist, but they may swap. With the span 2 to 4
    // and row 2 moved to 6, the ends land on 6 and 3 and the result is 3 to 6.
    if (IsMove) {
      const int32_t a = Map[static_cast<std::size_t>(ALo)], b = Map[static_cast<std::size_t>(AHi)];
      return std::make_pair(std::min(a, b), std::max(a, b));
    }
    // Zero can stand for "none found yet" because positions start at 1. For the span 2 to 5 with 3
    // and 4 deleted, the survivors land on 2 and 3.
    int32_t lo = 0, hi = 0;
    for (int32_t i = ALo; i <= AHi; ++i) {
      const int32_t m = Map[static_cast<std::size_t>(i)];
      if (m == 0) continue;
      lo = lo ? std::min(lo, m) : m;
      hi = std::max(hi, m);
    }
    return lo ? std::optional(std::make_pair(lo, hi)) : std::nullopt;
  }
};

// The model's copy of a drawing, kept in the order of the real list so that the two can be
// compared index by index.
struct TExpectedDrawing {
  std::u16string Name;
  TDrawingAnchor Anchor;
};

// Edits of a span on one axis of a range; false when the span is gone.
bool FollowSpan(TCellRange& R, bool ARows, const TRules& ARules) {
  // These are references into the range, so the assignments below change the caller's copy on the
  // edited axis and leave the other axis alone.
  int32_t& lo = ARows ? R.StartRow : R.StartCol;
  int32_t& hi = ARows ? R.EndRow : R.EndCol;
  const auto span = ARules.Span(lo, hi);
  if (!span) return false;
  lo = span->first;
  hi = span->second;
  return true;
}

// Returns false when the drawing has to go. An absolute anchor ignores edits, a one-cell anchor
// lives and dies with its from cell, and a two-cell anchor follows the span rule, so it survives
// while one line of its span does. Offsets and sizes are not touched.
bool FollowAnchor(TDrawingAnchor& A, bool ARows, const TRules& ARules) {
  if (A.Kind == dakAbsolute) return true;
  int32_t& from = ARows ? A.FromRow : A.FromCol;
  int32_t& to = ARows ? A.ToRow : A.ToCol;
  if (A.Kind == dakOneCell) {
    const auto i = ARules.Index(from);
    if (i) from = *i;
    return i.has_value();
  }
  const auto span = ARules.Span(from, to);
  if (!span) return false;
  from = span->first;
  to = span->second;
  return true;
}

// A break goes when its line is deleted or lands on 1. Sorting is needed because a move can
// reorder lines; duplicates cannot arise, since two lines never share a new position.
std::vector<int32_t> FollowBreaks(const std::vector<int32_t>& ABreaks, const TRules& ARules) {
  std::vector<int32_t> result;
  for (int32_t b : ABreaks)
    if (auto i = ARules.Index(b); i && *i >= 2) result.push_back(*i);
  std::sort(result.begin(), result.end());
  return result;
}

std::string Describe(const TEdit& E) {
  const char* kinds[] = {"insert", "delete", "move"};
  return std::string(kinds[E.Kind]) + (E.Rows ? " rows " : " columns ") + std::to_string(E.Start) + " count " +
         std::to_string(E.Count) + (E.Kind == ekMove ? " to " + std::to_string(E.Final) : "");
}

}  // namespace

TEST(PageSetupDrawingsMatrixTest, ScriptedInsertDeleteMoveFollowTheirRules) {
  // Rows and columns alternate and the effects pile up, so a wrong result at one step also shows
  // in later ones.
  const TEdit script[] = {
      {ekInsert, true, 3, 2, 0},  {ekDelete, false, 2, 2, 0}, {ekMove, true, 10, 3, 2},   {ekDelete, true, 1, 1, 0},
      {ekInsert, false, 5, 3, 0}, {ekMove, false, 1, 2, 6},   {ekMove, true, 4, 2, 20},   {ekDelete, true, 8, 6, 0},
      {ekInsert, true, 1, 1, 0},  {ekDelete, false, 4, 1, 0}, {ekMove, false, 8, 4, 2},   {ekInsert, true, 12, 5, 0},
      {ekDelete, true, 14, 3, 0}, {ekMove, true, 1, 1, 30},   {ekDelete, false, 1, 3, 0}, {ekDelete, true, 2, 40, 0},
  };

  TPageSetup page;
  page.SetPrintArea(Rng(u"C4:H20"));
  page.SetTitleRows(2, 3);
  page.SetTitleCols(2, 3);
  for (int32_t b : {5, 10, 14, 25}) page.AddRowBreak(b);
  for (int32_t b : {3, 6, 9}) page.AddColBreak(b);

  TSheetDrawingList drawings;
  std::vector<TExpectedDrawing> expected;
  auto add = [&](std::u16string_view AName, TDrawingAnchorKind AKind, int32_t AFromCol, int32_t AFromRow,
                 int32_t AToCol, int32_t AToRow) {
    auto d = std::make_unique<TSheetDrawing>();
    d->Name = std::u16string(AName);
    // The offsets and sizes are all different, so a value that an edit changed or swapped would
    // show when the anchors are compared.
    d->Anchor = {AKind, AFromCol, AFromRow, 1000, 2000, AToCol, AToRow, 3000, 4000, 50000, 60000, 70000, 80000};
    // This copy has to be taken before the drawing is handed over to the list below, which leaves
    // d empty.
    expected.push_back({d->Name, d->Anchor});
    drawings.Add(std::move(d));
  };
  add(u"chart", dakTwoCell, 2, 5, 4, 9);
  add(u"thin", dakTwoCell, 6, 12, 6, 13);
  add(u"logo", dakOneCell, 3, 11, 0, 0);
  add(u"floating", dakAbsolute, 1, 1, 2, 2);
  add(u"tall", dakTwoCell, 9, 2, 12, 30);

  TCellRange area = page.PrintArea();
  std::optional<TCellRange> titleRows = page.TitleRows(), titleCols = page.TitleCols();
  std::vector<int32_t> rowBreaks = page.RowBreaks(), colBreaks = page.ColBreaks();
  bool hasArea = true;

  std::vector<int32_t> rowLine(ModelSize), colLine(ModelSize);
  std::iota(rowLine.begin(), rowLine.end(), 1);
  std::iota(colLine.begin(), colLine.end(), 1);
  int32_t nextId = 1000;

  for (const TEdit& e : script) {
    SCOPED_TRACE(Describe(e));
    // ApplyToLine both rearranges the line and returns the map, so it has to run exactly once per
    // step, before the expectations are updated.
    const TRules rules{ApplyToLine(e.Rows ? rowLine : colLine, e, nextId), e.Kind == ekMove};
    const int32_t delta = e.Kind == ekInsert ? e.Count : -e.Count;
    if (e.Kind == ekMove) {
      e.Rows ? page.MoveRows(e.Start, e.Count, e.Final) : page.MoveColumns(e.Start, e.Count, e.Final);
      e.Rows ? drawings.MoveRows(e.Start, e.Count, e.Final) : drawings.MoveColumns(e.Start, e.Count, e.Final);
    } else {
      e.Rows ? page.ShiftRows(e.Start, delta) : page.ShiftColumns(e.Start, delta);
      e.Rows ? drawings.ShiftRows(e.Start, delta) : drawings.ShiftColumns(e.Start, delta);
    }

    // Range rule: print area and the title span of the edited axis.
    if (hasArea) hasArea = FollowSpan(area, e.Rows, rules);
    // Once reset, the span stays gone for the rest of the script, because later steps test the
    // optional before following it.
    std::optional<TCellRange>& titles = e.Rows ? titleRows : titleCols;
    if (titles && !FollowSpan(*titles, e.Rows, rules)) titles.reset();
    // Index rule: the breaks of the edited axis.
    std::vector<int32_t>& breaks = e.Rows ? rowBreaks : colBreaks;
    breaks = FollowBreaks(breaks, rules);
    // Anchor rule: corner cells, with drawings whose anchoring cells went removed.
    std::erase_if(expected, [&](TExpectedDrawing& X) { return !FollowAnchor(X.Anchor, e.Rows, rules); });

    ASSERT_EQ(page.HasPrintArea(), hasArea);
    if (hasArea) {
      EXPECT_EQ(page.PrintArea(), area);
    }
    ASSERT_EQ(page.HasTitleRows(), titleRows.has_value());
    if (titleRows) {
      EXPECT_EQ(page.TitleRows(), *titleRows);
    }
    ASSERT_EQ(page.HasTitleCols(), titleCols.has_value());
    if (titleCols) {
      EXPECT_EQ(page.TitleCols(), *titleCols);
    }
    EXPECT_EQ(page.RowBreaks(), rowBreaks);
    EXPECT_EQ(page.ColBreaks(), colBreaks);
    // The counts have to agree before the loop, since its index is used on both lists.
    ASSERT_EQ(drawings.Count(), static_cast<int32_t>(expected.size()));
    for (int32_t i = 0; i < drawings.Count(); ++i) {
      EXPECT_EQ(drawings.GetItem(i)->Name, expected[static_cast<std::size_t>(i)].Name);
      EXPECT_EQ(drawings.GetItem(i)->Anchor, expected[static_cast<std::size_t>(i)].Anchor) << U8(expected[i].Name);
    }
  }
  // The script is meant to reach the removals too.
  EXPECT_FALSE(page.HasTitleRows());
  EXPECT_LT(drawings.Count(), 5);
}

}  // namespace PageSetupTestFile
