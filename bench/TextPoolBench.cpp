#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;

// Short texts that mostly do not repeat (codes, time stamps), stored in row order as the CSV
// import stores them: each one probes the cell store's text pool and misses it. A probe that
// has to read the text standing in its slot pays a cache miss per cell.
static void BM_StoreMillionDistinctShortTexts(benchmark::State& state) {
  constexpr int32_t Rows = 200000, Cols = 5;
  std::vector<std::u16string> texts;
  texts.reserve(Rows);
  for (int32_t r = 0; r < Rows; ++r) {
    const std::string code = "KX-" + std::to_string((r * 7919) % 1000003) + "-" + std::to_string(r % 97);
    texts.emplace_back(code.begin(), code.end());
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto book = std::make_unique<TWorkbook>();
    TWorksheet& sheet = *book->GetSheet(0);
    state.ResumeTiming();
    for (int32_t r = 1; r <= Rows; ++r)
      for (int32_t c = 1; c <= Cols; ++c)
        sheet.SetCellText({c, r}, texts[static_cast<std::size_t>((r * Cols + c) % Rows)]);
    benchmark::DoNotOptimize(sheet.CellCount());
    state.PauseTiming();
    book.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * int64_t(Rows) * Cols);
}
BENCHMARK(BM_StoreMillionDistinctShortTexts)->Unit(benchmark::kMillisecond)->Iterations(3);
