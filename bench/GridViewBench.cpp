// The grid view on the headless window backend: repainting a full-HD view of a filled sheet with
// borders and three charts after a page scroll, a wheel notch (with the area it invalidates), a
// keystroke in an editor holding 10,000 characters of mixed-direction rich text, and opening a
// sheet of a million cells up to its first painted screen.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "Quadrivon.Drawing.hpp"
#include "Quadrivon.GridView.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

using namespace Quadrivon;
namespace P = Quadrivon::Platform;

namespace {

// A view of AWidth × AHeight on a shown form of a fresh headless backend.
struct TViewHost {
  std::shared_ptr<P::THeadlessUiBackend> Backend = std::make_shared<P::THeadlessUiBackend>();
  std::unique_ptr<::Vcl::TForm> Form;
  Quadrivon::Vcl::TQuadrivonGridView* View = nullptr;

  TViewHost(TWorkbook* ABook, int32_t AWidth, int32_t AHeight) {
    P::SetUiBackend(Backend);
    Form = std::make_unique<::Vcl::TForm>(nullptr);
    Form->SetFormBounds(0, 0, AWidth, AHeight);
    View = new Quadrivon::Vcl::TQuadrivonGridView(Form.get());
    View->SetParent(Form.get());
    View->SetBounds(0, 0, AWidth, AHeight);
    View->SetWorkbook(ABook);
    Form->Show();
    View->SetFocus();
    Backend->ProcessAll();
  }
  ~TViewHost() {
    Form.reset();
    P::SetUiBackend(nullptr);
  }
  P::THeadlessUiWindow* Window() const { return static_cast<P::THeadlessUiWindow*>(Form->Window()); }
};

std::unique_ptr<TSheetDrawing> Chart(TSheetChartType AType, int32_t AFromCol, int32_t AFromRow) {
  auto drawing = std::make_unique<TSheetDrawing>();
  drawing->Kind = sdkChart;
  drawing->ChartType = AType;
  drawing->Title = u"Sales";
  TSheetChartSeries series;
  series.Title = u"North";
  series.Values = {12, 30, 8, 22, 17, 9};
  drawing->SetSeries({series});
  drawing->Anchor.FromCol = AFromCol;
  drawing->Anchor.FromRow = AFromRow;
  drawing->Anchor.ToCol = AFromCol + 5;
  drawing->Anchor.ToRow = AFromRow + 12;
  return drawing;
}

// 400 rows of 40 columns: texts and numbers, a bordered block, and three charts.
void FillSheet(TWorkbook& ABook) {
  TWorksheet* sheet = ABook.GetSheet(0);
  for (int32_t row = 1; row <= 400; ++row)
    for (int32_t col = 1; col <= 40; ++col) {
      const TCellAddress a = TCellAddress::Create(col, row);
      if (col % 3 == 0) sheet->SetCellValue(a, TCellValue::FromNumber(row * 1.5 + col));
      else sheet->SetCellValue(a, TCellValue::FromText(u"Item " + std::u16string(1, u'A' + col % 26)));
      if ((row + col) % 7 == 0) {
        TCell cell = sheet->GetCell(a);
        cell.HasFormatOverride = true;
        cell.FormatOverride = sheet->ResolveFormat(a, &ABook.StyleSheet());
        cell.FormatOverride.Border.Bottom.Style = blsThin;
        cell.FormatOverride.Border.Right.Style = blsThin;
        sheet->SetCell(a, cell);
      }
    }
  sheet->Drawings().Add(Chart(sctColumn, 3, 5));
  sheet->Drawings().Add(Chart(sctLine, 12, 20));
  sheet->Drawings().Add(Chart(sctPie, 20, 40));
}

void BM_GridViewPageScrollRepaint(benchmark::State& AState) {
  TWorkbook book;
  FillSheet(book);
  TViewHost host(&book, 1920, 1080);
  auto* bar = host.View->VertScrollBar();
  int32_t page = 0;
  for (auto _ : AState) {
    page = (page + 1) % 6;
    bar->SetPosition(1 + page * bar->PageSize());
    host.Window()->Update();
  }
}
BENCHMARK(BM_GridViewPageScrollRepaint)->Unit(benchmark::kMillisecond);

// One wheel notch down then up; the counter gives the share of the grid area rendered again
// (the rest of the picture is moved).
void BM_GridViewWheelRepaint(benchmark::State& AState) {
  TWorkbook book;
  FillSheet(book);
  TViewHost host(&book, 1920, 1080);
  host.View->VertScrollBar()->SetPosition(50);
  host.Window()->Update();
  double share = 0;
  for (auto _ : AState) {
    for (int32_t delta : {-120, 120}) {
      host.View->ClearInvalidated();
      host.Window()->MouseWheel(delta, 400, 400);
      host.Window()->Update();
      const ::Vcl::TRect g = host.View->GridClientRect();
      share = static_cast<double>(host.View->RenderedPixels()) / (static_cast<double>(g.Width()) * g.Height());
    }
  }
  AState.counters["rendered_share"] = share;
}
BENCHMARK(BM_GridViewWheelRepaint)->Unit(benchmark::kMillisecond);

// Two keystrokes per iteration: a character typed (and taken back with Backspace) in the middle of 10,000 characters of
// rich text that mixes Hebrew and Latin words, laid out and painted each time.
void BM_EditorKeystrokeMixedRichText(benchmark::State& AState) {
  TWorkbook book;
  TViewHost host(&book, 1200, 600);
  std::u16string text;
  for (int32_t i = 0; text.size() < 10000; ++i)
    text += i % 3 == 0 ? std::u16string(u"\u05E9\u05DC\u05D5\u05DD ") : std::u16string(u"word ");
  text.resize(10000);
  TRichTextRuns runs;
  for (size_t at = 0; at < text.size(); at += 500) {
    TCellFontInfo f;
    f.Bold = (at / 500) % 2 == 1;
    runs.push_back({text.substr(at, 500), f});
  }
  auto* edit = host.View->Editor();
  edit->SetBounds(10, 10, 1000, 400);
  TCellAlignmentInfo wrap;
  wrap.WrapText = true;
  edit->SetAlignment(wrap, TCellFontInfo{});
  edit->BeginEdit(runs, u"", TCellFontInfo{}, emEdit, false);
  edit->SetFocus();
  edit->SetSelection(5000, 0);
  for (auto _ : AState) {
    char16_t c = u'x';
    edit->KeyPress(c);
    host.Window()->Update();
    uint16_t back = ::Vcl::VK_BACK;
    edit->KeyDown(back, 0);
    host.Window()->Update();
  }
  AState.counters["shaped"] = edit->Layout().UsesShaper() ? 1 : 0;
  AState.counters["keystrokes"] =
      benchmark::Counter(2.0 * static_cast<double>(AState.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EditorKeystrokeMixedRichText)->Unit(benchmark::kMillisecond);

// A sheet of 1,000,000 numbers (25,000 rows of 40) bound to a new view and painted once; the
// loading is outside the timing.
void BM_OpenMillionCellSheetFirstScreen(benchmark::State& AState) {
  TWorkbook book;
  TWorksheet* sheet = book.GetSheet(0);
  for (int32_t row = 1; row <= 25000; ++row)
    for (int32_t col = 1; col <= 40; ++col)
      sheet->SetCellValue(TCellAddress::Create(col, row), TCellValue::FromNumber(row + col));
  for (auto _ : AState) {
    TViewHost host(&book, 1920, 1080);
    host.Window()->Update();
    AState.PauseTiming();
    for (int32_t i = 0; i < book.SheetCount(); ++i) book.GetSheet(i)->SetOnChange(nullptr);
    AState.ResumeTiming();
  }
}
BENCHMARK(BM_OpenMillionCellSheetFirstScreen)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
