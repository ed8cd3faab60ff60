#include "app_state.h"
#include "dispatcher.h"

namespace kelpa::commands {

void register_settings_commands(CommandTable& table) {
  table.add("get_boot_status", [](const Args&, CommandContext& ctx) {
    return CommandReply::success(ctx.state.boot_status.to_json());
  });
}

}  // namespace kelpa::commands
