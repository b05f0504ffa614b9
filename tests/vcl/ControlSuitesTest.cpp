// The suites both spreadsheet controls share, run over the VCL control and the FireMonkey one on
// the same headless backend: the road of one edit and a handler's replacement value, permissions
// and view limits, sheet commands and names and the last sheet, hyperlinks, documents (round
// trips, failed loads and saves, CSV, a file another program holds, what a file could not hold and
// the user's Open, Save and Save As); and a workbook saved by either control opens in the other
// unchanged.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <unistd.h>

#include "ControlFixture.hpp"
#include "FMX.StdCtrls.hpp"
#include "NotedDocuments.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.Frontend.Documents.hpp"
#include "Quadrivon.Clipboard.Fmx.hpp"
#include "Quadrivon.Clipboard.hpp"
#include "Quadrivon.DataValidation.hpp"
#include "Quadrivon.Platform.Clipboard.hpp"
#include "Quadrivon.FormulaBar.Fmx.hpp"
#include "Quadrivon.FormulaBar.hpp"
#include "Quadrivon.GridView.Fmx.hpp"
#include "Quadrivon.GridView.hpp"
#include "Quadrivon.IO.Native.hpp"
#include "Quadrivon.SheetTabs.Fmx.hpp"
#include "Quadrivon.SheetTabs.hpp"
#include "Quadrivon.Spreadsheet.Fmx.hpp"
#include "Quadrivon.Spreadsheet.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"
#include "Vcl.Menus.hpp"
#include "WorkbookDump.hpp"

