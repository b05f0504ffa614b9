// The recalculation after the rows shown changed (a filter pick, a hide or show of rows), as the
// controls' history runs it: it computes the formulas that read the rows shown (16 SUBTOTAL cells
// over the first 100 rows here) and what reads them, so its time stays flat while the sheet's
// other formulas (one per data row, reading its row) grow from 1,000 to 64,000.

#include <benchmark/benchmark.h>

#include <string>

#include "Quadrivon.Formula.Evaluator.hpp"
#include "Quadrivon.RowColSizing.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.UndoManager.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;

namespace {

void BM_RecalculateAfterRowsShownChanged(benchmark::State& AState) {
  const int32_t rows = static_cast<int32_t>(AState.range(0));
  TWorkbook book;
  book.NewWorkbook();
  TWorksheet& sheet = *book.GetSheet(0);
  for (int32_t row = 2; row <= rows + 1; ++row) {
    sheet.SetCellValue({1, row}, TCellValue::FromNumber(row));
    TCell formula;
    formula.Value = TCellValue::FromFormula(u"=A" + std::u16string(IntToText(row)) + u"*2");
    sheet.SetCell({2, row}, formula);
  }
  for (int32_t col = 4; col < 4 + 16; ++col) {
    TCell total;
    total.Value = TCellValue::FromFormula(u"=SUBTOTAL(9,A2:A101)+" + IntToText(col));
    sheet.SetCell({col, 1}, total);
  }
  TFormulaEvaluator evaluator(&book);
  evaluator.RecalculateAll();
  TChangedCells change;
  change.RowsShown = true;
  bool hidden = false;
  for (auto _ : AState) {
    AState.PauseTiming();
    hidden = !hidden;
    sheet.Sizing().SetRowHidden(3, hidden);
    AState.ResumeTiming();
    evaluator.RecalculateChanged(change);
  }
  AState.counters["formulas"] = rows + 16;
}

}  // namespace

BENCHMARK(BM_RecalculateAfterRowsShownChanged)->Arg(1000)->Arg(8000)->Arg(64000)->Unit(benchmark::kMicrosecond);
