// The sheet authoring façade: colours, values, cell and range records, the undoable routines,
// the authoring sheet and the workbook entry points.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <sstream>

#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Native.hpp"
#include "Quadrivon.SheetAPI.hpp"
#include "Quadrivon.Structure.hpp"
#include "Quadrivon.UndoManager.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace SheetApiTestFile {

using namespace Quadrivon;
using namespace Quadrivon::SheetAPI;

namespace {

// Test bed shared by the tests below: a workbook and one of its sheets. Book is declared before
// Sheet, so it already exists when Sheet's initializer calls into it. Sheet is a plain pointer
// obtained from Book and must not be used after the TBook is gone.
struct TBook {
  TWorkbook Book;
  TWorksheet* Sheet;
  // Takes the first sheet if the new workbook has one, else adds it. Later tests write references
  // such as Sheet1!A1:A3 and look up sheet1, so the sheet must carry that name either way.
  TBook() : Sheet(Book.GetSheet(0) ? Book.GetSheet(0) : Book.AddSheet(u"Sheet1")) {}
  TAuthoringSheet Authoring() { return TAuthoringSheet::Create(&Book, Sheet); }
  // Saves the whole workbook in the native format to a string, so two states can be compared with
  // one string comparison. A change that SaveToStream does not write stays unnoticed by such a
  // comparison.
  std::string Dump() const {
    std::ostringstream out;
    TQdvIO::SaveToStream(Book, out);
    return out.str();
  }
};

// The number of steps on the undo stack; the stacks are left as they were.
int32_t UndoDepth(TUndoManager& AUndo) {
  // Counts by undoing until nothing is left and then redoing the same number of steps, so the
  // workbook content is really rolled back and forward during the call.
  int32_t n = 0;
  while (AUndo.CanUndo()) {
    AUndo.Undo();
    ++n;
  }
  // Redoes exactly n steps instead of looping until the redo stack is empty: steps that were
  // already undone before the call have to stay undone.
  for (int32_t i = 0; i < n; ++i) AUndo.Redo();
  return n;
}

// Runs the action and returns the text of the ESheetAPIError it raises. An action that raises
// nothing gives a marker text, so a missing error shows up as a mismatch. Exceptions not caught by
// that handler pass through to the test framework.
std::string MessageOf(const std::function<void()>& AAction) {
  try {
    AAction();
  } catch (const ESheetAPIError& E) {
    return E.what();
  }
  return "(no error)";
}

}  // namespace

TEST(SheetApiColors, ConversionsBothWays) {
  // The low 24 bits keep their digits and the top byte becomes FF: 0x7F123456 gives 0xFF123456.
  // clDefault is a case of its own and gives opaque black.
  struct TCase {
    TColor In;
    uint32_t Argb;
  } cases[] = {{0x0000FF, 0xFF0000FFu}, {0xFF0000, 0xFFFF0000u}, {clDefault, 0xFF000000u}, {0x7F123456, 0xFF123456u}};
  for (const TCase& c : cases) {
    const TColorRef ref = SheetColorToRef(c.In);
    EXPECT_EQ(ref.ARGB, c.Argb) << std::hex << c.In;
    // An index of -1 marks a colour given by its ARGB value, not by a theme slot.
    EXPECT_EQ(ref.ThemeIndex, -1);
  }
  // A theme reference is not resolved to a colour here; the conversion gives 0 for it.
  EXPECT_EQ(SheetRefToColor(TColorRef::FromTheme(3, 0.5)), 0);
  EXPECT_EQ(SheetRefToColor(TColorRef::FromARGB(0xFF123456u)), 0x123456);
  // The top byte is dropped on the way out, so 0xFF0000FF leaves 0x0000FF, and clDefault ends as
  // 0.
  EXPECT_EQ(SheetColorToBGR(static_cast<TColor>(0xFF0000FFu)), 0x0000FFu);
  EXPECT_EQ(SheetColorToBGR(clDefault), 0u);
}

TEST(SheetApiColors, RichRunAndRichFont) {
  // An empty font name and a size of 0 ask for the defaults, which a run fills in as Calibri 11.
  const TRichTextRun run = RichRun(u"x", RichFlags({rfBold, rfUnderline}), clDefault, u"", 0);
  EXPECT_EQ(run.Font.Name, u"Calibri");
  EXPECT_EQ(run.Font.Size, 11.0f);
  EXPECT_TRUE(run.Font.Bold);
  EXPECT_FALSE(run.Font.Italic);
  EXPECT_EQ(run.Font.Underline, usSingle);
  EXPECT_EQ(run.Font.Color.ARGB, 0xFF000000u);
  // Unlike RichRun, RichFont hands an empty name and a size of 0 through unchanged; just the
  // default colour is replaced by opaque black.
  const TCellFontInfo font = RichFont(u"", 0, false, true, clDefault);
  EXPECT_EQ(font.Name, u"");
  EXPECT_EQ(font.Size, 0.0f);
  EXPECT_TRUE(font.Italic);
  EXPECT_EQ(font.Color.ARGB, 0xFF000000u);
}

TEST(SheetApiValues, VariantAndCellConversions) {
  // A leading equals sign does not turn a value into a formula: it stays text. Formulas are
  // written through the Formula members instead.
  EXPECT_EQ(VariantToCellValue(TSheetVariant(u"=A1")).Kind, cvkText);
  EXPECT_EQ(VariantToCellValue(TSheetVariant(3)).Number, 3.0);
  EXPECT_EQ(VariantToCellValue(TSheetVariant()).Kind, cvkEmpty);
  EXPECT_EQ(VariantToCellValue(TSheetVariant(true)).Kind, cvkBoolean);
  // NaN and the infinities never reach a cell as numbers.
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    const TCellValue v = VariantToCellValue(TSheetVariant(bad));
    EXPECT_EQ(v.Kind, cvkError);
    EXPECT_EQ(v.ErrorCode, ceNum);
  }
  TCell formula;
  formula.Value = TCellValue::FromFormula(u"=NA()");
  // Without a cached result a formula cell reads as its formula text. Once a result is cached,
  // that result is returned instead, an error as its display text.
  EXPECT_EQ(CellToVariant(formula), TSheetVariant(u"=NA()"));
  formula.SetCachedResult(TCellValue::FromError(ceNA));
  EXPECT_EQ(CellToVariant(formula), TSheetVariant(u"#N/A"));
  EXPECT_TRUE(CellToVariant(TCell::CreateEmpty()).IsNull());
}

