// Start-up of the demo host as a whole process on workbooks too small for the work to matter:
// what is left is the dynamic loader mapping the libraries and the process setting itself up.
// Each iteration spawns the demo and waits for it. A build with -DQDV_LAZY_LOAD=ON measures the
// demo that loads its drawing, text and packaging libraries on first use; compare its figures
// with a default build's to see what that buys.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct TRun {
  bool Ok = false;
  std::string Error;
  // User and system time of the child. (Its peak memory is not told apart: the kernel counts
  // the spawning process's pages in it, as the child starts on them.)
  double CpuSeconds = 0;
};

// Standard output goes to /dev/null (the dumps are not what is measured); standard error stays,
// so that a failing run says why.
TRun Spawn(const std::vector<std::string>& AArguments) {
  TRun run;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(QDV_DEMO));
  for (const std::string& argument : AArguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, QDV_DEMO, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    run.Error = std::string("cannot start ") + QDV_DEMO;
    return run;
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    run.Error = "the demo failed";
    return run;
  }
  auto seconds = [](const timeval& ATime) { return double(ATime.tv_sec) + double(ATime.tv_usec) / 1e6; };
  run.CpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  run.Ok = true;
  return run;
}

// A workbook of a dozen cells, written as XLSX by the demo itself from a CSV file.
class TTinyWorkbook {
 public:
  TTinyWorkbook() {
    char pattern[] = "/tmp/qdv-startup-XXXXXX";
    if (!mkdtemp(pattern)) return;
    FDir = pattern;
    const std::filesystem::path csv = FDir / "tiny.csv";
    std::ofstream(csv) << "Item,Amount,Share\nLicences,1234.5,0.25\nSupport,-99.125,0.75\nTotal,=SUM(B2:B3),1\n";
    if (Spawn({csv.string(), Xlsx()}).Ok) FReady = true;
  }
  ~TTinyWorkbook() {
    std::error_code ignored;
    if (!FDir.empty()) std::filesystem::remove_all(FDir, ignored);
  }
  bool Ready() const { return FReady; }
  std::string Xlsx() const { return (FDir / "tiny.xlsx").string(); }
  std::string Copy() const { return (FDir / "copy.xlsx").string(); }

 private:
  std::filesystem::path FDir;
  bool FReady = false;
};

const TTinyWorkbook& TinyWorkbook() {
  static const TTinyWorkbook workbook;
  return workbook;
}

enum TStartUpCase : uint8_t { sucSample, sucLoad, sucLoadAndSave };

void BM_DemoStartUp(benchmark::State& state, TStartUpCase ACase) {
  const TTinyWorkbook& tiny = TinyWorkbook();
  if (!tiny.Ready()) {
    state.SkipWithError("cannot write the tiny workbook with the demo");
    return;
  }
  std::vector<std::string> arguments;
  switch (ACase) {
    case sucSample:  // builds the sample in memory and prints it
      break;
    case sucLoad: arguments = {tiny.Xlsx(), "--dump"}; break;
    case sucLoadAndSave: arguments = {tiny.Xlsx(), tiny.Copy()}; break;
  }
  double cpu = 0;
  for (auto _ : state) {
    const TRun run = Spawn(arguments);
    if (!run.Ok) {
      state.SkipWithError(run.Error.c_str());
      return;
    }
    cpu += run.CpuSeconds;
  }
  state.counters["child_cpu_ms"] = cpu * 1e3 / double(state.iterations());
  state.SetLabel(QDV_DEMO_LAZY_LOAD ? "libraries loaded on first use" : "libraries linked");
}
BENCHMARK_CAPTURE(BM_DemoStartUp, Sample, sucSample)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DemoStartUp, LoadTinyXlsx, sucLoad)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DemoStartUp, LoadAndSaveTinyXlsx, sucLoadAndSave)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
