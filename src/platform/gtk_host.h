// The GTK3 / WebKitGTK 4.1 backend of the desktop host: the "main" window with its web view,
// the app's URL scheme serving the embedded front end, the page bridge and the desktop services.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/app_config.h"
#include "core/app_handle.h"
#include "bridge/router.h"
#include "platform/host.h"
#include "platform/tray_hooks.h"

namespace kelpa::bridge {
struct FirstView;
}

namespace kelpa::updater {
class Updater;
}

namespace kelpa::platform {

struct GtkHostOptions {
  std::vector<std::string> argv;  // the process arguments, for restart
  std::string exe_path;           // the program file, for restart; /proc/self/exe when empty
  // Lets WebKitWebDriver drive the main view. Only tests start the program this way.
  bool allow_automation = false;
  TrayHooks tray;
  updater::Updater* updater = nullptr;
  // Whether the web view is made with the window; otherwise it is made when the window is
  // first shown, so that a program waiting hidden in the tray runs no web process.
  bool web_view_at_start = true;
  // How long the web view and its processes outlive the hidden window; negative keeps them.
  // RELEASE_WEB_VIEW_SWITCH among the arguments sets it (the benchmarks shorten it so).
  int release_web_view_after_seconds = 180;
};

// "--kelpa-release-web-view-after=SECONDS".
inline constexpr std::string_view RELEASE_WEB_VIEW_SWITCH = "--kelpa-release-web-view-after=";

class GtkHost final : public Host {
 public:
  // GUI thread; GTK must be initialised.
  GtkHost(const app::AppContext& context, GtkHostOptions options);
  ~GtkHost() override;
  GtkHost(const GtkHost&) = delete;
  GtkHost& operator=(const GtkHost&) = delete;

  // Creates the "main" window hidden and, with `web_view_at_start`, its web view, which starts
  // loading the entry page. GUI thread.
  Result<void> create_main_window();
  // Whether the window holds a web view now (it has none while hidden long enough). GUI thread.
  bool has_web_view() const { return view_ != nullptr; }
  // Registers the shared state and answers the page calls that waited for it; commands are
  // answered from then on. GUI thread.
  void set_app_state(std::shared_ptr<AppState> state);
  AppHandle& app_handle();
  // Runs the event loop until the window is destroyed or quit() is called; returns the exit
  // code. GUI thread.
  int run_event_loop();

  // The window's current page, as the bridge sees it. GUI thread.
  bridge::PageRef current_page() const;

  // Implementation details reached from the C callbacks.
  struct Callbacks;
  class Bridge;
  class Handle;

 protected:
  void dispatch_impl(std::function<void()> task) override;
  Result<void> show_main_window_impl() override;
  Result<void> hide_main_window_impl() override;
  Result<void> focus_main_window_impl() override;
  Result<void> unminimize_main_window_impl() override;
  bool main_window_visible_impl() override;
  bool main_window_focused_impl() override;
  bool has_main_window_impl() override;
  Result<void> write_clipboard_text_impl(const std::string& text) override;
  Result<void> open_url_impl(const std::string& url) override;
  Result<void> reveal_item_impl(const std::string& path) override;
  Result<void> emit_impl(std::string_view event, const Json& payload) override;
  Result<void> emit_to_impl(std::string_view label, std::string_view event, const Json& payload) override;
  void quit_impl(int code) override;
  AppError restart_impl() override;
  AppState* app_state_impl() override;

 private:
  bool on_gui_thread() const { return std::this_thread::get_id() == gui_thread_; }
  // Runs `script` in the page if it is still page `generation` (0: whatever page is shown).
  void run_page_script(std::uint64_t generation, std::string script);
  // Makes the web view in the window unless it exists, loading the page it showed when it was
  // released, else the entry page. GUI thread.
  Result<void> ensure_web_view();
  // Drops the web view, its context and so its web and network processes, keeping the page's
  // address for the next one. Only while the window is hidden. GUI thread.
  void release_web_view();
  void schedule_release();
  void schedule_trim(unsigned seconds);
  void cancel_release();
  // Sends the page to `route` when it cannot be told so yet (a page still loading has not
  // subscribed to the event). GUI thread.
  bool navigate_unlistening_page(const Json& payload);

  const app::AppContext& context_;
  GtkHostOptions options_;
  std::thread::id gui_thread_;
  // GTK / WebKit objects; opaque here so that this header pulls in no toolkit header.
  void* web_context_ = nullptr;
  void* window_ = nullptr;
  void* view_ = nullptr;
  std::string resume_uri_;            // the released page's address; GUI thread
  // The portfolio as the page last drew it, put into the entry page; GUI thread.
  std::shared_ptr<const bridge::FirstView> first_view_;
  // The window's picture of that drawing, drawn over the view from the window's first frame
  // until the live page has taken over (a cairo surface and its drawing area); GUI thread.
  void* overlay_ = nullptr;
  void* picture_ = nullptr;
  void* picture_surface_ = nullptr;
  unsigned picture_timer_ = 0;
  void show_first_picture();
  void remove_first_picture();
  unsigned release_timer_ = 0;        // GLib source of the pending release; GUI thread
  unsigned trim_timer_ = 0;           // GLib source of the pending working-set trim; GUI thread
  // The page generation that subscribed to tray navigation; GUI thread.
  std::optional<std::uint64_t> navigation_listener_page_;
  std::atomic<std::uint64_t> page_generation_{0};
  std::atomic<bool> window_alive_{false};
  std::shared_ptr<AppState> state_;
  // Page calls received before the state was registered, with the page that made each. GUI
  // thread only.
  std::vector<std::pair<bridge::PageRef, std::string>> early_calls_;
  std::atomic<AppState*> state_ptr_{nullptr};
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<Handle> handle_;
  std::atomic<int> exit_code_{0};
#ifdef KELPA_STARTUP_MARKS
  std::mutex startup_calls_mu_;
  std::map<std::uint64_t, std::string> startup_calls_;  // call id -> command, for the marks
#endif
};

}  // namespace kelpa::platform
