// The cell record and the worksheet: cell writes and their events, what a cell shows, the
// structural edits that carry every part of the sheet along, and the compact cell store checked
// against a plain ordered map under random edits.

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.ValidationSources.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;
using QdvTest::NumberCell;
using QdvTest::TextCell;
using QdvTest::U8;

namespace {

TCellAddress A1(std::u16string_view ARef) { return TCellAddress::FromA1(ARef); }

// Without AResult the cell has no cached result at all, which is not the same as a result that is
// empty. The result is copied into the cell, so the pointer is needed only during the call.
TCell FormulaCell(std::u16string_view AFormula, const TCellValue* AResult = nullptr) {
  TCell c;
  c.Value = TCellValue::FromFormula(AFormula);
  if (AResult) c.SetCachedResult(*AResult);
  return c;
}

// Counts change events of one sheet.
struct TEventLog {
  // Addresses in the order the events came, with repeats kept, so the size is the number of
  // events.
  std::vector<TCellAddress> Addresses;
  void Attach(TWorksheet& ASheet) {
    ASheet.SetOnChange([this](TObject*, const TCellAddress& A, const TCell&, const TCell&) { Addresses.push_back(A); });
  }
};

}  // namespace

// ---- the cell record ----

TEST(CellRecord, EmptinessAndCachedResults) {
  TCell c = TCell::CreateEmpty();
  EXPECT_TRUE(c.IsEmpty());
  c.RichText.push_back({u"runs only", TCellFontInfo::Default()});
  EXPECT_TRUE(c.IsEmpty()) << "rich-text runs do not make a cell non-empty";

  c.Value = TCellValue::FromFormula(u"=A1");
  // A cached result is never itself a formula: one given as a formula is turned into a text with
  // the same characters, and its formula member stays empty.
  c.SetCachedResult(TCellValue::FromFormula(u"=B2"));
  EXPECT_TRUE(c.HasCachedValue);
  EXPECT_EQ(c.CachedValue.Kind, cvkText);
  EXPECT_EQ(c.CachedValue.Text, u"=B2");
  EXPECT_TRUE(c.CachedValue.Formula.empty());

  c.Sparkline = {spkLine, 3.0, 9.0, 0xFF, {1, 2, 3}};
  // Clearing the result also takes the sparkline off, because it is drawn from what the formula
  // gave. Only its kind and values are reset.
  c.ClearCachedResult();
  EXPECT_FALSE(c.HasCachedValue);
  EXPECT_EQ(c.CachedValue.Kind, cvkEmpty);
  EXPECT_EQ(c.Sparkline.Kind, spkNone);
  EXPECT_TRUE(c.Sparkline.Values.empty());
  EXPECT_EQ(c.Sparkline.MaxVal, 9.0) << "the sparkline's other numbers stay";
}

// ---- cell writes ----

TEST(WorksheetCells, EveryWriteRaisesTheEventAndRaisesTheBounds) {
  TWorksheet sheet(u"S");
  TEventLog log;
  log.Attach(sheet);
  // D7 was empty before, yet the clear raises the event and stretches the used bounds to column 4,
  // row 7. Writes only ever widen the bounds here; RecalcUsedBounds brings them back to the stored
  // cells.
  sheet.ClearCell(A1(u"D7"));
  EXPECT_EQ(log.Addresses.size(), 1u);
  EXPECT_FALSE(sheet.HasCell(A1(u"D7")));
  EXPECT_EQ(sheet.UsedMaxCol(), 4);
  EXPECT_EQ(sheet.UsedMaxRow(), 7);

  TCell styled;
  // A style other than 0 is enough for a cell to be stored, even without a value. Setting the
  // style back to 0 leaves nothing to keep, so that write removes the cell.
  styled.StyleIndex = 3;
  sheet.SetCell(A1(u"B2"), styled);
  EXPECT_TRUE(sheet.HasCell(A1(u"B2")));
  styled.StyleIndex = 0;
  sheet.SetCell(A1(u"B2"), styled);
  EXPECT_FALSE(sheet.HasCell(A1(u"B2"))) << "style 0 and nothing else is an empty cell";
  EXPECT_EQ(log.Addresses.size(), 3u);

  // With no cell stored the bounds come out as 1 and 1 rather than 0, so a loop over the used area
  // still has one cell to visit.
  sheet.RecalcUsedBounds();
  EXPECT_EQ(sheet.UsedMaxCol(), 1);
  EXPECT_EQ(sheet.UsedMaxRow(), 1);
}

TEST(WorksheetCells, TheEventCarriesOldAndNewCell) {
  TWorksheet sheet(u"S");
  sheet.SetCell(A1(u"C3"), NumberCell(1));
  TCell oldSeen, newSeen;
  sheet.SetOnChange([&](TObject* S, const TCellAddress&, const TCell& O, const TCell& N) {
    EXPECT_EQ(S, &sheet);
    // Both cells arrive by reference, so the handler copies them to have them after the call has
    // returned.
    oldSeen = O;
    newSeen = N;
  });
  sheet.SetCell(A1(u"C3"), TextCell(u"x"));
  EXPECT_EQ(oldSeen, NumberCell(1));
  EXPECT_EQ(newSeen, TextCell(u"x"));
}

// Formula results go to the results listener instead of the change event: one at a time outside
// a batch, once for the outermost batch inside one, nothing for a batch that wrote nothing.
TEST(WorksheetCells, ResultsReachTheResultsListenerInBatches) {
  TWorksheet sheet(u"S");
  for (const char16_t* ref : {u"B2", u"D7", u"C4"}) sheet.SetCell(A1(ref), FormulaCell(u"=1"));
  sheet.SetCell(A1(u"A1"), NumberCell(1));
  // Attached after the formulas were written, so anything it hears up to the write to A1 at the
  // end would be a formula result that went the wrong way.
  TEventLog changes;
  changes.Attach(sheet);
  std::vector<std::pair<TCellRange, std::size_t>> told;
  sheet.SetOnResultsChange([&](TObject* S, const TCellRange& R, std::size_t N) {
    EXPECT_EQ(S, &sheet);
    told.emplace_back(R, N);
  });
  const TCellValue two = TCellValue::FromNumber(2);
  EXPECT_TRUE(sheet.SetCachedResult(A1(u"B2"), two));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].first, TCellRange::FromA1(u"B2:B2"));
  EXPECT_EQ(told[0].second, 1u);
  told.clear();
  // Batches nest, and only the outer end reports. The inner end must stay silent, or the listener
  // would be told about D7 and C4 before B2 had been written.
  sheet.BeginResultBatch();
  sheet.BeginResultBatch();
  sheet.SetCachedResult(A1(u"D7"), two);
  sheet.SetCachedResult(A1(u"C4"), two);
  EXPECT_FALSE(sheet.SetCachedResult(A1(u"A1"), two));  // no formula: neither written nor told
  sheet.EndResultBatch();
  EXPECT_TRUE(told.empty());
  sheet.SetCachedResult(A1(u"B2"), two);
  sheet.EndResultBatch();
  ASSERT_EQ(told.size(), 1u);
  // One range covers the whole batch: D7, C4 and B2 span columns B to D and rows 2 to 7. The range
  // is a bounding box and so takes in cells that were not written; the count of 3 says how many
  // were.
  EXPECT_EQ(told[0].first, TCellRange::FromA1(u"B2:D7"));
  EXPECT_EQ(told[0].second, 3u);
  sheet.BeginResultBatch();
  sheet.EndResultBatch();
  sheet.EndResultBatch();  // none open
  EXPECT_EQ(told.size(), 1u);
  EXPECT_FALSE(sheet.InResultBatch());
  EXPECT_TRUE(changes.Addresses.empty());
  EXPECT_EQ(sheet.GetEffectiveValue(A1(u"C4")), two);
  // Other writes are changes as before.
  sheet.SetCell(A1(u"A1"), NumberCell(3));
  EXPECT_EQ(changes.Addresses.size(), 1u);
}

