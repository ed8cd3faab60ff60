#include "core/runtime.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace kelpa {

namespace {
thread_local int blocking_depth = 0;

// The cores the process may run on (so `taskset -c 0,1` gives two), at least 2.
std::size_t usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::size_t cores = 0;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) cores = static_cast<std::size_t>(CPU_COUNT(&set));
  if (cores == 0) cores = std::thread::hardware_concurrency();
  return std::max<std::size_t>(2, cores);
}

// Worker tasks are short hand-offs that never wait, so a few threads serve them on any number of
// cores; one per core would only add idle threads on a large machine.
constexpr std::size_t MAX_WORKERS = 4;

// Enough for every command, index task and read-ahead the program can have in flight at once;
// past it, jobs queue.
constexpr std::size_t MAX_BLOCKING_THREADS = 512;
constexpr std::chrono::milliseconds BLOCKING_KEEP_ALIVE{10'000};
}  // namespace

struct BlockingPool::Shared {
  // Spelt out for compilers without C++20's aggregate initialisation from parentheses (clang 14).
  Shared(std::size_t max, std::chrono::milliseconds alive) : max_threads(max), keep_alive(alive) {}
  const std::size_t max_threads;
  const std::chrono::milliseconds keep_alive;
  mutable std::mutex mu;
  std::condition_variable ready;
  std::condition_variable settled;  // every thread idle with nothing queued
  std::deque<std::function<void()>> jobs;
  std::size_t threads = 0;
  std::size_t idle = 0;  // threads waiting for a job
};

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive)
    : shared_(std::make_shared<Shared>(std::max<std::size_t>(1, max_threads), keep_alive)) {}

BlockingPool::~BlockingPool() = default;

void BlockingPool::post(std::function<void()> job) {
  bool start = false;
  {
    std::lock_guard lock(shared_->mu);
    shared_->jobs.push_back(std::move(job));
    // Every queued job needs an idle thread of its own, or a new one.
    if (shared_->jobs.size() > shared_->idle && shared_->threads < shared_->max_threads) {
      ++shared_->threads;
      start = true;
    }
  }
  if (start) {
    std::thread(run, shared_).detach();
  } else {
    shared_->ready.notify_one();
  }
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard lock(shared_->mu);
  return shared_->threads;
}

void BlockingPool::wait_idle() {
  std::unique_lock lock(shared_->mu);
  shared_->settled.wait(lock, [&] { return shared_->jobs.empty() && shared_->idle == shared_->threads; });
}

void BlockingPool::run(std::shared_ptr<Shared> s) {
  // Named apart from the workers, so that a thread count can be told by pool.
  ::pthread_setname_np(::pthread_self(), "kelpa-blocking");
  std::unique_lock lock(s->mu);
  while (true) {
    if (s->jobs.empty()) {
      ++s->idle;
      if (s->idle == s->threads) s->settled.notify_all();
      const bool woken = s->ready.wait_for(lock, s->keep_alive, [&] { return !s->jobs.empty(); });
      --s->idle;
      if (!woken) {
        --s->threads;
        if (s->idle == s->threads) s->settled.notify_all();
        return;
      }
    }
    std::function<void()> job = std::move(s->jobs.front());
    s->jobs.pop_front();
    lock.unlock();
    job();
    job = nullptr;  // what the job captured goes before the next wait
    lock.lock();
  }
}

Runtime::Runtime()
    : core_count_(usable_cores()),
      worker_count_(std::min(core_count_, MAX_WORKERS)),
      blocking_(MAX_BLOCKING_THREADS, BLOCKING_KEEP_ALIVE) {}

asio::thread_pool& Runtime::workers() {
  std::call_once(workers_started_, [this] { workers_ = std::make_unique<asio::thread_pool>(worker_count_); });
  return *workers_;
}

Runtime& Runtime::instance() {
  // Leaked on purpose: background tasks may still run while static destructors do.
  static Runtime* runtime = new Runtime();
  return *runtime;
}

void Runtime::spawn(std::function<void()> task) {
  if (draining_.load()) return;
  asio::post(workers(), [task = std::move(task)]() noexcept {
    try {
      task();
    } catch (...) {
    }
  });
}

void Runtime::spawn_blocking(std::function<void()> task) {
  blocking_.post([task = std::move(task)]() noexcept {
    BlockingScope scope;
    try {
      task();
    } catch (...) {
    }
  });
}

void Runtime::run_together(std::vector<std::function<void()>>& jobs) {
  if (jobs.empty()) return;
  std::mutex mu;
  std::condition_variable done;
  std::size_t running = jobs.size() - 1;
  for (std::size_t i = 1; i < jobs.size(); ++i) {
    spawn_blocking([&, i]() noexcept {
      try {
        jobs[i]();
      } catch (...) {
      }
      std::lock_guard lock(mu);
      --running;
      done.notify_all();
    });
  }
  try {
    jobs.front()();
  } catch (...) {
  }
  std::unique_lock lock(mu);
  done.wait(lock, [&] { return running == 0; });
}

void Runtime::drain() {
  draining_ = true;
  blocking_.wait_idle();
  workers().join();
  // Worker tasks that ran meanwhile may have queued blocking jobs of their own.
  blocking_.wait_idle();
}

bool Runtime::on_blocking_thread() { return blocking_depth > 0; }
Runtime::BlockingScope::BlockingScope() { ++blocking_depth; }
Runtime::BlockingScope::~BlockingScope() { --blocking_depth; }

}  // namespace kelpa
