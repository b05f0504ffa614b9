// Auto-fill: series and pattern fills in all four directions, formulas moving with their copies,
// the refusals, fills reaching past the sheet's edges, the pointer-to-target arithmetic of the
// fill handle, and the one-step undo.

#include <string>
#include <utility>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.Fill.hpp"
#include "Quadrivon.Workbook.hpp"
#include "WorkbookDump.hpp"

using namespace Quadrivon;
using QdvTest::U16;
using QdvTest::U8;

namespace {

TCell Num(double AValue, int32_t AStyle = 0) {
  TCell c;
  c.Value = TCellValue::FromNumber(AValue);
  c.StyleIndex = AStyle;
  return c;
}

TCell Txt(std::u16string_view AText) {
  TCell c;
  c.Value = TCellValue::FromText(AText);
  return c;
}

// The planted result of 99 lets a test see whether a filled copy wrongly carries over the cached
// result of its source.
TCell Fx(std::u16string_view AText) {
  TCell c;
  c.Value = TCellValue::FromFormula(AText);
  c.SetCachedResult(TCellValue::FromNumber(99));
  return c;
}

TCellRange R(const char* AA1) { return TCellRange::FromA1(U16(AA1)); }
TCellAddress A(const char* AA1) { return TCellAddress::FromA1(U16(AA1)); }

// Formula text for a formula, else the bare value's text; "" for an empty cell.
std::string Shown(const TWorksheet& ASheet, const char* AA1) {
  const TCellValue v = ASheet.GetStoredValue(A(AA1));
  // A formula shows as its own text, so the tables can check how references moved without
  // computing anything.
  return U8(v.Kind == cvkFormula ? v.Formula.Str() : v.ToDisplayString());
}

// Googletest builds a new fixture for each test, so every test starts with its own Book. Tests
// that never call NewWorkbook rely on a default-constructed workbook already having sheet 0.
class FillTest : public ::testing::Test {
 protected:
  // Looked up on each call, so no reference to a sheet is held across NewWorkbook.
  TWorksheet& Sheet() { return *Book.GetSheet(0); }
  // Writes straight to the sheet, not through the undo manager. The undo tests depend on this:
  // after Put, the fill must be the only step there is to undo.
  void Put(const std::vector<std::pair<const char*, TCell>>& ACells) {
    for (const auto& [at, cell] : ACells) Sheet().SetCell(A(at), cell);
  }
  // ATarget is the whole range after the drag, source included, so A1:A2 filled to A1:A5 writes A3
  // to A5.
  bool Fill(const char* ASource, const char* ATarget, bool ACopyOnly = false) {
    return QuadrivonApplyFill(&Book, 0, &Sheet(), R(ASource), R(ATarget), ACopyOnly, u"Fill");
  }
  TWorkbook Book;
};

// One row of the fill table. Expected pairs an address with the text Shown gives for it, and only
// the cells listed there are checked.
struct TFillCase {
  const char* Name;
  std::vector<std::pair<const char*, TCell>> Cells;
  const char* Source;
  const char* Target;
  bool CopyOnly;
  std::vector<std::pair<const char*, const char*>> Expected;
};

}  // namespace

