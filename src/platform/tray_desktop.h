// The tray's view of the desktop host: the status-notifier item plus the host's "main" window,
// clipboard, events and quit, with calls from worker threads carried to the GUI thread.
#pragma once

#include <asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/host.h"
#include "platform/tray_sni.h"
#include "tray/tray_host.h"

namespace kelpa::platform {

class DesktopTrayHost final : public tray::TrayHost {
 public:
  explicit DesktopTrayHost(Host& host) : host_(host) {}

  // Marks the calling thread as the GUI thread; set-up calls it before building the item.
  void set_gui_thread();

  Result<void> build_tray_item(tray::TrayItemSpec spec) override;
  std::shared_ptr<tray::TrayItem> tray_item(std::string_view id) override;
  std::optional<tray::Context> context() override;
  std::shared_ptr<tray::TrayWindow> window(std::string_view label) override;
  Result<void> create_window(std::string_view label, std::string_view page,
                             std::string_view title) override;
  Result<void> emit_to(std::string_view label, std::string_view event,
                       const Json& payload) override;
  Result<void> write_clipboard_text(const std::string& text) override;
  void exit(int status) override;
  // Dropped once closed.
  void spawn(std::function<void()> task) override;
  // Cancelled by close(); dropped once closed.
  void run_after(std::chrono::milliseconds delay, std::function<void()> task) override;

  // Quitting: the pending refresh is cancelled, and from now on no refresh or menu action
  // starts, and those under way stop at their next step (they find no state). The host must
  // stay alive until the tasks already running have finished. Any thread.
  void close();

  bool on_gui_thread() const;
  // Runs `job` on the GUI thread and waits for its value; inline when already there.
  template <class R>
  R on_gui(std::function<R()> job);
  Host& host() { return host_; }

 private:
  Host& host_;
  mutable std::mutex mu_;
  std::thread::id gui_thread_;
  std::shared_ptr<StatusNotifierTray> item_;
  bool closed_ = false;
  std::vector<std::weak_ptr<asio::steady_timer>> timers_;
};

// The one tray host of the process, around the desktop host. Any thread.
std::shared_ptr<DesktopTrayHost> desktop_tray_host(Host& host);

// Start-up's tray set-up: builds the status item. GUI thread, once, after the state is
// registered.
Result<void> setup_desktop_tray(Host& host);
// The coalesced refresh request behind AppHandle::request_tray_refresh. Any thread.
void request_desktop_tray_refresh(Host& host);
// Quitting, once the event loop has ended: closes the host's tray (DesktopTrayHost::close).
void close_desktop_tray(Host& host);
// After the runtime has drained: removes the item from the panel and forgets the host. GUI
// thread.
void release_desktop_tray(Host& host);

}  // namespace kelpa::platform
