// The grid view's shortcuts and pointing on the headless backend: Delete on a selected drawing,
// the four paste keys with the pasted block selected, undo keys on a read-only view, Ctrl+A,
// clicks and drags that pick references into a formula, the click events the owner gets, and the
// theme and view settings the owner applies.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>

#include "GridViewFixture.hpp"
#include "Quadrivon.Clipboard.hpp"
#include "Quadrivon.Drawing.hpp"
#include "Quadrivon.Grid.DrawingPaint.hpp"
#include "Quadrivon.Platform.Clipboard.hpp"
#include "Quadrivon.UiTheme.hpp"
#include "Quadrivon.UndoManager.hpp"

namespace VclGridViewKeysTestFile {

using namespace Quadrivon;
using Quadrivon::Vcl::TQuadrivonClipboard;
namespace P = Quadrivon::Platform;

namespace {

// Holds the helpers for gestures and for reading the selection. Both clipboards are reached
// through static or global calls rather than the fixture, so what one test copies could still be
// there for the next; they are emptied before and after each test.
class VclGridViewKeys : public QdvTest::GridViewFixture {
 protected:
  // The base fixture is set up first here and torn down last below, so the clipboards are cleared
  // while it is in place.
  void SetUp() override {
    GridViewFixture::SetUp();
    TQuadrivonClipboard::ClearInternal();
    P::Clipboard().Clear();
  }
  void TearDown() override {
    TQuadrivonClipboard::ClearInternal();
    P::Clipboard().Clear();
    GridViewFixture::TearDown();
  }
  // Turns a rectangle into a tuple of its four sides, which EXPECT_EQ can compare and print.
  static std::tuple<int32_t, int32_t, int32_t, int32_t> Edges(const ::Vcl::TRect& R) {
    return {R.Left, R.Top, R.Right, R.Bottom};
  }
  // Joins the selected ranges in A1 form with single spaces; a lone cell has no colon, as in "A9".
  std::string Selected() {
    std::string s;
    for (const TCellRange& r : C().Selection().GetAllRanges())
      s += (s.empty() ? "" : " ") + Utf16ToUtf8(TGridSelection::FormatRangeA1(r));
    return s;
  }
  // Moves by way of the midpoint with the left button held, so the view sees an intermediate step
  // before the end cell. The clock then moves on, so the next gesture does not follow at the same
  // instant.
  void Drag(int32_t AFromCol, int32_t AFromRow, int32_t AToCol, int32_t AToRow) {
    const auto a = CellCentre(AFromCol, AFromRow), b = CellCentre(AToCol, AToRow);
    Window()->MouseDown(P::umbLeft, a.X, a.Y);
    Window()->MouseMove((a.X + b.X) / 2, (a.Y + b.Y) / 2, P::usLeft);
    Window()->MouseMove(b.X, b.Y, P::usLeft);
    Window()->MouseUp(P::umbLeft, b.X, b.Y);
    Backend->AdvanceClock(1000);
  }
  void ShiftClick(int32_t ACol, int32_t ARow) {
    const auto p = CellCentre(ACol, ARow);
    Window()->MouseDown(P::umbLeft, p.X, p.Y, P::usShift);
    Window()->MouseUp(P::umbLeft, p.X, p.Y, P::usShift);
    Backend->AdvanceClock(1000);
  }
};

// The format and the flag that marks it as present are set together; the paste test reads the bold
// back through ResolveFormat.
TCell BoldText(std::u16string_view AText) {
  TCell cell;
  cell.Value = TCellValue::FromText(AText);
  cell.FormatOverride.Font.Bold = true;
  cell.HasFormatOverride = true;
  return cell;
}

}  // namespace

TEST_F(VclGridViewKeys, DeleteWithADrawingSelectedDeletesTheDrawingNotTheCells) {
  // The 7 in C3 is the witness: if Delete went to the cells instead of the drawing, it would be
  // gone.
  Sheet->SetCellValue(TCellAddress::Create(3, 3), TCellValue::FromNumber(7));
  auto d = std::make_unique<TSheetDrawing>();
  d->Kind = sdkUnknown;
  d->Anchor.FromCol = 2;
  d->Anchor.FromRow = 2;
  d->Anchor.ToCol = 5;
  d->Anchor.ToRow = 6;
  Sheet->Drawings().Add(std::move(d));
  // A press on the drawing selects it; the active cell C3 lies under it.
  Click(3, 3);
  // Stops the test here if the press missed the drawing, since Delete would then act on something
  // else.
  ASSERT_EQ(C().SelectedDrawingIndex(), 0);
  int changes = 0;
  View->OnCellChanged = [&](::Vcl::TComponent*) { ++changes; };
  // Drops what the click invalidated, so the rectangle compared below comes from the Delete key
  // alone.
  View->ClearInvalidated();
  Window()->KeyDown(::Vcl::VK_DELETE);
  EXPECT_EQ(Sheet->Drawings().Count(), 0);
  EXPECT_EQ(Sheet->GetCellAt(3, 3).Value.Number, 7.0);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(Edges(View->InvalidatedRect()), Edges(View->GridClientRect()));  // the drawing's area is painted again
  // Undo brings the drawing back, which also supplies the one needed for the read-only part.
  Window()->KeyDown('Z', P::usCtrl);
  EXPECT_EQ(Sheet->Drawings().Count(), 1);
  // On a read-only view Delete does nothing.
  View->ReadOnly = true;
  Click(3, 3);
  ASSERT_EQ(C().SelectedDrawingIndex(), 0);
  Window()->KeyDown(::Vcl::VK_DELETE);
  EXPECT_EQ(Sheet->Drawings().Count(), 1);
}

TEST_F(VclGridViewKeys, ThePasteKeysPasteTheirPartsAndSelectThePastedBlock) {
  Sheet->SetCell(TCellAddress::Create(1, 1), BoldText(u"x"));
  Sheet->SetCellValue(TCellAddress::Create(2, 1), TCellValue::FromNumber(5));
  // The copied block is A1:B1, two cells wide, which is why each paste below ends up selecting
  // columns A and B.
  C().Selection().SetActiveRange(TCellRange::Create(1, 1, 2, 1), 1, 1);
  Window()->KeyDown('C', P::usCtrl);
  // Each case pastes into a row of its own, so nothing left by an earlier paste can pass for its
  // result. In row 5 only formats arrive: the text stays empty while the cell turns bold.
  struct {
    uint16_t Key;
    uint32_t Shift;
    int32_t Row;
    const char16_t* Text;  // of the first cell
    bool Bold;
  } const cases[] = {
      {'V', P::usCtrl, 3, u"x", true},                           // everything
      {'V', P::usCtrl | P::usShift, 4, u"x", false},             // values
      {'V', P::usCtrl | P::usAlt, 5, u"", true},                 // formats
      {::Vcl::VK_INSERT, P::usShift, 6, u"x", true},             // everything
      {'V', P::usCtrl | P::usShift | P::usAlt, 7, u"x", false},  // values: Shift wins
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Row);
    // Only the cell in column A is selected as the target; the pasted block takes its size from
    // the copied one, so A3 becomes A3:B3.
    C().SelectMergedCell(1, c.Row);
    int changes = 0, selections = 0;
    View->OnCellChanged = [&](::Vcl::TComponent*) { ++changes; };
    View->OnSelectionChanged = [&](::Vcl::TComponent*) { ++selections; };
    Window()->KeyDown(c.Key, c.Shift);
    EXPECT_EQ(CellText(1, c.Row), c.Text);
    EXPECT_EQ(Sheet->ResolveFormat(TCellAddress::Create(1, c.Row), &Book->StyleSheet()).Font.Bold, c.Bold);
    EXPECT_EQ(Selected(), "A" + std::to_string(c.Row) + ":B" + std::to_string(c.Row));
    // The block has two cells, yet the owner hears of one change and one selection move.
    EXPECT_EQ((std::tuple{changes, selections}), (std::tuple{1, 1}));
  }
  // A read-only view pastes nothing and keeps its selection.
  View->ReadOnly = true;
  C().SelectMergedCell(1, 9);
  Window()->KeyDown('V', P::usCtrl);
  EXPECT_EQ(CellText(1, 9), u"");
  EXPECT_EQ(Selected(), "A9");
}

