/*
 * Keeps a count of live refusals, shared by all threads; the check before a thread start throws
 * while it is above zero.
 */
#include "Quadrivon.HelperThread.hpp"

#include <atomic>

namespace Quadrivon {

namespace {

// A count rather than a flag, so overlapping refusals may end in any order.
std::atomic<int> Refusals{0};

}  // namespace

void CheckHelperThreadAllowed() {
  if (Refusals.load(std::memory_order_relaxed) > 0)
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no helper thread");
}

TRefuseHelperThreads::TRefuseHelperThreads() noexcept { Refusals.fetch_add(1, std::memory_order_relaxed); }

TRefuseHelperThreads::~TRefuseHelperThreads() { Refusals.fetch_sub(1, std::memory_order_relaxed); }

}  // namespace Quadrivon
