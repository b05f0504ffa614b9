/*
 * Times tokenizing, reference adjustment and shared-formula offsetting over one list of 100,000
 * generated formulas. The list is built on first use and handed out by const reference, so the
 * benchmarks read the same texts, and each fetches it before its timed loop to keep the building
 * out of the figures. Each reports formulas as items processed, which makes the rates comparable.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Quadrivon.Formula.Tokenizer.hpp"
#include "Quadrivon.Structure.hpp"

using namespace Quadrivon;

namespace {

// 100,000 formulas of the kinds a workbook holds, one per row: relative and absolute
// references, ranges, other sheets, whole columns, strings, names and structured references.
const std::vector<std::u16string>& WorkbookFormulas() {
  static const std::vector<std::u16string> formulas = [] {
    std::vector<std::u16string> v;
    v.reserve(100000);
    for (int32_t i = 0; i < 100000; ++i) {
      // i starts at 0 but rows at 1: i = 5 gives r = 6 and r2 = 16, and case 0 makes
      // =SUM(A6:A16)*B6+Sheet2!C6.
      const std::u16string r = IntToText(i + 1), r2 = IntToText(i + 11);
      switch (i % 5) {
        case 0: v.push_back(u"=SUM(A" + r + u":A" + r2 + u")*B" + r + u"+Sheet2!C" + r); break;
        case 1: v.push_back(u"=IF(A" + r + u">0, \"yes\", \"no\")&TEXT($D$1, \"0.00\")"); break;
        case 2: v.push_back(u"=VLOOKUP(A" + r + u", Data!$A$1:$D$500, 2, FALSE)"); break;
        case 3: v.push_back(u"=SUM(A:A)/COUNT(1:1)+Rate*1.2E3"); break;
        default: v.push_back(u"=Table1[[#This Row],[Qty]]*E" + r + u"-'My Sheet'!F" + r2); break;
      }
    }
    return v;
  }();
  return formulas;
}

void BM_TokenizeWorkbook(benchmark::State& state) {
  const auto& formulas = WorkbookFormulas();
  TFormulaTokenizer tokenizer;
  for (auto _ : state) {
    std::size_t tokens = 0;
    for (const auto& f : formulas) {
      tokenizer.SetFormula(f);
      // The ftEnd token stops the loop and is not counted. One tokenizer serves the whole list, so
      // SetFormula has to come before the first NextToken of each formula.
      for (TFormulaToken t = tokenizer.NextToken(); t.Kind != ftEnd; t = tokenizer.NextToken()) ++tokens;
    }
    benchmark::DoNotOptimize(tokens);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(formulas.size()));
}
BENCHMARK(BM_TokenizeWorkbook)->Unit(benchmark::kMillisecond);

// One row inserted near the top: nearly every formula has a reference to rewrite.
void BM_AdjustFormulaRowInsert(benchmark::State& state) {
  const auto& formulas = WorkbookFormulas();
  for (auto _ : state) {
    std::size_t changed = 0;
    for (const auto& f : formulas) {
      // Starts false for each formula so that no flag carries over; adding the bool below counts 1
      // per changed formula.
      bool c = false;
      std::u16string result = AdjustFormula(f, u"Sheet1", true, saRows, 2, 1, c);
      benchmark::DoNotOptimize(result);
      changed += c;
    }
    benchmark::DoNotOptimize(changed);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(formulas.size()));
}
BENCHMARK(BM_AdjustFormulaRowInsert)->Unit(benchmark::kMillisecond);

void BM_OffsetSharedFormulaFillDown(benchmark::State& state) {
  const auto& formulas = WorkbookFormulas();
  for (auto _ : state) {
    for (const auto& f : formulas) benchmark::DoNotOptimize(OffsetSharedFormula(f, 0, 1));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(formulas.size()));
}
BENCHMARK(BM_OffsetSharedFormulaFillDown)->Unit(benchmark::kMillisecond);

}  // namespace