namespace ControlSuitesTestFile {

namespace fs = std::filesystem;
namespace P = Quadrivon::Platform;
using Quadrivon::TCellAddress;
using Quadrivon::TCellValue;
using Quadrivon::Fmx::TFmxQuadrivon;
using Quadrivon::Vcl::TQuadrivon;

// The caption the tab strip shows for a sheet: the VCL strip keeps it on the tab, the FireMonkey
// one in the label on the tab's rectangle.
std::u16string TabCaption(TQuadrivon& AControl, int32_t ASheet) {
  const auto* tab = AControl.SheetTabs()->TabOfSheet(ASheet);
  return tab ? tab->TabCaption : u"(no tab)";
}

const ::Fmx::TLabel* FirstLabel(const ::Fmx::TFmxObject* AObject) {
  if (const auto* label = dynamic_cast<const ::Fmx::TLabel*>(AObject)) return label;
  if (!AObject) return nullptr;
  for (int32_t i = 0; i < AObject->ChildrenCount(); ++i)
    if (const ::Fmx::TLabel* label = FirstLabel(AObject->Children(i))) return label;
  return nullptr;
}

std::u16string TabCaption(TFmxQuadrivon& AControl, int32_t ASheet) {
  const ::Fmx::TLabel* label = FirstLabel(AControl.SheetTabs()->TabOf(ASheet));
  return label ? label->Text() : u"(no tab)";
}

// A click on the tab of sheet ASheet, as the user gives it.
void ClickTab(TQuadrivon& AControl, int32_t ASheet) {
  AControl.SheetTabs()->TabClick(AControl.SheetTabs()->TabOfSheet(ASheet));
}
void ClickTab(TFmxQuadrivon& AControl, int32_t ASheet) { AControl.SheetTabs()->ClickTab(ASheet); }

template <class TControl>
class ControlSuites : public QdvTest::FilledControlFixture<TControl> {
 protected:
  ControlSuites() : QdvTest::FilledControlFixture<TControl>("qdv-control-suites") {}
  std::string Shown(const char16_t* AA1) {
    return Quadrivon::Utf16ToUtf8(
        this->Control->ActiveSheet()->GetEffectiveValue(TCellAddress::FromA1(AA1)).ToDisplayString());
  }
};

using Controls = ::testing::Types<TQuadrivon, TFmxQuadrivon>;
TYPED_TEST_SUITE(ControlSuites, Controls);

TYPED_TEST(ControlSuites, OneEditRecalculatesRaisesOnceAndUndoes) {
  TypeParam& c = *this->Control;
  c.ActiveSheet()->SetCellValue({2, 1}, TCellValue::FromFormula(u"=A1*3"));
  c.Recalculate();
  int changes = 0;
  std::u16string seen;
  c.OnCellChanged = [&](auto* ASender, int32_t ASheet, const TCellAddress& AAt, const TCellValue&, TCellValue& ANew) {
    EXPECT_EQ(static_cast<void*>(ASender), static_cast<void*>(&c));
    EXPECT_EQ(ASheet, 0);
    EXPECT_EQ(AAt.Col, 1);
    seen = ANew.ToDisplayString();
    ++changes;
  };
  c.SelectCell(1, 1);
  this->Enter(u"7");
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(seen, u"7");
  EXPECT_EQ(this->Shown(u"B1"), "21");
  EXPECT_TRUE(c.IsModified());
  c.Undo();
  EXPECT_EQ(this->Shown(u"A1"), "");
  EXPECT_EQ(this->Shown(u"B1"), "0");
}

// A commit recalculates from its cell, and what it shows is what a full recalculation shows: a
// spill whose formula a value replaced goes, a cell read through INDIRECT is followed.
TYPED_TEST(ControlSuites, CommitsShowWhatAFullRecalculationShows) {
  TypeParam& c = *this->Control;
  c.ActiveSheet()->SetCellValue({1, 1}, TCellValue::FromFormula(u"=SEQUENCE(3)"));
  c.ActiveSheet()->SetCellValue({2, 1}, TCellValue::FromNumber(5));
  c.ActiveSheet()->SetCellValue({3, 1}, TCellValue::FromFormula(u"=SUM(A1#)"));
  c.ActiveSheet()->SetCellValue({4, 1}, TCellValue::FromFormula(u"=INDIRECT(\"B\"&1)*2"));
  c.Recalculate();
  auto shown = [&] {
    std::string text;
    for (const char16_t* cell : {u"A1", u"A2", u"A3", u"B1", u"C1", u"D1"}) text += this->Shown(cell) + "|";
    return text;
  };
  auto expectFull = [&](const char* AStep) {
    const std::string now = shown();
    c.Recalculate();
    EXPECT_EQ(now, shown()) << AStep;
  };
  c.SelectCell(1, 1);
  this->Enter(u"9");
  EXPECT_EQ(shown(), "9|||5|#REF!|10|");
  expectFull("value over the spill");
  c.SelectCell(2, 1);
  this->Enter(u"6");
  EXPECT_EQ(this->Shown(u"D1"), "12");
  expectFull("INDIRECT");
  c.Undo();
  c.Undo();
  EXPECT_EQ(shown(), "1|2|3|5|6|10|");
  expectFull("undone");
  c.Redo();
  expectFull("redone");
}

TYPED_TEST(ControlSuites, ReadOnlyRefusesEditsAndCommands) {
  TypeParam& c = *this->Control;
  c.ActiveSheet()->SetCellValue({1, 1}, TCellValue::FromNumber(1));
  c.SetReadOnly(true);
  EXPECT_FALSE(c.CanModifyContent());
  EXPECT_FALSE(c.CanModifyFormat());
  EXPECT_FALSE(c.CanModifyStructure());
  c.SelectCell(1, 1);
  this->Enter(u"9");
  c.ClearContents();
  c.ClearAll();
  c.DeleteRows(1, 1);
  EXPECT_EQ(this->Shown(u"A1"), "1");
  EXPECT_EQ(c.AddSheet(), nullptr);
  EXPECT_FALSE(c.CanUndo());
}

// Rows or columns inserted where the sheet's last row or column holds a value are refused with a
// message; nothing moves and nothing is dropped.
TYPED_TEST(ControlSuites, InsertsThatWouldDropValuesAreRefused) {
  TypeParam& c = *this->Control;
  Quadrivon::TWorksheet* s = c.ActiveSheet();
  s->SetCellValue({2, Quadrivon::MaxRows}, TCellValue::FromNumber(7));
  s->SetCellValue({Quadrivon::MaxColumns, 3}, TCellValue::FromNumber(8));
  const std::size_t shown = this->Backend->DialogTexts().size();
  c.InsertRows(5, 1);
  c.InsertColumns(1, 2);
  ASSERT_EQ(this->Backend->DialogTexts().size(), shown + 2);
  EXPECT_EQ(this->Backend->DialogTexts().back(), Quadrivon::Frontend::InsertPushesContentOffMessage);
  EXPECT_EQ(s->GetStoredValue({2, Quadrivon::MaxRows}).Number, 7);
  EXPECT_EQ(s->GetStoredValue({Quadrivon::MaxColumns, 3}).Number, 8);
  EXPECT_FALSE(c.Workbook()->UndoManager().CanUndo());
  // With the last row empty again, a row goes in; the value in the last column stays above it.
  s->SetCellValue({2, Quadrivon::MaxRows}, TCellValue());
  c.InsertRows(4, 1);
  EXPECT_EQ(s->GetStoredValue({Quadrivon::MaxColumns, 3}).Number, 8);
  EXPECT_TRUE(c.Workbook()->UndoManager().CanUndo());
}

// So are inserts that would push a merge past the sheet's edge or drop a link there.
TYPED_TEST(ControlSuites, InsertsThatWouldPushMergesOrLinksOffAreRefused) {
  TypeParam& c = *this->Control;
  Quadrivon::TWorksheet* s = c.ActiveSheet();
  s->MergeRange(Quadrivon::TCellRange::Create(2, Quadrivon::MaxRows - 1, 3, Quadrivon::MaxRows));
  s->SetHyperlink(Quadrivon::MaxColumns, 4, u"https://example.com");
  const std::size_t shown = this->Backend->DialogTexts().size();
  c.InsertRows(5, 1);
  c.InsertColumns(1, 1);
  ASSERT_EQ(this->Backend->DialogTexts().size(), shown + 2);
  EXPECT_EQ(this->Backend->DialogTexts().back(), Quadrivon::Frontend::InsertPushesPartsOffMessage);
  EXPECT_EQ(s->Merges().Items().size(), 1u);
  EXPECT_EQ(s->HyperlinkCount(), 1);
  EXPECT_FALSE(c.Workbook()->UndoManager().CanUndo());
}

TYPED_TEST(ControlSuites, SheetCommandsKeepTheLastSheet) {
  TypeParam& c = *this->Control;
  ASSERT_NE(c.AddSheet(u"Two"), nullptr);
  EXPECT_EQ(c.ActiveSheetIndex(), 1);
  EXPECT_EQ(c.AddSheet(u"Two"), nullptr);
  EXPECT_FALSE(c.RenameSheet(0, u"Two"));
  EXPECT_FALSE(c.RenameSheet(0, u"a:b"));
  EXPECT_TRUE(c.RenameSheet(0, u"One"));
  EXPECT_TRUE(c.MoveSheet(1, 0));
  EXPECT_EQ(c.Workbook()->GetSheet(0)->Name(), u"Two");
  EXPECT_TRUE(c.RemoveSheet(0));
  EXPECT_FALSE(c.RemoveSheet(0));
  EXPECT_EQ(c.SheetCount(), 1);
  // Undo brings the removed sheet back, and the tabs show it.
  c.Undo();
  EXPECT_EQ(c.SheetCount(), 2);
}

TYPED_TEST(ControlSuites, HyperlinksFollowTheSameRules) {
  TypeParam& c = *this->Control;
  ASSERT_NE(c.AddSheet(u"Data"), nullptr);
  c.SetActiveSheetIndex(0);
  EXPECT_TRUE(c.FollowHyperlinkTarget(u"#Data!B2"));
  EXPECT_EQ(c.ActiveSheetIndex(), 1);
  const std::size_t opened = this->Backend->OpenedUrls().size();
  EXPECT_TRUE(c.FollowHyperlinkTarget(u"https://example.org/"));
  EXPECT_EQ(this->Backend->OpenedUrls().size(), opened + 1);
  EXPECT_FALSE(c.FollowHyperlinkTarget(u"calc.exe"));
  this->Backend->PushMessageDialogAnswer(1);  // No
  EXPECT_FALSE(c.FollowHyperlinkTarget(u"file:///etc/passwd"));
  EXPECT_EQ(this->Backend->OpenedUrls().size(), opened + 1);
}

// An internal link goes to its sheet and selects its cell, from any sheet; a web link with blanks
// around it opens; what finds no place (a missing, misspelt or hidden sheet) changes nothing.
TYPED_TEST(ControlSuites, InternalLinksSelectTheirCell) {
  TypeParam& c = *this->Control;
  ASSERT_NE(c.AddSheet(u"Sheet2"), nullptr);
  ASSERT_NE(c.AddSheet(u"My 'Q' sheet"), nullptr);
  ASSERT_NE(c.AddSheet(u"Hidden"), nullptr);
  c.HideSheet(3);
  struct {
    const char16_t* Target;
    int32_t From;  // the sheet active before
    bool Followed;
    int32_t Sheet;         // the sheet active after
    const char16_t* Cell;  // the cell selected after
  } const cases[] = {
      {u"#Sheet2!B3", 0, true, 1, u"B3"},
      {u"#Sheet2!B3", 1, true, 1, u"B3"},  // already there: the cell still changes
      {u"'My ''Q'' sheet'!$A$1", 0, true, 2, u"A1"},
      {u"#C5", 1, true, 1, u"C5"},
      {u"C5", 2, true, 2, u"C5"},
      {u"#B2:C4", 0, true, 0, u"B2"},
      {u" #Sheet2!D4 ", 0, true, 1, u"D4"},
      {u"#Missing!A1", 0, false, 0, u"E6"},
      {u"#Hiden!B3", 1, false, 1, u"E6"},   // misspelt
      {u"#Hidden!B3", 1, false, 1, u"E6"},  // a hidden sheet: nothing is selected on the active one
      {u"Hidden!B3", 0, false, 0, u"E6"},
      {u"#Hidden", 2, false, 2, u"E6"},
      {u"#XFE1", 1, false, 1, u"E6"},
      {u"#", 1, false, 1, u"E6"},
  };
  for (const auto& k : cases) {
    const std::string name = Quadrivon::Utf16ToUtf8(k.Target);
    c.SetActiveSheetIndex(k.From);
    c.SelectCell(5, 6);
    EXPECT_EQ(c.FollowHyperlinkTarget(k.Target), k.Followed) << name;
    EXPECT_EQ(c.ActiveSheetIndex(), k.Sheet) << name;
    EXPECT_EQ(TCellAddress::Create(c.ActiveCol(), c.ActiveRow()).ToA1(), k.Cell) << name;
  }
  const std::size_t opened = this->Backend->OpenedUrls().size();
  EXPECT_TRUE(c.FollowHyperlinkTarget(u" https://x "));
  ASSERT_EQ(this->Backend->OpenedUrls().size(), opened + 1);
  EXPECT_EQ(this->Backend->OpenedUrls().back(), u"https://x");
}

TYPED_TEST(ControlSuites, TheRoadOfOneEdit) {
  TypeParam& c = *this->Control;
  Quadrivon::TWorksheet* s = c.ActiveSheet();
  s->SetCellValue({2, 1}, TCellValue::FromNumber(1));
  s->SetCellValue({2, 2}, TCellValue::FromNumber(2));
  s->SetCellValue({2, 3}, TCellValue::FromNumber(4));
  c.SelectCell(1, 1);
  std::string events;
  c.OnEditCommit = [&](auto* ASender) {
    EXPECT_EQ(ASender, &c);
    events += "commit ";
  };
  c.OnCellChanged = [&](auto*, int32_t ASheet, const Quadrivon::TCellAddress& AAt, const TCellValue& AOld,
                        TCellValue& ANew) {
    events += "changed ";
    EXPECT_EQ(ASheet, 0);
    EXPECT_EQ(AAt.ToA1(), u"A1");  // the committed cell, not a result the recalculation stored
    EXPECT_EQ(AOld.Kind, Quadrivon::cvkEmpty);
    EXPECT_EQ(ANew.Formula, u"=SUM(B1:B3)");
  };
  c.OnHistoryChanged = [&](auto*) { events += "history "; };
  this->Enter(u"=SUM(B1:B3)");
  EXPECT_EQ(events, "history commit changed ");
  EXPECT_EQ(s->GetDisplayText(1, 1, &c.Workbook()->StyleSheet()), u"7");
  EXPECT_EQ(c.ActiveRow(), 2);
  EXPECT_TRUE(c.CanUndo());
  c.SelectCell(1, 1);
  EXPECT_EQ(c.FormulaBar()->GetPlainText(), u"=SUM(B1:B3)");

  // One undo step: undone at once, result and all.
  c.Undo();
  EXPECT_EQ(s->GetStoredValue({1, 1}).Kind, Quadrivon::cvkEmpty);
  EXPECT_FALSE(c.CanUndo());
  c.Redo();
  EXPECT_EQ(s->GetDisplayText(1, 1, &c.Workbook()->StyleSheet()), u"7");
  // A change of an input recalculates the sum.
  c.OnCellChanged = nullptr;
  c.SelectCell(2, 3);
  this->Enter(u"10");
  EXPECT_EQ(s->GetDisplayText(1, 1, &c.Workbook()->StyleSheet()), u"13");
}

TYPED_TEST(ControlSuites, AHandlerThatReplacesTheValueWritesItWithinTheCommitsUndoStep) {
  TypeParam& c = *this->Control;
  Quadrivon::TWorksheet* s = c.ActiveSheet();
  s->SetCellValue({2, 1}, TCellValue::FromFormula(u"=A1*2"));
  s->SetCellValue({3, 1}, TCellValue::FromFormula(u"=INDIRECT(\"A1\")*3"));  // no dependency reaches it
  c.Recalculate();
  int raised = 0;
  c.OnCellChanged = [&](auto*, int32_t, const Quadrivon::TCellAddress& AAt, const TCellValue&, TCellValue& ANew) {
    ++raised;
    EXPECT_EQ(AAt.ToA1(), u"A1");
    if (ANew.Kind == Quadrivon::cvkNumber && ANew.Number > 100) ANew = TCellValue::FromNumber(100);
  };
  for (const bool history : {true, false}) {
    c.Behavior().SetHistoryEnabled(history);
    c.Workbook()->UndoManager().Clear();
    raised = 0;
    c.SelectCell(1, 1);
    this->Enter(u"500");
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(s->GetStoredValue({1, 1}), TCellValue::FromNumber(100));
    EXPECT_EQ(s->GetDisplayText(2, 1, &c.Workbook()->StyleSheet()), u"200");
    EXPECT_EQ(s->GetDisplayText(3, 1, &c.Workbook()->StyleSheet()), u"300") << history;
    if (history) {
      c.Undo();  // one step takes the whole edit back
      EXPECT_EQ(s->GetStoredValue({1, 1}).Kind, Quadrivon::cvkEmpty);
      EXPECT_FALSE(c.CanUndo());
      EXPECT_EQ(s->GetDisplayText(2, 1, &c.Workbook()->StyleSheet()), u"0");
    }
    raised = 0;
    c.SelectCell(1, 1);
    this->Enter(u"7");  // left alone: no second store
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(s->GetStoredValue({1, 1}), TCellValue::FromNumber(7));
    EXPECT_EQ(s->GetDisplayText(2, 1, &c.Workbook()->StyleSheet()), u"14");
  }
}

// A handler's value on every road that raises the cell-changed event: the cell shows it, and one
// undo restores the sheet as it stood before the action (the handler's value included). After an
// undo the value is a step of its own: one undo takes it back and leaves the earlier steps alone.
TYPED_TEST(ControlSuites, AHandlersValueJoinsTheStepOfEachRoad) {
  TypeParam& c = *this->Control;
  Quadrivon::TWorksheet* s = c.ActiveSheet();
  Quadrivon::TDataValidationRule rule;
  rule.ValidationType = Quadrivon::dvtList;
  rule.Formula1 = u"\"Yes,No\"";
  rule.Ranges.push_back(Quadrivon::TCellRange::Create(5, 1, 5, 1));
  s->Validations().AddRule(rule);
  bool replace = false;
  std::optional<TCellAddress> reported;
  c.OnCellChanged = [&](auto*, int32_t, const TCellAddress& AAt, const TCellValue&, TCellValue& ANew) {
    if (!replace) return;
    reported = AAt;
    ANew = TCellValue::FromText(u"host");
  };
  auto press = [&](uint16_t AKey, uint32_t AShift = 0) {
    this->Window()->KeyDown(AKey, AShift);
    this->Window()->KeyUp(AKey);
    this->Backend->ProcessAll();
  };
  auto fill = [&] {  // the fill handle of A1:A2 dragged down to A4
    auto* view = c.GridView();
    Quadrivon::TGridRect handle;
    ASSERT_TRUE(view->Controller()->GetFillHandleRect(handle));
    const Quadrivon::TGridRect to = view->Controller()->GetCellRect(1, 4);
    const float x = view->GridClientRect().Left + (handle.Left + handle.Right) / 2;
    const float y = view->GridClientRect().Top + (handle.Top + handle.Bottom) / 2;
    const float y2 = view->GridClientRect().Top + (to.Top + to.Bottom) / 2;
    if constexpr (std::is_same_v<TypeParam, TQuadrivon>) {
      view->MouseDown(::Vcl::mbLeft, ::Vcl::ssLeft, static_cast<int32_t>(x), static_cast<int32_t>(y));
      view->MouseMove(::Vcl::ssLeft, static_cast<int32_t>(x), static_cast<int32_t>(y2));
      view->MouseUp(::Vcl::mbLeft, 0, static_cast<int32_t>(x), static_cast<int32_t>(y2));
    } else {
      view->MouseDown(::Fmx::TMouseButton::mbLeft, ::Fmx::ssLeft, x, y);
      view->MouseMove(::Fmx::ssLeft, x, y2);
      view->MouseUp(::Fmx::TMouseButton::mbLeft, 0, x, y2);
    }
  };
  struct TRoad {
    const char* Name;
    std::function<void()> Select, Act;
  };
  const std::vector<TRoad> roads = {
      {"commit", [&] { c.SelectCell(1, 1); }, [&] { this->Enter(u"500"); }},
      {"paste",
       [&] {
         c.SelectRange(Quadrivon::TCellRange::Create(1, 1, 1, 2));
         c.CopySelection();
         c.SelectCell(3, 1);
       },
       [&] { c.PasteAll(); }},
      {"fill", [&] { c.SelectRange(Quadrivon::TCellRange::Create(1, 1, 1, 2)); }, fill},
      {"clear", [&] { c.SelectRange(Quadrivon::TCellRange::Create(1, 1, 1, 2)); }, [&] { c.ClearContents(); }},
      {"insert rows", [&] { c.SelectCell(1, 1); }, [&] { c.InsertRows(1, 1); }},
      {"Delete", [&] { c.SelectCell(1, 2); }, [&] { press(::Vcl::VK_DELETE); }},
  };
  for (const TRoad& road : roads) {
    s->SetCellValue({1, 1}, TCellValue::FromNumber(1));
    s->SetCellValue({1, 2}, TCellValue::FromNumber(2));
    s->SetCellValue({2, 1}, TCellValue::FromNumber(9));
    c.Recalculate();
    c.Workbook()->UndoManager().Clear();
    road.Select();
    const std::string before = QdvTest::DumpWorkbook(*c.Workbook());
    replace = true;
    reported.reset();
    road.Act();
    replace = false;
    ASSERT_TRUE(reported) << road.Name;
    EXPECT_EQ(s->GetStoredValue(*reported), TCellValue::FromText(u"host")) << road.Name;
    c.Undo();
    EXPECT_EQ(QdvTest::DumpWorkbook(*c.Workbook()), before) << road.Name;
    EXPECT_FALSE(c.CanUndo()) << road.Name;
  }

  // The validation list's pick (the VCL control drops one).
  if constexpr (std::is_same_v<TypeParam, TQuadrivon>) {
    c.Workbook()->UndoManager().Clear();
    c.SelectCell(5, 1);
    const std::string before = QdvTest::DumpWorkbook(*c.Workbook());
    replace = true;
    c.ShowValidationList();
    ASSERT_TRUE(c.ValidationPopup()->Visible());
    press(::Vcl::VK_DOWN);
    press(::Vcl::VK_RETURN);
    replace = false;
    EXPECT_EQ(s->GetStoredValue({5, 1}), TCellValue::FromText(u"host"));
    c.Undo();
    EXPECT_EQ(QdvTest::DumpWorkbook(*c.Workbook()), before);
  }

  // Ctrl+Z: two edits, the second undone by the key; the handler's value is a step of its own.
  c.Workbook()->UndoManager().Clear();
  c.SelectCell(4, 1);
  this->Enter(u"first");
  c.SelectCell(4, 2);
  this->Enter(u"second");
  replace = true;
  reported.reset();
  press('Z', P::usCtrl);
  replace = false;
  ASSERT_TRUE(reported);
  EXPECT_EQ(s->GetStoredValue(*reported), TCellValue::FromText(u"host"));
  EXPECT_EQ(s->GetStoredValue({4, 1}), TCellValue::FromText(u"first"));
  c.Undo();  // the handler's step only
  EXPECT_EQ(s->GetStoredValue({4, 1}), TCellValue::FromText(u"first"));
  EXPECT_EQ(s->GetStoredValue({4, 2}).Kind, Quadrivon::cvkEmpty);
  c.Undo();
  EXPECT_EQ(s->GetStoredValue({4, 1}).Kind, Quadrivon::cvkEmpty);
}

// Without a window manager the window system can report a focus-out after a dialog closed and the
// form is active again; what is typed afterwards still reaches the grid, cell after cell.
TYPED_TEST(ControlSuites, TypingAfterALateFocusOutReachesTheGrid) {
  TypeParam& c = *this->Control;
  c.SelectCell(1, 1);
  this->Form->UiFocusChanged(false);
  this->Enter(u"ab");
  this->Enter(u"cd");
  this->Enter(u"ef");
  EXPECT_EQ(this->Shown(u"A1"), "ab");
  EXPECT_EQ(this->Shown(u"A2"), "cd");
  EXPECT_EQ(this->Shown(u"A3"), "ef");
}

// Ctrl+Z and Ctrl+Y in the grid after a sheet was added or taken out bring the tab strip along, as
// the control's Undo and Redo do.
TYPED_TEST(ControlSuites, UndoKeysInTheGridKeepTheTabsInStep) {
  TypeParam& c = *this->Control;
  const auto press = [this](uint16_t AKey) {
    this->Window()->KeyDown(AKey, P::usCtrl);
    this->Window()->KeyUp(AKey);
    this->Backend->ProcessAll();
  };
  ASSERT_NE(c.AddSheet(u"Added"), nullptr);
  c.SetActiveSheetIndex(0);
  c.GridView()->SetFocus();
  press('Z');  // the sheet goes
  EXPECT_EQ(c.SheetCount(), 1);
  EXPECT_EQ(TabCaption(c, 1), u"(no tab)");
  EXPECT_EQ(TabCaption(c, 0), c.Workbook()->GetSheet(0)->Name());
  press('Y');  // and comes back
  EXPECT_EQ(c.SheetCount(), 2);
  EXPECT_EQ(TabCaption(c, 1), u"Added");
  ASSERT_TRUE(c.RemoveSheet(1));
  c.GridView()->SetFocus();
  EXPECT_EQ(TabCaption(c, 1), u"(no tab)");
  press('Z');  // the removed sheet is back
  EXPECT_EQ(c.SheetCount(), 2);
  EXPECT_EQ(TabCaption(c, 1), u"Added");
}

// Ctrl+V with nothing to paste changes nothing and raises no cell-changed event, so a handler has
// nothing to answer.
TYPED_TEST(ControlSuites, APasteOfNothingRaisesNoCellChange) {
  TypeParam& c = *this->Control;
  P::Clipboard().Clear();
  if constexpr (std::is_same_v<TypeParam, TQuadrivon>) Quadrivon::Vcl::TQuadrivonClipboard::ClearInternal();
  else Quadrivon::Fmx::TQuadrivonClipboard::ClearInternal();
  int raised = 0;
  c.OnCellChanged = [&](auto*, int32_t, const TCellAddress&, const TCellValue&, TCellValue& ANew) {
    ++raised;
    ANew = TCellValue::FromText(u"host");
  };
  c.SelectCell(2, 2);
  const std::string before = QdvTest::DumpWorkbook(*c.Workbook());
  this->Window()->KeyDown('V', P::usCtrl);
  this->Window()->KeyUp('V');
  this->Backend->ProcessAll();
  EXPECT_EQ(raised, 0);
  EXPECT_EQ(QdvTest::DumpWorkbook(*c.Workbook()), before);
  EXPECT_FALSE(c.CanUndo());
}

TYPED_TEST(ControlSuites, DocumentsRoundTripAndAFailedLoadKeepsThePreviousOne) {
  TypeParam& c = *this->Control;
  this->Fill(c);
  const fs::path dir = this->Scratch();
  std::vector<std::string> progress;
  c.OnProgress = [&](auto*, int32_t APercent, const std::u16string& AStatus) {
    progress.push_back(std::to_string(APercent) + " " + Quadrivon::Utf16ToUtf8(AStatus));
  };
  for (const char* name : {"Book.xlsx", "Book.ods", "Book.qdv"}) {
    const std::u16string file = Quadrivon::Utf8ToUtf16((dir / name).string());
    c.SaveToFile(file);
    EXPECT_EQ(c.DocumentFileName(), file);
    EXPECT_FALSE(c.IsModified());
    auto other = std::make_unique<TypeParam>(this->Form.get());
    other->SetParent(this->Form.get());
    progress.clear();
    other->OnProgress = c.OnProgress;
    other->LoadFromFile(file);
    EXPECT_EQ(progress, (std::vector<std::string>{"0 Loading", "50 Reading", "100 Done"})) << name;
    EXPECT_EQ(other->SheetCount(), 2) << name;
    EXPECT_EQ(other->Workbook()->GetSheet(0)->GetDisplayText(2, 1, &other->Workbook()->StyleSheet()), u"6") << name;
    EXPECT_EQ(TabCaption(*other, 1), u"Second");
    EXPECT_FALSE(other->ExternalDataAllowed());
  }

  // A truncated file, a missing one and an unknown extension: the document, name and sheet stay.
  std::ofstream(dir / "Cut.xlsx", std::ios::binary) << "PK\x03\x04 and nothing more";
  const std::u16string name = c.DocumentFileName();
  c.SetActiveSheetIndex(1);
  const std::string before = QdvTest::DumpWorkbook(*c.Workbook());
  for (const char* bad : {"Cut.xlsx", "Missing.xlsx", "Book.txt"}) {
    EXPECT_ANY_THROW(c.LoadFromFile(Quadrivon::Utf8ToUtf16((dir / bad).string()))) << bad;
    EXPECT_EQ(c.DocumentFileName(), name);
    EXPECT_EQ(c.ActiveSheetIndex(), 1);
    EXPECT_EQ(QdvTest::DumpWorkbook(*c.Workbook()), before) << bad;
  }
  try {
    c.SaveToFile(u"Book.txt");
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Unsupported file format: Book.txt");
  }
  EXPECT_EQ(c.DocumentFileName(), name);

  // A CSV save is not the document's name and keeps it modified.
  c.ActiveSheet()->SetCellText({5, 5}, u"later");
  c.SaveToFile(Quadrivon::Utf8ToUtf16((dir / "Out.csv").string()));
  EXPECT_EQ(c.DocumentFileName(), name);
  EXPECT_TRUE(c.IsModified());

  c.NewWorkbook();
  EXPECT_TRUE(c.DocumentFileName().empty());
  EXPECT_EQ(c.SheetCount(), 1);
  EXPECT_TRUE(c.ExternalDataAllowed());
}

// A rename carries the formulas naming the sheet along, and a formula that named the new name
// before reads the sheet at once, with the history on and off.
TYPED_TEST(ControlSuites, RenameCarriesFormulasAlongAndRecalculates) {
  TypeParam& c = *this->Control;
  ASSERT_NE(c.AddSheet(u"Input"), nullptr);
  Quadrivon::TWorksheet& first = *c.Workbook()->GetSheet(0);
  c.Workbook()->GetSheet(1)->SetCellValue({1, 1}, TCellValue::FromNumber(21));
  first.SetCellValue({1, 1}, TCellValue::FromFormula(u"=Input!A1*2"));
  first.SetCellValue({2, 1}, TCellValue::FromFormula(u"=Prices!A1"));
  first.SetCellValue({3, 1}, TCellValue::FromFormula(u"=Costs!A1"));
  c.Recalculate();
  auto shown = [&first](int32_t ACol) {
    return Quadrivon::Utf16ToUtf8(first.GetEffectiveValue({ACol, 1}).ToDisplayString());
  };
  EXPECT_EQ(shown(2), "#REF!");
  c.Behavior().SetHistoryEnabled(true);
  EXPECT_TRUE(c.RenameSheet(1, u"Prices"));
  EXPECT_EQ(first.GetStoredValue({1, 1}), TCellValue::FromFormula(u"=Prices!A1*2"));
  EXPECT_EQ(shown(1), "42");
  EXPECT_EQ(shown(2), "21");
  EXPECT_EQ(shown(3), "#REF!");
  c.Behavior().SetHistoryEnabled(false);
  EXPECT_TRUE(c.RenameSheet(1, u"Costs"));
  EXPECT_EQ(first.GetStoredValue({2, 1}), TCellValue::FromFormula(u"=Costs!A1"));
  EXPECT_EQ(shown(1), "42");
  EXPECT_EQ(shown(3), "21");
}

TYPED_TEST(ControlSuites, SheetCommandsCheckNamesAndKeepOneSheet) {
  TypeParam& c = *this->Control;
  int changes = 0;
  c.OnSheetChanged = [&](auto*) { ++changes; };
  ASSERT_NE(c.AddSheet(), nullptr);
  EXPECT_EQ(c.ActiveSheet()->Name(), u"Sheet2");
  EXPECT_EQ(c.ActiveSheetIndex(), 1);
  c.RenameSheet(0, u"Sheet3");
  EXPECT_EQ(c.AddSheet()->Name(), u"Sheet4");  // Sheet3 is taken
  EXPECT_EQ(c.AddSheet(u"sheet4"), nullptr);   // any case
  EXPECT_EQ(c.AddSheet(u"a/b"), nullptr);

  c.Workbook()->ClearModified();
  EXPECT_FALSE(c.RenameSheet(1, u""));
  EXPECT_FALSE(c.RenameSheet(1, u"SHEET3"));
  EXPECT_FALSE(c.RenameSheet(1, u"x[1]"));
  EXPECT_FALSE(c.RenameSheet(9, u"Fine"));
  EXPECT_FALSE(c.IsModified());
  EXPECT_TRUE(c.RenameSheet(1, u"Budget's"));
  EXPECT_TRUE(c.IsModified());
  EXPECT_EQ(TabCaption(c, 1), u"Budget's");

  // Moving is one undo step; the sheet keeps its content and its place in the tabs follows.
  c.Workbook()->GetSheet(2)->SetCellText({1, 1}, u"moved");
  EXPECT_TRUE(c.MoveSheet(2, 0));
  EXPECT_EQ(c.Workbook()->GetSheet(0)->GetStoredValue({1, 1}), TCellValue::FromText(u"moved"));
  EXPECT_EQ(TabCaption(c, 0), c.Workbook()->GetSheet(0)->Name());
  c.Undo();
  EXPECT_EQ(c.Workbook()->GetSheet(2)->GetStoredValue({1, 1}), TCellValue::FromText(u"moved"));
  EXPECT_FALSE(c.MoveSheet(0, 7));

  EXPECT_TRUE(c.RemoveSheet(2));
  EXPECT_TRUE(c.RemoveSheet(1));
  EXPECT_FALSE(c.RemoveSheet(0));  // the last sheet stays
  EXPECT_EQ(c.SheetCount(), 1);
  EXPECT_GT(changes, 0);

  c.Behavior().SetAllowInsert(false);
  EXPECT_EQ(c.AddSheet(), nullptr);
  EXPECT_EQ(c.SheetCount(), 1);
}

TYPED_TEST(ControlSuites, PermissionsRefuseSilently) {
  TypeParam& c = *this->Control;
  c.ActiveSheet()->SetCellValue({1, 1}, TCellValue::FromNumber(5));
  c.SelectCell(1, 1);
  c.SetReadOnly(true);
  EXPECT_TRUE(c.GridView()->ReadOnly);
  c.ClearContents();
  c.InsertRows(1, 2);
  c.MergeCells();
  EXPECT_EQ(c.ActiveSheet()->GetStoredValue({1, 1}), TCellValue::FromNumber(5));
  EXPECT_FALSE(c.CanUndo());
  c.CopySelection();  // copying stays allowed
  c.PasteAll();       // a read-only control does not paste
  EXPECT_FALSE(c.CanUndo());
  c.SetReadOnly(false);
  c.ClearContents();
  EXPECT_EQ(c.ActiveSheet()->GetStoredValue({1, 1}).Kind, Quadrivon::cvkEmpty);
  EXPECT_TRUE(c.CanUndo());

  // View limits.
  c.SetZoom(5);
  EXPECT_EQ(c.Zoom(), 10);
  c.SetZoom(1000);
  EXPECT_EQ(c.Zoom(), 400);
  c.SetFrozenRows(-3);
  EXPECT_EQ(c.FrozenRows(), 0);
  c.SetFrozenRows(5000000);
  EXPECT_EQ(c.FrozenRows(), Quadrivon::MaxRows - 1);
}

TYPED_TEST(ControlSuites, WritesThroughPartOfAnArrayAreRefusedWithTheMessage) {
  TypeParam& c = *this->Control;
  Quadrivon::TWorksheet* s = c.ActiveSheet();
  using Quadrivon::TCellRange;
  Quadrivon::TCell array;
  array.Value = TCellValue::FromFormula(u"=1+1");
  array.ArrayArea = {2, 2};
  s->SetCell({3, 52}, array);  // C52:D53
  s->SetCellValue({6, 55}, TCellValue::FromNumber(7));
  s->SetCellValue({7, 56}, TCellValue::FromNumber(8));
  const Quadrivon::IUndoCommand* step = c.Workbook()->UndoManager().NextUndo();
  const std::size_t shown = this->Backend->DialogTexts().size();
  // One cell pasted onto a cell the formula shows in; the block's first column merged, then cut.
  c.SelectRange(TCellRange::FromA1(u"F55"));
  c.CopySelection();
  c.SelectRange(TCellRange::FromA1(u"D53"));
  c.PasteAll();
  c.SelectRange(TCellRange::FromA1(u"C52:C53"));
  c.MergeCells();
  c.CutSelection();
  ASSERT_EQ(this->Backend->DialogTexts().size(), shown + 3);
  for (std::size_t i = shown; i < shown + 3; ++i)
    EXPECT_EQ(this->Backend->DialogTexts()[i], Quadrivon::ArrayPartRefusalMessage);
  EXPECT_EQ(step, c.Workbook()->UndoManager().NextUndo());
  EXPECT_EQ(s->Merges().Count(), 0);
  EXPECT_EQ(s->GetCell({3, 52}).ArrayArea, (Quadrivon::TArrayFormulaArea{2, 2}));
  // A block pasted over the whole of it replaces it, in one undo step.
  c.SelectRange(TCellRange::FromA1(u"F55:G56"));
  c.CopySelection();
  c.SelectRange(TCellRange::FromA1(u"C52"));
  c.PasteAll();
  EXPECT_EQ(this->Backend->DialogTexts().size(), shown + 3);
  EXPECT_FALSE(s->GetCell({3, 52}).ArrayArea.IsSet());
  EXPECT_EQ(Quadrivon::Utf16ToUtf8(s->GetCell({3, 52}).Value.ToDisplayString()), "7");
  c.Undo();
  EXPECT_EQ(s->GetCell({3, 52}).ArrayArea, (Quadrivon::TArrayFormulaArea{2, 2}));
}

// The grid's keys are one table on both controls (Ctrl+Insert copies, Shift+Insert pastes, Delete
// over part of an array is refused with the message), and a paste refused for a locked cell says
// so in the same words whether a key or a member started it.
TYPED_TEST(ControlSuites, GridKeysAndPasteRefusalsAreOneTable) {
  TypeParam& c = *this->Control;
  Quadrivon::TWorksheet* s = c.ActiveSheet();
  using Quadrivon::TCellRange;
  const auto press = [this](uint16_t AKey, uint32_t AShift) {
    this->Window()->KeyDown(AKey, AShift);
    this->Window()->KeyUp(AKey);
    this->Backend->ProcessAll();
  };
  s->SetCellText({1, 1}, u"k");
  c.SelectCell(1, 1);
  press(::Vcl::VK_INSERT, P::usCtrl);
  c.SelectCell(2, 1);
  press(::Vcl::VK_INSERT, P::usShift);
  EXPECT_EQ(this->Shown(u"B1"), "k");

  Quadrivon::TCell array;
  array.Value = TCellValue::FromFormula(u"=1+1");
  array.ArrayArea = {2, 2};
  s->SetCell({3, 52}, array);  // C52:D53
  c.SelectRange(TCellRange::FromA1(u"D53"));
  const std::size_t shown = this->Backend->DialogTexts().size();
  press(::Vcl::VK_DELETE, 0);
  ASSERT_EQ(this->Backend->DialogTexts().size(), shown + 1);
  EXPECT_EQ(this->Backend->DialogTexts().back(), Quadrivon::ArrayPartRefusalMessage);
  EXPECT_EQ(s->GetCell({3, 52}).ArrayArea, (Quadrivon::TArrayFormulaArea{2, 2}));

  c.SelectCell(1, 1);
  c.CopySelection();
  s->SetProtected(true);
  c.Protection().SetAllowFormatCells(true);  // the control lets the paste try; the locked cell refuses it
  c.SelectCell(1, 5);
  c.PasteAll();
  ASSERT_EQ(this->Backend->DialogTexts().size(), shown + 2) << "PasteAll";
  press('V', P::usCtrl);
  ASSERT_EQ(this->Backend->DialogTexts().size(), shown + 3);
  EXPECT_EQ(this->Backend->DialogTexts()[shown + 1], Quadrivon::Frontend::ProtectedPasteMessage);
  EXPECT_EQ(this->Backend->DialogTexts()[shown + 2], Quadrivon::Frontend::ProtectedPasteMessage);
  EXPECT_EQ(s->GetStoredValue({1, 5}).Kind, Quadrivon::cvkEmpty);
}

TYPED_TEST(ControlSuites, HyperlinksOpenAskOrRefuse) {
  TypeParam& c = *this->Control;
  c.AddSheet(u"Data");
  c.SetActiveSheetIndex(0);
  struct {
    const char16_t* Target;
    int32_t Answer;  // the message box's scripted answer: -1 none asked
    bool Followed;
    const char16_t* Opened;
  } const cases[] = {
      {u"https://example.org/", -1, true, u"https://example.org/"},
      {u"www.example.org", -1, true, u"https://www.example.org"},
      {u"mailto:a@example.org", -1, true, u"mailto:a@example.org"},
      {u"file:///etc/passwd", 1, false, nullptr},                 // No
      {u"ftp://example.org/f", 0, true, u"ftp://example.org/f"},  // Yes
      {u"calc.exe", -1, false, nullptr},
      {u"https://exa\nmple.org", -1, false, nullptr},
  };
  for (const auto& k : cases) {
    const std::size_t opened = this->Backend->OpenedUrls().size();
    const std::size_t asked = this->Backend->DialogTexts().size();
    if (k.Answer >= 0) this->Backend->PushMessageDialogAnswer(k.Answer);
    EXPECT_EQ(c.FollowHyperlinkTarget(k.Target), k.Followed);
    EXPECT_EQ(this->Backend->DialogTexts().size(), asked + (k.Answer >= 0 ? 1 : 0));
    if (k.Opened) {
      ASSERT_EQ(this->Backend->OpenedUrls().size(), opened + 1);
      EXPECT_EQ(this->Backend->OpenedUrls().back(), k.Opened);
    } else {
      EXPECT_EQ(this->Backend->OpenedUrls().size(), opened);
    }
  }
  this->Backend->SetOpenUrlResult(false);  // no program took it: not followed
  EXPECT_FALSE(c.FollowHyperlinkTarget(u"https://example.org/"));
  EXPECT_TRUE(c.FollowHyperlinkTarget(u"#Data!B2"));
  EXPECT_EQ(c.ActiveSheetIndex(), 1);
}

TYPED_TEST(ControlSuites, AFileHeldByAnotherProgramOpensAsAReadOnlySnapshot) {
  TypeParam& c = *this->Control;
  this->Fill(c);
  const fs::path dir = this->Scratch();
  const std::u16string file = Quadrivon::Utf8ToUtf16((dir / "Held.qdv").string());
  c.SaveToFile(file);
  // The file itself cannot be opened: the reader gets a copy, as the shared open does.
  Quadrivon::Frontend::SetDocumentOpener(
      [](const std::string& AName, std::unique_ptr<std::istream>& AStream, bool& AIsCopy) {
        AStream = std::make_unique<std::ifstream>(AName, std::ios::binary);
        AIsCopy = true;
      });
  struct TRestore {
    ~TRestore() { Quadrivon::Frontend::SetDocumentOpener(nullptr); }
  } restore;
  auto other = std::make_unique<TypeParam>(this->Form.get());
  other->SetParent(this->Form.get());
  const std::size_t shown = this->Backend->DialogTexts().size();
  other->LoadFromFile(file);
  ASSERT_EQ(this->Backend->DialogTexts().size(), shown + 1);
  EXPECT_EQ(this->Backend->DialogTexts().back(),
            u"The file is open in another program. A read-only snapshot was loaded. Use Save As to save your changes.");
  EXPECT_TRUE(other->FileSnapshot());
  EXPECT_TRUE(other->GridView()->ReadOnly);
  EXPECT_FALSE(other->ReadOnly());
  EXPECT_FALSE(other->CanModifyContent());
  EXPECT_FALSE(other->CanModifyFormat());
  EXPECT_FALSE(other->CanModifyStructure());
  EXPECT_EQ(other->AddSheet(), nullptr);
  other->NewWorkbook();
  EXPECT_FALSE(other->FileSnapshot());
  EXPECT_TRUE(other->CanModifyContent());
  EXPECT_FALSE(other->GridView()->ReadOnly);
}

// What a load or save has to tell: kept for the host and raised as an event, never a message box
// from the host's own calls.
TYPED_TEST(ControlSuites, LoadsAndSavesTellTheHostWhatTheFileCouldNotHold) {
  TypeParam& c = *this->Control;
  this->Fill(c);
  QdvTest::AddMacroProject(*c.Workbook());
  const fs::path dir = this->Scratch();
  std::vector<Quadrivon::Frontend::TDocumentMessages> raised;
  c.OnDocumentMessages = [&](auto* ASender, const Quadrivon::Frontend::TDocumentMessages& AMessages, bool&) {
    EXPECT_EQ(static_cast<void*>(ASender), static_cast<void*>(&c));
    raised.push_back(AMessages);
  };
  const std::size_t boxes = this->Backend->DialogTexts().size();

  const std::u16string xlsx = Quadrivon::Utf8ToUtf16((dir / "Macros.xlsx").string());
  c.SaveToFile(xlsx);
  ASSERT_EQ(raised.size(), 1u);
  EXPECT_EQ(raised[0].Action, Quadrivon::Frontend::daSave);
  EXPECT_EQ(raised[0].FileName, xlsx);
  EXPECT_EQ(raised[0].Lines, std::vector<std::u16string>{u"The workbook's macros are not saved: a file named .xlsx "
                                                         u"cannot hold them (save it as .xlsm to keep them)"});
  EXPECT_EQ(c.DocumentMessages().Lines, raised[0].Lines);
  EXPECT_EQ(c.DocumentFileName(), xlsx);

  c.SaveToFile(Quadrivon::Utf8ToUtf16((dir / "Macros.xlsm").string()));
  EXPECT_EQ(raised.size(), 1u);
  EXPECT_TRUE(c.DocumentMessages().Empty());

  const std::u16string noted = Quadrivon::Utf8ToUtf16((dir / "Noted.xlsx").string());
  QdvTest::WriteNotedXlsx(Quadrivon::Utf16ToUtf8(noted));
  c.LoadFromFile(noted);
  ASSERT_EQ(raised.size(), 2u);
  EXPECT_EQ(raised[1].Action, Quadrivon::Frontend::daLoad);
  EXPECT_EQ(raised[1].FileName, noted);
  ASSERT_EQ(raised[1].Lines.size(), 1u);
  EXPECT_NE(Quadrivon::Utf16ToUtf8(raised[1].Lines[0]).find(QdvTest::NotedXlsxMissingPart), std::string::npos);
  EXPECT_EQ(this->Shown(u"A1"), "42");

  std::ifstream stream(dir / "Noted.xlsx", std::ios::binary);
  c.LoadFromStream(stream, Quadrivon::ffXlsx);
  ASSERT_EQ(raised.size(), 3u);
  EXPECT_TRUE(raised[2].FileName.empty());

  // A failed load has nothing to tell; a new workbook forgets the last notes.
  EXPECT_ANY_THROW(c.LoadFromFile(Quadrivon::Utf8ToUtf16((dir / "Missing.xlsx").string())));
  EXPECT_TRUE(c.DocumentMessages().Empty());
  c.LoadFromFile(noted);
  c.NewWorkbook();
  EXPECT_TRUE(c.DocumentMessages().Empty());
  EXPECT_EQ(raised.size(), 4u);
  EXPECT_EQ(this->Backend->DialogTexts().size(), boxes);
}

// What the first computing of a loaded workbook refuses to keep (a legacy array block past the
// room of the workbook's array results shows #NUM!) is told with the reader's notes; a load of a
// workbook that fits tells nothing.
TYPED_TEST(ControlSuites, ALoadTellsOfABlockPastTheWorkbooksRoom) {
  // Both controls load through the shared document commands; under the sanitizers, where each
  // load computes four million values slowly, the VCL control alone checks that path.
  if (QdvTest::Sanitized && !std::is_same_v<TypeParam, Quadrivon::Vcl::TQuadrivon>)
    GTEST_SKIP() << "the plain build checks this control";
  TypeParam& c = *this->Control;
  std::vector<Quadrivon::Frontend::TDocumentMessages> raised;
  c.OnDocumentMessages = [&](auto*, const Quadrivon::Frontend::TDocumentMessages& AMessages, bool&) {
    raised.push_back(AMessages);
  };
  const fs::path dir = this->Scratch();
  const auto save = [&](int ABlocks, const char* AName) {
    Quadrivon::TWorkbook book;
    Quadrivon::TWorksheet* sheet = book.GetSheet(0) ? book.GetSheet(0) : book.AddSheet(u"Sheet1");
    book.AddSheet(u"Empty");
    // Blocks of two columns over all rows but one: two fit, a third does not.
    const char16_t* anchors[] = {u"A1", u"C1", u"E1"};
    for (int i = 0; i < ABlocks; ++i) {
      Quadrivon::TCell cell;
      cell.Value = Quadrivon::TCellValue::FromFormula(u"=ROW(Empty!A2:A1048576)+COLUMN(Empty!A1:B1)/10");
      cell.ArrayArea = {Quadrivon::MaxRows - 1, 2};
      sheet->SetCell(Quadrivon::TCellAddress::FromA1(anchors[i]), cell);
    }
    const std::u16string file = Quadrivon::Utf8ToUtf16((dir / AName).string());
    Quadrivon::TQdvIO::SaveToFile(book, Quadrivon::Utf16ToUtf8(file));
    return file;
  };
  const std::u16string tooMany = save(3, "Blocks.qdv"), fitting = save(1, "Fits.qdv");
  const std::size_t boxes = this->Backend->DialogTexts().size();
  c.LoadFromFile(tooMany);
  ASSERT_EQ(raised.size(), 1u);
  ASSERT_EQ(raised[0].Lines.size(), 1u);
  EXPECT_NE(raised[0].Lines[0].find(u"is not kept, as the workbook's array results would hold more than 4,194,304 "
                                    u"values; the block shows #NUM!"),
            std::u16string::npos)
      << Quadrivon::Utf16ToUtf8(raised[0].Lines[0]);
  EXPECT_EQ(c.DocumentMessages().Lines, raised[0].Lines);
  EXPECT_EQ(this->Backend->DialogTexts().size(), boxes);  // the host's own load: an event, no box
  // Loaded again, it is told again; a workbook that fits has nothing to tell.
  c.LoadFromFile(tooMany);
  ASSERT_EQ(raised.size(), 2u);
  EXPECT_EQ(raised[1].Lines, raised[0].Lines);
  c.LoadFromFile(fitting);
  EXPECT_EQ(raised.size(), 2u);
  EXPECT_TRUE(c.DocumentMessages().Empty());
}

// The user's Open, Save and Save As show the notes in a message box unless the host handled them,
// and a failure in an error box.
TYPED_TEST(ControlSuites, TheUsersOpenAndSaveShowTheNotesTheHostLeftUnhandled) {
  TypeParam& c = *this->Control;
  this->Fill(c);
  QdvTest::AddMacroProject(*c.Workbook());
  const fs::path dir = this->Scratch();
  auto name = [&](const char* AName) { return Quadrivon::Utf8ToUtf16((dir / AName).string()); };
  QdvTest::WriteNotedXlsx((dir / "Noted.xlsx").string());
  const std::u16string macroNote =
      u"The workbook's macros are not saved: a file named .xlsx cannot hold them (save it as .xlsm to keep them)";
  int handled = 0;
  bool handles = false;
  c.OnDocumentMessages = [&](auto*, const Quadrivon::Frontend::TDocumentMessages&, bool& AHandled) {
    ++handled;
    AHandled = handles;
  };
  const auto& boxes = this->Backend->DialogTexts();
  struct {
    const char* Command;
    const char* Answer;  // the file dialog's; null: cancelled
    bool Handles;
    bool Result;
    const char16_t* Box;  // the message box shown; null: none
  } const cases[] = {
      {"save as", "Book.xlsx", false, true, u"\"Book.xlsx\" was saved with these notes:\n"},
      {"save", nullptr, false, true, u"\"Book.xlsx\" was saved with these notes:\n"},  // no dialog: its name
      {"save", nullptr, true, true, nullptr},
      {"save as", "Book.xlsm", false, true, nullptr},
      {"open", "Noted.xlsx", false, true, u"\"Noted.xlsx\" was opened with these notes:\n"},
      {"open", "Noted.xlsx", true, true, nullptr},
      {"open", "Book.xlsm", false, true, nullptr},
      {"open", nullptr, false, false, nullptr},
      {"open", "Missing.xlsx", false, false, u"File not found: "},
      {"save as", "Book.txt", false, false, u"Unsupported file format: "},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.Command) + " " + (k.Answer ? k.Answer : "(cancelled)"));
    const std::size_t shown = boxes.size(), asked = this->Backend->FileDialogs().size();
    const bool dialog = std::string(k.Command) != "save";
    if (dialog) this->Backend->PushFileDialogAnswer(k.Answer ? std::optional(name(k.Answer)) : std::nullopt);
    handles = k.Handles;
    const bool result = std::string(k.Command) == "open"   ? c.OpenDocument()
                        : std::string(k.Command) == "save" ? c.SaveDocument()
                                                           : c.SaveDocumentAs();
    EXPECT_EQ(result, k.Result);
    EXPECT_EQ(this->Backend->FileDialogs().size(), asked + (dialog ? 1 : 0));
    if (!k.Box) {
      EXPECT_EQ(boxes.size(), shown);
      continue;
    }
    ASSERT_EQ(boxes.size(), shown + 1);
    EXPECT_TRUE(boxes.back().starts_with(k.Box)) << Quadrivon::Utf16ToUtf8(boxes.back());
  }
  EXPECT_EQ(handled, 5);
  EXPECT_TRUE(this->Backend->FileDialogs().front().Save);
  EXPECT_EQ(c.DocumentFileName(), name("Book.xlsm"));  // the failed save kept the name

  // A host that opens through its own code shows the notes as the commands do.
  const std::size_t shown = boxes.size();
  c.SaveToFile(name("Again.xlsx"));
  EXPECT_EQ(boxes.size(), shown);
  c.ShowDocumentMessages();
  ASSERT_EQ(boxes.size(), shown + 1);
  EXPECT_EQ(boxes.back(), u"\"Again.xlsx\" was saved with these notes:\n" + macroNote);
}

