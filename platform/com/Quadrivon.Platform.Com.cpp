/*
 * Keeps one process-wide map from folded name to factory. Each public method folds the name and
 * takes the lock before it touches the map, and Create runs the factory it found only after
 * letting the lock go.
 */
#include "Quadrivon.Platform.Com.hpp"

#include <map>
#include <mutex>

namespace Quadrivon::Platform {

namespace {

// Subtracts 32 from a to z only, so "Rtd.x" and "RTD.X" give the same key while accented letters
// stay distinct.
std::u16string FoldName(std::u16string_view AName) {
  std::u16string key(AName);
  for (char16_t& c : key)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return key;
}

struct TRegistry {
  std::mutex Lock;
  std::map<std::u16string, TRtdServerFactory> Factories;
};

TRegistry& Registry() {
  static TRegistry registry;
  return registry;
}

}  // namespace

void TComServerRegistry::Register(std::u16string_view AProgId, TRtdServerFactory AFactory) {
  if (AProgId.empty() || !AFactory) return;
  TRegistry& r = Registry();
  std::lock_guard lock(r.Lock);
  r.Factories[FoldName(AProgId)] = std::move(AFactory);
}

void TComServerRegistry::Unregister(std::u16string_view AProgId) {
  TRegistry& r = Registry();
  std::lock_guard lock(r.Lock);
  r.Factories.erase(FoldName(AProgId));
}

bool TComServerRegistry::IsRegistered(std::u16string_view AProgId) {
  TRegistry& r = Registry();
  std::lock_guard lock(r.Lock);
  return r.Factories.count(FoldName(AProgId)) != 0;
}

IRtdServerPtr TComServerRegistry::Create(std::u16string_view AProgId) {
  TRtdServerFactory factory;
  {
    TRegistry& r = Registry();
    std::lock_guard lock(r.Lock);
    const auto found = r.Factories.find(FoldName(AProgId));
    if (found == r.Factories.end()) return nullptr;
    // The copy keeps the callable alive if another thread replaces or unregisters the name before
    // the call below.
    factory = found->second;
  }
  try {
    return factory();  // outside the lock: a factory may register further servers
  } catch (...) {
    return nullptr;
  }
}

}  // namespace Quadrivon::Platform
