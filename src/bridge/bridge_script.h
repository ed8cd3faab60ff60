// The script injected at document start into the app's own pages: it defines window.__KELPA__
// (invoke, Channel, listen) over the "kelpa" script-message handler.
#pragma once

#include <string_view>

namespace kelpa::bridge {

std::string_view bridge_script();

// Name of the script-message handler the script posts to.
inline constexpr std::string_view MESSAGE_HANDLER = "kelpa";

}  // namespace kelpa::bridge
