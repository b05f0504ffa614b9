// One full 1920 x 1080 screen of a dense sheet painted by the sheet renderer: formatted numbers,
// borders, fills, a few rich-text and wrapped cells. On the recording canvas (the renderer's own
// cost) and on the Cairo canvas (with rasterising and text), on a sheet of 100 rows and one of
// 1,000,000 rows, and scrolled by one row per paint.

#include <benchmark/benchmark.h>

#include "Quadrivon.Grid.CairoCanvas.hpp"
#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.Grid.RecordingCanvas.hpp"
#include "Quadrivon.Grid.SheetRenderer.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;

namespace {

constexpr int32_t ScreenWidth = 1920;
constexpr int32_t ScreenHeight = 1080;
constexpr int32_t DenseCols = 40;

void FillDense(TWorksheet& ASheet, int32_t ARows) {
  TCellFormat money;
  money.NumberFormat = u"#,##0.00;[Red]-#,##0.00";
  money.Border.Bottom = {blsThin, TColorRef::FromARGB(0xFF808080u)};
  TCellFormat filled = money;
  filled.Fill = TCellFillInfo::Solid(TColorRef::FromARGB(0xFFDDEBF7u));
  TCellFormat wrapped;
  wrapped.Alignment.WrapText = true;
  // Only the first screen's worth of rows holds data; the rest of a tall sheet is its size.
  const int32_t dataRows = std::min(ARows, 120);
  for (int32_t r = 1; r <= dataRows; ++r)
    for (int32_t c = 1; c <= DenseCols; ++c) {
      TCell cell;
      cell.HasFormatOverride = true;
      if (c % 13 == 0) {
        cell.Value = TCellValue::FromText(u"A wrapped note across lines");
        cell.FormatOverride = wrapped;
      } else if (c % 17 == 0) {
        cell.Value = TCellValue::FromText(u"rich");
        cell.FormatOverride = money;
        TCellFontInfo bold;
        bold.Bold = true;
        cell.RichText = {{u"Bold ", bold}, {u"plain", TCellFontInfo{}}};
      } else {
        cell.Value = TCellValue::FromNumber((r * 37 + c * 11) % 2000 - 300.25);
        cell.FormatOverride = (r + c) % 5 == 0 ? filled : money;
      }
      ASheet.SetCell(TCellAddress::Create(c, r), cell);
    }
  if (ARows > dataRows) ASheet.SetCellValue(TCellAddress::Create(1, ARows), TCellValue::FromNumber(1));
}

template <class TCanvasFactory>
void PaintScreens(benchmark::State& AState, int32_t ARows, bool AScroll, TCanvasFactory&& AMake) {
  TWorkbook book;
  FillDense(*book.GetSheet(0), ARows);
  TGridController controller(&book);
  controller.SetClientSize(ScreenWidth, ScreenHeight);
  controller.SyncToActiveSheet();
  auto canvas = AMake();
  int32_t top = 1;
  for (auto _ : AState) {
    if (AScroll) {
      top = top % 50 + 1;
      controller.Viewport().FScrollY = controller.Viewport().ScrollYForTopRow(top, book.GetSheet(0));
    }
    TGridRenderer::RenderSheet(&controller, canvas.get(), TGridRect::Create(0, 0, ScreenWidth, ScreenHeight));
    if constexpr (requires { canvas->Clear(); }) canvas->Clear();
  }
}

auto Recording() { return std::make_unique<TRecordingGridCanvas>(); }
auto Cairo() { return std::make_unique<TCairoGridCanvas>(ScreenWidth, ScreenHeight); }

void BM_SheetRenderRecording(benchmark::State& AState) {
  PaintScreens(AState, static_cast<int32_t>(AState.range(0)), AState.range(1) != 0, Recording);
}
void BM_SheetRenderCairo(benchmark::State& AState) {
  PaintScreens(AState, static_cast<int32_t>(AState.range(0)), AState.range(1) != 0, Cairo);
}

BENCHMARK(BM_SheetRenderRecording)
    ->Args({100, 0})
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SheetRenderCairo)->Args({100, 0})->Args({1000000, 0})->Args({1000000, 1})->Unit(benchmark::kMillisecond);

}  // namespace