TEST_F(VclGridViewKeys, UndoKeysDoNothingOnAReadOnlyView) {
  Window()->TypeText(u"1");
  Window()->KeyDown(::Vcl::VK_RETURN);
  ASSERT_EQ(CellText(1, 1), u"1");
  // Counting starts after the commit, so the typed value itself is not included.
  int changes = 0;
  View->OnCellChanged = [&](::Vcl::TComponent*) { ++changes; };
  View->ReadOnly = true;
  Window()->KeyDown('Z', P::usCtrl);
  EXPECT_EQ(CellText(1, 1), u"1");
  View->ReadOnly = false;
  // The refused key left the undo step in place: the same key now takes the 1 out again.
  Window()->KeyDown('Z', P::usCtrl);
  EXPECT_EQ(CellText(1, 1), u"");
  View->ReadOnly = true;
  Window()->KeyDown('Y', P::usCtrl);
  EXPECT_EQ(CellText(1, 1), u"");
  // Only the undo that took effect was reported; the refused undo and redo added nothing.
  EXPECT_EQ(changes, 1);
  View->ReadOnly = false;
  Window()->KeyDown('Y', P::usCtrl);
  EXPECT_EQ(CellText(1, 1), u"1");
  // Nothing left to redo: no change is reported.
  Window()->KeyDown('Y', P::usCtrl);
  EXPECT_EQ(changes, 2);
}

