// The VCL surface's hot paths: a full-HD frame of text cells with borders and grid lines through
// TVclGridCanvas (beside the same script on the Cairo PNG canvas), text measurement, shaping, and
// copy and paste of large blocks through the clipboard service.

#include <benchmark/benchmark.h>

#include <string>

#include "Quadrivon.Clipboard.hpp"
#include "Quadrivon.Grid.CairoCanvas.hpp"
#include "Quadrivon.Platform.Clipboard.hpp"
#include "Quadrivon.RichText.Shaper.Uniscribe.hpp"
#include "Quadrivon.VclCanvas.hpp"

using namespace Quadrivon;

namespace {

// About 1,500 cells of text on a 1920 × 1080 frame (at 96 DPI; twice the pixels at 192).
void PaintFrame(IGridCanvas* ACanvas, int32_t AScale) {
  const float w = 64.0f * AScale, h = 20.0f * AScale;
  ACanvas->FillRect(0, 0, 1920.0f * AScale, 1080.0f * AScale, 0xFFFFFF);
  for (int32_t row = 0; row < 50; ++row) {
    for (int32_t col = 0; col < 30; ++col) {
      const float x = col * w, y = row * h;
      ACanvas->DrawText(u"Cell " + std::u16string(1, u'A' + col % 26) + std::u16string(1, u'0' + row % 10), x + 2, y,
                        x + w - 2, y + h, 0, u"Calibri", 11, col % 5 == 0, false, col % 3, 1, false, 0, false, 255);
      if ((row + col) % 7 == 0) ACanvas->DrawRect(x, y, x + w, y + h, 0x404040, 1);
    }
    ACanvas->DrawLine(0, row * h, 1920.0f * AScale, row * h, 0xD4D4D4, 1);
  }
  for (int32_t col = 0; col <= 30; ++col) ACanvas->DrawLine(col * w, 0, col * w, 1080.0f * AScale, 0xD4D4D4, 1);
}

void BM_VclCanvasFrame(benchmark::State& AState) {
  const auto scale = static_cast<int32_t>(AState.range(0));
  ::Vcl::TBitmap bitmap(1920 * scale, 1080 * scale);
  for (auto _ : AState) {
    Quadrivon::Vcl::TVclGridCanvas canvas(&bitmap.Canvas(), 96 * scale, true, 0, 0);
    PaintFrame(&canvas, scale);
  }
}
BENCHMARK(BM_VclCanvasFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_CairoCanvasFrame(benchmark::State& AState) {
  const auto scale = static_cast<int32_t>(AState.range(0));
  TCairoGridCanvas canvas(1920 * scale, 1080 * scale, 96 * scale);
  for (auto _ : AState) PaintFrame(&canvas, scale);
}
BENCHMARK(BM_CairoCanvasFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_VclTextWidth100k(benchmark::State& AState) {
  ::Vcl::TBitmap bitmap(10, 10);
  Quadrivon::Vcl::TVclGridCanvas canvas(&bitmap.Canvas(), 96, true, 0, 0);
  const std::u16string texts[] = {u"Revenue 2026", u"\u05E9\u05DC\u05D5\u05DD", u"12,345.67", u"Mixed text 42"};
  for (auto _ : AState)
    for (int i = 0; i < 100000; ++i) benchmark::DoNotOptimize(canvas.TextWidth(texts[i % 4], u"Calibri", 11, false));
}
BENCHMARK(BM_VclTextWidth100k)->Unit(benchmark::kMillisecond);

void BM_ShapeMixedLines10k(benchmark::State& AState) {
  Quadrivon::Vcl::TUniscribeRichTextShaper shaper;
  TRichTextShaperFont font;
  font.Name = u"DejaVu Sans";
  std::vector<TRichTextCluster> clusters;
  for (auto _ : AState)
    for (int i = 0; i < 10000; ++i) {
      const std::u16string line = u"Line " + std::u16string(1, u'0' + i % 10) + u" \u05E9\u05DC\u05D5\u05DD abc";
      shaper.Shape(line, font, clusters);
    }
}
BENCHMARK(BM_ShapeMixedLines10k)->Unit(benchmark::kMillisecond);

// 10 columns by 100,000 rows copied as text and HTML, and that text pasted as one undo step.
void BM_CopyAndPasteBlock(benchmark::State& AState) {
  TWorkbook book;
  TWorksheet* sheet = book.AddSheet(u"Data");
  for (int32_t r = 1; r <= 100000; ++r)
    for (int32_t c = 1; c <= 10; ++c) {
      TCell cell;
      cell.Value = c % 2 ? TCellValue::FromNumber(r * 10.0 + c) : TCellValue::FromText(u"text");
      sheet->SetCell(TCellAddress::Create(c, r), cell);
    }
  TGridSelection selection;
  selection.SetActiveRange(TCellRange::Create(1, 1, 10, 100000), 1, 1);
  TGridSelection target;
  target.SetActive(12, 1);
  const bool paste = AState.range(0) == 1;
  for (auto _ : AState) {
    if (paste) AState.PauseTiming();
    Quadrivon::Vcl::TQuadrivonClipboard::CopySelection(&book, sheet, &selection, &book.StyleSheet());
    if (!paste) continue;
    const std::u16string text = Quadrivon::Vcl::TQuadrivonClipboard::LastPlainText();
    Quadrivon::Vcl::TQuadrivonClipboard::ClearInternal();  // paste from the text alone
    Platform::Clipboard().SetText(text);
    AState.ResumeTiming();
    Quadrivon::Vcl::TQuadrivonClipboard::PasteToSelection(&book, sheet, &target, Quadrivon::pmAll);
  }
  Quadrivon::Vcl::TQuadrivonClipboard::ClearInternal();
  Platform::Clipboard().Clear();
}
// Argument 0: the copy as text and HTML; 1: the paste of that text.
BENCHMARK(BM_CopyAndPasteBlock)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
