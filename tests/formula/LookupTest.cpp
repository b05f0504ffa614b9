// Lookup and reference functions, FILTER and SEQUENCE.

#include "FormulaArgs.hpp"

namespace LookupTestFile {

using namespace Quadrivon;
using namespace QdvTest;

namespace {
const TCellValue NA = Err(ceNA), VALUE = Err(ceValue), REF = Err(ceRef), NUM = Err(ceNum);
}

// Every test gets a fresh sheet with keys in A1:A5 and answers in B1:B5. The order 3, 1, 2,
// "Kiwi", empty is deliberate: a search that halves the range gives other answers here than a scan
// from the top, and the expected values rely on it.
class LookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keys out of order; a text key and an empty key.
    S.Fill("A1",
           {{V(3), V("three")}, {V(1), V("one")}, {V(2), V("two")}, {V("Kiwi"), V("fruit")}, {Blank(), V("none")}});
  }
  TCellValue Call(const char* AName, std::vector<TFormulaArg> AArgs) { return S.Call(AName, std::move(AArgs)); }
  TFnSheet S;
};

TEST_F(LookupTest, VLookupAndHLookup) {
  const TFormulaArg t = S.Range("A1:B5");
  // The approximate cases follow from halving: the middle key is 2 in row 3. For 9 the search goes
  // on below it, finds no more numbers and answers 2, although 3 stands in row 1. For -1 it goes
  // up, where 3 and 1 are also too large, and ends in #N/A. An error given as any argument comes
  // back unchanged, and a column below 1 is #VALUE! while one past the table is #REF!.
  struct {
    std::vector<TFormulaArg> Args;
    TCellValue Expected;
  } cases[] = {
      {{Num(2.5), t, Num(2)}, V("two")},  // largest key not above, whatever the order
      {{Num(2.5), t, Num(2), Bool(false)}, NA},
      {{Num(1), t, Num(2), Bool(false)}, V("one")},
      {{Str("kiwi"), t, Num(2), Bool(false)}, V("fruit")},
      {{Str("k*"), t, Num(2), Bool(false)}, V("fruit")},  // wildcards in exact mode
      {{Num(0), t, Num(2), Bool(false)}, NA},             // exact: an empty key equals nothing
      {{Str("1"), t, Num(2), Bool(false)}, NA},           // ... and a text never equals a number
      {{Num(-1), t, Num(2)}, NA},
      {{Num(9), t, Num(1)}, V(2)},  // binary search, as mainstream programs do: unsorted keys are no error
      {{Num(2), t, Num(0)}, VALUE},
      {{Num(2), t, Num(3)}, REF},
      {{Num(2), t, Str("x")}, VALUE},
      {{Num(2), Num(5), Num(1)}, NA},       // a number is a table of one cell without the key
      {{Num(2), Str("x"), Num(1)}, VALUE},  // a text is no table
      {{Num(2), t, ErrArg(ceDiv0)}, Err(ceDiv0)},
      {{Num(2), t, Num(1), ErrArg(ceNum)}, Err(ceNum)},
      {{ErrArg(ceDiv0), t, Num(1)}, Err(ceDiv0)},
      {{Num(2), t}, VALUE},
  };
  for (const auto& c : cases) EXPECT_EQ(Call("VLOOKUP", c.Args), c.Expected);

  // Keys lie in the first row here: 25 settles on 20 in the second column, whose second row holds
  // "b". Row 3 of a table of two rows is #REF!.
  const TFormulaArg h = Block({{V(10), V(20), V(30)}, {V("a"), V("b"), V("c")}});
  EXPECT_EQ(Call("HLOOKUP", {Num(25), h, Num(2)}), V("b"));
  EXPECT_EQ(Call("HLOOKUP", {Num(25), h, Num(2), Num(0)}), NA);
  EXPECT_EQ(Call("HLOOKUP", {Num(30), h, Num(3)}), REF);
}

