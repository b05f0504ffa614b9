// The grid's shortcuts: which command each key asks for, which a view's permissions allow, and
// what the one dispatch both grids share asks of its view.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Quadrivon.Cell.hpp"
#include "Quadrivon.Frontend.GridKeys.hpp"
#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.UndoManager.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace GridKeysTestFile {

using namespace Quadrivon;
using namespace Quadrivon::Frontend;

namespace {

constexpr int32_t Shift = 1, Ctrl = 2, Alt = 4;
constexpr uint16_t Insert = 45, Delete = 46;

}  // namespace

TEST(FrontendGridKeys, KeysAskForTheirCommands) {
  struct {
    uint16_t Key;
    int32_t Mods;
    TGridKeyCommand Command;
    TQuadrivonPasteMode Mode;
  } const cases[] = {
      // The four paste keys.
      {'V', Ctrl, gkcPaste, pmAll},
      {'V', Ctrl | Shift, gkcPaste, pmValues},
      {'V', Ctrl | Alt, gkcPaste, pmFormats},
      {Insert, Shift, gkcPaste, pmAll},
      {'V', Ctrl | Shift | Alt, gkcPaste, pmValues},  // Shift wins
      {'C', Ctrl, gkcCopy, pmAll},
      {Insert, Ctrl, gkcCopy, pmAll},
      {'Z', Ctrl, gkcUndo, pmAll},
      {'Y', Ctrl, gkcRedo, pmAll},
      {'A', Ctrl, gkcSelectAll, pmAll},
      {Delete, 0, gkcDelete, pmAll},
      // Not shortcuts of the grid.
      {'V', 0, gkcNone, pmAll},
      {'V', Shift, gkcNone, pmAll},
      {'V', Alt, gkcNone, pmAll},
      {'Z', Ctrl | Shift, gkcNone, pmAll},
      {'A', Ctrl | Shift, gkcNone, pmAll},
      {Delete, Ctrl, gkcNone, pmAll},
      {Insert, 0, gkcNone, pmAll},
      {'X', Ctrl, gkcNone, pmAll},
  };
  for (const auto& c : cases) {
    const TGridKeyAction action = GridKeyAction(c.Key, c.Mods);
    EXPECT_EQ(action.Command, c.Command) << c.Key << " with " << c.Mods;
    if (c.Command == gkcPaste) {
      EXPECT_EQ(action.PasteMode, c.Mode) << c.Key << " with " << c.Mods;
    }
  }
  // Mouse buttons or other bits beside the three modifiers change nothing.
  EXPECT_EQ(GridKeyAction('V', Ctrl | 64).Command, gkcPaste);
}

TEST(FrontendGridKeys, AReadOnlyViewRefusesWhatWouldChangeTheSheet) {
  struct {
    TGridKeyPermissions View;
    bool Copy, Paste, Undo, Redo, Delete, SelectAll;
  } const cases[] = {
      {{false, true, true}, true, true, true, true, true, true},
      {{true, true, true}, true, false, false, false, false, true},
      {{false, false, false}, false, false, true, true, true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GridKeyAllowed(gkcCopy, c.View), c.Copy);
    EXPECT_EQ(GridKeyAllowed(gkcPaste, c.View), c.Paste);
    EXPECT_EQ(GridKeyAllowed(gkcUndo, c.View), c.Undo);
    EXPECT_EQ(GridKeyAllowed(gkcRedo, c.View), c.Redo);
    EXPECT_EQ(GridKeyAllowed(gkcDelete, c.View), c.Delete);
    EXPECT_EQ(GridKeyAllowed(gkcSelectAll, c.View), c.SelectAll);
  }
  EXPECT_FALSE(GridKeyAllowed(gkcNone, {}));
}

namespace {

// Records what the dispatch asks of a view, in order.
struct TRecordingView final : IGridKeyView {
  std::vector<std::string> Calls;
  bool PasteSucceeds = true;
  TCellRange Pasted = TCellRange::Create(2, 3, 3, 4);
  bool HostTakesHistory = false;
  std::u16string Error;

  void CopySelection() override { Calls.push_back("copy"); }
  bool PasteSelection(TQuadrivonPasteMode AMode, TCellRange& APasted) override {
    Calls.push_back("paste " + std::to_string(static_cast<int>(AMode)));
    if (PasteSucceeds) APasted = Pasted;
    return PasteSucceeds;
  }
  void FinishEditing() override { Calls.push_back("finish"); }
  bool HostHistoryStep(bool ARedo) override {
    Calls.push_back(ARedo ? "host redo" : "host undo");
    return HostTakesHistory;
  }
  void ShowError(std::u16string_view AMessage) override {
    Calls.push_back("error");
    Error = AMessage;
  }
  void CellsChanged() override { Calls.push_back("cells"); }
  void Navigated(bool AEnsureVisible) override { Calls.push_back(AEnsureVisible ? "nav+visible" : "nav"); }
  void DrawingSelectionChanged() override { Calls.push_back("drawing"); }
};

struct FrontendGridKeyDispatch : ::testing::Test {
  TWorkbook Book;
  TWorksheet* Sheet = nullptr;
  std::unique_ptr<TGridController> Controller;
  TRecordingView View;
  void SetUp() override {
    Book.NewWorkbook();
    Sheet = Book.GetSheet(0);
    Sheet->SetCellValue({1, 1}, TCellValue::FromNumber(1));
    Sheet->SetCellValue({4, 30}, TCellValue::FromNumber(2));
    Controller = std::make_unique<TGridController>(&Book);
  }
  bool Run(uint16_t AKey, int32_t AMods, TGridKeyPermissions APermissions = {}) {
    View.Calls.clear();
    return RunGridKey(AKey, AMods, &Book, *Controller, APermissions, View);
  }
};

using Calls = std::vector<std::string>;

}  // namespace