TEST_F(FillTest, SeriesAndPatternTable) {
  // The irregular case has steps 1 and 2, so the average is (4 - 1) / 2 = 1.5 and the series goes
  // on from the last value: 5.5, then 7. A fitted line would give about 5.33 instead. Upward, 10
  // and 20 continue backwards from 10 to 0 and -10. Texts going up are laid out as whole blocks
  // ending at the source, so A2 gets y and A1 gets x. The formula =A1*2 moved up one row would
  // need row 0, hence #REF!.
  const TFillCase cases[] = {
      {"arithmetic series down",
       {{"A1", Num(1)}, {"A2", Num(3)}},
       "A1:A2",
       "A1:A5",
       false,
       {{"A3", "5"}, {"A4", "7"}, {"A5", "9"}}},
      {"irregular rise takes the average",
       {{"A1", Num(1)}, {"A2", Num(2)}, {"A3", Num(4)}},
       "A1:A3",
       "A1:A5",
       false,
       {{"A4", "5.5"}, {"A5", "7"}}},
      {"series up", {{"A3", Num(10)}, {"A4", Num(20)}}, "A3:A4", "A1:A4", false, {{"A2", "0"}, {"A1", "-10"}}},
      {"series right", {{"A1", Num(2)}, {"B1", Num(4)}}, "A1:B1", "A1:D1", false, {{"C1", "6"}, {"D1", "8"}}},
      {"series left", {{"C1", Num(5)}, {"D1", Num(6)}}, "C1:D1", "A1:D1", false, {{"B1", "4"}, {"A1", "3"}}},
      {"single number is copied", {{"A1", Num(7)}}, "A1", "A1:A3", false, {{"A2", "7"}, {"A3", "7"}}},
      {"copy only repeats the block",
       {{"A1", Num(1)}, {"A2", Num(3)}},
       "A1:A2",
       "A1:A6",
       true,
       {{"A3", "1"}, {"A4", "3"}, {"A5", "1"}, {"A6", "3"}}},
      {"texts upward keep their phase",
       {{"A3", Txt(u"x")}, {"A4", Txt(u"y")}},
       "A3:A4",
       "A1:A4",
       false,
       {{"A1", "x"}, {"A2", "y"}}},
      {"a text ends the series test",
       {{"A1", Num(1)}, {"A2", Txt(u"a")}},
       "A1:A2",
       "A1:A4",
       false,
       {{"A3", "1"}, {"A4", "a"}}},
      {"formula down", {{"B1", Fx(u"=A1+$A$1")}}, "B1", "B1:B3", false, {{"B2", "=A2+$A$1"}, {"B3", "=A3+$A$1"}}},
      {"formula right", {{"B1", Fx(u"=A1+$A$1")}}, "B1", "B1:D1", false, {{"C1", "=B1+$A$1"}, {"D1", "=C1+$A$1"}}},
      {"formula moved off the sheet", {{"B2", Fx(u"=A1*2")}}, "B2", "B1:B2", false, {{"B1", "=#REF!*2"}}},
      {"numeric and text columns side by side",
       {{"A1", Num(1)}, {"A2", Num(2)}, {"B1", Txt(u"p")}, {"B2", Txt(u"q")}},
       "A1:B2",
       "A1:B4",
       false,
       {{"A3", "3"}, {"A4", "4"}, {"B3", "p"}, {"B4", "q"}}},
      {"empty source cells clear the target", {{"A3", Num(5)}}, "A1:A2", "A1:A3", false, {{"A3", ""}}},
  };
  for (const TFillCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Drops the cells of the case before, which would otherwise show up in targets this case
    // expects to be empty or freshly written.
    Book.NewWorkbook();
    Put(c.Cells);
    // Even a source of empty cells counts as a fill that was done, because it clears what the
    // target held.
    EXPECT_TRUE(Fill(c.Source, c.Target, c.CopyOnly));
    for (const auto& [at, text] : c.Expected) EXPECT_EQ(text, Shown(Sheet(), at)) << at;
  }
}

TEST_F(FillTest, NewCellsTakeTheEdgeCellsFormatAndLoseResults) {
  // A1 has style 4 and A2 style 5, so the check for 5 below proves that the cell next to the new
  // ones sets their format, not the cell at the same place in the repeated block.
  TCell rich = Num(2, 5);
  // The rich text spells out "2". Copied to A3 or A4 it would contradict the new numbers 3 and 4,
  // so it must be dropped while the format override is kept.
  rich.RichText = {{u"2", TCellFontInfo::Default()}};
  rich.HasFormatOverride = true;
  rich.FormatOverride.NumberFormat = u"0.0";
  Put({{"A1", Num(1, 4)}, {"A2", rich}, {"C5", Num(10, 7)}, {"C6", Num(20, 8)}, {"E1", Fx(u"=D1")}});
  ASSERT_TRUE(Fill("A1:A2", "A1:A4"));
  for (const char* at : {"A3", "A4"}) {
    const TCell c = Sheet().GetCell(A(at));
    EXPECT_EQ(5, c.StyleIndex);
    EXPECT_TRUE(c.HasFormatOverride);
    EXPECT_TRUE(c.RichText.empty());
  }
  ASSERT_TRUE(Fill("C5:C6", "C3:C6"));
  EXPECT_EQ(7, Sheet().GetCell(A("C4")).StyleIndex);  // upward: the first source row is the edge
  ASSERT_TRUE(Fill("E1", "E1:E2"));
  // E2 holds a formula pointing at another row, so the 99 cached for E1 would be a wrong result
  // there.
  EXPECT_FALSE(Sheet().GetCell(A("E2")).HasCachedValue);
}

