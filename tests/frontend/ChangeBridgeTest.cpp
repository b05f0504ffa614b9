// The controls' change bridge over a workbook, an evaluator and a host that records what it is
// asked: the road of a commit through the history, write-back, batches, automatic calculation
// turned off and on, and a commit without a history.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.Frontend.ChangeBridge.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace ChangeBridgeTestFile {

using namespace Quadrivon;
using namespace Quadrivon::Frontend;

TCell Number(double AValue) {
  TCell cell;
  cell.Value = TCellValue::FromNumber(AValue);
  return cell;
}

TCell Formula(const char16_t* AText) {
  TCell cell;
  cell.Value = TCellValue::FromFormula(AText);
  return cell;
}

// A control without a toolkit: the grid's last store is set by the test, the rest is recorded.
struct TFakeControl {
  TWorkbook Book;
  TFormulaEvaluator Evaluator{&Book};
  bool AutoCalculate = true;
  TStoredCellChange GridStore;
  std::vector<std::string> Log;
  double Replacement = 0;  // the cell-changed handler writes this in place of the new value when not 0
  std::unique_ptr<TControlChangeBridge> Bridge;

  TFakeControl() {
    TChangeBridgeHost host;
    host.AutoCalculate = [this] { return AutoCalculate; };
    host.LastGridChange = [this] { return GridStore; };
    host.ActiveCell = [] { return TCellAddress::Create(1, 1); };
    host.BeginViewUpdate = [this] { Log.push_back("view begin"); };
    host.EndViewUpdate = [this] { Log.push_back("view end"); };
    host.EndOfBatch = [this] { Log.push_back("end of batch"); };
    host.Refresh = [this] { Log.push_back("refresh"); };
    host.RaiseHistoryChanged = [this] { Log.push_back("history"); };
    host.RaiseCellChanged = [this](int32_t ASheet, const TCellAddress& AAddress, const TCellValue& AOld,
                                   TCellValue& ANew) {
      Log.push_back("changed " + std::to_string(ASheet) + " " + Utf16ToUtf8(AAddress.ToA1()) + " " +
                    Utf16ToUtf8(AOld.ToDisplayString()) + "->" + Utf16ToUtf8(ANew.ToDisplayString()));
      if (Replacement != 0) ANew = TCellValue::FromNumber(Replacement);
    };
    Bridge = std::make_unique<TControlChangeBridge>(Book, Evaluator, std::move(host));
    Book.UndoManager().SetOnChanged([this](TObject*) { Bridge->HistoryChanged(); });
  }
  TWorksheet& Sheet() { return *Book.GetSheet(0); }
  std::string Shown(int32_t ACol, int32_t ARow) {
    return Utf16ToUtf8(Sheet().GetEffectiveValue(TCellAddress::Create(ACol, ARow)).ToDisplayString());
  }
  // A commit as the grid makes it: the edit events, the store through the history (or straight
  // into the sheet without one), then the grid's cell-changed event.
  void Commit(int32_t ACol, int32_t ARow, const TCell& ACell) {
    const TCellAddress at = TCellAddress::Create(ACol, ARow);
    const TCell before = Sheet().GetCell(at);
    Bridge->EditStarted();
    GridStore = {true, at, before.Value, ACell.Value};
    if (Book.UndoManager().Enabled()) {
      Book.UndoManager().ExecuteCommand(std::make_shared<TCellEditCommand>(&Book, 0, at, before, ACell));
      Bridge->EditCommitted();
    } else {
      Sheet().SetCell(at, ACell);
      Bridge->EditCommitted();
    }
    Bridge->GridCellChanged();
  }
};

TEST(FrontendChangeBridge, ACommitThroughTheHistoryRecalculatesOnceAndReportsTheStore) {
  TFakeControl c;
  c.Sheet().SetCell(TCellAddress::Create(1, 1), Number(1));
  c.Sheet().SetCell(TCellAddress::Create(2, 1), Formula(u"=A1*2"));
  c.Evaluator.RecalculateAll();
  c.Commit(1, 1, Number(5));
  EXPECT_EQ(c.Shown(2, 1), "10");
  EXPECT_EQ(c.Log, (std::vector<std::string>{"refresh", "history", "refresh", "changed 0 A1 1->5"}));
  EXPECT_TRUE(c.Book.Modified());
  // The handler's value takes the commit's place in one undo step.
  c.Log.clear();
  c.Replacement = 7;
  c.Commit(1, 1, Number(6));
  EXPECT_EQ(c.Shown(1, 1), "7");
  EXPECT_EQ(c.Shown(2, 1), "14");
  c.Replacement = 0;
  c.Book.UndoManager().Undo();
  EXPECT_EQ(c.Shown(1, 1), "5");
  EXPECT_EQ(c.Shown(2, 1), "10");
}

// A step taken while automatic calculation is off leaves the next recalculation a full one, so a
// formula stored meanwhile is computed once calculation is back on.
TEST(FrontendChangeBridge, AfterCalculationWasOffTheNextStepRecalculatesInFull) {
  TFakeControl c;
  c.Sheet().SetCell(TCellAddress::Create(1, 1), Number(1));
  c.Evaluator.RecalculateAll();
  c.AutoCalculate = false;
  c.Commit(2, 1, Formula(u"=A1*2"));
  EXPECT_EQ(c.Shown(2, 1), "");
  c.AutoCalculate = true;
  c.Commit(1, 1, Number(4));
  EXPECT_EQ(c.Shown(2, 1), "8");
  c.Commit(1, 1, Number(5));
  EXPECT_EQ(c.Shown(2, 1), "10");
}