TEST(WorksheetCells, AddressesOutsideTheSheetAreIgnored) {
  const TCellAddress bad[] = {
      {0, 1}, {1, 0}, {-1, -4}, {MaxColumns + 1, 1}, {1, MaxRows + 1}, {MaxColumns + 1, MaxRows + 1}};
  // A new sheet for each address, so a bound or a cell left behind by one cannot hide or cause a
  // failure for the next.
  for (const TCellAddress& a : bad) {
    TWorksheet sheet(u"S");
    TEventLog log;
    log.Attach(sheet);
    sheet.SetCell(a, NumberCell(5));
    sheet.StoreCellQuietly(a, NumberCell(5));
    sheet.SetHyperlink(a.Col, a.Row, u"http://x");
    EXPECT_TRUE(log.Addresses.empty()) << a.Col << "," << a.Row;
    EXPECT_EQ(sheet.CellCount(), 0);
    EXPECT_EQ(sheet.HyperlinkCount(), 0);
    // An ignored write must not widen the used bounds either, unlike a write of an empty cell to a
    // valid address.
    EXPECT_EQ(sheet.UsedMaxCol(), 1);
    EXPECT_EQ(sheet.UsedMaxRow(), 1);
    EXPECT_EQ(sheet.GetCell(a), TCell::CreateEmpty());
    EXPECT_EQ(sheet.GetDisplayText(a, nullptr), u"");
  }
  TWorksheet sheet(u"S");
  // The last column and row themselves belong to the sheet; the limits are inclusive.
  sheet.SetCell(A1(u"XFD1048576"), NumberCell(1));
  EXPECT_EQ(sheet.CellKeys(), std::vector<std::u16string>{u"XFD1048576"});
}

TEST(WorksheetCells, EveryMemberRoundTrips) {
  std::vector<TCell> cells;
  cells.push_back(NumberCell(-0.0));
  cells.push_back(TextCell(u""));
  cells.push_back(TextCell(u"a long text that is not pooled because it is rather long"));
  TCell b;
  b.Value = TCellValue::FromBoolean(true);
  b.StyleIndex = 7;
  cells.push_back(b);
  TCell e;
  e.Value = TCellValue::FromError(ceNA);
  e.HasFormatOverride = true;
  e.FormatOverride.Font.Bold = true;
  e.FormatOverride.NumberFormat = u"0.00";
  cells.push_back(e);
  const TCellValue result = TCellValue::FromNumber(42);
  cells.push_back(FormulaCell(u"=SUM(A1:A3)", &result));
  TCell odd = NumberCell(3);
  odd.Value.Text = u"stray text";  // a value with a member its kind does not use
  cells.push_back(odd);
  TCell rich = TextCell(u"ab");
  rich.RichText = {{u"a", TCellFontInfo::Default()}, {u"b", {u"Arial", 14, true}}};
  cells.push_back(rich);
  TCell spark = FormulaCell(u"=SPARKLINE(A1:A3)");
  spark.Sparkline = {spkColumn, 1.5, 4.0, 0xFF00FF, {1, 4, 2}};
  cells.push_back(spark);
  TCell hiddenOverride;  // an own format that is switched off still comes back
  hiddenOverride.StyleIndex = 2;
  // The override flag stays false here. Style 2 makes the cell count as non-empty, so it is stored
  // and its unused format can be read back.
  hiddenOverride.FormatOverride.Font.Size = 20;
  cells.push_back(hiddenOverride);

  TWorksheet sheet(u"S");
  for (std::size_t i = 0; i < cells.size(); ++i) sheet.SetCell({1, int32_t(i) + 1}, cells[i]);
  for (std::size_t i = 0; i < cells.size(); ++i) EXPECT_EQ(sheet.GetCellAt(1, int32_t(i) + 1), cells[i]) << i;
  // The comparison above cannot tell -0.0 from 0.0, as the two are equal, so the sign is checked
  // by itself.
  EXPECT_TRUE(std::signbit(sheet.GetCellAt(1, 1).Value.Number));
}

// ---- effective values, formats and display texts ----

TEST(WorksheetValues, EffectiveValueOfFormulasSpillsAndPlainCells) {
  TWorksheet sheet(u"S");
  const TCellValue seven = TCellValue::FromNumber(7);
  sheet.SetCell(A1(u"B2"), FormulaCell(u"=SEQUENCE(2)", &seven));
  // The spill covers B2:B3, two rows by one column from B2. B3 gets a stored cell below that has
  // only a style, to show that such a cell does not hide the spilled 8.
  sheet.Spills().SetSpill(2, 2, 2, 1, {TCellValue::FromNumber(7), TCellValue::FromNumber(8)});
  sheet.SetCell(A1(u"A1"), FormulaCell(u"=1"));
  sheet.SetCell(A1(u"A2"), TextCell(u"t"));
  TCell styledEmpty;
  styledEmpty.StyleIndex = 1;
  sheet.SetCell(A1(u"B3"), styledEmpty);

  EXPECT_EQ(sheet.GetEffectiveValue(A1(u"B2")), seven) << "an anchor gives its own result";
  EXPECT_EQ(sheet.GetEffectiveValue(A1(u"B3")), TCellValue::FromNumber(8)) << "an empty stored cell shows the spill";
  EXPECT_EQ(sheet.GetEffectiveValue(A1(u"A1")), TCellValue()) << "no cached result";
  EXPECT_EQ(sheet.GetEffectiveValue(A1(u"A2")), TCellValue::FromText(u"t"));
  // The stored value of a formula cell is the formula itself; only the effective value looks to
  // the cached result.
  EXPECT_EQ(sheet.GetStoredValue(A1(u"A1")).Formula, u"=1");
}