TEST_F(FillTest, RefusedFillsChangeNothing) {
  Put({{"A1", Num(1)}, {"A2", Num(2)}, {"C3", Num(3)}});
  const std::string start = QdvTest::DumpWorkbook(Book);
  // The limit counts the target with its source: A1:A100001 adds only 99999 cells but spans
  // 100001, and is refused. The accepted fill at the end of this test spans exactly 100000.
  const std::pair<const char*, const char*> refused[] = {
      {"A1:A2", "A1:A2"},              // no direction
      {"A1:A2", "A1:A1"},              // shrinking
      {"A1:A2", "A1:B3"},              // both axes
      {"A1:A1048576", "A1:B1048576"},  // whole columns
      {"A1:XFD1", "A1:XFD2"},          // whole rows
      {"A1:A2", "A1:A100001"},         // more than 100000 cells
      {"A1:B2", "A1:B1048576"},
  };
  for (const auto& [source, target] : refused) EXPECT_FALSE(Fill(source, target)) << source << " " << target;
  EXPECT_FALSE(QuadrivonApplyFill(nullptr, 0, &Sheet(), R("A1:A2"), R("A1:A5"), false, u"Fill"));
  EXPECT_FALSE(QuadrivonApplyFill(&Book, 0, nullptr, R("A1:A2"), R("A1:A5"), false, u"Fill"));
  // Index 1 does not name the sheet that is passed in.
  EXPECT_FALSE(QuadrivonApplyFill(&Book, 1, &Sheet(), R("A1:A2"), R("A1:A5"), false, u"Fill"));
  // Rows count from 1, so a source starting at row 0 lies partly off the sheet. The target extends
  // it downwards in a valid way, which leaves the bad source as the only reason to refuse.
  const TCellRange below{1, 0, 1, 2};
  EXPECT_FALSE(QuadrivonApplyFill(&Book, 0, &Sheet(), below, TCellRange{1, 0, 1, 5}, false, u"Fill"));
  // The same at the other end: the source itself reaches one row past the last. Only targets are
  // cut at the edge; a source must lie wholly on the sheet.
  EXPECT_FALSE(QuadrivonApplyFill(&Book, 0, &Sheet(), TCellRange{1, MaxRows, 1, MaxRows + 1},
                                  TCellRange{1, MaxRows, 1, MaxRows + 5}, false, u"Fill"));
  EXPECT_EQ(start, QdvTest::DumpWorkbook(Book));
  // A refused fill must not leave an empty step on the undo stack either.
  EXPECT_FALSE(Book.UndoManager().CanUndo());
  // The largest target allowed.
  EXPECT_TRUE(Fill("A1:A2", "A1:A100000"));
  // The series 1, 2 rises by 1 for each row, so the value equals the row number.
  EXPECT_EQ(100000, Sheet().GetStoredValue(A("A100000")).Number);
}

TEST_F(FillTest, TargetsPastTheSheetsEdgesStopAtTheEdge) {
  Put({{"A1048570", Num(1)}, {"A1048571", Num(2)}, {"C1", Txt(u"c")}, {"XFC5", Num(4)}});
  // The target asks for rows up to 1048600 but is cut at 1048576. That is five rows below the 2 in
  // row 1048571, so the last cell gets 2 + 5 = 7.
  EXPECT_TRUE(QuadrivonApplyFill(&Book, 0, &Sheet(), R("A1048570:A1048571"), TCellRange{1, 1048570, 1, 1048600}, false,
                                 u"Fill"));
  EXPECT_EQ(7, Sheet().GetStoredValue(A("A1048576")).Number);
  // Columns start at 1, so the target from -5 to 3 shrinks to A1:C1 and still has a direction,
  // left.
  EXPECT_TRUE(QuadrivonApplyFill(&Book, 0, &Sheet(), R("C1"), TCellRange{-5, 1, 3, 1}, false, u"Fill"));
  EXPECT_EQ("c", Shown(Sheet(), "A1"));
  // MaxColumns - 1 is column XFC, where the source is. Of the ten columns asked for beyond it only
  // XFD exists.
  EXPECT_TRUE(QuadrivonApplyFill(&Book, 0, &Sheet(), R("XFC5"), TCellRange{MaxColumns - 1, 5, MaxColumns + 9, 5}, false,
                                 u"Fill"));
  EXPECT_EQ("4", Shown(Sheet(), "XFD5"));
  // A source on the last row has nowhere to go downwards.
  EXPECT_FALSE(
      QuadrivonApplyFill(&Book, 0, &Sheet(), R("A1048576"), TCellRange{1, 1048576, 1, 1048580}, false, u"Fill"));
}

