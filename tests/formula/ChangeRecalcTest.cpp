// The recalculation that starts from the cells an undo step wrote: after every step, its undo and
// its redo, two workbooks taking the same steps show the same values, one recalculated from the
// step's cells and the other in full.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EvaluatorTestSupport.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.SheetTable.hpp"
#include "Quadrivon.UndoCommands.Sheets.hpp"
#include "Quadrivon.UndoCommands.hpp"

namespace ChangeRecalcTestFile {

using namespace Quadrivon;
using QdvTest::TEvalBook;

// Undo and redo steps carry no data of their own. Inserting and deleting rows go through the same
// command in TBook::Apply and differ in one flag, so a new kind needs a branch in that switch.
enum TStepKind { skEdit, skEditMany, skGroup, skUndo, skRedo, skInsertRows, skDeleteRows, skDefineName };

// One step through the history. Edit: Ref and Input on Sheet. EditMany and Group: "A1=1|B2==A1"
// in Input, as one multi-cell command or as a group of single edits. Rows: Ref is the first row,
// Input the count. DefineName: Ref is the name, Input its formula.
struct TStep {
  TStepKind Kind;
  std::string Ref = {};
  std::string Input = {};
  // Zero-based sheet index: 0 is Sheet1 and 1 is the Data sheet that TBook adds. In CrossSheet,
  // {skEdit, "A1", "7", 1} writes Data!A1, so Data!B1 becomes 7 + 10 = 17 and C1 on Sheet1 becomes
  // 34. A DefineName step ignores it.
  int32_t Sheet = 0;
};

// Name also becomes the suffix of the test's name, so it must be unique and made of letters and
// digits. The test body compares it with "TableHeaders" as well, so renaming that case would leave
// its table out.
struct TCase {
  const char* Name;
  std::vector<std::pair<std::string, std::string>> Cells;  // on Sheet1, "Data!A1" on the second sheet
  std::vector<std::pair<std::string, std::string>> Names;  // defined before the steps
  std::vector<TStep> Steps;
};

// Cuts the text at each bar and then each part at its first equals sign, so a formula keeps its
// own: "A3==A1*10" gives "A3" and "=A1*10". An input therefore cannot contain a bar, and a part
// without an equals sign comes back whole as both reference and input.
std::vector<std::pair<std::string, std::string>> SplitCells(const std::string& AText) {
  std::vector<std::pair<std::string, std::string>> cells;
  std::size_t start = 0;
  // The last part sets start to size + 1, which ends the loop. Because start may equal the size,
  // an empty text or a trailing bar yields a pair of empty strings.
  while (start <= AText.size()) {
    std::size_t bar = AText.find('|', start);
    if (bar == std::string::npos) bar = AText.size();
    const std::string part = AText.substr(start, bar - start);
    const std::size_t eq = part.find('=');
    cells.emplace_back(part.substr(0, eq), part.substr(eq + 1));
    start = bar + 1;
  }
  return cells;
}

// A workbook of two sheets whose history changes recalculate one way or the other.
class TBook {
 public:
  // The cells and names are written straight into the workbook, outside the history, so undo steps
  // cannot reach back past the starting state. The callback captures this, so a TBook must stay
  // where it was built and not be copied or moved.
  TBook(const TCase& ACase, bool AFromChanges) {
    Book.Book.AddSheet(u"Data");
    for (const auto& [ref, input] : ACase.Cells) {
      // Matches the prefix at position 0 alone; its five characters are then cut off to leave a
      // plain A1 reference.
      const bool data = ref.rfind("Data!", 0) == 0;
      Book.Put(data ? ref.substr(5) : ref, input, data ? 1 : 0);
    }
    for (const auto& [name, formula] : ACase.Names)
      Book.Book.SetNamedFormula(QdvTest::U16(name), QdvTest::U16(formula));
    // Builds the dependencies before the first step. Without them RecalculateChanged would
    // recalculate in full, and the two books would agree without testing anything.
    Book.Eval.RecalculateAll();
    TUndoManager& history = Book.Book.UndoManager();
    // Clearing the history raises its change event, so it comes before the callback is set.
    history.Clear();
    history.SetOnChanged([this, AFromChanges](TObject*) {
      if (!AFromChanges) {
        Book.Eval.RecalculateAll();
        return;
      }
      TChangedCells change;
      Book.Book.UndoManager().CollectLastChange(change);
      Book.Eval.RecalculateChanged(change);
    });
  }

