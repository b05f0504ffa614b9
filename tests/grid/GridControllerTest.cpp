// The grid controller's views, selection primitives, hit testing, scrolling, auto-fit, editing
// and the answers it gives to impossible input.

#include <cmath>
#include <limits>
#include <sstream>

#include "GridControllerSupport.hpp"
#include "Quadrivon.FormatSettings.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.Grid.RecordingCanvas.hpp"
#include "Quadrivon.Grid.SheetRenderer.hpp"
#include "Quadrivon.UiTheme.hpp"
#include "Quadrivon.UndoCommands.hpp"

using namespace Quadrivon;
using QdvTest::DumpWorkbook;

namespace {

// TEST_F takes the suite name from the class, so this empty subclass files the tests under
// GridController. Each test gets a new fixture object and so a new workbook.
class GridController : public QdvTest::GridControllerFixture {};

// The drawing ends at the top-left corner of the To cell and does not cover that cell: a picture
// made with 6, 10 has its SE handle where F10 begins. The caller owns the result until it hands it
// to Drawings().Add.
std::unique_ptr<TSheetDrawing> MakePicture(int32_t AFromCol, int32_t AFromRow, int32_t AToCol, int32_t AToRow,
                                           int32_t AZOrder = 0) {
  auto d = std::make_unique<TSheetDrawing>();
  d->Kind = sdkUnknown;
  d->Anchor.FromCol = AFromCol;
  d->Anchor.FromRow = AFromRow;
  d->Anchor.ToCol = AToCol;
  d->Anchor.ToRow = AToRow;
  d->ZOrder = AZOrder;
  return d;
}

}  // namespace

// ---- views ----

TEST_F(GridController, SwitchingSheetsRestoresEachSheetsView) {
  // A switch takes two calls: SetActiveSheetIndex changes the workbook, then SyncToActiveSheet
  // lets the controller swap its view.
  Book.AddSheet(u"Sheet2");
  Click(2, 5);
  Ctl->ScrollBy(0, 200);
  // The offset is read back rather than taken to be 200, so the later comparison holds whatever
  // limit ScrollBy applies. It must be above 0, or a lost scroll position would look like a
  // restored one.
  const float scrollY = Ctl->Viewport().FScrollY;
  ASSERT_GT(scrollY, 0);
  Book.SetActiveSheetIndex(1);
  Ctl->SyncToActiveSheet();
  // A sheet shown for the first time opens at A1 and unscrolled; it must not inherit B5 or the
  // offset of the sheet just left.
  EXPECT_EQ("A1", Active());
  EXPECT_EQ(0, Ctl->Viewport().FScrollY);
  Click(3, 3);
  Book.SetActiveSheetIndex(0);
  Ctl->SyncToActiveSheet();
  EXPECT_EQ("B5", Active());
  EXPECT_EQ(scrollY, Ctl->Viewport().FScrollY);
  Book.SetActiveSheetIndex(1);
  Ctl->SyncToActiveSheet();
  EXPECT_EQ("C3", Active());
}

TEST_F(GridController, FirstSyncKeepsWhatTheFrontEndSet) {
  // The fixture's controller has already had its first sync in SetUp, so this needs a controller
  // of its own. Its selection is set before any sync, and the sync must not reset it to A1.
  TGridController fresh(&Book);
  fresh.Selection().SetActive(4, 9);
  fresh.SyncToActiveSheet();
  EXPECT_EQ(4, fresh.Selection().ActiveCol());
  EXPECT_EQ(9, fresh.Selection().ActiveRow());
}

TEST_F(GridController, ViewStatesFollowRenamedAndMovedSheetsAndDieWithDeletedOnes) {
  TWorksheet* second = Book.AddSheet(u"Sheet2");
  Book.AddSheet(u"Sheet3");
  Book.SetActiveSheetIndex(1);
  Ctl->SyncToActiveSheet();
  Click(6, 6);
  Book.SetActiveSheetIndex(2);
  Ctl->SyncToActiveSheet();
  // Leaving the second sheet has stored its view, F6. Without that state the checks below would
  // prove nothing about renaming or deleting.
  ASSERT_NE(nullptr, Ctl->FindSheetViewState(second));
  // Renamed: the same sheet, the same view.
  second->SetName(u"Renamed");
  Book.SetActiveSheetIndex(1);
  Ctl->SyncToActiveSheet();
  EXPECT_EQ("F6", Active());
  // Deleted without ForgetSheet: the state goes at the next look, and the shown sheet after the
  // deletion opens with its own view, not the dead one's.
  Book.SetActiveSheetIndex(2);
  Ctl->SyncToActiveSheet();
  ASSERT_TRUE(Book.RemoveSheet(1));
  // Three sheets have been shown by now: the first in SetUp, then the second and the third. With
  // the second removed, two states remain.
  EXPECT_EQ(2, Ctl->SheetViewCount());
  // The pointer dangles after the removal, so it may be compared but not dereferenced.
  for (int32_t i = 0; i < Book.SheetCount(); ++i) EXPECT_NE(Book.GetSheet(i), second);
  // The shown sheet itself deleted: the sheet shown next opens with its own view.
  Book.SetActiveSheetIndex(0);
  Ctl->SyncToActiveSheet();
  Click(4, 4);
  Book.SetActiveSheetIndex(1);
  Ctl->SyncToActiveSheet();
  Click(9, 9);
  // After the earlier removal index 1 is Sheet3, the sheet on show. Its I9 must go with it, and
  // the next sync must bring back D4, which was stored for the first sheet.
  ASSERT_TRUE(Book.RemoveSheet(1));
  Ctl->SyncToActiveSheet();
  EXPECT_EQ("D4", Active());
}

TEST_F(GridController, ANewSheetNeverFindsTheStateOfADeletedOneEvenAtTheSameAddress) {
  // Freed and allocated again many times: whenever the allocator hands out the old address, the
  // serial still tells the sheets apart.
  for (int round = 0; round < 50; ++round) {
    TWorksheet* sheet = Book.AddSheet(u"Temp");
    Book.SetActiveSheetIndex(Book.SheetCount() - 1);
    Ctl->SyncToActiveSheet();
    // E5 differs from the A1 of a new view, so a state wrongly handed on to the next sheet would
    // be seen.
    Click(5, 5);
    Book.SetActiveSheetIndex(0);
    Ctl->SyncToActiveSheet();
    // The state has to exist before the removal; otherwise finding none for the new sheet would
    // prove nothing.
    ASSERT_NE(nullptr, Ctl->FindSheetViewState(sheet));
    ASSERT_TRUE(Book.RemoveSheet(Book.SheetCount() - 1));
    // Adding a sheet of the same name right after the removal gives the allocator a good chance to
    // return the old address. The lookup comes before the new sheet is shown, since showing it
    // would create a state of its own.
    TWorksheet* again = Book.AddSheet(u"Temp");
    EXPECT_EQ(nullptr, Ctl->FindSheetViewState(again)) << "round " << round;
    Book.SetActiveSheetIndex(Book.SheetCount() - 1);
    Ctl->SyncToActiveSheet();
    EXPECT_EQ("A1", Active());
    // The first sheet is shown again before the removal, so each round starts with one sheet in
    // the workbook.
    Book.SetActiveSheetIndex(0);
    Ctl->SyncToActiveSheet();
    ASSERT_TRUE(Book.RemoveSheet(Book.SheetCount() - 1));
  }
}

TEST_F(GridController, ForgetSheetDropsTheStateAndUnbinds) {
  TWorksheet* second = Book.AddSheet(u"Sheet2");
  Book.SetActiveSheetIndex(1);
  Ctl->SyncToActiveSheet();
  Book.SetActiveSheetIndex(0);
  Ctl->SyncToActiveSheet();
  ASSERT_NE(nullptr, Ctl->FindSheetViewState(second));
  Ctl->ForgetSheet(second);
  // A null sheet must be accepted without harm.
  Ctl->ForgetSheet(nullptr);
  EXPECT_EQ(nullptr, Ctl->FindSheetViewState(second));
}

