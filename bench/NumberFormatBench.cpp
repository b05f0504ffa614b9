#include <benchmark/benchmark.h>

#include <string>

#include "Quadrivon.NumberFormat.hpp"

using namespace Quadrivon;

namespace {

// Formats a stream of varied values with one code; the code is compiled once and then found
// in the per-thread cache on every call.
void FormatStream(benchmark::State& AState, std::u16string_view ACode, double AStart, double AStep, double AWrap) {
  double value = AStart;
  for (auto _ : AState) {
    benchmark::DoNotOptimize(FormatNumber(value, ACode));
    value += AStep;
    if (value > AWrap) value = AStart;
  }
  AState.SetItemsProcessed(AState.iterations());
}

}  // namespace

static void BM_FormatNumberGrouped(benchmark::State& state) { FormatStream(state, u"#,##0.00", 0.37, 12.3457, 1e6); }
BENCHMARK(BM_FormatNumberGrouped)->Iterations(10000000);

static void BM_FormatNumberDateTime(benchmark::State& state) {
  FormatStream(state, u"m/d/yyyy h:mm", 36526.123, 0.0137, 47000);
}
BENCHMARK(BM_FormatNumberDateTime)->Iterations(10000000);

static void BM_FormatNumberFraction(benchmark::State& state) { FormatStream(state, u"# ?\?/??", 0.37, 1.2345678, 1e5); }
BENCHMARK(BM_FormatNumberFraction);

static void BM_FormatNumberGeneral(benchmark::State& state) { FormatStream(state, u"General", 0.37, 12.3457, 1e6); }
BENCHMARK(BM_FormatNumberGeneral);

// Malformed codes of growing length, each compiled afresh (a counter ends each code, so that
// none is found in the cache): the time grows with the length, not with its square.
static void BM_FormatNumberMalformedCode(benchmark::State& state) {
  const std::u16string runs[] = {std::u16string(static_cast<std::size_t>(state.range(0)), u'['),
                                 u"m" + std::u16string(static_cast<std::size_t>(state.range(0)), u':') + u"s"};
  int64_t counter = 0;
  for (auto _ : state) {
    for (const std::u16string& run : runs) {
      std::u16string code = run;
      for (int64_t n = ++counter; n > 0; n /= 10) code.push_back(static_cast<char16_t>(u'0' + n % 10));
      benchmark::DoNotOptimize(FormatNumber(1234.5, code));
    }
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FormatNumberMalformedCode)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Complexity(benchmark::oN);