TEST(WorksheetValues, ResolveFormatWithStyleSheetOverrideAndConditionalFormats) {
  TQuadrivonStyleSheet styles;
  TCellFormat italic = TCellFormat::Default();
  italic.Font.Italic = true;
  const int32_t italicIndex = styles.AddCellXf(italic);

  TWorksheet sheet(u"S");
  TCell styled = NumberCell(10);
  styled.StyleIndex = italicIndex;
  sheet.SetCell(A1(u"A1"), styled);
  // This cell has both an italic style and an own format. The own format takes the place of the
  // style as a whole and is not merged with it, which is why A2 comes out in Arial and not italic.
  TCell own = NumberCell(1);
  own.StyleIndex = italicIndex;
  own.HasFormatOverride = true;
  own.FormatOverride.Font.Name = u"Arial";
  sheet.SetCell(A1(u"A2"), own);
  TCell outside = NumberCell(1);
  // Lies beyond the formats in the style sheet; such an index gives the default format instead of
  // an error.
  outside.StyleIndex = 999;
  sheet.SetCell(A1(u"A3"), outside);

  EXPECT_TRUE(sheet.ResolveFormat(A1(u"A1"), &styles).Font.Italic);
  EXPECT_FALSE(sheet.ResolveFormat(A1(u"A1"), nullptr).Font.Italic);
  EXPECT_EQ(sheet.ResolveFormat(A1(u"A2"), &styles).Font.Name, u"Arial");
  EXPECT_FALSE(sheet.ResolveFormat(A1(u"A2"), &styles).Font.Italic);
  EXPECT_EQ(sheet.ResolveFormat(A1(u"A3"), &styles), TCellFormat::Default());

  // Bold for values above 5. A1 holds 10 and becomes bold while staying italic from its style; A2
  // holds 1 and keeps its format.
  TConditionalFormatRule rule;
  rule.Ranges = {TCellRange::FromA1(u"A1:A3")};
  rule.Operator_ = cfoGreaterThan;
  rule.Formula1 = u"5";
  rule.HasBold = true;
  rule.Bold = true;
  sheet.ConditionalFormats().AddRule(rule);
  const TCellFormat a1 = sheet.ResolveFormat(A1(u"A1"), &styles);
  EXPECT_TRUE(a1.Font.Bold && a1.Font.Italic) << "the rule changes the style's format in place";
  EXPECT_FALSE(sheet.ResolveFormat(A1(u"A2"), &styles).Font.Bold);
}

TEST(WorksheetValues, DisplayTexts) {
  TQuadrivonStyleSheet styles;
  TCellFormat twoPlaces = TCellFormat::Default();
  twoPlaces.NumberFormat = u"0.00";
  const int32_t fixed = styles.AddCellXf(twoPlaces);
  auto styled = [fixed](TCell C) {
    C.StyleIndex = fixed;
    return C;
  };
  const TCellValue three = TCellValue::FromNumber(3);
  TCell boolean;
  boolean.Value = TCellValue::FromBoolean(true);
  TCell rich = TextCell(u"plain");
  rich.RichText = {{u"ri", TCellFontInfo::Default()}, {u"ch", TCellFontInfo::Default()}};
  // Runs normally replace the text of the cell, but runs without a single character would show
  // nothing, so the cell's own text is used.
  TCell emptyRuns = TextCell(u"plain");
  emptyRuns.RichText = {{u"", TCellFontInfo::Default()}};

  // The order of precedence is in these rows: showing formulas wins over a cached result, a
  // formula without a result shows its text, and number codes reach numbers only. Hiding zeros
  // takes in numbers as close to zero as 1e-13 but not the text 0.
  struct TCase {
    const char* Name;
    TCell Cell;
    bool ShowFormulas, ShowZeros;
    std::u16string Expected;
  } cases[] = {
      {"number through its code", styled(NumberCell(2.5)), false, true, u"2.50"},
      {"text ignores the code", styled(TextCell(u"abc")), false, true, u"abc"},
      {"boolean ignores the code", styled(boolean), false, true, u"TRUE"},
      {"formula without result", styled(FormulaCell(u"=A1+1")), false, true, u"=A1+1"},
      {"formula with result", styled(FormulaCell(u"=A1+1", &three)), false, true, u"3.00"},
      {"show formulas", styled(FormulaCell(u"=A1+1", &three)), true, true, u"=A1+1"},
      {"tiny number hidden", NumberCell(1e-13), false, false, u""},
      {"zero shown", NumberCell(0), false, true, u"0"},
      {"text zero not hidden", TextCell(u"0"), false, false, u"0"},
      {"rich text runs", rich, false, true, u"rich"},
      {"empty runs fall back", emptyRuns, false, true, u"plain"},
  };
  for (const TCase& c : cases) {
    TWorksheet sheet(u"S");
    sheet.SetShowFormulas(c.ShowFormulas);
    sheet.SetShowZeros(c.ShowZeros);
    sheet.SetCell(A1(u"B2"), c.Cell);
    EXPECT_EQ(U8(sheet.GetDisplayText(A1(u"B2"), &styles)), U8(c.Expected)) << c.Name;
  }

  TWorksheet sheet(u"S");
  const TCellValue zero = TCellValue::FromNumber(0);
  sheet.SetCell(A1(u"A1"), FormulaCell(u"=0", &zero));
  // One row by two columns from C1, so 0.5 falls on D1. That cell is then stored with only a
  // style, and its code 0.00 turns the spilled number into 0.50.
  sheet.Spills().SetSpill(3, 1, 1, 2, {TCellValue::FromNumber(1), TCellValue::FromNumber(0.5)});
  sheet.SetCell(A1(u"D1"), styled(TCell{}));
  EXPECT_EQ(sheet.GetDisplayText(A1(u"D1"), &styles), u"0.50") << "a spilled value takes the cell's format";
  sheet.SetShowZeros(false);
  EXPECT_EQ(sheet.GetDisplayText(A1(u"A1"), &styles), u"") << "a zero result is hidden";
  EXPECT_EQ(sheet.GetDisplayText(A1(u"Z9"), &styles), u"");
}

// ---- structural edits ----

TEST(WorksheetStructure, InsertMovesCellsQuietlyAndClearsResults) {
  TWorksheet sheet(u"S");
  const TCellValue one = TCellValue::FromNumber(1);
  sheet.SetCell(A1(u"A2"), FormulaCell(u"=1", &one));
  sheet.SetCell(A1(u"A3"), FormulaCell(u"=2", &one));
  TCell onlyResult;  // nothing but a cached result: empty once the result is cleared
  onlyResult.SetCachedResult(one);
  sheet.SetCell(A1(u"C9"), onlyResult);
  TEventLog log;
  log.Attach(sheet);

  // Two rows go in before row 3, so A3 moves to A5. C9 would move to C11, but its cached result
  // was all it had, so it is dropped and missing from the keys checked below.
  sheet.InsertRows(3, 2);
  EXPECT_TRUE(log.Addresses.empty());
  EXPECT_FALSE(sheet.HasCell(A1(u"A3")));
  EXPECT_EQ(sheet.GetCell(A1(u"A5")).Value.Formula, u"=2");
  EXPECT_FALSE(sheet.GetCell(A1(u"A5")).HasCachedValue);
  EXPECT_EQ(sheet.GetCell(A1(u"A2")).Value.Formula, u"=1");
  EXPECT_FALSE(sheet.GetCell(A1(u"A2")).HasCachedValue) << "cells that did not move lose their results too";
  EXPECT_EQ(sheet.CellKeys(), (std::vector<std::u16string>{u"A2", u"A5"}));

  sheet.DeleteRows(5, 1);
  EXPECT_EQ(sheet.CellKeys(), std::vector<std::u16string>{u"A2"});
  // Structural edits work the used bounds out again, unlike clearing a cell: with row 5 gone the
  // last used row falls to 2.
  EXPECT_EQ(sheet.UsedMaxRow(), 2);
  EXPECT_TRUE(log.Addresses.empty());
}

