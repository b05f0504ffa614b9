// What one formula may cost (TFormulaBudget): formulas over a few million cells of data answer, as
// mainstream programs do, however many lambda calls or copies they make along the way; work that
// reads the same cells again and again stops with "#NUM!" and one message; an array past the
// cells a formula builds is "#NUM!" with one message. The sheets of millions of cells are legacy
// blocks of one value (built in a moment, read as runs where a function can).

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../xlsx/BoundedRun.hpp"
#include "EvaluatorTestSupport.hpp"

namespace FormulaBudgetTestFile {

using namespace Quadrivon;
using BoundedRun::Said;
using QdvTest::TEvalBook;

// Under either sanitizer, work of a million lambda calls and more is left to the plain build.
#if defined(__SANITIZE_THREAD__)
constexpr bool SlowBuild = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool SlowBuild = true;
#else
constexpr bool SlowBuild = QdvTest::Sanitized;
#endif
#else
constexpr bool SlowBuild = QdvTest::Sanitized;
#endif

// A legacy block of AFormula over ARows x ACols from the cell.
void PutBlock(TWorksheet& ASheet, const char* AA1, const char* AFormula, int32_t ARows, int32_t ACols) {
  TCell cell = TCell::CreateEmpty();
  cell.Value = TCellValue::FromFormula(QdvTest::U16(AFormula));
  cell.ArrayArea = {ARows, ACols};
  ASheet.SetCell(TCellAddress::FromA1(QdvTest::U16(AA1)), cell);
}

// Sheet S: 900,000 rows of ones over A:E and a SUBTOTAL in F1; sheet T: 1 to 2,000 in A, ones in
// B1:B600; sheet U: 600,000 rows of ones over A:B. The formulas go to sheet V.
struct TDataBook : TEvalBook {
  TDataBook() {
    Book.GetSheet(0)->SetName(u"S");
    Book.AddSheet(u"T");
    Book.AddSheet(u"U");
    Book.AddSheet(u"V");
    PutBlock(*Sheet(0), "A1", "=1", 900000, 5);
    Put("F1", "=SUBTOTAL(9,G1:G2)");
    PutBlock(*Sheet(1), "A1", "=ROW(A1:A2000)", 2000, 1);
    PutBlock(*Sheet(1), "B1", "=1", 600, 1);
    PutBlock(*Sheet(2), "A1", "=1", 600000, 2);
  }
};

// Each of these gave "#NUM!" under a budget of 4,194,304 cells copied or lambda calls counting
// four; each is what a mainstream program answers.
TEST(FormulaBudget, FormulasOverMillionsOfCellsAnswer) {
  struct TCase {
    const char* Formula;
    const char* Shows;
    bool ManyCalls;  // a million lambda calls and more: the plain build alone
  } const cases[] = {
      {"=SUBTOTAL(9,S!A:F)", "4500000", false},
      {"=SUBTOTAL(9,S!A:E)", "4500000", false},
      {"=SUBTOTAL(109,S!A1:F900000)+SUBTOTAL(2,S!A:F)", "9000000", false},
      {"=AGGREGATE(9,4,S!A:E)", "4500000", false},
      {"=AGGREGATE(2,0,S!A:F)", "4500000", false},
      {"=SUM(SEQUENCE(1048576))", "549756338176", false},
      {"=SUM(SEQUENCE(1024,1024))", "549756338176", false},
      {"=SUM(SEQUENCE(2000,600))", "720000600000", false},
      {"=ROWS(SEQUENCE(1100000))", "1100000", false},
      {"=SUM(BYROW(T!A1:A2000,LAMBDA(r,SUM(MAP(T!B1:B600,LAMBDA(x,x*r))))))", "1200600000", true},
      {"=SUM(MAKEARRAY(1100,1000,LAMBDA(r,c,r*0+1)))", "1100000", true},
      {"=SUM(MAP(SEQUENCE(2000,600),LAMBDA(x,1)))", "1200000", true},
      {"=SUM(BYROW(U!A:A,LAMBDA(r,r)))+SUM(BYROW(U!B:B,LAMBDA(r,r*2)))", "1800000", true},
      {"=SUM(MAP(U!A1:B550000,LAMBDA(x,x)))", "1100000", true},
  };
  TDataBook book;
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i)
    if (!cases[i].ManyCalls || !SlowBuild) book.Put("A" + std::to_string(i + 1), cases[i].Formula, 3);
  book.Eval.RecalculateAll();
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
    if (cases[i].ManyCalls && SlowBuild) continue;
    EXPECT_EQ(book.Get("A" + std::to_string(i + 1), 3), cases[i].Shows) << cases[i].Formula;
  }
  EXPECT_EQ(book.Eval.Messages(), std::vector<std::string>());
}

