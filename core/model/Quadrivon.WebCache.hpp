#pragma once
// The web cache of a workbook: response texts of the web functions by URL (compared exactly),
// bounded by the bytes their texts hold. A lookup makes an entry the most recent one; when a new
// entry passes the bound, the least recently used entries go first. An entry larger than the
// whole bound is not kept.
//
// Beside the texts it remembers which URLs failed during the current recalculation, so that two
// formulas reading one unreachable address make one request; the evaluator forgets the
// failures when the next recalculation begins.
//
// How the workbook may reach the network is part of it too: whether external data is allowed at
// all (off for a workbook loaded from a file until the host allows it), whether addresses on
// this computer or on the private network may be asked, and the address of the stock-chart
// service.

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace Quadrivon {

struct TWebAccessOptions {
  static constexpr std::size_t DefaultCacheLimitBytes = 64u * 1024u * 1024u;

  bool AllowLoopback = false;        // 127.0.0.0/8, ::1, localhost
  bool AllowPrivateNetwork = false;  // 10/8, 172.16/12, 192.168/16, link-local, fc00::/7 (and loopback)
  bool AllowProxy = false;           // the environment's proxy (http_proxy, https_proxy, all_proxy)
  std::size_t CacheLimitBytes = DefaultCacheLimitBytes;
  // Scheme and host (optionally a port and a path prefix) of the stock-chart service.
  std::u16string StockChartServiceUrl = u"https://query1.finance.yahoo.com";
};

class TWebCache {
 public:
  TWebCache() = default;
  TWebCache(const TWebCache&) = delete;  // the index holds views into the entries
  TWebCache& operator=(const TWebCache&) = delete;
  TWebCache(TWebCache&&) noexcept = default;
  TWebCache& operator=(TWebCache&&) noexcept = default;

  bool TryGet(std::u16string_view AUrl, std::u16string& ABody) const;
  void Put(std::u16string_view AUrl, std::u16string_view ABody);
  void Clear() noexcept;
  // Drops least recently used entries until the texts fit in ABytes, and keeps that bound.
  void SetLimitBytes(std::size_t ABytes);
  std::size_t LimitBytes() const noexcept { return FLimitBytes; }
  std::size_t SizeBytes() const noexcept { return FBytes; }
  std::size_t Count() const noexcept { return FIndex.size(); }

  void MarkFailed(std::u16string_view AUrl) { FFailed.emplace(AUrl); }
  bool HasFailed(std::u16string_view AUrl) const { return FFailed.count(std::u16string(AUrl)) != 0; }
  void ForgetFailures() noexcept { FFailed.clear(); }

 private:
  using TEntry = std::pair<std::u16string, std::u16string>;  // URL, body
  using TList = std::list<TEntry>;
  static std::size_t BytesOf(const TEntry& AEntry) noexcept;
  void Evict();

  mutable TList FEntries;  // most recent first; a lookup moves its entry to the front
  std::unordered_map<std::u16string_view, TList::iterator> FIndex;  // views into FEntries' URLs
  std::unordered_set<std::u16string> FFailed;
  std::size_t FBytes = 0;
  std::size_t FLimitBytes = TWebAccessOptions::DefaultCacheLimitBytes;
};

}  // namespace Quadrivon