TEST(WorksheetStructure, CellsPushedPastTheLastRowOrColumnAreDropped) {
  TWorksheet sheet(u"S");
  sheet.SetCell({1, MaxRows - 1}, NumberCell(1));
  sheet.SetCell({1, MaxRows}, NumberCell(2));
  sheet.SetCell({MaxColumns, 1}, NumberCell(3));
  sheet.SetHyperlink(1, MaxRows, u"gone");
  // The row insert moves the 1 onto the last row, pushes the 2 off the sheet and takes the 3 to
  // row 2. The column insert then moves the 1 to column B and pushes the 3 out, so a single cell
  // is left at B1048576.
  sheet.InsertRows(1, 1);
  sheet.InsertColumns(1, 1);
  EXPECT_EQ(sheet.CellKeys(), std::vector<std::u16string>{u"B1048576"});
  EXPECT_EQ(sheet.GetCellAt(2, MaxRows), NumberCell(1));
  EXPECT_EQ(sheet.HyperlinkCount(), 0);
  EXPECT_EQ(sheet.UsedMaxCol(), 2);
  EXPECT_EQ(sheet.UsedMaxRow(), MaxRows);

  // MoveRows takes the first row, the number of rows and the row to put them before. Ten rows from
  // the sixth-last reach past the end, and the whole move is refused rather than cut short.
  EXPECT_FALSE(sheet.MoveRows(MaxRows - 5, 10, 1)) << "a block reaching past the sheet is not moved";
  EXPECT_FALSE(sheet.MoveRows(3, 2, 4)) << "a destination inside the block";
  EXPECT_EQ(sheet.CellKeys(), std::vector<std::u16string>{u"B1048576"});
  // A start before the first row or after the last makes the insert do nothing.
  sheet.InsertRows(0, 1);
  sheet.InsertRows(MaxRows + 1, 1);
  EXPECT_EQ(sheet.CellKeys(), std::vector<std::u16string>{u"B1048576"});
}

TEST(WorksheetStructure, FrozenPanesFollowInsertsAndDeletes) {
  struct TCase {
    bool Insert;
    int32_t Start, Count, Expected;
  } cases[] = {{true, 2, 1, 3}, {true, 3, 1, 2}, {false, 1, 5, 0}, {false, 2, 1, 1}};
  for (const TCase& c : cases) {
    TWorksheet sheet(u"S");
    sheet.SetFrozenRows(2);
    sheet.SetFrozenCols(2);
    if (c.Insert) {
      sheet.InsertRows(c.Start, c.Count);
      sheet.InsertColumns(c.Start, c.Count);
    } else {
      sheet.DeleteRows(c.Start, c.Count);
      sheet.DeleteColumns(c.Start, c.Count);
    }
    EXPECT_EQ(sheet.FrozenRows(), c.Expected) << c.Insert << " " << c.Start;
    EXPECT_EQ(sheet.FrozenCols(), c.Expected) << c.Insert << " " << c.Start;
  }
  TWorksheet sheet(u"S");
  sheet.SetFrozenRows(2);
  sheet.MoveRows(1, 1, 5);
  EXPECT_EQ(sheet.FrozenRows(), 2) << "moves leave frozen panes alone";
}

namespace {

// Positions of rows (or columns) tracked by identity through a script of edits.
struct TAxisTrack {
  std::vector<int32_t> Ids;  // position p holds Ids[p - 1]
  int32_t NextNew = -1;
  explicit TAxisTrack(int32_t N) {
    for (int32_t i = 1; i <= N; ++i) Ids.push_back(i);
  }
  // An id that is no longer in the list gives one position past its end, so this is meaningful
  // only for lines the script does not delete.
  int32_t Pos(int32_t AId) const {
    return static_cast<int32_t>(std::find(Ids.begin(), Ids.end(), AId) - Ids.begin()) + 1;
  }
  void Insert(int32_t AAt, int32_t ACount) {
    // Each new line goes in at the same place and pushes the previous one down, so their ids run
    // backwards. That is harmless, as no one asks for the position of an inserted line.
    for (int32_t i = 0; i < ACount; ++i) Ids.insert(Ids.begin() + (AAt - 1), NextNew--);
  }
  void Delete(int32_t AAt, int32_t ACount) { Ids.erase(Ids.begin() + (AAt - 1), Ids.begin() + (AAt - 1 + ACount)); }
  void Move(int32_t AStart, int32_t ACount, int32_t ADestBefore) {
    int32_t final = 0;
    ASSERT_TRUE(NormalizeMoveDest(AStart, ACount, ADestBefore, final));
    std::vector<int32_t> block(Ids.begin() + (AStart - 1), Ids.begin() + (AStart - 1 + ACount));
    Ids.erase(Ids.begin() + (AStart - 1), Ids.begin() + (AStart - 1 + ACount));
    Ids.insert(Ids.begin() + (final - 1), block.begin(), block.end());
  }
};

// A sheet holding one of every part, all placed at D10 (E11, F14 for the far corners).
void FillEveryPart(TWorksheet& S) {
  S.SetCell(A1(u"D10"), NumberCell(1));
  S.MergeRange(TCellRange::FromA1(u"D10:E11"));
  // The spill stands apart at A1:A2. Its place is of no account, because the check wants no spill
  // left after any edit.
  S.Spills().SetSpill(1, 1, 2, 1, {TCellValue::FromNumber(1), TCellValue::FromNumber(2)});
  S.Sizing().SetRowHeightPt(10, 30);
  S.Sizing().SetColWidthChars(4, 20);
  S.Tables().Add(std::make_unique<TSheetTable>(u"T", TCellRange::FromA1(u"D10:F14")));
  S.PivotTables().Add(std::make_unique<TPivotTable>(u"P", 1, A1(u"D10")));
  S.Slicers().Add(std::make_unique<TSheetSlicer>(u"Sl", skSlicer, 1, 0, A1(u"D10")));
  TDataValidationRule v;
  v.Ranges = {TCellRange::FromA1(u"D10:F14")};
  v.ValidationType = dvtWhole;
  S.Validations().AddRule(v);
  TConditionalFormatRule cf;
  cf.Ranges = {TCellRange::FromA1(u"D10:F14")};
  S.ConditionalFormats().AddRule(cf);
  S.Comments().SetComment(4, 10, u"me", u"note");
  S.AutoFilter().Enable(TCellRange::FromA1(u"D10:F14"));
  auto drawing = std::make_unique<TSheetDrawing>();
  drawing->Anchor.FromCol = 4;
  drawing->Anchor.FromRow = 10;
  drawing->Anchor.ToCol = 6;
  drawing->Anchor.ToRow = 14;
  S.Drawings().Add(std::move(drawing));
  S.PageSetup().SetPrintArea(TCellRange::FromA1(u"D10:F14"));
  S.PageSetup().AddRowBreak(10);
  S.PageSetup().AddColBreak(4);
  S.SetHyperlink(4, 10, u"https://example.com");
}

// R is where D10:F14 should be now and AMergeEnd where E11 went. The slicer gets its own address,
// since it does not follow moves and so parts from the rest during the script.
void ExpectEveryPartAt(const TWorksheet& S, const TCellRange& R, const TCellAddress& AMergeEnd,
                       const TCellAddress& ASlicer, const std::string& AStep) {
  // Adds the step to each failure message below, as the same checks run once for each edit in the
  // script.
  SCOPED_TRACE(AStep);
  const TCellAddress tl{R.StartCol, R.StartRow};
  EXPECT_EQ(S.CellKeys(), std::vector<std::u16string>{tl.ToKey()});
  EXPECT_EQ(S.Merges().GetItem(0).AsRange(), TCellRange::Create(tl.Col, tl.Row, AMergeEnd.Col, AMergeEnd.Row));
  EXPECT_EQ(S.Spills().SpillCount(), 0);
  EXPECT_EQ(S.Sizing().GetRowHeightPt(tl.Row), 30.0);
  EXPECT_EQ(S.Sizing().GetColWidthChars(tl.Col), 20.0);
  EXPECT_EQ(S.Tables().GetItem(0)->Ref(), R);
  EXPECT_EQ(S.Tables().GetItem(0)->Filter().Range(), R);  // the table's own filter goes with it
  EXPECT_EQ(S.PivotTables().GetItem(0)->Dest(), tl);
  EXPECT_EQ(S.Slicers().GetItem(0)->Anchor(), ASlicer);
  EXPECT_EQ(S.Validations().GetRule(0).Ranges.at(0), R);
  EXPECT_EQ(S.ConditionalFormats().GetRule(0).Ranges.at(0), R);
  EXPECT_TRUE(S.Comments().HasComment(tl.Col, tl.Row));
  EXPECT_EQ(S.AutoFilter().Range(), R);
  const TDrawingAnchor& anchor = S.Drawings().GetItem(0)->Anchor;
  EXPECT_EQ(TCellRange::Create(anchor.FromCol, anchor.FromRow, anchor.ToCol, anchor.ToRow), R);
  EXPECT_EQ(S.PageSetup().PrintArea(), R);
  EXPECT_EQ(S.PageSetup().RowBreaks(), std::vector<int32_t>{tl.Row});
  EXPECT_EQ(S.PageSetup().ColBreaks(), std::vector<int32_t>{tl.Col});
  std::u16string link;
  EXPECT_TRUE(S.FindHyperlink(tl.Col, tl.Row, link));
}

}  // namespace

