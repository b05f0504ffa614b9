/*
 * Carries calls to the main thread through one queue guarded by a mutex. Synchronize and Queue
 * append through Leave, which signals the condition variable and then the backend's wake function;
 * CheckSynchronize takes the whole queue and runs it. A promise stored with a synchronous call
 * carries its completion or exception back to the blocked worker.
 */
#include "Quadrivon.Platform.Thread.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>

namespace Quadrivon::Platform {

namespace {

struct TPendingCall {
  TThreadMethod Method;
  std::unique_ptr<std::promise<void>> Done;  // set for Synchronize only
};

struct TSyncState {
  std::mutex Lock;
  std::condition_variable Arrived;
  std::deque<TPendingCall> Pending;
  // Atomic, so the thread checks need no lock.
  std::atomic<std::thread::id> MainId{std::this_thread::get_id()};
  std::function<void()> Wake;
  std::function<void(std::exception_ptr)> QueueError;
};

// Never destroyed: a backend held in a static object clears the wake function from its destructor
// at exit, and a late Queue from another thread may still arrive then.
TSyncState& State() {
  static TSyncState& state = *new TSyncState;
  return state;
}

void Leave(TPendingCall ACall) {
  TSyncState& state = State();
  std::function<void()> wake;
  {
    std::lock_guard guard(state.Lock);
    state.Pending.push_back(std::move(ACall));
    // Copied under the lock but called after it is released, so a wake function that comes back
    // into this module does not deadlock.
    wake = state.Wake;
  }
  state.Arrived.notify_all();
  if (wake) wake();
}

}  // namespace

void SetMainThread() { State().MainId.store(std::this_thread::get_id()); }

bool IsMainThread() { return State().MainId.load() == std::this_thread::get_id(); }

std::thread::id MainThreadId() { return State().MainId.load(); }

void Synchronize(TThreadMethod AMethod) {
  if (!AMethod) return;
  if (IsMainThread()) {
    AMethod();
    return;
  }
  auto done = std::make_unique<std::promise<void>>();
  // The future must be taken before the promise moves into the queue, which leaves done null.
  std::future<void> finished = done->get_future();
  Leave({std::move(AMethod), std::move(done)});
  finished.get();  // rethrows what the call raised
}

void Queue(TThreadMethod AMethod) {
  if (!AMethod) return;
  if (IsMainThread()) {
    try {
      AMethod();
    } catch (...) {
      std::function<void(std::exception_ptr)> handler;
      {
        std::lock_guard guard(State().Lock);
        handler = State().QueueError;
      }
      if (handler) handler(std::current_exception());
    }
    return;
  }
  Leave({std::move(AMethod), nullptr});
}

bool CheckSynchronize(int32_t ATimeoutMs) {
  if (!IsMainThread()) return false;
  TSyncState& state = State();
  std::deque<TPendingCall> calls;
  std::function<void(std::exception_ptr)> handler;
  {
    std::unique_lock guard(state.Lock);
    // The predicate makes the wait go on after a spurious wake-up; a negative timeout counts as
    // zero.
    if (state.Pending.empty() && ATimeoutMs > 0)
      state.Arrived.wait_for(guard, std::chrono::milliseconds(ATimeoutMs), [&] { return !state.Pending.empty(); });
    // Taking the whole batch lets the calls run without the lock, so workers can add more
    // meanwhile; those wait for the next CheckSynchronize.
    calls.swap(state.Pending);
    handler = state.QueueError;
  }
  for (TPendingCall& call : calls) {
    try {
      call.Method();
      if (call.Done) call.Done->set_value();
    } catch (...) {
      // The exception is kept per call, so one that throws does not stop the rest of the batch.
      if (call.Done) call.Done->set_exception(std::current_exception());
      else if (handler) handler(std::current_exception());
    }
  }
  // Calls that have run stay in the local deque, so it is empty only when there was nothing to
  // run.
  return !calls.empty();
}

void SetWakeMainThread(std::function<void()> AWake) {
  std::lock_guard guard(State().Lock);
  State().Wake = std::move(AWake);
}

void SetQueueExceptionHandler(std::function<void(std::exception_ptr)> AHandler) {
  std::lock_guard guard(State().Lock);
  State().QueueError = std::move(AHandler);
}

size_t PendingSynchronizeCount() {
  std::lock_guard guard(State().Lock);
  return State().Pending.size();
}

}  // namespace Quadrivon::Platform
