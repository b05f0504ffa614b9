/*
 * Times single calls on the basic value types: cell addresses to and from A1 text, copying a text
 * value, and formatting a number.
 */
#include <benchmark/benchmark.h>

#include "Quadrivon.Types.hpp"

using namespace Quadrivon;

static void BM_AddressToA1(benchmark::State& state) {
  int32_t row = 1;
  for (auto _ : state) {
    // Column 703 is AAA, the first with three letters.
    benchmark::DoNotOptimize(TCellAddress::Create(703, row).ToA1());
    // Wraps from MaxRows back to 1, so the row stays in 1..MaxRows however many iterations run.
    row = row % MaxRows + 1;
  }
}
BENCHMARK(BM_AddressToA1);

static void BM_AddressFromA1(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(TCellAddress::FromA1(u"$AAB$104857"));
}
BENCHMARK(BM_AddressFromA1);

static void BM_CellValueCopy(benchmark::State& state) {
  TCellValue v = TCellValue::FromText(u"a text long enough to need the heap");
  for (auto _ : state) {
    TCellValue copy = v;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CellValueCopy);

static void BM_GeneralNumberText(benchmark::State& state) {
  double x = 0.1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(GeneralNumberText(x));
    x += 1.37;
  }
}
BENCHMARK(BM_GeneralNumberText);
