// Domains, argument checks and precision of function families, as mainstream programs answer
// them. Where LibreOffice answers differently the case says so and why the mainstream answer
// stands.

#include <vector>

#include "EvaluatorTestSupport.hpp"

namespace FunctionDomainsTestFile {

using namespace Quadrivon;
using namespace QdvTest;

namespace {

// A1 1, A2 "hello", A3 and A4 empty, B1 TRUE (a formula's result), B2 the text "10", B3 "",
// C1 4, C2 empty, C3 6, and a small database in D1:E4 with its criteria in G1:G2.
void RunDomainCases(const std::vector<TShowsCase>& ACases) {
  RunShowsCases({{"A1", "1"},
                {"A2", "hello"},
                {"B1", "=TRUE()"},
                {"B2", "=\"10\""},
                {"B3", "=\"\""},
                {"C1", "4"},
                {"C3", "6"},
                {"D1", "Name"},
                {"E1", "Age"},
                {"D2", "x"},
                {"E2", "10"},
                {"D3", "y"},
                {"E3", "old"},
                {"D4", "z"},
                {"E4", "30"},
                {"G1", "Name"},
                {"G2", "<>q"}},
               ACases);
}

}  // namespace

TEST(FunctionDomains, ModifiedInternalRate) {
  RunDomainCases({
      // The positive flows grow at the reinvestment rate to the last period, the negative ones
      // are discounted at the finance rate to the first.
      {"=MIRR({-100,110},0.1,0.1)", "~0.1"},
      {"=MIRR({-1000,600,600},0.05,0.08)", "~0.1171392035015153"},  // (600·1.08 + 600)/1000, square root
      // Reinvested at -100 %, only the last flow is left: 110 / 100.
      {"=MIRR({-100,110},0.1,-1)", "~0.1"},
      {"=MIRR({-100,50,60},0.1,-1)", "~-0.2254033307585166"},  // LibreOffice: Err:502 (0 × infinity)
      // Nothing positive is left at the end: the result is -1, no error.
      {"=MIRR({-100,110,-10},0.1,-1)", "-1"},
      // No positive flow at all grows to nothing: -1 as well (LibreOffice: Err:502, no
      // positive flow being no cash flow to it).
      {"=MIRR({-100,-50,-10},0.1,0.1)", "-1"},
      {"=MIRR({-100,0,0},0.1,0.1)", "-1"},
      // Financed at -100 %: only a first negative flow can be discounted to the start.
      {"=MIRR({-100,50,60},-1,0.1)", "~0.07238052947636087"},  // LibreOffice agrees
      {"=MIRR({-100,-50,60},-1,0.1)", "#DIV/0!"},  // LibreOffice: Err:502
      {"=MIRR({100,200},0.1,0.1)", "#DIV/0!"},
      {"=MIRR({-100},0.1,0.1)", "#DIV/0!"},
  });
}

TEST(FunctionDomains, CumulativeLoanParts) {
  RunDomainCases({
      // The whole periods between the bounds: a start within period 1 begins with period 2, an
      // end within period 12 stops after it. LibreOffice truncates the start as well, so that it
      // sums period 1 for bounds 1.5 to 1.9, which hold no whole period.
      {"=CUMIPMT(0.01,36,1000,1.5,12,0)", "~-94.15616360344103"},
      {"=CUMIPMT(0.01,36,1000,2,12.9,0)", "~-94.15616360344103"},
      {"=CUMIPMT(0.01,36,1000,0.5,12,0)", "~-104.15616360344103"},
      {"=CUMPRINC(0.01,36,1000,1.2,12,1)", "~-268.5160835028929"},
      {"=CUMIPMT(0.01,36,1000,1,36,1)", "~-183.87638936895343"},
      // Outside the domain: bounds crossing once made whole, an end past the last period, a
      // type other than 0 or 1, no rate, no periods, no loan.
      {"=CUMIPMT(0.01,36,1000,1.5,1.9,0)", "#NUM!"},
      {"=CUMIPMT(0.01,36,1000,1,37,0)", "#NUM!"},
      {"=CUMIPMT(0.01,36,1000,0,12,0)", "#NUM!"},
      {"=CUMIPMT(0.01,36,1000,1,12,0.5)", "#NUM!"},
      {"=CUMPRINC(0.01,36,1000,1,12,2)", "#NUM!"},
      {"=CUMIPMT(0,36,1000,1,12,0)", "#NUM!"},
      {"=CUMPRINC(0.01,0,1000,1,1,0)", "#NUM!"},
      {"=CUMPRINC(0.01,36,-1000,1,12,0)", "#NUM!"},
      {"=CUMIPMT(0.01,36,1000,1,12,TRUE)", "#VALUE!"},
  });
}

TEST(FunctionDomains, PaymentAndPresentValue) {
  RunDomainCases({
      // At exactly -100 % a period loses everything: (1 + r)^n is 0, which the closed forms
      // divide by.
      {"=PMT(-1,10,100)", "#NUM!"},  // LibreOffice: 0
      {"=PV(-1,10,100)", "#NUM!"},   // LibreOffice agrees
      {"=PV(-1,0,100,50)", "#NUM!"},
      {"=NPER(-1,10,100)", "#NUM!"},  // LibreOffice agrees
      // Below -100 % the closed forms of PV and FV still hold over whole periods (mainstream
      // programs and LibreOffice agree).
      {"=PV(-2,3,10)", "10"},
      {"=PV(-2,10,100)", "0"},
      {"=PV(-3,2,10,5,1)", "~-6.25"},
      {"=FV(-2,3,10)", "-10"},
      // A payment has no value there: mainstream programs and LibreOffice answer "#NUM!".
      {"=PMT(-2,3,10)", "#NUM!"},
      {"=PMT(-2,10,100)", "#NUM!"},
      // A fractional power of a negative base has no value; nor has the logarithm NPER takes.
      {"=PV(-1.5,2.5,10)", "#NUM!"},
      {"=NPER(-2,10,100)", "#NUM!"},
      {"=NPER(-0.5,10,-100)", "~2.584962500721156"},
      // No periods: nothing to spread a payment over.
      {"=PMT(0.1,0,100)", "#NUM!"},
      {"=PMT(0,0,100)", "#NUM!"},
      // Inside the domain, negative periods included.
      {"=PMT(0.1,2,100)", "~-57.61904761904762"},
      {"=PMT(0.1,-2,100)", "~47.61904761904762"},
      {"=PV(0.1,-2,100)", "~210"},
      {"=PV(-0.5,2,10)", "~-60"},
  });
}

// Each payment function keeps its own domain of rates; a change to one must not move another's.
TEST(FunctionDomains, RateDomainPerPaymentFunction) {
  RunDomainCases({
      // PMT: rates at or below -100 % are "#NUM!" (documented domain; mainstream programs and
      // LibreOffice store #NUM! for PMT(-1.5,3,100)).
      {"=PMT(-1.5,3,100)", "#NUM!"},
      {"=PMT(-1.000001,3,100)", "#NUM!"},
      {"=PMT(-0.5,3,100)", "~-7.142857142857143"},  // -(100·0.125)·(-0.5)/(0.125 - 1)
      // PV and FV compute below -100 % over whole periods.
      {"=PV(-1.5,3,100)", "~600"},  // (1 + r)^3 = -0.125
      {"=FV(-1.5,3,100)", "~-75"},
      // IPMT and PPMT split PMT's payment: no payment, no parts.
      {"=IPMT(-1.5,1,3,100)", "#NUM!"},
      {"=PPMT(-1.5,1,3,100)", "#NUM!"},
      {"=IPMT(-1,1,3,100)", "#NUM!"},
      {"=PPMT(-1,2,3,100)", "#NUM!"},
      {"=IPMT(0.1,1,3,100)", "-10"},
      {"=PPMT(0.1,1,3,100)", "~-30.211480362537763"},
      {"=IPMT(0.1,4,3,100)", "#NUM!"},  // a period past the last (documented)
      // NPER takes the logarithm of 1 + rate: "#NUM!" at and below -100 %.
      {"=NPER(-1.5,10,100)", "#NUM!"},
      // CUMIPMT and CUMPRINC are documented to refuse rates of 0 and below.
      {"=CUMIPMT(-1.5,3,100,1,3,0)", "#NUM!"},
      {"=CUMPRINC(-0.5,3,100,1,3,0)", "#NUM!"},
      // RATE's answer lies above -100 %.
      {"=RATE(3,-40,100)", "~0.09701025740327258"},
  });
}

TEST(FunctionDomains, DiscreteDistributions) {
  RunDomainCases({
      // The inverse needs some trials and a success and a tail that are neither certain nor
      // impossible: at the ends LibreOffice answers the bounds 0 and n.
      {"=BINOM.INV(10,0,0.5)", "#NUM!"},
      {"=BINOM.INV(10,1,0.5)", "#NUM!"},
      {"=BINOM.INV(10,0.5,0)", "#NUM!"},
      {"=CRITBINOM(10,0.5,1)", "#NUM!"},
      {"=BINOM.INV(0,0.5,0.5)", "#NUM!"},
      {"=BINOM.INV(10,1.5,0.5)", "#NUM!"},
      {"=BINOM.INV(-1,0.5,0.5)", "#NUM!"},
      {"=BINOM.INV(10,0.5,-0.1)", "#NUM!"},
      {"=BINOM.INV(10,0.5,1.1)", "#NUM!"},
      {"=BINOM.INV(10,0.5,0.5)", "5"},
      // Failures before a success that is certain or impossible have no distribution
      // (LibreOffice: 0).
      {"=NEGBINOM.DIST(2,3,0,FALSE)", "#NUM!"},
      {"=NEGBINOM.DIST(2,3,1,TRUE)", "#NUM!"},
      {"=NEGBINOMDIST(0,3,1)", "#NUM!"},
      {"=NEGBINOM.DIST(2,0,0.5,FALSE)", "#NUM!"},
      {"=NEGBINOM.DIST(-1,3,0.5,FALSE)", "#NUM!"},
      {"=NEGBINOM.DIST(2,3,1.5,TRUE)", "#NUM!"},
      {"=NEGBINOM.DIST(2,3,-0.5,FALSE)", "#NUM!"},
      // One success and no failure before it: the first trial succeeds (LibreOffice agrees on
      // NEGBINOM.DIST; its NEGBINOMDIST refuses one success, Err:502).
      {"=NEGBINOM.DIST(0,1,0.5,FALSE)", "~0.5"},
      {"=NEGBINOM.DIST(0,1,0.4,TRUE)", "~0.4"},
      {"=NEGBINOM.DIST(0,1,0.4,FALSE)", "~0.4"},
      {"=NEGBINOM.DIST(2,1,0.4,FALSE)", "~0.144"},
      {"=NEGBINOMDIST(0,1,0.4)", "~0.4"},
      {"=NEGBINOMDIST(3,1,0.25)", "~0.10546875"},  // LibreOffice agrees
      {"=NEGBINOM.DIST(1,1,0.5,FALSE)", "~0.25"},
      {"=NEGBINOM.DIST(0,2,0.5,TRUE)", "~0.25"},
      {"=BINOM.DIST(3,2,0.5,FALSE)", "#NUM!"},
      {"=BINOM.DIST(1,-1,0.5,TRUE)", "#NUM!"},
      {"=BINOM.DIST(-1,3,0.5,TRUE)", "#NUM!"},
      {"=BINOM.DIST(1,3,1.1,FALSE)", "#NUM!"},
      {"=BINOM.DIST(1,3,0.5,FALSE)", "~0.375"},
      // A mean of zero puts all the weight on 0 (LibreOffice: Err:502 for a mean of 0; the
      // mainstream answer is kept).
      {"=POISSON.DIST(2,0,TRUE)", "1"},
      {"=POISSON.DIST(0,0,TRUE)", "1"},
      {"=POISSON.DIST(0,0,FALSE)", "1"},
      {"=POISSON.DIST(0.7,0,FALSE)", "1"},
      {"=POISSON.DIST(2,0,FALSE)", "0"},
      {"=POISSON(1,0,TRUE)", "1"},
      // A negative count is refused before it is truncated (LibreOffice agrees).
      {"=POISSON.DIST(-1,2,TRUE)", "#NUM!"},
      {"=POISSON.DIST(-0.5,2,TRUE)", "#NUM!"},
      {"=POISSON.DIST(-0.5,0,FALSE)", "#NUM!"},
      {"=POISSON.DIST(2,-1,FALSE)", "#NUM!"},
      {"=POISSON.DIST(0,2,FALSE)", "~0.1353352832366127"},
      // Probabilities that sum to nothing leave nothing to divide by (LibreOffice: #VALUE! for
      // both of these).
      {"=PROB({1,2},{0,0},1)", "#DIV/0!"},
      {"=PROB({1,2},{0.5,0.6},1)", "#NUM!"},
      {"=PROB({1,2},{0.5,0.5},1)", "~0.5"},
  });
}

TEST(FunctionDomains, TextArguments) {
  RunDomainCases({
      // The first erroneous or invalid argument, left to right, decides. LibreOffice agrees where
      // the error value comes first; it reads its arguments from the last, so that for
      // ROUND("x",NA()) it answers #N/A.
      {"=REPT(NA(),\"x\")", "#N/A"},
      {"=REPT(NA(),-1)", "#N/A"},
      {"=REPT(NA(),1/0)", "#N/A"},
      {"=REPT(\"a\",\"x\")", "#VALUE!"},
      {"=LEFT(NA(),\"x\")", "#N/A"},
      {"=MID(\"abc\",NA(),\"x\")", "#N/A"},
      {"=MID(1/0,\"x\",NA())", "#DIV/0!"},
      {"=ROUND(\"x\",NA())", "#VALUE!"},
      {"=SUBSTITUTE(NA(),\"a\",\"b\",\"x\")", "#N/A"},
      // A given optional number that is a word is refused, not read as left out.
      {"=LOG(100,A2)", "#VALUE!"},
      {"=LOG(100,B2)", "2"},
      {"=LOG(100)", "2"},
      // A logical value is no number as text (LibreOffice: 1).
      {"=VALUE(B1)", "#VALUE!"},
      {"=VALUE(TRUE)", "#VALUE!"},
      {"=VALUE(B2)", "10"},
      // Numbers as every formula turns them into text: small ones written out as plain
      // decimals where their digits fit in 18 places, smaller and large ones with an exponent.
      {"=VALUETOTEXT(0.000000007123456)", "0.000000007123456"},
      {"=VALUETOTEXT(-1E-7)", "-0.0000001"},
      {"=VALUETOTEXT(1.5E-20)", "1.5E-20"},
      {"=VALUETOTEXT(0.5)", "0.5"},
      {"=VALUETOTEXT(123456789012345000)", "1.23456789012345E+17"},
      {"=ARRAYTOTEXT({1E-9,2})", "0.000000001, 2"},
  });
}

TEST(FunctionDomains, TextAroundDelimiters) {
  RunDomainCases({
      // A negative instance searches from the end, so overlapping delimiters are met from there.
      {"=TEXTBEFORE(\"aaa\",\"aa\",-1)", "a"},
      {"=TEXTAFTER(\"aaa\",\"aa\",-1)", ""},
      {"=TEXTBEFORE(\"aaa\",\"aa\")", ""},
      {"=TEXTAFTER(\"aaa\",\"aa\")", "a"},
      {"=TEXTAFTER(\"a-b-c\",\"-\",-2)", "b-c"},
      {"=TEXTBEFORE(\"a-b-c\",\"-\",-3)", "#N/A"},
      // The end of the text (its start, from the end) is one more delimiter, and only one.
      {"=TEXTBEFORE(\"a-b\",\"-\",2,,1)", "a-b"},
      {"=TEXTBEFORE(\"a-b\",\"-\",3,,1)", "#N/A"},
      {"=TEXTAFTER(\"a-b\",\"-\",-2,,1)", "a-b"},
      {"=TEXTAFTER(\"a-b\",\"-\",-3,,1)", "#N/A"},
      // An instance beyond the text's length, or 0, is no instance at all.
      {"=TEXTBEFORE(\"a-b\",\"-\",4)", "#VALUE!"},
      {"=TEXTBEFORE(\"a-b\",\"-\",-4)", "#VALUE!"},
      {"=TEXTBEFORE(\"a-b\",\"-\",3)", "#N/A"},
      {"=TEXTBEFORE(\"a-b\",\"-\",0)", "#VALUE!"},
      // An empty delimiter matches at once: at the start, or at the end from the end.
      {"=TEXTBEFORE(\"abc\",\"\")", ""},
      {"=TEXTAFTER(\"abc\",\"\")", "abc"},
      {"=TEXTBEFORE(\"abc\",\"\",-1)", "abc"},
      {"=TEXTAFTER(\"abc\",\"\",-1)", ""},
      {"=TEXTAFTER(\"abc\",{\"\",\"b\"})", "abc"},
  });
}

// Instance numbers and delimiters longer than the text, as mainstream programs answer them.
TEST(FunctionDomains, TextAroundInstanceNumbers) {
  RunDomainCases({
      // A fractional instance is rounded down, not cut toward zero: -1.5 acts as -2 and 1.9 as 1
      // (mainstream programs' stored results).
      {"=TEXTAFTER(\"a-b-c\",\"-\",-1.5)", "b-c"},
      {"=TEXTBEFORE(\"a-b-c\",\"-\",-1.5)", "a"},
      {"=TEXTBEFORE(\"a-b-c\",\"-\",1.9)", "a"},
      {"=TEXTAFTER(\"a-b-c\",\"-\",2.5)", "c"},
      {"=TEXTBEFORE(\"a-b-c\",\"-\",-0.5)", "a-b"},  // rounded down to -1
      {"=TEXTBEFORE(\"a-b-c\",\"-\",0.5)", "#VALUE!"},  // rounded down to 0
      {"=TEXTBEFORE(\"a-b\",\"-\",-3.5)", "#VALUE!"},   // -4: beyond the text's length
      // With an instance given, a delimiter longer than the text is "#VALUE!" and the answer for
      // no match does not apply; without one it stays "#N/A" (or that answer).
      {"=TEXTBEFORE(\"ab\",\"abc\",1)", "#VALUE!"},
      {"=TEXTAFTER(\"ab\",\"abc\",-1,,,\"nf\")", "#VALUE!"},
      {"=TEXTBEFORE(\"ab\",\"abc\")", "#N/A"},
      {"=TEXTAFTER(\"ab\",\"abc\",,,,\"nf\")", "nf"},
      {"=TEXTBEFORE(\"ab\",{\"abc\",\"b\"},1)", "a"},  // one delimiter fits
      {"=TEXTBEFORE(\"ab\",\"ab\",1)", ""},
  });
}

// Binary search reads the keys in ascending order (from the last when they descend) and finds the
// first key not below the value: a key equal to the value answers in every match mode; otherwise
// "next larger" answers that key, "next smaller" the one before it, exact "#N/A".
TEST(FunctionDomains, BinarySearchOverRepeatedKeys) {
  RunDomainCases({
      // Ascending: 10 20 20 20 30.
      {"=XMATCH(20,{10,20,20,20,30},0,2)", "2"},
      {"=XMATCH(25,{10,20,20,20,30},-1,2)", "4"},
      {"=XMATCH(15,{10,20,20,20,30},1,2)", "2"},
      {"=XMATCH(20,{10,20,20,20,30},-1,2)", "2"},  // an equal key answers in every mode
      {"=XMATCH(20,{10,20,20,20,30},1,2)", "2"},
      {"=XMATCH(25,{10,20,20,20,30},0,2)", "#N/A"},
      {"=XMATCH(5,{10,20,20,20,30},-1,2)", "#N/A"},
      {"=XMATCH(35,{10,20,20,20,30},1,2)", "#N/A"},
      {"=XMATCH(35,{10,20,20,20,30},-1,2)", "5"},
      {"=XLOOKUP(20,{10,20,20,20,30},{\"a\",\"b\",\"c\",\"d\",\"e\"},,0,2)", "b"},
      {"=XLOOKUP(25,{10,20,20,20,30},{\"a\",\"b\",\"c\",\"d\",\"e\"},,-1,2)", "d"},
      // Descending: 30 20 20 20 10.
      {"=XMATCH(20,{30,20,20,20,10},0,-2)", "4"},
      {"=XMATCH(25,{30,20,20,20,10},-1,-2)", "2"},
      {"=XMATCH(15,{30,20,20,20,10},1,-2)", "4"},
      {"=XMATCH(20,{30,20,20,20,10},-1,-2)", "4"},
      {"=XMATCH(20,{30,20,20,20,10},1,-2)", "4"},
      {"=XMATCH(35,{30,20,20,20,10},1,-2)", "#N/A"},
      {"=XMATCH(35,{30,20,20,20,10},-1,-2)", "1"},
      {"=XMATCH(5,{30,20,20,20,10},-1,-2)", "#N/A"},
      {"=XLOOKUP(20,{30,20,20,20,10},{\"a\",\"b\",\"c\",\"d\",\"e\"},,0,-2)", "d"},
      {"=XLOOKUP(15,{30,20,20,20,10},{\"a\",\"b\",\"c\",\"d\",\"e\"},,1,-2)", "d"},
      {"=XLOOKUP(4,{7;6;4;4;4;2},{\"a\";\"b\";\"c\";\"d\";\"e\";\"f\"},,-1,-2)", "e"},
      {"=XLOOKUP(\"b\",{\"a\",\"B\",\"b\",\"c\"},{1,2,3,4},,0,2)", "2"},  // case ignored: one run
      // A run as long as the array.
      {"=XMATCH(7,{7,7,7,7},0,2)", "1"},
      {"=XMATCH(7,{7,7,7,7},0,-2)", "4"},
  });
}

// The same rule over sheet cells, keys in A1:A13 and their row numbers in B1:B13, every match mode
// and runs of equal keys in both orders; an empty value finds the first empty cell.
TEST(FunctionDomains, BinarySearchOverSheetKeys) {
  const double ascending[] = {10, 20, 30, 40, 50, 50, 50, 60, 70, 70, 70, 80, 90};
  std::vector<std::pair<std::string, std::string>> cells;
  for (int i = 0; i < 13; ++i) {
    const std::string row = std::to_string(i + 1);
    cells.push_back({"A" + row, std::to_string(static_cast<int>(ascending[i]))});
    cells.push_back({"B" + row, row});
    cells.push_back({"D" + row, std::to_string(static_cast<int>(ascending[12 - i]))});
  }
  const char* texts[] = {"p", "q", "r", "s"};
  for (int i = 0; i < 4; ++i) {
    cells.push_back({"L" + std::to_string(i + 1), texts[i]});
    cells.push_back({"M" + std::to_string(i + 1), std::to_string(i + 1)});
  }
  cells.push_back({"M5", "5"});
  std::vector<std::pair<const char*, const char*>> inputs;
  for (const auto& [ref, input] : cells) inputs.push_back({ref.c_str(), input.c_str()});
  RunShowsCases(inputs, {
                           // Ascending keys.
                           {"=XLOOKUP(50,A1:A13,B1:B13,,-1,2)", "5"},
                           {"=XLOOKUP(70,A1:A13,B1:B13,,-1,2)", "9"},
                           {"=XLOOKUP(71,A1:A13,B1:B13,,-1,2)", "11"},
                           {"=XLOOKUP(68,A1:A13,B1:B13,,-1,2)", "8"},
                           {"=XLOOKUP(50,A1:A13,B1:B13,,0,2)", "5"},
                           {"=XLOOKUP(50,A1:A13,B1:B13,,1,2)", "5"},
                           {"=XLOOKUP(68,A1:A13,B1:B13,,1,2)", "9"},
                           {"=XLOOKUP(68,A1:A13,B1:B13,,0,2)", "#N/A"},
                           // Descending keys (90 down to 10 in D1:D13).
                           {"=XLOOKUP(50,D1:D13,B1:B13,,-1,-2)", "9"},
                           {"=XLOOKUP(70,D1:D13,B1:B13,,-1,-2)", "5"},
                           {"=XLOOKUP(71,D1:D13,B1:B13,,-1,-2)", "3"},
                           {"=XLOOKUP(70,D1:D13,B1:B13,,0,-2)", "5"},
                           {"=XLOOKUP(70,D1:D13,B1:B13,,1,-2)", "5"},
                           {"=XLOOKUP(71,D1:D13,B1:B13,,1,-2)", "2"},
                           {"=XMATCH(50,D1:D13,-1,-2)", "9"},
                           // An omitted value over texts followed by empty cells.
                           {"=XLOOKUP(,L:L,M:M,,1,2)", "5"},
                           {"=XLOOKUP(,L1:L9,M1:M9,,0,2)", "5"},
                       });
}

// MODE and its relatives check their arguments left to right: the first that fails decides
// (mainstream programs' stored results: MODE("1",NA()) is #VALUE!, MODE(NA(),"1") #N/A).
TEST(FunctionDomains, ModeChecksArgumentsInOrder) {
  RunDomainCases({
      {"=MODE(\"1\",NA())", "#VALUE!"},
      {"=MODE(NA(),\"1\")", "#N/A"},
      {"=MODE.SNGL(1,1,\"x\",1/0)", "#VALUE!"},
      {"=MODE.SNGL(1,1,1/0,\"x\")", "#DIV/0!"},
      {"=ROWS(MODE.MULT(\"2\",NA()))", "#VALUE!"},
      {"=MODE(1,2,2,C1:C3)", "2"},
  });
}

TEST(FunctionDomains, LogicalsAndDatabaseFields) {
  RunDomainCases({
      // An empty text written as a value is skipped, as an empty cell is (LibreOffice: #VALUE!).
      {"=AND(TRUE,\"\")", "TRUE"},
      {"=OR(FALSE,\"\")", "FALSE"},
      {"=XOR(TRUE,\"\",FALSE)", "TRUE"},
      {"=AND(\"\")", "#VALUE!"},
      {"=AND(TRUE,\"x\")", "#VALUE!"},
      {"=AND(TRUE,B3)", "TRUE"},
      // A logical field is the column number 1, or for FALSE no field; no field at all (FALSE or
      // left out) lets DCOUNT and DCOUNTA count the selected records (LibreOffice agrees).
      {"=DCOUNT(D1:E4,TRUE,G1:G2)", "0"},
      {"=DCOUNTA(D1:E4,TRUE,G1:G2)", "3"},
      {"=DCOUNT(D1:E4,FALSE,G1:G2)", "3"},
      {"=DCOUNTA(D1:E4,FALSE,G1:G2)", "3"},
      {"=DCOUNT(D1:E4,,G1:G2)", "3"},
      // A number that truncates to 0 names no column (LibreOffice counts the records).
      {"=DCOUNT(D1:E4,0,G1:G2)", "#VALUE!"},
      {"=DCOUNT(D1:E4,0.6,G1:G2)", "#VALUE!"},
      {"=DCOUNTA(D1:E4,0,G1:G2)", "#VALUE!"},
      {"=DCOUNTA(D1:E4,-0.5,G1:G2)", "#VALUE!"},
      {"=DCOUNT(D1:E4,2,G1:G2)", "2"},
      {"=DCOUNT(D1:E4,B1,G1:G2)", "0"},
      {"=DSUM(D1:E4,FALSE,G1:G2)", "#VALUE!"},
      {"=DSUM(D1:E4,TRUE,G1:G2)", "0"},
      {"=DCOUNT(D1:E4,3,G1:G2)", "#VALUE!"},
  });
}

TEST(FunctionDomains, DatesSequencesAndLogarithms) {
  RunDomainCases({
      // A logical number of months (LibreOffice reads TRUE as 1).
      {"=EOMONTH(45000,TRUE)", "#VALUE!"},
      {"=EOMONTH(45000,B1)", "#VALUE!"},
      {"=EDATE(45000,TRUE)", "#VALUE!"},
      {"=EOMONTH(45000,1)", "45046"},
      // Rows or columns left out are 1.
      {"=SEQUENCE(3,,10)", "10"},
      {"=ROWS(SEQUENCE(3,,10))", "3"},
      {"=COLUMNS(SEQUENCE(3,,10))", "1"},
      {"=INDEX(SEQUENCE(3,,10),3)", "12"},
      {"=ROWS(SEQUENCE(,12,,2.5))", "1"},
      {"=INDEX(SEQUENCE(,12,,2.5),1,12)", "28.5"},
      {"=SUM(SEQUENCE(,,5))", "5"},
      {"=SEQUENCE(A3)", "#CALC!"},
      // An empty cell inside a block counts as 0, so LCM is 0; referenced alone it is skipped,
      // and with nothing else there is no number at all, as the mainstream program's own
      // workbooks in the corpus show (LibreOffice the other way round: LCM(C1:C3) 12,
      // LCM(C1,C2,C3) 0).
      {"=LCM(C1:C3)", "0"},
      {"=GCD(C1:C3)", "2"},
      {"=LCM(A3:A4)", "0"},
      {"=GCD(A3:A4)", "0"},
      {"=LCM(C1,C2,C3)", "12"},
      {"=GCD(C1,C2,C3)", "2"},
      {"=LCM(A3,A4)", "#VALUE!"},
      {"=LOG(8,\"2\")", "3"},
      {"=LOG(8,\"two\")", "#VALUE!"},
  });
}

TEST(FunctionDomains, PrecisionNearZerosOfSine) {
  RunDomainCases({
      // References: mpmath at 30 digits of the double each argument reads as.
      {"=BESSELJ(1.5,0)", "~0.51182767173591813"},
      {"=BESSELJ(2.5,1)", "~0.49709410246427404"},
      {"=BESSELJ(7.3,2)", "~-0.26559491188343691"},
      {"=BESSELJ(10,3)", "~0.058379379305186812"},
      {"=BESSELJ(30,5)", "~-0.14324029551207708"},
      {"=BESSELJ(3.7,7)", "~0.0094904466367358701"},
      {"=BESSELJ(25.5,7)", "~-0.083249221475469142"},
      {"=BESSELJ(0.3,4)", "~2.0999005912958368e-5"},
      {"=BESSELJ(12,6)", "~-0.24372476722886663"},
      {"=BESSELJ(-4.2,1)", "~0.13864694212604623"},
      {"=BESSELJ(150,2)", "~-9.4511806708740224e-5"},
      {"=BESSELJ(1000,7)", "~-0.0053217830764436154"},
      {"=COT(3.14159)", "~-376847.99756974103"},
      {"=CSC(3.14159)", "~376847.99757106783"},
      {"=COT(6.2831853)", "~-139283795.98588192"},
      {"=CSC(-3.1415926)", "~-18660269.817177422"},
      {"=COT(PI())", "~-8165619676597684.9"},
      {"=CSC(9.42477796)", "~1299748534.1347853"},
      {"=COT(1E-7)", "~9999999.9999999671"},
      {"=COT(PI()*100)", "~509064731460802.4"},
      {"=CSC(PI()*100)", "~509064731460802.4"},
      {"=COT(PI()*1000+1E-9)", "~1000332102.3019159"},
  });
}

// TEXTBEFORE and TEXTAFTER: the instance is rounded down, a delimiter longer than the text is
// "#VALUE!" with an instance given and not found without one, the match end is 0 or 1, and an
// empty cell given as the answer when nothing is found is an empty text. (LibreOffice here has no
// TEXTBEFORE or TEXTAFTER; mainstream programs' stored results.)
TEST(FunctionDomains, TextAroundArgumentEdges) {
  RunDomainCases({
      {"=TEXTBEFORE(\"a-b-c\",\"-\",1.9)", "a"},
      {"=TEXTBEFORE(\"a-b-c\",\"-\",-1.5)", "a"},  // rounded down to -2
      {"=TEXTAFTER(\"a-b-c\",\"-\",2.7)", "c"},
      {"=TEXTAFTER(\"a-b-c\",\"-\",-2.2)", "#N/A"},  // -3: no third delimiter from the end
      {"=TEXTBEFORE(\"a-b\",\"-\",0.5)", "#VALUE!"},
      {"=TEXTBEFORE(\"a-b\",\"-\",-0.9)", "a"},  // -1
      {"=TEXTBEFORE(\"ab\",\"abc\")", "#N/A"},
      {"=TEXTAFTER(\"ab\",\"abc\",,,,\"none\")", "none"},
      {"=TEXTAFTER(\"ab\",\"abc\",-1)", "#VALUE!"},  // an instance given: no search at all
      {"=TEXTBEFORE(\"a-b\",\"-\",2,0,1)", "a-b"},
      {"=TEXTBEFORE(\"a-b\",\"-\",2,0,2)", "#VALUE!"},
      {"=TEXTAFTER(\"a-b\",\"-\",1,0,-1)", "#VALUE!"},
      {"=TEXTAFTER(\"a-b\",\"-\",1,0,0.5)", "#VALUE!"},
      {"=TEXTBEFORE(\"ab\",\"x\",,,,A3)", ""},
      {"=ISTEXT(TEXTBEFORE(\"ab\",\"x\",,,,A3))", "TRUE"},
      {"=TEXTAFTER(\"ab\",\"x\",,,,A1)", "1"},
      {"=TEXTAFTER(\"ab\",\"x\",,,,)", "#N/A"},
  });
}

}  // namespace FunctionDomainsTestFile
