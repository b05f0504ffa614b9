#pragma once
// Runs a check in a child process under a memory limit of 500 MB (the machine's own limit aside,
// a hang guard ends a child that never finishes), for crafted files that once took gigabytes.
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "QdvTest.hpp"

namespace BoundedRun {

// Under AddressSanitizer or ThreadSanitizer, whose own memory would count against the limit.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool Sanitized = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool Sanitized = true;
#else
inline constexpr bool Sanitized = QdvTest::Sanitized;
#endif
#else
inline constexpr bool Sanitized = QdvTest::Sanitized;
#endif

inline constexpr rlim_t MemoryLimit = rlim_t(500) << 20;

// The data this process holds now (heap and private writable mappings), in bytes.
inline rlim_t DataBytesNow() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (!status) return 0;
  char line[256];
  unsigned long kib = 0;
  while (std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "VmData: %lu kB", &kib) == 1) break;
  std::fclose(status);
  return rlim_t(kib) << 10;
}

// Builds a case's input in a child and reads it there with at most ALimit (MemoryLimit unless
// given) more data than the child held then (a sanitizer's shadow memory would count too, so
// sanitized builds only guard against hangs). ACheck returns "" for the expected result, else
// what went wrong; an exception it lets out is a failure too.
template <class TInput>
std::string RunBounded(const char* AName, const std::function<TInput()>& ABuild,
                       const std::function<std::string(const TInput&)>& ACheck, rlim_t ALimit = MemoryLimit) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child < 0) return "no child";
  if (child == 0) {
    ::close(pipeFds[0]);
    std::string result;
    try {
      const TInput input = ABuild();
      if (!Sanitized) {
        const rlimit limit{DataBytesNow() + ALimit, DataBytesNow() + ALimit};
        ::setrlimit(RLIMIT_DATA, &limit);
      }
      const auto start = std::chrono::steady_clock::now();
      result = ACheck(input);
      rusage usage{};
      ::getrusage(RUSAGE_SELF, &usage);
      // Not asserted (the machine's load decides the time): shown for whoever reads the log.
      std::printf(
          "  %s: %lld ms, peak %ld MB\n", AName,
          static_cast<long long>(
              std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()),
          usage.ru_maxrss >> 10);
      std::fflush(stdout);
    } catch (const std::bad_alloc&) {
      result = "ran out of its " + std::to_string(ALimit >> 20) + " MB";
    } catch (const std::exception& e) {
      result = std::string("unexpected error: ") + e.what();
    }
    if (result.empty()) result = "ok";
    (void)!::write(pipeFds[1], result.data(), result.size());
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string result;
  char buffer[4096];
  const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(10);  // a hang, not a speed
  for (;;) {
    pollfd p{pipeFds[0], POLLIN, 0};
    if (::poll(&p, 1, 200) > 0) {
      const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      result.append(buffer, static_cast<std::size_t>(n));
    } else if (std::chrono::steady_clock::now() > guard) {
      ::kill(child, SIGKILL);
      result = "did not finish";
      break;
    }
  }
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (result.empty())
    return "the child died (signal " + std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0) + ")";
  return result == "ok" ? "" : result;
}

// "" when one of AMessages holds AText, else what went wrong and every message: for checks that
// return their fault as text.
inline std::string Said(const std::vector<std::string>& AMessages, const std::string& AText) {
  for (const std::string& m : AMessages)
    if (m.find(AText) != std::string::npos) return {};
  std::string all;
  for (const std::string& m : AMessages) all += "\n  " + m;
  return "no message \"" + AText + "\" among:" + all;
}

}  // namespace BoundedRun
