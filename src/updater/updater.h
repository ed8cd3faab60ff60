// The self-updater: checks the signed release feed and installs a newer release.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "dispatcher.h"
#include "semver.h"

namespace kelpa::updater {

struct UpdaterOptions {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of a minisign public key file
  SemVer current_version;
};

class Updater {
 public:
  explicit Updater(UpdaterOptions options);

  // `plugin:updater|check`: null, or {version, currentVersion, date, body}. Worker thread.
  CommandReply check_command();
  // `plugin:updater|download_and_install`: installs the release found by the last check,
  // reporting Started / Progress / Finished on `progress`. Worker thread.
  CommandReply download_and_install_command(Channel& progress);

 private:
  UpdaterOptions options_;
};

}  // namespace kelpa::updater
