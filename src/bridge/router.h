// The native end of the page bridge: turns one message from the page into a checked call,
// runs it on the blocking pool and answers through the host. Application commands run on the
// application state; service commands (clipboard, opener, app, process, events, updater) on the
// host's desktop services.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
  // Fails as send_channel would when the page of a channel is gone, without sending anything:
  // a message that waits for its turn still ends its call at once then. Any thread.
  virtual Result<void> channel_open(const PageRef& page) { return {}; }
  // Delivers messages `first_index`, `first_index + 1`, ... of a channel, in that order; a host
  // that can hand them over at once overrides this. Any thread.
  virtual Result<void> send_channel_messages(const PageRef& page, std::uint64_t channel_id,
                                             std::uint64_t first_index, const std::vector<Json>& messages) {
    for (std::size_t i = 0; i < messages.size(); ++i) {
      KELPA_TRY(send_channel(page, channel_id, first_index + i, messages[i]));
    }
    return {};
  }

  // Null until start-up has registered the state.
  virtual AppState* app_state() = 0;
  virtual AppHandle& app_handle() = 0;
};

// The prefix of a channel reference as the page serializes it: "__CHANNEL__:<id>".
inline constexpr std::string_view CHANNEL_PREFIX = "__CHANNEL__:";

// A call's progress messages reach the page at most this often, those sent meanwhile together:
// each delivery is a script that the GUI thread hands to the web view, and a scan of thousands
// of projects sends thousands of messages a second. The first message after a quiet spell goes
// at once, and whatever waits goes before the call's answer.
inline constexpr std::chrono::milliseconds CHANNEL_DELIVERY_SPACING{50};

// Handles one raw message ({"id", "cmd", "args"} as JSON text) from `page`. Checks the call
// against the permission gate at once and answers refusals synchronously; granted calls run on
// the blocking pool. Main thread (any thread in tests).
void handle_message(BridgeHost& host, const PageRef& page, std::string_view raw);

// Runs one already-granted call to completion on the calling thread and returns its reply.
commands::CommandReply run_call(BridgeHost& host, const PageRef& page, std::string_view command,
                      const Json& args);

}  // namespace kelpa::bridge