// A workbook written by one control reads back in the other with an equal dump.
TEST(ControlSuitesAcross, WorkbooksOpenInTheOtherControlUnchanged) {
  auto backend = std::make_shared<Quadrivon::Platform::THeadlessUiBackend>();
  Quadrivon::Platform::SetUiBackend(backend);
  {
    auto vclForm = QdvTest::TControlForm<TQuadrivon>::Create();
    auto fmxForm = QdvTest::TControlForm<TFmxQuadrivon>::Create();
    TQuadrivon& vcl = *QdvTest::TControlForm<TQuadrivon>::Place(*vclForm);
    TFmxQuadrivon& fmx = *QdvTest::TControlForm<TFmxQuadrivon>::Place(*fmxForm);
    Quadrivon::TWorksheet* sheet = vcl.ActiveSheet();
    sheet->SetCellValue({1, 1}, TCellValue::FromNumber(2.5));
    sheet->SetCellValue({1, 2}, TCellValue::FromFormula(u"=A1*4"));
    sheet->SetCellText({2, 1}, u"d\u00e9j\u00e0");
    vcl.AddSheet(u"Second")->SetCellText({3, 3}, u"x");
    vcl.Recalculate();
    const fs::path dir = fs::temp_directory_path() / ("qdv-across-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const char* ext : {".xlsx", ".ods", ".qdv"}) {
      const std::u16string there = Quadrivon::Utf8ToUtf16((dir / (std::string("vcl") + ext)).string());
      const std::u16string back = Quadrivon::Utf8ToUtf16((dir / (std::string("fmx") + ext)).string());
      vcl.SaveToFile(there);
      fmx.LoadFromFile(there);
      fmx.SaveToFile(back);
      vcl.LoadFromFile(back);
      const std::string a = QdvTest::DumpWorkbook(*fmx.Workbook()), b = QdvTest::DumpWorkbook(*vcl.Workbook());
      EXPECT_EQ(a, b) << ext << ": " << QdvTest::FirstDifference(a, b);
    }
    fs::remove_all(dir);
  }
  Quadrivon::Platform::SetUiBackend(nullptr);
}

