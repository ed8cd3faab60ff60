// Bodies of `plugin:updater|check` and `plugin:updater|download_and_install` over the updater.
#pragma once

#include "commands/dispatcher.h"
#include "core/json.h"
#include "updater/updater.h"

namespace kelpa::commands::updater {

// Null, or {version, currentVersion, date, body} for a newer release, which
// download_and_install_command then installs. Worker thread.
CommandReply check_command(kelpa::updater::Updater& updater);

// Null before any check of this run, else {checkedAt (ms), outcome ("upToDate", "available" or
// "failed"), version (available), message (failed)}. Any thread.
Json last_check_json(const kelpa::updater::Updater& updater);

// Downloads the release of the last check, reporting each step on `progress`, verifies it and
// installs it. Refused while another install runs. Worker thread.
CommandReply download_and_install_command(kelpa::updater::Updater& updater, Channel& progress);

// {event:"Started",data:{contentLength}}, {event:"Progress",data:{chunkLength}} or
// {event:"Finished"}.
Json download_event_json(const kelpa::updater::DownloadEvent& event);

}  // namespace kelpa::commands::updater

namespace kelpa::commands {
// `plugin:updater|check` and `plugin:updater|download_and_install`, on the desktop's updater.
void register_updater_commands(CommandTable& table);
}