TEST(SheetApiCell, BadAddressesRaiseAndWriteNothing) {
  TBook b;
  // Each text breaks one rule: row 0, column XFE (16385, one past the last column XFD), row
  // 1048577 (one past the last row), no text, a range where one cell is wanted, and digits before
  // the letters.
  for (const char16_t* text : {u"A0", u"XFE1", u"A1048577", u"", u"B2:C3", u"1A"}) {
    EXPECT_EQ(MessageOf([&] { TSheetCellRef::Create(b.Sheet, text); }), "Invalid cell address: " + Utf16ToUtf8(text));
  }
  // A range needs both corners complete and valid. A1: lacks its second corner, and A1:B has a
  // column without a row there.
  for (const char16_t* text : {u"A0", u"XFE1", u"A1048577", u"", u"A1:", u"A1:B", u"A0:B2"}) {
    EXPECT_EQ(MessageOf([&] { TSheetRangeRef::Create(b.Sheet, text); }), "Invalid range: " + Utf16ToUtf8(text));
  }
  // Neither the failed calls nor the parsing itself may leave a cell behind in the sheet.
  EXPECT_EQ(b.Sheet->CellCount(), 0);
  // Dollar signs and letter case do not matter. The address holds the column first, so c7 becomes
  // 3, 7.
  EXPECT_EQ(TSheetCellRef::Create(b.Sheet, u"$c$7").Address(), (TCellAddress{3, 7}));
  // Corners given in reverse are put in order: C3:A1 becomes left 1, top 1, right 3, bottom 3.
  EXPECT_EQ(TSheetRangeRef::Create(b.Sheet, u"C3:A1").Range(), (TCellRange{1, 1, 3, 3}));
  EXPECT_EQ(TSheetRangeRef::Create(b.Sheet, u"B2").Range(), (TCellRange{2, 2, 2, 2}));
}

TEST(SheetApiCell, ValuesFormulasAndRuns) {
  TBook b;
  TSheetCellRef C = TSheetCellRef::Create(b.Sheet, u"A1");
  // Assigning to a property of the reference writes to the sheet at once, which is why the next
  // line can read the cell from the sheet itself.
  C.Value = u"=1+1";
  EXPECT_EQ(b.Sheet->GetCell({1, 1}).Value.Kind, cvkText);
  // Formula adds the equals sign when it is missing, and trims blanks around the text, as the
  // second write shows.
  C.Formula = u"A1+1";
  EXPECT_EQ(C.GetFormula(), u"=A1+1");
  C.Formula = u"  =B2  ";
  EXPECT_EQ(C.GetFormula(), u"=B2");
  C.Value = 3;
  EXPECT_EQ(C.GetAsNumber(), 3.0);
  C.Value = "caf\xC3\xA9";  // narrow literals are UTF-8
  EXPECT_EQ(C.GetPlainText(), u"caf\u00E9");

  // Every value write drops the runs; AddRun replaces plain text by its run.
  const std::function<void()> writes[] = {[&] { C.Text = u"t"; }, [&] { C.Value = 1.5; }, [&] { C.Formula = u"=1"; },
                                          [&] { C.AsNumber = 2.0; }, [&] { C.AsBoolean = true; }};
  for (const auto& write : writes) {
    // The runs are set anew in each round because the write before removed them. The ASSERT
    // matters: without runs in place, the check after write() would pass without proving anything.
    C.AddRun(u"bold", RichFlags({rfBold}));
    ASSERT_TRUE(C.GetHasRichText());
    write();
    EXPECT_FALSE(C.GetHasRichText());
  }
  C.Text = u"Hello";
  C.AddRun(u"World", RichFlags({rfItalic}));
  EXPECT_EQ(C.GetPlainText(), u"World");
  // Dropping the runs keeps the characters; the cell goes on as plain text.
  C.ClearRichText();
  EXPECT_EQ(C.GetPlainText(), u"World");

  TCell cached;
  cached.Value = TCellValue::FromFormula(u"=TRUE()");
  cached.SetCachedResult(TCellValue::FromBoolean(true));
  b.Sheet->SetCell({2, 1}, cached);
  // B1 is a formula whose cached result is TRUE, yet GetAsBoolean gives false. GetAsNumber does
  // use the cached result, as the 5 below shows.
  EXPECT_FALSE(TSheetCellRef::Create(b.Sheet, u"B1").GetAsBoolean());
  cached.SetCachedResult(TCellValue::FromNumber(5));
  b.Sheet->SetCell({2, 1}, cached);
  EXPECT_EQ(TSheetCellRef::Create(b.Sheet, u"B1").GetAsNumber(), 5.0);
}

TEST(SheetApiCell, FirstFormatWriteSeedsFromTheCellsStyle) {
  TBook b;
  TCellFormat dateFormat;
  dateFormat.NumberFormat = u"yyyy-mm-dd";
  dateFormat.Fill = TCellFillInfo::Solid(TColorRef::FromARGB(0xFFFF0000u));
  const int32_t style = Styles(&b.Book).Add(dateFormat);
  TCell cell;
  cell.Value = TCellValue::FromNumber(45000);
  cell.StyleIndex = style;
  b.Sheet->SetCell({1, 1}, cell);
  // Counted after the style was added, so any growth found later comes from the format write
  // alone.
  const int32_t stylesBefore = static_cast<int32_t>(b.Book.StyleSheet().CellXfs().size());

  // A reference made through the authoring sheet knows the workbook, so it can look up the format
  // behind the cell's StyleIndex. The date format is readable here although the cell has no
  // override yet.
  TSheetCellRef C = b.Authoring().Cell(u"A1");
  EXPECT_EQ(C.GetNumberFormat(), u"yyyy-mm-dd");
  // The first format write copies the style's whole format into the cell's override and then
  // changes the one property. Starting from a default format instead would lose the date format
  // and the red fill, and 45000 would show as a plain number.
  C.FontBold = true;
  const TCell after = b.Sheet->GetCell({1, 1});
  ASSERT_TRUE(after.HasFormatOverride);
  EXPECT_EQ(after.FormatOverride.NumberFormat, u"yyyy-mm-dd");  // still a date
  EXPECT_TRUE(after.FormatOverride.Font.Bold);
  EXPECT_EQ(C.GetFillColor(), 0xFF0000);
  EXPECT_EQ(after.StyleIndex, style);
  EXPECT_EQ(static_cast<int32_t>(b.Book.StyleSheet().CellXfs().size()), stylesBefore);  // the style sheet is left alone

  // Reached through the worksheet alone, no style sheet is known: the default format seeds.
  b.Sheet->SetCell({1, 2}, cell);
  Cell(b.Sheet, u"A2").FontBold = true;
  EXPECT_EQ(b.Sheet->GetCell({1, 2}).FormatOverride.NumberFormat, u"General");
}

