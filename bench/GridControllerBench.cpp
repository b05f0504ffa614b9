// The grid controller on a large sheet: 1,000,000 filled rows, 100,000 custom row heights and
// 10,000 merged areas. A hit test, EnsureCellVisible and one arrow-key move should each stay
// under 10 us, Ctrl+Down across the 1,000,000 filled cells under 1 ms, and auto-fitting a
// column of 100,000 texts under 100 ms.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.Workbook.hpp"

using namespace Quadrivon;

namespace {

constexpr int32_t FilledRows = 1000000;

// Ctl is built on the address of Book, so it is declared after Book and destroyed before it.
struct TLargeBook {
  TWorkbook Book;
  std::unique_ptr<TGridController> Ctl;

  TLargeBook() {
    TWorksheet& sheet = *Book.ActiveSheet();
    // The fixed seed gives the same sequence of row heights on every run, which keeps timings
    // comparable.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> points(8, 30);
    // Every tenth row gets its own height, from row 1 to row 999991, so the custom heights span
    // the whole filled column.
    for (int32_t i = 0; i < 100000; ++i) sheet.Sizing().SetRowHeightPt(1 + i * 10, points(rng));
    // Merges off column A, so that the filled column stays a plain block.
    for (int32_t i = 0; i < 10000; ++i) {
      // Merges start 100 rows apart and are at most 4 rows tall, so no two overlap. For i = 5 the
      // range covers columns 8 to 10 and rows 501 to 504.
      const int32_t row = 1 + i * 100, col = 3 + i % 20;
      sheet.MergeRange(TCellRange::Create(col, row, col + 1 + i % 2, row + 1 + i % 3));
    }
    for (int32_t r = 1; r <= FilledRows; ++r) sheet.SetCellValue(TCellAddress::Create(1, r), TCellValue::FromNumber(r));
    // The controller is created once the sheet is full, so the loading above runs without one
    // attached.
    Ctl = std::make_unique<TGridController>(&Book);
    Ctl->SetClientSize(1920, 1080);
    Ctl->SyncToActiveSheet();
  }
};

TLargeBook& LargeBook() {
  // Built on the first call and shared from then on. Scroll position and selection carry over
  // between benchmarks, so one that depends on them must set them before its loop.
  static TLargeBook book;
  return book;
}

}  // namespace

static void BM_ControllerHitTest(benchmark::State& AState) {
  TGridController& ctl = *LargeBook().Ctl;
  // Scrolls halfway down the sheet first, so that hits are resolved among rows with many custom
  // heights above them.
  ctl.EnsureCellVisible(5, 500000);
  float y = 30;
  for (auto _ : AState) {
    benchmark::DoNotOptimize(ctl.HitTest(300.5f, y));
    // y runs from 30 to 1016 in steps of 17 and then starts again, staying inside the 1080-pixel
    // client height.
    y = y > 1000 ? 30 : y + 17;
  }
}
BENCHMARK(BM_ControllerHitTest)->Unit(benchmark::kMicrosecond);

static void BM_ControllerEnsureCellVisible(benchmark::State& AState) {
  TGridController& ctl = *LargeBook().Ctl;
  int32_t row = 1;
  for (auto _ : AState) {
    ctl.EnsureCellVisible(1 + row % 30, row);
    row = 1 + (row * 7919 + 13) % 1000000;
  }
}
BENCHMARK(BM_ControllerEnsureCellVisible)->Unit(benchmark::kMicrosecond);

static void BM_ControllerArrowDown(benchmark::State& AState) {
  TGridController& ctl = *LargeBook().Ctl;
  ctl.SelectMergedCell(4, 200000);
  for (auto _ : AState) {
    ctl.KeyDown(TGridController::VK_DOWN, 0);
    // Going back to row 200000 keeps the moves well inside the filled rows. Column 4 also crosses
    // merges on the way, the first at rows 200001 to 200004.
    if (ctl.Selection().ActiveRow() > 900000) ctl.SelectMergedCell(4, 200000);
  }
}
BENCHMARK(BM_ControllerArrowDown)->Unit(benchmark::kMicrosecond);

static void BM_ControllerCtrlDownAcrossAMillionCells(benchmark::State& AState) {
  TGridController& ctl = *LargeBook().Ctl;
  for (auto _ : AState) {
    // The previous jump ended on the last filled row, so each iteration has to start again from
    // row 1.
    ctl.SelectMergedCell(1, 1);
    ctl.KeyDown(TGridController::VK_DOWN, 2);
    // Stopping short would time a shorter walk than the benchmark claims to measure.
    if (ctl.Selection().ActiveRow() != FilledRows) AState.SkipWithError("Ctrl+Down stopped early");
  }
}
BENCHMARK(BM_ControllerCtrlDownAcrossAMillionCells)->Unit(benchmark::kMicrosecond);

static void BM_ControllerAutoFitColumnOf100000Texts(benchmark::State& AState) {
  TWorkbook book;
  TWorksheet& sheet = *book.ActiveSheet();
  // Text lengths cycle through 6 to 22 characters; the longest first appears at row 16.
  for (int32_t r = 1; r <= 100000; ++r)
    sheet.SetCellText(TCellAddress::Create(2, r), u"Item " + std::u16string(1 + r % 17, u'x'));
  TGridController ctl(&book);
  ctl.SetClientSize(1920, 1080);
  ctl.SyncToActiveSheet();
  for (auto _ : AState) {
    // Undoes the previous fit, so that every pass starts from the same narrow column.
    sheet.Sizing().SetColWidthChars(2, 3);
    benchmark::DoNotOptimize(ctl.AutoFitColumn(2));
  }
}
BENCHMARK(BM_ControllerAutoFitColumnOf100000Texts)->Unit(benchmark::kMillisecond);