// Leaving the cell commits what is being typed, whichever way the cell is left: a click on another
// tab, a switch by code, a save. A value the cell's validation refuses keeps the editor open where
// it was, and the sheet with it.
TYPED_TEST(ControlSuites, LeavingTheCellCommitsTheEditOrKeepsItOpenWhereItWas) {
  TypeParam& c = *this->Control;
  this->Fill(c);
  c.SetActiveSheetIndex(0);
  const std::u16string file = Quadrivon::Utf8ToUtf16((this->Scratch() / "Left.xlsx").string());
  c.SaveToFile(file);
  using TLeave = std::function<void(TypeParam&)>;
  const std::vector<std::pair<const char*, TLeave>> ways = {
      {"tab click", [](TypeParam& AControl) { ClickTab(AControl, 1); }},
      {"switch by code", [](TypeParam& AControl) { AControl.SetActiveSheetIndex(1); }},
      {"save", [](TypeParam& AControl) { AControl.SaveDocument(); }},
  };
  int32_t row = 5;
  for (const auto& [way, leave] : ways) {
    c.SetActiveSheetIndex(0);
    c.SelectCell(3, row);
    c.BeginEdit(u"typed");
    ASSERT_TRUE(c.IsEditing()) << way;
    leave(c);
    EXPECT_FALSE(c.IsEditing()) << way;
    EXPECT_EQ(c.Workbook()->GetSheet(0)->GetCell(TCellAddress::Create(3, row)).Value.ToDisplayString(), u"typed")
        << way;
    ++row;
  }
  Quadrivon::Frontend::TDocumentRead saved = Quadrivon::Frontend::ReadDocumentFile(file, nullptr);
  ASSERT_TRUE(saved.Content);
  EXPECT_EQ(saved.Content->GetSheet(0)->GetCell(TCellAddress::Create(3, 7)).Value.ToDisplayString(), u"typed");

  // A whole number between 1 and 9, refused with Stop: the editor stays open on the first sheet.
  Quadrivon::TDataValidationRule rule;
  rule.ValidationType = Quadrivon::dvtWhole;
  rule.Operator_ = Quadrivon::dvoBetween;
  rule.Formula1 = u"1";
  rule.Formula2 = u"9";
  rule.Ranges.push_back(Quadrivon::TCellRange::Create(4, 1, 4, 1));
  c.SetActiveSheetIndex(0);
  c.ActiveSheet()->Validations().AddRule(rule);
  c.SelectCell(4, 1);
  c.BeginEdit(u"500");
  this->Backend->PushMessageDialogAnswer(0);  // the refusal's OK
  ClickTab(c, 1);
  EXPECT_EQ(c.ActiveSheetIndex(), 0);
  EXPECT_TRUE(c.IsEditing());
  this->Backend->PushMessageDialogAnswer(0);
  c.SetActiveSheetIndex(1);
  EXPECT_EQ(c.ActiveSheetIndex(), 0);
  EXPECT_TRUE(c.IsEditing());
  EXPECT_TRUE(c.ActiveSheet()->GetCell(TCellAddress::Create(4, 1)).Value.ToDisplayString().empty());
  // Nor does a print go ahead without it.
  this->Backend->PushMessageDialogAnswer(0);
  EXPECT_FALSE(c.Print(false));
  EXPECT_EQ(c.LastPrintError(), Quadrivon::Frontend::EditOpenPrintError);
  EXPECT_TRUE(c.IsEditing());
  c.CancelEdit();
}

