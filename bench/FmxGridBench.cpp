// The FireMonkey grid surface: a full 1920×1080 screen of values.xlsx painted through
// TFmxGridCanvas at screen scales 1 and 1.5 (and a screen scrolled then painted), one typed
// character in a 10,000-character cell handled and repainted, copying 100,000 cells (text and
// HTML) and pasting them back as one undo step, and rebuilding a strip of 500 sheet tabs.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "BenchWorkloads.hpp"
#include "FMX.Forms.hpp"
#include "FMX.Graphics.hpp"
#include "Quadrivon.Clipboard.Fmx.hpp"
#include "Quadrivon.FmxCanvas.hpp"
#include "Quadrivon.Frontend.Documents.hpp"
#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.Grid.SheetRenderer.hpp"
#include "Quadrivon.InplaceRichEdit.Fmx.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Quadrivon.SheetTabs.Fmx.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace FmxGridBenchFile {

using namespace Quadrivon;
namespace P = Quadrivon::Platform;

// values.xlsx, read once; null when the workloads cannot be generated.
TWorkbook* ValuesBook() {
  // The lambda runs once, on the first call, and the paint benchmarks then share the book. A
  // failed generation is remembered too: later calls return null without trying again.
  static std::unique_ptr<TWorkbook> book = [] {
    std::unique_ptr<TWorkbook> result;
    const std::string path = QdvBench::WorkloadFile("values.xlsx", "values");
    if (path.empty()) return result;
    result = std::make_unique<TWorkbook>();
    Frontend::TDocumentRead read = Frontend::ReadDocumentFile(Utf8ToUtf16(path), nullptr);
    Frontend::InstallDocument(*result, read);
    return result;
  }();
  return book.get();
}

void PaintScreen(benchmark::State& AState, float AScale, bool AScroll) {
  TWorkbook* book = ValuesBook();
  if (!book) {
    AState.SkipWithError("values.xlsx could not be generated");
    return;
  }
  constexpr int32_t W = 1920, H = 1080;
  // The bitmap stays at 1920×1080 pixels while the logical area shrinks with the scale. At 1.5 it
  // is 1280×720, so fewer cells are painted onto the same number of pixels.
  const float logicalW = W / AScale, logicalH = H / AScale;
  TGridController controller(book);
  controller.SetClientSize(logicalW, logicalH);
  controller.SyncToActiveSheet();
  ::Fmx::TBitmap bitmap(W, H);
  bitmap.BitmapScale = AScale;
  ::Fmx::TCanvas& canvas = bitmap.Canvas();
  for (auto _ : AState) {
    // The scroll is inside the timed part, so its cost is reported together with that of the
    // paint.
    if (AScroll) controller.ScrollViewportByPage(1, 0);
    canvas.BeginScene();
    canvas.Clear(0xFFFFFFFF);
    // A new wrapper for each frame, made after BeginScene and used up before EndScene, as FMX
    // drawing has to happen between the two.
    Quadrivon::Fmx::TFmxGridCanvas grid(&canvas, 1, 0, 0, false);
    TGridRenderer::RenderSheet(&controller, &grid, TGridRect::Create(0, 0, logicalW, logicalH));
    canvas.EndScene();
  }
}

// Benchmark arguments are integers, so the scale is passed in percent: 150 becomes 1.5.
void BM_FmxPaintScreen(benchmark::State& AState) { PaintScreen(AState, AState.range(0) / 100.0f, false); }
BENCHMARK(BM_FmxPaintScreen)->Arg(100)->Arg(150)->Unit(benchmark::kMillisecond);

void BM_FmxScrollScreen(benchmark::State& AState) { PaintScreen(AState, AState.range(0) / 100.0f, true); }
BENCHMARK(BM_FmxScrollScreen)->Arg(100)->Arg(150)->Unit(benchmark::kMillisecond);