// An array past the cells a formula builds, and work past the formula's budget (a lambda that
// counts a column for every element of another, each refusal turned into 0 by IFERROR; lambda
// calls past it, refused before the first): "#NUM!", told once for each formula. The same work
// over fewer elements answers. The sanitizers' builds leave out the refusal that reads its way to
// the budget (67 million cells).
TEST(FormulaBudget, PastTheBudgetAFormulaIsNumAndTold) {
  TEvalBook book;
  for (int r = 1; r <= 20000; ++r) book.Put("A" + std::to_string(r), std::to_string(r));
  book.Put("C1", "=SUM(SEQUENCE(5000,5000))");
  book.Put("C2", "=IFERROR(ROWS(SEQUENCE(5000,5000)),-1)");
  if (!SlowBuild)
    book.Put("C3", "=SUM(MAP(SEQUENCE(20000),LAMBDA(x,IFERROR(COUNTIFS(A:A,\">\"&x,A:A,\"<1E9\"),0))))");
  book.Put("C4", "=SUM(MAP(SEQUENCE(200),LAMBDA(x,COUNTIFS(A:A,\">\"&x,A:A,\"<1E9\"))))");
  book.Put("C5", "=SUM(MAKEARRAY(4000,4000,LAMBDA(r,c,1)))");
  book.Eval.RecalculateAll();
  EXPECT_EQ(book.Get("C1"), "#NUM!");
  EXPECT_EQ(book.Get("C2"), "-1");
  if (!SlowBuild) {
    EXPECT_EQ(book.Get("C3"), "#NUM!");
  }
  EXPECT_EQ(book.Get("C4"), "3979900");
  EXPECT_EQ(book.Get("C5"), "#NUM!");
  const std::vector<std::string>& said = book.Eval.Messages();
  EXPECT_EQ(said.size(), SlowBuild ? 3u : 4u);
  for (const char* cell : {"C1", "C2"})
    EXPECT_EQ(Said(said, std::string("Sheet \"Sheet1\", formula at ") + cell +
                             ": an array of 25,000,000 cells is more than a formula builds (16,777,216)"),
              "");
  for (const char* cell : {"C3", "C5"}) {
    if (SlowBuild && cell[1] == '3') continue;
    EXPECT_EQ(Said(said, std::string("Sheet \"Sheet1\", formula at ") + cell +
                             ": it reads more cells than a formula may (67,108,864"),
              "");
  }
  // Computed again, each is told no more.
  book.Eval.RecalculateAll();
  EXPECT_EQ(book.Eval.Messages().size(), SlowBuild ? 3u : 4u);
}

// 100,000 numbers and a formula that counts them for every one of them (10 billion cells read):
// "#NUM!" and its message within seconds, under the memory limit.
TEST(FormulaBudget, ALambdaReadingAColumnPerElementStops) {
  if (SlowBuild) GTEST_SKIP() << "the plain build reads its way to the budget";
  const std::string failure = BoundedRun::RunBounded<int>(
      "a count over 100,000 numbers for each of them", [] { return 0; },
      [](const int&) -> std::string {
        TEvalBook book;
        book.Book.AddSheet(u"S");
        for (int r = 1; r <= 100000; ++r) book.Sheet(1)->SetCell(TCellAddress::Create(1, r), QdvTest::NumberCell(r));
        book.Put("A1", "=SUM(MAP(SEQUENCE(100000),LAMBDA(x,COUNTIFS(S!A:A,\">\"&x,S!A:A,\"<1E9\"))))");
        book.Eval.RecalculateAll();
        if (book.Get("A1") != "#NUM!") return "A1 shows " + book.Get("A1");
        return Said(book.Eval.Messages(), "Sheet \"Sheet1\", formula at A1: it reads more cells than a formula may");
      });
  EXPECT_EQ(failure, "");
}


