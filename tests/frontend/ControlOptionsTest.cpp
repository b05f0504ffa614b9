// A control's settings kept consistent: the Options set, the plain properties, the option objects,
// what reaches the children, and the permission rules.

#include <gtest/gtest.h>

#include "Quadrivon.Frontend.Options.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace ControlOptionsTestFile {

using namespace Quadrivon;
using namespace Quadrivon::Frontend;

namespace ControlOptionsTestFile {

// Stands for a control's children: records what reached them.
struct TRecordingTarget : IControlOptionTarget {
  // Tests may set this to null to stand for a control without a workbook.
  TWorkbook* Book = nullptr;
  bool Snapshot = false;
  bool GridReadOnly = false;
  bool CanDragFill = true, CanDragMove = true;
  // Call counters. The fixture's ApplyAll may already have raised them, so tests compare against a
  // value taken beforehand or a minimum, not against an exact total.
  int Layouts = 0, Views = 0, Appearances = 0, TabBars = 0, Syncs = 0;
  uint32_t ViewGridLineColor = 0;

  TWorkbook* OptionWorkbook() const override { return Book; }
  bool OptionFileSnapshot() const override { return Snapshot; }
  void ApplyGridReadOnly(bool AReadOnly) override { GridReadOnly = AReadOnly; }
  // Records only the two drag permissions, which arrive already worked out from the options; the
  // options object itself is ignored.
  void ApplyBehavior(const TQuadrivonBehaviorOptions&, bool AFill, bool AMove) override {
    CanDragFill = AFill;
    CanDragMove = AMove;
  }
  void ApplyView(const TQuadrivonViewOptions& AView) override {
    ++Views;
    ViewGridLineColor = AView.GridLineColor();
  }
  void ApplyAppearance(const TQuadrivonUiTheme&) override { ++Appearances; }
  void ApplyTabBar(const TQuadrivonTabBarOptions&) override { ++TabBars; }
  void SyncViewFromActiveSheet() override { ++Syncs; }
  void LayoutChildren() override { ++Layouts; }
};

struct TFixture {
  TWorkbook Book;
  TRecordingTarget Target;
  // Must be declared after Target, since it is constructed with a reference to it. Target has no
  // workbook yet at that moment; the constructor body supplies one.
  TControlOptions Options{Target, nullptr};
  TFixture() {
    Book.NewWorkbook();
    Book.AddSheet(u"Sheet2");
    Target.Book = &Book;
    // Comes last, so that the settings are applied with both sheets present and the workbook
    // attached.
    Options.ApplyAll();
  }
};

}  // namespace ControlOptionsTestFile

using namespace ControlOptionsTestFile;

// The same setting can be reached through the set, a plain property or an option object. Each step
// changes it by one route and reads it back by another.
TEST(FrontendControlOptions, TheSetAndTheObjectsStayInStep) {
  TFixture f;
  EXPECT_EQ(f.Options.Options(), TQuadrivonOptionSet::Defaults());
  const int layouts = f.Target.Layouts;
  f.Options.SetOptions(TQuadrivonOptionSet::Defaults());
  EXPECT_EQ(f.Target.Layouts, layouts);  // the same value does nothing

  // An empty set clears every flag. That turns the bars and headers off, but it leaves editing on,
  // because soReadOnly is a restriction and is absent too.
  f.Options.SetOptions({});
  EXPECT_FALSE(f.Options.ShowFormulaBar());
  EXPECT_FALSE(f.Options.ShowSheetTabs());
  EXPECT_TRUE(f.Options.Behavior().AllowEdit());
  EXPECT_FALSE(f.Options.ViewOptions().Headers());
  EXPECT_FALSE(f.Options.TabBar().Visible());
  // The change goes beyond the option objects into the workbook's active sheet.
  EXPECT_FALSE(f.Book.ActiveSheet()->ShowHeaders());
  EXPECT_FALSE(f.Target.GridReadOnly);
  EXPECT_GT(f.Target.Layouts, layouts);

  // ReadOnly and AllowEdit are opposites of one setting: switching one on switches the other off,
  // and the grid and drag permissions follow.
  f.Options.SetReadOnly(true);
  EXPECT_FALSE(f.Options.Behavior().AllowEdit());
  EXPECT_TRUE(f.Target.GridReadOnly);
  EXPECT_FALSE(f.Target.CanDragMove);  // also when editing was switched off through the set
  f.Options.SetReadOnly(false);
  EXPECT_TRUE(f.Target.CanDragMove);

  // The same link from the other side: turning off AllowEdit puts soReadOnly into the set and
  // stops both kinds of dragging.
  f.Options.Behavior().SetAllowEdit(false);
  EXPECT_TRUE(f.Options.Options().Contains(soReadOnly));
  EXPECT_TRUE(f.Options.ReadOnly());
  EXPECT_FALSE(f.Target.CanDragMove);
  EXPECT_FALSE(f.Target.CanDragFill);
  f.Options.Behavior().SetAllowEdit(true);
  EXPECT_FALSE(f.Options.ReadOnly());

  // ShowSheetTabs and TabBar.Visible follow each other; ShowFormulaBar touches no object.
  f.Options.SetShowSheetTabs(true);
  EXPECT_TRUE(f.Options.TabBar().Visible());
  // The reverse direction, from the object back to both the property and the set.
  f.Options.TabBar().SetVisible(false);
  EXPECT_FALSE(f.Options.ShowSheetTabs());
  EXPECT_FALSE(f.Options.Options().Contains(soShowSheetTabs));
  f.Options.SetShowFormulaBar(true);
  EXPECT_TRUE(f.Options.Options().Contains(soShowFormulaBar));
}

