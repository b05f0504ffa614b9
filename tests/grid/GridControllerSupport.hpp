/*
 * Builds a workbook and a controller on its active sheet for each test, and lets tests name cells
 * while the controller is driven with pixels. The position helpers ask the controller for the
 * present rectangle on each call, so a stored result goes stale after a scroll, a resize or a
 * change of reading order. Click and Drag feed points to the mouse handlers; Ranges and Active
 * turn the resulting selection into A1 text for comparison. ExpectUndoRestores compares dumps of
 * the whole workbook.
 */
#pragma once
// A workbook with a grid controller on it, sized to show ten default columns and twenty default
// rows, and small helpers that give the view position of cells, borders and headers.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.Workbook.hpp"
#include "WorkbookDump.hpp"

namespace QdvTest {

class GridControllerFixture : public ::testing::Test {
 protected:
  static constexpr int32_t Shift = 1, Ctrl = 2, Alt = 4;

  Quadrivon::TWorkbook Book;
  // Holds a raw pointer to Book, so it is declared after Book: members are destroyed in reverse
  // order.
  std::unique_ptr<Quadrivon::TGridController> Ctl;
  // Time stands still unless a test adds to it, which makes paced scrolling repeatable.
  uint64_t Clock = 1000;

  void SetUp() override {
    Ctl = std::make_unique<Quadrivon::TGridController>(&Book);
    Ctl->SetTickSource([this] { return Clock; });
    Resize();
    Ctl->SyncToActiveSheet();
  }
  // The data area shows ARows default rows and ACols default columns.
  void Resize(int32_t ACols = 10, int32_t ARows = 20) {
    // Sizes are sampled from column 1 and row 1, so they count as default sizes only while those
    // two are unchanged.
    const Quadrivon::TGridViewport& v = Ctl->Viewport();
    const float colW = static_cast<float>(v.GetColWidth(1, &Sheet()));
    const float rowH = static_cast<float>(v.GetRowHeight(1, &Sheet()));
    Ctl->SetClientSize(v.FHeaderWidth + colW * float(ACols), v.FHeaderHeight + rowH * float(ARows));
  }
  Quadrivon::TWorksheet& Sheet() { return *Book.ActiveSheet(); }

  float CellX(int32_t ACol) {
    const Quadrivon::TGridRect r = Ctl->GetCellRect(ACol, 1);
    return (r.Left + r.Right) / 2;
  }
  float CellY(int32_t ARow) {
    const Quadrivon::TGridRect r = Ctl->GetCellRect(1, ARow);
    return (r.Top + r.Bottom) / 2;
  }
  float ColRightX(int32_t ACol) { return Ctl->GetCellRect(ACol, 1).Right; }
  float RowBottomY(int32_t ARow) { return Ctl->GetCellRect(1, ARow).Bottom; }
  float HeaderBandY() { return Ctl->Viewport().FHeaderHeight / 2; }
  float RowHeaderX() { return Ctl->Viewport().RowHeaderLeft(&Sheet()) + Ctl->Viewport().FHeaderWidth / 2; }

  void Click(int32_t ACol, int32_t ARow, int32_t AKeys = 0) {
    Ctl->MouseDown(CellX(ACol), CellY(ARow), AKeys);
    Ctl->MouseUp(CellX(ACol), CellY(ARow), AKeys);
  }
  void Drag(float AX0, float AY0, float AX1, float AY1, int32_t AKeys = 0) {
    Ctl->MouseDown(AX0, AY0, AKeys);
    Ctl->MouseMove(AX1, AY1, AKeys);
    Ctl->MouseUp(AX1, AY1, AKeys);
  }
  std::string Ranges() {
    std::string s;
    for (const Quadrivon::TCellRange& r : Ctl->Selection().GetAllRanges()) {
      if (!s.empty()) s += ' ';
      s += Quadrivon::Utf16ToUtf8(Quadrivon::TGridSelection::FormatRangeA1(r));
    }
    return s;
  }
  std::string Active() {
    return Quadrivon::Utf16ToUtf8(
        Quadrivon::TCellAddress::Create(Ctl->Selection().ActiveCol(), Ctl->Selection().ActiveRow()).ToKey());
  }
  void Put(int32_t ACol, int32_t ARow, double AValue) {
    Sheet().SetCellValue(Quadrivon::TCellAddress::Create(ACol, ARow), Quadrivon::TCellValue::FromNumber(AValue));
  }
  void PutText(int32_t ACol, int32_t ARow, std::u16string_view AText) {
    Sheet().SetCellText(Quadrivon::TCellAddress::Create(ACol, ARow), AText);
  }
  // Undoing the last step gives the dump AStart; redoing and undoing again too.
  void ExpectUndoRestores(const std::string& AStart) {
    // A failed assertion here leaves this helper, not the calling test. On success the workbook
    // ends undone, in the state AStart, with a step left to redo.
    ASSERT_TRUE(Book.UndoManager().CanUndo());
    const std::string after = DumpWorkbook(Book);
    EXPECT_NE(AStart, after);
    Book.UndoManager().Undo();
    EXPECT_EQ(AStart, DumpWorkbook(Book));
    Book.UndoManager().Redo();
    EXPECT_EQ(after, DumpWorkbook(Book));
    Book.UndoManager().Undo();
    EXPECT_EQ(AStart, DumpWorkbook(Book));
  }
};

}  // namespace QdvTest