void BM_FmxTypeInLongCell(benchmark::State& AState) {
  auto backend = std::make_shared<P::THeadlessUiBackend>();
  P::SetUiBackend(backend);
  {
    // The inner block destroys the form, and with it the editor it owns, before the backend is
    // removed below.
    auto form = std::make_unique<::Fmx::TForm>(nullptr);
    form->SetClientSize(800, 400);
    auto* edit = new Quadrivon::Fmx::TFmxQuadrivonInplaceRichEdit(form.get());
    edit->SetParent(form.get());
    edit->SetBounds(10, 10, 600, 300);
    form->Show();
    TCellAlignmentInfo align = TCellAlignmentInfo::Default();
    align.WrapText = true;
    edit->SetAlignment(align, TCellFontInfo::Default());
    std::u16string text;
    while (text.size() < 10000) text += u"lorem ipsum dolor sit amet ";
    // The phrase has 27 characters, so the loop stops after 371 repeats at 10,017; this cuts the
    // text to exactly 10,000.
    text.resize(10000);
    edit->BeginEditPlain(text, TCellFontInfo::Default(), emEdit, false);
    for (auto _ : AState) {
      // Both are set again on each pass because an FMX key handler takes them by reference and may
      // clear them once the key is handled. A zero key with a character stands for typed text. The
      // text is not reset between passes, so typed characters add up.
      uint16_t key = 0;
      char16_t ch = u'x';
      edit->KeyDown(key, ch, 0);
      form->Window()->Invalidate(nullptr);
      form->UpdateWindow();
    }
  }
  P::SetUiBackend(nullptr);
}
BENCHMARK(BM_FmxTypeInLongCell)->Unit(benchmark::kMillisecond);

void BM_FmxCopyPaste100k(benchmark::State& AState) {
  TWorkbook book;
  TWorksheet* sheet = book.GetSheet(0);
  for (int32_t row = 1; row <= 10000; ++row)
    for (int32_t col = 1; col <= 10; ++col) {
      TCell cell;
      // Odd columns hold numbers and even ones text, so half of the 100,000 cells are of each
      // kind.
      cell.Value = col % 2 ? TCellValue::FromNumber(row * col) : TCellValue::FromText(u"item");
      sheet->SetCell(TCellAddress::Create(col, row), cell);
    }
  TGridSelection from, to;
  from.SetActiveRange(TCellRange::Create(1, 1, 10, 10000), 1, 1);
  // The source covers columns 1 to 10 and the paste starts at column 12, so it fills columns 12 to
  // 21 and never overwrites what is copied.
  to.SetActive(12, 1);
  for (auto _ : AState) {
    // Argument 0 times the copy alone and argument 1 the paste alone.
    if (AState.range(0) == 0) {
      Quadrivon::Fmx::TQuadrivonClipboard::CopySelection(&book, sheet, &from, &book.StyleSheet());
    } else {
      // The copy is repeated untimed, so that each paste starts from newly filled clipboard
      // contents.
      AState.PauseTiming();
      Quadrivon::Fmx::TQuadrivonClipboard::CopySelection(&book, sheet, &from, &book.StyleSheet());
      AState.ResumeTiming();
      Quadrivon::Fmx::TQuadrivonClipboard::PasteToSelection(&book, sheet, &to, pmAll);
    }
  }
}
BENCHMARK(BM_FmxCopyPaste100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FmxTabStrip500(benchmark::State& AState) {
  auto backend = std::make_shared<P::THeadlessUiBackend>();
  P::SetUiBackend(backend);
  {
    TWorkbook book;
    // Counting starts at 2 because a new workbook already has its first sheet; the 499 added here
    // make the 500 that the modulo below relies on.
    for (int32_t i = 2; i <= 500; ++i) book.AddSheet(u"Sheet" + IntToText(i));
    auto form = std::make_unique<::Fmx::TForm>(nullptr);
    form->SetClientSize(1200, 100);
    auto* strip = new Quadrivon::Fmx::TFmxQuadrivonSheetTabs(form.get());
    strip->SetParent(form.get());
    strip->Link(&book);
    // Steps of 7 share no factor with 500, so all the sheets are visited before one repeats: 7,
    // 14, up to 497, then 4. The active sheet thus differs on each pass and the refresh has tabs
    // to change.
    int32_t active = 0;
    for (auto _ : AState) {
      // A new active sheet: the tabs whose look changes are made anew.
      book.SetActiveSheetIndex(active = (active + 7) % 500);
      strip->RefreshTabs();
    }
  }
  P::SetUiBackend(nullptr);
}
BENCHMARK(BM_FmxTabStrip500)->Unit(benchmark::kMillisecond);

}  // namespace FmxGridBenchFile