// ---- crafted formulas: the result, or "#NUM!" and the evaluator's one message ----

constexpr const char* TextsMessage = ": the texts it builds hold more than a formula may (268,435,456 bytes)";
constexpr const char* WorkMessage = ": it reads more cells than a formula may (67,108,864";

// A formula computed in A1 of a book its Setup fills, in a child process under AMemoryMB: A1 must
// show AShows and the messages must hold ASays ("" for no message at all).
struct TCrafted {
  const char* Name;
  std::string Formula;
  std::string Shows;
  std::string Says;
  std::function<void(TEvalBook&)> Setup = nullptr;
  rlim_t MemoryMB = 500;
};

std::string RunCrafted(const TCrafted& ACase) {
  return BoundedRun::RunBounded<int>(
      ACase.Name, [] { return 0; },
      [&](const int&) -> std::string {
        TEvalBook book;
        if (ACase.Setup) ACase.Setup(book);
        book.Put("A1", ACase.Formula);
        book.Eval.RecalculateAll();
        if (book.Get("A1") != ACase.Shows) return "A1 shows " + book.Get("A1");
        const std::vector<std::string>& said = book.Eval.Messages();
        if (ACase.Says.empty())
          return said.empty() ? std::string() : "an unexpected message: " + said.front();
        if (said.size() != 1) return std::to_string(said.size()) + " messages, not one" + Said(said, "");
        return Said(said, "Sheet \"Sheet1\", formula at A1" + ACase.Says);
      },
      ACase.MemoryMB << 20);
}

// One formula that builds a million texts of 4,000 characters (8 GB), or long texts that UNIQUE,
// SORT, SEARCH and SUBSTITUTE then go over, ran to gigabytes and ended the load with
// std::bad_alloc: now the texts built count, and past 256 MB the formula answers "#NUM!". Fewer
// such texts compute.
TEST(FormulaBudget, TextsBuiltCountAgainstTheFormula) {
  const std::string longTexts = "REPT(\"x\",30000)&SEQUENCE(100000)";
  const TCrafted cases[] = {
      {"a million texts of 4,000 characters", "=ROWS(SEQUENCE(1000000)&REPT(\"x\",4000))", "#NUM!", TextsMessage},
      {"UNIQUE of long texts", "=ROWS(UNIQUE(" + longTexts + "))", "#NUM!", TextsMessage},
      {"SORT of long texts", "=ROWS(SORT(" + longTexts + "))", "#NUM!", TextsMessage},
      {"SEARCH in long texts", "=SUM(--ISNUMBER(SEARCH(\"y\"," + longTexts + ")))", "#NUM!", TextsMessage},
      {"SUBSTITUTE making long texts", "=ROWS(SUBSTITUTE(SEQUENCE(100000)&\"\",SEQUENCE(100000)&\"\",REPT(\"y\",30000)))",
       "#NUM!", TextsMessage},
      {"MAP making long texts", "=ROWS(MAP(SEQUENCE(100000),LAMBDA(x,REPT(\"x\",30000))))", "#NUM!", TextsMessage},
      {"ten thousand texts of 4,000 characters", "=ROWS(SEQUENCE(10000)&REPT(\"x\",4000))", "10000", ""},
      {"SORT of a thousand long texts", "=LEN(INDEX(SORT(REPT(\"x\",30000)&SEQUENCE(1000),,-1),1))", "30003", ""},
  };
  for (const TCrafted& c : cases) EXPECT_EQ(RunCrafted(c), "") << c.Name;
}

