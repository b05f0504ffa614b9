#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "QdvTest.hpp"
#include "Quadrivon.UndoManager.hpp"

using namespace Quadrivon;

namespace {

// Appends "+name" on Execute and "-name" on Undo to a shared log; can be told to fail.
class TLoggingCommand : public IUndoCommand {
 public:
  TLoggingCommand(std::vector<std::string>& ALog, std::string AName) : FLog(ALog), FName(std::move(AName)) {}
  void Execute() override {
    if (FailExecute) throw std::runtime_error("execute " + FName);
    FLog.push_back("+" + FName);
  }
  void Undo() override {
    if (FailUndo) throw std::runtime_error("undo " + FName);
    FLog.push_back("-" + FName);
  }
  std::u16string Description() const override { return Widen(FName); }
  bool FailExecute = false;
  bool FailUndo = false;

 private:
  std::vector<std::string>& FLog;
  std::string FName;
};

class UndoManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Manager.SetOnChanged([this](TObject* Sender) {
      EXPECT_EQ(Sender, &Manager);
      ++Events;
    });
  }
  std::shared_ptr<TLoggingCommand> Make(const std::string& AName) {
    return std::make_shared<TLoggingCommand>(Log, AName);
  }
  void Run(std::initializer_list<const char*> ANames) {
    for (const char* name : ANames) Manager.ExecuteCommand(Make(name));
  }
  int UndoAll() {
    int count = 0;
    for (; Manager.CanUndo(); ++count) Manager.Undo();
    return count;
  }
  int RedoAll() {
    int count = 0;
    for (; Manager.CanRedo(); ++count) Manager.Redo();
    return count;
  }
  std::vector<std::string> Log;
  TUndoManager Manager{3};
  int Events = 0;
};

using Strings = std::vector<std::string>;

}  // namespace

TEST_F(UndoManagerTest, LimitKeepsTheNewestCommands) {
  Run({"a", "b", "c", "d", "e"});
  EXPECT_EQ(Events, 5);
  Log.clear();
  EXPECT_EQ(UndoAll(), 3);
  EXPECT_EQ(Log, (Strings{"-e", "-d", "-c"}));
  EXPECT_FALSE(Manager.CanUndo());
  Log.clear();
  EXPECT_EQ(RedoAll(), 3);
  EXPECT_EQ(Log, (Strings{"+c", "+d", "+e"}));
  EXPECT_EQ(Events, 11);
}

TEST_F(UndoManagerTest, NewCommandAfterUndoDropsRedo) {
  Run({"a", "b"});
  Manager.Undo();
  EXPECT_TRUE(Manager.CanRedo());
  Run({"c"});
  EXPECT_FALSE(Manager.CanRedo());
  Log.clear();
  UndoAll();
  EXPECT_EQ(Log, (Strings{"-c", "-a"}));
}

TEST_F(UndoManagerTest, DisabledRunsButRecordsNothingAndKeepsHistory) {
  Run({"a", "b"});
  Manager.Undo();
  Events = 0;
  Log.clear();
  Manager.SetEnabled(false);
  Run({"x"});
  EXPECT_FALSE(Manager.CanUndo());
  EXPECT_FALSE(Manager.CanRedo());
  Manager.Undo();
  Manager.Redo();
  EXPECT_EQ(Log, (Strings{"+x"}));
  EXPECT_EQ(Events, 0);
  Manager.SetEnabled(true);
  EXPECT_TRUE(Manager.CanUndo());
  EXPECT_TRUE(Manager.CanRedo());  // x, run while disabled, did not clear the redo history
  Manager.Redo();
  Manager.Undo();
  Manager.Undo();
  EXPECT_EQ(Log, (Strings{"+x", "+b", "-b", "-a"}));
}

