#pragma once
// The real-time-data hub, reduced to what the evaluator needs today: cells subscribe to topics,
// and an update of a topic (or of all) names the subscribed cells through OnDirty. Server
// connections, last values and failed ProgIDs are not kept here yet.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <vector>

namespace Quadrivon {

class TQuadrivonRtdHub {
 public:
  using TDirtyEvent = std::function<void(int32_t ASheetIndex, int32_t ACol, int32_t ARow)>;

  const TDirtyEvent& OnDirty() const noexcept { return FOnDirty; }
  void SetOnDirty(TDirtyEvent AHandler) { FOnDirty = std::move(AHandler); }

  void Subscribe(std::u16string_view AProgId, std::u16string_view AServer, std::span<const std::u16string> ATopics,
                 int32_t ASheetIndex, int32_t ACol, int32_t ARow);
  void ClearSubscriptions() noexcept { FSubscribers.clear(); }
  // OnDirty for every cell subscribed to the topic, in subscription key order.
  void NotifyUpdate(std::u16string_view AProgId, std::u16string_view AServer, std::span<const std::u16string> ATopics);
  // OnDirty for every subscribed cell of every topic, each cell once.
  void NotifyUpdateAll();
  std::size_t SubscriptionCount() const noexcept { return FSubscribers.size(); }

 private:
  using TCellKey = std::tuple<int32_t, int32_t, int32_t>;
  static std::u16string TopicKey(std::u16string_view AProgId, std::u16string_view AServer,
                                 std::span<const std::u16string> ATopics);
  void Fire(const std::vector<TCellKey>& ACells) const;

  std::map<std::u16string, std::set<TCellKey>> FSubscribers;
  TDirtyEvent FOnDirty;
};

}  // namespace Quadrivon
