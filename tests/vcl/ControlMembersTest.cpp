// Every member a host calls on either spreadsheet control, by name (a missing one fails the build)
// and by call on a live control; the commands' main paths and their refusals (read-only, a
// protected sheet, no selection), which change nothing and leave no undo step; arguments out of
// range; and the faults a host hit: editing switched off and on again, an editor left open over a
// new or loaded document, the default font not following the document, a tab click ignoring the
// headers option, and Tab stopping on the VCL control itself.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ControlFixture.hpp"
#include "Quadrivon.FormulaBar.Fmx.hpp"
#include "Quadrivon.FormulaBar.hpp"
#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.GridView.Fmx.hpp"
#include "Quadrivon.GridView.hpp"
#include "Quadrivon.IO.Csv.hpp"
#include "Quadrivon.PageSetup.hpp"
#include "Quadrivon.SheetTabs.Fmx.hpp"
#include "Quadrivon.SheetTabs.hpp"
#include "Quadrivon.Spreadsheet.Fmx.hpp"
#include "Quadrivon.Spreadsheet.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.StyleSheet.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"
#include "Vcl.Menus.hpp"
#include "Vcl.StdCtrls.hpp"

namespace ControlMembersTestFile {

namespace fs = std::filesystem;
using namespace Quadrivon;
using Quadrivon::Fmx::TFmxQuadrivon;
using Quadrivon::Vcl::TQuadrivon;

// Runs one set of tests over both controls, driving each through its public methods, or through
// window events where the route of a click or key matters. Effects are read back from the sheet,
// its page setup and the control's state. A refusal is proved by comparing the next undo step
// before and after the call, since a command that did anything undoable would put a new step
// there. Tests that need data call Fill first, and files go to a scratch directory that the base
// fixture removes. Behaviour particular to the VCL control has a plain fixture of its own further
// down.
template <class TControl>
class ControlMembers : public QdvTest::FilledControlFixture<TControl> {
 protected:
  ControlMembers() : QdvTest::FilledControlFixture<TControl>("qdv-control-members") {}
  // The base class depends on the template argument, so its members are reached through this; the
  // accessor keeps that out of the tests.
  TControl& C() { return *this->Control; }
  // A reference to the live page setup of whichever sheet is active, so a test can also assign to
  // it to reset the sheet.
  TPageSetup& SheetSetup() { return C().ActiveSheet()->PageSetup(); }
  // The step the next undo would take back: the same one after a command that left no step.
  const IUndoCommand* Steps() { return C().Workbook()->UndoManager().NextUndo(); }
  // The two controls return different font types, one with Name and one with Family. The branch
  // must be if constexpr: the discarded one would not compile for the other control.
  std::string FontName() {
    if constexpr (std::is_same_v<TControl, TQuadrivon>) return Utf16ToUtf8(C().DefaultFont().Name);
    else return Utf16ToUtf8(C().DefaultFont().Family);
  }
};

using Controls = ::testing::Types<TQuadrivon, TFmxQuadrivon>;
TYPED_TEST_SUITE(ControlMembers, Controls);

// ---- every member, by name and by call ----

// The members that open a modal dialog or a file dialog are named only: taking their addresses
// fails the build when one is missing or its signature differs.
template <class TControl>
void NameModalMembers() {
  // The pointer's type picks the overload. A default argument in place of the shorter overload
  // would not do, because a member pointer's type holds every parameter.
  [[maybe_unused]] bool (TControl::*preview)(const TPrintJobSettings&) = &TControl::PrintPreview;
  [[maybe_unused]] bool (TControl::*previewDefault)() = &TControl::PrintPreview;
  [[maybe_unused]] bool (TControl::*print)(const TPrintJobSettings&, bool) = &TControl::Print;
  [[maybe_unused]] bool (TControl::*printDefault)(bool) = &TControl::Print;
  [[maybe_unused]] bool (TControl::*setup)() = &TControl::ShowPageSetup;
  [[maybe_unused]] bool (TControl::*open)() = &TControl::OpenDocument;
  [[maybe_unused]] bool (TControl::*save)() = &TControl::SaveDocument;
  [[maybe_unused]] bool (TControl::*saveAs)() = &TControl::SaveDocumentAs;
}

TYPED_TEST(ControlMembers, EveryMemberAHostCallsExistsAndAnswers) {
  // The call makes the compiler instantiate the template for this control; without it the
  // signatures would go unchecked.
  NameModalMembers<TypeParam>();
  TypeParam& c = this->C();
  // Gives the control two sheets and some values, which the rows below count on: SheetCount
  // expects 2 and ActiveSheetIndex switches to index 1.
  this->Fill(c);
  const fs::path dir = this->Scratch();
  const std::u16string book = Utf8ToUtf16((dir / "book.qdv").string());
  TCellFontInfo bold = TCellFontInfo::Default();
  bold.Bold = true;
  TCsvExportOptions csv = TCsvExportOptions::Default();
  // The selection, not the whole document, is exported by the overloads that take options.
  csv.What = pwSelection;
  TPrintJobSettings job = TPrintJobSettings::Default();
  job.What = pwSelection;
  int32_t n = 0;
  // One row per member (overloads each): a call with ordinary arguments on a live control.
  const std::vector<std::pair<const char*, std::function<void(TypeParam&)>>> members = {
      {"GetWorkbook", [](auto& X) { EXPECT_EQ(X.GetWorkbook(), X.Workbook()); }},
      {"GetActiveSheet", [](auto& X) { EXPECT_EQ(X.GetActiveSheet(), X.ActiveSheet()); }},
      {"Evaluator", [](auto& X) { EXPECT_NE(X.Evaluator(), nullptr); }},
      {"Controller/Selection", [](auto& X) { EXPECT_EQ(&X.Controller()->Selection(), X.Selection()); }},
      {"SheetCount", [](auto& X) { EXPECT_EQ(X.SheetCount(), 2); }},
      {"NamedRanges", [](auto& X) { (void)X.NamedRanges(); }},
      {"Options", [](auto& X) { X.SetOptions(X.Options()); }},
      {"ShowFormulaBar", [](auto& X) { X.SetShowFormulaBar(X.ShowFormulaBar()); }},
      {"ShowSheetTabs", [](auto& X) { X.SetShowSheetTabs(X.ShowSheetTabs()); }},
      {"FormulaBarHeight", [](auto& X) { X.SetFormulaBarHeight(X.FormulaBarHeight()); }},
      {"ReadOnly", [](auto& X) { X.SetReadOnly(X.ReadOnly()); }},
      {"ShowFormulas",
       [](auto& X) {
         // Switched back at the end of the row, since the rows share one control and later ones
         // should see the usual display.
         X.SetShowFormulas(true);
         EXPECT_TRUE(X.ShowFormulas());
         X.SetShowFormulas(false);
       }},
      {"ShowZeros",
       [](auto& X) {
         X.SetShowZeros(false);
         EXPECT_FALSE(X.ShowZeros());
         X.SetShowZeros(true);
       }},
      {"DefaultColWidth",
       [](auto& X) {
         X.SetDefaultColWidth(10);
         EXPECT_DOUBLE_EQ(X.DefaultColWidth(), 10);
       }},
      {"DefaultRowHeight",
       [](auto& X) {
         X.SetDefaultRowHeight(20);
         EXPECT_DOUBLE_EQ(X.DefaultRowHeight(), 20);
       }},
      {"Protect/Unprotect",
       [](auto& X) {
         // Protection must be off again before the rows below that edit, format and insert, or
         // those commands would be refused.
         X.Protect();
         EXPECT_TRUE(X.ActiveSheet()->Protected());
         X.Unprotect();
         EXPECT_FALSE(X.ActiveSheet()->Protected());
       }},
      {"ProtectStructure/UnprotectStructure",
       [](auto& X) {
         // The Sheets row further down adds, renames, moves and removes sheets, so the structure
         // must be left open.
         X.ProtectStructure();
         EXPECT_FALSE(X.CanModifyStructure());
         X.UnprotectStructure();
         EXPECT_TRUE(X.CanModifyStructure());
       }},
      {"CanModify*", [](auto& X) { EXPECT_TRUE(X.CanModifyContent() && X.CanModifyFormat()); }},
      {"Providers",
       [](auto& X) {
         // Writing back what was read calls the getter and the setter of each provider without
         // connecting to anything new.
         X.SetStockHistoryProvider(X.StockHistoryProvider());
         X.SetRtdProvider(X.RtdProvider());
         X.SetGoogleFinanceProvider(X.GoogleFinanceProvider());
         X.SetTranslateProvider(X.TranslateProvider());
         X.SetImportRangeProvider(X.ImportRangeProvider());
       }},
      {"ExternalDataAllowed", [](auto& X) { X.SetExternalDataAllowed(X.ExternalDataAllowed()); }},
      {"DefaultFont", [](auto& X) { X.SetDefaultFont(X.GetDefaultFont()); }},
      {"ActiveSheetIndex",
       [](auto& X) {
         X.SetActiveSheetIndex(1);
         EXPECT_EQ(X.ActiveSheetIndex(), 1);
         X.SetActiveSheetIndex(0);
       }},
      {"ActiveCol/ActiveRow",
       [](auto& X) {
         // Column and row are set one at a time; the second call must keep the column the first
         // one set.
         X.SetActiveCol(4);
         X.SetActiveRow(7);
         EXPECT_EQ(X.ActiveCol(), 4);
         EXPECT_EQ(X.ActiveRow(), 7);
       }},
      {"SelectCell", [](auto& X) { X.SelectCell(1, 1); }},
      {"SelectRange",
       [](auto& X) {
         // The two overloads select the same block, A1:B2; the integers run start column, start
         // row, end column, end row.
         X.SelectRange(TCellRange::Create(1, 1, 2, 2));
         X.SelectRange(1, 1, 2, 2);
       }},
      {"Zoom", [](auto& X) { X.SetZoom(X.Zoom()); }},
      {"ShowHeaders", [](auto& X) { X.SetShowHeaders(X.ShowHeaders()); }},
      {"ShowGridLines", [](auto& X) { X.SetShowGridLines(X.ShowGridLines()); }},
      {"FrozenRows/FrozenCols",
       [](auto& X) {
         X.SetFrozenRows(X.FrozenRows());
         X.SetFrozenCols(X.FrozenCols());
       }},
      {"SheetRightToLeft", [](auto& X) { X.SetSheetRightToLeft(X.SheetRightToLeft()); }},
      {"ScrollToCell", [](auto& X) { X.ScrollToCell(1, 1); }},
      {"EnsureSelectionVisible", [](auto& X) { X.EnsureSelectionVisible(); }},
      {"Visible and scrollable ranges",
       [](auto& X) {
         // The range and the four single queries must agree, so that a host can use either.
         EXPECT_EQ(X.GetVisibleRange().StartRow, X.VisibleTopRow());
         EXPECT_EQ(X.GetVisibleRange().EndRow, X.VisibleBottomRow());
         EXPECT_EQ(X.GetVisibleRange().StartCol, X.VisibleLeftCol());
         EXPECT_EQ(X.GetVisibleRange().EndCol, X.VisibleRightCol());
         EXPECT_EQ(X.GetScrollableVisibleRange().EndRow, X.ScrollableBottomRow());
         EXPECT_EQ(X.GetScrollableVisibleRange().EndCol, X.ScrollableRightCol());
         X.SetScrollableTopRow(X.ScrollableTopRow());
         X.SetScrollableLeftCol(X.ScrollableLeftCol());
       }},
      {"Editing",
       [](auto& X) {
         // Both ways out of an edit are taken: the first text is dropped, the second is committed.
         // EndEdit has to leave the editor closed.
         X.BeginEdit(u"x");
         EXPECT_TRUE(X.IsEditing());
         X.CancelEdit();
         X.BeginEdit(u"5");
         X.EndEdit();
         EXPECT_FALSE(X.IsEditing());
       }},
      {"Focus queries", [](auto& X) { EXPECT_FALSE(X.IsFormulaBarFocused() || X.IsFormulaEditFocused()); }},
      {"Sheets",
       [](auto& X) {
         // The new sheet lands at index 2 behind the two from Fill. It is renamed there, moved to
         // index 1, taken through the visibilities, made visible again and removed, which leaves
         // the two sheets the row began with.
         ASSERT_NE(X.AddSheet(u"Third"), nullptr);
         EXPECT_TRUE(X.RenameSheet(2, u"Fourth"));
         EXPECT_TRUE(X.MoveSheet(2, 1));
         X.HideSheet(1);
         EXPECT_EQ(X.GetSheetVisibility(1), svHidden);
         X.UnhideSheet(1);
         X.SetSheetVisibility(1, svVeryHidden);
         EXPECT_EQ(X.GetSheetVisibility(1), svVeryHidden);
         X.SetSheetVisibility(1, svVisible);
         EXPECT_TRUE(X.RemoveSheet(1));
         X.SetActiveSheetIndex(0);
       }},
      {"Print area and titles",
       [](auto& X) {
         // The titles and the area are taken from A1:B2; only the area is cleared again.
         X.SelectRange(1, 1, 2, 2);
         X.SetPrintAreaFromSelection();
         X.SetPrintTitlesFromSelection();
         X.ClearPrintArea();
       }},
      {"GetActiveCellFormat", [](auto& X) { (void)X.GetActiveCellFormat(); }},
      {"Clear",
       [](auto& X) {
         X.SelectCell(5, 5);
         X.ClearContents();
         X.ClearFormats();
         X.ClearAll();
       }},
      {"Rows and columns",
       [](auto& X) {
         // Each insert is followed by a delete at the same place, so the cells of Fill in A1:B2
         // stay where they are.
         X.InsertRows(10, 1);
         X.DeleteRows(10, 1);
         X.InsertColumns(10, 1);
         X.DeleteColumns(10, 1);
         X.SelectCell(9, 9);
         X.InsertSelectionRows();
         X.DeleteSelectionRows();
         X.InsertSelectionColumns();
         X.DeleteSelectionColumns();
       }},
      {"Formats",
       [bold](auto& X) {
         X.SelectCell(6, 6);
         X.SetFont(bold);
         X.SetFill(TCellFillInfo::None());
         X.SetBorder(TCellBorderInfo{});
         X.SetAlignment(TCellAlignmentInfo::Default());
         X.SetNumberFormat(u"0.00");
         X.ApplyFormatToSelection(TCellFormat::Default(), 0);
       }},
      {"Clipboard",
       [](auto& X) {
         // One copy of A1 feeds the four kinds of paste at H8, so the copy has to outlast each of
         // them. The cut comes last because it replaces what was copied.
         X.SelectCell(1, 1);
         X.CopySelection();
         X.SelectCell(8, 8);
         X.PasteAll();
         X.PasteValues();
         X.PasteFormulas();
         X.PasteFormats();
         X.CutSelection();
       }},
      {"Merges",
       [](auto& X) {
         X.SelectRange(7, 7, 8, 8);
         X.MergeCells();
         X.UnmergeCells();
       }},
      {"Undo/Redo",
       [](auto& X) {
         // Depends on the rows above having left an undo step; moved to the front of the table
         // this row would fail.
         ASSERT_TRUE(X.CanUndo());
         X.Undo();
         EXPECT_TRUE(X.CanRedo());
         X.Redo();
       }},
      {"Documents",
       [book, csv, job, dir](auto& X) {
         // The file has to be written before LoadFromFile below reads it back.
         X.SaveToFile(book);
         X.ExportToPdf(Utf8ToUtf16((dir / "a.pdf").string()));
         X.ExportToPdf(Utf8ToUtf16((dir / "b.pdf").string()), job);
         X.ExportToCsv(Utf8ToUtf16((dir / "a.csv").string()));
         X.ExportToCsv(Utf8ToUtf16((dir / "b.csv").string()), csv);
         std::stringstream stream;
         X.SaveToStream(stream, ffQdv);
         X.LoadFromStream(stream, ffQdv);
         X.LoadFromFile(book);
         // Loading from a file gives the document a name; the stream load before it has no file to
         // take one from.
         EXPECT_FALSE(X.DocumentFileName().empty());
         (void)X.DocumentMessages();
         (void)X.FileSnapshot();
         X.Recalculate();
         (void)X.IsModified();
         (void)X.Modified();
         // Throws away the sheets and the values of Fill, so the rows after this one must not
         // count on them.
         X.NewWorkbook();
       }},
      {"Updates",
       [](auto& X) {
         // Calls come in pairs: each BeginUpdate needs its EndUpdate.
         X.BeginUpdate();
         X.EndUpdate();
       }},
      {"OnGetHeaderText", [](auto& X) { X.SetOnGetHeaderText(nullptr); }},
      {"FollowHyperlinkTarget", [](auto& X) { EXPECT_FALSE(X.FollowHyperlinkTarget(u"")); }},
      {"NotifyRtdUpdate", [](auto& X) { X.NotifyRtdUpdate(u"prog", u"server", {u"topic"}); }},
      {"LastPrintError", [](auto& X) { EXPECT_TRUE(X.LastPrintError().empty()); }},
  };
  // Runs the rows in table order on one control, so the order is part of the test. The trace names
  // the member when a check fails.
  for (const auto& [name, call] : members) {
    SCOPED_TRACE(name);
    // A failed ASSERT inside a row returns from that row's lambda alone, and the loop goes on with
    // the next member.
    call(c);
    ++n;
  }
  EXPECT_EQ(n, static_cast<int32_t>(members.size()));
  // The files outlive the workbook they came from, which NewWorkbook has replaced by now; the
  // scratch directory is removed only in TearDown.
  for (const char* file : {"a.pdf", "b.pdf", "a.csv", "b.csv"}) EXPECT_TRUE(fs::exists(dir / file)) << file;
}

// ---- the added commands: main path and refusal ----

TYPED_TEST(ControlMembers, PrintAreaAndTitlesComeFromTheSelectionAndAreRefusedWhereNothingMayChange) {
  TypeParam& c = this->C();
  // Column 8 and row 150 mark the used extent. Against it, 26 columns by 3 rows spans every used
  // column and counts as whole rows, 2 columns by 200 rows spans every used row and counts as
  // whole columns, and C5:D6 spans neither and sets both titles.
  c.ActiveSheet()->SetCellText({8, 150}, u"last");  // used to H150
  struct TCase {
    TCellRange Selected;
    bool Rows, Cols;
  };
  // A band of whole rows, one of whole columns, and a block.
  for (const TCase& t :
       {TCase{TCellRange::Create(1, 1, 26, 3), true, false}, TCase{TCellRange::Create(1, 1, 2, 200), false, true},
        TCase{TCellRange::Create(3, 5, 4, 6), true, true}}) {
    // Starts from an empty page setup, or the title rows of the first case would still be there
    // when the second expects none.
    this->SheetSetup() = TPageSetup();
    c.SelectRange(t.Selected);
    c.SetPrintTitlesFromSelection();
    EXPECT_EQ(this->SheetSetup().HasTitleRows(), t.Rows);
    EXPECT_EQ(this->SheetSetup().HasTitleCols(), t.Cols);
  }
  c.SelectRange(2, 2, 4, 5);
  c.SetPrintAreaFromSelection();
  ASSERT_TRUE(this->SheetSetup().HasPrintArea());
  // The numbers are column, row, column, row, so the area is B2:D5.
  EXPECT_EQ(this->SheetSetup().PrintArea(), TCellRange::Create(2, 2, 4, 5));
  EXPECT_TRUE(c.IsModified());

  // Refused while read-only and on a protected sheet: nothing changes, no undo step.
  const TPageSetup before = this->SheetSetup();
  // Compared by address: the same pointer after a command means that no step was put on top.
  const IUndoCommand* steps = this->Steps();
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 0) c.SetReadOnly(true);
    else {
      // Read-only is lifted first, so the second pass shows that protection alone refuses the
      // commands.
      c.SetReadOnly(false);
      c.Protect();
    }
    // A1:C3 differs from the stored area B2:D5, so a command that got through would show.
    c.SelectRange(1, 1, 3, 3);
    c.SetPrintAreaFromSelection();
    c.SetPrintTitlesFromSelection();
    c.ClearPrintArea();
    EXPECT_EQ(this->SheetSetup().PrintArea(), before.PrintArea()) << pass;
    EXPECT_EQ(this->SheetSetup().HasTitleRows(), before.HasTitleRows()) << pass;
    // In the second pass this also holds Protect itself to leaving no undo step.
    EXPECT_EQ(this->Steps(), steps) << pass;
  }
  c.Unprotect();
  // The same call that was refused above works once protection is off, which shows that the
  // refusal came from the state and not from the command.
  c.ClearPrintArea();
  EXPECT_FALSE(this->SheetSetup().HasPrintArea());
}

