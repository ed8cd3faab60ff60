// The application's commands: the one place that knows which command modules exist.
#pragma once

#include <string_view>

#include "commands/dispatcher.h"
#include "core/json.h"

namespace kelpa::commands {

// A table holding every application command and the updater's service commands; the bridge
// adds the desktop framework's services to it.
CommandTable build_command_table();

// That table, built once.
const CommandTable& command_table();

// Runs one application command of command_table(); see invoke_command above.
CommandReply invoke_command(std::string_view name, const Json& args, CommandContext& ctx,
                            const ChannelResolver& channels);

}  // namespace kelpa::commands
