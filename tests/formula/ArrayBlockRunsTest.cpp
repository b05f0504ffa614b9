// Range reads over legacy array blocks in runs: repeated additions to the same bits as one by one,
// aggregates over a block equal to the same values stored cell by cell, and a block over the
// whole sheet read in a moment or refused where each cell is needed.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "EvaluatorTestSupport.hpp"
#include "Quadrivon.Formula.Builtins.Internal.hpp"

namespace ArrayBlockRunsTestFile {

using namespace Quadrivon;

uint64_t Bits(double A) { return std::bit_cast<uint64_t>(A); }

double AddOneByOne(double ASum, double AValue, int64_t ACount) {
  for (int64_t i = 0; i < ACount; ++i) ASum += AValue;
  return ASum;
}

double MultiplyOneByOne(double AProduct, double AFactor, int64_t ACount) {
  for (int64_t i = 0; i < ACount; ++i) AProduct *= AFactor;
  return AProduct;
}

// A legacy array formula AFormula over ARows x ACols from ATopLeft.
void PutBlock(TWorksheet& ASheet, const char16_t* ATopLeft, const std::u16string& AFormula, int32_t ARows,
              int32_t ACols) {
  TCell cell;
  cell.Value = TCellValue::FromFormula(AFormula);
  cell.ArrayArea = {ARows, ACols};
  ASheet.SetCell(TCellAddress::FromA1(ATopLeft), cell);
}


TEST(ArrayBlockRuns, RepeatedAdditionGivesTheSequentialBits) {
  struct TCase {
    double Start, Value;
    int64_t Count;
  } const cases[] = {
      {0.0, 0.1, 1000000},            // through many binades
      {0.0, 1.1, 3000000},
      {1e16, 1.0, 1000},              // a value below half a unit: the sum stays
      {9007199254740992.0, 1.0, 77},  // ties at 2^53: to the even one
      {9007199254740992.0, 3.0, 77},
      {4503599627370496.0, 0.5, 99},  // ties at 2^52
      {1000.0, -0.7, 5000},           // down through zero and on below it
      {-3.25, 0.01, 100000},
      {0.0, 4.9e-324, 100000},        // subnormal
      {-0.0, 0.0, 10},                // signed zeros
      {-0.0, -0.0, 10},
      {1.7e308, 1e292, 100},          // into infinity
      {0.0, 0.0, 3},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(Bits(Builtins::AddRepeated(c.Start, c.Value, c.Count)), Bits(AddOneByOne(c.Start, c.Value, c.Count)))
        << c.Start << " + " << c.Value << " x " << c.Count;
  std::mt19937_64 random(73);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  std::uniform_int_distribution<int64_t> count(1, 20000);
  for (int i = 0; i < 300; ++i) {
    const double start = i % 3 == 0 ? 0.0 : std::ldexp(mantissa(random), exponent(random));
    const double value = std::ldexp(mantissa(random), exponent(random));
    const int64_t n = count(random);
    ASSERT_EQ(Bits(Builtins::AddRepeated(start, value, n)), Bits(AddOneByOne(start, value, n)))
        << start << " + " << value << " x " << n;
  }
}

double AddRowsOneByOne(double ASum, const std::vector<Builtins::TRowNumber>& ARow, int64_t ATimes) {
  for (int64_t r = 0; r < ATimes; ++r)
    for (const Builtins::TRowNumber& n : ARow) ASum = AddOneByOne(ASum, n.Value, n.Count);
  return ASum;
}

// Rows of numbers added many times over, exactly while the numbers allow, then by periods of one
// or two rows within each binade: the bits of adding one after the other.
TEST(ArrayBlockRuns, RepeatedRowsGiveTheSequentialBits) {
  using TRow = std::vector<Builtins::TRowNumber>;
  struct TCase {
    double Start;
    TRow Row;
    int64_t Times;
  } const cases[] = {
      {0.0, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}, 100000},         // integers: exact all along
      {0.0, {{0.1, 30}, {1.0 / 3, 4}}, 17},
      {0.0, {{0.1, 30}, {1.0 / 3, 4}}, 200000},
      {7.0, {{0.1, 3}, {-0.25, 2}, {1e-3, 5}}, 100000},
      {0x1p53, {{1, 1}, {3, 1}, {1, 2}}, 100000},              // ties at every addition
      {1.0, {{0.1, 1}, {-0.1, 1}}, 100001},                   // a cycle across a binade's edge
      {-5.5, {{1.5, 2}, {2.25, 1}, {-3, 3}}, 100000},          // down through zero
      {1e16, {{0.7, 1}, {0.3, 1}}, 1000},                      // too small to move the sum alone
      {0.0, {{0.0, 3}}, 10},
      {-0.0, {{-0.0, 2}}, 10},
      {1e300, {{1e299, 3}, {-1e298, 1}}, 1000},                // into infinity
  };
  for (const TCase& c : cases)
    EXPECT_EQ(Bits(Builtins::AddRowRepeated(c.Start, c.Row, c.Times)), Bits(AddRowsOneByOne(c.Start, c.Row, c.Times)))
        << c.Start << " + row of " << c.Row.size() << " x " << c.Times;
  std::mt19937_64 random(75);
  std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-12, 12), length(1, 6);
  std::uniform_int_distribution<int64_t> times(1, 10000), count(1, 3);
  for (int i = 0; i < 150; ++i) {
    TRow row(static_cast<std::size_t>(length(random)));
    const bool integers = i % 4 == 0;
    for (Builtins::TRowNumber& n : row) {
      const double x = std::ldexp(mantissa(random), exponent(random));
      n = {integers ? std::round(x * 100) : x, count(random)};
    }
    const double start = i % 3 == 0 ? 0.0 : std::ldexp(mantissa(random), exponent(random));
    const int64_t n = times(random);
    ASSERT_EQ(Bits(Builtins::AddRowRepeated(start, row, n)), Bits(AddRowsOneByOne(start, row, n)))
        << start << " + row of " << row.size() << " x " << n << " (case " << i << ")";
  }
}

