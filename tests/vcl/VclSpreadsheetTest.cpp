// The VCL spreadsheet control on the headless backend: its parts and layout, the road of one
// edit, documents, sheets, permissions and hyperlinks.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "CityTotalsBook.hpp"
#include "ControlFixture.hpp"
#include "Quadrivon.FormulaBar.hpp"
#include "Quadrivon.GridView.hpp"
#include "Quadrivon.SheetTabs.hpp"
#include "Quadrivon.Spreadsheet.hpp"
#include "Quadrivon.AutoFilter.hpp"
#include "Quadrivon.DataValidation.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.UndoCommands.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"
#include "Vcl.Menus.hpp"
#include "WorkbookDump.hpp"

namespace VclSpreadsheetTestFile {

namespace Vcl = ::Vcl;
namespace P = Quadrivon::Platform;
namespace fs = std::filesystem;
using Quadrivon::TCellValue;
using Quadrivon::Vcl::TQuadrivon;

// Drives the whole spreadsheet control in a headless window of 800 by 500 and checks it from
// outside: bounds of its parts, stored values, display texts, popups and dialogs. Edits go in as a
// user would make them, by selecting a cell and entering text or by keys in an open menu, or
// straight into the worksheet where a test only needs data. The control, its form and the backend
// come from the shared fixture. Delayed work runs when a test advances the clock or calls
// ProcessAll, so sizes are read after that.
template <class TControl>
class VclSpreadsheet : public QdvTest::FilledControlFixture<TControl> {
 protected:
  VclSpreadsheet() : QdvTest::FilledControlFixture<TControl>("qdv-control") {}
};

using Controls = ::testing::Types<TQuadrivon>;
// Each test runs once for each type in the list, so another control class added there goes through
// all of them.
TYPED_TEST_SUITE(VclSpreadsheet, Controls);

}  // namespace VclSpreadsheetTestFile

