#pragma once
// The shared benchmark workloads (../shared/bench/gen.py), generated once into a temporary
// folder so that our figures compare with the peers' on the same files.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace QdvBench {

// The path of a workload file ("values.csv", "formulas.json", ...), generating the set on first
// use; empty when it cannot be generated (no python3).
inline std::string WorkloadFile(const std::string& AName, const std::string& AOnly) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "quadrivon-bench";
  const std::filesystem::path file = dir / AName;
  if (!std::filesystem::exists(file)) {
    const std::string cmd = "python3 " + std::string(QDV_SHARED_DIR) + "/bench/gen.py " + dir.string() +
                            " --only " + AOnly + " >/dev/null";
    if (std::system(cmd.c_str()) != 0 || !std::filesystem::exists(file)) return {};
  }
  return file.string();
}

}  // namespace QdvBench