TYPED_TEST(ControlMembers, ScrollingMovesTheViewNotTheSelectionAndTheVisibleRangeAddsFrozenPanes) {
  TypeParam& c = this->C();
  int32_t viewport = 0;
  c.OnViewportChanged = [&viewport](auto*) { ++viewport; };
  // Column 60, row 600: with an empty sheet there might be no room to scroll to row 40.
  c.ActiveSheet()->SetCellText({60, 600}, u"far");  // an extent to scroll over
  c.SelectCell(3, 3);
  // Column 5, row 40 become the upper-left cell of the scrolling part, while the active cell stays
  // at C3.
  c.ScrollToCell(5, 40);
  EXPECT_EQ(c.ScrollableTopRow(), 40);
  EXPECT_EQ(c.ScrollableLeftCol(), 5);
  EXPECT_EQ(c.ActiveCol(), 3);
  EXPECT_EQ(c.ActiveRow(), 3);
  EXPECT_GE(viewport, 1);
  EXPECT_GT(c.ScrollableBottomRow(), 40);

  c.SetFrozenRows(2);
  c.SetScrollableTopRow(40);
  EXPECT_EQ(c.ScrollableTopRow(), 40);
  // With two rows frozen the visible range starts at row 1, though the scrolling part below them
  // starts at row 40; both end at the same row.
  EXPECT_EQ(c.VisibleTopRow(), 1);
  EXPECT_EQ(c.VisibleBottomRow(), c.ScrollableBottomRow());
  EXPECT_EQ(c.VisibleLeftCol(), c.ScrollableLeftCol());  // no frozen columns

  c.EnsureSelectionVisible();
  // The selection is still at row 3, so the view has to come back from row 40 far enough to show
  // it.
  EXPECT_LE(c.ScrollableTopRow(), 3);

  // Out of range: held to the sheet, never a crash.
  c.ScrollToCell(-5, 0);
  EXPECT_EQ(c.ScrollableLeftCol(), 1);
  c.ScrollToCell(MaxColumns + 10, MaxRows + 10);
  EXPECT_GE(c.ScrollableTopRow(), 1);
  c.SelectCell(0, -1);
  EXPECT_EQ(c.ActiveCol(), 1);
  EXPECT_EQ(c.ActiveRow(), 1);
  // The start corner is held to the last column and stays the active one, even though the end
  // corner lies to its left.
  c.SelectRange(MaxColumns + 1, 5, 2, 2);
  EXPECT_EQ(c.ActiveCol(), MaxColumns);
}

