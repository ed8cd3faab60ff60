// The tray item on Linux desktops: a StatusNotifierItem exported over D-Bus with its menu
// (com.canonical.dbusmenu), registered with the panel's StatusNotifierWatcher. Needs a session
// bus and a watcher, but no display.
#pragma once

#include <memory>

#include "core/error.h"
#include "tray/tray_host.h"
#include "tray/render.h"

namespace kelpa::platform {

struct StatusNotifierOptions {
  // Colours given to a template (mask) icon. Panels that host status items come light or dark,
  // and the item is not told which.
  tray::render::MaskColours template_colours = tray::render::PANEL_MASK_COLOURS;
};

class StatusNotifierTray : public tray::TrayItem {
 public:
  // Exports the item and its menu on the session bus and registers it with the watcher,
  // again whenever a watcher (re)appears. Fails (Io) without a session bus or without a
  // watcher on it. The thread that runs the default main context, which then serves the item.
  static Result<std::shared_ptr<StatusNotifierTray>> create(tray::TrayItemSpec spec,
                                                            StatusNotifierOptions options = {});

  ~StatusNotifierTray() override;

  // Any thread: carried out on the default main context, the caller waiting for it.
  Result<void> set_icon(const tray::render::IconImage& icon) override;
  Result<void> set_icon_as_template(bool is_template) override;
  Result<void> set_tooltip(const std::string& tooltip) override;
  Result<void> set_menu(const tray::NativeMenu& menu) override;

  // The item's well-known bus name, e.g. "org.kde.StatusNotifierItem-4242-1".
  const std::string& bus_name() const;

  struct Impl;

 private:
  explicit StatusNotifierTray(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Doubles every "_": menu hosts read a single one as a mnemonic marker.
std::string escape_menu_label(const std::string& label);

}  // namespace kelpa::platform