  void Apply(const TStep& AStep) {
    TWorkbook* book = &Book.Book;
    TUndoManager& history = book->UndoManager();
    // Reads the cell's present content right before building the command, as the state an undo
    // goes back to. Within a group, a later edit of the same cell thus starts from what the
    // earlier one left.
    auto edit = [&](const std::string& ARef, const std::string& AInput) {
      const TCellAddress at = TCellAddress::FromA1(QdvTest::U16(ARef));
      history.ExecuteCommand(std::make_shared<TCellEditCommand>(
          book, AStep.Sheet, at, Book.Sheet(AStep.Sheet)->GetCell(at), TEvalBook::MakeCell(AInput)));
    };
    switch (AStep.Kind) {
      case skEdit: edit(AStep.Ref, AStep.Input); break;
      case skEditMany: {
        // Both lists are filled in the same order before the command runs, so the old contents are
        // those from before the whole paste.
        std::vector<TCellSnapshot> before, after;
        for (const auto& [ref, input] : SplitCells(AStep.Input)) {
          const TCellAddress at = TCellAddress::FromA1(QdvTest::U16(ref));
          before.push_back({at, Book.Sheet(AStep.Sheet)->GetCell(at)});
          after.push_back({at, TEvalBook::MakeCell(input)});
        }
        history.ExecuteCommand(std::make_shared<TMultiCellEditCommand>(book, AStep.Sheet, before, after, u"Paste"));
        break;
      }
      case skGroup:
        history.BeginGroup(u"Fill");
        for (const auto& [ref, input] : SplitCells(AStep.Input)) edit(ref, input);
        history.EndGroup();
        break;
      case skUndo: history.Undo(); break;
      case skRedo: history.Redo(); break;
      case skInsertRows:
      case skDeleteRows:
        // Ref is a row number here, not an A1 reference; std::stoi throws if either text does not
        // start with a number.
        history.ExecuteCommand(std::make_shared<TRowColShiftCommand>(
            book, AStep.Sheet, true, AStep.Kind == skDeleteRows, std::stoi(AStep.Ref), std::stoi(AStep.Input)));
        break;
      case skDefineName:
        history.ExecuteCommand(std::make_shared<TDefinedNameCommand>(
            book, QdvTest::U16(AStep.Ref),
            TDefinedNameState{QdvTest::U16(AStep.Ref), QdvTest::U16(AStep.Input), false}));
        break;
    }
  }

  // Every cell of A1:H12 on both sheets as shown.
  std::string Shown() {
    // The separators keep neighbouring values apart: "1" beside "23" must differ from "12" beside
    // "3". A difference outside A1:H12 goes unnoticed, so new cases have to keep their cells and
    // spills inside it.
    std::string text;
    for (int32_t s = 0; s < 2; ++s)
      for (int32_t r = 1; r <= 12; ++r) {
        for (int32_t c = 1; c <= 8; ++c) text += Book.Get(QdvTest::A1(c, r), s) + "|";
        text += "\n";
      }
    return text;
  }

