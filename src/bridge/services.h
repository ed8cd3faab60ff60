// The desktop framework's service commands the page may call (application facts, clipboard,
// opener, process, events, window queries), and the one table of every command a page can name.
#pragma once

#include "commands/dispatcher.h"

namespace kelpa::bridge {

// Adds the framework's service commands to `table`.
void register_services(commands::CommandTable& table);

// The application commands and every service command, built once.
const commands::CommandTable& page_commands();

}  // namespace kelpa::bridge