TEST_F(GridController, CaptureWritesShownSheetsOnlyAndTabSelectedForTheActiveOne) {
  TWorksheet* second = Book.AddSheet(u"Sheet2");
  TWorksheet* third = Book.AddSheet(u"Sheet3");
  // Content in row 200 widens the scroll extent, so the scroll by thirty rows below is not cut
  // short.
  Put(1, 200, 1);
  Click(3, 4);
  // Rows are 20 pixels high, so 600 pixels hide rows 1 to 30 and row 31 becomes the top one, as
  // the saved view must report.
  Ctl->ScrollBy(0, 20 * 30);
  Book.SetActiveSheetIndex(1);
  Ctl->SyncToActiveSheet();
  Click(2, 2);
  // The first sheet's view comes from the state stored when it was left, the second's from what is
  // on show now. The third has not been shown, so it gets no saved view.
  Ctl->CaptureSheetViewsToWorkbook();
  const TSheetSavedView& first = Book.GetSheet(0)->SavedView();
  ASSERT_TRUE(first.HasView());
  EXPECT_EQ(3, first.ActiveCol());
  EXPECT_EQ(4, first.ActiveRow());
  EXPECT_EQ(31, first.TopLeftRow());
  EXPECT_FALSE(first.TabSelected());
  EXPECT_TRUE(second->SavedView().HasView());
  EXPECT_TRUE(second->SavedView().TabSelected());
  EXPECT_FALSE(third->SavedView().HasView());
}

TEST_F(GridController, RestoreFromSavedViews) {
  Put(1, 200, 1);
  // After the ranges come the active column and row, the top-left column and row, and the tab
  // flag. The active cell C3 lies in the first range, so a restore that made the last added range
  // active would fail here.
  Book.GetSheet(0)->SavedView().AssignFrom({TCellRange::Create(2, 2, 3, 3), TCellRange::Create(5, 5, 5, 6)}, 3, 3, 1,
                                           41, true);
  Ctl->RestoreSheetViewsFromWorkbook();
  EXPECT_EQ("B2:C3 E5:E6", Ranges());
  EXPECT_EQ("C3", Active());
  EXPECT_EQ(41, Ctl->GetScrollableVisibleRange().StartRow);
  // A top-left of 0 scrolls the active cell into view instead.
  Book.GetSheet(0)->SavedView().AssignFrom({}, 1, 300, 0, 0, true);
  Ctl->RestoreSheetViewsFromWorkbook();
  const TVisibleRange vr = Ctl->GetScrollableVisibleRange();
  EXPECT_LE(vr.StartRow, 300);
  EXPECT_GE(vr.EndRow, 300);
}

// ---- selection primitives ----

TEST_F(GridController, ClickIntoAMergedAreaSelectsItAndAVetoChangesNothing) {
  // The click goes to C3, a covered cell of the merged area. The selection widens to B2:C3 and the
  // active cell becomes B2, the area's first cell.
  Sheet().MergeRange(TCellRange::Create(2, 2, 3, 3));
  Click(3, 3);
  EXPECT_EQ("B2:C3", Ranges());
  EXPECT_EQ("B2", Active());
  // F6 is selected before the handler is set, because from then on no active cell change is
  // allowed.
  Click(6, 6);
  Ctl->SetOnActiveCellChanging([](TObject*, int32_t, int32_t, bool& Allow) { Allow = false; });
  Ctl->SelectMergedCell(8, 8);
  EXPECT_EQ("F6", Ranges());
  // The navigation column has to stay behind with the selection; if it alone moved to 8, the two
  // would disagree at the next key.
  EXPECT_EQ(6, Ctl->NavCol());
}

TEST_F(GridController, SelectingAHiddenColumnLandsOnTheNextVisibleOneOrTurnsBackAtTheEdge) {
  Sheet().Sizing().SetColHidden(3, true);
  Ctl->SelectMergedCell(3, 1);
  EXPECT_EQ("D1", Active());
  // With columns 16380 to 16384 hidden, nothing visible lies to the right of 16381, so the search
  // turns back and stops at 16379.
  for (int32_t c = 16380; c <= MaxColumns; ++c) Sheet().Sizing().SetColHidden(c, true);
  Ctl->SelectMergedCell(16381, 1);
  EXPECT_EQ(16379, Ctl->Selection().ActiveCol());
}

TEST_F(GridController, CanEditCellOnlyRefusesLockedCellsOfProtectedSheets) {
  // The lock counts only on a protected sheet: A1 has the default format, which is locked, and can
  // still be edited here.
  EXPECT_TRUE(Ctl->CanEditCell(1, 1));
  Sheet().SetProtected(true);
  EXPECT_FALSE(Ctl->CanEditCell(1, 1));
  TCellFormat unlocked = TCellFormat::Default();
  unlocked.Locked = false;
  TCell cell;
  // The unlocked flag reaches the cell through a style index, so the format has to be in the style
  // sheet before the cell is stored.
  cell.StyleIndex = Book.StyleSheet().AddCellXf(unlocked);
  Sheet().SetCell(TCellAddress::Create(2, 2), cell);
  EXPECT_TRUE(Ctl->CanEditCell(2, 2));
}

// ---- hit testing ----

TEST_F(GridController, ColumnAndRowBordersAtTheExactTolerance) {
  const float border = ColRightX(3), y = HeaderBandY();
  const float rowBorder = RowBottomY(4), x = RowHeaderX();
  struct TCase {
    float X, Y;
    TGridHitArea Area;
    int32_t Col, Row;
  };
  // The resize zone reaches 5 pixels to either side of a border, 5 included; at 5.5 the header of
  // the side pointed at answers. Both sides of the zone name the column or row before the border,
  // so 5 pixels right of column 3 still gives 3. The same x at the height of row 2 gives cell D2,
  // because borders are live in the headers alone.
  const TCase cases[] = {
      {border + 5.0f, y, haColResize, 3, 0},    {border + 5.5f, y, haColHeader, 4, 0},
      {border - 5.0f, y, haColResize, 3, 0},    {border - 5.5f, y, haColHeader, 3, 0},
      {x, rowBorder + 5.0f, haRowResize, 0, 4}, {x, rowBorder + 5.5f, haRowHeader, 0, 5},
      {x, rowBorder - 5.0f, haRowResize, 0, 4}, {x, rowBorder - 5.5f, haRowHeader, 0, 4},
      {border + 5.0f, CellY(2), haCell, 4, 2},  {5.0f, 5.0f, haSelectAll, 0, 0},
  };
  for (const TCase& c : cases) {
    const TGridHitTest hit = Ctl->HitTest(c.X, c.Y);
    EXPECT_EQ(c.Area, hit.Area) << c.X << "," << c.Y;
    EXPECT_EQ(c.Col, hit.Col) << c.X << "," << c.Y;
    EXPECT_EQ(c.Row, hit.Row) << c.X << "," << c.Y;
  }
}

TEST_F(GridController, ANarrowColumnResizesTheLowerIndex) {
  Sheet().Sizing().SetColWidthChars(4, 0.5);  // a few pixels
  ASSERT_LT(Ctl->Viewport().GetColWidth(4, &Sheet()), 10);
  // The column is under 10 pixels wide, so the 5-pixel zones of its two borders overlap. The tie
  // goes to the lower index, which means that column 3 is resized.
  const TGridHitTest hit = Ctl->HitTest(ColRightX(3) + 1, HeaderBandY());
  EXPECT_EQ(haColResize, hit.Area);
  EXPECT_EQ(3, hit.Col);
}

TEST_F(GridController, RightToLeftBordersAreMirrored) {
  Sheet().SetRightToLeft(true);
  // With right-to-left reading a column's far border is its Left side, so a point 4 pixels inside
  // Left resizes column 2 itself. The row headers sit at the right edge of the view.
  const TGridRect r = Ctl->GetCellRect(2, 1);
  EXPECT_EQ(2, Ctl->HitTest(r.Left + 4, HeaderBandY()).Col);
  EXPECT_EQ(haColResize, Ctl->HitTest(r.Left + 4, HeaderBandY()).Area);
  EXPECT_EQ(haCell, Ctl->HitTest((r.Left + r.Right) / 2, CellY(3)).Area);
  EXPECT_EQ(haRowHeader, Ctl->HitTest(Ctl->Viewport().FClientWidth - 5, CellY(3)).Area);
}

