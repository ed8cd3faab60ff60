// The application's commands: the one place that knows which command modules exist, and how
// the headless command runner describes each of them.
#pragma once

#include <optional>
#include <span>
#include <string>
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

// How the headless runner describes one application command. `arguments` is the shape of the
// ARGS_JSON object on one line: a key written `"key"?` may be left out, and a word in capitals
// (FILTERS, SORT, SETTINGS) is spelled out by command_usage(). `example` is the ARGS_JSON of a
// call that the command accepts, empty when it needs none.
struct CommandHelp {
  std::string_view name;
  std::string_view summary;
  std::string_view arguments;
  std::string_view example;
};

// One entry per application command of command_table(), by name.
std::span<const CommandHelp> command_help();
const CommandHelp* find_command_help(std::string_view name);

// The runner's usage text, naming it `program` (as it was invoked: kelpa or kelpa-invoke): every
// command with its arguments on one line, and examples.
std::string runner_usage(std::string_view program);
// One command's usage: what it answers, its argument shape with the words in capitals spelled
// out, and an example.
std::string command_usage(const CommandHelp& help, std::string_view program);

// The application command whose name is nearest to `name` (case, and "-" for "_", aside), when
// one is near enough to be what was meant.
std::optional<std::string_view> nearest_command_name(std::string_view name);

}  // namespace kelpa::commands