TEST_F(VclGridViewKeys, CtrlASelectsTheUsedRangeThenTheSheet) {
  // One value in C4 is enough to make the used range A1:C4, as the range is taken from A1.
  Sheet->SetCellValue(TCellAddress::Create(3, 4), TCellValue::FromNumber(1));
  Click(2, 2);
  int selections = 0;
  View->OnSelectionChanged = [&](::Vcl::TComponent*) { ++selections; };
  View->ClearInvalidated();
  Window()->KeyDown('A', P::usCtrl);
  EXPECT_EQ(Selected(), "A1:C4");
  // The active cell stays at B2, where the click put it, although the selection around it grew.
  EXPECT_EQ(C().Selection().ActiveCol(), 2);
  // With the used range already selected, the second press widens to the whole sheet, 16384
  // columns (XFD) by 1048576 rows.
  Window()->KeyDown('A', P::usCtrl);
  EXPECT_EQ(Selected(), "A1:XFD1048576");
  EXPECT_EQ(selections, 2);
  EXPECT_EQ(Edges(View->InvalidatedRect()), Edges(View->GridClientRect()));
  // The read-only view selects too: selecting changes nothing.
  View->ReadOnly = true;
  Click(5, 5);
  // E5 lies outside the used range, and the first press still selects A1:C4.
  Window()->KeyDown('A', P::usCtrl);
  EXPECT_EQ(Selected(), "A1:C4");
}

