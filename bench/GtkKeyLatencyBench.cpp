// Key press to screen in the GTK backend: the grid view over values.xlsx (200,000 rows by 10
// columns) in a real window, a key sent through the X server with xdotool, timed from the moment
// the key reaches the window to the end of the frame that shows its effect (the backend's own
// measure, so the time xdotool takes to start is left out). Target: under 16 ms for the arrows
// and Page Down. The scroll benchmarks do the same in a 1920 by 1080 view for a wheel step and
// Page Down, each of which scrolls the grid (target: under 16 ms).
//
// Needs an X display of at least 1920 by 1080 (for example `xvfb-run -s "-screen 0 1920x1200x24"
// quadrivon_benchmarks --benchmark_filter=Gtk`) and xdotool; skips without them. GTK's renderer is
// the backend's choice (Cairo on X11) unless GSK_RENDERER names another (GSK_RENDERER=gl measures
// GTK's GL renderer, software GL under Xvfb).

#include <benchmark/benchmark.h>

#ifdef QDV_HAVE_GTK
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchWorkloads.hpp"
#include "Quadrivon.GridView.hpp"
#include "Quadrivon.IO.Xlsx.Reader.hpp"
#include "Quadrivon.Platform.Ui.Gtk.hpp"
#include "Quadrivon.Workbook.hpp"

extern char** environ;

