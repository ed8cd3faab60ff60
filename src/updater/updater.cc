#include "updater/updater.h"

namespace kelpa::updater {

Updater::Updater(UpdaterOptions options) : options_(std::move(options)) {}

CommandReply Updater::check_command() {
  return CommandReply::rejected("update check is not available yet");
}

CommandReply Updater::download_and_install_command(Channel&) {
  return CommandReply::rejected("update install is not available yet");
}

}  // namespace kelpa::updater
