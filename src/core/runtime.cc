#include "core/runtime.h"

#include <algorithm>
#include <thread>

namespace kelpa {

namespace {
thread_local int blocking_depth = 0;

std::size_t worker_count() { return std::max(2u, std::thread::hardware_concurrency()); }
}  // namespace

Runtime::Runtime() : workers_(worker_count()), blocking_(16) {}

Runtime& Runtime::instance() {
  // Leaked on purpose: background tasks may still run while static destructors do.
  static Runtime* runtime = new Runtime();
  return *runtime;
}

void Runtime::spawn(std::function<void()> task) {
  asio::post(workers_, [task = std::move(task)]() noexcept {
    try {
      task();
    } catch (...) {
    }
  });
}

bool Runtime::on_blocking_thread() { return blocking_depth > 0; }
Runtime::BlockingScope::BlockingScope() { ++blocking_depth; }
Runtime::BlockingScope::~BlockingScope() { --blocking_depth; }

}  // namespace kelpa
