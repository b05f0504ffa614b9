#pragma once
// A grid view of 424 by 344 pixels (grid area 400 by 322) on a shown form of the headless
// backend, over a workbook with one sheet, with helpers for clicks and cell texts.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Quadrivon.GridView.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace QdvTest {

class GridViewFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Backend = std::make_shared<Quadrivon::Platform::THeadlessUiBackend>();
    Quadrivon::Platform::SetUiBackend(Backend);
    Book = std::make_unique<Quadrivon::TWorkbook>();
    Sheet = Book->SheetCount() > 0 ? Book->GetSheet(0) : Book->AddSheet(u"Sheet1");
    Form = std::make_unique<::Vcl::TForm>(nullptr);
    Form->SetFormBounds(0, 0, 424, 344);
    View = new Quadrivon::Vcl::TQuadrivonGridView(Form.get());
    View->SetParent(Form.get());
    View->SetBounds(0, 0, 424, 344);  // grid area 400 x 322
    View->SetWorkbook(Book.get());
    Form->Show();
    View->SetFocus();
    Backend->ProcessAll();
  }
  void TearDown() override {
    Form.reset();
    Book.reset();
    Quadrivon::Platform::SetUiBackend(nullptr);
  }
  Quadrivon::Platform::THeadlessUiWindow* Window() {
    return static_cast<Quadrivon::Platform::THeadlessUiWindow*>(Form->Window());
  }
  Quadrivon::TGridController& C() { return *View->Controller(); }
  // Client point of the centre of a cell.
  ::Vcl::TPoint CellCentre(int32_t ACol, int32_t ARow) {
    const Quadrivon::TGridRect r = C().GetCellRect(ACol, ARow);
    return {static_cast<int32_t>((r.Left + r.Right) / 2) + View->GridClientRect().Left,
            static_cast<int32_t>((r.Top + r.Bottom) / 2) + View->GridClientRect().Top};
  }
  void Click(int32_t ACol, int32_t ARow) {
    const auto p = CellCentre(ACol, ARow);
    Window()->MouseDown(Quadrivon::Platform::umbLeft, p.X, p.Y);
    Window()->MouseUp(Quadrivon::Platform::umbLeft, p.X, p.Y);
    Backend->AdvanceClock(1000);  // no double click with the next press
  }
  std::u16string CellText(int32_t ACol, int32_t ARow) { return Sheet->GetDisplayText(ACol, ARow, &Book->StyleSheet()); }
  void Repaint() {
    Form->Invalidate();
    Window()->Update();
  }

  std::shared_ptr<Quadrivon::Platform::THeadlessUiBackend> Backend;
  std::unique_ptr<Quadrivon::TWorkbook> Book;
  Quadrivon::TWorksheet* Sheet = nullptr;
  std::unique_ptr<::Vcl::TForm> Form;
  Quadrivon::Vcl::TQuadrivonGridView* View = nullptr;
};

}  // namespace QdvTest
