#include "Heap.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <latch>
#include <thread>
#include <vector>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace Demo {

#if defined(__linux__) && defined(__GLIBC__) && defined(MADV_HUGEPAGE)
void PrepareThreadHeaps(std::uintptr_t AMainHeapStart);
#endif

void* HeadFiller = nullptr;  // kept for the process (reachable: no leak)

void PrepareLargeHeap(bool AHelperHeaps) {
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
  // Below its first huge page boundary the heap comes in small pages, each faulted in on its own:
  // a block that is never touched takes that stretch, and what is allocated next lands on huge
  // pages.
  if (void* head = std::malloc(Probe)) {
    const auto at = reinterpret_cast<std::uintptr_t>(head);
    std::free(head);
    if (at < from && from - at > Probe) HeadFiller = std::malloc(from - at - 64);
  }
  if (AHelperHeaps) PrepareThreadHeaps(start);
#endif
}

#if defined(__linux__) && defined(__GLIBC__) && defined(MADV_HUGEPAGE)
constexpr unsigned MaxThreads = 24;
constexpr std::uintptr_t ArenaHeap = std::uintptr_t(64) << 20;  // where glibc aligns a thread heap
void* Fillers[MaxThreads] = {};  // kept for the process (reachable: no leak)

// Helper threads allocate from heaps of their own (glibc's arenas), which get 4 KiB pages like
// any other memory. A thread's arena outlives it and goes to the next thread that starts, so a
// few threads started at once here, each advising its new arena's heap, leave huge-page backed
// heaps for the loaders' and the evaluator's helpers to come.
void PrepareThreadHeaps(std::uintptr_t AMainHeapStart) {
  constexpr std::uintptr_t HugePage = std::uintptr_t(2) << 20;
  // As many as helpers run at once (the evaluator's, one fewer than the cores): each advised heap
  // holds up to a huge page of slack, which the memory of a large load can afford that many times.
  const unsigned cores = std::thread::hardware_concurrency();
  const unsigned count = std::clamp(cores > 1 ? cores - 1 : 1u, 1u, MaxThreads);
  std::latch allocated(static_cast<std::ptrdiff_t>(count));
  std::vector<std::thread> threads;
  threads.reserve(count);
  try {
    for (unsigned i = 0; i < count; ++i)
      threads.emplace_back([&allocated, AMainHeapStart, i] {
        void* probe = std::malloc(64);
        const auto at = reinterpret_cast<std::uintptr_t>(probe);
        // A block from the main heap (no arena to be had) is left alone: that heap is advised.
        if (probe && (at < AMainHeapStart || at >= reinterpret_cast<std::uintptr_t>(sbrk(0)))) {
          const std::uintptr_t heap = at & ~(ArenaHeap - 1);
          if (madvise(reinterpret_cast<void*>(heap), ArenaHeap, MADV_HUGEPAGE) == 0) {
            // The arena's first pages were touched as it was made, so the rest of its first huge
            // page's worth would come in small pages: a filler that is never touched takes it,
            // and the blocks to come start on huge pages. It costs address space only.
            const std::uintptr_t end = heap + HugePage, next = at + 96;
            if (end > next + 4096) Fillers[i] = std::malloc(end - next - 64);
          }
        }
        allocated.arrive_and_wait();  // all alive at once: each gets an arena of its own
        std::free(probe);
      });
  } catch (...) {
    // Fewer threads than asked: the latch is released for those that started.
    allocated.count_down(static_cast<std::ptrdiff_t>(count - threads.size()));
  }
  for (std::thread& thread : threads) thread.join();
}
#endif

}  // namespace Demo