TYPED_TEST(ControlMembers, SelectRangeWithFourIntegersKeepsTheStartCornerActive) {
  TypeParam& c = this->C();
  // Selected backwards from E5 to B2. The range is normalized before the comparison because only
  // its extent matters there, while the active cell must stay at the corner the selection started
  // from.
  c.SelectRange(5, 5, 2, 2);
  EXPECT_EQ(c.Selection()->GetRange().Normalize(), TCellRange::Create(2, 2, 5, 5));
  EXPECT_EQ(c.ActiveCol(), 5);
  EXPECT_EQ(c.ActiveRow(), 5);
}

TYPED_TEST(ControlMembers, SheetVisibilityAnswersForAnyIndexAndKeepsOneSheetVisible) {
  TypeParam& c = this->C();
  this->Fill(c);
  // An index without a sheet answers visible instead of failing, and setting the visibility of one
  // does nothing.
  EXPECT_EQ(c.GetSheetVisibility(-1), svVisible);
  EXPECT_EQ(c.GetSheetVisibility(99), svVisible);
  c.SetSheetVisibility(99, svHidden);
  // A number cast to the enumeration that is none of its visibilities must leave the sheet as it
  // was.
  c.SetSheetVisibility(1, static_cast<TSheetVisibility>(7));
  EXPECT_EQ(c.GetSheetVisibility(1), svVisible);
  // Sheet 0 is the active one, so hiding it forces a switch to sheet 1, which is then the last one
  // visible and refuses to be hidden.
  c.HideSheet(0);
  EXPECT_EQ(c.GetSheetVisibility(0), svHidden);
  EXPECT_EQ(c.ActiveSheetIndex(), 1);  // the active sheet moved to a visible one
  EXPECT_NO_THROW(c.HideSheet(1));     // the last visible one stays
  EXPECT_EQ(c.GetSheetVisibility(1), svVisible);
  c.SetActiveSheetIndex(0);  // a hidden sheet is not shown
  EXPECT_EQ(c.ActiveSheetIndex(), 1);
  // An index below or above the range leaves the active sheet alone; it is not held to the nearest
  // one.
  c.SetActiveSheetIndex(-3);
  c.SetActiveSheetIndex(42);
  EXPECT_EQ(c.ActiveSheetIndex(), 1);
  c.SetReadOnly(true);
  c.UnhideSheet(0);
  EXPECT_EQ(c.GetSheetVisibility(0), svHidden);
}