TEST(SheetApiCell, FormatSettersAndReaders) {
  TBook b;
  TSheetCellRef C = b.Authoring().Cell(u"B2");
  // Reading a format from a cell that was never written gives the defaults and needs no override.
  EXPECT_EQ(C.GetFillColor(), clDefault);
  EXPECT_EQ(C.GetFontName(), u"Calibri");
  C.FillColor = 0x0000FF;
  EXPECT_EQ(b.Sheet->GetCell({2, 2}).FormatOverride.Fill.ForegroundColor.ARGB, 0xFF0000FFu);
  C.FillColor = clDefault;  // clears the fill rather than painting it black
  EXPECT_EQ(b.Sheet->GetCell({2, 2}).FormatOverride.Fill.PatternType, 0);
  EXPECT_EQ(C.GetFillColor(), clDefault);
  C.FontName = "Arial";
  C.FontSize = 14;
  C.FontItalic = true;
  C.FontUnderline = true;
  C.FontColor = 0x00FF00;
  C.HorizontalAlignment = haCenter;
  C.VerticalAlignment = vaTop;
  C.WrapText = true;
  C.NumberFormat = "0.00";
  // As a line colour, clDefault means opaque black. As a fill colour above it meant no fill.
  C.SetBorder(bsTop, blsThin, clDefault);
  const TCellFormat f = b.Sheet->GetCell({2, 2}).FormatOverride;
  EXPECT_EQ(f.Font.Name, u"Arial");
  EXPECT_EQ(f.Font.Size, 14.0f);
  EXPECT_TRUE(f.Font.Italic);
  EXPECT_EQ(f.Font.Underline, usSingle);
  EXPECT_EQ(f.Font.Color.ARGB, 0xFF00FF00u);
  EXPECT_EQ(f.Alignment.Horizontal, haCenter);
  EXPECT_EQ(f.Alignment.Vertical, vaTop);
  EXPECT_TRUE(f.Alignment.WrapText);
  EXPECT_EQ(f.NumberFormat, u"0.00");
  EXPECT_EQ(f.Border.Top, (TBorderSide{blsThin, TColorRef::FromARGB(0xFF000000u)}));
  EXPECT_EQ(f.Border.Left.Style, blsNone);
  // The cast reads the property through its conversion to TColor, which gives back the same digits
  // that were written.
  EXPECT_EQ(static_cast<TColor>(C.FontColor), 0x00FF00);
  C.FontColorTheme(4, -0.25);
  EXPECT_EQ(b.Sheet->GetCell({2, 2}).FormatOverride.Font.Color, TColorRef::FromTheme(4, -0.25));

  C.Value = 7;
  // The three clearing calls differ: ClearFormats drops the override and keeps the value,
  // ClearContents leaves the override in place, and Clear removes the cell from the sheet
  // altogether.
  C.ClearFormats();
  EXPECT_FALSE(b.Sheet->GetCell({2, 2}).HasFormatOverride);
  EXPECT_EQ(C.GetAsNumber(), 7.0);
  C.FontBold = true;
  C.ClearContents();
  EXPECT_TRUE(b.Sheet->GetCell({2, 2}).HasFormatOverride);
  C.Clear();
  EXPECT_FALSE(b.Sheet->HasCell({2, 2}));
}

TEST(SheetApiCell, HtmlRoundTrip) {
  TBook b;
  TSheetCellRef C = TSheetCellRef::Create(b.Sheet, u"A1");
  // Rich tells whether the markup must leave formatted runs. A span that changes nothing about the
  // font collapses to plain text. A null Plain marks input whose result is not compared.
  struct TCase {
    const char16_t* Html;
    const char16_t* Plain;
    bool Rich;
  } cases[] = {
      {u"plain &amp; simple", u"plain & simple", false}, {u"<b>bold</b> and not", u"bold and not", true},
      {u"<span>same font</span>", u"same font", false},  {u"", u"", false},
      {u"<i><b></i>broken <<<", nullptr, false},  // garbage: a defined result, whatever it is
  };
  for (const TCase& c : cases) {
    C.SetHtml(c.Html);
    // For the malformed markup it is enough that SetHtml returns; what it makes of the text is
    // left open.
    if (!c.Plain) continue;
    EXPECT_EQ(C.GetPlainText(), c.Plain) << Utf16ToUtf8(c.Html);
    EXPECT_EQ(C.GetHasRichText(), c.Rich) << Utf16ToUtf8(c.Html);
    if (c.Rich) {
      // Written back and read again, the runs are the same.
      const TRichTextRuns runs = b.Sheet->GetCell({1, 1}).RichText;
      C.SetHtml(C.GetHtml());
      EXPECT_EQ(b.Sheet->GetCell({1, 1}).RichText, runs);
    }
  }
  // Markup characters and quotes are escaped and a line break becomes a br tag, so text that looks
  // like a tag comes back as text.
  C.Text = u"a<b>\n\"q\"";
  EXPECT_EQ(C.GetHtml(), u"a&lt;b&gt;<br>&quot;q&quot;");
}

TEST(SheetApiRange, ValueAndFormulaBlocks) {
  TBook b;
  TSheetRangeRef R = TSheetRangeRef::Create(b.Sheet, u"A1:B2");
  b.Sheet->SetCellValue({2, 1}, TCellValue::FromText(u"keep"));
  // Row one has a single value, so B1 keeps its text. The 99 lies beyond column B and the third
  // row below row 2, so both are ignored and the sheet ends up with exactly four cells.
  R.SetValues({{1}, {2, 3, 99}, {4, 5, 6}});  // ragged, and larger than the range
  EXPECT_EQ(b.Sheet->GetStoredValue(1, 1).Number, 1.0);
  EXPECT_EQ(b.Sheet->GetStoredValue(2, 1).Text, u"keep");
  EXPECT_EQ(b.Sheet->GetStoredValue(1, 2).Number, 2.0);
  EXPECT_EQ(b.Sheet->GetStoredValue(2, 2).Number, 3.0);
  EXPECT_EQ(b.Sheet->CellCount(), 4);
  R.SetFormulas({{u"A1*2", u""}, {u"=SUM(A1:A2)"}});
  EXPECT_EQ(b.Sheet->GetStoredValue(1, 1).Formula, u"=A1*2");
  EXPECT_EQ(b.Sheet->GetStoredValue(2, 1).Kind, cvkFormula);  // a blank formula text stays a formula value
  EXPECT_EQ(b.Sheet->GetStoredValue(1, 2).Formula, u"=SUM(A1:A2)");
  EXPECT_EQ(R.GetFormula(), u"=A1*2");  // reads the top-left cell
  // Assigning one value to a range reaches past the top-left cell, down to B2, although reading
  // the range looks at the top-left cell alone.
  R.Value = "x";
  EXPECT_EQ(b.Sheet->GetStoredValue(2, 2).Text, u"x");
  ApplyNumberFormat(b.Sheet, u"B2:C3", u"0%");
  EXPECT_EQ(TSheetCellRef::Create(b.Sheet, u"C3").GetNumberFormat(), u"0%");
  // The number format routine above accepts a range, but this one takes a single cell address and
  // refuses range text.
  EXPECT_EQ(MessageOf([&] { ApplyCellAlignment(b.Sheet, u"B2:C3", haLeft, vaTop); }), "Invalid cell address: B2:C3");
}

