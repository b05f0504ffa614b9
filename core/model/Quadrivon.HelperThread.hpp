#pragma once
// Where the model and the formula engine start their helper threads. A system out of threads
// makes std::thread throw std::system_error; every caller then does the work on its own thread.
// That path is rare in the field and would go untested, so a test can make every start here
// fail the same way (TRefuseHelperThreads).

#include <system_error>
#include <thread>
#include <utility>

namespace Quadrivon {

// Throws std::system_error (resource_unavailable_try_again) while a TRefuseHelperThreads lives.
void CheckHelperThreadAllowed();

template <class F>
std::thread StartHelperThread(F&& AFunc) {
  CheckHelperThreadAllowed();
  return std::thread(std::forward<F>(AFunc));
}

// Test hook: while one lives (on any thread), no helper thread starts.
class TRefuseHelperThreads {
 public:
  TRefuseHelperThreads() noexcept;
  ~TRefuseHelperThreads();
  TRefuseHelperThreads(const TRefuseHelperThreads&) = delete;
  TRefuseHelperThreads& operator=(const TRefuseHelperThreads&) = delete;
};

}  // namespace Quadrivon
