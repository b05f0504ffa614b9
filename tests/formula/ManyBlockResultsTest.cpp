// Sheets of many block results: spills blocked and freed among thousands of others, range reads
// over spills and legacy blocks against the cells read one by one, and
// legacy blocks that overlap (every column a block, the last one holding a column of one-cell
// blocks) settled and computed, also after an input of all of them changes.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../xlsx/BoundedRun.hpp"
#include "EvaluatorTestSupport.hpp"
#include "Quadrivon.LoadedBook.hpp"

namespace ManyBlockResultsTestFile {

using namespace Quadrivon;

std::u16string U(const std::string& AText) { return {AText.begin(), AText.end()}; }

void PutFormula(TWorksheet& ASheet, int32_t ACol, int32_t ARow, const std::string& AFormula, int32_t ARows = 0,
                int32_t ACols = 0) {
  TCell cell = TCell::CreateEmpty();
  cell.Value = TCellValue::FromFormula(U(AFormula));
  if (ARows > 0) cell.ArrayArea = {ARows, ACols};
  ASheet.SetCell(TCellAddress::Create(ACol, ARow), cell);
}

TCellValue At(const TWorksheet& ASheet, int32_t ACol, int32_t ARow) {
  return ASheet.GetEffectiveValue(TCellAddress::Create(ACol, ARow));
}

// ARows rows of "<row>,x" in A, each split by =TEXTSPLIT(A,",") into B:C.
void PutTextSplits(TWorksheet& ASheet, int32_t ARows) {
  for (int32_t r = 1; r <= ARows; ++r) {
    ASheet.SetCellValue(TCellAddress::Create(1, r), TCellValue::FromText(U(std::to_string(r) + ",x")));
    PutFormula(ASheet, 2, r, "=TEXTSPLIT(A" + std::to_string(r) + ",\",\")");
  }
}

// 3,000 rows of =TEXTSPLIT(A,",") into B:C: a value typed into a spill's cell blocks it, the
// spill comes back once the value goes, and a wider result blocked by the next row's spill
// spills when that row's result narrows.
TEST(ManyBlockResults, SpillsAreBlockedAndFreedAmongThousands) {
  constexpr int32_t Rows = 3000;
  TWorkbook book;
  TWorksheet& sheet = *book.GetSheet(0);
  PutTextSplits(sheet, Rows);
  PutFormula(sheet, 5, 1, "=COUNTIF(B1:C" + std::to_string(Rows) + ",\"x\")");
  TFormulaEvaluator evaluator(&book);
  evaluator.RecalculateAll();
  EXPECT_EQ(sheet.Spills().SpillCount(), Rows);
  EXPECT_EQ(At(sheet, 3, 1500), TCellValue::FromText(u"x"));
  EXPECT_EQ(At(sheet, 5, 1), TCellValue::FromNumber(Rows));

  sheet.SetCellValue(TCellAddress::Create(3, 1500), TCellValue::FromNumber(7));
  evaluator.NotifyCellChanged(0, 3, 1500);
  EXPECT_EQ(At(sheet, 2, 1500), TCellValue::FromError(ceSpill));
  EXPECT_EQ(At(sheet, 5, 1), TCellValue::FromNumber(Rows - 1));
  sheet.ClearCell(TCellAddress::Create(3, 1500));
  evaluator.NotifyCellChanged(0, 3, 1500);
  EXPECT_EQ(At(sheet, 2, 1500), TCellValue::FromText(u"1500"));
  EXPECT_EQ(At(sheet, 3, 1500), TCellValue::FromText(u"x"));
  EXPECT_EQ(At(sheet, 5, 1), TCellValue::FromNumber(Rows));

  // Row 2000 spills down into row 2001's anchor: blocked until row 2001 holds a value.
  PutFormula(sheet, 2, 2000, "=TEXTSPLIT(A2000,\",\",\";\")");
  sheet.SetCellValue(TCellAddress::Create(1, 2000), TCellValue::FromText(u"a,b;c,d"));
  evaluator.NotifyCellChanged(0, 2, 2000);
  EXPECT_EQ(At(sheet, 2, 2000), TCellValue::FromError(ceSpill));
  sheet.SetCellValue(TCellAddress::Create(2, 2001), TCellValue::FromNumber(1));
  evaluator.NotifyCellChanged(0, 2, 2001);
  EXPECT_EQ(At(sheet, 2, 2000), TCellValue::FromError(ceSpill));  // the value blocks it as well
  sheet.ClearCell(TCellAddress::Create(2, 2001));
  evaluator.NotifyCellChanged(0, 2, 2001);
  EXPECT_EQ(At(sheet, 2, 2000), TCellValue::FromText(u"a"));
  EXPECT_EQ(At(sheet, 3, 2001), TCellValue::FromText(u"d"));
}

// Formulas that read blocks, whatever their place among the blocks' anchors in the order of
// computing: a count over the results and their anchors, one over the spilled cells alone (which
// no dependency ties to the anchors), a chain of 500 spills each started from the next row's
// spilled cell, and a count over a column only a grown spill reaches.
TEST(ManyBlockResults, ReadersSeeEveryBlockWhateverTheirOrder) {
  constexpr int32_t Rows = 3000, Chain = 500;
  TWorkbook book;
  TWorksheet& sheet = *book.GetSheet(0);
  PutTextSplits(sheet, Rows);
  PutFormula(sheet, 5, 1, "=COUNTIF(B1:C" + std::to_string(Rows) + ",\"x\")");
  PutFormula(sheet, 5, 2, "=COUNTIF(C1:C" + std::to_string(Rows) + ",\"x\")");
  PutFormula(sheet, 5, 3, "=COUNTA(D1:D" + std::to_string(Rows) + ")");
  // G:H, row r: r's start is the next row's second value plus one; the last row starts at 1.
  for (int32_t r = 1; r < Chain; ++r) PutFormula(sheet, 7, r, "=SEQUENCE(1,2,H" + std::to_string(r + 1) + "+1)");
  PutFormula(sheet, 7, Chain, "=SEQUENCE(1,2,1)");
  PutFormula(sheet, 10, 1, "=SUM(H1:H" + std::to_string(Chain) + ")");
  TFormulaEvaluator evaluator(&book);
  evaluator.RecalculateAll();
  EXPECT_EQ(At(sheet, 5, 1), TCellValue::FromNumber(Rows));
  EXPECT_EQ(At(sheet, 5, 2), TCellValue::FromNumber(Rows));
  EXPECT_EQ(At(sheet, 5, 3), TCellValue::FromNumber(0));
  EXPECT_EQ(At(sheet, 8, 1), TCellValue::FromNumber(2 * Chain));
  EXPECT_EQ(At(sheet, 10, 1), TCellValue::FromNumber(double(Chain) * (Chain + 1)));

  // A spill grows into column D and back: the count over D alone follows it.
  sheet.SetCellValue(TCellAddress::Create(1, 40), TCellValue::FromText(u"40,x,y"));
  evaluator.NotifyCellChanged(0, 1, 40);
  EXPECT_EQ(At(sheet, 5, 3), TCellValue::FromNumber(1));
  EXPECT_EQ(At(sheet, 5, 2), TCellValue::FromNumber(Rows));
  sheet.SetCellValue(TCellAddress::Create(1, 40), TCellValue::FromText(u"40"));
  evaluator.NotifyCellChanged(0, 1, 40);
  EXPECT_EQ(At(sheet, 5, 3), TCellValue::FromNumber(0));
  EXPECT_EQ(At(sheet, 5, 1), TCellValue::FromNumber(Rows - 1));
  EXPECT_EQ(At(sheet, 5, 2), TCellValue::FromNumber(Rows - 1));
  // The chain's last link changes: every row before it follows.
  PutFormula(sheet, 7, Chain, "=SEQUENCE(1,2,11)");
  evaluator.NotifyCellChanged(0, 7, Chain);
  EXPECT_EQ(At(sheet, 8, 1), TCellValue::FromNumber(2 * Chain + 10));
}

// Random spills (some blocked by others) and legacy blocks (overlapping ones settled as a reader
// settles them, some showing "#N/A" past a smaller result), read by COUNTA, COUNT and SUM over
// random ranges: the same as the cells the sheet shows, one by one.
TEST(ManyBlockResults, RangeReadsOverPiledBlocksEqualTheCellsOneByOne) {
  std::mt19937 rng(84);
  for (int round = 0; round < 12; ++round) {
    TWorkbook book;
    TWorksheet& sheet = *book.GetSheet(0);
    std::uniform_int_distribution<int32_t> at(1, 40), size(1, 6), pick(0, 2), spillCol(1, 14), blockCol(21, 40);
    for (int b = 0; b < 60; ++b) {
      const int kind = pick(rng);
      // Spills left of column T, where they block one another; blocks right of it, where they
      // overlap one another until settled.
      const int32_t c = kind == 0 ? spillCol(rng) : blockCol(rng), r = at(rng), rows = size(rng), cols = size(rng);
      const std::string seq = "SEQUENCE(" + std::to_string(rows) + "," + std::to_string(cols) + "," +
                              std::to_string(b) + ")";
      switch (kind) {
        case 0: PutFormula(sheet, c, r, "=" + seq); break;                     // a spill
        case 1: PutFormula(sheet, c, r, "=" + seq, rows, cols); break;         // a block of its result
        default: PutFormula(sheet, c, r, "=" + std::to_string(b), rows, cols);  // one value over a block
      }
    }
    std::vector<std::string> messages;
    SettleLoadedArrayBlocks(book, &messages);
    TFormulaEvaluator evaluator(&book);
    evaluator.RecalculateAll();
    for (int q = 0; q < 40; ++q) {
      const int32_t c = at(rng), r = at(rng), c2 = c + size(rng) * 2, r2 = r + size(rng) * 2;
      double sum = 0;
      int count = 0, numbers = 0;
      bool errors = false;
      for (int32_t y = r; y <= r2; ++y)
        for (int32_t x = c; x <= c2; ++x) {
          const TCellValue v = At(sheet, x, y);
          if (v.Kind == cvkNumber) sum += v.Number, ++numbers;
          if (v.Kind == cvkError) errors = true;
          if (v.Kind != cvkEmpty) ++count;
        }
      const std::u16string area = TCellRange::Create(c, r, c2, r2).ToA1();
      EXPECT_EQ(evaluator.Evaluate(u"=COUNTA(" + area + u")", 0), TCellValue::FromNumber(count)) << "round " << round;
      EXPECT_EQ(evaluator.Evaluate(u"=COUNT(" + area + u")", 0), TCellValue::FromNumber(numbers)) << "round " << round;
      if (!errors) {
        EXPECT_EQ(evaluator.Evaluate(u"=SUM(" + area + u")", 0), TCellValue::FromNumber(sum)) << "round " << round;
      }
    }
  }
}

// Every column a legacy block of rows 1..ARows showing $A$(ARows+2)+1, the last column's cells
// below its anchor each a one-cell block of its own (=ROW()): the later blocks overlap the column's
// block and keep their formulas as ordinary ones. What the last column shows, against the same
// layout on a narrow sheet.
struct TOverlapShown {
  TCellValue First, Middle, LastAnchor, LastMiddle, LastEnd;
  bool operator==(const TOverlapShown&) const = default;
};

TOverlapShown OverlappingBlocks(int32_t ACols, int32_t ARows, double AInput, double AChangedInput,
                                TOverlapShown& AChanged) {
  TWorkbook book;
  TWorksheet& sheet = *book.GetSheet(0);
  const std::string input = "$A$" + std::to_string(ARows + 2);
  sheet.SetCellValue(TCellAddress::Create(1, ARows + 2), TCellValue::FromNumber(AInput));
  for (int32_t c = 1; c <= ACols; ++c) PutFormula(sheet, c, 1, "=" + input + "+1", ARows, 1);
  for (int32_t r = 2; r <= ARows; ++r) PutFormula(sheet, ACols, r, "=ROW()", 1, 1);
  std::vector<std::string> messages;
  SettleLoadedArrayBlocks(book, &messages);
  TFormulaEvaluator evaluator(&book);
  evaluator.RecalculateAll();
  const int32_t middle = ARows / 2;
  auto shown = [&] {
    return TOverlapShown{At(sheet, 1, 1), At(sheet, ACols / 2, middle), At(sheet, ACols, 1), At(sheet, ACols, middle),
                         At(sheet, ACols, ARows)};
  };
  const TOverlapShown first = shown();
  sheet.SetCellValue(TCellAddress::Create(1, ARows + 2), TCellValue::FromNumber(AChangedInput));
  evaluator.NotifyCellChanged(0, 1, ARows + 2);
  AChanged = shown();
  return first;
}

TEST(ManyBlockResults, OverlappingLegacyBlocksAreComputedAsOnANarrowSheet) {
  TOverlapShown narrowChanged, wideChanged;
  const TOverlapShown narrow = OverlappingBlocks(8, 100, 5, 9, narrowChanged);
  EXPECT_EQ(narrow.First, TCellValue::FromNumber(6));
  EXPECT_EQ(narrow.Middle, TCellValue::FromNumber(6));
  EXPECT_EQ(narrowChanged.Middle, TCellValue::FromNumber(10));
  const std::string failure = BoundedRun::RunBounded<int>(
      "16,384 column blocks, 100,000 one-cell blocks in the last", [] { return 0; },
      [&](const int&) -> std::string {
        const TOverlapShown wide = OverlappingBlocks(MaxColumns, 100000, 5, 9, wideChanged);
        // The narrow sheet's middle row is 50; the wide one's 50,000: only the row differs.
        const TOverlapShown expected{narrow.First, narrow.Middle, narrow.LastAnchor,
                                     narrow.LastMiddle.Kind == cvkNumber && narrow.LastMiddle.Number == 50
                                         ? TCellValue::FromNumber(50000)
                                         : narrow.LastMiddle,
                                     narrow.LastEnd.Kind == cvkNumber && narrow.LastEnd.Number == 100
                                         ? TCellValue::FromNumber(100000)
                                         : narrow.LastEnd};
        if (!(wide == expected)) return "the wide sheet shows other values than the narrow one";
        if (!(wideChanged.First == TCellValue::FromNumber(10)) || !(wideChanged.Middle == TCellValue::FromNumber(10)))
          return "the blocks did not follow their input";
        return "";
      });
  EXPECT_EQ(failure, "");
}

}  // namespace ManyBlockResultsTestFile