TEST(FrontendChangeBridge, BatchesNestAndTheLastEndRecalculates) {
  TFakeControl c;
  c.Sheet().SetCell(TCellAddress::Create(1, 1), Number(2));
  c.Sheet().SetCell(TCellAddress::Create(2, 1), Formula(u"=A1+1"));
  c.Bridge->BeginUpdate();
  c.Bridge->BeginUpdate();
  EXPECT_TRUE(c.Bridge->Updating());
  c.Bridge->CellsChanged();  // no refresh while updating
  c.Bridge->EndUpdate();
  EXPECT_EQ(c.Shown(2, 1), "");
  c.Bridge->EndUpdate();
  c.Bridge->EndUpdate();  // one too many: ignored
  EXPECT_FALSE(c.Bridge->Updating());
  EXPECT_EQ(c.Shown(2, 1), "3");
  EXPECT_EQ(c.Log, (std::vector<std::string>{"view begin", "changed 0 A1 ->2", "end of batch", "view end"}));
}

// Without a history a committed edit recalculates what depends on its cell, and a handler's value
// is stored and recalculated too.
TEST(FrontendChangeBridge, ACommitWithoutAHistoryRecalculatesItsDependents) {
  TFakeControl c;
  c.Book.UndoManager().SetEnabled(false);
  EXPECT_TRUE(c.Bridge->NeedsRecalculation());
  c.Sheet().SetCell(TCellAddress::Create(1, 1), Number(1));
  c.Sheet().SetCell(TCellAddress::Create(2, 1), Formula(u"=A1*3"));
  c.Evaluator.RecalculateAll();
  c.Commit(1, 1, Number(2));
  EXPECT_EQ(c.Shown(2, 1), "6");
  c.Replacement = 4;
  c.Commit(1, 1, Number(3));
  EXPECT_EQ(c.Shown(1, 1), "4");
  EXPECT_EQ(c.Shown(2, 1), "12");
}

// A handler's value after a step of many cells joins that step: one undo restores every cell. After
// an undo it is a step of its own, and the undo before it is never touched; a change that took no
// step of its own never reaches back into an earlier one.
TEST(FrontendChangeBridge, AHandlersValueJoinsTheStepThatRaisedIt) {
  TFakeControl c;
  c.Sheet().SetCell(TCellAddress::Create(1, 1), Number(1));
  c.Sheet().SetCell(TCellAddress::Create(1, 2), Number(2));
  const auto paste = [&] {  // two cells in one step, reported as the last one
    std::vector<TCellSnapshot> before, after;
    for (int32_t row = 1; row <= 2; ++row) {
      const TCellAddress at = TCellAddress::Create(1, row);
      before.push_back({at, c.Sheet().GetCell(at)});
      after.push_back({at, Number(10 * row)});
    }
    c.GridStore = {true, TCellAddress::Create(1, 2), TCellValue::FromNumber(2), TCellValue::FromNumber(20)};
    c.Book.UndoManager().ExecuteCommand(std::make_shared<TMultiCellEditCommand>(&c.Book, 0, before, after, u"Paste"));
    c.Bridge->CellsChanged();
  };
  c.Replacement = 99;
  paste();
  EXPECT_EQ(c.Shown(1, 1), "10");
  EXPECT_EQ(c.Shown(1, 2), "99");
  c.Replacement = 0;
  c.Book.UndoManager().Undo();
  EXPECT_EQ(c.Shown(1, 1), "1");
  EXPECT_EQ(c.Shown(1, 2), "2");
  EXPECT_FALSE(c.Book.UndoManager().CanUndo());

  // Two steps, the second undone: the handler's value is a third step.
  c.Commit(2, 1, Number(5));
  paste();
  c.Book.UndoManager().Undo();
  c.Replacement = 77;
  c.GridStore = {true, TCellAddress::Create(1, 2), TCellValue::FromNumber(20), TCellValue::FromNumber(2)};
  c.Bridge->CellsChanged();
  c.Replacement = 0;
  EXPECT_EQ(c.Shown(1, 2), "77");
  EXPECT_EQ(c.Shown(2, 1), "5");
  c.Book.UndoManager().Undo();
  EXPECT_EQ(c.Shown(1, 2), "2");
  EXPECT_EQ(c.Shown(2, 1), "5");  // the first step stays

  // A change with no step of its own after a step the event did not follow: its own step.
  c.Commit(3, 1, Number(8));
  c.Book.UndoManager().ExecuteCommand(std::make_shared<TCellEditCommand>(
      &c.Book, 0, TCellAddress::Create(1, 1), c.Sheet().GetCell(TCellAddress::Create(1, 1)), Number(3)));
  c.GridStore = {true, TCellAddress::Create(4, 4), TCellValue(), TCellValue()};
  c.Replacement = 6;
  c.Bridge->CellsChanged();  // reports D4, which the step did not write
  c.Replacement = 0;
  EXPECT_EQ(c.Shown(4, 4), "6");
  c.Book.UndoManager().Undo();
  EXPECT_EQ(c.Shown(4, 4), "");
  EXPECT_EQ(c.Shown(1, 1), "3");
}

}  // namespace ChangeBridgeTestFile