// "&" makes no text longer than a cell holds (32,767 characters): past it "#VALUE!", as CONCAT
// and REPT answer. Names that each join the one before to itself, and LET values doing the same,
// once built texts of millions of characters for minutes. The texts joined count among the texts
// a formula builds, a single value too: a lambda joining long texts for each of many elements
// stops at the formula's 256 MB of texts.
TEST(FormulaBudget, JoinedTextsStopAtTheCellLimit) {
  auto joining = [](const char* AFirst) {
    return [=](TEvalBook& ABook) {
      ABook.Book.SetNamedFormula(u"nx_0", QdvTest::U16(AFirst));
      for (int i = 1; i <= 39; ++i)
        ABook.Book.SetNamedFormula(QdvTest::U16("nx_" + std::to_string(i)),
                                   QdvTest::U16("=nx_" + std::to_string(i - 1) + "&nx_" + std::to_string(i - 1)));
    };
  };
  auto doublingLet = [](int ALevels) {
    std::string formula = "=LEN(LET(q0,REPT(\"x\",30000)";
    for (int i = 1; i <= ALevels; ++i)
      formula += ",q" + std::to_string(i) + ",q" + std::to_string(i - 1) + "&q" + std::to_string(i - 1);
    return formula + ",q" + std::to_string(ALevels) + "))";
  };
  const TCrafted cases[] = {
      {"39 names joining the one before, from a long text", "=LEN(nx_39)", "#VALUE!", "",
       joining("=REPT(\"x\",30000)")},
      {"39 names joining the one before, from one letter", "=LEN(nx_39)", "#VALUE!", "", joining("=\"x\"")},
      {"14 names joining the one before, from one letter", "=LEN(nx_14)", "16384", "", joining("=\"x\"")},
      {"LET joining its value 16 times", doublingLet(16), "#VALUE!", ""},
      {"LET joining its value 20 times", doublingLet(20), "#VALUE!", ""},
      {"a join of 32,767 characters", "=LEN(REPT(\"x\",32766)&\"y\")", "32767", ""},
      {"a join of 32,768 characters", "=LEN(REPT(\"x\",32767)&\"y\")", "#VALUE!", ""},
      {"a join of a number past the limit", "=LEN(REPT(\"x\",32766)&12)", "#VALUE!", ""},
      {"nothing joined to a text at the limit", "=LEN(\"\"&REPT(\"x\",32767))", "32767", ""},
      {"elements of an array past the limit", "=SUM(--ISERROR(REPT(\"x\",32766)&SEQUENCE(12)))", "3", ""},
      {"a thousand joins of long texts", "=REDUCE(0,SEQUENCE(1000),LAMBDA(a,x,a+LEN(REPT(\"x\",32000)&x)))",
       "32002893", ""},
      {"ten thousand joins of long texts", "=REDUCE(0,SEQUENCE(10000),LAMBDA(a,x,a+LEN(REPT(\"x\",32000)&x)))", "#NUM!",
       TextsMessage},
  };
  for (const TCrafted& c : cases) EXPECT_EQ(RunCrafted(c), "") << c.Name;
}