TYPED_TEST(ControlMembers, FormatsAndTheActiveCellFormatAndTheirRefusals) {
  TypeParam& c = this->C();
  c.ActiveSheet()->SetCellText({2, 2}, u"x");
  c.SelectCell(2, 2);
  TCellFontInfo bold = TCellFontInfo::Default();
  bold.Bold = true;
  // Taken after the cell text is set, so a changed step can only come from the format commands.
  const IUndoCommand* steps = this->Steps();
  c.SetFont(bold);
  c.SetNumberFormat(u"0.00");
  EXPECT_NE(this->Steps(), steps);
  EXPECT_TRUE(c.GetActiveCellFormat().Font.Bold);
  EXPECT_EQ(c.GetActiveCellFormat().NumberFormat, u"0.00");
  // Font and number format are two commands, and one undo takes back the later of them, the number
  // format.
  c.Undo();
  EXPECT_NE(c.GetActiveCellFormat().NumberFormat, u"0.00");

  // A protected sheet without format permission, and a read-only control: no step, no change.
  const TCellFillInfo fill = TCellFillInfo::Solid(TColorRef::FromARGB(0xFFFF0000));
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 0) c.Protect();
    else {
      // Each pass has one cause of refusal: protection is lifted before read-only is switched on.
      c.Unprotect();
      c.SetReadOnly(true);
    }
    const TCellFormat before = c.GetActiveCellFormat();
    const IUndoCommand* at = this->Steps();
    c.SetFill(fill);
    c.SetAlignment(TCellAlignmentInfo::Default());
    c.SetBorder(TCellBorderInfo{});
    // Covers all three commands, alignment and border included; the fill is compared as well
    // because it is the one whose value would visibly change.
    EXPECT_EQ(this->Steps(), at) << pass;
    EXPECT_EQ(c.GetActiveCellFormat().Fill, before.Fill) << pass;
  }
}