TEST_F(UndoManagerTest, EmptyStacksDoNothingAndClearAlwaysNotifies) {
  Manager.Undo();
  Manager.Redo();
  EXPECT_EQ(Events, 0);
  Manager.Clear();
  EXPECT_EQ(Events, 1);
  Run({"a", "b"});
  Manager.Undo();
  Manager.Clear();
  EXPECT_FALSE(Manager.CanUndo());
  EXPECT_FALSE(Manager.CanRedo());
  EXPECT_EQ(Events, 5);
}

TEST_F(UndoManagerTest, LevelsZeroAndNegative) {
  Manager.SetMaxLevels(0);
  Run({"a"});
  EXPECT_EQ(Log, (Strings{"+a"}));
  EXPECT_FALSE(Manager.CanUndo());
  EXPECT_EQ(Events, 1);
  // A negative limit means no history, not a huge one.
  TUndoManager negative(-1);
  EXPECT_EQ(negative.MaxLevels(), 0);
  negative.ExecuteCommand(Make("b"));
  EXPECT_FALSE(negative.CanUndo());
  Manager.SetMaxLevels(-5);
  EXPECT_EQ(Manager.MaxLevels(), 0);
}

TEST_F(UndoManagerTest, LoweringTheLimitTrimsOnTheNextCommand) {
  Manager.SetMaxLevels(10);
  Run({"a", "b", "c", "d"});
  Manager.SetMaxLevels(2);
  EXPECT_EQ(UndoAll(), 4);  // setting the limit leaves the stack alone
  RedoAll();                // redo does not trim either
  Run({"e"});
  Log.clear();
  EXPECT_EQ(UndoAll(), 2);
  EXPECT_EQ(Log, (Strings{"-e", "-d"}));
}

TEST_F(UndoManagerTest, FailingExecuteRecordsNothing) {
  Run({"a"});
  Manager.Undo();
  auto bad = Make("bad");
  bad->FailExecute = true;
  Events = 0;
  EXPECT_THROW(Manager.ExecuteCommand(bad), std::runtime_error);
  EXPECT_EQ(Events, 0);
  EXPECT_TRUE(Manager.CanRedo());  // the redo history is untouched
  EXPECT_FALSE(Manager.CanUndo());
  Manager.ExecuteCommand(nullptr);
  EXPECT_TRUE(Manager.CanRedo());
  EXPECT_EQ(Events, 0);
}

TEST_F(UndoManagerTest, CommandFailingToUndoIsLostButOthersRemain) {
  Run({"a"});
  auto bad = Make("bad");
  Manager.ExecuteCommand(bad);
  bad->FailUndo = true;
  Events = 0;
  EXPECT_THROW(Manager.Undo(), std::runtime_error);
  EXPECT_EQ(Events, 1);  // the stacks changed, so listeners hear of it
  EXPECT_FALSE(Manager.CanRedo());
  EXPECT_EQ(bad.use_count(), 1);  // released by the manager
  Log.clear();
  EXPECT_EQ(UndoAll(), 1);
  EXPECT_EQ(Log, (Strings{"-a"}));
}

TEST_F(UndoManagerTest, CommandFailingToRedoIsLost) {
  auto bad = Make("bad");
  Run({"a"});
  Manager.ExecuteCommand(bad);
  Manager.Undo();
  bad->FailExecute = true;
  Events = 0;
  EXPECT_THROW(Manager.Redo(), std::runtime_error);
  EXPECT_EQ(Events, 1);
  EXPECT_FALSE(Manager.CanRedo());
  EXPECT_EQ(bad.use_count(), 1);
  Log.clear();
  EXPECT_EQ(UndoAll(), 1);
  EXPECT_EQ(Log, (Strings{"-a"}));
}

namespace UndoManagerTestFile {

// Writes the cells it names ("A1" on sheet 0); without cells it does not know what it writes.
class TCellsCommand final : public IUndoCommand {
 public:
  explicit TCellsCommand(std::vector<std::string> ACells) : FCells(std::move(ACells)) {}
  void Execute() override {}
  void Undo() override {}
  std::u16string Description() const override { return u"cells"; }
  void CollectChangedCells(TChangedCells& AChange) const override {
    if (FCells.empty()) return IUndoCommand::CollectChangedCells(AChange);
    for (const std::string& cell : FCells) AChange.Add(0, TCellAddress::FromA1(Widen(cell)));
  }