// A file nobody changed is not modified once it is open, though its formulas had no stored
// results and were computed on opening.
TYPED_TEST(ControlSuites, AnUntouchedFileIsNotModified) {
  TypeParam& c = *this->Control;
  Quadrivon::TWorkbook book;
  book.GetSheet(0)->SetCellValue({1, 1}, TCellValue::FromNumber(2));
  book.GetSheet(0)->SetCellValue({2, 1}, TCellValue::FromFormula(u"=A1*3"));  // no result stored
  const std::u16string file = Quadrivon::Utf8ToUtf16((this->Scratch() / "Untouched.qdv").string());
  Quadrivon::TQdvIO::SaveToFile(book, Quadrivon::Utf16ToUtf8(file));
  c.LoadFromFile(file);
  EXPECT_EQ(this->Shown(u"B1"), "6");
  EXPECT_FALSE(c.IsModified());
  this->Enter(u"7");
  EXPECT_TRUE(c.IsModified());
}

// A chart sheet holds its chart and no cells: typing, Delete, a paste and the format commands
// leave it as it was.
TYPED_TEST(ControlSuites, AChartSheetTakesNoTyping) {
  TypeParam& c = *this->Control;
  c.AddSheet(u"Chart")->SetChartSheet(true);
  c.SetActiveSheetIndex(1);
  const std::string before = QdvTest::DumpWorkbook(*c.Workbook());
  c.SelectCell(2, 2);
  this->Enter(u"lost");
  EXPECT_FALSE(c.IsEditing());
  c.BeginEdit(u"lost");
  EXPECT_FALSE(c.IsEditing());
  P::Clipboard().SetText(u"pasted");
  c.PasteAll();
  c.SetNumberFormat(u"0.00");
  Quadrivon::TCellFontInfo font = c.GetActiveCellFormat().Font;
  font.Bold = true;
  c.SetFont(font);
  this->Window()->KeyDown(::Vcl::VK_DELETE, 0);
  this->Window()->KeyUp(::Vcl::VK_DELETE);
  this->Backend->ProcessAll();
  EXPECT_EQ(QdvTest::DumpWorkbook(*c.Workbook()), before);
  EXPECT_EQ(c.Workbook()->GetSheet(1)->Cells().Count(), 0u);
}

