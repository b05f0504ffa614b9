// Errors, domains and edge values of the function library, as mainstream programs answer them.
// Each expected value is worked out by hand from the function's definition; the reasoning is
// noted beside the cases that are not plain.

#include <string>
#include <vector>

#include "EvaluatorTestSupport.hpp"

namespace BuiltinsEdgeValuesTestFile {

using namespace Quadrivon;
using namespace QdvTest;

namespace {

// A1 1, A2 "hello", A3 empty, B1 TRUE.
void RunEdgeCases(const std::vector<TShowsCase>& ACases) {
  RunShowsCases({{"A1", "1"}, {"A2", "hello"}, {"B1", "=TRUE()"}}, ACases);
}

}  // namespace

TEST(BuiltinsEdgeValues, Financial) {
  RunEdgeCases({
      // A rate of -100 % keeps only what it reaches in no period: the first flow financed, the
      // last one reinvested.
      {"=MIRR({-100,50,60},-1,0.1)", "0.0723805294763609"},
      {"=MIRR({-100,50,60},0.1,-1)", "-0.225403330758517"},
      // Two flows: (110 / 100)^(1 / 1) - 1.
      {"=MIRR({-100,110},0.1,0.1)", "0.1"},
      {"=CUMIPMT(0.01,12,1000,1,12,2)", "#NUM!"},
      {"=CUMPRINC(0.01,12,1000,5,3,0)", "#NUM!"},
      {"=CUMIPMT(0.01,12,1000,1,13,0)", "#NUM!"},
      // 30E/360: the previous coupon 2023-08-31, the period 180 days, 150 of them before
      // 2024-01-31, so 30 remain (the day count to 2024-02-29 itself would say 29).
      {"=COUPDAYSNC(DATE(2024,1,31),DATE(2030,2,28),2,4)", "30"},
      {"=COUPDAYS(DATE(2024,1,31),DATE(2030,2,28),2,4)-COUPDAYBS(DATE(2024,1,31),DATE(2030,2,28),2,4)", "30"},
      // Settlement on the coupon date itself: the whole period is left.
      {"=COUPDAYSNC(DATE(2024,2,29),DATE(2030,8,31),2,4)", "180"},
      // PV discounts a future by (1 + rate)^-periods. At a rate of -100 % that factor has no
      // value: whatever is paid now is lost after one period, so no present value leads to any
      // future or payments, and the rate is outside the function's domain ("#NUM!", as
      // LibreOffice answers too), whatever the number of periods.
      {"=PV(-1,10,100)", "#NUM!"},
      {"=PV(-1,10,100,0,1)", "#NUM!"},
      {"=PV(-100%,3,0,50)", "#NUM!"},
      {"=PV(-1,0,100,50)", "#NUM!"},
      // FV at -100 %: the present value and every payment but the last are gone; the last one,
      // paid at the end of the last period, is all there is (LibreOffice: -100).
      {"=FV(-1,10,100)", "-100"},
      // IRR of 1, -2, 1: a double root at 0 %, reached only linearly; the steps stop once one
      // moves the rate by less than 0.00001 per cent (LibreOffice: 7.80326386899022E-08).
      {"=ABS(IRR({1,-2,1}))<1E-7", "TRUE"},
  });
}

TEST(BuiltinsEdgeValues, MathDomains) {
  RunEdgeCases({
      // ln x / ln 1 divides by zero.
      {"=LOG(10,1)", "#DIV/0!"},
      {"=LOG(1,1)", "#DIV/0!"},
      {"=LOG(-1,1)", "#NUM!"},
      // Empty cells are skipped; with nothing else there is no number at all.
      {"=GCD(A3)", "#VALUE!"},
      {"=LCM(A3,A4)", "#VALUE!"},
      {"=GCD(A3,4)", "4"},
      {"=GCD(A1,A3)", "1"},
      // No rows or no columns is the empty array; fewer than none is no size at all.
      {"=SEQUENCE(0)", "#CALC!"},
      {"=SEQUENCE(2,0)", "#CALC!"},
      {"=SEQUENCE(0.9)", "#CALC!"},
      {"=SEQUENCE(-1)", "#VALUE!"},
      {"=ROWS(SEQUENCE(2.9))", "2"},
      {"=COT(2^27)", "#NUM!"},
      {"=CSC(0)", "#DIV/0!"},
  });
}

TEST(BuiltinsEdgeValues, InverseBinomialAtExactTails) {
  RunEdgeCases({
      // The smallest k whose lower tail reaches alpha, also when the tail is alpha exactly: for
      // 5 trials at 1/2, P(X <= 2) = 16/32; for 4, P(X <= 2) = 11/16; for 3, P(X <= 2) = 7/8
      // (LibreOffice agrees on each).
      {"=CRITBINOM(5,0.5,0.5)", "2"},
      {"=BINOM.INV(4,0.5,0.6875)", "2"},
      {"=BINOM.INV(3,0.5,0.875)", "2"},
      {"=BINOM.INV(3,0.5,0.125)", "0"},
      {"=BINOM.INV(10,0.5,0.5)", "5"},
  });
}

TEST(BuiltinsEdgeValues, LogicalsWithText) {
  RunEdgeCases({
      // A text written as a value must read as a logical value ...
      {"=AND(TRUE,\"x\")", "#VALUE!"},
      {"=OR(FALSE,\"x\")", "#VALUE!"},
      {"=AND(\"true\",TRUE)", "TRUE"},
      // ... a text in a referenced cell is skipped, as in a range,
      {"=AND(A2,TRUE)", "TRUE"},
      {"=OR(A2,FALSE)", "FALSE"},
      {"=XOR(A2,B1)", "TRUE"},
      {"=AND(A1:A2,B1)", "TRUE"},
      // ... and with nothing left there is no logical value at all.
      {"=AND(A2)", "#VALUE!"},
      {"=OR(A3)", "#VALUE!"},
  });
}

// An array, and a range of more than one cell, is of type 64; one cell is of its value's type.
TEST(BuiltinsEdgeValues, TypeOfArrays) {
  RunEdgeCases({
      {"=TYPE({1,2})", "64"},
      {"=TYPE({\"a\";\"b\"})", "64"},
      {"=TYPE(A1:A2)", "64"},
      {"=TYPE(SEQUENCE(3))", "64"},
      {"=TYPE({7})", "64"},
      {"=TYPE(A2)", "2"},
      {"=TYPE(A1:A1)", "1"},
      {"=TYPE(B1)", "4"},
      {"=TYPE(C9)", "1"},
  });
}

TEST(BuiltinsEdgeValues, NewerErrorValues) {
  RunEdgeCases({
      {"=#CALC!", "#CALC!"},
      {"=ISERROR(#CALC!)", "TRUE"},
      {"=ERROR.TYPE(#NULL!)", "1"},
      {"=ERROR.TYPE(#N/A)", "7"},
      {"=ERROR.TYPE(#GETTING_DATA)", "8"},
      {"=ERROR.TYPE(#SPILL!)", "9"},
      {"=ERROR.TYPE(#CONNECT!)", "10"},
      {"=ERROR.TYPE(#BLOCKED!)", "11"},
      {"=ERROR.TYPE(#UNKNOWN!)", "12"},
      {"=ERROR.TYPE(#FIELD!)", "13"},
      {"=ERROR.TYPE(#CALC!)", "14"},
      {"=ERROR.TYPE(1)", "#N/A"},
      {"=IFERROR(#CALC!,\"caught\")", "caught"},
      {"=#CALC!=#CALC!", "#CALC!"},
      // Arrays that keep nothing are the empty array, an error of its own.
      {"=FILTER({1,2},{FALSE,FALSE})", "#CALC!"},
      {"=ERROR.TYPE(FILTER({1,2},{FALSE,FALSE}))", "14"},
      {"=FILTER({1,2},{FALSE,FALSE},\"none\")", "none"},
      {"=DROP({1;2;3},3)", "#CALC!"},
      {"=DROP({1;2;3},-5)", "#CALC!"},
      {"=TAKE({1;2;3},0)", "#CALC!"},
      {"=TAKE({1,2},,0)", "#CALC!"},
      {"=TOCOL(A3:A4,1)", "#CALC!"},
      {"=UNIQUE({1;1},,TRUE)", "#CALC!"},
      {"=ROWS(DROP({1;2;3},2))", "1"},
  });
}

TEST(BuiltinsEdgeValues, CodePage) {
  RunEdgeCases({
      // Windows-1252: 128 is the euro sign, 150 the en dash, 153 the trade mark sign.
      {"=UNICODE(CHAR(128))", "8364"},
      {"=UNICODE(CHAR(150))", "8211"},
      {"=UNICODE(CHAR(153))", "8482"},
      {"=UNICODE(CHAR(65))", "65"},
      {"=UNICODE(CHAR(233))", "233"},
      {"=UNICODE(CHAR(129))", "129"},  // unassigned: kept as it is
      {"=CODE(UNICHAR(8364))", "128"},
      {"=CODE(UNICHAR(8212))", "151"},
      {"=CODE(CHAR(129))", "129"},
      {"=CODE(UNICHAR(257))", "63"},  // not in the code page: the question mark
      {"=CODE(\"é\")", "233"},
      {"=CHAR(0)", "#VALUE!"},
      {"=CHAR(256)", "#VALUE!"},
      {"=CHAR(-1)", "#VALUE!"},
  });
}

TEST(BuiltinsEdgeValues, NumbersAsText) {
  RunEdgeCases({
      // A number turned into text writes its exponent with a sign and two digits at least.
      {"=\"\"&1E+21", "1E+21"},
      {"=\"\"&1.5E-20", "1.5E-20"},
      {"=VALUETOTEXT(1E-7)", "0.0000001"},
      {"=VALUETOTEXT(123456789012345000)", "1.23456789012345E+17"},
      {"=VALUETOTEXT(0.000123)", "0.000123"},
      // CONCATENATE reads a range where it crosses the formula's row (Z1: row 1) or column.
      {"=CONCATENATE(A1:A2,\"!\")", "1!"},
      {"=CONCATENATE(B1:C1)", "#VALUE!"},
      {"=CONCAT(A1:A2)", "1hello"},
      // VALUE reads every date and time text DATEVALUE reads (2 January 2024 is 45293).
      {"=VALUE(\"2024/01/02\")", "45293"},
      {"=DATEVALUE(\"2024/01/02\")", "45293"},
      {"=VALUE(\"2024.1.2\")", "45293"},
      {"=VALUE(\"Jan 2, 2024\")", "45293"},
      {"=VALUE(\"2-Jan-2024 18:00\")", "45293.75"},
      {"=REPT(\"a\",1/0)", "#DIV/0!"},
      {"=REPT(\"a\",#N/A)", "#N/A"},
      {"=TEXT(TRUE,\"0;0;0;\"\"is \"\"@\")", "is TRUE"},
      {"=TEXT(FALSE,\"0.00\")", "FALSE"},
  });
}

}  // namespace BuiltinsEdgeValuesTestFile
