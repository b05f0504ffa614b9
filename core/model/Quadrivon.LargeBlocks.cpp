/*
 * Rounds a block inward to 2 MiB boundaries and hands that span to madvise on Linux; elsewhere it
 * does nothing.
 */
#include "Quadrivon.LargeBlocks.hpp"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace Quadrivon {

void AdviseLargeBlock(void* AData, std::size_t ASize) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t LargePage = std::uintptr_t(2) << 20;
  if (!AData || ASize < LargeBlockBytes) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(AData);
  const std::uintptr_t start = (begin + LargePage - 1) & ~(LargePage - 1);
  const std::uintptr_t end = (begin + ASize) & ~(LargePage - 1);
  // An unaligned block may hold no whole page: 2 MiB starting at 1 MiB gives start and end both 2
  // MiB.
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
  (void)AData;
  (void)ASize;
#endif
}

}  // namespace Quadrivon
