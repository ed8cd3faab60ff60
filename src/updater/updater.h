// The self-updater: checks the release feed for a newer version and installs it, verifying its
// minisign signature before anything on disk is touched. One install at a time.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/dispatcher.h"
#include "core/semver.h"
#include "updater/manifest.h"

namespace kelpa::updater {

struct UpdaterOptions {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of a minisign public key file
  SemVer current_version;
  // The folder a release replaces: the one holding the running program.
  std::filesystem::path install_dir;
  // The file a bundle must contain to be installable.
  std::string program_name = "kelpa-dashboard";
  // A certificate trusted besides the system's; empty in the program, set by tests.
  std::string extra_ca_file;
};

class Updater {
 public:
  explicit Updater(UpdaterOptions options);

  // `plugin:updater|check`: null, or {version, currentVersion, date, body} for a newer release,
  // which download_and_install then installs. Worker thread.
  commands::CommandReply check_command();
  // `plugin:updater|download_and_install`: downloads the release of the last check, reporting
  // {event:"Started",data:{contentLength}}, {event:"Progress",data:{chunkLength}} and
  // {event:"Finished"} on `progress`, verifies it and installs it. Refused while another
  // install runs. Worker thread.
  commands::CommandReply download_and_install_command(commands::Channel& progress);

  // The same steps with plain results, for callers other than the page.
  Result<std::optional<Release>> check();
  Result<void> download_and_install(const Release& release, commands::Channel& progress);

 private:
  UpdaterOptions options_;
  std::mutex mu_;
  std::optional<Release> pending_;  // guarded by mu_
  std::atomic<bool> installing_{false};
};

}  // namespace kelpa::updater