TEST_F(GridController, OutlineLevelButtonsAndGutter) {
  for (int32_t r = 2; r <= 4; ++r) Sheet().Sizing().SetRowOutlineLevel(r, 1);
  TGridViewport& v = Ctl->Viewport();
  const int32_t gutter = Sheet().Sizing().OutlineGutterPixels(96);
  ASSERT_GT(gutter, 0);
  // The gutter lies inside the header width, so the header is widened by it and keeps 40 pixels
  // for the row captions.
  v.FHeaderWidth = 40.0f + float(gutter);
  // One level of grouping gives two buttons, 1 and 2, each half the gutter wide. Their centres are
  // at 0.5 and 1.5 times this width, and the hit reports the level in Row.
  const float band = float(gutter) / 2;  // two level buttons
  const float cy = v.FHeaderHeight / 2;
  TGridHitTest hit = Ctl->HitTest(band * 1.5f, cy);
  EXPECT_EQ(haRowOutlineLevel, hit.Area);
  EXPECT_EQ(2, hit.Row);
  EXPECT_EQ(1, Ctl->HitTest(band * 0.5f, cy).Row);
  EXPECT_EQ(haSelectAll, Ctl->HitTest(float(gutter) + 10, cy).Area);
  // The summary row below the group shows a toggle in the gutter; clicking it hides the group.
  hit = Ctl->HitTest(2, CellY(5));
  EXPECT_EQ(haRowOutline, hit.Area);
  EXPECT_EQ(5, hit.Row);
  // Row 8 has no group to toggle, so the same x in the gutter counts as its row header.
  EXPECT_EQ(haRowHeader, Ctl->HitTest(2, CellY(8)).Area);
  // The active cell is put into the group first: hiding rows 2 to 4 has to push it out, to row 5.
  Ctl->Selection().SetActive(1, 3);
  EXPECT_TRUE(Ctl->ToggleRowOutlineAt(2, CellY(5)));
  EXPECT_TRUE(Sheet().Sizing().IsRowHidden(3));
  EXPECT_EQ(5, Ctl->Selection().ActiveRow());  // left the rows just hidden
  EXPECT_FALSE(Ctl->ToggleRowOutlineAt(2, CellY(8)));
}

// Every outline button the header painter draws takes a click at its centre, on both reading
// orders and at a high DPI: level buttons show their level, group buttons toggle their group.
TEST_F(GridController, EveryDrawnOutlineButtonTakesAClickAtItsCentre) {
  // Levels 1, 2, 1 on rows and columns 2 to 4 nest a group of one inside a group of three. That
  // gives two toggles and, for a depth of 2, three level buttons in each direction.
  TRowColSizing& sizing = Sheet().Sizing();
  for (int32_t i = 2; i <= 4; ++i) {
    sizing.SetRowOutlineLevel(i, i == 3 ? 2 : 1);
    sizing.SetColOutlineLevel(i, i == 3 ? 2 : 1);
  }
  struct TCase {
    bool RightToLeft;
    int32_t DPI;
  };
  for (const TCase& c : {TCase{false, 96}, TCase{true, 96}, TCase{false, 144}, TCase{true, 144}}) {
    SCOPED_TRACE(testing::Message() << "right-to-left " << c.RightToLeft << ", DPI " << c.DPI);
    Sheet().SetRightToLeft(c.RightToLeft);
    TGridViewport& v = Ctl->Viewport();
    v.FDPI = c.DPI;
    // As the control sizes its headers: the gutters widen the caption bands.
    v.FColHeaderTop = float(sizing.OutlineColGutterPixels(c.DPI));
    // The caption part grows with the DPI: 40 * 144 / 96 = 60 pixels wide and 20 * 144 / 96 = 30
    // high. FColHeaderTop has to be set first, as the header height includes it.
    v.FHeaderWidth = float(40 * c.DPI / 96 + sizing.OutlineGutterPixels(c.DPI));
    v.FHeaderHeight = float(20 * c.DPI / 96) + v.FColHeaderTop;
    TRecordingGridCanvas canvas(float(c.DPI));
    // The buttons are found in what the painter draws, not computed here, so painting and hit
    // testing cannot drift apart unnoticed.
    TGridRenderer::RenderSheet(Ctl.get(), &canvas, TGridRect::Create(0, 0, v.FClientWidth, v.FClientHeight));
    // A button is a filled square framed by the same rectangle; a level button's label follows.
    const std::vector<std::string>& lines = canvas.Lines();
    int32_t levels = 0, groups = 0;
    // The loop leaves out the first and last line because it looks at the line before for the fill
    // and at the line after for the label.
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
      if (lines[i].rfind("DrawRect ", 0) != 0 || lines[i - 1].rfind("FillRect ", 0) != 0) continue;
      // "DrawRect " and "FillRect " are both nine characters long, so the coordinates start at
      // index 9 in either line.
      std::istringstream frame(lines[i].substr(9)), fill(lines[i - 1].substr(9));
      float l = 0, t = 0, r = 0, b = 0, fl = 0, ft = 0, fr = 0, fb = 0;
      frame >> l >> t >> r >> b;
      fill >> fl >> ft >> fr >> fb;
      // Accepts a frame only if it matches its fill exactly and is square to within 0.02. A line
      // that does not parse leaves zeros, and the test on the width then rejects it.
      if (l != fl || t != ft || r != fr || b != fb || !(r - l > 0) || std::fabs((r - l) - (b - t)) > 0.02f) continue;
      const float cx = (l + r) / 2, cy = (t + b) / 2;
      const TGridHitTest hit = Ctl->HitTest(cx, cy);
      SCOPED_TRACE(lines[i]);
      // The band above the column captions holds the column outline buttons; a button lower down
      // belongs to the rows.
      const bool inTopBand = cy < v.FColHeaderTop;
      if (lines[i + 1].rfind("DrawText \"", 0) == 0) {
        ++levels;
        // The prefix with its quote is ten characters, so index 10 is the first character of the
        // label. One digit is enough for levels 1 to 3.
        const int32_t level = lines[i + 1][10] - '0';
        EXPECT_EQ(inTopBand ? haColOutlineLevel : haRowOutlineLevel, hit.Area);
        EXPECT_EQ(level, inTopBand ? hit.Col : hit.Row);
      } else {
        ++groups;
        EXPECT_EQ(inTopBand ? haColOutline : haRowOutline, hit.Area);
      }
    }
    // The counts also guard the loop: if the painter's output no longer matched the search, no
    // button would be checked and the rest would pass.
    EXPECT_EQ(6, levels);  // levels 1 to 3 of rows and of columns
    EXPECT_EQ(4, groups);  // two nested groups of rows and of columns
  }
}

TEST_F(GridController, WithoutOutlinesTheCornerSelectsAll) {
  Ctl->Viewport().FColHeaderTop = 0;
  // This sheet has no outline levels, so no level button may claim a part of the corner, from near
  // its left edge to x = 39.
  for (float x : {1.0f, 20.0f, 39.0f}) EXPECT_EQ(haSelectAll, Ctl->HitTest(x, 10).Area);
}

