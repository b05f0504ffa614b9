#pragma once
// Work done on helper threads and taken back in order: the calling thread hands out items one
// after another, helpers process them side by side, and the calling thread takes each back in
// the order it handed them out. Loaders use it to parse stretches of a large part while the
// stretches before are stored.

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "Quadrivon.HelperThread.hpp"

namespace Quadrivon {

// Helpers for the stretches of a large part being inflated: the cores besides the calling thread
// and the one inflating, at most six.
inline unsigned PartReadingHelpers() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(cores > 2 ? cores - 2 : 1u, 1u, 6u);
}

template <class TItem>
class TOrderedWork {
 public:
  // AProcess runs on a helper for each item; what it throws comes back from TakeNext.
  TOrderedWork(unsigned AHelpers, std::function<void(TItem&)> AProcess) : FProcess(std::move(AProcess)) {
    FHelpers.reserve(AHelpers);  // a thread started is never dropped by a failed push_back
    try {
      for (unsigned i = 0; i < AHelpers; ++i) FHelpers.push_back(StartHelperThread([this] { Run(); }));
    } catch (...) {
      Stop();
      throw;
    }
  }
  TOrderedWork(const TOrderedWork&) = delete;
  TOrderedWork& operator=(const TOrderedWork&) = delete;
  ~TOrderedWork() { Stop(); }

  void Submit(std::unique_ptr<TItem> AItem) {
    auto slot = std::make_unique<TSlot>();
    slot->Item = std::move(AItem);
    TSlot* const raw = slot.get();
    FSlots.push_back(std::move(slot));
    try {
      std::lock_guard<std::mutex> lock(FMutex);
      FTodo.push_back(raw);
    } catch (...) {
      FSlots.pop_back();
      throw;
    }
    FTodoAdded.notify_one();
  }
  // Handed out and not taken back yet.
  std::size_t Pending() const noexcept { return FSlots.size(); }
  // The oldest item not taken back, once processed (what its processing threw is thrown here);
  // null when none is pending.
  std::unique_ptr<TItem> TakeNext() {
    if (FSlots.empty()) return nullptr;
    TSlot& front = *FSlots.front();
    {
      std::unique_lock<std::mutex> lock(FMutex);
      FDone.wait(lock, [&] { return front.Done; });
    }
    std::unique_ptr<TSlot> slot = std::move(FSlots.front());
    FSlots.pop_front();
    if (slot->Error) std::rethrow_exception(slot->Error);
    return std::move(slot->Item);
  }
  // Stops the helpers (an item being processed is finished first) and gives back every item not
  // taken back, in order, processed or not.
  std::vector<std::unique_ptr<TItem>> TakeRest() {
    Stop();
    std::vector<std::unique_ptr<TItem>> rest;
    rest.reserve(FSlots.size());
    for (std::unique_ptr<TSlot>& slot : FSlots) rest.push_back(std::move(slot->Item));
    FSlots.clear();
    return rest;
  }

 private:
  struct TSlot {
    std::unique_ptr<TItem> Item;
    bool Done = false;
    std::exception_ptr Error;
  };

  void Run() {
    for (;;) {
      TSlot* slot = nullptr;
      {
        std::unique_lock<std::mutex> lock(FMutex);
        FTodoAdded.wait(lock, [&] { return FStop || !FTodo.empty(); });
        if (FStop) return;
        slot = FTodo.front();
        FTodo.pop_front();
      }
      std::exception_ptr error;
      try {
        FProcess(*slot->Item);
      } catch (...) {
        error = std::current_exception();
      }
      {
        std::lock_guard<std::mutex> lock(FMutex);
        slot->Error = error;
        slot->Done = true;
      }
      FDone.notify_one();  // only the calling thread waits for items done
    }
  }
  void Stop() noexcept {
    {
      std::lock_guard<std::mutex> lock(FMutex);
      FStop = true;
    }
    FTodoAdded.notify_all();
    for (std::thread& helper : FHelpers) helper.join();
    FHelpers.clear();
  }

  std::function<void(TItem&)> FProcess;
  std::deque<std::unique_ptr<TSlot>> FSlots;  // handed out, in order; the calling thread's alone
  std::deque<TSlot*> FTodo;                   // not yet picked up by a helper
  std::mutex FMutex;
  std::condition_variable FTodoAdded;  // helpers wait here for items
  std::condition_variable FDone;       // the calling thread waits here for the oldest item
  bool FStop = false;
  std::vector<std::thread> FHelpers;
};

// Runs the stretches of a part through helpers and takes them back in order. ACut fills an item
// (a fresh one, or one taken before, its buffers kept) with the next stretch, false when none is
// left; AProcess runs on a helper; ATake gets each processed item in turn and says whether it
// could use it. One item goes ahead until the first proves usable, then AHelpers + 2. From the
// first item not usable on, that item and every one handed out after it come back in order, for
// the caller to read their stretches its own way; none come back when every stretch was taken.
template <class TItem>
std::vector<std::unique_ptr<TItem>> TakeStretchesInOrder(unsigned AHelpers, std::function<void(TItem&)> AProcess,
                                                         const std::function<bool(TItem&)>& ACut,
                                                         const std::function<bool(TItem&)>& ATake) {
  TOrderedWork<TItem> work(AHelpers, std::move(AProcess));
  std::vector<std::unique_ptr<TItem>> spare;
  bool trusted = false, cutAll = false;
  for (;;) {
    const std::size_t ahead = trusted ? AHelpers + 2 : 1;
    while (!cutAll && work.Pending() < ahead) {
      std::unique_ptr<TItem> item;
      if (spare.empty()) {
        item = std::make_unique<TItem>();
      } else {
        item = std::move(spare.back());
        spare.pop_back();
      }
      if (!ACut(*item)) {
        cutAll = true;
        break;
      }
      work.Submit(std::move(item));
    }
    std::unique_ptr<TItem> front = work.TakeNext();
    if (!front) return {};
    if (!ATake(*front)) {
      std::vector<std::unique_ptr<TItem>> rest;
      rest.push_back(std::move(front));
      for (std::unique_ptr<TItem>& item : work.TakeRest()) rest.push_back(std::move(item));
      return rest;
    }
    trusted = true;
    spare.push_back(std::move(front));
  }
}

}  // namespace Quadrivon
