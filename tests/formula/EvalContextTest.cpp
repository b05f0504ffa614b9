// What a call reads besides its arguments comes with the call: the random numbers of the thread's
// evaluation context, and the workbook's date system for text read as a date, on every path of
// the evaluator (functions, arguments it converts itself, the range indexes).

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "EvaluatorTestSupport.hpp"
#include "FormulaArgs.hpp"
#include "Quadrivon.Formula.EvalContext.hpp"

using namespace Quadrivon;
using namespace QdvTest;

TEST(EvalContext, RandomFunctionsDrawFromTheContextTheyAreLent) {
  TEvalContext eval;
  TFormulaContext context;
  context.Eval = &eval;
  std::mt19937_64 twin = eval.Random();  // the same state: the calls must draw these numbers
  const std::vector<TFormulaArg> none;
  EXPECT_EQ(EvaluateFunction(u"RAND", none, context), V(std::uniform_real_distribution<double>(0.0, 1.0)(twin)));
  const std::vector<TFormulaArg> bounds{Num(1), Num(1e6)};
  const double between = static_cast<double>(std::uniform_int_distribution<int64_t>(1, 1000000)(twin));
  EXPECT_EQ(EvaluateFunction(u"RANDBETWEEN", bounds, context), V(between));
  const std::vector<TFormulaArg> shape{Num(2), Num(1)};
  const TFormulaArg block = EvaluateCoreFunctionArray(FindCoreFunction(u"RANDARRAY"), shape, context);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double first = unit(twin), second = unit(twin);
  EXPECT_EQ(block.Cells(), (std::vector<TCellValue>{V(first), V(second)}));

  // A call outside the evaluator gets a context of its own.
  const TCellValue r = Call("RAND", {});
  ASSERT_EQ(r.Kind, cvkNumber);
  EXPECT_TRUE(r.Number >= 0.0 && r.Number < 1.0);
}

TEST(EvalContext, FormulasReadTextAsDatesOfTheirWorkbook) {
  TEvalBook book;
  book.Book.SetDate1904(true);
  // 2, 3 and 4 January 2024 as texts and as 1904 serials; the 1900 serials are 1462 more.
  const char* const texts[] = {"2024-01-02", "2024-01-03", "2024-01-04"};
  for (int r = 1; r <= 3; ++r) {
    book.Put("A" + std::to_string(r), texts[r - 1]);
    book.Put("B" + std::to_string(r), std::to_string(43830 + r));
  }
  const struct {
    const char* Ref;
    const char* Formula;
    const char* In1904;
    const char* In1900;
  } cases[] = {
      {"C1", "=SEQUENCE(1,1,\"2024-01-02\")", "43831", "45293"},  // converted by the evaluator itself
      {"C2", "=SUM(\"2024-01-02\",0)", "43831", "45293"},         // a number argument of a function
      {"C3", "=COUNTIF(B1:B3,\">=2024-01-03\")", "2", "0"},       // a criterion
      {"C4", "=COUNTIF(A1:A3,43832)", "1", "0"},                  // cells through the range index
      {"C5", "=COUNTIF(A1:A3,45294)", "0", "1"},
      {"C6", "=SUMIFS(B1:B3,A1:A3,43833)", "43833", "0"},
      {"C7", "=COLUMNS(MAKEARRAY(1,\"1904-01-02\",LAMBDA(r,c,c)))", "1", "1463"},
      {"C8", "=QUERY(A1:B3,\"select B where A = 43832\",0)", "43832", "#N/A"},
  };
  for (const auto& c : cases) book.Put(c.Ref, c.Formula);
  book.Eval.RecalculateAll();
  for (const auto& c : cases) EXPECT_EQ(book.Get(c.Ref), c.In1904) << c.Formula;
  // The indexes kept from the first recalculation read the texts again in the other system.
  book.Book.SetDate1904(false);
  book.Eval.RecalculateAll();
  for (const auto& c : cases) EXPECT_EQ(book.Get(c.Ref), c.In1900) << c.Formula << " (1900)";
}