TEST_F(GridController, DrawingsByZOrderAndHandlesOfTheSelectedOne) {
  Sheet().Drawings().Add(MakePicture(2, 2, 5, 8, 1));   // 0
  Sheet().Drawings().Add(MakePicture(3, 3, 6, 10, 0));  // 1, below 0
  Sheet().Drawings().Add(MakePicture(3, 3, 6, 10, 1));  // 2, equal to 0, later in the list
  // The centre of D5 lies inside all three pictures, so the order alone decides which one is hit.
  const float x = CellX(4), y = CellY(5);
  // DrawingIndex is the position in the list, not the ZOrder. Pictures 0 and 2 share ZOrder 1, and
  // the later one lies on top.
  EXPECT_EQ(2, Ctl->HitTest(x, y).DrawingIndex);
  // A hidden picture takes no hits, so the point falls through to picture 0.
  Sheet().Drawings().GetItem(2)->Hidden = true;
  EXPECT_EQ(0, Ctl->HitTest(x, y).DrawingIndex);
  // Drawing 1's corner is under drawing 0 and 2: while 1 is selected its handle wins only where
  // nothing above it is hit first.
  Ctl->SetSelectedDrawingIndex(1);
  // F10's top-left corner is the SE corner of picture 1. Picture 0 ends at E8 and picture 2 is
  // hidden, so nothing above covers it.
  const TGridRect r1 = Ctl->GetCellRect(6, 10);
  TGridHitTest hit = Ctl->HitTest(r1.Left, r1.Top);
  EXPECT_EQ(haDrawingResize, hit.Area);
  EXPECT_EQ(drhSE, hit.ResizeHandle);
  // C3's top-left corner is the NW corner of picture 1, but picture 0 spans from B2 to E8 and lies
  // above, so it is hit although picture 1 is selected.
  const TGridRect c3 = Ctl->GetCellRect(3, 3);
  hit = Ctl->HitTest(c3.Left, c3.Top);
  EXPECT_EQ(haDrawing, hit.Area);
  EXPECT_EQ(0, hit.DrawingIndex);
}

TEST_F(GridController, ResizeHandleTable) {
  const TGridRect r = TGridRect::Create(100, 100, 200, 160);
  struct TCase {
    float X, Y;
    TDrawingResizeHandle H;
  };
  // The rectangle is 100 by 60 with its centre at 150, 130. A side handle still answers 8 pixels
  // out, as at y = 92 or x = 208, but not at 8.5 or 9. The middle of the rectangle has no handle.
  const TCase cases[] = {{100, 100, drhNW},   {200, 100, drhNE},     {100, 160, drhSW},  {200, 160, drhSE},
                         {150, 92, drhN},     {150, 168, drhS},      {92, 130, drhW},    {208, 130, drhE},
                         {150, 130, drhNone}, {150, 91.5f, drhNone}, {209, 130, drhNone}};
  for (const TCase& c : cases) EXPECT_EQ(c.H, TGridController::ResizeHandleAt(r, c.X, c.Y)) << c.X << "," << c.Y;
}

TEST_F(GridController, FillHandleOnlyForPlainRangesWithoutADrawing) {
  Click(2, 2);
  const TGridRect cell = Ctl->GetCellRect(2, 2);
  EXPECT_EQ(haFillHandle, Ctl->HitTest(cell.Right, cell.Bottom).Area);
  // The handle is centred on the range's lower right corner, so its reach is half its size plus a
  // margin of 2 pixels. Exactly that far still hits; half a pixel more on both axes gives the
  // cell.
  const float h = float(QuadrivonDefaultUiTheme()->FillHandleSize()) * 0.5f + 2;
  EXPECT_EQ(haFillHandle, Ctl->HitTest(cell.Right + h, cell.Bottom + h).Area);
  EXPECT_EQ(haCell, Ctl->HitTest(cell.Right + h + 0.5f, cell.Bottom + h + 0.5f).Area);
  Ctl->SetAllowFillHandle(false);
  EXPECT_EQ(haCell, Ctl->HitTest(cell.Right, cell.Bottom).Area);
  Ctl->SetAllowFillHandle(true);
  Ctl->SetSelectedDrawingIndex(0);
  EXPECT_EQ(haCell, Ctl->HitTest(cell.Right, cell.Bottom).Area);
  Ctl->ClearDrawingSelection();
  // The drawing selection is cleared first, so the missing handle here is due to the entire row
  // alone.
  Ctl->Selection().SelectEntireRow(2);
  TGridRect handle;
  EXPECT_FALSE(Ctl->GetFillHandleRect(handle));
}

TEST_F(GridController, RightClickInsideAMultiRangeSelectionKeepsIt) {
  Click(2, 2);
  // Dragging with Ctrl adds a second range and keeps B2, which gives the selection of several
  // ranges that this test needs.
  Drag(CellX(4), CellY(4), CellX(5), CellY(6), Ctrl);
  ASSERT_EQ("B2 D4:E6", Ranges());
  EXPECT_FALSE(Ctl->TryRightClickInSelection(Ctl->HitTest(CellX(8), CellY(8))));
  EXPECT_TRUE(Ctl->TryRightClickInSelection(Ctl->HitTest(CellX(5), CellY(5))));
  EXPECT_EQ("B2 D4:E6", Ranges());
  // The ranges stay as they were, yet the active cell moves to the cell under the pointer.
  EXPECT_EQ("E5", Active());
}

// ---- scrolling ----

TEST_F(GridController, ScrollExtentsFollowContentAndOnlyGrow) {
  // Thirty rows in view, the last one partly.
  Ctl->SetClientSize(Ctl->Viewport().FClientWidth, Ctl->Viewport().FHeaderHeight + 30 * 20 - 10);
  ASSERT_EQ(30, Ctl->GetScrollableVisibleRange().EndRow);
  // Without content the extent is the last visible row plus five: 30 + 5 = 35.
  EXPECT_EQ(35, Ctl->GetScrollExtentRow());
  Put(1, 100, 1);
  // The last row with content can be scrolled to the top of the view: 100 + 30 - 1 = 129.
  EXPECT_EQ(129, Ctl->GetScrollExtentRow());
  Sheet().ClearCell(TCellAddress::Create(1, 100));
  // Clearing the cell does not shrink the extent, so the scroll range does not jump while the user
  // works.
  EXPECT_EQ(129, Ctl->GetScrollExtentRow());
  // Resetting the views drops the grown extent, and recomputing the used bounds drops row 100 from
  // them. The extent is then back at 35.
  Ctl->ResetSheetViews();
  Sheet().RecalcUsedBounds();
  EXPECT_EQ(35, Ctl->GetScrollExtentRow());
  Sheet().Drawings().Add(MakePicture(1, 1, 2, 500));
  // A drawing counts as content by the row it ends in, which gives at least 500 + 30 - 1 = 529.
  EXPECT_GE(Ctl->GetScrollExtentRow(), 500 + 30 - 1);
}

TEST_F(GridController, WheelAtTheEndGrowsTheExtentAndStillScrolls) {
  const int32_t ext = Ctl->GetScrollExtentRow();
  Ctl->ApplyScrollLimits();
  // A distance far beyond the content, so the view stops at the end of the extent.
  Ctl->ScrollBy(0, 1e6f);
  const float atEnd = Ctl->Viewport().FScrollY;
  Ctl->ScrollBy(0, 30);
  // The extent grows by three rows, 60 pixels at the default height. That is more than the 30
  // asked for, so the whole scroll takes effect instead of being cut at the old end.
  EXPECT_EQ(ext + 3, Ctl->GetScrollExtentRow());
  EXPECT_FLOAT_EQ(atEnd + 30, Ctl->Viewport().FScrollY);
}

TEST_F(GridController, EnsureCellVisibleAndFrozenPanes) {
  Ctl->EnsureCellVisible(1, 200);
  // Going down, the view scrolls just far enough for the row to end at the bottom edge. Going back
  // up to row 50 below, the row becomes the first one in view.
  EXPECT_EQ(Ctl->Viewport().FClientHeight, Ctl->GetCellRect(1, 200).Bottom);  // the last full row
  Ctl->EnsureCellVisible(1, 50);
  EXPECT_EQ(50, Ctl->GetScrollableVisibleRange().StartRow);
  // Row 1 is now in the frozen pane and in view at any scroll position, so asking for it must not
  // move the rest.
  Sheet().SetFrozenRows(2);
  const float y = Ctl->Viewport().FScrollY;
  Ctl->EnsureCellVisible(1, 1);
  EXPECT_EQ(y, Ctl->Viewport().FScrollY);
}