// Sheet 0 is active throughout, so sheet 1 shows whether a setting leaked to a sheet that should
// keep its own.
TEST(FrontendControlOptions, ViewOptionsReachOnlyTheActiveSheet) {
  TFixture f;
  f.Options.ViewOptions().SetHeaders(false);
  EXPECT_FALSE(f.Options.Options().Contains(soShowHeaders));
  EXPECT_FALSE(f.Book.GetSheet(0)->ShowHeaders());
  EXPECT_TRUE(f.Book.GetSheet(1)->ShowHeaders());
  f.Options.SetShowFormulas(true);
  f.Options.SetShowZeros(false);
  EXPECT_TRUE(f.Book.GetSheet(0)->ShowFormulas());
  EXPECT_FALSE(f.Book.GetSheet(0)->ShowZeros());
  EXPECT_FALSE(f.Book.GetSheet(1)->ShowFormulas());

  // The theme's grid line colour passes into the view options without re-running their handler.
  const int views = f.Target.Views;
  f.Options.Appearance().SetGridLine(0x123456);
  EXPECT_EQ(f.Options.ViewOptions().GridLineColor(), 0x123456u);
  EXPECT_EQ(f.Target.Views, views);
  // One call is owed to the fixture's ApplyAll and one to the colour change.
  EXPECT_GE(f.Target.Appearances, 2);

  // Default sizes: of the active sheet only, with the stock values without a workbook.
  EXPECT_DOUBLE_EQ(f.Options.DefaultColWidth(), 8.43);
  EXPECT_DOUBLE_EQ(f.Options.DefaultRowHeight(), 15.0);
  f.Options.SetDefaultColWidth(12);
  EXPECT_DOUBLE_EQ(f.Book.GetSheet(0)->Sizing().DefaultColWidth(), 12);
  EXPECT_DOUBLE_EQ(f.Book.GetSheet(1)->Sizing().DefaultColWidth(), 8.43);
  // From here on there is no active sheet: reads fall back to the stock sizes and setters have
  // nothing to write to.
  f.Target.Book = nullptr;
  EXPECT_DOUBLE_EQ(f.Options.DefaultColWidth(), 8.43);
  f.Options.SetDefaultRowHeight(30);  // ignored
  // Must cope with the missing workbook as well.
  f.Options.Protect();
  EXPECT_DOUBLE_EQ(f.Options.DefaultRowHeight(), 15.0);
}

