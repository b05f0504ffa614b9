// Defined names read from the cells that use them: relative references counted from the user's
// cell, names whose formulas compute other formulas on demand, chains of names over a cell kept
// from one reader to the next, and chains nested too deep.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EvaluatorTestSupport.hpp"

using namespace Quadrivon;
using QdvTest::TEvalBook;
using QdvTest::U16;

namespace DefinedNameUsesTestFile {

// Writes the cell and recalculates what the change reaches, as a control does after an edit
// (formulas that read beyond their precedents, names among them, are computed again).
void Change(TEvalBook& ABook, const std::string& ARef, const std::string& AInput) {
  ABook.Put(ARef, AInput);
  TChangedCells change;
  change.Add(0, TCellAddress::FromA1(U16(ARef)));
  ABook.Eval.RecalculateChanged(change);
}

std::string AllMessages(const TFormulaEvaluator& AEval) {
  std::string all;
  for (const std::string& m : AEval.Messages()) all += m + "\n";
  return all;
}

// Sheet N: G_r = r and H_r = 10r for rows 1 to 10, E3 "east", D5 55, A2 "west", XFD3 "edge";
// the names kept relative to A1, as files store them.
void RelativeNamesBook(TEvalBook& ABook) {
  ABook.Book.GetSheet(0)->SetName(u"N");
  for (int r = 1; r <= 10; ++r) {
    ABook.Put("G" + std::to_string(r), std::to_string(r));
    ABook.Put("H" + std::to_string(r), std::to_string(10 * r));
  }
  ABook.Put("E3", "east");
  ABook.Put("D5", "55");
  ABook.Put("A2", "west");
  ABook.Put("XFD3", "edge");
  ABook.Book.SetNamedFormula(u"nextright", u"=N!B1");
  ABook.Book.SetNamedFormula(u"below", u"=N!A2");
  ABook.Book.SetNamedFormula(u"rowsum", u"=SUM(N!$G1:$H1)");
  ABook.Book.SetNamedFormula(u"toleft", u"=N!XFD1");
  ABook.Book.SetNamedFormula(u"fixed", u"=N!$E$3");
  ABook.Book.SetNamedFormula(u"twicebelow", u"=below*2");
}

TEST(DefinedNameUses, RelativeReferencesCountFromTheUsingCell) {
  TEvalBook book;
  RelativeNamesBook(book);
  const struct {
    const char* Cell;
    const char* Formula;
    const char* Shows;
  } cases[] = {
      {"D3", "=nextright", "east"},       // E3
      {"D4", "=below", "55"},             // D5
      {"D6", "=rowsum", "66"},            // G6 + H6
      {"D7", "=rowsum", "77"},            // the same name, another row
      {"B2", "=toleft", "west"},          // A2
      {"A3", "=toleft", "edge"},          // wraps to XFD3
      {"C4", "=twicebelow", "0"},         // a name on a relative name: C5 is empty
      {"F1", "=fixed&\"/\"&nextright", "east/1"},  // absolute as written; G1
      {"J2", "=LET(x,rowsum,x+1)", "23"},
  };
  for (const auto& c : cases) book.Put(c.Cell, c.Formula);
  book.Eval.RecalculateAll();
  for (const auto& c : cases) EXPECT_EQ(book.Get(c.Cell), c.Shows) << c.Cell << " " << c.Formula;
  // Edits reach the readers through the name, each at its own row.
  Change(book, "G7", "100");
  Change(book, "E3", "changed");
  Change(book, "C5", "4");
  EXPECT_EQ(book.Get("D7"), "170");
  EXPECT_EQ(book.Get("D6"), "66");
  EXPECT_EQ(book.Get("D3"), "changed");
  EXPECT_EQ(book.Get("C4"), "8");
  // Outside any cell a name reads as from A1.
  EXPECT_EQ(book.Eval1("=rowsum"), "11");
}

// nxt reads the cell below its user through INDIRECT: the cell below is computed on demand while
// the name is evaluated, and reads the name itself without being on a cycle.
TEST(DefinedNameUses, FormulasComputedInsideANameStartWithoutItsMarks) {
  {
    TEvalBook book;
    book.Book.SetNamedFormula(u"nxt", u"=INDIRECT(\"A\"&(ROW()+1))");
    book.Put("A1", "=nxt+1");
    book.Put("A2", "=nxt+1");
    book.Put("A3", "1");
    book.Eval.RecalculateAll();
    EXPECT_EQ(book.Get("A1"), "3");
    EXPECT_EQ(book.Get("A2"), "2");
  }
  constexpr int Rows = 3000;
  for (const bool topDown : {true, false}) {
    SCOPED_TRACE(topDown ? "built top-down" : "built bottom-up");
    TEvalBook book;
    book.Book.SetNamedFormula(u"nxt", u"=INDIRECT(\"A\"&(ROW()+1))");
    for (int i = 1; i <= Rows; ++i) {
      const int r = topDown ? i : Rows + 1 - i;
      book.Put("A" + std::to_string(r), "=nxt+1");
    }
    book.Put("A" + std::to_string(Rows + 1), "1");
    book.Eval.RecalculateAll();
    EXPECT_EQ(book.Get("A1"), std::to_string(Rows + 1));
    EXPECT_EQ(book.Get("A2999"), "3");
    EXPECT_EQ(AllMessages(book.Eval), "");
    Change(book, "A" + std::to_string(Rows + 1), "5");  // the chain's end
    EXPECT_EQ(book.Get("A1"), std::to_string(Rows + 5));
    Change(book, "A1500", "=nxt+100");  // its middle
    EXPECT_EQ(book.Get("A1500"), std::to_string(5 + (Rows - 1500) + 100));
    EXPECT_EQ(book.Get("A1"), std::to_string(Rows + 5 + 99));
    EXPECT_EQ(book.Get("A1501"), std::to_string(5 + Rows - 1500));
    EXPECT_EQ(AllMessages(book.Eval), "");
  }
  // A true cycle through a name stays one.
  TEvalBook book;
  book.Book.SetNamedFormula(u"me", u"=Sheet1!$B$1+1");
  book.Book.SetNamedFormula(u"selfish", u"=selfish+1");
  book.Put("B1", "=me");
  book.Put("C1", "=selfish");
  book.Put("D1", "=INDIRECT(\"B1\")");
  book.Eval.RecalculateAll();
  EXPECT_EQ(book.Get("B1"), "#CIRC!");
  EXPECT_EQ(book.Get("C1"), "#CIRC!");
}

// nm_1 stands on Sheet1!$Z$1 (a formula over Y1), nm_i on nm_(i-1): every reader gives the
// chain's value of now, after edits of the bottom cell, of the cell under it and of the readers'
// own cells.
TEST(DefinedNameUses, NameChainsOverACellFollowTheirCells) {
  TEvalBook book;
  book.Book.SetNamedFormula(u"nm_1", u"=Sheet1!$Z$1");
  for (int i = 2; i <= 200; ++i)
    book.Book.SetNamedFormula(U16("nm_" + std::to_string(i)), U16("=nm_" + std::to_string(i - 1)));
  book.Put("Y1", "3");
  book.Put("Z1", "=Y1*2");
  for (int r = 1; r <= 40; ++r) {
    book.Put("A" + std::to_string(r), std::to_string(r));
    book.Put("B" + std::to_string(r), "=A" + std::to_string(r) + "+nm_200");
  }
  book.Put("C1", "=B40+nm_150");  // a reader of a reader
  book.Eval.RecalculateAll();
  EXPECT_EQ(book.Get("B1"), "7");
  EXPECT_EQ(book.Get("B40"), "46");
  EXPECT_EQ(book.Get("C1"), "52");
  const struct {
    const char* Cell;
    const char* Input;
    const char* B1;
    const char* B40;
    const char* C1;
  } edits[] = {
      {"Y1", "10", "21", "60", "80"},        // under the bottom cell
      {"Z1", "-1", "0", "39", "38"},         // the bottom cell
      {"A40", "1000", "0", "999", "998"},    // a reader's own cell
      {"Z1", "=Y1+A1", "12", "1011", "1022"},  // the bottom now reads a reader's cell too
      {"A1", "5", "20", "1015", "1030"},
  };
  for (const auto& e : edits) {
    Change(book, e.Cell, e.Input);
    EXPECT_EQ(book.Get("B1"), e.B1) << e.Cell << " " << e.Input;
    EXPECT_EQ(book.Get("B40"), e.B40) << e.Cell << " " << e.Input;
    EXPECT_EQ(book.Get("C1"), e.C1) << e.Cell << " " << e.Input;
  }
  book.Eval.RecalculateAll();
  EXPECT_EQ(book.Get("B40"), "1015");
  EXPECT_EQ(AllMessages(book.Eval), "");
}

// A chain deeper than names nest answers #NUM! with its message where it is read too deep, and its
// value where the same names are read less deep.
TEST(DefinedNameUses, NamesNestedTooDeepAnswerNumWithAMessage) {
  TEvalBook book;
  book.Book.SetNamedFormula(u"d_1", u"=Sheet1!$A$1+1");
  for (int i = 2; i <= 1200; ++i)
    book.Book.SetNamedFormula(U16("d_" + std::to_string(i)), U16("=d_" + std::to_string(i - 1) + "+1"));
  book.Put("A1", "0");
  book.Put("B1", "=d_1200");
  book.Put("B2", "=d_300");
  book.Put("B3", "=IFERROR(d_1200,-1)");
  book.Eval.RecalculateAll();
  EXPECT_EQ(book.Get("B1"), "#NUM!");
  EXPECT_EQ(book.Get("B2"), "300");
  EXPECT_EQ(book.Get("B3"), "-1");
  const std::string messages = AllMessages(book.Eval);
  EXPECT_NE(messages.find("Sheet \"Sheet1\", formula at B1: it reads a defined name nested more than 500 names deep"),
            std::string::npos)
      << messages;
  EXPECT_EQ(messages.find("formula at B2"), std::string::npos) << messages;
}

}  // namespace DefinedNameUsesTestFile
