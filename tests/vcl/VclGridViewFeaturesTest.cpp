// The grid view's in-cell drop buttons, resize guide, hover hints, font bar and rich editing,
// formula-bar preview and automatic row heights, on the headless backend.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <tuple>

#include "GridViewFixture.hpp"
#include "Quadrivon.AutoFilter.hpp"
#include "Quadrivon.Comments.hpp"
#include "Quadrivon.DataValidation.hpp"
#include "Quadrivon.Grid.SheetRenderer.hpp"
#include "Quadrivon.Pivot.Engine.hpp"
#include "Quadrivon.Pivot.hpp"
#include "Quadrivon.SheetTable.hpp"
#include "Quadrivon.SheetView.hpp"
#include "Quadrivon.UndoManager.hpp"
#include "Quadrivon.VclCanvas.hpp"

namespace VclGridViewFeaturesTestFile {

using namespace Quadrivon;
namespace P = Quadrivon::Platform;

namespace {

// Drives the grid view in a headless window with mouse, keyboard and scripted dialog answers, then
// checks its button rectangles, events, painted pixels and the sheet's contents. Many tests change
// the sheet directly and then sync the view or repaint, because pixels are read from the last
// painted picture. The font bar appears only after posted messages are processed, and a dialog's
// answer must be queued before the click that opens it. The last tests compare the window, pixel
// by pixel, with a fresh full render of the same controller state.
class VclGridViewFeatures : public QdvTest::GridViewFixture {
 protected:
  void AddListRule(int32_t ACol, int32_t ARow) {
    TDataValidationRule rule;
    rule.Ranges.push_back(TCellRange::Create(ACol, ARow, ACol, ARow));
    rule.ValidationType = dvtList;
    // The inner quotes are part of the formula: they mark A,B as a literal list rather than a
    // reference.
    rule.Formula1 = u"\"A,B\"";
    Sheet->Validations().AddRule(rule);
  }
  TCell TextCell(std::u16string_view AText) {
    TCell c;
    c.Value = TCellValue::FromText(AText);
    return c;
  }
  // A pivot of Region/Product/Sales records on a "Data" sheet, written to the view's sheet at ADest.
  TPivotTable* MakePivot(const TCellAddress& ADest, int32_t AFilterFields) {
    TWorksheet* data = Book->AddSheet(u"Data");
    // The digits in the third column are only placeholders; the loop writes the row index as a
    // number instead, giving 1 for East and 2 for West, so that the pivot has values to sum.
    const char16_t* rows[][3] = {{u"Region", u"Product", u"Sales"}, {u"East", u"A", u"1"}, {u"West", u"B", u"2"}};
    for (int32_t r = 0; r < 3; ++r)
      for (int32_t c = 0; c < 3; ++c)
        data->SetCellValue(TCellAddress::Create(c + 1, r + 1),
                           r > 0 && c == 2 ? TCellValue::FromNumber(r) : TCellValue::FromText(rows[r][c]));
    TPivotCache* cache = Book->PivotCaches().AddNew();
    cache->SetSourceSheet(u"Data");
    cache->SetSourceRange(TCellRange::Create(1, 1, 3, 3));
    // The pivot refers to its cache by id, so the cache must be created first. The sheet's
    // collection owns the table, and the pointer returned is only borrowed.
    TPivotTable* pivot =
        Sheet->PivotTables().GetItem(Sheet->PivotTables().Add(std::make_unique<TPivotTable>(u"P", cache->Id(), ADest)));
    // Filter fields take source columns from 0 upwards, so with two of them Region and Product
    // serve as filters as well as row and column fields. The source has three columns, which
    // limits the count to 3.
    for (int32_t i = 0; i < AFilterFields; ++i) pivot->AddField(TPivotFieldRef::Create(i, pfrFilter, paSum));
    pivot->AddField(TPivotFieldRef::Create(0, pfrRow, paSum));
    pivot->AddField(TPivotFieldRef::Create(1, pfrColumn, paSum));
    pivot->AddField(TPivotFieldRef::Create(2, pfrValue, paSum));
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns a pointer.
    EXPECT_TRUE(TPivotEngine::Refresh(Book.get(), Sheet, pivot, nullptr));
    View->BindSheetChangeHandlers();
    View->InvalidateAll();
    return pivot;
  }
};

}  // namespace

TEST_F(VclGridViewFeatures, AutoFilterButtonsSitInTheHeaderCellsAndScaleWithDpi) {
  Sheet->AutoFilter().Enable(TCellRange::Create(1, 1, 3, 5));
  Sheet->Sizing().SetColWidthChars(3, 2.0);  // a narrow column
  View->SyncViewSettings();
  const TGridRect cell = C().GetCellRect(1, 1);
  const ::Vcl::TRect r = View->AutoFilterDropRect(1);
  EXPECT_EQ(r.Width(), 22);
  EXPECT_EQ(r.Height(), 18);
  // The button keeps one pixel clear of the cell's right edge, and the next check asks the same of
  // the top, so the grid lines stay visible.
  EXPECT_EQ(r.Right, static_cast<int32_t>(cell.Right) + View->GridClientRect().Left - 1);
  EXPECT_EQ(r.Top - (static_cast<int32_t>(cell.Top) + View->GridClientRect().Top), 1);
  const ::Vcl::TRect narrow = View->AutoFilterDropRect(3);
  const int32_t narrowCell = static_cast<int32_t>(std::lround(C().GetCellRect(3, 1).Width()));
  // In a narrow column the button shrinks to the cell's width less 2, but not below 14: a 19 pixel
  // cell gives 17, a 15 pixel cell gives 14.
  EXPECT_EQ(narrow.Width(), std::max(14, narrowCell - 2));
  EXPECT_TRUE(View->AutoFilterDropRect(4).IsEmpty());  // outside the filter
  const ::Vcl::TPoint screen = View->AutoFilterDropScreenPoint(1);
  // The menu's anchor is the button's bottom left corner in screen coordinates, so a menu opened
  // there hangs below the button.
  const ::Vcl::TPoint expected = View->ClientToScreen({r.Left, r.Bottom});
  EXPECT_EQ(std::tuple(screen.X, screen.Y), std::tuple(expected.X, expected.Y));
  // Twice the usual 96 pixels per inch, so the 22 pixel button becomes 44 wide once the view has
  // synced.
  Window()->SetPixelsPerInch(192);
  View->SyncViewSettings();
  EXPECT_EQ(View->AutoFilterDropRect(1).Width(), 44);
}

TEST_F(VclGridViewFeatures, ADropButtonPressRaisesItsEventAndLeavesTheSelection) {
  Sheet->AutoFilter().Enable(TCellRange::Create(1, 1, 3, 5));
  Sheet->AutoFilter().SetColumnValues(2, {u"x"}, false);
  Repaint();
  const ::Vcl::TRect idle = View->AutoFilterDropRect(1), active = View->AutoFilterDropRect(2);
  // The filtered column's button is drawn in the active colour.
  EXPECT_NE(Window()->PixelColor(idle.Left + 2, idle.Top + 2), Window()->PixelColor(active.Left + 2, active.Top + 2));
  int clicks = 0;
  View->OnAutoFilterDropClick = [&](::Vcl::TComponent*) { ++clicks; };
  // Puts the active cell in column 5, outside the filter, so that a button press which also
  // selected its cell would be noticed.
  Click(5, 5);
  Window()->MouseDown(P::umbLeft, active.Left + 3, active.Top + 3);
  Window()->MouseUp(P::umbLeft, active.Left + 3, active.Top + 3);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(View->AutoFilterMenuCol(), 2);
  EXPECT_EQ(C().Selection().ActiveCol(), 5);
}

// A table's filter shows its own buttons beside the sheet's; a press tells which header row it was
// on, and a button the table hides is neither drawn nor pressed.
TEST_F(VclGridViewFeatures, TableFilterButtonsBesideTheSheets) {
  Sheet->AutoFilter().Enable(TCellRange::Create(1, 1, 2, 4));
  // The table's header is in row 7, below the sheet's filter in rows 1 to 4, so the two sets of
  // buttons share columns but not rows.
  Sheet->Tables().Add(std::make_unique<TSheetTable>(u"T", TCellRange::Create(1, 7, 3, 10)));
  TSheetAutoFilter& table = Sheet->Tables().GetItem(0)->Filter();
  table.SetColumnValues(2, {u"x"}, false);
  table.SetButtonHidden(3, true);
  Repaint();
  // The second argument names the header row whose filter is meant; without it the sheet's own
  // filter answers.
  EXPECT_FALSE(View->AutoFilterDropRect(1, 7).IsEmpty());
  EXPECT_TRUE(View->AutoFilterDropRect(3, 7).IsEmpty());  // hidden by the table
  EXPECT_TRUE(View->AutoFilterDropRect(3, 1).IsEmpty());  // past the sheet's filter
  EXPECT_FALSE(View->AutoFilterDropRect(1).IsEmpty());    // the sheet's own, in its header row
  const ::Vcl::TRect idle = View->AutoFilterDropRect(1, 7), active = View->AutoFilterDropRect(2, 7);
  EXPECT_NE(Window()->PixelColor(idle.Left + 2, idle.Top + 2), Window()->PixelColor(active.Left + 2, active.Top + 2));
  int clicks = 0;
  View->OnAutoFilterDropClick = [&](::Vcl::TComponent*) { ++clicks; };
  Window()->MouseDown(P::umbLeft, active.Left + 3, active.Top + 3);
  Window()->MouseUp(P::umbLeft, active.Left + 3, active.Top + 3);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(View->AutoFilterMenuCol(), 2);
  // Column 2 has a button in both filters, so only the row tells which one was pressed.
  EXPECT_EQ(View->AutoFilterMenuRow(), 7);
}

// A split window: the scroll bars show the active pane, and a press in another pane hands them
// to that pane.
TEST_F(VclGridViewFeatures, ScrollBarsFollowTheActivePaneOfASplitWindow) {
  // A cell far down and to the right gives the sheet enough extent for the lower pane to start at
  // row 41.
  Sheet->SetCellText({40, 300}, u"end");
  Sheet->SavedView().AssignFrom({TCellRange::Create(1, 1, 1, 1)}, 1, 1, 1, 1, true);
  Sheet->SavedView().SetSplit({0, 100 * 15, 1, 41, u"bottomLeft"});
  // The split was written to the sheet's saved view, so the controller has to load it before the
  // layout and the scroll bars can follow.
  C().RestoreSheetViewsFromWorkbook();
  View->RefreshLayout();
  EXPECT_EQ(View->VertScrollBar()->Position(), 41);
  const TGridViewport& vp = C().Viewport();
  // Ten pixels in from the data area's left and top edges falls in the upper pane, which starts at
  // row 1; hence the active row and the scroll position expected below.
  const int32_t x = static_cast<int32_t>(vp.DataLeft(Sheet) + 10) + View->GridClientRect().Left;
  const int32_t y = static_cast<int32_t>(vp.FHeaderHeight + 10) + View->GridClientRect().Top;
  Window()->MouseDown(P::umbLeft, x, y);
  Window()->MouseUp(P::umbLeft, x, y);
  EXPECT_EQ(C().Selection().ActiveRow(), 1);
  EXPECT_EQ(View->VertScrollBar()->Position(), 1);
}

TEST_F(VclGridViewFeatures, ListValidationButtonShowsOnTheActiveCellButNotWhileEditing) {
  AddListRule(2, 2);
  EXPECT_TRUE(View->ValidationDropRect().IsEmpty() == false);
  Click(2, 2);
  Repaint();
  const ::Vcl::TRect r = View->ValidationDropRect();
  ASSERT_EQ(r.Width(), 16);
  // Sampled two pixels inside the button, clear of its border, to show that it is really painted
  // and not just given a rectangle.
  EXPECT_EQ(Window()->PixelColor(r.Left + 2, r.Top + 2), 0xF0F0F0u);
  int clicks = 0;
  View->OnValidationDropClick = [&](::Vcl::TComponent*) { ++clicks; };
  Window()->MouseDown(P::umbLeft, r.Left + 8, r.Top + 4);
  Window()->MouseUp(P::umbLeft, r.Left + 8, r.Top + 4);
  EXPECT_EQ(clicks, 1);
  Backend->AdvanceClock(1000);
  Window()->TypeText(u"A");
  ASSERT_TRUE(View->IsEditingNow());
  Repaint();
  // The same pixel is read again while the editor is open; a different colour there means the
  // button is no longer drawn.
  EXPECT_NE(Window()->PixelColor(r.Left + 2, r.Top + 2), 0xF0F0F0u);
}

TEST_F(VclGridViewFeatures, PivotFilterButtonsOnlyWhereTheFiltersHaveRoom) {
  MakePivot(TCellAddress::Create(1, 5), 2);
  Repaint();
  // With the pivot at row 5, its two filters and one blank row come above it, so the filters stand
  // in rows 2 and 3 and row 4 has no button.
  EXPECT_FALSE(View->PivotFilterDropRect(2, 2).IsEmpty());
  EXPECT_FALSE(View->PivotFilterDropRect(2, 3).IsEmpty());
  EXPECT_TRUE(View->PivotFilterDropRect(2, 4).IsEmpty());
  int clicks = 0;
  View->OnPivotFilterDropClick = [&](::Vcl::TComponent*) { ++clicks; };
  const ::Vcl::TRect r = View->PivotFilterDropRect(2, 3);
  Window()->MouseDown(P::umbLeft, r.Left + 3, r.Top + 3);
  Window()->MouseUp(P::umbLeft, r.Left + 3, r.Top + 3);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(std::tuple(View->PivotFilterMenuCol(), View->PivotFilterMenuRow()), std::tuple(2, 3));
  // A press elsewhere clears the remembered cell.
  Click(6, 12);
  // Column 0 and row 0 stand for no cell, since real cells count from 1.
  EXPECT_EQ(std::tuple(View->PivotFilterMenuCol(), View->PivotFilterMenuRow()), std::tuple(0, 0));
}

TEST_F(VclGridViewFeatures, PivotWithoutRoomForItsFiltersHasNoFilterButtons) {
  // Two filters and the blank row need three rows above the pivot, but row 3 leaves only two: the
  // first filter would fall in row 0. Neither filter then gets a button.
  MakePivot(TCellAddress::Create(1, 3), 2);
  EXPECT_TRUE(View->PivotFilterDropRect(2, 1).IsEmpty());
  EXPECT_TRUE(View->PivotFilterDropRect(2, 2).IsEmpty());
}

TEST_F(VclGridViewFeatures, WithoutLiveResizeTheGuideRepaintsOnlyWhenItMoves) {
  View->SetLiveRowColResize(false);
  const int32_t border = static_cast<int32_t>(C().GetCellRect(2, 1).Right) + View->GridClientRect().Left;
  const int32_t y = 10;
  Window()->MouseDown(P::umbLeft, border, y);
  ASSERT_TRUE(C().IsResizing());
  Window()->MouseMove(border + 20, y, P::usLeft);
  Repaint();
  // The press is in the header at y = 10, yet the guide is sampled at y = 150 to show that it runs
  // down through the cells.
  EXPECT_EQ(Window()->PixelColor(border + 20, 150), 0x000000u);  // the guide across the grid
  // Empties the record of invalidated areas, so that the next check sees only what the repeated
  // move at the same position causes.
  View->ClearInvalidated();
  Window()->MouseMove(border + 20, y, P::usLeft);
  EXPECT_TRUE(View->InvalidatedRect().IsEmpty());
  Window()->MouseMove(border + 21, y, P::usLeft);
  EXPECT_EQ(View->InvalidatedRect().Width(), View->GridClientRect().Width());
  // Read while the drag is still running: without live resize the width changes only at the
  // release, which then adds the 21 pixels dragged.
  const float before = C().GetCellRect(2, 1).Width();
  Window()->MouseUp(P::umbLeft, border + 21, y);
  // The tolerance leaves room for rounding when the pixel width is turned into a column width and
  // back.
  EXPECT_NEAR(C().GetCellRect(2, 1).Width(), before + 21, 2.0f);
  Repaint();
  EXPECT_NE(Window()->PixelColor(border + 10, 150), 0x000000u);
}

TEST_F(VclGridViewFeatures, HyperlinksAndCommentsGiveHints) {
  // The spaces and the leading # are there to be stripped: the hint shows only the target.
  Sheet->SetHyperlink(2, 2, u" #Sheet1!A1 ");
  Sheet->Comments().SetComment(3, 3, u"Ann", u"Check this");
  const auto link = CellCentre(2, 2), note = CellCentre(3, 3), plain = CellCentre(5, 5);
  Window()->MouseMove(link.X, link.Y);
  EXPECT_EQ(View->HoverHint(), u"Sheet1!A1");
  EXPECT_EQ(Window()->Cursor(), P::ucHand);
  // The hint text is known as soon as the pointer moves, but its window opens only after a delay,
  // which this clock step outlasts.
  Backend->AdvanceClock(600);
  ASSERT_NE(View->HintWindow(), nullptr);
  EXPECT_TRUE(View->HintWindow()->Showing());
  EXPECT_EQ(View->HintWindow()->Text(), u"Sheet1!A1");
  Window()->MouseMove(note.X, note.Y);
  EXPECT_EQ(View->HoverHint(), u"Ann: Check this");
  // Moving to another cell hides the open hint at once, although that cell has a hint of its own;
  // it would need a new wait.
  EXPECT_FALSE(View->HintWindow()->Showing());
  Window()->MouseMove(plain.X, plain.Y);
  EXPECT_EQ(View->HoverHint(), u"");
  // The same wait that opened the link's hint must open nothing over a cell without one.
  Backend->AdvanceClock(600);
  EXPECT_FALSE(View->HintWindow()->Showing());
}

TEST_F(VclGridViewFeatures, TheFontBarFloatsBelowATopCellEditorAndHidesForFormulas) {
  Window()->TypeText(u"a");
  ASSERT_TRUE(View->IsEditingNow());
  EXPECT_FALSE(View->MiniBar()->Visible());  // shown through the posted message
  // Delivers the posted message that shows the bar; without this call it would still be hidden.
  Backend->ProcessAll();
  ASSERT_TRUE(View->MiniBar()->Visible());
  EXPECT_EQ(View->MiniBar()->Top(), View->Editor()->BoundsRect().Bottom + 4);
  EXPECT_EQ(View->MiniBar()->Left(), View->Editor()->Left());
  EXPECT_TRUE(View->Editor()->Focused());
  // Bold from the bar keeps the focus in the editor.
  View->MiniBar()->BoldButton()->Click();
  EXPECT_TRUE(View->Editor()->Focused());
  View->Editor()->SetSelection(0, 0);
  Window()->KeyDown(::Vcl::VK_ESCAPE);
  EXPECT_FALSE(View->MiniBar()->Visible());
  Window()->TypeText(u"=");
  // Messages are processed here too, so the bar stays away because of the formula and not because
  // its message is still waiting.
  Backend->ProcessAll();
  EXPECT_FALSE(View->MiniBar()->Visible());
}

TEST_F(VclGridViewFeatures, AFillFromTheFontBarIsASecondUndoStep) {
  Click(2, 6);
  Window()->TypeText(u"x");
  Backend->ProcessAll();
  Backend->PushColorDialogAnswer(0x00FF00);
  View->MiniBar()->FillButton()->Click();
  EXPECT_EQ(View->Editor()->Color, 0x00FF00u);
  // Return commits the text and the fill as separate steps, with the fill last. The first undo
  // therefore removes only the fill and the second the text.
  Window()->KeyDown(::Vcl::VK_RETURN);
  const TCellFormat f = Sheet->ResolveFormat(TCellAddress::Create(2, 6), &Book->StyleSheet());
  EXPECT_EQ(f.Fill.PatternType, 1);
  // The chosen colour gains a full alpha byte on its way into the cell: 0x00FF00 becomes
  // 0xFF00FF00.
  EXPECT_EQ(f.Fill.ForegroundColor.ARGB, 0xFF00FF00u);
  EXPECT_EQ(CellText(2, 6), u"x");
  Book->UndoManager().Undo();
  EXPECT_EQ(Sheet->ResolveFormat(TCellAddress::Create(2, 6), &Book->StyleSheet()).Fill.PatternType, 0);
  EXPECT_EQ(CellText(2, 6), u"x");
  Book->UndoManager().Undo();
  EXPECT_EQ(CellText(2, 6), u"");
  // A cancelled dialog changes nothing and gives the focus back.
  Click(2, 7);
  Window()->TypeText(u"y");
  Backend->ProcessAll();
  // An empty answer stands for a cancelled dialog.
  Backend->PushColorDialogAnswer(std::nullopt);
  View->MiniBar()->FillButton()->Click();
  EXPECT_TRUE(View->Editor()->Focused());
  Window()->KeyDown(::Vcl::VK_RETURN);
  EXPECT_EQ(Sheet->ResolveFormat(TCellAddress::Create(2, 7), &Book->StyleSheet()).Fill.PatternType, 0);
}

TEST_F(VclGridViewFeatures, F2OnRichTextEditsTheRunsAndTheCommitKeepsThem) {
  TCell cell = TextCell(u"Hello world");
  TCellFontInfo bold;
  bold.Bold = true;
  cell.RichText = {{u"Hello", bold}, {u" world", TCellFontInfo{}}};
  Sheet->SetCell(TCellAddress::Create(1, 1), cell);
  Window()->KeyDown(::Vcl::VK_F2);
  ASSERT_TRUE(View->IsEditingNow());
  // F2 selects the whole text, 5 characters of "Hello" and 6 of " world".
  EXPECT_EQ(View->Editor()->SelLength(), 11);
  EXPECT_TRUE(View->Editor()->HasRichFormatting());
  // End drops that selection; otherwise the typed "!" would replace the text instead of following
  // it.
  Window()->KeyDown(::Vcl::VK_END);
  Window()->TypeText(u"!");
  Window()->KeyDown(::Vcl::VK_RETURN);
  const TCell now = Sheet->GetCellAt(1, 1);
  // The number of runs is left open, as the added "!" may form one of its own; what counts is that
  // the runs survive and the first is still bold.
  ASSERT_GE(now.RichText.size(), 2u);
  EXPECT_TRUE(now.RichText.front().Font.Bold);
  EXPECT_EQ(now.Value.Text, u"Hello world!");
}

TEST_F(VclGridViewFeatures, ApplyEditFontWithoutSelectionChangesTheWholeText) {
  Window()->TypeText(u"abc");
  // Puts the caret after the "a" with nothing selected, the case in which the font applies to the
  // whole text. The caret must still be there afterwards.
  View->Editor()->SetSelection(1, 0);
  TCellFontInfo f;
  f.Name = u"Arial";
  f.Italic = true;
  View->ApplyEditFont(f);
  EXPECT_EQ(View->Editor()->CaretPos(), 1);
  EXPECT_EQ(View->Editor()->SelLength(), 0);
  const TRichTextRuns runs = View->Editor()->GetRuns();
  // A single run means that the font reached the three characters alike; a change at the caret
  // only would have split the text.
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(runs[0].Font.Italic);
  EXPECT_EQ(runs[0].Font.Name, u"Arial");
}

TEST_F(VclGridViewFeatures, FormulaBarPreviewShowsTheTextWithoutFocusAndEndsWithoutWriting) {
  Click(3, 3);
  View->SyncFormulaBarPreview(u"typed", {}, false);
  ASSERT_TRUE(View->Editor()->Visible());
  EXPECT_TRUE(View->IsFormulaBarPreview());
  EXPECT_FALSE(View->Editor()->Focused());
  EXPECT_EQ(View->GetEditPlainText(), u"typed");
  EXPECT_FALSE(View->MiniBar()->Visible());
  View->EndFormulaBarPreview();
  EXPECT_FALSE(View->Editor()->Visible());
  // Ending the preview has to close the edit state as well as hide the editor, and the cell stays
  // empty because nothing is committed.
  EXPECT_FALSE(C().IsEditing());
  EXPECT_EQ(CellText(3, 3), u"");
}

TEST_F(VclGridViewFeatures, RightAlignedEditorsGrowToTheLeft) {
  TCell cell = TextCell(u"");
  cell.HasFormatOverride = true;
  cell.FormatOverride.Alignment.Horizontal = haRight;
  Sheet->SetCell(TCellAddress::Create(4, 2), cell);
  Click(4, 2);
  Window()->TypeText(u"a rather long text that needs more room than one cell");
  const TGridRect r = C().GetCellRect(4, 2);
  const ::Vcl::TRect e = View->Editor()->BoundsRect();
  // The right edge stays pinned one pixel inside the cell, so extra width can only go to the left,
  // and the last check stops it at the grid's left edge.
  EXPECT_EQ(e.Right, static_cast<int32_t>(std::lround(r.Right)) + View->GridClientRect().Left - 1);
  EXPECT_LT(e.Left, static_cast<int32_t>(r.Left));
  EXPECT_GE(e.Left, View->GridClientRect().Left);
}

TEST_F(VclGridViewFeatures, RefreshAutoRowHeightsFitsWrappedText) {
  TCell cell = TextCell(u"one two three four five six seven eight nine ten eleven twelve");
  cell.HasFormatOverride = true;
  cell.FormatOverride.Alignment.WrapText = true;
  // With the handler gone the view does not learn of the write, so the row keeps its old height
  // until the explicit refresh.
  Sheet->SetOnChange(nullptr);  // written behind the view's back, as a loader does
  Sheet->SetCell(TCellAddress::Create(1, 3), cell);
  const double before = Sheet->Sizing().GetRowHeightPt(3);
  View->RefreshAutoRowHeights(true);
  // The text wraps to several lines in a column of ordinary width, so the row must grow to more
  // than twice its height.
  EXPECT_GT(Sheet->Sizing().GetRowHeightPt(3), before * 2);
}

// The changed cells border the active cell A1, whose fill handle reaches into B2.
TEST_F(VclGridViewFeatures, APartialRepaintLeavesTheSamePictureAsAFullOne) {
  Sheet->SetCellValue(TCellAddress::Create(2, 2), TCellValue::FromText(u"before"));
  Sheet->SetCellValue(TCellAddress::Create(4, 7), TCellValue::FromText(u"less"));
  Repaint();
  // Forgets the area of the full repaint, so the rectangle read below covers the two new changes
  // alone.
  View->ClearInvalidated();
  Sheet->SetCellValue(TCellAddress::Create(2, 2), TCellValue::FromText(u"after"));
  Sheet->SetCellValue(TCellAddress::Create(4, 7), TCellValue::FromText(u"more"));
  const ::Vcl::TRect dirty = View->InvalidatedRect();
  // Guards the test itself: if the changes invalidated most of the grid, the comparison would say
  // little about partial painting.
  EXPECT_LT(dirty.Width() * dirty.Height(), View->GridClientRect().Width() * View->GridClientRect().Height() / 2);
  // Paints only the pending area, so the other pixels are still those of the earlier full repaint.
  Window()->Update();
  ::Vcl::TBitmap expected(400, 322);
  {
    Quadrivon::Vcl::TVclGridCanvas canvas(&expected.Canvas(), 96, true, 0, 0);
    // Renders the same controller state in one go, at the same size and 96 pixels per inch, as the
    // picture to match.
    TGridRenderer::RenderSheet(&C(), &canvas, TGridRect::Create(0, 0, 400, 322));
  }
  int64_t differing = 0;
  for (int32_t y = 0; y < 322; ++y)
    for (int32_t x = 0; x < 400; ++x) differing += Window()->PixelColor(x, y) != expected.Pixel(x, y);
  EXPECT_EQ(differing, 0);
}

TEST_F(VclGridViewFeatures, AWheelScrollMovesThePictureAndRendersOnlyTheExposedStrip) {
  // The letter follows the row, "rb" in row 1, "rc" in row 2 and "ra" in row 26, so neighbouring
  // rows differ and a strip moved to the wrong place would not match.
  for (int32_t row = 1; row <= 40; ++row)
    for (int32_t col = 1; col <= 6; ++col)
      Sheet->SetCellValue(TCellAddress::Create(col, row),
                          TCellValue::FromText(u"r" + std::u16string(1, u'a' + row % 26)));
  Click(2, 3);
  Repaint();
  // Counts the pixels in which the window differs from a full render of the current scroll
  // position, so it must be called after the window has been updated.
  auto matchesFullRender = [&] {
    ::Vcl::TBitmap expected(400, 322);
    Quadrivon::Vcl::TVclGridCanvas canvas(&expected.Canvas(), 96, true, 0, 0);
    TGridRenderer::RenderSheet(&C(), &canvas, TGridRect::Create(0, 0, 400, 322));
    int64_t differing = 0;
    for (int32_t y = 0; y < 322; ++y)
      for (int32_t x = 0; x < 400; ++x) differing += Window()->PixelColor(x, y) != expected.Pixel(x, y);
    return differing;
  };
  const int32_t header = static_cast<int32_t>(C().Viewport().FHeaderHeight);
  // Frozen panes keep theirs; the scrolled pane below them moves.
  for (int32_t frozen : {0, 2}) {
    Sheet->SetFrozenRows(frozen);
    View->SyncViewSettings();
    // A full repaint under the new frozen rows gives the scrolling a correct picture to move.
    Repaint();
    // Each wheel step scrolls by a quarter of its delta, so the offset within a pass goes 30, 60,
    // 30 and 59 pixels. The 120 covers the way back up, and -119 a distance of 29 that differs
    // from the rest.
    for (int32_t delta : {-120, -120, 120, -119}) {
      View->ClearInvalidated();
      Window()->MouseWheel(delta, 200, 200);
      Window()->Update();
      // Only the strip that came into view and the rows the pane's edges and the strip's edge cut
      // are rendered: a few rows, not the grid.
      EXPECT_GE(View->RenderedPixels(), std::abs(delta / 4) * 400) << delta;
      // For a delta of 120 the limits are 30 rows of 400 pixels, 12000, and the header's height
      // plus 30 + 63 + 12 rows. The lower limit shows that the new strip was drawn, the upper that
      // the picture was moved and not rendered afresh.
      EXPECT_LE(View->RenderedPixels(), (header + std::abs(delta / 4) + 3 * 21 + 2 * 6) * 400) << delta;
      EXPECT_EQ(matchesFullRender(), 0) << delta << " frozen " << frozen;
    }
  }
}

}  // namespace VclGridViewFeaturesTestFile
