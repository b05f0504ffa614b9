// Runs a fuzz target without libFuzzer: every file named on the command line, or every file of a
// named folder, is passed once to LLVMFuzzerTestOneInput. The ordinary build compiles each target
// with this driver, so a target whose interfaces changed breaks the build, and the test suite
// replays each target's seeds through it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize);

namespace {

bool RunFile(const std::filesystem::path& APath) {
  std::ifstream in(APath, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", APath.c_str());
    return false;
  }
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  size_t runs = 0;
  bool ok = true;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path(argv[i]);
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
      std::vector<std::filesystem::path> files;
      for (const auto& entry : std::filesystem::directory_iterator(path, error))
        if (entry.is_regular_file()) files.push_back(entry.path());
      std::sort(files.begin(), files.end());
      for (const auto& file : files) {
        ok = RunFile(file) && ok;
        ++runs;
      }
    } else {
      ok = RunFile(path) && ok;
      ++runs;
    }
  }
  // An empty input is a case of its own for most parsers.
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(""), 0);
  ++runs;
  std::printf("%zu inputs run\n", runs);
  return ok && runs > 1 ? 0 : 1;
}