TEST(WorksheetStructure, EveryPartFollowsAScriptOfEdits) {
  // A is the first row or column and B the number of them. C is used by moves only and is the
  // position the block is put before.
  struct TStep {
    const char* Kind;  // insert, delete, move
    bool Rows;
    int32_t A, B, C;
  } script[] = {
      {"insert", true, 5, 2, 0}, {"insert", false, 2, 1, 0}, {"delete", true, 1, 3, 0},
      {"move", true, 1, 3, 30},  {"move", false, 5, 3, 2},   {"delete", false, 5, 1, 0},
      {"insert", true, 6, 1, 0}, {"move", true, 7, 5, 3},    {"insert", false, 1, 3, 0},
  };
  TWorksheet sheet(u"S");
  FillEveryPart(sheet);
  // Long enough for the positions the script uses, the highest being 30. The lists stand for the
  // first 100 lines only, so a step reaching further would need a larger number.
  TAxisTrack rows(100), cols(100);
  TCellAddress slicer = A1(u"D10");
  for (const TStep& s : script) {
    TAxisTrack& axis = s.Rows ? rows : cols;
    const std::string name = std::string(s.Kind) + (s.Rows ? " rows " : " columns ") + std::to_string(s.A);
    if (std::string(s.Kind) == "insert") {
      s.Rows ? sheet.InsertRows(s.A, s.B) : sheet.InsertColumns(s.A, s.B);
      axis.Insert(s.A, s.B);
    } else if (std::string(s.Kind) == "delete") {
      s.Rows ? sheet.DeleteRows(s.A, s.B) : sheet.DeleteColumns(s.A, s.B);
      axis.Delete(s.A, s.B);
    } else {
      ASSERT_TRUE(s.Rows ? sheet.MoveRows(s.A, s.B, s.C) : sheet.MoveColumns(s.A, s.B, s.C)) << name;
      axis.Move(s.A, s.B, s.C);
    }
    // Slicers float over the cells: shifts carry an anchor at or after the start, moves leave it.
    int32_t& anchor = s.Rows ? slicer.Row : slicer.Col;
    // The slicer is worked out by hand because it has rules of its own. Its row goes 10, 12, 9,
    // stays there through the first row move, then becomes 10; its column goes 4, 5, 4, 7. It ends
    // at G10.
    if (std::string(s.Kind) == "insert" && anchor >= s.A) anchor += s.B;
    if (std::string(s.Kind) == "delete" && anchor >= s.A) anchor = std::max(1, anchor - s.B);
    // Joining the tracked corners gives the right range only while the script keeps the lines
    // between them together, as it does here. After the last step the range is E3:G7 and the merge
    // ends at F4.
    const TCellRange r = TCellRange::Create(cols.Pos(4), rows.Pos(10), cols.Pos(6), rows.Pos(14));
    ExpectEveryPartAt(sheet, r, {cols.Pos(5), rows.Pos(11)}, slicer, name);
  }
}

TEST(WorksheetStructure, HyperlinksFollowTheirCells) {
  TWorksheet sheet(u"S");
  sheet.SetCell(A1(u"B4"), TextCell(u"link"));
  sheet.SetHyperlink(2, 4, u"  https://x  ");
  // The link starts at B4 and goes to B1 with the move and to B3 with the insert of two rows.
  // Deleting row 3 then removes the link together with its cell.
  sheet.MoveRows(4, 1, 1);
  std::u16string target;
  EXPECT_TRUE(sheet.FindHyperlink(2, 1, target));
  EXPECT_EQ(target, u"  https://x  ") << "stored untrimmed";
  sheet.InsertRows(1, 2);
  EXPECT_FALSE(sheet.FindHyperlink(2, 1, target));
  EXPECT_TRUE(sheet.FindHyperlink(2, 3, target)) << "the link stays with its cell";
  EXPECT_EQ(sheet.GetCellAt(2, 3), TextCell(u"link"));
  sheet.DeleteRows(3, 1);
  EXPECT_EQ(sheet.HyperlinkCount(), 0);
  sheet.SetHyperlink(1, 1, u"a");
  sheet.SetHyperlink(1, 1, u"   ");
  EXPECT_EQ(sheet.HyperlinkCount(), 0) << "a blank target removes the link";
}

// ---- merges, validation lists, auto-fit, tables ----

