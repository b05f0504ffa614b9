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
  constexpr std::size_t MmapThreshold = std::size_t(32) << 20;
  // The heap now grows by Pad at a time, so that the range advised below is the heap for a while.
  if (mallopt(M_TOP_PAD, static_cast<int>(Pad)) == 0) return;
  // Setting the pad stops malloc from raising its mmap threshold as it goes, which would leave
  // every block above 128 KiB (read buffers, cell chunks of a sheet) to fresh pages of its own,
  // faulted in anew each time; such blocks come from the heap and are reused instead.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(MmapThreshold));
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
