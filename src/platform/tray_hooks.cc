/*
 * Wires four tray hooks to the desktop tray's free functions, passing on the host and leaving the
 * AppHandle of set-up and refresh unused.
 */
#include "platform/tray_hooks.h"

#include "platform/tray_desktop.h"

namespace kelpa::platform {

TrayHooks tray_hooks() {
  TrayHooks hooks;
  hooks.setup = [](Host& host, AppHandle&) { return setup_desktop_tray(host); };
  hooks.request_refresh = [](Host& host, AppHandle&) { request_desktop_tray_refresh(host); };
  hooks.close = [](Host& host) { close_desktop_tray(host); };
  hooks.release = [](Host& host) { release_desktop_tray(host); };
  return hooks;
}

}  // namespace kelpa::platform
