/*
 * Keeps the texts in a list ordered by use, with an index of iterators into it, so neither a
 * lookup nor an eviction searches the list. FBytes follows the list through each change.
 */
#include "Quadrivon.WebCache.hpp"

namespace Quadrivon {

std::size_t TWebCache::BytesOf(const TEntry& AEntry) noexcept {
  return (AEntry.first.size() + AEntry.second.size()) * sizeof(char16_t);
}

bool TWebCache::TryGet(std::u16string_view AUrl, std::u16string& ABody) const {
  const auto found = FIndex.find(AUrl);
  if (found == FIndex.end()) return false;
  // Splicing relinks the node without copying it, so the iterator in the index stays valid.
  FEntries.splice(FEntries.begin(), FEntries, found->second);
  ABody = found->second->second;
  return true;
}

void TWebCache::Put(std::u16string_view AUrl, std::u16string_view ABody) {
  if (const auto found = FIndex.find(AUrl); found != FIndex.end()) {
    FBytes -= BytesOf(*found->second);
    FEntries.erase(found->second);
    FIndex.erase(found);
  }
  // An older body for the URL is already gone here, so a text too large to keep leaves no stale
  // one behind.
  if ((AUrl.size() + ABody.size()) * sizeof(char16_t) > FLimitBytes) return;
  FEntries.emplace_front(std::u16string(AUrl), std::u16string(ABody));
  FIndex.emplace(FEntries.front().first, FEntries.begin());
  FBytes += BytesOf(FEntries.front());
  FFailed.erase(std::u16string(AUrl));
  Evict();
}

void TWebCache::Clear() noexcept {
  FIndex.clear();
  FEntries.clear();
  FFailed.clear();
  FBytes = 0;
}

void TWebCache::SetLimitBytes(std::size_t ABytes) {
  FLimitBytes = ABytes;
  Evict();
}

void TWebCache::Evict() {
  while (FBytes > FLimitBytes && !FEntries.empty()) {
    FBytes -= BytesOf(FEntries.back());
    // The key is a view into the entry's URL, so it leaves the index before the entry is freed.
    FIndex.erase(FEntries.back().first);
    FEntries.pop_back();
  }
}

}  // namespace Quadrivon
