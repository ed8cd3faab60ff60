#include "tray/tray_host.h"

#include <asio/steady_timer.hpp>

#include "core/runtime.h"

namespace kelpa::tray {

void TrayHost::spawn(std::function<void()> task) { Runtime::instance().spawn(std::move(task)); }

void TrayHost::run_after(std::chrono::milliseconds delay, std::function<void()> task) {
  auto timer = std::make_shared<asio::steady_timer>(Runtime::instance().workers(), delay);
  // The handler owns the timer, which keeps the wait alive until it fires.
  timer->async_wait([timer, task = std::move(task)](const asio::error_code&) {
    try {
      task();
    } catch (...) {
      // A task reports its own failures; nothing may escape into the pool.
    }
  });
}

}  // namespace kelpa::tray
