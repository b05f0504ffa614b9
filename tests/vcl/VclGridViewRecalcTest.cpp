// The grid view under a host that recalculates after each commit, as the spreadsheet control
// does: the results of a recalculation reach the view as one change, repaint once and never
// refit a row, so the rows keep the default height and a saved copy holds no heights of their own.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "GridViewFixture.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.IO.Native.hpp"
#include "Quadrivon.IO.Ods.Reader.hpp"
#include "Quadrivon.IO.Ods.Writer.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.IO.Xlsx.Writer.hpp"

namespace VclGridViewRecalcTestFile {

using namespace Quadrivon;
namespace P = Quadrivon::Platform;

namespace {

class GridViewRecalc : public QdvTest::GridViewFixture {
 protected:
  // Formulas in B:C of ARows rows that all read A1, and a host that recalculates after a commit
  // (only what depends on the cell) and after anything else (everything), counting the
  // invalidations the recalculation alone makes. A "#" in a formula stands for its row.
  static std::u16string ForRow(std::u16string_view AFormula, int32_t ARow) {
    std::u16string out;
    for (char16_t ch : AFormula)
      if (ch == u'#')
        for (char c : std::to_string(ARow)) out += static_cast<char16_t>(c);
      else out += ch;
    return out;
  }
  void Fill(int32_t ARows, const char16_t* AFormulaB, const char16_t* AFormulaC) {
    Sheet->SetCellValue(TCellAddress::Create(1, 1), TCellValue::FromNumber(1));
    for (int32_t row = 1; row <= ARows; ++row) {
      Sheet->SetCellValue(TCellAddress::Create(2, row), TCellValue::FromFormula(ForRow(AFormulaB, row)));
      Sheet->SetCellValue(TCellAddress::Create(3, row), TCellValue::FromFormula(ForRow(AFormulaC, row)));
    }
    Rows = ARows;
    Eval = std::make_unique<TFormulaEvaluator>(Book.get());
    Eval->RecalculateAll();
    View->OnEditCommit = [this](::Vcl::TComponent*) { Committed = true; };
    View->OnCellChanged = [this](::Vcl::TComponent*) {
      View->ClearInvalidated();
      if (std::exchange(Committed, false)) {
        const TCellAddress a = View->LastChangeAddress();
        Eval->NotifyCellChanged(0, a.Col, a.Row);
      } else {
        Eval->RecalculateAll();
      }
      RecalcInvalidations = View->InvalidationCount();
      ++Recalculations;
    };
    Repaint();
  }
  void Commit(int32_t ACol, int32_t ARow, std::u16string_view AText) {
    Click(ACol, ARow);
    Window()->TypeText(AText);
    Window()->KeyDown(::Vcl::VK_RETURN);
    Window()->Update();
  }
  // Every row of the sheet at the default height, none with a height of its own.
  void ExpectDefaultHeights(const TWorksheet& ASheet) {
    for (int32_t row = 1; row <= Rows + 1; ++row) {
      EXPECT_DOUBLE_EQ(ASheet.Sizing().GetRowHeightPt(row), ASheet.Sizing().DefaultRowHeight()) << row;
      EXPECT_FALSE(ASheet.Sizing().HasCustomRowHeight(row)) << row;
    }
  }