// Multiplying a factor many times over jumps over the steps that move the mantissa alike, to the
// bits of multiplying one after the other; past its bound of work it takes the power.
TEST(ArrayBlockRuns, RepeatedMultiplicationGivesTheSequentialBits) {
  struct TCase {
    double Start, Factor;
    int64_t Count;
  } const cases[] = {
      {1.0, 1.1, 10000},  // to infinity
      {3.0, -1.0, 7},
      {2.0, 0.5, 5000},  // to zero through the subnormals
      {-1.5, -2.0, 3000},
      {0.0, -3.0, 5},
      {1.0, 1.0000001, 3000},
      {1.0, 1.0 + 0x1p-40, 3000000},  // through binades, the mantissa's step changing slowly
      {-7.25, -(1.0 - 0x1p-45), 2000001},
      {1e-300, 1.0 + 1e-12, 1000000},
      {5.0, 1.0 - 1e-9, 1000000},
      {1.0, 1.0 + 0x1p-52, 1000000},  // a tie at every step
      {1.0, 1.0 - 0x1p-53, 1000},     // too small to move the product
      {1.5, 1.0 + 0x1p-51 + 0x1p-52, 100000},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(Bits(Builtins::MultiplyRepeated(c.Start, c.Factor, c.Count)),
              Bits(MultiplyOneByOne(c.Start, c.Factor, c.Count)))
        << c.Start << " * " << c.Factor << " ^ " << c.Count;
  std::mt19937_64 random(74);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> nearness(8, 53);
  std::uniform_int_distribution<int64_t> count(1, 50000);
  for (int i = 0; i < 120; ++i) {
    const double start = std::ldexp(unit(random), nearness(random) - 30);
    const double factor = (i % 5 == 0 ? -1.0 : 1.0) * (1.0 + std::ldexp(unit(random), -nearness(random)));
    const int64_t n = count(random);
    ASSERT_EQ(Bits(Builtins::MultiplyRepeated(start, factor, n)), Bits(MultiplyOneByOne(start, factor, n)))
        << start << " * " << factor << " ^ " << n;
  }
  // 2^34 factors whose mantissa steps change every few multiplications: the power, close to the
  // true one.
  const double factor = 1.0 + 1e-9, power = Builtins::MultiplyRepeated(2.0, factor, int64_t{1} << 34);
  EXPECT_NEAR(power / (2.0 * std::exp(std::log1p(factor - 1.0) * 0x1p34)), 1.0, 1e-9);
}

// Blocks (single values, a row, a column, a smaller result with "#N/A" beyond, errors) beside
// stored cells on the first sheet, and on the second ("Copy") the same values, each cell storing
// its own; a third sheet for results.
void PutBlocksAndTheirCopy(QdvTest::TEvalBook& ABook) {
  ABook.Book.AddSheet(u"Copy");
  ABook.Book.AddSheet(u"Results");
  TWorksheet& blocks = *ABook.Sheet(0);
  PutBlock(blocks, u"B2", u"=0.1", 60, 30);                       // one value over the block
  PutBlock(blocks, u"B70", u"={1.5,2.25,-3}", 40, 8);             // a row repeated down
  PutBlock(blocks, u"K70", u"={0.3;0.7}", 5, 20);                 // a column across, #N/A below
  PutBlock(blocks, u"B120", u"={1,2;3,4}", 10, 10);               // #N/A right of and below it
  PutBlock(blocks, u"AH2", u"=1/3", 100, 4);                      // a whole column of the range
  PutBlock(blocks, u"AE105", u"={0.1,0.7,1.3,-0.2}", 30, 4);      // rows of numbers repeated
  PutBlock(blocks, u"AJ110", u"={2,5}", 20, 5);                   // and of numbers and #N/A
  ABook.Put("A1", "7");
  ABook.Put("D20", "2.5");                                        // stored inside a block's area
  ABook.Put("AL50", "text");
  ABook.Eval.RecalculateAll();
  TWorksheet& copy = *ABook.Sheet(1);
  for (int32_t r = 1; r <= 140; ++r)
    for (int32_t c = 1; c <= 40; ++c)
      if (const TCellValue v = blocks.GetEffectiveValue(c, r); v.Kind != cvkEmpty) {
        TCell cell;
        cell.Value = v;
        copy.SetCell(TCellAddress::Create(c, r), cell);
      }
}

// The same result to the bit (or the same error).
bool SameResult(const TCellValue& A, const TCellValue& B) {
  return A.Kind == B.Kind && Bits(A.Number) == Bits(B.Number) && A.ErrorCode == B.ErrorCode && A == B;
}

// The functions that count, add squares, or collect days take a block's runs as they repeat:
// they give what the same values give stored cell by cell, to the bit. "@" stands for the range.
TEST(ArrayBlockRuns, CountsSquaresAndDaysOverBlocksEqualThemOverStoredValues) {
  QdvTest::TEvalBook book;
  PutBlocksAndTheirCopy(book);
  const char* formulas[] = {"SUMSQ(@)", "AND(@)", "OR(@)", "XOR(@)", "IMSUM(@)", "RANK(0.1,@)", "RANK(2.25,@,1)",
                            "NETWORKDAYS(1,400,@)", "WORKDAY(1,300,@)", "ROWS(TRIMRANGE(@))*1000+COLUMNS(TRIMRANGE(@))",
                            "ROWS(TRIMRANGE(@,1,2))*1000+COLUMNS(TRIMRANGE(@,2,1))"};
  const char* ranges[] = {"A1:AN140", "B2:AE61", "C3:D50",     "A65:Z125",    "AH1:AH200",
                          "B:AN",     "AC90:AH134", "AF104:AM130", "B70:I109", "K71:AD72"};
  for (const char* formula : formulas)
    for (const char* range : ranges) {
      std::string onBlocks = std::string("=") + formula, stored = onBlocks;
      for (std::size_t at = 0; (at = onBlocks.find('@', at)) != std::string::npos;)
        onBlocks.replace(at, 1, std::string("Sheet1!") + range);
      for (std::size_t at = 0; (at = stored.find('@', at)) != std::string::npos;)
        stored.replace(at, 1, std::string("Copy!") + range);
      const TCellValue a = book.Eval.Evaluate(QdvTest::U16(onBlocks), 2);
      const TCellValue b = book.Eval.Evaluate(QdvTest::U16(stored), 2);
      EXPECT_TRUE(SameResult(a, b)) << onBlocks << ": " << QdvTest::U8(a.ToDisplayString()) << " on blocks, "
                                    << QdvTest::U8(b.ToDisplayString()) << " stored";
    }
}

// Every aggregate over a rectangle reading blocks gives what the same values give when each cell
// stores its own, to the bit: stored cells are read one by one.
TEST(ArrayBlockRuns, AggregatesOverBlocksEqualThemOverStoredValues) {
  QdvTest::TEvalBook book;
  PutBlocksAndTheirCopy(book);
  TWorksheet& blocks = *book.Sheet(0);
  TWorksheet& copy = *book.Sheet(1);
  for (const auto& [ref, shows] : {std::pair{"C3", "0.1"}, {"C109", "2.25"}, {"I109", "#N/A"}, {"L71", "0.7"},
                                   {"L74", "#N/A"}, {"D121", "#N/A"}, {"C121", "4"}, {"D20", "2.5"}})
    EXPECT_EQ(book.Get(ref), shows) << ref;
  const char* functions[] = {"SUM", "COUNT", "COUNTA", "COUNTBLANK", "AVERAGE", "MIN", "MAX", "PRODUCT",
                             "STDEV", "VAR.P", "MEDIAN", "SUBTOTAL(9,", "SUBTOTAL(109,", "SUBTOTAL(7,",
                             "SUBTOTAL(6,", "SUBTOTAL(3,"};
  const char* ranges[] = {"A1:AN140", "B2:AE61", "C3:D50", "A65:Z125", "AH1:AH200", "A1:AN69", "B:AN",
                          "AC90:AH134", "AF104:AM130", "AJ111:AL140"};
  blocks.Sizing().SetRowHidden(30, true);
  copy.Sizing().SetRowHidden(30, true);
  for (const char* function : functions)
    for (const char* range : ranges) {
      const std::string call = std::string(function) + (std::string(function).back() == ',' ? "" : "(");
      const TCellValue a = book.Eval.Evaluate(QdvTest::U16("=" + call + "Sheet1!" + range + ")"), 2);
      const TCellValue b = book.Eval.Evaluate(QdvTest::U16("=" + call + "Copy!" + range + ")"), 2);
      EXPECT_TRUE(SameResult(a, b))
          << call << range << "): " << QdvTest::U8(a.ToDisplayString()) << " on blocks, "
          << QdvTest::U8(b.ToDisplayString()) << " stored";
    }
  // The first error in the walk's order decides, a stored one before a block's.
  PutBlock(blocks, u"B140", u"={1,#DIV/0!}", 2, 5);
  book.Put("A141", "=NA()");
  book.Eval.RecalculateAll();
  EXPECT_EQ(book.Eval1("=SUM(Sheet1!A140:Z141)", 2), "#DIV/0!");
  EXPECT_EQ(book.Eval1("=SUM(Sheet1!A141:Z142)", 2), "#N/A");
}

// The criteria functions and the lookups read blocks a run at a time: over the blocks they give
// what they give over the same values stored cell by cell, to the bit. "@" stands for the sheet.
TEST(ArrayBlockRuns, CriteriaAndLookupsOverBlocksEqualThemOverStoredValues) {
  QdvTest::TEvalBook book;
  PutBlocksAndTheirCopy(book);
  const char* formulas[] = {
      "COUNTIF(@A1:AN140,0.1)", "COUNTIF(@A1:AN140,\">1\")", "COUNTIF(@B:AN,\"<>2.25\")",
      "COUNTIF(@A1:AN140,\"#N/A\")", "COUNTIF(@A60:AN140,\"\")", "COUNTIF(@C3:D50,\"<1\")",
      "SUMIF(@A1:AN140,\">0\")", "SUMIF(@B2:AE61,0.1)", "SUMIF(@A65:Z125,\"<>-3\")",
      "SUMIF(@B70:I109,\">2\",@K70:R109)", "SUMIF(@B70:I109,\"<0\",@B2:I41)", "SUMIF(@A1:A140,\"\",@AH1:AH140)",
      "SUMIF(@B2:AE61,\"<>\",@AH1:AK200)",  // paired cell by cell in each range's own order
      "AVERAGEIF(@A1:AN140,\">0.2\")", "AVERAGEIF(@B60:AN75,\"<>\",@AH1:AH200)",
      "SUMIFS(@B2:AE61,@B2:AE61,\">0\",@C3:AF62,\"<1\")", "SUMIFS(@AH2:AK101,@AG2:AJ101,\"<>\")",
      "SUMIFS(@A60:Z125,@A60:Z125,\"<>#N/A\",@B61:AA126,\"\")", "SUMIFS(@B70:I109,@K70:R109,\"#N/A\")",
      "COUNTIFS(@A1:AN140,\">0\",@B1:AO140,\"<3\")", "COUNTIFS(@A1:Z100,\"\",@B2:AA101,\"\")",
      "AVERAGEIFS(@B2:AE61,@C3:AF62,0.1)", "AVERAGEIFS(@AH2:AK101,@AG1:AJ100,\"<>\")",
      "MAXIFS(@A60:Z125,@B60:AA125,\">1\")", "MINIFS(@A1:AN140,@A1:AN140,\"<>2.5\")",
      "MINIFS(@B70:I109,@B71:I110,\">0\",@C70:J109,\"<>\")",
      "SUMIF(@AE105:AH134,\">0\")", "COUNTIFS(@AE100:AM140,\">1\",@AD100:AL140,\"<1\")",
      "SUMIFS(@AE105:AH134,@AF105:AI134,\"<>\")", "MAXIFS(@AE105:AH134,@AE105:AH134,\"<1\")",
      "MATCH(0.7,@L70:L80,0)", "MATCH(2.25,@B70:AN70,0)", "MATCH(\"text\",@AL1:AL140,0)", "MATCH(TRUE,@B1:B140,0)",
      "MATCH(3.5,@B120:B140)", "MATCH(1/3,@AH1:AH140,0)", "MATCH(\"x\",@C1:C140)",
      "VLOOKUP(2.25,@C70:H109,2,FALSE)", "VLOOKUP(-3,@D1:F140,1,FALSE)", "HLOOKUP(0.3,@K70:AD74,2,FALSE)",
      "XMATCH(0.1,@C1:C140,0,-1)", "XMATCH(0.2,@AH1:AH140,1)", "XMATCH(0.2,@AH1:AH140,1,-1)",
      "XMATCH(0.5,@AH1:AH140,-1,-1)", "XMATCH(2,@B1:B140,-1)", "XMATCH(2,@B1:B140,1,-1)", "XMATCH(,@A1:A140)",
      "XMATCH(\"t*\",@AL1:AL140,2,-1)", "XMATCH(\"#N/A\",@I60:I140)",
      "XLOOKUP(0.1,@C1:C140,@D1:D140,\"none\",0,-1)", "XLOOKUP(4,@C1:C140,@AH1:AH140,\"none\",1)",
      "LOOKUP(\"text\",@AL1:AL140)", "LOOKUP(5,@K60:K80)", "LOOKUP(9,@B1:B140,@AH1:AH140)",
  };
  for (const char* formula : formulas) {
    std::string onBlocks = std::string("=") + formula, stored = onBlocks;
    for (std::size_t at = 0; (at = onBlocks.find('@', at)) != std::string::npos;) onBlocks.replace(at, 1, "Sheet1!");
    for (std::size_t at = 0; (at = stored.find('@', at)) != std::string::npos;) stored.replace(at, 1, "Copy!");
    const TCellValue a = book.Eval.Evaluate(QdvTest::U16(onBlocks), 2);
    const TCellValue b = book.Eval.Evaluate(QdvTest::U16(stored), 2);
    EXPECT_TRUE(SameResult(a, b)) << formula << ": " << QdvTest::U8(a.ToDisplayString()) << " on blocks, "
                                  << QdvTest::U8(b.ToDisplayString()) << " stored";
  }
}

// A block over the whole sheet: what reads it as runs finishes at once, what needs each cell is
// refused with "#NUM!" rather than walking or keeping 17 billion cells.
TEST(ArrayBlockRuns, WholeSheetBlockIsReadInRunsOrRefused) {
  QdvTest::TEvalBook book;
  book.Book.AddSheet(u"Results");
  PutBlock(*book.Sheet(0), u"A1", u"=0.5", MaxRows, MaxColumns);
  book.Eval.RecalculateAll();
  const std::string cells = "17179869184";
  struct TCase {
    std::string Formula, Shows;
  } const cases[] = {
      {"=SUM(Sheet1!A1:XFD1048576)", "8589934592"},
      {"=COUNTA(Sheet1!1:1048576)", cells},
      {"=AVERAGE(Sheet1!A:XFD)", "0.5"},
      {"=SUBTOTAL(109,Sheet1!A:XFD)", "8589934592"},
      {"=COUNTIF(Sheet1!A:XFD,0.5)", cells},
      {"=SUMIF(Sheet1!A:XFD,\">0\")", "8589934592"},
      {"=SUMIFS(Sheet1!A1:XFC1048575,Sheet1!B1:XFD1048575,0.5,Sheet1!A2:XFC1048576,\"<>\")", "8589402112.5"},
      {"=MAXIFS(Sheet1!A:XFD,Sheet1!A:XFD,0.5)", "0.5"},
      {"=MATCH(1,Sheet1!A:A,0)", "#N/A"},
      {"=XMATCH(0.5,Sheet1!1:1,0,-1)", "16384"},
      {"=XMATCH(0.7,Sheet1!A:A,-1,-1)", "1048576"},
      {"=VLOOKUP(0.5,Sheet1!A:J,3,FALSE)", "0.5"},
      {"=HLOOKUP(2,Sheet1!1:2,2,FALSE)", "#N/A"},
      {"=LOOKUP(\"x\",Sheet1!A:A)", "#N/A"},
      {"=SUMPRODUCT(Sheet1!A:XFD)", "#NUM!"},
      {"=MEDIAN(Sheet1!A:XFD)", "#NUM!"},
      {"=SUMSQ(Sheet1!A:XFD)", "4294967296"},
      {"=AND(Sheet1!A:XFD)&OR(Sheet1!A:XFD)&XOR(Sheet1!A:XFD)&XOR(Sheet1!A:XFD,TRUE)", "TRUETRUEFALSETRUE"},
      {"=RANK(0.5,Sheet1!A:XFD)", "1"},
      {"=IMSUM(Sheet1!A:XFD)", "8589934592"},
      {"=ROWS(TRIMRANGE(Sheet1!B2:XFD1048576))", "1048575"},
      {"=NETWORKDAYS(1,3,Sheet1!A:XFD)", "2"},
      // Read cell by cell (or kept one by one): refused at once.
      {"=IMPRODUCT(Sheet1!A:XFD)", "#NUM!"},
      {"=SUMXMY2(Sheet1!A:XFD,Sheet1!A:XFD)", "#NUM!"},
      {"=SUMX2PY2(Sheet1!A1:XFD1048576,Sheet1!A1:XFD1048576)", "#NUM!"},
      {"=AGGREGATE(14,6,Sheet1!A:XFD,1)", "#NUM!"},
      {"=NPV(0.1,Sheet1!A:XFD)", "#NUM!"},
      {"=F.TEST(Sheet1!A:XFD,Sheet1!A:XFD)", "#NUM!"},
      {"=ROWS(SCAN(0,Sheet1!A:XFD,LAMBDA(a,b,a+b)))", "#NUM!"},
      {"=REDUCE(0,Sheet1!A:XFD,LAMBDA(a,b,a+b))", "#NUM!"},
      {"=ROWS(-Sheet1!A:XFD)", "#NUM!"},
  };
  for (const TCase& c : cases) EXPECT_EQ(book.Eval1(c.Formula, 1), c.Shows) << c.Formula;
  // A spill of 17 billion cells that would fit the sheet is not kept.
  book.Put("A1", "=Sheet1!B2:XFD1048576", 1);
  book.Eval.RecalculateAll();
  EXPECT_EQ(book.Get("A1", 1), "#NUM!");
  EXPECT_EQ(book.Get("B2", 1), "");
  // An error over the whole block ends a walk cell by cell at its first cell, as it would.
  PutBlock(*book.Sheet(0), u"A1", u"=1/0", MaxRows, MaxColumns);
  book.Eval.RecalculateAll();
  for (const char* formula : {"=IMPRODUCT(Sheet1!A:XFD)", "=NPV(0.1,Sheet1!A:XFD)", "=F.TEST(Sheet1!A:XFD,Sheet1!A:XFD)",
                              "=SUMSQ(Sheet1!A:XFD)", "=AND(Sheet1!A:XFD)"})
    EXPECT_EQ(book.Eval1(formula, 1), "#DIV/0!") << formula;
  // 1.1 added 2^34 times: the bits a plain loop adding one after the other gives (it takes a
  // core half a minute).
  PutBlock(*book.Sheet(0), u"A1", u"=1.1", MaxRows, MaxColumns);
  book.Eval.RecalculateAll();
  EXPECT_EQ(Bits(book.Eval.Evaluate(u"=SUM(Sheet1!A:XFD)", 1).Number), Bits(18897857924.784035));
  // A factor near 1 multiplied 2^34 times: exact jumps over the steps that move the product
  // alike, then the power.
  PutBlock(*book.Sheet(0), u"A1", u"=1.0000000001", MaxRows, MaxColumns);
  book.Eval.RecalculateAll();
  const double product = book.Eval.Evaluate(u"=PRODUCT(Sheet1!A:XFD)", 1).Number;
  EXPECT_NEAR(product / std::exp(std::log1p(1.0000000001 - 1.0) * 0x1p34), 1.0, 1e-9) << product;
}

// A block over the whole sheet whose result is one row of distinct numbers: its rows are read
// once, summed row after row to the bits of adding cell after cell.
TEST(ArrayBlockRuns, WholeSheetBlockOfOneRowIsReadOnce) {
  QdvTest::TEvalBook book;
  book.Book.AddSheet(u"Results");
  PutBlock(*book.Sheet(0), u"A1", u"=COLUMN(A1:XFD1)", MaxRows, MaxColumns);
  book.Eval.RecalculateAll();
  book.Sheet(0)->Sizing().SetRowHidden(7, true);
  struct TCase {
    std::string Formula, Shows;
  } const cases[] = {
      {"=SUM(Sheet1!A:XFD)", "140746078289920"},
      {"=COUNT(Sheet1!A:XFD)", "17179869184"},
      {"=AVERAGE(Sheet1!A:XFD)", "8192.5"},
      {"=MAX(Sheet1!A:XFD)+MIN(Sheet1!B2:XFD1048576)", "16386"},
      {"=SUM(Sheet1!C3:XFC1048575)", "140728492646409"},
      {"=SUBTOTAL(109,Sheet1!A:XFD)", "140745944064000"},  // less the hidden row
      {"=COUNTIF(Sheet1!A:XFD,\">16000\")", "402653184"},
      {"=COUNTIF(Sheet1!A:XFD,\"<>5\")", "17178820608"},
      {"=SUMIF(Sheet1!A:XFD,\"<=3\")", "6291456"},
      {"=AVERAGEIF(Sheet1!A:XFD,\">8192\")", "12288.5"},
      {"=SUMIFS(Sheet1!A:XFD,Sheet1!A:XFD,\">16383\")", "17179869184"},
      {"=MAXIFS(Sheet1!A:XFD,Sheet1!A:XFD,\"<100\")", "99"},
      {"=AVERAGEIFS(Sheet1!A1:J1000,Sheet1!B1:K1000,\">5\")+SUMIF(Sheet1!A1:J100000,\">9\",Sheet1!B1:K100000)",
       "1100007.5"},
      // Read row after row: refused.
      {"=SUMIFS(Sheet1!A:XFC,Sheet1!B:XFD,\">5\")", "#NUM!"},
      {"=RANK(5,Sheet1!A:XFD)", "17174626305"},
  };
  for (const TCase& c : cases) EXPECT_EQ(book.Eval1(c.Formula, 1), c.Shows) << c.Formula;
  // Tenths: the sum of a block of 100 rows is the sum cell after cell in the walk's order; over
  // the whole sheet it finishes.
  PutBlock(*book.Sheet(0), u"A1", u"=COLUMN(A1:XFD1)/10", 100, MaxColumns);
  book.Eval.RecalculateAll();
  double sum = 0.0;
  for (int r = 0; r < 100; ++r)
    for (int c = 1; c <= MaxColumns; ++c) sum += c / 10.0;
  EXPECT_EQ(Bits(book.Eval.Evaluate(u"=SUM(Sheet1!A:XFD)", 1).Number), Bits(sum));
  PutBlock(*book.Sheet(0), u"A1", u"=COLUMN(A1:XFD1)/10", MaxRows, MaxColumns);
  book.Eval.RecalculateAll();
  EXPECT_NEAR(book.Eval.Evaluate(u"=SUM(Sheet1!A:XFD)", 1).Number / 14074607828992.0, 1.0, 1e-12);
}

// Legacy blocks whose results are as large as the blocks: the workbook keeps results of up to
// MaxBlockResultValues values together; a block past that shows "#NUM!", told once, and is kept
// once the others leave it room.
TEST(ArrayBlockRuns, BlockResultsPastWhatTheWorkbookKeepsAreRefusedWithAMessage) {
  QdvTest::TEvalBook book;
  book.Book.AddSheet(u"Empty");
  const int32_t rows = MaxRows - 1;
  ASSERT_LE(2 * int64_t{rows} * 2, TFormulaEvaluator::MaxBlockResultValues);
  ASSERT_GT(3 * int64_t{rows} * 2, TFormulaEvaluator::MaxBlockResultValues);
  for (const char16_t* anchor : {u"A1", u"C1", u"E1"})
    PutBlock(*book.Sheet(0), anchor, u"=ROW(Empty!A2:A1048576)+COLUMN(Empty!A1:B1)/10", rows, 2);
  book.Eval.RecalculateAll();
  auto refused = [&] {
    int count = 0;
    for (const char* cell : {"B5000", "D5000", "F5000"}) {
      const std::string shown = book.Get(cell);
      if (shown == "#NUM!") ++count;
      else EXPECT_EQ(shown, "5001.2") << cell;
    }
    return count;
  };
  EXPECT_EQ(refused(), 1);
  ASSERT_EQ(book.Eval.Messages().size(), 1u);
  EXPECT_NE(book.Eval.Messages()[0].find("(2,097,150 values) is not kept, as the workbook's array results would hold "
                                         "more than 4,194,304 values; the block shows #NUM!"),
            std::string::npos)
      << book.Eval.Messages()[0];
  // One block's result becomes one value: the refused one fits.
  PutBlock(*book.Sheet(0), u"A1", u"=1", rows, 2);
  book.Eval.RecalculateAll();
  EXPECT_EQ(book.Get("A5000"), "1");
  EXPECT_EQ(book.Get("D5000") + book.Get("F5000"), "5001.25001.2");
  EXPECT_EQ(book.Eval.Messages().size(), 1u);
}

// A legacy block whose formula reads its own block (through INDIRECT, so that no precedent says
// so): the formula being computed reads as "#CIRC!", the rest of the block as it shows, read in
// place however large the block.
TEST(ArrayBlockRuns, ABlockReadWhileItIsComputedReadsItsFormulaAsCircular) {
  struct TCase {
    const char16_t* Formula;
    int32_t Rows, Cols;
    std::string First, Second;  // the anchor after the first and the second recalculation
  } const cases[] = {
      {u"=COUNTA(INDIRECT(\"B2:D4\"))", 3, 2, "2", "7"},
      {u"=COUNT(INDIRECT(\"B2:D4\"))", 3, 2, "1", "6"},
      {u"=SUM(INDIRECT(\"B2:D4\"))", 3, 2, "#CIRC!", "#CIRC!"},
      {u"=SUMPRODUCT(INDIRECT(\"B2:D4\"))", 3, 2, "#CIRC!", "#CIRC!"},
      {u"=MEDIAN(INDIRECT(\"B2:D4\"))", 3, 2, "#CIRC!", "#CIRC!"},
      {u"=ISERROR(INDEX(INDIRECT(\"B2:D4\")+0,1,1))", 3, 2, "TRUE", "TRUE"},
      {u"=COUNTA(INDIRECT(\"B2:Q1048575\"))", MaxRows - 1, 16, "2", "16777184"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(QdvTest::U8(c.Formula));
    QdvTest::TEvalBook book;
    book.Put("D3", "5");
    PutBlock(*book.Sheet(0), u"B2", c.Formula, c.Rows, c.Cols);
    book.Eval.RecalculateAll();
    EXPECT_EQ(book.Get("B2"), c.First);
    EXPECT_EQ(book.Get("C3"), c.First);
    book.Eval.RecalculateAll();
    EXPECT_EQ(book.Get("B2"), c.Second);
  }
}

}  // namespace ArrayBlockRunsTestFile