TYPED_TEST(ControlMembers, SelectionFormsOfRowsAndColumnsAndTheirRefusals) {
  TypeParam& c = this->C();
  this->Fill(c);
  c.SetActiveSheetIndex(0);
  c.SelectRange(1, 2, 3, 3);  // rows 2 and 3
  // As many rows go in as are selected, here two, above the selection: the 3 in A2 ends up in A4.
  c.InsertSelectionRows();
  EXPECT_EQ(c.ActiveSheet()->GetStoredValue({1, 4}).Number, 3);  // A2 moved down two rows
  c.Undo();
  EXPECT_EQ(c.ActiveSheet()->GetStoredValue({1, 2}).Number, 3);
  c.SelectRange(2, 1, 2, MaxRows);  // the whole of column B: deletes no rows
  const IUndoCommand* steps = this->Steps();
  // A selection of full columns covers each row of the sheet, so deleting its rows would empty the
  // sheet; the command declines. The same selection is fine for deleting columns, which takes away
  // the formula in B1.
  c.DeleteSelectionRows();
  EXPECT_EQ(this->Steps(), steps);
  c.DeleteSelectionColumns();
  EXPECT_NE(this->Steps(), steps);
  EXPECT_TRUE(c.ActiveSheet()->GetStoredValue({2, 1}).IsEmpty());

  c.SetReadOnly(true);
  c.SelectCell(1, 1);
  const IUndoCommand* before = this->Steps();
  c.InsertSelectionRows();
  c.DeleteSelectionColumns();
  // The form with explicit numbers is refused under read-only just like the selection forms.
  c.InsertRows(1, 1);
  EXPECT_EQ(this->Steps(), before);
  EXPECT_EQ(c.ActiveSheet()->GetStoredValue({1, 1}).Number, 2);

  // Out of range: refused or held to the sheet, never a crash.
  c.SetReadOnly(false);
  // A row of 0, a negative row, a column past the last one and a count of 0 are each refused
  // without an undo step.
  c.InsertRows(0, 1);
  c.DeleteRows(-4, 2);
  c.InsertColumns(MaxColumns + 1, 1);
  c.DeleteRows(1, 0);
  EXPECT_EQ(this->Steps(), before);
  // The start is valid and only the count runs past the end, so this one is not among the calls
  // checked for leaving no step; it must merely keep row 1 intact.
  c.DeleteRows(MaxRows, 100);
  EXPECT_EQ(c.ActiveSheet()->GetStoredValue({1, 1}).Number, 2);
}

