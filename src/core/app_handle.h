// What command bodies and background tasks may ask of the desktop host. The GTK host and the
// headless command runner each implement it; core code never sees a window or a toolkit.
#pragma once

#include <string_view>

#include "core/error.h"
#include "core/json.h"

namespace kelpa {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Emits an application event to every window. A null payload means "no payload".
  // Any thread.
  virtual Result<void> emit(std::string_view event, const Json& payload) = 0;

  // Emits an application event to the windows with this label only. Any thread.
  virtual Result<void> emit_to(std::string_view window_label, std::string_view event,
                               const Json& payload) = 0;

  // Asks for a coalesced tray rebuild; returns at once and cannot fail. Any thread.
  virtual void request_tray_refresh() = 0;

  // Whether this host runs the file watcher (the headless runner does not).
  virtual bool runs_watcher() const = 0;
};

}  // namespace kelpa
