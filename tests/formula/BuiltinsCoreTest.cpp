// Argument records, names, coercions, dispatch, aggregates and logic of the core functions.

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>

#include "FormulaArgs.hpp"
#include "Quadrivon.Formula.Builtins.Web.hpp"
#include "Quadrivon.Formula.Compat.hpp"
#include "Quadrivon.Formula.Parser.hpp"

namespace BuiltinsCoreTestFile {

using namespace Quadrivon;
using namespace QdvTest;

namespace {

// Runs each case through the sheet's own Call when a sheet is given, so that functions reading
// hidden rows or the evaluated cell get that context, and through the free Call otherwise. A
// failure names the function and the table goes on to the next case.
void ExpectTable(const std::vector<TCallCase>& ACases, const TFnSheet* ASheet = nullptr) {
  for (const TCallCase& c : ACases) {
    const TCellValue got = ASheet ? ASheet->Call(c.Name, c.Args) : Call(c.Name, c.Args);
    // Two numbers are compared within four units in the last place, which lets an expected value
    // be written as an expression such as 7.0 / 3. If either side is not a number, the whole
    // values are compared, so an error in place of a number fails instead of having its Number
    // read.
    if (c.Expected.Kind == cvkNumber && got.Kind == cvkNumber)
      EXPECT_DOUBLE_EQ(got.Number, c.Expected.Number) << c.Name;
    else EXPECT_EQ(got, c.Expected) << c.Name << " with " << c.Args.size() << " arguments";
  }
}

const TCellValue NA = Err(ceNA), VALUE = Err(ceValue), REF = Err(ceRef), DIV0 = Err(ceDiv0), NUM = Err(ceNum);

}  // namespace

// ---- the argument record ----

TEST(FormulaArgTest, ScalarBlockAndLambdaRecords) {
  // A single value answers with itself at whatever position is asked, here row 5, column 9, and
  // its origin sheet index is -1 because it came from no sheet.
  const TFormulaArg s = Num(7);
  EXPECT_FALSE(s.IsRange);
  EXPECT_EQ(s.OriginSheetIndex, -1);
  EXPECT_EQ(s.CellAt(5, 9), V(7));

  // Positions count from 0, so (1, 2) is the last cell of this 2 x 3 block. Row 2 lies just past
  // the end and column -1 just before the start; both give "#REF!" instead of reading outside the
  // values.
  const TFormulaArg b = Block({{V(1), V(2), V(3)}, {V(4), V(5), V(6)}});
  EXPECT_EQ(b.CellAt(1, 2), V(6));
  EXPECT_EQ(b.CellAt(2, 0), REF);
  EXPECT_EQ(b.CellAt(0, -1), REF);
  EXPECT_EQ(b.First(), V(1));
  // A block without cells has no first value, and First answers blank there, not the "#REF!" that
  // CellAt gives outside a block.
  EXPECT_EQ(TFormulaArg::FromRange({}, 0, 0).First(), Blank());
  // Fewer values than the counts claim: the missing positions are "#REF!".
  EXPECT_EQ(TFormulaArg::FromRange({V(1)}, 2, 1).CellAt(1, 0), REF);

  auto closure = std::make_shared<TLambdaClosure>(std::vector<std::u16string>{u"X"}, TFormulaParser::Parse(u"=X+1"));
  const TFormulaArg l = TFormulaArg::FromLambda(closure);
  EXPECT_TRUE(l.IsLambda);
  EXPECT_FALSE(l.IsRange);
  EXPECT_EQ(l.Lambda->GetParamCount(), 1);
  // The lambda and the number give one value each and the 2 x 3 block gives six: 1 + 1 + 6 = 8.
  EXPECT_EQ(FlattenArgs(std::vector<TFormulaArg>{l, Num(2), b}).size(), 8u);

  // A single value becomes a 1 x 1 range, so code that walks ranges can take it unchanged. It
  // still has no origin, as no cell stands behind it.
  const TFormulaArg r = AsRangeArg(Str("x"));
  EXPECT_TRUE(r.IsRange);
  EXPECT_EQ(r.RowCount * r.ColCount, 1);
  EXPECT_FALSE(r.HasOrigin);
  EXPECT_EQ(r.First(), V("x"));
}

// Cells of four sorts share B2:D5: plain values, blanks, a formula's cached error and spilled
// values. The view has to show the same content through CellAt, through both walks and through the
// materialized array.
TEST(FormulaArgTest, ViewReadsEffectiveValuesInPlace) {
  TFnSheet s;
  s.Fill("B2", {{V(1), Blank(), V("t")}, {Blank(), V(true), Blank()}});
  s.SetFormula("D3", "=1/0", DIV0);
  // Only the spill store holds the values of C4, B5 and C5, since nothing is set in those cells
  // themselves. A view that read the stored cells alone would miss 11, 12 and 13.
  s.Sheet().Spills().SetSpill(2, 4, 2, 2, {V(10), V(11), V(12), V(13)});  // anchor B4 (formula), children C4, B5, C5
  s.SetFormula("B4", "=SEQUENCE(2,2,10)", V(10));
  const TFormulaArg v = s.Range("B2:D5");
  EXPECT_TRUE(v.IsView());
  EXPECT_TRUE(v.HasOrigin);
  // Origins are sheet coordinates counted from 1, while CellAt takes offsets from 0: CellAt(1, 2)
  // is D3 and CellAt(3, 1) is C5.
  EXPECT_EQ(v.OriginCol, 2);
  EXPECT_EQ(v.OriginRow, 2);
  EXPECT_EQ(v.RowCount, 4);
  EXPECT_EQ(v.ColCount, 3);
  EXPECT_EQ(v.CellAt(1, 2), DIV0);
  EXPECT_EQ(v.CellAt(3, 1), V(13));

  std::vector<std::string> seen;
  // Each entry joins row offset, column offset and shown text, so "2010" is row 2, column 0, value
  // 10, which is B4. The walk goes row by row from left to right.
  v.ForEachNonEmpty([&](int32_t R, int32_t C, const TCellValue& X) {
    seen.push_back(std::to_string(R) + std::to_string(C) + U8(X.ToDisplayString()));
    return true;
  });
  // Eight of the twelve cells appear. C2, B3, D4 and D5 are blank and are passed over, while the
  // error in D3 counts as content.
  EXPECT_EQ(seen, (std::vector<std::string>{"001", "02t", "11TRUE", "12#DIV/0!", "2010", "2111", "3012", "3113"}));

  // Every cell in order, and the same as the materialized array.
  std::vector<TCellValue> all;
  v.ForEachCell([&](int32_t, int32_t, const TCellValue& X) {
    all.push_back(X);
    return true;
  });
  // An assertion that ends the test on failure, because the lines below index into the vector.
  ASSERT_EQ(all.size(), 12u);
  EXPECT_EQ(all, v.Cells());
  EXPECT_EQ(all[0], V(1));
  EXPECT_EQ(all[1], Blank());

  // A slice stays a view with its origin moved.
  const TFormulaArg part = v.Slice(1, 1, 5, 1);
  EXPECT_TRUE(part.IsView());
  // The slice begins one row and one column into B2:D5, which moves the origin to C3.
  EXPECT_EQ(part.OriginCol, 3);
  EXPECT_EQ(part.OriginRow, 3);
  // Five rows were asked for, but only three remain below the offset in a view of four, so the
  // height is cut to fit.
  EXPECT_EQ(part.RowCount, 3);
  EXPECT_EQ(part.First(), V(true));
}

// The range reaches five rows past the sheet, and only its last valid cell holds a value. Both
// ends of the clipping show: the last row must still be read, and no row beyond it may be counted.
TEST(FormulaArgTest, WholeColumnViewClipsToSheet) {
  TFnSheet s;
  s.Set("A1048576", V(2));
  const TFormulaArg v = TFormulaArg::FromSheetRange(s.Sheet(), 0, TCellRange::Create(1, 1, 1, MaxRows + 5));
  EXPECT_EQ(v.RowCount, MaxRows);
  EXPECT_EQ(v.CellAt(MaxRows - 1, 0), V(2));
  EXPECT_EQ(s.Call("SUM", {v}), V(2));
  // Rows that were never stored count as blank too. One filled cell leaves MaxRows - 1, whereas an
  // unclipped range would have given MaxRows + 4.
  EXPECT_EQ(s.Call("COUNTBLANK", {v}), V(MaxRows - 1));
}

// ---- names ----

TEST(FunctionNamesTest, CanonicalNamesAndSpillingFormulas) {
  // Surrounding spaces, file prefixes and dollar signs are dropped and the rest is put in upper
  // case.
  EXPECT_EQ(CanonicalFunctionName(u"  _xlfn._xlws.filter "), u"FILTER");
  EXPECT_EQ(CanonicalFunctionName(u"COM.MICROSOFT.SORT"), u"SORT");
  EXPECT_EQ(CanonicalFunctionName(u"$sum"), u"SUM");
  // Every file prefix goes, in any order and repeated, so no spelling hides a function.
  for (const std::u16string_view name : {u"_xlfn._xlfn.x", u"_xlws._xlfn.X", u"_XLPM._xlws._xlfn._xlfn.x",
                                          u"com.microsoft._xlfn.x", u"_xleta.x", u"_xlop.COM.MICROSOFT.x"})
    EXPECT_EQ(CanonicalFunctionName(name), u"X") << QdvTest::U8(std::u16string(name));
  // Without the dot after it, "_xlfn" is no prefix but part of the name, so only the case changes.
  EXPECT_EQ(CanonicalFunctionName(u"_xlfn_x"), u"_XLFN_X");
  for (const std::u16string_view name : {u"_xlws._xlfn.WEBSERVICE", u"_xlfn._xlfn._xlws.webservice",
                                          u"com.microsoft._xlws.FILTERXML", u"$_xlfn.$IMPORTDATA"})
    EXPECT_TRUE(IsWebFunctionName(name)) << QdvTest::U8(std::u16string(name));
  // The name left after the prefixes must match as a whole; one letter more and it is another
  // function.
  EXPECT_FALSE(IsWebFunctionName(u"_xlfn.WEBSERVICES"));
  // The readers take the same prefixes off, outside literals and quoted sheet names.
  EXPECT_EQ(StripFileFormulaPrefixes(u"=_xlws._xlfn.WEBSERVICE(\"_xlfn.x\")+'_xlfn.S'!A1+_xlfn._xlfn.LET(_xlpm.x,1,_xlpm.x)"),
            u"=WEBSERVICE(\"_xlfn.x\")+'_xlfn.S'!A1+LET(x,1,x)");
  // The size and the last entry are fixed here, so adding a function to the list or reordering its
  // end means changing these two lines as well.
  EXPECT_EQ(DynamicArraySpillFunctionNames().size(), 30u);
  EXPECT_EQ(DynamicArraySpillFunctionNames().back(), u"QUERY");
  EXPECT_TRUE(IsDynamicArraySpillFunction(u"_xlfn.unique"));
  // The same canonical name as CanonicalFunctionName gives, whatever the spelling.
  for (const auto& [name, spills] :
       std::initializer_list<std::pair<std::u16string, bool>>{{u" _xlfn._xlws.sort ", true},
                                                              {u"com.microsoft.Filter", true},
                                                              {u"$SEQ$UENCE", true},
                                                              {u"_xlfn._xlfn.unique", true},
                                                              {u"_xlws._xlfn.unique", true},
                                                              {u"UNIQUES", false},
                                                              {u"", false},
                                                              {u"_XLFN._XLWS.ARRAY_CONSTRAIN", true},
                                                              {std::u16string(60, u'A') + u"FILTER", false}}) {
    // Each spelling is checked twice, by the direct test and by looking its canonical name up in
    // the list, so the two ways cannot drift apart. The sixty letters before FILTER make sure that
    // a long name is not accepted for its ending.
    EXPECT_EQ(IsDynamicArraySpillFunction(name), spills) << QdvTest::U8(name);
    const std::u16string canonical = CanonicalFunctionName(name);
    EXPECT_EQ(std::find(DynamicArraySpillFunctionNames().begin(), DynamicArraySpillFunctionNames().end(), canonical) !=
                  DynamicArraySpillFunctionNames().end(),
              spills)
        << QdvTest::U8(name);
  }
  // An "@", a "+" or a space before the name does not hide the function. In the last case the
  // outer function is SUM, so the SEQUENCE inside does not make the formula a spilling one.
  EXPECT_TRUE(IsDynamicArraySpillFormulaText(u"=@SEQUENCE(3)"));
  EXPECT_TRUE(IsDynamicArraySpillFormulaText(u" +filter(A1:A3,B1:B3)"));
  EXPECT_FALSE(IsDynamicArraySpillFormulaText(u"=SUM(SEQUENCE(3))"));
}

TEST(DispatchTest, NamesArityAndResults) {
  // Argument checks and the check of the result apply whichever function is called. In PRODUCT,
  // 1e200 * 1e200 goes past the largest double, about 1.8e308, and turns infinite. In RANK, the
  // default order is descending: 2 among {1, 2} comes first, while ascending order would give 2.
  ExpectTable({
      {"FOO", {}, Err(ceName)},
      {"_xlfn.sum", {Num(1), Num(2)}, V(3)},
      {"Sum", {}, V(0)},
      {"SUMIF", {Num(1)}, VALUE},                                // too few arguments
      {"ISEVEN", {Str("x")}, VALUE},                             // required number that does not convert
      {"ISEVEN", {ErrArg(ceDiv0)}, DIV0},                        // an error there is passed on
      {"RANK", {Num(2), Column({V(1), V(2)}), Str("x")}, VALUE},  // so does an optional one given
      {"RANK", {Num(2), Column({V(1), V(2)}), None()}, V(1)},     // one left out keeps its default
      {"REPT", {ErrArg(ceNA), Str("x")}, NA},                     // the first failing argument decides
      {"PRODUCT", {Num(1e200), Num(1e200)}, NUM},                // infinite results are "#NUM!"
      {"SUM", {Num(std::numeric_limits<double>::quiet_NaN())}, NUM},
  });
}

// ---- coercions ----

TEST(CoercionTest, TextsReadAsUsersTypeNumbers) {
  // Commas must part groups of exactly three digits, which is why "1,00" and "1,0000" fail. Dates
  // become serial numbers with the time as a fraction of a day: January 15, 2024 is 45306, and
  // 6:00 adds 0.25. "2/30/2024" names no real day, and "1e400" does not fit a double.
  struct {
    const char* Text;
    bool Ok;
    double Value;
  } cases[] = {
      {"5", true, 5},
      {" 12.5 ", true, 12.5},
      {"-3", true, -3},
      {"+3", true, 3},
      {"5%", true, 0.05},
      {"1,000", true, 1000},
      {"1,234,567.5", true, 1234567.5},
      {"$1,000", true, 1000},
      {"-$5", true, -5},
      {"(12)", true, -12},
      {"1e3", true, 1000},
      {"1/15/2024", true, 45306},
      {"2024-01-15", true, 45306},
      {"12:00", true, 0.5},
      {"6:00 PM", true, 0.75},
      {"1/15/2024 6:00", true, 45306.25},
      {"", false, 0},
      {"abc", false, 0},
      {"1,00", false, 0},
      {"1,0000", false, 0},
      {"TRUE", false, 0},
      {"5%%", false, 0},
      {"1e", false, 0},
      {"2/30/2024", false, 0},
      {"1e400", false, 0},
      {".", false, 0},
      {"--5", false, 0},
  };
  for (const auto& c : cases) {
    // No case expects -1, so a conversion that reports success without writing its result is
    // noticed.
    double x = -1;
    EXPECT_EQ(TryValueToNumber(V(c.Text), x, ds1900), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_DOUBLE_EQ(x, c.Value) << c.Text;
    }
  }
  // Blank reads as 0 and TRUE as 1, yet the text "TRUE" in the table above does not convert, and
  // neither does an error.
  double x = -1;
  EXPECT_TRUE(TryValueToNumber(Blank(), x, ds1900));
  EXPECT_EQ(x, 0);
  EXPECT_TRUE(TryValueToNumber(V(true), x, ds1900));
  EXPECT_EQ(x, 1);
  EXPECT_FALSE(TryValueToNumber(NA, x, ds1900));
  // A range given where one number is needed stands for its first cell, here the text "7".
  EXPECT_TRUE(TryArgNumber(Column({V("7"), V(1)}), x, ds1900));
  EXPECT_EQ(x, 7);
}

TEST(CoercionTest, TruthAndLogicalValues) {
  // IsTruthy has no way to report failure, so every value gets an answer: the text "0" is true
  // because it is not the word FALSE, NaN is true and an error is false.
  EXPECT_FALSE(IsTruthy(V("FALSE")));
  EXPECT_FALSE(IsTruthy(V("false")));
  EXPECT_TRUE(IsTruthy(V("0")));
  EXPECT_FALSE(IsTruthy(Blank()));
  EXPECT_FALSE(IsTruthy(V(0.0)));
  EXPECT_TRUE(IsTruthy(V(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_FALSE(IsTruthy(NA));
  bool b = false;
  // Unlike IsTruthy, this conversion can refuse. It takes the words true and false in any case and
  // fails for "yes" and for an error.
  EXPECT_TRUE(TryValueToLogical(V("true"), b));
  EXPECT_TRUE(b);
  EXPECT_TRUE(TryValueToLogical(V("False"), b));
  EXPECT_FALSE(b);
  EXPECT_FALSE(TryValueToLogical(V("yes"), b));
  EXPECT_FALSE(TryValueToLogical(NA, b));
  // Case is ignored beyond the ASCII letters as well, as the umlaut shows.
  EXPECT_TRUE(SameTextIgnoringCase(u"ÄRGER", u"ärger"));
  EXPECT_FALSE(SameTextIgnoringCase(u"a", u"b"));
}

// ---- aggregates ----

TEST(AggregateTest, NumbersOfRangesAndArguments) {
  // Of these four cells only the 1 counts as a number. COUNT over this column with the typed "5"
  // and "x" gives 1 + 1 + 0 = 2.
  const TFormulaArg mixed = Column({V(1), V("2"), V(true), Blank()});
  const TFormulaArg texts = Column({V("a"), V("b")});
  // With no number at all PRODUCT gives 0, not the 1 a running product would start from. In the
  // same way MAX of {-4, -2} must be -2, so 0 is its answer only when no number was found. An
  // empty text counts for COUNTA and for COUNTBLANK alike.
  const TFormulaArg empty = TFormulaArg::FromRange({Blank(), Blank()}, 2, 1);
  ExpectTable({
      {"SUM", {mixed}, V(1)},                         // text and booleans in ranges are skipped
      {"SUM", {Str("2"), Bool(true), Num(1)}, V(4)},  // typed as arguments they count
      {"SUM", {Str("abc")}, VALUE},
      {"SUM", {Column({V(1), NA})}, NA},  // errors pass on
      {"AVERAGE", {texts}, DIV0},
      {"AVERAGE", {Column({V(1), V(2), V(6)})}, V(3)},
      {"MAX", {texts}, V(0)},
      {"MIN", {Column({V(4), V(-2), V("x")})}, V(-2)},
      {"MAX", {Column({V(-4), V(-2)})}, V(-2)},
      {"PRODUCT", {empty}, V(0)},
      {"PRODUCT", {Column({V(2), V(3)}), Num(4)}, V(24)},
      {"COUNT", {mixed, Str("5"), Str("x")}, V(2)},
      {"COUNTA", {Column({V(1), V(""), Blank(), NA})}, V(3)},
      {"COUNTBLANK", {Column({V(1), V(""), Blank()})}, V(2)},
  });
}

TEST(AggregateTest, SubtotalCodesAndHiddenRows) {
  TFnSheet s;
  s.Fill("A1", {{V(1)}, {V(2)}, {V(4)}, {V("x")}});
  // Row 2 holds the value 2. Codes 1 to 11 still include it and codes from 101 leave it out: 9
  // gives 1 + 2 + 4 = 7 and 109 gives 1 + 4 = 5.
  s.Sheet().Sizing().SetRowHidden(2, true);
  const TFormulaArg r = s.Range("A1:A4");
  // The squared deviations of 1, 2 and 4 from their mean 7/3 add up to 14/3. Divided by n - 1 = 2
  // that is the sample variance 7/3, and by n = 3 the population variance 14/9. A single number
  // leaves n - 1 = 0, hence "#DIV/0!".
  ExpectTable(
      {
          {"SUBTOTAL", {Num(9), r}, V(7)},
          {"SUBTOTAL", {Num(109), r}, V(5)},
          {"SUBTOTAL", {Num(1), r}, V(7.0 / 3)},
          {"SUBTOTAL", {Num(101), r}, V(2.5)},
          {"SUBTOTAL", {Num(2), r}, V(3)},
          {"SUBTOTAL", {Num(102), r}, V(2)},
          {"SUBTOTAL", {Num(103), r}, V(3)},
          {"SUBTOTAL", {Num(4), r}, V(4)},
          {"SUBTOTAL", {Num(5), r}, V(1)},
          {"SUBTOTAL", {Num(6), r}, V(8)},
          {"SUBTOTAL", {Num(7), r}, V(std::sqrt(7.0 / 3))},
          {"SUBTOTAL", {Num(8), r}, V(std::sqrt(14.0 / 9))},
          {"SUBTOTAL", {Num(10), r}, V(7.0 / 3)},
          {"SUBTOTAL", {Num(111), r}, V(2.25)},
          {"SUBTOTAL", {Num(7), Num(5)}, DIV0},
          {"SUBTOTAL", {Num(12), r}, VALUE},
          {"SUBTOTAL", {Str("x"), r}, VALUE},
      },
      &s);
}

TEST(AggregateTest, SumProductAndRank) {
  const TFormulaArg a = Column({V(1), V(2), V(3)});
  const TFormulaArg b = Column({V(4), V("x"), V("2")});
  // The first case adds 1*4 + 2*0 + 3*0 = 4. Shapes must agree exactly, so even a single number is
  // not stretched over the column. Equal values share the better rank: ascending among {1, 5, 7,
  // 7}, both sevens are third.
  ExpectTable({
      {"SUMPRODUCT", {a, b}, V(4)},                                           // "x" and the text "2" count as 0
      {"SUMPRODUCT", {Column({V(true), V(2)}), Column({V(5), V(3)})}, V(6)},  // so does TRUE
      {"SUMPRODUCT", {a}, V(6)},
      {"SUMPRODUCT", {a, Block({{V(1), V(2), V(3)}})}, VALUE},  // 3 x 1 against 1 x 3
      {"SUMPRODUCT", {a, Num(2)}, VALUE},
      {"SUMPRODUCT", {a, Column({V(1), NA, V(1)})}, NA},
      {"RANK", {Num(5), Column({V(1), V(5), V(7)})}, V(2)},
      {"RANK", {Num(5), Column({V(1), V(5), V(7)}), Num(1)}, V(2)},
      {"RANK.EQ", {Num(7), Column({V(1), V(5), V(7), V(7)}), Num(1)}, V(3)},
      {"RANK", {Num(4), Column({V(1), V(5), V(7)})}, NA},
      {"RANK", {Str("x"), Column({V(1)})}, VALUE},
  });
}

// ---- logic and information ----

TEST(LogicTest, ConditionsAndChoices) {
  // A left-out condition counts as false, and a missing else branch yields FALSE. CHOOSE cuts 2.9
  // down to 2. SWITCH ignores case and lets the number 2 match the text "2"; a last argument
  // without a partner is its default, and without one an unmatched value gives "#N/A".
  ExpectTable({
      {"IF", {Bool(true), Num(1), Num(2)}, V(1)},
      {"IF", {Num(0), Num(1)}, V(false)},
      {"IF", {ErrArg(ceDiv0), Num(1), Num(2)}, DIV0},
      {"IF", {Str("FALSE"), Num(1), Num(2)}, V(2)},  // the text FALSE is false
      {"IF", {Str("yes"), Num(1), Num(2)}, VALUE},
      {"IF", {None(), Num(1), Num(2)}, V(2)},
      {"IFERROR", {ErrArg(ceRef), Str("alt")}, V("alt")},
      {"IFERROR", {Num(3), Str("alt")}, V(3)},
      {"IFNA", {ErrArg(ceRef), Str("alt")}, REF},
      {"IFNA", {ErrArg(ceNA), Str("alt")}, V("alt")},
      {"NOT", {Num(0)}, V(true)},
      {"NOT", {Str("TRUE")}, V(false)},
      {"NOT", {Str("x")}, VALUE},
      {"TRUE", {}, V(true)},
      {"FALSE", {}, V(false)},
      {"CHOOSE", {Num(2.9), Str("a"), Str("b")}, V("b")},
      {"CHOOSE", {Num(3), Str("a"), Str("b")}, VALUE},
      {"CHOOSE", {Num(0), Str("a")}, VALUE},
      {"IFS", {Bool(false), Num(1), Num(2), Num(3)}, V(3)},
      {"IFS", {Bool(false), Num(1), Bool(true)}, NA},  // an unpaired last condition is ignored
      {"IFS", {}, NA},
      {"IFS", {ErrArg(ceNum), Num(1)}, NUM},
      {"SWITCH", {Str("b"), Str("A"), Num(1), Str("B"), Num(2)}, V(2)},
      {"SWITCH", {Num(2), Str("2"), Str("two"), Str("none")}, V("two")},
      {"SWITCH", {Num(9), Num(1), Str("one"), Str("none")}, V("none")},
      {"SWITCH", {Num(9), Num(1), Str("one")}, NA},
      {"SWITCH", {Num(9), Num(1)}, VALUE},
  });
}

TEST(LogicTest, AndOrXorSkipEmptyAndTextInRanges) {
  // Blanks and texts inside a range are skipped, even the text "TRUE", which is why OR over FALSE
  // and "TRUE" is false. The same text typed as an argument is converted. XOR is true for an odd
  // number of true values: three give TRUE, two give FALSE.
  const TFormulaArg trueAndBlank = Column({V(true), Blank()});
  const TFormulaArg withText = Column({V(true), V("x"), V(1)});
  ExpectTable({
      {"AND", {trueAndBlank}, V(true)},
      {"AND", {withText}, V(true)},
      {"AND", {Column({V(true), V(0)})}, V(false)},
      {"AND", {}, VALUE},
      {"AND", {Column({V("x"), Blank()})}, VALUE},  // nothing logical
      {"AND", {Str("TRUE"), Num(1)}, V(true)},
      {"AND", {Str("x"), Bool(true)}, VALUE},  // typed text must be a logical
      {"AND", {Bool(true), Column({NA})}, NA},
      {"OR", {Column({V(false), V("TRUE")})}, V(false)},
      {"OR", {Column({V(false), V(2)})}, V(true)},
      {"XOR", {Bool(true), Bool(true), Num(1)}, V(true)},
      {"XOR", {Column({V(true), V(true), Blank()})}, V(false)},
  });
}

TEST(LogicTest, SingleIntersectsTheEvaluatedCell) {
  TFnSheet s;
  // Each cell of A1:A10 holds its own row number, so the result tells which row was picked.
  for (int r = 1; r <= 10; ++r) s.Set("A" + std::to_string(r), V(r));
  s.Fill("C1", {{V("c"), V("d"), V("e")}});
  s.EvalAt("D5");
  // From D5 a single column gives the cell in row 5 and a single row gives the cell in column D. A
  // block of both needs row and column inside it. Values without an origin cannot be intersected,
  // so their first one is taken.
  ExpectTable(
      {
          {"SINGLE", {s.Range("A1:A10")}, V(5)},
          {"SINGLE", {s.Range("C1:E1")}, V("d")},
          {"SINGLE", {s.Range("A3:B6")}, VALUE},  // column D lies outside A:B
          {"SINGLE", {Column({V(8), V(9)})}, V(8)},
          {"SINGLE", {Num(3)}, V(3)},
          {"SINGLE", {}, VALUE},
      },
      &s);
  // Row 12 lies below A1:A10, so nothing intersects, while A1:C20 contains B12 itself, which is
  // empty.
  s.EvalAt("B12");
  EXPECT_EQ(s.Call("SINGLE", {s.Range("A1:A10")}), VALUE);
  EXPECT_EQ(s.Call("SINGLE", {s.Range("A1:C20")}), Blank());  // B12
}

TEST(InformationTest, KindsAndParity) {
  // Parity drops the fraction toward zero: -3.5 becomes -3, which is odd, where rounding down
  // would give the even -4. The value 1e300 is far beyond any 64-bit integer and must still be
  // answered. N does not convert texts, so "7" gives 0.
  ExpectTable({
      {"ISBLANK", {None()}, V(true)},
      {"ISBLANK", {Str("")}, V(false)},
      {"ISERROR", {ErrArg(ceNA)}, V(true)},
      {"ISERR", {ErrArg(ceNA)}, V(false)},
      {"ISERR", {ErrArg(ceRef)}, V(true)},
      {"ISNA", {ErrArg(ceNA)}, V(true)},
      {"ISNUMBER", {Str("5")}, V(false)},
      {"ISTEXT", {Str("5")}, V(true)},
      {"ISLOGICAL", {Bool(false)}, V(true)},
      {"ISNONTEXT", {None()}, V(true)},
      {"ISEVEN", {Num(-3.5)}, V(false)},
      {"ISODD", {Num(-3.5)}, V(true)},
      {"ISEVEN", {Num(1e300)}, V(true)},
      {"ISNUMBER", {}, VALUE},
      {"N", {Bool(true)}, V(1)},
      {"N", {Str("7")}, V(0)},
      {"N", {ErrArg(ceRef)}, REF},
      {"N", {}, V(0)},
      {"NA", {}, NA},
      {"TYPE", {Num(1)}, V(1)},
      {"TYPE", {Str("a")}, V(2)},
      {"TYPE", {Bool(true)}, V(4)},
      {"TYPE", {ErrArg(ceNA)}, V(16)},
      {"TYPE", {None()}, V(1)},
  });
}

// Texts read as numbers the way users type them, currency signs before or after included.
TEST(BuiltinsCoerce, TextsTypedAsNumbers) {
  // The sign of a mixed number covers the whole of it: "-2 3/4" is -(2 + 3/4) = -2.75. One
  // currency sign may stand on either side, but a sign without digits, a doubled sign or a plain
  // letter such as F makes the text no number.
  struct {
    const char16_t* Text;
    bool Reads;
    double Value;
  } cases[] = {
      {u"$1,000.5", true, 1000.5},
      {u"\u20AC100", true, 100},
      {u"100\u20AC", true, 100},
      {u" 5 ", true, 5},
      {u"(\u00A312)", true, -12},
      {u"8%", true, 0.08},
      {u"7.0e0", true, 7},
      {u"F100", false, 0},
      {u"\u20AC", false, 0},
      {u"100$$", false, 0},
      // Mixed numbers as users type them; a fraction alone is a date, an improper one no number.
      {u"1 1/2", true, 1.5},
      {u"-2 3/4", true, -2.75},
      {u" 0 3/16 ", true, 0.1875},
      {u"1 3/2", false, 0},
      {u"1 1/0", false, 0},
      {u"1 1/2/3", false, 0},
      {u"1  x/2", false, 0},
  };
  for (const auto& c : cases) {
    double x = 0.0;
    EXPECT_EQ(TryTextToNumber(c.Text, x), c.Reads) << QdvTest::U8(c.Text);
    // The value is compared only for texts that read as numbers; what the call leaves in x after a
    // failure is not laid down here.
    if (c.Reads) {
      EXPECT_DOUBLE_EQ(x, c.Value) << QdvTest::U8(c.Text);
    }
  }
}

}  // namespace BuiltinsCoreTestFile
