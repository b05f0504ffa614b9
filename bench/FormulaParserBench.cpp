/*
 * Measures the formula parser alone, from text to syntax tree, with no workbook or evaluation.
 * Three inputs are covered: short everyday formulas, one long chain of terms and extremely deep
 * nesting. Each pass parses afresh and hands the node count to DoNotOptimize, so the work cannot
 * be dropped.
 */
#include <benchmark/benchmark.h>

#include "Quadrivon.Formula.Parser.hpp"

using namespace Quadrivon;

namespace {

constexpr std::u16string_view TypicalFormulas[] = {
    u"=SUM(A1:B10)*2",
    u"=IF(A1>B1,\"x\",\"y\")",
    u"=VLOOKUP(A1,$A$1:$C$10000,2,FALSE)",
};

// Items are formulas: the rate reported is formulas parsed per second.
void BM_ParseTypicalFormulas(benchmark::State& state) {
  for (auto _ : state)
    for (std::u16string_view formula : TypicalFormulas) {
      TAstTree tree = TFormulaParser::Parse(formula);
      benchmark::DoNotOptimize(tree.NodeCount());
    }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(std::size(TypicalFormulas)));
}

void BM_ParseLongFormula(benchmark::State& state) {
  std::u16string formula = u"=SUM(A1:B10)";
  for (int i = 0; i < 200; ++i) formula += u"+IF(A1>B1,\"x\",VLOOKUP(A1,$A$1:$C$10000,2,FALSE))";
  for (auto _ : state) {
    TAstTree tree = TFormulaParser::Parse(formula);
    benchmark::DoNotOptimize(tree.NodeCount());
  }
  // Counts UTF-16 storage, two bytes per character, so the rate is not in characters.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(formula.size() * sizeof(char16_t)));
}

// The depth guard stops a hostile formula after a bounded amount of work.
void BM_ParseDeepParentheses(benchmark::State& state) {
  // Built once, outside the timing: 200,002 characters with 100,000 nested levels.
  const std::u16string formula = u"=" + std::u16string(100000, u'(') + u"1" + std::u16string(100000, u')');
  for (auto _ : state) {
    TAstTree tree = TFormulaParser::Parse(formula);
    benchmark::DoNotOptimize(tree.NodeCount());
  }
}

}  // namespace

BENCHMARK(BM_ParseTypicalFormulas);
BENCHMARK(BM_ParseLongFormula)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseDeepParentheses)->Unit(benchmark::kMicrosecond);