  std::unique_ptr<TFormulaEvaluator> Eval;
  int32_t Rows = 0;
  bool Committed = false;
  int32_t RecalcInvalidations = -1;
  int32_t Recalculations = 0;
};

TEST_F(GridViewRecalc, ACommitRepaintsTheResultsOnceAndRefitsNoRow) {
  Fill(400, u"=$A$1*ROW()", u"=\"Row \"&B#");
  Commit(1, 1, u"5");
  ASSERT_EQ(Recalculations, 1);
  EXPECT_EQ(RecalcInvalidations, 1);  // 800 results, one change
  EXPECT_EQ(CellText(2, 7), u"35");
  EXPECT_EQ(CellText(3, 400), u"Row 2000");
  ExpectDefaultHeights(*Sheet);
  EXPECT_TRUE(Sheet->Sizing().RowHeights().empty());
  // The commit's own change is what the view recorded, not the last result written.
  EXPECT_EQ(View->LastChangeAddress(), TCellAddress::Create(1, 1));
  // The repaint shows the new results.
  EXPECT_FALSE(Window()->NeedsPaint());

  // A saved copy in each format holds no row heights of their own: read back, every row is at
  // the default.
  const struct {
    const char* Name;
    std::function<void(TWorkbook&, std::ostream&)> Save;
    std::function<void(TWorkbook&, std::istream&)> Load;
  } formats[] = {
      {"xlsx", [](TWorkbook& B, std::ostream& S) { TXlsxWriter::SaveToStream(B, S); },
       [](TWorkbook& B, std::istream& S) { TXlsxReader::LoadFromStream(B, S); }},
      {"ods", [](TWorkbook& B, std::ostream& S) { TOdsWriter::SaveToStream(B, S); },
       [](TWorkbook& B, std::istream& S) { TOdsReader::LoadFromStream(B, S); }},
      {"native", [](TWorkbook& B, std::ostream& S) { TQdvIO::SaveToStream(B, S); },
       [](TWorkbook& B, std::istream& S) { TQdvIO::LoadFromStream(B, S); }},
  };
  for (const auto& format : formats) {
    SCOPED_TRACE(format.Name);
    std::stringstream file;
    format.Save(*Book, file);
    TWorkbook copy;
    format.Load(copy, file);
    ASSERT_GE(copy.SheetCount(), 1);
    ExpectDefaultHeights(*copy.GetSheet(0));
  }
}

// Within BeginUpdate the results paint nothing until EndUpdate repaints the grid once.
TEST_F(GridViewRecalc, ResultsInsideAnUpdateBlockWaitForItsEnd) {
  Fill(50, u"=$A$1+ROW()", u"=B#*2");
  View->BeginUpdate();
  Sheet->SetCellValue(TCellAddress::Create(1, 1), TCellValue::FromNumber(9));
  View->ClearInvalidated();
  Eval->NotifyCellChanged(0, 1, 1);
  EXPECT_EQ(View->InvalidationCount(), 0);
  View->EndUpdate();
  EXPECT_EQ(View->InvalidationCount(), 1);
  EXPECT_EQ(CellText(3, 50), u"118");
}

// Results on a sheet other than the one shown repaint nothing.
TEST_F(GridViewRecalc, ResultsOnAnotherSheetPaintNothing) {
  Fill(20, u"=$A$1+ROW()", u"=B#*2");
  TWorksheet* other = Book->AddSheet(u"Other");
  other->SetCellValue(TCellAddress::Create(1, 1), TCellValue::FromFormula(u"=Sheet1!A1*3"));
  View->BindSheetChangeHandlers();
  Eval->RecalculateAll();
  View->ClearInvalidated();
  Book->SetActiveSheetIndex(0);
  other->SetCachedResult(TCellAddress::Create(1, 1), TCellValue::FromNumber(1));
  EXPECT_EQ(View->InvalidationCount(), 0);
}

// Bad input: every row holds a formula whose result changes on each recalculation. Edits
// recalculate everything, each once, and still refit no row.
TEST_F(GridViewRecalc, VolatileFormulasOnEveryRowNeitherRepaintPerResultNorGrowRows) {
  Fill(3000, u"=RAND()", u"=TEXT(B#*1000000,\"0\")&\" \"&REPT(\"x\",B#*3)");
  for (int32_t row = 2; row <= 4; ++row) Sheet->SetCellValue(TCellAddress::Create(5, row), TCellValue::FromNumber(row));
  const std::u16string before = CellText(2, 3);
  for (int32_t i = 0; i < 3; ++i) {
    Click(5, 2 + i);
    Window()->KeyDown(::Vcl::VK_DELETE);  // not an edit in place: the host recalculates everything
    Window()->Update();
    EXPECT_EQ(RecalcInvalidations, 1) << i;
  }
  EXPECT_EQ(Recalculations, 3);
  EXPECT_NE(CellText(2, 3), before);
  ExpectDefaultHeights(*Sheet);
}

}  // namespace

}  // namespace VclGridViewRecalcTestFile
