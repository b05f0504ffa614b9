// The assistant's argument parsers and its cell actions through the host over a bare workbook.

#include <gtest/gtest.h>

#include "AIHostBook.hpp"

#include <functional>
#include <random>
#include <sstream>
#include <nlohmann/json.hpp>

#include "Quadrivon.AI.Actions.hpp"
#include "Quadrivon.AI.WorkbookHost.hpp"
#include "Quadrivon.IO.Native.hpp"
#include "Quadrivon.SheetAPI.hpp"
#include "Quadrivon.Structure.hpp"
#include "Quadrivon.UndoManager.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;

namespace {

using TBook = QdvTest::TAIHostBook;

// Fills the write by hand, without the JSON parser, so a test can pass a kind that the parser
// would have put into lower case. BooleanValue is not set here and stays at its default.
TQuadrivonAICellWrite Write(std::u16string AAddress, std::u16string AKind, std::u16string AText, double ANumber = 0) {
  TQuadrivonAICellWrite w;
  w.Address = std::move(AAddress);
  w.ValueKind = std::move(AKind);
  w.Text = std::move(AText);
  w.Number = ANumber;
  return w;
}

// Parses the text and hands the parser a pointer to a local value. The JSON is gone once this
// returns, so the spec has to own all it holds. A throw from either parse passes to the caller,
// which the checks on wrong types depend on.
TQuadrivonAIFormatSpec FormatRequest(const char* AJson) {
  const TQuadrivonAIJson j = TQuadrivonAIJson::parse(AJson);
  return QuadrivonAIParseFormatSpec(&j);
}

// Turns an action's outcome into text that can be compared. The words "(no error)" stand for a
// normal return, so a test can ask for one exact message or just for some failure. An exception
// not derived from std::exception passes through to the test runner.
std::string ErrorOf(const std::function<void()>& AAction) {
  try {
    AAction();
  } catch (const std::exception& E) {
    return E.what();
  }
  return "(no error)";
}

}  // namespace

// ---- parsers ----

TEST(AIActionParsers, ChartWords) {
  // Case, spaces, hyphens and underscores do not matter, and the 3D mark may stand before or after
  // the type: "3-D Column", "column_3d" and "col3d" all give a 3D column. Empty text and "radar
  // chart" give a flat column.
  struct TCase {
    const char16_t* Word;
    TSheetChartType Type;
    bool Is3D;
  } cases[] = {{u"3D Bar", sctBar, true},          {u"bar-3d", sctBar, true},
               {u"Three_D bar", sctBar, true},     {u"Pie Chart", sctPie, false},
               {u"3-D Column", sctColumn, true},   {u"column_3d", sctColumn, true},
               {u"col3d", sctColumn, true},        {u"threedimensional pie", sctPie, true},
               {u"radar chart", sctColumn, false}, {u"", sctColumn, false},
               {u"XY Scatter", sctScatter, false}, {u"donut", sctDoughnut, false}};
  for (const TCase& c : cases) {
    // Starts the flag at the opposite of the expected value, so a parser that leaves it unwritten
    // fails the case.
    bool is3d = !c.Is3D;
    EXPECT_EQ(QuadrivonAIParseChartType(c.Word, is3d), c.Type) << Utf16ToUtf8(c.Word);
    EXPECT_EQ(is3d, c.Is3D) << Utf16ToUtf8(c.Word);
  }
  const TSheetChartType named[] = {sctBar,      sctColumn, sctLine,   sctPie,   sctArea, sctScatter,
                                   sctDoughnut, sctRadar,  sctBubble, sctStock, sctCombo};
  // Writes a name for each of the 11 types, flat and 3D, and reads it back. The name alone has to
  // carry both the type and the flag, because nothing else is passed between the two calls.
  for (TSheetChartType t : named)
    for (bool flag : {false, true}) {
      bool back = !flag;
      EXPECT_EQ(QuadrivonAIParseChartType(QuadrivonAIChartTypeName(t, flag), back), t);
      EXPECT_EQ(back, flag);
    }
  // A type outside the round trip list gets the column word, and the 3D flag still adds its
  // suffix, so the name stays one the parser can read.
  EXPECT_EQ(QuadrivonAIChartTypeName(sctSurface, true), u"column3d");
  EXPECT_EQ(QuadrivonAIChartTypeName(sctUnknown, false), u"column");
}

