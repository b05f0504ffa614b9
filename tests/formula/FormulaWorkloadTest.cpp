#include <gtest/gtest.h>

#include "../../bench/FormulaWorkload.hpp"
#include "QdvTest.hpp"
#include "Quadrivon.Formula.Evaluator.hpp"

using namespace Quadrivon;

// The shared formula workload at 300 rows: every column's checksum equals expected.json, after
// the full recalculation and again after an input changed and changed back incrementally.
TEST(FormulaWorkload, ResultsEqualExpectedChecksums) {
  const std::string dir = QdvWorkload::GenerateFormulaWorkload(QdvTest::WorkloadGenerator(), 300);
  ASSERT_FALSE(dir.empty()) << "the workload could not be generated with " << QdvTest::WorkloadGenerator();
  TWorkbook book;
  TFormulaEvaluator eval(&book);
  TWorksheet* sheet = QdvWorkload::LoadFormulaWorkload(dir, book);
  ASSERT_NE(sheet, nullptr);
  const int32_t index = book.IndexOfSheet(sheet);
  eval.RecalculateAll();
  EXPECT_EQ(QdvWorkload::CheckFormulaWorkload(dir, *sheet), "");
  const TCell original = sheet->GetCellAt(2, 150);
  TCell changed = original;
  changed.Value = TCellValue::FromNumber(original.Value.Number + 1000);
  sheet->SetCell(TCellAddress::Create(2, 150), changed);
  eval.NotifyCellChanged(index, 2, 150);
  EXPECT_NE(QdvWorkload::CheckFormulaWorkload(dir, *sheet), "");
  sheet->SetCell(TCellAddress::Create(2, 150), original);
  eval.NotifyCellChanged(index, 2, 150);
  EXPECT_EQ(QdvWorkload::CheckFormulaWorkload(dir, *sheet), "");
}
