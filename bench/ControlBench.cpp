// The VCL spreadsheet control as a host uses it, on the headless backend: a 2-million-cell
// workbook loaded and painted at 1920 x 1080, a switch between two sheets of a million cells,
// and one commit in the formulas workload with its recalculation and repaint.
#include <benchmark/benchmark.h>

#include <memory>

#include "BenchWorkloads.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Quadrivon.Spreadsheet.hpp"
#include "Quadrivon.Workbook.hpp"
#include "Quadrivon.Worksheet.hpp"

namespace ControlBenchFile {

namespace P = Quadrivon::Platform;

struct TControlHost {
  std::shared_ptr<P::THeadlessUiBackend> Backend = std::make_shared<P::THeadlessUiBackend>();
  std::unique_ptr<::Vcl::TForm> Form;
  Quadrivon::Vcl::TQuadrivon* Control = nullptr;
  TControlHost(int32_t AWidth, int32_t AHeight) {
    P::SetUiBackend(Backend);
    Form = std::make_unique<::Vcl::TForm>(nullptr);
    Form->SetFormBounds(0, 0, AWidth, AHeight);
    Control = new Quadrivon::Vcl::TQuadrivon(Form.get());
    Control->SetParent(Form.get());
    Control->SetAlign(::Vcl::alClient);
    Form->Show();
    Control->SetFocus();
    Backend->ProcessAll();
  }
  ~TControlHost() {
    Form.reset();
    P::SetUiBackend(nullptr);
  }
  P::THeadlessUiWindow* Window() const { return static_cast<P::THeadlessUiWindow*>(Form->Window()); }
  void Paint() {
    Backend->ProcessAll();
    Window()->Update();
  }
};

}  // namespace ControlBenchFile

using namespace ControlBenchFile;

// values.xlsx (200,000 rows of 10 values) through LoadFromFile, then the first paint.
void BM_ControlLoadValuesFirstPaint(benchmark::State& AState) {
  const std::string file = QdvBench::WorkloadFile("values.xlsx", "values");
  if (file.empty()) {
    AState.SkipWithError("the workload could not be generated (python3)");
    return;
  }
  for (auto _ : AState) {
    AState.PauseTiming();
    auto host = std::make_unique<TControlHost>(1920, 1080);
    AState.ResumeTiming();
    host->Control->LoadFromFile(std::u16string(file.begin(), file.end()));
    host->Paint();
    AState.PauseTiming();
    host.reset();
    AState.ResumeTiming();
  }
}
BENCHMARK(BM_ControlLoadValuesFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(3);

// Two sheets of 1,000,000 numbers (25,000 rows of 40); each iteration switches to the other one
// and paints it.
void BM_ControlSheetSwitchMillion(benchmark::State& AState) {
  TControlHost host(1920, 1080);
  Quadrivon::TWorkbook* book = host.Control->Workbook();
  host.Control->AddSheet();
  for (int32_t index = 0; index < 2; ++index) {
    Quadrivon::TWorksheet* sheet = book->GetSheet(index);
    for (int32_t row = 1; row <= 25000; ++row)
      for (int32_t col = 1; col <= 40; ++col)
        sheet->SetCellValue(Quadrivon::TCellAddress::Create(col, row),
                            Quadrivon::TCellValue::FromNumber(row * (index + 1) + col));
  }
  host.Control->SetActiveSheetIndex(0);
  host.Paint();
  int32_t next = 1;
  for (auto _ : AState) {
    host.Control->SetActiveSheetIndex(next);
    host.Paint();
    next = 1 - next;
  }
}
BENCHMARK(BM_ControlSheetSwitchMillion)->Unit(benchmark::kMillisecond);

// One commit of an input of formulas.xlsx (100,000 formulas) typed into the control, with the
// recalculation and the repaint.
void BM_ControlCommitFormulas(benchmark::State& AState) {
  const std::string file = QdvBench::WorkloadFile("formulas.xlsx", "formulas");
  if (file.empty()) {
    AState.SkipWithError("the workload could not be generated (python3)");
    return;
  }
  TControlHost host(1920, 1080);
  host.Control->LoadFromFile(std::u16string(file.begin(), file.end()));
  host.Control->SelectCell(1, 2);
  host.Paint();
  int32_t value = 0;
  for (auto _ : AState) {
    host.Window()->TypeText(std::u16string(1, static_cast<char16_t>(u'1' + value)));
    host.Window()->KeyDown(::Vcl::VK_RETURN);
    host.Window()->Update();
    value = (value + 1) % 9;
    AState.PauseTiming();
    host.Control->SelectCell(1, 2);
    host.Paint();
    AState.ResumeTiming();
  }
}
BENCHMARK(BM_ControlCommitFormulas)->Unit(benchmark::kMillisecond);
