// The scripts the native side runs in the page to speak the page protocol: settling a call,
// delivering a channel message, raising an event. The host only evaluates them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatcher.h"
#include "core/json.h"

namespace kelpa::bridge {

// Settles call `call_id` with the reply's value, resolved or rejected.
std::string resolve_script(std::uint64_t call_id, const commands::CommandReply& reply);

// Hands message `index` of channel `channel_id` to the page.
std::string channel_script(std::uint64_t channel_id, std::uint64_t index, const Json& message);

// Hands messages `first_index`, `first_index + 1`, ... of channel `channel_id` to the page in
// one script, in that order.
std::string channel_script(std::uint64_t channel_id, std::uint64_t first_index, const std::vector<Json>& messages);

// Calls the page's listeners of `event` with `payload`.
std::string event_script(std::string_view event, const Json& payload);

}  // namespace kelpa::bridge
