// The FMX formula bar: address texts, a commit that writes only changed text in its typed kind,
// Escape, leaving the editor, and the height it asks for.

#include <gtest/gtest.h>

#include "FMX.Forms.hpp"
#include "Quadrivon.FormulaBar.Fmx.hpp"
#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace FmxFormulaBarTestFile {

using namespace Quadrivon;
using namespace Quadrivon::Fmx;

// Drives a formula bar on a headless form, linked to a workbook and a grid controller that each
// test gets afresh. Select moves the controller's selection and then has the bar reload from it,
// while Type and EditorKey hand keys straight to the formula editor. The tests then read the
// outcome from the bar, the sheet's cells and the undo manager.
class FmxFormulaBar : public ::testing::Test {
 protected:
  void SetUp() override {
    Backend = std::make_shared<Platform::THeadlessUiBackend>();
    Platform::SetUiBackend(Backend);
    Form = std::make_unique<::Fmx::TForm>(nullptr);
    Form->SetClientSize(500, 200);
    Sheet = Book.GetSheet(0);
    Controller = std::make_unique<TGridController>(&Book);
    // The form owns the bar, so the fixture keeps a plain pointer and never deletes it.
    Bar = new TFmxQuadrivonFormulaBar(Form.get());
    Bar->SetParent(Form.get());
    Form->Show();
    Bar->Link(&Book, Controller.get());
  }
  void TearDown() override {
    // The form goes first, taking the bar with it, while the backend, the controller and the
    // workbook it was linked to still exist.
    Form.reset();
    Platform::SetUiBackend(nullptr);
  }
  void Select(const char16_t* ARange) {
    const TCellRange range = TCellRange::FromA1(ARange);
    Controller->SelectRange(range);
    Bar->UpdateFromSelection();
  }
  void Type(const char16_t* AText) {
    Bar->FormulaEdit()->SetFocus();
    for (const char16_t* p = AText; *p; ++p) {
      // Key 0 with a character stands for typed text. Both are set anew on each pass because
      // KeyDown takes them by reference and clears what it consumes.
      uint16_t key = 0;
      char16_t ch = *p;
      Bar->FormulaEdit()->KeyDown(key, ch, 0);
    }
  }
  void EditorKey(uint16_t AKey) {
    char16_t ch = 0;
    Bar->FormulaEdit()->KeyDown(AKey, ch, 0);
  }

  std::shared_ptr<Platform::THeadlessUiBackend> Backend;
  std::unique_ptr<::Fmx::TForm> Form;
  TWorkbook Book;
  TWorksheet* Sheet = nullptr;
  // Declared after Book so that it is destroyed before the workbook it points to.
  std::unique_ptr<TGridController> Controller;
  TFmxQuadrivonFormulaBar* Bar = nullptr;
};

}  // namespace FmxFormulaBarTestFile

namespace FmxFormulaBarTestFile {

using namespace FmxFormulaBarTestFile;

TEST_F(FmxFormulaBar, AddressTextsAndTheCellsText) {
  Book.SetNamedFormula(u"Totals", u"Sheet1!$B$2:$C$3");
  Sheet->MergeRange(TCellRange::FromA1(u"E5:F6"));
  TCell formula;
  formula.Value = TCellValue::FromFormula(u"=1+2");
  Sheet->SetCell(TCellAddress::Create(1, 1), formula);
  // A range that matches a name shows the name in capitals, a merged block only its top-left cell,
  // and all 1048576 rows of a column the short form C:C. B4:D9 is none of these and shows as it
  // is.
  struct {
    const char16_t* Range;
    const char16_t* Address;
  } cases[] = {
      {u"A1", u"A1"}, {u"B2:C3", u"TOTALS"}, {u"E5:F6", u"E5"}, {u"C1:C1048576", u"C:C"}, {u"B4:D9", u"B4:D9"}};
  for (const auto& c : cases) {
    Select(c.Range);
    EXPECT_EQ(Bar->AddressEdit()->GetPlainText(), c.Address);
  }
  Select(u"A1");
  EXPECT_EQ(Bar->GetPlainText(), u"=1+2");
}

TEST_F(FmxFormulaBar, CommitWritesOnlyChangedTextInItsTypedKind) {
  TCell boolean;
  boolean.Value = TCellValue::FromBoolean(true);
  Sheet->SetCell(TCellAddress::Create(2, 2), boolean);
  Select(u"B2");
  int32_t edited = 0, cancelled = 0;
  Bar->OnFormulaEdited = [&](::Fmx::TObject*) { ++edited; };
  Bar->OnCancelled = [&](::Fmx::TObject*) { ++cancelled; };
  // A click in the editor (a caret move) and out again: nothing is written.
  Bar->FormulaEdit()->MouseDown(::Fmx::TMouseButton::mbLeft, ::Fmx::ssLeft, 5, 5);
  EXPECT_TRUE(Bar->EditStarted());
  // Losing the focus ends the started edit. With the text unchanged it counts as a cancel, so the
  // boolean is not parsed again and no undo step appears.
  Bar->FormulaEdit()->ResetFocus();
  EXPECT_EQ(edited, 0);
  EXPECT_EQ(cancelled, 1);
  EXPECT_FALSE(Book.UndoManager().CanUndo());
  EXPECT_EQ(Sheet->GetCell(TCellAddress::Create(2, 2)).Value, TCellValue::FromBoolean(true));
  // Typed text: a number stays a number, a formula a formula.
  Type(u"5");
  EditorKey(::Fmx::vkReturn);
  EXPECT_EQ(edited, 1);
  EXPECT_EQ(Sheet->GetCell(TCellAddress::Create(2, 2)).Value,
            TGridController::ValueFromEditText(Bar->GetPlainText(), ds1900));
  // One undo brings the boolean back, so the commit was a single step.
  Book.UndoManager().Undo();
  EXPECT_EQ(Sheet->GetCell(TCellAddress::Create(2, 2)).Value, TCellValue::FromBoolean(true));
  // Escape puts the cell's text back and writes nothing.
  Select(u"C3");
  Type(u"abc");
  EditorKey(::Fmx::vkEscape);
  // C3 is empty, so its own text is the empty string.
  EXPECT_EQ(Bar->GetPlainText(), u"");
  EXPECT_TRUE(Sheet->GetCell(TCellAddress::Create(3, 3)).IsEmpty());
  // No new Select here: after Escape the same cell can be edited again.
  Type(u"=2*3");
  EditorKey(::Fmx::vkReturn);
  EXPECT_EQ(Sheet->GetCell(TCellAddress::Create(3, 3)).Value.Kind, cvkFormula);
}

TEST_F(FmxFormulaBar, HeightFollowsTheFontAndTheTarget) {
  const float preferred = Bar->PreferredHeight();
  Bar->FitToFont();
  EXPECT_FLOAT_EQ(Bar->Height(), preferred);
  Bar->SetTargetHeight(preferred + 15);
  EXPECT_FLOAT_EQ(Bar->Height(), preferred + 15);
  Bar->SetTargetHeight(preferred + 15.3f);  // below half a unit: ignored
  EXPECT_FLOAT_EQ(Bar->TargetHeight(), preferred + 15);
  // Zero drops the target, and the height returns to the preferred one.
  Bar->SetTargetHeight(0);
  EXPECT_FLOAT_EQ(Bar->Height(), preferred);
  // A right-to-left sheet puts the address box at the right.
  Sheet->SetRightToLeft(true);
  Bar->RefreshLayout();
  EXPECT_GT(Bar->AddressFrame()->Position().X, Bar->FormulaFrame()->Position().X);
}

}  // namespace FmxFormulaBarTestFile
