#pragma once
// The real-time-data hub behind RTD(progId, server, topic1, ...). Cells subscribe to topics; a
// value comes from the workbook's RTD provider when it has one for the topic, else from an
// in-process real-time-data server registered under the ProgID (platform/com). Each topic is
// connected to its server once (one topic id per topic); later evaluations read the value the
// hub keeps. When a server reports an update, ProcessServerUpdates asks it which topics changed,
// keeps their new values and names exactly the cells subscribed to them through OnDirty, so the
// evaluator recomputes them. NotifyUpdate and NotifyUpdateAll name the cells of one or of every
// topic (a host's own refresh, or a timer).
//
// Topic keys: ProgID and server ignoring ASCII case, topics exactly. A server that fails to
// start, or raises, gives "#N/A" (or the last value known for the topic); a ProgID that failed is
// not tried again until ClearSubscriptions. Everything runs on the evaluating thread except the
// servers' update notices, which may come from any thread and only raise a flag.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "Quadrivon.ExternalData.hpp"
#include "Quadrivon.Formula.Builtins.hpp"
#include "Quadrivon.Platform.Com.hpp"

namespace Quadrivon {

class TQuadrivonRtdHub {
 public:
  using TDirtyEvent = std::function<void(int32_t ASheetIndex, int32_t ACol, int32_t ARow)>;

  TQuadrivonRtdHub();
  ~TQuadrivonRtdHub();
  TQuadrivonRtdHub(const TQuadrivonRtdHub&) = delete;
  TQuadrivonRtdHub& operator=(const TQuadrivonRtdHub&) = delete;

  const TDirtyEvent& OnDirty() const noexcept { return FOnDirty; }
  void SetOnDirty(TDirtyEvent AHandler) { FOnDirty = std::move(AHandler); }

  // The value of a topic for the cell, subscribing the cell.
  TCellValue Evaluate(std::u16string_view AProgId, std::u16string_view AServer, std::span<const std::u16string> ATopics,
                      IQuadrivonRtdProvider* AProvider, int32_t ASheetIndex, int32_t ACol, int32_t ARow);
  void Subscribe(std::u16string_view AProgId, std::u16string_view AServer, std::span<const std::u16string> ATopics,
                 int32_t ASheetIndex, int32_t ACol, int32_t ARow);
  // Forgets subscriptions, kept values, announced topics and failed ProgIDs; started servers
  // and their topic ids stay.
  void ClearSubscriptions() noexcept;
  // OnDirty for every cell subscribed to the topic, in subscription key order.
  void NotifyUpdate(std::u16string_view AProgId, std::u16string_view AServer, std::span<const std::u16string> ATopics);
  // Takes the servers' pending updates, then OnDirty for every subscribed cell, each cell once.
  void NotifyUpdateAll();
  // For each server that reported an update: its changed topics' values are kept and OnDirty
  // names the cells subscribed to them. The number of topics that changed.
  std::size_t ProcessServerUpdates();
  bool HasPendingServerUpdates() const noexcept;

  std::size_t SubscriptionCount() const noexcept { return FSubscribers.size(); }
  std::size_t StartedServerCount() const noexcept { return FServers.size(); }

 private:
  using TCellKey = std::tuple<int32_t, int32_t, int32_t>;
  class TUpdateEvent;
  struct TServerEntry {
    Platform::IRtdServerPtr Server;
    std::unique_ptr<TUpdateEvent> Callback;
    int32_t NextTopicId = 1;
    std::map<std::u16string, int32_t> TopicIds;   // topic key -> id given to the server
    std::map<int32_t, std::u16string> TopicKeys;  // and back
  };

  static std::u16string TopicKey(std::u16string_view AProgId, std::u16string_view AServer,
                                 std::span<const std::u16string> ATopics);
  bool TryServerValue(std::u16string_view AProgId, const std::u16string& AKey, std::span<const std::u16string> ATopics,
                      TCellValue& AValue);
  void Fire(const std::vector<TCellKey>& ACells) const;

  std::map<std::u16string, std::set<TCellKey>> FSubscribers;
  std::map<std::u16string, TCellValue> FLastValues;
  std::set<std::u16string> FConnected;              // topics announced to the provider
  std::map<std::u16string, TServerEntry> FServers;  // by upper-case ProgID
  std::set<std::u16string> FFailedProgIds;
  TDirtyEvent FOnDirty;
};

// RTD(progId, server, topic1, ...): "#N/A" with fewer than 3 arguments or without a hub; an
// error among the arguments is passed on.
TCellValue EvalRtd(std::span<const TFormulaArg> AArgs, const TFormulaContext& AContext);

}  // namespace Quadrivon