 private:
  std::vector<std::string> FCells;
};

// The cells of the latest change as "A1 B2", or "all".
std::string LastChange(const TUndoManager& AManager) {
  TChangedCells change;
  AManager.CollectLastChange(change);
  if (change.Everything) return "all";
  std::string text;
  for (const TChangedCells::TCell& cell : change.Cells)
    text += (text.empty() ? "" : " ") + QdvTest::U8(cell.Address.ToA1());
  return text;
}

}  // namespace UndoManagerTestFile

// Each change event can tell which cells the run behind it wrote: the command recorded, undone or
// redone, a group's commands together; everything for a command that does not know, after Clear
// and before any run. A command trimmed off the history at once still tells.
// A command appended to the last entry runs at once and is undone and redone with it, as one entry
// under that entry's name; the redo history goes, and nothing is appended to an empty history.
TEST_F(UndoManagerTest, AppendedCommandsGoWithTheLastEntry) {
  EXPECT_FALSE(Manager.AppendToLast(Make("x")));
  EXPECT_TRUE(Log.empty());
  Run({"a", "b", "c"});
  Manager.Undo();
  EXPECT_EQ(Manager.LastRun(), Manager.NextRedo());
  Events = 0;
  EXPECT_TRUE(Manager.AppendToLast(Make("b2")));
  EXPECT_EQ(Events, 1);
  EXPECT_FALSE(Manager.CanRedo());
  EXPECT_EQ(Manager.NextUndo()->Description(), u"b");
  Log.clear();
  Manager.Undo();
  EXPECT_EQ(Log, (std::vector<std::string>{"-b2", "-b"}));
  Manager.Redo();
  EXPECT_EQ(Log, (std::vector<std::string>{"-b2", "-b", "+b", "+b2"}));
  EXPECT_EQ(Manager.LastRun(), Manager.NextUndo());
  EXPECT_EQ(UndoAll(), 2);
  Manager.SetEnabled(false);
  EXPECT_FALSE(Manager.AppendToLast(Make("y")));
}

TEST(UndoManagerLastChange, NamesTheCellsOfTheRunBehindTheEvent) {
  using UndoManagerTestFile::LastChange;
  using UndoManagerTestFile::TCellsCommand;
  TUndoManager manager(2);
  std::vector<std::string> seen;
  manager.SetOnChanged([&](TObject*) { seen.push_back(LastChange(manager)); });
  EXPECT_EQ(LastChange(manager), "all");
  manager.ExecuteCommand(std::make_shared<TCellsCommand>(std::vector<std::string>{"A1"}));
  manager.ExecuteCommand(std::make_shared<TCellsCommand>(std::vector<std::string>{"B2", "C3"}));
  manager.Undo();
  manager.Redo();
  manager.BeginGroup(u"group");
  manager.ExecuteCommand(std::make_shared<TCellsCommand>(std::vector<std::string>{"D4"}));
  manager.ExecuteCommand(std::make_shared<TCellsCommand>(std::vector<std::string>{"E5"}));
  manager.EndGroup();
  manager.Undo();
  manager.BeginGroup(u"mixed");
  manager.ExecuteCommand(std::make_shared<TCellsCommand>(std::vector<std::string>{"F6"}));
  manager.ExecuteCommand(std::make_shared<TCellsCommand>(std::vector<std::string>{}));
  manager.EndGroup();
  manager.Clear();
  manager.SetMaxLevels(0);
  manager.ExecuteCommand(std::make_shared<TCellsCommand>(std::vector<std::string>{"G7"}));
  EXPECT_EQ(seen, (std::vector<std::string>{"A1", "B2 C3", "B2 C3", "B2 C3", "D4 E5", "D4 E5", "all", "all", "G7"}));
}
