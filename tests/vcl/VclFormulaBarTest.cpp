// The formula bar beside a grid view on the headless backend: the name box, editing and commit
// as one undo step, Escape, and the grid's editing rules applied to the bar.

#include <gtest/gtest.h>

#include <memory>

#include "Quadrivon.FormulaBar.hpp"
#include "Quadrivon.GridView.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;
using Quadrivon::Vcl::TQuadrivonFormulaBar;
using Quadrivon::Vcl::TQuadrivonGridView;
namespace P = Quadrivon::Platform;

namespace {

class VclFormulaBar : public ::testing::Test {
 protected:
  void SetUp() override {
    Backend = std::make_shared<P::THeadlessUiBackend>();
    P::SetUiBackend(Backend);
    Book = std::make_unique<TWorkbook>();
    Sheet = Book->SheetCount() > 0 ? Book->GetSheet(0) : Book->AddSheet(u"Sheet1");
    Other = Book->AddSheet(u"Other");
    Form = std::make_unique<::Vcl::TForm>(nullptr);
    Form->SetFormBounds(0, 0, 500, 400);
    Bar = new TQuadrivonFormulaBar(Form.get());
    Bar->SetParent(Form.get());
    Bar->SetBounds(0, 0, 500, 28);
    View = new TQuadrivonGridView(Form.get());
    View->SetParent(Form.get());
    View->SetBounds(0, 30, 500, 370);
    View->SetWorkbook(Book.get());
    Bar->SetGridView(View);
    Bar->Link(Book.get(), View->Controller());
    View->OnSelectionChanged = [this](::Vcl::TComponent*) { Bar->UpdateFromSelection(); };
    Form->Show();
    Backend->ProcessAll();
  }
  void TearDown() override {
    Form.reset();
    Book.reset();
    P::SetUiBackend(nullptr);
  }
  P::THeadlessUiWindow* Window() { return static_cast<P::THeadlessUiWindow*>(Form->Window()); }
  void Select(const TCellRange& R) {
    View->Controller()->Selection().SetActiveRange(R, R.StartCol, R.StartRow);
    Bar->UpdateFromSelection();
  }
  void TypeInBar(std::u16string_view AText) {
    Bar->FormulaEdit()->SetFocus();
    Bar->FormulaEdit()->SetSelection(0, static_cast<int32_t>(Bar->GetPlainText().size()));
    if (AText.empty()) Window()->KeyDown(::Vcl::VK_DELETE);
    else Window()->TypeText(AText);
  }

  std::shared_ptr<P::THeadlessUiBackend> Backend;
  std::unique_ptr<TWorkbook> Book;
  TWorksheet* Sheet = nullptr;
  TWorksheet* Other = nullptr;
  std::unique_ptr<::Vcl::TForm> Form;
  TQuadrivonFormulaBar* Bar = nullptr;
  TQuadrivonGridView* View = nullptr;
};

}  // namespace

TEST_F(VclFormulaBar, NameBoxShowsDefinedNamesOfTheActiveSheetButNeverPrintAreas) {
  Book->SetNamedFormula(u"Prices", u"=Sheet1!$B$2:$B$5");
  Book->SetNamedFormula(u"Elsewhere", u"=Other!$D$1:$D$2");
  Book->SetNamedFormula(u"Print_Area", u"=Sheet1!$D$1:$D$2");
  struct {
    TCellRange Range;
    const char16_t* Shown;
  } cases[] = {
      {TCellRange::Create(2, 2, 2, 5), u"PRICES"},  // names are kept in upper case
      {TCellRange::Create(4, 1, 4, 2), u"D1:D2"},   // print area, and a name of another sheet
      {TCellRange::Create(3, 3, 3, 3), u"C3"},
  };
  for (const auto& c : cases) {
    Select(c.Range);
    EXPECT_EQ(Bar->AddressText(), c.Shown);
  }
}

TEST_F(VclFormulaBar, EnterCommitsOneUndoStepAndEscapeRestores) {
  Sheet->SetCellValue(TCellAddress::Create(1, 1), TCellValue::FromNumber(5));
  Select(TCellRange::Create(1, 1, 1, 1));
  EXPECT_EQ(Bar->GetPlainText(), u"5");
  int edited = 0;
  Bar->OnFormulaEdited = [&](::Vcl::TComponent*) { ++edited; };
  TypeInBar(u"=2*3");
  Window()->KeyDown(::Vcl::VK_RETURN);
  EXPECT_EQ(edited, 1);
  EXPECT_EQ(std::u16string(Sheet->GetCellAt(1, 1).Value.Formula), u"=2*3");
  Book->UndoManager().Undo();
  EXPECT_EQ(Sheet->GetCellAt(1, 1).Value.Number, 5.0);

  Bar->UpdateFromSelection();
  TypeInBar(u"99");
  Window()->KeyDown(::Vcl::VK_ESCAPE);
  EXPECT_EQ(Bar->GetPlainText(), u"5");
  EXPECT_FALSE(Bar->EditStarted());
  EXPECT_EQ(Sheet->GetCellAt(1, 1).Value.Number, 5.0);
}