TEST(SheetApiRange, BordersAroundAndInside) {
  // Around sets the outer sides of the edge cells. Inside stores each inner line once, as the
  // right or bottom side of the cell before it: A1 gets R and B, while C3 gets none. A single cell
  // has no inner lines, so B2 stays bare.
  struct TCase {
    const char16_t* Range;
    bool Inside;
    // For each cell of A1:C3 (row by row): which sides are set, as "LTRB" letters.
    const char* Expected[9];
  } cases[] = {
      {u"A1:C3", false, {"LT", "T", "TR", "L", "", "R", "LB", "B", "RB"}},
      {u"A1:C3", true, {"RB", "RB", "B", "RB", "RB", "B", "R", "R", ""}},
      {u"B2", false, {"", "", "", "", "LTRB", "", "", "", ""}},
      {u"B2", true, {"", "", "", "", "", "", "", "", ""}},
      {u"B1:B3", false, {"", "LTR", "", "", "LR", "", "", "LRB", ""}},
  };
  for (const TCase& c : cases) {
    TBook b;
    TSheetRangeRef R = TSheetRangeRef::Create(b.Sheet, c.Range);
    if (c.Inside) R.BorderInside(blsMedium, 0x112233);
    else R.BorderAround(blsThin, clDefault);
    for (int32_t i = 0; i < 9; ++i) {
      // Turns the running index into column and row: i = 5 gives column 5 % 3 + 1 = 3 and row 5 /
      // 3 + 1 = 2, which is C2.
      const TCell cell = b.Sheet->GetCell({i % 3 + 1, i / 3 + 1});
      std::string sides;
      const TCellBorderInfo& bd = cell.FormatOverride.Border;
      if (bd.Left.Style != blsNone) sides += "L";
      if (bd.Top.Style != blsNone) sides += "T";
      if (bd.Right.Style != blsNone) sides += "R";
      if (bd.Bottom.Style != blsNone) sides += "B";
      EXPECT_EQ(sides, c.Expected[i]) << Utf16ToUtf8(c.Range) << (c.Inside ? " inside" : " around") << " cell " << i;
      if (c.Inside && !sides.empty()) {
        // Takes the colour from the right side where that is set, else from the bottom side,
        // because cells in the last column, such as C1, have no inner line on their right.
        EXPECT_EQ(bd.Right.Style == blsNone ? bd.Bottom.Color.ARGB : bd.Right.Color.ARGB, 0xFF112233u);
      }
    }
  }
}

TEST(SheetApiRange, MergeAndUnmerge) {
  TBook b;
  TSheetRangeRef::Create(b.Sheet, u"B2:C3").Merge();
  EXPECT_TRUE(b.Sheet->Merges().IsMergeAnchor(2, 2));
  TSheetRangeRef::Create(b.Sheet, u"A1").Unmerge();  // top-left in no merge: nothing
  EXPECT_EQ(b.Sheet->Merges().Count(), 1);
  // The range need not match the merged area. B2 lies in the merge B2:C3, and that is enough to
  // remove it.
  TSheetRangeRef::Create(b.Sheet, u"B2:D9").Unmerge();
  EXPECT_EQ(b.Sheet->Merges().Count(), 0);
}

TEST(SheetApiRoutines, ChartAnchorsAndSeries) {
  TBook b;
  b.Sheet->SetCellValue({4, 3}, TCellValue::FromNumber(1));  // used area ends in column D
  TSheetChartSeries line;
  line.PlotKind = sctLine;
  // Its PlotKind is left at the initial value, so the series must take the kind of the chart, here
  // sctColumn.
  TSheetChartSeries unknown;
  // An empty or unreadable anchor puts the chart in row 2 and column 6, one free column after the
  // used area, which ends in column 4. Sizes 1 by 1 and 2 by 3 are raised to 4 columns by 8 rows,
  // while 10 by 20 is kept.
  struct TCase {
    const char16_t* Anchor;
    int32_t W, H;
    TCellAddress From;
    int32_t Cols, Rows;
  } cases[] = {{u"", 1, 1, {6, 2}, 4, 8}, {u"nonsense!", 2, 3, {6, 2}, 4, 8}, {u"B10", 10, 20, {2, 10}, 10, 20}};
  for (const TCase& c : cases) {
    TSheetDrawing* d = QuadrivonAddChart(&b.Book, b.Sheet, u"", sctColumn, {line, unknown}, c.Anchor, c.W, c.H);
    EXPECT_EQ(d->Anchor.Kind, dakTwoCell);
    EXPECT_EQ(d->Anchor.FromCol, c.From.Col) << Utf16ToUtf8(c.Anchor);
    EXPECT_EQ(d->Anchor.FromRow, c.From.Row);
    EXPECT_EQ(d->Anchor.ToCol - d->Anchor.FromCol, c.Cols);
    EXPECT_EQ(d->Anchor.ToRow - d->Anchor.FromRow, c.Rows);
    // An empty title still gives the drawing a name, but the title itself stays empty.
    EXPECT_EQ(d->Name, u"Chart");
    EXPECT_EQ(d->Title, u"");
    ASSERT_EQ(d->Series().size(), 2u);
    EXPECT_EQ(d->Series()[0].PlotKind, sctLine);
    EXPECT_EQ(d->Series()[1].PlotKind, sctColumn);
  }
  EXPECT_EQ(MessageOf([&] { QuadrivonAddChart(nullptr, b.Sheet, u"", sctBar, {}, u"", 0, 0); }),
            "AddChart: missing workbook/sheet");
  // A sheet built on its own belongs to no workbook, so the routine has to refuse it even though
  // both pointers are set.
  TWorksheet stray(u"Stray");
  EXPECT_EQ(MessageOf([&] { QuadrivonAddChart(&b.Book, &stray, u"", sctBar, {}, u"", 0, 0); }),
            "AddChart: sheet not in workbook");
}

TEST(SheetApiRoutines, PictureSizesNamesAndErrors) {
  TBook b;
  TAuthoringSheet S = b.Authoring();
  S.AddChart(u"one", sctBar, u"A1:A2", u"");
  S.AddChart(u"two", sctBar, u"A1:A2", u"");
  // The number in the name counts drawings of all kinds: after two charts the first picture is
  // number 3. ZOrder starts at 0, so the same drawing has 2.
  TSheetDrawing* p = S.AddPictureFromBytes({1, 2, 3}, u"", u"", 0, 0);
  EXPECT_EQ(p->Name, u"Picture 3");
  EXPECT_EQ(p->ZOrder, 2);
  EXPECT_EQ(p->Anchor.Kind, dakOneCell);
  // Sizes are given in pixels and stored in EMU, 9525 to the pixel at 96 dpi. A width and height
  // of 0 stand for 240 by 180 pixels, so the stored width is 2286000.
  EXPECT_EQ(p->Anchor.ExtCxEmu, 240 * 9525);
  EXPECT_EQ(p->Anchor.ExtCyEmu, 180 * 9525);
  EXPECT_EQ(p->Anchor.FromCol, 1);
  TSheetDrawing* q = S.AddPictureFromBytes({1}, u"image/gif", u"ZZZZ9", 7, 3);
  EXPECT_EQ(q->Anchor.ExtCxEmu, 7 * 9525);
  EXPECT_EQ(q->Anchor.FromRow, 1);  // an anchor naming no cell falls back to A1
  EXPECT_EQ(MessageOf([&] { S.AddPictureFromBytes({}, u"", u"", 0, 0); }), "AddPicture: empty image data");
  TWorksheet stray(u"Stray");
  EXPECT_EQ(MessageOf([&] { QuadrivonAddPictureBytes(&b.Book, &stray, {1}, u"", u"", 0, 0); }),
            "AddPicture: sheet not in workbook");
  EXPECT_EQ(MessageOf([&] { S.AddPictureFromFile(u"/nonexistent/photo.JPG"); }),
            "File not found: /nonexistent/photo.JPG");
}