TEST(AIActionParsers, Colours) {
  // Six digits get an opaque alpha, so #4472C4 becomes 0xFF4472C4, while eight digits keep their
  // own, as the 80 in 80FF0000. The hash is optional and outer spaces are dropped. Three digits,
  // nine digits, colour words and other prefixes are refused.
  struct TCase {
    const char16_t* Text;
    bool Ok;
    uint32_t Argb;
  } cases[] = {{u"#4472C4", true, 0xFF4472C4u},
               {u"80FF0000", true, 0x80FF0000u},
               {u" #00ff00 ", true, 0xFF00FF00u},
               {u"#FFF", false, 0},
               {u"red", false, 0},
               {u"$FF0000", false, 0},
               {u"#GGG", false, 0},
               {u"0x", false, 0},
               {u"123456789", false, 0},
               {u"", false, 0},
               {u"#GG0000", false, 0}};
  for (const TCase& c : cases) {
    // The odd starting value shows whether a refused text still writes its result: the parser has
    // to set 0, not leave the 7.
    uint32_t argb = 7;
    EXPECT_EQ(QuadrivonAIParseARGB(c.Text, argb), c.Ok) << Utf16ToUtf8(c.Text);
    EXPECT_EQ(argb, c.Argb) << Utf16ToUtf8(c.Text);
  }
}