TEST_F(VclFormulaBar, ClearingTheEditorStoresAnEmptyCell) {
  Sheet->SetCellValue(TCellAddress::Create(1, 1), TCellValue::FromText(u"abc"));
  Select(TCellRange::Create(1, 1, 1, 1));
  TypeInBar(u"");
  Window()->KeyDown(::Vcl::VK_RETURN);
  EXPECT_EQ(Sheet->GetCellAt(1, 1).Value.Kind, cvkEmpty);
}

TEST_F(VclFormulaBar, TheBarFollowsTheGridsRules) {
  // A locked cell of a protected sheet: the editor is read only and nothing is stored.
  Sheet->SetProtected(true);
  Select(TCellRange::Create(1, 1, 1, 1));
  TypeInBar(u"1");
  Window()->KeyDown(::Vcl::VK_RETURN);
  EXPECT_TRUE(Bar->FormulaEdit()->ReadOnly);
  EXPECT_EQ(Sheet->GetCellAt(1, 1).Value.Kind, cvkEmpty);
  Sheet->SetProtected(false);

  // Validation refuses as in the cell editor, with the same box.
  TDataValidationRule rule;
  rule.Ranges.push_back(TCellRange::Create(1, 1, 1, 1));
  rule.ValidationType = dvtList;
  rule.Formula1 = u"\"A,B\"";
  Sheet->Validations().AddRule(rule);
  Select(TCellRange::Create(1, 1, 1, 1));
  TypeInBar(u"C");
  Window()->KeyDown(::Vcl::VK_RETURN);
  EXPECT_EQ(Backend->DialogTexts().size(), 1u);
  EXPECT_EQ(Sheet->GetCellAt(1, 1).Value.Kind, cvkEmpty);
  EXPECT_TRUE(Bar->EditStarted());
  Window()->KeyDown(::Vcl::VK_BACK);
  Window()->TypeText(u"B");
  Window()->KeyDown(::Vcl::VK_RETURN);
  EXPECT_EQ(Sheet->GetCellAt(1, 1).Value.Text, u"B");
}

TEST_F(VclFormulaBar, RichCellsShowTheirRunsInTheBarFontAndTheNameBoxIsPainted) {
  TCell cell;
  cell.Value = TCellValue::FromText(u"Hi there");
  TCellFontInfo big;
  big.Size = 40;
  big.Bold = true;
  cell.RichText = {{u"Hi", big}, {u" there", TCellFontInfo{}}};
  Sheet->SetCell(TCellAddress::Create(1, 1), cell);
  Select(TCellRange::Create(1, 1, 1, 1));
  EXPECT_EQ(Bar->GetPlainText(), u"Hi there");
  EXPECT_TRUE(Bar->FormulaEdit()->HasRichFormatting());
  EXPECT_LE(Bar->FormulaEdit()->SelectionGlyphHeight(), 20);  // one font height, not 40 points
  Form->Invalidate();
  Window()->Update();
  int64_t ink = 0;
  const ::Vcl::TRect box = Bar->AddressEdit()->BoundsRect();
  for (int32_t y = box.Top; y < box.Bottom; ++y)
    for (int32_t x = box.Left; x < box.Right; ++x) ink += Window()->PixelColor(x, y) < 0x808080;
  EXPECT_GT(ink, 5) << "the name box shows A1";
}

TEST_F(VclFormulaBar, ApplyEditFontStartsAnEditAndFormatsTheWholeText) {
  Sheet->SetCellValue(TCellAddress::Create(2, 2), TCellValue::FromText(u"abc"));
  Select(TCellRange::Create(2, 2, 2, 2));
  TCellFontInfo italic;
  italic.Italic = true;
  Bar->ApplyEditFont(italic);
  EXPECT_TRUE(Bar->EditStarted());
  ASSERT_EQ(Bar->FormulaEdit()->GetRuns().size(), 1u);
  EXPECT_TRUE(Bar->FormulaEdit()->GetRuns()[0].Font.Italic);
  EXPECT_EQ(Bar->FormulaEdit()->SelLength(), 0);
}
