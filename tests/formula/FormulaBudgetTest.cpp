// What one formula may cost (TFormulaBudget): formulas over a few million cells of data answer, as
// mainstream programs do, however many lambda calls or copies they make along the way; work that
// reads the same cells again and again stops with "#NUM!" and one message; an array past the
// cells a formula builds is "#NUM!" with one message. The sheets of millions of cells are legacy
// blocks of one value (built in a moment, read as runs where a function can).

#include <gtest/gtest.h>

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
  if (!SlowBuild) book.Put("C3", "=SUM(MAP(SEQUENCE(20000),LAMBDA(x,IFERROR(COUNTIF(A:A,\">\"&x),0))))");
  book.Put("C4", "=SUM(MAP(SEQUENCE(200),LAMBDA(x,COUNTIF(A:A,\">\"&x))))");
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
        book.Put("A1", "=SUM(MAP(SEQUENCE(100000),LAMBDA(x,COUNTIF(S!A:A,\">\"&x))))");
        book.Eval.RecalculateAll();
        if (book.Get("A1") != "#NUM!") return "A1 shows " + book.Get("A1");
        return Said(book.Eval.Messages(), "Sheet \"Sheet1\", formula at A1: it reads more cells than a formula may");
      });
  EXPECT_EQ(failure, "");
}

}  // namespace FormulaBudgetTestFile