// Once the budget refuses a formula, nothing more of it is computed: no further argument, array
// or call of a lambda. Each case would build an array of 20 million cells after the refusal,
// which would be told as a second message; the formulas that once built 255 arrays of 16 million
// cells, or one per call for 1,000 calls, answer within seconds.
TEST(FormulaBudget, AfterARefusalNothingMoreIsBuilt) {
  if (SlowBuild) GTEST_SKIP() << "the plain build alone builds arrays of 16 million cells";
  std::string manySequences = "=SUM(ROWS(SEQUENCE(16000000))";
  for (int i = 1; i < 254; ++i) manySequences += ",ROWS(SEQUENCE(16000000))";
  manySequences += ",ROWS(SEQUENCE(20000000)))";
  std::string fiveSequences = "SUM(ROWS(SEQUENCE(16000000))";
  for (int i = 1; i < 5; ++i) fiveSequences += ",ROWS(SEQUENCE(16000000))";
  fiveSequences += ")";
  const TCrafted cases[] = {
      {"255 arguments, the last past the cells a formula builds", manySequences, "#NUM!", WorkMessage, nullptr, 1200},
      {"the value IFERROR gives for a refusal", "=IFERROR(" + fiveSequences + ",ROWS(SEQUENCE(20000000)))", "#NUM!",
       WorkMessage, nullptr, 1200},
      {"MAP over 100 calls", "=SUM(MAP(SEQUENCE(100),LAMBDA(x,ROWS(SEQUENCE(IF(x<100,16000000,20000000))))))",
       "#NUM!", WorkMessage, nullptr, 1200},
      {"MAP over 1,000 calls", "=SUM(MAP(SEQUENCE(1000),LAMBDA(x,ROWS(SEQUENCE(IF(x<1000,16000000,20000000))))))",
       "#NUM!", WorkMessage, nullptr, 1200},
      {"a refusal inside a function", "=IFERROR(SUM(MAP(SEQUENCE(20000),LAMBDA(x,COUNTIFS(B:B,\">\"&x)))),ROWS(SEQUENCE(20000000)))",
       "#NUM!", WorkMessage,
       [](TEvalBook& ABook) {
         for (int r = 1; r <= 20000; ++r) ABook.Put("B" + std::to_string(r), std::to_string(r));
       }},
      {"REDUCE over 1,000 calls",
       "=REDUCE(0,SEQUENCE(1000),LAMBDA(a,x,IFERROR(ROWS(SEQUENCE(16000000)),ROWS(SEQUENCE(20000000)))))", "#NUM!",
       WorkMessage, nullptr, 1200},
  };
  for (const TCrafted& c : cases) EXPECT_EQ(RunCrafted(c), "") << c.Name;
}

// The results the blocks of a workbook keep hold at most 256 MB together (more in a workbook that
// stores more cells), texts included. 20 spills each sharing one text of 32,000 characters 3,900
// times (250 MB as the bound counts them): the first computed is kept, each other shows "#NUM!"
// and is told by name. 20 spills that build such texts (250 MB each, each within a formula's own
// allowance) once held 5 GB: now, once the first is kept, each other stops after 64 MB of text,
// told by name. Thousands of ordinary spills are all kept.
TEST(FormulaBudget, BlockResultsShareOneBoundAcrossTheWorkbook) {
  const std::string text32k(32000, 'x');
  struct TCase {
    const char* Name;
    std::string Formula;
    std::size_t Shown;    // characters of the kept block's first value
    std::string Told;     // the start of each refused formula's message, after "formula at X1: "
    std::string TellsAll;  // in every message
  };
  const TCase cases[] = {
      {"20 spills sharing one text", "=IF(SEQUENCE(3900),$ZZ$1)", 32000, "its result over {c}1:{c}3900 (3,900 values, ",
       "bytes) is not kept, as the workbook's block results would hold more than 268,435,456 bytes; the formula shows "
       "#NUM!"},
      {"20 spills of 250 MB of texts built", "=REPT(\"x\",32000)&SEQUENCE(3900)", 32001,
       "the texts it builds hold more than 67,108,864 bytes", ", the most a formula that may give a block builds beside "
       "the workbook's other block results (which hold at most 268,435,456 bytes together); it answers #NUM!"},
  };
  for (const TCase& c : cases) {
    const std::string failure = BoundedRun::RunBounded<int>(
        c.Name, [] { return 0; },
        [&](const int&) -> std::string {
          TEvalBook book;
          book.Put("ZZ1", text32k);
          for (int32_t col = 1; col <= 20; ++col) book.Put(QdvTest::A1(col, 1), c.Formula);
          book.Eval.RecalculateAll();
          int kept = 0;
          std::vector<std::string> refused;
          for (int32_t col = 1; col <= 20; ++col) {
            const std::string shown = book.Get(QdvTest::A1(col, 1));
            if (shown == "#NUM!") refused.push_back(QdvTest::A1(col, 1));
            else if (shown.size() == c.Shown && book.Get(QdvTest::A1(col, 3900)).size() >= c.Shown) ++kept;
            else return QdvTest::A1(col, 1) + " shows " + shown.substr(0, 20);
          }
          if (kept != 1) return std::to_string(kept) + " spills kept, not one";
          const std::vector<std::string>& said = book.Eval.Messages();
          if (said.size() != refused.size()) return std::to_string(said.size()) + " messages" + Said(said, "");
          for (const std::string& cell : refused) {
            std::string told = c.Told;
            for (std::size_t at = told.find("{c}"); at != std::string::npos; at = told.find("{c}"))
              told.replace(at, 3, cell.substr(0, cell.size() - 1));
            if (const std::string fault = Said(said, "Sheet \"Sheet1\", formula at " + cell + ": " + told); !fault.empty())
              return fault;
          }
          return Said(said, c.TellsAll);
        },
        rlim_t(800) << 20);
    EXPECT_EQ(failure, "") << c.Name;
  }

  // Legacy blocks count alike (one of two blocks of 141 MB kept beside the spills); 2,000 ordinary
  // spills of texts and 2,000 of numbers are all kept.
  TEvalBook book;
  for (int32_t r = 1; r <= 2000; ++r) {
    book.Put("A" + std::to_string(r), "=\"a\"&SEQUENCE(1,100," + std::to_string(r) + ")");
    book.Put("DA" + std::to_string(r), "=SEQUENCE(1,50," + std::to_string(r) + ")");
  }
  book.Put("GA1", text32k);
  book.Put("GB1", std::string(32000, 'y'));
  PutBlock(*book.Sheet(), "FA1", "=IF(SEQUENCE(2200),$GA$1)", 2200, 1);
  PutBlock(*book.Sheet(), "FB1", "=IF(SEQUENCE(2200),$GB$1)", 2200, 1);
  book.Eval.RecalculateAll();
  EXPECT_EQ(book.Get("CV2000"), "a2099");
  EXPECT_EQ(book.Get("EX2000"), "2049");
  const bool firstKept = book.Get("FA2200").size() == 32000;
  EXPECT_EQ(book.Get(firstKept ? "FB2200" : "FA2200").substr(0, 10), "#NUM!");
  EXPECT_EQ(book.Get(firstKept ? "FA2200" : "FB2200").size(), 32000u);
  const std::string refused = firstKept ? "FB1" : "FA1";
  ASSERT_EQ(book.Eval.Messages().size(), 1u);
  EXPECT_EQ(Said(book.Eval.Messages(), "Sheet \"Sheet1\", array formula at " + refused + ": its result over " +
                                           refused + ":" + refused.substr(0, 2) + "2200 (2,200 values, "),
            "");
}