TEST_F(FrontendGridKeyDispatch, EachShortcutAsksItsViewForTheSameSteps) {
  EXPECT_FALSE(Run('X', Ctrl));  // not the grid's: left to the host
  EXPECT_TRUE(View.Calls.empty());

  EXPECT_TRUE(Run('C', Ctrl));
  EXPECT_EQ(View.Calls, (Calls{"copy"}));

  // A paste selects the block it covered and reports the change; a refused one changes nothing.
  EXPECT_TRUE(Run('V', Ctrl | Shift));
  EXPECT_EQ(View.Calls, (Calls{"paste " + std::to_string(static_cast<int>(pmValues)), "cells", "nav"}));
  EXPECT_EQ(Controller->Selection().GetRange(), View.Pasted);
  View.PasteSucceeds = false;
  EXPECT_TRUE(Run('V', Ctrl));
  EXPECT_EQ(View.Calls, (Calls{"paste " + std::to_string(static_cast<int>(pmAll))}));

  // Ctrl+A: the used range, with the active cell kept in view (both grids alike).
  Controller->SelectRange(TCellRange::Create(2, 2, 2, 2));
  EXPECT_TRUE(Run('A', Ctrl));
  EXPECT_EQ(View.Calls, (Calls{"nav+visible"}));
  EXPECT_EQ(Controller->Selection().GetRange(), TCellRange::Create(1, 1, 4, 30));
}

TEST_F(FrontendGridKeyDispatch, DeleteClearsThenUndoGoesToTheHostOrTheWorkbook) {
  Controller->SelectRange(TCellRange::Create(1, 1, 1, 1));
  EXPECT_TRUE(Run(Delete, 0));
  EXPECT_EQ(View.Calls, (Calls{"cells"}));
  EXPECT_EQ(Sheet->GetCell({1, 1}).Value.Kind, cvkEmpty);

  // A host with its own history handler takes the step; the workbook's history stays.
  View.HostTakesHistory = true;
  EXPECT_TRUE(Run('Z', Ctrl));
  EXPECT_EQ(View.Calls, (Calls{"finish", "host undo", "cells"}));
  EXPECT_EQ(Sheet->GetCell({1, 1}).Value.Kind, cvkEmpty);
  // Without one the workbook undoes.
  View.HostTakesHistory = false;
  EXPECT_TRUE(Run('Z', Ctrl));
  EXPECT_EQ(View.Calls, (Calls{"finish", "host undo", "cells"}));
  EXPECT_EQ(Sheet->GetCell({1, 1}).Value, TCellValue::FromNumber(1));
  // Nothing left to undo: the key is taken and nothing happens.
  ASSERT_FALSE(Book.UndoManager().CanUndo());
  EXPECT_TRUE(Run('Z', Ctrl));
  EXPECT_TRUE(View.Calls.empty());
  EXPECT_TRUE(Run('Y', Ctrl));
  EXPECT_EQ(View.Calls, (Calls{"finish", "host redo", "cells"}));
  EXPECT_EQ(Sheet->GetCell({1, 1}).Value.Kind, cvkEmpty);
}

TEST_F(FrontendGridKeyDispatch, RefusalsChangeNothingButTakeTheKey) {
  // A read-only view: paste, undo and Delete are taken and do nothing.
  Controller->SelectRange(TCellRange::Create(1, 1, 1, 1));
  for (const uint16_t key : {uint16_t('V'), uint16_t('Z'), Delete}) {
    EXPECT_TRUE(Run(key, key == Delete ? 0 : Ctrl, {true, true, true})) << key;
    EXPECT_TRUE(View.Calls.empty()) << key;
  }
  EXPECT_EQ(Sheet->GetCell({1, 1}).Value, TCellValue::FromNumber(1));

  // Part of a legacy array formula's block is never cleared on its own.
  TCell block = TCell::CreateEmpty();
  block.Value = TCellValue::FromFormula(u"=1");
  block.ArrayArea = {2, 2};
  Sheet->SetCell({10, 1}, block);
  Controller->SelectRange(TCellRange::Create(11, 2, 11, 2));
  EXPECT_TRUE(Run(Delete, 0));
  EXPECT_EQ(View.Calls, (Calls{"error"}));
  EXPECT_EQ(View.Error, ArrayPartRefusalMessage);
  EXPECT_EQ(Sheet->GetCell({10, 1}).Value.Kind, cvkFormula);

  // Without a workbook every shortcut is taken and nothing runs.
  View.Calls.clear();
  EXPECT_TRUE(RunGridKey('C', Ctrl, nullptr, *Controller, {}, View));
  EXPECT_TRUE(View.Calls.empty());
}

}  // namespace GridKeysTestFile