TEST(SheetApiRoutines, SortByKeys) {
  TBook b;
  TSheetRangeRef::Create(b.Sheet, u"A1:B4")
      .SetValues({{u"Key", u"Other"}, {3, u"three"}, {TSheetVariant(), u"blank"}, {1, u"one"}});
  // This replaces the text three, so the row with key 3 now carries a formula that has to follow
  // it when it moves.
  TSheetCellRef::Create(b.Sheet, u"B2").Formula = u"=A2*2";
  // Sorts by the first column in ascending order with row 1 kept as header. The blank key comes
  // first, then 1, then 3, so the formula's row moves from row 2 to row 4.
  QuadrivonSortRange(&b.Book, b.Sheet, u"A1:B4", {{1, true}}, true);
  EXPECT_EQ(b.Sheet->GetStoredValue(1, 2).Kind, cvkEmpty);
  EXPECT_EQ(b.Sheet->GetStoredValue(2, 2).Text, u"blank");
  EXPECT_EQ(b.Sheet->GetStoredValue(1, 3).Number, 1.0);
  EXPECT_EQ(b.Sheet->GetStoredValue(1, 4).Number, 3.0);
  EXPECT_EQ(b.Sheet->GetStoredValue(2, 4).Formula, u"=A4*2");  // moved with its row
  // The whole sort is one step. The cell writes that prepared the data put nothing on the undo
  // stack, or the count would be higher.
  EXPECT_EQ(UndoDepth(b.Book.UndoManager()), 1);

  // Already in order: no step, not marked modified.
  b.Book.ClearModified();
  QuadrivonSortRange(&b.Book, b.Sheet, u"A1:B4", {{1, true}}, true);
  EXPECT_FALSE(b.Book.Modified());
  EXPECT_EQ(UndoDepth(b.Book.UndoManager()), 1);
  // Header only: nothing.
  QuadrivonSortRange(&b.Book, b.Sheet, u"A1:B1", {{1, false}}, true);
  EXPECT_EQ(UndoDepth(b.Book.UndoManager()), 1);
  EXPECT_EQ(MessageOf([&] { QuadrivonSortRange(&b.Book, b.Sheet, u"A1:B4", {}, true); }), "SortRange: no sort keys");

  // Key columns: inside the range as they stand, 1..width as positions, anything else the first.
  TBook c;
  TSheetRangeRef::Create(c.Sheet, u"C1:E3").SetValues({{1, 3, 9}, {2, 2, 8}, {3, 1, 7}});
  TAuthoringSheet S = c.Authoring();
  // The range covers columns 3 to 5, so 2 is no column inside it and counts as a position: the
  // second column, D. Its smallest value, 1, moves to the top.
  S.Sort(u"C1:E3", 2, true);  // column D
  EXPECT_EQ(c.Sheet->GetStoredValue(4, 1).Number, 1.0);
  S.Sort(u"C1:E3", 99, true);  // out of range: column C
  EXPECT_EQ(c.Sheet->GetStoredValue(3, 1).Number, 1.0);
  // Read as a position, 5 would be out of range and fall back to column C. Descending order would
  // then bring up the row 3, 1, 7 and leave 7 in E1, so finding 9 shows that column E was used.
  S.Sort(u"C1:E3", 5, false);  // column E itself
  EXPECT_EQ(c.Sheet->GetStoredValue(5, 1).Number, 9.0);
  // Numbers against texts compare as texts: 10 before apple, 9 after 10a.
  TBook d;
  TSheetRangeRef::Create(d.Sheet, u"A1:A4").SetValues({{u"apple"}, {10}, {9}, {u"10a"}});
  QuadrivonSortRange(&d.Book, d.Sheet, u"A1:A4", {{1, true}}, false);
  EXPECT_EQ(d.Sheet->GetDisplayText({1, 1}, nullptr), u"10");
  EXPECT_EQ(d.Sheet->GetDisplayText({1, 2}, nullptr), u"10a");
}

TEST(SheetApiRoutines, EachUndoableRoutineIsOneStepAndRedoRestoresTheSameDump) {
  const TBytes ink = {'<', 'i', 'n', 'k', '/', '>'};
  struct TCase {
    const char* Name;
    std::function<void(TAuthoringSheet&)> Action;
  } cases[] = {
      {"chart", [](TAuthoringSheet& S) { S.AddChart(u"Sales", sctLine, u"Sheet1!A1:A3", u""); }},
      {"picture",
       [](TAuthoringSheet& S) {
         S.AddPictureFromBytes({9, 9}, u"image/png", u"C3", 10, 10);
       }},
      {"shape", [](TAuthoringSheet& S) { S.AddShape(u"ellipse", u"B2", 30, 20, 0x0000FF, clDefault); }},
      {"ink", [&](TAuthoringSheet& S) { S.AddInkFromInkML(ink, u"D4", 50, 50); }},
      {"sort", [](TAuthoringSheet& S) { S.Sort(u"A1:A3", 1, false); }},
      {"delete chart", [](TAuthoringSheet& S) { S.DeleteChart(0); }},
      {"delete picture", [](TAuthoringSheet& S) { S.DeletePicture(0); }},
      {"autofit column", [](TAuthoringSheet& S) { S.AutoFitColumn(5); }},
  };
  for (const TCase& c : cases) {
    TBook b;
    TAuthoringSheet S = b.Authoring();
    // Gives each action something to change: ascending numbers for the descending sort, a long
    // text in column 5 for the autofit, and a chart and a picture to delete.
    TSheetRangeRef::Create(b.Sheet, u"A1:A3").SetValues({{1}, {2}, {3}});
    TSheetCellRef::Create(b.Sheet, u"E1").Value = u"a rather long text that needs a wider column";
    S.AddChart(u"Existing", sctBar, u"Sheet1!A1:A3", u"");
    S.AddPictureFromBytes({1}, u"", u"", 0, 0);
    // Must come after the setup and before the action, since adding the chart and the picture
    // records steps that would otherwise be counted.
    b.Book.UndoManager().Clear();
    const std::string before = b.Dump();
    c.Action(S);
    const std::string after = b.Dump();
    // Guards the checks below: an action that changed nothing would pass the undo and redo
    // comparisons without proving anything.
    EXPECT_NE(before, after) << c.Name;
    // UndoDepth undoes and redoes the step but ends in the same state, so the step is still on the
    // undo stack for the Undo call that follows.
    EXPECT_EQ(UndoDepth(b.Book.UndoManager()), 1) << c.Name;
    b.Book.UndoManager().Undo();
    EXPECT_EQ(b.Dump(), before) << c.Name;
    b.Book.UndoManager().Redo();
    EXPECT_EQ(b.Dump(), after) << c.Name;
  }
}