TEST(WorksheetParts, MergeSpans) {
  TWorksheet sheet(u"S");
  // The corners may come in any order: C4:B2 is taken as B2:C4, which is two columns by three
  // rows.
  sheet.MergeRange(TCellRange::FromA1(u"C4:B2"));
  sheet.MergeRange(TCellRange::FromA1(u"E5:E5"));
  int32_t cols = 0, rows = 0;
  EXPECT_TRUE(sheet.GetMergeSpan(2, 2, cols, rows));
  EXPECT_EQ(cols, 2);
  EXPECT_EQ(rows, 3);
  // Only the top-left cell of a merge answers with its span. For any other cell the call returns
  // false and sets both outputs to 1, which the sum below checks.
  EXPECT_FALSE(sheet.GetMergeSpan(3, 3, cols, rows));
  EXPECT_EQ(cols + rows, 2);
  EXPECT_FALSE(sheet.GetMergeSpan(5, 5, cols, rows)) << "a one-cell merge";
  // Any cell of a merge will do to undo it, here its far corner. What remains is the one-cell
  // merge at E5, which is kept in the list although it has no span.
  sheet.UnmergeAt(3, 4);
  EXPECT_EQ(sheet.Merges().Count(), 1);
}

// The one resolver of list sources, on a sheet of its own: a formula cell gives its result's text
// (none before it was computed), a range on another sheet its cells, a missing sheet nothing.
TEST(WorksheetParts, ValidationListItems) {
  TWorkbook book;
  TWorksheet& sheet = *book.AddSheet(u"Data");
  sheet.SetCell(A1(u"A1"), TextCell(u"red"));
  sheet.SetCell(A1(u"A3"), NumberCell(2.5));
  sheet.SetCell(A1(u"B1"), TextCell(u"outside"));
  sheet.SetCell(A1(u"A4"), FormulaCell(u"=A1"));
  const TCellValue r = TCellValue::FromText(u"result");
  sheet.SetCell(A1(u"A5"), FormulaCell(u"=B1", &r));
  book.AddSheet(u"Lists")->SetCell(A1(u"C2"), TextCell(u"far"));
  // From A1:A9, in order of rows: A2 is empty and A4 has a formula without a result, so both are
  // left out rather than listed as blank items.
  const std::vector<std::u16string> column = {u"red", u"2.5", u"result"};
  // Sources that are spelled differently but mean the same cells have to agree. A list typed in
  // place is split at commas and its items trimmed, and a whole column gives only the cells that
  // hold something.
  struct TCase {
    std::u16string Formula;
    std::vector<std::u16string> Items;
  } cases[] = {
      {u"=$A$1:$A$9", column}, {u"=data!A1:A9", column},         {u"'Data'!$A1:A9", column},
      {u"=Other!A1:A9", {}},   {u"x, y ,z", {u"x", u"y", u"z"}}, {u"=A1", {u"red"}},
      {u"=Lists!C:C", {u"far"}},
  };
  const int32_t index = book.IndexOfSheet(&sheet);
  for (const TCase& c : cases) EXPECT_EQ(ValidationListItems(book, index, c.Formula), c.Items) << U8(c.Formula);
  // A name kept relative to A1 lists the cells as seen from the cell validated; a fixed one stays.
  book.SetNamedFormula(u"choices", u"=Data!B1:B2");
  book.SetNamedFormula(u"fixed", u"=Data!$B$1:$B$2");
  sheet.SetCell(A1(u"D3"), TextCell(u"one"));
  sheet.SetCell(A1(u"D4"), TextCell(u"two"));
  // The two numbers are the column and row of the cell validated. Seen from C3 the name moves two
  // columns and two rows from A1, so B1:B2 becomes D3:D4 with the texts one and two.
  EXPECT_EQ(ValidationListItems(book, index, u"=choices", 3, 3), (std::vector<std::u16string>{u"one", u"two"}));
  EXPECT_EQ(ValidationListItems(book, index, u"=choices", 1, 1), (std::vector<std::u16string>{u"outside"}));
  EXPECT_EQ(ValidationListItems(book, index, u"=fixed", 3, 3), (std::vector<std::u16string>{u"outside"}));
}

TEST(WorksheetParts, AutoFitSetsEveryUsedColumnAndSkipsMerges) {
  TWorksheet sheet(u"S");
  sheet.SetCell(A1(u"A1"), TextCell(std::u16string(20, u'x')));
  TCell bold = TextCell(std::u16string(50, u'y'));
  bold.HasFormatOverride = true;
  bold.FormatOverride.Font.Bold = true;
  sheet.SetCell(A1(u"B2"), bold);
  sheet.SetCell(A1(u"C1"), TextCell(std::u16string(30, u'z')));
  sheet.MergeRange(TCellRange::FromA1(u"C1:D1"));
  sheet.Spills().SetSpill(1, 2, 2, 1, {TCellValue::FromNumber(1), TCellValue::FromText(std::u16string(12, u's'))});
  // Zeros stand for the built-in limits, 8.43 to 48. A width is the number of characters plus 2,
  // so 20 gives 22, and bold text counts 1.1 times, so 50 gives 57, which is cut to 48.
  sheet.AutoFitColumns(nullptr, 0, 0);
  EXPECT_DOUBLE_EQ(sheet.Sizing().GetColWidthChars(1), 22.0);
  EXPECT_DOUBLE_EQ(sheet.Sizing().GetColWidthChars(2), 48.0) << "clamped to the maximum";
  // The text of C1 runs over C1:D1, so column C alone need not hold it. With nothing measured the
  // column takes the lower limit, which is 8.43 here and 10 in the next call.
  EXPECT_DOUBLE_EQ(sheet.Sizing().GetColWidthChars(3), 8.43) << "a merge across columns is not measured";
  EXPECT_EQ(sheet.Sizing().ColWidths().size(), 3u);

  sheet.AutoFitColumns(nullptr, 10, 100);
  EXPECT_NEAR(sheet.Sizing().GetColWidthChars(2), 50 * 1.1 + 2, 1e-9);
  EXPECT_DOUBLE_EQ(sheet.Sizing().GetColWidthChars(3), 10.0);
  // The spill now covers A2:A4 and its longest text, 30 characters, falls on row 4, giving 30 + 2
  // = 32.
  sheet.Spills().SetSpill(1, 2, 3, 1, {TCellValue::FromNumber(1), {}, TCellValue::FromText(std::u16string(30, u's'))});
  sheet.SetCell(A1(u"A4"), TCell{});  // raises the used rows over the spill
  sheet.AutoFitColumns(nullptr, 1, 100);
  EXPECT_DOUBLE_EQ(sheet.Sizing().GetColWidthChars(1), 32.0) << "spilled texts count";
}