TEST_F(FillTest, UndoRestoresEveryOverwrittenCellInOneStep) {
  TCell styled = Txt(u"keep");
  styled.StyleIndex = 3;
  styled.HasFormatOverride = true;
  styled.FormatOverride.Font.Bold = true;
  // The target covers a styled text, a formula with a cached result, and the empty cells A4 and
  // A6, so undo has to bring back contents, formats and emptiness alike.
  Put({{"A1", Num(1)}, {"A2", Num(2)}, {"A3", styled}, {"A5", Fx(u"=B1")}});
  const std::string start = QdvTest::DumpWorkbook(Book);
  ASSERT_TRUE(QuadrivonApplyFill(&Book, 0, &Sheet(), R("A1:A2"), R("A1:A6"), false, u"AI fill"));
  const std::string filled = QdvTest::DumpWorkbook(Book);
  EXPECT_TRUE(Book.Modified());
  ASSERT_TRUE(Book.UndoManager().CanUndo());
  Book.UndoManager().Undo();
  EXPECT_EQ(start, QdvTest::DumpWorkbook(Book));
  // One Undo has used up the whole stack, which shows that the four written cells made a single
  // step.
  EXPECT_FALSE(Book.UndoManager().CanUndo());
  Book.UndoManager().Redo();
  EXPECT_EQ(filled, QdvTest::DumpWorkbook(Book));
}

// The pointer is given as column and row, the source is B2:C3. The axis on which the pointer lies
// farther outside wins: at 5,6 it is 2 columns and 3 rows out, so the fill goes down to B2:C6. At
// 5,5 both are 2 and the rows win. A pointer inside the source gives the source back, and
// positions off the sheet are pulled to its edge.
TEST(FillGeometryTest, ComputeFillDestTable) {
  const struct {
    int32_t Col, Row;
    const char* Expected;
  } cases[] = {
      {5, 3, "B2:E3"}, {5, 6, "B2:C6"},       {5, 5, "B2:C5"},
      {1, 3, "A2:C3"}, {3, 2, "B2:C3"},       {2, 1, "B1:C3"},
      {0, 3, "A2:C3"}, {20000, 3, "B2:XFD3"}, {3, 2000000, "B2:C1048576"},
  };
  for (const auto& c : cases) {
    const TCellRange d = QuadrivonComputeFillDest(R("B2:C3"), c.Col, c.Row);
    EXPECT_EQ(c.Expected, U8(d.ToA1())) << c.Col << "," << c.Row;
  }
}

// A direction needs exactly one side to move outwards while the other three stay. A1:D4 grows on
// every side, and B2:B9 grows down but loses column C, so both give mfdNone. Ranges with their
// corners swapped, as in C6:B2, must give the same answer.
TEST(FillGeometryTest, FillDirectionTable) {
  const std::pair<const char*, TQuadrivonFillDirection> cases[] = {
      {"B2:C6", mfdDown}, {"B1:C3", mfdUp},   {"B2:E3", mfdRight}, {"A2:C3", mfdLeft},
      {"B2:C3", mfdNone}, {"A1:D4", mfdNone}, {"C6:B2", mfdDown},  {"B2:B9", mfdNone},
  };
  for (const auto& [target, expected] : cases)
    EXPECT_EQ(expected, QuadrivonFillDirectionOf(R("C3:B2"), R(target))) << target;
}