// Where memory runs out while a formula computes (an array of 16 million cells, within the cells a
// formula may build, under the child's 300 MB), the formula answers "#NUM!", says so, and the
// workbook computes on.
TEST(FormulaBudget, RunningOutOfMemoryEndsTheFormulaNotTheRecalculation) {
  if (BoundedRun::Sanitized) GTEST_SKIP() << "no memory limit under a sanitizer";
  const std::string failure = BoundedRun::RunBounded<int>(
      "an array larger than the memory left", [] { return 0; },
      [](const int&) -> std::string {
        TEvalBook book;
        book.Put("A1", "=ROWS(SEQUENCE(16000000))");
        book.Put("A2", "=1+1");
        book.Eval.RecalculateAll();
        if (book.Get("A1") != "#NUM!") return "A1 shows " + book.Get("A1");
        if (book.Get("A2") != "2") return "A2 shows " + book.Get("A2");
        return Said(book.Eval.Messages(),
                    "Sheet \"Sheet1\", formula at A1: it ran out of memory while it computed; it answers #NUM!");
      },
      rlim_t(300) << 20);
  EXPECT_EQ(failure, "");
}

// Each REGEXTEST element over a pattern that backtracks without end ran to the library's own step
// limit (0.15 s each): now a few milliseconds each, its steps charged to the formula, so that
// 10,000 such elements stop at the budget. Arrays built and thrown away count their cells: 255
// arrays of 16 million cells, or a lambda building one per call, stop at the budget too.
TEST(FormulaBudget, RegexStepsAndArraysThrownAwayCount) {
  std::string manySequences = "=SUM(ROWS(SEQUENCE(16000000))";
  for (int i = 1; i < 255; ++i) manySequences += ",ROWS(SEQUENCE(16000000))";
  manySequences += ")";
  const std::string backtracking = "REGEXTEST(REPT(\"a\",40)&\"!\"&SEQUENCE(";
  const TCrafted cases[] = {
      {"100 elements at the step limit", "=SUM(IFERROR(--" + backtracking + "100),\"^(a|aa)+$\"),1))", "100", ""},
      {"10,000 elements at the step limit", "=SUM(IFERROR(--" + backtracking + "10000),\"^(a|aa)+$\"),1))", "#NUM!",
       WorkMessage},
      {"REGEXREPLACE over 10,000 elements at the step limit",
       "=ROWS(REGEXREPLACE(REPT(\"a\",40)&\"!\"&SEQUENCE(10000),\"(a|a?)+$\",\"x\"))", "#NUM!", WorkMessage},
      {"255 arrays of 16 million cells", manySequences, "#NUM!", WorkMessage, nullptr, 1200},
      {"a lambda building 16 million cells per call", "=SUM(MAP(SEQUENCE(100),LAMBDA(x,ROWS(SEQUENCE(16000000)))))",
       "#NUM!", WorkMessage, nullptr, 1200},
      {"ten arrays of 4 million cells", "=SUM(ROWS(SEQUENCE(4000000)),ROWS(SEQUENCE(4000000,1,1,0)),8*ROWS(SEQUENCE(1)))",
       "8000008", ""},
  };
  for (const TCrafted& c : cases) {
    if (SlowBuild && c.MemoryMB > 500) continue;  // the plain build alone builds arrays of 16 million cells
    EXPECT_EQ(RunCrafted(c), "") << c.Name;
  }
}

