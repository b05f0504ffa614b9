// Drawings under the grid view's mouse: hover and drag cursors, the owner's veto on a press, a
// drawing drag as one undo step, auto-fit on a border double click, and the legend and
// title/name edits of a double click on the selected drawing.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "GridViewFixture.hpp"
#include "Quadrivon.Drawing.hpp"
#include "Quadrivon.Grid.DrawingPaint.hpp"
#include "Quadrivon.UndoManager.hpp"

namespace VclGridViewDrawingMouseTestFile {

using namespace Quadrivon;
namespace P = Quadrivon::Platform;

namespace {

// Plays mouse input into a grid view's window and checks what reaches the drawing, the view's
// events and the undo manager. The helpers form one path: a drawing goes onto the sheet, its
// rectangle is resolved in grid coordinates, ToClient shifts a point into client coordinates, and
// the press, move and release calls send it to the window. Clock steps matter, since two presses
// with none between them count as a double click. Chart elements and column borders are found
// through the controller's hit test, so the tests do not rest on fixed positions.
class VclGridViewDrawingMouse : public QdvTest::GridViewFixture {
 protected:
  TSheetDrawing* AddDrawing(TSheetDrawingKind AKind, int32_t AFromCol, int32_t AFromRow, int32_t AToCol,
                            int32_t AToRow) {
    auto d = std::make_unique<TSheetDrawing>();
    d->Kind = AKind;
    d->Anchor.FromCol = AFromCol;
    d->Anchor.FromRow = AFromRow;
    d->Anchor.ToCol = AToCol;
    d->Anchor.ToRow = AToRow;
    // Add takes over the drawing and returns its index; GetItem turns that into the plain pointer
    // the tests keep, which the sheet's collection owns.
    return Sheet->Drawings().GetItem(Sheet->Drawings().Add(std::move(d)));
  }
  TSheetDrawing* AddChart() {
    TSheetDrawing* d = AddDrawing(sdkChart, 2, 2, 7, 16);
    d->ChartType = sctColumn;
    d->Title = u"Sales";
    d->ShowLegend = true;
    d->LegendPos = clpBottom;
    TSheetChartSeries north, south;
    north.Title = u"North";
    north.Values = {12, 30, 22};
    south.Title = u"South";
    south.Values = {18, 10, 27};
    d->SetSeries({north, south});
    return d;
  }
  TGridRect RectOf(const TSheetDrawing* D) { return ResolveDrawingRect(D->Anchor, C().Viewport(), Sheet); }
  ::Vcl::TPoint ToClient(float AX, float AY) {
    // The fraction is cut off before the grid's origin is added, so with an origin of 20 a grid
    // position of 10.7 becomes client position 30.
    return {static_cast<int32_t>(AX) + View->GridClientRect().Left,
            static_cast<int32_t>(AY) + View->GridClientRect().Top};
  }
  // The parameter has the same name as the namespace alias, yet P::umbLeft still finds the
  // namespace: lookup before :: ignores variables.
  void Press(::Vcl::TPoint P, uint32_t AShift = 0) { Window()->MouseDown(P::umbLeft, P.X, P.Y, AShift); }
  void Release(::Vcl::TPoint P) { Window()->MouseUp(P::umbLeft, P.X, P.Y); }
  void ClickAt(::Vcl::TPoint P) {
    Press(P);
    Release(P);
    // Moves time on so that the next press starts a new click instead of pairing with this one.
    Backend->AdvanceClock(1000);
  }
  void DoubleClickAt(::Vcl::TPoint P) {
    Press(P);
    Release(P);
    // No clock step comes before this press, which is what makes it the second half of a double
    // click.
    Press(P);
    Release(P);
    Backend->AdvanceClock(1000);
  }
  void Hover(::Vcl::TPoint P) { Window()->MouseMove(P.X, P.Y); }
  // A client point inside the chart where the hit test finds the element (the drawing selected).
  std::optional<::Vcl::TPoint> FindElement(const TSheetDrawing* D, TChartElementKind AElement) {
    const TGridRect r = RectOf(D);
    // The scan stays 6 pixels inside the border, away from the resize handles, and goes row by row
    // in steps of 2, so the first hit is near the element's top. An element thinner than the step
    // could be missed.
    for (float y = r.Top + 6; y < r.Bottom - 6; y += 2)
      for (float x = r.Left + 6; x < r.Right - 6; x += 2) {
        // The hit test works in grid coordinates; only the point handed back is converted to
        // client coordinates.
        const TGridHitTest hit = C().HitTest(x, y);
        if (hit.Area == haDrawing && hit.ChartElement == AElement) return ToClient(x, y);
      }
    return std::nullopt;
  }
  // The column border right of ACol, in the column headers.
  std::optional<::Vcl::TPoint> ColBorder(int32_t ACol) {
    // A column's cells and its header share the same right edge, so the cell in row 1 supplies the
    // x. The small offsets allow for rounding of the edge, and y is tried over the header's
    // height.
    const float x = C().GetCellRect(ACol, 1).Right;
    for (float dx : {0.0f, -1.0f, 1.0f, -2.0f})
      for (float y = 1; y < C().Viewport().FHeaderHeight; y += 1)
        if (C().HitTest(x + dx, y).Area == haColResize) return ToClient(x + dx, y);
    return std::nullopt;
  }
  void SetText(int32_t ACol, int32_t ARow, std::u16string_view AText) {
    // Written straight to the sheet, which records no undo step; the column fitting test relies on
    // this when it expects an empty undo list.
    Sheet->SetCellValue(TCellAddress::Create(ACol, ARow), TCellValue::FromText(AText));
  }
};

TEST_F(VclGridViewDrawingMouse, HoverAndPressCursorsFollowTheArea) {
  TSheetDrawing* d = AddDrawing(sdkShape, 3, 3, 6, 10);
  const TGridRect r = RectOf(d);
  const float midX = (r.Left + r.Right) / 2, midY = (r.Top + r.Bottom) / 2;
  Hover(ToClient(midX, midY));
  EXPECT_EQ(::Vcl::crSizeAll, View->Cursor) << "unselected drawing";
  ClickAt(ToClient(midX, midY));
  ASSERT_EQ(0, C().SelectedDrawingIndex());
  // Each case pairs a point on the drawing's rectangle, a corner, an edge middle or the body, with
  // the cursor it calls for. The last point lies 100 pixels to the right, over plain cells.
  struct Case {
    const char* Name;
    float X, Y;
    ::Vcl::TCursor Cursor;
  };
  const Case cases[] = {
      {"body", midX, midY, ::Vcl::crSizeAll},       {"NW", r.Left, r.Top, ::Vcl::crSizeNWSE},
      {"SE", r.Right, r.Bottom, ::Vcl::crSizeNWSE}, {"N", midX, r.Top, ::Vcl::crSizeNS},
      {"S", midX, r.Bottom, ::Vcl::crSizeNS},       {"NE", r.Right, r.Top, ::Vcl::crSizeNESW},
      {"SW", r.Left, r.Bottom, ::Vcl::crSizeNESW},  {"E", r.Right, midY, ::Vcl::crSizeWE},
      {"W", r.Left, midY, ::Vcl::crSizeWE},         {"cell", r.Right + 100, midY, ::Vcl::crDefault},
  };
  for (const Case& c : cases) {
    Hover(ToClient(c.X, c.Y));
    EXPECT_EQ(c.Cursor, View->Cursor) << "hover " << c.Name;
  }
  // A press on a handle keeps the handle's cursor while the drag runs; the release resets it.
  for (const Case& c : cases) {
    // The plain cell is told by its default cursor and left out, because a press there starts no
    // drawing drag.
    if (c.Cursor == ::Vcl::crDefault) continue;
    Press(ToClient(c.X, c.Y));
    ASSERT_TRUE(C().IsDrawingDragging()) << c.Name;
    EXPECT_EQ(c.Cursor, View->Cursor) << "press " << c.Name;
    EXPECT_EQ(View, Form->CaptureControl()) << c.Name;
    Release(ToClient(c.X, c.Y));
    // The cursor falls back to the default although the pointer is still over the handle; it takes
    // another mouse move to set it again.
    EXPECT_EQ(::Vcl::crDefault, View->Cursor) << c.Name;
    EXPECT_EQ(nullptr, Form->CaptureControl()) << c.Name;
    Backend->AdvanceClock(1000);
  }
  EXPECT_FALSE(Book->UndoManager().CanUndo()) << "presses without motion change nothing";
}

TEST_F(VclGridViewDrawingMouse, ARefusedDrawingClickLeavesSelectionAndDrawingsAlone) {
  TSheetDrawing* d = AddDrawing(sdkPicture, 3, 3, 6, 10);
  // Both indexes start at -2, which is neither a real index nor the -1 used for no selection, so a
  // handler that did not run would show up.
  int32_t calls = 0, sheetIndex = -2, index = -2;
  TSheetDrawing* seen = nullptr;
  bool wasLeft = false;
  View->OnDrawingClick = [&](::Vcl::TComponent*, int32_t ASheet, int32_t AIndex, TSheetDrawing* ADrawing,
                             ::Vcl::TMouseButton AButton, ::Vcl::TShiftState, bool& AAllow) {
    ++calls;
    sheetIndex = ASheet;
    index = AIndex;
    seen = ADrawing;
    wasLeft = AButton == ::Vcl::mbLeft;
    // Setting the reference parameter to false is the veto; the view has to read it after the
    // handler returns and before it selects or drags.
    AAllow = false;
  };
  // Selects a cell outside the drawing, so there is a known cell selection to compare with after
  // the refused press.
  Click(9, 12);
  const TGridSelection before = C().Selection();
  const TDrawingAnchor anchor = d->Anchor;
  const TGridRect r = RectOf(d);
  const ::Vcl::TPoint p = ToClient((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  Press(p);
  // A move with the button held would drag an accepted drawing; after the veto it must leave the
  // anchor where it was.
  Window()->MouseMove(p.X + 64, p.Y + 40, P::usLeft);
  Release({p.X + 64, p.Y + 40});
  EXPECT_EQ(1, calls);
  EXPECT_EQ(0, sheetIndex);
  EXPECT_EQ(0, index);
  EXPECT_EQ(d, seen);
  EXPECT_TRUE(wasLeft);
  EXPECT_EQ(-1, C().SelectedDrawingIndex());
  EXPECT_TRUE(C().Selection().SameAs(&before));
  EXPECT_EQ(anchor, d->Anchor);
  EXPECT_FALSE(Book->UndoManager().CanUndo());
}

TEST_F(VclGridViewDrawingMouse, ADrawingDragMovesTheAnchorAsOneUndoStep) {
  TSheetDrawing* d = AddDrawing(sdkPicture, 2, 2, 4, 4);
  const TDrawingAnchor start = d->Anchor;
  int32_t cellChanges = 0, selectionChanges = 0;
  View->OnCellChanged = [&](::Vcl::TComponent*) { ++cellChanges; };
  View->OnSelectionChanged = [&](::Vcl::TComponent*) { ++selectionChanges; };
  const TGridRect r = RectOf(d);
  // Ten pixels in from the corner is clear of the resize handles, so the press starts a move, as
  // the cursor check below confirms.
  const ::Vcl::TPoint p = ToClient(r.Left + 10, r.Top + 10);
  Press(p);
  EXPECT_EQ(1, selectionChanges) << "the press selects the drawing";
  EXPECT_EQ(::Vcl::crSizeAll, View->Cursor);
  EXPECT_EQ(View, Form->CaptureControl());
  Window()->MouseMove(p.X + 64, p.Y + 20, P::usLeft);
  Release({p.X + 64, p.Y + 20});
  // The drag of 64 by 20 pixels carries the top left corner from column 2, row 2 to column 3, row
  // 3.
  EXPECT_EQ(3, d->Anchor.FromCol);
  EXPECT_EQ(3, d->Anchor.FromRow);
  EXPECT_EQ(1, cellChanges);
  EXPECT_EQ(::Vcl::crDefault, View->Cursor);
  EXPECT_EQ(nullptr, Form->CaptureControl());
  ASSERT_TRUE(Book->UndoManager().CanUndo());
  Book->UndoManager().Undo();
  EXPECT_EQ(start, d->Anchor);
  // A second step left here would mean that the press or the selection had been recorded apart
  // from the move.
  EXPECT_FALSE(Book->UndoManager().CanUndo());
}

// A click that only selects a chart (the pointer still, or moved back where it was pressed)
// changes nothing: no cell change for the control to mark the workbook modified by, no undo step.
TEST_F(VclGridViewDrawingMouse, AClickOnAChartChangesNothing) {
  TSheetDrawing* d = AddChart();
  const TDrawingAnchor start = d->Anchor;
  int32_t cellChanges = 0;
  View->OnCellChanged = [&](::Vcl::TComponent*) { ++cellChanges; };
  const TGridRect r = RectOf(d);
  const ::Vcl::TPoint p = ToClient((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  // This click ends with a clock step, so the press that follows is a fresh single one and not the
  // second of a double click, which would open the title prompt.
  ClickAt(p);
  EXPECT_EQ(C().SelectedDrawingIndex(), 0);
  Press(p);
  Window()->MouseMove(p.X, p.Y, P::usLeft);
  // The pointer really leaves by 30 pixels and comes back, so a drag is under way; only the equal
  // start and end anchors keep it out of the undo list.
  Window()->MouseMove(p.X + 30, p.Y, P::usLeft);
  Window()->MouseMove(p.X, p.Y, P::usLeft);
  Release(p);
  Backend->AdvanceClock(1000);
  EXPECT_EQ(0, cellChanges);
  EXPECT_EQ(start, d->Anchor);
  EXPECT_FALSE(Book->UndoManager().CanUndo());
}

TEST_F(VclGridViewDrawingMouse, DoubleClickOnAColumnBorderFitsItAndTheSelectedWholeColumns) {
  SetText(2, 3, u"a rather long text that needs a wide column");
  SetText(3, 3, u"another long text for the neighbouring column");
  // Column D gets a long text too, so fitting a column too many would change its width and be
  // noticed.
  SetText(4, 3, u"and one more long text outside the selection");
  const double before = Sheet->Sizing().GetColWidthChars(2);
  int32_t layouts = 0;
  View->OnLayoutChanged = [&](::Vcl::TComponent*) { ++layouts; };
  auto border = ColBorder(2);
  ASSERT_TRUE(border);
  Press(*border);
  Release(*border);
  EXPECT_EQ(before, Sheet->Sizing().GetColWidthChars(2)) << "a single press changes no width";
  // Drops whatever the first press reported, so that the count below covers the second press
  // alone.
  layouts = 0;
  Press(*border);  // the second press of the double click
  Release(*border);
  Backend->AdvanceClock(1000);
  EXPECT_GT(Sheet->Sizing().GetColWidthChars(2), before + 10);
  EXPECT_EQ(before, Sheet->Sizing().GetColWidthChars(3));
  EXPECT_EQ(1, layouts);
  EXPECT_FALSE(C().IsResizing());
  ASSERT_TRUE(Book->UndoManager().CanUndo());
  Book->UndoManager().Undo();
  EXPECT_EQ(before, Sheet->Sizing().GetColWidthChars(2));
  EXPECT_FALSE(Book->UndoManager().CanUndo());

  // Columns B:C selected whole: a double click on B's border fits both, not D.
  const TGridRect b = C().GetCellRect(2, 1), c = C().GetCellRect(3, 1);
  const float y = C().Viewport().FHeaderHeight / 2;
  ClickAt(ToClient((b.Left + b.Right) / 2, y));
  // Shift extends the selection from header B to header C, making both whole columns selected.
  Press(ToClient((c.Left + c.Right) / 2, y), P::usShift);
  Release(ToClient((c.Left + c.Right) / 2, y));
  Backend->AdvanceClock(1000);
  // The border has moved with the fit and back with the undo, so it is looked up again.
  border = ColBorder(2);
  ASSERT_TRUE(border);
  DoubleClickAt(*border);
  EXPECT_GT(Sheet->Sizing().GetColWidthChars(2), before + 10);
  EXPECT_GT(Sheet->Sizing().GetColWidthChars(3), before + 10);
  EXPECT_EQ(before, Sheet->Sizing().GetColWidthChars(4));
  // One undo must bring back both widths, which shows that the columns were fitted in a single
  // step.
  Book->UndoManager().Undo();
  EXPECT_EQ(before, Sheet->Sizing().GetColWidthChars(2));
  EXPECT_EQ(before, Sheet->Sizing().GetColWidthChars(3));
}

TEST_F(VclGridViewDrawingMouse, DoubleClickOnTheLegendMovesItRoundAndEachMoveUndoes) {
  TSheetDrawing* d = AddChart();
  const TGridRect r = RectOf(d);
  ClickAt(ToClient(r.Left + 8, r.Top + 8));
  ASSERT_EQ(0, C().SelectedDrawingIndex());
  // The first position is repeated at the end so that ring[i + 1] is valid for the last move: with
  // i = 3 the legend goes from left to bottom, ring[4].
  const TSheetChartLegendPos ring[] = {clpBottom, clpRight, clpTop, clpLeft, clpBottom};
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(ring[i], d->LegendPos);
    // Each move puts the legend elsewhere, so its point has to be searched for again on every
    // pass.
    const auto legend = FindElement(d, cekLegend);
    ASSERT_TRUE(legend) << i;
    ClickAt(*legend);
    ASSERT_EQ(cekLegend, C().SelectedChartElement()) << i;
    DoubleClickAt(*legend);
    EXPECT_EQ(ring[i + 1], d->LegendPos) << i;
    EXPECT_FALSE(C().IsDrawingDragging());
  }
  // Walks the ring backwards: the first undo, i = 4, must give ring[3], left, and the last, i = 1,
  // ring[0], bottom.
  for (int i = 4; i > 0; --i) {
    ASSERT_TRUE(Book->UndoManager().CanUndo());
    Book->UndoManager().Undo();
    EXPECT_EQ(ring[i - 1], d->LegendPos) << i;
  }
  EXPECT_FALSE(Book->UndoManager().CanUndo());

  // A top-right legend goes to the top; read only, nothing moves.
  d->LegendPos = clpTopRight;
  auto legend = FindElement(d, cekLegend);
  ASSERT_TRUE(legend);
  ClickAt(*legend);
  DoubleClickAt(*legend);
  EXPECT_EQ(clpTop, d->LegendPos);
  View->ReadOnly = true;
  legend = FindElement(d, cekLegend);
  ASSERT_TRUE(legend);
  ClickAt(*legend);
  DoubleClickAt(*legend);
  // Without the read-only check the legend would have gone on from top to left.
  EXPECT_EQ(clpTop, d->LegendPos);
}

TEST_F(VclGridViewDrawingMouse, DoubleClickOnTheTitlePromptsAndTheEditIsOneUndoStep) {
  TSheetDrawing* d = AddChart();
  d->Name = u"Chart 1";
  const TGridRect r = RectOf(d);
  ClickAt(ToClient(r.Left + 8, r.Top + 8));
  // One point serves the whole test, because the title reads "Sales" again before each double
  // click: the edit to "Revenue" is undone first.
  const auto title = FindElement(d, cekTitle);
  ASSERT_TRUE(title);
  int32_t cellChanges = 0;
  View->OnCellChanged = [&](::Vcl::TComponent*) { ++cellChanges; };

  // Answers are queued before the double click, since the prompt runs while the press is being
  // handled.
  Backend->PushInputQueryAnswer(std::nullopt);  // cancelled
  ClickAt(*title);
  ASSERT_EQ(cekTitle, C().SelectedChartElement());
  DoubleClickAt(*title);
  EXPECT_EQ(u"Sales", d->Title);
  EXPECT_FALSE(Book->UndoManager().CanUndo());

  Backend->PushInputQueryAnswer(u"Revenue");
  DoubleClickAt(*title);
  EXPECT_EQ(u"Revenue", d->Title);
  EXPECT_EQ(u"Chart 1", d->Name);
  // The counter was attached before the cancelled prompt, so a total of 1 also shows that
  // cancelling reported no change.
  EXPECT_EQ(1, cellChanges);
  Book->UndoManager().Undo();
  EXPECT_EQ(u"Sales", d->Title);
  EXPECT_FALSE(Book->UndoManager().CanUndo());

  // Read only: no prompt is shown (the scripted answer stays unused) and nothing changes.
  View->ReadOnly = true;
  Backend->PushInputQueryAnswer(u"Ignored");
  DoubleClickAt(*title);
  EXPECT_EQ(u"Sales", d->Title);
  View->ReadOnly = false;
  DoubleClickAt(*title);
  // Had the read-only double click opened a prompt, it would have used up this answer, and the
  // title would not change now.
  EXPECT_EQ(u"Ignored", d->Title);
}

TEST_F(VclGridViewDrawingMouse, DoubleClickOnAPictureRenamesIt) {
  TSheetDrawing* d = AddDrawing(sdkPicture, 3, 3, 6, 10);
  d->Name = u"Picture 1";
  const TGridRect r = RectOf(d);
  const ::Vcl::TPoint p = ToClient((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
  ClickAt(p);
  Backend->PushInputQueryAnswer(u"Logo");
  DoubleClickAt(p);
  EXPECT_EQ(u"Logo", d->Name);
  // A picture's prompt edits the name, where a chart's edits the title, so the title stays empty.
  EXPECT_EQ(u"", d->Title);
  // The prompt opens during a press, so the view must not be left with a drag running or the mouse
  // captured.
  EXPECT_FALSE(C().IsDrawingDragging());
  EXPECT_EQ(nullptr, Form->CaptureControl());
  Book->UndoManager().Undo();
  EXPECT_EQ(u"Picture 1", d->Name);
  EXPECT_FALSE(Book->UndoManager().CanUndo());
}

}  // namespace

}  // namespace VclGridViewDrawingMouseTestFile