// Sorted data of mixed kinds, searched approximately as mainstream programs do: numbers before
// texts before logicals, texts without case, and only values of the key's kind answer.
TEST_F(LookupTest, ApproximateSearchOfSortedData) {
  const TFormulaArg cities =
      Block({{V("Albacete"), V("Aranda"), V("Berlin"), V("Madrid"), V("Zimbawe")}, {V(1), V(2), V(3), V(4), V(5)}});
  // "Cuenca" sorts between "Berlin" and "Madrid", so the third column answers. "Aaa" sorts before
  // the first key and has nothing smaller to fall back on.
  EXPECT_EQ(Call("HLOOKUP", {Str("Cuenca"), cities, Num(2)}), V(3));
  EXPECT_EQ(Call("HLOOKUP", {Str("berlin"), cities, Num(2), Bool(true)}), V(3));
  EXPECT_EQ(Call("HLOOKUP", {Str("Aaa"), cities, Num(2)}), NA);
  EXPECT_EQ(Call("HLOOKUP", {Num(23), cities, Num(1)}), NA) << "no number among the keys";
  EXPECT_EQ(Call("HLOOKUP", {None(), cities, Num(1)}), NA);
  // Positions 1 to 3 are numbers, 4 and 5 texts, 6 and 7 logicals, 8 is empty. The key's kind
  // limits the answer: 100 stops at position 3 instead of running on into the texts, and "zz"
  // stops at 5 before the logicals.
  const TFormulaArg mixed =
      Block({{V(1)}, {V(5)}, {V(9)}, {V("apple")}, {V("pear")}, {V(false)}, {V(true)}, {Blank()}});
  EXPECT_EQ(Call("MATCH", {Num(7), mixed}), V(2));
  EXPECT_EQ(Call("MATCH", {Num(100), mixed}), V(3));
  EXPECT_EQ(Call("MATCH", {Str("banana"), mixed}), V(4));
  EXPECT_EQ(Call("MATCH", {Str("zz"), mixed}), V(5));
  EXPECT_EQ(Call("MATCH", {Bool(true), mixed}), V(7));
  // LOOKUP gives back the value found, not its position: 6 falls back on 5, which stands at
  // position 2.
  EXPECT_EQ(Call("LOOKUP", {Num(6), mixed}), V(5));
  // Match type -1 needs descending keys and takes the smallest one not below the value: 5 for 4.
  // Nothing reaches 10, so that is #N/A.
  const TFormulaArg down = Block({{V(9)}, {V(5)}, {V(1)}});
  EXPECT_EQ(Call("MATCH", {Num(4), down, Num(-1)}), V(2));
  EXPECT_EQ(Call("MATCH", {Num(10), down, Num(-1)}), NA);
}