TEST(AIActionParsers, FormatRequests) {
  // Naming one font attribute still yields a complete font, with Calibri 11 in black filling the
  // gaps.
  const TQuadrivonAIFormatSpec bold = FormatRequest(R"({"font":{"bold":true}})");
  EXPECT_TRUE(bold.HasFont);
  EXPECT_EQ(bold.Font.Name, u"Calibri");
  EXPECT_EQ(bold.Font.Size, 11.0f);
  EXPECT_TRUE(bold.Font.Bold);
  EXPECT_FALSE(bold.Font.Italic);
  EXPECT_EQ(bold.Font.Underline, usNone);
  EXPECT_EQ(bold.Font.Color.ARGB, 0xFF000000u);
  // The mask tells attributes that were asked for from those filled in by default. Without it,
  // applying this spec would overwrite an existing font name or size with the defaults.
  EXPECT_EQ(bold.Given, static_cast<uint32_t>(afpFontBold));
  EXPECT_FALSE(bold.HasFill || bold.HasBorder || bold.HasAlignment || bold.HasNumberFormat);

  // A key that is present counts as a request even when it says nothing usable. An empty fill and
  // a border with a colour but no side both ask for none, and a null number format asks for
  // General.
  const TQuadrivonAIFormatSpec fill =
      FormatRequest(R"({"fill":{}, "border":{"color":"#FF0000"}, "number_format":null})");
  EXPECT_TRUE(fill.HasFill);
  EXPECT_EQ(fill.Fill, TCellFillInfo::None());
  EXPECT_TRUE(fill.HasBorder);
  EXPECT_EQ(fill.Border, TCellBorderInfo::None());
  EXPECT_TRUE(fill.HasNumberFormat);
  EXPECT_EQ(fill.NumberFormat, u"General");

  // Words for underline and alignment are read without regard to case. The "outside" border sets
  // thin sides and leaves the diagonal alone.
  const TQuadrivonAIFormatSpec full = FormatRequest(
      R"({"font":{"name":"Arial","size":14,"underline":"Double","color":"#4472C4"},"fill":{"color":"#FFFF00"},)"
      R"("alignment":{"horizontal":"Center","vertical":"top","wrap":true},"border":{"outside":true}})");
  EXPECT_EQ(full.Font.Name, u"Arial");
  EXPECT_EQ(full.Font.Size, 14.0f);
  EXPECT_EQ(full.Font.Underline, usDouble);
  EXPECT_EQ(full.Font.Color.ARGB, 0xFF4472C4u);
  EXPECT_EQ(full.Fill.PatternType, 1);
  EXPECT_EQ(full.Fill.ForegroundColor.ARGB, 0xFFFFFF00u);
  EXPECT_EQ(full.Alignment.Horizontal, haCenter);
  EXPECT_EQ(full.Alignment.Vertical, vaTop);
  EXPECT_TRUE(full.Alignment.WrapText);
  EXPECT_EQ(full.Border.Left.Style, blsThin);
  EXPECT_EQ(full.Border.Bottom.Style, blsThin);
  EXPECT_EQ(full.Border.Diagonal.Style, blsNone);

  // A null pointer stands for a call without a format and gives a spec that asks for nothing, not
  // an error.
  const TQuadrivonAIFormatSpec none = QuadrivonAIParseFormatSpec(nullptr);
  EXPECT_FALSE(none.HasFont || none.HasFill || none.HasBorder || none.HasAlignment || none.HasNumberFormat);

  // Wrong JSON types raise; the dispatcher turns that into an "Error: " text.
  for (const char* bad : {R"({"font":3})", R"({"fill":"red"})", R"({"font":{"bold":"yes"}})", R"([1,2])",
                          R"({"alignment":[]})", R"({"font":{"size":"big"}})"})
    EXPECT_NE(ErrorOf([&] { FormatRequest(bad); }), "(no error)") << bad;
}

TEST(AIActionParsers, CellWritesAndValues) {
  // The raw string needs its own delimiter j, because the formula ends in a parenthesis followed
  // by a quote, which would close a plain raw string too early.
  const TQuadrivonAIJson j = TQuadrivonAIJson::parse(R"j({"address":"B2","kind":"Formula","formula":"SUM(A1:A3)"})j");
  const TQuadrivonAICellWrite w = QuadrivonAIParseCellWrite(&j);
  EXPECT_EQ(w.Address, u"B2");
  EXPECT_EQ(w.ValueKind, u"formula");
  // The equals sign is added when the formula comes without one.
  EXPECT_EQ(QuadrivonAICellValueFromWrite(w), TCellValue::FromFormula(u"=SUM(A1:A3)"));
  // The kind decides the type, not the look of the text: "42" sent as text stays text. Below,
  // "empty" ignores the text it is given, and an unknown kind falls back to text.
  EXPECT_EQ(QuadrivonAICellValueFromWrite(Write(u"A1", u"text", u"42")), TCellValue::FromText(u"42"));
  EXPECT_EQ(QuadrivonAICellValueFromWrite(Write(u"A1", u"NUMBER", u"", 2.5)), TCellValue::FromNumber(2.5));
  EXPECT_EQ(QuadrivonAICellValueFromWrite(Write(u"A1", u"empty", u"x")), TCellValue::Empty());
  EXPECT_EQ(QuadrivonAICellValueFromWrite(Write(u"A1", u"weird", u"x")), TCellValue::FromText(u"x"));
  const TQuadrivonAICellWrite empty = QuadrivonAIParseCellWrite(nullptr);
  EXPECT_TRUE(empty.Address.empty() && empty.ValueKind.empty() && empty.Number == 0 && !empty.BooleanValue);
}

TEST(AIActionParsers, SheetReferencesQuoteLikeFormulas) {
  // A name is quoted when it could be misread in a formula: with a space, a hyphen or an
  // ampersand, with a leading digit, or when it looks like a cell, as A1 does. An apostrophe
  // inside the name is doubled.
  struct TCase {
    const char16_t* Sheet;
    const char16_t* Expected;
  } cases[] = {{u"Data", u"Data!B2:B9"},      {u"Q1 Sales", u"'Q1 Sales'!B2:B9"},
               {u"Bob's", u"'Bob''s'!B2:B9"}, {u"Q1-Sales", u"'Q1-Sales'!B2:B9"},
               {u"2024", u"'2024'!B2:B9"},    {u"A1", u"'A1'!B2:B9"},
               {u"R&D", u"'R&D'!B2:B9"}};
  for (const TCase& c : cases) EXPECT_EQ(QuadrivonAIQuoteSheetRef(c.Sheet, u"B2:B9"), c.Expected);
  // Takes the expected text from the formula side's own quoting function, so the two must agree on
  // letters beyond ASCII, whichever way that function decides.
  EXPECT_EQ(QuadrivonAIQuoteSheetRef(u"Übersicht", u"A1"), QuoteSheetNameIfNeeded(u"Übersicht") + u"!A1");
}

TEST(AIActionParsers, ColumnSpans) {
  // Columns count from 1, so a First of 0 is free to mark the rows that expect an error and have
  // no span to compare. A:HZ is refused for its size, since HZ is column 234 and the limit is 200.
  struct TCase {
    const char16_t* Columns;
    const char16_t* Error;
    int32_t First, Last;
  } cases[] = {{u"d:b", u"", 2, 4},
               {u"C", u"", 3, 3},
               {u" a : c ", u"", 1, 3},
               {u"A:HZ", u"Error: column range too large (max 200)", 0, 0},
               {u"3", u"Error: invalid column range", 0, 0},
               {u"0", u"Error: invalid column range", 0, 0},
               {u"-3", u"Error: invalid column range", 0, 0},
               {u"A:ZZZZ", u"Error: invalid column range", 0, 0},
               {u"$A", u"Error: invalid column range", 0, 0},
               {u"", u"", 3, 5}};
  for (const TCase& c : cases) {
    int32_t first = -1, last = -1;
    // Passes 5 and 3 as the span to use for blank text. The result is 3 to 5, so the fallback is
    // put in order just as "d:b" becomes 2 to 4. Success is an empty string.
    EXPECT_EQ(QuadrivonAIParseColSpec(c.Columns, 5, 3, first, last), c.Error) << Utf16ToUtf8(c.Columns);
    if (c.First) {
      EXPECT_EQ(first, c.First) << Utf16ToUtf8(c.Columns);
      EXPECT_EQ(last, c.Last) << Utf16ToUtf8(c.Columns);
    }
  }
}

// ---- cell actions through the host ----

TEST(AIActions, SetCellsIsOneUndoStep) {
  TBook b;
  // Prepares a cell with a value, a bold font and a rich text run, to show which of these a plain
  // write replaces and which it keeps.
  SheetAPI::TSheetCellRef b2 = SheetAPI::TSheetCellRef::Create(b.Sheet, u"B2", &b.Book.StyleSheet());
  b2.SetValue(u"old");
  b2.SetFontBold(true);
  b2.AddRun(u"rich", SheetAPI::RichFlags({SheetAPI::rfItalic}));
  // Stores a formula together with a finished result, so that the write to C1 has an old cached
  // value to drop.
  TCell cached = b.Cell(u"C1");
  cached.Value = TCellValue::FromFormula(u"=1+1");
  cached.SetCachedResult(TCellValue::FromNumber(2));
  b.Sheet->SetCell(TCellAddress::FromA1(u"C1"), cached);
  const std::string before = b.Dump();

  // Mixes good and unusable writes. A3 comes twice and the later one wins, giving false because no
  // boolean was set. The host passes over another sheet's address, A0 and a blank one without
  // raising, and still writes the rest.
  b.Host.SetCells({Write(u"B2", u"number", u"", 5), Write(u"C1", u"formula", u"A1+1"), Write(u"A3", u"text", u"x"),
                   Write(u"A3", u"boolean", u""), Write(u"Sheet2!A1", u"text", u"no"), Write(u"A0", u"text", u"no"),
                   Write(u"  ", u"text", u"no")});
  EXPECT_EQ(b.UndoDepth(), 1);
  EXPECT_EQ(b.Cell(u"B2").Value, TCellValue::FromNumber(5));
  // Runs left behind would still show the old text, so a new value has to drop them, while the
  // cell's own bold font stays.
  EXPECT_TRUE(b.Cell(u"B2").RichText.empty());
  EXPECT_TRUE(b.Format(u"B2").Font.Bold);
  EXPECT_EQ(b.Cell(u"C1").Value, TCellValue::FromFormula(u"=A1+1"));
  EXPECT_FALSE(b.Cell(u"C1").HasCachedValue);
  EXPECT_EQ(b.Cell(u"A3").Value, TCellValue::FromBoolean(false));
  const std::string after = b.Dump();

  // Compares whole dumps, not single cells, so the rich run and the cached result have to come
  // back as well.
  EXPECT_EQ(b.Host.UndoEdit(), u"Undid last edit");
  EXPECT_EQ(b.Dump(), before);
  EXPECT_EQ(b.Host.RedoEdit(), u"Redid last edit");
  EXPECT_EQ(b.Dump(), after);
  EXPECT_EQ(b.Host.RedoEdit(), u"Nothing to redo");

  // Nothing usable: no step.
  TBook c;
  c.Host.SetCells({Write(u"Sheet2!A1", u"text", u"x"), Write(u"A0", u"text", u"x"), Write(u"", u"text", u"x")});
  EXPECT_EQ(c.UndoDepth(), 0);
  EXPECT_EQ(c.Host.UndoEdit(), u"Nothing to undo");
}

TEST(AIActions, FormatChangesOnlyTheNamedAttributes) {
  TBook b;
  SheetAPI::TSheetRangeRef r = SheetAPI::TSheetRangeRef::Create(b.Sheet, u"A1:B2", &b.Book.StyleSheet());
  r.SetFontName(u"Arial");
  r.SetFontSize(14);
  r.SetFontColor(0x0000FF);
  r.SetFillColor(0x00FF00);
  r.SetBorder(SheetAPI::bsLeft, blsMedium, 0);
  r.SetHAlign(haRight);
  const std::string before = b.Dump();

  // Asks for one attribute in each of three groups that already hold others. The left border, the
  // right alignment and the Arial font must survive beside the new ones.
  b.Host.FormatRange(u"A1:B2",
                     FormatRequest(R"({"font":{"bold":true},"border":{"top":true},"alignment":{"wrap":true}})"));
  // Formatting also moves the selection to the range it worked on.
  EXPECT_EQ(b.Host.GetSelectionA1(), u"A1:B2");
  EXPECT_EQ(b.UndoDepth(), 1);
  for (const char16_t* a : {u"A1", u"B1", u"A2", u"B2"}) {
    const TCellFormat f = b.Format(a);
    EXPECT_EQ(f.Font.Name, u"Arial");
    EXPECT_EQ(f.Font.Size, 14.0f);
    EXPECT_TRUE(f.Font.Bold);
    EXPECT_EQ(SheetAPI::SheetRefToColor(f.Font.Color), 0x0000FF);
    EXPECT_EQ(f.Border.Left.Style, blsMedium);
    // The top border lands on each cell, A2 and B2 included, and not just along the upper edge of
    // the range.
    EXPECT_EQ(f.Border.Top.Style, blsThin);
    EXPECT_EQ(f.Border.Bottom.Style, blsNone);
    EXPECT_EQ(f.Alignment.Horizontal, haRight);
    EXPECT_TRUE(f.Alignment.WrapText);
    EXPECT_EQ(f.Fill.PatternType, 1);
  }
  // A fill without a usable colour clears the fill of every cell.
  b.Host.FormatRange(u"A1:B2", FormatRequest(R"({"fill":{"color":"nope"},"number_format":"0.00"})"));
  EXPECT_EQ(b.Format(u"B2").Fill.PatternType, 0);
  EXPECT_EQ(b.Format(u"B2").NumberFormat, u"0.00");
  EXPECT_EQ(b.UndoDepth(), 2);
  b.Host.UndoEdit();
  b.Host.UndoEdit();
  EXPECT_EQ(b.Dump(), before);
}

TEST(AIActions, ClearAndMerge) {
  TBook b;
  SheetAPI::TSheetRangeRef r = SheetAPI::TSheetRangeRef::Create(b.Sheet, u"A1:C3", &b.Book.StyleSheet());
  r.SetValue(7);
  r.SetFontBold(true);
  const std::string before = b.Dump();

  // With neither contents nor formats to clear, the call leaves no undo step, so a user's next
  // undo does not hit an empty one.
  b.Host.ClearRange(u"A1:B2", false, false);
  EXPECT_EQ(b.UndoDepth(), 0);
  EXPECT_EQ(b.Dump(), before);

  b.Host.ClearRange(u"A1:A3", true, false);
  EXPECT_EQ(b.Cell(u"A1").Value, TCellValue::Empty());
  EXPECT_TRUE(b.Format(u"A1").Font.Bold);
  b.Host.ClearRange(u"B1:B3", false, true);
  EXPECT_EQ(b.Cell(u"B1").Value, TCellValue::FromNumber(7));
  EXPECT_FALSE(b.Format(u"B1").Font.Bold);
  // A whole-sheet clear visits the stored cells only.
  b.Host.ClearRange(u"A1:XFD1048576", true, true);
  // A cell that has lost both value and format is removed from the store, not kept as an empty
  // entry.
  EXPECT_EQ(b.Sheet->CellCount(), 0);
  b.Host.MergeRange(u"A1:B2");
  EXPECT_EQ(b.Sheet->Merges().Count(), 1);
  // One cell inside a merge is enough to name it: A1 dissolves A1:B2.
  b.Host.UnmergeRange(u"A1");
  EXPECT_EQ(b.Sheet->Merges().Count(), 0);
  b.Host.UnmergeRange(u"D4");  // nothing merged there: no step
  // The five steps are the three clears that did something, the merge and the unmerge. The first
  // clear and the last unmerge add none, which is why five undos reach the starting state.
  EXPECT_EQ(b.UndoDepth(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(b.Host.UndoEdit(), u"Undid last edit");
  EXPECT_EQ(b.Dump(), before);
}

TEST(AIActions, RefusalsChangeNothing) {
  TBook b;
  SheetAPI::TSheetRangeRef(SheetAPI::TSheetRangeRef::Create(b.Sheet, u"A1:B2", &b.Book.StyleSheet())).SetValue(1);
  // Unlocks C3 through a format override before protection goes on. The other cells keep the
  // default lock, so the sheet holds both sorts.
  TCell open = b.Cell(u"C3");
  open.HasFormatOverride = true;
  open.FormatOverride.Locked = false;
  b.Sheet->SetCell(TCellAddress::FromA1(u"C3"), open);
  EXPECT_EQ(b.Host.ProtectSheet(true), u"Sheet protected");
  const std::string before = b.Dump();

  const std::function<void()> actions[] = {
      [&] {
        // The permitted cell comes first on purpose. If the batch wrote as it checked, C3 would
        // already be changed when A1 is refused, and the dump would differ.
        b.Host.SetCells({Write(u"C3", u"text", u"ok?"), Write(u"A1", u"text", u"no")});
      },
      [&] { b.Host.FormatRange(u"A1:C3", FormatRequest(R"({"font":{"bold":true}})")); },
      [&] { b.Host.ClearRange(u"A1", true, true); },
      [&] { b.Host.MergeRange(u"A1:B2"); },
      [&] { b.Host.FormatRange(u"A:XFD", FormatRequest(R"({"font":{"bold":true}})")); },
  };
  for (const auto& action : actions) {
    EXPECT_NE(ErrorOf(action), "(no error)");
    EXPECT_EQ(b.Dump(), before);
  }
  // Running the action again is fine because the refused call left no trace. The message names the
  // locked cell, not the first cell of the batch.
  EXPECT_EQ(ErrorOf(actions[0]), "cell A1 is locked on a protected sheet");
  EXPECT_FALSE(b.Host.AllowFormat());
  // An unlocked cell may still be written.
  b.Host.SetCells({Write(u"C3", u"text", u"ok")});
  EXPECT_EQ(b.Cell(u"C3").Value, TCellValue::FromText(u"ok"));

  TBook ro;
  // Read-only refusals come in two forms: cell actions raise, while AddSheet reports failure with
  // -1.
  ro.Host.Options().ReadOnly = true;
  const std::string roBefore = ro.Dump();
  EXPECT_FALSE(ro.Host.AllowEdit());
  EXPECT_EQ(ErrorOf([&] { ro.Host.SetCells({Write(u"A1", u"text", u"x")}); }), "editing is not allowed");
  EXPECT_EQ(ErrorOf([&] { ro.Host.FormatRange(u"A1", FormatRequest(R"({"font":{"bold":true}})")); }),
            "formatting is not allowed");
  EXPECT_EQ(ro.Host.AddSheet(u"More"), -1);
  EXPECT_EQ(ro.Dump(), roBefore);

  // A whole-sheet format is refused instead of visiting 17 billion positions.
  TBook big;
  // The count is 16384 columns times 1048576 rows. It needs 64 bits: cut to 32 it would be 0 and
  // slip under the limit.
  EXPECT_EQ(ErrorOf([&] { big.Host.FormatRange(u"A1:XFD1048576", FormatRequest(R"({"font":{"bold":true}})")); }),
            "format_range covers 17179869184 cells; the limit is 100000 cells per call (format smaller ranges)");
  EXPECT_EQ(big.UndoDepth(), 0);
}

TEST(AIActions, HostSheetsAndNames) {
  TBook b;
  // An empty name lets the host choose the next free one, and the new sheet becomes the active
  // one.
  EXPECT_EQ(b.Host.AddSheet(u""), 1);
  EXPECT_EQ(b.Host.GetActiveSheetIndex(), 1);
  EXPECT_EQ(b.Host.GetSheetName(1), u"Sheet2");
  // Sheet names are compared without regard to case, so "sheet2" collides with Sheet2.
  EXPECT_EQ(b.Host.AddSheet(u"sheet2"), -1);  // the name is taken
  // Structure protection stops adding and renaming sheets, the first by a return of -1 and the
  // second by raising. Named ranges can still be set and deleted below.
  b.Book.SetStructureProtected(true);
  EXPECT_EQ(b.Host.AddSheet(u"Other"), -1);
  EXPECT_NE(ErrorOf([&] { b.Host.RenameSheet(0, u"X"); }), "(no error)");
  EXPECT_NE(ErrorOf([&] { b.Host.GetSheetName(5); }), "(no error)");
  b.Host.SetNamedRange(u"Total", u"=Sheet1!$A$1");
  EXPECT_EQ(b.Host.GetNamedRangeFormula(u"Total"), u"=Sheet1!$A$1");
  EXPECT_EQ(b.Host.DeleteNamedRange(u"Nope"), u"Error: named range not found: Nope");
  EXPECT_EQ(b.Host.DeleteNamedRange(u"Total"), u"Deleted named range Total");
  EXPECT_EQ(b.Host.SetZoom(150), u"Zoom set to 150%");
  EXPECT_EQ(b.Host.SetSheetRtl(true), u"Sheet RTL=True");
  EXPECT_EQ(b.Host.PrintSheet(false), u"Print started");
  EXPECT_EQ(b.Host.PrintLog().size(), 1u);
}

// Random sequences of the host's cell actions, all undone, give the original workbook back; all
// redone give the state after.
TEST(AIActions, RandomSequencesUndoAndRedoExactly) {
  // A fixed seed makes a failing round repeat exactly. Taking remainders of the raw output avoids
  // the standard distributions, whose results may differ between libraries.
  std::mt19937 rng(20261213);
  const char16_t* ranges[] = {u"A1:C3", u"B2", u"A1:A10", u"C2:E4", u"D1:D5", u"A5:B6"};
  const char* requests[] = {R"({"font":{"bold":true,"color":"#FF0000"}})",
                            R"({"fill":{"color":"#00FF00"}})",
                            R"({"fill":{}})",
                            R"({"border":{"all":true}})",
                            R"({"alignment":{"horizontal":"center"}})",
                            R"({"number_format":"0.0%"})"};
  for (int round = 0; round < 20; ++round) {
    TBook b;
    SheetAPI::TSheetRangeRef(SheetAPI::TSheetRangeRef::Create(b.Sheet, u"A1:D4", &b.Book.StyleSheet())).SetValue(3);
    const std::string before = b.Dump();
    int steps = 0;
    for (int i = 0; i < 12; ++i) {
      const std::u16string range = ranges[rng() % std::size(ranges)];
      switch (rng() % 5) {
        case 0: {
          const int32_t col = 1 + static_cast<int32_t>(rng() % 5), row = 1 + static_cast<int32_t>(rng() % 8);
          // The second write keeps a formula over A1:A4 in the sheet, so that row inserts near the
          // top meet a reference they may have to move.
          b.Host.SetCells({Write(TCellAddress::Create(col, row).ToA1(), u"number", u"", rng() % 100),
                           Write(u"E9", u"formula", u"SUM(A1:A4)")});
          ++steps;
          break;
        }
        case 1: b.Host.FormatRange(range, FormatRequest(requests[rng() % std::size(requests)])); break;
        case 2: b.Host.ClearRange(range, rng() % 2 == 0, true); break;
        case 3:
          // Merges only while the sheet has none, so ranges never overlap. The unmerge may find
          // nothing at A1, in which case it adds no step and the merge stays.
          if (b.Sheet->Merges().Count() == 0) b.Host.MergeRange(range);
          else b.Host.UnmergeRange(u"A1");
          break;
        default: b.Host.InsertRows(1 + static_cast<int32_t>(rng() % 4), 1); break;
      }
    }
    (void)steps;
    // Some actions may add no step, so the loops below run until the undo manager has nothing left
    // instead of counting to 12.
    const std::string after = b.Dump();
    while (b.Book.UndoManager().CanUndo()) b.Host.UndoEdit();
    // Stops the test at the first bad round, since the redo check after it would say nothing
    // useful.
    ASSERT_EQ(b.Dump(), before) << "round " << round;
    while (b.Book.UndoManager().CanRedo()) b.Host.RedoEdit();
    ASSERT_EQ(b.Dump(), after) << "round " << round;
  }
}