  TEvalBook Book;
};

// In ManyCellsAndGroups the first step sets A1 to 2, A2 to 3 and A3 to =A1*10, which is 20; B1
// then shows 25, C1 shows 320 and Data!B2 follows B1 with 25.
const TCase Cases[] = {
    {"ChainEditUndoRedo",
     {{"A1", "1"}, {"B1", "=A1*2"}, {"C1", "=B1+A1"}, {"D1", "=SUM(A1:C1)"}},
     {},
     {{skEdit, "A1", "5"},
      {skUndo},
      {skRedo},
      {skEdit, "B1", "=A1*3"},
      {skEdit, "A1", ""},
      {skUndo},
      {skUndo},
      {skRedo}}},
    {"CrossSheet",
     {{"Data!A1", "3"}, {"Data!B1", "=A1+Sheet1!A1"}, {"A1", "10"}, {"B1", "=Data!A1+1"}, {"C1", "=Data!B1*2"}},
     {},
     {{skEdit, "A1", "7", 1}, {skEdit, "A1", "20"}, {skUndo}, {skEdit, "B1", "=Data!A1*10"}, {skUndo}, {skRedo}}},
    {"DefinedNames",
     {{"A1", "2"}, {"A2", "5"}, {"B1", "=Rate*10"}, {"C1", "=SUM(Span)"}},
     {{"Rate", "=Sheet1!$A$1"}, {"Span", "=Sheet1!$A$1:$A$3"}},
     {{skEdit, "A1", "4"},
      {skEdit, "A3", "1"},
      {skDefineName, "Rate", "=Sheet1!$A$2"},
      {skEdit, "A2", "6"},
      {skUndo},
      {skUndo},
      {skEdit, "A1", "9"},
      {skRedo}}},
    {"IndirectAndOffset",
     {{"A1", "1"},
      {"A2", "2"},
      {"A3", "3"},
      {"C1", "1"},
      {"B1", "=INDIRECT(\"A\"&C1)"},
      {"D1", "=SUM(OFFSET(A1,0,0,C1,1))"},
      {"E1", "=B1+D1"},
      {"F1", "=INDIRECT(\"Data!A1\")"},
      {"G1", "=SUM(A1:INDEX(A1:A9,C1+1))"}},
     {},
     {{skEdit, "A1", "10"},
      {skEdit, "C1", "2"},
      {skEdit, "A2", "7"},
      {skEdit, "A1", "4", 1},
      {skUndo},
      {skUndo},
      {skRedo},
      {skEdit, "A3", "30"}}},
    {"Spills",
     {{"C1", "3"}, {"A1", "=SEQUENCE(C1)"}, {"D1", "=SUM(A1#)"}, {"E1", "=A2"}, {"F1", "=COUNT(A1:A9)"}},
     {},
     {{skEdit, "C1", "4"},
      {skEdit, "A3", "x"},
      {skUndo},
      {skEdit, "A1", "5"},
      {skUndo},
      {skRedo},
      {skUndo},
      {skEdit, "A6", "=A1+1"},
      {skEdit, "C1", "6"}}},
    {"StructuralSteps",
     {{"A1", "1"}, {"A2", "2"}, {"A3", "3"}, {"B1", "=SUM(A1:A3)"}, {"C3", "=A3*2"}, {"Data!A1", "=Sheet1!A2"}},
     {},
     {{skInsertRows, "2", "2"},
      {skEdit, "A2", "40"},
      {skUndo},
      {skUndo},
      {skEdit, "A2", "8"},
      {skRedo},
      {skDeleteRows, "1", "1"},
      {skEdit, "A1", "100"},
      {skUndo},
      {skUndo}}},
    {"Cycles",
     {{"A1", "=B1"}, {"B1", "1"}, {"C1", "=A1+1"}},
     {},
     {{skEdit, "B1", "=A1"}, {skEdit, "D1", "5"}, {skUndo}, {skUndo}, {skRedo}, {skEdit, "B1", "2"}}},
    {"ManyCellsAndGroups",
     {{"A1", "1"}, {"B1", "=SUM(A1:A4)"}, {"C1", "=A2&A3"}, {"Data!B2", "=Sheet1!B1"}},
     {},
     {{skEditMany, "", "A1=2|A2=3|A3==A1*10"},
      {skUndo},
      {skRedo},
      {skGroup, "", "A4=5|A2==A4+1|D1==C1"},
      {skUndo},
      {skRedo},
      {skEditMany, "", "B2=9|B3==B2", 1}}},
    {"TableHeaders",
     {{"A1", "Amount"}, {"A2", "10"}, {"A3", "20"}, {"C1", "=SUM(Sales[Amount])"}, {"C2", "=A2*2"}},
     {},
     {{skEdit, "A2", "15"}, {skEdit, "A1", "Other"}, {skUndo}, {skEdit, "A3", "1"}, {skUndo}, {skRedo}}},
};

class ChangeRecalc : public ::testing::TestWithParam<TCase> {};

TEST_P(ChangeRecalc, EachStepShowsWhatAFullRecalculationShows) {
  const TCase& c = GetParam();
  TBook changed(c, true), full(c, false);
  for (TBook* book : {&changed, &full})
    if (std::string(c.Name) == "TableHeaders") {
      // A TCase cannot describe a table, so it is added here over A1:A3, column before row in
      // Create. The constructor calculated before the table existed, hence the second full
      // recalculation, after which C1 shows 10 + 20 = 30.
      book->Book.Sheet()->Tables().Add(std::make_unique<TSheetTable>(u"Sales", TCellRange::Create(1, 1, 1, 3)));
      book->Book.Sheet()->RefreshTableColumnNames();
      book->Book.Eval.RecalculateAll();
    }
  // Both books must start alike, or a later difference could not be blamed on a step.
  ASSERT_EQ(changed.Shown(), full.Shown());
  for (std::size_t i = 0; i < c.Steps.size(); ++i) {
    changed.Apply(c.Steps[i]);
    full.Apply(c.Steps[i]);
    // Stops at the first difference, since later steps build on this one. The index reported
    // counts from 0.
    ASSERT_EQ(changed.Shown(), full.Shown()) << "after step " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Steps, ChangeRecalc, ::testing::ValuesIn(Cases),
                         [](const ::testing::TestParamInfo<TCase>& AInfo) { return std::string(AInfo.param.Name); });

// A formula the step's cells do not reach keeps its result: the step did not recalculate in full.
// Volatile functions are computed at every step, as a full recalculation computes them.
TEST(ChangeRecalcPaths, AStepComputesWhatItReachesAndTheVolatileFormulas) {
  TEvalBook book;
  book.Put("A1", "1");
  book.Put("B1", "=A1*2");
  book.Put("C1", "5");
  book.Put("D1", "=C1+1");
  book.Put("E1", "=RAND()");
  book.Eval.RecalculateAll();
  book.Put("A1", "100");  // written behind the evaluator's back: only a full recalculation sees it
  const std::string random = book.Get("E1");
  TUndoManager& history = book.Book.UndoManager();
  history.SetOnChanged([&](TObject*) {
    TChangedCells change;
    history.CollectLastChange(change);
    book.Eval.RecalculateChanged(change);
  });
  // Column 3, row 1 is C1. Going from 5 to 7 it reaches D1, which becomes 8, but not B1.
  history.ExecuteCommand(std::make_shared<TCellEditCommand>(&book.Book, 0, TCellAddress::Create(3, 1),
                                                            book.Sheet()->GetCell(TCellAddress::Create(3, 1)),
                                                            TEvalBook::MakeCell("7")));
  EXPECT_EQ(book.Get("D1"), "8");
  // A1 already holds 100, so a full recalculation would have shown 200 here.
  EXPECT_EQ(book.Get("B1"), "2");
  EXPECT_NE(book.Get("E1"), random);
  // A step that is not known cell by cell recalculates everything.
  history.Clear();
  EXPECT_EQ(book.Get("B1"), "200");
}

// Until a full recalculation has built the dependencies, a step recalculates in full.
TEST(ChangeRecalcPaths, AResetEvaluatorRecalculatesInFull) {
  TEvalBook book;
  book.Put("A1", "3");
  book.Put("B1", "=A1+1");
  book.Eval.RecalculateAll();
  book.Eval.Reset();
  EXPECT_FALSE(book.Eval.DependenciesBuilt());
  book.Put("A1", "4");
  TChangedCells change;
  // Names A1 as changed, although the value was put there without any command.
  change.Add(0, TCellAddress::Create(1, 1));
  book.Eval.RecalculateChanged(change);
  // The value of B1 would be 4 + 1 = 5 either way; the rebuilt dependencies are what show that the
  // full path was taken.
  EXPECT_TRUE(book.Eval.DependenciesBuilt());
  EXPECT_EQ(book.Get("B1"), "5");
}

// What a formula reads beyond the precedents the dependency graph holds for it.
TEST(ChangeRecalcPaths, TreesThatReadBeyondTheirPrecedents) {
  const struct {
    const char16_t* Formula;
    bool Beyond;
  } cases[] = {
      {u"=A1*B1+C1", false},
      {u"=IFERROR(MATCH(A1,$D$1:$D$9,1),0)", false},
      {u"=SUM(Table1[Qty])", false},
      {u"=XLOOKUP(A1,B:B,C:C)", false},
      {u"=ROW(A5)+COLUMNS(A1:C1)", false},
      {u"=TEXT(A1,\"0.0\")&Sheet2!B3", false},
      {u"=INDIRECT(\"A1\")", true},
      {u"=SUM(OFFSET(A1,1,1,2,2))", true},
      {u"=RAND()+A1", true},
      {u"=TODAY()", true},
      {u"=MyName*2", true},
      {u"=LET(x,A1,x*2)", true},
      {u"=SUM(A1:INDEX(B1:B9,2))", true},
      {u"=CELL(\"format\",A1)", true},
      {u"=FORMULATEXT(A1)", true},
      {u"=WEBSERVICE(A1)", true},
      {u"=MyLambda(A1)", true},
      {u"=ROW()", true},
  };
  for (const auto& c : cases) {
    // A fresh cache for each formula, so that the cache-wide answer depends on this one tree.
    TFormulaTreeCache trees;
    const uint32_t id = trees.Acquire(c.Formula, 2, 2);
    EXPECT_EQ(trees.Get(id).ReadsBeyondPrecedents, c.Beyond) << QdvTest::U8(c.Formula);
    EXPECT_EQ(trees.AnyReadsBeyondPrecedents(), c.Beyond) << QdvTest::U8(c.Formula);
    trees.Release(id);
    // Releasing the tree's one user must also take it out of the cache-wide answer.
    EXPECT_FALSE(trees.AnyReadsBeyondPrecedents());
  }
}

}  // namespace ChangeRecalcTestFile