// Defined names each adding the previous one to itself (59 levels): every use computed the name
// again (2^59 times). A name whose value cannot depend on the cell using it is now computed once,
// inside a LET that binds none of the names it reads too; one that reads its user's row is
// computed each time, charged to the budget, and stops there. Names read the cells as they are
// now, and the names a LET around them binds.
TEST(FormulaBudget, NamesThatDoubleAreComputedOnce) {
  auto doubling = [](const char* APrefix, const char* AFirst, int ALevels) {
    return [=](TEvalBook& ABook) {
      const std::string p = APrefix;
      ABook.Book.SetNamedFormula(QdvTest::U16(p + "0"), QdvTest::U16(AFirst));
      for (int i = 1; i <= ALevels; ++i)
        ABook.Book.SetNamedFormula(
            QdvTest::U16(p + std::to_string(i)),
            QdvTest::U16("=" + p + std::to_string(i - 1) + "+" + p + std::to_string(i - 1)));
    };
  };
  const TCrafted cases[] = {
      {"59 doubling names", "=mx_59", "5.76460752303423E+17", "", doubling("mx_", "=1", 59)},
      {"59 doubling names inside LET", "=LET(y,2,mx_59/y)", "2.88230376151712E+17", "", doubling("mx_", "=1", 59)},
      {"59 doubling names over a cell", "=mx_59", "1.15292150460685E+18", "",
       [&](TEvalBook& ABook) {
         doubling("mx_", "=Sheet1!$B$1", 59)(ABook);
         ABook.Put("B1", "=1+1");
       }},
      {"40 doubling names over the row", "=rw_40", "#NUM!", WorkMessage, doubling("rw_", "=ROW()", 40)},
  };
  for (const TCrafted& c : cases) EXPECT_EQ(RunCrafted(c), "") << c.Name;

  // Context and changes: a name of the row answers each row; one over a cell follows its edits.
  TEvalBook book;
  book.Book.SetNamedFormula(u"here", u"=ROW()*10");
  book.Book.SetNamedFormula(u"twice", u"=Sheet1!$A$1*2");
  book.Book.SetNamedFormula(u"again", u"=twice+twice");
  book.Put("A1", "=3");
  book.Put("B2", "=here");
  book.Put("B5", "=here");
  book.Put("C1", "=again");
  book.Put("C2", "=LET(twice,1,again)");
  book.Eval.RecalculateAll();
  EXPECT_EQ(book.Get("B2"), "20");
  EXPECT_EQ(book.Get("B5"), "50");
  EXPECT_EQ(book.Get("C1"), "12");
  EXPECT_EQ(book.Get("C2"), "2");  // the name reads the name LET binds, as before
  book.Put("A1", "=4");
  book.Eval.RecalculateAll();
  EXPECT_EQ(book.Get("C1"), "16");
}

