#include <benchmark/benchmark.h>

#include <random>

#include "Quadrivon.Platform.TextMetrics.hpp"
#include "Quadrivon.RowColSizing.hpp"

using namespace Quadrivon;

namespace {
// 100,000 custom row heights spread over the sheet, some hidden rows and automatic heights.
TRowColSizing MakeTallSheet() {
  TRowColSizing s;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> pt(8, 60);
  for (int32_t i = 0; i < 100000; ++i) s.SetRowHeightPt(1 + i * 10, pt(rng));
  for (int32_t i = 0; i < 5000; ++i) s.SetRowHidden(3 + i * 97, true);
  for (int32_t i = 0; i < 5000; ++i) s.SetAutoRowHeightPt(5 + i * 113, 31);
  return s;
}

constexpr int32_t ScreenRows = 60;
}  // namespace

// The row tops of one screen, as the viewport asks for them while painting.
static void BM_RowTopsOfAScreen(benchmark::State& state) {
  const TRowColSizing s = MakeTallSheet();
  int32_t top = 500000;
  for (auto _ : state) {
    for (int32_t r = top; r < top + ScreenRows; ++r) benchmark::DoNotOptimize(s.GetCumulativeRowHeightBefore(r, 96));
    top = top % 900000 + 997;
  }
  state.SetItemsProcessed(state.iterations() * ScreenRows);
}
BENCHMARK(BM_RowTopsOfAScreen)->Unit(benchmark::kMicrosecond);

static void BM_FindRowAtOffset(benchmark::State& state) {
  const TRowColSizing s = MakeTallSheet();
  const int32_t end = s.GetCumulativeRowHeightBefore(MaxRows, 96);
  int32_t offset = 12345;
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.FindRowAtOffset(offset, 96));
    offset = (offset + 7777777) % end;
  }
}
BENCHMARK(BM_FindRowAtOffset)->Unit(benchmark::kMicrosecond);

// A resize followed by one query: the prefix sums of the axis are rebuilt once.
static void BM_ResizeThenRowTop(benchmark::State& state) {
  TRowColSizing s = MakeTallSheet();
  double h = 20;
  for (auto _ : state) {
    s.SetRowHeightPt(400001, h);
    h = h == 20 ? 21 : 20;
    benchmark::DoNotOptimize(s.GetCumulativeRowHeightBefore(900000, 96));
  }
}
BENCHMARK(BM_ResizeThenRowTop)->Unit(benchmark::kMicrosecond);

// Two DPIs in turn (screen and printer) are both served from the cache.
static void BM_RowTopsTwoDpis(benchmark::State& state) {
  const TRowColSizing s = MakeTallSheet();
  int32_t row = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.GetCumulativeRowHeightBefore(row, 96));
    benchmark::DoNotOptimize(s.GetCumulativeRowHeightBefore(row, 600));
    row = row % MaxRows + 9973;
  }
}
BENCHMARK(BM_RowTopsTwoDpis);

static void BM_MaxDigitWidthCached(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Platform::MaxDigitWidthPx("Calibri", 11, false, 96));
}
BENCHMARK(BM_MaxDigitWidthCached);