TEST_F(LookupTest, IndexMatchXLookup) {
  const TFormulaArg t = S.Range("A1:B5");
  // Row 0 stands for the whole column, of which the first cell is compared here.
  EXPECT_EQ(Call("INDEX", {t, Num(0), Num(2)}), V("three"));
  EXPECT_EQ(Call("INDEX", {t, Num(3), Num(2)}), V("two"));
  EXPECT_EQ(Call("INDEX", {t, Num(2)}), V(1));
  EXPECT_EQ(Call("INDEX", {t, Num(6)}), REF);
  EXPECT_EQ(Call("INDEX", {t, Num(-1)}), VALUE);
  EXPECT_EQ(Call("INDEX", {S.Range("A1:B1"), Num(2)}), V("three")) << "one row: the index runs along it";
  EXPECT_EQ(Call("INDEX", {t, Num(1), Str("x")}), VALUE);
  // A single number acts as a table of one cell, so row 1 answers it and row 2 lies outside.
  EXPECT_EQ(Call("INDEX", {Num(7), Num(1), Num(1)}), V(7));
  EXPECT_EQ(Call("INDEX", {Num(7), Num(2)}), REF);

  const TFormulaArg keys = S.Range("A1:A5");
  EXPECT_EQ(Call("MATCH", {Num(2), keys, Num(0)}), V(3));
  EXPECT_EQ(Call("MATCH", {Str("KIWI"), keys, Num(0)}), V(4));
  EXPECT_EQ(Call("MATCH", {Str("?iwi"), keys, Num(0)}), V(4));
  EXPECT_EQ(Call("MATCH", {Num(2.5), keys}), V(3));           // largest not above: 2
  // Descending search over the same unsorted keys: the middle key 2 is below 2.5, so the search
  // turns to the earlier rows and ends at 3 in the first.
  EXPECT_EQ(Call("MATCH", {Num(2.5), keys, Num(-1)}), V(1));  // smallest not below: 3
  EXPECT_EQ(Call("MATCH", {Num(0.5), keys, Num(1)}), NA);     // binary search meets no number below
  EXPECT_EQ(Call("MATCH", {Num(5), keys, Num(1)}), V(3));
  EXPECT_EQ(Call("MATCH", {Num(7), keys, Num(0)}), NA);
  EXPECT_EQ(Call("MATCH", {Num(4), Num(4), Num(0)}), V(1));
  EXPECT_EQ(Call("MATCH", {Num(1), Block({{V(1), V(2)}, {V(1), V(2)}}), Num(1)}), NA);  // not one row or column
  // Nothing was put in D1:D3, and an exact search for 0 must not take an empty cell for a zero.
  EXPECT_EQ(Call("MATCH", {Num(0), S.Range("D1:D3"), Num(0)}), NA);

  EXPECT_EQ(Call("XLOOKUP", {Str("kiwi"), keys, S.Range("B1:B5")}), V("fruit"));
  EXPECT_EQ(Call("XLOOKUP", {Num(9), keys, S.Range("B1:B5"), Str("missing")}), V("missing"));
  EXPECT_EQ(Call("XLOOKUP", {Num(9), keys, S.Range("B1:B5")}), NA);
  EXPECT_EQ(Call("XLOOKUP", {Num(2), keys, S.Range("B1:B2")}), VALUE) << "arrays of different lengths";
  // Match modes (next smaller, next larger, wildcards) and search modes (from the last, binary).
  const TFormulaArg sorted = Column({V(10), V(20), V(30), V(40)}), names = Column({V("a"), V("b"), V("c"), V("d")});
  // The value 25 lies between 20 and 30: mode -1 takes 20 and so "b", mode 1 takes 30 and so "c".
  // Without a mode the match is exact, and the given "-" answers instead.
  EXPECT_EQ(Call("XLOOKUP", {Num(25), sorted, names, Str("-"), Num(-1)}), V("b"));
  EXPECT_EQ(Call("XLOOKUP", {Num(25), sorted, names, Str("-"), Num(1)}), V("c"));
  EXPECT_EQ(Call("XLOOKUP", {Num(25), sorted, names, Str("-")}), V("-"));
  EXPECT_EQ(Call("XLOOKUP", {Num(30), sorted, names, None(), Num(0), Num(2)}), V("c"));
  EXPECT_EQ(Call("XLOOKUP", {Str("k*"), keys, S.Range("B1:B5"), None(), Num(2)}), V("fruit"));
  // The slice cuts the names to three so that both arrays are equally long; unequal lengths would
  // be #VALUE!. The key 1 stands first and third, and searching from the last finds the third.
  EXPECT_EQ(Call("XLOOKUP", {Num(1), Column({V(1), V(2), V(1)}), names.Slice(0, 0, 3, 1), None(), Num(0), Num(-1)}),
            V("c"));
  EXPECT_EQ(Call("XLOOKUP", {Num(1), sorted, names, None(), Num(4)}), VALUE);  // 3 is the regular expression mode
  EXPECT_EQ(Call("XLOOKUP", {Str("k*"), keys, S.Range("B1:B5")}), NA);         // exact match: no wildcards
}

TEST_F(LookupTest, RowsColumnsAndPositions) {
  // ROW and COLUMN without arguments answer for the cell being evaluated, so this has to come
  // before those calls; C7 gives 7 and 3.
  S.EvalAt("C7");
  EXPECT_EQ(Call("ROW", {S.Range("B3:C9")}), V(3));
  EXPECT_EQ(Call("COLUMN", {S.Range("B3:C9")}), V(2));
  EXPECT_EQ(Call("ROW", {}), V(7));
  EXPECT_EQ(Call("COLUMN", {}), V(3));
  // An array written out has no place on a sheet, so its row counts as 1.
  EXPECT_EQ(Call("ROW", {Block({{V(1)}})}), V(1));
  EXPECT_EQ(Call("ROWS", {S.Range("B3:C9")}), V(7));
  EXPECT_EQ(Call("COLUMNS", {S.Range("B3:C9")}), V(2));
  EXPECT_EQ(Call("ROWS", {Num(1)}), V(1));
  EXPECT_EQ(Call("ROWS", {}), VALUE);
  // The qualified name reaches the free helper, which the fixture's own Call would otherwise hide.
  EXPECT_EQ(QdvTest::Call("ROW", {}), V(1));  // no evaluated cell
}

