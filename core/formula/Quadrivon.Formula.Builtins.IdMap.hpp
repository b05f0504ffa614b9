#pragma once
// A map of 64-bit keys to 32-bit ids for the functions that group or tell apart a million
// values (GROUPBY, PIVOTBY, UNIQUE, SORT's ranks): open addressing in one array, so that adding a
// key allocates nothing and a lookup in a table larger than the caches costs one miss.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Quadrivon.LargeBlocks.hpp"

namespace Quadrivon::Builtins {

class TIdMap {
 public:
  static constexpr uint32_t None = UINT32_MAX;

  explicit TIdMap(std::size_t AExpected = 8) {
    Resize(std::bit_ceil(std::clamp<std::size_t>(AExpected * 2, 16, std::size_t{1} << 22)));
  }
  // The id stored for AKey; ANew (stored now) when there was none.
  uint32_t FindOrAdd(uint64_t AKey, uint32_t ANew, bool& AAdded) {
    if ((FSize + 1) * 2 > FSlots.size()) Resize(FSlots.size() * 2);
    for (std::size_t i = Mix(AKey) & FMask;; i = (i + 1) & FMask) {
      TSlot& slot = FSlots[i];
      if (slot.Id == None) {
        slot.Key = AKey;
        slot.Id = ANew;
        ++FSize;
        AAdded = true;
        return ANew;
      }
      if (slot.Key == AKey) {
        AAdded = false;
        return slot.Id;
      }
    }
  }
  uint32_t Find(uint64_t AKey) const {
    for (std::size_t i = Mix(AKey) & FMask;; i = (i + 1) & FMask) {
      const TSlot& slot = FSlots[i];
      if (slot.Id == None || slot.Key == AKey) return slot.Id;
    }
  }
  std::size_t Size() const noexcept { return FSize; }
  // Where a lookup of AKey starts (for prefetching); null for an empty table.
  const void* SlotOf(uint64_t AKey) const noexcept {
    return FSlots.empty() ? nullptr : FSlots.data() + (Mix(AKey) & FMask);
  }
  // Room for AExpected keys without growing.
  void Reserve(std::size_t AExpected) {
    const std::size_t capacity = std::bit_ceil(std::clamp<std::size_t>(AExpected * 2, 16, std::size_t{1} << 22));
    if (capacity > FSlots.size()) Resize(capacity);
  }

 private:
  struct TSlot {
    uint64_t Key = 0;
    uint32_t Id = None;
  };
  static uint64_t Mix(uint64_t X) noexcept {
    X ^= X >> 30;
    X *= 0xbf58476d1ce4e5b9ULL;
    X ^= X >> 27;
    X *= 0x94d049bb133111ebULL;
    return X ^ (X >> 31);
  }
  void Resize(std::size_t ACapacity) {
    std::vector<TSlot> slots;
    ReserveLarge(slots, ACapacity);
    slots.resize(ACapacity);
    FMask = ACapacity - 1;
    for (const TSlot& old : FSlots) {
      if (old.Id == None) continue;
      std::size_t i = Mix(old.Key) & FMask;
      while (slots[i].Id != None) i = (i + 1) & FMask;
      slots[i] = old;
    }
    FSlots.swap(slots);
  }

  std::vector<TSlot> FSlots;
  std::size_t FMask = 0;
  std::size_t FSize = 0;
};

}  // namespace Quadrivon::Builtins
