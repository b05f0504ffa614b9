// GROUPBY computes SUM, AVERAGE, MIN, MAX, PRODUCT, COUNT and COUNTA itself, in one walk over the
// rows; the same function written as a LAMBDA goes through the evaluator once per group. Both must
// give the same table over keys and values mixing numbers, texts in several spellings, logicals,
// errors and empty cells, on one and two field levels, with subtotals and several value columns.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "EvaluatorTestSupport.hpp"

using namespace QdvTest;

namespace {

std::string RandomKey(std::mt19937& ARandom) {
  static const char* keys[] = {"north", "North", "NORTH", "south", "South", "3", "-0", "0", ""};
  return keys[ARandom() % std::size(keys)];
}

std::string RandomValue(std::mt19937& ARandom) {
  static const char* values[] = {"1.5", "-2", "0", "1e300", "7", "x", "", "=1/0", "=NA()", "=TRUE", "0.1", "0.2"};
  return values[ARandom() % std::size(values)];
}

}  // namespace

TEST(BuiltinsGroupingDirect, BuiltInFunctionsGiveWhatTheirLambdasGive) {
  const char* functions[] = {"SUM", "AVERAGE", "MIN", "MAX", "PRODUCT", "COUNT", "COUNTA"};
  const char* shapes[][3] = {{"A1:A40", "C1:C40", "0,1"},
                             {"A1:B40", "C1:D40", "0,2"},
                             {"A1:B40", "C1:C40", "0,-2"},
                             {"B1:B40", "D1:D40", "0,0"}};
  for (unsigned seed : {1u, 2u, 3u}) {
    std::mt19937 random(seed);
    TEvalBook book;
    for (int32_t row = 1; row <= 40; ++row) {
      book.Put(A1(1, row), RandomKey(random));
      book.Put(A1(2, row), RandomKey(random));
      book.Put(A1(3, row), RandomValue(random));
      book.Put(A1(4, row), RandomValue(random));
    }
    for (const auto& shape : shapes)
      for (const char* function : functions) {
        const std::string args = std::string(shape[0]) + "," + shape[1] + ",";
        const std::string tail = std::string(",") + shape[2] + ")";
        const std::string direct = "=ARRAYTOTEXT(GROUPBY(" + args + function + tail + ",1)";
        const std::string lambda = "=ARRAYTOTEXT(GROUPBY(" + args + "LAMBDA(v," + function + "(v))" + tail + ",1)";
        EXPECT_EQ(book.Eval1(direct), book.Eval1(lambda)) << direct << " seed " << seed;
      }
    // Several functions at once: the rows below the functions' names.
    const std::string several = "=ARRAYTOTEXT(DROP(GROUPBY(A1:B40,C1:D40,HSTACK(SUM,MIN,COUNTA),0,2),1),1)";
    const std::string lambdas =
        "=ARRAYTOTEXT(DROP(GROUPBY(A1:B40,C1:D40,HSTACK(LAMBDA(v,SUM(v)),LAMBDA(v,MIN(v)),LAMBDA(v,COUNTA(v))),0,2),1),"
        "1)";
    EXPECT_EQ(book.Eval1(several), book.Eval1(lambdas)) << "seed " << seed;
    EXPECT_NE(book.Eval1(several).find("North"), std::string::npos);
  }
}

TEST(BuiltinsGroupingDirect, NumberKeysComeInSortOrder) {
  static const char* keys[] = {"-3", "-1.5", "0", "-0", "2", "1e10", "-1e-5", "7", "=1/4"};
  std::mt19937 random(9);
  TEvalBook book;
  for (int32_t row = 1; row <= 60; ++row) {
    book.Put(A1(1, row), keys[random() % std::size(keys)]);
    book.Put(A1(2, row), keys[random() % std::size(keys)]);
    book.Put(A1(3, row), std::to_string(row));
  }
  EXPECT_EQ(book.Eval1("=ARRAYTOTEXT(TAKE(GROUPBY(A1:A60,C1:C60,SUM,0,0),,1))"),
            book.Eval1("=ARRAYTOTEXT(SORT(UNIQUE(A1:A60)))"));
  EXPECT_EQ(book.Eval1("=ARRAYTOTEXT(TAKE(GROUPBY(A1:B60,C1:C60,SUM,0,0),,2))"),
            book.Eval1("=ARRAYTOTEXT(SORT(UNIQUE(A1:B60),{1,2}))"));
  EXPECT_EQ(book.Eval1("=ARRAYTOTEXT(TAKE(GROUPBY(A1:A60,C1:C60,SUM,0,0),,1))").substr(0, 4), "-3, ");
}