namespace VclSpreadsheetTestFile {

using namespace VclSpreadsheetTestFile;

TYPED_TEST(VclSpreadsheet, StartsWithItsPartsLaidOut) {
  // The fixture's base depends on the template parameter, so its members are found only through
  // this->.
  TypeParam& c = *this->Control;
  EXPECT_EQ(c.Options(), Quadrivon::Frontend::TQuadrivonOptionSet::Defaults());
  EXPECT_FALSE(c.ReadOnly());
  EXPECT_EQ(c.SheetCount(), 1);
  EXPECT_EQ(c.ActiveSheet()->Name(), u"Sheet1");
  EXPECT_TRUE(c.FormulaBar()->Visible());
  EXPECT_EQ(c.FormulaBar()->Top(), 0);
  // The bottom bar: tab strip (60 % of what the splitter leaves), splitter, scroll bar.
  EXPECT_EQ(c.BottomBar()->Top() + c.BottomBar()->Height(), 500);
  // 790 * 60 / 100 = 474 pixels, in whole numbers.
  EXPECT_EQ(c.SheetTabs()->Width(), (800 - 10) * 60 / 100);
  EXPECT_EQ(c.TabSplitter()->Left(), c.SheetTabs()->Width());
  EXPECT_EQ(c.TabSplitter()->Width(), 10);
  EXPECT_EQ(c.GridView()->Top(), c.FormulaBar()->Height());
  EXPECT_EQ(c.GridView()->Top() + c.GridView()->Height(), c.BottomBar()->Top());

  c.SetShowSheetTabs(false);
  EXPECT_FALSE(c.SheetTabs()->Visible());
  EXPECT_FALSE(c.TabSplitter()->Visible());
  // With the tabs already off, this leaves the bottom bar nothing to show: it hides and the grid
  // takes its height, down to 500.
  c.ViewOptions().SetHorzScrollBar(false);
  EXPECT_FALSE(c.BottomBar()->Visible());
  EXPECT_EQ(c.GridView()->Top() + c.GridView()->Height(), 500);
  c.SetShowFormulaBar(false);
  EXPECT_EQ(c.GridView()->Top(), 0);
}

TYPED_TEST(VclSpreadsheet, TearsDownWithTimersRunning) {
  TypeParam& c = *this->Control;
  c.AddSheet();
  // Together with the sheet above and the first one this makes 32, enough tabs for the strip to
  // have something to scroll.
  for (int i = 0; i < 30; ++i) c.AddSheet();
  const Vcl::TPoint next = c.SheetTabs()->NextButton()->ClientToWindow({5, 5});
  this->Window()->MouseDown(P::umbLeft, next.X, next.Y);
  // Well past the arrow's delay of 350 ms, with the button never released, so the repeat is
  // running when the form goes. After that c refers to a freed control; the test passes if the
  // later clock steps reach nothing of it.
  this->Backend->AdvanceClock(1500);
  this->Form.reset();
  this->Backend->AdvanceClock(3000);
  SUCCEED();
}

TYPED_TEST(VclSpreadsheet, DefaultFontAndOlderFormProperties) {
  TypeParam& c = *this->Control;
  EXPECT_EQ(c.DefaultFont().Name, u"Calibri");
  EXPECT_EQ(c.DefaultFont().Size(), 11);
  // Cleared so that IsModified below answers for SetDefaultFont alone.
  c.Workbook()->ClearModified();
  Vcl::TFont red = c.DefaultFont();
  // Red in the VCL's 0x00BBGGRR order. The workbook keeps ARGB, so the bytes have to be swapped on
  // the way, not copied.
  red.Color = 0x0000FF;
  red.Name = u"Arial";
  c.SetDefaultFont(red);
  EXPECT_TRUE(c.IsModified());
  EXPECT_EQ(c.GetDefaultFont().Name, u"Arial");
  EXPECT_EQ(c.GetDefaultFont().Color.ARGB, 0xFFFF0000u);  // stays red in saved files

  // The VCL font holds whole points, so it shows 10 while the workbook's font keeps the 10.5.
  Quadrivon::TCellFontInfo half = c.GetDefaultFont();
  half.Size = 10.5f;
  c.SetDefaultFont(half);
  EXPECT_EQ(c.DefaultFont().Size(), 10);  // shown to even points
  EXPECT_FLOAT_EQ(c.GetDefaultFont().Size, 10.5f);

  // A form file of an older version.
  EXPECT_TRUE(c.ReadLegacyProperty(u"DefaultFontName", std::u16string(u"Cambria")));
  // The result tells whether the name is known. The value itself is held back: the workbook's font
  // stays Arial until Loaded runs.
  EXPECT_TRUE(c.ReadLegacyProperty(u"DefaultFontBold", true));
  EXPECT_TRUE(c.ReadLegacyProperty(u"UiFontSize", 10.5));
  EXPECT_FALSE(c.ReadLegacyProperty(u"NoSuchProperty", true));
  EXPECT_EQ(c.GetDefaultFont().Name, u"Arial");  // pushed by Loaded, once
  // Applies the held name and bold to the default font; the held size of 10.5 shows as 10 in the
  // formula bar's font.
  c.Loaded();
  EXPECT_EQ(c.GetDefaultFont().Name, u"Cambria");
  EXPECT_TRUE(c.GetDefaultFont().Bold);
  EXPECT_EQ(c.FormulaBarFont().Size(), 10);
}

TYPED_TEST(VclSpreadsheet, UpdateBracketsRecalculateOnceAtTheEnd) {
  TypeParam& c = *this->Control;
  Quadrivon::TWorksheet* s = c.ActiveSheet();
  // Addresses are column, then row, so this is B1. With A1 empty it shows 0 + 1 = 1, the old value
  // looked for inside the brackets.
  s->SetCellValue({2, 1}, TCellValue::FromFormula(u"=A1+1"));
  c.Recalculate();
  c.Behavior().SetHistoryEnabled(false);  // commits recalculate through the cell change only
  // The brackets nest: the first EndUpdate only closes the inner one, and the outer one brings the
  // recalculation, 5 + 1 = 6.
  c.BeginUpdate();
  c.BeginUpdate();
  c.SelectCell(1, 1);
  this->Enter(u"5");
  c.EndUpdate();
  EXPECT_EQ(s->GetDisplayText(2, 1, &c.Workbook()->StyleSheet()), u"1");  // not yet
  c.EndUpdate();
  EXPECT_EQ(s->GetDisplayText(2, 1, &c.Workbook()->StyleSheet()), u"6");
  c.EndUpdate();  // unmatched: nothing
  // With automatic calculation off, entering 9 leaves B1 at 6 even outside any bracket, until
  // Recalculate gives 9 + 1 = 10.
  c.Behavior().SetAutoCalculate(false);
  c.SelectCell(1, 1);
  this->Enter(u"9");
  EXPECT_EQ(s->GetDisplayText(2, 1, &c.Workbook()->StyleSheet()), u"6");
  c.Recalculate();
  EXPECT_EQ(s->GetDisplayText(2, 1, &c.Workbook()->StyleSheet()), u"10");
}

TYPED_TEST(VclSpreadsheet, TheInputTipShowsTheActiveCellsMessage) {
  TypeParam& c = *this->Control;
  Quadrivon::TDataValidationRule rule;
  rule.Ranges.push_back(Quadrivon::TCellRange::Create(2, 2, 2, 2));
  rule.PromptTitle = u"Amount";
  rule.Prompt = u"Whole euros only";
  rule.ShowInputMessage = true;
  c.ActiveSheet()->Validations().AddRule(rule);
  c.SelectCell(2, 2);
  EXPECT_EQ(c.InputTipLines(), (std::vector<std::u16string>{u"Amount", u"Whole euros only"}));
  const Vcl::TRect cell{c.InputTip()->Left(), c.InputTip()->Top(), 0, 0};
  EXPECT_GT(cell.Left, 0);
  EXPECT_LE(c.InputTip()->Width(), 280);
  // C3 lies outside the rule's range, which is B2 alone, so the tip must lose its lines and hide.
  c.SelectCell(3, 3);
  EXPECT_TRUE(c.InputTipLines().empty());
  EXPECT_FALSE(c.InputTip()->Visible());
}

TYPED_TEST(VclSpreadsheet, ValidationListsAndAutoFilterMenusDropFromTheControl) {
  TypeParam& c = *this->Control;
  Quadrivon::TWorksheet* s = c.ActiveSheet();
  Quadrivon::TDataValidationRule rule;
  rule.ValidationType = Quadrivon::dvtList;
  rule.Formula1 = u"\"Yes,No\"";
  rule.Ranges.push_back(Quadrivon::TCellRange::Create(1, 1, 1, 1));
  s->Validations().AddRule(rule);
  c.SelectCell(1, 1);
  int changed = 0;
  c.OnCellChanged = [&](Vcl::TComponent*, int32_t, const Quadrivon::TCellAddress&, const TCellValue&, TCellValue&) {
    ++changed;
  };
  c.ShowValidationList();
  ASSERT_TRUE(c.ValidationPopup()->Visible());
  // The first Down lands on Yes, the second on No, and Return picks it. The pick has to act as an
  // edit: one change event and an undo step.
  this->Window()->KeyDown(Vcl::VK_DOWN);
  this->Window()->KeyDown(Vcl::VK_DOWN);
  this->Window()->KeyDown(Vcl::VK_RETURN);
  EXPECT_EQ(s->GetStoredValue({1, 1}), TCellValue::FromText(u"No"));
  EXPECT_EQ(changed, 1);
  EXPECT_TRUE(c.CanUndo());

  c.SetReadOnly(true);  // the item needs content that may change
  c.ShowValidationList();
  // A single Down stops at Yes, so a pick that got through would show as a change from No.
  this->Window()->KeyDown(Vcl::VK_DOWN);
  this->Window()->KeyDown(Vcl::VK_RETURN);
  EXPECT_EQ(s->GetStoredValue({1, 1}), TCellValue::FromText(u"No"));
  c.SetReadOnly(false);

  s->SetCellText({3, 1}, u"Head");
  s->SetCellText({3, 2}, u"b");
  s->SetCellText({3, 3}, u"a");
  s->AutoFilter().Enable(Quadrivon::TCellRange::Create(3, 1, 3, 3));
  c.ShowAutoFilterMenu(3, 1);
  ASSERT_TRUE(c.AutoFilterPopup()->Visible());
  // Five fixed entries (two sorts, Clear Filter and two separators) and one for each of the values
  // a and b. The heading isn't listed.
  EXPECT_EQ(c.AutoFilterPopup()->Items()->Count(), 5 + 2);
  this->Window()->KeyDown(Vcl::VK_DOWN);  // "Sort A to Z"
  this->Window()->KeyDown(Vcl::VK_RETURN);
  // The sort swaps b and a in C2:C3 and leaves the heading in C1 where it was.
  EXPECT_EQ(s->GetStoredValue({3, 2}), TCellValue::FromText(u"a"));
  EXPECT_EQ(s->GetStoredValue({3, 1}), TCellValue::FromText(u"Head"));

  // A sort that would split an array formula's block is refused, and the user is told why.
  s->SetCellText({5, 1}, u"Key");
  s->SetCellText({5, 2}, u"b");
  s->SetCellText({5, 3}, u"a");
  Quadrivon::TCell array;
  array.Value = TCellValue::FromFormula(u"={1;2}");
  array.ArrayArea = {1, 2};
  s->SetCell({6, 2}, array);  // F2:F3
  // The range E1:F3 makes the sort move rows 2 and 3 as a whole. Putting a before b would tear the
  // array block F2:F3 apart.
  s->AutoFilter().Enable(Quadrivon::TCellRange::Create(5, 1, 6, 3));
  // Counted beforehand, so that exactly one new dialog is asked for, whatever was shown earlier.
  const std::size_t shown = this->Backend->DialogTexts().size();
  c.ShowAutoFilterMenu(5, 1);
  ASSERT_TRUE(c.AutoFilterPopup()->Visible());
  this->Window()->KeyDown(Vcl::VK_DOWN);  // "Sort A to Z"
  this->Window()->KeyDown(Vcl::VK_RETURN);
  ASSERT_EQ(this->Backend->DialogTexts().size(), shown + 1);
  EXPECT_EQ(this->Backend->DialogTexts().back(), Quadrivon::ArrayPartRefusalMessage);
  EXPECT_EQ(s->GetStoredValue({5, 2}), TCellValue::FromText(u"b"));
  EXPECT_EQ(s->GetCell({6, 2}).ArrayArea, (Quadrivon::TArrayFormulaArea{1, 2}));
}

// A pick in a filter's drop-down is one undo step: the totals that read the rows shown (a
// SUBTOTAL cell, the table's totals row, a formula reading the first) follow it, and Ctrl+Z's
// Undo takes back the pick, not the edit before it. Without a history the pick recalculates too.
TYPED_TEST(VclSpreadsheet, AFilterPickIsOneUndoStepAndTheTotalsFollowIt) {
  TypeParam& c = *this->Control;
  Quadrivon::TWorksheet* s = c.ActiveSheet();
  QdvTest::FillCityTotalsSheet(*s);
  c.Recalculate();
  auto shown = [&](const char16_t* AA1) {
    const Quadrivon::TCellAddress at = Quadrivon::TCellAddress::FromA1(AA1);
    return s->GetDisplayText(at.Col, at.Row, &c.Workbook()->StyleSheet());
  };
  // Clicks the item directly, without keys. A failed ASSERT_TRUE leaves only this lambda, so the
  // test goes on and its later checks fail too.
  auto pick = [&](int32_t ACol, int32_t AItem) {
    c.ShowAutoFilterMenu(ACol, 3);
    ASSERT_TRUE(c.AutoFilterPopup()->Visible());
    c.AutoFilterPopup()->Items()->Items(AItem)->Click();
    c.AutoFilterPopup()->CloseUp();
  };
  EXPECT_EQ(shown(u"B1"), u"1500");
  Quadrivon::TCell typed;
  typed.Value = TCellValue::FromText(u"kept");
  // Puts an earlier step on the undo stack. Had the pick recorded nothing, the Undo below would
  // take back this text and H1 would no longer show it.
  c.Workbook()->UndoManager().ExecuteCommand(std::make_shared<Quadrivon::TCellEditCommand>(
      c.Workbook(), c.ActiveSheetIndex(), Quadrivon::TCellAddress::FromA1(u"H1"), Quadrivon::TCell(), typed));

  pick(1, 5 + QdvTest::cpLima);  // after the two sorts, Clear Filter and two separators
  EXPECT_EQ(shown(u"B1"), u"700");
  EXPECT_EQ(shown(u"C1"), u"1400");
  EXPECT_EQ(shown(u"B9"), u"700");
  EXPECT_TRUE(s->Sizing().IsRowHidden(4));
  c.Undo();
  EXPECT_EQ(shown(u"B1"), u"1500");
  EXPECT_EQ(shown(u"B9"), u"1500");
  EXPECT_FALSE(s->Sizing().IsRowHidden(4));
  EXPECT_EQ(shown(u"H1"), u"kept");
  c.Redo();
  EXPECT_EQ(shown(u"B9"), u"700");
  // The items are the two sorts at 0 and 1, a separator at 2, Clear Filter at 3, a separator at 4
  // and the values from 5 on.
  pick(1, 3);  // Clear Filter
  EXPECT_EQ(shown(u"B9"), u"1500");
  // Clearing is a step of its own, so its undo brings back the filter on Lima and the total of
  // 700.
  c.Undo();
  EXPECT_EQ(shown(u"B9"), u"700");

  // With the history off the pick can't rely on a command to recalculate. The 400 also shows that
  // Oslo replaced Lima; both together would give 1100.
  c.Workbook()->UndoManager().SetEnabled(false);
  pick(1, 5 + QdvTest::cpOslo);
  EXPECT_EQ(shown(u"B1"), u"400");
  EXPECT_EQ(shown(u"B9"), u"400");
}

TYPED_TEST(VclSpreadsheet, LaysOutAgainAtAHigherDpi) {
  TypeParam& c = *this->Control;
  const int32_t bar96 = c.BottomBar()->Height();
  const int32_t formula96 = c.FormulaBar()->Height();
  EXPECT_EQ(c.TabSplitter()->Width(), 10);
  this->Window()->SetPixelsPerInch(144);
  this->Window()->SetPixelsPerInch(144);  // twice the same: one layout
  // Lets work queued by the change of DPI run before sizes are read. 144 / 96 is 1.5, so the
  // splitter grows from 10 to 15, and the tabs take 60 % of the new rest.
  this->Backend->ProcessAll();
  EXPECT_EQ(c.CurrentPPI(), 144);
  EXPECT_EQ(c.TabSplitter()->Width(), 15);
  EXPECT_GT(c.BottomBar()->Height(), bar96);
  EXPECT_GT(c.FormulaBar()->Height(), formula96);
  EXPECT_EQ(c.BottomBar()->Top() + c.BottomBar()->Height(), c.Height());
  EXPECT_EQ(c.GridView()->Top() + c.GridView()->Height(), c.BottomBar()->Top());
  EXPECT_EQ(c.SheetTabs()->Width(), (c.Width() - 15) * 60 / 100);
}

TYPED_TEST(VclSpreadsheet, SurvivesOddSizesDpiAndHandlersThatRaiseOrReload) {
  TypeParam& c = *this->Control;
  // Layout must get through empty, huge and one-pixel bounds without raising. The last pair brings
  // back the usual size for the steps below.
  for (const auto& [w, h] : {std::pair{0, 0}, std::pair{10000, 10000}, std::pair{1, 1}, std::pair{800, 500}}) {
    c.SetBounds(0, 0, w, h);
    this->Backend->ProcessAll();
  }
  // Five times 96, so the splitter's 10 becomes 50.
  this->Window()->SetPixelsPerInch(480);
  this->Backend->ProcessAll();
  EXPECT_EQ(c.TabSplitter()->Width(), 50);
  this->Window()->SetPixelsPerInch(96);
  this->Backend->ProcessAll();

  c.OnCellChanged = [](Vcl::TComponent*, int32_t, const Quadrivon::TCellAddress&, const TCellValue&, TCellValue&) {
    throw std::runtime_error("host failure");
  };
  c.SelectCell(1, 1);
  // The handler's exception reaches the caller, and the value is already stored by then: A1 keeps
  // its 1.
  EXPECT_THROW(this->Enter(u"1"), std::runtime_error);
  EXPECT_EQ(c.ActiveSheet()->GetStoredValue({1, 1}), TCellValue::FromNumber(1));
  // The sheet being edited is replaced during its own change event. The edit must not carry on
  // into the new workbook, so A2 there stays empty.
  c.OnCellChanged = [&c](Vcl::TComponent*, int32_t, const Quadrivon::TCellAddress&, const TCellValue&, TCellValue&) {
    c.NewWorkbook();  // the host starts afresh from inside the event
  };
  c.SelectCell(1, 2);
  this->Enter(u"2");
  EXPECT_EQ(c.SheetCount(), 1);
  EXPECT_EQ(c.ActiveSheet()->GetStoredValue({1, 2}).Kind, Quadrivon::cvkEmpty);
  c.OnCellChanged = nullptr;
  // One sheet is left, so an index below or above the range ends at 0.
  c.SetActiveSheetIndex(-5);
  c.SetActiveSheetIndex(99);
  EXPECT_EQ(c.ActiveSheetIndex(), 0);
  // The row is held to the last one, MaxRows. A link to a sheet that doesn't exist is answered
  // with false, not an exception.
  c.SelectCell(-3, 5000000);
  EXPECT_EQ(c.ActiveRow(), Quadrivon::MaxRows);
  EXPECT_FALSE(c.FollowHyperlinkTarget(u"#'No such sheet'!A1"));
}

}  // namespace VclSpreadsheetTestFile