TEST(FilterSequenceTest, FilterKeepsRows) {
  const TFormulaContext ctx;
  const TFormulaArg array = Block({{V(1), V("a")}, {V(2), V("b")}, {V(3), V("c")}});
  // Three conditions in a column pair with the three rows. The last one is the number 1, which
  // counts as true, so rows 1 and 3 stay.
  const std::vector<TFormulaArg> args{array, Column({V(true), V(false), V(1)})};
  const TFormulaArg kept = EvalFilter(args, ctx);
  ASSERT_TRUE(kept.IsRange);
  EXPECT_EQ(kept.RowCount, 2);
  EXPECT_EQ(kept.ColCount, 2);
  // Cells are listed row by row, so each kept key is followed by its letter.
  EXPECT_EQ(kept.Cells(), (std::vector<TCellValue>{V(1), V("a"), V(3), V("c")}));

  // Reduces the result to its first cell, enough for the cases that end in an error or a single
  // value.
  auto filter = [&](std::vector<TFormulaArg> AArgs) { return EvalFilter(AArgs, ctx).First(); };
  EXPECT_EQ(filter({array, Column({V(false), V(false), V(false)})}), TCellValue::FromError(ceCalc)) << "nothing kept";
  // A row of conditions keeps columns.
  const std::vector<TFormulaArg> byColumn{array, Block({{V(false), V(true)}})};
  const TFormulaArg columns = EvalFilter(byColumn, ctx);
  ASSERT_TRUE(columns.IsRange);
  EXPECT_EQ(columns.ColCount, 1);
  EXPECT_EQ(columns.Cells(), (std::vector<TCellValue>{V("a"), V("b"), V("c")}));
  EXPECT_EQ(filter({array, Column({V(false), V(false), V(false)}), Str("none")}), V("none"));
  // The conditions must match the array in length: two for three rows is #VALUE!. A text condition
  // is refused too, while an error among the conditions is passed on as itself.
  EXPECT_EQ(filter({array, Column({V(true), V(false)})}), VALUE);
  EXPECT_EQ(filter({array, Column({V(true), V("x"), V(false)})}), VALUE);
  EXPECT_EQ(filter({array, Column({V(true), Err(ceDiv0), V(false)})}), Err(ceDiv0));
  EXPECT_EQ(filter({array}), VALUE);

  // A view as the array.
  TFnSheet s;
  s.Fill("A1", {{V(1)}, {V(2)}, {V(3)}});
  const TFormulaArg fromSheet = EvalFilter(std::vector<TFormulaArg>{s.Range("A1:A3"), Column({V(0), V(1), V(1)})}, ctx);
  EXPECT_EQ(fromSheet.Cells(), (std::vector<TCellValue>{V(2), V(3)}));
}

// SEQUENCE answers up to the cells a formula builds (2^24), past a sheet's rows or columns too.
TEST(FilterSequenceTest, SequenceIsCappedAtTheEvaluatorsRoom) {
  const TFormulaContext ctx;
  auto seq = [&](std::vector<TFormulaArg> AArgs) { return EvalSequence(AArgs, ctx); };
  const TFormulaArg s = seq({Num(2), Num(3)});
  EXPECT_EQ(s.RowCount, 2);
  EXPECT_EQ(s.Cells(), (std::vector<TCellValue>{V(1), V(2), V(3), V(4), V(5), V(6)}));
  EXPECT_EQ(seq({Num(3), Num(1), Num(10), Num(-2.5)}).Cells(), (std::vector<TCellValue>{V(10), V(7.5), V(5)}));
  // A column count or start that is a word falls back to 1, giving 1 and 2 in one column. The row
  // count has no such fallback: a word there is #VALUE!, as checked below.
  EXPECT_EQ(seq({Num(2), Str("x"), Str("y")}).Cells(), (std::vector<TCellValue>{V(1), V(2)}));
  EXPECT_EQ(seq({Num(1001), Num(1000)}).CellCount(), 1001000);
  // 4097 × 4096 is 16781312, just over the limit of 16777216 cells, whereas the 1001000 cells
  // above fit.
  EXPECT_EQ(seq({Num(4097), Num(4096)}).First(), NUM);
  EXPECT_EQ(seq({Num(0)}).First(), TCellValue::FromError(ceCalc));  // the empty array
  EXPECT_EQ(seq({Num(-1)}).First(), VALUE);
  EXPECT_EQ(seq({Num(1e7), Num(1e7)}).First(), NUM);
  // Each count is far beyond any integer type and their product overflows a double, so the size
  // has to be refused before it is converted.
  EXPECT_EQ(seq({Num(1e300), Num(1e300)}).First(), NUM);
  // One column more than a worksheet's 16384; only the number of cells limits the result.
  EXPECT_EQ(seq({Num(1), Num(16385)}).ColCount, 16385);
  EXPECT_EQ(seq({Str("x")}).First(), VALUE);
  EXPECT_EQ(seq({}).First(), VALUE);
  EXPECT_EQ(seq({ErrArg(ceRef)}).First(), REF);
  EXPECT_EQ(seq({Num(1000000)}).RowCount, 1000000);
  EXPECT_EQ(seq({Num(1100000)}).RowCount, 1100000);
}

