// Painting whole charts with many points onto the recording canvas.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "Quadrivon.Grid.ChartPaint.hpp"
#include "Quadrivon.Grid.RecordingCanvas.hpp"

using namespace Quadrivon;

namespace {

// Builds a one-series chart with ACount points; the data depends only on the index, so every run
// paints the same chart.
std::unique_ptr<TSheetDrawing> ChartOfPoints(TSheetChartType AType, int32_t ACount) {
  TSheetChartSeries series;
  series.Title = u"Measurements";
  for (int32_t i = 0; i < ACount; ++i) {
    // Values stay between 32 and 168: the sine gives 100 ± 60 and the remainder term adds -8 to 8.
    // One wave takes about 6,283 points.
    series.Values.push_back(100 + 60 * std::sin(i * 0.001) + (i % 17) - 8);
    // Labels repeat after 26 points: i = 0 and i = 26 both give "PA".
    series.Categories.push_back(u"P" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)));
  }
  auto drawing = std::make_unique<TSheetDrawing>();
  drawing->Kind = sdkChart;
  drawing->ChartType = AType;
  drawing->Title = u"Many points";
  drawing->SetSeries({series});
  return drawing;
}

void PaintManyPoints(benchmark::State& AState, TSheetChartType AType) {
  const auto points = static_cast<int32_t>(AState.range(0));
  const std::unique_ptr<TSheetDrawing> drawing = ChartOfPoints(AType, points);
  TQuadrivonUiTheme theme;
  TRecordingGridCanvas canvas;
  for (auto _ : AState) {
    canvas.Clear();
    // The context is built inside the loop, so its cost counts as part of each paint.
    const TChartPaintContext ctx(drawing.get(), 96, theme, TFormatSettings());
    PaintChart(ctx, &canvas, drawing.get(), TGridRect::Create(0, 0, 960, 540));
    benchmark::DoNotOptimize(canvas.Lines().size());
  }
  // Counting points rather than charts makes the reported rate points per second, comparable
  // between the two chart sizes.
  AState.SetItemsProcessed(AState.iterations() * points);
}

}  // namespace

static void BM_PaintColumnChart(benchmark::State& AState) { PaintManyPoints(AState, sctColumn); }
BENCHMARK(BM_PaintColumnChart)->Arg(10000)->Unit(benchmark::kMillisecond);

static void BM_PaintLineChart(benchmark::State& AState) { PaintManyPoints(AState, sctLine); }
BENCHMARK(BM_PaintLineChart)->Arg(100000)->Unit(benchmark::kMillisecond);
