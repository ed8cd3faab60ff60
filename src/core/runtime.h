// The process's two thread pools: workers run short tasks (watcher hand-offs, tray refreshes,
// timers); the blocking pool runs everything that waits: command bodies, file-system and
// database jobs. Both live until the process ends, or until quitting drains them.
#pragma once

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "core/error.h"

namespace kelpa {

// A pool that starts a thread whenever a job finds none idle, up to `max_threads`, and lets a
// thread end after it has been idle for `keep_alive`. A job may therefore wait for other jobs
// of the same pool (a command body for its per-file tasks) without starving them: waits do
// not use up a fixed number of threads. Any thread.
class BlockingPool {
 public:
  BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive);
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;
  // Threads that are still running keep the shared queue alive and end on their own.
  ~BlockingPool();

  // Queues `job`; it must not throw.
  void post(std::function<void()> job);

  // Threads now running, idle or not.
  std::size_t thread_count() const;

  // Waits until no job is queued or running.
  void wait_idle();

 private:
  struct Shared;
  static void run(std::shared_ptr<Shared> shared);
  std::shared_ptr<Shared> shared_;
};

class Runtime {
 public:
  // The process-wide runtime, created on first use. Any thread.
  static Runtime& instance();

  // The worker threads start on first use: a headless command that posts no worker task and
  // sets no timer never creates them.
  asio::thread_pool& workers();
  // At most four, and no more than the cores the process may run on (at least 2).
  std::size_t worker_count() const { return worker_count_; }
  // The cores the process may run on (so `taskset -c 0,1` gives two), at least 2: how many
  // parts a pass that runs side by side is worth splitting into.
  std::size_t core_count() const { return core_count_; }

  // Starts `task` on a worker thread and returns at once. Exceptions are caught and dropped:
  // a task reports its own failures. A worker task must not wait for other work. Once drain()
  // has begun the task is dropped unrun.
  void spawn(std::function<void()> task);

  // Starts `task` on the blocking pool and returns at once; for work that waits (a command
  // body, a per-file index task). Exceptions are caught and dropped.
  void spawn_blocking(std::function<void()> task);

  // Runs every job at once, the first on the calling thread and the rest on the blocking
  // pool, and returns when all have ended. A job that throws ends there; it reports its own
  // failures. Any thread, a blocking one included.
  void run_together(std::vector<std::function<void()>>& jobs);

  // For quitting: new worker tasks are dropped from now on, then this waits until every task
  // and job already started or queued (a pending timer included) has finished. Blocking jobs
  // are still taken meanwhile, since running work may wait for them. Whatever the tasks wait
  // for (the GUI thread's loop) must keep running. Call it once, from outside the pools.
  void drain();

  // Runs `job` on the blocking pool and waits for its Result. Runs inline when already on a
  // blocking-pool thread, so nested jobs need no second thread. A job that throws becomes Io.
  template <class F>
  auto blocking(F&& job) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    if (on_blocking_thread()) return run_caught<R>(job);
    std::packaged_task<R()> task([&job] { return run_caught<R>(job); });
    auto fut = task.get_future();
    blocking_.post([&task] {
      BlockingScope scope;
      task();
    });
    return fut.get();
  }

  static bool on_blocking_thread();

 private:
  Runtime();
  struct BlockingScope {
    BlockingScope();
    ~BlockingScope();
  };
  template <class R, class F>
  static R run_caught(F& job) {
    try {
      return job();
    } catch (const std::exception& e) {
      return AppError::io(e.what());
    } catch (...) {
      return AppError::io("Panic");
    }
  }

  std::size_t core_count_;
  std::size_t worker_count_;
  std::once_flag workers_started_;
  std::unique_ptr<asio::thread_pool> workers_;
  BlockingPool blocking_;
  std::atomic<bool> draining_{false};
};

}  // namespace kelpa
