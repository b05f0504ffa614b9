#pragma once
// Real-time-data servers held in this process and found by name, where the original platform
// created a COM server from its ProgID. A server is made by the factory registered under its
// name (names compare without regard to ASCII case), started once with an update callback, and
// asked for one value per topic id. When its data change it calls UpdateNotify on the callback;
// the hub then asks RefreshData for the topics that changed. Values cross this layer as a small
// variant of the kinds the real-time-data protocol knows.
//
// The registry is process-wide and guarded by a lock; servers themselves are called on the
// thread that evaluates formulas. UpdateNotify may come from any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Quadrivon::Platform {

enum class TComVariantKind : uint8_t { Empty, Null, Integer, Double, Date, Boolean, Text, Error };

struct TComVariant {
  TComVariantKind Kind = TComVariantKind::Empty;
  double Number = 0.0;  // Integer, Double, Date (day serial), Boolean (0 or 1)
  std::u16string Text;  // Text

  static TComVariant FromDouble(double AValue) { return {TComVariantKind::Double, AValue, {}}; }
  static TComVariant FromInteger(int64_t AValue) { return {TComVariantKind::Integer, static_cast<double>(AValue), {}}; }
  static TComVariant FromDate(double ASerial) { return {TComVariantKind::Date, ASerial, {}}; }
  static TComVariant FromBoolean(bool AValue) { return {TComVariantKind::Boolean, AValue ? 1.0 : 0.0, {}}; }
  static TComVariant FromText(std::u16string AText) { return {TComVariantKind::Text, 0.0, std::move(AText)}; }
};

// What a server calls when some of its topics have new values.
class IRtdUpdateEvent {
 public:
  virtual ~IRtdUpdateEvent() = default;
  virtual void UpdateNotify() = 0;
};

class IRtdServer {
 public:
  virtual ~IRtdServer() = default;
  // False refuses to start. The callback outlives every later call on the server.
  virtual bool ServerStart(IRtdUpdateEvent* ACallback) = 0;
  // The first value of a newly connected topic.
  virtual TComVariant ConnectData(int32_t ATopicId, const std::vector<std::u16string>& AStrings,
                                  bool& AGetNewValues) = 0;
  // The topics whose values changed since the last call, with their values.
  virtual std::vector<std::pair<int32_t, TComVariant>> RefreshData() = 0;
  virtual void DisconnectData(int32_t ATopicId) = 0;
  virtual void ServerTerminate() = 0;
};

using IRtdServerPtr = std::shared_ptr<IRtdServer>;
using TRtdServerFactory = std::function<IRtdServerPtr()>;

class TComServerRegistry {
 public:
  // Replaces an earlier factory of the same name. An empty name is ignored.
  static void Register(std::u16string_view AProgId, TRtdServerFactory AFactory);
  static void Unregister(std::u16string_view AProgId);
  static bool IsRegistered(std::u16string_view AProgId);
  // A new server from the factory of the name; null when none is registered or the factory
  // gives none or raises.
  static IRtdServerPtr Create(std::u16string_view AProgId);
};

}  // namespace Quadrivon::Platform