TYPED_TEST(ControlMembers, BadFilesAnswerWithAClearErrorAndLeaveTheDocument) {
  TypeParam& c = this->C();
  this->Fill(c);
  c.SetActiveSheetIndex(0);
  // Scratch() creates the directory, so it is the file alone that is missing.
  const std::u16string missing = Utf8ToUtf16((this->Scratch() / "missing.xlsx").string());
  // The load has to fail before it touches the open document: both sheets and the value in A1 must
  // still be there.
  EXPECT_ANY_THROW(c.LoadFromFile(missing));
  EXPECT_EQ(c.SheetCount(), 2);
  EXPECT_EQ(c.ActiveSheet()->GetStoredValue({1, 1}).Number, 2);
  const std::u16string nowhere = u"/nonexistent-qdv-dir/out.pdf";
  EXPECT_ANY_THROW(c.ExportToPdf(nowhere, TPrintJobSettings::Default()));
  EXPECT_ANY_THROW(c.SaveToFile(u"/nonexistent-qdv-dir/out.qdv"));
  // Neither the failed load nor the failed save may leave its path behind as the document's name.
  EXPECT_TRUE(c.DocumentFileName().empty());
}

// ---- faults a host hit ----

TYPED_TEST(ControlMembers, EditingSwitchedOffAndOnAgainLeavesTheGridEditable) {
  TypeParam& c = this->C();
  // One switch reaches several places: the grid view's read-only flag and the controller's fill
  // handle and drag move. Each is checked after switching back, since one left behind would keep
  // the grid partly locked.
  c.Behavior().SetAllowEdit(false);
  EXPECT_TRUE(c.GridView()->ReadOnly);
  EXPECT_FALSE(c.Controller()->AllowFillHandle());
  c.Behavior().SetAllowEdit(true);
  EXPECT_FALSE(c.ReadOnly());
  EXPECT_FALSE(c.GridView()->ReadOnly);
  EXPECT_TRUE(c.Controller()->AllowFillHandle());
  EXPECT_TRUE(c.Controller()->AllowDragMove());
  EXPECT_TRUE(c.CanModifyContent());
}

TYPED_TEST(ControlMembers, ANewOrLoadedDocumentClosesTheOpenEditor) {
  TypeParam& c = this->C();
  this->Fill(c);
  const std::u16string book = Utf8ToUtf16((this->Scratch() / "book.qdv").string());
  // Saved before the edit begins, so C3 is empty in the file and any text found there after
  // loading must have leaked from the editor.
  c.SaveToFile(book);
  c.SelectCell(3, 3);
  c.BeginEdit(u"typed");
  ASSERT_TRUE(c.IsEditing());
  c.LoadFromFile(book);
  EXPECT_FALSE(c.IsEditing());
  EXPECT_TRUE(c.ActiveSheet()->GetStoredValue({3, 3}).IsEmpty());
  c.BeginEdit(u"typed");
  ASSERT_TRUE(c.IsEditing());
  // The same for a new workbook: the open editor is closed without writing its text into the new
  // sheet.
  c.NewWorkbook();
  EXPECT_FALSE(c.IsEditing());
  EXPECT_TRUE(c.ActiveSheet()->GetStoredValue({3, 3}).IsEmpty());
  // Holds the new, empty workbook, for the third way a document can be replaced under an open
  // editor.
  std::stringstream stream;
  c.SaveToStream(stream, ffQdv);
  c.BeginEdit(u"typed");
  c.LoadFromStream(stream, ffQdv);
  EXPECT_FALSE(c.IsEditing());
}

