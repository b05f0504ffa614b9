// The VCL spreadsheet control as a host uses it, on the headless backend: a 2-million-cell
// workbook loaded and painted at 1920 x 1080 (in this process, and as a whole process of its
// own), Page Down and a wheel step with their repaint, a switch between two sheets of a million
// cells, one commit in the formulas workload with its recalculation and repaint, and the tab
// strip of 1,000 sheets rebuilt.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchWorkloads.hpp"
#include "Quadrivon.Grid.Controller.hpp"
#include "Quadrivon.GridView.hpp"
#include "Quadrivon.Platform.Ui.Headless.hpp"
#include "Quadrivon.SheetTabs.hpp"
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

// A sheet of a million numbers (25,000 rows of 40 columns).
void FillMillion(Quadrivon::TWorksheet* ASheet, int32_t AFactor) {
  for (int32_t row = 1; row <= 25000; ++row)
    for (int32_t col = 1; col <= 40; ++col)
      ASheet->SetCellValue(Quadrivon::TCellAddress::Create(col, row),
                           Quadrivon::TCellValue::FromNumber(row * AFactor + col));
}

}  // namespace ControlBenchFile

extern char** environ;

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

// values.xlsx loaded and painted by a process of its own (bench/process/ControlFirstPaint.cpp):
// its start, the libraries' loading, the load, the first frame and the process's end, as a user
// waits for them. The counter gives the child's own time from main to the painted frame.
void BM_ControlLoadValuesFirstPaintProcess(benchmark::State& AState) {
  const std::string file = QdvBench::WorkloadFile("values.xlsx", "values");
  if (file.empty()) {
    AState.SkipWithError("the workload could not be generated (python3)");
    return;
  }
  const std::string out =
      (std::filesystem::temp_directory_path() / ("qdv-firstpaint-" + std::to_string(getpid()) + ".txt")).string();
  double painted = 0;
  for (auto _ : AState) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char* argv[] = {const_cast<char*>(QDV_CONTROL_FIRSTPAINT), const_cast<char*>(file.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, QDV_CONTROL_FIRSTPAINT, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      AState.SkipWithError("the first-paint host failed");
      break;
    }
    std::ifstream(out) >> painted;
  }
  std::filesystem::remove(out);
  AState.counters["child_first_paint_ms"] = painted;
}
BENCHMARK(BM_ControlLoadValuesFirstPaintProcess)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Page Down in the grid of a million cells, with the repaint of the 1920 x 1080 control.
void BM_ControlPageDownRepaint(benchmark::State& AState) {
  TControlHost host(1920, 1080);
  FillMillion(host.Control->ActiveSheet(), 1);
  host.Control->SelectCell(1, 1);
  host.Paint();
  for (auto _ : AState) {
    host.Window()->KeyDown(::Vcl::VK_NEXT);
    host.Window()->Update();
    if (host.Control->ActiveRow() > 24000) {
      AState.PauseTiming();
      host.Control->SelectCell(1, 1);
      host.Paint();
      AState.ResumeTiming();
    }
  }
}
BENCHMARK(BM_ControlPageDownRepaint)->Unit(benchmark::kMillisecond);

// One wheel step over the grid (three rows down, then back up), with the repaint.
void BM_ControlWheelStepRepaint(benchmark::State& AState) {
  TControlHost host(1920, 1080);
  FillMillion(host.Control->ActiveSheet(), 1);
  host.Control->SelectCell(1, 1);
  host.Paint();
  int32_t delta = -120;
  for (auto _ : AState) {
    host.Window()->MouseWheel(delta, 900, 500);
    host.Window()->Update();
    delta = -delta;
  }
}
BENCHMARK(BM_ControlWheelStepRepaint)->Unit(benchmark::kMillisecond);

// The control's sheet tab strip over 1,000 sheets rebuilt and painted, as after a sheet is added,
// removed or renamed.
void BM_ControlTabStripRebuild1000(benchmark::State& AState) {
  TControlHost host(1920, 1080);
  for (int32_t i = 2; i <= 1000; ++i) host.Control->AddSheet();
  host.Control->SetActiveSheetIndex(500);
  host.Paint();
  for (auto _ : AState) {
    host.Control->SheetTabs()->RefreshTabs();
    host.Window()->Update();
  }
  AState.counters["sheets"] = host.Control->SheetCount();
}
BENCHMARK(BM_ControlTabStripRebuild1000)->Unit(benchmark::kMillisecond);
