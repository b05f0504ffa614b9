/*
 * Answers RTD formulas and works out which cells need recomputing when a topic changes. EvalRtd
 * turns its arguments into text and hands them to Evaluate, which tries the provider, then a
 * server through TryServerValue, then the last value kept. The string built by TopicKey joins the
 * subscriptions, the kept values and each server's id maps, so one topic has to give the same key
 * on every path. A server's notice raises a flag in its callback object; ProcessServerUpdates
 * later takes the flag, fetches the changes and fires the subscribed cells.
 */
#include "Quadrivon.Formula.Rtd.hpp"

#include <cmath>

#include "Quadrivon.Strings.hpp"
#include "Quadrivon.Workbook.hpp"

namespace Quadrivon {

// The object a server calls back on. The release store pairs with the acquire in Take, so what the
// server wrote before its notice is visible to the thread that then refreshes. Several notices
// before one Take count as one.
class TQuadrivonRtdHub::TUpdateEvent final : public Platform::IRtdUpdateEvent {
 public:
  void UpdateNotify() override { FPending.store(true, std::memory_order_release); }
  // Reading and clearing are one atomic step, so a notice that comes in between is not wiped out
  // unseen.
  bool Take() noexcept { return FPending.exchange(false, std::memory_order_acq_rel); }
  bool Pending() const noexcept { return FPending.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> FPending{false};
};

namespace {

// Dates travel as plain numbers, and a Boolean is true for any number but zero. Kinds not listed
// here, such as an empty variant, become "#N/A".
TCellValue FromVariant(const Platform::TComVariant& AValue) {
  using Platform::TComVariantKind;
  switch (AValue.Kind) {
    case TComVariantKind::Integer:
    case TComVariantKind::Double:
    case TComVariantKind::Date: return FiniteOrNum(AValue.Number);
    case TComVariantKind::Boolean: return TCellValue::FromBoolean(AValue.Number != 0.0);
    case TComVariantKind::Text: return TCellValue::FromText(AValue.Text);
    default: return TCellValue::FromError(ceNA);
  }
}

}  // namespace

TQuadrivonRtdHub::TQuadrivonRtdHub() = default;

TQuadrivonRtdHub::~TQuadrivonRtdHub() {
  for (auto& [name, entry] : FServers) {
    // The try stands inside the loop so that one raising server does not stop the next from being
    // ended, and so that nothing leaves the destructor. The callbacks live until the body is done,
    // so a late notice during ServerTerminate still has its object.
    try {
      for (const auto& [id, key] : entry.TopicKeys) entry.Server->DisconnectData(id);
      entry.Server->ServerTerminate();
    } catch (...) {
      // A server that raises while it ends has nothing more to give.
    }
  }
}

// Example: ProgID " my.srv ", an empty server and the topics "a", "B" give MY.SRV, separator,
// nothing, separator, a, separator, B. The empty server keeps its separator, so a topic cannot
// slide into the server's place.
std::u16string TQuadrivonRtdHub::TopicKey(std::u16string_view AProgId, std::u16string_view AServer,
                                          std::span<const std::u16string> ATopics) {
  // The unit separator cannot occur in a ProgID, server name or topic typed into a formula.
  std::u16string key = AsciiUpperCase(TrimBlanks(AProgId));
  key += u'\x1F';
  key += AsciiUpperCase(TrimBlanks(AServer));
  for (const std::u16string& topic : ATopics) {
    key += u'\x1F';
    key += topic;
  }
  return key;
}

void TQuadrivonRtdHub::Subscribe(std::u16string_view AProgId, std::u16string_view AServer,
                                 std::span<const std::u16string> ATopics, int32_t ASheetIndex, int32_t ACol,
                                 int32_t ARow) {
  // The set holds a cell once per topic, however often the cell is evaluated.
  FSubscribers[TopicKey(AProgId, AServer, ATopics)].insert({ASheetIndex, ACol, ARow});
}

void TQuadrivonRtdHub::ClearSubscriptions() noexcept {
  FSubscribers.clear();
  FLastValues.clear();
  // With this emptied, the provider is told of each topic again on its next evaluation. The
  // servers' topic ids stay while the kept values go, so TryServerValue then calls ConnectData
  // again under the old id.
  FConnected.clear();
  FFailedProgIds.clear();
}

TCellValue TQuadrivonRtdHub::Evaluate(std::u16string_view AProgId, std::u16string_view AServer,
                                      std::span<const std::u16string> ATopics, IQuadrivonRtdProvider* AProvider,
                                      int32_t ASheetIndex, int32_t ACol, int32_t ARow) {
  if (TrimBlanks(AProgId).empty() || ATopics.empty()) return TCellValue::FromError(ceNA);
  const std::u16string key = TopicKey(AProgId, AServer, ATopics);
  if (ACol >= 1 && ARow >= 1) FSubscribers[key].insert({ASheetIndex, ACol, ARow});  // not for a bare formula text
  if (AProvider) {
    const std::vector<std::u16string> topics(ATopics.begin(), ATopics.end());
    try {
      // The key goes in before the call, so a ConnectTopic that raises is not repeated for this
      // topic until ClearSubscriptions. The raise also skips TryGetValue, and the evaluation goes
      // on to the server.
      if (FConnected.insert(key).second)
        AProvider->ConnectTopic(std::u16string(AProgId), std::u16string(AServer), topics);
      TCellValue value;
      if (AProvider->TryGetValue(std::u16string(AProgId), std::u16string(AServer), topics, value)) {
        // Kept so that a later evaluation where neither provider nor server answers can still show
        // this value.
        FLastValues[key] = value;
        return value;
      }
    } catch (...) {
      // A provider that raises answers nothing for this evaluation.
    }
  }
  TCellValue value;
  if (TryServerValue(AProgId, key, ATopics, value)) return value;
  const auto last = FLastValues.find(key);
  return last != FLastValues.end() ? last->second : TCellValue::FromError(ceNA);
}

bool TQuadrivonRtdHub::TryServerValue(std::u16string_view AProgId, const std::u16string& AKey,
                                      std::span<const std::u16string> ATopics, TCellValue& AValue) {
  const std::u16string name = AsciiUpperCase(TrimBlanks(AProgId));
  // A failed ProgID is turned away here, so a sheet full of cells naming it does not start the
  // server once per cell.
  if (name.empty() || FFailedProgIds.count(name)) return false;
  auto found = FServers.find(name);
  if (found == FServers.end()) {
    TServerEntry entry;
    entry.Server = Platform::TComServerRegistry::Create(TrimBlanks(AProgId));
    entry.Callback = std::make_unique<TUpdateEvent>();
    bool started = false;
    if (entry.Server) {
      try {
        // The server gets a raw pointer to the callback. Moving the entry into FServers moves the
        // unique_ptr and not the object, so the pointer stays good.
        started = entry.Server->ServerStart(entry.Callback.get());
      } catch (...) {
        started = false;
      }
    }
    if (!started) {
      FFailedProgIds.insert(name);
      return false;
    }
    // A server enters the map after it has started, so the destructor terminates started servers
    // alone.
    found = FServers.emplace(name, std::move(entry)).first;
  }
  TServerEntry& entry = found->second;
  int32_t id = 0;
  if (const auto known = entry.TopicIds.find(AKey); known != entry.TopicIds.end()) {
    // A known topic is answered from the kept value without a call to the server. A known id
    // without a value occurs after ClearSubscriptions or a ConnectData that raised; the topic is
    // then connected again under the same id.
    if (const auto last = FLastValues.find(AKey); last != FLastValues.end()) {
      AValue = last->second;
      return true;
    }
    id = known->second;
  } else {
    // The largest id is not handed out, so the increment below cannot overflow.
    if (entry.NextTopicId == INT32_MAX) return false;
    id = entry.NextTopicId++;
    entry.TopicIds.emplace(AKey, id);
    entry.TopicKeys.emplace(id, AKey);
  }
  try {
    bool getNewValues = true;
    AValue = FromVariant(
        entry.Server->ConnectData(id, std::vector<std::u16string>(ATopics.begin(), ATopics.end()), getNewValues));
  } catch (...) {
    return false;
  }
  FLastValues[AKey] = AValue;
  return true;
}

void TQuadrivonRtdHub::Fire(const std::vector<TCellKey>& ACells) const {
  if (!FOnDirty) return;
  for (const auto& [sheet, col, row] : ACells) FOnDirty(sheet, col, row);
}

void TQuadrivonRtdHub::NotifyUpdate(std::u16string_view AProgId, std::u16string_view AServer,
                                    std::span<const std::u16string> ATopics) {
  // A lookup with find leaves no empty set behind for an unknown topic, which SubscriptionCount
  // would count.
  auto found = FSubscribers.find(TopicKey(AProgId, AServer, ATopics));
  if (found == FSubscribers.end()) return;
  Fire(std::vector<TCellKey>(found->second.begin(), found->second.end()));  // a handler may subscribe anew
}

void TQuadrivonRtdHub::NotifyUpdateAll() {
  ProcessServerUpdates();
  // The set merges the topics' cells, so a cell subscribed to two topics is fired once in this
  // pass.
  std::set<TCellKey> cells;
  for (const auto& [topic, subscribers] : FSubscribers) cells.insert(subscribers.begin(), subscribers.end());
  Fire(std::vector<TCellKey>(cells.begin(), cells.end()));
}

bool TQuadrivonRtdHub::HasPendingServerUpdates() const noexcept {
  // Reads the flags without clearing them, so asking does not use up an update.
  for (const auto& [name, entry] : FServers)
    if (entry.Callback->Pending()) return true;
  return false;
}

std::size_t TQuadrivonRtdHub::ProcessServerUpdates() {
  std::set<TCellKey> cells;
  std::size_t changed = 0;
  for (auto& [name, entry] : FServers) {
    // The flag is taken before RefreshData. A notice that arrives during the refresh raises it
    // again and is handled next time; clearing it afterwards would lose that notice.
    if (!entry.Callback->Take()) continue;
    std::vector<std::pair<int32_t, Platform::TComVariant>> updates;
    try {
      updates = entry.Server->RefreshData();
    } catch (...) {
      continue;  // the next notice asks again
    }
    for (const auto& [id, value] : updates) {
      const auto key = entry.TopicKeys.find(id);
      // Ids this hub did not give out are passed over.
      if (key == entry.TopicKeys.end()) continue;
      FLastValues[key->second] = FromVariant(value);
      // Counts each update with a known id, whether or not a cell subscribes to it.
      ++changed;
      if (const auto subscribers = FSubscribers.find(key->second); subscribers != FSubscribers.end())
        cells.insert(subscribers->second.begin(), subscribers->second.end());
    }
  }
  // Fired after the loops are done, because a handler may evaluate cells and so change the maps
  // walked above.
  Fire(std::vector<TCellKey>(cells.begin(), cells.end()));
  return changed;
}

TCellValue EvalRtd(std::span<const TFormulaArg> AArgs, const TFormulaContext& AContext) {
  if (AArgs.size() < 3 || !AContext.RtdHub) return TCellValue::FromError(ceNA);
  std::vector<TCellValue> values;
  for (const TFormulaArg& arg : AArgs) {
    // The first error in argument order is the result, found before any topic is subscribed.
    values.push_back(arg.First());
    if (values.back().Kind == cvkError) return values.back();
  }
  const std::u16string progId(TrimBlanks(values[0].ToDisplayString()));
  const std::u16string server(TrimBlanks(values[1].ToDisplayString()));
  std::vector<std::u16string> topics;
  // Topics keep their blanks, since they are matched exactly; ProgID and server are trimmed above.
  for (std::size_t i = 2; i < values.size(); ++i) topics.push_back(values[i].ToDisplayString());
  IQuadrivonRtdProvider* provider = AContext.Workbook ? AContext.Workbook->RtdProvider().get() : nullptr;
  return AContext.RtdHub->Evaluate(progId, server, topics, provider, AContext.SheetIndex, AContext.EvalCol,
                                   AContext.EvalRow);
}

}  // namespace Quadrivon
