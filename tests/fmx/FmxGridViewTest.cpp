// The FMX grid view: layout, the key table with and without read-only, wheel steps, scroll-bar
// rounding, update locks, a paint that raises, and the auto-filter buttons.

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "FmxGridViewFixture.hpp"
#include "Quadrivon.Clipboard.Fmx.hpp"
#include "Quadrivon.AutoFilter.hpp"
#include "Quadrivon.Grid.Viewport.hpp"
#include "Quadrivon.SheetTable.hpp"
#include "Quadrivon.SheetView.hpp"
#include "Quadrivon.UiTheme.hpp"

namespace FmxGridViewTestFile {

using namespace Quadrivon;
using namespace Quadrivon::Fmx;
using QdvFmxTest::FmxGridViewFixture;

class FmxGridView : public FmxGridViewFixture {};

}  // namespace FmxGridViewTestFile

namespace FmxGridViewTestFile {

using namespace FmxGridViewTestFile;

TEST_F(FmxGridView, LayoutOf300By200LeftToRightRightToLeftAndExternalBar) {
  const ::Fmx::TRectF client = View->GridClientRect();
  EXPECT_EQ(client, ::Fmx::TRectF(0, 0, 285, 185));
  EXPECT_EQ(View->VertScrollBar()->BoundsRect(), ::Fmx::TRectF(285, 0, 300, 185));
  EXPECT_EQ(View->HorzScrollBar()->BoundsRect(), ::Fmx::TRectF(0, 185, 285, 200));
  Sheet->SetRightToLeft(true);
  View->RefreshLayout();
  EXPECT_EQ(View->GridClientRect(), ::Fmx::TRectF(15, 0, 300, 185));
  EXPECT_EQ(View->VertScrollBar()->BoundsRect(), ::Fmx::TRectF(0, 0, 15, 185));
  Sheet->SetRightToLeft(false);
  View->HorzScrollBar()->SetBounds(7, 9, 50, 15);
  View->SetExternalHorzScrollBar(true);
  EXPECT_EQ(View->GridClientRect(), ::Fmx::TRectF(0, 0, 285, 200));
  EXPECT_EQ(View->HorzScrollBar()->BoundsRect(), ::Fmx::TRectF(7, 9, 57, 24));  // where the owner put it
  // Zoom 150 % with a fixed header width: 40 · 144 / 96.
  View->SetAutoRowHeaderWidth(false);
  Sheet->SetZoom(150);
  View->SyncViewSettings();
  EXPECT_FLOAT_EQ(View->Controller()->Viewport().FHeaderWidth, 60);
  Sheet->SetShowHeaders(false);
  View->SyncViewSettings();
  EXPECT_FLOAT_EQ(View->Controller()->Viewport().FHeaderWidth, 0);
  EXPECT_FLOAT_EQ(View->Controller()->Viewport().FHeaderHeight, 0);
  // Shrunk to nothing: nothing breaks.
  View->SetBounds(0, 0, 0, 0);
  Paint();
  View->SetBounds(0, 0, 1, 1);
  Paint();
  EXPECT_EQ(View->GridClientRect(), ::Fmx::TRectF(0, 0, 0, 1));  // the external bar takes no room
}

TEST_F(FmxGridView, KeyTableWithAndWithoutReadOnly) {
  Put(1, 1, TCellValue::FromNumber(5));
  Select(1, 1);
  // Delete clears; Ctrl+Z undoes; Ctrl+Y redoes.
  Key(::Fmx::vkDelete);
  EXPECT_TRUE(At(1, 1).IsEmpty());
  Key(::Fmx::vkZ, ::Fmx::ssCtrl);
  EXPECT_EQ(At(1, 1), TCellValue::FromNumber(5));
  Key(::Fmx::vkY, ::Fmx::ssCtrl);
  EXPECT_TRUE(At(1, 1).IsEmpty());
  Key(::Fmx::vkZ, ::Fmx::ssCtrl);
  // Enter moves down, Shift+Enter up, Tab right, arrows move.
  Key(::Fmx::vkReturn);
  EXPECT_EQ(View->Controller()->Selection().ActiveRow(), 2);
  Key(::Fmx::vkReturn, ::Fmx::ssShift);
  EXPECT_EQ(View->Controller()->Selection().ActiveRow(), 1);
  Key(::Fmx::vkTab);
  EXPECT_EQ(View->Controller()->Selection().ActiveCol(), 2);
  Key(::Fmx::vkLeft);
  EXPECT_EQ(View->Controller()->Selection().ActiveCol(), 1);
  // Ctrl+C copies; Ctrl+V pastes it one row down.
  Key(::Fmx::vkC, ::Fmx::ssCtrl);
  EXPECT_EQ(TQuadrivonClipboard::LastPlainText(), u"5");
  Select(1, 2);
  Key(::Fmx::vkV, ::Fmx::ssCtrl);
  EXPECT_EQ(At(1, 2), TCellValue::FromNumber(5));

  // Read-only: Delete, undo, redo and paste change nothing; copy still copies; typing starts nothing.
  View->ReadOnly = true;
  Select(1, 2);
  Key(::Fmx::vkDelete);
  EXPECT_EQ(At(1, 2), TCellValue::FromNumber(5));
  Key(::Fmx::vkZ, ::Fmx::ssCtrl);
  EXPECT_EQ(At(1, 2), TCellValue::FromNumber(5));
  Select(3, 3);
  Key(::Fmx::vkV, ::Fmx::ssCtrl);
  EXPECT_TRUE(At(3, 3).IsEmpty());
  Select(1, 1);
  Key(::Fmx::vkC, ::Fmx::ssCtrl);
  EXPECT_EQ(TQuadrivonClipboard::LastPlainText(), u"5");
  Key(0, 0, u'7');
  EXPECT_FALSE(View->IsEditingNow());
  Key(::Fmx::vkF2);
  EXPECT_FALSE(View->IsEditingNow());

  // A protected locked cell: typing starts no edit.
  View->ReadOnly = false;
  Sheet->SetProtected(true);
  Key(0, 0, u'7');
  EXPECT_FALSE(View->IsEditingNow());
  Sheet->SetProtected(false);
  // OnBeforeEdit can refuse; a printable character otherwise opens the editor with it.
  bool allow = false;
  View->OnBeforeEdit = [&](::Fmx::TObject*, int32_t, int32_t, bool& AAllowed) { AAllowed = allow; };
  Key(0, 0, u'7');
  EXPECT_FALSE(View->IsEditingNow());
  allow = true;
  Key(0, 0, u'7');
  ASSERT_TRUE(View->IsEditingNow());
  EXPECT_EQ(View->GetEditPlainText(), u"7");
  EXPECT_EQ(View->RichEdit()->EditMode(), emEnter);
}

// Ctrl+V of a block that would run past the last column is refused with a message.
TEST_F(FmxGridView, APastePastTheEdgeIsRefusedWithAMessage) {
  Put(1, 1, TCellValue::FromNumber(5));
  Put(2, 1, TCellValue::FromNumber(6));
  TGridSelection both;
  both.SetActiveRange(TCellRange::Create(1, 1, 2, 1), 1, 1);
  ASSERT_TRUE(TQuadrivonClipboard::CopySelection(Book.get(), Book->GetSheet(0), &both, &Book->StyleSheet()));
  Select(MaxColumns, 3);
  const size_t before = Backend->DialogTexts().size();
  Key(::Fmx::vkV, ::Fmx::ssCtrl);
  EXPECT_EQ(TQuadrivonClipboard::LastRefusal(), Frontend::crPastEdge);
  ASSERT_EQ(Backend->DialogTexts().size(), before + 1);
  EXPECT_EQ(Backend->DialogTexts().back(), Frontend::PasteRefusalMessage(Frontend::crPastEdge));
  EXPECT_TRUE(At(MaxColumns, 3).IsEmpty());
}

TEST_F(FmxGridView, WheelStepsAndScrollBarRounding) {
  Put(1, 1000, TCellValue::FromNumber(1));  // room to scroll
  View->SyncViewSettings();
  TGridViewport& vp = View->Controller()->Viewport();
  struct {
    int32_t Delta;
    float Moves;
  } wheels[] = {{-120, 30}, {120, -30}, {5, -1}, {-5, 1}, {-3, 0}};
  for (const auto& w : wheels) {
    vp.FScrollY = 300;
    bool handled = false;
    int32_t viewportEvents = 0;
    View->OnViewportChanged = [&](::Fmx::TObject*) { ++viewportEvents; };
    View->MouseWheel(0, w.Delta, handled);
    EXPECT_TRUE(handled);
    EXPECT_FLOAT_EQ(vp.FScrollY, 300 + w.Moves) << w.Delta;
    EXPECT_EQ(viewportEvents, 1);
  }
  View->OnViewportChanged = nullptr;  // it counted into the loop's own variable
  vp.FScrollY = 0;
  View->VertScrollBar()->SetValue(12.7f);
  EXPECT_EQ(View->Controller()->GetScrollableVisibleRange().StartRow, 12);
  EXPECT_FLOAT_EQ(View->VertScrollBar()->Value(), 12);  // the bar follows the view
}

TEST_F(FmxGridView, UpdateLockCollapsesRepaintsAndAFaultyPaintLeavesTheCanvasBalanced) {
  View->EndUpdate();  // without BeginUpdate: nothing
  const int32_t before = View->PaintCount();
  View->BeginUpdate();
  Put(1, 1, TCellValue::FromNumber(1));
  Put(2, 1, TCellValue::FromNumber(2));
  Put(3, 1, TCellValue::FromNumber(3));
  Paint();
  EXPECT_TRUE(View->HasLastCellChange());
  EXPECT_EQ(View->LastNewValue(), TCellValue::FromNumber(3));
  View->EndUpdate();
  Paint();
  EXPECT_EQ(View->PaintCount(), before + 2);
  View->OnAfterRender = [] { throw std::runtime_error("painter fault"); };
  Paint();  // the form hands the fault on and goes on
  View->OnAfterRender = nullptr;
  Paint();
  EXPECT_EQ(View->LastPaintStateDepth(), 0);
}

TEST_F(FmxGridView, BadInputEndsInAClippedResult) {
  // Zoom 10 and 400 with rotated and stacked text, a rotation no cell should hold, and mixed
  // right-to-left text in the editor: painted without a fault, the canvas balanced.
  for (int32_t rotation : {45, 135, 255, 300}) {
    TCell cell;
    cell.Value = TCellValue::FromText(u"Rotated \u05E9\u05DC\u05D5\u05DD text");
    cell.HasFormatOverride = true;
    cell.FormatOverride.Alignment.TextRotation = rotation;
    Sheet->SetCell(TCellAddress::Create(1 + rotation % 7, 2), cell);
  }
  for (int32_t zoom : {10, 400}) {
    Sheet->SetZoom(zoom);
    View->SyncViewSettings();
    Paint();
    EXPECT_EQ(View->LastPaintStateDepth(), 0) << zoom;
  }
  Sheet->SetZoom(100);
  View->SyncViewSettings();
  Select(3, 3);
  Type(u'a');
  for (const char16_t c : std::u16string(u" \u05E9\u05DC\u05D5\u05DD b \u0627\u0644")) Type(c);
  Paint();
  EXPECT_TRUE(View->IsEditingNow());
  EXPECT_EQ(View->GetEditPlainText(), u"a \u05E9\u05DC\u05D5\u05DD b \u0627\u0644");
  // A key without a virtual key or a character, and a cancelled composition, change nothing.
  uint16_t key = 0;
  char16_t ch = 0;
  View->RichEdit()->KeyDown(key, ch, 0);
  View->RichEdit()->PreEditChanged(u"\u3042", 1);
  View->RichEdit()->PreEditChanged(u"", 0);
  EXPECT_EQ(View->GetEditPlainText(), u"a \u05E9\u05DC\u05D5\u05DD b \u0627\u0644");
  EditorKey(::Fmx::vkReturn);
  EXPECT_EQ(At(3, 3), TCellValue::FromText(u"a \u05E9\u05DC\u05D5\u05DD b \u0627\u0644"));
}

// Arrow and paging keys, Enter and Tab raise the viewport event after the selection event when
// they scroll the view, as the VCL view does, and not when it stays.
TEST_F(FmxGridView, KeysThatScrollRaiseTheViewportEvent) {
  Put(1, 1000, TCellValue::FromNumber(1));
  View->SyncViewSettings();
  std::vector<std::string> events;
  View->OnSelectionChanged = [&](::Fmx::TObject*) { events.push_back("selection"); };
  View->OnViewportChanged = [&](::Fmx::TObject*) { events.push_back("viewport"); };
  const struct {
    uint16_t Key;
    bool Scrolls;
  } keys[] = {{::Fmx::vkDown, false},
              {::Fmx::vkNext, true},
              {::Fmx::vkNext, true},
              {::Fmx::vkPrior, true},
              {::Fmx::vkRight, false}};
  for (const auto& k : keys) {
    events.clear();
    Key(k.Key);
    const std::vector<std::string> expected =
        k.Scrolls ? std::vector<std::string>{"selection", "viewport"} : std::vector<std::string>{"selection"};
    EXPECT_EQ(events, expected) << k.Key;
  }
  View->OnSelectionChanged = nullptr;
  View->OnViewportChanged = nullptr;
}

// The sheet's filter and a table's show their buttons in their header cells; a filtered column's
// button is drawn in the active colour; a left press on one raises the event with its header cell
// and leaves the selection, and a button the table hides is neither drawn nor pressed.
TEST_F(FmxGridView, AutoFilterButtonsAreDrawnAndPressedInTheirHeaderCells) {
  Sheet->AutoFilter().Enable(Quadrivon::TCellRange::Create(1, 1, 2, 4));
  Sheet->AutoFilter().SetColumnValues(2, {u"x"}, false);
  Sheet->Tables().Add(std::make_unique<Quadrivon::TSheetTable>(u"T", Quadrivon::TCellRange::Create(1, 6, 3, 8)));
  Sheet->Tables().GetItem(0)->Filter().SetButtonHidden(3, true);
  Paint();
  const Quadrivon::TGridRect cell = View->Controller()->GetCellRect(1, 1);
  const ::Fmx::TRectF idle = View->AutoFilterDropRect(1, 1), active = View->AutoFilterDropRect(2, 1);
  EXPECT_FLOAT_EQ(idle.Width(), 22);
  EXPECT_FLOAT_EQ(idle.Right, View->GridClientRect().Left + std::ceil(cell.Right) - 1);
  EXPECT_FALSE(View->AutoFilterDropRect(1, 6).IsEmpty());
  EXPECT_TRUE(View->AutoFilterDropRect(3, 6).IsEmpty());  // hidden by the table
  EXPECT_TRUE(View->AutoFilterDropRect(3, 1).IsEmpty());  // past the sheet's filter
  EXPECT_TRUE(View->AutoFilterDropRect(1, 2).IsEmpty());  // not a header row
  auto* window = static_cast<Quadrivon::Platform::THeadlessUiWindow*>(Form->Window());
  const auto pixel = [&](const ::Fmx::TRectF& R) {
    return window->PixelColor(static_cast<int32_t>(R.Left) + 2, static_cast<int32_t>(R.Top) + 2);
  };
  const Quadrivon::TQuadrivonUiTheme* theme = Quadrivon::QuadrivonDefaultUiTheme();
  EXPECT_EQ(pixel(idle), theme->AutoFilterIdle());
  EXPECT_EQ(pixel(active), theme->AutoFilterActive());
  EXPECT_EQ(pixel(View->AutoFilterDropRect(1, 6)), theme->AutoFilterIdle());

  int clicks = 0;
  View->OnAutoFilterDropClick = [&](::Fmx::TObject*) { ++clicks; };
  Click(5, 5);
  for (const auto& [r, row] : {std::pair{active, 1}, std::pair{View->AutoFilterDropRect(1, 6), 6}}) {
    View->MouseDown(::Fmx::TMouseButton::mbLeft, ::Fmx::ssLeft, r.Left + 3, r.Top + 3);
    View->MouseUp(::Fmx::TMouseButton::mbLeft, 0, r.Left + 3, r.Top + 3);
    EXPECT_EQ(View->AutoFilterMenuRow(), row);
  }
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(View->AutoFilterMenuCol(), 1);
  EXPECT_EQ(View->Controller()->Selection().ActiveCol(), 5);
  EXPECT_EQ(View->Controller()->Selection().ActiveRow(), 5);
  // Beside a button the press selects the header cell as ever.
  Click(1, 1);
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(View->Controller()->Selection().ActiveCol(), 1);
}

// A split window: the scroll bars show the active pane, and a press in another pane hands them
// to that pane.
TEST_F(FmxGridView, ScrollBarsFollowTheActivePaneOfASplitWindow) {
  Sheet->SetCellText({40, 300}, u"end");
  Sheet->SavedView().AssignFrom({TCellRange::Create(1, 1, 1, 1)}, 1, 1, 1, 1, true);
  Sheet->SavedView().SetSplit({0, 60 * 15, 1, 41, u"bottomLeft"});
  View->Controller()->RestoreSheetViewsFromWorkbook();
  View->RefreshLayout();
  EXPECT_FLOAT_EQ(View->VertScrollBar()->Value(), 41);
  const TGridViewport& vp = View->Controller()->Viewport();
  const float x = vp.DataLeft(Sheet) + 10 + View->GridClientRect().Left;
  const float y = vp.FHeaderHeight + 10 + View->GridClientRect().Top;
  View->MouseDown(::Fmx::TMouseButton::mbLeft, ::Fmx::ssLeft, x, y);
  View->MouseUp(::Fmx::TMouseButton::mbLeft, 0, x, y);
  EXPECT_EQ(View->Controller()->Selection().ActiveRow(), 1);
  EXPECT_FLOAT_EQ(View->VertScrollBar()->Value(), 1);
}

}  // namespace FmxGridViewTestFile
