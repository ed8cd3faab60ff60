// How start-up reaches the tray without depending on it: tray_hooks() supplies the tray
// module's two entry points. With an empty set-up hook tray set-up fails and the window is
// shown.
#pragma once

#include <functional>

#include "core/app_handle.h"
#include "core/error.h"
#include "platform/host.h"

namespace kelpa::platform {

struct TrayHooks {
  // Creates the tray item; GUI thread, once, after the state is registered.
  std::function<Result<void>(Host& host, AppHandle& app)> setup;
  // Coalesced refresh request; any thread, returns at once.
  std::function<void(Host& host, AppHandle& app)> request_refresh;
  // Quitting, once the event loop has ended: the pending refresh is cancelled and no tray
  // work starts any more. GUI thread.
  std::function<void(Host& host)> close;
  // After the runtime has drained: the item goes. GUI thread.
  std::function<void(Host& host)> release;
};

}  // namespace kelpa::platform

namespace kelpa::platform {
// The hooks of this build's tray module; empty while no tray module is built in.
TrayHooks tray_hooks();
}  // namespace kelpa::platform
