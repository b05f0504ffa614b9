// The grid's shortcuts: which command each key asks for, and which a view's permissions allow.

#include <gtest/gtest.h>

#include "Quadrivon.Frontend.GridKeys.hpp"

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

}  // namespace GridKeysTestFile
