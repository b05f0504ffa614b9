// The in-place editors' command keys: which command each key asks for, and what a read-only editor
// or one without rich formatting still carries out.

#include <gtest/gtest.h>

#include "Quadrivon.Frontend.EditorKeys.hpp"

namespace EditorKeysTestFile {

using namespace Quadrivon::Frontend;

namespace {

// The modifiers are bits joined with |, so Ctrl with Shift is 3; the table needs that to tell undo
// (Z with 2) from redo (Z with 3).
constexpr int32_t Shift = 1, Ctrl = 2, Alt = 4;
constexpr uint16_t Back = 8, Tab = 9, Return = 13, Escape = 27, Delete = 46, Left = 37, F4 = 115;

}  // namespace

TEST(FrontendEditorKeys, KeysAskForTheirCommands) {
  struct {
    uint16_t Key;
    int32_t Mods;
    TEditorKeyCommand Command;
  } const rows[] = {
      {'B', Ctrl, ekcBold},       {'I', Ctrl, ekcItalic},        {'U', Ctrl, ekcUnderline},
      {'A', Ctrl, ekcSelectAll},  {'Z', Ctrl, ekcUndo},          {'Z', Ctrl | Shift, ekcRedo},
      {'Y', Ctrl, ekcRedo},       {'C', Ctrl, ekcCopy},          {'X', Ctrl, ekcCut},
      {'V', Ctrl, ekcPaste},      {'B', 0, ekcNone},             {'A', Shift, ekcNone},
      {Escape, 0, ekcCancel},     {Return, Alt, ekcLineBreak},   {Return, 0, ekcNavigate},
      {Return, Shift, ekcNavigate}, {Tab, Shift, ekcNavigate},   {Back, Ctrl, ekcDeleteBack},
      {Delete, 0, ekcDeleteForward}, {Left, Ctrl, ekcNone},      {F4, 0, ekcNone},
  };
  // The key and modifiers are printed as numbers to identify a failing row: Ctrl+B shows as "66
  // 2".
  for (const auto& r : rows) EXPECT_EQ(EditorKeyCommand(r.Key, r.Mods), r.Command) << r.Key << " " << r.Mods;
}

TEST(FrontendEditorKeys, ReadOnlyEditorsOnlyCopySelectAndCancel) {
  // Walks the commands by numeric value, so a command added after ekcDeleteForward is not covered
  // until this bound moves.
  for (int c = ekcNone; c <= ekcDeleteForward; ++c) {
    const auto command = static_cast<TEditorKeyCommand>(c);
    // ekcNone counts as allowed even in a read-only editor; a caller can't take a true result to
    // mean that there is a command to run.
    const bool harmless = command == ekcNone || command == ekcSelectAll || command == ekcCopy || command == ekcCancel;
    EXPECT_EQ(EditorKeyAllowed(command, true, true), harmless) << c;
    EXPECT_TRUE(EditorKeyAllowed(command, false, true)) << c;
    // Without rich formatting just these three are refused; an editable plain editor still cuts,
    // pastes, undoes and breaks lines.
    const bool format = command == ekcBold || command == ekcItalic || command == ekcUnderline;
    EXPECT_EQ(EditorKeyAllowed(command, false, false), !format) << c;
  }
}

}  // namespace EditorKeysTestFile
