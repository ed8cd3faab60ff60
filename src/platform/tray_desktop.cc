#include "platform/tray_desktop.h"

#include <future>

#include "app/app_state.h"
#include "core/runtime.h"
#include "tray/service.h"

namespace kelpa::platform {
namespace {

// The "main" window as the host exposes it. Questions wait for the GUI thread's answer;
// changes asked from another thread are posted to it without waiting, as the toolkit's own
// window calls from tasks are.
class DesktopWindow final : public tray::TrayWindow {
 public:
  explicit DesktopWindow(DesktopTrayHost& owner) : owner_(owner) {}

  Result<bool> is_visible() override {
    return owner_.on_gui<bool>([this] { return owner_.host().main_window_visible(); });
  }
  Result<bool> is_focused() override {
    return owner_.on_gui<bool>([this] { return owner_.host().main_window_focused(); });
  }
  Result<void> unminimize() override {
    return change([](Host& h) { return h.unminimize_main_window(); });
  }
  Result<void> show() override { return change([](Host& h) { return h.show_main_window(); }); }
  Result<void> hide() override { return change([](Host& h) { return h.hide_main_window(); }); }
  Result<void> set_focus() override {
    return change([](Host& h) { return h.focus_main_window(); });
  }

 private:
  Result<void> change(Result<void> (*op)(Host&)) {
    if (owner_.on_gui_thread()) return op(owner_.host());
    Host* host = &owner_.host();
    host->dispatch([host, op] { (void)op(*host); });
    return ok();
  }
  DesktopTrayHost& owner_;
};

}  // namespace

void DesktopTrayHost::set_gui_thread() {
  std::lock_guard lock(mu_);
  gui_thread_ = std::this_thread::get_id();
}

bool DesktopTrayHost::on_gui_thread() const {
  std::lock_guard lock(mu_);
  return std::this_thread::get_id() == gui_thread_;
}

template <class R>
R DesktopTrayHost::on_gui(std::function<R()> job) {
  if (on_gui_thread()) return job();
  auto done = std::make_shared<std::promise<R>>();
  auto future = done->get_future();
  host_.dispatch([done, job = std::move(job)] {
    try {
      done->set_value(job());
    } catch (...) {
      done->set_exception(std::current_exception());
    }
  });
  return future.get();
}

Result<void> DesktopTrayHost::build_tray_item(tray::TrayItemSpec spec) {
  KELPA_ASSIGN_OR_RETURN(auto item, StatusNotifierTray::create(std::move(spec)));
  std::lock_guard lock(mu_);
  item_ = std::move(item);
  return ok();
}

std::shared_ptr<tray::TrayItem> DesktopTrayHost::tray_item(std::string_view id) {
  std::lock_guard lock(mu_);
  return id == tray::service::TRAY_ID ? item_ : nullptr;
}

std::optional<tray::Context> DesktopTrayHost::context() {
  {
    std::lock_guard lock(mu_);
    if (closed_) return std::nullopt;
  }
  AppState* state = host_.app_state();
  if (!state) return std::nullopt;
  return tray::Context{state->pool, state->home_dir};
}

std::shared_ptr<tray::TrayWindow> DesktopTrayHost::window(std::string_view label) {
  if (label != tray::service::MAIN_WINDOW) return nullptr;
  bool exists = on_gui<bool>([this] { return host_.has_main_window(); });
  return exists ? std::make_shared<DesktopWindow>(*this) : nullptr;
}

Result<void> DesktopTrayHost::create_window(std::string_view label, std::string_view,
                                            std::string_view) {
  // The host builds its one window at start, and closing that window ends the event loop and
  // the program, so the tray only finds no window while the program is quitting.
  return AppError::io("window " + std::string(label) +
                      " is not created again: closing it quits KELPA Dashboard");
}

Result<void> DesktopTrayHost::emit_to(std::string_view label, std::string_view event,
                                      const Json& payload) {
  return host_.emit_to(label, event, payload);
}

Result<void> DesktopTrayHost::write_clipboard_text(const std::string& text) {
  return on_gui<Result<void>>([this, text] { return host_.write_clipboard_text(text); });
}

void DesktopTrayHost::exit(int status) { host_.quit(status); }

void DesktopTrayHost::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return;
  }
  tray::TrayHost::spawn(std::move(task));
}

void DesktopTrayHost::run_after(std::chrono::milliseconds delay, std::function<void()> task) {
  auto run = [task = std::move(task)]() noexcept {
    try {
      task();
    } catch (...) {
    }
  };
  auto timer = std::make_shared<asio::steady_timer>(Runtime::instance().workers(), delay);
  std::unique_lock lock(mu_);
  if (closed_) {
    // Closed, the task finds no state and ends at once; it still runs, so that what it
    // clears (the coalescing of refresh requests) is cleared.
    lock.unlock();
    run();
    return;
  }
  std::erase_if(timers_, [](const std::weak_ptr<asio::steady_timer>& t) { return t.expired(); });
  timers_.push_back(timer);
  // The handler owns the timer, which keeps the wait alive until it fires; a cancelled wait
  // runs the task at once.
  timer->async_wait([timer, run = std::move(run)](const asio::error_code&) { run(); });
}

void DesktopTrayHost::close() {
  std::vector<std::shared_ptr<asio::steady_timer>> pending;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    for (auto& weak : timers_) {
      if (auto timer = weak.lock()) pending.push_back(std::move(timer));
    }
    timers_.clear();
  }
  for (auto& timer : pending) timer->cancel();
}

namespace {

std::mutex instance_mu;
std::shared_ptr<DesktopTrayHost> tray_instance;

}  // namespace

std::shared_ptr<DesktopTrayHost> desktop_tray_host(Host& host) {
  std::lock_guard lock(instance_mu);
  if (!tray_instance || &tray_instance->host() != &host) tray_instance = std::make_shared<DesktopTrayHost>(host);
  return tray_instance;
}

void close_desktop_tray(Host& host) {
  std::shared_ptr<DesktopTrayHost> tray;
  {
    std::lock_guard lock(instance_mu);
    if (tray_instance && &tray_instance->host() == &host) tray = tray_instance;
  }
  if (tray) tray->close();
}

void release_desktop_tray(Host& host) {
  std::shared_ptr<DesktopTrayHost> tray;
  {
    std::lock_guard lock(instance_mu);
    if (tray_instance && &tray_instance->host() == &host) tray = std::move(tray_instance);
  }
  // The last reference goes here, on the GUI thread, which takes the item off the bus.
}

Result<void> setup_desktop_tray(Host& host) {
  auto tray = desktop_tray_host(host);
  tray->set_gui_thread();
  return tray::service::setup_tray(tray);
}

void request_desktop_tray_refresh(Host& host) {
  tray::service::request_tray_refresh(desktop_tray_host(host));
}

}  // namespace kelpa::platform
