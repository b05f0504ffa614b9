// SORT, SORTBY and UNIQUE rearrange the lines of their array in place of copying them: columns
// (by_col) must come out as the transposed rows do, and a block read from a sheet (with gaps,
// texts spelt differently, errors) must give what the same values as an array give.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.Formula.Builtins.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace BuiltinsLineOrderTestFile {

using namespace Quadrivon;

namespace {

// Checks SORT, SORTBY and UNIQUE by reaching each result in two ways and comparing them cell by
// cell. RandomValue mixes empty cells, logicals, errors, texts and a few small numbers, so that
// equal lines are common, and RandomBlock fills blocks with it. Call runs a function by name on
// ready arguments, without a formula text, and ExpectSameBlock compares shape and cells. The last
// test uses numbers alone and measures against std::stable_sort. The seeds are fixed, so an added
// draw changes the data after it.
TCellValue RandomValue(std::mt19937& ARandom) {
  static const char16_t* texts[] = {u"pear", u"Pear", u"PEAR", u"b", u"B", u"", u"10", u"é", u"E"};
  switch (ARandom() % 8) {
    case 0: return TCellValue();
    case 1: return TCellValue::FromBoolean(ARandom() % 2 == 0);
    case 2: return TCellValue::FromError(ARandom() % 2 ? ceNA : ceDiv0);
    case 3:
    case 4: return TCellValue::FromNumber(ARandom() % 5 == 0 ? -0.0 : static_cast<double>(ARandom() % 4) - 1.0);
    default: return TCellValue::FromText(texts[ARandom() % std::size(texts)]);
  }
}

TFormulaArg Num(double AValue) { return TFormulaArg::FromScalar(TCellValue::FromNumber(AValue)); }

TFormulaArg Call(std::u16string_view AName, const std::vector<TFormulaArg>& AArgs) {
  return EvaluateCoreFunctionArray(FindCoreFunction(AName), AArgs, TFormulaContext());
}

TFormulaArg Transposed(const TFormulaArg& AArg) { return Call(u"TRANSPOSE", {AArg}); }

// Same shape, same cells (kinds and members exactly).
void ExpectSameBlock(const TFormulaArg& AExpected, const TFormulaArg& AActual, const std::string& AWhat) {
  // A failed ASSERT_EQ leaves this helper, which must therefore return void, while the calling
  // test goes on. The shape is checked first so that CellAt stays inside both blocks.
  ASSERT_EQ(AExpected.IsRange, AActual.IsRange) << AWhat;
  if (!AExpected.IsRange) {
    EXPECT_EQ(AExpected.Scalar, AActual.Scalar) << AWhat;
    return;
  }
  ASSERT_EQ(AExpected.RowCount, AActual.RowCount) << AWhat;
  ASSERT_EQ(AExpected.ColCount, AActual.ColCount) << AWhat;
  for (int32_t r = 0; r < AExpected.RowCount; ++r)
    for (int32_t c = 0; c < AExpected.ColCount; ++c)
      EXPECT_EQ(AExpected.CellAt(r, c), AActual.CellAt(r, c)) << AWhat << " at " << r << "," << c;
}

TFormulaArg RandomBlock(std::mt19937& ARandom, int32_t ARows, int32_t ACols) {
  std::vector<TCellValue> cells;
  // The vector holds the block row by row, and its length must be ARows * ACols.
  for (int32_t i = 0; i < ARows * ACols; ++i) cells.push_back(RandomValue(ARandom));
  return TFormulaArg::FromRange(std::move(cells), ARows, ACols);
}

}  // namespace

TEST(BuiltinsLineOrder, ColumnsComeOutAsTheTransposedRows) {
  std::mt19937 random(11);
  for (int round = 0; round < 60; ++round) {
    const int32_t rows = 1 + static_cast<int32_t>(random() % 4), cols = 1 + static_cast<int32_t>(random() % 25);
    const TFormulaArg block = RandomBlock(random, rows, cols);
    const TFormulaArg byRow = RandomBlock(random, 1, cols);
    const std::string what = "round " + std::to_string(round);
    const double order = random() % 2 ? 1.0 : -1.0;
    // SORT counts its index from 1, so this picks one of the block's rows, 1 to rows.
    const double index = 1.0 + static_cast<double>(random() % static_cast<uint32_t>(rows));
    // Sorting the transposed block by a column and turning it back must equal sorting the columns
    // by that row, which the fourth argument 1 asks for.
    ExpectSameBlock(Transposed(Call(u"SORT", {Transposed(block), Num(index), Num(order)})),
                    Call(u"SORT", {block, Num(index), Num(order), Num(1)}), "SORT " + what);
    // SORTBY has no such argument: a key block of one row makes it move columns, a key block of
    // one column makes it move rows.
    ExpectSameBlock(Transposed(Call(u"SORTBY", {Transposed(block), Transposed(byRow), Num(order)})),
                    Call(u"SORTBY", {block, byRow, Num(order)}), "SORTBY " + what);
    for (double once : {0.0, 1.0}) {
      const TFormulaArg rowsWay = Call(u"UNIQUE", {Transposed(block), Num(0), Num(once)});
      // UNIQUE may answer a single value instead of a block, and that is compared as it stands.
      ExpectSameBlock(rowsWay.IsRange ? Transposed(rowsWay) : rowsWay, Call(u"UNIQUE", {block, Num(1), Num(once)}),
                      "UNIQUE " + what);
    }
  }
}