TEST(WorksheetParts, ScansOfAFarCornerVisitOnlyStoredCells) {
  TWorksheet sheet(u"S");
  sheet.SetCell(A1(u"A1"), TextCell(u"a"));
  sheet.SetCell(A1(u"XFD1048576"), TextCell(u"far"));
  int32_t visited = 0;
  sheet.ForEachCellInRange(TCellRange::Create(1, 1, MaxColumns, MaxRows),
                           [&](const TCellAddress&, const TCell&) { ++visited; });
  EXPECT_EQ(visited, 2);
  sheet.AutoFitColumns(nullptr, 0, 0);  // would never finish if it walked every address
  // Three characters plus 2 would be a width of 5, so the column is raised to the lower limit.
  EXPECT_DOUBLE_EQ(sheet.Sizing().GetColWidthChars(MaxColumns), 8.43);
  visited = 0;
  // The range leaves out only the first and last columns. Both stored cells lie in rows it covers,
  // so they have to be turned away by their column.
  sheet.ForEachCellInRange(TCellRange::FromA1(u"B1:XFC1048576"), [&](const TCellAddress&, const TCell&) { ++visited; });
  EXPECT_EQ(visited, 0);
}

TEST(WorksheetParts, TableColumnNamesAndInsertedTableRows) {
  TWorksheet sheet(u"S");
  sheet.Tables().Add(std::make_unique<TSheetTable>(u"T", TCellRange::FromA1(u"B2:D5")));
  TCell header = TextCell(u"plain");
  header.RichText = {{u"Ri", TCellFontInfo::Default()}, {u"ch", TCellFontInfo::Default()}};
  sheet.SetCell(A1(u"B2"), header);
  sheet.SetCell(A1(u"C2"), NumberCell(7));
  sheet.RefreshTableColumnNames();
  // The names come from row 2 of the table: the runs win over the plain text in B2, the number in
  // C2 becomes text, and the empty D2 gets a name made from its place in the table.
  EXPECT_EQ(sheet.Tables().GetItem(0)->ColumnNames(), (std::vector<std::u16string>{u"Rich", u"7", u"Column3"}));

  TCell styled = FormulaCell(u"=B3*2");
  styled.StyleIndex = 4;
  sheet.SetCell(A1(u"C3"), styled);
  TCell own = NumberCell(1);
  own.HasFormatOverride = true;
  own.FormatOverride.NumberFormat = u"0%";
  sheet.SetCell(A1(u"D3"), own);
  // The insert stretches the table from row 5 to row 6 but leaves the new row blank. Filling it is
  // a second step, done by PropagateTableInsert, which has to come after the insert and be given
  // the same start and count.
  sheet.InsertRows(4, 1);
  ASSERT_EQ(sheet.Tables().GetItem(0)->Ref(), TCellRange::FromA1(u"B2:D6"));
  TEventLog log;
  log.Attach(sheet);
  sheet.PropagateTableInsert(true, 4, 1);
  // Row 4 is filled from row 3, the one above: the formula of C3 is moved down by a row and D3
  // passes on only its format. B3 is empty, so nothing is written for B4 and the log holds two
  // events.
  EXPECT_EQ(sheet.GetCell(A1(u"C4")).Value.Formula, u"=B4*2");
  EXPECT_EQ(sheet.GetCell(A1(u"C4")).StyleIndex, 4);
  EXPECT_TRUE(sheet.GetCell(A1(u"D4")).HasFormatOverride);
  EXPECT_EQ(sheet.GetCell(A1(u"D4")).Value.Kind, cvkEmpty) << "values are not copied";
  EXPECT_EQ(log.Addresses.size(), 2u);

  TCell left = FormulaCell(u"=1");
  left.StyleIndex = 5;
  sheet.SetCell(A1(u"B3"), left);
  // The new column C pushes the old one to D and takes its formats from B, so C3 gets style 5
  // without the formula. B4 has nothing to pass on, and C4 stays empty.
  sheet.InsertColumns(3, 1);
  sheet.PropagateTableInsert(false, 3, 1);
  EXPECT_EQ(sheet.GetCell(A1(u"C3")).StyleIndex, 5) << "the inserted column takes the formats of the one left of it";
  EXPECT_EQ(sheet.GetCell(A1(u"C3")).Value.Kind, cvkEmpty) << "columns copy formats only";
  EXPECT_FALSE(sheet.HasCell(A1(u"C4")));
}

// ---- the compact store against a plain ordered map ----

namespace {

using TModel = std::map<std::pair<int32_t, int32_t>, TCell>;  // (row, col): row by row like the store

// Makes a cell of one of eleven sorts, so that a run mixes values, formulas, formats, rich text,
// sparklines and cells that count as empty. The few short texts come up again and again, while the
// long ones mostly differ.
TCell RandomCell(std::mt19937& ARng) {
  static const std::u16string shortTexts[] = {u"yes", u"no", u"", u"x"};
  TCell c;
  const TCellValue result = TCellValue::FromNumber(ARng() % 100);
  switch (ARng() % 11) {
    case 0: c.Value = TCellValue::FromNumber(std::uniform_real_distribution<double>(-1e6, 1e6)(ARng)); break;
    case 1: c.Value = TCellValue::FromText(shortTexts[ARng() % 4]); break;
    case 2: c.Value = TCellValue::FromText(u"a text too long to be pooled, number " + IntToText(ARng() % 1000)); break;
    case 3: c.Value = TCellValue::FromBoolean(ARng() % 2 == 0); break;
    case 4: c.Value = TCellValue::FromError(TCellErrorCode(1 + ARng() % 9)); break;
    case 5: c = FormulaCell(u"=A" + IntToText(1 + ARng() % 50), ARng() % 2 ? &result : nullptr); break;
    case 6: c.StyleIndex = int32_t(ARng() % 4); break;  // may be an empty cell
    case 7:
      c.Value = TCellValue::FromNumber(1);
      c.HasFormatOverride = true;
      c.FormatOverride.Font.Size = float(8 + ARng() % 3);
      break;
    case 8:
      c.Value = TCellValue::FromText(u"ab");
      c.RichText = {{u"a", TCellFontInfo::Default()}, {u"b", TCellFontInfo::Default()}};
      break;
    case 9: c.SetCachedResult(result); break;  // empty once its result is cleared
    default:
      c = FormulaCell(u"=SPARK()", &result);
      c.Sparkline = {spkBar, 1, 2, 3, {1.0, 2.0}};
      break;
  }
  return c;
}

// One draw in eight lands between ALimit - 10 and ALimit + 1, the rest between 1 and ANear.
// Staying near the start makes cells meet and overwrite one another; the others try out the edge
// of the sheet.
int32_t RandomIndex(std::mt19937& ARng, int32_t ALimit, int32_t ANear) {
  if (ARng() % 8 == 0) return ALimit - int32_t(ARng() % 12) + 1;  // at, near and just past the edge
  return 1 + int32_t(ARng() % uint32_t(ANear));
}

// Follows the rules of a write to the sheet: an invalid address is ignored, and an empty cell
// removes what was there instead of being stored.
void ModelSet(TModel& AModel, const TCellAddress& A, const TCell& C) {
  if (!A.IsValid()) return;
  if (C.IsEmpty()) AModel.erase({A.Row, A.Col});
  else AModel[{A.Row, A.Col}] = C;
}

// Remaps every key; a cell that is dropped, lands outside the sheet or empties with its result goes.
template <class TMapIndex>
void ModelRemap(TModel& AModel, bool ARows, TMapIndex AMap) {
  // Built as a new map because the keys change; altering them in place could run into cells that
  // have not been moved yet.
  TModel next;
  for (auto& [key, cell] : AModel) {
    int32_t row = key.first, col = key.second;
    // A reference to the row or the column, so AMap changes that one in place and the check after
    // it sees the new position. AMap returns false for a cell that is to be dropped.
    int32_t& index = ARows ? row : col;
    if (!AMap(index) || !TCellAddress::Create(col, row).IsValid()) continue;
    // Done for cells that stay where they are too, since a structural edit clears the results of
    // the whole sheet.
    cell.ClearCachedResult();
    if (!cell.IsEmpty()) next[{row, col}] = cell;
  }
  AModel.swap(next);
}

// Walks the sheet and the map side by side, so it checks the order of the cells as well as their
// contents. It also sets the used bounds of the sheet to their exact values, so the next step
// starts from those.
void ExpectSameAsModel(TWorksheet& S, const TModel& M, std::mt19937& ARng, int AStep) {
  ASSERT_EQ(S.CellCount(), int32_t(M.size())) << "step " << AStep;
  auto it = M.begin();
  int32_t maxCol = 1, maxRow = 1;
  S.ForEachCell([&](const TCellAddress& A, const TCell& C) {
    // Leaves only this call of the lambda, not the function around it; it keeps the iterator from
    // being read past the end.
    ASSERT_NE(it, M.end());
    EXPECT_EQ(A.Row, it->first.first) << "step " << AStep;
    EXPECT_EQ(A.Col, it->first.second) << "step " << AStep;
    EXPECT_EQ(C, it->second) << "step " << AStep << " at " << U8(A.ToA1());
    maxCol = std::max(maxCol, A.Col);
    maxRow = std::max(maxRow, A.Row);
    ++it;
  });
  for (int i = 0; i < 20; ++i) {  // lookups of stored and missing cells
    const TCellAddress a{RandomIndex(ARng, MaxColumns, 20), RandomIndex(ARng, MaxRows, 40)};
    const auto found = M.find({a.Row, a.Col});
    EXPECT_EQ(S.GetCell(a), found == M.end() ? TCell::CreateEmpty() : found->second) << "step " << AStep;
  }
  // Clearing and overwriting may leave the bounds too wide, so at first they only have to cover
  // the cells. They must match exactly once they have been worked out again.
  EXPECT_GE(S.UsedMaxCol(), maxCol);
  EXPECT_GE(S.UsedMaxRow(), maxRow);
  S.RecalcUsedBounds();
  EXPECT_EQ(S.UsedMaxCol(), maxCol);
  EXPECT_EQ(S.UsedMaxRow(), maxRow);
}

}  // namespace

