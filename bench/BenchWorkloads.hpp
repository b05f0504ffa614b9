#pragma once
// The shared benchmark workloads (bench/workloads/gen.py), generated once into a temporary
// folder so that our figures compare with the peers' on the same files.

#include <malloc.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <streambuf>
#include <string>

namespace QdvBench {

// Bytes the heap holds for the program now, mapped blocks included.
inline std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// The process's peak resident size so far, in MB: run one benchmark per process
// (--benchmark_filter) to read it for that one alone.
inline double PeakResidentMB() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The path of a workload file ("values.csv", "formulas.json", ...), generating the set on first
// use; empty when it cannot be generated (no python3).
inline std::string WorkloadFile(const std::string& AName, const std::string& AOnly) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "quadrivon-bench";
  const std::filesystem::path file = dir / AName;
  if (!std::filesystem::exists(file)) {
    const std::string cmd =
        "python3 " + std::string(QDV_WORKLOAD_GENERATOR) + " " + dir.string() + " --only " + AOnly + " >/dev/null";
    if (std::system(cmd.c_str()) != 0 || !std::filesystem::exists(file)) return {};
  }
  return file.string();
}

// Counts what a writer hands over, as a file would take it, without keeping it: saves are timed
// without the disk.
class TCountingBuf : public std::streambuf {
 public:
  std::size_t Count = 0;

 protected:
  std::streamsize xsputn(const char*, std::streamsize ASize) override {
    Count += static_cast<std::size_t>(ASize);
    return ASize;
  }
  int_type overflow(int_type ACh) override {
    ++Count;
    return traits_type::not_eof(ACh);
  }
};

}  // namespace QdvBench
