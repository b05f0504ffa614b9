// The sheet tab strip rebuilt over a workbook of 1,000 sheets (target: under 20 ms), and the
// layout arithmetic alone.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "Quadrivon.Frontend.SheetTabs.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Quadrivon.SheetTabs.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace {

namespace P = Quadrivon::Platform;

void FillSheets(Quadrivon::TWorkbook& ABook, int32_t ACount) {
  ABook.NewWorkbook();
  // Starts at 2 because the sheet present after NewWorkbook counts as the first. A count of 1 or
  // less adds none.
  for (int32_t i = 2; i <= ACount; ++i) {
    std::u16string name = u"Sheet";
    // Decimal digits are ASCII, so widening each char gives the right UTF-16 unit.
    for (const char c : std::to_string(i)) name += static_cast<char16_t>(c);
    ABook.AddSheet(name);
  }
}

void BM_SheetTabStripRebuild1000(benchmark::State& AState) {
  auto backend = std::make_shared<P::THeadlessUiBackend>();
  P::SetUiBackend(backend);
  {
    // The inner block destroys the form and then the workbook before the backend is taken away
    // below.
    Quadrivon::TWorkbook book;
    FillSheets(book, 1000);
    ::Vcl::TForm form(nullptr);
    form.SetFormBounds(0, 0, 1200, 60);
    // The form is passed as the owner and frees the control with itself, so there is no delete
    // here.
    auto* tabs = new Quadrivon::Vcl::TQuadrivonSheetTabs(&form);
    tabs->SetParent(&form);
    tabs->Link(&book);
    form.Show();
    for (auto _ : AState) tabs->RefreshTabs();
  }
  P::SetUiBackend(nullptr);
}
BENCHMARK(BM_SheetTabStripRebuild1000)->Unit(benchmark::kMillisecond);

void BM_SheetTabLayout1000(benchmark::State& AState) {
  Quadrivon::TWorkbook book;
  FillSheets(book, 1000);
  // Seven units for each UTF-16 code unit, 63 for "Sheet1000": no font is measured, which leaves
  // the arithmetic alone.
  const auto measure = [](std::u16string_view AText) { return static_cast<int32_t>(AText.size()) * 7; };
  for (auto _ : AState) benchmark::DoNotOptimize(Quadrivon::Frontend::LayoutSheetTabs(&book, false, false, measure));
}
BENCHMARK(BM_SheetTabLayout1000)->Unit(benchmark::kMicrosecond);

}  // namespace