TEST(SheetApiAuthoring, ShapesInkAndDrawingLists) {
  TBook b;
  TAuthoringSheet S = b.Authoring();
  // With nothing given, the shape is a rectangle at A1. A size of 0 is raised to one pixel (9525
  // EMU), the fill is white, the line black, and 12700 EMU make the line one point wide.
  TSheetDrawing* shape = S.AddShape(u"", u"", 0, 0, clDefault, clDefault);
  EXPECT_EQ(shape->PresetGeom, u"rect");
  EXPECT_EQ(shape->Name, u"Shape 1");
  EXPECT_EQ(shape->Anchor.FromCol, 1);
  EXPECT_EQ(shape->Anchor.ExtCxEmu, 9525);
  EXPECT_EQ(shape->FillColor, 0xFFFFFFu);
  EXPECT_EQ(shape->LineColor, 0u);
  EXPECT_EQ(shape->LineWidthEmu, 12700);
  EXPECT_EQ(S.AddShape(u"rect", u"A0", 5, 5, 0x0000FF, 0x00FF00)->FillColor, 0x0000FFu);  // stored as given
  EXPECT_EQ(b.Sheet->Drawings().GetItem(1)->Anchor.FromRow, 1);  // an invalid anchor falls back to A1

  // A small InkML document: two strokes.
  const std::string inkml =
      "<ink xmlns=\"http://www.w3.org/2003/InkML\"><trace>10 0, 9 14, 8 28</trace>"
      "<trace>0 0, 20 20</trace></ink>";
  S.AddPictureFromBytes({1, 2}, u"image/png", u"A1", 1, 1);
  TSheetDrawing* ink = S.AddInkFromInkML(TBytes(inkml.begin(), inkml.end()), u"C5", 64, 32);
  // The fourth drawing after two shapes and a picture. Ink is kept as a picture, so it counts in
  // PictureCount and is found at picture index 1.
  EXPECT_EQ(ink->Name, u"Ink 4");
  EXPECT_EQ(ink->Kind, sdkPicture);
  EXPECT_EQ(ink->Anchor.FromCol, 3);
  EXPECT_EQ(ink->Anchor.FromRow, 5);
  EXPECT_EQ(ink->Anchor.ExtCyEmu, 32 * 9525);
  EXPECT_EQ(S.PictureCount(), 2);
  EXPECT_EQ(S.GetPicture(1), ink);
  EXPECT_EQ(S.GetChart(0), nullptr);
  b.Book.ClearModified();
  // There is no chart with that index, so the call does nothing and must not mark the workbook as
  // modified either.
  S.DeleteChart(3);
  EXPECT_FALSE(b.Book.Modified());

  TWorksheet stray(u"Stray");
  // Creating the authoring sheet for a stray sheet works; the routines raise the error when they
  // are called, before any drawing is added.
  TAuthoringSheet outside = TAuthoringSheet::Create(&b.Book, &stray);
  EXPECT_EQ(MessageOf([&] { outside.AddShape(u"", u"", 1, 1); }), "AddShape: sheet not in workbook");
  EXPECT_EQ(MessageOf([&] { outside.AddInkFromInkML({1}, u"", 1, 1); }), "AddInk: sheet not in workbook");
  EXPECT_EQ(stray.Drawings().Count(), 0);

  // With undo off the returned drawing stays the sheet's and valid.
  b.Book.UndoManager().SetEnabled(false);
  TSheetDrawing* kept = S.AddShape(u"star5", u"B2", 10, 10);
  EXPECT_EQ(b.Sheet->Drawings().GetItem(b.Sheet->Drawings().Count() - 1), kept);
  EXPECT_EQ(kept->PresetGeom, u"star5");
}

TEST(SheetApiAuthoring, TablesFiltersRulesAndNotes) {
  TBook b;
  TAuthoringSheet S = b.Authoring();
  TSheetRangeRef::Create(b.Sheet, u"A1:B3").SetValues({{u"Name", u"Qty"}, {u"a", 1}, {u"b", 2}});
  EXPECT_EQ(S.AddTable(u"", u"A1:B3", true, true)->Name(), u"Table1");
  EXPECT_TRUE(b.Sheet->Tables().FindByName(u"Table1")->Filter().IsEnabled());  // the table's own
  EXPECT_FALSE(b.Sheet->AutoFilter().IsEnabled());
  EXPECT_EQ(S.AddTable(u" ", u"D1:E3", false, true)->Name(), u"Table2");
  // Table names are compared without regard to letter case, so table1 clashes with Table1, and
  // DeleteTable below finds Table2 as TABLE2.
  EXPECT_EQ(MessageOf([&] { S.AddTable(u"table1", u"G1:H2"); }), "Table name already exists: table1");
  EXPECT_EQ(MessageOf([&] { S.AddTable(u"Bad", u"A1:"); }), "Invalid range: A1:");
  EXPECT_EQ(b.Sheet->Tables().Count(), 2);
  S.DeleteTable(u"TABLE2");
  EXPECT_EQ(b.Sheet->Tables().Count(), 1);
  EXPECT_EQ(MessageOf([&] { S.DeleteTable(u"nope"); }), "Table not found: nope");

  // With no colours passed the rule gets a yellow fill. Passing clDefault for both colours, as the
  // next call does, leaves the fill out so that the bold font is the rule's visible effect.
  S.AddConditionalFormat(u"A1:A10", cfoGreaterThan, u"5");
  S.AddConditionalFormat(u"B1:B10", cfoLessThan, u"0", u"", clDefault, clDefault, true);
  const TConditionalFormatRule yellow = b.Sheet->ConditionalFormats().GetRule(0);
  EXPECT_TRUE(yellow.HasFill);
  EXPECT_EQ(yellow.Fill.ForegroundColor.ARGB, 0xFFFFFF00u);
  EXPECT_TRUE(yellow.StopIfTrue);
  const TConditionalFormatRule bold = b.Sheet->ConditionalFormats().GetRule(1);
  EXPECT_FALSE(bold.HasFill);
  EXPECT_TRUE(bold.Bold);

  // Clearing validations over a range drops only the rules that overlap it.
  S.AddListValidation(u"A1:A5", u"\"x,y\"");
  S.AddWholeValidation(u"D1:D9", dvoBetween, u"1", u"9");
  // A2 lies inside A1:A5 but not in D1:D9, so the list rule goes and the whole-number rule stays.
  // An empty range text, used below, clears them all.
  S.ClearValidations(u"A2");
  ASSERT_EQ(b.Sheet->Validations().Count(), 1);
  EXPECT_EQ(b.Sheet->Validations().GetRule(0).ValidationType, dvtWhole);
  S.ClearValidations(u"");
  EXPECT_EQ(b.Sheet->Validations().Count(), 0);

  S.SetHyperlink(u"A1", u"https://example.com");
  std::u16string target;
  EXPECT_TRUE(S.TryGetHyperlink(u"A1", target));
  // A target of blanks alone removes the link instead of storing an empty one.
  S.SetHyperlink(u"A1", u"  ");
  EXPECT_FALSE(S.TryGetHyperlink(u"A1", target));
  S.SetComment(u"B2", u"Note", u"Ann");
  EXPECT_EQ(b.Sheet->Comments().Count(), 1);

  // Zoom is held between 10 and 400, and a negative count of frozen rows is taken as 0.
  S.SetZoom(5);
  EXPECT_EQ(b.Sheet->Zoom(), 10);
  S.SetZoom(1000);
  EXPECT_EQ(b.Sheet->Zoom(), 400);
  S.Freeze(-1, 2);
  EXPECT_EQ(b.Sheet->FrozenRows(), 0);
  EXPECT_EQ(b.Sheet->FrozenCols(), 2);
  // Clears the flag so that the check after HideRows sees what that call alone does to it.
  b.Book.ClearModified();
  S.HideRows(5, 3, true);
  EXPECT_TRUE(b.Book.Modified());
  EXPECT_FALSE(b.Sheet->Sizing().IsRowHidden(4));
  S.HideRows(2, 1048576 * 4, true);  // the loop stops at the last row
  EXPECT_TRUE(b.Sheet->Sizing().IsRowHidden(1048576));
  EXPECT_THROW(S.Hide(false), EWorkbookError);  // the only visible sheet
}

