// The scripts injected at document start into the top frame of the app's own pages.
//
// The "kelpa" script-message handler is registered only in the bridge's own script world, so
// page code in any frame, whatever its origin, has no reference to it. relay_script() runs in
// that world and passes each call on; bridge_script() runs in the page's world and defines
// window.__KELPA__ (invoke, Channel, listen), whose calls reach the relay as "kelpa:call" events
// on the top window.
#pragma once

#include <string_view>

namespace kelpa::bridge {

std::string_view bridge_script();
std::string_view relay_script();

// Name of the script-message handler the relay posts to.
inline constexpr std::string_view MESSAGE_HANDLER = "kelpa";
// Name of the script world that holds the handler and the relay.
inline constexpr std::string_view BRIDGE_WORLD = "kelpa-bridge";

}  // namespace kelpa::bridge