// The R1C1 switch is the workbook's: turned on it is saved, turned off in a workbook that had it
// it stays off after a save, whatever other view options change meanwhile.
TYPED_TEST(ControlSuites, TheR1C1SwitchIsSavedBothWays) {
  TypeParam& c = *this->Control;
  this->Fill(c);
  const std::u16string file = Quadrivon::Utf8ToUtf16((this->Scratch() / "r1c1.xlsx").string());
  c.ViewOptions().SetR1C1(true);
  c.SaveToFile(file);
  c.LoadFromFile(file);
  EXPECT_TRUE(c.Workbook()->CalcSettings().R1C1);
  c.ViewOptions().SetGridLines(false);  // another view option leaves the workbook's setting alone
  EXPECT_TRUE(c.Workbook()->CalcSettings().R1C1);
  c.ViewOptions().SetR1C1(false);
  c.SaveToFile(file);
  c.LoadFromFile(file);
  EXPECT_FALSE(c.Workbook()->CalcSettings().R1C1);
  EXPECT_FALSE(c.Workbook()->GetSheet(0)->R1C1());
}

// With the R1C1 switch on, the views show it: column headers as numbers, the address box and the
// formula bar in R1C1 (relative to the cell), and a formula typed in R1C1 is stored in A1 form;
// a formula typed with its closing parentheses left off is completed. Off again, all is A1.
TYPED_TEST(ControlSuites, TheR1C1SwitchShowsInTheViews) {
  TypeParam& c = *this->Control;
  this->Fill(c);  // B1 = A1*A2
  c.SetActiveSheetIndex(0);
  std::map<int32_t, std::u16string> columns;
  c.SetOnGetHeaderText([&columns](auto*, bool AColumn, int32_t AIndex, std::u16string& AText) {
    if (AColumn) columns[AIndex] = AText;
  });
  const auto shows = [&](bool AR1C1, const char16_t* AHeader, const char16_t* AAddress, const char16_t* AFormula) {
    SCOPED_TRACE(AR1C1 ? "R1C1" : "A1");
    columns.clear();
    c.ViewOptions().SetR1C1(AR1C1);
    c.GridView()->InvalidateAll();
    this->Backend->ProcessAll();
    c.SelectCell(2, 1);
    EXPECT_EQ(columns[2], AHeader);
    EXPECT_EQ(c.FormulaBar()->SelectionIndicatorText(), AAddress);
    EXPECT_EQ(c.FormulaBar()->GetPlainText(), AFormula);
  };
  shows(true, u"2", u"R1C2", u"=RC[-1]*R[1]C[-1]");
  Quadrivon::TWorksheet* s = c.ActiveSheet();
  c.SelectCell(3, 3);
  this->Enter(u"=R[-2]C[-1]+1");
  c.SelectCell(4, 3);
  this->Enter(u"=SUM(R1C1:R2C1");
  EXPECT_EQ(s->GetStoredValue({3, 3}).Formula, u"=B1+1");
  EXPECT_EQ(s->GetStoredValue({4, 3}).Formula, u"=SUM($A$1:$A$2)");
  c.Recalculate();
  EXPECT_EQ(s->GetDisplayText(3, 3, &c.Workbook()->StyleSheet()), u"7");
  EXPECT_EQ(s->GetDisplayText(4, 3, &c.Workbook()->StyleSheet()), u"5");
  shows(false, u"B", u"B1", u"=A1*A2");
  c.SelectCell(5, 3);
  this->Enter(u"=ROUND(A1/3,2");
  EXPECT_EQ(s->GetStoredValue({5, 3}).Formula, u"=ROUND(A1/3,2)");
}

}  // namespace ControlSuitesTestFile
