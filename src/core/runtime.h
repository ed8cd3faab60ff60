// The process's two thread pools: workers run command bodies, watcher tasks and tray refreshes;
// the blocking pool runs file-system and database jobs. Both live until the process ends.
#pragma once

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

#include <exception>
#include <functional>
#include <future>
#include <type_traits>

#include "core/error.h"

namespace kelpa {

class Runtime {
 public:
  // The process-wide runtime, created on first use. Any thread.
  static Runtime& instance();

  asio::thread_pool& workers() { return workers_; }
  asio::thread_pool& blocking_pool() { return blocking_; }

  // Starts `task` on a worker thread and returns at once. Exceptions are caught and dropped:
  // a task reports its own failures.
  void spawn(std::function<void()> task);

  // Runs `job` on the blocking pool and waits for its Result. Runs inline when already on a
  // blocking-pool thread, so nested jobs cannot starve the pool. A job that throws becomes Io.
  template <class F>
  auto blocking(F&& job) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    if (on_blocking_thread()) return run_caught<R>(job);
    std::packaged_task<R()> task([&job] { return run_caught<R>(job); });
    auto fut = task.get_future();
    asio::post(blocking_, [&task] {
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

  asio::thread_pool workers_;
  asio::thread_pool blocking_;
};

}  // namespace kelpa