TEST(WorksheetCellStore, MatchesAnOrderedMapUnderRandomEdits) {
  // The fixed seed makes a failing step come up again on the next run, so the step number in the
  // message is of use.
  std::mt19937 rng(20240605);
  TWorksheet sheet(u"S");
  TModel model;
  for (int step = 0; step < 1000; ++step) {
    const bool rows = rng() % 2 == 0;
    const int32_t limit = rows ? MaxRows : MaxColumns;
    const int32_t near = rows ? 40 : 20;
    // Out of ten values, 0 to 3 write cells, 4 clears some, 5 and 6 insert, 7 and 8 delete and 9
    // moves.
    const uint32_t op = rng() % 10;
    if (op <= 3) {  // a burst of writes, enough to split and merge chunks
      const int n = op == 0 ? 300 : 5;
      for (int i = 0; i < n; ++i) {
        // Passing a limit one higher lets addresses go up to two past the edge. The sheet and the
        // model must both ignore those.
        const TCellAddress a{RandomIndex(rng, MaxColumns + 1, 20), RandomIndex(rng, MaxRows + 1, 40)};
        const TCell c = RandomCell(rng);
        sheet.SetCell(a, c);
        ModelSet(model, a, c);
      }
    } else if (op == 4) {
      for (int i = 0; i < 40; ++i) {
        const TCellAddress a{RandomIndex(rng, MaxColumns, 20), RandomIndex(rng, MaxRows, 40)};
        sheet.ClearCell(a);
        ModelSet(model, a, TCell{});
      }
    } else if (op <= 6) {
      const int32_t start = RandomIndex(rng, limit, near), count = 1 + int32_t(rng() % 5);
      rows ? sheet.InsertRows(start, count) : sheet.InsertColumns(start, count);
      // The start can be one past the last line. The sheet ignores such an edit and keeps its
      // cached results, so the model must not be remapped, as that would clear them.
      if (start >= 1 && start <= limit)
        ModelRemap(model, rows, [&](int32_t& I) {
          bool d = false;
          // ShiftIndex sets d when the line is lost. Cells pushed over the edge are also caught by
          // the address check in ModelRemap.
          I = ShiftIndex(I, start, count, d);
          return !d;
        });
    } else if (op <= 8) {
      const int32_t start = RandomIndex(rng, limit, near), count = 1 + int32_t(rng() % 5);
      rows ? sheet.DeleteRows(start, count) : sheet.DeleteColumns(start, count);
      if (start >= 1 && start <= limit)
        ModelRemap(model, rows, [&](int32_t& I) {
          bool d = false;
          I = ShiftIndex(I, start, -count, d);
          return !d;
        });
    } else {
      const int32_t start = RandomIndex(rng, limit, near), count = 1 + int32_t(rng() % 6);
      const int32_t dest = RandomIndex(rng, limit + 1, near);
      const bool moved = rows ? sheet.MoveRows(start, count, dest) : sheet.MoveColumns(start, count, dest);
      int32_t final = 0;
      // ResolveMove says whether the move is allowed and where the block ends up. The sheet's own
      // answer must agree, and a refused move must leave the sheet as the model still has it.
      ASSERT_EQ(moved, TWorksheet::ResolveMove(rows, start, count, dest, final));
      if (moved)
        ModelRemap(model, rows, [&](int32_t& I) {
          I = MoveIndex(I, start, count, final);
          // A move only reorders lines, so no cell is dropped here, though cached results are
          // still cleared by ModelRemap.
          return true;
        });
    }
    ExpectSameAsModel(sheet, model, rng, step);
    // Once the two differ, later steps would mostly report the same difference again. The
    // assertions in the check leave only that function, so the loop has to be ended here.
    if (HasFailure()) return;
  }
}

TEST(WorksheetStructure, APivotTableLosesItsPlacementWithItsRows) {
  TWorksheet sheet(u"S");
  sheet.PivotTables().Add(std::make_unique<TPivotTable>(u"P", 1, A1(u"D10")));
  sheet.MoveRows(10, 1, 2);
  EXPECT_EQ(sheet.PivotTables().GetItem(0)->Dest(), A1(u"D2"));
  // The pivot table was moved to D2, inside the three deleted rows. It stays in the sheet's list
  // and loses only its place, so code that reads Dest should ask HasPlacement first.
  sheet.DeleteRows(1, 3);
  EXPECT_FALSE(sheet.PivotTables().GetItem(0)->HasPlacement());
}