TYPED_TEST(ControlMembers, TheDefaultFontFollowsANewOrLoadedWorkbook) {
  TypeParam& c = this->C();
  // A file another program saved with "Aptos Narrow" 11 as its default font.
  const std::u16string book = Utf8ToUtf16(std::string(QDV_CORPUS_DIR) + "/excel-calc/simple_arrays.xlsx");
  c.LoadFromFile(book);
  EXPECT_EQ(this->FontName(), "Aptos Narrow");
  // A host that reads the font and writes it back changes nothing.
  c.SetDefaultFont(c.DefaultFont());
  EXPECT_EQ(Utf16ToUtf8(c.GetDefaultFont().Name), "Aptos Narrow");
  c.NewWorkbook();
  // The control's own font must match the workbook's default again, whatever that is; a font kept
  // from the loaded file would fail here.
  EXPECT_EQ(this->FontName(), Utf16ToUtf8(c.GetDefaultFont().Name));
  c.LoadFromFile(book);
  EXPECT_EQ(this->FontName(), "Aptos Narrow");
}

TYPED_TEST(ControlMembers, TheGridControllersEventsReachTheHost) {
  TypeParam& c = this->C();
  int32_t headers = 0, changing = 0;
  // The text comes back through the reference parameter, so the handler can replace what the
  // header shows.
  c.SetOnGetHeaderText([&headers](auto*, bool, int32_t, std::u16string& AText) {
    ++headers;
    AText = u"H";
  });
  // Clearing AAllow refuses the move of the active cell.
  c.OnActiveCellChanging = [&changing](auto*, int32_t, int32_t, bool& AAllow) {
    ++changing;
    AAllow = false;
  };
  // Headers are asked for while painting, so the pending work has to run before the count is read.
  this->Backend->ProcessAll();
  EXPECT_GT(headers, 0);
  // The veto does not stop this call from code: the cell reaches row 2, and the Down key after it
  // is what the handler holds back.
  c.SelectCell(2, 2);
  this->Window()->KeyDown(::Vcl::VK_DOWN);
  this->Window()->KeyUp(::Vcl::VK_DOWN);
  this->Backend->ProcessAll();
  EXPECT_GT(changing, 0);
  EXPECT_EQ(c.ActiveRow(), 2);  // the host's veto holds
}

TYPED_TEST(ControlMembers, ASheetTabClickHonoursTheHeadersOption) {
  TypeParam& c = this->C();
  this->Fill(c);
  c.SetActiveSheetIndex(0);
  c.SetShowHeaders(false);
  // Control and sheet are set to disagree, so the click has to apply the control's option to the
  // sheet it activates.
  c.Workbook()->GetSheet(1)->SetShowHeaders(true);
  // The two tab bars differ in the method that finds a tab and in their coordinates, whole numbers
  // against floating point; both branches click the middle of the second tab.
  if constexpr (std::is_same_v<TypeParam, TQuadrivon>) {
    auto* tab = c.SheetTabs()->TabOfSheet(1);
    ASSERT_NE(tab, nullptr);
    const ::Vcl::TPoint at = tab->ClientToWindow({tab->Width() / 2, tab->Height() / 2});
    this->Window()->MouseDown(Platform::umbLeft, at.X, at.Y);
    this->Window()->MouseUp(Platform::umbLeft, at.X, at.Y);
  } else {
    auto* tab = c.SheetTabs()->TabOf(1);
    ASSERT_NE(tab, nullptr);
    const ::Fmx::TPointF at = tab->LocalToAbsolute({tab->Width() / 2, tab->Height() / 2});
    this->Window()->MouseDown(Platform::umbLeft, static_cast<int32_t>(at.X), static_cast<int32_t>(at.Y));
    this->Window()->MouseUp(Platform::umbLeft, static_cast<int32_t>(at.X), static_cast<int32_t>(at.Y));
  }
  this->Backend->ProcessAll();
  ASSERT_EQ(c.ActiveSheetIndex(), 1);
  EXPECT_FALSE(c.ActiveSheet()->ShowHeaders());
}

// A plain fixture for the VCL control, since focus by tab order and the inherited events below are
// tested on a VCL form.
class VclControlFocus : public QdvTest::ControlFixture<TQuadrivon> {};

TEST_F(VclControlFocus, TabFromAnotherControlReachesTheGridWhereArrowsMoveTheCell) {
  auto* edit = new ::Vcl::TEdit(Form.get());
  edit->SetParent(Form.get());
  edit->SetBounds(0, 0, 50, 20);
  // The edit comes first and the spreadsheet second in tab order, so one Tab leads from one to the
  // other.
  edit->SetTabOrder(0);
  Control->SetTabOrder(1);
  edit->SetFocus();
  Backend->ProcessAll();
  ASSERT_EQ(Form->ActiveControl(), edit);
  Window()->KeyDown(::Vcl::VK_TAB);
  Window()->KeyUp(::Vcl::VK_TAB);
  Backend->ProcessAll();
  // Focus must end on the grid view inside the control; if it stopped on the control itself, the
  // Down key below would not move the cell from row 1 to row 2.
  EXPECT_EQ(Form->ActiveControl(), Control->GridView());
  Window()->KeyDown(::Vcl::VK_DOWN);
  Window()->KeyUp(::Vcl::VK_DOWN);
  Backend->ProcessAll();
  EXPECT_EQ(Control->ActiveRow(), 2);
}

