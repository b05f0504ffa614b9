/*
 * Puts a fresh headless backend in place for a test, builds form, workbook and view on it, then
 * shows and paints the form once. Cell helpers go straight to the sheet, while key and mouse
 * helpers call the handlers of the view or its editor directly, without passing through the
 * window. Tests drive the view this way and read results back from the sheet, the view or its
 * controller.
 */
#pragma once
// A FireMonkey grid view on a headless form, bound to a small workbook, with the headless backend's
// virtual clock and scripted dialogs at hand.

#include <gtest/gtest.h>

#include <memory>

#include "FMX.Forms.hpp"
#include "FMX.Platform.hpp"
#include "Quadrivon.GridView.Fmx.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace QdvFmxTest {

class FmxGridViewFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Backend = std::make_shared<Quadrivon::Platform::THeadlessUiBackend>();
    Quadrivon::Platform::SetUiBackend(Backend);
    Form = std::make_unique<::Fmx::TForm>(nullptr);
    Form->SetClientSize(300, 200);
    Book = std::make_unique<Quadrivon::TWorkbook>();
    Sheet = Book->GetSheet(0);
    View = new Quadrivon::Fmx::TFmxQuadrivonGridView(Form.get());
    View->SetParent(Form.get());
    View->SetBounds(0, 0, 300, 200);
    View->SetWorkbook(Book.get());
    Form->Show();
    Paint();
  }
  // The form goes first and takes the view it owns with it, while the backend is still installed
  // and the workbook the view points to still exists.
  void TearDown() override {
    Form.reset();
    Quadrivon::Platform::SetUiBackend(nullptr);
  }
  void Paint() {
    Form->Window()->Invalidate(nullptr);
    Form->UpdateWindow();
  }
  // Reads the cell before writing it, so a format already on it survives the new value.
  void Put(int32_t ACol, int32_t ARow, const Quadrivon::TCellValue& AValue) {
    Quadrivon::TCell cell = Sheet->GetCell(Quadrivon::TCellAddress::Create(ACol, ARow));
    cell.Value = AValue;
    Sheet->SetCell(Quadrivon::TCellAddress::Create(ACol, ARow), cell);
  }
  Quadrivon::TCellValue At(int32_t ACol, int32_t ARow) const {
    return Sheet->GetCell(Quadrivon::TCellAddress::Create(ACol, ARow)).Value;
  }
  void Key(uint16_t AKey, ::Fmx::TShiftState AShift = 0, char16_t AChar = 0) {
    char16_t ch = AChar;
    View->KeyDown(AKey, ch, AShift);
  }
  // A key into whatever has the focus (the editor while it is open).
  void Type(char16_t AChar) {
    uint16_t key = 0;
    char16_t ch = AChar;
    if (View->RichEdit()->Visible()) View->RichEdit()->KeyDown(key, ch, 0);
    else View->KeyDown(key, ch, 0);
  }
  void EditorKey(uint16_t AKey, ::Fmx::TShiftState AShift = 0) {
    char16_t ch = 0;
    View->RichEdit()->KeyDown(AKey, ch, AShift);
  }
  void Select(int32_t ACol, int32_t ARow) {
    View->Controller()->SelectRange(Quadrivon::TCellRange::Create(ACol, ARow, ACol, ARow));
  }
  // The centre of a cell in the view's coordinates.
  ::Fmx::TPointF CellCentre(int32_t ACol, int32_t ARow) const {
    // The cell rectangle is relative to the grid area, so the area's origin is added: where the
    // area starts at 15, a cell from 40 to 104 has its centre at 15 + 72 = 87.
    const Quadrivon::TGridRect r = View->Controller()->GetCellRect(ACol, ARow);
    return {View->GridClientRect().Left + (r.Left + r.Right) / 2, View->GridClientRect().Top + (r.Top + r.Bottom) / 2};
  }
  void Click(int32_t ACol, int32_t ARow, ::Fmx::TShiftState AShift = 0) {
    const ::Fmx::TPointF p = CellCentre(ACol, ARow);
    View->MouseDown(::Fmx::TMouseButton::mbLeft, AShift | ::Fmx::ssLeft, p.X, p.Y);
    View->MouseUp(::Fmx::TMouseButton::mbLeft, AShift, p.X, p.Y);
  }

  std::shared_ptr<Quadrivon::Platform::THeadlessUiBackend> Backend;
  std::unique_ptr<::Fmx::TForm> Form;
  std::unique_ptr<Quadrivon::TWorkbook> Book;
  Quadrivon::TWorksheet* Sheet = nullptr;
  Quadrivon::Fmx::TFmxQuadrivonGridView* View = nullptr;
};

}  // namespace QdvFmxTest