TEST_F(GridController, AutoScrollIsPacedByTheClockAndGrowsTheExtent) {
  // Scrolling toward the pointer is tried during a drag, so a button is pressed first.
  Ctl->MouseDown(CellX(2), CellY(2), 0);
  const float bottom = Ctl->Viewport().FClientHeight - 1;
  // The first step happens at once and the second is refused because the clock has not moved. The
  // pause is 60 ticks: 59 are too few, one more is enough.
  EXPECT_TRUE(Ctl->AutoScrollTowardPointer(CellX(2), bottom));
  EXPECT_FALSE(Ctl->AutoScrollTowardPointer(CellX(2), bottom));
  Clock += 59;
  EXPECT_FALSE(Ctl->AutoScrollTowardPointer(CellX(2), bottom));
  Clock += 1;
  EXPECT_TRUE(Ctl->AutoScrollTowardPointer(CellX(2), bottom));
  // A row-header drag near the right edge stays where it is horizontally.
  Ctl->MouseUp(0, 0, 0);
  Ctl->MouseDown(RowHeaderX(), CellY(3), 0);
  // Moves the clock well past the pause, so that an unchanged FScrollX cannot be put down to the
  // pacing.
  Clock += 100;
  const float x = Ctl->Viewport().FScrollX;
  Ctl->AutoScrollTowardPointer(Ctl->Viewport().FClientWidth - 1, CellY(3));
  EXPECT_EQ(x, Ctl->Viewport().FScrollX);
  Ctl->MouseUp(0, 0, 0);
}

TEST_F(GridController, PageDownMovesByAScreen) {
  // Rows 1 to 20 in view, the last one partly.
  Ctl->SetClientSize(Ctl->Viewport().FClientWidth, Ctl->Viewport().FHeaderHeight + 20 * 20 - 10);
  ASSERT_EQ(20, Ctl->GetScrollableVisibleRange().EndRow);
  Click(1, 1);
  Ctl->KeyDown(TGridController::VK_NEXT, 0);
  // Nineteen rows are fully in view, so a page goes from row 1 to 1 + 19 = 20. The row that was
  // cut off at the bottom becomes the first one of the next screen.
  EXPECT_EQ("A20", Active());
  EXPECT_EQ(20, Ctl->GetScrollableVisibleRange().StartRow);
  Ctl->KeyDown(TGridController::VK_PRIOR, 0);
  EXPECT_EQ("A1", Active());
  EXPECT_EQ(1, Ctl->GetScrollableVisibleRange().StartRow);
}

// ---- auto-fit ----

TEST_F(GridController, AutoFitOfSelectedColumnsIsOneUndoStepAndHonoursVetoes) {
  for (int32_t c = 2; c <= 4; ++c) PutText(c, 1, u"a rather long text that needs room");
  const std::string start = DumpWorkbook(Book);
  // The column to fit lies inside a selection of entire columns, so the fit applies to B, C and D
  // together.
  Ctl->Selection().SetActiveRange(TGridSelection::EntireColumnRange(2, 4), 2, 1);
  // Refuses column C alone; the other two must still be fitted.
  Ctl->SetOnBeforeColResize([](TObject*, int32_t, int32_t ACol, double, bool& Allow) { Allow = ACol != 3; });
  std::vector<int32_t> resized;
  Ctl->SetOnColResized([&](TObject*, int32_t, int32_t ACol, double, double) { resized.push_back(ACol); });
  // The result counts the columns that changed. Column 3 is the one asked for and also the one
  // refused, which must not stop columns 2 and 4.
  EXPECT_EQ(2, Ctl->AutoFitColumn(3));
  EXPECT_EQ((std::vector<int32_t>{2, 4}), resized);
  EXPECT_GT(Sheet().Sizing().GetColWidthChars(2), Sheet().Sizing().DefaultColWidth() + 5);
  EXPECT_EQ(Sheet().Sizing().DefaultColWidth(), Sheet().Sizing().GetColWidthChars(3));
  // The helper undoes once, so both widths have to come back in that single step.
  ExpectUndoRestores(start);
  // Column 0 does not exist, so nothing is fitted.
  EXPECT_EQ(0, Ctl->AutoFitColumn(0));
}

TEST_F(GridController, AutoFitRowRaisesNothingWhenTheHeightFits) {
  int32_t events = 0;
  Ctl->SetOnRowResized([&](TObject*, int32_t, int32_t, double, double) { ++events; });
  // A default row already has the height it needs: the result is false and no event is raised.
  EXPECT_FALSE(Ctl->AutoFitRow(3));
  EXPECT_EQ(0, events);
  // The height is set before the dump is taken, so undoing the fit must bring back 60 points and
  // not the default height.
  Sheet().Sizing().SetRowHeightPt(3, 60);
  const std::string start = DumpWorkbook(Book);
  EXPECT_TRUE(Ctl->AutoFitRow(3));
  EXPECT_EQ(1, events);
  ExpectUndoRestores(start);
}

// ---- editing ----

TEST_F(GridController, CommittedTextsBecomeValuesWithTheStrictReader) {
  struct TCase {
    std::u16string Text;
    TCellValueKind Kind;
    double Number;
    TDateSystem Dates = ds1900;
  };
  // Words and forms that a C library parser would take for numbers, such as nan, inf and 0x1A,
  // stay text, and so does 1e999, which is beyond a double. A comma is accepted as in 1,234 but
  // not as in 1,2,3. Dates are read month first: 1/2/2024 is 2 January, serial 45293, and a time
  // is a part of the day, 13.5 / 24 = 0.5625.
  const TCase cases[] = {
      {u"007", cvkNumber, 7},
      {u"12%", cvkNumber, 0.12},
      {u"-1.5e3", cvkNumber, -1500},
      {u"1,234", cvkNumber, 1234},
      {u"nan", cvkText, 0},
      {u"inf", cvkText, 0},
      {u"Infinity", cvkText, 0},
      {u"0x1A", cvkText, 0},
      {u"1e999", cvkText, 0},
      {u"1,2,3", cvkText, 0},
      {u"", cvkEmpty, 0},
      {u"12abc", cvkText, 0},
      {u"=A1+1", cvkFormula, 0},
      {u"1/2/2024", cvkNumber, 45293},
      {u"13:30", cvkNumber, 13.5 / 24},
      // A typed date counts from the sheet's epoch: 1 Jan 1904 is day 0 there.
      {u"1/2/2024", cvkNumber, 45293 - 1462, ds1904},
      {u"1/1/1904", cvkNumber, 0, ds1904},
      {u"1.5", cvkNumber, 1.5, ds1904},
  };
  for (const TCase& c : cases) {
    const TCellValue v = TGridController::ValueFromEditText(c.Text, c.Dates);
    EXPECT_EQ(c.Kind, v.Kind) << Utf16ToUtf8(c.Text);
    // Number is compared for numeric results only; the 0 in the other cases is a filler.
    if (c.Kind == cvkNumber) {
      EXPECT_NEAR(c.Number, v.Number, 1e-9) << Utf16ToUtf8(c.Text);
    }
  }
}