// The ranking idiom: COUNTIF of a column with "<" and each of its own values. At 10,000 rows it
// stopped at the budget; now it answers through one sorted copy of the column, as the scan would
// (numbers, texts and logicals each among their own kind, empty cells never).
TEST(FormulaBudget, RankingByCountIfAnswers) {
  constexpr int Rows = 10000;
  std::vector<double> numbers;
  std::mt19937 rng(5);
  for (int r = 1; r <= Rows; ++r) numbers.push_back(static_cast<double>(rng() % 5000));
  int64_t expected = 0;
  std::vector<double> sorted = numbers;
  std::sort(sorted.begin(), sorted.end());
  for (double x : numbers) expected += std::lower_bound(sorted.begin(), sorted.end(), x) - sorted.begin();
  auto fill = [&](TEvalBook& ABook) {
    ABook.Book.AddSheet(u"S");
    for (int r = 1; r <= Rows; ++r)
      ABook.Sheet(1)->SetCell(TCellAddress::Create(1, r), QdvTest::NumberCell(numbers[static_cast<std::size_t>(r - 1)]));
  };
  const TCrafted cases[] = {
      {"SUMPRODUCT of COUNTIF", "=SUMPRODUCT(COUNTIF(S!A1:A10000,\"<\"&S!A1:A10000))", std::to_string(expected), "",
       fill},
      {"COUNTIF in MAP", "=SUM(MAP(S!A1:A10000,LAMBDA(x,COUNTIF(S!A1:A10000,\"<\"&x))))", std::to_string(expected), "",
       fill},
      {"COUNTIF with >= over a whole column", "=SUMPRODUCT(COUNTIF(S!A:A,\">=\"&S!A1:A10000))",
       std::to_string(int64_t{Rows} * Rows - expected), "", fill},
  };
  for (const TCrafted& c : cases) EXPECT_EQ(RunCrafted(c), "") << c.Name;
}

// The array functions build up to 4,194,304 cells, more rows than a sheet holds too (a formula
// may count or sum them); past that "#NUM!", and the evaluator tells it. FILTER keeps its rule
// that the conditions have the array's rows, whatever its size.
TEST(FormulaBudget, ArrayFunctionsComputeUpToTheirRoom) {
  const std::string past =
      ": an array of 5,000,000 cells is more than an array function builds (4,194,304); the function that makes it "
      "answers #NUM!";
  const TCrafted cases[] = {
      {"UNIQUE of 1,048,577 rows", "=ROWS(UNIQUE(SEQUENCE(1048577)))", "1048577", ""},
      {"SORT of 1,048,577 rows", "=INDEX(SORT(SEQUENCE(1048577),,-1),1)", "1048577", ""},
      {"VSTACK of 4,000,000 rows", "=ROWS(VSTACK(SEQUENCE(2000000),SEQUENCE(2000000)))", "4000000", ""},
      {"FILTER of 1,048,577 rows", "=ROWS(FILTER(SEQUENCE(1048577),SEQUENCE(1048577)>1))", "1048576", ""},
      {"FILTER with one condition for many rows", "=FILTER(SEQUENCE(1048577),TRUE)", "#VALUE!", ""},
      {"VSTACK of 5,000,000 rows", "=ROWS(VSTACK(SEQUENCE(3000000),SEQUENCE(2000000)))", "#NUM!", past},
      {"TOCOL past the room", "=ROWS(TOCOL(SEQUENCE(2500,2000)))", "#NUM!", past},
  };
  for (const TCrafted& c : cases) EXPECT_EQ(RunCrafted(c), "") << c.Name;
}

}  // namespace FormulaBudgetTestFile