// Checks the three permission answers against combinations of file snapshot, options and
// protection.
TEST(FrontendControlOptions, PermissionRules) {
  struct {
    const char* What;
    // Positional inputs, followed by the expected answers. Sheet protection withholds formatting
    // but not content at this level, and AllowFormatCells gives formatting back. On an unprotected
    // sheet that flag makes no difference, as the "sheet open" row shows.
    bool Snapshot, ReadOnly, AllowEdit, AllowFormat, AllowInsert, SheetProtected, AllowFormatCells, Structure;
    bool Content, Format, StructureOk;
  } const cases[] = {
      {"defaults", false, false, true, true, true, false, false, false, true, true, true},
      {"snapshot", true, false, true, true, true, false, false, false, false, false, false},
      {"read only", false, true, true, true, true, false, false, false, false, false, false},
      {"no insert", false, false, true, true, false, false, false, false, true, true, false},
      {"no format", false, false, true, false, true, false, false, false, true, false, true},
      {"protected sheet", false, false, true, true, true, true, false, false, true, false, true},
      {"protected, formatting allowed", false, false, true, true, true, true, true, false, true, true, true},
      {"formatting allowed, sheet open", false, false, true, true, true, false, true, false, true, true, true},
      {"structure protected", false, false, true, true, true, false, false, true, true, true, false},
  };
  for (const auto& c : cases) {
    // A new fixture for each row keeps protection from one case out of the next.
    TFixture f;
    // Set directly on the target, so the options get no notice of it. The permission answers still
    // take it into account, but the grid has to be told separately further down.
    f.Target.Snapshot = c.Snapshot;
    f.Options.SetReadOnly(c.ReadOnly);
    f.Options.Behavior().SetAllowFormat(c.AllowFormat);
    f.Options.Behavior().SetAllowInsert(c.AllowInsert);
    // Deleting stays allowed in all rows, so the "no insert" case shows that losing insertion
    // alone is enough to refuse structure changes.
    f.Options.Behavior().SetAllowDelete(true);
    if (c.SheetProtected) f.Options.Protect();
    f.Options.Protection().SetAllowFormatCells(c.AllowFormatCells);
    if (c.Structure) f.Options.ProtectStructure();
    EXPECT_EQ(f.Options.CanModifyContent(), c.Content) << c.What;
    EXPECT_EQ(f.Options.CanModifyFormat(), c.Format) << c.What;
    EXPECT_EQ(f.Options.CanModifyStructure(), c.StructureOk) << c.What;
    if (c.Snapshot) {
      // Pushes the snapshot state to the grid, which must be read-only although the ReadOnly
      // option is off in this row.
      f.Options.ApplyEffectiveReadOnly();
      EXPECT_TRUE(f.Target.GridReadOnly) << c.What;
    }
    if (c.Structure) {
      EXPECT_TRUE(f.Book.StructureProtected());
      // Lifting the protection must restore the permission and clear the workbook's own flag, not
      // just one of them.
      f.Options.UnprotectStructure();
      EXPECT_TRUE(f.Options.CanModifyStructure());
      EXPECT_FALSE(f.Book.StructureProtected());
    }
  }
}

TEST(FrontendControlOptions, BehaviourReachesTheHistoryAndHiddenActiveSheetsGiveWay) {
  TFixture f;
  // History settings are passed on to the workbook's undo manager, so its state is what gets
  // checked.
  f.Options.Behavior().SetHistoryLimit(7);
  f.Options.Behavior().SetHistoryEnabled(false);
  EXPECT_EQ(f.Book.UndoManager().MaxLevels(), 7);
  EXPECT_FALSE(f.Book.UndoManager().Enabled());

  // Hidden sheets are shown first, so that the hidden sheet 1 can be the active one before the
  // option is withdrawn.
  f.Options.TabBar().SetShowHiddenSheets(true);
  f.Book.SetActiveSheetIndex(1);
  f.Book.GetSheet(1)->SetVisibility(svHidden);
  const int tabBars = f.Target.TabBars;
  // Sheet 1 loses its tab, so activation must move to the remaining visible sheet, index 0. The
  // tab bar is updated exactly once for the whole change, even though the active sheet moves with
  // it.
  f.Options.TabBar().SetShowHiddenSheets(false);
  EXPECT_EQ(f.Book.ActiveSheetIndex(), 0);
  EXPECT_EQ(f.Target.TabBars, tabBars + 1);
}

}  // namespace ControlOptionsTestFile