TEST(BuiltinsLineOrder, SheetBlocksGiveWhatTheirValuesGive) {
  std::mt19937 random(5);
  TWorkbook book;
  TWorksheet* sheet = book.AddSheet(u"S");
  constexpr int32_t Rows = 200, Cols = 3;
  std::vector<TCellValue> values;
  for (int32_t r = 1; r <= Rows; ++r)
    for (int32_t c = 1; c <= Cols; ++c) {
      TCell cell;
      cell.Value = RandomValue(random);
      // Empty values are not stored, which leaves gaps in the sheet, but they still go into values
      // so that both stay in step.
      if (cell.Value.Kind != cvkEmpty) sheet->StoreCellQuietly(TCellAddress::Create(c, r), cell);
      values.push_back(cell.Value);
    }
  // Past the last stored row the block reads empty cells.
  const TFormulaArg view = TFormulaArg::FromSheetRange(*sheet, 0, TCellRange::Create(1, 1, Cols, Rows + 5));
  // Adds 15 empty values for the 5 rows past the data: 205 x 3 = 615.
  values.resize(static_cast<std::size_t>((Rows + 5) * Cols));
  const TFormulaArg array = TFormulaArg::FromRange(values, Rows + 5, Cols);
  // The inputs must agree first; otherwise a difference below would say nothing about the
  // functions.
  EXPECT_EQ(view.Cells(), values);
  ExpectSameBlock(Call(u"SORT", {array, Num(2), Num(-1)}), Call(u"SORT", {view, Num(2), Num(-1)}), "SORT");
  // The slice starts at row 0, column 2 and takes one column over the full height, so the block's
  // third column is the key.
  ExpectSameBlock(Call(u"SORTBY", {array, array.Slice(0, 2, Rows + 5, 1), Num(1)}),
                  Call(u"SORTBY", {view, view.Slice(0, 2, Rows + 5, 1), Num(1)}), "SORTBY");
  ExpectSameBlock(Call(u"UNIQUE", {array.Slice(0, 0, Rows + 5, 2)}), Call(u"UNIQUE", {view.Slice(0, 0, Rows + 5, 2)}),
                  "UNIQUE");
  ExpectSameBlock(Call(u"UNIQUE", {array.Slice(0, 1, Rows + 5, 1), Num(0), Num(1)}),
                  Call(u"UNIQUE", {view.Slice(0, 1, Rows + 5, 1), Num(0), Num(1)}), "UNIQUE once");
}

TEST(BuiltinsLineOrder, NumbersSortStablyInEitherDirection) {
  std::mt19937 random(3);
  const double pool[] = {0.0, -0.0, 1.0, -1.0, 2.5, -2.5, 1e-300, -1e-300, 1e300, -1e300, 4.9e-324, 123456789.0};
  for (int round = 0; round < 30; ++round) {
    const int32_t lines = 1 + static_cast<int32_t>(random() % 2000);
    std::vector<TCellValue> cells;
    std::vector<double> keys;
    for (int32_t i = 0; i < lines; ++i) {
      keys.push_back(pool[random() % std::size(pool)]);
      cells.push_back(TCellValue::FromNumber(keys.back()));
      // The second column records where the line stood, so the sorted block shows which line went
      // where, also among equal keys.
      cells.push_back(TCellValue::FromNumber(i));
    }
    const TFormulaArg block = TFormulaArg::FromRange(cells, lines, 2);
    for (double order : {1.0, -1.0}) {
      std::vector<int32_t> expected(static_cast<std::size_t>(lines));
      for (int32_t i = 0; i < lines; ++i) expected[static_cast<std::size_t>(i)] = i;
      std::stable_sort(expected.begin(), expected.end(), [&](int32_t A, int32_t B) {
        const double a = keys[static_cast<std::size_t>(A)], b = keys[static_cast<std::size_t>(B)];
        return order > 0 ? a < b : a > b;
      });
      const TFormulaArg sorted = Call(u"SORT", {block, Num(1), Num(order)});
      const TFormulaArg sortedBy = Call(u"SORTBY", {block, block.Slice(0, 0, lines, 1), Num(order)});
      // Stops the test before the loop reads lines that are not there.
      ASSERT_EQ(sorted.RowCount, lines);
      ASSERT_EQ(sortedBy.RowCount, lines);
      for (int32_t i = 0; i < lines; ++i) {
        EXPECT_EQ(sorted.CellAt(i, 1).Number, expected[static_cast<std::size_t>(i)]) << "SORT round " << round;
        EXPECT_EQ(sortedBy.CellAt(i, 1).Number, expected[static_cast<std::size_t>(i)]) << "SORTBY round " << round;
      }
    }
  }
}

}  // namespace BuiltinsLineOrderTestFile