// The inherited members a VCL host sets on the control: a popup menu that a right click on the
// grid shows (the grid has none of its own), OnContextPopup that answers first and may keep the
// menu back, the mouse events, ParentColor and DoubleBuffered.
TEST_F(VclControlFocus, ThePopupMenuAndTheInheritedMouseEventsReachTheHost) {
  TQuadrivon& c = *Control;
  auto* menu = new ::Vcl::TPopupMenu(Form.get());
  menu->Items()->Add(u"Copy", [&c](::Vcl::TComponent*) { c.CopySelection(); });
  c.SetPopupMenu(menu);
  EXPECT_EQ(c.PopupMenu(), menu);
  const TGridRect cell = c.Controller()->GetCellRect(2, 2);
  const ::Vcl::TRect grid = c.GridView()->GridClientRect();
  // The cell rectangle is relative to the grid's client area, so that area's offset is added
  // before converting the middle of B2 to window coordinates.
  const ::Vcl::TPoint at = c.GridView()->ClientToWindow({static_cast<int32_t>((cell.Left + cell.Right) / 2) + grid.Left,
                                                         static_cast<int32_t>((cell.Top + cell.Bottom) / 2) + grid.Top});
  const auto rightClick = [&] {
    Window()->MouseDown(Platform::umbRight, at.X, at.Y);
    Window()->MouseUp(Platform::umbRight, at.X, at.Y);
    Backend->ProcessAll();
  };
  rightClick();
  EXPECT_TRUE(menu->Visible());
  EXPECT_EQ(c.ActiveCol(), 2);
  // Closed before the next click, so that a visible menu later can only come from that click.
  menu->CloseUp();

  std::vector<::Vcl::TPoint> asked;
  bool keep = true;
  c.OnContextPopup = [&](::Vcl::TComponent* ASender, ::Vcl::TPoint AAt, bool& AHandled) {
    // The sender is the spreadsheet control the host knows, although the click lands on the grid
    // inside it.
    EXPECT_EQ(ASender, &c);
    asked.push_back(AAt);
    AHandled = keep;
  };
  rightClick();
  ASSERT_EQ(asked.size(), 1u);
  const ::Vcl::TPoint origin = c.ClientToWindow({0, 0});
  // The handler gets the point relative to the control, so the control's origin is taken off the
  // window position.
  EXPECT_EQ(asked[0].X, at.X - origin.X);
  EXPECT_EQ(asked[0].Y, at.Y - origin.Y);
  EXPECT_FALSE(menu->Visible());
  keep = false;
  rightClick();
  EXPECT_TRUE(menu->Visible());
  menu->CloseUp();
  // A menu that is gone is never shown.
  delete menu;
  // Deleting the menu has to clear the control's reference to it; the next right click would
  // otherwise use a dead object.
  EXPECT_EQ(c.PopupMenu(), nullptr);
  rightClick();
  // Counts the clicks since the handler was set: one kept back, one let through and one without a
  // menu. The first click of the test came before it.
  EXPECT_EQ(asked.size(), 3u);

  int32_t moves = 0, doubles = 0;
  // Only shows that a host can assign these on the control; the counting is done by the grid
  // view's handlers below.
  c.OnMouseMove = [](::Vcl::TComponent*, uint32_t, int32_t, int32_t) {};
  c.OnDblClick = [](::Vcl::TComponent*) {};
  c.GridView()->OnMouseMove = [&](::Vcl::TComponent* ASender, uint32_t, int32_t AX, int32_t AY) {
    EXPECT_EQ(ASender, c.GridView());
    EXPECT_EQ(c.GridView()->ClientToWindow({AX, AY}).X, at.X + 5);
    ++moves;
  };
  c.GridView()->OnDblClick = [&](::Vcl::TComponent*) { ++doubles; };
  Window()->MouseMove(at.X + 5, at.Y);
  Window()->MouseDown(Platform::umbLeft, at.X, at.Y);
  Window()->MouseUp(Platform::umbLeft, at.X, at.Y);
  // The second press carries ssDouble, which marks it as a double click; the press before it is an
  // ordinary one.
  Window()->MouseDown(Platform::umbLeft, at.X, at.Y, ::Vcl::ssDouble);
  Window()->MouseUp(Platform::umbLeft, at.X, at.Y);
  Backend->ProcessAll();
  EXPECT_EQ(moves, 1);
  EXPECT_EQ(doubles, 1);
  // The double click may have opened the cell editor, which should not stay open for the rest of
  // the test.
  if (c.IsEditing()) c.CancelEdit();

  // A panel with ParentColor paints in its parent's colour, taken at each paint.
  auto* panel = new ::Vcl::TPanel(Form.get());
  panel->SetParent(Form.get());
  panel->SetBounds(700, 450, 50, 30);
  panel->ParentColor = true;
  // Set after ParentColor, so the panel can only pick it up when it paints, which Update brings
  // about.
  Form->Color = 0x123456;
  Window()->Update();
  EXPECT_EQ(panel->Color, 0x123456);
  c.DoubleBuffered = true;
  EXPECT_FALSE(c.ParentColor);
  EXPECT_FALSE(c.ParentBackground);
}

}  // namespace ControlMembersTestFile
