/*
 * Gives clipboard tests a fresh workbook and a headless backend to copy and paste through. SetUp
 * installs the backend before clearing the internal and platform clipboards, then adds the sheet
 * that Copy and PasteAt work on. TearDown clears both again while the backend is still installed,
 * and only then removes it.
 */
#pragma once
// A workbook with one sheet "Data" and a headless clipboard, emptied before and after each test.

#include <gtest/gtest.h>

#include <memory>

#include "Quadrivon.Clipboard.hpp"
#include "Quadrivon.Platform.Clipboard.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Quadrivon.Workbook.hpp"

namespace QdvTest {

class TClipboardFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Backend = std::make_shared<Quadrivon::Platform::THeadlessUiBackend>();
    Quadrivon::Platform::SetUiBackend(Backend);
    Quadrivon::Vcl::TQuadrivonClipboard::ClearInternal();
    Quadrivon::Platform::Clipboard().Clear();
    Sheet = Book.AddSheet(u"Data");
  }
  void TearDown() override {
    Quadrivon::Vcl::TQuadrivonClipboard::ClearInternal();
    Quadrivon::Platform::Clipboard().Clear();
    Quadrivon::Platform::SetUiBackend(nullptr);
  }
  // ASSERT_TRUE needs a void function, and its failure leaves only Copy: the calling test runs on.
  void Copy(const Quadrivon::TCellRange& ARange) {
    Quadrivon::TGridSelection selection;
    selection.SetActiveRange(ARange, ARange.StartCol, ARange.StartRow);
    ASSERT_TRUE(Quadrivon::Vcl::TQuadrivonClipboard::CopySelection(&Book, Sheet, &selection, &Book.StyleSheet()));
  }
  // Returns the result unasserted, so a test can also expect a refusal.
  bool PasteAt(int32_t ACol, int32_t ARow, Quadrivon::TQuadrivonPasteMode AMode) {
    Quadrivon::TGridSelection target;
    target.SetActive(ACol, ARow);
    return Quadrivon::Vcl::TQuadrivonClipboard::PasteToSelection(&Book, Sheet, &target, AMode);
  }

  std::shared_ptr<Quadrivon::Platform::THeadlessUiBackend> Backend;
  Quadrivon::TWorkbook Book;
  Quadrivon::TWorksheet* Sheet = nullptr;
};

}  // namespace QdvTest