namespace {

namespace P = Quadrivon::Platform;

struct TGtkViewHost {
  std::shared_ptr<P::TGtkUiBackend> Backend;
  Quadrivon::TWorkbook Book;
  std::unique_ptr<::Vcl::TForm> Form;
  Quadrivon::Vcl::TQuadrivonGridView* View = nullptr;
};

// What keeps the benchmark from running, or empty.
std::string Missing() {
  if (!std::getenv("DISPLAY")) return "no X display";
  if (access("/usr/bin/xdotool", X_OK) != 0) return "xdotool is not installed";
  if (!P::TGtkUiBackend::Available()) return "GTK cannot open the display";
  return {};
}

// One window for all the key benchmarks: values.xlsx in a 1280 by 800 view, focused.
TGtkViewHost* Host(std::string& AWhy) {
  static std::unique_ptr<TGtkViewHost> host;
  static std::string why;
  if (host || !why.empty()) {
    AWhy = why;
    return host.get();
  }
  why = Missing();
  const std::string file = why.empty() ? QdvBench::WorkloadFile("values.xlsx", "values") : std::string();
  if (why.empty() && file.empty()) why = "workload not available";
  if (!why.empty()) {
    AWhy = why;
    return nullptr;
  }
  auto made = std::make_unique<TGtkViewHost>();
  made->Backend = std::make_shared<P::TGtkUiBackend>();
  P::SetUiBackend(made->Backend);
  Quadrivon::TXlsxReader::LoadFromFile(made->Book, file);
  made->Form = std::make_unique<::Vcl::TForm>(nullptr);
  made->Form->SetFormBounds(0, 0, 1280, 800);
  made->View = new Quadrivon::Vcl::TQuadrivonGridView(made->Form.get());
  made->View->SetParent(made->Form.get());
  made->View->SetAlign(::Vcl::alClient);
  made->View->SetWorkbook(&made->Book);
  made->Form->Show();
  made->View->SetFocus();
  if (!made->Backend->PumpUntil([&] { return made->Form->Window()->Focused(); }, 5000)) {
    why = "the window did not get the focus";
    AWhy = why;
    return nullptr;
  }
  made->Backend->PumpUntil([] { return false; }, 500);  // the first frames
  host = std::move(made);
  return host.get();
}

// The 1920 by 1080 view of the scroll benchmarks, on the key benchmarks' backend, with its own
// copy of values.xlsx; focused at each call.
TGtkViewHost* WideHost(std::string& AWhy) {
  static std::unique_ptr<TGtkViewHost> host;
  TGtkViewHost* keys = Host(AWhy);
  if (!keys) return nullptr;
  if (!host) {
    auto made = std::make_unique<TGtkViewHost>();
    made->Backend = keys->Backend;
    Quadrivon::TXlsxReader::LoadFromFile(made->Book, QdvBench::WorkloadFile("values.xlsx", "values"));
    made->Form = std::make_unique<::Vcl::TForm>(nullptr);
    made->Form->SetFormBounds(0, 0, 1920, 1080);
    made->View = new Quadrivon::Vcl::TQuadrivonGridView(made->Form.get());
    made->View->SetParent(made->Form.get());
    made->View->SetAlign(::Vcl::alClient);
    made->View->SetWorkbook(&made->Book);
    made->Form->Show();
    host = std::move(made);
  }
  host->View->SetFocus();
  host->Form->Window()->Focus();
  if (!host->Backend->PumpUntil([&] { return host->Form->Window()->Focused(); }, 5000)) {
    AWhy = "the wide window did not get the focus";
    return nullptr;
  }
  host->Backend->PumpUntil([] { return false; }, 300);
  return host.get();
}

// Runs xdotool with AArgs and waits for the frame that shows what it sent; false when none came.
bool SendAndWait(TGtkViewHost& AHost, std::vector<std::string> AArgs) {
  const uint64_t before = AHost.Backend->KeyFrames();
  std::vector<std::string> args{"xdotool"};
  args.insert(args.end(), AArgs.begin(), AArgs.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  const bool shown = AHost.Backend->PumpUntil([&] { return AHost.Backend->KeyFrames() > before; }, 2000);
  waitpid(pid, nullptr, 0);
  // The key's release, and anything else the key set off, before the next press.
  AHost.Backend->PumpUntil([] { return false; }, 20);
  return shown;
}

// Sends AKey with xdotool and waits for the frame that shows it; false when none came.
bool PressAndWait(TGtkViewHost& AHost, const char* AKey) { return SendAndWait(AHost, {"key", AKey}); }

// AKey at each iteration, or AKey and AOtherKey in turn.
void KeyToFrame(benchmark::State& AState, const char* AKey, const char* AOtherKey = nullptr) {
  std::string why;
  TGtkViewHost* host = Host(why);
  if (!host) return AState.SkipWithError(why.c_str());
  double worst = 0;
  bool other = false;
  for (auto _ : AState) {
    const char* key = other && AOtherKey ? AOtherKey : AKey;
    other = !other;
    if (!PressAndWait(*host, key)) return AState.SkipWithError("no frame followed the key");
    const double seconds = static_cast<double>(host->Backend->LastKeyToFrameUs()) / 1e6;
    worst = std::max(worst, seconds);
    AState.SetIterationTime(seconds);
  }
  AState.counters["worst_ms"] = worst * 1000;
}

// The backend alone: a bare 1280 by 800 window whose key handler marks one cell-sized rectangle,
// moving down at each key, so that the figure holds only what the backend and GTK add.
struct TBareWindow final : P::TUiPaintOnlyEvents {
  std::unique_ptr<P::IUiWindow> Window;
  int32_t Row = 0;
  void UiPaint(cairo_t* ACr, const P::TUiRect&) override {
    cairo_set_source_rgb(ACr, 1, 1, 1);
    cairo_paint(ACr);
    cairo_set_source_rgb(ACr, 0, 0.4, 0.8);
    cairo_rectangle(ACr, 100, 20 * (Row % 30), 64, 20);
    cairo_fill(ACr);
  }
  void UiKeyDown(uint16_t, uint32_t) override {
    const P::TUiRect before{100, 20 * (Row % 30), 164, 20 * (Row % 30) + 20};
    ++Row;
    const P::TUiRect after{100, 20 * (Row % 30), 164, 20 * (Row % 30) + 20};
    Window->Invalidate(&before);
    Window->Invalidate(&after);
  }
};

}  // namespace

static void BM_GtkKeyToFrameBareWindow(benchmark::State& state) {
  std::string why;
  TGtkViewHost* host = Host(why);  // the same backend and display; its window stays behind
  if (!host) return state.SkipWithError(why.c_str());
  TBareWindow bare;
  bare.Window = host->Backend->CreateWindow(P::uwkToplevel, &bare, nullptr);
  bare.Window->SetBounds(0, 0, 1280, 800);
  bare.Window->Show(true);
  if (!host->Backend->PumpUntil([&] { return bare.Window->Focused(); }, 5000))
    return state.SkipWithError("the window did not get the focus");
  host->Backend->PumpUntil([] { return false; }, 300);
  for (auto _ : state) {
    if (!PressAndWait(*host, "Down")) return state.SkipWithError("no frame followed the key");
    state.SetIterationTime(static_cast<double>(host->Backend->LastKeyToFrameUs()) / 1e6);
  }
  bare.Window.reset();
  host->View->SetFocus();
  host->Form->Window()->Focus();
  host->Backend->PumpUntil([&] { return host->Form->Window()->Focused(); }, 2000);
}
BENCHMARK(BM_GtkKeyToFrameBareWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

static void BM_GtkKeyDownToFrame(benchmark::State& state) { KeyToFrame(state, "Down"); }
BENCHMARK(BM_GtkKeyDownToFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

// Up and Down in turn in the middle of the window: the selection moves and nothing scrolls.
static void BM_GtkKeyUpDownInPlaceToFrame(benchmark::State& state) { KeyToFrame(state, "Up", "Down"); }
BENCHMARK(BM_GtkKeyUpDownInPlaceToFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

static void BM_GtkKeyRightToFrame(benchmark::State& state) { KeyToFrame(state, "Right"); }
BENCHMARK(BM_GtkKeyRightToFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

static void BM_GtkKeyPageDownToFrame(benchmark::State& state) { KeyToFrame(state, "Next"); }
BENCHMARK(BM_GtkKeyPageDownToFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

// The idle window: two seconds of the main loop with the view shown and nothing happening. The
// figure is the process's CPU time in that span (target: nothing measurable; the loop sleeps until
// an event, a timer or a posted task).
static void BM_GtkIdleWindowCpu(benchmark::State& state) {
  std::string why;
  TGtkViewHost* host = Host(why);
  if (!host) return state.SkipWithError(why.c_str());
  const auto cpuSeconds = [] {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  };
  host->Backend->PumpUntil([] { return false; }, 3000);  // what the last key left to do
  double busy = 0;
  for (auto _ : state) {
    const double before = cpuSeconds();
    host->Backend->PumpUntil([] { return false; }, 2000);
    busy = cpuSeconds() - before;
    state.SetIterationTime(busy);
  }
  state.counters["cpu_percent"] = busy / 2.0 * 100;
}
BENCHMARK(BM_GtkIdleWindowCpu)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// A wheel step down (button 5) over the middle of the 1920 by 1080 view, or Page Down in it:
// each scrolls the grid, from the event to the end of the frame that shows it.
static void WideScrollToFrame(benchmark::State& AState, bool AWheel) {
  std::string why;
  TGtkViewHost* host = WideHost(why);
  if (!host) return AState.SkipWithError(why.c_str());
  P::TUiPoint origin;
  if (!P::TGtkUiBackend::ScreenOrigin(host->Form->Window(), origin))
    return AState.SkipWithError("the wide window has no place on the screen");
  const std::string x = std::to_string(origin.X + 960), y = std::to_string(origin.Y + 540);
  if (AWheel) SendAndWait(*host, {"mousemove", x, y});
  double worst = 0;
  int32_t still = 0;
  for (auto _ : AState) {
    const float top = host->View->Controller()->Viewport().FScrollY;
    const bool shown = AWheel ? SendAndWait(*host, {"click", "5"}) : PressAndWait(*host, "Next");
    if (!shown) return AState.SkipWithError("no frame followed the scroll");
    still += host->View->Controller()->Viewport().FScrollY == top;
    const double seconds = static_cast<double>(host->Backend->LastKeyToFrameUs()) / 1e6;
    worst = std::max(worst, seconds);
    AState.SetIterationTime(seconds);
  }
  if (still > 0) AState.SkipWithError("a step did not scroll");
  AState.counters["worst_ms"] = worst * 1000;
}

static void BM_GtkWheelStepToFrame1080p(benchmark::State& state) { WideScrollToFrame(state, true); }
BENCHMARK(BM_GtkWheelStepToFrame1080p)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

static void BM_GtkPageDownScrollToFrame1080p(benchmark::State& state) { WideScrollToFrame(state, false); }
BENCHMARK(BM_GtkPageDownScrollToFrame1080p)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

#else
static void BM_GtkKeyDownToFrame(benchmark::State& state) { state.SkipWithError("built without GTK 4"); }
BENCHMARK(BM_GtkKeyDownToFrame);
#endif
