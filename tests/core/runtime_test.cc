// The thread pools: jobs that wait for one another on the blocking pool.
#include "core/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

using namespace std::chrono_literals;

// Counts arrivals and lets everyone go once `expected` have arrived.
class Rendezvous {
 public:
  explicit Rendezvous(int expected) : expected_(expected) {}
  // False when the others did not all arrive within `limit`.
  bool arrive_and_wait(std::chrono::seconds limit) {
    std::unique_lock lock(mu_);
    ++arrived_;
    cv_.notify_all();
    return cv_.wait_for(lock, limit, [&] { return arrived_ >= expected_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int arrived_ = 0;
  const int expected_;
};

// Every job waits until all of them run at once: a pool of a fixed size smaller than the number
// of jobs would never let the last ones start.
TEST(BlockingPool, JobsThatWaitForEachOtherAllGetAThread) {
  kelpa::BlockingPool pool(512, 200ms);
  constexpr int JOBS = 64;
  Rendezvous all(JOBS);
  std::atomic<int> met{0}, done{0};
  std::mutex mu;
  std::condition_variable finished;
  for (int i = 0; i < JOBS; ++i) {
    pool.post([&] {
      if (all.arrive_and_wait(30s)) ++met;
      std::lock_guard lock(mu);
      ++done;
      finished.notify_all();
    });
  }
  std::unique_lock lock(mu);
  finished.wait(lock, [&] { return done == JOBS; });
  EXPECT_EQ(met.load(), JOBS);
}

TEST(BlockingPool, PastTheCapJobsQueue) {
  kelpa::BlockingPool pool(2, 200ms);
  std::mutex mu;
  std::condition_variable cv;
  int done = 0;
  for (int i = 0; i < 10; ++i) {
    pool.post([&] {
      std::lock_guard lock(mu);
      ++done;
      cv.notify_all();
    });
  }
  std::unique_lock lock(mu);
  cv.wait(lock, [&] { return done == 10; });
  EXPECT_LE(pool.thread_count(), 2u);
}

// A task on the blocking pool that waits for its own sub-jobs, as an index run waits for its
// per-file tasks: the sub-jobs run inline or on further threads, never behind the waiter.
TEST(Runtime, BlockingTasksThatWaitForSubJobsFinish) {
  auto& rt = kelpa::Runtime::instance();
  constexpr int TASKS = 40;
  Rendezvous all(TASKS);
  std::mutex mu;
  std::condition_variable cv;
  int done = 0, inline_runs = 0, met = 0;
  for (int i = 0; i < TASKS; ++i) {
    rt.spawn_blocking([&] {
      const bool together = all.arrive_and_wait(30s);
      auto nested = rt.blocking([]() -> kelpa::Result<bool> { return kelpa::Runtime::on_blocking_thread(); });
      std::lock_guard lock(mu);
      inline_runs += nested.ok() && *nested;
      met += together;
      ++done;
      cv.notify_all();
    });
  }
  std::unique_lock lock(mu);
  cv.wait(lock, [&] { return done == TASKS; });
  EXPECT_EQ(met, TASKS);
  EXPECT_EQ(inline_runs, TASKS);
  EXPECT_GE(rt.worker_count(), 2u);
}

}  // namespace
