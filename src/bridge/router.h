// The native end of the page bridge: turns one message from the page into a checked call,
// runs it on the blocking pool and answers through the host. Application commands run on the
// application state; service commands (clipboard, opener, app, process, events, updater) on the
// host's desktop services.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "commands/dispatcher.h"
#include "core/error.h"
#include "core/json.h"

namespace kelpa {
struct AppState;
class AppHandle;
}  // namespace kelpa

namespace kelpa::bridge {

// One page of one window. The generation changes with every navigation, so answers and channel
// messages meant for a page that is gone are dropped.
struct PageRef {
  std::string window_label;
  std::string url;
  std::uint64_t generation = 0;
};

// What the desktop host gives the bridge: its services, and the way back to its pages.
class BridgeHost : public commands::DesktopServices {
 public:
  // Delivers the answer of one call to its page. Any thread.
  virtual void resolve(const PageRef& page, std::uint64_t call_id, const commands::CommandReply& reply) = 0;
  // Delivers message `index` (0, 1, ...) of a channel; fails when its page is gone. Any thread.
  virtual Result<void> send_channel(const PageRef& page, std::uint64_t channel_id,
                                    std::uint64_t index, const Json& message) = 0;

  // Null until start-up has registered the state.
  virtual AppState* app_state() = 0;
  virtual AppHandle& app_handle() = 0;
};

// The prefix of a channel reference as the page serializes it: "__CHANNEL__:<id>".
inline constexpr std::string_view CHANNEL_PREFIX = "__CHANNEL__:";

// Handles one raw message ({"id", "cmd", "args"} as JSON text) from `page`. Checks the call
// against the permission gate at once and answers refusals synchronously; granted calls run on
// the blocking pool. Main thread (any thread in tests).
void handle_message(BridgeHost& host, const PageRef& page, std::string_view raw);

// Runs one already-granted call to completion on the calling thread and returns its reply.
commands::CommandReply run_call(BridgeHost& host, const PageRef& page, std::string_view command,
                      const Json& args);

}  // namespace kelpa::bridge
