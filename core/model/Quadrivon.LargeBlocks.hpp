#pragma once
// Large arrays that are filled once from end to end (a million cell values read from a sheet, the
// tables a function over a million rows builds): their memory is fresh from the system, and the
// kernel faults in each 4 KiB page on its first write. Asking for large pages makes that one fault
// per 2 MiB, which turns the cost of touching 64 MB from hundreds of milliseconds into a few.
// Only an advice: where the system offers no large pages nothing changes.

#include <cstddef>
#include <vector>

namespace Quadrivon {

// Blocks below this size are left alone: they come from the heap, not from fresh mappings.
constexpr std::size_t LargeBlockBytes = std::size_t(2) << 20;

// Advises large pages for the whole 2 MiB pages inside [AData, AData + ASize) of a block at least
// LargeBlockBytes long; nothing for a smaller one.
void AdviseLargeBlock(void* AData, std::size_t ASize) noexcept;

// Asks for the memory at AData to be brought into the cache (nothing for null): for loops whose
// next reads are known a few steps ahead but lie anywhere in a large block. Always inlined: a
// compiler may drop a call to a function that only prefetches, as it has no effect it can see.
[[gnu::always_inline]] inline void Prefetch(const void* AData) noexcept {
  if (AData) __builtin_prefetch(AData);
}

// AVector.reserve(ACount), with the room past the current elements advised as a large block.
template <class T>
void ReserveLarge(std::vector<T>& AVector, std::size_t ACount) {
  AVector.reserve(ACount);
  AdviseLargeBlock(AVector.data() + AVector.size(), (AVector.capacity() - AVector.size()) * sizeof(T));
}

// AVector.assign(ACount, AValue) into a large block when it needs a new one.
template <class T>
void AssignLarge(std::vector<T>& AVector, std::size_t ACount, const T& AValue) {
  if (AVector.capacity() < ACount) {
    AVector.clear();
    ReserveLarge(AVector, ACount);
  }
  AVector.assign(ACount, AValue);
}

// A copy of [AFirst, ALast) in a large block.
template <class T, class It>
std::vector<T> LargeCopy(It AFirst, It ALast) {
  std::vector<T> copy;
  ReserveLarge(copy, static_cast<std::size_t>(ALast - AFirst));
  copy.assign(AFirst, ALast);
  return copy;
}

}  // namespace Quadrivon