TEST_F(VclGridViewKeys, ClicksAndDragsWhilePointingPickOneReference) {
  // A new gesture replaces the reference picked just before it: clicking D3 then D6 leaves
  // "=SUM(D6", not both cells. A shift click extends it instead, so D3 followed by E6 gives D3:E6.
  struct {
    const char* Name;
    std::function<void()> Gesture;
    const char16_t* Text;
  } const cases[] = {
      {"click, click", [this] { Click(4, 3), Click(4, 6); }, u"=SUM(D6"},
      {"drag", [this] { Drag(4, 3, 4, 6); }, u"=SUM(D3:D6"},
      {"click, shift click", [this] { Click(4, 3), ShiftClick(5, 6); }, u"=SUM(D3:E6"},
      {"drag, click", [this] { Drag(4, 3, 4, 6), Click(2, 2); }, u"=SUM(B2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // H8 is edited because none of the gestures touch it, so every click lands on a cell other
    // than the one being edited.
    C().SelectMergedCell(8, 8);
    // The open bracket leaves the formula waiting for an operand, so a click picks a reference
    // instead of ending the edit.
    Window()->TypeText(u"=SUM(");
    ASSERT_TRUE(View->IsEditingNow());
    c.Gesture();
    EXPECT_EQ(View->GetEditPlainText(), c.Text);
    EXPECT_TRUE(View->IsEditingNow());
    EXPECT_TRUE(View->Editor()->Focused());
    EXPECT_EQ(C().Selection().ActiveCol(), 8);  // the selection stays on the edited cell
    // Typing after the reference goes on from it; the next click is a new reference.
    Window()->TypeText(u",");
    // The comma closes off the earlier reference, so A1 is added after it: "=SUM(D6" becomes
    // "=SUM(D6,A1".
    Click(1, 1);
    EXPECT_EQ(View->GetEditPlainText(), std::u16string(c.Text) + u",A1");
    // Escape drops the unfinished formula, so the next case starts without an open editor.
    Window()->KeyDown(::Vcl::VK_ESCAPE);
    EXPECT_FALSE(View->IsEditingNow());
  }
  // A click after a complete formula commits it and selects the clicked cell.
  C().SelectMergedCell(8, 8);
  Window()->TypeText(u"=1+2");
  // "=1+2" ends in an operand, so there is no place for a reference and the click acts as an
  // ordinary one.
  Click(2, 2);
  EXPECT_FALSE(View->IsEditingNow());
  EXPECT_EQ(std::u16string(Sheet->GetCellAt(8, 8).Value.Formula), u"=1+2");
  EXPECT_EQ(C().Selection().ActiveCol(), 2);
}

TEST_F(VclGridViewKeys, ClickEventsCarryTheSheetButtonAndShiftAndLinksCanBeHandled) {
  Sheet->SetHyperlink(3, 2, u"https://example.com");
  std::vector<std::tuple<int32_t, int32_t, int32_t, ::Vcl::TMouseButton, bool>> clicks;
  View->OnCellClick = [&](::Vcl::TComponent*, int32_t ASheet, int32_t ACol, int32_t ARow, ::Vcl::TMouseButton AButton,
                          ::Vcl::TShiftState AShift) {
    // The shift state is a set of bits, so Shift is masked out and kept as a plain yes or no.
    clicks.emplace_back(ASheet, ACol, ARow, AButton, (AShift & ::Vcl::ssShift) != 0);
  };
  std::vector<std::u16string> links;
  View->OnHyperlinkClick = [&](::Vcl::TComponent*, const std::u16string& ATarget, bool& AHandled) {
    links.push_back(ATarget);
    AHandled = true;
  };
  Click(3, 2);
  ShiftClick(4, 5);
  // The right press is sent by hand, since Click uses the left button, as the first recorded click
  // shows.
  const auto p = CellCentre(2, 2);
  Window()->MouseDown(P::umbRight, p.X, p.Y);
  Window()->MouseUp(P::umbRight, p.X, p.Y);
  // The count is asserted first because the lines below index three entries.
  ASSERT_EQ(clicks.size(), 3u);
  EXPECT_EQ(clicks[0], std::tuple(0, 3, 2, ::Vcl::mbLeft, false));
  EXPECT_EQ(clicks[1], std::tuple(0, 4, 5, ::Vcl::mbLeft, true));
  EXPECT_EQ(clicks[2], std::tuple(0, 2, 2, ::Vcl::mbRight, false));
  // Only C2 has a link, so the clicks on D5 and B2 add nothing to the list.
  EXPECT_EQ(links, std::vector<std::u16string>{u"https://example.com"});
}

TEST_F(VclGridViewKeys, ApplyThemeColoursTheViewAndOutlivesANewWorkbook) {
  TQuadrivonUiTheme theme;
  theme.ApplyPreset(utpExcelDark);
  View->ApplyTheme(&theme);
  EXPECT_EQ(View->Color, theme.SheetBackground());
  EXPECT_EQ(View->GridLineColor(), theme.GridLine());
  EXPECT_EQ(View->FreezeLineColor(), theme.FreezeLine());
  EXPECT_EQ(C().GridLineColor(), theme.GridLine());
  EXPECT_EQ((std::tuple{View->HeaderBackground(), View->HeaderText(), View->HeaderLine()}),
            (std::tuple{theme.HeaderBackground(), theme.HeaderText(), theme.HeaderLine()}));
  // The addresses are compared: the theme is held by pointer, not as a copy.
  EXPECT_EQ(C().UiTheme(), &theme);
  View->ApplyTheme(nullptr);  // nothing
  EXPECT_EQ(C().UiTheme(), &theme);
  TWorkbook other;
  // The controller must still have the theme and its grid colour after the switch, without a
  // second ApplyTheme.
  View->SetWorkbook(&other);
  EXPECT_EQ(C().UiTheme(), &theme);
  EXPECT_EQ(C().GridLineColor(), theme.GridLine());
  // The second workbook is local and ends with this test, so the view is given back the fixture's
  // book before that.
  View->SetWorkbook(Book.get());
}

TEST_F(VclGridViewKeys, SyncViewSettingsForgetsTheHyperlinkUnderThePointer) {
  Sheet->SetHyperlink(2, 2, u"#Sheet1!A5");
  const auto p = CellCentre(2, 2);
  Window()->MouseMove(p.X, p.Y);
  // The hint shows the target without its leading "#".
  EXPECT_EQ(View->HoverHint(), u"Sheet1!A5");
  Sheet->SetRightToLeft(true);  // another cell lies under the pointer now
  // The pointer has not moved since the layout was mirrored, so no mouse event would refresh the
  // hint; the sync itself has to drop it.
  View->SyncViewSettings();
  EXPECT_EQ(View->HoverHint(), u"");
}

TEST_F(VclGridViewKeys, TabKeyAndCapsuleBarsAreSetThroughTheirSetters) {
  View->SetTabKey(Quadrivon::Vcl::TQuadrivonTabKey::tkNextControl);
  EXPECT_EQ(View->TabKey(), Quadrivon::Vcl::TQuadrivonTabKey::tkNextControl);
  EXPECT_TRUE(View->CapsuleScrollBar());
  View->SetCapsuleScrollBar(false);
  EXPECT_FALSE(View->CapsuleScrollBar());
  // The setting has to reach both scroll bars, not just the view's own flag.
  EXPECT_FALSE(View->HorzScrollBar()->Capsule());
  EXPECT_FALSE(View->VertScrollBar()->Capsule());
}

}  // namespace VclGridViewKeysTestFile
