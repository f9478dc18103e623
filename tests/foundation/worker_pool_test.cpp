#include "foundation/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tweenix {
namespace {

// Runs a job on Workers threads that waits until all of them are inside it at once (or
// gives up after a while), and returns the threads that ran it.
std::set<std::thread::id> RunTogether(TWorkerPool& pool, int workers, bool* all_met) {
  std::mutex lock;
  std::set<std::thread::id> ids;
  std::atomic<int> inside{0};
  std::atomic<bool> met{true};
  pool.Run(workers, [&] {
    {
      std::lock_guard<std::mutex> guard(lock);
      ids.insert(std::this_thread::get_id());
    }
    ++inside;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (inside.load() < workers)
      if (std::chrono::steady_clock::now() > until) {
        met = false;
        break;
      }
  });
  *all_met = met;
  return ids;
}

TEST(WorkerPool, RunsTheJobOnAsManyThreadsAtOnceAndKeepsThem) {
  TWorkerPool pool;
  bool met = false;
  const std::set<std::thread::id> first = RunTogether(pool, 4, &met);
  EXPECT_TRUE(met);
  ASSERT_EQ(first.size(), 4u);
  EXPECT_TRUE(first.count(std::this_thread::get_id()));
  EXPECT_EQ(pool.Started(), 3);
  // The same threads again, job after job; fewer workers take fewer of them.
  for (int round = 0; round < 50; ++round) {
    const int workers = 1 + round % 4;
    const std::set<std::thread::id> ids = RunTogether(pool, workers, &met);
    ASSERT_TRUE(met) << round;
    ASSERT_EQ(ids.size(), static_cast<size_t>(workers)) << round;
    for (const std::thread::id& id : ids) EXPECT_TRUE(first.count(id)) << round;
  }
  EXPECT_EQ(pool.Started(), 3);
}

TEST(WorkerPool, SharedOutWorkIsDoneOnceWhateverTheCount) {
  TWorkerPool pool;
  for (int workers : {1, 2, 3, 8, 2}) {
    std::vector<std::atomic<int>> done(1000);
    std::atomic<int> next{0};
    pool.Run(workers, [&] {
      for (int k = next++; k < 1000; k = next++) ++done[static_cast<size_t>(k)];
    });
    for (size_t k = 0; k < done.size(); ++k) ASSERT_EQ(done[k].load(), 1) << workers << " " << k;
  }
}

TEST(WorkerPool, AFailureInAnyRunnerReachesTheCallerAndThePoolGoesOn) {
  TWorkerPool pool;
  const std::thread::id caller = std::this_thread::get_id();
  for (bool in_caller : {false, true}) {
    std::atomic<int> finished{0};
    try {
      pool.Run(3, [&] {
        if ((std::this_thread::get_id() == caller) == in_caller)
          throw std::runtime_error("band failed");
        ++finished;
      });
      FAIL() << "nothing thrown";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "band failed");
    }
    // The others ran to their end before Run returned.
    EXPECT_EQ(finished.load(), in_caller ? 2 : 1);
  }
  std::atomic<int> runs{0};
  pool.Run(3, [&] { ++runs; });
  EXPECT_EQ(runs.load(), 3);
}

}  // namespace
}  // namespace tweenix