// A number typed with its marks shows as typed: the cell takes the matching number format while
// it shows General, and keeps a format of its own.
TEST_F(GridController, CommitEditGivesTypedEntriesTheirFormat) {
  struct TCase {
    const char16_t* Text;
    const char16_t* Shown;
  } cases[] = {
      {u"12%", u"12%"},     {u"$1,200", u"$1,200 "},      {u"1 1/2", u"1 1/2"},
      {u"12:30", u"12:30"}, {u"2026-03-04", u"3/4/2026"}, {u"1,234.5", u"1,234.50"},
  };
  for (const TCase& c : cases) {
    Click(2, 3);
    Ctl->StartEdit(emEnter);
    ASSERT_TRUE(Ctl->CommitEdit(c.Text));
    const TCellAddress at = TCellAddress::Create(2, 3);
    EXPECT_EQ(cvkNumber, Sheet().GetStoredValue(at).Kind) << Utf16ToUtf8(c.Text);
    EXPECT_EQ(c.Shown, Sheet().GetDisplayText(at, &Book.StyleSheet())) << Utf16ToUtf8(c.Text);
    // The same cell serves all the cases. It is cleared so that the next entry finds General again
    // and does not keep the format given by the one before.
    Sheet().ClearCell(at);
  }
  // A cell with a format of its own keeps it; the undo step takes the format back with the value.
  TCell fixed;
  fixed.FormatOverride = TCellFormat::Default();
  // Typing 12% stores 0.12, and this format shows it as 0.120; a percent format taken from the
  // entry would show 12%.
  fixed.FormatOverride.NumberFormat = u"0.000";
  fixed.HasFormatOverride = true;
  Sheet().SetCell(TCellAddress::Create(2, 4), fixed);
  Click(2, 4);
  Ctl->StartEdit(emEnter);
  ASSERT_TRUE(Ctl->CommitEdit(u"12%"));
  EXPECT_EQ(u"0.120", Sheet().GetDisplayText(TCellAddress::Create(2, 4), &Book.StyleSheet()));
  Click(2, 5);
  // Taken after the click and before the edit, so that the commit is the one change the undo has
  // to take back.
  const std::string before = DumpWorkbook(Book);
  Ctl->StartEdit(emEnter);
  ASSERT_TRUE(Ctl->CommitEdit(u"5%"));
  ExpectUndoRestores(before);
}

// A value typed into an empty cell of a column with a format of its own takes the column's
// format; undo leaves no cell behind.
TEST_F(GridController, CommitEditIntoAStyledColumnKeepsTheColumnsFormat) {
  TCellFormat currency = TCellFormat::Default();
  currency.NumberFormat = u"\"$\"#,##0.00";
  const int32_t style = Book.StyleSheet().AddCellXf(currency);
  // Styles column 3 without storing a cell in it, so C7 is still empty when the edit starts.
  Sheet().Sizing().SetColumnFormat(3, 3, style, false);
  const TCellAddress c7 = TCellAddress::Create(3, 7);
  Click(3, 7);
  const std::string before = DumpWorkbook(Book);
  Ctl->StartEdit(emEnter);
  ASSERT_TRUE(Ctl->CommitEdit(u"12"));
  // The new cell refers to the column's own style, so 12 is shown as $12.00.
  EXPECT_EQ(style, Sheet().GetCell(c7).StyleIndex);
  EXPECT_EQ(u"$12.00", Sheet().GetDisplayText(c7, &Book.StyleSheet()));
  ExpectUndoRestores(before);
  EXPECT_FALSE(Sheet().HasCell(c7));
  // The column next to it keeps showing General.
  Click(4, 7);
  Ctl->StartEdit(emEnter);
  ASSERT_TRUE(Ctl->CommitEdit(u"12"));
  EXPECT_EQ(u"12", Sheet().GetDisplayText(TCellAddress::Create(4, 7), &Book.StyleSheet()));
}

TEST_F(GridController, CommitEditIsOneUndoStepAndRichDigitsStayText) {
  Click(2, 3);
  const std::string start = DumpWorkbook(Book);
  Ctl->StartEdit(emEnter);
  ASSERT_TRUE(Ctl->IsEditing());
  EXPECT_TRUE(Ctl->CommitEdit(u"007"));
  EXPECT_FALSE(Ctl->IsEditing());
  EXPECT_EQ(7, Sheet().GetStoredValue(TCellAddress::Create(2, 3)).Number);
  ExpectUndoRestores(start);
  // The helper has left the commit undone, so this edit starts on a B3 without the 7.
  Ctl->StartEdit(emEdit);
  // The same digits become text when they arrive with rich runs, since a number could not carry
  // the formatting of its characters.
  TRichTextRuns runs(1);
  runs[0].Text = u"123";
  EXPECT_TRUE(Ctl->CommitEdit(u"123", runs, true));
  EXPECT_EQ(cvkText, Sheet().GetStoredValue(TCellAddress::Create(2, 3)).Kind);
  Ctl->StartEdit(emEdit);
  EXPECT_TRUE(Ctl->CommitEdit(u"=SUM(A1:A2)"));
  EXPECT_EQ(u"=SUM(A1:A2)", Sheet().GetStoredValue(TCellAddress::Create(2, 3)).Formula.Str());
}

// A legacy array formula changes as a whole: no other cell of its block is edited or cleared on
// its own, its own cell takes a new formula for the block but no value, and clearing the whole
// block clears the formula with it. Inserting rows above moves the block; undo moves it back.
TEST_F(GridController, LegacyArrayFormulaBlockChangesOnlyAsAWhole) {
  TFormulaEvaluator evaluator(&Book);
  Put(1, 1, 1);
  Put(1, 2, 2);
  TCell array;
  array.Value = TCellValue::FromFormula(u"=A1:A2*10");
  // The block is two columns by two rows, B1:C2, and B1 alone stores the formula. The operand is
  // one column wide, so both columns show the same results: 1 * 10 = 10 in the first row and 2 *
  // 10 = 20 in the second.
  array.ArrayArea = {2, 2};
  Sheet().SetCell(TCellAddress::Create(2, 1), array);
  // Results are recomputed by explicit calls in this test, so each look at a shown value after a
  // change has to follow one.
  evaluator.RecalculateAll();
  auto shown = [&](int32_t ACol, int32_t ARow) {
    return Utf16ToUtf8(Sheet().GetDisplayText(TCellAddress::Create(ACol, ARow), &Book.StyleSheet()));
  };
  EXPECT_EQ("20", shown(3, 2));
  Click(3, 2);
  // C2 belongs to the block but does not hold the formula, so the edit is refused before it
  // begins.
  Ctl->StartEdit(emEnter);
  EXPECT_FALSE(Ctl->IsEditing());
  EXPECT_FALSE(Ctl->ClearSelectedCells());
  Click(2, 1);
  Ctl->StartEdit(emEdit);
  ASSERT_TRUE(Ctl->IsEditing());
  // On the block's own cell the edit does begin. A value or an empty text is refused at the
  // commit, and the edit stays open for another try.
  EXPECT_FALSE(Ctl->CommitEdit(u"5"));
  EXPECT_FALSE(Ctl->CommitEdit(u""));
  EXPECT_TRUE(Ctl->IsEditing());
  EXPECT_TRUE(Ctl->CommitEdit(u"=A1:A2*100"));
  evaluator.RecalculateAll();
  EXPECT_EQ("200", shown(3, 2));
  // The new formula must take over the extent of the old one; without it the formula would shrink
  // to a single cell.
  EXPECT_EQ((TArrayFormulaArea{2, 2}), Sheet().GetCellAt(2, 1).ArrayArea);
  // Its own cell alone is part of the block.
  Click(2, 1);
  EXPECT_FALSE(Ctl->ClearSelectedCells());
  // Inserts one row above row 1, which moves the formula cell from B1 to B2. Its operand has to
  // move along, since C3 must still show 2 * 100 = 200, and C1 must not keep an old result.
  Book.UndoManager().ExecuteCommand(std::make_shared<TRowColShiftCommand>(&Book, 0, true, false, 1, 1));
  EXPECT_EQ((TArrayFormulaArea{2, 2}), Sheet().GetCellAt(2, 2).ArrayArea);
  evaluator.RecalculateAll();
  EXPECT_EQ("200", shown(3, 3));
  EXPECT_EQ("", shown(3, 1));
  Book.UndoManager().Undo();
  EXPECT_EQ((TArrayFormulaArea{2, 2}), Sheet().GetCellAt(2, 1).ArrayArea);
  evaluator.RecalculateAll();
  Click(2, 1);
  // Shift extends the selection from B1 to C2, which is exactly the block, so clearing is now
  // allowed.
  Click(3, 2, Shift);
  EXPECT_TRUE(Ctl->ClearSelectedCells());
  EXPECT_EQ(cvkEmpty, Sheet().GetCellAt(2, 1).Value.Kind);
  EXPECT_FALSE(Sheet().GetCellAt(2, 1).ArrayArea.IsSet());
  Book.UndoManager().Undo();
  // One undo must bring back the extent along with the formula.
  EXPECT_EQ((TArrayFormulaArea{2, 2}), Sheet().GetCellAt(2, 1).ArrayArea);
}