// Transcribed from the corpus workbook LOOKUP_AND_REFERENCE/MATCH.xlsx (exact matching).
TEST(LookupCorpusTest, MatchExactWildcardsAndKinds) {
  TFnSheet s;
  s.Fill(
      "A12",
      {{V("Patata")}, {V("ata")}, {V("Mulata")}, {V("Question?")}, {V("")}, {Blank()}, {Blank()}, {Blank()}, {V(0)}});
  // Positions count from A12. The empty text is found at 5, in A16, not in the empty cells at 6 to
  // 8, and the number 0 passes those cells as well and is found at 9. In "*~?" the tilde makes the
  // question mark literal, so only "Question?" fits.
  const TFormulaArg list = s.Range("A12:A20");
  struct {
    TCellValue Value;
    TCellValue Expected;
  } cases[] = {
      {V("*a*"), V(1)}, {V("a*"), V(2)}, {V("??l*"), V(3)}, {V("*~?"), V(4)},
      {V("*"), V(1)},   {V("Q*"), V(4)}, {V(""), V(5)},     {V(0), V(9)},
  };
  for (const auto& c : cases) EXPECT_EQ(s.Call("MATCH", {Arg(c.Value), list, Num(0)}), c.Expected);

  // Exact matching keeps kinds apart: an empty text or 0 does not find the empty A24, and the text
  // "TRUE" does not find the logical value in B24. The cases after these check the same for
  // logicals and numbers against texts that look like them.
  s.Fill("A24", {{Blank(), V(true), V("TRUE")}, {V(1), V(1), Blank()}});
  EXPECT_EQ(s.Call("MATCH", {Str(""), s.Range("A24:A25"), Num(0)}), Err(ceNA));
  EXPECT_EQ(s.Call("MATCH", {Str("TRUE"), s.Range("B24:B25"), Num(0)}), Err(ceNA));
  EXPECT_EQ(s.Call("MATCH", {Num(0), s.Range("A24:A25"), Num(0)}), Err(ceNA));
  EXPECT_EQ(s.Call("MATCH", {Bool(false), Column({V("FALSE"), V(0)}), Num(0)}), Err(ceNA));
  EXPECT_EQ(s.Call("MATCH", {Num(13), Column({V("13"), V(1)}), Num(0)}), Err(ceNA));
  EXPECT_EQ(s.Call("MATCH", {Str("13"), Column({V(13), V(1)}), Num(0)}), Err(ceNA));
  // Approximate, ascending numbers: MATCH(1.3, {1..6}) is 1, MATCH(0.8, ...) "#N/A", MATCH(7, ...) 6.
  const TFormulaArg ordered = Column({V(1), V(2), V(3), V(4), V(5), V(6)});
  EXPECT_EQ(s.Call("MATCH", {Num(1.3), ordered}), V(1));
  EXPECT_EQ(s.Call("MATCH", {Num(0.8), ordered}), Err(ceNA));
  EXPECT_EQ(s.Call("MATCH", {Num(7), ordered}), V(6));
  EXPECT_EQ(s.Call("MATCH", {Num(5.7), ordered}), V(5));
}

}  // namespace LookupTestFile
