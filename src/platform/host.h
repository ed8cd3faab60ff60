// The desktop host: the one interface between the program and the windowing toolkit. Nothing
// outside src/platform/ sees GTK, WebKit or D-Bus; a backend for another desktop subclasses
// Host and fills in the *_impl methods. Each public method forwards to its *_impl.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"

namespace kelpa {
struct AppState;
}

namespace kelpa::platform {

class Host {
 public:
  virtual ~Host() = default;

  // Runs `task` on the GUI thread, after the calls already queued. Any thread.
  void dispatch(std::function<void()> task) { dispatch_impl(std::move(task)); }

  // The "main" window. Window calls are GUI thread only; from another thread go through
  // dispatch(). A toolkit failure is an Io error.
  Result<void> show_main_window() { return show_main_window_impl(); }
  Result<void> hide_main_window() { return hide_main_window_impl(); }
  Result<void> focus_main_window() { return focus_main_window_impl(); }
  Result<void> unminimize_main_window() { return unminimize_main_window_impl(); }
  bool main_window_visible() { return main_window_visible_impl(); }
  bool main_window_focused() { return main_window_focused_impl(); }
  // Whether the window still exists (closing it destroys it and ends the program).
  bool has_main_window() { return has_main_window_impl(); }

  // Plain-text clipboard write. GUI thread.
  Result<void> write_clipboard_text(const std::string& text) { return write_clipboard_text_impl(text); }
  // Opens a URL with the system's default handler. Any thread.
  Result<void> open_url(const std::string& url) { return open_url_impl(url); }
  // Shows an item selected in the desktop's file manager, else opens its folder. Any thread.
  Result<void> reveal_item(const std::string& path) { return reveal_item_impl(path); }

  // Application events to the pages of every window, or of the windows with one label. A null
  // payload means none. Any thread.
  Result<void> emit(std::string_view event, const Json& payload) { return emit_impl(event, payload); }
  Result<void> emit_to(std::string_view label, std::string_view event, const Json& payload) {
    return emit_to_impl(label, event, payload);
  }

  // Ends the event loop; the process then exits with `code`. Any thread.
  void quit(int code) { quit_impl(code); }
  // Re-executes the program with its arguments; returns only on failure. Any thread.
  AppError restart() { return restart_impl(); }

  // The shared state, registered by start-up once the bootstrap has succeeded; null before.
  // Any thread.
  AppState* app_state() { return app_state_impl(); }

 protected:
  virtual void dispatch_impl(std::function<void()> task) = 0;
  virtual Result<void> show_main_window_impl() = 0;
  virtual Result<void> hide_main_window_impl() = 0;
  virtual Result<void> focus_main_window_impl() = 0;
  virtual Result<void> unminimize_main_window_impl() = 0;
  virtual bool main_window_visible_impl() = 0;
  virtual bool main_window_focused_impl() = 0;
  virtual bool has_main_window_impl() = 0;
  virtual Result<void> write_clipboard_text_impl(const std::string& text) = 0;
  virtual Result<void> open_url_impl(const std::string& url) = 0;
  virtual Result<void> reveal_item_impl(const std::string& path) = 0;
  virtual Result<void> emit_impl(std::string_view event, const Json& payload) = 0;
  virtual Result<void> emit_to_impl(std::string_view label, std::string_view event, const Json& payload) = 0;
  virtual void quit_impl(int code) = 0;
  virtual AppError restart_impl() = 0;
  virtual AppState* app_state_impl() = 0;
};

}  // namespace kelpa::platform
