// What the tray needs of the desktop host: its one status item, the "main" window, events to
// that window, the clipboard, ending the program, the cache and home folder, and where to run tasks.
// The platform layer implements it; tests fake it. Pure C++: no toolkit types cross here.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "tray/menu.h"
#include "tray/render.h"

namespace kelpa::store {
class Pool;
}

namespace kelpa::tray {

// What a tray refresh or menu action reads: the cache and the home folder the settings are
// validated against. Copies share the pool.
struct Context {
  std::shared_ptr<store::Pool> pool;
  std::filesystem::path home_dir;
};

// A pointer event on the status item, as the platform reports it.
struct TrayEvent {
  enum class Kind { Click, DoubleClick, Enter, Move, Leave };
  enum class Button { Left, Right, Middle };
  enum class ButtonState { Up, Down };
  Kind kind = Kind::Click;
  Button button = Button::Left;
  ButtonState state = ButtonState::Up;
};

// The live status item. Setters are carried out on the main thread; callers on other threads
// wait until the change is made.
class TrayItem {
 public:
  virtual ~TrayItem() = default;
  virtual Result<void> set_icon(const render::IconImage& icon) = 0;
  // A template icon is a mask: only its alpha counts and the host colours it for the panel.
  virtual Result<void> set_icon_as_template(bool is_template) = 0;
  virtual Result<void> set_tooltip(const std::string& tooltip) = 0;
  virtual Result<void> set_menu(const NativeMenu& menu) = 0;
};

struct TrayItemSpec {
  std::string id;
  render::IconImage icon;
  std::string tooltip;
  NativeMenu menu;
  bool icon_as_template = true;
  // Both called on the main thread.
  std::function<void(const TrayEvent&)> on_tray_event;
  std::function<void(const std::string& item_id)> on_menu_event;
};

// A window found by its label. Every call is made on the main thread or posted to it.
class TrayWindow {
 public:
  virtual ~TrayWindow() = default;
  virtual Result<bool> is_visible() = 0;
  virtual Result<bool> is_focused() = 0;
  virtual Result<void> unminimize() = 0;
  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> set_focus() = 0;
};

class TrayHost : public std::enable_shared_from_this<TrayHost> {
 public:
  virtual ~TrayHost() = default;

  // Builds the status item and keeps it for the rest of the run. Main thread.
  virtual Result<void> build_tray_item(TrayItemSpec spec) = 0;
  // The item built under this id, or null. Any thread.
  virtual std::shared_ptr<TrayItem> tray_item(std::string_view id) = 0;

  // The registered state's cache and home folder, or none before it is registered. Any thread.
  virtual std::optional<Context> context() = 0;

  // The window with this label, or null. Any thread.
  virtual std::shared_ptr<TrayWindow> window(std::string_view label) = 0;
  // Creates a web view window at an application-relative page; the framework's defaults
  // for everything else. Any thread.
  virtual Result<void> create_window(std::string_view label, std::string_view page,
                                     std::string_view title) = 0;
  virtual Result<void> emit_to(std::string_view label, std::string_view event,
                               const Json& payload) = 0;
  virtual Result<void> write_clipboard_text(const std::string& text) = 0;
  // Ends the program with this exit status. Any thread.
  virtual void exit(int status) = 0;

  // Runs a task on the asynchronous runtime's workers; nobody waits for it.
  virtual void spawn(std::function<void()> task);
  // Runs a task on the workers after `delay`.
  virtual void run_after(std::chrono::milliseconds delay, std::function<void()> task);
};

}  // namespace kelpa::tray
