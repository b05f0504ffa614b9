#include "Heap.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace Demo {

void PrepareLargeHeap() {
#if defined(__linux__) && defined(__GLIBC__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t HugePage = std::uintptr_t(2) << 20;
  constexpr std::size_t Pad = std::size_t(256) << 20;  // address space only: pages count once touched
  constexpr std::size_t Probe = 64 << 10;              // below the size malloc hands to mmap
  // The heap now grows by Pad at a time, so that the range advised below is the heap for a while.
  if (mallopt(M_TOP_PAD, static_cast<int>(Pad)) == 0) return;
  const auto start = reinterpret_cast<std::uintptr_t>(sbrk(0));
  void* probes[8] = {};
  std::size_t count = 0;
  while (count < 8 && reinterpret_cast<std::uintptr_t>(sbrk(0)) == start) {
    probes[count] = std::malloc(Probe);
    if (!probes[count]) break;
    ++count;
  }
  const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
  const std::uintptr_t from = (start + HugePage - 1) & ~(HugePage - 1);
  const std::uintptr_t to = end & ~(HugePage - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  for (std::size_t i = 0; i < count; ++i) std::free(probes[i]);
#endif
}

}  // namespace Demo
