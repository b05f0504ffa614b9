#include <benchmark/benchmark.h>

#include <random>

#include "Quadrivon.Grid.Layout.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;

namespace {

// 100,000 custom row heights, narrower columns and 10,000 merged ranges of up to 3 x 3 cells, one every five rows
// over the first 50,000 rows, so that every screen in that stretch holds a few.
void FillLargeSheet(TWorksheet& ASheet) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> points(8, 20);
  ASheet.Sizing().SetDefaultColWidth(6.5);  // 50-pixel columns: about 2,000 cells a screen
  for (int32_t i = 0; i < 100000; ++i) ASheet.Sizing().SetRowHeightPt(1 + i * 3, points(rng));
  for (int32_t i = 0; i < 10000; ++i) {
    const int32_t row = 1 + i * 5, col = 1 + (i * 7) % 40;
    ASheet.MergeRange(TCellRange::Create(col, row, col + i % 3, row + (i / 3) % 3));
  }
}

TGridViewport FullHdViewport() {
  TGridViewport v;
  v.SetClientSize(1920, 1080);
  return v;
}

// One full-HD screen (about 2,000 cells) laid out at ever new scroll positions.
void LayOutScreens(benchmark::State& AState, int32_t AFrozen) {
  TWorksheet sheet(u"Bench");
  FillLargeSheet(sheet);
  sheet.SetFrozenRows(AFrozen);
  sheet.SetFrozenCols(AFrozen);
  TGridViewport v = FullHdViewport();
  int32_t topRow = 1000;
  size_t cells = 0;
  for (auto _ : AState) {
    v.FScrollY = v.ScrollYForTopRow(topRow, &sheet);
    v.FScrollX = v.ScrollXForLeftCol(1 + topRow % 7, &sheet);
    const std::vector<TCellPaintInfo> list = TGridLayoutEngine::BuildPaintList(&sheet, v, v.GetVisibleRange(&sheet));
    cells += list.size();
    benchmark::DoNotOptimize(list.data());
    topRow = 1000 + (topRow * 7919) % 48000;
  }
  AState.counters["cells"] = benchmark::Counter(static_cast<double>(cells) / static_cast<double>(AState.iterations()));
}

}  // namespace

static void BM_LayOutFullHdScreen(benchmark::State& AState) { LayOutScreens(AState, 0); }
BENCHMARK(BM_LayOutFullHdScreen)->Unit(benchmark::kMicrosecond);

static void BM_LayOutFullHdScreenFrozen(benchmark::State& AState) { LayOutScreens(AState, 2); }
BENCHMARK(BM_LayOutFullHdScreenFrozen)->Unit(benchmark::kMicrosecond);

// Hit tests over the same sheet, as the controller asks them while the mouse moves.
static void BM_HitTestCell(benchmark::State& AState) {
  TWorksheet sheet(u"Bench");
  FillLargeSheet(sheet);
  TGridViewport v = FullHdViewport();
  v.FScrollY = v.ScrollYForTopRow(30000, &sheet);
  float x = 50, y = 30;
  for (auto _ : AState) {
    benchmark::DoNotOptimize(v.ColAtX(x, &sheet) + v.RowAtY(y, &sheet));
    x = x > 1900 ? 50 : x + 37;
    y = y > 1070 ? 30 : y + 23;
  }
}
BENCHMARK(BM_HitTestCell);

// The first-containing lookup behind every painted cell, on a list of 10,000 ranges.
static void BM_MergedCellLookup(benchmark::State& AState) {
  TWorksheet sheet(u"Bench");
  FillLargeSheet(sheet);
  const TMergedCellList& merges = sheet.Merges();
  int32_t row = 1;
  for (auto _ : AState) {
    for (int32_t col = 1; col <= 40; ++col) benchmark::DoNotOptimize(merges.FindContaining(col, row));
    row = row % 50000 + 13;
  }
  AState.SetItemsProcessed(AState.iterations() * 40);
}
BENCHMARK(BM_MergedCellLookup);