TEST_F(GridController, LockedCellsOfProtectedSheetsAreNotEdited) {
  Sheet().SetProtected(true);
  Ctl->StartEdit(emEdit);
  EXPECT_FALSE(Ctl->IsEditing());
  // The refused start has left no edit open, so there is nothing to commit.
  EXPECT_FALSE(Ctl->CommitEdit(u"x"));
}

TEST_F(GridController, EditsLongerThanACellHoldsAreRefusedAndTheEditGoesOn) {
  Ctl->StartEdit(emEnter);
  // One character over the limit. Dropping the first one later gives a text of exactly the limit,
  // which must be accepted.
  const std::u16string longText(TGridController::MaxCellTextLength + 1, u'x');
  EXPECT_FALSE(Ctl->CommitEdit(longText));
  // The edit stays open after the refusal, so the user can shorten the text instead of losing it.
  EXPECT_TRUE(Ctl->IsEditing());
  EXPECT_FALSE(Sheet().HasCell(TCellAddress::Create(1, 1)));
  EXPECT_TRUE(Ctl->CommitEdit(longText.substr(1)));
  EXPECT_EQ(TGridController::MaxCellTextLength, Sheet().GetStoredValue(TCellAddress::Create(1, 1)).Text.Str().size());
}

TEST_F(GridController, ASheetDeletedWhileEditedNeverReceivesTheTextElsewhere) {
  Book.AddSheet(u"Sheet2");
  Book.SetActiveSheetIndex(1);
  Ctl->SyncToActiveSheet();
  Click(2, 2);
  Ctl->StartEdit(emEnter);
  // The sheet goes while its edit is open and without a sync in between, so the commit itself has
  // to notice that its target no longer exists.
  ASSERT_TRUE(Book.RemoveSheet(1));
  EXPECT_FALSE(Ctl->CommitEdit(u"lost"));
  EXPECT_FALSE(Ctl->IsEditing());
  // B2 is the address that was being edited; the surviving sheet must not receive the text there.
  EXPECT_FALSE(Book.GetSheet(0)->HasCell(TCellAddress::Create(2, 2)));
  Ctl->SyncToActiveSheet();
  EXPECT_FALSE(Ctl->IsEditing());
}

TEST_F(GridController, PointModeSpansTheRangeBetweenItsCorners) {
  Ctl->BeginPointMode(4, 7);
  EXPECT_FALSE(Ctl->IsPointMode());  // only while editing
  Ctl->StartEdit(emEnter);
  Ctl->BeginPointMode(4, 7);
  // The second corner lies above and to the left of the first, and the reference is still written
  // from its upper left: B3:D7.
  Ctl->UpdatePointMode(2, 3);
  EXPECT_TRUE(Ctl->IsPointMode());
  EXPECT_EQ(u"B3:D7", Ctl->PointRefA1());
  Ctl->UpdatePointMode(4, 7);
  // When both corners meet, the reference is a single cell, not D7:D7.
  EXPECT_EQ(u"D7", Ctl->PointRefA1());
  Ctl->CancelEdit();
  EXPECT_FALSE(Ctl->IsPointMode());
}

TEST_F(GridController, PointPressesReplaceTheReferenceExtendWithShiftAndDragsStretchIt) {
  Ctl->StartEdit(emEnter);
  // Only where the formula wants an operand does a press begin pointing.
  struct {
    const char16_t* Text;
    bool Points;
  } const texts[] = {{u"=SUM(", true}, {u"=A1+", true}, {u"=", true}, {u"=SUM(A1)", false}, {u"abc", false}};
  for (const auto& t : texts)
    EXPECT_EQ(t.Points, Ctl->PressPicksReference(t.Text, static_cast<int32_t>(std::u16string_view(t.Text).size())))
        << Utf16ToUtf8(t.Text);
  // The result says whether a reference was already there to replace: false for the first press,
  // true for the later ones in this edit.
  EXPECT_FALSE(Ctl->PointPress(4, 3, false));  // D3: a new reference
  EXPECT_TRUE(Ctl->IsPointDragging());
  Ctl->EndPointDrag();
  EXPECT_TRUE(Ctl->PressPicksReference(u"=SUM(D3", 7));  // point mode on: any press points
  EXPECT_TRUE(Ctl->PointPress(4, 6, false));             // D6 replaces it
  EXPECT_EQ(u"D6", Ctl->PointRefA1());
  EXPECT_TRUE(Ctl->PointPress(2, 2, true));  // Shift grows the range from D6
  EXPECT_EQ(u"B2:D6", Ctl->PointRefA1());
  Ctl->EndPointDrag();
  EXPECT_FALSE(Ctl->PointDragTo(9, 9));  // no button held
  Ctl->PointPress(4, 3, false);
  EXPECT_TRUE(Ctl->PointDragTo(4, 6));
  EXPECT_FALSE(Ctl->PointDragTo(4, 6));  // the same cell again changes nothing
  EXPECT_EQ(u"D3:D6", Ctl->PointRefA1());
  // Releasing the button ends the drag but not point mode, so the next press can still replace the
  // reference.
  Ctl->MouseUp(0, 0, 0);
  EXPECT_FALSE(Ctl->IsPointDragging());
  EXPECT_TRUE(Ctl->IsPointMode());
  Ctl->CancelEdit();
  EXPECT_FALSE(Ctl->PointPress(1, 1, false));
  EXPECT_FALSE(Ctl->IsPointMode());
}

TEST_F(GridController, CtrlASelectsTheUsedRangeThenTheSheet) {
  // An empty sheet has no used range: the sheet at once.
  Ctl->SelectMergedCell(3, 3);
  Ctl->KeyDown(u'A', Ctrl);
  EXPECT_EQ("A1:XFD1048576", Ranges());
  EXPECT_EQ("C3", Active());
  // The contents are in B4 and E2, but the used range to select starts at A1 and so is A1:E4, not
  // B2:E4.
  Put(2, 4, 1);
  Put(5, 2, 1);
  Ctl->SelectMergedCell(3, 3);
  Ctl->KeyDown(u'A', Ctrl);
  EXPECT_EQ("A1:E4", Ranges());
  EXPECT_EQ("C3", Active());  // inside: the active cell stays
  Ctl->KeyDown(u'A', Ctrl);
  EXPECT_EQ("A1:XFD1048576", Ranges());
  // A further press must stay at the entire sheet and not go back to the used range.
  Ctl->KeyDown(u'A', Ctrl);
  EXPECT_EQ("A1:XFD1048576", Ranges());
  Ctl->SelectMergedCell(9, 9);
  Ctl->KeyDown(u'A', Ctrl);
  EXPECT_EQ("A1:E4", Ranges());
  EXPECT_EQ("A1", Active());  // outside: to the range's first cell
  Ctl->SelectMergedCell(9, 9);
  Ctl->KeyDown(u'A', Ctrl | Shift);  // not Ctrl+A
  EXPECT_EQ("I9", Ranges());
}

// ---- Delete ----

TEST_F(GridController, DeleteWithADrawingSelectedDeletesTheDrawingAndKeepsTheCells) {
  Put(2, 2, 5);
  Sheet().Drawings().Add(MakePicture(2, 2, 4, 4));
  const std::string start = DumpWorkbook(Book);
  Ctl->SelectMergedCell(2, 2);
  Ctl->SetSelectedDrawingIndex(0);
  EXPECT_TRUE(Ctl->DeleteSelected());
  EXPECT_EQ(0, Sheet().Drawings().Count());
  EXPECT_EQ(-1, Ctl->SelectedDrawingIndex());
  EXPECT_EQ(5, Sheet().GetStoredValue(TCellAddress::Create(2, 2)).Number);
  ExpectUndoRestores(start);
  // With nothing selected but the cell, Delete clears it.
  Ctl->KeyDown(TGridController::VK_DELETE, 0);
  EXPECT_TRUE(Sheet().GetCellAt(2, 2).Value.IsEmpty());
  EXPECT_EQ(1, Sheet().Drawings().Count());
}