TEST(SheetApiBook, EntryPointsNamesAndStyles) {
  TBook b;
  EXPECT_EQ(MessageOf([&] { UseSheet(&b.Book, u"Missing"); }), "Sheet not found: Missing");
  // An index beyond the last sheet is reported in other words than an unknown name.
  EXPECT_EQ(MessageOf([&] { UseSheet(&b.Book, 5); }), "AuthoringSheet: missing workbook/sheet");
  EXPECT_EQ(UseSheet(&b.Book, u"sheet1").Sheet(), b.Sheet);
  // The name is already taken, yet the call adds a second sheet instead of returning the existing
  // one or failing.
  TWorksheet* second = AddWorksheet(&b.Book, u"Sheet1");
  EXPECT_NE(second, b.Sheet);
  EXPECT_EQ(b.Book.SheetCount(), 2);
  EXPECT_EQ(QuadrivonSheetIndexOf(&b.Book, second), 1);
  TWorkbook other;
  EXPECT_EQ(QuadrivonSheetIndexOf(&other, second), -1);

  // The name is stored with an equals sign put before its formula. Lookup ignores letter case and
  // dollar signs, so $Sales$ finds sales.
  Names(&b.Book).Define(u"sales", u"A1:A3");
  std::u16string formula;
  EXPECT_TRUE(Names(&b.Book).TryGet(u"$Sales$", formula));
  EXPECT_EQ(formula, u"=A1:A3");
  Names(&b.Book).Delete(u"Sales");
  EXPECT_FALSE(Names(&b.Book).TryGet(u"sales", formula));
  // A failed lookup empties the output text; the formula found earlier must not linger in it.
  EXPECT_EQ(formula, u"");

  TCellFormat f;
  f.Font.Bold = true;
  const int32_t first = Styles(&b.Book).Add(f);
  // Equal formats are not merged here: adding the same one again gives a new index.
  EXPECT_NE(Styles(&b.Book).Add(f), first);
  EXPECT_TRUE(Styles(&b.Book).Resolve(first).Font.Bold);
  EXPECT_EQ(MessageOf([&] { Cell(b.Sheet, u"B2:C3"); }), "Invalid cell address: B2:C3");
  EXPECT_EQ(Range(b.Sheet, u"B2").Range(), (TCellRange{2, 2, 2, 2}));
}

TEST(SheetApiBook, PivotChartFormulasQuoteSheetNames) {
  // Sheet names in formulas the façade writes follow the formula engine's quoting rule.
  for (const char16_t* name : {u"Q1-Sales", u"2024", u"R&D", u"Plain"}) {
    TBook b;
    b.Sheet->SetName(name);
    TAuthoringSheet S = b.Authoring();
    TSheetRangeRef::Create(b.Sheet, u"A1:B3").SetValues({{u"k", u"v"}, {u"x", 1}, {u"y", 2}});
    // Builds the reference the way a caller should, with the engine's own quoting. Reading 1 and 2
    // back through the chart proves that the quoted name still leads to the sheet.
    const std::u16string values = QuoteSheetNameIfNeeded(name) + u"!B2:B3";
    TSheetDrawing* chart = S.AddChart(u"C", sctColumn, values, u"");
    ASSERT_EQ(chart->Series().size(), 1u);
    EXPECT_EQ(chart->Series()[0].Values, (std::vector<double>{1, 2})) << Utf16ToUtf8(name);
  }
}

