#include "commands/registry.h"

#include "commands/projects.h"
#include "commands/scan.h"
#include "commands/sessions.h"
#include "commands/settings.h"
#include "commands/updater.h"

namespace kelpa::commands {

CommandTable build_command_table() {
  CommandTable table;
  register_settings_commands(table);
  register_scan_commands(table);
  register_sessions_commands(table);
  register_projects_commands(table);
  register_updater_commands(table);
  return table;
}

const CommandTable& command_table() {
  static const CommandTable table = build_command_table();
  return table;
}

CommandReply invoke_command(std::string_view name, const Json& args, CommandContext& ctx,
                            const ChannelResolver& channels) {
  return invoke_command(command_table(), name, args, ctx, channels);
}

}  // namespace kelpa::commands
