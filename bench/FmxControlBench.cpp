// The FireMonkey spreadsheet control: values.xlsx loaded into TFmxQuadrivon and painted at
// 1920×1080, a sheet switch, and 100 pages printed to the PDF printer.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "BenchWorkloads.hpp"
#include "FMX.Forms.hpp"
#include "FMX.Printer.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Quadrivon.Print.Fmx.hpp"
#include "Quadrivon.Spreadsheet.Fmx.hpp"
#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace FmxControlBenchFile {

using namespace Quadrivon;
namespace P = Quadrivon::Platform;
using Quadrivon::Fmx::TFmxQuadrivon;

// A control on a shown headless form of the given size.
struct THostedControl {
  // Shared with the platform layer through SetUiBackend. Members are destroyed in reverse order,
  // so this reference outlasts Form and Control.
  std::shared_ptr<P::THeadlessUiBackend> Backend = std::make_shared<P::THeadlessUiBackend>();
  std::unique_ptr<::Fmx::TForm> Form;
  // Owned by Form, which is passed to its constructor as the FMX owner; Form.reset() therefore
  // frees it and nothing here deletes it.
  TFmxQuadrivon* Control = nullptr;
  THostedControl(float AWidth, float AHeight) {
    P::SetUiBackend(Backend);
    Form = std::make_unique<::Fmx::TForm>(nullptr);
    Form->SetClientSize(AWidth, AHeight);
    Control = new TFmxQuadrivon(Form.get());
    Control->SetParent(Form.get());
    Control->SetAlign(::Fmx::TAlignLayout::Client);
    Form->Show();
  }
  ~THostedControl() {
    // The form goes first, while the backend it was created under is still installed. Clearing the
    // backend before that would leave the form to tear down its window without one.
    Form.reset();
    P::SetUiBackend(nullptr);
  }
  void Paint() {
    Form->Window()->Invalidate(nullptr);
    Form->UpdateWindow();
  }
};

void BM_FmxControlLoadAndFirstPaint(benchmark::State& AState) {
  const std::string path = QdvBench::WorkloadFile("values.xlsx", "values");
  if (path.empty()) {
    AState.SkipWithError("values.xlsx could not be generated");
    return;
  }
  for (auto _ : AState) {
    // Built inside the timed loop, so creating the form and destroying it count in the result
    // along with the load and the paint. Generating the workload file does not, as it happens
    // before the loop.
    THostedControl host(1920, 1080);
    host.Control->LoadFromFile(Utf8ToUtf16(path));
    host.Paint();
  }
}
BENCHMARK(BM_FmxControlLoadAndFirstPaint)->Unit(benchmark::kMillisecond);

void BM_FmxControlSheetSwitch(benchmark::State& AState) {
  THostedControl host(1920, 1080);
  for (int32_t i = 0; i < 3; ++i) {
    TWorksheet* sheet = host.Control->AddSheet();
    for (int32_t row = 1; row <= 60; ++row)
      for (int32_t col = 1; col <= 30; ++col)
        sheet->SetCellValue(TCellAddress::Create(col, row), TCellValue::FromNumber(row * col));
  }
  int32_t next = 0;
  for (auto _ : AState) {
    // Advances before the switch, so each pass activates another sheet: with four sheets the order
    // is 1, 2, 3, 0. The three sheets added above ensure that the index really changes.
    next = (next + 1) % host.Control->SheetCount();
    host.Control->SetActiveSheetIndex(next);
    host.Paint();
  }
}
BENCHMARK(BM_FmxControlSheetSwitch)->Unit(benchmark::kMillisecond);

void BM_FmxControlPrint100Pages(benchmark::State& AState) {
  THostedControl host(800, 600);
  TWorksheet* sheet = host.Control->ActiveSheet();
  // 100 pages of 50 rows each down one column band.
  for (int32_t row = 1; row <= 100 * 50; ++row)
    for (int32_t col = 1; col <= 5; ++col)
      sheet->SetCellValue(TCellAddress::Create(col, row), TCellValue::FromNumber(row + col));
  const std::filesystem::path out = std::filesystem::temp_directory_path() / "qdv-bench-fmx-print.pdf";
  // Held here as well as by the global printer list, so the page count can still be read after the
  // loop.
  auto printer = std::make_shared<P::TUiPdfFilePrinter>(out.string());
  ::Fmx::Printer()->AddPrinter(printer);
  ::Fmx::Printer()->SetPrinterName(printer->Name());
  for (auto _ : AState) {
    if (!host.Control->Print()) AState.SkipWithError("printing failed");
  }
  AState.counters["pages"] = printer->PageCount();
  ::Fmx::SetPrinter(nullptr);
  std::filesystem::remove(out);
}
BENCHMARK(BM_FmxControlPrint100Pages)->Unit(benchmark::kMillisecond);

}  // namespace FmxControlBenchFile