TEST(SheetApiPivot, PivotTablesChartsSlicersAndErrors) {
  // These names all need quotes, unlike Plain in the test above, so the check for a leading
  // apostrophe further down holds in each round.
  for (const char16_t* sheetName : {u"Q1-Sales", u"2024", u"R&D"}) {
    TBook b;
    b.Sheet->SetName(sheetName);
    TAuthoringSheet S = b.Authoring();
    S.Range(u"A1:B5").SetValues({{u"Fruit", u"Qty"}, {u"Apple", 3}, {u"Pear", 5}, {u"Apple", 4}, {u"Fig", 1}});
    EXPECT_EQ(MessageOf([&] { S.AddPivotChart(u"nope"); }), "PivotTable not found: nope");
    // Taken before the failing calls: a source or target that does not parse must be refused
    // before a pivot cache is added.
    const int32_t caches = b.Book.PivotCaches().Count();
    EXPECT_EQ(MessageOf([&] { S.AddPivotTable(u"P", u"A1:", u"E1"); }), "Invalid range: A1:");
    EXPECT_EQ(MessageOf([&] { S.AddPivotTable(u"P", u"A1:B5", u"E0"); }), "Invalid cell address: E0");
    EXPECT_EQ(b.Book.PivotCaches().Count(), caches);  // nothing half made
    TPivotTable* pivot = S.AddPivotTable(u"", u"A1:B5", u"E1");
    EXPECT_EQ(pivot->Name(), u"PivotTable1");
    EXPECT_EQ(MessageOf([&] { S.AddPivotTable(u"pivottable1", u"A1:B5", u"H1"); }),
              "PivotTable name already exists: pivottable1");
    // A pivot chart draws on the refreshed result, so it is refused until RefreshPivotTable has
    // run.
    EXPECT_EQ(MessageOf([&] { S.AddPivotChart(u"PivotTable1"); }), "Refresh the PivotTable before adding a PivotChart");
    // Field numbers are source columns counted from 0: Fruit forms the rows and Qty is summed.
    // That makes Apple 3 + 4 = 7, Pear 5, Fig 1 and a grand total of 13.
    pivot->AddField(TPivotFieldRef::Create(0, pfrRow, paSum));
    pivot->AddField(TPivotFieldRef::Create(1, pfrValue, paSum));
    S.RefreshPivotTable(u"pivottable1");
    TSheetDrawing* chart = S.AddPivotChart(u"PivotTable1");
    EXPECT_EQ(chart->Title, u"PivotTable1 Chart");
    EXPECT_EQ(chart->LinkedPivotName, u"PivotTable1");
    ASSERT_EQ(chart->Series().size(), 1u);
    const std::u16string& values = chart->Series()[0].ValuesFormula;
    EXPECT_EQ(values.substr(0, values.find(u'!')), QuoteSheetNameIfNeeded(sheetName));
    EXPECT_EQ(values.front(), u'\'') << Utf16ToUtf8(values);
    // The quoted name reads back: the chart holds the pivot's sums and the grand total.
    std::vector<double> sums = chart->Series()[0].Values;
    // Sorted so that the check does not depend on the order in which the pivot lists its rows.
    std::sort(sums.begin(), sums.end());
    EXPECT_EQ(sums, (std::vector<double>{1, 5, 7, 13})) << Utf16ToUtf8(values);

    // The index counts value fields, not source columns. Qty is the single value field and has
    // index 0, so 1 is out of range.
    EXPECT_EQ(MessageOf([&] { S.SetPivotFieldShowAs(u"PivotTable1", 1, psaRunningTotal); }),
              "Value field index out of range");
    S.SetPivotFieldShowAs(u"PivotTable1", 0, psaPercentOfGrand);
    EXPECT_EQ(pivot->FieldsFor(pfrValue)[0].ShowAs, psaPercentOfGrand);
    EXPECT_EQ(MessageOf([&] { S.AddSlicer(u"", u"PivotTable1", u"Colour", u"H2"); }), "Field not found: Colour");
    EXPECT_EQ(b.Sheet->Slicers().Count(), 0);
    TSheetSlicer* slicer = S.AddSlicer(u"", u"PivotTable1", u"fruit", u"H2");
    EXPECT_EQ(slicer->Name(), u"Slicer1");
    // Timelines and slicers share one numbering, so the timeline made after Slicer1 gets number 2.
    EXPECT_EQ(S.AddTimeline(u"", u"PivotTable1", u"Fruit", u"H12")->Name(), u"Timeline2");
    // The first toggle selects the item and the second takes it out again, which leaves the
    // selection empty.
    S.ToggleSlicerItem(u"Slicer1", u"Apple");
    EXPECT_EQ(slicer->Selected(), std::vector<std::u16string>{u"Apple"});
    S.ToggleSlicerItem(u"Slicer1", u"Apple");
    EXPECT_TRUE(slicer->Selected().empty());
    EXPECT_EQ(MessageOf([&] { S.ClearSlicerSelection(u"none"); }), "Slicer not found: none");
    // Blanks around the name are ignored and an existing connection is returned, so both calls
    // give the same result in whichever order they run.
    EXPECT_EQ(S.AddOlapConnection(u"C1"), S.AddOlapConnection(u" C1 "));
    EXPECT_EQ(MessageOf([&] { S.AddPivotTableOlap(u"O", u"missing", u"J1"); }), "OLAP connection not found: missing");
    S.AddPivotTableMulti(u"M", {u"A1:B3", u"A4:B5"}, u"J1");
    // A second pivot named M is accepted beside the first. With PivotTable1 that makes three, and
    // deleting m removes one of them, so two remain.
    S.AddPivotTableMulti(u"M", {u"A1:B3"}, u"M1");
    S.DeletePivotTable(u"m");
    EXPECT_EQ(b.Sheet->PivotTables().Count(), 2);
    EXPECT_EQ(MessageOf([&] { S.DeletePivotTable(u"zz"); }), "PivotTable not found: zz");
  }
}

TEST(SheetApiAuthoring, SpillBecomesAStaticTable) {
  TBook b;
  TAuthoringSheet S = b.Authoring();
  // The formula yields 3 rows by 2 columns and spills over B2:C4. The spill exists once the
  // evaluator has run, so RecalculateAll must come before MaterializeSpillAsTable.
  S.Cell(u"B2").Formula = u"=SEQUENCE(3,2)";
  TFormulaEvaluator evaluator(&b.Book);
  evaluator.RecalculateAll();
  TSheetTable* table = S.MaterializeSpillAsTable(u"B2", u"", false);
  // With no name given, the table is named after the spill's first cell.
  EXPECT_EQ(table->Name(), u"Import_B2");
  EXPECT_EQ(table->Ref(), (TCellRange{2, 2, 3, 4}));
  double expected = 1;
  for (int32_t row = 2; row <= 4; ++row)
    for (int32_t col = 2; col <= 3; ++col) {
      const TCell cell = b.Sheet->GetCell({col, row});
      // The cells now hold plain numbers, the first one included, where the formula stood. They
      // run from 1 to 6 row by row.
      EXPECT_EQ(cell.Value.Kind, cvkNumber);
      EXPECT_EQ(cell.Value.Number, expected++);
      EXPECT_FALSE(cell.HasFormatOverride);
    }
  S.MaterializeSpillAsTable(u"B2", u"import_b2", false);  // the same name: deleted and made again
  EXPECT_EQ(b.Sheet->Tables().Count(), 1);
  EXPECT_EQ(MessageOf([&] { S.MaterializeSpillAsTable(u"B0", u"", false); }), "Invalid cell address: B0");
}

TEST(SheetApiRange, IdenticalFormatsShareOneStoredFormat) {
  TBook b;
  TSheetRangeRef R = TSheetRangeRef::Create(b.Sheet, u"A1:J100");
  R.SetValues(TSheetValueBlock(100, std::vector<TSheetVariant>(10, TSheetVariant(1))));
  R.FontBold = true;
  R.FillColor = 0xFFCC00;
  // Collects the stored format id of each cell. All 1000 cells got the same bold font and fill, so
  // one id must remain; a separate format for each cell would give up to 1000.
  std::set<uint32_t> ids;
  for (const auto& entry : b.Sheet->Cells()) ids.insert(entry.FormatId());
  EXPECT_EQ(ids.size(), 1u);
  EXPECT_EQ(b.Sheet->CellCount(), 1000);
}

}  // namespace SheetApiTestFile