TEST_F(GridController, DeleteClearsTheWholeSelectionInOneUndoStepKeepingFormats) {
  Put(1, 1, 1);
  Put(2, 2, 2);
  Put(5, 5, 5);
  TCell styled;
  styled.Value = TCellValue::FromText(u"keep the look");
  styled.StyleIndex = 1;
  Sheet().SetCell(TCellAddress::Create(3, 3), styled);
  const std::string start = DumpWorkbook(Book);
  Ctl->Selection().SetActiveRange(TCellRange::Create(1, 1, 3, 3), 1, 1);
  // B2 lies in both ranges. The overlap must neither add a second undo step nor spoil the old
  // value that undo brings back.
  Ctl->Selection().AddRange(TCellRange::Create(2, 2, 2, 2));
  Ctl->KeyDown(TGridController::VK_DELETE, 0);
  // Cells without a style disappear altogether, while the styled C3 stays as an empty cell so that
  // its look is kept.
  EXPECT_FALSE(Sheet().HasCell(TCellAddress::Create(1, 1)));
  EXPECT_FALSE(Sheet().HasCell(TCellAddress::Create(2, 2)));
  EXPECT_EQ(1, Sheet().GetCellAt(3, 3).StyleIndex);
  EXPECT_TRUE(Sheet().GetCellAt(3, 3).Value.IsEmpty());
  EXPECT_EQ(5, Sheet().GetStoredValue(TCellAddress::Create(5, 5)).Number);
  ExpectUndoRestores(start);
}

TEST_F(GridController, DeleteOnAProtectedSheetRefusesARangeWithALockedCell) {
  TCellFormat unlocked = TCellFormat::Default();
  unlocked.Locked = false;
  const int32_t style = Book.StyleSheet().AddCellXf(unlocked);
  for (int32_t r = 1; r <= 2; ++r) {
    TCell cell;
    cell.Value = TCellValue::FromNumber(r);
    cell.StyleIndex = style;
    Sheet().SetCell(TCellAddress::Create(1, r), cell);
  }
  Put(1, 3, 3);  // locked
  Sheet().SetProtected(true);
  Ctl->Selection().SetActiveRange(TCellRange::Create(1, 1, 1, 3), 1, 1);
  // One locked cell refuses the entire range: the unlocked A1 and A2 keep their values too.
  EXPECT_FALSE(Ctl->ClearSelectedCells());
  EXPECT_EQ(1, Sheet().GetStoredValue(TCellAddress::Create(1, 1)).Number);
  // An empty cell of the range is locked too (the default format).
  Ctl->Selection().SetActiveRange(TCellRange::Create(1, 1, 1, 4), 1, 1);
  // The sheet's own ClearCell is used to empty A3, as protection is checked by the controller. A3
  // and A4 now hold nothing and still refuse the range.
  Sheet().ClearCell(TCellAddress::Create(1, 3));
  EXPECT_FALSE(Ctl->ClearSelectedCells());
  Ctl->Selection().SetActiveRange(TCellRange::Create(1, 1, 1, 2), 1, 1);
  EXPECT_TRUE(Ctl->ClearSelectedCells());
  EXPECT_TRUE(Sheet().GetCellAt(1, 1).Value.IsEmpty());
  EXPECT_FALSE(Book.UndoManager().CanRedo());
}

TEST_F(GridController, DeleteOfWholeColumnsVisitsOnlyStoredCells) {
  // The values are spread over rows 1000 to 1000000, so going through the column row by row would
  // take over a million visits for a thousand cells.
  for (int32_t r = 1; r <= 1000; ++r) Put(2, r * 1000, r);
  Ctl->Selection().SelectEntireColumn(2);
  EXPECT_TRUE(Ctl->ClearSelectedCells());
  EXPECT_EQ(0, Sheet().CellCount());
}

// ---- bad input ----

TEST_F(GridController, ImpossibleInputLeavesAConsistentController) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(haNone, Ctl->HitTest(nan, 10).Area);
  EXPECT_EQ(haNone, Ctl->HitTest(10, inf).Area);
  // These points are finite but far outside the grid, some beyond what a 32-bit integer can hold,
  // so cell numbers must be limited rather than converted blindly.
  const float far[][2] = {{-1e30f, -1e30f}, {1e30f, 1e30f}, {-5, 300}, {3e9f, 100}, {100, -3e9f}};
  for (const auto& p : far) {
    const TGridHitTest hit = Ctl->HitTest(p[0], p[1]);
    EXPECT_GE(hit.Col, 0);
    EXPECT_LE(hit.Col, MaxColumns);
    EXPECT_LE(hit.Row, MaxRows);
    Ctl->MouseDown(p[0], p[1], 0);
    Ctl->MouseMove(p[1], p[0], Shift);
    Ctl->MouseUp(p[0], p[1], 0);
    // Wherever the press landed, the release must end it; a button left down would turn later
    // moves into drags.
    EXPECT_FALSE(Ctl->MouseIsDown());
  }
  Ctl->MouseMove(nan, nan, 0);
  // A press with a coordinate that is not a number must not count as a press at all.
  Ctl->MouseDown(nan, 5, 0);
  EXPECT_FALSE(Ctl->MouseIsDown());
  // A release without a press, and a second release.
  Ctl->MouseUp(10, 10, 0);
  Ctl->MouseUp(10, 10, Ctrl);
  EXPECT_TRUE(Ctl->Selection().HasSelection());
  Ctl->ScrollBy(nan, inf);
  // A single NaN kept in the scroll offset would spread to each position computed from it, so bad
  // distances must not get in.
  EXPECT_TRUE(std::isfinite(Ctl->Viewport().FScrollY));
  // Adding the largest integer to the active column would overflow, so the move has to be limited:
  // to the last column on one side and to row 1 on the other.
  Ctl->MoveActive(std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(), false);
  EXPECT_EQ(MaxColumns, Ctl->Selection().ActiveCol());
  EXPECT_EQ(1, Ctl->Selection().ActiveRow());
  Ctl->EnsureCellVisible(std::numeric_limits<int32_t>::max(), -7);
  EXPECT_FALSE(Ctl->AutoFitRow(-1));
  EXPECT_FALSE(Ctl->AutoFitRow(MaxRows + 1));
  // The result is not examined; the call just has to return with these extremes.
  Ctl->ScrollViewportByPage(std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min());
}

TEST_F(GridController, ZeroSizePanesAndNoWorkbook) {
  // With no room for a single row, the keys and the click must still return, and the extent must
  // not fall below row 1.
  Ctl->SetClientSize(0, 0);
  Ctl->KeyDown(TGridController::VK_NEXT, 0);
  Ctl->KeyDown(TGridController::VK_DOWN, Ctrl);
  Click(1, 1);
  EXPECT_GE(Ctl->GetScrollExtentRow(), 1);
  // Without a workbook there is no sheet and so no hit area, but the selection still works on its
  // own: Down moves from row 1 to row 2.
  TGridController none(nullptr);
  none.SyncToActiveSheet();
  EXPECT_EQ(nullptr, none.ActiveSheet());
  EXPECT_EQ(haNone, none.HitTest(100, 100).Area);
  none.MouseDown(100, 100, 0);
  none.MouseUp(100, 100, 0);
  none.KeyDown(TGridController::VK_DOWN, 0);
  EXPECT_EQ(2, none.Selection().ActiveRow());
  none.KeyDown(TGridController::VK_END, Ctrl);
  none.KeyDown(TGridController::VK_DELETE, 0);
  none.StartEdit(emEnter);
  EXPECT_FALSE(none.CommitEdit(u"x"));
  none.CaptureSheetViewsToWorkbook();
  none.RestoreSheetViewsFromWorkbook();
  EXPECT_EQ(0, none.AutoFitColumn(1));
  // Where there is no sheet there is no protection either, so the answer is yes, although a commit
  // still fails.
  EXPECT_TRUE(none.CanEditCell(1, 1));
  EXPECT_EQ(TGridRect(), none.GetMergedCellRect(1, 1));
}
