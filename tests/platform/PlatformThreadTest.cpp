#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Quadrivon.Platform.Thread.hpp"

namespace PlatformThreadTestFile {

using namespace Quadrivon::Platform;

namespace {

// Pumps until every worker has finished; the workers only finish when their calls ran.
void PumpUntil(const std::atomic<int>& AFinished, int ACount) {
  while (AFinished.load() < ACount) CheckSynchronize(5);
  CheckSynchronize(0);
}

}  // namespace

TEST(PlatformThread, EightWorkersSynchronizeWhileMainPumpsNoCallLostOrDoubled) {
  SetMainThread();
  constexpr int Workers = 8, CallsEach = 400;
  std::vector<int> runs(Workers * CallsEach, 0);  // touched only on the main thread
  const auto mainId = std::this_thread::get_id();
  std::atomic<int> wrongThread{0}, notRunOnReturn{0}, finished{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < Workers; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < CallsEach; ++i) {
        const int slot = w * CallsEach + i;
        Synchronize([&, slot] {
          if (std::this_thread::get_id() != mainId) ++wrongThread;
          ++runs[slot];
        });
        // Synchronize returns only after the call ran; the read is ordered by its hand-back.
        if (runs[slot] != 1) ++notRunOnReturn;
      }
      ++finished;
    });
  }
  PumpUntil(finished, Workers);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrongThread.load(), 0);
  EXPECT_EQ(notRunOnReturn.load(), 0);
  for (int slot = 0; slot < Workers * CallsEach; ++slot) ASSERT_EQ(runs[slot], 1) << "call " << slot;
  EXPECT_EQ(PendingSynchronizeCount(), 0u);
}

TEST(PlatformThread, QueueKeepsOrderAndReturnsAtOnce) {
  SetMainThread();
  std::vector<int> order;
  std::atomic<bool> queued{false};
  std::thread worker([&] {
    for (int i = 0; i < 50; ++i) Queue([&order, i] { order.push_back(i); });
    queued = true;  // reached without any pumping
  });
  worker.join();
  EXPECT_TRUE(queued.load());
  EXPECT_TRUE(order.empty());
  EXPECT_TRUE(CheckSynchronize(0));
  ASSERT_EQ(order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[i], i);
  EXPECT_FALSE(CheckSynchronize(0));
}

TEST(PlatformThread, ExceptionOfASynchronizedCallReachesTheWorker) {
  SetMainThread();
  std::atomic<bool> caught{false}, done{false};
  std::thread worker([&] {
    try {
      Synchronize([] { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error& e) {
      caught = std::string(e.what()) == "boom";
    }
    done = true;
  });
  while (!done.load()) CheckSynchronize(5);
  worker.join();
  EXPECT_TRUE(caught.load());
}

TEST(PlatformThread, OnTheMainThreadCallsRunAtOnceAndWorkersCannotPump) {
  SetMainThread();
  int ran = 0;
  Synchronize([&] { ++ran; });
  Queue([&] { ++ran; });
  EXPECT_EQ(ran, 2);
  Synchronize(nullptr);  // nothing to run
  bool pumped = true;
  std::thread worker([&] { pumped = CheckSynchronize(0); });
  worker.join();
  EXPECT_FALSE(pumped);
}

TEST(PlatformThread, WakeHookIsCalledForEveryHandOver) {
  SetMainThread();
  std::atomic<int> wakes{0};
  SetWakeMainThread([&] { ++wakes; });
  std::thread worker([] { Queue([] {}); });
  worker.join();
  SetWakeMainThread(nullptr);
  EXPECT_EQ(wakes.load(), 1);
  CheckSynchronize(0);
}

namespace {

// A backend kept in a static object that is set up before this module is first used: at exit its
// destructor clears the wake hook after the statics made later are gone. The hook must still be
// held then, and let go of when cleared.
struct TStaticBackend {
  std::weak_ptr<int> Hook;
  ~TStaticBackend() {
    if (Hook.expired()) _exit(3);  // released behind our back
    SetWakeMainThread(nullptr);
    if (!Hook.expired()) _exit(4);
  }
};

}  // namespace

TEST(PlatformThread, BackendInAStaticClearsTheWakeHookAtExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: the module not yet used
  EXPECT_EXIT(
      {
        static TStaticBackend backend;
        {
          auto hook = std::make_shared<int>(0);
          backend.Hook = hook;
          SetWakeMainThread([hook] { ++*hook; });
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace PlatformThreadTestFile
